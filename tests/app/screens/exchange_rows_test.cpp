// The exchange's remote lists draw the folder and file pictures of the setup-file lists (the
// selected row's own picture), and a remote file dragged onto a delete question removes the
// local copy of that name, never a file outside the local folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/netcomm.h"
#include "screens/onlineexchange.h"
#include "screens/setupfiles.h"
#include "shell/config.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

// A store whose current folder is "Monza".
class MonzaStore : public OfflineGarage {
public:
  MonzaStore() : OfflineGarage(nullptr, GarageSetup(), nullptr) {}
  int Connect() override { return GARAGE_OK; }
  void GetCurrentFolder(char *out, size_t size) override { snprintf(out, size, "Monza"); }
};

class ExchangeRowPictures : public guitest::GizmoPageTest {
protected:
  MonzaStore setups, laps;
  CGarageOnline *keptSetups = nullptr, *keptLaps = nullptr;
  char keptPath[sizeof playerFile.path];
  std::string keptTimeTrials;

  void SetUp() override {
    guitest::GizmoPageTest::SetUp();
    if (HasFatalFailure()) return;
    keptSetups = netComm.setupGarage;
    keptLaps = netComm.timeTrialGarage;
    netComm.setupGarage = &setups;
    netComm.timeTrialGarage = &laps;
    memcpy(keptPath, playerFile.path, sizeof keptPath);
    snprintf(playerFile.path, sizeof playerFile.path, "%s/Prof/Prof.PLR", dir.string().c_str());
    keptTimeTrials = config.timeTrialDir.Get();
    config.timeTrialDir.Assign((dir / "Laps").string().c_str());
    std::filesystem::create_directories(dir / "Prof" / "Settings" / "Monza");
    std::filesystem::create_directories(dir / "Laps" / "Monza");
  }
  void TearDown() override {
    netComm.setupGarage = keptSetups;
    netComm.timeTrialGarage = keptLaps;
    memcpy(playerFile.path, keptPath, sizeof keptPath);
    config.timeTrialDir.Assign(keptTimeTrials.c_str());
    setupManager.fileList.Home();
    guitest::GizmoPageTest::TearDown();
  }
  static void Touch(const std::filesystem::path &p) {
    FILE *f = fopen(p.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
  }
  // Three rows, the middle one selected.
  static void Fill(SelectBoxGizmo *box, const char *const rows[3]) {
    for (int i = 0; i < 3; i++) box->AddPlainRow(rows[i], nullptr, nullptr, nullptr, false);
    box->SelectRow(2, false);
  }
};

// Each remote list puts its pictures in front of its rows: the normal one on the others, the
// selected one on the chosen row, each a square of the row's height at the list's left edge.
TEST_F(ExchangeRowPictures, RemoteListsDrawTheirRowPicturesWithTheSelectedOneApart) {
  Build();
  for (const char *pic : {"G_Folder0000.bmp", "G_Folder0100.bmp", "G_File0000.bmp", "G_File0100.bmp",
                          "G_TTFile0000.bmp", "G_TTFile0100.bmp"})
    ASSERT_TRUE(guitest::WritePicture(pic, 16, 16)) << pic;
  const char *folderRows[3] = {"Monza", "Spa", "Suzuka"};
  const char *fileRows[3] = {"dry", "wet", "qual"};
  const char *lapRows[3] = {"a\t10", "b\t20", "c\t30"};
  struct Case {
    SelectBoxGizmo *list;
    const char *const *rows;
    const char *normal, *selected;
  } cases[] = {
      {Place(new RemoteSetupFolderList, 100, 100, 300, 200), folderRows, "G_FOLDER0000.BMP", "G_FOLDER0100.BMP"},
      {Place(new RemoteFileList(EXCHANGE_SETUPS), 100, 320, 300, 200), fileRows, "G_FILE0000.BMP", "G_FILE0100.BMP"},
      {Place(new RemoteFileList(EXCHANGE_TIMETRIALS), 420, 100, 300, 200), lapRows, "G_TTFILE0000.BMP",
       "G_TTFILE0100.BMP"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.normal);
    c.list->Refresh();
    Fill(c.list, c.rows);
    ASSERT_GT(c.list->rowHeight, 0);
    ASSERT_GE(c.list->visibleRows, 3);
    int t = 0, b = 0, l = 0, r = 0;
    log.Clear();
    c.list->DrawContent(t, b, l, r);
    std::vector<std::string> pictures;
    std::vector<int> tops;
    for (const std::string &q : Lines("quad")) {
      char name[64];
      float x0, y0;
      if (sscanf(q.c_str(), "quad %63s %f %f", name, &x0, &y0) != 3) continue;
      std::string upper = name;
      for (char &ch : upper) ch = char(toupper((unsigned char)ch));
      if (upper.rfind("G_", 0) != 0) continue;
      pictures.push_back(upper);
      tops.push_back(int(y0));
      EXPECT_EQ(int(x0), c.list->left) << q;
    }
    EXPECT_EQ(pictures, (std::vector<std::string>{c.normal, c.selected, c.normal}));
    ASSERT_EQ(tops.size(), 3u);
    const int span = c.list->rowHeight + c.list->rowSpacing;
    EXPECT_EQ(tops[0], c.list->top + c.list->rowsTop);
    EXPECT_EQ(tops[1] - tops[0], span);
    EXPECT_EQ(tops[2] - tops[1], span);
  }
}

// A remote row is dragged as a setup file under its name (the text before the tab); dropped on
// the setup or lap delete question it removes the local copy in the store's folder. A name that
// leaves the folder, another drag item or another button deletes nothing.
TEST_F(ExchangeRowPictures, RemoteFileDraggedOntoDeleteRemovesTheLocalCopyOnly) {
  Build();
  ASSERT_TRUE(setupManager.fileList.Home());
  const std::filesystem::path setup = dir / "Prof" / "Settings" / "Monza" / "fast.svm";
  const std::filesystem::path lap = dir / "Laps" / "Monza" / "best.HQL";
  const std::filesystem::path outside = dir / "Laps" / "x.HQL";
  Touch(setup);
  Touch(lap);
  Touch(outside);

  RemoteFileList *setupList = Place(new RemoteFileList(EXCHANGE_SETUPS), 100, 100, 300, 200);
  RemoteFileList *lapList = Place(new RemoteFileList(EXCHANGE_TIMETRIALS), 420, 100, 300, 200);
  setupList->AddPlainRow("fast", nullptr, nullptr, nullptr, false);
  lapList->AddPlainRow("best\t87", nullptr, nullptr, nullptr, false);

  // No drag without a chosen row or with the cursor right of the list.
  Mouse(150, 110);
  setupList->OnDragStart();
  EXPECT_EQ(manager->dragName, nullptr);
  setupList->SelectRow(1, false);
  Mouse(450, 110);
  setupList->OnDragStart();
  EXPECT_EQ(manager->dragName, nullptr);

  Mouse(150, 110);
  setupList->OnDragStart();
  ASSERT_NE(manager->dragName, nullptr);
  EXPECT_STREQ(manager->dragName, kSetupDragItem);
  EXPECT_EQ(*static_cast<std::string *>(manager->dragPayload), "fast");
  manager->ClearDrag();
  lapList->SelectRow(1, false);
  Mouse(450, 110);
  lapList->OnDragStart();
  ASSERT_NE(manager->dragName, nullptr);
  EXPECT_EQ(*static_cast<std::string *>(manager->dragPayload), "best") << "the rating is not part of the name";
  manager->ClearDrag();

  ExchangeActionButton lapDelete(151), lapDownload(137);
  GarageToDeleteSetupButton setupDelete(true);
  EXPECT_FALSE(lapDownload.CanAcceptDrop(kSetupDragItem));
  EXPECT_FALSE(lapDelete.CanAcceptDrop("Other Item"));
  EXPECT_FALSE(lapDownload.AcceptDrop(kSetupDragItem, &lapList->dragText, 0));
  EXPECT_TRUE(std::filesystem::exists(lap));
  struct Refused {
    const char *name;
  } refused[] = {{"../x"}, {"..\\x"}, {"Monza/../../x"}, {"none"}};
  for (const Refused &c : refused) {
    std::string name = c.name;
    EXPECT_FALSE(lapDelete.AcceptDrop(kSetupDragItem, &name, 0)) << c.name;
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::exists(lap));

  EXPECT_TRUE(lapDelete.CanAcceptDrop(kSetupDragItem));
  EXPECT_TRUE(lapDelete.AcceptDrop(kSetupDragItem, &lapList->dragText, 0));
  EXPECT_FALSE(std::filesystem::exists(lap));
  EXPECT_TRUE(std::filesystem::exists(setup)) << "a lap drop leaves the setups alone";

  EXPECT_TRUE(setupDelete.AcceptDrop(kSetupDragItem, &setupList->dragText, 0));
  EXPECT_FALSE(std::filesystem::exists(setup));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
