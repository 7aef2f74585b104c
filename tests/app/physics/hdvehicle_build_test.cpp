// The build of the high-detail model on the fixture car: expected values from the build's
// formulas on the fixture's numbers.
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

using HDVBuild = HDVehicleTest;

TEST_F(HDVBuild, FixtureCarBuilds) {
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_TRUE(hdVehicle.IsBuilt());
}
