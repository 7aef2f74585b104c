// zektool ffb: builds the force-feedback effects of a profile on one controller, plays each for
// two seconds and prints every call made to the controller's force-feedback device; with --fake
// a recording device with the given capabilities stands in for the controller.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "platform/sys_ffb.h"
#include "presentation/vidman.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool ffb try N [--profile FILE.PLR] [--fake KINDS]   (N: controller 1 to 3)";

void PrintCall(void *, const char *line) { printf("%s\n", line); }

int Try(int argc, char **argv) {
  const char *profile = nullptr, *fake = nullptr;
  int n = 0;
  for (int i = 0; i < argc; ++i) {
    const char *a = argv[i];
    if (!strcmp(a, "--profile") && i + 1 < argc) {
      profile = argv[++i];
    } else if (!strcmp(a, "--fake") && i + 1 < argc) {
      fake = argv[++i];
    } else if (a[0] != '-' && n == 0) {
      char *end = nullptr;
      const long v = strtol(a, &end, 10);
      if (end == a || *end || v < 1 || v > INPUT_CONTROLLERS) return ZekFail("the controller is a number from 1 to 3");
      n = int(v);
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (n == 0) return ZekFail("%s", kUsage);
  unsigned kinds = 0;
  if (fake && !Sys_FFParseKinds(fake, &kinds))
    return ZekFail("--fake wants capability names: constant, periodic, rumble, spring, damper, friction, gain, "
                   "autocenter");

  if (profile) {
    if (!CopyIfFits(playerFile.path, sizeof playerFile.path, profile)) return ZekFail("path too long: %s", profile);
    if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", profile);
  } else {
    playerFile.ffbEffectsLevel.Set(4);
    playerFile.controls[CONTROL_STEER_LEFT].Bind(BINDING_INPUT, AxisInputCode(n - 1, 0, true));
  }

  InputScript *script = nullptr;
  if (fake) {
    // Controllers 1 to N, the last of them with the recording device.
    std::string text;
    for (int k = 1; k <= n; ++k) text += "0 joy " + std::to_string(k) + " connect Recording controller\n";
    script = new InputScript;
    if (!script->Parse(text.data(), text.size(), "fake")) {
      delete script;
      return ZekFail("cannot make the recording controllers");
    }
    script->ffbKinds[n - 1] = kinds;
    hwInput.UseSource(script);
  }
  vidMan.modeWidth = 800;
  vidMan.modeHeight = 600;
  hwInput.Enter();
  hwInput.Setup();
  hwInput.Init();
  int result = 0;
  HWJoystick &pad = hwInput.controllers[n - 1];
  if (!pad.GetName()) {
    result = ZekFail("there is no controller %d", n);
  } else if (!pad.forceFeedback) {
    printf("controller %d (%s) has no force feedback\n", n, ZekEscaped(pad.GetName()).c_str());
  } else {
    HWForceFeedback &f = hwInput.forceFeedback;
    f.callHook = PrintCall;
    f.Build();
    if (!f.effectsExist) printf("no effect was created\n");
    for (int k = 0; k < FFB_SLOTS && f.effectsExist; ++k) {
      if (!f.slots[k].device) continue;
      // Something to feel: a pull to the wheel's plus side on the steering, a 20 Hz shake on
      // the other periodic effects, a knock of half the full force on the jolt.
      FFBPeriodic shake = {3000, 0, 0, 50000};
      if (k == FFB_SLOT_STEER) f.steerPeriodic = FFBPeriodic{0, 3000, 0, 50000};
      if (k == FFB_SLOT_THROTTLE) f.throttlePeriodic = shake;
      if (k == FFB_SLOT_BRAKE) f.brakePeriodic = shake;
      if (k == FFB_SLOT_RUMBLE) f.rumblePeriodic = shake;
      if (k == FFB_SLOT_JOLT) f.joltMagnitude = 5000;
      if (k == FFB_SLOT_STEER || k >= FFB_SLOT_THROTTLE) f.Upload(k);
      f.Play(k, 1);
      if (!fake) std::this_thread::sleep_for(std::chrono::seconds(2));
      f.Stop(k);
    }
    if (f.effectsExist) f.Release();
    f.callHook = nullptr;
  }
  hwInput.Exit();
  hwInput.UseSource(nullptr);
  delete script;
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbFfb(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "try") == 0) return Try(argc - 2, argv + 2);
  return ZekFail("%s", kUsage);
}
