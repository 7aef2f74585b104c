#include "presentation/particlesystem.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/keyreader.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/htree.h"

namespace ktrn {

namespace {

const char *const kReactionNames[] = {"DUST",      "WHITESMOKE", "TIRESMOKE",  "BLACKSMOKE", "FLAMES",  "EXHAUST",
                                      "SPRAY",     "SKID",       "SOFTSKID",   "WETSKID",    "GROOVE",  "WETGROOVE",
                                      "DSRACELINE", "PARTICLE",  "SPARK",      "RAIN",       "WALLSKID", "SHARDSMOKE",
                                      "SHARDS1",   "SHARDS2",    "SPRAY2"};
const int kReactionCount = int(sizeof kReactionNames / sizeof kReactionNames[0]);

// A pool is made once per session and never grows: a definition cannot ask for more than this.
const int kMaxPool = 65536;
// Times and sizes a definition may give; a value outside (or not a number) is ignored.
const float kMaxSeconds = 1.0e6f;
const float kMaxSize = 1.0e4f;

bool Sane(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The alpha byte from an opacity 0..255; the colour is white.
uint32_t WhiteWithAlpha(float opacity) {
  if (!(opacity > 0.0f)) opacity = 0.0f;
  if (opacity > 255.0f) opacity = 255.0f;
  return (uint32_t(std::lrint(opacity)) << 24) | 0x00FFFFFFu;
}

void Set3(float d[3], float x, float y, float z) { d[0] = x, d[1] = y, d[2] = z; }
void Copy3(float d[3], const float s[3]) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const float a[3], const float b[3], float out[3]) {
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  Set3(out, x, y, z);
}
// Normalised and scaled; false (and zero) for a zero vector.
bool Normalise3(float v[3], float length) {
  const float l = std::sqrt(Dot3(v, v));
  if (!(l > 0.0f) || !std::isfinite(l)) {
    Set3(v, 0.0f, 0.0f, 0.0f);
    return false;
  }
  for (int k = 0; k < 3; ++k) v[k] *= length / l;
  return true;
}

// The ground under a point: its height and normal; without a surface the point's height less
// 0.25 and straight up.
const HTreeLeaf *Ground(const float p[3], const HTreeLeaf *hint, float *height, float normal[3]) {
  HTreeQuery q;
  q.x = p[0], q.y = p[1], q.z = p[2];
  q.maxAbove = 0.25;
  q.best = 1e37;
  q.height = 0.0;
  q.leaf = const_cast<HTreeLeaf *>(hint);
  Vector3 n{0.0f, 1.0f, 0.0f};
  const HTreeLeaf *leaf = hTree.leafCount > 0 ? hTree.FindSurfaceNormal(q, n) : nullptr;
  if (!leaf) {
    *height = p[1] - 0.25f;
    Set3(normal, 0.0f, 1.0f, 0.0f);
    return nullptr;
  }
  *height = float(q.height);
  Set3(normal, n.x, n.y, n.z);
  return leaf;
}

int SpecialFxLevel() { return playerFile.specialFX.value; }

}  // namespace

float EffectNow() { return float(vidMan.gameClock); }
float EffectStep() { return float(vidMan.gameFrameTime); }

int ReactionTypeOf(const char *name) {
  for (int k = 0; k < kReactionCount; ++k)
    if (strcmp(name, kReactionNames[k]) == 0) return k;
  return -1;
}

// ---- Definition ----

void ParticleSystem::ReadDefinition(KeyReader &kr) {
  Free();
  type = -1;
  detailShift = 0;
  Set3(scale, 1.0f, 1.0f, 1.0f);
  Set3(growth, 0.0f, 0.0f, 0.0f);
  Set3(growthVel, 0.0f, 0.0f, 0.0f);
  duration = 10.0f;
  attack = sustain = decay = 3.0f;
  distribFraction = 0.0f;
  distribFactor = 1.0f;
  power = 0.25f;
  rampSpeed = 16.0f;
  offset = 0.0f;
  maxCount = 0;
  maxFromWaypoints = 0;
  texture[0] = meshFile[0] = 0;
  colourValue = 0x80FFFFFFu;

  char name[KeyReader::kBufferSize];
  if (kr.GetNames("REACTION", name, sizeof name, nullptr, 0)) {
    type = ReactionTypeOf(name);
    if (type < 0) TRACE(1, "Unrecognized reaction \"%s\"", name);
  }
  float v[3];
  if (kr.GetFloats("SCALE", &v[0], &v[1], &v[2]) && Sane(v[0], kMaxSize) && Sane(v[1], kMaxSize) &&
      Sane(v[2], kMaxSize))
    Copy3(scale, v);
  if (kr.GetFloats("GROWTH", &v[0], &v[1], &v[2]) && Sane(v[0], kMaxSize) && Sane(v[1], kMaxSize) &&
      Sane(v[2], kMaxSize))
    Copy3(growth, v);
  if (kr.GetFloats("GROWTHVEL", &v[0], &v[1], &v[2]) && Sane(v[0], kMaxSize) && Sane(v[1], kMaxSize) &&
      Sane(v[2], kMaxSize))
    Copy3(growthVel, v);
  if (kr.GetFloats("DURATION", &v[0]) && Sane(v[0], kMaxSeconds)) duration = v[0];
  if (kr.GetFloats("ASDENVELOPE", &v[0], &v[1], &v[2]) && Sane(v[0], kMaxSeconds) && Sane(v[1], kMaxSeconds) &&
      Sane(v[2], kMaxSeconds)) {
    attack = v[0], sustain = v[1], decay = v[2];
    duration = attack + sustain + decay;
  }
  if (kr.GetFloats("DISTRIB", &v[0], &v[1]) && std::isfinite(v[0]) && std::isfinite(v[1])) {
    distribFraction = Clamp01(v[0]);
    distribFactor = Clamp01(v[1]);
  }
  if (kr.GetFloats("POWER", &v[0]) && Sane(v[0], kMaxSize)) power = v[0];
  if (kr.GetFloats("RAMPSPEED", &v[0]) && Sane(v[0], kMaxSeconds)) rampSpeed = v[0] < 1.0f ? 1.0f : v[0];
  if (kr.GetFloats("OFFSETVEL", &v[0]) && Sane(v[0], kMaxSize)) offset = v[0];
  if (kr.GetNames("MAX", name, sizeof name, nullptr, 0)) {
    if (strcmp(name, "NUMWAYPOINTS") == 0) {
      maxFromWaypoints = 1;
    } else {
      const long n = strtol(name, nullptr, 10);
      maxCount = n < 0 ? 0 : n > kMaxPool ? kMaxPool : int32_t(n);
    }
  }
  if (kr.GetNames("TEX", name, sizeof name, nullptr, 0)) {
    SafeCopy(texture, name);
    if (!strchr(texture, '.')) SafeAppend(texture, sizeof texture, ".BMP");
  }
  if (kr.GetNames("MTS", name, sizeof name, nullptr, 0)) {
    SafeCopy(meshFile, name);
    if (!strchr(meshFile, '.')) SafeAppend(meshFile, sizeof meshFile, ".VMH");
  }
  fadeRate = duration > 0.0f ? 1.0f / duration : 0.0f;
}

bool ParticleSystem::Equals(const ParticleSystem &o) const {
  for (int k = 0; k < 3; ++k)
    if (scale[k] != o.scale[k] || growth[k] != o.growth[k] || growthVel[k] != o.growthVel[k]) return false;
  return type == o.type && power == o.power && rampSpeed == o.rampSpeed && offset == o.offset &&
         duration == o.duration && attack == o.attack && sustain == o.sustain && decay == o.decay &&
         strcmp(texture, o.texture) == 0 && strcmp(meshFile, o.meshFile) == 0 && colourValue == o.colourValue;
}

// ---- The pool ----

void ParticleSystem::Free() {
  free(particles);
  free(active);
  particles = nullptr;
  active = nullptr;
  poolSize = 0;
  ringCursor = activeCount = savedCount = 0;
}

void ParticleSystem::Create(bool reduceByDetail) {
  Free();
  int32_t size = maxFromWaypoints ? aiDatabase.waypointCount : maxCount;
  if (size < 0) size = 0;
  if (size > kMaxPool) size = kMaxPool;
  detailShift = 0;
  if (reduceByDetail) {
    const int level = SpecialFxLevel();
    detailShift = type == REACTION_RAIN ? 0 : 4 - level;
    if (detailShift < 0) detailShift = 0;
    size = level <= 0 ? 0 : (size >> detailShift);
  }
  fadeRate = duration > 0.0f ? 1.0f / duration : 0.0f;
  if (size == 0) return;
  particles = static_cast<Particle *>(calloc(size_t(size), sizeof(Particle)));
  active = static_cast<Particle **>(calloc(size_t(size), sizeof(Particle *)));
  if (!particles || !active) {
    TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", size, meshFile, texture,
          0x811u);
    Free();
    return;
  }
  poolSize = size;
  for (int i = 0; i < size; ++i) {
    Particle &p = particles[i];
    p.meshIndex = i;
    p.activeIndex = -1;
    p.flowVehicle = -1;
    p.lifetime = (0.2f * randomSource.Signed() + 1.0f) * duration;
    float a = (0.2f * randomSource.Signed() + 1.0f) * attack;
    float s = (0.2f * randomSource.Signed() + 1.0f) * sustain;
    float d = (0.2f * randomSource.Signed() + 1.0f) * decay;
    if (randomSource.Uniform() < distribFraction) {
      p.lifetime *= distribFactor;
      s *= distribFactor;
      d *= distribFactor;
    }
    p.attackEnd = a;
    p.decayStart = a + s;
    p.envelopeEnd = a + s + d;
    p.attackRate = a != 0.0f ? 1.0f / a : 0.0f;
    p.decayRate = d != 0.0f ? 1.0f / d : 0.0f;
    p.peakOpacity = 40.0f * randomSource.Signed() + 214.0f;
    p.colour = WhiteWithAlpha(p.peakOpacity);
    p.growthFactor = 0.2f * randomSource.Signed() + 1.0f;
    Set3(p.axis, randomSource.Signed(), randomSource.Signed(), randomSource.Signed());
    if (!Normalise3(p.axis, 1.0f)) Set3(p.axis, 0.0f, 1.0f, 0.0f);
    Copy3(p.scale, scale);
  }
}

Particle *ParticleSystem::AllocParticle() {
  if (poolSize <= 0) return nullptr;
  Particle *p = &particles[ringCursor];
  ringCursor = (ringCursor + 1) % poolSize;
  if (p->activeIndex < 0) {
    p->activeIndex = activeCount;
    active[activeCount++] = p;
  }
  return p;
}

void ParticleSystem::Remove(Particle *p) {
  if (!p || p->activeIndex < 0 || p->activeIndex >= activeCount) return;
  Particle *last = active[--activeCount];
  active[p->activeIndex] = last;
  last->activeIndex = p->activeIndex;
  p->activeIndex = -1;
}

void ParticleSystem::HideAll() {
  savedCount = activeCount;
  for (int i = 0; i < activeCount; ++i) active[i]->activeIndex = -1;
  activeCount = 0;
}

void ParticleSystem::RestoreAll() {
  while (activeCount < savedCount) {
    Particle *p = active[activeCount];
    p->activeIndex = activeCount++;
  }
}

// ---- Shapes and colours ----

void ParticleSystem::SetColour(Particle &p, float opacity) {
  p.colour = WhiteWithAlpha(opacity);
  for (uint32_t &c : p.cornerColours) c = p.colour;
}

float ParticleSystem::Envelope(const Particle &p, float age) const {
  if (age <= p.attackEnd) return age * p.attackRate * p.peakOpacity;
  if (age <= p.decayStart) return p.peakOpacity;
  return (1.0f - (age - p.decayStart) * p.decayRate) * p.peakOpacity;
}

// A quad drawn along the particle's path: as wide as half the system's height, across both
// its axis and the streak.
void ParticleSystem::StreakQuad(Particle &p, const float streak[3]) {
  float w[3];
  Cross3(p.axis, streak, w);
  if (!Normalise3(w, 0.5f * scale[1])) Set3(w, 0.0f, 0.5f * scale[1], 0.0f);
  for (int k = 0; k < 3; ++k) {
    p.corners[0][k] = p.position[k] - w[k];
    p.corners[1][k] = p.position[k] + w[k];
    p.corners[2][k] = p.position[k] + w[k] - streak[k];
    p.corners[3][k] = p.position[k] - w[k] - streak[k];
  }
  for (uint32_t &c : p.cornerColours) c = p.colour;
}

// ---- Spawning ----

void ParticleSystem::AddGroundParticle(float time, const float position[3], const float velocity[3], float intensity,
                                       const HTreeLeaf *hint, bool onGround, int flowVehicle) {
  Particle *p = AllocParticle();
  if (!p) return;
  p->birth = time;
  p->expiry = time + p->envelopeEnd;
  Copy3(p->position, position);
  Copy3(p->velocity, velocity);
  p->peakOpacity = (64.0f * randomSource.Uniform() + 190.0f) * intensity;
  p->flowVehicle = flowVehicle;
  float height;
  Ground(position, hint, &height, p->normal);
  if (onGround) {
    p->position[1] = height + 0.5f * scale[1];
    p->velocity[1] = p->growthFactor * growth[1] * 0.5f;
  }
  Copy3(p->scale, scale);
  for (float(&c)[3] : p->corners) Copy3(c, p->position);
}

void ParticleSystem::AddGroundParticles(float time, const float position[3], const float velocity[3], float intensity,
                                        const HTreeLeaf *hint, int count, bool onGround) {
  for (int i = 0; i < count; ++i) AddGroundParticle(time, position, velocity, intensity, hint, onGround, -1);
}

void ParticleSystem::AddShards(float time, const float position[3], const float velocity[3], const float direction[3],
                               float speed, int count, uint32_t colour) {
  if (count <= 0 || poolSize <= 0) return;
  const HTreeLeaf *hint = nullptr;
  for (int i = 0; i < count; ++i) {
    Particle *p = AllocParticle();
    p->birth = time;
    p->expiry = time + p->envelopeEnd;
    Copy3(p->position, position);
    const float m = 10.0f * randomSource.Uniform() * speed;
    const float s = randomSource.Signed();
    const float turn = std::sqrt(std::fabs(s)) * 1.5707964f;
    const float angle = std::atan2(direction[2], direction[0]) + (s < 0.0f ? -turn : turn);
    Set3(p->velocity, std::cos(angle) * m + velocity[0], velocity[1] + 3.0f * speed * randomSource.Signed() + 3.0f,
         std::sin(angle) * m + velocity[2]);
    p->flowVehicle = 0;
    float height;
    hint = Ground(position, hint, &height, p->normal);
    p->groundPlane = height * p->normal[1] + p->normal[2] * position[2] + p->normal[0] * position[0];
    for (int k = 0; k < 3; ++k) p->scale[k] = (0.75f * randomSource.Uniform() + 0.25f) * scale[k];
    p->colour = colour | 0xFF000000u;
    for (float(&c)[3] : p->corners) Copy3(c, p->position);
    for (uint32_t &c : p->cornerColours) c = p->colour;
  }
}

void ParticleSystem::SpawnParticles(const float position[3], int count, const float velocity[3], int spread,
                                    const HTreeLeaf *hint) {
  if (poolSize <= 0) return;
  const float j = float(spread) / 128.0f, k = float(spread) / 64.0f;
  const float dt = EffectStep();
  const float h[3] = {velocity[0] * 0.5f * dt, velocity[1] * 0.5f * dt, velocity[2] * 0.5f * dt};
  float n[3], height;
  const bool ground = Ground(position, hint, &height, n) != nullptr;
  const float plane = ground ? height * n[1] + n[0] * position[0] + n[2] * position[2] : -FLT_MAX;
  count >>= detailShift;
  if (count < 1) return;
  const float now = EffectNow();
  for (int i = 0; i < count; ++i) {
    Particle *p = AllocParticle();
    p->birth = now;
    p->expiry = now + p->lifetime;
    const float e = randomSource.Signed();
    for (int a = 0; a < 3; ++a) p->position[a] = position[a] + e * h[a] + j * randomSource.Signed();
    for (int a = 0; a < 3; ++a) p->velocity[a] = velocity[a] + k * randomSource.Signed();
    Copy3(p->normal, n);
    p->groundPlane = plane;
    const float streak[3] = {p->velocity[0] / 32.0f, p->velocity[1] / 32.0f, p->velocity[2] / 32.0f};
    StreakQuad(*p, streak);
  }
}

void ParticleSystem::AddStripSegment(const StripPoint &a, const StripPoint &b) {
  Particle *p = AllocParticle();
  if (!p) return;
  const float now = EffectNow();
  p->birth = now;
  if (type == REACTION_WETSKID) {
    p->expiry = now + duration;
    // Each end starts as opaque as its colour's low byte says.
    p->fractionB = float(b.colour & 0xFFu) / 255.0f;
    p->fractionA = Clamp01(float(a.colour & 0xFFu) / 255.0f - EffectStep() * fadeRate);
  } else {
    p->expiry = FLT_MAX;
  }
  for (int k = 0; k < 3; ++k) {
    p->corners[0][k] = a.position[k] + a.halfWidth[k];
    p->corners[1][k] = b.position[k] + b.halfWidth[k];
    p->corners[2][k] = b.position[k] - b.halfWidth[k];
    p->corners[3][k] = a.position[k] - a.halfWidth[k];
    p->position[k] = 0.5f * (a.position[k] + b.position[k]);
  }
  p->cornerColours[0] = p->cornerColours[3] = a.colour;
  p->cornerColours[1] = p->cornerColours[2] = b.colour;
  p->colour = a.colour;
}

void ParticleSystem::Emit(const float position[3], const float normal[3], float intensity, uint32_t rgb,
                          const float *reference) {
  Particle *p = AllocParticle();
  if (!p) return;
  p->birth = EffectNow();
  p->expiry = FLT_MAX;
  float ref[3] = {0.0f, 1.0f, 0.0f};
  if (reference) Copy3(ref, reference);
  else if (std::fabs(normal[1]) > 0.99f) Set3(ref, 1.0f, 0.0f, 0.0f);
  float a1[3], a2[3];
  Cross3(ref, normal, a1);
  Normalise3(a1, 0.5f * scale[0]);
  Cross3(a1, normal, a2);
  Normalise3(a2, 0.5f * scale[1]);
  p->colour = (uint32_t(std::lrint(Clamp01(intensity) * 254.0f)) << 24) | (rgb & 0x00FFFFFFu);
  Copy3(p->position, position);
  Copy3(p->normal, normal);
  for (int k = 0; k < 3; ++k) {
    p->corners[0][k] = position[k] + a1[k] + a2[k];
    p->corners[1][k] = position[k] + a1[k] - a2[k];
    p->corners[2][k] = position[k] - a1[k] - a2[k];
    p->corners[3][k] = position[k] - a1[k] + a2[k];
  }
  for (uint32_t &c : p->cornerColours) c = p->colour;
}

// ---- The frame ----

void ParticleSystem::Update(float now, float dt) {
  if (poolSize <= 0) return;
  const bool viewing = replay.mode == REPLAY_VIEWING;
  int i = 0;
  while (i < activeCount) {
    Particle &p = *active[i];
    // Marks stay until their slot is taken, but a replay rewound past them takes them away.
    if (type == REACTION_SKID || type == REACTION_SOFTSKID || type == REACTION_WALLSKID) {
      if (viewing && p.birth > now) {
        Remove(&p);
        continue;
      }
      ++i;
      continue;
    }
    if (type == REACTION_GROOVE || type == REACTION_WETGROOVE || type == REACTION_DSRACELINE ||
        type == REACTION_PARTICLE || type < 0) {
      ++i;
      continue;
    }
    if (now > p.expiry || now < p.birth) {
      Remove(&p);
      continue;
    }
    const float age = now - p.birth;
    switch (type) {
      case REACTION_WETSKID: {
        const float k = age * fadeRate;
        const float a = p.fractionA > k ? (p.fractionA - k) * 254.0f : 0.0f;
        const float b = p.fractionB > k ? (p.fractionB - k) * 254.0f : 0.0f;
        if (a == 0.0f && b == 0.0f) {
          Remove(&p);
          continue;
        }
        p.cornerColours[0] = p.cornerColours[3] = WhiteWithAlpha(a);
        p.cornerColours[1] = p.cornerColours[2] = WhiteWithAlpha(b);
        break;
      }
      case REACTION_SPARK: {
        for (int k = 0; k < 3; ++k) p.position[k] += dt * p.velocity[k];
        p.velocity[1] -= 9.81f * std::fabs(dt);
        const float under = p.groundPlane - Dot3(p.position, p.normal);
        if (under > 0.0f) {
          for (int k = 0; k < 3; ++k) p.position[k] += under * p.normal[k];
          const float vn = Dot3(p.velocity, p.normal);
          const float bounce = dt < 0.0f ? 2.0f : 0.5f;
          for (int k = 0; k < 3; ++k) p.velocity[k] = (p.velocity[k] - 2.0f * vn * p.normal[k]) * bounce;
        }
        const float streak[3] = {p.velocity[0] / 32.0f, p.velocity[1] / 32.0f, p.velocity[2] / 32.0f};
        StreakQuad(p, streak);
        break;
      }
      case REACTION_SHARDSMOKE: {
        for (int k = 0; k < 3; ++k) p.position[k] += dt * p.velocity[k];
        p.velocity[0] *= 1.0f - 1.5f * dt;
        p.velocity[2] *= 1.0f - 1.5f * dt;
        for (int k = 0; k < 3; ++k) p.scale[k] = scale[k] + age * p.growthFactor * growth[k];
        SetColour(p, Envelope(p, age));
        for (float(&c)[3] : p.corners) Copy3(c, p.position);
        break;
      }
      case REACTION_SHARDS1:
      case REACTION_SHARDS2: {
        for (int k = 0; k < 3; ++k) p.position[k] += dt * p.velocity[k];
        p.velocity[1] -= 9.81f * std::fabs(dt);
        const float under = p.groundPlane - Dot3(p.position, p.normal);
        if (under > 0.0f) {
          for (int k = 0; k < 3; ++k) p.position[k] += under * p.normal[k];
          p.velocity[0] *= 1.0f - 3.5f * dt;
          p.velocity[2] *= 1.0f - 3.5f * dt;
          p.velocity[1] = p.velocity[1] < -1.5f ? p.velocity[1] * -0.4f : 0.0f;
        } else {
          p.velocity[0] *= 1.0f - 0.75f * dt;
          p.velocity[2] *= 1.0f - 0.75f * dt;
        }
        for (float(&c)[3] : p.corners) Copy3(c, p.position);
        break;
      }
      case REACTION_SPRAY:
      case REACTION_SPRAY2: {
        float shown[3];
        for (int k = 0; k < 3; ++k) shown[k] = p.position[k] + age * p.velocity[k];
        const float g = std::pow(std::fmax(age * fadeRate, 0.0f), power);
        for (int k = 0; k < 3; ++k) p.scale[k] = scale[k] + g * (growth[k] + p.growthFactor * growthVel[k]);
        shown[1] += 0.5f * p.scale[1];
        for (float(&c)[3] : p.corners) Copy3(c, shown);
        SetColour(p, Envelope(p, age));
        break;
      }
      case REACTION_RAIN:
        break;
      default: {  // rising smoke: dust, tyre and engine smoke, flames, exhaust
        float shown[3];
        for (int k = 0; k < 3; ++k) shown[k] = p.position[k] + age * p.velocity[k];
        for (int k = 0; k < 3; ++k) p.scale[k] = scale[k] + age * p.growthFactor * growth[k];
        for (float(&c)[3] : p.corners) Copy3(c, shown);
        SetColour(p, Envelope(p, age));
        break;
      }
    }
    ++i;
  }
}

}  // namespace ktrn
