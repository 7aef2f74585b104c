// Building the simplified model from the fixture car's files: torque table, wheel geometry,
// load shares, tyres, shift points, centre of gravity, and the cars that cannot be built.
#include <cfloat>

#include "gamesetup/vehicledatabase.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

using BuildTest = SimCarTest;

// Pins a setup setting to one value: a range of a single entry with no step, read at index 0,
// leaves nothing but the base. The tests use it to give a setting a number the car file's own
// range need not contain.
void FixedSetting(CarSetup &setup, int setting, double value) {
  SetupRange &r = setup.general[setting];
  r.base = value;
  r.step = 0.0;
  r.count = 1;
  r.index = 0;
}

}  // namespace

// Builds the car at four rev limits and checks the table's size, the limit kept and the first
// torque pair. A limit outside 1 to 5000 rad/s is pulled to the nearer bound with a trace line;
// one inside is taken silently.
TEST_F(BuildTest, TorqueTableCoversTheRevLimitWhichStaysInItsRange) {
  // The counts agree with int(1.25 * limit / 32) + 2 on the limit as kept: 1000 gives 39 + 2 = 41,
  // and 25.6 gives 1 + 2 = 3. 9000 is first cut to 5000, which gives 195 + 2 = 197, and 0.5 is
  // raised to 1, which gives the two entries an interpolation needs at least.
  const struct {
    double revLimit;
    int entries;
    bool traced;
  } cases[] = {{1000.0, 41, false}, {25.6, 3, false}, {9000.0, 197, true}, {0.5, 2, true}};
  for (const auto &c : cases) {
    auto car = std::make_unique<Vehicle>();
    // The trace is restarted for each case, or the line from a limit that was pulled in would
    // still be found in a later case.
    RestartTrace();
    ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC",
                    [&](VehicleDesc &, CarSetup &s) { FixedSetting(s, SET_REVLIMIT, c.revLimit); }),
              0);
    EXPECT_EQ(car->torqueCount, c.entries) << c.revLimit;
    EXPECT_EQ(Traced("rev limit"), c.traced) << c.revLimit;
    EXPECT_LE(car->revLimit, 5000.0f);
    EXPECT_GE(car->revLimit, 1.0f);
    // Each entry is the curve at 32 i rad/s less the clutch friction, and the full-throttle excess.
    EXPECT_FLOAT_EQ(car->torqueTable[0], -30.0f - 10.0f);
    // The table holds two floats per speed: the torque at closed throttle, then what full throttle
    // adds to it. At standstill that is -40 and 180, so full throttle gives 140.
    EXPECT_FLOAT_EQ(car->torqueTable[1], 180.0f);
  }
}

// Reads the torque between two entries, at speeds that are no usable index, and beyond the table's
// end. Throttle scales the second value of the pair only, so closed throttle gives the plain
// engine braking.
TEST_F(BuildTest, EngineTorqueReadsAnySpeedInsideTheTable) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car), 0);
  // 3000 rpm lies at 314.16 rad/s: the table interpolates the curve there.
  EXPECT_NEAR(car->GetEngineTorque(314.159265f, 1.0f), 230.0f - 10.0f, 1.0f);
  EXPECT_NEAR(car->GetEngineTorque(314.159265f, 0.0f), -35.0f - 10.0f, 0.5f);
  // At half throttle the first entry gives -40 + 0.5 * 180 = 50. Negative, NaN and infinite speeds
  // must all fall back to it, because none of them can be turned into a table index.
  const float first = car->torqueTable[0] + 0.5f * car->torqueTable[1];
  EXPECT_FLOAT_EQ(car->GetEngineTorque(-5.0f, 0.5f), first);
  EXPECT_FLOAT_EQ(car->GetEngineTorque(NAN, 0.5f), first);
  EXPECT_FLOAT_EQ(car->GetEngineTorque(INFINITY, 0.5f), first);
  // Past the table the last interval goes on.
  const int n = car->torqueCount;
  // Points at the pair before the last one, where the last interval starts, at 32 (n - 2) rad/s.
  // The speed below is 32 (n + 3), five intervals further on, hence the factor 5 on the slope.
  const float *last = car->torqueTable + 2 * (n - 2);
  const float at = 32.0f * float(n + 3);
  EXPECT_FLOAT_EQ(car->GetEngineTorque(at, 0.0f), last[0] + (last[2] - last[0]) * 5.0f);
  // A finite speed close to the largest float takes the extrapolating path, unlike infinity, and
  // must still give a finite torque.
  EXPECT_TRUE(std::isfinite(car->GetEngineTorque(3e38f, 1.0f)));
}

// Checks the two ways wheel centres are settled: levelled between left and right when the wheels
// are aligned, and set apart by the track and wheelbase of the file.
TEST_F(BuildTest, AlignedWheelsStandSymmetricAndTracksSpreadThem) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC",
                  [&](VehicleDesc &d, CarSetup &) {
                    // Zero means that the file gives no distance, so the spacing comes from the
                    // graphics' wheel centres, which are made uneven here.
                    d.frontWheelTrack = d.rearWheelTrack = d.leftWheelBase = d.rightWheelBase = 0.0;
                    car->graphics.wheels[0].tyre.position[0] = 0.80f;
                    car->graphics.wheels[1].tyre.position[0] = -0.70f;
                    car->graphics.wheels[0].tyre.position[2] = -1.6f;
                    car->graphics.wheels[1].tyre.position[2] = -1.4f;
                  }),
            0);
  // The halves are evened out: (0.80 + 0.70) / 2 = 0.75 to each side, and the front axle settles
  // at the mean of -1.6 and -1.4.
  EXPECT_FLOAT_EQ(car->graphics.wheels[0].tyre.position[0], 0.75f);
  EXPECT_FLOAT_EQ(car->graphics.wheels[1].tyre.position[0], -0.75f);
  EXPECT_FLOAT_EQ(car->graphics.wheels[0].tyre.position[2], -1.5f);
  EXPECT_FLOAT_EQ(car->graphics.wheels[1].tyre.position[2], -1.5f);
  // The difference of the two mounts is compared, not each mount, since mounts are measured from
  // the centre of gravity and a shift of it cancels out.
  EXPECT_FLOAT_EQ(car->wheels[0].mountX - car->wheels[1].mountX, 1.5f);

  // A track and a wheelbase from the file move the wheels apart about their middle.
  auto spread = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*spread, "Car/SIMCAR.HDC",
                  [&](VehicleDesc &d, CarSetup &) {
                    // Alignment has to be off here. The left side alone gets a new wheelbase, and
                    // levelling the sides would mix it with the right side's.
                    d.alignWheels = false;
                    d.frontWheelTrack = 2.0;
                    d.leftWheelBase = 4.0;
                  }),
            0);
  EXPECT_FLOAT_EQ(spread->graphics.wheels[0].tyre.position[0], 1.0f);
  EXPECT_FLOAT_EQ(spread->graphics.wheels[1].tyre.position[0], -1.0f);
  // Wheels 0 and 2 are the left side. Their middle is at z = 0, so a wheelbase of 4 m puts them at
  // -2 and +2.
  EXPECT_FLOAT_EQ(spread->graphics.wheels[0].tyre.position[2], -2.0f);
  EXPECT_FLOAT_EQ(spread->graphics.wheels[2].tyre.position[2], 2.0f);
  EXPECT_FLOAT_EQ(spread->graphics.wheels[1].tyre.position[2], -1.5f);  // the right side kept its own
}

// A car built without its graphics (every wheel centre at the origin, as in the tools' drive
// sessions) takes its wheelbase from the file with the front wheels ahead: the car looks along -z.
TEST_F(BuildTest, WithoutGraphicsTheFrontWheelsStandAhead) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC",
                  [&](VehicleDesc &d, CarSetup &) {
                    d.alignWheels = false;
                    d.leftWheelBase = d.rightWheelBase = 3.0;
                    // With all centres at the origin the positions cannot tell front from rear, so
                    // the sign must come from the wheel's index: 0 and 1 go to -z, 2 and 3 to +z.
                    for (int i = 0; i < 4; ++i)
                      for (float &p : car->graphics.wheels[i].tyre.position) p = 0.0f;
                  }),
            0);
  for (int side = 0; side < 2; ++side) {
    EXPECT_FLOAT_EQ(car->graphics.wheels[side].tyre.position[2], -1.5f) << side;
    EXPECT_FLOAT_EQ(car->graphics.wheels[side + 2].tyre.position[2], 1.5f) << side;
    EXPECT_LT(car->wheels[side].mountZ, car->wheels[side + 2].mountZ) << side;
  }
}

// Each wheel's share is the product of its axle's part and its side's part. With 0.6 at the rear
// and 0.5 on the right, a front wheel carries 0.4 * 0.5 = 0.2 and a rear one 0.6 * 0.5 = 0.3; the
// four add up to 1.
TEST_F(BuildTest, LoadSharesFollowTheWeightSettings) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC",
                  [](VehicleDesc &, CarSetup &s) {
                    FixedSetting(s, SET_CGREAR, 0.6);
                    FixedSetting(s, SET_CGRIGHT, 0.5);
                  }),
            0);
  const float shares[4] = {0.2f, 0.2f, 0.3f, 0.3f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(car->wheels[i].loadShare, shares[i]) << i;
    // The static load is the share of the 600 kg car's weight without fuel: 600 * 9.81 * 0.2 =
    // 1177.2 N on each front wheel.
    EXPECT_FLOAT_EQ(car->wheels[i].staticLoad, 600.0f * 9.81f * shares[i]) << i;
  }
  // The centre of gravity lies 60 % of the wheelbase back: 0.3 m behind the middle.
  EXPECT_NEAR(car->cgOffset.z, -0.3f, 1e-5f);
  // The offset leads from the centre of gravity to the body's origin, hence its minus sign. Added
  // to the front wheel's -1.5 it gives -1.8, the distance ahead of the centre of gravity.
  EXPECT_NEAR(car->wheels[0].mountZ, -1.8f, 1e-5f);
}

TEST_F(BuildTest, TyreValuesComeFromTheCompoundAndTheSession) {
  CarFile("ZEROSLIP.tyr",
          "[COMPOUND]\nName=\"Soft Compound\"\nALL: DryLatLong=(1.6,1.4) Radius=0.3 AIPeakSlip=0.0 AISens=(0.8,0.0)\n");
  // The brands are dropped and read again so that the tyre file just written is among them.
  tireManager.Free();
  tireManager.LoadBrandsFrom("Car/");
  auto brand = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*brand, "Car/SIMCAR.HDC", [](VehicleDesc &d, CarSetup &s) {
              SafeCopy(d.tireBrand, "ZEROSLIP");
              s.general[SET_FRONTTIRECOMPOUND].index = 0;
            }),
            0);
  // A peak slip of zero and a load of zero in the sensitivity pair would leave nothing to divide
  // by. The stiffness then takes 17.5 and the load cap becomes the largest float, which is no cap.
  // Dry grip is the mean of the lateral and longitudinal values, (1.6 + 1.4) / 2 = 1.5.
  EXPECT_FLOAT_EQ(brand->wheels[0].slipStiffness, 17.5f);
  EXPECT_EQ(brand->wheels[0].loadCap, FLT_MAX);
  EXPECT_FLOAT_EQ(brand->wheels[0].dryGrip, 1.5f);
  EXPECT_STREQ(brand->GetTyreCompoundName(), "Soft Compound");
  EXPECT_EQ(brand->effectLevels.tyreCompound, 4);

  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car), 0);
  EXPECT_FLOAT_EQ(car->wheels[2].slipStiffness, 12.5f);
  EXPECT_FLOAT_EQ(car->wheels[2].loadCap, 6000.0f);
  EXPECT_FLOAT_EQ(car->wheels[2].loadSensitivity, -0.15f / 6000.0f);
  // The loaded radius is 98 % of the radius after pressure has stretched it: 0.33 + 50 / 0.33 *
  // 4e-6 = 0.330606, times 0.98 is about 0.32399 m.
  EXPECT_NEAR(car->wheels[2].radius, 0.98f * (0.33f + 50.0f / 0.33f * 4e-6f), 1e-6f);
  const float race = car->wheels[0].dryGrip;
  EXPECT_FLOAT_EQ(race, 0.5f * (1.65f + 1.6f));
  const struct {
    int session;
    float factor;
  } sessions[] = {{SESSION_TESTDAY, 1.01f}, {SESSION_PRACTICE1, 0.99f}, {SESSION_PRACTICE2, 1.0f},
                  {SESSION_QUALIFY1, 1.01f}, {SESSION_WARMUP, 1.005f},  {SESSION_RACE, 1.0f}};
  for (const auto &s : sessions) {
    game.sessionKind = s.session;
    // Fitting the compound again works the grip out afresh from the compound's own values. If it
    // scaled the wheel's present grip instead, the factors of successive sessions would multiply
    // up and the comparison with the race value would fail.
    car->SetTireCompound(0, 1, false);
    EXPECT_FLOAT_EQ(car->wheels[0].dryGrip, race * s.factor) << s.session;
    EXPECT_FLOAT_EQ(car->wheels[0].grip, car->wheels[0].dryGrip) << s.session;
  }
}

// Three cases of a missing tyre: a compound index out of range, a compound without a radius, and
// an unknown brand. None fails the build; a wheel keeps what it had, which on a newly built car is
// zero.
TEST_F(BuildTest, TyresThatCannotBeFittedLeaveTheWheelAsItWas) {
  CarFile("NORADIUS.tyr", "[COMPOUND]\nName=\"Flat\"\nALL: DryLatLong=(1.6,1.4) Radius=0.0\n");
  tireManager.Free();
  tireManager.LoadBrandsFrom("Car/");
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car), 0);
  const float radius = car->wheels[0].radius, grip = car->wheels[0].grip;
  car->SetTireCompound(0, 7, false);  // the brand has three compounds
  EXPECT_EQ(car->wheels[0].radius, radius);
  EXPECT_EQ(car->wheels[0].grip, grip);

  RestartTrace();
  auto flat = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*flat, "Car/SIMCAR.HDC", [](VehicleDesc &d, CarSetup &s) {
              SafeCopy(d.tireBrand, "NORADIUS");
              s.general[SET_FRONTTIRECOMPOUND].index = 0;
            }),
            0);
  EXPECT_TRUE(Traced("compound 0 has no radius")) << TraceText();
  EXPECT_EQ(flat->wheels[0].radius, 0.0f);

  RestartTrace();
  auto none = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*none, "Car/SIMCAR.HDC", [](VehicleDesc &d, CarSetup &) { SafeCopy(d.tireBrand, "NOSUCH"); }), 0);
  EXPECT_TRUE(Traced("Car/SIMCAR.HDC: unknown tyre brand \"NOSUCH\"")) << TraceText();
  EXPECT_EQ(none->tireBrand, nullptr);
  EXPECT_EQ(none->wheels[0].grip, 0.0f);
  EXPECT_STREQ(none->GetTyreCompoundName(), "");
  // Without tyres the car cannot be given a wheel spin.
  none->SetVelocity(Vector3{0.0f, 0.0f, -10.0f});
  // The radius is zero here, so a rolling spin of speed over radius would be infinite; the spin
  // has to stay at zero.
  EXPECT_EQ(none->wheels[0].spin, 0.0f);
}

// A gear's downshift speed is the engine speed from which the next lower gear lands on a chosen
// fraction of the upshift speed. Changing from g to g - 1 multiplies engine speed by r[g - 1] /
// r[g], so the formula carries the inverse.
TEST_F(BuildTest, DownshiftSpeedsBlendTheTwoFactorsAcrossTheGears) {
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC", [](VehicleDesc &d, CarSetup &) { d.forwardGears = 4; }), 0);
  ASSERT_EQ(car->forwardGears, 4);
  const float *r = car->gearRatios;
  const float up = car->upshiftSpeed;
  EXPECT_FLOAT_EQ(up, 0.97f * car->revLimit);
  EXPECT_LT(r[0], 0.0f);  // reverse
  EXPECT_FLOAT_EQ(car->downshiftSpeeds[2], r[2] / r[1] * up * 0.75f);  // d1 only
  EXPECT_FLOAT_EQ(car->downshiftSpeeds[4], r[4] / r[3] * up * 0.9f);   // d0 only
  // The blend runs on the ratio of the gear shifted into, not on gear numbers. It is 0 for the
  // change into first and 1 for the change into third, so only the change from third to second
  // lies between 0.75 and 0.9.
  const float t = (r[2] - r[1]) / (r[3] - r[1]);
  EXPECT_FLOAT_EQ(car->downshiftSpeeds[3], r[3] / r[2] * up * (0.75f + t * (0.9f - 0.75f)));
  // First gear has no lower gear to land in, so its entry is tied to the idle speed instead.
  EXPECT_FLOAT_EQ(car->downshiftSpeeds[1], car->idleSpeed * 1.03f);
  EXPECT_FLOAT_EQ(car->wheelSpeedLimit, car->revLimit / r[4]);
  // An upshift speed given in the file adds the rev-limit setting's offset.
  auto given = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*given, "Car/SIMCAR.HDC", [](VehicleDesc &d, CarSetup &) { d.upshiftAlgorithm[1] = 1000.0; }), 0);
  // The file's 1000 is already in rad/s, while the offset is five steps of 100 rpm and has to be
  // converted: 500 rpm is 52.36 rad/s, giving 1052.36.
  EXPECT_NEAR(given->upshiftSpeed, 1000.0f + 5 * 100.0f * 0.10471975511965977f, 1e-3f);
}

TEST_F(BuildTest, CentreOfGravityCountsFuelUnsprungPartsAndBallast) {
  const float heights[4] = {0.1f, 0.1f, 0.3f, 0.3f};
  auto car = std::make_unique<Vehicle>();
  float mass, height;
  car->GetUnsprungMass("Car/SIMCAR.SP", heights, &mass, &height);
  EXPECT_FLOAT_EQ(mass, 66.0f);
  // The height is weighted by mass, 32 kg at the front and 34 kg at the rear: (3.2 + 10.2) / 66 =
  // 0.203 m.
  EXPECT_FLOAT_EQ(height, (32.0f * 0.1f + 34.0f * 0.3f) / 66.0f);
  // Without a file there is no mass to divide by, and both results must be written as zero because
  // the outputs still hold the last call's values.
  car->GetUnsprungMass("", heights, &mass, &height);
  EXPECT_EQ(mass, 0.0f);
  EXPECT_EQ(height, 0.0f);

  CarFile("PENALTY.SP", "[BODY]\nname=body mass=500.0\npos=(0.0,0.0,0.0)\n\n[BODY]\nname=penalty mass=10.0\npos=(0.0,0.12,0.3)\n");
  const struct {
    const char *file;
    float added;
    // A body named penalty supplies its own height, 0.12. An empty or missing file gives 0, and so
    // does an added mass of zero even where the file has such a body.
    float height;
  } ballast[] = {{"Car/SIMCAR.SP", 50.0f, 0.4f}, {"Car/PENALTY.SP", 50.0f, 0.12f}, {"", 50.0f, 0.0f},
                 {"Car/MISSING.SP", 50.0f, 0.0f}, {"Car/PENALTY.SP", 0.0f, 0.0f}};
  for (const auto &b : ballast) {
    car->addedMass = b.added;
    EXPECT_FLOAT_EQ(car->GetBallastHeight(b.file), b.height) << b.file << " " << b.added;
  }

  // Without a rigid-body file the whole car stands at CGHeight above the floor, the fuel
  // (59 l and 1 kg) at its tank.
  auto bare = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*bare, "Car/SIMCAR.HDC", [](VehicleDesc &d, CarSetup &) { d.physicalModelFilePath.Assign(""); }), 0);
  const float fuel = 60.0f * 0.74f + 1.0f;
  // With 45.4 kg of fuel this is -(6.81 + 168) / 645.4, about -0.2709. The sign is negative
  // because the floor lies below the centre of gravity.
  EXPECT_NEAR(bare->cgOffset.y, -(fuel * 0.15f + 600.0f * 0.28f) / (fuel + 600.0f), 1e-6f);
  // With it the wheels and spindles (66 kg, their centres on the floor) pull it down.
  auto full = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*full), 0);
  // The 66 kg are taken out of the 600, leaving 534 at CGHeight, but stay in the divisor with no
  // height of their own: -(6.81 + 149.52) / 645.4, about -0.2422.
  EXPECT_NEAR(full->cgOffset.y, -(fuel * 0.15f + 534.0f * 0.28f) / (fuel + 600.0f), 1e-6f);
  EXPECT_FLOAT_EQ(full->shape.bodyOffset[1], full->cgOffset.y);
}

// A number no car can run with, in the physics file or in a file it names, refuses the car
// with a line naming that file and key, where it once was taken silently (or overflowed).
TEST_F(BuildTest, NumbersNoCarRunsWithRefuseItNamingTheFileAndKey) {
  const std::string engine = ReadFileText(std::string(ZEK_FIXTURES) + "/simcar/SIMCAR.ENG");
  std::string onePoint;
  // Copies the engine file but keeps only the torque line at zero rpm, which leaves a curve of one
  // point and so no interval to interpolate.
  for (size_t at = 0; at < engine.size();) {
    const size_t end = engine.find('\n', at);
    // On a last line without a newline, end is npos; substr then cuts the oversized length to what
    // is left, and the step below ends the loop.
    const std::string line = engine.substr(at, end - at);
    if (line.rfind("RPMTorque", 0) != 0 || line.find("(0.0,") != std::string::npos) onePoint += line + "\n";
    at = end == std::string::npos ? engine.size() : end + 1;
  }
  CarFile("ONEPOINT.ENG", onePoint);
  CarFile("HUGE.ENG", engine + "RPMTorque=(13000.0,-90.0,1e9)\n");
  CarFile("NAN.DMG", "[PHYSICAL]\nFrontWingPos=(0.0,nan,-2.0)\n");
  CarFile("MASSLESS.DMG", "[PHYSICAL]\nWheel2MassInertia=(0.0,1.0,1.0,1.0)\n");
  const struct {
    const char *car, *from, *to, *traced;
  } cases[] = {
      {"HEAVY.HDC", "Mass=600.0", "Mass=1e39", "Car/HEAVY.HDC: Mass is no number the car can run with"},
      {"FUEL.HDC", "FuelRange=(1.0,1.0,120)", "FuelRange=(inf,nan,100)", "Car/FUEL.HDC: FuelRange is no number"},
      {"SPIN.HDC", "Inertia=(900.0,1000.0,250.0)", "Inertia=(900.0,1e300,250.0)", "Car/SPIN.HDC: Inertia is no"},
      {"ONEPT.HDC", "Normal=SIMCAR", "Normal=ONEPOINT", "Car/ONEPOINT.ENG: RPMTorque is no number"},
      {"HUGE.HDC", "Normal=SIMCAR", "Normal=HUGE", "Car/HUGE.ENG: RPMTorque is no number"},
      {"NANDMG.HDC", "DamageFile=SIMCAR", "DamageFile=NAN", "Car/NAN.DMG: FrontWingPos is no number"},
      {"NOMASSDMG.HDC", "DamageFile=SIMCAR", "DamageFile=MASSLESS", "Car/MASSLESS.DMG: Wheel2MassInertia is no"},
  };
  for (const auto &c : cases) {
    RestartTrace();
    const std::string path = VariantCar(c.car, {{c.from, c.to}});
    VehicleDesc desc;
    CarSetup setup;
    EXPECT_EQ(desc.ReadFile(path.c_str(), setup, VEHICLE_READ_PHYSICS), -1) << c.car;
    // When the bad number sits in an engine or damage file, the trace must name that file and not
    // the car file that refers to it.
    EXPECT_TRUE(Traced(c.traced)) << c.car << "\n" << TraceText();
    desc.Destroy();
  }
  // The fixture car itself runs.
  RestartTrace();
  VehicleDesc desc;
  CarSetup setup;
  EXPECT_EQ(desc.ReadFile("Car/SIMCAR.HDC", setup, VEHICLE_READ_PHYSICS), 0) << TraceText();
  EXPECT_STREQ(desc.refusedKey, "");
  desc.Destroy();
}

// Goes through the slot and the vehicle database, as a loaded car does, and not through the
// fixture's Build. Zero inverse mass and inertia make the car immovable, since no force or impulse
// can then change its motion.
TEST_F(BuildTest, ACarWithoutMassHasNoModelAndStaysAtRest) {
  VariantCar("NOMASS.HDC", {{"Mass=600.0 ", ""}});
  vehicleDatabase.entries[0].physicsFile.Assign("Car/NOMASS.HDC");
  vehicleDatabase.count = 1;
  Slot &slot = slots[0];
  slot.vehicleIndex = 0;
  slot.vehicle.control = CONTROL_AI;
  // The penalty is set before loading to show that 40 kg of ballast does not stand in for the
  // missing mass; the fuel set further down must not either.
  slot.vehicle.SetWeightPenalty(40.0f);
  slot.vehicle.LoadPhysics();
  Vehicle &car = slot.vehicle;
  EXPECT_FALSE(car.HasModel());
  EXPECT_EQ(car.inverseMass, 0.0f);
  EXPECT_TRUE(car.inverseInertia.IsZero());
  EXPECT_TRUE(Traced("has no physics model")) << TraceText();
  Place(car, Vector3{5.0f, 0.0f, 5.0f});
  car.SetFuel(30.0f);
  EXPECT_EQ(car.inverseMass, 0.0f);
  const Vector3 start = car.position;
  car.RequestGear(1);
  for (int k = 0; k < 80; ++k) Tick(car, 1.0f);
  // Exact equality is meant: even a tiny drift would show that some step had moved the car.
  EXPECT_EQ(car.position.x, start.x);
  EXPECT_EQ(car.position.y, start.y);
  EXPECT_EQ(car.position.z, start.z);
  EXPECT_TRUE(Finite(car.velocity) && Finite(car.angularVelocity) && Finite(car.acceleration) && Finite(car.angles));
  for (const VehicleWheel &w : car.wheels) EXPECT_TRUE(std::isfinite(w.spin) && std::isfinite(w.verticalForce));
  EXPECT_TRUE(std::isfinite(car.engineSpeed));

  // The slot and the database outlive the test, so the car is taken out again by hand; otherwise a
  // later test would find this entry.
  car.control = CONTROL_NONE;
  car.ClearState();
  slot.vehicleIndex = -1;
  vehicleDatabase.count = 0;
  vehicleDatabase.entries[0].physicsFile.Assign("");
}

TEST_F(BuildTest, AWheelWithoutSpringIsTracedAndTheCarStaysFinite) {
  VariantCar("NOSPRING.HDC", {{"SpringRange=(80000.0,5000.0,21) SpringSetting=8", "SpringRange=(0.0,0.0,1) SpringSetting=0"}});
  auto car = std::make_unique<Vehicle>();
  ASSERT_EQ(Build(*car, "Car/NOSPRING.HDC", [](VehicleDesc &d, CarSetup &) { d.aiEvenSuspension = 0.0; }), 0);
  EXPECT_TRUE(Traced("Car/NOSPRING.HDC: wheel 0 has no working spring")) << TraceText();
  // The spring rate and the ratio that goes with it must both be plain zero, with no infinity or
  // NaN from a division by the rate. The neighbouring wheel keeps its spring.
  EXPECT_EQ(car->wheels[0].springRate, 0.0f);
  EXPECT_EQ(car->wheels[0].deflectionRatio, 0.0f);
  EXPECT_GT(car->wheels[1].springRate, 0.0f);
  Place(*car);
  car->RequestGear(1);
  for (int k = 0; k < 120; ++k) Tick(*car, 1.0f);
  EXPECT_TRUE(Finite(car->position) && Finite(car->velocity) && Finite(car->angles));
  // The car must still drive off on its remaining wheels; being finite alone would also hold for a
  // car that never moved.
  EXPECT_GT(Speed(*car), 5.0f);
}

TEST_F(BuildTest, SubstepCountsAreKeptBetweenOneAndSixtyFour) {
  const struct {
    int given, used;
  } cases[] = {{0, 1}, {-3, 1}, {2, 2}, {100, 64}};
  for (const auto &c : cases) {
    auto car = std::make_unique<Vehicle>();
    ASSERT_EQ(Build(*car, "Car/SIMCAR.HDC", [&](VehicleDesc &d, CarSetup &) { d.aiMinPassesPerTick = c.given; }), 0);
    EXPECT_EQ(car->substepCount, c.used) << c.given;
    EXPECT_FLOAT_EQ(car->substepLengths[0], 1.0f / (40.0f * c.used));
    // The second length belongs to one substep more than the first. For 2 they are 1/80 and 1/120
    // s; at the upper bound the second still divides by 65, so the limit of 64 applies to the
    // count and not to this length.
    EXPECT_FLOAT_EQ(car->substepLengths[1], 1.0f / (40.0f * (c.used + 1)));
  }
}
