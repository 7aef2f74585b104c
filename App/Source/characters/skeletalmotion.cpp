/*
 * Samples keyframed part tracks and runs the playing motions of an actor. A MotionSystem keeps
 * started instances sorted by priority and waiting ones in a queue; its Update starts, advances,
 * fades and finally deletes them. It owns the instances but only borrows the motions, so a motion
 * must outlive the instances that play it. A pointer from PlayMotion dies when its instance has
 * faded out, which ContainsInstance can tell for started ones.
 */
#include "characters/skeletalmotion.h"

#include <algorithm>
#include <cmath>

#include "characters/animactor.h"

namespace ktrn {

namespace {

// The key after which time falls (the last key with time <= t), -1 before the first.
template <typename Key> int KeyBefore(const std::vector<Key> &keys, float time) {
  // Needs keys sorted by time. With keys at 0, 1 and 2 s, time 1 finds the key at 2 and returns
  // index 1; of keys with equal times the last one wins.
  auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key &k) { return t < k.time; });
  return int(it - keys.begin()) - 1;
}

Vector3 SampleVector(const std::vector<AnimVectorKey> &keys, const Vector3 &pose, float time) {
  if (keys.empty()) return pose;
  const int i = KeyBefore(keys, time);
  if (i < 0) return keys.front().value;
  if (i + 1 >= (int)keys.size()) return keys.back().value;
  const AnimVectorKey &a = keys[i], &b = keys[i + 1];
  const float span = b.time - a.time;
  // Time lies between the two keys here: keys at 1 s and 3 s read at 1.5 s blend by 0.25.
  return span > 0.0f ? AnimLerp(a.value, b.value, (time - a.time) / span) : b.value;
}

}  // namespace

Vector3 MotionPart::PositionAt(float time) const { return SampleVector(positionKeys, posePosition, time); }
Vector3 MotionPart::ScaleAt(float time) const { return SampleVector(scaleKeys, poseScale, time); }

// Clamped to the first and last key like SampleVector, but blended along the sphere.
AnimQuat MotionPart::RotationAt(float time) const {
  if (rotationKeys.empty()) return poseRotation;
  const int i = KeyBefore(rotationKeys, time);
  if (i < 0) return rotationKeys.front().value;
  if (i + 1 >= (int)rotationKeys.size()) return rotationKeys.back().value;
  const AnimRotationKey &a = rotationKeys[i], &b = rotationKeys[i + 1];
  const float span = b.time - a.time;
  return span > 0.0f ? AnimQuatSlerp(a.value, b.value, (time - a.time) / span) : b.value;
}

int SkeletalMotion::FindPart(const char *partName) const {
  for (size_t i = 0; i < parts.size(); i++)
    if (parts[i].name == partName) return (int)i;
  return -1;
}

// Reads only each track's last key, so keys must be sorted; run it again after keys change, since
// playback wraps and ends at maxTime.
void SkeletalMotion::UpdateMaxTime() {
  maxTime = 0.0f;
  for (const MotionPart &p : parts) {
    if (!p.positionKeys.empty()) maxTime = std::max(maxTime, p.positionKeys.back().time);
    if (!p.rotationKeys.empty()) maxTime = std::max(maxTime, p.rotationKeys.back().time);
    if (!p.scaleKeys.empty()) maxTime = std::max(maxTime, p.scaleKeys.back().time);
  }
}

void MotionInstance::Update(float dt) {
  if (paused) return;
  previousTime = (float)currentTime;
  previousLoop = currentLoop;

  if (weight != targetWeight) {
    const float step = blendSpeed * dt;
    // Clamping to the target lets the weight become exactly equal to it, which is what ends the
    // blending below. At speed 4 and dt 0.1 a weight goes 0, 0.4, 0.8, 1.
    if (weight < targetWeight) weight = std::min(targetWeight, weight + step);
    else weight = std::max(targetWeight, weight - step);
  }
  blending = weight != targetWeight;

  const double s = (double)playSpeed * dt;
  lastTimeStep = s;
  double t = currentTime + s;
  const double T = motion ? motion->maxTime : 0.0;
  // A motion without length stays at time 0; its weight has already moved, so it can still fade
  // out.
  if (!(T > 0.0)) {
    currentTime = 0.0;
    return;
  }
  if (!std::isfinite(t)) t = 0.0;  // a time written from outside that is no number
  // The loop counter stops growing long before it could overflow.
  auto addLoops = [this](double whole) { currentLoop = (int)std::min((double)currentLoop + whole, 1e9); };
  if (numLoops == -1) {
    if (t > T) {
      const double whole = std::floor(t / T);
      addLoops(whole);
      t = std::fmod(t, T);
    }
    // Playing backwards: fmod keeps the sign, so with T = 2 a time of -0.5 becomes 1.5. These
    // wraps are not counted as loops.
    if (t < 0.0) {  // T added until the time is not below 0
      t = std::fmod(t, T);
      if (t < 0.0) t += T;
    }
  } else {
    if (t > T) {
      const double whole = std::floor(t / T);
      addLoops(whole);
      // With T = 2 and t = 2.3, one loop pins the time at 2, while three loops go on from 0.3.
      // Later updates pass T again and are pinned again, so the end pose holds.
      if (currentLoop >= numLoops) {
        t = T;
        currentLoop = numLoops;
      } else {
        t = std::fmod(t, T);
      }
    }
    if (t < 0.0) t = 0.0;
  }
  currentTime = t;
}

void MotionInstance::Stop(float fadeTime) {
  targetWeight = 0.0f;
  if (fadeTime > 0.0f) {
    stopping = true;
    // Taken from the present weight, so a half-blended motion also needs the full fadeTime: 0.5
    // over 0.25 s gives 2 per second.
    blendSpeed = weight / fadeTime;
    blending = weight > 0.0f;
  } else {
    // No fade: the instance stays listed at weight 0 until the next MotionSystem::Update deletes
    // it.
    weight = 0.0f;
    blending = false;
  }
}

MotionSystem::~MotionSystem() { Clear(); }

// The system keeps ownership of the returned instance, whether started or queued; a null motion
// gives null, and null info means default settings.
MotionInstance *MotionSystem::PlayMotion(AnimActor *actor, SkeletalMotion *motion, const PlaybackInfo *info) {
  if (!motion) return nullptr;
  const PlaybackInfo defaults;
  const PlaybackInfo &pi = info ? *info : defaults;
  MotionInstance *mi = new MotionInstance;
  mi->motion = motion;
  mi->playSpeed = pi.playSpeed;
  mi->targetWeight = pi.targetWeight;
  mi->numLoops = pi.numLoops;
  mi->blendOutTime = pi.blendOutTime;
  mi->priorityLevel = pi.priorityLevel;
  mi->mix = pi.mix;
  mi->repositioning = pi.repositioning;
  if (pi.blendInTime > 0.0f) {
    mi->weight = 0.0f;
    mi->blendSpeed = pi.targetWeight / pi.blendInTime;
    mi->blending = true;
  } else {
    mi->weight = pi.targetWeight;
  }
  mi->partNodes.resize(motion->parts.size());
  for (size_t i = 0; i < motion->parts.size(); i++) {
    // Names are resolved once, into a list parallel to the motion's parts; -1 marks a part without
    // a node, or no actor at all.
    AnimNode *node = actor ? actor->FindNode(motion->parts[i].name.c_str()) : nullptr;
    mi->partNodes[i] = node ? node->id : -1;
  }
  if (!pi.playNow) {
    mi->paused = true;
    queue.push_back(MotionQueueEntry{mi, pi});
    return mi;
  }
  Start(mi);
  return mi;
}

void MotionSystem::Start(MotionInstance *mi) {
  mi->paused = false;
  // Goes after those of equal priority, so the newest of them comes last: a 2 added to 1, 2, 2, 5
  // lands at index 3.
  size_t at = 0;
  while (at < instances.size() && instances[at]->priorityLevel <= mi->priorityLevel) at++;
  instances.insert(instances.begin() + at, mi);
}

bool MotionSystem::ContainsInstance(const MotionInstance *instance) const {
  // Compares addresses only, so a pointer to an instance already deleted can be asked about.
  // Queued instances do not count.
  return instance && std::find(instances.begin(), instances.end(), instance) != instances.end();
}

MotionInstance *MotionSystem::CurrentInstance() const {
  // Searched from the back, which yields the highest priority and, within it, the latest started.
  for (size_t i = instances.size(); i-- > 0;)
    if (!instances[i]->mix) return instances[i];
  return nullptr;
}

bool MotionSystem::RemoveQueueEntry(int index) {
  if (index < 0 || index >= (int)queue.size()) return false;
  delete queue[index].instance;
  queue.erase(queue.begin() + index);
  return true;
}

void MotionSystem::Clear() {
  for (MotionInstance *mi : instances) delete mi;
  instances.clear();
  for (MotionQueueEntry &e : queue) delete e.instance;
  queue.clear();
}

bool MotionSystem::UsesMotion(const SkeletalMotion *motion) const {
  for (const MotionInstance *mi : instances)
    if (mi->motion == motion) return true;
  for (const MotionQueueEntry &e : queue)
    if (e.instance->motion == motion) return true;
  return false;
}

void MotionSystem::Update(float dt) {
  // 1. At most one waiting motion starts: when nothing plays, or when the current instance has
  // played its loops or is being stopped. While only mix instances play, nothing starts.
  if (!queue.empty()) {
    const MotionInstance *current = CurrentInstance();
    const bool start = instances.empty() || (current && (current->HasEnded() || current->stopping));
    if (start) {
      // Taken out before the erase destroys the queue's element; once started, it already advances
      // by dt in step 2.
      MotionQueueEntry entry = queue.front();
      queue.erase(queue.begin());
      Start(entry.instance);
    }
  }
  // 2. The started instances advance.
  for (MotionInstance *mi : instances) mi->Update(dt);
  // 3. A finished instance holds its end while it is the current one; below a newer one it fades.
  const MotionInstance *current = CurrentInstance();
  // The stopping test matters: calling Stop each update would recompute the speed from the
  // shrinking weight and stretch the fade.
  for (MotionInstance *mi : instances)
    if (mi != current && mi->HasEnded() && !mi->stopping && mi->targetWeight > 0.0f) mi->Stop(mi->blendOutTime);
  // 4. Instances faded out leave and are deleted.
  size_t kept = 0;
  for (size_t i = 0; i < instances.size(); i++) {
    MotionInstance *mi = instances[i];
    // Both weights are tested because an instance just blending in also has weight 0, but a target
    // above it.
    if (mi->weight <= 0.0f && mi->targetWeight <= 0.0f) {
      delete mi;
    } else {
      // Survivors move down in order, keeping the priority sorting that Start and CurrentInstance
      // rely on.
      instances[kept++] = mi;
    }
  }
  instances.resize(kept);
}

}  // namespace ktrn
