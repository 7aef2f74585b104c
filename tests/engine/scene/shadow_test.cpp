// Shadow casters and projectors on the recording device: casters made by scene files (children
// folded into their parent's projector), shaders by level, the fixed shadow direction, the
// per-view drawing into the shadow textures with its static limit, gathering receivers (the
// triangle cache growing after an overflow), and the projection pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/light.h"
#include "engine/scene/mesh.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/shader.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/engine/scene/scene_helpers.h"
#include "tests/test_files.h"

namespace {

const char kScene[] = R"(INSTANCE=Ground
{
  MESHFILE=GROUND.VMH SHADOWRECEIVER=(TRUE,NONE)
}
INSTANCE=Car
{
  MOVEABLE=TRUE
  POS=(0,2,0)
  MESHFILE=BOX.VMH SHADOWCASTER=(DYNAMIC,TEXTURE,128,128,"")
  INSTANCE=Wheel
  {
    MOVEABLE=TRUE
    POS=(1,0,0)
    MESHFILE=BOX.VMH SHADOWCASTER=(DYNAMIC,TEXTURE,64,64,"")
  }
}
INSTANCE=Post
{
  POS=(6,0,0)
  MESHFILE=BOX.VMH SHADOWCASTER=(STATIC,NONE,128,0,"")
}
)";

// A flat grid of quads facing up at height 0, from -half to half in x and z.
std::vector<uint8_t> GridFile(int cellsX, int cellsZ, float half) {
  MeshWriter w;
  w.SetName("GRID");
  const int s = w.AddSection(w.AddMaterial("GROUNDMAT"), false);
  for (int z = 0; z <= cellsZ; z++)
    for (int x = 0; x <= cellsX; x++)
      w.AddVertex(s, Vertex(-half + 2 * half * x / cellsX, 0.0f, -half + 2 * half * z / cellsZ));
  for (int z = 0; z < cellsZ; z++)
    for (int x = 0; x < cellsX; x++) {
      const int a = z * (cellsX + 1) + x, b = a + 1, c = a + cellsX + 1, d = c + 1;
      // (a - b) x (c - b) faces up for this winding.
      w.AddTriangle(s, c, a, b);
      w.AddTriangle(s, c, b, d);
    }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
  return bytes;
}

class ShadowTest : public DeviceTest {
protected:
  Scene *scene = nullptr;
  View *view = nullptr;

  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // Every shader file and program of the sample content, as the game reads them.
    std::vector<std::string> names, texts;
    for (const auto &e : std::filesystem::directory_iterator(ZEK_FIXTURES "/../../data/src/shaders")) {
      names.push_back(e.path().filename().string());
      texts.push_back(ReadFileText(e.path().string()));
    }
    std::vector<MasPackItem> items;
    for (size_t i = 0; i < names.size(); i++) items.push_back({names[i].c_str(), texts[i].data(), (uint32_t)texts[i].size()});
    ASSERT_EQ(WriteMasFile("gfx.zek", items.data(), (int)items.size(), true), 0);
    Create(ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES);
    if (HasFatalFailure()) return;
    renderer->SetShaderDirectory(dir.c_str());
    renderer->SetCoreShaderArchive("gfx.zek");
    ASSERT_EQ(Select(800, 600), 0) << LastError();
    Write("BOX.VMH", BoxFile("BOXMAT"));
    Write("GROUND.VMH", GridFile(1, 1, 20.0f));
  }
  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    DeviceTest::TearDown();
  }
  void Write(const char *name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), std::string(bytes.begin(), bytes.end())));
  }
  int Load(const std::string &text, int loadFlags = SCENE_STATIC_CASTERS | SCENE_MOVABLE_CASTERS) {
    EXPECT_TRUE(WriteFileText((dir / "SHADOW.SCN").string(), text));
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    return Scene::Create(&scene, "SHADOW.SCN", loadFlags);
  }
  Mesh *MeshOf(const char *instance) {
    Instance *i = scene->FindInstance(instance, nullptr);
    return i ? static_cast<Mesh *>(i->meshes.ItemAt(0)) : nullptr;
  }
  // A view looking straight down from above the origin that draws shadows.
  void MakeView() {
    ASSERT_EQ(scene->CreateView(&view, "TOP", 0), 0);
    view->flags |= VIEW_ACTIVE | VIEW_SHADOWS | VIEW_CLEAR;
    view->SetViewport(0, 0, 800, 600, 0);
    view->SetClipPlanes(1.0f, 500.0f);
    view->SetPositionOrientation(0, -40, 0, -1.5707963f, 0, 0);
    view->UpdateMatrices(VIEW_UPDATE_ALL);
  }
  // How many triangle-list draws from the start of a buffer with exactly that many triangles.
  int DrawsOf(size_t mark, int triangles) {
    const std::string start = "Draw 4 start 0 primitives " + std::to_string(triangles);
    int n = 0;
    for (const std::string &l : CallsLike(mark, start))
      if (l.size() == start.size() || l[start.size()] == ' ') n++;
    return n;
  }
  void Down() {
    const float down[3] = {0.0f, -1.0f, 0.0f};
    scene->SetShadowDirection(down);
  }
};

TEST_F(ShadowTest, SceneFileCastersFoldChildrenIntoTheParentsProjector) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  ShadowCaster *car = MeshOf("CAR")->caster;
  Instance *carInstance = scene->FindInstance("CAR", nullptr);
  Instance *wheelInstance = scene->FindInstance("WHEEL", nullptr);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(wheelInstance, nullptr);
  ShadowCaster *wheel = static_cast<Mesh *>(wheelInstance->meshes.ItemAt(0))->caster;
  ShadowCaster *post = MeshOf("POST")->caster;
  ASSERT_NE(wheel, nullptr);
  ASSERT_NE(post, nullptr);
  // The car's list holds the car alone: its wheel draws into the car's projector.
  EXPECT_EQ(scene->casters[1].Count(), 1);
  EXPECT_TRUE(scene->casters[1].Contains(car));
  EXPECT_TRUE(scene->casters[0].Contains(post));
  EXPECT_EQ(wheel->parent, car);
  EXPECT_EQ(wheel->projector, nullptr);
  EXPECT_TRUE(wheel->flags & CASTER_CHILD);
  EXPECT_EQ(wheel->TargetProjector(), car->projector);
  EXPECT_EQ(wheel->id, car->id + 1);
  // Kinds: the car's texture and dynamic words, the post's static instance.
  EXPECT_EQ(car->flags & (CASTER_INITIALISED | CASTER_TEXTURE | CASTER_DYNAMIC | CASTER_STATIC),
            CASTER_INITIALISED | CASTER_TEXTURE | CASTER_DYNAMIC);
  EXPECT_EQ(post->flags & (CASTER_TEXTURE | CASTER_DYNAMIC | CASTER_STATIC), (uint32_t)CASTER_STATIC);
  ASSERT_NE(car->projector, nullptr);
  EXPECT_TRUE(car->projector->flags & PROJECTOR_DYNAMIC);
  EXPECT_FALSE(post->projector->flags & PROJECTOR_DYNAMIC);
  EXPECT_TRUE(car->projector->flags & PROJECTOR_TARGET);
  EXPECT_EQ(car->projector->width, 128);
  EXPECT_EQ(post->projector->height, 64) << "a size of 0 gets a 64-pixel target";
  EXPECT_EQ(car->projector->owner, carInstance);
  EXPECT_FLOAT_EQ(car->projector->fade, 0.03f);

  // Detached, the wheel gets its own projector in the movable list; attached again, it drops it.
  ASSERT_EQ(carInstance->DetachChild(wheelInstance), 0);
  EXPECT_EQ(wheel->parent, nullptr);
  EXPECT_NE(wheel->projector, nullptr);
  EXPECT_TRUE(scene->casters[1].Contains(wheel));
  EXPECT_FALSE(wheel->flags & CASTER_CHILD);
  ASSERT_EQ(carInstance->AttachChild(wheelInstance), 0);
  EXPECT_EQ(wheel->projector, nullptr);
  EXPECT_FALSE(scene->casters[1].Contains(wheel));
  EXPECT_EQ(wheel->parent, car);

  // Without caster flags the keys make nothing.
  ASSERT_EQ(Load(kScene, 0), 0);
  EXPECT_EQ(MeshOf("CAR")->caster, nullptr);
  EXPECT_EQ(scene->casters[0].Count() + scene->casters[1].Count(), 0);
}

TEST_F(ShadowTest, ShadersFollowTheRenderersLevelAndTheCastersKind) {
  ASSERT_EQ(Load("INSTANCE=Box\n{\n  MESHFILE=BOX.VMH\n}\n"), 0) << LastError();
  Instance *box = scene->FindInstance("BOX", nullptr);
  Mesh *mesh = MeshOf("BOX");
  struct Case {
    int level;
    uint32_t kind;
    const char *caster;
    const char *projector;
  } cases[] = {
      {1032, CASTER_KIND_TEXTURE, "L1SHADOWDRAWTEX", "L1SHADOWPROJECT"},
      {514, 0, "L1SHADOWDRAW", "L1SHADOWPROJECT"},
      {257, CASTER_KIND_TEXTURE, "L0SHADOWDRAWTEX", "L0SHADOWPROJECT"},
      {257, 0, "L0SHADOWDRAW", "L0SHADOWPROJECT"},
  };
  const int kept = R()->shaderLevel;
  for (const Case &c : cases) {
    R()->shaderLevel = c.level;
    ASSERT_EQ(scene->CreateShadowCaster(mesh, box, 128, 128, c.kind), 0) << LastError();
    ShadowCaster *caster = mesh->caster;
    ASSERT_NE(caster->shader, nullptr) << c.caster;
    EXPECT_STREQ(caster->shader->name, c.caster);
    ASSERT_NE(caster->projector->shader, nullptr);
    EXPECT_STREQ(caster->projector->shader->name, c.projector);
    EXPECT_STREQ(caster->projector->bumpShader->name, c.level == 257 ? "L0SHADOWPROJECTBUMPSTRIP" : "L1SHADOWPROJECTBUMPSTRIP");
    // Making it again replaces the caster: the list holds one.
    EXPECT_EQ(scene->casters[0].Count(), 1);
  }
  R()->shaderLevel = kept;
}

TEST_F(ShadowTest, FixedDirectionReachesEveryCasterAndZeroGivesTheLightBack) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  ShadowCaster *car = MeshOf("CAR")->caster;
  ShadowCaster *wheel = static_cast<ShadowCaster *>(car->children.ItemAt(0));
  ASSERT_NE(wheel, nullptr);
  const float slant[3] = {0.6f, -0.8f, 0.0f};
  scene->SetShadowDirection(slant);
  for (ShadowCaster *c : {car, wheel, MeshOf("POST")->caster}) {
    EXPECT_TRUE(c->flags & CASTER_FIXED_DIRECTION);
    EXPECT_EQ(c->fixedDirection[0], 0.6f);
  }
  car->UpdateProjector();
  EXPECT_NEAR(car->projector->direction[0], 0.6f, 1e-5f);
  EXPECT_NEAR(car->projector->direction[1], -0.8f, 1e-5f);
  // The projector sits over the car's centre, its eye far back along the direction.
  float centre[3];
  MeshOf("CAR")->GetCenter(&centre[0], &centre[1], &centre[2]);
  EXPECT_NEAR(car->projector->position[1], centre[1], 1e-4f);
  const float zero[3] = {0, 0, 0};
  scene->SetShadowDirection(zero);
  EXPECT_FALSE(car->flags & CASTER_FIXED_DIRECTION);
  EXPECT_FALSE(wheel->flags & CASTER_FIXED_DIRECTION);
  // Back on the scene's sun.
  Light *sun = scene->FirstDirectionalLight();
  ASSERT_NE(sun, nullptr);
  car->UpdateProjector();
  for (int k = 0; k < 3; k++) EXPECT_NEAR(car->projector->direction[k], sun->worldDirection[k], 1e-5f);
}

// A light that goes takes no caster with it: they follow the scene's next sun, and a scene that
// brings its own sun replaces the default light under the casters that followed it.
TEST_F(ShadowTest, CastersOfALightThatGoesFollowTheNextSun) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  ShadowCaster *car = MeshOf("CAR")->caster;
  ShadowCaster *wheel = static_cast<ShadowCaster *>(car->children.ItemAt(0));
  ASSERT_NE(wheel, nullptr);
  Light *old = car->light;
  ASSERT_NE(old, nullptr);
  Light *sun = nullptr;
  ASSERT_EQ(scene->CreateLight(&sun, "SUN2", LIGHT_DIRECTIONAL, LIGHT_CREATE_ACTIVE), 0);
  if (old == scene->FirstDirectionalLight()) {
    scene->DestroyLight(old);
  }
  EXPECT_EQ(car->light, scene->FirstDirectionalLight());
  EXPECT_EQ(wheel->light, car->light);
  EXPECT_NE(car->light, nullptr);
  MakeView();
  scene->UpdateCasters(view);
}

TEST_F(ShadowTest, FrameDrawsCastersIntoTheirTexturesAndProjectsThemOntoTheGround) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  Down();
  MakeView();
  ShadowCaster *car = MeshOf("CAR")->caster;
  ShadowCaster *post = MeshOf("POST")->caster;
  size_t mark = Mark();
  ASSERT_EQ(scene->Render(false), 0);
  EXPECT_TRUE(car->flags & CASTER_DRAWN);
  EXPECT_TRUE(post->flags & CASTER_DRAWN);
  EXPECT_EQ(scene->shadowRenders, 2);
  // The top of the ground (two triangles facing up) is gathered, cut to each footprint; its
  // sides and bottom are not. The ground's diagonal runs through the middle of the car's
  // footprint, which it splits into two triangles, and across the post's, split into a
  // triangle and a pentagon (three triangles).
  EXPECT_EQ(car->projector->usedVertices, 6);
  EXPECT_EQ(post->projector->usedVertices, 12);
  // Both shadows are drawn as triangle lists from their caches.
  EXPECT_EQ(DrawsOf(mark, 2), 1);
  EXPECT_EQ(DrawsOf(mark, 4), 1);
  // The casters' meshes went into targets (the car with its wheel, the post), then the view
  // drew on the screen again.
  std::vector<std::string> targets = CallsLike(mark, "RenderTarget 0");
  ASSERT_GE(targets.size(), 3u);
  int offscreen = 0;
  for (const std::string &t : targets)
    if (t.find("backbuffer") == std::string::npos) offscreen++;
  EXPECT_EQ(offscreen, 2);
  EXPECT_NE(targets.back().find("backbuffer"), std::string::npos);

  // Next frame: the static post is not drawn again, the movable car is.
  mark = Mark();
  ASSERT_EQ(scene->Render(false), 0);
  EXPECT_EQ(scene->shadowRenders, 1);
  // A hidden car casts no shadow.
  scene->FindInstance("CAR", nullptr)->Hide();
  EXPECT_EQ(car->CheckReceivers(), 128);
  EXPECT_EQ(static_cast<ShadowCaster *>(car->children.ItemAt(0))->CheckReceivers(), 0) << "children always answer 0";
  car->flags &= ~CASTER_ENABLED;
  scene->FindInstance("CAR", nullptr)->Show();
  EXPECT_EQ(car->CheckReceivers(), 128);
}

// The shadow texture is magnified on the ground: it is sampled filtered even when the material
// drawn before left its sampler unfiltered, or the shadow's edge shows the texels as steps.
TEST_F(ShadowTest, ProjectionsSampleTheShadowTextureFiltered) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  Down();
  MakeView();
  ASSERT_EQ(scene->Render(false), 0);
  ASSERT_EQ(R()->BeginScene(0), 0);
  R()->samplers[0].SetFiltering(0);
  const size_t mark = Mark();
  R()->DrawProjectors(scene, view);
  R()->EndScene(0);
  const std::string linear = std::to_string(SYS_GFX_FILTER_LINEAR);
  std::string mag, min;
  int draws = 0;
  for (const std::string &l : CallsSince(mark)) {
    if (l.rfind("SamplerState 0 MAGFILTER ", 0) == 0) mag = l.substr(25);
    if (l.rfind("SamplerState 0 MINFILTER ", 0) == 0) min = l.substr(25);
    if (l.rfind("Draw 4 ", 0) == 0) {
      draws++;
      EXPECT_EQ(mag, linear) << l;
      EXPECT_EQ(min, linear) << l;
    }
  }
  EXPECT_EQ(draws, 2) << "the car's and the post's projections";
}

TEST_F(ShadowTest, StaticCastersAreLimitedPerView) {
  std::string text = "INSTANCE=Ground\n{\n  MESHFILE=GROUND.VMH SHADOWRECEIVER=(TRUE,NONE)\n}\n";
  for (int i = 0; i < 10; i++)
    text += "INSTANCE=Post" + std::to_string(i) + "\n{\n  POS=(" + std::to_string(i * 3 - 15) +
            ",0,0)\n  MESHFILE=BOX.VMH SHADOWCASTER=(STATIC,NONE,64,64,\"\")\n}\n";
  ASSERT_EQ(Load(text), 0) << LastError();
  Down();
  MakeView();
  ASSERT_EQ(scene->casters[0].Count(), 10);
  ASSERT_EQ(scene->Render(false), 0);
  int drawn = 0;
  for (PtrListNode *n = scene->casters[0].head; n; n = n->next)
    if (static_cast<ShadowCaster *>(n->item)->flags & CASTER_DRAWN) drawn++;
  EXPECT_EQ(drawn, 8);
  // The two left over are drawn in the next view.
  ASSERT_EQ(scene->Render(false), 0);
  drawn = 0;
  for (PtrListNode *n = scene->casters[0].head; n; n = n->next)
    if (static_cast<ShadowCaster *>(n->item)->flags & CASTER_DRAWN) drawn++;
  EXPECT_EQ(drawn, 10);
  EXPECT_EQ(scene->shadowRenders, 2);
}

// The receivers' triangles are cut to the projector's footprint: a ground of two 40 m triangles
// (cut through the footprint by its diagonal, or not) and one of 1 m cells (most cells whole)
// give the same covered area, the whole footprint and little more, and nothing far outside it.
TEST_F(ShadowTest, GatheredGroundIsCutToTheFootprintAndCoversAllOfIt) {
  struct Case {
    int cells;
    float x, z;
  } cases[] = {{1, 0, 0}, {1, 6, 0}, {1, 3, -9}, {40, 0, 0}, {40, 6.3f, 2.7f}};
  // The footprint lies well inside the ground: within 20 m of the middle.
  for (const Case &c : cases) {
    SCOPED_TRACE("cells " + std::to_string(c.cells) + " at " + std::to_string(c.x) + " " + std::to_string(c.z));
    Write("GROUND.VMH", GridFile(c.cells, c.cells, 20.0f));
    ASSERT_EQ(Load(kScene), 0) << LastError();
    Down();
    Projector *p = MeshOf("POST")->caster->projector;
    const float centre[3] = {c.x, 1.0f, c.z}, down[3] = {0, -1, 0};
    p->SetPosition(centre);
    p->SetRadius(2.0f);
    p->SetDirection(down, 0.0f);
    p->flags |= PROJECTOR_REGATHER;
    ASSERT_EQ(p->Gather(&scene->receivers[1], &scene->receivers[0], nullptr), 0);
    ASSERT_GT(p->usedVertices, 0);
    ASSERT_EQ(p->usedVertices % 3, 0);
    // The texture's footprint on the ground: the projector frustum's section at height 0.
    p->UpdateFrustumCorners();
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (int k = 0; k < 4; k++) {
      const float *n = p->frustum[k], *f = p->frustum[4 + k];
      const float t = n[1] / (n[1] - f[1]);
      const float at[2] = {n[0] + t * (f[0] - n[0]), n[2] + t * (f[2] - n[2])};
      for (int a = 0; a < 2; a++) lo[a] = std::min(lo[a], at[a]), hi[a] = std::max(hi[a], at[a]);
    }
    const float slack[2] = {0.05f * (hi[0] - lo[0]), 0.05f * (hi[1] - lo[1])};
    renderer->LockVertexBuffer(p->cache, 0, p->cacheCapacity, 0);
    const uint8_t *bytes = p->cache->lockedSingle ? p->cache->lockedSingle : p->cache->lockedStreams[0];
    const ProjectorVertex *v = reinterpret_cast<const ProjectorVertex *>(bytes);
    ASSERT_NE(v, nullptr);
    double area = 0.0;
    int outside = 0;
    for (int i = 0; i < p->usedVertices; i += 3) {
      const float *a = v[i].position, *b = v[i + 1].position, *d = v[i + 2].position;
      area += 0.5 * fabs((double)(b[0] - a[0]) * (d[2] - a[2]) - (double)(d[0] - a[0]) * (b[2] - a[2]));
      for (int k = 0; k < 3; k++) {
        const float *q = v[i + k].position;
        EXPECT_FLOAT_EQ(q[1], 0.0f);
        if (q[0] < lo[0] - slack[0] || q[0] > hi[0] + slack[0] || q[2] < lo[1] - slack[1] || q[2] > hi[1] + slack[1])
          outside++;
      }
    }
    renderer->UnlockVertexBuffer(p->cache, 0);
    EXPECT_EQ(outside, 0);
    // All of the footprint, a few texels wider at most.
    const double footprint = (double)(hi[0] - lo[0]) * (hi[1] - lo[1]);
    EXPECT_GE(area, footprint * 0.999);
    EXPECT_LE(area, footprint * 1.1);
  }
}

TEST_F(ShadowTest, TriangleCacheGrowsByTheOverflowAndGathersAgainAtOnce) {
  // 60 quads: 120 triangles under the projector.
  Write("GROUND.VMH", GridFile(10, 6, 3.0f));
  ASSERT_EQ(Load(kScene), 0) << LastError();
  Down();
  ShadowCaster *post = MeshOf("POST")->caster;
  Projector *p = post->projector;
  // Over the grid, wide enough to take all of it.
  const float centre[3] = {0, 5, 0};
  p->SetPosition(centre);
  p->SetRadius(10.0f);
  const float down[3] = {0, -1, 0};
  p->SetDirection(down, 0.0f);
  EXPECT_EQ(p->cacheCapacity, 300);
  p->flags |= PROJECTOR_REGATHER;
  EXPECT_EQ(p->Gather(&scene->receivers[1], &scene->receivers[0], nullptr), 0);
  EXPECT_EQ(p->cacheCapacity, 360);
  EXPECT_EQ(p->usedVertices, 360);
  EXPECT_EQ(p->overflow, 0);
  // A switched-off projector gathers nothing.
  p->SetOff();
  p->flags |= PROJECTOR_REGATHER;
  EXPECT_EQ(p->Gather(&scene->receivers[1], &scene->receivers[0], nullptr), 16);
  // Its gathers are spaced by the interval: a second call within it keeps the cache.
  p->SetOn();
  p->interval = 1000.0f;
  p->usedVertices = 0;
  p->flags |= PROJECTOR_REGATHER;
  EXPECT_EQ(p->Gather(&scene->receivers[1], &scene->receivers[0], nullptr), 16);
}

TEST_F(ShadowTest, ProjectorPlacementConeAndClipPlanes) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  Projector *p = MeshOf("POST")->caster->projector;
  p->SetRadius(2.0f);
  EXPECT_FLOAT_EQ(p->extent, 2.6f);
  EXPECT_NEAR(p->cone, 2.0f * atan2f(2.6f, 5000.0f), 1e-6f);
  EXPECT_FLOAT_EQ(p->view->nearClip, 5000.0f - 5.0f);
  EXPECT_FLOAT_EQ(p->view->farClip, 5000.0f + 200.0f);
  const float pos[3] = {3, 4, 5}, dir[3] = {0, 0, 2};
  p->SetDirection(dir, 0.0f);
  p->SetPosition(pos);
  p->UpdateView();
  // The eye sits `offset` behind the position; the position is straight ahead of it.
  EXPECT_NEAR(p->view->eye[2], 5.0f - 5000.0f, 1e-2f);
  EXPECT_NEAR(p->direction[2], 1.0f, 1e-6f);
  float dot = 0;
  for (int k = 0; k < 3; k++) dot += p->up[k] * p->direction[k];
  EXPECT_NEAR(dot, 0.0f, 1e-6f);
  // The projected texture coordinates of the position are the centre of the texture.
  float c[8][4], d[4];
  ProjectorConstants(p, c, d);
  float v[4], t[4];
  const float pw[4] = {3, 4, 5, 1};
  for (int j = 0; j < 4; j++) v[j] = pw[0] * c[4 + j][0] + pw[1] * c[4 + j][1] + pw[2] * c[4 + j][2] + pw[3] * c[4 + j][3];
  for (int j = 0; j < 4; j++) t[j] = v[0] * c[j][0] + v[1] * c[j][1] + v[2] * c[j][2] + v[3] * c[j][3];
  EXPECT_NEAR(t[0] / t[3], 0.5f, 0.01f);
  EXPECT_NEAR(t[1] / t[3], 0.5f, 0.01f);
  EXPECT_EQ(d[2], p->direction[2]);
}

TEST_F(ShadowTest, TexturedProjectorsNearestWithinTheLimitFocusFirst) {
  std::vector<uint32_t> pixels(16 * 16, 0xFFFF0000u);
  const ImageView image = {reinterpret_cast<uint8_t *>(pixels.data()), 16 * 4, 16, 16, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  ASSERT_TRUE(EncodeTgaImage(&tga, image, 32, false));
  Write("SPOT.TGA", tga);
  // Six lamps along x, each throwing its picture down onto the ground below it.
  std::string text = "VIEW=Top\n{\n  CLEAR=TRUE\n  CLIPPLANES=(1,500)\n  FOV=(90,90)\n  SIZE=(800,600)\n}\n"
                     "INSTANCE=Ground\n{\n  MESHFILE=GROUND.VMH SHADOWRECEIVER=(TRUE,NONE)\n}\n";
  for (int i = 0; i < 6; i++)
    text += "INSTANCE=Lamp" + std::to_string(i) + "\n{\n  POS=(" + std::to_string(i * 3) +
            ",8,0)\n  MESHFILE=BOX.VMH\n  PROJECTOR=Spot\n  {\n    POS=(" + std::to_string(i * 3) +
            ",5,0)\n    DIR=(0,-1,0)\n    RADIUS=(1)\n    OFFSET=(100)\n    FILTER=SHADOW\n    TEXMAP=SPOT.TGA\n  }\n}\n";
  Write("GROUND.VMH", GridFile(20, 20, 20.0f));
  ASSERT_EQ(Load(text, 0), 0) << LastError();
  ASSERT_EQ(scene->projectors[0].Count(), 6);
  View *top = scene->FindView("TOP", nullptr);
  ASSERT_NE(top, nullptr);
  top->SetActive(true);
  top->SetPositionOrientation(0, -40, 0, -1.5707963f, 0, 0);
  scene->SetProjectorLimit(4);
  // The farthest lamp belongs to the focus object.
  scene->SetFocusInstance(scene->FindInstance("LAMP5", nullptr));
  const size_t mark = Mark();
  ASSERT_EQ(scene->Render(false), 0);
  std::vector<int> drawn;
  for (PtrListNode *n = scene->projectors[0].head; n; n = n->next) {
    Projector *p = static_cast<Projector *>(n->item);
    if (!p->gathered) continue;
    drawn.push_back(p->id);
    EXPECT_GT(p->sectionCount, 0) << p->id;
  }
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 5}));
  // Each kept lamp draws the ground sections under it with its projection shader.
  EXPECT_GE(CallsLike(mark, "DrawIndexed").size(), 4u + 1u);
  // Without the view's shadow flag nothing is thrown.
  for (PtrListNode *n = scene->projectors[0].head; n; n = n->next) static_cast<Projector *>(n->item)->gathered = false;
  top->flags &= ~VIEW_DRAW_SHADOWS;
  ASSERT_EQ(scene->Render(false), 0);
  for (PtrListNode *n = scene->projectors[0].head; n; n = n->next)
    EXPECT_FALSE(static_cast<Projector *>(n->item)->gathered);
}

TEST_F(ShadowTest, LostDeviceDropsCachesTargetsAndParticleBuffersAndTheNextFrameRemakesThem) {
  ASSERT_EQ(Load(kScene), 0) << LastError();
  Down();
  MakeView();
  ParticleMeshDesc desc;
  desc.flags = PARTICLE_PLANE;
  desc.count = 4;
  SafeCopy(desc.name, "SPARKS");
  ParticleMesh *sparks = nullptr;
  ASSERT_EQ(scene->AddParticleMesh(&sparks, desc, false), 0) << LastError();
  sparks->Activate(0);
  ASSERT_EQ(scene->Render(false), 0);
  ShadowCaster *car = MeshOf("CAR")->caster;
  ASSERT_GT(car->projector->usedVertices, 0);
  ASSERT_TRUE(car->projector->flags & PROJECTOR_TARGET);
  ASSERT_NE(sparks->section.vertexBuffer, nullptr);

  SysGfxRecorder *rec = Rec();
  rec->presentResults = {SYS_GFX_DEVICE_LOST};
  rec->cooperativeLevels = {SYS_GFX_DEVICE_NOT_RESET};
  EXPECT_EQ(R()->PresentFrame(), -2);
  // The device's copies went: the projector gathers again into a new cache and draws its target anew.
  EXPECT_EQ(car->projector->cache, nullptr);
  EXPECT_EQ(car->projector->usedVertices, 0);
  EXPECT_FALSE(car->projector->flags & PROJECTOR_TARGET);
  EXPECT_TRUE(car->projector->flags & PROJECTOR_REGATHER);
  EXPECT_EQ(sparks->section.vertexBuffer, nullptr);
  EXPECT_EQ(sparks->liveCount, 0);

  ASSERT_EQ(scene->Render(false), 0);
  EXPECT_TRUE(car->projector->flags & PROJECTOR_TARGET);
  EXPECT_EQ(car->projector->usedVertices, 6);
  EXPECT_TRUE(car->flags & CASTER_DRAWN);
  sparks->Activate(0);
  ASSERT_EQ(scene->Render(false), 0);
  EXPECT_NE(sparks->section.vertexBuffer, nullptr);
}

TEST_F(ShadowTest, ImageModeThrowsTheCastersOwnPictureWithoutATarget) {
  std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
  const ImageView image = {reinterpret_cast<uint8_t *>(pixels.data()), 16 * 4, 16, 16, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  ASSERT_TRUE(EncodeTgaImage(&tga, image, 32, false));
  Write("BLOB.TGA", tga);
  ASSERT_EQ(Load("INSTANCE=Ground\n{\n  MESHFILE=GROUND.VMH SHADOWRECEIVER=(TRUE,NONE)\n}\n"
                 "INSTANCE=Post\n{\n  MESHFILE=BOX.VMH SHADOWCASTER=(STATIC,TEXTURE,64,64,\"BLOB.TGA\")\n}\n"),
            0)
      << LastError();
  Down();
  MakeView();
  ShadowCaster *post = MeshOf("POST")->caster;
  ASSERT_TRUE(post->flags & CASTER_OWN_IMAGE);
  scene->UseShadowImages(true);
  EXPECT_TRUE(post->flags & CASTER_IMAGE_MODE);
  EXPECT_FALSE(post->projector->flags & PROJECTOR_TARGET);
  size_t mark = Mark();
  ASSERT_EQ(scene->Render(false), 0);
  // Nothing is drawn into a target, yet the picture is thrown onto the ground.
  for (const std::string &t : CallsLike(mark, "RenderTarget 0")) EXPECT_NE(t.find("backbuffer"), std::string::npos) << t;
  EXPECT_EQ(DrawsOf(mark, post->projector->usedVertices / 3), 1);
  EXPECT_GT(post->projector->usedVertices, 0);
  // Back to drawn shadows: the target is made again and drawn into.
  scene->UseShadowImages(false);
  EXPECT_TRUE(post->projector->flags & PROJECTOR_TARGET);
  post->flags &= ~CASTER_DRAWN;
  mark = Mark();
  ASSERT_EQ(scene->Render(false), 0);
  EXPECT_TRUE(post->flags & CASTER_DRAWN);
  EXPECT_EQ(DrawsOf(mark, post->projector->usedVertices / 3), 1);
}

}  // namespace
