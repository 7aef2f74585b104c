// Engine timers: stopwatches over the monotonic counter (or the CPU time-stamp counter) that
// report seconds, can be stopped and started, and give lap times; plus CPU identification.
#pragma once
#include <cstddef>
#include <cstdint>

// Where timers read their counts. The machine's counters by default; tests install a scripted
// source so that stopwatch arithmetic can be checked without waiting.
struct TimerCounterSource {
  uint64_t (*counter)();                        // the performance counter
  bool (*frequency)(uint64_t *countsPerSecond); // its rate; false when unknown
  uint64_t (*timeStamp)();                      // the CPU time-stamp counter
};
// Installs `source` for every timer (null restores the machine's). Not thread-safe: set it
// before timers are read.
void Timer_SetCounterSource(const TimerCounterSource *source);
const TimerCounterSource *Timer_CounterSource();

enum {
  TIMER_SOURCE_COUNTER = 1,    // the performance counter
  TIMER_SOURCE_TIMESTAMP = 2,  // the CPU time-stamp counter at the measured clock
};

class EngineTimer {
public:
  int source;
  double secondsPerCount;
  double secondsPerHigh;   // seconds per 2^32 counts
  double baseOffset;       // seconds added to Elapsed
  uint64_t startCount;
  uint64_t lapCount;
  uint64_t accumulated;    // counts of running time before the current run
  uint64_t runningSince;   // start of the current run
  uint64_t lastRaw;        // last performance-counter reading, to keep time from going back
  bool running;

  EngineTimer();

  // Starts the timer on `source`. The time-stamp source needs the measured CPU clock in MHz
  // (SystemInfo::cpuMhz); without it the timer reports 0 and ignores Stop/Start/Restart.
  void Init(int source, int cpuMhz = 0);

  // One counter reading; sourceOverride 0 reads the timer's own source.
  uint64_t ReadCounter(int sourceOverride = 0);

  double Lap();         // seconds since the previous Lap (or the start)
  double SinceStart();  // seconds since the start, stops included
  double Elapsed();     // base offset + seconds of running time
  void Stop();
  void Start();
  void Reset();         // running time back to 0, timer runs
  void Restart(int run);// everything back to 0; runs when `run` is nonzero

  double CountsToSeconds(uint64_t counts) const;
};

// The engine's timer tables: three system timers and three user timers, all on the counter.
struct EngineTimerSet {
  EngineTimer *system[3];
  EngineTimer *user[3];
  int systemCount;
  int userCount;

  EngineTimerSet();
  ~EngineTimerSet();
  void Create();                    // makes all six, each started
  void Destroy();                   // frees them; counts back to 0
  double UserTimerLap(int i);       // 0 when i is outside 0..2 or no timers exist
  double UserTimerSinceStart(int i);
  double SystemTimerLap(int i);
  void RestartUserTimer(int i);     // restarts user timer i running from 0

  EngineTimerSet(const EngineTimerSet &) = delete;
  EngineTimerSet &operator=(const EngineTimerSet &) = delete;
};

// A new timer started on `source` (delete with DestroyTimer; null is ignored there).
EngineTimer *CreateTimer(int source, int cpuMhz = 0);
void DestroyTimer(EngineTimer *timer);

// Reads the time-stamp counter into both halves and returns the low half; with either
// out-parameter null nothing is read and 0 is returned.
uint32_t ReadTimeStamp(uint32_t *high, uint32_t *low);

// Where CPU identification gets its answers; tests describe a processor with their own.
struct CpuProbe {
  bool (*isX86)();                                // a processor of the x86 family
  bool (*cpuid)(uint32_t leaf, uint32_t regs[4]); // false: no such instruction or leaf
  uint64_t (*timeStamp)();
};
const CpuProbe *CpuProbe_Machine();

enum { CPU_VENDOR_SIZE = 13, CPU_BRAND_SIZE = 49 };

// Identifies the processor. The time-stamp pair (either may be null to skip it) receives the
// current counter minus its value: zeros in give the counter, an earlier reading gives the
// ticks since. `vendor` gets the 12-character vendor name, `brand` the 48-character brand
// text when the processor has one (empty otherwise); both are cut to their buffer sizes.
// Returns the processor signature (stepping, model, family, type) or 0 without CPUID.
uint32_t CpuIdentify(uint32_t *tsHigh, uint32_t *tsLow, char *vendor, size_t vendorSize,
                     char *brand, size_t brandSize, const CpuProbe *probe = nullptr);
