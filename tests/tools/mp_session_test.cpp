// A multiplayer session between real programs on loopback: a hosting game, a joining game and
// peers made of the session's code (zektool mp peer), each game in its own copy of the sample
// content and its own runtime folder, both ended by SIGTERM.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/tools/program_run.h"
#include "tests/tools/tool_run.h"

namespace {

class MpSessionTest : public ToolRunTest {
protected:
  void CopySample(const std::string &sub) {
    ASSERT_EQ(RunShell("mkdir -p '" + P(sub) + "' && cp -R '" ZEK_DATA_DIR "/.' '" + P(sub) + "/'"), 0);
  }
  // Makes the copy in `sub` host on a port free right now, so a hosting game of another test
  // running beside this one cannot answer in its place.
  void UseFreeHostPort(const std::string &sub) {
    const int port = programrun::FreeHostPort();
    ASSERT_GT(port, 1024);
    ASSERT_TRUE(programrun::SetProfileValue(P(sub), "Host Port Start", std::to_string(port)));
  }
  // Starts the program in the background in `sub`; its pid goes to sub/pid and its exit code,
  // once it ends, to sub/rc.
  void Start(const std::string &sub, const std::string &program, const std::string &words) {
    const std::string dir = P(sub);
    const std::string env = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir + "/xdg' XDG_RUNTIME_DIR='" + dir + "'";
    ASSERT_EQ(RunShell("mkdir -p '" + dir + "' && cd '" + dir + "' && ( " + env + " '" + program + "' " + words +
                       " >stdout.txt 2>stderr.txt & echo $! > pid; wait $!; echo $? > rc.tmp; mv rc.tmp rc ) "
                       ">/dev/null 2>&1 &"),
              0);
  }
  // Waits until the file holds the text; false after `seconds`.
  bool WaitFor(const std::string &file, const std::string &text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Read(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void Stop(const std::string &sub) {
    const int pid = atoi(Read(sub + "/pid").c_str());
    if (pid > 0) kill(pid, SIGTERM);
  }
  int ExitCode(const std::string &sub) {
    if (!WaitFor(sub + "/rc", "\n", 120)) return -1;
    return atoi(Read(sub + "/rc").c_str());
  }
  void TearDown() override {
    for (const char *sub : {"host", "client"})
      if (!Exists(std::string(sub) + "/rc")) Stop(sub);
    for (const char *sub : {"host", "client"}) ExitCode(sub);
    ToolRunTest::TearDown();
  }
};

TEST_F(MpSessionTest, HostJoinerAndPeersShareASession) {
  CopySample("host");
  UseFreeHostPort("host");
  CopySample("client");
  Start("host", ZEK_PATH, "config=Headless.ini skipoptions +host +password '\"pw\"' trace=2");
  const std::string hostTrace = "host/UserData/Log/trace.txt";
  ASSERT_TRUE(WaitFor(hostTrace, "Setting self as server node", 120)) << Read(hostTrace);
  std::smatch m;
  const std::string hosting = Read(hostTrace);
  ASSERT_TRUE(std::regex_search(hosting, m, std::regex("Hosting session \"[^\"]*\" on port ([0-9]+)")));
  const std::string address = "127.0.0.1:" + m[1].str();

  // The server browser finds the hosting game at its address, as the multiplayer page would. A
  // host slowed by a loaded machine may miss one browse's second: it is asked again a few times.
  const std::regex listed("server \"[^\"]+\" " + std::string("127\\.0\\.0\\.1:") + m[1].str() +
                          " circuit \"Eifel Grand Prix\" players 1/16 ping [0-9]+ closed 0 password 1\n");
  std::string browsed;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    const std::string sub = "browse" + std::to_string(attempt);
    Start(sub, ZEKTOOL_PATH, "net browse " + address + " --seconds 1");
    ASSERT_EQ(ExitCode(sub), 0) << Read(sub + "/stderr.txt");
    browsed = Read(sub + "/stdout.txt");
    if (std::regex_search(browsed, listed)) break;
  }
  EXPECT_TRUE(std::regex_search(browsed, listed)) << browsed;
  EXPECT_NE(browsed.find("status Update Complete\n"), std::string::npos) << browsed;

  Start("client", ZEK_PATH, "config=Headless.ini skipoptions +connect " + address + " +name Kim +password '\"pw\"' trace=2");
  const std::string clientTrace = "client/UserData/Log/trace.txt";
  ASSERT_TRUE(WaitFor(clientTrace, "Setting self as slot 1", 120)) << Read(clientTrace);

  // Two peers get their own slots, and each hears the other's chat under the other's slot; a
  // third with another password is refused.
  const std::string profile = Read("host/UserData/Headless/Headless.PLR");
  std::smatch car;
  ASSERT_TRUE(std::regex_search(profile, car, std::regex("\nVehicle File=\"[^\"]*\\\\([^\\\\\"]+)\"")));
  const std::string peer = "mp peer " + address + " --password pw --vehicle '" + car[1].str() + "' --seconds 9";
  // The peers answer the host's data-file check from their own copies of the content.
  CopySample("ann");
  CopySample("bob");
  std::string chats;
  for (const char *word : {"one", "two", "three", "four", "five", "six", "seven", "eight"})
    chats += std::string(" --chat ") + word;
  Start("ann", ZEKTOOL_PATH, peer + " --name Ann" + chats);
  Start("bob", ZEKTOOL_PATH, peer + " --name Bob" + chats);
  // The wrong password after the two are in: the host then turns its address away for a while.
  ASSERT_TRUE(WaitFor("ann/stdout.txt", "verify slot", 90)) << Read("ann/stdout.txt");
  ASSERT_TRUE(WaitFor("bob/stdout.txt", "verify slot", 90)) << Read("bob/stdout.txt");
  Start("refused", ZEKTOOL_PATH, "mp peer " + address + " --password nope --seconds 2");
  EXPECT_EQ(ExitCode("refused"), 1);
  EXPECT_EQ(Read("refused/stdout.txt").find("refused 5 "), 0u) << Read("refused/stdout.txt");
  ASSERT_EQ(ExitCode("ann"), 0) << Read("ann/stdout.txt") << Read("ann/stderr.txt");
  ASSERT_EQ(ExitCode("bob"), 0) << Read("bob/stdout.txt") << Read("bob/stderr.txt");
  const std::string ann = Read("ann/stdout.txt"), bob = Read("bob/stdout.txt");
  std::smatch slotA, slotB;
  ASSERT_TRUE(std::regex_search(ann, slotA, std::regex("verify slot ([0-9]+)"))) << ann;
  ASSERT_TRUE(std::regex_search(bob, slotB, std::regex("verify slot ([0-9]+)"))) << bob;
  EXPECT_NE(slotA[1].str(), slotB[1].str());
  EXPECT_NE(slotA[1].str(), "1") << "slot 1 is the joined game's";
  EXPECT_NE(slotB[1].str(), "1");
  EXPECT_TRUE(std::regex_search(bob, std::regex("chat owner " + slotA[1].str() + " \"[a-z]+\""))) << bob;
  EXPECT_TRUE(std::regex_search(ann, std::regex("chat owner " + slotB[1].str() + " \"[a-z]+\""))) << ann;
  EXPECT_NE(bob.find("sync kind 1 grid 0"), std::string::npos) << bob;

  Stop("client");
  Stop("host");
  EXPECT_EQ(ExitCode("client"), 0);
  EXPECT_EQ(ExitCode("host"), 0);
  const std::string c = Read(clientTrace), h = Read(hostTrace);
  for (const char *line : {"NetComm activated autojoin mode", "AutoJoin attempt 1 succeeded",
                           "Entering \"SynchronizeWithServer()\"", "Received server verify, setting self as ready...",
                           "NetComm::SetSelfAsReady(): Setting self as slot 1", "Entered Game::Post()",
                           "Entered Game::Exit()"})
    EXPECT_NE(c.find(line), std::string::npos) << line << "\n" << c;
  for (const char *line : {"NetComm activated autohost mode", "NetComm::SetSelfAsReady(): Setting self as slot 0",
                           "NetComm::SetSelfAsReady(): Setting self as server node", "Chat: Ann: ",
                           "Entered Game::Post()", "Entered Game::Exit()"})
    EXPECT_NE(h.find(line), std::string::npos) << line << "\n" << h;
  EXPECT_EQ(h.find("\"pw\""), std::string::npos) << "the password stays out of the log";
}

}  // namespace
