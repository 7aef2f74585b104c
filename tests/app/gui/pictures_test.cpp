// Pictures, animations, borders, the tab navigation bar and the drop-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/dropdowngizmo.h"
#include "gui/guisurface.h"
#include "gui/picturegizmo.h"
#include "gui/scrollboxgizmo.h"
#include "gui/tabnavbargizmo.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

// Fixture for the picture, border, tab bar and drop-down tests. It adds builders for a tab tree
// and for pages that tabs can name. Each test calls Build() before anything else, because Place,
// the manager, the frame set and the log are used straight after it.
class Pictures : public guitest::GizmoPageTest {
protected:
  // Links the node both ways, so children keep the order of the calls and children[1] is the
  // second tab made under that parent. A null parent makes a root.
  TabNode *Tab(TabNode *parent, const char *name, const char *pageName = "", const char *autoChild = "") {
    TabNode *t = new TabNode;
    t->name = name;
    t->page = pageName;
    t->autoSelectChild = autoChild;
    t->parent = parent;
    if (parent) parent->children.push_back(t);
    return t;
  }
  // The page is named before it joins the layer; tabs and GoToPage refer to it by that name later.
  GuiPage *NamedPage(const char *name) {
    GuiPage *p = new GuiPage;
    p->SetName(name);
    p->SetRect(0, 599, 0, 799);
    layer->AddPage(p);
    return p;
  }
};

TEST_F(Pictures, PictureAndAnimation) {
  Build();
  // Placed and ticked while the set has no frame yet, which is what sets noPicture. The fill must
  // then cover the gizmo's own rectangle, so r comes back as 10 + 30 = 40.
  PictureGizmo *empty = Place(new PictureGizmo, 10, 20, 30, 40);
  empty->Tick();
  EXPECT_TRUE(empty->noPicture);
  log.Clear();
  int t = 0, b = 0, l = 0, r = 0;
  empty->DrawContent(t, b, l, r);
  EXPECT_EQ(Lines("fill"), (std::vector<std::string>{"fill 10 20 30 40 FF010101"}));
  EXPECT_EQ(r, 40);

  ASSERT_TRUE(guitest::WritePicture("PIC.TGA", 64, 32));
  AnimFrame *f = set->AddFrame(0, 32, 0, 64, "PIC.TGA", true, false, nullptr);
  ASSERT_NE(f, nullptr);
  manager->FindSurface("PIC.TGA")->Load(0, 0, 0, 0);
  // Placed at 300 x 300 on purpose: after DrawContent the rectangle must have shrunk to the 64 x
  // 32 of the picture.
  PictureGizmo *pic = Place(new PictureGizmo, 100, 100, 300, 300);
  pic->Tick();
  EXPECT_FALSE(pic->noPicture);
  log.Clear();
  pic->DrawContent(t, b, l, r);
  EXPECT_EQ(pic->right - pic->left, 64) << "the picture's size";
  EXPECT_EQ(pic->bottom - pic->top, 32);
  EXPECT_EQ(Lines("quad").size(), 1u);

  AnimationGizmo *anim = Place(new AnimationGizmo, 200, 200, 100, 50);
  // A non-zero time makes the reset visible: SetState(2) must put it back to 0 although the state
  // itself stays 0.
  anim->frameTime = 0.4f;
  anim->SetState(2);
  EXPECT_EQ(anim->state, 0) << "an animation always runs the frames of state 0";
  EXPECT_EQ(anim->frameTime, 0.0f);
  EXPECT_EQ(anim->OnPress(), -1);
  EXPECT_EQ(anim->OnRelease(), -1);
  EXPECT_EQ(anim->DrawContent(t, b, l, r), -1) << "no caption";
  anim->captions[0] = "Go";
  log.Clear();
  EXPECT_EQ(anim->DrawContent(t, b, l, r), 0);
  // The centre of the rectangle is (250, 225). "Go" is two characters of 10 by 16, so it starts at
  // 250 - 10 = 240 and 225 - 8 = 217.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"240 217 Go"})) << "centred in the rectangle";
}

TEST_F(Pictures, BorderLinesAndRefusals) {
  Build();
  // The rectangle runs from (100, 100) to (300, 200). The two anchors open a gap in the top side
  // from x 150 to x 250.
  BorderGizmo *border = Place(new BorderGizmo(0x7C7C7C, 0x323232, 0x0C0C0C), 100, 100, 200, 100);
  int t = 0, b = 0, l = 0, r = 0;
  EXPECT_EQ(border->DrawContent(t, b, l, r), -1) << "no anchors";
  border->AddAnchor(50, 0);
  border->AddAnchor(150, 0);
  log.Clear();
  EXPECT_EQ(border->DrawContent(t, b, l, r), 0);
  const std::vector<std::string> lines = Lines("line");
  // Three nested outlines of five pieces each, the top side counting as two because of the gap.
  // Index 0 is the outermost top-right piece, index 7 the bottom of the second outline, one unit
  // further in, and index 14 the top-left piece of the third.
  EXPECT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "line 250.00 100.00 300.00 100.00 FF0C0C0C");
  EXPECT_EQ(lines[7], "line 101.00 199.00 298.00 199.00 FF323232");
  EXPECT_EQ(lines[14], "line 102.00 102.00 150.00 102.00 FF0C0C0C");
  // The left anchor at the left edge: no top-left pieces.
  border->anchorXs[0] = 0;
  log.Clear();
  border->DrawContent(t, b, l, r);
  // One piece fewer in each of the three outlines: 15 - 3 = 12.
  EXPECT_EQ(Lines("line").size(), 12u);
  // A border reaching past the screen's right edge: its lines go through the screen lines,
  // cut at the edge, and those wholly beyond it are not drawn.
  BorderGizmo *wide = Place(new BorderGizmo(0x7C7C7C, 0x323232, 0x0C0C0C), 700, 100, 200, 100);
  wide->AddAnchor(0, 0);
  wide->AddAnchor(50, 0);
  log.Clear();
  EXPECT_EQ(wide->DrawContent(t, b, l, r), 0);
  const std::vector<std::string> cut = Lines("line");
  EXPECT_EQ(cut.size(), 9u) << "the three right-hand sides lie beyond the screen";
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut[0], "line 750.00 100.00 800.00 100.00 FF0C0C0C") << "the first top line, cut at x 800";
  // Both ends are checked, since a line may run in either direction. The colour at the end of the
  // text is not parsed.
  for (const std::string &line : cut) {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(sscanf(line.c_str(), "line %f %f %f %f", &x1, &y1, &x2, &y2), 4) << line;
    EXPECT_LE(x1, 800.0f) << line;
    EXPECT_LE(x2, 800.0f) << line;
  }
  // Both anchors are present, so the refusal comes from the width of 9 and has its own code, -2
  // rather than -1.
  BorderGizmo *thin = Place(new BorderGizmo(1, 2, 3), 100, 100, 9, 100);
  thin->AddAnchor(0, 0);
  thin->AddAnchor(9, 0);
  log.Clear();
  EXPECT_EQ(thin->DrawContent(t, b, l, r), -2);
  EXPECT_TRUE(Lines("line").empty());
}

TEST_F(Pictures, TabBarLayoutAndSelection) {
  Build();
  TabNavBarGizmo bar;
  bar.manager = manager;
  bar.left = 0;
  // Rows of tabs 100 wide with spacing 5 (cells of 105).
  const struct {
    // The row may reach x 800. From 600, three cells end at 915, 115 too far: 115 / 105 + 1 = 2
    // cells back gives 390. From 100, nine cells end at 1045, 245 too far: three back gives -215,
    // left of the bar, so the row moves forward again to 100.
    int barLeft, x, count, start;
  } rows[] = {
      {0, 600, 3, 390},  // ends at 915: two cells back
      {0, 590, 3, 380},  // overflow 105, a whole cell: also two
      {100, 100, 9, 100},  // three back, then three forward again: runs beyond 800
      {0, 0, 3, 0},
  };
  for (const auto &c : rows) {
    bar.left = c.barLeft;
    EXPECT_EQ(bar.RowStart(c.x, c.count, false), c.start) << c.x << " " << c.count;
  }
  // Three cells around a parent at 400 put the middle one at 400 and the first one cell earlier,
  // at 295.
  EXPECT_EQ(bar.RowStart(400, 3, true), 295) << "centred on the parent";

  NamedPage("P1");
  NamedPage("P2");
  NamedPage("P3");
  TabNavBarGizmo *nav = Place(new TabNavBarGizmo, 0, 0, 800, 100);
  // The tree has to hang on the bar before OnLoaded, which lays out the nodes; a bar without a
  // root gets a substitute, as the end of this test shows.
  nav->root = Tab(nullptr, "Root");
  Tab(nav->root, "A", "P1");
  TabNode *b = Tab(nav->root, "B", "", "B2");
  Tab(b, "B1", "P2");
  Tab(b, "B2", "P3");
  nav->OnLoaded();
  EXPECT_EQ(nav->root->children[1]->x, 105);
  EXPECT_EQ(b->children[0]->x, 105);
  EXPECT_EQ(b->children[0]->y, 90);
  EXPECT_EQ(nav->bottom - nav->top, 130) << "covers the second row";
  // Just the root's row is listed until a tab with children is selected, though the bar's height
  // already allows for the second row.
  ASSERT_EQ(nav->rows.size(), 1u);
  // A press on B selects it and its auto-selected child, whose page stays (B names none).
  Mouse(150, 60);
  nav->OnPress();
  EXPECT_FALSE(b->unselected);
  EXPECT_FALSE(b->children[1]->unselected);
  EXPECT_STREQ(manager->GetCurrentPageName(), "P3");
  EXPECT_EQ(nav->GetSelectedTab(), b->children[1]);
  EXPECT_EQ(nav->rows.size(), 2u);
  // A page shown from elsewhere selects its tab without showing a page again.
  manager->GoToPage("P1", false);
  // The page must already be current here, because the bar finds the tab to select from the
  // current page's name.
  nav->OnPageShow();
  EXPECT_EQ(nav->GetSelectedTab(), nav->root->children[0]);
  EXPECT_TRUE(b->unselected);
  log.Clear();
  int t, bt, l, r;
  nav->DrawContent(t, bt, l, r);
  EXPECT_FALSE(Lines("quad").empty());

  // No root is given, so OnLoaded makes one with a single "Empty" tab, and P1 stays the current
  // page.
  TabNavBarGizmo *none = Place(new TabNavBarGizmo, 0, 400, 800, 100);
  none->OnLoaded();
  ASSERT_EQ(none->root->children.size(), 1u);
  EXPECT_EQ(none->root->children[0]->name, "Empty");
  EXPECT_STREQ(manager->GetCurrentPageName(), "P1") << "no page change";
}

TEST_F(Pictures, DropDownToggles) {
  Build();
  // States 1 and 2 are hovered and pressed while the list is closed; 4 and 5 are the same while it
  // is open, three higher. State 0 is closed with the cursor elsewhere.
  DropDownGizmo *d = Place(new DropDownGizmo, 100, 100, 100, 20);
  ScrollBoxItem *e = new ScrollBoxItem;
  e->x = 100;
  e->y = 130;
  e->width = 100;
  e->height = 20;
  d->AddEntry(e);
  // Showing the page starts with the list closed, so the entry is hidden until the first click.
  d->OnPageShow();
  EXPECT_FALSE(e->visible);
  d->OnFocus();
  EXPECT_EQ(d->state, 1);
  d->OnPress();
  EXPECT_EQ(d->state, 2);
  d->OnRelease();
  EXPECT_EQ(d->state, 4);
  EXPECT_TRUE(d->IsOpen());
  EXPECT_TRUE(e->visible) << "the first click opens";
  d->OnPress();
  EXPECT_EQ(d->state, 5);
  // Leaving while pressed onto an entry keeps it open and hovered.
  Mouse(150, 140);
  // The entry covers y 130 to 150, so the cursor at (150, 140) is on it. That turns the pressed
  // state 5 into 4 instead of closing the list.
  d->OnLostFocus();
  EXPECT_EQ(d->state, 4);
  d->OnPress();
  d->OnRelease();
  EXPECT_EQ(d->state, 1);
  EXPECT_FALSE(e->visible) << "the second click closes";
  d->OnLostFocus();
  EXPECT_EQ(d->state, 0);
}

}  // namespace
