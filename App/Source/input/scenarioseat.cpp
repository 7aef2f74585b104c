/*
 * Runs the input manager from a script of events for a scripted run. Load reads the script, makes
 * it the manager's source and starts the manager; after that BeginStep runs an input frame before
 * the step takes the driver's inputs and shift requests. The seat works on the shared hwInput,
 * frameClocks and vidMan, so it takes the place of the machine's input while loaded.
 */
#include "input/scenarioseat.h"

#include "engine/str.h"
#include "input/hwinput.h"
#include "input/inputscript.h"
#include "presentation/vidman.h"
#include "shell/gameclock.h"

namespace ktrn {

InputScenarioSeat::~InputScenarioSeat() { Release(); }

void InputScenarioSeat::Release() {
  // A script held here also means that Load started the manager; without one there is nothing to
  // shut down.
  if (!events) return;
  hwInput.Post();
  hwInput.Exit();
  // The manager must let go of the script before it is deleted.
  hwInput.UseSource(nullptr);
  delete events;
  events = nullptr;
}

int InputScenarioSeat::Load(const char *path, char *message, size_t messageSize) {
  InputScript *loaded = new InputScript;
  if (!loaded->Load(path)) {
    SafeFormat(message, messageSize, "%s", loaded->error);
    delete loaded;
    return -1;
  }
  Release();
  events = loaded;
  hwInput.UseSource(events);
  // The mouse's position is read against a display size: a run without a window takes one.
  if (vidMan.modeWidth <= 0 || vidMan.modeHeight <= 0) {
    vidMan.modeWidth = 800;
    vidMan.modeHeight = 600;
  }
  hwInput.Enter();
  hwInput.Setup();
  hwInput.Init();
  hwInput.Restart();
  return 0;
}

void InputScenarioSeat::BeginStep(double clock, double stepSize, HDStepContext *context) {
  // One input frame per step, at the step's start.
  frameClocks.frameTime = frameClocks.gameFrameTime = stepSize;
  frameClocks.realClock = frameClocks.gameClock = clock;
  hwInput.Update();
  context->starterBound = hwInput.IsBound(CONTROL_STARTER);
  context->neutralBound = hwInput.IsBound(CONTROL_NEUTRAL);
}

void InputScenarioSeat::TakeDriverInputs(double stepSize, HDDriverInputs *inputs) {
  hwInput.TakeDriverInputs(stepSize, inputs);
}

void InputScenarioSeat::TakeShiftRequests(int32_t *shift, bool *neutral) { hwInput.TakeShiftRequests(shift, neutral); }

void InputScenarioSeat::FeelJolt(const double force[3], const double torque[3]) { hwInput.FeelJolt(force, torque); }

}  // namespace ktrn
