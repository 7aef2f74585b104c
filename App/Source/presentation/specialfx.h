// Special effects and the track's surface kinds. One text file, "specialfx.tec", describes for
// every surface kind its grip, bumps, resistance, sounds and legality, which the physics, the
// AI and the height tree read from the surface table here; the same file defines the particle
// effects (built when the particle systems exist).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "presentation/particlesystem.h"
#include "shell/gametypes.h"
#include "vehicle/simevents.h"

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

// One track surface kind: a "[FEEDBACK]" section of "specialfx.tec".
struct SurfaceEffect {
  static constexpr int kMaxMaterials = 255;  // characters of the materials list
  static constexpr int kMaxReactions = 8;

  DynString materials;      // material-name prefixes, "A,B,C": upper case, no blanks, no empty entries
  int32_t unused;           // -1
  float dryGrip;
  float wetGrip;
  float resistance;         // rolling resistance
  float bumpAmplitude;      // the file's value x 0.25
  float bumpWaveNumber;     // 2 pi / wavelength
  float spring;
  float damper;
  float collisionFriction;
  uint8_t sparks;
  uint8_t scraping;
  uint8_t wallSkids;
  int32_t sounds[3];        // sound identifiers of the sound manager, -1 for none
  int32_t reactionCount;    // particle systems attached in reactions
  ParticleSystem *reactions[kMaxReactions];
  uint8_t legal;            // counts as legal racing surface
  double sink;              // metres the tyres sink in: the ground is that much lower
  int32_t reactionLines;    // REACTION lines of its section

  SurfaceEffect();
  // --- The wheel emitter: where a car's wheel touches this surface, dust (the level at
  // WHEEL_LEVEL_DUST) and tyre smoke (WHEEL_LEVEL_SMOKE) go into the surface's DUST and
  // TIRESMOKE systems, at most one particle every 0.15 s or metre between them; spray
  // (WHEEL_LEVEL_SPRAY) into SPRAY at every call and into SPRAY2 as an evenly spaced trail. ---
  void EmitWheelEffects(const float *levels, WheelEmitterState &state, float time, const float position[3],
                        const float velocity[3], const HTreeLeaf *leaf, int slot);
  // A tyre's trail: once the wheel has moved 0.1 m from the trail's end, a segment of each mark
  // kind the surface has (SKID, SOFTSKID, WETSKID) joins the end to the contact point; a jump of
  // 20 m or more starts a new trail.
  void AddSkidMarks(SkidMarkState &state, const float contact[3], const float up[3]);
  // SPRAY2: puffs at even spacing (DISTBETWEENPARTICLES) along the slot's way since its last.
  void EmitSprayTrail(ParticleSystem &system, float time, const float position[3], const float velocity[3],
                      float amount, const HTreeLeaf *leaf, int slot);
  // True when one of the surface's wheel emitters has a nonzero level in the record: dust
  // (WHEEL_LEVEL_DUST), tyre smoke (WHEEL_LEVEL_SMOKE) or spray (WHEEL_LEVEL_SPRAY).
  bool HasWheelEmission(const float *levels) const;
  // --- end of the wheel emitter ---
  // Stores a MATERIALS text: upper-cased, blanks and empty entries dropped. A list past
  // kMaxMaterials keeps the whole prefixes that fit; false when something was dropped.
  bool SetMaterials(const char *text);
  // True when the upper-case name begins with one of the prefixes.
  bool MatchesMaterial(const char *upperName) const;
};

// A "[TRACKVARS]" value, which surface keys may name in place of a number.
struct TrackVariable {
  char name[32];
  float value;  // -1.0 until set
  TrackVariable *next;
};

// The two fixed mixing parameters of the effects file's checksum, which network peers compare:
// the same in every build that meets others.
enum { TEC_CHECKSUM_MODULUS_SEED = 167, TEC_CHECKSUM_WEIGHT_SEED = 29 };

class SpecialFX {
public:
  static constexpr int kMaxSurfaces = 32767;  // the height tree stores the index in 16 bits
  static constexpr int kShortcutCount = 10;

  int32_t surfaceCount;
  SurfaceEffect *surfaces;  // one per included "[FEEDBACK]" section, in file order
  int32_t systemCount;
  ParticleSystem *systems;  // one per distinct REACTION definition, in file order
  // The last system of each type SPARK, RAIN, WHITESMOKE, BLACKSMOKE, FLAMES, EXHAUST,
  // WALLSKID, SHARDSMOKE, SHARDS1, SHARDS2; null when the file defines none.
  ParticleSystem *shortcuts[kShortcutCount];
  SurfaceEffect *gridSurface;  // under grid spot 0
  float AIDryGrip;
  float AIWetGrip;
  float AITireWear;
  float AIFuelMult;
  float PlayerTireWear;
  float PlayerFuelMult;
  int32_t checksum;  // of "specialfx.tec"

  // What the last read found besides the surfaces.
  int32_t reactionLineCount;  // REACTION lines of the included and loose sections
  DynString searchPath;       // "[LOOSE]" SEARCHPATH: where particle textures are found
  DynString masFile;          // "[LOOSE]" MASFILE
  StringList messages;        // every message of the last read, as written to the trace log
  TrackVariable *variables;   // of the last read, newest first; the session's Init frees them

  SpecialFX();
  ~SpecialFX();
  SpecialFX(const SpecialFX &) = delete;
  SpecialFX &operator=(const SpecialFX &) = delete;

  GRes Enter();
  GRes Setup();
  GRes Init();  // reads the effects file, builds the surface table and loads the height tree
  GRes Restart();
  void Update();
  GRes Post();  // frees the session's surfaces and clears the height tree
  GRes Exit();
  void Pause(bool paused);  // holds the marbles' animation while paused, resumes it after

  // Reads an effects file for a race (empty name: no race), replacing the surface table.
  // False when the file cannot be opened: nothing is changed then.
  bool ReadFile(const char *path, const char *raceName);
  // Index of the first surface one of whose prefixes begins the name (compared over its first
  // 63 characters, in upper case); -1 when none does.
  int FindSurfaceIndex(const char *name) const;
  SurfaceEffect *GetSurface(int index) const;  // null outside the table
  int IndexOfSurface(const SurfaceEffect *surface) const;  // -1 for null or a foreign record
  // Writes the effects file's path (game-data folder, tracks folder, "specialfx.tec") into the
  // buffer. False, with an empty buffer, when it does not fit.
  static bool FormatTecPath(char *buffer, size_t size);
  // Points slot 0 of every material of the engine at the surface its name matches (or null).
  void BindSurfacesToMaterials();
  // The six tuning values: wear and fuel back to 1.0, then the race's own values where it has
  // them in the game database.
  void ApplyRaceTuning(const char *raceName);
  void FreeSurfaces();  // also clears the materials' pointers into the table
  void FreeVariables();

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
  // Under grid spot 0: its surface sets the AI's dry and wet grip.
  void FindGridSurface();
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
