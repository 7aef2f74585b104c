/*
 * One step function drives both the program-wide stream and callers' own states.
 */
#include "engine/crand.h"

static CRandState globalRand;

int CRandNext(CRandState &state) {
  state.next = state.next * 1103515245u + 12345u;  // wraps at 32 bits by design
  // Low bits repeat soonest, so bits 16 to 30 are returned: state 1 yields 16838.
  return static_cast<int>((state.next >> 16) & 0x7FFF);
}

void CSrand(unsigned int seed) { globalRand.next = seed; }

int CRand() { return CRandNext(globalRand); }

CRandState CRandGetState() { return globalRand; }

void CRandSetState(const CRandState &state) { globalRand = state; }
