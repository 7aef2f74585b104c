/*
 * Turns the velocity of the air into forces, with coefficients taken beforehand from the car's
 * description. Evaluate picks a coefficient row by the sign of each velocity component. AeroYaw
 * gives a factor on lift, and FenderFlare keeps lift and drag values that SetSetting must compute
 * before they are read.
 */
#include "physics/aeroelement.h"

#include <cmath>

#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {
const double kPi = 3.141592653589793;
Vector3d V(const double v[3]) { return Vector3d(v[0], v[1], v[2]); }
}  // namespace

void AeroElement::CopyFrom(const double left3[3], const double right3[3], const double up3[3], const double down3[3],
                           const double aft3[3], const double fore3[3], const double rot3[3]) {
  left = V(left3);
  right = V(right3);
  up = V(up3);
  down = V(down3);
  aft = V(aft3);
  fore = V(fore3);
  rot = V(rot3);
}

void AeroYaw::Init(double s, double w, double gain) {
  sideways = s;
  peakWidth = 2.0 * w;
  frequency = w > 0.0 ? kPi / w : 0.0;
  peakGain = (gain - 1.0) * 0.5;
}

void FenderFlare::Init(const FenderDesc &desc) {
  present = desc.present ? 1 : 0;
  if (!present) return;
  for (int i = 0; i < 3; ++i) {
    lift[i] = desc.liftParams[i];
    drag[i] = desc.dragParams[i];
  }
  yaw.Init(desc.sideways, desc.peakYaw[0], desc.peakYaw[1]);
  point = Vector3d();
}

void FenderFlare::SetSetting(double a) {
  liftNow = lift[2] * a * a + lift[1] * a + lift[0];
  dragNow = drag[2] * a * a + drag[1] * a + drag[0];
}

void AeroElement::Evaluate(const Vector3d &air, const Vector3d &angular, Vector3d *force, Vector3d *torque) const {
  // A component of exactly 0 takes the right, down or fore row, and adds nothing either way.
  const Vector3d &cx = air.x <= 0.0 ? right : left;
  const Vector3d &cy = air.y <= 0.0 ? down : up;
  const Vector3d &cz = air.z <= 0.0 ? fore : aft;
  *force = cx * (air.x * air.x) + cy * (air.y * air.y) + cz * (air.z * air.z);
  const double w[3] = {angular.x, angular.y, angular.z};
  const double r[3] = {rot.x, rot.y, rot.z};
  double t[3];
  // The sign opposes the turn: with r 3, a rate of 2 gives -12 and a rate of -2 gives 12.
  for (int i = 0; i < 3; ++i) t[i] = w[i] > 0.0 ? -r[i] * w[i] * w[i] : r[i] * w[i] * w[i];
  *torque = Vector3d(t[0], t[1], t[2]);
}

double AeroYaw::Factor(double x, double z) const {
  const double yaw = fabs(atan2(x, -z));
  double g = 1.0;
  // A raised cosine from 1 at yaw 0 up to the gain at w and back to 1 at 2w: a gain of 1.5 gives
  // peakGain 0.25, so the peak is 1 + 0.25 * 2.
  if (peakGain != 0.0 && yaw < peakWidth) g = 1.0 + peakGain * (1.0 - cos(yaw * frequency));
  const double s2 = x * x + z * z;
  if (!(s2 > 0.0)) return g;
  // k is 1 for air along z and 0 for air from the side, where the whole of sideways is lost; at 45
  // degrees k is 0.5 and 0.9375 of it is lost.
  const double k = z * z / s2;
  return g * (1.0 - (1.0 - k * k * k * k) * sideways);
}

}  // namespace ktrn
