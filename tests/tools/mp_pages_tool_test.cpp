// The multiplayer game list of the sample menu through the scripted front end: an empty list
// that cannot be chosen, and a typed private address kept as the last host.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class MpPagesTool : public ToolRunTest {
protected:
  void SampleFolder() {
    ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                       "'/UIData/* '" + P("UIData") + "'/"),
              0);
    Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  }
  // Steps a tenth of a second apart: "X,Y" clicks there, "kHEX" presses and releases a key.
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

// From the main menu to the Direct game list: no query runs, so the list holds one row "No Games
// Available" that cannot be chosen and the join stays off; "10.1.2.3" typed and added is queried
// and kept as the last host address.
TEST_F(MpPagesTool, EmptyGameListAndAPrivateAddressAdded) {
  SampleFolder();
  const std::string multi = Locate("'MAIN MENU' Multiplayer");
  const std::string direct = Locate("'RACE SETUP_MPHOST' 'Direct Games'");
  const std::string box = Locate("SUMMARY_MPLIST 'Host Address'");
  const std::string server = Locate("SUMMARY_MPLIST 'Add Server'");
  // Escape leaves the forced profile popup, so the placeholder profile with the stores is used.
  Write("list.txt", Steps({"k0x01", multi, direct}));
  ASSERT_EQ(Tool("frontend run . --input list.txt --frames 40 --set 'Gamelist AutoRefresh (LAN)=0' --show 'gizmo:Game "
                 "List' --show 'gizmo:Join Game' --show 'setting:Multiplayer Enum Type'"),
            0)
      << err;
  EXPECT_NE(out.find("page \"PAGES\" \"SUMMARY_MPLIST\" outcome 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("row 0 font - \"No Games Available\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("row 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("gizmo Join Game state 4 disabled 1"), std::string::npos) << "nothing to join\n" << out;
  EXPECT_NE(out.find("setting Multiplayer Enum Type \"0\""), std::string::npos) << "Direct is the LAN\n" << out;

  // The profile exists now: no popup. 1 0 . 1 . 2 . 3 into the address box, then Add Server: the address is queried (the list
  // searches) and kept as the last host.
  Write("mp.txt", Steps({multi, direct, box, "k0x02", "k0x0B", "k0x34", "k0x02",
                         "k0x34", "k0x03", "k0x34", "k0x04", "k0x1C", server}));
  ASSERT_EQ(Tool("frontend run . --input mp.txt --frames 80 --set 'Gamelist AutoRefresh (LAN)=0' --show 'gizmo:Game "
                 "List' --show 'gizmo:Host Address' --show 'setting:Host IP Address'"),
            0)
      << err;
  EXPECT_NE(out.find("text \"10.1.2.3\""), std::string::npos) << out;
  EXPECT_NE(out.find("setting Host IP Address \"10.1.2.3\""), std::string::npos) << out;
  EXPECT_NE(out.find("row 0 font - \"Searching...\"\n"), std::string::npos) << out;
}

}  // namespace
