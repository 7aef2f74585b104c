/*
 * Gives animated objects their behaviour: states that start motions, placing on the track surface
 * and turning relative to the racing line. A MotionState gets its motion from animationManager in
 * SetMotion and plays it when ChangeState enters it. An object gets its actor in Load, which has
 * to succeed before the rest is of use. Position and yaw live in the scene instance when there is
 * one and in the placed fields otherwise, and the placing methods go through GetPosition, GetYaw
 * and SetPosition so that both cases work alike.
 */
#include "characters/animationobject.h"

#include <cmath>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationmanager.h"
#include "characters/skeletalmotion.h"
#include "engine/scene/scene.h"
#include "presentation/vehgraphics.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/htree.h"

namespace ktrn {

namespace {

const float kHalfPi = 1.5707963f;

}  // namespace

// ---- States ----

MotionState::~MotionState() {
  // Released through the manager, which ignores a motion that Post has already freed.
  animationManager.ReleaseMotion(&motion);
  delete settings;
}

// Without a loaded motion nothing is started, and the actor goes on with what it had.
void MotionState::Enter(AnimationState *) {
  if (actor && motion) actor->PlayMotion(motion, settings);
}

// Only prepares the state; playing starts at Enter. The old motion is released first, so after a
// failed load the state holds none. With withSettings false, earlier settings stay in force.
bool MotionState::SetMotion(AnimationActor *actorInstance, const char *motionFile, bool withSettings) {
  animationManager.ReleaseMotion(&motion);
  actor = actorInstance;
  motion = animationManager.LoadMotion(motionFile);
  if (!motion) {
    // Written in every phase: a missing motion is worth knowing even mid-race.
    TRACE(2, "Failed to load %s", motionFile ? motionFile : "");
    return false;
  }
  if (withSettings) {
    delete settings;
    settings = new PlaybackInfo();
  }
  return true;
}

// During Exit and Enter the state field still names the old state. A ChangeState called from
// inside either would be overwritten by the assignment at the end. Passing the current state runs
// its Exit and Enter again, and null leaves the owner without a state.
void AnimationStateOwner::ChangeState(AnimationState *next) {
  AnimationState *previous = state;
  if (previous) previous->Exit(next);
  if (next) next->Enter(previous);
  state = next;
}

// ---- Objects ----

AnimationObject::~AnimationObject() { animationManager.ReleaseActorInstance(&actor); }

bool AnimationObject::Load(const char *actorFile, Instance *sceneInstance, const char *const *, int) {
  actor = animationManager.CreateActorInstance(actorFile, false);
  if (!actor) {
    TRACE(2, "Failed to load %s", actorFile ? actorFile : "");
    return false;
  }
  // Without an instance there are no meshes to bind, and the actor alone is enough.
  if (!sceneInstance) return true;
  if (!actor->BindInstance(sceneInstance)) {
    TRACE(2, "Failed to connect %s with VMH mesh", actorFile ? actorFile : "");
    // A failed bind gives the actor back at once and leaves instance null, so the object holds
    // nothing half connected.
    animationManager.ReleaseActorInstance(&actor);
    return false;
  }
  instance = sceneInstance;
  return true;
}

void AnimationObject::SetPosition(const Vector3 &position, float yaw) {
  if (instance)
    instance->SetPositionOrientation(position.x, position.y, position.z, 0.0f, yaw, 0.0f);
  else
    placedPosition = position, placedYaw = yaw, placedWithoutScene = true;
}

Vector3 AnimationObject::GetPosition() const {
  if (!instance) return placedPosition;
  Vector3 p{0.0f, 0.0f, 0.0f};
  instance->GetPosition(&p.x, &p.y, &p.z);
  return p;
}

float AnimationObject::GetYaw() const {
  if (!instance) return placedYaw;
  float a, b, c;
  instance->GetOrientation(&a, &b, &c);
  // Yaw is the middle angle, the same place SetPosition writes it to.
  return b;
}

void AnimationObject::SetHidden(bool hide) {
  if (instance) instance->SetVisibility(hide ? 0 : 1, hide ? 0 : 1, 1);
  if (actor) actor->updateWhenVisible = !hide;
  hidden = hide;
}

void AnimationObject::SetTextureFrame(int frame) {
  // The frame is noted even without an instance to show it on.
  textureFrame = frame;
  if (instance) instance->SetTextureFrame(frame, nullptr, 0);
}

Vector3 AnimationObject::GroundPoint(const Vector3 &position) {
  HTreeQuery q{};
  q.x = position.x, q.y = position.y, q.z = position.z;
  q.maxAbove = 1000000.0;
  q.best = 1.0e37;
  q.leaf = surfaceHint;
  HTreeLeaf *leaf = hTree.FindSurface(q);
  // The leaf found is the starting hint of the next query. A miss stores null, so the next query
  // starts without one.
  surfaceHint = leaf;
  if (!leaf) return position;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (instance) ComputeInstanceBounds(instance, lo, hi);
  const float bottom = lo[1] <= hi[1] ? lo[1] : 0.0f;  // no vertices: the origin stands on the ground
  // The lowest vertex is put on the surface, not the origin: with the surface at 10 and the lowest
  // vertex at -0.5, the origin goes to 10.5.
  return Vector3{position.x, (float)q.height - bottom, position.z};
}

void AnimationObject::SetPositionOnGround(const Vector3 &position, float yaw) { SetPosition(GroundPoint(position), yaw); }

void AnimationObject::FacePath(bool towards) {
  const Vector3 p = GetPosition();
  const Waypoint *w = aiDatabase.FindNearestWaypoint(p, 0);
  // Without a waypoint the object keeps the yaw it has.
  if (!w) return;
  Vector3 d = w->toNext;
  d.NormalizeSafe();
  float quarter = kHalfPi;
  const Vector3 rel{p.x - w->pos.x, p.y - w->pos.y, p.z - w->pos.z};
  // On the positive side of the line the direction is reversed, so objects turned along the path
  // look opposite ways on the two sides. For a path along +z the heading is 1.5708 and the yaw
  // -1.5708; on the positive side it is +1.5708, each before the random part.
  if (Vector3::Dot(rel, w->perp) > 0.0f) {
    d = Vector3{-d.x, -d.y, -d.z};
    if (towards) quarter = -kHalfPi;
  }
  const float heading = std::atan2(d.z, d.x);
  const float yaw = towards ? 0.05f * randomSource.Signed() - heading + quarter : randomSource.Signed() - heading;
  SetPosition(p, yaw);
}

void AnimationObject::FaceAlongPath() { FacePath(false); }
void AnimationObject::FaceTowardsPath() { FacePath(true); }

bool AnimationObject::IsOnNegativeSide() const {
  const Vector3 p = GetPosition();
  const Waypoint *w = aiDatabase.FindNearestWaypoint(p, 0);
  if (!w) return true;
  const Vector3 rel{p.x - w->pos.x, p.y - w->pos.y, p.z - w->pos.z};
  // An object exactly on the line gives 0 and counts as not negative.
  return Vector3::Dot(rel, w->perp) < 0.0f;
}

bool AnimatedObject::Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles,
                          int motionCount) {
  if (!AnimationObject::Load(actorFile, sceneInstance, motionFiles, motionCount)) return false;
  // The actor may lack this node; rootNode is then null and GetRootPosition returns zero.
  rootNode = actor->actor->FindNode("Bip01");
  return true;
}

Vector3 AnimatedObject::GetRootPosition() const {
  if (!rootNode) return Vector3{0.0f, 0.0f, 0.0f};
  return rootNode->world.GetPosition();
}

// A motion can carry the root away from the object's origin, so the ground is sought below the
// root. Its position is turned by the yaw and added to the object's: origin (10, 0, 0), yaw 0 and
// root (2, 1, 0) give (12, 1, 0). Only the height found there is taken over; x and z stay at 10
// and 0.
void AnimatedObject::PlaceRootOnGround() {
  Vector3 p = GetPosition();
  const Vector3 r = GetRootPosition();
  const float yaw = GetYaw();
  Matrix3 R;
  EulerToMatrix(Vector3{0.0f, yaw, 0.0f}, R);
  Vector3 q;
  R.TransformPoint(p, r, q);
  const Vector3 g = GroundPoint(q);
  p.y = g.y;
  SetPosition(p, yaw);
}

}  // namespace ktrn
