// Aerodynamic records of the high-detail car: an element's force table, the yaw response of a
// lifting surface and the fender flares. The build fills them from the car's description; the
// step evaluates them.
#pragma once
#include <cstdint>

#include "physics/rigidbody.h"

namespace ktrn {

struct FenderDesc;

// Force coefficients (x, y, z) for air flowing along each body axis direction, and the damping
// of the three angular velocity components.
struct AeroElement {
  Vector3d left, right, up, down, aft, fore, rot;

  // From the description's table of seven triples.
  void CopyFrom(const double left3[3], const double right3[3], const double up3[3], const double down3[3],
                const double aft3[3], const double fore3[3], const double rot3[3]);
  // Force and damping torque (body axes) for the local air velocity and angular velocity:
  // each velocity component squared times the row of its direction, each angular component
  // squared against its turn.
  void Evaluate(const Vector3d &air, const Vector3d &angular, Vector3d *force, Vector3d *torque) const;
};

// How a surface's lift changes with the yaw of the air.
struct AeroYaw {
  double sideways;    // s
  double peakWidth;   // 2w
  double frequency;   // pi / w; 0 when w is not positive
  double peakGain;    // (gain - 1) / 2

  void Init(double s, double w, double gain);
  // The factor on the lift for air at lateral speed x and longitudinal speed z (body axes):
  // the peak around the yaw w, times the loss as the air comes more from the side.
  double Factor(double x, double z) const;
};

// One fender flare: lift and drag quadratics over the flare setting and their current values.
struct FenderFlare {
  uint8_t present;
  double lift[3];  // l0, l1, l2
  double drag[3];  // d0, d1, d2
  double liftNow, dragNow;
  AeroYaw yaw;
  Vector3d point;  // point of action, body coordinates (the build sets it)

  void Init(const FenderDesc &desc);
  void SetSetting(double a);
};

// c0 + c1 * s + c2 * s * s.
inline double EvaluateQuadratic(const double c[3], double s) { return c[0] + c[1] * s + c[2] * s * s; }

}  // namespace ktrn
