// Runs "zektool fx run" on the generated sample: its effects file makes every system, the grid
// stands on the road, the trees are found, full rain fills its pool from the first second
// around the first car and no drop is left inside a car.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/str.h"
#include "multiplayer/replaytape.h"
#include "records/packedstate.h"
#include "shell/game.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"
#include "tests/xvfb.h"
#include "vehicle/slot.h"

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
  bool Shot(const std::string &rain, const std::string &file, int seed = 3, const std::string &more = "") {
    const int code = Run(ZEKTOOL_PATH,
                         "fx run '" ZEK_DATA_DIR "' --seconds 1 --seed " + std::to_string(seed) + " --rain " + rain +
                             " --shot 20 " + file +
                             " --size 1280 720" + more,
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

namespace {

// A ghost lap whose racing line runs straight from `from` along (ax, az): a point every 6 m
// from 6 m to 60 m ahead, braking hard (red) over the first half and at full throttle (blue)
// over the second.
void WriteStraightGhost(const std::string &path, const float from[3], float ax, float az) {
  using namespace ktrn;
  game.phase = PHASE_POST;
  for (ktrn::Slot &s : ktrn::slots) s.vehicle.control = ktrn::CONTROL_NONE;
  ktrn::ReplayTape rec(ktrn::TAPE_GHOST);
  ASSERT_TRUE(rec.Open(path.c_str(), true));
  rec.Reset();
  SafeCopy(rec.hotLap.driver, "Ann");
  // A recorded heading points against the direction of travel.
  const float heading = std::atan2(-ax, -az);
  for (int i = 1; i <= 10; ++i) {
    const float d = 6.0f * float(i);
    const bool braking = i <= 5;
    rec.raceline.push_back({from[0] + d * ax, from[1] + 0.5f, from[2] + d * az, heading, braking ? 1.0f : 0.0f,
                            braking ? 0.0f : 1.0f});
  }
  for (int n = 0; n < 3; ++n) {
    ktrn::PackedRecord r;
    memset(&r, 0, sizeof r);
    r.header = ktrn::PackedRecord::MakeHeader(ktrn::RECORD_STATE, 0, ktrn::STATE_PAYLOAD_BYTES, 0, ktrn::SESSION_RACE,
                                              ktrn::DELIVERY_NORMAL);
    r.value = float(n);
    rec.StartBucket(float(n));
    rec.AddRecord(r, float(n));
  }
  rec.FlushAll();
  rec.Close(true, nullptr);
}

// Strongly red or strongly blue pixels, as the raceline's braking and throttle colours draw.
bool Reddish(uint32_t p) {
  const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
  return r >= 90 && r > 2 * g && r > 2 * b;
}
bool Bluish(uint32_t p) {
  const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
  return b >= 90 && b > 2 * r && b > 2 * g;
}

}  // namespace

// A ghost's racing line laid straight ahead of the first car shows on the road in its colours:
// red where it brakes, near the car and low in the picture, blue where it drives on, farther up,
// both about the middle of the picture; the same frame without the line has neither.
TEST_F(FxToolShot, RacelineShowsInItsColoursOnTheRoadAhead) {
  if (server.display < 0) {
    if (RunningInCI()) FAIL() << "no private X server (Xvfb)";
    GTEST_SKIP() << "no Xvfb";
  }
  if (!Shot("0", "plain.png")) {
    if (RunningInCI()) FAIL() << "no OpenGL context on the X server";
    GTEST_SKIP() << "no OpenGL on a private X server";
  }
  ASSERT_FALSE(HasFailure());
  float car[3], ax = 0.0f, az = 0.0f;
  const size_t at = out.find("shot car pos ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(5, sscanf(out.c_str() + at, "shot car pos %f %f %f ahead %f %f", &car[0], &car[1], &car[2], &ax, &az))
      << out;
  WriteStraightGhost(P("g.HQL"), car, ax, az);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Shot("0", "line.png", 3, " --raceline '" + P("g.HQL") + "'"));
  ASSERT_FALSE(HasFailure());
  int points = 0, strips = 0;
  const size_t line = out.find("raceline points ");
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_EQ(2, sscanf(out.c_str() + line, "raceline points %d strips %d", &points, &strips)) << out;
  EXPECT_EQ(points, 10);
  EXPECT_GE(strips, 9) << "every point found the road";
  EXPECT_NE(out.find("system DSRACELINE live " + std::to_string(strips) + " "), std::string::npos) << out;

  int w = 0, h = 0, w2 = 0, h2 = 0;
  const std::vector<uint32_t> plain = ReadPng(P("plain.png"), &w, &h), lined = ReadPng(P("line.png"), &w2, &h2);
  ASSERT_EQ(plain.size(), 1280u * 720u);
  ASSERT_EQ(lined.size(), plain.size());
  struct Colour {
    bool (*is)(uint32_t);
    long before = 0, after = 0;
    double sumX = 0.0, sumY = 0.0;
  } red{Reddish}, blue{Bluish};
  for (Colour *c : {&red, &blue})
    for (size_t i = 0; i < plain.size(); ++i) {
      c->before += c->is(plain[i]);
      if (c->is(lined[i]) && !c->is(plain[i])) {
        ++c->after;
        c->sumX += double(i % 1280);
        c->sumY += double(i / 1280);
      }
    }
  for (const Colour *c : {&red, &blue}) {
    const char *name = c == &red ? "red" : "blue";
    EXPECT_GE(c->after, 300) << name << " pixels the line added";
    // The first car is red itself: only the blue is absent from the plain picture as a whole.
    if (c == &blue) {
      EXPECT_LT(c->before, c->after / 10) << name << " pixels without the line";
    }
    if (c->after == 0) continue;
    const double x = c->sumX / double(c->after), y = c->sumY / double(c->after);
    EXPECT_NEAR(x, 640.0, 160.0) << name << " lies about the middle";
    EXPECT_GT(y, 200.0) << name << " lies below the horizon";
  }
  if (red.after && blue.after) {
    EXPECT_GT(red.sumY / double(red.after), blue.sumY / double(blue.after) + 20.0) << "the braking part is nearer";
  }

  EXPECT_NE(Tool("fx run '" ZEK_DATA_DIR "' --seconds 1 --raceline missing.HQL"), 0);
  EXPECT_NE(err.find("cannot open missing.HQL"), std::string::npos) << err;
}
