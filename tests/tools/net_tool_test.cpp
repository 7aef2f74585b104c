// Runs "zektool net host" and "zektool net join" as two processes on 127.0.0.1.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/tools/tool_run.h"

namespace {

class NetTool : public ToolRunTest {
protected:
  // Waits until the file holds the text; what it holds then.
  std::string WaitForText(const std::string &name, const std::string &text, int seconds) {
    std::string got;
    for (int i = 0; i < seconds * 100; i++) {
      got = Read(name);
      if (got.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
  }
  static std::string LastLine(const std::string &text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
};

}  // namespace

// Ends the background host the test started, whatever happens to the test.
struct HostProcess {
  std::string pidFile;
  ~HostProcess() {
    const int pid = atoi(ReadFileText(pidFile).c_str());
    if (pid > 0) kill(pid, SIGTERM);
  }
};

// A loaded machine can keep the host from answering for seconds: each join waits long for the
// host's answers (an answer that comes early ends the wait at once).
const std::string kWait = " --wait 60";

TEST_F(NetTool, HostAndJoinTwoProcesses) {
  // The host would run five minutes; it is ended when the test has seen what it needs.
  HostProcess host{P("host.pid")};
  ASSERT_EQ(RunShell("cd '" + folder + "' && ('" ZEKTOOL_PATH "' net host --port 46300 --bind 127.0.0.1 --password pw "
                     "--seconds 300 >host.txt 2>&1 & echo $! >host.pid)"),
            0);
  const std::string hosting = WaitForText("host.txt", "hosting", 20);
  const size_t at = hosting.find("on UDP ");
  ASSERT_NE(at, std::string::npos) << hosting;
  const int port = atoi(hosting.c_str() + at + 7);
  ASSERT_GE(port, 46300);
  const std::string address = "127.0.0.1:" + std::to_string(port);

  ASSERT_EQ(Tool("net join " + address + " --port 46400 --bind 127.0.0.1 --password pw --send 300 --size 64" + kWait), 0)
      << out << err;
  EXPECT_NE(out.find("state 3\njoined as node 2 slot 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("node 0 id 1 kind host data \"zektool host\"\nnode 1 id 2 kind client data \"zektool join\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("host received 300 messages, 19200 bytes\n"), std::string::npos) << out;
  const std::string last = LastLine(out);
  EXPECT_EQ(last.rfind("sent 300 over UDP, host received 300: ", 0), 0u) << last;
  EXPECT_NE(last.find(" messages per second, round trip "), std::string::npos) << last;

  ASSERT_EQ(Tool("net join " + address + " --port 46400 --bind 127.0.0.1 --password pw --send 50 --tcp" + kWait), 0) << out;
  EXPECT_EQ(LastLine(out).rfind("sent 50 over TCP, host received 50: ", 0), 0u) << out;

  EXPECT_EQ(Tool("net join " + address + " --port 46400 --bind 127.0.0.1 --name Other" + kWait), 1);
  EXPECT_EQ(LastLine(out), "refused: notice 2 another name (ZEK)");
  EXPECT_EQ(Tool("net join " + address + " --port 46400 --bind 127.0.0.1 --password wrong" + kWait), 1);
  EXPECT_EQ(LastLine(out), "refused: notice 5 wrong password");

  const std::string printed = Read("host.txt");
  EXPECT_NE(printed.find("received 300 messages, 19200 bytes; node 2 sent 300\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("received 50 messages, 3200 bytes; node 3 sent 50\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("node 1 id 2 kind client data \"zektool join\"\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("pw"), std::string::npos);
}

// A host that stops taking data (stopped by a signal): the joiner keeps what waits on its
// connection bounded and says that the host took nothing; the host, going on, counts what the
// lost joiner sent as that joiner's and the next joiner's from nothing.
TEST_F(NetTool, StalledHostIsReportedAndTheNextJoinerCountedAfresh) {
  HostProcess host{P("host.pid")};
  ASSERT_EQ(RunShell("cd '" + folder + "' && ('" ZEKTOOL_PATH "' net host --port 46600 --bind 127.0.0.1 "
                     "--seconds 300 >host.txt 2>&1 & echo $! >host.pid)"),
            0);
  const std::string hosting = WaitForText("host.txt", "hosting", 20);
  const size_t at = hosting.find("on UDP ");
  ASSERT_NE(at, std::string::npos) << hosting;
  const std::string address = "127.0.0.1:" + std::to_string(atoi(hosting.c_str() + at + 7));
  const int pid = atoi(Read("host.pid").c_str());
  ASSERT_GT(pid, 0);
  struct Resume {
    int pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{pid};

  ASSERT_EQ(RunShell("cd '" + folder + "' && ('" ZEKTOOL_PATH "' net join " + address +
                     " --port 46700 --bind 127.0.0.1 --send 1000000 --size 1000 --tcp --wait 1 >join.txt 2>&1;"
                     " echo $? >join.rc) &"),
            0);
  const std::string joining = WaitForText("join.txt", "joined as node", 20);
  ASSERT_NE(joining.find("joined as node"), std::string::npos) << joining;
  kill(pid, SIGSTOP);
  WaitForText("join.rc", "\n", 60);
  kill(pid, SIGCONT);
  const std::string joined = Read("join.txt");
  EXPECT_EQ(atoi(Read("join.rc").c_str()), 1) << joined;
  EXPECT_EQ(LastLine(joined).rfind("the host took nothing for 1 s: ", 0), 0u) << joined;
  EXPECT_NE(LastLine(joined).find(" bytes wait to go after "), std::string::npos) << joined;
  EXPECT_EQ(joined.find("Out of outgoing buffer room"), std::string::npos) << joined;

  ASSERT_EQ(Tool("net join " + address + " --port 46700 --bind 127.0.0.1 --send 50 --tcp" + kWait), 0) << out;
  EXPECT_NE(out.find("host received 50 messages, 3200 bytes\n"), std::string::npos) << out;
  const std::string printed = WaitForText("host.txt", "node 2 left after ", 20);
  EXPECT_NE(printed.find("node 2 left after "), std::string::npos) << printed;
  EXPECT_NE(printed.find("received 50 messages, 3200 bytes; node 3 sent 50\n"), std::string::npos) << printed;
}

TEST_F(NetTool, BadCommandLinesAreRefused) {
  EXPECT_NE(Tool("net"), 0);
  EXPECT_NE(Tool("net listen"), 0);
  EXPECT_NE(Tool("net join"), 0);
  EXPECT_NE(Tool("net join 127.0.0.1:1 --send many"), 0);
  EXPECT_NE(Tool("net join 127.0.0.1:1 --wait 0"), 0);
  EXPECT_NE(Tool("net host --wait 5"), 0);  // the host's own time is --seconds
  EXPECT_NE(Tool("net host --port 0"), 0);
  EXPECT_NE(Tool("net host --password 01234567890123456"), 0);  // over 16 characters
  EXPECT_NE(err.find("usage"), std::string::npos);
  EXPECT_EQ(Tool("net join nowhere --bind 127.0.0.1"), 1);
  EXPECT_NE(err.find("not an address"), std::string::npos);
}

// Nobody answers on the port: the joiner asks again after one and two seconds of silence, and
// gives up with "no answer" once its wait is over, not before.
TEST_F(NetTool, UnansweredJoinIsAskedAgainUntilTheWaitIsOver) {
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(Tool("net join 127.0.0.1:46391 --port 46490 --bind 127.0.0.1 --wait 4"), 1) << out << err;
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_GE(took, 4.0);
  size_t asks = 0;
  for (size_t at = out.find("state 1 asked 127.0.0.1:46391\n"); at != std::string::npos;
       at = out.find("state 1 asked 127.0.0.1:46391\n", at + 1))
    ++asks;
  EXPECT_EQ(asks, 3u) << out;
  EXPECT_EQ(LastLine(out), "refused: notice 0 no answer");
}
