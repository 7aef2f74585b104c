// Driver talent entries: the input is an ".rcd" document; the talent of its first driver and
// of a name it may not hold is derived. Every value must come out a finite number and the
// script name a terminated text of at most its length.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/datatree.h"
#include "fuzz/fuzz_common.h"
#include "race/driver.h"

using namespace ktrn;

namespace {

const char kName[] = "?|FUZZ.rcd";

void Check(const Driver &d) {
  const float values[] = {d.startStalls, d.qualifyingAbility, d.trackAggression, d.minRacingSkill, d.composure,
                          d.composureSwing, d.rainAbility, d.raceAbility, d.passing, d.corneringAdd,
                          d.corneringMult, d.tcGripThreshold, d.tcThrottleFract, d.tcResponse, d.crash,
                          d.completedLapsPercent, d.consistency, d.basePace, d.pace, d.wetPace, d.startAbility,
                          d.strengthPace};
  for (float v : values)
    if (!std::isfinite(v)) Fuzz_Fail("a talent value is not finite");
  if (memchr(d.scriptName, 0, sizeof d.scriptName) == nullptr) Fuzz_Fail("script name not terminated");
  if (d.startLane < 0 || d.startLane > 2) Fuzz_Fail("start lane out of range");
  if (d.tcGripThreshold < 0.0f || d.tcGripThreshold > 1.0f) Fuzz_Fail("grip threshold not clamped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteMemFile(kName, data, size)) Fuzz_Fail("cannot store the input");
  DataTree tree;
  tree.Load(kName, nullptr);
  std::unique_ptr<Driver> d(new Driver);
  for (const DataTreeNode *top : tree.buckets) {
    if (!top) continue;
    d->ReadTalentFrom(tree, top->GetName());
    Check(*d);
    break;
  }
  d->ReadTalentFrom(tree, "Fuzz Driver");
  Check(*d);
  return 0;
}
