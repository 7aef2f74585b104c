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
  void Create(bool reduceByDetail);
  void Free();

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

private:
  void SetColour(Particle &p, float opacity);
  float Envelope(const Particle &p, float age) const;
  void StreakQuad(Particle &p, const float streak[3]);
};

// The ReactionType of a reaction name; -1 for a name outside the list.
int ReactionTypeOf(const char *name);

// The effect clock: the session's game clock and frame time.
float EffectNow();
float EffectStep();

}  // namespace ktrn
