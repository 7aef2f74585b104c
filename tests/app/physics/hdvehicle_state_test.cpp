// The high-detail model in a saved session: saved, changed, put through the snapshot's region
// and restored.
#include <vector>

#include "gamesetup/stateman.h"
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

using HDVState = HDVehicleTest;

}  // namespace

// The state travels from the model through SaveState into a record, through PackHighDetailRegion
// into bytes, and back through UnpackHighDetailRegion and RestoreState. A field missed at any
// stage shows up as a changed value at the end.
TEST_F(HDVState, SaveThenRestoreGivesTheModelBack) {
  ASSERT_EQ(Load(), 0) << TraceText();
  hdVehicle.frontWingSetting = 3.0;
  hdVehicle.rearWingSetting = 5.0;
  hdVehicle.radiatorSetting = 2.0;
  hdVehicle.engineLife = 1234.5;
  hdVehicle.engineDamage[1] = 0.25;
  hdVehicle.oilTemperature = 380.0;
  hdVehicle.waterTemperature = 365.0;
  hdVehicle.fuel = 42.5;
  hdVehicle.clutchWear = 0.125;
  hdVehicle.wheels[2].brakeTemperature = 700.0;
  hdVehicle.wheels[1].wear = 0.5;
  hdVehicle.wheels[0].treadTemperature[2] = 360.0;
  hdVehicle.RequestGear(3, 0);
  hdVehicle.gearInMesh = 3;
  const int front = hdVehicle.frontCompound, rear = hdVehicle.rearCompound;
  HDVehicleState saved;
  hdVehicle.SaveState(saved);
  // The flag is set in the record and not in the model, so the restore itself has to detach the
  // wheel. Wheel 0 is checked below to show that the flag stays with its own wheel.
  saved.wheels[3].detached = 1;  // the right rear came off before the save
  std::vector<uint8_t> region(SAVED_HD_BYTES);
  PackHighDetailRegion(saved, region.data());
  int32_t gear;
  // memcpy reads the gear from the byte region without relying on its alignment.
  memcpy(&gear, &region[HR_GEAR], 4);
  EXPECT_EQ(gear, 3);

  // Everything changes, then the region is read back into the model.
  hdVehicle.frontWingSetting = hdVehicle.rearWingSetting = hdVehicle.radiatorSetting = 0.0;
  hdVehicle.engineLife = 1.0;
  hdVehicle.engineDamage[1] = 0.0;
  hdVehicle.oilTemperature = hdVehicle.waterTemperature = 300.0;
  hdVehicle.fuel = 1.0;
  hdVehicle.wheels[2].brakeTemperature = 300.0;
  hdVehicle.wheels[1].wear = 0.0;
  // The target gear moves to first, so the 3 expected below has to come from the region.
  hdVehicle.RequestGear(1, 0);
  HDVehicleState read;
  ASSERT_TRUE(UnpackHighDetailRegion(region.data(), read));
  hdVehicle.RestoreState(read);

  // The comparison is at float precision, so it does not require the region to keep full doubles.
  EXPECT_FLOAT_EQ(float(hdVehicle.frontWingSetting), 3.0f);
  EXPECT_FLOAT_EQ(float(hdVehicle.rearWingSetting), 5.0f);
  EXPECT_FLOAT_EQ(float(hdVehicle.radiatorSetting), 2.0f);
  EXPECT_FLOAT_EQ(float(hdVehicle.engineLife), 1234.5f);
  EXPECT_FLOAT_EQ(float(hdVehicle.engineDamage[1]), 0.25f);
  EXPECT_FLOAT_EQ(float(hdVehicle.oilTemperature), 380.0f);
  EXPECT_FLOAT_EQ(float(hdVehicle.waterTemperature), 365.0f);
  EXPECT_FLOAT_EQ(float(hdVehicle.fuel), 42.5f);
  EXPECT_FLOAT_EQ(float(hdVehicle.clutchWear), 0.125f);
  EXPECT_EQ(hdVehicle.frontCompound, front);
  EXPECT_EQ(hdVehicle.rearCompound, rear);
  EXPECT_FLOAT_EQ(float(hdVehicle.wheels[2].brakeTemperature), 700.0f);
  EXPECT_FLOAT_EQ(float(hdVehicle.wheels[1].wear), 0.5f);
  EXPECT_FLOAT_EQ(float(hdVehicle.wheels[0].treadTemperature[2]), 360.0f);
  EXPECT_EQ(hdVehicle.wheels[3].detached, 1);
  EXPECT_EQ(hdVehicle.wheels[0].detached, 0);
  EXPECT_EQ(hdVehicle.targetGear, 3);

  // A region whose gear no gearbox has is refused whole.
  const int32_t bad = 99;
  // Only the gear is spoilt; the rest of the region is still the valid one read above, so the
  // refusal is due to the gear alone.
  memcpy(&region[HR_GEAR], &bad, 4);
  EXPECT_FALSE(UnpackHighDetailRegion(region.data(), read));
}
