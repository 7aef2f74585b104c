// System information from described processors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/described_cpuid.h"
#include "engine/scene/display.h"
#include "engine/sysinfo.h"
#include "platform/sys_cpu.h"

namespace {

// The processor that the probe callbacks pretend to be. They take no context argument, so the ones
// whose answers vary read this one global, and a test has to fill it before it passes probe to
// Detect.
struct Described {
  bool x86;
  bool cpuid;
  const char *vendor;
  uint32_t signature;
  const char *brand;  // null: the processor has no brand text
  int mhz[5];         // what each clock run measures
  int reported;       // what the system reports (0: nothing)
} cpu;
int measured = 0;     // clock runs made

bool IsX86() { return cpu.x86; }
uint64_t Stamp() { return 0; }
// A null brand shows up as the highest extended leaf: 0x80000000 announces no brand leaves, while
// 0x80000004 covers the three that carry the text. 0x10 is the time-stamp counter bit of leaf 1.
bool Cpuid(uint32_t leaf, uint32_t r[4]) {
  const DescribedCpuid d = {cpu.cpuid, cpu.vendor, cpu.signature, 0x10, cpu.brand ? 0x80000004u : 0x80000000u,
                            cpu.brand};
  return AnswerCpuid(d, leaf, r);
}
// 800 MHz becomes 80,000,000 ticks. run indexes mhz directly, so it has to stay within 0 to 4.
uint64_t Measure(int run) {
  ++measured;
  return uint64_t(cpu.mhz[run]) * 100000u;  // ticks in 0.1 s
}
int Reported() { return cpu.reported; }
bool Memory(uint32_t out[4]) {
  out[0] = 1000;
  out[1] = 400;
  out[2] = 3000;
  out[3] = 2000;
  return true;
}
const SystemProbe probe = {IsX86, Cpuid, Stamp, Measure, Memory, Reported};

// Packs the fields as CPUID leaf 1 does, with a fixed stepping of 2: type 2, family 6, model 8
// gives 0x2682. Nothing is masked, so family and model must each fit in four bits.
uint32_t Signature(int type, int family, int model) { return uint32_t(type << 12 | family << 8 | model << 4 | 2); }

// Below 1000 the clock stays in whole MHz. From 1000 up it is rounded to one decimal but printed
// with two, which is why 1049 reads 1.00 and 2995 reads 3.00.
TEST(SystemInfo, ClockTextRoundsToTenthsOfGigahertz) {
  const struct {
    int mhz;
    const char *text;
  } table[] = {{2394, "CPU @ 2.40 GHz"}, {999, "CPU @ 999 MHz"}, {2995, "CPU @ 3.00 GHz"},
               {1000, "CPU @ 1.00 GHz"}, {1049, "CPU @ 1.00 GHz"}, {0, "CPU @ 0 MHz"}};
  for (const auto &row : table) {
    char out[64];
    FormatProcessorText(out, sizeof(out), "CPU", row.mhz);
    EXPECT_STREQ(out, row.text) << row.mhz;
  }
  char tiny[6];
  FormatProcessorText(tiny, sizeof(tiny), "A long name", 2000);
  EXPECT_STREQ(tiny, "A lon");
}

TEST(SystemInfo, ClockSamplesAverageAndDropOutliers) {
  // The first sample starts a running value, and each later one is averaged in with integer halves
  // unless it lies too far off: 2000, 2005, 1500 dropped, 2004, 2001.
  const int a[5] = {2000, 2010, 1500, 2004, 1999};
  EXPECT_EQ(CombineClockSamples(a), 2001);
  const int b[5] = {500, 2000, 2000, 2000, 2000};  // a bad first sample wins alone
  EXPECT_EQ(CombineClockSamples(b), 500);
  const int c[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(CombineClockSamples(c), 0);
}

TEST(SystemInfo, ModelTableNamesAndClasses) {
  // The first two rows differ by 1 MHz and sit on either side of a class limit. The lower-case
  // vendor shows that matching ignores case.
  const struct {
    const char *vendor;
    uint32_t signature;
    int mhz;
    const char *name;
    int cpuClass;
    int flags;
  } table[] = {
      {"AuthenticAMD", Signature(0, 6, 6), 1200, "AMD Athlon (tm) Processor", 2, 3},
      {"AuthenticAMD", Signature(0, 6, 6), 1201, "AMD Athlon (tm) Processor", 3, 3},
      {"AuthenticAMD", Signature(0, 6, 10), 1800, "AMD Athlon (tm) Processor", 3, 3},
      {"AuthenticAMD", Signature(0, 6, 7), 900, "AMD Duron (tm) Processor", 2, 3},
      {"AuthenticAMD", Signature(0, 15, 3), 900, "AMD Athlon64 (tm) Processor", 5, 3},
      {"GenuineIntel", Signature(0, 6, 8), 400, "Intel Pentium III", 1, 3},
      {"GenuineIntel", Signature(0, 6, 7), 401, "Intel Pentium III", 2, 3},
      {"GenuineIntel", Signature(2, 6, 8), 600, "Dual Intel Pentium III", 2, 3},
      {"GenuineIntel", Signature(0, 5, 4), 200, "Intel Pentium MMX", 0, 1},
      {"genuineintel", Signature(0, 6, 5), 300, "Intel Pentium II", 1, 1},
      {"GenuineIntel", Signature(0, 6, 14), 2000, "", 0, 0},          // not in the table
      {"GenuineIntel", Signature(1, 6, 8), 600, "GenuineIntel", 0, 0},  // overdrive: vendor kept
      {"CyrixInstead", Signature(0, 5, 2), 150, "Cyrix 6x86", 0, 0},
      {"CyrixInstead", Signature(0, 5, 9), 150, "Cyrix MediaGX MMX", 0, 1},
      {"SomeoneElse1", Signature(0, 6, 6), 1500, "SomeoneElse1", 0, 0},
  };
  for (const auto &row : table) {
    char text[256];
    // The buffer goes in holding the vendor and comes out holding the model name, so each row
    // needs a fresh copy. An unknown vendor stays in it as it was.
    snprintf(text, sizeof(text), "%s", row.vendor);
    int cls = 0, flags = 0;
    ClassifyProcessor(text, sizeof(text), row.signature, row.mhz, &cls, &flags);
    EXPECT_STREQ(text, row.name) << row.vendor << " " << std::hex << row.signature;
    EXPECT_EQ(cls, row.cpuClass) << row.name;
    EXPECT_EQ(flags, row.flags) << row.name;
  }
}

TEST(SystemInfo, DetectWithoutBrandNamesTheModel) {
  // Type 2 in the signature puts "Dual" in front of the name, and the null brand makes Detect fall
  // back on the model table.
  cpu = {true, true, "GenuineIntel", Signature(2, 6, 8), nullptr, {800, 801, 799, 800, 800}, 0};
  DisplayAdapterList adapters;
  DisplayAdapter *a = adapters.Append("Test adapter");
  a->reported[0] = 11;
  a->reported[1] = 12;
  SystemInfo info;
  info.Detect(&adapters, &probe);
  EXPECT_STREQ(info.text, "Dual Intel Pentium III @ 799 MHz");
  EXPECT_EQ(info.cpuMhz, 799);  // 800, 800, 799, 799, 799: integer halves
  EXPECT_EQ(info.cpuClass, 2);
  EXPECT_EQ(info.featureFlags, 3);
  EXPECT_EQ(uint32_t(info.signature), Signature(2, 6, 8));
  EXPECT_STREQ(info.adapterDescription, "Test adapter");
  EXPECT_EQ(info.adapterNumbers[0], 11);
  EXPECT_EQ(info.adapterNumbers[1], 12);
  // The probe supplies four numbers but info keeps six: the first pair is expected again at the
  // end.
  const uint32_t memory[6] = {1000, 400, 3000, 2000, 1000, 400};
  for (int i = 0; i < 6; i++) EXPECT_EQ(info.memory[i], memory[i]) << i;
}

TEST(SystemInfo, DetectShowsTheBrandAndRatesByClock) {
  // The leading blanks of the brand must be gone from the text. At 1201 MHz the model table gives
  // this same signature class 3, so the 5 comes from the clock.
  cpu = {true, true, "AuthenticAMD", Signature(0, 6, 6), "   Fast Test CPU", {3000, 3000, 3000, 3000, 3000}, 0};
  SystemInfo info;
  info.Detect(nullptr, &probe);
  EXPECT_STREQ(info.text, "Fast Test CPU @ 3.00 GHz");
  EXPECT_EQ(info.cpuClass, 5);  // any processor at 3000 MHz and above
  EXPECT_EQ(info.adapterDescription[0], 0);

  cpu.mhz[0] = cpu.mhz[1] = cpu.mhz[2] = cpu.mhz[3] = cpu.mhz[4] = 1600;
  cpu.signature = Signature(0, 6, 14);  // unknown model: class from the clock alone
  SystemInfo second;
  second.Detect(nullptr, &probe);
  EXPECT_EQ(second.cpuClass, 4);
  EXPECT_STREQ(second.text, "Fast Test CPU @ 1.60 GHz");
}

// The clock the system reports is taken as it is, without a measurement; a system that reports
// none has it measured.
TEST(SystemInfo, ReportedClockSparesTheMeasurement) {
  cpu = {true, true, "AuthenticAMD", Signature(0, 15, 1), "Test EPYC", {1000, 1000, 1000, 1000, 1000}, 2096};
  measured = 0;
  SystemInfo info;
  info.Detect(nullptr, &probe);
  EXPECT_EQ(measured, 0);
  EXPECT_EQ(info.cpuMhz, 2096);
  EXPECT_STREQ(info.text, "Test EPYC @ 2.10 GHz");
  EXPECT_EQ(info.cpuClass, 5);  // the Athlon64 row
  cpu.reported = 0;
  SystemInfo measuredInfo;
  measuredInfo.Detect(nullptr, &probe);
  EXPECT_EQ(measured, 5);
  EXPECT_EQ(measuredInfo.cpuMhz, 1000);
}

TEST(SystemInfo, DetectOnProcessorsItCannotIdentify) {
  // The clock runs would yield 1 MHz, so the expected 0 shows that they are not used when CPUID is
  // absent. Memory is still read.
  cpu = {true, false, "GenuineIntel", 0, nullptr, {1, 1, 1, 1, 1}, 0};
  SystemInfo noCpuid;
  noCpuid.Detect(nullptr, &probe);
  EXPECT_STREQ(noCpuid.text, "Non-compatible CPU @ 0 MHz");
  EXPECT_EQ(noCpuid.cpuMhz, 0);
  EXPECT_EQ(noCpuid.signature, 0);
  EXPECT_EQ(noCpuid.memory[0], 1000u);

  // cpuid is still false from the first half, yet the text changes, so the x86 question is settled
  // before the CPUID one.
  cpu.x86 = false;
  SystemInfo other;
  other.Detect(nullptr, &probe);
  EXPECT_STREQ(other.text, "Unknown @ 0 MHz");
  EXPECT_EQ(other.cpuClass, 0);
}

TEST(SystemInfo, DetectOnThisMachine) {
  SystemInfo info;
  // Without a probe Detect looks at the real machine, so only ranges can be checked.
  info.Detect(nullptr);
  EXPECT_NE(std::string(info.text).find(" @ "), std::string::npos) << info.text;
  EXPECT_GT(info.memory[0], 0u);
  EXPECT_GE(info.cpuClass, 0);
  EXPECT_LE(info.cpuClass, 5);
  if (Sys_CpuIsX86()) {
    EXPECT_GT(info.cpuMhz, 0);
  }
}

}  // namespace
