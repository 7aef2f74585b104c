#include "presentation/vidman.h"

#include "shell/trace.h"

namespace ktrn {

double timeScale = 1.0;

VidMan::VidMan()
    : frameTime(0.0),
      gameFrameTime(0.0),
      gameClock(0.0),
      realClock(0.0),
      modeWidth(800),
      modeHeight(600),
      frameWatch(),
      frameWatchRunning(false) {}

GRes VidMan::Enter() {
  TRACE(2, "Entered VidMan::Enter()");
  return 0;
}

void VidMan::SelectAdapter(int) {}

GRes VidMan::Setup() {
  TRACE(2, "Entered VidMan::Setup()");
  return 0;
}

GRes VidMan::Init() {
  TRACE(2, "Entered VidMan::Init()");
  return 0;
}

GRes VidMan::Restart() {
  TRACE(2, "Entered VidMan::Restart()");
  timeScale = 1.0;
  return 0;
}

void VidMan::SetTimeScalePreset(int preset) {
  switch (preset) {
    case 0: timeScale = 1.0; break;
    case 1: timeScale = 30.0; break;
    case 2: timeScale = 0.12; break;
    default: break;
  }
}

GRes VidMan::Post() {
  TRACE(2, "Entered VidMan::Post()");
  return 0;
}

GRes VidMan::Exit() {
  TRACE(2, "Entered VidMan::Exit()");
  return 0;
}

void VidMan::BeginScene() {}

void VidMan::EndScene() {}

// The frame's clock step comes with the presentation of the Run frame; until then every frame
// is timed as a frame outside it.
void VidMan::Update() { UpdateFrameTime(); }

void VidMan::UpdateFrameTime() {
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  const double lap = frameWatch.Lap();
  frameTime = lap;
  gameFrameTime = lap;
  realClock += lap;
  gameClock += lap;
}

// There is no display to draw the loading screen on yet.
void VidMan::DrawLoadingScreen(bool, float) {}

}  // namespace ktrn
