#pragma once

namespace ktrn {

// The cinematic bars; the HUD moves them, the game and the front end show and hide them.
struct Letterbox {
  float coverage;        // 0 (no bars) .. 1 (bars fully in)
  float targetCoverage;  // 0 or 1
  float rate;            // coverage per second
  float screenWidth, screenHeight;
  bool overlaysHidden;

  void Show(float seconds);  // the bars move in over that time (at once for 0 or less)
};

extern Letterbox letterbox;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
