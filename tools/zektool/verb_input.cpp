// zektool input: replays a script of input events through the input manager frame by frame and
// prints what the program would see; or lists the machine's input devices.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "input/inputsource.h"
#include "platform/sys_ffb.h"
#include "presentation/vidman.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

// Drives the global input manager from a timed script instead of real hardware, or asks the
// machine's own input source what is plugged in. A replay parses its options, loads the optional
// profile, installs the script as the source, takes the manager through its start calls and then
// repeats three steps: set the clocks, Update, print. The script must be installed before the
// start calls and removed before it is deleted.
const char kUsage[] =
    "usage: zektool input replay SCRIPT [--profile FILE.PLR] [--frame SECONDS] [--dt SECONDS] [--mode WxH] | "
    "zektool input devices";

bool PositiveSeconds(const char *text, double *out) {
  char *end = nullptr;
  const double v = strtod(text, &end);
  // Written as !(v > 0.0) so that a NaN is refused as well. On failure the output is not touched
  // and the caller's default stays.
  if (end == text || *end || !(v > 0.0) || v > 60.0) return false;
  *out = v;
  return true;
}

void PrintFrame(double t, float dt) {
  printf("frame %.4f events", t);
  for (int i = 0; i < hwInput.keyboard.eventCount; ++i) printf(" 0x%04X", hwInput.keyboard.events[i]);
  printf("\n");
  for (int id = 0; id < CONTROL_ID_COUNT; ++id) {
    const ControlRecord &c = hwInput.controls[id];
    // Only controls that are active are printed, so a frame with nothing pressed has no control
    // lines.
    if (c.value != 0 || c.analog != 0.0f) printf("control %s %d %.4f\n", hwInput.GetControlName(id), c.value, c.analog);
  }
  float steer, thr, brk, hand, clu;
  int gear;
  // Asked once per frame with dt, which is separate from the frame length: by default 0.0025 s
  // against frames of 0.05 s.
  hwInput.GetDriverControls(dt, &steer, &thr, &brk, &hand, &clu, &gear);
  printf("driver %.4f %.4f %.4f %.4f %.4f %d\n", steer, thr, brk, hand, clu, gear);
  const HWMouse &m = hwInput.mouse;
  printf("mouse %d %d %d %d %d\n", m.x, m.y, m.dx, m.dy, m.wheel);
}

int Replay(int argc, char **argv) {
  const char *scriptFile = nullptr;
  const char *profile = nullptr;
  double frame = 0.05, dt = 0.0025;
  int width = 800, height = 600;
  for (int i = 0; i < argc; ++i) {
    const char *a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--profile") && hasValue) {
      profile = argv[++i];
    } else if (!strcmp(a, "--frame") && hasValue) {
      if (!PositiveSeconds(argv[++i], &frame)) return ZekFail("--frame wants seconds above 0 and up to 60");
    } else if (!strcmp(a, "--dt") && hasValue) {
      if (!PositiveSeconds(argv[++i], &dt)) return ZekFail("--dt wants seconds above 0 and up to 60");
    } else if (!strcmp(a, "--mode") && hasValue) {
      char x;
      if (sscanf(argv[++i], "%d%c%d", &width, &x, &height) != 3 || (x != 'x' && x != 'X') || width < 2 ||
          height < 2 || width > 32768 || height > 32768)
        return ZekFail("--mode wants WIDTHxHEIGHT, as 800x600");
    } else if (a[0] == '-' || scriptFile) {
      return ZekFail("%s", kUsage);
    } else {
      scriptFile = a;
    }
  }
  if (!scriptFile) return ZekFail("%s", kUsage);

  if (profile) {
    if (!CopyIfFits(playerFile.path, sizeof playerFile.path, profile)) return ZekFail("path too long: %s", profile);
    if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", profile);
  }
  InputScript *script = new InputScript;
  if (!script->Load(scriptFile)) {
    ZekFail("%s", script->error);
    delete script;
    return 1;
  }
  // From here the manager holds the script's pointer, while this function still owns the script
  // and deletes it at the end.
  hwInput.UseSource(script);
  vidMan.modeWidth = width;
  vidMan.modeHeight = height;
  frameClocks.frameTime = frame;
  frameClocks.gameFrameTime = frame;

  hwInput.Enter();
  hwInput.Setup();
  hwInput.Init();
  hwInput.Restart();
  // The last frame is the one in which "end" acts (or the last event, without one); the bound
  // only guards against a clock that never gets there.
  const bool hasEnd = script->HasEnd();
  // With an end at 1.0 s and frames of 0.25 s this is 4 + 2 = 6, so at most frames 0 to 6 run. The
  // two extra frames leave room for the end to fall between frames and for rounding.
  const long last = long(script->EndTime() / frame) + 2;
  for (long k = 0; k <= last; ++k) {
    // The time is multiplied out from the frame number, not summed, so rounding errors do not
    // build up over a long script.
    const double t = double(k) * frame;
    frameClocks.realClock = t;
    frameClocks.gameClock = t;
    hwInput.Update();
    PrintFrame(t, float(dt));
    if (hasEnd ? script->ended : script->Finished()) break;
  }
  hwInput.Post();
  hwInput.Exit();
  // The manager must let go of the script before it is deleted, or it would keep a dangling
  // pointer.
  hwInput.UseSource(nullptr);
  delete script;
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int Devices() {
  InputSource *machine = MachineInputSource();
  printf("keyboard: the system keyboard\n");
  // A machine without a controller subsystem is a normal answer, so the exit code is 0.
  if (!machine->CreateInterface()) {
    printf("no controllers (the controller subsystem did not start)\n");
    return 0;
  }
  machine->BeginFrame(0.0);
  const int n = machine->JoystickCount();
  if (n == 0) printf("no controllers\n");
  for (int i = 0; i < n; ++i) {
    SysJoystickInfo info;
    // A device that cannot be described is skipped, but the others keep their numbers, since those
    // come from the index.
    if (!machine->DescribeJoystick(i, &info)) continue;
    printf("controller %d: %s, %d axes, %d buttons, %d hats%s\n", i + 1, ZekEscaped(info.name).c_str(), info.axes, info.buttons, info.hats,
           i >= INPUT_CONTROLLERS ? " (not used: the game takes the first three)" : "");
    char kinds[160];
    Sys_FFDescribeKinds(info.ffbKinds, kinds, sizeof kinds);
    // A device can report effect kinds and still not count as usable for force feedback; the kinds
    // are then named in brackets after "none".
    if (info.forceFeedback)
      printf("  force feedback: %s\n", kinds);
    else
      printf("  force feedback: none%s%s%s\n", info.ffbKinds ? " (its device offers only " : "",
             info.ffbKinds ? kinds : "", info.ffbKinds ? ")" : "");
  }
  machine->ReleaseInterface();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

int VerbInput(int argc, char **argv) {
  // The first two words are dropped, so Replay counts its own arguments from 0.
  if (argc >= 3 && strcmp(argv[1], "replay") == 0) return Replay(argc - 2, argv + 2);
  if (argc == 2 && strcmp(argv[1], "devices") == 0) return Devices();
  return ZekFail("%s", kUsage);
}
