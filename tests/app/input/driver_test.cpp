// Driver inputs: keyboard ramps, digital and analog steering, gear requests, clutch and mouse
// steering, with the profile's defaults unless a test says otherwise.
#include "tests/app/input/input_fixture.h"

namespace {

using namespace ktrn;

// Frame() reads the script and updates the controls, while Drive() advances the ramps by dt, so a
// test may call Drive() many times for one frame. The outputs are members and keep their values
// between calls.
class DriverTest : public InputTest {
protected:
  float steer = 0, thr = 0, brk = 0, hand = 0, clu = 0;
  int gear = 0;
  void Drive(float dt) { hwInput.GetDriverControls(dt, &steer, &thr, &brk, &hand, &clu, &gear); }
};

TEST_F(DriverTest, KeyboardThrottleRampsUpAndFallsFasterWhileBraking) {
  Start("0 key down 0x1E\n0.05 key up 0x1E\n0.05 key down 0x2C\n");
  Frame();
  Drive(0.0025f);
  // The throttle key ramps at 5 per second: 5 x 0.0025 = 0.0125.
  EXPECT_NEAR(thr, 0.0125f, 1e-6);
  // With the step above this makes 80 steps, 80 x 0.0125 = 1.0 up to float rounding. The step
  // after the loop must then give exactly 1.
  for (int i = 1; i < 80; ++i) Drive(0.0025f);
  EXPECT_NEAR(thr, 1.0f, 1e-5);
  Drive(0.0025f);
  EXPECT_EQ(thr, 1.0f) << "held at full";
  Frame();  // A released, Z (brake) held
  Drive(0.0025f);
  // With the brake held the throttle falls 1.5 times as fast as it rises: 1.5 x 0.0125 = 0.01875 a
  // step.
  EXPECT_NEAR(thr, 1.0f - 0.01875f, 1e-5);
  EXPECT_NEAR(brk, 0.0125f, 1e-6);
  Drive(0.0025f);
  EXPECT_NEAR(thr, 1.0f - 2 * 0.01875f, 1e-5);
}

// The seat the car's step takes its inputs from: each call is one step on the ramps, and the
// shift requests follow the shift controls of the frame.
TEST_F(DriverTest, TheSeatHandsEachStepItsRampedInputsAndShiftRequests) {
  Start("0 key down 0x1E\n");
  Frame();
  // The fields start with values that the call must replace, so a field it left alone would show
  // up in the checks.
  HDDriverInputs in{0.5, 0.5, 0.5, 0.5, 0.5, 3};
  hwInput.TakeDriverInputs(0.0025, &in);
  EXPECT_NEAR(in.throttle, 0.0125, 1e-6);
  EXPECT_EQ(in.brake, 0.0);
  EXPECT_EQ(in.gearRequest, -2);
  // There is no Frame() in between: the ramp moves with the calls, not with the frames.
  hwInput.TakeDriverInputs(0.0025, &in);
  EXPECT_NEAR(in.throttle, 0.025, 1e-6);

  ControlRecord &up = hwInput.controls[CONTROL_SHIFT_UP];
  ControlRecord &down = hwInput.controls[CONTROL_SHIFT_DOWN];
  ControlRecord &neutralControl = hwInput.controls[CONTROL_NEUTRAL];
  struct Case {
    int up, down, neutral, shift;
  };
  // Up alone asks for +1 and down alone for -1, while both together cancel to 0. Neutral is
  // reported separately, even along with a shift.
  for (const Case &c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 1}, Case{0, 1, 1, -1}, Case{1, 1, 0, 0}}) {
    up.value = c.up;
    down.value = c.down;
    neutralControl.value = c.neutral;
    // Both outputs start wrong on purpose, 9 and the opposite of the expected flag, so the checks
    // fail unless the call writes them.
    int32_t shift = 9;
    bool neutral = c.neutral == 0;
    hwInput.TakeShiftRequests(&shift, &neutral);
    EXPECT_EQ(shift, c.shift) << c.up << c.down;
    EXPECT_EQ(neutral, c.neutral != 0);
  }
  up.value = down.value = neutralControl.value = 0;

  EXPECT_TRUE(hwInput.IsBound(CONTROL_ACCELERATE));
  // The record is saved because the next lines overwrite it in the shared hwInput; it is put back
  // after the check.
  const ControlRecord kept = hwInput.controls[CONTROL_HORN];
  hwInput.controls[CONTROL_HORN].kind = CONTROL_KEY;
  hwInput.controls[CONTROL_HORN].code = KEY_NONE;
  EXPECT_FALSE(hwInput.IsBound(CONTROL_HORN));
  hwInput.controls[CONTROL_HORN] = kept;
  // The id just past the last control must count as unbound.
  EXPECT_FALSE(hwInput.IsBound(CONTROL_ID_COUNT));
}

TEST_F(DriverTest, DigitalSteeringComesBackFasterAndStopsAtTheCentre) {
  Start("0 key down 0x33\n0.05 key down 0x34\n");
  Frame();  // Steer Left only
  // Sets the wheel to the right of centre while the left key is held, so the step below is a
  // return towards the centre.
  hwInput.steering = 0.5f;
  Drive(0.025f);  // r = 0.2 x 0.025 x 10 = 0.05
  // The way back runs at four times r: 0.5 - 4 x 0.05 = 0.3.
  EXPECT_NEAR(steer, 0.3f, 1e-6);
  Frame();  // both held
  // With both keys held the wheel returns to the centre as well. It is only 0.02 away, less than
  // one step, so it must stop at 0 and then stay there.
  hwInput.steering = -0.02f;
  Drive(0.025f);
  EXPECT_EQ(steer, 0.0f) << "not past the centre";
  for (int i = 0; i < 3; ++i) Drive(0.025f);
  EXPECT_EQ(steer, 0.0f);
}

TEST_F(DriverTest, AnalogSteeringPassesThrough) {
  playerFile.controls[CONTROL_STEER_LEFT].Bind(BINDING_INPUT, 2);   // "JOY1 X-"
  playerFile.controls[CONTROL_STEER_RIGHT].Bind(BINDING_INPUT, 1);  // "JOY1 X+"
  playerFile.controls[CONTROL_ACCELERATE].Bind(BINDING_INPUT, 4);   // "JOY1 Y-"
  Start("0 joy 1 connect Wheel\n0 joy 1 axis X 0\n0 joy 1 axis Y 0\n0.05 joy 1 axis X 65535\n");
  Frame();
  Drive(0.0025f);
  EXPECT_FLOAT_EQ(steer, -1.0f);
  EXPECT_FLOAT_EQ(thr, 1.0f) << "no ramp for an analog throttle";
  Frame();
  Drive(0.0025f);
  // From full left to full right in a single step of 0.0025 s: an analog wheel is not ramped.
  EXPECT_FLOAT_EQ(steer, 1.0f);
}

TEST_F(DriverTest, GearRequestsWithAndWithoutButtonHold) {
  playerFile.controls[CONTROL_FIRST_GEAR].Bind(BINDING_KEY, 0x02);
  playerFile.controls[CONTROL_THIRD_GEAR].Bind(BINDING_KEY, 0x04);
  playerFile.gearSelectButtonHold.Set(1);
  Start("0.05 key down 0x02\n0.05 key down 0x04\n0.1 key up 0x04\n0.15 key up 0x02\n");
  ASSERT_TRUE(hwInput.gearControlsBound);
  Frame();
  Drive(0.0025f);
  EXPECT_EQ(gear, 0) << "none held: neutral";
  Frame();
  Drive(0.0025f);
  EXPECT_EQ(gear, 3) << "the highest held";
  Frame();
  Drive(0.0025f);
  EXPECT_EQ(gear, 1);
  // Drive() follows this setting without another Init(). With hold off and no gear key down the
  // request is -2, no new gear, where hold on gave 0 for neutral.
  playerFile.gearSelectButtonHold.Set(0);
  Frame();
  Drive(0.0025f);
  EXPECT_EQ(gear, -2);
}

TEST_F(DriverTest, UnboundGearControlsKeepTheLastRequest) {
  Start("");
  EXPECT_FALSE(hwInput.gearControlsBound);
  Frame();
  Drive(0.0025f);
  // The member starts at 0, so -2 proves that the call wrote it and did not ask for neutral.
  EXPECT_EQ(gear, -2);
}

TEST_F(DriverTest, ClutchKeyPressesAtOnceAndReleasesAtItsRate) {
  Start("0 key down 0x10\n0.05 key up 0x10\n");
  Frame();
  Drive(0.0025f);
  EXPECT_EQ(clu, 1.0f);
  Frame();
  Drive(0.0025f);
  // Pressing takes effect in one step, but releasing takes off only 0.005 in this one, leaving
  // 0.995.
  EXPECT_NEAR(clu, 1.0f - 0.2f * 0.025f, 1e-6);
}

TEST_F(DriverTest, HandbrakeRampsWithTheBrakeRate) {
  playerFile.controls[CONTROL_HANDBRAKE].Bind(BINDING_KEY, 0x39);
  Start("0 key down 0x39\n");
  Frame();
  Drive(0.01f);
  // 5 per second x 0.01 s = 0.05, the same slope as the brake key.
  EXPECT_NEAR(hand, 0.05f, 1e-6);
}

TEST_F(DriverTest, MouseDrivingSteersByMotionAndPedalsByButtons) {
  playerFile.mouseSteering.Set(1);
  playerFile.mouseThrottle.Set(1);
  playerFile.mouseBrakes.Set(1);
  Start("0 mouse move 800 300\n0 mouse button left down\n0 mouse button right down\n0.05 mouse move 0 300\n");
  // The numbers below depend on this bound: the pointer starts in the middle at 400, so moving to
  // 800 gives dx = 400, which is full lock.
  ASSERT_EQ(hwInput.mouse.right, 800);
  Frame();
  Drive(0.0025f);
  EXPECT_EQ(hwInput.mouse.dx, 400) << "half the bounds' width";
  EXPECT_FLOAT_EQ(steer, 1.0f);
  EXPECT_NEAR(thr, 0.0125f, 1e-6);
  EXPECT_NEAR(brk, 0.0125f, 1e-6);
  Frame();
  Drive(0.0025f);
  // Moving from 800 to 0 gives dx = -800, twice the half width, so the steering goes from 1 to 1 -
  // 2 = -1.
  EXPECT_FLOAT_EQ(steer, -1.0f) << "the whole way back and as far again";
}

}  // namespace
