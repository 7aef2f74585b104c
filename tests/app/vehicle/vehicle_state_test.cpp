// What a car publishes and hands on: graphics-state and backfire records, the pit repair and
// service records it takes, exhaust effects, Euler angles, received states and its reference
// point, the shown height of a remote car and what leaving the player withdraws.
#include <cmath>
#include <cstring>

#include "records/records.h"
#include "tests/app/vehicle/plane_ground.h"
#include "tests/app/vehicle/slots_fixture.h"
#include "vehicle/htree.h"

using namespace ktrn;

namespace {

class VehicleState : public SlotsTest {
protected:
  Vehicle &car = slots[3].vehicle;
  void SetUp() override {
    SlotsTest::SetUp();
    slots[3].vehicle.control = CONTROL_AI;
  }
  static void At(double t) { frameClocks.gameClock = t; }
};

}  // namespace

TEST_F(VehicleState, GraphicsStatesGoOutWhenChangedAtMostEightTimesASecond) {
  // The first goes out at once; 0.1 s later a changed state waits; after 0.125 s it goes.
  At(10.0);
  car.SendGraphicsState();
  ASSERT_EQ(outgoingRecords.count, 1);
  const PackedRecord &first = outgoingRecords.records[0];
  EXPECT_EQ(first.GetClass(), RECORD_EFFECT);
  EXPECT_EQ(first.GetType(), 2);
  EXPECT_EQ(first.GetOwner(), 3);
  EXPECT_EQ(first.value, 10.0f);
  car.graphics.wheels[3].discGlow = 1.0f;  // the last wheel's glow: the low nibble of byte 4
  At(10.1);
  car.SendGraphicsState();
  EXPECT_EQ(outgoingRecords.count, 1);
  At(10.13);
  car.SendGraphicsState();
  ASSERT_EQ(outgoingRecords.count, 2);
  EXPECT_EQ(outgoingRecords.records[1].payload[4], 0x0F);
  // Unchanged, it goes out again only after more than 4 s.
  const struct {
    double t;
    int count;
  } times[] = {{11.0, 2}, {14.13, 2}, {14.2, 3}, {14.4, 3}};
  for (const auto &c : times) {
    At(c.t);
    car.SendGraphicsState();
    EXPECT_EQ(outgoingRecords.count, c.count) << c.t;
  }
}

TEST_F(VehicleState, TheShortFormLeavesOutTheEffectPoints) {
  // The state is packed from the car's graphics as it goes out: wheels and glows alone keep the
  // short form; exhaust effects or effect points need all of it.
  VehGraphics &g = car.graphics;
  const struct {
    const char *what;
    void (*set)(VehGraphics &);
    int length;
  } cases[] = {
      {"nothing", [](VehGraphics &) {}, 6},
      {"wheel emission", [](VehGraphics &v) { v.wheels[0].emitCount = 9; }, 6},
      {"disc glow", [](VehGraphics &v) { v.wheels[1].discGlow = 0.5f; }, 6},
      {"white smoke", [](VehGraphics &v) { v.levels.exhaustEffects[0] = 1.0f; }, 18},
      {"effect point",
       [](VehGraphics &v) {
         v.effectPointsInUse = 1;
         v.effectPoints[2].count = 3;
       },
       18},
  };
  double t = 20.0;
  for (const auto &c : cases) {
    for (WheelGraphics &w : g.wheels) {
      w.emitCount = 0;
      w.discGlow = 0.0f;
    }
    memset(g.levels.exhaustEffects, 0, sizeof g.levels.exhaustEffects);
    memset(g.effectPoints, 0, sizeof g.effectPoints);
    g.effectPointsInUse = 0;
    g.levels.lowSpeedExhaust = 0.0f;
    c.set(g);
    memset(g.sentVisualState, 0xFF, sizeof g.sentVisualState);
    EmptyQueue(outgoingRecords);
    At(t += 1.0);
    car.SendGraphicsState();
    ASSERT_EQ(outgoingRecords.count, 1) << c.what;
    const PackedRecord &r = outgoingRecords.records[0];
    EXPECT_EQ(r.GetLength(), c.length) << c.what;
    EXPECT_EQ(memcmp(r.payload, g.packedVisualState, size_t(c.length)), 0) << c.what;
  }
}

TEST_F(VehicleState, BackfiresAreRecordedAtMostEveryFourAndAHalfSeconds) {
  car.time = 7.5f;
  const struct {
    double t;
    int count;
  } times[] = {{10.0, 1}, {12.0, 1}, {14.5, 1}, {14.6, 2}, {19.0, 2}, {19.2, 3}};
  for (const auto &c : times) {
    At(c.t);
    car.RecordSoundEvent();
    EXPECT_EQ(outgoingRecords.count, c.count) << c.t;
  }
  const PackedRecord &r = outgoingRecords.records[0];
  EXPECT_EQ(r.GetClass(), RECORD_EFFECT);
  EXPECT_EQ(r.GetType(), 0);
  EXPECT_EQ(r.GetLength(), 0);
  EXPECT_EQ(r.GetOwner(), 3);
  EXPECT_EQ(r.value, 7.5f);  // the vehicle time
}

TEST_F(VehicleState, AFullQueueHasItsLastRecordRewritten) {
  for (int i = 0; i < RECORD_QUEUE_LIMIT; ++i) outgoingRecords.Alloc()->header = 0;
  ASSERT_EQ(outgoingRecords.end, RECORD_QUEUE_LIMIT);
  At(30.0);
  car.RecordSoundEvent();
  At(31.0);
  car.SendGraphicsState();
  EXPECT_EQ(outgoingRecords.end, RECORD_QUEUE_LIMIT);
  EXPECT_EQ(outgoingRecords.count, RECORD_QUEUE_LIMIT);
  const PackedRecord &last = outgoingRecords.records[RECORD_QUEUE_LIMIT];
  EXPECT_EQ(last.GetType(), 2);  // the graphics state took the backfire's place
  EXPECT_EQ(last.value, 31.0f);
}

TEST_F(VehicleState, ExhaustValuesFollowTheEngineOnlyWhenMarked) {
  car.revLimit = 1000.0f;
  car.engineSpeed = 800.0f;
  car.throttle = 0.6f;
  const float derived = 0.8f * 0.8f * 0.8f * 0.6f * 0.5f;
  const struct {
    float value, shown;
  } cases[] = {{EXHAUST_FOLLOWS_ENGINE, derived}, {0.0f, 0.0f}, {0.7f, 0.7f}, {-1.0f, -1.0f}};
  for (const auto &c : cases) {
    for (float &e : car.engineFailure) e = c.value;
    car.engineFailure[1] = 0.25f;
    car.UpdateExhaustEffects();
    EXPECT_FLOAT_EQ(car.effectLevels.exhaustEffects[0], c.shown) << c.value;
    EXPECT_FLOAT_EQ(car.effectLevels.exhaustEffects[2], c.shown) << c.value;
    EXPECT_FLOAT_EQ(car.effectLevels.exhaustEffects[1], 0.25f);
  }
}

TEST_F(VehicleState, AnglesOfARoundedMatrixStayFinite) {
  for (int element : {0, 1}) {
    Matrix3 m;
    m.SetIdentity();
    // Pitched a quarter turn, rounded a little past it.
    m.m[1][1] = 0.0f;
    m.m[2][2] = 0.0f;
    m.m[1][2] = element == 0 ? 1.0000001f : -1.0000001f;
    m.m[2][1] = element == 0 ? -1.0000001f : 1.0000001f;
    Vector3 a;
    OrientationAngles(m, a);
    EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z)) << element;
    EXPECT_NEAR(std::fabs(a.x), 1.5707964f, 1e-6f);
    EXPECT_EQ(a.z, 0.0f);
  }
  // A car integrated with such an orientation keeps finite angles.
  car.orientation.SetIdentity();
  car.orientation.m[1][1] = car.orientation.m[2][2] = 0.0f;
  car.orientation.m[1][2] = 1.0000001f;
  car.orientation.m[2][1] = -1.0000001f;
  car.Integrate(0.0125f);
  EXPECT_TRUE(std::isfinite(car.angles.x) && std::isfinite(car.angles.y) && std::isfinite(car.angles.z));
}

TEST_F(VehicleState, PitRecordsRepairAndServiceTheCar) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  const struct {
    int owner, type, before, after;
  } repairs[] = {{3, 3, FAILURE_DEGRADED, FAILURE_NONE}, {3, 3, FAILURE_FAILED, FAILURE_FAILED},
                 {3, 4, FAILURE_DEGRADED, FAILURE_DEGRADED}, {16, 3, FAILURE_DEGRADED, FAILURE_DEGRADED}};
  for (const auto &c : repairs) {
    Vehicle &v = slots[c.owner].vehicle;
    v.failureState = c.before;
    r.SetHeader(RECORD_PIT, c.type, 0, c.owner, 1.0f, DELIVERY_NORMAL);
    r.Apply();
    EXPECT_EQ(v.failureState, c.after) << c.owner << " " << c.type;
    v.failureState = FAILURE_NONE;
  }
  car.pitAction.SetTaskNeeded(true, PIT_TASK_SERVICE);
  car.pitAction.SetTaskNeeded(true, PIT_TASK_SUSPENSION);
  r.SetHeader(RECORD_PIT, 4, 0, 3, 1.0f, DELIVERY_NORMAL);
  r.Apply();
  EXPECT_EQ(car.pitAction.tasks[PIT_TASK_SERVICE].count, 1);
  EXPECT_EQ(car.pitAction.tasks[PIT_TASK_SUSPENSION].count, 2);
}

TEST_F(VehicleState, ReceivedStatesSetTheBodyInBothFrames) {
  Matrix3 m;
  const Vector3 e{0.0f, 1.5707964f, 0.0f};  // facing +x
  EulerToMatrix(e, m);
  car.ApplyState(Vector3{1, 2, 3}, e, m, Vector3{-10, 0, 0}, Vector3{0, 0.5f, 0}, Vector3{0, 0, 4}, 3);
  EXPECT_EQ(car.gear, 3);
  EXPECT_NEAR(car.localVelocity.z, -10.0f, 1e-4f);  // forwards
  EXPECT_NEAR(car.localAcceleration.x, -4.0f, 1e-4f);  // world +z is the car's right
  car.fuelCapacity = 100.0f;
  car.mass = 600.0f;
  car.ApplyEngineState(700.0f, 0.5f, 0.25f);
  EXPECT_EQ(car.fuel, 50.0f);
  EXPECT_FLOAT_EQ(car.totalMass, 637.0f);
  EXPECT_EQ(car.throttle, 0.25f);
  car.ApplyEngineSpeed(650.0f, 1.0f);
  EXPECT_EQ(car.engineSpeed, 650.0f);
  // The graphics see the car a moment ahead, the car itself stays where it is.
  car.time = 2.0f;
  car.UpdateGraphicsAt(2.1f);
  EXPECT_NEAR(car.view.position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(car.view.angles.y, e.y + 0.05f, 1e-4f);
  EXPECT_EQ(car.position.x, 1.0f);
  car.control = CONTROL_REPLAY;
  car.view.position = Vector3{9, 9, 9};
  car.UpdateGraphicsAt(2.5f);
  EXPECT_EQ(car.view.position.x, 9.0f);
}

TEST_F(VehicleState, TheReferencePointLiesUnderTheGraphicsOrigin) {
  for (int i = 0; i < 2; ++i) {
    car.wheels[i].shownHeight = 0.05f;
    car.wheels[i].radius = 0.3f;
  }
  car.shape.bodyOffset[2] = -0.2f;
  const Vector3 r = car.GetReferencePointLocal();
  EXPECT_FLOAT_EQ(r.y, -0.25f);
  EXPECT_FLOAT_EQ(r.z, -0.2f);
  Quaternion q;
  EulerToQuaternion(Vector3{0.0f, 3.14159265f, 0.0f}, q);  // turned round
  const Vector3 p = car.GetPositionForReferencePoint(Vector3{10.0f, 0.0f, 10.0f}, q);
  EXPECT_NEAR(p.x, 10.0f, 1e-4f);
  EXPECT_NEAR(p.y, 0.25f, 1e-4f);
  EXPECT_NEAR(p.z, 9.8f, 1e-4f);
}

// A remote car's newest sample sets how high its interpolated body is shown: halfway between
// its centre-of-gravity height and the sample's height above the ground, that height held
// within 0.1 m of the centre of gravity's; off the ground the shown height stays.
TEST_F(VehicleState, ARemoteSampleSetsTheShownHeightAboveTheGround) {
  BuildPlaneGround(100.0);
  car.referenceHeight = 0.3f;
  const struct {
    float x, y, shown;
  } cases[] = {
      {0.0f, 0.35f, 0.325f},  // within the band
      {5.0f, 1.0f, 0.35f},    // far above: held at 0.4
      {-5.0f, 0.1f, 0.25f},   // sunk: held at 0.2
      {500.0f, 0.35f, 0.25f}, // beyond the ground: the last value stays
  };
  for (const auto &c : cases) {
    car.SetRemoteSamplePosition(Vector3{c.x, c.y, 2.0f});
    EXPECT_EQ(car.remoteSample.x, c.x);
    EXPECT_EQ(car.remoteSample.y, c.y);
    EXPECT_NEAR(car.displayHeight, c.shown, 1e-5f) << c.x << " " << c.y;
  }
  ClearPlaneGround();
}

// Taking the car from the player withdraws the driver's pit request and has its path found
// again, whether or not the session runs; handing it to the player keeps a request.
TEST_F(VehicleState, LeavingThePlayerWithdrawsThePitRequest) {
  const struct {
    int from, to;
    bool cancelled;
  } cases[] = {
      {CONTROL_PLAYER, CONTROL_AI, true},
      {CONTROL_PLAYER, CONTROL_REMOTE, true},
      {CONTROL_AI, CONTROL_PLAYER, false},
      {CONTROL_AI, CONTROL_REMOTE, false},
  };
  ASSERT_EQ(car.owner, &slots[3]);
  for (const auto &c : cases) {
    car.control = c.from;
    slots[3].wantsPitLane = 1;
    slots[3].relinkPath = 0;
    EXPECT_EQ(car.SetControl(c.to, false), c.to);
    EXPECT_EQ(car.control, c.to);
    EXPECT_EQ(slots[3].wantsPitLane, c.cancelled ? 0 : 1) << c.from << " to " << c.to;
    EXPECT_EQ(slots[3].relinkPath, c.cancelled ? 1 : 0) << c.from << " to " << c.to;
  }
}
