// The help and credits files: lines as the readers cut them and the help rows of a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/helplist.h"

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

}  // namespace
