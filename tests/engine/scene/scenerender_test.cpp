#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/light.h"
#include "tests/engine/scene/render_helpers.h"

namespace {

using Names = std::vector<std::string>;

// One box per instance: "INSTANCE=name { MESHFILE=file extra }".
std::string InstanceText(const std::string &name, const std::string &file, const std::string &meshKeys = "",
                         const std::string &instanceKeys = "") {
  return "INSTANCE=" + name + "\n{\n  MESHFILE=" + file + " " + meshKeys + "\n" + instanceKeys + "}\n";
}

}  // namespace

// Every mesh kind lands in its queue, the queues are sorted their own way and distributed in
// the order 1, 0, 3, 2, 4, 5, and every section is filed under its bucket, shader and material.
TEST_F(RenderTest, QueuesOrderAndBuckets) {
  struct Kind {
    const char *name;
    uint32_t materialFlags;
    bool blended;
    uint32_t meshFlags;
    const char *keys;
    int queue;
    int bucket;
  } kinds[] = {
      {"OPAQUE", 0, false, 0x20, "", 0, 2},
      {"BLENDNODEPTH", 0, true, 0x20, "ZBUFFER=FALSE", 1, 3},
      {"BLENDED", 0, true, 0x20, "", 2, 3},
      {"NODEPTH", 0x100, false, 0x20, "", 3, 0},
      {"ZOFF", 0, false, 0x20, "ZBUFFER=FALSE", 3, 2},
      {"SPECIAL", 0x10000, true, 0x20, "", 4, 4},
      {"GHOST", 0, true, 0x40000020, "", 5, 3},
  };
  std::string text;
  for (const Kind &k : kinds)
    for (int far = 0; far < 2; far++) {
      const std::string name = std::string(k.name) + (far ? "FAR" : "NEAR");
      WriteBoxAt(name + ".VMH", k.name, 0.0f, 0.0f, far ? 20.0f : 10.0f, 0.5f, k.materialFlags, k.blended, k.meshFlags);
      text += InstanceText(name, name + ".VMH", k.keys);
    }
  ASSERT_EQ(Load(text), 0) << LastEngineMessage();
  MainView();
  Frame();
  ASSERT_EQ(traversalRecorder->views.size(), 1u);
  const ViewRecord &r = traversalRecorder->views[0];
  // Ascending queues give the near one first, descending ones the far one.
  const Names want = {"BLENDNODEPTHNEAR", "BLENDNODEPTHFAR", "OPAQUENEAR", "OPAQUEFAR", "NODEPTHFAR", "ZOFFFAR",
                      "NODEPTHNEAR",      "ZOFFNEAR",        "BLENDEDFAR", "BLENDEDNEAR", "SPECIALFAR", "SPECIALNEAR",
                      "GHOSTFAR",         "GHOSTNEAR"};
  EXPECT_EQ(traversalRecorder->LastDrawn(), want);
  for (const DrawRecord &d : r.draws) {
    for (const Kind &k : kinds)
      if (d.instance.rfind(k.name, 0) == 0 && d.instance.size() <= strlen(k.name) + 4) {
        EXPECT_EQ(d.queue, k.queue) << d.instance;
      }
    const bool far = d.instance.find("FAR") != std::string::npos;
    EXPECT_FLOAT_EQ(d.key, far ? 400.0f : 100.0f) << d.instance;  // squared distance to the centre
  }
  // Each material's two sections under the built-in shader, in its bucket; the fade material
  // stands in bucket 4 for the ghost.
  for (const Kind &k : kinds) {
    bool found = false;
    for (const BucketRecord &b : r.buckets)
      if (b.material == k.name) {
        found = true;
        EXPECT_EQ(b.bucket, k.bucket) << k.name;
        EXPECT_EQ(b.shader, "L0NOLIGHTING");
        EXPECT_EQ(b.sections, 2) << k.name;
      }
    EXPECT_TRUE(found) << k.name;
  }
  bool fade = false;
  for (const BucketRecord &b : r.buckets) fade = fade || (b.bucket == 4 && b.material == "GHOSTHOOK");
  EXPECT_TRUE(fade);
  // Everything was emptied again after drawing.
  for (const RenderBucket &b : renderer->buckets) EXPECT_EQ(b.count, 0);
}

TEST_F(RenderTest, LevelOfDetailDistances) {
  WriteBoxAt("SIGN.VMH", "SIGN", 0.0f, 0.0f, 0.0f, 0.01f);
  ASSERT_EQ(Load(InstanceText("NEARFAR", "SIGN.VMH", "LODIN=(50) LODOUT=(100)") +
                 InstanceText("ANYWHERE", "SIGN.VMH", "LODIN=(0) LODOUT=(100000)")),
            0)
      << LastEngineMessage();
  struct Case {
    float distance, scale;
    Names drawn;
  } cases[] = {
      {100.4f, 1.0f, {"NEARFAR", "ANYWHERE"}},  // LODOUT x 1.005 still in
      {100.6f, 1.0f, {"ANYWHERE"}},
      {50.0f, 1.0f, {"ANYWHERE"}},              // at LODIN: out
      {50.5f, 1.0f, {"NEARFAR", "ANYWHERE"}},
      {150.0f, 2.0f, {"NEARFAR", "ANYWHERE"}},  // the view's scale stretches both
      {90.0f, 2.0f, {"ANYWHERE"}},
  };
  View *v = MainView();
  for (const Case &c : cases) {
    v->SetPosition(0.0f, 0.0f, c.distance);  // the eye at (0, 0, -distance)
    v->SetLodScale(c.scale);
    // Equal keys keep the order of the static list.
    EXPECT_EQ(Frame(), c.drawn) << c.distance << " " << c.scale;
  }
  // With LODIN 0 only an eye exactly at the centre culls.
  v->SetPosition(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(Frame(), Names{});
}

TEST_F(RenderTest, StampsBillboardsGroupsAndVisibility) {
  WriteBoxAt("BOX.VMH", "BOXMAT", 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(Load(InstanceText("STAMP", "BOX.VMH", "", "STAMP=TRUE\nPOS=(0,0,10)\n") +
                 InstanceText("BOARD", "BOX.VMH", "", "BILLBOARD=TRUE\nPOS=(1,0,10)\n") +
                 InstanceText("GROUPED", "BOX.VMH", "", "MOVEABLE=TRUE\nPOS=(-1,0,10)\n")),
            0)
      << LastEngineMessage();
  View *v = MainView();
  v->SetAngles(0.1f, 0.2f, 0.3f);
  Frame();
  float a, b, c;
  scene->FindInstance("STAMP", nullptr)->GetOrientation(&a, &b, &c);
  EXPECT_FLOAT_EQ(a, 0.1f);
  EXPECT_FLOAT_EQ(b, 3.1415927f - 0.2f);
  EXPECT_FLOAT_EQ(c, -0.3f);
  scene->FindInstance("BOARD", nullptr)->GetOrientation(&a, &b, &c);
  EXPECT_EQ(a, 0.0f);
  EXPECT_FLOAT_EQ(b, 3.1415927f - 0.2f);
  EXPECT_EQ(c, 0.0f);

  v->SetAngles(0, 0, 0);
  Instance *grouped = scene->FindInstance("GROUPED", nullptr);
  struct Case {
    uint32_t instanceGroups, viewGroups, visibleMask;
    bool drawn;
  } cases[] = {
      {0x0, 0x0, 0x0, true},  // no groups: drawn in every view
      {0x1, 0x1, 0xFFFFFFFFu, true},
      {0x3, 0x1, 0xFFFFFFFFu, false},
      {0x2, 0xFFFFFFFFu, ~0x2u, false},
      {0x1, 0xFFFFFFFFu, ~0x2u, true},
  };
  for (const Case &k : cases) {
    grouped->visGroups = k.instanceGroups;
    v->visGroups = k.viewGroups;
    SetVisibleGroups(0xFFFFFFFFu, true);
    SetVisibleGroups(~k.visibleMask, false);
    const Names drawn = Frame();
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "GROUPED") != drawn.end(), k.drawn) << k.instanceGroups;
  }
  SetVisibleGroups(0xFFFFFFFFu, true);
  v->visGroups = 0xFFFFFFFFu;

  // Hidden: skipped with its children; not rendered (RENDER=FALSE): its own meshes only.
  grouped->Hide();
  EXPECT_EQ(Frame(), (Names{"STAMP", "BOARD"}));
  grouped->Show();
  grouped->SetVisibility(-1, 0, 0);
  EXPECT_EQ(Frame(), (Names{"STAMP", "BOARD"}));
}

TEST_F(RenderTest, ChildrenOfInactiveAndHierarchyCulledRoots) {
  WriteBoxAt("BOX.VMH", "BOXMAT", 0.0f, 0.0f, 0.0f);
  // (A mesh file places its instance where the mesh says: POS comes after it.)
  ASSERT_EQ(Load("INSTANCE=ROOT\n{\n  MOVEABLE=TRUE\n  MESHFILE=BOX.VMH\n  POS=(0,0,-100)\n"
                 "  INSTANCE=CHILD\n  {\n    MOVEABLE=TRUE\n    MESHFILE=BOX.VMH\n    POS=(0,0,200)\n  }\n}\n"),
            0)
      << LastEngineMessage();
  Instance *root = scene->FindInstance("ROOT", nullptr);
  ASSERT_TRUE(root->flags & INSTANCE_GROUP_CULLED);
  View *v = MainView();
  EXPECT_EQ(Frame(), Names{"CHILD"});  // the child's world place follows its parent's
  // A root whose sphere is out of view takes its children with it.
  root->sphereRadius = 1.0f;
  EXPECT_EQ(Frame(), Names{});
  EXPECT_FALSE(root->flags & INSTANCE_VISIBLE_NOW);
  // Wholly inside, then partly: the mark does not outlive the frame it was right for.
  root->SetPosition(0, 0, 50);
  root->flags &= ~INSTANCE_CENTRE_CURRENT;
  Frame();
  EXPECT_TRUE(root->flags & INSTANCE_INSIDE_VIEW);
  root->sphereRadius = 100.0f;
  root->flags |= INSTANCE_MOVED;
  Frame();
  EXPECT_FALSE(root->flags & INSTANCE_INSIDE_VIEW);

  // Views: an inactive view draws nothing, its children first (0x80) still draw, its
  // children after (0x100) do not.
  View *child = nullptr;
  ASSERT_EQ(scene->CreateView(&child, "CHILDVIEW", 0), 0);
  child->SetViewport(0, 0, 100, 100, 0);
  child->SetActive(true);
  ASSERT_TRUE(v->AddChild(child));
  v->SetActive(false);
  v->flags |= VIEW_CHILDREN_FIRST;
  Frame();
  ASSERT_EQ(traversalRecorder->views.size(), 1u);
  EXPECT_EQ(traversalRecorder->views[0].view, "CHILDVIEW");
  v->flags = (v->flags & ~VIEW_CHILDREN_FIRST) | VIEW_CHILDREN_AFTER;
  Frame();
  EXPECT_EQ(traversalRecorder->views.size(), 0u);
  v->SetActive(true);
  Frame();
  ASSERT_EQ(traversalRecorder->views.size(), 2u);
  EXPECT_EQ(traversalRecorder->views[0].view, "MAIN");
  EXPECT_EQ(traversalRecorder->views[1].view, "CHILDVIEW");
  // A view without height is traversed and draws nothing.
  v->SetViewport(0, 0, 0, 0, 0);
  Frame();
  EXPECT_TRUE(traversalRecorder->views[0].draws.empty());
}

TEST_F(RenderTest, ReflectiveMeshIsDrawnForItsMirrorImage) {
  // Above the view at 40 m; mirrored in the plane y = 20 it lies at y = -5, in view.
  WriteBoxAt("HIGH.VMH", "HIGH", 0.0f, 45.0f, 40.0f, 0.5f);
  ASSERT_EQ(Load("REFLECTPLANE=(0,1,0,-20)\n" + InstanceText("MIRRORED", "HIGH.VMH", "REFLECT=TRUE") +
                 InstanceText("PLAIN", "HIGH.VMH")),
            0)
      << LastEngineMessage();
  MainView();
  EXPECT_EQ(Frame(), Names{"MIRRORED"});
}

TEST_F(RenderTest, OmniLightsChosenPerMesh) {
  WriteBoxAt("LIT.VMH", "LIT", 0.0f, 0.0f, 10.0f, 0.5f, 0, false, 0x4000020);
  ASSERT_EQ(Load(InstanceText("LIT", "LIT.VMH")), 0) << LastEngineMessage();
  scene->lightLimit = 6;
  // Seven static lights in range at 1..7 m, one beyond its range, one movable nearest of all.
  for (int i = 7; i >= 1; i--) {
    Light *l = nullptr;
    ASSERT_EQ(scene->CreateLight(&l, ("S" + std::to_string(i)).c_str(), LIGHT_OMNI, LIGHT_CREATE_ACTIVE), 0);
    l->SetPosition((float)i, 0.0f, 10.0f);
    l->SetRange(20.0f);
  }
  Light *far = nullptr, *moving = nullptr, *off = nullptr;
  ASSERT_EQ(scene->CreateLight(&far, "FAR", LIGHT_OMNI, LIGHT_CREATE_ACTIVE), 0);
  far->SetPosition(0.0f, 30.0f, 10.0f);
  far->SetRange(5.0f);
  ASSERT_EQ(scene->CreateLight(&moving, "MOVING", LIGHT_OMNI, LIGHT_CREATE_ACTIVE), 0);
  moving->SetPosition(0.1f, 0.0f, 10.0f);
  moving->SetRange(20.0f);
  moving->flags |= LIGHT_MOVABLE;
  ASSERT_EQ(scene->CreateLight(&off, "OFF", LIGHT_OMNI, 0), 0);
  off->SetPosition(0.0f, 0.0f, 10.0f);
  off->SetRange(20.0f);
  MainView();
  Frame();
  Instance *lit = scene->FindInstance("LIT", nullptr);
  ASSERT_EQ(lit->lightCount, 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(std::string(lit->lights[i]->name), "S" + std::to_string(i + 1));

  // Within the limit every candidate is kept in list order, the movable one too.
  scene->lightLimit = 12;
  Frame();
  ASSERT_EQ(lit->lightCount, 8);
  EXPECT_STREQ(lit->lights[0]->name, "S7");
  EXPECT_STREQ(lit->lights[7]->name, "MOVING");

  // Only the first 256 candidates in list order compete: nearer ones after them lose.
  for (int i = 0; i < 248 + 12; i++) {
    Light *l = nullptr;
    const bool late = i >= 248;  // after the 256th candidate, and the nearest of all
    ASSERT_EQ(scene->CreateLight(&l, ((late ? "N" : "X") + std::to_string(i)).c_str(), LIGHT_OMNI, LIGHT_CREATE_ACTIVE), 0);
    l->SetPosition(late ? 0.0f : 0.5f, 0.0f, 10.0f);
    l->SetRange(20.0f);
  }
  Frame();
  ASSERT_EQ(lit->lightCount, 12);
  for (int i = 0; i < 12; i++) EXPECT_EQ(lit->lights[i]->name[0], 'X') << lit->lights[i]->name;
}

TEST_F(RenderTest, FrameRelightsMaterialsAndRendersEveryScene) {
  WriteBoxAt("BOX.VMH", "BOXMAT", 0.0f, 0.0f, 10.0f);
  ASSERT_EQ(Load(InstanceText("BOX", "BOX.VMH")), 0) << LastEngineMessage();
  MainView();
  Light *sun = scene->FirstDirectionalLight();
  sun->SetColour(2, 255, 0, 0);
  sun->SetDirection(0, -1, 0);
  scene->flags |= SCENE_OMNI_CHANGED;
  Frame();
  Material *m = FindMaterial("BOXMAT", nullptr, false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->lighting[4], 1.0f);  // the diffuse term takes the sun's red
  EXPECT_EQ(m->lighting[5], 0.0f);
  EXPECT_EQ(m->lighting[9], 1.0f);  // the direction negated
  EXPECT_FALSE(sun->flags & LIGHT_CHANGES);
  EXPECT_FALSE(scene->flags & SCENE_OMNI_CHANGED);

  // A second scene with its own view: both render in one call, in list order.
  Scene *second = nullptr;
  ASSERT_EQ(Scene::Create(&second, "RENDER.SCN", 0), 0);
  View *v = nullptr;
  ASSERT_EQ(second->CreateView(&v, "SECOND", 0), 0);
  v->SetViewport(0, 0, 1, 1, VIEWPORT_FRACTIONS);
  v->SetActive(true);
  Frame();
  ASSERT_EQ(traversalRecorder->views.size(), 2u);
  EXPECT_EQ(traversalRecorder->views[0].view, "MAIN");
  EXPECT_EQ(traversalRecorder->views[1].view, "SECOND");
  EXPECT_EQ(traversalRecorder->views[1].draws.size(), 1u);
  Scene::Destroy(second);
}

// A scene that holds the ghost car binds materials of its own that fade: blended by their
// alpha, alpha-tested, in bucket 5 (reached through the fade material in bucket 4); parts that
// must not fade keep their bucket.
TEST_F(RenderTest, GhostSceneBindsFadingMaterialsOfItsOwn) {
  MeshWriter w;
  w.SetName("CAR");
  const int body = w.AddMaterial("BODY"), dirt = w.AddMaterial("SCREEN_DIRT_GLASS");
  Material *m = w.GetMaterial(body);
  ASSERT_EQ(m->CreateStages(1), 0);
  m->stages[0].SetName("PAINT.TGA", 0);
  m->stages[0].mapType = MAP_DIFFUSE;
  m->SetFirstStage(1, 0);
  m->SetLevelStageCount(1, 1);
  m->SetShaderName(1, "L0NOLIGHTINGT0");
  const float lo[3] = {-1, 0, 9}, hi[3] = {1, 1, 11};
  AddBoxSection(w, body, lo, hi);
  AddBoxSection(w, dirt, lo, hi);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
  WriteBytes("CAR.VMH", bytes);
  const std::string text = "INSTANCE=GHOST\n{\n  MESHFILE=CAR.VMH\n}\n";
  ASSERT_EQ(Load(text, SCENE_GHOST), 0) << LastEngineMessage();

  Mesh *mesh = static_cast<Mesh *>(scene->FindInstance("GHOST", nullptr)->meshes.head->item);
  const MeshSection &fading = mesh->sections[0], &kept = mesh->sections[1];
  Material *ghostBody = fading.material;
  EXPECT_TRUE(ghostBody->flags & MATERIAL_GHOST);
  EXPECT_EQ(ghostBody->srcBlend, (uint32_t)BLEND_SRCALPHA);
  EXPECT_EQ(ghostBody->dstBlend, (uint32_t)BLEND_INVSRCALPHA);
  EXPECT_STREQ(ghostBody->GetShaderName(1), "L0DIFFUSET0");
  EXPECT_EQ(ghostBody->GetRenderFlags(1) & 0x801u, 0x801u);
  EXPECT_EQ(ghostBody->stages[0].alphaRef, 1u);
  EXPECT_EQ(fading.bucket, 5);
  EXPECT_TRUE(fading.flags & SECTION_GHOST);
  EXPECT_FALSE(kept.material->flags & MATERIAL_GHOST);
  EXPECT_EQ(kept.bucket, 2);
  Shader *shader = fading.shader;
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->fadeRegistered, 1);
  EXPECT_TRUE(shader->countedInBucket[4] && shader->countedInBucket[5]);
  EXPECT_GE(shader->bucketMaterialCount[4], 1);

  // An ordinary scene's car does not share the ghost's materials.
  Scene *plain = nullptr;
  ASSERT_EQ(Scene::Create(&plain, "RENDER.SCN", 0), 0) << LastEngineMessage();
  Mesh *plainMesh = static_cast<Mesh *>(plain->FindInstance("GHOST", nullptr)->meshes.head->item);
  EXPECT_NE(plainMesh->sections[0].material, ghostBody);
  EXPECT_FALSE(plainMesh->sections[0].material->flags & MATERIAL_GHOST);
  EXPECT_EQ(plainMesh->sections[0].bucket, 2);
  Scene::Destroy(plain);
}
