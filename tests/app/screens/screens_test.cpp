// The application GUI manager: its type table and factory, the navigation and exit buttons and
// the front-end frame, on small menus read by the real menu reader.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/datatree.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/guilayer.h"
#include "gui/guisurface.h"
#include "gui/options.h"
#include "gui/optionsoscreader.h"
#include "race/vehiclescoring.h"
#include "screens/appguimanager.h"
#include "screens/gameiconpicture.h"
#include "screens/gizmotypetable.h"
#include "screens/navbutton.h"
#include "screens/plainbutton.h"
#include "screens/profilegizmos.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/gametypes.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "tests/app/test_session_role.h"
#include "tests/app/gui/gui_fixture.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

// One expected row of the type table. arg0 is compared only when argCount is not zero, so the rows
// without arguments carry a 0 there that is never looked at.
struct TypeCase {
  const char *name;
  int index, kind;
  const char *className;
  int argCount, arg0;
};

TEST(GizmoTypeTable, NamesIndicesKindsAndArguments) {
  // The spellings mix upper and lower case: the exit button is all lower case here and mixed case
  // in the menus further down, and both must find the same type. An index and its argument need
  // not agree, as in the row with index 67 and argument 66.
  const TypeCase cases[] = {
      {"app_button_exitgame", 85, GIZMO_TYPE_NEW, "ExitGameButton", 1, 85},
      {"APP_BUTTON_BACKTOMAIN", 86, GIZMO_TYPE_NEW, "ExitGameButton", 1, 86},
      {"App_Button_PageFade", 647, GIZMO_TYPE_NEW, "PlainButton", 0, 0},
      {"APP_Text_DrivingSchoolInfo", 865, GIZMO_TYPE_NONE, "", 0, 0},
      {"APP_Unique_Selbox_DrivingSchoolTheoryList", 57, GIZMO_TYPE_UNIQUE, "", 0, 0},
      {"APP_Unique_Selbox_24HourEventSelect", 67, GIZMO_TYPE_UNIQUE, "ChampionshipList", 1, 66},
      {"APP_Text Practice1", 774, GIZMO_TYPE_NEW, "SessionNameText", 1, 1},
      {"APP_Animation_Credits", 0, GIZMO_TYPE_NEW, "CreditsAnimation", 0, 0},
      {"APP_Button_DrivingSchool_Train", 871, GIZMO_TYPE_NONE, "", 0, 0},
      {"APP_Unique_Button_TeamSelectNav", 59, GIZMO_TYPE_UNIQUE, "ButtonGizmo", 1, 0},
      {"APP_Button_GameModeSelect_Multiplayer", 80, GIZMO_TYPE_NEW, "GameModeSelectButton", 1, 5},
  };
  for (const TypeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int i = FindGizmoType(c.name);
    // This one has to be an assertion that ends the test, because the index is used on the table
    // right after it and an unknown name is answered with -1.
    ASSERT_EQ(i, c.index);
    const GizmoTypeEntry &e = gizmoTypeTable[i];
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_STREQ(e.className, c.className);
    EXPECT_EQ(e.argCount, c.argCount);
    if (c.argCount) {
      EXPECT_EQ(e.args[0], c.arg0);
    }
  }
  // The slider has two whole-number arguments and a fractional one, for which TypeCase has no
  // columns, so it is checked by hand.
  const GizmoTypeEntry &slider = gizmoTypeTable[FindGizmoType("APP_Slider_Garage_BasicRide")];
  EXPECT_EQ(slider.argCount, 2);
  EXPECT_EQ(slider.args[0], 2);
  EXPECT_FLOAT_EQ(slider.floatArg, 1.0f);

  // A name must match in full. "APP_Text Practice" is the start of the known "APP_Text Practice1",
  // and the exit button's name with a blank at its end differs by one character; neither may find
  // a type.
  for (const char *unknown : {"Generic_Button_Normal", "APP_Text", "APP_Text Practice", "", "APP_Button_ExitGame "})
    EXPECT_EQ(FindGizmoType(unknown), -1) << unknown;
  EXPECT_EQ(FindGizmoType(nullptr), -1);

  // Every index is carried by one name but the two left out, and no name twice.
  std::set<std::string> seen;
  int unused = 0;
  for (int i = 0; i < GIZMO_TYPE_COUNT; i++) {
    const GizmoTypeEntry &e = gizmoTypeTable[i];
    // An entry without a name is a gap in the numbering. It is counted and skipped before its name
    // is turned into a string, which a null pointer would not survive.
    if (!e.name) {
      EXPECT_TRUE(i == 499 || i == 735) << i;
      unused++;
      continue;
    }
    // The names are compared in upper case because the lookup ignores case: two names differing
    // only in case would count as one to it, and the later index could not be reached by name.
    std::string upper = e.name;
    for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
    EXPECT_TRUE(seen.insert(upper).second) << e.name;
    EXPECT_EQ(FindGizmoType(e.name), i) << e.name;
    // The class name ties to the kind: a type made anew must name a class, a type of kind none
    // must not, and a unique type may do either. Index 57 is unique with an empty class name and
    // passes, while index 59 is unique and names ButtonGizmo.
    EXPECT_EQ(e.kind == GIZMO_TYPE_NONE || (e.kind == GIZMO_TYPE_UNIQUE && !*e.className), e.className[0] == 0)
        << e.name;
  }
  EXPECT_EQ(unused, 2);
}

// A manager on the recording engine, the profile folder in the scratch folder.
class ScreensTest : public guitest::GuiTest {
protected:
  // This manager is made by ReadApp and deleted in TearDown. It is separate from the global
  // appGui, which the tests that run front-end frames get from RunFrontEndFrame; those tests leave
  // this pointer null.
  AppGuiManager *app = nullptr;
  // Values of the global config and playerFile from before the test. Both outlive a single test,
  // so whatever is changed here has to be put back in TearDown.
  std::string keptOptions, keptSave, keptPath;
  bool keptIntro = true;
  int keptDrawDistance = 0;

  // Each global is copied before it is overwritten, so a new setting added here needs its copy
  // taken first and its counterpart in TearDown. The empty options folder makes the menu file
  // plain "zek.mnu" in the current folder, which is where the tests write it.
  void SetUp() override {
    GuiTest::SetUp();
    keptOptions = config.optionsDir.Get();
    keptSave = playerFile.saveFolder.Get();
    keptPath = playerFile.path;
    keptDrawDistance = playerFile.trackDrawDistance.value;
    keptIntro = guiIntroPending;
    guiIntroPending = false;
    config.optionsDir.Set("");
    playerFile.saveFolder.Set("profiles/");
    // The result is not looked at, since the folder may already be there from an earlier test.
    mkdir("profiles", 0755);
    frontEndState = 0;
  }
  // Both managers go before the base fixture is torn down, as they were built on what it set up.
  // appGui is often null by now because a quitting frame has destroyed it; deleting null does
  // nothing. Clearing the global keeps the next test from finding a dead manager.
  void TearDown() override {
    delete app;
    app = nullptr;
    delete appGui;
    appGui = nullptr;
    config.optionsDir.Set(keptOptions.c_str());
    // The pages load and apply profiles: the draw distance the cameras read goes back.
    playerFile.trackDrawDistance.value = keptDrawDistance;
    playerFile.saveFolder.Set(keptSave.c_str());
    SafeCopy(playerFile.path, keptPath.c_str());
    playerFile.forcedAddProfile = playerFile.placeholderProfile = 0;
    guiIntroPending = keptIntro;
    GuiTest::TearDown();
  }
  // The engine and an application manager that has read the menu text.
  void ReadApp(const std::string &menu) {
    // The order matters: the engine and the font come first, then the menu text is written, and
    // only then is the manager made and told to read it. The check on the file name shows that the
    // manager reads the file just written and not one from another folder.
    Up();
    FixtureFont();
    ASSERT_TRUE(WriteFileText("zek.mnu", menu));
    app = new AppGuiManager;
    ASSERT_STREQ(app->GetMenuFile(), "zek.mnu");
    ASSERT_EQ(app->reader->Read(app, 0, 0), 0);
    ASSERT_EQ(guitest::exitCalls, 0);
  }
};

// Builds the text of one GIZMO block, indented to sit inside a page. With a release page it adds a
// RELEASE action holding a single DO_PAGE; without one the block has just its name. The texts go
// in unescaped, so they must not contain a double quote.
std::string Gizmo1(const char *type, const char *name, const char *release = nullptr) {
  std::string g = std::string("    GIZMO=\"") + type + "\"\n    {\n      NAME=\"" + name + "\"\n";
  if (release) g += std::string("      ACTIONS=\"RELEASE\"\n      {\n        DO_PAGE=\"") + release + "\"\n      }\n";
  return g + "    }\n";
}

// Wraps finished gizmo blocks in a named page. Several blocks are passed as one joined string, and
// an empty one gives a page with nothing but its name, enough to be a target for GoToPage.
std::string Page(const char *name, const std::string &gizmos = "") {
  return std::string("  PAGE\n  {\n    NAME=\"") + name + "\"\n" + gizmos + "  }\n";
}

// Makes a whole menu: the font, a normal layer with the given pages, and a modal layer with the
// forced add-profile popup. The popup is part of every menu because the first front-end frame goes
// to it when it has had to make the placeholder profile.
std::string Menu(const std::string &pages) {
  return "OPTIONSFONT=\"F\"\n{\n  FILE=\"FIXTURE\"\n}\nLAYER=\"NORMAL\"\n{\n  NAME=\"base\"\n" + pages +
         "}\nLAYER=\"MODAL\"\n{\n  NAME=\"pop\"\n" + Page("POPUP_ADDPROFILE_FORCED",
                                                         Gizmo1("Generic_Button_Normal", "ADD PROFILE FORCED")) +
         "}\nDOPAGE\n";
}

TEST_F(ScreensTest, TheFactoryMakesTheTableClassesAndEachUniqueTypeOnce) {
  ReadApp(Menu(Page("MAIN MENU", Gizmo1("app_button_exitgame", "exit") + Gizmo1("App_Button_PageFade", "fade") +
                                     Gizmo1("APP_Button_Garage_Enter", "enter") +
                                     Gizmo1("APP_Unique_Button_TeamSelectNav", "team"))));
  auto *exit = dynamic_cast<ExitGameButton *>(app->FindGizmo("exit"));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->typeIndex, 85);
  // Two types share one class, so the cast alone cannot tell them apart; the id does. The
  // page-fade type has no arguments in the table and still gets id 1, so the id does not come from
  // there.
  auto *fade = dynamic_cast<PlainButton *>(app->FindGizmo("fade"));
  auto *enter = dynamic_cast<PlainButton *>(app->FindGizmo("enter"));
  ASSERT_TRUE(fade && enter);
  EXPECT_EQ(fade->id, 1) << "the page-fade button changes pages with the fade";
  EXPECT_EQ(enter->id, 0);
  Gizmo *team = app->FindGizmo("team");
  ASSERT_NE(team, nullptr);
  // Reading the page has already made type 59, so it is in the cache. From then on both ways of
  // making it, by name and by number, answer null instead of a second gizmo.
  EXPECT_EQ(app->GetUniqueGizmo(59), team);
  EXPECT_EQ(app->CreateGizmo("APP_Unique_Button_TeamSelectNav"), nullptr) << "a unique type is made once";
  EXPECT_EQ(app->CreateUniqueGizmo(59), nullptr);
  // Four different reasons for getting nothing: a type of kind none, a unique type without a
  // class, a name that is not in the application's table, and an empty name.
  for (const char *none : {"APP_Text_DrivingSchoolInfo", "APP_Unique_Selbox_DrivingSchoolTheoryList",
                           "Generic_Button_Normal", ""})
    EXPECT_EQ(app->CreateGizmo(none), nullptr) << none;
  // A unique type made outside a page: once, then answered from the cache only.
  Gizmo *career = app->CreateGizmo("APP_Unique_Display_CareerStats");
  ASSERT_NE(career, nullptr);
  EXPECT_EQ(app->GetUniqueGizmo(1), career);
  EXPECT_EQ(app->CreateGizmo("APP_Unique_Display_CareerStats"), nullptr);
  // Unique type 1 sits in slot 0 of the cache. This gizmo belongs to no page and is deleted by the
  // test, so its slot is emptied first; otherwise the manager would keep a pointer to freed
  // memory.
  app->uniqueGizmos[0] = nullptr;
  delete career;
  // Numbers with nothing behind them are answered with null. As type 1 uses slot 0, type 0 would
  // reach in front of the array if it were not turned away, and type 57 is unique but is never
  // made.
  EXPECT_EQ(app->GetUniqueGizmo(0), nullptr);
  EXPECT_EQ(app->GetUniqueGizmo(872), nullptr);
  EXPECT_EQ(app->GetUniqueGizmo(57), nullptr);

  char longText[300];
  // The text is 299 characters long with its terminator in the last byte; 127 of them are kept.
  memset(longText, 'x', sizeof longText - 1);
  longText[sizeof longText - 1] = 0;
  app->SetName(longText);
  EXPECT_EQ(strlen(app->GetName()), 127u) << "the message text is bounded";
  // The manager was made while the folder was empty and still answers with the new one, so these
  // paths are built at each call and not stored when it is made. TearDown puts the folder back.
  config.optionsDir.Set("UIData/");
  EXPECT_STREQ(app->GetAssetArchive(), "UIData/uiassets.zek");
  EXPECT_STREQ(app->GetDictionaryFile(), "UIData/options.dic");
}

// A rate outside 0 to 3 gets the timing of rate 0, as rate 7 shows. Rate 3 has an interval of
// zero, so callers must cope with a repeat that has no pause.
TEST(MenuKeys, RepeatTimingByRate) {
  const struct {
    int rate;
    float delay, interval;
  } cases[] = {{0, 0.4f, 0.07f}, {1, 0.3f, 0.04f}, {2, 0.2f, 0.02f}, {3, 0.1f, 0.0f}, {7, 0.4f, 0.07f}};
  for (const auto &c : cases) {
    // Starting from -1, which no rate yields, shows that both results are written in each case.
    float d = -1, i = -1;
    MenuKeyRepeat(c.rate, &d, &i);
    EXPECT_FLOAT_EQ(d, c.delay) << c.rate;
    EXPECT_FLOAT_EQ(i, c.interval) << c.rate;
  }
}

TEST_F(ScreensTest, NavigationFollowsTheGameMode) {
  // The buttons name the page "RACE SETUP", which does not exist; they add an ending chosen by the
  // game mode. With type 2, "nav" goes to "RACE SETUP_QUICKRACE" and "rt" to "RACE SETUP_ARCADE".
  // If the completed name is no page of the menu, the current page stays.
  ReadApp(Menu(Page("MAIN MENU", Gizmo1("APP_Button_Nav", "nav", "RACE SETUP") +
                                     Gizmo1("APP_Button_RTNav", "rt", "RACE SETUP") +
                                     Gizmo1("APP_Button_GameModeSelect_QuickRace", "quick")) +
               Page("RACE SETUP_QUICKRACE") + Page("RACE SETUP_ENDURANCE") + Page("RACE SETUP_ARCADE")));
  auto *nav = dynamic_cast<NavButton *>(app->FindGizmo("nav"));
  auto *rt = dynamic_cast<NavButton *>(app->FindGizmo("rt"));
  ASSERT_TRUE(nav && rt);
  const int keptType = playerFile.settingsType.value;
  const int keptEndurance = playerFile.enduranceEvent.value;
  const struct {
    NavButton *button;
    int type, endurance;
    const char *page;
  } cases[] = {{nav, 2, 0, "RACE SETUP_QUICKRACE"},
               {nav, 3, 1, "RACE SETUP_ENDURANCE"},
               {nav, 6, 0, "MAIN MENU"},
               {nav, 3, 0, "MAIN MENU"},  // no grand-prix page: nothing shows
               {rt, 2, 0, "RACE SETUP_ARCADE"}};
  for (const auto &c : cases) {
    // Each case starts again on the main menu, because the rows without a matching page are
    // recognised by still being there.
    ASSERT_GT(app->GoToPage("MAIN MENU", false), 0);
    playerFile.settingsType.Set(c.type);
    playerFile.enduranceEvent.Set((uint8_t)c.endurance);
    EXPECT_EQ(c.button->OnReleased(), -1) << "the RELEASE actions never run themselves";
    EXPECT_STREQ(app->GetCurrentPageName(), c.page) << c.type;
  }

  // The settings are made to differ from what the quick-race button should leave: another game
  // type, and a current car unlike the reserved one. After the release the type is 2 and the
  // reserved car has become the current one.
  playerFile.settingsType.Set(6);
  playerFile.reservedVehicleFile.value.Set("GAMEDATA\\TEAMS\\X\\x.car");
  playerFile.vehicleFile.value.Set("other.car");
  auto *quick = dynamic_cast<GameModeSelectButton *>(app->FindGizmo("quick"));
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(quick->id, 1) << "the mode buttons fade to their first page";
  EXPECT_EQ(quick->OnReleased(), 0);
  EXPECT_EQ(playerFile.settingsType.value, 2);
  EXPECT_EQ(playerFile.enduranceEvent.value, 0);
  EXPECT_STREQ(playerFile.vehicleFile.value.Get(), "GAMEDATA\\TEAMS\\X\\x.car");
  // The menu has no multiplayer pages, so the endings are asked for directly. For type 5 the
  // second of the three flags selects the host's ending and the third the client's.
  EXPECT_STREQ(NavPageSuffix(5, false, true, false), "_MPHOST");
  EXPECT_STREQ(NavPageSuffix(5, false, false, true), "_MPCLIENT");
  // The fixture does not keep these two settings, so a test that changes them has to restore them
  // itself.
  playerFile.settingsType.Set(keptType);
  playerFile.enduranceEvent.Set((uint8_t)keptEndurance);
}

// The driving school's drive button shows only in a driving-school session, where the in-race
// menu's own one hides itself, and takes the player into the car.
TEST_F(ScreensTest, TheSchoolsDriveButtonShowsOnlyInTheSchool) {
  ReadApp(Menu(Page("MONITOR_SCHOOL", Gizmo1("APP_Button_DrivingSchool_Attempt", "attempt") +
                                          Gizmo1("APP_Button_ToRealtime", "drive"))));
  auto *attempt = dynamic_cast<SchoolAttemptButton *>(app->FindGizmo("attempt"));
  auto *drive = dynamic_cast<ToRealtimeButton *>(app->FindGizmo("drive"));
  ASSERT_TRUE(attempt && drive);
  const int keptType = playerFile.settingsType.value;
  // The school comes first, so the two types after it show that the button is hidden again once it
  // has been visible.
  for (int type : {GAMETYPE_DRIVINGSCHOOL, GAMETYPE_PRACTICE, GAMETYPE_TIMETRIAL}) {
    playerFile.settingsType.Set(type);
    attempt->OnFrame();
    drive->OnFrame();
    const bool school = type == GAMETYPE_DRIVINGSCHOOL;
    EXPECT_EQ(attempt->visible, school) << type;
    if (school) {
      EXPECT_FALSE(drive->visible) << "the in-race menu's button hides in the school";
    }
  }
  playerFile.settingsType.Set(GAMETYPE_DRIVINGSCHOOL);
  // The state is cleared before the release, so the outcome read afterwards can only come from the
  // button. It is cleared again below to leave no outcome behind for later code.
  frontEndState = 0;
  EXPECT_EQ(attempt->OnReleased(), -1);
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_DRIVE);
  frontEndState = 0;
  playerFile.settingsType.Set(keptType);
}

// The first frame makes the manager, the placeholder profile and the forced popup; the exit
// button quits in the frame it is released, destroying the manager and saving the profile.
TEST_F(ScreensTest, FramesFromFirstToQuit) {
  Up();
  FixtureFont();
  // The menu file has to exist before the first frame, because that frame makes the manager and
  // reads it.
  ASSERT_TRUE(WriteFileText("zek.mnu", Menu(Page("MAIN MENU", Gizmo1("APP_Button_ExitGame", "exit")))));
  ASSERT_EQ(RunFrontEndFrame(0, false), 0);
  ASSERT_NE(appGui, nullptr);
  EXPECT_STREQ(appGui->GetCurrentPageName(), "POPUP_ADDPROFILE_FORCED");
  EXPECT_EQ(playerFile.forcedAddProfile, 0) << "the popup is forced once";
  const std::string placeholder = "profiles/PlayerNameNeverUsed/PlayerNameNeverUsed.PLR";
  struct stat st;
  ASSERT_EQ(stat(placeholder.c_str(), &st), 0);
  // The forced popup covers the main menu and is the current page until it is dropped. Only then
  // does the next frame report the page beneath.
  ASSERT_TRUE(appGui->DropPopups());
  EXPECT_EQ(RunFrontEndFrame(1, false), 0);
  EXPECT_STREQ(appGui->GetCurrentPageName(), "MAIN MENU");

  // The first frame has already written this file, so its mere presence would prove nothing at the
  // end. With it removed here, finding it again after the last frame shows that quitting wrote it.
  ASSERT_EQ(remove(placeholder.c_str()), 0);
  auto *exit = dynamic_cast<ExitGameButton *>(appGui->FindGizmo("exit"));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->OnReleased(), 0);
  EXPECT_EQ(frontEndState, -1);
  // A quit request overrides whatever the frame chose.
  EXPECT_EQ(RunFrontEndFrame(2, true), -1);
  // The exit button belonged to this manager and has gone with it, so its pointer must not be used
  // from here on.
  EXPECT_EQ(appGui, nullptr);
  EXPECT_EQ(stat(placeholder.c_str(), &st), 0) << "quitting saves the profile";
}

// The first frame of a menu spell: outside a race the menus no longer cover one; over a running
// race they stay as the race left them.
TEST_F(ScreensTest, FirstFrameEntersTheFrontEndOrTheRaceMenu) {
  Up();
  FixtureFont();
  ASSERT_TRUE(WriteFileText("zek.mnu", Menu(Page("MAIN MENU", Gizmo1("APP_Button_ExitGame", "exit")))));
  const int keptPhase = game.phase;
  // The flag is set by hand before each of the two calls. It is cleared in the first, where no
  // race runs, and left alone in the second under PHASE_RUN, although both are frame 0 and the
  // manager already exists in the second.
  options.inMenus = true;
  ASSERT_EQ(RunFrontEndFrame(0, false), 0);
  EXPECT_FALSE(options.inMenus);
  game.phase = PHASE_RUN;
  options.inMenus = true;
  EXPECT_EQ(RunFrontEndFrame(0, false), 0);
  EXPECT_TRUE(options.inMenus);
  game.phase = keptPhase;
  options.inMenus = false;
  EXPECT_EQ(RunFrontEndFrame(1, true), -1);
}

// Leaving a session by its "Main Menu" button: the session ends (outcome 3) and the pages are
// on the main menu already; in the menus the same button only moves the pages, and the page's
// buttons work from there.
TEST_F(ScreensTest, BackToMainLeavesTheSessionForTheMainMenu) {
  Up();
  FixtureFont();
  ASSERT_TRUE(WriteFileText(
      "zek.mnu", Menu(Page("MAIN MENU", Gizmo1("Generic_Button_Normal", "setup", "RACE SETUP_QUICKRACE")) +
                      Page("RACE SETUP_QUICKRACE") + Page("MONITOR_SINGLE", Gizmo1("APP_Button_BackToMain", "main")))));
  ASSERT_EQ(RunFrontEndFrame(0, false), 0);
  ASSERT_TRUE(appGui->DropPopups());
  const int keptPhase = game.phase, keptType = playerFile.settingsType.value;
  // For the button, a session is a matter of these two globals: a game type and the running phase.
  // No race has to be loaded.
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  game.phase = PHASE_RUN;
  ASSERT_TRUE(appGui->GoToPage("MONITOR_SINGLE", false));
  auto *main = dynamic_cast<ExitGameButton *>(appGui->FindGizmo("main"));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->OnReleased(), -1);
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_LEAVE);
  EXPECT_STREQ(appGui->GetCurrentPageName(), "MAIN MENU");

  // The phase goes back to setup as it would once the session has ended. Frame 0 then starts a new
  // menu spell on the existing manager and must keep the main menu that the button chose.
  game.phase = PHASE_SETUP;
  EXPECT_EQ(RunFrontEndFrame(0, false), 0) << "back in the menus";
  EXPECT_STREQ(appGui->GetCurrentPageName(), "MAIN MENU");
  // The page name alone could be right while the page is dead, so a button on it is clicked and
  // has to lead on.
  appGui->SimulateClick("setup");
  EXPECT_STREQ(appGui->GetCurrentPageName(), "RACE SETUP_QUICKRACE");
  ASSERT_TRUE(appGui->GoToPage("MONITOR_SINGLE", false));
  // With the state cleared, a 0 after the release means that the button set no outcome. The page
  // still changes, because moving to the main menu does not depend on a session.
  frontEndState = 0;
  main->OnReleased();
  EXPECT_EQ(frontEndState, 0) << "no session to leave";
  EXPECT_STREQ(appGui->GetCurrentPageName(), "MAIN MENU");
  playerFile.settingsType.Set(keptType);
  game.phase = keptPhase;
  EXPECT_EQ(RunFrontEndFrame(1, true), -1);
}

// The helmet strip: the profiles newest first, each with its own picture or the default one;
// the selected one is the active profile and a step switches at once, wrapping both ways.
TEST_F(ScreensTest, HelmetStripSwitchesProfilesNewestFirst) {
  Up();
  // The default picture is 32 wide and Cleo's own is 48, so the width of an entry tells which of
  // the two it was loaded from.
  ASSERT_TRUE(guitest::WritePicture("ProfileIcon_DFT.bmp", 32, 32));
  // The times set the order of the strip: Bob at 3000, Cleo at 2000, Ann at 1000. They are listed
  // in another order here, so neither the order of creation nor the alphabet gives the same
  // result.
  const struct {
    const char *name;
    long mtime;
  } made[] = {{"Ann", 1000}, {"Bob", 3000}, {"Cleo", 2000}};
  {
    // The profiles are made through a separate object, so the global playerFile does not become
    // any of them and the strip has to open the newest itself.
    PlayerFile maker;
    maker.saveFolder.Set("profiles/");
    for (const auto &m : made) ASSERT_EQ(maker.Create(m.name), 0) << m.name;
  }
  // The times are set after all profiles are written, since writing a file stamps it with the
  // present time and would undo them.
  for (const auto &m : made) {
    const std::string file = std::string("profiles/") + m.name + "/" + m.name + ".PLR";
    const utimbuf times = {m.mtime, m.mtime};
    ASSERT_EQ(utime(file.c_str(), &times), 0) << file;
  }
  ASSERT_TRUE(guitest::WritePicture("profiles/Cleo/ProfileIcon.bmp", 48, 40));
  guitest::TestGuiManager manager;
  ProfileWithHelmetSpinBox strip;
  strip.manager = &manager;
  strip.Refresh();
  ASSERT_EQ(strip.Count(), 3);
  EXPECT_EQ(strip.entries[1]->width, 48) << "Cleo's own helmet";
  EXPECT_EQ(strip.entries[0]->width, 32) << "the default helmet";
  auto active = [] {
    char name[64];
    return std::string(playerFile.GetPlayerName(name, sizeof name));
  };
  EXPECT_EQ(active(), "Bob") << "the newest is selected and opened";
  EXPECT_STREQ(strip.GetCaption(0), "Bob");
  // The steps build on one another. Up moves towards older profiles: Bob, Cleo, Ann, and from the
  // last entry back to Bob. The final step goes down from the first entry and wraps to Ann.
  const struct {
    bool up;
    const char *name;
  } steps[] = {{true, "Cleo"}, {true, "Ann"}, {true, "Bob"}, {false, "Ann"}};
  for (const auto &st : steps) {
    strip.Step(st.up);
    EXPECT_EQ(active(), st.name);
    EXPECT_STREQ(strip.GetCaption(0), st.name);
  }
  // Only the caption changes here, not the active profile. The next tick notices the difference
  // and puts the name of the selected profile back.
  strip.SetCaption("elsewhere");
  strip.Tick();
  EXPECT_STREQ(strip.GetCaption(0), "Ann") << "the selection is applied again";
}

// The profile box's drop-down: a press opens the partner list and the next closes it, the spin
// box taking neither; while open, a press elsewhere closes it, one on the list does not.
TEST_F(ScreensTest, ProfileBoxDropDownOpensAndClosesItsList) {
  // The box finds its partner through FRIENDGIZMO, which must equal the NAME of the other gizmo.
  // The box covers 100 to 300 across and 100 to 130 down, and the list lies right below it down to
  // 230. So the point 150, 180 is on the list, and 600, 500 is on neither.
  const std::string box = "    GIZMO=\"APP_DropDownSpinbox_PlayerProfile\"\n    {\n      NAME=\"who\"\n"
                          "      POS-W-H=(100,100,200,30)\n      FRIENDGIZMO=\"names\"\n    }\n";
  const std::string list = "    GIZMO=\"Generic_Button_Normal\"\n    {\n      NAME=\"names\"\n"
                           "      POS-W-H=(100,130,200,100)\n    }\n";
  ReadApp(Menu(Page("MAIN MENU", box + list)));
  auto *who = dynamic_cast<PlayerProfileDropDownSpinBox *>(app->FindGizmo("who"));
  Gizmo *names = app->FindGizmo("names");
  ASSERT_NE(who, nullptr);
  ASSERT_NE(names, nullptr);
  // The box starts closed, and the list is hidden by hand to agree with that.
  names->SetVisible(false);
  // The rows are one continuous sequence, each starting from the state the last one left. Hovering
  // at 600, 500 leaves the list open and a press at the same point closes it, so the event decides
  // and not the position alone.
  const struct {
    const char *what;
    int x, y, event;  // a press of the frame before the tick; 0 none
    bool press;       // the box itself pressed
    bool open;
  } steps[] = {
      {"pressed: open", 0, 0, 0, true, true},
      {"a press on the list", 150, 180, GUI_LEFT_PRESS, false, true},
      {"pressed again: closed", 0, 0, 0, true, false},
      {"pressed: open", 0, 0, 0, true, true},
      {"hovering elsewhere", 600, 500, GUI_HOVER, false, true},
      {"a press elsewhere", 600, 500, GUI_LEFT_PRESS, false, false},
  };
  for (const auto &st : steps) {
    // The mouse is set before the box is pressed and ticked, because the tick judges a press
    // elsewhere by it. The rows that press the box use event 0, so the tick sees no outside press
    // that would close the list again at once.
    app->mouse.x = st.x, app->mouse.y = st.y, app->mouse.event = st.event;
    if (st.press) {
      who->OnPress();
      who->OnRelease();
    }
    who->Tick();
    EXPECT_EQ(who->open, st.open) << st.what;
    EXPECT_EQ(names->visible != 0, st.open) << st.what;
  }
}

// The after-session button leads on by game mode (the championship through its own actions)
// and, offline, waits until every car is home; the movie button plays its CAPTION2 from the
// movie folder; the American-only button goes where the locale is not American.
std::vector<std::string> playedMovies;
// Takes the place of the movie player: it notes the file and whether it may be skipped, and plays
// nothing. It must keep the signature of guiPlayMovie, which is pointed at it.
int RecordMovie(const char *file, bool skippable) {
  playedMovies.push_back(std::string(file) + (skippable ? " skippable" : ""));
  return 0;
}

TEST_F(ScreensTest, AfterSessionMovieAndLocaleButtons) {
  ReadApp(Menu(Page("MAIN MENU") +
               Page("RESULTS", Gizmo1("APP_Button_PostRaceNavigation", "post") +
                                   Gizmo1("APP_Button_FullScreenBink", "movie") +
                                   Gizmo1("APP_Button_AmericanOnly", "us") + Gizmo1("App_Button_SnapToPlayer", "cam")) +
               Page("MONITOR_MPHOST") + Page("MONITOR_MPCLIENT")));
  auto *post = dynamic_cast<PostRaceNavigationButton *>(app->FindGizmo("post"));
  auto *movie = dynamic_cast<FullScreenBinkButton *>(app->FindGizmo("movie"));
  auto *us = dynamic_cast<AmericanOnlyButton *>(app->FindGizmo("us"));
  ASSERT_TRUE(post && movie && us);
  EXPECT_NE(dynamic_cast<SnapToPlayerButton *>(app->FindGizmo("cam")), nullptr);
  const int keptType = playerFile.settingsType.value;
  TestSessionRole role;

  // In a championship the button neither changes the page nor sets an outcome. In multiplayer it
  // goes to the host's or the client's monitor page and the session goes on; only the quick race
  // ends it and returns to the main menu.
  const struct {
    int type, host;
    const char *page;
    int outcome;
  } cases[] = {{GAMETYPE_CHAMPIONSHIP, NO, "RESULTS", 0},
               {GAMETYPE_MULTIPLAYER, YES, "MONITOR_MPHOST", 0},
               {GAMETYPE_MULTIPLAYER, NO, "MONITOR_MPCLIENT", 0},
               {GAMETYPE_QUICKRACE, NO, "MAIN MENU", FRONTEND_OUTCOME_LEAVE}};
  for (const auto &c : cases) {
    // Page and state are reset for every case; without that, the championship row, which expects
    // no change, would depend on what ran before it.
    ASSERT_GT(app->GoToPage("RESULTS", false), 0);
    frontEndState = 0;
    playerFile.settingsType.Set(c.type);
    role.host = c.host;
    EXPECT_EQ(post->OnReleased(), 0) << "its RELEASE actions run after it";
    EXPECT_STREQ(app->GetCurrentPageName(), c.page) << c.type;
    EXPECT_EQ(frontEndState, c.outcome) << c.type;
  }
  role.host = PASS;
  frontEndState = 0;

  // One car still running: offline the button waits for it, in a session it never does.
  Slot &car = slots[0];
  const int keptUsed = dynMan.usedCount;
  Slot *keptFirst = dynMan.order[0];
  // The button looks at the cars through the order table and its count, so one entry and a count
  // of 1 make a complete field. Both are restored after the loop.
  dynMan.order[0] = &car;
  dynMan.usedCount = 1;
  car.scoring.finishStatus = FINISH_RUNNING;
  // The expected value changes from row to row, so the button has to lift its own block as well as
  // set it. A disqualified car counts as home because it is no longer running.
  const struct {
    int type, finish;
    bool disabled;
  } frames[] = {{GAMETYPE_QUICKRACE, FINISH_RUNNING, true},
                {GAMETYPE_MULTIPLAYER, FINISH_RUNNING, false},
                {GAMETYPE_RACEWEEKEND, FINISH_RUNNING, true},
                {GAMETYPE_RACEWEEKEND, FINISH_DISQUALIFIED, false}};
  for (const auto &f : frames) {
    playerFile.settingsType.Set(f.type);
    car.scoring.finishStatus = f.finish;
    post->OnFrame();
    EXPECT_EQ(post->disabled, f.disabled) << f.type << " " << f.finish;
  }
  car.scoring.finishStatus = FINISH_RUNNING;
  dynMan.usedCount = keptUsed;
  dynMan.order[0] = keptFirst;
  playerFile.settingsType.Set(keptType);

  const std::string keptMovies = config.movieDir.Get();
  auto keptPlayer = guiPlayMovie;
  // The player is called through a pointer, so it can be exchanged for the recorder. It has to be
  // put back afterwards, as the pointer is global.
  guiPlayMovie = RecordMovie;
  playedMovies.clear();
  config.movieDir.Set("Movies/");
  movie->SetCaption("WATCH");
  // Captions count from zero, so CAPTION2 is entry 1. Entry 0 is the label on the button and must
  // not end up in the file name: the result is "Movies/" followed by "intro.ogv".
  movie->captions[1] = "intro.ogv";
  EXPECT_EQ(movie->OnPressed(), 0);
  EXPECT_EQ(playedMovies, std::vector<std::string>{"Movies/intro.ogv skippable"});
  guiPlayMovie = keptPlayer;
  config.movieDir.Set(keptMovies.c_str());

  const struct {
    const char *locale;  // null: the dictionary has no locale
    bool shown;
  } locales[] = {{nullptr, false}, {"British", false}, {"american", true}, {"AMERICAN", true}};
  for (const auto &l : locales) {
    // The dictionary is emptied for each case, so the row without a locale does not find the entry
    // of an earlier one.
    dictionary.Clear();
    if (l.locale) dictionary.AddEntry("__OSC_LOCALE_STRING", l.locale);
    us->SetDisabled(false);
    us->SetVisible(true);
    us->Refresh();
    EXPECT_EQ(us->visible, l.shown) << (l.locale ? l.locale : "none");
    EXPECT_EQ(us->disabled, !l.shown) << (l.locale ? l.locale : "none");
    // Refresh has just hidden the button in the cases without the American locale. It is made
    // visible again so that OnFrame has to reach the same result by itself.
    us->SetVisible(true);
    us->OnFrame();
    EXPECT_EQ(us->visible, l.shown) << "every frame the same check";
  }
  dictionary.Clear();
}

// The helmet strip's switch brings the new profile's game database in place of the last one,
// and the manager's career display is built again for the new profile.
TEST_F(ScreensTest, HelmetSwitchSwapsTheGameDatabase) {
  Up();
  ASSERT_TRUE(guitest::WritePicture("ProfileIcon_DFT.bmp", 32, 32));
  mkdir("season", 0755);
  ASSERT_TRUE(WriteFileText("season/ANN.gdb", "Series = ann\n"));
  ASSERT_TRUE(WriteFileText("season/BOB.gdb", "Series = bob\n"));
  // The order by age is Bob, Cid, Ann. Cid's profile names a database file that is not written,
  // which is the case of a failed load.
  const struct {
    const char *name, *gdb;
    long mtime;
  } made[] = {{"Ann", "ANN.gdb", 1000}, {"Bob", "BOB.gdb", 3000}, {"Cid", "NONE.gdb", 2000}};
  for (const auto &m : made) {
    // Each profile gets a fresh object, so the database name set for one cannot carry over into
    // the next.
    PlayerFile maker;
    maker.saveFolder.Set("profiles/");
    ASSERT_EQ(maker.Create(m.name), 0) << m.name;
    maker.gdb.Set(m.gdb);
    ASSERT_EQ(maker.Save(0), 0);
    const std::string file = std::string("profiles/") + m.name + "/" + m.name + ".PLR";
    // The time is set after the save, because saving rewrites the file and with it the time that
    // the strip sorts by.
    const utimbuf times = {m.mtime, m.mtime};
    ASSERT_EQ(utime(file.c_str(), &times), 0) << file;
  }
  DataTree tree;
  DataTree *keptTree = playerFile.gameDatabase;
  const std::string keptSeason = playerFile.seasonFolder.Get(), keptGdb = playerFile.gdb.Get();
  playerFile.seasonFolder.Set("season/");
  // The global profile now points at a tree that lives only as long as this test, so the former
  // pointer must be back before the function returns.
  playerFile.gameDatabase = &tree;
  playerFile.gdb.Set("BOB.gdb");
  ASSERT_TRUE(tree.Load("season/BOB.gdb", nullptr));

  guitest::TestGuiManager manager;
  ProfileWithHelmetSpinBox strip;
  strip.manager = &manager;
  strip.Refresh();  // Bob, the newest, with the database already in
  ASSERT_EQ(strip.Count(), 3);
  EXPECT_STREQ(tree.GetValue("Series"), "bob");
  const struct {
    const char *name, *series, *gdb;
  } steps[] = {
      {"Cid", "bob", "BOB.gdb"},  // Cid's database is missing: Bob's stays, and so does "GDB"
      {"Ann", "ann", "ANN.gdb"},
      {"Bob", "bob", "BOB.gdb"},
  };
  for (const auto &st : steps) {
    strip.Step(true);
    char name[64];
    EXPECT_STREQ(playerFile.GetPlayerName(name, sizeof name), st.name);
    EXPECT_STREQ(tree.GetValue("Series"), st.series) << st.name;
    EXPECT_STREQ(playerFile.gdb.Get(), st.gdb) << st.name;
    // GetValue gives one answer even if the old database were still in the tree beside the new
    // one. Counting the entries shows that it was taken out. The name is compared because siblings
    // with other names may follow the one found.
    int series = 0;
    for (DataTreeNode *n = tree.Find("Series"); n; n = n->nextSibling)
      if (n->name.Equals("Series")) series++;
    EXPECT_EQ(series, 1) << "one database at a time";
  }
  playerFile.gameDatabase = keptTree;
  playerFile.seasonFolder.Set(keptSeason.c_str());
  playerFile.gdb.Set(keptGdb.c_str());
  if (keptTree) playerFile.GameDatabaseLoaded(keptTree);
}

// The game database's picture looks again when "GDB" changes and draws the surface its icon
// name names; without a name, or with one that names no picture, it draws nothing.
TEST_F(ScreensTest, GameIconPictureFollowsTheDatabase) {
  Up();
  ASSERT_TRUE(guitest::WritePicture("series.tga", 24, 12));
  const std::string keptGdb = playerFile.gdb.Get();
  guitest::TestGuiManager manager;
  GameIconDisplayPicture picture;
  picture.manager = &manager;
  playerFile.gdb.Set("ONE.gdb");
  // The picture has looked at no database yet, so the first tick counts as a change and records
  // the name.
  picture.Tick();
  EXPECT_EQ(picture.shownDatabase, "ONE.gdb");
  EXPECT_TRUE(picture.noPicture) << "no icon name: nothing to draw";
  playerFile.gdb.Set("TWO.gdb");
  picture.Tick();  // the change is seen once; the names below are put in by hand
  const struct {
    const char *icon;
    int width, height;  // 0: no frame
  } cases[] = {{"series.tga", 24, 12}, {"missing.tga", 0, 0}, {"", 0, 0}};
  for (const auto &c : cases) {
    // The icon name can be put in by hand only because "TWO.gdb" has already been noticed. Had the
    // database name changed since the last tick, the picture would look up the icon name again and
    // replace this one.
    picture.iconName = c.icon;
    picture.Tick();
    EXPECT_EQ(picture.shownDatabase, "TWO.gdb");
    AnimFrame *f = picture.GetPictureFrame();
    EXPECT_EQ(f != nullptr, c.width > 0) << c.icon;
    EXPECT_EQ(picture.noPicture, c.width == 0) << c.icon;
    // Only the row with an existing picture gets a frame. Its size must be that of the file, 24 by
    // 12.
    if (f) {
      EXPECT_EQ(f->right - f->left, c.width);
      EXPECT_EQ(f->bottom - f->top, c.height);
    }
  }
  playerFile.gdb.Set(keptGdb.c_str());
}

// As a session starts, a car whose file is no longer installed gets the table's first car, and a
// profile whose track is not among the tracks gets the current one.
TEST(SessionStartChecks, UnknownCarsAndTracksAreReplaced) {
  // This test has no fixture, so it keeps and restores the global tables itself. It shortens them
  // to two entries and overwrites just those.
  const int keptCars = vehicleDatabase.count, keptUsed = dynMan.usedCount;
  Slot *keptOrder[2] = {dynMan.order[0], dynMan.order[1]};
  const std::string keptPaths[2] = {vehicleDatabase.entries[0].path.Get(), vehicleDatabase.entries[1].path.Get()};
  vehicleDatabase.count = 2;
  vehicleDatabase.entries[0].path.Assign("GAMEDATA\\TEAMS\\A\\a.car");
  vehicleDatabase.entries[1].path.Assign("GAMEDATA\\TEAMS\\B\\b.car");
  dynMan.usedCount = 2;
  dynMan.order[0] = &slots[0];
  dynMan.order[1] = &slots[1];
  // The first path differs from the table's entry only in case: it counts as installed and keeps
  // its own spelling. The second is not in the table and becomes entry 0.
  const struct {
    const char *file, *after;
  } cars[] = {{"gamedata\\teams\\b\\B.CAR", "gamedata\\teams\\b\\B.CAR"},
              {"GAMEDATA\\TEAMS\\C\\c.car", "GAMEDATA\\TEAMS\\A\\a.car"}};
  for (int i = 0; i < 2; i++) SafeCopy(slots[i].vehicleFile, cars[i].file);
  ValidateSlotVehicles();
  for (int i = 0; i < 2; i++) EXPECT_STREQ(slots[i].vehicleFile, cars[i].after) << i;
  vehicleDatabase.count = keptCars;
  for (int i = 0; i < 2; i++) vehicleDatabase.entries[i].path.Assign(keptPaths[i].c_str());
  dynMan.usedCount = keptUsed;
  dynMan.order[0] = keptOrder[0];
  dynMan.order[1] = keptOrder[1];
  for (int i = 0; i < 2; i++) slots[i].vehicleFile[0] = 0;

  const int keptTracks = trackDatabase.count, keptCurrent = trackDatabase.currentIndex;
  const TrackEntry keptEntries[2] = {trackDatabase.entries[0], trackDatabase.entries[1]};
  const std::string keptTrack = playerFile.trackFile.Get();
  trackDatabase.count = 2;
  // The current track is the second one, so a replacement by the current track can be told from
  // one by the first, which is the rule for cars.
  trackDatabase.currentIndex = 1;
  SafeCopy(trackDatabase.entries[0].path, "GAMEDATA\\LOCATIONS\\ONE\\One");
  SafeCopy(trackDatabase.entries[1].path, "GAMEDATA\\LOCATIONS\\TWO\\Two");
  SafeCopy(trackDatabase.entries[1].raceName, "Two");
  // The table holds the paths without an extension, and ".TRK" is added when one is put into the
  // profile. The last row is only the beginning of the second entry's path; that is no match, so
  // the track is replaced.
  const struct {
    const char *track, *after;
  } tracks[] = {{"gamedata\\locations\\one\\ONE.TRK", "gamedata\\locations\\one\\ONE.TRK"},
                {"GAMEDATA\\LOCATIONS\\THREE\\Three.TRK", "GAMEDATA\\LOCATIONS\\TWO\\Two.TRK"},
                {"GAMEDATA\\LOCATIONS\\TW", "GAMEDATA\\LOCATIONS\\TWO\\Two.TRK"}};
  for (const auto &t : tracks) {
    playerFile.trackFile.value.Assign(t.track);
    ValidateProfileTrack();
    EXPECT_STREQ(playerFile.trackFile.Get(), t.after) << t.track;
  }
  // The lists are global, so the counts, the current index and both overwritten entries go back
  // for the tests that follow.
  trackDatabase.count = keptTracks;
  trackDatabase.currentIndex = keptCurrent;
  trackDatabase.entries[0] = keptEntries[0];
  trackDatabase.entries[1] = keptEntries[1];
  playerFile.trackFile.value.Assign(keptTrack.c_str());
}

}  // namespace
