// Results files written at the end of a session and read back as an outside tool reads them.
#include <gtest/gtest.h>

#include <cfloat>
#include <sys/stat.h>
#include <sys/wait.h>
#include <filesystem>
#include <sstream>
#include <string>

#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "race/results.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "tests/app/vehicle/slots_fixture.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

class Results : public SlotsTest {
protected:
  std::string folder;
  DynString savedLogDir;

  void SetUp() override {
    SlotsTest::SetUp();
    folder = MakeScratchFolder("zek_results");
    ASSERT_FALSE(folder.empty());
    savedLogDir = config.logDir;
    config.logDir.Set((folder + "/").c_str());
    playerFile.extraStats.ResetToDefault();
    playerFile.raceLaps[GAMETYPE_CURRENT].value = 3;
    netComm.dedicated = false;
    aiDatabase.lapLength = 4321.5f;
  }
  void TearDown() override {
    netComm.dedicated = false;
    config.logDir = savedLogDir;
    aiDatabase.lapLength = 0.0f;
    playerFile.extraStats.ResetToDefault();
    playerFile.raceLaps[GAMETYPE_CURRENT].ResetToDefault();
    EXPECT_TRUE(RemoveFolder(folder));
    SlotsTest::TearDown();
  }

  // Every file the session left in the results folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(folder, ec))
      if (e.is_regular_file()) names.push_back(e.path().string());
    return names;
  }

  static void Car(int slot, const char *driver, int number) {
    Slot &car = slots[slot];
    SafeCopy(car.drivers[0].name, driver);
    SafeFormat(car.description, sizeof car.description, "Car %d", number);
    SafeCopy(car.team, "Test Team");
    car.number = number;
  }

  // A session of that kind with three AI cars, started as the game starts one.
  static void Session(int kind) {
    UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}, {2, CONTROL_AI}});
    Car(0, "Ann Driver", 7);
    Car(1, "Bo Racer", 12);
    Car(2, "Cy Pilot", 31);
    game.phase = PHASE_RUN;
    game.sessionKind = kind;
    steward.writeResults = true;
    steward.Restart();
    game.sessionPhase = SPHASE_GREEN;
    steward.phaseStart = 8.0f;
    steward.phaseEnd = FLT_MAX;
    for (int i = 0; i < 3; ++i) {
      slots[i].scoring.Reset();
      slots[i].scoring.SetLapStart(8.0f);
    }
  }

  static void Lap(int slot, float t) {
    VehicleScoring &s = slots[slot].scoring;
    s.CrossLine(t - s.lapStart, t, LINE_FINISH, s.laps);
    outgoingRecords.DispatchAll();
  }
};

TEST_F(Results, AThreeLapRaceWritesEveryCarAndTheEndMarker) {
  Session(SESSION_RACE);
  for (int lap = 1; lap <= 3; ++lap)
    for (int car = 0; car < 3; ++car) Lap(car, 8.0f + 90.0f * float(lap) + float(car));
  steward.Post();
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), "raceresults.txt");
  EXPECT_EQ(std::filesystem::path(files[0]).parent_path().filename().string(), "Results");
  const std::string text = ReadFileText(files[0]);
  EXPECT_EQ(text.compare(0, 6, "//[[qZ"), 0);
  const size_t header = text.find("\n[Header]\nGame=ZEK Q9 Dozazevir\nVersion=1.000\nTimeString=");
  EXPECT_NE(header, std::string::npos);
  EXPECT_NE(text.find("[Race]\nRaceMode="), std::string::npos);
  EXPECT_NE(text.find("Track Length=4321.5000\n"), std::string::npos);
  // Finish times count from the green: 270 s, 271 s and 272 s.
  for (const char *section : {"[Slot000]\nDriver=Ann Driver\nVehicle=Car 7\nVehicleNumber=7\n",
                              "Laps=3\nLapDistanceTravelled=0.000000\nBestLap=1:30.000\nRaceTime=0:04:30.000\n",
                              "[Slot001]\nDriver=Bo Racer\n", "RaceTime=0:04:31.000\n", "[Slot002]\n",
                              "RaceTime=0:04:32.000\n"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  EXPECT_EQ(text.find("Lap=("), std::string::npos);  // lap lines only with the extra stats
  EXPECT_EQ(text.substr(text.size() - 6), "[END]\n");

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile(files[0].c_str())) << reader.errorLine << " " << reader.errorText;
  ASSERT_EQ(reader.slots.size(), 3u);
  EXPECT_EQ(reader.slots[1].driver, "Bo Racer");
  EXPECT_EQ(reader.slots[1].laps, "3");
  EXPECT_EQ(reader.slots[2].raceTime, "0:04:32.000");
}

TEST_F(Results, RunningAndDisqualifiedCarsAndTheLapLinesOfExtraStats) {
  playerFile.extraStats.value = 1;
  Session(SESSION_RACE);
  SafeCopy(slots[1].drivers[0].name, "Bo\nRacer\t2");
  for (int lap = 1; lap <= 2; ++lap)
    for (int car = 0; car < 3; ++car) Lap(car, 8.0f + 90.0f * float(lap) + float(car));
  slots[2].scoring.Disqualify("Reckless Driving");
  outgoingRecords.DispatchAll();
  steward.Post();
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = std::filesystem::path(files[0]).filename().string();
  EXPECT_EQ(name.size(), std::string("2026_12_14_20_31_05_Race.txt").size()) << name;
  EXPECT_EQ(name.substr(name.size() - 9), "_Race.txt");
  const std::string text = ReadFileText(files[0]);
  EXPECT_NE(text.find("Laps=2\nLap=(0, -1.000, 1:30.000)\nLap=(1, 98.000, 1:30.000)\n"), std::string::npos);
  EXPECT_NE(text.find("Driver=BoRacer2\n"), std::string::npos);  // one line, whatever the name held
  EXPECT_NE(text.find("RaceTime=DNF\nReason=0\n"), std::string::npos);
  const size_t dq = text.find("RaceTime=DQ\n");
  ASSERT_NE(dq, std::string::npos);
  EXPECT_EQ(text.find("Reason=", dq), std::string::npos);
  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile(files[0].c_str()));
  ASSERT_EQ(reader.slots.size(), 3u);
  EXPECT_EQ(reader.slots[0].lapLines, 2);
  ASSERT_EQ(reader.slots[0].lapList.size(), 2u);
  EXPECT_EQ(reader.slots[0].lapList[1].index, 1);
  EXPECT_DOUBLE_EQ(reader.slots[0].lapList[1].start, 98.0);
  EXPECT_DOUBLE_EQ(reader.slots[0].lapList[1].seconds, 90.0);
  EXPECT_LT(reader.slots[0].raceSeconds, 0.0) << "a car still running has no finish time";
  EXPECT_EQ(reader.slots[0].raceTime, "DNF");
  EXPECT_EQ(reader.slots[0].reason, "0");
  EXPECT_EQ(reader.slots[2].raceTime, "DQ");
}

TEST_F(Results, PracticeWithoutExtraStatsWritesNothingNotEvenToTheLastRace) {
  Session(SESSION_RACE);
  Lap(0, 98.0f);
  steward.Post();
  ASSERT_EQ(Files().size(), 1u);
  const std::string before = ReadFileText(Files()[0]);
  Session(SESSION_PRACTICE1);
  Lap(0, 98.0f);
  Lap(0, 190.0f);
  steward.Post();
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(ReadFileText(Files()[0]), before);
}

TEST_F(Results, ADedicatedServersSessionNameStaysInsideTheResultsFolder) {
  netComm.dedicated = true;
  steward.serverSessionName.Set("../x");
  Session(SESSION_PRACTICE1);
  Lap(0, 98.0f);
  Lap(0, 190.0f);
  steward.Post();
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::filesystem::path path(files[0]);
  EXPECT_EQ(path.parent_path().filename().string(), "Results");
  EXPECT_EQ(path.filename().string().compare(0, 5, "___x_"), 0) << path;
  const std::string text = ReadFileText(files[0]);
  // Only the car with a lap time is in a practice file; the server writes no weight penalty.
  EXPECT_NE(text.find("[Slot000]"), std::string::npos);
  EXPECT_EQ(text.find("[Slot001]"), std::string::npos);
  EXPECT_EQ(text.find("Penalty="), std::string::npos);
  EXPECT_NE(text.find("Lap=(0, -1.000, 1:30.000)"), std::string::npos);
}

// With a live-reporting period a dedicated server writes the live file at the session's first
// frame and then every period (a report in second 0 counts as made at second 1, as 0 means
// "never"), each time with a summary naming the leader; without a period, or on a game, nothing
// is reported.
TEST_F(Results, ADedicatedServerReportsLiveEveryPeriod) {
  netComm.dedicated = true;
  steward.serverSessionName.Set("Live");
  Session(SESSION_RACE);
  slots[1].scoring.position = 1;
  slots[1].scoring.laps = 2;
  slots[1].scoring.bestLap = 61.5f;
  steward.liveReportPeriod = 10.0f;
  const int first = steward.liveReportCount;
  const struct {
    double t;
    int reports;
  } times[] = {{0.2, 1}, {5.0, 1}, {10.5, 1}, {11.0, 2}, {20.9, 2}, {21.0, 3}, {45.0, 4}};
  for (const auto &c : times) {
    frameClocks.gameClock = c.t;
    steward.UpdateLiveResults();
    EXPECT_EQ(steward.liveReportCount - first, c.reports) << c.t;
  }
  EXPECT_STREQ(steward.liveReportText, "0:00:45, 3 cars, leader Bo Racer, 2 laps, best 1:01.500");
  bool live = false;
  for (const std::string &f : Files()) live = live || ReadFileText(f).find("[Slot002]") != std::string::npos;
  EXPECT_TRUE(live) << "the live file lists every car";

  const int made = steward.liveReportCount;
  steward.liveReportPeriod = 0.0f;
  frameClocks.gameClock = 100.0;
  steward.UpdateLiveResults();
  steward.liveReportPeriod = 10.0f;
  netComm.dedicated = false;
  steward.UpdateLiveResults();
  EXPECT_EQ(steward.liveReportCount, made);
  steward.liveReportPeriod = 0.0f;
  frameClocks.gameClock = 0.0;
}

// The file is put in place whole at the end of the session: until then the last race's file
// stays as it was (a kill during the session costs nothing), and no temporary is left.
TEST_F(Results, TheFileIsReplacedWholeOnlyAtTheEnd) {
  Session(SESSION_RACE);
  Lap(0, 98.0f);
  steward.Post();
  ASSERT_EQ(Files().size(), 1u);
  const std::string path = Files()[0], before = ReadFileText(path);
  Session(SESSION_RACE);
  for (int car = 0; car < 3; ++car) Lap(car, 99.0f + float(car));
  slots[1].Clear();  // a car that leaves during the session: its section waits for the rest
  slots[1].SetControl(CONTROL_NONE);
  EXPECT_EQ(ReadFileText(path), before);
  steward.Post();
  ASSERT_EQ(Files().size(), 1u) << "no temporary beside it";
  const std::string after = ReadFileText(path);
  EXPECT_NE(after, before);
  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile(path.c_str())) << reader.errorLine << " " << reader.errorText;
  ASSERT_EQ(reader.slots.size(), 3u);
  EXPECT_EQ(reader.slots[0].slot, 1);  // the car that left was written when it left
  EXPECT_EQ(after.find("[END]"), after.size() - 6);
}

// Two races ending in one folder at once: each file is put in place whole, so a reader always
// finds one race's file or the other's, never a mix or a cut one.
TEST_F(Results, TwoWritersAtOnceLeaveAWholeFile) {
  std::filesystem::create_directories(folder + "/Results");
  const std::string path = folder + "/Results/raceresults.txt";
  DynString name(path.c_str());
  auto Text = [](int writer, int round) {
    std::string t = "[Header]\nGame=ZEK Q9 Dozazevir\n\n[Race]\nRaceMode=2\n\n";
    for (int car = 0; car < 8; ++car)
      t += "[Slot00" + std::to_string(car) + "]\nDriver=W" + std::to_string(writer) + "R" + std::to_string(round) +
           "\nLaps=" + std::to_string(car) + "\nRaceTime=DNF\nReason=0\n\n";
    return t + "[END]\n";
  };
  ASSERT_TRUE(steward.CommitResultsFile(name, DynString(Text(0, 0).c_str())));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int round = 0; round < 150; ++round)
      if (!steward.CommitResultsFile(name, DynString(Text(1, round).c_str()))) _exit(1);
    _exit(0);
  }
  int whole = 0;
  for (int round = 0; round < 150; ++round) {
    EXPECT_TRUE(steward.CommitResultsFile(name, DynString(Text(2, round).c_str())));
    ResultsReader reader;
    if (reader.ReadFile(path.c_str()) && reader.slots.size() == 8) ++whole;
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(whole, 150);
  ResultsReader last;
  ASSERT_TRUE(last.ReadFile(path.c_str()));
  EXPECT_EQ(last.slots.size(), 8u);
  EXPECT_EQ(Files().size(), 1u) << "no temporary of either writer is left";
}

// A link in the results folder is not followed out of it: the race writes its own file and
// what the link pointed at stays as it was. A results name that is a folder or a FIFO, or a
// "Results" that is a file, gets a trace line and touches nothing.
TEST_F(Results, LinksAndOddThingsInTheResultsFolderAreNotWrittenThrough) {
  std::filesystem::create_directories(folder + "/Results");
  ASSERT_TRUE(WriteFileText(folder + "/victim.txt", "precious"));
  std::filesystem::create_symlink(folder + "/victim.txt", folder + "/Results/raceresults.txt");
  Session(SESSION_RACE);
  steward.Post();
  EXPECT_EQ(ReadFileText(folder + "/victim.txt"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/Results/raceresults.txt"));
  ResultsReader reader;
  EXPECT_TRUE(reader.ReadFile((folder + "/Results/raceresults.txt").c_str())) << reader.failReason;

  trace.level = 1;
  trace.Open();
  const std::string results = folder + "/Results/raceresults.txt";
  std::filesystem::remove(results);
  ASSERT_EQ(mkfifo(results.c_str(), 0600), 0);
  Session(SESSION_RACE);
  steward.Post();
  EXPECT_TRUE(std::filesystem::is_fifo(results));
  std::filesystem::remove(results);
  std::filesystem::create_directory(results);
  Session(SESSION_RACE);
  steward.Post();
  EXPECT_TRUE(std::filesystem::is_empty(results));
  std::filesystem::remove_all(folder + "/Results");
  ASSERT_TRUE(WriteFileText(folder + "/Results", "a file"));
  Session(SESSION_RACE);
  steward.Post();
  EXPECT_EQ(ReadFileText(folder + "/Results"), "a file");
  fflush(trace.file);
  const std::string log = ReadFileText(folder + "/trace.txt");
  trace.Close();
  // The results' own line for each refusal (the run's failure line repeats it in its words).
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("The results file") != std::string::npos && line.find("was not written") != std::string::npos) ++count;
  EXPECT_EQ(count, 3u) << log;
  EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
}

// A file cut short (a full disk, a copy broken off) is refused at its last line: a final file
// must end with its marker, a live file with a whole car section.
TEST(ResultsReaderLayout, ACutFileIsRefusedAtItsLastLine) {
  const std::string head = std::string("//[[qZa1.000fZEK_DATA_FILE_v1.") + std::string(12, '\0') + "]]\n";
  const std::string top = head + "[Header]\nGame=x\n\n[Race]\nScene=a\n\n";
  const std::string car = "[Slot000]\nDriver=D\nLaps=2\nRaceTime=DNF\nReason=0\n\n";
  struct Case {
    std::string text;
    bool live;
    bool accepted;
    int line;  // of a refused file
  } cases[] = {
      {top + car + "[END]\n", false, true, 0},
      {top + car, true, true, 0},
      {top, true, true, 0},  // a live file of a session without a car yet
      {head, false, false, 1},
      {top, false, false, 6},
      {top + car, false, false, 12},
      {top + car + "[Slot001]\nDriver=E\nLaps=1\n", false, false, 16},
      {top + car + "[Slot001]\nDriver=E\nLaps=1\n", true, false, 16},
      {top + car + "[Slot001]\nDriver=E\nRaceTime=DQ\n", true, false, 16},  // its empty line is missing
      {top + car + "[Slot001]\nDriver=E\nRaceTime=DQ\n\n", true, true, 0},
      {top + "[Slot000]\nDriver=Ann Dri", false, false, 9},
  };
  for (const Case &c : cases) {
    ResultsReader reader;
    EXPECT_EQ(reader.Parse(c.text, c.live), c.accepted) << c.text;
    if (c.accepted) continue;
    EXPECT_TRUE(reader.cut) << c.text;
    EXPECT_EQ(reader.errorLine, c.line) << c.text;
  }
}

TEST(ResultsReaderLayout, TheFirstBrokenLineIsNamed) {
  const std::string head = std::string("//[[qZa1.000fZEK_DATA_FILE_v1.") + std::string(12, '\0') + "]]\n";
  const std::string good = head +
                           "[Header]\nGame=x\n\n[Race]\nScene=a\n\n[Slot003]\nDriver=D\nVehicleNumber=4\nLaps=2\n"
                           "Lap=(0, -1.000, 1:30.000)\nBestLap=1:30.000\nRaceTime=DNF\nReason=6\n\n[END]\n";
  ResultsReader reader;
  ASSERT_TRUE(reader.Parse(good));
  ASSERT_EQ(reader.slots.size(), 1u);
  EXPECT_EQ(reader.slots[0].slot, 3);
  EXPECT_EQ(reader.slots[0].reason, "6");
  ASSERT_EQ(reader.slots[0].lapList.size(), 1u);
  EXPECT_DOUBLE_EQ(reader.slots[0].lapList[0].start, -1.0);
  EXPECT_DOUBLE_EQ(reader.slots[0].lapList[0].seconds, 90.0);
  ASSERT_TRUE(reader.Parse(head + "[Slot000]\nRaceTime=12:04:30.125\n\n[END]\n"));
  EXPECT_DOUBLE_EQ(reader.slots[0].raceSeconds, 12 * 3600 + 4 * 60 + 30.125);
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"[Header]\nGame=x\n", 1},
      {head.substr(0, head.size() - 1) + "[Header]\n", 1},  // the header line runs on
      {head + "[Header]\n[Extra]\n", 3},
      {head + "Game=x\n", 2},
      {head + "[Slot001]\nLaps=two\n", 3},
      {head + "[Slot001]\nVehicleNumber=1.5\n", 3},
      {head + "[Slot001]\nReason=\n", 3},
      {head + "[Slot001]\nRaceTime=4:30.000\n", 3},
      {head + "[Slot001]\nRaceTime=0:4:30.000\n", 3},
      {head + "[Slot01]\n", 2},
      {head + "[Slot001]\nLap=(0, -1.000, 1:30.000\n", 3},
      {head + "[Slot001]\nLap=(0, -1.000, 1:30.000) \n", 3},
      {head + "[Slot001]\nLap=(-1, 5.000, 1:30.000)\n", 3},
      {head + "[Slot001]\nLap=(2, nan, 1:30.000)\n", 3},
      {head + "[Slot001]\nLap=(2, 5.000, 1:75.000)\n", 3},
      {head + "[Header]\nno equals sign\n", 3},
      {head + "[END]\n[Slot001]\n", 3},
      {head + "[END]\n\n", 3},  // not even a blank line follows the end
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(reader.Parse(c.text)) << c.text;
    EXPECT_EQ(reader.errorLine, c.line) << c.text;
  }
}

}  // namespace
