// The sample menu drawn: every page draws its background picture and its gizmos (the draw list
// of `zektool frontend run --draw`), and "MAIN MENU" on a private X server through --shot.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/test_files.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

class FrontendPictures : public ToolRunTest {
protected:
  // The sample's generated menu and an empty profile folder.
  void SampleFolder() {
    ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                       "'/UIData/* '" + P("UIData") + "'/"),
              0);
    Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  }
  // The centre of GIZMO on PAGE as `frontend locate` gives it.
  bool Centre(const std::string &page, const std::string &gizmo, int *x, int *y) {
    return Tool("frontend locate . '" + page + "' '" + gizmo + "'") == 0 && sscanf(out.c_str(), "%d %d", x, y) == 2;
  }
  // The draw list of the run's last frame: with --draw the lines of the frames between two
  // printed ones pile up, each frame ending with its "present".
  static std::string LastFrame(const std::string &all) {
    const size_t end = all.rfind("\npresent");
    if (end == std::string::npos) return "";
    const size_t start = all.rfind("\npresent", end - 1);
    return all.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  }
  // The draw-list lines of the frame block that starts with `head`.
  static std::string Block(const std::string &all, const std::string &head) {
    const size_t at = all.find(head);
    if (at == std::string::npos) return "";
    const size_t end = all.find("\nframe ", at + 1);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

// Each page shown draws a sprite of its own background, then its gizmos; the popup draws the
// popup's picture over the page under it.
TEST_F(FrontendPictures, EveryPageDrawsItsBackgroundAndGizmos) {
  SampleFolder();
  Write("nav.txt", "0.10 key down 0x01\n0.15 key up 0x01\n1.00 end\n");
  ASSERT_EQ(Tool("frontend run . --input nav.txt --frames 10 --draw"), 0) << err;
  const std::string popup = Block(out, "frame 0.00 page \"POPUPS\" \"POPUP_ADDPROFILE_FORCED\"");
  ASSERT_NE(out.rfind("\nframe 0.45 page \"PAGES\" \"MAIN MENU\""), std::string::npos) << out;
  const std::string main = LastFrame(out);
  ASSERT_FALSE(popup.empty()) << out;
  ASSERT_FALSE(main.empty()) << out;
  // The draw list names pictures in capitals; a page's picture fills the menu space, a popup's
  // is centred on it.
  const std::string page = "quad FRONTPAGE.TGA 0.00 0.00 0.00 600.00 800.00 600.00 800.00 0.00 ";
  const std::string popupBack = "quad FRONTPOPUP.TGA 150.00 120.00 150.00 480.00 650.00 480.00 650.00 120.00 ";
  for (const std::string *block : {&popup, &main}) {
    ASSERT_NE(block->find(page), std::string::npos) << *block;
    EXPECT_LT(block->find(page), block->find("quad FRONTIDLE.BMP 130.00 150.00")) << "the picture under the buttons\n"
                                                                                   << *block;
    EXPECT_NE(block->find("\"Quick Race\""), std::string::npos) << *block;
  }
  ASSERT_NE(popup.find(popupBack), std::string::npos) << popup;
  EXPECT_LT(popup.find(page), popup.find(popupBack)) << "the popup over the page";
  EXPECT_GT(popup.find("\"Add\""), popup.find(popupBack)) << "the popup's gizmos over its picture";
  EXPECT_EQ(main.find("quad FRONTPOPUP.TGA"), std::string::npos) << "the popup is gone\n" << main;
}

// The credits' logo: centred on the roll, whole while the roll holds it, cut at the roll's top
// as it climbs out (one unit a frame), the text following below it.
TEST_F(FrontendPictures, CreditsLogoIsCentredAndCutAtTheTop) {
  SampleFolder();
  int x = 0, y = 0;
  ASSERT_EQ(Tool("frontend locate . 'MAIN MENU' Credits"), 0) << err;
  ASSERT_EQ(sscanf(out.c_str(), "%d %d", &x, &y), 2) << out;
  char script[200];
  snprintf(script, sizeof script,
           "0.05 mouse move 790 590\n0.10 key down 0x01\n0.15 key up 0x01\n0.30 mouse move %d %d\n"
           "0.35 mouse button left down\n0.40 mouse button left up\n0.50 mouse move 790 590\n30.00 end\n",
           x, y);
  Write("credits.txt", script);
  struct Shown {
    int frames;
    float top, bottom;  // of the logo's quad
  };
  // The roll spans 60..480 and starts with its first line at 270.
  for (const Shown &s : {Shown{12, 0, 0}, Shown{250, 60, 0}}) {
    // Each run starts from the forced popup that Escape drops.
    ASSERT_EQ(RunShell("rm -rf '" + P("Profiles") + "' && mkdir '" + P("Profiles") + "'"), 0);
    ASSERT_EQ(Tool("frontend run . --input credits.txt --frames " + std::to_string(s.frames) + " --draw"), 0) << err;
    const size_t last = out.rfind("\nframe ");
    ASSERT_NE(last, std::string::npos) << out;
    ASSERT_NE(out.find("\"CREDITS\"", last), std::string::npos) << out.substr(last);
    const std::string frame = LastFrame(out);
    const size_t at = frame.find("quad FRONTLOGO.BMP ");
    ASSERT_NE(at, std::string::npos) << frame;
    float v[8];
    ASSERT_EQ(sscanf(frame.c_str() + at, "quad FRONTLOGO.BMP %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4],
                     &v[5], &v[6], &v[7]),
              8);
    EXPECT_FLOAT_EQ(v[0], 300.0f) << "centred on the roll";
    EXPECT_FLOAT_EQ(v[4], 500.0f);
    const float top = v[1], bottom = v[3];
    if (s.top == 0) {
      EXPECT_FLOAT_EQ(bottom - top, 60.0f) << "whole";
      EXPECT_GT(top, 200.0f);
      EXPECT_LT(top, 270.0f);
      const size_t header = frame.find("\"ZEK\"", at);
      ASSERT_NE(header, std::string::npos) << "the header follows the logo";
      float tx = 0, ty = 0;
      ASSERT_EQ(sscanf(frame.c_str() + frame.rfind("text ", header), "text %*s %f %f", &tx, &ty), 2);
      EXPECT_GE(ty, bottom) << "below the picture";
    } else {
      EXPECT_FLOAT_EQ(top, s.top) << "cut at the roll's top";
      EXPECT_GT(bottom, top);
      EXPECT_LT(bottom - top, 60.0f);
    }
  }
}

class FrontendShotOnX : public FrontendPictures {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb FrontendShotOnX::server;

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

// "MAIN MENU" at 800 x 600: the page's picture (its title band), each button in the idle colour
// with its caption's text pixels on it, the exit button in the hover colour under the mouse,
// and close to the kept picture.
TEST_F(FrontendShotOnX, MainMenuShowsItsPictureButtonsAndCaptions) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  SampleFolder();
  const char *buttons[] = {"Quick Race", "Practice", "Profiles", "Help", "Credits", "Exit Game"};
  std::vector<std::pair<int, int>> centres;
  for (const char *b : buttons) {
    int x = 0, y = 0;
    ASSERT_TRUE(Centre("MAIN MENU", b, &x, &y)) << b << ": " << out << err;
    centres.emplace_back(x, y);
  }
  // Escape drops the forced popup; the mouse waits in a corner, then rests on the exit button.
  char script[256];
  snprintf(script, sizeof script,
           "0.05 mouse move 790 590\n0.10 key down 0x01\n0.15 key up 0x01\n0.60 mouse move %d %d\n2.00 end\n",
           centres.back().first, centres.back().second);
  Write("shot.txt", script);
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH,
                       "frontend run . --input shot.txt --frames 20 --shot 10 " + P("idle.png") + " --shot 18 " +
                           P("hover.png"),
                       env);
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
    if (RunningInCI()) FAIL() << "no OpenGL on the X server";
    GTEST_SKIP() << "no OpenGL on the X server";
  }
  ASSERT_EQ(code, 0) << err << out;
  ASSERT_NE(out.find("\"MAIN MENU\""), std::string::npos) << out;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  const std::vector<uint32_t> idle = ReadPng(P("idle.png"), &w, &h), hover = ReadPng(P("hover.png"), &w2, &h2);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  ASSERT_EQ(idle.size(), (size_t)800 * 600);
  ASSERT_EQ(hover.size(), idle.size());
  auto at = [](const std::vector<uint32_t> &p, int x, int y) { return p[(size_t)y * 800 + (size_t)x]; };

  // The page's own picture, not the blank fill of a page without one.
  EXPECT_TRUE(Near(at(idle, 10, 60), 0x1C2C44, 8)) << std::hex << at(idle, 10, 60);
  EXPECT_FALSE(Near(at(idle, 10, 300), 0x000010, 2)) << std::hex << at(idle, 10, 300);

  const uint32_t idleColour = 0x2A4A6A, hoverColour = 0x4A8AC8;
  for (size_t i = 0; i < centres.size(); i++) {
    const int cx = centres[i].first, cy = centres[i].second;
    // The button's face between its caption and its edge, and the page just outside it.
    EXPECT_TRUE(Near(at(idle, cx - 110, cy), idleColour, 8)) << buttons[i] << std::hex << " " << at(idle, cx - 110, cy);
    EXPECT_FALSE(Near(at(idle, cx - 125, cy), idleColour, 16)) << buttons[i] << " ends at its edge";
    long text = 0;
    for (int y = cy - 15; y <= cy + 15; y++)
      for (int x = cx - 60; x <= cx + 60; x++)
        if (!Near(at(idle, x, y), idleColour, 48)) text++;
    EXPECT_GT(text, 20) << buttons[i] << ": the caption's pixels";
    EXPECT_LT(text, 121 * 31 / 2) << buttons[i] << ": the face shows around them";
  }
  const int ex = centres.back().first, ey = centres.back().second;
  EXPECT_TRUE(Near(at(hover, ex - 110, ey), hoverColour, 8)) << std::hex << at(hover, ex - 110, ey);
  EXPECT_TRUE(Near(at(hover, centres[0].first - 110, centres[0].second), idleColour, 8)) << "only under the mouse";

  // The kept picture of the same frame (saved from this run on the generated sample): at most
  // 1 % of the pixels off by more than 16.
  int rw = 0, rh = 0;
  const std::vector<uint32_t> ref = ReadPng(ZEK_FIXTURES "/screens/main_menu.png", &rw, &rh);
  ASSERT_EQ(ref.size(), idle.size()) << "tests/fixtures/screens/main_menu.png";
  long off = 0;
  for (size_t i = 0; i < ref.size(); i++)
    if (!Near(ref[i], idle[i], 16)) off++;
  EXPECT_LE(off, (long)idle.size() / 100) << off << " pixels differ";
}

}  // namespace
