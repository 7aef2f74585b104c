// A fixture for the input manager: every test starts from a newly built input manager, the
// profile at its defaults and the clocks at 0, with a script of input events as the devices.
// Frames run at fixed times (0, F, 2F, ...) as the input tool runs them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/osman.h"

class InputTest : public ::testing::Test {
protected:
  ktrn::InputScript *script = nullptr;
  double frame = 0.05;
  long frameIndex = 0;

  void SetUp() override {
    using namespace ktrn;
    // A fresh manager: its constructor's state, not what an earlier test left.
    hwInput.~HWInput();
    new (&hwInput) HWInput();
    for (AnalogInput &a : inputTables.analog) a.value = 0.0f;
    for (DigitalInput &d : inputTables.digital) d.value = 0, d.latch = false, d.continuous = false;
    HWJoystick::lastAttempt = 0.0;
    for (int i = 0; i < playerFile.table.count; i++) playerFile.table.items[i]->ResetToDefault();
    frameClocks.realClock = frameClocks.gameClock = 0.0;
    frameClocks.frameTime = frameClocks.gameFrameTime = frame;
    vidMan.modeWidth = 800;
    vidMan.modeHeight = 600;
    osMan.focus = false;
    osMan.links.mouse = nullptr;
    osMan.windowRect = SysRect{0, 0, 800, 600};
    game.phase = PHASE_INIT;
    autoLaunch->launched = false;
    autoLaunch->mode = 0;
    netComm.dedicated = false;
  }

  void TearDown() override {
    ktrn::hwInput.Exit();
    ktrn::hwInput.UseSource(nullptr);
    // The tests that come after find the manager as the program starts it: no key left down or
    // pressed (a tap shows down for the frame after it), no click waiting, no controller's
    // last reading.
    ktrn::hwInput.~HWInput();
    new (&ktrn::hwInput) ktrn::HWInput();
    delete script;
    script = nullptr;
    OSMan_Reset();
  }

  static void OSMan_Reset() {
    ktrn::osMan.focus = false;
    ktrn::osMan.links.mouse = nullptr;
  }

  // Parses the script (failing the test when it is malformed) and runs Enter, Setup, Init and
  // Restart on it, as a session start does.
  void Start(const std::string &text) {
    Load(text);
    StartSession();
  }
  void Load(const std::string &text) {
    script = new ktrn::InputScript;
    ASSERT_TRUE(script->Parse(text.data(), text.size(), "test.txt")) << script->error;
    ktrn::hwInput.UseSource(script);
  }
  void StartSession() {
    using namespace ktrn;
    hwInput.Enter();
    hwInput.Setup();
    hwInput.Init();
    hwInput.Restart();
  }

  double Now() const { return double(frameIndex) * frame; }

  // One frame at the next frame time; returns its time.
  double Frame() {
    const double t = Now();
    ktrn::frameClocks.realClock = ktrn::frameClocks.gameClock = t;
    ktrn::frameClocks.frameTime = frame;
    ktrn::hwInput.Update();
    ++frameIndex;
    return t;
  }
  // Frames up to and including time t.
  void RunTo(double t) {
    while (Now() <= t + 1e-9) Frame();
  }

  static const ktrn::ControlRecord &Control(int id) { return ktrn::hwInput.controls[id]; }
  static bool HasEvent(int code) {
    for (int i = 0; i < ktrn::hwInput.keyboard.eventCount; ++i)
      if (ktrn::hwInput.keyboard.events[i] == code) return true;
    return false;
  }
};
