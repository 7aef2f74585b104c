/*
 * Turns a sun direction and a count of visible samples into textured screen rectangles.
 * ReadDefinition fills the element table before Init makes the query, textures and polygons; Post
 * releases them and forgets the elements, so the definitions must be read again before another
 * Init. Per frame, Update puts one measurement into a ring of three and Draw averages the ring,
 * cuts the rectangles and draws them. SetSunDirection supplies the offset and height those
 * measurements use. A query's answer is collected by a later Update than the one that issued it,
 * so visibility trails the picture.
 */
#include "presentation/lensflare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/keyreader.h"
#include "engine/scene/polygon.h"
#include "engine/scene/renderer.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "presentation/camman.h"
#include "presentation/localcamset.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

float LensFlare::visibleFraction = 0.0f;

namespace {

const char kQueryName[] = "LensFlare";
const uint32_t kFlareDrawFlags = 0x20, kFlareAdditive = 0x80000;

float LensflareClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The real eye of a view (its transform keeps the negated position).
void EyeOf(const View *view, float eye[3]) {
  for (int k = 0; k < 3; ++k) eye[k] = 0.0f - view->transform.position[k];
}

// A number of the race's database entry, when it has one.
bool RaceNumber(const char *key, const char *race, float *out) {
  // On failure the output is left untouched, which lets callers store a default first and ignore
  // the result.
  char value[64];
  if (trackDatabase.GetRaceValue(value, sizeof value, key, race) != 0) return false;
  char *end = nullptr;
  const float f = strtof(value, &end);
  // strtof leaves end at the start when no number was found; text after a number is accepted, so
  // "657m" gives 657.
  if (end == value || !std::isfinite(f)) return false;
  *out = f;
  return true;
}

}  // namespace

// ---- Definition ----

void LensFlare::ReadDefinition(KeyReader &kr) {
  // Definitions beyond the sixteenth element are dropped without a message.
  if (elementCount >= MAX_ELEMENTS) return;
  char name[KeyReader::kBufferSize];
  if (!kr.GetNames("TEXTURE", name, sizeof name, nullptr, 0) || !name[0]) {
    char shown[121];
    SafeCopy(shown, kr.line, sizeof shown - 1);
    TRACE(1, "UError in lensflare in specialfx.tec\"%s\"", shown);
    return;
  }
  // Cut before the search, so that a long name still matches the shortened copy stored by an
  // earlier element.
  if (strlen(name) >= NAME_SIZE) name[NAME_SIZE - 1] = 0;
  int index = -1;
  for (int i = 0; i < nameCount && index < 0; ++i)
    if (strcmp(names[i], name) == 0) index = i;
  if (index < 0) {
    // Each element adds at most one name, so nameCount cannot pass elementCount and the index
    // stays inside the names.
    index = nameCount++;
    SafeCopy(names[index], name, NAME_SIZE - 1);
  }
  FlareElement &e = elements[elementCount++];
  e = FlareElement();
  e.texture = index;
  float v;
  // A missing or non-finite value keeps the element's default: size 1, position 0, opacity 1.
  if (kr.GetFloats("SCALE", &v) && std::isfinite(v)) e.size = v;
  if (kr.GetFloats("POSITION", &v) && std::isfinite(v)) e.position = v;
  if (kr.GetFloats("OPACITY", &v) && std::isfinite(v)) e.opacity = v;
  int additive;
  if (kr.GetInts("ADDITIVE", &additive)) e.additive = additive;
}

// ---- Lifecycle ----

int LensFlare::LoadTexture(int i) {
  // Elements with the same name share one texture, loaded by the first that needs it; after a
  // failure the next such element tries again. The polygon belongs to the element alone, because
  // the additive flag is part of it.
  FlareElement &e = elements[i];
  Texture *&t = textures[e.texture];
  if (!t) {
    char path[1024];
    if (!SafeFormat(path, sizeof path, "%s%s%s", config.seasonDir.Get(), config.vehiclesDir.Get(), names[e.texture]) ||
        CreateTexture(&t, path, 0, 0, 0, 1, 0, SURFACE_SYSTEM_TEXTURE, 0) != 0) {
      t = nullptr;
      TRACE(1, "Lens flare texture %s cannot be loaded", names[e.texture]);
    }
  }
  if (!t) return -1;
  if (CreatePolygon(&e.polygon, POLYGON_SCREEN, t, kFlareDrawFlags | (e.additive ? kFlareAdditive : 0u), 0) != 0)
    e.polygon = nullptr;
  return e.polygon ? 0 : -1;
}

// Returns 0 even when the flare stays off; enabled is the real result, and it needs at least one
// element and a working query.
GRes LensFlare::Init() {
  TRACE(2, "Entered LensFlare::Init()");
  enabled = false;
  if (elementCount == 0) return 0;
  pending = false;
  query = nullptr;
  if (renderer && renderer->CreateQuery(kQueryName, 9, &query) == 0 && query) enabled = true;
  else query = nullptr;
  ReadHorizon(nullptr);
  for (float &h : history) h = 0.0f;
  historyIndex = 0;
  // Starting at 1 keeps the division in MeasureSun defined and makes the first non-zero count the
  // full sun.
  mostVisible = 1;
  sizeScale = float(vidMan.modeHeight) / 1024.0f;
  // A zero size never equals a real view's, so the first Update takes over the view's rectangle
  // and centre.
  viewWidth = viewHeight = 0;
  char archive[1024];
  MasFile *opened = nullptr;
  // The archive is open only while the textures load. If it cannot be opened, loading is still
  // tried.
  if (SafeFormat(archive, sizeof archive, "%s%sSTEX.ZEK", config.seasonDir.Get(), config.vehiclesDir.Get()) &&
      Engine::OpenMasFile(&opened, archive, false) != 0)
    opened = nullptr;
  for (int i = 0; i < elementCount; ++i) LoadTexture(i);
  if (opened) Engine::CloseMasFile(opened, false);
  return 0;
}

// The defaults are written first, so a race without its own values does not inherit those of the
// race before.
void LensFlare::ReadHorizon(const char *raceName) {
  horizonRadius = 657.0f;
  horizonMin = 71.0f;
  horizonMax = 91.3f;
  RaceNumber("HorizonRadius", raceName, &horizonRadius);
  RaceNumber("HorizonMinHeight", raceName, &horizonMin);
  RaceNumber("HorizonMaxHeight", raceName, &horizonMax);
}

void LensFlare::ClearElements() {
  // Polygons go before the textures they were created with. Textures are released from their own
  // table, once each, however many elements share one.
  for (int i = 0; i < elementCount; ++i) {
    if (elements[i].polygon) DestroyPolygon(elements[i].polygon);
    elements[i] = FlareElement();
  }
  for (Texture *&t : textures) {
    if (t) ReleaseTexture(t);
    t = nullptr;
  }
  for (char(&n)[NAME_SIZE] : names) n[0] = 0;
  nameCount = 0;
  elementCount = 0;
}

GRes LensFlare::Post() {
  TRACE(2, "Entered LensFlare::Post()");
  // The renderer destroys the query by name; the pointer is only cleared here.
  if (renderer && renderer->FindQuery(kQueryName)) renderer->DestroyQueryByName(kQueryName);
  query = nullptr;
  pending = false;
  ClearElements();
  pieceCount = 0;
  enabled = false;
  return 0;
}

// ---- The frame ----

void LensFlare::SetSunDirection(const Vector3 &d) {
  // Without an active view the eye height counts as 0.
  float h = 0.0f;
  if (View *view = camMan.GetActiveView()) {
    float eye[3];
    EyeOf(view, eye);
    h = eye[1];
  }
  const float flat = std::sqrt(d.x * d.x + d.z * d.z);
  // The height at which the sun's ray passes the horizon radius. With the eye at 10 and d = (0.8,
  // 0.1, 0.6), flat is 1 and the height 10 + 657 * 0.1 = 75.7, which the default limits fade to
  // (75.7 - 71) / 20.3, about 0.23.
  if (flat > 0.0f) sunHeight = h + horizonRadius * d.y / flat;
  else sunHeight = d.y > 0.0f ? 1e30f : -1e30f;  // straight up or down
  sunOffset[0] = kSunDistance * d.x;
  sunOffset[1] = kSunDistance * d.y;
  sunOffset[2] = kSunDistance * d.z;
}

float LensFlare::HorizonFade() const {
  const float span = horizonMax - horizonMin;
  // Equal or reversed limits turn the fade into a hard step and avoid dividing by zero.
  if (!(span > 0.0f)) return sunHeight > horizonMin ? 1.0f : 0.0f;
  return LensflareClamp((sunHeight - horizonMin) / span, 0.0f, 1.0f);
}

void LensFlare::Update() {
  if (!enabled || sunBrightness == 0.0f) return;
  View *view = camMan.GetActiveView();
  if (!view) return;
  if (view->width != viewWidth || view->height != viewHeight) {
    viewWidth = view->width;
    viewHeight = view->height;
    viewLeft = view->left;
    viewTop = view->top;
    sizeScale = float(viewHeight) / 1024.0f;
    // A new size counts differently: the first measurement after it is the full sun.
    mostVisible = 1;
    centre[0] = float(viewLeft) + float(viewWidth) / 2.0f;
    centre[1] = float(viewTop) + float(viewHeight) / 2.0f;
  }
  // When the sun is covered at once, the average falls over three frames: 0.67, 0.33, 0.
  history[historyIndex] = MeasureSun();
  historyIndex = (historyIndex + 1) % 3;
}

// First collects the answer to the earlier query, then projects the sun, then issues a new query
// if none is outstanding.
float LensFlare::MeasureSun() {
  View *view = camMan.GetActiveView();
  if (pending && query) {
    uint32_t visible = 0;
    // A non-zero return leaves pending set: the old fraction stays in use and the next frame asks
    // again.
    if (query->GetResult(&visible, 4, 1) == 0) {
      // The largest count so far stands for the uncovered sun: with 500 as the maximum, 125
      // samples give 0.25.
      if (visible > mostVisible) mostVisible = visible;
      visibleFraction = LensflareClamp(float(visible) / float(mostVisible), 0.0f, 1.0f);
      pending = false;
    }
  }
  if (!view) return visibleFraction * HorizonFade();
  float eye[3];
  EyeOf(view, eye);
  // x and z change sign here while y does not, so sunOffset cannot simply be added to the eye.
  const float toSun[3] = {-sunOffset[0], sunOffset[1], -sunOffset[2]};
  const float sun[3] = {eye[0] + toSun[0], eye[1] + toSun[1], eye[2] + toSun[2]};
  const float length = std::sqrt(toSun[0] * toSun[0] + toSun[1] * toSun[1] + toSun[2] * toSun[2]);
  const float *m = view->transform.matrix;
  // The view's forward axis in the world is the third column of its world-to-view matrix.
  const float forward[3] = {m[2], m[6], m[10]};
  facing = length > 0.0f ? (toSun[0] * forward[0] + toSun[1] * forward[1] + toSun[2] * forward[2]) / length : 0.0f;
  int at[2];
  view->ProjectPoint(sun, at);
  sunScreen[0] = float(at[0]);
  sunScreen[1] = float(at[1]);
  if (!pending && query && renderer) {
    // Colour writes are off so that the cross leaves no mark in the picture. They must come back
    // on even when Begin fails, hence the reset outside the inner block.
    renderer->SetColorWriteMask(0);
    if (query->Begin() == 0) {
      // Three lines along the world axes, each 80 units long, so some part shows from whatever
      // side the sun is seen.
      for (int axis = 0; axis < 3; ++axis) {
        float a[3] = {sun[0], sun[1], sun[2]}, b[3] = {sun[0], sun[1], sun[2]};
        a[axis] -= kCrossHalf;
        b[axis] += kCrossHalf;
        renderer->DrawWorldLine(view, nullptr, a, b, 0xFFFFFFu);
      }
      if (query->End() == 0) pending = true;
    }
    renderer->SetColorWriteMask(15);
  }
  return visibleFraction * HorizonFade();
}

int LensFlare::BuildPieces(const float *mirror) {
  pieceCount = 0;
  const float a = (history[0] + history[1] + history[2]) / 3.0f;
  const float v = a * sunBrightness;
  // Full strength when looking at the sun, half at a cosine of 0.815 (1 - 0.185 / 0.37), nothing
  // at 0.63 or below.
  float f = 1.0f - (1.0f - facing) / kFacingFalloff;
  if (f < 0.0f) f = 0.0f;
  lastOpacity = v * f * 255.0f;
  if (!(a > 0.0f)) {
    lastOpacity = 0.0f;
    return 0;
  }
  // From the sun to the view's centre: position 1 lands on the centre, 2 as far beyond it.
  const float dx = centre[0] - sunScreen[0], dy = centre[1] - sunScreen[1];
  const float vx0 = float(viewLeft), vy0 = float(viewTop), vx1 = vx0 + float(viewWidth), vy1 = vy0 + float(viewHeight);
  for (int i = 0; i < elementCount; ++i) {
    const FlareElement &e = elements[i];
    if (!e.polygon) continue;
    float opacity = e.opacity * lastOpacity;
    if (!(opacity > 0.0f)) continue;
    if (opacity > 255.0f) opacity = 255.0f;
    const uint32_t alpha = uint32_t(opacity);
    // The conversion cuts off fractions, so an opacity below 1 draws nothing.
    if (alpha == 0) continue;
    // The glow shrinks with the sun's visibility, never below 0.4 of its size.
    const float g = e.position != 0.0f ? 1.0f : LensflareClamp(v, 0.4f, 1.0f);
    // An element of size 1 is 128 pixels wide in a view 1024 high and 96 in one 768 high.
    const float size = g * e.size * sizeScale * 128.0f;
    if (!(size > 0.0f)) continue;
    const float cx = sunScreen[0] + e.position * dx, cy = sunScreen[1] + e.position * dy;
    const float sx0 = cx - size / 2.0f, sy0 = cy - size / 2.0f;
    // A rectangle of the square (clipped to the view) with its texture coordinates.
    auto piece = [&](float x0, float y0, float x1, float y1) {
      x0 = LensflareClamp(x0, vx0, vx1), x1 = LensflareClamp(x1, vx0, vx1);
      y0 = LensflareClamp(y0, vy0, vy1), y1 = LensflareClamp(y1, vy0, vy1);
      // Drops rectangles left empty by clipping. At most four pieces per element fit the array
      // exactly.
      if (!(x1 > x0) || !(y1 > y0) || pieceCount >= MAX_PIECES) return;
      FlarePiece &p = pieces[pieceCount++];
      p.element = i;
      p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
      // Measured from the uncut square, so clipping crops the texture instead of squeezing it: a
      // square from -32 to 96 cut at 0 starts at u = 32 / 128 = 0.25.
      p.u0 = (x0 - sx0) / size, p.u1 = (x1 - sx0) / size;
      p.v0 = (y0 - sy0) / size, p.v1 = (y1 - sy0) / size;
      p.alpha = alpha;
    };
    const float sx1 = sx0 + size, sy1 = sy0 + size;
    // Up to four pieces surround the mirror. Left and right cover only the shared rows, so no
    // pieces overlap and brighten a spot twice; a side where the mirror reaches past the square
    // comes out empty and is dropped.
    if (mirror && mirror[0] < sx1 && mirror[2] > sx0 && mirror[1] < sy1 && mirror[3] > sy0) {
      const float my0 = std::fmax(mirror[1], sy0), my1 = std::fmin(mirror[3], sy1);
      piece(sx0, sy0, sx1, mirror[1]);    // above
      piece(sx0, my0, mirror[0], my1);    // left
      piece(mirror[2], my0, sx1, my1);    // right
      piece(sx0, mirror[3], sx1, sy1);    // below
    } else {
      piece(sx0, sy0, sx1, sy1);
    }
  }
  return pieceCount;
}

void LensFlare::Draw() {
  pieceCount = 0;
  if (!enabled || sunBrightness == 0.0f) return;
  const Slot *focus = dynMan.viewSlot;
  // In view mode 1 the flare needs the player's option, unless the car camera set is current as a
  // temporary view.
  if (focus && focus->vehicle.graphics.viewMode == 1 && !playerFile.lensFlareInCockpitView.value &&
      !(camMan.currentSet && camMan.currentSet == camMan.carSet && camMan.temporaryView))
    return;
  if (trackConditions.GetRainIntensity() != 0.0f) return;
  float mirror[4];
  bool hasMirror = false;
  if (playerFile.virtualMirrors.value && vidMan.scene) {
    View *rear = vidMan.scene->FindView("REARVIEW", nullptr);
    if (rear && (rear->flags & VIEW_ACTIVE)) {
      // The two pixels on each side keep the flare off the black frame that MirrorPreRender draws
      // around the strip.
      mirror[0] = float(rear->left) - 2.0f;
      mirror[1] = float(rear->top) - 2.0f;
      mirror[2] = float(rear->left + rear->width) + 2.0f;
      mirror[3] = float(rear->top + rear->height) + 2.0f;
      hasMirror = true;
    }
  }
  if (BuildPieces(hasMirror ? mirror : nullptr) == 0) return;
  // Screen pixels: drawn onto the screen through its own view. The corners run counter-
  // clockwise as the screen shows them, the winding a polygon's cull mode keeps.
  for (int k = 0; k < pieceCount; ++k) {
    const FlarePiece &p = pieces[k];
    Polygon *poly = elements[p.element].polygon;
    // White with the strength in the top byte, so only alpha fades the texture: 128 gives
    // 0x80FFFFFF.
    const uint32_t colour = (p.alpha << 24) | 0x00FFFFFFu;
    poly->SetVertex(0, p.x0, p.y0, 1.0f, p.u0, p.v0, colour);
    poly->SetVertex(1, p.x0, p.y1, 1.0f, p.u0, p.v1, colour);
    poly->SetVertex(2, p.x1, p.y1, 1.0f, p.u1, p.v1, colour);
    poly->SetVertex(3, p.x1, p.y0, 1.0f, p.u1, p.v0, colour);
    poly->Draw(screenSurface, nullptr);
  }
}

}  // namespace ktrn
