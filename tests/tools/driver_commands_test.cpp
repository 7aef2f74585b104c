// The in-race keys and the grid hand-over in a whole session with the player's car: the keys
// come from the keyboard script source ("inputscript="), pressed frame by frame by the test, and
// what they did is read from the profile's settings and the message list.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "physics/hdvehicle.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "shell/osman.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

enum { K_F1 = 0x3B, K_F2 = 0x3C, K_F3 = 0x3D, K_LCTRL = 0x1D, K_LSHIFT = 0x2A, K_SEAT = 0x10 };

struct Step {
  std::vector<int> keys;  // held in this frame
  int mouseY = -1;        // with the left button held; -1 released
  std::function<void()> act;    // before the frame
  std::function<void()> check;  // after it, at the next frame's start
  std::string name;
};

struct Script {
  std::vector<Step> steps;
  size_t at = 0;
  bool started = false, done = false;
  int waitFrames = 0;
  std::vector<std::string> failures;
  std::set<std::string> countdown;  // every "Player Control:" line seen
  const VehicleEntry *entry = nullptr;

  void Expect(bool ok, const std::string &what) {
    if (!ok) failures.push_back(steps[at].name + ": " + what);
  }
};

void RecordCountdown(Script &s) {
  for (const MessageEntry &e : messageList.entries)
    if (e.IsLive() && std::string(e.text).rfind("Player Control:", 0) == 0) s.countdown.insert(e.text);
}

void Hold(const std::vector<int> &keys, int mouseY) {
  InputScript *in = hwInput.script;
  if (!in) return;
  memset(in->keys, 0, sizeof in->keys);
  for (int k : keys) in->keys[k] = 0x80;
  osMan.focus = true;
  hwInput.keyboard.active |= KEYS_DRIVING;
  if (mouseY >= 0) hwInput.mouse.OnMessage(100, mouseY, MOUSE_MOVE, 0);
  hwInput.mouse.OnMessage(0, 0, MOUSE_LEFT, mouseY >= 0 ? 1 : 0);
  // The seat keys act while the car is seen from its cockpit.
  if (dynMan.viewSlot) dynMan.viewSlot->vehicle.graphics.viewMode = VIEW_COCKPIT;
}

void EveryFrame(void *user) {
  Script &s = *static_cast<Script *>(user);
  if (s.done) return;
  Slot *player = dynMan.playerSlot;
  if (!s.started) {
    if (game.sessionKind != SESSION_RACE || game.phase != PHASE_RUN || !dynMan.hasLocalPlayer || !player ||
        !hdVehicle.IsBuilt() || frameClocks.gameClock < 2.0 || !hwInput.script)
      return;
    s.started = true;
    hwInput.mouse.SetBounds(0, 0, 640, 480);
    hwInput.SetBinding(hwInput.controls[CONTROL_ADJUST_SEAT_AFT], Binding{BINDING_KEY, K_SEAT}, 0);
    s.entry = vehicleDatabase.FindByFile(playerFile.vehicleFile.value.Get());
  } else {
    if (s.steps[s.at].check) s.steps[s.at].check();
    ++s.at;
  }
  if (s.at >= s.steps.size()) {
    s.done = true;
    Hold({}, -1);
    options.RequestEnd();
    return;
  }
  Step &step = s.steps[s.at];
  Hold(step.keys, step.mouseY);
  if (step.act) step.act();
}

// A step that presses keys and checks what followed, and one that lets them go.
void Press(Script &s, const std::string &name, std::vector<int> keys, std::function<void()> check) {
  Step p;
  p.name = name;
  p.keys = std::move(keys);
  p.check = std::move(check);
  s.steps.push_back(p);
  Step r;
  r.name = name + " released";
  s.steps.push_back(r);
}

class DriverCommandsTest : public HeadlessSessionTest {};

TEST_F(DriverCommandsTest, AidKeysMouseFovSeatAndTheGridHandOver) {
  ASSERT_TRUE(WriteFileText((dir / "keys.txt").string(), "0 focus gained\n"));
  Script s;
  const auto has = [](const char *text) { return messageList.Has(text); };
  // Antilock brakes allowed, traction control up to level 2, stability control not at all.
  Step setup;
  setup.name = "setup";
  setup.act = [] {
    playerFile.aidLimit[0] = 2;
    playerFile.aidLimit[1] = 1;
    playerFile.aidLimit[2] = 0;
    playerFile.antilockBrakes.Set(0);
    playerFile.throttleControl.Set(0);
    playerFile.stabilityControl.Set(0);
    playerFile.fovMultiplier.Set(1.0f);
    playerFile.seatAdjustmentAft.Set(0.0f);
    playerFile.allowMouseFOVAdjustment.Set(1);
  };
  s.steps.push_back(setup);
  Press(s, "F2", {K_F2}, [&] {
    s.Expect(playerFile.antilockBrakes.value == 2, "ABS stores 2");
    s.Expect(has("ABS: On"), "ABS: On");
  });
  Press(s, "F2 again", {K_F2}, [&] {
    s.Expect(playerFile.antilockBrakes.value == 0, "ABS stores 0");
    s.Expect(has("ABS: Off") && !has("ABS: On"), "ABS: Off alone");
  });
  const char *levels[] = {"TC: Level 1", "TC: Level 2", "TC: Off"};
  for (int k = 0; k < 3; ++k) {
    const char *text = levels[k];
    const int value = (k + 1) % 3;
    Press(s, std::string("F1 to ") + text, {K_F1}, [&s, has, text, value] {
      s.Expect(playerFile.throttleControl.value == value, std::string("TC level for ") + text);
      s.Expect(has(text), text);
    });
  }
  Press(s, "F3 disallowed", {K_F3}, [&] {
    s.Expect(has("DSC: Disallowed"), "DSC: Disallowed");
    s.Expect(has("TC: Off"), "the other messages stay");
    s.Expect(playerFile.stabilityControl.value == 0, "nothing changes");
  });
  Press(s, "seat aft", {K_SEAT}, [&] {
    s.Expect(s.entry != nullptr, "the player's car is in the vehicle database");
    const float want = s.entry ? std::fmin(0.01f, s.entry->maxSeatRear) : 0.0f;
    s.Expect(std::fabs(playerFile.seatAdjustmentAft.value - want) < 1e-6f,
             "seat aft " + std::to_string(playerFile.seatAdjustmentAft.value));
  });
  // Left Ctrl with the left button: the first frame remembers the height, then every frame
  // moves the value while the pointer stays above (or below) it.
  const struct {
    int y;
    float fov;
  } mouse[] = {{300, 1.0f}, {200, 0.9975f}, {200, 0.995f}, {400, 0.9975f}};
  for (const auto &m : mouse) {
    Step f;
    f.name = "Ctrl and mouse at " + std::to_string(m.y);
    f.keys = {K_LCTRL};
    f.mouseY = m.y;
    const float want = m.fov;
    f.check = [&s, want] {
      s.Expect(std::fabs(playerFile.fovMultiplier.value - want) < 1e-5f,
               "FOV " + std::to_string(playerFile.fovMultiplier.value));
    };
    s.steps.push_back(f);
  }
  Step shift;
  shift.name = "Shift and the left button";
  shift.keys = {K_LSHIFT};
  shift.mouseY = 400;
  shift.check = [&] { s.Expect(playerFile.fovMultiplier.value == 1.0f, "FOV back to 1"); };
  s.steps.push_back(shift);

  // The grid placement hands the car to the AI for ten seconds.
  Step grid;
  grid.name = "grid";
  grid.act = [] { steward.MoveVehiclesToGrid(); };
  grid.check = [&] {
    s.Expect(dynMan.playerSlot->GetControl() == CONTROL_AI, "the AI holds the car");
    s.Expect(dynMan.IsHandOverPending(), "a hand-over is pending");
  };
  s.steps.push_back(grid);
  for (int k = 0; k < 24; ++k) {
    Step wait;
    wait.name = "countdown";
    wait.check = [&] { RecordCountdown(s); };
    s.steps.push_back(wait);
  }
  Step back;
  back.name = "handed back";
  back.check = [&] {
    s.Expect(dynMan.playerSlot->GetControl() == CONTROL_PLAYER, "the player drives again");
    s.Expect(!dynMan.IsHandOverPending(), "nothing pending");
    bool shown = false;
    for (const MessageEntry &e : messageList.entries)
      if (e.IsLive() && std::string(e.text).find("Control:") != std::string::npos) shown = true;
    s.Expect(!shown, "the countdown message is gone");
  };
  s.steps.push_back(back);

  // Again, with the monitor pages open past the countdown: the hand-over is dropped.
  Step again;
  again.name = "grid with the monitor";
  // A run without menus leaves the session when the monitor pages would show: for these
  // frames the pages are there, as a front end that keeps them up.
  static int (*pagesFrame)(int, bool) = nullptr;
  again.act = [] {
    steward.MoveVehiclesToGrid();
    options.inMenus = true;
    options.frontEndMode = 0;
    pagesFrame = Options::links.runFrame;
    Options::links.runFrame = [](int, bool) { return 0; };
  };
  s.steps.push_back(again);
  for (int k = 0; k < 24; ++k) s.steps.push_back(Step{{}, -1, nullptr, nullptr, "monitor"});
  Step closed;
  closed.name = "monitor closed";
  closed.act = [] {
    options.inMenus = false;
    options.frontEndMode = 2;
    Options::links.runFrame = pagesFrame;
  };
  s.steps.push_back(closed);
  for (int k = 0; k < 4; ++k) s.steps.push_back(Step{{}, -1, nullptr, nullptr, "after"});
  Step after;
  after.name = "cancelled";
  after.check = [&] {
    s.Expect(dynMan.playerSlot->GetControl() == CONTROL_AI, "the car stays with the AI");
    s.Expect(!dynMan.IsHandOverPending(), "the hand-over was dropped");
  };
  s.steps.push_back(after);

  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 2;
  run.everyFrame = EveryFrame;
  run.user = &s;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions framestep=0.5 seed=1 trace=2 inputscript=keys.txt"),
            0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_TRUE(s.started) << trace;
  EXPECT_TRUE(s.done) << "stopped at step " << s.at;
  for (const std::string &f : s.failures) ADD_FAILURE() << f;
  EXPECT_TRUE(s.countdown.count("Player Control: 10 seconds")) << "first count";
  EXPECT_TRUE(s.countdown.count("Player Control: 2 seconds"));
  EXPECT_TRUE(s.countdown.count("Player Control: 1 second")) << "the last count is singular";
  for (const std::string &line : s.countdown) EXPECT_EQ(std::string::npos, line.find("AI Control:")) << line;
}

}  // namespace
