// Cars in a multiplayer session between real programs on loopback: a hosting game that records
// its replay and peers made of the session's code (zektool mp peer) run in their own copies of
// the sample content. A peer that drives is loaded into its slot, unloaded when it leaves, and
// its path is in the host's replay; a peer whose files differ is booted, or reported.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/tools/program_run.h"
#include "tests/tools/tool_run.h"

namespace {

const char kCar[] = "GAMEDATA\\\\TEAMS\\\\ZEK\\\\ZEK Q9\\\\ZEK Cars\\\\07002_ZEK_Q9.car";

class MpCarsTest : public ToolRunTest {
protected:
  void CopySample(const std::string &sub) {
    ASSERT_EQ(RunShell("mkdir -p '" + P(sub) + "' && cp -a '" ZEK_DATA_DIR "/.' '" + P(sub) + "/'"), 0);
  }
  // The profile line key="from" becomes key="to".
  void SetProfile(const std::string &sub, const std::string &key, const std::string &from, const std::string &to) {
    const std::string profile = sub + "/UserData/Headless/Headless.PLR";
    std::string text = Read(profile);
    const std::string line = key + "=\"" + from + "\"";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    text.replace(at, line.size(), key + "=\"" + to + "\"");
    Write(profile, text);
  }
  void Start(const std::string &sub, const std::string &program, const std::string &words) {
    const std::string dir = P(sub);
    const std::string env = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir + "/xdg' XDG_RUNTIME_DIR='" + dir + "'";
    ASSERT_EQ(RunShell("mkdir -p '" + dir + "' && cd '" + dir + "' && ( " + env + " '" + program + "' " + words +
                       " >stdout.txt 2>stderr.txt & echo $! > pid; wait $!; echo $? > rc.tmp; mv rc.tmp rc ) "
                       ">/dev/null 2>&1 &"),
              0);
  }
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
    for (const char *sub : {"host", "peer", "bad"})
      if (Exists(std::string(sub) + "/pid") && !Exists(std::string(sub) + "/rc")) Stop(sub);
    for (const char *sub : {"host", "peer", "bad"})
      if (Exists(std::string(sub) + "/pid")) ExitCode(sub);
    ToolRunTest::TearDown();
  }
  // Starts the host on a free port and gives its address.
  std::string Host() {
    const int port = programrun::FreeHostPort();
    EXPECT_NE(port, 0);
    if (port == 0 || !programrun::SetProfileValue(P("host"), "Host Port Start", std::to_string(port))) return "";
    Start("host", ZEK_PATH, "config=Headless.ini skipoptions +host trace=2");
    const std::string trace = "host/UserData/Log/trace.txt";
    EXPECT_TRUE(WaitFor(trace, "Setting self as server node", 120)) << Read(trace);
    std::smatch m;
    const std::string text = Read(trace);
    if (!std::regex_search(text, m, std::regex("Hosting session \"[^\"]*\" on port ([0-9]+)"))) return "";
    return "127.0.0.1:" + m[1].str();
  }
};

TEST_F(MpCarsTest, BudgetOfAThrottlingHost) {
  struct Case {
    const char *words;
    const char *said;
  } cases[] = {
      {"mp budget 3 8 4 --frame 0.1", "budget 4114 period 0.083333 interval 6\nframe-bytes 411 quota 4\n"},
      {"mp budget 3 8 4", "budget 4114 period 0.083333 interval 6\n"},
      {"mp budget 1 2 1", "budget 2975 period 0.125000 interval 20\n"},
      {"mp budget 0 3 4 --override 800 --frame 0.05", "budget 50000 period 0.015625 interval 6\nframe-bytes 2500 quota 26\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Tool(c.words), 0) << c.words << err;
    EXPECT_EQ(out, c.said) << c.words;
  }
  for (const char *bad : {"mp budget 3 8", "mp budget 3 0 4", "mp budget 3 8 4 --frame 0", "mp budget 3 8 4 extra"})
    EXPECT_NE(Tool(bad), 0) << bad;
}

// The host draws the remote car from the peer's states however its frames fall: each of its
// recorded positions lies on the peer's path where the peer was at the record's time.
TEST_F(MpCarsTest, DrivingPeerIsLoadedRecordedAndUnloaded) {
  CopySample("host");
  CopySample("peer");
  SetProfile("host", "Record Replays", "0", "1");
  const std::string address = Host();
  ASSERT_FALSE(address.empty());
  // 20 m/s along +z from the sample track's grid spot 1.
  Start("peer", ZEKTOOL_PATH,
        "mp peer " + address + " --name Kim --vehicle '" + kCar + "' --drive 310.423 0.345 -33.5 0 20 --seconds 12");
  ASSERT_EQ(ExitCode("peer"), 0) << Read("peer/stdout.txt") << Read("peer/stderr.txt");
  const std::string said = Read("peer/stdout.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(said, m, std::regex("drive slot ([0-9]+) from ([0-9.]+)"))) << said;
  const int slot = std::stoi(m[1].str());
  const double start = std::stod(m[2].str());
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(said.find("boot node"), std::string::npos) << "its files equal the host's";
  // The peer asks for the best times when it is verified and when cars are loaded, not in
  // every frame.
  int answers = 0;
  for (size_t at = said.find("recv class 4 type 52 "); at != std::string::npos; at = said.find("recv class 4 type 52 ", at + 1))
    ++answers;
  EXPECT_GE(answers, 1);
  EXPECT_LE(answers, 3);

  const std::string trace = "host/UserData/Log/trace.txt";
  EXPECT_TRUE(WaitFor(trace, "*** Unsetting Slot (index 1)", 30)) << Read(trace);
  const std::string text = Read(trace);
  EXPECT_NE(text.find("*** LOADING Slot (index 1,"), std::string::npos);
  EXPECT_NE(text.find("*** UNLOADING Slot (index 1)"), std::string::npos);
  Stop("host");
  ASSERT_EQ(ExitCode("host"), 0) << Read("host/stderr.txt");

  std::string replay;
  for (const auto &e : std::filesystem::directory_iterator(P("host/ReplayData")))
    if (e.path().extension() == ".Vcr") replay = e.path().string();
  ASSERT_FALSE(replay.empty());
  ASSERT_EQ(Tool("vcr frames '" + replay + "' --records"), 0) << err;
  std::istringstream in(out);
  std::string line;
  int checked = 0;
  double last = -1.0, previous = -1.0, widestGap = 0.0;
  while (std::getline(in, line)) {
    int c, type, owner;
    double time, x, y, z;
    if (sscanf(line.c_str(), "record class %d type %d owner %d length %*d kind %*d delivery %*d time %lf pos %lf %lf %lf",
               &c, &type, &owner, &time, &x, &y, &z) != 7 ||
        c != 1 || type != 0 || owner != slot)
      continue;
    last = std::max(last, time);
    // The first states reach a loaded host late (a peer starting beside seven other test
    // programs was seen 1.3 s behind): the path is checked from two seconds in.
    if (time < start + 2.0) continue;
    if (previous >= 0.0) widestGap = std::max(widestGap, time - previous);
    previous = time;
    const double s = time - start;
    EXPECT_LT(std::hypot(x - 310.423, z - (-33.5 + 20.0 * s)), 0.5) << line;
    ++checked;
  }
  // The tape keeps fewer samples of a straight, steady path (and a loaded host samples less
  // often: gaps of 2.2 s were seen on a busy two-core machine), so the witness is that the
  // states cover the whole drive without a hole of a quarter of it.
  EXPECT_GE(checked, 6) << "states from two seconds after the first to the last";
  EXPECT_LT(widestGap, 3.0) << "the recorded path has no hole";
  EXPECT_GT(last, start + 8.0);
}

TEST_F(MpCarsTest, MismatchedFilesBootOrAreReported) {
  CopySample("host");
  CopySample("bad");
  const std::string address = Host();
  ASSERT_FALSE(address.empty());
  Start("bad", ZEKTOOL_PATH, "mp peer " + address + " --name Kim --vehicle '" + std::string(kCar) +
                                 "' --mismatch track --seconds 8");
  ExitCode("bad");
  EXPECT_NE(Read("bad/stdout.txt").find("reason 5"), std::string::npos) << Read("bad/stdout.txt");
  Stop("host");
  ExitCode("host");

  // With warnings only the peer stays and everybody hears of the mismatch.
  RunShell("rm -f '" + P("host/pid") + "' '" + P("host/rc") + "' '" + P("bad/pid") + "' '" + P("bad/rc") + "' '" +
           P("host/UserData/Log/trace.txt") + "'");
  SetProfile("host", "Report Mismatches", "2", "1");
  const std::string again = Host();
  ASSERT_FALSE(again.empty());
  Start("bad", ZEKTOOL_PATH, "mp peer " + again + " --name Kim --vehicle '" + std::string(kCar) +
                                 "' --mismatch track --seconds 8");
  ExitCode("bad");
  const std::string said = Read("bad/stdout.txt");
  EXPECT_EQ(said.find("reason 5"), std::string::npos) << said;
  EXPECT_NE(said.find("chat owner 255 \"Kim \"track\" mismatch\""), std::string::npos) << said;
}

}  // namespace
