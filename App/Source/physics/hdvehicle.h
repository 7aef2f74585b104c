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
#include "physics/hdwheel.h"
#include "physics/headlinks.h"
#include "physics/rbsystem.h"
#include "physics/strutrecord.h"

struct Vector3;

namespace ktrn {

class CarSetup;
class Slot;
class TireBrand;
class VehicleDesc;
struct BarAnchor;
struct HTreeLeaf;
struct TireModel;

enum {
  HDV_AIDS = 11,             // driving-aid levels, numbered as the profile numbers them
  HDV_UNDERTRAY_POINTS = 12,
  HDV_GEAR_TABLE = 8,        // reverse and up to seven forward gears
  HDV_ENGINE_DAMAGE = 3,
  HDV_PIT_FLOATS = 8,
  HDV_DIFFUSER_TERMS = 14
};

// Driving aids in the order of the model's levels.
enum HDVAid {
  AID_TRACTION = 0, AID_ANTILOCK, AID_STABILITY, AID_SHIFTMODE, AID_AUTOCLUTCH, AID_INVULNERABLE,
  AID_OPPOSITELOCK, AID_STEERINGHELP, AID_BRAKEHELP, AID_SPINRECOVERY, AID_AUTOPIT
};

// The last gear change, as recorded for the gearbox logic.
enum ShiftCode { SHIFT_BUILT = 3, SHIFT_AUTO_DOWN = 5, SHIFT_AUTO_UP = 6 };

// The rear brake setting range the driver can step through in the car.
struct BrakeBiasRange {
  double base, step;
  int32_t count, index;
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
  float reverseTimer;
  double downshiftSpeed[HDV_GEAR_TABLE];
  // Owner and outside load.
  Slot *owner;
  Vector3d externalForce, externalTorque;
  // Pit-lane guidance.
  int32_t pitBoxState;
  uint8_t laneKeeping, guidedSteering, entryRecorded, turnIn;
  float pitFloats[HDV_PIT_FLOATS];
  // The step.
  double handbrakeInput;   // 0..1, the driver's handbrake of this step (acts through the brakes)
  double lastGearTorque;   // of the drivetrain's last solve
  int32_t lastSubsteps;    // sub-steps the last step took
  float torqueLast[2];     // the engine table's last looked-up closed-throttle torque and throttle part
  // Contacts: hints of the underbody points and the front wing, the wing's clearance, and the
  // hold springs of the jacks.
  HTreeLeaf *undertrayLeaf[HDV_UNDERTRAY_POINTS];
  HTreeLeaf *frontWingLeaf;
  double frontWingClearance;
  uint8_t holdSprings;
  Vector3d holdTarget[HDW_COUNT];

  // ---------------------------------------------------------------------------------------
  // Owned objects.
  RigidBodySystem system;
  HeadLinks head;
  char descriptionFile[256];  // the car's physics file while it is built, for the messages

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
  void AddExternalForce(const Vector3d &worldPoint, const Vector3d &force);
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
  // Raises the brake pit task while a brake is worn below a third of its allowance, and puts
  // back a spindle that was thrown out of place.
  void CheckBrakeWear();
  void ReseatSpindles();

  // Controls (hdvehiclecontrols.cpp): what the forces use of the control values as they stand.
  void UpdateControls();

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
