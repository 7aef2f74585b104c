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
  // once the motion is gone.
  void Follow(float p, bool alive);
};

class AttachController {
public:
  static const unsigned kTypeId = 0xCCCCCCCDu;
  CrewMember *holder = nullptr;
  CrewMember *target = nullptr;
  bool enabled = false;
  void SetTarget(CrewMember *m) {
    target = m;
    enabled = true;
  }
  void Release() {
    target = nullptr;
    enabled = false;
  }
};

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
