// The car's wheel meshes for its crew, read from a graphics spec: whatever the input, each
// chain is finite, links only meshes of its own wheel, and every name ends inside its buffer.
#include <cstdint>
#include <cstring>

#include "characters/crewmember.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CrewWheelMeshes meshes;
  meshes.Read(reinterpret_cast<const char *>(data), size, size % 2 == 1);
  const CrewMeshDesc *heads[4];
  meshes.Link(heads);
  for (int w = 0; w < 4; ++w) {
    size_t count = 0;
    for (const CrewMeshDesc *d = heads[w]; d; d = d->next) {
      if (++count > meshes.wheels[w].size()) Fuzz_Fail("a chain longer than its wheel's meshes");
      if (d < meshes.wheels[w].data() || d >= meshes.wheels[w].data() + meshes.wheels[w].size())
        Fuzz_Fail("a chain links another wheel's mesh");
      if (strnlen(d->meshFile, sizeof d->meshFile) >= sizeof d->meshFile) Fuzz_Fail("a mesh name ran past its buffer");
      if (size % 2 == 0 && d->shadow) Fuzz_Fail("a shadow mesh taken without shadows");
    }
    if (count != meshes.wheels[w].size()) Fuzz_Fail("a chain misses some of its wheel's meshes");
  }
  return 0;
}
