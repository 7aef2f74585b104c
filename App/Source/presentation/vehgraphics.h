// The graphics object of one car: where it is drawn, its wheels, lights and damaged parts.
// Every car's vehicle holds one. The drawing itself comes with the vehicle graphics issue;
// what is here is the state that vehicle-state records read and write.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

struct Instance;

namespace ktrn {

struct VehicleEntry;

// One named, movable piece of the car's scene.
struct GraphicsPart {
  Instance *instance;  // null when the scene has no such piece
  float position[3];   // relative to the car's root instance, as loaded
  uint8_t attached;    // 1 while the piece hangs on the car
};

enum ViewMode { VIEW_EXTERIOR = 0, VIEW_COCKPIT, VIEW_COCKPIT_SHELL, VIEW_HIDDEN, VIEW_INVALID = -1 };

enum { GRAPHICS_WHEELS = 4, GRAPHICS_PART_FLAGS = 14 };

struct GraphicsWheel {
  GraphicsPart tyre;    // the tyre instance; its position is where the car models put the wheel
  float centreHeight;   // the wheel's stored height
  float rotationAngle;  // radians
  float steerAngle;     // radians
  int blurLevel;        // 0 below 16 rad/s, 1 from 16, 2 from 64
};

class VehGraphics {
public:
  Vector3 position;
  Vector3 angles;        // Euler angles of the drawn pose
  Matrix3 orientation;
  GraphicsWheel wheels[GRAPHICS_WHEELS];
  float heightOffset;    // added to the wheels' stored heights
  float lowestPoint;     // lowest y of the body as loaded: the floor ride heights are measured from
  float bodyOffset[3];   // where the physics puts the graphics origin relative to its body
  float headOffset[3];   // the cockpit view's head displacement
  GraphicsPart frontWing, rearWing;
  float steeringLock;    // radians at full steering
  float steering;        // -1..1 as shown
  int gear;              // as shown
  uint16_t partFlags;    // one bit per detachable part: set while it is on the car
  int viewMode;          // ViewMode
  uint8_t retired;
  uint8_t brakeLight;
  uint8_t reverseLight;
  uint8_t headlight;
  uint8_t warningLight;
  uint8_t pitLimiterRecorded;

  VehGraphics();

  void SetSteering(float s);  // clamped to -1..1
  void SetWheelState(int wheel, float centreHeight, float rotationAngle, float steerAngle);
  void SetTreadBlur(int wheel, float spin);  // the blur level for a wheel spin rate
  void SetGear(int g) { gear = g; }
  void SetViewMode(int mode) { viewMode = mode; }
  // The head offset the cockpit view applies.
  void ApplyHeadOffset(const float offset[3]);
  void ApplyPieceStates(uint32_t flags) { partFlags = uint16_t(flags & 0x3FFF); }

  // Loading, effects and deformation come with the vehicle graphics issue.
  void Init(const char *specPath, int applySkin, int animArg, bool ghost);
  void Reset(bool full);
  void Free();
  void TriggerBackfire();
  void ResetAnimatedLayer();  // the cockpit display starts again
  void SetVisualState(const uint8_t *block);
  void AddImpact(float time, const Vector3 &point, const Vector3 &impact);
  void ApplyImpactIfHit(const Vector3 &point, const Vector3 &impact, const Vector3 &normal, float time, int kind);
};

// Writes the temporary graphics description of a car for a slot; false when none was written.
bool PreprocessGraphicsSpec(const VehicleEntry *entry, int slotIndex, const char *path);

}  // namespace ktrn
