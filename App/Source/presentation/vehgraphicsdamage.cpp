// Dents: every piece of the car that can be hit keeps the rest position of each of its mesh
// vertices and a time-ordered list of what happened to it (impacts, eases, restores). Showing a
// time applies the list up to it, from rest when the time goes back, so replays can seek.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "presentation/vehgraphics.h"

namespace ktrn {

namespace {

// The largest movement of any vertex, squared (one metre, until the damage description gives
// its own limits).
const float kDefaultLimit2 = 1.0f;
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
        dv.limit2 = kDefaultLimit2;
      }
    }
  }
  deformableCount = count;
}

void VehGraphics::FreeDeformableParts() {
  for (int i = 0; i < deformableCount && deformable; ++i) free(deformable[i].vertices);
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
