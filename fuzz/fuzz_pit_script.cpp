// Pit crew scripts: the input is read as one script's lines into a crew with no scene (the
// reader keeps the mesh and motion names). The crew never holds more than its 20 members, every
// name ends inside its buffer and every step's event and delay are codes of their tables.
#include <cstdint>
#include <cstring>

#include "characters/pitcrew.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static PitCrew *crew = new PitCrew;
  crew->Clear();
  crew->car.fuelRigType = int(size % 3);
  crew->car.capL[0] = size % 2 ? -0.2f : 0.6f;
  crew->ReadScript(reinterpret_cast<const char *>(data), size, nullptr);
  if (crew->memberCount < 0 || crew->memberCount > CREW_MAX_MEMBERS) Fuzz_Fail("member count out of range");
  for (int i = 0; i < crew->memberCount; ++i) {
    const CrewMember &m = crew->members[i];
    if (strnlen(m.name, sizeof m.name) >= sizeof m.name) Fuzz_Fail("a member name ran past its buffer");
    if (strnlen(m.meshFile, sizeof m.meshFile) >= sizeof m.meshFile) Fuzz_Fail("a mesh name ran past its buffer");
    if (m.role < 0 || m.role > 9) Fuzz_Fail("a role outside its table");
    for (const PitStep &s : m.steps) {
      if (s.event < 0 || s.event > PIT_EVENT_CHAIN || s.block < 0 || s.block > PIT_EVENT_CHAIN)
        Fuzz_Fail("an event outside its table");
      if (s.timer < 0 || s.timer > 7) Fuzz_Fail("a delay outside its table");
      if (strnlen(s.motionFile, sizeof s.motionFile) >= sizeof s.motionFile) Fuzz_Fail("a motion name ran past");
      for (int k = 0; k < 3; ++k)
        if (s.attach[k] >= i) Fuzz_Fail("an attachment to a member not declared before");
    }
  }
  // The events of a stop reach every member without harm.
  crew->Start(true, false);
  for (int e = 0; e < PIT_EVENT_COUNT; ++e) crew->SendEvent(e);
  return 0;
}
