/*
 * Loads a track in dependent steps: an engine unless the caller lent one, the scene, the surface
 * table from the effects file, then the height tree from scene and effects file. The destructor
 * also empties the global tree and surface table, and it copes with a load that stopped halfway.
 */
#include "tools/zektool/trackscene.h"

#include <string>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "presentation/specialfx.h"
#include "vehicle/htree.h"
#include "vehicle/scenenames.h"

using namespace ktrn;

namespace {

bool SceneFileOpens(const char *path) {
  DataFile probe;
  if (!probe.OpenRead(path, 1)) return false;
  probe.Close();
  return true;
}

}  // namespace

TrackScene::~TrackScene() {
  // The tree was built from the scene, and the scene needs its engine, so they go in reverse
  // order. With displayEngine set, engine stays null and the caller's engine is left alone.
  hTree.Clear();
  if (scene) Scene::Destroy(scene);
  if (engine) DestroyEngine(&engine);
  surfaceTable.FreeVariables();
  surfaceTable.FreeSurfaces();
}

int TrackScene::Load(const char *trackFile, char *message, size_t messageSize) {
  if (!displayEngine) {
    EngineSettings settings;
    settings.SetHeadless();
    CreateEngine(&engine, settings);
  }
  char why[ENGINE_ERROR_SIZE];
  const std::string path = trackFile;
  const size_t slash = path.find_last_of("/\\");
  // The slash is kept: "tracks/a/a.TRK" gives "tracks/a/", to which file names are appended
  // directly. A bare file name gives an empty folder, and no search path is added.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (!folder.empty() && Engine::AddSearchPath(folder.c_str(), false) != 0) {
    Engine::GetLastError(nullptr, why, sizeof why);
    SafeFormat(message, messageSize, "%s", why);
    return -1;
  }
  RegisterSessionSceneNames();
  if (Scene::Create(&scene, trackFile, 0x200200) != 0) {
    Engine::GetLastError(nullptr, why, sizeof why);
    SafeFormat(message, messageSize, "cannot load %s: %s", trackFile, why);
    return -1;
  }
  std::string tec = folder + "specialfx.tec";
  if (!SceneFileOpens(tec.c_str())) tec = folder + "../specialfx.tec";  // the tracks' shared one
  if (!surfaceTable.ReadFile(tec.c_str(), "")) {
    SafeFormat(message, messageSize, "cannot read the effects file beside %s", trackFile);
    return -1;
  }
  // No track name: nothing names a cache, so the tree is built in memory, smoothed and refined.
  HatLoadSource source = {scene, "", tec.c_str(), "", true};
  hTree.LoadFrom(2, source);
  if (hTree.leafCount <= 0) {
    SafeFormat(message, messageSize, "%s has no drivable surface", trackFile);
    return -1;
  }
  return 0;
}
