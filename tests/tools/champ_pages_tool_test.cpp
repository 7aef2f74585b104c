// The championship pages through `zektool frontend run` on a copy of the sample content with one
// official championship: from the main menu to the championship list, a new season, its first
// track and the driver standings of the season just started.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class ChampPagesTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    // The sample with its headless profile, and the sample's season as an official championship.
    ASSERT_EQ(RunShell("cp -r '" + std::string(ZEK_DATA_DIR) + "'/. '" + folder + "'/ && rm -rf '" +
                       P("UserData/Windowed") + "' && cp '" + P("Headless.ini") + "' '" + P("Config.ini") +
                       "' && mkdir -p '" + P("GameData/Championships/Official") + "' && sed 's/^Game Name = .*/Game "
                       "Name = Sample Cup/' '" + P("GameData/SIM_OFFICIAL.gdb") + "' > '" +
                       P("GameData/Championships/Official/Cup.gdb") + "'"),
              0);
  }
  std::string Locate(const std::string &words) {
    EXPECT_EQ(Tool("frontend locate . " + words), 0) << words << "\n" << err;
    std::string point = out;
    if (!point.empty() && point.back() == '\n') point.pop_back();
    std::replace(point.begin(), point.end(), ' ', ',');
    return point;
  }
  // Clicks at "X,Y" points, a third of a second apart from 0.2 s.
  static std::string Clicks(std::initializer_list<std::string> points) {
    std::string s;
    double t = 0.2;
    char line[160];
    for (const std::string &p : points) {
      int x = 0, y = 0;
      sscanf(p.c_str(), "%d,%d", &x, &y);
      snprintf(line, sizeof line, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n", t,
               x, y, t + 0.05, t + 0.1);
      s += line;
      t += 0.35;
    }
    return s;
  }
  // The "gizmo NAME ..." line and its rows, as the run printed them for a --show of the gizmo.
  std::string Shown(const std::string &name) const {
    const size_t at = out.rfind("gizmo " + name + " ");
    if (at == std::string::npos) return "";
    size_t end = at;
    while ((end = out.find('\n', end)) != std::string::npos && out.compare(end + 1, 4, "row ") == 0) ++end;
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

TEST_F(ChampPagesTool, NewSeasonFromTheMainMenuToTheDriverStandings) {
  const std::string champ = Locate("'MAIN MENU' Championship");
  const std::string list = Locate("'RACE SETUP_CHAMP' 'Championships C'");
  const std::string start = Locate("'CHAMPIONSHIP MAIN' 'Champ New Season'");
  const std::string next = Locate("'CHAMPIONSHIP TRACK INTRO' 'Intro Next'");
  ASSERT_FALSE(HasFailure());
  Write("keys.txt", Clicks({champ, list, start, next}));
  ASSERT_EQ(Tool("frontend run . --data --input keys.txt --frames 40 --show 'gizmo:Official Championships' "
                 "--show 'gizmo:Driver Standings' --show 'setting:Settings Type' --show setting:GDB "
                 "--show 'gizmo:Intro Title' --show 'gizmo:Intro Class Icon' "
                 "--show 'setting:Track Description' --show 'setting:CHAMP Opponents'"),
            0)
      << err;
  size_t at = 0;
  for (const char *page : {"page \"PAGES\" \"RACE SETUP_CHAMP\"", "page \"PAGES\" \"CHAMPIONSHIP MAIN\"",
                           "page \"PAGES\" \"CHAMPIONSHIP TRACK INTRO\"",
                           "page \"PAGES\" \"CHAMPIONSHIP DRIVER STANDINGS\""}) {
    at = out.find(page, at);
    ASSERT_NE(at, std::string::npos) << page << "\n" << out;
  }
  // The championship is listed (a season not begun: its name alone, in the list's font, with no
  // status byte before it), chosen and played in championship mode, from the first race of its
  // "SceneOrder".
  EXPECT_NE(Shown("Official Championships").find("row 0 font Front List \"Sample Cup\" selected"),
            std::string::npos)
      << out;
  for (const char *line : {"setting GDB \"Championships\\Official\\Cup.gdb\"", "setting Settings Type \"4\"",
                           "setting Track Description \"GPNuerburgring\"", "setting CHAMP Opponents \"15\""})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // The intro was titled with the championship's name and showed the class's picture (state 1:
  // the sample's picture of the car selection's class was found).
  EXPECT_NE(Shown("Intro Title").find("caption \"Sample Cup\""), std::string::npos) << Shown("Intro Title");
  EXPECT_NE(Shown("Intro Class Icon").find(" state 1 "), std::string::npos) << Shown("Intro Class Icon");
  // The season started on leaving the intro: the player and the 15 opponents the start chose,
  // none with points yet.
  const std::string standings = Shown("Driver Standings");
  ASSERT_FALSE(standings.empty()) << out;
  EXPECT_NE(standings.find("row 15 "), std::string::npos) << standings;
  EXPECT_EQ(standings.find("row 16 "), std::string::npos) << standings;
  EXPECT_NE(standings.find("Lena Varga\\x09Birch Motorsport\\x09-\\x09ZEK Q9"), std::string::npos) << standings;
}

// "LEAVE CHAMPIONSHIP" on the season's intro leads back to the championship page (a fresh season
// has no result page to show first).
TEST_F(ChampPagesTool, LeavingTheSeasonIntroReturnsToTheChampionshipPage) {
  const std::string champ = Locate("'MAIN MENU' Championship");
  const std::string list = Locate("'RACE SETUP_CHAMP' 'Championships C'");
  const std::string start = Locate("'CHAMPIONSHIP MAIN' 'Champ New Season'");
  const std::string leave = Locate("'CHAMPIONSHIP TRACK INTRO' 'Intro Leave'");
  ASSERT_FALSE(HasFailure());
  Write("keys.txt", Clicks({champ, list, start, leave}));
  ASSERT_EQ(Tool("frontend run . --data --input keys.txt --frames 30 --show 'gizmo:Intro Leave'"),
            0)
      << err;
  const size_t intro = out.find("page \"PAGES\" \"CHAMPIONSHIP TRACK INTRO\"");
  ASSERT_NE(intro, std::string::npos) << out;
  EXPECT_NE(out.find("page \"PAGES\" \"CHAMPIONSHIP MAIN\"", intro), std::string::npos) << out;
  EXPECT_NE(Shown("Intro Leave").find("caption \"LEAVE CHAMPIONSHIP\""), std::string::npos) << Shown("Intro Leave");
}

}  // namespace
