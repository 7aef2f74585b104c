// The program's words joined into the one command line every component searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/entry.h"

using namespace ktrn;

TEST(CommandLine, WordsWithBlanksOrQuotesAreQuotedAgain) {
  struct Case {
    std::vector<std::string> words;  // after the program name
    std::string joined;
  };
  const Case cases[] = {
      {{}, ""},
      {{"trace=2", "+auto"}, "trace=2 +auto"},
      {{"+gamename", "My Race", "trace=2"}, "+gamename \"My Race\" trace=2"},
      {{"+password", "tab\there"}, "+password \"tab\there\""},
      {{"+name", "\"Ann Lee\""}, "+name \"Ann Lee\""},           // quoted already: kept
      {{"+name", "Bob \"the\" Builder"}, "+name \"Bob the Builder\""},  // a quote would end it
      {{"+name", "say\"hi"}, "+name \"sayhi\""},
      // An empty word stays a word: the switch before it must not take the next one.
      {{"", "x"}, "\"\" x"},
      {{"+auto", "+password", "", "trace=2"}, "+auto +password \"\" trace=2"},
  };
  for (const Case &c : cases) {
    std::vector<char *> argv{const_cast<char *>("ZEK")};
    for (const std::string &w : c.words) argv.push_back(const_cast<char *>(w.c_str()));
    std::string line = "left over";
    JoinCommandLine(int(argv.size()), argv.data(), line);
    EXPECT_EQ(line, c.joined);
  }
}

TEST(CommandLine, FrameStepAndSeedWords) {
  struct Case {
    const char *line;
    double step;  // 0: none taken
    bool seeded;
    uint32_t seed;
  };
  const Case cases[] = {
      {"", 0.0, false, 0},
      {"skipoptions framestep=0.5 seed=1", 0.5, true, 1},
      {"framestep=0.0025 trace=2", 0.0025, false, 0},
      {"seed=4294967295", 0.0, true, 4294967295u},
      // Refused: outside 0 < s <= 0.5, or not a number.
      {"framestep=0", 0.0, false, 0},
      {"framestep=-0.1", 0.0, false, 0},
      {"framestep=0.51", 0.0, false, 0},
      {"framestep=nan", 0.0, false, 0},
      {"framestep=inf", 0.0, false, 0},
      {"framestep=fast", 0.0, false, 0},
      {"framestep=0.1s", 0.0, false, 0},
      {"seed=-1", 0.0, false, 0},
      {"seed=4294967296", 0.0, false, 0},
      {"seed=12ab", 0.0, false, 0},
      {"seed=", 0.0, false, 0},
      // Exact case, like "trace=".
      {"FrameStep=0.5 SEED=3", 0.0, false, 0},
  };
  for (const Case &c : cases) {
    double step = 0.0;
    bool seeded = false;
    uint32_t seed = 0;
    ParseRunWords(c.line, &step, &seeded, &seed);
    EXPECT_EQ(step, c.step) << c.line;
    EXPECT_EQ(seeded, c.seeded) << c.line;
    EXPECT_EQ(seed, c.seed) << c.line;
  }
}

TEST(CommandLine, AIPlayerIsAWordOfItsOwnInExactCase) {
  struct Case {
    const char *line;
    bool on;
  };
  const Case cases[] = {
      {"aiplayer", true},
      {"config=Headless.ini skipoptions aiplayer seed=1", true},
      {"skipoptions\taiplayer", true},
      {"", false},
      {"AIPlayer", false},
      {"aiplayers", false},
      {"+name xaiplayer", false},
      {"noaiplayer aiplayer2", false},
      {"aiplayerx aiplayer", true},  // a later whole word still counts
  };
  for (const Case &c : cases) EXPECT_EQ(HasAIPlayerWord(c.line), c.on) << c.line;
  EXPECT_FALSE(HasAIPlayerWord(nullptr));
}
