// The menu generator's own sizes and anchors of a gizmo, and the errors for bad ones.
#include <gtest/gtest.h>

#include <string>

#include "tools/zektool/genmenu.h"

using zekgen::MakeMenuText;

namespace {

TEST(MenuGeometry, OwnSizeAndAnchorsAndTheirErrors) {
  const std::string head = "page|MAIN MENU\n";
  std::string menu, error;
  ASSERT_TRUE(MakeMenuText(head + "gizmo|APP_Unique_SelBox_ControlConfigList|List|place=40,100|size=560,400|"
                                  "offset=580,0;580,400\ngizmo|APP_Button_ExitGame|Exit|place=280,520\n",
                           menu, error))
      << error;
  const size_t list = menu.find("NAME=\"List\"");
  ASSERT_NE(list, std::string::npos);
  const std::string block = menu.substr(list, menu.find("NAME=\"Exit\"") - list);
  EXPECT_NE(block.find("POS-W-H=(40,100,560,400)"), std::string::npos) << block;
  EXPECT_LT(block.find("OFFSET=(580,0)"), block.find("OFFSET=(580,400)")) << block;
  EXPECT_EQ(menu.find("OFFSET", menu.find("NAME=\"Exit\"")), std::string::npos) << "only the list has anchors";

  struct Bad {
    const char *keys;
    const char *message;
  } bad[] = {{"size=0,40", "size needs W,H inside 800 x 600"},
             {"size=900,40", "size needs W,H inside 800 x 600"},
             {"offset=10,10;x", "offset needs X,Y pairs inside 800 x 600"},
             {"offset=10,-1", "offset needs X,Y pairs inside 800 x 600"}};
  for (const Bad &b : bad) {
    error.clear();
    EXPECT_FALSE(MakeMenuText(head + "gizmo|APP_Button_ExitGame|Exit|" + b.keys + "\n", menu, error)) << b.keys;
    EXPECT_EQ(error, std::string("line 2: ") + b.message) << b.keys;
  }
}

}  // namespace
