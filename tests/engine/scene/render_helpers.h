// Shared pieces of the render traversal tests: the base renderer with a record of what each
// view it drew was given (the meshes in distribution order, the buckets), an engine made with
// it in a scratch folder, and box meshes of one material placed in world space.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/view.h"
#include "platform/sys_public.h"
#include "tests/engine/scene/scene_helpers.h"

struct DrawRecord {
  int queue;
  float key;
  std::string instance;
};

struct BucketRecord {
  int bucket;
  std::string shader;
  std::string material;
  int sections;
};

struct ViewRecord {
  std::string view;
  std::vector<DrawRecord> draws;
  std::vector<BucketRecord> buckets;
};

class TraversalRecorder : public Renderer {
public:
  std::vector<ViewRecord> views;

  void RenderView(Scene *scene, View *view, int clearBuckets) override {
    ViewRecord r;
    r.view = view->name;
    static const int order[SCENE_SORT_QUEUES] = {1, 0, 3, 2, 4, 5};
    for (int q : order)
      for (int i = 0; i < scene->queues[q].count; i++) {
        const Mesh *m = static_cast<const Mesh *>(scene->queues[q].entries[i].item);
        r.draws.push_back({q, scene->queues[q].entries[i].key, m->instance->name});
      }
    for (int b = 0; b < RENDER_BUCKETS; b++)
      for (int i = 0; i < buckets[b].count; i++) {
        Shader *s = buckets[b].shaders[i];
        for (int k = 0; k < s->bucketMaterialUsed[b]; k++)
          r.buckets.push_back({b, s->name, s->bucketMaterials[b][k]->name, s->bucketMaterials[b][k]->drawCount});
      }
    views.push_back(r);
    Renderer::RenderView(scene, view, clearBuckets);
  }

  // The instances drawn in the last view recorded, in distribution order.
  std::vector<std::string> LastDrawn() const {
    std::vector<std::string> names;
    if (!views.empty())
      for (const DrawRecord &d : views.back().draws) names.push_back(d.instance);
    return names;
  }
};

inline TraversalRecorder *traversalRecorder = nullptr;
inline Renderer *MakeTraversalRecorder() { return traversalRecorder = new TraversalRecorder; }

// An engine whose renderer is the recorder (the base renderer otherwise), in a scratch folder.
class RenderTest : public ScratchFolderTest {
protected:
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  char previous[PATH_MAX] = "";

  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    engineDeviceRendererFactory = MakeTraversalRecorder;
    EngineSettings settings;
    settings.flags = ENGINE_NO_SYSINFO;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
    engineDeviceRendererFactory = nullptr;
    ASSERT_EQ(renderer, traversalRecorder);
    renderer->flags |= RENDERER_NO_DEVICE;
    renderer->screenWidth = 800;
    renderer->screenHeight = 600;
  }
  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    if (engine) {
      EXPECT_EQ(DestroyEngine(&engine), 0);
    }
    traversalRecorder = nullptr;
    SetLoadGroups(0xFFFFFFFFu, true);
    SetVisibleGroups(0xFFFFFFFFu, true);
    if (previous[0]) {
      EXPECT_TRUE(Sys_ChangeFolder(previous));
    }
    ScratchFolderTest::TearDown();
  }

  void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), std::string(bytes.begin(), bytes.end())));
    Sys_FlushPathCache();
  }
  // A box from lo to hi (world space for a static instance) of one material; material flags,
  // blending by source alpha and the mesh's file flags as asked.
  void WriteBox(const std::string &file, const char *material, const float lo[3], const float hi[3],
                uint32_t materialFlags = 0, bool blended = false, uint32_t meshFlags = 0x20) {
    MeshWriter w;
    w.SetName("BOX");
    w.SetFlags(meshFlags);
    const int m = w.AddMaterial(material);
    Material *mat = w.GetMaterial(m);
    mat->flags |= materialFlags;
    if (blended) mat->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    AddBoxSection(w, m, lo, hi);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
    WriteBytes(file, bytes);
  }
  // A box of the given half size around a centre.
  void WriteBoxAt(const std::string &file, const char *material, float x, float y, float z, float half = 0.5f,
                  uint32_t materialFlags = 0, bool blended = false, uint32_t meshFlags = 0x20) {
    const float lo[3] = {x - half, y - half, z - half}, hi[3] = {x + half, y + half, z + half};
    WriteBox(file, material, lo, hi, materialFlags, blended, meshFlags);
  }
  int Load(const std::string &text, int loadFlags = 0) {
    EXPECT_TRUE(WriteFileText((dir / "RENDER.SCN").string(), text));
    Sys_FlushPathCache();
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    return Scene::Create(&scene, "RENDER.SCN", loadFlags);
  }
  // The scene's first view, active, over the whole screen, at the eye looking down +z.
  View *MainView(float x = 0, float y = 0, float z = 0) {
    View *v = scene->GetView(0);
    if (!v) {
      EXPECT_EQ(scene->CreateView(&v, "MAIN", 0), 0);
    }
    v->SetViewport(0, 0, 1, 1, VIEWPORT_FRACTIONS);
    v->SetActive(true);
    v->SetPosition(-x, -y, -z);
    return v;
  }
  std::vector<std::string> Frame() {
    traversalRecorder->views.clear();
    Scene::RenderAll(false);
    return traversalRecorder->LastDrawn();
  }
};
