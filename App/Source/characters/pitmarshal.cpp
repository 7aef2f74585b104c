/*
 * Stands a marshal by the player's garage and swaps him between an idle and an action state. The
 * idle state polls CheckShow, which moves him to the action once the stop is served; FollowStop
 * brings him back to idle when the stop ends. The hidden flag steers both: CheckShow acts only
 * while he is hidden, FollowStop only while he is shown.
 */
#include "characters/pitmarshal.h"

#include <cmath>

#include "characters/animationloader.h"
#include "characters/animationmanager.h"
#include "characters/animtrace.h"
#include "characters/skeletalmotion.h"
#include "engine/scene/scene.h"
#include "gui/options.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

bool PitMarshalMonitorShown() { return options.inMenus; }

// A marshal already among the objects is reused and the file is not loaded again. The owner is set
// only where playerSlot is still null, so a later call cannot move him to another car.
void PlacePitMarshalFor(Slot *owner) {
  for (AnimationObject *o : animationManager.objects)
    if (PitMarshal *m = dynamic_cast<PitMarshal *>(o)) {
      if (!m->playerSlot) m->playerSlot = owner, m->Place();
      return;
    }
  AnimationLoader loader;
  loader.LoadFile("PitMarshall.ani");
  for (AnimationObject *o : animationManager.objects)
    if (PitMarshal *m = dynamic_cast<PitMarshal *>(o)) {
      if (!m->playerSlot) m->playerSlot = owner, m->Place();
    }
}

void PitMarshalIdleState::Update(float) {
  marshal->CheckShow();
  marshal->FollowStop();
}

void PitMarshalActionState::Update(float) {
  // Must come before FollowStop, which ignores a hidden marshal: if the stop ended behind the
  // menus, this update shows him and then returns him to idle, hidden.
  if (!PitMarshalMonitorShown()) marshal->SetHidden(false);
  marshal->FollowStop();
}

PitMarshal::PitMarshal() {
  idleState.marshal = this;
  actionState.marshal = this;
}

PitMarshal::~PitMarshal() { state = nullptr; }

bool PitMarshal::Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) {
  const int action = aiDatabase.leftHandedPits ? 1 : 2;
  // The action's index must exist, so left-handed pits need at least 2 motions and right-handed
  // ones 3.
  if (!motionFiles || motionCount <= action) {
    ANIM_TRACE(2, "Too few motions for the pit marshal (%d)", motionCount);
    return false;
  }
  if (!AnimatedObject::Load(actorFile, sceneInstance, motionFiles, motionCount)) return false;
  playerSlot = dynMan.playerSlot;
  idleState.SetMotion(actor, motionFiles[0], false);
  if (actionState.SetMotion(actor, motionFiles[action], true) && actionState.settings) {
    actionState.settings->blendInTime = 0.0f;
    actionState.settings->numLoops = 1;
  }
  ChangeState(&idleState);
  Place();
  SetHidden(true);
  return true;
}

void PitMarshal::Reset() {
  ChangeState(&idleState);
  SetHidden(true);
}

void PitMarshal::Place() {
  if (!playerSlot || !instance) return;
  Vector3 G, A;
  if (!steward.GetGarageSpot(*playerSlot, G, A)) return;
  const Waypoint *w = aiDatabase.FindNearestWaypoint(G, 1);
  // Without a following waypoint the lane has no direction, so he stands on the garage spot itself
  // with heading 0.
  if (!w || !w->next) {
    SetPositionOnGround(G, 0.0f);
    return;
  }
  Vector3 d;
  Vector3::Subtract(w->next->pos, w->pos, d);
  const float len = d.Length();
  if (len > 0.0f) d.Scale(1.0f / len, d);
  Vector3 p = w->perp;
  if (!aiDatabase.leftHandedPits) p.Scale(-1.0f, p);
  // With G (10, 0, 20), d (0, 0, 1) and p (1, 0, 0) he stands at (14, 0, 21.5).
  const Vector3 at{G.x + 1.5f * d.x + 4.0f * p.x, G.y + 1.5f * d.y + 4.0f * p.y, G.z + 1.5f * d.z + 4.0f * p.z};
  SetPositionOnGround(at, A.y + 3.141592653589793f);
}

void PitMarshal::CheckShow() {
  if (!IsHidden() || !playerSlot) return;
  const Vehicle &car = playerSlot->vehicle;
  if (car.pitAction.state != PIT_SERVICED || car.control != CONTROL_PLAYER || !car.IsInGarage()) return;
  Place();
  if (!PitMarshalMonitorShown()) SetHidden(false);
  ChangeState(&actionState);
}

void PitMarshal::FollowStop() {
  if (IsHidden() || !playerSlot) return;
  if (playerSlot->vehicle.pitAction.state != PIT_NONE) {
    PlaceRootOnGround();
  } else {
    ChangeState(&idleState);
    SetHidden(true);
  }
}

}  // namespace ktrn
