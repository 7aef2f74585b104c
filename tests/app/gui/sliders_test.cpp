// Sliders and value sliders, and the scroll box's grid, scrolling and thumb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/guisurface.h"
#include "gui/scrollboxgizmo.h"
#include "gui/slidergizmo.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

// Binds a value slider to an integer. integerValue must match the type behind GetValuePointer,
// which returns an untyped pointer. Clearing bound makes the pointer null, the case of a slider
// without a number.
class IntSlider : public ValueSliderGizmo {
public:
  int32_t value = 0;
  bool bound = true;
  IntSlider(float lo, float hi) : ValueSliderGizmo(lo, hi) { integerValue = true; }
  void *GetValuePointer() override { return bound ? &value : nullptr; }
};

class FloatSlider : public ValueSliderGizmo {
public:
  float value = 0.0f;
  FloatSlider(float lo, float hi) : ValueSliderGizmo(lo, hi) {}
  void *GetValuePointer() override { return &value; }
};

class Sliders : public guitest::GizmoPageTest {
protected:
  // A track of that length from (100, 300), 20 high.
  template <class S> S *Track(S *s, int length) {
    Place(s, 100, 300, length, 20);
    s->AddAnchor(0, 0);
    s->AddAnchor(length, 20);
    return s;
  }
};

TEST_F(Sliders, MouseWheelAndRefresh) {
  Build();
  SliderGizmo *s = Track(new SliderGizmo, 200);
  // The position is measured from the left end of the track: 150 - 100 = 50. At x 450 it would be
  // 350 and is capped at 200.
  Mouse(150, 310);
  s->OnPress();
  EXPECT_TRUE(s->dragging);
  EXPECT_EQ(s->position, 50);
  Mouse(450, 310);
  s->OnHeld();
  EXPECT_EQ(s->position, 200) << "held right of the track end";
  s->OnRelease();
  EXPECT_FALSE(s->dragging);
  Mouse(20, 310);
  s->OnHeld();
  EXPECT_EQ(s->position, 200) << "no longer dragging";
  s->OnWheelDown();
  EXPECT_EQ(s->position, 200) << "the wheel acts only with the cursor over it";
  // Focus stands for the cursor being over the slider. A wheel step is 4 on this track, so the
  // second step up from 196 stops at 200.
  s->OnFocus();
  s->OnWheelDown();
  EXPECT_EQ(s->position, 196);
  s->OnWheelUp();
  s->OnWheelUp();
  EXPECT_EQ(s->position, 200);
  EXPECT_FLOAT_EQ(s->GetFraction(), 1.0f);
  Mouse(150, 340);
  s->OnPress();
  EXPECT_FALSE(s->dragging) << "below the track";
  s->inputEnabled = false;
  s->OnWheelDown();
  EXPECT_EQ(s->position, 200);
  // Refresh brings the slider back to its start: knob at 0 and input enabled again.
  s->Refresh();
  EXPECT_EQ(s->position, 0);
  EXPECT_TRUE(s->inputEnabled);
}

TEST_F(Sliders, TheKnobFollowsTheNumberAndNeverWritesIt) {
  Build();
  // Showing a slider leaves its number as it is: the knob takes the nearest place.
  FloatSlider *f = Track(new FloatSlider(0.0f, 1.0f), 100);
  // 0.333 * 100 is 33.3, shown at 33. Reading the knob back would turn the number into 0.33.
  f->value = 0.333f;
  f->Tick();
  EXPECT_EQ(f->position, 33);
  EXPECT_FLOAT_EQ(f->value, 0.333f);
  FloatSlider *ratio = Track(new FloatSlider(0.0f, 2.0f), 120);
  ratio->value = 1.3f;
  // Several frames, because a value written back each frame could drift a little every time.
  for (int frame = 0; frame < 3; frame++) ratio->Tick();
  EXPECT_FLOAT_EQ(ratio->value, 1.3f) << "a knob of coarser steps than the number";

  IntSlider *i = Track(new IntSlider(0.0f, 1000.0f), 200);
  i->value = 333;
  i->Tick();
  // 333 / 1000 * 200 = 66.6, rounded to 67. Written back, 67 would mean 335.
  EXPECT_EQ(i->position, 67);
  EXPECT_EQ(i->value, 333);
  // A press on the knob where it stands moves nothing, so writes nothing.
  Mouse(167, 310);
  i->OnPress();
  EXPECT_EQ(i->value, 333);
  Mouse(168, 310);
  i->OnHeld();
  // Position 68 of 200 over a range of 1000 is 340; the old 333 plays no part.
  EXPECT_EQ(i->value, 340) << "moved one unit: written from the knob";
  i->OnRelease();

  IntSlider *ten = Track(new IntSlider(0.0f, 10.0f), 100);
  ten->value = 3;
  ten->Tick();
  EXPECT_EQ(ten->position, 30);
  // Position 47 of 100 over a range of 10 is 4.7, rounded to 5.
  Mouse(147, 310);
  ten->OnPress();
  EXPECT_EQ(ten->value, 5) << "dragged to 47";
  // 205 raises the number, 203 lowers it and 0x1E is ignored: 5 + 1 + 1 - 1 = 6. OnChars returns
  // true as soon as it used one of the keys.
  const uint16_t keys[] = {205, 205, 0x1E, 203};
  EXPECT_TRUE(ten->OnChars(keys, 4));
  EXPECT_EQ(ten->value, 6);
  const uint16_t none[] = {0x1E};
  EXPECT_FALSE(ten->OnChars(none, 1));
  ten->OnWheelUp();
  EXPECT_EQ(ten->value, 7) << "an integer steps by one on the wheel";
  ten->value = 10;
  ten->OnWheelUp();
  ten->OnChars(keys, 1);
  EXPECT_EQ(ten->value, 10) << "no step past the end of the range";

  // An empty range has no place for a knob. The slider is disabled, and the position of 40 set by
  // hand goes back to 0.
  IntSlider *flat = Track(new IntSlider(5.0f, 5.0f), 100);
  flat->position = 40;
  flat->Tick();
  EXPECT_TRUE(flat->IsDisabled());
  EXPECT_EQ(flat->position, 0);
  IntSlider *unbound = Track(new IntSlider(0.0f, 10.0f), 100);
  unbound->bound = false;
  unbound->Tick();
  EXPECT_TRUE(unbound->IsDisabled());
}

// An item with a given size and name; the size feeds the grid, and the name appears as a caption
// when the item is hovered.
class Sized : public ScrollBoxItem {
public:
  Sized(int w, int h, const char *n) {
    width = w;
    height = h;
    name = n;
  }
};

TEST_F(Sliders, ScrollBoxGridAndScrolling) {
  Build();
  ScrollBoxGizmo *box = Place(new ScrollBoxGizmo, 100, 100, 400, 300);
  // Back arrow, forward arrow, viewport 320 x 120, thumb track.
  box->AddAnchor(0, 0);
  box->AddAnchor(20, 20);
  box->AddAnchor(0, 200);
  box->AddAnchor(20, 220);
  box->AddAnchor(40, 0);
  box->AddAnchor(360, 120);
  box->AddAnchor(370, 0);
  box->AddAnchor(390, 120);
  box->captions[1] = "5 5 l";
  box->Refresh();
  for (int i = 0; i < 10; i++) box->AddItem(new Sized(100, 50, ("item" + std::to_string(i)).c_str()), true);
  // Run after the items are added, as the grid depends on their number and size. Cells are 105 x
  // 55, so three fit across the 320 units, and ten items need four rows.
  box->Recount();
  EXPECT_EQ(box->columns, 3);
  EXPECT_EQ(box->rows, 4);
  // Two rows of 55 fit whole in the 120 units, which leaves the other two: 2 * 55 = 110.
  EXPECT_EQ(box->maxScroll, 110);
  EXPECT_EQ(box->boxState, SCROLLBOX_IDLE);
  // Item 4 is in the second column of the second row: 140 + 105 = 245 and 100 + 55 = 155.
  EXPECT_EQ(box->items[4]->x, 245);
  EXPECT_EQ(box->items[4]->y, 155);
  EXPECT_TRUE(box->items[3]->visible);
  EXPECT_FALSE(box->items[6]->visible) << "the third row reaches below the viewport";

  box->OnWheelDown();
  EXPECT_EQ(box->scrollPos, 32) << "the wheel moves 32 units";
  box->OnWheelUp();
  Mouse(110, 310);  // the forward arrow
  box->OnPress();
  EXPECT_EQ(box->scrollPos, 30) << "the arrows move 30";
  // The press moved the box at once. Two ticks bring the hold to exactly 0.5 s, which is not past
  // it; the third reaches 0.75 s and moves another 30.
  manager->frameTime = 0.25f;
  box->Tick();
  EXPECT_EQ(box->scrollPos, 30);
  box->Tick();
  box->Tick();
  EXPECT_EQ(box->scrollPos, 60) << "every frame once the hold passes 0.5 s";
  for (int i = 0; i < 5; i++) box->Tick();
  EXPECT_EQ(box->scrollPos, 110);
  box->OnRelease();
  EXPECT_EQ(box->boxState, SCROLLBOX_IDLE);

  // Hovering an item names it; a press in the viewport selects it.
  box->scrollPos = 0;
  // scrollPos was set directly, so the items need a new layout before the cursor is tested against
  // them.
  box->Layout();
  Mouse(150, 110);
  box->Tick();
  EXPECT_EQ(box->hoveredItem, 0);
  EXPECT_STREQ(box->GetCaption(2), "item0");
  Mouse(260, 120);
  // Lets the box see the moved cursor before the press: x 260 lies on item 1, which starts at 245.
  box->Tick();
  box->OnPress();
  box->OnRelease();
  EXPECT_EQ(box->selectedItem, 1);
  EXPECT_EQ(box->GetSelectedItem(), box->items[1]);

  // The thumb dragged to the end of its track.
  Mouse(480, 105);
  box->OnPress();
  Mouse(480, 220);
  box->Tick();
  EXPECT_EQ(box->scrollPos, 110);
  box->OnRelease();

  // Items that fit keep the box at "nothing to scroll"; one wider than the viewport scrolls
  // nothing and puts the thumb at the top of its track.
  ScrollBoxGizmo *small = Place(new ScrollBoxGizmo, 100, 100, 400, 300);
  small->Refresh();
  small->AddItem(new Sized(50, 50, "a"), true);
  small->Recount();
  EXPECT_EQ(small->boxState, SCROLLBOX_NOTHING);
  Mouse(110, 110);
  small->OnPress();
  EXPECT_EQ(small->scrollPos, 0);
  ScrollBoxGizmo *wide = Place(new ScrollBoxGizmo, 100, 100, 400, 300);
  // The first four anchors put both arrows far outside the box. The rest give a viewport of 100 x
  // 100 and a track 100 high, so an item 300 wide fits no column at all.
  for (int i = 0; i < 8; i++) wide->AddAnchor(i < 4 ? -200 : 0, i < 4 ? -200 : 0);
  wide->anchorXs[5] = 100;
  wide->anchorYs[5] = 100;
  wide->anchorXs[7] = 10;
  wide->anchorYs[7] = 100;
  wide->Refresh();
  wide->AddItem(new Sized(300, 50, "w"), true);
  wide->Recount();
  EXPECT_EQ(wide->boxState, SCROLLBOX_IDLE);
  EXPECT_EQ(wide->maxScroll, 0);
  EXPECT_EQ(wide->ThumbY(), 100) << "y6, no division by zero";
  int t, b, l, r;
  // Nothing is checked afterwards: drawing a grid without a fitting column just has to run
  // through.
  wide->DrawContent(t, b, l, r);
}

}  // namespace
