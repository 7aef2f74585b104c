// Runs zektool's pitstop verb: one stop's timetable and the planned stops' laps.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

using PitstopTool = ToolRunTest;

TEST_F(PitstopTool, TimesOneStop) {
  const struct {
    const char *words, *expected;
  } cases[] = {
      {"--rand 0 --fuel 10 --target 68", "duration 23.000\nfuelling 23.000\nrepairs 0.000\nfuel 68.0\n"},
      {"--fuel 10 --target 68", "duration 24.000\nfuelling 23.000\nrepairs 0.000\nfuel 68.0\n"},
      {"--fuel 40 --target 30", "duration 1.500\nfuelling 0.000\nrepairs 0.000\nfuel 30.0\n"},
      {"--repair 8", "duration 95.000\nfuelling 0.000\nrepairs 95.000\nfuel 10.0\n"},
      {"--repair 8,9 --rand 0", "duration 105.000\nfuelling 0.000\nrepairs 110.000\nfuel 10.0\n"},
      {"--penalty --trial --target 68", "duration 1.500\nfuelling 0.000\nrepairs 0.000\nfuel 10.0\n"},
      {"--driver-change 1 --rand 0", "duration 15.000\nfuelling 0.000\nrepairs 0.000\nfuel 10.0\n"},
      {"--trial --fuel 10 --target 20", "duration 7.448\nfuelling 6.448\nrepairs 0.000\nfuel 10.0\n"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Tool(std::string("pitstop ") + c.words), 0) << c.words << err;
    EXPECT_EQ(out, c.expected) << c.words;
  }
}

TEST_F(PitstopTool, PlansTheStops) {
  ASSERT_EQ(Tool("pitstop --plan --laps-per-litre 0"), 0) << err;
  // The seventh stop is 7169, one more than 7 * 1024, so the list cannot be rebuilt by
  // multiplying.
  EXPECT_EQ(out, "plan 1024 2048 3072 4096 5120 6144 7169 8192\n");
  ASSERT_EQ(Tool("pitstop --plan --laps-per-litre 0.5 --start-fuel 40 --stint-offset 2 --stops 2 --stop-fuel 30,20"), 0)
      << err;
  // Each stint is fuel times 0.5 less the offset of 2: 20 - 2 = 18, then 18 + 15 - 2 = 31 and 31 +
  // 10 - 2 = 39. Later stops add no fuel, so each falls 2 laps earlier.
  EXPECT_EQ(out, "plan 18 31 39 37 35 33 31 29\n");
}

TEST_F(PitstopTool, RefusesBadValues) {
  for (const char *words : {"--repair 4", "--repair 5,,6", "--repair 5.5", "--rand 2", "--fuel x", "--plan", "--what",
                            "--target", "--stop-fuel 1,2,3,4,5,6,7,8,9 --plan --laps-per-litre 1"})
    EXPECT_EQ(Tool(std::string("pitstop ") + words), 1) << words;
}

}  // namespace
