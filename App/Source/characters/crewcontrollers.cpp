/*
 * Steers a pit crew's figures on top of their motions: eases a fuel nozzle onto the car's cap with
 * the arms following, carries held things at a holder's node, bends a hose along a curve and
 * stretches a root's travel to fit a car. CrewMember::Update sets the weight through Follow,
 * FuelNozzleController finds the cap and calls Pose, and Pose leaves the twist that
 * ArmIKController reads, so the nozzle must run before the arms. MemberPlacement leads from an
 * actor's own space to the crew frame.
 */
#include "characters/crewcontrollers.h"

#include <cmath>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/crewmember.h"
#include "characters/pitcrew.h"
#include "vehicle/slot.h"
#include "characters/walksegment.h"
#include "shell/trace.h"

namespace ktrn {

// Both eases are quadratic: at p = 0.5 easing in has reached 1 - 0.25 = 0.75 and easing out is
// down to 0.25. Once the motion is gone, easing in ends in mode 3, which holds weight 1 until
// another mode is set, and easing out ends idle at 0.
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
  // The arms are only switched off here; Pose switches them on once the nozzle is in place.
  if (!armsEnabled) {
    if (leftArm) leftArm->SetEnabled(false);
    if (rightArm) rightArm->SetEnabled(false);
  }
}

namespace {

Vector3 Row(const AnimMatrix &m, int r) { return Vector3{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

void SetRow(AnimMatrix &m, int r, const Vector3 &v) {
  m.m[4 * r] = v.x, m.m[4 * r + 1] = v.y, m.m[4 * r + 2] = v.z;
}

// The rows of an engine rotation (its columns are the axes) as a kit rotation.
AnimQuat QuatOfAngles(const Vector3 &angles) {
  Matrix3 r;
  EulerToMatrix(angles, r);
  AnimMatrix m;
  m.SetIdentity();
  // The engine keeps the axes in columns and the kit in rows; copied straight, the rotation would
  // come out inverted.
  for (int a = 0; a < 3; ++a) SetRow(m, a, Vector3{r.m[0][a], r.m[1][a], r.m[2][a]});
  return m.GetRotation();
}

// The member's placement in the crew frame: its root's position and heading.
AnimMatrix MemberPlacement(const CrewMember &m) {
  AnimMatrix p;
  p.Compose(m.rootPosition, QuatOfAngles(Vector3{0.0f, m.rootYaw, 0.0f}), Vector3{1, 1, 1}, true);
  return p;
}

}  // namespace

void FuelController::Pose(AnimActor *a, AnimNode *nozzle, const Vector3 &c, const AnimQuat &q) {
  if (weight == 0.0f) {
    if (leftArm) leftArm->SetEnabled(false);
    if (rightArm) rightArm->SetEnabled(false);
    return;
  }
  if (!a || !nozzle) return;
  const AnimMatrix M = nozzle->world;
  const AnimQuat turned = AnimQuatSlerp(M.GetRotation(), q, weight);
  const Vector3 at = AnimLerp(M.GetPosition(), c, weight);
  // GetRotation drops the row lengths, so they are measured here to keep the nozzle's scale.
  Vector3 scale{Row(M, 0).Length(), Row(M, 1).Length(), Row(M, 2).Length()};
  AnimMatrix n;
  n.Compose(at, turned, scale, true);
  a->SetNodeWorldMatrix(nozzle, n);
  const Vector3 yBefore = Row(M, 1), yAfter = Row(n, 1);
  // Angles run from y towards x: an axis going from (0, 1) to (1, 0) gives 0 - 1.571 = -1.571, and
  // ArmIKController turns the hand's axes the same way.
  twist = std::atan2(yBefore.x, yBefore.y) - std::atan2(yAfter.x, yAfter.y);
  if (leftArm) leftArm->SetEnabled(true);
  if (rightArm) rightArm->SetEnabled(true);
  armsEnabled = true;
}

void FuelNozzleController::Update(float) {
  FuelController *f = member ? member->fuelController : nullptr;
  if (!f || !f->enabled || !actor) return;
  // The cap where the car stands now, in the fuel man's own frame.
  Vector3 target = f->capPoint;
  AnimQuat q = QuatOfAngles(Vector3{0.0f, member->role == ROLE_FUEL_LEFT ? 3.1415927f : 0.0f, f->capAngle});
  const PitCrew *crew = member->crew;
  if (crew && crew->slot) {
    const Vehicle &car = crew->slot->vehicle;
    // The cap goes from the car's frame to the world and back into the crew frame; without a slot,
    // capPoint is taken as a crew-frame point already.
    Vector3 world, local;
    car.orientation.TransformPoint(car.position, f->capPoint, world);
    Matrix3 frame;
    EulerToMatrix(crew->carOrientation, frame);
    frame.InverseTransformPoint(crew->carPosition, world, local);
    target = local;
  }
  AnimMatrix toMember;
  MemberPlacement(*member).Inverse(toMember);
  target = toMember.TransformPoint(target);
  // The right-hand factor acts first: the cap's turn, then the fuel man's heading taken back out.
  q = AnimQuatMultiply(AnimQuatConjugate(QuatOfAngles(Vector3{0.0f, member->rootYaw, 0.0f})), q);
  f->Pose(actor, nozzle, target, q);
}

AnimController *FuelNozzleController::Clone(AnimActor *other) {
  if (!other) return nullptr;
  // Nodes belong to one actor, so the clone looks up its own by id; if there is none, Pose moves
  // nothing.
  return new FuelNozzleController(other, member, nozzle ? other->FindNodeById(nozzle->id) : nullptr);
}

void ArmIKController::Update(float dt) {
  if (!start || !middle || !end || !actor) return;
  const AnimMatrix handBefore = end->world;
  // The upper arm turns about the shoulder onto the solved elbow and the forearm about the
  // elbow onto the goal, each by the least turn: the figure's bones may lie along any of their
  // axes.
  TwoLinkIKSolver::Update(dt);
  // The hand keeps its turn, twisted with the nozzle, at the place its forearm gives it.
  AnimMatrix h = handBefore;
  const float t = fuel ? fuel->twist : 0.0f;
  if (t != 0.0f) {
    const float c = std::cos(t), s = std::sin(t);
    for (int r = 0; r < 3; ++r) {
      const float x = h.m[4 * r], y = h.m[4 * r + 1];
      h.m[4 * r] = x * c - y * s;
      h.m[4 * r + 1] = x * s + y * c;
    }
  }
  h.SetPosition(end->world.GetPosition());
  actor->SetNodeWorldMatrix(end, h);
}

AnimMatrix MemberNodeMatrix(const CrewMember &m, const AnimNode &node) {
  AnimMatrix out;
  AnimMatrixMultiply(node.world, MemberPlacement(m), out);
  return out;
}

void AttachController::Update(float) {
  if (!target || !holder || !node) return;
  const AnimMatrix carried = MemberNodeMatrix(*holder, *node);
  // A hose is carried by its first bone, turned half round so that it leaves the hand.
  if (target->hoseController && !target->hoseBones.empty() && target->actor) {
    AnimMatrix half, inHose, toHose;
    half.Compose(Vector3{0, 0, 0}, AnimQuatFromAxisAngle(Vector3{0, 1, 0}, 3.1415927f), Vector3{1, 1, 1}, true);
    // The factors apply left to right: the half turn about the bone's own y axis, the node's place
    // in the crew frame, then the way into the hose's frame.
    AnimMatrixMultiply(half, carried, inHose);
    MemberPlacement(*target).Inverse(toHose);
    AnimMatrixMultiply(inHose, toHose, inHose);
    target->actor->actor->SetNodeWorldMatrix(target->hoseBones[0], inHose);
    return;
  }
  // Anything else stands at the node: its place (and heading) follow the carrier.
  const Vector3 at = carried.GetPosition();
  // Row 2 is the node's z axis: along (1, 0, 0) it gives a yaw of 1.571, along (0, 0, 1) a yaw of
  // 0.
  const Vector3 z = Row(carried, 2);
  target->rootPosition = at;
  target->rootYaw = std::atan2(z.x, z.z);
  const PitStep *s = holder->CurrentStep();
  if (!s || !s->noDetachUpdate) target->position = at;
  target->SyncInstance();
}

AnimController *AttachController::Clone(AnimActor *other) {
  if (!other) return nullptr;
  // The target is not copied, so the clone carries nothing until SetTarget is called on it.
  AttachController *c = new AttachController(other, holder, node ? other->FindNodeById(node->id) : nullptr);
  c->enabled = enabled;
  return c;
}

const char *CrewAttachNodeName(int role, int k) {
  if (k < 0 || k > 2) return nullptr;
  switch (role) {
    case ROLE_CHIEF: return k == 0 ? "TE_RIGHTAttachNode" : k == 1 ? "TE_LEFTAttachNode" : nullptr;
    case ROLE_WHEEL_LEFT: return k == 0 ? "WT_wheelAttachNode" : k == 1 ? "WT_wheelAttachNode02" : "Bip01 L Hand";
    case ROLE_WHEEL_RIGHT: return k == 0 ? "WT_wheelAttachNode" : k == 1 ? "WT_wheelAttachNode02" : "Bip01 R Hand";
    case ROLE_FUEL_LEFT:
    case ROLE_FUEL_RIGHT: return k == 0 ? "FU_Cap_LOCK" : nullptr;
    default: return k == 0 ? "WT_wheelAttachNode" : k == 1 ? "WT_wheelAttachNode02" : nullptr;
  }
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
  // HoseBonesController does not pose bone 0; it only sets the direction in which the curve leaves
  // bone 1. For p = (0.9, 2.05, z) it lies at (0.9, 1.55, z), with the end point at x = 0.6.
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
  // With six bones, k = 0, 1, 2 put bones 1, 2, 3 at 0, 1/3 and 2/3 of the curve, and bone 4 takes
  // the end point. The loop needs four bones to run, so it never divides by zero.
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
  // Both are read before the loop, since zAt looks into the keys that the loop rewrites. The keys
  // must be in time order.
  const float zs = zAt(ws), ze = zAt(we);
  const float divisor = mode == 1 ? ze - zs : (mode == 2 ? zs - ze : ze - zs - 0.08f);
  if (std::fabs(divisor) < 1e-6f) {
    TRACE(2, "Root travel of a crew motion too short to fit (%g)", double(divisor));
    return false;
  }
  const float a = d / divisor;
  // Keys before the window stay. In mode 1, with z going from 0 to 2 in the window and d = 3, a is
  // 1.5: a key at 1 moves to 1.5, and a later one at 2.5 shifts by the added travel to 3.5.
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
