// Loose parts: free rigid bodies shown by a scene instance (a cone, post or sign knocked over,
// a wheel, wing, part or shard come off a car). A part integrates its body with gravity,
// quadratic drag and penalty contact forces at up to nine collision points that the scene
// graph tests, comes to rest, is held still for a while and is finally taken away.
#pragma once
#include <cfloat>
#include <cstdint>

#include "physics/rigidbody.h"

struct Instance;

namespace ktrn {

enum { LOOSE_PART_POINTS = 9 };

// A contact the registry resolved for a part: the impulse (magnitude along a unit direction)
// at a world point, and how far to move the part apart.
struct LooseContact {
  double impulse;
  Vector3d direction;
  Vector3d point;
  double separation;
  Vector3d separationDirection;
};

class LoosePart {
public:
  float startPosition[3];
  float startAngles[3];
  float expiryTime;  // session time after which it is no longer simulated
  float restTime;    // session time from which it is held still
  float updateTime;
  double stiffness;
  double damping;
  double friction;
  double linearDrag;
  double angularDrag;
  int32_t pointCount;
  float points[LOOSE_PART_POINTS][3];  // segment ends in body axes; point 0 is the centre
  float previousPosition[3];
  float radius;
  Instance *instance;
  RigidBody body;

  LoosePart();
  virtual ~LoosePart() = default;
  LoosePart(const LoosePart &) = delete;
  LoosePart &operator=(const LoosePart &) = delete;

  void ResetDefaults();
  // Refused (level-1 message, the part keeps what it had) unless all three are positive and
  // finite: the step divides by the stiffness.
  bool SetCollParams(double k, double c, double mu);
  // Refused unless the mass and every inertia component are positive and finite.
  bool SetMass(double mass, const Vector3d &inertia);
  // The kind's points, the radius and the instance's collision points.
  virtual void BuildCollisionPoints();
  virtual bool IsRemovable();
  virtual void PlaceContactPoints() {}
  void ResetToStart(float outPosition[3]);
  // The 40 Hz update: true while the part is live (or held still), false once it is finished.
  bool Update(float t, float outPosition[3], bool simple);
  void Step(double h, bool simple);
  void ApplyHit(const LooseContact &contact, float t);
  void Move(const LooseContact &contact, float outPosition[3]);
  void ShowAt(float t);

  // Pieces of the step, named so they can be checked on their own.
  // The drag of one axis set: q is v squared per axis, at most 16384 long.
  static Vector3d Drag(const Vector3d &v, double coefficient);
  // The normal force of a contact of this depth and normal speed (halved when pulling).
  static double NormalForce(double k, double c, double depth, double normalSpeed);
  // With two or more contacts every magnitude is scaled by largest / sum.
  static void ShareContacts(double *magnitudes, int count);

protected:
  void SampleMeshPoints();
};

class LooseWheel : public LoosePart {
public:
  double halfWidth = 0.0;
  double wheelRadius = 0.0;

  void BuildCollisionPoints() override;
  bool IsRemovable() override { return true; }
  void PlaceContactPoints() override;
};

class LooseDebris : public LoosePart {
public:
  bool IsRemovable() override { return true; }
};

}  // namespace ktrn
