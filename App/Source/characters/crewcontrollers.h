// The crew's controllers: the fuel man's nozzle easing onto the car's cap (with his arms
// following), the carrier of a held member, the hose bending from rig to car, and the arm
// solver. Each is enabled, aimed and released by its member.
#pragma once
#include <vector>

#include "characters/animcontroller.h"
#include "engine/vecmath.h"

namespace ktrn {

class CrewMember;
class PitCrew;

class ArmIKController;

class FuelController {
public:
  static const unsigned kTypeId = 0xBBBBBBBBu;
  CrewMember *member = nullptr;
  PitCrew *crew = nullptr;
  ArmIKController *leftArm = nullptr, *rightArm = nullptr;
  float weight = 0.0f;
  int mode = 0;  // 0 idle, 1 easing in, 2 easing out, 3 full
  bool following = false;  // a motion is followed
  Vector3 capPoint{0, 0, 0};
  float capAngle = 0.0f, twist = 0.0f;
  bool enabled = false;
  bool armsEnabled = false;

  void SetMode(int m) {
    mode = m;
    following = true;
  }
  // One update's weight from the followed motion's progress p (time / length); alive false
  // once the motion is gone. The arms follow the nozzle only while it has weight.
  void Follow(float p, bool alive);
  // Moves the nozzle node the weight of the way from where the motion put it to the cap (its
  // world position c and rotation q, in the actor's space) and lets the arms follow; the twist
  // is how far the nozzle's y axis turned, for the hands. Weight 0 leaves the nozzle and turns
  // the arms off.
  void Pose(AnimActor *actor, AnimNode *nozzle, const Vector3 &c, const AnimQuat &q);
};

// Runs a fuel man's FuelController inside his actor's update: the car's cap, taken from the
// car's place now into the fuel man's frame, is the nozzle's target. The member keeps the
// FuelController; the actor owns this and deletes it.
class FuelNozzleController : public AnimController {
public:
  static const unsigned kTypeId = 0xBBBBBBBBu;
  FuelNozzleController(AnimActor *owner, CrewMember *fuelMan, AnimNode *nozzleNode)
      : AnimController(owner), member(fuelMan), nozzle(nozzleNode) {}
  void Update(float dt) override;
  AnimController *Clone(AnimActor *other) override;
  int GetType() const override { return int(kTypeId); }
  const char *GetTypeString() const override { return "FuelController"; }
  CrewMember *member;
  AnimNode *nozzle;
};

// Bends one arm of a fuel man so that his hand stays on the nozzle: the upper arm points at the
// solved elbow, the forearm at the goal, and the hand keeps its turn, twisted with the nozzle.
class ArmIKController : public TwoLinkIKSolver {
public:
  ArmIKController(AnimActor *owner, AnimNode *upperArm, AnimNode *forearm, AnimNode *hand)
      : TwoLinkIKSolver(owner, upperArm, forearm, hand) {}
  void Update(float dt) override;
  FuelController *fuel = nullptr;
};

// Carries a held member at one node of its holder: a wheel, a wheel gun or a hose. The held
// member's instance takes the node's place in the crew frame; a hose is held by its first
// bone. Unless the holder's step keeps the held member's place (NODETACHUPDATE), the member
// stands where it was carried when it is let go.
class AttachController : public AnimController {
public:
  static const unsigned kTypeId = 0xCCCCCCCDu;
  AttachController(AnimActor *owner, CrewMember *holderMember, AnimNode *attachNode)
      : AnimController(owner), holder(holderMember), node(attachNode) {
    enabled = false;
  }
  void Update(float dt) override;
  AnimController *Clone(AnimActor *other) override;
  int GetType() const override { return int(kTypeId); }
  const char *GetTypeString() const override { return "AttachController"; }
  void SetTarget(CrewMember *m) {
    target = m;
    SetEnabled(true);
  }
  void Release() {
    target = nullptr;
    SetEnabled(false);
  }
  CrewMember *holder;
  AnimNode *node;
  CrewMember *target = nullptr;
};

// The crew-frame matrix of a node of a member placed at its root (position and heading).
AnimMatrix MemberNodeMatrix(const CrewMember &m, const AnimNode &node);
// The name of a role's attach node k (0..2), null where the role has none.
const char *CrewAttachNodeName(int role, int k);

class HoseController {
public:
  static const unsigned kTypeId = 0xCCCCCCCCu;
  // Bone positions of the hose, B0..B(n-1); made only for hoses of at least two bones.
  std::vector<Vector3> bones;
  Vector3 endPoint{0, 0, 0};

  // Null for a hose of fewer than two bones.
  static HoseController *Make(const std::vector<Vector3> &bonePositions);
  void SetEnd(const Vector3 &p);
  // Lays B1..B(n-2) along the curve from B1 (leaving B0's way) to the end point, rising there.
  void Update();
};

// Runs a hose member's HoseController inside its actor's update, after the motions have posed
// the bones: the bones between the rig's end and the nozzle's take the curve's points. The
// member keeps the HoseController; the actor owns this and deletes it.
class HoseBonesController : public AnimController {
public:
  static const unsigned kTypeId = 0xCCCCCCCCu;
  HoseBonesController(AnimActor *owner, CrewMember *hose) : AnimController(owner), member(hose) {}
  void Update(float dt) override;
  AnimController *Clone(AnimActor *other) override { return new HoseBonesController(other, member); }
  int GetType() const override { return int(kTypeId); }
  const char *GetTypeString() const override { return "HoseController"; }
  CrewMember *member;
};

// Root-travel fitting: stretches the forward travel of the position keys (time, z) of a motion's
// root to the car's wheelbase d in mode 1..3 within the window [ws, we]. False (nothing changed)
// when the window's travel is too small to divide by.
struct RootKey {
  float time;
  float z;
};
bool FitRootTravel(std::vector<RootKey> &keys, int mode, float ws, float we, float d);

}  // namespace ktrn
