// The TV-style overlay manager as the cameras and the letterbox reach it: the HUD panel is
// switched on and off and overlays are asked for. The overlays themselves come with the in-race
// HUD; until then every request is taken and answered 1.
#pragma once

namespace ktrn {

class TvOverlayMan {
public:
  int hudPanelRequests = 0;  // how often the panel was switched (for whoever watches the calls)
  bool hudPanelWanted = true;

  int EnableHudPanel(bool on);
  int ShowOverlay(int kind, int arg);
  // Whether the HUD panel shows now.
  int IsHudPanelShowing() const { return 1; }
};

extern TvOverlayMan tvOverlayMan;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
