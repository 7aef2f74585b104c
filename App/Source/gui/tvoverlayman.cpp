#include "gui/tvoverlayman.h"

namespace ktrn {

int TvOverlayMan::EnableHudPanel(bool on) {
  ++hudPanelRequests;
  hudPanelWanted = on;
  return 1;
}

int TvOverlayMan::ShowOverlay(int, int) { return 1; }

}  // namespace ktrn
