#include "presentation/weather.h"

#include "shell/trace.h"

namespace ktrn {

GRes Weather::Init() {
  TRACE(2, "Entered Weather::Init()");
  return 0;
}

GRes Weather::Restart(bool) {
  TRACE(2, "Entered Weather::Restart()");
  return 0;
}

void Weather::Update() {}

float Weather::GetWetnessAtOffset(float distance) const {
  // How far across from the on-path to the off-path wetness the profile lies, every 0.25 m:
  // the line itself is drier a little off its centre, where the cars run most.
  static const float kProfile[16] = {0.05f, 0.03f, 0.01f, 0.0f, 0.01f, 0.06f, 0.14f, 0.25f,
                                     0.37f, 0.5f,  0.63f, 0.75f, 0.86f, 0.94f, 0.99f, 1.0f};
  const float on = conditions.onPathWetness, off = conditions.offPathWetness;
  if (!(distance < 3.75f)) return on + (off - on) * kProfile[15];
  const float x = distance > 0.0f ? distance * 4.0f : 0.0f;
  const int i = (int)x;
  const float a = on + (off - on) * kProfile[i], b = on + (off - on) * kProfile[i + 1];
  return a + (b - a) * (x - (float)i);
}

GRes Weather::Post() {
  TRACE(2, "Entered Weather::Post()");
  return 0;
}

}  // namespace ktrn
