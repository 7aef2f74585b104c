// Runs zektool's pitcrew verb: a crew read for a car, and the events of scheduled stops.
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

// Gives each test a tiny crew written beside the tool's other inputs: two lists naming member
// scripts, the scripts themselves and a car. PITCREW.ANI itself is never written, so a load by
// that name succeeds only if the tool derives a side-specific list from it.
class PitcrewTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    Write("PITCREWLB.ANI", "FIRST.TXT\nSECOND.TXT\n");
    Write("PITCREWRR.ANI", "FIRST.TXT\n");
    Write("FIRST.TXT", "ACTOR TE\nMESH=TE\nPOSITION 1 0 -2\nMOVE=WAIT,WAIT_CAR LOOP=-1 BLOCK=DIRECT_CAR\n}\n");
    // Leaves out LOOP and BLOCK, so the load test also pins their defaults (1 loop, block 35), and
    // holds a $ that must come out as 4 in the animation's name.
    Write("SECOND.TXT", "ACTOR FTL\nMESH=FT\nMOVE=FUEL_$_L_IN,FUEL_FILL TIMER=FUEL_FILL_DELAY\n");
    Write("CAR.car", "Number=7\nFuelAnimations=0\nFuelCapPositionL=(-0.2,0.5,-0.5)\nFuelCapPositionR=(0.5,0.5,0.2)\n");
  }
};

TEST_F(PitcrewTool, LoadsTheListOfTheCar) {
  ASSERT_EQ(Tool("pitcrew load PITCREW.ANI --car CAR.car --left-handed --full"), 0) << err;
  EXPECT_NE(out.find("PITCREWLB.ANI"), std::string::npos) << out;
  EXPECT_NE(out.find("member 0 TE role 1 alwayson 0 pos 1 0 -2\n"
                     "step 0 WAIT.FXM event 1 block 2 loops -1 timer 0 walk 0 0 clear 0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("step 0 FUEL_4_L_IN.FXM event 15 block 35 loops 1 timer 5"), std::string::npos) << out;
  ASSERT_EQ(Tool("pitcrew load PITCREW.ANI --car CAR.car --left-handed"), 0) << err;
  EXPECT_EQ(out.find("FTL"), std::string::npos) << out;  // reduced: the first script only
  // Both failures must exit with 1: a list with no file behind it, and a plan value that is no
  // number although its list exists.
  EXPECT_EQ(Tool("pitcrew load NONE.ANI"), 1);
  EXPECT_EQ(Tool("pitcrew stop PITCREWRR.ANI --plan base=x"), 1);
}

TEST_F(PitcrewTool, StopsSendTheirEvents) {
  // The lines are picked samples, not the full output, and their order is not checked. In the
  // refuelling case FUEL_FILL is due at 1.5, the start of 1 plus the lead of 0.5.
  const struct {
    const char *words;
    std::vector<const char *> lines;
  } cases[] = {
      {"--plan base=2,tail=0,front,rear,L=4,R=5,work=20,extra=0.6,afterjack=1",
       {"event 0.0 PITBOARD_DOWN", "event 4.0 FRONT_JACK_UP", "event 4.0 REAR_JACK_UP", "event 4.0 WHEEL_LEFT_BOTH",
        "event 5.0 WHEEL_RIGHT_BOTH", "event 23.0 PITBOARD_UP", "event 25.6 FRONT_JACK_DOWN",
        "event 25.6 REAR_JACK_DOWN"}},
      {"--plan base=2,afterjack=1 --refuel start=1,lead=0.5,run=8,vent=1,tail=1",
       {"event 0.0 FRONT_JACK_UP", "event 1.5 FUEL_FILL", "event 1.5 FUEL_VENT", "event 7.9 PITBOARD_UP",
        "event 9.5 FRONT_JACK_DOWN"}},
      {"--plan base=2 --penalty 10",
       {"event 2.5 10SEC_SMAN2", "event 5.0 10SEC_RMAN2", "event 5.0 10SEC_SMAN3", "event 6.4 10SEC_PITBOARD_UP",
        "event 7.5 10SEC_SMAN4"}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Tool(std::string("pitcrew stop PITCREWRR.ANI ") + c.words), 0) << c.words << err;
    for (const char *line : c.lines) {
      // The newline keeps an event from matching a longer name that begins the same way.
      const size_t at = out.find(std::string(line) + "\n");
      EXPECT_NE(at, std::string::npos) << c.words << ": " << line << "\n" << out;
      // If the line was missing, at + 1 wraps to 0 and this search finds nothing either, so only
      // the first check fails.
      EXPECT_EQ(out.find(std::string(line) + "\n", at + 1), std::string::npos) << "sent twice: " << line;
    }
  }
}

// The sample's crew through a whole stop: the car comes in, stops, is served and sent off, and
// the crew clears up and stops, its stages in order around the stop's timeline.
TEST_F(PitcrewTool, TheSampleCrewServesAWholeStop) {
  ASSERT_EQ(Tool("pitcrew stop '" ZEK_DATA_DIR "/Scripts/PITCREW.ANI' --plan base=2,front,rear,L=4,R=5,work=20,extra=0.6,afterjack=1"), 0)
      << err;
  // CLEARUP and the crew's stop carry no time, so only their place after SEND_CAR is pinned.
  const char *const order[] = {"event 0.0 WAIT_CAR\n", "event 0.1 DIRECT_CAR\n", "event 0.2 STOP_CAR\n",
                               "event 0.3 WORK_START\n", "event 4.0 WHEEL_LEFT_BOTH\n", "event 25.6 FRONT_JACK_DOWN\n",
                               "event 26.2 SEND_CAR\n", "CLEARUP\n", "crew stopped\n"};
  size_t at = 0;
  for (const char *line : order) {
    const size_t next = out.find(line, at);
    // Must be an assertion that ends the test: npos carried on as the next start would make every
    // later stage look missing as well.
    ASSERT_NE(next, std::string::npos) << line << " after " << at << "\n" << out;
    at = next;
  }
  EXPECT_EQ(out.find("trace "), std::string::npos) << "the sample reads without complaint\n" << out;
  ASSERT_EQ(Tool("pitcrew load '" ZEK_DATA_DIR "/Scripts/PITCREW.ANI'"), 0) << err;
  EXPECT_NE(out.find("member 0 TE role 1"), std::string::npos) << out;
  EXPECT_EQ(out.find("member 1 "), std::string::npos) << "reduced: the chief alone\n" << out;
}

}  // namespace
