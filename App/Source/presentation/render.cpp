#include "presentation/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/renderer.h"

#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "input/hwkeyboard.h"
#include "multiplayer/replay.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/lensflare.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

void Render::BuildGammaRamp(unsigned type, uint16_t *ramp) {
  if (!ramp || type > 10) return;
  // The curves' exponents are single-precision constants, raised in double precision.
  static const float kExponent[4] = {0.3636f, 0.303f, 0.2597f, 0.2272f};
  for (int i = 0; i < 256; i++) {
    long value = 0;
    switch (type) {
      case 0: value = 0; break;
      case 1: value = 60000; break;
      case 2: value = (long)i * 256; break;
      case 3: value = (long)(i / 128) * 32768; break;
      case 4: value = (long)(i / 64) * 16384; break;
      case 5: value = (long)(i / 32) * 8192; break;
      case 6: value = (long)(i / 16) * 4096; break;
      default: {
        const double curve = pow((double)i / 256.0, (double)kExponent[type - 7]) * 256.0;
        value = (long)curve * 256;
        break;
      }
    }
    if (value > 65535) value = 65535;
    ramp[i] = ramp[256 + i] = ramp[512 + i] = (uint16_t)value;
  }
}

void Render::FadeGamma(int fromType, int toType, float seconds, bool wait) {
  uint16_t from[GAMMA_RAMP_ENTRIES];
  uint16_t to[GAMMA_RAMP_ENTRIES];
  // A type outside the table leaves its ramp at the identity.
  BuildGammaRamp(2, from);
  BuildGammaRamp(2, to);
  if (fromType >= 0) BuildGammaRamp((unsigned)fromType, from);
  if (toType >= 0) BuildGammaRamp((unsigned)toType, to);
  if (vidMan.engine) vidMan.engine->FadeGamma(from, to, seconds, wait ? 1 : 0);
}

GRes Render::Init() {
  TRACE(2, "Entered Render::Init()");
  return 0;
}

GRes Render::Restart() {
  TRACE(2, "Entered Render::Restart()");
  memset(fullDetail, 1, sizeof fullDetail);
  return 0;
}

void Render::Update() {
  // F12 (with no modifier) asks for a screenshot of the frame, once per press queued.
  const HWKeyboard &keys = hwInput.keyboard;
  for (int i = 0; i < keys.eventCount; ++i)
    if (keys.events[i] == RENDER_SCREENSHOT_KEY) ++vidMan.screenshotsPending;
  if (playerFile.settingsType.value != GAMETYPE_REPLAY && game.replayMode != REPLAY_VIEWING) SelectDetailVehicles();
  // The frame's scenes are drawn; VidMan::Update shows the picture. The flare measures the sun
  // against the depth the last frame left, and is drawn over the new one.
  lensFlare.Update();
  if (vidMan.scene) Scene::RenderAll(false);
  lensFlare.Draw();
}

void Render::SelectDetailVehicles() {
  int n = dynMan.usedCount;
  if (n > RENDER_DETAIL_CARS) n = RENDER_DETAIL_CARS;
  if (n <= 0) return;
  const int m = playerFile.maxVisibleVehicles.value;
  BaseCam *active = camMan.GetActiveCamera();
  uint8_t wanted[RENDER_DETAIL_CARS];
  if ((active && active->kind != CAM_LOCAL) || n <= m) {
    memset(wanted, 1, sizeof wanted);
  } else {
    Slot *viewed = dynMan.viewSlot;
    if (!viewed || m < 0) return;
    Vector3 a = active ? active->angles : Vector3{0, 0, 0};
    a.y = CAM_PI - a.y;
    Matrix3 rot;
    EulerToMatrix(a, rot);
    const Vector3 origin = viewed->vehicle.position;
    float dist[RENDER_DETAIL_CARS], sorted[RENDER_DETAIL_CARS];
    for (int i = 0; i < n; ++i) {
      const Slot *s = dynMan.order[i];
      Vector3 local;
      rot.InverseTransformPoint(origin, s->vehicle.position, local);
      // Cars behind the camera count nearer, so they keep their detail longer.
      if (local.z < 0.0f) local.z *= 0.2f;
      float d = local.Length();
      if (s->vehicle.IsInGarage()) d *= 2.0f;
      if (fullDetail[i]) d -= 5.0f;  // a car keeps its detail until another is clearly nearer
      dist[i] = sorted[i] = d;
    }
    std::sort(sorted, sorted + n);
    const float threshold = sorted[m < n ? m : n - 1];
    for (int i = 0; i < n; ++i) wanted[i] = dist[i] < threshold ? 1 : 0;
  }
  for (int i = 0; i < n; ++i) {
    if (wanted[i] == fullDetail[i]) continue;
    fullDetail[i] = wanted[i];
    VehGraphics &g = dynMan.order[i]->vehicle.graphics;
    if (wanted[i]) {
      g.SetViewMode(g.viewMode, true);
    } else if (Instance *root = g.root.instance) {
      // Out of full detail: the body alone stays, and nothing of the car casts a shadow.
      root->SetVisibility(0, 0, 1);
      root->SetVisibility(1, 0, 0);
      root->SetShadowEnabled(false, true);
    }
  }
}

GRes Render::Post() {
  TRACE(2, "Entered Render::Post()");
  return 0;
}

}  // namespace ktrn
