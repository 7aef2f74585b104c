// zektool driver talent: a driver's talent from the ".rcd" entries of a data folder.
#include <map>
#include <sstream>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

// Each test runs the tool on a data folder built by SetUp and reads the printed fields back by
// name. The two entry files sit at different depths, one in Drivers/Team and one directly in data,
// so lookups have to search the whole tree.
class DriverTool : public ToolRunTest {
protected:
  // The "field value" lines of the last run.
  std::map<std::string, std::string> Fields() const {
    // Pairs are split on white space alone, so a field printed with an empty value or one
    // containing blanks would shift every pair after it. A repeated field keeps its last value.
    std::map<std::string, std::string> f;
    std::istringstream in(out);
    std::string field, value;
    while (in >> field >> value) f[field] = value;
    return f;
  }
  // A missing field makes at() throw, which fails the test instead of passing as zero.
  double Num(const std::string &field) const { return std::stod(Fields().at(field)); }

  void SetUp() override {
    ToolRunTest::SetUp();
    ASSERT_EQ(RunShell("mkdir -p '" + P("data/Drivers/Team") + "'"), 0);
    // Usable values are mixed with ones that must not come through as written, such as nan for
    // Consistency and 3 for TCGripThreshold.
    Write("data/Drivers/Team/team.rcd",
          "Eva Quick\n{\n  RaceAbility = 1\n  QualifyingAbility = 2\n  Script = eva.scp\n  Consistency = nan\n"
          "  TCGripThreshold = 3\n  Passing = 50\n}\n");
    // The script name has 31 characters, and the tool is expected to fall back to default.scp for
    // it.
    Write("data/other.rcd", "Long Script\n{\n  Script = a_name_that_is_far_too_long.scp\n}\n");
  }
};

TEST_F(DriverTool, UnknownDriverHasTheDefaults) {
  ASSERT_EQ(Tool("driver talent --seed 5 data 'Nobody Here'"), 0) << err;
  auto f = Fields();
  EXPECT_EQ(f["scriptName"], "default.scp");
  EXPECT_EQ(f["aiStrength"], "1.000000");
  EXPECT_EQ(f["consistency"], "2.000000");
  EXPECT_EQ(f["crash"], "2.400000");
  EXPECT_EQ(f["passing"], "0.988000");
  EXPECT_EQ(f["trackAggression"], "0.350000");
  EXPECT_EQ(f["corneringMult"], "0.965000");
  EXPECT_EQ(f["completedLapsPercent"], "95.000000");
  EXPECT_EQ(f["strengthPace"], "1.000000");
  EXPECT_EQ(f["wetPace"], "1.000000");
  for (const char *name : {"aiStrength", "startStalls", "qualifyingAbility", "trackAggression", "minRacingSkill",
                           "composure", "composureSwing", "rainAbility", "raceAbility", "passing", "corneringAdd",
                           "corneringMult", "tcGripThreshold", "tcThrottleFract", "tcResponse", "crash",
                           "completedLapsPercent", "consistency", "basePace", "pace", "wetPace", "startAbility",
                           "strengthPace", "startLane", "scriptName"})
    EXPECT_EQ(f.count(name), 1u) << name << "\n" << out;
  // The random part follows the seed alone.
  const std::string first = out;
  ASSERT_EQ(Tool("driver talent --seed 5 data 'Nobody Here'"), 0);
  EXPECT_EQ(out, first);
}

TEST_F(DriverTool, EntryFoundBelowTheFolderWithBadValuesRefused) {
  // The capitals differ from the entry's "Eva Quick", so the match must ignore case.
  ASSERT_EQ(Tool("driver talent --seed 2 data 'EVA QUICK'"), 0) << err;
  EXPECT_EQ(Fields()["scriptName"], "eva.scp");
  // The nan is dropped and the field keeps the 2.0 that an unknown driver gets; the run still
  // succeeds and only names the field on the error output.
  EXPECT_EQ(Fields()["consistency"], "2.000000");
  EXPECT_EQ(Fields()["tcGripThreshold"], "1.000000");
  EXPECT_EQ(Fields()["passing"], "0.950000");
  // Race ability 1 gives a base pace of 0.99, held below 1 by the composure swing.
  EXPECT_EQ(Fields()["basePace"], "0.975000");
  EXPECT_NE(err.find("Consistency"), std::string::npos) << err;

  ASSERT_EQ(Tool("driver talent data 'Long Script'"), 0) << err;
  EXPECT_EQ(Fields()["scriptName"], "default.scp");
  EXPECT_NE(err.find("Long Script"), std::string::npos) << err;
}

TEST_F(DriverTool, StrengthWetnessAndAiFileAdjust) {
  Write("track.AIW", "[Waypoint]\nWorstAdjust=0.8\nMidAdjust=1.1\nBestAdjust=1.2\n");
  struct Case {
    const char *words;
    double aiStrength;
  } cases[] = {{"--strength 120 --aiw track.AIW", 1.2}, {"--aiw track.AIW", 1.1}, {"--strength 120", 1.3},
               {"--strength 80", 0.5 + (10.0 / 30.0) * 0.5}};
  // With the AI file, strength 120 gives its BestAdjust and no strength its MidAdjust. Without it,
  // 120 gives 1.3 and 80 gives 0.5 + 0.1667 = 0.6667.
  for (const Case &c : cases) {
    ASSERT_EQ(Tool(std::string("driver talent ") + c.words + " data Nobody"), 0) << err;
    // Values are printed with six decimals, so 0.666667 differs slightly from the exact fraction.
    EXPECT_NEAR(Num("aiStrength"), c.aiStrength, 1e-5) << c.words;
  }
  ASSERT_EQ(Tool("driver talent --wetness 0.5 data Nobody"), 0) << err;
  // Half wetness costs half of 0.04, leaving 0.98.
  EXPECT_NEAR(Num("wetPace"), 1.0 - 0.5 * 0.04, 1e-6);
  ASSERT_EQ(Tool("driver talent --strength 80 data Nobody"), 0) << err;
  EXPECT_NEAR(Num("strengthPace"), 0.85, 1e-6);
}

TEST_F(DriverTool, BadArgumentsFail) {
  Write("plain.txt", "x");
  // The first word list passes a plain file where a folder is needed.
  for (const char *words : {"driver talent plain.txt Nobody", "driver talent missing Nobody", "driver talent data",
                            "driver talent --wetness 2 data Nobody", "driver talent --seed x data Nobody",
                            "driver talent --aiw none.AIW data Nobody", "driver", "driver other data Nobody"})
    EXPECT_NE(Tool(words), 0) << words;
  EXPECT_NE(err.find("usage"), std::string::npos) << err;
}

}  // namespace
