// Force feedback on a recording device in place of a controller's event device: which effects
// a profile creates on which capabilities, where they act, and what the per-frame update sends
// for given states of the player's car.
#include <cmath>
#include <cstring>

#include "physics/hdvehicle.h"
#include "platform/sys_ffb.h"
#include "presentation/specialfx.h"
#include "tests/app/input/input_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"

namespace {

using namespace ktrn;

const unsigned kEvery = SYS_FF_ALL;

class ForceFeedbackTest : public InputTest {
protected:
  RigidBody body;  // stands in for the high-detail chassis where the steering force is read
  SurfaceEffect rumbleStrip;
  HTreeLeaf rumbleLeaf;

  void SetUp() override {
    InputTest::SetUp();
    playerFile.ffbEffectsLevel.value = 4;
    playerFile.controls[CONTROL_STEER_LEFT].Bind(BINDING_INPUT, AxisInputCode(0, 0, true));
    game.paused = false;
    rumbleStrip.sounds[0] = 23;
    memset(&rumbleLeaf, 0, sizeof rumbleLeaf);
    rumbleLeaf.surface = &rumbleStrip;
  }

  void TearDown() override {
    hdVehicle.chassis = nullptr;
    hdVehicle.owner = nullptr;
    hdVehicle.aidLevels[AID_AUTOPIT] = 0;
    hdVehicle.guidedSteering = 0;
    dynMan.playerSlot = dynMan.viewSlot = nullptr;
    dynMan.hasLocalPlayer = 0;
    Slot &s = slots[0];
    for (VehicleWheel &w : s.vehicle.wheels) w.leaf = nullptr, w.spin = 0.0f;
    s.vehicle.pitAction.onPitLane = 0;
    game.paused = false;
    InputTest::TearDown();
  }

  // A wheel with force feedback of the given kinds as controller 1, and a session start.
  SysFFRecorder *StartWheel(unsigned kinds) {
    Load("0 joy 1 connect Wheel\n");
    script->ffbKinds[0] = kinds;
    StartSession();
    return script->recorders[0];
  }

  // The local player drives slot 0 and the camera follows it; the high-detail model serves it.
  Slot &PlayerCar() {
    Slot &s = slots[0];
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = dynMan.viewSlot = &s;
    s.vehicle.control = CONTROL_PLAYER;
    hdVehicle.chassis = &body;
    hdVehicle.owner = &s;
    for (HDWheel &w : hdVehicle.wheels) w.detached = 0, w.gripUsage = 1.0;
    hdVehicle.steeringFFBMult = 1.0;
    hdVehicle.frontLateralForce = 0.0;
    return s;
  }

  static const FFBEffectSlot &EffectSlot(int k) { return hwInput.forceFeedback.slots[k]; }
  // The last parameters sent for a slot, in kernel units.
  static const SysFFEffect *Sent(SysFFRecorder *r, int k) { return r->LastUpload(EffectSlot(k).id); }
  static int Uploads(SysFFRecorder *r, int k) {
    int n = 0;
    for (const SysFFCall &c : r->calls) n += c.op == SYS_FFOP_UPLOAD && c.id == EffectSlot(k).id ? 1 : 0;
    return n;
  }
};

TEST_F(ForceFeedbackTest, LevelZeroCreatesNothing) {
  playerFile.ffbEffectsLevel.value = 0;
  SysFFRecorder *r = StartWheel(kEvery);
  EXPECT_EQ(hwInput.forceFeedback.effectsExist, 0) << "so the dynamics manager never runs the update";
  EXPECT_TRUE(r == nullptr || r->calls.empty());
  for (int k = 0; k < FFB_SLOTS; ++k) EXPECT_EQ(EffectSlot(k).device, nullptr) << k;
}

TEST_F(ForceFeedbackTest, SteerLeftOnXMinusGivesTheSteeringEntryAndThePedalsFollowIt) {
  SysFFRecorder *r = StartWheel(kEvery);
  ASSERT_NE(r, nullptr);
  const HWForceFeedback &f = hwInput.forceFeedback;
  EXPECT_EQ(f.axes[FFB_STEER].joystick, &hwInput.controllers[0]);
  EXPECT_EQ(f.axes[FFB_STEER].offset, 0);
  EXPECT_EQ(f.axes[FFB_STEER].direction, -1);
  // Neither pedal is on a force-feedback axis: both groups use the steering axis.
  for (int g : {FFB_THROTTLE, FFB_BRAKE}) {
    EXPECT_EQ(f.axes[g].joystick, &hwInput.controllers[0]) << g;
    EXPECT_EQ(f.axes[g].direction, -1) << g;
  }
  EXPECT_EQ(playerFile.ffbThrottleFXOnSteerAxis.value, 1);
  EXPECT_EQ(playerFile.ffbBrakeFXOnSteerAxis.value, 1);
  // -X in the kernel's angles is "left".
  ASSERT_NE(Sent(r, FFB_SLOT_STEER), nullptr);
  EXPECT_EQ(Sent(r, FFB_SLOT_STEER)->direction, 0x4000);
}

TEST_F(ForceFeedbackTest, EffectKindsFollowTheDeviceCapabilities) {
  const struct {
    unsigned kinds;
    int expected[FFB_SLOTS];  // the device kind of each slot's effect, 0 for none
  } cases[] = {
      {kEvery,
       {SYS_FF_PERIODIC, SYS_FF_FRICTION, SYS_FF_DAMPER, SYS_FF_SPRING, 0, 0, SYS_FF_PERIODIC, 0, SYS_FF_CONSTANT,
        SYS_FF_PERIODIC, 0}},
      // Without periodic effects the steering force plays as a constant force, alone of them.
      {SYS_FF_CONSTANT, {SYS_FF_CONSTANT, 0, 0, 0, 0, 0, 0, 0, SYS_FF_CONSTANT, 0, 0}},
      // A pad with motors only: everything that shakes becomes rumble, conditions go.
      {SYS_FF_RUMBLE, {SYS_FF_RUMBLE, 0, 0, 0, 0, 0, SYS_FF_RUMBLE, 0, SYS_FF_RUMBLE, SYS_FF_RUMBLE, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kinds);
    SysFFRecorder *r = StartWheel(c.kinds);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < FFB_SLOTS; ++k) {
      const int kind = EffectSlot(k).device ? int(EffectSlot(k).deviceKind) : 0;
      EXPECT_EQ(kind, c.expected[k]) << "slot " << k;
    }
    for (const SysFFCall &call : r->calls)
      if (call.op == SYS_FFOP_UPLOAD) {
        EXPECT_TRUE(call.ok);
        if (c.kinds == SYS_FF_CONSTANT) {
          EXPECT_NE(call.effect.kind, unsigned(SYS_FF_PERIODIC));
        }
        if (c.kinds == SYS_FF_RUMBLE) {
          EXPECT_EQ(call.effect.kind, unsigned(SYS_FF_RUMBLE));
        }
      }
    // The gain only where the device has one; the same device counts as centred off without
    // an auto-centre command.
    bool sawGain = false;
    for (const SysFFCall &call : r->calls)
      if (call.op == SYS_FFOP_GAIN) sawGain = sawGain || (call.value == 65535 && call.ok);
    EXPECT_EQ(sawGain, (c.kinds & SYS_FF_GAIN) != 0);
    EXPECT_EQ(hwInput.forceFeedback.effectsExist, 1);
    hwInput.Post();
    EXPECT_EQ(r->Count(SYS_FFOP_REMOVE), r->Count(SYS_FFOP_UPLOAD)) << "every effect removed at the end";
    TearDown();
    SetUp();
  }
}

TEST_F(ForceFeedbackTest, TwoActuatorAxesShareOneSpringAndTheOthersLoseTheirSettings) {
  SysFFRecorder *r = StartWheel(kEvery);  // rumble makes Y an actuator too
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(hwInput.forceFeedback.actuatorCount[0], 2);
  const FFBEffectSlot &spring = EffectSlot(FFB_SLOT_SPRING1);
  ASSERT_NE(spring.device, nullptr);
  EXPECT_EQ(spring.conditionCount, 2);
  const SysFFEffect *e = Sent(r, FFB_SLOT_SPRING1);
  ASSERT_NE(e, nullptr);
  for (int a = 0; a < 2; ++a) {
    EXPECT_EQ(e->condition[a].rightCoeff, 16384) << "0.5 of full";
    EXPECT_EQ(e->condition[a].rightSaturation, 65535);
  }
  for (int a = 2; a < 8; ++a) {
    EXPECT_EQ(playerFile.springCoefficientPos[0][a].value, 0.0f) << a;
    EXPECT_EQ(playerFile.springSaturationNeg[0][a].value, 0.0f) << a;
  }
  EXPECT_EQ(playerFile.springCoefficientPos[0][1].value, 0.5f);
}

TEST_F(ForceFeedbackTest, PauseSwitchesTheActuatorsOffOnceAndSendsOnlySilence) {
  SysFFRecorder *r = StartWheel(kEvery);
  ASSERT_NE(r, nullptr);
  Slot &car = PlayerCar();
  car.vehicle.wheels[0].spin = car.vehicle.wheels[1].spin = -60.0f;
  car.vehicle.wheels[2].spin = car.vehicle.wheels[3].spin = -60.0f;
  car.vehicle.wheels[0].leaf = &rumbleLeaf;
  car.vehicle.engineSpeed = 500.0f;
  hdVehicle.frontLateralForce = -3000.0;
  hwInput.UpdateForceFeedback();
  const size_t before = r->calls.size();
  game.paused = true;
  for (int i = 0; i < 3; ++i) hwInput.UpdateForceFeedback();
  game.paused = false;
  hwInput.UpdateForceFeedback();
  int offs = 0, ons = 0;
  for (size_t i = before; i < r->calls.size(); ++i) {
    const SysFFCall &c = r->calls[i];
    if (c.op == SYS_FFOP_GAIN) (c.value == 0 ? offs : ons)++;
  }
  EXPECT_EQ(offs, 1);
  EXPECT_EQ(ons, 1);
  // Every upload between switching off and on again is silent.
  bool paused = false;
  int silent = 0;
  for (size_t i = before; i < r->calls.size(); ++i) {
    const SysFFCall &c = r->calls[i];
    if (c.op == SYS_FFOP_GAIN) paused = c.value == 0;
    if (!paused || c.op != SYS_FFOP_UPLOAD) continue;
    EXPECT_EQ(c.effect.magnitude, 0);
    EXPECT_EQ(c.effect.offset, 0);
    EXPECT_EQ(c.effect.level, 0);
    ++silent;
  }
  EXPECT_GE(silent, 3) << "the steering slot is sent silent in every paused frame";
  EXPECT_NE(Sent(r, FFB_SLOT_STEER)->offset, 0) << "the force is back after the pause";
}

TEST_F(ForceFeedbackTest, RumbleStripPullsTowardsTheSideOfTheWheelOnIt) {
  SysFFRecorder *r = StartWheel(kEvery);
  ASSERT_NE(r, nullptr);
  Slot &car = PlayerCar();
  for (VehicleWheel &w : car.vehicle.wheels) w.spin = -60.0f;
  const struct {
    bool left, right;
    float side;
    int offset;  // of the rumble on the second frame, kernel units
  } cases[] = {
      {true, false, 1.0f, -17203},  // 3500 x -1.5 x +1
      {false, true, -1.0f, 17203},
      {true, true, 0.0f, 0},
  };
  for (const auto &c : cases) {
    car.vehicle.wheels[0].leaf = c.left ? &rumbleLeaf : nullptr;
    car.vehicle.wheels[1].leaf = c.right ? &rumbleLeaf : nullptr;
    hwInput.UpdateForceFeedback();
    EXPECT_EQ(hwInput.forceFeedback.side, c.side);
    // The pull goes out with the next change of the wheel's rate.
    car.vehicle.wheels[1].spin = -61.0f;
    hwInput.UpdateForceFeedback();
    car.vehicle.wheels[1].spin = -60.0f;
    const SysFFEffect *e = Sent(r, FFB_SLOT_RUMBLE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, c.offset) << c.left << c.right;
    EXPECT_EQ(e->magnitude, 11468) << "0.35 of full";
    // Off the strip the rumble stops, ready to start again.
    for (VehicleWheel &w : car.vehicle.wheels) w.leaf = nullptr;
    const int stops = r->Count(SYS_FFOP_STOP);
    hwInput.UpdateForceFeedback();
    EXPECT_EQ(r->Count(SYS_FFOP_STOP), stops + 1);
  }
}

TEST_F(ForceFeedbackTest, SteeringForceExponentAndThreshold) {
  playerFile.ffbSteerForceGripWeight.value = 0.0f;  // k = 1: the force is the tyres' alone
  playerFile.ffbSteerForceAverageWeight.value = 1.0f;
  playerFile.ffbSteerVibeFreqMult.value = 0.0f;
  SysFFRecorder *r = StartWheel(kEvery);
  ASSERT_NE(r, nullptr);
  PlayerCar();
  const struct {
    float exponent;
    double lateral;  // of the front tyres, newtons (input max 11500)
    int offset;      // kernel units
  } cases[] = {
      {0.5f, -0.25 * 11500.0, 16384},  // sqrt(0.25) = 0.5 of full
      {2.0f, -0.25 * 11500.0, 2048},   // 0.0625 of full
      {2.0f, 0.25 * 11500.0, -2048},   // a positive input pulls the other way
      {1.5f, -0.25 * 11500.0, 4096},   // 0.125 of full
  };
  for (const auto &c : cases) {
    playerFile.ffbSteerForceExponent.value = c.exponent;
    hdVehicle.frontLateralForce = c.lateral;
    hwInput.UpdateForceFeedback();
    ASSERT_NE(Sent(r, FFB_SLOT_STEER), nullptr);
    EXPECT_EQ(Sent(r, FFB_SLOT_STEER)->offset, c.offset) << c.exponent << " " << c.lateral;
  }
  // The default threshold of 0.015 sends the smallest change; a threshold of 1 holds back
  // changes up to full force.
  playerFile.ffbSteerForceExponent.value = 1.0f;
  for (float thresh : {0.015f, 1.0f}) {
    playerFile.ffbSteerUpdateThresh.value = thresh;
    const int sent = Uploads(r, FFB_SLOT_STEER);
    for (int i = 1; i <= 3; ++i) {
      hdVehicle.frontLateralForce = -11.5 * i;  // 10 units of 10000 more each frame
      hwInput.UpdateForceFeedback();
    }
    EXPECT_EQ(Uploads(r, FFB_SLOT_STEER) - sent, thresh < 1.0f ? 3 : 0) << thresh;
  }
}

TEST_F(ForceFeedbackTest, AutopitWithoutMimicSteeringGivesNoForceAndNoRumble) {
  SysFFRecorder *r = StartWheel(kEvery);
  ASSERT_NE(r, nullptr);
  Slot &car = PlayerCar();
  for (VehicleWheel &w : car.vehicle.wheels) w.spin = -60.0f, w.leaf = &rumbleLeaf;
  hdVehicle.frontLateralForce = -5000.0;
  car.vehicle.pitAction.onPitLane = 1;
  hdVehicle.aidLevels[AID_AUTOPIT] = 1;
  EXPECT_TRUE(hwInput.IsFeedbackSuppressed());
  const int plays = r->Count(SYS_FFOP_PLAY);
  for (int i = 0; i < 3; ++i) hwInput.UpdateForceFeedback();
  EXPECT_EQ(Sent(r, FFB_SLOT_STEER)->offset, 0);
  EXPECT_EQ(r->Count(SYS_FFOP_PLAY), plays) << "the rumble never starts";
  // The guidance steering him has the same effect; driving himself he feels the car again.
  hdVehicle.aidLevels[AID_AUTOPIT] = 0;
  hdVehicle.guidedSteering = 1;
  EXPECT_TRUE(hwInput.IsFeedbackSuppressed());
  hdVehicle.guidedSteering = 0;
  EXPECT_FALSE(hwInput.IsFeedbackSuppressed());
  hwInput.UpdateForceFeedback();
  EXPECT_NE(Sent(r, FFB_SLOT_STEER)->offset, 0);
  EXPECT_GT(r->Count(SYS_FFOP_PLAY), plays);
}

TEST_F(ForceFeedbackTest, CollisionJoltPlaysOnceScaledByTheSetting) {
  SysFFRecorder *r = StartWheel(kEvery);
  ASSERT_NE(r, nullptr);
  PlayerCar();
  const double force[3] = {3000.0, 0.0, 4000.0}, torque[3] = {0.0, 0.0, 0.0};
  hwInput.forceFeedback.AddJolt(force, torque);
  const int plays = r->Count(SYS_FFOP_PLAY);
  hwInput.UpdateForceFeedback();
  const SysFFEffect *e = Sent(r, FFB_SLOT_JOLT);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->level, 2458) << "5000 N x 1.5 x 0.1 = 750 of 10000";
  EXPECT_EQ(e->length, 150);
  EXPECT_EQ(e->envelope.fadeLength, 100);
  EXPECT_EQ(r->Count(SYS_FFOP_PLAY), plays + 1);
  EXPECT_EQ(r->calls.back().value, 1) << "one iteration";
  EXPECT_EQ(hwInput.forceFeedback.joltForce[0], 0.0) << "the accumulator is cleared";
  hwInput.UpdateForceFeedback();
  EXPECT_EQ(r->Count(SYS_FFOP_PLAY), plays + 1) << "no force, no jolt";
}

TEST_F(ForceFeedbackTest, ControllerWithoutForcesGetsNoEffects) {
  SysFFRecorder *r = StartWheel(SYS_FF_GAIN | SYS_FF_AUTOCENTER);
  EXPECT_EQ(r, nullptr) << "a device without forces is not force feedback";
  EXPECT_FALSE(hwInput.controllers[0].forceFeedback);
  EXPECT_EQ(hwInput.forceFeedback.effectsExist, 0);
  EXPECT_EQ(hwInput.forceFeedback.axes[FFB_STEER].joystick, nullptr);
}

}  // namespace
