// zektool gui run --watch and menu dump on the generic gizmos: typing into an entry box, a
// slider moved by the mouse and the wheel, a border's lines in the draw list and on the
// OpenGL device of a private X server, and a tab bar's CUSTOMDATA written back and read again.
#include <string>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

// Drives the tool's gui run and menu dump commands on small menus built from the strings below and
// checks what they print. A test first writes the font, menu and input script into its folder,
// then calls Go, which runs the tool and keeps the printed text in out_. Line, Lines and Watch
// search only that copy, so they speak of the latest Go. The test on the X server calls Run
// instead, because it has to pass an environment, and judges the pixels of a PNG.
const char kLook[] =
    "OPTIONSFONT=\"Fix\"\n{\nFILE=\"FIXTURE\"\n}\n"
    "ATTRIBUTESET=\"Look\"\n{\nFONT1=\"Fix\"\nFONT2=\"Fix\"\nFONT3=\"Fix\"\nFONT4=\"Fix\"\n}\n";

// The mouse points in the input scripts depend on these rectangles: 150 115 lies in the entry box,
// and 150 310 on the slider, whose 200 pixels start at x 100. FRIENDGIZMO ties the box to the OK
// button, whose click leads to the page SECOND; the typing test looks for that page after its last
// key.
const char kEntryMenu[] =
    "LAYER=\"NORMAL\"\n{\nNAME=\"Base\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\n"
    "GIZMO=\"Generic_Text_InputBox\"\n{\nNAME=\"NAME\"\nPOS-W-H=(100,100,300,30)\nPOS2-OFFSET=(5,5,295,25)\n"
    "FRIENDGIZMO=\"OK\"\nATTRIBUTESET=\"Look\"\n}\n"
    "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"OK\"\nPOS-W-H=(100,200,100,30)\nATTRIBUTESET=\"Look\"\n"
    "ACTIONS=\"CLICK\"\n{\nDO_PAGE=\"SECOND\"\n}\n}\n"
    "GIZMO=\"Generic_Slider\"\n{\nNAME=\"S\"\nPOS-W-H=(100,300,200,20)\nPOS2-OFFSET=(0,0,200,20)\n}\n"
    "}\nPAGE\n{\nNAME=\"Second\"\nPOS-W-H=(0,0,800,600)\n}\n}\nSYSTEMFONT=\"Fix\"\nDOPAGE\n";

// The offsets 50 and 150 count from the border's left edge at x 100, so the gap in its top edge
// runs from x 150 to x 250. White behind it lets all three line colours stand out in the screen
// test.
const char kBorderMenu[] =
    "LAYER=\"NORMAL\"\n{\nNAME=\"Base\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\nSURFACE=\"white.bmp\"\n"
    "GIZMO=\"Generic_ThreeColoredBorder\"\n{\nNAME=\"B\"\nPOS-W-H=(100,100,200,100)\nPOS2-OFFSET=(50,0,150,0)\n}\n"
    "}\n}\nSYSTEMFONT=\"Fix\"\nDOPAGE\n";

class GizmoTool : public ToolRunTest {
protected:
  // An ASSERT here leaves only this helper, not the test that called it. The file is closed before
  // the write result is checked, so a failed write does not leave it open.
  void Picture(const std::string &name, int w, int h, uint32_t argb) {
    std::vector<uint32_t> px((size_t)w * h, argb);
    FILE *f = fopen(P(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const bool ok = WriteBmpImage(f, reinterpret_cast<const uint8_t *>(px.data()), w * 4, w, h);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(ok);
  }
  // 16 x 14 cells of 11 x 18 pixels: characters of 10 x 16.
  void FixtureFont() {
    // The sheet is 176 x 252 pixels. Column 0 and row 0 of each cell carry the magenta grid, which
    // leaves 10 columns for a character.
    const int cw = 11, ch = 18, w = cw * 16, h = ch * 14;
    std::vector<uint32_t> px((size_t)w * h, 0xFF000000);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (x % cw == 0 || y % ch == 0) px[(size_t)y * w + x] = 0xFFFF00FF;
    // The last three pixels of row 250 hold the grid, background and width marker colours. 250 %
    // 18 is 16 and the columns 173 to 175 are inside the last cell, so no grid line is
    // overwritten.
    px[(size_t)(h - 2) * w + w - 1] = 0xFFFF00FF;
    px[(size_t)(h - 2) * w + w - 2] = 0xFF000000;
    px[(size_t)(h - 2) * w + w - 3] = 0xFFFFFF00;
    FILE *f = fopen(P("FIXTURE.TGA").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    const bool ok = WriteTgaImage(f, v, 32, false);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(ok);
  }
  // The output line that starts with the text, "" when none.
  std::string Line(const std::string &head) const {
    // This is a prefix match and the first hit wins, so leading spaces in the text count and let a
    // caller check the indentation too.
    for (const std::string &l : Lines())
      if (l.compare(0, head.size(), head) == 0) return l;
    return "";
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    size_t at = 0;
    // The last line is kept even without a newline at its end, while a newline at the end adds no
    // empty line.
    while (at < out_.size()) {
      size_t end = out_.find('\n', at);
      if (end == std::string::npos) end = out_.size();
      out.push_back(out_.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  // The watch line printed after the frame at that time.
  std::string Watch(const char *frame, const char *name) const {
    const std::vector<std::string> lines = Lines();
    for (size_t i = 0; i < lines.size(); i++) {
      // The 6 is the length of "frame ". Only the start is compared, so the rest of the frame line
      // may hold anything.
      if (lines[i].compare(0, strlen(frame) + 6, std::string("frame ") + frame) != 0) continue;
      // The search stops at the next frame line, so a value printed for a later frame is never
      // taken for this one. The space after the name, counted in the 7, keeps S from matching a
      // longer name that begins with S.
      for (size_t j = i + 1; j < lines.size() && lines[j].compare(0, 6, "frame ") != 0; j++)
        if (lines[j].compare(0, 7 + strlen(name), std::string("watch ") + name + " ") == 0) return lines[j];
    }
    return "";
  }
  std::string out_;
  int Go(const std::string &words) {
    const int r = Tool(words);
    // The copy is what the search helpers read; a direct call of Tool or Run would leave them with
    // the text of an earlier run.
    out_ = out;
    return r;
  }
};

TEST_F(GizmoTool, EntryBoxTypedAndSliderMoved) {
  FixtureFont();
  Write("entry.mnu", std::string(kLook) + kEntryMenu);
  // The events fall on multiples of the 0.25 frame step, and an event shows in the frame of the
  // same time: the key pressed at 0.75 gives "a" in frame 0.75. The key at 1.5 takes the slash
  // away again, and the one at 2.0 ends the typing.
  Write("type.txt",
        "0 mouse move 150 115\n0.25 mouse button left down\n0.5 mouse button left up\n"
        "0.75 key down 0x1E\n1.0 key up 0x1E\n1.0 key down 0x30\n1.25 key up 0x30\n1.25 key down 0x35\n"
        "1.5 key up 0x35\n1.5 key down 0x0E\n1.75 key up 0x0E\n2.0 key down 0x1C\n2.25 key up 0x1C\n2.5 end\n");
  ASSERT_EQ(Go("gui run entry.mnu --input type.txt --frame 0.25 --watch NAME"), 0) << err;
  const struct {
    const char *frame, *watch;
  } typed[] = {
      {"0.50", "watch NAME state 0 text \"\" focused 1"},     {"0.75", "watch NAME state 0 text \"a\" focused 1"},
      {"1.00", "watch NAME state 0 text \"ab\" focused 1"},   {"1.25", "watch NAME state 0 text \"ab/\" focused 1"},
      {"1.50", "watch NAME state 0 text \"ab\" focused 1"},   {"2.00", "watch NAME state 0 text \"ab\" focused 0"},
  };
  for (const auto &t : typed) EXPECT_EQ(Watch(t.frame, "NAME"), t.watch) << t.frame << "\n" << out_;
  // The last key has worked like a click on the friend button: the page has changed and nothing
  // holds the focus.
  EXPECT_NE(Line("frame 2.00 ").find("page \"BASE\" \"SECOND\" focus -"), std::string::npos) << out_;

  // The slider, then a paste into the box.
  Write("slide.txt",
        "0 mouse move 150 310\n0.25 mouse button left down\n0.5 mouse move 450 310\n0.75 mouse button left up\n"
        "1.0 mouse move 150 310\n1.25 mouse wheel -1\n"
        "1.5 mouse move 150 115\n1.75 mouse button left down\n2.0 mouse button left up\n"
        "2.25 key down 0x1D\n2.5 key down 0x2F\n2.75 key up 0x2F\n2.75 key up 0x1D\n3.0 end\n");
  ASSERT_EQ(Go("gui run entry.mnu --input slide.txt --frame 0.25 --watch S --watch NAME --clipboard 'x|y'"), 0) << err;
  // The position is the distance from the slider's left edge: 150 - 100 = 50. The drag to x 450
  // would give 350 and is held at the width, 200.
  EXPECT_EQ(Watch("0.25", "S"), "watch S state 1 position 50");
  EXPECT_EQ(Watch("0.75", "S"), "watch S state 1 position 200");
  EXPECT_EQ(Watch("1.25", "S"), "watch S state 1 position 196") << "2 % of 200 is 4";
  // Of the clipboard text x|y only the part before the bar arrives in the box.
  EXPECT_EQ(Watch("2.50", "NAME"), "watch NAME state 0 text \"x\" focused 1") << out_;
  EXPECT_EQ(Go("gui run entry.mnu --input slide.txt --watch"), 1) << "a watch without a name";
}

TEST_F(GizmoTool, BorderLinesInTheDrawList) {
  FixtureFont();
  Picture("white.bmp", 800, 600, 0xFFFFFFFF);
  Write("border.mnu", std::string(kLook) + kBorderMenu);
  Write("still.txt", "0 mouse move 5 5\n0.1 end\n");
  ASSERT_EQ(Go("gui run border.mnu --input still.txt --frames 1 --draw"), 0) << err;
  std::vector<std::string> lines;
  for (const std::string &l : Lines())
    if (l.compare(0, 5, "line ") == 0) lines.push_back(l);
  // Fifteen fits three nested outlines of five strokes each: left, right, bottom and the two
  // pieces of the top beside the gap.
  ASSERT_EQ(lines.size(), 15u) << out_;
  auto has = [&](const char *l) {
    for (const std::string &x : lines)
      if (x == l) return true;
    return false;
  };
  EXPECT_TRUE(has("line 250.00 100.00 300.00 100.00 FF0C0C0C")) << out_;
  EXPECT_TRUE(has("line 300.00 100.00 300.00 200.00 FF0C0C0C"));
  EXPECT_TRUE(has("line 100.00 200.00 299.00 200.00 FF7C7C7C"));
  EXPECT_TRUE(has("line 100.00 100.00 150.00 100.00 FF7C7C7C"));
  EXPECT_TRUE(has("line 101.00 101.00 150.00 101.00 FF323232"));
  EXPECT_TRUE(has("line 102.00 102.00 150.00 102.00 FF0C0C0C"));
  for (const std::string &l : lines) {
    float x1, y1, x2, y2;
    ASSERT_EQ(sscanf(l.c_str(), "line %f %f %f %f", &x1, &y1, &x2, &y2), 4);
    // Only level lines at y 100 to 102 belong to the top edge; the bottom ones lie near y 200. A
    // stroke may end exactly at 150 or begin exactly at 250, since both comparisons are strict.
    if (y1 == y2 && y1 <= 102.0f) {
      EXPECT_FALSE(x1 < 250.0f && x2 > 150.0f) << "the notch stays open: " << l;
    }
  }
}

TEST_F(GizmoTool, TabBarCustomDataDumpedAndReadBack) {
  // The menu comes in three parts so that the CUSTOMDATA block alone can be exchanged later. The
  // tail closes the first bar and adds a second one without custom data, which shows up as the tab
  // "Empty".
  const std::string bars =
      "LAYER=\"NORMAL\"\n{\nNAME=\"Base\"\nPAGE\n{\nNAME=\"Main Menu\"\nPOS-W-H=(0,0,800,600)\n"
      "GIZMO=\"Generic_Tab_NavBar\"\n{\nNAME=\"T\"\nPOS-W-H=(0,0,800,100)\n";
  const std::string custom =
      "CUSTOMDATA\n{\nTabWidth=100\nTabSpaceHorizontal=5\nColorSelected_ARGB=(128,255,255,0)\n"
      "Tab=\"Root\"\n{\nPage=\"\"\nAutoSelectChild=\"B\"\nTab=\"A\"\n{\nPage=\"Main Menu\"\n}\n"
      "Tab=\"B\"\n{\nPage=\"Second\"\nTab=\"B1\"\n{\nPage=\"\"\n}\n}\nTab=\"C\"\n{\nPage=\"\"\n}\n}\n"
      "Tab=\"Ignored\"\n{\n}\n}\n";
  const std::string tail =
      "}\nGIZMO=\"Generic_Tab_NavBar\"\n{\nNAME=\"E\"\nPOSITION=(0,500)\n}\n}\n"
      "PAGE\n{\nNAME=\"Second\"\n}\n}\nDOPAGE\n";
  Write("tabs.mnu", bars + custom + tail);
  ASSERT_EQ(Go("menu dump tabs.mnu"), 0) << err;
  const std::string first = out_;
  // A tab starts 100 + 5 = 105 pixels right of the one before, so C is at 210. Each level lies 45
  // lower: A at 45, B1 at 90 under its parent B, and the second bar's tab at 500 + 45 = 545.
  // RolloverPulseTime is not in the input, so its line shows a value filled in by the tool.
  for (const char *l : {"    ColorSelected_ARGB=(128, 255, 255, 0)", "    RolloverPulseTime=0.750", "    TabWidth=100",
                        "    TabSpaceHorizontal=5", "    Tab=\"Root\"", "      Tab=\"B\"", "        Page=\"Second\"",
                        "      AutoSelectChild=\"B\"", "        Tab=\"B1\"", "          Page=\"\"", "  tab \"A\" 0 45 100 40",
                        "  tab \"B\" 105 45 100 40", "  tab \"B1\" 105 90 100 40", "  tab \"C\" 210 45 100 40",
                        "  tab \"Empty\" 0 545 100 40"})
    EXPECT_NE(Line(l), "") << l << "\n" << out_;
  EXPECT_EQ(out_.find("Ignored"), std::string::npos) << "only the first root counts";
  // A menu made of the dump's CUSTOMDATA reads back to the same dump.
  std::string written;
  bool in = false;
  // Braces of nested tabs are indented deeper, so the first line that is exactly two spaces and a
  // brace closes the block. Stopping there keeps the second bar out of the copy.
  for (const std::string &l : Lines()) {
    if (l == "  CUSTOMDATA") in = true;
    if (in) written += l + "\n";
    if (in && l == "  }") break;
  }
  ASSERT_FALSE(written.empty()) << out_;
  Write("again.mnu", bars + written + tail);
  ASSERT_EQ(Go("menu dump again.mnu"), 0) << err;
  EXPECT_EQ(out_, first);
}

class GizmoToolOnX : public GizmoTool {
protected:
  // One server serves the whole suite. When none could be started its display stays negative, and
  // the test skips itself.
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
};
Xvfb GizmoToolOnX::server;

TEST_F(GizmoToolOnX, BorderColoursOnScreen) {
  if (server.display < 0) GTEST_SKIP() << "no private X server";
  FixtureFont();
  Picture("white.bmp", 800, 600, 0xFFFFFFFF);
  Write("border.mnu", std::string(kLook) + kBorderMenu);
  Write("still.txt", "0 mouse move 5 5\n0.2 end\n");
  const std::string env = server.ProgramEnv(ZEK_FIXTURES);
  const int code = Run(ZEKTOOL_PATH, "gui run border.mnu --input still.txt --frames 2 --shot 1 out.png", env);
  // Only this message counts as a reason to skip; any other failure of the tool fails the test
  // below.
  if (code == 1 && err.find("no OpenGL device") != std::string::npos) GTEST_SKIP() << "no OpenGL on the X server";
  ASSERT_EQ(code, 0) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ReadPng(P("out.png"), &w, &h);
  ASSERT_EQ(w, 800);
  auto near = [&](int x, int y, uint32_t rgb) {
    const uint32_t p = px[(size_t)y * w + x];
    // The loop covers the three colour channels and leaves alpha out. A tolerance of 10 cannot
    // confuse the line colours, whose levels are 124, 50 and 12.
    for (int shift = 0; shift < 24; shift += 8)
      if (abs((int)((p >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)) > 10) return false;
    return true;
  };
  // Outer, middle and inner from left to right on both sides, one pixel of slack.
  const uint32_t colours[3] = {0x7C7C7C, 0x323232, 0x0C0C0C};
  for (int side : {100, 298}) {
    // Each colour must lie right of the one found before, which checks the order as well as the
    // presence. On the right side the first is sought at x 297 to 299, the second at 298 to 300
    // and the third at 299 to 301. Row 150 is halfway down, clear of the top and bottom lines.
    int last = side - 2;
    for (int i = 0; i < 3; i++) {
      int found = -1;
      for (int x = side + i - 1; x <= side + i + 1 && found < 0; x++)
        if (x > last && near(x, 150, colours[i])) found = x;
      EXPECT_GE(found, 0) << "colour " << i << " near x " << side + i;
      if (found >= 0) last = found;
    }
  }
  EXPECT_TRUE(near(200, 150, 0xFFFFFF)) << "the inside stays white";
}

}  // namespace
