#include "physics/aeroelement.h"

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

}  // namespace ktrn
