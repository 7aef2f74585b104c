// Whole sessions run in the test process: fast-forwarded to their results from the green (twice
// in one process, the same frame by frame), and saved at a session time, then resumed from the
// saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "gamesetup/vehicledatabase.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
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
  // The session as its cars stand: every car's place, pose, speed, lap distance and skills, the
  // engine its sound plays, its driver's mode and outputs, the random sources, the clock and
  // race control's times, as text.
  static std::string Fingerprint() {
    std::string out;
    char line[512];
    const CRandState r = CRandGetState();
    snprintf(line, sizeof line, "clock %.9g phase %d random %u %u %u crand %u steward %.9g %.9g\n", frameClocks.gameClock,
             game.sessionPhase, randomSource.position, randomSource.draws, randomSource.state, r.next,
             double(steward.phaseStart), double(steward.phaseEnd));
    out += line;
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      const Slot *car = dynMan.order[i];
      if (!car) continue;
      const Vehicle &v = car->vehicle;
      snprintf(line, sizeof line,
               "car %d \"%s\" place %d at %.9g %.9g %.9g heading %.9g %.9g %.9g speed %.9g %.9g %.9g lap %.9g mass %.9g "
               "skill %.9g %.9g sound %.9g %.9g throttle %.9g gear %d engine %.9g\n",
               car->slotIndex, car->drivers[0].name, car->scoring.position, v.position.x, v.position.y, v.position.z,
               v.angles.x, v.angles.y, v.angles.z, v.velocity.x, v.velocity.y, v.velocity.z, double(v.GetLapDistance()),
               double(v.totalMass), double(car->raceAbility), double(car->qualifyingAbility),
               double(v.sound.carEngineSpeed), double(v.sound.carThrottle), double(v.throttle), v.gear,
               double(v.engineSpeed));
      out += line;
      snprintf(line, sizeof line, "  driver mode %d driving %d throttle %.9g brake %.9g steering %.9g step lap %.9g\n",
               int(car->mode), int(car->driving), double(car->throttle), double(car->brake), double(car->steering),
               double(car->scoring.stepLapDistance));
      out += line;
    }
    return out;
  }
  // The session at the start of every frame.
  static void CaptureFrame(void *user) { static_cast<std::vector<std::string> *>(user)->push_back(Fingerprint()); }
  static std::vector<std::string> VehicleLines(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
      if (l.rfind("vehicle ", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(SaveStateRunTest, FastForwardRunsTheRaceToItsResults) {
  std::vector<std::string> frames;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.everyFrame = CaptureFrame;
  run.user = &frames;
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
  // The session is over when its last car took the flag: after the green (given some 8 s into
  // the session) and the longest race time, a lapped car's lap at most later; far short of the
  // race's time limit.
  double latest = 0.0;
  for (const ResultsSlot &s : reader.slots)
    if (s.raceSeconds > latest) latest = s.raceSeconds;
  EXPECT_GT(over, latest) << trace;
  EXPECT_LT(over, latest + 15.0 + 2.0 * reference) << trace;

  // A second run of the same seed, in this process, runs its cars exactly as the first did,
  // before the green and after the fast-forward, and gives the same results to where the cars
  // stand at the end; a program of its own gives the same results apart from the time stamp.
  const std::string first = ReadFileText((dir / "UserData/Log/Results/raceresults.txt").string());
  const std::vector<std::string> firstFrames = frames;
  ASSERT_GT(firstFrames.size(), 2u);
  frames.clear();
  HeadlessRun again;
  again.dataFiles = &shippedDataFiles;
  again.everyFrame = CaptureFrame;
  again.user = &frames;
  ASSERT_EQ(again.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 fastforward trace=2"),
            0);
  ASSERT_EQ(firstFrames.size(), frames.size()) << "the second session's frames";
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i] != firstFrames[i]) {
      EXPECT_EQ(firstFrames[i], frames[i]) << "the second session's frame " << i << " of " << frames.size();
      break;
    }
  const std::string second = ReadFileText((dir / "UserData/Log/Results/raceresults.txt").string());
  auto strip = [](const std::string &text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("TimeString=", 0) != 0) out += line + "\n";
    return out;
  };
  EXPECT_NE(first.find("\nLapDistanceTravelled="), std::string::npos);
  EXPECT_EQ(strip(first), strip(second)) << "the second session in this process";
  ASSERT_EQ(RunShell("cd '" + dir.string() + "' && '" ZEK_PATH
                     "' config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 fastforward trace=2 "
                     ">/dev/null 2>&1"),
            0);
  const std::string third = ReadFileText((dir / "UserData/Log/Results/raceresults.txt").string());
  EXPECT_EQ(strip(first), strip(third)) << "the program's own run";
  // In real time the frames follow the machine's clock: the race still runs from its green,
  // with the same results.
  ASSERT_EQ(RunShell("cd '" + dir.string() + "' && '" ZEK_PATH
                     "' config=Headless.ini skipoptions noPlayer seed=1 fastforward trace=2 >/dev/null 2>&1"),
            0);
  const std::string fourth = ReadFileText((dir / "UserData/Log/Results/raceresults.txt").string());
  EXPECT_EQ(strip(first), strip(fourth)) << "a run in real time";
}

TEST_F(SaveStateRunTest, SavedRaceResumesWithTheSameField) {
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
  ResultsReader driven;
  ASSERT_TRUE(driven.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << driven.errorText;
  std::vector<std::string> drivers;
  for (const ResultsSlot &s : driven.slots) drivers.push_back(s.driver);
  std::sort(drivers.begin(), drivers.end());
  std::filesystem::remove(dir / "UserData/Log/Results/raceresults.txt");

  HeadlessRun resumed;
  resumed.dataFiles = &shippedDataFiles;
  ASSERT_EQ(
      resumed.Run(dir.c_str(),
                  "config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 loadstate savestate=0 trace=2"),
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

  // The resumed race drives on to its end: the same drivers, every car over the race's laps.
  int raceLaps = 0, count = 0;
  const size_t session = trace.find(": Session Race: ");
  ASSERT_NE(session, std::string::npos);
  ASSERT_EQ(sscanf(trace.c_str() + session, ": Session Race: %d cars, %d laps", &count, &raceLaps), 2);
  ResultsReader resumedResults;
  ASSERT_TRUE(resumedResults.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str()))
      << resumedResults.errorText << trace;
  std::vector<std::string> resumedDrivers;
  for (const ResultsSlot &s : resumedResults.slots) {
    resumedDrivers.push_back(s.driver);
    EXPECT_NE(s.raceTime, "DNF") << s.slot;
    EXPECT_EQ(atoi(s.laps.c_str()), raceLaps) << s.slot << " finished its race";
  }
  std::sort(resumedDrivers.begin(), resumedDrivers.end());
  EXPECT_EQ(resumedDrivers, drivers);

  // A cut or damaged file is reported with the reader's result and its reason; resumed from the
  // command line it ends the program with 1 and the reason, and no fresh session runs in its
  // place.
  const std::string whole = ReadFileText((dir / "kept.sve").string());
  std::string zeroed = whole, flipped = whole;
  // Two 4 KB blocks of the third car's record, and one byte in the middle of the file.
  std::fill_n(zeroed.begin() + 2024 + 2 * 37800 + 100, 4096, '\0');
  std::fill_n(zeroed.begin() + 2024 + 2 * 37800 + 8192, 4096, '\0');
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char *what;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"cut", whole.substr(0, 1000), "it holds 1000 of its 646520 bytes: it was cut short"},
      {"zeroed", zeroed, "its content does not match its checksum: the file is damaged"},
      {"flipped", flipped, "its content does not match its checksum: the file is damaged"},
  };
  const std::filesystem::path results = dir / "UserData/Log/Results/raceresults.txt";
  const std::string lockFolder = (dir / "lock").string();
  std::filesystem::create_directories(lockFolder);
  for (const Case &c : cases) {
    const std::string damaged = (dir / (std::string(c.what) + ".sve")).string();
    ASSERT_TRUE(WriteFileText(damaged, c.bytes));
    std::vector<std::string> lines;
    EXPECT_EQ(Show(damaged, lines), 1) << c.what;
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_NE(lines[0].find("result 2: No Games Available"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];

    ASSERT_TRUE(WriteFileText(SavePath(), c.bytes));
    std::filesystem::remove(results);
    const std::string err = (dir / "stderr.txt").string();
    EXPECT_EQ(RunShell("cd '" + dir.string() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR='" +
                       lockFolder +
                       "' '" ZEK_PATH "' config=Headless.ini skipoptions noPlayer seed=1 framestep=0.5 loadstate trace=2 "
                       ">/dev/null 2>'" + err + "'"),
              1)
        << c.what;
    trace = Trace();
    EXPECT_NE(trace.find("GameSIMQUICK.sve is refused: " + std::string(c.reason)), std::string::npos) << trace;
    EXPECT_NE(trace.find("No session can start: the saved session asked for (loadstate) could not be resumed: " +
                         std::string(c.reason)),
              std::string::npos)
        << trace;
    EXPECT_NE(ReadFileText(err).find(c.reason), std::string::npos) << c.what << ": the line on stderr names why";
    EXPECT_EQ(trace.find("Entered Game::Init()"), std::string::npos) << trace;
    EXPECT_FALSE(std::filesystem::exists(results)) << c.what;
  }
}

}  // namespace
