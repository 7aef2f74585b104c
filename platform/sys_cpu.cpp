// POSIX and x86 side of the processor and clock queries.
#include "platform/sys_cpu.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define SYS_X86 1
#else
#define SYS_X86 0
#endif

uint64_t Sys_CounterNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // +1 keeps the count nonzero even on a clock that starts at 0.
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec) + 1;
}

bool Sys_CounterFrequency(uint64_t *countsPerSecond) {
  struct timespec res;
  if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
  if (countsPerSecond) *countsPerSecond = 1000000000ull;
  return true;
}

uint64_t Sys_TimeStamp() {
#if SYS_X86
  return __rdtsc();
#else
  return Sys_CounterNow();
#endif
}

// The first number of a small kernel file; 0 when it cannot be read.
static double ReadNumberFile(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return 0.0;
  char text[64];
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  const double v = strtod(text, nullptr);
  return v > 0.0 ? v : 0.0;
}

int Sys_CpuReportedMhz() {
  // The frequency driver's figures are in kHz and do not move with the load.
  static const char *const khzFiles[] = {"/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",
                                         "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"};
  for (const char *path : khzFiles) {
    const double khz = ReadNumberFile(path);
    if (khz >= 1000.0 && khz < 1e9) return int(khz / 1000.0 + 0.5);
  }
  FILE *f = fopen("/proc/cpuinfo", "r");
  if (!f) return 0;
  char line[256];
  double mhz = 0.0;
  while (mhz <= 0.0 && fgets(line, sizeof line, f)) {
    if (strncmp(line, "cpu MHz", 7) != 0) continue;
    const char *colon = strchr(line, ':');
    if (colon) mhz = strtod(colon + 1, nullptr);
  }
  fclose(f);
  return mhz >= 1.0 && mhz < 1e6 ? int(mhz + 0.5) : 0;
}

bool Sys_CpuIsX86() { return SYS_X86 != 0; }

bool Sys_CpuId(uint32_t leaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if SYS_X86
  // __get_cpuid refuses leaves above the highest one of their range (basic or extended), and
  // on 32-bit builds also reports a processor without the instruction.
  unsigned a, b, c, d;
  if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
  regs[0] = a; regs[1] = b; regs[2] = c; regs[3] = d;
  return true;
#else
  (void)leaf;
  return false;
#endif
}

static uint32_t Clamp32(unsigned long long v) { return v > 0xffffffffull ? 0xffffffffu : uint32_t(v); }

bool Sys_MemoryStatus(SysMemoryStatus *out) {
  if (!out) return false;
  struct sysinfo si;
  if (sysinfo(&si) != 0) return false;
  const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
  const unsigned long long total = (unsigned long long)si.totalram * unit;
  const unsigned long long avail = ((unsigned long long)si.freeram + si.bufferram) * unit;
  const unsigned long long swapTotal = (unsigned long long)si.totalswap * unit;
  const unsigned long long swapFree = (unsigned long long)si.freeswap * unit;
  out->totalPhysical = Clamp32(total);
  out->availablePhysical = Clamp32(avail);
  out->totalPageFile = Clamp32(total + swapTotal);
  out->availablePageFile = Clamp32(avail + swapFree);
  return true;
}

int Sys_ProcessNice() {
  errno = 0;
  int n = getpriority(PRIO_PROCESS, 0);
  return errno ? 0 : n;
}

bool Sys_SetProcessNice(int nice) {
  if (setpriority(PRIO_PROCESS, 0, nice) != 0) return false;
  return Sys_ProcessNice() == nice;
}

void Sys_SleepMs(int milliseconds) {
  if (milliseconds < 0) return;
  if (milliseconds == 0) { sched_yield(); return; }
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

void Sys_SleepSeconds(double seconds) {
  if (!(seconds > 0.0)) return;
  if (seconds > 3600.0) seconds = 3600.0;
  struct timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
  if (ts.tv_sec == 0 && ts.tv_nsec < 1000) ts.tv_nsec = 1000;
  // A signal ends the sleep early: the loop looks at the stop request at once.
  nanosleep(&ts, nullptr);
}
