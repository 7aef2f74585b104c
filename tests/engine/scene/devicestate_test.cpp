// The device renderer's state caches, judged by the exact device calls each request makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/scene.h"
#include "engine/scene/stagestate.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Checks that the renderer's caches for render, stage, sampler, transform and fog state send a
// device call when a value changes and stay quiet when it is already held. SetUp makes an engine
// and selects a 640 by 480 mode, so a test begins from the default state. Tests take Mark(), issue
// requests, then compare CallsSince(mark) with an exact, ordered list of log lines, so an extra,
// missing or reordered call fails. State carries over from one request to the next within a test,
// so the expected calls depend on what ran before.
class DeviceStateTest : public DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check Create()
    // would run on a half-built fixture.
    if (HasFatalFailure()) return;
    Create();
    ASSERT_EQ(Select(640, 480), 0) << LastError();
  }
};

TEST_F(DeviceStateTest, RenderFlagsSendOnlyWhatChanged) {
  // After the default state: flags 0x100, pair one/zero, reference 63, cull mode 3.
  const struct {
    // The pair packs two blend factors: the low half is the source, the high half the destination.
    // 0x60005 gives SRCBLEND 5 and DESTBLEND 6; 0x20005 changes only the destination, to 2.
    uint32_t flags, pair;
    // The reference goes out only while alpha testing is on. The first step's 200 is not sent, and
    // the 10 asked for from the fifth step on reaches the device in the last step, when flag 0x1
    // turns the test on again.
    int ref;
    Calls calls;
  } steps[] = {
      {0x100, 0x60005, 200, {}},  // the same flags; no alpha test or blending to refresh
      {0x905, 0x60005, 100,
       {"RenderState CULLMODE 1", "RenderState ALPHATEST 1", "RenderState BLENDENABLE 1", "RenderState SRCBLEND 5",
        "RenderState DESTBLEND 6", "RenderState ALPHAREF 100"}},
      {0x905, 0x20005, 100, {"RenderState DESTBLEND 2"}},  // same flags, another pair
      {0x905, 0x20005, 120, {"RenderState ALPHAREF 120"}},
      {0x100, 0x20005, 10,
       {"RenderState CULLMODE 3", "RenderState ALPHATEST 0", "RenderState BLENDENABLE 0", "RenderState SRCBLEND 2",
        "RenderState DESTBLEND 1"}},
      {0x1100, 0x60005, 10, {"RenderState BLENDENABLE 1", "RenderState DESTBLEND 2"}},  // additive without 0x800
      {0x100, 0x60005, 10, {"RenderState BLENDENABLE 0", "RenderState DESTBLEND 1"}},    // and off again
      {0x1100, 0x60005, 10, {"RenderState BLENDENABLE 1", "RenderState DESTBLEND 2"}},
      {0x1900, 0x60005, 10, {"RenderState SRCBLEND 5", "RenderState DESTBLEND 6"}},
      {0x110, 0x60005, 10,
       {"RenderState BLENDENABLE 0", "RenderState SRCBLEND 2", "RenderState DESTBLEND 1", "RenderState SHADEMODE 1"}},
      {0x100, 0x60005, 10, {}},  // switching 0x10 off leaves flat shading
      {0x0, 0x60005, 10, {}},
      {0x500, 0x60005, 10, {"RenderState SPECULAR 1", "RenderState SHADEMODE 2"}},
      {0x21, 0x60005, 10, {"RenderState SPECULAR 0", "RenderState ALPHATEST 1", "RenderState SHADEMODE 1",
                           "RenderState ALPHAREF 10"}},
  };
  int i = 0;
  // The steps form one sequence on one renderer: each list holds only the difference from the step
  // before, so inserting or moving a step changes the lists after it.
  for (const auto &s : steps) {
    const size_t mark = Mark();
    R()->SetRenderFlags(s.flags, s.pair, s.ref);
    EXPECT_EQ(CallsSince(mark), s.calls) << "step " << i;
    // The flags are cached even when no call results, as in the step that goes from 0x100 to 0.
    EXPECT_EQ(R()->cachedRenderFlags, s.flags);
    i++;
  }
}

TEST_F(DeviceStateTest, SingleStatesZWriteCullColourMaskAndTransforms) {
  size_t mark = Mark();
  // The return value tells the outcomes apart: the state's own number when the value is already
  // held, 0 when it was sent, and an invalid-call code for a number that is no device state.
  EXPECT_EQ(R()->SetRenderState(SYS_GFX_RS_LIGHTING, 0), SYS_GFX_RS_LIGHTING);  // held: the state comes back
  EXPECT_EQ(R()->SetRenderState(SYS_GFX_RS_LIGHTING, 1), 0);
  EXPECT_EQ(R()->SetRenderState(RENDER_STATE_CACHE, 1), SYS_GFX_INVALID_CALL);
  // Depth writes are on by default, so this call sends nothing and only the following 0 appears in
  // the log.
  R()->SetZWrite(1);
  R()->SetZWrite(0);
  R()->SetCullMode(2);
  // The device gets the low four bits, 0x1F & 0xF = 15, while the getter returns the full value
  // that was asked for.
  EXPECT_EQ(R()->SetColorWriteMask(0x1F), 0);
  EXPECT_EQ(R()->GetColorWriteMask(), 0x1Fu);
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  R()->SetTransform(TRANSFORM_WORLD, m);
  R()->SetTransform(3, m);  // no such kind
  R()->SetTransform(TRANSFORM_PROJECTION, m);
  const Calls expected = {"RenderState LIGHTING 1", "RenderState ZWRITE 0", "RenderState CULLMODE 2",
                          "RenderState COLORWRITE 15", "Transform WORLD 2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1",
                          "Transform PROJECTION 2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1"};
  EXPECT_EQ(CallsSince(mark), expected);
  // Two-sidedness cleared returns to the cull mode set last.
  R()->SetRenderFlags(0x104, 0x10002, 0);
  // Marked after the two-sided flag 0x4 is set, so that only the call made by clearing it is
  // compared. Cull mode 2 from SetCullMode comes back, not the default 3.
  mark = Mark();
  R()->SetRenderFlags(0x100, 0x10002, 0);
  EXPECT_EQ(CallsSince(mark), Calls({"RenderState CULLMODE 2"}));
}

TEST_F(DeviceStateTest, TextureFilterLevelsAndTheMipBias) {
  // The standard adapter filters between mip levels and anisotropically, up to 16.
  size_t mark = Mark();
  // The arguments are the level, then the stage. Level 4 sends filter 3 for both directions and
  // the level itself as the anisotropy.
  EXPECT_EQ(R()->SetTextureFilter(4, 2), 0);
  EXPECT_EQ(CallsSince(mark), Calls({"SamplerState 2 MINFILTER 3", "SamplerState 2 MAGFILTER 3",
                                     "SamplerState 2 MAXANISOTROPY 4"}));
  EXPECT_EQ(R()->textureAnisotropy, 4);
  EXPECT_EQ(R()->samplers[5].trilinear, 1);
  mark = Mark();
  // Level 64 is cut to the adapter's limit of 16; level 1 then falls back to filter 2 with
  // anisotropy 1.
  R()->SetTextureFilter(64, 0);
  R()->SetTextureFilter(1, 0);
  EXPECT_EQ(CallsSince(mark), Calls({"SamplerState 0 MINFILTER 3", "SamplerState 0 MAGFILTER 3",
                                     "SamplerState 0 MAXANISOTROPY 16", "SamplerState 0 MINFILTER 2",
                                     "SamplerState 0 MAGFILTER 2", "SamplerState 0 MAXANISOTROPY 1"}));

  // Level 0 on every stage: no trilinear filtering, so mip filtering asked for is point.
  mark = Mark();
  R()->SetTextureFilter(0, -1);
  // Stage -1 addresses all eight stages, with three states each: 8 * 3 = 24 calls.
  EXPECT_EQ(CallsSince(mark).size(), 24u);
  EXPECT_EQ(R()->samplers[0].trilinear, 0);
  mark = Mark();
  // The same request goes out as 2 on a sampler whose trilinear flag is set; here level 0 cleared
  // it, so 1 is sent.
  R()->samplers[0].SetMipFilter(1);
  EXPECT_EQ(CallsSince(mark), Calls({"SamplerState 0 MIPFILTER 1"}));

  // The bias reaches every stage where it differs, once.
  mark = Mark();
  R()->SetMipLodBias(0.5f);
  R()->SetMipLodBias(0.5f);
  const Calls bias = CallsSince(mark);
  // Two identical requests give eight calls, not sixteen. This is an ASSERT because the next line
  // indexes the last entry.
  ASSERT_EQ(bias.size(), 8u);
  EXPECT_EQ(bias[7], "SamplerState 7 MIPLODBIAS 0.5");
  EXPECT_FLOAT_EQ(R()->mipLodBias, 0.5f);
}

TEST_F(DeviceStateTest, WithoutMipFilteringOrAnisotropyOnlyTheLevelIsSent) {
  // The capabilities belong to the adapter description handed over at creation, so the engine from
  // SetUp is destroyed and made again after the bits are cleared.
  DestroyEngine(&engine);
  desc.adapters[0].caps.bits &= ~(SYS_GFX_CAP_MIP_LINEAR | SYS_GFX_CAP_ANISO_MIN | SYS_GFX_CAP_ANISO_MAG);
  Create();
  ASSERT_EQ(Select(640, 480), 0);
  // Set by hand so that a write of 0 by SetTextureFilter would show in the last check.
  R()->samplers[1].trilinear = 1;
  const size_t mark = Mark();
  R()->SetTextureFilter(3, 1);
  EXPECT_EQ(CallsSince(mark), Calls({"SamplerState 1 MAXANISOTROPY 0"}));
  EXPECT_EQ(R()->samplers[1].trilinear, 1);  // left as it was
}

TEST_F(DeviceStateTest, StageColourAndAlphaModes) {
  // Stage 1 after the defaults: modulate texture by current, alpha mode 2, coordinates 1.
  StageState &s = R()->stages[1];
  const struct {
    // Picks the setter for the step. As the cache compares single values, a mode sends just the
    // arguments that differ: colour mode 13 after 17 sends the operation and argument 1, while
    // argument 2 keeps the 1 that mode 17 sent.
    char which;  // 'c' colour mode, 'a' alpha mode, 'i' coordinate index, 'd' disable colour
    int value;
    Calls calls;
  } steps[] = {
      {'c', 4, {}},
      {'c', 2, {"StageState 1 COLOROP 7"}},
      {'c', 5, {"StageState 1 COLOROP 2", "StageState 1 COLORARG1 3"}},
      {'c', 6, {"StageState 1 COLOROP 4", "StageState 1 COLORARG1 2", "StageState 1 COLORARG2 3"}},
      {'c', 3, {}},  // remembered, nothing sent
      {'c', 3, {}},
      {'c', 9, {"StageState 1 COLOROP 24", "StageState 1 COLORARG2 4"}},
      {'c', -1, {}},
      {'c', 17, {"StageState 1 COLOROP 14", "StageState 1 COLORARG2 1"}},
      {'c', 13, {"StageState 1 COLOROP 4", "StageState 1 COLORARG1 4"}},
      {'d', 0, {"StageState 1 COLOROP 1"}},
      {'d', 0, {}},
      {'c', 16, {"StageState 1 COLOROP 25", "StageState 1 COLORARG1 2", "StageState 1 COLORARG2 2"}},
      {'a', 4, {"StageState 1 ALPHAOP 2", "StageState 1 ALPHAARG1 3"}},
      {'a', 7, {"StageState 1 ALPHAARG1 1"}},
      {'a', 6, {"StageState 1 ALPHAOP 4", "StageState 1 ALPHAARG2 0"}},
      {'a', 9, {}},
      {'a', 1, {"StageState 1 ALPHAARG1 2", "StageState 1 ALPHAARG2 3"}},
      {'i', 3, {"StageState 1 TEXCOORDINDEX 3"}},
      {'i', 3, {}},
      {'i', -1, {}},
  };
  int i = 0;
  for (const auto &step : steps) {
    const size_t mark = Mark();
    if (step.which == 'c') s.SetColorMode(step.value);
    if (step.which == 'a') s.SetAlphaMode(step.value);
    if (step.which == 'i') s.SetTexCoordIndex(step.value);
    if (step.which == 'd') s.DisableColor();
    EXPECT_EQ(CallsSince(mark), step.calls) << "step " << i++;
  }
  // Disabling colour and changing the alpha mode do not disturb the remembered colour mode, which
  // is the last one set.
  EXPECT_EQ(s.colourMode, 16);
  EXPECT_EQ(s.alphaMode, 1);

  // A material's recipe records without a device.
  StageState recipe;
  // Mode 9 is the one that sent COLOROP 24 in the steps above; with no device attached, the
  // operation is read from the value array instead.
  recipe.SetColorMode(9);
  EXPECT_EQ(recipe.values[STAGE_COLOUR_OP], (uint32_t)STAGE_OP_DOT3);
  EXPECT_EQ(recipe.colourMode, 9);
}

TEST_F(DeviceStateTest, SamplerStatesGoOutOnChange) {
  SamplerState &s = R()->samplers[3];
  Surface surface;
  size_t mark = Mark();
  s.SetMipFilter(0);          // none already
  s.SetMipFilter(1);          // trilinear on this device: linear
  s.SetAddressU(SAMPLER_CLAMP);
  s.SetAddressU(SAMPLER_CLAMP);
  s.SetAddressV(7);           // remembered only
  s.SetAddressV(SAMPLER_MIRROR);
  s.SetAddressW(SAMPLER_WRAP);  // the device's own
  s.SetFiltering(0);
  s.SetFiltering(0);
  s.SetLodBias(0.25f);
  // Three calls give two log lines. The empty surface reaches the device as a null texture, its
  // repeat is dropped, and nullptr is sent again because the cache compares the surface, not what
  // the device received.
  s.SetTexture(&surface);
  s.SetTexture(&surface);
  s.SetTexture(nullptr);
  EXPECT_EQ(CallsSince(mark), Calls({"SamplerState 3 MIPFILTER 2", "SamplerState 3 ADDRESSU 3",
                                     "SamplerState 3 ADDRESSV 2", "SamplerState 3 MINFILTER 1",
                                     "SamplerState 3 MAGFILTER 1", "SamplerState 3 MIPLODBIAS 0.25",
                                     "Texture 3 null", "Texture 3 null"}));
  // Unbinding does not clear the surface's record of the sampler it was last bound to.
  EXPECT_EQ(surface.boundSampler, 3);
  // A reset goes back to the device's defaults without a call.
  mark = Mark();
  // Only the cache is reset. The device was last given clamp, yet the wrap request below is
  // dropped because wrap now counts as held. Mip filter 1 goes out as 1, not 2, since trilinear
  // filtering is off after this reset.
  s.Reset(3, 0);
  s.SetAddressU(SAMPLER_WRAP);
  s.SetMipFilter(1);
  EXPECT_EQ(CallsSince(mark), Calls({"SamplerState 3 MIPFILTER 1"}));
}

TEST_F(DeviceStateTest, FogGoesOutOnChange) {
  Scene scene;
  scene.SetFogMode(FOG_LINEAR);
  // The components are packed as red, green, blue under a zero top byte: 255, 128, 0 becomes
  // 0x00FF8000.
  scene.SetFogColour(255, 128, 0);
  scene.SetFogStart(10.0f);
  scene.SetFogEnd(500.0f);
  scene.SetFogDensity(0.5f);
  size_t mark = Mark();
  EXPECT_EQ(R()->SetFog(&scene), 0);
  // SetFog marks fog as active but does not send FOGENABLE when the scene has a fog mode.
  EXPECT_EQ(R()->fogActive, 1);
  EXPECT_EQ(CallsSince(mark), Calls({"RenderState FOGCOLOR 0x00FF8000", "RenderState FOGSTART 10",
                                     "RenderState FOGEND 500", "RenderState FOGDENSITY 0.5",
                                     "RenderState FOGVERTEXMODE 3"}));
  mark = Mark();
  // An unchanged scene sends nothing, so the two calls expected below come from the new mode and
  // end distance alone.
  R()->SetFog(&scene);
  scene.SetFogMode(FOG_EXP2);
  scene.SetFogEnd(400.0f);
  R()->SetFog(&scene);
  EXPECT_EQ(CallsSince(mark), Calls({"RenderState FOGEND 400", "RenderState FOGVERTEXMODE 2"}));
  mark = Mark();
  scene.SetFogMode(FOG_NONE);
  // Fog is enabled directly here so that SetFog has something to switch off; with 0 already held,
  // the FOGENABLE 0 call would not appear.
  R()->SetRenderState(SYS_GFX_RS_FOGENABLE, 1);
  R()->SetFog(&scene);
  EXPECT_EQ(CallsSince(mark), Calls({"RenderState FOGENABLE 1", "RenderState FOGENABLE 0"}));
  EXPECT_EQ(R()->fogActive, 0);
}

}  // namespace
