// A stopwatch over the high-resolution counter that answers elapsed seconds as doubles.
// No locking: each thread keeps its own.
#pragma once
#include <cstdint>

// Where every PerfTimer reads the counter; tests install a scripted one (null restores the
// machine's monotonic clock). Set it before any timer is read.
struct PerfCounterSource {
  int64_t (*counter)();
  uint64_t (*frequency)();  // counts per second; 0 when there is no counter
};
void PerfTimer_SetCounterSource(const PerfCounterSource *source);

class PerfTimer {
public:
  uint32_t frequency;      // counts per second (low 32 bits); 0 when no counter is used
  double secondsPerWrap;   // 2^32 / frequency
  int64_t startCount;
  int64_t lapCount;
  int mode;                // bit 0: read the counter

  PerfTimer();
  void Init(int mode);  // mode 1: the counter starts now
  uint32_t Reset();     // restarts at the counter now; low 32 bits of the start, or 0 without a counter
  double Lap();         // seconds since the previous lap or the start; the lap moves on
  double Elapsed();     // seconds since the start
  // Without a counter (mode 0, or none on the machine) Lap and Elapsed answer 0.
};
