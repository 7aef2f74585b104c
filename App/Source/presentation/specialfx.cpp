#include "presentation/specialfx.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "gamesetup/trackdatabase.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "platform/sys_public.h"
#include "presentation/camman.h"
#include "presentation/localcamset.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "presentation/lensflare.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"

namespace ktrn {

// ---------------------------------------------------------------------------------------------
// Surface records

SurfaceEffect::SurfaceEffect()
    : unused(-1),
      dryGrip(0.0f),
      wetGrip(0.0f),
      resistance(0.0f),
      bumpAmplitude(0.0f),
      bumpWaveNumber(62.83185f),  // a wavelength of 0.1 m
      spring(0.0f),
      damper(0.0f),
      collisionFriction(0.0f),
      sparks(0),
      scraping(0),
      wallSkids(0),
      reactionCount(0),
      legal(0),
      sink(0.0),
      reactionLines(0) {
  sounds[0] = sounds[1] = sounds[2] = -1;
  for (ParticleSystem *&r : reactions) r = nullptr;
}

bool SurfaceEffect::SetMaterials(const char *text) {
  const size_t n = text ? strlen(text) : 0;
  std::vector<char> clean(n + 1);
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    clean[out++] = (char)toupper((unsigned char)c);
  }
  clean[out] = 0;
  // Empty entries go: an empty prefix would claim every material name.
  size_t kept = 0;
  for (size_t i = 0; i < out; ++i) {
    if (clean[i] == ',' && (kept == 0 || clean[kept - 1] == ',' || i + 1 == out)) continue;
    clean[kept++] = clean[i];
  }
  if (kept > 0 && clean[kept - 1] == ',') --kept;
  clean[kept] = 0;
  bool whole = true;
  if (kept > (size_t)kMaxMaterials) {
    // Whole prefixes only: a cut prefix would match names it was never meant for.
    size_t end = 0;
    for (size_t i = 0; i <= (size_t)kMaxMaterials; ++i)
      if (clean[i] == ',') end = i;
    clean[end] = 0;
    whole = false;
  }
  materials.Assign(clean.data());
  return whole;
}

bool SurfaceEffect::MatchesMaterial(const char *upperName) const {
  const char *p = materials.Get();
  while (*p) {
    const char *end = strchr(p, ',');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len > 0 && strncmp(upperName, p, len) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The manager

SpecialFX::SpecialFX()
    : surfaceCount(0),
      surfaces(nullptr),
      systemCount(0),
      systems(nullptr),
      gridSurface(nullptr),
      AIDryGrip(1.0f),
      AIWetGrip(0.8f),
      AITireWear(1.0f),
      AIFuelMult(1.0f),
      PlayerTireWear(1.0f),
      PlayerFuelMult(1.0f),
      checksum(-1),
      reactionLineCount(0),
      variables(nullptr) {
  for (ParticleSystem *&s : shortcuts) s = nullptr;
}

SpecialFX::~SpecialFX() {
  FreeVariables();
  delete[] trees;
  delete[] surfaces;
  delete[] systems;
}

void SpecialFX::FreeSystems() {
  // The surfaces point into the array: they let go first.
  for (int i = 0; i < surfaceCount; ++i) {
    surfaces[i].reactionCount = 0;
    for (ParticleSystem *&r : surfaces[i].reactions) r = nullptr;
  }
  delete[] systems;
  systems = nullptr;
  systemCount = 0;
  for (ParticleSystem *&s : shortcuts) s = nullptr;
}

GRes SpecialFX::Enter() {
  TRACE(2, "Entered SpecialFX::Enter()");
  return 0;
}

GRes SpecialFX::Setup() {
  TRACE(2, "Entered SpecialFX::Setup()");
  return 0;
}

GRes SpecialFX::Init() {
  TRACE(2, "Entered SpecialFX::Init()");
  // Without a current race (no track table yet) the name is empty and names no race.
  DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const char *raceName = race ? race->GetName() : "";
  char path[1024];
  if (!FormatTecPath(path, sizeof path)) {
    TRACE(1, "The path of specialfx.tec is too long for its buffer");
    return 0;
  }
  uint32_t sum = 0;
  FileChecksum(path, TEC_CHECKSUM_MODULUS_SEED, TEC_CHECKSUM_WEIGHT_SEED, &sum);
  checksum = (int32_t)sum;
  if (!ReadFile(path, raceName)) return 0;
  FreeVariables();
  // The dedicated server draws nothing: no textures to open, no materials to bind, no path to
  // show and no scene to search.
  const bool server = netComm.InServerRole();
  MasFile *timeOfDay = server ? nullptr : OpenTimeOfDayTextures();
  CreateSystemsWithTextures();
  if (!server) BindSurfacesToMaterials();
  hTree.Load(2);
  if (!server) aiDatabase.DrawPath();
  FindGridSurface();
  ApplyRaceTuning(raceName);
  if (!server) FindSceneDetails(vidMan.scene);
  if (timeOfDay) Engine::CloseMasFile(timeOfDay, false);
  return 0;
}

MasFile *SpecialFX::OpenTimeOfDayTextures() {
  const float t = stateMan.pendingRestore ? stateMan.GetSavedTimeOfDay() : steward.timeOfDayStart;
  if (t == -1.0f || !std::isfinite(t)) return nullptr;
  char scene[64], archive[512];
  scene[0] = 0;
  trackDatabase.GetTimeOfDayScene(t, scene, int(sizeof scene));
  MasFile *opened = nullptr;
  if (scene[0] && SafeFormat(archive, sizeof archive, "%s%sSTEX%s.ZEK", config.seasonDir.Get(),
                             config.vehiclesDir.Get(), scene) &&
      Sys_FileExists(archive) && Engine::OpenMasFile(&opened, archive, false) != 0)
    opened = nullptr;
  return opened;
}

void SpecialFX::CreateSystemsWithTextures() {
  // The particle textures are found along SEARCHPATH and in the MASFILE archive there.
  const char *folder = searchPath.Get();
  const bool searched = *folder && Engine::AddSearchPath(folder, false) == 0;
  char archive[512];
  MasFile *opened = nullptr;
  if (!masFile.IsEmpty()) {
    const char *name = masFile.Get();
    if (Sys_FileExists(name)) SafeCopy(archive, name);
    else if (!SafeFormat(archive, sizeof archive, "%s%s", folder, name)) archive[0] = 0;
    if (archive[0] && Sys_FileExists(archive) && Engine::OpenMasFile(&opened, archive, false) != 0) opened = nullptr;
  }
  CreateSystems();
  if (searched) Engine::RemoveSearchPath(folder, false);
  if (opened) Engine::CloseMasFile(opened, false);
}

GRes SpecialFX::Restart() {
  TRACE(2, "Entered SpecialFX::Restart()");
  // The groove follows the session kind and the rain.
  aiDatabase.DrawPath();
  RestartMarbles();
  return 0;
}

void SpecialFX::Update() {
  const float now = EffectNow(), dt = EffectStep();
  BuildFlowList();
  // While the game stands still, smoke and shards settle; marks, sparks and rain wait.
  const bool paused = game.paused && replay.mode != REPLAY_VIEWING;
  float eye[3], eyeVelocity[3];
  const bool seen = ViewPoint(eye, eyeVelocity);
  if (paused) {
    for (int i = 0; i < systemCount; ++i) {
      ParticleSystem &s = systems[i];
      if ((s.type >= REACTION_DUST && s.type <= REACTION_SPRAY) ||
          (s.type >= REACTION_SHARDSMOKE && s.type <= REACTION_SPRAY2))
        s.Update(now, dt);
    }
  } else {
    const float rain = weather.GetRainIntensity();
    if (rain > 0.0f && shortcuts[SHORTCUT_RAIN]) {
      if (!seen) return;
      // A quarter of a second ahead of the view, so the rain is there when the view arrives.
      const float centre[3] = {eye[0] + 0.25f * eyeVelocity[0], eye[1] + 0.25f * eyeVelocity[1],
                               eye[2] + 0.25f * eyeVelocity[2]};
      shortcuts[SHORTCUT_RAIN]->SpawnRain(centre, rain);
    }
    for (int i = 0; i < systemCount; ++i) systems[i].Update(now, dt);
  }
  if (playerFile.swayingTrees.value == 1 && seen && treeCount > 0) {
    // A fast view animates fewer trees.
    const float speed = std::sqrt(eyeVelocity[0] * eyeVelocity[0] + eyeVelocity[1] * eyeVelocity[1] +
                                  eyeVelocity[2] * eyeVelocity[2]);
    const float reach = std::max(0.0f, 430.0f - 4.0f * speed);
    for (int i = 0; i < treeCount; ++i) trees[i].Update(dt, eye, reach);
  }
}

GRes SpecialFX::Post() {
  TRACE(2, "Entered SpecialFX::Post()");
  FreeTrees();
  // The scene that holds the marbles goes with the session: a pause after it must not reach them.
  marbles = nullptr;
  for (Instance *&i : marbleInstances) i = nullptr;
  hTree.Clear();
  FreeSurfaces();
  FreeSystems();
  gridSurface = nullptr;
  return 0;
}

GRes SpecialFX::Exit() {
  TRACE(2, "Entered SpecialFX::Exit()");
  return 0;
}

void SpecialFX::Pause(bool paused) {
  TextureStage *stage = marbles ? marbles->GetStage(0) : nullptr;
  if (!stage || stage->frameCount < 2) return;
  // The marbles build up over half an hour of running session and stand still in a pause.
  stage->animType = (stage->animType & ~0xFu) | (paused ? 6u : 2u);
  stage->frameTime = 1800.0f / float(stage->frameCount);
}

void SpecialFX::RestartMarbles() {
  TextureStage *stage = marbles ? marbles->GetStage(0) : nullptr;
  if (!stage || stage->frameCount < 2) return;
  const bool privateTest = game.sessionKind == SESSION_TESTDAY && playerFile.privateTestDay.value != 0;
  stage->animType = (stage->animType & ~0xFu) | (privateTest ? 6u : 2u);
  stage->frameTime = 1800.0f / float(stage->frameCount);
  // Started and stopped on the instances that show it: back to its first frame.
  for (Instance *i : marbleInstances)
    if (i) stage->clock = 0.0f;
}

bool SpecialFX::FormatTecPath(char *buffer, size_t size) {
  if (!buffer || size == 0) return false;
  if (SafeFormat(buffer, size, "%s%sspecialfx.tec", config.seasonDir.Get(), config.tracksDir.Get())) return true;
  buffer[0] = 0;  // a cut path could name another file
  return false;
}

int SpecialFX::FindSurfaceIndex(const char *name) const {
  if (!name) return -1;
  char upper[64];
  SafeCopy(upper, name, sizeof upper - 1);
  for (char *p = upper; *p; ++p) *p = (char)toupper((unsigned char)*p);
  for (int i = 0; i < surfaceCount; ++i)
    if (surfaces[i].MatchesMaterial(upper)) return i;
  return -1;
}

SurfaceEffect *SpecialFX::GetSurface(int index) const {
  return index >= 0 && index < surfaceCount ? &surfaces[index] : nullptr;
}

int SpecialFX::IndexOfSurface(const SurfaceEffect *surface) const {
  for (int i = 0; i < surfaceCount; ++i)
    if (&surfaces[i] == surface) return i;
  return -1;
}

void SpecialFX::ApplyRaceTuning(const char *raceName) {
  AITireWear = AIFuelMult = PlayerTireWear = PlayerFuelMult = 1.0f;
  if (!raceName || !*raceName) return;
  struct Key {
    const char *name;
    float *value;
  };
  const Key keys[] = {{"AIDryGrip", &AIDryGrip},           {"AIWetGrip", &AIWetGrip},
                      {"AITireWear", &AITireWear},         {"AIFuelMult", &AIFuelMult},
                      {"PlayerTireWear", &PlayerTireWear}, {"PlayerFuelMult", &PlayerFuelMult}};
  for (const Key &k : keys) {
    char value[32];
    float f;
    if (trackDatabase.GetRaceValue(value, sizeof value, k.name, raceName) == 0 && sscanf(value, "%f", &f) == 1)
      *k.value = f;
  }
}

void SpecialFX::FreeVariables() {
  while (variables) {
    TrackVariable *next = variables->next;
    delete variables;
    variables = next;
  }
}

void SpecialFX::FreeSurfaces() {
  // The materials point into the table: they must not keep pointers into freed memory.
  SurfaceEffect *table = surfaces;
  surfaces = nullptr;
  surfaceCount = 0;
  BindSurfacesToMaterials();  // with an empty table every slot becomes null
  delete[] table;
}

// ---------------------------------------------------------------------------------------------
// Reading "specialfx.tec"

namespace {

enum TecSection { SECTION_NONE, SECTION_TRACKVARS, SECTION_FEEDBACK, SECTION_LOOSE, SECTION_LENSFLARE };
enum TecLine { LINE_END, LINE_EMPTY, LINE_SKIP, LINE_DATA };

// The sound identifiers of the SOUND sets.
struct SoundSet {
  const char *name;
  int32_t ids[3];
};
const SoundSet kSoundSets[] = {
    {"DRY", {18, 35, 41}},       {"WET", {19, 36, 41}},        {"DIRT", {21, 38, 46}},
    {"GRASS", {20, 37, 46}},     {"GRAVEL", {22, 39, 46}},     {"RUMBLE", {23, 35, 41}},
    {"TIREWALL", {46, 46, 46}},  {"SOLIDWALL", {41, 41, 41}},  {"GUARDRAIL", {41, 41, 41}},
};

const double kTwoPi = 6.283185307179586;

}  // namespace

// One read of the file: the line classes, the sections, the variable list and the values.
class TecReader {
public:
  SpecialFX &fx;
  const char *path;
  const char *raceName;
  DataFile file;
  KeyReader kr;
  int pass;
  int systemRoom = 0;

  TecReader(SpecialFX &owner, const char *filePath, const char *race)
      : fx(owner), path(filePath), raceName(race ? race : ""), pass(1) {}

  int NextLine() {
    for (;;) {
      const int got = kr.ReadLine(file);
      if (got == 0) return LINE_END;
      if (got < 0) {
        if (pass == 1) Note("A line of %s is longer than %d characters and was skipped", path, KeyReader::kMaxLine);
        return LINE_SKIP;
      }
      switch (kr.ParseLine()) {
        case KEYLINE_EMPTY:
        case KEYLINE_NO_TOKEN:
          return LINE_EMPTY;
        case KEYLINE_COMMENT:
          return LINE_SKIP;
        default:
          return LINE_DATA;
      }
    }
  }

  int SectionOf() const {
    if (FindTextNoCase(kr.line, "[TRACKVARS]")) return SECTION_TRACKVARS;
    if (FindTextNoCase(kr.line, "[FEEDBACK]")) return SECTION_FEEDBACK;
    if (FindTextNoCase(kr.line, "[LOOSE]")) return SECTION_LOOSE;
    if (FindTextNoCase(kr.line, "[LENSFLARE]")) return SECTION_LENSFLARE;
    return SECTION_NONE;
  }

  void Note(const char *format, const char *a, int b) {
    char text[512];
    snprintf(text, sizeof text, format, a, b);
    Forward(text);
  }
  void Forward(const char *text);

  // NAME=value of "[TRACKVARS]"; a track's database entry may replace the value.
  void ReadVariable() {
    const char *line = kr.line;
    const char *eq = strchr(line, '=');
    if (strlen(line) >= 32 || !eq) return;
    TrackVariable *v = new TrackVariable;
    size_t n = (size_t)(eq - line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    memcpy(v->name, line, n);
    v->name[n] = 0;
    v->value = -1.0f;
    float f;
    if (sscanf(eq + 1, "%f", &f) == 1) v->value = f;
    char value[32];
    if (*raceName && trackDatabase.GetRaceValue(value, sizeof value, v->name, raceName) == 0 &&
        sscanf(value, "%f", &f) == 1)
      v->value = f;
    v->next = fx.variables;
    fx.variables = v;
  }

  const TrackVariable *FindVariable(const char *name) const {
    for (const TrackVariable *v = fx.variables; v; v = v->next)
      if (CompareNoCase(v->name, name) == 0) return v;
    return nullptr;
  }

  // A surface value: a number, a number in parentheses or a track variable's name.
  bool ReadValue(const char *key, double *out) {
    if (!kr.FindKey(key)) return false;
    const char *t = kr.token;
    double d;
    if (isdigit((unsigned char)t[0]) || t[0] == '-' || t[0] == '.') {
      if (sscanf(t, "%lf", &d) != 1) return false;
    } else if (t[0] == '(') {
      if (sscanf(t, "(%lf)", &d) != 1) return false;
    } else {
      const TrackVariable *v = FindVariable(t);
      if (!v) {
        char text[512];
        snprintf(text, sizeof text,
                 "Could not find track variable \"%s\" referenced with keyword \"%s\" in terrain.ini", t, key);
        Forward(text);
        return false;
      }
      d = v->value;
    }
    *out = d;
    return true;
  }
  bool ReadFloat(const char *key, float *out) {
    double d;
    if (!ReadValue(key, &d)) return false;
    *out = (float)d;
    return true;
  }
  void ReadFlag(const char *key, uint8_t *out) {
    bool b;
    if (kr.GetBools(key, &b)) *out = b ? 1 : 0;
  }

  // The race takes part unless an INCLUDETRACKS text lacks its name or an EXCLUDETRACKS text
  // holds it; an empty name occurs in no text.
  void TestTracks(bool *included) {
    char text[KeyReader::kBufferSize];
    if (kr.GetNames("INCLUDETRACKS", text, sizeof text, nullptr, 0) &&
        !(*raceName && FindTextNoCase(text, raceName)))
      *included = false;
    if (kr.GetNames("EXCLUDETRACKS", text, sizeof text, nullptr, 0) && *raceName && FindTextNoCase(text, raceName))
      *included = false;
  }

  void ReadSurfaceKeys(SurfaceEffect &s) {
    char name[KeyReader::kBufferSize];
    if (kr.GetNames("LEGAL", name, sizeof name, nullptr, 0) && CompareNoCase(name, "TRUE") == 0) s.legal = 1;
    float f;
    if (ReadFloat("DRY", &f)) s.dryGrip = s.wetGrip = f;
    if (ReadFloat("WET", &f)) s.wetGrip = s.dryGrip - f;
    ReadFloat("RESISTANCE", &s.resistance);
    if (ReadFloat("BUMPAMP", &f)) s.bumpAmplitude = f * 0.25f;
    if (ReadFloat("BUMPWAVELEN", &f)) {
      if (f < 0.4f) f = 0.4f;
      s.bumpWaveNumber = (float)(kTwoPi / f);
    }
    ReadFloat("SPRING", &s.spring);
    ReadFloat("DAMPER", &s.damper);
    ReadFloat("COLLFRICT", &s.collisionFriction);
    ReadFlag("SPARKS", &s.sparks);
    ReadFlag("SCRAPING", &s.scraping);
    ReadFlag("WALLSKIDS", &s.wallSkids);
    double d;
    if (ReadValue("SINK", &d)) s.sink = d;
    if (kr.GetNames("SOUND", name, sizeof name, nullptr, 0)) {
      for (const SoundSet &set : kSoundSets)
        if (strcmp(name, set.name) == 0) memcpy(s.sounds, set.ids, sizeof s.sounds);
    }
    if (kr.GetString("MATERIALS", name, sizeof name) && !s.SetMaterials(name)) {
      char text[512];
      snprintf(text, sizeof text, "A MATERIALS list of %s is longer than %d characters; its last prefixes were dropped",
               path, SurfaceEffect::kMaxMaterials);
      Forward(text);
    }
  }

  bool Read();
  void AddReaction(SurfaceEffect *surface);
};

void TecReader::Forward(const char *text) {
  TRACE(1, "%s", text);
  fx.messages.AppendCopy(text);
}

bool TecReader::Read() {
  // First pass: the variables, which "[FEEDBACK]" sections take part, how many REACTION lines.
  std::vector<uint8_t> includeFlags;
  std::vector<int> sectionReactions;
  int surfaces = 0, reactions = 0;
  int section = SECTION_NONE;
  bool included = true;
  int sectionLines = 0;
  auto endSection = [&]() {
    if (section == SECTION_FEEDBACK) {
      if (included && surfaces >= SpecialFX::kMaxSurfaces) {
        Note("%s holds more than %d surfaces; the rest are left out", path, SpecialFX::kMaxSurfaces);
        included = false;
      }
      includeFlags.push_back(included ? 1 : 0);
      sectionReactions.push_back(sectionLines);
      if (included) {
        ++surfaces;
        reactions += sectionLines;
      }
    } else if (section == SECTION_LOOSE) {
      reactions += sectionLines;
    }
    section = SECTION_NONE;
  };
  for (int kind; (kind = NextLine()) != LINE_END;) {
    if (section == SECTION_NONE) {
      if (kind != LINE_DATA) continue;
      section = SectionOf();
      included = true;
      sectionLines = 0;
      continue;
    }
    if (kind == LINE_EMPTY) {
      endSection();
      continue;
    }
    if (kind != LINE_DATA) continue;
    if (section == SECTION_TRACKVARS) {
      ReadVariable();
    } else if (section == SECTION_FEEDBACK) {
      TestTracks(&included);
      if (kr.FindKey("REACTION")) ++sectionLines;
    } else if (section == SECTION_LOOSE) {
      if (kr.FindKey("REACTION")) ++sectionLines;
    }
  }
  endSection();

  fx.FreeSystems();
  fx.FreeSurfaces();
  // One record per REACTION line at most: equal definitions share one.
  fx.systems = reactions ? new ParticleSystem[reactions] : nullptr;
  systemRoom = reactions;
  fx.surfaces = surfaces ? new SurfaceEffect[surfaces] : nullptr;
  fx.surfaceCount = surfaces;
  fx.reactionLineCount = reactions;
  fx.searchPath.Set(config.seasonDir.Get());
  fx.searchPath.Append(config.vehiclesDir.Get());
  fx.masFile.Set("STEX.ZEK");

  // Second pass: the surface keys, where the loose effects find their files, and the flare.
  pass = 2;
  lensFlare.ClearElements();
  file.Rewind();
  section = SECTION_NONE;
  size_t feedback = 0;
  int next = 0;
  SurfaceEffect *current = nullptr;
  for (int kind; (kind = NextLine()) != LINE_END;) {
    if (section == SECTION_NONE) {
      if (kind != LINE_DATA) continue;
      section = SectionOf();
      current = nullptr;
      if (section == SECTION_FEEDBACK && feedback < includeFlags.size()) {
        if (includeFlags[feedback] && next < surfaces) {
          current = &fx.surfaces[next++];
          current->reactionLines = sectionReactions[feedback];
        }
        ++feedback;
      }
      continue;
    }
    if (kind == LINE_EMPTY) {
      section = SECTION_NONE;
      continue;
    }
    if (kind != LINE_DATA) continue;
    if (section == SECTION_FEEDBACK && current) {
      if (kr.FindKey("REACTION")) AddReaction(current);
      ReadSurfaceKeys(*current);
    } else if (section == SECTION_LOOSE) {
      if (kr.FindKey("REACTION")) AddReaction(nullptr);
      char value[KeyReader::kBufferSize];
      if (kr.GetNames("SEARCHPATH", value, sizeof value, nullptr, 0)) fx.searchPath.Set(value);
      if (kr.GetNames("MASFILE", value, sizeof value, nullptr, 0)) fx.masFile.Set(value);
    } else if (section == SECTION_LENSFLARE) {
      lensFlare.ReadDefinition(kr);
    }
  }
  file.Close();
  for (int i = 0; i < fx.systemCount; ++i) fx.systems[i].index = i;
  return true;
}

void TecReader::AddReaction(SurfaceEffect *surface) {
  // A surface's lines past its last reaction are ignored whole: they make no system either.
  if (surface && surface->reactionCount >= SurfaceEffect::kMaxReactions) {
    char text[512];
    snprintf(text, sizeof text, "A surface of %s has more than %d reactions; the rest are ignored", path,
             SurfaceEffect::kMaxReactions);
    Forward(text);
    return;
  }
  if (fx.systemCount >= systemRoom) return;
  ParticleSystem &fresh = fx.systems[fx.systemCount];
  fresh.ReadDefinition(kr);
  ParticleSystem *chosen = nullptr;
  for (int i = 0; i < fx.systemCount && !chosen; ++i)
    if (fx.systems[i].Equals(fresh)) chosen = &fx.systems[i];
  // A new definition keeps its record; an equal one leaves it to the next line.
  if (!chosen) chosen = &fx.systems[fx.systemCount++];
  if (surface) surface->reactions[surface->reactionCount++] = chosen;
}

bool SpecialFX::ReadFile(const char *path, const char *raceName) {
  messages.Clear();
  if (!path || !*path) return false;
  TecReader reader(*this, path, raceName);
  if (!reader.file.OpenRead(path, 1)) return false;
  FreeVariables();
  return reader.Read();
}

}  // namespace ktrn

namespace ktrn {

void SpecialFX::BindSurfacesToMaterials() {
  // The engine keeps an opaque pointer in a material's slot 0 for the application: here the
  // surface its name matches, which the contact code reads back.
  for (PtrListNode *n = materials.list.head; n; n = n->next) {
    Material *m = static_cast<Material *>(n->item);
    m->SetStageSurface(reinterpret_cast<Surface *>(GetSurface(FindSurfaceIndex(m->name))), 0);
  }
}

void SpecialFX::ClearEffect(int type) {
  if (ParticleSystem *s = FindSystem(type)) s->HideAll();
}

void SpecialFX::EmitEffect(int type, const EffectStripEnd &a, const EffectStripEnd &b) {
  if (ParticleSystem *s = FindSystem(type)) {
    StripPoint pa, pb;
    const EffectStripEnd *ends[2] = {&a, &b};
    StripPoint *points[2] = {&pa, &pb};
    for (int e = 0; e < 2; ++e) {
      const EffectStripEnd &from = *ends[e];
      StripPoint &to = *points[e];
      to.position[0] = from.point.x, to.position[1] = from.point.y, to.position[2] = from.point.z;
      to.halfWidth[0] = from.halfWidth.x, to.halfWidth[1] = from.halfWidth.y, to.halfWidth[2] = from.halfWidth.z;
      to.colour = from.colour;
    }
    s->AddStripSegment(pa, pb);
  }
}

// ---- Particles ----

ParticleSystem *SpecialFX::FindSystem(int type) const {
  for (int i = 0; i < systemCount; ++i)
    if (systems[i].type == type) return &systems[i];
  return nullptr;
}

namespace {

const int kShortcutTypes[SpecialFX::kShortcutCount] = {
    REACTION_SPARK,   REACTION_RAIN,     REACTION_WHITESMOKE, REACTION_BLACKSMOKE, REACTION_FLAMES,
    REACTION_EXHAUST, REACTION_WALLSKID, REACTION_SHARDSMOKE, REACTION_SHARDS1,    REACTION_SHARDS2};

bool IsMarkType(int t) {
  return t == REACTION_SKID || t == REACTION_SOFTSKID || t == REACTION_WETSKID || t == REACTION_GROOVE ||
         t == REACTION_WETGROOVE || t == REACTION_DSRACELINE || t == REACTION_WALLSKID;
}

}  // namespace

ParticleSystem *SpecialFX::Shortcut(int type) const {
  for (int k = 0; k < kShortcutCount; ++k)
    if (kShortcutTypes[k] == type) return shortcuts[k];
  return nullptr;
}

void SpecialFX::CreateSystems() {
  // Marks first (the tyre marks thinned by detail, the groove, the lines and wall marks whole),
  // then flames, particles, sparks and rain, then the rest, all by detail.
  for (int i = 0; i < systemCount; ++i) {
    ParticleSystem &s = systems[i];
    if (IsMarkType(s.type))
      s.Create(s.type == REACTION_SKID || s.type == REACTION_SOFTSKID || s.type == REACTION_WETSKID,
               s.type == REACTION_DSRACELINE ? 1 : 0);
  }
  for (int i = 0; i < systemCount; ++i) {
    ParticleSystem &s = systems[i];
    if (s.type == REACTION_FLAMES || s.type == REACTION_PARTICLE || s.type == REACTION_SPARK || s.type == REACTION_RAIN)
      s.Create(true);
  }
  for (int i = 0; i < systemCount; ++i) {
    ParticleSystem &s = systems[i];
    if (!IsMarkType(s.type) && s.type != REACTION_FLAMES && s.type != REACTION_PARTICLE && s.type != REACTION_SPARK &&
        s.type != REACTION_RAIN)
      s.Create(true);
  }
  for (ParticleSystem *&s : shortcuts) s = nullptr;
  for (int i = 0; i < systemCount; ++i)
    for (int k = 0; k < kShortcutCount; ++k)
      if (systems[i].type == kShortcutTypes[k] && !systems[i].meshFailed) shortcuts[k] = &systems[i];
}

void SpecialFX::EmitShards(const float position[3], const float velocity[3], const float direction[3], float time,
                           float impact, uint32_t colour) {
  const float f = std::sqrt(impact > 0.0f ? impact : 0.0f);
  const int level = playerFile.specialFX.value;
  const float d = level == 0 ? f * 0.4f : level == 1 ? f * 0.5f : level == 2 ? f * 0.6f : level == 3 ? f * 0.8f : f;
  // A count beyond any pool only overwrites the same slots again.
  const auto count = [](float v) { return v > 65536.0f ? 65536 : v > 0.0f ? int(v) : 0; };
  if (ParticleSystem *smoke = shortcuts[SHORTCUT_SHARDSMOKE])
    smoke->AddGroundParticles(time, position, velocity, 0.1f, nullptr, count(d * 8.0f), true);
  if (ParticleSystem *s1 = shortcuts[SHORTCUT_SHARDS1])
    s1->AddShards(time, position, velocity, direction, f * 1.5f, count(d * 24.0f), colour);
  if (ParticleSystem *s2 = shortcuts[SHORTCUT_SHARDS2])
    s2->AddShards(time, position, velocity, direction, f, count(d * 24.0f), colour);
}

int SpecialFX::LiveParticles() const {
  int n = 0;
  for (int i = 0; i < systemCount; ++i) n += systems[i].activeCount;
  return n;
}

// --- Emitters of the player's car's effect levels ---

namespace {

// On low detail settings an emitter lets go only on every twentieth physics step, except while a
// replay is watched.
bool Throttled(int limit) {
  return playerFile.specialFX.value <= limit && replay.mode != REPLAY_VIEWING && dynMan.stepInSecond % 20 != 0;
}

// Which cars the particles flow over: all (16), only the emitting one, or none (-1).
int FlowVehicle(bool own, int slot) {
  const bool smoke = playerFile.smokeFlow.value != 0;
  if (own && smoke) return 16;
  return own || smoke ? slot : -1;
}

float Horizontal2(const float a[3], const float b[3]) {
  const float x = a[0] - b[0], z = a[2] - b[2];
  return x * x + z * z;
}

// Due when the last emission is older than the interval or further than the distance.
bool Due(float time, float lastTime, const float position[3], const float lastPosition[3], float interval,
         float distance) {
  return std::fabs(time - lastTime) > interval || Horizontal2(position, lastPosition) > distance * distance;
}

// Which of a wheel's effect levels drives a system of the surface: dust, tyre smoke or the
// spray of a wet road; -1 for systems a wheel does not feed.
int WheelLevelOf(const ParticleSystem *system) {
  if (!system) return -1;
  switch (system->type) {
    case REACTION_DUST: return WHEEL_LEVEL_DUST;
    case REACTION_TIRESMOKE: return WHEEL_LEVEL_SMOKE;
    case REACTION_SPRAY:
    case REACTION_SPRAY2: return WHEEL_LEVEL_SPRAY;
    default: return -1;
  }
}

// A point jittered sideways by up to the spread.
void Jitter(const float in[3], float spread, float out[3]) {
  out[0] = in[0] + spread * randomSource.Signed();
  out[1] = in[1];
  out[2] = in[2] + spread * randomSource.Signed();
}

}  // namespace

bool SurfaceEffect::HasWheelEmission(const float *levels) const {
  // A tyre that neither slides nor smokes nor sprays feeds none of them, whatever they are: the
  // common case needs no look at the systems.
  if (levels[WHEEL_LEVEL_SMOKE] == 0.0f && levels[WHEEL_LEVEL_DUST] == 0.0f && levels[WHEEL_LEVEL_SPRAY] == 0.0f)
    return false;
  for (int r = 0; r < reactionCount && r < kMaxReactions; ++r) {
    const int level = WheelLevelOf(reactions[r]);
    if (level >= 0 && levels[level] != 0.0f) return true;
  }
  return false;
}

void SurfaceEffect::EmitWheelEffects(const float *levels, WheelEmitterState &state, float time,
                                     const float position[3], const float velocity[3], const HTreeLeaf *leaf,
                                     int slot) {
  // A replay run backwards or paused lays nothing new.
  if (!replay.IsPlayingForward()) return;
  const int flow = FlowVehicle(playerFile.tireEmitterFlow.value != 0, slot);
  const bool slotValid = slot >= 0 && slot < SLOT_COUNT;
  for (int r = 0; r < reactionCount && r < kMaxReactions; ++r) {
    ParticleSystem *system = reactions[r];
    const int level = WheelLevelOf(system);
    if (level < 0) continue;
    const float amount = levels[level];
    if (amount == 0.0f) continue;
    if (system->type == REACTION_SPRAY) {
      if (Throttled(1)) continue;
      float at[3];
      Jitter(position, 0.25f, at);
      system->AddSprayParticle(time, at, velocity, amount, leaf, slot);
      continue;
    }
    if (system->type == REACTION_SPRAY2) {
      if (!slotValid) continue;
      float *last = specialFX.sprayPoint[slot];
      if (position[0] == last[0] && position[1] == last[1] && position[2] == last[2]) continue;
      if (Throttled(1) || slots[slot].vehicle.graphics.deformationFrozen) continue;
      EmitSprayTrail(*system, time, position, velocity, amount, leaf, slot);
      continue;
    }
    if (Throttled(2)) continue;
    // Dust and smoke share the last emission, so the first of them listed wins a call.
    if (!Due(time, state.lastTime, position, state.lastPosition, 0.15f, 1.0f)) continue;
    memcpy(state.lastPosition, position, sizeof state.lastPosition);
    state.lastTime = time;
    float at[3];
    Jitter(position, 0.25f, at);
    const float slow[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f, velocity[2] * 0.1f};
    system->AddGroundParticle(time, at, slow, amount, leaf, true, flow);
  }
}

void SurfaceEffect::EmitSprayTrail(ParticleSystem &system, float time, const float position[3],
                                   const float velocity[3], float amount, const HTreeLeaf *leaf, int slot) {
  float &remainder = specialFX.sprayRemainder[slot];
  float *last = specialFX.sprayPoint[slot];
  const float spacing = particleShared.sprayTrailSpacing;
  float start[3], distance = 0.0f;
  const float d[3] = {position[0] - last[0], position[1] - last[1], position[2] - last[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (remainder == 0.0f) {
    memcpy(start, position, sizeof start);
  } else {
    memcpy(start, last, sizeof start);
    distance = length + remainder;
  }
  float step[3] = {0.0f, 0.0f, 0.0f};
  if (length > 0.0f)
    for (int k = 0; k < 3; ++k) step[k] = d[k] / length * spacing;
  // Evenly spaced puffs along the way since the last one; a spacing of nothing gives one.
  int guard = 0;
  do {
    const float at[3] = {start[0] + 0.8f * randomSource.Signed(), start[1] + 0.1f,
                         start[2] + 0.8f * randomSource.Signed()};
    system.AddSprayParticle(time, at, velocity, amount, leaf, slot);
    for (int k = 0; k < 3; ++k) start[k] += step[k];
    distance -= spacing;
  } while (spacing > 0.0f && distance > spacing && ++guard < system.poolSize);
  remainder = distance;
  memcpy(last, start, sizeof start);
}

void SurfaceEffect::AddSkidMarks(SkidMarkState &state, const float contact[3], const float up[3]) {
  if (!replay.IsPlayingForward()) return;
  const float d[3] = {contact[0] - state.last.position[0], contact[1] - state.last.position[1],
                      contact[2] - state.last.position[2]};
  const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (state.started && !(d2 > 0.010000001f)) return;
  StripPoint next;
  memcpy(next.position, contact, sizeof next.position);
  const float length = std::sqrt(d2);
  const float across[3] = {up[1] * d[2] - up[2] * d[1], up[2] * d[0] - up[0] * d[2], up[0] * d[1] - up[1] * d[0]};
  const float f = length > 0.0f ? state.halfWidth / length : 0.0f;
  for (int k = 0; k < 3; ++k) next.halfWidth[k] = across[k] * f;
  next.colour = 0x00FFFFFFu;
  uint32_t colours[3] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
  if (state.started && length < 20.0f) {
    for (int r = 0; r < reactionCount && r < kMaxReactions; ++r) {
      ParticleSystem *system = reactions[r];
      if (!system) continue;
      int kind;
      float opacity;
      if (system->type == REACTION_SKID) {
        kind = 0, opacity = state.skid * 254.0f;
      } else if (system->type == REACTION_SOFTSKID) {
        kind = 1, opacity = state.softSkid * 254.0f;
      } else if (system->type == REACTION_WETSKID) {
        kind = 2, opacity = state.wetSkid * 63.5f;
      } else {
        continue;
      }
      opacity = opacity < 0.0f ? 0.0f : opacity > 255.0f ? 255.0f : opacity;
      const uint32_t colour = (uint32_t(std::nearbyint(opacity)) << 24) | 0x00FFFFFFu;
      colours[kind] = colour;
      StripPoint from = state.last;
      from.colour = state.lastColour[kind];
      next.colour = colour;
      if (from.colour != 0x00FFFFFFu || colour != 0x00FFFFFFu) system->AddStripSegment(from, next);
    }
  }
  state.last = next;
  memcpy(state.lastColour, colours, sizeof colours);
  state.started = 1;
}

void SpecialFX::EmitEngineEffects(const float smoke[3], EngineEmitterState &state, float time, const float point[3],
                                  const float velocity[3], int slot) {
  if (Throttled(2)) return;
  const int flow = FlowVehicle(playerFile.engineEmitterFlow.value != 0, slot);
  const float rising[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f + 0.25f, velocity[2] * 0.1f};
  ParticleSystem *const kinds[3] = {Shortcut(REACTION_WHITESMOKE), Shortcut(REACTION_BLACKSMOKE),
                                    Shortcut(REACTION_FLAMES)};
  for (int k = 0; k < 3; ++k) {
    ParticleSystem *system = kinds[k];
    if (smoke[k] == 0.0f || !system) continue;
    const bool flames = k == 2;
    if (!Due(time, state.lastTime[k], point, state.lastPosition[k], flames ? 0.06f : 0.15f, flames ? 0.4f : 1.0f))
      continue;
    memcpy(state.lastPosition[k], point, sizeof state.lastPosition[k]);
    state.lastTime[k] = time;
    float at[3];
    Jitter(point, flames ? 0.15f : 0.25f, at);
    system->AddGroundParticle(time, at, rising, smoke[k], nullptr, false, flow);
    // On high detail a second flame a step back along the car's way fills the gap.
    if (flames && playerFile.specialFX.value > 2) {
      const float back[3] = {point[0] - velocity[0] * 0.0125f, point[1] - velocity[1] * 0.0125f,
                             point[2] - velocity[2] * 0.0125f};
      Jitter(back, 0.15f, at);
      system->AddGroundParticle(time - 0.0125f, at, rising, smoke[k], nullptr, false, flow);
    }
  }
}

void SpecialFX::EmitBodyPointEffects(ExhaustState &exhaust, float time, const float point[3],
                                     const float orientation[9], const float velocity[3], int slot) {
  ParticleSystem *system = shortcuts[SHORTCUT_EXHAUST];
  if (!system || exhaust.scale == 0.0f || exhaust.pointCount <= 0 || Throttled(2) || exhaust.amount == 0.0f) return;
  if (!(std::fabs(time - exhaust.lastTime) > 0.05f || Horizontal2(point, exhaust.lastPosition) > 0.09f)) return;
  const int flow = playerFile.smokeFlow.value ? slot : -1;
  const float *m = orientation;
  const int count = exhaust.pointCount < ExhaustState::MAX_POINTS ? exhaust.pointCount : ExhaustState::MAX_POINTS;
  for (int i = 0; i < count; ++i) {
    const float *a = exhaust.points[i], *b = exhaust.directionPoints[i];
    const float gas[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float world[3], v[3];
    for (int r = 0; r < 3; ++r) {
      world[r] = point[r] + m[3 * r] * a[0] + m[3 * r + 1] * a[1] + m[3 * r + 2] * a[2];
      v[r] = m[3 * r] * gas[0] + m[3 * r + 1] * gas[1] + m[3 * r + 2] * gas[2] + velocity[r] * 0.1f;
    }
    float at[3];
    Jitter(world, 0.1f, at);
    system->AddGroundParticle(time, at, v, exhaust.amount * exhaust.scale, nullptr, false, flow);
  }
  memcpy(exhaust.lastPosition, point, sizeof exhaust.lastPosition);
  exhaust.lastTime = time;
}

void ExhaustState::SetPoints(int count, const float pos[][3], const float velocity[][3], float puffScale) {
  pointCount = count >= 0 && count <= MAX_POINTS ? count : 0;
  scale = puffScale;
  for (int i = 0; i < pointCount; ++i)
    for (int k = 0; k < 3; ++k) {
      points[i][k] = pos[i][k];
      directionPoints[i][k] = pos[i][k] + velocity[i][k];
    }
}
// --- end of the emitters ---

// --- Per-type operations, the view and the frame's cars ---

void SpecialFX::ToggleEffect(int type) {
  ParticleSystem *s = FindSystem(type);
  if (!s) return;
  if (s->activeCount > 0) s->HideAll();
  else s->RestoreAll();
}

void SpecialFX::ClearParticles() {
  for (int i = 0; i < systemCount; ++i) systems[i].HideAll();
}

bool SpecialFX::ViewPoint(float eye[3], float velocity[3]) const {
  Slot *viewed = dynMan.viewSlot;
  if (camMan.mainView && camMan.GetActiveCamera()) {
    camMan.mainView->GetPosition(&eye[0], &eye[1], &eye[2]);
    for (int k = 0; k < 3; ++k) eye[k] = -eye[k];
    // A view riding with the car moves with it; one standing by the track does not.
    Vector3 v{0.0f, 0.0f, 0.0f};
    if (camMan.currentSet && camMan.currentSet == static_cast<CamSet *>(camMan.carSet) && viewed)
      v = viewed->vehicle.velocity;
    velocity[0] = v.x, velocity[1] = v.y, velocity[2] = v.z;
    return true;
  }
  if (!viewed) return false;
  const Vehicle &car = viewed->vehicle;
  eye[0] = car.position.x, eye[1] = car.position.y, eye[2] = car.position.z;
  velocity[0] = car.velocity.x, velocity[1] = car.velocity.y, velocity[2] = car.velocity.z;
  return true;
}

void SpecialFX::BuildFlowList() {
  ParticleShared &sh = particleShared;
  sh.carCount = 0;
  sh.current = -1;
  const int used = dynMan.usedCount < 0 ? 0 : dynMan.usedCount > 16 ? 16 : dynMan.usedCount;
  for (int i = 0; i < used; ++i) {
    const Slot *s = dynMan.order[i];
    if (!s) continue;
    const Vehicle &v = s->vehicle;
    const VehGraphics &g = v.graphics;
    FlowCar c;
    c.slot = int32_t(s - slots);
    c.position[0] = v.position.x, c.position[1] = v.position.y, c.position[2] = v.position.z;
    c.key = c.position[0] + c.position[2];
    c.boxPosition[0] = g.rootPosition.x, c.boxPosition[1] = g.rootPosition.y, c.boxPosition[2] = g.rootPosition.z;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) c.orientation[3 * r + k] = g.orientation.m[r][k];
    for (int k = 0; k < 3; ++k) c.boxMin[k] = g.carBounds[k], c.boxMax[k] = g.carBounds[k + 3];
    // Sorted by key as it goes in: at most sixteen cars.
    int at = sh.carCount++;
    while (at > 0 && sh.cars[at - 1].key > c.key) {
      sh.cars[at] = sh.cars[at - 1];
      --at;
    }
    sh.cars[at] = c;
  }
  const Slot *viewed = dynMan.viewSlot;
  for (int i = 0; i < sh.carCount && viewed; ++i)
    if (sh.cars[i].slot == int32_t(viewed - slots)) sh.current = i;
  float eye[3];
  sh.hasCamera = ViewPoint(eye, sh.cameraVelocity) ? 1 : 0;
  if (!sh.hasCamera) sh.cameraVelocity[0] = sh.cameraVelocity[1] = sh.cameraVelocity[2] = 0.0f;
}

void SpecialFX::FindGridSurface() {
  Vector3 position, orientation;
  if (hTree.leafCount <= 0 || !aiDatabase.GetGridSpot(0, position, orientation)) return;
  HTreeQuery q;
  q.x = position.x, q.y = position.y, q.z = position.z;
  q.maxAbove = 10.0;
  q.best = 1e37;
  q.height = 0.0;
  q.leaf = nullptr;
  const HTreeLeaf *leaf = hTree.FindSurface(q);
  if (!leaf || !leaf->surface) return;
  gridSurface = leaf->surface;
  // Both are grip levels, as the AI blends them by the track's wetness.
  AIDryGrip = gridSurface->dryGrip;
  AIWetGrip = gridSurface->wetGrip;
}

void SpecialFX::FindSceneDetails(Scene *scene) {
  FreeTrees();
  marbles = nullptr;
  for (Instance *&i : marbleInstances) i = nullptr;
  if (!scene) return;
  int count = 0;
  for (PtrListNode *n = scene->movable.head; n; n = n->next)
    if (strncmp(static_cast<Instance *>(n->item)->name, "LPTREE", 6) == 0) ++count;
  if (count > 0) {
    trees = new SwayingTree[count];
    for (PtrListNode *n = scene->movable.head; n; n = n->next) {
      Instance *i = static_cast<Instance *>(n->item);
      if (strncmp(i->name, "LPTREE", 6) == 0) trees[treeCount++].Setup(i);
    }
  }
  marbles = FindMaterial("MARBLES", nullptr, false);
  for (int k = 0; k < 9; ++k) {
    char name[16];
    SafeFormat(name, sizeof name, "MARBLES%02d", k);
    marbleInstances[k] = scene->FindInstance(name, nullptr);
  }
}

void SpecialFX::FreeTrees() {
  delete[] trees;
  trees = nullptr;
  treeCount = 0;
}

// --- Swaying trees ---

void SwayingTree::Setup(Instance *tree) {
  instance = tree;
  if (!tree || !tree->meshes.head) return;
  float lo[3], hi[3], at[3];
  ComputeInstanceBounds(tree, lo, hi);
  if (lo[0] > hi[0]) return;  // no vertices
  tree->GetPosition(&at[0], &at[1], &at[2]);
  float diagonal2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    centre[k] = at[k] + 0.5f * (lo[k] + hi[k]);
    diagonal2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  }
  radius = 0.5f * std::sqrt(diagonal2);
  const float height = hi[1] - lo[1];
  if (!(height > 0.0f)) return;
  const float kTwoPiF = 6.2831855f;
  gust = 1.0f + 0.15f * randomSource.Signed();
  sway = 0.00094f;
  angularSpeed = (0.4f * randomSource.Signed() + 2.8f) * kTwoPiF / (height + 3.0f);
  const float a = 0.5f * randomSource.Signed() + 0.7f;
  mainAxis[0] = std::cos(a), mainAxis[1] = std::sin(a);
  const bool flip = randomSource.Signed() < 0.2f;
  const float m = 0.2f * randomSource.Signed() + 0.5f;
  minorAxis[0] = flip ? m * std::sin(a) : -m * std::sin(a);
  minorAxis[1] = flip ? -m * std::cos(a) : m * std::cos(a);
  mesh = static_cast<Mesh *>(tree->meshes.head->item);
  const int total = mesh ? mesh->GetVertexCount() : 0;
  int above = 0;
  for (int v = 0; v < total; ++v) {
    const float *p = reinterpret_cast<float *>(mesh->GetVertex(v, VERTEX_LAYOUT_OWN));
    if (p && p[1] > lo[1]) ++above;
  }
  if (above == 0) return;
  vertices = new Vertex[above];
  for (int v = 0; v < total && vertexCount < above; ++v) {
    float *p = reinterpret_cast<float *>(mesh->GetVertex(v, VERTEX_LAYOUT_OWN));
    if (!p || !(p[1] > lo[1])) continue;
    Vertex &out = vertices[vertexCount++];
    out.at = p;
    out.rest[0] = p[0], out.rest[1] = p[1], out.rest[2] = p[2];
    out.weight = (p[1] - lo[1]) * (p[1] - lo[1]);
  }
}

void SwayingTree::Update(float dt, const float eye[3], float reach) {
  const float d[3] = {eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
  if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > reach + radius) return;
  phase += dt;
  // Rain brings wind: the trees sway further in it.
  const float amplitude = (weather.GetRainIntensity() * 3.4f + gust) * sway;
  const float phi = angularSpeed * phase;
  const float dx = amplitude * (std::cos(phi) * minorAxis[0] + std::sin(phi) * mainAxis[0]);
  const float dz = amplitude * (std::cos(phi) * minorAxis[1] + std::sin(phi) * mainAxis[1]);
  for (int i = 0; i < vertexCount; ++i) {
    Vertex &v = vertices[i];
    v.at[0] = v.rest[0] + dx * v.weight;
    v.at[1] = v.rest[1];
    v.at[2] = v.rest[2] + dz * v.weight;
  }
  // The device takes the moved vertices at its next upload.
  if (mesh && vertexCount > 0) mesh->flags &= ~uint32_t(MESH_UPLOADED);
}

}  // namespace ktrn
