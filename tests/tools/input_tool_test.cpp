// zektool input: replaying scripts through the input manager, and the device list.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

using InputTool = ToolRunTest;

// Without --frame the frames step by 0.05 s, and the frame at the end event's own time is still
// printed, so three frames come out: 0, 0.05 and 0.1.
TEST_F(InputTool, ReplayPrintsEventsControlsDriverInputsAndMouseEachFrame) {
  Write("play.txt",
        "0 key down 0x1E\n"
        "0.05 key down 0x1C\n"
        "0.1 key up 0x1E\n"
        "0.1 mouse move 410 290\n"
        "0.1 mouse wheel -3\n"
        "0.1 end\n");
  ASSERT_EQ(Tool("input replay play.txt"), 0) << err;
  // The second driver value climbs by 0.0125 a frame while Accelerate is on (0.0125, then 0.0250)
  // and falls back by the same step once the key is up. The mouse starts at 400 300, so the move
  // to 410 290 prints 10 and -10, and a wheel of -3 prints as -1.
  EXPECT_EQ(out,
            "frame 0.0000 events 0x001E\n"
            "control Accelerate 1 1.0000\n"
            "driver 0.0000 0.0125 0.0000 0.0000 0.0000 -2\n"
            "mouse 400 300 0 0 0\n"
            "frame 0.0500 events 0x001C 0x001E\n"
            "control Accelerate 1 1.0000\n"
            "control Menu Select 1 1.0000\n"
            "driver 0.0000 0.0250 0.0000 0.0000 0.0000 -2\n"
            "mouse 400 300 0 0 0\n"
            "frame 0.1000 events\n"
            "driver 0.0000 0.0125 0.0000 0.0000 0.0000 -2\n"
            "mouse 410 290 10 -10 -1\n");
}

TEST_F(InputTool, ReplayTakesTheProfilesBindingsFrameAndMode) {
  ASSERT_EQ(Tool("profile new Ann ."), 0) << err;
  // The tool's path may come out as a folder and a file or as one name holding a backslash, so
  // both spellings are accepted.
  std::string profile = Exists("Ann/Ann.PLR") ? "Ann/Ann.PLR" : "Ann\\Ann.PLR";
  std::string text = Read(profile);
  const std::string from = "Control - Accelerate=\"(0, 30)\"";
  const size_t at = text.find(from);
  // Without this stop, replace would throw on npos.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "Control - Accelerate=\"(1, 4)\"");  // JOY1 Y-
  Write(profile, text);
  Write("pedal.txt", "0 joy 1 connect Pedals\n0 joy 1 axis Y 0\n0.2 end\n");
  // The mode moves the mouse's start to its centre: 640x480 gives 320 240.
  ASSERT_EQ(Tool("input replay pedal.txt --profile " + profile + " --frame 0.1 --dt 0.01 --mode 640x480"), 0) << err;
  EXPECT_NE(out.find("frame 0.1000 events\ncontrol Accelerate 1 1.0000\ndriver 0.0000 1.0000 "), std::string::npos)
      << out;
  EXPECT_NE(out.find("mouse 320 240 0 0 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("frame 0.2000"), std::string::npos);
  EXPECT_EQ(out.find("frame 0.3000"), std::string::npos) << "the end event is the last frame";
}

TEST_F(InputTool, ReplayRefusesBadScriptsAndArguments) {
  Write("bad.txt", "0 key down 0x1E\n0 key down 0x100\n");
  EXPECT_EQ(Tool("input replay bad.txt"), 1);
  EXPECT_NE(err.find("bad.txt:2: the key code is not a number from 1 to 255"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(Tool("input replay missing.txt"), 1);
  EXPECT_NE(err.find("missing.txt: cannot be read"), std::string::npos) << err;
  const char *wrong[] = {"input replay", "input replay bad.txt --frame 0", "input replay bad.txt --mode 800",
                         "input replay a b", "input", "input devices now"};
  for (const char *words : wrong) EXPECT_EQ(Tool(words), 1) << words;
}

TEST_F(InputTool, DevicesListsTheKeyboardAndTheControllers) {
  ASSERT_EQ(Run(ZEKTOOL_PATH, "input devices", "SDL_VIDEODRIVER=dummy"), 0) << err;
  EXPECT_EQ(out.rfind("keyboard: ", 0), 0u) << out;
  EXPECT_TRUE(out.find("\nno controllers") != std::string::npos || out.find("\ncontroller 1: ") != std::string::npos)
      << out;
}

}  // namespace
