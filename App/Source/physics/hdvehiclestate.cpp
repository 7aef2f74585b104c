// The player's high-detail model in a saved session: what is kept of it and how it is put back.
#include "physics/hdvehicle.h"

namespace ktrn {

// Spring, damper and grips are saved as they stand, so a failed tire's values already carry the
// factors Deflate applied.
void HDWheel::SaveState(HDWheelState &out) const {
  out.brakeTorque = brakeTorque;
  out.brakeTorqueCapacity = brakeTorqueCapacity;
  out.brakeTemperature = brakeTemperature;
  out.innerTemperature = innerTemperature;
  out.pressure = pressure;
  out.wear = wear;
  for (int k = 0; k < 3; ++k) out.treadTemperature[k] = treadTemperature[k];
  out.failed = failed;
  out.springBase = springBase;
  out.damper = damper;
  out.dryLatGrip = dryLatGrip;
  out.dryLongGrip = dryLongGrip;
  out.coldPressure = coldPressure;
  out.detached = detached;
}

// Puts the values back without calling Deflate for a failed tire, since that would apply its
// factors a second time. The detached flag is left to HDVehicle::RestoreState, which has to go
// through DetachWheel.
void HDWheel::RestoreState(const HDWheelState &s) {
  brakeTorque = s.brakeTorque;
  brakeTorqueCapacity = s.brakeTorqueCapacity;
  brakeTemperature = s.brakeTemperature;
  innerTemperature = s.innerTemperature;
  pressure = s.pressure;
  wear = s.wear;
  for (int k = 0; k < 3; ++k) treadTemperature[k] = s.treadTemperature[k];
  failed = s.failed ? 1 : 0;
  springBase = s.springBase;
  damper = s.damper;
  dryLatGrip = s.dryLatGrip;
  dryLongGrip = s.dryLongGrip;
  coldPressure = s.coldPressure;
}

// Keeps the choices behind a setting where it can be set up again from them, such as the compounds
// and the brake bias index, and the running values themselves for heat, fuel and damage.
void HDVehicle::SaveState(HDVehicleState &out) const {
  out.frontWingSetting = frontWingSetting;
  out.rearWingSetting = rearWingSetting;
  out.radiatorSetting = radiatorSetting;
  out.diffuserBase = diffuser[0];
  out.engineLife = engineLife;
  out.ignition = ignition;
  for (int k = 0; k < HDV_ENGINE_DAMAGE; ++k) out.engineDamage[k] = engineDamage[k];
  out.clutchWear = clutchWear;
  out.oilTemperature = oilTemperature;
  out.oilPressure = oilPressure;
  out.waterTemperature = waterTemperature;
  out.secondGauge = secondGauge;
  out.fuel = fuel;
  out.frontCompound = frontCompound;
  out.rearCompound = rearCompound;
  for (int i = 0; i < HDW_COUNT; ++i) wheels[i].SaveState(out.wheels[i]);
  out.onboardBrakeBias = onboardBrakeBias;
  out.rearBrakeBiasIndex = rearBrakeRange.index;
  out.starterTiming[0] = starterTiming[0];
  out.starterTiming[1] = starterTiming[1];
  out.gear = gearInMesh;
  out.turnIn = turnIn;
  out.pitBoxState = pitBoxState;
  out.laneKeeping = laneKeeping;
  out.guidedSteering = guidedSteering;
  out.entryRecorded = entryRecorded;
}

// The order matters: suspensions are repaired first, then the tires are set up, and the saved
// wheel values and detachments come last so that the setup does not overwrite them.
void HDVehicle::RestoreState(const HDVehicleState &s) {
  frontWingSetting = s.frontWingSetting;
  rearWingSetting = s.rearWingSetting;
  radiatorSetting = s.radiatorSetting;
  diffuser[0] = s.diffuserBase;
  // May be zero or negative: UpdateEngineState then carries on the smoke's countdown of a failed
  // engine from this value.
  engineLife = s.engineLife;
  ignition = s.ignition ? 1 : 0;
  for (int k = 0; k < HDV_ENGINE_DAMAGE; ++k) engineDamage[k] = s.engineDamage[k];
  clutchWear = s.clutchWear;
  oilTemperature = s.oilTemperature;
  oilPressure = s.oilPressure;
  waterTemperature = s.waterTemperature;
  secondGauge = s.secondGauge;
  fuel = s.fuel;
  for (int i = 0; i < HDW_COUNT; ++i) RepairSuspension(i);
  // The compounds set the tires up afresh; the saved wheel values then go over them.
  frontCompound = s.frontCompound;
  // SetupTire takes just the wheel, so the compound has to be stored before the call.
  SetupTire(HDW_FRONTLEFT);
  SetupTire(HDW_FRONTRIGHT);
  rearCompound = s.rearCompound;
  SetupTire(HDW_REARLEFT);
  SetupTire(HDW_REARRIGHT);
  for (int i = 0; i < HDW_COUNT; ++i) {
    wheels[i].RestoreState(s.wheels[i]);
    // A wheel that is already off is not detached twice.
    if (s.wheels[i].detached && !wheels[i].detached) DetachWheel(i);
  }
  onboardBrakeBias = s.onboardBrakeBias ? 1 : 0;
  // An index outside this car's range leaves the present bias alone. Otherwise the bias is worked
  // out anew: base 0.5, step 0.01 and index 3 give 0.53.
  if (s.rearBrakeBiasIndex >= 0 && s.rearBrakeBiasIndex < rearBrakeRange.count) {
    rearBrakeRange.index = s.rearBrakeBiasIndex;
    rearBrakeBias = rearBrakeRange.base + rearBrakeRange.step * double(s.rearBrakeBiasIndex);
  }
  starterTiming[0] = s.starterTiming[0];
  starterTiming[1] = s.starterTiming[1];
  turnIn = s.turnIn ? 1 : 0;
  // States outside 1..10 are ignored and the present one stays. The assignment bypasses
  // SetPitBoxState, so the crew is not told to stop pushing.
  if (s.pitBoxState >= 1 && s.pitBoxState <= 10) pitBoxState = s.pitBoxState;
  laneKeeping = s.laneKeeping ? 1 : 0;
  guidedSteering = s.guidedSteering ? 1 : 0;
  entryRecorded = s.entryRecorded ? 1 : 0;
  // The saved value is the gear that was in mesh, and it is asked for through a shift request
  // rather than written to gearInMesh.
  RequestGear(s.gear, 0);
}

}  // namespace ktrn
