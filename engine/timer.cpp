// Engine timers and CPU identification.
#include "engine/timer.h"

#include <cstring>

#include "engine/engine.h"
#include "platform/sys_cpu.h"

static const TimerCounterSource machineCounters = {Sys_CounterNow, Sys_CounterFrequency, Sys_TimeStamp};
// Shared by every timer. Counts a timer already holds come from the source that was installed when
// it read them, so they cannot be compared with readings from another.
static const TimerCounterSource *counters = &machineCounters;

void Timer_SetCounterSource(const TimerCounterSource *source) {
  counters = source ? source : &machineCounters;
}

const TimerCounterSource *Timer_CounterSource() { return counters; }

EngineTimer::EngineTimer()
    : source(0), secondsPerCount(0.0), secondsPerHigh(0.0), baseOffset(0.0), startCount(0),
      lapCount(0), accumulated(0), runningSince(0), lastRaw(0), running(false) {
  ClearEngineError();  // like every engine object
}

void EngineTimer::Init(int src, int cpuMhz) {
  source = src;
  // Bit 0 selects the performance counter; any even value means the time-stamp counter. If no rate
  // is found, secondsPerCount keeps its value, which is 0 in a new timer.
  if (src & 1) {
    uint64_t freq = 0;
    if (counters->frequency(&freq) && freq != 0) secondsPerCount = 1.0 / double(freq);
  } else if (cpuMhz > 0) {
    secondsPerCount = 1.0 / (double(cpuMhz) * 1000000.0);
  }
  // Cleared before the first reading, or ReadCounter could hold that reading at a value left from
  // earlier use.
  lastRaw = 0;
  startCount = ReadCounter();
  lapCount = startCount;
  runningSince = startCount;
  running = true;
  // Needed for the time-stamp source, where ReadCounter does not set this factor.
  secondsPerHigh = secondsPerCount * 4294967296.0;
  baseOffset = 0.0;
  lastRaw = startCount;
  accumulated = 0;
}

uint64_t EngineTimer::ReadCounter(int sourceOverride) {
  const int src = sourceOverride ? sourceOverride : source;
  // Time-stamp readings go out raw, without the rate query and the guard against backward steps.
  if (!(src & 1)) return counters->timeStamp();
  // The rate is asked for again at each reading; if the query fails, the previous factors stay in
  // use.
  uint64_t freq = 0;
  if (counters->frequency(&freq) && freq != 0) {
    secondsPerCount = 1.0 / double(freq);
    secondsPerHigh = secondsPerCount * 4294967296.0;
  }
  uint64_t now = counters->counter();
  // A counter that steps back would make every difference below wrap to a huge time; hold
  // the last reading instead until the counter passes it again.
  if (now < lastRaw) now = lastRaw;
  lastRaw = now;
  return now;
}

// Converts the two 32-bit halves separately: at 10,000,000 counts per second, 2^32 + 5 counts give
// 429.4967296 s plus 0.0000005 s.
double EngineTimer::CountsToSeconds(uint64_t counts) const {
  return double(uint32_t(counts >> 32)) * secondsPerHigh + double(uint32_t(counts)) * secondsPerCount;
}

// Moves only the lap mark, so laps go on counting while the timer is stopped and SinceStart is not
// disturbed.
double EngineTimer::Lap() {
  const uint64_t now = ReadCounter();
  const double s = CountsToSeconds(now - lapCount);
  lapCount = now;
  return s;
}

double EngineTimer::SinceStart() { return CountsToSeconds(ReadCounter() - startCount); }

double EngineTimer::Elapsed() {
  uint64_t counts = accumulated;
  // A stopped timer has runningSince 0, so adding the difference then would count the whole
  // reading as running time.
  if (running) counts += ReadCounter() - runningSince;
  return baseOffset + CountsToSeconds(counts);
}

void EngineTimer::Stop() {
  // A second Stop must do nothing: runningSince is already 0 and the full counter value would be
  // added.
  if (secondsPerCount == 0.0 || !running) return;
  accumulated += ReadCounter() - runningSince;
  runningSince = 0;
  running = false;
}

void EngineTimer::Start() {
  // Starting a running timer would move runningSince and lose the counts of the current run.
  if (secondsPerCount == 0.0 || running) return;
  runningSince = ReadCounter();
  running = true;
}

// Touches running time only: SinceStart, Lap and baseOffset keep their values, so Elapsed resumes
// from baseOffset.
void EngineTimer::Reset() {
  accumulated = 0;
  runningSince = ReadCounter();
  running = true;
}

void EngineTimer::Restart(int run) {
  if (secondsPerCount == 0.0) return;
  // One reading serves all the marks, so lap, start and running time begin at the same count.
  startCount = ReadCounter();
  baseOffset = 0.0;
  lapCount = startCount;
  accumulated = 0;
  running = run != 0;
  runningSince = running ? startCount : 0;
}

EngineTimer *CreateTimer(int source, int cpuMhz) {
  EngineTimer *t = new EngineTimer;
  t->Init(source, cpuMhz);
  return t;
}

void DestroyTimer(EngineTimer *timer) { delete timer; }

EngineTimerSet::EngineTimerSet() : system{}, user{}, systemCount(0), userCount(0) {}

EngineTimerSet::~EngineTimerSet() { Destroy(); }

void EngineTimerSet::Create() {
  // Frees the timers of an earlier Create; after the constructor the pointers are null and nothing
  // is deleted.
  Destroy();
  for (int i = 0; i < 3; i++) system[i] = CreateTimer(TIMER_SOURCE_COUNTER);
  for (int i = 0; i < 3; i++) user[i] = CreateTimer(TIMER_SOURCE_COUNTER);
  systemCount = 3;
  userCount = 3;
}

void EngineTimerSet::Destroy() {
  for (int i = 0; i < 3; i++) {
    DestroyTimer(system[i]);
    DestroyTimer(user[i]);
    // Nulled so that the destructor can run after an explicit Destroy without freeing twice.
    system[i] = user[i] = nullptr;
  }
  systemCount = userCount = 0;
}

double EngineTimerSet::UserTimerLap(int i) {
  if (i < 0 || i >= userCount || !user[i]) return 0.0;
  return user[i]->Lap();
}

double EngineTimerSet::UserTimerSinceStart(int i) {
  if (i < 0 || i >= userCount || !user[i]) return 0.0;
  return user[i]->SinceStart();
}

double EngineTimerSet::SystemTimerLap(int i) {
  if (i < 0 || i >= systemCount || !system[i]) return 0.0;
  return system[i]->Lap();
}

void EngineTimerSet::RestartUserTimer(int i) {
  if (i < 0 || i >= userCount || !user[i]) return;
  user[i]->Restart(1);
}

uint32_t ReadTimeStamp(uint32_t *high, uint32_t *low) {
  if (!high || !low) return 0;
  const uint64_t ts = counters->timeStamp();
  *high = uint32_t(ts >> 32);
  *low = uint32_t(ts);
  return *low;
}

static const CpuProbe machineProbe = {Sys_CpuIsX86, Sys_CpuId, Sys_TimeStamp};

const CpuProbe *CpuProbe_Machine() { return &machineProbe; }

// Copies the registers' bytes in the order given, cut to the buffer.
static void RegisterText(char *out, size_t outSize, const uint32_t *regs, int count) {
  if (!out || outSize == 0) return;
  char text[64];
  size_t n = 0;
  // The strict comparison keeps a byte for the terminator, so at most 15 registers (60 bytes) fit;
  // the callers pass 3 and 12.
  for (int i = 0; i < count && n + 4 < sizeof(text); i++) {
    memcpy(text + n, &regs[i], 4);
    n += 4;
  }
  text[n] = 0;
  // The text ends at the first zero byte, which may come before the last register.
  size_t len = strnlen(text, n);
  if (len >= outSize) len = outSize - 1;
  memcpy(out, text, len);
  out[len] = 0;
}

uint32_t CpuIdentify(uint32_t *tsHigh, uint32_t *tsLow, char *vendor, size_t vendorSize,
                     char *brand, size_t brandSize, const CpuProbe *probe) {
  if (!probe) probe = &machineProbe;
  uint32_t r[4];
  if (!probe->isX86() || !probe->cpuid(0, r)) return 0;
  const uint32_t highestLeaf = r[0];
  // CPUID returns the vendor name in EBX, EDX, ECX order, hence 1, 3, 2: "Genu", "ineI", "ntel".
  const uint32_t vendorRegs[3] = {r[1], r[3], r[2]};

  // Zeros stand in when leaf 1 does not exist: the time-stamp bit then reads as absent and the
  // signature returned is 0.
  uint32_t leaf1[4] = {0, 0, 0, 0};
  if (highestLeaf >= 1) probe->cpuid(1, leaf1);
  // Bit 4 of EDX reports the time-stamp counter; without it the caller's pair stays as passed in.
  // With it, a pair holding 1000 and a counter at 5000 give 4000.
  if ((leaf1[3] & 0x10) && tsHigh && tsLow) {
    const uint64_t earlier = (uint64_t(*tsHigh) << 32) | *tsLow;
    const uint64_t diff = probe->timeStamp() - earlier;
    *tsHigh = uint32_t(diff >> 32);
    *tsLow = uint32_t(diff);
  }
  if (vendor) RegisterText(vendor, vendorSize, vendorRegs, 3);

  if (brand && brandSize) {
    brand[0] = 0;
    uint32_t ext[4];
    // Leaf 0x80000000 answers with the highest extended leaf. The brand text takes the three
    // leaves up to 0x80000004, 16 bytes each.
    if (probe->cpuid(0x80000000u, ext) && ext[0] >= 0x80000004u) {
      uint32_t regs[12];
      for (uint32_t i = 0; i < 3; i++) probe->cpuid(0x80000002u + i, regs + 4 * i);
      RegisterText(brand, brandSize, regs, 12);
    }
  }
  return leaf1[0];
}
