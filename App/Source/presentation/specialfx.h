// Special effects of the track and the cars. The surface file ("specialfx.tec", read by the
// surface table) also defines the particle effects: the effects manager takes those lines,
// builds the particle systems from them (when the particle systems exist) and keeps each
// surface's reactions by its index in the table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "presentation/particlesystem.h"
#include "shell/gametypes.h"
#include "vehicle/simevents.h"
#include "vehicle/surfaces.h"

class MasFile;
struct Instance;
struct Material;
struct Mesh;
struct Scene;

namespace ktrn {

struct HTreeLeaf;


// --- What the emitters remember between calls, kept by the car ---
// A wheel's dust and tyre smoke share where and when they were last let go.
struct WheelEmitterState {
  float lastPosition[3];
  float lastTime;
};
// A tyre's trail on the road: its half-width, the three mark amounts (0..1) and the end of the
// trail so far with each kind's colour there. All zero: no trail yet.
struct SkidMarkState {
  float halfWidth;
  float skid, softSkid, wetSkid;
  uint8_t started;  // the last point is a real one
  StripPoint last;
  uint32_t lastColour[3];  // SKID, SOFTSKID, WETSKID
};
// The engine's white smoke, black smoke and flames, each with where and when it was last let go.
struct EngineEmitterState {
  float lastTime[3];
  float lastPosition[3][3];
};
// A car's exhaust pipes: the low-speed exhaust amount, the scale of its puffs, the pipes'
// points in the car's body frame with a second point each giving the gas's direction, and
// where and when it was last let go.
struct ExhaustState {
  enum { MAX_POINTS = 4 };
  float amount;
  float lastTime;
  float scale;
  int32_t pointCount;
  float lastPosition[3];
  float points[MAX_POINTS][3];
  float directionPoints[MAX_POINTS][3];
  // The pipes of a car: count (0..4, else none), points, gas velocities and scale.
  void SetPoints(int count, const float pos[][3], const float velocity[][3], float puffScale);
};
// --- end of the emitter states ---

// A trackside tree whose upper vertices sway in the wind.
struct SwayingTree {
  struct Vertex {
    float *at;  // the vertex's position in the mesh
    float rest[3];
    float weight;  // height above the bottom of the box, squared
  };
  Instance *instance = nullptr;
  Mesh *mesh = nullptr;  // the first mesh, whose vertices move
  float centre[3] = {};
  float radius = 0.0f;
  float phase = 0.0f;  // seconds
  float gust = 1.0f;
  float sway = 0.00094f;
  float angularSpeed = 0.0f;  // radians per second
  float mainAxis[2] = {};
  float minorAxis[2] = {};
  int32_t vertexCount = 0;
  Vertex *vertices = nullptr;  // owned

  SwayingTree() = default;
  ~SwayingTree() { delete[] vertices; }
  SwayingTree(const SwayingTree &) = delete;
  SwayingTree &operator=(const SwayingTree &) = delete;
  void Setup(Instance *tree);
  // Sways the tree by the time step when the eye is within reach of it.
  void Update(float dt, const float eye[3], float reach);
};

// What the effects made of one surface's REACTION lines: the particle systems its wheels feed.
struct SurfaceReactions {
  int32_t count;
  ParticleSystem *systems[SurfaceEffect::kMaxReactions];
};


class SpecialFX : public SurfaceFileExtras {
public:
  static constexpr int kShortcutCount = 10;

  int32_t systemCount;
  ParticleSystem *systems;  // one per distinct REACTION definition, in file order
  // The last system of each type SPARK, RAIN, WHITESMOKE, BLACKSMOKE, FLAMES, EXHAUST,
  // WALLSKID, SHARDSMOKE, SHARDS1, SHARDS2; null when the file defines none.
  ParticleSystem *shortcuts[kShortcutCount];

  // What the last read of the surface file found for the effects.
  int32_t reactionLineCount;  // REACTION lines of the included and loose sections
  DynString searchPath;       // "[LOOSE]" SEARCHPATH: where particle textures are found
  DynString masFile;          // "[LOOSE]" MASFILE
  // Each surface's reactions, by its index in the table they were read with (that table's
  // address and generation tell it from a later one).
  SurfaceReactions *surfaceReactions;
  int32_t surfaceReactionCount;
  const SurfaceEffect *reactionTable;
  uint32_t reactionGeneration;
  int32_t systemRoom = 0;  // systems the read made room for

  SpecialFX();
  ~SpecialFX();
  SpecialFX(const SpecialFX &) = delete;
  SpecialFX &operator=(const SpecialFX &) = delete;

  GRes Enter();
  GRes Setup();
  GRes Init();  // reads the surface file, builds the particle systems and loads the height tree
  GRes Restart();
  void Update();
  GRes Post();  // frees the session's surfaces and clears the height tree
  GRes Exit();
  void Pause(bool paused);  // holds the marbles' animation while paused, resumes it after

  // The effects' part of the surface file, as the table reads it.
  void BeginSurfaceFile(int reactionLines) override;
  void SurfaceFileReaction(SurfaceTable &table, const char *path, int surfaceIndex, KeyReader &line) override;
  void SurfaceFileLooseLine(KeyReader &line) override;
  void SurfaceFileLensFlareLine(KeyReader &line) override;
  void EndSurfaceFile() override;
  // The reactions of a surface of the current table; null when none were made for it.
  const SurfaceReactions *ReactionsOf(const SurfaceEffect *surface) const;
  // Adds a system to the reactions of a surface of the current table; false when the index is
  // outside it or the surface has its kMaxReactions already.
  bool AddSurfaceReaction(int surfaceIndex, ParticleSystem *system);
  void FreeSurfaceReactions();

  // --- The wheel emitter: where a car's wheel touches a surface, dust (the level at
  // WHEEL_LEVEL_DUST) and tyre smoke (WHEEL_LEVEL_SMOKE) go into the surface's DUST and
  // TIRESMOKE systems, at most one particle every 0.15 s or metre between them; spray
  // (WHEEL_LEVEL_SPRAY) into SPRAY at every call and into SPRAY2 as an evenly spaced trail. ---
  void EmitWheelEffects(const SurfaceEffect *surface, const float *levels, WheelEmitterState &state, float time,
                        const float position[3], const float velocity[3], const HTreeLeaf *leaf, int slot);
  // A tyre's trail: once the wheel has moved 0.1 m from the trail's end, a segment of each mark
  // kind the surface has (SKID, SOFTSKID, WETSKID) joins the end to the contact point; a jump of
  // 20 m or more starts a new trail.
  void AddSkidMarks(const SurfaceEffect *surface, SkidMarkState &state, const float contact[3], const float up[3]);
  // SPRAY2: puffs at even spacing (DISTBETWEENPARTICLES) along the slot's way since its last.
  void EmitSprayTrail(ParticleSystem &system, float time, const float position[3], const float velocity[3],
                      float amount, const HTreeLeaf *leaf, int slot);
  // True when one of the surface's wheel emitters has a nonzero level in the record: dust
  // (WHEEL_LEVEL_DUST), tyre smoke (WHEEL_LEVEL_SMOKE) or spray (WHEEL_LEVEL_SPRAY).
  bool HasWheelEmission(const SurfaceEffect *surface, const float *levels) const;
  // --- end of the wheel emitter ---

  // --- Engine smoke at the exhaust point and the low-speed exhaust at the centre of gravity of
  // the player's car. ---
  // White smoke, black smoke and flames (smoke[0..2]) from the exhaust point into their systems.
  void EmitEngineEffects(const float smoke[3], EngineEmitterState &state, float time, const float point[3],
                         const float velocity[3], int slot);
  // The exhaust's puffs from each pipe of the car (its amount set by the caller).
  void EmitBodyPointEffects(ExhaustState &exhaust, float time, const float point[3], const float orientation[9],
                            const float velocity[3], int slot);
  // --- end of the engine emitters ---
  // Strip effects: releases every live segment of a type; adds one segment between two ends.
  // Nothing is kept until the particle systems exist.
  void ClearEffect(int type);
  void EmitEffect(int type, const EffectStripEnd &a, const EffectStripEnd &b);

  // The visible racing line (the DSRACELINE strips) shown or hidden; the F6 key flips it.
  uint8_t racingLineShown = 1;
  void ToggleRacingLine() {
    racingLineShown = racingLineShown ? 0 : 1;
    ToggleEffect(REACTION_DSRACELINE);
  }

  // --- Particles ---
  // The first system of a type, or null.
  ParticleSystem *FindSystem(int type) const;
  // The shortcut of a type: SPARK, RAIN, WALLSKID ... (the last system of that type), or null.
  ParticleSystem *Shortcut(int type) const;
  // Makes every system's pool (marks first, then sparks and rain, then the rest) and points
  // the shortcuts at them.
  void CreateSystems();
  void FreeSystems();
  // Glass and smoke where something hit a car: the impact's square root sets how much.
  void EmitShards(const float position[3], const float velocity[3], const float direction[3], float time, float impact,
                  uint32_t colour);
  // Live particles of every system.
  int LiveParticles() const;
  // The first system of the type: hidden when it shows particles, shown again when not.
  void ToggleEffect(int type);
  // Every system hides its particles (the display device was lost).
  void ClearParticles();
  // Where the effects are seen from: the active camera's eye and motion, else the viewed car's;
  // false with neither.
  bool ViewPoint(float eye[3], float velocity[3]) const;
  // The frame's cars for flow, sorted by x + z, and the viewed one.
  void BuildFlowList();
  // Trees ("LPTREE*" movable instances) and marbles ("MARBLES", "MARBLES00".."MARBLES08").
  void FindSceneDetails(Scene *scene);
  void FreeTrees();
  void RestartMarbles();
  // The time-of-day archive "STEX<scene>.ZEK" of the session's start (null when none), and the
  // creation of the systems with SEARCHPATH and MASFILE open.
  MasFile *OpenTimeOfDayTextures();
  void CreateSystemsWithTextures();

  // Each slot's spray trail: the distance left over and the last point sprayed.
  float sprayRemainder[17] = {};
  float sprayPoint[17][3] = {};
  int32_t treeCount = 0;
  SwayingTree *trees = nullptr;  // owned
  Material *marbles = nullptr;
  Instance *marbleInstances[9] = {};
  // --- end of the particles ---
};

// Where the wheel emitter finds its amounts among a wheel's effect levels.
enum { WHEEL_LEVEL_SMOKE = 3, WHEEL_LEVEL_DUST = 4, WHEEL_LEVEL_SPRAY = 5 };

// The order of the ten shortcuts.
enum { SHORTCUT_SPARK = 0, SHORTCUT_RAIN, SHORTCUT_WHITESMOKE, SHORTCUT_BLACKSMOKE, SHORTCUT_FLAMES,
       SHORTCUT_EXHAUST, SHORTCUT_WALLSKID, SHORTCUT_SHARDSMOKE, SHORTCUT_SHARDS1, SHORTCUT_SHARDS2 };

extern SpecialFX specialFX;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
