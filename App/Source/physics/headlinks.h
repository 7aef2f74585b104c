// The driver's head of the high-detail car: a rigid body hung from the chassis by springs read
// from the car's head-physics file. Its displacement from the rest pose, limited to the file's
// ranges, moves the cockpit view.
//
// The head-physics file is keyed text without sections; every line may hold any of the keys
// HeadMass, HeadInertia, MinPos, MaxPos, MinOri, MaxOri (degrees), Spring (SLIDING, NORMAL or
// FREEDAMPING: appends a spring), and SpringDir, SpringHead, SpringBody, SpringCollLen,
// SpringParams, which set the last spring appended.
#pragma once
#include <cstdint>

#include "physics/rigidbody.h"

namespace ktrn {

enum HeadLinkType { HEADLINK_SLIDING = 0, HEADLINK_NORMAL = 1, HEADLINK_FREEDAMPING = 2 };

// The most step pairs a head is given to come to rest when a car is built.
enum { HEAD_SETTLE_STEPS = 65536 };

struct HeadLink {
  int32_t type;             // HeadLinkType; -1 for a new record
  Vector3d direction;       // chassis axes; the sliding link acts along it
  Vector3d headPoint;       // head body coordinates
  Vector3d chassisPoint;    // chassis coordinates
  double collapsedLength;   // a positive value lets the link hang slack within it
  double params[2];         // stiffness, damping

  void Init();  // type -1, direction (0, 1, 0), everything else 0
};

class HeadLinks {
public:
  RigidBody *head;  // null: the car has no head model
  Vector3d restPosition;    // chassis coordinates
  Vector3d minPosition, maxPosition;
  Vector3d restOrientation; // Euler angles
  Vector3d minRotation, maxRotation;
  int32_t capacity, count;
  HeadLink *links;  // owned

  HeadLinks();
  ~HeadLinks();
  HeadLinks(const HeadLinks &) = delete;
  HeadLinks &operator=(const HeadLinks &) = delete;

  // No head, rest values zeroed, the springs freed.
  void Clear();
  // Forgets the springs, keeps the head and its rest pose, then reads the file (a missing file
  // leaves the head without springs). Without a head nothing is read. The number of springs.
  int Load(RigidBody *headBody, const char *fileName, const Vector3d &restPos, const Vector3d &restAngles);
  // The head's displacement from its rest pose in chassis coordinates and its rotation angles
  // relative to the chassis, both scaled by the profile's head options; limited to the file's
  // ranges with the clamp. Zeros without a head.
  void GetOffset(const RigidBody *chassis, Vector3d *displacement, Vector3d *rotation, bool clamp) const;
  // Lets the head come to rest under gravity and the springs, then moves the springs' chassis
  // points so that the head rests at its rest pose, and puts it there. The iterations it took,
  // or 0 when it did not come to rest within the given number of steps (the springs then stay
  // as read and the head is put back at its rest pose all the same) or there is no head. The
  // build gives a head the full HEAD_SETTLE_STEPS.
  int Settle(const RigidBody *chassis, int maxSteps = HEAD_SETTLE_STEPS);
  // Adds every spring's force to the head (the chassis gets no reaction).
  void Apply(const RigidBody *chassis);

private:
  HeadLink *Append(int type);
};

}  // namespace ktrn
