// Cockpit instruments: the needle gauges and the digital display drawn into the cockpit's
// textures, and the needle records the dial panels share. The needle and bar rules are free
// functions so that they can be checked without a car.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gamesetup/vehicleentry.h"

struct Polygon;
struct Texture;
struct Surface;
struct Font;
struct Material;
struct Instance;

namespace ktrn {

// The needle's angle in degrees: direction 0 sweeps clockwise from the start angle (through
// 360 - (end - start) when end > start), 1 counter-clockwise, any other stays at the start.
float NeedleAngle(int direction, float startAngle, float endAngle, float valueOffset, float range);
// The needle quad's four corners (x, y pairs) about its centre for an angle; false (nothing to
// draw) when the width or height is 0 or less.
bool NeedleCorners(int width, int height, int centreX, int centreY, float angle, float corners[8]);
// The value clamped to [start, end] (the lower bound tested first); offset and range out.
void NeedleValue(float value, float start, float end, float *offset, float *range);
// Bit k set when bar k of n between from and to lights at that engine speed (rpm).
uint32_t RpmBarsLit(float rpm, float from, float to, int count);
// The digital display's page text: in a race with known laps "L 05/20"; otherwise, in the
// green phase, the time left "L 05/   0:12:34", else "L 05/   -:--:--".
void CockpitLapCounter(const char *word, int lapsDone, int raceLaps, bool green, float timeLeft, char *out, size_t size);
// The gear text: the translated "R" (3 characters at most) for reverse, the translated "N" for
// neutral, else the number. Only the one word shown is looked up: the dictionary answers every
// look-up in the same buffer.
void CockpitGearText(int gear, char *out, size_t size);
// The session glyph of the display: "HI" warm-up, "CD" race, "JK" otherwise.
const char *CockpitSessionGlyph(int sessionKind);

// A needle of the dial panels.
struct TvNeedle {
  Polygon *polygon = nullptr;
  Texture *texture = nullptr;
  int direction = 0;
  float startAngle = 0.0f, endAngle = 0.0f;
  float valueOffset = 0.0f, range = 0.0f;
  int centreX = 0, centreY = 0, width = 0, height = 0;

  void Clear();
  void Release();
  void LoadTexture(const char *name);
  void CreateQuad(int x, int y, int w, int h, int layer);
  // Reads gauge `index` of the viewed car, places the needle and draws it into the target.
  void Update(int index, float startValue, float endValue, Surface *target);
};

// The value a gauge reads from the cars (speed, engine speed, temperatures in F, pressures in
// psi, fuel in litres).
float GaugeReading(int gauge);

enum { COCKPIT_GAUGES = 7, COCKPIT_DISPLAYS = 3, DISPLAY_LEDS = 8, DISPLAY_MAX_BARS = 32 };

// A needle gauge drawn into one of the cockpit's textures.
struct NeedleGauge {
  Polygon *dial = nullptr, *needle = nullptr;
  Texture *dialTexture = nullptr, *needleTexture = nullptr;
  int direction = 0;
  float startAngle = 0.0f, endAngle = 0.0f;
  float valueOffset = 0.0f, range = 0.0f;
  int dialX = 0, dialY = 0, dialWidth = 0, dialHeight = 0;
  float uScale = 1.0f, vScale = 1.0f;
  int centreX = 0, centreY = 0, needleWidth = 0, needleHeight = 0;

  void Release();
};

// A digital data display of the cockpit: shift lights, warning LEDs and text readouts drawn
// into the display's texture.
struct DigitalDisplay {
  Font *fonts[3] = {};  // by text size: small, medium, large
  Texture *texture = nullptr;
  Surface *unlit = nullptr, *lit = nullptr;
  Material *leds[DISPLAY_LEDS] = {};
  Material *bars[DISPLAY_MAX_BARS] = {};
  int barCount = 0;
  float barFrom = 0.0f, barTo = 0.0f;
  Material *lights[DISPLAY_MAX_BARS] = {};
  int lightCount = 0;
  float lightFrom = 0.0f, lightTo = 0.0f;
  Instance *instance = nullptr;
  DisplayText texts[DISPLAY_TEXT_COUNT] = {};
  int pageSwitch = 0;
  int origin[2] = {};
  int glyphMask = 0;
  int glyphPos[DISPLAY_SESSION_COUNT][2] = {};

  // Display i of the vehicle entry (names of display i > 0 carry the suffix i + 1); 0, or 1
  // when a font or a background could not be made.
  int Load(int index, const CockpitDisplay &config, const char *cockpitArchive);
  void Update();
  void Release();
  // Draws a text into the display's texture: x is the left edge, the right edge (1) or the
  // centre (2).
  void DrawText(const char *text, int size, int align, int x, int y);
};

// The names the display's parts go by: "%s" for display 0, "%s%d" with index + 1 otherwise.
void DisplayPartName(const char *base, int index, const char *extension, char *out, size_t size);
// The fuel, speed and gear values of the display's readouts.
void DisplayFuelText(float litres, bool gallons, char *out, size_t size);
void DisplaySpeedText(float kmh, float mph, bool kph, char *out, size_t size);

class CockpitInstruments {
public:
  bool loaded = false;
  int displayCount = 0;
  DigitalDisplay displays[COCKPIT_DISPLAYS];
  Texture *targets[COCKPIT_GAUGES] = {};
  NeedleGauge gauges[COCKPIT_GAUGES];
  float startValues[COCKPIT_GAUGES] = {};
  float endValues[COCKPIT_GAUGES] = {};
  int drawnGauges = 0;  // the needles drawn in the last Update, for whoever watches

  bool reloadPending = false;  // released for another car: loaded again once it is built

  int Init();
  // Draws the gauges and displays; first loads them again for a car that took the place of the
  // one they were made for, once that car's model exists.
  void Update();
  void Release();
  // The player's car was replaced (a network session loaded another car into its slot): the
  // instruments let go of the old car's textures now and follow the new car.
  void OnCarChanged();
  void SetDisplaysVisible(bool visible);
  // The gauge's target: the first texture of its names found among the loaded ones; then its
  // dial and needle from the cockpit archive.
  void LoadGauge(int gauge, const GaugeSpec &spec);
  void UpdateGauge(int gauge);
};

}  // namespace ktrn
