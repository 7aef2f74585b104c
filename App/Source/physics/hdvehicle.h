// The high-detail physics model of the local player's car. The program keeps exactly one,
// `hdVehicle`; every other car runs on the simple per-car model of its vehicle. The model is a
// multibody system loaded from the car's physical model file, in which the build finds the
// chassis, wheels, spindles or rear axle, fuel tank and the driver's head by name, places the
// wheels where the car's graphics put them and fills masses, suspension, tires, brakes,
// aerodynamics, engine and driveline from the car's description and setup.
//
// The model is either empty (no chassis, no owner) or built for one slot. Every operation on an
// empty model does nothing. A car the model cannot simulate is refused by Load with one line in
// the trace log and leaves the model empty.
#pragma once
#include <cstdint>

#include "physics/aeroelement.h"
#include "physics/hddriverinputs.h"
#include "physics/hdwheel.h"
#include "physics/headlinks.h"
#include "physics/rbsystem.h"
#include "physics/strutrecord.h"

struct Vector3;

namespace ktrn {

class CarSetup;
class Slot;
class TireBrand;
class VehGraphics;
struct VehicleEffectLevels;
class VehicleDesc;
struct BarAnchor;
struct HTreeLeaf;
struct TireModel;
struct Waypoint;

enum {
  HDV_AIDS = 11,             // driving-aid levels, numbered as the profile numbers them
  HDV_UNDERTRAY_POINTS = 12,
  HDV_ROOF_POINTS = 4,
  HDV_GEAR_TABLE = 8,        // reverse and up to seven forward gears
  HDV_ENGINE_DAMAGE = 3,
  HDV_DIFFUSER_TERMS = 14
};

// Driving aids in the order of the model's levels.
enum HDVAid {
  AID_TRACTION = 0, AID_ANTILOCK, AID_STABILITY, AID_SHIFTMODE, AID_AUTOCLUTCH, AID_INVULNERABLE,
  AID_OPPOSITELOCK, AID_STEERINGHELP, AID_BRAKEHELP, AID_SPINRECOVERY, AID_AUTOPIT
};

// The last gear change, as recorded for the gearbox logic.
enum ShiftCode { SHIFT_MANUAL_DOWN = 2, SHIFT_BUILT = 3, SHIFT_MANUAL_UP = 3, SHIFT_AUTO_DOWN = 5, SHIFT_AUTO_UP = 6 };

// Who asks for a gear.
enum GearRequestKind { GEAR_SEQUENTIAL = 0, GEAR_DIRECT = 1, GEAR_AUTOMATIC = 4 };

// Bits of HDVehicle::aidsActed: which aids changed a control value in the last controls update.
enum {
  AIDBIT_OPPOSITELOCK = 1 << 0, AIDBIT_BRAKEHELP = 1 << 1, AIDBIT_WALLLOOKAHEAD = 1 << 2,
  AIDBIT_STEERINGHELP = 1 << 3, AIDBIT_SPINRECOVERY = 1 << 4, AIDBIT_TRACTION = 1 << 5,
  AIDBIT_STABILITY = 1 << 6, AIDBIT_ANTILOCK = 1 << 7, AIDBIT_AUTOSHIFT = 1 << 8, AIDBIT_AUTOCLUTCH = 1 << 9,
  AIDBIT_AUTOREVERSE = 1 << 10, AIDBIT_COUNT = 11
};

// What the model asked its car's sound to play, counted (the sounds themselves are the car's).
enum { HDSOUND_SHIFTUP = 0, HDSOUND_SHIFTDOWN, HDSOUND_STARTING, HDSOUND_LIMITER, HDSOUND_KINDS };


// One controls update's working values: the driver's inputs, the working aid levels and what
// the steps hand one another.
struct HDControlStep {
  uint8_t levels[HDV_AIDS];
  double steeringInput, throttlePedal, brakePedal, handbrake;  // the pedals before any swap or aid
  int32_t gearRequest, shiftRequest;
  bool neutralRequest, autoReverse, pedalsSwapped, autopit;
  double speed;
  double lock, inverseLock;  // the current lock r and 1 / r
  double steeringLimit;      // f of the speed-sensitive steering, raised by the steering aids
  double oldClutch;
  bool havePath;             // the path lookup found a help waypoint
  Vector3d aimOffset;        // o of the path lookup
  double along, pathSpeed;
};

// A path of the pit-box guidance: a cubic Hermite curve in the horizontal plane (heights 0),
// its length and the car's progress along it (0..1).
struct PitPath {
  Vector3d start, startTangent, end, endTangent;
  double length, progress;

  // Sets the ends, measures the length over ten chords and scales the tangents by it; the
  // progress starts at 0.
  void Plan(const Vector3d &from, const Vector3d &fromTangent, const Vector3d &to, const Vector3d &toTangent);
  Vector3d At(double s) const;
};

// The rear brake setting range the driver can step through in the car.
struct BrakeBiasRange {
  double base, step;
  int32_t count, index;
};

// What a saved session keeps of the player's high-detail model.
struct HDVehicleState {
  double frontWingSetting, rearWingSetting, radiatorSetting, diffuserBase, engineLife;
  uint8_t ignition;
  double engineDamage[HDV_ENGINE_DAMAGE];
  double clutchWear, oilTemperature, oilPressure, waterTemperature, secondGauge, fuel;
  int32_t frontCompound, rearCompound;
  HDWheelState wheels[HDW_COUNT];
  uint8_t onboardBrakeBias;
  int32_t rearBrakeBiasIndex;
  double starterTiming[2];
  int32_t gear;
  uint8_t turnIn;
  int32_t pitBoxState;
  uint8_t laneKeeping, guidedSteering, entryRecorded;
};

class HDVehicle {
public:
  // ---------------------------------------------------------------------------------------
  // Plain state. Clear zeroes everything from `steering` up to `system` in one go, so only
  // trivially copyable members may stand in this part.

  // Driver inputs after the aids.
  double steering, throttle, brake, shiftClutch, clutch;
  // The last gear change.
  int32_t lastGearSelection;  // -2 none
  int32_t shiftCode;          // ShiftCode
  double shiftTime;
  // Steering geometry.
  double largestSteerLock, inverseSteerLock, playerSteerLock, steeringScale;
  // Model clock.
  double time, stepSize;
  // Driver options.
  uint8_t driverInputEnabled;
  uint8_t manualOverrideAllowed;
  uint8_t aidLevels[HDV_AIDS];
  int32_t autoClutchMode;
  double halfLockNegated;
  double speedSensitiveSteering;
  double smoothedSteering;
  double wetGripReference;
  // Build scratch.
  int32_t buildScratch;
  double buildScratchValues[3];
  int32_t brakeHold;  // 1 after the build, 0 after a take-over
  Vector3d givenInertia;  // the description's Inertia as given
  // Extra chassis load of the controls, added every step.
  Vector3d extraForce, extraTorque;
  int32_t extraLoadState;
  double extraLoadValues[4];
  // Aid parameters.
  double autoUpshiftGripThresh, autoDownshiftGripThresh;
  double tractionControlGrip[2], tractionControlLevel[2];
  double throttleCut;
  uint8_t abs4Wheel;
  double absGrip[2], absLevel[2];
  // Fuel (litres).
  double fuel, fuelCapacity, fuelConsumption, fuelPerStep;
  Vector3d fuelTankPoint;  // chassis coordinates
  RigidBody *fuelTank;
  double fuelTankMotion[2];  // stiffness and damping ratio of the tank's mount
  RigidBody *headBody;
  HDWheel wheels[HDW_COUNT];
  // Axle and suspension.
  RigidBody *rearAxle;  // null: independent rear suspension
  double trackBarHeightOffset;
  double wedge, wedgeGain;
  double frontAntiSway, rearAntiSway;   // half the description's bar rates
  double frontAxleLoad, rearAxleLoad;   // speed-squared strut loads used at half rate
  double rateScale, damperScale;        // 1 at the full rate; 0.605 and 0.73 at half rate
  const TireBrand *tireBrand;
  int32_t frontCompound, rearCompound;
  uint8_t thirdSprings;
  StrutRecord frontThird, rearThird;
  // Brakes.
  double handbrakePressure, brakePressure, rearBrakeBias;
  BrakeBiasRange rearBrakeRange;
  uint8_t onboardBrakeBias;
  // Bodies.
  RigidBody *chassis;
  double chassisMass;
  Vector3d centreOfMassOffset;  // from the chassis centre to the whole car's centre
  Vector3d graphicsOffset;      // where the graphics origin lies in the model's frame
  double *savedForces;          // owned: force and torque of every body (six doubles each)
  BarAnchor *steeringAnchors[2];  // the steering links' ends on the chassis, left and right
  double steeringRackRest[2];
  double steeringArmLength[2];
  double steeringFFBMult;
  double steeringFFBValue;
  double frontLateralForce;
  double addedMass;  // kg of weight penalty
  // Underbody.
  Vector3d undertray[HDV_UNDERTRAY_POINTS];  // chassis coordinates
  double undertrayHeight[HDV_UNDERTRAY_POINTS];
  double undertrayClearance[HDV_UNDERTRAY_POINTS];
  double undertrayClearanceSaved[HDV_UNDERTRAY_POINTS];
  double undertraySpring, undertrayDamper;  // both negative
  uint8_t undertrayFriction;
  double undertrayReferenceHeight, undertrayHeightDifference;
  uint8_t undertrayTouched;
  double undertrayLargestForce;
  // The roof's four corners (chassis coordinates), on which a car that rolled over rests; they
  // touch the track like the underbody points, and only while the car leans far over.
  Vector3d roof[HDV_ROOF_POINTS];
  // Aerodynamics.
  FenderFlare leftFender, rightFender;
  uint8_t frontWingPresent;
  int32_t frontWingState;
  double frontWingMaxHeight, frontWingLiftHeight;
  AeroYaw frontWingYaw;
  AeroElement frontWingForces;
  double frontWingLiftParams[3], frontWingDragParams[3];
  double frontWingLift, frontWingDrag;
  Vector3d frontWingPoint;
  uint8_t rearWingPresent;
  AeroYaw rearWingYaw;
  AeroElement rearWingForces;
  double rearWingLiftParams[3], rearWingDragParams[3];
  double rearWingLift, rearWingDrag;
  Vector3d rearWingPoint;
  double bodyLiftBase, radiatorLift, bodyDragBase, radiatorDrag;
  double coolingBase, coolingPerStep;
  double largestRadiator;
  double bodyDragHeightAvg, bodyDragHeightDiff, bodyMaxHeight;
  AeroElement bodyForces;
  double bodyLift, bodyDrag, engineCooling;
  Vector3d bodyPoint;
  uint8_t diffuserPresent;
  double diffuser[HDV_DIFFUSER_TERMS];  // d0 .. d13
  AeroYaw diffuserYaw;
  Vector3d diffuserPoint;
  double frontWingSetting, radiatorSetting, rearWingSetting;
  // Undamaged copies.
  double frontWingLiftBase0, frontWingDragBase0, bodyLiftBase0, bodyDragBase0, diffuserBase0;
  double rearWingLiftBase0, rearWingDragBase0;
  // Engine.
  double engineBrakingMap;
  uint8_t speedLimiter, limiterEngaged, ignition;
  double engineSpeed, savedEngineSpeed;  // rad/s
  double engineInertia, inverseEngineInertia;
  double idleThrottle, idleRPMLogic[2];
  double revLimit, lowerRevLimit, upperRevLimit, upshiftSpeed;
  float *torqueTable;  // owned: off-throttle torque and the full-throttle excess every 32 rad/s
  int32_t torqueCount;
  uint8_t onboardStarter;
  double starterTiming[3];
  double starterTimeLeft;
  double launchEfficiency, launchRPMLogic[2];
  int32_t launchState;
  double oilTemperature;
  double optimumOilTemp, combustionHeat, engineSpeedHeat, oilMinimumCooling;
  double oilWaterHeatTransfer[2], waterMinimumCooling;
  double oilPressure;
  double waterTemperature;
  double secondGauge;
  double extraWearRate;
  double engineLife;
  double lifetimeEngineRPM, inverseLifetimeRPMScale;
  double lifetimeOilTemp, inverseLifetimeOilScale;
  double overheatTemperature;
  double engineDamage[HDV_ENGINE_DAMAGE];
  Vector3d exhaustPoint;  // chassis coordinates
  // Driveline.
  int32_t wheelDrive;
  double diffPump, diffPower, diffCoast, diffPreload;
  double clutchSpeed, savedClutchSpeed;
  double clutchInertia, inverseClutchInertia;
  double clutchTorque, clutchWear, clutchFriction, clutchEngageStep, baulkTorque;
  double shiftTimeLeft;
  uint8_t semiAutomatic;
  double upshiftDelay, upshiftClutchTime, upshiftLiftThrottle;
  double downshiftDelay, downshiftClutchTime, downshiftBlipThrottle;
  double finalDrive, inverseFinalDrive;
  int32_t forwardGears;
  double gearRatio[HDV_GEAR_TABLE];  // reverse first (negative), then the forward gears
  int32_t gearInMesh, targetGear, shiftDirection;
  double reverseTimer;  // s of pedal towards the automatic reverse
  double downshiftSpeed[HDV_GEAR_TABLE];
  // Owner and outside load.
  Slot *owner;
  Vector3d externalForce, externalTorque;
  int32_t externalSteps;  // steps the external load still acts for; 0: none
  // Pit-box guidance.
  int32_t pitBoxState;     // 1..10: lane only, to the box, into it, in it, out of it
  uint8_t laneKeeping, guidedSteering, entryRecorded, turnIn;
  Vector3d entryPoint;     // where the pit lane first grew wide enough for the guidance
  PitPath entryPath, exitPath;
  double pushOffset;       // how far ahead of the box position the exit path starts
  Vector3d lastPathPosition;  // chassis position of the last guided step, height 0
  double guidedValue;      // the path following's steering, radians x 8 before wrapping
  // The step.
  double handbrakeInput;   // 0..1, the driver's handbrake of this step (acts through the brakes)
  double lastGearTorque;   // of the drivetrain's last solve
  int32_t lastSubsteps;    // sub-steps the last step took
  float torqueLast[2];     // the engine table's last looked-up closed-throttle torque and throttle part
  // Contacts: hints of the underbody points and the front wing, the wing's clearance, and the
  // hold springs of the jacks.
  HTreeLeaf *undertrayLeaf[HDV_UNDERTRAY_POINTS];
  HTreeLeaf *roofLeaf[HDV_ROOF_POINTS];
  HTreeLeaf *frontWingLeaf;
  double frontWingClearance;
  uint8_t holdSprings;
  Vector3d holdTarget[HDW_COUNT];
  // Controls: the driver's inputs before any aid, the edges of the sequential and neutral
  // requests, the engine's misfire, the aids' path caches and what the update did.
  double rawSteering, rawThrottle, rawBrake, rawClutch;
  uint8_t neutralLatch;
  int32_t lastShiftRequest;
  double misfire;            // kept 0 by the engine life model; the running state acts on it
  double pitLaneSpeedLimit;  // m/s, the race control's value handed to the model
  double targetOffset;       // lateral target of the automatic pit-lane driving; 0 unset
  Waypoint *helpWaypoint, *recoveryWaypoint;
  Vector3d helpPosition, recoveryPosition;
  uint32_t aidsActed;        // AIDBIT_ of the last controls update
  int32_t soundCount[HDSOUND_KINDS];
  double startingSoundTime;  // model time of the last engine-starting sound
  const HDDriverInputs *scriptedInputs;  // null: the seat of the step's context gives the driver's inputs

  // ---------------------------------------------------------------------------------------
  // Owned objects.
  RigidBodySystem system;
  HeadLinks head;
  char descriptionFile[256];  // the car's physics file while it is built, for the messages
  // What the step goes back to when the state stops being finite: the model's plain state and
  // every body's state as they stood at the start of the last step that began finite (owned),
  // every body's built pose about the chassis (owned, 12 doubles each), how many times the step
  // went back since the build and whether that was traced.
  unsigned char *finiteState = nullptr;
  double *restShape = nullptr;
  int32_t nonFiniteEvents = 0;
  uint8_t nonFiniteTraced = 0;
  // What the session hands the model for its steps; kept across builds.
  HDStepContext context;

  HDVehicle();
  ~HDVehicle();
  HDVehicle(const HDVehicle &) = delete;
  HDVehicle &operator=(const HDVehicle &) = delete;

  bool IsBuilt() const { return chassis != nullptr; }

  // Lifecycle.
  void Clear();
  // Builds the model for the slot's car; 0, or -1 when the car was refused (the model is then
  // empty and the trace log says why).
  int Load(Slot &slot);
  void ApplyDrivingAids();

  // The build, in the order Load runs it; each -1 when it refused the car.
  int MapBodies(const char *path);
  int BuildGeometry(CarSetup &setup, const VehicleDesc &desc);
  int ApplyDescription(CarSetup &setup, const VehicleDesc &desc);
  void BuildHead(const char *fileName, const float eye[3]);
  // Suspension links.
  void FindBarPoint(const char *barName, const RigidBody *body, Vector3d *out) const;
  void SetCaster(const CarSetup &setup, const VehicleDesc &desc);
  void SetupSteering(const CarSetup &setup, const VehicleDesc &desc);
  void SetTrackBar(double value);
  // Tires.
  void SetupTire(int wheel);
  void SetTireCompound(int wheel, int compound);
  // Aerodynamics and setup changes.
  void SetupAero(const CarSetup &setup, const VehicleDesc &desc);
  double EstimateDownforce(const CarSetup &setup, const VehicleDesc &desc) const;
  void SetFrontWing(double value);
  void SetRearWing(double value);
  void SetRadiator(double value);
  void ApplySetupChange(int setting, double value);
  void SetWedge(double value);

  // Placement and motion.
  void PlaceAt(const Vector3d &position, const Vector3d &angles);
  void Translate(const Vector3d &offset);
  void StopMotion();
  // A force from outside (a contact) at a world point, spread over the given interval: it acts on
  // the chassis in every step of that interval and is gone after it. Forces given while an
  // interval runs add to it and last at least as long as their own.
  void AddExternalForce(const Vector3d &worldPoint, const Vector3d &force, double seconds);
  void DetachWheel(int wheel);
  void GetHeadOffset(Vector3d *displacement, Vector3d *rotation) const;
  void TakeOver(const Vector3d &velocity, const Vector3d &angularVelocity);
  void SyncWheelBodies();

  // Damage and repair.
  void DamageFront(double amount);
  void DamageSide(double amount);
  void DamageRear(double amount);
  void RepairFrontWing();
  void RepairRearWing();
  void RepairBody();
  void RepairAll();
  void RepairBrakes();
  void DamageSuspension(int wheel, float amount);
  void RepairSuspension(int wheel);
  double BodyAeroIntegrity() const;
  double BodyAeroDamage() const;

  // The step (hdvehiclestep.cpp): one simulation step to the caller's clock (single precision, as
  // the dynamics manager keeps it). Nothing happens on an empty model, or while the time
  // scale is not 1 and the menus cover the race.
  void Step(float endTime);
  void ComputeForces();
  void HalfStep(double h);
  void RestoreWheelStates();
  void RestoreStepStart();
  bool IsTimeScaled() const;
  // The length a sub-step of length h is redone with for its step ratio; h itself when the
  // ratio accepts the sub-step.
  double RedoLength(double ratio, double h) const;
  // Whether the state is finite: every body's pose, motion and mass, the wheels' spin, the
  // engine's and driveline's speeds, the temperatures, pressures, wear and fuel. True when it
  // is; else false with the names of what is not in `what` (cut to its size).
  bool StateIsFinite(char *what, size_t size) const;
  // The state kept at the start of a step that began finite, and every body's built pose.
  void KeepFiniteState();
  void KeepRestShape();
  // A state that stopped being finite (traced once per build, counted every time): the kept
  // state comes back, every body in its built place about the chassis, all motion stopped. The
  // caller (the vehicle) puts the car back on the track from there.
  void RecoverFiniteState(const char *what);
  // Raises the brake pit task while a brake is worn below a third of its allowance, and puts
  // back a spindle that was thrown out of place.
  void CheckBrakeWear();
  void ReseatSpindles();

  // Controls (hdvehiclecontrols.cpp): the driver's inputs become the control values, once per
  // step before any force: steering, pedals, gears, clutch, the aids and the wheel brakes.
  void UpdateControls();
  void GetWheelPose(int wheel, Vector3d *position, Matrix3d *wheelOrientation, Matrix3d *otherOrientation) const;

  // Gearbox (hdvehiclegearbox.cpp).
  void RequestGear(int gear, int kind);
  // A saved session's state of the model (hdvehiclestate.cpp): restored in the order the
  // model's parts depend on each other, then the saved gear is asked for.
  void SaveState(HDVehicleState &out) const;
  void RestoreState(const HDVehicleState &saved);
  void ShiftToNeutral(int code);  // code -1 leaves the shift code
  int FilterShiftRequest(int request, int shiftMode);
  void SelectGears(HDControlStep &c);
  void AutoClutch(const HDControlStep &c);
  void ExecuteShift(int shiftMode, int autoClutchLevel);

  // Engine running state (hdvehicleengine.cpp).
  void UpdateShiftAndEngine(int shiftMode, int autoClutchLevel);
  void Crank(bool instant);
  bool CanCrank() const;
  void SetSpeedLimiter(bool on, bool silent);
  double GetFuelFeed() const;
  double SlowNoise() const;
  double GetFuelPressure() const;
  // The six texts of the driver-input readout with their pixel positions; DrawInputReadout
  // draws them.
  int InputReadoutTexts(char texts[6][40], int x[6], int y[6]) const;
  void DrawInputReadout() const;
  void StopEngine() { ignition = 0; }

  // Heat, fuel and wear (hdvehicleheat.cpp).
  void UpdateEngineState();
  void ForceEngineFailure();

  // Driving aids (hdvehicleaids.cpp), steps of the controls update.
  void OppositeLock(HDControlStep &c);
  void PathLookup(HDControlStep &c);
  void BrakeHelp(HDControlStep &c);
  void SteeringHelp(HDControlStep &c);
  void SpinRecovery(HDControlStep &c);
  void TractionControl(HDControlStep &c);
  void StabilityControl(HDControlStep &c);
  void AntilockBrakes(HDControlStep &c);

  // --- Automatic pit-lane driving (hdvehicleautopit.cpp): the car's pit-stop model has it in the
  // pit procedure; the engaging step of the controls; the approach, exit and traffic laws that
  // run between the brake help and the steering help. ---
  bool InPitProcedure() const;
  void EngageAutopit(HDControlStep &c);
  void AutopitStep(HDControlStep &c);
  // The pit-stop model hands over the waypoint the car entered the pit procedure at: the path
  // helps start their searches from it.
  void SetWaypointHint(Waypoint *waypoint);
  // --- end of the automatic pit-lane driving ---

  // --- Pit-box guidance (hdvehiclepitguide.cpp): with "NA102" on and Autopit off, keeps the
  // driver's car on the pit lane and takes it into its box and out again. Runs in every controls
  // update after the spin recovery; it does nothing without a crew, a pit spot or a waypoint. ---
  void PitBoxGuidance(HDControlStep &c);
  void SetPitBoxState(int state);
  // The pit-stop model asks this of its car every frame: a guided car standing in its box is
  // let out once its crew's current step is done (or it has no crew).
  void CheckPitBoxRelease(Slot &slot);
  void PitLaneKeeping(HDControlStep &c, Waypoint *w);
  void FollowPitPath(HDControlStep &c, const Vector3d &box, const Vector3d &boxAngles, const Vector3d &boxForward);
  // --- end of the pit-box guidance ---

  // --- Visual effect inputs (hdvehicleeffects.cpp): after the model's step, the slide, smoke,
  // skid-mark, wetness and brake-glow levels of each wheel, the engine smoke and the low-speed
  // exhaust go into the car's graphics, the emitters hear of them and scraping underbody points
  // ask for sparks. ---
  void UpdateEffects(VehicleEffectLevels &levels, VehGraphics &graphics);
  // --- end of the visual effect inputs ---

  // Asks the car's sound to play one of the model's sounds, and counts it.
  void PlaySound(int kind);

  // Contacts (hdvehiclecontacts.cpp).
  void ComputeContacts();
  void SetJacks(float h0, float h1, float h2, float h3);

  // Struts, anti-roll bars and third springs (hdvehiclesuspension.cpp).
  void ComputeStrutForces();

  // Aerodynamics and the other chassis forces (hdvehicleforces.cpp). A wing counts as attached
  // unless the car's graphics hold that wing's part and its attached flag is clear.
  bool FrontWingAttached() const;
  bool RearWingAttached() const;
  void ComputeAerodynamics();
  void ApplyFenderForce(const FenderFlare &fender, const Vector3d &air);
  void ApplyPitPush();
  void ApplyFuelTankMount();

  // Drivetrain (hdvehicledrivetrain.cpp).
  void IntegrateDrivetrain(double dt);
  double DrivenWheelSpeed() const;
  bool DrivenWheelsGripAbove(double value) const;

private:
  // Parts of the build.
  void FollowRearAxle(const CarSetup &setup, const Vector3d position[HDW_COUNT]);
  void PlaceWheelBodies(const VehicleDesc &desc, const Vector3d position[HDW_COUNT]);
  int SetupSprings(const CarSetup &setup, const VehicleDesc &desc);
  int SetupStrutsAndBrakes(const CarSetup &setup, const VehicleDesc &desc);
  void SetupUnderbody(const CarSetup &setup, const VehicleDesc &desc);
  void SetupEngine(const CarSetup &setup, const VehicleDesc &desc);
  void SetupDriveline(const CarSetup &setup, const VehicleDesc &desc);

  void SetDefaults();
  void HandOverReadouts();
  // The wheel's carrier: its spindle, else the rear axle.
  RigidBody *Carrier(int wheel) const;
  // The compound tire of a wheel, or null when the brand, the compound or its radius is missing.
  const TireModel *CompoundTire(int wheel, int compound) const;
  void RealignHinges(int wheel);
  void DamageWing(double *liftParams, double *dragParams, double liftBase0, double dragBase0, double amount);
  void DamageBody(double amount);
  void DamageDiffuser(double amount);
};

extern HDVehicle hdVehicle;  // defined in globals.cpp (build order of the globals)

// The parameter t at which P + t D meets the line through Q along E, solved in x and z; the
// largest float when the lines are parallel.
float LineIntersectionParameter(const Vector3 &p, const Vector3 &d, const Vector3 &q, const Vector3 &e);

}  // namespace ktrn
