// zektool scene: loads a scene file as the game does (on the base renderer, with the track's
// folders on the search paths, the session's actor and responses registered). `info` prints its
// instance tree with each instance's actor and response links, its views and lights, what the
// file held that has no effect yet, and the engine's last error. `frame` renders one frame of
// it and prints what each view drew: the meshes in the order they were filed, the render
// buckets, the lights chosen for lit instances and, with the spatial tree, its cells.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/actor.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/projector.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/scene.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/scenetree.h"
#include "engine/scene/shader.h"
#include "engine/scene/view.h"
#include "engine/scene/texture.h"
#include "vehicle/scenenames.h"
#include "tools/zektool/recordengine.h"
#include "tools/zektool/zektool.h"

namespace {

// Loads one scene and prints its state as plain text lines, either straight after loading or after
// one rendered frame. VerbScene parses the options and hands over to Info or Frame; both make an
// engine, add the search paths, register the session's names, create the scene, print, and then
// destroy the scene before the engine. The printing helpers walk the scene's lists and the global
// view and material lists. For a frame the engine is given a FrameRecorder through the renderer
// factory; it collects its lines while the views are drawn, and Frame prints them afterwards,
// reaching it through the shared recorder pointer.
void PrintInstance(Instance *instance, int depth) {
  float x, y, z;
  instance->local.GetPosition(&x, &y, &z);
  printf("instance %s depth %d flags 0x%X tag1 %d tag2 %d pos %g %g %g\n", instance->name, depth, instance->flags,
         instance->tags[0], instance->tags[1], x, y, z);
  if (instance->actor) printf("actor %s\n", instance->actor->name);
  for (PtrListNode *n = instance->responses.head; n; n = n->next) {
    const ActorLink *l = static_cast<const ActorLink *>(n->item);
    printf("response %s %s\n", l->actor->name, l->response->name);
  }
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    const Mesh *m = static_cast<const Mesh *>(n->item);
    printf("mesh %s sections %d triangles %d vertices %d lodin %g lodout %g flags 0x%X\n", m->name, m->sectionCount,
           m->triangleCount, m->GetVertexCount(), m->lodIn, m->lodOut, m->flags);
  }
  // Children follow all of their parent's own lines, so the output is in preorder and the depth
  // number alone is enough to rebuild the tree: a root prints 0, its child 1, a grandchild 2.
  for (PtrListNode *n = instance->children.head; n; n = n->next)
    PrintInstance(static_cast<Instance *>(n->item), depth + 1);
}

// A view and the views below it, in list order.
template <class F> void ForViews(PtrList &list, Scene *scene, F &&f) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    View *v = static_cast<View *>(n->item);
    // The engine's lists are not tied to one scene, hence the filter. A view of another scene is
    // passed over together with everything below it, since the recursion is skipped too.
    if (v->scene != scene) continue;
    f(v);
    ForViews(v->children, scene, f);
  }
}

// Walks both engine-wide lists, all of list 0 before list 1, and calls f on a parent before its
// children.
template <class F> void ForSceneViews(Scene *scene, F &&f) {
  ForViews(engineViews[0], scene, f);
  ForViews(engineViews[1], scene, f);
}

void PrintViewInfo(View *v) {
  float x, y, z;
  v->GetPosition(&x, &y, &z);
  printf("view %s flags 0x%X viewport %d %d %d %d fov %.6g %.6g clip %.6g %.6g clear 0x%06X pos %.6g %.6g %.6g\n",
         ZekEscaped(v->name).c_str(), v->flags, v->left, v->top, v->width, v->height, v->fovH, v->fovV, v->nearClip,
         v->farClip, v->clearColour, x, y, z);
}

void PrintLights(Scene *scene) {
  for (PtrList &list : scene->lights)
    for (PtrListNode *n = list.head; n; n = n->next) {
      const Light *l = static_cast<const Light *>(n->item);
      // A light keeps more than one colour set; the one at index 1 is printed.
      const float *c = l->colours[1];
      printf("light %s type %d flags 0x%X colour %.6g %.6g %.6g %.6g dir %.6g %.6g %.6g pos %.6g %.6g %.6g range %.6g\n",
             ZekEscaped(l->name).c_str(), l->type, l->flags, c[0], c[1], c[2], c[3], l->direction[0], l->direction[1],
             l->direction[2], l->position[0], l->position[1], l->position[2], l->range);
    }
}

// Every stage of every material the scene brought into the global library, with the texture
// its first frame loaded ("-" and zeros without one).
void PrintStages() {
  for (int m = 0; m < materials.Count(); m++) {
    const Material *material = materials.At(m);
    for (int i = 0; i < material->stageCount; i++) {
      const TextureStage &s = material->stages[i];
      const Texture *t = s.texture;
      printf("stage %s %d name %s map %u blend %u frames %d texture %s %d %d levels %d format %u\n",
             ZekEscaped(material->name).c_str(), i, ZekEscaped(s.name).c_str(), s.mapType, s.blendOp, s.frameCount,
             t ? ZekEscaped(t->name).c_str() : "-", t ? t->width : 0, t ? t->height : 0, t ? t->mipLevels : 0,
             t ? t->format : 0u);
    }
  }
}

// The engine as the game makes it (its configuration in the working folder) with the extra
// search paths; false after the message.
bool StartEngine(Engine **engine, int pathCount, char **paths) {
  EngineSettings settings;
  settings.SetHeadless();
  CreateEngine(engine, settings);
  for (int i = 0; i < pathCount; i++) {
    if (Engine::AddSearchPath(paths[i], false) != 0) {
      char message[ENGINE_ERROR_SIZE];
      // The text is copied out first, because the engine is gone by the time it is printed.
      Engine::GetLastError(nullptr, message, sizeof message);
      // Taken down here so that after a false return the caller has nothing left to destroy.
      DestroyEngine(engine);
      ZekFail("%s", message);
      return false;
    }
  }
  // Has to precede Scene::Create, so that the names a scene file refers to are already known when
  // it is read.
  RegisterSessionSceneNames();
  return true;
}

// Prints a caster and then, recursively, its children. The depth is not printed. A caster without
// a mesh shows "-", and one without a projector shows a target of 0 0.
void PrintCaster(ShadowCaster *c) {
  Projector *p = c->projector;
  printf("caster %s id %d flags 0x%X size %d %d target %d %d\n", c->mesh ? ZekEscaped(c->mesh->name).c_str() : "-", c->id,
         c->flags, c->size, c->movableSize, p ? p->width : 0, p ? p->height : 0);
  for (PtrListNode *n = c->children.head; n; n = n->next) PrintCaster(static_cast<ShadowCaster *>(n->item));
}

// Shadow casters of both lists (children after their parent), receivers, projectors.
void PrintShadows(Scene *scene) {
  for (PtrList &list : scene->casters)
    for (PtrListNode *n = list.head; n; n = n->next) PrintCaster(static_cast<ShadowCaster *>(n->item));
  // Counted by index, unlike the loops around it, because the list number is part of the line.
  for (int l = 0; l < 2; l++)
    for (PtrListNode *n = scene->receivers[l].head; n; n = n->next)
      printf("receiver %s list %d\n", ZekEscaped(static_cast<Instance *>(n->item)->name).c_str(), l);
  for (PtrList &list : scene->projectors)
    for (PtrListNode *n = list.head; n; n = n->next) {
      const Projector *p = static_cast<Projector *>(n->item);
      printf("projector %s id %d flags 0x%X pos %.6g %.6g %.6g dir %.6g %.6g %.6g cone %.6g clip %.6g %.6g\n",
             ZekEscaped(p->name).c_str(), p->id, p->flags, p->position[0], p->position[1], p->position[2],
             p->direction[0], p->direction[1], p->direction[2], p->cone, p->view ? p->view->nearClip : 0.0f,
             p->view ? p->view->farClip : 0.0f);
    }
}

// One line per reflection mapper: kind 4 spherical, 8 cubic; its target's name once made.
void PrintMappers(Scene *scene) {
  for (PtrListNode *n = scene->mappers.head; n; n = n->next) {
    const ReflectionMapper *m = static_cast<const ReflectionMapper *>(n->item);
    // The mask leaves the two kind bits only, so other flags never show and a mapper with neither
    // bit prints kind 0.
    printf("mapper %s index %d kind %u size %d rate %.6g switch %.6g target %s\n", ZekEscaped(m->name).c_str(),
           m->index, m->flags & (MAPPER_SPHERICAL | MAPPER_CUBIC), m->textureSize, m->updateRate, m->staticSwitch,
           m->target ? ZekEscaped(m->target->name).c_str() : "-");
  }
}

// On a recording device (device set) textures load with their pixels and real sizes.
int Info(const char *file, int pathCount, char **paths, bool device, uint32_t loadFlags) {
  Engine *engine = nullptr;
  // The device switch also decides the teardown: an engine from StartRecordEngine must end with
  // StopRecordEngine, one from StartEngine with DestroyEngine.
  if (device) {
    engine = StartRecordEngine(RecordEngineOptions());
    if (!engine) return 1;
    for (int i = 0; i < pathCount; i++)
      if (Engine::AddSearchPath(paths[i], false) != 0) {
        // The error must be printed while the recording engine still exists.
        PrintRecordLastError();
        StopRecordEngine(&engine);
        return 1;
      }
    RegisterSessionSceneNames();
  } else if (!StartEngine(&engine, pathCount, paths)) {
    return 1;
  }
  char message[ENGINE_ERROR_SIZE];
  int code = 0;
  Scene *scene = nullptr;
  // The game keeps the search switch (0x200) so the track's folders are searched too.
  const int result = Scene::Create(&scene, file, 0x200200 | (int)loadFlags);
  // Read right after the load, so it describes the load and nothing later. The local copy is still
  // needed for the failure message below, after the engine has been destroyed.
  Engine::GetLastError(&code, message, sizeof message);
  // The test is for a scene, not for success: if a failed load leaves a scene behind, its contents
  // are still shown, while the exit code follows result.
  for (int i = 0; scene && i < scene->GetInstanceCount(); i++) PrintInstance(scene->GetInstance(i), 0);
  if (scene) {
    ForSceneViews(scene, PrintViewInfo);
    PrintLights(scene);
    PrintStages();
    PrintShadows(scene);
    PrintMappers(scene);
  }
  // Kinds with a count of zero are left out. The index k picks both the count and its name, so the
  // two tables must keep the same order.
  for (int k = 0; scene && k < SKIP_KINDS; k++)
    if (scene->skipped[k]) printf("skipped %s %d\n", sceneSkipNames[k], scene->skipped[k]);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
  if (scene) Scene::Destroy(scene);
  if (device) StopRecordEngine(&engine);
  else DestroyEngine(&engine);
  // Output is buffered, so a write error such as a full disk may only appear at this flush.
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result == 0 ? 0 : ZekFail("cannot load %s: %s", file, message);
}

// ---------------------------------------------------------------------------------------------
// One frame

// The base renderer, which writes down what each view it draws was given before drawing it.
class FrameRecorder : public Renderer {
public:
  // Kept rather than printed at once, because Frame puts the view lines ahead of them in the
  // output.
  std::vector<std::string> lines;

  void RenderView(Scene *scene, View *view, int clearBuckets) override {
    // Must come before the base call: it reads the queues, the buckets and the draw counts as they
    // stand before this view is drawn.
    Record(scene, view);
    Renderer::RenderView(scene, view, clearBuckets);
  }

private:
  // The hidden this pointer counts as argument 1, so the format is argument 2 and its values start
  // at 3. Text beyond 2047 characters is cut off.
  void Add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char line[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    lines.emplace_back(line);
  }

  void Record(Scene *scene, View *view) {
    const std::string viewName = ZekEscaped(view->name);
    // The queues hold the meshes in the order they were filed in the buckets.
    static const int order[SCENE_SORT_QUEUES] = {1, 0, 3, 2, 4, 5};
    // Instances with at least one omni-lit mesh, each held once, in the order they are first met
    // across all queues of this view.
    std::vector<Instance *> lit;
    for (int q : order) {
      const SortedArray &queue = scene->queues[q];
      for (int i = 0; i < queue.count; i++) {
        const Mesh *mesh = static_cast<const Mesh *>(queue.entries[i].item);
        // The number printed is the queue's real index, so a view's lines run through queues 1, 0,
        // 3, 2, 4, 5 rather than counting up.
        Add("draw %s %d %.6g %s %s", viewName.c_str(), q, queue.entries[i].key,
            ZekEscaped(mesh->instance ? mesh->instance->name : "-").c_str(), ZekEscaped(mesh->name).c_str());
        if ((mesh->flags & MESH_OMNI_LIT) && mesh->instance) {
          bool seen = false;
          // An instance with three lit meshes would otherwise get three identical lights lines.
          for (Instance *i2 : lit) seen = seen || i2 == mesh->instance;
          if (!seen) lit.push_back(mesh->instance);
        }
      }
    }
    for (int b = 0; b < RENDER_BUCKETS; b++)
      for (int i = 0; i < buckets[b].count; i++) {
        Shader *shader = buckets[b].shaders[i];
        for (int k = 0; k < shader->bucketMaterialUsed[b]; k++) {
          const Material *m = shader->bucketMaterials[b][k];
          Add("bucket %s %d %s %s %d", viewName.c_str(), b, ZekEscaped(shader->name).c_str(), ZekEscaped(m->name).c_str(),
              m->drawCount);
        }
      }
    for (Instance *instance : lit) {
      std::string names;
      for (int i = 0; i < instance->lightCount; i++) {
        // Each name brings its own leading blank, so two lights give "lights NAME 2 A B" and none
        // gives "lights NAME 0" without a trailing blank. The line names no view; it belongs to
        // the draw lines before it.
        names += ' ';
        names += ZekEscaped(instance->lights[i]->name);
      }
      Add("lights %s %d%s", ZekEscaped(instance->name).c_str(), instance->lightCount, names.c_str());
    }
  }
};

// Set by MakeRecorder while CreateEngine runs, and tested by Frame to learn whether the factory
// was called.
FrameRecorder *recorder = nullptr;
Renderer *MakeRecorder() { return recorder = new FrameRecorder; }

// The given flags tell an absent option from a zero value: --eye 0 0 0 moves the view to the
// origin, while no --eye keeps the position from the file.
struct FrameOptions {
  int screen[2] = {800, 600};
  uint32_t loadFlags = 0x200200;
  const char *viewName = nullptr;
  bool eyeGiven = false, anglesGiven = false, lodGiven = false, tree = false;
  float eye[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, lod = 1.0f;
};

// Prints the stored eye field directly, where PrintViewInfo asks GetPosition.
void PrintViewFrame(View *v) {
  printf("view %s flags 0x%X viewport %d %d %d %d centre %d %d aspect %.6g fov %.6g %.6g clip %.6g %.6g eye %.6g %.6g %.6g\n",
         ZekEscaped(v->name).c_str(), v->flags, v->left, v->top, v->width, v->height, v->centreX, v->centreY, v->aspect,
         v->fovH, v->fovV, v->nearClip, v->farClip, v->eye[0], v->eye[1], v->eye[2]);
}

// Switches the view on even if the file left it off, then overrides only what was given on the
// command line.
void PlaceView(View *v, const FrameOptions &o) {
  v->SetActive(true);
  // Views store the negated eye.
  if (o.eyeGiven) v->SetPosition(-o.eye[0], -o.eye[1], -o.eye[2]);
  if (o.anglesGiven) v->SetAngles(o.angles[0], o.angles[1], o.angles[2]);
  if (o.lodGiven) v->SetLodScale(o.lod);
}

int Frame(const char *file, int pathCount, char **paths, const FrameOptions &o) {
  Renderer *(*previousFactory)() = engineDeviceRendererFactory;
  engineDeviceRendererFactory = MakeRecorder;
  EngineSettings settings;
  settings.SetHeadless();
  settings.flags &= ~ENGINE_BASE_RENDERER;  // the recorder is made by the factory
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  // Put back straight after creation, so the override reaches this one engine only.
  engineDeviceRendererFactory = previousFactory;
  if (!recorder) {
    DestroyEngine(&engine);
    return ZekFail("cannot make the renderer");
  }
  // The flag and the screen size are set before the scene is created, so the load already sees
  // them.
  recorder->flags |= RENDERER_NO_DEVICE;
  recorder->screenWidth = o.screen[0];
  recorder->screenHeight = o.screen[1];
  for (int i = 0; i < pathCount; i++)
    if (Engine::AddSearchPath(paths[i], false) != 0) {
      char message[ENGINE_ERROR_SIZE];
      Engine::GetLastError(nullptr, message, sizeof message);
      DestroyEngine(&engine);
      return ZekFail("%s", message);
    }
  RegisterSessionSceneNames();

  char message[ENGINE_ERROR_SIZE];
  int code = 0;
  Scene *scene = nullptr;
  // Here --flags replaces the default 0x200200, whereas Info adds its value to that number. With
  // --flags 0 --tree, only the tree bit is passed.
  const uint32_t loadFlags = o.loadFlags | (o.tree ? (uint32_t)SCENE_SPATIAL_TREE : 0u);
  const int result = Scene::Create(&scene, file, (int)loadFlags);
  // Starts true so that a failed load, which never looks for a view, is not reported as a missing
  // view.
  bool viewFound = true;
  if (result == 0) {
    if (o.viewName) {
      View *v = scene->FindView(o.viewName, nullptr);
      viewFound = v != nullptr;
      if (v) PlaceView(v, o);
    } else {
      // Without --view, each top-level view of list 0 that belongs to the scene gets the same
      // options. Child views and list 1 keep their state.
      for (PtrListNode *n = engineViews[0].head; n; n = n->next)
        if (static_cast<View *>(n->item)->scene == scene) PlaceView(static_cast<View *>(n->item), o);
    }
    if (viewFound) Scene::RenderAll(false);
  }
  // Read after rendering, so an error raised by the frame itself is reported too.
  Engine::GetLastError(&code, message, sizeof message);
  if (scene) ForSceneViews(scene, PrintViewFrame);
  for (const std::string &line : recorder->lines) printf("%s\n", line.c_str());
  if (scene && o.tree && scene->spatialTree) {
    for (int x = 0; x < SCENE_TREE_GRID; x++)
      for (int z = 0; z < SCENE_TREE_GRID; z++) {
        std::string names;
        for (PtrListNode *n = scene->spatialTree->grid[x][z].instances.head; n; n = n->next) {
          names += ' ';
          names += ZekEscaped(static_cast<Instance *>(n->item)->name);
        }
        // Every grid cell prints a line; an empty one shows just its coordinates.
        printf("cell %d %d%s\n", x, z, names.c_str());
      }
  }
  if (scene && o.tree) printf("treevisits %d\n", scene->treeVisits);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
  if (scene) Scene::Destroy(scene);
  recorder = nullptr;
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  if (result != 0) return ZekFail("cannot load %s: %s", file, message);
  return viewFound ? 0 : ZekFail("no view %s", o.viewName);
}

// Each word must be a finite number to its last character: "1.5x", an empty word, "inf" and "1e99"
// all fail. After a failure the earlier entries of out have already been written.
bool ParseFloats(char **argv, int count, float *out) {
  for (int k = 0; k < count; k++) {
    char *end = nullptr;
    out[k] = strtof(argv[k], &end);
    if (end == argv[k] || *end || !std::isfinite(out[k])) return false;
  }
  return true;
}

}  // namespace

int VerbScene(int argc, char **argv) {
  const bool info = argc >= 3 && strcmp(argv[1], "info") == 0;
  const bool frame = argc >= 3 && strcmp(argv[1], "frame") == 0;
  if (info || frame) {
    char *paths[64];
    int count = 0;
    FrameOptions o;
    bool ok = true, device = false;
    // The loop has no step of its own; each branch moves i past the option and its values, four
    // words for --eye X Y Z.
    for (int i = 3; i < argc && ok;) {
      const char *opt = argv[i];
      // The number of words after this option. Checking it first keeps each branch from reading
      // past argv.
      const int left = argc - i - 1;
      long whole = 0;
      if (strcmp(opt, "--path") == 0 && left >= 1 && count < 64) {
        paths[count++] = argv[i + 1];
        i += 2;
      } else if (info && strcmp(opt, "--device") == 0) {
        device = true;
        i += 1;
      } else if (frame && strcmp(opt, "--screen") == 0 && left >= 2) {
        for (int k = 0; k < 2 && ok; k++) {
          ok = ZekParseWhole(argv[i + 1 + k], 0, 65536, whole);
          o.screen[k] = (int)whole;
        }
        i += 3;
      } else if (strcmp(opt, "--flags") == 0 && left >= 1) {
        char *end = nullptr;
        const unsigned long v = strtoul(argv[i + 1], &end, 16);
        // The whole word must be hex, with or without 0x. The range test matters where unsigned
        // long has 64 bits: 100000000 is refused instead of being cut to 0.
        ok = end != argv[i + 1] && !*end && v <= 0xFFFFFFFFul;
        o.loadFlags = (uint32_t)v;
        i += 2;
      } else if (frame && strcmp(opt, "--view") == 0 && left >= 1) {
        o.viewName = argv[i + 1];
        i += 2;
      } else if (frame && strcmp(opt, "--eye") == 0 && left >= 3) {
        ok = o.eyeGiven = ParseFloats(argv + i + 1, 3, o.eye);
        i += 4;
      } else if (frame && strcmp(opt, "--angles") == 0 && left >= 3) {
        ok = o.anglesGiven = ParseFloats(argv + i + 1, 3, o.angles);
        i += 4;
      } else if (frame && strcmp(opt, "--lod") == 0 && left >= 1) {
        ok = o.lodGiven = ParseFloats(argv + i + 1, 1, &o.lod);
        i += 2;
      } else if (frame && strcmp(opt, "--tree") == 0) {
        o.tree = true;
        i += 1;
      } else {
        // Unknown options, missing values, options of the other subcommand and a 65th --path all
        // end here and lead to the usage text.
        ok = false;
      }
    }
    if (ok) return info ? Info(argv[2], count, paths, device, o.loadFlags) : Frame(argv[2], count, paths, o);
  }
  return ZekFail(
      "usage: zektool scene info FILE [--path DIR]... [--device] [--flags HEX] | zektool scene frame FILE [--path DIR]... [--screen W H] "
      "[--flags HEX] [--view NAME] [--eye X Y Z] [--angles A B C] [--lod S] [--tree]");
}
