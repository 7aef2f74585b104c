// The dedicated server program in a copy of the sample content: hosting its rotation, the
// operator's console on a pipe, a peer made of the session's code, SIGHUP and SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/tools/tool_run.h"

namespace {

const char kServerSettings[] =
    "[SETTINGS]\nConnectionType=4\nMaxPlayers=8\nRaceName=\"Test Server\"\nSessionRace=1\n\n[TRACKS]\nGPNuerburgring\n";

class DsServerTest : public ToolRunTest {
protected:
  int console = -1;  // the write end of the server's standard input

  void CopySample(const std::string &sub) {
    ASSERT_EQ(RunShell("mkdir -p '" + P(sub) + "' && cp -a '" ZEK_DATA_DIR "/.' '" + P(sub) + "/'"), 0);
  }
  // Starts the program in the background in `sub` with its standard input on a pipe this test
  // writes (held open here, so the server never sees its end); pid in sub/pid, exit code in sub/rc.
  // `inputFile` (in `sub`), when given, is the standard input in place of the console.
  void Start(const std::string &sub, const std::string &program, const std::string &words, bool withConsole,
             const std::string &inputFile = "") {
    const std::string dir = P(sub);
    std::string input = inputFile.empty() ? "</dev/null" : "<'" + inputFile + "'";
    if (withConsole) {
      ASSERT_EQ(mkfifo((dir + "/in").c_str(), 0600), 0);
      console = open((dir + "/in").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(console, 0);
      input = "<in";
    }
    const std::string env = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir + "/xdg' XDG_RUNTIME_DIR='" + dir + "'";
    ASSERT_EQ(RunShell("mkdir -p '" + dir + "' && cd '" + dir + "' && ( " + env + " '" + program + "' " + words + " " +
                       input + " >stdout.txt 2>stderr.txt & echo $! > pid; wait $!; echo $? > rc.tmp; mv rc.tmp rc ) "
                       ">/dev/null 2>&1 &"),
              0);
  }
  void Type(const std::string &line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(console, text.data(), text.size()), ssize_t(text.size()));
  }
  // Waits until the file holds the text `times` times; false after `seconds`.
  bool WaitFor(const std::string &file, const std::string &text, double seconds, int times = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      const std::string all = Read(file);
      int n = 0;
      for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Signal(const std::string &sub, int sig) {
    const int pid = atoi(Read(sub + "/pid").c_str());
    if (pid > 0) kill(pid, sig);
  }
  int ExitCode(const std::string &sub) {
    if (!WaitFor(sub + "/rc", "\n", 60)) return -1;
    return atoi(Read(sub + "/rc").c_str());
  }
  // Each file below a folder with its size, bytes' sum and modification time, one a line.
  std::string Listing(const std::string &folder) {
    std::string out;
    std::error_code ec;
    for (const auto &e : std::filesystem::recursive_directory_iterator(P(folder), ec)) {
      struct stat st;
      if (stat(e.path().c_str(), &st) != 0) continue;
      const size_t sum = std::hash<std::string>()(S_ISREG(st.st_mode) ? ReadFileText(e.path().string()) : "");
      out += e.path().string() + " " + std::to_string(st.st_size) + " " + std::to_string(sum) + " " +
             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return out;
  }
  void TearDown() override {
    for (const char *sub : {"srv", "peer", "game"})
      if (Exists(std::string(sub) + "/pid") && !Exists(std::string(sub) + "/rc")) Signal(sub, SIGTERM);
    for (const char *sub : {"srv", "peer", "game"})
      if (Exists(std::string(sub) + "/pid")) ExitCode(sub);
    if (console >= 0) close(console);
    ToolRunTest::TearDown();
  }
};

TEST_F(DsServerTest, HostsTheRotationAndAnswersTheOperator) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", kServerSettings);
  // What the server must leave as it found it: the game's log folder and its installed caches.
  const std::string gameLog = Listing("srv/UserData/Log"), caches = Listing("srv/GameData/Locations/HAT_Dedicated");
  ASSERT_NE(caches.find("GPNuerburgring.hat"), std::string::npos) << caches;
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", true);
  const std::string out = "srv/stdout.txt";
  ASSERT_TRUE(WaitFor(out, "event loaded \"GPNuerburgring\"", 120)) << Read(out) << Read("srv/stderr.txt");
  ASSERT_TRUE(WaitFor(out, "Session: Practice 1", 10)) << Read(out);
  std::string text = Read(out);
  EXPECT_EQ(text.rfind("Initializing Dedicated Server...\n", 0), 0u) << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\nhosting \"Test Server\" on port ([0-9]+)\n"))) << text;
  const std::string port = m[1].str();
  EXPECT_TRUE(std::regex_search(text, std::regex("\nstatus Game Name: Test Server \\| Version: 1\\.000 \\| "
                                                 "Connection: LAN \\(10000 kbps\\) \\| Frame Rate: N/A \\| "
                                                 "Players: 0 / 8 \\| Track: [^|]* \\| Event: [^|]* \\| "
                                                 "Session: Practice 1 \\| Difficulty: [^|]* \\| Uptime: [0-9:]+ \\| "
                                                 "Vote: No vote in progress\n")))
      << text;

  // A peer joins and chats; the operator answers, boots it and moves on.
  const std::string profile = Read("srv/UserData/Headless/Headless.PLR");
  std::smatch car;
  ASSERT_TRUE(std::regex_search(profile, car, std::regex("\nVehicle File=\"[^\"]*\\\\([^\\\\\"]+)\""))) << profile;
  // The peer joins from its own copy of the content, so that it answers the server's check of
  // the data files with the same files.
  CopySample("peer");
  Start("peer", ZEKTOOL_PATH,
        "mp peer 127.0.0.1:" + port + " --name Kim --vehicle '" + car[1].str() + "' --chat hello --seconds 20", false);
  ASSERT_TRUE(WaitFor("peer/stdout.txt", "verify slot 0", 30)) << Read("peer/stdout.txt") << Read("peer/stderr.txt");
  // The server is no player and holds no place: the description offers the eight of the file.
  EXPECT_NE(Read("peer/stdout.txt").find(" maxplayers 8 "), std::string::npos) << Read("peer/stdout.txt");
  ASSERT_TRUE(WaitFor(out, "\nclient +Kim (id: 0)\n", 20)) << Read(out);
  ASSERT_TRUE(WaitFor(out, "\nchat Kim: hello\n", 20)) << Read(out);
  Type("say Welcome");
  ASSERT_TRUE(WaitFor("peer/stdout.txt", "chat owner 255 \"Welcome \"", 20)) << Read("peer/stdout.txt");
  EXPECT_TRUE(WaitFor(out, "\nchat > Welcome\n", 5)) << Read(out);
  Type("clients");
  EXPECT_TRUE(WaitFor(out, "\nclients Kim (id: 0)\n", 5)) << Read(out);
  Type("boot 0");
  ASSERT_TRUE(WaitFor("peer/stdout.txt", "reason 0", 20)) << Read("peer/stdout.txt");
  ASSERT_TRUE(WaitFor(out, "\nclient -Kim (id: 0)\n", 20)) << Read(out);
  Type("Next Event");
  ASSERT_TRUE(WaitFor(out, "event loaded \"GPNuerburgring\"", 60, 2)) << Read(out);
  Type("frobnicate");
  EXPECT_TRUE(WaitFor("srv/stderr.txt", "unknown command \"frobnicate\"\n", 5)) << Read("srv/stderr.txt");

  // The operator edits the file and sends SIGHUP: a value the server cannot take is refused,
  // the server runs on as it was and leaves the file as the operator wrote it (also at its end);
  // a good one is taken, and the new name goes out.
  std::string settings = Read("srv/UserData/DedicatedServer.ini");
  const size_t players = settings.find("MaxPlayers=8\n");
  ASSERT_NE(players, std::string::npos) << settings;
  std::string wrong = settings;
  wrong.replace(players, 12, "MaxPlayers=abc");
  Write("srv/UserData/DedicatedServer.ini", wrong);
  Signal("srv", SIGHUP);
  ASSERT_TRUE(WaitFor("srv/stderr.txt",
                      "message DedicatedServer.ini: MaxPlayers=abc is no number; the server runs on with its settings "
                      "as they were\n",
                      60))
      << Read("srv/stderr.txt");
  int statusLines = 0;
  const std::string said = Read(out);
  for (size_t at = said.find("Test Server | Version"); at != std::string::npos; at = said.find("Test Server | Version", at + 1))
    ++statusLines;
  Type("status");
  ASSERT_TRUE(WaitFor(out, "Test Server | Version", 10, statusLines + 1)) << Read(out);
  EXPECT_NE(Read(out).rfind("Players: 0 / 8 |"), std::string::npos);
  EXPECT_EQ(Read("srv/UserData/DedicatedServer.ini"), wrong);
  const size_t name = settings.find("RaceName=\"Test Server\"");
  ASSERT_NE(name, std::string::npos) << settings;
  settings.replace(name, 22, "RaceName=\"Other Server\"");
  Write("srv/UserData/DedicatedServer.ini", settings);
  Signal("srv", SIGHUP);
  ASSERT_TRUE(WaitFor(out, "status Game Name: Other Server |", 60)) << Read(out);

  Signal("srv", SIGTERM);
  ASSERT_EQ(ExitCode("srv"), 0) << Read(out) << Read("srv/stderr.txt");
  text = Read(out);
  EXPECT_EQ(text.substr(text.size() - 28), "Closing Dedicated Server...\n") << text;
  const std::string trace = Read("srv/UserData/Log_Dedicated/trace.txt");
  EXPECT_NE(trace.find("Entered Game::Post()"), std::string::npos);
  // The server's own files: its caches read, no scene, no presentation.
  EXPECT_NE(trace.find("Entered VidMan::Enter()"), std::string::npos);
  EXPECT_NE(trace.find("Read the height cache GameData\\Locations\\HAT_Dedicated\\GPNuerburgring.hat"),
            std::string::npos);
  for (const char *absent : {"VOSK error", "No pit-in poly found", "No finish poly found", "Could not get extents of scene",
                             "Skipping Formation Lap", "Entered CamMan::Init()", "Entered OnScreen::Init()",
                             "No current server height cache"})
    EXPECT_EQ(trace.find(absent), std::string::npos) << absent;
  EXPECT_EQ(Listing("srv/UserData/Log"), gameLog) << "the game's log folder is the game's";
  EXPECT_EQ(Listing("srv/GameData/Locations/HAT_Dedicated"), caches) << "the caches are never written";
  // (A copy of the shared sample taken while another test's game had its working file there
  // brings that file along: what the copy held before the server started is the game's.)
  for (const char *left : {"tmp.TRK", "vehgen.scn"})
    for (const char *folder : {"srv/UserData/Log/", "srv/UserData/Log_Dedicated/"})
      if (!(std::string(folder) == "srv/UserData/Log/" && gameLog.find(left) != std::string::npos)) {
        EXPECT_FALSE(Exists(std::string(folder) + left)) << folder << left;
      }
  struct stat st;
  ASSERT_EQ(stat(P("srv/UserData/DedicatedServer.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(Read("srv/UserData/DedicatedServer.ini").find("RaceName=\"Other Server\""), std::string::npos);
  bool results = false;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(P("srv/UserData/Log_Dedicated/Results"), ec)) {
    const std::string file = e.path().filename().string();
    if (file.rfind("Test Server_", 0) == 0 && file.size() > 14 && file.substr(file.size() - 14) == "_Practice1.txt")
      results = true;
  }
  EXPECT_TRUE(results);
}

// Where the rotation stands survives the program: a server stopped after the operator moved it
// to the second event starts again with that event.
TEST_F(DsServerTest, TheRotationPositionSurvivesARestart) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini",
        "[SETTINGS]\nConnectionType=4\nMaxPlayers=8\nRaceName=\"Test Server\"\n\n[TRACKS]\nGPNuerburgring\nSPNuerburgring\n");
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=1", true);
  const std::string out = "srv/stdout.txt";
  ASSERT_TRUE(WaitFor(out, "event loaded \"GPNuerburgring\"", 120)) << Read(out) << Read("srv/stderr.txt");
  Type("next event");
  ASSERT_TRUE(WaitFor(out, "event loaded \"SPNuerburgring\"", 60)) << Read(out);
  Signal("srv", SIGTERM);
  ASSERT_EQ(ExitCode("srv"), 0) << Read(out) << Read("srv/stderr.txt");
  EXPECT_EQ(Read("srv/UserData/DedicatedServer.event"), "1 SPNuerburgring\n");
  close(console);
  console = -1;
  ASSERT_EQ(RunShell("cd '" + P("srv") + "' && rm -f pid rc in stdout.txt stderr.txt"), 0);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=1", true);
  ASSERT_TRUE(WaitFor(out, "event loaded", 120)) << Read(out) << Read("srv/stderr.txt");
  const std::string text = Read(out);
  EXPECT_LT(text.find("event loaded \"SPNuerburgring\""), text.find("event loaded \"GPNuerburgring\"")) << text;
  Type("next event");
  EXPECT_TRUE(WaitFor(out, "event loaded \"GPNuerburgring\"", 60)) << "and on from there: " << Read(out);
}

// SIGTERM ends each program with 0 around the moment the rotation turns: a driving peer stopped
// in its session leaves it at once, and the server, stopped as soon as the event has loaded again
// for nobody (the last driver gone), closes as its operator's "exit" would.
TEST_F(DsServerTest, AStopAsTheLastDriverLeavesEndsEachProgramWithZero) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", kServerSettings);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=1", true);
  const std::string out = "srv/stdout.txt";
  ASSERT_TRUE(WaitFor(out, "event loaded \"GPNuerburgring\"", 120)) << Read(out) << Read("srv/stderr.txt");
  std::smatch m;
  const std::string said = Read(out);
  ASSERT_TRUE(std::regex_search(said, m, std::regex("\nhosting \"Test Server\" on port ([0-9]+)\n"))) << said;
  const std::string profile = Read("srv/UserData/Headless/Headless.PLR");
  std::smatch car;
  ASSERT_TRUE(std::regex_search(profile, car, std::regex("\nVehicle File=\"[^\"]*\\\\([^\\\\\"]+)\""))) << profile;
  CopySample("peer");
  Start("peer", ZEKTOOL_PATH,
        "mp peer 127.0.0.1:" + m[1].str() + " --name Kim --vehicle '" + car[1].str() +
            "' --drive 310.423 0.345 -33.5 0 20 --seconds 120",
        false);
  ASSERT_TRUE(WaitFor("peer/stdout.txt", "drive slot 0", 30)) << Read("peer/stdout.txt") << Read("peer/stderr.txt");
  ASSERT_TRUE(WaitFor(out, "| Players: 1 / 8 |", 20)) << Read(out);
  Signal("peer", SIGTERM);
  EXPECT_EQ(ExitCode("peer"), 0) << Read("peer/stderr.txt");
  EXPECT_NE(Read("peer/stdout.txt").find("\nleft: stop requested\n"), std::string::npos) << Read("peer/stdout.txt");
  // The server starts the event over for nobody; the stop comes as it has.
  ASSERT_TRUE(WaitFor(out, "event loaded \"GPNuerburgring\"", 60, 2)) << Read(out);
  Signal("srv", SIGTERM);
  ASSERT_EQ(ExitCode("srv"), 0) << Read(out) << Read("srv/stderr.txt");
  const std::string text = Read(out);
  EXPECT_EQ(text.substr(text.size() - 28), "Closing Dedicated Server...\n") << text;
}

// A stop that comes while the server still starts up (its configuration and databases being
// read) closes it as any other stop does, once its loop begins.
TEST_F(DsServerTest, AStopDuringTheStartUpClosesTheServer) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", kServerSettings);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=1", true);
  ASSERT_TRUE(WaitFor("srv/stdout.txt", "Initializing Dedicated Server...\n", 60)) << Read("srv/stderr.txt");
  Signal("srv", SIGTERM);
  ASSERT_EQ(ExitCode("srv"), 0) << Read("srv/stdout.txt") << Read("srv/stderr.txt");
  const std::string text = Read("srv/stdout.txt");
  EXPECT_EQ(text.substr(text.size() - 28), "Closing Dedicated Server...\n") << text;
}

// A password typed in a shell reaches the session without its quotes; a switch left without its
// value stops the program before it starts.
TEST_F(DsServerTest, APasswordTypedInAShellClosesTheSession) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", kServerSettings);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto +password pw trace=1", false);
  const std::string srvOut = "srv/stdout.txt";
  ASSERT_TRUE(WaitFor(srvOut, "event loaded", 120)) << Read(srvOut) << Read("srv/stderr.txt");
  std::smatch m;
  std::string text = Read(srvOut);
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\nhosting \"Test Server\" on port ([0-9]+)\n"))) << text;
  EXPECT_EQ(Run(ZEKTOOL_PATH, "mp peer 127.0.0.1:" + m[1].str() + " --name Kim --seconds 1"), 1) << out << err;
  EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)refused [0-9]+ \"Bad password\\.\"\n"))) << out;
  EXPECT_EQ(Run(ZEKTOOL_PATH, "mp peer 127.0.0.1:" + m[1].str() + " --name Kim --password pw --seconds 1"), 0) << out << err;
  EXPECT_NE(out.find("joined node"), std::string::npos) << out;
  Signal("srv", SIGTERM);
  ASSERT_EQ(ExitCode("srv"), 0) << Read(srvOut);

  ASSERT_EQ(RunShell("cd '" + P("srv") + "' && rm -f pid rc stdout.txt stderr.txt"), 0);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=1 +password", false);
  EXPECT_EQ(ExitCode("srv"), 1);
  EXPECT_NE(Read("srv/stderr.txt").find("ZEKDedicated: +password needs a value\n"), std::string::npos) << Read("srv/stderr.txt");
  EXPECT_EQ(Read(srvOut).find("hosting"), std::string::npos) << Read(srvOut);
}

// What the server cannot run as asked stops it before it starts, with a line naming the value,
// exit 1 and the settings file as it was: an empty "+password" (a service line's unset
// variable), a file password longer than a session password, a number that is none.
TEST_F(DsServerTest, SettingsItCannotTakeStopTheStartAndLeaveTheFile) {
  CopySample("srv");
  const std::string password(40, 'p');
  const struct {
    std::string settings, words, line;
  } cases[] = {
      {kServerSettings, "+password \"\" trace=1", "ZEKDedicated: +password needs a value\n"},
      {std::string(kServerSettings).insert(11, "Password=\"" + password + "\"\n"), "trace=1",
       "DedicatedServer.ini: Password takes at most 15 characters (40 given)"},
      {std::string(kServerSettings).insert(11, "MaxPlayers=abc\n"), "trace=1",
       "DedicatedServer.ini: MaxPlayers=abc is no number"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(RunShell("cd '" + P("srv") + "' && rm -f pid rc stdout.txt stderr.txt"), 0);
    Write("srv/UserData/DedicatedServer.ini", c.settings);
    struct stat before, after;
    ASSERT_EQ(stat(P("srv/UserData/DedicatedServer.ini").c_str(), &before), 0);
    Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto " + c.words, false);
    EXPECT_EQ(ExitCode("srv"), 1) << c.line;
    EXPECT_NE(Read("srv/stderr.txt").find(c.line), std::string::npos) << Read("srv/stderr.txt");
    EXPECT_EQ(Read("srv/stderr.txt").find(password), std::string::npos);
    EXPECT_EQ(Read("srv/stdout.txt").find("hosting"), std::string::npos) << c.line;
    EXPECT_EQ(Read("srv/UserData/DedicatedServer.ini"), c.settings) << c.line;
    ASSERT_EQ(stat(P("srv/UserData/DedicatedServer.ini").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.line;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.line;
  }
}

// "exit" already waiting on the console when the server starts, the input ended after it
// (a piped "exit"), ends the server.
TEST_F(DsServerTest, AnExitPipedInEndsTheServer) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", kServerSettings);
  Write("srv/exit.txt", "exit\n");
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", false, "exit.txt");
  ASSERT_EQ(ExitCode("srv"), 0) << Read("srv/stdout.txt") << Read("srv/stderr.txt");
  const std::string text = Read("srv/stdout.txt");
  EXPECT_TRUE(text.size() >= 28 && text.compare(text.size() - 28, 28, "Closing Dedicated Server...\n") == 0) << text;
}

TEST_F(DsServerTest, WaitsForStartAndRefusesAnEmptyRotation) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", "[SETTINGS]\nRaceName=\"Nowhere\"\n[TRACKS]\nNoSuchRace\nAnotherOne\n");
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini trace=1", true);
  ASSERT_TRUE(WaitFor("srv/stdout.txt", "Waiting for the start command\n", 120)) << Read("srv/stdout.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Read("srv/stdout.txt").find("hosting"), std::string::npos) << "nothing without the start command";
  Type("START");
  ASSERT_EQ(ExitCode("srv"), 1) << Read("srv/stdout.txt") << Read("srv/stderr.txt");
  const std::string trace = Read("srv/UserData/Log_Dedicated/trace.txt");
  EXPECT_NE(trace.find("Event \"NoSuchRace\" is not a multiplayer event"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Event \"AnotherOne\" is not a multiplayer event"), std::string::npos) << trace;
  EXPECT_NE(Read("srv/stderr.txt").find("message No multiplayer event in the rotation"), std::string::npos);
}

// Without its installed height cache the server still runs its event (on a track without
// ground) and says so; a driving peer joins it. Then, in the same folder, the game hosts the
// same event with "+dedicated" and, being the game, starts cameras and HUD; each program keeps
// its trace log in its own folder.
TEST_F(DsServerTest, ServerWithoutItsCacheThenTheGameInTheSameFolder) {
  CopySample("srv");
  Write("srv/UserData/DedicatedServer.ini", kServerSettings);
  ASSERT_EQ(RunShell("rm '" + P("srv/GameData/Locations/HAT_Dedicated/GPNuerburgring.hat") + "'"), 0);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", false);
  const std::string out = "srv/stdout.txt";
  ASSERT_TRUE(WaitFor(out, "Session: Practice 1", 120)) << Read(out) << Read("srv/stderr.txt");
  std::smatch m;
  std::string text = Read(out);
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\nhosting \"Test Server\" on port ([0-9]+)\n"))) << text;
  const std::string port = m[1].str();
  const std::string profile = Read("srv/UserData/Headless/Headless.PLR");
  std::smatch car;
  ASSERT_TRUE(std::regex_search(profile, car, std::regex("\nVehicle File=\"[^\"]*\\\\([^\\\\\"]+)\""))) << profile;
  CopySample("peer");
  Start("peer", ZEKTOOL_PATH,
        "mp peer 127.0.0.1:" + port + " --name Kim --vehicle '" + car[1].str() +
            "' --drive 310.423 0.345 -33.5 0 20 --seconds 10",
        false);
  ASSERT_TRUE(WaitFor("peer/stdout.txt", "verify slot 0", 30)) << Read("peer/stdout.txt") << Read("peer/stderr.txt");
  EXPECT_TRUE(WaitFor(out, "| Players: 1 / 8 |", 20)) << Read(out);
  EXPECT_EQ(ExitCode("peer"), 0) << Read("peer/stderr.txt");
  Signal("srv", SIGTERM);
  ASSERT_EQ(ExitCode("srv"), 0) << Read(out) << Read("srv/stderr.txt");
  const std::string server = Read("srv/UserData/Log_Dedicated/trace.txt");
  EXPECT_NE(server.find("No current server height cache GameData\\Locations\\HAT_Dedicated\\GPNuerburgring.hat: "
                        "the track has no ground"),
            std::string::npos);
  EXPECT_FALSE(Exists("srv/GameData/Locations/HAT_Dedicated/GPNuerburgring.hat")) << "not written";
  EXPECT_FALSE(Exists("srv/UserData/Log/trace.txt"));

  // The game in the server's folder: its own log folder, and the steps the server leaves out.
  ASSERT_EQ(RunShell("mkdir -p '" + P("game") + "'"), 0);
  ASSERT_EQ(RunShell("cd '" + P("srv") + "' && ( SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + P("srv/xdg") + "' XDG_RUNTIME_DIR='" + P("srv") +
                     "' '" ZEK_PATH "' config=Headless.ini +auto +dedicated trace=2 </dev/null >game.txt 2>&1 & echo $! > '" +
                     P("game/pid") + "'; wait $!; echo $? > '" + P("game/rc.tmp") + "'; mv '" + P("game/rc.tmp") + "' '" +
                     P("game/rc") + "' ) >/dev/null 2>&1 &"),
            0);
  EXPECT_TRUE(WaitFor("srv/UserData/Log/trace.txt", "Entered OnScreen::Init()", 120)) << Read("srv/game.txt");
  Signal("game", SIGTERM);
  EXPECT_EQ(ExitCode("game"), 0) << Read("srv/game.txt");
  const std::string game = Read("srv/UserData/Log/trace.txt");
  EXPECT_NE(game.find("Entered CamMan::Init()"), std::string::npos);
  EXPECT_NE(game.find("Entered OnScreen::Init()"), std::string::npos);
  EXPECT_EQ(game.find("No current server height cache"), std::string::npos);
  EXPECT_EQ(Read("srv/UserData/Log_Dedicated/trace.txt"), server) << "each program its own trace log";
}

// The service unit reads as systemd reads it, once its paths point at this build.
TEST_F(DsServerTest, ServiceUnitVerifies) {
  if (RunShell("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze";
  const std::string unit = ReadFileText(ZEK_SOURCE_DIR "/dedicated/zek-dedicated.service");
  ASSERT_NE(unit.find("Type=exec"), std::string::npos);
  ASSERT_NE(unit.find("ExecStart=/opt/zek/ZEKDedicated +auto"), std::string::npos);
  ASSERT_NE(unit.find("ExecReload=/bin/kill -HUP $MAINPID"), std::string::npos);
  ASSERT_NE(unit.find("Restart=on-failure"), std::string::npos);
  std::string local = std::regex_replace(unit, std::regex("/opt/zek/ZEKDedicated"), ZEKDEDICATED_PATH);
  local = std::regex_replace(local, std::regex("WorkingDirectory=/srv/zek"), "WorkingDirectory=" + folder);
  local = std::regex_replace(local, std::regex("User=zek\n"), "");
  Write("zek-dedicated.service", local);
  EXPECT_EQ(Run("/bin/sh", "-c 'systemd-analyze verify --man=no ./zek-dedicated.service'"), 0) << out << err;
  EXPECT_EQ(err.find("zek-dedicated.service:"), std::string::npos) << err;
}

}  // namespace
