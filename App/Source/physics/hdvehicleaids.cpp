// The driving aids of the high-detail car, each a step of the controls update: opposite lock,
// the helps that follow the track's AI path (brake help with its wall look-ahead, steering help,
// spin recovery), traction control, stability control and anti-lock brakes.
//
// The path aids do nothing in a step in which no waypoint is found; walks along the path stop
// at the last waypoint of an open path and at a waypoint whose segment has no length.
#include <cfloat>
#include <cmath>

#include "engine/vecmath.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "vehicle/slot.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

const double kPi = 3.141592653589793;

// The body's own axis k in world coordinates. Axis 2 points backwards, so the aids below negate it
// to get the car's heading.
Vector3d Column(const RigidBody *b, int k) {
  return Vector3d(b->orientation.m[0][k], b->orientation.m[1][k], b->orientation.m[2][k]);
}
Vector3d D(const Vector3 &v) { return Vector3d((double)v.x, (double)v.y, (double)v.z); }
Vector3 F(const Vector3d &v) { return Vector3{(float)v.x, (float)v.y, (float)v.z}; }

double Clamped(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
int Sign(double v) { return v > 0.0 ? 1 : v < 0.0 ? -1 : 0; }

// atan2 of the horizontal components, as the heading of a direction.
double Angle(const Vector3d &v) { return atan2(v.z, v.x); }

// The error wrapped into -pi..pi with the given values of pi and 2 pi.
double Wrap(double e, double pi, double twoPi) {
  while (e > pi) e -= twoPi;
  while (e < -pi) e += twoPi;
  return e;
}

// The nearest waypoint to the chassis, searched again only once the car moved over 0.1 m.
Waypoint *Cached(Waypoint *&cache, Vector3d &where, const Vector3d &p) {
  if (!cache || (p - where).LengthSquared() > 0.010000000000000002) {
    cache = aiDatabase.FindWaypoint(F(p), nullptr);
    where = p;
  }
  return cache;
}

// Half the lateral offset of P from the waypoint's driving line, as a vector.
Vector3d HalfOffset(const Waypoint &w, const Vector3d &p) {
  const Vector3d perp = D(w.perp);
  return perp * (0.5 * Dot(p - D(w.line), perp));
}

}  // namespace

// Raises the steering limit to the car's slip angle, so that the driver can steer fully into a
// slide. It needs more than 3 m/s (9.0 is the square) of forward motion and a non-zero lock to
// divide by.
void HDVehicle::OppositeLock(HDControlStep &c) {
  if (c.levels[AID_OPPOSITELOCK] == 0) return;
  Vector3d v;
  chassis->ToLocal(chassis->velocity, &v);
  if (!(v.x * v.x + v.z * v.z > 9.0 && v.z < 0.0) || c.lock == 0.0) return;
  const double beta = atan2(-v.x, -v.z) / c.lock;
  // The limit rises when the driver already steers into the slide: with limit 0.4, input 0.5 and a
  // slip of 0.6 of the lock, steering becomes 0.5 * 0.6 = 0.3. Without steering input the signs
  // differ and nothing changes.
  if (Sign(beta) == Sign(c.steeringInput) && Sign(beta) != 0 && fabs(beta) > c.steeringLimit) {
    c.steeringLimit = fabs(beta) < 1.0 ? fabs(beta) : 1.0;
    steering = c.steeringInput * c.steeringLimit;
    aidsActed |= AIDBIT_OPPOSITELOCK;
  }
}

// Leaves aimOffset, pathSpeed, along and havePath for BrakeHelp and SteeringHelp, so it has to run
// before them. The brake temperature cap comes ahead of the search and holds even when no waypoint
// is found.
void HDVehicle::PathLookup(HDControlStep &c) {
  if (c.levels[AID_BRAKEHELP] > 0)
    for (HDWheel &w : wheels)
      if (w.brakeTemperature > 773.16) w.brakeTemperature = 773.16;
  const Vector3d p = chassis->position;
  c.havePath = false;
  Waypoint *w = Cached(helpWaypoint, helpPosition, p);
  if (!w) return;
  const double along = Dot(D(w->lineDirection), D(w->line) - p);
  const Vector3d h = HalfOffset(*w, p);
  Waypoint *n;
  double t;
  if (along >= 0.0) {
    n = w->Prev();
    // t is the car's share of the way from w to its neighbour: a waypoint 4 m ahead at the end of
    // a 10 m segment gives 0.4. A segment without length gives 0, which takes w's values alone.
    t = n->segmentLength != 0.0f ? along / (double)n->segmentLength : 0.0;
  } else {
    n = w->Next();
    t = w->segmentLength != 0.0f ? -along / (double)w->segmentLength : 0.0;
  }
  t = Clamped(t, 0.0, 1.0);
  const Vector3d hn = HalfOffset(*n, p);
  c.aimOffset = h + (hn - h) * t;
  c.pathSpeed = (double)w->limitSpeed + ((double)n->limitSpeed - (double)w->limitSpeed) * t;
  c.along = along;
  c.havePath = true;
}

void HDVehicle::BrakeHelp(HDControlStep &c) {
  const int level = c.levels[AID_BRAKEHELP];
  if (level == 0 || !c.havePath) return;
  double s = c.pathSpeed;
  const double wet = 0.5 * ((double)trackConditions.GetOnPathWetness() + (double)trackConditions.GetOffPathWetness());
  if (wet > 0.0) {
    // k goes from 1 when dry to wetGripReference, set by SetupTire, at a wetness of 1. For k =
    // 0.81 the path speed is scaled by (0.9 + 0.81) / 2 = 0.855.
    const double k = (wetGripReference - 1.0) * wet + 1.0;
    if (k > 0.0) s *= (sqrt(k) + k) * 0.5;
  }
  const double v = c.speed;
  // Braking builds up over the last 3 m/s below the path speed: 1.5 m/s under it asks for 0.5.
  // Level 1 meets the driver halfway, so a brake of 0.2 against a demand of 1.0 becomes 0.6;
  // higher levels take the full demand and close the throttle.
  if (s - 3.0 < v) {
    const double a = v >= s ? 1.0 : (v - s) / 3.0 + 1.0;
    if (level == 1) {
      if (a > brake) {
        brake = (a + brake) * 0.5;
        aidsActed |= AIDBIT_BRAKEHELP;
      }
      return;
    }
    if (a > brake) brake = a;
    throttle = 0.0;
    aidsActed |= AIDBIT_BRAKEHELP;
  }
  if (level == 2 && v > 14.0) {
    // How far ahead the track's edge crosses the car's heading.
    const Waypoint *w = helpWaypoint;
    const Vector3d p = chassis->position;
    const Vector3d heading = -Column(chassis, 2);
    const Vector3 from{(float)p.x, 0.0f, (float)p.z};
    const Vector3 d = F(heading);
    double nearest = 500.0;
    const Waypoint *k = w;
    for (int i = 0; i < 25 && k->next; ++i) {
      k = k->next;
      const Vector3d perp = D(k->perp);
      const Vector3d edge = Dot(heading, perp) >= 0.0 ? D(k->pos) + perp * (double)k->width[1]
                                                         : D(k->pos) - perp * (double)k->width[0];
      const Vector3 along{(float)perp.z, 0.0f, (float)-perp.x};
      const double t = (double)LineIntersectionParameter(from, d, F(edge), along);
      if (!(t > 0.0)) continue;
      const Vector3d hit = Vector3d(p.x, 0.0, p.z) + Vector3d((double)d.x, (double)d.y, (double)d.z) * t;
      const Vector3d off = hit - edge;
      // A crossing counts within 20 m of the edge point, because the edge is extended here as an
      // endless straight line. With no crossing, nearest stays at 500.
      if (off.x * off.x + off.z * off.z + (hit.y - edge.y) * (hit.y - edge.y) < 400.0 && t < nearest) nearest = t;
    }
    const Vector3d pf(p.x, 0.0, p.z);
    const double lateral = fabs(Dot(pf - D(w->line), D(w->perp)));
    // The allowed speed starts at 14 and gains up to 9.5 near the driving line and up to 13.5 when
    // aligned with the path. On the line, aligned and 50 m from the edge, that is 14 + 9.5 + 13.5
    // + 0.8 * 50 = 77.
    double base = lateral < 3.0 ? (3.0 - lateral) * 3.1666667461395264 + 14.0 : 14.0;
    const double alignment = fabs(Dot(heading, D(w->lineDirection)));
    if (alignment > 0.949999988079071) base += (alignment - 0.949999988079071) * 269.99993896484375;
    const double allowed = base + 0.800000011920929 * nearest;
    // From 13 m/s below the allowed speed the throttle is capped in proportion, 6.5 below giving
    // 0.5; above it the brake grows at the same rate. The factor is just over 1/13, hence the caps
    // at 1.
    if (allowed - 13.0 < v) {
      if (v <= allowed) {
        double most = (allowed - v) * 0.07692307978868484;
        if (most > 1.0) most = 1.0;
        if (throttle > most) throttle = most;
      } else {
        throttle = 0.0;
        double b = (v - allowed) * 0.07692307978868484;
        if (b > 1.0) b = 1.0;
        if (b > brake) brake = b;
      }
      aidsActed |= AIDBIT_WALLLOOKAHEAD;
    }
  }
}

void HDVehicle::SteeringHelp(HDControlStep &c) {
  const int level = c.levels[AID_STEERINGHELP];
  if (level == 0 || !c.havePath || c.lock == 0.0) return;
  Waypoint *w = helpWaypoint;
  const Vector3d p = chassis->position;
  double u = Dot(chassis->velocity, D(w->lineDirection));
  if (u < 0.0) u = 0.0;
  const double reach = u * 0.29 + 3.0;
  Vector3d aim;
  if (reach <= c.along) {
    aim = D(w->line);
  } else {
    // Walks to the segment that holds the aim point. From along = -2 with 10 m segments and a
    // reach of 17.5, sum goes from -2 to 8 and the aim lies 9.5 m into the second segment.
    double sum = c.along;
    Waypoint *k = w;
    for (;;) {
      const double seg = (double)k->segmentLength;
      if (!k->next || seg == 0.0 || reach <= sum + seg) break;
      sum += seg;
      k = k->next;
      if (k == w) break;  // once round a closed path is enough
    }
    if (!k->next || k->segmentLength == 0.0f)
      aim = D(k->line);
    else
      aim = D(k->line) + D(k->lineDirection) * (reach - sum);
  }
  // Keeping half of the car's lateral offset brings it back to the line gradually. AutopitStep
  // adds to the same value, so it belongs between PathLookup, which assigns it, and this step.
  aim += c.aimOffset;
  const Vector3d forward = -Column(chassis, 2);
  const double e = Wrap(Angle(forward) - Angle(aim - p), (double)3.14159265f, (double)6.28318531f);
  double q = Clamped(e / c.lock, -1.0, 1.0);
  // Steering works the other way round when the car rolls backwards. Between 1 m/s forwards and 1
  // m/s backwards the demand passes through zero instead of jumping.
  const double back = Dot(Column(chassis, 2), chassis->velocity);
  if (back > 1.0)
    q = -q;
  else if (back > -1.0)
    q = -back * q;
  if (level >= 3) {
    steering = q;
  } else {
    // Below level 3 the driver still steers, under a limit of 9.5 or 6.5 degrees taken as a share
    // of the lock; a lock of 19 degrees gives 0.5 at level 1. Steering towards the aim raises the
    // limit to the help's own demand.
    double m = (level == 1 ? 9.5 : 6.5) * 0.017453292519943295 / c.lock;
    if (c.steeringLimit < m) m = c.steeringLimit;
    if (Sign(q) == Sign(c.steeringInput) && fabs(q) >= m) m = fabs(q);
    steering = c.steeringInput * m;
  }
  aidsActed |= AIDBIT_STEERINGHELP;
}

void HDVehicle::SpinRecovery(HDControlStep &c) {
  if (c.levels[AID_SPINRECOVERY] == 0) return;
  const RigidBody *body = chassis;
  if (!(c.speed * c.speed < 4.0) || !(body->orientation.m[1][1] > 0.5)) return;
  if (owner && owner->scoring.finishStatus != 0) return;
  const Vector3d p = body->position;
  Vector3d spot;
  if (owner && HdvSpotCentre(*owner, false, &spot) && (p - spot).Length() < 3.0) return;
  if (owner && HdvSpotCentre(*owner, true, &spot) && (p - spot).Length() < 0.5) return;
  Waypoint *w = Cached(recoveryWaypoint, recoveryPosition, p);
  if (!w) return;
  const double lateral = Dot(p - D(w->pos), D(w->perp));
  const bool off = lateral < -(double)w->width[0] || lateral > (double)w->width[1];
  const Vector3d aim = off ? D(w->Next()->pos) - p : D(w->lineDirection);
  const Vector3d forward = -Column(body, 2);
  const double e = Wrap(Angle(forward) - Angle(aim), kPi, (double)6.28318531f);
  const Vector3d up = Column(body, 1);
  // Within 18 degrees of the aim the turn is done. A car still off the track is then pushed along
  // its heading, at level 2 or more and outside the autopit.
  if (fabs(e) <= 0.3141592653589793) {
    if (off && c.levels[AID_SPINRECOVERY] > 1 && !c.autopit) {
      extraForce = Column(body, 2) * -2000.0;
      aidsActed |= AIDBIT_SPINRECOVERY;
    }
    return;
  }
  if (c.autopit) {
    throttle = 0.0;
    brake = 1.0;
  }
  const double yaw = Dot(body->angularVelocity, up);
  // A constant turning torque with yaw damping: e > 0 and a yaw rate of 2 give 19000 - 2200 =
  // 16800.
  const double t = -1100.0 * yaw + (e > 0.0 ? 19000.0 : -19000.0);
  extraTorque = up * t;
  aidsActed |= AIDBIT_SPINRECOVERY;
}

void HDVehicle::TractionControl(HDControlStep &c) {
  const int level = c.levels[AID_TRACTION];
  if (level == 0) return;
  double x;
  if (wheelDrive == WHEELDRIVE_FOUR)
    x = 0.25 * (wheels[0].gripUsage + wheels[1].gripUsage + wheels[2].gripUsage + wheels[3].gripUsage);
  else if (wheelDrive == WHEELDRIVE_FRONT)
    x = 0.5 * (wheels[HDW_FRONTLEFT].gripUsage + wheels[HDW_FRONTRIGHT].gripUsage);
  else
    x = 0.5 * (wheels[HDW_REARLEFT].gripUsage + wheels[HDW_REARRIGHT].gripUsage);
  const double g = Clamped(x * tractionControlGrip[0] + tractionControlGrip[1], 0.0, 1.0);
  const double l = level == 1 ? tractionControlLevel[0] : tractionControlLevel[1];
  // The level value blends between no effect and full effect: g = 0.5 with l = 0.8 gives 0.6.
  // throttleCut has to be taken before throttle is scaled.
  const double factor = (g - 1.0) * l + 1.0;
  throttleCut = throttle * (1.0 - factor);
  if (factor != 1.0 && throttle > 0.0) aidsActed |= AIDBIT_TRACTION;
  throttle = factor * throttle;
}

void HDVehicle::StabilityControl(HDControlStep &c) {
  if (c.levels[AID_STABILITY] == 0) return;
  Vector3d v, omega;
  chassis->ToLocal(chassis->velocity, &v);
  if (!(v.x * v.x + v.z * v.z > 9.0 && v.z < 0.0)) return;
  chassis->ToLocal(chassis->angularVelocity, &omega);
  // Compares the slip angle with the one the steering calls for, less a tenth of the yaw rate. A
  // dead band of 0.04 rad follows: e = 0.1 leaves d = 0.06, and e = 0.03 does nothing.
  double e = atan2(-v.x, -v.z) - halfLockNegated * steering;
  e -= 0.1 * omega.y;
  double d;
  if (e > 0.0) {
    d = e - 0.04;
    if (!(d >= 0.0)) return;
  } else {
    d = e + 0.04;
    if (!(d <= 0.0)) return;
  }
  if (d == 0.0) return;
  d = Clamped(0.9 * d, -0.3, 0.3);
  // A positive d eases the left brakes and adds to the right ones, a negative d the reverse, so
  // uneven braking turns the car. Either change can leave the range 0..1, hence the clamp below.
  wheels[HDW_FRONTLEFT].brakeValue -= d;
  wheels[HDW_FRONTRIGHT].brakeValue += d;
  wheels[HDW_REARLEFT].brakeValue -= d;
  wheels[HDW_REARRIGHT].brakeValue += d;
  for (HDWheel &w : wheels) w.brakeValue = Clamped(w.brakeValue, 0.0, 1.0);
  double push = 1.75 * fabs(d);
  if (push > 0.175) push = 0.175;
  if (throttle < push) throttle = push;
  aidsActed |= AIDBIT_STABILITY;
}

void HDVehicle::AntilockBrakes(HDControlStep &c) {
  const int level = c.levels[AID_ANTILOCK];
  if (level == 0) return;
  const double l = level == 1 ? absLevel[0] : absLevel[1];
  const double a = absGrip[0], b = absGrip[1];
  bool acted = false;
  if (abs4Wheel) {
    for (HDWheel &w : wheels) {
      const double f = (Clamped(w.gripUsage * a + b, 0.0, 1.0) - 1.0) * l + 1.0;
      if (f != 1.0 && w.brakeValue != 0.0) acted = true;
      w.brakeValue *= f;
    }
  } else {
    // One factor serves the whole car, taken from the wheel with the lowest gripUsage; values
    // above 1 do not count.
    double m = 1.0;
    for (const HDWheel &w : wheels)
      if (w.gripUsage < m) m = w.gripUsage;
    const double f = (m * a + b - 1.0) * l + 1.0;
    for (HDWheel &w : wheels) {
      if (f != 1.0 && w.brakeValue != 0.0) acted = true;
      w.brakeValue *= f;
    }
  }
  if (acted) aidsActed |= AIDBIT_ANTILOCK;
}

}  // namespace ktrn
