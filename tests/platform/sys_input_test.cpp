// The input layer on SDL's dummy video driver: key state from the event queue, the key table,
// controllers and cursors.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>

#include "platform/sys_input.h"
#include "platform/sys_window.h"

namespace {

void Push(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushMod(SDL_Scancode sc, bool down, Uint16 mod, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushText(const char *text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  snprintf(e.text.text, sizeof e.text.text, "%s", text);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void Drain() {
  SysEvent ev;
  while (Sys_PollEvent(&ev)) {
  }
}

TEST(SysInput, KeyStateFollowsTheEventQueueWhileStarted) {
  ASSERT_TRUE(Sys_VideoInit());
  uint8_t keys[256];
  Push(SDL_SCANCODE_A, true);
  Drain();
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x1E], 0) << "nothing is kept before the keyboard starts";
  ASSERT_TRUE(Sys_KeyboardStart());
  ASSERT_TRUE(Sys_KeyboardStart());  // counted
  Push(SDL_SCANCODE_A, true);
  Push(SDL_SCANCODE_RCTRL, true);
  Push(SDL_SCANCODE_F13, true);  // no key code of ours
  Drain();
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x1E], 0x80);
  EXPECT_EQ(keys[0x9D], 0x80);
  int down = 0;
  for (uint8_t k : keys) down += k ? 1 : 0;
  EXPECT_EQ(down, 2);
  Push(SDL_SCANCODE_A, false);
  Drain();
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x1E], 0);
  Sys_KeyboardStop();
  Push(SDL_SCANCODE_B, true);
  Drain();
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x30], 0x80) << "still started once";
  Sys_KeyboardStop();
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x9D], 0) << "stopping forgets the keys";
  EXPECT_EQ(Sys_KeyCharacter(0x1E), 'a');
  EXPECT_EQ(Sys_KeyCharacter(0xC8), 0) << "arrows have no character";
  EXPECT_EQ(Sys_KeyCharacter(0x60), 0);
  Sys_VideoShutdown();
}

// A key pressed and released before anyone reads the keys is lost to the key bytes but kept
// in the queue of changes, in order; the characters follow Shift.
TEST(SysInput, KeyChangesAreQueuedInOrderAndShiftGivesItsCharacters) {
  ASSERT_TRUE(Sys_VideoInit());
  ASSERT_TRUE(Sys_KeyboardStart());
  SysKeyEvent ev[SYS_KEY_QUEUE + 8];
  Push(SDL_SCANCODE_A, true);
  Push(SDL_SCANCODE_A, false);
  Drain();
  uint8_t keys[256];
  Sys_KeyboardState(keys);
  EXPECT_EQ(keys[0x1E], 0) << "the bytes alone have lost the tap";
  ASSERT_EQ(Sys_KeyboardEvents(ev, 8), 2);
  EXPECT_TRUE(ev[0].keyCode == 0x1E && ev[0].down == 1);
  EXPECT_TRUE(ev[1].keyCode == 0x1E && ev[1].down == 0);
  EXPECT_EQ(Sys_KeyboardEvents(ev, 8), 0) << "taken once";

  // Auto-repeats change nothing; a reader that takes fewer leaves the rest for its next call.
  PushMod(SDL_SCANCODE_B, true, 0);
  PushMod(SDL_SCANCODE_B, true, 0, true);
  PushMod(SDL_SCANCODE_B, false, 0);
  Drain();
  ASSERT_EQ(Sys_KeyboardEvents(ev, 1), 1);
  EXPECT_EQ(ev[0].down, 1);
  ASSERT_EQ(Sys_KeyboardEvents(ev, 8), 1);
  EXPECT_EQ(ev[0].down, 0);

  // Of more changes than the queue holds, the oldest are lost.
  Push(SDL_SCANCODE_D, true);
  for (int i = 0; i < SYS_KEY_QUEUE / 2; i++) {
    Push(SDL_SCANCODE_C, true);
    Push(SDL_SCANCODE_C, false);
  }
  Drain();
  ASSERT_EQ(Sys_KeyboardEvents(ev, SYS_KEY_QUEUE + 8), SYS_KEY_QUEUE);
  EXPECT_TRUE(ev[0].keyCode == 0x2E && ev[0].down == 1) << "D's press, the oldest, is the one lost";

  // Shift: the layout's plain character shifted as on a US keyboard, unless the system has
  // typed the key's text, which is the layout's own.
  EXPECT_EQ(Sys_KeyCharacter(0x1E | 0x8000), 'A');
  EXPECT_EQ(Sys_KeyCharacter(0x27 | 0x8000), ':');
  EXPECT_EQ(Sys_KeyCharacter(0x27), ';');
  EXPECT_EQ(Sys_KeyCharacter(0x1E | 0x1000), 0) << "Ctrl+A is a command";
  PushMod(SDL_SCANCODE_2, true, KMOD_LSHIFT);
  PushText("\"");
  PushMod(SDL_SCANCODE_2, false, KMOD_LSHIFT);
  Drain();
  EXPECT_EQ(Sys_KeyCharacter(0x03 | 0x8000), '"') << "a layout whose Shift+2 is a quote";
  EXPECT_EQ(Sys_KeyCharacter(0x03), '2');
  Sys_KeyboardStop();
  Sys_VideoShutdown();
}

TEST(SysInput, KeyTableIsOneToOne) {
  bool seen[256] = {};
  for (int i = 0; i < Sys_KeyTableSize(); ++i) {
    int sc, code;
    ASSERT_TRUE(Sys_KeyTableEntry(i, &sc, &code));
    ASSERT_TRUE(code > 0 && code < 256);
    EXPECT_FALSE(seen[code]) << std::hex << code;
    seen[code] = true;
  }
  EXPECT_EQ(Sys_KeyCodeFromScancode(SDL_SCANCODE_F13), -1);
  EXPECT_EQ(Sys_ScancodeFromKeyCode(0x59), -1);
}

TEST(SysInput, ControllersAndCursorsWithoutDevices) {
  EXPECT_EQ(Sys_JoystickCount(), 0) << "before the subsystem starts";
  EXPECT_EQ(Sys_JoystickOpen(0), nullptr);
  SysJoystickState st;
  EXPECT_FALSE(Sys_JoystickRead(nullptr, &st));
  EXPECT_FALSE(Sys_JoystickReopen(nullptr));
  ASSERT_TRUE(Sys_JoystickInit());
  const int before = Sys_JoystickCount();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  if (index >= 0) {
    Sys_JoystickUpdate();
    EXPECT_EQ(Sys_JoystickCount(), before + 1);
    SysJoystickInfo info;
    ASSERT_TRUE(Sys_JoystickDescribe(index, &info));
    EXPECT_EQ(info.axes, 2);
    EXPECT_FALSE(info.forceFeedback);
    SysJoystick *j = Sys_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(Sys_JoystickRead(j, &st));
    EXPECT_EQ(st.axes[0], 32768);
    EXPECT_EQ(st.axes[7], 32768);
    EXPECT_EQ(st.hats[0], SYS_HAT_CENTRED);
    SDL_JoystickDetachVirtual(index);
    Sys_JoystickUpdate();
    EXPECT_FALSE(Sys_JoystickRead(j, &st)) << "a removed device fails its read";
    EXPECT_FALSE(Sys_JoystickReopen(j));
    Sys_JoystickClose(j);
  }
  Sys_JoystickShutdown();
  uint32_t pixels[4] = {};
  EXPECT_EQ(Sys_CreateCursor(pixels, 2, 2, 0, 0), nullptr) << "no video system";
  Sys_DestroyCursor(nullptr);
}

}  // namespace

namespace {

// Without a video system no shape can be shown, but the one asked for is what the program
// reads back; a value outside the list changes nothing.
TEST(SysCursorShapes, TheShapeAskedForIsKept) {
  for (SysCursorShape shape : {SYS_CURSOR_HAND, SYS_CURSOR_GRAB, SYS_CURSOR_WAIT, SYS_CURSOR_ARROW}) {
    EXPECT_FALSE(Sys_SetCursorShape(shape)) << "no video system";
    EXPECT_EQ(Sys_CursorShape(), shape);
  }
  Sys_SetCursorShape(SYS_CURSOR_GRAB);
  EXPECT_FALSE(Sys_SetCursorShape(SYS_CURSOR_SHAPES));
  EXPECT_FALSE(Sys_SetCursorShape(SysCursorShape(-1)));
  EXPECT_EQ(Sys_CursorShape(), SYS_CURSOR_GRAB);
  Sys_SetCursor(nullptr);
  EXPECT_EQ(Sys_CursorShape(), SYS_CURSOR_ARROW) << "a cursor picture replaces the shape";
}

}  // namespace
