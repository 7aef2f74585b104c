// zektool fx run: the sample track's effects as a session runs them, without a display. The
// track, its surfaces, height tree and effects file are loaded, sixteen cars stand on the grid,
// rain of the given intensity falls around the first car (the viewed one), and the effects are
// updated in frames of 0.05 s on the session clock: each second the live particles, the rain's
// and the spray's, and at the end each system's live count and how far the rain reached.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamesetup/plrfile.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "tools/zektool/drivesession.h"
#include "tools/zektool/zektool.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool fx run DATADIR [--seconds S] [--rain R] [--seed N] [--special-fx L] [--raindrop-flow F]";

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

int Run(int argc, char **argv) {
  if (argc < 3) return ZekFail("%s", kUsage);
  const char *folder = argv[2];
  double seconds = 5.0, rain = 1.0, seed = 1.0, level = 4.0, dropFlow = 3.0;
  for (int i = 3; i < argc; ++i) {
    const bool more = i + 1 < argc;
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

  DriveSession session;
  if (session.Load(where, nullptr, DriveSession::MAX_CARS, uint32_t(seed)) != 0) return 1;
  playerFile.specialFX.value = int(level);
  playerFile.raindropFlow.value = int(dropFlow);
  specialFX.CreateSystems();
  specialFX.FindGridSurface();
  specialFX.FindSceneDetails(session.TrackSceneOf());
  printf("grid surface %d aidry %.9g aiwet %.9g trees %d\n", specialFX.IndexOfSurface(specialFX.gridSurface),
         (double)specialFX.AIDryGrip, (double)specialFX.AIWetGrip, specialFX.treeCount);
  dynMan.SetViewSlot(0);
  weather.conditions.rainIntensity = float(rain);
  ParticleSystem *drops = specialFX.Shortcut(REACTION_RAIN);
  if (rain > 0.0 && !drops) return ZekFail("%s has no RAIN effect", folder);

  const int frames = int(std::lround(seconds / 0.05));
  long spawned = 0;
  for (int f = 1; f <= frames; ++f) {
    session.Frame();
    vidMan.gameFrameTime = 0.05;
    const int cursorBefore = drops ? drops->ringCursor : 0;
    specialFX.Update();
    if (drops && drops->poolSize > 0)
      spawned += (drops->ringCursor - cursorBefore + drops->poolSize) % drops->poolSize;
    if (f % 20 == 0)
      printf("t %.2f live %d rain %d spray %d\n", session.clock, specialFX.LiveParticles(), LiveOf(REACTION_RAIN),
             LiveOf(REACTION_SPRAY) + LiveOf(REACTION_SPRAY2));
  }
  for (int i = 0; i < specialFX.systemCount; ++i)
    printf("system %s live %d pool %d\n", ReactionName(specialFX.systems[i].type), specialFX.systems[i].activeCount,
           specialFX.systems[i].poolSize);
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
  specialFX.FreeTrees();
  specialFX.FreeSystems();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

int VerbFx(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "run")) return Run(argc, argv);
  return ZekFail("%s", kUsage);
}
