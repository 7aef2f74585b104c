// Dents: every piece of the car that can be hit keeps the rest position of each of its mesh
// vertices and a time-ordered list of what happened to it (impacts, eases, restores). Showing a
// time applies the list up to it, from rest when the time goes back, so replays can seek.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "presentation/damagedescription.h"
#include "presentation/vehgraphics.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "presentation/vidman.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A dent reaches this much beyond the length of its push.
const float kImpactReach = 0.12f;
const float kEaseDepth = 0.075f;
// No saved impact lies or pushes farther than this from a piece's origin (a car is a few metres).
const float kSavedReach = 1000.0f;
const float kDropFirst = -1.0f, kKeep = 1.7014117e38f;
// A triangle corner this near a vertex's rest position is that vertex (meshes repeat a
// position across sections and seams).
const float kSamePoint = 0.005f, kSamePoint2 = 0.000025f;
// Dented paint: red, green and blue 0xA0, the alpha kept.
const uint32_t kDentColourMask = 0xFFA0A0A0u, kDentColour = 0x00A0A0A0u;
enum { VERTEX_AT_NORMAL = 12, VERTEX_AT_COLOUR = 24 };

void ReadPoint(const uint8_t *at, float p[3]) { memcpy(p, at, 3 * sizeof(float)); }

// The unit normal of a triangle (a, b, c): (a - b) x (c - b), the side its faces show.
bool UnitNormal(const float a[3], const float b[3], const float c[3], float n[3]) {
  const double u[3] = {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
  const double v[3] = {double(c[0]) - b[0], double(c[1]) - b[1], double(c[2]) - b[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  const double l = std::sqrt(x * x + y * y + z * z);
  if (!(l > 0.0)) return false;
  n[0] = float(x / l), n[1] = float(y / l), n[2] = float(z / l);
  return true;
}

bool FaceNormal(const DeformableFace &f, float n[3]) {
  float a[3], b[3], c[3];
  ReadPoint(f.corner[0], a);
  ReadPoint(f.corner[1], b);
  ReadPoint(f.corner[2], c);
  return UnitNormal(a, b, c, n);
}

bool AtRest(const DeformableVertex &v) {
  float p[3];
  ReadPoint(v.vertex, p);
  return p[0] == v.rest[0] && p[1] == v.rest[1] && p[2] == v.rest[2];
}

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


// The triangles next to each vertex record of a mesh (records sorted by rest z): for every
// triangle the records in its z range (found by bisection) that one of its corners sits on take
// its face, when the face looks away from the piece's origin and no stored face has its normal.
void FindFaces(DeformablePart &d, const DeformableMesh &dm) {
  Mesh *mesh = dm.mesh;
  DeformableVertex *first = d.vertices + dm.first, *last = first + dm.count;
  for (int t = 0; t < mesh->triangleCount; ++t) {
    const MeshTriangle &tri = mesh->triangles[t];
    const MeshSection *section = tri.section;
    if (!section && tri.sectionIndex >= 0 && tri.sectionIndex < mesh->sectionCount)
      section = &mesh->sections[tri.sectionIndex];
    if (!section || !section->vertices) continue;
    DeformableFace face;
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      if (tri.v[k] >= section->vertexCount) ok = false;
      else face.corner[k] = section->vertices + size_t(tri.v[k]) * size_t(section->Stride());
    }
    if (!ok) continue;
    float c[3][3];
    for (int k = 0; k < 3; ++k) ReadPoint(face.corner[k], c[k]);
    const float zmin = std::min(c[0][2], std::min(c[1][2], c[2][2])) - kSamePoint;
    const float zmax = std::max(c[0][2], std::max(c[1][2], c[2][2])) + kSamePoint;
    float centre[3], radius2 = 0.0f;
    for (int k = 0; k < 3; ++k) centre[k] = (c[0][k] + c[1][k] + c[2][k]) / 3.0f;
    for (int k = 0; k < 3; ++k) radius2 = std::max(radius2, Distance2(centre, c[k]));
    const float reachX = std::sqrt(radius2) + kSamePoint;
    float normal[3];
    const bool hasNormal = UnitNormal(c[0], c[1], c[2], normal);
    if (!hasNormal) continue;
    DeformableVertex *v = std::lower_bound(
        first, last, zmin, [](const DeformableVertex &r, float z) { return r.rest[2] < z; });
    for (; v < last && !(v->rest[2] > zmax); ++v) {
      if (std::fabs(v->rest[0] - centre[0]) > reachX) continue;
      bool corner = false;
      for (int k = 0; k < 3 && !corner; ++k) corner = Distance2(c[k], v->rest) < kSamePoint2;
      if (!corner) continue;
      if (normal[0] * v->rest[0] + normal[1] * v->rest[1] + normal[2] * v->rest[2] <= 0.0f) continue;
      if (v->faceCount == DEFORM_FACES) continue;
      bool known = false;
      for (int f = 0; f < v->faceCount && !known; ++f) {
        float n[3];
        known = FaceNormal(v->faces[f], n) && n[0] == normal[0] && n[1] == normal[1] && n[2] == normal[2];
      }
      if (!known) v->faces[v->faceCount++] = face;
    }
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
  if (changed) {
    MarkChanged();
    Shade();
  }
}

void DeformablePart::Shade() {
  for (int i = 0; i < vertexCount; ++i) {
    DeformableVertex &v = vertices[i];
    uint32_t colour = v.restColour;
    float normal[3] = {v.restNormal[0], v.restNormal[1], v.restNormal[2]};
    if (!AtRest(v)) {
      colour = (v.restColour & kDentColourMask) | kDentColour;
      double sum[3] = {0.0, 0.0, 0.0};
      for (int f = 0; f < v.faceCount; ++f) {
        float n[3];
        if (!FaceNormal(v.faces[f], n)) continue;
        for (int k = 0; k < 3; ++k) sum[k] += n[k];
      }
      const double l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
      if (l > 0.0)
        for (int k = 0; k < 3; ++k) normal[k] = float(sum[k] / l);
    }
    memcpy(v.vertex + VERTEX_AT_NORMAL, normal, sizeof normal);
    memcpy(v.vertex + VERTEX_AT_COLOUR, &colour, sizeof colour);
  }
}

bool DeformablePart::TouchesForceField(const float point[3]) const {
  if (forceFieldCount == 0) return true;
  // The fields are kept in the piece's frame; the point is the body's.
  float p[3];
  for (int k = 0; k < 3; ++k) p[k] = point[k] - (part && part->relativeCoords ? part->position[k] : 0.0f);
  for (int f = 0; f < forceFieldCount; ++f)
    if (Distance2(forceFields[f].centre, p) < forceFields[f].radius2) return true;
  return false;
}

int DeformablePart::CountMoved(float *largest) const {
  int moved = 0;
  float most = 0.0f;
  for (int i = 0; i < vertexCount; ++i) {
    const DeformableVertex &v = vertices[i];
    float p[3];
    ReadPoint(v.vertex, p);
    const float d2 = Distance2(p, v.rest);
    if (d2 > 0.0f || !AtRest(v)) ++moved;
    if (d2 > most) most = d2;
  }
  if (largest) *largest = std::sqrt(most);
  return moved;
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
    int vertices = 0, meshes = 0;
    for (PtrListNode *n = d.part->instance->meshes.head; n; n = n->next, ++meshes)
      vertices += static_cast<Mesh *>(n->item)->GetVertexCount();
    d.vertices = vertices > 0 ? static_cast<DeformableVertex *>(calloc(size_t(vertices), sizeof(DeformableVertex)))
                              : nullptr;
    d.meshes = meshes > 0 ? static_cast<DeformableMesh *>(calloc(size_t(meshes), sizeof(DeformableMesh))) : nullptr;
    if (!d.vertices || !d.meshes) continue;
    for (PtrListNode *n = d.part->instance->meshes.head; n; n = n->next) {
      Mesh *mesh = static_cast<Mesh *>(n->item);
      DeformableMesh &dm = d.meshes[d.meshCount++];
      dm.mesh = mesh;
      dm.first = d.vertexCount;
      const int c = mesh->GetVertexCount();
      for (int v = 0; v < c; ++v) {
        uint8_t *bytes = mesh->GetVertex(v, VERTEX_LAYOUT_OWN);
        if (!bytes) continue;
        DeformableVertex &dv = d.vertices[d.vertexCount++];
        dv.vertex = bytes;
        memcpy(dv.rest, bytes, sizeof dv.rest);
        memcpy(dv.restNormal, bytes + VERTEX_AT_NORMAL, sizeof dv.restNormal);
        memcpy(&dv.restColour, bytes + VERTEX_AT_COLOUR, sizeof dv.restColour);
        dv.limit2 = limits.defaultLimit2;
        // Inside a restriction sphere the vertex keeps the smaller of the two limits.
        for (int s = 0; s < limits.restrictionCount; ++s) {
          const DamageSphere &r = limits.restrictions[s];
          float centre[3];
          PieceRelative(*d.part, r.centre, centre);
          if (Distance2(centre, dv.rest) < r.radius2 && r.limit2 < dv.limit2) dv.limit2 = r.limit2;
        }
      }
      dm.count = d.vertexCount - dm.first;
      std::sort(d.vertices + dm.first, d.vertices + d.vertexCount,
                [](const DeformableVertex &a, const DeformableVertex &b) { return a.rest[2] < b.rest[2]; });
      FindFaces(d, dm);
    }
    BuildForceFields(d, limits);
  }
  deformableCount = count;
}

void VehGraphics::FreeDeformableParts() {
  if (deformableCount < 0) deformableCount = 0;
  if (deformableCount > GRAPHICS_DEFORMABLE_PARTS) deformableCount = GRAPHICS_DEFORMABLE_PARTS;
  for (int i = 0; i < deformableCount && deformable; ++i) {
    DeformablePart &d = deformable[i];
    for (int f = 0; f < d.forceFieldCount && d.forceFields; ++f) free(d.forceFields[f].vertices);
    free(d.forceFields);
    free(d.vertices);
    free(d.meshes);
  }
  free(deformable);
  deformable = nullptr;
  deformableCount = 0;
}

void VehGraphics::AddImpact(float time, const Vector3 &point, const Vector3 &impact) {
  if (deformationFrozen) return;
  // From the car's frame to the body's own, whose origin is offset from the car's.
  const float p[3] = {point.x - shape.bodyOffset[0], point.y - shape.bodyOffset[1], point.z - shape.bodyOffset[2]};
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


// ---- The saved damage ----

namespace {

void PutInt(uint8_t *&at, int32_t v) {
  WriteWord(at, uint32_t(v));
  at += 4;
}
void PutFloat(uint8_t *&at, float v) {
  WriteFloat(at, v);
  at += 4;
}
int32_t TakeInt(const uint8_t *&at) {
  const int32_t v = int32_t(ReadWord(at));
  at += 4;
  return v;
}
float TakeFloat(const uint8_t *&at) {
  const float v = ReadFloat(at);
  at += 4;
  return v;
}

}  // namespace

void DamageSnapshot::Write(uint8_t *out) const {
  uint8_t *at = out;
  for (int32_t s : pieceStates) PutInt(at, s);
  for (const Part &p : parts) {
    PutInt(at, p.eventCount);
    for (const DamageEvent &e : p.events) {
      PutInt(at, e.kind);
      PutFloat(at, e.time);
      for (float f : e.point) PutFloat(at, f);
      for (float f : e.vector) PutFloat(at, f);
      PutFloat(at, e.length);
    }
  }
  *at = headlightRequest;
}

bool DamageSnapshot::Read(const uint8_t *in, int size) {
  memset(this, 0, sizeof *this);
  if (!in || size != DAMAGE_SNAPSHOT_BYTES) return false;
  const uint8_t *at = in;
  for (int32_t &s : pieceStates) s = TakeInt(at) != 0 ? 1 : 0;
  for (Part &p : parts) {
    p.eventCount = TakeInt(at);
    for (DamageEvent &e : p.events) {
      e.kind = TakeInt(at);
      e.time = TakeFloat(at);
      for (float &f : e.point) f = TakeFloat(at);
      for (float &f : e.vector) f = TakeFloat(at);
      e.length = TakeFloat(at);
    }
  }
  headlightRequest = *at ? 1 : 0;
  return true;
}

void VehGraphics::CaptureDamage(DamageSnapshot &out) const {
  memset(&out, 0, sizeof out);
  for (int i = 0; i < GRAPHICS_PART_FLAGS; ++i) out.pieceStates[i] = IsPieceDetached(i) ? 1 : 0;
  for (int i = 0; i < deformableCount && i < GRAPHICS_DEFORMABLE_PARTS; ++i) {
    out.parts[i].eventCount = deformable[i].eventCount;
    memcpy(out.parts[i].events, deformable[i].events, sizeof out.parts[i].events);
  }
  out.headlightRequest = headlightRequest;
}

void VehGraphics::RestoreDamage(const DamageSnapshot &in) {
  for (int i = 0; i < GRAPHICS_PART_FLAGS; ++i) {
    pieceStates[i] = in.pieceStates[i] ? 1 : 0;
    SetPieceDetached(i, pieceStates[i] != 0);
  }
  const float clock = float(frameClocks.gameClock);
  for (int i = 0; i < deformableCount && i < GRAPHICS_DEFORMABLE_PARTS; ++i) {
    DeformablePart &d = deformable[i];
    const DamageSnapshot::Part &p = in.parts[i];
    // The part starts from rest: what it had before the restore is not part of the session.
    ApplyRestore(d);
    d.eventCount = 0;
    d.time = 0.0f;
    // Read strictly: a count beyond the event array, an event of no known kind, or a point or
    // push that is not a number or lies farther than any dent could (numbers near the float's
    // limit overflow the dent's sums and leave vertices that are not numbers) leaves the piece
    // undamaged.
    bool sound = p.eventCount >= 0 && p.eventCount <= DAMAGE_EVENTS;
    for (int e = 0; e < p.eventCount && sound; ++e) {
      const DamageEvent &ev = p.events[e];
      sound = ev.kind >= DAMAGE_EVENT_IMPACT && ev.kind <= DAMAGE_EVENT_RESTORE;
      for (int k = 0; k < 3 && sound; ++k)
        sound = std::fabs(ev.point[k]) <= kSavedReach && std::fabs(ev.vector[k]) <= kSavedReach;
    }
    if (!sound) {
      TRACE(1, "The saved damage of piece %d is broken (%d events): the piece is restored undamaged", i,
            int(p.eventCount));
      d.MarkChanged();
      d.Shade();
      continue;
    }
    d.eventCount = p.eventCount;
    memcpy(d.events, p.events, sizeof d.events);
    for (int e = 0; e < d.eventCount; ++e) {
      DamageEvent &ev = d.events[e];
      ev.time = clock;
      // The reach of a dent follows from its push, whatever length the record claims.
      ev.length = std::sqrt(ev.vector[0] * ev.vector[0] + ev.vector[1] * ev.vector[1] + ev.vector[2] * ev.vector[2]);
    }
    d.time = clock - 1.0f;
    d.Evaluate(clock, -1);
    d.MarkChanged();
    d.Shade();
  }
  headlightRequest = in.headlightRequest;
}

// ---- The packed visual state ----

namespace {

int Thirds(float amount) { return int(amount * 3.0f + 0.5f); }

}  // namespace

const uint8_t *VehGraphics::PackVisualState() {
  uint8_t *b = packedVisualState;
  memset(b, 0, sizeof packedVisualState);
  // Wheel 0 in the most significant byte of the little-endian word.
  uint32_t wheelWord = 0;
  uint32_t glowWord = 0;
  for (int i = 0; i < GRAPHICS_WHEELS; ++i) {
    const WheelGraphics &w = wheels[i];
    const int count = w.emitCount / 8 < 3 ? (w.emitCount < 0 ? 0 : w.emitCount / 8) : 3;
    const uint32_t byte = uint32_t(int(w.emitB * 7.0f + 0.5f) + 8 * (int(w.emitA * 7.0f + 0.5f) + 8 * count)) & 0xFFu;
    wheelWord |= byte << (8 * (3 - i));
    glowWord |= (uint32_t(int(w.discGlow * 15.0f + 0.5f)) & 15u) << (4 * (3 - i));
  }
  WriteWord(b, wheelWord);
  b[4] = uint8_t(glowWord & 0xFFu);
  b[5] = uint8_t(glowWord >> 8);
  // White smoke, black smoke and flames in thirds rounded, the exhaust in thirds rounded down.
  const float *exhaustEffects = levels.exhaustEffects;
  const uint8_t b0 = uint8_t(Thirds(exhaustEffects[0])), b1 = uint8_t(Thirds(exhaustEffects[1]));
  const uint8_t b2 = uint8_t(Thirds(exhaustEffects[2]));
  const uint8_t b3 = uint8_t(-4 * int(-levels.lowSpeedExhaust * 3.0f));
  b[6] = uint8_t((uint8_t(uint8_t(b2 + b3) * 4) + b1) * 4 + b0);
  if (effectPointsInUse) {
    uint32_t mask = 0;
    int last = -1;
    for (int i = 0; i < GRAPHICS_EFFECT_POINTS; ++i)
      if (effectPoints[i].count > 0) {
        mask |= 1u << i;
        last = i;
      }
    if (last >= 0) {
      const EffectPoint &p = effectPoints[last];
      b[7] = uint8_t((std::min<int>(p.count, 15) << 4) + std::min<int>(p.spread, 15));
      WriteWord(b + 8, mask);
      // The receiver reads the velocity back in 1/64 m/s.
      for (int k = 0; k < 3; ++k) {
        const float v = std::max(-32768.0f, std::min(32767.0f, p.velocity[k] * 64.0f));
        const uint16_t word = uint16_t(int16_t(v));
        b[12 + 2 * k] = uint8_t(word & 0xFFu);
        b[13 + 2 * k] = uint8_t(word >> 8);
      }
    }
  }
  return b;
}

int VehGraphics::VisualStateLength(const uint8_t *b) {
  return b[6] == 0 && b[8] == 0 && b[9] == 0 && b[10] == 0 && b[11] == 0 ? 6 : VISUAL_STATE_SENT_BYTES;
}

void VehGraphics::SetVisualState(const uint8_t *block) {
  if (!block) return;
  memcpy(packedVisualState, block, VISUAL_STATE_SENT_BYTES);
  memset(packedVisualState + VISUAL_STATE_SENT_BYTES, 0, VISUAL_STATE_BYTES - VISUAL_STATE_SENT_BYTES);
}

// ---- The reset record ----

void VehGraphics::SendResetRecord() {
  const float clock = float(frameClocks.gameClock);
  PackedRecord *r = outgoingRecords.Alloc();
  if (!r) return;
  r->SetHeader(RECORD_EFFECT, 8, 4, slot ? slot->slotIndex : 0, clock, DELIVERY_NORMAL);
  WriteFloat(r->payload, clock);
}

}  // namespace ktrn
