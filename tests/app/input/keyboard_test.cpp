// The keyboard: events by usage mode, modifiers, the 24-event list, focus, consumed keys and
// key names, driven by scripts of key events.
#include <cstdio>

#include "platform/sys_input.h"
#include "platform/sys_window.h"
#include "tests/app/input/input_fixture.h"

namespace {

using namespace ktrn;

std::string Key(double t, const char *dir, int code) {
  char line[64];
  snprintf(line, sizeof line, "%.3f key %s 0x%02X\n", t, dir, code);
  return line;
}

class KeyboardTest : public InputTest {
protected:
  // Runs frames up to `until`: the frame times at which the key produced an event.
  std::vector<double> EventTimes(int code, double until) {
    std::vector<double> times;
    while (Now() <= until + 1e-9) {
      const double t = Frame();
      if (hwInput.keyboard.state[code] & KEY_EVENT) times.push_back(t);
    }
    return times;
  }
};

TEST_F(KeyboardTest, UsageModesDecideHowHeldKeysRepeat) {
  // J is bound to nothing: it keeps the auto-repeat of setup.
  Start(Key(0, "down", 0x24) + Key(1.01, "up", 0x24));
  ASSERT_EQ(hwInput.keyboard.usage[0x24], 1);
  const std::vector<double> times = EventTimes(0x24, 1.1);
  const double expected[] = {0.0, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  ASSERT_EQ(times.size(), 7u);
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], frame + 1e-6) << "event " << i;
}

TEST_F(KeyboardTest, SingleKeysGiveOneEventPerPressAndEveryFrameKeysOneEachFrame) {
  // Space is a single-event key, Left Ctrl an every-frame key.
  Start(Key(0, "down", 0x39) + Key(0.3, "up", 0x39) + Key(0.4, "down", 0x39) + Key(0.6, "up", 0x39) +
        Key(0, "down", 0x1D) + Key(0.5, "up", 0x1D));
  ASSERT_EQ(hwInput.keyboard.usage[0x39], 0);
  ASSERT_EQ(hwInput.keyboard.usage[0x1D], 2);
  int spaceEvents = 0, ctrlEvents = 0;
  while (Now() < 0.8) {
    Frame();
    spaceEvents += HasEvent(0x39) || HasEvent(0x1039) ? 1 : 0;
    ctrlEvents += HasEvent(0x101D) ? 1 : 0;  // Ctrl's own event carries the Ctrl bit
  }
  EXPECT_EQ(spaceEvents, 2);
  EXPECT_EQ(ctrlEvents, 10);  // frames 0 to 0.45
}

TEST_F(KeyboardTest, ModifierBitsAndCapsLock) {
  Start(Key(0, "down", 0x2A) + Key(0, "down", 0x1E) + Key(0.1, "down", 0x3A) + Key(0.1, "up", 0x1E) +
        Key(0.15, "down", 0x1E) + Key(0.15, "down", 0x02));
  Frame();
  EXPECT_TRUE(HasEvent(0x801E)) << "Left Shift with A";
  EXPECT_TRUE(HasEvent(0x802A)) << "Shift's own event carries the shift bit";
  RunTo(0.15);
  EXPECT_TRUE(HasEvent(0x001E)) << "Caps Lock inverts the shift bit of letters";
  EXPECT_TRUE(HasEvent(0x8002)) << "and of nothing else";
}

TEST_F(KeyboardTest, MoreThan24EventsKeepTheFirst24AndTheStateOfTheRest) {
  // Horn is an every-frame control; bound to the 25th key it must still see the press.
  playerFile.controls[CONTROL_HORN].Bind(BINDING_KEY, 0x28);
  std::string text;
  for (int k = 0x10; k <= 0x28; ++k) text += Key(0, "down", k);
  Start(text);
  hwInput.keyboard.SetAllKeys(2);
  for (int i = 0; i < 3; ++i) {
    Frame();
    ASSERT_EQ(hwInput.keyboard.eventCount, KEY_EVENTS);
    EXPECT_EQ(hwInput.keyboard.events[0] & 0xFF, 0x10);
    EXPECT_EQ(hwInput.keyboard.events[23] & 0xFF, 0x27) << "kept in scan-code order";
    EXPECT_EQ(Control(CONTROL_HORN).value, 1);
  }
}

TEST_F(KeyboardTest, WithoutFocusAFrameHasNoEventsAndNewKeysReachNoControl) {
  Start("0 focus lost\n" + Key(0, "down", 0x1E) + "0.2 focus gained\n");
  RunTo(0.15);
  EXPECT_EQ(hwInput.keyboard.eventCount, 0);
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 0);
  EXPECT_EQ(hwInput.keyboard.state[0x1E], 0);
  Frame();  // 0.2: the focus is back and A counts as a new press
  EXPECT_TRUE(HasEvent(0x1E));
  EXPECT_EQ(Control(CONTROL_ACCELERATE).value, 1);
}

TEST_F(KeyboardTest, HeldKeysStayDownWhileTheFocusIsAway) {
  Start(Key(0, "down", 0x1E) + "0.1 focus lost\n" + Key(0.2, "up", 0x1E));
  RunTo(0.3);
  EXPECT_EQ(hwInput.keyboard.state[0x1E] & KEY_DOWN, KEY_DOWN) << "the state bytes are frozen";
  EXPECT_EQ(hwInput.keyboard.eventCount, 0);
}

TEST_F(KeyboardTest, ConsumedKeyIsHiddenForItsTimeAndThenCountsAsANewPress) {
  // Space gives one event per press: a second event proves the key was seen anew.
  Start(Key(0, "down", 0x39) + Key(2, "up", 0x39));
  RunTo(0.1);
  hwInput.keyboard.ConsumeKey(0x39, 0.3f);
  EXPECT_EQ(hwInput.keyboard.state[0x39], 0);
  std::vector<double> times = EventTimes(0x39, 0.6);
  ASSERT_EQ(times.size(), 1u);
  EXPECT_NEAR(times[0], 0.4, 1e-6);
}

TEST_F(KeyboardTest, ConsumeKeyClearsOnlyTheExactEventCode) {
  Start(Key(0, "down", 0x2A) + Key(0, "down", 0x1E) + Key(0, "down", 0x1F));
  Frame();
  hwInput.keyboard.ConsumeKey(0x1E, 0.0f);  // the event is 0x801E: not matched
  EXPECT_TRUE(HasEvent(0x801E));
  hwInput.keyboard.ConsumeKey(0x801F, 0.0f);
  EXPECT_FALSE(HasEvent(0x801F));
  EXPECT_EQ(hwInput.keyboard.eventCount, 3) << "the count stays";
  EXPECT_EQ(hwInput.keyboard.blockedUntil[0x1F], 0.0f);
}

// A key pressed and released between two frames is seen in the frame after it: its event, its
// state for that one frame and the one-per-press control it is bound to.
TEST_F(KeyboardTest, AKeyTappedForOneMillisecondIsSeen) {
  Start(Key(0.101, "down", 0x1C) + Key(0.102, "up", 0x1C) + Key(0.12, "down", 0x2A) + Key(0.121, "down", 0x25) +
        Key(0.122, "up", 0x25) + Key(0.123, "up", 0x2A) + Key(0.124, "down", 0x17) + Key(0.125, "up", 0x17));
  RunTo(0.1);
  EXPECT_EQ(hwInput.keyboard.eventCount, 0);
  Frame();  // 0.15
  ASSERT_EQ(hwInput.keyboard.eventCount, 4);
  const uint16_t inOrder[] = {0x1C, 0x802A, 0x8025, 0x0017};  // Return, Shift, Shift+K, i
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hwInput.keyboard.events[i], inOrder[i]) << i;
  EXPECT_TRUE(hwInput.keyboard.WasKeyPressed(0x1C, KEYS_DRIVING));
  EXPECT_EQ(Control(CONTROL_MENU_SELECT).value, 1);
  Frame();
  EXPECT_EQ(hwInput.keyboard.eventCount, 0);
  EXPECT_EQ(hwInput.keyboard.state[0x1C], 0);
  EXPECT_EQ(Control(CONTROL_MENU_SELECT).value, 0);
}

TEST_F(KeyboardTest, WasKeyPressedNeedsTheEventAndAReaderBit) {
  Start(Key(0, "down", 0x1C));
  Frame();
  EXPECT_TRUE(hwInput.keyboard.WasKeyPressed(0x1C, KEYS_DRIVING));
  EXPECT_FALSE(hwInput.keyboard.WasKeyPressed(0x1C, KEYS_CHAT));
  EXPECT_FALSE(hwInput.keyboard.WasKeyPressed(0x1D, KEYS_DRIVING));
  hwInput.keyboard.active = KEYS_CHAT;
  EXPECT_TRUE(hwInput.keyboard.WasKeyPressed(0x1C, KEYS_CHAT | KEYS_FRONTEND));
  Frame();
  EXPECT_FALSE(hwInput.keyboard.WasKeyPressed(0x1C, KEYS_CHAT)) << "Enter gives one event per press";
}

TEST(KeyNames, FixedTablesAndLayoutCharacters) {
  ASSERT_TRUE(Sys_VideoInit());  // the layout comes from the video system
  const struct {
    int code;
    const char *name;
  } cases[] = {{0xC8, "   UP"}, {0x60, ""},      {0x1E, "    A"},  {0x01, "  ESC"},  {0x1C, "ENTER"},
               {0x59, "    --"}, {0x5A, ""},     {0x9C, "KP ENT"}, {0xD7, "    --"}, {0xD8, ""},
               {0x02, "    1"},  {0x35, "    /"}, {-5, ""}};
  for (const auto &c : cases) EXPECT_STREQ(HWInput::KeyName(c.code), c.name) << std::hex << c.code;
  Sys_VideoShutdown();
}

TEST(KeyNames, EveryMappedKeyComesBackNamed) {
  ASSERT_TRUE(Sys_VideoInit());
  ASSERT_GT(Sys_KeyTableSize(), 100);
  for (int i = 0; i < Sys_KeyTableSize(); ++i) {
    int scancode = -1, code = -1;
    ASSERT_TRUE(Sys_KeyTableEntry(i, &scancode, &code));
    EXPECT_EQ(Sys_KeyCodeFromScancode(scancode), code);
    EXPECT_EQ(Sys_ScancodeFromKeyCode(code), scancode);
    const std::string name = HWInput::KeyName(code);
    EXPECT_NE(name, "") << std::hex << code;
    EXPECT_NE(name, "    --") << std::hex << code;
    EXPECT_NE(name, "    ") << "a character key without a character: " << std::hex << code;
  }
  EXPECT_FALSE(Sys_KeyTableEntry(Sys_KeyTableSize(), nullptr, nullptr));
  Sys_VideoShutdown();
}

}  // namespace
