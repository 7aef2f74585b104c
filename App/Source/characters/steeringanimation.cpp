/*
 * Animates a car's driver as two figures, one for the cockpit view and one seen from outside.
 * Setup binds both to the car's instances, parks their steering motions at the middle and builds
 * the IK for the cockpit figure's shifting arm and legs. After that the setters store steering and
 * pedal values, StartShift plays the shift motions, and Update turns the stored values into goals
 * for the IK solvers. The controllers read the driver's fields through pointers, so they must
 * leave the actor before the driver is destroyed.
 */
#include "characters/steeringanimation.h"

#include <cmath>
#include <cstdio>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationmanager.h"
#include "characters/animtrace.h"
#include "characters/skeletalmotion.h"
#include "engine/list.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "shell/random.h"
#include "vehicle/dynman.h"

namespace ktrn {

namespace {

const float kDegrees = 0.017453292f;

Vector3 V(float x, float y, float z) { return Vector3{x, y, z}; }
Vector3 SteeringanimationMinus(const Vector3 &a, const Vector3 &b) { return V(a.x - b.x, a.y - b.y, a.z - b.z); }

Vector3 LocalPosition(const Instance *instance) {
  Vector3 p{0, 0, 0};
  if (instance) instance->local.GetPosition(&p.x, &p.y, &p.z);
  return p;
}

Instance *FindBelow(Instance *car, const char *name) {
  return car && car->scene ? car->scene->FindInstance(name, car) : nullptr;
}

void Show(Instance *instance, bool on) {
  if (instance) instance->SetVisibility(on ? 1 : 0, on ? 1 : 0, 1);
}

// One coordinate moves towards its goal by at most step, stopping on it.
float Approach(float value, float goal, float step) {
  // With step 0.02, a value of 0 and a goal of 0.05 give 0.02, 0.04, then exactly 0.05, so there
  // is no overshoot to swing back from.
  if (value < goal) return value + step < goal ? value + step : goal;
  if (value > goal) return value - step > goal ? value - step : goal;
  return value;
}

// The motion system deletes faded instances by itself, so a kept pointer is looked up in its list
// before it is used.
bool Playing(AnimationActor *actor, const MotionInstance *mi) {
  return actor && mi && actor->actor->motionSystem.ContainsInstance(mi);
}

}  // namespace

// ---- Controllers ----

FootController::FootController(AnimActor *owner, AnimNode *turned, const float *angleSource)
    : AnimController(owner), node(turned), angle(angleSource) {}

void FootController::Update(float) {
  if (!node || !angle) return;
  const float a = *angle, c = std::cos(a), s = std::sin(a);
  AnimMatrix r;
  r.SetIdentity();
  // A turn about the node's own y axis by the angle in radians; at 0 the matrix stays the identity
  // and the node keeps its animated pose.
  r.m[0] = c, r.m[2] = -s;
  r.m[8] = s, r.m[10] = c;
  AnimMatrix turned;
  AnimMatrixMultiply(r, node->world, turned);  // the turn in the node's own frame
  actor->SetNodeWorldMatrix(node, turned);
}

// The node is looked up by id in the other actor, while the angle pointer is shared, so the clone
// turns with the same source.
AnimController *FootController::Clone(AnimActor *other) {
  return new FootController(other, node ? other->FindNodeById(node->id) : nullptr, angle);
}

ShiftController::ShiftController(AnimActor *owner, AnimNode *elbowNode, MotionInstance *const *watchedInstance,
                                 TwoLinkIKSolver *ikSolver)
    : AnimController(owner), solver(ikSolver), elbow(elbowNode), watched(watchedInstance) {}

void ShiftController::Update(float) {
  if (!solver || !solver->enabled || !elbow || !solver->end) return;
  // Read anew at each update from the first row of the elbow's matrix, so the bend follows the arm
  // as the motion moves it.
  solver->SetBendDirection(V(-elbow->world.m[0], -elbow->world.m[1], -elbow->world.m[2]));
  const Vector3 hand = solver->end->world.GetPosition();
  const MotionInstance *mi = watched ? *watched : nullptr;
  if (!mi || !actor->motionSystem.ContainsInstance(mi)) {
    // With no shift playing the goal is where the hand already is, so the solver has nothing to
    // pull.
    solver->SetGoal(hand);
    return;
  }
  // The motion's weight slides the goal from the animated hand to the stick: at 0.25 it lies a
  // quarter of the way there, at 1 on the stick. The hand thus leaves and returns in step with the
  // motion's fades.
  const float w = mi->weight;
  solver->SetGoal(V(w * targetOffset.x + (1 - w) * hand.x, w * targetOffset.y + (1 - w) * hand.y,
                    w * targetOffset.z + (1 - w) * hand.z));
}

AnimController *ShiftController::Clone(AnimActor *other) {
  ShiftController *c = new ShiftController(other, elbow ? other->FindNodeById(elbow->id) : nullptr, watched, solver);
  c->targetOffset = targetOffset;
  c->enabled = enabled;
  return c;
}

// ---- Driver ----

SteeringAnimation::SteeringAnimation() : animationGeneration(animationManager.Generation()) {}

SteeringAnimation::~SteeringAnimation() {
  // The manager frees everything at its Post: after one, the driver's actors and motions are
  // gone, and another session's may have taken their addresses. Those are not touched here.
  if (animationGeneration != animationManager.Generation()) return;
  // The controllers hold the addresses of cockpitShiftInstance and of the two foot angles, which
  // are fields of this object, so they go first.
  if (cockpitActor && animationManager.OwnsActor(cockpitActor)) cockpitActor->actor->RemoveAllControllers(true);
  // Actors are released before motions, because their motion instances point at the motions.
  animationManager.ReleaseActorInstance(&cockpitActor);
  animationManager.ReleaseActorInstance(&externalActor);
  animationManager.ReleaseMotion(&cockpitSteeringMotion);
  animationManager.ReleaseMotion(&cockpitShiftMotion);
  animationManager.ReleaseMotion(&externalSteeringMotion);
  animationManager.ReleaseMotion(&externalShiftMotion);
}

void SteeringAnimation::Setup(Instance *carInstance, int steeringWheelType, bool leftSideSteering,
                              const Vector3 &shiftStickPosition, const Vector3 &clutchPedalPosition,
                              const Vector3 &brakePedalPosition, const Vector3 &acceleratorPedalPosition,
                              float leftLegBendAngle, float rightLegBendAngle, const Slot *slot, bool firstPersonWanted) {
  const bool rhd = !leftSideSteering;
  // Type 3 with left-hand drive gives FPDriverLHD_M03.lma; the external file has no drive side and
  // becomes ExtDriver_M03.lma.
  SafeFormat(cockpitSteeringFile, sizeof cockpitSteeringFile, "FPDriver%s_M%02d.lma", rhd ? "RHD" : "LHD",
             steeringWheelType);
  SafeFormat(externalSteeringFile, sizeof externalSteeringFile, "ExtDriver_M%02d.lma", steeringWheelType);
  // Right-hand drive takes the ShiftL files, left-hand drive the ShiftR ones. CreateShiftIk must
  // pick the same arm, which it does by taking leftSideSteering as its rightHand.
  SafeCopy(externalShiftFile, rhd ? "ExtDriver-ShiftL_M.lma" : "ExtDriver-ShiftR_M.lma");
  SafeCopy(cockpitShiftFile, rhd ? "FPDriver-ShiftL_M.lma" : "FPDriver-ShiftR_M.lma");

  cockpitInstance = nullptr;
  const bool localPlayer = slot && dynMan.hasLocalPlayer && dynMan.playerSlot == slot;
  // The cockpit figure is removed from every car but the local player's, and there too when the
  // wheel or the arms are switched off. If it is merely not wanted now, the instance stays in the
  // scene and cockpitInstance stays null.
  if (!localPlayer || !playerFile.steeringWheelVisibleInCockpit.value || !playerFile.armsVisibleInCockpit.value) {
    Instance::Destroy(FindBelow(carInstance, "FPDRIVER"));
  } else if (firstPersonWanted) {
    if (SetupFirstPerson(carInstance, "FPDriver_A.lma", cockpitSteeringFile, cockpitShiftFile)) {
      // Without the stick IK the shift motion is dropped as well, so StartShift skips the cockpit;
      // steering and legs carry on.
      if (!CreateShiftIk(leftSideSteering, shiftStickPosition)) ReleaseCockpitShift();
    } else {
      // The actor's bindings point into the instance's mesh: they go before the instance does.
      animationManager.ReleaseActorInstance(&cockpitActor);
      animationManager.ReleaseMotion(&cockpitSteeringMotion);
      animationManager.ReleaseMotion(&cockpitShiftMotion);
      cockpitSteeringInstance = nullptr;
      Instance::Destroy(FindBelow(carInstance, "FPDRIVER"));
      cockpitInstance = nullptr;
    }
  }

  static const Vector3 kRhd[3] = {V(-0.28f, -0.02f, -0.67f), V(-0.46f, -0.02f, -0.67f), V(-0.58f, -0.02f, -0.67f)};
  static const Vector3 kLhd[3] = {V(0.37f, 0.07f, -0.49f), V(0.24f, 0.07f, -0.49f), V(0.13f, 0.07f, -0.54f)};
  const Vector3 *defaults = rhd ? kRhd : kLhd;
  // Clutch, brake and accelerator fall back one by one, so a car may give some pedals and leave
  // the others at zero.
  clutchPedal = clutchPedalPosition.IsZero() ? defaults[0] : clutchPedalPosition;
  brakePedal = brakePedalPosition.IsZero() ? defaults[1] : brakePedalPosition;
  acceleratorPedal = acceleratorPedalPosition.IsZero() ? defaults[2] : acceleratorPedalPosition;
  // Given and default positions are shifted alike: the left-hand drive clutch default goes from z
  // -0.49 to -0.60.
  clutchPedal.z -= 0.11f;
  brakePedal.z -= 0.11f;
  acceleratorPedal.z -= 0.11f;

  // Needs the final pedal positions, which become the first foot targets, and returns at once when
  // there is no cockpit figure.
  CreateLegIk(leftLegBendAngle, rightLegBendAngle);
  SetupExternal(carInstance, "ExtDriver_A.lma", externalSteeringFile, externalShiftFile, !shiftStickPosition.IsZero());
  // Comes after SetupExternal, whose body instance and actor the head is attached to.
  SetupHead(carInstance);

  if (!playerFile.driverAnimations.value) {
    animationManager.Update(0.0);  // the external driver takes his straight-ahead pose and keeps it
    animationManager.ReleaseActorInstance(&externalActor);
    animationManager.ReleaseMotion(&externalSteeringMotion);
    animationManager.ReleaseMotion(&externalShiftMotion);
    externalSteeringInstance = externalShiftInstance = nullptr;
  }
}

// On failure, whatever was loaded so far stays in the fields, and the failing branch in Setup
// releases it. A new step that can fail must leave its result where that branch finds it.
bool SteeringAnimation::SetupFirstPerson(Instance *carInstance, const char *actorFile, const char *steeringFile,
                                         const char *shiftFile) {
  cockpitInstance = FindBelow(carInstance, "FPDRIVER");
  if (!cockpitInstance) {
    ANIM_TRACE(1, "First person driver instance not found.");
    return false;
  }
  const int meshCount = cockpitInstance->meshes.Count();
  if (meshCount != 1) {
    ANIM_TRACE(1, "First person driver file has %i meshes, only one allowed.", meshCount);
    return false;
  }
  Mesh *mesh = static_cast<Mesh *>(cockpitInstance->meshes.head->item);
  // The flag is set between dropping the mesh's buffers and uploading the instance again, so the
  // new upload already sees a deformable mesh.
  if (renderer) renderer->ReleaseMeshBuffers(mesh);
  mesh->flags |= MESH_DEFORMABLE;  // the renderer refills its vertices every frame
  if (cockpitInstance->scene) cockpitInstance->scene->ReuploadInstance(cockpitInstance);

  cockpitActor = animationManager.CreateActorInstance(actorFile, false);
  if (!cockpitActor) {
    ANIM_TRACE(1, "Error loading %s.", actorFile);
    return false;
  }
  if (!cockpitActor->BindInstance(cockpitInstance)) {
    ANIM_TRACE(1, "Error in %s.", actorFile);
    animationManager.ReleaseActorInstance(&cockpitActor);
    return false;
  }
  cockpitSteeringMotion = animationManager.LoadMotion(steeringFile);
  if (!cockpitSteeringMotion) {
    ANIM_TRACE(1, "Error loading %s.", steeringFile);
    return false;
  }
  PlaybackInfo info;
  info.blendInTime = 0.0f;
  cockpitSteeringInstance = cockpitActor->PlayMotion(cockpitSteeringMotion, &info);
  if (!cockpitSteeringInstance) {
    ANIM_TRACE(1, "Error playing motion %s.", steeringFile);
    return false;
  }
  // Half of the motion is straight ahead, the same time SetSteering computes for an input of 0.
  cockpitSteeringInstance->currentTime = cockpitSteeringMotion->maxTime * 0.5;
  cockpitSteeringInstance->paused = true;  // the steering input sets its time
  cockpitShiftMotion = animationManager.LoadMotion(shiftFile);
  if (!cockpitShiftMotion) {
    ANIM_TRACE(1, "Error loading %s.", shiftFile);
    return false;
  }
  return true;
}

// Setup ignores the result: a failure leaves the figure with what it has so far, and the users
// check the pointers. When just the shift file is missing, for example, the steering still works
// and StartShift skips this figure.
bool SteeringAnimation::SetupExternal(Instance *carInstance, const char *actorFile, const char *steeringFile,
                                      const char *shiftFile, bool withShift) {
  bodyInstance = FindBelow(carInstance, "EXTDRIVERBODY");
  if (!bodyInstance) {
    ANIM_TRACE(1, "External driver body instance not found.");
    return false;
  }
  externalActor = animationManager.CreateActorInstance(actorFile, false);
  if (!externalActor) {
    ANIM_TRACE(1, "Error loading %s.", actorFile);
    return false;
  }
  if (!externalActor->BindInstance(bodyInstance)) {
    ANIM_TRACE(1, "Error in %s.", actorFile);
    animationManager.ReleaseActorInstance(&externalActor);
    return false;
  }
  externalSteeringMotion = animationManager.LoadMotion(steeringFile);
  if (!externalSteeringMotion) {
    ANIM_TRACE(1, "Error loading %s.", steeringFile);
    return false;
  }
  PlaybackInfo info;
  info.blendInTime = 0.0f;
  externalSteeringInstance = externalActor->PlayMotion(externalSteeringMotion, &info);
  if (!externalSteeringInstance) {
    ANIM_TRACE(1, "Error playing motion %s.", steeringFile);
    return false;
  }
  externalSteeringInstance->currentTime = externalSteeringMotion->maxTime * 0.5;
  externalSteeringInstance->paused = true;
  if (withShift) {
    externalShiftMotion = animationManager.LoadMotion(shiftFile);
    if (!externalShiftMotion) {
      ANIM_TRACE(1, "Error loading %s.", shiftFile);
      return false;
    }
  }
  return true;
}

bool SteeringAnimation::SetupHead(Instance *carInstance) {
  headInstance = FindBelow(carInstance, "EXTDRIVERHEAD");
  if (!headInstance) {
    ANIM_TRACE(1, "External driver head instance not found.");
    return false;
  }
  if (externalActor && bodyInstance) {
    // The actor moves the roll instance with the head node and the head hangs below it, so
    // SetHeadRoll can turn the head locally without the animation overwriting it. In the fallback
    // the actor drives the head itself, and SetHeadRoll leaves it alone.
    Scene *scene = carInstance->scene;
    Instance *roll = nullptr;
    if (scene && scene->CreateInstance(&roll, "HeadRoll", 0) == 0 && roll) {
      headRollInstance = roll;
      bodyInstance->AttachChild(roll);
      roll->AttachChild(headInstance);
      externalActor->AttachInstance(roll, "Bip01 Head");
    } else {
      ANIM_TRACE(1, "Unable to create head roll instance.");
      bodyInstance->AttachChild(headInstance);
      externalActor->AttachInstance(headInstance, "Bip01 Head");
    }
  }
  return true;
}

bool SteeringAnimation::CreateShiftIk(bool rightHand, const Vector3 &stickPosition) {
  if (stickPosition.IsZero()) {
    ANIM_TRACE(1, "ShiftStickPosition not set in *.CAR file");
    return false;
  }
  if (!cockpitActor) return false;
  const char *shoulderName = rightHand ? "Bip01 R UpperArm" : "Bip01 L UpperArm";
  const char *elbowName = rightHand ? "Bip01 R Forearm" : "Bip01 L Forearm";
  const char *handName = rightHand ? "Bip01 R Hand" : "Bip01 L Hand";
  AnimNode *shoulder = cockpitActor->FindNode(shoulderName);
  if (!shoulder) {
    ANIM_TRACE(1, "Shoulder node, %s, not found", shoulderName);
    return false;
  }
  AnimNode *elbow = cockpitActor->FindNode(elbowName);
  if (!elbow) {
    ANIM_TRACE(1, "Elbow node, %s, not found", elbowName);
    return false;
  }
  AnimNode *hand = cockpitActor->FindNode(handName);
  if (!hand) {
    ANIM_TRACE(1, "Hand node, %s, not found", handName);
    return false;
  }
  AnimActor *kit = cockpitActor->actor;
  shiftIk = new TwoLinkIKSolver(kit, shoulder, elbow, hand);
  // Takes the address of the pointer, not its value, so the controller follows each new shift
  // instance that StartShift stores there.
  shiftController = new ShiftController(kit, elbow, &cockpitShiftInstance, shiftIk);
  // The shift controller writes the goal and the bend direction that the solver works from, and is
  // added ahead of it.
  kit->AddController(shiftController);
  kit->AddController(shiftIk);
  // Off until StartShift, so that the arm follows the steering motion in between.
  shiftIk->SetEnabled(false);
  shiftStick = stickPosition;
  // The solver's goal is relative to the cockpit instance, hence the subtraction;
  // SetFirstPersonPosition repeats it when the instance moves.
  shiftTargetOffset = SteeringanimationMinus(stickPosition, LocalPosition(cockpitInstance));
  return true;
}

// All six nodes are found before any solver is created, so the legs get both solvers or neither.
bool SteeringAnimation::CreateLegIk(float leftBendDegrees, float rightBendDegrees) {
  if (!cockpitInstance || !cockpitActor) return false;
  AnimNode *rt = cockpitActor->FindNode("Bip01 R Thigh"), *rc = cockpitActor->FindNode("Bip01 R Calf"),
           *rf = cockpitActor->FindNode("Bip01 R Foot");
  if (!rt || !rc || !rf) {
    ANIM_TRACE(1, "Failed to create right foot IK solver");
    return false;
  }
  AnimNode *lt = cockpitActor->FindNode("Bip01 L Thigh"), *lc = cockpitActor->FindNode("Bip01 L Calf"),
           *lf = cockpitActor->FindNode("Bip01 L Foot");
  if (!lt || !lc || !lf) {
    ANIM_TRACE(1, "Failed to create left foot IK solver");
    return false;
  }
  AnimActor *kit = cockpitActor->actor;
  rightLegIk = new TwoLinkIKSolver(kit, rt, rc, rf);
  leftLegIk = new TwoLinkIKSolver(kit, lt, lc, lf);
  rightFoot = new FootController(kit, rf, &rightFootAngle);
  leftFoot = new FootController(kit, lf, &leftFootAngle);

  // Target and desired position start equal, so the feet rest on their pedals from the first frame
  // instead of sliding there.
  rightTarget = rightDesired = acceleratorPedal;
  leftTarget = leftDesired = clutchPedal;
  const Vector3 p = LocalPosition(cockpitInstance);
  const float r = rightBendDegrees * kDegrees, l = leftBendDegrees * kDegrees;
  // The angle tilts the knee in the x-y plane: 0 degrees bends it along (0, 1, 0), 90 degrees
  // along (1, 0, 0).
  rightLegIk->SetBendDirection(V(std::sin(r), std::cos(r), 0.0f));
  rightLegIk->SetGoal(SteeringanimationMinus(rightTarget, p));
  kit->AddController(rightLegIk);
  leftLegIk->SetBendDirection(V(std::sin(l), std::cos(l), 0.0f));
  leftLegIk->SetGoal(SteeringanimationMinus(leftTarget, p));
  kit->AddController(leftLegIk);
  kit->AddController(rightFoot);
  kit->AddController(leftFoot);
  rightFootAngle = leftFootAngle = 0.0f;
  throttle = previousThrottle = brake = previousBrake = 0.0f;
  leftFootBraking = false;
  return true;
}

void SteeringAnimation::ReleaseCockpitShift() {
  animationManager.ReleaseMotion(&cockpitShiftMotion);
  cockpitShiftInstance = nullptr;
}

void SteeringAnimation::SetExternalPosition(const Vector3 &position) {
  if (bodyInstance) bodyInstance->SetPositionOrientation(position.x, position.y, position.z, 0.0f, 0.0f, 0.0f);
}

// The stick stays put in the car while the figure moves, so its offset is taken again. The foot
// goals need nothing here, since UpdateFeet reads the instance's position each time.
void SteeringAnimation::SetFirstPersonPosition(const Vector3 &position) {
  if (cockpitInstance) cockpitInstance->SetPositionOrientation(position.x, position.y, position.z, 0.0f, 0.0f, 0.0f);
  if (shiftIk) shiftTargetOffset = SteeringanimationMinus(shiftStick, position);
}

void SteeringAnimation::SetSteering(float s) {
  AnimationActor *actor = nullptr;
  SkeletalMotion *motion = nullptr;
  MotionInstance *mi = nullptr;
  if (viewMode == DRIVER_VIEW_EXTERNAL && externalSteeringMotion) {
    actor = externalActor, motion = externalSteeringMotion, mi = externalSteeringInstance;
  } else if (viewMode == DRIVER_VIEW_COCKPIT && cockpitSteeringMotion) {
    actor = cockpitActor, motion = cockpitSteeringMotion, mi = cockpitSteeringInstance;
  }
  // Input -1 to 1 covers the whole motion: with a length of 2 s, -1 gives 0 s, 0 gives 1 s and 0.5
  // gives 1.5 s. Only the figure of the current view moves.
  if (Playing(actor, mi)) mi->currentTime = motion->maxTime * (s + 1.0f) * 0.5f;
  // Kept even when no motion plays, because the shift's fade times depend on it.
  steering = s;
}

// The previous value lets UpdateFeet tell a rising pedal from a falling one, so call this once per
// update: a second call with the same input makes both equal and hides the change. Full throttle
// becomes a foot angle of 0.6 radians.
void SteeringAnimation::SetThrottle(float t) {
  previousThrottle = throttle;
  throttle = 0.6f * t;
}

void SteeringAnimation::SetBrake(float b) {
  previousBrake = brake;
  brake = 0.6f * b;
}

void SteeringAnimation::SetHeadRoll(float angle) {
  if (headRollInstance && headInstance) headInstance->SetPositionOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -angle);
}

void SteeringAnimation::SetViewMode(int mode) {
  viewMode = mode;
  // A mode above 3 is recorded but leaves the visibility as it was; one up to 3 that is neither
  // cockpit nor external hides both figures.
  if (mode > 3) return;
  const bool cockpit = mode == DRIVER_VIEW_COCKPIT, external = mode == DRIVER_VIEW_EXTERNAL;
  Show(cockpitInstance, cockpit);
  if (cockpitActor) cockpitActor->updateWhenVisible = cockpit;
  Show(bodyInstance, external);
  Show(headInstance, external);
  if (externalActor) externalActor->updateWhenVisible = external;
}

void SteeringAnimation::Reset() {
  SetSteering(0.0f);
  if (Playing(cockpitActor, cockpitShiftInstance)) cockpitActor->actor->StopMotion(cockpitShiftInstance, 0.0f);
  if (Playing(externalActor, externalShiftInstance)) externalActor->actor->StopMotion(externalShiftInstance, 0.0f);
}

void SteeringAnimation::StartShift() {
  const bool cockpit = cockpitActor && cockpitShiftMotion, external = externalActor && externalShiftMotion;
  if (!cockpit && !external) return;
  // Runs for every shift, so a new one during the cockpit figure's hold does not restart the
  // motion but keeps the hand on the stick longer.
  shiftTimer = 0.05f * randomSource.Uniform();
  PlaybackInfo info;
  info.mix = true;
  // The further the wheel is turned, the longer the hand takes: 0.2 s straight ahead and 0.3 s at
  // full lock, before the random part.
  info.blendInTime = std::fabs(steering) * 0.1f + 0.05f * randomSource.Uniform() + 0.2f;
  if (cockpit) {
    MotionSystem &ms = cockpitActor->actor->motionSystem;
    if (!ms.ContainsInstance(cockpitShiftInstance)) {
      cockpitShiftInstance = cockpitActor->PlayMotion(cockpitShiftMotion, &info);
    } else if (cockpitShiftInstance->stopping) {
      // Still fading out: back in from the weight it has left.
      PlaybackInfo again = info;
      // A weight of 0.4 still left means 60 percent of the blend time.
      again.blendInTime *= 1.0f - cockpitShiftInstance->weight;
      cockpitActor->actor->StopMotion(cockpitShiftInstance, 0.0f);
      cockpitShiftInstance = cockpitActor->PlayMotion(cockpitShiftMotion, &again);
    }
    if (shiftIk) {
      shiftIk->SetEnabled(true);
      shiftController->targetOffset = shiftTargetOffset;
    }
  }
  // Set only now because the cockpit motion loops until UpdateShift stops it, while the external
  // one plays once and ends by itself.
  info.numLoops = 1;
  info.blendOutTime = std::fabs(steering) * 0.15f + 0.05f * randomSource.Uniform() + 0.3f;
  if (external) {
    MotionSystem &ms = externalActor->actor->motionSystem;
    if (ms.ContainsInstance(externalShiftInstance)) {
      const MotionInstance *mi = externalShiftInstance;
      // An external shift still in its loop is left to finish. One that has ended but not yet
      // faded is replaced, with a blend shortened by its remaining weight.
      if (mi->numLoops == -1 || mi->currentLoop < mi->numLoops) return;
      info.blendInTime *= 1.0f - mi->weight;
      externalActor->actor->StopMotion(externalShiftInstance, 0.0f);
    }
    externalShiftInstance = externalActor->PlayMotion(externalShiftMotion, &info);
  }
}

void SteeringAnimation::UpdateShift(float dt) {
  MotionInstance *mi = cockpitShiftInstance;
  // The hold time counts only at full blend. StopMotion with a fade sets stopping, so this also
  // keeps the stop below from being repeated.
  if (!mi || mi->blending || mi->stopping) return;
  shiftTimer += dt;
  if (shiftTimer > 0.3f)
    cockpitActor->actor->StopMotion(mi, std::fabs(steering) * 0.15f + 0.05f * randomSource.Uniform() + 0.3f);
  // The goal climbs along z with the timer, by 0.1 after 0.3 s, so the hand moves with the lever
  // while it holds it.
  if (shiftIk)
    shiftController->targetOffset =
        V(shiftTargetOffset.x, shiftTargetOffset.y, shiftTargetOffset.z + shiftTimer * 0.3333333f);
}

void SteeringAnimation::Update(float dt) {
  if (cockpitShiftMotion) {
    // Checked first because UpdateShift uses the actor and the instance without a test of its own.
    if (Playing(cockpitActor, cockpitShiftInstance)) UpdateShift(dt);
    else if (shiftIk && shiftIk->enabled) shiftIk->SetEnabled(false);  // the hand goes back to its pose
  }
  UpdateFeet(dt);
}

void SteeringAnimation::UpdateFeet(float dt) {
  if (!cockpitInstance || !rightLegIk || !leftLegIk) return;
  const float T = throttle, B = brake, Tp = previousThrottle, Bp = previousBrake;
  const Vector3 brakeRight = V(brakePedal.x + brakeOffsetRight, brakePedal.y, brakePedal.z);
  const Vector3 brakeLeft = V(brakePedal.x + brakeOffsetLeft, brakePedal.y, brakePedal.z);
  // Which foot is where: the first row of the table that holds.
  if (T == 0.0f && B == 0.0f) {
    rightDesired = acceleratorPedal, leftDesired = clutchPedal;
    rightFootAngle = 0.0f, leftFootAngle = 0.0f, leftFootBraking = false;
  } else if (T > 0.0f && B <= 0.0f) {
    rightDesired = acceleratorPedal, leftDesired = clutchPedal;
    rightFootAngle = T, leftFootAngle = 0.0f, leftFootBraking = false;
  } else if (T > 0.0f && Tp < T && Bp > B && !leftFootBraking) {
    // Changing from brake to throttle: the right foot already moves over while the brake value is
    // still running out.
    rightDesired = acceleratorPedal, leftDesired = clutchPedal;
    rightFootAngle = T, leftFootAngle = 0.0f, leftFootBraking = false;
  } else if (T > 0.0f && Bp < B && Tp > T && !leftFootBraking) {
    // Changing from throttle to brake, say throttle 0.6 to 0.3 and brake 0 to 0.3: the right foot
    // crosses although the throttle is not yet 0.
    rightDesired = brakeRight, leftDesired = clutchPedal;
    rightFootAngle = B, leftFootAngle = 0.0f, leftFootBraking = false;
  } else if (T > 0.0f) {
    // Both pedals are down without such a change, so each foot takes one.
    rightDesired = acceleratorPedal, leftDesired = brakeLeft;
    rightFootAngle = T, leftFootAngle = B, leftFootBraking = true;
  } else if (leftFootBraking) {
    // The throttle is released but the left foot stays on the brake, so the feet do not swap in
    // mid-braking; the flag clears when the brake goes to 0.
    rightDesired = acceleratorPedal, leftDesired = brakeLeft;
    rightFootAngle = 0.0f, leftFootAngle = B, leftFootBraking = true;
  } else {
    rightDesired = brakeRight, leftDesired = clutchPedal;
    rightFootAngle = B, leftFootAngle = 0.0f, leftFootBraking = false;
  }
  // A full pedal, angle 0.6, pushes the right foot 0.03 and the left 0.018 along -z.
  rightPush = rightFootAngle * 0.05f;
  leftPush = leftFootAngle * 0.03f;
  // Each axis moves on its own at one unit per second. From the left-hand drive accelerator to the
  // brake, leaving out the brake offset, x takes 0.11 s and z is there after 0.05 s.
  rightTarget = V(Approach(rightTarget.x, rightDesired.x, dt), Approach(rightTarget.y, rightDesired.y, dt),
                  Approach(rightTarget.z, rightDesired.z, dt));
  leftTarget = V(Approach(leftTarget.x, leftDesired.x, dt), Approach(leftTarget.y, leftDesired.y, dt),
                 Approach(leftTarget.z, leftDesired.z, dt));
  const Vector3 p = LocalPosition(cockpitInstance);
  // The push goes into the goal and not into the target; otherwise it would add up from frame to
  // frame.
  rightLegIk->SetGoal(V(rightTarget.x - p.x, rightTarget.y - p.y, rightTarget.z - p.z - rightPush));
  leftLegIk->SetGoal(V(leftTarget.x - p.x, leftTarget.y - p.y, leftTarget.z - p.z - leftPush));
}

}  // namespace ktrn
