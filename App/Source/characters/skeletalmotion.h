// Motions of the animation kit and how they play on an actor: the loaded SkeletalMotion with
// its parts and key tracks, the play settings (PlaybackInfo), the MotionInstance that plays a
// motion, and an actor's MotionSystem with its play order and its queue of waiting motions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "characters/animmath.h"

namespace ktrn {

class AnimActor;

struct AnimVectorKey {
  float time;
  Vector3 value;
};
struct AnimRotationKey {
  float time;
  AnimQuat value;
};

// One animated node of a motion, matched to the actor's node of the same name.
struct MotionPart {
  std::string name;
  Vector3 posePosition;  // the part's transform where a track has no keys
  AnimQuat poseRotation;
  Vector3 poseScale;
  Vector3 bindPosition;  // kept from the file; the actor's own bind pose is used
  AnimQuat bindRotation;
  Vector3 bindScale;
  char interpolation[3];  // the interpolation byte of each track as read (P, R, S), 0 without
  std::vector<AnimVectorKey> positionKeys;  // ascending times
  std::vector<AnimRotationKey> rotationKeys;
  std::vector<AnimVectorKey> scaleKeys;

  // Linear between keys, the first or last value outside them, the pose value without keys.
  Vector3 PositionAt(float time) const;
  AnimQuat RotationAt(float time) const;  // shortest-arc slerp between keys
  Vector3 ScaleAt(float time) const;
};

// Facial and event data a motion file may carry: read, checked and kept, never played.
struct MotionExpressionPart {
  std::string name;
  std::vector<float> keyTimes;
  std::vector<uint8_t> keyWeights;  // weight / 65535 x 255
};
struct MotionPhonemeKey {
  float time;
  uint8_t phoneme;  // index into phonemeNames
  uint8_t weight;   // of 255
};
struct MotionEvent {
  float time;
  std::string type, parameters;
};

class SkeletalMotion {
public:
  std::string name;
  std::vector<MotionPart> parts;
  float maxTime = 0.0f;  // seconds: the latest last key of any track, 0 without keys
  std::vector<MotionExpressionPart> expressionParts;
  std::vector<std::string> phonemeNames;
  std::vector<MotionPhonemeKey> phonemeKeys;
  std::vector<MotionEvent> events;

  int FindPart(const char *partName) const;  // exact name; -1 when absent
  void UpdateMaxTime();
};

// Play settings; the defaults are the kit's.
struct PlaybackInfo {
  float blendInTime = 0.3f;
  float blendOutTime = 0.3f;
  float playSpeed = 1.0f;
  float targetWeight = 1.0f;
  int numLoops = -1;  // -1: forever
  int priorityLevel = 0;
  int blendMode = 0;
  int freezeFlags = 6;  // kept for the program; not used by the kit
  bool repositioning = false;
  bool mix = false;
  bool playNow = true;
};

class MotionInstance {
public:
  SkeletalMotion *motion = nullptr;
  double currentTime = 0.0;
  float previousTime = 0.0f;  // the current time when the latest update began
  double lastTimeStep = 0.0;  // play speed x dt of the latest update
  float playSpeed = 1.0f;
  float weight = 0.0f;
  float targetWeight = 1.0f;
  float blendSpeed = 0.0f;  // weight per second towards the target
  bool blending = false;
  int currentLoop = 0, previousLoop = 0;
  int numLoops = -1;
  float blendOutTime = 0.3f;
  int priorityLevel = 0;
  bool mix = false;
  bool repositioning = false;
  bool paused = false;
  bool stopping = false;
  std::vector<int> partNodes;  // the actor's node of each part, -1 when it has none

  // Unless paused: previous time and loop take the current ones, the weight moves towards its
  // target and the time advances by play speed x dt.
  void Update(float dt);
  // The loop count is reached (never with -1): the instance holds the end of its motion.
  bool HasEnded() const { return numLoops != -1 && currentLoop >= numLoops; }
  // The weight goes to 0 over the fade (at once for 0 or less); stopping is set for a fade.
  void Stop(float fadeTime);
};

struct MotionQueueEntry {
  MotionInstance *instance;  // paused while it waits
  PlaybackInfo info;
};

class MotionSystem {
public:
  MotionSystem() = default;
  MotionSystem(const MotionSystem &) = delete;
  MotionSystem &operator=(const MotionSystem &) = delete;
  ~MotionSystem();

  // The started instances in play order, bottom first: higher priorities above lower ones and,
  // of equal priorities, the one started last on top.
  std::vector<MotionInstance *> instances;
  std::vector<MotionQueueEntry> queue;

  // A new instance of the motion for the actor: started, or with play now off created paused
  // and put at the end of the queue. Null for a null motion.
  MotionInstance *PlayMotion(AnimActor *actor, SkeletalMotion *motion, const PlaybackInfo *info);
  bool IsPlaying() const { return !instances.empty(); }
  bool ContainsInstance(const MotionInstance *instance) const;
  // The started instance highest in the play order whose mix flag is clear, or null.
  MotionInstance *CurrentInstance() const;
  int QueueCount() const { return (int)queue.size(); }
  // Deletes the waiting instance of the entry without playing it; false out of range.
  bool RemoveQueueEntry(int index);
  // Stops, deletes and forgets every instance and queue entry.
  void Clear();
  // Any instance of the motion, started or waiting (so a motion can be freed safely).
  bool UsesMotion(const SkeletalMotion *motion) const;

  // The queue step, the instances' updates, the stop of finished instances no longer current,
  // and the removal of instances faded to weight 0.
  void Update(float dt);

private:
  void Start(MotionInstance *instance);
};

}  // namespace ktrn
