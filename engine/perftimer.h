// A stopwatch over the high-resolution counter that answers elapsed seconds as doubles.
// It reads the counter the engine timers read (Timer_CounterSource), so a scripted source
// drives both. No locking: each thread keeps its own.
#pragma once
#include <cstdint>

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
