// Runs zektool's strategy verb: a computer driver's pit plan for a race from its strategy value.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

using StrategyTool = ToolRunTest;

TEST_F(StrategyTool, PrintsThePlan) {
  const struct {
    const char *words, *expected;
  } cases[] = {
      {"2-20,40 --laps 60",
       "0: lap 20 fuel 40.0 flags 0\n1: lap 40 fuel 40.0 flags 0\n2: lap 60 fuel 9999.9 flags 8\nstart fuel 44.0\n"},
      // Twice the fuel use halves the laps; F x 1.2 = 2.4 litres a lap beats the car's 2.
      {"2-20,40 --laps 60 --fuel-mult 2",
       "0: lap 10 fuel 24.0 flags 0\n1: lap 20 fuel 96.0 flags 0\n2: lap 60 fuel 9999.9 flags 8\nstart fuel 28.8\n"},
      // A stop past race laps - 5 ends the plan.
      {"2-20,57 --laps 60 --fuel-per-lap 3", "0: lap 20 fuel 120.0 flags 0\n1: lap 60 fuel 9999.9 flags 8\nstart fuel 66.0\n"},
      // No fuel use and no tyre wear: no stops and a litre to start.
      {"2-20,40 --laps 60 --fuel-mult 0", "0: lap 60 fuel 9999.9 flags 8\nstart fuel 1.0\n"},
      // A value without stops: the start fuel covers the race, up to the 200-litre tank.
      {"0 --laps 90", "0: lap 90 fuel 9999.9 flags 8\nstart fuel 184.0\n"},
      // A race the tank cannot cover: a stop of its own where the tank runs out, two laps early.
      {"0 --laps 120", "0: lap 98 fuel 44.0 flags 8\n1: lap 120 fuel 9999.9 flags 8\nstart fuel 200.0\n"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Tool(std::string("strategy ") + c.words), 0) << c.words << err;
    EXPECT_EQ(out, c.expected) << c.words;
  }
}

TEST_F(StrategyTool, RefusesBadArguments) {
  for (const char *words : {"", "2-20,40", "--laps 60", "2-20,40 --laps 0", "2-20,40 --laps x", "2-20,40 --laps 60 --fuel-mult 8",
                            "2-20,40 --laps 60 --fuel-per-lap -1", "2-20,40 --laps 60 --what", "a b --laps 3"}) {
    EXPECT_EQ(Tool(std::string("strategy ") + words), 1) << words;
    EXPECT_NE(err.find("zektool"), std::string::npos) << words;
  }
}

}  // namespace
