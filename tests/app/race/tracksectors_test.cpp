#include <gtest/gtest.h>

#include "race/tracksectors.h"

using namespace ktrn;

namespace {

TEST(TrackSectors, FollowTheSplits) {
  TrackSectors s;
  // Lap 3000 m, splits at 1000 and 2000; post 2 lies exactly on the first split.
  const float posts[] = {2500.0f, 100.0f, 1000.0f, 1500.0f, 1200.0f, 2900.0f};
  s.Compute(3000.0f, 1000.0f, 2000.0f, posts, 6);
  EXPECT_EQ(s.GetFirst(1), 1);
  EXPECT_EQ(s.GetLast(1), 2);
  EXPECT_EQ(s.GetFirst(2), 2);
  EXPECT_EQ(s.GetLast(2), 3);
  EXPECT_EQ(s.GetFirst(0), 0);
  EXPECT_EQ(s.GetLast(0), 5);
  s.Compute(3000.0f, 1000.0f, 2000.0f, posts, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.GetFirst(i), -1);
    EXPECT_EQ(s.GetLast(i), -1);
  }
}

}  // namespace
