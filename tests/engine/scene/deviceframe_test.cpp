// The device renderer's frames on a recording device: the default state, the scene bracket,
// presents through a lost device, gamma fades on a scripted clock, queries and screen grabs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/enginelists.h"
#include "engine/scene/light.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/scene.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "engine/timer.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/image_read.h"
#include "tests/test_files.h"

namespace {

using Calls = std::vector<std::string>;

// A clock the tests move: 1000 counts a second; each reading may move it on by itself.
uint64_t clockCounts;
uint64_t clockStep;
uint64_t ReadClock() {
  const uint64_t now = clockCounts;
  clockCounts += clockStep;
  return now;
}
bool ClockRate(uint64_t *perSecond) {
  *perSecond = 1000;
  return true;
}
uint64_t ClockStamp() { return 0; }
const TimerCounterSource kClock = {ReadClock, ClockRate, ClockStamp};

class DeviceFrameTest : public DeviceTest {
protected:
  void SetUp() override {
    clockCounts = 1000000;
    clockStep = 0;
    Timer_SetCounterSource(&kClock);  // before the renderer makes its fade timer
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Create();
  }
  void TearDown() override {
    DeviceTest::TearDown();
    Timer_SetCounterSource(nullptr);
  }
  // Clears rectangles of the back buffer to colours and presents.
  void Show(uint32_t background, const SysGfxRect &rect, uint32_t colour) {
    ASSERT_EQ(R()->device->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, background, 1.0f, 0), SYS_GFX_OK);
    ASSERT_EQ(R()->device->Clear(1, &rect, SYS_GFX_CLEAR_TARGET, colour, 1.0f, 0), SYS_GFX_OK);
    ASSERT_EQ(R()->PresentFrame(), 0);
  }
};

Calls DefaultStateCalls() {
  Calls c = {"RenderState FILLMODE 3",       "RenderState CULLMODE 3",     "RenderState DITHER 1",
             "RenderState FOGENABLE 0",      "RenderState CLIPPING 1",     "RenderState NORMALIZENORMALS 0",
             "RenderState ZENABLE 1",        "RenderState ZFUNC 2",        "RenderState ZWRITE 1",
             "RenderState TEXTUREFACTOR 0xFFFFFFFF", "RenderState ALPHATEST 0", "RenderState ALPHAFUNC 7",
             "RenderState ALPHAREF 63",      "RenderState SPECULAR 0",     "RenderState BLENDENABLE 0",
             "RenderState SRCBLEND 2",       "RenderState DESTBLEND 1",    "RenderState SHADEMODE 2",
             "Transform VIEW 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
             "Transform PROJECTION 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
             "Transform WORLD 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"};
  for (int i = 0; i < 8; i++) {
    const std::string s = std::to_string(i);
    for (const char *line : {"COLOROP 4", "COLORARG1 2", "COLORARG2 1", "ALPHAOP 4", "ALPHAARG1 2", "ALPHAARG2 1"})
      c.push_back("StageState " + s + " " + line);
    c.push_back("StageState " + s + " TEXCOORDINDEX " + s);
    c.push_back("SamplerState " + s + " MINFILTER 2");
    c.push_back("SamplerState " + s + " MAGFILTER 2");
    c.push_back("Stream " + s + " null 0 0");
  }
  const Calls tail = {"Indices null",
                      "VertexProgram null",
                      "PixelProgram null",
                      "VertexFormat 0x144",
                      "Material diffuse 1 1 1 0 ambient 1 1 1 0 specular 0 0 0 1 emissive 0 0 0 0 power 0",
                      "RenderState COLORVERTEX 0",
                      "RenderState DIFFUSESOURCE 1",
                      "RenderState AMBIENTSOURCE 1",
                      "RenderState SPECULARSOURCE 2",
                      "RenderState EMISSIVESOURCE 0",
                      "RenderState LIGHTING 0"};
  c.insert(c.end(), tail.begin(), tail.end());
  return c;
}

TEST_F(DeviceFrameTest, DefaultStateIsSetOnceUntilReleased) {
  ASSERT_EQ(Select(640, 480), 0) << LastError();
  size_t mark = Mark();
  EXPECT_EQ(R()->InitDeviceState(), 0);
  EXPECT_EQ(CallsSince(mark), Calls());  // set already by the device creation
  R()->fogStart = 5.0f;
  R()->ReleaseDeviceState();
  EXPECT_FALSE(R()->flags & RENDERER_STATE_READY);
  EXPECT_EQ(R()->fogStart, 0.0f);
  mark = Mark();
  EXPECT_EQ(R()->InitDeviceState(), 0);
  EXPECT_EQ(CallsSince(mark), DefaultStateCalls());
  EXPECT_EQ(R()->blendPair, 0x10002u);
  EXPECT_EQ(R()->alphaRef, 63);
  EXPECT_EQ(R()->boundVertexFormat, 0x144u);
  mark = Mark();
  EXPECT_EQ(R()->InitDeviceState(), 0);
  EXPECT_EQ(CallsSince(mark), Calls());
}

TEST_F(DeviceFrameTest, SceneBracket) {
  ASSERT_EQ(Select(640, 480), 0);
  const size_t mark = Mark();
  EXPECT_EQ(R()->BeginScene(0), 0);
  EXPECT_EQ(R()->BeginScene(0), 1);  // open already: answered without the device
  EXPECT_EQ(R()->BeginScene(1), SYS_GFX_INVALID_CALL);  // forced: the device is asked and refuses
  EXPECT_EQ(R()->inScene, 1);
  R()->EndScene(0);
  R()->EndScene(0);  // nothing open: nothing done
  EXPECT_EQ(R()->inScene, 0);
  R()->EndScene(1);
  EXPECT_EQ(R()->BeginScene(0), 0);
  EXPECT_EQ(R()->PresentFrame(), 0);  // closes the scene first
  EXPECT_EQ(R()->inScene, 0);
  EXPECT_EQ(CallsSince(mark), Calls({"BeginScene", "BeginScene -> -5", "EndScene", "EndScene -> -5", "BeginScene",
                                     "EndScene", "Present"}));
}

TEST_F(DeviceFrameTest, ClearViewClearsTheViewsRectangle) {
  View view;
  ASSERT_TRUE(view.Reset("CLEARED", nullptr));
  view.SetViewport(10.0f, 20.0f, 100.0f, 50.0f, 0);
  view.SetClearColour(0x123456);  // scene files give no alpha: the clear is opaque
  EXPECT_EQ(R()->ClearView(&view, 0), SYS_GFX_FAIL);  // no device yet
  ASSERT_EQ(Select(640, 480), 0);
  EXPECT_EQ(R()->ClearView(nullptr, 0), SYS_GFX_INVALID_CALL);
  const struct {
    bool clearFlag;
    uint32_t flags;
    const char *call;
  } cases[] = {
      {true, 0, "Clear 1 [10 20 110 70] TARGET|ZBUFFER 0xFF123456 1 0"},
      {true, CLEAR_VIEW_DEPTH_ONLY, "Clear 1 [10 20 110 70] ZBUFFER 0xFF123456 1 0"},
      {false, 0, "Clear 1 [10 20 110 70] ZBUFFER 0xFF123456 1 0"},
      {false, CLEAR_VIEW_DEPTH_ONLY, "Clear 1 [10 20 110 70] ZBUFFER 0xFF123456 1 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    view.flags = c.clearFlag ? (view.flags | VIEW_CLEAR) : (view.flags & ~VIEW_CLEAR);
    const size_t mark = Mark();
    EXPECT_EQ(R()->ClearView(&view, c.flags), 0);
    EXPECT_EQ(CallsSince(mark), Calls({c.call}));
  }

  // A view over the whole screen paints every pixel of the presented picture.
  view.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  view.flags |= VIEW_CLEAR;
  view.SetClearColour(0xA0B0C0);
  EXPECT_EQ(R()->ClearView(&view, 0), 0);
  EXPECT_EQ(R()->PresentFrame(), 0);
  ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, "all.bmp"), 0) << LastError();
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ReadBmp((dir / "all.bmp").string(), &w, &h);
  ASSERT_EQ(px.size(), 640u * 480u);
  EXPECT_EQ(std::count(px.begin(), px.end(), 0xA0B0C0u), 640 * 480);
}

// A view with a background picture has it stretched over its rectangle of the back buffer
// instead of the clear colour; depth is cleared either way. A depth-only clear leaves the
// picture out.
TEST_F(DeviceFrameTest, ClearViewPaintsTheBackgroundPicture) {
  ASSERT_EQ(Select(640, 480), 0);
  Surface *picture = nullptr;
  ASSERT_EQ(CreateBlankSurface(&picture, 2, 2, 8), 0) << LastError();
  // Left column red, right column green, the bottom-right pixel blue.
  ASSERT_EQ(picture->FillPixels(0, 0, 1, 2, 0xFFFF0000u), 0);
  ASSERT_EQ(picture->FillPixels(1, 0, 1, 2, 0xFF00FF00u), 0);
  ASSERT_EQ(picture->FillPixels(1, 1, 1, 1, 0xFF0000FFu), 0);
  View view;
  ASSERT_TRUE(view.Reset("PICTURE", nullptr));
  view.SetViewport(100.0f, 40.0f, 200.0f, 100.0f, 0);
  view.flags |= VIEW_CLEAR;
  view.SetClearColour(0x101010);
  view.SetBackground(picture);

  ASSERT_EQ(R()->device->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0), SYS_GFX_OK);
  size_t mark = Mark();
  EXPECT_EQ(R()->ClearView(&view, CLEAR_VIEW_DEPTH_ONLY), 0);
  EXPECT_EQ(CallsLike(mark, "UpdateSurface"), Calls());
  mark = Mark();
  EXPECT_EQ(R()->ClearView(&view, 0), 0) << LastError();
  EXPECT_EQ(CallsLike(mark, "UpdateSurface"), Calls({"UpdateSurface back 200x100 at 100 40"}));
  EXPECT_EQ(CallsLike(mark, "Clear"), Calls({"Clear 1 [100 40 300 140] ZBUFFER 0xFF101010 1 0"}));
  EXPECT_EQ(R()->PresentFrame(), 0);
  ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, "picture.bmp"), 0) << LastError();
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ReadBmp((dir / "picture.bmp").string(), &w, &h);
  ASSERT_EQ(px.size(), 640u * 480u);
  auto at = [&](int x, int y) { return px[(size_t)y * 640 + (size_t)x]; };
  EXPECT_EQ(at(100, 40), 0xFF0000u);   // the picture's corners on the view's corners
  EXPECT_EQ(at(299, 40), 0x00FF00u);
  EXPECT_EQ(at(100, 139), 0xFF0000u);
  EXPECT_EQ(at(299, 139), 0x0000FFu);
  EXPECT_EQ(at(199, 60), 0xFF0000u);   // each picture pixel covers a quarter of the view
  EXPECT_EQ(at(200, 60), 0x00FF00u);
  EXPECT_EQ(at(99, 40), 0u);           // nothing outside the rectangle
  EXPECT_EQ(at(300, 140), 0u);
  EXPECT_EQ(at(100, 140), 0u);
  // A picture larger than the screen's room is cut at its edge.
  view.SetViewport(600.0f, 460.0f, 100.0f, 100.0f, 0);
  mark = Mark();
  EXPECT_EQ(R()->ClearView(&view, 0), 0) << LastError();
  EXPECT_EQ(CallsLike(mark, "UpdateSurface"), Calls({"UpdateSurface back 40x20 at 600 460"}));
  view.SetBackground(nullptr);
  EXPECT_EQ(ReleaseSurface(picture), 0);
}

// Render targets without a system copy take blits through the device as the back buffer does.
TEST_F(DeviceFrameTest, BlitsReachRenderTargetsWithoutASystemCopy) {
  ASSERT_EQ(Select(640, 480), 0);
  Texture *target = nullptr;
  ASSERT_EQ(CreateBlankTexture(&target, "TARGETONLY", 16, 16, 8, 1, SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0),
            0)
      << LastError();
  Surface *picture = nullptr;
  ASSERT_EQ(CreateBlankSurface(&picture, 4, 4, 8), 0);
  ASSERT_EQ(picture->FillPixels(0, 0, 4, 4, 0xFF336699u), 0);
  ASSERT_EQ(picture->FillPixels(1, 1, 1, 1, 0xFF000000u), 0);
  const size_t mark = Mark();
  // Black is the key: that pixel arrives transparent black.
  EXPECT_EQ(picture->CopyPixels(0, 0, target, 2, 3, 4, 4, 0xFF000000u, 0, 0), 0) << LastError();
  EXPECT_EQ(CallsLike(mark, "UpdateSurface"), Calls({"UpdateSurface target 4x4 at 2 3"}));
  // Read back through a system copy of the same shape.
  target->flags |= SURFACE_SYSTEM_TEXTURE;
  ASSERT_EQ(R()->CreateSurfaceObjects(target, 0), 0) << LastError();
  ASSERT_EQ(R()->RefreshTexture(target, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  const uint32_t *p = static_cast<const uint32_t *>(target->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[3 * 16 + 2], 0xFF336699u);
  EXPECT_EQ(p[6 * 16 + 5], 0xFF336699u);
  EXPECT_EQ(p[4 * 16 + 3], 0u);
  EXPECT_EQ(p[2 * 16 + 2], 0u);  // above the copy
  target->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  EXPECT_EQ(ReleaseSurface(picture), 0);
  EXPECT_EQ(ReleaseTexture(target), 0);
}

TEST_F(DeviceFrameTest, TheTwoDimensionalViewCoversTheScreen) {
  ASSERT_EQ(Select(800, 600), 0);
  EXPECT_EQ(R()->screenWidth, 800);
  EXPECT_EQ(R()->screenHeight, 600);
  View *v = R()->view2D;
  int left = -1, top = -1, w = 0, h = 0;
  v->GetViewport(&left, &top, &w, &h);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_FLOAT_EQ(v->fovH, 1.5707964f);
  EXPECT_FLOAT_EQ(v->fovV, 1.5707964f);
  EXPECT_FLOAT_EQ(v->nearClip, 0.1f);
  EXPECT_FLOAT_EQ(v->farClip, 1.0f);
  float x, y, z;
  v->GetPosition(&x, &y, &z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 150.0f);
  // The same after a new mode (a new device and a new default state).
  ASSERT_EQ(Select(640, 480), 0);
  v->GetViewport(&left, &top, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(DeviceFrameTest, PresentThroughALostDevice) {
  ASSERT_EQ(Select(640, 480), 0);
  RenderQuery *query = nullptr;
  ASSERT_EQ(R()->CreateQuery("FLARE", RENDER_QUERY_OCCLUSION, &query), 0);
  SysGfxRecorder *rec = Rec();
  rec->presentResults = {SYS_GFX_DEVICE_LOST, SYS_GFX_DEVICE_LOST, SYS_GFX_DEVICE_LOST, SYS_GFX_DEVICE_LOST};
  rec->cooperativeLevels = {SYS_GFX_DEVICE_LOST, SYS_GFX_DEVICE_NOT_RESET, SYS_GFX_DEVICE_NOT_RESET,
                            SYS_GFX_DEVICE_NOT_RESET, SYS_GFX_DEVICE_NOT_RESET};
  rec->resetResults = {SYS_GFX_DEVICE_LOST, SYS_GFX_FAIL};
  const std::string reset = "Reset 640x480 A8R8G8B8 windowed 1 ms 0 interval 0";

  // Lost and not ready to reset: nothing else happens.
  size_t mark = Mark();
  EXPECT_EQ(R()->PresentFrame(), -1);
  EXPECT_EQ(R()->deviceLost, 1);
  EXPECT_EQ(CallsSince(mark), Calls({"Present -> -2", "CooperativeLevel -> -2"}));
  EXPECT_NE(screenDepth->videoSurface, nullptr);

  // The reset fails while lost again, then for another reason: error -2 with the reason.
  const struct {
    const char *message;
    Calls calls;
  } failures[] = {
      {"Cannot reset device ;( - error 0xFFFFFFFD",
       {"Present -> -2", "CooperativeLevel -> -3", "DepthSurface null", reset + " -> -2", "CooperativeLevel -> -3"}},
      {"Device lost ;o - error 0xFFFFFFFF", {"Present -> -2", "CooperativeLevel -> -3", reset + " -> -1"}},
  };
  for (const auto &f : failures) {
    mark = Mark();
    EXPECT_EQ(R()->PresentFrame(), -1);
    int code = 0;
    EXPECT_EQ(LastError(&code), f.message);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(CallsSince(mark), f.calls);
    EXPECT_EQ(R()->deviceLost, 1);
  }
  EXPECT_EQ(screenDepth->videoSurface, nullptr);
  EXPECT_EQ(query->query, nullptr);  // let go of before the first reset
  // A scene whose lit colours are up to date before the recovery.
  Scene *scene = new Scene;
  scenes.Append(scene, true);
  Light *sun = scene->FirstDirectionalLight();
  ASSERT_NE(sun, nullptr);
  sun->flags &= ~LIGHT_CHANGES;

  // Recovered: the screen has its buffers again and the default state is set anew; -2 once.
  mark = Mark();
  EXPECT_EQ(R()->PresentFrame(), -2);
  Calls recovered = {"Present -> -2",   "CooperativeLevel -> -3", reset, "GetBackBuffer", "RenderTarget 0 backbuffer",
                     "CreateDepthSurface 640x480 D32 ms 0/0", "DepthSurface depth"};
  const Calls defaults = DefaultStateCalls();
  recovered.insert(recovered.end(), defaults.begin(), defaults.end());
  EXPECT_EQ(CallsSince(mark), recovered);
  EXPECT_EQ(R()->deviceLost, 0);
  EXPECT_EQ(sun->flags & LIGHT_CHANGES, LIGHT_CHANGES);  // worked out again at the next frame
  EXPECT_EQ(Scene::Destroy(scene), 0);
  EXPECT_NE(screenDepth->videoSurface, nullptr);
  EXPECT_NE(screenSurface->videoSurface, nullptr);
  EXPECT_EQ(R()->GetRenderTarget(), screenSurface);
  EXPECT_EQ(R()->PresentFrame(), 0);
  EXPECT_EQ(query->Begin(), -1);
  EXPECT_EQ(LastError(), "No hw query object for FLARE");
}

// A recovery lets go of every cached texture and render target before the reset, makes the
// render targets again afterwards and clears them to black; cached textures come back on
// demand.
TEST_F(DeviceFrameTest, RecoveryRemakesRenderTargetsAndEvictsCachedTextures) {
  ASSERT_EQ(Select(640, 480), 0);
  Texture *target = nullptr, *cached = nullptr;
  ASSERT_EQ(CreateBlankTexture(&target, "MIRROR", 16, 16, 8, 1,
                               SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE | SURFACE_RENDER_TARGET, 0),
            0)
      << LastError();
  ASSERT_EQ(CreateBlankTexture(&cached, "ROAD", 16, 16, 8, 1, SURFACE_SYSTEM_TEXTURE, 0), 0);
  ASSERT_EQ(target->FillPixels(0, 0, 16, 16, 0xFF804020u), 0);
  ASSERT_EQ(renderer->MakeResident(cached), 1);
  ASSERT_NE(cached->videoTexture, nullptr);
  View view;
  ASSERT_TRUE(view.Reset("MIRRORVIEW", nullptr));
  R()->SetRenderTarget(target, &view);
  ASSERT_EQ(R()->GetRenderTarget(), target);

  SysGfxRecorder *rec = Rec();
  const int texturesBefore = rec->liveTextures;
  rec->presentResults = {SYS_GFX_DEVICE_LOST};
  rec->cooperativeLevels = {SYS_GFX_DEVICE_NOT_RESET};
  size_t mark = Mark();
  EXPECT_EQ(R()->PresentFrame(), -2) << LastError();
  EXPECT_EQ(CallsLike(mark, "Reset").size(), 1u);
  EXPECT_EQ(R()->GetRenderTarget(), screenSurface);
  EXPECT_EQ(cached->videoTexture, nullptr);
  EXPECT_FALSE(cached->flags & SURFACE_CURRENT);
  ASSERT_NE(target->videoTexture, nullptr);
  EXPECT_NE(target->attached, nullptr);
  EXPECT_EQ(rec->liveTextures, texturesBefore - 1);  // the cached copy is gone, the target back
  ASSERT_EQ(R()->RefreshTexture(target, SURFACE_VIDEO_TEXTURE, SURFACE_SYSTEM_TEXTURE), 0) << LastError();
  const uint32_t *p = static_cast<const uint32_t *>(target->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0u);
  EXPECT_EQ(p[15 * 16 + 15], 0u);
  target->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  EXPECT_EQ(R()->PresentFrame(), 0);
  EXPECT_EQ(renderer->MakeResident(cached), 1);
  EXPECT_NE(cached->videoTexture, nullptr);

  // A target that cannot be made again fails the recovery with its name.
  rec->presentResults = {SYS_GFX_DEVICE_LOST};
  rec->cooperativeLevels = {SYS_GFX_DEVICE_NOT_RESET};
  rec->desc.adapters[0].targetFormats = 0;
  EXPECT_EQ(R()->PresentFrame(), -1);
  EXPECT_EQ(LastError(), "Error restoring render target for texture MIRROR");
  EXPECT_EQ(R()->deviceLost, 1);
  EXPECT_EQ(ReleaseTexture(cached), 0);
}

TEST_F(DeviceFrameTest, GammaFadesFollowTheClock) {
  uint16_t from[768], to[768];
  for (int i = 0; i < 768; i++) {
    from[i] = (uint16_t)(i * 80);
    to[i] = (uint16_t)(65535 - i * 40);
  }
  // In a window nothing reaches the device and nothing waits.
  ASSERT_EQ(Select(640, 480), 0);
  size_t mark = Mark();
  EXPECT_EQ(R()->SetGammaRamp(from), 1);
  clockStep = 1;
  R()->FadeGammaRamp(from, to, 1000.0f, 1);
  EXPECT_EQ(CallsLike(mark, "GammaRamp"), Calls());

  clockStep = 0;
  ASSERT_EQ(Select(640, 480, DISPLAY_FULLSCREEN), 0) << LastError();
  SysGfxRecorder *rec = Rec();
  mark = Mark();
  R()->FadeGammaRamp(from, to, 2.0f, 0);
  EXPECT_EQ(memcmp(rec->gammaRamp, from, sizeof from), 0);
  clockCounts += 500;  // a quarter of the way
  EXPECT_EQ(R()->PresentFrame(), 0);
  for (int i : {0, 1, 300, 767}) EXPECT_EQ(rec->gammaRamp[i], from[i] + (int)(0.25f * (float)(to[i] - from[i]))) << i;
  clockCounts += 1500;
  EXPECT_EQ(R()->PresentFrame(), 0);
  EXPECT_EQ(memcmp(rec->gammaRamp, to, sizeof to), 0);
  EXPECT_EQ(R()->fadeDuration, 0.0f);
  EXPECT_EQ(R()->PresentFrame(), 0);
  EXPECT_EQ(CallsLike(mark, "GammaRamp").size(), 3u);  // from, halfway, to: the last present sends none

  // No duration, no wait: the "from" ramp and nothing else.
  mark = Mark();
  R()->FadeGammaRamp(to, from, 0.0f, 0);
  EXPECT_EQ(R()->PresentFrame(), 0);
  EXPECT_EQ(CallsLike(mark, "GammaRamp").size(), 1u);
  EXPECT_EQ(memcmp(rec->gammaRamp, to, sizeof to), 0);

  // Waiting: the clock moves on with each reading until the fade is done.
  mark = Mark();
  clockStep = 250;
  R()->FadeGammaRamp(to, from, 1.0f, 1);
  EXPECT_EQ(memcmp(rec->gammaRamp, from, sizeof from), 0);
  EXPECT_GE(CallsLike(mark, "GammaRamp").size(), 3u);
  EXPECT_EQ(R()->fadeDuration, 0.0f);

  // A refused ramp is the last result.
  rec->gammaResult = SYS_GFX_FAIL;
  EXPECT_EQ(R()->SetGammaRamp(to), SYS_GFX_FAIL);
  EXPECT_EQ(R()->lastResult, SYS_GFX_FAIL);
}

TEST_F(DeviceFrameTest, QueriesByName) {
  RenderQuery *q = nullptr;
  EXPECT_EQ(R()->CreateQuery("FLARE", RENDER_QUERY_OCCLUSION, &q), -1);
  EXPECT_EQ(LastError(), "No HW device available for creating device query");
  ASSERT_EQ(Select(640, 480), 0);
  EXPECT_EQ(R()->CreateQuery("Sun", 5, &q), -1);
  EXPECT_EQ(LastError(), "Query type for Sun not available");
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(R()->FindQuery("SUN"), nullptr);
  ASSERT_EQ(R()->CreateQuery(nullptr, RENDER_QUERY_OCCLUSION, &q), 0);
  EXPECT_STREQ(q->name, "UnnamedQuery");
  ASSERT_EQ(R()->CreateQuery("Flare", RENDER_QUERY_OCCLUSION, &q), 0);
  EXPECT_EQ(R()->FindQuery("FLARE"), q);

  EXPECT_EQ(q->End(), -1);
  EXPECT_EQ(LastError(), "No pending query for Flare");
  EXPECT_EQ(q->Begin(), 0);
  EXPECT_EQ(q->Begin(), -1);
  EXPECT_EQ(LastError(), "Query already issued for Flare");
  EXPECT_EQ(q->End(), 0);
  Rec()->queryPendingReads = 1;
  Rec()->queryResults = {17};
  uint32_t count = 0;
  ClearEngineError();
  EXPECT_EQ(q->GetResult(&count, 4, 1), -1);  // not there yet: no message, still pending
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(q->GetResult(&count, 4, 0), 0);
  EXPECT_EQ(count, 17u);
  EXPECT_EQ(q->GetResult(&count, 4, 0), -1);
  EXPECT_EQ(LastError(), "No pending query for Flare");

  RenderQuery stranger;
  R()->DestroyQuery(&stranger);  // not in the list: left alone
  R()->DestroyQueryByName("flare");
  EXPECT_EQ(R()->FindQuery("Flare"), nullptr);
  EXPECT_NE(R()->FindQuery("UnnamedQuery"), nullptr);
  EXPECT_EQ(Rec()->liveQueries, 1);
}

TEST_F(DeviceFrameTest, GrabRectanglesAndFileForms) {
  EXPECT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, "none.bmp"), -1);
  EXPECT_EQ(LastError(), "Error creating screen save surface");
  ASSERT_EQ(Select(640, 480, DISPLAY_FULLSCREEN), 0) << LastError();
  // The top-left 60 x 45 in one colour, the rest in another.
  Show(0xFF203040u, {0, 0, 60, 45}, 0xFFC0B0A0u);
  const struct {
    int x, y, w, h;
    const char *file;
    int fileW, fileH;
  } cases[] = {
      {10, 20, 100, 50, "rect.bmp", 100, 50},  // from (10, 20) to (110, 70)
      {0, 0, 0, 0, "whole.bmp", 640, 480},
      {600, 470, 100, 100, "edge.bmp", 40, 10},  // kept inside the picture
      {-5, -5, 20, 20, "outside.BMP", 15, 15},
      {10, 20, 100, 50, "rect.PNG", 100, 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(screenSurface->SaveToFile(c.x, c.y, c.w, c.h, c.file), 0) << LastError();
    int w = 0, h = 0;
    const std::string path = (dir / c.file).string();
    const bool png = strstr(c.file, ".PNG") != nullptr;
    const std::vector<uint32_t> px = png ? ReadPng(path, &w, &h) : ReadBmp(path, &w, &h);
    ASSERT_EQ(w, c.fileW);
    ASSERT_EQ(h, c.fileH);
    ASSERT_EQ(px.size(), size_t(w * h));
    const int x0 = c.x < 0 ? 0 : c.x, y0 = c.y < 0 ? 0 : c.y;
    int wrong = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t want = (x0 + x < 60 && y0 + y < 45) ? 0xC0B0A0u : 0x203040u;
        if (px[(size_t)(y * w + x)] != want) wrong++;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(std::string(R()->grabName), c.file);
    EXPECT_EQ(R()->grabWidth, c.fileW);
  }
  EXPECT_EQ(Rec()->liveSurfaces, 3);  // the grab surfaces are gone again
  EXPECT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, "ShadowMap.dds"), -1);
  EXPECT_EQ(LastError(), "Error saving surface to file ShadowMap.dds");
  EXPECT_FALSE(FileExists((dir / "ShadowMap.dds").string()));
}

// A frame shown while pictures are not kept cannot be grabbed afterwards (the device may have
// shown it straight from the window); one shown once keeping is back can.
TEST_F(DeviceFrameTest, OnlyKeptPicturesAreGrabbed) {
  ASSERT_EQ(Select(320, 200), 0);
  R()->KeepPictures(0);
  Show(0xFF000000u, {0, 0, 1, 1}, 0xFFFFFFFFu);
  EXPECT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, "lost.bmp"), -1);
  EXPECT_EQ(LastError(), "Error getting front buffer data to surface");
  EXPECT_FALSE(FileExists((dir / "lost.bmp").string()));
  R()->KeepPictures(1);
  Show(0xFF000000u, {0, 0, 1, 1}, 0xFFFFFFFFu);
  ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, "kept.bmp"), 0) << LastError();
  int w = 0, h = 0;
  EXPECT_EQ(ReadBmp((dir / "kept.bmp").string(), &w, &h).size(), 320u * 200u);
}

TEST_F(DeviceFrameTest, GeneratedGrabNamesSkipWhatIsThere) {
  ASSERT_EQ(Select(320, 200), 0);
  Show(0xFF000000u, {0, 0, 1, 1}, 0xFFFFFFFFu);
  ASSERT_TRUE(WriteFileText((dir / "GRAB_000.BMP").string(), "mine"));
  ASSERT_TRUE(WriteFileText((dir / "target").string(), "not to be written"));
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "grab_002.bmp").c_str()), 0);
  const char *expected[] = {"GRAB_001.BMP", "GRAB_003.BMP", "GRAB_004.BMP"};
  for (const char *name : expected) {
    ASSERT_EQ(screenSurface->SaveToFile(0, 0, 0, 0, nullptr), 0) << LastError();
    EXPECT_STREQ(R()->grabName, name);
    int w = 0, h = 0;
    EXPECT_EQ(ReadBmp((dir / name).string(), &w, &h).size(), 320u * 200u);
  }
  EXPECT_EQ(ReadFileText((dir / "GRAB_000.BMP").string()), "mine");
  EXPECT_EQ(ReadFileText((dir / "target").string()), "not to be written");
  EXPECT_EQ(R()->grabCounter, 5);
}

}  // namespace
