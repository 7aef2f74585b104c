// System information: processor identification, clock measurement and memory status.
#include "engine/sysinfo.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/display.h"
#include "engine/str.h"
#include "platform/sys_cpu.h"
#include "engine/timer.h"

// One clock sample where the system reports no clock: ticks of the time-stamp counter while
// the performance counter runs a millisecond, at raised priority so that little else runs in
// between, scaled to 0.1 s. The start-up waits five of them at most.
static uint64_t MachineMeasureTicks(int) {
  const int before = Sys_ProcessNice();
  // The result is kept so that the priority is put back below only if this call changed it.
  const bool raised = Sys_SetProcessNice(before - 10);
  EngineTimer *timer = CreateTimer(TIMER_SOURCE_COUNTER);
  timer->Restart(1);
  const TimerCounterSource *src = Timer_CounterSource();
  const uint64_t t0 = src->timeStamp();
  // A timer without a known rate does not wait: the sample is then a few ticks.
  while (timer->secondsPerCount != 0.0 && timer->SinceStart() < 0.001) {}
  const uint64_t t1 = src->timeStamp();
  if (raised) Sys_SetProcessNice(before);
  DestroyTimer(timer);
  // The factor 100 turns one millisecond into 0.1 s: at 2000 MHz about 2,000,000 ticks pass, so
  // 200,000,000 are returned, which Detect turns back into 2000.
  return (t1 - t0) * 100;
}

// The values go out in the order SystemProbe::memory lists them; on failure `out` is left
// untouched.
static bool MachineMemory(uint32_t out[4]) {
  SysMemoryStatus m;
  if (!Sys_MemoryStatus(&m)) return false;
  out[0] = m.totalPhysical;
  out[1] = m.availablePhysical;
  out[2] = m.totalPageFile;
  out[3] = m.availablePageFile;
  return true;
}

// Filled by position, so the entries must keep the order of the fields in SystemProbe.
static const SystemProbe machineProbe = {Sys_CpuIsX86, Sys_CpuId, Sys_TimeStamp, MachineMeasureTicks,
                                         MachineMemory, Sys_CpuReportedMhz};

const SystemProbe *SystemProbe_Machine() { return &machineProbe; }

SystemInfo::SystemInfo()
    : cpuClass(0), text{}, signature(0), cpuMhz(0), adapterDescription{}, memory{}, adapterNumbers{0, 0},
      featureFlags(0) {
  ClearEngineError();  // like every engine object
}

// The first sample is the anchor and the 5% band moves with the running value. 1000, 1020, 2000,
// 1010, 990 runs 1000, 1010, 1010 (2000 is dropped), 1010 and ends at 1000. A first sample of 0
// admits no other, and the result is 0.
int CombineClockSamples(const int samples[5]) {
  int m = samples[0];
  for (int i = 1; i < 5; i++)
    if (abs(m - samples[i]) < 0.05 * m) m = (m + samples[i]) / 2;
  return m;
}

struct ModelRow {
  const char *vendor;
  int family;
  int modelLow, modelHigh;  // 0..15 for any model
  const char *name;
  int flags;
  int cpuClass;
  int slowBelowMhz;         // below this clock the class is one less; 0 never
};

// The first matching row wins, so a narrow model range must stand before a wider one of the same
// family: Cyrix family 5 model 2 has to come before the 0..15 row.
static const ModelRow modelTable[] = {
    {"GenuineIntel", 5, 1, 2, "Intel Pentium", 0, 0, 0},
    {"GenuineIntel", 5, 4, 4, "Intel Pentium MMX", 1, 0, 0},
    {"GenuineIntel", 6, 1, 1, "Intel Pentium Pro", 0, 0, 0},
    {"GenuineIntel", 6, 3, 3, "Intel Pentium II", 1, 1, 0},
    {"GenuineIntel", 6, 5, 5, "Intel Pentium II", 1, 1, 0},
    {"GenuineIntel", 6, 6, 6, "Intel Celeron", 1, 1, 0},
    {"GenuineIntel", 6, 7, 8, "Intel Pentium III", 3, 2, 401},
    {"GenuineIntel", 6, 9, 9, "Intel Pentium M", 3, 3, 0},
    {"GenuineIntel", 15, 0, 15, "Intel Pentium 4", 3, 3, 0},
    {"AuthenticAMD", 5, 0, 3, "AMD K5 (tm) Processor", 0, 0, 0},
    {"AuthenticAMD", 5, 6, 7, "AMD K6 MMX", 1, 0, 0},
    {"AuthenticAMD", 5, 8, 8, "AMD K6 3D Processor", 1, 0, 0},
    {"AuthenticAMD", 5, 9, 9, "AMD K6 3D+ Processor", 1, 1, 0},
    {"AuthenticAMD", 6, 1, 2, "AMD Athlon (tm) Processor", 3, 2, 0},
    {"AuthenticAMD", 6, 4, 4, "AMD Athlon (tm) Processor", 3, 2, 0},
    {"AuthenticAMD", 6, 3, 3, "AMD Duron (tm) Processor", 3, 2, 0},
    {"AuthenticAMD", 6, 7, 7, "AMD Duron (tm) Processor", 3, 2, 0},
    {"AuthenticAMD", 6, 6, 6, "AMD Athlon (tm) Processor", 3, 3, 1201},
    {"AuthenticAMD", 6, 8, 8, "AMD Athlon (tm) Processor", 3, 4, 1801},
    {"AuthenticAMD", 6, 10, 10, "AMD Athlon (tm) Processor", 3, 4, 1801},
    {"AuthenticAMD", 15, 0, 15, "AMD Athlon64 (tm) Processor", 3, 5, 0},
    {"CyrixInstead", 4, 4, 4, "Cyrix MediaGX", 0, 0, 0},
    {"CyrixInstead", 5, 2, 2, "Cyrix 6x86", 0, 0, 0},
    {"CyrixInstead", 5, 0, 15, "Cyrix MediaGX MMX", 1, 0, 0},
    {"CyrixInstead", 6, 0, 15, "Cyrix 6x86MX", 0, 0, 0},
};

void ClassifyProcessor(char *text, int textSize, uint32_t signature, int mhz, int *cpuClass,
                       int *featureFlags) {
  if (!text || textSize <= 0) return;
  // Four bits each for family and model, two for the type: 0x0686 gives family 6, model 8, type 0,
  // which is the "Intel Pentium III" row for an Intel vendor text.
  const int family = int((signature >> 8) & 15);
  const int model = int((signature >> 4) & 15);
  const int type = int((signature >> 12) & 3);
  if (type == 1 || type == 3) return;  // the vendor text stays, class 0
  const bool known = CompareNoCase(text, "GenuineIntel") == 0 || CompareNoCase(text, "AuthenticAMD") == 0 ||
                     CompareNoCase(text, "CyrixInstead") == 0;
  if (!known) return;
  // `text` is both input and output, so the vendor is saved before the name overwrites it.
  char vendor[16];
  SafeCopy(vendor, text);
  const char *prefix = type == 2 ? "Dual " : "";
  // Written ahead of the search so that a known vendor without a matching row ends with just the
  // prefix, its class and flags unchanged.
  SafeCopy(text, prefix, size_t(textSize) - 1);
  for (const ModelRow &row : modelTable) {
    if (CompareNoCase(row.vendor, vendor) != 0 || row.family != family || model < row.modelLow ||
        model > row.modelHigh)
      continue;
    SafeFormat(text, size_t(textSize), "%s%s", prefix, row.name);
    if (featureFlags) *featureFlags |= row.flags;
    // For the 401 MHz limit of the Pentium III row, 400 MHz gives class 1 and 401 MHz gives class
    // 2.
    if (cpuClass) *cpuClass = (row.slowBelowMhz && mhz < row.slowBelowMhz) ? row.cpuClass - 1 : row.cpuClass;
    return;
  }
}

void FormatProcessorText(char *out, int outSize, const char *name, int mhz) {
  if (!out || outSize <= 0) return;
  // The integer division rounds to tenths of a GHz before printing: 2394 + 50 is 2444, which gives
  // 24 and prints "2.40 GHz".
  if (mhz < 1000) SafeFormat(out, size_t(outSize), "%s @ %d MHz", name, mhz);
  else SafeFormat(out, size_t(outSize), "%s @ %.2f GHz", name, double((mhz + 50) / 100) * 0.1);
}

void SystemInfo::Detect(const DisplayAdapterList *adapters, const SystemProbe *probe) {
  if (!probe) probe = &machineProbe;
  char brand[256] = {};
  cpuClass = 0;
  featureFlags = 0;
  // This stays on a processor outside the x86 family; with the clock at 0 the final text is then
  // "Unknown @ 0 MHz".
  SafeCopy(text, "Unknown");
  int mhz = 0;
  int sig = 0;

  if (probe->isX86()) {
    const CpuProbe cpu = {probe->isX86, probe->cpuid, probe->timeStamp};
    uint32_t tsHigh = 0, tsLow = 0;
    if (CpuIdentify(&tsHigh, &tsLow, text, sizeof(text), brand, sizeof(brand), &cpu) == 0) {
      SafeCopy(text, "Non-compatible CPU");
    } else {
      // Measuring is the fallback for a missing function as well as for an answer of 0 or less.
      mhz = probe->reportedMhz ? probe->reportedMhz() : 0;
      if (mhz <= 0) {
        int samples[5];
        // Ticks per 0.1 s times 10 are ticks per second, and a millionth of that is MHz:
        // 240,000,000 becomes 2400.
        for (int i = 0; i < 5; i++) samples[i] = int(double(probe->measureTicks(i)) * 0.000001 * 10.0);
        mhz = CombineClockSamples(samples);
      }
      // Reads the signature and puts the vendor name in `text`, where ClassifyProcessor expects
      // it; the null arguments leave the brand read above alone.
      sig = int(CpuIdentify(nullptr, nullptr, text, sizeof(text), nullptr, 0, &cpu));
      ClassifyProcessor(text, int(sizeof(text)), uint32_t(sig), mhz, &cpuClass, &featureFlags);
    }
  }
  signature = sig;

  uint32_t mem[4] = {0, 0, 0, 0};
  if (probe->memory && probe->memory(mem)) {
    memory[0] = mem[0];
    memory[1] = mem[1];
    memory[2] = mem[2];
    memory[3] = mem[3];
    // The last two slots repeat the physical pair.
    memory[4] = mem[0];
    memory[5] = mem[1];
  }

  // The clock can raise the class but not lower it. A class 3 processor at 2400 MHz becomes 4, and
  // one the table does not know still gets 5 from 3000 MHz up.
  if (cpuClass < 5) {
    if (mhz >= 3000) cpuClass = 5;
    else if (mhz >= 1500) cpuClass = 4;
  }
  cpuMhz = mhz;
  if (adapters && adapters->Count() > 0)
    adapters->At(0)->GetInfo(adapterDescription, sizeof(adapterDescription), &adapterNumbers[0],
                             &adapterNumbers[1]);

  // A brand text may be padded with leading spaces; one that is empty or all spaces gives way to
  // the table's name.
  const char *b = brand;
  while (*b == ' ') b++;
  // The name needs its own buffer because `text` can be its source and is also where the result is
  // formatted.
  char name[256];
  SafeCopy(name, *b ? b : text);
  text[0] = 0;
  FormatProcessorText(text, int(sizeof(text)), name, mhz);
}
