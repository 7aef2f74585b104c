#include "gui/onscreen.h"

#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "shell/trace.h"

namespace ktrn {

GRes OnScreen::Enter() {
  TRACE(2, "Entered OnScreen::Enter()");
  return 0;
}

GRes OnScreen::Setup() {
  TRACE(2, "Entered OnScreen::Setup()");
  return 0;
}

GRes OnScreen::Init() {
  TRACE(2, "Entered OnScreen::Init()");
  return 0;
}

GRes OnScreen::Restart() {
  TRACE(2, "Entered OnScreen::Restart()");
  return 0;
}

void OnScreen::Update() { netComm.UpdateNotices(float(vidMan.frameTime)); }

GRes OnScreen::Post() {
  TRACE(2, "Entered OnScreen::Post()");
  return 0;
}

GRes OnScreen::Exit() {
  TRACE(2, "Entered OnScreen::Exit()");
  return 0;
}

}  // namespace ktrn
