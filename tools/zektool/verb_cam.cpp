// zektool cam: camera files as the game reads them (one set printed as its writer writes it),
// a movement path evaluated, and one camera followed over a few frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/keyreader.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/camset.h"
#include "presentation/localcamset.h"
#include "presentation/vidman.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

// "a,b,c,..." into up to max floats; the count read, -1 for text that is no such list.
static int ParseFloats(const char *text, float *out, int max) {
  // Empty text gives 0, and "1,2,3" with max 3 gives 3. "1,2,3,4" with max 3 gives -1, since text
  // is left when the array is full. Values read before a failure are already in out, so a caller
  // must stop on -1.
  int n = 0;
  const char *p = text;
  while (*p) {
    if (n == max) return -1;
    char *end = nullptr;
    const float v = strtof(p, &end);
    // strtof leaves end at p when no number starts there. Without this test the empty entry in
    // "1,,2" would be stored as 0.
    if (end == p) return -1;
    out[n++] = v;
    p = end;
    // One comma is skipped and any other character after a number fails the list, so "1 2" is
    // refused. A comma at the very end passes: "1,2," gives 2.
    if (*p == ',') ++p;
    else if (*p) return -1;
  }
  return n;
}

// Prints the lines of a written camera file after its header line.
static int PrintWritten(const char *memName) {
  // Save and this function are given the same name, which is how the text gets from one to the
  // other.
  DataFile in;
  if (!in.OpenRead(memName, 1)) return ZekFail("cannot read the written cameras back");
  char line[512];
  while (in.ReadLine(line, sizeof line)) fputs(line, stdout);
  in.Close();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

static int Dump(int argc, char **argv) {
  if (argc < 2) return ZekFail("usage: cam dump FILE.cam --set static|tracking|car [--draw-distance N] [--lod-mult M] [--scene FILE]");
  const char *file = argv[1];
  const char *set = nullptr, *sceneFile = nullptr;
  // Both options start from the values playerFile already holds, so an option left out writes the
  // same value back below.
  long drawDistance = playerFile.trackDrawDistance.value;
  float lodMult = playerFile.lodMultiplierMultiplier.value;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return ZekFail("option %s needs a value", argv[i]);
    if (strcmp(argv[i], "--set") == 0) set = argv[i + 1];
    else if (strcmp(argv[i], "--scene") == 0) sceneFile = argv[i + 1];
    else if (strcmp(argv[i], "--draw-distance") == 0) {
      if (!ZekParseWhole(argv[i + 1], 0, 3, drawDistance)) return ZekFail("bad draw distance %s", argv[i + 1]);
    } else if (strcmp(argv[i], "--lod-mult") == 0) {
      // With max 1, "0.5" passes while "0.5,2" and empty text fail.
      if (ParseFloats(argv[i + 1], &lodMult, 1) != 1) return ZekFail("bad multiplier %s", argv[i + 1]);
    } else {
      return ZekFail("unknown option %s", argv[i]);
    }
  }
  if (!set || (strcmp(set, "static") && strcmp(set, "tracking") && strcmp(set, "car")))
    return ZekFail("--set must be static, tracking or car");
  // Stored before any camera set is built, so whatever reads these globals during Load or Save
  // sees the values of this command.
  playerFile.trackDrawDistance.value = int(drawDistance);
  playerFile.lodMultiplierMultiplier.value = lodMult;
  const char *mem = "?|camdump";

  if (strcmp(set, "car") != 0) {
    // Both branches are cast to the base pointer because the conditional operator needs one common
    // type.
    TracksideCamSet *cams = strcmp(set, "static") == 0 ? static_cast<TracksideCamSet *>(new StaticCamSet)
                                                        : static_cast<TracksideCamSet *>(new TrackingCamSet);
    int result = 1;
    // Save runs only after a good Load, and printing only after a good Save. Otherwise result
    // keeps its 1.
    if (cams->Load(file) == 0 && cams->Save(mem, true) == 0) result = PrintWritten(mem);
    delete cams;
    return result;
  }

  // The car views need the scene's main view: the given scene's, or a scene holding only one.
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  if (CreateEngine(&engine, settings) != 0) return ZekFail("cannot start the engine");
  Scene *scene = nullptr;
  if (sceneFile) {
    // A failed Create may still have set scene, so it is destroyed here, before the engine.
    if (Scene::Create(&scene, sceneFile, 0) != 0) {
      if (scene) Scene::Destroy(scene);
      DestroyEngine(&engine);
      return ZekFail("cannot read the scene %s", sceneFile);
    }
  } else {
    scene = new Scene;
    View *v = nullptr;
    scene->CreateView(&v, "MAINVIEW", 0);
  }
  // The scene and its view are published through these globals before the car set is built, and
  // must stay valid while it loads and saves.
  vidMan.scene = scene;
  camMan.mainView = scene->FindView("MAINVIEW", nullptr);
  int result = 1;
  if (!camMan.mainView) {
    result = ZekFail("the scene has no view MAINVIEW");
  } else {
    // The set lives in this block, so its destructor runs while the scene, the engine and both
    // globals are still in place.
    LocalCamSet cars;
    if (cars.Load(file) == 0 && cars.Save(mem, true) == 0) result = PrintWritten(mem);
  }
  // The globals outlive this function, so they are cleared before the scene they point to is
  // destroyed.
  camMan.mainView = nullptr;
  vidMan.scene = nullptr;
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  return result;
}

static int Path(int argc, char **argv) {
  std::vector<Vector3> points;
  std::vector<float> at;
  bool inAt = false;
  for (int i = 1; i < argc; ++i) {
    // Everything before --at is a point and everything after it a single value. Without any values
    // the path is still built and checked, but no line is printed.
    if (strcmp(argv[i], "--at") == 0) {
      inAt = true;
      continue;
    }
    float v[3];
    if (inAt) {
      if (ParseFloats(argv[i], v, 1) != 1) return ZekFail("bad value %s", argv[i]);
      at.push_back(v[0]);
    } else {
      if (ParseFloats(argv[i], v, 3) != 3) return ZekFail("bad point %s (X,Y,Z)", argv[i]);
      points.push_back(Vector3{v[0], v[1], v[2]});
    }
  }
  MovementPath path;
  if (path.SetPoints(points.data(), int(points.size())) != 0) return ZekFail("a path needs at least 4 points");
  for (float s : at) {
    // Evaluate must come before the print, since path.parameter is read back from the same object
    // and belongs to the latest call.
    const Vector3 p = path.Evaluate(s);
    printf("at %g point %g %g %g parameter %g\n", double(s), double(p.x), double(p.y), double(p.z),
           double(path.parameter));
  }
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// The first camera of any kind called name, read from the file; null when there is none.
static BaseCam *ReadNamedCamera(const char *file, const char *name) {
  DataFile in;
  if (!in.OpenRead(file, 1)) return nullptr;
  KeyReader kr;
  char found[64];
  for (;;) {
    const int r = kr.ReadLine(in);
    if (r == 0) break;
    // Only a result of 0 ends the loop. A negative result, or a line that is not data, is skipped.
    if (r < 0 || kr.ParseLine() != KEYLINE_DATA) continue;
    BaseCam *cam = nullptr;
    if (ReadCamHeader(kr, "LOCALCAM", found, sizeof found)) cam = new LocalCam;
    else if (ReadCamHeader(kr, "STATICCAM", found, sizeof found)) cam = new StaticCam;
    else if (ReadCamHeader(kr, "TRACKINGCAM", found, sizeof found)) cam = new TrackingCam;
    if (!cam) continue;
    // Read takes the camera's own lines from the file, so it runs for cameras of other names too.
    // The search then goes on behind them.
    cam->Read(in, found);
    // Names match without regard to case. The caller owns the camera returned and deletes it.
    if (CompareNoCase(found, name) == 0) return cam;
    delete cam;
  }
  return nullptr;
}

static int Follow(int argc, char **argv) {
  if (argc < 3) return ZekFail("usage: cam follow FILE.cam NAME --car X,Y,Z[,P,Y,R[,VX,VY,VZ]] [--frames N] [--dt S]");
  float car[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool carGiven = false;
  long frames = 1;
  float dt = 1.0f / 60.0f;
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return ZekFail("option %s needs a value", argv[i]);
    if (strcmp(argv[i], "--car") == 0) {
      const int n = ParseFloats(argv[i + 1], car, 9);
      // Position, angles and velocity come in whole groups of three. Groups left out stay at the
      // zeros of the array, so a bare X,Y,Z is a car standing still.
      if (n != 3 && n != 6 && n != 9) return ZekFail("bad car pose %s", argv[i + 1]);
      carGiven = true;
    } else if (strcmp(argv[i], "--frames") == 0) {
      if (!ZekParseWhole(argv[i + 1], 1, 100000, frames)) return ZekFail("bad frame count %s", argv[i + 1]);
    } else if (strcmp(argv[i], "--dt") == 0) {
      // Written as a negated comparison so that NaN is refused as well; a step of 0 is allowed.
      if (ParseFloats(argv[i + 1], &dt, 1) != 1 || !(dt >= 0.0f)) return ZekFail("bad step %s", argv[i + 1]);
    } else {
      return ZekFail("unknown option %s", argv[i]);
    }
  }
  if (!carGiven) return ZekFail("--car is needed");
  BaseCam *cam = ReadNamedCamera(argv[1], argv[2]);
  if (!cam) return ZekFail("no camera %s in %s", ZekEscaped(argv[2]).c_str(), ZekEscaped(argv[1]).c_str());
  Vector3 pos{car[0], car[1], car[2]};
  const Vector3 ang{car[3], car[4], car[5]};
  const Vector3 vel{car[6], car[7], car[8]};
  // Reset comes before the first Update, so the printed frames start from the camera's reset
  // state.
  cam->Reset();
  for (long k = 1; k <= frames; ++k) {
    cam->Update(pos, ang, vel, dt, dt);
    printf("frame %ld pos %.6f %.6f %.6f angles %.6f %.6f %.6f fov %.6f %.6f\n", k, double(cam->position.x),
           double(cam->position.y), double(cam->position.z), double(cam->angles.x), double(cam->angles.y),
           double(cam->angles.z), double(cam->fov[0]), double(cam->fov[1]));
    // The car moves after the print, so frame 1 shows the given pose. With VX 2 and a step of 0.5,
    // a car at x = 0 is at x = 1 in frame 2. Its angles stay fixed.
    pos = Vector3{pos.x + vel.x * dt, pos.y + vel.y * dt, pos.z + vel.z * dt};
  }
  delete cam;
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int VerbCam(int argc, char **argv) {
  // The arguments are shifted by one, so in each handler argv[0] is the subcommand and its own
  // arguments start at argv[1].
  if (argc >= 2 && strcmp(argv[1], "dump") == 0) return Dump(argc - 1, argv + 1);
  if (argc >= 2 && strcmp(argv[1], "path") == 0) return Path(argc - 1, argv + 1);
  if (argc >= 2 && strcmp(argv[1], "follow") == 0) return Follow(argc - 1, argv + 1);
  return ZekFail("usage: cam dump|path|follow ...");
}
