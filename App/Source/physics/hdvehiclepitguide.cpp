// The pit-box guidance: for a player who drives through the pit lane himself. On the lane it
// steers the car back onto the pit-lane path and holds it off the boxes with an invisible
// barrier; near its box it carries the car along a planned curve into the box, stops it there
// (backing it up with the crew pushing when it overshoots) and, once the stop is over, carries
// it out on a second curve as the driver pulls away. The carrying is done by placing the
// model directly by the distance the car rolled, so the driver's pedals set the pace.
//
// The guidance needs the car's crew, its pit spot with the pit-lane waypoint and a waypoint
// near the car; without any of them it does nothing in that step.
#include <cmath>

#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "race/pitcrew.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// The contact kind the barrier's push is recorded with, apart from the scene's and the cars'.
const int32_t kBarrierContact = 11;

Vector3d D(const Vector3 &v) { return Vector3d((double)v.x, (double)v.y, (double)v.z); }
Vector3 F(const Vector3d &v) { return Vector3{(float)v.x, (float)v.y, (float)v.z}; }
Vector3d Flat(const Vector3d &v) { return Vector3d(v.x, 0.0, v.z); }
Vector3d Column(const RigidBody *b, int k) {
  return Vector3d(b->orientation.m[0][k], b->orientation.m[1][k], b->orientation.m[2][k]);
}
double Clamped(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Brought into -pi..pi by one turn at most.
double WrapOnce(double e, double pi, double twoPi) {
  if (e > pi) return e - twoPi;
  if (e < -pi) return e + twoPi;
  return e;
}

// A box is busy when a car of that pit is on its way in or standing there, or its crew works.
bool PitBusy(int pit, const Slot *self) {
  if (pit < 0 || pit >= aiDatabase.pitspots) return false;
  const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  for (int i = 0; i < used; ++i) {
    const Slot *s = dynMan.order[i];
    if (!s || s == self || s->pitIndex != pit) continue;
    if (s->vehicle.pitAction.state >= PIT_ON_PIT_LANE) return true;
    const PitCrew *crew = CurrentPitCrew(*s);
    if (crew && crew->IsRunning()) return true;
  }
  return false;
}

// The track's height under (x, z) seen from the reference height y; false when no surface.
bool GroundHeight(double x, double y, double z, double *height) {
  HTreeQuery q = {};
  q.x = x;
  q.y = y;
  q.z = z;
  q.maxAbove = 1000000.0;
  q.best = 1e37;
  q.leaf = nullptr;
  if (!hTree.FindSurface(q)) return false;
  *height = q.height;
  return true;
}

}  // namespace

bool HdvSpotCentre(Slot &slot, bool pit, Vector3d *out) {
  Vector3 position, angles;
  const bool found = pit ? steward.GetPitSpot(slot, position, angles) : steward.GetGarageSpot(slot, position, angles);
  if (!found) return false;
  Quaternion q;
  EulerToQuaternion(angles, q);
  *out = D(slot.vehicle.GetPositionForReferencePoint(position, q));
  return true;
}

// ---- Paths ----

Vector3d PitPath::At(double s) const {
  const double s2 = s * s, s3 = s2 * s;
  return start * (2.0 * s3 - 3.0 * s2 + 1.0) + startTangent * (s3 - 2.0 * s2 + s) + end * (-2.0 * s3 + 3.0 * s2) +
         endTangent * (s3 - s2);
}

void PitPath::Plan(const Vector3d &from, const Vector3d &fromTangent, const Vector3d &to, const Vector3d &toTangent) {
  start = Flat(from);
  startTangent = Flat(fromTangent);
  end = Flat(to);
  endTangent = Flat(toTangent);
  // Measured with the unit tangents, then the tangents grow with the length so the curve's
  // shape does not depend on how far apart its ends are.
  double sum = 0.0;
  Vector3d previous = At(0.0);
  for (int i = 1; i <= 10; ++i) {
    float s = 0.1f * (float)i;
    if (s > 1.0f) s = 1.0f;
    const Vector3d q = At((double)s);
    sum += (q - previous).Length();
    previous = q;
  }
  length = sum;
  startTangent = startTangent * length;
  endTangent = endTangent * length;
  progress = 0.0;
}

// ---- State ----

void HDVehicle::SetPitBoxState(int state) {
  if ((pitBoxState == 5 || pitBoxState == 6) && owner) {
    PitCrew *crew = CurrentPitCrew(*owner);
    if (crew) crew->SetPushing(false);
  }
  pitBoxState = state;
}

void HDVehicle::CheckPitBoxRelease(Slot &slot) {
  if (owner != &slot || !IsBuilt() || !playerFile.pitBoxGuidance.value || aidLevels[AID_AUTOPIT] != 0 ||
      pitBoxState != 8)
    return;
  const PitCrew *crew = CurrentPitCrew(slot);
  if (!crew || crew->IsStepDone()) SetPitBoxState(9);
}

// ---- The guidance step ----

void HDVehicle::PitBoxGuidance(HDControlStep &c) {
  guidedSteering = 0;
  if (!IsBuilt() || !owner || !playerFile.pitBoxGuidance.value || c.levels[AID_AUTOPIT] != 0 || !InPitProcedure())
    return;
  PitCrew *crew = CurrentPitCrew(*owner);
  if (!crew) return;
  const bool race = game.sessionKind == SESSION_RACE;
  const bool testDay = game.sessionKind == SESSION_TESTDAY && !(crew->flags & CREW_NO_GUIDANCE);
  if (!race && !testDay) return;
  Vehicle &car = owner->vehicle;
  if (car.IsInGarage()) return;

  // 1. Measurements.
  const Vector3d p = chassis->position;
  if (!helpWaypoint || (p - helpPosition).LengthSquared() > 0.010000000000000002) {
    helpWaypoint = aiDatabase.FindWaypoint(F(p), nullptr);
    helpPosition = p;
  }
  Waypoint *w = helpWaypoint;
  Vector3 spot, spotAngles;
  Waypoint *boxWaypoint = nullptr;
  if (!w || !aiDatabase.GetPitSpot(owner->pitIndex, spot, spotAngles, &boxWaypoint) || !boxWaypoint) return;
  if (targetOffset == 0.0) targetOffset = Dot(D(spot) - D(boxWaypoint->line), D(boxWaypoint->perp));
  Matrix3 m;
  EulerToMatrix(spotAngles, m);
  const Vector3d forward(-(double)m.m[0][2], -(double)m.m[1][2], -(double)m.m[2][2]);
  Vector3 centre, centreVelocity;
  car.GetCentrePoint(centre, centreVelocity);
  const Vector3d toSpot = D(spot) - D(centre);
  const double dist = toSpot.Length();
  const double a = Dot(forward, toSpot);  // still to go into the box
  Vector3 boxPosition = spot, boxAngles = spotAngles;
  crew->GetCarPlacement(boxPosition, boxAngles);
  const double rearward = Dot(chassis->velocity, Column(chassis, 2));  // w: negative rolling forward
  const double offset = fabs(targetOffset);

  // 2. The box states; a state entered here is handled further down in the same step.
  if (pitBoxState == 2 && crew->IsRunning()) {
    const bool busy = owner->pitIndex + 1 < aiDatabase.pitspots && PitBusy(owner->pitIndex + 1, owner);
    const double reach = busy ? offset * 0.8 + 3.5 : offset * 1.2 + 7.5;
    if (dist < 1.5 * reach && a >= 0.0 && a < reach) {
      const Vector3d f = -Column(chassis, 2);
      entryPath.Plan(p, f, D(boxPosition) - forward * 0.7, forward);
      lastPathPosition = Flat(p);
      pushOffset = 0.2 - 0.5 * (double)car.GetReferencePointLocal().z;
      guidedValue = 0.0;
      pitBoxState = 3;
    }
  }
  if (pitBoxState == 3) {
    if (a > 0.0) {
      if (a < 1.5 && fabs(rearward) < 0.2)
        pitBoxState = 4;
      else if (a < 0.1 && fabs(rearward) < 4.166666777045641)
        pitBoxState = 8;
    } else if (a >= -0.5) {
      if (fabs(rearward) < 0.2) pitBoxState = 5;
    } else {
      crew->SetPushing(true);
      pitBoxState = 5;
    }
  }
  if (pitBoxState == 4) {
    // Stopped short: creep up to the mark.
    if (a > 0.1) {
      RequestGear(1, GEAR_AUTOMATIC);
      throttle = 0.5;
      brake = 0.0;
    } else {
      pitBoxState = 8;
    }
  }
  if (pitBoxState == 5) {
    if (a >= 0.0) {
      pitBoxState = 7;
    } else if (rearward < -0.01) {
      throttle = 0.0;
      brake = 1.0;
      c.levels[AID_AUTOCLUTCH] = 1;
    } else if (gearInMesh != -1) {
      RequestGear(-1, GEAR_AUTOMATIC);
      pitBoxState = 6;
    }
  }
  if (pitBoxState == 6) {
    // Backing up to the mark with the crew pushing: gently, and less the faster it rolls.
    if (a >= 0.0) {
      pitBoxState = 7;
    } else {
      c.levels[AID_AUTOCLUTCH] = 1;
      if (gearInMesh != -1) {
        RequestGear(-1, GEAR_AUTOMATIC);
      } else {
        throttle = rearward < 2.0 ? 0.5 : rearward < 4.0 ? (4.0 - rearward) * 0.25 : 0.0;
        brake = 0.0;
        if (a > -0.1) pitBoxState = 7;
      }
    }
  }
  if (pitBoxState == 7) {
    crew->SetPushing(false);
    pitBoxState = 8;
  }
  if (pitBoxState == 8) {
    if (gearInMesh != 0 && targetGear != 0) ShiftToNeutral(SHIFT_AUTO_DOWN);
    throttle = 0.0;
    brake = 1.0;
    steering = 0.0;
  }
  if (pitBoxState == 9) {
    const bool busy = owner->pitIndex - 1 >= 0 && PitBusy(owner->pitIndex - 1, owner);
    const double reach = busy ? offset * 0.4 + 1.7 : offset * 0.8 + 5.0;
    // The exit ends on the pit lane itself, reach metres past the box (positions of the
    // waypoints, not their driving line).
    const Vector3d box = D(boxPosition);
    const double sigma = (double)boxWaypoint->segmentLength - Dot(D(boxWaypoint->pos) - box, D(boxWaypoint->lineDirection)) +
                         reach - pushOffset;
    Waypoint *k = boxWaypoint;
    double sum = 0.0;
    for (int n = 0; n < aiDatabase.waypointCount && k->next && k->segmentLength > 0.0f &&
                    sum + (double)k->segmentLength < sigma;
         ++n) {
      sum += (double)k->segmentLength;
      k = k->next;
    }
    Vector3d end = D(k->pos);
    if (k->next && k->segmentLength > 0.0f) end = end + D(k->lineDirection) * (sigma - sum);
    Vector3d endTangent = Flat(D(k->lineDirection));
    const double l = endTangent.Length();
    endTangent = l > 0.0 ? endTangent * (1.0 / l) : Flat(forward);
    exitPath.Plan(box + forward * pushOffset, forward, end, endTangent);
    pitBoxState = 10;
  }

  // 3. In the box, and where the lane is too narrow for boxes, the lane's helps rest.
  if (pitBoxState == 8) {
    laneKeeping = entryRecorded = 0;
    return;
  }
  const float boxSide = aiDatabase.leftHandedPits ? w->dwidth[0] : w->dwidth[1];
  if (boxSide < 5.0f) {
    laneKeeping = entryRecorded = 0;
    return;
  }
  if (!entryRecorded) {
    entryPoint = D(w->line);
    entryRecorded = 1;
  }

  // 4.
  if (pitBoxState < 3)
    PitLaneKeeping(c, w);
  else
    FollowPitPath(c, D(boxPosition), D(boxAngles), forward);
}

void HDVehicle::PitLaneKeeping(HDControlStep &c, Waypoint *w) {
  (void)c;
  const Vector3d p = chassis->position;
  const Vector3d z = Column(chassis, 2);
  const Vector3d f = -z;
  const double rearward = Dot(chassis->velocity, z);
  const Vector3d dir = D(w->lineDirection);
  const bool against = Dot(f, dir) < 0.0;
  bool steer = false;
  double e = 0.0;

  const double lat = Dot(p - D(w->line), D(w->perp));
  const double b = aiDatabase.leftHandedPits ? -lat : lat;  // towards the boxes

  if (!against) {
    // 1. The aim point on the path, ahead of the car (behind it while it rolls backward).
    Vector3d aim;
    if (rearward <= 0.0) {
      const double aw = Dot(D(w->line) - p, dir);
      double u = Dot(chassis->velocity, dir);
      if (u < 0.0) u = 0.0;
      const double reach = u * 0.29 + 3.0;
      if (reach <= aw) {
        aim = D(w->line);
      } else {
        double sum = aw;
        Waypoint *k = w;
        for (int n = 0; n < aiDatabase.waypointCount; ++n) {
          const double seg = (double)k->segmentLength;
          if (!k->next || seg == 0.0 || reach <= sum + seg) break;
          sum += seg;
          k = k->next;
        }
        aim = (!k->next || k->segmentLength == 0.0f) ? D(k->line) : D(k->line) + D(k->lineDirection) * (reach - sum);
      }
    } else {
      Waypoint *v = w->Prev();
      double u = -Dot(chassis->velocity, D(v->lineDirection));
      if (u < 0.0) u = 0.0;
      const double reach = u * 0.29 + 3.0;
      double sum = Dot(p - D(v->line), D(v->lineDirection));  // how far the car is past v
      aim = D(v->line);
      for (int n = 0; n <= aiDatabase.waypointCount; ++n) {
        if (reach <= sum) {
          aim = D(v->line) + D(v->lineDirection) * (sum - reach);
          break;
        }
        if (!v->prev || v->prev->segmentLength == 0.0f) {
          aim = D(v->line);  // the first waypoint of an open path
          break;
        }
        v = v->prev;
        sum += (double)v->segmentLength;
      }
    }
    const Vector3d heading = rearward > 0.0 ? z : f;
    const Vector3d to = aim - p;
    e = WrapOnce(atan2(heading.z, heading.x) - atan2(to.z, to.x), (double)3.14159265f, (double)6.28318531f);

    // 3. Steering back towards the path from 1 m off until it is near and straight again.
    if (laneKeeping) {
      if (b <= 0.2 && fabs(e) < 0.1)
        laneKeeping = 0;
      else
        steer = true;
    } else if (b >= 1.0) {
      laneKeeping = 1;
      steer = true;
    }
  }

  // 4. The barrier: 10 m off the path where the wide lane began, closing to 2 m from 8 m on.
  double k = 10.0 - (p - entryPoint).Length();
  if (k < 2.0) k = 2.0;
  if (b >= k && owner) {
    Vehicle &car = owner->vehicle;
    const Vector3d n = aiDatabase.leftHandedPits ? D(w->perp) : -D(w->perp);
    float vn = 0.0f, inverseMass = 0.0f;
    car.GetContactResponse(F(p), F(n), &vn, &inverseMass, nullptr);
    if (vn > 0.0f) vn = 0.0f;
    VehicleContact contact = {};
    contact.point = -1;
    contact.magnitude = inverseMass > 0.0f ? -vn / inverseMass : 0.0f;
    contact.penetration = 0.25f;
    contact.type = kBarrierContact;
    contact.polygon = -1;
    contact.position = contact.contactPoint = F(p);
    contact.direction = contact.normal = F(n);
    car.ApplyContact(contact, false);
    car.Displace(0.25f, F(n));
  }

  // 5.
  if (steer) {
    const double s = Clamped(e, -1.0, 1.0);
    steering = rearward <= -1.0 ? s : rearward < 1.0 ? s * fabs(rearward) : -s;
    guidedSteering = 1;
  }
}

void HDVehicle::FollowPitPath(HDControlStep &c, const Vector3d &box, const Vector3d &boxAngles,
                              const Vector3d &boxForward) {
  (void)c;
  const Vector3d before = chassis->position;
  const Vector3d p = before;
  const double rearward = Dot(chassis->velocity, Column(chassis, 2));
  const double moved = (Flat(p) - lastPathPosition).Length();
  if (fabs(rearward) >= 0.1 && moved > 0.0) {
    // 1. The chassis keeps its height over the track.
    double ground = 0.0, h = 0.0;
    const bool haveGround = GroundHeight(p.x, p.y, p.z, &ground);
    if (haveGround) h = p.y - ground;
    auto heightAt = [&](const Vector3d &q) {
      double g = 0.0;
      return haveGround && GroundHeight(q.x, p.y, q.z, &g) ? g + h : p.y;
    };
    const double psi = atan2(chassis->orientation.m[0][2], chassis->orientation.m[2][2]);
    // Along a path at its progress: turned to the path's heading, steering for the path 1 m on.
    auto follow = [&](const PitPath &path) {
      const double s = path.progress;
      const Vector3d q = path.At(s);
      const Vector3d q2 = path.At(path.length > 0.0 ? fmin(1.0, s + 0.1 / path.length) : 1.0);
      const Vector3d q3 = path.At(path.length > 0.0 ? Clamped(s + 1.0 / path.length, 0.0, 1.0) : 1.0);
      const double theta = atan2(-(q2.x - q.x), -(q2.z - q.z));
      Vector3d angles = chassis->orientation.ToEuler();
      angles.y += theta - psi;
      guidedValue = 8.0 * (atan2(q.x - q3.x, q.z - q3.z) - psi);
      system.Place(chassis, Vector3d(q.x, heightAt(q), q.z), angles, false);
    };
    // 5. On the box's line: sideways onto it and straight along it.
    auto boxLine = [&](double delta) {
      const Vector3d along = Flat(boxForward);
      const double l = along.Length();
      const Vector3d unit = l > 0.0 ? along * (1.0 / l) : Vector3d(0.0, 0.0, -1.0);
      const Vector3d q = box - unit * delta;
      Vector3d angles = chassis->orientation.ToEuler();
      angles.y += boxAngles.y - psi;
      guidedValue = 0.0;
      system.Place(chassis, Vector3d(q.x, heightAt(q), q.z), angles, false);
    };
    const double step = entryPath.length > 0.0 ? moved / entryPath.length : 1.0;
    entryPath.progress += rearward < 0.0 ? step : -step;
    if (entryPath.progress < 0.0) {
      // Backed out past the start of the entry: back to the lane.
      pitBoxState = pitBoxState == 10 ? 1 : 2;
    } else if (entryPath.progress < 1.0) {
      follow(entryPath);
    } else {
      const Vector3d flatForward = Flat(boxForward);
      const double l = flatForward.Length();
      const double delta = l > 0.0 ? Dot(box - p, flatForward * (1.0 / l)) : 0.0;
      if (pitBoxState < 8 || (pitBoxState == 10 && delta >= -pushOffset)) {
        boxLine(delta);
      } else if (pitBoxState == 10) {
        const double exitStep = exitPath.length > 0.0 ? moved / exitPath.length : 1.0;
        exitPath.progress += rearward < 0.0 ? exitStep : -exitStep;
        if (exitPath.progress >= 1.0)
          pitBoxState = 1;
        else if (exitPath.progress >= 0.0)
          follow(exitPath);
      }
    }
  }
  // Whether moved or not: the tires' static-friction anchors go with the chassis, and the
  // wheel stays where the path wants it.
  const Vector3d shift = chassis->position - before;
  for (HDWheel &wheel : wheels)
    if (wheel.HasAnchor()) wheel.anchorPoint = wheel.anchorPoint + shift;
  lastPathPosition = Flat(chassis->position);
  steering = Clamped(WrapOnce(guidedValue, kHdvPi, 2.0 * kHdvPi), -1.0, 1.0);
  guidedSteering = 1;
}

}  // namespace ktrn
