// Heat, fuel and wear of the high-detail car on the fixture car: fuel burnt, oil and water,
// engine life and failure, tire temperatures, pressure and deflation, brake wear and fade.
#include <cmath>

#include "physics/hdvehicle.h"
#include "shell/random.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

// The smallest positive normal double. ForceEngineFailure leaves it in engineLife, still above
// zero, so that the next UpdateEngineState finds life to use up and takes it to 0.
const double kForced = 2.2250738585072014e-308;

// Each test starts with a freshly loaded car at engine speed 500 and full throttle. dynMan and
// slot outlive a test, so what the tests change there is put back in TearDown.
class HDHeatTest : public HDVehicleTest {
protected:
  Slot *keptOrder0 = nullptr;
  int keptControl = 0;

  void SetUp() override {
    HDVehicleTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    keptOrder0 = dynMan.order[0];
    keptControl = slot.vehicle.control;
    ASSERT_EQ(Load(), 0) << TraceText();
    hdVehicle.engineSpeed = 500.0;
    hdVehicle.throttle = 1.0;
  }
  void TearDown() override {
    dynMan.order[0] = keptOrder0;
    slot.vehicle.control = keptControl;
    slot.scoring.finishStatus = 0;
    HDVehicleTest::TearDown();
  }
  // The next draws of both tables.
  static void NextDraws(std::initializer_list<float> uniform, std::initializer_list<float> symmetric) {
    // Both lists are written from the same position, which itself stays put, so equal places in
    // the two tables belong to the same draw number. The mask wraps the index at 256 entries.
    uint32_t p = randomSource.position;
    for (float u : uniform) randomSource.uniform[p++ & 255u] = u;
    p = randomSource.position;
    for (float s : symmetric) randomSource.signedValues[p++ & 255u] = s;
  }
};

TEST_F(HDHeatTest, FuelBurnsWithThrottleAndSpeedAndAnEmptyTankIsLeftAlone) {
  HDVehicle &h = hdVehicle;
  const double before = h.fuel;
  h.UpdateEngineState();
  EXPECT_DOUBLE_EQ(h.fuel, before - h.fuelConsumption * 500.0 * h.fuelPerStep);
  EXPECT_DOUBLE_EQ(h.fuelTank->mass, h.fuel * 0.74 + 1.0);

  // Less than one step burns: the fuel must stop at exactly zero, not go negative.
  h.fuel = 1e-12;
  h.UpdateEngineState();
  EXPECT_EQ(h.fuel, 0.0);
  EXPECT_EQ(slot.scoring.retireReason, 9);
  // A mass the fuel formula cannot give for an empty tank (that would be 1.0), so finding it
  // unchanged proves the step was skipped.
  h.fuelTank->mass = 123.0;
  h.UpdateEngineState();
  EXPECT_EQ(h.fuel, 0.0);
  EXPECT_EQ(h.fuelTank->mass, 123.0);
}

TEST_F(HDHeatTest, OilOpensItsThermostatAboveTheOptimumLessTenAndWaterGaugeDropsAboveBoiling) {
  HDVehicle &h = hdVehicle;
  // With these at zero, the exchange with the water is all that moves the oil temperature.
  h.fuel = 0.0;
  h.combustionHeat = h.engineSpeedHeat = h.oilMinimumCooling = 0.0;
  h.oilWaterHeatTransfer[0] = 0.01;
  h.oilWaterHeatTransfer[1] = 0.001;
  h.waterTemperature = 300.0;
  struct Case {
    double oil;
    bool open;
  };
  // Exactly ten below the optimum is still closed, with a coefficient of 0.01. Half a degree more
  // opens it, and the speed term makes it 0.01 + 500 x 0.001 = 0.51.
  for (const Case &c : {Case{h.optimumOilTemp - 10.0, false}, Case{h.optimumOilTemp - 9.5, true}}) {
    h.oilTemperature = c.oil;
    h.waterTemperature = 300.0;
    h.UpdateEngineState();
    const double transfer = (0.01 + (c.open ? 500.0 * 0.001 : 0.0)) * (c.oil - 300.0);
    EXPECT_DOUBLE_EQ(h.oilTemperature, c.oil - transfer * h.stepSize) << c.oil;
  }

  // The water neither gains nor loses heat here: the gauge's target is read at the water's
  // temperature itself.
  h.oilWaterHeatTransfer[0] = h.oilWaterHeatTransfer[1] = 0.0;
  h.engineCooling = h.waterMinimumCooling = 0.0;
  for (const auto &c : {std::pair<double, bool>{373.16, false}, {400.0, true}}) {
    h.waterTemperature = c.first;
    // From zero, one step moves the gauge by its target x stepSize x 4, so a smaller reading can
    // only come from a lower target.
    h.secondGauge = 0.0;
    h.UpdateEngineState();
    const double q = 500.0 * 0.30162500000000003;
    if (c.second)
      EXPECT_LT(h.secondGauge, q * h.stepSize * 4.0);
    else
      EXPECT_DOUBLE_EQ(h.secondGauge, q * h.stepSize * 4.0);
  }
}

TEST_F(HDHeatTest, ForcedFailureNeedsLifeLeftAndIsNaturalOnlyAboveThePointThree) {
  HDVehicle &h = hdVehicle;
  for (double life : {kForced, 0.0, -3.0}) {
    h.engineLife = life;
    h.ForceEngineFailure();
    EXPECT_EQ(h.engineLife, life);
  }
  struct Case {
    float draw;
    bool natural;
  };
  // The limit itself is not natural. As a double 0.3f is slightly more than 0.3, so comparing
  // against a double 0.3 would flip the first case.
  for (const Case &c : {Case{0.3f, false}, Case{0.5f, true}}) {
    // The pass before left a failed engine with a zeroed torque table, so the car is built anew.
    hdVehicle.Clear();
    ASSERT_EQ(Load(), 0);
    slot.scoring.retireReason = 0;
    h.engineLife = 100.0;
    h.ForceEngineFailure();
    EXPECT_EQ(h.engineLife, kForced);
    // The failure draw, then u = 0.7 (no short new life), then y = 0.7 picks the third kind.
    NextDraws({0.7f, 0.7f, 0.5f, 0.5f}, {c.draw});
    h.UpdateEngineState();
    EXPECT_EQ(h.engineLife, 0.0);
    EXPECT_EQ(slot.scoring.retireReason, 1);
    const double smoke = h.engineDamage[0] + h.engineDamage[1] + h.engineDamage[2];
    if (c.natural)
      EXPECT_GT(smoke, 0.0);
    else
      EXPECT_EQ(smoke, 0.0);
    for (int k = 0; k < h.torqueCount; ++k) ASSERT_EQ(h.torqueTable[2 * k + 1], 0.0f);
  }
}

TEST_F(HDHeatTest, AFailedEnginesSmokeFadesOnlyBelowFiveMetresASecond) {
  HDVehicle &h = hdVehicle;
  // Below zero engineLife serves as a clock of the failed engine, falling by stepSize a step while
  // the car is slow. This value lies just short of a mark that the next counted step crosses.
  h.engineLife = -10.099;
  for (double &d : h.engineDamage) d = 0.5;
  h.chassis->velocity = Vector3d(0.0, 0.0, -6.0);
  h.UpdateEngineState();
  EXPECT_EQ(h.engineLife, -10.099);
  h.chassis->velocity = Vector3d(0.0, 0.0, -4.0);
  h.UpdateEngineState();
  EXPECT_DOUBLE_EQ(h.engineLife, -10.099 - h.stepSize);
  EXPECT_EQ(h.engineDamage[0], 0.25);
  EXPECT_EQ(h.engineDamage[1], 0.25);
  EXPECT_EQ(h.engineDamage[2], 0.0);
  // Put back by hand, since a repeated crossing would clear it again.
  h.engineDamage[2] = 0.5;
  h.UpdateEngineState();  // no second crossing: nothing halves again, the third stays
  EXPECT_EQ(h.engineDamage[0], 0.25);
  EXPECT_EQ(h.engineDamage[2], 0.5);
  h.engineLife = -15.399;
  h.UpdateEngineState();
  for (double d : h.engineDamage) EXPECT_EQ(d, 0.0);
}

// One tire with every heat path shut but the sliding heat: the three zones together gain
// dt x N (1 - s) g^2 x heating times the sum of their weights, 1.5.
TEST_F(HDHeatTest, SlidingHeatUsesTheSquareRootOrTheLinearBranch) {
  HDWheel &w = hdVehicle.wheels[0];
  struct Case {
    double input, s;
  };
  // Up to 0.25 s is input + 0.25, so 0.09 gives 0.34; above that it is the square root, so 0.64
  // gives 0.8. Both give 0.5 at 0.25. It is capped at 1, where the heat ends.
  for (const Case &c : {Case{0.09, 0.34}, Case{0.25, 0.5}, Case{0.64, 0.8}, Case{1.5, 1.0}}) {
    for (double &t : w.treadTemperature) t = 300.0;
    w.innerTemperature = 300.0;
    w.transfer[0] = w.transfer[1] = w.transfer[2] = 0.0;
    w.airTreadRate = 0.0;
    w.penetration = 0.0;
    w.load = 4000.0;
    w.surfaceGrip = 0.9;
    w.heating[1] = 0.01;
    w.heatingInput = c.input;
    w.UpdateTireTemperatures(0.0025);
    const double gained = w.treadTemperature[0] + w.treadTemperature[1] + w.treadTemperature[2] - 900.0;
    EXPECT_NEAR(gained, 1.5 * 0.0025 * 4000.0 * (1.0 - c.s) * 0.81 * 0.01, 1e-9) << c.input;
  }
}

TEST_F(HDHeatTest, ZonesExchangeWithTheInnerTemperatureAsItStoodAndItIsClampedAfter) {
  HDWheel &w = hdVehicle.wheels[0];
  w.transfer[0] = w.transfer[1] = w.transfer[2] = 0.0;
  w.heating[0] = w.heating[1] = 0.0;
  w.airTreadRate = 100.0;
  const double dt = 0.0025, m = dt * 100.0;
  const double zones[3] = {600.0, 620.0, 640.0};
  for (int j = 0; j < 3; ++j) w.treadTemperature[j] = zones[j];
  w.innerTemperature = 540.0;
  w.UpdateTireTemperatures(dt);
  // Here m is 0.25, so the first zone falls from 600 to 585. Using the clamped inner temperature
  // instead would give 586.58.
  for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(w.treadTemperature[j], zones[j] + (540.0 - zones[j]) * m);
  EXPECT_EQ(w.innerTemperature, 546.32);
  // Pressure follows the clamped temperature and the spring rate follows that pressure, so the
  // order of the three matters.
  EXPECT_DOUBLE_EQ(w.pressure, w.pressurePerKelvin * 546.32);
  EXPECT_DOUBLE_EQ(w.springRate, w.pressure * w.springPerPressure + w.springBase);
}

TEST_F(HDHeatTest, ADeflatedTireKeepsAQuarterOfItsColdPressureUpToTenKilopascals) {
  // A quarter of 200 is 50, cut to 10; a quarter of 30 is 7.5 and stays.
  for (const auto &c : {std::pair<double, double>{200.0, 10.0}, {30.0, 7.5}}) {
    HDWheel &w = hdVehicle.wheels[1];
    w.failed = 0;
    w.coldPressure = c.first;
    // Deflate scales these in place, so they are read first.
    const double base = w.springBase, grip = w.dryLatGrip;
    w.Deflate();
    EXPECT_DOUBLE_EQ(w.pressurePerKelvin, c.second / w.startTemperature);
    EXPECT_DOUBLE_EQ(w.springBase, base * 0.18);
    EXPECT_DOUBLE_EQ(w.dryLatGrip, grip * 0.7);
    w.Deflate();  // once only
    EXPECT_DOUBLE_EQ(w.springBase, base * 0.18);
    hdVehicle.Clear();
    ASSERT_EQ(Load(), 0);
  }
  // Worn to the floor: the tire deflates.
  HDWheel &w = hdVehicle.wheels[2];
  w.wearState = 0.6875 + 1e-12;
  w.load = 4000.0;
  w.surfaceGrip = 1.0;
  w.heatingInput = 0.0;
  w.UpdateTireTemperatures(0.0025);
  EXPECT_EQ(w.wearState, 0.6875);
  EXPECT_EQ(w.failed, 1);
}

TEST_F(HDHeatTest, BrakeFadeAtTheWindowTakesTheCosineAndAWornBrakeRetiresThePlayer) {
  HDWheel &w = hdVehicle.wheels[0];
  w.fadeFrequency = 1.0;  // so that the two branches differ at the window's edge
  // The edge still belongs to the cosine; beyond it the factor is a flat 0.5.
  for (const auto &c : {std::pair<double, double>{w.fadeRange, 0.75 + 0.25 * cos(w.fadeRange)},
                        {w.fadeRange + 1.0, 0.5}}) {
    w.brakeTemperature = w.brakeOptimumTemp + c.first;
    w.UpdateBrakes(0.0025, w.spindleBody);
    EXPECT_DOUBLE_EQ(w.brakeTorqueCapacity, c.second * w.brakeTorque);
  }

  slot.vehicle.control = 0;
  // The retirement is checked for the player's car: control 0, at the head of the order.
  dynMan.order[0] = &slot;
  w.discThickness = w.failureThickness + 1e-12;
  w.spinRate = 50.0;
  w.brakeTorqueInUse = 1000.0;
  w.brakeWearFactor = 1e-12;
  w.UpdateBrakes(0.0025, w.spindleBody);
  EXPECT_EQ(w.brakeTorqueCapacity, 0.0);
  // A failed disc drops to zero, not to its failure thickness.
  EXPECT_EQ(w.discThickness, 0.0);
  EXPECT_EQ(slot.scoring.retireReason, 5);
  EXPECT_DOUBLE_EQ(w.inverseSpinInertia, 1.0 / w.spinInertia);

  // A zero failure thickness neither divides by zero nor heats.
  HDWheel &v = hdVehicle.wheels[1];
  v.discThickness = v.failureThickness = 0.0;
  const double t = v.brakeTemperature;
  v.spinRate = 50.0;
  v.brakeTorqueInUse = 1000.0;
  v.UpdateBrakes(0.0025, v.spindleBody);
  // A NaN from 0 / 0 would fail here too, as it equals nothing.
  EXPECT_EQ(v.brakeTemperature, t);
}

}  // namespace
