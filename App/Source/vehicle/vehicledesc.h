// The parsed physics description of one car: its ".HDC" physics file with the engine (".ENG"),
// gearbox (".GRB") and damage (".DMG") files it names. One read fills both the fixed physics
// (VehicleDesc) and the adjustable settings (CarSetup); a ".svm" setup read on top of it
// chooses the steps. SI units throughout: metres, kilograms, radians, rad/s, kelvin.
#pragma once
#include <cstdint>

#include "engine/str.h"
#include "vehicle/damagedesc.h"

class KeyReader;

namespace ktrn {

class CarSetup;

enum { VEHICLE_TIRE_BRAND_SIZE = 64, TORQUE_POINTS_MAX = 128, UNDERTRAY_POINTS = 12, FEELER_POINTS = 13,
       VEHICLE_WHEELS = 4 };

// Modes of VehicleDesc::ReadFile.
enum VehicleReadMode {
  VEHICLE_READ_PHYSICS = 0,  // the physics file with its engine, gearbox and damage files
  VEHICLE_READ_SETUP = 1,    // a ".svm" setup over a description already read
  VEHICLE_READ_LOCATE = 2,   // the physics file; sub-files only located, not read
  VEHICLE_READ_BARE = 3,     // the physics file without its sub-files
};

enum WheelDrive { WHEELDRIVE_REAR = 0, WHEELDRIVE_FOUR = 1, WHEELDRIVE_FRONT = 2 };

// Peers compare tire files by their checksum plus this; it must never change.
const uint32_t kTireFileCheckOffset = 0x5EC7A11Du;

// Force coefficients of an aerodynamic element for motion along each axis direction (car axes:
// x left, y up, z to the rear) and for rotation.
struct AeroForceTable {
  double left[3], right[3], up[3], down[3], aft[3], fore[3], rot[3];
};

struct FenderDesc {
  bool present;            // once FenderCenter was read
  double dragParams[3];    // quadratic in the flare setting
  double liftParams[3];
  double sideways;
  double peakYaw[2];       // the first in radians
  double center[3];

  FenderDesc();
  // Drag and lift of the fender at flare setting s; both 0 without a fender.
  void GetFlareAero(float flare, float *drag, float *lift) const;
};

struct FrontWingDesc {
  bool present;  // once FWDragParams was read
  double maxHeight;
  double dragParams[3];
  double liftParams[3];
  double liftHeight;  // lift change per metre of height
  double liftSideways;
  double liftPeakYaw[2];  // the first in radians
  AeroForceTable forces;
  double center[3];
};

struct RearWingDesc {
  bool present;  // once RWDragParams was read
  double dragParams[3];
  double liftParams[3];
  double liftSideways;
  double liftPeakYaw[2];
  AeroForceTable forces;
  double center[3];
};

struct BodyAeroDesc {
  double dragBase, dragHeightAvg, dragHeightDiff, maxHeight;
  double center[3];
  AeroForceTable forces;
};

struct DiffuserDesc {
  bool present;  // once DiffuserBase was read
  double base[3];
  double frontHeight;
  double rake[3];
  double limits[3];
  double stall[2];
  double sideways;
  double peakYaw[2];
  double center[3];
};

// A third spring, or one wheel's travel and bump stops.
struct SpringTravelDesc {
  double bumpTravel, reboundTravel;
  double bumpStopSpring, bumpStopRisingSpring;
  double bumpStopDamper, bumpStopRisingDamper;
  double bumpStage2, reboundStage2;
};

struct WheelDesc {
  SpringTravelDesc travel;
  double springMult, damperMult;
  double cgOffsetX;
  double pushrodSpindle[3], pushrodBody[3];
  double spinInertia;
  double frictionTorque;
  double brakeTorque;
  double brakeOptimumTemp;  // kelvin
  double brakeFadeRange;
  double brakeHeating;
  double brakeCooling[2];
  double brakeDuctCooling;
  double brakeDiscInertia;
  double brakeWearRate;
  double brakeFailure[2];

  WheelDesc();
};

// One point of the engine's torque curve: engine speed (rad/s), off- and full-throttle torque.
struct TorquePoint {
  double speed, offThrottle, fullThrottle;
};

class VehicleDesc {
public:
  // Files, resolved when the physics file named them.
  DynString tireFilePath;
  int32_t tireFileCheck;  // the tire file's checksum plus kTireFileCheckOffset; -1 unknown
  DynString gearFilePath;
  DynString restrictorEngineFilePath;
  DynString normalEngineFilePath;
  DynString damageFilePath;
  DynString physicalModelFilePath;

  // [GENERAL]
  int32_t rules;
  int32_t garageDisplayFlags;
  double mass;        // 0 until a file gives it
  double inertia[3];  // 0 until a file gives it
  double cgHeight;
  double wedgePushrod;
  double graphicalOffset[3];
  char tireBrand[VEHICLE_TIRE_BRAND_SIZE];
  double fuelTankPos[3];
  double fuelTankMotion[2];
  int32_t aiMinPassesPerTick;
  double aiRotationThreshold, aiEvenSuspension, aiSpringRate, aiDamperSlow, aiDamperFast, aiDownforceZArm,
      aiDownforceBias;
  double aiTorqueStab[3];

  // Aerodynamics
  FenderDesc leftFender, rightFender;
  FrontWingDesc frontWing;
  RearWingDesc rearWing;
  BodyAeroDesc body;
  DiffuserDesc diffuser;
  double radiatorDrag, radiatorLift, brakeDuctDrag, brakeDuctLift;

  // [SUSPENSION]
  double fixInnerSuspHeight, correctedInnerSuspHeight;
  bool applySlowToFastDampers, adjustSuspRates, alignWheels;
  double frontWheelTrack, rearWheelTrack, leftWheelBase, rightWheelBase;  // 0: from the graphics
  bool springBasedAntiSway, allowNoAntiSway;
  double frontAntiSwayBase, frontAntiSwayRate[2];  // rate: multiplier, power
  double rearAntiSwayBase, rearAntiSwayRate[2];
  SpringTravelDesc front3rd, rear3rd;

  // [CONTROLS]
  double steeringFFBMult;
  double upshiftAlgorithm[2];    // the second in rad/s
  double downshiftAlgorithm[3];
  double autoUpshiftGripThresh, autoDownshiftGripThresh;
  double tractionControlGrip[2], tractionControlLevel[2];
  bool abs4Wheel;
  double absGrip[2], absLevel[2];
  bool onboardBrakeBias;

  // Engine file and [ENGINE]
  double fuelConsumption;
  double fuelEstimate;
  double engineInertia;  // 0 until a file gives it
  double idleRPMLogic[2];    // rad/s
  double idleThrottle;
  double launchEfficiency;
  double launchRPMLogic[2];  // rad/s
  double revLimitLogic;      // rad/s
  bool revLimitAvailable;
  int32_t torquePointCount;
  TorquePoint torquePoints[TORQUE_POINTS_MAX];
  double optimumOilTemp;  // kelvin
  double combustionHeat, engineSpeedHeat, oilMinimumCooling;
  double oilWaterHeatTransfer[2];
  double waterMinimumCooling;
  double radiatorCooling[2];
  double lifetimeEngineRPM[2];  // rad/s
  double lifetimeOilTemp[2];    // the first in kelvin
  double lifetimeAvg, lifetimeVar;
  double engineEmission[3];
  double engineSound[3];
  bool speedLimiter;
  bool onboardStarter;
  double starterTiming[3];

  // [DRIVELINE]
  double clutchEngageRate;
  double clutchInertia, clutchTorque, clutchWear, clutchFriction, baulkTorque;  // 0 until given
  bool clutchTorqueGiven, baulkTorqueGiven;  // the file named them (a given 0 is refused)
  bool allowManualOverride, semiAutomatic;
  double upshiftDelay, upshiftClutchTime, upshiftLiftThrottle;
  double downshiftDelay, downshiftClutchTime, downshiftBlipThrottle;
  double diffPumpTorque;
  int32_t wheelDrive;    // WheelDrive
  int32_t forwardGears;  // 0..7

  // Undertray, wheels, feelers, damage
  bool undertrayCornersOnly;
  double undertray[UNDERTRAY_POINTS][3];
  double undertrayParams[3];
  WheelDesc wheels[VEHICLE_WHEELS];  // front left, front right, rear left, rear right
  int32_t feelerFlags;
  bool feelersAtCGHeight;
  float feelers[FEELER_POINTS][3];
  DamageDesc damage;

  // The first number of the physics file, or of a file it names, that the car cannot run with
  // (no finite number, or out of its range): its file and key. Empty when there was none.
  DynString refusedFile;
  char refusedKey[64];

  VehicleDesc();
  // Frees the file path texts (the description may be filled again afterwards).
  void Destroy();

  // Reads a physics file (modes 0, 2, 3) or a setup file (mode 1) into the description and
  // the setup. 0 on success; -1 when the file does not open, when a setup file holds a line
  // it may not, or when a physics file lacks a mass or inertia (see CheckRequired).
  int ReadFile(const char *fileName, CarSetup &setup, int mode);
  // The values the models divide by: mass, each inertia, engine and clutch inertia; and the
  // torques that must resist motion: every wheel's brake and friction torque, the clutch and
  // baulk torque when the file gives them. False (with a message naming the file, key and
  // value) for the first that is missing or not positive.
  bool CheckRequired(const char *fileName) const;
  // Notes the first refused value (see refusedFile); later ones are not kept.
  void NoteRefused(const char *fileName, const char *key);
  // The refused value, if any, and the values the models cannot run with although they are
  // numbers: a mass or inertia beyond any car, a torque curve of fewer than two points. False,
  // with a message naming the file and the key, for the first of them.
  bool CheckRanges(const char *fileName);

  // Reads an engine file; 0, or -1 when it does not open (nothing changed). A refused number
  // (see refusedFile) or a torque point out of range is noted.
  int ReadEngineFile(const char *fileName, CarSetup &setup);
  // The three engine setup pairs of the reader's current line.
  void ReadEngineRanges(KeyReader &kr, CarSetup &setup, const char *fileName);
  // Off- and full-throttle torque at an engine speed (rad/s), interpolated along the curve and
  // extended straight past its ends. Allocates nothing.
  void GetEngineTorque(double speed, double *offThrottle, double *fullThrottle) const;

  // Aerodynamic coefficients for setting values and heights; vector: sideways, vertical, drag.
  void GetFrontWingAero(float setting, float height, float *lift, float vector[3]) const;
  void GetRearWingAero(float setting, float *lift, float vector[3]) const;
  void GetBodyAero(float brakeDuct, float radiator, float height, float *lift, float vector[3]) const;
  float GetDiffuserAero(float height) const;
  // Anti-sway bar rates at a setting value.
  double GetFrontAntiSwayRate(double value) const;
  double GetRearAntiSwayRate(double value) const;
};

// Releases a text's buffer.
void ReleaseText(DynString &text);

}  // namespace ktrn
