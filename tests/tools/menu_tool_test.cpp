// zektool menu dump and gui run: a menu read by the tools' plain manager, run on a scripted
// mouse, its draw lists, the generated sample menu drawn, and a picture on the OpenGL device of
// a private X server.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"
#include "tools/zektool/genui.h"

namespace {

// Feeds small menu texts to zektool and compares the lines it prints: the parsed layers, pages and
// gizmos for a dump, and the events, hover states and draw calls for a scripted run. MenuTool
// writes the pictures and the font that the menus name, runs the tool through Go, and picks lines
// out of the result with Starting. Fixture files have to exist before Go is called, and Starting
// sees only what the latest Go kept. MenuToolOnX adds an X server shared by its suite, and checks
// pixels of a picture instead of printed lines.
const char kExample[] =
    "LAYER=\"normal\"\n{\nNAME=\"base\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\n"
    "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"ok\"\nPOSITION=(10,20)\n}\n}\n}\nDOPAGE\n";

// A page with a background picture, the button OK at (100, 100, 200 x 50) going to SECOND.
const char kRunMenu[] =
    "OPTIONSFONT=\"Fix\"\n{\nFILE=\"FIXTURE\"\n}\n"
    "ATTRIBUTESET=\"Red\"\n{\nFONT1=\"Fix\"\nFONT2=\"Fix\"\nFONT3=\"Fix\"\n"
    "FRAME=0\n{\nSURFACE=\"red.bmp\"\nPOS-W-H=(0,0,200,50)\n}\nFRAME=1\n{\nSURFACE=\"red.bmp\"\nPOS-W-H=(0,0,200,50)\n}\n"
    "FRAME=2\n{\nSURFACE=\"red.bmp\"\nPOS-W-H=(0,0,200,50)\n}\nFRAME=3\n{\nSURFACE=\"red.bmp\"\nPOS-W-H=(0,0,200,50)\n}\n}\n"
    "LAYER=\"NORMAL\"\n{\nNAME=\"Base\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\nSURFACE=\"blue.bmp\"\n"
    "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"OK\"\nPOS-W-H=(100,100,200,50)\nATTRIBUTESET=\"Red\"\n"
    "CAPTION1=\"OK\"\nACTIONS=\"RELEASE\"\n{\nDO_PAGE=\"SECOND\"\n}\n}\n}\n"
    "PAGE\n{\nNAME=\"Second\"\nPOS-W-H=(0,0,800,600)\n}\n}\n"
    "SYSTEMFONT=\"Fix\"\nDOPAGE\n";

// Several expected positions follow from what these helpers make: the button's 200 x 50 picture
// and the 10 x 16 characters of the font.
class MenuTool : public ToolRunTest {
protected:
  void Picture(const std::string &name, int w, int h, uint32_t argb) {
    // One 32-bit value per pixel, so a row is w * 4 bytes, the stride passed to the writer.
    std::vector<uint32_t> px((size_t)w * h, argb);
    FILE *f = fopen(P(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The result is kept and tested after fclose, so a failed write does not leave the file open.
    const bool ok = WriteBmpImage(f, reinterpret_cast<const uint8_t *>(px.data()), w * 4, w, h);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(ok);
  }
  // 16 x 14 cells of 11 x 18 pixels: characters of 10 x 16, white ink.
  void FixtureFont() {
    // The sheet is 176 x 252 pixels.
    const int cw = 11, ch = 18, w = cw * 16, h = ch * 14;
    std::vector<uint32_t> px((size_t)w * h, 0xFF000000);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // Magenta lines run along the left and top edge of each cell. The ink is a solid block,
        // columns 2 to 9 and rows 3 to 15 of the cell, the same for every character, so tests can
        // tell where text is but not which letters it shows.
        if (x % cw == 0 || y % ch == 0)
          px[(size_t)y * w + x] = 0xFFFF00FF;
        else if (y % ch > 2 && y % ch < 16 && x % cw > 1 && x % cw < 10)
          px[(size_t)y * w + x] = 0xFFFFFFFF;
      }
    // These three pixels sit in row 250, at columns 175 down to 173. That is row 16 of the last
    // cell, just below its ink, so no character changes. They are set after the loop, which would
    // otherwise paint over them.
    px[(size_t)(h - 2) * w + w - 1] = 0xFFFF00FF;
    px[(size_t)(h - 2) * w + w - 2] = 0xFF000000;
    px[(size_t)(h - 2) * w + w - 3] = 0xFFFFFF00;
    FILE *f = fopen(P("FIXTURE.TGA").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The view only points into px, which therefore has to live until the writer returns.
    ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    const bool ok = WriteTgaImage(f, v, 32, false);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(ok);
  }
  void RunFixture() {
    // kRunMenu names the font as FIXTURE, without an extension, and the two pictures by file name;
    // all three must be in the folder before the menu is run.
    FixtureFont();
    Picture("red.bmp", 200, 50, 0xFFCC3333);
    Picture("blue.bmp", 800, 600, 0xFF224466);
    Write("run.mnu", kRunMenu);
  }
  // The output's lines that start with the text.
  std::vector<std::string> Starting(const std::string &head) const {
    // This local hides the fixture's own out, which is why the text is read from out_, the copy
    // made by Go.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < out_.size()) {
      size_t end = out_.find('\n', at);
      // A last line without a newline is still taken; at then passes the end and the loop stops.
      if (end == std::string::npos) end = out_.size();
      const std::string line = out_.substr(at, end - at);
      if (line.compare(0, head.size(), head) == 0) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
  // Standard output of the latest Go; a direct call of Tool leaves it unchanged.
  std::string out_;
  int Go(const std::string &words) {
    const int r = Tool(words);
    out_ = out;
    return r;
  }
};

TEST_F(MenuTool, DumpOfTheExampleAndOfABrokenMenu) {
  Write("ex.mnu", kExample);
  ASSERT_EQ(Go("menu dump ex.mnu"), 0) << err;
  // Names come out in upper case, and rectangles as top, bottom, left, right. POSITION=(10,20)
  // gives no size, so the default 100 x 100 applies and the button prints as 20 120 10 110.
  EXPECT_EQ(out,
            "layer \"BASE\" NORMAL 0 599 0 799\n"
            "page \"MAIN MENU\" 0 600 0 800\n"
            "gizmo \"OK\" GENERIC_BUTTON_NORMAL 20 120 10 110\n"
            "current \"BASE\" \"MAIN MENU\"\n");

  Write("full.mnu",
        "LAYER=\"MODAL\"\n{\nNAME=\"pop\"\nPAGE\n{\nNAME=\"a\"\nPAGE_POINTER=\"b\"\n"
        "GIZMO=\"Generic_Button_Toggle\"\n{\nNAME=\"t\"\nPOS2-OFFSET=(1,2,3,4)\nFRIENDGIZMO=\"x\"\n"
        "ACTIONS=\"CLICK\"\n{\nSIMULATECLICK=\"t\"\n}\n"
        "CHILD=\"Generic_Text_Align_Left\"\n{\nNAME=\"c\"\nPOS-W-H=(1,1,5,5)\n"
        "CHILD=\"Generic_Text_Box\"\n{\nNAME=\"gc\"\n}\n}\n}\n}\n}\n");
  ASSERT_EQ(Go("menu dump full.mnu"), 0) << err;
  // The page gives no rectangle and gets 0 599 0 799, as the layer does. Each CHILD level is
  // indented by two more spaces, and with no DOPAGE in the text there is no current layer or page.
  EXPECT_EQ(out,
            "layer \"POP\" MODAL 0 599 0 799\n"
            "page \"A\" 0 599 0 799\n"
            "  pointer \"B\"\n"
            "gizmo \"T\" GENERIC_BUTTON_TOGGLE 0 100 0 100\n"
            "  anchor 1 2\n  anchor 3 4\n"
            "  action CLICK SIMULATECLICK \"t\"\n"
            "  friend \"x\"\n"
            "  gizmo \"C\" GENERIC_TEXT_ALIGN_LEFT 1 6 1 6\n"
            "    gizmo \"GC\" GENERIC_TEXT_BOX 0 100 0 100\n"
            "current - -\n");

  // The error log checked below is written under UserData/Log, so the folders are made first, the
  // outer one before the inner.
  ASSERT_EQ(mkdir(P("UserData").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(P("UserData/Log").c_str(), 0755), 0);
  Write("bad.mnu", "LAYER=\"Popup\"\n{\n}\n");
  EXPECT_EQ(Go("menu dump bad.mnu"), 1);
  EXPECT_NE(err.find("Options Error"), std::string::npos) << err;
  EXPECT_NE(err.find("undefined layer type Popup"), std::string::npos) << err;
  // The log is compared whole, so it is read before another failing command runs.
  EXPECT_EQ(Read("UserData/Log/osc.err"), "OSC Critical Error on line 1 : \"undefined layer type Popup\"\n\n");
  EXPECT_EQ(Go("menu dump missing.mnu"), 1);
  EXPECT_EQ(Go("menu"), 1);
}

TEST_F(MenuTool, RunOnAScriptedMouse) {
  RunFixture();
  // The point (150, 125) is inside the button, which covers x 100 to 300 and y 100 to 150. The
  // script's times are multiples of the 0.25 s frame, so each input falls on a frame of its own.
  Write("click.txt", "0 mouse move 150 125\n1.0 mouse button left down\n1.5 mouse button left up\n2.0 end\n");
  ASSERT_EQ(Go("gui run run.mnu --input click.txt --frame 0.25"), 0) << err;
  // The event is 1 in the frame of the press, 5 while the button is held, 3 in the frame of the
  // release and 4 when nothing is pressed. The release also runs DO_PAGE, so the frame at 1.50
  // already names SECOND; that page has no gizmos, and from the next frame nothing is hovered.
  const struct {
    const char *head;
    const char *line;
  } frames[] = {
      {"frame 0.00 ", "frame 0.00 event 4 hovered OK state 2 page \"BASE\" \"MAIN MENU\" focus -"},
      {"frame 1.00 ", "frame 1.00 event 1 hovered OK state 3 page \"BASE\" \"MAIN MENU\" focus -"},
      {"frame 1.25 ", "frame 1.25 event 5 hovered OK state 3 page \"BASE\" \"MAIN MENU\" focus -"},
      {"frame 1.50 ", "frame 1.50 event 3 hovered OK state 2 page \"BASE\" \"SECOND\" focus -"},
      {"frame 1.75 ", "frame 1.75 event 4 hovered - state - page \"BASE\" \"SECOND\" focus -"},
  };
  for (const auto &f : frames) {
    const std::vector<std::string> got = Starting(f.head);
    // The size is asserted first because indexing an empty result would be undefined.
    ASSERT_EQ(got.size(), 1u) << f.head << out;
    EXPECT_EQ(got[0], f.line);
  }

  // Second presses 0.5 s and 0.75 s after the first, and the draw list of one frame.
  Write("double.txt",
        "0 mouse move 150 125\n1.0 mouse button left down\n1.25 mouse button left up\n1.5 mouse button left down\n"
        "1.75 mouse button left up\n2.0 mouse move 150 125\n3.0 mouse button left down\n3.25 mouse button left up\n"
        "3.75 mouse button left down\n4.0 end\n");
  // The 16 characters of DO_PAGE="SECOND" are exchanged for an action that stays on the current
  // layer. With the original action the first release would leave the page, and the second press
  // would find no button.
  Write("stay.mnu", std::string(kRunMenu).replace(std::string(kRunMenu).find("DO_PAGE=\"SECOND\""), 16,
                                                  "DO_LAYER=\"BASE\""));
  ASSERT_EQ(Go("gui run stay.mnu --input double.txt --frame 0.25"), 0) << err;
  ASSERT_EQ(Starting("frame 1.50 ").size(), 1u);
  // A second press 0.5 s after the first gives event 2, while one after 0.75 s counts as a new
  // first press, event 1. The limit between them lies somewhere from 0.5 s to 0.75 s. The 19
  // characters compared end just after the event number.
  EXPECT_EQ(Starting("frame 1.50 ")[0].substr(0, 19), "frame 1.50 event 2 ");
  ASSERT_EQ(Starting("frame 3.75 ").size(), 1u);
  EXPECT_EQ(Starting("frame 3.75 ")[0].substr(0, 19), "frame 3.75 event 1 ");

  ASSERT_EQ(Go("gui run run.mnu --input click.txt --frame 0.25 --frames 1 --draw"), 0) << err;
  EXPECT_EQ(Starting("frame ").size(), 1u) << "--frames";
  EXPECT_EQ(Starting("quad ").size(), 2u) << "the background and the button's frame";
  const std::vector<std::string> texts = Starting("text ");
  ASSERT_EQ(texts.size(), 1u);
  // The button's centre is (200, 125) and the two characters of OK take 20 x 16 pixels, so the
  // text starts at 200 - 10 = 190 and 125 - 8 = 117.
  EXPECT_EQ(texts[0].substr(0, 20), "text FIXTURE 190 117") << "the caption centred in the button";
  EXPECT_EQ(Starting("present ").size(), 1u);

  EXPECT_EQ(Go("gui run run.mnu"), 1) << "no input";
  // A frame length of zero would never move the script's time forward, and is refused.
  EXPECT_EQ(Go("gui run run.mnu --input click.txt --frame 0"), 1);
  EXPECT_EQ(Go("gui run run.mnu --input nowhere.txt"), 1);
}

TEST_F(MenuTool, DrawListsOfStacksAndBlankPages) {
  FixtureFont();
  Picture("bg.bmp", 800, 600, 0xFF224466);
  Write("still.txt", "0 mouse move 5 5\n0.1 end\n");
  const std::string font = "OPTIONSFONT=\"Fix\"\n{\nFILE=\"FIXTURE\"\n}\nSYSTEMFONT=\"Fix\"\n";
  // Nothing shown: the dark screen and its message.
  Write("none.mnu", font + "LAYER=\"NORMAL\"\n{\nPAGE\n{\nNAME=\"x\"\n}\n}\nDOPAGE\n");
  ASSERT_EQ(Go("gui run none.mnu --input still.txt --frames 1 --draw"), 0) << err;
  // Comparing the whole list also proves that there is exactly one fill.
  EXPECT_EQ(Starting("fill "), (std::vector<std::string>{"fill 0 0 800 600 000A0402"}));
  ASSERT_EQ(Starting("text ").size(), 1u);
  EXPECT_NE(Starting("text ")[0].find(" 0 0 "), std::string::npos);
  EXPECT_NE(Starting("text ")[0].find("\"No draw stack available\""), std::string::npos);

  // A second layer's page over a full-screen page (the later "Main Menu" is the one the second
  // DOPAGE finds): the layer below shows through the layer's own rectangle only.
  const struct {
    // Text placed inside the upper page, with the counts it leads to. The first page has just the
    // layer's default rectangle, so both backgrounds are drawn. The second is 800 x 600, one more
    // each way, and only its own picture is drawn. The third has no picture: no quad at all, one
    // fill, and its caption must not appear.
    const char *top;
    size_t quads, fills;
  } cases[] = {
      {"LOCATION=(0,599,0,799)\nSURFACE=\"bg.bmp\"\n", 2, 0},
      {"POS-W-H=(0,0,800,600)\nSURFACE=\"bg.bmp\"\n", 1, 0},
      {"POS-W-H=(0,0,800,600)\nGIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"b\"\nPOSITION=(500,500)\nCAPTION1=\"hidden\"\n}\n", 0, 1},
  };
  for (const auto &c : cases) {
    // The same file is rewritten for each case, so every run reads a fresh menu.
    Write("two.mnu", font +
                         "LAYER=\"NORMAL\"\n{\nNAME=\"under\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\n"
                         "SURFACE=\"bg.bmp\"\n}\n}\nDOPAGE\n"
                         "LAYER=\"NORMAL\"\n{\nNAME=\"over\"\nPAGE\n{\nNAME=\"Main Menu\"\n" +
                         c.top + "}\n}\nDOPAGE\n");
    ASSERT_EQ(Go("gui run two.mnu --input still.txt --frames 1 --draw"), 0) << err;
    EXPECT_EQ(Starting("frame ").at(0), "frame 0.00 event 4 hovered - state - page \"OVER\" \"MAIN MENU\" focus -");
    EXPECT_EQ(Starting("quad ").size(), c.quads) << c.top;
    EXPECT_EQ(Starting("fill ").size(), c.fills) << c.top;
    if (c.fills) {
      EXPECT_EQ(Starting("fill ")[0], "fill 0 0 800 600 00000010");
    }
    EXPECT_TRUE(Starting("text ").empty()) << "a blank page draws none of its gizmos";
  }
}

TEST_F(MenuTool, TheGeneratedSampleMenuDrawn) {
  ASSERT_TRUE(zekgen::WriteSampleMenu(folder));
  ASSERT_EQ(Go("gen ui ."), 0) << err;
  // The archive is made under UIData; the copy puts it beside sample.mnu, in the folder the tool
  // runs in.
  ASSERT_EQ(RunShell("cp '" + P("UIData/UIASSETS.ZEK") + "' '" + P("UIASSETS.ZEK") + "'"), 0);
  // Despite the script's name, the pointer rests on START: QUIT, dumped below as 350 400 300 500,
  // begins 75 pixels under the point (400, 275).
  Write("quit.txt", "0 mouse move 400 275\n0.5 mouse button left down\n0.75 mouse button left up\n1.0 end\n");
  ASSERT_EQ(Go("gui run sample.mnu --input quit.txt --frame 0.25 --draw"), 0) << err;
  const std::vector<std::string> first = Starting("frame 0.00 ");
  ASSERT_EQ(first.size(), 1u) << out;
  EXPECT_EQ(first[0], "frame 0.00 event 4 hovered START state 2 page \"BASE\" \"MAIN MENU\" focus -");
  // Starting collects the quads of every frame of the run, so 3 is a floor and not an exact count.
  EXPECT_GE(Starting("quad ").size(), 3u) << "the background and two buttons each frame";
  EXPECT_NE(out.find("\"Start\""), std::string::npos);
  EXPECT_NE(out.find("\"Sample menu\""), std::string::npos);
  // at throws when the frame is absent, which fails the test instead of reading past an empty
  // list.
  EXPECT_EQ(Starting("frame 0.75 ").at(0), "frame 0.75 event 3 hovered START state 2 page \"BASE\" \"SECOND\" focus -");
  ASSERT_EQ(Go("menu dump sample.mnu"), 0) << err;
  EXPECT_NE(out.find("gizmo \"QUIT\" GENERIC_BUTTON_NORMAL 350 400 300 500"), std::string::npos) << out;
}

// The server is static, so it is started once for the suite and stopped after its last test.
class MenuToolOnX : public MenuTool {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    // Without the program the server is not started, and the test then skips on its display
    // number.
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb MenuToolOnX::server;

TEST_F(MenuToolOnX, ButtonPictureAndCaption) {
  if (server.display < 0) GTEST_SKIP() << "no private X server";
  RunFixture();
  Write("away.txt", "0 mouse move 700 500\n0.2 end\n");
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH, "gui run run.mnu --input away.txt --frames 2 --shot 1 out.png", env);
  // Only this message leads to a skip; any other exit with code 1 goes on to the assertion below
  // and fails.
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) GTEST_SKIP() << "no OpenGL on the X server";
  ASSERT_EQ(code, 0) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ReadPng(P("out.png"), &w, &h);
  // The size has to be right before px is indexed, since diff does no bounds check.
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  // Gives the largest difference among the three colour channels and ignores alpha: 0x264466
  // against 0x224466 gives 4.
  auto diff = [&](int x, int y, uint32_t rgb) {
    const uint32_t p = px[(size_t)y * w + x];
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = abs((int)((p >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF));
      if (d > most) most = d;
    }
    return most;
  };
  EXPECT_LE(diff(50, 50, 0x224466), 10);
  // The point is 5 pixels inside the button's corner and well clear of the caption, so it shows
  // the plain red picture.
  EXPECT_LE(diff(105, 105, 0xCC3333), 10);
  int inked = 0;
  // The box is where the draw list puts the caption, 20 x 16 pixels from (190, 117). White ink
  // differs from the red by 204 in green and blue, far above the threshold of 64.
  for (int y = 117; y < 133; y++)
    for (int x = 190; x < 210; x++)
      if (diff(x, y, 0xCC3333) > 64) inked++;
  EXPECT_GT(inked, 0) << "the caption is drawn over the button";
}

}  // namespace
