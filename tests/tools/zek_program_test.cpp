// Runs the real programs in an empty working folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "race/results.h"
#include "tests/tools/program_run.h"
#include "tests/tools/tool_run.h"

using ktrn::ResultsLap;
using ktrn::ResultsReader;
using ktrn::ResultsSlot;

namespace {

class ProgramTest : public ToolRunTest {
protected:
  // Exit code of the program run in the folder with these words. Own data and runtime folders:
  // runs of other tests at the same time hold their own single-instance lock.
  // `before` runs in the shell first (limits, traps).
  int Run(const char *program, const std::string &words, const std::string &before = "") {
    return ToolRunTest::Run(program, words,
                            before + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + folder +
                                "/xdg' XDG_RUNTIME_DIR='" + folder + "'");
  }
};

// One trace line: the file name cut or padded to 12 characters, the line in 5, then the text.
bool HasTraceLine(const std::string &text, const std::string &file, const std::string &message) {
  std::string name = file.substr(0, 12);
  name.resize(12, ' ');
  const std::regex line("\n" + name + "[ 0-9]{4}[0-9]: " + std::regex_replace(message, std::regex(R"([()\\.])"), R"(\$&)") +
                        "(\n|$)");
  return std::regex_search(text, line);
}

// Without data the start-up check of the shipped files fails on the first of them.
const char kCheckFailed[] = "Data file check failed: GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK";

// Runs without the game's data end at Enter: no session can start, so the exit code says so.
TEST_F(ProgramTest, GameWithoutDataEndsCleanly) {
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 1);

  const std::string config = Read("Config.ini");
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.compare(0, 6, "//[[qZ"), 0) << "data-file header line first";
  const size_t components = config.find("\n[COMPONENTS]\nSEASONDIR=GameData\\\n");
  EXPECT_NE(components, std::string::npos);
  EXPECT_NE(config.find("\nGRIDSIZE=16\n"), std::string::npos);
  const std::string last = "\n[VERSION]\nVERSION=-1.000000";
  ASSERT_GE(config.size(), last.size());
  EXPECT_EQ(config.substr(config.size() - last.size()), last) << "the version is the last line";

  const std::string trace = Read("UserData/Log/trace.txt");
  EXPECT_EQ(trace.compare(0, 16, "\nTRACE LEVEL = 2"), 0) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Enter()")) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "vehicledatabase.cpp", kCheckFailed)) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Exit()")) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "No session can start: the game data could not be read")) << trace;
  EXPECT_NE(err.find("no session could start: the game data could not be read"), std::string::npos) << err;
  EXPECT_EQ(trace.find("Entered Game::Setup()"), std::string::npos);
  EXPECT_EQ(trace.find("No scene files found"), std::string::npos) << "the check comes first";
  EXPECT_LT(trace.find("Data file check failed:"), trace.find("Entered Game::Exit()"));
  const size_t noBrands = trace.find(": No tire brands (*.tyr) in GameData\\Teams\\ or memory allocation error\n");
  ASSERT_NE(noBrands, std::string::npos) << trace;
  EXPECT_EQ(trace.rfind("\ntiremanager.", noBrands), noBrands - 18) << "written by the tire manager";
  EXPECT_LT(noBrands, trace.find("Data file check failed:"));
  EXPECT_TRUE(HasTraceLine(trace, "osman.cpp", "Entered OSMan::Exit()")) << "the window manager goes last";
  EXPECT_GT(trace.rfind("Entered OSMan::Exit()"), trace.find("Entered Game::Exit()"));
}

// The dictionary of the interface folder is read at start-up, and the trace says which and how
// much; without one the game goes on untranslated.
TEST_F(ProgramTest, DictionaryIsLoadedAtStart) {
  ASSERT_EQ(system(("mkdir -p '" + P("Menus") + "'").c_str()), 0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=Menus\\\n");
  Write("Menus/GAME.DIC", "\"Race\" = \"Rennen\"\n\"Pit\" = \"Box\"\n\"Same\" = \"Same\"\n");
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 1);
  const std::string trace = Read("UserData/Log/trace.txt");
  EXPECT_TRUE(HasTraceLine(trace, "entry.cpp", "Dictionary Menus\\GAME.DIC loaded: 2 entries")) << trace;
  EXPECT_LT(trace.find("Dictionary Menus"), trace.find("Entered Game::Enter()"));

  ASSERT_EQ(system(("rm '" + P("Menus/GAME.DIC") + "'").c_str()), 0);
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 1);
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "game.cpp", "Entered Game::Exit()"));
}

// A value given as one word with blanks reaches the component whole, in its double quotes.
TEST_F(ProgramTest, QuotedValuesKeepTheirBlanks) {
  ASSERT_EQ(Run(ZEK_PATH, "trace=2 +name 'Ann Lee'"), 1);
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "netcommline.cpp", "NetComm set network name to \"Ann Lee\""))
      << Read("UserData/Log/trace.txt");
}

TEST_F(ProgramTest, TraceSwitchIsCaseSensitive) {
  ASSERT_EQ(Run(ZEK_PATH, "Trace=2"), 1);
  EXPECT_FALSE(Exists("UserData/Log/trace.txt"));
  EXPECT_TRUE(Exists("UserData/Log")) << "the log folder is made at start-up all the same";
  EXPECT_TRUE(Exists("Config.ini"));
}

TEST_F(ProgramTest, ConfigSwitchNamesTheFileInEitherOrder) {
  ASSERT_EQ(Run(ZEK_PATH, "config=Mine.ini trace=1"), 1);
  EXPECT_TRUE(Exists("Mine.ini"));
  EXPECT_FALSE(Exists("Config.ini"));
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "vehicledatabase.cpp", kCheckFailed));
  EXPECT_EQ(Read("UserData/Log/trace.txt").find("Entered"), std::string::npos) << "level 1 only";
}

TEST_F(ProgramTest, ServerKeepsItsLogApart) {
  ASSERT_EQ(Run(ZEKDEDICATED_PATH, "trace=2"), 1);
  EXPECT_FALSE(Exists("UserData/Log/trace.txt"));
  const std::string trace = Read("UserData/Log_Dedicated/trace.txt");
  EXPECT_TRUE(HasTraceLine(trace, "vehicledatabase.cpp", kCheckFailed)) << trace;
  // The server's run forces the windowed mode but writes the user's value back.
  EXPECT_NE(Read("Config.ini").find("\nWINDOWEDMODE=0\n"), std::string::npos);
  EXPECT_NE(Read("Config.ini").find("\nLOGDIR=UserData\\Log\\\n"), std::string::npos);
}

// A disk that is full when the game ends: the configuration it rewrites stays as it was, and
// the trace tells why. (The shell's file-size limit plays the full disk.)
TEST_F(ProgramTest, FullDiskAtTheEndKeepsTheConfiguration) {
  std::string text = "[COMPONENTS]\nMOVIEDIR=Films\\\n\n[AUTOLAUNCH]\n";
  for (int i = 0; i < 160; ++i) text += "VCRFILE=Replays\\Race" + std::to_string(i) + ".Vcr\n";
  text += "\n[VERSION]\nVERSION=1.5";
  Write("Config.ini", text);
  ASSERT_EQ(Run(ZEK_PATH, "trace=1", "trap '' XFSZ; ulimit -f 4;"), 1) << err;
  EXPECT_EQ(Read("Config.ini"), text);
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "config.cpp",
                           "Configuration \"Config.ini\" not written (cannot write: File too large); the old file is kept"))
      << Read("UserData/Log/trace.txt");
}

// A second copy refused by the single-instance lock ends at once, with exit code 0 and a word
// on stderr, and leaves the running copy's trace log and configuration alone.
TEST_F(ProgramTest, RefusedSecondCopyWritesNothing) {
  Write("Config.ini", "[COMPONENTS]\nMOVIEDIR=Films\\\n");
  ASSERT_EQ(system(("mkdir -p '" + P("UserData/Log") + "'").c_str()), 0);
  Write("UserData/Log/trace.txt", "the running copy's log\n");
  const std::string lock = folder + "/ZEK Q9 Zidevazur_APP_MUTEX_.lock";
  // The shell holds the lock, as the running copy would, while the second copy starts.
  ASSERT_EQ(Run(ZEK_PATH, "trace=2 config=Config.ini", "exec 9>'" + lock + "' && flock -n 9 &&"), 0);
  EXPECT_NE(err.find("already running"), std::string::npos) << err;
  EXPECT_EQ(Read("Config.ini"), "[COMPONENTS]\nMOVIEDIR=Films\\\n");
  EXPECT_EQ(Read("UserData/Log/trace.txt"), "the running copy's log\n");
  EXPECT_FALSE(Exists("xdg"));

  // Once the first copy is gone, the game starts as usual.
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 1);
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "game.cpp", "Entered Game::Exit()"));
}

// Files in odd places: a named file that is no configuration keeps its bytes; a linked
// configuration has its target rewritten and stays a link; a link in the trace log's place
// turns tracing off instead of writing through it.
TEST_F(ProgramTest, NamedLinkedAndMisplacedFilesAreRespected) {
  Write("notes.txt", "Dear diary\n");
  ASSERT_EQ(Run(ZEK_PATH, "config=notes.txt"), 1);
  EXPECT_EQ(Read("notes.txt"), "Dear diary\n");

  ASSERT_EQ(system(("mkdir -p '" + P("real") + "' '" + P("UserData/Log") + "'").c_str()), 0);
  Write("real/Config.ini", "[COMPONENTS]\nMOVIEDIR=Films\\\n");
  ASSERT_EQ(symlink(P("real/Config.ini").c_str(), P("Config.ini").c_str()), 0);
  Write("real/log.txt", "someone else's file\n");
  ASSERT_EQ(symlink(P("real/log.txt").c_str(), P("UserData/Log/trace.txt").c_str()), 0);
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 1);
  struct stat st;
  ASSERT_EQ(lstat(P("Config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  const std::string config = Read("real/Config.ini");
  EXPECT_NE(config.find("\nMOVIEDIR=Films\\\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\n[VERSION]\n"), std::string::npos) << "rewritten in full through the link";
  EXPECT_EQ(Read("real/log.txt"), "someone else's file\n");
  EXPECT_NE(err.find("tracing is off"), std::string::npos) << err;
}

// What the configuration has to say while it is read, before the trace log is open, still
// reaches the log.
TEST_F(ProgramTest, ConfigurationMessagesReachTheLog) {
  Write("Config.ini", "[COMPONENTS]\nMOVIEDIR=" + std::string(300, 'm') + "\nCIPHERKEY=4294967296\n");
  ASSERT_EQ(Run(ZEK_PATH, "trace=1"), 1);
  const std::string trace = Read("UserData/Log/trace.txt");
  EXPECT_TRUE(HasTraceLine(trace, "config.cpp", "Line longer than 255 characters in \"Config.ini\" ignored")) << trace;
  EXPECT_NE(trace.find("CIPHERKEY=4294967296 in \"Config.ini\" is out of range"), std::string::npos) << trace;
  EXPECT_LT(trace.find("Line longer"), trace.find("No scene files found")) << "in the order they were raised";
}

// A working folder the user cannot write to: the user's files move to the per-user folder.
// Needs a second user to run as, so it runs only where the tests run as root.
TEST_F(ProgramTest, ReadOnlyInstallMovesUserFilesToTheUserFolder) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string install = folder + "/install";
  const std::string home = folder + "/xdg";
  std::string cmd = "mkdir -p '" + install + "/UserData/Log' '" + install + "/ReplayData' '" + home + "' && echo old > '" +
                    install + "/UserData/Log/kept.txt'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  Write("install/Config.ini", "[COMPONENTS]\nREPLAYDIR=ReplayData\\\nMOVIEDIR=Films\\\nLOGDIR=UserData\\Log\\\n");
  cmd = "chmod -R a+rX '" + folder + "' && chmod 777 '" + home + "' && chmod 555 '" + install + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string run = "cd '" + install + "' && SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + home +
                          "' XDG_RUNTIME_DIR='" + home + "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + ZEK_PATH +
                          "' trace=2 >/dev/null 2>&1";
  ASSERT_EQ(RunShell(run), 1);
  const std::string user = "xdg/ZEK/";
  const std::string config = Read(user + "Config.ini");
  EXPECT_NE(config.find("\nMOVIEDIR=Films\\\n"), std::string::npos) << "copied from the program's own file";
  EXPECT_NE(config.find("\nLOGDIR=" + home + "/ZEK/UserData\\Log\\\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nREPLAYDIR=" + home + "/ZEK/ReplayData\\\n"), std::string::npos) << config;
  EXPECT_EQ(Read(user + "UserData/Log/kept.txt"), "old\n");
  EXPECT_TRUE(HasTraceLine(Read(user + "UserData/Log/trace.txt"), "vehicledatabase.cpp", kCheckFailed));
  EXPECT_FALSE(Exists("install/UserData/Log/trace.txt"));
  // Every folder the game writes below moves, also those the file does not name.
  EXPECT_NE(config.find("\nSAVEDIR=" + home + "/ZEK/UserData\\\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nTIMETRIALDIR=" + home + "/ZEK/TimeTrial\\\n"), std::string::npos) << config;

  // The second start copies nothing again: a file removed from the user's folder stays away.
  ASSERT_EQ(system(("rm '" + home + "/ZEK/UserData/Log/kept.txt'").c_str()), 0);
  ASSERT_EQ(RunShell(run), 1);
  EXPECT_FALSE(Exists(user + "UserData/Log/kept.txt"));
  ASSERT_EQ(system(("chmod 755 '" + install + "'").c_str()), 0);
}

// The bundled sample in a folder its user cannot write: the profiles come into the user's folder
// with everything below the save folder, so the headless profile's race of eight cars runs, not
// a new profile's test day.
TEST_F(ProgramTest, ReadOnlySampleRunsItsOwnProfile) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string install = folder + "/install";
  const std::string home = folder + "/xdg";
  ASSERT_EQ(system(("mkdir -p '" + install + "' '" + home + "' && cp -a '" ZEK_DATA_DIR "/.' '" + install +
                    "/' && touch '" + install + "/UserData/Headless/Headless.PLR'")
                       .c_str()),
            0);
  ASSERT_EQ(system(("chmod -R a+rX '" + folder + "' && chmod 777 '" + home + "' && chmod 555 '" + install + "'").c_str()), 0);
  const int code = RunShell("cd '" + install + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + home +
                            "' XDG_RUNTIME_DIR='" + home + "' setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                            ZEK_PATH + "' config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 frames=3 trace=2 >/dev/null 2>&1");
  ASSERT_EQ(system(("chmod 755 '" + install + "'").c_str()), 0);
  const std::string trace = Read("xdg/ZEK/UserData/Log/trace.txt");
  EXPECT_EQ(code, 0) << trace;
  EXPECT_NE(trace.find(": Session Race: 8 cars, 3 laps"), std::string::npos) << trace;
  EXPECT_NE(trace.find("/ZEK/UserData\\Headless/Headless.PLR"), std::string::npos) << trace;
  EXPECT_TRUE(Exists("xdg/ZEK/UserData/Windowed/Windowed.PLR"));
}

// A server started by a user who cannot write the working folder keeps its files in the user's
// folder: its trace in the user's "UserData/Log_Dedicated", while the configuration it shares
// with the game keeps the game's log folder, where the game then logs.
TEST_F(ProgramTest, ReadOnlyServerLogsApartInTheUserFolder) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string install = folder + "/install";
  const std::string home = folder + "/xdg";
  ASSERT_EQ(system(("mkdir -p '" + install + "' '" + home + "'").c_str()), 0);
  Write("install/Config.ini", "[COMPONENTS]\nMOVIEDIR=Films\\\n");
  ASSERT_EQ(system(("chmod -R a+rX '" + folder + "' && chmod 777 '" + home + "' && chmod 555 '" + install + "'").c_str()), 0);
  auto run = [&](const char *program) {
    return RunShell("cd '" + install + "' && SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + home + "' XDG_RUNTIME_DIR='" +
                    home + "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + program + "' trace=2 >/dev/null 2>&1");
  };
  ASSERT_EQ(run(ZEKDEDICATED_PATH), 1);
  const std::string user = "xdg/ZEK/";
  EXPECT_TRUE(HasTraceLine(Read(user + "UserData/Log_Dedicated/trace.txt"), "vehicledatabase.cpp", kCheckFailed));
  EXPECT_FALSE(Exists(user + "UserData/Log/trace.txt"));
  const std::string config = Read(user + "Config.ini");
  EXPECT_NE(config.find("\nLOGDIR=" + home + "/ZEK/UserData\\Log\\\n"), std::string::npos) << config;
  EXPECT_EQ(config.find("Log_Dedicated"), std::string::npos) << config;
  EXPECT_NE(config.find("\nMOVIEDIR=Films\\\n"), std::string::npos) << "copied from the program's own file";

  ASSERT_EQ(run(ZEK_PATH), 1);
  EXPECT_TRUE(HasTraceLine(Read(user + "UserData/Log/trace.txt"), "game.cpp", "Entered Game::Exit()"));
  EXPECT_EQ(Read(user + "Config.ini"), config);
  ASSERT_EQ(system(("chmod 755 '" + install + "'").c_str()), 0);
}

// A kill between a rewrite's write and its rename leaves a temporary beside the file; the next
// start removes those of processes that are gone, in the configuration's, save and log folders.
TEST_F(ProgramTest, StaleTemporariesAreRemovedAtTheNextStart) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string((long)child), alive = std::to_string((long)getpid());
  ASSERT_EQ(system(("mkdir -p '" + P("UserData/Headless") + "' '" + P("UserData/Log/Results") + "'").c_str()), 0);
  const std::string stale[] = {".Config.ini." + dead + "-0.tmp", "UserData/Headless/.Headless.PLR." + dead + "-0.tmp",
                               "UserData/Log/Results/.raceresults.txt." + dead + "-2.tmp"};
  for (const std::string &name : stale) Write(name, "cut");
  Write("UserData/Headless/.Headless.PLR." + alive + "-0.tmp", "being written");
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 1);  // no data: the start-up alone
  for (const std::string &name : stale) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_TRUE(Exists("UserData/Headless/.Headless.PLR." + alive + "-0.tmp")) << "its process still runs";
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "entry.cpp",
                           "Removed 3 temporary files of rewrites that never finished"))
      << Read("UserData/Log/trace.txt");
}

// ---- The headless race on the bundled sample content ----

const char kRaceWords[] = "config=Headless.ini skipoptions noPlayer framestep=0.5 trace=2";
const char kResults[] = "UserData/Log/Results/raceresults.txt";
const char kProfile[] = "UserData/Headless/Headless.PLR";

// A quoted setting of the profile ("Name=\"value\""), or -1 when it is not there.
int ProfileInt(const std::string &profile, const std::string &name) {
  const size_t at = profile.find("\n" + name + "=\"");
  return at == std::string::npos ? -1 : atoi(profile.c_str() + at + name.size() + 3);
}

// What the session's own log says it is judged by.
struct SessionLine {
  int cars = -1, laps = -1;
  double lapLength = -1.0, lapTime = -1.0;
};
SessionLine ReadSessionLine(const std::string &trace) {
  SessionLine s;
  const size_t at = trace.find(": Session Race: ");
  if (at != std::string::npos)
    sscanf(trace.c_str() + at, ": Session Race: %d cars, %d laps, lap length %lf m, estimated lap time %lf s", &s.cars,
           &s.laps, &s.lapLength, &s.lapTime);
  return s;
}

std::string WithoutLine(const std::string &text, const std::string &key) {
  const size_t at = text.find("\n" + key);
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at + 1);
  return text.substr(0, at) + text.substr(end == std::string::npos ? text.size() : end);
}

// Seconds of a best lap "m:ss.sss".
double LapSeconds(const std::string &v) {
  int minutes = 0;
  double seconds = -1.0;
  return sscanf(v.c_str(), "%d:%lf", &minutes, &seconds) == 2 ? minutes * 60.0 + seconds : -1.0;
}

class HeadlessRaceTest : public ProgramTest {
protected:
  double seconds = 0.0;  // wall time of the last race
  // What the session was, by the profile and the session's own log line.
  int cars = 0, laps = 0;
  double lapTime = 0.0;  // T: the AI database's estimate, 120 s when unknown
  std::string trace, text;
  ResultsReader reader;

  // The bundled sample content in `sub` of the scratch folder (or the folder itself), as the
  // build lays it out.
  void CopySample(const std::string &sub = "") {
    const std::string to = sub.empty() ? folder : P(sub);
    ASSERT_EQ(system(("mkdir -p '" + to + "' && cp -R '" ZEK_DATA_DIR "/.' '" + to + "/'").c_str()), 0);
  }
  int Race(const std::string &seed, const std::string &sub = "") {
    const std::string saved = folder;
    if (!sub.empty()) folder = P(sub);
    const auto start = std::chrono::steady_clock::now();
    const int code = Run(ZEK_PATH, std::string(kRaceWords) + " seed=" + seed);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    folder = saved;
    return code;
  }

  // The plain race of the sample with a seed, as Race on a fresh copy of the sample leaves it,
  // in `sub` of the scratch folder. Every test that only looks at what that race leaves shares
  // one run of it per build of the game: it runs in a folder of the build tree that the test
  // programs share (the first to come runs it under a lock while the others wait), and each test
  // gets a copy of that folder to work in.
  int SharedRace(const std::string &seed, const std::string &sub = "") {
    // A new build of the game or of the tool that makes the sample is a new race.
    struct stat game {}, tool {};
    if (stat(ZEK_PATH, &game) != 0 || stat(ZEKTOOL_PATH, &tool) != 0) return -1;
    const std::string shared = std::string(ZEK_BINARY_DIR) + "/shared-races/seed" + seed + "-" +
                               std::to_string(game.st_mtim.tv_sec) + "." + std::to_string(game.st_mtim.tv_nsec) + "-" +
                               std::to_string(tool.st_mtim.tv_sec) + "." + std::to_string(tool.st_mtim.tv_nsec);
    if (system(("mkdir -p '" + std::string(ZEK_BINARY_DIR) + "/shared-races'").c_str()) != 0) return -1;
    const int lock = open((shared + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return -1;
    int code = -1;
    if (FILE *f = fopen((shared + "/race.code").c_str(), "r")) {
      if (fscanf(f, "%d %lf", &code, &seconds) != 2) code = -1;
      fclose(f);
    } else {
      const std::string saved = folder;
      folder = shared;
      if (system(("rm -rf '" + shared + "'").c_str()) == 0) {
        CopySample();
        code = Race(seed);
        if (FILE *w = fopen((shared + "/race.code").c_str(), "w")) {
          fprintf(w, "%d %.3f\n", code, seconds);
          fclose(w);
        }
      }
      folder = saved;
    }
    flock(lock, LOCK_UN);
    close(lock);
    const std::string to = sub.empty() ? folder : P(sub);
    if (system(("mkdir -p '" + to + "' && cp -R '" + shared + "/.' '" + to + "/' && rm -f '" + to + "/race.code'").c_str()) != 0)
      return -1;
    out = Read((sub.empty() ? "" : sub + "/") + "stdout.txt");
    err = Read((sub.empty() ? "" : sub + "/") + "stderr.txt");
    return code;
  }

  // The headless race on a fresh copy of the sample content, and what every such session must
  // leave: the phases in the trace, its end given, and the results file in its layout with one
  // section per car of the session.
  void RaceAndCheckTheFile() {
    ASSERT_EQ(SharedRace("1"), 0) << err;
    RecordProperty("race_seconds", std::to_string(seconds));
    trace = Read("UserData/Log/trace.txt");
    EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Init()")) << trace;
    EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Post()"));
    EXPECT_NE(trace.find(": Headless session over: "), std::string::npos);

    const std::string profile = Read(kProfile);
    cars = ProfileInt(profile, "QUICK Opponents");
    laps = ProfileInt(profile, "CURNT Race Laps");
    ASSERT_EQ(ProfileInt(profile, "Settings Type"), 2) << "the sample profile runs a quick race";
    ASSERT_GT(cars, 1);
    ASSERT_GT(laps, 0);
    const SessionLine session = ReadSessionLine(trace);
    EXPECT_EQ(session.cars, cars);
    EXPECT_EQ(session.laps, laps);
    ASSERT_GT(session.lapTime, 10.0) << "the AI file gives a lap time";
    lapTime = session.lapTime;

    // The track length is the AI file's, as an outside reader finds it.
    ASSERT_EQ(Tool("aiw info GameData/Locations/Nuerburgring/GPNuerburgring.AIW"), 0) << err;
    const size_t lengthAt = out.find("lap_length: ");
    ASSERT_NE(lengthAt, std::string::npos) << out;
    const std::string lapLength = out.substr(lengthAt + 12, out.find('\n', lengthAt) - lengthAt - 12);

    text = Read(kResults);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.compare(0, 6, "//[[qZ"), 0) << "the data-file header line first";
    const size_t header = text.find("\n[Header]\nGame=ZEK Q9 Dozazevir\nVersion=1.000\nTimeString=");
    ASSERT_NE(header, std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find('\n'), header) << "[Header] follows the header line";
    EXPECT_TRUE(std::regex_search(text, std::regex("\nTimeString=[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                                                   "Aids=([01],){8}[01]\n\n\\[Race\\]\nRaceMode=2\nScene=[^\n]+\n"
                                                   "AIDB=[^\n]+\n")))
        << text.substr(0, 400);
    EXPECT_NE(text.find("\nTrack Length=" + lapLength + "\n"), std::string::npos) << lapLength;
    const std::string end = "\n[END]\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << "[END] is the last line";

    ASSERT_TRUE(reader.ReadFile(P(kResults).c_str())) << reader.errorLine << ": " << reader.errorText;
    ASSERT_EQ(int(reader.slots.size()), cars);
    std::set<int> seen;
    for (const ResultsSlot &s : reader.slots) {
      EXPECT_TRUE(seen.insert(s.slot).second) << "one section per car: " << s.slot;
      EXPECT_TRUE(s.slot >= 0 && s.slot < 16) << s.slot;
      const std::string body = Section(s.slot);
      for (const char *key : {"\nDriver=", "\nVehicle=", "\nVehicleNumber=", "\nTeam=", "\nLaps=", "\nLapDistanceTravelled=",
                              "\nRaceTime="})
        EXPECT_NE(body.find(key), std::string::npos) << key << " in\n" << body;
    }
  }

  // A car's section of the results file, from its "[SlotNNN]" line to the blank line.
  std::string Section(int slot) const {
    char name[16];
    snprintf(name, sizeof name, "[Slot%03d]\n", slot);
    const size_t at = text.find(name);
    return at == std::string::npos ? std::string() : text.substr(at, text.find("\n\n", at) - at);
  }
};

// Whatever becomes of the race, the session ends by itself, the program exits cleanly and the
// results file keeps its layout with every car of the session.
TEST_F(HeadlessRaceTest, SampleSessionEndsAndWritesItsResultsFile) { RaceAndCheckTheFile(); }

// The program's whole job: the sample race from the lights to the flag, every car home, with
// race and lap times a car can drive.
TEST_F(HeadlessRaceTest, SampleRaceRunsToTheFlag) {
  RaceAndCheckTheFile();
  if (HasFatalFailure()) return;
  const size_t over = trace.find("Headless session over: ");
  ASSERT_NE(over, std::string::npos);
  EXPECT_EQ(trace.compare(over, 43, "Headless session over: all cars finished at"), 0) << trace.substr(over, 120);
  const double T = lapTime;
  double fastest = 1e9;
  for (const ResultsSlot &s : reader.slots) {
    const std::string body = Section(s.slot);
    EXPECT_GE(s.raceSeconds, 0.0) << "every car finished:\n" << body;
    const int done = atoi(s.laps.c_str());
    EXPECT_TRUE(done == laps || (done > 0 && done < laps)) << "the race laps, fewer when lapped:\n" << body;
    if (done == laps && s.raceSeconds >= 0.0 && s.raceSeconds < fastest) fastest = s.raceSeconds;
    const double best = LapSeconds(s.bestLap);
    EXPECT_GE(best, 0.8 * T) << body;
    EXPECT_LE(best, 1.5 * T) << body;
  }
  EXPECT_GE(fastest, 0.8 * laps * T);
  EXPECT_LE(fastest, 1.5 * laps * T + 30.0);
}

// The weather words of a run: a monsoon soaks the track and the cars' grip follows, so the
// winner's best lap is slower than in the same race run dry; a changeable weather leaves the
// generated weather file, one block per session of the weekend, in the log folder.
TEST_F(HeadlessRaceTest, MonsoonRaceIsSlowerThanDryAndChangeableWritesItsWeatherFile) {
  double winnerBest[2] = {-1.0, -1.0};
  const char *const subs[2] = {"dry", "monsoon"};
  for (int i = 0; i < 2; ++i) {
    CopySample(subs[i]);
    const std::string saved = folder;
    folder = P(subs[i]);
    ASSERT_EQ(Run(ZEK_PATH, std::string(kRaceWords) + " seed=1 weather=" + (i ? "3" : "1")), 0) << err;
    ASSERT_TRUE(reader.ReadFile(P(kResults).c_str())) << reader.errorText;
    const std::vector<int> places = ktrn::FinishingPlaces(reader.slots);
    for (size_t k = 0; k < places.size(); ++k)
      if (places[k] == 1) winnerBest[i] = LapSeconds(reader.slots[k].bestLap);
    folder = saved;
  }
  ASSERT_GT(winnerBest[0], 0.0);
  EXPECT_GT(winnerBest[1], winnerBest[0] * 1.05) << "dry " << winnerBest[0] << " s, monsoon " << winnerBest[1] << " s";

  CopySample("changeable");
  folder = P("changeable");
  ASSERT_EQ(Run(ZEK_PATH, std::string(kRaceWords) + " seed=1 weather=0 frames=20"), 0) << err;
  const std::string weather = Read("UserData/Log/weather.txt");
  ASSERT_EQ(weather.compare(0, 10, "Weather\n{\n"), 0) << weather.substr(0, 200);
  size_t blocks = 0;
  for (const char *name : {"TestDay", "Practice1", "Practice2", "Qualify1", "Qualify2", "Warmup", "Race"})
    blocks += weather.find(std::string(" ") + name + "\n {\n  Conditions=") != std::string::npos;
  EXPECT_EQ(blocks, 7u) << weather.substr(0, 400);
}

// With "Extra Stats" in the profile the race gets a file of its own, with every lap.
TEST_F(HeadlessRaceTest, ExtraStatsListEveryLapOfEveryCar) {
  CopySample();
  std::string profile = Read(kProfile);
  const size_t at = profile.find("\nExtra Stats=\"0\"");
  ASSERT_NE(at, std::string::npos);
  profile[at + 14] = '1';
  Write(kProfile, profile);
  ASSERT_EQ(Race("1"), 0) << err;
  RecordProperty("race_seconds", std::to_string(seconds));
  EXPECT_FALSE(Exists(kResults)) << "the race has a file of its own";
  ASSERT_EQ(system(("ls '" + P("UserData/Log/Results") + "' > '" + P("list.txt") + "'").c_str()), 0);
  const std::string names = Read("list.txt");
  const std::regex oneFile("^[0-9]{4}(_[0-9]{2}){5}_Race\\.txt\n$");
  ASSERT_TRUE(std::regex_match(names, oneFile)) << names;
  const std::string file = "UserData/Log/Results/" + names.substr(0, names.size() - 1);

  ASSERT_TRUE(reader.ReadFile(P(file).c_str())) << reader.errorLine << ": " << reader.errorText;
  ASSERT_FALSE(reader.slots.empty());
  int finished = 0;
  for (const ResultsSlot &s : reader.slots) {
    const int done = atoi(s.laps.c_str());
    EXPECT_GT(done, 0) << "slot " << s.slot;
    ASSERT_EQ(int(s.lapList.size()), done) << "slot " << s.slot;
    double sum = 0.0;
    for (int i = 0; i < done; ++i) {
      const ResultsLap &lap = s.lapList[size_t(i)];
      EXPECT_EQ(lap.index, i);
      if (i == 0) {
        EXPECT_DOUBLE_EQ(lap.start, -1.0) << "slot " << s.slot;
      } else {
        EXPECT_GT(lap.start, s.lapList[size_t(i - 1)].start) << "slot " << s.slot << " lap " << i;
      }
      sum += lap.seconds;
    }
    if (s.raceSeconds >= 0.0) {
      ++finished;
      EXPECT_NEAR(sum, s.raceSeconds, 0.01) << "slot " << s.slot;
    }
  }
  EXPECT_GT(finished, 0);
}

// The seed makes the session: the same seed in two fresh folders gives the same results file
// but for its time stamp.
TEST_F(HeadlessRaceTest, SameSeedSameResultsFile) {
  // One of the two is the race other tests share, the other a run of its own.
  ASSERT_EQ(SharedRace("1", "a"), 0);
  const double first = seconds;
  CopySample("b");
  ASSERT_EQ(Race("1", "b"), 0);
  RecordProperty("race_seconds", std::to_string(first) + " " + std::to_string(seconds));
  const std::string a = Read(std::string("a/") + kResults), b = Read(std::string("b/") + kResults);
  ASSERT_NE(a.find("\n[END]\n"), std::string::npos);
  ASSERT_NE(a.find("\nTimeString="), std::string::npos);
  EXPECT_EQ(WithoutLine(a, "TimeString="), WithoutLine(b, "TimeString="));
}

// A session that cannot start says so: when the profile cannot be saved at set-up (a FIFO in
// its place, or a full disk) no race runs, the last results stay as they were, and the program
// ends with 1 after a trace line.
TEST_F(HeadlessRaceTest, AProfileThatCannotBeSavedRunsNoRace) {
  CopySample();
  ASSERT_EQ(system(("mkdir -p '" + P("UserData/Log/Results") + "'").c_str()), 0);
  Write(kResults, "the last race\n");
  const std::string profile = Read(kProfile);
  ASSERT_EQ(unlink(P(kProfile).c_str()), 0);
  ASSERT_EQ(mkfifo(P(kProfile).c_str(), 0600), 0);
  ASSERT_EQ(Race("1"), 1) << err;
  trace = Read("UserData/Log/trace.txt");
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "No session can start: the profile could not be saved and read back"))
      << trace;
  EXPECT_EQ(trace.find("Entered Game::Init()"), std::string::npos);
  EXPECT_NE(err.find("no session could start"), std::string::npos) << err;
  EXPECT_EQ(Read(kResults), "the last race\n");
  struct stat st;
  ASSERT_EQ(lstat(P(kProfile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // The same with the profile back on a disk too full to take its rewrite.
  ASSERT_EQ(unlink(P(kProfile).c_str()), 0);
  Write(kProfile, profile);
  ASSERT_EQ(Run(ZEK_PATH, std::string(kRaceWords) + " seed=1", "trap '' XFSZ; ulimit -f 2;"), 1) << err;
  EXPECT_EQ(Read(kProfile), profile);
  EXPECT_EQ(Read(kResults), "the last race\n");
}

// What the run was asked for and could not write is no success: a save state that a disk too
// full cannot take and a results file that cannot be put in its place end the run with 1 and a
// line on standard error (the first failure), after the session has run and saved the profile.
TEST_F(HeadlessRaceTest, WhatTheRunCouldNotWriteEndsItWithOne) {
  CopySample();
  ASSERT_EQ(system(("mkdir -p '" + P(kResults) + "/in the way'").c_str()), 0);  // a folder in the file's place
  const std::string profile = Read(kProfile);
  ASSERT_EQ(Run(ZEK_PATH, std::string(kRaceWords) + " seed=1 frames=60 savestate=5", "trap '' XFSZ; ulimit -f 300;"), 1)
      << err;
  EXPECT_EQ(err.rfind("ZEK: the save state asked for (savestate=5) was not written: ", 0), 0u) << err;
  EXPECT_FALSE(Exists("UserData/Headless/Save/GameSIMQUICK.sve"));
  trace = Read("UserData/Log/trace.txt");
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Post()")) << trace;
  EXPECT_NE(trace.find(": the results file UserData\\Log\\Results\\raceresults.txt was not written: "), std::string::npos)
      << trace;
  EXPECT_NE(Read(kProfile), profile) << "the session's profile saved all the same";
  EXPECT_EQ(Tool(std::string("profile check ") + kProfile), 0) << err;
}

// A join that nobody answers waits the profile's "Net Join Timeout" and ends the program with 1,
// saying where it looked and for how long.
TEST_F(HeadlessRaceTest, AJoinThatNobodyAnswersEndsWithOne) {
  CopySample();
  ASSERT_TRUE(programrun::SetProfileValue(folder, "Net Join Timeout", "10.00000"));  // its shortest
  const int port = programrun::FreeHostPort();
  ASSERT_GT(port, 1024);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(Run(ZEK_PATH, "config=Headless.ini skipoptions +connect " + address + " trace=2"), 1) << err;
  EXPECT_EQ(err, "ZEK: no session could start: no server answered the join at " + address +
                     " within 10 s (the profile's \"Net Join Timeout\") (the trace log, trace=1 or above, tells more)\n");
}

// Another seed, another race: other lap times.
TEST_F(HeadlessRaceTest, OtherSeedOtherLapTimes) {
  ASSERT_EQ(SharedRace("1", "a"), 0);
  CopySample("c");
  ASSERT_EQ(Race("2", "c"), 0);
  ResultsReader ra, rc;
  ASSERT_TRUE(ra.ReadFile(P(std::string("a/") + kResults).c_str()));
  ASSERT_TRUE(rc.ReadFile(P(std::string("c/") + kResults).c_str()));
  std::string timesA, timesC;
  for (const ResultsSlot &s : ra.slots) timesA += s.bestLap + " " + s.raceTime + "\n";
  for (const ResultsSlot &s : rc.slots) timesC += s.bestLap + " " + s.raceTime + "\n";
  EXPECT_NE(timesA.find(':'), std::string::npos) << "lap times to compare:\n" << timesA;
  EXPECT_NE(timesA, timesC);
}

// The front end on the sample content, driven by a script: the click on the exit button ends
// the program cleanly once its question is answered, traced page and outcome, the active profile saved on
// the way out.
TEST_F(HeadlessRaceTest, ScriptedFrontEndExitsThroughTheExitButton) {
  CopySample();
  // Exit asks first; the question's own Exit (x 400, y 310) ends the program.
  Write("exit.txt", "0.30 mouse move 400 540\n0.40 mouse button left down\n0.50 mouse button left up\n"
                    "0.80 mouse move 400 310\n0.90 mouse button left down\n1.00 mouse button left up\n3.00 end\n");
  ASSERT_EQ(Run(ZEK_PATH, "config=Headless.ini inputscript=exit.txt framestep=0.02 trace=2"), 0) << err;
  const std::string log = Read("UserData/Log/trace.txt");
  EXPECT_TRUE(HasTraceLine(log, "appguimanager.cpp", "Front end page \"MAIN MENU\"")) << log;
  const size_t quit = log.find("Front end outcome -1\n");
  ASSERT_NE(quit, std::string::npos) << log;
  EXPECT_NE(log.find("Retcode: 0 for saving", quit), std::string::npos) << "the profile is saved after the quit\n"
                                                                        << log;
}

}  // namespace
