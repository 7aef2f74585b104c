// The menu generator's own sizes and anchors of a gizmo, and the errors for bad ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/zektool/genmenu.h"
#include "tools/zektool/genui.h"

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

// A button given its own size has an attribute set of that size (one per size, however many
// buttons share it), so its face is drawn at its size, not at the plain button's 240 x 40; the
// faces are painted large enough for it, and a button beyond them is refused. A picture alone
// and a list in the small font have no face at all.
TEST(MenuGeometry, ASizedButtonHasItsFaceAtItsSize) {
  std::string menu, error;
  ASSERT_TRUE(MakeMenuText("page|MAIN MENU\n"
                           "gizmo|App_Button_Easy|Easy|caption=Easy|place=10,10|size=88,36\n"
                           "gizmo|App_Button_Hard|Hard|caption=Hard|place=110,10|size=88,36\n"
                           "gizmo|App_ChampOptionsNavButton|Leave|caption=LEAVE|place=10,60|size=300,40\n"
                           "gizmo|APP_Button_ExitGame|Exit|caption=Exit|place=280,520\n"
                           "gizmo|App_FieldIcon|Icon|caption=.tga|place=10,120|size=240,80|picture\n"
                           "gizmo|App_Text_CarStats|Stats|place=10,220|size=300,100|caption2=0 150|small\n",
                           menu, error))
      << error;
  auto setOf = [&](const char *gizmo) {
    const size_t at = menu.find(std::string("NAME=\"") + gizmo + "\"");
    const size_t set = menu.find("ATTRIBUTESET=\"", at);
    return menu.substr(set + 14, menu.find('"', set + 14) - set - 14);
  };
  EXPECT_EQ(setOf("Easy"), "Front Button 88x36");
  EXPECT_EQ(setOf("Hard"), "Front Button 88x36");
  EXPECT_EQ(setOf("Leave"), "Front Button 300x40");
  EXPECT_EQ(setOf("Exit"), "Front Button");
  EXPECT_EQ(setOf("Icon"), "Front Picture");
  EXPECT_EQ(setOf("Stats"), "Front Column List");
  // Each set once, its five frames at its size.
  for (const char *set : {"Front Button 88x36", "Front Button 300x40"}) {
    const std::string head = std::string("ATTRIBUTESET=\"") + set + "\"\n{";
    const size_t at = menu.find(head);
    ASSERT_NE(at, std::string::npos) << set;
    EXPECT_EQ(menu.find(head, at + 1), std::string::npos) << set << " twice";
    const std::string block = menu.substr(at, menu.find("\n}\n", at) - at);
    const std::string size = std::string(set).substr(13);
    const std::string frame = "POS-W-H=(0,0," + size.substr(0, size.find('x')) + "," + size.substr(size.find('x') + 1) + ")";
    int frames = 0;
    for (size_t f = block.find(frame); f != std::string::npos; f = block.find(frame, f + 1)) frames++;
    EXPECT_EQ(frames, 5) << block;
  }
  const size_t picture = menu.find("ATTRIBUTESET=\"Front Picture\"");
  ASSERT_NE(picture, std::string::npos);
  EXPECT_EQ(menu.substr(picture, menu.find("\n}\n", picture) - picture).find("FRAME"), std::string::npos);

  // The faces cover the largest button allowed.
  int faces = 0;
  for (const zekgen::UiAsset &a : zekgen::UiAssets()) {
    const std::string file = a.file;
    if (file != "FrontIdle.bmp" && file != "FrontHover.bmp" && file != "FrontPressed.bmp" && file != "FrontDisabled.bmp")
      continue;
    faces++;
    EXPECT_GE(a.width, zekgen::MENU_BUTTON_FACE_W) << file;
    EXPECT_GE(a.height, zekgen::MENU_BUTTON_FACE_H) << file;
  }
  EXPECT_EQ(faces, 4);
  EXPECT_FALSE(MakeMenuText("page|MAIN MENU\ngizmo|App_Button_Easy|Wide|place=0,0|size=600,40\n", menu, error));
  EXPECT_EQ(error, "button Wide is larger than its face (512 x 64)");
}

// The sample's main menu, the game modes' own pages and their monitor pages: every button inside
// the menu space and apart from every other, so each can be reached by the mouse.
TEST(MenuGeometry, SampleModeButtonsStandApart) {
  std::ifstream file(std::string(ZEK_DATA_DIR) + "/UIData/zek.mnu");
  ASSERT_TRUE(file) << "the sample's generated menu";
  struct Box {
    std::string name;
    int x, y, w, h;
  };
  std::map<std::string, std::vector<Box>> pages;
  std::string line, page, type, name;
  while (std::getline(file, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string body = line.substr(first);
    if (body.rfind("GIZMO=\"", 0) == 0) type = body.substr(7, body.size() - 8);
    if (body.rfind("NAME=\"", 0) == 0) (first == 4 ? page : name) = body.substr(6, body.size() - 7);
    std::string upper;
    for (char c : type) upper += (char)toupper((unsigned char)c);
    Box b{name, 0, 0, 240, 40};  // the button set's size
    if (first == 6 && (upper.find("BUTTON") != std::string::npos || upper == "APP_REPLAY_TV_CAMERA") &&
        (sscanf(body.c_str(), "POSITION=(%d,%d)", &b.x, &b.y) == 2 ||
         sscanf(body.c_str(), "POS-W-H=(%d,%d,%d,%d)", &b.x, &b.y, &b.w, &b.h) == 4))
      pages[page].push_back(b);
  }
  int checked = 0;
  for (const auto &p : pages) {
    const bool modePage = p.first == "MAIN MENU" || p.first == "DRIVERSTANDING_SCHOOL" || p.first == "TIMETRIAL" ||
                          p.first == "ENDURANCE EVENTS" || p.first.rfind("RACE SETUP_", 0) == 0 ||
                          p.first.rfind("MONITOR_", 0) == 0 || p.first == "REPLAY CONTROLS";
    if (!modePage) continue;
    checked++;
    const std::vector<Box> &boxes = p.second;
    for (size_t i = 0; i < boxes.size(); i++) {
      const Box &a = boxes[i];
      EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= 800 && a.y + a.h <= 600) << p.first << ": " << a.name;
      for (size_t j = i + 1; j < boxes.size(); j++) {
        const Box &b = boxes[j];
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << p.first << ": " << a.name << " and " << b.name;
      }
    }
  }
  EXPECT_GE(checked, 10) << "the main menu, the modes' setup pages and the school's";
  // Every game mode has its button on the main menu.
  std::vector<std::string> mainButtons;
  for (const Box &b : pages["MAIN MENU"]) mainButtons.push_back(b.name);
  for (const char *mode : {"Quick Race", "Practice", "Race Weekend", "Championship", "Time Trial", "Driving School",
                           "Multiplayer", "Online"})
    EXPECT_NE(std::find(mainButtons.begin(), mainButtons.end(), mode), mainButtons.end()) << mode;
}

// A button given a size draws its face at that size, in a set of its own that buttons of the
// same size share; the track map draws only its corner rings, the chooser its window's frame,
// the replay's view nothing of its own.
TEST(MenuGeometry, SizedButtonsMapAndChooserHaveTheirOwnFaces) {
  std::string menu, error;
  ASSERT_TRUE(MakeMenuText("page|MAIN MENU\n"
                           "gizmo|APP_Button_ReplayPlay|Play|caption=Play|place=10,10|size=100,34\n"
                           "gizmo|App_Replay_TV_Camera|TV|caption=TV|place=120,10|size=100,34\n"
                           "gizmo|APP_Button_ExitGame|Exit|caption=Exit|place=280,520\n"
                           "gizmo|APP_Picture_ReplayDisplay|View|place=0,100|size=800,300\n"
                           "gizmo|APP_Picture_TrackDisplay|Map|place=20,110\n"
                           "gizmo|APP_SpinBox_TrackSelect|Chooser|place=253,14|size=294,76\n",
                           menu, error))
      << error;
  const auto setOf = [&](const std::string &gizmo) {
    const size_t at = menu.find("NAME=\"" + gizmo + "\"");
    const size_t set = menu.find("ATTRIBUTESET=\"", at);
    return at == std::string::npos ? std::string() : menu.substr(set + 14, menu.find('"', set + 14) - set - 14);
  };
  const auto setBlock = [&](const std::string &set) {
    const size_t at = menu.find("ATTRIBUTESET=\"" + set + "\"\n{");
    return at == std::string::npos ? std::string() : menu.substr(at, menu.find("\n}\n", at) - at);
  };
  EXPECT_EQ(setOf("Play"), "Front Button 100x34");
  EXPECT_EQ(setOf("TV"), "Front Button 100x34") << "one set for one size";
  EXPECT_EQ(setOf("Exit"), "Front Button");
  EXPECT_EQ(setOf("View"), "Front Plain") << "the replay's view draws the race, no face under it";
  EXPECT_EQ(setBlock("Front Plain").find("FRAME"), std::string::npos);
  const std::string sized = setBlock("Front Button 100x34");
  EXPECT_NE(sized.find("SIZE=(100,34)"), std::string::npos) << sized;
  EXPECT_EQ(sized.find("Front Large"), std::string::npos) << "no larger caption under the cursor\n" << sized;
  size_t frames = 0;
  for (size_t at = sized.find("POS-W-H=(0,0,100,34)"); at != std::string::npos; at = sized.find("POS-W-H=(0,0,100,34)", at + 1))
    frames++;
  EXPECT_EQ(frames, 5u) << "every state's face at the button's size\n" << sized;
  EXPECT_EQ(menu.find("ATTRIBUTESET=\"Front Button 800x300\""), std::string::npos);

  EXPECT_EQ(setOf("Map"), "Front Track Map");
  const std::string map = setBlock("Front Track Map");
  // Frames count in order: the map's own state (0) has the clear picture, the rings 1 and 2.
  const size_t clear = map.find(zekgen::kMapClearFile), ring = map.find(zekgen::kMapMarkFile),
               lit = map.find(zekgen::kMapMarkLitFile);
  EXPECT_TRUE(clear != std::string::npos && ring != std::string::npos && lit != std::string::npos) << map;
  EXPECT_TRUE(clear < ring && ring < lit) << map;
  EXPECT_EQ(setOf("Chooser"), "Front Track Chooser");
  EXPECT_NE(setBlock("Front Track Chooser").find(zekgen::kChooserFrameFile), std::string::npos);
}

}  // namespace
