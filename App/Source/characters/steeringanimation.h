// The driver's body in a car: the external driver (body and a head that rolls with the driver's
// head) and, in the local player's car, the cockpit driver (arms and legs). The hands follow the
// wheel through a steering motion whose time is the steering input; a gear change plays a shift
// motion and, in the cockpit, pulls the shifting hand onto the stick with an IK solver aimed by
// a ShiftController; the feet stand on the pedals through two leg solvers and FootControllers.
// The car's graphics create, drive and destroy it.
#pragma once
#include "characters/animcontroller.h"
#include "engine/vecmath.h"

struct Instance;

namespace ktrn {

class AnimationActor;
class MotionInstance;
class SkeletalMotion;
class Slot;

// Turns its node about the node's own y axis by the angle it reads, after the pose is set.
class FootController : public AnimController {
public:
  enum : unsigned { TYPE_ID = 0xAAAAAAAAu };
  AnimNode *node;
  const float *angle;

  FootController(AnimActor *owner, AnimNode *turned, const float *angleSource);
  void Update(float dt) override;
  AnimController *Clone(AnimActor *other) override;
  int GetType() const override { return (int)TYPE_ID; }
  const char *GetTypeString() const override { return "FootController"; }
};

// Aims the shifting arm's solver: bent away from the elbow's x axis, its goal the hand's own
// place blended towards the stick by the weight of the shift motion it watches.
class ShiftController : public AnimController {
public:
  enum : unsigned { TYPE_ID = 0x99999999u };
  TwoLinkIKSolver *solver;
  AnimNode *elbow;
  MotionInstance *const *watched;  // the member that holds the shift's motion instance
  Vector3 targetOffset{0, 0, 0};

  ShiftController(AnimActor *owner, AnimNode *elbowNode, MotionInstance *const *watchedInstance,
                  TwoLinkIKSolver *ikSolver);
  void Update(float dt) override;
  AnimController *Clone(AnimActor *other) override;
  int GetType() const override { return (int)TYPE_ID; }
  const char *GetTypeString() const override { return "ShiftController"; }
};

enum { DRIVER_VIEW_EXTERNAL = 0, DRIVER_VIEW_COCKPIT = 1 };

class SteeringAnimation {
public:
  int viewMode = 0;  // 0 external driver shown, 1 cockpit driver, 2 and 3 neither
  unsigned animationGeneration = 0;  // the animation manager's when the driver was made
  float steering = 0.0f;
  float throttle = 0.0f, previousThrottle = 0.0f;  // 0.6 x the input
  float brake = 0.0f, previousBrake = 0.0f;
  Instance *cockpitInstance = nullptr;  // "FPDRIVER"
  Instance *bodyInstance = nullptr;     // "EXTDRIVERBODY"
  Instance *headInstance = nullptr;     // "EXTDRIVERHEAD"
  Instance *headRollInstance = nullptr; // "HeadRoll", between body and head
  AnimationActor *cockpitActor = nullptr;
  SkeletalMotion *cockpitSteeringMotion = nullptr;
  MotionInstance *cockpitSteeringInstance = nullptr;
  SkeletalMotion *cockpitShiftMotion = nullptr;
  MotionInstance *cockpitShiftInstance = nullptr;
  TwoLinkIKSolver *shiftIk = nullptr;
  ShiftController *shiftController = nullptr;
  TwoLinkIKSolver *rightLegIk = nullptr, *leftLegIk = nullptr;
  FootController *rightFoot = nullptr, *leftFoot = nullptr;
  Vector3 clutchPedal{0, 0, 0}, brakePedal{0, 0, 0}, acceleratorPedal{0, 0, 0};  // car coordinates
  float rightFootAngle = 0.0f, leftFootAngle = 0.0f;
  Vector3 rightTarget{0, 0, 0}, leftTarget{0, 0, 0};
  Vector3 rightDesired{0, 0, 0}, leftDesired{0, 0, 0};
  bool leftFootBraking = false;
  float brakeOffsetRight = -0.02f, brakeOffsetLeft = 0.02f;
  float rightPush = 0.0f, leftPush = 0.0f;
  AnimationActor *externalActor = nullptr;
  SkeletalMotion *externalSteeringMotion = nullptr;
  MotionInstance *externalSteeringInstance = nullptr;
  SkeletalMotion *externalShiftMotion = nullptr;
  MotionInstance *externalShiftInstance = nullptr;
  float shiftTimer = 0.0f;
  Vector3 shiftStick{0, 0, 0};
  Vector3 shiftTargetOffset{0, 0, 0};
  // The motion files Setup chose (kept for the tools and tests).
  char cockpitSteeringFile[32] = "", externalSteeringFile[32] = "";
  char cockpitShiftFile[32] = "", externalShiftFile[32] = "";

  SteeringAnimation();
  virtual ~SteeringAnimation();
  SteeringAnimation(const SteeringAnimation &) = delete;
  SteeringAnimation &operator=(const SteeringAnimation &) = delete;

  // Builds both drivers from the car's instances and its vehicle entry's values.
  void Setup(Instance *carInstance, int steeringWheelType, bool leftSideSteering, const Vector3 &shiftStickPosition,
             const Vector3 &clutchPedalPosition, const Vector3 &brakePedalPosition,
             const Vector3 &acceleratorPedalPosition, float leftLegBendAngle, float rightLegBendAngle,
             const Slot *slot, bool firstPersonWanted);
  void SetExternalPosition(const Vector3 &position);
  void SetFirstPersonPosition(const Vector3 &position);
  void SetSteering(float s);  // -1 and +1 the two full locks
  void SetThrottle(float t);
  void SetBrake(float b);
  void Update(float dt);
  void StartShift();
  void SetHeadRoll(float angle);
  void SetViewMode(int mode);
  void Reset();

  bool SetupFirstPerson(Instance *carInstance, const char *actorFile, const char *steeringFile, const char *shiftFile);
  bool SetupExternal(Instance *carInstance, const char *actorFile, const char *steeringFile, const char *shiftFile,
                     bool withShift);
  bool SetupHead(Instance *carInstance);
  bool CreateShiftIk(bool rightHand, const Vector3 &stickPosition);
  bool CreateLegIk(float leftBendDegrees, float rightBendDegrees);
  void UpdateShift(float dt);

private:
  void UpdateFeet(float dt);
  void ReleaseCockpitShift();
};

}  // namespace ktrn
