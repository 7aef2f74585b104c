// The gizmo base through a minimal concrete gizmo: rectangles and anchors, states and frame
// animation, value texts and captions, children, the sprite cache and the default drawing.
#include <gtest/gtest.h>

#include "engine/scene/polygon.h"
#include "gui/attributeset.h"
#include "gui/gizmo.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

// Raised by the destructor of each TestGizmo, stack gizmos of other tests included, so a test that
// reads it sets it to zero first.
int deleted = 0;

// Counts its refreshes and content draws; the pure slots do nothing else.
class TestGizmo : public Gizmo {
public:
  int refreshes = 0, contents = 0;
  ~TestGizmo() override { deleted++; }
  // Returns a nonzero count, which lets a test tell this result from the one Draw gives back.
  int DrawContent(int &, int &, int &, int &) override { return ++contents; }
  int OnPress() override { return 0; }
  int OnRelease() override { return 0; }
  int OnHeld() override { return 0; }
  int OnPressed() override { return 0; }
  int OnReleased() override { return 0; }
  int Refresh() override { return ++refreshes; }
  int Tick() override { return 0; }
};

TEST(GuiRect, HitTestEdgesAnchorsAndNames) {
  TestGizmo g;
  // SetRect takes top, bottom, left, right, while the cases below and HitTest take x first: the
  // box is x 100 to 200, y 30 to 60. All four edges belong to it, so 200 hits and 201 misses.
  g.SetRect(30, 60, 100, 200);
  const struct {
    int x, y;
    bool hit;
  } cases[] = {{100, 30, true}, {200, 60, true}, {150, 45, true}, {99, 45, false}, {201, 45, false}, {150, 29, false}, {150, 61, false}};
  for (const auto &c : cases) EXPECT_EQ(g.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  g.SetVisible(false);
  EXPECT_FALSE(g.HitTest(150, 45)) << "an invisible gizmo never hits";
  // The qualified call goes past the gizmo's own HitTest to the plain rectangle test, which does
  // not look at visibility.
  EXPECT_TRUE(g.GuiRect::HitTest(150, 45));

  GuiRect r;
  r.SetRect(30, 60, 100, 200);
  EXPECT_EQ(r.AnchorX(), -1);
  // The points go in as absolute positions but are stored relative to the left top corner (100,
  // 30): 120 - 100 = 20, 40 - 30 = 10, 300 - 100 = 200, 90 - 30 = 60.
  r.SetAnchorPoints(120, 40, 300, 90);
  EXPECT_EQ(r.x0, 20);
  EXPECT_EQ(r.y0, 10);
  EXPECT_EQ(r.x1, 200);
  EXPECT_EQ(r.y1, 60);
  EXPECT_EQ(r.Anchor2X(), 300);
  // The stored offsets survive the move, so the second anchor is now at 0 + 200.
  r.MoveTo(0, 0);
  EXPECT_EQ(r.Anchor2X(), 200);
  EXPECT_EQ(r.right, 100) << "the size stays";
  r.SetName("okButton");
  EXPECT_STREQ(r.GetName(), "OKBUTTON");
  r.SetName(nullptr);
  EXPECT_STREQ(r.GetName(), "OKBUTTON");
}

TEST(Gizmo, StatesValueTextsCaptionsAndFriends) {
  TestGizmo g;
  g.frameTime = 0.3f;
  g.frameIndex = 2;
  g.SetState(0);
  EXPECT_FLOAT_EQ(g.frameTime, 0.3f) << "the same state leaves the frame time";
  // A real change of state restarts the frame's time but leaves frameIndex alone.
  g.SetState(3);
  EXPECT_EQ(g.frameTime, 0.0f);
  EXPECT_EQ(g.frameIndex, 2);

  EXPECT_EQ(g.SetValueText("a", -1), 1);
  EXPECT_EQ(g.SetValueText("b", 0), 1);
  EXPECT_EQ(g.SetValueText("c", -1), 1);
  // A result of 0 does not mean the text was refused: index 1 reads "B" afterwards. Index 5 in the
  // next call does not stretch the list, which ends with three texts.
  EXPECT_EQ(g.SetValueText("B", 1), 0);
  EXPECT_EQ(g.SetValueText("x", 5), 0);
  ASSERT_EQ(g.valueTexts.size(), 3u);
  EXPECT_STREQ(g.GetValueText(1), "B");
  EXPECT_STREQ(g.GetValueText(7), "");

  EXPECT_EQ(g.SetCaption(nullptr), -1);
  EXPECT_EQ(g.SetCaption("Start"), 0);
  EXPECT_EQ(g.SetCaption("START"), 0);
  EXPECT_STREQ(g.GetCaption(), "START") << "letter case counts";
  g.SetCaptionNumber(-42);
  EXPECT_STREQ(g.GetCaption(), "-42");

  g.AddFriendName("ENTER");
  EXPECT_STREQ(g.GetFriendName(0), "ENTER");
  // An index past the end gives null here, whereas GetValueText gives a string, so callers of this
  // one must check.
  EXPECT_EQ(g.GetFriendName(1), nullptr);
  uint32_t c[4];
  g.GetColors(c[0], c[1], c[2], c[3]);
  EXPECT_EQ(c[3], 0xFFFFFFu);
  EXPECT_EQ(g.GetFont1Name(), nullptr) << "no attribute set";
  EXPECT_EQ(g.GetAnchorX(0), -1);
}

TEST(Gizmo, ChildrenOffsetAndDeletion) {
  deleted = 0;
  TestGizmo *root = new TestGizmo;
  TestGizmo *a = new TestGizmo, *b = new TestGizmo, *grand = new TestGizmo;
  root->SetRect(0, 10, 0, 10);
  // AddChild returns the new number of children; its flag puts the child at the front instead of
  // the end.
  EXPECT_EQ(root->AddChild(a, false), 1);
  EXPECT_EQ(root->firstChild, a) << "appended to an empty chain it comes first";
  EXPECT_EQ(root->AddChild(b, true), 2);
  EXPECT_EQ(root->firstChild, b);
  EXPECT_EQ(b->nextSibling, a);
  a->AddChild(grand, false);
  grand->SetRect(5, 6, 7, 8);
  // Offset takes x, then y, and goes down the whole tree: the grandchild's left 7 + 5 = 12, top 5
  // - 3 = 2. Each gizmo must be refreshed once, not once per ancestor.
  EXPECT_EQ(root->Offset(5, -3), 1);
  EXPECT_EQ(grand->left, 12);
  EXPECT_EQ(grand->top, 2);
  for (TestGizmo *g : {root, a, b, grand}) EXPECT_EQ(g->refreshes, 1);
  EXPECT_EQ(root->RemoveChild(grand), nullptr) << "not a direct child";
  // Removing only unlinks the child and hands it back, so the test has to delete b itself.
  EXPECT_EQ(root->RemoveChild(b), b);
  EXPECT_EQ(root->childCount, 1);
  EXPECT_EQ(b->nextSibling, nullptr);
  delete b;
  deleted = 0;
  delete root;
  EXPECT_EQ(deleted, 3) << "the root, its child and its grandchild";
}

TEST(Gizmo, DisabledAndVisibleReachEveryChild) {
  TestGizmo root;
  // On the heap because a gizmo deletes its children; the root can live on the stack.
  TestGizmo *child = new TestGizmo;
  root.AddChild(child, false);
  root.SetDisabled(true);
  root.SetVisible(false);
  EXPECT_TRUE(child->IsDisabled());
  EXPECT_FALSE(child->visible);
}

class GizmoFrameTest : public guitest::GuiTest {
protected:
  // Handed to the manager in Frames and not deleted here; tests keep the pointer to change the
  // rule later.
  AttributeSet *set = nullptr;
  // A set whose state-0 entry carries `chained` frames behind its first.
  void Frames(int chained, int rule) {
    // The picture must exist first, as AddFrame gives null for a missing one.
    ASSERT_TRUE(guitest::WritePicture("PIC.TGA", 64, 32));
    set = new AttributeSet(manager);
    AnimFrame *first = set->AddFrame(0, 32, 0, 64, "PIC.TGA", false, false, nullptr);
    ASSERT_NE(first, nullptr);
    first->rule = rule;
    for (int i = 0; i < chained; i++) ASSERT_NE(set->AddFrame(0, 32, 0, 64, "PIC.TGA", false, false, first), nullptr);
    manager->AddAttributeSet(set);
  }
  std::vector<int> Advance(TestGizmo &g, int frames) {
    std::vector<int> seen;
    for (int i = 0; i < frames; i++) {
      g.AdvanceFrame();
      seen.push_back(g.frameIndex);
    }
    return seen;
  }
};

TEST_F(GizmoFrameTest, OneShotStopsOnTheLastLoopSkipsIt) {
  Up();
  Frames(3, 0);
  manager->frameTime = 0.15f;  // above the 0.1 s delay: every advance moves on
  TestGizmo once;
  once.manager = manager;
  once.attributeSet = set;
  EXPECT_EQ(Advance(once, 5), (std::vector<int>{1, 2, 3, 3, 3}));
  // Index 3 is the last of the four frames, yet the loop goes from 2 straight back to 0.
  set->frames->rule = 1;
  TestGizmo loop;
  loop.manager = manager;
  loop.attributeSet = set;
  EXPECT_EQ(Advance(loop, 5), (std::vector<int>{1, 2, 0, 1, 2}));
  set->frames->rule = 7;
  // The loop stopped at index 2 above; with this rule the advances leave it there.
  EXPECT_EQ(Advance(loop, 2), (std::vector<int>{2, 2}));
  // Below the delay nothing moves; a state without an entry changes nothing.
  manager->frameTime = 0.01f;
  loop.frameTime = 0.0f;
  EXPECT_FALSE(loop.AdvanceFrame());
  loop.SetState(9);
  EXPECT_FALSE(loop.AdvanceFrame());
}

TEST_F(GizmoFrameTest, FocusSoundWaitsItsFrames) {
  Up();
  // With one chained frame the last index is 1, which the loop skips, so frameIndex stays 0 while
  // the delay counts down by one per advance.
  Frames(1, 1);
  set->SetSound(SOUND_FOCUS, "focus.wav");
  manager->frameTime = 0.2f;
  TestGizmo g;
  g.manager = manager;
  g.attributeSet = set;
  g.focusSoundDelay = 2;
  g.AdvanceFrame();
  EXPECT_EQ(g.focusSoundDelay, 1);
  g.AdvanceFrame();
  EXPECT_EQ(g.focusSoundDelay, 0);
  g.AdvanceFrame();
  EXPECT_EQ(g.focusSoundDelay, 0) << "once";
  EXPECT_EQ(g.frameIndex, 0) << "a loop of one chained frame stays on the first";
}

TEST_F(GizmoFrameTest, DefaultDrawingOnALargerScreen) {
  Up(1024, 768);
  Frames(0, 0);
  TestGizmo g;
  g.manager = manager;
  g.attributeSet = set;
  g.SetRect(50, 150, 100, 300);
  g.FinishRead();
  EXPECT_EQ(g.GetSpriteCount(), 1) << "one sprite per state entry";
  g.refreshPending = true;
  log.Clear();
  EXPECT_EQ(g.Draw(), 0);
  // The scale is 1024 / 800 = 1.28. The size comes from the 64 x 32 picture, not from the gizmo's
  // 200 x 100: bottom is (50 + 32) * 1.28 = 104.96. The whole log is compared, so the picture was
  // already loaded before Draw.
  EXPECT_EQ(log.Text(), "quad PIC.TGA 128.00 64.00 128.00 104.96 209.92 104.96 209.92 64.00 FFFFFFFF\n");
  EXPECT_EQ(g.refreshes, 1);
  EXPECT_FALSE(g.refreshPending);
  EXPECT_EQ(g.contents, 1);
  // Invisible: the animation keeps time, nothing is drawn.
  g.SetVisible(false);
  log.Clear();
  g.Draw();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(g.contents, 1);
  // Without an attribute set only the content is drawn.
  TestGizmo plain;
  plain.Draw();
  EXPECT_EQ(plain.contents, 1);
}

TEST_F(GizmoFrameTest, SpriteCacheAndAnchorsFromTheSet) {
  Up();
  Frames(0, 0);
  set->SetSize(40, 20);
  // Three pairs are needed before the set reports any anchors; pair 1 becomes the gizmo's second
  // anchor.
  set->anchors.Append(1, 2);
  set->anchors.Append(3, 4);
  set->anchors.Append(5, 6);
  TestGizmo g;
  g.manager = manager;
  g.attributeSet = set;
  g.SetRect(10, 11, 100, 101);
  g.ApplyAttributeSetGeometry(true, true);
  // The set's 40 x 20 is laid from the left top corner: 100 + 40 and 10 + 20.
  EXPECT_EQ(g.right, 140);
  EXPECT_EQ(g.bottom, 30);
  EXPECT_EQ(g.x1, 3);
  // One own pair: pair 1 comes from the set.
  g.AddAnchor(7, 8);
  // Own or from the set, a pair is relative to the gizmo: 100 + 7 for the own pair 0, 100 + 3 for
  // pair 1 of the set. Index 3 is in neither list.
  EXPECT_EQ(g.GetAnchorX(0), 107);
  EXPECT_EQ(g.GetAnchorX(1), 103);
  EXPECT_EQ(g.Anchor2Y(), 14);
  EXPECT_EQ(g.GetAnchorX(3), -1);
  GuiSurface *pic = manager->FindSurface("PIC.TGA");
  ASSERT_NE(pic, nullptr);
  g.DrawImage(pic, 0, 0, 32, 16);
  g.DrawImage(pic, 10, 10, 32, 16);
  EXPECT_EQ(g.GetSpriteCount(), 1) << "one sprite per surface name";
  EXPECT_EQ(g.FindSprite("pic.tga"), g.GetSprite(0));
  EXPECT_EQ(g.GetSprite(1), nullptr);
  EXPECT_FALSE(g.DrawSprite(4, 0, 1, 0, 1));
  // The sprite stays in the cache but must let go of its texture together with the surface, or it
  // would keep pointing at a released image.
  g.ReleaseSurfaces();
  EXPECT_EQ(pic->image, nullptr);
  EXPECT_EQ(g.GetSprite(0)->polygon->texture, nullptr);
}

}  // namespace
