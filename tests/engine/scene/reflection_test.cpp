// Reflection mappers on the recording device: the views by kind with their cube faces, targets
// named by index, the update rate and static switch, materials that show a mapper, the
// reflective shader, refusals, and the target after a lost device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/shader.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "engine/timer.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/engine/scene/scene_helpers.h"
#include "tests/test_files.h"

namespace {

// The mappers come after the instances they name: the car's material, read before its mapper
// existed, takes it (and the reflective shader) once the file is read.
const char kMappers[] = R"(INSTANCE=Post
{
  POS=(5,0,0)
  MESHFILE=BOX.VMH
}
INSTANCE=Car
{
  MOVEABLE=TRUE
  MESHFILE=BALL.VMH
}
REFLECTIONMAPPER=Dome
{
  TEXTURESIZE=(64)
  TYPE=SPHERICAL
  TEXTURESIZE=(32)
}
REFLECTIONMAPPER=CarMap
{
  TYPE=CUBIC
  UPDATERATE=(0.5)
  STATICSWITCH=(50)
  TRACKINGINS=Car
  REFLECTOR=Post
}
)";

// A box whose material shows the mapper named by its second, cube-map stage.
std::vector<uint8_t> ReflectiveBox(const char *material, const char *mapper) {
  MeshWriter w;
  w.SetName("BALL");
  const int m = w.AddMaterial(material);
  Material *mat = w.GetMaterial(m);
  EXPECT_EQ(mat->CreateStages(2), 0);
  mat->GetStage(0)->mapType = MAP_NONE;
  mat->GetStage(1)->SetName(mapper, STAGE_RENDER_TARGET);
  mat->GetStage(1)->mapType = MAP_CUBE;
  for (int level = 1; level <= MATERIAL_LEVELS; level++) {
    mat->SetFirstStage(level, 0);
    mat->SetLevelStageCount(level, 2);
  }
  const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
  AddBoxSection(w, m, lo, hi);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
  return bytes;
}

class ReflectionTest : public DeviceTest {
protected:
  Scene *scene = nullptr;
  View *eye = nullptr;

  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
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
    Write("BALL.VMH", ReflectiveBox("BALL_RREFLECT", "CARMAP"));
  }
  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    DeviceTest::TearDown();
  }
  void Write(const char *name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), std::string(bytes.begin(), bytes.end())));
  }
  int Load(const std::string &text) {
    EXPECT_TRUE(WriteFileText((dir / "REFL.SCN").string(), text));
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    return Scene::Create(&scene, "REFL.SCN", 0);
  }
  // The eye's view, placed at (x, y, z).
  void Eye(float x, float y, float z) {
    if (!eye) {
      ASSERT_EQ(scene->CreateView(&eye, "EYE", 0), 0);
      eye->SetViewport(0, 0, 800, 600, 0);
    }
    eye->SetPositionOrientation(-x, -y, -z, 0, 0, 0);
    eye->UpdateMatrices(VIEW_UPDATE_ALL);
  }
  size_t FaceTargets(size_t mark) {
    size_t n = 0;
    for (const std::string &l : CallsLike(mark, "RenderTarget 0"))
      if (l.find("backbuffer") == std::string::npos) n++;
    return n;
  }
};

TEST_F(ReflectionTest, BlocksMakeMappersWithTheirViewsAndTargetsByIndex) {
  ASSERT_EQ(Load(kMappers), 0) << LastError();
  ASSERT_EQ(scene->mappers.Count(), 2);
  ReflectionMapper *dome = scene->FindReflectionMapper("dome");
  ReflectionMapper *car = scene->FindReflectionMapper("CARMAP");
  ASSERT_NE(dome, nullptr);
  ASSERT_NE(car, nullptr);
  // Keys before TYPE have no mapper; those after it do.
  EXPECT_EQ(dome->textureSize, 32);
  EXPECT_EQ(dome->flags & (MAPPER_SPHERICAL | MAPPER_CUBIC), (uint32_t)MAPPER_SPHERICAL);
  EXPECT_EQ(car->flags & (MAPPER_SPHERICAL | MAPPER_CUBIC | MAPPER_TRACKING), (uint32_t)(MAPPER_CUBIC | MAPPER_TRACKING));
  EXPECT_FLOAT_EQ(car->updateRate, 0.5f);
  EXPECT_FLOAT_EQ(car->staticSwitch, 50.0f);
  EXPECT_EQ(car->tracked, scene->FindInstance("CAR", nullptr));
  EXPECT_EQ(car->reflectors.Count(), 1);
  EXPECT_EQ(dome->index, 0);
  EXPECT_EQ(car->index, 1);

  // The views: one wide sphere view, or six cube faces; none of them in the scene's frame.
  ASSERT_EQ(dome->viewCount, 1);
  EXPECT_STREQ(dome->views[0]->name, "REFVIEW");
  EXPECT_FLOAT_EQ(dome->views[0]->nearClip, 1.0f);
  EXPECT_FLOAT_EQ(dome->views[0]->farClip, 1000.0f);
  ASSERT_EQ(car->viewCount, 6);
  for (int i = 0; i < 6; i++) {
    View *v = car->views[i];
    EXPECT_EQ(v->name, "REFVIEW0" + std::to_string(i));
    EXPECT_FLOAT_EQ(v->nearClip, 0.3f);
    EXPECT_FLOAT_EQ(v->farClip, 2000.0f);
    EXPECT_EQ(v->clearColour, 0x808080u);
    EXPECT_FALSE(v->flags & (VIEW_PARTICLES | VIEW_SHADOWS));
    EXPECT_TRUE(v->flags & VIEW_SECOND_LIST);
  }
  EXPECT_NEAR(car->extent, 2000.0f * 1.41463f, 2.0f);

  // Targets: six-face render targets of the texture size, named by index.
  EXPECT_EQ(car->target, nullptr);
  ASSERT_EQ(dome->AllocateTarget(false), 0) << LastError();
  ASSERT_EQ(car->AllocateTarget(false), 0) << LastError();
  ASSERT_NE(dome->target, nullptr);
  EXPECT_STREQ(dome->target->name, "RMAP000TEX");
  EXPECT_STREQ(car->target->name, "RMAP001TEX");
  EXPECT_EQ(FindTexture("RMAP001TEX", 1), car->target);
  for (ReflectionMapper *m : {dome, car}) {
    EXPECT_TRUE(m->target->flags & SURFACE_CUBE);
    EXPECT_TRUE(m->target->flags & SURFACE_RENDER_TARGET);
    EXPECT_EQ(m->target->width, m->textureSize);
  }
  EXPECT_EQ(dome->views[0]->targetFace, 2);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(car->views[i]->targetFace, i);
    EXPECT_EQ(car->views[i]->target, car->target);
    EXPECT_EQ(car->views[i]->width, 128);
  }
  // Asking again keeps the target.
  Texture *kept = car->target;
  EXPECT_EQ(car->AllocateTarget(false), 0);
  EXPECT_EQ(car->target, kept);
}

// Each face looks along its axis with the cube map's up direction, so a lookup along a world
// direction finds what lies that way.
TEST_F(ReflectionTest, CubeFacesLookAlongTheSixAxes) {
  ASSERT_EQ(Load(kMappers), 0) << LastError();
  ReflectionMapper *car = scene->FindReflectionMapper("CarMap");
  ASSERT_EQ(car->AllocateTarget(false), 0);
  const float at[3] = {1, 2, 3};
  struct Face {
    float forward[3], up[3];
  } faces[6] = {
      {{1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
      {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}},
  };
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    View *v = car->views[i];
    v->SetPositionOrientation(-at[0], -at[1], -at[2], 0, 0, 0);
    v->UpdateMatrices(VIEW_UPDATE_ALL);
    float ahead[3], behind[3], above[3];
    for (int k = 0; k < 3; k++) {
      ahead[k] = at[k] + 10 * faces[i].forward[k];
      behind[k] = at[k] - 10 * faces[i].forward[k];
      above[k] = ahead[k] + 5 * faces[i].up[k];
    }
    int inside = 0, outside = 0;
    for (const float *plane : v->worldPlanes) {
      if (plane[0] * ahead[0] + plane[1] * ahead[1] + plane[2] * ahead[2] + plane[3] <= 0) inside++;
      if (plane[0] * behind[0] + plane[1] * behind[1] + plane[2] * behind[2] + plane[3] > 0) outside++;
    }
    EXPECT_EQ(inside, 6);
    EXPECT_GT(outside, 0);
    int centre[2], high[2];
    v->ProjectPoint(ahead, centre);
    v->ProjectPoint(above, high);
    EXPECT_NEAR(centre[0], 64, 1);
    EXPECT_NEAR(centre[1], 64, 1);
    EXPECT_NEAR(high[0], 64, 1) << "up stays in the middle column";
    EXPECT_LT(high[1], 40) << "up is towards the top row";
  }
}

TEST_F(ReflectionTest, TrackingMapperRendersAtItsRateAndOnlyNearTheEye) {
  ASSERT_EQ(Load(kMappers), 0) << LastError();
  ReflectionMapper *car = scene->FindReflectionMapper("CarMap");
  ReflectionMapper *dome = scene->FindReflectionMapper("Dome");
  Eye(0, 0, -10);
  // A due update renders the six faces into the target.
  car->timer->baseOffset = 1.0;
  size_t mark = Mark();
  car->UpdateForView(scene, eye);
  EXPECT_TRUE(car->flags & MAPPER_RENDERED);
  ASSERT_NE(car->target, nullptr) << "made when first needed";
  EXPECT_EQ(FaceTargets(mark), 6u);
  // Within the rate nothing is rendered.
  mark = Mark();
  car->UpdateForView(scene, eye);
  EXPECT_EQ(FaceTargets(mark), 0u);
  // The car moved: the mapper follows it.
  scene->FindInstance("CAR", nullptr)->SetPosition(3, 0, 0);
  car->timer->baseOffset = 0.6;
  mark = Mark();
  car->UpdateForView(scene, eye);
  EXPECT_EQ(FaceTargets(mark), 6u);
  EXPECT_FLOAT_EQ(car->position[0], 3.0f);
  // Beyond the static switch: marked, not rendered.
  Eye(0, 0, -100);
  car->timer->baseOffset = 0.6;
  mark = Mark();
  car->UpdateForView(scene, eye);
  EXPECT_TRUE(car->flags & MAPPER_TOO_FAR);
  EXPECT_EQ(FaceTargets(mark), 0u);

  // A mapper that tracks nothing reflects the scene's general list, once; with that list empty
  // it renders nothing.
  dome->staticSwitch = 1000.0f;
  dome->timer->baseOffset = 2.0;
  mark = Mark();
  dome->UpdateForView(scene, eye);
  EXPECT_EQ(FaceTargets(mark), 0u);
  EXPECT_FALSE(dome->flags & MAPPER_RENDERED);
  scene->reflectors.Append(scene->FindInstance("POST", nullptr), false);
  dome->timer->baseOffset = 2.0;
  mark = Mark();
  dome->UpdateForView(scene, eye);
  EXPECT_EQ(FaceTargets(mark), 1u);
  dome->timer->baseOffset = 2.0;
  mark = Mark();
  dome->UpdateForView(scene, eye);
  EXPECT_EQ(FaceTargets(mark), 0u);
}

TEST_F(ReflectionTest, MaterialNamingTheMapperShowsItsTargetWithTheReflectiveShader) {
  ASSERT_EQ(Load(kMappers), 0) << LastError();
  ReflectionMapper *car = scene->FindReflectionMapper("CarMap");
  Mesh *ball = static_cast<Mesh *>(scene->FindInstance("CAR", nullptr)->meshes.ItemAt(0));
  MeshSection *s = &ball->sections[0];
  Material *m = s->material;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->reflection, car);
  EXPECT_EQ(m->GetStage(1)->mapType, (uint32_t)MAP_REFLECTION);
  ASSERT_NE(s->shader, nullptr);
  EXPECT_STREQ(s->shader->name, "L2DIFFUSET0T1REFLECT");
  EXPECT_EQ(m->srcBlend, 5u);
  EXPECT_EQ(m->dstBlend, 2u);
  EXPECT_EQ(m->level, 3);
  // The stage shows the target once it exists.
  EXPECT_EQ(m->GetStageTexture(s, 1), nullptr);
  ASSERT_EQ(car->AllocateTarget(false), 0);
  EXPECT_EQ(m->GetStageTexture(s, 1), car->target);

  // A material naming no mapper of the scene keeps its plain shader.
  Write("BALL.VMH", ReflectiveBox("OTHER_RREFLECT", "NOSUCHMAP"));
  ASSERT_EQ(Load(kMappers), 0) << LastError();
  ball = static_cast<Mesh *>(scene->FindInstance("CAR", nullptr)->meshes.ItemAt(0));
  EXPECT_EQ(ball->sections[0].material->reflection, nullptr);
  EXPECT_STRNE(ball->sections[0].shader->name, "L2DIFFUSET0T1REFLECT");
}

TEST_F(ReflectionTest, RefusedBlocksAndTargets) {
  const struct {
    const char *text, *message;
  } cases[] = {
      {"REFLECTIONMAPPER=AVeryLongMapperNameOfThirtyTwoCh\n{\n  TYPE=CUBIC\n}\n",
       "Error creating reflection mapper AVeryLongMapperNameOfThirtyTwoCh"},
      {"REFLECTIONMAPPER=M\n{\n  TYPE=CUBIC\n  REFLECTOR=Nobody\n}\n", "Could not locate reflector instance Nobody"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Load(c.text), -1);
    EXPECT_EQ(LastError(), c.message);
  }
  ReflectionMapper bare;
  EXPECT_EQ(bare.AllocateTarget(false), -1);
  EXPECT_EQ(LastError(), "No cubeView allocated - no use for a texture.");
}

TEST_F(ReflectionTest, TargetComesBackUnderItsNameAfterALostDevice) {
  ASSERT_EQ(Load(kMappers), 0) << LastError();
  ReflectionMapper *car = scene->FindReflectionMapper("CarMap");
  Eye(0, 0, -10);
  car->timer->baseOffset = 1.0;
  car->UpdateForView(scene, eye);
  ASSERT_TRUE(car->flags & MAPPER_RENDERED);
  Texture *target = car->target;
  SysGfxRecorder *rec = Rec();
  rec->presentResults = {SYS_GFX_DEVICE_LOST};
  rec->cooperativeLevels = {SYS_GFX_DEVICE_NOT_RESET};
  EXPECT_EQ(R()->PresentFrame(), -2);
  EXPECT_EQ(car->target, target);
  EXPECT_STREQ(car->target->name, "RMAP001TEX");
  EXPECT_NE(car->target->videoTexture, nullptr);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(car->views[i]->target, target);
    EXPECT_EQ(car->views[i]->targetFace, i);
  }
  // Its pixels went with the device: it renders again at its next update.
  EXPECT_FALSE(car->flags & MAPPER_RENDERED);
}

}  // namespace
