#pragma once

namespace ktrn {

// The cinematic bars; the HUD moves them, the game and the front end show and hide them.
struct Letterbox {
  float coverage;        // 0 (no bars) .. 1 (bars fully in)
  float targetCoverage;  // 0 or 1
  float rate;            // coverage per second
  float screenWidth, screenHeight;
  bool overlaysHidden;   // the bars switched the HUD panel off

  void Show(float seconds);  // the bars move in over that time (at once for 0 or less)
  // The bars move out over that time (at once for 0 or less); ignored with "Letterbox Mode" 1.
  void Hide(float seconds);
  float GetBarSize() const { return 0.18f * coverage; }  // bar height, fraction of the screen
  // Per frame: the HUD panel follows the bars, the bars are drawn in letterbox mode, and the
  // coverage moves toward its target.
  void Update();
};

extern Letterbox letterbox;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
