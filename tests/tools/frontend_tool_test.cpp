// zektool frontend: the factory's type table as the tool prints it.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gui/guitextlog.h"
#include "gui/optionsoscreader.h"
#include "screens/gizmotypetable.h"
#include "tests/tools/tool_run.h"

namespace {

class FrontendTool : public ToolRunTest {
protected:
  // The sample's generated menu and an empty profile folder.
  void SampleFolder() {
    ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                       "'/UIData/* '" + P("UIData") + "'/"),
              0);
    Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  }
  // Script steps a tenth of a second apart from `t`, so no two events of a key or a button
  // share a frame: "X,Y" clicks there, "kHEX" presses and releases a key.
  static std::string Steps(std::initializer_list<std::string> steps, double t = 0.1) {
    std::string s;
    char line[96];
    for (const std::string &step : steps) {
      if (step[0] == 'k') {
        snprintf(line, sizeof line, "%.2f key down %s\n%.2f key up %s\n", t, step.c_str() + 1, t + 0.1,
                 step.c_str() + 1);
      } else {
        int x = 0, y = 0;
        sscanf(step.c_str(), "%d,%d", &x, &y);
        snprintf(line, sizeof line, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n",
                 t, x, y, t + 0.05, t + 0.1);
      }
      s += line;
      t += 0.2;
    }
    return s;
  }
  std::string Locate(const std::string &words) {
    EXPECT_EQ(Tool("frontend locate . " + words), 0) << err;
    std::string point = out;
    if (!point.empty() && point.back() == '\n') point.pop_back();
    std::replace(point.begin(), point.end(), ' ', ',');
    return point;
  }
};

TEST_F(FrontendTool, TypeLinesForKnownUniqueNoneAndUnknownNames) {
  ASSERT_EQ(Tool("frontend type app_button_exitgame APP_BUTTON_BACKTOMAIN App_Button_PageFade Generic_Button_Normal "
                 "APP_Text_DrivingSchoolInfo APP_Unique_Selbox_DrivingSchoolTheoryList "
                 "APP_Unique_Selbox_24HourEventSelect 'APP_Text Practice1' APP_Slider_Garage_BasicRide"),
            0)
      << err;
  EXPECT_EQ(out,
            "app_button_exitgame index 85 new ExitGameButton args 85 built yes\n"
            "APP_BUTTON_BACKTOMAIN index 86 new ExitGameButton args 86 built yes\n"
            "App_Button_PageFade index 647 new PlainButton args - built yes\n"
            "Generic_Button_Normal unknown\n"
            "APP_Text_DrivingSchoolInfo index 865 none - args - built no\n"
            "APP_Unique_Selbox_DrivingSchoolTheoryList index 57 unique - args - built no\n"
            "APP_Unique_Selbox_24HourEventSelect index 67 unique ChampionshipList args 66 built yes\n"
            "APP_Text Practice1 index 774 new SessionNameText args 1 built yes\n"
            "APP_Slider_Garage_BasicRide index 257 new GarageBasicSlider args 2,0,1.0 built yes\n");
  EXPECT_NE(Tool("frontend type"), 0);
}

// The generated menu: the same bytes every run, every type known to the factory or the toolkit,
// the text files beside it; a broken source names its line.
TEST_F(FrontendTool, GeneratedMenuIsStableAndUsesKnownTypes) {
  const std::string src = std::string(ZEK_SOURCE_DIR) + "/data/src/menu";
  ASSERT_EQ(Tool("gen menu '" + src + "' one"), 0) << err;
  ASSERT_EQ(Tool("gen menu '" + src + "' two"), 0) << err;
  const std::string menu = Read("one/zek.mnu");
  EXPECT_EQ(menu, Read("two/zek.mnu"));
  EXPECT_EQ(Read("one/help.txt"), ReadFileText(src + "/help.txt"));
  EXPECT_EQ(Read("one/credits.txt"), ReadFileText(src + "/credits.txt"));
  EXPECT_EQ(menu.substr(menu.size() - 7), "DOPAGE\n");
  int types = 0;
  const std::regex gizmo("GIZMO=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(menu.begin(), menu.end(), gizmo); it != std::sregex_iterator(); ++it) {
    const std::string type = (*it)[1];
    bool generic = false;
    for (const char *g : ktrn::kGenericGizmoTypes) generic = generic || strcasecmp(g, type.c_str()) == 0;
    EXPECT_TRUE(generic || ktrn::FindGizmoType(type.c_str()) >= 0) << type;
    types++;
  }
  EXPECT_GT(types, 40);
  for (const char *page : {"MAIN MENU", "POPUP_ADDPROFILE_FORCED", "PROFILE EXISTS PAGE", "JOIN FAILURE PAGE",
                           "RACE SETUP_QUICKRACE", "RACE SETUP_ARCADE", "MONITOR_SCHOOL"})
    EXPECT_NE(menu.find(std::string("NAME=\"") + page + "\""), std::string::npos) << page;
  EXPECT_LT(menu.find("LAYER=\"NORMAL\""), menu.find("LAYER=\"MODAL\""));

  ASSERT_EQ(mkdir(P("bad").c_str(), 0755), 0);
  Write("bad/menu.txt", "page|MAIN MENU\ngizmo|APP_Button_ExitGame|Exit|place=900,1\n");
  Write("bad/help.txt", "");
  Write("bad/credits.txt", "");
  EXPECT_EQ(Tool("gen menu bad badout"), 1);
  EXPECT_NE(err.find("line 2: place needs X,Y inside 800 x 600"), std::string::npos) << err;
}

// The sample's menu with an empty profile folder: the forced popup first, Escape drops it, the
// exit button asks, its question's Exit quits, and the placeholder profile is on disk.
TEST_F(FrontendTool, SampleMenuFromTheForcedPopupToTheExit) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  Write("exit.txt",
        "0.20 key down 0x01\n0.25 key up 0x01\n0.40 mouse move 400 540\n0.50 mouse button left down\n"
        "0.55 mouse button left up\n0.70 mouse move 400 310\n0.75 mouse button left down\n0.80 mouse button left up\n"
        "1.00 end\n");
  ASSERT_EQ(Tool("frontend run . --input exit.txt --show gizmo:Exit\\ Game --show "
                 "file:Profiles/PlayerNameNeverUsed/PlayerNameNeverUsed.PLR --show setting:Settings\\ Type"),
            0)
      << err;
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "frame 0.00 page \"POPUPS\" \"POPUP_ADDPROFILE_FORCED\" outcome 0\n")
      << out;
  EXPECT_NE(out.find("page \"PAGES\" \"MAIN MENU\" outcome 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("page \"POPUPS\" \"EXIT_CONFIRMATION\" outcome -1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gizmo Exit Game missing\n"), std::string::npos) << "the manager is gone after a quit\n" << out;
  EXPECT_NE(out.find("file Profiles/PlayerNameNeverUsed/PlayerNameNeverUsed.PLR exists\n"), std::string::npos) << out;
  EXPECT_NE(out.find("setting Settings Type "), std::string::npos) << out;
}

// locate gives a point that hits the gizmo on its page without touching the profiles; the
// scripted click there quits. --set stores through the clamped setters after the first frame.
TEST_F(FrontendTool, LocatedExitIsClickedAndSetStoresAreClamped) {
  SampleFolder();
  ASSERT_EQ(Tool("frontend locate . 'MAIN MENU' 'exit game'"), 0) << err;
  int x = -1, y = -1;
  ASSERT_EQ(sscanf(out.c_str(), "%d %d", &x, &y), 2) << out;
  EXPECT_FALSE(Exists("Profiles/PlayerNameNeverUsed")) << "locate loaded or made a profile";

  // The exit asks first; its question's Exit ends the program.
  Write("exit.txt", "0.20 key down 0x01\n0.25 key up 0x01\n0.40 mouse move " + std::to_string(x) + " " +
                        std::to_string(y) + "\n0.50 mouse button left down\n0.55 mouse button left up\n"
                        "0.70 mouse move 400 310\n0.75 mouse button left down\n0.80 mouse button left up\n2.00 end\n");
  ASSERT_EQ(Tool("frontend run . --input exit.txt --set 'Settings Type=12' --set 'key repeat rate=2' "
                 "--set 'Settings Type=7' --show 'setting:Settings Type' --show 'setting:Key Repeat Rate'"),
            0)
      << err;
  EXPECT_NE(out.find("page \"POPUPS\" \"EXIT_CONFIRMATION\" outcome -1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("setting Settings Type \"7\"\n"), std::string::npos) << "the last store wins\n" << out;
  EXPECT_NE(out.find("setting Key Repeat Rate \"2\"\n"), std::string::npos) << out;
  ASSERT_EQ(Tool("frontend run . --frames 2 --set 'Settings Type=12' --show 'setting:Settings Type'"), 0) << err;
  EXPECT_NE(out.find("setting Settings Type \"8\"\n"), std::string::npos) << "held to its range\n" << out;

  const struct {
    const char *words, *message;
  } kFailures[] = {
      {"frontend locate . 'NO PAGE' 'Exit Game'", "no page NO PAGE"},
      {"frontend locate . 'MAIN MENU' 'Exit Game' row 0", "has no rows"},
      {"frontend run . --set 'Settings Type=2x'", "bad value \"2x\" for setting Settings Type"},
  };
  for (const auto &f : kFailures) {
    EXPECT_EQ(Tool(f.words), 1) << f.words;
    EXPECT_NE(err.find(f.message), std::string::npos) << f.words << "\n" << err;
    EXPECT_EQ(out, "") << f.words;
  }
}

// The knob point of a slider: the fraction along its track, one unit in at 0 (a press at the
// track's start does not grab it), refused where another gizmo covers it; the plain GUI run
// confirms the knob lands there.
TEST_F(FrontendTool, LocateKnobFollowsTheTrackAndAvoidsCoveredPoints) {
  ASSERT_EQ(mkdir(P("UI").c_str(), 0755), 0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UI\\\nSAVEDIR=Profiles\\\n");
  Write("UI/zek.mnu",
        "LAYER=\"NORMAL\"\n{\nNAME=\"Base\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\n"
        "GIZMO=\"Generic_Slider\"\n{\nNAME=\"S\"\nPOS-W-H=(100,300,200,20)\nPOS2-OFFSET=(0,0,200,20)\n}\n"
        "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"Over\"\nPOS-W-H=(150,280,40,60)\n}\n}\n}\nDOPAGE\n");
  const struct {
    const char *fraction, *point;
  } kKnobs[] = {{"0", "101 310\n"}, {"1", "300 310\n"}};
  for (const auto &k : kKnobs) {
    ASSERT_EQ(Tool(std::string("frontend locate . 'Main Menu' S knob ") + k.fraction), 0) << err;
    EXPECT_EQ(out, k.point) << k.fraction;
  }
  EXPECT_EQ(Tool("frontend locate . 'Main Menu' S knob 0.3"), 1);
  EXPECT_NE(err.find("no point of S reaches it"), std::string::npos) << err;

  ASSERT_EQ(Tool("frontend locate . 'Main Menu' S knob 0.75"), 0) << err;
  int x = -1, y = -1;
  ASSERT_EQ(sscanf(out.c_str(), "%d %d", &x, &y), 2) << out;
  Write("k.txt", "0.10 mouse move " + std::to_string(x) + " " + std::to_string(y) +
                     "\n0.20 mouse button left down\n0.30 mouse button left up\n0.5 end\n");
  ASSERT_EQ(Tool("gui run UI/zek.mnu --input k.txt --watch S"), 0) << err;
  EXPECT_NE(out.find("watch S state 1 position 150\n"), std::string::npos) << out;
}

// The forced popup with an empty profile folder: "kim" typed into the name box and added
// replaces the placeholder and leaves for the main menu.
TEST_F(FrontendTool, TypedNameReplacesThePlaceholderProfile) {
  SampleFolder();
  const std::string add = Locate("POPUP_ADDPROFILE_FORCED 'Forced Add'");
  Write("kim.txt", Steps({"k0x25", "k0x17", "k0x32", add}));
  ASSERT_EQ(Tool("frontend run . --input kim.txt --frames 20 --show 'gizmo:Forced Profile Name' --show "
                 "'gizmo:Profile List' --show file:Profiles/kim/kim.PLR --show file:Profiles/PlayerNameNeverUsed"),
            0)
      << err;
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "frame 0.00 page \"POPUPS\" \"POPUP_ADDPROFILE_FORCED\" outcome 0\n");
  EXPECT_NE(out.find("page \"PAGES\" \"MAIN MENU\" outcome 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("caption \"\" text \"kim\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("row 0 font Front Normal \"kim\" selected\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("row 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("file Profiles/kim/kim.PLR exists\n"), std::string::npos) << out;
  EXPECT_NE(out.find("file Profiles/PlayerNameNeverUsed missing\n"), std::string::npos) << out;
}

// "Bob" and "Q?Racer" (stored escaped) on disk: "bob" is refused with the exists page and makes
// nothing; "Q?Racer" is listed, loaded and deleted through its own folder; deleting the last
// profile forces the add-profile popup.
TEST_F(FrontendTool, ProfilesAreRefusedLoadedAndDeletedThroughTheirOwnFolders) {
  SampleFolder();
  const std::string tool = std::string("'") + ZEKTOOL_PATH + "'";
  ASSERT_EQ(RunShell("cd '" + folder + "' && " + tool + " profile new 'Q?Racer' Profiles/ >/dev/null && " + tool +
                     " profile new Bob Profiles/ >/dev/null && touch -d 2020-01-01 Profiles/*Racer/*.PLR"),
            0);
  const std::string profiles = Locate("'MAIN MENU' Profiles"), row0 = Locate("PROFILE_SELECT_SIMMAIN 'Profile List' row 0"),
                    row1 = Locate("PROFILE_SELECT_SIMMAIN 'Profile List' row 1");
  // The name box, add, load and delete buttons stand where the menu source places them.
  const std::string box = "440,160", add = "440,220", load = "440,272", del = "440,324";
  Write("a.txt", Steps({profiles, box, "k0x30", "k0x18", "k0x30", add, "k0x1C", row1, load, profiles}));
  ASSERT_EQ(Tool("frontend run . --input a.txt --frames 50 --show 'gizmo:Profile List' --show 'gizmo:Profile Name' "
                 "--show file:Profiles/bob"),
            0)
      << err;
  EXPECT_NE(out.find("\"PROFILE EXISTS PAGE\" outcome 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("row 0 font Front Normal \"Bob\"\nrow 1 font Front Normal \"Q?Racer\" selected\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("gizmo Profile Name state 0 disabled 0 visible 1 caption \"Q?Racer\""), std::string::npos)
      << "the load went through the escaped file\n" << out;
  EXPECT_NE(out.find("file Profiles/bob missing\n"), std::string::npos) << out;
  EXPECT_LT(out.find("\"PROFILE EXISTS PAGE\""), out.rfind("\"MAIN MENU\" outcome 0\n")) << "loading leads to the main menu\n"
                                                                                  << out;

  Write("b.txt", Steps({profiles, row1, del}));
  ASSERT_EQ(Tool("frontend run . --input b.txt --frames 20 --show 'gizmo:Profile List'"), 0) << err;
  EXPECT_NE(out.find("row 0 font Front Normal \"Bob\""), std::string::npos) << out;
  EXPECT_EQ(out.find("Racer"), std::string::npos) << out;
  EXPECT_EQ(RunShell("ls -d '" + P("Profiles") + "'/*Racer* >/dev/null 2>&1"), 2) << "its folder is gone";
  EXPECT_TRUE(Exists("Profiles/Bob/Bob.PLR"));
  Write("c.txt", Steps({profiles, row0, del}));
  ASSERT_EQ(Tool("frontend run . --input c.txt --frames 20"), 0) << err;
  EXPECT_NE(out.find("page \"POPUPS\" \"POPUP_ADDPROFILE_FORCED\" outcome 0\n"), std::string::npos) << out;
  EXPECT_FALSE(Exists("Profiles/Bob"));
}

// The help page's own section: its headings in the list's second font, its blank line blank,
// the controls the profile binds two a row, once however often the list was refreshed before.
TEST_F(FrontendTool, HelpPageShowsItsSectionAndTheBoundControlsOnce) {
  SampleFolder();
  ASSERT_EQ(RunShell("'" + std::string(ZEKTOOL_PATH) + "' profile new Al '" + P("Profiles/") + "' >/dev/null"), 0);
  Write("h.txt", Steps({Locate("'MAIN MENU' Help")}));
  ASSERT_EQ(Tool("frontend run . --input h.txt --frames 8 --show 'gizmo:Help List'"), 0) << err;
  EXPECT_NE(out.find("page \"PAGES\" \"HELP\" outcome 0\n"), std::string::npos) << out;
  const size_t rows = out.find("row 0 ");
  ASSERT_NE(rows, std::string::npos) << out;
  const std::string list = out.substr(rows);
  EXPECT_EQ(list.substr(0, list.find('\n') + 1), "row 0 font Front Small \"The menus\"\n") << list;
  EXPECT_EQ(list.find("The menus", list.find('\n')), std::string::npos) << "once\n" << list;
  EXPECT_EQ(list.find("\"!\""), std::string::npos) << "a blank line is blank\n" << list;
  EXPECT_NE(list.find("\"Shift Up\\x09ALT\\x09Shift Down\\x09RT ALT\"\n"), std::string::npos) << list;
}

}  // namespace

// Every option page as a player opens it from OPTIONS and leaves it by its Back: each setting
// shows its name in the label cell of its row, no text stands over another, past the screen or
// its box, or shortened without an ellipsis, and no button shows an internal name. A press on
// the wheel type's right arrow shows the next value (the box used to go blank).
TEST_F(FrontendTool, OptionPagesNameEverySettingAndKeepTheirTextsApart) {
  SampleFolder();
  const std::vector<std::string> pages = {
      "OPTIONS_DISPLAY",   "OPTIONS_DISPLAY 2",   "OPTIONS_DISPLAY 3",      "OPTIONS_SOUND",
      "OPTIONS_CONTROLS",  "OPTIONS_CONTROLS 2",  "OPTIONS_FORCEFEEDBACK",  "OPTIONS_FORCEFEEDBACK 2",
      "OPTIONS_DIFFICULTY", "OPTIONS_DIFFICULTY 2", "OPTIONS_GAME",         "OPTIONS_GAME 2",
      "OPTIONS_MULTIPLAYER", "OPTIONS_MULTIPLAYER 2", "MPRULESSETTINGS",    "MPRULESSETTINGS 2",
      "MPRULESSETTINGS 3", "MPRULESSETTINGS 4",   "OPTIONS_CONTROL_LIST",   "OPTIONS_INPUT_TEST"};
  // Half a second a step, so each page stands still long enough to be listed.
  std::string script = "0.20 key down 0x01\n0.25 key up 0x01\n";
  double t = 0.5;
  auto click = [&](const std::string &point) {
    int x = 0, y = 0;
    ASSERT_EQ(sscanf(point.c_str(), "%d,%d", &x, &y), 2) << point;
    char line[160];
    snprintf(line, sizeof line, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n", t,
             x, y, t + 0.05, t + 0.1);
    script += line;
    t += 0.5;
  };
  click(Locate("'MAIN MENU' OPTIONS"));
  click(Locate("OPTIONS 'Open OPTIONS_DISPLAY'"));
  click(Locate("OPTIONS_DISPLAY APP_SpinBox_Wheel_Type up"));
  click(Locate("OPTIONS_DISPLAY 'Back OPTIONS_DISPLAY'"));
  for (const std::string &page : pages) {
    click(Locate("OPTIONS 'Open " + page + "'"));
    // The input test's Back leads to the controls: it is the last page visited.
    if (page != "OPTIONS_INPUT_TEST") click(Locate("'" + page + "' 'Back " + page + "'"));
  }
  char end[32];
  snprintf(end, sizeof end, "%.2f end\n", t + 0.5);
  Write("pages.txt", script + end);
  ASSERT_EQ(Tool("frontend run . --input pages.txt --frames 4000 --texts"), 0) << err;

  // The listings, page by page (a page seen twice keeps its last); the wheel type's from the
  // first visit, after its press.
  std::map<std::string, std::vector<ktrn::GuiTextEntry>> listed;
  bool wheelB = false;
  std::string page;
  size_t at = 0;
  while (at < out.size()) {
    size_t stop = out.find('\n', at);
    if (stop == std::string::npos) stop = out.size();
    const std::string line = out.substr(at, stop - at);
    at = stop + 1;
    if (line.rfind("guitexts\t", 0) == 0) {
      const size_t a = line.find('\t', 9), b = line.find('\t', a + 1);
      page = line.substr(a + 1, b - a - 1);
      listed[page].clear();
      continue;
    }
    ktrn::GuiTextEntry e;
    if (!ktrn::ParseGuiTextLine(line.c_str(), &e)) continue;
    listed[page].push_back(e);
    wheelB = wheelB || (e.gizmo == "APP_SPINBOX_WHEEL_TYPE" && e.text == "Wheel B");
  }
  const std::regex internal("(^|\\s)(APP|App)_|TestInput|BasicControl|Mprules|FFB[A-Z]");
  for (const std::string &p : pages) {
    ASSERT_TRUE(listed.count(p)) << p << " was never listed\n" << out;
    const std::vector<ktrn::GuiTextEntry> &texts = listed[p];
    for (const std::string &fault : ktrn::CheckGuiTexts(texts)) ADD_FAILURE() << p << ": " << fault;
    std::map<std::string, bool> named;  // setting gizmo -> a text in its label cell
    for (const ktrn::GuiTextEntry &e : texts) {
      EXPECT_FALSE(std::regex_search(e.text, internal)) << p << ": \"" << e.text << "\"";
      const bool setting = std::regex_search(e.gizmo, std::regex("SPINBOX|SLIDER|CHECKBOX|^APP_INPUT_|TEXTVALUE"));
      if (!setting || !e.hasBox) continue;
      named[e.gizmo] = named[e.gizmo] || (e.x >= e.boxLeft && e.x + e.w <= e.boxLeft + 200);
    }
    for (const auto &n : named) EXPECT_TRUE(n.second) << p << ": " << n.first << " shows no name";
  }
  EXPECT_TRUE(wheelB) << out;
}
