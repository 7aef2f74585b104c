/*
 * Works out the sun's place from latitude, north direction and date, and turns race dates and
 * clock times into the numbers that needs. Set must run first: it builds the circle of one day,
 * and Position and Direction read it. RaceDateFraction and DaylightFactor keep no state.
 */
#include "presentation/sunmodel.h"

#include <cmath>
#include <cstdio>

#include "engine/str.h"

namespace ktrn {

namespace {
constexpr float kDegrees = 0.017453292f;
constexpr float kSunDistance = 149669003264.0f;  // metres
constexpr float kTwoPi = 6.2831853f;
constexpr float kHourAngle = 7.2722054e-5f;  // 2 pi / 86400
}  // namespace

void SunModel::Set(float latitudeDegrees, float northDegrees, float fraction) {
  latitude = latitudeDegrees;
  northDirection = northDegrees;
  yearFraction = fraction;
  const float lat = latitudeDegrees * kDegrees, north = northDegrees * kDegrees;
  // The tilt swings by 0.41 radians (23.5 degrees) over the year and peaks at fraction 0.47, about
  // day 172, in late June.
  const float declination = 0.41015238f * std::cos(kTwoPi * (fraction - 0.47f));
  const float cl = std::cos(lat), sl = std::sin(lat), cn = std::cos(north), sn = std::sin(north);
  const Vector3 pole{-sn * cl, sl, -cn * cl};
  pole.Scale(kSunDistance * std::sin(declination), centre);
  axisU = Vector3{-cn * cl, 0.0f, sn * cl};
  if (axisU.IsZero())
    axisU = Vector3{1.0f, 0.0f, 0.0f};
  else
    axisU.Normalize();
  // V is taken while U still has unit length. It is perpendicular to the unit pole, so V is a unit
  // vector too, and both can then be scaled by the same radius.
  Vector3::Cross(axisU, pole, axisV);
  const float radius = kSunDistance * std::cos(declination);
  axisU.Scale(radius, axisU);
  axisV.Scale(radius, axisV);
}

Vector3 SunModel::Position(float hourAngle) const {
  const float c = std::cos(hourAngle), s = std::sin(hourAngle);
  return Vector3{centre.x + c * axisV.x + s * axisU.x, centre.y + c * axisV.y + s * axisU.y,
                 centre.z + c * axisV.z + s * axisU.z};
}

Vector3 SunModel::Direction(float timeOfDay) const {
  Vector3 p = Position(timeOfDay * kHourAngle);
  if (p.Length() > 0.0f) p.Normalize();
  return p;
}

float RaceDateFraction(const char *date) {
  static const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const float kOffset[12] = {0.5f,    31.5f,   59.75f,  89.75f,  119.75f, 150.75f,
                                    180.75f, 211.75f, 242.75f, 272.75f, 303.75f, 333.75f};
  char month[64] = {};
  int day = 0;
  if (!date || sscanf(date, "%63s %d", month, &day) != 2) return 0.22f;
  for (int m = 0; m < 12; ++m)
    if (CompareNoCaseN(month, kMonths[m], 3) == 0) {
      // "July 1" gives (1 + 180.75) * 0.0027378509, about 0.498. The clamp catches day numbers
      // outside the month.
      const float f = (float(day) + kOffset[m]) * 0.0027378509f;
      return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
  return 0.22f;
}

float DaylightFactor(float t) {
  if (t < 14400.0f) return 0.0f;
  if (t < 21600.0f) return (t - 14400.0f) / 7200.0f;
  if (t <= 64800.0f) return 1.0f;
  if (t < 72000.0f) return (72000.0f - t) / 7200.0f;
  return 0.0f;
}

}  // namespace ktrn
