// Runs zektool's weather verb: a weather file read for a session, and a session's weather run
// on a game clock.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

using WeatherTool = ToolRunTest;

struct Step {
  double t, cloud, rain, on, off, ambient, track, dry;
  int sent;
};

std::vector<Step> Steps(const std::string &text, int *storms = nullptr) {
  std::vector<Step> steps;
  std::stringstream ss(text);
  std::string line;
  if (storms) *storms = 0;
  while (std::getline(ss, line)) {
    Step s{};
    if (sscanf(line.c_str(), "t %lf cloud %lf rain %lf on %lf off %lf ambient %lf track %lf dry %lf sent %d", &s.t,
               &s.cloud, &s.rain, &s.on, &s.off, &s.ambient, &s.track, &s.dry, &s.sent) == 9)
      steps.push_back(s);
    else if (storms && line.rfind("storm t ", 0) == 0)
      ++*storms;
  }
  return steps;
}

TEST_F(WeatherTool, ReadsWordsPercentagesVariantsAndLaps) {
  Write("words.txt",
        "Weather\n{\n Race=100\n {\n  Conditions=Drizzle\n  OnPathWetness=Wet\n  OffPathWetness=Damp\n  Lap=3\n  {\n"
        "   Conditions=150\n  }\n }\n Race=25\n {\n  Conditions=Clear\n }\n}\n");
  ASSERT_EQ(Tool("weather read " + P("words.txt") + " --session Race --laptime 2000"), 0) << err;
  EXPECT_EQ(out,
            "start conditions 0.73 cloud 1 rain 0.1 on 0.5 off 0.5 ambient 20 track 22\n"
            "keyframe 0 20 0.73\nkeyframe 276 20 1\n");
  ASSERT_EQ(Tool("weather read " + P("words.txt") + " --session Race --tsf 4"), 0) << err;
  EXPECT_EQ(out.substr(0, 19), "start conditions 0.");
  EXPECT_NE(out.find("start conditions 0.6 "), std::string::npos) << out;
  // Refusals: no block for the session, no such file, a bad switch.
  Write("other.txt", "Weather\n{\n Mars\n {\n }\n}\n");
  EXPECT_EQ(Tool("weather read " + P("other.txt") + " --session Race"), 1);
  EXPECT_EQ(Tool("weather read " + P("absent.txt") + " --session Race"), 1);
  EXPECT_EQ(Tool("weather read " + P("words.txt") + " --session Sunday"), 1);
  EXPECT_NE(err.find("Sunday"), std::string::npos);
}

TEST_F(WeatherTool, MonsoonKeepsTheTrackSoaked) {
  ASSERT_EQ(Tool("weather run --choice 3 --cars 10 --seconds 600 --step 0.5"), 0) << err;
  const std::vector<Step> steps = Steps(out);
  ASSERT_GT(steps.size(), 300u);
  for (const Step &s : steps) {
    ASSERT_NEAR(s.rain, 0.9, 1e-5) << s.t;
    ASSERT_GE(s.on, 0.9 - 1e-5) << s.t;
    ASSERT_GE(s.off, 0.9 - 1e-5) << s.t;
  }
}

// Clear skies turning to rain over twenty minutes, then clearing at forty: the line wets with
// the rain at once and dries by evaporation and the ten cars, never below the rain.
TEST_F(WeatherTool, ShowerWetsAtOnceAndDriesAfter) {
  Write("shower.txt",
        "Weather\n{\n Race\n {\n  Conditions=Clear\n  AmbientTemp=20\n  Minute=20\n  {\n   Conditions=Rain\n  }\n"
        "  Minute=40\n  {\n   Conditions=Clear\n  }\n }\n}\n");
  ASSERT_EQ(Tool("weather run --file " + P("shower.txt") + " --session Race --cars 10 --seconds 3600 --step 0.5"), 0)
      << err;
  const std::vector<Step> steps = Steps(out);
  ASSERT_GT(steps.size(), 2000u);
  double peak = 0.0;
  const Step *dryingFrom = nullptr;
  for (size_t i = 1; i < steps.size(); ++i) {
    const Step &a = steps[i - 1], &b = steps[i];
    peak = std::max(peak, b.rain);
    if (b.rain > 0.0) {
      // Rising rain wets the line to itself at once; easing rain leaves it drying, never below.
      EXPECT_GE(b.on, b.rain - 1e-5) << b.t;
      if (b.rain >= a.rain) {
        EXPECT_NEAR(b.on, b.rain, 1e-4) << b.t;
      }
    } else if (a.rain == 0.0 && a.on > 0.0) {
      if (!dryingFrom) dryingFrom = &a;
      const double e = std::max(a.track, 0.0) * 1.1574074e-6 + 1.1574074e-5;
      const double seconds = b.t - a.t;
      EXPECT_NEAR(a.on - b.on, std::min(a.on, (e + 10 * 2.3148148e-5) * seconds), 1e-5) << b.t;
    }
  }
  EXPECT_NEAR(peak, 0.5, 1e-3);
  ASSERT_NE(dryingFrom, nullptr);
  EXPECT_GT(dryingFrom->t, 2400.0 - 600.0);  // the rain stops on the way back to clear
}

TEST_F(WeatherTool, ConditionsAreSentFirstThenEveryFewSecondsAndDryHasNoStorms) {
  ASSERT_EQ(Tool("weather run --choice 1 --seconds 6000 --step 0.5"), 0) << err;
  int storms = -1;
  const std::vector<Step> steps = Steps(out, &storms);
  ASSERT_GT(steps.size(), 100u);
  EXPECT_EQ(storms, 0);
  EXPECT_EQ(steps[0].sent, 1);
  // Once the track temperature has settled (it eases over about an hour): a send every third
  // step.
  int sends = 0;
  double last = -1.0;
  for (size_t i = steps.size() - 60; i < steps.size(); ++i) {
    if (!steps[i].sent) continue;
    if (last >= 0.0) {
      EXPECT_GT(steps[i].t - last, 2.5);
      EXPECT_LT(steps[i].t - last, 4.6);
    }
    last = steps[i].t;
    ++sends;
  }
  EXPECT_GE(sends, 12);
}

TEST_F(WeatherTool, MonsoonPlansStormsThatArriveInTimeOrder) {
  ASSERT_EQ(Tool("weather run --choice 3 --seconds 1800 --step 0.5 --seed 4"), 0) << err;
  std::stringstream ss(out);
  std::string line;
  int storms = 0;
  double last = -1.0;
  while (std::getline(ss, line)) {
    double t, v;
    int kind;
    if (sscanf(line.c_str(), "storm t %lf kind %d value %lf", &t, &kind, &v) != 3) continue;
    ++storms;
    EXPECT_GE(t, last);
    EXPECT_TRUE(kind == 0 || kind == 1);
    EXPECT_GT(v, 0.0);
    EXPECT_LE(v, 1.0);
    last = t;
  }
  EXPECT_GT(storms, 0);
}

}  // namespace
