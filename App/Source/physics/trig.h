// Sine and cosine for the car's step, within about one unit in the last place of the library's.
// The library's own calls save and restore the rounding mode on every call, which costs more
// than the arithmetic at the small angles and bump phases the step takes by the hundred.
#pragma once

#include <cmath>

namespace ktrn {

namespace trig {

// Pi / 2 in three parts: the first two have 33 significant bits, so that n times either is
// exact for the quadrant counts taken here (below 2^20).
inline constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
inline constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
inline constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
inline constexpr double kTwoOverPi = 0.6366197723675814;
// Beyond this the quadrant count no longer fits the exact products above.
inline constexpr double kLargest = 1e5;

// The series of sine and cosine, for |r| at most a little over pi / 4; the terms left out are
// below 1e-16 of the result there. The terms are summed in pairs (by r^4), which shortens the
// chain of dependent multiplications.
inline double SineSeries(double r) {
  const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const double a = -1.0 / 6.0 + r2 * (1.0 / 120.0);
  const double b = -1.0 / 5040.0 + r2 * (1.0 / 362880.0);
  const double c = -1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0);
  const double d = -1.0 / 1307674368000.0;
  return r + r * r2 * ((a + r4 * b) + r8 * (c + r4 * d));
}

inline double CosineSeries(double r) {
  const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const double a = 1.0 / 24.0 + r2 * (-1.0 / 720.0);
  const double b = 1.0 / 40320.0 + r2 * (-1.0 / 3628800.0);
  const double c = 1.0 / 479001600.0 + r2 * (-1.0 / 87178291200.0);
  const double d = 1.0 / 20922789888000.0;
  return 1.0 - 0.5 * r2 + r4 * ((a + r4 * b) + r8 * (c + r4 * d));
}

// The short series for |r| below kSmall (the turns of one step): the terms left out are below
// 1e-17 of the result there.
inline constexpr double kSmall = 0.125;
inline double SmallSine(double r) {
  const double r2 = r * r;
  return r + r * r2 * ((-1.0 / 6.0 + r2 * (1.0 / 120.0)) + r2 * r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0)));
}
inline double SmallCosine(double r) {
  const double r2 = r * r;
  return 1.0 - 0.5 * r2 +
         r2 * r2 * ((1.0 / 24.0 + r2 * (-1.0 / 720.0)) + r2 * r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0)));
}

// x less the nearest multiple n of pi / 2, and n. Adding and taking away 1.5 * 2^52 rounds to
// the nearest whole number in the default rounding mode, which the program never changes (the
// baseline instruction set has no rounding instruction, and nearbyint would be a call).
inline double Reduce(double x, long *n) {
  const double k = (x * kTwoOverPi + 0x1.8p52) - 0x1.8p52;
  *n = (long)k;
  return ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
}

}  // namespace trig

inline void SineCosine(double x, double *s, double *c) {
  if (std::fabs(x) < trig::kSmall) {
    *s = trig::SmallSine(x);
    *c = trig::SmallCosine(x);
    return;
  }
  if (!(std::fabs(x) <= trig::kLargest)) {
    *s = std::sin(x);
    *c = std::cos(x);
    return;
  }
  long n;
  const double r = trig::Reduce(x, &n);
  const double sr = trig::SineSeries(r), cr = trig::CosineSeries(r);
  switch (n & 3) {
    case 0: *s = sr, *c = cr; break;
    case 1: *s = cr, *c = -sr; break;
    case 2: *s = -sr, *c = -cr; break;
    default: *s = -cr, *c = sr; break;
  }
}

inline double Sine(double x) {
  if (!(std::fabs(x) <= trig::kLargest)) return std::sin(x);
  long n;
  const double r = trig::Reduce(x, &n);
  switch (n & 3) {
    case 0: return trig::SineSeries(r);
    case 1: return trig::CosineSeries(r);
    case 2: return -trig::SineSeries(r);
    default: return -trig::CosineSeries(r);
  }
}

}  // namespace ktrn
