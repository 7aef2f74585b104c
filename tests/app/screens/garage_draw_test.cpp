// What the garage draws: the notepad's lines, selection and caret, and the gear chart's lines
// between its anchors (none without them).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "physics/tiremanager.h"
#include "screens/garagesetup.h"
#include "screens/setupnotepad.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

class GarageDrawing : public guitest::GizmoPageTest {
protected:
  void TearDown() override {
    garage.Clear();
    setupManager.playerCarFile.Assign("");
    tireManager.Free();
    guitest::GizmoPageTest::TearDown();
  }
};

}  // namespace

// Lines of the fixture font (10 units a character, 16 high) from the margin; the selection in
// FONT2, the caret a red line on its line while the notepad has the keyboard.
TEST_F(GarageDrawing, NotepadDrawsItsLinesSelectionAndCaret) {
  Build();
  SetupNotepad *pad = Place(new SetupNotepad, 100, 100, 200, 100, "Notes");
  pad->Refresh();
  EXPECT_EQ(pad->lineHeight, 16);
  EXPECT_EQ(pad->visibleLines, 5);
  garage.notes.Assign("first line\xFFsecond");
  pad->caret = 13;
  pad->anchor = 11;
  manager->SetKeyboardFocus(pad);
  int t = 0, b = 0, l = 0, r = 0;
  log.Clear();
  pad->DrawContent(t, b, l, r);
  const std::vector<std::string> lines = Lines("line");  // before Texts, which clears the log
  EXPECT_EQ(Texts(), (std::vector<std::string>{"105 105 first line ", "105 121 se", "125 121 cond"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "line 125.00 123.00 125.00 139.00 FFFF0000");
  manager->SetKeyboardFocus(nullptr);
  log.Clear();
  pad->DrawContent(t, b, l, r);
  EXPECT_TRUE(Lines("line").empty()) << "no caret without the keyboard";
  // A click on the second line puts the caret there.
  manager->mouseX = 131, manager->mouseY = 125;
  pad->OnPress();
  EXPECT_EQ(pad->caret, 14);
  EXPECT_EQ(manager->GetKeyboardFocus(), pad);
}

TEST_F(GarageDrawing, GearChartNeedsBothAnchorsAndDrawsEachGear) {
  Build();
  std::filesystem::create_directories("Car");
  for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/vehicle"))
    std::filesystem::copy_file(e.path(), "Car/" + e.path().filename().string());
  tireManager.LoadBrandsFrom("Car/");
  setupManager.LoadSetupForCar("Car/TESTCAR.HDC", nullptr, false);
  ASSERT_NE(garage.description, nullptr);
  ASSERT_GT(garage.GetGearTopSpeed(0), 0.0);
  GearRatiosPicture *chart = Place(new GearRatiosPicture, 100, 100, 400, 200);
  int t = 0, b = 0, l = 0, r = 0;
  log.Clear();
  chart->DrawContent(t, b, l, r);
  EXPECT_TRUE(Lines("line").empty()) << "no anchors";
  chart->AddAnchor(0, 200);    // no speed, no revs
  chart->AddAnchor(400, 0);    // 100 speed units, 10000 rpm
  log.Clear();
  chart->DrawContent(t, b, l, r);
  const std::vector<std::string> lines = Lines("line");
  // Four forward gears: a rising line for the first, a drop and a rise for each further one.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].compare(0, 18, "line 100.00 300.00"), 0) << lines[0];
  for (const std::string &line : lines) EXPECT_EQ(line.substr(line.size() - 8), "FFFFFFFF") << line;
  // Every gear tops out on the rev-limit line: 9000 + 10 x 100 rpm is y = 300 - 200 x 1.0.
  EXPECT_NE(lines[0].find(" 100.00 FFFFFFFF"), std::string::npos) << lines[0];
}
