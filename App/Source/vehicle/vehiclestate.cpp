// A car's state going out and coming in: received states of remote and replayed cars, the
// graphics-state and backfire records it publishes, and what it hands the graphics (pose,
// extrapolated pose, exhaust effects, view shake, display height).
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "multiplayer/netcomm.h"
#include "records/records.h"
#include "shell/gameclock.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

const float kGraphicsStateInterval = 0.125f;  // at most this often
const float kGraphicsStateRefresh = 4.0f;     // an unchanged state goes out again after this
const float kSoundEventInterval = 4.5f;

Vector3 ToCar(const Matrix3 &m, const Vector3 &world) {
  Vector3 out;
  m.InverseTransformPoint(Vector3{0, 0, 0}, world, out);
  return out;
}

}  // namespace

void OrientationAngles(const Matrix3 &m, Vector3 &angles) {
  // The element that gives the pitch may round just past ±1; there asin has no answer, and the
  // conversion treats it as the lock it nearly is.
  Matrix3 clamped = m;
  float &s = clamped.m[1][2];
  if (!(s >= -1.0f)) s = -1.0f;
  if (s > 1.0f) s = 1.0f;
  MatrixToEuler(clamped, angles);
}

// ---- Received states ----

void Vehicle::ApplyState(const Vector3 &pos, const Vector3 &eulerAngles, const Matrix3 &orient, const Vector3 &vel,
                         const Vector3 &angVel, const Vector3 &accel, int newGear) {
  position = pos;
  angles = eulerAngles;
  orientation = orient;
  velocity = vel;
  angularVelocity = angVel;
  acceleration = accel;
  localVelocity = ToCar(orientation, velocity);
  localAcceleration = ToCar(orientation, acceleration);
  gear = newGear;
}

void Vehicle::ApplyEngineState(float speed, float fuelFraction, float throttleIn) {
  engineSpeed = speed;
  throttle = throttleIn;
  fuel = fuelFraction * fuelCapacity;
  UpdateMass();
}

void Vehicle::ApplyEngineSpeed(float speed, float throttleIn) {
  engineSpeed = speed;
  throttle = throttleIn;
}

void Vehicle::ApplyOrientation(const Matrix3 &orient, const Vector3 &accel) {
  orientation = orient;
  acceleration = accel;
  localAcceleration = ToCar(orientation, acceleration);
}

// At the car's dynamics step the session's prediction of the remote car at the step's time
// becomes the car's state, so collisions and race control see it where its driver has it; the
// frame carries it on to the frame's time for the display.
void Vehicle::ApplyNetworkState(double t) {
  if (!owner) return;
  float elapsed = float(t) - time;
  if (!(elapsed >= 0.0f)) elapsed = 0.0f;
  if (elapsed > 0.5f) elapsed = 0.5f;
  PackedRecord record;
  if (!netComm.GetRemoteState(slotIndex, record, float(t), elapsed)) return;
  owner->ApplyState(record, float(t));
  time = float(t);
}

// ---- Records ----

void Vehicle::SendGraphicsState() {
  const float t = float(frameClocks.gameClock);
  const float since = t - lastGraphicsSend;
  if (since < kGraphicsStateInterval) return;
  const uint8_t *block = graphics.PackVisualState();
  if (!(since > kGraphicsStateRefresh) && memcmp(block, graphics.sentVisualState, VISUAL_STATE_SENT_BYTES) == 0) return;
  lastGraphicsSend = t;
  // Without effect points the state is its first six bytes.
  const bool shortForm = block[6] == 0 && block[8] == 0 && block[9] == 0 && block[10] == 0 && block[11] == 0;
  const int length = shortForm ? 6 : VISUAL_STATE_SENT_BYTES;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EFFECT, 2, length, slotIndex, t, DELIVERY_NORMAL);
  memcpy(r->payload, block, size_t(length));
  memcpy(graphics.sentVisualState, block, VISUAL_STATE_SENT_BYTES);
}

void Vehicle::RecordSoundEvent() {
  const float t = float(frameClocks.gameClock);
  if (!(t - lastSoundEvent > kSoundEventInterval)) return;
  lastSoundEvent = t;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EFFECT, 0, 0, slotIndex, time, DELIVERY_NORMAL);
}

// ---- The graphics ----

void Vehicle::UpdateGraphicsTransform() { graphics.UpdateTransform(position, angles, orientation); }

void Vehicle::UpdateGraphicsAt(float t) {
  if (control < CONTROL_PLAYER || control > CONTROL_REMOTE) return;
  const float dt = t - time;
  const Vector3 p{position.x + dt * velocity.x, position.y + dt * velocity.y, position.z + dt * velocity.z};
  // Turning by the car-axes rotation on the right is turning by its world form on the left.
  Matrix3 m = orientation;
  m.RotateByVector(Vector3{dt * angularVelocity.x, dt * angularVelocity.y, dt * angularVelocity.z});
  Vector3 e;
  OrientationAngles(m, e);
  graphics.UpdateTransform(p, e, m);
}

void Vehicle::RecordBodyImpact(int index, uint8_t flag, uint8_t part, const Vector3 &point) {
  if (index < 0 || index >= VEHICLE_IMPACTS) return;
  VehicleImpact &i = impacts[index];
  impactsPending = 1;
  i.flag = flag;
  i.part = part;
  i.velocityGiven = 0;
  i.point[0] = point.x;
  i.point[1] = point.y;
  i.point[2] = point.z;
}

void Vehicle::SetGraphicsVectors(const Vector3 &a, const Vector3 &b) {
  const float offset[3] = {a.x, a.y, a.z};
  graphics.ApplyHeadOffset(offset);
  graphics.headRotation[0] = b.x;
  graphics.headRotation[1] = b.y;
  graphics.headRotation[2] = b.z;
}

void Vehicle::UpdateExhaustEffects() {
  float e = 0.0f;
  if (revLimit > 0.0f) {
    const float r = engineSpeed / revLimit;
    e = r * r * r * throttle * 0.5f;
  }
  for (int k = 0; k < VEHICLE_EXHAUSTS; ++k)
    effectLevels.exhaustEffects[k] = engineFailure[k] == EXHAUST_FOLLOWS_ENGINE ? e : engineFailure[k];
}

float Vehicle::UpdateViewShake() {
  const float s = velocity.Length() * 2.2369363f * 0.0025f;  // miles per hour / 400
  float e = s * s * 0.3f;
  if (CRand() & 1) e = -e;
  float g = e - 0.05f * localAcceleration.x;
  Clamp(g, -0.3f, 0.3f);
  // The replay's own step takes the frame's place once replays are played back.
  float k = float(frameClocks.frameTime);
  if (k > 0.1f) k = 0.1f;
  const float previous = effectLevels.viewShake;
  float m = previous + k * (g + e - previous) * 8.0f;
  Clamp(m, -0.3f, 0.3f);
  effectLevels.viewShake = m;
  return m;
}

void Vehicle::UpdateDisplayHeight(const Vector3 &point) {
  HTreeQuery q;
  q.x = point.x;
  q.y = point.y;
  q.z = point.z;
  q.maxAbove = 2.0;
  q.best = 1e37;
  q.height = 0.0;
  q.leaf = displayLeaf;
  HTreeLeaf *leaf = hTree.FindSurface(q);
  displayLeaf = leaf;
  if (!leaf) return;
  float d = float(point.y - q.height);
  Clamp(d, referenceHeight - 0.1f, referenceHeight + 0.1f);
  displayHeight = 0.5f * (referenceHeight + d);
}

void Vehicle::SetRemoteSamplePosition(const Vector3 &point) {
  remoteSample = point;
  UpdateDisplayHeight(point);
}

Vector3 Vehicle::GetReferencePointLocal() const {
  const float h = 0.5f * (wheels[0].shownHeight - wheels[0].radius + wheels[1].shownHeight - wheels[1].radius);
  return Vector3{0.0f, h, shape.bodyOffset[2]};
}

Vector3 Vehicle::GetPositionForReferencePoint(const Vector3 &target, const Quaternion &q) const {
  Matrix3 m;
  QuaternionToMatrix(q, m);
  Vector3 r;
  m.Transform(GetReferencePointLocal(), r);
  return Vector3{target.x - r.x, target.y - r.y, target.z - r.z};
}

// ---- Pit events ----

void Vehicle::OnRepairEvent() {
  if (failureState == FAILURE_DEGRADED) failureState = FAILURE_NONE;
  if (IsLocalPlayerCar()) OnRepairEventHighDetail();
}

void Vehicle::OnServiceEvent() {
  if (IsLocalPlayerCar()) OnServiceEventHighDetail();
  pitAction.SetTaskNeeded(false, PIT_TASK_SERVICE);
}

}  // namespace ktrn
