// Building the simplified model from a car's description, setup and graphics geometry, and the
// operations that change a built model later: tyre compounds, the AI's performance scale,
// placing the car, restoring a saved state, removing a car that stays put, the garage level of
// detail and the substep loop.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/cipher.h"
#include "engine/crand.h"
#include "engine/scene/collision.h"
#include "engine/scene/instancegeometry.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "physics/rbsystem.h"
#include "physics/tiremanager.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

const float kGravity = 9.81f;
const float kCelsiusToKelvin = 273.16f;
const float kRevLimitLow = 1.0f;      // rad/s; the rev limit sizes the torque table
const float kRevLimitHigh = 5000.0f;
const int kRetireAccident = 6;  // the results' "Accident"

float GeneralValue(const CarSetup &s, int setting) { return float(s.general[setting].Value()); }
float WheelValue(const CarSetup &s, int wheel, int item) { return float(s.wheel[wheel][item].Value()); }
// The largest value a setting range offers.
float RangeTop(const SetupRange &r) { return float(r.base + double(r.count > 0 ? r.count - 1 : 0) * r.step); }

// The compound kind the graphics and the pit crew show for a compound's name.
int CompoundKind(const char *name) {
  static const char *const kinds[] = {"Hard Compound", "Medium Compound", "Soft Compound",
                                      "Intermediate Compound", "Wet Compound", "Monsoon Compound"};
  for (int k = 0; k < 6; ++k)
    if (name && CompareNoCase(name, kinds[k]) == 0) return k + 2;
  return 1;
}

// How much grip a session gives a compound: a test day's rubbered track is grippier, the first
// practice's green track less so.
float SessionGripFactor(int kind) {
  switch (kind) {
    case SESSION_TESTDAY: return 1.01f;
    case SESSION_PRACTICE1: return 0.99f;
    case SESSION_QUALIFY1: return 1.01f;
    case SESSION_WARMUP: return 1.005f;
    default: return 1.0f;
  }
}

Vector3 Plus(const Vector3 &a, const Vector3 &b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }

// The rigid-body model file of a car, loaded once for the build; null when it cannot be read.
RigidBodySystem *LoadBodyModel(const char *file) {
  if (!file || !file[0]) return nullptr;
  RigidBodySystem *system = new RigidBodySystem;
  if (system->Load(file, Cipher_DefaultKey()) != 0) {
    delete system;
    return nullptr;
  }
  return system;
}

void UnsprungOf(const RigidBodySystem *system, const float wheelHeights[VEHICLE_WHEELS], float *unsprung,
                float *height) {
  *unsprung = *height = 0.0f;
  if (!system) return;
  static const char *const names[VEHICLE_WHEELS][2] = {
      {"fl_wheel", "fl_spindle"}, {"fr_wheel", "fr_spindle"}, {"rl_wheel", "rl_spindle"}, {"rr_wheel", "rr_spindle"}};
  double m = 0.0, moment = 0.0;
  for (int i = 0; i < VEHICLE_WHEELS; ++i)
    for (const char *name : names[i]) {
      const RigidBody *b = system->FindBody(name);
      if (!b) continue;
      m += b->mass;
      moment += b->mass * double(wheelHeights[i]);
    }
  const RigidBody *axle = system->FindBody("rear_axle");
  if (axle) {
    // The axle sits where the file has it, moved as far as the rear wheels are moved.
    const RigidBody *rl = system->FindBody("rl_wheel"), *rr = system->FindBody("rr_wheel");
    double fileRear = 0.0;
    int n = 0;
    if (rl) fileRear += rl->position.y, ++n;
    if (rr) fileRear += rr->position.y, ++n;
    const double modelRear = 0.5 * (double(wheelHeights[2]) + double(wheelHeights[3]));
    const double shift = n > 0 ? modelRear - fileRear / n : 0.0;
    m += axle->mass;
    moment += axle->mass * (axle->position.y + shift);
  }
  *unsprung = float(m);
  if (m > 0.0) *height = float(moment / m);
}

float BallastOf(const RigidBodySystem *system, float added) {
  if (!system || !(added > 0.0f)) return 0.0f;
  const RigidBody *b = system->FindBody("penalty");
  return b ? float(b->position.y) : 0.4f;
}

// Moves two values apart or together about their middle until they lie `distance` apart, the
// first keeping its side of the second.
void Spread(float &a, float &b, float distance) {
  const float mid = 0.5f * (a + b);
  const float half = 0.5f * distance;
  if (a >= b) {
    a = mid + half;
    b = mid - half;
  } else {
    a = mid - half;
    b = mid + half;
  }
}

// The corner of the box (minimum x, y, z, maximum x, y, z) farthest along a direction.
Vector3 BoxSupport(const float box[6], const Vector3 &d) {
  return Vector3{d.x >= 0.0f ? box[3] : box[0], d.y >= 0.0f ? box[4] : box[1], d.z >= 0.0f ? box[5] : box[2]};
}

}  // namespace

// ---- The rigid-body model file ----

void Vehicle::GetUnsprungMass(const char *modelFile, const float wheelHeights[VEHICLE_WHEELS], float *unsprung,
                              float *height) const {
  RigidBodySystem *system = LoadBodyModel(modelFile);
  UnsprungOf(system, wheelHeights, unsprung, height);
  delete system;
}

float Vehicle::GetBallastHeight(const char *modelFile) const {
  RigidBodySystem *system = LoadBodyModel(modelFile);
  const float h = BallastOf(system, addedMass);
  delete system;
  return h;
}

// ---- Building ----

const float kServerModelWheels[VEHICLE_WHEELS][3] = {{0.789111f, -0.067998f, -1.28674f},
                                                     {-0.789111f, -0.067998f, -1.28674f},
                                                     {0.783679f, -0.06881f, 1.37225f},
                                                     {-0.783679f, -0.06881f, 1.37225f}};

int Vehicle::BuildModel(CarSetup &setup, const VehicleDesc &desc, const char *fileName) {
  if (!fileName) fileName = "";
  // The model divides by these; a description without them builds nothing.
  if (!(desc.mass > 0.0) || !(desc.inertia[0] > 0.0) || !(desc.inertia[1] > 0.0) || !(desc.inertia[2] > 0.0) ||
      !(desc.engineInertia > 0.0) || !(desc.clutchInertia > 0.0))
    return -1;

  // 1-2. Wheel geometry: the graphics' wheel centres, aligned and spread as the file asks.
  performanceScale = 1.0f;
  Vector3 c[VEHICLE_WHEELS];
  // The dedicated server has no wheels to measure: every car takes the same fixed positions.
  const bool serverRole = sessionRole.InServerRole();
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const float *p = serverRole ? kServerModelWheels[i] : graphics.wheels[i].tyre.position;
    c[i] = Vector3{p[0], p[1], p[2]};
  }
  if (desc.alignWheels) {
    for (int a = 0; a < 4; a += 2) {
      const float z = 0.5f * (c[a].z + c[a + 1].z);
      const float half = 0.5f * (c[a].x - c[a + 1].x);
      c[a].z = c[a + 1].z = z;
      c[a].x = half;
      c[a + 1].x = -half;
    }
  }
  // The file's track and wheelbase move the measured wheels; the server's fixed ones stay.
  if (desc.frontWheelTrack != 0.0 && !serverRole) Spread(c[0].x, c[1].x, float(desc.frontWheelTrack));
  if (desc.rearWheelTrack != 0.0 && !serverRole) Spread(c[2].x, c[3].x, float(desc.rearWheelTrack));
  // The car looks along its negative z axis: with no graphics to place them (both wheels of a
  // side at the same z) the front wheel goes ahead, to the lower z, not behind the rear one.
  if (desc.leftWheelBase != 0.0 && !serverRole) Spread(c[2].z, c[0].z, float(desc.leftWheelBase));
  if (desc.rightWheelBase != 0.0 && !serverRole) Spread(c[3].z, c[1].z, float(desc.rightWheelBase));
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    graphics.wheels[i].tyre.position[0] = c[i].x;
    graphics.wheels[i].tyre.position[2] = c[i].z;
  }

  // 3. Tyres.
  tireBrand = tireManager.FindBrand(desc.tireBrand);
  if (!tireBrand) TRACE(1, "%s: unknown tyre brand \"%s\": the car has no tyres", fileName, desc.tireBrand);
  const int frontCompound = setup.general[SET_FRONTTIRECOMPOUND].index;
  if (frontCompound >= 0)
    for (int i = 0; i < VEHICLE_WHEELS; ++i) SetTireCompound(i, frontCompound, false);

  // 4. Weight distribution.
  const float right = GeneralValue(setup, SET_CGRIGHT), rear = GeneralValue(setup, SET_CGREAR);
  const float shares[VEHICLE_WHEELS] = {(1.0f - rear) * (1.0f - right), (1.0f - rear) * right, rear * (1.0f - right),
                                        rear * right};
  const float weight = (float(desc.mass) + addedMass) * kGravity;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    wheels[i].loadShare = shares[i];
    wheels[i].staticLoad = weight * shares[i];
  }
  const float xl = 0.5f * (c[0].x + c[2].x), xr = 0.5f * (c[1].x + c[3].x);
  const float cgX = xl + right * (xr - xl);
  const float cgZ = (1.0f - rear) * 0.5f * (c[0].z + c[1].z) + rear * 0.5f * (c[2].z + c[3].z);

  // 5. Centre of gravity: fuel at its tank, the sprung body at CGHeight, the unsprung parts at
  // their heights and the added mass at the ballast.
  const float litres = GeneralValue(setup, SET_FUEL);
  const float fuelMass = litres * FUEL_DENSITY + 1.0f;
  const float floor = shape.lowestPoint - float(desc.graphicalOffset[1]);
  float wheelHeights[VEHICLE_WHEELS];
  for (int i = 0; i < VEHICLE_WHEELS; ++i) wheelHeights[i] = c[i].y;
  RigidBodySystem *bodies = LoadBodyModel(desc.physicalModelFilePath.Get());
  float unsprung, unsprungHeight;
  UnsprungOf(bodies, wheelHeights, &unsprung, &unsprungHeight);
  const float ballastHeight = BallastOf(bodies, addedMass);
  delete bodies;
  const float m = float(desc.mass);
  const float cgHeight = (fuelMass * (floor + float(desc.fuelTankPos[1])) + (m - unsprung) * (float(desc.cgHeight) + floor) +
                          unsprung * unsprungHeight + addedMass * ballastHeight) /
                         (fuelMass + m + addedMass);
  const float boxMidX = 0.5f * (shape.rootBounds[0] + shape.rootBounds[3]);
  cgOffset = Vector3{float(desc.graphicalOffset[0]) - (boxMidX + cgX), -cgHeight, float(desc.graphicalOffset[2]) - cgZ};
  if (control == CONTROL_PLAYER) HighDetailCentreOffset(cgOffset);
  shape.bodyOffset[0] = cgOffset.x;
  shape.bodyOffset[1] = cgOffset.y;
  shape.bodyOffset[2] = cgOffset.z;
  referenceHeight = cgHeight - floor;
  for (int i = 0; i < VEHICLE_WHEELS; ++i)
    referenceHeight += 0.75f * shares[i] * WheelValue(setup, i, WSET_RIDEHEIGHT);

  // 6. Springs and dampers, pulled towards their mean.
  float spring[VEHICLE_WHEELS], slow[VEHICLE_WHEELS], fast[VEHICLE_WHEELS];
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const WheelDesc &wd = desc.wheels[i];
    spring[i] = WheelValue(setup, i, WSET_SPRING) * float(wd.springMult);
    slow[i] = 0.5f * (WheelValue(setup, i, WSET_SLOWBUMP) + WheelValue(setup, i, WSET_SLOWREBOUND)) * float(wd.damperMult);
    fast[i] = 0.5f * (WheelValue(setup, i, WSET_FASTBUMP) + WheelValue(setup, i, WSET_FASTREBOUND)) * float(wd.damperMult);
  }
  const float even = float(desc.aiEvenSuspension);
  for (float *v : {spring, slow, fast}) {
    const float mean = 0.25f * (v[0] + v[1] + v[2] + v[3]);
    for (int i = 0; i < VEHICLE_WHEELS; ++i) v[i] += (mean - v[i]) * even;
  }

  // 7. Each wheel: tyre spring in series with the suspension, its height and its mount.
  const float ambient = trackConditions.conditions.ambientTemperature + kCelsiusToKelvin;
  const float springShare = float(desc.aiSpringRate);
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    VehicleWheel &w = wheels[i];
    const WheelDesc &wd = desc.wheels[i];
    w.velocity = w.normal = w.tyreForce = w.contactPoint = Vector3{0, 0, 0};
    w.verticalForce = w.deflection = w.compression = w.sliding = 0.0f;
    w.usage = 1.0f;
    w.gripCapacity = 0.0f;
    w.leaf = nullptr;
    w.onGround = 0;
    w.tyreTemperature = ambient;
    w.brakeTemperature = ambient;
    w.baseInertia = w.inertia = 2.0f * float(wd.spinInertia);
    w.inverseInertia = w.inertia > 0.0f ? 1.0f / w.inertia : 0.0f;
    w.substep = substepLengths[0];

    const TireModel *tyre = nullptr;
    if (tireBrand && compound >= 0 && compound < tireBrand->compoundCount) tyre = &tireBrand->compounds[compound].tires[i];
    const TireModel fallback;
    const double kt = (tyre ? tyre : &fallback)->SpringRateAtPressure(WheelValue(setup, i, WSET_PRESSURE));
    const double k = spring[i];
    const double kc = k * kt / (k + kt);
    float staticDeflection = 0.0f;
    if (!(kc > 0.0) || !std::isfinite(kc)) {
      TRACE(1, "%s: wheel %d has no working spring (spring %g, tyre %g): it carries no spring load", fileName, i, k, kt);
      w.springRate = 0.0f;
      w.deflectionRatio = 0.0f;
    } else {
      w.springRate = float(kc) * springShare;
      w.deflectionRatio = float(kt / (k + kt));
      staticDeflection = w.staticLoad / float(kc);
    }
    w.damperRate = fast[i] * float(desc.aiDamperFast) + slow[i] * float(desc.aiDamperSlow);
    w.normalSpeedLimit = float(std::fabs(wd.travel.bumpStage2 - wd.travel.reboundStage2) + 0.5);
    const float y = floor - WheelValue(setup, i, WSET_RIDEHEIGHT) + w.radius - staticDeflection;
    w.mountX = c[i].x + cgOffset.x;
    w.centreHeight = w.shownHeight = y + cgOffset.y;
    w.mountZ = c[i].z + cgOffset.z;
    float toe = GeneralValue(setup, i < 2 ? SET_FRONTTOEIN : SET_REARTOEIN);
    if (i == 1 || i == 3) toe = -toe;
    float camber = WheelValue(setup, i, WSET_CAMBER);
    if (i == 0 || i == 2) camber = -camber;
    // The wheel's centre relative to the centre of gravity; the graphics take off their offset.
    const float where[3] = {w.mountX, w.centreHeight, w.mountZ};
    graphics.InitWheelRecord(i, where, 0.0f, toe, camber);
  }

  // 8. The load carried past the springs: weights of the vertical force and of the pitch and
  // roll torques.
  const float direct = 1.0f - springShare;
  const float axleGap = wheels[0].mountZ - wheels[2].mountZ;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    VehicleWheel &w = wheels[i];
    const float other = i < 2 ? wheels[2].mountZ : wheels[0].mountZ;
    w.shareWeights[0] = axleGap != 0.0f ? -0.5f * direct * std::fabs(other / axleGap) : 0.0f;
    w.shareWeights[1] = w.mountZ != 0.0f ? 0.25f * direct / w.mountZ : 0.0f;
    w.shareWeights[2] = w.mountX != 0.0f ? -0.25f * direct / w.mountX : 0.0f;
    w.aeroShare = 0.0f;
  }

  // 9. Fuel.
  const SetupRange &fuelRange = setup.general[SET_FUEL];
  fuel = litres;
  fuelCapacity = RangeTop(fuelRange);
  inverseFuelCapacity = fuelCapacity > 0.0f ? 1.0f / fuelCapacity : 0.0f;
  fuelRate = surfaceTable.AIFuelMult * float(desc.fuelConsumption) * playerFile.aiAdditionalFuelMult.value *
             float(playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value);
  fuelEstimate = float(desc.fuelEstimate);
  fuelUseFactor = float(desc.fuelConsumption);

  // 10. Mass, inertia, steering.
  mass = m;
  UpdateMass();
  inertia = Vector3{float(desc.inertia[0]), float(desc.inertia[1]), float(desc.inertia[2])};
  inverseInertia = Vector3{1.0f / inertia.x, 1.0f / inertia.y, 1.0f / inertia.z};
  torqueFactor = Vector3{float(desc.aiTorqueStab[0]), float(desc.aiTorqueStab[1]), float(desc.aiTorqueStab[2])};
  steeringLock = RangeTop(setup.general[SET_STEERLOCK]);
  effectLevels.steeringLock = steeringLock;

  // 11. Anti-roll.
  antiRoll = float((desc.GetFrontAntiSwayRate(setup.general[SET_FRONTANTISWAY].Value()) +
                    desc.GetRearAntiSwayRate(setup.general[SET_REARANTISWAY].Value())) *
                   desc.aiSpringRate * 0.25);

  // 12. Engine.
  engineSpeed = 0.0f;
  engineInertia = float(desc.engineInertia + desc.clutchInertia);
  inverseEngineInertia = 1.0f / engineInertia;
  revLimit = GeneralValue(setup, SET_REVLIMIT);
  if (!(revLimit >= kRevLimitLow && revLimit <= kRevLimitHigh)) {
    const float given = revLimit;
    revLimit = !(revLimit >= kRevLimitLow) ? kRevLimitLow : kRevLimitHigh;
    TRACE(1, "%s: rev limit %g rad/s is outside %g..%g; %g is used", fileName, given, kRevLimitLow, kRevLimitHigh,
          revLimit);
  }
  idleSpeed = float(0.5 * (desc.idleRPMLogic[0] + desc.idleRPMLogic[1]));
  wheelDrive = desc.wheelDrive;
  hasLimiter = desc.speedLimiter ? 1 : 0;
  limiterOn = 0;
  launch = desc.launchEfficiency > 0.0 ? 1 : 0;
  const float u = randomSource.Uniform();
  launchSpeed = float(desc.launchRPMLogic[0] + double(u) * (desc.launchRPMLogic[1] - desc.launchRPMLogic[0]));
  if (launchSpeed < idleSpeed) launchSpeed = idleSpeed;
  if (launchSpeed > revLimit) launchSpeed = revLimit;
  launchLimit = revLimit;
  for (int k = 0; k < 3; ++k) starterTiming[k] = float(desc.starterTiming[k]);
  startTimer = 0.0f;

  // 13. Torque table: a pair every 32 rad/s up to past the rev limit.
  delete[] torqueTable;
  torqueCount = 2 + int(revLimit / 25.6f);
  torqueTable = new float[2 * torqueCount];
  for (int i = 0; i < torqueCount; ++i) {
    double off, full;
    desc.GetEngineTorque(32.0 * i, &off, &full);
    torqueTable[2 * i] = float(off - desc.clutchFriction);
    torqueTable[2 * i + 1] = float(full - off);
  }

  // 14-15. Gears and shift points.
  forwardGears = desc.forwardGears;
  if (forwardGears < 0) forwardGears = 0;
  if (forwardGears > VEHICLE_GEARS - 1) forwardGears = VEHICLE_GEARS - 1;
  for (int i = 0; i < VEHICLE_GEARS; ++i)
    gearRatios[i] = i <= forwardGears ? float(setup.GetSettingValue(SET_REVERSE + i)) : 0.0f;
  upshiftTime = float(desc.upshiftClutchTime * 0.4 + desc.upshiftDelay);
  downshiftTime = float(desc.downshiftClutchTime * 0.4 + desc.downshiftDelay);
  upshiftSpeed = revLimit * float(desc.upshiftAlgorithm[0]);
  if (desc.upshiftAlgorithm[1] > 0.0) {
    const SetupRange &r = setup.general[SET_REVLIMIT];
    upshiftSpeed = float(desc.upshiftAlgorithm[1] + r.index * r.step);
  }
  const float lowest = idleSpeed * 1.03f;
  for (float &s : downshiftSpeeds) s = lowest;
  const float d0 = float(desc.downshiftAlgorithm[0]), d1 = float(desc.downshiftAlgorithm[1]);
  for (int k = 2; k <= forwardGears; ++k) {
    float s = gearRatios[k - 1] != 0.0f ? gearRatios[k] / gearRatios[k - 1] * upshiftSpeed : 0.0f;
    const float span = gearRatios[forwardGears - 1] - gearRatios[1];
    const float t = span != 0.0f ? (gearRatios[k - 1] - gearRatios[1]) / span : 1.0f;
    s *= d1 + t * (d0 - d1);
    downshiftSpeeds[k] = s > lowest ? s : lowest;
  }
  gear = requestedGear = 0;
  previousGear = -2;
  shiftTimer = 0.0f;
  ratio = 0.0f;

  // Brakes, per axle as the mean of its two wheels.
  for (int a = 0; a < 2; ++a) {
    const WheelDesc &l = desc.wheels[2 * a], &r = desc.wheels[2 * a + 1];
    brakeMax[a] = float(0.5 * (l.brakeTorque + r.brakeTorque));
    brakeBase[a] = float(0.5 * (l.frictionTorque + r.frictionTorque));
    brakeHeating[a] = float(0.5 * (l.brakeHeating + r.brakeHeating));
    brakeCooling[a][0] = float(0.5 * (l.brakeCooling[0] + r.brakeCooling[0]));
    brakeCooling[a][1] = float(0.5 * (l.brakeCooling[1] + r.brakeCooling[1]));
  }

  // 16. Aerodynamics at the ride height.
  float rideSum = 0.0f;
  for (int i = 0; i < VEHICLE_WHEELS; ++i) rideSum += WheelValue(setup, i, WSET_RIDEHEIGHT);
  const float h = 0.1f * rideSum;
  float leftDrag, leftLift, rightDrag, rightLift;
  desc.leftFender.GetFlareAero(GeneralValue(setup, SET_LEFTFENDERFLARE), &leftDrag, &leftLift);
  desc.rightFender.GetFlareAero(GeneralValue(setup, SET_RIGHTFENDERFLARE), &rightDrag, &rightLift);
  float wingLift, wing[3], rearLift, rearWing[3], bodyLift, body[3];
  desc.GetFrontWingAero(GeneralValue(setup, SET_FW), h, &wingLift, wing);
  desc.GetRearWingAero(GeneralValue(setup, SET_RW), &rearLift, rearWing);
  desc.GetBodyAero(GeneralValue(setup, SET_BRAKEDUCT), GeneralValue(setup, SET_RADIATOR), h, &bodyLift, body);
  const float diffuser = desc.GetDiffuserAero(h);
  for (int a = 0; a < 3; ++a) drag[a] = leftDrag + rightDrag + wing[a] + rearWing[a] + body[a];
  builtDrag = drag[2];
  downforce = -(diffuser + bodyLift + wingLift + rearLift + leftLift + rightLift);
  builtDownforce = downforce;
  bodyDownforce = -(diffuser + bodyLift);
  const float middle = 0.25f * (wheels[0].mountZ + wheels[1].mountZ + wheels[2].mountZ + wheels[3].mountZ);
  float arm = 0.0f;
  if (downforce != 0.0f) {
    const float zf = middle + float(desc.frontWing.center[2]), zr = middle + float(desc.rearWing.center[2]);
    const float zb = middle + float(desc.body.center[2]), zd = middle + float(desc.diffuser.center[2]);
    arm = -(diffuser * zd + bodyLift * zb + rearLift * zr + wingLift * zf) / downforce;
  }
  downforceArm = arm + (float(desc.aiDownforceZArm) - arm) * float(desc.aiDownforceBias);
  aeroDamage = aeroDamageBase = 0.0f;
  downforceFactor = downforceFactors[0] = downforceFactors[1] = 1.0f;

  // 17. Damage parts, relative to the centre of gravity.
  damage = desc.damage;
  const auto place = [&](float p[3], const GraphicsPart &part) {
    if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && part.instance)
      for (int k = 0; k < 3; ++k) p[k] = part.position[k];
    p[0] += cgOffset.x;
    p[1] += cgOffset.y;
    p[2] += cgOffset.z;
  };
  place(damage.frontWingPos, graphics.frontWing);
  place(damage.rearWingPos, graphics.rearWing);
  for (int k = 0; k < DAMAGE_PARTS; ++k) place(damage.partPos[k], graphics.debris[k]);

  // 18. Bookkeeping.
  nearestWaypoint = lapDistanceWaypoint = nullptr;
  pointAhead = Vector3{0, 0, 0};
  pointAheadWorld = position;
  timingLookSet = false;
  wheelCentre = Vector3{0, 0, 0};
  for (const VehicleWheel &w : wheels) wheelCentre = Plus(wheelCentre, Vector3{w.mountX, w.centreHeight, w.mountZ});
  wheelCentre = Vector3{0.25f * wheelCentre.x, 0.25f * wheelCentre.y, 0.25f * wheelCentre.z};

  // 19. Feelers: the dedicated server has no body to find contact points on.
  if (!serverRole) {
    BuildFeelers(desc);
  } else {
    for (int k = 0; k < FEELER_POINTS; ++k) feelers[k] = registryFeelers[k] = Vector3{0.0f, 0.0f, 0.0f};
    wingFeeler = 0;
    boundingRadius = 0.1f;  // as the feelers' rule gives it for no points
  }

  // 20. Where the engine breathes and sounds.
  const Vector3 rearMid{0.5f * (wheels[2].mountX + wheels[3].mountX), -float(desc.cgHeight),
                        0.5f * (wheels[2].mountZ + wheels[3].mountZ)};
  emissionPoint = Plus(rearMid, Vector3{float(desc.engineEmission[0]), float(desc.engineEmission[1]),
                                        float(desc.engineEmission[2])});
  engineSoundPoint =
      Plus(rearMid, Vector3{float(desc.engineSound[0]), float(desc.engineSound[1]), float(desc.engineSound[2])});

  // The engine-sound range the rev part of the engine's volume runs over.
  sound.engineMaxSpeed = revLimit * 1.02f;
  sound.engineMinSpeed = float(desc.idleRPMLogic[0]) * 0.94f;
  sound.SetEngineRange();

  // 21. Failures and counters.
  failureState = FAILURE_NONE;
  for (float &e : engineFailure) e = 0.0f;
  for (float &t : failureTimers) t = -1.0f;
  gearboxFailed = 0;
  SetupLifetimes(desc);
  lastSoundEvent = -FLT_MAX;
  horn = 0;
  tcSoundLevel = 0.0f;
  frameCounter = CRand();

  // 22. The wheel speed at the rev limit in top gear.
  const float top = gearRatios[forwardGears];
  wheelSpeedLimit = top != 0.0f ? revLimit / top : 0.0f;

  // 23. Undertray points about the axles.
  const Vector3 frontMid{0.5f * (wheels[0].mountX + wheels[1].mountX), 0.5f * (wheels[0].centreHeight + wheels[1].centreHeight),
                         0.5f * (wheels[0].mountZ + wheels[1].mountZ)};
  const Vector3 rearAxle{0.5f * (wheels[2].mountX + wheels[3].mountX), 0.5f * (wheels[2].centreHeight + wheels[3].centreHeight),
                         0.5f * (wheels[2].mountZ + wheels[3].mountZ)};
  const Vector3 between{0.5f * (frontMid.x + rearAxle.x), 0.5f * (frontMid.y + rearAxle.y), 0.5f * (frontMid.z + rearAxle.z)};
  for (int k = 0; k < UNDERTRAY_POINTS; ++k) {
    Vector3 base = between;
    if (desc.undertrayCornersOnly && k < 4) base = k < 2 ? frontMid : rearAxle;
    undertray[k] = Vector3{float(desc.undertray[k][0]) + base.x, float(desc.undertray[k][1]) + base.y,
                           float(desc.undertray[k][2]) + base.z + 1.0f};
  }

  // 24. The pit menu and the race's planned stops follow the setup the car was built with.
  pitAction.ApplyVehicleSetup(setup);
  return 0;
}

void Vehicle::BuildFeelers(const VehicleDesc &desc) {
  const float *box = shape.rootBounds;
  const int flags = desc.feelerFlags;
  const auto bodySupport = [&](const Vector3 &d) {
    if (!graphics.root.instance) return BoxSupport(box, d);
    Vector3 s;
    FindInstanceSupportPoint(graphics.root.instance, d, s);
    return s;
  };
  const auto partSupport = [&](const GraphicsPart &part, const Vector3 &d, Vector3 &out) {
    if (!part.instance) return false;
    FindInstanceSupportPoint(part.instance, d, out);
    out = Plus(out, Vector3{part.position[0], part.position[1], part.position[2]});
    return true;
  };
  Vector3 f[FEELER_POINTS];
  // Corners: the outermost of body, wheel and (in front) wing.
  for (int k = 0; k < 4; ++k) {
    const float sx = (k == 0 || k == 2) ? 1.0f : -1.0f, sz = k < 2 ? -1.0f : 1.0f;
    const Vector3 d{sx, 0.0f, sz};
    Vector3 best = bodySupport(d), p;
    const float *wheel = graphics.wheels[k].tyre.position;
    const Vector3 wheelPoint{wheel[0], wheel[1], wheel[2]};
    Vector3 candidates[2];
    int n = 0;
    candidates[n++] = partSupport(graphics.wheels[k].tyre, d, p) ? p : wheelPoint;
    if (k < 2 && partSupport(graphics.frontWing, d, p)) candidates[n++] = p;
    for (int j = 0; j < n; ++j) {
      if (candidates[j].x * sx > best.x * sx) best.x = candidates[j].x;
      if (candidates[j].z * sz > best.z * sz) best.z = candidates[j].z;
    }
    best.y = 0.0f;
    if (flags & 1) {
      best.x = 0.62f * (sx > 0.0f ? box[3] : box[0]) + 0.38f * best.x;
      best.z = 0.62f * (sz > 0.0f ? box[5] : box[2]) + 0.38f * best.z;
    }
    if (flags & 2) best.y = -0.015f;
    if (flags & 4) best.x += 0.06f * sx;
    f[k] = best;
  }
  // Front, rear, right and left from the body's extent.
  f[4] = Vector3{0.0f, 0.0f, box[2]};
  f[5] = Vector3{0.0f, 0.0f, box[5]};
  f[6] = Vector3{box[0], 0.0f, 0.0f};
  f[7] = Vector3{box[3], 0.0f, 0.0f};
  if (flags & 2)
    for (int k = 4; k < 8; ++k) f[k].y -= 0.015f;
  if (flags & 4) {
    f[6].x -= 0.07f;
    f[7].x += 0.07f;
  }
  // Top feelers: the body's highest points tilted sideways and along; the rear wing may stand
  // higher than the body behind.
  wingFeeler = 0;
  const float side = (flags & 8) ? 0.5f : 0.1f, ahead = (flags & 8) ? -0.1f : 0.0f;
  for (int k = 0; k < 4; ++k) {
    const bool rearOne = k >= 2;
    const Vector3 d{(k % 2 == 0) ? side : -side, 1.0f, rearOne ? 0.8f : ahead};
    Vector3 top = bodySupport(d), p;
    if (rearOne && partSupport(graphics.rearWing, d, p) && Vector3::Dot(p, d) > Vector3::Dot(top, d)) {
      top = p;
      wingFeeler = 1;
    }
    if (flags & 4) {
      if (rearOne) {
        top.y += 0.4f;
      } else {
        top.y += 0.2f;
        top.z -= 0.25f;
      }
    }
    f[8 + k] = top;
  }
  f[12] = Vector3{0.0f, 0.5f * (cgOffset.y + box[1]), 0.0f};

  boundingRadius = 0.0f;
  for (int k = 0; k < FEELER_POINTS; ++k) {
    const float *given = desc.feelers[k];
    if (given[0] != 0.0f || given[1] != 0.0f || given[2] != 0.0f) {
      feelers[k] = Plus(Vector3{given[0], given[1], given[2]}, cgOffset);
      if (desc.feelersAtCGHeight && k < 8) feelers[k].y = 0.0f;
    } else {
      feelers[k] = Plus(f[k], cgOffset);
    }
    const float r = feelers[k].Length();
    if (r > boundingRadius) boundingRadius = r;
    registryFeelers[k] = Plus(feelers[k], Vector3{0.0f, 0.0f, 1.0f});
  }
  boundingRadius += 0.1f;
}

// ---- Tyres ----

void Vehicle::SetTireCompound(int wheel, int index, bool rebuild) {
  if (wheel < 0 || wheel >= VEHICLE_WHEELS) return;
  compound = index;
  if (!tireBrand) return;
  const TireCompound *c = tireBrand->GetCompound(index);
  if (!c) return;
  const TireModel &t = c->tires[wheel];
  if (!(t.radius > 0.0)) {
    TRACE(1, "Tire brand %s: compound %d has no radius; wheel %d keeps its tyre", tireBrand->name.Get(), index, wheel);
    return;
  }
  VehicleWheel &w = wheels[wheel];
  graphics.SetTyreCompound(CompoundKind(c->name.Get()));
  const double kt190 = t.SpringRateAtPressure(190.0);
  w.rollingResistance = kt190 > 0.0 ? float(t.rollingResistance / kt190) : 0.0f;
  w.radius = float(0.98 * (t.radius + 50.0 / t.radius * t.radiusGrowth));
  const double f = SessionGripFactor(game.sessionKind) * t.aiGripMult * 0.5;
  w.dryGrip = float(f * (t.dryLateralGrip + t.dryLongitudinalGrip));
  w.wetGrip = float(f * (t.wetLateralGrip + t.wetLongitudinalGrip));
  w.grip = w.dryGrip * performanceScale;
  w.treadGrip = 1.0f;
  w.punctured = 0;
  w.wearRate = float(t.aiWear) * surfaceTable.AITireWear;
  w.slipStiffness = t.aiPeakSlip > 0.0 ? float(1.0 / t.aiPeakSlip) : 17.5f;
  w.loadCap = t.aiSensitivity[1] > 0.0 ? float(t.aiSensitivity[1]) : FLT_MAX;
  w.loadSensitivity = float(t.aiSensitivity[0] - 1.0) / w.loadCap;
  if (rebuild) UpdatePerformanceTables(true);
  if (control == CONTROL_PLAYER && IsLocalPlayerCar()) SetHighDetailCompound(wheel, index);
}

void Vehicle::SetTireCompounds(int front, int rear, bool rebuild) {
  if (front >= 0) {
    SetTireCompound(0, front, false);
    SetTireCompound(1, front, false);
  }
  if (rear >= 0) {
    SetTireCompound(2, rear, false);
    SetTireCompound(3, rear, false);
  }
  if (rebuild) UpdatePerformanceTables(true);
}

void Vehicle::SetPerformanceScale(float scale) {
  const float b = performanceScale != 0.0f ? scale / performanceScale : 1.0f;
  for (VehicleWheel &w : wheels) w.grip *= b;
  const int calibration = playerFile.aiPowerCalibration.value;
  if ((calibration & 1) && torqueTable) {
    const float power = std::pow(b, 0.45f);
    for (int i = 0; i < torqueCount; ++i) {
      const float closed = torqueTable[2 * i];
      torqueTable[2 * i + 1] = (closed + torqueTable[2 * i + 1]) * power - closed;
    }
  }
  if (calibration & 2) {
    const float gearing = std::pow(b, 0.27f);
    for (int g = 1; g <= forwardGears; ++g) gearRatios[g] /= gearing;
    previousGear = -2;
  }
  if (calibration & 4) fuelRate *= std::pow(b, 0.25f);
  performanceScale = scale;
  UpdatePerformanceTables(true);
}

// ---- Placing ----

int Vehicle::SetPose(const Vector3 &point, const Vector3 &eulerAngles) {
  EulerToMatrix(eulerAngles, orientation);
  angles = eulerAngles;
  const Vector3 reference{0.0f,
                          0.5f * (wheels[0].centreHeight - wheels[0].radius + wheels[1].centreHeight - wheels[1].radius),
                          shape.bodyOffset[2]};
  Vector3 turned;
  orientation.Transform(reference, turned);
  position = Vector3{point.x - turned.x, point.y - turned.y, point.z - turned.z};
  return AfterPlacing();
}

int Vehicle::SetPose(const Vector3 &point, const Matrix3 &orient) {
  Vector3 e;
  OrientationAngles(orient, e);
  return SetPose(point, e);
}

int Vehicle::SetPoseDirect(const Vector3 &bodyPosition, const Vector3 &eulerAngles) {
  EulerToMatrix(eulerAngles, orientation);
  angles = eulerAngles;
  position = bodyPosition;
  return AfterPlacing();
}

int Vehicle::AfterPlacing() {
  nearestWaypoint = lapDistanceWaypoint = nullptr;
  timingLookSet = false;
  GetNearestWaypoint();
  GetCentrePoint(referencePoint, referenceVelocity);
  // The dedicated server has no local driver's high-detail model to place.
  if (control == CONTROL_PLAYER && IsLocalPlayerCar() && !sessionRole.InServerRole()) return PlaceHighDetail();
  return control;
}

void Vehicle::ResetToTrack() {
  const float mph = velocity.Length() * 2.2369363f;
  if (!(mph < 1.0f) || pitAction.state == PIT_ON_PIT_LANE || IsInGarage()) return;
  PlaceBesideTrack();
}

bool Vehicle::PlaceBesideTrack() {
  // Without the waypoint database there is nothing to put the car by.
  const Waypoint *w = GetNearestWaypoint();
  if (!w) return false;
  if (Instance *root = graphics.root.instance) root->ClearCollisionContact(COLLISION_ALL_POINTS);
  const float side = w->width[0] > w->width[1] ? 1.0f - w->width[0] : w->width[1] - 1.0f;
  Vector3 point{w->pos.x + side * w->perp.x, w->pos.y + side * w->perp.y, w->pos.z + side * w->perp.z};
  HTreeQuery q;
  q.x = point.x;
  q.y = point.y + 3.0;
  q.z = point.z;
  q.maxAbove = 0.0;
  q.best = 1e37;
  q.height = 0.0;
  q.leaf = nullptr;
  if (hTree.FindSurface(q)) point.y = float(q.height) + 0.1f;
  const Vector3 angles{0.0f, atan2f(-w->toNext.x, -w->toNext.z), 0.0f};
  StopMotion();
  SetPose(point, angles);
  return true;
}

void Vehicle::SetForwardSpeed(float speed) {
  const Vector3 forward{-orientation.m[0][2] * speed, -orientation.m[1][2] * speed, -orientation.m[2][2] * speed};
  SetVelocity(forward);
}

void Vehicle::SaveState(VehicleModelRecord &r) const {
  r.fuel = fuel;
  r.damage = damage;
  r.failureState = failureState;
  r.bodyDownforce = bodyDownforce;
  for (int k = 0; k < VEHICLE_EXHAUSTS; ++k) r.engineFailure[k] = engineFailure[k];
  r.startTimer = startTimer;
  r.crankingTime = starterTiming[2];
  for (int k = 0; k < VEHICLE_LIFETIMES; ++k) r.lifetimes[k] = lifetimes[k];
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const VehicleWheel &w = wheels[i];
    VehicleModelRecord::Tyre &t = r.tyres[i];
    t.treadGrip = w.treadGrip;
    t.punctured = w.punctured ? 1.0f : 0.0f;
    t.springRate = w.springRate;
    t.damperRate = w.damperRate;
    t.dryGrip = w.dryGrip;
    t.wetGrip = w.wetGrip;
    t.grip = w.grip;
    t.temperature = w.tyreTemperature;
  }
  r.compound = compound;
  const Vector3 *v[5] = {&localVelocity, &angularVelocity, &position, &angles, &velocity};
  float *out[5] = {r.localVelocity, r.angularVelocity, r.position, r.angles, r.velocity};
  for (int k = 0; k < 5; ++k) {
    out[k][0] = v[k]->x;
    out[k][1] = v[k]->y;
    out[k][2] = v[k]->z;
  }
}

void Vehicle::RestoreState(const VehicleModelRecord &r) {
  SetFuel(r.fuel);
  damage = r.damage;
  failureState = r.failureState;
  bodyDownforce = r.bodyDownforce;
  for (int k = 0; k < VEHICLE_EXHAUSTS; ++k) engineFailure[k] = r.engineFailure[k];
  startTimer = r.startTimer;
  starterTiming[2] = r.crankingTime;
  for (int k = 0; k < VEHICLE_LIFETIMES; ++k) lifetimes[k] = r.lifetimes[k];
  for (int i = 0; i < VEHICLE_WHEELS; ++i) SetTireCompound(i, r.compound, false);
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    VehicleWheel &w = wheels[i];
    const VehicleModelRecord::Tyre &t = r.tyres[i];
    w.treadGrip = t.treadGrip;
    w.punctured = t.punctured != 0.0f ? 1 : 0;
    w.springRate = t.springRate;
    w.damperRate = t.damperRate;
    w.dryGrip = t.dryGrip;
    w.wetGrip = t.wetGrip;
    w.grip = t.grip;
    w.tyreTemperature = t.temperature;
  }
  localVelocity = Vector3{r.localVelocity[0], r.localVelocity[1], r.localVelocity[2]};
  angularVelocity = Vector3{r.angularVelocity[0], r.angularVelocity[1], r.angularVelocity[2]};
  SetPose(Vector3{r.position[0], r.position[1], r.position[2]}, Vector3{r.angles[0], r.angles[1], r.angles[2]});
  SetVelocity(Vector3{r.velocity[0], r.velocity[1], r.velocity[2]});
}

void Vehicle::CheckStationary(float dt) {
  const float previous = removalTimer;
  removalTimer = 0.0f;
  const Vector3 moved{position.x - removalSpot.x, position.y - removalSpot.y, position.z - removalSpot.z};
  const bool away = moved.LengthSquared() > 1.0f;
  const int finish = owner ? owner->scoring.finishStatus : FINISH_RUNNING;
  // A car held in its pit box, for its service or after it until the lane behind it is clear,
  // is not stranded there.
  const bool heldInBox = pitAction.state == PIT_IN_BOX || (owner && owner->mode == MODE_IN_PIT_BOX);

  if (finish != FINISH_RUNNING || heldInBox) {
    if (control != CONTROL_AI || finish == FINISH_RETIRED) return;
    if (away) {
      removalSpot = position;
    } else {
      removalTimer = previous + dt;
      if (removalTimer > 15.0f) {
        removalTimer = 0.0f;
        for (float &e : engineFailure) e = 0.0f;
      }
    }
    return;
  }
  if (away) {
    removalSpot = position;
    return;
  }
  // A driver waiting for a timed event is left alone; so is the player's car with the aid that
  // keeps it, or with its engine running on all its wheels.
  if (control == CONTROL_PLAYER) {
    if (playerFile.keepDrivingAfterFinish.value) return;
    if (engineSpeed > 0.1f && (view.partFlags & 0xF) == 0xF) return;
  }
  if (game.phase != PHASE_RUN || game.sessionPhase < SPHASE_GREEN || game.sessionPhase >= SPHASE_OVER) return;
  if (control == CONTROL_PLAYER && sessionRole.IsMultiplayer() && pitAction.state == PIT_IN_BOX) return;
  // A car parked in its garage between its runs is where it belongs.
  if (IsInGarage()) return;
  removalTimer = previous + dt;
  if (removalTimer < playerFile.vehicleRemoval.value) return;

  // Removed: without the waypoint database it cannot be known whether the car stands clear of
  // the track, so it always retires. The timer starts again, so that a car left standing is
  // removed (and retired) once, not at every update until the news of its retirement is back.
  removalTimer = 0.0f;
  for (float &e : engineFailure) e = 0.0f;
  GetNearestWaypoint();
  failureState = FAILURE_FAILED;
  if (game.sessionKind == SESSION_RACE && owner) {
    Vector3 spot, spotAngles;
    if (steward.GetGarageSpot(*owner, spot, spotAngles)) SetPose(spot, spotAngles);
    pitAction.state = PIT_NONE;
    // A removed car is out of the race as any failed car is: it keeps the reason a failure
    // gave it (one that merely stood still counts as crashed, as a failed car without a
    // reason does) and every node learns of the retirement, so the race ends once the cars
    // still running have finished instead of waiting for this one until its time runs out.
    if (owner->scoring.retireReason == 0) owner->scoring.retireReason = kRetireAccident;
    owner->scoring.SendRetireEvent(true);
  }
}

void Vehicle::UpdateGarageDetail() {
  if (!owner || owner == dynMan.viewSlot) return;
  Vector3 spot, spotAngles, point, pointVelocity;
  float scale = 1.0f;
  if (steward.GetGarageSpot(*owner, spot, spotAngles)) {
    GetCentrePoint(point, pointVelocity);
    const Vector3 d{point.x - spot.x, point.y - spot.y, point.z - spot.z};
    if (d.LengthSquared() < 4.0f) scale = playerFile.garageDetail.value;
  }
  graphics.SetLodScale(scale);
}

}  // namespace ktrn
