// The machine's devices under SDL's dummy video driver: key events pushed into SDL's queue
// reach the keyboard and the controls as a script's do, and SDL's virtual joysticks stand in
// for controllers.
#include <SDL.h>

#include "platform/sys_input.h"
#include "screens/apptextinput.h"
#include "platform/sys_window.h"
#include "tests/app/input/input_fixture.h"

namespace {

using namespace ktrn;

class SdlInputTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_TRUE(Sys_VideoInit());
  }
  void TearDown() override {
    InputTest::TearDown();
    Sys_VideoShutdown();
  }

  static void PushKey(int keyCode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(Sys_ScancodeFromKeyCode(keyCode));
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void PushKeyMod(int keyCode, bool down, Uint16 mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(Sys_ScancodeFromKeyCode(keyCode));
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // A person typing fast on a US keyboard: Shift around the capitals and the colon, each key
  // pressed and released before the next frame reads the keys.
  static void TypeQuickly(const char *text) {
    for (const char *c = text; *c; c++) {
      const bool shift = (*c >= 'A' && *c <= 'Z') || *c == ':';
      char plain = *c == ':' ? ';' : *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
      const int code = Sys_KeyCodeFromScancode(SDL_GetScancodeFromKey(SDL_Keycode(plain)));
      ASSERT_GT(code, 0) << *c;
      const Uint16 mod = shift ? KMOD_LSHIFT : 0;
      if (shift) PushKeyMod(0x2A, true, KMOD_LSHIFT);
      PushKeyMod(code, true, mod);
      PushKeyMod(code, false, mod);
      if (shift) PushKeyMod(0x2A, false, 0);
    }
  }
  // What the window manager's pump does between frames.
  static void Pump() {
    SysEvent ev;
    while (Sys_PollEvent(&ev)) {
    }
  }
};

TEST_F(SdlInputTest, PushedKeyEventsReachTheKeyboardAndTheControls) {
  StartSession();  // the machine's devices
  ASSERT_NE(hwInput.keyboard.device, nullptr);
  osMan.focus = true;
  PushKey(0x1E, true);
  PushKey(0x1C, true);
  Pump();
  Frame();
  EXPECT_TRUE(HasEvent(0x1E));
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 1);
  EXPECT_EQ(Control(CONTROL_MENU_SELECT).value, 1);
  Pump();
  Frame();
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 1) << "held: every frame";
  EXPECT_EQ(Control(CONTROL_MENU_SELECT).value, 0) << "one frame per press";
  PushKey(0x1E, false);
  PushKey(0x2A, true);
  PushKey(0xC8, true);
  Pump();
  Frame();
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 0);
  EXPECT_TRUE(HasEvent(0x80C8)) << "Shift with the Up arrow";
  hwInput.Exit();
  uint8_t keys[256];
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x2A], 0) << "the key state is dropped with the interface";
}

// Typed faster than the frames come, with Shift: the profile name and the host address reach
// their boxes whole and in order.
TEST_F(SdlInputTest, TextTypedWithinOneFrameReachesTheBoxesWhole) {
  StartSession();
  osMan.focus = true;
  AppTextInput name(474), host(478);  // the file-name and the address filters
  const struct {
    AppTextInput *box;
    const char *text;
  } cases[] = {{&name, "Kim"}, {&host, "10.0.0.7:34297"}};
  for (const auto &c : cases) {
    c.box->Refresh();
    TypeQuickly(c.text);
    Pump();
    Frame();
    c.box->TypeKeys(hwInput.keyboard.events, hwInput.keyboard.eventCount);
    EXPECT_STREQ(c.box->GetText(), c.text);
    c.box->BeginEdit(true);  // the front end's buffers are left empty
  }
}

TEST_F(SdlInputTest, VirtualJoystickIsReadAsAController) {
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 6, 30, 1);
  if (index < 0) GTEST_SKIP() << "SDL has no virtual joysticks here: " << SDL_GetError();
  StartSession();
  ASSERT_GE(hwInput.controllerCount, 1);
  HWJoystick &j = hwInput.controllers[0];
  ASSERT_NE(j.GetName(), nullptr);
  EXPECT_EQ(j.availability, JOY_READABLE | JOY_HAT0);
  SDL_Joystick *dev = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(dev, nullptr);
  SDL_JoystickSetVirtualAxis(dev, 0, 32767);
  SDL_JoystickSetVirtualAxis(dev, 1, -32768);
  SDL_JoystickSetVirtualButton(dev, 2, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(dev, 27, SDL_PRESSED);  // beyond 24: ignored
  SDL_JoystickSetVirtualHat(dev, 0, SDL_HAT_LEFTUP);
  Frame();
  EXPECT_FLOAT_EQ(j.value[0], 1.0f);
  EXPECT_FLOAT_EQ(j.value[1], -1.0f);
  EXPECT_EQ(j.value[6], 0.0f) << "an axis the device lacks rests";
  EXPECT_EQ(j.buttons[2], 1);
  EXPECT_EQ(j.pov[0], 31500u);
  EXPECT_EQ(j.pov[1], SYS_HAT_CENTRED);
  int lo, hi;
  EXPECT_TRUE(hwInput.source->AxisRange(j.handle, 5, &lo, &hi));
  EXPECT_EQ(hi, 65535);
  EXPECT_FALSE(hwInput.source->AxisRange(j.handle, 6, &lo, &hi));
  hwInput.Exit();
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
