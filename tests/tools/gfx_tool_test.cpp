// zektool gfx: the adapters of recording devices described by files, the OpenGL adapter of a
// private X server, and no device at all without a display.
#include <string>

#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

using GfxTool = ToolRunTest;

TEST_F(GfxTool, AdaptersOfARecordFile) {
  Write("cards.txt",
        "[ADAPTER]\n"
        "Description=\"Shows nothing full screen\"\n"
        "Pairs=0\n"
        "Mode=(640,480,X8R8G8B8,60)\n"
        "[ADAPTER]\n"
        "Description=\"Card one\"\n"
        "Vendor=0x104A\n"
        "MaxTexture=(2048,2048)\n"
        "Caps=0x1FFFD\n"
        "Mode=(800,600,X8R8G8B8,60)\n"
        "Mode=(1280,1024,X8R8G8B8,60)  // beyond what the vendor is allowed\n"
        "Mode=(640,480,R5G6B5,60)\n"
        "Multisample=(2,4)\n"
        "QualityLevels=(3)\n"
        "Driver=(6,14)\n");
  ASSERT_EQ(Tool("gfx adapters --record cards.txt"), 0) << err;
  EXPECT_EQ(out,
            "adapter 0 guid 00000000-0000-0000-0000-000000000000 vendor 104A driver 6.14 formats C0000000 "
            "maxtex 2048 2048 desc \"Card one\"\n"
            "caps C080000A multisample 70000 texmem 0\n"
            "mode 640 480 6 60 0\n"
            "mode 800 600 8 60 1\n"
            "lasterror 0 \n");
}

TEST_F(GfxTool, BadFilesAndArguments) {
  Write("bad.txt", "[ADAPTER]\nMode=(640,480,Y8,60)\n");
  EXPECT_EQ(Tool("gfx adapters --record bad.txt"), 1);
  EXPECT_NE(err.find("bad.txt: line 2: Mode wants (W,H,FORMAT,HZ)"), std::string::npos) << err;
  EXPECT_EQ(Tool("gfx adapters --record missing.txt"), 1);
  EXPECT_NE(err.find("cannot open missing.txt"), std::string::npos) << err;
  for (const char *words : {"gfx adapters --record", "gfx shapes"}) {
    EXPECT_EQ(Tool(words), 1) << words;
    EXPECT_NE(err.find("usage: zektool gfx"), std::string::npos) << err;
  }
  // A display driver without OpenGL: the engine keeps its base renderer.
  EXPECT_EQ(Run(ZEKTOOL_PATH, "gfx adapters", "SDL_VIDEODRIVER=dummy"), 1);
  EXPECT_NE(err.find("no graphics device"), std::string::npos) << err;
}

// On a private X server of 1280 x 720 x 24.
class GfxToolOnX : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }
  // The tool's words run on the server; false (the test skipped, or failed in continuous
  // integration) when there is no server or no OpenGL on it.
  bool ToolOnX(const std::string &words, int *code) {
    if (server.display < 0) {
      if (RunningInCI()) ADD_FAILURE() << "no private X server (Xvfb)";
      return false;
    }
    const std::string env = "DISPLAY=:" + std::to_string(server.display) +
                            " SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zek-test-bus"
                            " LSAN_OPTIONS=suppressions=" ZEK_FIXTURES "/lsan_x11.supp:print_suppressions=0";
    *code = Run(ZEKTOOL_PATH, words, env);
    if (*code == 1 && err.find("no graphics device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      return false;
    }
    return true;
  }
};
Xvfb GfxToolOnX::server;

TEST_F(GfxToolOnX, OneOpenGLAdapterWithTheScreensMode) {
  int code = 0;
  if (!ToolOnX("gfx adapters", &code)) GTEST_SKIP() << "no OpenGL on a private X server";
  ASSERT_EQ(code, 0) << err;
  EXPECT_EQ(out.find("adapter 0 guid 5A454B4F-5045-4E47-4C00-000000000000 vendor 0000 driver "), 0u) << out;
  EXPECT_NE(out.find(" desc \"OpenGL: "), std::string::npos) << out;
  EXPECT_EQ(out.find("adapter 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("\nmode 1280 720 8 "), std::string::npos) << out;
  EXPECT_NE(out.find("\nlasterror 0 "), std::string::npos) << out;
}

}  // namespace
