// The performance tables of a car and the closed-form driving questions the computer drivers
// ask of them: how fast a curve can be taken, how much braking and acceleration is left on a
// piece of path, which throttle holds the speed, where the brakes lock.
#include "vehicle/performancetables.h"

#include <cmath>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

const float kGravity = 9.81f;
const float kTopSpeed = 128.0f;  // the limit-speed search never answers more

float Wheel(float load, const VehicleWheel &w) {
  const float capped = load < w.loadCap ? load : w.loadCap;
  return load * (w.loadSensitivity * capped + 1.0f) * w.grip;
}

void Scale(PerformanceTable &t, float factor) {
  for (float &e : t.entries) e *= factor;
}

// A table that stays usable whatever the model gave: a non-number becomes 0.
void Sanitise(PerformanceTable &t) {
  if (!std::isfinite(t.scale)) t.scale = 0.0f;
  for (float &e : t.entries)
    if (!std::isfinite(e)) e = 0.0f;
}

float PerformancetablesFinite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

float MaxOf4(float a, float b, float c, float d) {
  const float ab = a > b ? a : b, cd = c > d ? c : d;
  return ab > cd ? ab : cd;
}

float Vehicle::LookupTable(const PerformanceTable &table, float value) const {
  return LookupPerformanceTable(table, value);
}

static uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// A tables id never used before in the process, and never 0, so an id left zeroed by a reset
// never matches the tables the car is given.
static uint32_t FreshTablesId() {
  static uint32_t last = 0;
  uint32_t id = ++last;
  if (id == 0) id = ++last;
  return id;
}

void Vehicle::NewTablesId() {
  tablesId = FreshTablesId();
  tablesKeyValid = false;
  memset(static_cast<void *>(limitSpeedMemos), 0, sizeof limitSpeedMemos);
  memset(limitSpeedCar, 0, sizeof limitSpeedCar);
  limitSpeedStamp = 0;  // no slot is current: the next question starts stamp 1
}

// The highest power per kilogram over the engine's speeds: the one thing the tables take from
// the torque curve. A rounded division by the same positive mass keeps the order of what it
// divides, so the largest power divided once is the largest of the powers each divided (a
// non-number is passed by either way, and nothing above zero leaves zero).
static float MaxSpecificPowerOf(const Vehicle &v, float m) {
  if (!(m > 0.0f)) return 0.0f;
  float most = 0.0f;
  for (int j = 0; j < 128; ++j) {
    const float speed = float(j) * v.revLimit / 128.0f;
    float closed, increment;
    v.GetEngineTorqueParts(speed, &closed, &increment);
    const float power = (closed + increment) * speed;
    if (power > most) most = power;
  }
  return most > 0.0f ? most / m : 0.0f;
}

const int kTablesKeyPower = 14;  // the word of the key that holds MaxSpecificPowerOf

void Vehicle::TablesKeyOf(bool aiMode, uint32_t key[TABLES_KEY_WORDS]) const {
  const float m = TableMass();
  int n = 0;
  key[n++] = aiMode ? 1u : 0u;
  key[n++] = Bits(playerFile.aiMaxLoad.value);
  key[n++] = Bits(playerFile.aiMinRadius.value);
  key[n++] = Bits(playerFile.aiBrakePowerUsage.value);
  key[n++] = Bits(playerFile.aiBrakeGripUsage.value);
  key[n++] = Bits(playerFile.aiCornerGripUsage.value);
  key[n++] = Bits(performanceScale);
  key[n++] = Bits(m);
  key[n++] = Bits(downforce);
  key[n++] = Bits(drag[2]);
  key[n++] = Bits(brakeMax[0]);
  key[n++] = Bits(brakeMax[1]);
  key[n++] = uint32_t(wheelDrive);
  key[n++] = Bits(revLimit);
  // The torque curve enters only through this figure, so the figure stands for it.
  n = kTablesKeyPower;
  key[n++] = Bits(MaxSpecificPowerOf(*this, m));
  key[n++] = 0u;  // spare: keeps the per-wheel words aligned in fours
  for (const VehicleWheel &w : wheels) {
    key[n++] = Bits(w.mountX);
    key[n++] = Bits(w.mountZ);
    key[n++] = Bits(w.centreHeight);
    key[n++] = Bits(w.radius);
    key[n++] = Bits(w.loadShare);
    key[n++] = Bits(w.loadCap);
    key[n++] = Bits(w.loadSensitivity);
    key[n++] = Bits(w.grip);
    key[n++] = Bits(w.rollingResistance);
  }
}

float Vehicle::LimitSpeedFor(float e, const Vector3 &g, float c) const {
  const uint32_t key[5] = {Bits(e), Bits(c), Bits(g.x), Bits(g.y), Bits(g.z)};
  uint32_t h = 2166136261u;
  for (int i = 0; i < 5; ++i) h = (h ^ key[i]) * 16777619u;
  return LimitSpeedAt(h ^ h >> 16, e, g, c);
}

float Vehicle::LimitSpeedAt(uint32_t index, float e, const Vector3 &g, float c) const {
  // The car's side: a new stamp whenever it differs from what the current one stands for.
  const uint32_t car[3] = {Bits(TableMass()), Bits(downforce), tablesId};
  if (limitSpeedStamp == 0 || car[0] != limitSpeedCar[0] || car[1] != limitSpeedCar[1] || car[2] != limitSpeedCar[2]) {
    if (++limitSpeedStamp == 0) {
      // After four billion changes the stamps start again, with every slot forgotten.
      memset(static_cast<void *>(limitSpeedMemos), 0, sizeof limitSpeedMemos);
      limitSpeedStamp = 1;
    }
    memcpy(limitSpeedCar, car, sizeof car);
  }
  const uint32_t key[5] = {Bits(e), Bits(c), Bits(g.x), Bits(g.y), Bits(g.z)};
  LimitSpeedMemo &m = limitSpeedMemos[index % LIMIT_SPEED_MEMOS];
  if (m.stamp != limitSpeedStamp || memcmp(m.key, key, sizeof key) != 0) {
    m.speed = FindLimitSpeed(e, g, c, 16.0f);
    memcpy(m.key, key, sizeof key);
    m.stamp = limitSpeedStamp;
  }
  return m.speed;
}

// ---- Building ----

void Vehicle::UpdatePerformanceTables(bool aiMode) {
  // The same inputs build the same tables bit for bit: those in place stay, with their id and
  // the limit speeds remembered for them.
  uint32_t key[TABLES_KEY_WORDS];
  TablesKeyOf(aiMode, key);
  if (tablesKeyValid && memcmp(key, tablesKey, sizeof key) == 0) return;
  // New tables: a new id makes every remembered limit speed stale (the memo's stamp follows
  // the id), without clearing them one by one.
  tablesId = FreshTablesId();
  memcpy(tablesKey, key, sizeof key);
  tablesKeyValid = true;
  PerformanceTables &p = performance;
  const float maxLoad = playerFile.aiMaxLoad.value, minRadius = playerFile.aiMinRadius.value;
  const float m = TableMass();
  const VehicleWheel *w = wheels;

  const float base = std::fabs(w[0].mountZ + w[1].mountZ - w[2].mountZ - w[3].mountZ) * 0.5f;
  const float track = std::fabs(w[0].mountX - w[1].mountX + w[2].mountX - w[3].mountX) * 0.5f;
  // Height of the centre of gravity over the ground: the wheels' contact points lie a tyre
  // radius under their centres, which are given relative to the centre of gravity.
  float h = 0.0f;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) h -= 0.25f * (w[i].centreHeight - w[i].radius);
  if (!(h > 0.0f)) h = 0.0f;

  const float gripScale = maxLoad > 0.0f ? 14.0f / maxLoad : 0.0f;
  p.braking.scale = p.corneringA.scale = p.corneringB.scale = p.traction.scale = gripScale;
  for (int i = 0; i < PERFORMANCE_ENTRIES; ++i) {
    const float L = float(i) * maxLoad / 14.0f;
    float l[VEHICLE_WHEELS];
    for (int k = 0; k < VEHICLE_WHEELS; ++k) l[k] = L * w[k].loadShare;
    const float G = (Wheel(l[0], w[0]) + Wheel(l[1], w[1]) + Wheel(l[2], w[2]) + Wheel(l[3], w[3])) * h;
    // A car without a wheelbase or a track moves no load on that axis.
    const float dL = base > 0.0f ? G / base * 0.5f : 0.0f;
    const float dT = track > 0.0f ? G / track * 0.5f : 0.0f;
    p.braking.entries[i] = Wheel(l[0] + dL, w[0]) + Wheel(l[1] + dL, w[1]) + Wheel(l[2] - dL, w[2]) + Wheel(l[3] - dL, w[3]);
    p.corneringA.entries[i] =
        Wheel(l[0] - dT, w[0]) + Wheel(l[1] + dT, w[1]) + Wheel(l[2] - dT, w[2]) + Wheel(l[3] + dT, w[3]);
    p.corneringB.entries[i] =
        Wheel(l[0] + dT, w[0]) + Wheel(l[1] - dT, w[1]) + Wheel(l[2] + dT, w[2]) + Wheel(l[3] - dT, w[3]);
    float t;
    if (wheelDrive == WHEELDRIVE_FOUR)
      t = Wheel(l[0] - dL, w[0]) + Wheel(l[1] - dL, w[1]) + Wheel(l[2] + dL, w[2]) + Wheel(l[3] + dL, w[3]);
    else if (wheelDrive == WHEELDRIVE_FRONT)
      t = Wheel(l[0] - dL, w[0]) + Wheel(l[1] - dL, w[1]);
    else
      t = Wheel(l[2] + dL, w[2]) + Wheel(l[3] + dL, w[3]);
    p.traction.entries[i] = t;
  }

  if (wheelDrive == WHEELDRIVE_FOUR) p.drivenRadius = 0.25f * (w[0].radius + w[1].radius + w[2].radius + w[3].radius);
  else if (wheelDrive == WHEELDRIVE_FRONT) p.drivenRadius = 0.5f * (w[0].radius + w[1].radius);
  else p.drivenRadius = 0.5f * (w[2].radius + w[3].radius);

  float brakes = 0.0f, rolling = 0.0f;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    if (!(w[i].radius > 0.0f)) continue;  // a wheel without a radius brakes and rolls nothing
    brakes += brakeMax[i < 2 ? 0 : 1] / w[i].radius;
    rolling += (i < 2 ? 0.225f : 0.275f) * w[i].rollingResistance / w[i].radius;
  }
  p.maxBrakeDeceleration = m > 0.0f ? brakes / m : 0.0f;
  const float load64 = 4096.0f * downforce + kGravity * m;
  p.resistance = drag[2] + rolling * load64 / 4096.0f;

  if (aiMode) {
    p.maxBrakeDeceleration *= playerFile.aiBrakePowerUsage.value;
    Scale(p.braking, playerFile.aiBrakeGripUsage.value);
    Scale(p.corneringA, playerFile.aiCornerGripUsage.value);
    Scale(p.corneringB, playerFile.aiCornerGripUsage.value);
    Scale(p.traction, 0.97f);
  } else {
    // The grip scale makes every tyre's grip larger or smaller; the reference is the car as built.
    const float s = performanceScale > 0.0f ? 1.0f / performanceScale : 1.0f;
    p.maxBrakeDeceleration *= 0.93f;
    Scale(p.braking, s * 0.93f);
    Scale(p.corneringA, s * 0.86f);
    Scale(p.corneringB, s * 0.86f);
    Scale(p.traction, s * 0.93f);
  }
  Sanitise(p.braking);
  Sanitise(p.corneringA);
  Sanitise(p.corneringB);
  Sanitise(p.traction);

  p.limitSpeed.scale = 14.0f * minRadius;
  for (int i = 0; i < PERFORMANCE_ENTRIES; ++i) {
    const float kappa = minRadius > 0.0f ? float(i) / (14.0f * minRadius) : 0.0f;
    float v = 0.0f, step = 128.0f, vp = 0.0f, rp = 0.0f, ratio = 0.0f;
    for (;;) {
      const float lv = v * v * downforce + kGravity * m;
      const float a = LookupPerformanceTable(p.corneringA, lv), b = LookupPerformanceTable(p.corneringB, lv);
      const float grip = a > b ? a : b;
      const float demand = m * v * v * kappa;
      ratio = demand == 0.0f ? 1024.0f : grip / demand;
      if (step < 0.4f) break;
      vp = v;
      rp = ratio;
      v += grip >= demand ? step : -step;
      step *= 0.5f;
    }
    if (ratio != rp) {
      float t = (ratio - 1.0f) / (ratio - rp);
      if (t < -1.0f) t = -1.0f;
      if (t > 2.0f) t = 2.0f;
      v += t * (vp - v);
    }
    p.limitSpeed.entries[i] = v > 0.0f ? v : 0.0f;
  }
  Sanitise(p.limitSpeed);

  float best;
  memcpy(&best, &key[kTablesKeyPower], sizeof best);  // MaxSpecificPowerOf, worked out for the key
  p.maxSpecificPower = best;
  p.maxBrakeDeceleration = PerformancetablesFinite(p.maxBrakeDeceleration);
  p.drivenRadius = PerformancetablesFinite(p.drivenRadius);
  p.resistance = PerformancetablesFinite(p.resistance);
  p.maxSpecificPower = PerformancetablesFinite(p.maxSpecificPower);
}

// ---- The driving queries ----

float Vehicle::GripMargin(float v, float e, const Vector3 &g, float c) const {
  const float m = TableMass();
  const float load = v * v * downforce - m * (v * v * e + g.y);
  const float side = m * (v * v * c - g.x);
  if (side < 0.0f) return LookupPerformanceTable(performance.corneringA, load) + side;
  return LookupPerformanceTable(performance.corneringB, load) - side;
}

float Vehicle::FindLimitSpeed(float e, const Vector3 &g, float c, float step) const {
  float guess = LookupPerformanceTable(performance.limitSpeed, std::fabs(c));
  if (!(guess <= kTopSpeed)) guess = kTopSpeed;
  float lo, hi;
  if (guess - 4.0f < 0.0f) lo = 0.0f, hi = 8.0f;
  else lo = guess - 4.0f, hi = guess + 4.0f;
  if (!(step > 0.0f)) step = 16.0f;
  for (;;) {
    const float mL = GripMargin(lo, e, g, c), mH = GripMargin(hi, e, g, c);
    // No case below holds for a non-number, and the search would never end.
    if (std::isnan(mL) || std::isnan(mH)) return 0.0f;
    if (mL * mH <= 0.0f) {
      if (mL == mH) return lo + (hi - lo) * 0.5f;
      return lo + (hi - lo) * mL / (mL - mH);
    }
    if (mL < 0.0f) {
      if (mL < mH) {
        if (hi >= kTopSpeed) return kTopSpeed;
        hi = hi + step < kTopSpeed ? hi + step : kTopSpeed;
      } else {
        if (lo <= 0.0f) return 0.0f;
        hi = lo;
        lo = lo - step > 0.0f ? lo - step : 0.0f;
      }
    } else {
      if (mL < mH) return kTopSpeed;
      if (hi >= kTopSpeed) return kTopSpeed;
      hi = hi + step < kTopSpeed ? hi + step : kTopSpeed;
    }
  }
}

float Vehicle::GetAvailableAcceleration(float v, float e, const Vector3 &g, float c) const {
  const float m = TableMass();
  const float load = v * v * downforce - m * (v * v * e + g.y);
  const float side = m * (v * v * c - g.x);
  float grip;
  const float left = GripLeft(performance, load, side, &grip);
  float a = 0.0f;
  if (left > 0.0f) {
    float engine = 0.0f;
    const float rho = wheelDrive == WHEELDRIVE_FRONT ? wheels[0].radius : wheels[2].radius;
    for (int i = 1; i <= forwardGears && rho > 0.0f; ++i) {
      const float speed = v / rho * gearRatios[i];
      if (speed < revLimit) {
        engine = GetEngineTorque(speed, 1.0f) * gearRatios[i] / (rho * m);
        break;
      }
    }
    const float traction = LookupPerformanceTable(performance.traction, load) / m * left;
    a = traction < engine ? traction : engine;
  }
  return a - performance.resistance * v * v / m - g.z;
}

float Vehicle::GetSteadyThrottle() const {
  if (ratio == 0.0f || torqueRange == 0.0f) return 0.0f;
  const Vector3 zAxis = {orientation.m[0][2], orientation.m[1][2], orientation.m[2][2]};
  const float u = localVelocity.z - Vector3::Dot(wind, zAxis);
  float t = (performance.resistance * u * u * performance.drivenRadius / ratio - torqueZero) / torqueRange;
  Clamp(t, 0.0f, 1.0f);
  return t;
}

float Vehicle::GetZeroTorqueThrottle() const {
  if (torqueRange == 0.0f) return 0.0f;
  float t = -torqueZero / torqueRange;
  Clamp(t, 0.0f, 1.0f);
  return t;
}

float Vehicle::GetLockBrakeFraction() const {
  float share = 0.0f;
  bool driven[VEHICLE_WHEELS] = {false, false, true, true};
  if (wheelDrive == WHEELDRIVE_FOUR) {
    share = 0.25f;
    driven[0] = driven[1] = true;
  } else {
    share = 0.5f;
    if (wheelDrive == WHEELDRIVE_FRONT) driven[0] = driven[1] = true, driven[2] = driven[3] = false;
  }
  float f[VEHICLE_WHEELS];
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const float top = brakeMax[i < 2 ? 0 : 1];
    const float inverse = top > 0.0f ? 1.0f / top : 0.0f;
    const float engine = driven[i] ? ratio * torqueZero * share : 0.0f;
    f[i] = (wheels[i].radius * wheels[i].gripCapacity + engine) * inverse;
  }
  float r = MaxOf4(f[0], f[1], f[2], f[3]);
  Clamp(r, 0.0f, 1.0f);
  return r;
}

float Vehicle::GetRevFraction() const {
  if (!(revLimit > 0.0f)) return 0.0f;
  float f = engineSpeed / revLimit;
  Clamp(f, 0.0f, 1.0f);
  return f;
}

float Vehicle::GetHeadingCosine() const {
  const float speed = velocity.Length();
  if (!(speed > 0.0f)) return 0.0f;
  const Vector3 zAxis = {orientation.m[0][2], orientation.m[1][2], orientation.m[2][2]};
  return -Vector3::Dot(velocity, zAxis) / speed;
}

void Vehicle::BuildWaypointSpeeds() {
  UpdatePerformanceTables(false);
  aiDatabase.ComputeSpeeds(*this);
  UpdatePerformanceTables(true);
}

}  // namespace ktrn
