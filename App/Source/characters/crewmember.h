// One person (or prop) of a pit crew: the chief, a wheel man, a fuel man, the fuel rig, a hose
// or a car wheel. It keeps its scripted steps, picks the step an event of the stop starts,
// plans its walks around the car and the rig and packs its state for the replay records.
// Positions are in the crew frame: x across the car, y up, z along the car.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "characters/walksegment.h"
#include "engine/vecmath.h"

struct Instance;
struct Mesh;

namespace ktrn {

class PitCrew;
class AnimationActor;
class SkeletalMotion;
class MotionInstance;
class FuelController;
class HoseController;
class AttachController;
class ArmIKController;
struct AnimNode;
struct HTreeLeaf;

enum { CREW_MAX_MEMBERS = 20, CREW_NAME_SIZE = 64, WALK_MAX_SEGMENTS = 8, STEP_NO_INDEX = 99 };

// Times a step's attach, detach and clear marks hold when the script sets none.
const float kStepTimeUnset = 99999.0f;

enum CrewRole {
  ROLE_NONE = 0,
  ROLE_CHIEF = 1,  // "TE"
  ROLE_WHEEL_LEFT = 2,
  ROLE_WHEEL_RIGHT = 3,
  ROLE_FUEL_LEFT = 4,
  ROLE_FUEL_RIGHT = 5,
  ROLE_FUEL_RIG = 6,
  ROLE_HOSE_LEFT = 7,
  ROLE_HOSE_RIGHT = 8,
  ROLE_CAR_WHEEL = 9
};

// One scripted motion of a member, in script order.
struct PitStep {
  SkeletalMotion *motion = nullptr;  // owned by the animation manager; null when not loaded
  char motionFile[CREW_NAME_SIZE] = {};
  float length = 0.0f;  // seconds of the motion, taken when it loads (0: not loaded)
  int event = 35;
  int debug = 0;
  float speed = 1.0f;
  float blendIn = 0.3f, blendOut = 0.3f;
  int loops = 1;
  int timer = 0;  // PitDelay
  int resetPos = 0;
  float rotation = 0.0f;
  int snapToTarget = 0;
  bool reposition = false;
  int scaleZ = 0;
  int attach[3] = {-1, -1, -1};  // member indices
  float attachTime[3] = {kStepTimeUnset, kStepTimeUnset, kStepTimeUnset};
  float detachTime[3] = {kStepTimeUnset, kStepTimeUnset, kStepTimeUnset};
  bool noDetachUpdate = false;
  int ik = 0;
  int walkKind = 0;
  float walkAngle = 0.0f;
  int block = 35;
  int noForcedUpdate = 0;
  int param = 0;
  int clearTime = 0;  // whole seconds; 0 never
};

// A mesh request: the mesh, its skeleton (empty for a plain mesh), shadows, and the next level
// of detail.
struct CrewMeshDesc {
  char meshFile[64] = {};
  char actorFile[64] = {};
  uint8_t shadow = 0;
  const CrewMeshDesc *next = nullptr;
};

// The meshes of the car's four tyre instances ("LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE": front
// left, front right, rear left, rear right) in its graphics spec, which the crew's wheel actors
// show in place of a mesh of their own.
struct CrewWheelMeshes {
  std::vector<CrewMeshDesc> wheels[4];  // in the file's order

  // Reads a graphics spec: every tyre instance, at any depth, gives each of its meshes drawn
  // close up (LODIN <= 0 < LODOUT, both -1 when absent), ".VMH" added to a bare name; a shadow
  // mesh is taken, flagged, only with withShadows. Reading again starts afresh.
  void Read(const char *text, size_t length, bool withShadows);
  // Each wheel's chain, the last mesh read first; null for a wheel without meshes. The chains
  // point into this record.
  void Link(const CrewMeshDesc *heads[4]);
};

struct CrewMemberSnapshot {
  uint8_t active, shown, attached, handedOver, cleared;
  Vector3 position, angles, targetPosition;
  float targetHeading;
  Vector3 rootPosition;  // the member's transform: its root's place and heading
  float rootYaw;
  int held[3];
  uint8_t walking;
  float walkTotal, walkTravelled;
  Vector3 lastRootPosition;
  int segmentIndex;
  WalkSegment segments[WALK_MAX_SEGMENTS];
  float walkHeading;
  int currentIndex;
  float motionTime;
  // The fuel man's nozzle: its mode (-1 while off), weight and twist, and whether each arm bends.
  int fuelMode;
  float fuelWeight, fuelTwist;
  uint8_t armsOn[2];
  float glow;  // a car wheel's disc glow
};

// The play speed that fits a walk motion to a path: total x 0.7741936 / 5 for the chief and / 6
// for the others, at least 1.
float WalkPlaySpeed(float total, int role);

class CrewMember {
public:
  int role = ROLE_NONE;
  PitCrew *crew = nullptr;
  int index = 0;  // place in the crew
  bool active = false, alwaysOn = false, shownOnStart = true, chiefOrBoard = false;
  bool attached = false, handedOver = false, cleared = false;
  bool shown = false;  // the member's instance is shown (kept also without an instance)
  char name[CREW_NAME_SIZE] = {};
  int wheelIndex = -1;
  Vector3 position{0, 0, 0}, angles{0, 0, 0};
  Vector3 targetOffset{0, 0, 0}, targetPosition{0, 0, 0};
  float targetHeading = 0.0f;
  Instance *instance = nullptr;
  AnimationActor *actor = nullptr;
  char meshFile[CREW_NAME_SIZE] = {}, actorFile[CREW_NAME_SIZE] = {};
  float lodOut = 100.0f;
  std::vector<PitStep> steps;
  int currentIndex = STEP_NO_INDEX;
  MotionInstance *motionInstance = nullptr;
  float stepTime = 0.0f;  // seconds into the current step's motion (the member's own clock)
  float stepPrevTime = 0.0f;
  int stepLoopsDone = 0;
  bool faded = false;  // the current step's looping motion ended on its delay: the pose holds
  CrewMember *held[3] = {};
  FuelController *fuelController = nullptr;
  // The nodes of the actor that carry what the member holds, one per hold slot (none where the
  // role or the actor has none), and their carriers; the actor owns the controllers.
  AnimNode *attachNodes[3] = {};
  AttachController *attachControllers[3] = {};
  ArmIKController *arms[2] = {};  // a fuel man's left and right arm
  HoseController *hoseController = nullptr;   // a fuel hose of at least two bones
  std::vector<AnimNode *> hoseBones;          // "Bone01", "Bone02", ... of the hose's actor
  bool suitDressed = false;                   // the suit took the livery's texture
  float groundOffset = 0.0f;
  // A car wheel's glowing brake disc: up to two meshes and how much they glow (0 to 1).
  Mesh *discGlowMeshes[2] = {};
  float glow = 0.0f;
  HTreeLeaf *groundHint = nullptr;  // the track surface found last under the member
  // Walk state.
  bool walking = false;
  float walkTotal = 0.0f, walkTravelled = 0.0f;
  Vector3 lastRootPosition{0, 0, 0};
  Vector3 rootPosition{0, 0, 0};  // where the member's root stands now
  float rootYaw = 0.0f;
  int segmentIndex = 0, segmentCount = 0;
  WalkSegment segments[WALK_MAX_SEGMENTS];
  float walkHeading = 0.0f;
  float walkSpeed = 1.0f;  // play speed of the walk motion

  const PitStep *CurrentStep() const {
    return currentIndex >= 0 && currentIndex < (int)steps.size() ? &steps[currentIndex] : nullptr;
  }

  void Reset();
  // Adds a step for one MOVE line: ignored (0) without a mesh; -1 when the motion cannot be loaded.
  int AddStep(const char *motionFile, const char *eventName, const PitStep &settings);
  // Makes the member's scene instance (a child of parent) from the descriptor's mesh, and its
  // actor bound to it when the descriptor names one. Without a scene (the tools) only the names
  // are kept. 0, or -1 (with a trace) when the mesh or actor cannot be made.
  int LoadMesh(const CrewMeshDesc *desc, Instance *parent, bool shadows);
  // Sets the role from the name and loads the mesh; 0, or -1 when the mesh cannot be made.
  int LoadNamedMesh(const char *actorName, const char *meshFile, const char *actorFile, Instance *parent, bool shadow);
  // Makes the member one of the car's wheels (0 front left .. 3 rear right), the one put on
  // (shown) or the one taken off (hidden), from the car's wheel meshes: centred on the instance,
  // its disc hidden and its disc-glow meshes found. Without meshes the wheel stays on the car.
  int InitWheel(int wheel, bool on, const CrewMeshDesc *desc, Instance *parent);
  // The disc-glow meshes take glow as their vertex colour's alpha (white, glow x 254).
  void ApplyGlow();
  // Once per load, after the script: the carrying steps' root travel fitted to the car's
  // wheelbase, the fuel man's controller, the hose's bones and controller, the meshes' cut-off
  // distance and the suit in the car's livery (suffix null or empty: the suit stays).
  void Setup(const char *liverySuffix);
  // On every reset: the fuel man's cap point and the hose's end at the car's fuel cap.
  void AdjustToCar();
  // Every mesh of the member's instance is cut off at lodOut metres.
  void ApplyLodOut();
  // A crew-frame point put on the track surface below or above it (groundOffset higher); the
  // point itself where there is no surface.
  Vector3 PlaceOnGround(const Vector3 &p);
  // A car wheel's hub where the car's graphics draw that tyre now, in the crew frame (the
  // scripted car's wheel without a car).
  Vector3 CarWheelPosition() const;
  // A car wheel not in anyone's hands: on the car's hub while it is on the car, else lying flat
  // on the ground where it was let go.
  void PlaceWheel();

  void Start();
  void Stop(bool hideAlwaysOn);
  void PlaceAtTarget();
  void ApplyPosition();
  void SetPosition(const Vector3 &p, float yaw);
  // The instance shown or hidden as the member is, and placed where its root stands.
  void SyncInstance();

  // The step an event starts: the first step of that event, a wheel man's CLEARUP moved on by
  // the crew's wheels mode when that step exists and is a CLEARUP step. -1 when none.
  int FindStepFor(int event) const;
  void PlayEvent(int event);
  int StartStep(int i);
  // Moves the member's clock on: walks, steps, attachments and the clear mark.
  void Update(float dt, uint32_t *payload);
  int GetStepParam() const;

  // Walks.
  float PlanWalk(int kind, float angle, const PitStep *nextChain);
  void AddPathPoint(int &counter, const Vector3 &p, float heading, bool waitForCar);
  void AddPathPointToward(int &counter, const Vector3 &p, bool waitForCar);
  void UpdateWalk(float moved);

  // Fills words 0 (state), 1 and 2 (packed transform) and 3 (motion time) of a member record.
  void PackRecord(uint32_t payload[4]) const;
  void ApplyRecord(const uint32_t payload[4]);
  void SaveState(CrewMemberSnapshot &s) const;
  void RestoreState(const CrewMemberSnapshot &s);

private:
  void EndStepTimers();
  void TakeAttachments(const PitStep &s);
  // Puts the member into hold slot k and aims the slot's carrier at it; false (with a trace)
  // when the member's actor has no node for that slot.
  bool Hold(int k, CrewMember *m, bool noDetachUpdate);
  void Release(int k, bool noDetachUpdate);
  void PlayStepMotion(const PitStep &s);
  void SetMotionTime();
};

}  // namespace ktrn
