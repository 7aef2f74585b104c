#include <gtest/gtest.h>

#include "engine/crand.h"

// The classic step from seed 1 gives this well-known opening, on every platform.
TEST(CRand, KnownSequenceFromSeedOne) {
  CRandState s;
  const int expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};
  for (int e : expected) EXPECT_EQ(CRandNext(s), e);
}

TEST(CRand, GlobalGeneratorReseedsAndStaysInRange) {
  CSrand(42);
  int first[16];
  for (int &v : first) v = CRand();
  CSrand(42);
  for (int v : first) EXPECT_EQ(CRand(), v);
  for (int i = 0; i < 10000; i++) {
    int v = CRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, CRAND_MAX);
  }
}
