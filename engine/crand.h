// The program's own 15-bit generator in place of the C library's rand(): the classic linear
// congruential step, so a seed gives the same sequence on every platform.
#pragma once
#include <cstdint>

#define CRAND_MAX 32767

// One generator's state; CRand()/CSrand() use the program-wide one.
struct CRandState {
  uint32_t next = 1;  // as the C library starts before any seed
};

void CSrand(unsigned int seed);
int CRand();  // 0 .. CRAND_MAX
// The program-wide state, to set a stream aside and take it up again where it was.
CRandState CRandGetState();
void CRandSetState(const CRandState &state);

// The same step on a state of the caller's own.
int CRandNext(CRandState &state);
