// The step's own sine and cosine against the library's, over the angles the step takes: small
// turns, wheel spin within a turn, and bump phases far from zero.
#include "physics/trig.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace ktrn;

namespace {

// Within three units in the last place of the library's value (and exact at zero).
::testing::AssertionResult Close(double got, double want) {
  const double allowed = 3.0 * 0x1p-52 * std::fabs(want) + 0x1p-1074;
  if (std::fabs(got - want) <= allowed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " against " << want << " (off by " << std::fabs(got - want) << ")";
}

}  // namespace

TEST(StepTrig, SineAndCosineFollowTheLibrary) {
  const double q = 1.5707963267948966;
  std::vector<double> xs = {0.0,      1e-300,    1e-8,       0.1,      0.1249999, 0.125,   0.7853981,
                            0.7853982, q,        2.0 * q,    3.0 * q,  4.0 * q,   q - 1e-9, q + 1e-9,
                            1.0,       2.0,      10.0,       100.5,    3141.5927, 6283.2,  99999.0,
                            2e5,       1e10,     -0.05,      -3.0 * q, -4000.25};
  for (int i = -3000; i <= 3000; ++i) xs.push_back(i * 2.3456789);  // bump phases over a long track
  for (int i = -3000; i <= 3000; ++i) xs.push_back(i * 1e-4);       // the turns of one step
  for (double x : xs) {
    SCOPED_TRACE(testing::Message() << "x " << x);
    EXPECT_TRUE(Close(Sine(x), std::sin(x)));
    double s = 2.0, c = 2.0;
    SineCosine(x, &s, &c);
    EXPECT_TRUE(Close(s, std::sin(x)));
    EXPECT_TRUE(Close(c, std::cos(x)));
  }
  double s, c;
  SineCosine(0.0, &s, &c);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(c, 1.0);
  EXPECT_TRUE(std::isnan(Sine(INFINITY)));
  EXPECT_TRUE(std::isnan(Sine(NAN)));
  SineCosine(NAN, &s, &c);
  EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}
