// One particle effect of the track: a typed reaction of "specialfx.tec" (dust, smoke, marks,
// sparks, shards ...) with a fixed pool of particles. Spawning takes the next slot of a ring,
// so a full pool overwrites its oldest particles; the live ones lie densely in the active list,
// and each frame moves, fades and retires them by the rule of their type.
//
// The pool keeps, for every live particle, the four corners and colours of the quad it would
// be drawn as, so a session without a display can count and inspect what it would show.
#pragma once
#include <cstdint>

class KeyReader;
struct ParticleMesh;
struct Scene;

namespace ktrn {

struct HTreeLeaf;

struct Particle {
  int32_t meshIndex;    // its slot in the pool
  int32_t activeIndex;  // its place in the active list; -1 when not live
  float birth, expiry;
  float lifetime;       // its own duration, drawn when the pool was made
  float attackEnd, decayStart, envelopeEnd;  // seconds after birth
  float attackRate, decayRate;
  float peakOpacity;    // 0..255
  float position[3];    // the birth position for the types that move from it
  float velocity[3];
  int32_t flowVehicle;  // which cars it would flow over; -1 none
  float axis[3];        // a random unit vector drawn when the pool was made
  float normal[3];      // the ground's at the spawn point
  uint32_t colour;      // ARGB
  float groundPlane;    // position . normal below which it is under the ground
  float growthFactor;   // random per particle; for spray the emitter's speed
  float fractionA, fractionB;  // a fading mark's starting opacity at either end (0..1)
  int32_t streak;       // a rain drop's streak record (0..15), drawn when the pool was made
  // What is shown: the particle's size and its quad.
  float scale[3];
  float corners[4][3];
  uint32_t cornerColours[4];
};

// The two ends of a strip segment (skid marks, the groove, the driving-school line).
struct StripPoint {
  float position[3];
  float halfWidth[3];
  uint32_t colour;  // ARGB
};

// The blend factors of the SRCBLEND and DESTBLEND keys.
enum ParticleBlend {
  PARTICLE_BLEND_ZERO = 1, PARTICLE_BLEND_ONE, PARTICLE_BLEND_SRCCOLOR, PARTICLE_BLEND_INVSRCCOLOR,
  PARTICLE_BLEND_SRCALPHA, PARTICLE_BLEND_INVSRCALPHA, PARTICLE_BLEND_DSTALPHA, PARTICLE_BLEND_INVDSTALPHA,
  PARTICLE_BLEND_DSTCOLOR, PARTICLE_BLEND_INVDSTCOLOR
};

// One of the sixteen rain streak kinds: how a drop falls and the quad that draws its path.
struct RainStreak {
  float direction[3];   // unit vector across which the streak is widened
  float fallSpeed;      // metres per second, negative
  float streak[3];      // a drop's motion relative to the camera in 1/32 s
  float halfWidth[3];
};

// What particles flow over: the session's cars sorted by x + z, rebuilt each frame.
struct FlowCar {
  float key;            // x + z of the position
  int32_t slot;
  float position[3];    // the car's position (its flow sphere hangs below it)
  float boxPosition[3];  // its graphics box: origin, orientation (rows), local corners
  float orientation[9];
  float boxMin[3], boxMax[3];
};

struct ParticleShared {
  enum { RAIN_STREAKS = 16, RAIN_OFFSETS = 128, MAX_FLOW_CARS = 17 };
  float sprayTrailSpacing = 0.0f;  // DISTBETWEENPARTICLES: the last line that gives it wins
  RainStreak streaks[RAIN_STREAKS] = {};
  float rainOffsets[RAIN_OFFSETS][2] = {};
  int32_t rainRead = 0;
  // The flow values, from the profile at every system's creation.
  float flowRadius = 0.0f, flowRadius2 = 0.0f, flowOffset = 0.0f, flowReach = 0.0f, flowWindow = 0.0f;
  // The frame's cars, the viewed one (index into cars, -1 none) and the camera's motion.
  FlowCar cars[MAX_FLOW_CARS] = {};
  int32_t carCount = 0;
  int32_t current = -1;
  uint8_t hasCamera = 0;
  float cameraVelocity[3] = {};
};
extern ParticleShared particleShared;

class ParticleSystem {
public:
  int32_t index = 0;  // in the manager's array
  int32_t type = -1;  // ReactionType; -1 until a definition names one
  int32_t detailShift = 0;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float growth[3] = {0.0f, 0.0f, 0.0f};
  float growthVel[3] = {0.0f, 0.0f, 0.0f};
  float duration = 10.0f;
  float attack = 3.0f, sustain = 3.0f, decay = 3.0f;
  float distribFraction = 0.0f, distribFactor = 1.0f;
  float fadeRate = 0.1f;
  float power = 0.25f;
  float rampSpeed = 16.0f;
  float offset = 0.0f;
  int32_t maxCount = 0;            // MAX as read
  uint8_t maxFromWaypoints = 0;    // MAX=NUMWAYPOINTS: one particle per AI waypoint
  char texture[32] = {};           // drawing inputs, kept for the comparison of definitions
  char meshFile[256] = {};
  uint32_t colourValue = 0x80FFFFFFu;
  char envMap[32] = {};
  uint32_t kindFlags = 0x811u;     // PLANE, STAMPS, SINGLESIDED
  uint32_t vertexFlags = 0x4030u;  // GOURAUDSHADE, ALPHACHANNEL, GLOBALSHADOW
  uint32_t pixelFlags = 0;
  uint32_t emissive = 0xFF000000u;
  uint32_t chroma = 0;
  uint32_t blend = 0x00040002u;    // source in the low half, destination in the high half
  char objectName[16] = {};        // "Reaction%02d"
  int32_t list = 0;                // the scene's particle list it is drawn in
  int32_t sortBias = 0;            // marks: drawn over the road by "Overlay Z Bias"

  // The engine's drawing of the pool: made in the scene when there is one to draw in (never on
  // the dedicated server); the pool behaves the same without it.
  ParticleMesh *mesh = nullptr;
  Scene *meshScene = nullptr;  // the scene that owns the mesh
  uint8_t meshFailed = 0;      // the scene could not make the mesh: the system is disabled

  int32_t poolSize = 0;  // 0 while disabled
  Particle *particles = nullptr;  // owned, poolSize entries
  int32_t ringCursor = 0;
  int32_t activeCount = 0;
  int32_t savedCount = 0;
  Particle **active = nullptr;  // owned, poolSize entries: the live particles, densely

  ParticleSystem() = default;
  ~ParticleSystem() { Free(); }
  ParticleSystem(const ParticleSystem &) = delete;
  ParticleSystem &operator=(const ParticleSystem &) = delete;

  // Back to the defaults, then the keys of the reader's current line.
  void ReadDefinition(KeyReader &kr);
  // Two definitions that would show the same effect share one system.
  bool Equals(const ParticleSystem &other) const;
  // Makes the pool: MAX (or the waypoint count), halved per detail step below "Special FX" 4
  // when reducing; 0 disables the system.
  void Create(bool reduceByDetail, int sceneList = 0);
  void Free();

  // The mesh's quad of one live particle: its four corners, or its place, size and colour.
  void WriteParticle(const Particle &p);
  // Every live particle's quad (after the active list was rebuilt).
  void WriteAll();

  Particle *AllocParticle();
  void Remove(Particle *p);  // the last live particle takes its place in the active list
  void HideAll();
  void RestoreAll();

  // The frame's work by type: move, fade, retire.
  void Update(float now, float dt);

  // Spawning; times are on the effect clock.
  void AddGroundParticle(float time, const float position[3], const float velocity[3], float intensity,
                         const HTreeLeaf *hint, bool onGround, int flowVehicle);
  void AddGroundParticles(float time, const float position[3], const float velocity[3], float intensity,
                          const HTreeLeaf *hint, int count, bool onGround);
  void AddShards(float time, const float position[3], const float velocity[3], const float direction[3], float speed,
                 int count, uint32_t colour);
  void SpawnParticles(const float position[3], int count, const float velocity[3], int spread, const HTreeLeaf *hint);
  void AddStripSegment(const StripPoint &a, const StripPoint &b);
  // A flat quad on a wall: intensity gives the alpha, reference (or up) the quad's turn.
  void Emit(const float position[3], const float normal[3], float intensity, uint32_t rgb, const float *reference);
  // Spray thrown by a wheel moving at the velocity; nothing below 1 m/s.
  void AddSprayParticle(float time, const float position[3], const float velocity[3], float intensity,
                        const HTreeLeaf *hint, int flowVehicle);
  // Rain around a point: a full pool at intensity 1.
  void SpawnRain(const float centre[3], float intensity);
  // The view jumped from a to b: every drop follows, then the rain is updated at once.
  void MoveRain(const float a[3], const float b[3]);

private:
  bool MakeMesh(Scene *scene);
  void RefreshStreaks();
  void UpdateRain(float now, float dt);
  void FillRainTables();
  void SetColour(Particle &p, float opacity);
  float Envelope(const Particle &p, float age) const;
  void StreakQuad(Particle &p, const float streak[3]);
};

// The ReactionType of a reaction name; -1 for a name outside the list.
int ReactionTypeOf(const char *name);
const char *ReactionName(int type);  // "?" outside the list

// Flow: a particle at p with normal n and height h lifted over the cars near it (smoke with the
// "Smoke Flow" candidates of its flow vehicle, spray by "Rainspray Flow").
void FlowSmoke(float p[3], const float n[3], float *h, int flowVehicle);
void FlowSpray(float p[3], const float n[3], float *h);
// Pushes b out of a car's box sideways when the segment a..b crosses it; true when moved.
bool PushOutOfBox(const FlowCar &car, const float a[3], float b[3]);

// The effect clock: the session's game clock and frame time.
float EffectNow();
float EffectStep();

}  // namespace ktrn
