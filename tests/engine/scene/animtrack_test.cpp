// Keyframe tracks posing their targets between and at keys, and screen lines clipped against
// each edge of the screen and drawn onto render targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/scene/animtrack.h"
#include "engine/scene/mesh.h"
#include "engine/scene/texture.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

// Two channels over 3 seconds: channel 0 moves from x = 0 at t 0 to x = 10 at t 1 to x = 20
// at t 2 while turning a quarter, then a half round about z; channel 1 has both keys at the
// same time.
struct Track {
  AnimData data;
  AnimTrack track;
  Track() {
    data.flags = ANIMDATA_KEYS;
    data.duration = 3.0f;
    data.channelCount = 2;
    data.channels = new AnimChannel[2]();
    const float s = std::sqrt(0.5f);
    data.channels[0].keyCount = 3;
    data.channels[0].keys = new AnimKey[3]{{0.0f, {0, 0, 0}, {0, 0, 0, 1}},
                                           {1.0f, {10, 0, 0}, {0, 0, s, s}},
                                           {2.0f, {20, 0, 0}, {0, 0, 1, 0}}};
    data.channels[1].keyCount = 2;
    data.channels[1].keys = new AnimKey[2]{{0.5f, {1, 2, 3}, {0, 0, 0, 1}}, {0.5f, {4, 5, 6}, {0, 0, 1, 0}}};
    strcpy(data.name, "DOOR");
    track.data = &data;
    track.targetCount = 4;
    track.targets = new AnimTarget[4]();
    track.targets[0].channelWord = 0;
    track.targets[1].channelWord = 0xAB01;  // low byte: channel 1
    track.targets[2].channelWord = ANIMTARGET_NO_CHANNEL;
    track.targets[3].channelWord = 7;       // past the channel count
    track.targets[2].position[0] = track.targets[3].position[0] = -5.0f;
  }
};

TEST(AnimTrackTest, PosesBetweenAndAtKeys) {
  // The key is the time's share of the duration times the key count, truncated; the last key
  // (and any time past the duration) holds.
  const float h = std::sqrt(0.5f);
  const struct {
    float time;
    float x;        // channel 0's position
    float cosine;   // the first matrix element: the turn about z
  } cases[] = {{0.0f, 0.0f, 1.0f},  {0.5f, 5.0f, h},     {1.0f, 10.0f, 0.0f}, {1.5f, 15.0f, -h},
               {2.5f, 20.0f, -1.0f}, {3.0f, 20.0f, -1.0f}, {7.0f, 20.0f, -1.0f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.time);
    Track t;
    Mesh mesh;
    AnimTrackSet::Bind(&mesh, &t.track, c.time);
    const AnimTarget &a = t.track.targets[0];
    EXPECT_NEAR(a.position[0], c.x, 1e-4);
    EXPECT_NEAR(a.matrix[0], c.cosine, 1e-4);
    EXPECT_NEAR(a.matrix[15], 1.0f, 0.0f);
    EXPECT_TRUE(t.track.flags & ANIMTRACK_APPLIED);
    // Two keys at the same time: the pose of the key the time falls on.
    const AnimTarget &same = t.track.targets[1];
    const std::vector<float> expected = c.time < 1.5f ? std::vector<float>{1, 2, 3} : std::vector<float>{4, 5, 6};
    EXPECT_EQ(std::vector<float>(same.position, same.position + 3), expected);
    EXPECT_NEAR(same.matrix[0], c.time < 1.5f ? 1.0f : -1.0f, 1e-6);
    // No channel, or one past the count: untouched.
    EXPECT_EQ(t.track.targets[2].position[0], -5.0f);
    EXPECT_EQ(t.track.targets[3].position[0], -5.0f);
  }
  Track t;
  t.track.currentKey = -1;
  t.data.duration = 0.0f;
  AnimTrackSet::Bind(nullptr, &t.track, 1.0f);
  EXPECT_FALSE(t.track.flags & ANIMTRACK_APPLIED) << "no duration, no pose";
  AnimTrackSet::Bind(nullptr, nullptr, 1.0f);
}

TEST(AnimTrackTest, TracksAreFoundByTheirDataName) {
  Track a, b;
  strcpy(b.data.name, "BONNET");
  Mesh mesh;
  EXPECT_EQ(AnimTrackSet::FindTrack(&mesh, "DOOR"), nullptr) << "no track list";
  PtrList list(nullptr);
  list.Append(&a.track, false);
  list.Append(&b.track, false);
  mesh.animTracks = &list;
  EXPECT_EQ(AnimTrackSet::FindTrack(&mesh, "BONNET"), &b.track);
  EXPECT_EQ(AnimTrackSet::FindTrack(&mesh, "bonnet"), nullptr) << "names compare exactly";
  EXPECT_EQ(AnimTrackSet::FindTrack(nullptr, "DOOR"), nullptr);
  mesh.animTracks = nullptr;
}

TEST(ScreenLineTest, ClipsAgainstEachEdge) {
  const struct {
    ScreenLine in;
    bool kept;
    float ax, ay, bx, by;
  } cases[] = {
      {{{-10, 10, 7}, {10, 10, 8}}, true, 0, 10, 10, 10},      // left edge
      {{{90, 20, 0}, {110, 40, 0}}, true, 90, 20, 100, 30},    // right edge (width 100)
      {{{10, -10, 0}, {30, 10, 0}}, true, 20, 0, 30, 10},      // top edge
      {{{10, 40, 0}, {10, 60, 0}}, true, 10, 40, 10, 50},      // bottom edge (height 50)
      {{{-5, -5, 0}, {50, 60, 0}}, true, 0, 10.0f / 11, 540.0f / 13, 50},  // left, then bottom
      {{{5, -1, 0}, {90, -20, 0}}, false, 0, 0, 0, 0},         // wholly above
      {{{101, 0, 0}, {150, 40, 0}}, false, 0, 0, 0, 0},        // wholly right
      {{{1, 1, 0}, {99, 49, 0}}, true, 1, 1, 99, 49},          // wholly inside
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    SCOPED_TRACE(i);
    ScreenLine l = cases[i].in;
    ASSERT_EQ(ClipLineToScreen(&l, 100, 50), cases[i].kept);
    if (!cases[i].kept) continue;
    EXPECT_NEAR(l.a[0], cases[i].ax, 1e-4);
    EXPECT_NEAR(l.a[1], cases[i].ay, 1e-4);
    EXPECT_NEAR(l.b[0], cases[i].bx, 1e-4);
    EXPECT_NEAR(l.b[1], cases[i].by, 1e-4);
    EXPECT_EQ(l.a[2], cases[i].in.a[2]) << "only x and y move";
  }
}

class ScreenLineDeviceTest : public DeviceTest {};

TEST_F(ScreenLineDeviceTest, SurvivorsGoToTheRendererForRenderTargets) {
  Create();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Select(800, 600), 0) << LastError();
  const ScreenLine lines[] = {{{-10, 10, 0}, {10, 10, 0}}, {{0, -10, 0}, {100, -1, 0}}, {{5, 5, 0}, {6, 6, 0}}};
  screenSurface->flags |= SURFACE_CURRENT;
  size_t mark = Mark();
  EXPECT_EQ(DrawSurfaceScreenLines(screenSurface, lines, 0xFFFFFFFF, 3), 2);
  EXPECT_EQ(CallsLike(mark, "Draw 2 start 0 primitives 2").size(), 1u);
  EXPECT_FALSE(screenSurface->flags & SURFACE_CURRENT);
  mark = Mark();
  EXPECT_EQ(DrawSurfaceScreenLines(screenSurface, &lines[1], 0xFFFFFFFF, 1), 0);
  EXPECT_TRUE(CallsSince(mark).empty()) << "nothing survives: nothing sent";
  Surface *plain = nullptr;
  ASSERT_EQ(CreateBlankSurface(&plain, 8, 8, 8), 0);
  mark = Mark();
  EXPECT_EQ(DrawSurfaceScreenLines(plain, lines, 0xFFFFFFFF, 1), 1);
  EXPECT_TRUE(CallsLike(mark, "Draw").empty()) << "not a render target";
  ReleaseSurface(plain);
}

}  // namespace
