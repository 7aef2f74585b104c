// The input script: its lines, their errors, and when events act.
#include <sys/stat.h>

#include <cstdio>

#include "tests/app/input/input_fixture.h"
#include "tests/scratch_test.h"

namespace {

using namespace ktrn;

// Checks the script first as text and then as a source of input. Parse and Load either fill the
// event list, sorted by time, or fail with a message naming the file and leave the list empty. The
// timing tests then play scripts through the manager, where an event acts on the first frame that
// starts at or after its time. The controllers a script connects are picked up when a session is
// set up.
TEST(InputScriptReader, MalformedLinesNameTheFileAndLine) {
  const char *bad[] = {
      "0 key down 0x1FF",         "0 key down 0",           "0 key sideways 5",       "0 key down 0x1E extra",
      "x key down 1",             "-1 end",                 "nan end",                "1e9 end",
      "0 joy 9 remove",           "0 joy 0 remove",         "0 joy 1 axis Q 5",       "0 joy 1 axis X 65536",
      "0 joy 1 button 25 down",   "0 joy 1 button 1 held",  "0 joy 1 hat 4 0",        "0 joy 1 hat 0 36000",
      "0 joy 1 connect",          "0 joy 1 wiggle",         "0 mouse move 1",         "0 mouse move -1 5",
      "0 mouse button side down", "0 mouse wheel 0",        "0 mouse wheel many",     "0 mouse jump",
      "0 focus maybe",            "0 end now",              "0 bogus",                "0",
      "0.5.5 end",                "0 key down 1e1",
  };
  for (const char *line : bad) {
    const std::string text = std::string("0 key down 0x1E // fine\n") + line + "\n0 end\n";
    InputScript s;
    EXPECT_FALSE(s.Parse(text.data(), text.size(), "keys.txt")) << line;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(s.error).rfind("keys.txt:2: ", 0), 0u) << line << " -> " << s.error;
    EXPECT_TRUE(s.events.empty()) << line;
  }
}

TEST(InputScriptReader, LongLinesAndZeroBytesAreRefused) {
  InputScript s;
  const std::string longLine = "0 joy 1 connect " + std::string(300, 'W') + "\n";
  EXPECT_FALSE(s.Parse(longLine.data(), longLine.size(), "a"));
  EXPECT_NE(std::string(s.error).find("a:1: line longer"), std::string::npos);
  // This line is much shorter than the one above; what is refused here is the 128-letter name.
  const std::string longName = "0 joy 1 connect " + std::string(128, 'W') + "\n";
  EXPECT_FALSE(s.Parse(longName.data(), longName.size(), "a"));
  // The length 20 is needed because the string would otherwise end at the embedded zero byte, and
  // the reader would never be given it.
  const std::string zero("0 end\n0 key\0 down 1\n", 20);
  EXPECT_FALSE(s.Parse(zero.data(), zero.size(), "a"));
  EXPECT_NE(std::string(s.error).find("a:2:"), std::string::npos);
}

TEST(InputScriptReader, CommentsBlanksLineEndsAndNumberForms) {
  const std::string text =
      "// a comment line\r\n\r\n   \t\n0.25 key down 30 // decimal\r\n0.1 KEY UP 0x1e\n"
      "0 joy 3 connect  Big  Wheel 2  \n0.1 joy 3 hat 2 Center\n0.3 end\n";
  InputScript s;
  ASSERT_TRUE(s.Parse(text.data(), text.size(), "t")) << s.error;
  // The end line counts as an event. Sorted, the list is the connect, the key up, the hat, the key
  // down and the end.
  ASSERT_EQ(s.events.size(), 5u);
  EXPECT_EQ(s.events[0].time, 0.0) << "sorted by time";
  // Blanks around a name are trimmed, while those inside it are kept as written.
  EXPECT_STREQ(s.events[0].name, "Big  Wheel 2");
  EXPECT_EQ(s.events[1].line, 5) << "equal times keep the file's order";
  EXPECT_EQ(s.events[3].a, 30);
  EXPECT_TRUE(s.HasEnd());
  EXPECT_DOUBLE_EQ(s.EndTime(), 0.3);
}

class ScriptTimingTest : public InputTest {};

TEST_F(ScriptTimingTest, EventsActFromTheFirstFrameNotBeforeTheirTime) {
  Start("0.12 key down 0x1E\n0.2 end\n");
  RunTo(0.1);
  EXPECT_EQ(hwInput.keyboard.eventCount, 0);
  Frame();  // 0.15
  EXPECT_TRUE(HasEvent(0x1E));
  EXPECT_FALSE(script->ended);
  RunTo(0.2);
  EXPECT_TRUE(script->ended);
  EXPECT_TRUE(script->Finished());
}

// Under a fixed frame step the script's times are the game times of the frames, however short
// the frames really are, and the script goes on while the game is paused (a script that pauses
// must be able to resume): a tap at 0.12 s acts on the frame that starts at 0.15 s, the fourth
// of 0.05 s steps measured at a millisecond each.
TEST_F(ScriptTimingTest, UnderAFixedStepEventsActAtTheGameTimesOfTheFrames) {
  const bool savedPaused = game.paused;
  const int savedFrames = frameClocks.frameCount;
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    // Each pass needs a new manager and clocks at 0. TearDown also deletes the previous script,
    // whose pointer Load would simply overwrite.
    TearDown();
    SetUp();
    Start("0.12 key down 0x1E\n0.13 key up 0x1E\n");
    frameClocks.frameStep = 0.05;
    game.paused = paused;
    int pressedAt = -1;
    for (int n = 0; n < 10; ++n) {
      // Update is called directly because Frame would set the clocks itself and hide what
      // StepClocks does.
      hwInput.Update();
      if (HasEvent(0x1E)) {
        EXPECT_EQ(pressedAt, -1) << "one tap, one press";
        pressedAt = n;
      }
      // The measured millisecond is replaced by the fixed step, so the clock reads 0.15 after
      // three calls. Both key events are then due in the same update, which still has to show one
      // press.
      vidMan.StepClocks(0.001);
    }
    EXPECT_EQ(pressedAt, 3);
    EXPECT_NEAR(frameClocks.realClock, 0.5, 1e-9);
    EXPECT_NEAR(frameClocks.gameClock, paused ? 0.0 : 0.5, 1e-9);
  }
  // SetUp does not reset the step, the frame count or the pause flag, so they would carry over
  // into later tests.
  frameClocks.frameStep = 0.0;
  frameClocks.frameCount = savedFrames;
  game.paused = savedPaused;
}

TEST_F(ScriptTimingTest, ControllersComeAndGoAsTheScriptSays) {
  Start("0 joy 1 connect Wheel\n0.05 joy 1 remove\n0.1 joy 2 connect Pad\n");
  EXPECT_EQ(hwInput.controllerCount, 1);
  RunTo(0.1);
  // This asks the script, not the manager: joy 1 has gone and joy 2 has come, but the manager's
  // own list waits for the next Setup.
  EXPECT_EQ(script->JoystickCount(), 1);
  hwInput.Post();
  hwInput.Setup();
  EXPECT_EQ(hwInput.controllerCount, 1);
  // Joy 2 takes index 0, as places are given out anew and not by script number.
  EXPECT_STREQ(hwInput.controllers[0].GetName(), "Pad") << "a new session enumerates again";
  EXPECT_EQ(hwInput.controllers[1].GetName(), nullptr);
}

class ScriptFileTest : public ScratchFolderTest {};

TEST_F(ScriptFileTest, LoadReadsAFileAndNamesAMissingOne) {
  const std::string path = dir.string() + "/play.txt";
  ASSERT_TRUE(WriteFileText(path, "0 key down 0x1E\n1 end\n"));
  InputScript s;
  ASSERT_TRUE(s.Load(path.c_str())) << s.error;
  EXPECT_EQ(s.events.size(), 2u);
  const std::string missing = dir.string() + "/none.txt";
  EXPECT_FALSE(s.Load(missing.c_str()));
  EXPECT_EQ(std::string(s.error), missing + ": cannot be read");
  // The same object held two events from the successful load; a failed one must not leave them to
  // be played.
  EXPECT_TRUE(s.events.empty());
  // A FIFO named as the script is refused at once instead of waiting for a writer.
  const std::string pipe = dir.string() + "/pipe.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(s.Load(pipe.c_str()));
  EXPECT_EQ(std::string(s.error), pipe + ": not a regular file");
}

}  // namespace
