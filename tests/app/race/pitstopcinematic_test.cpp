// The player's pit stop plays the pits folder's "pitstop.grd" script: started as the car is
// held in its box, fed the stop's four times, released two seconds before the car is let go
// and stopped once the car leaves the box; the temporary pit camera stands in for it, and a
// saved stop takes its script along.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "presentation/camman.h"
#include "presentation/cinematicdirector.h"
#include "race/pitaction.h"
#include "race/waypoint.h"
#include "records/records.h"
#include "shell/config.h"
#include "shell/random.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class Done : public CinematicObserver {
public:
  std::string text;
  float now = 0.0f;
  void EventDone(int index, int type) override {
    char line[64];
    snprintf(line, sizeof line, "%d %s at %.1f; ", index, CinematicTypeName(type), double(now));
    text += line;
  }
  void Action(const char *, const char *, int) override {}
};

// Waits for the fuelling's start (the first time), then for the release near the end.
const char *const kScript =
    "Pitstop\n{\n"
    "  CinematicEvent\n  {\n    Type = WAIT\n    Time = 99\n    TimeTrigger = 1\n  }\n"
    "  CinematicEvent\n  {\n    Type = WAIT_TRIGGER\n  }\n"
    "  CinematicEvent\n  {\n    Type = SCRIPT_END\n  }\n}\n";

class PitStopCinematic : public SimCarTest {
protected:
  RandomSource savedRandom;
  std::string savedPits;
  int savedDetail = 0, savedLocked = 0;
  PathSpot spot{};

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    Fresh();
    savedRandom = randomSource;
    for (float &v : randomSource.uniform) v = 0.5f;
    savedPits = config.pitsDir.Get() ? config.pitsDir.Get() : "";
    config.pitsDir.Set("Pits/");
    std::filesystem::create_directories("Pits");
    WriteFile("Pits/pitstop.grd", kScript);
    savedDetail = playerFile.pitcrewDetail.value;
    savedLocked = playerFile.lockedPitCam.value;
    playerFile.pitcrewDetail.value = 1;
    playerFile.lockedPitCam.value = 0;
    game.sessionKind = SESSION_PRACTICE1;
    game.sessionPhase = SPHASE_GREEN;
    frameClocks.gameFrameTime = 0.5;
  }
  void TearDown() override {
    Fresh();
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
    randomSource = savedRandom;
    config.pitsDir.Set(savedPits.c_str());
    playerFile.pitcrewDetail.value = savedDetail;
    playerFile.lockedPitCam.value = savedLocked;
    game.sessionPhase = SPHASE_WAITING;
    SimCarTest::TearDown();
  }
  static void Fresh() {
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
    for (int i = 0; i < 2; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
  }
  // The car of slot 1 standing on its pit spot with 10 l, asking for 30 l: the player's unless
  // told otherwise.
  PitAction &Car(bool player = true) {
    Slot &s = slots[1];
    s.vehicle.control = player ? CONTROL_PLAYER : CONTROL_AI;
    EXPECT_EQ(Build(s.vehicle), 0);
    s.vehicle.SetFuel(10.0f);
    dynMan.hasLocalPlayer = player ? 1 : 0;
    dynMan.playerSlot = player ? &s : nullptr;
    s.pitSpot = &spot;
    s.vehicle.position = Vector3{0, 0, 0.5f};
    s.vehicle.velocity = Vector3{0, 0, 0};
    s.vehicle.orientation.SetIdentity();
    PitAction &p = s.vehicle.pitAction;
    p.tasks[PIT_TASK_FUEL].base = 0.0;
    p.tasks[PIT_TASK_FUEL].step = 1.0;
    p.tasks[PIT_TASK_FUEL].count = 201;
    p.tasks[PIT_TASK_FRONT_TYRES].index = p.tasks[PIT_TASK_REAR_TYRES].index = 0;
    p.SetFuelAmount(30.0f);
    p.driverAcceptsStop = 1;
    return p;
  }
  // Into the box at 20 s (the pit screen's confirmation for the player) and the first update.
  static void Arrive(PitAction &p) {
    frameClocks.gameClock = 20.0;
    p.EnterPitLane();
    p.SetState(PIT_IN_BOX);
    p.Update(20.0);
    p.UpdateScript();
  }
};

TEST_F(PitStopCinematic, ThePlayersStopPlaysTheScriptUntilTheCarIsLetGo) {
  PitAction &p = Car();
  Done done;
  p.script.director->observer = &done;
  Arrive(p);
  ASSERT_EQ(p.scriptRunning, 1);
  EXPECT_EQ(p.scriptCamera, 0);
  CinematicDirector &d = *p.script.director;
  EXPECT_EQ(d.state, CINE_STATE_RUNNING);
  // No wheels: the hose goes in after the call (lag 4.5 s, the player asked 0 s ago) and the
  // 1 s extra draw; the last time is the fuelling and three seconds.
  ASSERT_EQ(d.triggerCount, 4);
  const float hose = 4.5f + 1.0f, fuelling = 4.5f + 20.0f / 2.9f + 3.0f;
  EXPECT_FLOAT_EQ(d.triggerTimes[0], hose);
  EXPECT_FLOAT_EQ(d.triggerTimes[1], 0.0f);
  EXPECT_FLOAT_EQ(d.triggerTimes[2], 0.0f);
  EXPECT_FLOAT_EQ(d.triggerTimes[3], fuelling + 3.0f);
  const float end = p.serviceEnd;
  ASSERT_GT(end, 20.0f + hose + 3.0f);
  for (double t = 20.5; t <= end + 3.0; t += 0.5) {
    frameClocks.gameClock = t;
    done.now = float(t);
    p.Update(t);
    p.UpdateScript();
    if (t < end) {
      EXPECT_EQ(p.scriptRunning, 1) << t;
    }
  }
  // The first wait ran to the hose's time (the script's clock counts the frame it began in);
  // the closing shots began two seconds before the end (the first half second at or after
  // it), and leaving the box stopped the script.
  char expected[160];
  const double release = std::ceil((double(end) - 2.0) * 2.0) / 2.0;
  snprintf(expected, sizeof expected, "0 WAIT at %.1f; 1 WAIT_TRIGGER at %.1f; 2 SCRIPT_END at %.1f; ",
           20.0 + hose - 0.5, release, release);
  EXPECT_EQ(done.text, expected);
  EXPECT_EQ(p.state, PIT_SERVICED);
  EXPECT_EQ(p.scriptRunning, 0);
  EXPECT_EQ(d.state, CINE_STATE_RESET);
  EXPECT_EQ(d.triggerCount, 0);
}

TEST_F(PitStopCinematic, WhoGetsTheScriptAndWhenTheCameraStandsIn) {
  const struct {
    const char *what;
    bool player;
    int detail, locked;
    bool penalty, file;
    int running, camera;
  } cases[] = {
      {"the player's stop", true, 1, 0, false, true, 1, 0},
      {"no crew detail", true, 0, 0, false, true, 0, 0},
      {"a penalty stop", true, 1, 0, true, true, 0, 0},
      {"a computer car", false, 1, 0, false, true, 0, 0},
      {"the pit camera locked", true, 1, 1, false, true, 1, 1},
      {"no script file", true, 1, 0, false, false, 1, 1},
  };
  const int savedMode = camMan.mode;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    playerFile.pitcrewDetail.value = c.detail;
    playerFile.lockedPitCam.value = c.locked;
    config.pitsDir.Set(c.file ? "Pits/" : "Nowhere/");
    PitAction &p = Car(c.player);
    if (c.penalty) {
      p.SetPenaltyStop(true);
      p.penaltyHold = 10;
    }
    camMan.mode = 1;
    camMan.temporaryView = false;
    Arrive(p);
    if (c.player) {
      EXPECT_TRUE(p.IsInUse());
    }
    EXPECT_EQ(p.scriptRunning, c.running);
    EXPECT_EQ(p.scriptCamera, c.camera);
    EXPECT_EQ(p.script.director->state, c.running && !c.camera ? CINE_STATE_RUNNING : CINE_STATE_RESET);
    // The stand-in is the pit camera's temporary view, unless the pit camera is locked.
    const bool pitView = c.camera && !c.locked;
    EXPECT_EQ(camMan.GetCameraMode(), pitView ? 9 : 1);
    EXPECT_EQ(camMan.temporaryView, pitView);
    // It gives the view back two seconds before the end.
    const float end = p.serviceEnd;
    for (double t = 20.5; t < end - 1.0; t += 0.5) {
      frameClocks.gameClock = t;
      p.Update(t);
      p.UpdateScript();
    }
    if (c.camera) {
      EXPECT_EQ(p.scriptRunning, 0);
      EXPECT_EQ(camMan.GetCameraMode(), 1);
      EXPECT_FALSE(camMan.temporaryView);
    }
  }
  camMan.mode = savedMode;
}

TEST_F(PitStopCinematic, ASavedStopTakesItsScriptAlong) {
  PitAction &p = Car();
  Arrive(p);
  for (double t = 20.5; t <= 27.0; t += 0.5) {
    frameClocks.gameClock = t;
    p.Update(t);
    p.UpdateScript();
  }
  const CinematicDirector &d = *p.script.director;
  ASSERT_EQ(d.eventIndex, 1) << "waiting for the release";
  PitSnapshot snap;
  p.SaveState(snap, 27.0f);
  EXPECT_EQ(snap.scriptRunning, 1);

  PitAction later;
  later.RestoreState(snap, 100.0f);
  const CinematicDirector &r = *later.script.director;
  EXPECT_EQ(later.scriptRunning, 1);
  EXPECT_EQ(r.state, CINE_STATE_RUNNING);
  EXPECT_EQ(r.eventIndex, 1);
  EXPECT_EQ(r.event->type, CINE_WAIT_TRIGGER);
  EXPECT_FLOAT_EQ(r.scriptClock, d.scriptClock);
  ASSERT_EQ(r.triggerCount, 4);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.triggerTimes[k], d.triggerTimes[k]) << k;

  // A stop saved without a script restores none, and stops one that was running.
  PitSnapshot idle = snap;
  idle.scriptRunning = 0;
  later.RestoreState(idle, 100.0f);
  EXPECT_EQ(later.scriptRunning, 0);
  EXPECT_EQ(r.state, CINE_STATE_RESET);
}

// The saved game's car record carries the script behind the stop's own fields: a game saved
// in the middle of the script resumes it there; a record from before the script was saved
// (zeros there) restores none, and a script state no director has is refused.
TEST_F(PitStopCinematic, TheSavedGameFileTakesTheScriptAlong) {
  PitAction &p = Car();
  Arrive(p);
  for (double t = 20.5; t <= 27.0; t += 0.5) {
    frameClocks.gameClock = t;
    p.Update(t);
    p.UpdateScript();
  }
  const float clock = p.script.director->scriptClock;
  ASSERT_EQ(p.script.director->eventIndex, 1);
  std::vector<uint8_t> record(SAVED_VEHICLE_BYTES);
  PackVehicleRecord(slots[1], record.data());
  const size_t script = VR_PIT_FORM + PIT_TASK_COUNT * 8 + 2 + 4 + 8 + 2 + 11 * 4 + PIT_TASK_COUNT * 4 + 7 * 4 + 5 * 4;
  EXPECT_EQ(record[script], 1) << "script running, just after the stop's own fields";

  std::vector<uint8_t> bad = record;
  const int32_t wild = 9;
  memcpy(&bad[script + 2], &wild, 4);
  EXPECT_FALSE(UnpackVehicleRecord(bad.data(), nullptr));

  p.StopScript();
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &slots[1]));
  PitAction &q = slots[1].vehicle.pitAction;
  const CinematicDirector &r = *q.script.director;
  EXPECT_EQ(q.scriptRunning, 1);
  EXPECT_EQ(r.state, CINE_STATE_RUNNING);
  EXPECT_EQ(r.eventIndex, 1);
  EXPECT_EQ(r.event->type, CINE_WAIT_TRIGGER);
  EXPECT_FLOAT_EQ(r.scriptClock, clock);
  ASSERT_EQ(r.triggerCount, 4);
  EXPECT_FLOAT_EQ(r.triggerTimes[0], 4.5f + 1.0f);

  std::fill(record.begin() + script, record.begin() + VR_PIT_FORM + VR_PIT_FORM_BYTES, 0);
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &slots[1]));
  EXPECT_EQ(q.scriptRunning, 0);
  EXPECT_EQ(r.state, CINE_STATE_RESET);
}

TEST_F(PitStopCinematic, ACopiedPitModelHasAScriptPlayerOfItsOwn) {
  PitAction &p = Car();
  Arrive(p);
  const PitAction copy = p;
  EXPECT_NE(copy.script.director, p.script.director);
  EXPECT_EQ(copy.script.director->state, CINE_STATE_RESET);
  EXPECT_EQ(p.script.director->state, CINE_STATE_RUNNING);
}

}  // namespace
