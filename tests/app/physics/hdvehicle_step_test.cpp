// The high-detail car's step: when it runs, its clock, how a sub-step is shortened, the spin
// angle kept within a turn, the brake-wear pit call and the re-seating of a thrown spindle.
#include <cmath>
#include <string>
#include <vector>

#include "tests/app/physics/hdvehicle_fixture.h"
#include "tests/app/vehicle/plane_ground.h"

using namespace ktrn;

namespace {

class HDStepTest : public HDVehicleTest {
protected:
  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Load(), 0) << TraceText();
  }
  void TearDown() override {
    timeScale = 1.0;
    ClearPlaneGround();
    HDVehicleTest::TearDown();
  }
};

}  // namespace

TEST_F(HDStepTest, ScaledTimeUnderTheMenusFreezesTheCarOtherwiseItSteps) {
  struct Case {
    double scale;
    bool menus;
    bool runs;
  };
  for (const Case &c : {Case{30.0, true, false}, Case{0.12, true, false}, Case{1.0, true, true},
                        Case{30.0, false, true}}) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " menus " << c.menus);
    ResetCase();
    ASSERT_EQ(Load(), 0);
    hdVehicle.time = 1.5;
    timeScale = c.scale;
    hdVehicle.context.inMenus = c.menus;
    const Vector3d before = hdVehicle.chassis->position;
    hdVehicle.Step(1.5025f);
    if (c.runs) {
      EXPECT_EQ(hdVehicle.time, (double)1.5025f);
      EXPECT_LT(hdVehicle.chassis->position.y, before.y) << "falls with nothing under it";
    } else {
      EXPECT_EQ(hdVehicle.time, 1.5);
      EXPECT_EQ(hdVehicle.chassis->position.y, before.y);
    }
  }
}

TEST_F(HDStepTest, TheClockEndsEveryStepAtTheCallersTime) {
  BuildPlaneGround(50.0);
  hdVehicle.PlaceAt(Vector3d(0.0, 0.6, 0.0), Vector3d());
  float clock = 0.0f;
  for (int k = 1; k <= 200; ++k) {
    clock = (float)(k * 0.0025);
    hdVehicle.Step(clock);
    ASSERT_EQ(hdVehicle.time, (double)clock) << "step " << k;
    ASSERT_GE(hdVehicle.lastSubsteps, 1);
  }
}

TEST_F(HDStepTest, RejectedSubstepsAreRedoneShorter) {
  const double h = hdVehicle.stepSize;
  EXPECT_EQ(hdVehicle.RedoLength(1.0, h), h);
  EXPECT_EQ(hdVehicle.RedoLength(0.5, h), 0.999 * 0.5 * h);
  EXPECT_EQ(hdVehicle.RedoLength(0.5, h), 0.4995 * h);
  EXPECT_EQ(hdVehicle.RedoLength(std::nextafter(0.5, 1.0), h), 0.5 * h);
  EXPECT_EQ(hdVehicle.RedoLength(0.9, h), 0.5 * h);
  EXPECT_EQ(hdVehicle.RedoLength(1e-9, h), 3.814697265625e-06);
  // At half rate a short sub-step's ratio is judged against the whole step: 0.3 over a
  // quarter step counts as 1.2 and is accepted.
  playerFile.halfRate.value = 1;
  EXPECT_EQ(hdVehicle.RedoLength(0.3, 0.25 * h), 0.25 * h);
  EXPECT_EQ(hdVehicle.RedoLength(0.2, 0.25 * h), 0.5 * 0.25 * h) << "counts as 0.8";
  EXPECT_EQ(hdVehicle.RedoLength(0.1, 0.25 * h), 0.999 * (0.1 * h / (0.25 * h)) * (0.25 * h)) << "counts as 0.4";
  EXPECT_EQ(hdVehicle.RedoLength(0.3, h), 0.999 * 0.3 * h) << "a whole step is never scaled";
}

TEST_F(HDStepTest, SpinAngleIsKeptWithinOneTurnWithItsSign) {
  hdVehicle.PlaceAt(Vector3d(0.0, 5.0, 0.0), Vector3d());
  for (HDWheel &w : hdVehicle.wheels) w.spinRate = 0.0;
  hdVehicle.wheels[0].spinAngle = -7.0;
  hdVehicle.wheels[1].spinAngle = 7.0;
  hdVehicle.wheels[2].spinAngle = 6.0;
  hdVehicle.Step(0.0025f);
  EXPECT_EQ(hdVehicle.wheels[0].spinAngle, -0.7168146928204138);
  EXPECT_EQ(hdVehicle.wheels[1].spinAngle, 0.7168146928204138);
  EXPECT_EQ(hdVehicle.wheels[2].spinAngle, 6.0);
}

TEST_F(HDStepTest, WornBrakeCallsForServiceOnEveryStepBelowAThird) {
  PitTask &task = slot.vehicle.pitAction.tasks[PIT_TASK_SERVICE];
  HDWheel &w = hdVehicle.wheels[HDW_REARLEFT];
  ASSERT_GT(w.initialThickness, w.failureThickness);
  const double range = w.initialThickness - w.failureThickness;
  w.discThickness = w.failureThickness + 0.331 * range;
  hdVehicle.CheckBrakeWear();
  EXPECT_EQ(task.count, 1);
  w.discThickness = w.failureThickness + 0.329 * range;
  for (int k = 0; k < 3; ++k) {
    hdVehicle.CheckBrakeWear();
    EXPECT_EQ(task.count, 2);
    task.count = 1;
    task.index = task.current = 0;  // the crew took note; the next check calls again
  }
}

TEST_F(HDStepTest, ThrownSpindleIsReseatedOnlyPastTheLimits) {
  HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  RigidBody *s = w.spindleBody;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(hdVehicle.chassis->orientation.m[0][0], 1.0) << "built level";
  const Vector3d home = s->position;
  struct Case {
    double ax, ay, az;
    bool reseated;
  };
  const double c = sqrt(1.0 - 0.49);
  for (const Case &k : {Case{0.5, 0.0, -sqrt(0.75), false}, Case{0.4999, 0.0, -sqrt(1.0 - 0.4999 * 0.4999), true},
                        Case{c, 0.7, 0.0, false}, Case{sqrt(1.0 - 0.7001 * 0.7001), -0.7001, 0.0, true}}) {
    SCOPED_TRACE(testing::Message() << "axle " << k.ax << " " << k.ay << " " << k.az);
    Matrix3d m;
    m.m[0][0] = k.ax;
    m.m[1][0] = k.ay;
    m.m[2][0] = k.az;
    s->orientation = m;
    s->position = home + Vector3d(0.0, 0.3, 0.0);
    hdVehicle.ReseatSpindles();
    if (k.reseated) {
      const Vector3d rest = hdVehicle.chassis->position + hdVehicle.chassis->orientation.Apply(w.restPosition);
      EXPECT_NEAR((s->position - rest).Length(), 0.0, 1e-12);
      EXPECT_GT(s->orientation.m[0][0], 0.99) << "back near the chassis axis";
    } else {
      EXPECT_EQ(s->position.y, home.y + 0.3);
      EXPECT_EQ(s->orientation.m[0][0], k.ax);
    }
  }
}

TEST_F(HDStepTest, PlacingTheCarForgetsTheTrackLeavesOfTheOldPlace) {
  BuildPlaneGround(50.0);
  hdVehicle.PlaceAt(Vector3d(0.0, 0.6, 0.0), Vector3d());
  for (int k = 1; k <= 40; ++k) hdVehicle.Step((float)(k * 0.0025));
  ASSERT_NE(hdVehicle.undertrayLeaf[0], nullptr);
  // A new ground frees the old leaves; a car placed on it must not look at them again.
  ClearPlaneGround();
  BuildPlaneGround(60.0);
  hdVehicle.PlaceAt(Vector3d(0.0, 0.6, 0.0), Vector3d());
  EXPECT_EQ(hdVehicle.undertrayLeaf[0], nullptr);
  EXPECT_EQ(hdVehicle.frontWingLeaf, nullptr);
  for (const HDWheel &w : hdVehicle.wheels) EXPECT_EQ(w.surfaceLeaf, nullptr);
  for (int k = 1; k <= 40; ++k) hdVehicle.Step((float)(0.1 + k * 0.0025));
  EXPECT_NE(hdVehicle.undertrayLeaf[0], nullptr);
}

// Whatever makes it so, a state that stops being finite goes no further than a step: spoilt
// between two steps it is found as the next step begins, spoilt within a step as it ends. The
// car takes the state the last finite step began with, every body in its built place about the
// chassis there and at rest; the first time is traced with the slot and what was not finite,
// later times are only counted.
TEST_F(HDStepTest, AStateThatStopsBeingFiniteIsCaughtInItsStep) {
  struct Case {
    const char *name;
    void (*spoil)();
    const char *traced;
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  static double bad;
  char what[200];
  const Case cases[] = {
      {"chassis velocity", [] { hdVehicle.chassis->velocity.x = bad; }, "BODY motion)"},
      {"spindle place", [] { hdVehicle.wheels[HDW_REARRIGHT].spindleBody->position.y = bad; }, "RR_SPINDLE place)"},
      {"wheel spin", [] { hdVehicle.wheels[HDW_FRONTRIGHT].spinRate = bad; }, "front right wheel spin)"},
      {"engine speed", [] { hdVehicle.engineSpeed = bad; }, "engine speed)"},
      {"brake temperature", [] { hdVehicle.wheels[0].brakeTemperature = bad; }, "front left brake)"},
      // A push that is not a number spoils the step that takes it: everything moved by it.
      {"outside push", [] { hdVehicle.AddExternalForce(hdVehicle.chassis->position, Vector3d(bad, 0.0, 0.0), 1.0); },
       "BODY place"},
  };
  for (const Case &c : cases) {
    for (const double value : {nan, inf}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << value);
      ResetCase();
      ASSERT_EQ(Load(), 0);
      BuildPlaneGround(50.0);
      std::vector<Vector3d> shape;
      for (int i = 0; i < hdVehicle.system.bodyCount; ++i)
        shape.push_back(hdVehicle.system.bodies[i].position - hdVehicle.chassis->position);
      hdVehicle.PlaceAt(Vector3d(3.0, 0.6, -4.0), Vector3d());
      float clock = 0.0f;
      for (int k = 1; k <= 40; ++k) hdVehicle.Step(clock = (float)(k * 0.0025));
      ASSERT_TRUE(hdVehicle.StateIsFinite(what, sizeof what));
      const Vector3d last = hdVehicle.chassis->position;

      bad = value;
      c.spoil();
      hdVehicle.Step(clock += 0.0025f);
      EXPECT_TRUE(hdVehicle.StateIsFinite(what, sizeof what)) << what;
      EXPECT_EQ(hdVehicle.nonFiniteEvents, 1);
      EXPECT_NEAR((hdVehicle.chassis->position - last).Length(), 0.0, 0.01) << "where it last was finite";
      for (int i = 0; i < hdVehicle.system.bodyCount; ++i) {
        const RigidBody &b = hdVehicle.system.bodies[i];
        const Vector3d about = hdVehicle.chassis->orientation.ApplyTransposed(b.position - hdVehicle.chassis->position);
        EXPECT_NEAR((about - shape[i]).Length(), 0.0, 0.001) << b.name;
        EXPECT_LT(b.velocity.Length(), 0.15) << b.name;
        EXPECT_LT(b.angularVelocity.Length(), 0.5) << b.name;
      }
      for (const HDWheel &w : hdVehicle.wheels) EXPECT_LT(fabs(w.spinRate), 0.5);
      const std::string log = TraceText();
      EXPECT_NE(log.find("Slot " + std::to_string(slot.slotIndex) + ": the high-detail car's state is not finite (" +
                         std::string(c.traced)),
                std::string::npos)
          << log;

      // It drives on from there; a second fault is counted, not traced again.
      for (int k = 0; k < 40; ++k) hdVehicle.Step(clock += 0.0025f);
      EXPECT_TRUE(hdVehicle.StateIsFinite(what, sizeof what)) << what;
      c.spoil();
      hdVehicle.Step(clock += 0.0025f);
      EXPECT_EQ(hdVehicle.nonFiniteEvents, 2);
      const std::string again = TraceText();
      EXPECT_EQ(again.find("not finite"), again.rfind("not finite")) << again;
      ClearPlaneGround();
    }
  }
}
