// Body and joint description files: the input is a description opened with the default key,
// as the car model opens its own, and loaded into a system. A system that builds is then moved
// through one sub-step and placed, as the simulation first uses it.
#include <cstdint>
#include <cstring>

#include "physics/rbdesc.h"
#include "physics/rbsystem.h"
#include "engine/cipher.h"
#include "fuzz/fuzz_common.h"

using ktrn::RigidBodySystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.SP", data, size)) Fuzz_Fail("cannot store the input on disk");
  RigidBodySystem *system = new RigidBodySystem;
  int result = system->Load("FUZZ.SP", Cipher_DefaultKey());
  const char *error = ktrn::LastBodyLoadError();
  if (!error) Fuzz_Fail("no load message");
  if (result != 0 && !error[0]) Fuzz_Fail("refused without a message");
  if (result == 0) {
    if (error[0]) Fuzz_Fail("built with a message");
    if (system->bodyCount < 0 || system->bodyCount > system->bodyRoom) Fuzz_Fail("body count out of range");
    const double h = 0.0025;
    system->ClearForces();
    system->Solve();
    system->ApplyConstraintForces();
    system->HalfStep(h / 2);
    system->ClearForces();
    system->Solve();
    system->ApplyConstraintForces();
    system->FullStep(h);
    system->Restore();
    if (system->bodyCount > 0) {
      system->FindBody(system->bodies[0].name);
      ktrn::Vector3d position(0.0, 1.0, 0.0), angles(0.0, 0.1, 0.0);
      system->Place(&system->bodies[0], position, angles, true);
    }
  }
  delete system;
  return 0;
}
