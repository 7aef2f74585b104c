// The garage's gizmos on the test car: setting boxes (disabled without a range, clamped at both
// ends, symmetric editing by axle and caster but never the track bars), the symmetric box, the
// basic five-step boxes, the notepad's line breaks through a saved setup, and the names a
// player may give a setup file.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_window.h"
#include "screens/appguimanager.h"
#include "screens/garagesetup.h"
#include "screens/gizmotypetable.h"
#include "screens/onlineexchange.h"
#include "screens/setupfiles.h"
#include "screens/setupnotepad.h"
#include "tests/app/vehicle/vehicle_test_car.h"

using namespace ktrn;

namespace {

class GarageSetupGizmos : public TestCarFolder {
protected:
  bool video = false;
  void SetUp() override {
    TestCarFolder::SetUp();
    if (HasFatalFailure()) return;
    video = Sys_VideoInit();  // the keyboard layout of typed keys
    setupManager.currentFile.Assign("");
  }
  void TearDown() override {
    if (video) Sys_VideoShutdown();
    garage.Clear();
    setupManager.currentFile.Assign("");
    setupManager.playerCarFile.Assign("");
    playerFile.basicRules.value = 0;
    TestCarFolder::TearDown();
  }
  // The test car with the extra keys appended to a section (the reader takes the last value).
  void LoadCar(const std::string &extraFrontLeft = "", const std::string &extraSuspension = "",
               const std::string &extraFrontRight = "") {
    std::string hdc = ReadFileText("Car/TESTCAR.HDC");
    auto addTo = [&hdc](const char *section, const std::string &keys) {
      if (keys.empty()) return;
      const size_t at = hdc.find(section);
      ASSERT_NE(at, std::string::npos) << section;
      hdc.insert(hdc.find('\n', at) + 1, keys + "\n");
    };
    addTo("[FRONTLEFT]", extraFrontLeft);
    addTo("[SUSPENSION]", extraSuspension);
    addTo("[FRONTRIGHT]", extraFrontRight);
    WriteFile("Car/EXTRA.HDC", hdc);
    setupManager.LoadSetupForCar("Car/EXTRA.HDC", nullptr, false);
    ASSERT_EQ(setupManager.playerCarFile.Get(), std::string("Car/EXTRA.HDC")) << TraceText();
  }
  std::unique_ptr<GarageSettingSpinBox> Box(const char *typeName) {
    const int index = FindGizmoType(typeName);
    EXPECT_GE(index, 0) << typeName;
    auto box = std::unique_ptr<GarageSettingSpinBox>(static_cast<GarageSettingSpinBox *>(ConstructGizmoType(index)));
    EXPECT_NE(box, nullptr) << typeName;
    if (box) box->UpdateValueText();
    return box;
  }
};

}  // namespace

TEST_F(GarageSetupGizmos, BoxesMapTheirTypeToTheSettingTheyEdit) {
  LoadCar();
  const struct {
    const char *name;
    int setting, wheel, kind;
  } cases[] = {
      {"APP_SpinBox_Garage_FrontTireCompound", 0, 4, 11}, {"APP_SpinBox_Garage_RevLimiter", 40, 4, 11},
      {"APP_SpinBox_Garage_PitStopEight", 60, 4, 11},     {"APP_SpinBox_Garage_FLCamber", 61, 0, 0},
      {"APP_SpinBox_Garage_RLSlowRebound", 61, 2, 7},     {"APP_SpinBox_Garage_RRBrakePad", 61, 3, 10},
  };
  for (const auto &c : cases) {
    auto box = Box(c.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->setting, c.setting) << c.name;
    EXPECT_EQ(box->wheel, c.wheel) << c.name;
    EXPECT_EQ(box->kind, c.kind) << c.name;
    const SetupRange *want = c.wheel == 4 ? &garage.general[c.setting] : &garage.wheel[c.wheel][c.kind];
    EXPECT_EQ(box->range, want) << c.name;
  }
}

// A setting the car cannot adjust shows its text but is disabled, and a step changes nothing.
TEST_F(GarageSetupGizmos, SettingWithoutRangeIsDisabledAndKeepsItsText) {
  LoadCar();
  auto lateral = Box("APP_SpinBox_Garage_WeightLateral");
  ASSERT_EQ(garage.general[SET_CGRIGHT].count, 0);
  EXPECT_TRUE(lateral->IsDisabled());
  const std::string before = lateral->GetText();
  lateral->Step(true);
  lateral->Step(false);
  EXPECT_EQ(lateral->GetText(), before);
  EXPECT_EQ(garage.general[SET_CGRIGHT].index, 0);

  auto rear = Box("APP_SpinBox_Garage_WeightDistrib");
  EXPECT_FALSE(rear->IsDisabled()) << "21 steps";
  const std::string shown = rear->GetText();
  rear->Step(true);
  EXPECT_NE(rear->GetText(), shown);
  EXPECT_EQ(garage.general[SET_CGREAR].index, 11);
  EXPECT_EQ(garage.modified, 1);
}

TEST_F(GarageSetupGizmos, StepsStopAtBothEndsOfTheRange) {
  LoadCar();
  auto radiator = Box("APP_SpinBox_Garage_Radiator");  // five steps, at 2
  for (int i = 0; i < 8; i++) radiator->Step(true);
  EXPECT_EQ(garage.general[SET_RADIATOR].index, 4);
  for (int i = 0; i < 8; i++) radiator->Step(false);
  EXPECT_EQ(garage.general[SET_RADIATOR].index, 0);
}

// Symmetric editing: the other wheel of the axle follows when both ranges have the same count,
// the casters follow each other, the track bars never do; off, nothing follows.
TEST_F(GarageSetupGizmos, SymmetricEditingMirrorsAxlesAndCastersOnly) {
  LoadCar("", "LeftTrackBarRange=(-0.05,0.01,11) LeftTrackBarSetting=5 RightTrackBarRange=(-0.05,0.01,11) "
              "RightTrackBarSetting=5",
          "CamberRange=(-3.0,0.1,31) CamberSetting=10");
  ASSERT_EQ(garage.symmetric, 1);
  auto fl = Box("APP_SpinBox_Garage_FLCamber");
  auto fr = Box("APP_SpinBox_Garage_FRCamber");
  auto leftCaster = Box("APP_SpinBox_Garage_LeftCaster");
  auto rightCaster = Box("APP_SpinBox_Garage_RightCaster");
  auto leftBar = Box("APP_SpinBox_Garage_LeftTrackBar");
  auto rightBar = Box("APP_SpinBox_Garage_RightTrackBar");
  const std::string frBefore = fr->GetText();
  fl->Step(true);
  fr->UpdateValueText();
  EXPECT_EQ(garage.wheel[1][WSET_CAMBER].index, 11);
  EXPECT_NE(fr->GetText(), frBefore);
  EXPECT_EQ(std::string(fr->GetText()), fl->GetText());

  leftCaster->Step(false);
  EXPECT_EQ(garage.general[SET_RIGHTCASTER].index, 3);
  rightCaster->Step(true);
  rightCaster->Step(true);
  EXPECT_EQ(garage.general[SET_LEFTCASTER].index, 5);

  leftBar->Step(true);
  EXPECT_EQ(garage.general[SET_LEFTTRACKBAR].index, 6);
  EXPECT_EQ(garage.general[SET_RIGHTTRACKBAR].index, 5) << "track bars are never mirrored";
  rightBar->Step(false);
  EXPECT_EQ(garage.general[SET_LEFTTRACKBAR].index, 6);

  GarageSymmetricCheckBox symmetric;
  symmetric.OnPageShow();
  EXPECT_EQ(symmetric.GetState(), 0) << "state 0 when on";
  symmetric.OnPressed();
  EXPECT_EQ(garage.symmetric, 0);
  EXPECT_EQ(symmetric.GetState(), 1);
  fl->Step(true);
  EXPECT_EQ(garage.wheel[0][WSET_CAMBER].index, 12);
  EXPECT_EQ(garage.wheel[1][WSET_CAMBER].index, 11) << "symmetric editing off";
}

TEST_F(GarageSetupGizmos, AxleIsNotMirroredWhenTheStepCountsDiffer) {
  LoadCar();  // the test car's front right has no camber range
  auto fl = Box("APP_SpinBox_Garage_FLCamber");
  auto fr = Box("APP_SpinBox_Garage_FRCamber");
  EXPECT_TRUE(fr->IsDisabled());
  fl->Step(true);
  EXPECT_EQ(garage.wheel[0][WSET_CAMBER].index, 11);
  EXPECT_EQ(garage.wheel[1][WSET_CAMBER].index, 0);
}

// The basic boxes: a custom setup shows "CUSTOM" and sits in the middle; a step goes through
// the basic sliders, which clear the custom mark, and makes the rules preset Custom.
TEST_F(GarageSetupGizmos, BasicBoxShowsCustomThenStepsThroughTheSliders) {
  LoadCar();
  garage.custom = 1;
  playerFile.basicRules.value = 2;
  GarageBasicSpinBox downforce(0);
  downforce.Refresh();
  downforce.OnPageShow();
  EXPECT_STREQ(downforce.GetText(), "CUSTOM");
  EXPECT_EQ(downforce.position, 2);
  downforce.Step(true);
  EXPECT_EQ(downforce.position, 3);
  EXPECT_STREQ(downforce.GetText(), "GRIP");
  EXPECT_EQ(garage.custom, 0);
  EXPECT_FLOAT_EQ(garage.sliders[0], 0.75f);
  EXPECT_EQ(playerFile.basicRules.value, 0);
  for (int i = 0; i < 4; i++) downforce.Step(true);
  EXPECT_EQ(downforce.position, 4);
  EXPECT_STREQ(downforce.GetText(), "MAXIMUM GRIP");
  for (int i = 0; i < 6; i++) downforce.Step(false);
  EXPECT_EQ(downforce.position, 0);
  EXPECT_STREQ(GarageBasicText(3, 0), "MAXIMUM ACCELERATION");
  EXPECT_EQ(GarageBasicText(4, 0), nullptr);
}

// A custom setup: the slider says "Custom", sits in the middle and takes no wheel; letting go
// of it applies the sliders and clears the custom mark.
TEST_F(GarageSetupGizmos, BasicSliderWhileCustomAndAfterRelease) {
  LoadCar();
  GarageBasicSlider ride(2);
  ride.Refresh();
  ASSERT_EQ(ride.valueTexts, (std::vector<std::string>{"Custom"}));
  garage.custom = 1;
  garage.sliders[2] = 0.8f;
  ride.UpdateValueText();
  EXPECT_EQ(ride.captions[0], "Custom");
  EXPECT_FLOAT_EQ(ride.value, 0.5f);
  EXPECT_FALSE(ride.inputEnabled);
  EXPECT_EQ(ride.OnWheelUp(), 0);
  EXPECT_FLOAT_EQ(ride.value, 0.5f);
  ride.OnReleased();
  EXPECT_EQ(garage.custom, 0);
  EXPECT_FLOAT_EQ(garage.sliders[2], 0.5f);
  garage.sliders[2] = 0.25f;
  ride.UpdateValueText();
  EXPECT_EQ(ride.captions[0], "");
  EXPECT_TRUE(ride.inputEnabled);
  EXPECT_FLOAT_EQ(ride.value, 0.25f);
  const uint16_t right[] = {205, 205};
  EXPECT_TRUE(ride.OnChars(right, 2));
  EXPECT_FLOAT_EQ(garage.sliders[2], 0.27f);
}

// Return in the notepad stores the byte 255, which a saved and reloaded setup keeps.
TEST_F(GarageSetupGizmos, NotepadLineBreakSurvivesASavedSetup) {
  LoadCar();
  garage.notes.Assign("");
  garage.modified = 0;
  SetupNotepad pad;
  pad.textWidth = 400;
  const uint16_t keys[] = {0x1E, 0x30, 0x1C, 0x2E, 0x20};  // a b Return c d
  EXPECT_TRUE(pad.OnChars(keys, 5));
  EXPECT_EQ(std::string(garage.notes.Get()), std::string("ab\xFF" "cd"));
  EXPECT_EQ(garage.modified, 1);
  EXPECT_EQ(pad.caret, 5);
  EXPECT_EQ(pad.BreakLines(), (std::vector<int>{0, 3}));

  const uint16_t edit[] = {0xCB, 0xCB, 0x0E, 0xC7, 0xD3};  // left, left, backspace, home, delete
  pad.OnChars(edit, 5);
  EXPECT_EQ(std::string(garage.notes.Get()), "bcd");
  pad.OnChars(keys, 3);  // a b Return at the start
  EXPECT_EQ(std::string(garage.notes.Get()), std::string("ab\xFF" "bcd"));

  ASSERT_EQ(setupManager.SaveSetup("Car/notes.svm", false), 0);
  setupManager.LoadSetupForCar("Car/EXTRA.HDC", "Car/notes.svm", false);
  EXPECT_EQ(std::string(garage.notes.Get()), std::string("ab\xFF" "bcd"));
}

// The caret's line stays in view; the wheel scrolls a line, never past the last line.
TEST_F(GarageSetupGizmos, NotepadKeepsTheCaretInViewAndScrolls) {
  garage.notes.Assign("a\xFF" "b\xFF" "c\xFF" "d\xFF" "e");
  SetupNotepad pad;
  pad.textWidth = 400;
  pad.visibleLines = 2;
  const uint16_t end = 0xCF, home = 0xC7, up = 0xC8;
  pad.OnChars(&end, 1);
  EXPECT_EQ(pad.caret, 9);
  EXPECT_EQ(pad.firstLine, 3) << "the caret's line becomes the last one shown";
  pad.OnChars(&up, 1);
  EXPECT_EQ(pad.caret, 7);
  EXPECT_EQ(pad.firstLine, 3);
  pad.OnChars(&up, 1);
  EXPECT_EQ(pad.firstLine, 2) << "one line above the view scrolls one line";
  pad.OnChars(&home, 1);
  EXPECT_EQ(pad.firstLine, 0);
  pad.OnWheelDown();
  pad.OnWheelDown();
  pad.OnWheelDown();
  pad.OnWheelDown();
  pad.OnWheelDown();
  EXPECT_EQ(pad.firstLine, 4);
  pad.OnWheelUp();
  EXPECT_EQ(pad.firstLine, 3);
}

TEST_F(GarageSetupGizmos, NotepadBreaksLongLinesAtBlanks) {
  garage.notes.Assign("one two three four");
  SetupNotepad pad;
  pad.textWidth = 8 * 9;  // nine characters of the fixed pitch used without fonts
  EXPECT_EQ(pad.BreakLines(), (std::vector<int>{0, 8, 14}));
  garage.notes.Assign("");
  EXPECT_EQ(pad.BreakLines(), (std::vector<int>{0}));
}

// Tyre temperatures as one row, or as a column that the front-right wheel heads with the unit.
TEST_F(GarageSetupGizmos, TyreTemperaturesInARowOrAColumn) {
  LoadCar();
  garage.tireTemp[1][0] = 353.16f, garage.tireTemp[1][1] = 363.16f, garage.tireTemp[1][2] = 373.16f;
  const bool kept = playerFile.horizontalTireTemps.value;
  GarageTelemetryText frontRight(516, 1), frontLeft(515, 0), water(513, 4);
  playerFile.horizontalTireTemps.value = 1;
  frontRight.Tick();
  ASSERT_EQ(frontRight.RowCount(), 1);
  char row[96];
  garage.FormatTireTemps(1, row, sizeof row, 3);
  EXPECT_STREQ(frontRight.GetRowText(0), row);
  playerFile.horizontalTireTemps.value = 0;
  frontRight.Tick();
  frontLeft.Tick();
  ASSERT_EQ(frontRight.RowCount(), 4);
  EXPECT_EQ(frontLeft.RowCount(), 3);
  EXPECT_STREQ(frontRight.GetRowText(0), " C.");
  EXPECT_STREQ(frontRight.GetRowText(1), "100") << "zone 2 first";
  EXPECT_STREQ(frontRight.GetRowText(3), " 80");
  garage.waterTemp = 363.16f;
  water.Tick();
  EXPECT_STREQ(water.GetRowText(0), "90 C.");
  playerFile.horizontalTireTemps.value = kept;
}

TEST(SetupFileNames, TypedNamesThatCouldLeaveTheFolderAreRefused) {
  const struct {
    const char *name;
    bool ok;
  } cases[] = {{"fast", true},       {"Monza wet 2", true}, {"", false},      {"../fast", false},
               {"a/b", false},       {"a\\b", false},       {"..", false},    {"x\x01y", false},
               {"tab\there", false}, {"a.b", true},         {"1..2", false},  {nullptr, false}};
  for (const auto &c : cases) EXPECT_EQ(IsAcceptableFileName(c.name), c.ok) << (c.name ? c.name : "(null)");
  char path[256];
  EXPECT_FALSE(BuildSetupPath("../x", path, sizeof path, false));
  EXPECT_STREQ(path, "");
}

namespace {

// The setup lists and buttons of a profile "Ann" whose track is Monza, without a manager.
class SetupFileGizmos : public TestCarFolder {
protected:
  void SetUp() override {
    TestCarFolder::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("Save/Ann");
    SafeCopy(playerFile.path, "Save\\Ann\\Ann.PLR");
    playerFile.trackDescription.value.Assign("monza");
    setupManager.autoLoad.Clear();
    setupManager.currentFile.Assign("");
    setupManager.fileList.subFolder.Assign("");
    setupManager.LoadSetupForCar("Car/TESTCAR.HDC", nullptr, false);
    setupFileName[0] = 0;
  }
  void TearDown() override {
    playerFile.path[0] = 0;
    playerFile.trackDescription.value.Assign("");
    setupManager.autoLoad.Clear();
    setupManager.autoLoad.loaded = false;
    setupManager.currentFile.Assign("");
    setupManager.playerCarFile.Assign("");
    setupManager.fileList.subFolder.Assign("");
    setupFileName[0] = 0;
    garage.Clear();
    TestCarFolder::TearDown();
  }
  static std::vector<std::string> Rows(const SelectBoxGizmo &box) {
    std::vector<std::string> rows;
    for (int i = 0; i < box.RowCount(); i++) rows.push_back(box.GetRowText(i));
    return rows;
  }
};

}  // namespace

// "Common" first, then the track folders; the track folder opened before is selected again
// when the page shows, the root leaves no row selected; the file list follows every rescan.
TEST_F(SetupFileGizmos, FolderListReselectsTheOpenFolderAndFilesFollowRescans) {
  SetupFolderList folders;
  SetupFileListBox files;
  folders.OnPageShow();
  files.OnPageShow();
  EXPECT_EQ(Rows(folders), (std::vector<std::string>{"Common", "Monza"})) << "the track's folder is made";
  EXPECT_EQ(folders.GetSelectedIndex(), -1);
  EXPECT_TRUE(files.RowCount() == 0);

  folders.SelectRow(2, false);
  folders.OnPressed();
  EXPECT_STREQ(setupManager.fileList.subFolder.Get(), "Monza\\");
  strcpy(setupFileName, "wet");
  char path[512];
  ASSERT_TRUE(BuildSetupPath(setupFileName, path, sizeof path, false));
  EXPECT_STREQ(path, "Save\\Ann\\Settings\\Monza\\wet.svm");
  GarageSaveSetupButton save(false);
  EXPECT_EQ(save.OnReleased(), 0);
  EXPECT_TRUE(std::filesystem::exists("Save/Ann/Settings/Monza/wet.svm"));
  files.Tick();
  EXPECT_EQ(Rows(files), (std::vector<std::string>{"wet"}));
  EXPECT_EQ(save.OnReleased(), -1) << "an existing file asks first (no manager: no page)";

  folders.OnPageShow();
  files.OnPageShow();
  EXPECT_EQ(folders.GetSelectedIndex(), 1) << "Monza again";
  EXPECT_EQ(Rows(files), (std::vector<std::string>{"wet"}));
  folders.SelectRow(1, false);
  folders.OnPressed();
  files.Tick();
  EXPECT_TRUE(Rows(files).empty()) << "Common holds no file";
  folders.OnPageShow();
  EXPECT_EQ(folders.GetSelectedIndex(), -1);

  // Refused names never reach the disk.
  strcpy(setupFileName, "..");
  EXPECT_EQ(save.OnReleased(), -1);
  EXPECT_FALSE(std::filesystem::exists("Save/Ann/Settings/..svm"));
}

// A file dropped on a track folder's row is copied there (over an older copy); the root row and
// other drag items are refused.
TEST_F(SetupFileGizmos, FileDroppedOnAFolderRowIsCopiedThere) {
  std::filesystem::create_directories("Save/Ann/Settings/Spa");
  AppGuiManager manager;
  SetupFolderList folders;
  folders.manager = &manager;
  folders.OnPageShow();
  ASSERT_EQ(Rows(folders), (std::vector<std::string>{"Common", "Monza", "Spa"}));
  folders.SetRect(100, 300, 20, 260);
  folders.rowHeight = 20;
  folders.rowSpacing = 0;
  folders.rowsTop = 0;
  folders.visibleRows = 10;
  strcpy(setupFileName, "dry");
  ASSERT_EQ(GarageSaveSetupButton(false).OnReleased(), 0);
  ASSERT_TRUE(std::filesystem::exists("Save/Ann/Settings/dry.svm"));
  WriteFile("Save/Ann/Settings/Spa/dry.svm", "old");
  std::string name = "dry";
  manager.mouseY = 150;  // row 2, "Spa"
  EXPECT_FALSE(folders.AcceptDrop("Other Item", &name, 0));
  EXPECT_TRUE(folders.CanAcceptDrop(kSetupDragItem));
  EXPECT_TRUE(folders.AcceptDrop(kSetupDragItem, &name, 0));
  EXPECT_EQ(ReadFileText("Save/Ann/Settings/Spa/dry.svm"), ReadFileText("Save/Ann/Settings/dry.svm"));
  manager.mouseY = 110;  // row 0, the root itself
  EXPECT_FALSE(folders.AcceptDrop(kSetupDragItem, &name, 0));
  std::string missing = "none";
  manager.mouseY = 130;
  EXPECT_FALSE(folders.AcceptDrop(kSetupDragItem, &missing, 0)) << "nothing to copy";
  EXPECT_FALSE(std::filesystem::exists("Save/Ann/Settings/Monza/none.svm"));
  // A copy that cannot be made whole (a full disk) keeps the setup the folder had.
  WriteFile("Save/Ann/Settings/Spa/dry.svm", "old");
  manager.mouseY = 150;
  {
    FileSizeLimit limit(2);
    ASSERT_TRUE(limit.active);
    EXPECT_FALSE(folders.AcceptDrop(kSetupDragItem, &name, 0));
  }
  EXPECT_EQ(ReadFileText("Save/Ann/Settings/Spa/dry.svm"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("Save/Ann/Settings/Spa"), {}), 1) << "no temporary";
}

// The chosen car ("Vehicle File") is read into the garage at its own defaults when a garage
// list needs it; its information rows are label, value and tab; a setup loads over that car.
TEST_F(SetupFileGizmos, ChosenCarFillsTheGarageAndItsInformation) {
  WriteFile("Car/TEST.car", "Number=\"7\"\nDriver=\"Ann Test\"\nClasses=\"GT Test\"\nEngine=\"Flat six\"\n"
                            "HDVehicle=\"TESTCAR\"\n");
  garage.Clear();
  setupManager.playerCarFile.Assign("");
  const std::string kept = playerFile.vehicleFile.Get();
  playerFile.vehicleFile.Set("Car\\TEST.car");
  char physics[256];
  ASSERT_TRUE(setupManager.PlayerCarPhysicsFile(physics, sizeof physics)) << TraceText();
  CarInfoText info;
  info.Refresh();
  EXPECT_NE(garage.description, nullptr);
  ASSERT_EQ(info.RowCount(), 9);
  EXPECT_STREQ(info.GetRowText(0), "WEIGHT:\t600 kg\t");
  EXPECT_STREQ(info.GetRowText(5), "MAXIMUM RPM:\t10000\t") << "the rev limiter's 9000 + 10 x 100";
  EXPECT_STREQ(info.GetRowText(6), "CLASS:\tGT\t");
  EXPECT_STREQ(info.GetRowText(7), "ENGINE:\tFlat six\t");

  // A setup is loaded over the chosen car; the default brings the car's own steps back.
  std::filesystem::create_directories("Save/Ann/Settings");
  WriteFile("Save/Ann/Settings/low.svm", "[GENERAL]\nFuelSetting=9\n");
  EXPECT_EQ(setupManager.LoadSetup("Save\\Ann\\Settings\\low.svm", true), 0);
  EXPECT_EQ(garage.general[SET_FUEL].index, 9);
  PrepareGarageCar();
  EXPECT_EQ(garage.general[SET_FUEL].index, 9) << "the garage already holds this car";
  EXPECT_TRUE(setupManager.LoadDefault());
  EXPECT_EQ(garage.general[SET_FUEL].index, 49);
  EXPECT_STREQ(setupManager.currentFile.Get(), "");
  playerFile.vehicleFile.Set(kept.c_str());
}

namespace {

// A setup store that has one folder open, as the lobby's store reports it.
class OpenFolderStore : public OfflineGarage {
public:
  std::string folder;
  OpenFolderStore() : OfflineGarage(nullptr, GarageSetup(), nullptr) {}
  int Connect() override { return GARAGE_OK; }
  void GetCurrentFolder(char *out, size_t size) override { SafeCopy(out, folder.c_str(), size - 1); }
};

}  // namespace

// The online load, default and save buttons act in the folder the setup store has open, even
// while the local lists show another one; an online save's overwrite question is confirmed on
// the same file; without a store, or with a folder name that could leave the settings, they
// touch nothing.
TEST_F(SetupFileGizmos, OnlineButtonsActInTheStoresOpenFolder) {
  WriteFile("Car/TEST.car", "HDVehicle=\"TESTCAR\"\n");
  const std::string keptCar = playerFile.vehicleFile.Get();
  playerFile.vehicleFile.Set("Car\\TEST.car");
  OpenFolderStore store;
  store.folder = "Spa";
  CGarageOnline *keptStore = netComm.setupGarage;
  netComm.setupGarage = &store;
  std::filesystem::create_directories("Save/Ann/Settings/Spa");
  SetupFolderList folders;
  SetupFileListBox files;
  folders.OnPageShow();
  folders.SelectRow(2, false);  // the local lists show "Monza"
  folders.OnPressed();
  WriteFile("Save/Ann/Settings/Monza/fast.svm", "[GENERAL]\nFuelSetting=3\n");
  WriteFile("Save/Ann/Settings/Spa/fast.svm", "[GENERAL]\nFuelSetting=9\n");
  setupManager.fileList.Rescan();
  files.OnPageShow();
  files.SelectRow(1, false);
  AppGuiManager manager;
  manager.uniqueGizmos[51 - 1] = &files;
  auto press = [&](GarageSetupButton &&b) {
    b.manager = &manager;
    return b.OnReleased();
  };

  EXPECT_EQ(press(GarageLoadSetupButton(true)), 0);
  EXPECT_STREQ(setupManager.currentFile.Get(), "Save\\Ann\\Settings\\Spa\\fast.svm");
  EXPECT_EQ(garage.general[SET_FUEL].index, 9);
  press(GarageSetDefaultSetupButton(true));
  char found[512];
  ASSERT_EQ(setupManager.autoLoad.Find(found, sizeof found), 0);
  EXPECT_STREQ(found, "Save\\Ann\\Settings\\Spa\\fast.svm");
  EXPECT_EQ(press(GarageLoadDefaultButton(true)), 0);
  EXPECT_EQ(garage.general[SET_FUEL].index, 49) << "the car's own default";
  EXPECT_STREQ(setupManager.currentFile.Get(), "");

  // A new name is written in the store's folder; the same name again asks, and the answer
  // replaces that file, not the local folder's namesake.
  strcpy(setupFileName, "mine");
  EXPECT_EQ(press(GarageSaveSetupButton(true)), 0);
  EXPECT_TRUE(std::filesystem::exists("Save/Ann/Settings/Spa/mine.svm"));
  EXPECT_FALSE(std::filesystem::exists("Save/Ann/Settings/Monza/mine.svm"));
  strcpy(setupFileName, "fast");
  const std::string localFast = ReadFileText("Save/Ann/Settings/Monza/fast.svm");
  const std::string storeFast = ReadFileText("Save/Ann/Settings/Spa/fast.svm");
  EXPECT_EQ(press(GarageSaveSetupButton(true)), -1);
  EXPECT_EQ(press(GarageSaveSetupConfirmButton(false)), 0);
  EXPECT_EQ(ReadFileText("Save/Ann/Settings/Monza/fast.svm"), localFast) << "the local namesake is kept";
  EXPECT_NE(ReadFileText("Save/Ann/Settings/Spa/fast.svm"), storeFast) << "the store's folder's file replaced";
  // A local question is answered locally again.
  EXPECT_EQ(press(GarageSaveSetupButton(false)), -1);
  EXPECT_EQ(press(GarageSaveSetupConfirmButton(false)), 0);
  EXPECT_NE(ReadFileText("Save/Ann/Settings/Monza/fast.svm"), localFast);

  // The store's word is checked, and no store means no online path at all.
  char path[512];
  for (const char *bad : {"..", "a\\..\\..", "a/b"}) {
    store.folder = bad;
    EXPECT_FALSE(BuildSetupPath("fast", path, sizeof path, true)) << bad;
  }
  store.folder = "";
  ASSERT_TRUE(BuildSetupPath("fast", path, sizeof path, true));
  EXPECT_STREQ(path, "Save\\Ann\\Settings\\fast.svm") << "no folder open: the settings root";
  netComm.setupGarage = nullptr;
  EXPECT_FALSE(BuildSetupPath("fast", path, sizeof path, true));
  strcpy(setupFileName, "gone");
  press(GarageSaveSetupButton(true));
  EXPECT_FALSE(std::filesystem::exists("Save/Ann/Settings/gone.svm"));

  manager.uniqueGizmos[51 - 1] = nullptr;
  netComm.setupGarage = keptStore;
  playerFile.vehicleFile.Set(keptCar.c_str());
}
