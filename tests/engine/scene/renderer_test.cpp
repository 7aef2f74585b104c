#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/shader.h"
#include "tests/test_files.h"
#include "platform/sys_public.h"

namespace fs = std::filesystem;

namespace {

// Records the bucket draws that RenderView makes through the interface, and the render flags
// the base DrawBucket sets for each material.
class BucketRecorder : public Renderer {
public:
  std::vector<std::pair<int, int>> draws;  // bucket, depth write
  std::vector<std::vector<uint32_t>> renderFlags;  // flags, blend pair, alpha reference
  void DrawBucket(Scene *scene, View *view, int bucket, int depthWrite, int clearAfter) override {
    draws.push_back({bucket, depthWrite});
    Renderer::DrawBucket(scene, view, bucket, depthWrite, clearAfter);
  }
  void SetRenderFlags(uint32_t flags, uint32_t blendPair, int alphaRef) override {
    renderFlags.push_back({flags, blendPair, (uint32_t)alphaRef});
  }
};

}  // namespace

// Shader files are looked for in the folder the program was started in, or in "." when that
// folder's name does not fit the renderer's buffer.
TEST(BaseRenderer, ShaderFilesComeFromTheWorkingFolder) {
  const fs::path before = fs::current_path();
  const std::string scratch = MakeScratchFolder("zek_renderer");
  ASSERT_FALSE(scratch.empty());
  fs::path deep = scratch;
  for (int i = 0; i < 3; i++) deep /= std::string(100, (char)('a' + i));  // past 255 characters
  ASSERT_TRUE(fs::create_directories(deep));

  ASSERT_TRUE(Sys_ChangeFolder(scratch.c_str()));
  Renderer near;
  EXPECT_EQ(std::string(near.shaderDirectory), fs::current_path().string());
  EXPECT_STREQ(near.coreShaderArchive, "CORESHADERS.MAS");
  ASSERT_TRUE(Sys_ChangeFolder(deep.c_str()));
  Renderer far;
  EXPECT_STREQ(far.shaderDirectory, ".");

  ASSERT_TRUE(Sys_ChangeFolder(before.c_str()));
  EXPECT_TRUE(RemoveFolder(scratch));
}

TEST(BaseRenderer, QueriesGiveTheDefaultsOfAMachineWithoutDevice) {
  Renderer r;
  int w = -1, h = -1, fmt = -1;
  EXPECT_EQ(r.GetDesktopMode(&w, &h, &fmt), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(fmt, PIXEL_FORMAT_UNKNOWN);
  EXPECT_EQ(r.GetDesktopMode(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(r.GetColorWriteMask(), 15u);
  EXPECT_EQ(r.MakeResident(nullptr), 1);
  EXPECT_EQ(r.EnsureSectionBuffers(nullptr, 0), 1);
  EXPECT_EQ(r.PrepareMesh(nullptr), 1);
  EXPECT_EQ(r.GetTextureFormat(32, 1), PIXEL_FORMAT_UNKNOWN);
  EXPECT_EQ(r.Get16BitTargetFormat(), PIXEL_FORMAT_UNKNOWN);
  EXPECT_EQ(r.GetDisplayTextureFormat(1), PIXEL_FORMAT_UNKNOWN);
  int bits = -1, pf = -1, dev = -1;
  r.FromDeviceFormat(22, &bits, &pf);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(pf, PIXEL_FORMAT_UNKNOWN);
  r.ToDeviceFormat(&dev, 8, 32);
  EXPECT_EQ(dev, 0);
  int mips = -1;
  EXPECT_EQ(r.GetImageInfo("X.DDS", 0, &w, &h, &fmt, &mips), 0);
  EXPECT_EQ(fmt, PIXEL_FORMAT_UNKNOWN);
  EXPECT_EQ(mips, 0);
  EXPECT_FALSE(r.IsDdsImage("X.DDS", 0));
  EXPECT_EQ(r.GetDevice(), nullptr);
  // The one adapter of a machine without a device, named by the headless identifier.
  EXPECT_EQ(r.GetAdapterCount(), 0);
  EXPECT_EQ(r.EnumerateAdapters(0), 0);
  ASSERT_EQ(r.GetAdapterCount(), 1);
  EXPECT_STREQ(r.GetAdapter(0)->description, "ZEK headless");
  EXPECT_EQ(r.GetAdapter(0)->maxTextureWidth, 4096);
  EXPECT_EQ(r.GetAdapter(1), nullptr);
  char headless[40];
  r.FormatGuid(r.GetAdapter(0)->guid, headless, sizeof headless);
  EXPECT_STREQ(headless, "5A454B48-4541-444C-4553-530000000000");
  EXPECT_EQ(r.PresentFrame(), 0);
  EXPECT_EQ(r.HasCubeMaps(), 0);
  EXPECT_EQ(r.GetCompressedFormatCaps(), 0u);
  EXPECT_EQ(r.LockSurface(nullptr, 0, 0, 0), nullptr);
  char guid[40] = "untouched";
  const uint8_t id[16] = {1, 2, 3};
  r.FormatGuid(id, guid, sizeof guid);
  EXPECT_STREQ(guid, "01020300-0000-0000-0000-000000000000");
  r.SetShadowDarkness(0x7F000000u);
  EXPECT_EQ(r.GetShadowDarkness(), 0x7F000000u);
  EXPECT_EQ(r.GetShaderCount(), 0);
  EXPECT_EQ(r.GetShader(0), nullptr);
  EXPECT_EQ(r.GetVertexDeclarationByName("POSITION"), nullptr);
  r.fogActive = 1;
  EXPECT_EQ(r.CreateAPI(), 0);
  EXPECT_EQ(r.fogActive, 0);
}

TEST(BaseRenderer, RoundUpToPowerOfTwo) {
  Renderer r;
  const int cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {513, 1024}, {0, 1}, {-7, 1}, {1024, 1024}, {1 << 30, 1 << 30}};
  for (const auto &c : cases) {
    int v = c[0];
    r.RoundUpToPowerOfTwo(&v);
    EXPECT_EQ(v, c[1]) << c[0];
  }
  r.RoundUpToPowerOfTwo(nullptr);
}

TEST(BaseRenderer, SceneBracket) {
  Renderer r;
  EXPECT_EQ(r.BeginScene(0), 0);
  EXPECT_EQ(r.inScene, 1);
  EXPECT_EQ(r.BeginScene(0), 1);  // already open
  EXPECT_EQ(r.BeginScene(1), 1);  // forced: reaches the device, gives the previous state
  r.EndScene(0);
  EXPECT_EQ(r.inScene, 0);
  r.EndScene(0);  // nothing open: nothing happens
  EXPECT_EQ(r.inScene, 0);
  EXPECT_EQ(r.BeginScene(0), 0);
  r.EndScene(1);
  EXPECT_EQ(r.inScene, 0);
}

TEST(BaseRenderer, RenderViewDrawsFiveBucketsAndEmptiesThem) {
  BucketRecorder r;
  std::vector<std::unique_ptr<Shader>> shaders;
  Material materials[RENDER_BUCKETS];
  for (int b = 0; b < RENDER_BUCKETS; b++) {
    for (int i = 0; i < 100; i++) {  // grows past the first array
      shaders.emplace_back(new Shader("S", 1, "", ""));
      r.AddToBucket(b, shaders.back().get());
    }
    // The first shader of each bucket draws one material with two sections.
    Material &m = materials[b];
    m.SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    m.SetRenderFlags(0x900u + (uint32_t)b, 1);
    Shader *first = r.buckets[b].shaders[0];
    ASSERT_TRUE(first->AddBucketMaterial(&m, b));
    first->inBucket[b] = 1;
    m.inBucket = 1;
    MeshSection sections[2];
    ASSERT_TRUE(m.AddDrawSection(&sections[0]));
    ASSERT_TRUE(m.AddDrawSection(&sections[1]));
  }
  r.AddToBucket(RENDER_BUCKETS, shaders[0].get());  // out of range: ignored
  r.AddToBucket(0, nullptr);
  EXPECT_EQ(r.buckets[0].count, 100);
  EXPECT_EQ(r.buckets[3].shaders[99], shaders[399].get());

  r.RenderView(nullptr, nullptr, 0);
  const std::vector<std::pair<int, int>> want = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}};
  EXPECT_EQ(r.draws, want);
  ASSERT_EQ(r.renderFlags.size(), 5u);  // one material in each drawn bucket
  for (uint32_t b = 0; b < 5; b++) EXPECT_EQ(r.renderFlags[b], (std::vector<uint32_t>{0x900u + b, 0x60005u, 0u}));
  EXPECT_EQ(r.buckets[2].count, 100);  // kept without the clear argument
  EXPECT_EQ(materials[2].drawCount, 2);

  r.draws.clear();
  r.RenderView(nullptr, nullptr, 1);
  EXPECT_EQ(r.draws, want);
  for (int b = 0; b < 5; b++) {
    EXPECT_EQ(r.buckets[b].count, 0);
    EXPECT_EQ(materials[b].drawCount, 0);  // the sections and marks go with the bucket
    EXPECT_EQ(materials[b].inBucket, 0);
    EXPECT_EQ(shaders[b * 100]->bucketMaterialUsed[b], 0);
    EXPECT_EQ(shaders[b * 100]->inBucket[b], 0);
  }
  EXPECT_EQ(r.buckets[5].count, 100);  // bucket 5 is not part of a view's render
  EXPECT_EQ(materials[5].drawCount, 2);

  r.ReleaseShaders();
  EXPECT_EQ(r.buckets[5].count, 0);
  EXPECT_EQ(r.buckets[5].shaders, nullptr);
}

TEST(BaseRenderer, ShaderDirectoryAndArchiveAreCutTo255) {
  Renderer r;
  const std::string longName(400, 'D');
  r.SetShaderDirectory(longName.c_str());
  EXPECT_EQ(strlen(r.shaderDirectory), 255u);
  r.SetCoreShaderArchive("gfx.zek");
  EXPECT_STREQ(r.coreShaderArchive, "gfx.zek");
  r.SetCoreShaderArchive(nullptr);
  EXPECT_STREQ(r.coreShaderArchive, "");
}
