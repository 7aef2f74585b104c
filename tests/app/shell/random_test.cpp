#include <gtest/gtest.h>

#include "platform/sys_cpu.h"
#include "shell/random.h"

#include <vector>

using ktrn::RandomSource;

namespace {
uint32_t fixedTick = 123456;
uint64_t fixedCycles = 0x1234567890ABCDEFull;
uint32_t FixedTick() { return fixedTick; }
uint64_t FixedCycles() { return fixedCycles; }

void MakeFixed(RandomSource &rs) {
  rs.tickCount = FixedTick;
  rs.cycleCount = FixedCycles;
  rs.Init();
}
}  // namespace

TEST(RandomSource, FixedInputsGiveTheSameDraws) {
  RandomSource a, b;
  MakeFixed(a);
  uint32_t ints[8];
  float normals[8];
  for (int i = 0; i < 8; i++) ints[i] = a.Int(), normals[i] = a.Normal();
  MakeFixed(b);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(ints[i], b.Int());
    EXPECT_EQ(normals[i], b.Normal());
  }
}

// Known answers for a fixed clock (tick 123456, cycle counter 0x1234567890ABCDEF): the tables
// come from the program's rand() seeded with the tick, the integers mix in the clocks.
TEST(RandomSource, KnownDrawsForFixedClocks) {
  RandomSource rs;
  MakeFixed(rs);
  const float uniform[] = {0.634693443775177f, 0.27527695894241333f, 0.02929776906967163f};
  const float signedValues[] = {-0.8532670140266418f, -0.251503050327301f, -0.02926725149154663f};
  for (int i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(rs.uniform[i], uniform[i]) << i;
    EXPECT_FLOAT_EQ(rs.signedValues[i], signedValues[i]) << i;
  }
  for (float u : rs.uniform) EXPECT_TRUE(u >= 0.0f && u <= 1.0f);
  for (float v : rs.signedValues) EXPECT_TRUE(v >= -1.0f && v <= 1.0f);
  EXPECT_EQ(rs.state, 0x90ABCDEFu);  // the low half of the cycle counter
  EXPECT_EQ(rs.position, 0u);

  EXPECT_EQ(rs.Int(), 0x71129688u);
  EXPECT_EQ(rs.Int(), 0x45EBB719u);
  EXPECT_EQ(rs.Int(), 0x08EE4346u);
  EXPECT_EQ(rs.state, 0x4E5CBA61u);
  EXPECT_FLOAT_EQ(rs.Normal(), -1.3467603921890259f);
  EXPECT_EQ(rs.position, 5u);  // three integers, then one integer and one signed value
}

TEST(RandomSource, DrawsShareOnePositionAndWrapAfter256) {
  RandomSource rs;
  MakeFixed(rs);
  EXPECT_EQ(rs.Uniform(), rs.uniform[0]);
  EXPECT_EQ(rs.Signed(), rs.signedValues[1]);
  rs.Normal();  // one integer draw and one signed read: two positions
  EXPECT_EQ(rs.position, 4u);
  rs.position = 255;
  EXPECT_EQ(rs.Uniform(), rs.uniform[255]);
  EXPECT_EQ(rs.Uniform(), rs.uniform[0]);
  rs.position = 0xFFFFFFFFu;  // the position itself wraps without harm
  EXPECT_EQ(rs.Signed(), rs.signedValues[255]);
  EXPECT_EQ(rs.Signed(), rs.signedValues[0]);
}

// Over many draws the normal values centre on 0 with a spread near 1.
TEST(RandomSource, NormalValuesCentreOnZeroWithUnitSpread) {
  double sum = 0, sq = 0;
  const int count = 20000;
  RandomSource live;
  live.Init();
  for (int i = 0; i < count; i++) {
    double v = live.Normal();
    sum += v;
    sq += v * v;
  }
  double mean = sum / count;
  EXPECT_NEAR(mean, 0.0, 0.1);
  EXPECT_NEAR(sq / count - mean * mean, 1.0, 0.25);
}

// The real clocks: milliseconds that follow the time that passed, and a counter that runs.
TEST(RandomSource, RealClocksAdvance) {
  const uint32_t tick = ktrn::RandomTickCount();
  const uint64_t cycles = ktrn::RandomCycleCount();
  Sys_SleepMs(30);
  const uint32_t elapsed = ktrn::RandomTickCount() - tick;
  EXPECT_GE(elapsed, 25u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_GT(ktrn::RandomCycleCount(), cycles);
}

// With a seed the clocks are out of it: two sources with the same seed draw the same numbers
// whatever their clocks say, another seed draws others, and a later Init starts over.
TEST(RandomSource, SeedMakesDrawsRepeatable) {
  // The sources share the program's rand(), so each runs its draws after its own Init.
  auto drawsOf = [](RandomSource &rs, uint32_t seed, bool fixedClocks) {
    if (fixedClocks) {
      rs.tickCount = FixedTick;
      rs.cycleCount = FixedCycles;
    }
    rs.Seed(seed);
    rs.Init();
    std::vector<double> out;
    for (int i = 0; i < 8; i++) {
      out.push_back(rs.Int());
      out.push_back(rs.Normal());
    }
    return out;
  };
  RandomSource a, b, c;
  const std::vector<double> first = drawsOf(a, 1, true);
  EXPECT_EQ(first, drawsOf(b, 1, false)) << "the clocks do not matter";
  EXPECT_NE(first, drawsOf(c, 2, false)) << "another seed gives other numbers";
  EXPECT_EQ(a.draws, 16u) << "each integer draw counts, each normal value makes one";
  EXPECT_EQ(first, drawsOf(a, 1, true)) << "a later Init starts over";
}
