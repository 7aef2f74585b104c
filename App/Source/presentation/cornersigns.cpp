/*
 * Puts one corner-warning picture at a time on the screen for a limited span of game time. Init
 * builds a texture and a screen quad per picture, and Post frees them. OnTrigger filters the cars
 * and session phases and passes the value to Show, which picks the sign and starts its time. Draw,
 * called per frame, runs that time down and draws the quad. The two meet only in current and
 * timeLeft, where current -1 means no sign.
 */
#include "presentation/cornersigns.h"

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "gui/screenlayout.h"
#include "gui/tvoverlayman.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
// The order is tied to the track's trigger values: index is value minus 100, so 106 gives
// CORNER_R1.TGA and 112 gives CORNER_LR1.TGA. Moving an entry changes which sign a track shows.
const char *const kCornerFiles[CORNER_SIGN_COUNT] = {
    "CORNER_L1.TGA",  "CORNER_L2.TGA",  "CORNER_L3.TGA",  "CORNER_L4.TGA",  "CORNER_L5.TGA",  "CORNER_L6.TGA",
    "CORNER_R1.TGA",  "CORNER_R2.TGA",  "CORNER_R3.TGA",  "CORNER_R4.TGA",  "CORNER_R5.TGA",  "CORNER_R6.TGA",
    "CORNER_LR1.TGA", "CORNER_LR2.TGA", "CORNER_LR3.TGA", "CORNER_RL1.TGA", "CORNER_RL2.TGA", "CORNER_RL3.TGA"};
enum : uint32_t { SIGN_TEXTURE_FLAGS = 0x80004, SIGN_DRAW_FLAGS = 32, SIGN_STAGE_FLAGS = 3136 };
}  // namespace

const char *CornerSignFile(int index) {
  return (index >= 0 && index < CORNER_SIGN_COUNT) ? kCornerFiles[index] : nullptr;
}

// The width scales the left edge and the side, while the height, also divided by 1280, scales the
// top edge. At 1280 x 1024 this gives x0 576, y0 152 and side 128.
void SignQuadCorners(int screenWidth, int screenHeight, float *x0, float *y0, float *side) {
  const float sx = (float)screenWidth / 1280.0f, sy = (float)screenHeight / 1280.0f;
  *x0 = sx * 576.0f;
  *y0 = sy * 190.0f;
  *side = sx * 128.0f;
}

// Overwrites the pointers in both arrays without releasing them, so a caller that reloads must
// call ReleaseSignSet first, as Init does. An entry that fails is stored as null and the loop goes
// on with the next.
void LoadSignSet(const char *const *files, int count, Polygon **quads, Texture **textures, float scaleX, float scaleY) {
  char folder[512];
  TvOverlayMan::TextureFolder(folder, sizeof folder);
  char archivePath[600];
  SafeFormat(archivePath, sizeof archivePath, "%sSTEX.ZEK", folder);
  MasFile *archive = nullptr;
  if (Engine::OpenMasFile(&archive, archivePath, false) != 0) archive = nullptr;
  const float x0 = scaleX * 576.0f, y0 = scaleY * 190.0f, s = scaleX * 128.0f;
  for (int i = 0; i < count; ++i) {
    char path[600];
    SafeFormat(path, sizeof path, "%s%s", folder, files[i]);
    Texture *tex = nullptr;
    if (CreateTexture(&tex, path, 0, 0, 0, 1, 0, SIGN_TEXTURE_FLAGS, 0) != 0) {
      // A failed creation may still have handed back a texture, which is given up here so that the
      // stored pointer is null.
      if (tex) ReleaseTexture(tex);
      tex = nullptr;
    }
    textures[i] = tex;
    Polygon *poly = nullptr;
    if (CreatePolygon(&poly, POLYGON_SCREEN, nullptr, SIGN_DRAW_FLAGS, SIGN_STAGE_FLAGS) != 0) poly = nullptr;
    quads[i] = poly;
    if (!poly) continue;
    // Corners run top left, bottom left, bottom right, top right. The side s comes from the width
    // scale on both axes, which keeps the picture square in pixels.
    poly->SetVertex(0, x0, y0, 1.0f, 0, 0, 0xFFFFFFFFu);
    poly->SetVertex(1, x0, y0 + s, 1.0f, 0, 1, 0xFFFFFFFFu);
    poly->SetVertex(2, x0 + s, y0 + s, 1.0f, 1, 1, 0xFFFFFFFFu);
    poly->SetVertex(3, x0 + s, y0, 1.0f, 1, 0, 0xFFFFFFFFu);
    poly->SetTexture(tex);
  }
  if (archive) Engine::CloseMasFile(archive, false);
}

// Each pointer is tested and then nulled, so the call also works on a half-loaded set, on a set
// never loaded and twice in a row.
void ReleaseSignSet(int count, Polygon **quads, Texture **textures) {
  for (int i = 0; i < count; ++i) {
    if (quads[i]) DestroyPolygon(quads[i]);
    if (textures[i]) ReleaseTexture(textures[i]);
    quads[i] = nullptr;
    textures[i] = nullptr;
  }
}

GRes CornerSigns::Init() {
  TRACE(2, "Entered CornerSigns::Init()");
  int w = 0, h = 0;
  ScreenSize(&w, &h);
  scaleX = (float)w / 1280.0f;
  scaleY = (float)h / 1280.0f;
  ReleaseSignSet(CORNER_SIGN_COUNT, quads, textures);
  LoadSignSet(kCornerFiles, CORNER_SIGN_COUNT, quads, textures, scaleX, scaleY);
  current = -1;
  timeLeft = 3.0f;
  return 0;
}

GRes CornerSigns::Restart() {
  TRACE(2, "Entered CornerSigns::Restart()");
  current = -1;
  timeLeft = 3.0f;
  return 0;
}

GRes CornerSigns::Post() {
  TRACE(2, "Entered CornerSigns::Post()");
  ReleaseSignSet(CORNER_SIGN_COUNT, quads, textures);
  return 0;
}

// A valid value replaces the sign on screen and starts a full three seconds again. A rejected one,
// such as 118 (index 18), leaves the current sign running.
void CornerSigns::Show(int triggerValue) {
  const int index = triggerValue - CORNER_TRIGGER_FIRST;
  if (index < 0 || index >= CORNER_SIGN_COUNT) {
    // Track data: a value without a sign would index past the table.
    TRACE(2, "Corner sign trigger %d has no sign", triggerValue);
    return;
  }
  current = index;
  timeLeft = 3.0f;
}

void CornerSigns::OnTrigger(int slotIndex, int triggerValue) {
  // The range tests must come first, because they guard the read of slots.
  if (slotIndex < 0 || slotIndex >= 16 || slots[slotIndex].vehicle.control != 0) return;
  if (game.sessionKind == SESSION_RACE && game.sessionPhase != SPHASE_GREEN && game.sessionPhase != SPHASE_OVER)
    return;
  Show(triggerValue);
}

void CornerSigns::Draw() {
  drawnSign = -1;
  if (current == -1 || tvOverlayMan.pauseMenuShown) return;
  // The time is tested before it is reduced, so a sign with 0.01 s left in a 0.02 s frame is drawn
  // once more and cleared by the next call. The pause menu returns above this, which freezes the
  // remaining time.
  if (timeLeft < 0.0f) {
    current = -1;
    timeLeft = 3.0f;
    return;
  }
  timeLeft -= (float)frameClocks.gameFrameTime;
  if (quads[current] && screenSurface) {
    quads[current]->Draw(screenSurface, nullptr);
    drawnSign = current;
  }
}

}  // namespace ktrn
