// zektool sky: the lighting of the track at any hour, computed as the weather does it in a
// session: sun, phase weights, ambient and sun colours, fog, shadow direction and the skybox.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/scene.h"
#include "shell/game.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/trace.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

// Builds one Weather object, lets it compute the lighting for a single moment and prints the
// result as labelled lines. Options are read into locals first, then the race node is looked up,
// then a scene is either loaded through a headless engine or filled with bare sky objects. The
// draw distance and the scene are handed over through the globals playerFile and vidMan, both set
// before the weather is created. Messages traced during the computation go to standard error, so
// standard output carries just the lighting lines.
const char kUsage[] =
    "usage: zektool sky light --lat L --north N --date \"MONTH DAY\" --time SECONDS [--rain R] [--cloud C] "
    "[--draw-distance D] [--gdb FILE --race NAME] [--scene FILE]";

// Accepts text only if strtod consumes all of it, so "12x" and an empty string fail. The finite
// test is needed because NaN would pass both range comparisons. The range is checked before
// narrowing to float, and out keeps its old value on failure.
bool ParseNumber(const char *text, float lo, float hi, float &out) {
  char *end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || *end != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
  out = float(v);
  return true;
}

// Every sky object the lighting looks for: the eight layers with their materials, the sun,
// the moon, the clouds, the skybox and two night lights with their scene lights.
void AddSkyObjects(Scene *scene) {
  Instance *box = nullptr;
  scene->CreateInstance(&box, "SKYBOXI", 0);
  for (int k = 0; k < SKY_LAYERS; ++k) {
    Instance *layer = nullptr;
    scene->CreateInstance(&layer, kSkyLayerNames[k], 0);
    if (box && layer) box->AttachChild(layer);
    // A material is created only when the lookup finds none, so a name that is already registered
    // is not added a second time.
    if (!FindMaterial(kSkyLayerNames[k], nullptr, false)) {
      Material *m = nullptr;
      if (CreateNamedMaterial(kSkyLayerNames[k], &m) == 0 && m) materials.Add(m, true);
    }
  }
  const char *const others[] = {"SUN", "MOON", "CLOUDY", "NIGHTLIGHT01", "NIGHTLIGHT02"};
  for (const char *name : others) {
    Instance *inst = nullptr;
    scene->CreateInstance(&inst, name, 0);
  }
  for (const char *name : {"NIGHTLIGHT01", "NIGHTLIGHT02"}) {
    Light *light = nullptr;
    scene->CreateLight(&light, name, LIGHT_OMNI, LIGHT_CREATE_ACTIVE);
  }
}

int LightVerb(int argc, char **argv) {
  // The -1 in time marks a missing --time, since 0 is a valid hour that the parser accepts. The
  // 245 in north never reaches the sun: without --north it is either replaced by the weather's own
  // value or not used at all.
  float lat = 0.0f, north = 245.0f, time = -1.0f, rainValue = 0.0f, cloud = 0.0f;
  float drawDistance = 1.0f;
  const char *date = nullptr, *gdb = nullptr, *race = nullptr, *sceneFile = nullptr;
  bool hasLat = false, hasNorth = false;
  for (int i = 2; i < argc; ++i) {
    const char *o = argv[i];
    // An option that takes a value but stands last on the line matches no branch and ends in the
    // usage message.
    const bool more = i + 1 < argc;
    if (!strcmp(o, "--lat") && more) {
      if (!ParseNumber(argv[++i], -90.0f, 90.0f, lat)) return ZekFail("--lat takes degrees -90..90, not \"%s\"", argv[i]);
      hasLat = true;
    } else if (!strcmp(o, "--north") && more) {
      if (!ParseNumber(argv[++i], -360.0f, 360.0f, north)) return ZekFail("--north takes degrees, not \"%s\"", argv[i]);
      hasNorth = true;
    } else if (!strcmp(o, "--date") && more) {
      date = argv[++i];
    } else if (!strcmp(o, "--time") && more) {
      if (!ParseNumber(argv[++i], 0.0f, 86400.0f, time)) return ZekFail("--time takes seconds 0..86400, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--rain") && more) {
      if (!ParseNumber(argv[++i], 0.0f, 1.0f, rainValue)) return ZekFail("--rain takes 0..1, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--cloud") && more) {
      if (!ParseNumber(argv[++i], 0.0f, 1.0f, cloud)) return ZekFail("--cloud takes 0..1, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--draw-distance") && more) {
      if (!ParseNumber(argv[++i], 0.0f, 3.0f, drawDistance)) return ZekFail("--draw-distance takes 0..3, not \"%s\"", argv[i]);
    } else if (!strcmp(o, "--gdb") && more) {
      gdb = argv[++i];
    } else if (!strcmp(o, "--race") && more) {
      race = argv[++i];
    } else if (!strcmp(o, "--scene") && more) {
      sceneFile = argv[++i];
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (time < 0.0f) return ZekFail("%s", kUsage);
  if (gdb && !gameDatabase.Load(gdb, nullptr)) return ZekFail("cannot read the game database %s", gdb);
  // The race under "SeasonRaces", as the game merges a track's ".gdb", or a race file's own top level.
  const DataTreeNode *raceNode = race ? trackDatabase.GetRaceNode(race) : nullptr;
  // The track database is asked first; the plain search by name runs only when that gives nothing.
  // Without --race the node stays null and is passed on as null.
  if (race && !raceNode) raceNode = gameDatabase.Find(race);
  if (race && !raceNode) return ZekFail("no race \"%s\" in the game database", ZekEscaped(race).c_str());
  // The fraction is cut off, not rounded: 2.9 selects level 2.
  playerFile.trackDrawDistance.value = int(drawDistance);

  Engine *engine = nullptr;
  Scene *scene = nullptr;
  if (sceneFile) {
    EngineSettings settings;
    settings.SetHeadless();
    CreateEngine(&engine, settings);
    if (Scene::Create(&scene, sceneFile, 0x200200) != 0) {
      char message[ENGINE_ERROR_SIZE];
      Engine::GetLastError(nullptr, message, sizeof message);
      // A failed load can still leave a scene behind, so it is destroyed here, before the engine.
      // The error text has already been copied to a local buffer by then.
      if (scene) Scene::Destroy(scene);
      DestroyEngine(&engine);
      return ZekFail("the scene %s does not load: %s", sceneFile, message);
    }
  } else {
    scene = new Scene;
    AddSkyObjects(scene);
  }
  vidMan.scene = scene;

  TraceCaptureStart(1);
  Weather *w = new Weather;
  w->InitLightingFrom(raceNode);
  // Overrides come after InitLightingFrom because each value not given is read back from the sun
  // it set up. With only --date, for example, latitude and north stay as initialised while the
  // year fraction changes.
  if (hasLat || hasNorth || date) {
    if (!hasLat) lat = w->sun.latitude;
    if (!hasNorth) north = w->sun.northDirection;
    w->sun.Set(lat, north, date ? RaceDateFraction(date) : w->sun.yearFraction);
  }
  w->conditions.rainIntensity = rainValue;
  w->conditions.cloudCover = cloud;
  // The smoothed cover is set to the same value as the cover itself, so the single update does not
  // start from a different smoothed value.
  w->smoothedCloudCover = cloud;
  w->UpdateLighting(time, 0.0f);
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "%s\n", ZekEscaped(m.c_str()).c_str());

  const LightingFrame &f = w->lighting;
  printf("fraction %.6f\n", double(w->sun.yearFraction));
  printf("sun %.6f %.6f %.6f\n", double(f.sun.x), double(f.sun.y), double(f.sun.z));
  printf("weights");
  // Sets the print order only; kNames is indexed by the phase constant, not by the position in
  // this list. Inactive phases are skipped, so the line holds a varying number of pairs.
  static const int kOrder[LIGHT_PHASES] = {PHASE_SUNSET, PHASE_DAY, PHASE_SUNRISE, PHASE_NIGHT};
  static const char *const kNames[LIGHT_PHASES] = {"sunrise", "day", "sunset", "night"};
  for (int p : kOrder)
    if (f.active[p]) printf(" %s %.6f", kNames[p], double(f.weight[p]));
  printf("\n");
  // lround takes halves away from zero, so 127.5 prints as 128.
  auto rounded = [](float v) { return long(std::lround(v)); };
  printf("ambient %ld %ld %ld\n", rounded(f.ambient[0]), rounded(f.ambient[1]), rounded(f.ambient[2]));
  printf("directional %ld %ld %ld\n", rounded(f.directional[0]), rounded(f.directional[1]),
         rounded(f.directional[2]));
  printf("fog %ld %ld %ld start %.3f end %.3f density %.6f\n", rounded(f.fog[0]), rounded(f.fog[1]),
         rounded(f.fog[2]), double(f.fogStart), double(f.fogEnd), double(f.fogDensity));
  printf("shadow %.6f %.6f %.6f\n", double(f.shadow.x), double(f.shadow.y), double(f.shadow.z));
  // The mask drops the top byte, which keeps the colour at six hex digits.
  printf("daylight %.3f skybox %06X\n", double(f.daylight), unsigned(w->sky.greyLevel & 0xFFFFFFu));
  delete w;
  // The global pointer is cleared before the scene is freed, so it never refers to a dead scene.
  // The weather goes first, while the scene still exists.
  vidMan.scene = nullptr;
  // The way of freeing must match the way of making: a loaded scene goes through Scene::Destroy
  // and then its engine, a bare one came from new and is deleted.
  if (engine) {
    Scene::Destroy(scene);
    DestroyEngine(&engine);
  } else {
    delete scene;
  }
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

int VerbSky(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "light")) return LightVerb(argc, argv);
  return ZekFail("%s", kUsage);
}
