// Runs "zektool fx run" on the generated sample: its effects file makes every system, the grid
// stands on the road, the trees are found, full rain fills its pool from the first second
// around the first car and no drop is left inside a car.
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class FxTool : public ToolRunTest {};

}  // namespace

TEST_F(FxTool, SampleRainFillsItsPoolAroundTheFirstCar) {
  ASSERT_EQ(Tool("fx run '" ZEK_DATA_DIR "' --seconds 1 --rain 1 --seed 3"), 0) << err;
  EXPECT_NE(out.find("grid surface 0 aidry 1 aiwet 0.800000012 trees 4\n"), std::string::npos) << out;
  std::istringstream lines(out);
  std::string line;
  int seconds = 0, pool = 0, inside = -1;
  double farthest = -1.0, perSecond = 0.0;
  long spawned = 0;
  std::string rainLines;
  while (std::getline(lines, line)) {
    if (line.compare(0, 5, "rain ") == 0) {
      ASSERT_EQ(5, sscanf(line.c_str(), "rain pool %d spawned %ld per-second %lf farthest %lf inside %d", &pool,
                          &spawned, &perSecond, &farthest, &inside))
          << line;
    }
    if (line.compare(0, 2, "t ") == 0) rainLines += line + "\n";
  }
  ASSERT_EQ(1024, pool) << out;
  EXPECT_GE(farthest, 15.0) << out;
  EXPECT_LT(farthest, 23.0) << out;
  EXPECT_EQ(0, inside) << out;
  EXPECT_NEAR(1024.0 * 2.5263157, perSecond, 40.0) << out;
  std::istringstream seconds_(rainLines);
  while (std::getline(seconds_, line)) {
    double t;
    int live, rain, spray;
    ASSERT_EQ(4, sscanf(line.c_str(), "t %lf live %d rain %d spray %d", &t, &live, &rain, &spray)) << line;
    EXPECT_GE(rain, int(0.8 * pool)) << line;
    EXPECT_GE(live, rain) << line;
    ++seconds;
  }
  EXPECT_EQ(1, seconds) << out;
  for (const char *type : {"RAIN", "SPARK", "DUST", "TIRESMOKE", "SPRAY", "SHARDS2"})
    EXPECT_NE(out.find(std::string("system ") + type + " live "), std::string::npos) << type << out;
}
