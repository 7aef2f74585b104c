// Controls and bindings: the defaults, analog bindings, unknown codes, key capture and names,
// and the attract session.
#include "tests/app/input/input_fixture.h"

namespace {

using namespace ktrn;

// Adds nothing to InputTest but a suite name. The tests bind controls in playerFile before
// Start(), because the session start turns those bindings into control records. A later change
// needs hwInput.Init() or SetBinding() to reach a record. Script times are in seconds and one
// Frame() covers 0.05 of them, the first being time 0.
class ControlsTest : public InputTest {};

TEST_F(ControlsTest, DefaultKeysDriveTheirControls) {
  Start("0 key down 0x1E\n0 key down 0x1C\n0.3 key up 0x1E\n");
  int selectFrames = 0;
  // The tolerance guards against the summed frame times falling just short of 0.3. One pass too
  // many would read the key-up and fail the checks in the loop.
  while (Now() < 0.3 - 1e-9) {
    Frame();
    EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 1);
    EXPECT_EQ(Control(CONTROL_ACCELERATE).analog, 1.0f);
    // Enter stays down for the whole script, so a total of 1 means that holding it does not repeat
    // the selection.
    selectFrames += Control(CONTROL_MENU_SELECT).value;
  }
  EXPECT_EQ(selectFrames, 1) << "Enter is a single-event key";
  Frame();
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 0);
  EXPECT_EQ(Control(CONTROL_ACCELERATE).analog, 0.0f);
}

TEST_F(ControlsTest, AnalogBindingGivesTheMagnitudeAndAValueAboveOneHalf) {
  playerFile.controls[CONTROL_LOOK_UP].Bind(BINDING_INPUT, 4);  // "JOY1 Y-"
  // The raw axis runs from 0 to 65535 with its centre near 32768. For the minus half, 0 is full
  // deflection, 16384 is (32768 - 16384) / 32768 = 0.5, and 65535 lies in the plus half and reads
  // 0.
  Start("0 joy 1 connect Stick\n0.05 joy 1 axis Y 0\n0.1 joy 1 axis Y 16384\n0.15 joy 1 axis Y 65535\n");
  ASSERT_EQ(Control(CONTROL_LOOK_UP).kind, CONTROL_ANALOG);
  RunTo(0.05);
  EXPECT_FLOAT_EQ(Control(CONTROL_LOOK_UP).analog, 1.0f);
  EXPECT_EQ(Control(CONTROL_LOOK_UP).value, 1);
  RunTo(0.1);
  EXPECT_NEAR(Control(CONTROL_LOOK_UP).analog, 0.5f, 1e-3);
  EXPECT_EQ(Control(CONTROL_LOOK_UP).value, 0);
  RunTo(0.15);
  EXPECT_EQ(Control(CONTROL_LOOK_UP).analog, 0.0f) << "the other half of the axis";
}

TEST_F(ControlsTest, BindingsToCodesNoTableHoldsBindNothing) {
  playerFile.controls[CONTROL_HORN].Bind(BINDING_INPUT, 84);  // "MOUSE Z+"
  playerFile.controls[CONTROL_IGNITION].Bind(BINDING_KEY, 999);  // no such key
  playerFile.controls[CONTROL_STARTER].Bind(7, 0x1E);            // no such kind: left as it was
  Start("");
  // A rejected code still leaves a valid record: a key record on KEY_NONE with both input pointers
  // null, so nothing stale can be read through it.
  for (int id : {CONTROL_HORN, CONTROL_IGNITION}) {
    EXPECT_EQ(Control(id).kind, CONTROL_KEY) << id;
    EXPECT_EQ(Control(id).code, KEY_NONE) << id;
    EXPECT_EQ(Control(id).digitalInput, nullptr);
    EXPECT_EQ(Control(id).analogInput, nullptr);
  }
  // KEY_NONE here shows that the refused Bind() did not store 0x1E either.
  EXPECT_EQ(Control(CONTROL_STARTER).code, KEY_NONE);
}

TEST_F(ControlsTest, BindingKindForetellsTheRecordSetBindingMakes) {
  const struct {
    int control;
    Binding binding;
  } cases[] = {
      {CONTROL_ACCELERATE, {BINDING_KEY, 0x1E}},
      {CONTROL_BRAKE, {BINDING_INPUT, ButtonInputCode(0, 3)}},
      {CONTROL_STEER_LEFT, {BINDING_INPUT, AxisInputCode(0, 0, true)}},
      {CONTROL_STEER_RIGHT, {BINDING_INPUT, HatInputCode(1, 0, 2)}},
      {CONTROL_HORN, {BINDING_INPUT, 84}},  // no table holds it: a key record binding nothing
      {CONTROL_CLUTCH, {BINDING_KEY, 999}},
  };
  for (const auto &c : cases) playerFile.controls[c.control].Bind(c.binding.kind, c.binding.code);
  Start("");
  // The prediction is made from the binding alone and compared with the record that a real session
  // start built.
  for (const auto &c : cases) EXPECT_EQ(Control(c.control).kind, HWInput::BindingKind(c.binding)) << c.control;
  // The loop above would also pass if both sides agreed on a wrong kind, so the expected kinds are
  // spelled out here. An unknown binding kind gives -1.
  EXPECT_EQ(HWInput::BindingKind({BINDING_KEY, 0x1E}), CONTROL_KEY);
  EXPECT_EQ(HWInput::BindingKind({BINDING_INPUT, ButtonInputCode(0, 3)}), CONTROL_DIGITAL);
  EXPECT_EQ(HWInput::BindingKind({BINDING_INPUT, AxisInputCode(0, 0, true)}), CONTROL_ANALOG);
  EXPECT_EQ(HWInput::BindingKind({7, 0x1E}), -1);
}

TEST_F(ControlsTest, RebindingMovesTheKeyUsage) {
  Start("");
  ControlRecord &accel = hwInput.controls[CONTROL_ACCELERATE];
  ASSERT_EQ(hwInput.keyboard.usage[0x1E], 2);
  // The last argument is the usage. The value 2 makes the new button continuous, and the usage of
  // the key left behind must fall to 0.
  hwInput.SetBinding(accel, Binding{BINDING_INPUT, ButtonInputCode(2, 5)}, 2);
  EXPECT_EQ(accel.kind, CONTROL_DIGITAL);
  EXPECT_EQ(hwInput.keyboard.usage[0x1E], 0) << "the key it left";
  EXPECT_TRUE(accel.digitalInput->continuous);
  // Going back to a key must also clear digitalInput, or the record would still point at the
  // button.
  hwInput.SetBinding(accel, Binding{BINDING_KEY, 0x20}, 1);
  EXPECT_EQ(accel.code, 0x20);
  EXPECT_EQ(hwInput.keyboard.usage[0x20], 1);
  EXPECT_EQ(accel.digitalInput, nullptr);
}

TEST_F(ControlsTest, GearControlsFollowGearSelectButtonHold) {
  // Reverse Gear is control 25, so it gets input 13 + 25 - 25 = 13, "JOY1 B1", and the gears after
  // it get the codes that follow.
  for (int g = CONTROL_REVERSE_GEAR; g <= CONTROL_SEVENTH_GEAR; ++g) playerFile.controls[g].Bind(BINDING_INPUT, 13 + g - 25);
  playerFile.gearSelectButtonHold.Set(1);
  Start("");
  EXPECT_TRUE(Control(CONTROL_THIRD_GEAR).digitalInput->continuous);
  playerFile.gearSelectButtonHold.Set(0);
  // The continuous flag was set when the bindings were made, so Init() has to run again for the
  // changed setting to show in it.
  hwInput.Init();
  EXPECT_FALSE(Control(CONTROL_THIRD_GEAR).digitalInput->continuous);
}

TEST_F(ControlsTest, FilterBindKey) {
  // Pairs of key code and expected result: the same code means the key may be bound, -1 means it
  // is refused. Code 0x01 is the exception and comes back as 89.
  const int cases[][2] = {{0x01, 89},  {0x3F, -1}, {0x1E, 0x1E}, {0x36, -1}, {0x3B, -1}, {0x44, -1},
                          {0x47, -1},  {0x53, -1}, {0x54, 0x54}, {0x9C, -1}, {0xD3, -1}, {0xC8, 0xC8},
                          {0x2A, 0x2A}, {0xC6, 0xC6}};
  for (const auto &c : cases) EXPECT_EQ(HWInput::FilterBindKey(c[0]), c[1]) << std::hex << c[0];
}

TEST_F(ControlsTest, ControlAndBindingNames) {
  Start("");
  // Control ids run from 0 to 58, so 59 and -1 are the nearest ids outside the range on either
  // side.
  EXPECT_EQ(hwInput.GetControlName(59), nullptr);
  EXPECT_EQ(hwInput.GetControlName(-1), nullptr);
  EXPECT_STREQ(hwInput.GetControlName(25), "Reverse Gear");
  EXPECT_STREQ(hwInput.GetControlName(11), "Menu Val.Increase");
  EXPECT_STREQ(hwInput.GetControlName(58), "Quick Chat #10");
  EXPECT_STREQ(HWInput::BindingName(Binding{BINDING_KEY, 0xC8}), "   UP");
  EXPECT_STREQ(HWInput::BindingName(Binding{BINDING_INPUT, 13}), "JOY1 B1");
  EXPECT_STREQ(HWInput::BindingName(Binding{BINDING_INPUT, 250}), "");
  // A binding kind that does not exist gives null instead of text, so a caller must check before
  // using the name.
  EXPECT_EQ(HWInput::BindingName(Binding{2, 1}), nullptr);
}

TEST_F(ControlsTest, DetectKeyTakesTheFirstEventOfTheFrame) {
  Start("0.05 key down 0xC8\n0.1 key down 0x9D\n0.15 key up 0x9D\n0.2 key down 0x64\n");
  char text[16];
  int code;
  Frame();
  EXPECT_FALSE(hwInput.DetectKey(text, sizeof text, &code)) << "no events";
  Frame();
  ASSERT_TRUE(hwInput.DetectKey(text, sizeof text, &code));
  EXPECT_EQ(code, 0xC8);
  EXPECT_STREQ(text, "   UP");
  // Four bytes hold three characters and the terminator, so the name is cut to "CTR" while the
  // code is still reported in full.
  char small[4];
  Frame();  // Up (bound to Menu Up) gives one event per press; Right Ctrl's is first now
  ASSERT_TRUE(hwInput.DetectKey(small, sizeof small, &code));
  EXPECT_EQ(code, 0x9D);
  EXPECT_STREQ(small, "CTR");
  RunTo(0.2);
  // Makes sure that the key did arrive, so the false below comes from its code, 0x64, and not from
  // an empty frame.
  ASSERT_EQ(hwInput.keyboard.eventCount, 1);
  EXPECT_FALSE(hwInput.DetectKey(text, sizeof text, &code)) << "keys from 0x5A to 0x80 cannot be bound";
}

TEST_F(ControlsTest, AttractSessionReleasesEveryControlWhileRunning) {
  // The key is never released in this script. Its control can therefore return to 1 as soon as the
  // attract conditions end, without a new key event.
  Start("0 key down 0x1E\n0 joy 1 connect Wheel\n");
  autoLaunch.launched = true;
  autoLaunch.mode = 1;  // QuickRace
  game.phase = PHASE_RUN;
  Frame();
  for (int id = 0; id < CONTROL_ID_COUNT; ++id) EXPECT_EQ(Control(id).value, 0) << id;
  game.phase = PHASE_INIT;  // the front end still answers
  Frame();
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 1);
  autoLaunch.mode = 3;  // a multiplayer server is not a showcase
  game.phase = PHASE_RUN;
  Frame();
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 1);
}

TEST_F(ControlsTest, ChatTakesTheKeysFromTheControls) {
  Start("0 key down 0x1E\n");
  // Only the controls are cut off from the keyboard; the events of the frame are still collected
  // for the chat to read.
  hwInput.keyboard.active = KEYS_CHAT;
  Frame();
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 0);
  EXPECT_EQ(hwInput.keyboard.eventCount, 1) << "the chat still sees the key";
}

}  // namespace
