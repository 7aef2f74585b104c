#include "gui/onscreen.h"

#include "gui/messagelist.h"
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
  // A new session starts without the last one's notices.
  messageList.Clear();
  return 0;
}

void OnScreen::Update() {
  // The lines on show lose the frame's real time, so a paused race's notices still go.
  messageList.Age(float(vidMan.frameTime));
  netComm.UpdateNotices(float(vidMan.frameTime));
}

GRes OnScreen::Post() {
  TRACE(2, "Entered OnScreen::Post()");
  return 0;
}

GRes OnScreen::Exit() {
  TRACE(2, "Entered OnScreen::Exit()");
  return 0;
}

}  // namespace ktrn
