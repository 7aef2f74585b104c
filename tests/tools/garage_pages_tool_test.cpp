// The garage pages through `zektool frontend run` on a copy of the sample content, every click
// placed by `zektool frontend locate`: symmetric editing of the sample car's boxes, and the setup
// files (default loaded, saved under a typed name, the overwrite confirmation, drag-to-delete,
// loading and a note that marks the setup changed).
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gui/guitextlog.h"
#include "tests/tools/tool_run.h"

namespace {

class GaragePagesTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    // The sample content with its headless profile (the sample car and track) as the only one.
    ASSERT_EQ(RunShell("cp -r '" + std::string(ZEK_DATA_DIR) + "'/. '" + folder + "'/ && rm -rf '" + P("UserData/Windowed") +
                       "' && cp '" + P("Headless.ini") + "' '" + P("Config.ini") + "'"),
              0);
  }
  // Script steps a fifth of a second apart from `t`: "X,Y" clicks there, "kHEX" presses and
  // releases a key, "dX,Y>X,Y" drags from one point to the other.
  static std::string Steps(std::initializer_list<std::string> steps, double t = 0.2) {
    std::string s;
    char line[256];
    for (const std::string &step : steps) {
      int x = 0, y = 0, x2 = 0, y2 = 0;
      if (step[0] == 'k') {
        snprintf(line, sizeof line, "%.2f key down %s\n%.2f key up %s\n", t, step.c_str() + 1, t + 0.1,
                 step.c_str() + 1);
      } else if (step[0] == 'd' && sscanf(step.c_str(), "d%d,%d>%d,%d", &x, &y, &x2, &y2) == 4) {
        snprintf(line, sizeof line,
                 "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse move %d %d\n%.2f mouse move %d %d\n"
                 "%.2f mouse button left up\n",
                 t, x, y, t + 0.05, t + 0.15, (x + x2) / 2, (y + y2) / 2, t + 0.25, x2, y2, t + 0.35);
        t += 0.2;
      } else {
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
    EXPECT_EQ(Tool("frontend locate . " + words), 0) << words << "\n" << err;
    std::string point = out;
    if (!point.empty() && point.back() == '\n') point.pop_back();
    std::replace(point.begin(), point.end(), ' ', ',');
    return point;
  }
  // The "gizmo NAME ..." line the run printed for a --show of the gizmo.
  std::string Shown(const std::string &name) const {
    const size_t at = out.find("gizmo " + name + " ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
  }
  static std::string TextOf(const std::string &line) {
    const size_t at = line.find(" text \"");
    return at == std::string::npos ? "" : line.substr(at + 7, line.size() - at - 8);
  }
  int RunScript(const std::string &script, int frames, const std::string &shows) {
    Write("keys.txt", script);
    return Tool("frontend run . --input keys.txt --frames " + std::to_string(frames) + " " + shows);
  }
};

const char *const kBoxes[] = {"APP_SpinBox_Garage_FLCamber",     "APP_SpinBox_Garage_FRCamber",
                              "APP_SpinBox_Garage_LeftCaster",   "APP_SpinBox_Garage_RightCaster",
                              "APP_SpinBox_Garage_LeftTrackBar", "APP_SpinBox_Garage_RightTrackBar",
                              "APP_SpinBox_Garage_Symmetric"};

std::string ShowBoxes() {
  std::string s;
  for (const char *b : kBoxes) s += std::string(" --show gizmo:") + b;
  return s;
}

// With symmetric editing on (the sample car's own setup), a step of front-left camber moves
// front-right camber to the same step and the left caster moves the right one; the track bars,
// which the sample car cannot adjust, are disabled and stay as they were.
TEST_F(GaragePagesTool, SymmetricEditingOnTheSampleCar) {
  const std::string garage = Locate("'MAIN MENU' Garage");
  const std::string tyres = Locate("GARAGE 'Open GARAGE_TYRES'"), tyresBack = Locate("GARAGE_TYRES 'Back GARAGE_TYRES'");
  const std::string chassis = Locate("GARAGE 'Open GARAGE_CHASSIS'");
  const std::string fl = Locate("GARAGE_TYRES APP_SpinBox_Garage_FLCamber up");
  const std::string caster = Locate("GARAGE_CHASSIS APP_SpinBox_Garage_LeftCaster up");
  const std::string bar = Locate("GARAGE_CHASSIS APP_SpinBox_Garage_LeftTrackBar up");
  // Every box shown once, so each holds its value.
  ASSERT_EQ(RunScript(Steps({garage, tyres, tyresBack, chassis}), 20, ShowBoxes()), 0) << err;
  std::string before[7];
  for (int i = 0; i < 7; i++) before[i] = Shown(kBoxes[i]);
  EXPECT_NE(out.find("page \"PAGES\" \"GARAGE\""), std::string::npos) << out;
  EXPECT_NE(before[6].find(" state 0 "), std::string::npos) << "symmetric editing on: " << before[6];
  EXPECT_EQ(TextOf(before[0]), TextOf(before[1])) << out;
  EXPECT_NE(before[4].find(" disabled 1 "), std::string::npos) << before[4];

  ASSERT_EQ(RunScript(Steps({garage, tyres, fl, tyresBack, chassis, caster, bar}), 30, ShowBoxes()), 0) << err;
  const std::string fr = Shown(kBoxes[1]), rightCaster = Shown(kBoxes[3]);
  EXPECT_NE(TextOf(fr), TextOf(before[1])) << "front right follows front left\n" << out;
  EXPECT_EQ(TextOf(fr), TextOf(Shown(kBoxes[0]))) << out;
  EXPECT_NE(TextOf(rightCaster), TextOf(before[3])) << out;
  EXPECT_EQ(TextOf(rightCaster), TextOf(Shown(kBoxes[2]))) << out;
  EXPECT_EQ(Shown(kBoxes[4]), before[4]);
  EXPECT_EQ(Shown(kBoxes[5]), before[5]);
}

// Every garage page as a player opens it from GARAGE and leaves it by its Back: every one of the
// car's and the wheels' settings is a row with its name in the label cell and its value in the
// value cell, a value with a physical size carries its unit (or its name says it), and no text
// stands over another, past the screen or its box. On the tyres page the up arrow steps front-left
// pressure once; the value pressed takes the keyboard, and right, right, left step it on: two
// steps more in all, the right side following with symmetric editing on.
TEST_F(GaragePagesTool, EverySettingShowsItsNameValueAndUnitAndStepsByMouseAndKeys) {
  const std::vector<std::string> pages = {"GARAGE_CHASSIS", "GARAGE_AERO",   "GARAGE_ENGINE", "GARAGE_FUEL",
                                          "GARAGE_TYRES",   "GARAGE_SPRINGS", "GARAGE_THIRD",  "GARAGE_READOUTS",
                                          "GARAGE_FILES"};
  std::string script;
  double t = 0.3;
  auto at = [&](const std::string &point) {
    int x = 0, y = 0;
    ASSERT_EQ(sscanf(point.c_str(), "%d,%d", &x, &y), 2) << point;
    char line[160];
    snprintf(line, sizeof line, "%.2f mouse move %d %d\n%.2f mouse button left down\n%.2f mouse button left up\n", t,
             x, y, t + 0.05, t + 0.1);
    script += line;
    t += 0.5;
  };
  auto key = [&](const char *code) {
    char line[96];
    snprintf(line, sizeof line, "%.2f key down %s\n%.2f key up %s\n", t, code, t + 0.1, code);
    script += line;
    t += 0.5;
  };
  at(Locate("'MAIN MENU' Garage"));
  for (const std::string &page : pages) {
    at(Locate("GARAGE 'Open " + page + "'"));
    at(Locate("'" + page + "' '" + (page == "GARAGE_FILES" ? std::string("Files Back") : "Back " + page) + "'"));
  }
  at(Locate("GARAGE 'Open GARAGE_TYRES'"));
  at(Locate("GARAGE_TYRES APP_SpinBox_Garage_FLPressure up"));
  // The value between the arrows: the row's middle.
  int ux = 0, uy = 0;
  ASSERT_EQ(sscanf(Locate("GARAGE_TYRES APP_SpinBox_Garage_FLPressure up").c_str(), "%d,%d", &ux, &uy), 2);
  at(std::to_string(ux - 90) + "," + std::to_string(uy));
  key("0xCD");
  key("0xCD");
  key("0xCB");
  ASSERT_FALSE(HasFailure());
  // Frames of 0.05 s up to a second after the last step; the boxes are shown as the run leaves them.
  ASSERT_EQ(RunScript(script, int((t + 1.0) / 0.05),
                      "--texts --show gizmo:APP_SpinBox_Garage_FLPressure --show gizmo:APP_SpinBox_Garage_FRPressure"),
            0)
      << err;

  // The listings page by page; a page seen twice keeps its first.
  std::map<std::string, std::vector<ktrn::GuiTextEntry>> listed;
  std::string page;
  bool keep = false;
  size_t from = 0;
  while (from < out.size()) {
    size_t stop = out.find('\n', from);
    if (stop == std::string::npos) stop = out.size();
    const std::string line = out.substr(from, stop - from);
    from = stop + 1;
    if (line.rfind("guitexts\t", 0) == 0) {
      const size_t a = line.find('\t', 9), b = line.find('\t', a + 1);
      page = line.substr(a + 1, b - a - 1);
      keep = !listed.count(page);
      continue;
    }
    ktrn::GuiTextEntry e;
    if (keep && ktrn::ParseGuiTextLine(line.c_str(), &e)) listed[page].push_back(e);
  }
  // Per setting box: its name (label cell) and its value (value cell).
  std::map<std::string, std::string> names, values;
  for (const std::string &p : pages) {
    ASSERT_TRUE(listed.count(p)) << p << " was never listed\n" << out;
    for (const std::string &fault : ktrn::CheckGuiTexts(listed[p])) ADD_FAILURE() << p << ": " << fault;
    for (const ktrn::GuiTextEntry &e : listed[p]) {
      if (e.gizmo.rfind("APP_SPINBOX_GARAGE_", 0) != 0 || e.gizmo == "APP_SPINBOX_GARAGE_SYMMETRIC" || !e.hasBox)
        continue;
      const bool label = e.x + e.w <= e.boxLeft + 200;
      (label ? names : values)[e.gizmo] = e.text;
    }
  }
  EXPECT_EQ(names.size(), 105u) << "61 car settings and 11 for each wheel, each named once";
  for (const auto &n : names) {
    EXPECT_FALSE(n.second.empty()) << n.first;
    EXPECT_TRUE(values.count(n.first)) << n.first << " shows no value";
  }
  const struct {
    const char *gizmo, *name, *value;
  } kUnits[] = {
      {"FLPRESSURE", "^FL Pressure$", "^[0-9]+ kPa$"},
      {"RRCAMBER", "^RR Camber$", "^-?[0-9]+\\.[0-9] deg$"},
      {"FLSPRING", "^FL Spring$", "^[0-9]+ N/mm$"},
      {"RLRIDEHEIGHT", "^RL Ride Height$", "^[0-9]+\\.[0-9] cm$"},
      {"FRBRAKEDISC", "Disc", " cm$"},
      {"REARWING", "^Rear Wing$", "^[0-9]+ deg$"},
      {"FRONTWING", "\\(step\\)$", "^[0-9]+$"},
      {"STEERLOCK", "^Steering Lock$", " deg$"},
      {"WEIGHTDISTRIB", "\\(%\\)$", "^[0-9.]+:[0-9.]+$"},
      {"BRAKEPRESSURE", "^Brake Pressure$", "%$"},
      {"GEARFINAL", "^Final Drive$", ":1$"},
      {"GEARONE", "\\(ratio\\)$", "^[0-9]+\\.[0-9]+ \\("},
      {"REVLIMITER", "\\(rpm\\)$", "^[0-9]+$"},
      {"FUELLEVEL", "^Starting Fuel$", "^[0-9]+ L "},
  };
  for (const auto &u : kUnits) {
    const std::string g = std::string("APP_SPINBOX_GARAGE_") + u.gizmo;
    EXPECT_TRUE(std::regex_search(names[g], std::regex(u.name))) << g << " named \"" << names[g] << "\"";
    EXPECT_TRUE(std::regex_search(values[g], std::regex(u.value))) << g << " shows \"" << values[g] << "\"";
  }
  // Two steps of 1 kPa up from what the page first showed, on both front wheels.
  int before = 0;
  ASSERT_EQ(sscanf(values["APP_SPINBOX_GARAGE_FLPRESSURE"].c_str(), "%d", &before), 1);
  const std::string stepped = std::to_string(before + 2) + " kPa";
  EXPECT_EQ(TextOf(Shown("APP_SpinBox_Garage_FLPressure")), stepped) << out.substr(out.size() - 600);
  EXPECT_EQ(TextOf(Shown("APP_SpinBox_Garage_FRPressure")), stepped);
}

TEST_F(GaragePagesTool, SetupFilesSaveOverwriteDragDeleteAndNotes) {
  const std::string garage = Locate("'MAIN MENU' Garage");
  const std::string files = Locate("GARAGE 'Open GARAGE_FILES'");
  const std::string loadDefault = Locate("GARAGE_FILES 'Load Default'");
  const std::string common = Locate("GARAGE_FILES 'Setup Folders' row 0");
  const std::string name = Locate("GARAGE_FILES 'Setup Name'");
  const std::string save = Locate("GARAGE_FILES 'Save Setup'");
  const std::string load = Locate("GARAGE_FILES 'Load Setup'");
  const std::string toDelete = Locate("GARAGE_FILES 'Delete Setup'");
  const std::string notes = Locate("GARAGE_FILES 'Setup Notes'");
  const std::string replace = Locate("GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION 'Overwrite Yes'");
  // The file list's first row lies level with the folder list's, in the file list's middle.
  int cx = 0, cy = 0;
  ASSERT_EQ(sscanf(common.c_str(), "%d,%d", &cx, &cy), 2);
  const std::string firstFile = std::to_string(cx + 260) + "," + std::to_string(cy);
  const std::string fileShow = " --show file:UserData/Headless/Settings/fast.svm --show 'gizmo:Setup Files'";

  // The car's default setup, with its message for two seconds.
  ASSERT_EQ(RunScript(Steps({garage, files, loadDefault}), 20, "--show message"), 0) << err;
  EXPECT_NE(out.find("message \"Default Loaded\" 1."), std::string::npos) << out;

  // "Common", "fast", Save: the file is written and listed.
  ASSERT_EQ(RunScript(Steps({garage, files, loadDefault, common, name, "k0x21", "k0x1E", "k0x1F", "k0x14", save}), 52,
                      fileShow),
            0)
      << err;
  EXPECT_NE(out.find("file UserData/Headless/Settings/fast.svm exists"), std::string::npos) << out.substr(out.size() - 2000);
  EXPECT_NE(out.find("row 0 font - \"fast\""), std::string::npos) << out.substr(out.size() - 2000);

  // A second Save asks first; Escape leaves the file. Dropped on Delete, the row's file goes at
  // once, without the confirmation page.
  ASSERT_EQ(RunScript(Steps({garage, files, common, name, "k0x21", "k0x1E", "k0x1F", "k0x14", save, "k0x01",
                             "d" + firstFile + ">" + toDelete}),
                      70, fileShow),
            0)
      << err;
  EXPECT_NE(out.find("page \"POPUPS\" \"GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION\""), std::string::npos) << out;
  EXPECT_EQ(out.find("GARAGE_DELETE_SETUP_CONFIRMATION"), std::string::npos) << out;
  EXPECT_NE(out.find("file UserData/Headless/Settings/fast.svm missing"), std::string::npos) << out;
  EXPECT_EQ(out.find("row 0 font"), std::string::npos) << "the list is empty\n" << out;

  // Saved again, loaded, and a note "ab", Return, "cd" marks it changed; replacing the file keeps
  // the line break as the byte 255.
  ASSERT_EQ(RunScript(Steps({garage, files, common, name, "k0x21", "k0x1E", "k0x1F", "k0x14", save, firstFile, load,
                             notes, "k0x1E", "k0x30", "k0x1C", "k0x2E", "k0x20"}),
                      75, " --show 'gizmo:Current Setup'"),
            0)
      << err;
  EXPECT_NE(Shown("Current Setup").find("caption \"setup: fast*\""), std::string::npos) << out;
  ASSERT_EQ(RunScript(Steps({garage, files, common, firstFile, load, notes, "k0x1E", "k0x30", "k0x1C", "k0x2E",
                             "k0x20", name, "k0x21", "k0x1E", "k0x1F", "k0x14", save, replace}),
                      80, ""),
            0)
      << err;
  const std::string svm = Read("UserData/Headless/Settings/fast.svm");
  EXPECT_NE(svm.find("Notes=\"ab\xFF" "cd\""), std::string::npos) << svm.substr(0, 200);
}

}  // namespace
