// The animation manager's frame for a track's characters: 40 actors of 30 nodes, each playing
// a looping motion of its own speed, held by the manager as the trackside objects' are. Two
// frames: a running frame in which nobody is seen (the motions advance, nothing is posed), and
// a paused frame (time step 0), which poses every actor.
// Aim: under 1 ms a frame either way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationmanager.h"
#include "characters/skeletalmotion.h"

using namespace ktrn;

namespace {

const int kCharacters = 40, kBones = 30;

std::string Bone(int i) {
  char name[16];
  snprintf(name, sizeof name, "B%02d", i);
  return name;
}

// A chain of bones 0.1 m apart, up from the root.
AnimActor *Body() {
  AnimActor *a = new AnimActor;
  for (int i = 0; i < kBones; i++) {
    AnimNode n;
    n.id = i;
    n.name = Bone(i);
    if (i > 0) n.parentName = Bone(i - 1), n.bindPosition = AnimVec(0, 0.1f, 0);
    a->nodes.push_back(n);
  }
  std::vector<std::string> messages;
  a->FinishLoading(messages, "", 0, false);
  return a;
}

// Every bone rocks about x and the root bobs, over three seconds.
SkeletalMotion *Rocking() {
  SkeletalMotion *m = new SkeletalMotion;
  for (int i = 0; i < kBones; i++) {
    MotionPart p{};
    p.name = Bone(i);
    p.posePosition = AnimVec(0, i ? 0.1f : 0.0f, 0);
    p.poseRotation = p.bindRotation = AnimQuatIdentity();
    p.poseScale = p.bindScale = AnimVec(1, 1, 1);
    for (int k = 0; k <= 6; k++) {
      const float t = 0.5f * k, a = (k % 2 ? 0.04f : -0.04f);
      p.rotationKeys.push_back(AnimRotationKey{t, AnimQuatFromAxisAngle(AnimVec(1, 0, 0), a)});
      if (i == 0) p.positionKeys.push_back(AnimVectorKey{t, AnimVec(0, k % 2 ? 0.02f : 0.0f, 0)});
    }
    m->parts.push_back(p);
  }
  m->UpdateMaxTime();
  return m;
}

void Populate() {
  SkeletalMotion *motion = Rocking();
  animationManager.motions.push_back(motion);
  for (int i = 0; i < kCharacters; i++) {
    AnimationActor *a = new AnimationActor(Body());
    PlaybackInfo info;
    info.playSpeed = 0.9f + 0.005f * i;  // out of step with each other
    a->PlayMotion(motion, &info);
    animationManager.actorInstances.push_back(a);
  }
}

void Frames(benchmark::State &state, double step) {
  Populate();
  for (auto _ : state) {
    animationManager.Update(step);
    benchmark::ClobberMemory();
  }
  state.counters["actors"] = (double)animationManager.actorInstances.size();
  animationManager.Post();
}

void BM_AnimationManagerUnseenFrame(benchmark::State &state) { Frames(state, 1.0 / 60.0); }
void BM_AnimationManagerPausedFrame(benchmark::State &state) { Frames(state, 0.0); }

}  // namespace

BENCHMARK(BM_AnimationManagerUnseenFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimationManagerPausedFrame)->Unit(benchmark::kMicrosecond);
