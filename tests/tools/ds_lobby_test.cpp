// The dedicated server program in the online lobby of a stand-in lobby service: its log-in and
// registration, its room and reports, a second server of the same user, the re-login when the
// service comes back, a wrong password, a service that is not there, and the stop.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "tests/tools/tool_run.h"

namespace {

const char kLobbyServerSettings[] =
    "[SETTINGS]\nConnectionType=4\nLobbyBroadcast=1\nMaxPlayers=8\nRaceName=\"Test Server\"\nSessionRace=1\n\n"
    "[TRACKS]\nGPNuerburgring\n";

// A TCP port nothing listens on at the moment.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}

class DsLobbyTest : public ToolRunTest {
protected:
  std::string service;  // 127.0.0.1:P
  int console = -1;

  void SetUp() override {
    ToolRunTest::SetUp();
    service = "127.0.0.1:" + std::to_string(FreePort());
    // Every program of this test asks the registry store of its configuration folder.
    ASSERT_EQ(RunShell("mkdir -p '" + P("config/ZEK") + "'"), 0);
    Write("config/ZEK/registry.txt", "[HKEY_LOCAL_MACHINE\\Software\\Quorral! Games\\ZEK]\nLobbyServer=" + service + "\n");
    ASSERT_EQ(RunShell("mkdir -p '" + P("run") + "' && chmod 700 '" + P("run") + "'"), 0);
  }
  void CopySample(const std::string &sub) {
    ASSERT_EQ(RunShell("mkdir -p '" + P(sub) + "' && cp -a '" ZEK_DATA_DIR "/.' '" + P(sub) + "/'"), 0);
    Write(sub + "/UserData/DedicatedServer.ini", kLobbyServerSettings);
  }
  // Runs a program in the background in `sub`: pid in sub/pid, exit code in sub/rc. Every one
  // shares the user's runtime folder (its locks) and configuration.
  void Start(const std::string &sub, const std::string &program, const std::string &words, bool withConsole) {
    const std::string dir = P(sub);
    ASSERT_EQ(RunShell("mkdir -p '" + dir + "' && rm -f '" + dir + "/rc' '" + dir + "/pid'"), 0);
    std::string input = "</dev/null";
    if (withConsole) {
      unlink((dir + "/in").c_str());
      ASSERT_EQ(mkfifo((dir + "/in").c_str(), 0600), 0);
      if (console >= 0) close(console);
      console = open((dir + "/in").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(console, 0);
      input = "<in";
    }
    const std::string env = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir + "/xdg' XDG_RUNTIME_DIR='" +
                            P("run") + "' XDG_CONFIG_HOME='" + P("config") + "'";
    ASSERT_EQ(RunShell("cd '" + dir + "' && ( " + env + " '" + program + "' " + words + " " + input +
                       " >>stdout.txt 2>>stderr.txt & echo $! > pid; wait $!; echo $? > rc.tmp; mv rc.tmp rc ) "
                       ">/dev/null 2>&1 &"),
              0);
    ASSERT_TRUE(WaitFor(sub + "/pid", "\n", 10));
  }
  // The service's log (its standard output) runs on over its restarts.
  void StartService() {
    const int started = Count("svc/stdout.txt", "lobby service on port");
    Start("svc", ZEKTOOL_PATH,
          "lobby serve --port " + service.substr(10) + " --accounts '" + P("accounts.txt") + "' --log", false);
    ASSERT_TRUE(WaitFor("svc/stdout.txt", "lobby service on port", 20, started + 1)) << Read("svc/stderr.txt");
  }
  void Type(const std::string &line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(console, text.data(), text.size()), ssize_t(text.size()));
  }
  int Count(const std::string &file, const std::string &text) {
    const std::string all = Read(file);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  bool WaitFor(const std::string &file, const std::string &text, double seconds, int times = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Count(file, text) >= times) return true;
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
  // Stops a program and waits for it; its exit code.
  int Stop(const std::string &sub) {
    Signal(sub, SIGTERM);
    return ExitCode(sub);
  }
  void TearDown() override {
    for (const char *sub : {"srv", "srv2", "svc"})
      if (Exists(std::string(sub) + "/pid") && !Exists(std::string(sub) + "/rc")) Stop(sub);
    if (console >= 0) close(console);
    ToolRunTest::TearDown();
  }
};

TEST_F(DsLobbyTest, RoomReportsReloginSecondServerAndStop) {
  CopySample("srv");
  StartService();
  const std::string log = "svc/stdout.txt", srvOut = "srv/stdout.txt";
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", true);
  ASSERT_TRUE(WaitFor(srvOut, "event loaded \"GPNuerburgring\"", 120)) << Read(srvOut) << Read("srv/stderr.txt");
  ASSERT_TRUE(WaitFor(log, "next-session 1\n", 10, 2)) << Read(log);
  EXPECT_EQ(Read("srv/stderr.txt").find("message "), std::string::npos) << Read("srv/stderr.txt");
  std::string text = Read(log);
  std::smatch m;
  // The name is the settings' unique text (36 characters) and the instance number 1.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\nlogin ([0-9a-f-]{36}1)\nregister \\1\nlogin \\1\n"))) << text;
  const std::string user = m[1].str();
  // The room with its values, then the event's track and its first session: reported as the
  // event loads and again once it is set up (the session manager's start reports it as well).
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\ncreate-room \"Test Server\" \"Nuerburg\" \"[^\"]*\" 0 0 [0-9]+ [01] 8 0 "
                                                    "[0-9]+ [0-9-]+ [0-9-]+ [0-9-]+ [0-9-]+ [0-9-]+ [0-9-]+ [0-9-]+ 1 0 0\n"
                                                    "next-track \"Nuerburg\"\nnext-session 1\nnext-session 1\n")))
      << text;
  for (const char *secret : {"key", "salt"}) EXPECT_EQ(text.find(secret), std::string::npos);
  std::smatch hosted;
  const std::string serverOut = Read(srvOut);
  ASSERT_TRUE(std::regex_search(serverOut, hosted, std::regex("\nhosting \"Test Server\" on port ([0-9]+)\n")));
  const std::string port = hosted[1].str();
  EXPECT_EQ(Tool("lobby rooms " + service), 0) << err;
  EXPECT_TRUE(std::regex_search(out, std::regex("room \"Test Server\" venue \"Nuerburg\" session 1 players 0/8 port " +
                                                port + " password 0\n")))
      << out;

  // The operator's next event: the track and session 1 twice more.
  Type("next event");
  ASSERT_TRUE(WaitFor(srvOut, "event loaded \"GPNuerburgring\"", 60, 2)) << Read(srvOut);
  ASSERT_TRUE(WaitFor(log, "next-track \"Nuerburg\"\nnext-session 1\nnext-session 1\n", 10, 2)) << Read(log);

  // A second server of the same user beside it: number 2, the room name taken; it hosts alone.
  CopySample("srv2");
  Start("srv2", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", false);
  ASSERT_TRUE(WaitFor("srv2/stderr.txt",
                      "message A room with the same name already exists in the lobby. Cannot Broadcast to Lobby.\n", 120))
      << Read("srv2/stderr.txt") << Read("srv2/stdout.txt");
  ASSERT_TRUE(WaitFor("srv2/stdout.txt", "hosting \"Test Server\" on port ", 20)) << Read("srv2/stdout.txt");
  // The second server logs out after it has given up the room, which may come after "hosting".
  const std::regex secondServer("\nlogin ([0-9a-f-]{36}2)\nregister \\1\nlogin \\1\nlogout\n");
  for (int i = 0; i < 100; i++) {
    text = Read(log);
    if (std::regex_search(text, m, secondServer)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(std::regex_search(text, m, secondServer)) << text;
  EXPECT_EQ(Read("srv2/stdout.txt").find("hosting \"Test Server\" on port " + port + "\n"), std::string::npos);
  EXPECT_EQ(Stop("srv2"), 0);
  EXPECT_EQ(Count(log, "create-room"), 1) << text;

  // The service goes and comes back: the server logs in again, reopens its room and reloads.
  ASSERT_EQ(Stop("svc"), 0);
  const int loginsBefore = Count(log, "login " + user + "\n");
  StartService();
  ASSERT_TRUE(WaitFor(log, "login " + user + "\n", 15, loginsBefore + 1)) << Read(log);
  ASSERT_TRUE(WaitFor(log, "create-room \"Test Server\"", 15, 2)) << Read(log);
  ASSERT_TRUE(WaitFor(srvOut, "event loaded \"GPNuerburgring\"", 60, 3)) << Read(srvOut);

  // The stop leaves the room and logs out, then the program ends well.
  EXPECT_EQ(Stop("srv"), 0) << Read("srv/stderr.txt");
  ASSERT_TRUE(WaitFor(log, "leave-room \"Test Server\"\nlogout\n", 10)) << Read(log);
  EXPECT_EQ(Read("srv/stderr.txt").find("message "), std::string::npos) << Read("srv/stderr.txt");
  const std::string trace = Read("srv/UserData/Log_Dedicated/trace.txt");
  const std::string key = Read("srv/UserData/DedicatedServer.key");
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(trace.find(key), std::string::npos) << "the lobby password is never traced";
  EXPECT_EQ(Read("srv/UserData/DedicatedServer.ini").find(key), std::string::npos);

  // Started again with the same files: the account is known, no registration.
  const int registers = Count(log, "register ");
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", false);
  ASSERT_TRUE(WaitFor(log, "login " + user + "\n", 120, loginsBefore + 2)) << Read(log);
  ASSERT_TRUE(WaitFor(log, "create-room \"Test Server\"", 30, 3)) << Read(log);
  EXPECT_EQ(Count(log, "register "), registers);
  EXPECT_EQ(Stop("srv"), 0);

  // Another password for the registered name: refused, and the server hosts on.
  Write("srv/UserData/DedicatedServer.key", "0123456789abcdef0123456789abcdef");
  ASSERT_EQ(chmod(P("srv/UserData/DedicatedServer.key").c_str(), 0600), 0);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", false);
  ASSERT_TRUE(WaitFor("srv/stderr.txt", "message Login Failed. Incorrect Password ! Cannot Broadcast to Lobby\n", 120))
      << Read("srv/stderr.txt");
  ASSERT_TRUE(WaitFor(srvOut, "hosting \"Test Server\" on port ", 20, 3)) << Read(srvOut);
  EXPECT_EQ(Stop("srv"), 0);

  // No service at all: the server says so and hosts as before, for the browser to find.
  ASSERT_EQ(Stop("svc"), 0);
  Start("srv", ZEKDEDICATED_PATH, "config=Headless.ini +auto trace=2", false);
  ASSERT_TRUE(WaitFor("srv/stderr.txt", "message Could not connect to the server!  Cannot Broadcast to Lobby.\n", 120))
      << Read("srv/stderr.txt");
  ASSERT_TRUE(WaitFor(srvOut, "hosting \"Test Server\" on port ", 20, 4)) << Read(srvOut);
  // The browser asks the port the server took: a search over the whole port range may miss a
  // server whose answer comes late on a busy machine.
  const std::string lastRun = Read(srvOut);
  const size_t at = lastRun.rfind("hosting \"Test Server\" on port ");
  ASSERT_NE(at, std::string::npos) << lastRun;
  const int lastPort = atoi(lastRun.c_str() + at + strlen("hosting \"Test Server\" on port "));
  // A server still loading its event answers once it has loaded (under a sanitizer on a loaded
  // machine that takes a while): ask again until it answers or the deadline passes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  do {
    EXPECT_EQ(Tool("net browse 127.0.0.1:" + std::to_string(lastPort) + " --seconds 3"), 0) << err;
  } while (out.find("Test Server") == std::string::npos && std::chrono::steady_clock::now() < until);
  EXPECT_NE(out.find("Test Server"), std::string::npos) << out;
  EXPECT_EQ(Stop("srv"), 0);
}

}  // namespace
