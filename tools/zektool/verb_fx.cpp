// zektool fx run: the sample track's effects as a session runs them, without a display. The
// track, its surfaces, height tree and effects file are loaded, sixteen cars stand on the grid,
// rain of the given intensity falls around the first car (the viewed one), and the effects are
// updated in frames of 0.05 s on the session clock: each second the live particles, the rain's
// and the spray's, and at the end each system's live count and how far the rain reached.
// With --shot the track is loaded on the OpenGL device of a window instead, every system gets
// its particle mesh in the track's scene, and the chosen frame is drawn from behind the first
// car and saved; each system's line then tells its mesh's live particles and vertices.
// With --raceline the racing line of a ghost file is laid on the track's height tree as the
// time trial lays it, so that the shot shows it on the road.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/replaytape.h"
#include "platform/sys_files.h"
#include "platform/sys_window.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "tools/zektool/drivesession.h"
#include "tools/zektool/tooldevice.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool fx run DATADIR [--seconds S] [--rain R] [--seed N] [--special-fx L] [--raindrop-flow F] "
    "[--shot FRAME FILE.png [--size W H]] [--raceline GHOST.HQL]";

bool ParseNumber(const char *text, double lo, double hi, double *out) {
  char *end = nullptr;
  const double v = strtod(text, &end);
  if (!*text || *end || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int LiveOf(int type) {
  int n = 0;
  for (int i = 0; i < specialFX.systemCount; ++i)
    if (specialFX.systems[i].type == type) n += specialFX.systems[i].activeCount;
  return n;
}

// True when the point lies inside the car's graphics box (a hair inside its faces).
bool InsideBox(const FlowCar &car, const float p[3]) {
  float local[3];
  for (int c = 0; c < 3; ++c) {
    local[c] = 0.0f;
    for (int r = 0; r < 3; ++r) local[c] += car.orientation[3 * r + c] * (p[r] - car.boxPosition[r]);
  }
  for (int k = 0; k < 3; ++k)
    if (!(local[k] > car.boxMin[k] + 1e-3f && local[k] < car.boxMax[k] - 1e-3f)) return false;
  return true;
}

// The track's main view moved 6 m behind the first car, 2.5 m above it and looking along its
// nose a little downwards, so that the rain falling round it fills the picture. A view looks along +z at angles
// (0, 0, 0), the first angle lifting it and the second turning it; its position is the negated
// eye point.
bool PlaceViewBehind(Scene *scene, const Vehicle &car) {
  const float kBack = 6.0f, kUp = 2.5f, kPitch = -10.0f;
  View *view = scene ? scene->FindView("MAINVIEW", nullptr) : nullptr;
  if (!view) return false;
  const Matrix3 &o = car.orientation;
  float ax = -o.m[0][2], az = -o.m[2][2];
  const float n = std::sqrt(ax * ax + az * az);
  if (n > 1e-6f) ax /= n, az /= n;
  else ax = 0.0f, az = -1.0f;
  const float eye[3] = {car.position.x - kBack * ax, car.position.y + kUp, car.position.z - kBack * az};
  const float pitch = kPitch * 3.14159265f / 180.0f, heading = std::atan2(-ax, az);
  view->SetPositionOrientation(-eye[0], -eye[1], -eye[2], pitch, heading, 0.0f);
  view->SetActive(true);
  return true;
}

// The raceline points of a ghost file, read as the ghost tape reads it.
bool ReadRaceline(const char *path, std::vector<RacelinePoint> &out) {
  ReplayTape tape(TAPE_GHOST);
  tape.checkGhostTrack = false;  // the line is laid wherever its points lie
  DataFile file;
  if (!file.OpenRead(path, 0)) return ZekFail("cannot open %s", path) == 0;
  int error = READ_OK;
  if (!tape.ReadHeader(file, &error) || file.ReadFailed())
    return ZekFail("%s: refused %s", path, file.ReadFailed() ? (file.ReadCut() ? "cut" : "damaged") : ReplayReadErrorText(error)) == 0;
  out = tape.raceline;
  return true;
}

int Run(int argc, char **argv) {
  if (argc < 3) return ZekFail("%s", kUsage);
  const char *folder = argv[2];
  double seconds = 5.0, rain = 1.0, seed = 1.0, level = 4.0, dropFlow = 3.0;
  long shotFrame = 0, width = 1280, height = 720;
  const char *shotFile = nullptr, *ghostFile = nullptr;
  for (int i = 3; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!strcmp(argv[i], "--raceline") && more) {
      ghostFile = argv[++i];
      continue;
    }
    if (!strcmp(argv[i], "--shot") && i + 2 < argc) {
      if (!ZekParseWhole(argv[i + 1], 1, 72000, shotFrame)) return ZekFail("bad frame %s", argv[i + 1]);
      shotFile = argv[i + 2];
      i += 2;
      continue;
    }
    if (!strcmp(argv[i], "--size") && i + 2 < argc) {
      if (!ZekParseWhole(argv[i + 1], 16, 8192, width) || !ZekParseWhole(argv[i + 2], 16, 8192, height))
        return ZekFail("bad size %s %s", argv[i + 1], argv[i + 2]);
      i += 2;
      continue;
    }
    if (!strcmp(argv[i], "--seconds") && more && ParseNumber(argv[i + 1], 0.05, 3600.0, &seconds)) ++i;
    else if (!strcmp(argv[i], "--rain") && more && ParseNumber(argv[i + 1], 0.0, 1.0, &rain)) ++i;
    else if (!strcmp(argv[i], "--seed") && more && ParseNumber(argv[i + 1], 0.0, 4294967295.0, &seed)) ++i;
    else if (!strcmp(argv[i], "--special-fx") && more && ParseNumber(argv[i + 1], 0.0, 4.0, &level)) ++i;
    else if (!strcmp(argv[i], "--raindrop-flow") && more && ParseNumber(argv[i + 1], 0.0, 3.0, &dropFlow)) ++i;
    else return ZekFail("%s", kUsage);
  }
  // The folder is entered by the session: a relative one is taken from here first.
  char where[4096];
  if (!realpath(folder, where)) return ZekFail("cannot find %s", folder);

  // The session enters the data folder: a relative picture path is taken from here.
  std::string shotPath;
  if (shotFile) {
    char whole[4096];
    shotPath = Sys_AbsolutePath(shotFile, whole, sizeof whole) ? std::string(whole) : std::string(shotFile);
    shotFile = shotPath.c_str();
  }
  // Read before the session enters the data folder, from where the path was given.
  std::vector<RacelinePoint> raceline;
  if (ghostFile && !ReadRaceline(ghostFile, raceline)) return 1;
  const int frames = int(std::lround(seconds / 0.05));
  if (shotFile && shotFrame > frames) return ZekFail("frame %ld lies past the run's %d frames", shotFrame, frames);

  // The shader archive "gfx.zek" is read from the data folder.
  ToolDevice shot;
  if (shotFile) {
    if (!shot.OpenWindow("zektool fx", width, height) || !shot.StartEngine(where)) return 1;
    if (!shot.SelectMode(width, height)) return ZekFail("no device of %ld x %ld", width, height);
  }
  DriveSession session;
  session.displayEngine = shot.engine;
  if (session.Load(where, nullptr, DriveSession::MAX_CARS, uint32_t(seed)) != 0) return 1;
  playerFile.specialFX.value = int(level);
  playerFile.raindropFlow.value = int(dropFlow);
  // With a display every system makes its mesh in the track's scene (and finds its picture
  // along the effects file's search path); headless, the pools run without meshes.
  if (shotFile) {
    vidMan.scene = session.TrackSceneOf();
    specialFX.CreateSystemsWithTextures();
  } else {
    specialFX.CreateSystems();
  }
  surfaceTable.FindGridSurface();
  specialFX.FindSceneDetails(session.TrackSceneOf());
  printf("grid surface %d aidry %.9g aiwet %.9g trees %d\n", surfaceTable.IndexOfSurface(surfaceTable.gridSurface),
         (double)surfaceTable.AIDryGrip, (double)surfaceTable.AIWetGrip, specialFX.treeCount);
  dynMan.SetViewSlot(0);
  if (ghostFile) {
    // Laid once, as when a ghost is taken: the strips live until cleared.
    hotLap.ghostTape.raceline = raceline;
    hotLap.heightAt = nullptr;
    hotLap.DrawRaceline();
    printf("raceline points %zu strips %d\n", raceline.size(), LiveOf(REACTION_DSRACELINE));
  }
  weather.conditions.rainIntensity = float(rain);
  ParticleSystem *drops = specialFX.Shortcut(REACTION_RAIN);
  if (rain > 0.0 && !drops) return ZekFail("%s has no RAIN effect", folder);

  int result = 0;
  long spawned = 0;
  for (int f = 1; f <= frames; ++f) {
    session.Frame();
    frameClocks.gameFrameTime = 0.05;
    const int cursorBefore = drops ? drops->ringCursor : 0;
    specialFX.Update();
    if (drops && drops->poolSize > 0)
      spawned += (drops->ringCursor - cursorBefore + drops->poolSize) % drops->poolSize;
    if (shotFile && f == shotFrame) {
      if (!PlaceViewBehind(vidMan.scene, session.Car(0).vehicle)) {
        result = ZekFail("the track has no view MAINVIEW");
      } else {
        shot.device->ResetCounters();
        Scene::RenderAll(false);
        shot.engine->Present();
        if (shot.device->SaveSurface(screenSurface, 0, 0, 0, 0, shotFile) != 0) result = ZekFail("cannot save %s", shotFile);
        printf("shot frame %d draws %ld primitives %ld\n", f, shot.device->drawCount, shot.device->primitiveCount);
        const Vehicle &first = session.Car(0).vehicle;
        printf("shot car pos %.9g %.9g %.9g ahead %.9g %.9g\n", double(first.position.x), double(first.position.y),
               double(first.position.z), double(-first.orientation.m[0][2]), double(-first.orientation.m[2][2]));
      }
    }
    if (f % 20 == 0)
      printf("t %.2f live %d rain %d spray %d\n", session.clock, specialFX.LiveParticles(), LiveOf(REACTION_RAIN),
             LiveOf(REACTION_SPRAY) + LiveOf(REACTION_SPRAY2));
  }
  for (int i = 0; i < specialFX.systemCount; ++i) {
    const ParticleSystem &s = specialFX.systems[i];
    printf("system %s live %d pool %d", ReactionName(s.type), s.activeCount, s.poolSize);
    if (shotFile && s.mesh)
      printf(" mesh live %d vertices %d", s.mesh->liveCount, s.mesh->liveCount * s.mesh->verticesPerParticle);
    else if (shotFile)
      printf(" no mesh");
    printf("\n");
  }
  if (drops) {
    // How far the drops lie from the first car (the rain's centre) and whether any is in a car.
    const Vehicle &first = session.Car(0).vehicle;
    float farthest = 0.0f;
    int inside = 0;
    for (int i = 0; i < drops->activeCount; ++i) {
      const float *p = drops->active[i]->position;
      const float dx = p[0] - first.position.x, dz = p[2] - first.position.z;
      farthest = std::fmax(farthest, std::sqrt(dx * dx + dz * dz));
      const ParticleShared &sh = particleShared;
      for (int c = 0; c < sh.carCount; ++c)
        if (InsideBox(sh.cars[c], p)) ++inside;
    }
    printf("rain pool %d spawned %ld per-second %.1f farthest %.2f inside %d\n", drops->poolSize, spawned,
           double(spawned) / seconds, double(farthest), inside);
  }
  if (ghostFile) hotLap.ClearRaceline();
  specialFX.FreeTrees();
  specialFX.FreeSystems();
  vidMan.scene = nullptr;
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbFx(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "run")) return Run(argc, argv);
  return ZekFail("%s", kUsage);
}
