// The input script through the program's start: "inputscript=" on the command line.
#include "shell/entry.h"
#include "tests/app/input/input_fixture.h"
#include "tests/app/shell/shell_fixture.h"

namespace {

using namespace ktrn;

// Uses the shell's fixture instead of InputTest, so the script reaches hwInput through the command
// line.
class InputEntryTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Rebuilds the global object in place, so each test starts with a fresh manager at the same
    // address.
    hwInput.~HWInput();
    new (&hwInput) HWInput();
    osMan.focus = false;
    StartTrace(1);
  }
  void TearDown() override {
    // The devices are shut down first, while their source is still set, and then the source is
    // dropped.
    hwInput.Exit();
    hwInput.UseSource(nullptr);
    osMan.focus = false;
    osMan.links.mouse = nullptr;
    ShellTest::TearDown();
  }
};

TEST_F(InputEntryTest, ScriptOnTheCommandLineFeedsTheInputManager) {
  WriteFile("play.txt", "0 key down 0x1E\n0 joy 1 connect Wheel\n1 end\n");
  StartUp("inputscript=play.txt");
  ASSERT_NE(hwInput.script, nullptr);
  EXPECT_STREQ(hwInput.scriptName, "play.txt");
  EXPECT_EQ(hwInput.source, static_cast<InputSource *>(hwInput.script));
  hwInput.Enter();
  hwInput.Setup();
  hwInput.Init();
  EXPECT_EQ(hwInput.controllerCount, 1);
  // At clock 0 the script's events for time 0 are due in the Update() that follows.
  frameClocks.realClock = 0.0;
  hwInput.Update();
  EXPECT_EQ(hwInput.controls[CONTROL_ACCELERATE].value, 1);
  EXPECT_EQ(TraceText().find("Input script"), std::string::npos) << TraceText();
}

TEST_F(InputEntryTest, MissingScriptLeavesTheMachinesDevices) {
  StartUp("InputScript=no.txt");
  EXPECT_EQ(hwInput.script, nullptr) << "the switch is case-sensitive";
  StartUp("inputscript=missing.txt");
  EXPECT_EQ(hwInput.script, nullptr);
  // A script that cannot be read is reported in the trace and does not stop the start.
  EXPECT_EQ(hwInput.source, MachineInputSource());
  EXPECT_NE(TraceText().find("Input script missing.txt: cannot be read; the machine's devices are used"),
            std::string::npos)
      << TraceText();
}

TEST_F(InputEntryTest, OverLongScriptNameIsRefused) {
  // One character over the limit of 79. The file does exist, so the length is the reason for the
  // refusal.
  const std::string name(80, 'n');
  WriteFile(name, "0 end\n");
  StartUp(("inputscript=" + name).c_str());
  EXPECT_EQ(hwInput.script, nullptr);
  EXPECT_NE(TraceText().find("longer than 79 characters"), std::string::npos);
}

}  // namespace
