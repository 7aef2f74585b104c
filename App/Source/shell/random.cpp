/*
 * Hands out random numbers by walking two prefilled tables with one shared position, and mixes its
 * integers from a table value, the program's rand() and two clock inputs. Init must run before the
 * first draw, since the constructor leaves both tables at zero. Every draw moves the position on,
 * so the order of calls decides what later ones read.
 */
#include "shell/random.h"

#include <bit>

#include "engine/crand.h"
#include "platform/sys_cpu.h"

namespace ktrn {

uint32_t RandomTickCount() {
  // The monotonic counter runs in nanoseconds; the tick count wraps like a 32-bit millisecond one.
  return static_cast<uint32_t>(Sys_CounterNow() / 1000000u);
}

uint64_t RandomCycleCount() { return Sys_TimeStamp(); }

RandomSource::RandomSource()
    : position(0),
      uniform(),
      signedValues(),
      state(0),
      tickCount(RandomTickCount),
      cycleCount(RandomCycleCount),
      seeded(false),
      seed(0),
      draws(0) {}

void RandomSource::Seed(uint32_t value) {
  seeded = true;
  seed = value;
}

void RandomSource::Init() {
  position = 0;
  draws = 0;
  CSrand(seeded ? seed : tickCount());
  // The factor is about 1/32767, so a draw of 32767 gives 1.0; the next line doubles that and
  // subtracts 1.
  for (float &u : uniform) u = static_cast<float>(CRand()) * 3.0518509e-05f;
  for (float &s : signedValues) s = static_cast<float>(CRand()) * 6.1037019e-05f - 1.0f;
  state = seeded ? draws : static_cast<uint32_t>(cycleCount());
}

uint32_t RandomSource::Int() {
  uint32_t c = seeded ? draws : static_cast<uint32_t>(cycleCount());
  state = (state + 2u) * 219837u;
  float u = uniform[position & 255u];
  position++;
  uint32_t t = seeded ? draws : tickCount();
  draws++;
  // The product is at most 3499.01, so the truncated value always fits.
  int32_t k = static_cast<int32_t>(-(u * 3499.01f));
  uint32_t r = static_cast<uint32_t>(CRand());
  return c + state + (t - static_cast<uint32_t>(k)) * (2u * r + 1u);
}

float RandomSource::Normal() {
  uint32_t n = Int();
  // Random 32-bit values average 16 set bits with a variance of 8, and 0.35355338 is 1/sqrt(8): 20
  // set bits with s at 0 give about 1.41.
  int b = std::popcount(n);
  float s = signedValues[position & 255u];
  position++;
  return (static_cast<float>(b - 16) + s * 0.5f) * 0.35355338f;
}

float RandomSource::Uniform() {
  float u = uniform[position & 255u];
  position++;
  return u;
}

float RandomSource::Signed() {
  float s = signedValues[position & 255u];
  position++;
  return s;
}

}  // namespace ktrn
