// Engine timers on a scripted counter: 1000 counts per second, so one count is 1 ms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/engine/described_cpuid.h"
#include "engine/timer.h"

namespace {

uint64_t fakeCounter;
uint64_t fakeFrequency;
uint64_t fakeStamp;

uint64_t ReadFake() { return fakeCounter; }
// A frequency of 0 stands for a machine without a usable counter: the call fails and leaves *f
// alone.
bool FakeFrequency(uint64_t *f) {
  if (!fakeFrequency) return false;
  *f = fakeFrequency;
  return true;
}
uint64_t FakeStamp() { return fakeStamp; }

const TimerCounterSource fakeSource = {ReadFake, FakeFrequency, FakeStamp};

// Installs the fake source before a test creates its timers and removes it afterwards. Left in
// place, it would also feed RunsOnTheMonotonicCounter, which needs the machine's own counter.
// Because the count starts at 5000 and not 0, a timer that returned the raw count would fail.
class TimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fakeCounter = 5000;
    fakeFrequency = 1000;
    fakeStamp = 0;
    Timer_SetCounterSource(&fakeSource);
  }
  void TearDown() override { Timer_SetCounterSource(nullptr); }
};

TEST_F(TimerTest, StoppedTimeIsLeftOutOfElapsedButNotSinceStart) {
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  fakeCounter += 1000;
  t.Stop();
  fakeCounter += 2000;  // 2 s stopped
  EXPECT_DOUBLE_EQ(t.Elapsed(), 1.0);
  t.Start();
  fakeCounter += 500;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 1.5);
  // SinceStart adds the 2000 stopped counts to the 1000 + 500 running ones, so 3500 counts make
  // 3.5 s.
  EXPECT_DOUBLE_EQ(t.SinceStart(), 3.5);
  // Stop twice and Start twice change nothing.
  t.Stop();
  t.Stop();
  fakeCounter += 100;
  t.Start();
  t.Start();
  fakeCounter += 100;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 1.6);
}

TEST_F(TimerTest, RestartStoppedReadsZeroUntilStarted) {
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  fakeCounter += 4000;
  // Restart(0) zeroes the timer and leaves it stopped. It moves the origin of SinceStart as well:
  // the 3.25 below is 3000 + 250 counts, without the first 4000.
  t.Restart(0);
  fakeCounter += 3000;
  EXPECT_EQ(t.Elapsed(), 0.0);
  t.Start();
  fakeCounter += 250;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.25);
  EXPECT_DOUBLE_EQ(t.SinceStart(), 3.25);

  t.Restart(1);
  fakeCounter += 10;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.01);

  t.Stop();
  t.Reset();  // back to 0 and running again
  fakeCounter += 20;
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.02);
}

TEST_F(TimerTest, LapMeasuresFromThePreviousLap) {
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  fakeCounter += 700;
  EXPECT_DOUBLE_EQ(t.Lap(), 0.7);
  EXPECT_EQ(t.Lap(), 0.0);
  fakeCounter += 50;
  t.Stop();  // laps ignore stops
  fakeCounter += 50;
  EXPECT_DOUBLE_EQ(t.Lap(), 0.1);
}

TEST_F(TimerTest, CountsAboveThirtyTwoBitsConvertThroughBothHalves) {
  fakeFrequency = 1ull << 32;  // 2^32 counts per second
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  // This is 3.5 times 2^32 counts. The high half alone would give 3.0 and the low half alone 0.5.
  fakeCounter += (3ull << 32) + (1ull << 31);
  EXPECT_DOUBLE_EQ(t.SinceStart(), 3.5);
}

TEST_F(TimerTest, CounterSteppingBackDoesNotWrapToHugeTimes) {
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  fakeCounter += 1000;
  EXPECT_DOUBLE_EQ(t.Lap(), 1.0);
  // The counter falls from 6000 to 5400. The timer holds on to its highest reading, 6000, so the
  // lap is 0 and not a huge unsigned difference, and the later rise to 6200 counts as 200, not
  // 800.
  fakeCounter -= 600;
  EXPECT_EQ(t.Lap(), 0.0);
  EXPECT_DOUBLE_EQ(t.SinceStart(), 1.0);
  fakeCounter += 800;  // 0.2 s past the highest reading
  EXPECT_NEAR(t.Lap(), 0.2, 1e-12);
}

TEST_F(TimerTest, WithoutAFrequencyTheTimerReadsZeroAndIgnoresControl) {
  fakeFrequency = 0;
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  fakeCounter += 1000;
  EXPECT_EQ(t.Elapsed(), 0.0);
  // Init got no frequency, so Stop and Restart(0), which would otherwise halt the timer, must
  // leave running set.
  t.Stop();
  EXPECT_TRUE(t.running);
  t.Restart(0);
  EXPECT_TRUE(t.running);
  EXPECT_EQ(t.SinceStart(), 0.0);
}

TEST_F(TimerTest, TimeStampSourceUsesTheMeasuredClock) {
  fakeStamp = 1000;
  EngineTimer t;
  t.Init(TIMER_SOURCE_TIMESTAMP, 100);  // 100 MHz
  fakeStamp += 50000000;
  fakeCounter += 99999;  // the performance counter plays no part
  EXPECT_DOUBLE_EQ(t.SinceStart(), 0.5);

  // A clock of 0 gives no way to turn stamps into seconds, so the timer has to read 0 however far
  // the stamp moves.
  EngineTimer noClock;
  noClock.Init(TIMER_SOURCE_TIMESTAMP, 0);
  fakeStamp += 1000;
  EXPECT_EQ(noClock.SinceStart(), 0.0);
}

// A set has three user and three system timers between Create and Destroy. Outside that span, or
// with an index outside 0 to 2, a reading gives 0.0 and a restart does nothing.
TEST_F(TimerTest, EngineTimerSetChecksIndexesAndLifetime) {
  EngineTimerSet set;
  EXPECT_EQ(set.UserTimerLap(0), 0.0);  // before Create
  set.Create();
  EXPECT_EQ(set.userCount, 3);
  EXPECT_EQ(set.systemCount, 3);
  fakeCounter += 300;
  EXPECT_DOUBLE_EQ(set.UserTimerLap(2), 0.3);
  EXPECT_DOUBLE_EQ(set.SystemTimerLap(0), 0.3);
  EXPECT_EQ(set.UserTimerLap(3), 0.0);
  EXPECT_EQ(set.UserTimerLap(-1), 0.0);
  EXPECT_EQ(set.SystemTimerLap(3), 0.0);
  EXPECT_EQ(set.UserTimerSinceStart(7), 0.0);
  // Restarting timer 1 must not disturb its neighbours: it then shows 100 counts, while timer 0
  // shows 300 + 100.
  set.RestartUserTimer(1);
  fakeCounter += 100;
  EXPECT_DOUBLE_EQ(set.UserTimerSinceStart(1), 0.1);
  EXPECT_DOUBLE_EQ(set.UserTimerSinceStart(0), 0.4);
  set.RestartUserTimer(5);  // ignored
  set.Destroy();
  EXPECT_EQ(set.userCount, 0);
  EXPECT_EQ(set.systemCount, 0);
  EXPECT_EQ(set.UserTimerSinceStart(0), 0.0);
  DestroyTimer(nullptr);
}

// hi and lo receive the two halves, and the return value is the low half alone, so 7 * 2^32 + 9
// returns 9. With lo null nothing is written and the result is 0.
TEST_F(TimerTest, ReadTimeStampNeedsBothHalves) {
  fakeStamp = (7ull << 32) | 9;
  uint32_t hi = 1, lo = 1;
  EXPECT_EQ(ReadTimeStamp(&hi, nullptr), 0u);
  EXPECT_EQ(hi, 1u);
  EXPECT_EQ(ReadTimeStamp(&hi, &lo), 9u);
  EXPECT_EQ(hi, 7u);
  EXPECT_EQ(lo, 9u);
}

// A described processor for CpuIdentify.
struct FakeCpu {
  bool x86 = true;
  bool hasCpuid = true;
  // Highest extended leaf on offer. The brand text sits in leaves 0x80000002 to 0x80000004.
  uint32_t maxExt = 0x80000004u;
  // Bit 4 says that the processor has a time-stamp counter.
  uint32_t leaf1Edx = 0x10;
  uint32_t signature = 0x686;
  const char *vendor = "AuthenticAMD";
  // Three brand leaves of 16 bytes each make 48 characters, plus the terminator.
  char brand[49] = "  Test Processor 1600";
  uint64_t stamp = 0;
} fakeCpu;

bool CpuIsX86() { return fakeCpu.x86; }
uint64_t CpuStamp() { return fakeCpu.stamp; }
bool CpuCpuid(uint32_t leaf, uint32_t r[4]) {
  return AnswerCpuid({fakeCpu.hasCpuid, fakeCpu.vendor, fakeCpu.signature, fakeCpu.leaf1Edx, fakeCpu.maxExt, fakeCpu.brand}, leaf, r);
}
const CpuProbe fakeProbe = {CpuIsX86, CpuCpuid, CpuStamp};

TEST(CpuIdentify, ReadsVendorBrandSignatureAndStampDifference) {
  fakeCpu = FakeCpu();
  fakeCpu.stamp = 123456789012ull;
  uint32_t hi = 0, lo = 0;
  char vendor[CPU_VENDOR_SIZE], brand[CPU_BRAND_SIZE];
  EXPECT_EQ(CpuIdentify(&hi, &lo, vendor, sizeof(vendor), brand, sizeof(brand), &fakeProbe), 0x686u);
  EXPECT_STREQ(vendor, "AuthenticAMD");
  EXPECT_STREQ(brand, "  Test Processor 1600");
  EXPECT_EQ((uint64_t(hi) << 32) | lo, 123456789012ull);
  fakeCpu.stamp += 5000;
  // hi and lo go in holding an earlier stamp and come out holding the difference from it. They
  // began as 0, so the first call gave the whole stamp, and this one gives the 5000 added since.
  // The null buffers are skipped.
  CpuIdentify(&hi, &lo, nullptr, 0, nullptr, 0, &fakeProbe);
  EXPECT_EQ((uint64_t(hi) << 32) | lo, 5000u);

  // A small vendor buffer is cut, never overrun.
  char small[5];
  CpuIdentify(nullptr, nullptr, small, sizeof(small), nullptr, 0, &fakeProbe);
  EXPECT_STREQ(small, "Auth");
}

TEST(CpuIdentify, OlderAndMissingFeatures) {
  fakeCpu = FakeCpu();
  fakeCpu.maxExt = 0x80000000u;  // no brand text
  fakeCpu.leaf1Edx = 0;          // no time-stamp counter
  fakeCpu.stamp = 99;
  uint32_t hi = 3, lo = 4;
  char vendor[CPU_VENDOR_SIZE], brand[CPU_BRAND_SIZE] = "old";
  // Each lack has its own effect: without brand leaves the old brand text is emptied, without the
  // counter hi and lo keep 3 and 4, and the signature is still returned.
  EXPECT_EQ(CpuIdentify(&hi, &lo, vendor, sizeof(vendor), brand, sizeof(brand), &fakeProbe), 0x686u);
  EXPECT_EQ(hi, 3u);
  EXPECT_EQ(lo, 4u);
  EXPECT_STREQ(brand, "");

  fakeCpu.hasCpuid = false;
  snprintf(vendor, sizeof(vendor), "unchanged");
  // Without CPUID the result is 0 and vendor is not written, so a caller has to look at the return
  // value before using the buffer.
  EXPECT_EQ(CpuIdentify(&hi, &lo, vendor, sizeof(vendor), brand, sizeof(brand), &fakeProbe), 0u);
  EXPECT_STREQ(vendor, "unchanged");
  fakeCpu = FakeCpu();
  fakeCpu.x86 = false;
  EXPECT_EQ(CpuIdentify(nullptr, nullptr, nullptr, 0, nullptr, 0, &fakeProbe), 0u);
}

TEST(CpuIdentify, MachineProcessorAnswers) {
  if (!CpuProbe_Machine()->isX86()) GTEST_SKIP() << "not an x86 processor";
  char vendor[CPU_VENDOR_SIZE], brand[CPU_BRAND_SIZE];
  const uint32_t sig = CpuIdentify(nullptr, nullptr, vendor, sizeof(vendor), brand, sizeof(brand));
  EXPECT_NE(sig, 0u);
  // Leaf 0 returns the vendor in three registers of four characters each.
  EXPECT_EQ(strlen(vendor), 12u);
}

TEST(EngineTimerMachine, RunsOnTheMonotonicCounter) {
  EngineTimer t;
  t.Init(TIMER_SOURCE_COUNTER);
  EXPECT_GT(t.secondsPerCount, 0.0);
  const double a = t.SinceStart();
  const double b = t.SinceStart();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
}

}  // namespace
