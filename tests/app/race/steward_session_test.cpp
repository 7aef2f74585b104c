// The steward's session clock on a scripted frame clock: phases, flags, the time of day, the
// race length and the start texts, with the records dispatched in the running game's order.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/messagelist.h"
#include "input/hwinput.h"
#include "presentation/pitexitsigns.h"
#include "presentation/preracepresentation.h"
#include "records/packedstate.h"
#include "race/waypoint.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class StewardSession : public SlotsTest {
protected:
  void SetUp() override {
    SlotsTest::SetUp();
    Defaults();
  }
  void TearDown() override {
    Defaults();
    trackDatabase.Clear();
    SlotsTest::TearDown();
  }

  static void Defaults() {
    for (Setting *s : {static_cast<Setting *>(&playerFile.raceTimer), static_cast<Setting *>(&playerFile.raceStartHour),
                       static_cast<Setting *>(&playerFile.useSystemTime), static_cast<Setting *>(&playerFile.reconPitOpen),
                       static_cast<Setting *>(&playerFile.reconPitClosed), static_cast<Setting *>(&playerFile.startMode),
                       static_cast<Setting *>(&playerFile.timeScaleFactor),
                       static_cast<Setting *>(&playerFile.raceDistanceInLaps),
                       static_cast<Setting *>(&playerFile.messageCenterDetail),
                       static_cast<Setting *>(&playerFile.extraStats)})
      s->ResetToDefault();
    for (int m = 0; m < GAMETYPE_COUNT; ++m) {
      playerFile.reconnaissance[m].ResetToDefault();
      playerFile.gridWalkthrough[m].ResetToDefault();
      playerFile.raceLaps[m].ResetToDefault();
      playerFile.qualifyLaps[m].ResetToDefault();
    }
    playerFile.gridWalkthrough[GAMETYPE_CURRENT].value = 0;
    messageList.Clear();
    steward.writeResults = false;
  }

  // Starts a session of that kind at session time 0.
  static void Start(int kind) {
    frameClocks.gameClock = 0.0;
    frameClocks.gameFrameTime = 0.0;
    game.sessionKind = kind;
    game.sessionPhase = -1;
    steward.Restart();
  }

  // One frame at session time t, in Game::Run's order.
  static void Frame(double t, double dt) {
    frameClocks.gameFrameTime = dt;
    frameClocks.gameClock = t;
    incomingRecords.DispatchAll();
    steward.Update();
    outgoingRecords.DispatchAll();
  }
  // Frames of dt from `from` (exclusive) to `to` (inclusive).
  static void Run(double from, double to, double dt) {
    const long long n = (long long)((to - from) / dt + 0.5);
    for (long long k = 1; k <= n; ++k) Frame(from + double(k) * dt, dt);
  }

  static void Receive(int type, std::initializer_list<uint8_t> payload) {
    PackedRecord *r = incomingRecords.Alloc();
    r->SetHeader(RECORD_EVENT, type, int(payload.size()), RECORD_NO_OWNER, float(frameClocks.gameClock), DELIVERY_ALL);
    int i = 0;
    for (uint8_t b : payload) r->payload[i++] = b;
  }
};

TEST_F(StewardSession, ARedFlagOnAClientStopsTheClockUntilTheGreen) {
  Start(SESSION_RACE);
  Frame(0.0, 0.0);
  Run(0.0, 10.0, 0.1);
  ASSERT_EQ(game.sessionPhase, SPHASE_GREEN);
  game.authority = 2;  // from now on a client of the host's race
  const float end = steward.phaseEnd;
  Receive(21, {8, 0});
  Run(10.0, 40.0, 0.1);
  EXPECT_EQ(game.sessionPhase, SPHASE_RED);
  EXPECT_EQ(steward.flagCode, FLAG_RED);
  EXPECT_NEAR(steward.phaseEnd, end + 30.0f, 0.05f);  // the clock stood still for 30 s
  EXPECT_TRUE(messageList.Has("Red Flag Detected"));
  Receive(21, {0, 0});
  Run(40.0, 60.0, 0.1);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
  EXPECT_NEAR(steward.phaseEnd, end + 30.0f, 0.15f);  // green again: the end stays put
  // The authority takes no flag code from anyone.
  game.authority = 3;
  Receive(21, {8, 0});
  Frame(60.1, 0.1);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
}

TEST_F(StewardSession, TheRaceTimerShowsTheTimeLeftInTheMatchingSecondOfEachMinute) {
  DataTreeNode *scoring = gameDatabase.AddNode("DefaultScoring", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("RaceTime", "20", nullptr, scoring);
  playerFile.raceDistanceInLaps.value = 0;
  playerFile.raceTimer.value = 60;
  Start(SESSION_RACE);
  EXPECT_FLOAT_EQ(steward.raceLength, 1200.0f);
  Frame(0.0, 0.0);
  Run(0.0, 8.0, 0.5);  // green at 8 s: the race ends at 1208 s
  ASSERT_EQ(game.sessionPhase, SPHASE_GREEN);
  ASSERT_FLOAT_EQ(steward.phaseEnd, 1208.0f);
  Run(8.0, 67.5, 0.5);
  EXPECT_FALSE(messageList.Has("Time Remaining: 0:19:00"));
  Frame(68.0, 0.5);  // 1140 s left, rounded: 19 minutes
  EXPECT_TRUE(messageList.Has("Time Remaining: 0:19:00"));
  messageList.Clear();
  Run(68.0, 127.5, 0.5);
  EXPECT_FALSE(messageList.Has("Time Remaining: 0:18:00"));
  Frame(128.0, 0.5);
  EXPECT_TRUE(messageList.Has("Time Remaining: 0:18:00"));
  EXPECT_FALSE(messageList.Has("Time Remaining: 0:17:00"));
}

TEST_F(StewardSession, TheTimeOfDayStartsAtTheRaceHourAndComesRoundAfterADay) {
  playerFile.raceStartHour.value = 14;
  playerFile.timeScaleFactor.value = 1.0f;
  Start(SESSION_RACE);
  Frame(0.0, 0.0);
  EXPECT_FLOAT_EQ(steward.GetTimeOfDay(), 50400.0f);
  steward.phaseStart = 8.0f;
  frameClocks.gameClock = 3600.0;
  EXPECT_FLOAT_EQ(steward.GetTimeOfDay(), 54000.0f);
  frameClocks.gameClock = 86400.0;
  EXPECT_FLOAT_EQ(steward.GetTimeOfDay(), 50400.0f);
  // Faster days run by the profile's factor; practice keeps the track's morning start.
  playerFile.timeScaleFactor.value = 2.0f;
  Start(SESSION_PRACTICE1);
  frameClocks.gameClock = 3600.0;
  EXPECT_FLOAT_EQ(steward.GetTimeOfDay(), 32400.0f + 7200.0f);
}

TEST_F(StewardSession, TheTrackEntryOfSceneOrderChoosesTheStartByItsOwnLength) {
  trackDatabase.count = 1;
  trackDatabase.currentIndex = 0;
  SafeCopy(trackDatabase.entries[0].raceName, "Testring");
  DataTreeNode *order = gameDatabase.AddNode("SceneOrder", nullptr, nullptr, nullptr);
  DataTreeNode *track = gameDatabase.AddNode("Testring", nullptr, nullptr, order);
  DataTreeNode *mode = gameDatabase.AddNode("StartMode", "Standing", nullptr, track);
  game.startMode = START_FORMATION_ROLLING;
  playerFile.startMode.value = START_FORMATION_ROLLING;  // the profile asks for a rolling start
  Start(SESSION_RACE);
  EXPECT_EQ(game.startMode, START_STANDING);
  EXPECT_EQ(game.sessionPhase, SPHASE_LIGHTS);
  mode->SetValue("formationrolling");
  Start(SESSION_RACE);
  EXPECT_EQ(game.startMode, START_FORMATION_ROLLING);
  EXPECT_EQ(game.sessionPhase, SPHASE_WAITING);
  EXPECT_FLOAT_EQ(steward.phaseStart, 5.0f);
  mode->SetValue("Sprint");  // neither: the profile's choice stays
  Start(SESSION_RACE);
  EXPECT_EQ(game.startMode, START_FORMATION_ROLLING);
}

TEST_F(StewardSession, LapLimitsOfRaceAndQualifying) {
  struct Case {
    int kind, raceLaps, qualifyLaps, laps;
  } cases[] = {
      {SESSION_RACE, 45, 12, 30},  // offline races are at most 30 laps, even past the setting's range
      {SESSION_RACE, 7, 12, 7},
      {SESSION_QUALIFY1, 45, 12, 12},
      {SESSION_QUALIFY2, 45, 5, 5},
      {SESSION_PRACTICE2, 45, 12, INT_MAX},
      {SESSION_TESTDAY, 45, 12, INT_MAX},
  };
  for (const Case &c : cases) {
    playerFile.raceLaps[GAMETYPE_CURRENT].value = c.raceLaps;
    playerFile.qualifyLaps[GAMETYPE_CURRENT].value = c.qualifyLaps;
    Start(c.kind);
    EXPECT_EQ(steward.GetRaceLaps(), c.laps) << c.kind << " " << c.raceLaps;
  }
}

TEST_F(StewardSession, PracticeRunsFromThirtySecondsToItsHourAndTheTestDayNeverEnds) {
  Start(SESSION_PRACTICE1);
  Frame(0.0, 0.0);
  EXPECT_EQ(game.sessionPhase, SPHASE_WAITING);
  EXPECT_EQ(steward.pitExitLight.state, 2);
  Run(0.0, 30.0, 1.0);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
  EXPECT_EQ(steward.pitExitLight.state, 1);
  EXPECT_FALSE(steward.halfTimeReached);
  EXPECT_FLOAT_EQ(stewardTimes.sessionEnd, 3630.0f) << "the drivers keep their cars in after it";
  Run(30.0, 1830.0, 10.0);
  EXPECT_TRUE(steward.halfTimeReached);
  Run(1830.0, 3630.0, 10.0);
  EXPECT_EQ(game.sessionPhase, SPHASE_OVER);
  EXPECT_EQ(steward.pitExitLight.state, 2);

  Start(SESSION_TESTDAY);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
  Run(0.0, 20000.0, 100.0);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
  EXPECT_EQ(steward.phaseEnd, FLT_MAX);
  EXPECT_EQ(stewardTimes.sessionEnd, FLT_MAX);
}

TEST_F(StewardSession, SkippingTheFormationLapRemovesTheTextThatWasShown) {
  playerFile.reconTimer.value = 1;  // the start texts of the formation lap are on
  playerFile.startMode.value = START_FORMATION_ROLLING;  // past the schema's pin: a rolling start
  UseSlots({{0, CONTROL_AI}});
  aiDatabase.lapLength = 3000.0f;
  slots[0].scoring.lapDistance = 100.0f;  // the leader has most of its formation lap ahead
  game.phase = PHASE_RUN;
  Start(SESSION_RACE);
  ASSERT_EQ(game.sessionPhase, SPHASE_WAITING);  // a rolling start waits 5 s
  Run(0.0, 5.0, 0.5);
  ASSERT_EQ(game.sessionPhase, SPHASE_FORMATION);
  EXPECT_TRUE(messageList.Has("Begin Formation Lap"));
  EXPECT_TRUE(messageList.Has("Press SPACE To Skip Formation Lap"));
  steward.skipRequested = true;
  Frame(5.5, 0.5);
  EXPECT_FALSE(messageList.Has("Begin Formation Lap"));
  EXPECT_FALSE(messageList.Has("Press SPACE To Skip Formation Lap"));
  EXPECT_FLOAT_EQ(steward.skipFormationTime, 8.5f);  // the record carried it to every node
  Frame(6.0, 0.5);
  EXPECT_TRUE(messageList.Has("Skipping Formation Lap ..."));
  Run(6.0, 9.0, 0.5);
  EXPECT_FALSE(messageList.Has("Skipping Formation Lap ..."));
  EXPECT_EQ(steward.skipFormationTime, -FLT_MAX);
  game.phase = PHASE_ENTER;
  aiDatabase.lapLength = 0.0f;
}

// SPACE on the keyboard asks for the skip; the rolling start's skip brings the cars onto the
// grid and the AI holds the player's car there for ten seconds.
TEST_F(StewardSession, SpaceSkipsTheFormationLapAndTheAiHoldsThePlayersCarOnTheGrid) {
  HWKeyboard &keys = hwInput.keyboard;
  const int marker = keys.foundMarker;
  keys.Reset();
  keys.foundMarker = KEYBOARD_FOUND;
  playerFile.startMode.value = START_FORMATION_ROLLING;  // past the schema's pin: a rolling start
  UseSlots({{0, CONTROL_PLAYER}, {1, CONTROL_AI}});
  dynMan.playerSlot = &slots[0];
  dynMan.hasLocalPlayer = 1;
  dynMan.handOverTime = FLT_MAX;  // none pending, as a session starts
  aiDatabase.lapLength = 3000.0f;
  slots[1].scoring.lapDistance = 100.0f;
  game.phase = PHASE_RUN;
  Start(SESSION_RACE);
  Run(0.0, 5.0, 0.5);
  ASSERT_EQ(game.sessionPhase, SPHASE_FORMATION);
  Frame(5.5, 0.5);
  EXPECT_EQ(steward.skipFormationTime, FLT_MAX) << "no key, no skip";
  keys.state[0x39] = KEY_DOWN;  // SPACE
  Frame(6.0, 0.5);
  keys.state[0x39] = 0;
  EXPECT_FLOAT_EQ(steward.skipFormationTime, 9.0f);
  Run(6.0, 9.5, 0.5);
  EXPECT_EQ(steward.skipFormationTime, -FLT_MAX);
  EXPECT_EQ(slots[0].GetControl(), CONTROL_AI);
  EXPECT_FLOAT_EQ(dynMan.handOverTime, 19.0f);
  options.inMenus = true;  // at the monitor pages the key asks for nothing
  Start(SESSION_RACE);
  Run(0.0, 5.0, 0.5);
  keys.state[0x39] = KEY_DOWN;
  Frame(5.5, 0.5);
  EXPECT_EQ(steward.skipFormationTime, FLT_MAX);
  keys.Reset();
  keys.foundMarker = marker;
  game.phase = PHASE_ENTER;
  aiDatabase.lapLength = 0.0f;
}

TEST_F(StewardSession, ASavedStateKeepsThePhaseTimesRelativeToTheClock) {
  Start(SESSION_PRACTICE1);
  frameClocks.gameClock = 100.0;
  Steward::SavedState saved;
  steward.SaveState(saved);
  Start(SESSION_RACE);
  frameClocks.gameClock = 500.0;
  steward.RestoreState(saved);
  EXPECT_FLOAT_EQ(steward.phaseStart, 430.0f);   // 70 s before now, as it was
  EXPECT_FLOAT_EQ(steward.phaseEnd, 4030.0f);    // 3530 s after now, as it was
  EXPECT_EQ(steward.lapsLimit, INT_MAX);
  EXPECT_EQ(steward.pitExitLight.state, 2);
}

TEST_F(StewardSession, TheSafetyCarWaitsInItsGarageOrStaysOutWithoutOne) {
  Slot &safety = slots[SAFETY_CAR_SLOT];
  safety.startLocationMode = 1;
  safety.pitIndex = 51;
  safety.garage = 0;
  safety.SetActive(true);
  Start(SESSION_RACE);
  Vector3 position;
  Matrix3 orientation;
  // Standing start, lights phase: the field goes to the grid, the safety car does not.
  EXPECT_FALSE(steward.GetStartLocation(safety, position, orientation));
  EXPECT_EQ(safety.flags & 1u, 0u);  // no garage spot in the AI file: out of the session
  PathSpot garage[52] = {};
  garage[51].position = Vector3{1.0f, 2.0f, 3.0f};
  aiDatabase.garageSpots = garage;
  aiDatabase.pitspots = 52;
  aiDatabase.garagespots = 1;
  safety.SetActive(true);
  EXPECT_FALSE(steward.GetStartLocation(safety, position, orientation));
  EXPECT_EQ(safety.flags & 1u, 1u);
  EXPECT_FLOAT_EQ(position.z, 3.0f);
  aiDatabase.garageSpots = nullptr;
  aiDatabase.pitspots = aiDatabase.garagespots = 0;
}

}  // namespace

// A loaded scene's pit-lane objects are found by their names (what the scene lacks stays
// null, and no scene forgets them all); a light set finds its light and glow, traces a missing
// light, and keeps its state without one.
TEST_F(StewardSession, PitLaneObjectsAndLightSetsOfTheScene) {
  Scene *scene = new Scene;
  for (const char *name : {"PDOOR00", "PTENT03", "PCREW51", "PTLIT01"}) {
    Instance *made = nullptr;
    ASSERT_EQ(scene->CreateInstance(&made, name, 0), 0) << name;
  }
  steward.FindPitLaneObjects(scene);
  EXPECT_EQ(steward.pitDoors[0], scene->FindInstance("PDOOR00", nullptr));
  EXPECT_EQ(steward.pitTents[3], scene->FindInstance("PTENT03", nullptr));
  EXPECT_EQ(steward.pitCrews[51], scene->FindInstance("PCREW51", nullptr));
  EXPECT_EQ(steward.pitDoors[1], nullptr);
  EXPECT_EQ(steward.pitCrews[3], nullptr);
  EXPECT_EQ(steward.pitExitLightObjects[0], scene->FindInstance("PTLIT01", nullptr));
  EXPECT_EQ(steward.pitExitLightObjects[1], nullptr) << "no glow in this scene";
  LightSet exit, start;
  {
    TraceLines trace;
    EXPECT_TRUE(exit.Find(scene, "PTLIT01", "PTGLOW01"));
    EXPECT_FALSE(start.Find(scene, "STLITE", "STGLOW"));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"Could not find light \"STLITE\""});
  }
  start.SetState(3);
  EXPECT_EQ(start.state, 3);
  exit.SetState(2);
  EXPECT_EQ(exit.state, 2);
  steward.FindPitLaneObjects(nullptr);
  EXPECT_EQ(steward.pitTents[3], nullptr);
  EXPECT_EQ(steward.pitExitLightObjects[0], nullptr);
  Scene::Destroy(scene);
}

// The pit boxes follow the cars: with no car every door is shut and no tent or stand-in crew
// stands; a box a car uses opens its door under its tent. The stand-in crew of a box shows only
// when asked for, and a box outside the track's 52 is no fault.
TEST_F(StewardSession, UsedPitBoxesOpenUnderTheirTentsAndTheStandInCrewShowsWhenAsked) {
  Scene *scene = new Scene;
  for (const char *name : {"PDOOR00", "PTENT00", "PCREW00", "PDOOR01", "PTENT01", "PCREW01", "PDOOR51"}) {
    Instance *made = nullptr;
    ASSERT_EQ(scene->CreateInstance(&made, name, 0), 0) << name;
  }
  steward.FindPitLaneObjects(scene);
  const auto shown = [&](const char *name) { return !(scene->FindInstance(name, nullptr)->flags & INSTANCE_HIDDEN); };
  steward.ShowUsedPitBoxes();
  for (const char *door : {"PDOOR00", "PDOOR01", "PDOOR51"}) EXPECT_TRUE(shown(door)) << door;
  for (const char *hidden : {"PTENT00", "PTENT01", "PCREW00", "PCREW01"}) EXPECT_FALSE(shown(hidden)) << hidden;
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  slots[0].pitIndex = slots[1].pitIndex = 1;  // two cars of one team share box 1
  steward.ShowUsedPitBoxes();
  EXPECT_TRUE(shown("PDOOR00"));
  EXPECT_FALSE(shown("PTENT00"));
  EXPECT_FALSE(shown("PDOOR01"));
  EXPECT_TRUE(shown("PTENT01"));
  EXPECT_FALSE(shown("PCREW01"));
  steward.ShowPitCrew(1);
  EXPECT_TRUE(shown("PCREW01"));
  EXPECT_FALSE(shown("PCREW00"));
  steward.HidePitCrew(1);
  EXPECT_FALSE(shown("PCREW01"));
  for (int pit : {-1, 52, 3}) steward.ShowPitCrew(pit), steward.HidePitCrew(pit);
  // A car that leaves takes its box's door down again.
  slots[0].pitIndex = slots[1].pitIndex = -1;
  steward.ShowUsedPitBoxes();
  EXPECT_TRUE(shown("PDOOR01"));
  EXPECT_FALSE(shown("PTENT01"));
  steward.FindPitLaneObjects(nullptr);
  Scene::Destroy(scene);
}

// The gridding phase of a race with the walk along the grid: the presentation plays the track's
// pre-race script and the phase waits for it past its first 1.5 s; the script over, the start
// follows, and the steward's stop request (through the link) resets the director. Without the
// presentation the phase waits 1.5 s only.
TEST_F(StewardSession, TheGriddingPhaseWaitsForThePresentationWhileItPlays) {
  const char *script = "/tmp/zek_steward_gridding.grd";
  FILE *f = fopen(script, "w");
  ASSERT_TRUE(f);
  fputs("PreRacePresentation\n{\n  CinematicEvent\n  {\n    Type = WAIT\n    Time = 4.0\n  }\n"
        "  CinematicEvent\n  {\n    Type = SCRIPT_END\n  }\n}\n",
        f);
  fclose(f);
  const std::string trackFile = std::string(script, strlen(script) - 4) + ".TRK";
  playerFile.trackFile.Set(trackFile.c_str());
  for (int m = 0; m < GAMETYPE_COUNT; ++m) playerFile.gridWalkthrough[m].value = 1;
  struct Case {
    bool shown;
    double endsBy;  // the gridding phase is over by then, and not a frame before
  } cases[] = {{true, 4.3}, {false, 1.7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown ? "with the presentation" : "without it");
    steward.stopPresentation = nullptr;
    Start(SESSION_RACE);
    ASSERT_EQ(game.sessionPhase, SPHASE_GRIDDING);
    if (c.shown) {
      preRacePresentation.Restart();
      LinkPreRacePresentation();
      ASSERT_EQ(preRacePresentation.director.state, CINE_STATE_SELECTED);
    }
    double t = 0.0, over = -1.0;
    for (int k = 0; k <= 60 && over < 0.0; ++k, t = 0.1 * k) {
      frameClocks.gameFrameTime = k == 0 ? 0.0 : 0.1;
      frameClocks.gameClock = t;
      incomingRecords.DispatchAll();
      if (c.shown) preRacePresentation.Update();
      steward.Update();
      outgoingRecords.DispatchAll();
      if (c.shown && t > 1.0 && t < 4.0) {
        EXPECT_TRUE(steward.walkthroughRunning) << t;
        EXPECT_EQ(preRacePresentation.director.state, CINE_STATE_RUNNING) << t;
      }
      if (game.sessionPhase != SPHASE_GRIDDING) over = t;
    }
    EXPECT_GT(over, c.endsBy - 0.35);
    EXPECT_LE(over, c.endsBy + 1e-6);
    EXPECT_FALSE(steward.walkthroughRunning);
    if (c.shown) {
      EXPECT_EQ(preRacePresentation.director.state, CINE_STATE_RESET) << "stopped by the steward";
    }
    preRacePresentation.Post();
  }
  steward.stopPresentation = nullptr;
  playerFile.trackFile.Set("");
  remove(script);
}

// The grid's people that the track's pre-race script lists: in a race each sways with its period
// while the camera is within 32 m and the entries naming no instance or no period are left out;
// freed, they leave the grid. Any other session keeps them off the track.
TEST_F(StewardSession, GridAnimationsSwayNearTheCameraAndLeaveWithTheirList) {
  const char *script = "/tmp/zek_steward_grid_animations.grd";
  FILE *f = fopen(script, "w");
  ASSERT_TRUE(f);
  fputs("GridAnimations\n{\n  GridAnimation\n  {\n    Instance = GRIDCREW01\n    Period = 2.0\n  }\n"
        "  GridAnimation\n  {\n    Instance = NOSUCHONE\n    Period = 1.0\n  }\n"
        "  GridAnimation\n  {\n    Instance = GRIDCREW02\n    Period = 0\n  }\n}\n",
        f);
  fclose(f);
  Scene *scene = new Scene;
  Instance *one = nullptr, *two = nullptr;
  ASSERT_EQ(scene->CreateInstance(&one, "GRIDCREW01", INSTANCE_MOVABLE), 0);
  ASSERT_EQ(scene->CreateInstance(&two, "GRIDCREW02", INSTANCE_MOVABLE), 0);
  one->SetPositionOrientation(10.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f);
  game.sessionKind = SESSION_RACE;
  ASSERT_TRUE(preRacePresentation.director.tree.Load(script, nullptr));
  {
    TraceLines trace;
    preRacePresentation.BuildGridAnimations(scene);
    EXPECT_EQ(trace.Take().size(), 2u) << "the two entries left out are said";
  }
  ASSERT_TRUE(preRacePresentation.gridAnimations);
  ASSERT_EQ(preRacePresentation.gridAnimations->count, 1);
  GridAnimation &e = preRacePresentation.gridAnimations->entries[0];
  EXPECT_EQ(e.instance, one);
  const float near[3] = {10.0f, 2.0f, 20.0f}, far[3] = {10.0f, 0.0f, 50.0f};
  preRacePresentation.gridAnimations->Update(0.5f, near);
  EXPECT_FLOAT_EQ(e.phase, 0.5f);
  float x, y, z, a, b, c;
  one->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
  EXPECT_NEAR(b, 0.5f + 0.25f, 1e-4f) << "a quarter of the period: the widest swing";
  EXPECT_NEAR(x, 10.0f, 1e-4f);
  preRacePresentation.gridAnimations->Update(0.5f, far);
  EXPECT_FLOAT_EQ(e.phase, 0.5f) << "nobody looks from 40 m";
  preRacePresentation.gridAnimations->Update(1.75f, near);
  EXPECT_FLOAT_EQ(e.phase, 0.25f) << "wrapped once past its period";
  preRacePresentation.DestroyGridAnimations();
  EXPECT_FALSE(preRacePresentation.gridAnimations);
  EXPECT_TRUE(one->flags & INSTANCE_HIDDEN);
  one->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
  EXPECT_NEAR(b, 0.5f, 1e-4f) << "left as the track placed it";
  preRacePresentation.DestroyGridAnimations();  // nothing to free: no harm
  // A practice session: the people named by the track's script stay hidden.
  one->Show();
  preRacePresentation.director.tree.Clear();
  game.sessionKind = SESSION_PRACTICE1;
  const std::string trackFile = std::string(script, strlen(script) - 4) + ".TRK";
  playerFile.trackFile.Set(trackFile.c_str());
  preRacePresentation.BuildGridAnimations(scene);
  EXPECT_FALSE(preRacePresentation.gridAnimations);
  EXPECT_TRUE(one->flags & INSTANCE_HIDDEN);
  playerFile.trackFile.Set("");
  remove(script);
  Scene::Destroy(scene);
}

// The logo files a box's sign tries: the team's first four letters with the year of the game's
// name (its last four digits in a row, else its first four characters), then without the year,
// then the box's own picture.
TEST(PitBoxLogos, FileNamesByTeamAndYear) {
  const struct {
    const char *gameName, *year;
  } years[] = {{"ZEK Series 2026", "2026"}, {"2019 Cup 2031 final", "2031"}, {"Cup", "Cup"}, {"Season", "Seas"},
               {"", ""}, {nullptr, ""}, {"12345", "2345"}};
  for (const auto &y : years) {
    char out[5];
    PitLogoYear(y.gameName, out);
    EXPECT_STREQ(out, y.year) << (y.gameName ? y.gameName : "(none)");
  }
  const struct {
    const char *team, *year;
    int box;
    const char *first, *second, *third;
  } names[] = {{"Alder Racing", "2026", 0, "LogoAlde2026.bmp", "LogoAlde.bmp", "PBOX00.bmp"},
               {"Elm Engineering", "", 4, "LogoElm .bmp", "LogoElm .bmp", "PBOX04.bmp"},
               {"", "2026", 51, "Logo2026.bmp", "Logo.bmp", "PBOX51.bmp"},
               {"Ox", "2026", 7, "LogoOx2026.bmp", "LogoOx.bmp", "PBOX07.bmp"}};
  for (const auto &n : names) {
    char first[64], second[64], third[64];
    PitLogoNames(n.team, n.year, n.box, first, second, third);
    EXPECT_STREQ(first, n.first) << n.team;
    EXPECT_STREQ(second, n.second) << n.team;
    EXPECT_STREQ(third, n.third) << n.team;
  }
}

namespace {

// Which pit-exit sign shows: the viewed car's, while it drives the pit lane's exit section, on
// the side the lane joins the track.
class PitExitSignChoice : public SlotsTest {
protected:
  // A pit lane of five nodes 50 m apart (branch 1) beside one main-track node.
  Waypoint nodes[6];
  void SetUp() override {
    SlotsTest::SetUp();
    nodes[0].branch = 0;
    for (int i = 1; i < 6; ++i) {
      nodes[i].branch = 1;
      nodes[i].pitDistance = 50.0f * float(i - 1);
    }
    aiDatabase.waypoints = nodes;
    aiDatabase.waypointCount = 6;
    aiDatabase.leftHandedPits = false;
  }
  void TearDown() override {
    aiDatabase.waypoints = nullptr;
    aiDatabase.waypointCount = 0;
    aiDatabase.leftHandedPits = false;
    pitExitSigns.slot = nullptr;
    pitExitSigns.current = -1;
    SlotsTest::TearDown();
  }
  static void At(Slot &s, const Waypoint *node, bool onPitLane) {
    s.vehicle.nearestWaypoint = node;
    s.vehicle.waypointSearchPosition = s.vehicle.position;
    s.vehicle.pitAction.onPitLane = onPitLane ? 1 : 0;
  }
};

}  // namespace

TEST_F(PitExitSignChoice, OnlyTheViewedCarInTheLastPartOfTheLane) {
  dynMan.SetViewSlot(2);
  const struct {
    const char *what;
    int node;
    bool onPitLane, leftHanded;
    int sign;
  } cases[] = {
      {"the lane's first node", 1, true, false, -1},
      {"100 m before the end: outside the last 120 m", 2, true, false, -1},
      {"150 m along, 50 m from the end", 4, true, false, 0},
      {"the lane's last node", 5, true, false, 0},
      {"pits on the track's left join it on the right", 5, true, true, 1},
      {"not on the pit lane", 5, false, false, -1},
      {"on the main track", 0, true, false, -1},
  };
  for (const auto &c : cases) {
    aiDatabase.leftHandedPits = c.leftHanded;
    At(slots[2], &nodes[c.node], c.onPitLane);
    pitExitSigns.Select();
    EXPECT_EQ(pitExitSigns.current, c.sign) << c.what;
    EXPECT_EQ(pitExitSigns.slot, c.sign >= 0 ? &slots[2] : nullptr) << c.what;
  }
  // Another car in the exit section shows nothing while it is not the one viewed.
  At(slots[2], &nodes[1], true);
  At(slots[3], &nodes[5], true);
  pitExitSigns.Select();
  EXPECT_EQ(pitExitSigns.current, -1);
  dynMan.SetViewSlot(3);
  pitExitSigns.Select();
  EXPECT_EQ(pitExitSigns.slot, &slots[3]);
}
