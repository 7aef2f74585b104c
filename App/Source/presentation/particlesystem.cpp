/*
 * Runs pools of effect particles: a definition read from a key file becomes a fixed pool with an
 * optional mesh, spawn calls take slots from that pool, and an update per frame moves, fades or
 * retires them and writes the result to the mesh. ReadDefinition has to come before Create, and
 * both drop the old pool first. A slot is handed out by a ring cursor, so a full pool recycles the
 * slot used longest ago instead of refusing. The systems share one ParticleShared with the cars,
 * the camera velocity, the flow sizes and the rain tables. A pool without a mesh runs through the
 * same steps undrawn.
 */
#include "presentation/particlesystem.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/crand.h"
#include "engine/engine.h"
#include "engine/keyreader.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/htree.h"

namespace ktrn {

namespace {

// The position in this list is the type number that ReactionTypeOf returns and that the code
// compares with the REACTION_ constants, so the order has to stay in step with them.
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

// The size is tested without its sign, so negative values pass: -5 is accepted with a limit of
// 10000. NaN and infinity fail.
bool Sane(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The alpha byte from an opacity 0..255; the colour is white.
uint32_t WhiteWithAlpha(float opacity) {
  // Written as a negated test so that NaN also becomes 0 before it reaches lrint. An opacity of
  // 127.4 rounds to 127 and gives 0x7FFFFFFF.
  if (!(opacity > 0.0f)) opacity = 0.0f;
  if (opacity > 255.0f) opacity = 255.0f;
  return (uint32_t(std::lrint(opacity)) << 24) | 0x00FFFFFFu;
}

void Set3(float d[3], float x, float y, float z) { d[0] = x, d[1] = y, d[2] = z; }
void Copy3(float d[3], const float s[3]) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const float a[3], const float b[3], float out[3]) {
  // The three results are worked out before anything is stored, so out may be the same array as a
  // or b.
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  Set3(out, x, y, z);
}
// Normalised and scaled; false (and zero) for a zero vector.
bool Normalise3(float v[3], float length) {
  const float l = std::sqrt(Dot3(v, v));
  // Catches a zero vector, NaN and a length that overflowed to infinity; callers that need a
  // direction put in their own when this returns false.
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
  // An empty tree is not searched at all. The leaf found is returned so that a caller can pass it
  // back as the hint for its next query.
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

// The words of the VERTEX, PIXEL and PARTICLE keys and the flags they stand for.
struct FlagWord {
  const char *name;
  uint32_t bit;
};
// These words are looked for anywhere in a key's value. The table lengths 7, 2 and 8 are written
// out at the calls in ReadDefinition, so a word added here needs its count raised there.
const FlagWord kVertexWords[] = {{"NOSHADE", 0x4},      {"FLATSHADE", 0x8}, {"GOURAUDSHADE", 0x10},
                                 {"ALPHACHANNEL", 0x20}, {"SPECULAR", 0x40}, {"ENVIRMAP", 0x80},
                                 {"GLOBALSHADOW", 0x4000}};
const FlagWord kPixelWords[] = {{"NOREDUCEDETAIL", 0x1}, {"CHROMAKEY", 0x80}};
const FlagWord kParticleWords[] = {{"PLANE", 0x1},   {"BOX", 0x2},        {"CROSS", 0x4},       {"MTSFILE", 0x8},
                                   {"STAMPS", 0x10}, {"BILLBOARDS", 0x20}, {"DEFORMABLE", 0x200}, {"SINGLESIDED", 0x800}};
// A name's place plus one is its blend number, so ZERO is 1, ONE is 2 and INVSRCCOLOR is 4;
// inserting a name would shift those after it.
const char *const kBlendNames[] = {"ZERO",        "ONE",      "SRCCOLOR",    "INVSRCCOLOR", "SRCALPHA",
                                   "INVSRCALPHA", "DSTALPHA", "INVDSTALPHA", "DSTCOLOR",    "INVDSTCOLOR"};

// A key's value up to its first blank (and its first comma when cut there), upper case.
bool RawValue(KeyReader &kr, const char *key, char *out, size_t size, bool cutAtComma) {
  // When the key is absent, out is left as it was, so the caller must test the result before using
  // the buffer.
  if (!kr.FindKey(key)) return false;
  size_t n = 0;
  // A value longer than the buffer is cut: the loop runs on to its end, but storing stops one byte
  // early to leave room for the terminator.
  for (const char *t = kr.token; *t && *t != ' ' && *t != '\t' && !(cutAtComma && *t == ','); ++t)
    if (n + 1 < size) out[n++] = (char)toupper((unsigned char)*t);
  out[n] = 0;
  return true;
}

uint32_t FlagsOf(const char *value, const FlagWord *words, size_t count) {
  uint32_t flags = 0;
  // Words that are not in the table are ignored, and a value without a known word gives 0. With
  // the PARTICLE table, a value holding PLANE and SINGLESIDED gives 0x801.
  for (size_t i = 0; i < count; ++i)
    if (strstr(value, words[i].name)) flags |= words[i].bit;
  return flags;
}

// The run of hexadecimal digits that ends the value ("0x80FFFFFF" gives 0x80FFFFFF).
uint32_t HexFromEnd(const char *value) {
  // The scan runs backwards and stops at the first character that is not a hexadecimal digit, such
  // as the x of a prefix. A value ending without digits gives 0, and digits are hexadecimal even
  // without a prefix, so 255 reads as 0x255.
  const char *end = value + strlen(value), *start = end;
  while (start > value && isxdigit((unsigned char)start[-1])) --start;
  uint32_t v = 0;
  for (const char *c = start; c < end; ++c) {
    const char d = (char)toupper((unsigned char)*c);
    // With more than eight digits the unsigned product wraps and the last eight remain.
    v = v * 16u + uint32_t(d <= '9' ? d - '0' : d - 'A' + 10);
  }
  return v;
}

// A message of the effects file's reading: to the trace log and to the reader's list, which
// the file's dump prints.
void ParticleReaderMessage(const char *format, const char *name) {
  // The format must take exactly one string. The finished text is then logged through "%s", so a
  // percent sign in a name from the file is not read as a format again.
  char text[512];
  SafeFormat(text, sizeof text, format, name);
  TRACE(1, "%s", text);
  surfaceTable.messages.AppendCopy(text);
}

uint32_t BlendOf(const char *name) {
  for (size_t k = 0; k < sizeof kBlendNames / sizeof kBlendNames[0]; ++k)
    if (strcmp(name, kBlendNames[k]) == 0) return uint32_t(k + 1);
  ParticleReaderMessage("Unknown blend mode %s in terrain.ini", name);
  return PARTICLE_BLEND_ZERO;
}

// The display's colour depth; a session without a display device counts as full depth, so
// headless runs keep the file's timings.
int ColourDepth() { return vidMan.engine ? vidMan.GetColourDepth() : 32; }

// The frame's cars whose key lies within the window of a particle's x + z.
template <class F>
void ForCarsNear(float key, float window, F visit) {
  // Needs the cars sorted by rising key. A binary search finds the first car at or above key -
  // window, and the scan stops at the first one beyond key + window. The key merges x and z, so
  // cars far away on the other diagonal can pass too; visitors therefore test the distance
  // themselves.
  const ParticleShared &sh = particleShared;
  int lo = 0, hi = sh.carCount;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (sh.cars[mid].key < key - window) lo = mid + 1;
    else hi = mid;
  }
  for (int i = lo; i < sh.carCount && sh.cars[i].key <= key + window; ++i) visit(i, sh.cars[i]);
}

// Lifts the particle's lower point onto the car's flow sphere, which hangs the flow offset
// below the car along the normal; it loses up to half its height.
void Deflect(float p[3], const float n[3], float *h, const FlowCar &car, bool sprayOffset) {
  // Works in place on the centre p and the height h, with n taken as a unit vector. Projecting on
  // n splits the gap to the sphere's centre into b along the normal and e across it, and the half
  // chord at e minus b is the climb c that brings the lower point to the surface.
  const ParticleShared &sh = particleShared;
  // A cheap box test before the sphere is worked out.
  if (!(std::fabs(car.position[0] - p[0]) < sh.flowReach && std::fabs(car.position[2] - p[2]) < sh.flowReach)) return;
  float d[3];
  for (int k = 0; k < 3; ++k) d[k] = (p[k] - n[k] * *h * 0.5f) - (car.position[k] - n[k] * sh.flowOffset);
  // The player file's spray offset is added to the squared radius, not to the radius itself.
  float r2 = sh.flowRadius2 + (sprayOffset ? playerFile.sprayFlowOffset.value : 0.0f);
  if (!(Dot3(d, d) < r2)) return;
  const float b = Dot3(d, n);
  const float e[3] = {d[0] - n[0] * b, d[1] - n[1] * b, d[2] - n[2] * b};
  r2 -= Dot3(e, e);
  if (!(r2 > 0.0f)) return;
  // With radius 2, e of length 1.2 and b = 0.6, the half chord is sqrt(4 - 1.44) = 1.6 and the
  // climb is 1.0.
  const float c = std::sqrt(r2) - b;
  if (!(c > 0.0f)) return;
  p[0] += n[0] * c;
  p[2] += n[2] * c;
  const float lift = c * n[1];
  // The bottom rises by the full lift while the top rises by less. On flat ground with height 1
  // and lift 1, lost is 0.5: the height becomes 0.5 and the centre goes up 0.75, so the bottom is
  // 1.0 higher and the top 0.5 higher.
  const float lost = *h * 0.5f < lift ? *h * 0.5f : lift;
  *h -= lost;
  p[1] += lift - lost * 0.5f;
}

bool NearInXZ(const FlowCar &car, const float p[3], float reach) {
  return std::fabs(car.position[0] - p[0]) < reach && std::fabs(car.position[2] - p[2]) < reach;
}

// Points within a horizontal distance of 4 differ in x + z by at most 4 times the square root of
// 2, about 5.66.
const float kBoxWindow = 4.0f * 1.4142135f;

}  // namespace

// One instance serves every system: Create refreshes the flow sizes, a rain pool's Create fills
// the rain tables, and the cars and camera velocity are read while spawning and updating.
ParticleShared particleShared;

// Bends a smoke particle round the cars by changing p and h in place. A flowVehicle of -1 switches
// this off. With smokeFlow set, nearby cars other than flowVehicle deflect it; with smokeFlow at
// 0, flowVehicle itself is the one that does.
void FlowSmoke(float p[3], const float n[3], float *h, int flowVehicle) {
  if (flowVehicle == -1) return;
  const ParticleShared &sh = particleShared;
  if (playerFile.smokeFlow.value) {
    ForCarsNear(p[0] + p[2], sh.flowWindow, [&](int, const FlowCar &car) {
      if (car.slot != flowVehicle) Deflect(p, n, h, car, false);
    });
    return;
  }
  for (int i = 0; i < sh.carCount; ++i)
    if (sh.cars[i].slot == flowVehicle) Deflect(p, n, h, sh.cars[i], false);
}

void FlowSpray(float p[3], const float n[3], float *h) {
  const ParticleShared &sh = particleShared;
  // Mode 1 deflects at the viewed car alone and adds the spray offset, mode 2 at nearby cars
  // except the viewed one, and mode 3 at nearby cars whose slot is not 16. Other values leave the
  // spray alone. Note that current is an index into cars, while slot is a number of its own.
  const int mode = playerFile.rainsprayFlow.value;
  if (mode == 1) {
    if (sh.current >= 0) Deflect(p, n, h, sh.cars[sh.current], true);
  } else if (mode == 2 || mode == 3) {
    ForCarsNear(p[0] + p[2], sh.flowWindow, [&](int i, const FlowCar &car) {
      if (mode == 2 ? i != sh.current : car.slot != 16) Deflect(p, n, h, car, false);
    });
  }
}

// Moves b sideways out of the car's box if the stretch from a to b overlaps it, and returns
// whether it did; a is left unchanged. Both points are turned into the box's axes by the
// transposed orientation, which is its inverse only as long as the matrix is a pure rotation.
bool PushOutOfBox(const FlowCar &car, const float a[3], float b[3]) {
  const float *m = car.orientation;
  float la[3], lb[3];
  for (int c = 0; c < 3; ++c) {
    la[c] = lb[c] = 0.0f;
    for (int r = 0; r < 3; ++r) {
      la[c] += m[3 * r + c] * (a[r] - car.boxPosition[r]);
      lb[c] += m[3 * r + c] * (b[r] - car.boxPosition[r]);
    }
  }
  // The stretch has to overlap the box's range on all three axes, so this compares its bounds with
  // the box. A slanted stretch passing close to an edge can count as a hit.
  for (int k = 0; k < 3; ++k) {
    const float lo = car.boxMin[k], hi = car.boxMax[k];
    if (!((la[k] < hi && lb[k] > lo) || (la[k] > lo && lb[k] < hi))) return false;
  }
  const float lo = car.boxMin[0], hi = car.boxMax[0];
  // The midpoint picks the nearer side, and the shift puts the inner end of the stretch on that
  // side. In a box from -1 to 1, a at -0.2 and b at -0.4 give b = -1 - 0.2 = -1.2; with the two
  // swapped, b lands on -1. The right side mirrors this.
  if (0.5f * (la[0] + lb[0]) < 0.5f * (lo + hi))
    lb[0] = la[0] <= lb[0] ? lo : lo - (la[0] - lb[0]);
  else
    lb[0] = la[0] <= lb[0] ? lb[0] - la[0] + hi : hi;
  // Turns b back into world axes. Its height and length coordinates in the box are unchanged, so
  // the push is purely along the car's first axis.
  for (int r = 0; r < 3; ++r) b[r] = car.boxPosition[r] + m[3 * r] * lb[0] + m[3 * r + 1] * lb[1] + m[3 * r + 2] * lb[2];
  return true;
}

const char *ReactionName(int type) { return type >= 0 && type < kReactionCount ? kReactionNames[type] : "?"; }

// While a replay is watched the effects run on the tape's clock, standing still while it is
// paused; otherwise on the session's game clock.
float EffectNow() { return game.replayMode == REPLAY_VIEWING ? float(replay.tape.currentTime) : float(frameClocks.gameClock); }
float EffectStep() {
  if (game.replayMode != REPLAY_VIEWING) return float(frameClocks.gameFrameTime);
  return replay.tape.transportMode == TRANSPORT_PAUSED ? 0.0f : replay.tape.GetFrameDelta();
}

// The match is exact, including case. A name that is not listed gives -1, a type whose particles
// Update leaves as they are.
int ReactionTypeOf(const char *name) {
  for (int k = 0; k < kReactionCount; ++k)
    if (strcmp(name, kReactionNames[k]) == 0) return k;
  return -1;
}

// ---- Definition ----

void ParticleSystem::ReadDefinition(KeyReader &kr) {
  // The pool goes first because its mesh and slots were made from the old values. Each field the
  // keys can set on this system then gets a default, so nothing of an earlier definition survives
  // a key that is absent.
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
  texture[0] = meshFile[0] = envMap[0] = 0;
  colourValue = 0x80FFFFFFu;
  // By the word tables this is PLANE, STAMPS and SINGLESIDED, and the vertex flags below are
  // GOURAUDSHADE, ALPHACHANNEL and GLOBALSHADOW.
  kindFlags = 0x811u;
  vertexFlags = 0x4030u;
  pixelFlags = 0;
  emissive = 0xFF000000u;
  chroma = 0;
  // The low half is the source blend and the high half the destination: ONE (2) and INVSRCCOLOR
  // (4).
  blend = 0x00040002u;

  char name[KeyReader::kBufferSize];
  // The reaction has to be read before ASDENVELOPE, whose times depend on the type.
  if (kr.GetNames("REACTION", name, sizeof name, nullptr, 0)) {
    type = ReactionTypeOf(name);
    if (type < 0) ParticleReaderMessage("Unrecognized reaction \"%s\"", name);
  }
  // Values are read into v and copied once all of them pass, so one bad component keeps the whole
  // default rather than mixing the two.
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
  // The envelope comes after DURATION and replaces it with the sum of its three times: 1, 2 and 3
  // give 6, or 1.8 for spray with the factor 0.3.
  if (kr.GetFloats("ASDENVELOPE", &v[0], &v[1], &v[2]) && Sane(v[0], kMaxSeconds) && Sane(v[1], kMaxSeconds) &&
      Sane(v[2], kMaxSeconds)) {
    // Spray on a display of fewer colours shows for a shorter while.
    const float k = type == REACTION_SPRAY && ColourDepth() < 24 ? 0.3f : 1.0f;
    attack = v[0] * k, sustain = v[1] * k, decay = v[2] * k;
    duration = attack + sustain + decay;
  }
  // In Create the first value is the share of slots that are shortened and the second the factor
  // they are shortened by.
  if (kr.GetFloats("DISTRIB", &v[0], &v[1]) && std::isfinite(v[0]) && std::isfinite(v[1])) {
    distribFraction = Clamp01(v[0]);
    distribFactor = Clamp01(v[1]);
  }
  if (kr.GetFloats("POWER", &v[0]) && Sane(v[0], kMaxSize)) power = v[0];
  // Held at 1 or more because AddSprayParticle divides by it.
  if (kr.GetFloats("RAMPSPEED", &v[0]) && Sane(v[0], kMaxSeconds)) rampSpeed = v[0] < 1.0f ? 1.0f : v[0];
  // Despite the key's name this is used as a distance: AddSprayParticle moves the start that far
  // along the velocity.
  if (kr.GetFloats("OFFSETVEL", &v[0]) && Sane(v[0], kMaxSize)) offset = v[0];
  if (kr.GetNames("MAX", name, sizeof name, nullptr, 0)) {
    if (strcmp(name, "NUMWAYPOINTS") == 0) {
      maxFromWaypoints = 1;
    } else {
      const long n = strtol(name, nullptr, 10);
      // Text that is not a number reads as 0, which later gives an empty pool.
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
  if (kr.GetNames("EMAP", name, sizeof name, nullptr, 0)) {
    SafeCopy(envMap, name);
    if (!strchr(envMap, '.')) SafeAppend(envMap, sizeof envMap, ".BMP");
  }
  // These three keys replace the default flags as a whole, so a word the default had must be
  // repeated in the file to be kept.
  if (RawValue(kr, "VERTEX", name, sizeof name, true)) vertexFlags = FlagsOf(name, kVertexWords, 7);
  if (RawValue(kr, "PIXEL", name, sizeof name, true)) pixelFlags = FlagsOf(name, kPixelWords, 2);
  if (RawValue(kr, "PARTICLE", name, sizeof name, true)) kindFlags = FlagsOf(name, kParticleWords, 8);
  if (RawValue(kr, "CHROMA", name, sizeof name, false)) chroma = HexFromEnd(name);
  if (RawValue(kr, "COLOR", name, sizeof name, false)) colourValue = HexFromEnd(name);
  if (RawValue(kr, "EMISSIVE", name, sizeof name, false)) emissive = HexFromEnd(name);
  // Each key changes its own half of the value and leaves the other half alone.
  if (kr.GetNames("SRCBLEND", name, sizeof name, nullptr, 0)) blend = (blend & 0xFFFF0000u) | BlendOf(name);
  if (kr.GetNames("DESTBLEND", name, sizeof name, nullptr, 0)) blend = (blend & 0x0000FFFFu) | (BlendOf(name) << 16);
  // This goes into the shared state, not this system, so the last definition read that has the key
  // decides the spacing for all of them.
  if (kr.GetFloats("DISTBETWEENPARTICLES", &v[0]) && Sane(v[0], kMaxSize)) particleShared.sprayTrailSpacing = v[0];
  fadeRate = duration > 0.0f ? 1.0f / duration : 0.0f;
}

bool ParticleSystem::Equals(const ParticleSystem &o) const {
  // Floats are compared exactly, without a tolerance. The size of the pool and the particles in it
  // take no part.
  for (int k = 0; k < 3; ++k)
    if (scale[k] != o.scale[k] || growth[k] != o.growth[k] || growthVel[k] != o.growthVel[k]) return false;
  return type == o.type && power == o.power && rampSpeed == o.rampSpeed && offset == o.offset &&
         duration == o.duration && attack == o.attack && sustain == o.sustain && decay == o.decay &&
         kindFlags == o.kindFlags && strcmp(meshFile, o.meshFile) == 0 && vertexFlags == o.vertexFlags &&
         pixelFlags == o.pixelFlags && colourValue == o.colourValue && blend == o.blend && chroma == o.chroma &&
         strcmp(texture, o.texture) == 0 && strcmp(envMap, o.envMap) == 0;
}

// ---- The pool ----

void ParticleSystem::Free() {
  // A scene that went first took its meshes with it.
  if (mesh && meshScene && meshScene == vidMan.scene) meshScene->RemoveParticleMesh(mesh);
  // Cleared whether or not the scene was asked to remove the mesh, so that no later call reaches
  // it through this pointer.
  mesh = nullptr;
  meshScene = nullptr;
  // The active list points into the particle array, so the two are released together. Both may be
  // null here, which makes Free usable on a system that has no pool.
  free(particles);
  free(active);
  particles = nullptr;
  active = nullptr;
  poolSize = 0;
  ringCursor = activeCount = savedCount = 0;
}

void ParticleSystem::Create(bool reduceByDetail, int sceneList) {
  Free();
  meshFailed = 0;
  ParticleShared &sh = particleShared;
  // The flow sizes are read again at each Create, so a changed player setting takes hold when a
  // pool is next made.
  sh.flowRadius = playerFile.vehicleFlowRadius.value;
  sh.flowRadius2 = sh.flowRadius * sh.flowRadius;
  sh.flowOffset = playerFile.vehicleFlowOffset.value;
  // The sphere hangs by the offset along a normal that may be tilted, so radius plus offset bounds
  // how far it reaches sideways from the car.
  sh.flowReach = sh.flowRadius + sh.flowOffset;
  sh.flowWindow = sh.flowReach * 1.4142135f;
  list = sceneList;
  int32_t size = maxFromWaypoints ? aiDatabase.waypointCount : maxCount;
  if (size < 0) size = 0;
  if (size > kMaxPool) size = kMaxPool;
  detailShift = 0;
  if (reduceByDetail) {
    const int level = SpecialFxLevel();
    // Detail level 4 keeps the full size and each level below halves it: a pool of 1000 at level 2
    // has shift 2 and gets 250. Level 0 or less gives no pool. Rain keeps its full size above
    // level 0. SpawnParticles and SpawnRain apply the same shift to their counts.
    detailShift = type == REACTION_RAIN ? 0 : 4 - level;
    if (detailShift < 0) detailShift = 0;
    size = level <= 0 ? 0 : (size >> detailShift);
  }
  fadeRate = duration > 0.0f ? 1.0f / duration : 0.0f;
  // An empty pool is a normal outcome and not a failure: poolSize stays 0 and the spawn calls do
  // nothing.
  if (size == 0) return;
  SafeFormat(objectName, sizeof objectName, "Reaction%02d", index);
  const bool mark = type == REACTION_SKID || type == REACTION_SOFTSKID || type == REACTION_WETSKID ||
                    type == REACTION_GROOVE || type == REACTION_WETGROOVE || type == REACTION_DSRACELINE ||
                    type == REACTION_WALLSKID;
  if (mark) {
    // Marks lie in the plane of the road, where equal depths would flicker, so they get a depth
    // bias limited to 0 to 15. It has to be set before MakeMesh, which hands it to the mesh.
    const int bias = playerFile.overlayZBias.value;
    sortBias = bias < 0 ? 0 : bias > 15 ? 15 : bias;
  }
  // The dedicated server shows nothing; a session without a scene keeps its pools undrawn, and
  // so does one without a display device (a headless race): the mesh holds vertices for every
  // particle of the pool, megabytes that nothing would ever draw.
  const bool shown = !netComm.InServerRole() && renderer && !(renderer->flags & RENDERER_NO_DEVICE);
  Scene *scene = shown ? vidMan.scene : nullptr;
  if (scene) {
    // MakeMesh takes its particle count from poolSize, so the size is lent to it and withdrawn at
    // once. Until both arrays exist the system must look empty, as the spawn calls trust poolSize.
    poolSize = size;
    const bool made = MakeMesh(scene);
    poolSize = 0;
    // Without a display device nothing is drawn anyway: the pool goes on without its mesh.
    if (!made && renderer && !(renderer->flags & RENDERER_NO_DEVICE)) {
      meshFailed = 1;
      return;
    }
  }
  // Zeroed memory gives the fields not set in the loop below a defined start.
  particles = static_cast<Particle *>(calloc(size_t(size), sizeof(Particle)));
  active = static_cast<Particle **>(calloc(size_t(size), sizeof(Particle *)));
  if (!particles || !active) {
    TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", size, meshFile, texture,
          0x811u);
    Free();
    return;
  }
  poolSize = size;
  // The random variation is drawn once per slot, not per spawn. A slot used again keeps its
  // timing, and its opacity and growth factor too unless the spawn call sets them.
  for (int i = 0; i < size; ++i) {
    Particle &p = particles[i];
    p.meshIndex = i;
    // An activeIndex of -1 marks a slot as free; otherwise it is the slot's place in the active
    // list.
    p.activeIndex = -1;
    p.flowVehicle = -1;
    p.lifetime = (0.2f * randomSource.Signed() + 1.0f) * duration;
    float a = (0.2f * randomSource.Signed() + 1.0f) * attack;
    float s = (0.2f * randomSource.Signed() + 1.0f) * sustain;
    float d = (0.2f * randomSource.Signed() + 1.0f) * decay;
    // A slot picked here lives shorter: its lifetime, sustain and decay are scaled, while the
    // attack keeps its length.
    if (randomSource.Uniform() < distribFraction) {
      p.lifetime *= distribFactor;
      s *= distribFactor;
      d *= distribFactor;
    }
    // The envelope is stored as ages since birth, not lengths. With 3 seconds for each phase and
    // no variation the three marks are 3, 6 and 9.
    p.attackEnd = a;
    p.decayStart = a + s;
    p.envelopeEnd = a + s + d;
    // A phase of length zero gets rate 0 instead of a division by zero.
    p.attackRate = a != 0.0f ? 1.0f / a : 0.0f;
    p.decayRate = d != 0.0f ? 1.0f / d : 0.0f;
    p.peakOpacity = 40.0f * randomSource.Signed() + 214.0f;
    p.colour = WhiteWithAlpha(p.peakOpacity);
    p.growthFactor = 0.2f * randomSource.Signed() + 1.0f;
    // The axis sets which way a streak's width points in StreakQuad, so it must not be zero.
    Set3(p.axis, randomSource.Signed(), randomSource.Signed(), randomSource.Signed());
    if (!Normalise3(p.axis, 1.0f)) Set3(p.axis, 0.0f, 1.0f, 0.0f);
    Copy3(p.scale, scale);
    p.streak = CRand() % ParticleShared::RAIN_STREAKS;
  }
  ringCursor = activeCount = savedCount = 0;
  if (type == REACTION_RAIN) FillRainTables();
}

namespace {

// Types whose quads have four corners of their own (marks laid along the track or a wall,
// streaks of sparks and drops) rather than a square placed, sized and turned by the mesh.
bool OwnCorners(int type) {
  return type == REACTION_SKID || type == REACTION_SOFTSKID || type == REACTION_WETSKID || type == REACTION_GROOVE ||
         type == REACTION_WETGROOVE || type == REACTION_DSRACELINE || type == REACTION_WALLSKID ||
         type == REACTION_SPARK || type == REACTION_RAIN;
}

}  // namespace

bool ParticleSystem::MakeMesh(Scene *scene) {
  ParticleMeshDesc d;
  d.flags = kindFlags;
  // A quad given by its corners keeps them in the mesh, and shows from either side: its
  // winding follows the emitter's motion, not the view.
  if (OwnCorners(type)) d.flags = (d.flags | PARTICLE_PREBUILT) & ~uint32_t(PARTICLE_ONE_SIDED);
  SafeCopy(d.name, objectName);
  d.count = poolSize;
  for (int k = 0; k < 3; ++k) d.scales[k] = scale[k];
  SafeCopy(d.meshFile, meshFile);
  d.materialFlags = vertexFlags;
  d.stageFlags = pixelFlags;
  d.colour = colourValue;
  d.emissive = emissive;
  d.blend = blend;
  d.colourKey = chroma;
  SafeCopy(d.texture, texture);
  // A missing picture does not silence the effect: it is drawn in its colour. The picture is
  // looked for as the material would (its DDS form first), on disk and in the open archives.
  if (texture[0]) {
    // Four bytes longer than the texture name, so the new extension fits even when the name fills
    // its own array. Cutting at the last dot keeps earlier dots in the name.
    char dds[sizeof texture + 4];
    SafeCopy(dds, texture);
    if (char *dot = strrchr(dds, '.')) *dot = 0;
    SafeAppend(dds, sizeof dds, ".DDS");
    // The file is loaded merely to learn whether it exists; the block is released at the end of
    // this scope.
    std::unique_ptr<FileBlock> found(Engine::LoadFile(dds));
    if (!found) found.reset(Engine::LoadFile(texture));
    if (!found) {
      TRACE(1, "Particle texture %s of %s cannot be found: drawn untextured", texture, objectName);
      d.texture[0] = 0;
    }
  }
  ParticleMesh *made = nullptr;
  char error[ENGINE_ERROR_SIZE] = "";
  if (scene->AddParticleMesh(&made, d, list == 1) != 0) Engine::GetLastError(nullptr, error, sizeof error);
  // Success is judged by the pointer rather than the return code, which serves to fetch the error
  // text. A failure on a working device is logged at level 1, one without a device at level 2.
  if (!made) {
    if (renderer && !(renderer->flags & RENDERER_NO_DEVICE)) {
      TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", poolSize, meshFile,
            texture, kindFlags);
      TRACE(1, "VOSK Error: %s", error);
    } else {
      TRACE(2, "%s is kept without a particle mesh: %s", objectName, error);
    }
    return false;
  }
  if (sortBias > 0) made->SetDepthBias(sortBias);
  mesh = made;
  // The scene is remembered so that Free can tell whether it is still the current one before
  // asking it to remove the mesh.
  meshScene = scene;
  return true;
}

void ParticleSystem::WriteParticle(const Particle &p) {
  // Without a mesh this does nothing, which lets undrawn pools run the same spawning and updating
  // code.
  if (!mesh || p.activeIndex < 0) return;
  if (mesh->flags & PARTICLE_PREBUILT) {
    for (int v = 0; v < 4; ++v)
      mesh->SetVertex(p.meshIndex, v, p.corners[v][0], p.corners[v][1], p.corners[v][2], p.cornerColours[v]);
    return;
  }
  // A mesh that places its own quads gets its centre from corners[0], not from position. That is
  // why the smoke, spray and shard code copies the shown centre into the corners before writing.
  mesh->SetPosition(p.meshIndex, p.corners[0][0], p.corners[0][1], p.corners[0][2]);
  mesh->SetScale(p.meshIndex, p.scale[0], p.scale[1], p.scale[2]);
  mesh->SetColour(p.meshIndex, p.colour);
}

void ParticleSystem::WriteAll() {
  for (int i = 0; i < activeCount; ++i) WriteParticle(*active[i]);
}

void ParticleSystem::FillRainTables() {
  ParticleShared &sh = particleShared;
  for (float(&o)[2] : sh.rainOffsets) {
    float x = 0.0f, z = 0.0f;
    // A disc of 20 m; the draw repeats until it lands inside (a few tries at most in practice).
    for (int tries = 0; tries < 1000; ++tries) {
      x = 20.0f * randomSource.Signed();
      // Seventeen random bits map to the range from -1 up to but not including 1: 0x18000 is 1.5,
      // less 1 is 0.5, times 20 is 10.
      z = (float(randomSource.Int() & 0x1FFFFu) / 65536.0f - 1.0f) * 20.0f;
      // Throwing away points outside the circle spreads the drops evenly over the disc. A rejected
      // pair is reset to 0, so running out of tries leaves the centre.
      if (x * x + z * z < 400.0f) break;
      x = z = 0.0f;
    }
    o[0] = x, o[1] = z;
  }
  sh.rainRead = 0;
  for (RainStreak &r : sh.streaks) {
    Set3(r.direction, randomSource.Signed(), randomSource.Signed(), randomSource.Signed());
    if (!Normalise3(r.direction, 1.0f)) Set3(r.direction, 0.0f, 1.0f, 0.0f);
    r.fallSpeed = -24.0f - 3.0f * randomSource.Uniform();
    // The path in 1/32 s as seen from a camera at rest; a fall of 24 per second gives a streak of
    // 0.75. RefreshStreaks replaces it once there is a camera.
    Set3(r.streak, 0.0f, r.fallSpeed / 32.0f, 0.0f);
    Set3(r.halfWidth, 0.0f, 0.5f * scale[1], 0.0f);
  }
}

// Hands out the slot at the ring cursor, or null without a pool. A slot that is still active is
// given again in place and keeps its place in the active list, so that list cannot outgrow the
// pool. The caller must then set the new birth, expiry and shape.
Particle *ParticleSystem::AllocParticle() {
  if (poolSize <= 0) return nullptr;
  Particle *p = &particles[ringCursor];
  ringCursor = (ringCursor + 1) % poolSize;
  if (p->activeIndex < 0) {
    p->activeIndex = activeCount;
    active[activeCount++] = p;
    if (mesh) mesh->Activate(p->meshIndex);
  }
  return p;
}

// Fills the gap with the last active particle, so removing takes constant time but does not keep
// the order: taking B from A B C D leaves A D C. A loop over the list must look at the same index
// again after a removal.
void ParticleSystem::Remove(Particle *p) {
  if (!p || p->activeIndex < 0 || p->activeIndex >= activeCount) return;
  Particle *last = active[--activeCount];
  active[p->activeIndex] = last;
  last->activeIndex = p->activeIndex;
  // Has to come after the line above: when p is itself the last entry, that line writes p's own
  // index.
  p->activeIndex = -1;
  if (mesh) mesh->Deactivate(p->meshIndex);
}

void ParticleSystem::HideAll() {
  // The entries stay in the active array beyond the new count, where RestoreAll finds them.
  // Nothing may spawn in between, as AllocParticle would overwrite them from the front, and a
  // second HideAll sets the saved count to 0.
  savedCount = activeCount;
  for (int i = 0; i < activeCount; ++i) {
    active[i]->activeIndex = -1;
    if (mesh) mesh->Deactivate(active[i]->meshIndex);
  }
  activeCount = 0;
}

void ParticleSystem::RestoreAll() {
  // Takes the kept entries back in their old order and writes their data again. It does nothing
  // once the count has reached savedCount.
  while (activeCount < savedCount) {
    Particle *p = active[activeCount];
    p->activeIndex = activeCount++;
    if (mesh) {
      mesh->Activate(p->meshIndex);
      WriteParticle(*p);
    }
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
  // The cross product vanishes when the streak is zero or parallel to the axis; the width then
  // points straight up.
  if (!Normalise3(w, 0.5f * scale[1])) Set3(w, 0.0f, 0.5f * scale[1], 0.0f);
  for (int k = 0; k < 3; ++k) {
    // Corners 0 and 1 lie at the particle and 2 and 3 one streak behind it, in order round the
    // quad.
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
  // The bottom starts on the ground and stays there: Update grows the height by growthFactor *
  // growth[1] per second, and the centre rises at half that rate. With growth 2 and factor 1,
  // after 3 s the height has gained 6 and the centre 3. The vertical part of the given velocity is
  // dropped.
  if (onGround) {
    p->position[1] = height + 0.5f * scale[1];
    p->velocity[1] = p->growthFactor * growth[1] * 0.5f;
  }
  Copy3(p->scale, scale);
  for (float(&c)[3] : p->corners) Copy3(c, p->position);
  WriteParticle(*p);
}

void ParticleSystem::AddGroundParticles(float time, const float position[3], const float velocity[3], float intensity,
                                        const HTreeLeaf *hint, int count, bool onGround) {
  // The particles share a start and velocity and differ by their slots' timing and growth and by a
  // random opacity. The -1 keeps cars from deflecting them.
  for (int i = 0; i < count; ++i) AddGroundParticle(time, position, velocity, intensity, hint, onGround, -1);
}

void ParticleSystem::AddShards(float time, const float position[3], const float velocity[3], const float direction[3],
                               float speed, int count, uint32_t colour) {
  if (count <= 0 || poolSize <= 0) return;
  // The shards start from one point, so the leaf found for one is a good hint for the next.
  const HTreeLeaf *hint = nullptr;
  for (int i = 0; i < count; ++i) {
    Particle *p = AllocParticle();
    p->birth = time;
    p->expiry = time + p->envelopeEnd;
    Copy3(p->position, position);
    const float m = 10.0f * randomSource.Uniform() * speed;
    const float s = randomSource.Signed();
    // The root pushes the shards away from the given direction and towards its sides, up to 90
    // degrees either way: a draw of 0.25 turns by 45 degrees, one of 0.81 by 81.
    const float turn = std::sqrt(std::fabs(s)) * 1.5707964f;
    const float angle = std::atan2(direction[2], direction[0]) + (s < 0.0f ? -turn : turn);
    Set3(p->velocity, std::cos(angle) * m + velocity[0], velocity[1] + 3.0f * speed * randomSource.Signed() + 3.0f,
         std::sin(angle) * m + velocity[2]);
    p->flowVehicle = 0;
    float height;
    hint = Ground(position, hint, &height, p->normal);
    // The dot product of the normal with the ground point below the start. Update subtracts a
    // position's own dot product from it, so a positive result is the depth under the ground: on
    // flat ground at height 2, a shard at 1.5 is 0.5 under.
    p->groundPlane = height * p->normal[1] + p->normal[2] * position[2] + p->normal[0] * position[0];
    for (int k = 0; k < 3; ++k) p->scale[k] = (0.75f * randomSource.Uniform() + 0.25f) * scale[k];
    p->colour = colour | 0xFF000000u;
    for (float(&c)[3] : p->corners) Copy3(c, p->position);
    for (uint32_t &c : p->cornerColours) c = p->colour;
    WriteParticle(*p);
  }
}

void ParticleSystem::SpawnParticles(const float position[3], int count, const float velocity[3], int spread,
                                    const HTreeLeaf *hint) {
  if (poolSize <= 0) return;
  // The scatter of position and velocity: a spread of 64 gives factors of 0.5 and 1.0.
  const float j = float(spread) / 128.0f, k = float(spread) / 64.0f;
  const float dt = EffectStep();
  // Half the way travelled in this step. A random share of it, forwards or backwards, spreads the
  // particles along the path so they do not bunch at one point per frame.
  const float h[3] = {velocity[0] * 0.5f * dt, velocity[1] * 0.5f * dt, velocity[2] * 0.5f * dt};
  float n[3], height;
  const bool ground = Ground(position, hint, &height, n) != nullptr;
  // Without ground the plane lies infinitely low in practice, so Update finds no contact and the
  // particles fall freely.
  const float plane = ground ? height * n[1] + n[0] * position[0] + n[2] * position[2] : -FLT_MAX;
  // A small count can shift down to nothing: 3 with a shift of 2 is 0, and no particle appears.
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
    const float *cv = particleShared.cameraVelocity;
    // The way covered in 1/32 s relative to the camera, so something moving along with the view
    // shows no streak.
    const float streak[3] = {(p->velocity[0] - cv[0]) / 32.0f, (p->velocity[1] - cv[1]) / 32.0f,
                             (p->velocity[2] - cv[2]) / 32.0f};
    StreakQuad(*p, streak);
    WriteParticle(*p);
  }
}

void ParticleSystem::AddStripSegment(const StripPoint &a, const StripPoint &b) {
  Particle *p = AllocParticle();
  if (!p) return;
  const float now = EffectNow();
  p->birth = now;
  if (type == REACTION_WETSKID) {
    p->expiry = now + duration;
    // Each end starts as opaque as its colour's alpha says: wet marks are as faint as the
    // wetness made them.
    p->fractionB = float(b.colour >> 24) / 255.0f;
    // End a starts one step further faded than its colour says. That matches the end of a segment
    // laid one step earlier at the same point, so the joint shows no jump in opacity.
    p->fractionA = Clamp01(float(a.colour >> 24) / 255.0f - EffectStep() * fadeRate);
  } else {
    // Dry marks have no end of their own; they last until the ring takes their slot.
    p->expiry = FLT_MAX;
  }
  for (int k = 0; k < 3; ++k) {
    // The corners run round the quad, with 0 and 3 at end a and 1 and 2 at end b. The colours
    // below and the fading in Update rely on this order.
    p->corners[0][k] = a.position[k] + a.halfWidth[k];
    p->corners[1][k] = b.position[k] + b.halfWidth[k];
    p->corners[2][k] = b.position[k] - b.halfWidth[k];
    p->corners[3][k] = a.position[k] - a.halfWidth[k];
    p->position[k] = 0.5f * (a.position[k] + b.position[k]);
  }
  p->cornerColours[0] = p->cornerColours[3] = a.colour;
  p->cornerColours[1] = p->cornerColours[2] = b.colour;
  p->colour = a.colour;
  WriteParticle(*p);
}

void ParticleSystem::Emit(const float position[3], const float normal[3], float intensity, uint32_t rgb,
                          const float *reference) {
  Particle *p = AllocParticle();
  if (!p) return;
  p->birth = EffectNow();
  p->expiry = FLT_MAX;
  // The reference fixes how the quad is turned about the normal. Up is the default, but within
  // about 8 degrees of vertical its cross product with the normal nears zero, so the x axis is
  // used instead.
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
  WriteParticle(*p);
}

void ParticleSystem::AddSprayParticle(float time, const float position[3], const float velocity[3], float intensity,
                                      const HTreeLeaf *hint, int flowVehicle) {
  const float speed = std::sqrt(Dot3(velocity, velocity));
  // Rejecting speeds below 1 also keeps the division by speed further down sound, and the pool
  // test makes sure a slot is returned.
  if (!(speed >= 1.0f) || poolSize <= 0) return;
  Particle *p = AllocParticle();
  p->birth = time;
  p->expiry = time + p->envelopeEnd;
  p->peakOpacity = (64.0f * randomSource.Uniform() + 190.0f) * intensity;
  // A slow wheel throws thinner spray.
  if (speed < rampSpeed) p->peakOpacity *= speed / rampSpeed;
  p->flowVehicle = flowVehicle;
  for (int k = 0; k < 3; ++k) p->position[k] = position[k] + velocity[k] * (offset / speed);
  float height;
  Ground(p->position, hint, &height, p->normal);
  // Placed right on the ground; Update adds half the current height when it shows the particle.
  p->position[1] = height;
  for (int k = 0; k < 3; ++k) p->velocity[k] = velocity[k] * 0.1f;
  // For spray this field holds the speed and not the slot's random factor, so Update makes faster
  // spray grow more through growthVel.
  p->growthFactor = speed;
  Copy3(p->scale, scale);
  for (float(&c)[3] : p->corners) Copy3(c, p->position);
  WriteParticle(*p);
}

// ---- Rain ----

// The streaks follow the camera: a drop's path relative to the moving view in 1/32 s.
void ParticleSystem::RefreshStreaks() {
  ParticleShared &sh = particleShared;
  // Without a camera the streaks keep what they had before.
  if (!sh.hasCamera) return;
  const float *cv = sh.cameraVelocity;
  for (RainStreak &r : sh.streaks) {
    // With the camera moving at 32 along x and a fall of 24, the streak is (-1, -0.75, 0), so the
    // rain slants towards the viewer. Working per table entry saves doing this for each drop.
    Set3(r.streak, -cv[0] / 32.0f, (r.fallSpeed - cv[1]) / 32.0f, -cv[2] / 32.0f);
    Cross3(r.direction, r.streak, r.halfWidth);
    if (!Normalise3(r.halfWidth, 0.5f * scale[1])) Set3(r.halfWidth, 0.0f, 0.5f * scale[1], 0.0f);
  }
}

namespace {

// The same corner layout as StreakQuad, but with width and streak from the shared table.
void RainQuad(Particle &p, const RainStreak &r) {
  for (int k = 0; k < 3; ++k) {
    p.corners[0][k] = p.position[k] - r.halfWidth[k];
    p.corners[1][k] = p.position[k] + r.halfWidth[k];
    p.corners[2][k] = p.position[k] + r.halfWidth[k] - r.streak[k];
    p.corners[3][k] = p.position[k] - r.halfWidth[k] - r.streak[k];
  }
  for (uint32_t &c : p.cornerColours) c = p.colour;
}

}  // namespace

void ParticleSystem::SpawnRain(const float centre[3], float intensity) {
  if (poolSize <= 0 || !(intensity > 0.0f)) return;
  ParticleShared &sh = particleShared;
  float c[3] = {centre[0], centre[1], centre[2]};
  c[0] += 2.0f * randomSource.Signed();
  c[2] += 2.0f * randomSource.Signed();
  RefreshStreaks();
  const float root = std::sqrt(intensity > 1.0f ? 1.0f : intensity);
  // 48/19 drops per pool slot and second, each living 19/48 s: a full pool at intensity 1.
  const float wanted = float(poolSize) * EffectStep() * root * 2.5263157f;
  // A long frame cannot ask for more than the pool holds, and a value that is not finite never
  // reaches lrint. With 4000 slots and a step of 0.02 s, full intensity gives 202 drops and
  // intensity 0.25, whose root is 0.5, gives 101.
  long count = std::isfinite(wanted) ? std::lrint(wanted > float(poolSize) ? float(poolSize) : wanted) : 0;
  count >>= detailShift;
  if (count < 1) return;
  const float opacity = root * 0.8f, now = EffectNow();
  for (long i = 0; i < count; ++i) {
    Particle *p = AllocParticle();
    p->birth = now;
    p->expiry = now + 0.39583334f;
    sh.rainRead = (sh.rainRead + 1) % ParticleShared::RAIN_OFFSETS;
    const float *o = sh.rainOffsets[sh.rainRead];
    // Drops start 8 above the centre. Falling at 24 they cover 9.5 in their life and so end below
    // it.
    Set3(p->position, c[0] + o[0], c[1] + 8.0f, c[2] + o[1]);
    // Masking instead of a remainder is right as long as RAIN_STREAKS is a power of two.
    const RainStreak &r = sh.streaks[p->streak & (ParticleShared::RAIN_STREAKS - 1)];
    Set3(p->velocity, 0.0f, r.fallSpeed, 0.0f);
    p->colour = WhiteWithAlpha(opacity * p->peakOpacity);
    RainQuad(*p, r);
    WriteParticle(*p);
  }
}

void ParticleSystem::UpdateRain(float now, float dt) {
  const ParticleShared &sh = particleShared;
  RefreshStreaks();
  const int mode = playerFile.raindropFlow.value;
  int i = 0;
  while (i < activeCount) {
    Particle &p = *active[i];
    // The second test retires drops born after the present time, as happens when the clock is set
    // back. The index stays put because Remove has moved another drop into this place.
    if (now > p.expiry || now < p.birth) {
      Remove(&p);
      continue;
    }
    p.position[1] += dt * p.velocity[1];
    // A drop that meets a car runs off its side.
    const float a[3] = {p.position[0], p.position[1] - p.velocity[1] / 32.0f, p.position[2]};
    if (mode == 1) {
      if (sh.current >= 0 && NearInXZ(sh.cars[sh.current], p.position, 4.0f))
        PushOutOfBox(sh.cars[sh.current], a, p.position);
    } else if (mode == 2 || mode == 3) {
      ForCarsNear(p.position[0] + p.position[2], kBoxWindow, [&](int k, const FlowCar &car) {
        if ((mode == 3 || k != sh.current) && NearInXZ(car, p.position, 4.0f)) PushOutOfBox(car, a, p.position);
      });
    }
    RainQuad(p, sh.streaks[p.streak & (ParticleShared::RAIN_STREAKS - 1)]);
    WriteParticle(p);
    ++i;
  }
}

// Carries the whole cloud of drops by the way from a to b, plus one random shift shared by them.
// The update that follows is needed because the drawn corners are rebuilt from the positions
// there.
void ParticleSystem::MoveRain(const float a[3], const float b[3]) {
  if (poolSize <= 0) return;
  const float jx = 2.0f * randomSource.Signed(), jz = 2.0f * randomSource.Signed();
  const float d[3] = {b[0] - a[0] + jx, b[1] - a[1], b[2] - a[2] + jz};
  for (int i = 0; i < activeCount; ++i)
    for (int k = 0; k < 3; ++k) active[i]->position[k] += d[k];
  UpdateRain(EffectNow(), EffectStep());
}

// ---- The frame ----

void ParticleSystem::Update(float now, float dt) {
  if (poolSize <= 0) return;
  if (type == REACTION_RAIN) {
    UpdateRain(now, dt);
    return;
  }
  const bool viewing = game.replayMode == REPLAY_VIEWING;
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
    // These types neither move nor expire here, whatever their expiry says.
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
        // Both ends lose the same share since birth. With a duration of 10 and a fraction of 0.5,
        // age 2 leaves 0.3, an alpha of 76. A faint mark is removed as soon as both ends reach 0,
        // before its expiry.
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
        // Gravity pulls downwards even when the step is negative.
        p.velocity[1] -= 9.81f * std::fabs(dt);
        const float under = p.groundPlane - Dot3(p.position, p.normal);
        if (under > 0.0f) {
          for (int k = 0; k < 3; ++k) p.position[k] += under * p.normal[k];
          const float vn = Dot3(p.velocity, p.normal);
          // The velocity is mirrored at the ground and halved, along the surface too: a fall of 4
          // on flat ground becomes a rise of 2. For a negative step it is doubled instead, the
          // inverse of that loss.
          const float bounce = dt < 0.0f ? 2.0f : 0.5f;
          for (int k = 0; k < 3; ++k) p.velocity[k] = (p.velocity[k] - 2.0f * vn * p.normal[k]) * bounce;
        }
        const ParticleShared &sh = particleShared;
        const int flow = playerFile.sparkFlow.value;
        const float a[3] = {p.position[0] + p.velocity[0] / 32.0f, p.position[1] + p.velocity[1] / 32.0f,
                            p.position[2] + p.velocity[2] / 32.0f};
        if (flow == 1) {
          if (sh.current >= 0 && NearInXZ(sh.cars[sh.current], p.position, 4.0f))
            PushOutOfBox(sh.cars[sh.current], a, p.position);
        } else if (flow == 2 || flow == 3) {
          ForCarsNear(p.position[0] + p.position[2], kBoxWindow, [&](int k, const FlowCar &car) {
            // An odd mode, here 3, takes in the viewed car; mode 2 skips it.
            if ((k != sh.current || (flow & 1)) && NearInXZ(car, p.position, 4.0f)) PushOutOfBox(car, a, p.position);
          });
        }
        const float *cv = sh.cameraVelocity;
        const float streak[3] = {(p.velocity[0] - cv[0]) / 32.0f, (p.velocity[1] - cv[1]) / 32.0f,
                                 (p.velocity[2] - cv[2]) / 32.0f};
        StreakQuad(p, streak);
        break;
      }
      case REACTION_SHARDSMOKE: {
        for (int k = 0; k < 3; ++k) p.position[k] += dt * p.velocity[k];
        // Air drag slows the drift sideways: a step of 0.02 leaves 97 percent. The vertical speed
        // is not touched.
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
          // A shard falling faster than 1.5 bounces with 40 percent of its speed, so -3 becomes
          // 1.2. A slower one stops, which ends the bouncing.
          p.velocity[1] = p.velocity[1] < -1.5f ? p.velocity[1] * -0.4f : 0.0f;
        } else {
          p.velocity[0] *= 1.0f - 0.75f * dt;
          p.velocity[2] *= 1.0f - 0.75f * dt;
        }
        // Glass does not stay inside the viewed car.
        const ParticleShared &sh = particleShared;
        // This test does not depend on the flow settings of the player file.
        if (sh.current >= 0 && NearInXZ(sh.cars[sh.current], p.position, 4.0f)) {
          const float a[3] = {p.position[0] + p.velocity[0] / 32.0f, p.position[1] + p.velocity[1] / 32.0f,
                              p.position[2] + p.velocity[2] / 32.0f};
          PushOutOfBox(sh.cars[sh.current], a, p.position);
        }
        for (float(&c)[3] : p.corners) Copy3(c, p.position);
        break;
      }
      case REACTION_SPRAY:
      case REACTION_SPRAY2: {
        float shown[3];
        // The stored position remains the starting point and the shown one is worked out anew from
        // the age, so a deflection by a car does not build up from frame to frame.
        for (int k = 0; k < 3; ++k) shown[k] = p.position[k] + age * p.velocity[k];
        // Growth follows the age's share of the duration raised to power. With the default 0.25, a
        // sixteenth of the duration already gives half the growth, so spray opens quickly and then
        // slows.
        const float g = std::pow(std::fmax(age * fadeRate, 0.0f), power);
        for (int k = 0; k < 3; ++k) p.scale[k] = scale[k] + g * (growth[k] + p.growthFactor * growthVel[k]);
        // Lifts the centre by half the height so the bottom stands on the ground. This must come
        // before FlowSpray, which finds the lower point from the centre and height and may shorten
        // that height.
        shown[1] += 0.5f * p.scale[1];
        FlowSpray(shown, p.normal, &p.scale[1]);
        for (float(&c)[3] : p.corners) Copy3(c, shown);
        SetColour(p, Envelope(p, age));
        break;
      }
      default: {  // rising smoke: dust, tyre and engine smoke, flames, exhaust
        float shown[3];
        for (int k = 0; k < 3; ++k) shown[k] = p.position[k] + age * p.velocity[k];
        // The height is set anew from the age here, which undoes what FlowSmoke took off in the
        // frame before.
        for (int k = 0; k < 3; ++k) p.scale[k] = scale[k] + age * p.growthFactor * growth[k];
        FlowSmoke(shown, p.normal, &p.scale[1], p.flowVehicle);
        for (float(&c)[3] : p.corners) Copy3(c, shown);
        SetColour(p, Envelope(p, age));
        break;
      }
    }
    WriteParticle(p);
    ++i;
  }
}

}  // namespace ktrn
