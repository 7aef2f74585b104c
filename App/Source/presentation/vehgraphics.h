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
  uint8_t detached;    // 1 once the piece has been knocked off the car; 0 while it is attached
};

enum ViewMode { VIEW_EXTERIOR = 0, VIEW_COCKPIT, VIEW_COCKPIT_SHELL, VIEW_HIDDEN, VIEW_INVALID = -1 };

enum { GRAPHICS_WHEELS = 4, GRAPHICS_PART_FLAGS = 14 };

struct GraphicsWheel {
  GraphicsPart tyre;    // the tyre instance; its position is where the car models put the wheel
  float centreHeight;   // the wheel's stored height
  float rotationAngle;  // radians
  float steerAngle;     // radians
  int blurLevel;        // 0 below 16 rad/s, 1 from 16, 2 from 64
  float camber;         // radians, as the car model gave it
  float modelPosition[3];  // where the car model put the wheel centre (graphics coordinates)
};

enum { GRAPHICS_DEBRIS = 8, VISUAL_STATE_BYTES = 22, VISUAL_STATE_SENT_BYTES = 18 };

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
  float headRotation[3]; // and its turn
  GraphicsPart root;     // the car's body
  GraphicsPart frontWing, rearWing;
  GraphicsPart debris[GRAPHICS_DEBRIS];
  float rootBounds[6];   // body extent: minimum x, y, z, then maximum x, y, z
  float lodScale;        // level-of-detail distances of the car's meshes scaled by this
  int tyreCompound;      // kind of the fitted compound (1 any, 2 hard ... 7 monsoon)
  int treadFrame;
  float exhaustEffects[3];  // engine smoke, flames and exhaust levels shown
  float viewShake;       // the cockpit view's shake
  float engineStartTime; // vehicle time at which the engine fired
  uint8_t packedVisualState[VISUAL_STATE_BYTES];       // the effect state that graphics-state records carry
  uint8_t sentVisualState[VISUAL_STATE_SENT_BYTES];    // the state last sent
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
  // A wheel as the car model builds it: centre (graphics coordinates), spin, steer and camber.
  void InitWheelRecord(int wheel, const float position[3], float spinAngle, float steerAngle, float camber);
  void SetTyreCompound(int compound);  // the tread frame follows the compound kind
  void SetLodScale(float scale) { lodScale = scale; }
  // The effect state for a graphics-state record (filled by the effects once they exist).
  const uint8_t *PackVisualState() { return packedVisualState; }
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

// The vertex of an instance farthest along a direction (instance coordinates); zero when none
// lies on the positive side or there is no instance.
void FindInstanceSupportPoint(const Instance *instance, const Vector3 &direction, Vector3 &out);

// Writes the temporary graphics description of a car for a slot; false when none was written.
bool PreprocessGraphicsSpec(const VehicleEntry *entry, int slotIndex, const char *path);

}  // namespace ktrn
