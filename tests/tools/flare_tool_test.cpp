// Runs "zektool flare" on the generated sample's effects file: its six flare elements load from
// the sample's texture archive, the measured visibility builds up over three frames, and every
// element is drawn along the line from the sun through the screen centre.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

class FlareTool : public ToolRunTest {};

struct Piece {
  int element;
  double x0, y0, x1, y1, u0, v0, u1, v1;
  unsigned alpha;
};

}  // namespace

TEST_F(FlareTool, SampleFlareBuildsUpAndDrawsEveryElement) {
  ASSERT_EQ(Tool("flare '" ZEK_DATA_DIR "/GameData/Locations/specialfx.tec' --data '" ZEK_DATA_DIR
                 "' --sun 0 0.3 -1 --eye 0 2 0 --view 0 0 --visible 1 1 1"),
            0)
      << err;
  std::istringstream lines(out);
  std::string line;
  std::vector<double> opacities;
  std::vector<Piece> last;
  double facing = 0.0, horizon = 0.0;
  while (std::getline(lines, line)) {
    int k;
    double fraction, o;
    if (sscanf(line.c_str(), "frame %d fraction %lf horizon %lf facing %lf opacity %lf", &k, &fraction, &horizon,
               &facing, &o) == 5) {
      opacities.push_back(o);
      last.clear();
      continue;
    }
    Piece p;
    ASSERT_EQ(sscanf(line.c_str(), "piece %d %lf %lf %lf %lf %lf %lf %lf %lf alpha %u", &p.element, &p.x0, &p.y0, &p.x1,
                     &p.y1, &p.u0, &p.v0, &p.u1, &p.v1, &p.alpha),
              10)
        << line;
    last.push_back(p);
  }
  ASSERT_EQ(opacities.size(), 4u) << out;
  EXPECT_DOUBLE_EQ(horizon, 1.0);
  EXPECT_NEAR(facing, 1.0 / std::sqrt(1.09), 1e-3);
  // Nothing measured in the first frame, then a third of the full flare more in each.
  const double full = 255.0 * (1.0 - (1.0 - facing) / 0.37);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(opacities[k], full * k / 3.0, 0.05) << k;
  ASSERT_EQ(last.size(), 6u) << out;
  for (int e = 0; e < 6; ++e) EXPECT_EQ(last[e].element, e);
  // The glow (scale 2) sits on the sun at full size; the others follow the line, each at its
  // opacity; nothing is cut on the 640 x 480 screen.
  const double size = 2.0 * 480.0 / 1024.0 * 128.0;
  EXPECT_NEAR(last[0].x1 - last[0].x0, size, 0.01);
  EXPECT_NEAR(0.5 * (last[0].x0 + last[0].x1), 320.0, 0.6);
  EXPECT_LT(0.5 * (last[0].y0 + last[0].y1), 240.0);
  EXPECT_GT(0.5 * (last[5].y0 + last[5].y1), 240.0);  // past the centre
  EXPECT_EQ(last[0].alpha, unsigned(full));
  EXPECT_EQ(last[3].alpha, unsigned(full * 0.3));
  for (const Piece &p : last) {
    EXPECT_DOUBLE_EQ(p.u0, 0.0);
    EXPECT_DOUBLE_EQ(p.v1, 1.0);
  }
}
