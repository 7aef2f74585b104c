// The processor-identification instruction, answered from a described processor, for tests
// of the code that reads it.
#pragma once
#include <cstdint>
#include <cstring>

struct DescribedCpuid {
  bool present;        // false: the instruction is missing
  const char *vendor;  // 12 characters
  uint32_t signature;  // leaf 1, first word
  uint32_t leaf1Edx;   // leaf 1, last word (feature flags)
  uint32_t maxExt;     // highest extended leaf: 0x80000004 with a brand text, 0x80000000 without
  const char *brand;   // up to 48 characters, read from extended leaves 2 to 4
};

// Fills r with the answer to a leaf; false for a leaf the processor does not know.
inline bool AnswerCpuid(const DescribedCpuid &cpu, uint32_t leaf, uint32_t r[4]) {
  r[0] = r[1] = r[2] = r[3] = 0;
  if (!cpu.present) return false;
  char brand[48] = {};
  if (cpu.brand) strncpy(brand, cpu.brand, sizeof(brand));
  if (leaf == 0) {
    r[0] = 1;
    memcpy(&r[1], cpu.vendor, 4);
    memcpy(&r[3], cpu.vendor + 4, 4);
    memcpy(&r[2], cpu.vendor + 8, 4);
  } else if (leaf == 1) {
    r[0] = cpu.signature;
    r[3] = cpu.leaf1Edx;
  } else if (leaf == 0x80000000u) {
    r[0] = cpu.maxExt;
  } else if (leaf >= 0x80000002u && leaf <= cpu.maxExt && leaf <= 0x80000004u) {
    memcpy(r, brand + 16 * (leaf - 0x80000002u), 16);
  } else {
    return false;
  }
  return true;
}
