// Broken cars: the build refuses what it cannot simulate with one line in the trace log and an
// empty model, and survives the rest with zero quotients or default tires, never a value that
// is not finite.
#include <cmath>
#include <functional>

#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVRefusal = HDVehicleTest;

// Every occurrence replaced.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty: it would match at every position
  // and the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The numbers a built model divides by or hands on, all finite.
bool AllFinite(const HDVehicle &h, std::string *which) {
  // Each value carries a label, so a failing test can say which one was bad. A missing chassis
  // counts as 0.0, which passes as finite; this check does not prove that the chassis exists.
  std::vector<std::pair<const char *, double>> values = {
      {"chassisMass", h.chassisMass},       {"graphicsOffset.z", h.graphicsOffset.z},
      {"comOffset.y", h.centreOfMassOffset.y}, {"frontAxleLoad", h.frontAxleLoad},
      {"frontAntiSway", h.frontAntiSway},   {"wedgeGain", h.wedgeGain},
      {"steeringScale", h.steeringScale},   {"steeringArm", h.steeringArmLength[0]},
      {"fuelPerStep", h.fuelPerStep},       {"fuelTank.y", h.fuelTankPoint.y},
      {"inverseFinalDrive", h.inverseFinalDrive}, {"upshiftSpeed", h.upshiftSpeed},
      {"overheat", h.overheatTemperature},  {"inverseOil", h.inverseLifetimeOilScale},
      {"inverseRPM", h.inverseLifetimeRPMScale}, {"engineLife", h.engineLife},
      {"wetGrip", h.wetGripReference},      {"chassisInertia.z", h.chassis ? h.chassis->inertia.z : 0.0},
  };
  // The bound is inclusive, so entry 0 is checked along with one entry for each forward gear. They
  // share one label, and a failure does not tell the gear.
  for (int k = 0; k <= h.forwardGears; ++k) values.push_back({"downshift", h.downshiftSpeed[k]});
  for (const HDWheel &w : h.wheels) {
    // Mostly quotients and values derived from the tire, brake and spring data, where a zero
    // divisor would surface as infinity or NaN. A wheel without a body contributes 0.0 instead of
    // being dereferenced.
    const double wheel[] = {w.radius,          w.springRate,       w.damper,          w.slipNormaliser,
                            w.camberScale,     w.camberFalloff,    w.pressure,        w.pressurePerKelvin,
                            w.heating[1],      w.wear,             w.fadeFrequency,   w.brakeWearFactor,
                            w.failureThickness, w.inverseSpinInertia, w.freeLength,   w.restLength,
                            w.staticLoad,      w.strut.bumpStopStart, w.strut.springRate, w.inverseLowSpeedLimit,
                            w.wheelBody ? w.wheelBody->position.y : 0.0,
                            w.wheelBody ? w.wheelBody->inverseInertia.x : 0.0};
    for (double v : wheel) values.push_back({"wheel value", v});
  }
  // The first bad value ends the search. NaN fails as well as both infinities, and the caller's
  // string is written only on failure.
  for (const auto &v : values)
    if (!std::isfinite(v.second)) {
      *which = v.first;
      return false;
    }
  return true;
}

}  // namespace

// Each row damages the fixture car in one way and gives the exact line the build must log. The
// rows share one loop, so a new refusal needs only its own row. Where a row writes a new file, it
// does so before the description that refers to it is loaded.
TEST_F(HDVRefusal, CarsTheModelCannotSimulateAreRefused) {
  struct Case {
    const char *what;
    std::function<void(HDVRefusal &)> prepare;
    const char *message;  // the refusal's whole line
  } cases[] = {
      {"no Mass", [](HDVRefusal &t) { t.Variant("NOMASS.HDC", {{"Mass=620.0 ", ""}}); },
       "Vehicle description \"Car/NOMASS.HDC\" could not be read"},
      {"no description", [](HDVRefusal &) { vehicleDatabase.entries[0].physicsFile.Assign("Car/NONE.HDC"); },
       "Vehicle description \"Car/NONE.HDC\" could not be read"},
      {"no physical model file",
       [](HDVRefusal &t) { t.Variant("NOSP.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=MISSING.SP"}}); },
       "Physical model file \"\" could not be loaded"},
      {"no body",
       [](HDVRefusal &t) {
         // The body is renamed together with the joints that refer to it, so the missing name is
         // the only fault left in the file. The trailing space in the first pattern keeps longer
         // names that begin with "body" out of the match.
         t.WriteFile("Car/NOBODY.SP", ReplaceAll(ReplaceAll(ReadFileText("Car/HDCAR.SP"), "name=body ", "name=tub "),
                                                 "negbody=body", "negbody=tub"));
         t.Variant("NOBODY.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=NOBODY.SP"}});
       },
       "Physical model file \"Car/NOBODY.SP\" has no body \"body\""},
      {"no wheel",
       [](HDVRefusal &t) {
         t.WriteFile("Car/NOWHEEL.SP", ReplaceAll(ReadFileText("Car/HDCAR.SP"), "rr_wheel", "rr_rim"));
         t.Variant("NOWHEEL.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=NOWHEEL.SP"}});
       },
       "Physical model file \"Car/NOWHEEL.SP\" has no body \"rr_wheel\""},
      {"no front spindle",
       [](HDVRefusal &t) {
         // A front wheel has no alternative to its spindle, so the message names that body alone,
         // unlike the rear wheel in the next row.
         t.WriteFile("Car/NOFRONT.SP", ReplaceAll(ReadFileText("Car/HDCAR.SP"), "fr_spindle", "fr_upright"));
         t.Variant("NOFRONT.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=NOFRONT.SP"}});
       },
       "Physical model file \"Car/NOFRONT.SP\" has no body \"fr_spindle\""},
      {"a rear wheel without spindle or axle",
       [](HDVRefusal &t) {
         // A rear wheel may hang on its own spindle or on a shared axle. Renaming the spindle is
         // enough here because the fixture has no "rear_axle" to fall back on.
         t.WriteFile("Car/NOREAR.SP", ReplaceAll(ReadFileText("Car/HDCAR.SP"), "rl_spindle", "rl_upright"));
         t.Variant("NOREAR.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=NOREAR.SP"}});
       },
       "Physical model file \"Car/NOREAR.SP\" has neither \"rl_spindle\" nor \"rear_axle\""},
      {"no fuel tank",
       [](HDVRefusal &t) {
         t.Edited("HDCAR.SP", "NOTANK.SP", {{"name=fuel_tank", "name=tank"}});
         t.Variant("NOTANK.HDC", {{"PhysicalModelFile=HDCAR.SP", "PhysicalModelFile=NOTANK.SP"}});
       },
       "Physical model file \"Car/NOTANK.SP\" has no body \"fuel_tank\""},
      {"a chassis without mass", [](HDVRefusal &t) { t.Variant("LIGHT.HDC", {{"Mass=620.0", "Mass=60.0"}}); },
       "Vehicle \"Car/LIGHT.HDC\" leaves its chassis a mass of -21 kg"},
      {"no wheelbase",
       [](HDVRefusal &t) {
         // The wheels keep their sideways positions but all get z = 0, so the distance between
         // front and rear axle is 0.
         for (int i = 0; i < 4; ++i) t.SetGraphicsWheel(i, hdtest::kWheelX[i], 0.0);
       },
       "Vehicle \"Car/HDCAR.HDC\" has no wheelbase"},
      {"no track",
       [](HDVRefusal &t) {
         // The counterpart: the wheels keep their lengthwise positions and all get x = 0, so left
         // and right coincide.
         for (int i = 0; i < 4; ++i) t.SetGraphicsWheel(i, 0.0, hdtest::kWheelZ[i]);
       },
       "Vehicle \"Car/HDCAR.HDC\" has no track"},
      {"a wheel without spin inertia", [](HDVRefusal &t) { t.Variant("SPIN.HDC", {{"", "SpinInertia=0.0\n"}}); },
       "Wheel RR of \"Car/SPIN.HDC\" has no positive SpinInertia"},
      {"too little inertia",
       [](HDVRefusal &t) { t.Variant("INERTIA.HDC", {{"Inertia=(820.0,900.0,260.0)", "Inertia=(820.0,900.0,50.0)"}}); },
       "Vehicle has zero or negative inertia in at least one direction"},
      {"a horizontal pushrod",
       [](HDVRefusal &t) { t.Variant("ROD.HDC", {{"PushrodBody=(-0.35,0.25,0.0)", "PushrodBody=(-0.35,-0.05,0.0)"}}); },
       "Wheel FL of \"Car/ROD.HDC\" has a pushrod without height"},
      {"no spring", [](HDVRefusal &t) { t.Variant("SPRING.HDC", {{"", "SpringMult=0.0\n"}}); },
       "Wheel RR of \"Car/SPRING.HDC\" has a spring rate of 0"},
      // Torques that should hold the car back but would drive it.
      {"a negative brake torque",
       [](HDVRefusal &t) { t.Variant("BRAKE.HDC", {{"BrakeTorque=3200.0", "BrakeTorque=-3200.0"}}); },
       "Car/BRAKE.HDC: [FRONTLEFT] BrakeTorque -3200 is not positive"},
      {"no friction torque", [](HDVRefusal &t) { t.Variant("FRICTION.HDC", {{"", "FrictionTorque=0.0\n"}}); },
       "Car/FRICTION.HDC: [REARRIGHT] FrictionTorque 0 is not positive"},
      {"a negative clutch torque",
       [](HDVRefusal &t) { t.Variant("CLUTCH.HDC", {{"ClutchTorque=900.0", "ClutchTorque=-900.0"}}); },
       "Car/CLUTCH.HDC: [DRIVELINE] ClutchTorque -900 is not positive"},
      {"a baulk torque of 0", [](HDVRefusal &t) { t.Variant("BAULK.HDC", {{"BaulkTorque=600.0", "BaulkTorque=0.0"}}); },
       "Car/BAULK.HDC: [DRIVELINE] BaulkTorque 0 is not positive"},
  };
  for (const Case &c : cases) {
    // The reset comes before the preparation, since rows change shared state such as the vehicle
    // database as well as files. Without it one row's damage could trigger the refusal expected
    // from the next.
    ResetCase();
    c.prepare(*this);
    EXPECT_EQ(Load(), -1) << c.what;
    EXPECT_TRUE(Traced(c.message)) << c.what << "\n" << TraceText();
    // A refused build must leave nothing half made, however far it got: no owner, no bodies and no
    // tables that later code could take for a usable car.
    EXPECT_FALSE(hdVehicle.IsBuilt()) << c.what;
    EXPECT_EQ(hdVehicle.owner, nullptr) << c.what;
    EXPECT_EQ(hdVehicle.system.bodyCount, 0) << c.what;
    EXPECT_EQ(hdVehicle.savedForces, nullptr) << c.what;
    EXPECT_EQ(hdVehicle.torqueTable, nullptr) << c.what;
  }
}

TEST_F(HDVRefusal, ARefusalIsExplainedEvenWhileTheSessionRuns) {
  game.phase = PHASE_RUN;
  // The bodies other than the chassis take their share of Mass first. Here they need 81 kg, so 60
  // kg leaves the chassis 60 - 81 = -21 kg.
  Variant("LIGHT.HDC", {{"Mass=620.0", "Mass=60.0"}});
  EXPECT_EQ(Load(), -1);
  EXPECT_TRUE(Traced("Vehicle \"Car/LIGHT.HDC\" leaves its chassis a mass of -21 kg")) << TraceText();
}

// The opposite of the refusals: the load must succeed, log the substitution and leave finite
// numbers. Each row adds a check of the values that were put in place.
TEST_F(HDVRefusal, ZeroDivisorsAndMissingTiresLeaveADrivableCar) {
  struct Case {
    const char *what;
    std::function<void(HDVRefusal &)> prepare;
    const char *message;
    std::function<void()> check;
  } cases[] = {
      {"no brake fade range", [](HDVRefusal &t) { t.Variant("FADE.HDC", {{"", "BrakeFadeRange=0.0\n"}}); },
       "BrakeFadeRange of 0 in \"Car/FADE.HDC\": its quotient is taken as 0",
       [] {
         // Only the rear right wheel has the zero range. Its neighbour still gets pi / 300, about
         // 0.0105, which shows that the substitution is made per wheel.
         EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].fadeFrequency, 0.0);
         EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_REARLEFT].fadeFrequency, 3.141592653589793 / 300.0);
       }},
      {"a brake optimum at absolute zero",
       [](HDVRefusal &t) {
         playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 1;
         // The file gives degrees Celsius and the divisor is in kelvin: -273.16 + 273.16 = 0, the
         // value the message reports.
         t.Variant("OPTIMUM.HDC", {{"", "BrakeOptimumTemp=-273.16\n"}});
       },
       "BrakeOptimumTemp of 0 in \"Car/OPTIMUM.HDC\": its quotient is taken as 0",
       [] { EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].brakeWearFactor, 0.0); }},
      {"a fuel tank without stiffness",
       [](HDVRefusal &t) { t.Variant("TANK.HDC", {{"FuelTankMotion=(560.0,0.7)", "FuelTankMotion=(0.0,0.7)"}}); },
       "FuelTankMotion of 0 in \"Car/TANK.HDC\": its quotient is taken as 0", [] {}},
      {"engine life scales of 0",
       [](HDVRefusal &t) {
         // Only the second number of each pair becomes 0, because that is the divisor; 11500 and
         // 125 stay as they were.
         t.Edited("HDCAR.ENG", "ZERO.ENG",
                  {{"LifetimeEngineRPM=(11500.0,400.0) LifetimeOilTemp=(125.0,5.0)",
                    "LifetimeEngineRPM=(11500.0,0.0) LifetimeOilTemp=(125.0,0.0)"}});
         t.Variant("ZEROENG.HDC", {{"Normal=HDCAR", "Normal=ZERO"}});
       },
       "LifetimeOilTemp of 0 in \"Car/ZEROENG.HDC\": its quotient is taken as 0",
       [] {
         EXPECT_EQ(hdVehicle.inverseLifetimeOilScale, 0.0);
         EXPECT_EQ(hdVehicle.inverseLifetimeRPMScale, 0.0);
         // The largest finite double still passes the finiteness check, and no finite temperature
         // can exceed it.
         EXPECT_EQ(hdVehicle.overheatTemperature, DBL_MAX);
         EXPECT_TRUE(Traced("LifetimeEngineRPM of 0 in \"Car/ZEROENG.HDC\": its quotient is taken as 0"));
       }},
      {"an unknown tire brand",
       [](HDVRefusal &t) { t.Variant("BRAND.HDC", {{"TireBrand=\"HDBRAND\"", "TireBrand=\"NOBRAND\""}}); },
       "*.hdc file references unknown tire compound \"NOBRAND\"",
       [] {
         EXPECT_EQ(hdVehicle.tireBrand, nullptr);
         for (const HDWheel &w : hdVehicle.wheels) {
           EXPECT_EQ(w.radius, 0.325);
           EXPECT_EQ(w.latCurve, nullptr);
           EXPECT_EQ(w.slipNormaliser, 1.0);
           EXPECT_EQ(w.damper, 500.0);
         }
         // The wheels stand on the default radius, the tire spring taken as 275000 N/m.
         const HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
         // The tire is compressed by the wheel's own weight plus its static load, divided by the
         // stiffness. The 20 kg wheel alone gives 196.2 / 275000, about 0.7 mm, which lowers the
         // wheel's centre by that much.
         EXPECT_NEAR(w.wheelBody->position.y, 0.325 - 0.05 - 0.3 - (20.0 * 9.81 + w.staticLoad) / 275000.0, 1e-12);
       }},
      {"a compound without radius",
       [](HDVRefusal &t) {
         std::filesystem::create_directories("Brand");
         std::string text = ReadFileText("Car/HDBRAND.tyr");
         // The count 19 is the length of the searched text, trailing space included. If the brand
         // file no longer holds that text, replace throws and the test fails instead of running on
         // unedited data.
         text.replace(text.find("FRONT: Radius=0.32 "), 19, "FRONT: Radius=0.0 ");
         t.WriteFile("Brand/HDBRAND.tyr", text);
         // The loaded brands are dropped before the edited folder is read, so the intact HDBRAND
         // cannot be found in place of the edited one.
         tireManager.Free();
         tireManager.LoadBrandsFrom("Brand/");
       },
       "Tire compound 0 of brand \"HDBRAND\" has no positive Radius; wheel FR takes the default tire",
       [] {
         EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].radius, 0.325);
         EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].latCurve, nullptr);
         // Only the front entry lost its radius, so the rear wheels keep the brand's 0.34 and its
         // curves.
         EXPECT_EQ(hdVehicle.wheels[HDW_REARLEFT].radius, 0.34);
         EXPECT_NE(hdVehicle.wheels[HDW_REARLEFT].latCurve, nullptr);
       }},
  };
  for (const Case &c : cases) {
    ResetCase();
    c.prepare(*this);
    // An assertion that stops the test, because the checks below read through pointers that only a
    // built car has.
    ASSERT_EQ(Load(), 0) << c.what << "\n" << TraceText();
    EXPECT_TRUE(Traced(c.message)) << c.what << "\n" << TraceText();
    std::string which;
    EXPECT_TRUE(AllFinite(hdVehicle, &which)) << c.what << ": " << which;
    c.check();
  }
  ResetCase();

  // A compound index the brand does not have: the wheel gets the default tire.
  ASSERT_EQ(Load(), 0);
  // The same fallback on a car that is already built: changing one wheel's compound must also end
  // in the default tire, and the derived values are checked again afterwards.
  hdVehicle.SetTireCompound(HDW_FRONTRIGHT, 7);
  EXPECT_TRUE(Traced("Tire brand doesn't have compound index 7")) << TraceText();
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTRIGHT].radius, 0.325);
  std::string which;
  EXPECT_TRUE(AllFinite(hdVehicle, &which)) << which;
}
