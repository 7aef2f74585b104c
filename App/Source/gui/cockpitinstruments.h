// Cockpit instruments: the needle gauges and the digital display drawn into the cockpit's
// textures, and the needle records the dial panels share. The needle and bar rules are free
// functions so that they can be checked without a car.
#pragma once
#include <cstddef>
#include <cstdint>

struct Polygon;
struct Texture;
struct Surface;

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
// The gear text: the translated "R" (3 characters at most), "N", or the number.
void CockpitGearText(int gear, const char *reverse, const char *neutral, char *out, size_t size);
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

class CockpitInstruments {
public:
  bool loaded = false;
  int displayCount = 0;

  int Init();
  void Update();
  void Release();
  void SetDisplaysVisible(bool visible);
};

}  // namespace ktrn
