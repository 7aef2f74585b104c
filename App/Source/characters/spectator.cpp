/*
 * Keeps each spectator in one of two motion states according to how well some running car lines up
 * with its heading. Load fills both states and draws the two thresholds, then enters idle; from
 * there each state's Update asks FacingCarScore for the best score and hands over to the other
 * state. Both states reach the thresholds and each other through their spectator pointer, which
 * the constructor sets.
 */
#include "characters/spectator.h"

#include <cmath>

#include "characters/animationactor.h"
#include "characters/animtrace.h"
#include "characters/skeletalmotion.h"
#include "engine/list.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "vehicle/slot.h"
#include "race/vehiclescoring.h"
#include "shell/random.h"
#include "vehicle/dynman.h"

namespace ktrn {

void SpectatorIdleState::Enter(AnimationState *previous) {
  MotionState::Enter(previous);
  if (!actor || !motion || !actor->currentMotion) return;
  MotionInstance *mi = actor->currentMotion;
  mi->currentTime = randomSource.Uniform() * motion->maxTime;
  mi->playSpeed = 1.0f + 0.1f * randomSource.Signed();
}

void SpectatorIdleState::Update(float) {
  // The threshold is also the scan's limit, so the loop ends at the first car good enough to
  // decide.
  if (spectator->FacingCarScore(spectator->reactThreshold) >= spectator->reactThreshold)
    spectator->ChangeState(&spectator->react);
}

void SpectatorReactState::Update(float) {
  if (spectator->FacingCarScore(spectator->calmThreshold) <= spectator->calmThreshold)
    spectator->ChangeState(&spectator->idle);
}

Spectator::Spectator() {
  idle.spectator = this;
  react.spectator = this;
}

// The states are members and are destroyed before the base destructor runs, so the base must not
// still point at one.
Spectator::~Spectator() { state = nullptr; }

bool Spectator::Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) {
  if (!AnimatedObject::Load(actorFile, sceneInstance, motionFiles, motionCount)) return false;
  instance->visGroups |= INSTANCE_GROUP_CHARACTER;
  if (!motionFiles || motionCount < 2) {
    ANIM_TRACE(2, "Too few motions for %s", instance->name);
    return false;
  }
  if (instance->meshes.head) {
    Mesh *first = static_cast<Mesh *>(instance->meshes.head->item);
    first->lodIn = 0.0f;
    first->lodOut = 150.0f;
  }
  if (idle.SetMotion(actor, motionFiles[0], true)) idle.settings->blendInTime = 0.6f;
  react.SetMotion(actor, motionFiles[1], false);
  reactThreshold = 0.6f + 0.15f * randomSource.Signed();
  calmThreshold = 0.2f + 0.15f * randomSource.Signed();
  ChangeState(&idle);
  return true;
}

void Spectator::Reset() { ChangeState(&idle); }

float Spectator::FacingCarScore(float limit) const {
  const Vector3 p = GetPosition();
  const float yaw = GetYaw();
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  float score = 0.0f;
  for (int i = 0; i < dynMan.usedCount && i < 16; i++) {
    const Slot *car = dynMan.order[i];
    if (!car || car->scoring.finishStatus == FINISH_RETIRED) continue;
    float dx = p.x - car->vehicle.position.x, dy = p.y - car->vehicle.position.y, dz = p.z - car->vehicle.position.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 > (float)(SPECTATOR_RANGE * SPECTATOR_RANGE)) continue;
    if (d2 > 0.0f) {
      const float d = std::sqrt(d2);
      dx /= d;
      dz /= d;
    }
    // The differences run from car to spectator: at yaw 0 a car 10 m away towards -z gives dz = 1
    // and scores 1, one towards +z scores -1 and leaves the 0.
    const float s = sy * dx + cy * dz;
    if (s > score) score = s;
    if (score >= limit) break;
  }
  return score;
}

}  // namespace ktrn
