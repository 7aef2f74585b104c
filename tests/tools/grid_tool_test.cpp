// zektool grid on a small data folder written by the test: the field a session gets for a
// profile, with and without a local player, the same for the same seed, and the failure when
// no car is allowed.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

const char kCars[] = "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\";

class GridTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    const std::string cars = "data/GameData/Teams/ZEK/ZEK Q9/ZEK Cars/";
    for (const std::string &d : {cars, std::string("data/GameData/Teams/TrackVehicles/SafetyCar"),
                                  std::string("data/GameData/Locations/Nuerburgring")})
      std::filesystem::create_directories(P(d));
    for (int i = 1; i <= 5; ++i)
      Write(cars + "0700" + std::to_string(i) + "_ZEK_Q9.car",
            "Number=\"" + std::to_string(i) + "\"\nDriver=\"Driver " + std::to_string(i) +
                "\"\nClasses=\"ZEK FULL\"\nComparativeTime=10" + std::to_string(i) + "\n");
    Write(cars + "07006_ZEK_Q9.car", "Number=\"6\"\nDriver=\"Course\"\nClasses=\"ZEK FULL NotAI\"\n");
    Write(cars + "07007_ZEK_Q9.car", "Number=\"7\"\nDriver=\"Slow\"\nClasses=\"ZEK SLOW\"\n");
    Write("data/GameData/Teams/TrackVehicles/SafetyCar/SAFETYCAR.CAR",
          "Number=\"99\"\nDriver=\"Safe\"\nClasses=\"ZEK NotAI SafetyCar\"\n");
    Write("data/GameData/SIM_OFFICIAL.gdb", "Game Filter = ZEK\nDriver 2\n{\n  QualifyingAbility = 0.5\n}\n");
    Write("data/GameData/Locations/Nuerburgring/GPNuerburgring.gdb", "GPNuerburgring\n{\n  AI Vehicle Filter = FULL\n}\n");
    Profile("3", "ZEK");
  }
  // The profile: its quick-race opponents; the game filter goes into the game database.
  void Profile(const std::string &opponents, const std::string &gameFilter) {
    Write("me.PLR", "Settings Type=\"2\"\nQUICK Opponents=\"" + opponents +
                        "\"\nTrack File=\"GAMEDATA\\LOCATIONS\\Nuerburgring\\GPNuerburgring.TRK\"\n"
                        "Vehicle File=\"GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07007_ZEK_Q9.car\"\n");
    std::string gdb = Read("data/GameData/SIM_OFFICIAL.gdb");
    gdb.replace(0, gdb.find('\n'), "Game Filter = " + gameFilter);
    Write("data/GameData/SIM_OFFICIAL.gdb", gdb);
  }
  // The printed lines, each split at its tabs into "label value" fields.
  std::vector<std::vector<std::string>> Slots() const {
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::stringstream parts(line);
      std::string field;
      while (std::getline(parts, field, '\t')) fields.push_back(field);
      rows.push_back(fields);
    }
    return rows;
  }
};

TEST_F(GridTool, PrintsTheFieldAndTheSafetyCarWithAndWithoutAPlayer) {
  ASSERT_EQ(Tool("grid data me.PLR --seed 4"), 0) << err;
  std::vector<std::vector<std::string>> rows = Slots();
  ASSERT_EQ(rows.size(), 4u) << out;
  const std::vector<std::string> labels = {"slot ", "control ", "vehicle ", "driver ", "ability ", "grid "};
  for (const auto &row : rows) {
    ASSERT_EQ(row.size(), labels.size()) << out;
    for (size_t k = 0; k < labels.size(); ++k) EXPECT_EQ(row[k].compare(0, labels[k].size(), labels[k]), 0) << row[k];
  }
  // Without a player the profile's car takes slot 0 under AI control; the race allows only
  // the FULL cars that are not course cars.
  EXPECT_EQ(rows[0][0], "slot 0");
  EXPECT_EQ(rows[0][1], "control 1");
  EXPECT_EQ(rows[0][2], std::string("vehicle ") + kCars + "07007_ZEK_Q9.car");
  EXPECT_EQ(rows[0][4], "ability -");
  for (int s = 0; s < 3; ++s) EXPECT_EQ(rows[s][5], "grid " + std::to_string(s + 1));
  for (int s = 1; s < 3; ++s) {
    EXPECT_EQ(rows[s][1], "control 1");
    EXPECT_EQ(rows[s][2].find("07006"), std::string::npos);
    EXPECT_EQ(rows[s][2].find("07007"), std::string::npos);
  }
  EXPECT_LT(rows[1][4], rows[2][4]) << "slowest first";
  EXPECT_EQ(rows[3][0], "slot 16");
  EXPECT_EQ(rows[3][2], "vehicle GAMEDATA\\TEAMS\\TRACKVEHICLES\\SAFETYCAR\\SAFETYCAR.CAR");
  EXPECT_EQ(rows[3][3], "driver Safe");
  const std::string first = out;
  ASSERT_EQ(Tool("grid data me.PLR --seed 4"), 0) << err;
  EXPECT_EQ(out, first) << "the same seed, the same field";

  // With a player: one car more, the player's in slot 0, last on the grid.
  ASSERT_EQ(Tool("grid --player data me.PLR --seed 4"), 0) << err;
  rows = Slots();
  ASSERT_EQ(rows.size(), 5u) << out;
  EXPECT_EQ(rows[0][1], "control 0");
  EXPECT_EQ(rows[0][5], "grid 4");
  EXPECT_EQ(rows[4][0], "slot 16");
}

TEST_F(GridTool, NoAllowedCarAndBadCommandLinesFail) {
  Profile("3", "NOSUCH");
  EXPECT_EQ(Tool("grid data me.PLR --seed 1"), 1);
  EXPECT_NE(err.find("zektool: No vehicles exist that satisfy filter passed to GenerateOpponents\n"), std::string::npos) << err;
  EXPECT_EQ(out, "");

  EXPECT_EQ(Tool("grid data missing.PLR"), 1);
  EXPECT_NE(err.find("cannot read the profile missing.PLR"), std::string::npos) << err;
  EXPECT_EQ(Tool("grid data"), 2);
  EXPECT_EQ(Tool("grid data me.PLR --seed -3"), 2);
  EXPECT_EQ(Tool("grid data me.PLR --seed"), 2);
  EXPECT_EQ(Tool("grid data me.PLR extra"), 2);
  EXPECT_EQ(Tool("grid nowhere me.PLR"), 1);
}

}  // namespace
