// Spin boxes (arrows by layout, auto-repeat, the lock in a session), the list spin box's strip
// and the drop-down spin box's states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/dropdownspinboxgizmo.h"
#include "gui/guisurface.h"
#include "gui/spinboxgizmo.h"
#include "shell/game.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

class Counting : public SpinBoxGizmo {
public:
  int ups = 0, downs = 0;
  explicit Counting(int layout, bool locked = false) : SpinBoxGizmo(layout, locked) {}
  void Step(bool up) override { (up ? ups : downs)++; }
};

class Spin : public guitest::GizmoPageTest {};

TEST_F(Spin, ArrowsByLayout) {
  Build();
  // Anchors: 0 at x 150, 1 at x 250, 2 at x 10, 3 at x 120.
  const struct {
    int layout, x, arrow;
  } cases[] = {
      {0, 130, 0}, {0, 115, 2}, {0, 260, 1}, {0, 200, 2},  // between anchor 3 and AnchorX, right of Anchor2X
      {1, 140, 0}, {1, 200, 1}, {1, 260, 2},               // left of AnchorX, left of Anchor2X
      {2, 160, 1}, {2, 140, 2},                            // right of AnchorX; right of Anchor2X else
  };
  for (const auto &c : cases) {
    Counting s(c.layout);
    s.manager = manager;
    s.SetRect(100, 130, 100, 300);
    s.AddAnchor(50, 5);
    s.AddAnchor(150, 25);
    s.AddAnchor(-90, 0);
    s.AddAnchor(20, 0);
    Mouse(c.x, 110);
    EXPECT_EQ(s.GetArrowAtCursor(), c.arrow) << c.layout << " " << c.x;
  }
  Counting s(2);
  s.manager = manager;
  s.SetRect(100, 130, 100, 300);
  s.AddAnchor(150, 5);  // layout 2 mirrors: anchor 0 right of anchor 1
  s.AddAnchor(50, 25);
  Mouse(180, 110);
  EXPECT_EQ(s.GetArrowAtCursor(), 0);
}

TEST_F(Spin, PressHoldAndRepeat) {
  Build();
  Counting *s = Place(new Counting(1), 100, 100, 200, 30);
  s->AddAnchor(40, 5);
  s->AddAnchor(160, 25);
  Mouse(120, 110);  // the decrement arrow
  s->Tick();
  EXPECT_EQ(s->state, SPIN_OVER_DOWN);
  s->focused = true;
  s->OnPress();
  EXPECT_EQ(s->state, SPIN_HELD_DOWN);
  EXPECT_EQ(s->downs, 1) << "one step at the press";
  EXPECT_FALSE(s->focused);
  const float frames[] = {0.3f, 0.3f, 0.2f};  // 0.8 s: nothing yet
  for (float f : frames) {
    manager->frameTime = f;
    s->OnHeld();
  }
  EXPECT_EQ(s->downs, 1);
  manager->frameTime = 0.2f;  // 1.0 s
  s->OnHeld();
  EXPECT_EQ(s->downs, 2);
  EXPECT_FLOAT_EQ(s->repeatTime, 0.875f);
  // A 0.5 s frame at 0.875: t = 1.375 gives whole(2 x 0.625) = 1 step.
  manager->frameTime = 0.5f;
  s->OnHeld();
  EXPECT_EQ(s->downs, 3);
  // A long frame is capped at five steps.
  manager->frameTime = 10.0f;
  s->OnHeld();
  EXPECT_EQ(s->downs, 8);
  s->OnRelease();
  EXPECT_EQ(s->state, SPIN_RELEASED);
  s->autoRepeat = false;
  Mouse(200, 110);
  s->OnPress();
  EXPECT_EQ(s->ups, 1);
  EXPECT_EQ(s->OnHeld(), -1);
  s->OnRelease();
  Mouse(500, 500);
  s->Tick();
  EXPECT_EQ(s->state, SPIN_IDLE);

  // Locked in a session.
  s->lockedInRace = true;
  const int kept = game.phase;
  game.phase = PHASE_RUN;
  s->OnPageShow();
  EXPECT_TRUE(s->IsDisabled());
  s->Tick();
  EXPECT_EQ(s->state, SPIN_DISABLED);
  EXPECT_EQ(s->OnPress(), -1);
  game.phase = PHASE_ENTER;
  s->OnPageShow();
  EXPECT_FALSE(s->IsDisabled());
  game.phase = kept;
}

TEST_F(Spin, ListSpinBoxStrip) {
  Build();
  ListSpinBoxGizmo *l = Place(new ListSpinBoxGizmo, 100, 100, 300, 100);
  EXPECT_EQ(l->GetSelectedIndex(), -1);
  int t = 0, b = 0, le = 0, r = 0;
  EXPECT_EQ(l->DrawContent(t, b, le, r), -1) << "no entries";
  ASSERT_TRUE(guitest::WritePicture("P1.TGA", 100, 40));
  ASSERT_TRUE(guitest::WritePicture("P2.TGA", 60, 80));
  GuiSurface *a = manager->LoadSurface("P1.TGA", false, true, true, 0, 0, 0, 0);
  GuiSurface *c = manager->LoadSurface("P2.TGA", false, true, true, 0, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(l->AddEntry(nullptr));
  l->AddEntry(a);
  EXPECT_EQ(l->cellWidth, 102);
  EXPECT_EQ(l->cellHeight, 40);
  l->AddEntry(c);
  l->AddEntry(a);
  EXPECT_EQ(l->cellHeight, 80);
  l->SetSelectedIndex(5);
  EXPECT_EQ(l->GetSelectedIndex(), 0) << "out of range";
  l->SetSelectedIndex(2);
  l->forward = true;
  l->animTime = 0.0f;
  for (int i = 0; i < 60; i++) l->Animate(1.0f / 15.0f);
  EXPECT_EQ(l->scroll, 2 * 102 + 51) << "the strip settles on the selected cell";
  // Forwards from 2 to 0 goes on through the wrap, never back across entry 1.
  l->Step(true);
  EXPECT_EQ(l->selected, 0);
  for (int i = 0; i < 60; i++) {
    l->Animate(1.0f / 15.0f);
    EXPECT_TRUE(l->scroll >= 255 || l->scroll <= 51) << l->scroll;
  }
  EXPECT_EQ(l->scroll, 51);
  l->Step(false);
  EXPECT_EQ(l->selected, 2) << "back wraps to the last";
  l->AddAnchor(0, 0);
  l->AddAnchor(300, 100);
  log.Clear();
  EXPECT_EQ(l->DrawContent(t, b, le, r), 0);
  EXPECT_FALSE(Lines("quad").empty());
  l->ClearEntries();
  EXPECT_EQ(l->GetSelectedIndex(), -1);
  EXPECT_EQ(l->cellWidth, 0);
}

TEST_F(Spin, DropDownSpinBoxStates) {
  Build();
  DropDownSpinBoxGizmo *d = Place(new DropDownSpinBoxGizmo, 100, 100, 300, 200);
  d->AddAnchor(10, 10);  // 0: the selected choice
  for (int i = 1; i < 4; i++) d->AddAnchor(0, 0);
  d->AddAnchor(0, 0);      // A: (100,100)-(120,120)
  d->AddAnchor(20, 20);
  d->AddAnchor(280, 0);    // B: (380,100)-(400,120)
  d->AddAnchor(300, 20);
  d->AddAnchor(280, 40);   // C: (380,140)-(400,160)
  d->AddAnchor(300, 60);
  d->AddAnchor(280, 160);  // D: (380,260)-(400,280)
  d->AddAnchor(300, 180);
  for (int i = 0; i < 3; i++) d->AddAnchor(20, 40 + 20 * i);  // three rows
  for (const char *c : {"one", "two", "three", "four", "five"}) d->AddChoice(c);
  d->choiceCount = 5;
  d->Refresh();
  const struct {
    int x, y, state;
  } hovers[] = {{110, 110, DROPSPIN_OVER_A}, {390, 110, DROPSPIN_OVER_B}, {250, 150, DROPSPIN_CLOSED}};
  for (const auto &h : hovers) {
    Mouse(h.x, h.y);
    d->Tick();
    EXPECT_EQ(d->state, h.state) << h.x;
  }
  Mouse(110, 110);
  d->Tick();
  d->OnPress();
  EXPECT_EQ(d->state, DROPSPIN_A_PRESSED);
  EXPECT_EQ(d->selected, 4) << "back from the first wraps";
  d->OnRelease();
  EXPECT_EQ(d->state, DROPSPIN_OVER_A);
  Mouse(390, 110);
  d->OnPress();
  EXPECT_EQ(d->selected, 0);
  d->OnRelease();
  EXPECT_EQ(d->state, DROPSPIN_OVER_B);
  d->OnRightPress();
  EXPECT_EQ(d->state, DROPSPIN_OPEN);
  Mouse(390, 150);
  d->Tick();
  EXPECT_EQ(d->state, DROPSPIN_OVER_C);
  Mouse(390, 270);
  d->Tick();
  EXPECT_EQ(d->state, DROPSPIN_OVER_D);
  // Scrolling down stops with the last choice on the last row (5 choices, 3 rows).
  d->OnPress();
  d->OnRelease();
  EXPECT_EQ(d->state, DROPSPIN_OVER_D) << "still open";
  EXPECT_EQ(d->firstVisible, 1);
  d->OnPress();
  EXPECT_EQ(d->state, DROPSPIN_D_PRESSED);
  d->Tick();
  d->Tick();
  EXPECT_EQ(d->firstVisible, 2);
  d->OnRelease();
  EXPECT_EQ(d->state, DROPSPIN_OVER_D);
  // A hovered row is chosen by a press.
  Mouse(125, 168);  // the second row: choice 3
  d->Tick();
  EXPECT_EQ(d->state, DROPSPIN_OPEN);
  int t, b, l, r;
  log.Clear();
  d->DrawContent(t, b, l, r);
  EXPECT_EQ(d->hovered, 3);
  d->OnPress();
  EXPECT_EQ(d->selected, 3);
  EXPECT_EQ(d->state, DROPSPIN_CLOSED);
  d->OnRightPress();
  d->OnRightPress();
  EXPECT_EQ(d->state, DROPSPIN_CLOSED) << "the right button closes it again";
  d->OnLostFocus();
  EXPECT_EQ(d->state, DROPSPIN_CLOSED);
}

}  // namespace
