// The help and credits files: lines as the readers cut them and the help rows of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/hwkeyboard.h"
#include "screens/creditsanimation.h"
#include "screens/helplist.h"
#include "shell/config.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

std::string Rows(const std::vector<HelpRow> &rows) {
  std::string s;
  for (const HelpRow &r : rows) s += std::to_string(r.font) + ":" + r.text + "|";
  return s;
}

TEST(FrontTexts, HelpSectionsFollowThePage) {
  const std::string file =
      "[MAIN MENU]\r\n<HEADER>\r\nWelcome\r\n\r\nx [y]\r\nPick a mode\r\n<LOGO>\r\nlogo.tga\r\n[END]\r\nafter end\r\n"
      "[GENERAL]\nGeneral help\n<HEADER2>\nSmall\n";
  const std::vector<std::string> lines = SplitFrontTextLines(file.data(), file.size(), true);
  EXPECT_EQ(Rows(HelpRowsForPage(lines, "main menu")), "1:Welcome|0:!|0:Pick a mode|0:<LOGO>logo.tga|");
  EXPECT_EQ(Rows(HelpRowsForPage(lines, "RACE SETUP")), "0:General help|2:Small|");
  EXPECT_EQ(Rows(HelpRowsForPage({}, "MAIN MENU")), "0:No Help available|");
  EXPECT_EQ(Rows(HelpRowsForPage(ReadFrontTextLines("no/such/help.txt", true), nullptr)), "0:No Help available|");
  // A marker on the last line has nothing to take.
  EXPECT_EQ(Rows(HelpSectionRows({"[A]", "one", "<HEADER>"}, "[a]")), "0:one|");
}

// The help's "<CONTROLS>" line stands for what the profile binds: two controls a row, each its
// name and key in columns, the unbound ones left out.
TEST(FrontTexts, TheControlsRowsNameTheBoundKeys) {
  hwInput.SetControlNames();
  playerFile.controls[4].ResetToDefault();  // Shift Up: Alt
  auto all = [] {
    std::string s;
    for (const HelpRow &r : BoundControlRows()) s += r.text + "\n";
    return s;
  };
  const std::string rows = all();
  EXPECT_NE(rows.find("Shift Up\tALT\tShift Down\tRT ALT\n"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("Neutral"), std::string::npos) << "unbound\n" << rows;
  EXPECT_EQ(rows.find("--"), std::string::npos) << rows;
  for (const HelpRow &r : BoundControlRows()) EXPECT_LE(std::count(r.text.begin(), r.text.end(), '\t'), 3) << r.text;
  playerFile.controls[4].y = KEY_NONE;
  EXPECT_EQ(all().find("Shift Up"), std::string::npos) << all();
  playerFile.controls[4].ResetToDefault();
}

TEST(FrontTexts, LinesAreCutAndCarriageReturnsEndThem) {
  std::string longLine(300, 'w');
  const std::string file = "a\rhidden\n\n" + longLine + "\nlast";
  const std::vector<std::string> credits = SplitFrontTextLines(file.data(), file.size(), false);
  ASSERT_EQ(credits.size(), 4u);
  EXPECT_EQ(credits[0], "a");
  EXPECT_EQ(credits[1], "");
  EXPECT_EQ(credits[2].size(), 255u);
  EXPECT_EQ(credits[3], "last");
}

// The credits climb one unit per step after a hundredth of a second, hurry by ten while the
// button is held still, follow a drag and then wait two seconds before climbing again, and start
// again from below once the last line has left the top.
TEST(FrontTexts, CreditsScrollByTimerAndMouse) {
  CreditsAnimation c;
  c.SetRect(100, 500, 0, 800);
  c.scrollY = 300;
  struct Step {
    float frame;
    int mouseY;
    bool press, release;
    int endY, scrollY;
  };
  const Step steps[] = {
      {0.005f, 50, false, false, 400, 300},  // too soon to climb
      {0.006f, 50, false, false, 400, 299},  // the timer passed 0.01 s
      {0.02f, 50, true, false, 400, 288},    // held still: 10, then the climb
      {0.02f, 40, false, false, 400, 298},   // dragged by 10: the text follows, no climb
      {0.5f, 40, false, true, 400, 297},     // released: dragMoved cleared, the climb resumes
      {0.02f, 40, false, false, 99, 500},    // everything above the top: back to the bottom
  };
  for (const Step &s : steps) {
    if (s.press) c.OnPress();
    if (s.release) c.OnRelease();
    c.FollowMouse(s.frame, s.mouseY);
    c.Climb(s.endY);
    EXPECT_EQ(c.scrollY, s.scrollY) << "frame " << s.frame << " mouse " << s.mouseY;
  }
}

class CreditsFile : public ScratchFolderTest {};

TEST_F(CreditsFile, ASecondRefreshReadsIntoAnEmptiedList) {
  ASSERT_TRUE(WriteFileText((dir / "credits.txt").string(), "<HEADER>\nZEK\n\nThanks\n"));
  const std::string saved = config.optionsDir.Get();
  config.optionsDir.Set((dir.string() + "/").c_str());
  CreditsAnimation c;
  c.SetRect(100, 300, 0, 800);
  c.Refresh();
  c.Refresh();
  config.optionsDir.Set(saved.c_str());
  EXPECT_EQ(c.creditLines, (std::vector<std::string>{"<HEADER>", "ZEK", "", "Thanks"}));
  EXPECT_EQ(c.scrollY, 200);
}

}  // namespace
