// Motion files of the animation kit: the input is read as a motion. Its tracks must be in time
// order and its maximum time their latest key; it is then played on an actor with a node for
// each of its parts, looping, and sampled across its length.
#include <cmath>
#include <cstdint>
#include <memory>

#include "characters/animactor.h"
#include "characters/animimporter.h"
#include "characters/skeletalmotion.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<SkeletalMotion> motion(GetAnimationImporter()->LoadMotionFromMemory(data, size, "fuzz"));
  if (!motion) return 0;
  float latest = 0.0f;
  for (const MotionPart &p : motion->parts) {
    for (size_t k = 1; k < p.positionKeys.size(); k++)
      if (!(p.positionKeys[k].time >= p.positionKeys[k - 1].time)) Fuzz_Fail("position keys out of order");
    for (size_t k = 1; k < p.rotationKeys.size(); k++)
      if (!(p.rotationKeys[k].time >= p.rotationKeys[k - 1].time)) Fuzz_Fail("rotation keys out of order");
    if (!p.positionKeys.empty()) latest = std::fmax(latest, p.positionKeys.back().time);
    if (!p.rotationKeys.empty()) latest = std::fmax(latest, p.rotationKeys.back().time);
    if (!p.scaleKeys.empty()) latest = std::fmax(latest, p.scaleKeys.back().time);
  }
  if (motion->maxTime != latest) Fuzz_Fail("maximum time is not the latest key");
  for (const MotionPhonemeKey &k : motion->phonemeKeys)
    if (k.phoneme >= motion->phonemeNames.size()) Fuzz_Fail("a phoneme key of no phoneme");

  std::unique_ptr<AnimActor> actor(new AnimActor);
  for (size_t i = 0; i < motion->parts.size() && i < 64; i++) {
    AnimNode n;
    n.id = (int)i;
    n.name = motion->parts[i].name;
    if (i > 0) n.parentName = motion->parts[i - 1].name;
    actor->nodes.push_back(n);
  }
  std::vector<std::string> messages;
  actor->FinishLoading(messages, actor->nodes.empty() ? "" : actor->nodes[0].name, 0x11, !actor->nodes.empty());
  PlaybackInfo info;
  info.numLoops = 2;
  actor->PlayMotion(motion.get(), &info);
  for (int i = 0; i < 5; i++) actor->Update(std::isfinite(latest) ? latest * 0.3f + 0.1f : 0.1f, true);
  actor.reset();
  return 0;
}
