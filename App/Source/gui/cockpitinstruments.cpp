#include "gui/cockpitinstruments.h"

#include <cmath>

#include "engine/scene/polygon.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "gui/hudvalues.h"
#include "physics/hdvehicle.h"
#include "presentation/camman.h"
#include "shell/gametypes.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
// The factor the needle angle takes to radians, and engine speed to rpm, as the data expects.
const double kDegreesToRadians = 0.017454330;
const double kRadPerSecondToRpm = 9.549296585513721;
enum : uint32_t { NEEDLE_TEXTURE_FLAGS = 516, NEEDLE_DRAW_FLAGS = 32, NEEDLE_STAGE = 3136 };

float Fahrenheit(double kelvin) {
  const double c = kelvin - 273.16;
  return float((c + 40.0) * 1.8 - 40.0);
}
}  // namespace

float NeedleAngle(int direction, float s, float e, float valueOffset, float range) {
  const float f = range != 0.0f ? valueOffset / range : 0.0f;
  if (direction == 0) return s - f * (s > e ? s - e : 360.0f - (e - s));
  if (direction == 1) return s + f * (s > e ? 360.0f - (s - e) : e - s);
  return s;
}

bool NeedleCorners(int w, int h, int cx, int cy, float angle, float c[8]) {
  if (w <= 0 || h <= 0) return false;  // no gauge keys: the arcsine below would divide by zero
  const int r = (int)std::sqrt((double)(((w / 2) * w) / 2 + ((h / 2) * h) / 2));
  if (r <= 0) return false;
  double q = (double)(w / 2) / (double)r;
  if (q > 1.0) q = 1.0;
  const double a = std::asin(q);
  const double l = angle * kDegreesToRadians;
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
  const float step = (to - from) / (float)count;
  for (int k = 0; k < count && k < 32; ++k)
    if (rpm > from + step * (float)k) lit |= 1u << k;
  return lit;
}

void CockpitLapCounter(const char *word, int lapsDone, int raceLaps, bool green, float timeLeft, char *out,
                       size_t size) {
  const char *w = word ? word : "";
  if (raceLaps > 0) {
    SafeFormat(out, size, "%s %02d/%02d", w, lapsDone + 1, raceLaps);
    return;
  }
  if (!green || timeLeft < 0.0f) {
    SafeFormat(out, size, "%s %02d/   -:--:--", w, lapsDone + 1);
    return;
  }
  const int total = (int)(timeLeft + 0.5f);
  SafeFormat(out, size, "%s %02d/   %d:%02d:%02d", w, lapsDone + 1, total / 3600, (total / 60) % 60, total % 60);
}

void CockpitGearText(int gear, const char *reverse, const char *neutral, char *out, size_t size) {
  if (gear < 0) {
    char r[4];
    SafeFormat(r, sizeof r, "%s", reverse ? reverse : "R");
    SafeFormat(out, size, "%s", r);
  } else if (gear == 0) {
    SafeFormat(out, size, "%s", neutral ? neutral : "N");
  } else {
    SafeFormat(out, size, "%d", gear);
  }
}

const char *CockpitSessionGlyph(int sessionKind) {
  if (sessionKind == SESSION_WARMUP) return "HI";
  if (sessionKind == SESSION_RACE) return "CD";
  return "JK";
}

float GaugeReading(int gauge) {
  const Slot *viewed = CamViewedSlot();
  HudValues hud;
  switch (gauge) {
    case 0:
      return hud.SpeedKmh();
    case 1:
      return viewed ? (float)(viewed->vehicle.engineSpeed * kRadPerSecondToRpm) : 0.0f;
    case 2:
      return Fahrenheit(hdVehicle.waterTemperature);
    case 3:
      return Fahrenheit(hdVehicle.oilTemperature);
    case 4:
      return (float)(hdVehicle.oilPressure * 0.14503774);
    case 5:
      return (float)(hdVehicle.GetFuelPressure() * 0.14503774);
    case 6:
      return viewed ? viewed->vehicle.fuel : 0.0f;
    default:
      return 0.0f;
  }
}

void TvNeedle::Clear() { *this = TvNeedle(); }

void TvNeedle::Release() {
  if (polygon) DestroyPolygon(polygon);
  if (texture) ReleaseTexture(texture);
  polygon = nullptr;
  texture = nullptr;
}

void TvNeedle::LoadTexture(const char *name) {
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
  if (!polygon || endValue <= 0.0f) return;
  NeedleValue(GaugeReading(index), startValue, endValue, &valueOffset, &range);
  const float angle = NeedleAngle(direction, startAngle, endAngle, valueOffset, range);
  float c[8];
  if (!NeedleCorners(width, height, centreX, centreY, angle, c)) return;
  static const float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) polygon->SetVertex(i, c[2 * i], c[2 * i + 1], 1.0f, kU[i], kV[i], 0xFFFFFFFFu);
  polygon->Draw(target ? target : screenSurface, nullptr);
}

int CockpitInstruments::Init() {
  if (loaded) return 1;
  // The cockpit model's gauge and display textures are not part of the sample cars: the
  // instruments load nothing yet and draw nothing.
  displayCount = 0;
  loaded = true;
  return 1;
}

void CockpitInstruments::Update() {}

void CockpitInstruments::Release() { loaded = false; }

void CockpitInstruments::SetDisplaysVisible(bool) {}

}  // namespace ktrn
