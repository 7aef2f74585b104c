// Damage files as the car's graphics read them: the input is a ".DMG" file whose deformation
// limits, restriction spheres and force fields are taken. Every value kept must be a number
// the denting can use, and the sphere lists must match their counts.
#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "presentation/damagedescription.h"

using ktrn::DamageDescription;
using ktrn::DamageSphere;

namespace {

void CheckSpheres(const DamageSphere *spheres, int count, const char *what) {
  if (count < 0 || count > DamageDescription::kMaxSpheres) Fuzz_Fail(what);
  if (count > 0 && !spheres) Fuzz_Fail(what);
  for (int i = 0; i < count; ++i) {
    const DamageSphere &s = spheres[i];
    for (float c : s.centre)
      if (!std::isfinite(c)) Fuzz_Fail("a sphere centre that is no number");
    if (!std::isfinite(s.radius2) || s.radius2 < 0.0f) Fuzz_Fail("a squared radius that is no length");
    if (!std::isfinite(s.limit2) || s.limit2 < 0.0f) Fuzz_Fail("a squared limit that is no length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.DMG", data, size)) Fuzz_Fail("cannot store the input on disk");
  DamageDescription d;
  if (d.ReadFile("FUZZ.DMG") != 0) Fuzz_Fail("a file on disk was not read");
  if (!std::isfinite(d.defaultLimit2) || d.defaultLimit2 < 0.0f) Fuzz_Fail("a default limit that is no length");
  CheckSpheres(d.restrictions, d.restrictionCount, "restriction spheres do not match their count");
  CheckSpheres(d.forceFields, d.forceFieldCount, "force fields do not match their count");
  // A second read of the same file gives the same description.
  DamageDescription again;
  again.ReadFile("FUZZ.DMG");
  if (again.restrictionCount != d.restrictionCount || again.forceFieldCount != d.forceFieldCount ||
      again.defaultLimit2 != d.defaultLimit2)
    Fuzz_Fail("two reads of one file differ");
  return 0;
}
