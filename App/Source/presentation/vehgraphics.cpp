#include "presentation/vehgraphics.h"

namespace ktrn {

VehGraphics::VehGraphics()
    : position{0, 0, 0},
      angles{0, 0, 0},
      orientation{},
      wheels{},
      heightOffset(0.0f),
      lowestPoint(0.0f),
      bodyOffset{0, 0, 0},
      headOffset{0, 0, 0},
      headRotation{0, 0, 0},
      root{},
      frontWing{},
      rearWing{},
      debris{},
      rootBounds{},
      lodScale(1.0f),
      tyreCompound(1),
      treadFrame(0),
      exhaustEffects{},
      viewShake(0.0f),
      engineStartTime(0.0f),
      packedVisualState{},
      sentVisualState{},
      steeringLock(0.0f),
      steering(0.0f),
      gear(0),
      partFlags(0x3FFF),
      viewMode(VIEW_INVALID),
      retired(0),
      brakeLight(0),
      reverseLight(0),
      headlight(0),
      warningLight(0),
      pitLimiterRecorded(0) {
  orientation.SetIdentity();
}

void VehGraphics::SetSteering(float s) {
  Clamp(s, -1.0f, 1.0f);
  steering = s;
}

void VehGraphics::SetWheelState(int wheel, float centreHeight, float rotationAngle, float steerAngle) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  wheels[wheel].centreHeight = centreHeight;
  wheels[wheel].rotationAngle = rotationAngle;
  wheels[wheel].steerAngle = steerAngle;
}

void VehGraphics::ApplyHeadOffset(const float offset[3]) {
  for (int i = 0; i < 3; ++i) headOffset[i] = offset[i];
}

void VehGraphics::InitWheelRecord(int wheel, const float position[3], float spinAngle, float steerAngle,
                                  float camber) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  GraphicsWheel &w = wheels[wheel];
  for (int k = 0; k < 3; ++k) w.modelPosition[k] = position[k];
  w.rotationAngle = spinAngle;
  w.steerAngle = steerAngle;
  w.camber = camber;
}

void VehGraphics::SetTyreCompound(int compound) {
  tyreCompound = compound;
  treadFrame = compound == 5 ? 1 : compound == 6 ? 2 : compound == 7 ? 3 : 0;
}

void VehGraphics::SetTreadBlur(int wheel, float spin) {
  if (wheel < 0 || wheel >= GRAPHICS_WHEELS) return;
  const float rate = spin < 0.0f ? -spin : spin;
  wheels[wheel].blurLevel = rate < 16.0f ? 0 : rate < 64.0f ? 1 : 2;
}

void VehGraphics::Init(const char *, int, int, bool) {}
void VehGraphics::Reset(bool) {}
void VehGraphics::Free() {}
void VehGraphics::TriggerBackfire() {}
void VehGraphics::ResetAnimatedLayer() {}
void VehGraphics::SetVisualState(const uint8_t *) {}
void VehGraphics::AddImpact(float, const Vector3 &, const Vector3 &) {}
void VehGraphics::ApplyImpactIfHit(const Vector3 &, const Vector3 &, const Vector3 &, float, int) {}

// Car scenes are not loaded yet, so no instance has vertices to search.
void FindInstanceSupportPoint(const Instance *, const Vector3 &, Vector3 &out) { out = Vector3{0, 0, 0}; }

bool PreprocessGraphicsSpec(const VehicleEntry *, int, const char *) { return false; }

}  // namespace ktrn
