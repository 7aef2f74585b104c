// zektool scene: loads a scene file as the game does (on the base renderer, with the track's
// folders on the search paths, the session's actor and responses registered) and prints its
// instance tree with each instance's actor and response links, what the file held that has no
// effect yet, and the engine's last error.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/actor.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "vehicle/scenenames.h"
#include "tools/zektool/zektool.h"

namespace {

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
  for (PtrListNode *n = instance->children.head; n; n = n->next)
    PrintInstance(static_cast<Instance *>(n->item), depth + 1);
}

int Info(const char *file, int pathCount, char **paths) {
  // The engine as the game makes it: its configuration in the working folder.
  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  char message[ENGINE_ERROR_SIZE];
  int code = 0;
  for (int i = 0; i < pathCount; i++) {
    if (Engine::AddSearchPath(paths[i], false) != 0) {
      Engine::GetLastError(nullptr, message, sizeof message);
      DestroyEngine(&engine);
      return ZekFail("%s", message);
    }
  }
  RegisterSessionSceneNames();
  Scene *scene = nullptr;
  // The game keeps the search switch (0x200) so the track's folders are searched too.
  const int result = Scene::Create(&scene, file, 0x200200);
  Engine::GetLastError(&code, message, sizeof message);
  for (int i = 0; scene && i < scene->GetInstanceCount(); i++) PrintInstance(scene->GetInstance(i), 0);
  for (int k = 0; scene && k < SKIP_KINDS; k++)
    if (scene->skipped[k]) printf("skipped %s %d\n", sceneSkipNames[k], scene->skipped[k]);
  printf("lasterror %d %s\n", code, message);
  if (scene) Scene::Destroy(scene);
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result == 0 ? 0 : ZekFail("cannot load %s: %s", file, message);
}

}  // namespace

int VerbScene(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "info") == 0) {
    char *paths[64];
    int count = 0;
    bool ok = true;
    for (int i = 3; i < argc && ok; i += 2) {
      if (strcmp(argv[i], "--path") != 0 || i + 1 >= argc || count == 64) ok = false;
      else paths[count++] = argv[i + 1];
    }
    if (ok) return Info(argv[2], count, paths);
  }
  return ZekFail("usage: zektool scene info FILE [--path DIR]...");
}
