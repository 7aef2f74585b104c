// The garage notepad's scroll bar under the mouse: the thumb dragged along its track scrolls the
// notes in proportion and stops at both ends; a press on the track pages toward the press, held,
// until the thumb reaches it, and a page that would pass the press puts the thumb there.
#include <gtest/gtest.h>

#include <vector>

#include "gamesetup/carsetup.h"
#include "screens/setupnotepad.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

// Eleven one-letter lines; a box of two lines whose bar's track runs from y 20 to 70 (the thumb
// drawn without a picture: its top line).
class SetupNotepadBar : public guitest::GuiTest {
protected:
  SetupNotepad pad;

  void SetUp() override {
    GuiTest::SetUp();
    if (HasFatalFailure()) return;
    Up();
    if (HasFatalFailure()) return;
    garage.notes.Assign("a\xFF" "b\xFF" "c\xFF" "d\xFF" "e\xFF" "f\xFF" "g\xFF" "h\xFF" "i\xFF" "j\xFF" "k");
    pad.manager = manager;
    pad.left = 0, pad.top = 0, pad.right = 200, pad.bottom = 110;
    pad.AddAnchor(180, 20);  // the bar's left edge and the track's top
    pad.AddAnchor(180, 90);  // below it the down arrow
    pad.barWidth = 20;
    pad.textWidth = 160;
    pad.visibleLines = 2;
    pad.thumbRange = 50;
  }
  void TearDown() override {
    pad.manager = nullptr;
    garage.notes.Assign("");
    GuiTest::TearDown();
  }
  void Mouse(int y) {
    manager->mouseX = 190;
    manager->mouseY = y;
  }
};

TEST_F(SetupNotepadBar, TheThumbDraggedScrollsInProportionAndStopsAtTheEnds) {
  Mouse(20);
  pad.OnPress();
  ASSERT_EQ(pad.pressMode, 4) << "a press on the thumb drags it";
  struct Step {
    int y, thumb, firstLine;
  } steps[] = {{45, 25, 5}, {30, 10, 2}, {200, 50, 10}, {-40, 0, 0}, {70, 50, 10}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.y);
    Mouse(s.y);
    pad.OnHeld();
    EXPECT_EQ(pad.thumbPos, s.thumb);
    EXPECT_EQ(pad.firstLine, s.firstLine);
  }
}

TEST_F(SetupNotepadBar, APressOnTheTrackPagesTowardItUntilTheThumbGetsThere) {
  Mouse(60);
  pad.OnPress();
  ASSERT_EQ(pad.pressMode, 5);
  EXPECT_EQ(pad.firstLine, 2) << "one page at the press";
  EXPECT_EQ(pad.thumbPos, 10);
  std::vector<int> pages;
  for (int i = 0; i < 5; ++i) {
    pad.repeatTimer = 0.3f;  // one repeat is due
    pad.OnHeld();
    pages.push_back(pad.firstLine);
  }
  EXPECT_EQ(pages, (std::vector<int>{4, 6, 8, 8, 8})) << "the thumb's middle stops at the press";
  pad.OnRelease();

  // Back up: a page that would pass the press puts the thumb's middle on it.
  Mouse(55);
  pad.OnPress();
  EXPECT_EQ(pad.thumbPos, 35);
  EXPECT_EQ(pad.firstLine, 7);
}

}  // namespace
