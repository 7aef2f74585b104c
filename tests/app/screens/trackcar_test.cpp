// The track and car pages: venue list, icon chooser, map and hot spots, path-dependent pictures,
// race-length text and circuit button on a game database of three races; the car lists, next
// and previous, the choice's settings and the showroom's motion and delayed load.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/attributeset.h"
#include "gui/guilayer.h"
#include "gui/guisurface.h"
#include "input/hwinput.h"
#include "input/inputsource.h"
#include "platform/sys_input.h"
#include "screens/appguimanager.h"
#include "screens/carselect.h"
#include "screens/trackselect.h"
#include "shell/game.h"
#include "tests/app/gui/gui_fixture.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

// The helpers are plain string work: they report success through their result and write to a
// caller's buffer of stated size, so no picture has to exist on disk here.
TEST(TrackPictureNames, IconsMapsAndDependentPaths) {
  char out[300];
  const struct {
    // Each pair is a track path and the icon name it must give. The long name GPNuerburgring keeps
    // just its first four characters, GPNu, while AB is used whole; the folder part passes through
    // untouched, and a path without an extension works as well as one with it.
    const char *path, *icon;
  } icons[] = {{"T\\AB.trk", "T\\ABICON.bmp"},
               {"GAMEDATA\\LOCATIONS\\N\\GPNuerburgring", "GAMEDATA\\LOCATIONS\\N\\GPNuICON.bmp"},
               {"AB", "ABICON.bmp"}};
  for (const auto &c : icons) {
    ASSERT_TRUE(TrackIconName(c.path, out, sizeof out));
    EXPECT_STREQ(out, c.icon);
  }
  char image[300], spots[300];
  // The flag picks the second naming scheme, which changes the picture from thmb.tga to Info.jpg.
  // In the second call SPNuerburgring shrinks to SPN, and the hot spot file takes the same short
  // stem, so the picture and its spots stay a pair.
  ASSERT_TRUE(TrackMapNames("X\\Y\\AB.TRK", false, image, sizeof image, spots, sizeof spots));
  EXPECT_STREQ(image, "X\\Y\\ABthmb.tga");
  EXPECT_STREQ(spots, "X\\Y\\ABhs.txt");
  ASSERT_TRUE(TrackMapNames("X\\Y\\SPNuerburgring.TRK", true, image, sizeof image, spots, sizeof spots));
  EXPECT_STREQ(image, "X\\Y\\SPNInfo.jpg");
  EXPECT_STREQ(spots, "X\\Y\\SPNhs.txt");

  // The file and its own folder D are dropped, and the last folder left, C, is repeated as a file
  // stem. The result is no real path yet: FileDependentName below still has to add the ending.
  ASSERT_TRUE(ParentDirectoryPath("A\\B\\C\\D\\file.trk", out, sizeof out));
  EXPECT_STREQ(out, "A\\B\\C\\C");
  ASSERT_TRUE(FileDependentName(out, "_pic.tga", image, sizeof image));
  EXPECT_STREQ(image, "A\\B\\C\\C_pic.tga");
  EXPECT_FALSE(ParentDirectoryPath("D\\file.trk", out, sizeof out)) << "too few folders";
  // A suffix replaces the extension rather than following it: car.CAR with Sel.bmp gives
  // carSel.bmp.
  ASSERT_TRUE(FileDependentName("G\\T\\car.CAR", "Sel.bmp", image, sizeof image));
  EXPECT_STREQ(image, "G\\T\\carSel.bmp");
  // The result T\ABICON.bmp needs 12 characters and a terminator, 13 bytes in all, against the 8
  // offered.
  EXPECT_FALSE(TrackIconName("T\\AB.trk", out, 8)) << "a name that does not fit is refused";
}

class HotSpotFile : public ScratchFolderTest {};

TEST_F(HotSpotFile, CountFirstThenPointsInFileOrder) {
  // Four good points are mixed with lines that must add nothing: one commented out, one whose
  // value is no pair, and a coordinate at the end of a line that starts with 600 other characters.
  // Spaces inside the brackets are allowed.
  ASSERT_TRUE(WriteFileText(dir.string() + "/hs.txt",
                            "Coordinate=(1,1)\n"  // before any count: ignored
                            "NumCoordinates=4\n"
                            "Coordinate=(10,12)\n// Coordinate=(5,5)\nCoordinate=( 50 , 60 )\n"
                            "Coordinate=(90,20)\nCoordinate=(120,140)\nCoordinate=7\n" +
                                std::string(600, 'x') + "Coordinate=(3,3)\n"));
  std::vector<HotSpot> p;
  ASSERT_TRUE(LoadHotSpots((dir.string() + "/hs.txt").c_str(), p));
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[1].x, 50);
  EXPECT_EQ(p[1].y, 60);
  EXPECT_EQ(p[3].x, 120);
  // The reach is a square, not a circle: 19 pixels off on both axes is about 27 pixels away in a
  // straight line and still hits. The result is the index in file order, or -1 for no spot.
  EXPECT_EQ(HotSpotAt(p, 120 + 19, 140 - 19), 3);
  EXPECT_EQ(HotSpotAt(p, 120 + 20, 140), -1) << "20 pixels away is outside";
  EXPECT_EQ(HotSpotAt(p, 10, 12), 0);
  // The vector still holds the four points of the first load, so this shows that a failed load
  // empties it instead of leaving another track's spots behind.
  EXPECT_FALSE(LoadHotSpots((dir.string() + "/none.txt").c_str(), p));
  EXPECT_TRUE(p.empty());
}

// Saves and restores what the page gizmos write into the shared profile and tables.
struct SharedState {
  // Slot i belongs to entry i of the pointer array, which is written out twice, in the constructor
  // and in the destructor. Both arrays must keep the same order and the same nine entries, or a
  // setting gets another's text back.
  std::string strings[9];
  int type, endurance, laps, stats, driverStats;
  int raceLaps, qualifyLaps, raceTime;
  float length[GAMETYPE_COUNT];
  std::string allowed[GAMETYPE_COUNT];
  // The fixtures hold this object as a member, so the values are read before SetUp changes them.
  // The texts are copied into std::string because the settings themselves are overwritten during
  // the test.
  SharedState() {
    for (int m = 0; m < GAMETYPE_COUNT; ++m) allowed[m] = playerFile.allowedVehicles[m].Get();
    StringSetting *s[] = {&playerFile.trackFile, &playerFile.trackDescription, &playerFile.aiDatabaseFile,
                          &playerFile.vehicleFile, &playerFile.reservedVehicleFile, &playerFile.profileVehicleFile,
                          &playerFile.driverName, &playerFile.gdb, &playerFile.champGDB};
    for (int i = 0; i < 9; ++i) strings[i] = s[i]->Get();
    type = playerFile.settingsType.value;
    endurance = playerFile.enduranceEvent.value;
    laps = playerFile.raceDistanceInLaps.value;
    stats = playerFile.displayTrackStats.value;
    driverStats = playerFile.displayDriverStats.value;
    for (int m = 0; m < GAMETYPE_COUNT; ++m) length[m] = playerFile.raceLength[m].value;
    raceLaps = playerFile.raceLaps[GAMETYPE_CURRENT].value;
    qualifyLaps = playerFile.qualifyLaps[GAMETYPE_CURRENT].value;
    raceTime = playerFile.raceTime[GAMETYPE_CURRENT].value;
  }
  // Runs when the fixture object is destroyed, which is after TearDown, so the GUI has already
  // been taken down when the tables are emptied.
  ~SharedState() {
    for (int m = 0; m < GAMETYPE_COUNT; ++m) playerFile.allowedVehicles[m].Set(allowed[m].c_str());
    StringSetting *s[] = {&playerFile.trackFile, &playerFile.trackDescription, &playerFile.aiDatabaseFile,
                          &playerFile.vehicleFile, &playerFile.reservedVehicleFile, &playerFile.profileVehicleFile,
                          &playerFile.driverName, &playerFile.gdb, &playerFile.champGDB};
    for (int i = 0; i < 9; ++i) s[i]->Set(strings[i].c_str());
    playerFile.settingsType.Set(type);
    playerFile.enduranceEvent.Set(uint8_t(endurance));
    playerFile.raceDistanceInLaps.Set(uint8_t(laps));
    playerFile.displayTrackStats.Set(uint8_t(stats));
    playerFile.displayDriverStats.Set(uint8_t(driverStats));
    // Lengths and working-copy counts go straight into the value field, the same field the
    // constructor read, so nothing that Set does comes between the saved number and the restored
    // one.
    for (int m = 0; m < GAMETYPE_COUNT; ++m) playerFile.raceLength[m].value = length[m];
    playerFile.raceLaps[GAMETYPE_CURRENT].value = raceLaps;
    playerFile.qualifyLaps[GAMETYPE_CURRENT].value = qualifyLaps;
    playerFile.raceTime[GAMETYPE_CURRENT].value = raceTime;
    // The databases are not saved, just emptied: each fixture fills its own in SetUp. The room
    // must go back too, because TrackPages cuts it to three entries.
    gameDatabase.Clear();
    trackDatabase.Clear();
    trackDatabase.room = TRACK_TABLE_ROOM;
    vehicleDatabase.Clear();
    gameFilterList.Clear();
    frontEndState = 0;
  }
};

// Three races: "AB" (venue "zeta"), "RB" (venue "Alpha", not for multiplayer) and "RC" (venue
// "beta", 5000 points to unlock); "SceneOrder" names RB and RC.
class TrackPages : public guitest::GuiTest {
protected:
  SharedState kept;
  AttributeSet *fonts = nullptr;
  // The order matters: tables are emptied first, the race files are written next, and then the
  // tracks are added, because their venue names and limits come from those files. The player
  // settings are last and name a track that is already in the table.
  void SetUp() override {
    GuiTest::SetUp();
    Up();
    gameDatabase.Clear();
    trackDatabase.Clear();
    // Room for exactly the three races added below.
    trackDatabase.room = 3;
    // With no credits, golds or passes the 5000 points of RC cannot be met, so it starts out
    // locked and AB and RB stay open.
    careerProgress.credits = 0.0f;
    careerProgress.trackUnlockGolds = careerProgress.trackUnlockPasses = 0;
    std::filesystem::create_directories("T");
    std::filesystem::create_directories("A/B/C");
    // Only the race descriptions are written. No .trk file is created, so AddTrack has to manage
    // with the name and the .gdb beside it.
    ASSERT_TRUE(WriteFileText("T/AB.gdb", "AB\n{\n  VenueName = zeta\n  TrackName = Track AB\n  RaceLaps = 12\n}\n"));
    ASSERT_TRUE(WriteFileText("T/RB.gdb", "RB\n{\n  VenueName = Alpha\n  NonMP = 1\n  RaceTimeScaled = 90\n}\n"));
    ASSERT_TRUE(WriteFileText("T/RC.gdb", "RC\n{\n  VenueName = beta\n  UnlockPoints = 5000\n}\n"));
    for (const char *t : {"T\\AB.trk", "T\\RB.trk", "T\\RC.trk"}) ASSERT_NE(trackDatabase.AddTrack(t), -1) << t;
    // This node is separate from the races' own nodes. It acts as the season: it limits the list
    // for endurance events, and a RaceLaps added under one of its children overrides what the race
    // itself says.
    DataTreeNode *order = gameDatabase.AddNode("SceneOrder", nullptr, nullptr, nullptr);
    gameDatabase.AddNode("RB", nullptr, nullptr, order);
    gameDatabase.AddNode("RC", nullptr, nullptr, order);
    // Slot 0 is the font of normal rows and slot 2 that of locked ones; the venue list test tells
    // them apart by these two names.
    fonts = new AttributeSet(manager);
    fonts->SetFont(0, "F1");
    fonts->SetFont(2, "F3");
    playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
    playerFile.enduranceEvent.Set(0);
    playerFile.trackFile.Set("T\\AB.TRK");
    playerFile.trackDescription.Set("AB");
  }
  void TearDown() override {
    // The attribute set was made with the manager, so it goes before the base class takes the GUI
    // down.
    delete fonts;
    GuiTest::TearDown();
  }
  // Gizmos in these tests are plain locals that no page has loaded, so they get their manager and
  // fonts by hand. Call this before Build, Refresh or any frame method.
  template <class G> void Attach(G &g) {
    g.manager = manager;
    g.attributeSet = fonts;
  }
  static std::vector<std::string> Rows(const SelectBoxGizmo &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.RowCount(); ++i) out.push_back(list.GetRowText(i));
    return out;
  }
  // Two steps, because the pages look at both places: the database's current entry and the track
  // settings in the player file. Changing just one would leave them naming different tracks.
  void Select(const char *race) {
    trackDatabase.SelectByName(race);
    trackDatabase.ApplyToPlayerFile(&playerFile);
  }
};

// Build is called again after each change of setting, since the rows are worked out from the mode
// and the endurance flag at that moment. The tracks were added as zeta, Alpha, beta, so the
// expected order cannot come from the table.
TEST_F(TrackPages, VenueListSortsMarksLockedAndFiltersByMode) {
  TrackSelectList list;
  Attach(list);
  list.Build();
  ASSERT_EQ(Rows(list), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_STREQ(list.GetRowFont(0), "F1");
  EXPECT_STREQ(list.GetRowFont(1), "F3") << "the locked race";
  EXPECT_STREQ(list.GetRowFont(2), "F1");
  EXPECT_EQ(list.GetSelectedIndex(), 2) << "the row of \"Track File\"";

  playerFile.enduranceEvent.Set(1);
  list.Build();
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Alpha", "beta"})) << "only the races of \"SceneOrder\"";
  // Endurance goes back to 0 first, so that the multiplayer result is due to the mode alone.
  playerFile.enduranceEvent.Set(0);
  playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
  list.Build();
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"beta", "zeta"})) << "no \"NonMP\" race in multiplayer";
}

TEST_F(TrackPages, ChoosingAVenueMovesTheSettingsAndTheIconChooser) {
  // The two pictures differ in width, 12 against 8, so the width of an entry tells which file was
  // loaded for it.
  ASSERT_TRUE(guitest::WritePicture("T/ABICON.bmp", 12, 10));
  ASSERT_TRUE(guitest::WritePicture("_TSBIcon.bmp", 8, 8));
  TrackSelectList list;
  TrackSelectSpinBox spin;
  Attach(list);
  Attach(spin);
  list.Build();
  spin.Refresh();
  ASSERT_EQ(spin.Count(), 3);
  // The chooser's entries follow the track table, not the sorted venue list, so they are looked up
  // by file and not by row.
  const int ab = trackDatabase.FindByFile("T\\AB.trk"), rb = trackDatabase.FindByFile("T\\RB.trk");
  EXPECT_EQ(spin.entries[ab]->width, 12) << "the track's own icon";
  EXPECT_EQ(spin.entries[rb]->width, 8) << "the fallback icon";

  spin.Tick();
  EXPECT_EQ(spin.GetSelectedIndex(), ab);
  // SelectRow counts from 1 while GetSelectedIndex counts from 0: row 1 is Alpha, at index 0 of
  // the sorted list.
  ASSERT_EQ(list.SelectRow(1, false), 0);  // "Alpha"
  EXPECT_STREQ(playerFile.trackFile.Get(), "T\\RB.TRK");
  EXPECT_STREQ(playerFile.trackDescription.Get(), "RB");
  EXPECT_STREQ(playerFile.aiDatabaseFile.Get(), "T\\RB.AIW");
  // The list and the chooser do not know each other. The choice travels through the shared track
  // state, and the chooser picks it up in its own Tick.
  spin.Tick();
  EXPECT_EQ(spin.GetSelectedIndex(), rb) << "the chooser follows on the next frame";

  // Stepping the chooser writes the track back.
  spin.Step(true);
  EXPECT_STREQ(playerFile.trackDescription.Get(), trackDatabase.entries[(rb + 1) % 3].raceName);
}

// The chooser as the circuit page lays it out: an arrow zone of 40 on each side of a window of
// three cells, the chosen track's in the middle. A press on a neighbour's icon chooses it, a
// press on an arrow steps, a press on the chosen icon keeps it.
TEST_F(TrackPages, ChooserPressesOnIconsAndArrows) {
  ASSERT_TRUE(guitest::WritePicture("_TSBIcon.bmp", 96, 72));
  TrackSelectSpinBox spin;
  Attach(spin);
  // On screen the gizmo covers x from 213 to 587. Less 40 for each arrow, the window runs from 253
  // to 547, which is 294 wide or three cells of 98. The 96 by 72 icon fits one cell.
  spin.MoveTo(213, 14);
  spin.SetSize(374, 76);
  for (const auto &a : {std::make_pair(40, 2), std::make_pair(334, 74), std::make_pair(0, 0), std::make_pair(0, 76)})
    spin.AddAnchor(a.first, a.second);
  spin.Refresh();
  ASSERT_EQ(spin.Count(), 3);
  Select("AB");
  spin.Tick();
  const int ab = trackDatabase.currentIndex;
  ASSERT_GE(ab, 0);
  ASSERT_EQ(spin.GetSelectedIndex(), ab);
  for (int frame = 0; frame < 40; ++frame) spin.Animate(0.1f);  // the window settles on it
  // The cells start at 253, 351 and 449. So 400 is the middle one, 500 the right neighbour and 300
  // the left one, while 230 and 570 fall in the arrow zones. The steps add up to the first track
  // again.
  const struct {
    int x, step;
  } presses[] = {{400, 0}, {500, 1}, {300, -1}, {230, -1}, {570, 1}};
  int expected = ab;
  for (const auto &p : presses) {
    manager->mouseX = p.x;
    manager->mouseY = 50;
    spin.OnPress();
    spin.OnRelease();
    // Adding 3 keeps the remainder from going negative: from index 0 a step of -1 gives 2, where
    // -1 % 3 would be -1 in C++.
    expected = (expected + p.step + 3) % 3;
    EXPECT_EQ(spin.GetSelectedIndex(), expected) << p.x;
    EXPECT_STREQ(playerFile.trackDescription.Get(), trackDatabase.entries[expected].raceName) << p.x;
    // The window has to come to rest before the next press, because the x positions above are
    // right only with the chosen icon in the middle cell.
    for (int frame = 0; frame < 40; ++frame) spin.Animate(0.1f);
  }
}

// The working copy's laps were taken for the track of the last change of mode: the race starts
// with the laps the page showed for the track chosen since.
TEST_F(TrackPages, TheRaceRunsTheLapsThePageShowed) {
  // The lap count goes under the season's entry for RB, not under the race itself, whose file
  // gives only a time.
  DataTreeNode *scene = gameDatabase.Find("SceneOrder")->FindChild("RB");
  gameDatabase.AddNode("RaceLaps", "7", nullptr, scene);
  playerFile.raceDistanceInLaps.Set(1);
  // The share is of a hundred laps, so 0.04 gives the 4 laps checked below.
  playerFile.raceLength[GAMETYPE_CURRENT].Set(0.04f);
  Select("AB");
  playerFile.ResetModeGroupDefaults(-1.0f);
  // Confirms the starting point: the working copy holds 4 laps taken while AB was chosen. The 7 at
  // the end can then come only from the button.
  ASSERT_EQ(playerFile.raceLaps[GAMETYPE_CURRENT].value, 4);
  Select("RB");
  TrackLapsText laps;
  Attach(laps);
  laps.Tick();
  EXPECT_EQ(laps.captions[0], "RACE LAPS         7");
  CircuitSelectButton button;
  Attach(button);
  frontEndState = 0;
  // Releasing the button both asks for the race, by setting frontEndState to 1, and writes the
  // shown lap count into the working copy.
  button.OnReleased();
  EXPECT_EQ(frontEndState, 1);
  EXPECT_EQ(playerFile.raceLaps[GAMETYPE_CURRENT].value, 7);
}

TEST_F(TrackPages, CircuitButtonStartsUnlockedRacesOnly) {
  CircuitSelectButton button;
  Attach(button);
  Select("AB");
  // The lock is looked at in OnFrame, so after a change of track or credits the button is out of
  // date until the next frame.
  button.OnFrame();
  EXPECT_FALSE(button.IsDisabled());
  // Switched on beforehand so that the 0 checked below proves the release turned the statistics
  // off.
  playerFile.displayTrackStats.Set(1);
  frontEndState = 0;
  EXPECT_NE(button.OnReleased(), 0) << "the RELEASE actions never run";
  EXPECT_EQ(frontEndState, 1);
  EXPECT_EQ(playerFile.displayTrackStats.value, 0);
  Select("RC");
  button.OnFrame();
  EXPECT_TRUE(button.IsDisabled());
  // Exactly the number RC asks for: reaching the limit is enough, it need not be passed.
  careerProgress.credits = 5000.0f;
  button.OnFrame();
  EXPECT_FALSE(button.IsDisabled()) << "enough points unlock it";
  // RC is unlocked by now, so it is the championship mode and not the lock that hides the button.
  playerFile.settingsType.Set(GAMETYPE_CHAMPIONSHIP);
  button.OnFrame();
  EXPECT_FALSE(button.visible);
}

TEST_F(TrackPages, MapLoadsHotSpotsAndClicksPlayTheirCorner) {
  ASSERT_TRUE(guitest::WritePicture("T/ABthmb.tga", 200, 160));
  ASSERT_TRUE(WriteFileText("T/ABhs.txt", "NumCoordinates=4\nCoordinate=(10,10)\nCoordinate=(60,10)\n"
                                          "Coordinate=(110,10)\nCoordinate=(160,100)\n"));
  TrackDisplayPicture map;
  Attach(map);
  // Spots are stored relative to the picture. With the map at (100,50), the fourth spot (160,100)
  // lies at (260,150) on the screen, which is where the first press goes.
  map.MoveTo(100, 50);
  map.OnPictureTick();
  ASSERT_EQ(map.spots.size(), 4u);
  ASSERT_NE(map.surface, nullptr);
  EXPECT_EQ(map.keptPath, "T\\AB.TRK");

  manager->mouseX = 100 + 160;
  manager->mouseY = 50 + 100;
  EXPECT_TRUE(map.HitTest(manager->mouseX, manager->mouseY));
  map.OnPress();
  // The comment number is the spot's index plus one, leaving 0 free to mean that nothing was
  // played.
  EXPECT_EQ(map.lastComment, 4);
  map.lastComment = 0;
  manager->mouseX = 100 + 160 - 20;
  map.OnPress();
  EXPECT_EQ(map.lastComment, 0) << "20 pixels off every spot plays nothing";
  // The point is still inside the 200 by 160 picture, yet it does not count as a hit: the map
  // takes the mouse only near its spots.
  EXPECT_FALSE(map.HitTest(manager->mouseX, manager->mouseY));

  // Another track without pictures: no map, no spots, tried again every frame.
  Select("RB");
  map.OnPictureTick();
  EXPECT_TRUE(map.spots.empty());
  EXPECT_EQ(map.surface, nullptr);
  EXPECT_TRUE(map.keptPath.empty());
}

// A map on a monitor page is the running race's: during a multiplayer session it shows itself
// and turns the track statistics on. Elsewhere, or between sessions, it leaves both alone.
TEST_F(TrackPages, AMapOnAMonitorPageShowsDuringAMultiplayerRace) {
  // The game phase is not part of SharedState, so this test puts it back itself. The loop uses
  // EXPECT and not ASSERT, so a failing case still reaches the restoring line.
  const auto keptPhase = game.phase;
  // The page name alone decides inRace, whatever its letter case. Showing needs multiplayer and
  // the running phase as well: the third and fourth rows each lack one of these and are in a race
  // but not shown.
  const struct {
    const char *page;
    int mode;
    GamePhase phase;
    bool inRace, shown;
  } cases[] = {
      {"MONITOR_MPCLIENT", GAMETYPE_MULTIPLAYER, PHASE_RUN, true, true},
      {"Monitor_MPHost", GAMETYPE_MULTIPLAYER, PHASE_RUN, true, true},
      {"MONITOR_MPHOST", GAMETYPE_MULTIPLAYER, PHASE_SETUP, true, false},
      {"MONITOR_SINGLE", GAMETYPE_QUICKRACE, PHASE_RUN, true, false},
      {"CIRCUIT_SELECT", GAMETYPE_MULTIPLAYER, PHASE_RUN, false, false},
  };
  for (const auto &c : cases) {
    GuiPage page;
    page.SetName(c.page);
    TrackDisplayPicture map;
    Attach(map);
    map.page = &page;
    playerFile.settingsType.Set(c.mode);
    playerFile.displayTrackStats.Set(0);
    game.phase = c.phase;
    map.OnPageShow();
    // Hidden again after the page has opened, so that a visible map afterwards must be the work of
    // the tick.
    map.SetVisible(false);
    map.OnPictureTick();
    EXPECT_EQ(map.inRace, c.inRace) << c.page;
    EXPECT_EQ(map.visible, c.shown) << c.page << " " << c.phase;
    EXPECT_EQ(playerFile.displayTrackStats.value, c.shown ? 1 : 0) << c.page;
    // The map is destroyed before the page, and its destructor should find no page to deal with.
    map.page = nullptr;
  }
  game.phase = keptPhase;
}

TEST_F(TrackPages, DependentPicturesFollowTheTrackPath) {
  ASSERT_TRUE(guitest::WritePicture("T/ABsel.tga", 30, 20));
  ASSERT_TRUE(guitest::WritePicture("_TSBIcon.bmp", 8, 8));
  TrackIconPicture icon;
  Attach(icon);
  // The caption is not shown as text. It is the ending put on the track's stem, so T\AB.TRK looks
  // for T\ABsel.tga.
  icon.SetCaption("sel.tga");
  EXPECT_TRUE(icon.Follow());
  EXPECT_EQ(icon.state, 1);
  EXPECT_EQ(icon.right - icon.left, 30);
  Select("RB");
  // The general icon file exists in the folder, but this gizmo does not fall back to it as the
  // chooser does.
  EXPECT_FALSE(icon.Follow()) << "no picture for this track";
  EXPECT_EQ(icon.state, 0);

  ASSERT_TRUE(guitest::WritePicture("A/B/C/C_p.tga", 16, 16));
  // Set directly and not through Select, because no such track is in the table; the picture needs
  // nothing but the path.
  playerFile.trackFile.Set("A\\B\\C\\D\\file.trk");
  TrackParentDirectoryDependentPicture parent;
  Attach(parent);
  parent.SetCaption("_p.tga");
  EXPECT_TRUE(parent.Follow());
  EXPECT_EQ(parent.keptSource, "A\\B\\C\\C");
}

TEST_F(TrackPages, RaceLengthAndVenueTexts) {
  char text[160] = "unchanged";
  Select("RB");
  playerFile.settingsType.Set(GAMETYPE_CHAMPIONSHIP);
  // The race's scaled time is 90 minutes, and half of it is 45.
  playerFile.raceLength[GAMETYPE_CHAMPIONSHIP].Set(0.5f);
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "Race Time:  0:45");

  DataTreeNode *scene = gameDatabase.Find("SceneOrder")->FindChild("RB");
  gameDatabase.AddNode("RaceLaps", "7", nullptr, scene);
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "RACE LAPS     7") << "the season's own lap count";

  // By laps the page shows the laps the race will run: the working copy's share of a hundred,
  // not a share of the race's "RaceLaps" (12 x 0.05 would read 1; the sample's 3 x 0.03 read 0).
  Select("AB");
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  // The quick race's own length stays at 0.5 while the working copy gets 0.05. Reading the wrong
  // one would show 50 laps instead of 5.
  playerFile.raceLength[GAMETYPE_QUICKRACE].Set(0.5f);
  playerFile.raceLength[GAMETYPE_CURRENT].Set(0.05f);
  playerFile.raceDistanceInLaps.Set(1);
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "RACE LAPS         5");
  playerFile.raceLength[GAMETYPE_CURRENT].Set(0.03f);
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "RACE LAPS         3");
  Select("RC");
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "RACE LAPS         15") << "a race without \"RaceLaps\" runs the default count";
  playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
  playerFile.raceLength[GAMETYPE_MULTIPLAYER].Set(0.3f);
  Select("AB");
  // 12 x 0.3 is 3.6; with one added and the fraction dropped that makes 4. The quick race rule, a
  // share of a hundred, is not used for a hosted race.
  EXPECT_EQ(RaceLapsToRun(), 4) << "a hosted race: the laps its description carries (12 x 0.3, and one)";
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  // By time, the mode's own length counts again: 0.5 of 120 minutes is one hour. The working
  // copy's 0.03 would give under four minutes.
  playerFile.raceDistanceInLaps.Set(0);
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  EXPECT_STREQ(text, "Race Time:  1:00") << "no time scale anywhere: 120 minutes a full race";
  playerFile.settingsType.Set(GAMETYPE_PRACTICE);
  ASSERT_TRUE(RaceLengthText(text, sizeof text));
  // Practice has no length to show, yet the call succeeds: it clears the buffer rather than
  // leaving the previous text in it.
  EXPECT_STREQ(text, "");

  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  CurrentTrackText venue;
  Attach(venue);
  venue.Tick();
  EXPECT_EQ(venue.captions[0], "zeta");
  Select("RC");
  // RC is locked, so its venue name beta is held back.
  venue.Tick();
  EXPECT_TRUE(venue.IsDisabled());
  EXPECT_EQ(venue.captions[0], "None");
}

TEST_F(TrackPages, LastYearListsNeedMatchingCounts) {
  DataTreeNode *race = trackDatabase.GetRaceNode("AB");
  // The tree goes race, PrevYear, list name, then Drivers and Times side by side. A row joins the
  // two children at the same position with a tab.
  DataTreeNode *prev = gameDatabase.AddNode("PrevYear", nullptr, nullptr, race);
  DataTreeNode *grid = gameDatabase.AddNode("Grid", nullptr, nullptr, prev);
  DataTreeNode *drivers = gameDatabase.AddNode("Drivers", nullptr, nullptr, grid);
  DataTreeNode *times = gameDatabase.AddNode("Times", nullptr, nullptr, grid);
  gameDatabase.AddNode("D", "Kim", nullptr, drivers);
  gameDatabase.AddNode("D", "Lou", nullptr, drivers);
  gameDatabase.AddNode("T", "1:20.5", nullptr, times);
  gameDatabase.AddNode("T", "1:21.0", nullptr, times);
  EXPECT_EQ(LastYearRows(race, "Grid"), (std::vector<std::string>{"Kim\t1:20.5", "Lou\t1:21.0"}));
  EXPECT_TRUE(LastYearRows(race, "Results").empty());
  gameDatabase.AddNode("T", "1:22.0", nullptr, times);
  // One time too many drops the whole list. Pairing the first two anyway could put times beside
  // the wrong drivers.
  EXPECT_TRUE(LastYearRows(race, "Grid").empty()) << "counts differ";
}

// ---------------------------------------------------------------------------------------------

// Three cars of description "A" (numbers 3, 1, 2 in table order), one "B", one "C", and a "D"
// that no computer drives.
class CarPages : public guitest::GuiTest {
protected:
  SharedState kept;
  void SetUp() override {
    GuiTest::SetUp();
    Up();
    gameDatabase.Clear();
    vehicleDatabase.Clear();
    // The table is filled by hand, so no car files are needed. The numbers of the A cars are out
    // of order on purpose, to tell sorting by number from table order.
    const struct {
      const char *path, *number, *team, *description, *driver;
    } cars[] = {{"V\\a3.car", "#03", "Red", "A", "Ann"},
                {"V\\a1.car", "#01", "Blue", "A", "Bob"},
                {"V\\a2.car", "#02", "Gold", "A", "Cy"},
                {"V\\b1.car", "#07", "Grey", "B", "Dee"},
                {"V\\c1.car", "#09", "Pink", "C", "Eve"},
                {"V\\d1.car", "#11", "Lime", "D", "Flo"}};
    for (const auto &c : cars) {
      VehicleEntry &e = vehicleDatabase.entries[vehicleDatabase.count++];
      e.path.Assign(c.path);
      SafeCopy(e.number, c.number);
      SafeCopy(e.team, c.team);
      SafeCopy(e.description, c.description);
      SafeCopy(e.driver, c.driver);
      // The last car is for people only: the allowed list leaves it out.
      SafeCopy(e.classes, c.description[0] == 'D' ? "FULL NotAI" : "FULL");
    }
    for (int m = 0; m < GAMETYPE_COUNT; ++m) playerFile.allowedVehicles[m].Set("FULL");
    // Comes after the table and the allowed classes are filled in, since the filtered list is made
    // from them.
    gameFilterList.BuildVehicleList("FULL");
    playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  }
};

TEST_F(CarPages, FilteredVehiclesPairDescriptions) {
  FilteredVehiclesList list;
  list.manager = manager;
  list.Refresh();
  list.Tick();
  EXPECT_EQ(list.RowCount(), 2);
  // Each row holds two descriptions with a tab between, so three of them take two rows and the
  // last stands alone. A appears once although three cars carry it, and D is missing because its
  // car is not for the computer.
  EXPECT_STREQ(list.GetRowText(0), "A\tB");
  EXPECT_STREQ(list.GetRowText(1), "C");
}

// The list names its columns, and a car number without a season's prefix ("8") is the car's
// own number, not a 0 for every car.
TEST_F(CarPages, CarListHeadingAndShortNumbers) {
  // Entry 1 is the blue car, so the A cars are now 3, 8 and 2. Sorted by number, blue moves from
  // the first row to the last.
  SafeCopy(vehicleDatabase.entries[1].number, "8");
  gameFilterList.BuildVehicleList("FULL");
  playerFile.vehicleFile.Set("V\\a3.car");
  CarSelectList cars;
  cars.manager = manager;
  cars.Build();
  ASSERT_EQ(cars.RowCount(), 3);
  EXPECT_EQ(cars.heading, " \t \t#\tTeam");
  EXPECT_STREQ(cars.GetRowText(2), " \t \t 8\tBlue");
}

TEST_F(CarPages, CarListOrdersByNumberAndNextPrevWrap) {
  playerFile.vehicleFile.Set("V\\a3.car");
  CarSelectList cars;
  cars.manager = manager;
  cars.Build();
  ASSERT_EQ(cars.RowCount(), 3) << "only the chosen description";
  EXPECT_STREQ(cars.GetRowText(0), " \t \t 1\tBlue");
  EXPECT_STREQ(cars.GetRowText(2), " \t \t 3\tRed");
  // The chosen car is first in the table but last by number, so its row is 2.
  EXPECT_EQ(cars.GetSelectedIndex(), 2);

  DriverCycleButton next(TYPE_NEXT_DRIVER), prev(TYPE_PREV_DRIVER);
  for (DriverCycleButton *b : {&next, &prev}) {
    b->manager = manager;
    b->cars = &cars;
  }
  // A press only marks the change as pending; the frame after it carries it out. Without a mask
  // that happens on the very next OnFrame.
  next.OnPressed();
  next.OnFrame();
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\a1.car") << "Next on the last car wraps to the first";
  EXPECT_STREQ(playerFile.driverName.Get(), "Bob");
  EXPECT_STREQ(playerFile.reservedVehicleFile.Get(), "V\\a1.car");
  prev.OnPressed();
  prev.OnFrame();
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\a3.car") << "Prev on the first wraps to the last";

  // The mask holds the change back until it has faded in.
  ShowroomMaskPicture mask;
  mask.manager = manager;
  mask.alpha = 0;
  next.mask = &mask;
  next.OnPressed();
  next.OnFrame();
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\a3.car");
  // At most 20 frames of 0.02 s, or 0.4 s. The limit turns a mask that never finishes into a
  // failed check instead of an endless loop.
  for (int i = 0; i < 20 && next.pending; ++i) {
    mask.Advance(0.02f);
    next.OnFrame();
  }
  EXPECT_FALSE(next.pending);
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\a1.car");
  // Once the car has changed, the mask has left its fade-in and is due to stay up for 0.6 s.
  EXPECT_FLOAT_EQ(mask.hold, 0.6f);
  EXPECT_FALSE(mask.fadingIn);
}

TEST_F(CarPages, AChampionshipChoiceKeepsTheReservedCar) {
  playerFile.reservedVehicleFile.Set("V\\b1.car");
  playerFile.settingsType.Set(GAMETYPE_CHAMPIONSHIP);
  // In a championship the choice goes to the current car and the profile's car. The reserved one
  // stays B, ready for when the mode changes.
  ChooseVehicle(vehicleDatabase.FindByFile("V\\c1.car"));
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\c1.car");
  EXPECT_STREQ(playerFile.profileVehicleFile.Get(), "V\\c1.car");
  EXPECT_STREQ(playerFile.reservedVehicleFile.Get(), "V\\b1.car");
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  ManufacturerSelectList descriptions;
  descriptions.manager = manager;
  // Building this list is more than filling rows: outside the championship it first puts the
  // reserved car back as the current one, then selects that car's description.
  descriptions.Build();
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\b1.car") << "outside the championship the reserved car returns";
  // D counts here although its car is closed to the computer, unlike in the paired list of
  // opponents.
  ASSERT_EQ(descriptions.RowCount(), 4);
  EXPECT_STREQ(descriptions.GetSelectedText(), "B");
  ASSERT_EQ(descriptions.SelectRow(3, false), 0);
  EXPECT_STREQ(playerFile.vehicleFile.Get(), "V\\c1.car");
}

TEST_F(CarPages, TheShowroomWaitsWhileDriverStatsAreShown) {
  VehicleDisplayPicture showroom;
  showroom.manager = manager;
  manager->frameTime = 0.05f;
  playerFile.displayDriverStats.Set(1);
  for (int i = 0; i < 10; ++i) showroom.Tick();
  EXPECT_FALSE(showroom.visible);
  EXPECT_TRUE(showroom.IsDisabled());
  // A negative countdown means that no load is waiting.
  EXPECT_LT(showroom.timer.countdown, 0.0f) << "no load is even asked for";
  playerFile.displayDriverStats.Set(0);
  showroom.Tick();
  EXPECT_TRUE(showroom.visible);
  // The first visible frame starts the delay and already takes its own 0.05 s off it.
  EXPECT_NEAR(showroom.timer.countdown, 0.15f, 1e-5) << "the load waits 0.2 s from the first frame";
  EXPECT_EQ(showroom.loads, 0);
}

// The pointer over the showroom, read back from the machine's input layer: the hand while it
// hovers, the closed hand while either button drags (also off the view), the program's own
// cursor when it leaves, and again while driver statistics hide the showroom.
TEST_F(CarPages, TheShowroomsPointerShapes) {
  InputSource *kept = hwInput.mouse.system;
  // The shape has to reach the platform layer to be read back, so the mouse is tied to the
  // machine's own source for this test and returned to the former one at the end.
  hwInput.mouse.system = MachineInputSource();
  hwInput.mouse.shape = MOUSE_SHAPE_DEFAULT;
  Sys_SetCursorShape(SYS_CURSOR_ARROW);
  VehicleDisplayPicture showroom;
  showroom.manager = manager;
  showroom.left = 100;
  showroom.top = 50;
  showroom.right = 300;
  showroom.bottom = 200;
  manager->frameTime = 0.05f;
  // The rows form one sequence and depend on each other: the fourth keeps the closed hand off the
  // view only because the third began a drag. The view spans 100 to 300 by 50 to 200 with its
  // right edge outside, so x 299 hovers and 300 does not.
  const struct {
    int x, y;
    bool left, right, stats;
    int shape;
  } steps[] = {
      {50, 50, false, false, false, MOUSE_SHAPE_DEFAULT}, {150, 100, false, false, false, MOUSE_SHAPE_HAND},
      {150, 100, true, false, false, MOUSE_SHAPE_GRAB},   {400, 300, true, false, false, MOUSE_SHAPE_GRAB},
      {400, 300, false, false, false, MOUSE_SHAPE_DEFAULT}, {299, 199, false, true, false, MOUSE_SHAPE_GRAB},
      {299, 199, false, false, false, MOUSE_SHAPE_HAND},  {300, 100, false, false, false, MOUSE_SHAPE_DEFAULT},
      {150, 100, false, false, false, MOUSE_SHAPE_HAND},  {150, 100, false, false, true, MOUSE_SHAPE_DEFAULT},
  };
  for (const auto &st : steps) {
    manager->mouseX = st.x;
    manager->mouseY = st.y;
    manager->mouse.left = st.left;
    manager->mouse.right = st.right;
    // The press is reported once, when the drag begins. No release is reported: the showroom sees
    // from the manager's button state in Tick that the drag is over.
    if (st.left && !showroom.leftDrag) showroom.OnPress();
    if (st.right && !showroom.rightDrag) showroom.OnRightPress();
    playerFile.displayDriverStats.Set(st.stats ? 1 : 0);
    showroom.Tick();
    EXPECT_EQ(hwInput.mouse.shape, st.shape) << st.x << "," << st.y;
    // Comparing as numbers relies on the two enumerations giving the same shape the same value.
    EXPECT_EQ(int(Sys_CursorShape()), st.shape) << "the platform was asked for it";
  }
  playerFile.displayDriverStats.Set(0);
  // The pointer has not moved from (150,100), so the hand must return without any new mouse
  // movement.
  showroom.Tick();
  EXPECT_EQ(hwInput.mouse.shape, MOUSE_SHAPE_HAND);
  showroom.OnPageHide();
  EXPECT_EQ(hwInput.mouse.shape, MOUSE_SHAPE_DEFAULT) << "leaving the page gives the cursor back";
  hwInput.mouse.system = kept;
}

// A drag with the right button held, through the showroom's own frames: the mouse going up
// moves the camera out, going down moves it in, by 0.025 a pixel between 4 and 10; once the
// button is up the mouse moves nothing.
TEST_F(CarPages, ARightDragZoomsBetweenFourAndTen) {
  VehicleDisplayPicture showroom;
  showroom.manager = manager;
  showroom.left = 100;
  showroom.top = 50;
  showroom.right = 300;
  showroom.bottom = 200;
  manager->frameTime = 0.05f;
  manager->mouseX = 150;
  manager->mouseY = 500;
  // This frame and the press both happen with the mouse at 500, so the first step is a movement of
  // -60 and not a jump from some earlier position.
  showroom.Tick();
  manager->mouse.right = true;
  showroom.OnRightPress();
  // Starting from 5, 60 pixels up add 1.5 and give 6.5; another 160 up would give 10.5 and stop at
  // 10. What goes past a limit is dropped, so 240 down from 10 reaches 4 at once, and 40 up from
  // there gives 5.
  const struct {
    int y;
    bool held;
    float radius;
  } steps[] = {{440, true, 6.5f}, {280, true, 10.0f}, {100, true, 10.0f}, {340, true, 4.0f},
               {500, true, 4.0f}, {460, true, 5.0f},  {100, false, 5.0f}};
  for (const auto &st : steps) {
    manager->mouseY = st.y;
    manager->mouse.right = st.held;
    showroom.Tick();
    EXPECT_NEAR(showroom.radius, st.radius, 1e-4f) << "mouse at " << st.y;
  }
}

TEST(ShowroomMotion, TurnZoomTiltAndMove) {
  ShowroomShared s;
  // The radius is passed beside the shared state because it belongs to one picture, while turn,
  // tilt and offset live in ShowroomShared. Both are changed in place.
  float radius = 5.0f;
  ShowroomInput idle;
  idle.dt = 1.0f;
  StepShowroom(radius, s, idle);
  // The velocity is positive but is subtracted from the yaw, hence the minus sign after one
  // second.
  EXPECT_NEAR(s.yaw, -0.5f, 1e-6) << "0.5 rad/s on its own";
  s.yawVelocity = 0.0f;
  StepShowroom(radius, s, idle);
  EXPECT_NEAR(s.yaw, -0.5f, 1e-6) << "no velocity, no turn";

  const struct {
    int dy;
    float radius;
  } zooms[] = {{-1000, 10.0f}, {1000, 4.0f}, {-40, 5.0f}};
  for (const auto &z : zooms) {
    ShowroomInput in;
    in.rightDrag = true;
    in.dy = z.dy;
    in.dt = 0.01f;
    // Each row starts at 4, so they do not depend on each other: -40 pixels add 1, while 1000
    // pixels either way amount to 25 and are cut off at a limit. The frame time plays no part in
    // it.
    radius = 4.0f;
    StepShowroom(radius, s, in);
    EXPECT_FLOAT_EQ(radius, z.radius) << z.dy;
  }

  const struct {
    int dy;
    float elevation;
  } tilts[] = {{-1000, kShowroomMaxElevation}, {1000, kShowroomMinElevation}};
  for (const auto &t : tilts) {
    ShowroomInput in;
    in.leftDrag = true;
    in.dy = t.dy;
    in.dx = 10;
    in.dt = 0.1f;
    // The state carries over from row to row, so the turn is measured from the yaw just before the
    // step. It comes to 0.015 here, far less than the velocity times the frame time, which would
    // be 5.
    const float before = s.yaw;
    StepShowroom(radius, s, in);
    EXPECT_FLOAT_EQ(s.elevation, t.elevation);
    EXPECT_FLOAT_EQ(s.yawVelocity, 50.0f);
    EXPECT_NEAR(s.yaw, before - 50.0f * 0.0003f, 1e-6) << "a drag to the right turns the car back";
    // Dragging resets the idle time.
    EXPECT_EQ(s.idle, 0.0f);
  }
  // Both buttons together move the view instead of turning or zooming it: 100 pixels make 0.75 on
  // either axis, and moving the mouse down lowers Z.
  ShowroomInput both;
  both.leftDrag = both.rightDrag = true;
  both.dx = 100;
  both.dy = 100;
  StepShowroom(radius, s, both);
  EXPECT_FLOAT_EQ(s.offsetX, 0.75f);
  EXPECT_FLOAT_EQ(s.offsetZ, -0.75f);
}

TEST(ShowroomMotion, TwoQuickChangesLoadOnceAfterTheSecond) {
  ShowroomLoadTimer t;
  int loads = 0;
  float since = 0.0f, loadedAfter = -1.0f;
  t.Note(0, 1, 0.2f);
  // 60 frames of 0.01 s leave ample time for a second load to show up if the first request were
  // still alive.
  for (int frame = 0; frame < 60; ++frame) {
    if (frame == 10) {
      // A new change restarts the wait from the full 0.2 s. Without that, the first request would
      // load at about frame 20, half way through the second one's delay.
      t.Note(1, 1, 0.2f);  // 0.1 s after the first change
      since = 0.0f;
    }
    if (t.Advance(0.01f)) {
      ++loads;
      loadedAfter = since;
    }
    since += 0.01f;
  }
  EXPECT_EQ(loads, 1);
  // The time is counted in whole frames, so the load may come up to one frame of 0.01 s early or
  // late.
  EXPECT_NEAR(loadedAfter, 0.2f, 0.011f);
  // The car is the same as before and only the second argument differs, which is enough to start
  // the countdown again.
  t.Note(1, 0, 0.2f);
  EXPECT_GT(t.countdown, 0.0f) << "the wheel setting changing reloads too";
}

}  // namespace
