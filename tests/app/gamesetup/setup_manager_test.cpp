// Setup files and lists: the auto-load list, the AI setup search, the folder list and loading a
// setup into the garage.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/list.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "vehicle/vehicledesc.h"
#include "tests/app/vehicle/vehicle_test_car.h"

using namespace ktrn;

namespace {

// The tests run on the globals playerFile, setupManager, garage and game, so whatever a test
// changes there has to be put back in TearDown or it would carry over into the next one.
class SetupManagerTest : public TestCarFolder {
protected:
  void SetUp() override {
    TestCarFolder::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before more is built on the folder.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("Save/Ann");
    // Only the path is set; no profile is read. Ann.gal, tempGarage.svm and the Settings folder
    // are all expected in the folder of this path.
    SafeCopy(playerFile.path, "Save\\Ann\\Ann.PLR");
    playerFile.trackDescription.value.Assign("monza grand-prix");
    setupManager.autoLoad.Clear();
    setupManager.currentFile.Assign("");
  }
  // gtest runs this even after a failed SetUp. The globals are reset first and the base's own
  // TearDown comes last.
  void TearDown() override {
    playerFile.path[0] = 0;
    playerFile.trackDescription.value.Assign("");
    playerFile.vehicleSpecificAISetups.value = 1;
    setupManager.autoLoad.Clear();
    setupManager.autoLoad.loaded = false;
    setupManager.currentFile.Assign("");
    // TheCarToBeDrivenTakesTheGaragesSetup begins by expecting a garage that holds no car, so a
    // car loaded by an earlier test must not stay.
    garage.Clear();
    // AutoLoadListAddFindRemove leaves SESSION_QUALIFY1 here, and entries added to the list take
    // their session code from it.
    game.sessionKind = SESSION_PRACTICE1;
    TestCarFolder::TearDown();
  }
};

}  // namespace

TEST_F(SetupManagerTest, TrackFolderNameIsCapitalised) {
  char name[64];
  TrackSettingsFolderName(name, sizeof name);
  EXPECT_STREQ(name, "Monza Grand-Prix") << "no track is current: the profile's track";
  char text[] = "aBC dEF9x o'neil";
  CapitaliseName(text);
  // A letter is made upper case when no letter stands before it and lower case otherwise. A digit
  // or apostrophe therefore starts a new word: "dEF9x" gives "Def9X" and "o'neil" gives "O'Neil".
  // The text is changed in place.
  EXPECT_STREQ(text, "Abc Def9X O'Neil");
}

TEST_F(SetupManagerTest, AutoLoadListAddFindRemove) {
  AutoLoadList &list = setupManager.autoLoad;
  // Add returns 0 when the entry was taken and also makes its file the current one. With false as
  // the last argument, a track that already has an entry is refused with 1 and the current file
  // stays.
  EXPECT_EQ(list.Add("Save\\Ann\\Settings\\Monza Grand-Prix\\fast.svm", "Monza Grand-Prix", false), 0);
  EXPECT_STREQ(setupManager.currentFile.Get(), "Save\\Ann\\Settings\\Monza Grand-Prix\\fast.svm");
  EXPECT_EQ(list.Add("other.svm", "Monza Grand-Prix", false), 1) << "the track has one";
  EXPECT_STREQ(setupManager.currentFile.Get(), "Save\\Ann\\Settings\\Monza Grand-Prix\\fast.svm");
  game.sessionKind = SESSION_QUALIFY1;
  EXPECT_EQ(list.Add("spa.svm", "Spa", false), 0);
  // Nothing here asks for a save: Add writes the list itself.
  ASSERT_TRUE(FileExists("Save/Ann/Ann.gal")) << "saved beside the profile";

  char file[256];
  // Find takes the track from the profile, "monza grand-prix", as no track is current. The session
  // has changed since the entry was added, but it is the track's only one and is still found.
  EXPECT_EQ(list.Find(file, sizeof file), 0);
  EXPECT_STREQ(file, "Save\\Ann\\Settings\\Monza Grand-Prix\\fast.svm");
  EXPECT_EQ(list.Add("wet.svm", "Monza Grand-Prix", true), 0) << "replaced";

  // Read back from the file: the entries, their session codes and their files.
  AutoLoadList again;
  // The profile's path is passed, and the list is read from the .gal file of the same name beside
  // it. The count of 2 shows that wet.svm took the place of fast.svm instead of joining it.
  ASSERT_TRUE(again.LoadForProfile("Save\\Ann\\Ann.PLR"));
  EXPECT_EQ(again.entries.Count(), 2);
  EXPECT_EQ(again.FindFor("Monza Grand-Prix", "", AUTOLOAD_SESSION_QUALIFY, file, sizeof file), 0);
  EXPECT_STREQ(file, "wet.svm");
  // The Spa entry was added in qualifying, yet a race gets it too, because no other entry of the
  // track fits better. Track names match in any case.
  EXPECT_EQ(again.FindFor("spa", "", AUTOLOAD_SESSION_RACE, file, sizeof file), 0);
  EXPECT_STREQ(file, "spa.svm");
  EXPECT_EQ(static_cast<AutoLoadEntry *>(again.entries.ItemAt(1))->session, AUTOLOAD_SESSION_QUALIFY);
  EXPECT_EQ(again.FindFor("Imola", "", AUTOLOAD_SESSION_RACE, file, sizeof file), 1);
  EXPECT_STREQ(file, "");

  // Remove goes by file name in any case. It drops the entry and, as the same file is current,
  // empties currentFile too; the Spa entry is the one left.
  setupManager.currentFile.Assign("WET.SVM");
  list.Remove("Wet.svm");
  EXPECT_STREQ(setupManager.currentFile.Get(), "");
  EXPECT_EQ(list.Find(file, sizeof file), 1);
  EXPECT_EQ(list.entries.Count(), 1);
}

TEST_F(SetupManagerTest, AutoLoadEntriesChooseTheirSessionAndClass) {
  // Five blocks, of which three are kept. The second shows that the block keyword is read in any
  // case, and that an entry without Classes is accepted.
  WriteFile("list.gal",
            "AutoLoadEntry\n{\n  Track=\"Monza\"\n  Classes=\"GT\"\n  Session=6\n  File=\"gt.svm\"\n}\n\n"
            "autoloadentry\n{\n  Track=\"Monza\"\n  Session=6\n  File=\"race.svm\"\n}\n\n"
            "AutoLoadEntry\n{\n  Track=\"Monza\"\n  Session=3\n  File=\"qual.svm\"\n}\n\n"
            "AutoLoadEntry\n{\n  Track=\"Monza\"\n  Session=3\n}\n\n"  // no file: dropped
            "AutoLoadEntry\n{\n  Track=\"Monza\"\n  File=\"cut.svm\"\n");  // no closing brace: dropped
  AutoLoadList list;
  ASSERT_TRUE(list.LoadFrom("list.gal"));
  EXPECT_EQ(list.entries.Count(), 3);
  char file[64];
  // The GT entry stands first but is passed over for an F1 car; race.svm names no class and so
  // suits every car.
  EXPECT_EQ(list.FindFor("MONZA", "F1", AUTOLOAD_SESSION_RACE, file, sizeof file), 0);
  EXPECT_STREQ(file, "race.svm") << "another class's entry is not this car's";
  EXPECT_EQ(list.FindFor("Monza", "GT", AUTOLOAD_SESSION_RACE, file, sizeof file), 0);
  EXPECT_STREQ(file, "gt.svm");
  // For F1, race.svm comes before qual.svm in the file, but the session of qual.svm fits the one
  // asked for, and that outweighs the order.
  EXPECT_EQ(list.FindFor("Monza", "F1", AUTOLOAD_SESSION_QUALIFY, file, sizeof file), 0);
  EXPECT_STREQ(file, "qual.svm") << "the first entry, unless another fits the session";
  EXPECT_EQ(list.FindFor("Monza", "", AUTOLOAD_SESSION_RACE, file, sizeof file), 0);
  EXPECT_STREQ(file, "gt.svm") << "an unknown car takes any class";

  // Values are written so that they read back as one line each.
  AutoLoadEntry *e = static_cast<AutoLoadEntry *>(list.entries.ItemAt(0));
  // A raw line break or quote would break the one-line quoted value. On writing, the break becomes
  // a space and the quotes are dropped.
  e->file.Assign("two\nlines \"quoted\".svm");
  ASSERT_TRUE(list.SaveTo("again.gal"));
  AutoLoadList back;
  ASSERT_TRUE(back.LoadFrom("again.gal"));
  ASSERT_EQ(back.entries.Count(), 3);
  EXPECT_STREQ(static_cast<AutoLoadEntry *>(back.entries.ItemAt(0))->file.Get(), "two lines quoted.svm");
  EXPECT_STREQ(static_cast<AutoLoadEntry *>(back.entries.ItemAt(0))->classes.Get(), "GT");
  // A failed load does not keep the old entries: the three read before are gone.
  EXPECT_FALSE(back.LoadFrom("missing.gal"));
  EXPECT_EQ(back.entries.Count(), 0);
}

TEST_F(SetupManagerTest, AISetupCandidatesInOrder) {
  std::filesystem::create_directories("Cars/Team");
  const char *car = "Cars\\Team\\car.car";
  const std::string candidates[5] = {"Cars/Team/Monza.race.svm", "Cars/Monza.race.svm", "Cars/Team/Monza.svm",
                                     "Cars/Monza.svm", "Cars/Team/ai.svm"};
  // The paths are compared as text. A file in the parent folder is reached through "..", so the
  // expected string differs from the plain path it was created under.
  const char *found[5] = {"Cars\\Team\\Monza.race.svm", "Cars\\Team\\..\\Monza.race.svm", "Cars\\Team\\Monza.svm",
                          "Cars\\Team\\..\\Monza.svm", "Cars\\Team\\ai.svm"};
  for (const std::string &c : candidates) WriteFile(c, "[GENERAL]\n");
  char path[300];
  // All five files exist at the start. Each pass must find the best one left and then removes it,
  // so the next pass shows which comes next.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(setupManager.FindCarSetup(car, "Monza", SESSION_RACE, path, sizeof path), 0) << i;
    EXPECT_STREQ(path, found[i]);
    std::filesystem::remove(candidates[i]);
  }
  // No candidate and no default for the track: an empty path.
  EXPECT_EQ(setupManager.FindCarSetup(car, "Monza", SESSION_RACE, path, sizeof path), 1);
  EXPECT_STREQ(path, "");
  // Both session files exist now, so the session alone decides: SESSION_QUALIFY2 takes the .qual
  // file.
  WriteFile("Cars/Team/Monza.qual.svm", "");
  WriteFile("Cars/Team/Monza.race.svm", "");
  EXPECT_EQ(setupManager.FindCarSetup(car, "Monza", SESSION_QUALIFY2, path, sizeof path), 0);
  EXPECT_STREQ(path, "Cars\\Team\\Monza.qual.svm");
  // Monza.race.svm is still in the car's folder, so the 1 below shows that the setting stops the
  // search there.
  playerFile.vehicleSpecificAISetups.value = 0;
  EXPECT_EQ(setupManager.FindCarSetup(car, "Monza", SESSION_RACE, path, sizeof path), 1) << "the default only";
  playerFile.vehicleSpecificAISetups.value = 1;

  // A path longer than a vehicle slot keeps is refused.
  const std::string deep = "Cars/" + std::string(250, 'd');
  std::filesystem::create_directories(deep);
  WriteFile(deep + "/ai.svm", "");
  EXPECT_EQ(setupManager.FindCarSetup((deep + "/car.car").c_str(), "Monza", SESSION_RACE, path, sizeof path), 1);
  EXPECT_TRUE(Traced("Setup path too long for a vehicle slot: " + deep + "/ai.svm"));
  char file[64];
  EXPECT_EQ(setupManager.FindAISetup(file, sizeof file), 1) << "no current track";
}

TEST_F(SetupManagerTest, NamesSortStablyAndDisplayShort) {
  StringList names;
  const char *texts[6] = {"b", "A", "a", "B", "a", ""};
  DynString *items[6];
  for (int i = 0; i < 6; ++i) items[i] = names.AppendCopy(texts[i]);
  SortNames(names);
  // Items are compared by pointer, which tells the two "a" strings apart. Capitals sort before
  // small letters, the empty string comes first, and the equal names keep the order they were
  // added in: items 2, then 4.
  const DynString *order[6] = {items[5], items[1], items[3], items[2], items[4], items[0]};
  int i = 0;
  for (DynString *s = names.FirstString(); s; s = names.NextString()) EXPECT_EQ(s, order[i++]) << i;
  EXPECT_EQ(i, 6);
  // Sorting relinks the list, so tail has to be moved to the new last item or the next append
  // would go in the wrong place.
  EXPECT_EQ(names.tail->item, items[0]);
  EXPECT_EQ(names.AppendCopy("z")->Get()[0], 'z') << "the tail is good for appending";

  char text[64];
  // The base folder is cut off in any case, the extension is dropped, and "+~2a" turns back into
  // "*", whose ASCII code is hex 2a. A file outside the base shows its bare name.
  SetupDisplayName("Base\\Settings\\Monza\\My+~2asetup.svm", "base\\settings\\", text, sizeof text);
  EXPECT_STREQ(text, "Monza\\My*setup");
  SetupDisplayName("Else\\Where\\fast.svm", "Base\\", text, sizeof text);
  EXPECT_STREQ(text, "fast");
  SetupDisplayName("", "Base\\", text, sizeof text);
  EXPECT_STREQ(text, " - ");
}

TEST_F(SetupManagerTest, FolderListWalksTheSettingsTree) {
  SetupFileList &list = setupManager.fileList;
  EXPECT_TRUE(setupManager.PrepareSettingsFolders());
  EXPECT_FALSE(setupManager.PrepareSettingsFolders()) << "nothing new the second time";
  ASSERT_TRUE(std::filesystem::is_directory("Save/Ann/Settings/Monza Grand-Prix"));
  WriteFile("Save/Ann/Settings/Monza Grand-Prix/b.svm", "");
  WriteFile("Save/Ann/Settings/Monza Grand-Prix/a+~2aq.svm", "");
  std::filesystem::create_directories("Save/Ann/Settings/Spa");
  ASSERT_TRUE(list.Home());
  EXPECT_STREQ(list.baseFolder.Get(), "Save\\Ann\\Settings\\");
  ASSERT_EQ(list.FolderCount(), 2);
  EXPECT_STREQ(list.FolderName(0), "Monza Grand-Prix");
  EXPECT_STREQ(list.FolderName(1), "Spa");
  EXPECT_EQ(list.FolderName(2), nullptr);
  EXPECT_TRUE(list.AtHome());
  const int changes = list.changes;
  // With no track current, this enters the folder named after the profile's track, which
  // PrepareSettingsFolders created above.
  ASSERT_TRUE(list.OpenCurrentTrack());
  EXPECT_GT(list.changes, changes);
  EXPECT_STREQ(list.subFolder.Get(), "Monza Grand-Prix\\");
  ASSERT_EQ(list.FileCount(), 2);
  EXPECT_STREQ(list.FileName(0), "a*q.svm") << "unescaped";
  EXPECT_STREQ(list.FileName(1), "b.svm");
  list.Up();
  EXPECT_TRUE(list.AtHome());
  EXPECT_FALSE(list.Enter("Nowhere"));
  EXPECT_EQ(list.FileCount(), 0);
}

TEST_F(SetupManagerTest, LoadingASetupIntoTheGarage) {
  EXPECT_EQ(setupManager.LoadSetup("Car/any.svm", true), 1) << "no local player's car yet";

  WriteFile("Car/Good.svm", "[GENERAL]\nFuelSetting=7\nNotes=\"good\"\n\n");
  // The unit system counts at the moment of loading: the garage keeps 1 and its texts stay in
  // those units after the profile goes back to 0.
  playerFile.measurementUnits.value = 1;
  EXPECT_EQ(setupManager.LoadSetupForCar("Car/TESTCAR.HDC", "Car/Good.svm", true), 0) << TraceText();
  playerFile.measurementUnits.value = 0;
  EXPECT_EQ(garage.unitSystem, 1);
  EXPECT_STREQ(garage.unitText[UNIT_PRESSURE], "psi");
  EXPECT_EQ(garage.general[SET_FUEL].index, 7);
  EXPECT_EQ(garage.general[SET_FUEL].defaultIndex, 49) << "the car's own steps are the defaults";
  EXPECT_EQ(garage.modified, 0);
  EXPECT_EQ(garage.description, &setupManager.playerCar);
  EXPECT_STREQ(garage.general[SET_FUEL].text, " 2.1 gal (N/A)");
  EXPECT_STREQ(setupManager.currentFile.Get(), "Car/Good.svm");
  // Loading also leaves an exact copy of the setup file as the profile's temporary garage file.
  EXPECT_EQ(ReadFileText("Save/Ann/tempGarage.svm"), ReadFileText("Car/Good.svm"));
  EXPECT_STRNE(garage.perfValue[2], "N/A");

  char name[64];
  bool modified;
  // Changing a step marks the garage modified, which CurrentName shows as a star after the name
  // without folder and extension.
  garage.SetGeneralSetting(SET_FUEL, 9);
  setupManager.CurrentName(name, sizeof name, &modified);
  EXPECT_STREQ(name, "Good*");
  EXPECT_TRUE(modified);
  EXPECT_EQ(setupManager.SaveCurrent(), 0);
  EXPECT_EQ(garage.modified, 1) << "kept as it was";
  EXPECT_NE(ReadFileText("Car/Good.svm").find("\nFuelSetting=9\n"), std::string::npos);
  EXPECT_EQ(setupManager.SaveSetup("Car/Other.svm", true), 0);
  EXPECT_STREQ(setupManager.currentFile.Get(), "Car/Other.svm");

  // An illegal setup is not applied.
  WriteFile("Car/Bad.svm", "[GENERAL]\nMass=1.0\n");
  // The failed load leaves the current file name alone, but the garage does not keep step 9: it is
  // back at the car's default 49. The Mass line never reaches the car, which stays at 600.
  EXPECT_EQ(setupManager.LoadSetupForCar("Car/TESTCAR.HDC", "Car/Bad.svm", true), 1);
  EXPECT_STREQ(setupManager.currentFile.Get(), "Car/Other.svm");
  EXPECT_EQ(garage.general[SET_FUEL].index, 49);
  EXPECT_EQ(setupManager.playerCar.mass, 600.0);

  setupManager.ClearSetup();
  EXPECT_STREQ(setupManager.currentFile.Get(), "");
  EXPECT_EQ(garage.modified, 1);
}

// The car about to be driven reads the garage's setup from the profile's temporary setup file,
// but only when the garage holds that car; the garage stays marked changed.
TEST_F(SetupManagerTest, TheCarToBeDrivenTakesTheGaragesSetup) {
  char path[256] = "stale.svm";
  EXPECT_FALSE(setupManager.WriteSetupForCar("Car/TESTCAR.HDC", path, sizeof path)) << "the garage holds no car";
  EXPECT_STREQ(path, "");
  // With no setup file the car is still put into the garage, at its own default steps.
  setupManager.LoadSetupForCar("Car/TESTCAR.HDC", nullptr, false);
  ASSERT_EQ(garage.description, &setupManager.playerCar);
  garage.SetGeneralSetting(SET_FUEL, 12);
  ASSERT_EQ(garage.modified, 1);

  ASSERT_TRUE(setupManager.WriteSetupForCar("car/testcar.hdc", path, sizeof path)) << TraceText();
  EXPECT_STREQ(path, "Save\\Ann\\tempGarage.svm");
  EXPECT_EQ(garage.modified, 1) << "kept as it was";
  VehicleDesc desc;
  CarSetup setup;
  // The physics are read first and fill in the car's own step 49; the setup file read into the
  // same object then replaces it with 12.
  ASSERT_EQ(desc.ReadFile("Car/TESTCAR.HDC", setup, VEHICLE_READ_PHYSICS), 0);
  EXPECT_EQ(setup.general[SET_FUEL].index, 49) << "the car's own default";
  desc.ReadFile(path, setup, VEHICLE_READ_SETUP);
  EXPECT_EQ(setup.general[SET_FUEL].index, 12) << "the garage's step";
  desc.Destroy();

  EXPECT_FALSE(setupManager.WriteSetupForCar("Car/OTHER.HDC", path, sizeof path)) << "another car";
  EXPECT_STREQ(path, "");
  // The path needs 24 bytes with its terminator. It is refused and the buffer emptied, as a cut
  // path would name some other file.
  char tiny[8] = "x";
  EXPECT_FALSE(setupManager.WriteSetupForCar("Car/TESTCAR.HDC", tiny, sizeof tiny)) << "the path does not fit";
  EXPECT_STREQ(tiny, "");
  EXPECT_FALSE(setupManager.WriteSetupForCar(nullptr, path, sizeof path));
}

TEST_F(SetupManagerTest, TheProfileKeepsItsAutoLoadList) {
  // This is a second profile object, but the auto-load list belongs to the global setupManager, so
  // creating, saving and loading Bob all act on that one list.
  auto p = std::make_unique<PlayerFile>();
  p->saveFolder.Assign("Save\\");
  setupManager.autoLoad.Add("x.svm", "Monza", false);
  ASSERT_EQ(p->Create("Bob"), 0);
  EXPECT_EQ(setupManager.autoLoad.entries.Count(), 0) << "a new profile starts without one";
  EXPECT_FALSE(FileExists("Save/Bob/Bob.gal")) << "an empty list writes nothing";

  // Add would save at once beside the global profile, as Ann.gal. Appending straight to entries
  // leaves the writing of Bob.gal to Save.
  AutoLoadEntry *e = new AutoLoadEntry;
  e->track.Assign("Spa");
  e->file.Assign("spa.svm");
  setupManager.autoLoad.entries.Append(e, true);
  ASSERT_EQ(p->Save(0), 0);
  ASSERT_TRUE(FileExists("Save/Bob/Bob.gal"));
  // The list is emptied first, so the entry found after Load can only have come from Bob.gal.
  setupManager.autoLoad.Clear();
  ASSERT_EQ(p->Load(0), 0);
  ASSERT_EQ(setupManager.autoLoad.entries.Count(), 1);
  EXPECT_STREQ(static_cast<AutoLoadEntry *>(setupManager.autoLoad.entries.ItemAt(0))->file.Get(), "spa.svm");
}
