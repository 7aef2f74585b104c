// The forces on the high-detail car that are neither tires nor struts: the aerodynamics of the
// body, diffuser, wings and fender flares, the pit crew's push and the fuel tank's mount.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "race/pitaction.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
// Adds the aerodynamic, pit-push and fuel-tank loads to whatever force and torque the chassis
// already holds; no method here clears them. Velocities are turned into the car's frame, where
// forward is negative z, the wind is taken off there, and the resulting forces are turned back to
// world axes. ComputeAerodynamics runs through body, diffuser, fenders and wings, and hands the
// fenders the wind it has already turned. The pit push and the tank mount do not depend on it.
double HdvehicleforcesClamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// Without an owner, or without an instance of the part, the wing counts as attached and keeps its
// force.
bool HDVehicle::FrontWingAttached() const {
  if (!owner) return true;
  const GraphicsPart &p = owner->vehicle.graphics.frontWing;
  return !p.instance || p.attached;
}

bool HDVehicle::RearWingAttached() const {
  if (!owner) return true;
  const GraphicsPart &p = owner->vehicle.graphics.rearWing;
  return !p.instance || p.attached;
}

void HDVehicle::ComputeAerodynamics() {
  const Matrix3d &r = chassis->orientation;
  // Points 0 and 1 are the front pair, 2 and 3 the rear. A scraping pair can average below zero,
  // so the height is held at zero or more.
  const double front = HdvehicleforcesClamp(0.5 * (undertrayClearance[0] + undertrayClearance[1]), 0.0, bodyMaxHeight);
  const double rear = HdvehicleforcesClamp(0.5 * (undertrayClearance[2] + undertrayClearance[3]), 0.0, bodyMaxHeight);
  Vector3d wind;
  if (owner) {
    const Vector3 &w = owner->vehicle.wind;
    wind = r.ApplyTransposed(Vector3d(w.x, w.y, w.z));
  }
  const Vector3d local = r.ApplyTransposed(chassis->velocity);
  const Vector3d omega = r.ApplyTransposed(chassis->angularVelocity);
  const Vector3d air = local - wind;

  Vector3d force, torque, collected;
  // Drag follows ride height, so it must be rewritten before Evaluate. Front 0.04 and rear 0.06
  // give 0.02 times the difference factor plus 0.05 times the average factor.
  bodyForces.fore.z = bodyDrag + fabs(front - rear) * bodyDragHeightDiff + 0.5 * (front + rear) * bodyDragHeightAvg;
  bodyForces.Evaluate(air, omega, &force, &torque);
  chassis->AddForceAtArm(r.Apply(bodyPoint), r.Apply(force));
  collected += torque;

  if (diffuserPresent && air.z < 0.0) {
    const double *d = diffuser;
    const double g = d[3] < rear ? d[3] : rear;
    const double lambda = HdvehicleforcesClamp(rear - front - d[5], -d[8], d[8]);
    double m = d[7] * lambda * lambda + d[2] * g * g + d[6] * lambda + d[1] * g + d[4] * front + d[0];
    if (d[9] != 0.0) {
      const double low = rear < front ? rear : front;
      const double mean = 0.25 * (undertrayClearance[0] + undertrayClearance[1] + undertrayClearance[2] +
                                  undertrayClearance[3]);
      // The height moves from the lower end towards the mean of the four points by the share
      // d[12]: low 0.01, mean 0.03 and a share of 0.5 give 0.02. At zero or below, only d[13]
      // scales the force.
      const double n = low + (mean - low) * d[12];
      if (n < d[9]) {
        const double p = n <= 0.0 ? 0.0 : d[11] * n * n + d[10] * n;
        m = (p + d[13]) * m;
      }
    }
    const double y = diffuserYaw.Factor(air.x, air.z);
    // Only a negative product is applied, so the diffuser can press the car down but never lift
    // it.
    if (y * m < 0.0) {
      const Vector3d up(r.m[0][1], r.m[1][1], r.m[2][1]);
      chassis->AddForceAtArm(r.Apply(diffuserPoint), up * (y * m * air.z * air.z));
    }
  }

  ApplyFenderForce(leftFender, wind);
  ApplyFenderForce(rightFender, wind);

  if (frontWingPresent && FrontWingAttached()) {
    const Vector3d arm = r.Apply(frontWingPoint);
    // Taken at the wing itself, so the car's rotation changes the flow each wing meets.
    const Vector3d a = r.ApplyTransposed(chassis->velocity + Cross(chassis->angularVelocity, arm)) - wind;
    frontWingClearance = HdvehicleforcesClamp(frontWingClearance, 0.0, frontWingMaxHeight);
    frontWingForces.fore.y =
        frontWingYaw.Factor(a.x, a.z) * (frontWingLiftHeight * frontWingClearance + frontWingLift);
    frontWingForces.Evaluate(a, omega, &force, &torque);
    chassis->AddForceAtArm(arm, r.Apply(force));
    collected += torque;
  }
  if (rearWingPresent && RearWingAttached()) {
    const Vector3d arm = r.Apply(rearWingPoint);
    const Vector3d a = r.ApplyTransposed(chassis->velocity + Cross(chassis->angularVelocity, arm)) - wind;
    rearWingForces.fore.y = rearWingYaw.Factor(a.x, a.z) * rearWingLift;
    rearWingForces.Evaluate(a, omega, &force, &torque);
    chassis->AddForceAtArm(arm, r.Apply(force));
    collected += torque;
  }
  // The collected torques are in the car's frame and are turned to world axes once, here.
  chassis->torque += r.Apply(collected);
}

// The air argument is the wind in the car's frame, not the relative flow. Nothing acts unless the
// fender moves forward against it.
void HDVehicle::ApplyFenderForce(const FenderFlare &fender, const Vector3d &air) {
  if (!fender.present) return;
  const Matrix3d &r = chassis->orientation;
  const Vector3d arm = r.Apply(fender.point);
  const Vector3d u = r.ApplyTransposed(chassis->velocity + Cross(chassis->angularVelocity, arm));
  const double f = u.z - air.z;
  if (!(f < 0.0)) return;
  const double q = f * f;
  const double y = fender.yaw.Factor(u.x - air.x, f);
  chassis->AddForceAtArm(arm, r.Apply(Vector3d(0.0, y * fender.liftNow * q, fender.dragNow * q)));
}

void HDVehicle::ApplyPitPush() {
  if (!owner) return;
  const PitAction &pit = owner->vehicle.pitAction;
  if (!pit.onPitLane || pit.state == PIT_IN_BOX || !playerFile.pitcrewPush.value) return;
  // The push fades with speed: 750 at rest, 375 at 4 m/s, nothing from 8 m/s on.
  double f = (8.0 - chassis->velocity.Length()) * 93.75;
  if (f <= 0.0) return;
  f *= throttle;
  // Every gear but reverse, neutral included, is pushed forward along negative z.
  if (gearInMesh != -1) f = -f;
  const Matrix3d &r = chassis->orientation;
  chassis->force += Vector3d(r.m[0][2], r.m[1][2], r.m[2][2]) * f;
}

void HDVehicle::ApplyFuelTankMount() {
  if (!fuelTank) return;
  const Matrix3d &r = chassis->orientation;
  const Vector3d arm = r.Apply(fuelTankPoint);
  const Vector3d p = chassis->position + arm;
  const Vector3d vp = chassis->velocity + Cross(chassis->angularVelocity, arm);
  const double m = fuelTank->mass;
  // Stiffness and damping both scale with the tank's mass, so its acceleration for a given offset
  // is the same at any mass. With fuelTankMotion[0] at 400, k is 400m and c is 20m times
  // fuelTankMotion[1].
  const double k = m * fuelTankMotion[0];
  const double c = sqrt(m * k) * fuelTankMotion[1];
  const Vector3d f = (p - fuelTank->position) * k + (vp - fuelTank->velocity) * c;
  fuelTank->force += f;
  chassis->SubtractForceAtArm(arm, f);
}

}  // namespace ktrn
