// The quick race's button through `zektool frontend run --seed N` on the sample menu: the
// opponents it draws repeat with the seed and stay within 8 to 13.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class QuickRaceSeed : public ToolRunTest {
protected:
  std::string Point(const std::string &words) {
    EXPECT_EQ(Tool("frontend locate . " + words), 0) << err;
    std::string p = out;
    if (!p.empty() && p.back() == '\n') p.pop_back();
    return p;
  }
  // The value a --show setting line printed, "" without one.
  std::string Shown(const std::string &key) const {
    const std::string head = "setting " + key + " ";
    const size_t at = out.find(head);
    if (at == std::string::npos) return "";
    std::string v = out.substr(at + head.size(), out.find('\n', at) - at - head.size());
    v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
    return v;
  }
};

TEST_F(QuickRaceSeed, JustRaceStartsARaceWeekendWithSeededOpponents) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  int qx = 0, qy = 0, jx = 0, jy = 0;
  ASSERT_EQ(sscanf(Point("'MAIN MENU' 'Quick Race'").c_str(), "%d %d", &qx, &qy), 2);
  ASSERT_EQ(sscanf(Point("'RACE SETUP_QUICKRACE' 'Just Race'").c_str(), "%d %d", &jx, &jy), 2);
  char script[512];
  // A first run drops the first-run popup, which leaves the player's profile behind: from then
  // on the main menu comes first, and the two clicks reach the quick race.
  Write("escape.txt", "0.20 key down 0x01\n0.25 key up 0x01\n0.50 end\n");
  ASSERT_EQ(Tool("frontend run . --input escape.txt"), 0) << err;
  snprintf(script, sizeof script,
           "0.40 mouse move %d %d\n0.50 mouse button left down\n"
           "0.55 mouse button left up\n0.80 mouse move %d %d\n0.90 mouse button left down\n"
           "0.95 mouse button left up\n3.00 end\n",
           qx, qy, jx, jy);
  Write("race.txt", script);
  const std::string shows = " --show 'setting:Settings Type' --show 'setting:Run Practice1' --show 'setting:Run Qualify'"
                            " --show 'setting:FRACE Weather' --show 'setting:FRACE Race Length' --show "
                            "'setting:FRACE Opponents' --show 'setting:QUICK Opponents'";
  // The field is the count the quick race page shows (the player's choice, within what the
  // track takes), whatever the seed.
  std::string first;
  for (int seed = 1; seed <= 3; seed++) {
    ASSERT_EQ(Tool("frontend run . --input race.txt --seed " + std::to_string(seed) + shows), 0) << err;
    ASSERT_NE(out.find("page \"PAGES\" \"RACE SETUP_QUICKRACE\" outcome 1\n"), std::string::npos) << out;
    EXPECT_EQ(Shown("Settings Type"), "3") << out;
    EXPECT_EQ(Shown("Run Practice1"), "0") << out;
    EXPECT_EQ(Shown("Run Qualify"), "0") << out;
    EXPECT_EQ(Shown("FRACE Weather"), "1") << out;
    EXPECT_NEAR(atof(Shown("FRACE Race Length").c_str()), 0.1, 1e-4) << out;
    const int chosen = atoi(Shown("QUICK Opponents").c_str());
    const int raced = atoi(Shown("FRACE Opponents").c_str());
    EXPECT_GE(raced, 1) << out;
    EXPECT_LE(raced, chosen) << out;
    if (seed == 1) {
      first = Shown("FRACE Opponents");
    } else {
      EXPECT_EQ(Shown("FRACE Opponents"), first) << "the same choice, the same field";
    }
  }
  EXPECT_EQ(Tool("frontend run . --seed x"), 1);
  EXPECT_NE(err.find("bad option --seed"), std::string::npos) << err;
}

// The race-weekend page leads to the conditions page, whose run-session box switches the first
// practice off; the monitor page holds the grid and the session texts.
TEST_F(QuickRaceSeed, ConditionsPageSwitchesAWeekendSessionOff) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  Write("escape.txt", "0.20 key down 0x01\n0.25 key up 0x01\n0.50 end\n");
  ASSERT_EQ(Tool("frontend run . --input escape.txt"), 0) << err;
  for (const char *gizmo : {"'Race Grid'", "'Next Session'", "'Race Start'", "'Track Wetness'"})
    EXPECT_EQ(Tool(std::string("frontend locate . MONITOR_SINGLE ") + gizmo), 0) << gizmo << err;
  int x[3] = {}, y[3] = {};
  ASSERT_EQ(sscanf(Point("'MAIN MENU' 'Race Weekend'").c_str(), "%d %d", &x[0], &y[0]), 2);
  ASSERT_EQ(sscanf(Point("'RACE SETUP_GRANDPRIX' 'Conditions G'").c_str(), "%d %d", &x[1], &y[1]), 2);
  ASSERT_EQ(sscanf(Point("'RACE CONDITIONS' 'Run Practice 1'").c_str(), "%d %d", &x[2], &y[2]), 2);
  std::string script;
  for (int i = 0; i < 3; i++) {
    char step[160];
    const double t = 0.4 + 0.4 * i;
    snprintf(step, sizeof step, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n", t,
             x[i], y[i], t + 0.1, t + 0.15);
    script += step;
  }
  // No end: the run stops with the script, the page still up for the shows.
  Write("weekend.txt", script);
  ASSERT_EQ(Tool("frontend run . --input weekend.txt --show 'setting:Run Practice1' --show 'gizmo:Run Practice 1' "
                 "--show 'setting:Settings Type'"),
            0)
      << err;
  EXPECT_NE(out.find("page \"PAGES\" \"RACE CONDITIONS\""), std::string::npos) << out;
  EXPECT_EQ(Shown("Settings Type"), "3") << out;
  EXPECT_EQ(Shown("Run Practice1"), "0") << out;
  EXPECT_NE(out.find("gizmo Run Practice 1 state 1 "), std::string::npos) << out;
}

// The host's setup page leads to the multiplayer conditions page: there the run-session boxes
// take clicks (a network game runs a weekend), and the rule boxes change the network mode's own
// settings.
TEST_F(QuickRaceSeed, HostConditionsPageSetsTheNetworkSessionsRules) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  Write("escape.txt", "0.20 key down 0x01\n0.25 key up 0x01\n0.50 end\n");
  ASSERT_EQ(Tool("frontend run . --input escape.txt"), 0) << err;
  for (const char *gizmo : {"'MP Race Weather'", "'MP Race Wetness'", "'MP Time Scaled Weather'", "'MP Start Hour'",
                            "'MP Mechanical Failures'", "'MP Fuel Usage'", "'MP Tire Wear'", "'MP Formation Lap'"})
    EXPECT_EQ(Tool(std::string("frontend locate . 'MP RACE CONDITIONS' ") + gizmo), 0) << gizmo << err;
  const char *const steps[] = {"'MAIN MENU' 'Multiplayer'", "'RACE SETUP_MPHOST' 'Conditions H'",
                               "'MP RACE CONDITIONS' 'MP Run Practice 1'", "'MP RACE CONDITIONS' 'MP Flag Rules'"};
  int x[4] = {}, y[4] = {};
  for (int i = 0; i < 4; i++) ASSERT_EQ(sscanf(Point(steps[i]).c_str(), "%d %d", &x[i], &y[i]), 2) << steps[i];
  std::string clicks[2];
  for (int i = 0; i < 4; i++) {
    char step[160];
    const double t = 0.4 + 0.4 * i;
    snprintf(step, sizeof step, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n", t,
             x[i], y[i], t + 0.1, t + 0.15);
    if (i < 3) clicks[0] += step;
    clicks[1] += step;
  }
  const std::string shows = " --show 'setting:Run Practice1' --show 'gizmo:MP Run Practice 1' --show "
                            "'setting:Settings Type' --show 'setting:MULTI Flag Rules'";
  Write("host.txt", clicks[0]);
  ASSERT_EQ(Tool("frontend run . --input host.txt --set 'Run Practice1=1'" + shows), 0) << err;
  EXPECT_NE(out.find("page \"PAGES\" \"MP RACE CONDITIONS\""), std::string::npos) << out;
  EXPECT_EQ(Shown("Settings Type"), "5") << out;
  EXPECT_EQ(Shown("Run Practice1"), "0") << out;
  EXPECT_NE(out.find("gizmo MP Run Practice 1 state 1 "), std::string::npos) << out;
  // The value, without the comment the profile keeps beside it.
  auto value = [this](const char *key) {
    const std::string v = Shown(key);
    return v.substr(0, v.find(' '));
  };
  const std::string flags = value("MULTI Flag Rules");
  ASSERT_FALSE(flags.empty()) << out;

  Write("rules.txt", clicks[1]);
  ASSERT_EQ(Tool("frontend run . --input rules.txt --set 'Run Practice1=1' --set 'MULTI Flag Rules=" + flags + "'" +
                 shows),
            0)
      << err;
  const std::string changed = value("MULTI Flag Rules");
  EXPECT_FALSE(changed.empty()) << out;
  EXPECT_NE(changed, flags) << out;
}

}  // namespace
