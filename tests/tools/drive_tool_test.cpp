// Computer drivers on the generated sample track, end to end: the track's scene and height
// tree, its AI file and the sample cars loaded through the program's own loaders, the cars
// released on their grid spots of a test day and run by the dynamics manager. The lap counts
// go through zektool drive; the situations that need a car put somewhere run in-process.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "race/aidatabase.h"
#include "race/driverai.h"
#include "race/steward.h"
#include "tests/tools/tool_run.h"
#include "tools/zektool/drivesession.h"
#include "vehicle/slot.h"
#include "platform/sys_public.h"

using namespace ktrn;

namespace {

namespace fs = std::filesystem;

struct CarLine {
  int slot = -1, laps = 0, lostControl = 0, contacts = 0;
  double best = -1, offTrack = 0;
};

class DriveTool : public ToolRunTest {
protected:
  fs::path before;

  void SetUp() override {
    ToolRunTest::SetUp();
    std::error_code ec;
    before = fs::current_path(ec);
    // The session may leave its configuration in the data folder: it runs on a copy.
    fs::copy(ZEK_DATA_DIR, P("data"), fs::copy_options::recursive);
  }
  void TearDown() override {
    Sys_ChangeFolder(before.c_str());
    ToolRunTest::TearDown();
  }

  // "zektool drive" on the copy; the lap estimate and one line per car.
  bool Drive(const std::string &words, float *estimate, std::vector<CarLine> &cars, int *total) {
    if (Tool("drive data " + words) != 0) {
      ADD_FAILURE() << err;
      return false;
    }
    std::istringstream in(out);
    std::string line;
    if (!std::getline(in, line) || sscanf(line.c_str(), "Estimated lap time: %f", estimate) != 1) {
      ADD_FAILURE() << out;
      return false;
    }
    while (std::getline(in, line)) {
      CarLine c;
      if (sscanf(line.c_str(), "slot %d laps %d best %lf offtrack %lf lostcontrol %d contacts %d", &c.slot, &c.laps,
                 &c.best, &c.offTrack, &c.lostControl, &c.contacts) == 6) {
        cars.push_back(c);
      } else if (sscanf(line.c_str(), "total contacts %d", total) != 1) {
        ADD_FAILURE() << "unexpected line: " << line;
        return false;
      }
    }
    return true;
  }
};

TEST_F(DriveTool, OneCarLapsTheSampleTrackAloneCleanlyAndInTime) {
  float T = 0.0f;
  std::vector<CarLine> cars;
  int total = -1;
  ASSERT_TRUE(Drive("--seed 3", &T, cars, &total));
  ASSERT_GT(T, 10.0f);
  ASSERT_EQ(cars.size(), 1u);
  const CarLine &c = cars[0];
  EXPECT_GE(c.laps, 5);
  EXPECT_LE(c.offTrack, 2.0);
  EXPECT_EQ(c.lostControl, 0);
  EXPECT_GE(c.best, 0.85 * T);
  EXPECT_LE(c.best, 1.25 * T);
  EXPECT_EQ(total, 0);
  printf("one car: T %.3f best %.3f laps %d offtrack %.3f\n", double(T), c.best, c.laps, c.offTrack);
}

// A full field on the grid: every car laps, none leaves the track for long, and the cars touch
// each other now and then (the contact step runs as in a session).
TEST_F(DriveTool, SixteenCarsEachLapAtLeastFourTimes) {
  float T = 0.0f;
  std::vector<CarLine> cars;
  int total = -1;
  ASSERT_TRUE(Drive("--cars 16 --seed 5", &T, cars, &total));
  ASSERT_EQ(cars.size(), 16u);
  double lo = 1e9, hi = -1;
  for (const CarLine &c : cars) {
    EXPECT_GE(c.laps, 4) << "slot " << c.slot;
    EXPECT_LE(c.offTrack, 5.0) << "slot " << c.slot;
    if (c.best > 0) lo = std::min(lo, c.best), hi = std::max(hi, c.best);
  }
  int sum = 0;
  for (const CarLine &c : cars) sum += c.contacts;
  EXPECT_EQ(sum, total) << "the total is the sum of the cars' contacts";
  printf("sixteen cars: T %.3f best laps %.3f .. %.3f, contacts %d\n", double(T), lo, hi, total);
}

TEST_F(DriveTool, RefusesWhatItCannotLoad) {
  EXPECT_NE(Tool("drive nowhere"), 0);
  EXPECT_NE(err.find("cannot enter nowhere"), std::string::npos) << err;
  EXPECT_NE(Tool("drive data --layout NoSuchRace"), 0);
  EXPECT_NE(err.find("no track layout NoSuchRace"), std::string::npos) << err;
  EXPECT_NE(Tool("drive data --cars 17"), 0);
  EXPECT_NE(Tool("drive data --cars 2x"), 0);
  EXPECT_NE(Tool("drive data --seconds -1"), 0);
  EXPECT_NE(Tool("drive"), 0);
}

// In-process situations on the same data.
class DriveSituation : public DriveTool {
protected:
  DriveSession s;
  void Load(int cars) { ASSERT_EQ(s.Load(P("data").c_str(), nullptr, cars, 11), 0); }
};

// Two cars 10 m apart on the main straight, the one behind faster: within a minute it either
// passes (a passing state chosen) or stays behind, and the two never touch.
TEST_F(DriveSituation, AFasterCarBehindPassesOrStaysBehindWithoutContact) {
  Load(2);
  s.Release();
  s.PlaceOnTrack(1, 60.0f, 0.0f, 0.0f, 30.0f);
  s.PlaceOnTrack(0, 50.0f, 0.0f, 0.0f, 30.0f);
  s.Car(1).standingSpeedCap = 35.0f;  // the car ahead keeps to 35 m/s
  bool decided = false;
  float closest = 1e9f;
  for (int f = 0; f < 1200; ++f) {
    s.Frame();
    const Vector3 a = s.Car(0).vehicle.position, b = s.Car(1).vehicle.position;
    closest = std::min(closest, std::sqrt(PlaneDistance2(a, b)));
    for (const TrackedCar &t : s.Car(0).trackedCars)
      if (t.slotIndex == 1 && (t.passingState == PASS_LEFT || t.passingState == PASS_RIGHT ||
                               t.passingState == PASS_STAY_BEHIND || t.passingState == PASS_KEEP_RIGHT ||
                               t.passingState == PASS_KEEP_LEFT))
        decided = true;
  }
  EXPECT_TRUE(decided);
  EXPECT_GT(closest, 2.0f) << "the cars' centres never came within 2 m";
  EXPECT_EQ(s.stats[0].contacts + s.stats[1].contacts, 0);
}

// A car told to pit drives down the pit lane and stops exactly on its pit spot, held there.
TEST_F(DriveSituation, ACarSentToThePitsStopsOnItsPitSpot) {
  Load(1);
  s.Release();
  s.Run(3.0);
  Slot &car = s.Car(0);
  car.wantsPitLane = 1;
  car.pitApproach = true;
  ASSERT_NE(car.pitApproachWaypoint, nullptr);
  const float T = s.lapEstimate;
  for (int f = 0; f < int((2.0f * T + 60.0f) / 0.05f) && car.mode != MODE_IN_GARAGE; ++f) s.Frame();
  ASSERT_EQ(car.mode, MODE_IN_GARAGE);
  EXPECT_EQ(car.pitSpotDistance, 0.0f);
  Vector3 spot, angles;
  ASSERT_TRUE(steward.GetPitSpot(car, spot, angles));
  // The car's reference point (on the ground under its origin) is where SetPose put it.
  const Vector3 p = car.vehicle.position;
  const float off = std::sqrt((p.x - spot.x) * (p.x - spot.x) + (p.z - spot.z) * (p.z - spot.z));
  EXPECT_LT(off, 2.0f) << "the car stands on its pit spot";
  s.Run(2.0);
  EXPECT_LT(car.vehicle.velocity.Length(), 0.05f);
  EXPECT_LT(std::sqrt(PlaneDistance2(p, car.vehicle.position)), 0.05f) << "held there";
  EXPECT_EQ(car.mode, MODE_IN_GARAGE);
  printf("pit: %.3f m from the spot\n", double(off));
}

// A car that ran off the outer edge of the pit lane where the lane bends away from the road,
// and stands there facing the pit complex's wall, finds its way back onto the lane and into
// its pit spot: the ground and the wall there keep it in the world.
TEST_F(DriveSituation, ACarOffThePitEntryGetsBackOntoTheLaneAndIntoItsPit) {
  Load(1);
  s.Release();
  s.Run(3.0);
  Slot &car = s.Car(0);
  const Waypoint *w = nullptr;
  for (int k = 0; k < aiDatabase.waypointCount && !w; ++k) {
    const Waypoint &c = aiDatabase.waypoints[k];
    if (c.branch != 1) continue;
    const Waypoint *main = aiDatabase.FindNearestWaypoint(c.pos, 0);
    const float away = main ? std::fabs(LateralOf(*main, c.pos)) : 0.0f;
    if (away > 8.0f && away < 12.0f) w = &c;
  }
  ASSERT_NE(w, nullptr);
  const float boxes = aiDatabase.leftHandedPits ? -1.0f : 1.0f;
  const float off = boxes * (w->width[boxes > 0.0f ? 1 : 0] + 2.5f);
  const Vector3 point{w->pos.x + w->perp.x * off, w->pos.y, w->pos.z + w->perp.z * off};
  car.vehicle.SetPose(point, Vector3{0.0f, HeadingOf(boxes * w->perp.x, boxes * w->perp.z), 0.0f});
  car.vehicle.PlaceOnGround();
  car.vehicle.StopMotion();
  car.ResetPath();
  car.wantsPitLane = 1;
  car.pitApproach = true;
  float lowest = car.vehicle.position.y;
  for (int f = 0; f < int(90.0f / 0.05f) && car.mode != MODE_IN_GARAGE; ++f) {
    s.Frame();
    lowest = std::min(lowest, car.vehicle.position.y);
  }
  EXPECT_GT(lowest, -1.0f) << "the car never fell through the ground";
  EXPECT_EQ(car.mode, MODE_IN_GARAGE) << "it reached its pit spot";
}

// A car put across the track near its edge, facing off the track, turns back to its path and
// laps. (Walls stop a car only once the scene's contacts are simulated; getting unstuck by
// reversing is tested on the driver itself.)
TEST_F(DriveSituation, ACarAcrossTheTrackTurnsBackAndLaps) {
  Load(1);
  s.Release();
  const Waypoint *w = nullptr;
  for (int k = 0; k < aiDatabase.waypointCount; ++k)
    if (aiDatabase.waypoints[k].branch == 0 && aiDatabase.waypoints[k].pathDistance > 700.0f) {
      w = &aiDatabase.waypoints[k];
      break;
    }
  ASSERT_NE(w, nullptr);
  s.PlaceOnTrack(0, w->pathDistance, w->width[1] - 2.0f, 3.14159265f * 0.5f, 0.0f);
  const int startLaps = s.stats[0].laps;
  const float T = s.lapEstimate;
  for (int f = 0; f < int((2.0f * T + 60.0f) / 0.05f) && s.stats[0].laps < startLaps + 2; ++f) s.Frame();
  EXPECT_GE(s.stats[0].laps, startLaps + 2) << "crossed the line twice: one whole lap";
  EXPECT_LE(s.stats[0].offLongest * 0.025, 5.0);
}

}  // namespace

// A car that has spun past the wall on the inside of the first bend stands on the ground there,
// finds its way back onto the track and laps.
TEST_F(DriveSituation, ACarPastTheWallComesBackAndLaps) {
  Load(1);
  s.Release();
  const Waypoint *w = nullptr;
  for (int k = 0; k < aiDatabase.waypointCount && !w; ++k)
    if (aiDatabase.waypoints[k].branch == 0 && aiDatabase.waypoints[k].pathDistance > 260.0f) w = &aiDatabase.waypoints[k];
  ASSERT_NE(w, nullptr);
  // The sample's road, kerb and grass reach 15 m from the line, where the wall stands; the pits
  // lie on the positive side. 8 m past the wall on the other side, turned a little off the path.
  s.PlaceOnTrack(0, w->pathDistance, -23.0f, -0.4f, 0.0f);
  const int startLaps = s.stats[0].laps;
  const float T = s.lapEstimate;
  float lowest = s.Car(0).vehicle.position.y;
  for (int f = 0; f < int((2.0f * T + 60.0f) / 0.05f) && s.stats[0].laps < startLaps + 2; ++f) {
    s.Frame();
    lowest = std::min(lowest, s.Car(0).vehicle.position.y);
  }
  EXPECT_GT(lowest, -1.0f) << "the car never fell through the ground";
  EXPECT_GE(s.stats[0].laps, startLaps + 2) << "crossed the line twice: one whole lap";
}
