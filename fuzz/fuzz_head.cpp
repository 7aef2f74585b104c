// Head-physics files: the input is a car's head-physics file read into the springs of a driver's
// head, as the high-detail model reads it when it builds a car. A head with few springs is then
// settled against a chassis at rest and asked for its offset, as the build and the cockpit view
// use it. A head that never comes to rest costs the whole settling loop, 65536 step pairs, and
// most of what the fuzzer makes never does: so only heads with a few springs are settled, and
// within 400 step pairs. That runs every line of the settling (a well-damped stiff head, as in
// the seed quick.hed, rests within it and is re-based), only the long wait is cut.
#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "physics/headlinks.h"

using ktrn::HeadLinks;
using ktrn::RigidBody;
using ktrn::Vector3d;

namespace {
const int kSettleSteps = 400;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.HED", data, size)) Fuzz_Fail("cannot store the input on disk");
  RigidBody *head = new RigidBody;
  RigidBody *chassis = new RigidBody;
  head->Init("HEAD", 5.0, Vector3d(0.03, 0.03, 0.03));
  chassis->Init("BODY", 500.0, Vector3d(600.0, 700.0, 200.0));
  const Vector3d rest(0.0, 0.3, -0.2);
  head->position = rest;
  HeadLinks *links = new HeadLinks;
  const int count = links->Load(head, "FUZZ.HED", rest, Vector3d());
  if (count != links->count) Fuzz_Fail("the spring count returned is not the one kept");
  if (links->count < 0 || links->count > links->capacity) Fuzz_Fail("more springs than room");
  if (links->capacity % 3 != 0) Fuzz_Fail("the spring array grew by other than three");
  if ((links->capacity > 0) != (links->links != nullptr)) Fuzz_Fail("room without an array");
  for (int i = 0; i < links->count; ++i)
    if (links->links[i].type < 0 || links->links[i].type > 2) Fuzz_Fail("a spring of no known type");
  if (!(head->mass > 0.0) || !std::isfinite(head->mass)) Fuzz_Fail("the head took a mass it cannot have");
  if (!(head->inertia.x > 0.0 && head->inertia.y > 0.0 && head->inertia.z > 0.0)) Fuzz_Fail("inertia not positive");
  if (head->inverseMass != 1.0 / head->mass) Fuzz_Fail("inverse mass out of step with the mass");
  if (links->count >= 1 && links->count <= 4) {
    const int steps = links->Settle(chassis, kSettleSteps);
    if (steps < 0 || steps > kSettleSteps) Fuzz_Fail("settled after more steps than it was given");
    Vector3d d, r;
    links->GetOffset(chassis, &d, &r, true);
  }
  links->Clear();
  if (links->links || links->count || links->capacity || links->head) Fuzz_Fail("cleared springs remain");
  delete links;
  delete chassis;
  delete head;
  return 0;
}
