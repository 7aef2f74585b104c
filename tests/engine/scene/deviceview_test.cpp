// A view drawn on the recording device: its passes with their clears, depth writes and fog,
// the ghost's two passes around the fade material, and a frame that allocates nothing once the
// pools and caches have grown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/material.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/engine/scene/scene_helpers.h"
#include "tests/test_files.h"

// Counts the allocations made while counting is on (the frame check), through the sanitizer's
// allocation hooks: every test build runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));
#define ZEK_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};
#ifdef ZEK_COUNTS_ALLOCATIONS
void OnMalloc(const volatile void *, size_t) {
  if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
void OnFree(const volatile void *) {}
#endif
}  // namespace

namespace {

using Calls = std::vector<std::string>;

class DeviceViewTest : public DeviceTest {
protected:
  Scene *scene = nullptr;

  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<std::string> names = {"CORE.GFX", "CORELIT.VSH", "CORET0.PSH"}, texts;
    for (const std::string &n : names) texts.push_back(ReadFileText(std::string(ZEK_FIXTURES "/../../data/src/shaders/") + n));
    std::vector<MasPackItem> items;
    for (size_t i = 0; i < names.size(); i++) items.push_back({names[i].c_str(), texts[i].data(), (uint32_t)texts[i].size()});
    ASSERT_EQ(WriteMasFile("gfx.zek", items.data(), (int)items.size(), true), 0);
    Create(ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES);
    if (HasFatalFailure()) return;
    renderer->SetShaderDirectory(dir.c_str());
    renderer->SetCoreShaderArchive("gfx.zek");
    ASSERT_EQ(Select(800, 600), 0) << LastError();
  }
  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    DeviceTest::TearDown();
  }
  // A box around a centre, of one material with the lit core shader; blended or a ghost.
  void Box(const std::string &file, const char *material, float z, bool blended, uint32_t meshFlags = 0x20) {
    MeshWriter w;
    w.SetName("BOX");
    w.SetFlags(meshFlags);
    const int m = w.AddMaterial(material);
    w.GetMaterial(m)->SetShaderName(1, "L0DIFFUSET0");
    if (blended) w.GetMaterial(m)->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    const float lo[3] = {-0.5f, -0.5f, z - 0.5f}, hi[3] = {0.5f, 0.5f, z + 0.5f};
    AddBoxSection(w, m, lo, hi);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.Build(bytes, false), 0) << LastError();
    ASSERT_TRUE(WriteFileText((dir / file).string(), std::string(bytes.begin(), bytes.end())));
  }
  void Load(const std::string &text, int loadFlags = 0) {
    ASSERT_TRUE(WriteFileText((dir / "VIEW.SCN").string(), text));
    Sys_FlushPathCache();
    ASSERT_EQ(Scene::Create(&scene, "VIEW.SCN", loadFlags), 0) << LastError();
    View *v = scene->FindView("MAIN", nullptr);
    ASSERT_NE(v, nullptr);
    v->SetActive(true);
  }
  // The calls of one frame (scene bracket and views, no present).
  Calls Frame() {
    const size_t mark = Mark();
    Scene::RenderAll(false);
    return CallsSince(mark);
  }
  static std::vector<size_t> Where(const Calls &calls, const std::string &start) {
    std::vector<size_t> at;
    for (size_t i = 0; i < calls.size(); i++)
      if (calls[i].compare(0, start.size(), start) == 0) at.push_back(i);
    return at;
  }
};

const char kView[] = "VIEW=MAIN\n{\n  CLEAR=TRUE\n  COLOR=(10,20,30)\n  SIZE=(1,1)\n  CENTER=(0.5,0.5)\n}\n";

// The view's passes: a full clear before the far buckets, a depth-only clear before the solid
// world with depth writes on, blended sections without depth writes, fog on for the view's
// draws and off at its end; a second frame sends no state it already sent.
TEST_F(DeviceViewTest, PassesClearsDepthWritesAndFog) {
  Box("SOLID.VMH", "SOLID", 10.0f, false);
  Box("GLASS.VMH", "GLASS", 6.0f, true);
  Load(std::string("FOGMODE=(LINEAR)\nFOGCOLOR=(100,110,120)\nFOGIN=(5)\nFOGOUT=(50)\n") + kView +
       "INSTANCE=SOLID\n{\n  MESHFILE=SOLID.VMH\n}\nINSTANCE=GLASS\n{\n  MESHFILE=GLASS.VMH\n}\n");
  if (HasFatalFailure()) return;
  const Calls calls = Frame();
  const std::vector<size_t> clears = Where(calls, "Clear ");
  ASSERT_EQ(clears.size(), 2u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[clears[0]], "Clear 1 [0 0 800 600] TARGET|ZBUFFER 0xFF0A141E 1 0");
  EXPECT_EQ(calls[clears[1]], "Clear 1 [0 0 800 600] ZBUFFER 0xFF0A141E 1 0");
  const std::vector<size_t> draws = Where(calls, "DrawIndexed");
  ASSERT_EQ(draws.size(), 2u) << ::testing::PrintToString(calls);
  for (size_t d : draws) EXPECT_GT(d, clears[1]);
  // The depth write last set before each draw: on for the solid box, off for the glass.
  auto lastBefore = [&](size_t at, const std::string &start) {
    std::string found;
    for (size_t i = 0; i < at; i++)
      if (calls[i].compare(0, start.size(), start) == 0) found = calls[i];
    return found;
  };
  EXPECT_EQ(lastBefore(draws[0], "RenderState ZWRITE"), "RenderState ZWRITE 1");
  EXPECT_EQ(lastBefore(draws[1], "RenderState ZWRITE"), "RenderState ZWRITE 0");
  EXPECT_EQ(lastBefore(draws[1], "RenderState BLENDENABLE"), "RenderState BLENDENABLE 1");
  EXPECT_EQ(lastBefore(draws[0], "RenderState FOGENABLE"), "RenderState FOGENABLE 1");
  EXPECT_EQ(lastBefore(calls.size(), "RenderState FOGENABLE"), "RenderState FOGENABLE 0");
  EXPECT_EQ(Where(calls, "RenderState FOGCOLOR 0x00646E78").size(), 1u);
  // The fog range goes to c9 for the shaders.
  EXPECT_FLOAT_EQ(Rec()->vertexConstants[9][0], 1.0f / 45.0f);
  EXPECT_FLOAT_EQ(Rec()->vertexConstants[9][1], 50.0f / 45.0f);

  // The next frame draws the same and does not send the fog colour again.
  const Calls again = Frame();
  EXPECT_EQ(Where(again, "DrawIndexed").size(), 2u);
  EXPECT_TRUE(Where(again, "RenderState FOGCOLOR").empty()) << "sent once";
}

// The ghost (a scene loaded as one): its bucket is drawn where the fade material stands in
// bucket 4, first into depth alone, then in colour where its nearest surface is, and the depth
// test is put back.
TEST_F(DeviceViewTest, TheGhostIsDrawnInTwoPasses) {
  Box("GHOST.VMH", "GHOSTBODY", 10.0f, true, 0x40000020);
  Load(std::string(kView) + "INSTANCE=GHOST\n{\n  MESHFILE=GHOST.VMH\n}\n", SCENE_GHOST);
  if (HasFatalFailure()) return;
  const Calls calls = Frame();
  const std::vector<size_t> draws = Where(calls, "DrawIndexed");
  ASSERT_EQ(draws.size(), 2u) << ::testing::PrintToString(calls);
  const std::vector<size_t> masks = Where(calls, "RenderState COLORWRITE");
  const std::vector<size_t> zfunc = Where(calls, "RenderState ZFUNC");
  ASSERT_EQ(masks.size(), 2u) << ::testing::PrintToString(calls);
  ASSERT_EQ(zfunc.size(), 2u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[masks[0]], "RenderState COLORWRITE 0");
  EXPECT_EQ(calls[masks[1]], "RenderState COLORWRITE 15");
  EXPECT_EQ(calls[zfunc[0]], "RenderState ZFUNC 3");
  EXPECT_EQ(calls[zfunc[1]], "RenderState ZFUNC 2");
  // Depth pass: no colour, depth written; colour pass: equal depth only, nothing written.
  EXPECT_LT(masks[0], draws[0]);
  EXPECT_LT(draws[0], zfunc[0]);
  EXPECT_LT(zfunc[0], draws[1]);
  EXPECT_LT(masks[1], draws[1]);
  EXPECT_LT(draws[1], zfunc[1]);
}

// Once the pools and caches have grown, a frame allocates nothing.
TEST_F(DeviceViewTest, AFrameAllocatesNothingOnceWarm) {
  Box("SOLID.VMH", "SOLID", 10.0f, false);
  Box("GLASS.VMH", "GLASS", 6.0f, true);
  Load(std::string(kView) + "INSTANCE=SOLID\n{\n  MESHFILE=SOLID.VMH\n}\nINSTANCE=GLASS\n{\n  MESHFILE=GLASS.VMH\n}\n");
  if (HasFatalFailure()) return;
#ifndef ZEK_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted in sanitizer builds";
#else
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  ASSERT_TRUE(hooked);
  // The recorder keeps a log of every call; it is cleared so that only the program counts.
  for (int i = 0; i < 3; i++) {
    Scene::RenderAll(false);
    ASSERT_EQ(renderer->PresentFrame(), 0);
  }
  Rec()->calls.clear();
  Rec()->calls.shrink_to_fit();
  Rec()->calls.reserve(100000);
  Rec()->extra.reserve(Rec()->extra.size() + 100000);
  allocations = 0;
  countAllocations = true;
  void *volatile probe = malloc(16);  // the count itself works
  free(probe);
  const long own = allocations.load();
  Scene::RenderAll(false);
  countAllocations = false;
  EXPECT_EQ(own, 1);
  EXPECT_EQ(allocations.load() - own, 0);
  EXPECT_GT(Rec()->draws, 0);
#endif
}

}  // namespace
