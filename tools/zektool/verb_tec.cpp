// zektool tec: reads a "specialfx.tec" as a session does for a race and prints its track
// variables, its surface table, its particle systems (pools made at the "Special FX" level),
// each surface's reactions, its checksum and the messages of the read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "gamesetup/plrfile.h"
#include "presentation/specialfx.h"
#include "shell/game.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

// Reads one effects file into the global surfaceTable, builds the particle systems in specialFX
// from it and prints both. VerbTec prepares the globals this depends on: the effects level in
// playerFile and, if asked for, the game database. The checksum and the read must both succeed
// before anything is printed. Systems are created after the read, and everything is freed only
// after the last line that uses it.
static int Dump(const char *file, const char *race) {
  uint32_t sum = 0;
  if (!FileChecksum(file, TEC_CHECKSUM_MODULUS_SEED, TEC_CHECKSUM_WEIGHT_SEED, &sum) ||
      !surfaceTable.ReadFile(file, race))
    return ZekFail("cannot read %s", file);
  std::vector<const TrackVariable *> vars;
  for (const TrackVariable *v = surfaceTable.variables; v; v = v->next) vars.push_back(v);
  // The list is walked from its head but printed from its end, so a list A, B, C comes out as C,
  // B, A. The test decrements after comparing, which ends the unsigned index correctly at 0 and
  // skips an empty list.
  for (size_t i = vars.size(); i-- > 0;) printf("trackvar %s %.9g\n", vars[i]->name, (double)vars[i]->value);
  for (int i = 0; i < surfaceTable.surfaceCount; ++i) {
    const SurfaceEffect &s = surfaceTable.surfaces[i];
    printf("surface %d materials %s dry %.9g wet %.9g resistance %.9g bumpamp %.9g wavenumber %.9g spring %.9g "
           "damper %.9g collfrict %.9g sparks %d scraping %d wallskids %d sounds %d %d %d legal %d sink %.9g "
           "reactions %d\n",
           i, s.materials.IsEmpty() ? "-" : s.materials.Get(), (double)s.dryGrip, (double)s.wetGrip,
           (double)s.resistance, (double)s.bumpAmplitude, (double)s.bumpWaveNumber, (double)s.spring,
           (double)s.damper, (double)s.collisionFriction, s.sparks, s.scraping, s.wallSkids, s.sounds[0],
           s.sounds[1], s.sounds[2], s.legal, s.sink, s.reactionLines);
  }
  specialFX.CreateSystems();
  for (int i = 0; i < specialFX.systemCount; ++i) {
    const ParticleSystem &p = specialFX.systems[i];
    printf("system %d type %s pool %d shift %d tex %s mts %s flags %X %X %X colour %08X blend %08X duration %.9g\n", i,
           ReactionName(p.type), p.poolSize, p.detailShift, p.texture[0] ? p.texture : "-",
           p.meshFile[0] ? p.meshFile : "-", p.kindFlags, p.vertexFlags, p.pixelFlags, p.colourValue, p.blend,
           (double)p.duration);
  }
  for (int i = 0; i < surfaceTable.surfaceCount; ++i) {
    // The lookup may give null; the line then holds just the surface number. Otherwise the numbers
    // after it are the systems' own indexes.
    const SurfaceReactions *fx = specialFX.ReactionsOf(&surfaceTable.surfaces[i]);
    printf("reactions %d", i);
    for (int r = 0; fx && r < fx->count; ++r) printf(" %d", fx->systems[r]->index);
    printf("\n");
  }
  printf("checksum %u\n", sum);
  for (DynString *m = surfaceTable.messages.FirstString(); m; m = surfaceTable.messages.NextString())
    printf("message %s\n", m->Get());
  surfaceTable.FreeVariables();
  specialFX.FreeSystems();
  surfaceTable.FreeSurfaces();
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// "Special FX" 0..4, as the profile holds it.
static bool ParseLevel(const char *text) {
  // The whole text must be a number, so "" and "4x" fail. A number too large for long is clamped
  // by strtol and then fails the range test. The profile is changed only on success.
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 4) return false;
  playerFile.specialFX.value = int(v);
  return true;
}

int VerbTec(int argc, char **argv) {
  const char *usage = "usage: zektool tec dump FILE [--race NAME] [--gdb FILE] [--special-fx L]";
  if (argc < 3 || strcmp(argv[1], "dump") != 0) return ZekFail("%s", usage);
  const char *race = "", *gdb = nullptr;
  for (int i = 3; i < argc; ++i) {
    // A level that ParseLevel refuses falls through to the usage message, like an unknown option.
    if (strcmp(argv[i], "--race") == 0 && i + 1 < argc) race = argv[++i];
    else if (strcmp(argv[i], "--gdb") == 0 && i + 1 < argc) gdb = argv[++i];
    else if (strcmp(argv[i], "--special-fx") == 0 && i + 1 < argc && ParseLevel(argv[++i])) continue;
    else return ZekFail("%s", usage);
  }
  // Loading waits until all options are read, so their order does not matter.
  if (gdb && !gameDatabase.Load(gdb, nullptr)) return ZekFail("cannot read the game database %s", gdb);
  return Dump(argv[2], race);
}
