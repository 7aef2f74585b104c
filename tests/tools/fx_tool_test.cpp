// Runs "zektool fx run" on the generated sample: its effects file makes every system, the grid
// stands on the road, the trees are found, full rain fills its pool from the first second
// around the first car and no drop is left inside a car.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"

namespace {

class FxTool : public ToolRunTest {};

}  // namespace

TEST_F(FxTool, SampleRainFillsItsPoolAroundTheFirstCar) {
  ASSERT_EQ(Tool("fx run '" ZEK_DATA_DIR "' --seconds 1 --rain 1 --seed 3"), 0) << err;
  EXPECT_NE(out.find("grid surface 0 aidry 1 aiwet 0.800000012 trees 4\n"), std::string::npos) << out;
  std::istringstream lines(out);
  std::string line;
  int seconds = 0, pool = 0, inside = -1;
  double farthest = -1.0, perSecond = 0.0;
  long spawned = 0;
  std::string rainLines;
  while (std::getline(lines, line)) {
    if (line.compare(0, 5, "rain ") == 0) {
      ASSERT_EQ(5, sscanf(line.c_str(), "rain pool %d spawned %ld per-second %lf farthest %lf inside %d", &pool,
                          &spawned, &perSecond, &farthest, &inside))
          << line;
    }
    if (line.compare(0, 2, "t ") == 0) rainLines += line + "\n";
  }
  ASSERT_EQ(2048, pool) << out;
  EXPECT_GE(farthest, 15.0) << out;
  EXPECT_LT(farthest, 23.0) << out;
  EXPECT_EQ(0, inside) << out;
  EXPECT_NEAR(2048.0 * 2.5263157, perSecond, 40.0) << out;
  std::istringstream seconds_(rainLines);
  while (std::getline(seconds_, line)) {
    double t;
    int live, rain, spray;
    ASSERT_EQ(4, sscanf(line.c_str(), "t %lf live %d rain %d spray %d", &t, &live, &rain, &spray)) << line;
    EXPECT_GE(rain, int(0.8 * pool)) << line;
    EXPECT_GE(live, rain) << line;
    ++seconds;
  }
  EXPECT_EQ(1, seconds) << out;
  for (const char *type : {"RAIN", "SPARK", "DUST", "TIRESMOKE", "SPRAY", "SHARDS2"})
    EXPECT_NE(out.find(std::string("system ") + type + " live "), std::string::npos) << type << out;
}

// With --shot the run draws the sample grid on the OpenGL device of a private X server: each
// system with a pool has its particle mesh, holding exactly the pool's live particles, and full
// rain changes a good part of the picture against the same frame without rain.
namespace {

class FxToolShot : public ToolRunTest {
protected:
  static Xvfb server;
  static void SetUpTestSuite() {
    const std::string program = FindProgram("Xvfb");
    if (!program.empty()) server.Start(program, "1280x720x24");
  }
  static void TearDownTestSuite() { server.Stop(); }

  // Runs the shot; false when no OpenGL device could be made (the run is then skipped).
  bool Shot(const std::string &rain, const std::string &file, int seed = 3) {
    const int code = Run(ZEKTOOL_PATH,
                         "fx run '" ZEK_DATA_DIR "' --seconds 1 --seed " + std::to_string(seed) + " --rain " + rain +
                             " --shot 20 " + file +
                             " --size 1280 720",
                         server.ProgramEnv(ZEK_FIXTURES));
    if (code != 0 && err.find("no OpenGL device") != std::string::npos) return false;
    EXPECT_EQ(code, 0) << err << out;
    return true;
  }
};
Xvfb FxToolShot::server;

}  // namespace

TEST_F(FxToolShot, RainDrawsItsMeshesAndChangesThePicture) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  if (!Shot("0", "dry.png")) {
    if (RunningInCI()) FAIL() << "no OpenGL context on the X server";
    GTEST_SKIP() << "no OpenGL on a private X server";
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Shot("1", "wet.png"));
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(out.find("shot frame 20 draws "), std::string::npos) << out;
  // Every system's mesh against its pool.
  std::istringstream lines(out);
  std::string line;
  int systems = 0, meshes = 0, rainLive = -1;
  while (std::getline(lines, line)) {
    if (line.compare(0, 7, "system ") != 0) continue;
    ++systems;
    char name[64];
    int live = 0, pool = 0, meshLive = -1, vertices = -1;
    const int got = sscanf(line.c_str(), "system %63s live %d pool %d mesh live %d vertices %d", name, &live, &pool,
                           &meshLive, &vertices);
    if (pool == 0) {
      EXPECT_NE(line.find(" no mesh"), std::string::npos) << line;
      continue;
    }
    ASSERT_EQ(got, 5) << line;
    ++meshes;
    EXPECT_EQ(meshLive, live) << line;
    EXPECT_TRUE(live == 0 ? vertices == 0 : vertices >= 3 * live && vertices % live == 0) << line;
    if (std::string(name) == "RAIN") {
      rainLive = live;
      EXPECT_EQ(vertices, 4 * live) << "a drop is one quad";
    }
  }
  EXPECT_GT(systems, 10) << out;
  EXPECT_GT(meshes, 10) << out;
  EXPECT_GT(rainLive, 800) << out;

  // What a downpour changes depends on how many drops fall close to the camera, which differs
  // from one seed to the next (1 % to 5 % of the picture): the aim holds over several seeds.
  long differing = 0, pixels = 0;
  for (int seed : {3, 4, 5, 6}) {
    if (seed != 3) {
      ASSERT_TRUE(Shot("0", "dry.png", seed));
      ASSERT_TRUE(Shot("1", "wet.png", seed));
      ASSERT_FALSE(HasFailure());
    }
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<uint32_t> dry = ReadPng(P("dry.png"), &w, &h), wet = ReadPng(P("wet.png"), &w2, &h2);
    ASSERT_EQ(dry.size(), 1280u * 720u);
    ASSERT_EQ(wet.size(), dry.size());
    long here = 0;
    for (size_t i = 0; i < dry.size(); ++i) here += dry[i] != wet[i];
    EXPECT_GT(here, 0) << "seed " << seed;
    differing += here;
    pixels += long(dry.size());
  }
  EXPECT_GE(differing * 100, 2L * pixels) << differing << " of " << pixels << " pixels differ";
}

TEST_F(FxToolShot, RefusesAShotPastTheRunOrAWrongSize) {
  EXPECT_NE(Tool("fx run '" ZEK_DATA_DIR "' --seconds 1 --shot 21 x.png"), 0);
  EXPECT_NE(err.find("lies past the run's 20 frames"), std::string::npos) << err;
  EXPECT_NE(Tool("fx run '" ZEK_DATA_DIR "' --shot 0 x.png"), 0);
  EXPECT_NE(Tool("fx run '" ZEK_DATA_DIR "' --shot 5 x.png --size 10 720"), 0);
  EXPECT_NE(err.find("bad size"), std::string::npos) << err;
}
