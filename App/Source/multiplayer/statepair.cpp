/*
 * Computes the state of a car or loose object at a requested time from timed, packed samples. A
 * StatePair is used in two ways: Place fills it with the samples around a time for Interpolate,
 * while Accept keeps the newest received sample in next and Predict carries that forward, storing
 * its own result in previous. The free functions unpack the payloads, do the arithmetic and pack
 * the result again. Car predictions are also bent along the AI path, and a separate step lifts
 * cars out of the ground.
 */
#include "multiplayer/statepair.h"

#include <cmath>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "records/packedstate.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The samples a car or an object is ever asked for are seconds apart; five seconds is the
// longest span that is still blended.
constexpr float kLongestSpan = 5.0f;
constexpr float kGravity = 9.81f;
constexpr float kMaxPrediction = 1.25f;
// The ground is looked for at most this far above a state's height.
constexpr double kGroundSearch = 4.0;

Vector3 ReadVector(const uint8_t *bytes) { return Vector3{ReadFloat(bytes), ReadFloat(bytes + 4), ReadFloat(bytes + 8)}; }

void WriteVector(uint8_t *bytes, const Vector3 &v) {
  WriteFloat(bytes, v.x);
  WriteFloat(bytes + 4, v.y);
  WriteFloat(bytes + 8, v.z);
}

Vector3 Blend(const Vector3 &a, float wa, const Vector3 &b, float wb) {
  return Vector3{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}

// The car functions below read payloads at fixed offsets, so they ask this first; a record of
// another length would be read past its valid bytes.
bool IsVehicleState(const PackedRecord &r) { return r.GetType() == 0 && r.GetLength() == STATE_PAYLOAD_BYTES; }

// The time factor of a quantity that must not grow without bound: dt · (1 − |dt| / (2 limit))
// up to the limit, limit / 2 beyond it.
float Saturated(float dt, float limit) {
  // With a limit of 0.5, a dt of 0.25 gives 0.1875 and a dt of 0.5 or more gives 0.25. The two
  // branches meet at the limit, so there is no jump, and a limit of zero takes the second branch
  // without dividing.
  const float e = std::fabs(dt);
  if (e < limit) return dt * (1.0f - e / (2.0f * limit));
  return std::copysign(0.5f * limit, dt);
}

void ToQuaternion(const uint8_t *bytes, Quaternion &q) {
  float packed[4];
  PackedRotation::Unpack(ReadWord(bytes), packed);
  q.x = packed[0];
  q.y = packed[1];
  q.z = packed[2];
  q.w = packed[3];
}

int16_t ReadI16(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

void WriteI16(uint8_t *p, int v) {
  p[0] = uint8_t(uint16_t(v) & 0xFFu);
  p[1] = uint8_t(uint16_t(v) >> 8);
}

// A component at a fixed scale, rounded to nearest; beyond the limit it is the largest code.
int PackScaled(float value, float scale, float limit) {
  // Both limits used below come to 32766.72 after scaling, so a value inside them rounds to at
  // most 32767 and fits the 16 bits. Testing before rounding keeps large values from wrapping to
  // the other sign.
  if (value > limit) return 32767;
  if (value < -limit) return -32767;
  return int(std::lround(double(value) * scale));
}

// Object states: object id (2 bytes), packed position (8), packed rotation (4), velocity
// (3 x int16 at 1/64 m/s), rotation rate (3 x int16 at 1/128 rad/s).
enum { OBJ_ID = 0, OBJ_POSITION = 2, OBJ_ROTATION = 10, OBJ_VELOCITY = 14, OBJ_RATE = 20, OBJ_BYTES = 26 };

bool InterpolateObjectState(const PackedRecord &prev, const PackedRecord &next, float t, PackedRecord &out) {
  // Both samples must reach the end of the rotation rate, and the length of prev must also be
  // valid because it sizes the copy into the result.
  if (prev.GetLength() < OBJ_BYTES || next.GetLength() < OBJ_BYTES || !prev.HasValidLength()) return false;
  PackedRecord result;
  result.header = prev.header;
  result.value = t;
  result.nodeId = prev.nodeId;
  memcpy(result.payload, prev.payload, size_t(prev.GetLength()));
  const float d = next.value - prev.value;
  // Samples at 10.0 and 10.4 asked for at 10.1 give wn 0.25 and wp 0.75. Equal times keep prev
  // whole and avoid a division by zero. Unlike the car version, t is not clamped to the span here.
  float wn = 0.0f, wp = 1.0f;
  if (d != 0.0f) {
    wn = (t - prev.value) / d;
    wp = 1.0f - wn;
  }

  PackedPosition pp, pn;
  pp.Read(prev.payload + OBJ_POSITION);
  pn.Read(next.payload + OBJ_POSITION);
  Vector3 a, b;
  pp.Unpack(a.x, a.y, a.z);
  pn.Unpack(b.x, b.y, b.z);
  const Vector3 p = Blend(a, wp, b, wn);
  PackedPosition blended;
  blended.Pack(p.x, p.y, p.z);
  blended.Write(result.payload + OBJ_POSITION);

  // The previous orientation turned on by its own rotation rate predicts the next one; what
  // is left between the prediction and the actual next orientation is spread over the span.
  Quaternion qp, qn;
  ToQuaternion(prev.payload + OBJ_ROTATION, qp);
  ToQuaternion(next.payload + OBJ_ROTATION, qn);
  Matrix3 rp, rn, rpT;
  QuaternionToMatrix(qp, rp);
  QuaternionToMatrix(qn, rn);
  Vector3 worldRate{ReadI16(prev.payload + OBJ_RATE) / 128.0f, ReadI16(prev.payload + OBJ_RATE + 2) / 128.0f,
                    ReadI16(prev.payload + OBJ_RATE + 4) / 128.0f};
  // The stored rate is in world axes but the turns below are applied in the body's own. The
  // transpose of a rotation is its inverse, so it converts from one to the other.
  rp.Transpose(rpT);
  Vector3 bodyRate;
  rpT.Transform(worldRate, bodyRate);
  Matrix3 predicted = rp;
  Vector3 step;
  predicted.RotateByVector(bodyRate.Scale(d, step));
  Matrix3 predictedT, rest;
  predicted.Transpose(predictedT);
  Matrix3::Multiply(predictedT, rn, rest);
  Quaternion qr;
  MatrixToQuaternion(rest, qr);
  Vector3 correction;
  QuaternionToRotationVector(qr, correction);
  // At the time of prev both turns are zero and its orientation comes out; at the time of next the
  // full rate step plus the full correction gives the orientation of next.
  Matrix3 r = rp;
  r.RotateByVector(bodyRate.Scale(t - prev.value, step));
  r.RotateByVector(correction.Scale(wn, step));
  Quaternion q;
  MatrixToQuaternion(r, q);
  const float packed[4] = {q.x, q.y, q.z, q.w};
  WriteWord(result.payload + OBJ_ROTATION, PackedRotation::Pack(packed));

  for (int i = 0; i < 3; ++i) {
    const float v = wp * ReadI16(prev.payload + OBJ_VELOCITY + 2 * i) / 64.0f +
                    wn * ReadI16(next.payload + OBJ_VELOCITY + 2 * i) / 64.0f;
    const float w = wp * ReadI16(prev.payload + OBJ_RATE + 2 * i) / 128.0f +
                    wn * ReadI16(next.payload + OBJ_RATE + 2 * i) / 128.0f;
    WriteI16(result.payload + OBJ_VELOCITY + 2 * i, PackScaled(v, 64.0f, 511.98f));
    WriteI16(result.payload + OBJ_RATE + 2 * i, PackScaled(w, 128.0f, 255.99f));
  }
  // Writing out last leaves it untouched on failure and lets it be the same record as prev or
  // next.
  out = result;
  return true;
}

}  // namespace

// ---- StatePair ----

void StatePair::Reset() {
  lastTime = kNoPreviousTime;
  path = PathHint();
  lastSessionKind = RECORD_KIND_NONE;
  ClearNext();
  ClearPrevious();
}

void StatePair::ClearPrevious() {
  memset(&previous, 0, sizeof previous);
  previous.value = kNoPreviousTime;
}

void StatePair::ClearNext() {
  memset(&next, 0, sizeof next);
  next.value = kNoNextTime;
}

void StatePair::Place(float t, const PackedRecord &record) {
  if (!record.HasValidLength()) return;
  if (record.value <= t) {
    if (record.value > previous.value) previous.CopyFrom(record);
  } else if (record.value < next.value) {
    next.CopyFrom(record);
  }
}

// Both sides must be filled. The type of previous picks the format; only cars are lifted to the
// ground.
bool StatePair::Interpolate(float t, PackedRecord &out, float offset) {
  if (!HasPrevious() || !HasNext()) return false;
  if (previous.GetType() == 0) {
    if (!InterpolateVehicleState(*this, t, previous, next, out)) return false;
    ClampToGround(out, offset);
    return true;
  }
  return InterpolateObjectState(previous, next, t, out);
}

// Neither reads nor changes the pair. Gravity is off, and without a hint the path node is searched
// for on each call.
bool StatePair::Extrapolate(float t, const PackedRecord &source, PackedRecord &out) {
  return PredictVehicleState(t, source, out, 0.0f);
}

bool StatePair::Predict(float t, PackedRecord &out, float offset, bool clamp) {
  if (!HasNext()) return false;
  bool ok;
  if (HasPrevious() && previous.value < t) {
    // Rather than jumping to the new prediction, the state shown last is blended towards one as
    // far ahead of t as t is ahead of it. With previous at 10.00 and t at 10.02, ahead is at 10.04
    // and the weight is one half. After a gap of 2 s, f is held at 0.5 and the weight is 0.8.
    float f = t - previous.value;
    Clamp(f, 0.001f, 0.5f);
    PackedRecord ahead;
    PredictVehicleState(t + f, next, ahead, 1.0f, &path);
    ok = InterpolateVehicleState(*this, t, previous, ahead, out);
  } else {
    ok = PredictVehicleState(t, next, out, 1.0f, &path);
  }
  // Stored before the ground lift, so the next call blends from the unlifted state and the lift
  // does not build up from call to call.
  if (ok) previous = out;
  // The x87 precision switch the ground query once needed has no effect on SSE arithmetic.
  if (ok && clamp) ClampToGround(out, offset);
  return ok;
}

bool StatePair::Accept(const PackedRecord &record) {
  const int type = record.GetType();
  if (record.GetClass() != RECORD_STATE || (type != 0 && type != 7) || !std::isfinite(record.value)) return false;
  if (type == 0 && record.GetLength() != STATE_PAYLOAD_BYTES) return false;
  if (type == 7 && record.GetLength() < REDUCED_STATE_BYTES) return false;
  const int kind = record.GetSessionKind();
  // Within one session kind, a sample no newer than the last is dropped as late or repeated,
  // unless it is more than five seconds older, which is taken as a clock that started again. After
  // one at 100, samples at 100 and 97 are refused and one at 94 is accepted.
  if (HasNext() && kind == lastSessionKind && record.value <= lastTime && record.value >= lastTime - 5.0f) return false;
  lastTime = record.value;
  lastSessionKind = kind;
  const int owner = record.GetOwner();
  if (type == 0)
    next.CopyFrom(record);
  else
    ReducedState::Expand(record.payload, owner, record.value, next);
  // The position is read from next, not from record, because a type 7 payload has the full layout
  // only after it has been expanded.
  if (owner < SLOT_COUNT) slots[owner].vehicle.SetRemoteSamplePosition(ReadVector(next.payload + STATE_POSITION));
  return true;
}

// ---- Free functions ----

bool InterpolateVehicleState(const StatePair &pair, float t, const PackedRecord &a, const PackedRecord &b,
                             PackedRecord &out) {
  if (!IsVehicleState(a) || !IsVehicleState(b)) return false;
  const float ta = a.value, tb = b.value;
  // The time is held inside the span and the result carries the held time, so this function never
  // extrapolates. If tb lies before ta, the second test wins and a is returned.
  float tc = t;
  if (tc > tb) tc = tb;
  if (tc < ta) tc = ta;
  const float d = tb - ta;
  const uint8_t *pa = a.payload, *pb = b.payload;
  const Vector3 posA = ReadVector(pa + STATE_POSITION), posB = ReadVector(pb + STATE_POSITION);

  float wa, wb;
  // Too long a span is not blended: the result holds a if the pair has a previous sample,
  // otherwise b.
  if (d > kLongestSpan) {
    wa = pair.HasPrevious() ? 1.0f : 0.0f;
    wb = 1.0f - wa;
  } else {
    const float dx = posB.x - posA.x, dz = posB.z - posA.z;
    const float h2 = dx * dx + dz * dz;
    // Compares squared horizontal distance over time: 10 m in 0.1 s gives 1000, the same 10 m in 1
    // s gives 100. A car that was moved is shown at b at once instead of sliding across. Height
    // plays no part, and different places at the same time also count as a jump.
    const bool jump = d > 0.0f ? h2 / d >= kJumpRate : h2 > 0.0f && d == 0.0f;
    if (jump) {
      wa = 0.0f;
      wb = 1.0f;
    } else if (!(d > 0.0f)) {
      wa = 1.0f;
      wb = 0.0f;
    } else {
      wb = (tc - ta) / d;
      wa = 1.0f - wb;
    }
  }

  PackedRecord r;
  r.header = a.header;
  r.value = tc;
  r.nodeId = a.nodeId;
  uint8_t *p = r.payload;
  memset(p, 0, STATE_PAYLOAD_BYTES);

  Vector3 velA, velB;
  PackedVector::Unpack(pa + STATE_VELOCITY, velA);
  PackedVector::Unpack(pb + STATE_VELOCITY, velB);
  // Only a true blend follows the curve; for a jump, a held sample or an end of the span, the
  // weights of 0 and 1 pick one position exactly.
  if (wa > 0.0f && wa < 1.0f)
    WriteVector(p + STATE_POSITION, CatmullRomPosition(posA, velA, posB, velB, wb));
  else
    WriteVector(p + STATE_POSITION, Blend(posA, wa, posB, wb));

  Quaternion qa, qb, q;
  EulerToQuaternion(ReadVector(pa + STATE_ANGLES), qa);
  EulerToQuaternion(ReadVector(pb + STATE_ANGLES), qb);
  // Turning through quaternions takes the short way round. Blending the angles as numbers would
  // swing a car from 179 to -179 degrees through zero.
  Quaternion::Slerp(qa, qb, wb, q);
  Vector3 angles;
  QuaternionToEuler(q, angles);
  WriteVector(p + STATE_ANGLES, angles);

  for (int i = 0; i < 4; ++i) {
    float oa, sa, ob, sb;
    WheelWord::Unpack(pa, i, oa, sa);
    WheelWord::Unpack(pb, i, ob, sb);
    WheelWord::Pack(p, i, wa * oa + wb * ob, wa * sa + wb * sb);
  }

  Vector3 rateA, rateB;
  PackedVelocity::UnpackRate(pa + STATE_VELOCITY, rateA);
  PackedVelocity::UnpackRate(pb + STATE_VELOCITY, rateB);
  PackedVelocity::Pack(p + STATE_VELOCITY, Blend(velA, wa, velB, wb));
  PackedVelocity::PackRate(p + STATE_VELOCITY, Blend(rateA, wa, rateB, wb));
  float ax, az, bx, bz;
  PackedPlanar::Unpack(pa + STATE_PLANAR, ax, az);
  PackedPlanar::Unpack(pb + STATE_PLANAR, bx, bz);
  PackedPlanar::Pack(p + STATE_PLANAR, wa * ax + wb * bx, wa * az + wb * bz);

  PackedControls ca, cb;
  ca.Read(pa);
  cb.Read(pb);
  if (wb <= 0.0f) {
    ca.Write(p);
  } else {
    // Whatever is not blended below, the gear included, comes from b as soon as b has any weight.
    PackedControls c = cb;
    if (wb < 1.0f) {
      c.SetSteering(wa * ca.GetSteering() + wb * cb.GetSteering());
      c.SetThrottle(wa * ca.GetThrottle() + wb * cb.GetThrottle());
      // Across a gear change a blended engine speed would fit neither gear, so it switches
      // halfway: between 10.0 and 10.2, a's value is used before 10.1 and b's from there on.
      if (ca.GetGear() == cb.GetGear())
        c.SetEngineSpeed(wa * ca.GetEngineSpeed() + wb * cb.GetEngineSpeed());
      else
        c.SetEngineSpeed(tc < ta + 0.5f * d ? ca.GetEngineSpeed() : cb.GetEngineSpeed());
    }
    c.Write(p);
  }
  out = r;
  return true;
}

namespace {

// A full search of the path happens at most this often per hint while the car is outside every
// zone of the nodes near it (off the circuit, or turning into another branch).
constexpr float kPathSearchSeconds = 0.5f;

float Horizontal2(const Vector3 &a, const Vector3 &b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// The node nearest the point along the chain from w, at most kPathWalkSteps nodes away.
Waypoint *WalkToNearest(const Vector3 &point, Waypoint *w) {
  float d = Horizontal2(point, w->pos);
  for (int steps = 0; steps < kPathWalkSteps; ++steps) {
    Waypoint *to = nullptr;
    // Each step must bring the node strictly closer, so the walk cannot swing between two nodes.
    // It can stop at a local minimum that is not the nearest node of the whole path, for which the
    // caller has the full search.
    if (w->next && Horizontal2(point, w->next->pos) < d) to = w->next;
    else if (w->prev && Horizontal2(point, w->prev->pos) < d) to = w->prev;
    if (!to) break;
    w = to;
    d = Horizontal2(point, w->pos);
  }
  return w;
}

// The node of the AI path the prediction bends along.
const Waypoint *PathWaypointNear(const Vector3 &point, int owner, PathHint *hint, float t) {
  Waypoint *fromCar = owner < SLOT_COUNT ? const_cast<Waypoint *>(slots[owner].vehicle.nearestWaypoint) : nullptr;
  if (!hint) return aiDatabase.FindWaypoint(point, fromCar);
  Waypoint *w = aiDatabase.GetWaypoint(hint->waypoint);
  if (w) {
    w = WalkToNearest(point, w);
    hint->waypoint = int(w - aiDatabase.waypoints);
    // After a full search at 20.0 the walked node is accepted until 20.5, even outside its zone.
    // The first test matters when time has gone back: the difference would be negative and would
    // hold off searching until the old time was reached again.
    const bool searchedLately = t >= hint->searched && t - hint->searched < kPathSearchSeconds;
    if (w->DistanceOutside(point) < 0.0f || searchedLately) return w;
  }
  Waypoint *found = aiDatabase.FindWaypoint(point, w ? w : fromCar);
  hint->searched = t;
  hint->waypoint = found ? int(found - aiDatabase.waypoints) : -1;
  return found;
}

}  // namespace

bool PredictVehicleState(float t, const PackedRecord &source, PackedRecord &out, float gravity, PathHint *hint) {
  if (!IsVehicleState(source)) return false;
  float dt = t - source.value;
  if (!std::isfinite(dt)) dt = 0.0f;
  // Past 1.25 s the car stays where it would be at 1.25 s, although the result is still stamped
  // with t.
  Clamp(dt, -kMaxPrediction, kMaxPrediction);
  const float e = std::fabs(dt);
  // Acceleration counts fully only for short times: a dt of 0.2 gives 0.12, and from 0.25 on the
  // factor stays at 0.125. At one second the position gains 0.0625 times the acceleration instead
  // of 0.5, so one sample of hard braking is not carried on for the whole prediction.
  const float ta = e < 0.25f ? dt * (1.0f - 2.0f * e) : std::copysign(0.125f, dt);
  const float tp = Saturated(dt, playerFile.pitchRollExtrapolation.value);
  const float ty = Saturated(dt, playerFile.yawRotateExtrapolation.value);

  const uint8_t *src = source.payload;
  Vector3 acceleration{0.0f, -kGravity * gravity, 0.0f};
  // Fills only x and z; y keeps the gravity set above, scaled by the caller's 0 or 1.
  PackedPlanar::Unpack(src + STATE_PLANAR, acceleration.x, acceleration.z);
  Vector3 velocity, rate;
  PackedVector::Unpack(src + STATE_VELOCITY, velocity);
  PackedVelocity::UnpackRate(src + STATE_VELOCITY, rate);
  const Vector3 position = ReadVector(src + STATE_POSITION);
  Vector3 s{position.x + dt * (velocity.x + 0.5f * ta * acceleration.x),
            position.y + dt * (velocity.y + 0.5f * ta * acceleration.y),
            position.z + dt * (velocity.z + 0.5f * ta * acceleration.z)};

  // A car keeps to the road: the straight prediction is bent by how the AI path turns between
  // where the car was and where it would be, as far as the car follows the path at all.
  if (aiDatabase.waypointCount > 0 && dt != 0.0f) {
    const Waypoint *w = PathWaypointNear(s, source.GetOwner(), hint, t);
    if (w) {
      const Vector3 p = PathTangent(w, position), q = PathTangent(w, s);
      // The tangents are velocities, direction times the path's speed, so their difference over dt
      // acts as an acceleration.
      const Vector3 turn{(q.x - p.x) / dt, (q.y - p.y) / dt, (q.z - p.z) / dt};
      Vector3 off;
      Vector3::Subtract(velocity, p, off);
      // The setting is reduced by how far the car's velocity differs from the path's: at 50 m/s, a
      // difference of 10 m/s takes off 0.2. At zero or below the bend is dropped. The 0.01 keeps a
      // standing car from dividing by zero.
      const float k = playerFile.pathPrediction.value -
                      std::sqrt(off.LengthSquared() / (velocity.LengthSquared() + 0.01f));
      // The bend acts on the time the sampled acceleration does not cover. It is close to nothing
      // for short steps, and at dt = 1 it is 0.5 · k · 0.875.
      const float g = 0.5f * dt * (k > 0.0f ? k : 0.0f) * (dt - ta);
      s.x += g * turn.x;
      s.y += g * turn.y;
      s.z += g * turn.z;
    }
  }

  PackedRecord r;
  r.header = source.header;
  r.value = t;
  r.nodeId = source.nodeId;
  // Velocity, wheels and controls carry over unchanged from the source; only position and angles
  // are predicted.
  memcpy(r.payload, src, STATE_PAYLOAD_BYTES);
  WriteVector(r.payload + STATE_POSITION, s);
  Matrix3 m;
  EulerToMatrix(ReadVector(src + STATE_ANGLES), m);
  // Pitch and roll share one time factor and yaw has its own, each levelling off at the limit from
  // its setting.
  m.RotateByVector(Vector3{rate.x * tp, rate.y * ty, rate.z * tp});
  Vector3 angles;
  OrientationAngles(m, angles);
  WriteVector(r.payload + STATE_ANGLES, angles);
  out = r;
  return true;
}

Vector3 CatmullRomPosition(const Vector3 &p0, const Vector3 &u0, const Vector3 &p1, const Vector3 &u1, float s) {
  Vector3 chord;
  Vector3::Subtract(p1, p0, chord);
  const float length = chord.Length();
  // Also covers a length that is not a number, which fails the comparison.
  if (!(length > 0.0f) || s == 0.0f) return p0;
  if (s == 1.0f) return p1;
  Vector3 d0 = u0, d1 = u1;
  d0.NormalizeSafe();
  d1.NormalizeSafe();
  // The velocities supply only directions: the two outer control points lie one chord length
  // behind the start and one beyond the end. At s = 0.5 the four weights, after halving, are
  // -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
  const Vector3 pm{p0.x - length * d0.x, p0.y - length * d0.y, p0.z - length * d0.z};
  const Vector3 pp{p1.x + length * d1.x, p1.y + length * d1.y, p1.z + length * d1.z};
  const float s2 = s * s, s3 = s2 * s;
  const float cm = -s3 + 2.0f * s2 - s, c0 = 3.0f * s3 - 5.0f * s2 + 2.0f, c1 = -3.0f * s3 + 4.0f * s2 + s,
              cp = s3 - s2;
  return Vector3{0.5f * (cm * pm.x + c0 * p0.x + c1 * p1.x + cp * pp.x),
                 0.5f * (cm * pm.y + c0 * p0.y + c1 * p1.y + cp * pp.y),
                 0.5f * (cm * pm.z + c0 * p0.z + c1 * p1.z + cp * pp.z)};
}

namespace {

// Signed distance along the segment that starts at w; a negative result means the point lies
// behind the node.
float Along(const Waypoint *w, const Vector3 &point) {
  Vector3 direction = w->toNext, rel;
  direction.NormalizeSafe();
  Vector3::Subtract(point, w->pos, rel);
  return Vector3::Dot(rel, direction);
}

Vector3 Heading(const Vector3 &from, const Vector3 &to, float speed) {
  Vector3 d;
  Vector3::Subtract(to, from, d);
  d.NormalizeSafe();
  return Vector3{d.x * speed, d.y * speed, d.z * speed};
}

}  // namespace

// Gives the velocity of the AI path beside the point, starting from a node near it; without a node
// it is zero.
Vector3 PathTangent(const Waypoint *waypoint, const Vector3 &point) {
  if (!waypoint) return Vector3{0.0f, 0.0f, 0.0f};
  const Waypoint *w = waypoint, *from = nullptr;
  float a = Along(w, point);
  // The walk is bounded: a chain's ends, or a path whose nodes all lie behind one another,
  // must not hold it. A point off the outside of a bend lies past the end of one segment and
  // before the start of the next: the walk would go back and forth between them, and stops at
  // the node of the bend instead.
  for (int steps = 0; steps < kPathWalkSteps; ++steps) {
    const Waypoint *to = nullptr;
    if (a < 0.0f && w->prev) to = w->prev;
    else if (a > w->segmentLength && w->next) to = w->next;
    if (!to) break;
    if (to == from) {
      // Of the two nodes the later one is the bend. If the last step went backwards, that is the
      // node just left, so it is restored; either way a is negative and f becomes 0.
      if (from->next != w) {
        w = from;
        a = Along(w, point);
      }
      break;
    }
    from = w;
    w = to;
    a = Along(w, point);
  }
  float f = w->segmentLength > 0.0f ? a / w->segmentLength : 0.0f;
  Clamp(f, 0.0f, 1.0f);
  // At the ends of a chain the node stands in for its missing neighbour. The direction at f = 1 is
  // the one the next segment starts with at f = 0, so the tangent does not jump at a node.
  const Waypoint *prev = w->prev ? w->prev : w;
  const Waypoint *next = w->next ? w->next : w;
  const Waypoint *afterNext = next->next ? next->next : next;
  const Vector3 d1 = Heading(prev->pos, next->pos, w->profileSpeed > 0.0f ? w->profileSpeed : 0.0f);
  const Vector3 d2 = Heading(w->pos, afterNext->pos, next->profileSpeed > 0.0f ? next->profileSpeed : 0.0f);
  return Vector3{d1.x + f * (d2.x - d1.x), d1.y + f * (d2.y - d1.y), d1.z + f * (d2.z - d1.z)};
}

bool ClampToGround(PackedRecord &record, float offset) {
  if (!IsVehicleState(record)) return false;
  const Vector3 p = ReadVector(record.payload + STATE_POSITION);
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  HTreeQuery q{};
  q.x = p.x;
  q.y = p.y;
  q.z = p.z;
  q.maxAbove = kGroundSearch;
  q.best = 1e37;
  q.leaf = nullptr;
  if (!hTree.FindSurface(q)) return false;
  const double lifted = q.height + offset;
  // Only ever raises a car: with ground at 12.0 and an offset of 0.3, a height of 12.1 becomes
  // 12.3 while 12.5 stays. Returns true only when the height was changed.
  if (!(lifted > p.y)) return false;
  WriteFloat(record.payload + STATE_POSITION + 4, float(lifted));
  return true;
}

}  // namespace ktrn
