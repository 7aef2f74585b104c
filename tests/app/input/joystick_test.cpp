// Game controllers: axis shaping, publishing into the input tables, binding capture and the
// re-acquire of a removed device, with scripted controllers.
#include <cstring>

#include "tests/app/input/input_fixture.h"

namespace {

using namespace ktrn;

// Plays scripted controllers through the fixture's 0.05 s frames and checks what comes out at each
// stage: shaped axis values, input table entries, control values and the codes found while a
// binding is captured. Start parses the script and takes the manager through its session start, so
// profile settings and bindings have to be in place before it. After that each Frame lets due
// events act and updates the manager. Scripts count controllers and buttons from 1, while the code
// helpers and arrays count from 0.
class JoystickTest : public InputTest {
protected:
  // A frame with axis a of controller 1 at a raw value; its shaped value.
  float ShapeAt(int a, int raw) {
    // This writes the scripted device's state directly, with no event. Slot 0 is the script's joy
    // 1, which matches controllers[0] only because these tests connect no other controller.
    script->joysticks[0].state.axes[a] = raw;
    Frame();
    return hwInput.controllers[0].value[a];
  }
};

TEST_F(JoystickTest, ConnectedAtTimeZeroIsThereFromSetup) {
  // Script numbers are not kept as indices: joys 2, 5 and 7 become controllers 0, 1 and 2, and the
  // fourth, joy 8, gets no place.
  Start("0 joy 2 connect Pedals\n0 joy 5 connect Wheel Pro 3\n0 joy 7 connect Pad\n0 joy 8 connect Stick\n");
  EXPECT_EQ(hwInput.controllerCount, 3) << "the first three in the source's order";
  EXPECT_STREQ(hwInput.controllers[0].GetName(), "Pedals");
  EXPECT_STREQ(hwInput.controllers[1].GetName(), "Wheel Pro 3");
  EXPECT_STREQ(hwInput.controllers[2].GetName(), "Pad");
  EXPECT_EQ(hwInput.controllers[0].availability, JOY_READABLE | JOY_HAT0 | JOY_HAT1 | JOY_HAT2 | JOY_HAT3);
  hwInput.Post();
  EXPECT_EQ(hwInput.controllers[0].GetName(), nullptr) << "released at the session's end";
}

TEST_F(JoystickTest, AxisShapingByCentreDeadZoneAndSensitivity) {
  Start("0 joy 1 connect Wheel\n");
  HWJoystick &j = hwInput.controllers[0];
  // Raw values run from 0 to 65535, so a centre of 0.5 lies at 32767.5 and a dead zone of 0.1
  // takes 3276.75 off each side. Raw 36044 is 3276.5 above the centre and gives 0. The rest of the
  // travel is stretched to the full range: raw 1 is 32766.5 below the centre, giving -(32766.5 -
  // 3276.75) / 29490.75, just short of -1.
  const struct {
    float centre, dead, sens;
    int raw;
    float expected;
  } cases[] = {
      {0.5f, 0.0f, 1.0f, 65535, 1.0f},
      {0.5f, 0.0f, 1.0f, 0, -1.0f},
      {0.5f, 0.0f, 1.0f, 32768, 0.5f / 32767.5f},
      {0.5f, 0.1f, 1.0f, 32768 + 3276, 0.0f},  // within a twentieth of the range of the centre
      {0.5f, 0.1f, 1.0f, 32767 - 3276, 0.0f},
      {0.5f, 0.1f, 1.0f, 65535, 1.0f},
      {0.5f, 0.1f, 1.0f, 1, -(32767.5f - 3277.75f) / (32767.5f - 3276.75f)},
  };
  for (const auto &c : cases) {
    // The arguments go sensitivity, dead zone, centre, the reverse of the order of the fields in
    // the table.
    j.SetAxisParams(0, c.sens, c.dead, c.centre);
    EXPECT_NEAR(ShapeAt(0, c.raw), c.expected, 1e-6) << "raw " << c.raw << " dead zone " << c.dead;
  }
  // Sensitivity bends the response: 0 gives f squared, 2 gives 2f - f squared.
  const float f = (49151.0f - 32767.5f) / 32767.5f;
  j.SetAxisParams(0, 0.0f, 0.0f, 0.5f);
  // Here f is just under 0.5, so sensitivity 0 answers with about 0.25.
  EXPECT_NEAR(ShapeAt(0, 49151), f * f, 1e-6);
  // The mirrored raw value 16384 lies equally far below the centre; squaring must not lose its
  // sign.
  EXPECT_NEAR(ShapeAt(0, 65535 - 49151), -f * f, 1e-4);
  j.SetAxisParams(0, 2.0f, 0.0f, 0.5f);
  // At sensitivity 2 the same position gives about 1 - 0.25 = 0.75, more than the linear 0.5.
  EXPECT_NEAR(ShapeAt(0, 49151), 2 * f - f * f, 1e-6);
}

TEST_F(JoystickTest, PedalRestingAtItsMinimumReadsPositiveAboveIt) {
  Start("0 joy 1 connect Pedals\n");
  HWJoystick &j = hwInput.controllers[0];
  // A centre of 0 leaves no travel below the rest position, so the factor for that side is
  // expected to be 0 and even raw 1 has to read as positive.
  j.SetAxisParams(1, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(j.invLow[1], 0.0f);
  for (int raw : {1, 100, 30000, 65535}) EXPECT_GT(ShapeAt(1, raw), 0.0f) << raw;
  EXPECT_NEAR(ShapeAt(1, 65535), 1.0f, 1e-6);
}

TEST_F(JoystickTest, ProfileAxisSettingsApplyAtInit) {
  // The indices are controller, then axis. The profile holds half the sensitivity the controller
  // uses, so its default of 0.5 becomes the linear 1.0.
  playerFile.axisSensitivity[0][2].Set(0.0f);  // doubled: 0
  playerFile.axisDeadZone[0][2].Set(0.2f);
  playerFile.axisCenter[0][2].Set(1.0f);
  Start("0 joy 1 connect Wheel\n");
  const HWJoystick &j = hwInput.controllers[0];
  EXPECT_EQ(j.sensitivity[2], 0.0f);
  EXPECT_FLOAT_EQ(j.deadZone[2], 0.2f);
  // The profile's centre is a fraction of the range: 1.0 becomes raw 65535.
  EXPECT_FLOAT_EQ(j.centreRaw[2], 65535.0f);
  EXPECT_FLOAT_EQ(j.sensitivity[0], 1.0f) << "the default 0.5, doubled";
}

TEST_F(JoystickTest, AxesPublishIntoTheirPlusAndMinusHalves) {
  Start("0 joy 1 connect A\n0 joy 2 connect B\n0.05 joy 1 axis RZ 0\n0.05 joy 2 axis S1 65535\n");
  RunTo(0.05);
  // The minus half holds the signed value, -1 and not 1, while its plus half reads 0. The plus
  // code comes directly before the minus code, as with 11 and 12.
  EXPECT_FLOAT_EQ(FindAnalogInput(12)->value, -1.0f) << "JOY1 RZ-";
  EXPECT_FLOAT_EQ(FindAnalogInput(11)->value, 0.0f) << "JOY1 RZ+";
  EXPECT_FLOAT_EQ(FindAnalogInput(138)->value, 1.0f) << "JOY2 S1+";
  EXPECT_FLOAT_EQ(FindAnalogInput(139)->value, 0.0f) << "JOY2 S1-";
}

TEST_F(JoystickTest, HatsActivateOnlyTheirExactDirection) {
  Start("0 joy 1 connect Pad\n0.05 joy 1 hat 0 4500\n0.1 joy 1 hat 0 9000\n0.15 joy 1 hat 3 18000\n"
        "0.2 joy 1 hat 0 centre\n");
  // Directions count clockwise from up in steps of 9000 hundredths of a degree: 0 up, 1 right, 2
  // down, 3 left. The scripted 4500 lies between two of them and so matches neither.
  const int up = HatInputCode(0, 0, 0), right = HatInputCode(0, 0, 1);
  RunTo(0.05);
  EXPECT_EQ(FindDigitalInput(up)->value, 0) << "a diagonal sets neither";
  EXPECT_EQ(FindDigitalInput(right)->value, 0);
  // Hat 0 still points right from the event at 0.1, as a hat holds its angle until another event
  // changes it; hat 3 moves independently.
  RunTo(0.15);
  EXPECT_EQ(FindDigitalInput(right)->value, 1);
  EXPECT_EQ(FindDigitalInput(HatInputCode(0, 3, 2))->value, 1) << "JOY1 P3D";
  RunTo(0.2);
  EXPECT_EQ(FindDigitalInput(right)->value, 0);
  EXPECT_STREQ(InputCodeName(up), "JOY1 P0U");
}

TEST_F(JoystickTest, ButtonBoundToASingleEventControlIsActiveOneFramePerPress) {
  playerFile.controls[CONTROL_MENU_SELECT].Bind(BINDING_INPUT, ButtonInputCode(0, 0));
  playerFile.controls[CONTROL_HORN].Bind(BINDING_INPUT, ButtonInputCode(0, 1));
  Start("0 joy 1 connect Wheel\n0.1 joy 1 button 1 down\n0.1 joy 1 button 2 down\n0.4 joy 1 button 1 up\n"
        "0.5 joy 1 button 1 down\n0.7 joy 1 button 1 up\n");
  ASSERT_EQ(Control(CONTROL_MENU_SELECT).kind, CONTROL_DIGITAL);
  int selectFrames = 0, hornFrames = 0;
  while (Now() < 0.8) {
    Frame();
    selectFrames += Control(CONTROL_MENU_SELECT).value;
    hornFrames += Control(CONTROL_HORN).value;
  }
  EXPECT_EQ(selectFrames, 2) << "two presses";
  // The loop runs 16 frames, 0 to 0.75. Button 2 goes down at 0.1 and is not released, so only the
  // first two frames lack it, leaving 14.
  EXPECT_EQ(hornFrames, 14) << "a continuous control follows the button";
}

TEST_F(JoystickTest, AssigningAPedalFindsItsPlusCodeAndItsRest) {
  Start("0 joy 1 connect Pedals\n0 joy 1 axis Y 0\n0 joy 1 axis X 65535\n0.1 joy 1 axis Y 23000\n"
        "0.2 joy 1 axis X 30000\n");
  Frame();
  char text[16];
  int code = -1;
  // Passing true starts a capture and takes the present positions as the rest to compare with.
  // Later calls pass false, or the axis that moved would become its own reference.
  EXPECT_FALSE(hwInput.DetectControllerInput(text, sizeof text, &code, true)) << "nothing moved yet";
  RunTo(0.1);  // 23000 / 65535 = 0.351: past 0.35
  ASSERT_TRUE(hwInput.DetectControllerInput(text, sizeof text, &code, false));
  EXPECT_EQ(code, AxisInputCode(0, 1, false));
  EXPECT_STREQ(text, "JOY1 Y+");
  // Detection also writes to the profile: Y rested at raw 0, so its centre becomes 0.
  EXPECT_EQ(playerFile.axisCenter[0][1].value, 0.0f);
  // X rested at its maximum and moved down: the last match wins and its rest is the maximum.
  RunTo(0.2);
  char small[5];
  // X has moved 35535 / 65535 = 0.54 from its rest, and Y is still away from its own. Both match,
  // so Y supplies the code, yet the centre of X is stored as well.
  ASSERT_TRUE(hwInput.DetectControllerInput(small, sizeof small, &code, false));
  EXPECT_EQ(code, AxisInputCode(0, 1, false)) << "Y comes after X in the scan";
  EXPECT_STREQ(small, "JOY1") << "the caller's buffer size bounds the copy";
  EXPECT_EQ(playerFile.axisCenter[0][0].value, 1.0f);
}

TEST_F(JoystickTest, ButtonsAndHatsAreFoundInScanOrder) {
  Start("0 joy 1 connect A\n0 joy 2 connect B\n0.05 joy 1 button 24 down\n0.05 joy 2 hat 1 27000\n");
  Frame();
  char text[16];
  int code;
  Binding b;
  hwInput.DetectBinding(text, sizeof text, &b, true);
  RunTo(0.05);
  ASSERT_TRUE(hwInput.DetectBinding(text, sizeof text, &b, false));
  EXPECT_EQ(b.kind, BINDING_INPUT);
  // Button 24 of the first controller is down in the same frame, but the second controller is
  // scanned later and the last match wins.
  EXPECT_EQ(b.code, HatInputCode(1, 1, 3));
  EXPECT_STREQ(text, "JOY2 P1L");
  // With the hat centred again, the button that is still held becomes the last match, without a
  // new capture being started.
  script->joysticks[1].state.hats[1] = SYS_HAT_CENTRED;
  Frame();
  ASSERT_TRUE(hwInput.DetectControllerInput(text, sizeof text, &code, false));
  EXPECT_STREQ(text, "JOY1 B24");
}

TEST_F(JoystickTest, RemovedControllerKeepsItsValuesUntilItIsReacquired) {
  // The device is back at 0.5, but the manager does not look for it until 3.0; until then its last
  // reading goes on being published. The new connection starts at the resting raw value 32768, not
  // at the earlier 65535.
  Start("0 joy 1 connect Wheel\n0 joy 1 axis X 65535\n0.1 joy 1 remove\n0.5 joy 1 connect Wheel\n");
  Frame();
  EXPECT_FLOAT_EQ(hwInput.controllers[0].value[0], 1.0f);
  // The first try comes 3 s after the last one (the clock's start).
  RunTo(2.95);
  EXPECT_FLOAT_EQ(hwInput.controllers[0].value[0], 1.0f);
  EXPECT_FLOAT_EQ(FindAnalogInput(1)->value, 1.0f);
  RunTo(3.0);
  EXPECT_NEAR(hwInput.controllers[0].value[0], 0.5f / 32767.5f, 1e-6) << "reconnected at rest";
}

TEST(InputTables, CodesNamesAndSizes) {
  int analog = 0, digital = 0;
  for (int code = 0; code < INPUT_CODE_COUNT; ++code) {
    analog += FindAnalogInput(code) ? 1 : 0;
    digital += FindDigitalInput(code) ? 1 : 0;
    EXPECT_FALSE(FindAnalogInput(code) && FindDigitalInput(code)) << code;
    // The strict comparison leaves room for the terminating zero in a buffer of INPUT_NAME_SIZE.
    EXPECT_LT(strlen(InputCodeName(code)), size_t(INPUT_NAME_SIZE));
  }
  EXPECT_EQ(analog, ANALOG_INPUT_COUNT);
  EXPECT_EQ(digital, DIGITAL_INPUT_COUNT);
  const struct {
    int code;
    const char *name;
  } names[] = {{0, "    --"},   {1, "JOY1 X+"},   {12, "JOY1 RZ-"}, {13, "JOY1 B1"},  {36, "JOY1 B24"},
               {37, "    --"},  {40, "JOY2 X+"},  {84, "MOUSE Z+"}, {89, "MOUSE D"},  {115, "JOY1 P3L"},
               {131, "JOY2 P3L"}, {133, "JOY1 S0-"}, {151, "JOY3 RZ-"}, {175, "JOY3 B24"}, {180, "JOY3 P0U"},
               {199, "JOY3 S1-"}, {200, ""}};
  for (const auto &n : names) EXPECT_STREQ(InputCodeName(n.code), n.name) << n.code;
  // A name does not imply a table entry: code 84 is called MOUSE Z+ but is in neither table, so
  // callers have to allow for null from both lookups.
  EXPECT_EQ(FindAnalogInput(84), nullptr);
  EXPECT_EQ(FindDigitalInput(84), nullptr);
  EXPECT_FLOAT_EQ(FindAnalogInput(2)->lower, -1.0f);
  EXPECT_EQ(FindDigitalInput(HatInputCode(2, 2, 2))->angle, 18000);
}

}  // namespace
