// One wheel of the high-detail car: its strut, spin, tire, brake and contact state, and the
// bodies that carry it. Four per model, front left, front right, rear left, rear right.
#pragma once
#include <cstdint>

#include "physics/rigidbody.h"
#include "physics/strutrecord.h"

namespace ktrn {

class SlipCurve;
struct HTreeLeaf;
struct SurfaceEffect;

enum HDWheelIndex { HDW_FRONTLEFT = 0, HDW_FRONTRIGHT, HDW_REARLEFT, HDW_REARRIGHT, HDW_COUNT };

// What a saved session keeps of a wheel.
struct HDWheelState {
  double brakeTorque, brakeTorqueCapacity, brakeTemperature, innerTemperature, pressure, wear;
  double treadTemperature[3];
  uint8_t failed;
  double springBase, damper, dryLatGrip, dryLongGrip, coldPressure;
  uint8_t detached;
};

struct HDWheel {
  StrutRecord strut;
  int32_t index;
  // The spindle's rest pose relative to the chassis: position in chassis coordinates and the
  // rotation vector that turns the chassis axes onto it.
  Vector3d restPosition;
  Vector3d restRotation;
  double spinAngle, savedSpinAngle;
  double spinRate, savedSpinRate;  // rad/s
  double spinInertia;
  // Static-friction anchor; the time is the most negative double while there is none.
  Vector3d anchorPoint;
  double anchorTime;
  Vector3d savedAnchorPoint;
  double savedAnchorTime;
  double lowSpeedLimit, inverseLowSpeedLimit;  // m/s, of the slip calculation
  // Contact outputs.
  double slidingSpeed, frictionLimit, gripUsage, heatingInput, lateralForce;
  RigidBody *wheelBody;
  RigidBody *spindleBody;  // null: the wheel sits on the rear axle

  // Pushrod and strut: the spring acts between a point of the carrier (spindle or rear axle)
  // and a point of the chassis.
  double motionRatioSquared;       // u squared of the pushrod's slope
  double staticLoad;               // N on the tire at rest
  double staticSpringCompression;  // m
  double freeLength;               // the spring's free length before the wedge
  Vector3d strutCarrierPoint;      // carrier coordinates
  Vector3d strutChassisPoint;      // chassis coordinates
  Vector3d strutCarrierArm, strutChassisArm, strutDirection;
  double restLength;  // the strut's length at zero force (the wedge moves the rear left one)
  double compression, compressionSpeed, strutForce;
  Vector3d cornerRotation;  // 0, first and second bend angle of a damaged corner
  uint8_t cornerRotated;
  double damage;
  double toe, camber;  // rad; kept by the wheel only while no spindle carries them

  uint8_t detached;
  uint8_t onSolidAxle;
  uint8_t spindleFreed;

  // Tire, from the compound's tire model.
  double radius, radiusGrowth;  // m, m per rad/s
  double halfWidth;             // of the tire solid
  double sideWidth;
  double springRate;            // N/m at the current pressure
  double damper;
  double speedEffects[2];
  double loadFit[5];            // load-sensitivity cubic and its load cap
  double dryLatGrip, latWetLoss;
  double dryLongGrip, longWetLoss;
  double latPeak[4], longPeak[4];
  const SlipCurve *latCurve, *brakingCurve, *tractiveCurve;  // null when the brand lacks them
  double slipNormaliser;
  double heatPeakProduct, heatPeakComplement;
  double camberThrust, optimumCamber, camberLongLoss, camberScale, camberFalloff;
  double rollingResistance;
  // Contact state.
  HTreeLeaf *surfaceLeaf;  // under the last contact; the next evaluation's hint
  double surfaceGrip, wetness, rubberFactor, contactCamber, load, penetration;
  // Temperatures (K), pressure (kPa) and wear.
  double bulkTemperature, optimumTemperature;
  double inverseOptimumTemperature, coldGripLoss, hotGripLoss;
  double failureTemperature;
  double optimumPressure[2];
  double pressureGripLoss;
  uint8_t failed;
  double treadTemperature[3], innerTemperature;
  double pressurePerKelvin, pressure, coldPressure, startTemperature;
  double springBase, springPerPressure;
  double wearGripFactor;
  double heatDistribution[2], heating[2], transfer[3], airTreadRate, wear;
  int32_t tireState;
  double wearState, brakeTorqueInUse;

  // Brake.
  double frictionTorque;
  double brakeTorque, brakeTorqueCapacity;  // base torque and the working copy after fade
  double fadeRange, fadeFrequency;
  double brakeTemperature, brakeOptimumTemp;
  double brakeHeating, brakeCooling, brakeDuctCooling;
  double discThickness, brakeWearFactor, failureThickness, initialThickness;
  double discInertia;
  double initialBrakeTorque;
  double inverseSpinInertia;

  // Undamaged copies of what a deflation reduces.
  double keptDryLatGrip, keptDryLongGrip, keptRollingResistance;

  // Brake demand of the step: the pedal's share for this wheel after the bias, the handbrake
  // and a lost wheel, and the torque the brake applies at it (capacity share plus friction).
  double brakeValue, appliedBrakeTorque;
  // Where the tire last touched (world), and the jack's own lift at this corner.
  Vector3d contactPoint;
  double jackOffset;
  // The bump wave's sines at the last evaluation's eight lattice lines (four along x, four
  // along z) and the wave number they were taken with. The lattice moves by whole samples, so
  // most lines come again and their sines need not be worked out anew. All zeros is a true
  // entry (the sine of 0), so a cleared wheel needs nothing more.
  double bumpWave;
  double bumpLine[8], bumpSine[8];
  // The track under the last evaluation's lattice: its spacing and lines, and each sample's
  // leaf, the leaf's own height and the height with the bumps. The tyre moves less than a
  // lattice spacing in most evaluations, so the next one (in this step or a later one) finds the
  // same lattice and takes its samples from here, where the leaf alone lies under the point and
  // stays below the query's height, the height tree is the one the samples were read from (its
  // generation) and the surfaces' bumps are those they were worked out with. Written and taken
  // only while latticeKeep is set (during the model's step); latticeHeld tells that this step's
  // evaluations had samples to keep. A generation of 0 (a cleared wheel) holds nothing.
  int32_t latticeKeep, latticeHeld;
  uint32_t latticeGeneration;
  int32_t latticeClean;  // every sample has a leaf and none of them may overlap another
  int32_t latticeSurfaces;  // how many surfaces the samples lie on: 0, 1 or 2 for more
  const SurfaceEffect *latticeSurface;  // the first of them
  float latticeBumpAmplitude, latticeBumpWave;  // its bumps, which every sample's surface must have
  double latticeTop;  // the highest of the samples' leaf heights without the bumps
  double latticeSpacing, latticeX[4], latticeZ[4];
  HTreeLeaf *latticeLeaf[16];
  double latticeBase[16], latticeY[16];  // each sample's leaf height without and with the bumps

  // Puts the wheel body on its carrier: the carrier's orientation (bent by a damaged corner)
  // turned by the spin angle, the carrier's angular velocity plus the spin. A detached wheel's
  // bodies are parked at the origin at rest; without a carrier nothing changes.
  void SyncBodies(RigidBody *carrier);
  // The track's samples at the tyre's lattice (spacing s, lines xs and zs, the lattice's corner
  // cell at bi, bk), looked up below height yr, with the bumps, taking back the kept samples of
  // the points the kept lattice shares; kept for later evaluations while latticeKeep is set.
  void SampleLattice(double s, const double xs[4], const double zs[4], double bi, double bk, double yr,
                     Vector3d p[16], HTreeLeaf *found[16]);

  // The contact of the tire with the track and the force it makes (hdvehiclecontacts.cpp): samples the
  // track under the tire, finds the deepest penetration of the tire's solid and applies the
  // load, the slip forces, camber thrust and rolling resistance to the wheel body. t is the
  // model time, for the static-friction anchor.
  void ComputeTireForce(double t);

  // After the sub-steps (hdvehicleheat.cpp): the tire's temperatures, pressure, spring rate, wear
  // and grip; the brake's temperature, wear and fade. The body's motion cools the brake.
  void UpdateTireTemperatures(double dt);
  void UpdateBrakes(double dt, const RigidBody *body);
  void Deflate();
  void SaveState(HDWheelState &out) const;
  // Takes the saved values back; detaching a wheel is the model's (HDVehicle::RestoreState).
  void RestoreState(const HDWheelState &saved);
  void DropAnchor() { anchorTime = -1.7976931348623157e308; }
  // The tire touches nothing in this evaluation: the contact outputs of a wheel in the air.
  void LoseContact();
  bool HasAnchor() const { return anchorTime != -1.7976931348623157e308; }
};

}  // namespace ktrn
