/*
 * Moves a single coverage value linearly towards 0 or 1. Show and Hide only choose the target and
 * rate, and Update, run every frame, applies them after handling the panel and the bars.
 */
#include "presentation/letterbox.h"

#include <cfloat>
#include <cmath>

#include "engine/scene/surface.h"
#include "gamesetup/plrfile.h"
#include "gui/tvoverlayman.h"
#include "presentation/vidman.h"

namespace ktrn {

void Letterbox::Show(float seconds) {
  targetCoverage = 1.0f;
  // FLT_MAX marks an immediate change.
  rate = seconds > 0.0f ? 1.0f / seconds : FLT_MAX;
}

void Letterbox::Hide(float seconds) {
  if (playerFile.letterboxMode.value) return;
  targetCoverage = 0.0f;
  if (seconds <= 0.0f) {
    rate = FLT_MAX;
    Update();
  } else {
    rate = 1.0f / seconds;
  }
}

// A black rectangle on the screen, in whole pixels cut to the screen.
static void FillScreen(float x, float y, float w, float h, uint32_t colour) {
  if (screenSurface) screenSurface->FillPixels(int(x), int(y), int(w), int(h), colour);
}

void Letterbox::Update() {
  const bool fixedBars = playerFile.letterboxMode.value != 0;
  if (fixedBars) coverage = targetCoverage;
  const float bar = screenHeight * coverage * 0.18f;
  const float rest = screenHeight - bar;
  if (coverage == 0.0f) {
    // Only a panel that the bars switched off is switched on again.
    if (overlaysHidden) {
      tvOverlayMan.EnableHudPanel(true);
      overlaysHidden = false;
    }
  } else {
    if (tvOverlayMan.IsHudPanelShowing() && !fixedBars) {
      tvOverlayMan.EnableHudPanel(false);
      overlaysHidden = true;
    }
    if (fixedBars) {
      FillScreen(0.0f, 0.0f, screenWidth, bar, 0);
      FillScreen(0.0f, rest, screenWidth, bar + 1.0f, 0x80000000u);
      FillScreen(0.0f, screenHeight * 0.82f, screenWidth, screenHeight * 0.82f, 0);
    }
  }
  const float diff = targetCoverage - coverage;
  // The marker is not multiplied, since a frame time of 0 would turn it into no step at all.
  // Otherwise two seconds give a rate of 0.5, and a 0.1 second frame moves 0.05.
  const float step = rate == FLT_MAX ? FLT_MAX : float(frameClocks.frameTime) * rate;
  if (fabsf(diff) <= step) coverage = targetCoverage;
  else coverage += diff > 0.0f ? step : -step;
}

}  // namespace ktrn
