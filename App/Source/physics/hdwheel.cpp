/*
 * Derives a wheel body's orientation and angular velocity from its carrier and spin, so it must
 * run again whenever either changes.
 */
#include "physics/hdwheel.h"

namespace ktrn {

namespace {
void Park(RigidBody *body) {
  if (!body) return;
  body->position = Vector3d();
  body->velocity = Vector3d();
  body->SetPose(Matrix3d(), Vector3d());
}
}  // namespace

void HDWheel::SyncBodies(RigidBody *carrier) {
  if (detached) {
    Park(wheelBody);
    Park(spindleBody);
    return;
  }
  if (!carrier || !wheelBody) return;
  Matrix3d m = carrier->orientation;
  if (cornerRotated) m.RotateLocal(cornerRotation);
  // The spin comes after the bend, so the wheel turns about the bent axle.
  m.RotateLocalX(spinAngle);
  const Vector3d axle(m.m[0][0], m.m[1][0], m.m[2][0]);
  wheelBody->SetPose(m, carrier->angularVelocity + axle * spinRate);
}

}  // namespace ktrn
