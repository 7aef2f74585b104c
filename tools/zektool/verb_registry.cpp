// zektool registry: loads a scene as "scene info" does, sizes the search grid and builds the
// collision registry from it as a session does (no cars), and prints the grid, the AI contact
// interval, the count of each kind and every object built from the scene with the cells its
// sphere is filed in.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "tools/zektool/zektool.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/scenenames.h"
#include "vehicle/searchgrid.h"

using namespace ktrn;

namespace {

using ktrn::CollisionObject;  // the registry's, not an instance's collision points

const char *const typeNames[] = {"cones", "posts", "signs", "wheels", "wings", "parts", "shards"};
const char *const objectNames[] = {"cone", "post", "sign", "wheel", "wing", "part", "shard",
                                   "vehicle", "mesh", "static"};

void PrintObject(const CollisionObject &o) {
  printf("object %s %d %s %g %g %g %g", objectNames[o.type], o.listIndex, o.instance ? o.instance->name : "-",
         o.centre[0], o.centre[1], o.centre[2], o.radius);
  const SearchGridRange r = searchGrid.RangeOf(o.centre, o.radius);
  if (r.cells)
    for (int i = r.i0; i <= r.i1; i++)
      for (int k = r.k0; k <= r.k1; k++) printf(" %d,%d", i, k);
  if (r.outside) printf(" overflow");
  printf("\n");
}

int Run(const char *file, int pathCount, char **paths, int rate) {
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES;
  settings.SetDisplay(0, 0, 16000, 12000);
  settings.SetConfigDir(".\\");
  settings.SetConfigFile("gfx.zek");
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  char message[ENGINE_ERROR_SIZE];
  for (int i = 0; i < pathCount; i++) {
    if (Engine::AddSearchPath(paths[i], false) != 0) {
      Engine::GetLastError(nullptr, message, sizeof message);
      DestroyEngine(&engine);
      return ZekFail("%s", message);
    }
  }
  RegisterSessionSceneNames();
  Scene *scene = nullptr;
  if (Scene::Create(&scene, file, 0x200200) != 0) {
    Engine::GetLastError(nullptr, message, sizeof message);
    if (scene) Scene::Destroy(scene);
    DestroyEngine(&engine);
    return ZekFail("cannot load %s: %s", file, message);
  }
  searchGrid.InitFromScene(scene);
  collisionRegistry.BuildFromScene(scene, rate);
  if (searchGrid.Sized())
    printf("grid %g %g %g %g\n", searchGrid.minX, searchGrid.scaleX, searchGrid.minZ, searchGrid.scaleZ);
  else
    printf("grid unsized\n");
  printf("interval %d\n", collisionRegistry.aiContactInterval);
  for (int t = 0; t < LOOSE_TYPES; t++) printf("count %s %d\n", typeNames[t], collisionRegistry.Count(t));
  printf("count meshes %d\n", collisionRegistry.Count(COLLOBJ_MESH));
  printf("count statics %d\n", collisionRegistry.Count(COLLOBJ_STATIC));
  for (int type : {0, 1, 2, 3, 4, 5, 6, (int)COLLOBJ_MESH, (int)COLLOBJ_STATIC}) {
    int count = 0;
    const CollisionObject *list = collisionRegistry.List(type, &count);
    for (int n = 0; n < count; n++)
      if (list[n].instance) PrintObject(list[n]);
  }
  collisionRegistry.Reset();
  searchGrid.Clear();
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

int VerbRegistry(int argc, char **argv) {
  if (argc >= 2) {
    char *paths[64];
    int count = 0;
    int rate = playerFile.aiToAICollisionRate.def;
    bool ok = true;
    for (int i = 2; i < argc && ok; i += 2) {
      if (i + 1 >= argc) ok = false;
      else if (strcmp(argv[i], "--path") == 0 && count < 64) paths[count++] = argv[i + 1];
      else if (strcmp(argv[i], "--rate") == 0) {
        char *end = nullptr;
        const long v = strtol(argv[i + 1], &end, 10);
        ok = end && *end == '\0' && v >= 1 && v <= 40;
        rate = (int)v;
      } else ok = false;
    }
    if (ok) return Run(argv[1], count, paths, rate);
  }
  return ZekFail("usage: zektool registry SCENE [--path DIR]... [--rate N]");
}
