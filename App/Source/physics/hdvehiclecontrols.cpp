// What the high-detail model's forces take from the control values as they stand: the steering
// rack, and the brake torque each wheel's brake can apply in this step.
#include "physics/hdvehicle.h"

namespace ktrn {

void HDVehicle::UpdateControls() {
  if (!IsBuilt()) return;
  // The rack moves the steering links' chassis ends sideways from where the build found them.
  for (int side = 0; side < 2; ++side) {
    BarAnchor *a = steeringAnchors[side];
    if (!a) continue;
    a->localOffset.x = steeringScale * steering * steeringArmLength[side] + steeringRackRest[side];
    a->worldArm = chassis->orientation.Apply(a->localOffset);
  }

  const double b = brakePressure * brake;
  wheels[HDW_FRONTLEFT].brakeValue = wheels[HDW_FRONTRIGHT].brakeValue = (1.0 - rearBrakeBias) * b;
  wheels[HDW_REARLEFT].brakeValue = wheels[HDW_REARRIGHT].brakeValue = rearBrakeBias * b;
  wheels[HDW_REARLEFT].brakeValue += handbrakeInput * handbrakePressure;
  wheels[HDW_REARRIGHT].brakeValue += handbrakeInput * handbrakePressure;
  // A lost wheel takes its axle's brake line with it.
  if (wheels[HDW_FRONTLEFT].detached || wheels[HDW_FRONTRIGHT].detached)
    wheels[HDW_FRONTLEFT].brakeValue = wheels[HDW_FRONTRIGHT].brakeValue = 0.0;
  if (wheels[HDW_REARLEFT].detached || wheels[HDW_REARRIGHT].detached)
    wheels[HDW_REARLEFT].brakeValue = wheels[HDW_REARRIGHT].brakeValue = 0.0;
  for (HDWheel &w : wheels) w.appliedBrakeTorque = w.brakeValue * w.brakeTorqueCapacity + w.frictionTorque;
}

}  // namespace ktrn
