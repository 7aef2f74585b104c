/*
 * Measures elapsed seconds on the engine's shared counter: Init fixes the frequency and start, and
 * Lap and Elapsed convert the counts since lapCount and startCount.
 */
#include "engine/perftimer.h"

#include "engine/timer.h"

static int64_t CounterNow() { return static_cast<int64_t>(Timer_CounterSource()->counter()); }

PerfTimer::PerfTimer() : frequency(0), secondsPerWrap(0.0), startCount(0), lapCount(0), mode(0) {}

void PerfTimer::Init(int mode_) {
  if (mode_ & 1) {
    uint64_t f = 0;
    if (!Timer_CounterSource()->frequency(&f)) f = 0;
    frequency = static_cast<uint32_t>(f);
    if (frequency) {
      secondsPerWrap = 4294967296.0 / frequency;
      startCount = CounterNow();
    }
  }
  lapCount = startCount;
  mode = mode_;
}

uint32_t PerfTimer::Reset() {
  if (!frequency) return 0;
  if (mode & 1) startCount = lapCount = CounterNow();
  return static_cast<uint32_t>(startCount);
}

// Low word over the frequency plus high word times the wrap time, as the counter is read.
static double CountsToSeconds(uint64_t d, uint32_t frequency, double secondsPerWrap) {
  // At 10,000,000 counts per second a wrap lasts 429.4967296 s, so d = 2^32 + 10,000,000 gives 1 +
  // 429.4967296 = 430.4967296 s.
  return static_cast<double>(static_cast<uint32_t>(d)) / frequency + static_cast<double>(d >> 32) * secondsPerWrap;
}

double PerfTimer::Lap() {
  if (!(mode & 1) || !frequency) return 0.0;
  int64_t now = CounterNow();
  // Subtracted as unsigned, where wraparound is defined; signed overflow would not be.
  uint64_t d = static_cast<uint64_t>(now) - static_cast<uint64_t>(lapCount);
  lapCount = now;
  return CountsToSeconds(d, frequency, secondsPerWrap);
}

double PerfTimer::Elapsed() {
  if (!(mode & 1) || !frequency) return 0.0;
  uint64_t d = static_cast<uint64_t>(CounterNow()) - static_cast<uint64_t>(startCount);
  return CountsToSeconds(d, frequency, secondsPerWrap);
}
