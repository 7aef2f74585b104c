// The flow manager's links into the front end's pages: the frame, the application GUI
// manager, its unique gizmos, its pages and its timed message.
#include "gui/options.h"
#include "screens/appguimanager.h"
#include "screens/multiplayergamelist.h"

namespace ktrn {

namespace {

GuiManager *AppGui() { return appGui; }
Gizmo *AppUniqueGizmo(int number) { return appGui ? appGui->GetUniqueGizmo(number) : nullptr; }
void AppGoToPage(const char *page) {
  if (appGui && page) appGui->GoToPage(page, false);
}
// Shown for its time and drawn over the pages at once.
void AppTimedMessage(const char *text, float seconds) {
  if (!appGui) return;
  appGui->ShowTimedMessage(text, seconds);
  appGui->DrawTimedMessage(text, false);
}

}  // namespace

OptionsLinks Options::links = {RunFrontEndFrame, AppGui, AppUniqueGizmo, AppGoToPage, AppTimedMessage,
                               SetJoinFailureMessage};

}  // namespace ktrn
