#include <gtest/gtest.h>

#include "engine/crand.h"
#include "shell/random.h"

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

TEST(RandomSource, TablesAreFilledFromTheSeededGenerator) {
  RandomSource rs;
  MakeFixed(rs);
  CRandState own;
  own.next = fixedTick;
  for (int i = 0; i < 256; i++) EXPECT_NEAR(rs.uniform[i], CRandNext(own) / 32767.0, 1e-6);
  for (int i = 0; i < 256; i++) EXPECT_NEAR(rs.signedValues[i], CRandNext(own) * 2.0 / 32767.0 - 1.0, 1e-6);
  EXPECT_EQ(rs.state, 0x90ABCDEFu);  // low 32 bits of the cycle counter
  EXPECT_EQ(rs.position, 0u);
  for (float u : rs.uniform) EXPECT_TRUE(u >= 0.0f && u <= 1.0f);
  for (float s : rs.signedValues) EXPECT_TRUE(s >= -1.0f && s <= 1.0f);
}

TEST(RandomSource, IntMixesClockStateTableAndRand) {
  RandomSource rs;
  MakeFixed(rs);
  rs.uniform[0] = 0.5f;  // k = -(0.5 * 3499.01) truncated = -1749
  // rand() after the 512 table draws from the same seed.
  CRandState own;
  own.next = fixedTick;
  for (int i = 0; i < 512; i++) CRandNext(own);
  uint32_t r = static_cast<uint32_t>(CRandNext(own));
  uint32_t state = (0x90ABCDEFu + 2u) * 219837u;
  uint32_t expected = 0x90ABCDEFu + state + (fixedTick + 1749u) * (2u * r + 1u);
  EXPECT_EQ(rs.Int(), expected);
  EXPECT_EQ(rs.state, state);
  EXPECT_EQ(rs.position, 1u);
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

TEST(RandomSource, NormalFollowsBitCountAndSignedTable) {
  RandomSource rs;
  MakeFixed(rs);
  RandomSource copy = rs;
  uint32_t n = copy.Int();
  float s = copy.signedValues[1];
  float expected = (static_cast<float>(__builtin_popcount(n) - 16) + s * 0.5f) * 0.35355338f;
  EXPECT_FLOAT_EQ(rs.Normal(), expected);
  // Over many draws the values centre on 0 with a spread near 1.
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
