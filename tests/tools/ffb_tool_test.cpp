// zektool ffb: the effects a default profile builds on recording devices of given capabilities,
// and the answers for a controller without force feedback or without a controller.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

using FfbTool = ToolRunTest;

// The lines of the output that begin with the text.
int Count(const std::string &out, const std::string &start) {
  int n = 0;
  for (size_t at = 0; (at = out.find(start, at)) != std::string::npos; at += start.size())
    if (at == 0 || out[at - 1] == '\n') ++n;
  return n;
}

TEST_F(FfbTool, EveryKindGivesTheFullSetOfEffects) {
  ASSERT_EQ(Tool("ffb try 1 --fake periodic,constant,rumble,spring,damper,friction,gain,autocenter"), 0) << err;
  for (const char *line : {"gain 65535\n", "autocenter 0\n", "upload slot 0 FF_PERIODIC ", "upload slot 1 FF_FRICTION ",
                           "upload slot 2 FF_DAMPER ", "upload slot 3 FF_SPRING ", "upload slot 6 FF_PERIODIC ",
                           "upload slot 8 FF_CONSTANT ", "upload slot 9 FF_PERIODIC ", "remove slot 9\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("slot 7"), std::string::npos) << "no brake vibration by default";
  EXPECT_EQ(out.find("slot 4"), std::string::npos) << "controller 1 alone has springs";
  // The steering pull the tool plays, in kernel units: 3000 of 10000 on the wheel's X axis.
  EXPECT_NE(out.find("upload slot 0 FF_PERIODIC direction=16384 length=0 wave=0 period=50 magnitude=0 offset=9830"),
            std::string::npos)
      << out;
  EXPECT_EQ(Count(out, "remove slot"), 7);
  EXPECT_EQ(Count(out, "stop slot"), 7);
}

TEST_F(FfbTool, FewerKindsGiveFewerOrOtherEffects) {
  ASSERT_EQ(Tool("ffb try 1 --fake constant"), 0) << err;
  EXPECT_NE(out.find("upload slot 0 FF_CONSTANT "), std::string::npos) << out;
  EXPECT_EQ(out.find("FF_PERIODIC"), std::string::npos) << out;
  ASSERT_EQ(Tool("ffb try 1 --fake rumble"), 0) << err;
  EXPECT_GT(Count(out, "upload slot"), 0);
  for (size_t at = 0; (at = out.find("upload slot", at)) != std::string::npos; ++at)
    EXPECT_EQ(out.substr(out.find(' ', at + 12) + 1, 9), "FF_RUMBLE") << out.substr(at, 40);
}

TEST_F(FfbTool, NoForceFeedbackNoControllerAndBadArguments) {
  EXPECT_EQ(Tool("ffb try 1 --fake gain,autocenter"), 0) << err;
  EXPECT_EQ(out, "controller 1 (Recording controller) has no force feedback\n");
  EXPECT_EQ(Tool("ffb try 3"), 1) << "the machine of the tests has no controller";
  EXPECT_NE(err.find("there is no controller 3"), std::string::npos) << err;
  for (const char *bad : {"ffb try 0 --fake rumble", "ffb try 4", "ffb try 1 --fake sine", "ffb try", "ffb go 1"})
    EXPECT_EQ(Tool(bad), 1) << bad;
}

}  // namespace
