// The one-line text entry: filters, capacity, width sample, the editing keys, friends, the
// clipboard, the password look and the caret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/buttongizmo.h"
#include "gui/textinputgizmo.h"
#include "platform/sys_files.h"
#include "platform/sys_window.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

class EndCounting : public TextInputGizmo {
public:
  int ends = 0;
  EndCounting(int filter = 0, bool keep = false) : TextInputGizmo(nullptr, nullptr, 0, false, filter, keep) {}
  void OnEditEnd() override { ends++; }
};

class PressCounting : public ButtonGizmo {
public:
  int presses = 0, releases = 0;
  PressCounting() : ButtonGizmo(0) {}
  int OnPressed() override {
    presses++;
    return 0;
  }
  int OnReleased() override {
    releases++;
    return 0;
  }
};

// Scan codes of the US layout.
enum : uint16_t { A = 0x1E, B = 0x30, C = 0x2E, W = 0x11, SPACE = 0x39, SLASH = 0x35, MINUS = 0x0C, DOT = 0x34,
                  ONE = 0x02, ESC = 1, BACK = 14, TAB = 15, RET = 28 };

class TextInput : public guitest::GizmoPageTest {
protected:
  bool video = false;
  void SetUp() override {
    GizmoPageTest::SetUp();
    video = Sys_VideoInit();  // the keyboard layout and the clipboard
    ASSERT_TRUE(video);
  }
  void TearDown() override {
    if (video) Sys_VideoShutdown();
    GizmoPageTest::TearDown();
  }
  static bool Type(TextInputGizmo &t, std::vector<uint16_t> codes) { return t.TypeKeys(codes.data(), (int)codes.size()); }
};

TEST_F(TextInput, FiltersByMode) {
  const struct {
    int mode;
    std::vector<uint16_t> typed;
    const char *set;  // through SetText, cut at the first refused character
    const char *typedText, *setText;
  } cases[] = {
      {1, {A, SPACE, B}, "my car", "a b", "my car"},      // a blank inside a name
      {1, {SPACE, A}, " car", "a", ""},                   // a leading blank refused
      {1, {A, SLASH, B}, "ab/cd", "ab", "ab"},            // the slash cuts the name
      {1, {A, DOT, B}, "a,b", "ab", "a"},                 // dots and commas
      {2, {ONE, DOT, ONE}, "10.0.0.1:6789", "1.1", "10.0.0.1:6789"},
      {2, {A, SPACE, MINUS, B}, "host-1", "ab", "host"},  // no blank, no hyphen
      {0, {A, SPACE, MINUS, SLASH}, "a|b", "a -/", "a"},  // "|" is never taken
  };
  for (const auto &c : cases) {
    TextInputGizmo t(nullptr, nullptr, 0, false, c.mode, false);
    Type(t, c.typed);
    EXPECT_STREQ(t.GetText(), c.typedText) << "mode " << c.mode << " " << c.set;
    t.SetText("");
    t.BeginEdit(true);
    EXPECT_EQ(t.SetText(c.set), 0);
    EXPECT_STREQ(t.GetText(), c.setText) << "mode " << c.mode << " " << c.set;
  }
  TextInputGizmo t(nullptr, nullptr, 0, false, 0, false);
  EXPECT_EQ(t.SetText(nullptr), -1);
  EXPECT_EQ(t.SetText("same"), 0);
  EXPECT_EQ(t.SetText("same"), -1);
  EXPECT_FALSE(t.IsCharAllowed(31));
  EXPECT_TRUE(t.IsCharAllowed(0xE9)) << "8-bit characters are printable";
}

TEST_F(TextInput, CapacityAndWidthSample) {
  Build();
  TextInputGizmo t(nullptr, nullptr, 8, false, 0, false);
  EXPECT_EQ(t.capacity, 8);
  EXPECT_TRUE(Type(t, {A, A, A, A, A, A, A, A, A, A}));
  EXPECT_STREQ(t.GetText(), "aaaaaaa");
  EXPECT_TRUE(Type(t, {B})) << "a full box still takes the key";
  EXPECT_STREQ(t.GetText(), "aaaaaaa");
  // Capacity 0 would let "capacity - 1" characters run past the buffer; 256 is beyond it.
  for (int bad : {0, -3, 256}) {
    t.SetCapacity(bad);
    EXPECT_EQ(t.capacity, 8) << bad;
  }
  t.SetCapacity(4);
  EXPECT_STREQ(t.GetText(), "aaa");
  TextInputGizmo ctor(nullptr, "toolong", 5, false, 0, false);
  EXPECT_STREQ(ctor.GetText(), "") << "an initial text as long as the limit is not copied";
  TextInputGizmo fits(nullptr, "abc", 5, false, 0, false);
  EXPECT_STREQ(fits.GetText(), "abc");
  fits.SetText("zz");
  fits.BeginEdit(true);
  EXPECT_STREQ(fits.GetText(), "abc") << "an edit starts from the initial text";

  // Every fixture character is 10 units wide: "WWWW" holds four.
  TextInputGizmo *w = Place(new TextInputGizmo(nullptr, nullptr, 0, false, 0, false), 100, 100, 300, 30);
  w->SetWidthSample("WWWW");
  EXPECT_TRUE(Type(*w, {A, B, A, B, A, B}));
  EXPECT_STREQ(w->GetText(), "abab");

  // An application buffer.
  char own[6] = "xyz";
  w->SetBuffer(own, sizeof own);
  EXPECT_STREQ(own, "") << "the edit restarts";
  Type(*w, {A, B, A, B, A, B, A});
  EXPECT_STREQ(own, "abab") << "the width sample still holds";
  w->SetWidthSample(nullptr);
  Type(*w, {A, A, A});
  EXPECT_STREQ(own, "ababa");
}

TEST_F(TextInput, EditingKeysAndFriends) {
  Build();
  PressCounting *ok = Place(new PressCounting, 10, 10, 50, 20, "OK");
  PressCounting *next = Place(new PressCounting, 10, 40, 50, 20, "NEXT");
  EndCounting *t = Place(new EndCounting, 100, 100, 300, 30, "BOX");
  t->AddFriendName("OK");
  t->OnPress();
  EXPECT_EQ(manager->GetKeyboardFocus(), t);
  EXPECT_TRUE(t->focused);
  EXPECT_TRUE(Type(*t, {A, B, BACK}));
  EXPECT_STREQ(t->GetText(), "a");
  EXPECT_FALSE(Type(*t, {55, 74, 78})) << "the keypad keys are the menus'";
  EXPECT_STREQ(t->GetText(), "a");

  // Tab with one friend name: nothing pressed, the keys still used.
  const uint16_t tab[] = {A, TAB, B};
  EXPECT_TRUE(t->OnChars(tab, 3));
  EXPECT_STREQ(t->GetText(), "a") << "no key of a Tab frame is typed";
  EXPECT_EQ(ok->presses + next->presses, 0);
  t->AddFriendName("NEXT");
  EXPECT_TRUE(t->OnChars(tab, 3));
  EXPECT_EQ(next->presses, 1);
  EXPECT_EQ(ok->presses, 0);

  // Escape with keepFocusOnEnter: the text empties, the edit goes on.
  t->keepFocusOnEnter = true;
  EXPECT_TRUE(Type(*t, {ESC}));
  EXPECT_STREQ(t->GetText(), "");
  EXPECT_TRUE(t->focused);
  EXPECT_EQ(manager->GetKeyboardFocus(), t);
  EXPECT_EQ(t->ends, 1);
  EXPECT_EQ(ok->presses, 0);
  // Without it, the edit ends (OnEditEnd twice), the focus goes and the first friend is pressed.
  t->keepFocusOnEnter = false;
  Type(*t, {A});
  EXPECT_TRUE(Type(*t, {ESC}));
  EXPECT_STREQ(t->GetText(), "");
  EXPECT_FALSE(t->focused);
  EXPECT_EQ(manager->GetKeyboardFocus(), nullptr);
  EXPECT_EQ(t->ends, 3);
  EXPECT_EQ(ok->presses, 1);
  EXPECT_EQ(ok->releases, 0) << "the mouse is not over OK";
  // Return keeps the text.
  t->OnPress();
  Type(*t, {A, RET});
  EXPECT_STREQ(t->GetText(), "a");
  EXPECT_EQ(ok->presses, 2);
  // A friend name naming nothing does nothing.
  t->friendNames[0] = "NOWHERE";
  t->OnPress();
  EXPECT_TRUE(Type(*t, {RET}));

  // Losing the focus ends the edit once.
  t->OnPress();
  const int before = t->ends;
  t->Tick();
  EXPECT_EQ(t->ends, before);
  manager->SetKeyboardFocus(ok);
  t->Tick();
  t->Tick();
  EXPECT_FALSE(t->focused);
  EXPECT_EQ(t->ends, before + 1);
  t->typingEnabled = false;
  EXPECT_FALSE(Type(*t, {A}));
}

TEST_F(TextInput, ClipboardKeys) {
  Build();
  TextInputGizmo *t = Place(new TextInputGizmo(nullptr, nullptr, 0, false, 0, false), 100, 100, 300, 30);
  t->OnPress();
  const uint16_t copy[] = {A, B, 0x102E, C};
  EXPECT_TRUE(t->OnChars(copy, 4));
  EXPECT_STREQ(t->GetText(), "") << "a Ctrl+C frame types nothing";
  ASSERT_TRUE(Sys_SetClipboardText("x|y"));
  Type(*t, {A});
  const uint16_t paste[] = {0x102F, B};
  EXPECT_TRUE(t->OnChars(paste, 2));
  EXPECT_STREQ(t->GetText(), "x") << "the paste restarts the edit and stops at the refused bar";
}

TEST_F(TextInput, PasswordStarsCaretAndLongText) {
  Build();
  TextInputGizmo *t = Place(new TextInputGizmo(nullptr, nullptr, 0, true, 0, false), 100, 100, 300, 30);
  t->AddAnchor(5, 5);
  t->AddAnchor(65, 25);  // six characters wide
  Type(*t, {A, B, A, B});
  const struct {
    bool focused;
    double clock;
    const char *drawn;
  } cases[] = {
      {false, 0.6, "105 107 ****"},
      {true, 0.6, "105 107 ****_"},  // one half-second: odd
      {true, 1.1, "105 107 ****"},   // two
      {true, 1.6, "105 107 ****_"},
  };
  log.Clear();
  for (const auto &c : cases) {
    t->focused = c.focused;
    frameClocks.realClock = c.clock;
    int tp = 600, bt = 0, l = 800, r = 0;
    t->DrawContent(tp, bt, l, r);
    EXPECT_EQ(Texts(), (std::vector<std::string>{c.drawn})) << c.clock;
  }
  t->password = false;
  t->focused = false;
  t->SetText("abcdefghij");
  int tp = 600, bt = 0, l = 800, r = 0;
  t->DrawContent(tp, bt, l, r);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"105 107 efghij"})) << "the end of a long text stays visible";
  EXPECT_EQ(l, 105);
  EXPECT_EQ(r, 165);
  t->SetText("");
  t->DrawContent(tp, bt, l, r);
  EXPECT_TRUE(Texts().empty());
  frameClocks.realClock = 0.0;
}

// A box the menu pages place without anchors writes its text and caret inside itself: 8 units
// in from its left edge, centred on its height (16-unit glyphs in a 40-unit box).
TEST_F(TextInput, WithoutAnchorsTheTextAndCaretAreDrawnInTheBox) {
  Build();
  TextInputGizmo *t = Place(new TextInputGizmo(nullptr, nullptr, 0, false, 0, false), 100, 200, 240, 40);
  t->SetText("Kim");
  t->focused = true;
  frameClocks.realClock = 0.6;
  int tp = 600, bt = 0, l = 800, r = 0;
  t->DrawContent(tp, bt, l, r);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"108 212 Kim_"}));
  EXPECT_EQ(l, 108);
  EXPECT_EQ(r, 332);
  // A text wider than the box keeps its end in view.
  t->SetText("10.0.0.7:34297 and more beyond");
  t->DrawContent(tp, bt, l, r);
  const std::vector<std::string> drawn = Texts();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], "108 212 34297 and more beyond_");
  frameClocks.realClock = 0.0;
}

}  // namespace
