// Controllers of the animation kit: code that adjusts an actor's nodes after the motions have
// posed them, run by the actor update in the order they were added. TwoLinkIKSolver bends a
// chain of three nodes so that its end reaches a goal.
#pragma once

#include "characters/animmath.h"

namespace ktrn {

class AnimActor;
struct AnimNode;

class AnimController {
public:
  explicit AnimController(AnimActor *owner) : actor(owner) {}
  virtual ~AnimController() = default;
  virtual void Update(float dt) = 0;
  // The same controller for another actor of the same skeleton (its nodes found by id).
  virtual AnimController *Clone(AnimActor *other) = 0;
  virtual int GetType() const = 0;
  virtual const char *GetTypeString() const = 0;
  virtual void SetEnabled(bool on) { enabled = on; }
  bool IsEnabled() const { return enabled; }

  AnimActor *actor;
  bool enabled = true;
};

// Where the middle node of a two-link chain goes: the lengths of the links, the distance to the
// goal, m (along the way to the goal) and h (towards the bend direction).
struct TwoLinkSolution {
  Vector3 middle;
  bool reachable;
  float m, h;
};

class TwoLinkIKSolver : public AnimController {
public:
  enum { TYPE_ID = 1191937 };

  // The goal starts at the end node's world position, the bend direction is (0, -1, 0).
  TwoLinkIKSolver(AnimActor *owner, AnimNode *startNode, AnimNode *middleNode, AnimNode *endNode);

  void Update(float dt) override;
  AnimController *Clone(AnimActor *other) override;
  int GetType() const override { return TYPE_ID; }
  const char *GetTypeString() const override { return "TwoLinkIKSolver"; }

  void SetGoal(const Vector3 &g) { goal = g; }
  void SetBendDirection(const Vector3 &b) { bendDirection = b; }
  void SetGoalNode(AnimNode *node) { goalNode = node; }
  AnimNode *GetGoalNode() const { return goalNode; }

  // S, E, H: the start, middle and end positions, G the goal, b the bend direction, all in the
  // same space. A goal at the start's position keeps the middle where it is (not reachable).
  static TwoLinkSolution Solve(const Vector3 &S, const Vector3 &E, const Vector3 &H, const Vector3 &G,
                               const Vector3 &b);

  AnimNode *start, *middle, *end;
  Vector3 goal;
  Vector3 bendDirection{0, -1, 0};
  AnimNode *goalNode = nullptr;
};

}  // namespace ktrn
