// The springs of the high-detail car that are forces rather than constraints: the four struts,
// the anti-roll bars and the third (heave) springs.
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"

namespace ktrn {

// Works in passes: the first measures every strut from the current poses and stores its own force,
// the middle ones add to that stored force, and the last applies the total to carrier and chassis
// as an equal and opposite pair. HDVehicle::ComputeForces calls it after clearing the body forces,
// and it runs at both the start and the midpoint of a sub-step, so nothing carries over between
// calls.
void HDVehicle::ComputeStrutForces() {
  for (HDWheel &w : wheels) {
    if (w.spindleFreed) continue;
    const RigidBody *s = w.spindleBody ? w.spindleBody : rearAxle;
    if (!s) continue;
    w.strutCarrierArm = s->orientation.Apply(w.strutCarrierPoint);
    w.strutChassisArm = chassis->orientation.Apply(w.strutChassisPoint);
    const Vector3d d = (s->position + w.strutCarrierArm) - (chassis->position + w.strutChassisArm);
    const double length = d.Length();
    // A strut of zero length has no direction; the zero vector makes its applied force vanish
    // instead of dividing by zero.
    w.strutDirection = length > 0.0 ? d * (1.0 / length) : Vector3d();
    const Vector3d u = (s->velocity + Cross(s->angularVelocity, w.strutCarrierArm)) -
                       (chassis->velocity + Cross(chassis->angularVelocity, w.strutChassisArm));
    // The direction runs from chassis to carrier, so the minus sign makes a closing strut
    // positive.
    w.compressionSpeed = -Dot(u, w.strutDirection);
    w.compression = w.restLength - length;
    w.strutForce = w.strut.Force(w.compression, w.compressionSpeed);
  }
  if (playerFile.halfRate.value == 1) {
    const double s2 = chassis->velocity.LengthSquared();
    wheels[HDW_FRONTLEFT].strutForce += s2 * frontAxleLoad;
    wheels[HDW_FRONTRIGHT].strutForce += s2 * frontAxleLoad;
    wheels[HDW_REARLEFT].strutForce += s2 * rearAxleLoad;
    wheels[HDW_REARRIGHT].strutForce += s2 * rearAxleLoad;
  }
  for (int axle = 0; axle < 2; ++axle) {
    HDWheel &l = wheels[2 * axle], &r = wheels[2 * axle + 1];
    if (l.spindleFreed || r.spindleFreed) continue;
    const double bar = axle == 0 ? frontAntiSway : rearAntiSway;
    // Compression less rest length is minus the strut's length, so unequal rest lengths do not
    // twist the bar. Lengths of 0.50 left and 0.52 right give 0.02 times the rate, added left and
    // taken off right.
    const double f = ((l.compression - l.restLength) - (r.compression - r.restLength)) * bar;
    l.strutForce += f;
    r.strutForce -= f;
    if (thirdSprings) {
      const StrutRecord &third = axle == 0 ? frontThird : rearThird;
      const double t = 0.5 * third.Force(0.5 * (l.compression + r.compression),
                                         0.5 * (l.compressionSpeed + r.compressionSpeed));
      l.strutForce += t;
      r.strutForce += t;
    }
  }
  for (HDWheel &w : wheels) {
    if (w.spindleFreed) continue;
    RigidBody *s = w.spindleBody ? w.spindleBody : rearAxle;
    if (!s) continue;
    const Vector3d f = w.strutDirection * w.strutForce;
    s->AddForceAtArm(w.strutCarrierArm, f);
    chassis->SubtractForceAtArm(w.strutChassisArm, f);
  }
}

}  // namespace ktrn
