// The timing lines of the generated sample track, end to end: the track's scene with its
// "XFINISH", "XSECTOR1" and "XSECTOR2" polygons, a sample car's scene instance in it, and the
// car carried along the track as the walk to the garage carries it. Every crossing goes through
// the scene's trigger dispatch to the steward's "TIMING" response and on to the car's scoring.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/cipher.h"
#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/scene/collision.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "physics/tiremanager.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/driverai.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/tools/tool_run.h"
#include "vehicle/dynman.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

namespace fs = std::filesystem;

class TimingWalk : public ToolRunTest {
protected:
  fs::path before;
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  Slot &car = slots[0];
  float clock = 0.0f;  // session time the carried car has reached

  void SetUp() override {
    ToolRunTest::SetUp();
    std::error_code ec;
    before = fs::current_path(ec);
    fs::copy(ZEK_DATA_DIR, P("data"), fs::copy_options::recursive);
    ASSERT_TRUE(Sys_ChangeFolder(P("data").c_str()));
    Sys_FlushPathCache();
    config.SetDefaults();
    if (Sys_FileExists("Config.ini")) {
      ASSERT_TRUE(config.Read("Config.ini"));
    }
    Cipher_SetDefaultKey(config.cipherKey);
    ASSERT_GT(trackDatabase.LoadAll(), 0);
    ASSERT_GT(vehicleDatabase.LoadAll(), 0);
    game.LoadGameDatabase();
    tireManager.LoadBrands();

    // The steward's responses are in place before the track names them.
    steward.Setup();
    const std::string base = trackDatabase.entries[0].path;
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES;
    settings.SetDisplay(0, 0, 16000, 12000);
    settings.SetConfigDir(".\\");
    settings.SetConfigFile("gfx.zek");
    CreateEngine(&engine, settings);
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) Engine::AddSearchPath(base.substr(0, slash + 1).c_str(), false);
    ASSERT_EQ(Scene::Create(&scene, (base + ".TRK").c_str(), 0x200200), 0);
    SetCarScene(scene);
    aiDatabase.SetDefaults();
    ASSERT_TRUE(aiDatabase.ReadPath((base + ".AIW").c_str()));
    aiDatabase.Restart();
    steward.FindTimingPolygons(scene);
    for (int k = 2; k < TIMING_POLYGONS; ++k) ASSERT_NE(steward.timingPolygons[k], nullptr) << k;

    // The first racing car, with its graphics in the track's scene.
    int vehicle = -1;
    for (int v = 0; v < vehicleDatabase.count && vehicle < 0; ++v)
      if (!strcasestr(vehicleDatabase.entries[v].classes, "NotAI")) vehicle = v;
    ASSERT_GE(vehicle, 0);
    car.SetIndex(0);
    car.SetControl(CONTROL_AI);
    car.SetVehicle(vehicle);
    car.flags = SLOT_FLAGS_INITIAL;
    dynMan.usedCount = 1;
    dynMan.SortSlots();
    game.phase = PHASE_RUN;
    game.authority = 3;
    steward.writeResults = false;
    car.Init(1, 0);
    ASSERT_NE(car.vehicle.graphics.root.instance, nullptr);
    car.ResetVehicle(true);
    frameClocks.gameClock = 0.0;
    EmptyRecords();
  }

  void TearDown() override {
    game.phase = PHASE_POST;
    car.Clear();
    car.SetControl(CONTROL_NONE);
    dynMan.usedCount = 0;
    SetCarScene(nullptr);
    steward.ForgetTimingPolygons();
    if (scene) Scene::Destroy(scene);
    if (engine) DestroyEngine(&engine);
    ClearSessionSceneCallbacks();
    aiDatabase.Post();
    tireManager.Free();
    EmptyRecords();
    // The tables this fixture loaded would otherwise choose the track and car of every profile
    // a later test of the process makes.
    trackDatabase.Clear();
    vehicleDatabase.Clear();
    steward.writeResults = true;
    // The tables and the configuration the walk loaded go too: a profile made later in the same
    // process would otherwise take this track and car.
    trackDatabase.Clear();
    vehicleDatabase.Clear();
    gameDatabase.Clear();
    config.SetDefaults();
    Sys_ChangeFolder(before.c_str());
    ToolRunTest::TearDown();
  }

  static void EmptyRecords() { outgoingRecords.count = outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = 0; }

  // A session of this kind in its green phase, the car's scoring reset for it.
  void StartSession(int kind, int laps) {
    game.sessionKind = kind;
    game.SetSessionPhase(SPHASE_GREEN);
    steward.lapsLimit = laps;
    steward.phaseStart = 0.0f;
    steward.phaseEnd = FLT_MAX;
    car.scoring.Reset();
  }

  static float Heading(const Waypoint &w) { return HeadingOf(w.toNext.x, w.toNext.z); }

  // Carries the car forward along the main track from waypoint `from` for `metres`, facing
  // along the track, at `speed` m/s of session time from the clock on, in strides of a quarter
  // metre.
  // Returns the waypoint reached.
  const Waypoint *Drive(const Waypoint *from, float metres, float speed) {
    const Waypoint *w = from;
    float travelled = 0.0f;
    while (w && w->next && travelled < metres) {
      const Waypoint *n = w->next;
      const Vector3 d{n->pos.x - w->pos.x, n->pos.y - w->pos.y, n->pos.z - w->pos.z};
      const float gap = d.Length();
      const int strides = gap > 0.25f ? int(std::ceil(gap / 0.25f)) : 1;
      car.vehicle.angles = Vector3{0.0f, Heading(*w), 0.0f};
      EulerToMatrix(car.vehicle.angles, car.vehicle.orientation);
      for (int k = 1; k <= strides; ++k) {
        const float f = float(k) / float(strides);
        const float t = clock + (travelled + f * gap) / speed;
        car.vehicle.time = t;
        frameClocks.gameClock = t;
        car.vehicle.TouchTimingLinesAt(
            Vector3{w->pos.x + f * d.x, w->pos.y + f * d.y + 0.3f, w->pos.z + f * d.z});
      }
      travelled += gap;
      w = n;
    }
    clock += travelled / speed;
    return w;
  }

  // Drives the car forward along the main track from waypoint `from` for `metres` at `speed`
  // m/s of session time from the clock on, as the 40 Hz step moves it: the steward looks at it
  // every `step` metres of the way (at 50 m/s a step of 1.25 m is 1/40 s).
  const Waypoint *Race(const Waypoint *from, float metres, float speed, float step) {
    const Waypoint *w = from;
    float travelled = 0.0f, next = step;
    while (w && w->next && travelled < metres) {
      const Waypoint *n = w->next;
      const Vector3 d{n->pos.x - w->pos.x, n->pos.y - w->pos.y, n->pos.z - w->pos.z};
      const float gap = d.Length();
      car.vehicle.angles = Vector3{0.0f, Heading(*w), 0.0f};
      EulerToMatrix(car.vehicle.angles, car.vehicle.orientation);
      for (; next <= travelled + gap && next <= metres; next += step) {
        const float f = (next - travelled) / gap;
        car.vehicle.position = Vector3{w->pos.x + f * d.x, w->pos.y + f * d.y + 0.3f, w->pos.z + f * d.z};
        car.vehicle.time = clock + next / speed;
        frameClocks.gameClock = car.vehicle.time;
        steward.TestTimingLines(car.vehicle);
      }
      travelled += gap;
      w = n;
    }
    clock += metres / speed;
    return w;
  }

  // The main-track waypoint nearest to a lap distance.
  static const Waypoint *MainAt(float lapDistance) {
    const Waypoint *best = nullptr;
    for (int k = 0; k < aiDatabase.waypointCount; ++k) {
      const Waypoint &c = aiDatabase.waypoints[k];
      if (c.branch != 0) continue;
      if (!best || std::fabs(c.pathDistance - lapDistance) < std::fabs(best->pathDistance - lapDistance)) best = &c;
    }
    return best;
  }
};

// A three-lap race from a grid spot 50 m behind the line at 50 m/s. The start countdown starts
// every car's lap at the green, so the line just ahead of the grid is not yet in turn: the first
// lap runs from the grid over the whole lap, each lap gives its splits and its time, and the
// third ends the race for the leader.
TEST_F(TimingWalk, TheTimingResponseCountsAThreeLapRaceToTheFlag) {
  StartSession(SESSION_RACE, 3);
  car.scoring.position = 1;
  car.scoring.SetLapStart(0.0f);  // green at 0 s
  const float lap = aiDatabase.lapLength;
  ASSERT_GT(lap, 500.0f);
  const float speed = 50.0f, s1 = aiDatabase.sector1End, s2 = aiDatabase.sector2End;
  const Waypoint *start = MainAt(lap - 50.0f);
  ASSERT_NE(start, nullptr);

  const Waypoint *at = Drive(start, 50.0f + s1 + 20.0f, speed);
  EXPECT_EQ(car.scoring.laps, 0) << "the line ahead of the grid ends no lap";
  EXPECT_EQ(car.scoring.nextLine, 1);
  EXPECT_NEAR(car.scoring.split1, (50.0f + s1) / speed, 0.05f);

  at = Drive(at, 2.0f * lap, speed);
  EXPECT_EQ(car.scoring.laps, 2);
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);
  EXPECT_EQ(car.scoring.finishStatus, FINISH_RUNNING);
  EXPECT_NEAR(car.scoring.GetLapTime(0), (50.0f + lap) / speed, 0.05f);
  EXPECT_NEAR(car.scoring.GetLapTime(1), lap / speed, 0.05f);
  EXPECT_NEAR(car.scoring.split1, s1 / speed, 0.05f);
  EXPECT_NEAR(car.scoring.split2, s2 / speed, 0.05f);
  EXPECT_NEAR(car.scoring.bestSplit1, s1 / speed, 0.05f);
  EXPECT_NEAR(car.scoring.GetLapEndTime(2) - car.scoring.GetLapEndTime(1), lap / speed, 0.05f);

  Drive(at, lap, speed);
  EXPECT_EQ(car.scoring.laps, 3);
  EXPECT_EQ(car.scoring.finishStatus, FINISH_FINISHED);
  EXPECT_EQ(game.sessionPhase, SPHASE_OVER);
  EXPECT_NEAR(car.scoring.finishTime, (50.0f + 3.0f * lap) / speed, 0.1f);
  EXPECT_NEAR(car.scoring.bestLap, lap / speed, 0.05f);
  // Every contact was let go: the car's own contact step finds nothing left by a line.
  Instance *root = car.vehicle.graphics.root.instance;
  for (int p = 0; p < root->collision->pointCount; ++p) EXPECT_EQ(root->GetCollisionPointContact(p, nullptr), 0) << p;
}

// The same race looked at as the 40 Hz step looks at a car, then with steps far longer than
// the car (a long frame's step, a fast car): every line passed between two looks counts once,
// timed where the car's nose met it on the way.
TEST_F(TimingWalk, LinesPassedBetweenTwoLooksCountAtAnyStepLength) {
  const float lap = aiDatabase.lapLength, speed = 50.0f;
  for (const float step : {1.25f, 20.0f, 45.0f}) {
    StartSession(SESSION_RACE, 3);
    car.scoring.position = 1;
    car.scoring.SetLapStart(0.0f);
    for (auto &place : steward.finishOrder) place = 0;
    car.vehicle.timingLookSet = false;
    clock = 0.0f;
    EmptyRecords();
    const Waypoint *start = MainAt(lap - 50.0f);
    ASSERT_NE(start, nullptr);
    Race(start, 50.0f + 3.0f * lap + 30.0f, speed, step);
    int crossings = 0;
    for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k) {
      const PackedRecord &r = outgoingRecords.records[k];
      if (r.GetClass() == RECORD_EVENT && r.GetType() == 8) ++crossings;
    }
    EXPECT_EQ(crossings, 9) << step << ": three lines a lap, each once";
    EXPECT_EQ(car.scoring.laps, 3) << step;
    EXPECT_EQ(car.scoring.finishStatus, FINISH_FINISHED) << step;
    EXPECT_NEAR(car.scoring.GetLapTime(1), lap / speed, 0.05f) << step;
    EXPECT_NEAR(car.scoring.GetLapTime(2), lap / speed, 0.05f) << step;
    EXPECT_NEAR(car.scoring.split1, aiDatabase.sector1End / speed, 0.05f) << step;
    EXPECT_NEAR(car.scoring.finishTime, (50.0f + 3.0f * lap) / speed, 0.1f) << step;
  }
}

// A line is met only in its turn: a test-day car over the finish line counts its lap, backs
// over the line and drives over it again without counting another.
TEST_F(TimingWalk, ACarBackingOverTheLineAndOverItAgainCountsOneLap) {
  StartSession(SESSION_TESTDAY, INT_MAX);
  car.scoring.nextLine = 2;
  const float lap = aiDatabase.lapLength;
  Drive(MainAt(lap - 20.0f), 40.0f, 30.0f);
  EXPECT_EQ(car.scoring.laps, 1);
  EXPECT_EQ(car.scoring.nextLine, 0);
  // Backwards, facing along the track, from 20 m past the line to 20 m before it.
  for (const Waypoint *w = MainAt(20.0f); w && w->pathDistance > 0.0f; w = w->prev) {
    car.vehicle.angles = Vector3{0.0f, Heading(*w), 0.0f};
    EulerToMatrix(car.vehicle.angles, car.vehicle.orientation);
    car.vehicle.TouchTimingLinesAt(w->pos);
  }
  Drive(MainAt(lap - 20.0f), 40.0f, 30.0f);
  EXPECT_EQ(car.scoring.laps, 1);
  EXPECT_EQ(car.scoring.nextLine, 0);
}

// The walk to the garage of a practice car out on the last sector: it is carried through the
// pit lane past its garage to the first waypoint of the lap, and the finish line it passes on
// the way counts the lap without a time.
TEST_F(TimingWalk, TheWalkToTheGarageCarriesTheCarOverTheFinishLine) {
  StartSession(SESSION_PRACTICE1, INT_MAX);
  // 350 m before the line, 30 m before the pit entry.
  const Waypoint *w = MainAt(aiDatabase.lapLength - 350.0f);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->sector, 2);
  car.scoring.nextLine = 2;
  car.vehicle.position = w->pos;
  car.vehicle.WalkToGarage();
  EXPECT_EQ(car.scoring.laps, 1);
  EXPECT_EQ(car.scoring.nextLine, 0);
  EXPECT_LT(car.scoring.lastLapTime, 0.0f) << "a lap the walk finished has no time";
  const Waypoint *end = aiDatabase.FindWaypoint(car.vehicle.position, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->sector, 0);
  EXPECT_EQ(end->branch, 1) << "the walk ends in the pit lane, past the line";
}

// The walk gives up, leaving the car and its scoring as they were, when the way cannot be
// found within the walk limit: no waypoint of the car's sector, or a car held in its box that
// stands out on the track (the way to the garage would leave the pit lane).
TEST_F(TimingWalk, TheWalkGivesUpSilentlyWhenTheWayIsOutOfReach) {
  struct Case {
    const char *what;
    int sector;
    bool heldInBox;
  };
  const Case cases[] = {{"no waypoint of the sector", 7, false}, {"held in the box on the track", 2, true}};
  for (const Case &c : cases) {
    StartSession(SESSION_PRACTICE1, INT_MAX);
    const Waypoint *w = MainAt(aiDatabase.lapLength - 350.0f);
    ASSERT_NE(w, nullptr);
    car.scoring.nextLine = c.sector;
    car.vehicle.pitAction.inUse = c.heldInBox ? 1 : 0;
    car.vehicle.position = w->pos;
    const int queued = outgoingRecords.count;
    car.vehicle.WalkToGarage();
    EXPECT_EQ(car.scoring.laps, 0) << c.what;
    EXPECT_EQ(car.scoring.nextLine, c.sector) << c.what;
    EXPECT_EQ(outgoingRecords.count, queued) << c.what;
    EXPECT_EQ(car.vehicle.position.x, w->pos.x) << c.what;
    EXPECT_EQ(car.vehicle.position.z, w->pos.z) << c.what;
    car.vehicle.pitAction.inUse = 0;
  }
}

// Through the pit lane as the 40 Hz step tests a car: the pit-entry polygon puts the car on the
// pit lane (one pit-entry sound record), the pit-exit polygon takes it off again.
TEST_F(TimingWalk, ThePitLanePolygonsPutTheCarOnAndOffThePitLane) {
  StartSession(SESSION_TESTDAY, INT_MAX);
  car.scoring.nextLine = 2;  // in the last sector
  const Waypoint *w = MainAt(aiDatabase.lapLength - 350.0f);
  ASSERT_NE(w, nullptr);
  int sounds = 0;
  bool wasOnPitLane = false, inLane = false;
  for (int k = 0; w && k < 400; ++k) {
    const Waypoint *n = w->link && w->link->branch == 1 ? w->link : w->next;
    if (!n) break;
    const Vector3 d{n->pos.x - w->pos.x, n->pos.y - w->pos.y, n->pos.z - w->pos.z};
    car.vehicle.angles = Vector3{0.0f, HeadingOf(d.x, d.z), 0.0f};
    EulerToMatrix(car.vehicle.angles, car.vehicle.orientation);
    const int strides = int(std::ceil(d.Length() / 0.25f));
    for (int i = 1; i <= strides; ++i) {
      const float f = float(i) / float(strides);
      car.vehicle.position = Vector3{w->pos.x + f * d.x, w->pos.y + f * d.y + 0.3f, w->pos.z + f * d.z};
      car.vehicle.UpdateGraphicsTransform();
      car.vehicle.graphics.ApplyRootPose();
      const int before = outgoingRecords.count;
      steward.TestTimingLines(car.vehicle);
      for (int r = before; r < outgoingRecords.count; ++r)
        if (outgoingRecords.records[r].GetClass() == RECORD_SOUND && outgoingRecords.records[r].GetType() == 2) ++sounds;
      wasOnPitLane = wasOnPitLane || car.vehicle.pitAction.onPitLane;
    }
    if (n->branch == 1) inLane = true;
    if (inLane && n->branch == 0) break;  // back on the main track
    w = n;
  }
  EXPECT_TRUE(inLane) << "the way led through the pit lane";
  EXPECT_TRUE(wasOnPitLane);
  EXPECT_FALSE(car.vehicle.pitAction.onPitLane) << "the pit exit took the car off the pit lane";
  EXPECT_EQ(sounds, 1);
  EXPECT_EQ(car.scoring.laps, 1) << "the finish line reaches over the pit lane";
}

// Each of the five lines is found and tagged with its id; a scene without them names every
// missing one in the trace and leaves none behind.
TEST_F(TimingWalk, TheLinePolygonsAreTaggedAndMissingOnesNamed) {
  const int ids[TIMING_POLYGONS] = {POLY_PIT_IN, POLY_PIT_OUT, LINE_FINISH, LINE_SECTOR1, LINE_SECTOR2};
  for (int k = 0; k < TIMING_POLYGONS; ++k) {
    ASSERT_NE(steward.timingPolygons[k], nullptr) << k;
    int tag = 99;
    EXPECT_TRUE(steward.timingPolygons[k]->GetUserTag(&tag, INSTANCE_TAG1)) << k;
    EXPECT_EQ(tag, ids[k]) << k;
  }
  Scene *bare = new Scene();
  TraceLines trace(1);
  steward.FindTimingPolygons(bare);
  const std::vector<std::string> lines = trace.Take();
  const char *const expected[] = {"No pit-in poly found", "No pit-out poly found", "No finish poly found",
                                  "No sector 1 poly found", "No sector 2 poly found"};
  ASSERT_EQ(lines.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(lines[size_t(k)], expected[k]);
  for (Instance *p : steward.timingPolygons) EXPECT_EQ(p, nullptr);
  delete bare;
  steward.FindTimingPolygons(scene);
}

// The safety car over the sample track's lines under a caution: its crossings go to the safety
// car, not to a scoring record; each line it meets anew is replicated as a timing record of its
// slot (no lap time, the finish line sent to every node), and the finish after both sector
// lines completes a lap led, which takes a lap off the race distance of the field.
TEST_F(TimingWalk, TheSafetyCarsCrossingsAreReplicatedAndCountItsLapsLed) {
  StartSession(SESSION_RACE, 3);
  Slot &sc = slots[SAFETY_CAR_SLOT];
  struct Cleanup {
    Slot &sc;
    ~Cleanup() {
      sc.Clear();
      sc.SetControl(CONTROL_NONE);
      safetyCar = SafetyCar();
      steward.cautionState = 0;
    }
  } cleanup{sc};
  sc.SetIndex(SAFETY_CAR_SLOT);
  sc.vehicle.nearestWaypoint = nullptr;  // whatever an earlier session left points at freed nodes
  sc.SetControl(CONTROL_AI);
  sc.SetVehicle(car.vehicleIndex);
  sc.flags = SLOT_FLAGS_INITIAL;
  sc.Init(1, 0);
  ASSERT_NE(sc.vehicle.graphics.root.instance, nullptr);
  sc.ResetVehicle(true);
  safetyCar = SafetyCar();
  safetyCar.deployed = true;
  steward.cautionState = 2;
  car.scoring.raceDistanceLaps = 0;
  EmptyRecords();

  // From 50 m before the line round a whole lap and 20 m on, at 40 m/s.
  const float lap = aiDatabase.lapLength;
  const Waypoint *w = MainAt(lap - 50.0f);
  ASSERT_NE(w, nullptr);
  float travelled = 0.0f;
  const float speed = 40.0f;
  while (w && w->next && travelled < lap + 70.0f) {
    const Waypoint *n = w->next;
    const Vector3 d{n->pos.x - w->pos.x, n->pos.y - w->pos.y, n->pos.z - w->pos.z};
    const float gap = d.Length();
    const int strides = gap > 0.25f ? int(std::ceil(gap / 0.25f)) : 1;
    sc.vehicle.angles = Vector3{0.0f, Heading(*w), 0.0f};
    EulerToMatrix(sc.vehicle.angles, sc.vehicle.orientation);
    for (int k = 1; k <= strides; ++k) {
      const float f = float(k) / float(strides);
      const float t = (travelled + f * gap) / speed;
      sc.vehicle.time = t;
      frameClocks.gameClock = t;
      sc.vehicle.TouchTimingLinesAt(Vector3{w->pos.x + f * d.x, w->pos.y + f * d.y + 0.3f, w->pos.z + f * d.z});
    }
    travelled += gap;
    w = n;
  }

  struct Crossing {
    int line, delivery;
    float lapTime, time;
  };
  std::vector<Crossing> crossings;
  for (int k = outgoingRecords.begin; k < outgoingRecords.end; ++k) {
    const PackedRecord &r = outgoingRecords.records[k];
    if (r.GetClass() != RECORD_EVENT || r.GetType() != 8) continue;
    EXPECT_EQ(r.GetOwner(), SAFETY_CAR_SLOT) << "only the safety car crossed";
    ASSERT_EQ(r.GetLength(), 8);
    crossings.push_back({r.payload[4] | (r.payload[5] << 8), r.GetDelivery(), ReadFloat(r.payload), r.value});
  }
  // The first finish crossing repeats the line it last met (none yet: the finish) and is not
  // sent; then sector 1, sector 2 and the finish.
  ASSERT_EQ(crossings.size(), 3u);
  const int lines[3] = {LINE_SECTOR1, LINE_SECTOR2, LINE_FINISH};
  const float runUp = lap - MainAt(lap - 50.0f)->pathDistance;
  const float at[3] = {runUp + aiDatabase.sector1End, runUp + aiDatabase.sector2End, runUp + lap};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(crossings[size_t(k)].line, lines[k]) << k;
    EXPECT_EQ(crossings[size_t(k)].lapTime, -1.0f) << k;
    // The car's nose meets the line a little before its centre does.
    EXPECT_NEAR(crossings[size_t(k)].time, at[k] / speed, 0.1f) << k;
    EXPECT_NEAR(crossings[size_t(k)].time - crossings[0].time, (at[k] - at[0]) / speed, 0.01f) << k;
    EXPECT_EQ(crossings[size_t(k)].delivery, lines[k] == LINE_FINISH ? DELIVERY_ALL : DELIVERY_NORMAL) << k;
  }
  EXPECT_EQ(safetyCar.lastLine, LINE_FINISH);
  EXPECT_EQ(safetyCar.lapsLed, 1);
  EXPECT_EQ(car.scoring.raceDistanceLaps, -1) << "the field's race distance loses the lap led";
  EXPECT_EQ(car.scoring.laps, 0);
  EXPECT_EQ(sc.scoring.laps, 0) << "the safety car keeps no laps of its own";
}

// The track's movable people and trees stand where its scene puts them: a mesh loaded into an
// instance brings its own pose, so a pose the scene gives before the mesh would be lost and
// every one of them would stand at the world's origin.
TEST_F(TimingWalk, TheGridPeopleAndTheTreesStandWhereTheSceneSetsThem) {
  for (int g = 1; g <= 4; ++g) {
    char name[16];
    snprintf(name, sizeof name, "GRIDCREW%02d", g);
    Instance *person = scene->FindInstance(name, nullptr);
    ASSERT_NE(person, nullptr) << name;
    Vector3 spot, angles;
    ASSERT_TRUE(aiDatabase.GetGridSpot(g - 1, spot, angles));
    float x, y, z;
    person->GetPosition(&x, &y, &z);
    // Beside its car of the front two rows, 2.2 m outboard.
    EXPECT_NEAR(std::hypot(x - spot.x, z - spot.z), 2.2f, 0.05f) << name;
    EXPECT_GT(std::fabs(z), std::fabs(spot.z)) << name;
  }
  int trees = 0;
  for (int t = 1; t <= 9; ++t) {
    char name[16];
    snprintf(name, sizeof name, "LPTREE%02d", t);
    Instance *tree = scene->FindInstance(name, nullptr);
    if (!tree) continue;
    ++trees;
    float x, y, z;
    tree->GetPosition(&x, &y, &z);
    EXPECT_GT(std::hypot(x, z), 50.0f) << name << " stands at the origin";
  }
  EXPECT_GT(trees, 0);
}

}  // namespace
