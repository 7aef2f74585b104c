// The multiplayer chain whole, in real time on loopback: the dedicated server on the sample track
// and two headless games whose cars the computer drives join it, run the practice, race two laps
// to the flag, and the server writes the results with both drivers. With the profile's default
// "Delay Join Loading", each game races the other's car too (a car held back in the practice
// loads at the race's start). Lee's game is stopped for 20 s mid-race, so Kim finishes well
// ahead: Kim's game still leaves only once Lee is classified, and the three results files agree
// on every car's laps, time and place. A driver who asks to join during the race is refused with
// the reason on both sides. One run serves every check; beside it, during its practice, a second
// server whose settings forbid the computer's driving refuses it to a third game.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/program_run.h"
#include "tests/tools/tool_run.h"

using programrun::Child;
using programrun::CountIn;
using programrun::WaitForText;

namespace {

// "h:mm:ss.sss", "m:ss.sss" or seconds as seconds; -1 when the text is none of them.
double Seconds(const std::string &text) {
  if (!std::regex_match(text, std::regex("([0-9]+:){0,2}[0-9]+(\\.[0-9]+)?"))) return -1.0;
  double total = 0.0;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    total = total * 60.0 + atof(text.substr(start, colon - start).c_str());
    if (colon == std::string::npos) return total;
    start = colon + 1;
  }
}

// The value of "key=" in a results section, empty when missing.
std::string Value(const std::string &section, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(section, m, std::regex("\n" + key + "=([^\r\n]*)"))) return "";
  return m[1].str();
}

// The "[SlotNNN]" sections of a results file, each from its line feed.
std::vector<std::string> Sections(const std::string &results) {
  std::vector<std::string> sections;
  const std::regex head("\n\\[Slot[0-9]{3}\\]");
  for (std::sregex_iterator i(results.begin(), results.end(), head), end; i != end; ++i) {
    const size_t from = size_t(i->position()) + 1;
    const size_t next = results.find("\n[", from);
    sections.push_back("\n" + results.substr(from, next == std::string::npos ? std::string::npos : next - from));
  }
  return sections;
}

// A results file's drivers in finishing order, each with its laps: more laps first, then the
// finishers by race time, then the rest.
std::vector<std::string> FinishingOrder(const std::string &results) {
  struct Entry {
    std::string driver;
    int laps;
    double time;
  };
  std::vector<Entry> entries;
  for (const std::string &s : Sections(results)) {
    const double t = Seconds(Value(s, "RaceTime"));
    entries.push_back({Value(s, "Driver"), atoi(Value(s, "Laps").c_str()), t < 0.0 ? 1e12 : t});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
    return a.laps != b.laps ? a.laps > b.laps : a.time < b.time;
  });
  std::vector<std::string> order;
  for (const Entry &e : entries) order.push_back(e.driver + " " + std::to_string(e.laps));
  return order;
}

class MpRaceTest : public ToolRunTest {
protected:
  Child server, kim, lee, strict, ann;

  std::vector<std::string> Game(const std::string &name, const std::string &address) {
    return {ZEK_PATH, "config=Headless.ini", "skipoptions", "aiplayer", "+connect", address, "+name", name, "trace=2"};
  }
  std::string ServerOut() { return Read("srv/stdout.txt"); }
  // Ends whatever still runs, by its id, and gives the last 40 trace lines of each program.
  std::string Dump() {
    for (Child *c : {&server, &kim, &lee, &strict, &ann}) c->Kill();
    std::string text;
    for (const char *trace : {"srv/UserData/Log_Dedicated/trace.txt", "kim/UserData/Log/trace.txt", "lee/UserData/Log/trace.txt",
                              "strict/UserData/Log_Dedicated/trace.txt", "ann/UserData/Log/trace.txt"})
      text += std::string("\n--- ") + trace + "\n" + programrun::LastLines(P(trace), 40);
    return text + "\n--- server output\n" + programrun::LastLines(P("srv/stdout.txt"), 40);
  }
  // Starts the server of the settings in `sub` and gives the loopback address it hosts on.
  std::string StartServer(Child &child, const std::string &sub, bool allowAi) {
    if (!programrun::CopyContent(ZEK_DATA_DIR, P(sub))) return "";
    Write(sub + "/UserData/DedicatedServer.ini", programrun::ServerSettings(allowAi));
    const int port = programrun::FreeHostPort();
    if (port == 0 || !programrun::SetProfileValue(P(sub), "Host Port Start", std::to_string(port))) return "";
    if (!child.Start(P(sub), {ZEKDEDICATED_PATH, "config=Headless.ini", "+auto", "trace=2"}, true)) return "";
    if (!WaitForText(P(sub + "/stdout.txt"), "event loaded", 120)) return "";
    std::smatch m;
    const std::string out = Read(sub + "/stdout.txt");
    if (!std::regex_search(out, m, std::regex("\nhosting \"E2E Server\" on port ([0-9]+)\n"))) return "";
    return "127.0.0.1:" + m[1].str();
  }
};

TEST_F(MpRaceTest, TwoGamesRaceTwoLapsOnADedicatedServer) {
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(programrun::CopyContent(ZEK_DATA_DIR, P("kim")));
  ASSERT_TRUE(programrun::CopyContent(ZEK_DATA_DIR, P("lee")));
  const double lap = programrun::EstimatedLapTime(ZEKTOOL_PATH, P("kim"));
  ASSERT_GT(lap, 20.0) << "the estimated lap time of the sample car";

  const std::string address = StartServer(server, "srv", true);
  ASSERT_FALSE(address.empty()) << Dump();
  ASSERT_TRUE(kim.Start(P("kim"), Game("Kim", address), false));
  ASSERT_TRUE(lee.Start(P("lee"), Game("Lee", address), false));

  // The strict server: the computer is refused the car, which stays the player's.
  ASSERT_TRUE(programrun::CopyContent(ZEK_DATA_DIR, P("ann")));
  const std::string strictAddress = StartServer(strict, "strict", false);
  ASSERT_FALSE(strictAddress.empty()) << Dump();
  ASSERT_TRUE(ann.Start(P("ann"), Game("Ann", strictAddress), false));
  const std::string annTrace = P("ann/UserData/Log/trace.txt");
  ASSERT_TRUE(WaitForText(annTrace, "aiplayer refused: the session does not allow AI control", 60)) << Dump();
  ASSERT_TRUE(WaitForText(annTrace, "*** Slot is tagged as player slot", 30)) << Dump();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // frames in which the computer could take it
  EXPECT_EQ(CountIn(annTrace, "aiplayer: the computer drives slot"), 0);
  strict.Signal(SIGTERM);
  ASSERT_TRUE(strict.Wait(60)) << Dump();
  ann.Signal(SIGTERM);
  ASSERT_TRUE(ann.Wait(60)) << Dump();
  EXPECT_EQ(strict.ExitCode(), 0);
  EXPECT_EQ(ann.ExitCode(), 0);

  const std::string out = P("srv/stdout.txt");
  ASSERT_TRUE(WaitForText(out, "\nclient +Kim (id: ", 60) && WaitForText(out, "\nclient +Lee (id: ", 60)) << Dump();
  ASSERT_TRUE(WaitForText(out, "| Players: 2 / 16 |", 60)) << Dump();
  // Both cars are loaded and driven by the computer before the practice ends.
  const std::string kimTrace = P("kim/UserData/Log/trace.txt"), leeTrace = P("lee/UserData/Log/trace.txt");
  ASSERT_TRUE(WaitForText(kimTrace, "aiplayer: the computer drives slot", 60)) << Dump();
  ASSERT_TRUE(WaitForText(leeTrace, "aiplayer: the computer drives slot", 60)) << Dump();
  ASSERT_TRUE(server.Type("next session"));

  const double raceLimit = 2.0 * (1.5 * lap + 30.0) + 20.0;
  ASSERT_TRUE(WaitForText(out, "| Session: Race - Green |", raceLimit)) << Dump();
  // A driver who asks to join now is refused, and both sides say why.
  const std::string serverAddress = address;
  EXPECT_EQ(Run(ZEKTOOL_PATH, "mp peer " + serverAddress + " --name Late --seconds 1"), 1) << this->out << err;
  EXPECT_NE(this->out.find("refused 4 \"You can only join during practice sessions.\""), std::string::npos) << this->out;
  EXPECT_TRUE(WaitForText(out, "\njoin refused 127.0.0.1: the session takes no new drivers during its race; they are let "
                               "in when the event starts again after the race\n", 10))
      << Dump();
  // Lee's game stops for 20 s half a lap into the race: Kim finishes far ahead.
  std::this_thread::sleep_for(std::chrono::duration<double>(0.5 * lap));
  lee.Signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  lee.Signal(SIGCONT);
  ASSERT_TRUE(WaitForText(out, "\nsession over \"Race\"\n", raceLimit)) << Dump();
  ASSERT_TRUE(WaitForText(out, "| Session: Race - Checkered |", 30)) << Dump();
  // Each game leaves by itself once its race is over: Kim's once Lee too is classified.
  ASSERT_TRUE(kim.Wait(120) && lee.Wait(120)) << Dump();
  const std::string kimBefore = ReadFileText(kimTrace), leeBefore = ReadFileText(leeTrace);
  EXPECT_NE(kimBefore.find("Leaving the race once every car is classified"), std::string::npos)
      << "Kim finished more than 10 s ahead";
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Wait(60)) << Dump();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(server.ExitCode(), 0);
  EXPECT_EQ(kim.ExitCode(), 0) << Read("kim/stderr.txt");
  EXPECT_EQ(lee.ExitCode(), 0) << Read("lee/stderr.txt");
  printf("multiplayer race: wall %.1f s; processor server %.1f s, Kim %.1f s, Lee %.1f s; lap estimate %.3f s\n", wall,
         server.CpuSeconds(), kim.CpuSeconds(), lee.CpuSeconds(), lap);

  // The server's account: both clients in slots 0 and 1, the session's phases in order.
  const std::string said = ServerOut();
  std::smatch m;
  std::vector<int> ids;
  for (const char *name : {"Kim", "Lee"}) {
    ASSERT_TRUE(std::regex_search(said, m, std::regex(std::string("\nclient \\+") + name + " \\(id: ([0-9]+)\\)\n"))) << said;
    ids.push_back(std::stoi(m[1].str()));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{0, 1})) << said;
  // The chequered flag's status line may come just after the session's end is said.
  const size_t green = said.find("| Session: Race - Green |"), flag = said.find("| Session: Race - Checkered |"),
               over = said.find("\nsession over \"Race\"\n");
  EXPECT_LT(green, flag);
  EXPECT_LT(green, over);
  // A driver who has taken the flag may go home while the last car finishes its lap.
  EXPECT_EQ(said.substr(0, std::min(flag, over)).find("\nclient -"), std::string::npos)
      << "nobody left before the flag: " << said;
  EXPECT_EQ(said.substr(0, over).find("\nclient -Kim"), std::string::npos) << "Kim stayed for Lee's finish: " << said;

  // The results: both drivers, two laps each, their times in keeping with the lap estimate.
  std::string results;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(P("srv/UserData/Log_Dedicated/Results"), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("E2E Server_", 0) == 0 && name.size() > 9 && name.substr(name.size() - 9) == "_Race.txt")
      results = ReadFileText(e.path().string());
  }
  ASSERT_FALSE(results.empty()) << "no race results file";
  const std::vector<std::string> sections = Sections(results);
  ASSERT_EQ(sections.size(), 2u) << results;
  std::vector<std::string> drivers;
  double fastest = 1e9;
  for (const std::string &s : sections) {
    drivers.push_back(Value(s, "Driver"));
    EXPECT_EQ(Value(s, "Laps"), "2") << s;
    const std::string raceTime = Value(s, "RaceTime");
    EXPECT_TRUE(std::regex_match(raceTime, std::regex("[0-9]+:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}"))) << s;
    fastest = std::min(fastest, Seconds(raceTime));
    const std::regex bestLap("\nBestLap=([^\r\n]*)");
    for (std::sregex_iterator i(s.begin(), s.end(), bestLap), end; i != end; ++i) {
      const double best = Seconds((*i)[1].str());
      EXPECT_GE(best, 0.8 * lap) << s;
      EXPECT_LE(best, 1.5 * lap) << s;
    }
  }
  std::sort(drivers.begin(), drivers.end());
  EXPECT_EQ(drivers, (std::vector<std::string>{"Kim", "Lee"})) << results;
  EXPECT_GE(fastest, 1.6 * lap) << results;
  EXPECT_LE(fastest, 3.0 * lap + 30.0) << results;

  // Every node raced both cars: each game set its race up with the two, and its results file
  // lists the same drivers with the same laps, race times and places as the server's.
  const std::vector<std::string> order = FinishingOrder(results);
  for (const char *who : {"kim", "lee"}) {
    const std::string trace = ReadFileText(P(std::string(who) + "/UserData/Log/trace.txt"));
    EXPECT_NE(trace.find("Session Race: 2 cars"), std::string::npos) << who;
    const std::string own = ReadFileText(P(std::string(who) + "/UserData/Log/Results/raceresults.txt"));
    EXPECT_EQ(FinishingOrder(own), order) << who << "\n" << own << "\nthe server's:\n" << results;
    for (const std::string &mine : Sections(own)) {
      for (const std::string &theirs : Sections(results)) {
        if (Value(mine, "Driver") != Value(theirs, "Driver")) continue;
        EXPECT_EQ(Value(mine, "RaceTime"), Value(theirs, "RaceTime")) << who << ": " << Value(mine, "Driver");
      }
    }
  }

  // Each game joined, was verified and had the computer drive, without trouble before the end;
  // over the session it received less than its connection type's budget.
  for (const std::string *trace : {&kimBefore, &leeBefore}) {
    EXPECT_NE(trace->find("AutoJoin attempt 1 succeeded"), std::string::npos);
    EXPECT_NE(trace->find("Received server verify, setting self as ready..."), std::string::npos);
    EXPECT_NE(trace->find("aiplayer: the computer drives slot"), std::string::npos);
    for (const char *bad : {"Booted", "mismatch", "Connection lost"}) EXPECT_EQ(trace->find(bad), std::string::npos) << bad;
  }
  for (const std::string &trace : {kimTrace, leeTrace}) {
    double seconds = 0.0;
    const double perSecond = programrun::ReceivedPerSecond(trace, &seconds);
    EXPECT_GT(perSecond, 0.0) << "a Network totals line in " << trace;
    EXPECT_LT(perSecond, 7200.0) << trace;
    printf("%s received %.0f bytes/s over %.1f s\n", trace.c_str(), perSecond, seconds);
  }
  EXPECT_GT(programrun::ReceivedPerSecond(P("srv/UserData/Log_Dedicated/trace.txt")), 0.0) << "the server's totals";
}

}  // namespace
