// The replay pages of the sample menu on replay files the recorder's tape writes: through
// `zektool replaypage` the position slider marks each bookmark with three one-pixel lines at its
// time, in the draw list of the recording device and on the OpenGL screen under Xvfb; through
// `zektool frontend run` a replay is renamed onto another one, asked once.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replaytape.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class ReplayPageTool : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  void SetUp() override {
    ToolRunTest::SetUp();
    ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" +
                       std::string(ZEK_DATA_DIR) + "'/UIData/* '" + P("UIData") + "'/"),
              0);
    Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\nREPLAYDIR=.\\\n");
  }
  // A recording from 0 to 40 s with bookmarks at the times given, written by the recorder.
  void Recording(const char *name, const std::vector<float> &bookmarks) {
    const std::string keptReplayDir = config.replayDir.Get();
    config.replayDir.Assign((folder + "/").c_str());
    game.phase = PHASE_POST;
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
    ReplayTape tape(TAPE_REPLAY);
    ASSERT_TRUE(tape.Open(P(name).c_str(), true));
    tape.Reset();
    PackedRecord r;
    memset(&r, 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 0, SESSION_RACE, DELIVERY_NORMAL);
    for (int i = 0; i <= 4; i++) {
      r.value = 10.0f * (float)i;
      tape.StartBucket(r.value);
      tape.AddRecord(r, r.value);
    }
    for (float b : bookmarks) tape.AddBookmark(b, "mark");
    tape.FlushAll();
    tape.Close(true, nullptr);
    config.replayDir.Assign(keptReplayDir.c_str());
    ASSERT_TRUE(Exists(name));
  }
  // The menu point `zektool frontend locate` finds for the words, as "X,Y".
  std::string Locate(const std::string &words) {
    EXPECT_EQ(Tool("frontend locate . " + words), 0) << err;
    std::string point = out;
    if (!point.empty() && point.back() == '\n') point.pop_back();
    for (char &c : point)
      if (c == ' ') c = ',';
    return point;
  }
  // Script steps 0.2 s apart: "X,Y" clicks there, "kHEX" presses and releases a key.
  static std::string Steps(std::initializer_list<std::string> steps) {
    std::string s;
    double t = 0.2;
    char line[128];
    for (const std::string &step : steps) {
      if (step[0] == 'k') {
        snprintf(line, sizeof line, "%.2f key down %s\n%.2f key up %s\n", t, step.c_str() + 1, t + 0.1, step.c_str() + 1);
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
  // The slider's rectangle from the tool's list of the page's gizmos.
  bool SliderRect(int *l, int *t, int *r, int *b) const {
    const size_t at = out.find("gizmo REPLAY POSITION rect ");
    return at != std::string::npos &&
           sscanf(out.c_str() + at, "gizmo REPLAY POSITION rect %d %d %d %d", l, t, r, b) == 4;
  }
};
Xvfb ReplayPageTool::server;

TEST_F(ReplayPageTool, BookmarksAreMarkedInTheDrawList) {
  Recording("marked.Vcr", {10.0f, 30.0f});
  Recording("plain.Vcr", {});
  ASSERT_EQ(Tool("replaypage . \"REPLAY CONTROLS\" marked.Vcr --draw"), 0) << err;
  EXPECT_NE(out.find("tape 0.000 40.000 bookmarks 2"), std::string::npos) << out;
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(SliderRect(&l, &t, &r, &b)) << out;
  ASSERT_GT(r - l, 40);
  const int h = b - t, y = t + (int)((float)h * 0.1f), lines = (int)((float)h * 0.9f) - (int)((float)h * 0.1f);
  const char *colours[3] = {"FFFF3366", "FFAA2255", "FF442222"};
  for (float f : {0.25f, 0.75f}) {
    const int x = l + (int)((float)(r - l) * f);
    for (int k = 0; k < 3; k++) {
      char line[64];
      snprintf(line, sizeof line, "fill %d %d 1 %d %s", x - 1 + k, y, lines, colours[k]);
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
  }
  ASSERT_EQ(Tool("replaypage . \"REPLAY CONTROLS\" plain.Vcr --draw"), 0) << err;
  EXPECT_EQ(out.find("FFFF3366"), std::string::npos) << "no bookmarks, no marks\n" << out;
}

TEST_F(ReplayPageTool, BookmarkMarksOnTheScreen) {
  if (server.display < 0) GTEST_SKIP() << "no private X server";
  Recording("marked.Vcr", {10.0f, 30.0f});
  Recording("plain.Vcr", {});
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  for (const char *file : {"marked.Vcr", "plain.Vcr"}) {
    SCOPED_TRACE(file);
    const bool marked = strcmp(file, "marked.Vcr") == 0;
    const int code = Run(ZEKTOOL_PATH, std::string("replaypage . \"REPLAY CONTROLS\" ") + file + " --shot out.png", env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) GTEST_SKIP() << "no OpenGL on the X server";
    ASSERT_EQ(code, 0) << err;
    int l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(SliderRect(&l, &t, &r, &b)) << out;
    int w = 0, h = 0;
    const std::vector<uint32_t> px = ReadPng(P("out.png"), &w, &h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    const int y = (t + b) / 2;
    auto colour = [&](int x) { return px[(size_t)y * w + x] & 0xFFFFFF; };
    for (float f : {0.25f, 0.75f}) {
      const int x = l + (int)((float)(r - l) * f);
      if (marked) {
        EXPECT_EQ(colour(x - 1), 0xFF3366u) << x;
        EXPECT_EQ(colour(x), 0xAA2255u) << x;
        EXPECT_EQ(colour(x + 1), 0x442222u) << x;
      } else {
        for (int k = -1; k <= 1; k++) {
          EXPECT_NE(colour(x + k), 0xFF3366u) << x + k;
          EXPECT_NE(colour(x + k), 0xAA2255u) << x + k;
          EXPECT_NE(colour(x + k), 0x442222u) << x + k;
        }
      }
    }
  }
}

// From the main menu: the replay "Race1" chosen, renamed to "best" onto the file "Best.Vcr": the
// question shows once, and its Replace puts the renamed recording in the old one's place.
TEST_F(ReplayPageTool, RenameOntoAnotherReplayThroughThePages) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("Replays") + "'"), 0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\nREPLAYDIR=Replays\\\n");
  Recording("Replays/Race1.Vcr", {});
  Recording("Replays/Best.Vcr", {5.0f});
  const std::string replays = Locate("'MAIN MENU' Replays"),
                    row1 = Locate("REPLAY_STUDIO_SIMMAIN 'Replay List' row 1"),
                    rename = Locate("REPLAY_STUDIO_SIMMAIN 'Rename Replay'"),
                    box = Locate("'REPLAY RENAME' 'Replay New Name'"),
                    confirm = Locate("'REPLAY RENAME' 'Replay Rename Confirm'"),
                    replace = Locate("'REPLAY OVERWRITE CONFIRM' 'Replay Overwrite Yes'");
  // Escape drops the forced profile popup; the box starts with the chosen name, which five
  // backspaces clear before "best" is typed.
  Write("rename.txt", Steps({"k0x01", replays, row1, rename, box, "k0x0E", "k0x0E", "k0x0E", "k0x0E", "k0x0E", "k0x30",
                             "k0x12", "k0x1F", "k0x14", confirm, replace}));
  ASSERT_EQ(Tool("frontend run . --input rename.txt --frames 80 --show 'gizmo:Replay List' "
                 "--show file:Replays/Race1.Vcr --show file:Replays/Best.Vcr --show file:Replays/best.Vcr"),
            0)
      << err;
  size_t at = 0;
  for (const char *page :
       {"\"REPLAY_STUDIO_SIMMAIN\"", "\"REPLAY RENAME\"", "\"REPLAY OVERWRITE CONFIRM\"", "\"REPLAY_STUDIO_SIMMAIN\""}) {
    at = out.find(std::string("page \"PAGES\" ") + page, at);
    ASSERT_NE(at, std::string::npos) << page << "\n" << out;
    at++;
  }
  EXPECT_NE(out.find("file Replays/Race1.Vcr missing\n"), std::string::npos) << out;
  EXPECT_NE(out.find("file Replays/Best.Vcr missing\n"), std::string::npos) << out;
  EXPECT_NE(out.find("file Replays/best.Vcr exists\n"), std::string::npos) << out;
  EXPECT_NE(out.find("row 0 font Front Normal \"best\""), std::string::npos) << out;
  EXPECT_EQ(out.find("row 1 "), std::string::npos) << out;
}

// From the main menu: playing the chosen replay starts the session on the controls' page.
TEST_F(ReplayPageTool, PlayStartsTheViewingOnTheControlsPage) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("Replays") + "'"), 0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\nREPLAYDIR=Replays\\\n");
  Recording("Replays/Race1.Vcr", {});
  const std::string replays = Locate("'MAIN MENU' Replays"),
                    row0 = Locate("REPLAY_STUDIO_SIMMAIN 'Replay List' row 0"),
                    play = Locate("REPLAY_STUDIO_SIMMAIN 'Play Replay'");
  Write("play.txt", Steps({"k0x01", replays, row0, play}));
  ASSERT_EQ(Tool("frontend run . --input play.txt --frames 60"), 0) << err;
  EXPECT_NE(out.find("page \"PAGES\" \"REPLAY CONTROLS\" outcome 1\n"), std::string::npos) << out;
}

// Every monitor page of the sample menu carries the split text: the factory makes it there and
// it is shown.
TEST_F(ReplayPageTool, EveryMonitorPageCarriesTheSplitLine) {
  const struct {
    const char *page, *gizmo;
  } pages[] = {{"MONITOR_SINGLE", "Monitor Split Single"},
               {"MONITOR_TIMETRIAL", "Monitor Split Time Trial"},
               {"MONITOR_SCHOOL", "Monitor Split School"},
               {"MONITOR_MPHOST", "Monitor Split Host"},
               {"MONITOR_MPCLIENT", "Monitor Split Client"}};
  for (const auto &p : pages) {
    SCOPED_TRACE(p.page);
    const std::string point = Locate(std::string("'") + p.page + "' '" + p.gizmo + "'");
    int x = -1, y = -1;
    EXPECT_EQ(sscanf(point.c_str(), "%d,%d", &x, &y), 2) << point;
  }
}

}  // namespace

