// zektool hdc dump: reads a car's physics file (and a setup over it) as the program does and
// prints every value it stored, named by the file's keys, in the units it stores them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamesetup/carsetup.h"
#include "tools/zektool/carfiles.h"
#include "tools/zektool/zektool.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

// Turns a loaded VehicleDesc and CarSetup into plain text on standard output, one record a line.
// VerbHdc checks the arguments, has both objects filled by LoadCarForTool and hands them to Dump,
// which walks the description first and the setup after it. Small helpers pass most numbers down
// to Values, so these share one format, and the groups that recur under different names (forces,
// travel, fenders, damage pieces) each have a helper that builds the key. The setup part needs
// FormatAll to run before its range lines. The helpers keep no state between calls, so the order
// of the output is simply the order of the calls.
const char kUsage[] = "usage: zektool hdc dump FILE.HDC [SETUP.svm]";

// One line: an optional section, the key, then the values ("%.17g").
void Values(const char *section, const char *key, const double *v, int n) {
  // A null section prints nothing, so the key opens the line. With section "FRONTLEFT", key
  // "BrakeCooling" and values 0.5 and 2 the line is "FRONTLEFT BrakeCooling 0.5 2".
  if (section) printf("%s ", section);
  printf("%s", key);
  // Seventeen significant digits are enough to read the same double back, at the price of long
  // forms: 0.1 prints as 0.10000000000000001. Each value brings its own leading space, so a line
  // with n of 0 ends right after the key.
  for (int i = 0; i < n; ++i) printf(" %.17g", v[i]);
  putchar('\n');
}
// Takes the address of its own parameter, which lives until Values returns. Integer and flag
// arguments become doubles on the way in, so a flag prints as 1 or 0.
void V1(const char *section, const char *key, double v) { Values(section, key, &v, 1); }
void V1(const char *key, double v) { Values(nullptr, key, &v, 1); }
void V(const char *key, const double *v, int n) { Values(nullptr, key, v, n); }
// Widens floats so that they can share the double printer. Widening is exact and shows the float's
// real value: 0.1f prints as 0.10000000149011612, not as the decimal that was typed.
void Floats(const char *section, const char *key, const float *v, int n) {
  // Room for four values, so n must not exceed 4. The longest caller is Piece, with a mass and
  // three inertias; a longer array needs this buffer enlarged first.
  double d[4];
  for (int i = 0; i < n; ++i) d[i] = v[i];
  Values(section, key, d, n);
}
// The text is printed bare, without quotes. An empty one leaves the key and a trailing space, so
// the line is still there to be compared.
void Text(const char *key, const char *text) { printf("%s %s\n", key, text); }

// Prints seven lines of three values, one for each direction. The table holds pointers into t, not
// copies, and is used up before the call returns.
void Forces(const char *prefix, const AeroForceTable &t) {
  const struct {
    const char *name;
    const double *v;
  } dirs[] = {{"Left", t.left}, {"Right", t.right}, {"Up", t.up},   {"Down", t.down},
              {"Aft", t.aft},   {"Fore", t.fore},   {"Rot", t.rot}};
  for (const auto &d : dirs) {
    char key[48];
    // Prefix and direction make the key: "FW" with "Left" gives "FWLeft". A name too long for the
    // buffer would be cut short, not overrun it.
    snprintf(key, sizeof key, "%s%s", prefix, d.name);
    V(key, d.v, 3);
  }
}

// Serves both the wheels and the third springs, which differ in where the name goes. A wheel
// passes its section and an empty prefix ("FRONTLEFT BumpTravel"); a third spring passes no
// section and a prefix ("Front3rdBumpTravel").
void Travel(const char *section, const char *prefix, const SpringTravelDesc &t) {
  const struct {
    const char *name;
    double v;
  } keys[] = {{"BumpTravel", t.bumpTravel},         {"ReboundTravel", t.reboundTravel},
              {"BumpStopSpring", t.bumpStopSpring}, {"BumpStopRisingSpring", t.bumpStopRisingSpring},
              {"BumpStopDamper", t.bumpStopDamper}, {"BumpStopRisingDamper", t.bumpStopRisingDamper},
              {"BumpStage2", t.bumpStage2},         {"ReboundStage2", t.reboundStage2}};
  for (const auto &k : keys) {
    char key[48];
    snprintf(key, sizeof key, "%s%s", prefix, k.name);
    V1(section, key, k.v);
  }
}

// Both fenders use the same keys, so the section is the only thing that tells their lines apart.
void Fender(const char *section, const FenderDesc &f) {
  V1(section, "FenderPresent", f.present);
  Values(section, "FenderCenter", f.center, 3);
  Values(section, "FenderDragParams", f.dragParams, 3);
  Values(section, "FenderLiftParams", f.liftParams, 3);
  V1(section, "FenderSideways", f.sideways);
  Values(section, "FenderPeakYaw", f.peakYaw, 2);
}

void Piece(const char *prefix, const PartPhysicsDesc &p) {
  char key[48];
  // Mass and inertia are separate fields but share one key, so they are gathered here in the order
  // mass, then the three inertias.
  const float mi[4] = {p.mass, p.inertia[0], p.inertia[1], p.inertia[2]};
  snprintf(key, sizeof key, "%sMassInertia", prefix);
  Floats("DAMAGE", key, mi, 4);
  // The buffer can be reused because the line above has already printed the first key.
  snprintf(key, sizeof key, "%sCollParams", prefix);
  Floats("DAMAGE", key, p.collParams, 3);
}

void Damage(const DamageDesc &d) {
  // The values stay floats in this table so that each can be passed to Floats as an array of one.
  const struct {
    const char *key;
    float v;
  } singles[] = {{"RadiusAdd", d.radiusAdd},   {"RadiusMult", d.radiusMult}, {"RadiusMax", d.radiusMax},
                 {"Engine", d.engine},         {"AeroDiv", d.aeroDiv},       {"AeroMin", d.aeroMin},
                 {"VertMult", d.vertMult},     {"FrontWingDetach", d.frontWingDetach},
                 {"FrontWingRandom", d.frontWingRandom}, {"RearWingDetach", d.rearWingDetach},
                 {"RearWingRandom", d.rearWingRandom},   {"WheelBend", d.wheelBend},
                 {"WheelDetach", d.wheelDetach},         {"WheelRandom", d.wheelRandom},
                 {"WallSkidThresh", d.wallSkidThresh}};
  for (const auto &s : singles) Floats("DAMAGE", s.key, &s.v, 1);
  Floats("DAMAGE", "FrontWingPos", d.frontWingPos, 3);
  Piece("FrontWing", d.frontWing);
  Floats("DAMAGE", "RearWingPos", d.rearWingPos, 3);
  Piece("RearWing", d.rearWing);
  Floats("DAMAGE", "TireCutDull", d.tireCutDull, 2);
  Floats("DAMAGE", "TireCutSharp", d.tireCutSharp, 2);
  char key[32];
  for (int w = 0; w < DAMAGE_WHEELS; ++w) {
    // Only the stem is built here; Piece adds the endings. Wheel 0 yields "Wheel0MassInertia" and
    // "Wheel0CollParams".
    snprintf(key, sizeof key, "Wheel%d", w);
    Piece(key, d.wheels[w]);
  }
  for (int p = 0; p < DAMAGE_PARTS; ++p) {
    // Each part gives five lines before the next part starts: detach, random, position, then the
    // two from Piece. For part 2 they begin with "Part2Detach" and end with "Part2CollParams".
    snprintf(key, sizeof key, "Part%dDetach", p);
    Floats("DAMAGE", key, &d.partDetach[p], 1);
    snprintf(key, sizeof key, "Part%dRandom", p);
    Floats("DAMAGE", key, &d.partRandom[p], 1);
    snprintf(key, sizeof key, "Part%dPos", p);
    Floats("DAMAGE", key, d.partPos[p], 3);
    snprintf(key, sizeof key, "Part%d", p);
    Piece(key, d.parts[p]);
  }
  printf("DAMAGE RadiatorCoverInstance %s\n", d.radiatorCoverInstance);
  printf("DAMAGE DeactivateInstance %s\n", d.deactivateInstance);
  printf("DAMAGE ActivateInstance %s\n", d.activateInstance);
}

// value: the setting's physical value (for the gears their overall ratio).
void Range(const char *where, const SetupRange &r, double value) {
  // The text is quoted so that an empty one, or one with spaces, keeps clear bounds at the end of
  // the line.
  printf("range %s base %.17g step %.17g count %d index %d value %.17g enabled %d text \"%s\"\n", where, r.base, r.step,
         r.count, r.index, value, r.enabled, r.text);
}

// Follows the groups of the description and then the setup. A field added to VehicleDesc does not
// appear by itself; it needs a line here.
void Dump(const VehicleDesc &d, CarSetup &s) {
  // [GENERAL]
  V1("Rules", d.rules);
  V1("GarageDisplayFlags", d.garageDisplayFlags);
  V1("Mass", d.mass);
  V("Inertia", d.inertia, 3);
  V1("CGHeight", d.cgHeight);
  V1("WedgePushrod", d.wedgePushrod);
  V("GraphicalOffset", d.graphicalOffset, 3);
  Text("TireBrand", d.tireBrand);
  Text("TireFile", d.tireFilePath.Get());
  V1("TireFileCheck", d.tireFileCheck);
  V("FuelTankPos", d.fuelTankPos, 3);
  V("FuelTankMotion", d.fuelTankMotion, 2);
  V1("AIMinPassesPerTick", d.aiMinPassesPerTick);
  V1("AIRotationThreshold", d.aiRotationThreshold);
  V1("AIEvenSuspension", d.aiEvenSuspension);
  V1("AISpringRate", d.aiSpringRate);
  V1("AIDamperSlow", d.aiDamperSlow);
  V1("AIDamperFast", d.aiDamperFast);
  V1("AIDownforceZArm", d.aiDownforceZArm);
  V1("AIDownforceBias", d.aiDownforceBias);
  V("AITorqueStab", d.aiTorqueStab, 3);
  V1("UndertrayCornersOnly", d.undertrayCornersOnly);
  for (int i = 0; i < UNDERTRAY_POINTS; ++i) {
    char key[24];
    // Two digits with a leading zero: point 3 is "Undertray03".
    snprintf(key, sizeof key, "Undertray%02d", i);
    V(key, d.undertray[i], 3);
  }
  V("UndertrayParams", d.undertrayParams, 3);
  V1("FeelerFlags", d.feelerFlags);
  V1("FeelersAtCGHeight", d.feelersAtCGHeight);
  // Names are matched to d.feelers by position alone, so their order must follow the array's. If
  // FEELER_POINTS grew without new names here, the extra entries would be null and be passed on as
  // keys.
  static const char *const feelers[FEELER_POINTS] = {
      "FeelerFrontLeft",    "FeelerFrontRight",    "FeelerRearLeft",    "FeelerRearRight", "FeelerFront",
      "FeelerRear",         "FeelerRight",         "FeelerLeft",        "FeelerTopFrontLeft",
      "FeelerTopFrontRight", "FeelerTopRearLeft",  "FeelerTopRearRight", "FeelerBottom"};
  for (int i = 0; i < FEELER_POINTS; ++i) Floats(nullptr, feelers[i], d.feelers[i], 3);
  Text("DamageFile", d.damageFilePath.Get());

  // Aerodynamics
  V1("FWPresent", d.frontWing.present);
  V("FWDragParams", d.frontWing.dragParams, 3);
  V("FWLiftParams", d.frontWing.liftParams, 3);
  V1("FWMaxHeight", d.frontWing.maxHeight);
  V1("FWLiftHeight", d.frontWing.liftHeight);
  V1("FWLiftSideways", d.frontWing.liftSideways);
  V("FWLiftPeakYaw", d.frontWing.liftPeakYaw, 2);
  Forces("FW", d.frontWing.forces);
  V("FWCenter", d.frontWing.center, 3);
  V1("RWPresent", d.rearWing.present);
  V("RWDragParams", d.rearWing.dragParams, 3);
  V("RWLiftParams", d.rearWing.liftParams, 3);
  V1("RWLiftSideways", d.rearWing.liftSideways);
  V("RWLiftPeakYaw", d.rearWing.liftPeakYaw, 2);
  Forces("RW", d.rearWing.forces);
  V("RWCenter", d.rearWing.center, 3);
  V1("BodyDragBase", d.body.dragBase);
  V1("BodyDragHeightAvg", d.body.dragHeightAvg);
  V1("BodyDragHeightDiff", d.body.dragHeightDiff);
  V1("BodyMaxHeight", d.body.maxHeight);
  Forces("Body", d.body.forces);
  V("BodyCenter", d.body.center, 3);
  V1("RadiatorDrag", d.radiatorDrag);
  V1("RadiatorLift", d.radiatorLift);
  V1("BrakeDuctDrag", d.brakeDuctDrag);
  V1("BrakeDuctLift", d.brakeDuctLift);
  V1("DiffuserPresent", d.diffuser.present);
  V("DiffuserBase", d.diffuser.base, 3);
  V1("DiffuserFrontHeight", d.diffuser.frontHeight);
  V("DiffuserRake", d.diffuser.rake, 3);
  V("DiffuserLimits", d.diffuser.limits, 3);
  V("DiffuserStall", d.diffuser.stall, 2);
  V1("DiffuserSideways", d.diffuser.sideways);
  V("DiffuserPeakYaw", d.diffuser.peakYaw, 2);
  V("DiffuserCenter", d.diffuser.center, 3);
  Fender("LEFTFENDER", d.leftFender);
  Fender("RIGHTFENDER", d.rightFender);

  // [SUSPENSION]
  Text("PhysicalModelFile", d.physicalModelFilePath.Get());
  V1("FixInnerSuspHeight", d.fixInnerSuspHeight);
  V1("CorrectedInnerSuspHeight", d.correctedInnerSuspHeight);
  V1("ApplySlowToFastDampers", d.applySlowToFastDampers);
  V1("AdjustSuspRates", d.adjustSuspRates);
  V1("AlignWheels", d.alignWheels);
  V1("FrontWheelTrack", d.frontWheelTrack);
  V1("RearWheelTrack", d.rearWheelTrack);
  V1("LeftWheelBase", d.leftWheelBase);
  V1("RightWheelBase", d.rightWheelBase);
  V1("SpringBasedAntiSway", d.springBasedAntiSway);
  V1("AllowNoAntiSway", d.allowNoAntiSway);
  V1("FrontAntiSwayBase", d.frontAntiSwayBase);
  V("FrontAntiSwayRate", d.frontAntiSwayRate, 2);
  V1("RearAntiSwayBase", d.rearAntiSwayBase);
  V("RearAntiSwayRate", d.rearAntiSwayRate, 2);
  Travel(nullptr, "Front3rd", d.front3rd);
  Travel(nullptr, "Rear3rd", d.rear3rd);

  // [CONTROLS]
  V1("SteeringFFBMult", d.steeringFFBMult);
  V("UpshiftAlgorithm", d.upshiftAlgorithm, 2);
  V("DownshiftAlgorithm", d.downshiftAlgorithm, 3);
  V1("AutoUpshiftGripThresh", d.autoUpshiftGripThresh);
  V1("AutoDownshiftGripThresh", d.autoDownshiftGripThresh);
  V("TractionControlGrip", d.tractionControlGrip, 2);
  V("TractionControlLevel", d.tractionControlLevel, 2);
  V1("ABS4Wheel", d.abs4Wheel);
  V("ABSGrip", d.absGrip, 2);
  V("ABSLevel", d.absLevel, 2);
  V1("OnboardBrakeBias", d.onboardBrakeBias);

  // Engine
  Text("Normal", d.normalEngineFilePath.Get());
  Text("RestrictorPlate", d.restrictorEngineFilePath.Get());
  V1("SpeedLimiter", d.speedLimiter);
  V1("FuelConsumption", d.fuelConsumption);
  V1("FuelEstimate", d.fuelEstimate);
  V1("EngineInertia", d.engineInertia);
  V("IdleRPMLogic", d.idleRPMLogic, 2);
  V1("IdleThrottle", d.idleThrottle);
  V1("LaunchEfficiency", d.launchEfficiency);
  V("LaunchRPMLogic", d.launchRPMLogic, 2);
  V1("RevLimitLogic", d.revLimitLogic);
  V1("RevLimitAvailable", d.revLimitAvailable);
  // The same key is repeated for each point, so the order of the lines carries the order of the
  // curve. A count of 0 prints no RPMTorque line.
  for (int i = 0; i < d.torquePointCount; ++i) {
    // V needs adjacent doubles, so the three members are copied into an array: speed, off
    // throttle, full throttle.
    const double p[3] = {d.torquePoints[i].speed, d.torquePoints[i].offThrottle, d.torquePoints[i].fullThrottle};
    V("RPMTorque", p, 3);
  }
  V1("OptimumOilTemp", d.optimumOilTemp);
  V1("CombustionHeat", d.combustionHeat);
  V1("EngineSpeedHeat", d.engineSpeedHeat);
  V1("OilMinimumCooling", d.oilMinimumCooling);
  V("OilWaterHeatTransfer", d.oilWaterHeatTransfer, 2);
  V1("WaterMinimumCooling", d.waterMinimumCooling);
  V("RadiatorCooling", d.radiatorCooling, 2);
  V("LifetimeEngineRPM", d.lifetimeEngineRPM, 2);
  V("LifetimeOilTemp", d.lifetimeOilTemp, 2);
  V1("LifetimeAvg", d.lifetimeAvg);
  V1("LifetimeVar", d.lifetimeVar);
  V("EngineEmission", d.engineEmission, 3);
  V("EngineSound", d.engineSound, 3);
  V1("OnboardStarter", d.onboardStarter);
  V("StarterTiming", d.starterTiming, 3);

  // [DRIVELINE]
  Text("GearFile", d.gearFilePath.Get());
  V1("ClutchEngageRate", d.clutchEngageRate);
  V1("ClutchInertia", d.clutchInertia);
  V1("ClutchTorque", d.clutchTorque);
  V1("ClutchWear", d.clutchWear);
  V1("ClutchFriction", d.clutchFriction);
  V1("BaulkTorque", d.baulkTorque);
  V1("AllowManualOverride", d.allowManualOverride);
  V1("SemiAutomatic", d.semiAutomatic);
  V1("UpshiftDelay", d.upshiftDelay);
  V1("UpshiftClutchTime", d.upshiftClutchTime);
  V1("UpshiftLiftThrottle", d.upshiftLiftThrottle);
  V1("DownshiftDelay", d.downshiftDelay);
  V1("DownshiftClutchTime", d.downshiftClutchTime);
  V1("DownshiftBlipThrottle", d.downshiftBlipThrottle);
  V1("DiffPumpTorque", d.diffPumpTorque);
  V1("WheelDrive", d.wheelDrive);
  V1("ForwardGears", d.forwardGears);

  // Wheels and damage
  static const char *const wheels[VEHICLE_WHEELS] = {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"};
  // The section names come from the table by wheel index; the setup's wheel loop further down uses
  // the same table.
  for (int w = 0; w < VEHICLE_WHEELS; ++w) {
    const WheelDesc &h = d.wheels[w];
    const char *n = wheels[w];
    Travel(n, "", h.travel);
    V1(n, "SpringMult", h.springMult);
    V1(n, "DamperMult", h.damperMult);
    V1(n, "CGOffsetX", h.cgOffsetX);
    Values(n, "PushrodSpindle", h.pushrodSpindle, 3);
    Values(n, "PushrodBody", h.pushrodBody, 3);
    V1(n, "SpinInertia", h.spinInertia);
    V1(n, "FrictionTorque", h.frictionTorque);
    V1(n, "BrakeTorque", h.brakeTorque);
    V1(n, "BrakeOptimumTemp", h.brakeOptimumTemp);
    V1(n, "BrakeFadeRange", h.brakeFadeRange);
    V1(n, "BrakeHeating", h.brakeHeating);
    Values(n, "BrakeCooling", h.brakeCooling, 2);
    V1(n, "BrakeDuctCooling", h.brakeDuctCooling);
    V1(n, "BrakeDiscInertia", h.brakeDiscInertia);
    V1(n, "BrakeWearRate", h.brakeWearRate);
    Values(n, "BrakeFailure", h.brakeFailure, 2);
  }
  Damage(d.damage);

  // The setup
  printf("Notes \"%s\"\n", s.notes.Get());
  V1("Symmetric", s.symmetric);
  V1("Custom", s.custom);
  V1("LapsPerLitre", s.lapsPerLitre);
  // Has to come before the loops below, since Range prints each setting's text as it stands at
  // that moment.
  s.FormatAll();
  for (int i = 0; i < GENERAL_SETTING_COUNT; ++i) {
    char where[8];
    snprintf(where, sizeof where, "%d", i);
    // Asks the setup for the value instead of the range itself, because a gear's overall ratio is
    // not just that range's own value. The wheel settings below need only Value().
    Range(where, s.general[i], s.GetSettingValue(i));
  }
  for (int w = 0; w < SETUP_WHEELS; ++w) {
    for (int i = 0; i < WHEEL_SETTING_COUNT; ++i) {
      char where[32];
      // Wheel name and setting number together keep the line unique: setting 4 of the first wheel
      // is "FRONTLEFT 4". SETUP_WHEELS must not exceed the number of names in wheels.
      snprintf(where, sizeof where, "%s %d", wheels[w], i);
      Range(where, s.wheel[w][i], s.wheel[w][i].Value());
    }
  }
  // Lines carry no index, so a gear's place in the table is its place among the "gear" lines.
  for (int i = 0; i < s.gearTable.gearCount; ++i) printf("gear %d %d\n", s.gearTable.gears[i].first, s.gearTable.gears[i].second);
  for (int i = 0; i < s.gearTable.finalCount; ++i)
    printf("final %d %d\n", s.gearTable.finals[i].first, s.gearTable.finals[i].second);
  printf("bevel %d %d\n", s.gearTable.bevel.first, s.gearTable.bevel.second);
  printf("sliders %.17g %.17g %.17g %.17g\n", (double)s.sliders[0], (double)s.sliders[1], (double)s.sliders[2],
         (double)s.sliders[3]);
}

}  // namespace

int VerbHdc(int argc, char **argv) {
  // The verb itself is argv[0], so a dump has three arguments, or four with a setup. The count is
  // tested first, which keeps argv[1] from being read when it is absent.
  if (argc < 3 || argc > 4 || strcmp(argv[1], "dump") != 0) return ZekFail("%s", kUsage);
  VehicleDesc *desc = new VehicleDesc;
  CarSetup *setup = new CarSetup;
  std::vector<std::string> messages;
  // Stays 1 when the load fails, so the caller sees a failure and nothing is dumped.
  int result = 1;
  // Without a fourth argument the setup name is null, not an empty string.
  if (LoadCarForTool(argv[2], argc == 4 ? argv[3] : nullptr, *desc, *setup, messages)) {
    Dump(*desc, *setup);
    // Messages gathered during the load follow the values on standard output, each marked by the
    // word "message".
    for (const std::string &m : messages) printf("message %s\n", m.c_str());
    // Output is buffered, so a write error such as a full disk may show only at this flush; it
    // then turns an otherwise complete dump into a failure.
    result = fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
  }
  // Reached after success and failure alike, so both objects are freed on either path. The usage
  // error returns before they are allocated.
  delete setup;
  delete desc;
  return result;
}
