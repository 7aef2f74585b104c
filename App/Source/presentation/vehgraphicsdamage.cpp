// Dents: every piece of the car that can be hit keeps the rest position of each of its mesh
// vertices and a time-ordered list of what happened to it (impacts, eases, restores). Showing a
// time applies the list up to it, from rest when the time goes back, so replays can seek.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "presentation/damagedescription.h"
#include "presentation/vehgraphics.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A dent reaches this much beyond the length of its push.
const float kImpactReach = 0.12f;
const float kEaseDepth = 0.075f;
const float kDropFirst = -1.0f, kKeep = 1.7014117e38f;

void Position(const DeformableVertex &v, float p[3]) { memcpy(p, v.vertex, 3 * sizeof(float)); }
void SetPosition(DeformableVertex &v, const float p[3]) { memcpy(v.vertex, p, 3 * sizeof(float)); }

bool SameEvent(const DamageEvent &a, const DamageEvent &b) {
  return a.kind == b.kind && a.time == b.time && a.length == b.length && a.point[0] == b.point[0] &&
         a.point[1] == b.point[1] && a.point[2] == b.point[2] && a.vector[0] == b.vector[0] &&
         a.vector[1] == b.vector[1] && a.vector[2] == b.vector[2];
}

void ApplyImpact(DeformablePart &part, const DamageEvent &e) {
  const float reach = e.length + kImpactReach;
  for (int i = 0; i < part.vertexCount; ++i) {
    DeformableVertex &v = part.vertices[i];
    float p[3];
    Position(v, p);
    const float d = std::sqrt((p[0] - e.point[0]) * (p[0] - e.point[0]) + (p[1] - e.point[1]) * (p[1] - e.point[1]) +
                              (p[2] - e.point[2]) * (p[2] - e.point[2]));
    if (!(d < reach)) continue;
    const float f = 1.0f - d / reach;
    float o[3];
    for (int k = 0; k < 3; ++k) o[k] = p[k] + f * e.vector[k] - v.rest[k];
    const float o2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
    // No vertex moves further from where it was built than its limit.
    if (o2 > v.limit2) {
      const float s = std::sqrt(v.limit2 / o2);
      for (float &c : o) c *= s;
    }
    for (int k = 0; k < 3; ++k) p[k] = v.rest[k] + o[k];
    SetPosition(v, p);
  }
  // A vertex pushed into a force field goes back along its way from rest: to the field's edge
  // when it was built outside, to rest when it was built inside.
  for (int f = 0; f < part.forceFieldCount; ++f) {
    const ForceField &field = part.forceFields[f];
    for (int n = 0; n < field.vertexCount; ++n) {
      DeformableVertex &v = part.vertices[field.vertices[n]];
      float p[3];
      Position(v, p);
      if (p[0] == v.rest[0] && p[1] == v.rest[1] && p[2] == v.rest[2]) continue;
      float c[3], D[3], S[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = p[k] - field.centre[k];
        D[k] = p[k] - v.rest[k];
        S[k] = v.rest[k] - field.centre[k];
      }
      const float inside = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
      if (!(inside > 0.0f && inside < field.radius2)) continue;
      const double dd = double(D[0]) * D[0] + double(D[1]) * D[1] + double(D[2]) * D[2];
      const double sd = double(S[0]) * D[0] + double(S[1]) * D[1] + double(S[2]) * D[2];
      const double ss = double(S[0]) * S[0] + double(S[1]) * S[1] + double(S[2]) * S[2];
      const double l = ss < field.radius2 ? ss : double(field.radius2);
      if (dd == 0.0) continue;
      // |S + uD|^2 = L, i.e. dd u^2 + 2 sd u + (ss - L) = 0.
      const double disc = sd * sd - dd * (ss - l);
      if (disc < 0.0) continue;
      const double root = std::sqrt(disc);
      const double u1 = (-sd + root) / dd, u2 = (-sd - root) / dd;
      const double u = std::fabs(u1) < std::fabs(u2) ? u1 : u2;
      for (int k = 0; k < 3; ++k) p[k] = v.rest[k] + float(u * D[k]);
      SetPosition(v, p);
    }
  }
}

void ApplyEase(DeformablePart &part) {
  for (int i = 0; i < part.vertexCount; ++i) {
    DeformableVertex &v = part.vertices[i];
    float p[3], o[3];
    Position(v, p);
    for (int k = 0; k < 3; ++k) o[k] = p[k] - v.rest[k];
    const float l = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (!(l > kEaseDepth)) continue;
    for (int k = 0; k < 3; ++k) p[k] = v.rest[k] + o[k] * (kEaseDepth / l);
    SetPosition(v, p);
  }
}

void ApplyRestore(DeformablePart &part) {
  for (int i = 0; i < part.vertexCount; ++i) SetPosition(part.vertices[i], part.vertices[i].rest);
}

// The event a full list gives up: the weakest impact, or an ease or restore that changes
// nothing after the one before it.
float Weight(const DeformablePart &part, int i) {
  const DamageEvent &e = part.events[i];
  const int before = i > 0 ? part.events[i - 1].kind : -1;
  if (e.kind == DAMAGE_EVENT_IMPACT) return e.length;
  if (e.kind == DAMAGE_EVENT_EASE)
    return before == DAMAGE_EVENT_EASE || before == DAMAGE_EVENT_RESTORE ? kDropFirst : kKeep;
  return i == 0 || before == DAMAGE_EVENT_RESTORE ? kDropFirst : kKeep;
}

float Distance2(const float a[3], const float b[3]) {
  const double x = double(a[0]) - b[0], y = double(a[1]) - b[1], z = double(a[2]) - b[2];
  return float(x * x + y * y + z * z);
}

// A point of the car's damage file in a piece's own frame.
void PieceRelative(const GraphicsPart &part, const float in[3], float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = in[k] - (part.relativeCoords ? part.position[k] : 0.0f);
}

// Each force field keeps the vertices that could reach it: those whose rest lies within the
// field's radius plus their own limit of its centre.
void BuildForceFields(DeformablePart &d, const DamageDescription &limits) {
  if (limits.forceFieldCount == 0 || d.vertexCount == 0) return;
  d.forceFields = static_cast<ForceField *>(calloc(size_t(limits.forceFieldCount), sizeof(ForceField)));
  if (!d.forceFields) return;
  d.forceFieldCount = limits.forceFieldCount;
  for (int f = 0; f < d.forceFieldCount; ++f) {
    ForceField &field = d.forceFields[f];
    const DamageSphere &s = limits.forceFields[f];
    PieceRelative(*d.part, s.centre, field.centre);
    field.radius2 = s.radius2;
    const auto reaches = [&](const DeformableVertex &v) {
      const double reach = std::sqrt(double(s.radius2)) + std::sqrt(double(v.limit2));
      return double(Distance2(field.centre, v.rest)) < reach * reach;
    };
    int n = 0;
    for (int i = 0; i < d.vertexCount; ++i) n += reaches(d.vertices[i]) ? 1 : 0;
    field.vertices = n > 0 ? static_cast<int *>(calloc(size_t(n), sizeof(int))) : nullptr;
    if (!field.vertices) continue;
    for (int i = 0; i < d.vertexCount; ++i)
      if (reaches(d.vertices[i])) field.vertices[field.vertexCount++] = i;
  }
}

}  // namespace

void DeformablePart::MarkChanged() {
  if (!part || !part->instance) return;
  for (PtrListNode *n = part->instance->meshes.head; n; n = n->next)
    static_cast<Mesh *>(n->item)->flags &= ~uint32_t(MESH_UPLOADED);
}

void DeformablePart::AddImpact(float t, const float point[3], const float vector[3]) {
  DamageEvent e = {};
  e.kind = DAMAGE_EVENT_IMPACT;
  e.time = t;
  for (int k = 0; k < 3; ++k) {
    e.point[k] = point[k] - (part && part->relativeCoords ? part->position[k] : 0.0f);
    e.vector[k] = vector[k];
  }
  e.length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
  if (e.length > 0.0f) AddEvent(e);
}

void DeformablePart::AddEvent(const DamageEvent &e) {
  for (int i = 0; i < eventCount; ++i)
    if (SameEvent(events[i], e)) {
      Evaluate(e.time, -1);
      return;
    }
  if (eventCount == DAMAGE_EVENTS) {
    int drop = 0;
    float lowest = Weight(*this, 0);
    for (int i = 1; i < eventCount; ++i) {
      const float w = Weight(*this, i);
      if (w < lowest) lowest = w, drop = i;
    }
    memmove(&events[drop], &events[drop + 1], size_t(eventCount - drop - 1) * sizeof(DamageEvent));
    --eventCount;
  }
  int at = 0;
  while (at < eventCount && !(events[at].time > e.time)) ++at;
  memmove(&events[at + 1], &events[at], size_t(eventCount - at) * sizeof(DamageEvent));
  events[at] = e;
  ++eventCount;
  Evaluate(e.time, at);
}

void DeformablePart::Evaluate(float t, int start) {
  bool changed = false;
  if (t < time) {
    bool undone = false;
    for (int i = 0; i < eventCount && !undone; ++i) undone = events[i].time > t && !(events[i].time > time);
    if (!undone) {
      time = t;
      return;
    }
    ApplyRestore(*this);
    changed = true;
    start = 0;
  }
  if (start < 0) {
    start = 0;
    while (start < eventCount && !(events[start].time > time)) ++start;
  }
  time = t;
  for (int i = start; i < eventCount && !(events[i].time > t); ++i) {
    const DamageEvent &e = events[i];
    if (e.kind == DAMAGE_EVENT_IMPACT)
      ApplyImpact(*this, e);
    else if (e.kind == DAMAGE_EVENT_EASE)
      ApplyEase(*this);
    else
      ApplyRestore(*this);
    changed = true;
  }
  if (changed) MarkChanged();
}

// ---- The car's pieces ----

void VehGraphics::BuildDeformableParts() {
  DamageDescription limits;
  // Without a body (a server, a scene that failed) there is nothing to dent and no file to read.
  if (!root.instance) {
    BuildDeformableParts(limits);
    return;
  }
  DynString path;
  if (slot && DamageDescription::FindForVehicle(slot->vehicleIndex, path) && limits.ReadFile(path.Get()) != 0)
    TRACE(1, "Could not read the damage file %s: the body dents by the default limits", path.Get());
  BuildDeformableParts(limits);
}

void VehGraphics::BuildDeformableParts(const DamageDescription &limits) {
  FreeDeformableParts();
  GraphicsPart *pieces[GRAPHICS_DEFORMABLE_PARTS];
  int count = 0;
  if (root.instance) pieces[count++] = &root;
  GraphicsPart *others[2 + GRAPHICS_DEBRIS] = {&frontWing, &rearWing};
  for (int k = 0; k < GRAPHICS_DEBRIS; ++k) others[2 + k] = &debris[k];
  for (GraphicsPart *p : others)
    if (p->instance && p->attached && p->visibleAtLoad && count < GRAPHICS_DEFORMABLE_PARTS) pieces[count++] = p;
  if (count == 0) return;
  deformable = static_cast<DeformablePart *>(calloc(size_t(count), sizeof(DeformablePart)));
  if (!deformable) return;
  for (int i = 0; i < count; ++i) {
    DeformablePart &d = deformable[i];
    d.part = pieces[i];
    int vertices = 0;
    for (PtrListNode *n = d.part->instance->meshes.head; n; n = n->next)
      vertices += static_cast<Mesh *>(n->item)->GetVertexCount();
    d.vertices = vertices > 0 ? static_cast<DeformableVertex *>(calloc(size_t(vertices), sizeof(DeformableVertex)))
                              : nullptr;
    if (!d.vertices) continue;
    for (PtrListNode *n = d.part->instance->meshes.head; n; n = n->next) {
      Mesh *mesh = static_cast<Mesh *>(n->item);
      const int c = mesh->GetVertexCount();
      for (int v = 0; v < c; ++v) {
        uint8_t *bytes = mesh->GetVertex(v, VERTEX_LAYOUT_OWN);
        if (!bytes) continue;
        DeformableVertex &dv = d.vertices[d.vertexCount++];
        dv.vertex = bytes;
        memcpy(dv.rest, bytes, sizeof dv.rest);
        dv.limit2 = limits.defaultLimit2;
        // Inside a restriction sphere the vertex keeps the smaller of the two limits.
        for (int s = 0; s < limits.restrictionCount; ++s) {
          const DamageSphere &r = limits.restrictions[s];
          float c[3];
          PieceRelative(*d.part, r.centre, c);
          if (Distance2(c, dv.rest) < r.radius2 && r.limit2 < dv.limit2) dv.limit2 = r.limit2;
        }
      }
    }
    BuildForceFields(d, limits);
  }
  deformableCount = count;
}

void VehGraphics::FreeDeformableParts() {
  for (int i = 0; i < deformableCount && deformable; ++i) {
    DeformablePart &d = deformable[i];
    for (int f = 0; f < d.forceFieldCount && d.forceFields; ++f) free(d.forceFields[f].vertices);
    free(d.forceFields);
    free(d.vertices);
  }
  free(deformable);
  deformable = nullptr;
  deformableCount = 0;
}

void VehGraphics::AddImpact(float time, const Vector3 &point, const Vector3 &impact) {
  if (deformationFrozen) return;
  // From the car's frame to the body's own, whose origin is offset from the car's.
  const float p[3] = {point.x - bodyOffset[0], point.y - bodyOffset[1], point.z - bodyOffset[2]};
  const float v[3] = {impact.x, impact.y, impact.z};
  for (int i = 0; i < deformableCount; ++i) deformable[i].AddImpact(time, p, v);
}

void VehGraphics::AddEase(float time) {
  for (int i = 0; i < deformableCount; ++i) {
    DeformablePart &d = deformable[i];
    if (d.eventCount == 0) continue;
    DamageEvent e = {};
    e.kind = DAMAGE_EVENT_EASE;
    e.time = time;
    d.AddEvent(e);
  }
}

void VehGraphics::AddRestore(float time) {
  for (int i = 0; i < deformableCount; ++i) {
    DeformablePart &d = deformable[i];
    if (d.eventCount == 0) continue;
    DamageEvent e = {};
    e.kind = DAMAGE_EVENT_RESTORE;
    e.time = time;
    d.AddEvent(e);
  }
}

void VehGraphics::EvaluateDeformation(float time) {
  for (int i = 0; i < deformableCount; ++i) deformable[i].Evaluate(time, -1);
}

void VehGraphics::ResetDeformation() {
  for (int i = 0; i < deformableCount; ++i) {
    deformable[i].Evaluate(0.0f, -1);
    deformable[i].eventCount = 0;
  }
}

}  // namespace ktrn
