// The vehicle object's life: construction, emptying, control changes with the hand-over to and
// from the high-detail model, loading the physics and the step by control type.
#include "vehicle/vehicle.h"

#include <cfloat>
#include <cstring>

#include "gamesetup/carsetup.h"
#include "gamesetup/vehicledatabase.h"
#include "physics/hdvehicle.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// Far beyond any track: a wheel is never within reach of this hold.
const float kNoLatch = 1.0e9f;

}  // namespace

Vehicle::Vehicle() {
  // Every number and pointer starts at zero; the members with other starting values follow.
  // The embedded objects are built by their own constructors before this body runs, so only
  // the plain groups between them are cleared, each on its own.
  owner = nullptr;
  slotIndex = -1;
  shakeLevel = 0.0f;
  shakeRate = 1.0f;
  shakePoint = Vector3{0, 0, 0};
  remotePosition = remoteVelocity = remoteSample = Vector3{0, 0, 0};
  remoteOrientation.SetIdentity();
  remoteEngineSpeed = remoteThrottle = 0.0f;
  displayHeight = 0.0f;
  displayLeaf = nullptr;
  for (int i = 0; i < FEELER_POINTS; ++i) feelers[i] = registryFeelers[i] = Vector3{0, 0, 0};
  wingFeeler = 0;
  ghost = 0;
  control = CONTROL_NONE;
  substepCount = 2;
  fastSubstepThreshold = 0.0009f;
  substepLengths[0] = substepLengths[2] = 1.0f / 80.0f;
  substepLengths[1] = 1.0f / 120.0f;
  substep = substepLengths[0];
  time = 0.0f;
  orientation.SetIdentity();
  position = angles = velocity = localVelocity = angularVelocity = Vector3{0, 0, 0};
  mass = totalMass = inverseMass = 0.0f;
  force = torque = inertia = inverseInertia = torqueFactor = Vector3{0, 0, 0};
  addedMass = 0.0f;
  acceleration = localAcceleration = cgOffset = wind = Vector3{0, 0, 0};
  referenceHeight = 0.0f;
  throttle = steering = brake = tickThrottle = steeringLock = 0.0f;
  memset(static_cast<void *>(wheels), 0, sizeof wheels);
  for (VehicleWheel &w : wheels) {
    w.treadGrip = 1.0f;
    w.usage = 1.0f;
    w.steerCos = 1.0f;
    w.deflectionRatio = 1.0f;
    w.normalSpeedLimit = 1.0f;
  }
  wheelCentre = Vector3{0, 0, 0};
  drag[0] = drag[1] = drag[2] = 0.0f;
  builtDrag = downforce = builtDownforce = bodyDownforce = downforceArm = antiRoll = 0.0f;
  tireBrand = nullptr;
  compound = -1;
  for (int i = 0; i < UNDERTRAY_POINTS; ++i) undertray[i] = Vector3{0, 0, 0};
  emissionPoint = engineSoundPoint = removalSpot = Vector3{0, 0, 0};
  removalTimer = 0.0f;
  fuel = fuelCapacity = inverseFuelCapacity = fuelRate = fuelEstimate = 0.0f;
  engineSpeed = idleSpeed = revLimit = launchSpeed = launchLimit = 0.0f;
  engineInertia = inverseEngineInertia = engineTorque = torqueZero = torqueRange = 0.0f;
  torqueTable = nullptr;
  torqueCount = 0;
  for (float &l : lifetimes) l = FLT_MAX;
  startTimer = 0.0f;
  starterTiming[0] = 1.4f;
  starterTiming[1] = 0.4f;
  starterTiming[2] = 1.5f;
  hasLimiter = limiterOn = launch = gearboxFailed = 0;
  gear = requestedGear = 0;
  previousGear = -2;
  shiftTimer = upshiftTime = downshiftTime = 0.0f;
  forwardGears = 0;
  for (float &r : gearRatios) r = 0.0f;
  ratio = 0.0f;
  wheelDrive = WHEELDRIVE_REAR;
  drivenSpeed = upshiftSpeed = wheelSpeedLimit = 0.0f;
  for (float &s : downshiftSpeeds) s = 0.0f;
  for (int a = 0; a < 2; ++a) {
    brakeMax[a] = brakeBase[a] = brakeHeating[a] = 0.0f;
    brakeCooling[a][0] = brakeCooling[a][1] = 0.0f;
  }
  drafting = Vector3{0, 0, 0};
  aeroDamage = aeroDamageBase = 0.0f;
  downforceFactor = downforceFactors[0] = downforceFactors[1] = 1.0f;
  nearestWaypoint = lapDistanceWaypoint = nullptr;
  waypointSearchPosition = sceneCheckPosition = pointAhead = pointAheadWorld = Vector3{0, 0, 0};
  timingLook = Vector3{0, 0, 0};
  timingLookTime = 0.0f;
  timingLookSet = false;
  for (Vector3 &p : hullPoints) p = Vector3{0, 0, 0};
  boundingRadius = 0.0f;
  referencePoint = referenceVelocity = Vector3{0, 0, 0};
  memset(static_cast<void *>(impacts), 0, sizeof impacts);
  impactsPending = 0;
  performance = PerformanceTables{};
  performanceScale = 1.0f;
  lastTableRefresh = 0.0f;
  NewTablesId();
  for (float &e : engineFailure) e = 0.0f;
  failureState = FAILURE_NONE;
  for (float &t : failureTimers) t = -1.0f;
  offTrack = 0;
  upsideDownTimer = 0.0f;
  lastGoodPosition = Vector3{0, 0, 0};
  horn = 0;
  tcSoundLevel = 0.0f;
  frameCounter = 0;
  lastGraphicsSend = lastSoundEvent = -FLT_MAX;
  memset(&hdFrame, 0, sizeof hdFrame);
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    hdFrame.tyreMatrix[i].SetIdentity();
    hdFrame.spindleMatrix[i].SetIdentity();
    wheelDisplay[i] = Vector3{0, 0, 0};
  }
  ClearState();
}

Vehicle::~Vehicle() { ClearState(); }

void Vehicle::SetOwner(Slot *slot) {
  owner = slot;
  pitAction.owner = slot;
  graphics.slot = slot;
}

bool Vehicle::IsPlayerSlot() const { return dynMan.hasLocalPlayer && owner && owner == dynMan.playerSlot; }

bool Vehicle::IsLocalPlayerCar() const {
  return IsPlayerSlot() && !(sessionRole.IsHost() && sessionRole.IsDedicatedServer());
}

void Vehicle::ClearState() {
  delete[] torqueTable;
  torqueTable = nullptr;
  torqueCount = 0;
  velocity = localVelocity = angularVelocity = Vector3{0, 0, 0};
  acceleration = localAcceleration = Vector3{0, 0, 0};
  force = torque = Vector3{0, 0, 0};
  throttle = steering = brake = tickThrottle = 0.0f;
  nearestWaypoint = lapDistanceWaypoint = nullptr;
  timingLookSet = false;
  // The surfaces found last belong to this session's track, which goes with it.
  displayLeaf = nullptr;
  bodySprayLeaf = nullptr;
  for (VehicleWheel &w : wheels) {
    w.velocity = w.normal = w.tyreForce = Vector3{0, 0, 0};
    w.angle = w.steerAngle = w.spin = w.deflection = 0.0f;
    w.verticalForce = w.driveTorque = w.brakeTorque = 0.0f;
    w.aeroShare = w.shareWeights[0] = w.shareWeights[1] = w.shareWeights[2] = 0.0f;
    w.steerSin = w.jackHeight = 0.0f;
    w.leaf = nullptr;
    // No static-friction hold yet: the first step takes hold where the wheel then stands. A
    // hold kept from the last session would pull the car towards where it stood then.
    w.latchX = w.latchZ = kNoLatch;
    w.deflectionRatio = w.normalSpeedLimit = w.steerCos = 1.0f;
  }
  // The performance tables' refresh times count from this session's clock.
  lastTableRefresh = 0.0f;
  drivenSpeed = engineSpeed = engineTorque = ratio = 0.0f;
  gear = 0;
  previousGear = -2;
}

void Vehicle::StopMotion() {
  velocity = localVelocity = angularVelocity = Vector3{0, 0, 0};
  for (VehicleWheel &w : wheels) w.spin = 0.0f;
  // The player's car moves by its high-detail model: that stops too.
  StopHighDetailMotion();
}

// ---- Control ----

int Vehicle::SetControl(int type, bool live) {
  const bool limiter = IsPitLimiterOn();
  const int old = control;
  control = type;
  const bool running = game.phase == PHASE_RUN;

  if (live && running && type == CONTROL_PLAYER && old != CONTROL_PLAYER) {
    // A ghost's timing sector comes from a fresh search of its place on the track.
    if (old == CONTROL_GHOST) {
      nearestWaypoint = lapDistanceWaypoint = nullptr;
      GetNearestWaypoint();
    }
    // Placing the car again now that it is the player's places the high-detail model there.
    Vector3 point, pointVelocity;
    GetCentrePoint(point, pointVelocity);
    const Vector3 keptAngles = angles;
    SetPose(point, keptAngles);
    HandToHighDetail(limiter);
  }
  if (old == CONTROL_PLAYER && type != CONTROL_PLAYER) {
    TakeFromHighDetail();
    if (owner) {
      owner->CancelPit();
      owner->relinkPath = 1;
    }
  }
  if (old == CONTROL_GHOST && type == CONTROL_AI) {
    if (owner) owner->ResetPath();
    return control;
  }
  if (running && type == CONTROL_AI && old != CONTROL_AI && owner) {
    GetNearestWaypoint();
    owner->StartDriving();
    owner->SetBranch(WaypointBranch(nearestWaypoint));
  }
  return control;
}

// ---- Loading ----

void Vehicle::LoadPhysics() {
  ClearState();
  if (control < CONTROL_PLAYER || control > CONTROL_GHOST) return;
  if (IsPlayerSlot()) LoadHighDetail();

  CarSetup *setup = new CarSetup;
  VehicleDesc *desc = new VehicleDesc;
  const VehicleEntry *entry = owner ? vehicleDatabase.GetEntry(owner->vehicleIndex) : nullptr;
  const char *file = entry ? entry->physicsFile.Get() : "";
  const int read = desc->ReadFile(file, *setup, VEHICLE_READ_PHYSICS);
  if (read == 0 && owner && owner->setupFile[0]) desc->ReadFile(owner->setupFile, *setup, VEHICLE_READ_SETUP);

  // The next view-mode request is applied whatever it asks.
  graphics.SetViewMode(VIEW_INVALID);

  ConfigureSubsteps(*desc);
  time = float(frameClocks.gameClock);

  if (read != 0 || BuildModel(*setup, *desc, file) != 0) {
    // Without the values it divides by the car cannot be simulated: it keeps no mass to push.
    mass = totalMass = inverseMass = 0.0f;
    inverseInertia = Vector3{0, 0, 0};
    TRACE(1, "Vehicle in slot %d has no physics model: \"%s\" cannot be used", slotIndex, file);
  }
  UpdatePerformanceTables(true);
  desc->Destroy();
  delete desc;
  delete setup;
}

void Vehicle::ConfigureSubsteps(const VehicleDesc &desc) {
  substepCount = desc.aiMinPassesPerTick;
  if (substepCount < SUBSTEPS_MIN) substepCount = SUBSTEPS_MIN;
  if (substepCount > SUBSTEPS_MAX) substepCount = SUBSTEPS_MAX;
  fastSubstepThreshold = float(desc.aiRotationThreshold * desc.aiRotationThreshold);
  substepLengths[0] = substepLengths[2] = 1.0f / (40.0f * float(substepCount));
  substepLengths[1] = 1.0f / (40.0f * float(substepCount + 1));
  substep = substepLengths[0];
}

// ---- The step ----

void Vehicle::StepDynamics(double t) {
  switch (control) {
    case CONTROL_PLAYER:
      pitAction.Update(t);
      StepHighDetail(t);
      time = float(t);
      SyncFromHighDetail();
      break;
    case CONTROL_AI:
      pitAction.Update(t);
      RunSubsteps(t);
      break;
    case CONTROL_REMOTE:
      ApplyNetworkState(t);  // measures the time since the last step from the car's time
      time = float(t);
      break;
    case CONTROL_GHOST:
      time = float(t);
      break;
    default:  // replayed cars are moved by the replay
      break;
  }
}

}  // namespace ktrn
