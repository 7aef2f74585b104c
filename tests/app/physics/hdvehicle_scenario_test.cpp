// The fixture car driven on the ground fixtures through the scripted runner that the tool uses:
// standing, coasting, braking, pulling away and running over bumps.
#include <cmath>
#include <string>

#include "physics/hdscenario.h"
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

std::string Ground(const char *name) { return std::string(ZEK_FIXTURES) + "/ground/" + name; }

double Heading() {
  const Matrix3d &r = hdVehicle.chassis->orientation;
  return atan2(-r.m[0][2], -r.m[2][2]);  // of the forward axis about the up axis
}

bool Finite(const Vector3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class HDScenarioTest : public HDVehicleTest {
protected:
  HDScenario scenario;

  void Start(const char *ground, double speed, std::initializer_list<HDScriptLine> lines) {
    ASSERT_EQ(Load(), 0) << TraceText();
    char message[256] = "";
    ASSERT_EQ(scenario.LoadGround(Ground(ground).c_str(), message, sizeof message), 0) << message;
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
