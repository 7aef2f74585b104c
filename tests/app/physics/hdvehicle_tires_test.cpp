// The tires of the high-detail model: each wheel's working tire from its compound, the start
// temperature and pressure, the race's heat multipliers, half rate, missing curves, compound
// changes and the wet-grip reference.
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVTires = HDVehicleTest;

// This is pi / 180, from degrees to radians.
const double kTiresDeg = 0.017453292519943295;
// The expectations need the same offset as the model, 273.16, because 273.15 would fail the close
// comparisons.
const double kCelsius = 273.16;

}  // namespace

// Load turns the compound's figures into each wheel's working values. The expectations repeat that
// arithmetic from the file's numbers, so a change to a conversion shows up here.
TEST_F(HDVTires, AColdTireFromTheSoftCompound) {
  ASSERT_EQ(Load(), 0) << TraceText();
  const TireBrand *brand = tireManager.FindBrand("HDBRAND");
  ASSERT_NE(brand, nullptr);
  const HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  EXPECT_EQ(hdVehicle.tireBrand, brand);
  EXPECT_EQ(w.radius, 0.32);
  // The factor is 30 / pi: growth given per rpm becomes growth per rad/s, 4e-6 * 9.549 = 3.82e-5.
  EXPECT_DOUBLE_EQ(w.radiusGrowth, 4e-6 * 9.549296585513721);
  EXPECT_DOUBLE_EQ(w.halfWidth, 0.30 * 0.45);
  EXPECT_DOUBLE_EQ(w.sideWidth, 0.30 * 0.15);
  EXPECT_EQ(w.damper, 450.0);
  EXPECT_EQ(w.dryLatGrip, 1.75);
  // The wheel keeps the dry grip and the amount lost in the wet, here 1.75 - 1.2 = 0.55, in place
  // of the wet grip itself.
  EXPECT_DOUBLE_EQ(w.latWetLoss, 1.75 - 1.2);
  EXPECT_DOUBLE_EQ(w.longWetLoss, 1.7 - 1.15);
  EXPECT_DOUBLE_EQ(w.latPeak[0], (0.09 + 0.12) / 2);
  EXPECT_DOUBLE_EQ(w.latPeak[3], 1.0 / 30000.0);

  // Started cold at 20 C and the pressure setting; the spring follows the pressure.
  EXPECT_DOUBLE_EQ(w.startTemperature, 20.0 + kCelsius);
  for (double t : w.treadTemperature) EXPECT_DOUBLE_EQ(t, 20.0 + kCelsius);
  EXPECT_DOUBLE_EQ(w.innerTemperature, 20.0 + kCelsius);
  // Pressure is proportional to absolute temperature, 150 / 293.16 = 0.512 per kelvin, so at the
  // start temperature it gives back exactly the setting of 150.
  EXPECT_DOUBLE_EQ(w.pressurePerKelvin, 150.0 / (20.0 + kCelsius));
  EXPECT_DOUBLE_EQ(w.pressure, 150.0);
  // At 150 the rate is 110000 + 1200 * 150 = 290000.
  EXPECT_DOUBLE_EQ(w.springRate, 110000.0 + 1200.0 * w.pressure);
  EXPECT_EQ(w.coldPressure, 150.0);

  // Slip curves by name, and the normaliser that makes a small slip's grip use 1.
  ASSERT_NE(w.latCurve, nullptr);
  EXPECT_EQ(w.latCurve, brand->FindCurve("HDLat"));
  EXPECT_EQ(w.brakingCurve, brand->FindCurve("HDBrake"));
  EXPECT_EQ(w.tractiveCurve, brand->FindCurve("HDTraction"));
  // Evaluating the curve at a slip of 0.0001 and multiplying by 10000 gives its slope near zero,
  // and the normaliser is the inverse of that slope.
  EXPECT_DOUBLE_EQ(w.slipNormaliser, 1.0 / (10000.0 * w.latCurve->Evaluate(1.0, 0.0001)));

  // HeatBasePeak (0.15, 0.05) is kept swapped: its second value first.
  EXPECT_DOUBLE_EQ(w.heatPeakProduct, 0.05 * 0.15);
  EXPECT_DOUBLE_EQ(w.heatPeakComplement, 1.0 - 0.05);
  const double optimumCamber = 3.0 * kTiresDeg, halfPi = 1.5707963267948966;
  EXPECT_DOUBLE_EQ(w.optimumCamber, optimumCamber);
  EXPECT_EQ(w.camberThrust, 0.12);
  EXPECT_DOUBLE_EQ(w.camberLongLoss, 0.05 * 0.6366197723675814);
  // The scale maps the optimum camber of 3 degrees to a quarter turn. The falloff below maps the
  // rest, from 3 to 90 degrees, to a half turn.
  EXPECT_DOUBLE_EQ(w.camberScale, halfPi / optimumCamber);
  EXPECT_DOUBLE_EQ(w.camberFalloff, 3.141592653589793 / (halfPi - optimumCamber));
  const double optimum = 85.0 + kCelsius;
  EXPECT_DOUBLE_EQ(w.optimumTemperature, optimum);
  // The losses are slopes per kelvin about the optimum of 358.16 K: -0.9 / 358.16 = -0.00251 below
  // it and 0.8 / 358.16 = 0.00223 above. Multiplied by the distance from the optimum, both come
  // out positive.
  EXPECT_DOUBLE_EQ(w.coldGripLoss, -(1.0 / optimum) * 0.9);
  EXPECT_DOUBLE_EQ(w.hotGripLoss, (1.0 / optimum) * 0.8);
  EXPECT_DOUBLE_EQ(w.failureTemperature, 190.0 + kCelsius);
  EXPECT_EQ(w.optimumPressure[0], 140.0);
  EXPECT_EQ(w.pressureGripLoss, 0.6);
  EXPECT_DOUBLE_EQ(w.heatDistribution[0], 1.0 / (0.2 * kTiresDeg));
  EXPECT_DOUBLE_EQ(w.heatDistribution[1], 1.0 / 35.0);
  EXPECT_EQ(w.heating[0], 0.5);
  EXPECT_DOUBLE_EQ(w.heating[1], 0.012 * w.slipNormaliser);
  EXPECT_DOUBLE_EQ(w.wear, 1.0 * 3.6e-8 * 1.0 * w.slipNormaliser);
  EXPECT_EQ(w.wearGripFactor, 1.0);
  EXPECT_EQ(w.rollingResistance, 900.0);
  EXPECT_EQ(w.keptRollingResistance, 900.0);
  EXPECT_EQ(w.keptDryLongGrip, 1.7);
  EXPECT_EQ(w.lowSpeedLimit, 14.0);
  EXPECT_DOUBLE_EQ(w.inverseLowSpeedLimit, 1.0 / 14.0);
  EXPECT_EQ(w.failed, 0);
  // The rear tire is the compound's rear tire.
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_REARLEFT].halfWidth, 0.36 * 0.45);
}

// The cases show which settings give a hot start. The rolling start counts in a time trial but not
// in practice, and the lowest difficulty counts in practice but not in a time trial.
TEST_F(HDVTires, HotStartsTakeTheOptimumTemperatureAndTwoHundredKilopascals) {
  struct Case {
    int gameType, difficulty, rolling;
    bool hot;
  } cases[] = {
      {GAMETYPE_DRIVINGSCHOOL, 2, 0, true}, {GAMETYPE_TIMETRIAL, 2, 1, true}, {GAMETYPE_TIMETRIAL, 0, 0, false},
      {GAMETYPE_PRACTICE, 0, 0, true},      {GAMETYPE_PRACTICE, 2, 1, false},
  };
  // The player file outlives each Load in the loop, so its rolling start setting is kept and put
  // back at the end.
  const uint8_t keepRolling = playerFile.timeTrialRollingStart.value;
  for (const Case &c : cases) {
    playerFile.settingsType.value = c.gameType;
    playerFile.difficultyType.value = c.difficulty;
    playerFile.timeTrialRollingStart.value = (uint8_t)c.rolling;
    ASSERT_EQ(Load(), 0) << TraceText();
    for (int i = 0; i < HDW_COUNT; ++i) {
      const HDWheel &w = hdVehicle.wheels[i];
      if (c.hot) {
        // Hot brakes start at 200 C in front and 150 C at the rear; the first two wheels are the
        // front ones.
        EXPECT_DOUBLE_EQ(w.brakeTemperature, i < 2 ? 473.16 : 423.16) << c.gameType << " " << i;
        EXPECT_DOUBLE_EQ(w.pressure, 200.0);
        EXPECT_DOUBLE_EQ(w.treadTemperature[2], 85.0 + kCelsius);
      } else {
        EXPECT_DOUBLE_EQ(w.brakeTemperature, 20.0 + kCelsius) << c.gameType << " " << i;
        // A cold start takes the pressure from the setup, which differs per axle, while the hot
        // start above uses 200 all round.
        EXPECT_DOUBLE_EQ(w.pressure, i < 2 ? 150.0 : 148.0);
        EXPECT_DOUBLE_EQ(w.treadTemperature[2], 20.0 + kCelsius);
      }
    }
  }
  playerFile.timeTrialRollingStart.value = keepRolling;
}

// The multipliers are applied during Load, so the car is loaded again after each change and
// compared with the plain values from the first load.
TEST_F(HDVTires, TheRaceCanMakeTheTiresHeatFaster) {
  ASSERT_EQ(Load(), 0) << TraceText();
  double plain[HDW_COUNT][2];
  for (int i = 0; i < HDW_COUNT; ++i)
    for (int k = 0; k < 2; ++k) plain[i][k] = hdVehicle.wheels[i].heating[k];

  SetRaceValue("TireHeatMult", "1.5");
  ASSERT_EQ(Load(), 0) << TraceText();
  for (int i = 0; i < HDW_COUNT; ++i)
    for (int k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(hdVehicle.wheels[i].heating[k], plain[i][k] * 1.5) << i;

  // A per-axle value comes first.
  WriteFile("races.gdb",
            "SeasonRaces\n{\n  Testring\n  {\n    FrontTireHeatMult = 2\n    TireHeatMult = 1.5\n  }\n}\n");
  gameDatabase.Clear();
  ASSERT_TRUE(gameDatabase.Load("races.gdb", nullptr));
  ASSERT_EQ(Load(), 0) << TraceText();
  // The front value replaces the general one and is not multiplied with it, so the factor is 2 and
  // not 3. The rear has no value of its own and falls back to 1.5.
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_FRONTRIGHT].heating[0], plain[HDW_FRONTRIGHT][0] * 2.0);
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_REARRIGHT].heating[0], plain[HDW_REARRIGHT][0] * 1.5);
}

TEST_F(HDVTires, HalfRateSoftensTheTireAndRaisesTheLowSpeedLimit) {
  playerFile.halfRate.value = 1;
  ASSERT_EQ(Load(), 0) << TraceText();
  // The factor is 0.92 as a float widened to double. It differs from the double 0.92 by about
  // 1.7e-8, far more than EXPECT_DOUBLE_EQ allows.
  const double f = 0.9200000166893005;
  EXPECT_EQ(f, (double)0.92f);
  for (const HDWheel &w : hdVehicle.wheels) {
    EXPECT_DOUBLE_EQ(w.damper, 450.0 * f);
    EXPECT_DOUBLE_EQ(w.springBase, 110000.0 * f);
    EXPECT_DOUBLE_EQ(w.springPerPressure, 1200.0 * f);
    // Both terms are already scaled, so the rate must not be scaled a second time.
    EXPECT_DOUBLE_EQ(w.springRate, w.springBase + w.springPerPressure * w.pressure);
    // The limit rises by a quarter, from 14 to 17.5.
    EXPECT_EQ(w.lowSpeedLimit, 17.5);
    EXPECT_DOUBLE_EQ(w.inverseLowSpeedLimit, 1.0 / 17.5);
  }
}

TEST_F(HDVTires, AMissingCurveIsReportedWithAllThreeNames) {
  std::filesystem::create_directories("Brand");
  const std::string text = ReadFileText("Car/HDBRAND.tyr");
  std::string changed = text;
  // The 14 characters are the length of LatCurve=HDLat, and only the first occurrence is replaced,
  // which is the front tire's.
  changed.replace(changed.find("LatCurve=HDLat"), 14, "LatCurve=NoSuchCurve");
  WriteFile("Brand/HDBRAND.tyr", changed);
  // The brands in memory are dropped first, so the car can only find the changed one.
  tireManager.Free();
  tireManager.LoadBrandsFrom("Brand/");
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_TRUE(Traced("Could not find one of tire slip curves NOSUCHCURVE/HDBRAKE/HDTRACTION")) << TraceText();
  const HDWheel &front = hdVehicle.wheels[HDW_FRONTLEFT];
  EXPECT_EQ(front.latCurve, nullptr);
  EXPECT_NE(front.brakingCurve, nullptr);
  // Without a lateral curve there is no slope to invert, so the normaliser stays at 1 and Load
  // still succeeds.
  EXPECT_EQ(front.slipNormaliser, 1.0);
  EXPECT_NE(hdVehicle.wheels[HDW_REARLEFT].latCurve, nullptr);  // the rear tires name the right curve
}

TEST_F(HDVTires, ACompoundChangeSetsUpOneWheel) {
  ASSERT_EQ(Load(), 0) << TraceText();
  // A warm tread makes it visible that the change fits a fresh tire at the start temperature.
  hdVehicle.wheels[HDW_REARLEFT].treadTemperature[0] = 360.0;
  hdVehicle.SetTireCompound(HDW_REARLEFT, 1);
  // The compound is stored per axle and changes with the first wheel, although the right rear
  // keeps its old tire until it gets its own call.
  EXPECT_EQ(hdVehicle.rearCompound, 1);
  EXPECT_EQ(hdVehicle.frontCompound, 0);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARLEFT].radius, 0.341);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARLEFT].damper, 500.0);
  EXPECT_DOUBLE_EQ(hdVehicle.wheels[HDW_REARLEFT].treadTemperature[0], 20.0 + kCelsius);  // a fresh tire
  EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].radius, 0.34);  // until it is changed too
  hdVehicle.SetTireCompound(HDW_REARRIGHT, 1);
  EXPECT_EQ(hdVehicle.wheels[HDW_REARRIGHT].radius, 0.341);
  hdVehicle.SetTireCompound(HDW_FRONTLEFT, 1);
  EXPECT_EQ(hdVehicle.frontCompound, 1);
  EXPECT_EQ(hdVehicle.wheels[HDW_FRONTLEFT].radius, 0.321);
}

// Load looks for the surface that loses the most grip when wet and scales that loss by the tires'
// own wet and dry grips.
TEST_F(HDVTires, TheWetGripReferenceFollowsTheWettestSurface) {
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.wetGripReference, 0.0);  // no surfaces: nothing to lose
  SurfaceEffect surfaces[3];
  // Each pair is dry grip, then wet grip. The losses are 0.4, 0.2 and 0.6, so the third surface
  // decides although its dry grip is the lowest.
  const float grips[3][2] = {{1.0f, 0.6f}, {1.1f, 0.9f}, {0.9f, 0.3f}};
  for (int i = 0; i < 3; ++i) {
    surfaces[i].dryGrip = grips[i][0];
    surfaces[i].wetGrip = grips[i][1];
  }
  surfaceTable.surfaces = surfaces;  // the fixture takes the table away again before anything frees it
  surfaceTable.surfaceCount = 3;
  ASSERT_EQ(Load(), 0) << TraceText();
  // The grips are floats, so they are widened before the subtraction to match the model's result
  // to the last digits.
  const double loss = (double)0.9f - (double)0.3f;
  // Lateral plus longitudinal grip is 3.45 dry and 2.35 wet, so the reference is 0.6 / 3.45 *
  // 2.35, about 0.409.
  EXPECT_DOUBLE_EQ(hdVehicle.wetGripReference, loss / (1.75 + 1.7) * (1.2 + 1.15));
}
