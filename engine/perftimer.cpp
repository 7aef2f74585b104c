#include "perftimer.h"

#include <chrono>

static int64_t MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
static uint64_t MonotonicFrequency() { return 1000000000u; }

static const PerfCounterSource machineCounter = {MonotonicNow, MonotonicFrequency};
static const PerfCounterSource *counterSource = &machineCounter;

void PerfTimer_SetCounterSource(const PerfCounterSource *source) {
  counterSource = source ? source : &machineCounter;
}

PerfTimer::PerfTimer() : frequency(0), secondsPerWrap(0.0), startCount(0), lapCount(0), mode(0) {}

void PerfTimer::Init(int mode_) {
  if (mode_ & 1) {
    uint64_t f = counterSource->frequency();
    frequency = static_cast<uint32_t>(f);
    if (frequency) {
      secondsPerWrap = 4294967296.0 / frequency;
      startCount = counterSource->counter();
    }
  }
  lapCount = startCount;
  mode = mode_;
}

uint32_t PerfTimer::Reset() {
  if (!frequency) return 0;
  if (mode & 1) startCount = lapCount = counterSource->counter();
  return static_cast<uint32_t>(startCount);
}

// Low word over the frequency plus high word times the wrap time, as the counter is read.
static double CountsToSeconds(uint64_t d, uint32_t frequency, double secondsPerWrap) {
  return static_cast<double>(static_cast<uint32_t>(d)) / frequency + static_cast<double>(d >> 32) * secondsPerWrap;
}

double PerfTimer::Lap() {
  if (!(mode & 1) || !frequency) return 0.0;
  int64_t now = counterSource->counter();
  uint64_t d = static_cast<uint64_t>(now) - static_cast<uint64_t>(lapCount);
  lapCount = now;
  return CountsToSeconds(d, frequency, secondsPerWrap);
}

double PerfTimer::Elapsed() {
  if (!(mode & 1) || !frequency) return 0.0;
  uint64_t d = static_cast<uint64_t>(counterSource->counter()) - static_cast<uint64_t>(startCount);
  return CountsToSeconds(d, frequency, secondsPerWrap);
}
