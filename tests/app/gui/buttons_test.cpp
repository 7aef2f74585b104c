// Push buttons, toggles, check boxes, static texts and text boxes on the fixture font (every
// character 10 x 16 units on an 800 x 600 screen).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/attributeset.h"
#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/textgizmo.h"
#include "tests/app/gui/menu_fixture.h"

using namespace ktrn;
using guitest::MenuTest;

namespace {

// Globals outlive a single test, so each test using CountingButton resets both before it relies on
// them. releaseFails is what OnReleased returns, and anything but 0 refuses the release.
int released = 0, releaseFails = 0;

class Gizmos : public MenuTest {
protected:
  GuiLayer *layer = nullptr;
  GuiPage *page = nullptr;
  AttributeSet *set = nullptr;

  // Four GUI fonts F1..F4 on the fixture picture, told apart by colour; a set naming them.
  void Build() {
    // The manager and the fixture picture must exist before the fonts load, and the fonts must be
    // in the manager's list before the attribute set refers to them by name.
    Up();
    FixtureFont();
    // The lowest digit of each colour is the number of the font, which is how Texts can report the
    // font used for a line.
    const uint32_t colours[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    for (int i = 0; i < 4; i++) {
      GuiFont *f = new GuiFont(("F" + std::to_string(i + 1)).c_str(), "FIXTURE");
      ASSERT_TRUE(f->Load());
      f->colour = colours[i];
      f->next = manager->fonts;
      manager->fonts = f;
    }
    set = new AttributeSet(manager);
    set->SetName("look");
    for (int i = 0; i < 4; i++) set->SetFont(i, ("F" + std::to_string(i + 1)).c_str());
    manager->AddAttributeSet(set);
    layer = new GuiLayer(LAYER_NORMAL);
    // SetRect takes top, bottom, left, right, not the usual x and y pairs; Place turns x, y, width
    // and height into that order.
    layer->SetRect(0, 599, 0, 799);
    manager->AddLayer(layer);
    page = new GuiPage;
    layer->AddPage(page);
    manager->ShowPage(page, false, false);
  }
  template <class G> G *Place(G *g, int x, int y, int w, int h) {
    g->SetRect(y, y + h, x, x + w);
    // The attribute set is assigned before the gizmo is added to the page, so it has its fonts
    // from the start.
    g->attributeSet = set;
    manager->AddPageGizmo(g, layer, page);
    return g;
  }
  // The draw list's text lines as "colour x y text".
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const std::string &l : Lines("text")) {
      char font[64], text[128] = "";
      int x = 0, y = 0;
      float sx, sy;
      unsigned colour = 0;
      // Six conversions are enough, since a line with an empty text fails at the seventh and
      // should still be listed. The widths 63 and 127 leave room for the terminators.
      if (sscanf(l.c_str(), "text %63s %d %d %f %f %X \"%127[^\"]\"", font, &x, &y, &sx, &sy, &colour, text) >= 6)
        out.push_back(std::to_string(colour & 0xF) + " " + std::to_string(x) + " " + std::to_string(y) + " " + text);
    }
    // Clears the log once it is read, so the next call reports just what was drawn in between.
    log.Clear();
    return out;
  }
};

class CountingButton : public ButtonGizmo {
public:
  CountingButton() : ButtonGizmo(3) {}
  int OnReleased() override {
    released++;
    return releaseFails;
  }
};

TEST_F(Gizmos, ButtonLooksTable) {
  Build();
  ButtonGizmo b(0);
  const struct {
    int from;
    bool disabled, on;
    int pressed, focused;  // the state after SetPressedLook(on) and after SetFocusLook(on)
  } cases[] = {
      {0, false, true, 1, 2},  {1, false, false, 0, 1}, {2, false, false, 2, 0}, {2, false, true, 3, 2},
      {3, false, false, 2, 1}, {4, false, true, 1, 2},  {4, false, false, 0, 0}, {4, true, true, 4, 4},
      {1, false, true, 1, 3},  {7, false, true, 7, 7},
  };
  for (const auto &c : cases) {
    b.disabled = c.disabled;
    b.state = c.from;
    b.SetPressedLook(c.on);
    EXPECT_EQ(b.state, c.pressed) << c.from << " pressed " << c.on;
    // Put back because the first call may have changed it; both looks are tried from the same
    // start.
    b.state = c.from;
    b.SetFocusLook(c.on);
    EXPECT_EQ(b.state, c.focused) << c.from << " focused " << c.on;
  }
  b.disabled = false;
  b.state = 2;
  b.SetDisabled(true);
  // The focused look is not remembered: enabling again leads to 0, not back to 2.
  EXPECT_EQ(b.state, 4);
  b.SetDisabled(false);
  EXPECT_EQ(b.state, 0) << "leaving the disabled look";
}

TEST_F(Gizmos, PressReleaseDragOffAndDisabled) {
  Build();
  CountingButton *b = Place(new CountingButton, 100, 100, 100, 50);
  b->AddReleaseAction(ACTION_EXIT_GAME, "");
  b->SetCaption("OK");
  released = releaseFails = 0;
  // The point (150, 120) lies inside the button, which spans 100 to 200 across and 100 to 150
  // down. OnRelease compares the mouse with that rectangle.
  manager->mouse.x = manager->mouseX = 150;
  manager->mouseY = 120;
  EXPECT_EQ(b->OnFocus(), 0);
  EXPECT_EQ(b->state, 2);
  EXPECT_EQ(b->OnPress(), 0);
  EXPECT_EQ(b->state, 3);
  EXPECT_FALSE(Lines("quad").empty() && Lines("text").empty()) << "drawn at once";
  EXPECT_EQ(b->OnRelease(), 0);
  EXPECT_EQ(b->state, 2);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(manager->frontEndState, -1) << "the RELEASE actions ran";

  manager->frontEndState = 0;
  b->OnPress();
  // A release outside the rectangle takes back the pressed look but runs neither OnReleased nor
  // the actions, so frontEndState stays 0.
  manager->mouseX = 500;  // dragged off
  EXPECT_EQ(b->OnRelease(), -1);
  EXPECT_EQ(b->state, 2);
  EXPECT_EQ(manager->frontEndState, 0);
  EXPECT_EQ(b->OnLostFocus(), 0);
  EXPECT_EQ(b->state, 0);

  manager->mouseX = 150;
  // OnReleased is asked before the actions run, so its refusal keeps ACTION_EXIT_GAME from taking
  // effect.
  releaseFails = 1;
  b->OnPress();
  EXPECT_EQ(b->OnRelease(), -1) << "OnReleased refused";
  EXPECT_EQ(manager->frontEndState, 0);

  b->SetDisabled(true);
  EXPECT_EQ(b->OnPress(), -1);
  EXPECT_EQ(b->state, 4);
  EXPECT_EQ(b->OnFocus(), -1);
  log.Clear();
  b->Draw();
  // Two characters are 20 wide and 16 high, so centring gives x = 100 + (100 - 20) / 2 = 140 and y
  // = 100 + (50 - 16) / 2 = 117.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"4 140 117 OK"})) << "FONT4 while disabled, centred";
  b->SetDisabled(false);
  b->state = 2;
  b->Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"2 140 117 OK"}));
  b->state = 3;
  b->Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"3 140 117 OK"}));
  // The second caption holds the alignment letter. Refresh is called before drawing, and the text
  // then starts at the left edge, 100.
  b->captions[1] = "l";
  b->Refresh();
  b->state = 0;
  b->Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1 100 117 OK"}));
}

TEST_F(Gizmos, ReleaseWaitsForThePressAnimation) {
  Build();
  ASSERT_TRUE(guitest::WritePicture("anim.tga", 8, 8));
  AnimFrame *frames[4];
  // One base frame for each of the states 0 to 3. The two added below with frames[3] as their
  // parent form the animation of the pressed and focused look.
  for (int i = 0; i < 4; i++) frames[i] = set->AddFrame(0, 8, 0, 8, "anim.tga", false, false, nullptr);
  ASSERT_NE(frames[3], nullptr);
  set->AddFrame(0, 8, 0, 8, "anim.tga", false, false, frames[3]);
  set->AddFrame(0, 8, 0, 8, "anim.tga", false, false, frames[3]);
  ASSERT_EQ(set->CountSubFrames(3), 2);
  CountingButton *b = Place(new CountingButton, 100, 100, 100, 50);
  released = releaseFails = 0;
  manager->mouseX = 150;
  manager->mouseY = 120;
  b->state = 2;
  b->OnPress();
  // The release is accepted but put off, so the result is 0 although OnReleased has not been
  // called yet.
  EXPECT_EQ(b->OnRelease(), 0);
  EXPECT_TRUE(b->pendingRelease);
  EXPECT_EQ(released, 0);
  // The frame is set by hand to stand for time passing; Tick completes the release once the last
  // chained frame is reached.
  b->frameIndex = 1;
  b->Tick();
  EXPECT_EQ(released, 0) << "frame 1 of 2";
  b->frameIndex = 2;
  b->Tick();
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(b->pendingRelease);
  EXPECT_EQ(b->state, 2);
  // A focus with chained frames waits for the animation to play the sound.
  b->state = 0;
  set->AddFrame(0, 8, 0, 8, "anim.tga", false, false, frames[2]);
  EXPECT_EQ(b->OnFocus(), -1);
  EXPECT_EQ(b->focusSoundDelay, 2);
}

TEST_F(Gizmos, WidthFitting) {
  Build();
  const struct {
    const char *align;
    // Twelve characters need 120 units and the button grows to 125. Counting both edges, the old
    // rectangle ends at 201: "r" keeps that edge, 201 - 125 = 76, "L" keeps 100, and "c" shares
    // the growth, giving 88. An unknown letter behaves like "c".
    int left, right;
  } cases[] = {{"r", 76, 201}, {"L", 100, 225}, {"c", 88, 213}, {"x", 88, 213}};
  for (const auto &c : cases) {
    ButtonGizmo *b = Place(new ButtonGizmo(0), 100, 300, 100, 40);
    set->SetFont(0, "F1");
    b->SetCaption("twelve chars");
    b->captions[1] = c.align;
    b->Refresh();
    EXPECT_EQ(b->left, c.left) << c.align;
    EXPECT_EQ(b->right, c.right) << c.align;
    EXPECT_EQ(b->bottom, 341) << "the height counts both edges";
  }
  ButtonGizmo *small = Place(new ButtonGizmo(0), 100, 300, 100, 40);
  small->SetCaption("ok");
  small->Refresh();
  EXPECT_EQ(small->right, 200) << "a caption that fits changes nothing";
}

class Setting : public ToggleButtonGizmo {
public:
  // Null stands for a setting that has no value at present.
  int32_t *target = nullptr;
  explicit Setting(bool inv) : ToggleButtonGizmo(inv) {}
  int32_t *GetValuePointer() override { return target; }
};

TEST_F(Gizmos, TogglesFollowTheirValue) {
  Build();
  Setting *t = Place(new Setting(false), 10, 10, 100, 20);
  int dt = 0, dl = 0, db = 0, dr = 0;
  // The value is looked up while drawing, so enabling, disabling and the pressed look are brought
  // up to date here. The tests therefore draw before they check the state.
  t->DrawContent(dt, db, dl, dr);
  EXPECT_TRUE(t->IsDisabled()) << "no value to show";
  EXPECT_EQ(t->OnPress(), -1);
  int32_t v = 1;
  t->target = &v;
  t->DrawContent(dt, db, dl, dr);
  EXPECT_FALSE(t->IsDisabled());
  EXPECT_EQ(t->state, 1) << "value 1 shows pressed";
  Setting *inv = Place(new Setting(true), 10, 40, 100, 20);
  inv->target = &v;
  inv->DrawContent(dt, db, dl, dr);
  EXPECT_EQ(inv->state, 0) << "inverted: value 1 shows unpressed";
  EXPECT_EQ(t->OnPress(), 0);
  // The press writes through the pointer into the caller's variable, which the inverted button
  // shares.
  EXPECT_EQ(v, 0);
  t->DrawContent(dt, db, dl, dr);
  EXPECT_EQ(t->state, 0);
  // Without an override the button works on its own value member, so it can be pressed at once.
  ToggleButtonGizmo *own = Place(new ToggleButtonGizmo(false), 10, 70, 100, 20);
  own->OnPress();
  EXPECT_EQ(own->value, 1);
  own->AddReleaseAction(ACTION_EXIT_GAME, "");
  manager->mouseX = 500;
  EXPECT_EQ(own->OnRelease(), -1);
  manager->mouseX = 20;
  manager->mouseY = 75;
  EXPECT_EQ(own->OnRelease(), 0);
  EXPECT_EQ(manager->frontEndState, -1);
}

TEST_F(Gizmos, CheckBoxPressesAndCaption) {
  Build();
  CheckBoxGizmo *c = Place(new CheckBoxGizmo, 100, 100, 200, 40);
  // Anchors are relative to the gizmo's corner. The first two bound the box, 100 to 120 on screen,
  // and the other two bound the caption, 130 to 290.
  c->AddAnchor(0, 0);
  c->AddAnchor(20, 20);
  c->AddAnchor(30, 2);
  c->AddAnchor(190, 18);
  c->checkState = 0;
  manager->mouseX = 110;
  manager->mouseY = 110;
  const int expected[] = {1, 0, 1};
  for (int e : expected) {
    EXPECT_EQ(c->OnPress(), 0);
    EXPECT_EQ(c->checkState, e);
    EXPECT_EQ(c->state, e);
  }
  c->OnFocus();
  // 3 is checked with the cursor over the box. The press after it does not clear the box but
  // settles it at 1.
  EXPECT_EQ(c->checkState, 3);
  c->OnPress();
  EXPECT_EQ(c->checkState, 1) << "checked with the cursor over it becomes checked";
  // Still inside the gizmo, which reaches to 300, but beyond the box, so the press must not
  // toggle.
  manager->mouseX = 250;
  c->OnPress();
  EXPECT_EQ(c->checkState, 1) << "outside the box only the state is re-applied";
  // A check state of 5 must survive pressing, gaining focus and losing it.
  c->checkState = 5;
  manager->mouseX = 110;
  c->OnPress();
  EXPECT_EQ(c->checkState, 5);
  c->OnFocus();
  c->OnLostFocus();
  EXPECT_EQ(c->checkState, 5);

  c->SetCaption("On");
  const struct {
    const char *align;
    std::string text;
    int right;
  } cases[] = {{"l", "1 130 102 On", 150}, {"r", "1 270 102 On", 290}};
  for (const auto &k : cases) {
    c->captions[1] = k.align;
    c->Refresh();
    log.Clear();
    // The limits start out reversed, as an empty area, so that DrawContent can widen them to what
    // it draws; that is how r comes to be the text's right edge.
    int t = 600, b = 0, l = 800, r = 0;
    c->DrawContent(t, b, l, r);
    EXPECT_EQ(Texts(), (std::vector<std::string>{k.text})) << k.align;
    EXPECT_EQ(r, k.right) << k.align;
  }
}

TEST_F(Gizmos, TextLayout) {
  Build();
  TextGizmo *three = Place(new TextGizmo(2, -1), 100, 100, 200, 60);
  three->SetCaption("ab|cdef|g");
  log.Clear();
  three->Draw();
  // Each "|" starts a line. Three lines share the height of 60, so each gets 20 and its 16 units
  // of text sit 2 below the top. Around the centre at 200, "ab" starts at 190 and "cdef" at 180.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1 190 102 ab", "1 180 122 cdef", "1 195 142 g"}));
  EXPECT_EQ(three->right, 300) << "the rectangle stays";

  const struct {
    int align;
    int left, right, top, bottom;
  } grow[] = {{1, 100, 250, 100, 116}, {3, 50, 200, 100, 116}, {2, 75, 225, 100, 116}};
  // Fifteen letters need 150 units where 100 are given. Alignment 1 keeps the left edge, 3 the
  // right one (200 - 150 = 50), and 2 grows by 25 on both sides. The height grows downward from 10
  // to 16.
  for (const auto &g : grow) {
    TextGizmo *t = Place(new TextGizmo(g.align, -1), 100, 100, 100, 10);
    t->SetCaption("fifteen letter!");
    t->Draw();
    EXPECT_EQ(t->left, g.left) << g.align;
    EXPECT_EQ(t->right, g.right) << g.align;
    EXPECT_EQ(t->top, g.top) << g.align;
    EXPECT_EQ(t->bottom, g.bottom) << g.align;
  }
  TextGizmo *many = Place(new TextGizmo(1, -1), 0, 300, 400, 300);
  std::string caption;
  for (int i = 0; i < 17; i++) caption += "L" + std::to_string(i % 10) + "||";
  many->SetCaption(caption.c_str());
  EXPECT_EQ(many->SplitCaption().size(), 16u) << "a seventeenth piece is dropped, empty ones too";
  many->SetCaption("|||");
  log.Clear();
  many->Draw();
  EXPECT_TRUE(Texts().empty());

  TextGizmo *cut = Place(new TextGizmo(1, 50), 0, 500, 30, 20);
  cut->SetCaption("eightchr");
  cut->Draw();
  // Eight characters would take 80 units; 50 allow five, of which the dots use three, leaving
  // "ei".
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1 0 502 ei..."}));
  EXPECT_EQ(cut->right, 30) << "maxWidth cuts, ending in an ellipsis; the rectangle stays";
  cut->captions[1] = "Right";
  cut->Draw();
  // The alignment word is taken up by Draw itself, without a Refresh.
  EXPECT_EQ(cut->alignment, 3);
}

TEST_F(Gizmos, TextBoxWrapsLoadsAndScrolls) {
  Build();
  TextBoxGizmo *box = Place(new TextBoxGizmo, 100, 100, 200, 100);
  box->AddAnchor(0, 0);
  box->AddAnchor(100, 48);  // 100 units wide: ten characters; three lines high
  box->WrapText("extraordinarily long go\nab cd ef gh ij");
  // A word wider than the box is not split but gets a line to itself, here after an empty first
  // one. The space stays at the end of its line, and a line break in the text is kept and ends the
  // line early.
  EXPECT_EQ(box->lines, (std::vector<std::string>{"", "extraordinarily ", "long go\n", "ab cd ef ", "gh ij"}));
  EXPECT_EQ(box->visibleLines, 3);

  ASSERT_TRUE(WriteFileText("story.txt", "one two three four five six seven eight nine ten"));
  box->SetCaption("story.txt");
  box->Refresh();
  // "one two " takes eight characters, and "three" would bring the line to thirteen.
  EXPECT_EQ(box->lines.front(), "one two ");
  const size_t count = box->lines.size();
  box->SetCaption("missing.txt");
  box->Refresh();
  EXPECT_EQ(box->lines.size(), count) << "a missing file keeps the lines";

  log.Clear();
  box->Draw();
  EXPECT_EQ(Texts().size(), 3u);
  EXPECT_TRUE(box->scrollable);
  box->OnPress();
  const struct {
    int y, first;
  } moves[] = {{300, 0}, {289, 1}, {279, 1}, {268, 2}, {290, 1}, {400, 0}, {389, 1}};
  box->lastMouseY = 300;
  for (const auto &m : moves) {
    manager->mouseY = m.y;
    box->Tick();
    EXPECT_EQ(box->firstLine, m.first) << m.y;
  }
  box->OnRelease();
  // A jump this large would scroll if the box were still held.
  manager->mouseY = 0;
  box->Tick();
  EXPECT_EQ(box->firstLine, 1) << "no scrolling once released";
}

}  // namespace
