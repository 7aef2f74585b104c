// zektool season on the bundled sample content: a new season is filled, its race scored and
// the standings shown; the saved career record deciphers to its text; a bad line stops the run.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace fs = std::filesystem;

namespace {

const char kProfile[] = "data/UserData/Headless/Headless.PLR";

class SeasonTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    fs::copy(ZEK_DATA_DIR, P("data"), fs::copy_options::recursive);
  }

  int Season(const std::string &script) {
    Write("script.txt", script);
    return Tool(std::string("season data ") + kProfile + " script.txt");
  }

  static std::vector<std::string> Lines(const std::string &text, const std::string &prefix) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
  }

  // The quoted text after a label ("driver \"X\"").
  static std::string Quoted(const std::string &line, const std::string &label) {
    const size_t at = line.find(label + " \"");
    if (at == std::string::npos) return "?";
    const size_t start = at + label.size() + 2;
    return line.substr(start, line.find('"', start) - start);
  }
};

const char kToRace[] = "new\nadvance\nadvance\nadvance\nadvance\nadvance\napply\n";

TEST_F(SeasonTool, ANewSeasonRaceIsScoredAndTheNextRaceCarriesTheWeights) {
  ASSERT_EQ(Season(kToRace), 0) << err;
  std::vector<std::string> slots = Lines(out, "slot ");
  ASSERT_EQ(slots.size(), 12u) << out << "the player and the default 11 opponents";
  EXPECT_EQ(Lines(out, "race ")[0], "race 0 session 6");
  std::string script = kToRace;
  for (size_t s = 0; s < slots.size(); ++s) {
    const std::string control = s < 11 ? "slot " + std::to_string(s) + " control 1 " : "slot 11 control 0 ";
    EXPECT_EQ(slots[s].compare(0, control.size(), control), 0) << slots[s];
    // Slot s finishes s + 1, in class as overall (one category).
    script += "result \"" + Quoted(slots[s], "driver") + "\" " + std::to_string(s + 1) + " " + std::to_string(s + 1) +
              " 10 1\n";
  }
  script += "award\nstandings\nadvance\napply\nstandings\nsave\n";

  ASSERT_EQ(Season(script), 0) << err;
  const std::vector<std::string> standings = Lines(out, "standing ");
  ASSERT_EQ(standings.size(), 24u) << out;
  const int points[12] = {10, 8, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};
  // The generated weight node: 20 for a class win, 10 for second, DEFAULT 0 otherwise.
  const int weights[12] = {20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 12; ++k) {
    // The player is listed first and finished last; the opponents follow in slot order.
    const int place = k == 0 ? 12 : k;
    const std::string &line = standings[k];
    const int p = points[place - 1], q = place <= 8 ? place - 1 : 8;
    const std::string want = "pos " + std::to_string(place) + " points " + std::to_string(p) + " season " +
                             std::to_string(p) + " ppos " + std::to_string(q) + " cseason " + std::to_string(p) +
                             " cpos " + std::to_string(q) + " weight " + std::to_string(weights[place - 1]) + " poles 0";
    EXPECT_NE(line.find(want), std::string::npos) << line << "\nwanted: " << want;
  }
  EXPECT_EQ(standings[0].compare(0, 12, "standing \"\" "), 0) << "the sample profile's driver has no name";
  const std::vector<std::string> seasons = Lines(out, "season status");
  ASSERT_EQ(seasons.size(), 2u);
  EXPECT_EQ(seasons[0], "season status 2 race 0 session 6");
  EXPECT_EQ(seasons[1], "season status 2 race 1 session 1");
  EXPECT_FALSE(Lines(out, "team \"").empty());

  // The second race's slots: the winner carries 20 kg, the second 10.
  const std::vector<std::string> next = Lines(out, "slot ");
  ASSERT_EQ(next.size(), 24u);
  EXPECT_NE(next[12].find(" weight 20 "), std::string::npos) << next[12];
  EXPECT_NE(next[13].find(" weight 10 "), std::string::npos) << next[13];
  EXPECT_NE(next[14].find(" weight 0 "), std::string::npos) << next[14];

  // The saved record deciphers with the career key to its text; the statistics lie beside it.
  const std::vector<std::string> saved = Lines(out, "career ");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(Exists("data/UserData/Headless/SIM_OFFICIAL.bch"));
  EXPECT_TRUE(Exists("data/UserData/Headless/Career.blt"));
  ASSERT_EQ(Tool("cipher decode --key 0x43415245 data/UserData/Headless/SIM_OFFICIAL.bch plain.txt"), 0) << err;
  const std::string plain = Read("plain.txt");
  EXPECT_EQ(plain.rfind("[CAREER]\nAbortedSeasons=0\n", 0), 0u) << plain;
  for (const char *key : {"AvgOpponentStrength=", "// Championship Settings", "GAMEOPT_speed_comp=",
                          "[CAREERSEASON]\nSeasonStatus=2\nRaceSession=1\nRaceQuarter=0\nRaceOver=0\nCurrentRace=1\n",
                          "[PLAYER]\n", "[OPPONENT10]\n", "FinishPosition00=1\n"})
    EXPECT_NE(plain.find(key), std::string::npos) << key;

  // The next run reads the season back from the record.
  ASSERT_EQ(Season("standings\n"), 0) << err;
  EXPECT_EQ(Lines(out, "season status")[0], "season status 2 race 1 session 1");
}

TEST_F(SeasonTool, ABadLineStopsTheRun) {
  const struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"new\nbogus\n", "line 2: bogus"},
      {"apply\n", "line 1: apply"},
      {"new\nkind 9\n", "line 2: kind 9"},
      {"new\nresult \"Nobody\" 1 1 10 1\n", "line 2: result"},
      {"new\nresult \"unclosed 1 1 10 1\n", "line 2: result"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Season(c.script), 1) << c.script;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
