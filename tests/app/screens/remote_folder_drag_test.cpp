// The store's folder list takes no drops, yet while a dragged file is over one of its rows that
// row carries a fade from blue to white over its first three quarters, ended by a blue line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/guimanager.h"
#include "screens/onlineexchange.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

class RemoteFolderDragHover : public guitest::GizmoPageTest {
protected:
  RemoteSetupFolderList *list = nullptr;

  // A list at (100, 100), 400 x 160: rows of 16 units, so row 1 runs from y 116 to 132.
  void SetUpList() {
    Build();
    list = Place(new RemoteSetupFolderList, 100, 100, 400, 160);
    for (const char *folder : {"Monza", "Zolder", "Imola"}) list->AddPlainRow(folder, nullptr, nullptr, nullptr, false);
    list->UpdateLayout();
  }
  // The vertical lines drawn over the list's rows, "x y1 y2 colour".
  std::vector<std::string> RowLines() {
    log.Clear();
    int t, b, l, r;
    list->DrawContent(t, b, l, r);
    std::vector<std::string> out;
    for (const std::string &line : Lines("line")) {
      float x1, y1, x2, y2;
      unsigned colour;
      if (sscanf(line.c_str(), "line %f %f %f %f %X", &x1, &y1, &x2, &y2, &colour) != 5 || x1 != x2) continue;
      char text[64];
      snprintf(text, sizeof text, "%d %d %d %08X", (int)x1, (int)y1, (int)y2, colour);
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(RemoteFolderDragHover, FadeOverTheRowUnderADrag) {
  SetUpList();
  int payload = 0;
  Mouse(150, 120);
  EXPECT_TRUE(RowLines().empty()) << "no drag, no mark";

  manager->StartDrag("Garage Setting File", &payload, 0, nullptr);
  EXPECT_FALSE(list->CanAcceptDrop("Garage Setting File")) << "the store's folders take no drop";
  const std::vector<std::string> lines = RowLines();
  // Three quarters of 400 is 300: lines at 100, 103 .. 397, then the closing line at 400.
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines.front(), "100 116 132 FF0000FF");
  EXPECT_EQ(lines[50], "250 116 132 FF7F7FFF") << "half-way: half blue, half white";
  EXPECT_EQ(lines[99], "397 116 132 FFFCFCFF");
  EXPECT_EQ(lines.back(), "400 116 132 FF0000FF");

  // Over the last row; then the pointer beside the list, and the drag over.
  Mouse(450, 140);
  ASSERT_EQ(RowLines().size(), 101u);
  EXPECT_EQ(RowLines().front(), "100 132 148 FF0000FF");
  Mouse(90, 120);
  EXPECT_TRUE(RowLines().empty()) << "the pointer is not over the list";
  Mouse(150, 120);
  manager->ClearDrag();
  EXPECT_TRUE(RowLines().empty());
}

}  // namespace
