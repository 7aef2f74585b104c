// The headless race recorded, then viewed as the replay page would start it, through the
// program's phases inside the test process: the cars come back in their slots as replayed
// cars, the replayed laps add up to the results file's, the transport loops and jumps, and
// the bookmarks set while viewing are in the file afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "records/packedstate.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "race/results.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "engine/datafile.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"

using namespace ktrn;

namespace {

const char kWords[] = "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2";
const int kViewCars = 3;

struct Viewing {
  std::string file;
  int frames = 0;
  std::map<int, int> controls;    // slot -> control at the first frame
  std::map<int, int> lapsAtEnd;   // slot -> laps just before the loop
  bool atEnd = false;
  bool looped = false;
  float loopDelta = 0.0f;
  float startAfterGoToStart = -1.0f;
  int modeAfterGoToStart = -1;
  int step = 0;
  std::string faults;
};

void ChooseFile(void *user) {
  Viewing &v = *static_cast<Viewing *>(user);
  if (!replay.ChooseFileToView(v.file.c_str())) v.faults += "the recording does not open; ";
}

void ViewEveryFrame(void *user) {
  Viewing &v = *static_cast<Viewing *>(user);
  ReplayTape &tape = replay.tape;
  if (game.phase != PHASE_RUN) return;
  if (v.frames++ == 0) {
    for (int s = 0; s < FIELD_SLOT_COUNT; ++s)
      if (slots[s].GetControl() != CONTROL_NONE) v.controls[s] = slots[s].GetControl();
    if (game.replayMode != REPLAY_VIEWING) v.faults += "not viewing; ";
    tape.Command(TRANSPORT_PLAY);
    return;
  }
  if (v.frames > 4000) {
    v.faults += "the viewing did not end; ";
    options.RequestEnd();
    return;
  }
  switch (v.step) {
    case 0:
      // The next frame would pass the end: it plays up to the end instead, the last events too.
      if (tape.GetTime() + 0.5f > tape.GetEndTime()) {
        tape.Seek(tape.GetEndTime());
        v.step = 1;
      }
      break;
    case 1:
      for (int s = 0; s < FIELD_SLOT_COUNT; ++s)
        if (slots[s].GetControl() == CONTROL_REPLAY) v.lapsAtEnd[s] = slots[s].scoring.laps;
      v.step = 5;
      break;
    case 5:  // a seek holds its time for a second frame
      v.step = 4;
      break;
    case 4:
      v.looped = tape.GetTime() < tape.GetStartTime() + 1.0f;
      v.loopDelta = tape.GetFrameDelta();
      tape.Command(TRANSPORT_TO_START);
      v.step = 2;
      break;
    case 2:
      v.startAfterGoToStart = tape.GetTime() - tape.GetStartTime();
      v.modeAfterGoToStart = tape.GetTransportMode();
      tape.Seek(tape.GetStartTime() + 5.0f);
      tape.Command(9);
      tape.Seek(tape.GetStartTime() + 6.5f);
      tape.Command(9);  // replaces the one 1.5 s before
      tape.Seek(tape.GetStartTime() + 10.0f);
      tape.Command(9);
      v.step = 3;
      break;
    default:
      options.RequestEnd();
      break;
  }
}

class ReplayViewTest : public HeadlessSessionTest {
protected:
  void SetUp() override {
    HeadlessSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string profile = (dir / "UserData/Headless/Headless.PLR").string();
    std::string text = ReadFileText(profile);
    const size_t at = text.find("Record Replays=\"0\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "Record Replays=\"1\"");
    // One lap: a quick race runs the profile's race length as a fraction of a hundred laps.
    const std::string key = " Race Length=\"";
    for (size_t k = text.find(key); k != std::string::npos; k = text.find(key, k + 1)) {
      const size_t open = k + key.size(), close = text.find('"', open);
      ASSERT_NE(close, std::string::npos);
      text.replace(open, close - open, "0.01");
    }
    std::ofstream(profile, std::ios::binary) << text;
  }
};

TEST_F(ReplayViewTest, TheRecordedRaceIsViewedLoopedAndBookmarked) {
  HeadlessRun race;
  race.dataFiles = &shippedDataFiles;
  race.carCount = kViewCars;
  ASSERT_EQ(race.Run(dir.c_str(), kWords), 0);
  const std::string file = (dir / "ReplayData/Nuerburgring GP.Vcr").string();
  ASSERT_TRUE(FileExists(file)) << ReadFileText((dir / "UserData/Log/trace.txt").string());
  ResultsReader results;
  ASSERT_TRUE(results.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << results.errorText;
  const std::string raceTrace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_GE(int(results.slots.size()), 2) << raceTrace.substr(raceTrace.size() > 4000 ? raceTrace.size() - 4000 : 0);

  Viewing v;
  v.file = file;
  HeadlessRun view;
  view.dataFiles = &shippedDataFiles;
  view.beforeInit = ChooseFile;
  view.everyFrame = ViewEveryFrame;
  view.user = &v;
  ASSERT_EQ(view.Run(dir.c_str(), kWords), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  EXPECT_EQ(v.faults, "") << trace;
  EXPECT_EQ(view.sessions, 1) << trace;

  for (const ResultsSlot &s : results.slots) {
    EXPECT_EQ(v.controls[s.slot], CONTROL_REPLAY) << "slot " << s.slot;
    EXPECT_EQ(std::to_string(v.lapsAtEnd[s.slot]), s.laps) << "slot " << s.slot;
  }
  EXPECT_EQ(v.controls.size(), results.slots.size());
  EXPECT_TRUE(v.looped) << "playing past the end goes on from the start";
  EXPECT_LT(v.loopDelta, -10.0f);
  EXPECT_NEAR(v.startAfterGoToStart, 0.001f, 1e-4);
  EXPECT_EQ(v.modeAfterGoToStart, TRANSPORT_PAUSED);

  // The bookmarks went back into the file; the cars stand at their samples.
  ReplayTape tape(TAPE_REPLAY);
  const std::string temp = (dir / "check.tmp").string();
  ASSERT_TRUE(tape.OpenForViewing(file.c_str(), temp.c_str()));
  ASSERT_EQ(tape.GetBookmarkCount(), 2);
  EXPECT_NEAR(tape.GetBookmarkTime(0) - tape.GetStartTime(), 6.5f, 0.01f);
  EXPECT_NEAR(tape.GetBookmarkTime(1) - tape.GetStartTime(), 10.0f, 0.01f);
  int checked = 0;
  for (const ReplayIndexEntry *e = tape.indexHead; e; e = e->next) {
    std::vector<PackedRecord> cars;
    ASSERT_GE(tape.stream.Seek(int(e->offset) + 6), 0);
    for (int r = 0; r < e->count; ++r) {
      PackedRecord rec;
      ASSERT_TRUE(tape.ReadRecord(tape.stream, e->time, rec));
      if (rec.GetClass() == RECORD_STATE && rec.GetType() == 0 && rec.GetOwner() < FIELD_SLOT_COUNT) cars.push_back(rec);
    }
    for (const PackedRecord &rec : cars) {
      tape.Seek(rec.value);
      tape.GatherStates(rec.value);
      PackedRecord at;
      ASSERT_TRUE(tape.GetVehicleState(rec.GetOwner(), at, kTapeNow));
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(ReadFloat(at.payload + STATE_POSITION + 4 * k), ReadFloat(rec.payload + STATE_POSITION + 4 * k), 0.05)
            << "slot " << rec.GetOwner() << " at " << rec.value;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  tape.Close(false, nullptr);
}

// The instant replay of the running race, its control pressed through the test seam.
struct Instant {
  int step = 0;
  float pressedAt = -1.0f;
  int framesBefore = 0, framesShown = 0;
  float floorShort = -1.0f, nowShort = -1.0f;
  int modeAfter = -1;
  bool viewingAfter = true;
  // The second, pressed right after the first ended, with a length over the longest window.
  float floorLong = -1.0f, nowLong = -1.0f, recordingStart = -1.0f;
  int framesShownLong = 0;
  int modeAfterSecond = -1;
};

void PressInstantReplay(void *user) {
  Instant &w = *static_cast<Instant *>(user);
  if (game.sessionKind != SESSION_RACE || game.sessionPhase != SPHASE_GREEN) return;
  if (w.step == 0 && frameClocks.gameClock > 30.0) {
    // A length below the shortest shows the shortest window; the frame's recording presses it.
    playerFile.instantReplayLength.value = 5;
    replay.instantReplayPressed = true;
    w.pressedAt = float(frameClocks.gameClock);
    w.framesBefore = frameClocks.frameCount;
    w.step = 1;
  } else if (w.step == 1) {
    w.framesShown = frameClocks.frameCount - w.framesBefore;
    w.floorShort = replay.tape.instantFloor;
    w.nowShort = replay.tape.instantNow;
    w.modeAfter = game.replayMode;
    w.viewingAfter = replay.tape.IsViewing();
    game.SetPaused(false);  // the pause menu's resume
    playerFile.instantReplayLength.value = 300;
    replay.instantReplayPressed = true;
    w.framesBefore = frameClocks.frameCount;
    w.step = 2;
  } else if (w.step == 2) {
    w.framesShownLong = frameClocks.frameCount - w.framesBefore;
    w.floorLong = replay.tape.instantFloor;
    w.nowLong = replay.tape.instantNow;
    w.modeAfterSecond = game.replayMode;
    game.SetPaused(false);
    w.step = 3;
  }
}

TEST_F(ReplayViewTest, TheInstantReplayShowsItsWindowAndTheRaceGoesOn) {
  Instant w;
  HeadlessRun race;
  race.dataFiles = &shippedDataFiles;
  race.carCount = kViewCars;
  race.everyFrame = PressInstantReplay;
  race.user = &w;
  ASSERT_EQ(race.Run(dir.c_str(), kWords), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(w.step, 3) << trace;
  EXPECT_EQ(w.modeAfter, REPLAY_RECORDING);
  EXPECT_FALSE(w.viewingAfter);
  EXPECT_NEAR(w.nowShort - w.floorShort, 10.0f, 0.01f) << "5 s shows the shortest window, 10 s";
  EXPECT_GE(w.framesShown, 20) << "10 s in frames of 0.5 s";
  // A second one right after the first (the game still paused, its clock where it was): it
  // shows the whole recording, which is shorter than the longest window.
  EXPECT_EQ(w.modeAfterSecond, REPLAY_RECORDING);
  EXPECT_NEAR(w.nowLong, w.nowShort, 0.01f);
  EXPECT_LE(w.nowLong - w.floorLong, 180.0f) << "300 s shows at most 180 s";
  EXPECT_GT(w.nowLong - w.floorLong, 25.0f) << "back to the recording's start, " << w.floorLong;
  EXPECT_GE(w.framesShownLong, int(2.0f * (w.nowLong - w.floorLong))) << "the whole window in frames of 0.5 s";
  // Recording went on afterwards: the file reaches the end of the race.
  const std::string file = (dir / "ReplayData/Nuerburgring GP.Vcr").string();
  ReplayTape tape(TAPE_REPLAY);
  ASSERT_TRUE(tape.OpenForViewing(file.c_str(), (dir / "check.tmp").c_str())) << trace;
  EXPECT_GT(tape.GetEndTime(), w.nowShort + 10.0f);
  tape.Close(false, nullptr);
}

}  // namespace
