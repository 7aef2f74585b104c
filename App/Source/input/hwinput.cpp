// The input manager's lifecycle, its device polling and the controllers' input tables. The
// controls, bindings, key names and driver inputs are in hwcontrols.cpp.
#include "input/hwinput.h"

#include <cstring>

#include "gamesetup/plrfile.h"
#include "input/inputscript.h"
#include "input/inputsource.h"
#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// The window's mouse messages, as the window manager hands them on.
void ForwardMouse(int x, int y, int kind, int value) { hwInput.mouse.OnMessage(x, y, kind, value); }

bool Quiet() { return game.phase == PHASE_RUN; }

}  // namespace

HWInput::HWInput()
    : source(MachineInputSource()),
      keyboard{},
      mouse{},
      controllerCount(0),
      controllers{},
      forceFeedback{},
      notCreated(true),
      controls{},
      throttle(0.0f),
      brake(0.0f),
      handbrake(0.0f),
      steering(0.0f),
      clutch(0.0f),
      gearRequest(-2),
      gearControlsBound(false),
      script(nullptr),
      scriptName{} {
  forceFeedback.owner = this;
  for (FFBEffectSlot &s : forceFeedback.slots) s.id = -1;
  // A zeroed record would name key 0. KEY_NONE (89) is the code for no binding, and Restart tests
  // for it.
  for (ControlRecord &c : controls) {
    c.kind = CONTROL_KEY;
    c.code = KEY_NONE;
  }
  for (HWJoystick &j : controllers) j.handle = -1;
  mouse.system = source;
}

HWInput::~HWInput() { delete script; }

void HWInput::ParseCommandLine(const char *commandLine) {
  if (!commandLine) return;
  const char *at = strstr(commandLine, "inputscript=");
  if (!at) return;
  const char *name = at + 12;
  size_t n = 0;
  while (name[n] && name[n] != ' ' && name[n] != '\t' && name[n] != '\n' && name[n] != '\r') ++n;
  if (n == 0) return;
  // One byte is kept for the terminator, so the longest name taken is 79 characters; a longer one
  // is refused, not cut.
  if (n >= INPUT_SCRIPT_NAME) {
    TRACE(1, "Input script name after \"inputscript=\" is longer than %d characters; ignored", INPUT_SCRIPT_NAME - 1);
    fprintf(stderr, "Input script name after \"inputscript=\" is longer than %d characters; ignored\n",
            INPUT_SCRIPT_NAME - 1);
    return;
  }
  char file[INPUT_SCRIPT_NAME];
  memcpy(file, name, n);
  file[n] = 0;
  UseScript(file);
}

bool HWInput::UseScript(const char *fileName) {
  InputScript *loaded = new InputScript;
  if (!loaded->Load(fileName)) {
    TRACE(1, "Input script %s; the machine's devices are used", loaded->error);
    delete loaded;
    return false;
  }
  // UseSource has to run while script still points to the previous one, because it deletes that
  // one and clears script and scriptName. Setting script to the new object first would lose the
  // old pointer and leave it undeleted.
  UseSource(loaded);
  script = loaded;
  SafeCopy(scriptName, fileName);
  TRACE(2, "Input comes from the script %s (%d events)", fileName, int(loaded->events.size()));
  return true;
}

// Controllers, keyboard and interface are released through the old source before source changes,
// and an owned script is deleted last, once source and mouse.system have moved on. After a switch
// away from a created interface notCreated is true again, so Setup must run before the new devices
// are read. Passing the current source does nothing.
void HWInput::UseSource(InputSource *newSource) {
  if (!newSource) newSource = MachineInputSource();
  if (newSource == source) return;
  if (!notCreated) {
    ReleaseControllers();
    keyboard.Release();
    source->ReleaseInterface();
    notCreated = true;
  }
  source = newSource;
  mouse.system = newSource;
  mouse.shape = MOUSE_SHAPE_DEFAULT;  // the new source shows no system shape yet
  if (script && newSource != script) {
    delete script;
    script = nullptr;
    scriptName[0] = 0;
  }
}

GRes HWInput::Enter() {
  TRACE(2, "Entered HWInput::Enter()");
  osMan.links.mouse = ForwardMouse;
  mouse.system = source;
  mouse.SetBounds(0, 0, vidMan.modeWidth - 1, vidMan.modeHeight - 1);
  mouse.LoadCursors();
  if (!netComm.IsDedicatedServer()) HideCursor();
  SetControlNames();
  return 0;
}

GRes HWInput::Setup() {
  if (!Quiet()) TRACE(2, "Entered HWInput::Setup()");
  if (notCreated) {
    // Without the device interface nothing else happens; the next Setup tries again.
    if (!source->CreateInterface()) return 0;
    keyboard.Setup(source, config.windowedMode != 0, 2);
    notCreated = false;
  }
  for (HWJoystick &j : controllers) j.Setup(this);
  // Release clears each found marker, so the second pass enumerates the source anew and opens the
  // controllers with the indices found then.
  ReleaseControllers();
  for (HWJoystick &j : controllers) j.Setup(this);
  LoadBindings();
  return 0;
}

GRes HWInput::Init() {
  if (!Quiet()) TRACE(2, "Entered HWInput::Init()");
  // Setup leaves each joystick at dead zone 0.05 and sensitivity 1, so the player's settings have
  // to be applied after it.
  ApplyAxisSettings();
  LoadBindings();
  RebuildKeyUsage();
  return 0;
}

GRes HWInput::Restart() {
  if (!Quiet()) TRACE(2, "Entered HWInput::Restart()");
  mouse.SetBounds(0, 0, vidMan.modeWidth, vidMan.modeHeight);
  keyboard.Reset();
  if (playerFile.ffbEffectsLevel.value != 0) forceFeedback.Build();
  gearControlsBound = false;
  for (int id = CONTROL_REVERSE_GEAR; id <= CONTROL_SEVENTH_GEAR; ++id)
    if (controls[id].kind != CONTROL_KEY || controls[id].code != KEY_NONE) gearControlsBound = true;
  return 0;
}

void HWInput::Update() {
  PollDevices(float(frameClocks.frameTime));
  UpdateControls();
}

GRes HWInput::Post() {
  if (!Quiet()) TRACE(2, "Entered HWInput::Post()");
  keyboard.SetAllKeys(1);  // the menus auto-repeat every key
  if (forceFeedback.effectsExist) forceFeedback.Release();
  ReleaseControllers();
  return 0;
}

GRes HWInput::Exit() {
  TRACE(2, "Entered HWInput::Exit()");
  if (forceFeedback.effectsExist) forceFeedback.Release();
  ReleaseControllers();
  mouse.DestroyCursors();
  keyboard.Release();
  // The interface goes last, after controllers, cursors and keyboard are let go. The flag keeps a
  // second Exit from releasing it again and lets a later Setup create it.
  if (!notCreated) source->ReleaseInterface();
  notCreated = true;
  return 0;
}

void HWInput::ShowCursor() {
  if (!netComm.IsDedicatedServer() && source) source->ShowCursor(true);
}

void HWInput::HideCursor() {
  if (!netComm.IsDedicatedServer() && source) source->ShowCursor(false);
}

void HWInput::PollDevices(float dt) {
  source->BeginFrame(frameClocks.realClock);
  keyboard.Poll(dt);
  for (int c = 0; c < INPUT_CONTROLLERS; ++c) {
    if (!(controllers[c].availability & 1)) continue;
    controllers[c].Poll();
    PublishController(c);
  }
}

// Splits each axis value over two table entries: 0.4 is published as 0.4 and 0, -0.4 as 0 and
// -0.4, so the negative half keeps its sign. The lookups are dereferenced directly, so the input
// tables need an entry for each code built here.
void HWInput::PublishController(int c) {
  const HWJoystick &j = controllers[c];
  for (int a = 0; a < JOY_AXES; ++a) {
    const float v = j.value[a];
    FindAnalogInput(AxisInputCode(c, a, false))->value = v > 0.0f ? v : 0.0f;
    FindAnalogInput(AxisInputCode(c, a, true))->value = v < 0.0f ? v : 0.0f;
  }
  for (int b = 0; b < JOY_BUTTONS; ++b) {
    // A button held for three frames reads 1, 0, 0 as a single-event input, since the latch stays
    // set until release, and 1, 1, 1 as a continuous one.
    DigitalInput &d = *FindDigitalInput(ButtonInputCode(c, b));
    d.value = j.buttons[b];
    if (d.continuous) continue;
    // A single-event input passes a press on in one frame only.
    if (d.value == 0) d.latch = false;
    else if (!d.latch) d.latch = true;
    else d.value = 0;
  }
  for (int h = 0; h < JOY_HATS && j.HasHat(h); ++h)
    for (int dir = 0; dir < 4; ++dir) {
      DigitalInput &d = *FindDigitalInput(HatInputCode(c, h, dir));
      d.value = j.pov[h] == uint32_t(d.angle) ? 1 : 0;
    }
}

void HWInput::EnumerateControllers() {
  controllerCount = 0;
  const int n = source ? source->JoystickCount() : 0;
  for (int i = 0; i < n && controllerCount < INPUT_CONTROLLERS; ++i) {
    HWJoystick &j = controllers[controllerCount];
    // A joystick that cannot be described takes up no slot: if index 1 of 0 to 3 fails, the three
    // slots get enumIndex 0, 2 and 3.
    if (!source->DescribeJoystick(i, &j.instance)) continue;
    j.enumIndex = i;
    j.foundMarker = JOYSTICK_FOUND;
    controllerCount++;
  }
}

void HWInput::ReleaseControllers() {
  for (int c = INPUT_CONTROLLERS - 1; c >= 0; --c) controllers[c].Release();
}

// The stored sensitivity is doubled, so 0.5 becomes 1, which HWJoystick::Shape treats as a
// straight line.
void HWInput::ApplyAxisSettings() {
  for (int c = 0; c < controllerCount && c < CONTROLLER_COUNT; ++c)
    for (int a = 0; a < JOY_AXES; ++a)
      controllers[c].SetAxisParams(a, 2.0f * playerFile.axisSensitivity[c][a].value,
                                   playerFile.axisDeadZone[c][a].value, playerFile.axisCenter[c][a].value);
}

// Call it first with takeReference to store the resting positions, then without it to look for a
// change. The last match wins: on one controller a hat beats a button and a button beats an axis,
// and a later controller beats an earlier one.
bool HWInput::DetectControllerInput(char *text, size_t size, int *code, bool takeReference) {
  if (takeReference)
    for (HWJoystick &j : controllers)
      for (int a = 0; a < JOY_AXES; ++a) j.reference[a] = j.Position(a);
  int found = -1;
  for (int c = 0; c < INPUT_CONTROLLERS; ++c) {
    const HWJoystick &j = controllers[c];
    for (int a = 0; a < JOY_AXES; ++a) {
      const float p0 = j.reference[a];
      // A pedal resting at 0.02 and pressed to 0.6 moves by 0.58 and gets centre 0; a wheel turned
      // from 0.5 to 0.9 gets 0.5; a lever pulled from 1 to 0.4 gets 1. The joystick itself takes
      // up the stored centre only through ApplyAxisSettings.
      const float moved = j.Position(a) - p0;
      // The direction a pedal or lever moves from rest tells where its rest lies.
      if (moved > 0.35f) {
        found = AxisInputCode(c, a, false);
        playerFile.axisCenter[c][a].Set(p0 < 0.075f ? 0.0f : 0.5f);
      } else if (moved < -0.35f) {
        found = AxisInputCode(c, a, true);
        playerFile.axisCenter[c][a].Set(p0 > 0.925f ? 1.0f : 0.5f);
      }
    }
    for (int b = 0; b < JOY_BUTTONS; ++b)
      if (j.buttons[b]) found = ButtonInputCode(c, b);
    // The angles compared are 0, 9000, 18000 and 27000, so a diagonal such as 4500 matches none.
    for (int h = 0; h < JOY_HATS && j.HasHat(h); ++h)
      for (int dir = 0; dir < 4; ++dir)
        if (j.pov[h] == uint32_t(dir * 9000)) found = HatInputCode(c, h, dir);
  }
  if (found < 0) return false;
  if (code) *code = found;
  if (text && size > 0) SafeCopy(text, InputCodeName(found), size - 1);
  return true;
}

const char *HWInput::InputName(int code) { return InputCodeName(code); }

}  // namespace ktrn
