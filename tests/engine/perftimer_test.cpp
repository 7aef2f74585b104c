/*
 * Checks PerfTimer against a clock that the tests move by hand, and once against the machine's own
 * counter. The fixture installs the scripted source before each test and removes it afterwards.
 * Its functions return two file-level variables, so a test has to set these before the timer call
 * that reads them.
 */
#include <gtest/gtest.h>

#include "engine/perftimer.h"
#include "engine/timer.h"

namespace {
int64_t scriptedNow;
uint64_t scriptedFrequency;
uint64_t ScriptedCounter() { return static_cast<uint64_t>(scriptedNow); }
bool ScriptedFrequency(uint64_t *f) {
  *f = scriptedFrequency;
  return scriptedFrequency != 0;
}
uint64_t ScriptedStamp() { return 0; }
const TimerCounterSource scripted = {ScriptedCounter, ScriptedFrequency, ScriptedStamp};

struct ScriptedClock : testing::Test {
  void SetUp() override {
    scriptedNow = 1000;
    // At 1000 ticks a second, one tick is a millisecond and 250 ticks are 0.25 s.
    scriptedFrequency = 1000;
    Timer_SetCounterSource(&scripted);
  }
  void TearDown() override { Timer_SetCounterSource(nullptr); }
};
}  // namespace

TEST_F(ScriptedClock, LapAndElapsedCountFromTheirReferences) {
  PerfTimer t;
  t.Init(1);
  EXPECT_EQ(t.frequency, 1000u);
  scriptedNow += 250;
  EXPECT_DOUBLE_EQ(t.Lap(), 0.25);
  scriptedNow += 5;
  EXPECT_DOUBLE_EQ(t.Lap(), 0.005);  // from the first lap, not the start
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.255);
  scriptedNow = 7000;
  // Reset moves both references to 7000, so 100 ticks later Elapsed and Lap agree.
  EXPECT_EQ(t.Reset(), 7000u);
  scriptedNow += 100;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.1);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.1);
}

TEST_F(ScriptedClock, DifferencesPastThirtyTwoBitsUseTheWrapTime) {
  PerfTimer t;
  t.Init(1);
  // Keeping only the low 32 bits of this difference would give 0.5 s instead of about 12884902.4
  // s.
  scriptedNow += (int64_t(3) << 32) + 500;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 3 * 4294967296.0 / 1000 + 0.5);
}

TEST_F(ScriptedClock, WithoutACounterNothingIsRead) {
  PerfTimer off;
  off.Init(0);
  scriptedNow += 500;
  EXPECT_EQ(off.Reset(), 0u);
  EXPECT_EQ(off.Lap(), 0.0);
  EXPECT_EQ(off.Elapsed(), 0.0);
  scriptedFrequency = 0;  // a machine without a counter
  PerfTimer none;
  none.Init(1);
  EXPECT_EQ(none.frequency, 0u);
  EXPECT_EQ(none.Reset(), 0u);
  EXPECT_EQ(none.Lap(), 0.0);
}

TEST(PerfTimer, MachineCounterLapsForward) {
  PerfTimer t;
  t.Init(1);
  EXPECT_NE(t.frequency, 0u);
  // Being volatile, it keeps the loop from being optimised away, so the first lap spans real work.
  volatile double sink = 0;
  for (int i = 0; i < 10000; i++) sink = sink + i;
  double first = t.Lap();
  double second = t.Lap();
  EXPECT_GT(first, 0.0);
  EXPECT_GE(second, 0.0);
  EXPECT_GE(t.Elapsed(), first + second);
}
