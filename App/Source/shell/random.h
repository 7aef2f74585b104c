// The shared random source: two tables of 256 values filled once at start-up and read through
// one position, plus a mixed integer that stirs in the clocks at every draw.
#pragma once
#include <cstdint>

namespace ktrn {

class RandomSource {
public:
  uint32_t position;        // read position of both tables; used modulo 256
  float uniform[256];       // 0.0 .. 1.0
  float signedValues[256];  // -1.0 .. 1.0
  uint32_t state;           // linear congruential state

  // The changing inputs: milliseconds since start-up and the processor's cycle counter.
  // Tests point these at fixed functions to make every draw reproducible.
  uint32_t (*tickCount)();
  uint64_t (*cycleCount)();

  // With a seed ("seed=" on the command line) the clocks above are left out: rand() starts
  // from the seed and both inputs become the number of integer draws made so far, so two
  // runs draw the same numbers.
  bool seeded;
  uint32_t seed;
  uint32_t draws;

  RandomSource();

  void Seed(uint32_t value);  // takes effect at the next Init
  void Init();        // fills the tables; seeds the program's rand() from the seed or the tick count
  uint32_t Int();     // a 32-bit integer mixed from the clocks, the tables and rand()
  float Normal();     // mean about 0, spread about 1
  float Uniform();    // next value of the 0..1 table
  float Signed();     // next value of the -1..1 table
};

extern RandomSource randomSource;  // defined in globals.cpp (build order of the globals)

// The real inputs (the monotonic counter in milliseconds; the time-stamp counter).
uint32_t RandomTickCount();
uint64_t RandomCycleCount();

}  // namespace ktrn
