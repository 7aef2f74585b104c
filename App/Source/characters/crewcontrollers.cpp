#include "characters/crewcontrollers.h"

#include <cmath>

#include "characters/animactor.h"
#include "characters/crewmember.h"
#include "characters/walksegment.h"
#include "shell/trace.h"

namespace ktrn {

void FuelController::Follow(float p, bool alive) {
  switch (mode) {
    case 1:
      if (alive)
        weight = 1.0f - (1.0f - p) * (1.0f - p);
      else
        mode = 3, weight = 1.0f;
      break;
    case 2:
      if (alive && following)
        weight = (1.0f - p) * (1.0f - p);
      else
        mode = 0, weight = 0.0f, following = false;
      break;
    case 3:
      weight = 1.0f;
      break;
    default:
      break;
  }
  armsEnabled = weight != 0.0f;
}

HoseController *HoseController::Make(const std::vector<Vector3> &bonePositions) {
  if (bonePositions.size() < 2) return nullptr;
  HoseController *h = new HoseController;
  h->bones = bonePositions;
  h->bones[1].x -= 0.1f;
  return h;
}

void HoseController::SetEnd(const Vector3 &p) {
  endPoint = p;
  endPoint.x = p.x < 0.0f ? p.x + 0.3f : p.x - 0.3f;
  if (!bones.empty()) bones[0] = Vector3{p.x, p.y - 0.5f, p.z};
}

void HoseController::Update() {
  const int n = (int)bones.size();
  if (n < 3) return;
  Vector3 dir;
  Vector3::Subtract(bones[1], bones[0], dir);
  const float len = dir.Length();
  if (len > 0.0f) dir.Scale(1.0f / len, dir);
  const Vector3 start = bones[1];
  const Vector3 up{0.0f, 1.0f, 0.0f};
  for (int k = 0; k <= n - 4; ++k) bones[k + 1] = HermitePoint(start, dir, endPoint, up, float(k) / float(n - 3));
  bones[n - 2] = endPoint;
}

void HoseBonesController::Update(float) {
  HoseController *h = member ? member->hoseController : nullptr;
  if (!enabled || !h || !actor) return;
  const size_t n = member->hoseBones.size();
  if (n != h->bones.size()) return;
  h->Update();
  // The curve is laid in the hose's own frame; the first and last bones stay where they are.
  for (size_t k = 1; k + 1 < n; ++k) {
    AnimNode *node = member->hoseBones[k];
    AnimMatrix w = node->world;
    w.SetPosition(h->bones[k]);
    actor->SetNodeWorldMatrix(node, w);
  }
}

bool FitRootTravel(std::vector<RootKey> &keys, int mode, float ws, float we, float d) {
  if (keys.empty() || mode < 1 || mode > 3) return false;
  auto zAt = [&keys](float t) {
    if (t <= keys.front().time) return keys.front().z;
    for (size_t i = 1; i < keys.size(); ++i)
      if (t <= keys[i].time) {
        const float span = keys[i].time - keys[i - 1].time;
        const float u = span > 0.0f ? (t - keys[i - 1].time) / span : 1.0f;
        return keys[i - 1].z + u * (keys[i].z - keys[i - 1].z);
      }
    return keys.back().z;
  };
  const float zs = zAt(ws), ze = zAt(we);
  const float divisor = mode == 1 ? ze - zs : (mode == 2 ? zs - ze : ze - zs - 0.08f);
  if (std::fabs(divisor) < 1e-6f) {
    TRACE(2, "Root travel of a crew motion too short to fit (%g)", double(divisor));
    return false;
  }
  const float a = d / divisor;
  for (RootKey &k : keys) {
    if (k.time < ws) continue;
    if (k.time <= we)
      k.z = zs + a * (k.z - zs);
    else if (mode == 1)
      k.z = k.z - (ze - zs - d);
    else
      k.z = k.z + (zs - ze - d);
  }
  return true;
}

}  // namespace ktrn
