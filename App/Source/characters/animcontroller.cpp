/*
 * Adjusts a posed chain of three nodes so that its end reaches for a goal point. Update reads the
 * world positions, has Solve work out where the middle belongs, and then applies two turns through
 * the actor: the start node first, then the middle node. The order matters, because the second
 * turn is measured from the positions that the first one leaves behind.
 */
#include "characters/animcontroller.h"

#include <cmath>

#include "characters/animactor.h"

namespace ktrn {

namespace {

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return AnimVec(a.x - b.x, a.y - b.y, a.z - b.z); }

// The node's world matrix turned by q about the point.
AnimMatrix TurnAbout(const AnimMatrix &world, const AnimQuat &q, const Vector3 &pivot) {
  // Points go through the product left to right: pivot to the origin, turn, then back, so the
  // pivot itself stays put.
  AnimMatrix toPivot, rot, back, r;
  toPivot.SetIdentity();
  toPivot.SetPosition(AnimVec(-pivot.x, -pivot.y, -pivot.z));
  rot.Compose(AnimVec(0, 0, 0), q, AnimVec(1, 1, 1), true);
  back.SetIdentity();
  back.SetPosition(pivot);
  AnimMatrixMultiply(world, toPivot, r);
  AnimMatrixMultiply(r, rot, r);
  AnimMatrixMultiply(r, back, r);
  return r;
}

}  // namespace

TwoLinkIKSolver::TwoLinkIKSolver(AnimActor *owner, AnimNode *startNode, AnimNode *middleNode, AnimNode *endNode)
    : AnimController(owner), start(startNode), middle(middleNode), end(endNode) {
  goal = end ? end->world.GetPosition() : AnimVec(0, 0, 0);
}

TwoLinkSolution TwoLinkIKSolver::Solve(const Vector3 &S, const Vector3 &E, const Vector3 &H, const Vector3 &G,
                                       const Vector3 &b) {
  TwoLinkSolution r{E, false, 0.0f, 0.0f};
  const float L1 = Sub(E, S).Length(), L2 = Sub(H, E).Length();
  const Vector3 toGoal = Sub(G, S);
  const float d = toGoal.Length();
  // Written as a negated test so that a NaN distance leaves here too, before the division by d.
  if (!(d > 1e-6f)) return r;
  const Vector3 u = AnimVec(toGoal.x / d, toGoal.y / d, toGoal.z / d);
  const float along = Vector3::Dot(b, u);
  Vector3 v = AnimVec(b.x - along * u.x, b.y - along * u.y, b.z - along * u.z);
  if (!(v.Length() > 1e-6f)) {
    // A bend direction along the way to the goal says nothing: any direction at right angles.
    Vector3::Cross(u, std::fabs(u.x) < 0.9f ? AnimVec(1, 0, 0) : AnimVec(0, 1, 0), v);
  }
  v.NormalizeSafe();
  // Both links meet where m * m + h * h = L1 * L1 and (d - m) * (d - m) + h * h = L2 * L2. With
  // links 3 and 4 and d = 5, m is 1.8 and h is 2.4.
  float m = (d + (L1 * L1 - L2 * L2) / d) * 0.5f;
  if (m > L1) m = L1;
  if (m < 0.0f) m = 0.0f;
  const float h2 = L1 * L1 - m * m;
  const float h = h2 > 0.0f ? std::sqrt(h2) : 0.00001f;
  r.m = m;
  r.h = h;
  r.middle = AnimVec(S.x + m * u.x + h * v.x, S.y + m * u.y + h * v.y, S.z + m * u.z + h * v.z);
  r.reachable = m > 0.0f && m < L1;
  return r;
}

void TwoLinkIKSolver::Update(float) {
  if (!start || !middle || !end) return;
  if (goalNode) goal = goalNode->world.GetPosition();
  const Vector3 S = start->world.GetPosition(), E = middle->world.GetPosition(), H = end->world.GetPosition();
  const TwoLinkSolution sol = Solve(S, E, H, goal, bendDirection);
  if (Sub(E, S).Length() < 1e-6f || Sub(sol.middle, S).Length() < 1e-6f) return;
  // Turn the first link about the start so the middle lands on its new place, then the second
  // link about the middle so the end points at the goal.
  actor->SetNodeWorldMatrix(start, TurnAbout(start->world, AnimQuatFromTo(Sub(E, S), Sub(sol.middle, S)), S));
  // Read again, since turning the start is expected to have carried these nodes along.
  const Vector3 E2 = middle->world.GetPosition(), H2 = end->world.GetPosition();
  const Vector3 link = Sub(H2, E2), want = Sub(goal, E2);
  if (link.Length() < 1e-6f || want.Length() < 1e-6f) return;
  actor->SetNodeWorldMatrix(middle, TurnAbout(middle->world, AnimQuatFromTo(link, want), E2));
}

AnimController *TwoLinkIKSolver::Clone(AnimActor *other) {
  if (!other || !start || !middle || !end) return nullptr;
  TwoLinkIKSolver *c = new TwoLinkIKSolver(other, other->FindNodeById(start->id), other->FindNodeById(middle->id),
                                           other->FindNodeById(end->id));
  // The constructor has just set the goal from the other actor's end node, so this copy has to
  // come after it.
  c->goal = goal;
  c->bendDirection = bendDirection;
  c->goalNode = goalNode ? other->FindNodeById(goalNode->id) : nullptr;
  c->enabled = enabled;
  return c;
}

}  // namespace ktrn
