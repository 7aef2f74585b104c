// Processor, clock and memory queries: the monotonic counter the engine's timers run on, the
// CPU identification instruction, the time-stamp counter and the memory totals.
#pragma once
#include <cstdint>

// The monotonic counter in counts (nanoseconds); never goes backwards, never 0.
uint64_t Sys_CounterNow();
// Counts per second of Sys_CounterNow; false when the system has no such clock.
bool Sys_CounterFrequency(uint64_t *countsPerSecond);

// The processor's time-stamp counter; on processors without one the monotonic counter.
uint64_t Sys_TimeStamp();

// The processor's clock in MHz as the kernel reports it (the frequency driver's base or highest
// clock, else the first "cpu MHz" of /proc/cpuinfo); 0 when it reports none.
int Sys_CpuReportedMhz();

// True on a processor of the x86 family (the only one that answers Sys_CpuId).
bool Sys_CpuIsX86();
// Runs the CPU identification instruction for `leaf` into eax, ebx, ecx, edx.
// False when the processor has no such instruction or the leaf is beyond its highest.
bool Sys_CpuId(uint32_t leaf, uint32_t regs[4]);

// Memory totals in bytes, each held to 32 bits the way old callers expect (0xffffffff when
// larger). "Page file" is memory plus swap.
struct SysMemoryStatus {
  uint32_t totalPhysical;
  uint32_t availablePhysical;
  uint32_t totalPageFile;
  uint32_t availablePageFile;
};
bool Sys_MemoryStatus(SysMemoryStatus *out);

// Scheduling priority of the process (nice value); raising it needs privileges the user may
// lack, so Sys_SetProcessNice reports whether it took effect.
int Sys_ProcessNice();
bool Sys_SetProcessNice(int nice);

// Gives up the rest of the time slice (milliseconds 0) or sleeps.
void Sys_SleepMs(int milliseconds);
// Sleeps for a time given in seconds (to the microsecond); nothing for 0 or less.
void Sys_SleepSeconds(double seconds);
