// Where the sun stands: from the track's latitude, its north direction and the day of the year,
// the sun's world position for any hour angle. The circle the sun draws in a day is centred
// on C and spanned by U and V: position(h) = C + cos(h) V + sin(h) U.
#pragma once
#include "engine/vecmath.h"

namespace ktrn {

struct SunModel {
  float latitude = 0.0f;         // degrees
  float northDirection = 245.0f; // degrees
  float yearFraction = 0.0f;     // 0..1 from January 1
  Vector3 centre{0.0f, 0.0f, 0.0f};
  Vector3 axisU{1.0f, 0.0f, 0.0f};
  Vector3 axisV{0.0f, 0.0f, 0.0f};

  void Set(float latitudeDegrees, float northDegrees, float fraction);
  // The sun's position (metres, world axes) at hour angle h (radians; midnight 0).
  Vector3 Position(float hourAngle) const;
  // The unit direction towards the sun at a time of day (seconds after midnight); the zero
  // vector stays zero.
  Vector3 Direction(float timeOfDay) const;
};

// The year fraction of a race date such as "July 1": the month is its first three letters
// (any case). An unknown month or unreadable text gives 0.22.
float RaceDateFraction(const char *date);
// Daylight from the time of day: 0 before 04:00, rising to 1 at 06:00, 1 to 18:00, falling to
// 0 at 20:00.
float DaylightFactor(float timeOfDay);

}  // namespace ktrn
