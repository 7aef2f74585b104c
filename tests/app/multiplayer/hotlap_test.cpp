// The time trial's ghost files, folder names and raceline points.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "vehicle/dynman.h"
#include "multiplayer/hotlap.h"
#include "records/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/vehicle/passing_events.h"
#include "tests/scratch_test.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

TEST(HotLapFolders, TrackNamesBecomeOneTitleCasedComponent) {
  struct Case {
    const char *text;
    const char *expected;  // null: refused
  } cases[] = {
      {"nuerburgring GP", "Nuerburgring Gp"},
      {"3rd-track", "3Rd-Track"},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    char out[300];
    const bool ok = HotLap::GhostFolderName(c.text, out, sizeof out);
    ASSERT_EQ(ok, c.expected != nullptr) << c.text;
    if (ok) {
      EXPECT_STREQ(out, c.expected);
    }
  }
  // Nothing from a database leads out of the folder.
  for (const char *evil : {"../../etc", "a/b\\c", "..", "/abs"}) {
    char out[300] = "";
    if (!HotLap::GhostFolderName(evil, out, sizeof out)) continue;
    EXPECT_EQ(strchr(out, '/'), nullptr) << evil;
    EXPECT_EQ(strchr(out, '\\'), nullptr) << evil;
    EXPECT_STRNE(out, "..") << evil;
    EXPECT_STRNE(out, ".") << evil;
  }
  char tiny[4];
  EXPECT_FALSE(HotLap::GhostFolderName("Longer Name", tiny, sizeof tiny));
}

TEST(HotLapRaceline, PointsAtPedalHeadingDistanceAndGradientChanges) {
  const RacelinePoint before{0, 0, 0, 0, 0, 1}, last{0, 0, -10, 0, 0, 1};
  struct Case {
    const char *what;
    RacelinePoint now;
    bool withBefore, offSurface, expected;
  } cases[] = {
      {"brake by 0.1", {0, 0, -12, 0, 0.1f, 1}, true, false, true},
      {"brake by 0.05", {0, 0, -12, 0, 0.05f, 1}, true, false, false},
      {"throttle down by 0.1", {0, 0, -12, 0, 0, 0.9f}, true, false, true},
      {"heading by 3 degrees", {0, 0, -12, 0.0524f, 0, 1}, true, false, true},
      {"50 m on", {0, 0, -60, 0, 0, 1}, false, false, true},
      {"49 m on, no point before", {0, 0, -59, 0, 0, 1}, false, false, false},
      {"within a metre", {0, 0.5f, -10.5f, 0, 0, 1}, true, false, false},
      {"same gradient", {0, 0, -30, 0, 0, 1}, true, false, false},
      {"the road rises", {0, 0.1f, -30, 0, 0, 1}, true, false, true},
      {"rises off the marked surface", {0, 0.1f, -30, 0, 0, 1}, true, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HotLap::NeedsRacelinePoint(last, c.withBefore ? &before : nullptr, c.now, c.offSurface), c.expected) << c.what;
}

class GhostFileTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    game.phase = PHASE_POST;
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
  }
  // A ghost recorded on the track of that file.
  std::string Ghost(const char *track) {
    playerFile.trackFile.value.Assign(track);
    const std::string path = (dir / "lap.HQL").string();
    ReplayTape tape(TAPE_GHOST);
    EXPECT_TRUE(tape.Open(path.c_str(), true));
    tape.Reset();
    strcpy(tape.hotLap.driver, "Ann");
    tape.hotLap.lapTime = 91.5f;
    PackedRecord r;
    memset(&r, 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 0, SESSION_RACE, DELIVERY_NORMAL);
    for (int i = 0; i < 3; ++i) {
      r.value = float(i);
      tape.StartBucket(r.value);
      tape.AddRecord(r, r.value);
    }
    tape.FlushAll();
    tape.Close(true, nullptr);
    return path;
  }
};

TEST_F(GhostFileTest, GhostInfoAndTrackMatch) {
  const std::string path = Ghost("GameData\\Locations\\X\\GPTest.TRK");
  HotLapInfo info;
  ASSERT_TRUE(HotLap::ReadGhostInfo(path.c_str(), info));
  EXPECT_STREQ(info.driver, "Ann");
  EXPECT_TRUE(HotLap::GhostMatchesTrack(path.c_str()));
  playerFile.trackFile.value.Assign("GameData\\Locations\\X\\gptest.TRK");
  EXPECT_FALSE(HotLap::GhostMatchesTrack(path.c_str())) << "the letter case counts";
  EXPECT_TRUE(HotLap::ReadGhostInfo(path.c_str(), info)) << "the info is read whatever the track";
  EXPECT_FALSE(HotLap::ReadGhostInfo((dir / "none.HQL").c_str(), info));
  ASSERT_TRUE(WriteFileText((dir / "bad.HQL").string(), "WVRB....."));
  EXPECT_FALSE(HotLap::ReadGhostInfo((dir / "bad.HQL").c_str(), info));
  EXPECT_FALSE(HotLap::GhostMatchesTrack((dir / "bad.HQL").c_str()));
}


// ---- The time trial, its lap logic driven by hand ----

// Flat ground at y = 0 for the raceline's height look-ups.
bool FlatGround(float, float y, float, float maxAbove, float &height) {
  height = 0.0f;
  return 0.0f - y <= maxAbove;
}

struct StripRecorder : PassingEvents {
  int clears = 0;
  std::vector<std::pair<EffectStripEnd, EffectStripEnd>> quads;
  void ClearStrips(int type) override {
    if (type == REACTION_DSRACELINE) {
      ++clears;
      quads.clear();
    }
    PassingEvents::ClearStrips(type);
  }
  void Strip(int type, const EffectStripEnd &a, const EffectStripEnd &b) override {
    if (type == REACTION_DSRACELINE) quads.push_back({a, b});
    PassingEvents::Strip(type, a, b);
  }
};

// The player's car (slot 0) drives straight along -z at kSpeed; its scoring meets the line
// and the sector lines as the lap logic would. Frames of 0.05 s.
class TimeTrialTest : public ScratchFolderTest {
protected:
  static constexpr float kStep = 0.05f;
  static constexpr float kSpeed = 20.0f;
  float now = 0.0f;
  StripRecorder strips;  // installed while the test runs

  void SetUp() override {
    ScratchFolderTest::SetUp();
    savedType = playerFile.settingsType.value;
    playerFile.settingsType.value = GAMETYPE_TIMETRIAL;
    playerFile.trackFile.value.Assign("GameData\\Locations\\X\\GPTest.TRK");
    playerFile.timeTrialVisibleRaceline.value = 0;
    playerFile.timeTrialRollingStart.value = 0;
    playerFile.bestLapAlwaysGhost.value = 0;
    config.timeTrialDir.Assign((dir / "TimeTrial").string().c_str());
    game.phase = PHASE_POST;
    game.sessionKind = SESSION_PRACTICE1;
    game.sessionPhase = SPHASE_GREEN;
    steward.flagCode = FLAG_GREEN;
    steward.lapsLimit = INT_MAX;
    steward.phaseEnd = 1.0e9f;
    for (Slot &s : slots) {
      s.vehicle.control = CONTROL_NONE;
      s.flags = SLOT_FLAGS_INITIAL;
    }
    vehicleDatabase.count = 1;
    vehicleDatabase.entries[0].path.Assign("GameData\\Vehicles\\A.car");
    Slot &car = slots[0];
    car.SetVehicle(0);
    car.SetIndex(0);
    car.SetControl(CONTROL_PLAYER);
    car.SetDriverName(0, "Ann", false);
    car.vehicle.ghost = 0;
    dynMan.playerSlot = &car;
    // The player's place in the order: what the lap logic asks to keep personal bests.
    savedLocal = dynMan.hasLocalPlayer;
    savedPosition = dynMan.playerPosition;
    savedFirst = dynMan.order[0];
    dynMan.hasLocalPlayer = 1;
    dynMan.playerPosition = 0;
    dynMan.order[0] = &car;
    car.scoring.Reset();
    car.scoring.ResetBestTimes();
    frameClocks.gameClock = 0.0;
    frameClocks.frameStep = kStep;
    frameClocks.gameFrameTime = kStep;
    hotLap.heightAt = FlatGround;
    hotLap.Init();
    hotLap.Restart(false);
  }
  void TearDown() override {
    hotLap.Post();
    hotLap.heightAt = nullptr;
    for (Slot &s : slots) {
      s.vehicle.control = CONTROL_NONE;
      s.vehicle.ghost = 0;
    }
    vehicleDatabase.count = 0;
    dynMan.playerSlot = nullptr;
    dynMan.hasLocalPlayer = savedLocal;
    dynMan.playerPosition = savedPosition;
    dynMan.order[0] = savedFirst;
    frameClocks.frameStep = 0.0;
    playerFile.settingsType.value = savedType;
    ScratchFolderTest::TearDown();
  }
  // Where the car is at session time t.
  static float ZAt(float t) { return -kSpeed * t; }
  void Place(float t, float brake = 0.0f) {
    Vehicle &v = slots[0].vehicle;
    v.time = t;
    v.position = Vector3{0.0f, 0.0f, ZAt(t)};
    v.velocity = Vector3{0.0f, 0.0f, -kSpeed};
    v.angularVelocity = Vector3{0.0f, 0.0f, 0.0f};
    v.throttle = brake > 0.0f ? 0.0f : 1.0f;
    v.brake = brake;
  }
  // Frames up to time `until`; the line is met at `line` when given (sectors a third and two
  // thirds of the way from the last crossing). brakeFrom: the brake is 0.1 from there on.
  void DriveTo(float until, float brakeFrom = 1.0e9f) {
    while (now + kStep <= until + 1e-4f) {
      now += kStep;
      frameClocks.gameClock = now;
      Place(now, now >= brakeFrom ? 0.1f : 0.0f);
      hotLap.UpdatePlayback();
      hotLap.RecordFrame();
    }
  }
  // A lap of the given length from the last crossing, with its two sector lines.
  void Lap(float seconds, float brakeFrom = 1.0e9f) {
    VehicleScoring &s = slots[0].scoring;
    const float start = now;
    for (int line : {LINE_SECTOR1, LINE_SECTOR2, LINE_FINISH}) {
      const float at = start + seconds * (line == LINE_FINISH ? 3 : line) / 3.0f;
      DriveTo(at, brakeFrom);
      Place(at, at >= brakeFrom ? 0.1f : 0.0f);
      s.CrossLine(s.lapState == 2 ? at - s.lapStart : -1.0f, at, line, s.laps);
    }
    EXPECT_TRUE(hotLap.crossingPending) << "the step only notes the crossing";
    hotLap.RecordFrame();  // the frame's end acts on it
    EXPECT_FALSE(hotLap.crossingPending);
  }
  int savedType = 0;
  int savedLocal = 0, savedPosition = 0;
  Slot *savedFirst = nullptr;
};

TEST_F(TimeTrialTest, TheBestLapDrivesAsTheGhostAndCountsItsLapsAndSectors) {
  Lap(6.0f);                    // the out lap: not timed
  EXPECT_EQ(hotLap.mode, HOTLAP_NO_GHOST);
  EXPECT_TRUE(hotLap.lapRecording);
  Lap(12.0f);
  ASSERT_EQ(hotLap.mode, HOTLAP_GHOST) << "the first timed lap is the ghost";
  Lap(10.0f, now + 6.0f);       // faster, braking lightly from 120 m on
  ASSERT_EQ(hotLap.mode, HOTLAP_GHOST);
  EXPECT_TRUE(hotLap.IsGhostFromSession());
  const VehicleScoring &player = slots[0].scoring;
  EXPECT_NEAR(player.bestLap, 10.0f, 1e-3);
  const Slot &ghost = slots[1];
  EXPECT_EQ(ghost.GetControl(), CONTROL_GHOST);
  EXPECT_TRUE(ghost.flags & SLOT_VISIBLE);
  EXPECT_FALSE(ghost.flags & SLOT_ACTIVE);
  EXPECT_NEAR(ghost.scoring.bestLap, 10.0f, 1e-3) << "the ghost carries the lap's times";
  EXPECT_NEAR(ghost.scoring.bestSplit1, player.bestLapSplit1, 1e-3);
  EXPECT_NEAR(hotLap.ghostTape.GetLength(), 10.0f, 0.06f);
  EXPECT_NEAR(hotLap.ghostTape.hotLap.lapTime, 10.0f, 1e-3);
  EXPECT_STREQ(hotLap.ghostTape.hotLap.driver, "Ann");

  // The raceline of the ghost's lap: a point every 50 m at constant pedals, one where the
  // brake changed by 0.1 (120 m after the start), the line's end forced.
  const std::vector<RacelinePoint> &line = hotLap.ghostTape.raceline;
  ASSERT_GE(line.size(), 4u);
  const float lapStartZ = ZAt(now - 10.0f);
  std::vector<float> along;
  for (const RacelinePoint &p : line) along.push_back(lapStartZ - p.z);
  ASSERT_EQ(along.size(), 6u) << "points at 0, 50, 100, 120 (the brake), 170 and the crossing";
  EXPECT_NEAR(along[0], 0.0f, 0.01f);
  // 50 m on, or the first frame (1 m) after.
  for (int i : {1, 2, 4}) {
    EXPECT_GE(along[i] - along[i - 1], 50.0f - 1e-3f) << i;
    EXPECT_LE(along[i] - along[i - 1], 51.01f) << i;
  }
  EXPECT_NEAR(along[3], 120.0f, 1.01f) << "where the brake came on";
  EXPECT_NEAR(along[5], 200.0f, 0.01f) << "the crossing";
  EXPECT_FLOAT_EQ(line[2].brake, 0.0f);
  EXPECT_FLOAT_EQ(line[3].brake, 0.1f);

  // The ghost drives along the next lap: at the player's place, sectors at the recorded
  // times, a lap more at each wrap.
  const int lapsBefore = ghost.scoring.laps;
  EXPECT_EQ(lapsBefore, player.laps);
  const float lapStart = now;
  DriveTo(lapStart + 1.0f);
  EXPECT_EQ(ghost.scoring.nextLine, 0);
  PackedRecord r;
  float when = 0.0f;
  ASSERT_TRUE(hotLap.GetVehicleRecord(1, r, &when));
  const float into = when - hotLap.ghostTape.GetStartTime();
  EXPECT_NEAR(into, 1.0f, 0.06f);
  EXPECT_NEAR(ReadFloat(r.payload + STATE_POSITION + 8), lapStartZ - kSpeed * into, 0.5f);
  DriveTo(lapStart + 3.4f);
  EXPECT_EQ(ghost.scoring.nextLine, 1) << "sector 1 at 3.33 s";
  DriveTo(lapStart + 6.7f);
  EXPECT_EQ(ghost.scoring.nextLine, 2);
  DriveTo(lapStart + 10.2f);  // the player does not reach the line: the ghost wraps on its own
  EXPECT_EQ(ghost.scoring.laps, lapsBefore + 1);
  EXPECT_EQ(ghost.scoring.nextLine, 0);
}

TEST_F(TimeTrialTest, ASlowerLapKeepsTheGhostUnlessEveryBestLapIsKept) {
  Lap(6.0f);
  Lap(10.0f);
  ASSERT_EQ(hotLap.mode, HOTLAP_GHOST);
  Lap(12.0f);
  EXPECT_NEAR(hotLap.ghostTape.GetLength(), 10.0f, 0.06f) << "a slower lap is no new best";
  // A ghost file faster than anything driven: a new personal best does not replace it...
  HotLapInfo info;
  ASSERT_TRUE(hotLap.ReadLapInfo(info));
  EXPECT_NEAR(info.lapTime, 10.0f, 1e-3);
  EXPECT_EQ(hotLap.mode, HOTLAP_GHOST) << "reading the lap shows the ghost again";
  slots[1].scoring.bestLap = 5.0f;
  Lap(9.0f);
  EXPECT_NEAR(slots[0].scoring.bestLap, 9.0f, 1e-3);
  EXPECT_NEAR(hotLap.ghostTape.GetLength(), 10.0f, 0.06f);
  // ...unless every new best lap is to become the ghost.
  playerFile.bestLapAlwaysGhost.value = 1;
  Lap(8.0f);
  EXPECT_NEAR(hotLap.ghostTape.GetLength(), 8.0f, 0.06f);
  EXPECT_NEAR(slots[1].scoring.bestLap, 8.0f, 1e-3);
}

TEST_F(TimeTrialTest, LapsAreSavedLoadedFromFilesAndReset) {
  Lap(6.0f);
  Lap(10.0f);
  ASSERT_TRUE(hotLap.HasLap());
  ASSERT_EQ(hotLap.mode, HOTLAP_GHOST);
  // Saving the lap shown as the ghost closes it and shows it again.
  const std::string saved = (dir / "best.HQL").string();
  ASSERT_TRUE(hotLap.SaveLap(saved.c_str()));
  EXPECT_EQ(hotLap.mode, HOTLAP_GHOST);
  EXPECT_EQ(hotLap.ghostTape.streamMode, STREAM_VIEWING);
  HotLapInfo info;
  ASSERT_TRUE(HotLap::ReadGhostInfo(saved.c_str(), info));
  EXPECT_NEAR(info.lapTime, slots[0].scoring.bestLap, 1e-4);
  EXPECT_STREQ(info.driver, "Ann");
  EXPECT_TRUE(HotLap::GhostMatchesTrack(saved.c_str()));

  // Loaded from the file it drives in slot 2 and slot 1 is hidden.
  ASSERT_TRUE(hotLap.LoadGhostFile(saved.c_str()));
  EXPECT_TRUE(hotLap.IsGhostFromFile());
  EXPECT_EQ(slots[2].GetControl(), CONTROL_GHOST);
  EXPECT_TRUE(slots[2].flags & SLOT_VISIBLE);
  EXPECT_FALSE(slots[1].flags & SLOT_VISIBLE);
  EXPECT_NEAR(slots[2].scoring.bestLap, info.lapTime, 1e-4);
  EXPECT_LT(slots[0].scoring.bestLap, 0.0f) << "the player's best times start again";
  PackedRecord r;
  DriveTo(now + 0.5f);
  EXPECT_TRUE(hotLap.GetVehicleRecord(2, r, nullptr));

  // Another track's ghost, even one differing only in letter case, leaves no ghost; so do a
  // missing file and one that is no ghost.
  playerFile.trackFile.value.Assign("GameData\\Locations\\X\\gptest.TRK");
  EXPECT_FALSE(hotLap.LoadGhostFile(saved.c_str()));
  EXPECT_EQ(hotLap.mode, HOTLAP_NO_GHOST);
  playerFile.trackFile.value.Assign("GameData\\Locations\\X\\GPTest.TRK");
  ASSERT_TRUE(WriteFileText((dir / "bad.HQL").string(), "WVRB....."));
  for (const std::string &p : {(dir / "none.HQL").string(), (dir / "bad.HQL").string()}) {
    EXPECT_FALSE(hotLap.LoadGhostFile(p.c_str())) << p;
    EXPECT_EQ(hotLap.mode, HOTLAP_NO_GHOST);
  }
  ASSERT_TRUE(hotLap.LoadGhostFile(saved.c_str()));

  hotLap.ResetTimeTrial();
  EXPECT_EQ(hotLap.mode, HOTLAP_NO_GHOST);
  EXPECT_FALSE(hotLap.HasLap());
  for (int s = 1; s <= 2; ++s) EXPECT_FALSE(slots[s].flags & (SLOT_VISIBLE | SLOT_ACTIVE)) << s;
  EXPECT_LT(slots[0].scoring.bestLap, 0.0f);
  EXPECT_EQ(hotLap.racelineState, RACELINE_HIDDEN);
  EXPECT_TRUE(hotLap.lapRecording) << "the next lap is recorded again";
}

TEST_F(TimeTrialTest, TheRacelineIsDrawnOnlyWhenAskedFor) {
  Lap(6.0f);
  Lap(10.0f);
  EXPECT_TRUE(strips.quads.empty()) << "no raceline without the setting";
  playerFile.timeTrialVisibleRaceline.value = 1;
  hotLap.EnterRace();
  EXPECT_EQ(hotLap.racelineState, RACELINE_DRAWN);
  const size_t points = hotLap.ghostTape.raceline.size();
  // One quad per pair of points and one for each end fade's moved point.
  ASSERT_EQ(strips.quads.size(), points - 1 + 2);
  for (const auto &q : strips.quads) {
    EXPECT_NEAR(q.first.point.y, 0.1f, 1e-5) << "10 cm above the flat ground";
    EXPECT_NEAR(std::hypot(q.first.halfWidth.x, q.first.halfWidth.z), 2.0f, 1e-4);
  }
  EXPECT_EQ(strips.quads.front().first.colour >> 24, 0u) << "faded in at the start";
  EXPECT_EQ(strips.quads.back().second.colour >> 24, 0u) << "faded out at the end";
  EXPECT_TRUE(hotLap.startedPending);
  Lap(11.0f);
  EXPECT_FALSE(hotLap.startedPending) << "the message was shown at the line";
  playerFile.timeTrialVisibleRaceline.value = 0;
  const int clears = strips.clears;
  hotLap.EnterRace();
  EXPECT_EQ(strips.clears, clears + 1);
  EXPECT_TRUE(strips.quads.empty());
  EXPECT_EQ(hotLap.racelineState, RACELINE_HIDDEN);
}

TEST(HotLapRaceline, ColoursFollowThePedals) {
  struct Case {
    const char *what;
    float throttle, brake;
    uint32_t expected;
  } cases[] = {
      {"coasting", 0, 0, 0xFFFFFFFFu},
      {"full throttle", 1, 0, 0xFF0000FFu},
      {"half throttle", 0.5f, 0, 0xFF8080FFu},
      {"full brake", 0, 1, 0xFFFF0000u},
      {"brake over throttle", 0.2f, 0.6f, 0xFFFF6666u},
      {"throttle over brake", 0.6f, 0.2f, 0xFF6666FFu},
      // Pedals read from a broken file are bounded: no number comes of infinity or NaN.
      {"infinite throttle", INFINITY, 0, 0xFFFFFFFFu},
      {"throttle past full", 1e30f, 0, 0xFF0000FFu},
      {"brake not a number", 0, NAN, 0xFFFFFFFFu},
  };
  for (const Case &c : cases) {
    RacelinePoint p{0, 0, 0, 0, c.brake, c.throttle};
    uint32_t colour = 0;
    HotLap::RacelineColours(&p, 1, &colour);
    EXPECT_EQ(colour, c.expected) << c.what;
  }
  // A throttle dropping to 0 right after one above 128 keeps the previous value.
  RacelinePoint seq[3] = {{0, 0, 0, 0, 0, 0.6f}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
  uint32_t colours[3];
  HotLap::RacelineColours(seq, 3, colours);
  EXPECT_EQ(colours[1], colours[0]);
  EXPECT_EQ(colours[2], colours[0]) << "it keeps it while the throttle stays closed";
}

// A step 3 m high to the right of x = 1, nothing beyond x = 10.
bool KerbGround(float x, float y, float, float maxAbove, float &height) {
  if (x > 10.0f) return false;
  height = x > 1.0f ? 3.0f : 0.0f;
  return height - y <= maxAbove;
}

bool SlopeGround(float x, float y, float, float maxAbove, float &height) {
  height = 0.1f * x;
  return height - y <= maxAbove;
}

TEST(HotLapRaceline, SectionsLieOnTheSurfaceAndMirrorAWrongEdge) {
  struct Case {
    const char *what;
    RacelinePoint p;
    RacelineHeightFn ground;
    bool found;
    float y, slope;
  } cases[] = {
      // Heading 0 drives along -z: the section spans x, its right edge (p + w) at x = -2.
      {"flat", {0, 0, 0, 0, 0, 0}, FlatGround, true, 0.1f, 0.0f},
      {"cross slope", {0, 0, 0, 0, 0, 0}, SlopeGround, true, 0.1f, -0.2f},
      {"a kerb under one edge is mirrored", {0, 0, 0, 0, 0, 0}, KerbGround, true, 0.1f, 0.0f},
      {"no surface under the centre", {20, 0, 0, 0, 0, 0}, KerbGround, false, 0, 0},
      {"the centre's surface too high", {0, -2, 0, 0, 0, 0}, FlatGround, false, 0, 0},
  };
  for (const Case &c : cases) {
    RacelineStripSection s;
    ASSERT_EQ(HotLap::RacelineSection(c.p, c.ground, s), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_NEAR(s.y, c.y, 1e-5) << c.what;
    EXPECT_NEAR(s.slope, c.slope, 1e-5) << c.what;
    EXPECT_NEAR(std::hypot(s.wx, s.wz), 2.0f, 1e-5) << c.what;
  }
}

TEST(HotLapRaceline, TheEndsFadeOverTwoMetresAndTheMovedPointsAreKept) {
  // Points 1 m apart along -z (heading 0), 20 m long.
  std::vector<RacelinePoint> points;
  for (int i = 0; i <= 20; ++i) points.push_back({0, 0, -float(i), 0, 0, 0});
  points[2].z = -1.5f;  // the next point is beyond 2 m: this one moves on to 2 m
  std::vector<uint32_t> colours(points.size());
  int quads = 0;
  HotLap::BuildRaceline(points, FlatGround, colours.data(),
                        [](void *user, const RacelineStripSection &, uint32_t, const RacelineStripSection &, uint32_t) {
                          ++*static_cast<int *>(user);
                        },
                        &quads);
  EXPECT_EQ(colours[0] >> 24, 0u);
  EXPECT_EQ(colours[1] >> 24, 127u) << "1 m x 0.5 x 255";
  EXPECT_NEAR(points[2].z, -2.0f, 1e-6) << "moved forward to 2 m from the start";
  EXPECT_EQ(colours[2] >> 24, 255u);
  EXPECT_NEAR(points[17].z, -18.0f, 1e-6) << "moved forward to 2 m before the end";
  EXPECT_EQ(colours[10] >> 24, 255u);
  EXPECT_EQ(colours[20] >> 24, 0u);
  EXPECT_EQ(colours[19] >> 24, 127u);
  EXPECT_EQ(colours[18] >> 24, 255u) << "2 m from the end";
  EXPECT_EQ(quads, 22) << "one quad per pair of points and one for each moved point";
}

}  // namespace
