// The simplified model's forces and integration: gravity and air, four single-contact tyres on
// the height tree (suspension, anti-roll, the load carried past the springs, slip forces with a
// static-friction latch), wheel spin and the body's motion; and the two helpers that put a car
// on the ground and give it a velocity.
#include <cmath>

#include "shell/sessionrole.h"
#include "vehicle/htree.h"
#include "vehicle/surfaces.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

const float kGravity = 9.81f;
const float kSearchAbove = 1.2f;       // surfaces this far above a wheel centre still count
const float kFlatContact = 0.985f;     // normal y above which a contact counts as flat
const float kLatchReachSquared = 0.005625f;  // 0.075 m
const float kLatchSpring = 16000.0f;
const float kLatchDamper = 1050.0f;
const float kAngleWrap = 50.265484f;   // eight turns
const double kNoSurface = 1e37;

Vector3 Sum(const Vector3 &a, const Vector3 &b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Scaled(const Vector3 &a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
Vector3 CrossOf(const Vector3 &a, const Vector3 &b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The orientation's products written out here, term for term as the matrix's own, so the hot
// wheel and integration code keeps them in registers instead of calling out for each one.
inline Vector3 ToCar(const Matrix3 &m, const Vector3 &v) {
  return Vector3{m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
                 m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
                 m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
}
inline Vector3 ToCarPoint(const Matrix3 &m, const Vector3 &origin, const Vector3 &p) {
  return ToCar(m, Vector3{p.x - origin.x, p.y - origin.y, p.z - origin.z});
}
inline Vector3 ToWorld(const Matrix3 &m, const Vector3 &v) {
  return Vector3{m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                 m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                 m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
// The orientation turned by |v| about v, as the matrix's own rotation does it, product for product.
void RotateBy(Matrix3 &o, const Vector3 &v) {
  const float lengthSquared = v.LengthSquared();
  if (!(lengthSquared > 0.0f)) return;
  const float theta = std::sqrt(lengthSquared);
  const float ax = v.x / theta, ay = v.y / theta, az = v.z / theta;
  const float c = std::cos(theta), s = std::sin(theta), t = 1.0f - c;
  // Named values rather than arrays: kept in registers, never stored and read back wider.
  const float r00 = t * ax * ax + c, r01 = t * ax * ay - s * az, r02 = t * ax * az + s * ay;
  const float r10 = t * ax * ay + s * az, r11 = t * ay * ay + c, r12 = t * ay * az - s * ax;
  const float r20 = t * ax * az - s * ay, r21 = t * ay * az + s * ax, r22 = t * az * az + c;
  for (int i = 0; i < 3; ++i) {
    const float a = o.m[i][0], b = o.m[i][1], d = o.m[i][2];
    const float n0 = a * r00 + b * r10 + d * r20;
    const float n1 = a * r01 + b * r11 + d * r21;
    const float n2 = a * r02 + b * r12 + d * r22;
    o.m[i][0] = n0;
    o.m[i][1] = n1;
    o.m[i][2] = n2;
  }
}
inline Vector3 ToWorldPoint(const Matrix3 &m, const Vector3 &origin, const Vector3 &v) {
  return Sum(origin, ToWorld(m, v));
}

// The surface under a world point: its height with the surface's bumps and its normal; false
// when there is none within reach.
bool GroundUnder(const Vector3 &p, HTreeLeaf *&hint, double *height, Vector3 &normal) {
  HTreeQuery q;
  q.x = p.x;
  q.y = p.y;
  q.z = p.z;
  q.maxAbove = kSearchAbove;
  q.best = kNoSurface;
  q.height = 0.0;
  q.leaf = hint;
  HTreeLeaf *leaf = hTree.FindSurface(q);
  hint = leaf;
  if (!leaf) return false;
  // The unit normal of the leaf's surface at the point. The slopes need the double
  // coefficients; the length is taken in single precision, which is all the wheel keeps.
  const double *c = leaf->c;
  const float gx = float(2.0 * c[0] * q.x + c[2] * q.z + c[3]);
  const float gz = float(2.0 * c[1] * q.z + c[2] * q.x + c[4]);
  const float e = 1.0f / std::sqrt(gx * gx + gz * gz + 1.0f);
  normal = Vector3{-gx * e, e, -gz * e};
  double h = q.height;
  const SurfaceEffect *surface = leaf->surface;
  if (surface && surface->bumpAmplitude != 0.0f) {
    const double f = surface->bumpWaveNumber;
    h += (std::sin(p.z * f) + std::sin(p.x * f)) * surface->bumpAmplitude;
  }
  *height = h;
  return true;
}

}  // namespace

// ---- Small helpers ----

Vector3 Vehicle::GetPointVelocity(const Vector3 &point) const {
  return Sum(localVelocity, CrossOf(angularVelocity, point));
}

void Vehicle::AddForceAtPoint(const Vector3 &point, const Vector3 &f) {
  force = Sum(force, f);
  torque = Sum(torque, CrossOf(point, f));
}

float Vehicle::GetEffectiveInverseMass(const Vector3 &point, const Vector3 &direction) const {
  const Vector3 rn = CrossOf(point, direction);
  const Vector3 turned{rn.x * inverseInertia.x, rn.y * inverseInertia.y, rn.z * inverseInertia.z};
  const float mass1 = totalMass > 0.0f ? 1.0f / totalMass : 0.0f;
  return mass1 + Vector3::Dot(CrossOf(turned, point), direction);
}

void PackNormal(const Vector3 &v, int8_t out[3]) {
  const float c[3] = {v.x, v.y, v.z};
  for (int k = 0; k < 3; ++k) {
    if (c[k] > 1.0f)
      out[k] = 127;
    else if (c[k] < -1.0f)
      out[k] = -127;
    else
      out[k] = int8_t(c[k] * 127.0f);  // truncated toward zero
  }
}

// ---- Air and gravity ----

void Vehicle::AddAeroAndGravity() {
  const Vector3 g = ToCar(orientation, Vector3{0.0f, -kGravity * totalMass, 0.0f});
  force = Sum(force, g);

  const Vector3 windLocal = ToCar(orientation, wind);
  const float u[3] = {localVelocity.x - windLocal.x, localVelocity.y - windLocal.y, localVelocity.z - windLocal.z};
  float *f[3] = {&force.x, &force.y, &force.z};
  for (int a = 0; a < 3; ++a) {
    const float d = u[a] * u[a] * drag[a];
    *f[a] += u[a] >= 0.0f ? -d : d;
  }
  if (u[2] < 0.0f) {  // moving forwards
    const float lift = u[2] * u[2] * downforce;
    force.y -= lift;
    torque.x += lift * downforceArm;
  }
}

// ---- Wheels ----

void Vehicle::WheelContact(int i) {
  VehicleWheel &w = wheels[i];
  double ground = 0.0;
  Vector3 worldNormal{0.0f, 1.0f, 0.0f};
  double h = kNoSurface;
  if (GroundUnder(w.worldPosition, w.leaf, &ground, worldNormal))
    h = (double(w.worldPosition.y) - ground - double(w.jackHeight)) * worldNormal.y;
  else
    worldNormal = Vector3{0.0f, 1.0f, 0.0f};

  const Vector3 n = ToCar(orientation, worldNormal);
  w.normal = n;
  float c = float(double(w.radius) - h);
  w.compression = c;
  if (c < 0.0f) {  // in the air
    w.verticalForce = 0.0f;
    w.deflection = 0.0f;
    w.onGround = 0;
    w.contactPoint = Vector3{w.mountX, w.centreHeight - w.radius, w.mountZ};
    return;
  }
  w.onGround = 1;
  float vn = Vector3::Dot(w.velocity, n);
  if (n.y <= kFlatContact) {
    const float s = w.normalSpeedLimit;
    const float speed = std::fabs(vn);
    if (speed > s) {
      const float k = 2.0f * s / (speed + s);
      vn *= k;
      c *= k;
    }
    w.deflection = w.deflectionRatio * n.y * c;
    const Vector3 onGround{float(w.worldPosition.x - h * worldNormal.x), float(w.worldPosition.y - h * worldNormal.y),
                           float(w.worldPosition.z - h * worldNormal.z)};
    w.contactPoint = ToCarPoint(orientation, position, onGround);
  } else {
    w.deflection = c * w.deflectionRatio;
    w.contactPoint = Vector3{w.mountX, w.deflection + w.centreHeight - w.radius, w.mountZ};
  }
  w.compression = c;
  w.verticalForce = w.springRate * c - vn * w.damperRate;
}

Vector3 Vehicle::TyreForce(int i) {
  VehicleWheel &w = wheels[i];
  const float cs = w.steerCos, sn = w.steerSin;
  const Vector3 &v = w.velocity;
  const bool tilted = w.normal.y <= kFlatContact;
  Vector3 tl{0, 0, 0}, tg{0, 0, 0};
  float vl, vg;
  if (tilted) {
    const Vector3 lateral{cs, 0.0f, -sn}, along{sn, 0.0f, cs};
    if (std::fabs(w.normal.x) < 0.7071067811865476f) {
      tg = CrossOf(lateral, w.normal);
      tg.NormalizeSafe();
      tl = CrossOf(w.normal, tg);
    } else {
      tl = CrossOf(w.normal, along);
      tl.NormalizeSafe();
      tg = CrossOf(tl, w.normal);
    }
    vl = Vector3::Dot(tl, v);
    vg = Vector3::Dot(tg, v);
  } else {
    vl = cs * v.x - sn * v.z;
    vg = sn * v.x + cs * v.z;
  }
  const float slip = vg - w.spin * w.radius;
  w.brakeTorque += w.rollingResistance * w.verticalForce;
  w.sliding = 5.0f;

  const float fz = w.verticalForce;
  const float load = fz < w.loadCap ? fz : w.loadCap;
  const float capacity = fz * (w.loadSensitivity * load + 1.0f) * w.grip;
  if (!(capacity > 0.0f)) {
    w.gripCapacity = w.usage = 0.0f;
    w.tyreForce = Vector3{0, 0, 0};
    return Vector3{0, 0, 0};
  }
  w.gripCapacity = capacity;
  w.usage = 1.0f;

  float fl = 0.0f, fg = 0.0f;
  bool held = false;
  if (w.spin == 0.0f) {
    // A wheel that does not turn is held by a spring to where it stopped, while the spring's
    // force stays inside the tyre's grip.
    const float dx = w.latchX - w.worldPosition.x, dz = w.latchZ - w.worldPosition.z;
    if (dx * dx + dz * dz < kLatchReachSquared) {
      const Vector3 d = ToCar(orientation, Vector3{dx, 0.0f, dz});
      float dl, dg;
      if (tilted) {
        dl = Vector3::Dot(tl, d);
        dg = Vector3::Dot(tg, d);
      } else {
        dl = cs * d.x - sn * d.z;
        dg = sn * d.x + cs * d.z;
      }
      fl = kLatchSpring * dl - kLatchDamper * vl;
      fg = kLatchSpring * dg - kLatchDamper * vg;
      held = fl * fl + fg * fg < capacity * capacity;
    }
  }
  if (!held) {
    w.latchX = w.worldPosition.x;
    w.latchZ = w.worldPosition.z;
    float speed = std::sqrt(vl * vl + vg * vg);
    if (speed < 1.0f) speed = 1.0f;
    const float f = -w.slipStiffness / speed * capacity;
    fl = vl * f;
    fg = slip * f;
    const float sq = fl * fl + fg * fg;
    if (sq > capacity * capacity) {
      const float q = capacity / std::sqrt(sq);
      fl *= q;
      fg *= q;
      w.usage = q;
      w.brakeTorque *= 0.25f * q + 0.75f;
    }
    // The longitudinal force may not carry the slip past zero within the substep.
    float t = w.driveTorque - fg * w.radius;
    t += w.spin <= 0.0f ? w.brakeTorque : -w.brakeTorque;
    const float change = 2.0f * w.substep * w.inverseInertia * w.radius * t;
    if (slip * (slip - change) < 0.0f) {
      const float cut = std::fabs((slip - change) / (change * w.radius) * t);
      if (fg > 0.0f)
        fg = fg > cut ? fg - cut : 0.0f;
      else
        fg = -fg > cut ? fg + cut : 0.0f;
    }
  }
  w.driveTorque -= fg * w.radius;
  const Vector3 f = tilted ? Sum(Scaled(tl, fl), Scaled(tg, fg)) : Vector3{cs * fl + sn * fg, 0.0f, cs * fg - sn * fl};
  w.tyreForce = f;
  return f;
}

void Vehicle::ComputeWheelForces() {
  const float steer = steering * steeringLock;
  ComputeWheelForces(steer, std::cos(steer), std::sin(steer));
}

// Flattened: the four contacts and tyre forces are worked out in line, the orientation and the
// car's sums kept in registers across them instead of being read again by eight calls.
__attribute__((flatten)) void Vehicle::ComputeWheelForces(float steer, float cs, float sn) {
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    VehicleWheel &w = wheels[i];
    const Vector3 mount{w.mountX, w.centreHeight, w.mountZ};
    w.worldPosition = ToWorldPoint(orientation, position, mount);
    w.velocity = GetPointVelocity(mount);
    if (i < 2) {
      w.steerAngle = steer;
      w.steerCos = cs;
      w.steerSin = sn;
    }
  }
  for (int i = 0; i < VEHICLE_WHEELS; ++i) WheelContact(i);

  if (orientation.m[1][1] > 0.7f) {
    const float t =
        (wheels[0].deflection - wheels[1].deflection + wheels[2].deflection - wheels[3].deflection) * antiRoll;
    wheels[0].verticalForce += t;
    wheels[1].verticalForce -= t;
    wheels[2].verticalForce += t;
    wheels[3].verticalForce -= t;
  }

  // The load carried past the springs fades out over the first 5 cm a tyre lifts.
  for (VehicleWheel &w : wheels) {
    const float c = w.compression;
    if (c >= 0.0f)
      w.verticalForce += w.aeroShare * w.normal.y;
    else if (c > -0.05f)
      w.verticalForce += (c + 0.05f) * 20.0f * w.aeroShare * w.normal.y;
    if (w.verticalForce < 0.0f) w.verticalForce *= 0.5f;
  }

  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    // The force comes back in registers rather than through the wheel just written.
    const Vector3 f = TyreForce(i);
    AddForceAtPoint(wheels[i].contactPoint, f);
  }
  // The rest adds up in registers and is stored once, with the sums of AddForceAtPoint in its order.
  Vector3 f = force, t = torque;
  for (VehicleWheel &w : wheels) w.aeroShare = w.shareWeights[0] * f.y + w.shareWeights[1] * t.x + w.shareWeights[2] * t.z;
  for (const VehicleWheel &w : wheels) {
    const Vector3 load = Scaled(w.normal, w.verticalForce);
    f = Sum(f, load);
    t = Sum(t, CrossOf(Vector3{w.mountX, w.centreHeight, w.mountZ}, load));
  }
  force = f;
  torque = t;
}

void Vehicle::IntegrateWheelSpin(int i) {
  VehicleWheel &w = wheels[i];
  const float dt = w.substep;
  w.shownHeight = w.centreHeight + w.deflection;
  const float drive = w.driveTorque, hold = w.brakeTorque;
  if (w.spin == 0.0f) {
    // A wheel at rest stays at rest while its brake is stronger than the drive on it.
    if (hold < std::fabs(drive)) w.spin = dt * w.inverseInertia * (drive > 0.0f ? drive - hold : drive + hold);
  } else {
    const float t = w.spin > 0.0f ? drive - hold : drive + hold;
    const float alpha = t * w.inverseInertia;
    const float change = alpha * dt;
    if (alpha == 0.0f) {
      w.angle += dt * w.spin;
    } else if ((change >= 0.0f && w.spin < 0.0f && w.spin + change > 0.0f) ||
               (change < 0.0f && w.spin >= 0.0f && w.spin + change < 0.0f)) {
      // The brake stops the wheel within the substep; it turns on only when the drive beats it.
      const float t0 = -w.spin / alpha;
      w.angle += t0 * w.spin;
      w.spin = 0.0f;
      if (hold < std::fabs(drive))
        w.spin = (dt - t0) * w.inverseInertia * (drive > 0.0f ? drive - hold : drive + hold);
    } else {
      w.angle += dt * w.spin;
      w.spin += change;
    }
  }
  if (std::fabs(w.angle) > kAngleWrap) w.angle = std::fmod(w.angle, 6.2831854820251465f);
}

// ---- Integration ----

void Vehicle::Integrate(float dt) {
  IntegrateSubstep(dt);
  OrientationAngles(orientation, angles);
}

void Vehicle::IntegrateSubstep(float dt) {
  Vector3 accelLocal = Scaled(force, inverseMass);
  const Vector3 accelWorld = ToWorld(orientation, accelLocal);
  position = Sum(position, Scaled(velocity, dt));
  velocity = Sum(velocity, Scaled(accelWorld, dt));
  acceleration = accelWorld;
  localAcceleration = accelLocal;

  RotateBy(orientation, Scaled(angularVelocity, dt));
  angularVelocity.x += torque.x * torqueFactor.x * inverseInertia.x * dt;
  angularVelocity.y += torque.y * torqueFactor.y * inverseInertia.y * dt;
  angularVelocity.z += torque.z * torqueFactor.z * inverseInertia.z * dt;
  localVelocity = ToCar(orientation, velocity);

  for (int i = 0; i < VEHICLE_WHEELS; ++i) IntegrateWheelSpin(i);
  UpdateEngineSpeed(dt);
}

// Flattened as well: the air, the wheels and the integration of each substep run in line.
__attribute__((flatten)) void Vehicle::RunSubsteps(double t) {
  if (HasModel()) {
    const float spinSquared = angularVelocity.LengthSquared();
    int count = substepCount;
    float dt = substepLengths[0];
    if (spinSquared > fastSubstepThreshold) {
      count = substepCount + 1;
      dt = substepLengths[1];
    }
    substep = dt;
    for (VehicleWheel &w : wheels) w.substep = dt;
    tickThrottle = throttle;
    // Nothing in a substep moves the steering: its angle is turned once for them all.
    const float steer = steering * steeringLock;
    const float steerCos = std::cos(steer), steerSin = std::sin(steer);
    for (int k = 0; k < count; ++k) {
      throttle = tickThrottle;
      UpdateGearbox(dt);
      AddAeroAndGravity();
      UpdateDrivetrain(dt);
      ComputeWheelForces(steer, steerCos, steerSin);
      IntegrateSubstep(dt);
    }
    if (count > 0) OrientationAngles(orientation, angles);
  }
  time = float(t);
}

// ---- Placing ----

float Vehicle::GetWheelCompression(int i) {
  VehicleWheel &w = wheels[i];
  double ground = 0.0;
  Vector3 n{0, 1, 0};
  if (!GroundUnder(w.worldPosition, w.leaf, &ground, n)) return 0.0f;
  const double h = (double(w.worldPosition.y) - ground - double(w.jackHeight)) * n.y;
  return float(double(w.radius) - h);
}

void Vehicle::PlaceOnGround() {
  float lowest = 0.0f;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    VehicleWheel &w = wheels[i];
    orientation.TransformPoint(position, Vector3{w.mountX, w.centreHeight, w.mountZ}, w.worldPosition);
    const float c = GetWheelCompression(i);
    if (c < lowest) lowest = c;
  }
  position.y += lowest - 0.05f;
  // The dedicated server has no local driver's high-detail model to place.
  if (control == CONTROL_PLAYER && !sessionRole.InServerRole()) PlaceHighDetail();
}

void Vehicle::SetVelocity(const Vector3 &v) {
  velocity = v;
  orientation.InverseTransformPoint(Vector3{0, 0, 0}, v, localVelocity);
  angularVelocity = Vector3{0, 0, 0};
  for (VehicleWheel &w : wheels) w.spin = w.radius > 0.0f ? localVelocity.z / w.radius : 0.0f;

  const float spin = MeanDrivenSpin();
  float u = std::fabs(localVelocity.z) * 0.018f + 0.2f;
  Clamp(u, 0.0f, 0.8f);
  // The lowest gear whose engine speed stays under that share of the rev limit.
  int chosen = forwardGears;
  float speed = forwardGears > 0 ? -spin * gearRatios[forwardGears] : 0.0f;
  for (int g = forwardGears; g >= 1; --g) {
    const float e = -spin * gearRatios[g];
    if (u * revLimit > e) {
      chosen = g;
      speed = e;
    }
  }
  if (forwardGears > 0 && speed >= idleSpeed) {
    gear = chosen;
    engineSpeed = speed;
  } else {
    gear = 0;
    engineSpeed = idleSpeed;
  }
  requestedGear = gear;
  shiftTimer = 0.0f;
  previousGear = -2;
  if (control == CONTROL_PLAYER) SetHighDetailVelocity();
}

}  // namespace ktrn
