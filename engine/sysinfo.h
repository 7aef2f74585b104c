// System information: the processor's name, class and measured clock, and the memory status.
#pragma once
#include <cstdint>

struct DisplayAdapterList;

// Where detection gets its answers. The machine's by default; tests describe a processor.
struct SystemProbe {
  bool (*isX86)();
  bool (*cpuid)(uint32_t leaf, uint32_t regs[4]);
  uint64_t (*timeStamp)();
  // Time-stamp ticks in 0.1 s of the performance counter (run 0..4), scaled from a
  // measurement of a millisecond.
  uint64_t (*measureTicks)(int run);
  // Total physical, available physical, total page file, available page file (bytes).
  bool (*memory)(uint32_t out[4]);
  // The clock as the operating system reports it (MHz), 0 when it reports none; null: none.
  // Where it answers, no clock is measured.
  int (*reportedMhz)();
};
const SystemProbe *SystemProbe_Machine();

class SystemInfo {
public:
  int cpuClass;            // 0 (slowest) to 5
  char text[256];          // finally "name @ clock"
  int signature;           // processor signature, 0 when none was read
  int cpuMhz;              // reported or measured clock
  char adapterDescription[256];
  uint32_t memory[6];      // total/avail physical, total/avail page file, total/avail physical
  int adapterNumbers[2];
  int featureFlags;        // 1 multimedia instructions, 2 streaming SIMD as well

  SystemInfo();
  // Identifies the processor, takes its clock as the system reports it (or measures it in five
  // runs of a millisecond), names and rates it, and reads the memory status and the first
  // adapter's description (when `adapters` has one).
  void Detect(const DisplayAdapterList *adapters, const SystemProbe *probe = nullptr);
};

// The clock from five samples (MHz): each later sample within 5% of the running value is
// averaged into it; the rest are dropped as outliers.
int CombineClockSamples(const int samples[5]);

// Names the processor from its vendor and signature as the model table gives it: the name
// ("" or "Dual " plus the model for the three known vendors, else the vendor text as is),
// class and feature flags. `text` holds the vendor on entry and the name on return.
void ClassifyProcessor(char *text, int textSize, uint32_t signature, int mhz, int *cpuClass,
                       int *featureFlags);

// "name @ 999 MHz" below 1000 MHz, else "name @ 2.40 GHz" (to the nearest 100 MHz).
void FormatProcessorText(char *out, int outSize, const char *name, int mhz);
