// zektool cas view on a private X server: the bundled car drawn as the player's car in each view
// mode, checked by what the picture must and must not show rather than pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/vecmath.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

const char kCasViewCar[] = "GameData\\Teams\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car";
const int kW = 320, kH = 240;

struct Px {
  int r, g, b;
};

struct Picture {
  std::vector<uint32_t> raw;
  Px At(int x, int y) const {
    const uint32_t v = raw[size_t(y) * kW + size_t(x)];
    return Px{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
  }
};

// The body's red, lit or in shade; the dashboard's blue (the sky is paler and greener).
bool BodyColour(const Px &p) { return p.r > 60 && p.r > 2 * p.g + 15 && p.r > 2 * p.b + 15; }
bool DashColour(const Px &p) { return p.b > 60 && p.r < 80 && p.b > p.g + 40 && p.b > p.r + 40; }

class CasView : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  void SetUp() override {
    ToolRunTest::SetUp();
    if (server.display < 0) {
      if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
      GTEST_SKIP() << "no Xvfb";
    }
    ASSERT_EQ(RunShell("cp -r '" ZEK_DATA_DIR "/.' '" + folder + "/data/'"), 0);
  }
  // Draws the car with the options; false (test skipped) without OpenGL.
  bool View(const std::string &options, Picture &pic) {
    const std::string env = server.ProgramEnv(ZEK_FIXTURES);
    const int code = Run(ZEKTOOL_PATH, std::string("cas view data '") + kCasViewCar + "' '" + folder + "/out.png' --size 320 240 " + options, env);
    if (code == 1 && err.find("no OpenGL device") != std::string::npos) {
      if (RunningInCI()) ADD_FAILURE() << "no OpenGL context on the X server";
      return false;
    }
    EXPECT_EQ(code, 0) << err << out;
    int w = 0, h = 0;
    pic.raw = ReadPng(P("out.png"), &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return pic.raw.size() == size_t(kW) * kH;
  }
  static int Count(const Picture &p, bool (*test)(const Px &), int y0 = 0, int y1 = kH) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kW; ++x) n += test(p.At(x, y));
    return n;
  }
};
Xvfb CasView::server;

}  // namespace

TEST_F(CasView, EachViewModeShowsWhatItMust) {
  Picture outside, inside, hidden;
  if (!View("--mode 0 --camera chase", outside)) GTEST_SKIP() << "no OpenGL";
  EXPECT_GE(Count(outside, BodyColour) * 100, 3 * kW * kH) << "the body from behind";
  EXPECT_NE(out.find("piece SLOT000 shown 1 active 1"), std::string::npos) << out;
  EXPECT_NE(out.find("piece COCKPIT shown 0 active 0"), std::string::npos) << out;

  ASSERT_TRUE(View("--mode 1 --camera cockpit", inside));
  EXPECT_GT(Count(inside, DashColour, 2 * kH / 3, kH), kW * kH / 30) << "the dashboard below the eye";
  EXPECT_EQ(Count(inside, BodyColour), 0) << "no body from the cockpit";
  EXPECT_NE(out.find("piece SLOT000 shown 1 active 0"), std::string::npos) << out;
  EXPECT_NE(out.find("piece COCKPIT shown 1 active 1"), std::string::npos) << out;

  ASSERT_TRUE(View("--mode 3 --camera chase", hidden));
  EXPECT_EQ(Count(hidden, BodyColour), 0);
  EXPECT_EQ(Count(hidden, DashColour), 0);
  EXPECT_EQ(Count(hidden, [](const Px &p) { return p.r < 50 && p.g < 50 && p.b < 50; }), 0) << "no tyre";
}

TEST_F(CasView, BrakeLampsLightAndTheWheelTurns) {
  Picture off, on;
  if (!View("--mode 0", off)) GTEST_SKIP() << "no OpenGL";
  ASSERT_TRUE(View("--mode 0 --brake --steer 0.5", on));
  // The rear lamps' screen box: where the two pictures differ in red.
  int x0 = kW, x1 = -1, y0 = kH, y1 = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (std::abs(on.At(x, y).r - off.At(x, y).r) > 40) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GE(x1, x0) << "nothing lit";
  double before = 0, after = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) before += off.At(x, y).r, after += on.At(x, y).r;
  const double n = double(x1 - x0 + 1) * (y1 - y0 + 1);
  EXPECT_GE(after / n - before / n, 80.0) << "box " << x0 << "," << y0 << " " << x1 << "," << y1;
  EXPECT_GT(y0, kH / 3) << "the lamps are low on the car";

  // Half a turn of input is 60 degrees of wheel about the car's z axis.
  const size_t at = out.find("wheel ");
  ASSERT_NE(at, std::string::npos) << out;
  float a = 0, b = 0, c = 0;
  ASSERT_EQ(sscanf(out.c_str() + at, "wheel %f %f %f", &a, &b, &c), 3);
  Matrix3 shown, expected;
  EulerToMatrix(Vector3{a, b, c}, shown);
  expected.SetIdentity();
  expected.RotateByVector(Vector3{0.0f, 0.0f, 0.5f * 2.0943952f});
  Vector3 x, y;
  shown.Transform(Vector3{1, 0, 0}, x);
  expected.Transform(Vector3{1, 0, 0}, y);
  EXPECT_NEAR(x.x, y.x, 1e-4f);
  EXPECT_NEAR(x.y, y.y, 1e-4f);
  EXPECT_NEAR(x.z, 0.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(x.y), std::sin(1.0471976f), 1e-4f);
}

// From the cockpit the wheel turns with the input and the driver's arms go with it: the two
// pictures differ where the wheel stands (the lower middle of the view), and nowhere above it.
TEST_F(CasView, CockpitWheelAndArmsFollowTheSteering) {
  Picture left, right;
  if (!View("--mode 1 --camera cockpit --steer -1", left)) GTEST_SKIP() << "no OpenGL";
  ASSERT_TRUE(View("--mode 1 --camera cockpit --steer 1", right));
  int below = 0, above = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Px a = left.At(x, y), b = right.At(x, y);
      if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 24) continue;
      (y >= kH / 2 && x >= kW / 5 && x < 4 * kW / 5 ? below : above)++;
    }
  EXPECT_GE(below, 200) << "the wheel's box changes";
  EXPECT_LE(above, below / 10) << "little outside it";
}
