// The geometry the AI drivers steer and brake by, computed on the waypoint chain: the racing
// line between the dry and the wet line, its curvatures on the track surface with the
// components of gravity, the speed profile of one car and its lap time, the pit-lane
// distances, the groove update spread over frames and the rubbered groove handed to the
// effects.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/transform.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/htree.h"
#include "vehicle/simevents.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

const Vector3 kGravity = {0.0f, -9.81f, 0.0f};
const int kGrooveBatch = 20;  // waypoints per frame of a groove pass

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 Along(const Waypoint &w, float lateral) {
  return Vector3{w.pos.x + w.perp.x * lateral, w.pos.y + w.perp.y * lateral, w.pos.z + w.perp.z * lateral};
}

// The answers of recent surface queries. A query is the point, the height above it that counts
// and the hint it starts from: the same query finds the same leaf and height, so the answer
// can be kept (the line optimisation asks each point next to the one it moves many times).
struct SurfaceMemo {
  struct Entry {
    uint32_t key[5];  // the point's bits and maxAbove's
    const HTreeLeaf *hintIn;
    HTreeLeaf *leaf;  // null: no surface there
    double height;
    bool hasNormal;
    Vector3 normal;
  };
  enum { SIZE = 16 };
  Entry entries[SIZE];
  int count = 0, next = 0;

  static void KeyOf(const Vector3 &p, double maxAbove, uint32_t key[5]) {
    memcpy(&key[0], &p.x, 4);
    memcpy(&key[1], &p.y, 4);
    memcpy(&key[2], &p.z, 4);
    memcpy(&key[3], &maxAbove, 8);
  }
  Entry *Find(const uint32_t key[5], const HTreeLeaf *hint) {
    for (int k = 0; k < count; ++k) {
      Entry &e = entries[(next - 1 - k + SIZE) % SIZE];
      if (e.hintIn == hint && memcmp(e.key, key, sizeof e.key) == 0) return &e;
    }
    return nullptr;
  }
  Entry &Add() {
    Entry &e = entries[next];
    next = (next + 1) % SIZE;
    if (count < SIZE) ++count;
    return e;
  }
};

// The surface height under a point; false when there is none.
bool SurfaceAt(const Vector3 &p, double maxAbove, HTreeLeaf *&hint, double &height, Vector3 *normal,
               SurfaceMemo *memo = nullptr) {
  if (!memo) {
    HTreeQuery q = {p.x, p.y, p.z, maxAbove, 1e37, 0.0, hint};
    HTreeLeaf *leaf = normal ? hTree.FindSurfaceNormal(q, *normal) : hTree.FindSurface(q);
    if (!leaf) return false;
    hint = leaf;
    height = q.height;
    return true;
  }
  uint32_t key[5];
  SurfaceMemo::KeyOf(p, maxAbove, key);
  SurfaceMemo::Entry *e = memo->Find(key, hint);
  if (!e) {
    e = &memo->Add();
    memcpy(e->key, key, sizeof key);
    e->hintIn = hint;
    HTreeQuery q = {p.x, p.y, p.z, maxAbove, 1e37, 0.0, hint};
    e->leaf = hTree.FindSurface(q);
    e->height = q.height;
    e->hasNormal = false;
  }
  if (!e->leaf) return false;
  if (normal) {
    // As FindSurfaceNormal works it out: the leaf's normal at the point.
    if (!e->hasNormal) {
      e->leaf->GetNormal(p.x, p.z, e->normal);
      e->hasNormal = true;
    }
    *normal = e->normal;
  }
  hint = e->leaf;
  height = e->height;
  return true;
}

float LimitSpeedAt(const Vehicle &v, const Waypoint &w) {
  return v.FindLimitSpeed(w.verticalCurvature, w.gravity, w.lateralCurvature, 16.0f);
}

// 53-bit precision of the floating-point unit while the groove strips are laid.
void PrecisionFor(bool drawing) {
  if (engineState.math) engineState.math->SetFpuControl(drawing ? 2 : 1);
}

}  // namespace

float AIDatabase::CurrentDryness() {
  return 1.0f - (trackConditions.conditions.onPathWetness + trackConditions.conditions.offPathWetness) * 0.5f;
}

// ---- Curvatures ----

static void CurvaturesOf(Waypoint &w, HTreeLeaf *&hint, SurfaceMemo *memo = nullptr) {
  w.lateralCurvature = w.verticalCurvature = 0.0f;
  w.gravity = kGravity;
  if (!w.prev || !w.next) return;
  Vector3 p = w.prev->line, c = w.line, n = w.next->line, normal = {0, 1, 0};
  double h;
  if (!SurfaceAt(p, 1.0, hint, h, nullptr, memo)) return;
  p.y = float(h);
  if (!SurfaceAt(c, 1.0, hint, h, &normal, memo)) return;
  c.y = float(h);
  if (!SurfaceAt(n, 1.0, hint, h, nullptr, memo)) return;
  n.y = float(h);
  const Vector3 chord = Sub(p, n);
  if (chord.IsZero()) return;
  Vector3 lat, along;
  Vector3::Cross(normal, chord, lat);
  const float length = lat.Length();
  if (!(length > 0.0f)) return;
  lat.Divide(lat, length);
  Vector3::Cross(lat, normal, along);
  w.gravity = Vector3{Vector3::Dot(lat, kGravity), Vector3::Dot(normal, kGravity), Vector3::Dot(along, kGravity)};
  const Vector3 a = Sub(p, c), b = Sub(n, c);
  const float aLat = Vector3::Dot(a, lat), aN = Vector3::Dot(a, normal), aAlong = Vector3::Dot(a, along);
  const float bLat = Vector3::Dot(b, lat), bN = Vector3::Dot(b, normal), bAlong = Vector3::Dot(b, along);
  float k = CircleCurvature(aLat, aAlong, 0.0f, 0.0f, bLat, bAlong);
  w.lateralCurvature = aLat + bLat < 0.0f ? -k : k;
  k = CircleCurvature(aN, aAlong, 0.0f, 0.0f, bN, bAlong);
  w.verticalCurvature = aN + bN > 0.0f ? -k : k;
}

void AIDatabase::ComputeCurvatures(Waypoint *w) {
  HTreeLeaf *hint = nullptr;
  if (w) {
    CurvaturesOf(*w, hint);
    return;
  }
  for (int i = 0; i < waypointCount; ++i) CurvaturesOf(waypoints[i], hint);
}

// ---- The speed profile ----

void AIDatabase::OptimiseLine(const Vehicle &vehicle) {
  for (int i = 0; i < waypointCount; ++i) waypoints[i].line = Along(waypoints[i], waypoints[i].dryLateral);
  HTreeLeaf *hint = nullptr;
  SurfaceMemo memo;
  const auto speed = [&](Waypoint &x) {
    CurvaturesOf(x, hint, &memo);
    return LimitSpeedAt(vehicle, x);
  };
  const auto slowest = [&](Waypoint &w) {
    const float a = speed(w), b = speed(*w.prev), c = speed(*w.next);
    return std::fmin(a, std::fmin(b, c));
  };
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint &w = waypoints[i];
    if (!w.prev || !w.next) continue;
    float best = slowest(w), kept = w.dryLateral;
    for (float m = w.dryLateral - 0.045f; m < w.dryLateral + 0.05f; m += 0.01f) {
      w.line = Along(w, m);
      const float s = slowest(w);
      if (s > best) {
        best = s;
        kept = m;
      }
    }
    w.line = Along(w, kept);
  }
}

void AIDatabase::ComputeSpeeds(const Vehicle &vehicle) {
  OptimiseLine(vehicle);
  ComputeCurvatures(nullptr);
  for (int i = 0; i < waypointCount; ++i) waypoints[i].limitSpeed = LimitSpeedAt(vehicle, waypoints[i]);

  // Braking: a slow node lowers the nodes before it to what the car can brake down from. Every
  // walk ends after as many steps as there are nodes (a closed chain of zero-length segments,
  // or no deceleration at all, would never meet its own end).
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint *b = &waypoints[i];
    for (int k = 0; k < waypointCount; ++k) {
      Waypoint *a = b->prev;
      if (!a || a->next != b) break;
      const float v = b->limitSpeed;
      if (!(v > 0.0f)) break;
      const float g = Sub(b->line, a->line).Length();
      const float vm = v + 0.5f * vehicle.GetAvailableDeceleration(v, a->verticalCurvature, a->gravity,
                                                                    a->lateralCurvature) * g / v;
      if (!(vm > 0.0f)) break;
      const float va =
          v + vehicle.GetAvailableDeceleration(vm, a->verticalCurvature, a->gravity, a->lateralCurvature) * g / vm;
      if (!(va <= a->limitSpeed)) break;
      a->limitSpeed = va > 0.0f ? va : 0.0f;
      b = a;
    }
  }
  for (int i = 0; i < waypointCount; ++i) waypoints[i].profileSpeed = waypoints[i].limitSpeed;

  // Acceleration: what the car can reach from each node onwards.
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint *a = &waypoints[i];
    for (int k = 0; k < waypointCount; ++k) {
      Waypoint *b = a->next;
      if (!b || b->prev != a) break;
      const float v = a->profileSpeed;
      if (!(v > 0.0f)) break;
      const float g = Sub(b->line, a->line).Length();
      const float vm = v + 0.5f * vehicle.GetAvailableAcceleration(v, a->verticalCurvature, a->gravity,
                                                                    a->lateralCurvature) * g / v;
      if (!(vm > 0.0f)) break;
      const float vb =
          v + vehicle.GetAvailableAcceleration(vm, a->verticalCurvature, a->gravity, a->lateralCurvature) * g / vm;
      if (!(vb < b->profileSpeed)) break;
      b->profileSpeed = vb > 0.0f ? vb : 0.0f;
      a = b;
    }
  }

  // Times from the start line.
  for (int i = 0; i < waypointCount; ++i) waypoints[i].time = -1.0f;
  estimatedLapTime = 0.0f;
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint *x = &waypoints[i];
    for (int k = 0; k < waypointCount && x && x->prev && x->time < 0.0f; ++k, x = x->next) {
      const Waypoint *y = x->prev;
      const float s = (y->profileSpeed + x->profileSpeed) * 0.5f;
      if (x->pathDistance < y->pathDistance) {
        x->time = s > 0.0f ? x->pathDistance / s : 0.0f;
      } else {
        if (y->time < 0.0f) break;
        x->time = s > 0.0f ? y->time + Sub(x->line, y->line).Length() / s : y->time;
        if (x->branch == 0 && x->time > estimatedLapTime) estimatedLapTime = x->time;
      }
    }
  }

  // The optimised line served the profile only: the drivers follow the groove.
  const float d = CurrentDryness();
  for (int i = 0; i < waypointCount; ++i) waypoints[i].SetGroove(d);
  for (int i = 0; i < waypointCount; ++i) waypoints[i].UpdateLine(firstGridBranch);
}

void AIDatabase::FixPitDistances() {
  for (int i = 0; i < waypointCount; ++i) {
    Waypoint &w = waypoints[i];
    Waypoint *l = w.link;
    if (!l) continue;
    if (l->branch >= firstPitBoxBranch) {
      Waypoint *n = FindNearestWaypoint(l->pos, 1);
      if (n && n->prev) l->pitDistance = (n->prev->pitDistance + n->pitDistance) * 0.5f;
    } else if (l->branch == 1 && w.branch == 0) {
      l->pitDistance = 0.0f;
      Waypoint *x = l->next;
      for (int k = 0; k < waypointCount && x && x->next && x != l && x->next->prev == x; ++k, x = x->next)
        x->pitDistance = x->prev->pitDistance + x->prev->segmentLength;
    }
  }
}

// ---- Restart and the spread groove update ----

void AIDatabase::PrepareGeometry(float d) {
  grooveDryness = d;
  for (int i = 0; i < waypointCount; ++i) waypoints[i].SetGroove(d);
  for (int i = 0; i < waypointCount; ++i) waypoints[i].UpdateLine(firstGridBranch);
  for (int i = 0; i < waypointCount; ++i) waypoints[i].UpdateTurnRadii();
  FixPitDistances();
  for (int i = 0; i < waypointCount; ++i) waypoints[i].UpdateRoomAhead(waypointCount);
  grooveCursor = -1;
}

void AIDatabase::Update() {
  const float d = CurrentDryness();
  if (grooveCursor == -1) {
    if (std::fabs(grooveDryness - d) <= 0.05f) return;
    grooveCursor = 0;
    grooveDryness = d;
    groovePhase = 0;
  }
  if (waypointCount <= 0) {
    grooveCursor = -1;
    groovePhase = 0;
    return;
  }
  const int end = grooveCursor + kGrooveBatch < waypointCount ? grooveCursor + kGrooveBatch : waypointCount;
  for (int i = grooveCursor; i < end; ++i) {
    Waypoint &w = waypoints[i];
    if (groovePhase == 0) w.SetGroove(d);
    else if (groovePhase == 1) w.UpdateLine(firstGridBranch);
    else w.UpdateTurnRadii();
  }
  grooveCursor = end;
  if (grooveCursor >= waypointCount) {
    grooveCursor = 0;
    if (++groovePhase > 2) {
      grooveCursor = -1;
      groovePhase = 0;
    }
  }
}

// ---- The groove ----

float AIDatabase::GetGrooveIntensity() const {
  float intensity;
  switch (game.sessionKind) {
    case SESSION_TESTDAY: intensity = 1.25f; break;
    case SESSION_PRACTICE1: intensity = 0.8f; break;
    case SESSION_PRACTICE2: intensity = 0.9f; break;
    case SESSION_QUALIFY1:
    case SESSION_QUALIFY2: intensity = 1.05f; break;
    case SESSION_WARMUP: intensity = 1.2f; break;
    case SESSION_RACE: intensity = 1.35f; break;
    default: intensity = 1.0f; break;
  }
  float rain = trackConditions.conditions.rainIntensity;
  if (!(rain > 0.0f)) rain = 0.0f;
  if (rain > 1.0f) rain = 1.0f;
  intensity -= rain;
  return intensity < 0.3f ? 0.3f : intensity;
}

void AIDatabase::BuildGrooveStrip(const Waypoint &w, int kind, EffectStripEnd &end) const {
  float lateral = w.dryLateral + w.grooveLateral, width = grooveWidth;
  if (kind == GROOVE_WET) lateral = w.wetLateral, width = grooveWidthWet;
  else if (kind == GROOVE_DRY_PLAIN) lateral = w.dryLateral;
  end.point = Along(w, lateral);
  w.perp.Scale(width * 0.5f, end.halfWidth);
  HTreeLeaf *hint = nullptr;
  double h0, h1, h2;
  if (!SurfaceAt(end.point, 1.0, hint, h0, nullptr)) return;
  if (!SurfaceAt(Sub(end.point, end.halfWidth), 5.0, hint, h1, nullptr)) h1 = h0;
  const Vector3 right = {end.point.x + end.halfWidth.x, end.point.y + end.halfWidth.y, end.point.z + end.halfWidth.z};
  if (!SurfaceAt(right, 5.0, hint, h2, nullptr)) h2 = h0;
  // A kerb or a wall under one edge would twist the strip: that edge follows the other's slope.
  if (std::fabs(h2 - (2.0 * h0 - h1)) > 0.35) {
    if (std::fabs(h1 - h0) < std::fabs(h2 - h0)) h2 = 2.0 * h0 - h1;
    else h1 = 2.0 * h0 - h2;
  }
  const double mid = (h1 + h2) * 0.5;
  end.point.y = float((h0 > mid ? h0 : mid) + playerFile.overlayHeight.value);
  end.halfWidth.y = float((h2 - h1) * 0.5);
}

void AIDatabase::DrawPath() {
  if (!waypoints || waypointCount <= 0) return;
  Waypoint *first = &waypoints[0], *w = first;
  bool closed = false;
  for (int step = 0; step < AIW_DRAW_STEPS; ++step) {
    w = w->next;
    if (!w) {
      TRACE(2, "Incomplete waypoint path");
      return;
    }
    if (w == first) {
      closed = true;
      break;
    }
  }
  if (!closed) return;

  if (simEvents) {
    simEvents->ClearStrips(REACTION_GROOVE);
    simEvents->ClearStrips(REACTION_WETGROOVE);
  }
  PrecisionFor(true);
  const float intensity = GetGrooveIntensity();
  const auto alphaOf = [intensity](const Waypoint &x) {
    float a = std::trunc(254.0f * intensity * x.grooveAlpha);
    if (!(a > 0.0f)) a = 0.0f;  // a non-number too
    if (a > 255.0f) a = 255.0f;
    return uint32_t(a);
  };
  w = first;
  do {
    Waypoint *n = w->next;
    const uint32_t aw = alphaOf(*w), an = alphaOf(*n);
    EffectStripEnd a = {}, b = {};
    if (aw != 0 || an != 0) {
      BuildGrooveStrip(*w, GROOVE_DRY, a);
      BuildGrooveStrip(*n, GROOVE_DRY, b);
      a.colour = (aw << 24) | 0xFFFFFFu;
      b.colour = (an << 24) | 0xFFFFFFu;
      if (simEvents) simEvents->Strip(REACTION_GROOVE, a, b);
    }
    BuildGrooveStrip(*w, GROOVE_WET, a);
    BuildGrooveStrip(*n, GROOVE_WET, b);
    a.colour = b.colour = 0x00FFFFFFu;
    if (simEvents) simEvents->Strip(REACTION_WETGROOVE, a, b);
    w = n;
  } while (w != first);
  PrecisionFor(false);
}

}  // namespace ktrn
