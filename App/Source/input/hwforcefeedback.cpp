#include "input/hwforcefeedback.h"

#include "shell/trace.h"

namespace ktrn {

void HWForceFeedback::Build() { TRACE(2, "Entered HWForceFeedback::Build()"); }

void HWForceFeedback::Release() {
  TRACE(2, "Entered HWForceFeedback::Release()");
  effectsExist = 0;
  for (FFBEffectSlot &s : slots) s.effect = nullptr;
}

void HWForceFeedback::AddJolt(const double force[3], const double torque[3]) {
  for (int i = 0; i < 3; ++i) {
    joltForce[i] += force[i];
    joltTorque[i] += torque[i];
  }
}

}  // namespace ktrn
