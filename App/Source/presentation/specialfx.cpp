/*
 * Runs the visual effects of a session: particles, tyre marks, sparks, rain, shards, swaying trees
 * and the marbles' animation. The surface file fills one array of particle systems, and the
 * surfaces' reactions and the shortcuts hold plain pointers into that array, so it must not move
 * or be freed while they are in use. Init reads the file, creates the systems and searches the
 * scene; Post lets go of all of it. In between, the emitters turn the levels of wheels, engine and
 * exhaust into new particles and strip segments, spaced by the last time and place kept in the
 * caller's state. Update refreshes the list of cars in particleShared before it advances the
 * systems and then the trees.
 */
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
// The manager

SpecialFX::SpecialFX()
    : systemCount(0),
      systems(nullptr),
      reactionLineCount(0),
      surfaceReactions(nullptr),
      surfaceReactionCount(0),
      reactionTable(nullptr),
      reactionGeneration(0) {
  for (ParticleSystem *&s : shortcuts) s = nullptr;
}

// Frees the three arrays owned here. The shortcuts and the reactions merely point into systems, so
// they need no freeing of their own.
SpecialFX::~SpecialFX() {
  delete[] trees;
  delete[] surfaceReactions;
  delete[] systems;
}

// With the array gone, ReactionsOf answers null for any surface until AddSurfaceReaction builds a
// new one.
void SpecialFX::FreeSurfaceReactions() {
  delete[] surfaceReactions;
  surfaceReactions = nullptr;
  surfaceReactionCount = 0;
  reactionTable = nullptr;
}

const SurfaceReactions *SpecialFX::ReactionsOf(const SurfaceEffect *surface) const {
  // The address alone does not identify a table, since a new one may be allocated where a freed
  // one lay; the generation tells them apart. Null stands for no reactions, and the emitters test
  // for it.
  if (!surfaceReactions || reactionTable != surfaceTable.surfaces || reactionGeneration != surfaceTable.generation)
    return nullptr;
  // The reactions lie in an array parallel to the surfaces, so the surface's index in its table is
  // also its index here.
  const int index = surfaceTable.IndexOfSurface(surface);
  return index >= 0 && index < surfaceReactionCount ? &surfaceReactions[index] : nullptr;
}

// False for an index outside the table and for a surface that is already full. The array is made
// at the first reaction for a table, so a table without reactions costs nothing.
bool SpecialFX::AddSurfaceReaction(int surfaceIndex, ParticleSystem *system) {
  if (surfaceIndex < 0 || surfaceIndex >= surfaceTable.surfaceCount) return false;
  // Reactions made for another table do not carry over to this one.
  if (!surfaceReactions || reactionTable != surfaceTable.surfaces || reactionGeneration != surfaceTable.generation ||
      surfaceReactionCount != surfaceTable.surfaceCount) {
    FreeSurfaceReactions();
    // The empty parentheses zero the records: the append below writes at r.count and needs it to
    // start at 0.
    surfaceReactions = new SurfaceReactions[surfaceTable.surfaceCount]();
    surfaceReactionCount = surfaceTable.surfaceCount;
    reactionTable = surfaceTable.surfaces;
    reactionGeneration = surfaceTable.generation;
  }
  SurfaceReactions &r = surfaceReactions[surfaceIndex];
  if (r.count >= SurfaceEffect::kMaxReactions) return false;
  r.systems[r.count++] = system;
  return true;
}

void SpecialFX::FreeSystems() {
  // The surfaces' reactions point into the array: they let go first.
  FreeSurfaceReactions();
  delete[] systems;
  // Pointer, count and shortcuts are reset together, so a call between sessions finds no system
  // rather than a freed one.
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

// Reading comes first because the systems are created from the definitions in the file, and
// binding, grid search and race tuning work on the surfaces it gave. A path that is too long or a
// file that cannot be read returns 0 as well, and the session goes on without the steps below.
GRes SpecialFX::Init() {
  TRACE(2, "Entered SpecialFX::Init()");
  // Without a current race (no track table yet) the name is empty and names no race.
  DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const char *raceName = race ? race->GetName() : "";
  char path[1024];
  if (!SurfaceTable::FormatTecPath(path, sizeof path)) {
    TRACE(1, "The path of specialfx.tec is too long for its buffer");
    return 0;
  }
  surfaceTable.ComputeChecksum(path);
  if (!surfaceTable.ReadFile(path, raceName)) return 0;
  surfaceTable.FreeVariables();
  // The dedicated server draws nothing: no textures to open, no materials to bind, no path to
  // show and no scene to search.
  const bool server = netComm.InServerRole();
  // Held open across the creation of the systems and the binding of the surfaces, and closed at
  // the end. Both early returns lie above this line, so neither can leave the archive open.
  MasFile *timeOfDay = server ? nullptr : OpenTimeOfDayTextures();
  CreateSystemsWithTextures();
  if (!server) surfaceTable.BindSurfacesToMaterials();
  hTree.Load(2);
  if (!server) aiDatabase.DrawPath();
  surfaceTable.FindGridSurface();
  surfaceTable.ApplyRaceTuning(raceName);
  if (!server) FindSceneDetails(vidMan.scene);
  if (timeOfDay) Engine::CloseMasFile(timeOfDay, false);
  return 0;
}

MasFile *SpecialFX::OpenTimeOfDayTextures() {
  // While a restore is pending, the saved time of day counts instead of the steward's start time.
  // A value of -1 or one that is not finite means no time, and so no archive.
  const float t = stateMan.pendingRestore ? stateMan.GetSavedTimeOfDay() : steward.timeOfDayStart;
  if (t == -1.0f || !std::isfinite(t)) return nullptr;
  char scene[64], archive[512];
  scene[0] = 0;
  trackDatabase.GetTimeOfDayScene(t, scene, int(sizeof scene));
  MasFile *opened = nullptr;
  // The scene name becomes part of the file name: a scene called DUSK would give STEXDUSK.ZEK in
  // the vehicles folder of the season. No scene, a path that does not fit, a missing file or a
  // failed open all end in null; otherwise the caller has to close the archive.
  if (scene[0] && SafeFormat(archive, sizeof archive, "%s%sSTEX%s.ZEK", config.seasonDir.Get(),
                             config.vehiclesDir.Get(), scene) &&
      Sys_FileExists(archive) && Engine::OpenMasFile(&opened, archive, false) != 0)
    opened = nullptr;
  return opened;
}

void SpecialFX::CreateSystemsWithTextures() {
  // The particle textures are found along SEARCHPATH and in the MASFILE archive there.
  const char *folder = searchPath.Get();
  // Remembers whether the folder was really added, so that the removal after CreateSystems does
  // not take away a path this method did not add.
  const bool searched = *folder && Engine::AddSearchPath(folder, false) == 0;
  char archive[512];
  MasFile *opened = nullptr;
  if (!masFile.IsEmpty()) {
    const char *name = masFile.Get();
    // The name is tried as it stands first, then inside the search folder. If neither exists, or
    // the joined path does not fit, opened stays null and the systems are created without this
    // archive.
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
  // The flow list is rebuilt before any system is updated, so the systems work with this frame's
  // cars and camera velocity and not the last frame's.
  const float now = EffectNow(), dt = EffectStep();
  BuildFlowList();
  // While the game stands still, smoke and shards settle; marks, sparks and rain wait.
  const bool paused = game.paused && game.replayMode != REPLAY_VIEWING;
  float eye[3], eyeVelocity[3];
  const bool seen = ViewPoint(eye, eyeVelocity);
  if (paused) {
    for (int i = 0; i < systemCount; ++i) {
      ParticleSystem &s = systems[i];
      // Both ranges rest on the numeric order of the REACTION_ values: a type inserted between the
      // ends of either range would run during a pause as well.
      if ((s.type >= REACTION_DUST && s.type <= REACTION_SPRAY) ||
          (s.type >= REACTION_SHARDSMOKE && s.type <= REACTION_SPRAY2))
        s.Update(now, dt);
    }
  } else {
    const float rain = trackConditions.GetRainIntensity();
    if (rain > 0.0f && shortcuts[SHORTCUT_RAIN]) {
      if (!seen) return;
      // A quarter of a second ahead of the view, so the rain is there when the view arrives.
      const float centre[3] = {eye[0] + 0.25f * eyeVelocity[0], eye[1] + 0.25f * eyeVelocity[1],
                               eye[2] + 0.25f * eyeVelocity[2]};
      shortcuts[SHORTCUT_RAIN]->SpawnRain(centre, rain);
    }
    for (int i = 0; i < systemCount; ++i) systems[i].Update(now, dt);
  }
  // This stands outside the pause branch, so the trees are updated in a pause too, by whatever
  // step EffectStep returns.
  if (playerFile.swayingTrees.value == 1 && seen && treeCount > 0) {
    // A fast view animates fewer trees.
    const float speed = std::sqrt(eyeVelocity[0] * eyeVelocity[0] + eyeVelocity[1] * eyeVelocity[1] +
                                  eyeVelocity[2] * eyeVelocity[2]);
    // At a speed of 50 the reach is 430 - 200 = 230. From 107.5 upwards it is 0, and a tree then
    // moves only while the eye is within its own radius.
    const float reach = std::max(0.0f, 430.0f - 4.0f * speed);
    for (int i = 0; i < treeCount; ++i) trees[i].Update(dt, eye, reach);
  }
}

GRes SpecialFX::Post() {
  TRACE(2, "Entered SpecialFX::Post()");
  // The trees hold pointers into the vertices of scene meshes, so they have to go before those
  // meshes do.
  FreeTrees();
  // The scene that holds the marbles goes with the session: a pause after it must not reach them.
  marbles = nullptr;
  for (Instance *&i : marbleInstances) i = nullptr;
  hTree.Clear();
  surfaceTable.FreeSurfaces();
  FreeSystems();
  // The surfaces were freed above, so the pointer to the grid surface found in Init must not
  // outlive them.
  surfaceTable.gridSurface = nullptr;
  return 0;
}

GRes SpecialFX::Exit() {
  TRACE(2, "Entered SpecialFX::Exit()");
  return 0;
}

// Without a marbles material, or with fewer than two frames, there is nothing to animate; the same
// test keeps the division below away from zero.
void SpecialFX::Pause(bool paused) {
  TextureStage *stage = marbles ? marbles->GetStage(0) : nullptr;
  if (!stage || stage->frameCount < 2) return;
  // The marbles build up over half an hour of running session and stand still in a pause.
  stage->animType = (stage->animType & ~0xFu) | (paused ? 6u : 2u);
  // The 1800 seconds are shared out evenly among the frames: 36 frames stay for 50 seconds each.
  stage->frameTime = 1800.0f / float(stage->frameCount);
}

void SpecialFX::RestartMarbles() {
  TextureStage *stage = marbles ? marbles->GetStage(0) : nullptr;
  if (!stage || stage->frameCount < 2) return;
  // A private test day begins with the marbles standing still, by the same mode that Pause(true)
  // sets; other sessions begin with them running. The mode sits in the low four bits of animType,
  // and the other bits are kept.
  const bool privateTest = game.sessionKind == SESSION_TESTDAY && playerFile.privateTestDay.value != 0;
  stage->animType = (stage->animType & ~0xFu) | (privateTest ? 6u : 2u);
  stage->frameTime = 1800.0f / float(stage->frameCount);
  // Started and stopped on the instances that show it: back to its first frame.
  for (Instance *i : marbleInstances)
    if (i) stage->clock = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// The effects' part of the surface file

void SpecialFX::BeginSurfaceFile(int reactionLines) {
  FreeSystems();
  // One record per REACTION line at most: equal definitions share one.
  systems = reactionLines ? new ParticleSystem[reactionLines] : nullptr;
  // The room is fixed here and the array does not grow while the file is read. That keeps the
  // pointers valid which SurfaceFileReaction hands to the surfaces line by line.
  systemRoom = reactionLines;
  reactionLineCount = reactionLines;
  // Defaults for a file that names no place of its own: a SEARCHPATH or MASFILE line read later
  // replaces them, and CreateSystemsWithTextures uses whatever stands at the end.
  searchPath.Set(config.seasonDir.Get());
  searchPath.Append(config.vehiclesDir.Get());
  masFile.Set("STEX.ZEK");
  lensFlare.ClearElements();
}

void SpecialFX::SurfaceFileReaction(SurfaceTable &table, const char *path, int surfaceIndex, KeyReader &line) {
  // A surface's lines past its last reaction are ignored whole: they make no system either.
  const SurfaceReactions *had = surfaceIndex >= 0 ? ReactionsOf(table.GetSurface(surfaceIndex)) : nullptr;
  if (had && had->count >= SurfaceEffect::kMaxReactions) {
    char text[512];
    snprintf(text, sizeof text, "A surface of %s has more than %d reactions; the rest are ignored", path,
             SurfaceEffect::kMaxReactions);
    table.AddMessage(text);
    return;
  }
  // Lines beyond the number announced to BeginSurfaceFile are dropped, as there is no record left
  // to read them into.
  if (systemCount >= systemRoom) return;
  // The definition is read straight into the first unused record. It is not counted yet, so the
  // search below does not compare it with itself. For the definitions A, B, A the third line is
  // read into record 2, matches record 0 and leaves systemCount at 2.
  ParticleSystem &fresh = systems[systemCount];
  fresh.ReadDefinition(line);
  ParticleSystem *chosen = nullptr;
  for (int i = 0; i < systemCount && !chosen; ++i)
    if (systems[i].Equals(fresh)) chosen = &systems[i];
  // A new definition keeps its record; an equal one leaves it to the next line.
  if (!chosen) chosen = &systems[systemCount++];
  // A negative index belongs to no surface. Its system is still kept and can be reached by type
  // through FindSystem or the shortcuts.
  if (surfaceIndex >= 0) AddSurfaceReaction(surfaceIndex, chosen);
}

void SpecialFX::SurfaceFileLooseLine(KeyReader &line) {
  char value[KeyReader::kBufferSize];
  if (line.GetNames("SEARCHPATH", value, sizeof value, nullptr, 0)) searchPath.Set(value);
  if (line.GetNames("MASFILE", value, sizeof value, nullptr, 0)) masFile.Set(value);
}

void SpecialFX::SurfaceFileLensFlareLine(KeyReader &line) { lensFlare.ReadDefinition(line); }

void SpecialFX::EndSurfaceFile() {
  // The numbering waits until the whole file is read, when the count is final; an index then
  // equals the record's place in the array.
  for (int i = 0; i < systemCount; ++i) systems[i].index = i;
}

void SpecialFX::ClearEffect(int type) {
  if (ParticleSystem *s = FindSystem(type)) s->HideAll();
}

// Copies the two ends into the strip format of the particle systems and adds one segment between
// them. Without a system of the type the call does nothing.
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
  // Several definitions may share a type; the first in file order is taken. ClearEffect,
  // EmitEffect and ToggleEffect therefore act on that one system and leave later ones of the type
  // alone.
  for (int i = 0; i < systemCount; ++i)
    if (systems[i].type == type) return &systems[i];
  return nullptr;
}

namespace {

// The order must match the SHORTCUT_ indices, because CreateSystems fills shortcuts[k] by this
// table while the emitters read it by those names.
const int kShortcutTypes[SpecialFX::kShortcutCount] = {
    REACTION_SPARK,   REACTION_RAIN,     REACTION_WHITESMOKE, REACTION_BLACKSMOKE, REACTION_FLAMES,
    REACTION_EXHAUST, REACTION_WALLSKID, REACTION_SHARDSMOKE, REACTION_SHARDS1,    REACTION_SHARDS2};

bool IsMarkType(int t) {
  return t == REACTION_SKID || t == REACTION_SOFTSKID || t == REACTION_WETSKID || t == REACTION_GROOVE ||
         t == REACTION_WETGROOVE || t == REACTION_DSRACELINE || t == REACTION_WALLSKID;
}

}  // namespace

// Null for a type that is not in the table, and for one whose system is missing or could not make
// its mesh.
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
    // The exact complement of the two passes before it, so that each system is created once. A
    // type added to the list of the second pass must be excluded here too, or it would be created
    // twice.
    if (!IsMarkType(s.type) && s.type != REACTION_FLAMES && s.type != REACTION_PARTICLE && s.type != REACTION_SPARK &&
        s.type != REACTION_RAIN)
      s.Create(true);
  }
  for (ParticleSystem *&s : shortcuts) s = nullptr;
  // A system whose mesh failed gets no shortcut, so the emitters that go by shortcut skip it. Of
  // several usable systems of a type the last one wins, whereas FindSystem returns the first.
  for (int i = 0; i < systemCount; ++i)
    for (int k = 0; k < kShortcutCount; ++k)
      if (systems[i].type == kShortcutTypes[k] && !systems[i].meshFailed) shortcuts[k] = &systems[i];
}

void SpecialFX::EmitShards(const float position[3], const float velocity[3], const float direction[3], float time,
                           float impact, uint32_t colour) {
  // Strength grows with the root of the impact, and a negative impact counts as 0. The detail
  // level thins the number of pieces but not the f passed on. An impact of 4 at level 2 gives f =
  // 2 and d = 1.2, hence 9 smoke particles and 28 shards from each shard system.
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
  // True means skip this step. A limit of 1 holds back detail levels 0 and 1, a limit of 2 also
  // level 2; higher levels emit on any step.
  return playerFile.specialFX.value <= limit && game.replayMode != REPLAY_VIEWING && dynMan.stepInSecond % 20 != 0;
}

// Which cars the particles flow over: all (16), only the emitting one, or none (-1).
int FlowVehicle(bool own, int slot) {
  // Both settings on gives 16, exactly one of them gives the emitting car's slot, and neither
  // gives -1.
  const bool smoke = playerFile.smokeFlow.value != 0;
  if (own && smoke) return 16;
  return own || smoke ? slot : -1;
}

// The square of the distance over the ground, height left out. Callers compare it with a squared
// limit, which saves the root.
float Horizontal2(const float a[3], const float b[3]) {
  const float x = a[0] - b[0], z = a[2] - b[2];
  return x * x + z * z;
}

// Due when the last emission is older than the interval or further than the distance.
bool Due(float time, float lastTime, const float position[3], const float lastPosition[3], float interval,
         float distance) {
  // The absolute difference also makes an emission due when the clock has jumped back: with a last
  // time of 100 and a present time of 5 the gap is 95, and the emitter does not wait for 100 to
  // come round again.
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

// Asks whether any system of the surface matches a level that is not zero, by the same choice as
// EmitWheelEffects. Detail throttling and spacing are not looked at, so true does not promise a
// particle in this step.
bool SpecialFX::HasWheelEmission(const SurfaceEffect *surface, const float *levels) const {
  // A tyre that neither slides nor smokes nor sprays feeds none of them, whatever they are: the
  // common case needs no look at the systems.
  if (levels[WHEEL_LEVEL_SMOKE] == 0.0f && levels[WHEEL_LEVEL_DUST] == 0.0f && levels[WHEEL_LEVEL_SPRAY] == 0.0f)
    return false;
  const SurfaceReactions *reactions = ReactionsOf(surface);
  for (int r = 0; reactions && r < reactions->count && r < SurfaceEffect::kMaxReactions; ++r) {
    const int level = WheelLevelOf(reactions->systems[r]);
    if (level >= 0 && levels[level] != 0.0f) return true;
  }
  return false;
}

// Goes through the surface's reactions and feeds each system from the wheel level that drives it.
// The two spray kinds leave the emitter state untouched; dust and smoke are spaced by it. A level
// of 0 emits nothing.
void SpecialFX::EmitWheelEffects(const SurfaceEffect *surface, const float *levels, WheelEmitterState &state,
                                 float time, const float position[3], const float velocity[3], const HTreeLeaf *leaf,
                                 int slot) {
  // A replay run backwards or paused lays nothing new.
  if (!replay.IsPlayingForward()) return;
  const int flow = FlowVehicle(playerFile.tireEmitterFlow.value != 0, slot);
  const bool slotValid = slot >= 0 && slot < SLOT_COUNT;
  const SurfaceReactions *reactions = ReactionsOf(surface);
  for (int r = 0; reactions && r < reactions->count && r < SurfaceEffect::kMaxReactions; ++r) {
    ParticleSystem *system = reactions->systems[r];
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
      // The trail's last point and remainder are kept in arrays indexed by car slot, so a slot
      // outside their range has to be turned away before they are read.
      if (!slotValid) continue;
      float *last = sprayPoint[slot];
      if (position[0] == last[0] && position[1] == last[1] && position[2] == last[2]) continue;
      if (Throttled(1) || slots[slot].vehicle.graphics.deformationFrozen) continue;
      EmitSprayTrail(*system, time, position, velocity, amount, leaf, slot);
      continue;
    }
    // Tested before the state is written: a step held back by low detail leaves the last time and
    // place as they were, and the emission stays due.
    if (Throttled(2)) continue;
    // Dust and smoke share the last emission, so the first of them listed wins a call.
    if (!Due(time, state.lastTime, position, state.lastPosition, 0.15f, 1.0f)) continue;
    memcpy(state.lastPosition, position, sizeof state.lastPosition);
    state.lastTime = time;
    float at[3];
    Jitter(position, 0.25f, at);
    // The particle takes on a tenth of the wheel's velocity, so it stays behind instead of
    // travelling along with the car.
    const float slow[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f, velocity[2] * 0.1f};
    system->AddGroundParticle(time, at, slow, amount, leaf, true, flow);
  }
}

// Lays puffs one spacing apart and carries the unused way over in the remainder, so the spacing
// holds from call to call. With a spacing of 2, a length of 8 and a remainder of -2, the distance
// is 6: the first puff leaves 4, the second leaves 2, which is not more than the spacing, so the
// loop ends with a remainder of 2.
void SpecialFX::EmitSprayTrail(ParticleSystem &system, float time, const float position[3], const float velocity[3],
                               float amount, const HTreeLeaf *leaf, int slot) {
  float &remainder = sprayRemainder[slot];
  float *last = sprayPoint[slot];
  const float spacing = particleShared.sprayTrailSpacing;
  float start[3], distance = 0.0f;
  const float d[3] = {position[0] - last[0], position[1] - last[1], position[2] - last[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A remainder of exactly 0 means no trail is under way: a single puff goes at the wheel itself
  // instead of a row from an old point. It leaves minus one spacing, so the next call continues
  // the trail.
  if (remainder == 0.0f) {
    memcpy(start, position, sizeof start);
  } else {
    memcpy(start, last, sizeof start);
    distance = length + remainder;
  }
  float step[3] = {0.0f, 0.0f, 0.0f};
  // A wheel that has not moved has no direction; the step then stays zero and nothing is divided
  // by a length of 0.
  if (length > 0.0f)
    for (int k = 0; k < 3; ++k) step[k] = d[k] / length * spacing;
  // Evenly spaced puffs along the way since the last one; a spacing of nothing gives one.
  int guard = 0;
  // The body runs at least once, so a call lays at least one puff. The guard stops the row when it
  // has reached the pool's size, which bounds the work after a long jump.
  do {
    const float at[3] = {start[0] + 0.8f * randomSource.Signed(), start[1] + 0.1f,
                         start[2] + 0.8f * randomSource.Signed()};
    system.AddSprayParticle(time, at, velocity, amount, leaf, slot);
    for (int k = 0; k < 3; ++k) start[k] += step[k];
    distance -= spacing;
  } while (spacing > 0.0f && distance > spacing && ++guard < system.poolSize);
  remainder = distance;
  // Keeps the place of the next puff, one step past the last one laid, and without the jitter.
  memcpy(last, start, sizeof start);
}

void SpecialFX::AddSkidMarks(const SurfaceEffect *surface, SkidMarkState &state, const float contact[3],
                             const float up[3]) {
  if (!replay.IsPlayingForward()) return;
  const float d[3] = {contact[0] - state.last.position[0], contact[1] - state.last.position[1],
                      contact[2] - state.last.position[2]};
  const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A started mark waits until the wheel has moved a little more than 0.1, whose square is the
  // limit. Written as a negated test it also turns away a distance that is not a number.
  if (state.started && !(d2 > 0.010000001f)) return;
  StripPoint next;
  memcpy(next.position, contact, sizeof next.position);
  const float length = std::sqrt(d2);
  // The cross product of up and the way travelled points sideways across the mark. For up (0,1,0)
  // and a way of (0,0,2) it is (2,0,0); a half width of 0.1 gives f = 0.05 and an edge of
  // (0.1,0,0).
  const float across[3] = {up[1] * d[2] - up[2] * d[1], up[2] * d[0] - up[0] * d[2], up[0] * d[1] - up[1] * d[0]};
  const float f = length > 0.0f ? state.halfWidth / length : 0.0f;
  for (int k = 0; k < 3; ++k) next.halfWidth[k] = across[k] * f;
  next.colour = 0x00FFFFFFu;
  // White with zero alpha is the invisible state. A kind the surface does not react with keeps it
  // and is stored that way below, so its next mark fades in from nothing.
  uint32_t colours[3] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
  // The first point and a jump of 20 or more draw no segment, which would otherwise stretch across
  // the track. The state still moves to the new point, and marks continue from there.
  const SurfaceReactions *reactions = state.started && length < 20.0f ? ReactionsOf(surface) : nullptr;
  if (reactions) {
    for (int r = 0; r < reactions->count && r < SurfaceEffect::kMaxReactions; ++r) {
      ParticleSystem *system = reactions->systems[r];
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
      // Clamped so that the alpha fits its byte before the shift. A skid level of 0.5 gives 127
      // and the colour 0x7FFFFFFF; a wet skid reaches only a quarter as far, 63.5 at level 1.
      opacity = opacity < 0.0f ? 0.0f : opacity > 255.0f ? 255.0f : opacity;
      const uint32_t colour = (uint32_t(std::nearbyint(opacity)) << 24) | 0x00FFFFFFu;
      colours[kind] = colour;
      // The three kinds share the last position but fade separately, so the start takes this
      // kind's own last colour.
      StripPoint from = state.last;
      from.colour = state.lastColour[kind];
      next.colour = colour;
      // Skipped only when both ends are invisible: a segment with one visible end is the fade in
      // or fade out of a mark.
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
  // A tenth of the car's velocity plus a steady 0.25 upwards, so the smoke rises even from a
  // standing car.
  const float rising[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f + 0.25f, velocity[2] * 0.1f};
  // The order ties together kinds, smoke and the arrays in the state: 0 white smoke, 1 black
  // smoke, 2 flames. A null entry is passed over below.
  ParticleSystem *const kinds[3] = {Shortcut(REACTION_WHITESMOKE), Shortcut(REACTION_BLACKSMOKE),
                                    Shortcut(REACTION_FLAMES)};
  for (int k = 0; k < 3; ++k) {
    ParticleSystem *system = kinds[k];
    if (smoke[k] == 0.0f || !system) continue;
    const bool flames = k == 2;
    // Each kind has its own last time and place, so flames do not delay smoke. Flames come more
    // densely, after 0.06 seconds or 0.4 of ground against 0.15 and 1.
    if (!Due(time, state.lastTime[k], point, state.lastPosition[k], flames ? 0.06f : 0.15f, flames ? 0.4f : 1.0f))
      continue;
    memcpy(state.lastPosition[k], point, sizeof state.lastPosition[k]);
    state.lastTime[k] = time;
    float at[3];
    Jitter(point, flames ? 0.15f : 0.25f, at);
    system->AddGroundParticle(time, at, rising, smoke[k], nullptr, false, flow);
    // On high detail a second flame a step back along the car's way fills the gap.
    if (flames && playerFile.specialFX.value > 2) {
      // The place is set back by 0.0125 seconds of travel and the time passed on by the same
      // amount. At a speed of 40 that is half a unit behind the first flame.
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
  // The limit of 0.09 is the square of 0.3. One test serves all the outlets, and the state is
  // written after the loop, so they puff together.
  if (!(std::fabs(time - exhaust.lastTime) > 0.05f || Horizontal2(point, exhaust.lastPosition) > 0.09f)) return;
  const int flow = playerFile.smokeFlow.value ? slot : -1;
  const float *m = orientation;
  const int count = exhaust.pointCount < ExhaustState::MAX_POINTS ? exhaust.pointCount : ExhaustState::MAX_POINTS;
  for (int i = 0; i < count; ++i) {
    // SetPoints stored the second point as outlet plus gas velocity, so the difference is that
    // velocity again, still in the car's own axes.
    const float *a = exhaust.points[i], *b = exhaust.directionPoints[i];
    const float gas[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float world[3], v[3];
    for (int r = 0; r < 3; ++r) {
      // Rotates the outlet into the world by the row-wise matrix and adds the reference point. The
      // gas velocity is only rotated, then given a tenth of the car's own.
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
  // A count out of range becomes 0 and is not cut down to the maximum; EmitBodyPointEffects then
  // emits nothing.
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
  // The number of live particles decides, not a stored switch: a system with nothing live is
  // always sent to RestoreAll.
  if (s->activeCount > 0) s->HideAll();
  else s->RestoreAll();
}

void SpecialFX::ClearParticles() {
  for (int i = 0; i < systemCount; ++i) systems[i].HideAll();
}

// Prefers the main view and falls back to the viewed car, whose centre then serves as the eye.
// With neither it returns false and leaves both outputs unwritten, so callers must test the result
// first.
bool SpecialFX::ViewPoint(float eye[3], float velocity[3]) const {
  Slot *viewed = dynMan.viewSlot;
  if (camMan.mainView && camMan.GetActiveCamera()) {
    camMan.mainView->GetPosition(&eye[0], &eye[1], &eye[2]);
    // The view gives its position with the opposite signs to the world coordinates used for cars
    // and trees.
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

// Takes a fresh snapshot of up to sixteen cars into particleShared, sorted by x + z, together with
// the viewed car's place in the list and the camera's velocity.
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
    const VehicleView &shown = v.view;
    FlowCar c;
    c.slot = int32_t(s - slots);
    c.position[0] = v.position.x, c.position[1] = v.position.y, c.position[2] = v.position.z;
    c.key = c.position[0] + c.position[2];
    c.boxPosition[0] = shown.rootPosition.x, c.boxPosition[1] = shown.rootPosition.y, c.boxPosition[2] = shown.rootPosition.z;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) c.orientation[3 * r + k] = shown.orientation.m[r][k];
    // The bounds hold three minima followed by three maxima.
    for (int k = 0; k < 3; ++k) c.boxMin[k] = g.shape.carBounds[k], c.boxMax[k] = g.shape.carBounds[k + 3];
    // Sorted by key as it goes in: at most sixteen cars.
    int at = sh.carCount++;
    // Larger keys move up one place until the new car fits: with 5 and 9 in the list, a 7 shifts
    // the 9 and lands between them.
    while (at > 0 && sh.cars[at - 1].key > c.key) {
      sh.cars[at] = sh.cars[at - 1];
      --at;
    }
    sh.cars[at] = c;
  }
  const Slot *viewed = dynMan.viewSlot;
  // Looked up after the sorting is done, since a later car may still shift the viewed one. It
  // stays -1 when that car is not in the list.
  for (int i = 0; i < sh.carCount && viewed; ++i)
    if (sh.cars[i].slot == int32_t(viewed - slots)) sh.current = i;
  float eye[3];
  // Only the velocity is wanted here. ViewPoint leaves it unwritten on failure, so the next line
  // clears the last frame's value.
  sh.hasCamera = ViewPoint(eye, sh.cameraVelocity) ? 1 : 0;
  if (!sh.hasCamera) sh.cameraVelocity[0] = sh.cameraVelocity[1] = sh.cameraVelocity[2] = 0.0f;
}

// Drops what an earlier scene left before it looks at the new one, so a null scene ends with no
// trees and no marbles.
void SpecialFX::FindSceneDetails(Scene *scene) {
  FreeTrees();
  marbles = nullptr;
  for (Instance *&i : marbleInstances) i = nullptr;
  if (!scene) return;
  int count = 0;
  // The count sizes the array exactly, so the second pass must use the same name test or it would
  // write past the end.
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
    // Gives the names MARBLES00 to MARBLES08.
    SafeFormat(name, sizeof name, "MARBLES%02d", k);
    marbleInstances[k] = scene->FindInstance(name, nullptr);
  }
}

void SpecialFX::FreeTrees() {
  delete[] trees;
  trees = nullptr;
  // The count must return to 0 along with the array, because FindSceneDetails fills the next array
  // from treeCount upwards.
  treeCount = 0;
}

// --- Swaying trees ---

void SwayingTree::Setup(Instance *tree) {
  instance = tree;
  // This and the later early returns come before any vertex is recorded, so Update has nothing to
  // move for such a tree.
  if (!tree || !tree->meshes.head) return;
  float lo[3], hi[3], at[3];
  ComputeInstanceBounds(tree, lo, hi);
  if (lo[0] > hi[0]) return;  // no vertices
  tree->GetPosition(&at[0], &at[1], &at[2]);
  float diagonal2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    // Centre and radius form a sphere round the tree for the distance test in Update. Bounds of 3
    // by 12 by 4 have a diagonal of 13 and give a radius of 6.5.
    centre[k] = at[k] + 0.5f * (lo[k] + hi[k]);
    diagonal2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  }
  radius = 0.5f * std::sqrt(diagonal2);
  const float height = hi[1] - lo[1];
  if (!(height > 0.0f)) return;
  const float kTwoPiF = 6.2831855f;
  gust = 1.0f + 0.15f * randomSource.Signed();
  sway = 0.00094f;
  // Taller trees swing more slowly. With a random draw of 0, a height of 7 gives 2.8 turns in 10
  // units of time, a height of 17 the same 2.8 turns in 20.
  angularSpeed = (0.4f * randomSource.Signed() + 2.8f) * kTwoPiF / (height + 3.0f);
  const float a = 0.5f * randomSource.Signed() + 0.7f;
  mainAxis[0] = std::cos(a), mainAxis[1] = std::sin(a);
  const bool flip = randomSource.Signed() < 0.2f;
  const float m = 0.2f * randomSource.Signed() + 0.5f;
  // At right angles to the main axis and shorter by the factor m, so the top moves along an
  // ellipse. The flip reverses the way round it, so neighbouring trees do not all turn alike.
  minorAxis[0] = flip ? m * std::sin(a) : -m * std::sin(a);
  minorAxis[1] = flip ? -m * std::cos(a) : m * std::cos(a);
  mesh = static_cast<Mesh *>(tree->meshes.head->item);
  const int total = mesh ? mesh->GetVertexCount() : 0;
  int above = 0;
  for (int v = 0; v < total; ++v) {
    const float *p = reinterpret_cast<float *>(mesh->GetVertex(v, VERTEX_LAYOUT_OWN));
    // Vertices at the foot stay out of the list: the trunk remains fixed to the ground, and Update
    // touches only what moves.
    if (p && p[1] > lo[1]) ++above;
  }
  if (above == 0) return;
  vertices = new Vertex[above];
  for (int v = 0; v < total && vertexCount < above; ++v) {
    float *p = reinterpret_cast<float *>(mesh->GetVertex(v, VERTEX_LAYOUT_OWN));
    if (!p || !(p[1] > lo[1])) continue;
    Vertex &out = vertices[vertexCount++];
    // Points into the mesh's own vertex data, so the record is good only as long as that data
    // stays in place. The rest position is a copy that Update starts from each time, which keeps
    // offsets from adding up.
    out.at = p;
    out.rest[0] = p[0], out.rest[1] = p[1], out.rest[2] = p[2];
    // The square of the height above the foot makes the tree bend in a curve, hardly at the bottom
    // and most at the top.
    out.weight = (p[1] - lo[1]) * (p[1] - lo[1]);
  }
}

void SwayingTree::Update(float dt, const float eye[3], float reach) {
  const float d[3] = {eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
  if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > reach + radius) return;
  // Time advances only within reach, so a distant tree holds its pose and carries on from it
  // without a jump.
  phase += dt;
  // Rain brings wind: the trees sway further in it.
  const float amplitude = (trackConditions.GetRainIntensity() * 3.4f + gust) * sway;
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
