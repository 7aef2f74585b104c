/*
 * Draws needle gauges and digital displays into textures of the cockpit model. Init takes the
 * player's vehicle entry, finds the target textures by name and creates the polygons, fonts and
 * backgrounds. Update then turns car and session values into needle angles, lit lamps and text. A
 * car change releases it all and sets reloadPending, and Update runs Init again once the new car's
 * graphics instance exists. Targets, materials and instances are looked up rather than created, so
 * Release just drops those pointers. TvNeedle uses the same needle arithmetic but draws to a given
 * surface or the screen.
 */
#include "gui/cockpitinstruments.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/display.h"
#include "engine/scene/font.h"
#include "engine/scene/material.h"
#include "engine/scene/polygon.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/hudvalues.h"
#include "gui/onscreen.h"
#include "multiplayer/replay.h"
#include "physics/hdvehicle.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "race/pitaction.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "shell/gametypes.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
// The factor the needle angle takes to radians, and engine speed to rpm, as the data expects.
const double kDegreesToRadians = 0.017454330;
// This is 60 / (2 * pi): 1000 radians per second are about 9549 rpm.
const double kRadPerSecondToRpm = 9.549296585513721;
enum : uint32_t { NEEDLE_TEXTURE_FLAGS = 516, NEEDLE_DRAW_FLAGS = 32, NEEDLE_STAGE = 3136 };

float Fahrenheit(double kelvin) {
  const double c = kelvin - 273.16;
  // Both temperature scales meet at -40, so shifting by 40 leaves a plain factor. 373.16 K becomes
  // 100 C, then 140 * 1.8 - 40 = 212 F.
  return float((c + 40.0) * 1.8 - 40.0);
}
}  // namespace

float NeedleAngle(int direction, float s, float e, float valueOffset, float range) {
  // A zero range leaves the needle at its start angle instead of dividing by zero.
  const float f = range != 0.0f ? valueOffset / range : 0.0f;
  // Direction 0 lowers the angle and direction 1 raises it, going through 360 where needed. From
  // 225 to 315, direction 0 sweeps 270 degrees, so half scale is 225 - 135 = 90. Direction 1
  // sweeps 90 degrees, and half scale is 270. Any other direction holds the start angle.
  if (direction == 0) return s - f * (s > e ? s - e : 360.0f - (e - s));
  if (direction == 1) return s + f * (s > e ? 360.0f - (s - e) : e - s);
  return s;
}

bool NeedleCorners(int w, int h, int cx, int cy, float angle, float c[8]) {
  if (w <= 0 || h <= 0) return false;  // no gauge keys: the arcsine below would divide by zero
  // Half the diagonal of the needle picture: 6 by 8 gives sqrt(9 + 16) = 5. The angle a, whose
  // sine is here 3/5, lies between the long axis and a corner.
  const int r = (int)std::sqrt((double)(((w / 2) * w) / 2 + ((h / 2) * h) / 2));
  // A 1 by 1 needle halves to 0 in integers and is refused here, before r is used as a divisor.
  if (r <= 0) return false;
  double q = (double)(w / 2) / (double)r;
  // The arcsine is undefined above 1, and a NaN would spread into all the corners.
  if (q > 1.0) q = 1.0;
  const double a = std::asin(q);
  const double l = angle * kDegreesToRadians;
  // The corners go round the quad in the order of the callers' texture coordinates: top left,
  // bottom left, bottom right, top right of the picture. At angle 0 the top of the picture points
  // right, and at 90 it points up, as y grows downwards. Offsets are cut to whole pixels.
  c[0] = (float)(cx + (int)(r * std::cos(a + l)));
  c[1] = (float)(cy - (int)(r * std::sin(a + l)));
  c[2] = (float)(cx - (int)(r * std::cos(l - a)));
  c[3] = (float)(cy + (int)(r * std::sin(l - a)));
  c[4] = (float)(cx - (int)(r * std::cos(a + l)));
  c[5] = (float)(cy + (int)(r * std::sin(a + l)));
  c[6] = (float)(cx + (int)(r * std::cos(l - a)));
  c[7] = (float)(cy - (int)(r * std::sin(l - a)));
  return true;
}

// The value is held within start and end, so the needle stops at the end of its scale. From 1000
// to 9000, a value of 5000 gives offset 4000 and range 8000, and 9500 gives offset 8000. Either
// output pointer may be null.
void NeedleValue(float value, float start, float end, float *offset, float *range) {
  if (value < start)
    value = start;
  else if (value > end)
    value = end;
  if (range) *range = end - start;
  if (offset) *offset = value - start;
}

uint32_t RpmBarsLit(float rpm, float from, float to, int count) {
  uint32_t lit = 0;
  if (count <= 0) return 0;
  // From 4000 to 8000 with 4 bars the step is 1000. At 6500 rpm the thresholds 4000, 5000 and 6000
  // are passed, so bits 0 to 2 are set and the result is 7. At exactly 4000 nothing is lit. The
  // mask holds 32 bars at most.
  const float step = (to - from) / (float)count;
  for (int k = 0; k < count && k < 32; ++k)
    if (rpm > from + step * (float)k) lit |= 1u << k;
  return lit;
}

void CockpitLapCounter(const char *word, int lapsDone, int raceLaps, bool green, float timeLeft, char *out,
                       size_t size) {
  const char *w = word ? word : "";
  // A lap limit takes precedence over the clock. With word "L", 3 laps done and 12 to run, the
  // text is "L 04/12", counting the lap now being driven.
  if (raceLaps > 0) {
    SafeFormat(out, size, "%s %02d/%02d", w, lapsDone + 1, raceLaps);
    return;
  }
  // Outside the green phase, or once the time has run out, the clock shows dashes.
  if (!green || timeLeft < 0.0f) {
    SafeFormat(out, size, "%s %02d/   -:--:--", w, lapsDone + 1);
    return;
  }
  // Rounded to the nearest second before it is split: 3725.4 becomes 3725 and shows as 1:02:05.
  const int total = (int)(timeLeft + 0.5f);
  SafeFormat(out, size, "%s %02d/   %d:%02d:%02d", w, lapsDone + 1, total / 3600, (total / 60) % 60, total % 60);
}

void CockpitGearText(int gear, char *out, size_t size) {
  if (gear < 0) {
    // The small buffer limits the translated letter to three bytes before it goes to the caller.
    char r[4];
    SafeFormat(r, sizeof r, "%s", dictionary.Translate("R"));
    SafeFormat(out, size, "%s", r);
  } else if (gear == 0) {
    SafeFormat(out, size, "%s", dictionary.Translate("N"));
  } else {
    SafeFormat(out, size, "%d", gear);
  }
}

const char *CockpitSessionGlyph(int sessionKind) {
  if (sessionKind == SESSION_WARMUP) return "HI";
  if (sessionKind == SESSION_RACE) return "CD";
  return "JK";
}

// The index follows the order of kGaugeNames, so a gauge added to one needs its place in the
// other. Engine speed and fuel come from the viewed slot and are 0 without one, while temperatures
// and pressures come from hdVehicle, whichever car is in view.
float GaugeReading(int gauge) {
  const Slot *viewed = CamViewedSlot();
  HudValues hud;
  switch (gauge) {
    case 0:
      return hud.SpeedKmh();
    case 1:
      return viewed ? (float)(HudCarEngineSpeed(*viewed) * kRadPerSecondToRpm) : 0.0f;
    case 2:
      return Fahrenheit(hdVehicle.waterTemperature);
    case 3:
      return Fahrenheit(hdVehicle.oilTemperature);
    case 4:
      // The factor takes kilopascals to pounds per square inch: 400 becomes about 58.
      return (float)(hdVehicle.oilPressure * 0.14503774);
    case 5:
      return (float)(hdVehicle.GetFuelPressure() * 0.14503774);
    case 6:
      return viewed ? viewed->vehicle.fuel : 0.0f;
    default:
      return 0.0f;
  }
}

// Overwrites the pointers without freeing anything, so Release has to come first when a texture or
// polygon is held.
void TvNeedle::Clear() { *this = TvNeedle(); }

void TvNeedle::Release() {
  // The polygon goes before the texture it was created with. Position, size and angles survive a
  // Release, unlike a Clear.
  if (polygon) DestroyPolygon(polygon);
  if (texture) ReleaseTexture(texture);
  polygon = nullptr;
  texture = nullptr;
}

void TvNeedle::LoadTexture(const char *name) {
  // A quad made earlier was created with the old texture, so CreateQuad has to follow each
  // LoadTexture.
  if (texture) ReleaseTexture(texture);
  texture = nullptr;
  if (CreateTexture(&texture, name, 0, 0, 0, 1, 0, NEEDLE_TEXTURE_FLAGS, 0) != 0) texture = nullptr;
}

void TvNeedle::CreateQuad(int x, int y, int w, int h, int layer) {
  (void)layer;
  if (polygon) DestroyPolygon(polygon);
  polygon = nullptr;
  if (CreatePolygon(&polygon, POLYGON_SCREEN, texture, NEEDLE_DRAW_FLAGS, NEEDLE_STAGE) != 0) polygon = nullptr;
  centreX = x;
  centreY = y;
  width = w;
  height = h;
}

void TvNeedle::Update(int index, float startValue, float endValue, Surface *target) {
  // An end value that is not above zero switches the needle off.
  if (!polygon || endValue <= 0.0f) return;
  NeedleValue(GaugeReading(index), startValue, endValue, &valueOffset, &range);
  const float angle = NeedleAngle(direction, startAngle, endAngle, valueOffset, range);
  float c[8];
  if (!NeedleCorners(width, height, centreX, centreY, angle, c)) return;
  static const float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) polygon->SetVertex(i, c[2 * i], c[2 * i + 1], 1.0f, kU[i], kV[i], 0xFFFFFFFFu);
  polygon->Draw(target ? target : screenSurface, nullptr);
}

namespace {

const char *const kGaugeNames[COCKPIT_GAUGES][3] = {
    {"SPEEDO_COCKPIT", nullptr, nullptr},   {"TAC_01", "TACH_01", "TACH_COCKPIT"},
    {"WATERTEMP_COCKPIT", nullptr, nullptr}, {"OILTEMP_COCKPIT", nullptr, nullptr},
    {"OILPRESS_COCKPIT", nullptr, nullptr},  {"FUEL_COCKPIT", nullptr, nullptr},
    {"FUELV_COCKPIT", nullptr, nullptr},
};
const char *const kLedNames[DISPLAY_LEDS] = {"LEDSL", "LEDPSY", "LEDPSR", "LEDLF", "LEDFR", "LEDFY", "LEDFB", "LEDRL"};
enum { LED_SL, LED_PSY, LED_PSR, LED_LF, LED_FR, LED_FY, LED_FB, LED_RL };
const char *const kFontNames[3] = {"fntcmots", "fntcmotm", "fntcmotl"};  // small, medium, large
enum : uint32_t { GAUGE_TEXTURE_FLAGS = 516 };

// A compressed texture cannot be drawn into: the draw would land on whatever target is bound
// (the screen), so its gauge or display is left as loaded.
bool Drawable(const Texture *t) {
  return t && !(t->format >= DISPLAY_FORMAT_DXT1 && t->format <= DISPLAY_FORMAT_DXT5);
}

// The player's vehicle entry: the one of "Vehicle File", else the first.
const VehicleEntry *PlayerEntry() {
  const VehicleEntry *entry = vehicleDatabase.FindByFile(playerFile.vehicleFile.Get());
  if (!entry && vehicleDatabase.count > 0) entry = &vehicleDatabase.entries[0];
  return entry;
}

// The cockpit archive beside the car's graphics file ("X.CAS" -> "X_CPIT.ZEK"); false when the
// entry names no graphics.
bool CockpitArchivePath(char *out, size_t size) {
  const VehicleEntry *entry = PlayerEntry();
  if (!entry || entry->graphicsFile.IsEmpty()) return false;
  SafeFormat(out, size, "%s", entry->graphicsFile.Get());
  char *dot = strrchr(out, '.');
  char *slash = strrchr(out, '/');
  char *back = strrchr(out, '\\');
  // A dot is cut only when it comes after the last separator of either kind. "A.B/CAR" therefore
  // keeps its dot and becomes "A.B/CAR_CPIT.ZEK".
  if (dot && (!slash || dot > slash) && (!back || dot > back)) *dot = 0;
  return SafeAppend(out, size, "_CPIT.ZEK");
}

// Keeps an archive open for the life of the object and closes it however the scope is left. A path
// that is null, empty or cannot be opened leaves mas null, and loading goes on without the
// archive.
class CockpitArchive {
public:
  explicit CockpitArchive(const char *path) {
    if (path && path[0] && Engine::OpenMasFile(&mas, path, false) != 0) mas = nullptr;
  }
  ~CockpitArchive() {
    if (mas) Engine::CloseMasFile(mas, false);
  }

private:
  MasFile *mas = nullptr;
};

// The frame an LED shows: blinking is lit in the second half of each game second.
int Blink(bool on) { return on && std::fmod(frameClocks.gameClock, 1.0) > 0.5 ? 1 : 0; }

}  // namespace

void DisplayPartName(const char *base, int index, const char *extension, char *out, size_t size) {
  // The first part has no number and the second has a 2: index 0 gives "MOTECNL.TGA" and index 1
  // gives "MOTECNL2.TGA".
  if (index > 0)
    SafeFormat(out, size, "%s%d%s", base, index + 1, extension ? extension : "");
  else
    SafeFormat(out, size, "%s%s", base, extension ? extension : "");
}

void DisplayFuelText(float litres, bool gallons, char *out, size_t size) {
  // Rounded to a whole number after a leading space: 50 litres show as " 50", or as " 13" in
  // gallons.
  SafeFormat(out, size, " %.0f", (double)(gallons ? litres * 0.26417205f : litres));
}

void DisplaySpeedText(float kmh, float mph, bool kph, char *out, size_t size) {
  // Cut, not rounded, and filled to three digits: 87.9 shows as "087".
  SafeFormat(out, size, "%.3d", (int)(kph ? kmh : mph));
}

void NeedleGauge::Release() {
  // Polygons go before their textures, and the reset at the end clears the pointers, so a second
  // Release frees nothing twice.
  if (dial) DestroyPolygon(dial);
  if (needle) DestroyPolygon(needle);
  if (dialTexture) ReleaseTexture(dialTexture);
  if (needleTexture) ReleaseTexture(needleTexture);
  *this = NeedleGauge();
}

void CockpitInstruments::LoadGauge(int g, const GaugeSpec &spec) {
  NeedleGauge &gauge = gauges[g];
  gauge.Release();
  targets[g] = nullptr;
  char name[64];
  // The first name that finds a texture wins, and a null ends the list early. After the loop, name
  // still holds the winning file name, which the dial texture is loaded from below.
  for (const char *base : kGaugeNames[g]) {
    if (!base) break;
    SafeFormat(name, sizeof name, "%s.TGA", base);
    if ((targets[g] = FindTexture(name, 1)) != nullptr) break;
  }
  Texture *target = targets[g];
  if (!target) return;
  if (!Drawable(target)) {
    TRACE(1, "Cockpit texture %s is compressed: its needle is not drawn", name);
    // A null target makes Update pass over this gauge, so its picture stays as loaded.
    targets[g] = nullptr;
    return;
  }
  if (CreateTexture(&gauge.dialTexture, name, 0, 0, 0, 1, 0, GAUGE_TEXTURE_FLAGS, 0) != 0) gauge.dialTexture = nullptr;
  gauge.dialX = gauge.dialY = 0;
  gauge.dialWidth = target->width;
  gauge.dialHeight = target->height;
  if (CreatePolygon(&gauge.dial, POLYGON_SCREEN, gauge.dialTexture, NEEDLE_DRAW_FLAGS, NEEDLE_STAGE) != 0)
    gauge.dial = nullptr;
  if (gauge.dial) {
    const float w = (float)target->width, h = (float)target->height;
    gauge.dial->SetVertex(0, 0.0f, 0.0f, 1.0f, 0, 0, 0xFFFFFFFFu);
    gauge.dial->SetVertex(1, 0.0f, h, 1.0f, 0, 1, 0xFFFFFFFFu);
    gauge.dial->SetVertex(2, w, h, 1.0f, 1, 1, 0xFFFFFFFFu);
    gauge.dial->SetVertex(3, w, 0.0f, 1.0f, 1, 0, 0xFFFFFFFFu);
  }
  if (CreateTexture(&gauge.needleTexture, "NEEDLE_01.TGA", 0, 0, 0, 1, 0, GAUGE_TEXTURE_FLAGS, 0) != 0)
    gauge.needleTexture = nullptr;
  if (gauge.needleTexture) {
    // The needle turns about the middle of the target texture. Its size is the picture's size
    // times the two factors of the entry, so a 64 wide picture with a factor of 0.5 is drawn 32
    // wide.
    gauge.centreX = target->width / 2;
    gauge.centreY = target->height / 2;
    gauge.needleWidth = (int)((float)gauge.needleTexture->width * spec.needle1);
    gauge.needleHeight = (int)((float)gauge.needleTexture->height * spec.needle2);
    if (CreatePolygon(&gauge.needle, POLYGON_SCREEN, gauge.needleTexture, NEEDLE_DRAW_FLAGS, NEEDLE_STAGE) != 0)
      gauge.needle = nullptr;
  }
  // The direction is fixed at 0 here, so the needle turns clockwise from range3 to range4.
  gauge.direction = 0;
  gauge.startAngle = spec.range3;
  gauge.endAngle = spec.range4;
}

void CockpitInstruments::UpdateGauge(int g) {
  NeedleGauge &gauge = gauges[g];
  Texture *target = targets[g];
  // The needle polygon may be missing although the target was found, when its texture or polygon
  // could not be created.
  if (!target || !gauge.needle || endValues[g] <= 0.0f) return;
  NeedleValue(GaugeReading(g), startValues[g], endValues[g], &gauge.valueOffset, &gauge.range);
  const float angle = NeedleAngle(gauge.direction, gauge.startAngle, gauge.endAngle, gauge.valueOffset, gauge.range);
  float c[8];
  if (!NeedleCorners(gauge.needleWidth, gauge.needleHeight, gauge.centreX, gauge.centreY, angle, c)) return;
  static const float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) gauge.needle->SetVertex(i, c[2 * i], c[2 * i + 1], 1.0f, kU[i], kV[i], 0xFFFFFFFFu);
  // The texture goes back to its loaded dial before the needle is drawn over it.
  target->Refresh(SURFACE_SYSTEM_TEXTURE, SURFACE_VIDEO_TEXTURE);
  gauge.needle->Draw(target, nullptr);
  // Counts the needles drawn since CockpitInstruments::Update last set it to zero.
  ++drawnGauges;
}

int DigitalDisplay::Load(int index, const CockpitDisplay &config, const char *cockpitArchive) {
  // Frees what an earlier Load made, so a display can be loaded again without leaking fonts or
  // surfaces.
  Release();
  char name[64];
  DisplayPartName("MOTECNL", index, ".TGA", name, sizeof name);
  texture = FindTexture(name, 1);
  if (texture && !Drawable(texture)) {
    TRACE(1, "Cockpit texture %s is compressed: the display's readouts are not drawn", name);
    texture = nullptr;
  }
  // Parts count from 0 and displays from 1, with the first display unmarked: bar 3 is "RPMBAR3" on
  // the first display and "RPMBAR3_2" on the second.
  const auto partName = [index](const char *base, int k, char *out, size_t size) {
    if (index > 0)
      SafeFormat(out, size, "%s%d_%d", base, k, index + 1);
    else
      SafeFormat(out, size, "%s%d", base, k);
  };
  // Held between 0 and DISPLAY_MAX_BARS because the loops here and in Update index bars with it. A
  // material that is not found stays null and is passed over when the frames are set.
  barCount = config.rpmBars < 0 ? 0 : config.rpmBars > DISPLAY_MAX_BARS ? DISPLAY_MAX_BARS : config.rpmBars;
  barFrom = config.rpmBarsRange[0];
  barTo = config.rpmBarsRange[1];
  for (int k = 0; k < barCount; ++k) {
    partName("RPMBAR", k, name, sizeof name);
    bars[k] = FindMaterial(name, nullptr, false);
  }
  lightCount = config.rpmLights < 0 ? 0 : config.rpmLights > DISPLAY_MAX_BARS ? DISPLAY_MAX_BARS : config.rpmLights;
  lightFrom = config.rpmLightsRange[0];
  lightTo = config.rpmLightsRange[1];
  for (int k = 0; k < lightCount; ++k) {
    partName("RPMLIGHT", k, name, sizeof name);
    lights[k] = FindMaterial(name, nullptr, false);
  }
  // Stays null without a scene or an instance name. The lamps are then switched on the car's
  // cockpit instance alone.
  instance = vidMan.scene && config.instance[0] ? vidMan.scene->FindInstance(config.instance, nullptr) : nullptr;
  for (int k = 0; k < DISPLAY_TEXT_COUNT; ++k) texts[k] = config.texts[k];
  pageSwitch = config.modesPresent;
  origin[0] = config.modesPos[0];
  origin[1] = config.modesPos[1];
  glyphMask = config.sessionMask;
  for (int k = 0; k < DISPLAY_SESSION_COUNT; ++k) {
    glyphPos[k][0] = config.sessionPos[k][0];
    glyphPos[k][1] = config.sessionPos[k][1];
  }
  for (int k = 0; k < DISPLAY_LEDS; ++k) {
    DisplayPartName(kLedNames[k], index, "", name, sizeof name);
    leds[k] = FindMaterial(name, nullptr, false);
  }
  // Opened before the fonts and backgrounds are loaded and held until the function returns.
  CockpitArchive archive(cockpitArchive);
  // Becomes 1 when a font or background fails, but loading continues, so whatever did load is
  // still used.
  int result = 0;
  for (int k = 0; k < 3; ++k) {
    DisplayPartName(kFontNames[k], index, ".BMP", name, sizeof name);
    if (LoadFont(name, 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &fonts[k]) != 0) {
      fonts[k] = nullptr;
      result = 1;
    }
  }
  if (texture) {
    DisplayPartName("MOTECNL", index, ".TGA", name, sizeof name);
    // Both backgrounds are created in the texture's own format because Update copies them straight
    // into it.
    if (CreateSurface(&unlit, name, (int)texture->format, 0) != 0) {
      unlit = nullptr;
      result = 1;
    }
    DisplayPartName("MOTECL", index, ".TGA", name, sizeof name);
    if (CreateSurface(&lit, name, (int)texture->format, 0) != 0) {
      lit = nullptr;
      result = 1;
    }
  }
  return result;
}

void DigitalDisplay::Release() {
  for (Font *&f : fonts) {
    if (f) ReleaseFont(f);
    f = nullptr;
  }
  // The surfaces and fonts were created by Load and are freed here. The texture, materials and
  // instance were merely found, so the reset just forgets them.
  if (unlit) ReleaseSurface(unlit);
  if (lit) ReleaseSurface(lit);
  *this = DigitalDisplay();
}

void DigitalDisplay::DrawText(const char *text, int size, int align, int x, int y) {
  Font *font = size >= 0 && size < 3 ? fonts[size] : nullptr;
  // A missing font, texture or text makes the call do nothing, so callers need not test for them.
  if (!font || !texture || !text || !*text) return;
  if (align == DISPLAY_RIGHT || align == DISPLAY_CENTER) {
    int w = 0;
    font->GetTextExtent(text, &w, nullptr, 0);
    // For a text 60 wide at x 200, right alignment starts it at 140 and centring at 170. With
    // other alignments x is the left edge.
    x -= align == DISPLAY_RIGHT ? w : w / 2;
  }
  ::DrawText(font, text, x, y, texture, 0);
}

void DigitalDisplay::Update() {
  const Slot *viewed = CamViewedSlot();
  Instance *cockpit = viewed ? viewed->vehicle.graphics.cockpit : nullptr;
  // Sets the frame on both the viewed car's cockpit and the display's own instance, either of
  // which may be null.
  const auto setFrame = [&](Material *m, int frame) {
    if (!m) return;
    if (cockpit) cockpit->SetTextureFrame(frame, m, 1);
    if (instance) instance->SetTextureFrame(frame, m, 1);
  };
  HudValues hud;
  const int pit = hud.PitState();
  const bool inBox = viewed && viewed->vehicle.pitAction.state == PIT_IN_BOX;
  setFrame(leds[LED_SL], Blink(hud.OverheatWarning()));
  setFrame(leds[LED_PSY], pit == 1 ? 1 : 0);
  setFrame(leds[LED_PSR], pit == 2 ? 1 : 0);
  // Disqualification blinks and takes precedence over a penalty, which is lit steadily.
  setFrame(leds[LED_FR], hud.IsDisqualified() ? Blink(true) : hud.HasPenalty() ? 1 : 0);
  setFrame(leds[LED_FY], Blink(hud.YellowFlag()));
  setFrame(leds[LED_FB], Blink(hud.BlueFlag()));
  setFrame(leds[LED_RL], Blink(inBox));
  setFrame(leds[LED_LF], Blink(hud.FuelWarning()));
  const float rpm = viewed ? (float)(HudCarEngineSpeed(*viewed) * kRadPerSecondToRpm) : 0.0f;
  // Bit k of the mask decides frame 1 or 0 of bar k. The lights below work the same way with their
  // own range and count.
  const uint32_t barsLit = RpmBarsLit(rpm, barFrom, barTo, barCount);
  for (int k = 0; k < barCount; ++k) setFrame(bars[k], (barsLit >> k) & 1u ? 1 : 0);
  const uint32_t lightsLit = RpmBarsLit(rpm, lightFrom, lightTo, lightCount);
  for (int k = 0; k < lightCount; ++k) setFrame(lights[k], (lightsLit >> k) & 1u ? 1 : 0);
  // The lamps are already set by now, so a display without a texture or one of these fonts still
  // shows them. A missing medium font does not stop the display, as DrawText skips the texts of
  // that size.
  if (!texture || !fonts[DISPLAY_LARGE] || !fonts[DISPLAY_SMALL]) return;
  // Copying the background over the whole texture wipes the text of the previous update, so it has
  // to come before any drawing.
  Surface *background = viewed && viewed->vehicle.graphics.headlightShown ? lit : unlit;
  if (background && renderer)
    renderer->BlitSurfaceRect(background, 0, 0, texture, 0, 0, texture->width, texture->height, 0, 0, 0);
  char value[64];
  static const char *const kLabels[DISPLAY_TEXT_COUNT] = {"G", "UV", "EF", "LM"};
  for (int k = 0; k < DISPLAY_TEXT_COUNT; ++k) {
    const DisplayText &t = texts[k];
    // Heading and value are switched separately, so a field may show either one alone.
    if (t.headingPresent) DrawText(kLabels[k], t.headingSize, t.headingAlign, t.headingPos[0], t.headingPos[1]);
    if (!t.valuePresent) continue;
    value[0] = 0;
    switch (k) {
      case DISPLAY_FUEL:
        DisplayFuelText(viewed ? viewed->vehicle.fuel : 0.0f, playerFile.measurementUnits.value == 1, value,
                        sizeof value);
        break;
      case DISPLAY_SPEED:
        DisplaySpeedText(hud.SpeedKmh(), hud.SpeedMph(), playerFile.speedUnits.value != 0, value, sizeof value);
        break;
      case DISPLAY_GEAR:
        CockpitGearText(hud.Gear(), value, sizeof value);
        break;
      default:
        hud.LapTimeTextShort(value, sizeof value);
        break;
    }
    DrawText(value, t.valueSize, t.valueAlign, t.valuePos[0], t.valuePos[1]);
  }
  // The extra line is drawn only while the on-screen display is set to HUD_NONE.
  if (pageSwitch && onScreen.mode == HUD_NONE) {
    char page[96];
    if (game.sessionKind == SESSION_RACE) {
      // A result of INT_MAX is passed on as 0, which makes CockpitLapCounter show the remaining
      // time instead of a lap total.
      const int laps = steward.GetRaceLaps();
      const bool green = game.sessionPhase == SPHASE_GREEN;
      CockpitLapCounter(dictionary.Translate("L"), viewed ? viewed->scoring.laps : 0,
                        laps == INT_MAX ? 0 : laps, green, steward.phaseEnd - steward.GetSessionTime(), page,
                        sizeof page);
    } else {
      char best[32], delta[32];
      hud.BestLapTextShort(best, sizeof best);
      hud.SplitDeltaTextShort(delta, sizeof delta);
      SafeFormat(page, sizeof page, "%s   %s", best, delta);
    }
    DrawText(page, DISPLAY_SMALL, DISPLAY_LEFT, origin[0] + 96, origin[1] + 190);
  }
  // Any session that is neither warm-up nor race counts as practice. The result picks both the bit
  // in glyphMask and the glyph's position.
  const int session = game.sessionKind == SESSION_WARMUP ? DISPLAY_WARMUP
                      : game.sessionKind == SESSION_RACE ? DISPLAY_RACE
                                                         : DISPLAY_PRACTICE;
  if (glyphMask & (1 << session))
    DrawText(CockpitSessionGlyph(game.sessionKind), DISPLAY_LARGE, DISPLAY_LEFT, glyphPos[session][0],
             glyphPos[session][1]);
}

int CockpitInstruments::Init() {
  // A second call changes nothing, so Release has to run before another car can be loaded.
  if (loaded) return 1;
  const VehicleEntry *entry = PlayerEntry();
  // Everything the instruments draw into belongs to the cockpit model of a loaded track scene.
  if (entry && vidMan.scene) {
    char path[512];
    const bool hasArchive = CockpitArchivePath(path, sizeof path);
    {
      // This block closes the archive before the displays are loaded, as each of them opens it
      // again for itself.
      CockpitArchive archive(hasArchive ? path : nullptr);
      for (int g = 0; g < COCKPIT_GAUGES; ++g) {
        const GaugeSpec &spec = entry->gauges[g].cockpit;
        // The first two ranges are the values at the ends of the scale. LoadGauge takes the last
        // two as the angles that belong to them.
        startValues[g] = spec.range1;
        endValues[g] = spec.range2;
        LoadGauge(g, spec);
      }
    }
    displayCount = entry->digitalDisplayCount < 0                 ? 0
                   : entry->digitalDisplayCount > COCKPIT_DISPLAYS ? COCKPIT_DISPLAYS
                                                                   : entry->digitalDisplayCount;
    for (int i = 0; i < displayCount; ++i)
      if (displays[i].Load(i, entry->displays[i], hasArchive ? path : nullptr) != 0)
        TRACE(1, "Cockpit display %d of %s lacks a font or a background", i + 1, entry->path.Get());
    int found = 0;
    for (Texture *t : targets) found += t != nullptr;
    TRACE(2, "Cockpit instruments of %s: %d gauge textures, %d displays", entry->path.Get(), found, displayCount);
  }
  // Set even without an entry or a scene, so Init does not try again until Release clears it.
  loaded = true;
  return 1;
}

void CockpitInstruments::Update() {
  drawnGauges = 0;
  const Slot *player = dynMan.playerSlot;
  // Comes before the view tests, so a new car's instruments load even while the cockpit is not
  // shown. The flag is cleared first, which makes this a single attempt.
  if (reloadPending && player && player->vehicle.graphics.root.instance) {
    reloadPending = false;
    Init();
  }
  // While a replay file is viewed nobody drives: the dashboard shown is that of the car in view.
  const Slot *shown = game.replayMode == REPLAY_VIEWING ? CamViewedSlot() : player;
  // Nothing is drawn unless the instruments are loaded, the shown car is in view mode 1 and the
  // player's setting is 1.
  if (!loaded || !shown || shown->vehicle.graphics.viewMode != 1 || playerFile.showMoTeCInCockpit.value != 1) return;
  for (int g = 0; g < COCKPIT_GAUGES; ++g)
    if (targets[g]) UpdateGauge(g);
  for (int i = 0; i < displayCount; ++i) displays[i].Update();
}

void CockpitInstruments::Release() {
  for (DigitalDisplay &d : displays) d.Release();
  for (NeedleGauge &g : gauges) g.Release();
  // The targets were found by name and not created here, so they are forgotten and not released.
  for (Texture *&t : targets) t = nullptr;
  displayCount = 0;
  loaded = false;
  reloadPending = false;
}

void CockpitInstruments::OnCarChanged() {
  // Release clears reloadPending, so the flag has to be set after it. In the other order Update
  // would not load the new car's instruments.
  Release();
  reloadPending = true;
}

void CockpitInstruments::SetDisplaysVisible(bool visible) {
  // Hides or shows the models of the displays. Loading and drawing go on as before, and a display
  // without an instance is passed over.
  for (int i = 0; i < displayCount; ++i)
    if (displays[i].instance) {
      if (visible)
        displays[i].instance->Show();
      else
        displays[i].instance->Hide();
    }
}

}  // namespace ktrn
