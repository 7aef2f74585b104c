/*
 * Turns the flag code in shownFlag into a texture frame and a switch between two motion states.
 * The idle state hands over to the wave state once the code is not MFLAG_NONE; the wave state
 * swaps pictures while it runs, or goes back to idle when the new code has no frame. Loading and
 * moving also keep the steward's list in step with the lap distance, which has to be computed
 * before the marshal is added.
 */
#include "characters/flagmarshal.h"

#include "characters/animationactor.h"
#include "characters/animtrace.h"
#include "engine/scene/scene.h"
#include "race/aidatabase.h"
#include "race/steward.h"

namespace ktrn {

// Indexed by flag code: code 3 gives frame 5, and codes 6 and 7 share frame 1.
const int flagTextureFrames[9] = {-1, 0, 2, 5, 4, 3, 1, 1, 6};

int FlagTextureFrame(int code) { return code >= 0 && code < 9 ? flagTextureFrames[code] : -1; }

void FlagMarshalIdleState::Update(float) {
  if (marshal->shownFlag != MFLAG_NONE) marshal->ChangeState(&marshal->wave);
}

void FlagMarshalWaveState::Enter(AnimationState *previous) {
  shownFlag = marshal->shownFlag;
  marshal->SetTextureFrame(FlagTextureFrame(shownFlag));
  MotionState::Enter(previous);
}

void FlagMarshalWaveState::Update(float) {
  const int flag = marshal->shownFlag;
  if (flag == shownFlag) return;
  const int frame = FlagTextureFrame(flag);
  if (frame < 0) {
    marshal->ChangeState(&marshal->idle);  // the picture stays as it was
    return;
  }
  shownFlag = flag;
  marshal->SetTextureFrame(frame);  // the wave goes on
}

void FlagMarshal::Init() {
  idle.marshal = this;
  wave.marshal = this;
}

FlagMarshal::FlagMarshal() : MarshalPost(0.0f), joined(false) { Init(); }

FlagMarshal::FlagMarshal(float distance, bool join)
    : MarshalPost(distance), joined(join) {
  Init();
  if (joined) steward.AddFlagMarshal(this);
}

FlagMarshal::~FlagMarshal() {
  if (joined) steward.RemoveFlagMarshal(this);
  // The current state is the idle or wave member, and members are destroyed before the base
  // classes, so the pointer is dropped here.
  state = nullptr;
}

// From where the instance stands, or where the server program placed the marshal.
float FlagMarshal::ComputeLapDistance() const {
  return instance || placedWithoutScene ? aiDatabase.GetLapDistance(GetPosition()) : 0.0f;
}

bool FlagMarshal::Load(const char *actorFile, Instance *sceneInstance, const char *const *motionFiles, int motionCount) {
  if (!AnimatedObject::Load(actorFile, sceneInstance, motionFiles, motionCount)) return false;
  if (instance) instance->visGroups |= INSTANCE_GROUP_CHARACTER;
  const int wave = IsOnNegativeSide() ? 1 : 2;
  // The side picks motion 1 or 2, so the negative side needs at least two motion files and the
  // other side three.
  if (!motionFiles || motionCount <= wave) {
    ANIM_TRACE(2, "Too few motions for %s", instance ? instance->name : kind);
    return false;
  }
  idle.SetMotion(actor, motionFiles[0], false);
  this->wave.SetMotion(actor, motionFiles[wave], false);
  ChangeState(&idle);
  lapDistance = ComputeLapDistance();
  steward.AddFlagMarshal(this);
  joined = true;
  return true;
}

void FlagMarshal::Reset() {
  shownFlag = MFLAG_NONE;
  ChangeState(&idle);
}

void FlagMarshal::SetPosition(const Vector3 &position, float yaw) {
  AnimationObject::SetPosition(position, yaw);
  lapDistance = ComputeLapDistance();
  if (joined) {
    steward.RemoveFlagMarshal(this);
    steward.AddFlagMarshal(this);
  }
}

}  // namespace ktrn
