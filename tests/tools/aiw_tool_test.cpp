// Runs "zektool aiw" on small AI files and on the fixture circuit with the high-detail model's
// fixture car.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

const std::string kCircuit = std::string(ZEK_FIXTURES) + "/circuit/";

class AiwTool : public ToolRunTest {
protected:
  // A newline is put before the output so that its first line can match too. The newlines on both
  // sides make it a whole-line match: "waypoints: 2" is not found in "waypoints: 252".
  bool HasLine(const std::string &line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

// One printed line of "aiw speeds", its fields in the order of the columns; branch 0 is the main
// track.
struct Row {
  int index, branch;
  double distance, lateral, vertical, limit, profile, time;
};

}  // namespace

TEST_F(AiwTool, InfoOfTheCircuit) {
  ASSERT_EQ(Tool("aiw info '" + kCircuit + "circuit.AIW'"), 0) << err;
  // The expected numbers agree with each other: 195 and 57 waypoints make 252, and the two sector
  // lengths are one and two thirds of the lap's 976.9911.
  for (const char *line :
       {"pitlanes: 1", "startinggrid: 16", "pitspots: 52", "garagespots: 3", "waypoints announced: 252",
        "waypoints: 252", "branch 0: 195", "branch 1: 57", "lap_length: 976.9911", "sector_1_length: 325.6637",
        "sector_2_length: 651.3274", "WorstAdjust: 0.8000", "MidAdjust: 1.0000", "BestAdjust: 1.2000",
        "QualRatio: 1.0040", "RaceRatio: 0.9950", "FuelUse: 1.5000", "grid spots: 0 1 2 3", "teleport spots: 0",
        "pit spots: 0 1 2", "garage spots: 0/0 1/0 2/0", "chain: closes after 195"})
    EXPECT_TRUE(HasLine(line)) << line << "\n" << out;
}

TEST_F(AiwTool, InfoOfHostileAndBrokenFiles) {
  // Counts far out of range, a grid index of 40, and a third wp_pos after two announced waypoints.
  // The second number of wp_ptrs leads from 0 to 1 and back to 0, a chain of 2.
  Write("bad.AIW",
        "[Features]\npitspots=2147483647\nstartinggrid=-5\n\n[TELEPORT]\nGridIndex=40\nPos=(1,1,1)\n\n"
        "number_waypoints=2\nwp_pos=(0,0,0)\nwp_ptrs=(1,1,-1)\nwp_pos=(0,0,-5)\nwp_ptrs=(0,0,-1)\nwp_pos=(9,9,9)\n");
  ASSERT_EQ(Tool("aiw info bad.AIW"), 0) << err;
  EXPECT_TRUE(HasLine("pitspots: 52")) << out;
  EXPECT_TRUE(HasLine("startinggrid: 16")) << out;
  EXPECT_TRUE(HasLine("teleport spots:")) << out;
  EXPECT_TRUE(HasLine("chain: closes after 2")) << out;
  EXPECT_NE(out.find("pitspots=2147483647"), std::string::npos) << out;
  EXPECT_NE(out.find("spot lines"), std::string::npos) << out;
  EXPECT_NE(out.find("beyond its count"), std::string::npos) << out;

  Write("none.AIW", "lap_length=50\n");
  ASSERT_EQ(Tool("aiw info none.AIW"), 0) << err;
  // With no waypoints in the file the tool still shows two, on branch -1 and closed into a loop.
  EXPECT_TRUE(HasLine("waypoints announced: 0")) << out;
  EXPECT_TRUE(HasLine("waypoints: 2")) << out;
  EXPECT_TRUE(HasLine("branch -1: 2")) << out;
  EXPECT_TRUE(HasLine("chain: closes after 2")) << out;
  EXPECT_TRUE(HasLine("grid spots:")) << out;

  // Following the second number of each wp_ptrs goes 0, 1, 2 and then -1, so the chain does not
  // come back to its start.
  Write("open.AIW", "number_waypoints=3\nwp_ptrs=(-1,1,-1)\nwp_ptrs=(0,2,-1)\nwp_ptrs=(1,-1,-1)\n");
  ASSERT_EQ(Tool("aiw info open.AIW"), 0) << err;
  EXPECT_TRUE(HasLine("chain: open")) << out;

  EXPECT_NE(Tool("aiw info missing.AIW"), 0);
  EXPECT_NE(Tool("aiw info"), 0);
}

// The speed profile of the fixture car on the circuit: never above the limit, the time growing
// round the lap, the lap time the largest main-track time at a plausible mean speed.
TEST_F(AiwTool, SpeedsOnTheCircuit) {
  std::filesystem::create_directories(P("GameData/Teams/HD"));
  for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/hdvehicle"))
    std::filesystem::copy_file(e.path(), P("GameData/Teams/HD/" + e.path().filename().string()));
  ASSERT_EQ(Tool("aiw speeds '" + kCircuit + "circuit.TRK' GameData/Teams/HD/HDCAR.HDC"), 0) << err;
  std::vector<Row> rows;
  std::istringstream lines(out);
  double lapTime = -1.0;
  for (std::string line; std::getline(lines, line);) {
    Row r;
    // A line with eight values is a row. Whatever else is printed has to be the lap time, so a
    // stray line fails the test.
    if (sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &r.index, &r.branch, &r.distance, &r.lateral,
               &r.vertical, &r.limit, &r.profile, &r.time) == 8)
      rows.push_back(r);
    else
      ASSERT_EQ(sscanf(line.c_str(), "Estimated lap time: %lf", &lapTime), 1) << line;
  }
  ASSERT_EQ(rows.size(), 252u);
  double largest = 0.0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &r = rows[i];
    EXPECT_EQ(r.index, int(i));
    EXPECT_LE(r.profile, r.limit + 1e-3) << i;
    EXPECT_GT(r.profile, 0.0) << i;
    // Side-branch times stay out of the largest. The comparison with the row before relies on the
    // main-track rows standing together.
    if (r.branch == 0) {
      largest = std::max(largest, r.time);
      if (i > 0) {
        EXPECT_GT(r.time, rows[i - 1].time) << i;
      }
    }
  }
  // The bends of 60 m are felt: their limit speeds lie well below those of the straights.
  EXPECT_NEAR(rows[80].lateral, 1.0 / 60.0, 0.001);
  EXPECT_LT(rows[80].limit, 60.0);
  EXPECT_EQ(rows[30].limit, 128.0);
  // lapTime starts at -1, so output without the lap time line fails here.
  EXPECT_GT(lapTime, 0.0);
  EXPECT_NEAR(lapTime, largest, 1e-3);
  // The lap length is the one "aiw info" reports; the bounds below admit laps of about 14 to 65
  // seconds.
  const double mean = 976.9911 / lapTime;
  EXPECT_GT(mean, 15.0);
  EXPECT_LT(mean, 70.0);

  EXPECT_NE(Tool("aiw speeds '" + kCircuit + "circuit.TRK' GameData/Teams/HD/NONE.HDC"), 0);
  EXPECT_NE(Tool("aiw speeds missing.TRK GameData/Teams/HD/HDCAR.HDC"), 0);
}
