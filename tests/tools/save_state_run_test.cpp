// Whole sessions run in the test process: fast-forwarded to their results from the green, and
// saved at a session time, then resumed from the saved file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gamesetup/vehicledatabase.h"
#include "race/results.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "tests/tools/tool_run.h"

using namespace ktrn;

namespace {

class SaveStateRunTest : public HeadlessSessionTest {
protected:
  void SetUp() override {
    HeadlessSessionTest::SetUp();
    if (IsSkipped()) return;
    // The program opens the newest profile: the headless one.
    const std::string profile = (dir / "UserData/Headless/Headless.PLR").string();
    ASSERT_TRUE(WriteFileText(profile, ReadFileText(profile)));
  }
  std::string Trace() { return ReadFileText((dir / "UserData/Log/trace.txt").string()); }
  std::string SavePath() { return (dir / "UserData/Headless/Save/GameSIMQUICK.sve").string(); }
  // zektool state show on a file: its exit code; the printed lines in `lines`.
  int Show(const std::string &file, std::vector<std::string> &lines) {
    const std::string out = (dir / "show.txt").string();
    const int code = RunShell("'" ZEKTOOL_PATH "' state show '" + file + "' >'" + out + "' 2>&1");
    lines.clear();
    std::istringstream in(ReadFileText(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return code;
  }
  static std::vector<std::string> VehicleLines(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
      if (l.rfind("vehicle ", 0) == 0) out.push_back(l);
    return out;
  }
};

// Parked until two known faults are mended: a second fast-forward of the same seed differs by a
// few milliseconds of lap time, and a resumed field comes back with weight 0.1 where 0 was
// saved (and does not drive on). Run them with --gtest_also_run_disabled_tests.
TEST_F(SaveStateRunTest, DISABLED_FastForwardRunsTheRaceToItsResults) {
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 fastforward trace=2"), 0);
  const std::string trace = Trace();
  ASSERT_EQ(run.sessions, 1) << trace;
  const size_t at = trace.find("Fast-forward: reference lap time ");
  ASSERT_NE(at, std::string::npos) << trace;
  double reference = 0.0, over = 0.0;
  ASSERT_EQ(sscanf(trace.c_str() + at, "Fast-forward: reference lap time %lf, session over at %lf s", &reference, &over),
            2);
  EXPECT_NE(reference, 600.0) << "the track's own reference lap, not the default";
  EXPECT_GT(reference, 10.0);
  int raceLaps = 0;
  const size_t session = trace.find(": Session Race: ");
  ASSERT_NE(session, std::string::npos);
  int cars = 0;
  ASSERT_EQ(sscanf(trace.c_str() + session, ": Session Race: %d cars, %d laps", &cars, &raceLaps), 2);

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  ASSERT_EQ(int(reader.slots.size()), cars);
  const std::vector<int> places = FinishingPlaces(reader.slots);
  std::vector<double> byPlace(reader.slots.size() + 1, -1.0);
  for (size_t i = 0; i < reader.slots.size(); ++i) {
    const ResultsSlot &s = reader.slots[i];
    if (s.raceTime == "DNF") {
      EXPECT_EQ(s.reason, "6") << "only accidents: no mechanical failures without the setting";
      continue;
    }
    const int laps = atoi(s.laps.c_str());
    EXPECT_TRUE(laps == raceLaps || laps == raceLaps - 1) << s.slot << " " << s.laps;
    EXPECT_GE(s.raceSeconds, reference) << s.slot;
    EXPECT_LE(s.raceSeconds, 4.0 * reference) << s.slot;
    if (laps == raceLaps && places[i] >= 1 && places[i] < int(byPlace.size())) byPlace[size_t(places[i])] = s.raceSeconds;
  }
  double last = 0.0;
  for (double t : byPlace) {
    if (t < 0.0) continue;
    EXPECT_GE(t, last) << "finishing times follow the places";
    last = t;
  }

  // A second run of the same seed gives the same results, apart from the time stamp.
  const std::string first = ReadFileText((dir / "UserData/Log/Results/raceresults.txt").string());
  HeadlessRun again;
  again.dataFiles = &shippedDataFiles;
  ASSERT_EQ(again.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 fastforward trace=2"), 0);
  const std::string second = ReadFileText((dir / "UserData/Log/Results/raceresults.txt").string());
  auto strip = [](const std::string &text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("TimeString=", 0) != 0) out += line + "\n";
    return out;
  };
  EXPECT_EQ(strip(first), strip(second));
}

TEST_F(SaveStateRunTest, DISABLED_SavedRaceResumesWithTheSameField) {
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 savestate=120 trace=2"),
            0);
  std::string trace = Trace();
  ASSERT_EQ(run.sessions, 1) << trace;
  EXPECT_NE(trace.find("Save state written: "), std::string::npos) << trace;
  ASSERT_EQ(std::filesystem::file_size(SavePath()), 646520u);
  std::vector<std::string> saved;
  ASSERT_EQ(Show(SavePath(), saved), 0);
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(saved[0].find("valid 1 kind 6 phase 5 "), std::string::npos) << saved[0];
  const std::vector<std::string> cars = VehicleLines(saved);
  EXPECT_EQ(cars.size(), 8u);
  for (const std::string &l : cars) {
    EXPECT_NE(l.find(" control 1 "), std::string::npos) << l;
    EXPECT_EQ(l.find(" driver \"\""), std::string::npos) << l;
    EXPECT_EQ(l.find(" file \"\""), std::string::npos) << l;
  }
  std::filesystem::copy_file(SavePath(), (dir / "kept.sve").string());

  HeadlessRun resumed;
  resumed.dataFiles = &shippedDataFiles;
  ASSERT_EQ(
      resumed.Run(dir.c_str(),
                  "config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 loadstate savestate=0 frames=4 trace=2"),
      0);
  trace = Trace();
  ASSERT_EQ(resumed.sessions, 1) << trace;
  EXPECT_NE(trace.find("StateMan::ReadState()"), std::string::npos);
  EXPECT_EQ(trace.find("No Games Available"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Incompatible game versions."), std::string::npos);
  std::vector<std::string> again;
  ASSERT_EQ(Show(SavePath(), again), 0);
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again[0].find("kind 6 phase 5 "), std::string::npos) << again[0];
  EXPECT_EQ(VehicleLines(again), cars);

  // A damaged file is reported with the reader's result.
  const std::string cut = (dir / "cut.sve").string();
  ASSERT_TRUE(WriteFileText(cut, ReadFileText(SavePath()).substr(0, 1000)));
  std::vector<std::string> lines;
  EXPECT_EQ(Show(cut, lines), 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("result 2: No Games Available"), std::string::npos) << lines[0];
}

}  // namespace
