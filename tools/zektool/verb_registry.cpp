// zektool registry: loads a scene as "scene info" does, sizes the search grid and builds the
// collision registry from it as a session does (no cars), and prints the grid, the AI contact
// interval, the count of each kind and every object built from the scene with the cells its
// sphere is filed in. With --pack one loose object takes a velocity and a spin and its
// object-state record is printed in hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/str.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "records/records.h"
#include "physics/loosepart.h"
#include "tools/zektool/zektool.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/scenenames.h"
#include "vehicle/searchgrid.h"

using namespace ktrn;

namespace {

using ktrn::CollisionObject;  // the registry's, not an instance's collision points

// Reads the options into a scene name, search paths, a rate and an optional pack request, then Run
// does everything with one engine. It works through the shared searchGrid and collisionRegistry:
// the grid is sized before the registry is built, and the report is printed from both. PrintPacked
// changes a registry object and therefore comes after the listing. Teardown goes in the opposite
// order to setup, because registry entries point at instances of the scene.
const char *const typeNames[] = {"cones", "posts", "signs", "wheels", "wings", "parts", "shards"};
// Indexed by an object's type, so the order has to follow the type numbers; the first seven match
// typeNames.
const char *const objectNames[] = {"cone", "post", "sign", "wheel", "wing", "part", "shard",
                                   "vehicle", "mesh", "static"};

void PrintObject(const CollisionObject &o) {
  printf("object %s %d %s %g %g %g %g", objectNames[o.type], o.listIndex, o.instance ? o.instance->name : "-",
         o.centre[0], o.centre[1], o.centre[2], o.radius);
  // Both ends of the cell range are included: i 2 to 3 with k 5 to 5 prints "2,5 3,5". The
  // overflow mark is tested apart from the cells, so an object can show both.
  const SearchGridRange r = searchGrid.RangeOf(o.centre, o.radius);
  if (r.cells)
    for (int i = r.i0; i <= r.i1; i++)
      for (int k = r.k0; k <= r.k1; k++) printf(" %d,%d", i, k);
  if (r.outside) printf(" overflow");
  printf("\n");
}

// What --pack asks for: the object's instance name, its world velocity and spin.
struct PackRequest {
  // Points at the command line's own text; null means that --pack was not given.
  const char *name = nullptr;
  double velocity[3] = {0, 0, 0};
  double spin[3] = {0, 0, 0};
  // These tell a given velocity or spin of zero from one that was left out.
  bool hasVelocity = false, hasSpin = false;
};

// The object-state record of the named loose object, header and payload in hexadecimal.
int PrintPacked(const PackRequest &pack) {
  CollisionObject *found = nullptr;
  for (int t = 0; t < LOOSE_TYPES && !found; t++) {
    int count = 0;
    CollisionObject *list = collisionRegistry.List(t, &count);
    for (int n = 0; n < count && !found; n++)
      if (list[n].instance && CompareNoCase(list[n].instance->name, pack.name) == 0) found = &list[n];
  }
  if (!found) return ZekFail("no loose object %s in the scene", pack.name);
  LoosePart *part = PartOf(*found);
  // Types numbered above COLLOBJ_PART, such as the shards, are refused, as is an object without a
  // loose part.
  if (!part || found->type > COLLOBJ_PART) return ZekFail("%s has no object-state record", pack.name);
  // The motion has to be set before PackObjectState, which is handed only the object and takes its
  // state from there.
  part->body.velocity = Vector3d(pack.velocity[0], pack.velocity[1], pack.velocity[2]);
  part->body.SetAngularVelocity(Vector3d(pack.spin[0], pack.spin[1], pack.spin[2]));
  PackedRecord record;
  // Cleared first, so bytes that packing does not fill print as 00 and not as leftovers.
  memset(&record, 0, sizeof record);
  PackObjectState(*found, 0, &record);
  uint8_t bytes[8 + OBJECT_RECORD_BYTES];
  uint32_t value;
  // Copies the raw bits of the value, without converting it, so they can be shifted out like the
  // header.
  memcpy(&value, &record.value, sizeof value);
  for (int b = 0; b < 4; b++) {
    // Low byte first whatever the machine's own order: a header of 0x01020304 prints as 04 03 02
    // 01.
    bytes[b] = (uint8_t)(record.header >> (8 * b));
    bytes[4 + b] = (uint8_t)(value >> (8 * b));
  }
  memcpy(bytes + 8, record.payload, OBJECT_RECORD_BYTES);
  printf("record");
  for (uint8_t b : bytes) printf(" %02x", b);
  printf("\n");
  return 0;
}

// Every way out after the engine is created has to destroy it, and the scene too once there is
// one. The return value is 0 or the code of the first failure reported.
int Run(const char *file, int pathCount, char **paths, int rate, bool corners, const PackRequest &pack) {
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
      // The error text is copied into message before the engine goes, as it is printed only
      // afterwards.
      Engine::GetLastError(nullptr, message, sizeof message);
      DestroyEngine(&engine);
      return ZekFail("%s", message);
    }
  }
  // Done before the scene is created, so that the names are in place while it loads.
  RegisterSessionSceneNames();
  Scene *scene = nullptr;
  if (Scene::Create(&scene, file, 0x200200) != 0) {
    Engine::GetLastError(nullptr, message, sizeof message);
    // A failed load can still have set the pointer, and then the scene has to be released.
    if (scene) Scene::Destroy(scene);
    DestroyEngine(&engine);
    return ZekFail("cannot load %s: %s", file, message);
  }
  // The grid needs its size before the registry files objects in its cells.
  searchGrid.InitFromScene(scene);
  collisionRegistry.BuildFromScene(scene, rate, corners);
  if (searchGrid.Sized())
    printf("grid %g %g %g %g\n", searchGrid.minX, searchGrid.scaleX, searchGrid.minZ, searchGrid.scaleZ);
  else
    printf("grid unsized\n");
  printf("interval %d\n", collisionRegistry.aiContactInterval);
  for (int t = 0; t < LOOSE_TYPES; t++) printf("count %s %d\n", typeNames[t], collisionRegistry.Count(t));
  printf("count meshes %d\n", collisionRegistry.Count(COLLOBJ_MESH));
  printf("count statics %d\n", collisionRegistry.Count(COLLOBJ_STATIC));
  // The seven loose types, then meshes and statics; vehicles are passed over, as no cars take
  // part. Entries without an instance are skipped below, so there can be fewer object lines than
  // the counts suggest.
  for (int type : {0, 1, 2, 3, 4, 5, 6, (int)COLLOBJ_MESH, (int)COLLOBJ_STATIC}) {
    int count = 0;
    const CollisionObject *list = collisionRegistry.List(type, &count);
    for (int n = 0; n < count; n++)
      if (list[n].instance) PrintObject(list[n]);
  }
  // Has to run while the registry and the scene still exist. Its result is kept until everything
  // is released, so a failure here does not skip the teardown.
  const int packed = pack.name ? PrintPacked(pack) : 0;
  collisionRegistry.Reset();
  searchGrid.Clear();
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  if (packed != 0) return packed;
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

namespace {

// Three finite numbers from argv[at]..argv[at + 2].
bool ReadTriple(int argc, char **argv, int at, double out[3]) {
  // The last of the three must still be inside argv: with argc 8, at 5 reads words 5 to 7, while
  // at 6 fails. On failure out may be partly written.
  if (at + 2 >= argc) return false;
  for (int k = 0; k < 3; k++) {
    char *end = nullptr;
    out[k] = strtod(argv[at + k], &end);
    if (!end || end == argv[at + k] || *end != '\0' || !std::isfinite(out[k])) return false;
  }
  return true;
}

}  // namespace

int VerbRegistry(int argc, char **argv) {
  if (argc >= 2) {
    char *paths[64];
    int count = 0;
    // The setting's default value stands in when --rate is not given.
    int rate = playerFile.aiToAICollisionRate.def;
    PackRequest pack;
    bool ok = true, corners = false;
    // The loop has no step of its own; each branch moves i past the words it used: 1, 4 or 2.
    for (int i = 2; i < argc && ok;) {
      if (strcmp(argv[i], "--corners") == 0) {
        corners = true;
        i += 1;
        continue;
      }
      if (strcmp(argv[i], "--velocity") == 0 || strcmp(argv[i], "--spin") == 0) {
        // The third character tells the two options apart: v in --velocity, s in --spin.
        const bool velocity = argv[i][2] == 'v';
        ok = ReadTriple(argc, argv, i + 1, velocity ? pack.velocity : pack.spin);
        (velocity ? pack.hasVelocity : pack.hasSpin) = true;
        i += 4;
        continue;
      }
      // Every option from here on takes one value. A 65th --path finds no room, matches no other
      // branch and ends as a usage error.
      if (i + 1 >= argc) ok = false;
      else if (strcmp(argv[i], "--path") == 0 && count < 64) paths[count++] = argv[i + 1];
      else if (strcmp(argv[i], "--pack") == 0) pack.name = argv[i + 1];
      else if (strcmp(argv[i], "--rate") == 0) {
        char *end = nullptr;
        const long v = strtol(argv[i + 1], &end, 10);
        // An empty text leaves *end at zero too, but gives v = 0, which the lower limit refuses.
        ok = end && *end == '\0' && v >= 1 && v <= 40;
        rate = (int)v;
      } else ok = false;
      i += 2;
    }
    // A velocity and a spin go with --pack, and --pack needs both.
    if (ok && (pack.name != nullptr) != (pack.hasVelocity && pack.hasSpin)) ok = false;
    // The test above lets a lone --velocity through, since without a name both of its sides are
    // false; this one catches it.
    if (ok && !pack.name && (pack.hasVelocity || pack.hasSpin)) ok = false;
    if (ok) return Run(argv[1], count, paths, rate, corners, pack);
  }
  return ZekFail("usage: zektool registry SCENE [--path DIR]... [--rate N] [--corners] [--pack NAME --velocity X Y Z --spin X Y Z]");
}
