// The overlays drawn over every screen: message lines, the frame-rate counter, the tooltip, the
// drag icon and the timed message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/font.h"
#include "gamesetup/plrfile.h"
#include "gui/buttongizmo.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/guisurface.h"
#include "tests/app/gui/menu_fixture.h"

using namespace ktrn;
using guitest::MenuTest;

namespace {

// Exercises the manager's overlays by setting its state directly and reading back what it draws.
// Each test calls Build first for a shown page and a known font, then sets inputs such as
// frameTime, hoverTime, heldTime or the mouse position by hand, so no test waits for real time.
// Drawing calls leave text records in the log, which Lines filters by kind, so log.Clear must come
// before the draw being checked. The expected pixel numbers rest on the fixture font, whose
// characters count as 10 wide and 16 high.
class Overlays : public MenuTest {
protected:
  GuiLayer *layer = nullptr;
  GuiPage *page = nullptr;
  int keptDetail = 0;
  void SetUp() override {
    MenuTest::SetUp();
    // playerFile outlives a single test, so the detail setting that the tooltip test changes is
    // saved here and put back in TearDown.
    keptDetail = playerFile.messageCenterDetail.value;
  }
  void TearDown() override {
    playerFile.messageCenterDetail.value = keptDetail;
    MenuTest::TearDown();
  }
  // A shown page and the fixture font as the system font.
  void Build() {
    Up();
    FixtureFont();
    // The font is loaded before SetSystemFont picks it by name. ASSERT_TRUE returns from the
    // enclosing function, which is why Build has to return void.
    ASSERT_TRUE(manager->LoadFont("FIXTURE"));
    manager->SetSystemFont("FIXTURE");
    layer = new GuiLayer(LAYER_NORMAL);
    // The order is top, bottom, left, right, both ends included: 0 to 599 down and 0 to 799 across
    // cover an 800 x 600 screen.
    layer->SetRect(0, 599, 0, 799);
    manager->AddLayer(layer);
    page = new GuiPage;
    layer->AddPage(page);
    ASSERT_TRUE(guitest::WritePicture("bg.tga", 800, 600));
    page->SetBackground(manager->LoadSurface("bg.tga", false, false, true, 0, 0, 0, 0), false);
    manager->ShowPage(page, false, false);
  }
  // Returns the texts still on show, in slot order. Expired or empty slots are skipped, so
  // comparing the whole vector checks both which lines remain and their order.
  std::vector<std::string> Active() {
    std::vector<std::string> out;
    for (const GuiMessageLine &l : manager->messageLines)
      if (l.timeLeft > 0.0f && l.text) out.push_back(l.text);
    return out;
  }
};

TEST_F(Overlays, MessageLinesDuplicatesAgeingAndCompaction) {
  Build();
  manager->AddMessageLine(nullptr);
  manager->AddMessageLine("one");
  // Differs from the line before only in case, so the duplicate check has to ignore case.
  manager->AddMessageLine("ONE");
  EXPECT_EQ(Active(), (std::vector<std::string>{"one"})) << "a shown text is not added twice";
  // Ages "one" to 1.5 s left, while the three lines added next start with their full 2.5 s. After
  // the 2.4 s step below they have 0.1 s left, and the 0.2 s step ends them.
  manager->frameTime = 1.0f;
  manager->AgeMessageLines();
  manager->AddMessageLine("two");
  manager->AddMessageLine("three");
  manager->AddMessageLine("four");
  EXPECT_EQ(Active(), (std::vector<std::string>{"two", "three", "four"})) << "three shown: the oldest goes first";
  manager->frameTime = 2.4f;
  manager->AgeMessageLines();
  EXPECT_EQ(Active().size(), 3u);
  manager->frameTime = 0.2f;
  manager->AgeMessageLines();
  EXPECT_TRUE(Active().empty()) << "2.5 s each";

  // The box: red frame, dark inside, lines in the system font from (5, 5).
  manager->AddMessageLine("abc");
  manager->AddMessageLine("abcdefgh");
  manager->frameTime = 0.0f;
  log.Clear();
  manager->DrawMessageLines();
  // The longest line is 8 x 10 = 80 wide, plus 5 gives 85; two lines at 17 each give 34. The frame
  // adds 3 on every side: 91 x 40 at (2, 2).
  EXPECT_EQ(Lines("fill"), (std::vector<std::string>{"fill 2 2 91 40 AAFF4444", "fill 5 5 85 34 00222222"}));
  ASSERT_EQ(Lines("text").size(), 2u);
  EXPECT_EQ(Lines("text")[1].substr(0, 18), "text FIXTURE 5 21 ");

  // A box too wide for the screen is clamped at the right.
  manager->AddMessageLine(std::string(90, 'w').c_str());
  log.Clear();
  manager->DrawMessageLines();
  ASSERT_FALSE(Lines("fill").empty());
  // The new line is 900 wide, so the inside is 905 and the frame 911. Starting at 794 - 905 =
  // -111, the frame ends exactly at 800. Three lines make the height 3 x 17 + 6 = 57.
  EXPECT_EQ(Lines("fill")[0], "fill 0 2 800 57 AAFF4444") << "x 794 - 905, clipped by the screen";
}

TEST_F(Overlays, FrameRateCounter) {
  Build();
  // A key in the manager's list switches the counter on; the same key switches it off again
  // further down.
  manager->keyCount = 1;
  manager->keys[0] = 0x1021;
  manager->frameTime = 0.1f;
  manager->UpdateFps();
  EXPECT_EQ(manager->fpsShown, 1);
  // The key list has to be emptied, or each further UpdateFps would toggle the counter again.
  manager->keyCount = 0;
  for (int i = 0; i < 4; i++) manager->UpdateFps();
  EXPECT_EQ(manager->fpsValue, 0) << "0 until half a second has passed";
  log.Clear();
  manager->DrawFps();
  ASSERT_EQ(Lines("text").size(), 1u);
  EXPECT_NE(Lines("text")[0].find("\"0\""), std::string::npos);
  // The sixth call at 0.1 s a frame takes the count past the half second, and the rate becomes 1 /
  // 0.1 = 10.
  manager->UpdateFps();
  EXPECT_EQ(manager->fpsValue, 10);
  manager->keyCount = 1;
  manager->UpdateFps();
  EXPECT_EQ(manager->fpsShown, 0);
  log.Clear();
  manager->DrawFps();
  EXPECT_TRUE(Lines("text").empty());
}

TEST_F(Overlays, TooltipBuildFadeAndPlacement) {
  Build();
  playerFile.messageCenterDetail.value = 1;
  ButtonGizmo *g = new ButtonGizmo(0);
  g->SetRect(560, 590, 100, 300);  // near the bottom: the tooltip goes above
  // Only the third slot is filled, yet the height still counts the two empty ones above it. The
  // text is 10 characters, so 100 wide.
  g->tooltips[2] = "third only";
  g->tooltipScaleX = g->tooltipScaleY = 1.0f;
  g->tooltipPicture = "none";
  manager->AddPageGizmo(g, layer, page);
  manager->tooltipFont = ::FindFont("FIXTURE");
  ASSERT_NE(manager->tooltipFont, nullptr);
  manager->hovered = g;
  manager->mouse.x = 50;  // left of the gizmo: the anchor is clamped to its left edge
  manager->hoverTime = 0.7f;
  manager->DrawTooltip();
  EXPECT_EQ(manager->tooltipGizmo, nullptr) << "not before 0.75 s";
  manager->hoverTime = 0.8f;
  log.Clear();
  manager->DrawTooltip();
  EXPECT_EQ(manager->tooltipGizmo, g);
  EXPECT_EQ(manager->tooltipLines, 3) << "only TOOLTIP3 set: three lines";
  EXPECT_FLOAT_EQ(manager->tooltipWidth, 100.0f / 800.0f);
  EXPECT_FLOAT_EQ(manager->tooltipLineHeight, 16.0f / 600.0f);
  const float f = 0.04f;  // ((0.8 - 0.75) / 0.25) squared
  int w = 0, h = 0, x = 0, y = 0, z = 0;
  manager->tooltipPanel.GetSize(&w, &h);
  // Width and half a line height, each as its screen fraction: 100 + 800 x (16 / 600) / 2.
  EXPECT_NEAR(w, f * 110.67f, 1.0);
  // Three lines of 16 make 48. At f = 0.04 the panel is only about 4.4 x 1.9, hence the tolerance
  // of one pixel for whole-number sizes.
  EXPECT_NEAR(h, f * 48.0f, 1.0);
  manager->tooltipPanel.GetPosition(&x, &y, &z);
  // The panel is centred on the anchor at x = 100, so half its current width lies to the left.
  EXPECT_NEAR(x, 100 - f * 110.67f / 2.0f, 1.0);
  // The panel's bottom edge stays at 557, 3 above the gizmo's top of 560, while the panel grows
  // upwards.
  EXPECT_NEAR(y, 557 - f * 48.0f, 1.0) << "above the gizmo";
  // 0.75 + 0.25 s is the end of the fade, where the factor reaches 1 and the panel has its full
  // size.
  manager->hoverTime = 1.0f;
  manager->DrawTooltip();
  manager->tooltipPanel.GetSize(&w, &h);
  EXPECT_NEAR(w, 110.67, 1.0);
  EXPECT_EQ(h, 48);
  // With the detail setting at 0 the tooltip is dropped even though the gizmo is still hovered.
  playerFile.messageCenterDetail.value = 0;
  manager->DrawTooltip();
  EXPECT_EQ(manager->tooltipGizmo, nullptr);
  EXPECT_EQ(manager->tooltipLines, 0);
  manager->tooltipFont = nullptr;  // the engine font is the fixture's own
}

TEST_F(Overlays, DragIconAndTheRefusedDrop) {
  Build();
  ASSERT_TRUE(guitest::WritePicture("icon.tga", 20, 10));
  GuiSurface *icon = manager->LoadSurface("icon.tga", false, false, true, 0, 0, 0, 0);
  manager->StartDrag("", nullptr, 0, icon);
  EXPECT_EQ(manager->dragIcon, nullptr) << "an empty name starts nothing";
  int payload = 0;
  manager->StartDrag("item", &payload, 2, icon);
  manager->mouse.x = 300;
  manager->mouse.y = 200;
  manager->heldTime = 0.1f;
  log.Clear();
  manager->DrawDragIcon();
  EXPECT_TRUE(Lines("quad").empty()) << "not before 0.2 s of holding";
  // Long enough to draw, but the page has no gizmo to take the drop, so the refusal picture is
  // wanted instead of the icon. The log is not cleared again, so the single quad counted later
  // also proves that this call drew none.
  manager->heldTime = 0.3f;
  manager->DrawDragIcon();
  EXPECT_TRUE(Lines("quad").empty()) << "no drop here and no NoDropIcon0000.bmp";
  ASSERT_TRUE(guitest::WritePicture("NoDropIcon0000.bmp", 12, 12));
  ASSERT_NE(manager->LoadSurface("NoDropIcon0000.bmp", false, false, true, 0, 0, 0, 0), nullptr);
  manager->DrawDragIcon();
  ASSERT_EQ(Lines("quad").size(), 1u);
  std::string quad = Lines("quad")[0];
  // Lower-cased so the check doesn't depend on how the logged name is spelled. The cast matters
  // because tolower is undefined for negative char values.
  for (char &c : quad) c = (char)tolower((unsigned char)c);
  EXPECT_NE(quad.find("nodropicon0000"), std::string::npos) << quad;
  // Also drops the pointer to the local payload before that variable goes out of scope.
  manager->ClearDrag();
  EXPECT_EQ(manager->dragPayload, nullptr);
  EXPECT_EQ(manager->dragIcon, nullptr);
}

TEST_F(Overlays, TimedMessageWithAndWithoutThePicture) {
  Build();
  EXPECT_EQ(manager->DrawTimedMessage("", true), 0);
  manager->timedMessageBusy = 1;
  log.Clear();
  EXPECT_EQ(manager->DrawTimedMessage("busy", true), 0);
  EXPECT_TRUE(log.lines.empty()) << "the busy guard";
  manager->timedMessageBusy = 0;

  // Without the picture: the growing box, then the text centred on (400, 300).
  log.Clear();
  EXPECT_EQ(manager->DrawTimedMessage("Saving", true), 1);
  EXPECT_FALSE(Lines("fill").empty());
  // The box leaves 4 on each side of the text: 400 - 34 = 366 and 300 - 12 = 288. Earlier fills
  // belong to the growth, so only the last is compared.
  EXPECT_EQ(Lines("fill").back(), "fill 366 288 68 24 00080808") << "60 x 16 text plus 8, the end colour";
  ASSERT_EQ(Lines("text").size(), 1u);
  EXPECT_EQ(Lines("text")[0].substr(0, 21), "text FIXTURE 370 292 ");
  EXPECT_EQ(manager->timedMessageBusy, 0);

  // With the picture: drawn centred, the text in the tooltip font, presented at once.
  ASSERT_TRUE(guitest::WritePicture("Savingreplay0000.tga", 200, 100));
  manager->tooltipFont = ::FindFont("FIXTURE");
  log.Clear();
  EXPECT_EQ(manager->DrawTimedMessage("Saving", true), 1);
  EXPECT_EQ(Lines("quad").size(), 1u);
  EXPECT_EQ(Lines("text").size(), 1u);
  EXPECT_EQ(Lines("present").size(), 1u);
  // The string has 101 characters and its blank is at index 50, the middle, so it splits into two
  // lines of 500.
  const std::string wide = std::string(50, 'a') + " " + std::string(50, 'b');  // 1010 pixels
  log.Clear();
  manager->DrawTimedMessage(wide.c_str(), true);
  EXPECT_EQ(Lines("text").size(), 2u) << "split at the first blank from the middle";
  log.Clear();
  manager->DrawTimedMessage(std::string(101, 'c').c_str(), true);
  EXPECT_EQ(Lines("text").size(), 1u) << "no blank: one line";
  manager->tooltipFont = nullptr;

  // A menu without a system or tooltip font (the generated one) still writes its message on the
  // picture, in a font of its own description.
  GuiFont *system = manager->systemFont;
  manager->systemFont = nullptr;
  log.Clear();
  EXPECT_EQ(manager->DrawTimedMessage("Default Loaded", true), 1);
  ASSERT_EQ(Lines("text").size(), 1u);
  EXPECT_NE(Lines("text")[0].find("FIXTURE"), std::string::npos) << Lines("text")[0];
  EXPECT_NE(Lines("text")[0].find("\"Default Loaded\""), std::string::npos) << Lines("text")[0];
  manager->systemFont = system;

  // Shown by Draw while its time lasts.
  manager->ShowTimedMessage("Saving", 0.1f);
  manager->frameTime = 0.06f;
  manager->Draw(false);
  EXPECT_NEAR(manager->timedMessageTime, 0.04f, 1e-5);
  // Each Draw takes frameTime off the remaining time: 0.1 - 0.06 = 0.04, then -0.02. The value is
  // not held at zero, so the test looks for a negative one.
  manager->Draw(false);
  EXPECT_LT(manager->timedMessageTime, 0.0f);
}

}  // namespace
