// The fixture car driven on the ground fixtures through the scripted runner that the tool uses:
// standing, coasting, braking, pulling away and running over bumps.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "physics/hdscenario.h"
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

std::string Ground(const char *name) { return std::string(ZEK_FIXTURES) + "/ground/" + name; }

const double kPi = 3.141592653589793;

double Heading() {
  const Matrix3d &r = hdVehicle.chassis->orientation;
  return atan2(-r.m[0][2], -r.m[2][2]);  // of the forward axis about the up axis
}


class HDScenarioTest : public HDVehicleTest {
protected:
  HDScenario scenario;

  // ground: a folder of tests/fixtures/ground, or a path of its own.
  void Start(const std::string &ground, double speed, std::initializer_list<HDScriptLine> lines) {
    ASSERT_EQ(Load(), 0) << TraceText();
    char message[256] = "";
    const std::string folder = ground.find('/') == std::string::npos ? Ground(ground.c_str()) : ground;
    ASSERT_EQ(scenario.LoadGround(folder.c_str(), message, sizeof message), 0) << message;
    scenario.script = new HDScriptLine[lines.size()];
    for (const HDScriptLine &l : lines) scenario.script[scenario.scriptCount++] = l;
    scenario.Place(0.0, 0.0, 0.0, 0.0, speed);
  }
  void Run(double seconds) {
    const long n = lround(seconds / hdVehicle.stepSize);
    for (long k = 0; k < n; ++k) scenario.Step();
  }
  void TearDown() override {
    hdVehicle.Clear();
    scenario.Clear();
    HDVehicleTest::TearDown();
  }
};

// The weight the tires carry: every body's but the head's, which hangs on the chassis without
// a reaction.
double CarriedWeight() {
  double mass = 0.0;
  for (int i = 0; i < hdVehicle.system.bodyCount; ++i)
    if (&hdVehicle.system.bodies[i] != hdVehicle.headBody) mass += hdVehicle.system.bodies[i].mass;
  return 9.81 * mass;
}

double TireLoads() {
  double sum = 0.0;
  for (const HDWheel &w : hdVehicle.wheels) sum += w.load;
  return sum;
}

}  // namespace

TEST_F(HDScenarioTest, BrakedCarSettlesOnItsTiresOnFlatAndBumpyGround) {
  struct Case {
    const char *ground;
    double speedLimit;
  };
  for (const Case &c : {Case{"flat", 0.01}, Case{"bumpy", 0.05}}) {
    SCOPED_TRACE(c.ground);
    scenario.Clear();
    ResetCase();
    Start(c.ground, 0.0, {{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0}});
    if (HasFatalFailure()) return;
    Run(3.0);
    EXPECT_LT(hdVehicle.chassis->velocity.Length(), c.speedLimit);
    if (c.ground[0] == 'f') {
      EXPECT_NEAR(TireLoads(), CarriedWeight(), 0.01 * CarriedWeight());
    }
    for (const HDWheel &w : hdVehicle.wheels) EXPECT_GT(w.penetration, 0.0);
  }
}

TEST_F(HDScenarioTest, CoastingCarSlowsEverySecondHoldsItsHeadingAndStopsDeadWhenBraked) {
  // The fixture's setup puts wedge on the car, whose cross weight pulls it aside at about a
  // quarter of a degree a second; straight running is judged without it.
  Variant("NOWEDGE.HDC", {{"WedgeSetting=6", "WedgeSetting=4"}});
  Start("flat", 20.0, {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0}, {5.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0}});
  if (HasFatalFailure()) return;
  const double heading = Heading();
  double previous = HDForwardSpeed();
  EXPECT_NEAR(previous, 20.0, 1e-9);
  for (int second = 1; second <= 5; ++second) {
    Run(1.0);
    const double speed = HDForwardSpeed();
    EXPECT_LT(speed, previous) << "second " << second;
    EXPECT_GT(speed, 10.0) << "second " << second;
    previous = speed;
    EXPECT_LT(fabs(remainder(Heading() - heading, 2.0 * 3.141592653589793)), 3.141592653589793 / 180.0)
        << "second " << second;
  }
  // Braked from 5 s on: stopped within a few seconds; every wheel then stands still exactly.
  int stoppedAt = -1;
  for (int k = 0; k < 4000 && stoppedAt < 0; ++k) {
    scenario.Step();
    bool still = true;
    for (const HDWheel &w : hdVehicle.wheels) still = still && w.spinRate == 0.0;
    if (still && fabs(HDForwardSpeed()) < 0.05) stoppedAt = k;
  }
  ASSERT_GE(stoppedAt, 0) << "the car never stopped; speed " << HDForwardSpeed();
  for (int k = 0; k < 1000; ++k) {
    scenario.Step();
    for (const HDWheel &w : hdVehicle.wheels) ASSERT_EQ(w.spinRate, 0.0) << "step " << k;
  }
  EXPECT_LT(hdVehicle.chassis->velocity.Length(), 0.01);
}

TEST_F(HDScenarioTest, FirstGearAndReleasedClutchPullAwayForwards) {
  playerFile.shiftMode.value = 0;
  playerFile.autoClutch.value = 0;  // the driver's own clutch
  Start("flat", 0.0,
        {{0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1},
         {0.25, 0.0, 1.0, 0.0, 0.0, 0.75, 1},
         {0.5, 0.0, 1.0, 0.0, 0.0, 0.5, 1},
         {0.75, 0.0, 1.0, 0.0, 0.0, 0.25, 1},
         {1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1}});
  if (HasFatalFailure()) return;
  const double z0 = hdVehicle.chassis->position.z;
  EXPECT_GT(hdVehicle.engineSpeed, 0.0) << "taken over at idle";
  // Judged a quarter second after the clutch is fully out, before the wheelspin of a full
  // throttle start turns the car.
  Run(1.25);
  EXPECT_LT(hdVehicle.chassis->position.z, z0 - 1.0) << "forward is -z";
  EXPECT_GT(HDForwardSpeed(), 1.0);
  // The clutch has locked: the engine turns with the clutch's driven side.
  EXPECT_EQ(hdVehicle.engineSpeed, hdVehicle.clutchSpeed);
  EXPECT_GT(hdVehicle.engineSpeed, 0.0);
}

TEST_F(HDScenarioTest, TenSecondsOverBumpsAtSpeedStayFinite) {
  Start("bumpy", 30.0, {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0}});
  if (HasFatalFailure()) return;
  for (int k = 0; k < 4000; ++k) {
    scenario.Step();
    for (int i = 0; i < hdVehicle.system.bodyCount; ++i) {
      const RigidBody &b = hdVehicle.system.bodies[i];
      ASSERT_TRUE(Finite(b.position) && Finite(b.velocity) && Finite(b.angularMomentum) && Finite(b.force) &&
                  Finite(b.torque))
          << b.name << " step " << k;
    }
    for (const HDWheel &w : hdVehicle.wheels)
      ASSERT_TRUE(std::isfinite(w.spinRate) && std::isfinite(w.spinAngle) && std::isfinite(w.load) &&
                  std::isfinite(w.lateralForce) && std::isfinite(w.strutForce) && std::isfinite(w.slidingSpeed))
          << "step " << k;
    ASSERT_TRUE(std::isfinite(hdVehicle.engineSpeed) && std::isfinite(hdVehicle.clutchSpeed)) << "step " << k;
  }
  EXPECT_GT(HDForwardSpeed(), 1.0) << "still rolling forwards";
}

// A straight stop from 100 km/h with the anti-lock brakes at level 2, against the same stop
// without them: the car keeps its heading, stops no more than a tenth longer, and once at rest
// with the pedal down every wheel stands exactly still.
TEST_F(HDScenarioTest, AntiLockStopStaysStraightAndEndsWithEveryWheelStill) {
  double distance[2] = {-1.0, -1.0};
  for (int k = 0; k < 2; ++k) {
    const int level = k == 0 ? 0 : 2;
    SCOPED_TRACE("anti-lock level " + std::to_string(level));
    if (k > 0) {
      scenario.Clear();
      ResetCase();
    }
    Variant("NOWEDGE.HDC", {{"WedgeSetting=6", "WedgeSetting=4"}});
    playerFile.shiftMode.value = 3;
    playerFile.autoClutch.value = 1;
    playerFile.autoReverse.value = 0;  // the pedal stays a brake once the car stands
    Start("flat", 27.7778, {{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -2}});
    if (HasFatalFailure()) return;
    hdVehicle.aidLevels[AID_ANTILOCK] = (uint8_t)level;
    const Vector3d start = hdVehicle.chassis->position;
    const double heading = Heading();
    bool acted = false;
    for (int n = 0; n < 2400 && distance[k] < 0.0; ++n) {
      scenario.Step();
      acted = acted || (hdVehicle.aidsActed & AIDBIT_ANTILOCK) != 0;
      ASSERT_LT(fabs(remainder(Heading() - heading, 2.0 * kPi)), 2.0 * kPi / 180.0) << "step " << n;
      bool still = true;
      for (const HDWheel &w : hdVehicle.wheels) still = still && w.spinRate == 0.0;
      if (still && hdVehicle.chassis->velocity.Length() < 0.05) {
        const Vector3d d = hdVehicle.chassis->position - start;
        distance[k] = sqrt(d.x * d.x + d.z * d.z);
      }
    }
    ASSERT_GT(distance[k], 0.0) << "never came to rest; speed " << HDForwardSpeed();
    EXPECT_EQ(acted, level > 0);
    for (int n = 0; n < 200; ++n) {
      scenario.Step();
      for (const HDWheel &w : hdVehicle.wheels) ASSERT_EQ(w.spinRate, 0.0) << "step " << n << " at rest";
    }
  }
  EXPECT_LE(distance[1], 1.1 * distance[0]) << "without the aid " << distance[0] << " m";
}

// Pulling away on full throttle with traction control: straight, and with no wheel turning
// backwards at any step.
TEST_F(HDScenarioTest, TractionControlPullsAwayWithNoWheelTurningBackwards) {
  playerFile.shiftMode.value = 3;
  playerFile.autoClutch.value = 1;
  Start("flat", 0.0, {{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -2}, {0.5, 0.0, 1.0, 0.0, 0.0, 0.0, -2}});
  if (HasFatalFailure()) return;
  hdVehicle.aidLevels[AID_TRACTION] = 2;
  Run(0.5);  // settled on its brakes
  const double heading = Heading();
  bool acted = false;
  for (int n = 0; n < 800; ++n) {
    scenario.Step();
    acted = acted || (hdVehicle.aidsActed & AIDBIT_TRACTION) != 0;
    for (int i = 0; i < HDW_COUNT; ++i) ASSERT_LE(hdVehicle.wheels[i].spinRate, 0.0) << "wheel " << i << " step " << n;
  }
  EXPECT_TRUE(acted);
  EXPECT_GT(HDForwardSpeed(), 5.0);
  EXPECT_LT(fabs(remainder(Heading() - heading, 2.0 * kPi)), 2.0 * kPi / 180.0);
}

// A car that lands on its roof, sliding and with the throttle down: its tires carry nothing,
// and it slides to rest on its body, above the road, whether the road's surface names the
// friction of a body on it or not (then the body's friction on the ground is a default one).
TEST_F(HDScenarioTest, CarOnItsRoofRestsOnItsBodyWithoutTireForces) {
  for (const char *surface : {"DRY=1.0 COLLFRICT=0.5 LEGAL=TRUE", "DRY=1.0 LEGAL=TRUE"}) {
    SCOPED_TRACE(surface);
    scenario.Clear();
    ResetCase();
    std::filesystem::remove_all("roofground");
    std::filesystem::create_directories("roofground");
    for (const char *name : {"GROUND.VMH", "ground.scn"})
      std::filesystem::copy_file(Ground("flat") + "/" + name, std::string("roofground/") + name);
    WriteFile("roofground/specialfx.tec", std::string("[FEEDBACK]\nMATERIALS=\"ROAD\"\n") + surface + "\n");
    playerFile.shiftMode.value = 3;
    playerFile.autoClutch.value = 1;
    Start((std::filesystem::current_path() / "roofground").string(), 0.0, {{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -2}});
    if (HasFatalFailure()) return;
    HDVehicle &h = hdVehicle;
    h.PlaceAt(Vector3d(0.0, 1.5, 0.0), Vector3d(0.0, 0.0, kPi));  // rolled over about its length
    ASSERT_LT(h.chassis->orientation.m[1][1], -0.99);
    const Matrix3d &r = h.chassis->orientation;
    h.TakeOver(Vector3d(-r.m[0][2], -r.m[1][2], -r.m[2][2]) * 10.0, Vector3d());
    double mostLoad = 0.0;
    for (int n = 0; n < 2000; ++n) {
      scenario.Step();
      for (const HDWheel &w : h.wheels) mostLoad = std::max(mostLoad, w.load);
    }
    EXPECT_EQ(mostLoad, 0.0) << "a tire carried the car";
    EXPECT_LT(h.chassis->velocity.Length(), 0.05) << "still sliding";
    EXPECT_LT(h.chassis->orientation.m[1][1], -0.9) << "still on its roof";
    // Resting on the roof's corners: each at the road, none sunk into it.
    for (int k = 0; k < HDV_ROOF_POINTS; ++k) {
      const Vector3d p = h.chassis->position + h.chassis->orientation.Apply(h.roof[k]);
      EXPECT_NEAR(p.y, 0.0, 0.03) << "roof corner " << k;
    }
  }
}
