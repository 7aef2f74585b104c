/*
 * Tests segments fixed to one instance against the triangles of another instance's target meshes
 * and stores what they hit. SetCollisionPoints has to come first, since the checks return at once
 * without its object. CheckCollision places the segments in the world and hands over to Collide,
 * which narrows the work by bounding spheres, per mesh and then per triangle, before the plane and
 * inside tests. CollideSegment takes the same path for one world segment given by the caller.
 * Crossings end in RecordCrossing, which fills the point's contact and dispatches it; the contact
 * stays until it is cleared, overwritten or its points are replaced.
 */
#include "engine/scene/collision.h"

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/transform.h"

// Null is accepted, so SetCollisionPoints can call this for an instance that had no points before.
void DestroyInstanceCollision(InstanceCollision *object) {
  if (!object) return;
  delete[] object->points;
  delete object;
}

namespace {

Mesh *FirstMesh(Instance *instance) {
  return instance->meshes.head ? static_cast<Mesh *>(instance->meshes.head->item) : nullptr;
}

// Row-vector product with the translation in m[12] to m[14]. The input is read into locals first,
// so in and out may be the same array, which TriangleInWorld relies on.
void Transform3(const float in[3], const float m[16], float out[3]) {
  const float x = in[0], y = in[1], z = in[2];
  out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
  out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
  out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

// Leaves the translation out, as a direction has no position. The result is not normalised: a
// scaling matrix also scales the normal, and the plane offset must be taken from that same vector.
void Rotate3(const float in[3], const float m[16], float out[3]) {
  const float x = in[0], y = in[1], z = in[2];
  out[0] = x * m[0] + y * m[4] + z * m[8];
  out[1] = x * m[1] + y * m[5] + z * m[9];
  out[2] = x * m[2] + y * m[6] + z * m[10];
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Distance2(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Inverse of an affine matrix in the row-vector layout; the identity when it is singular.
void InvertAffine(const float m[16], float out[16]) {
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const float c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
  const float det = a * c00 + d * c01 + g * c02;
  // The finite test also catches a determinant that overflowed or became NaN, which a comparison
  // with zero would let through.
  if (det == 0.0f || !std::isfinite(det)) {
    MatrixIdentity(out);
    return;
  }
  const float k = 1.0f / det;
  float r[16] = {c00 * k, c01 * k, c02 * k, 0.0f,
                 (f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k, 0.0f,
                 (d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k, 0.0f,
                 0.0f, 0.0f, 0.0f, 1.0f};
  const float t[3] = {m[12], m[13], m[14]};
  // Undoing p * R + t gives (p - t) * R^-1, so the new translation is -t * R^-1. With a scale of 2
  // and t = (4, 0, 0) it is -(4 * 0.5) = -2, and x = 1 goes to 6 and back to 1.
  for (int col = 0; col < 3; col++) r[12 + col] = -(t[0] * r[col] + t[1] * r[4 + col] + t[2] * r[8 + col]);
  memcpy(out, r, sizeof r);
}

// Common guard of the methods that address a point by index: it sets the engine error and returns
// null, and each caller turns that into its own failure value.
InstanceCollision *RequireObject(Instance *instance, int index) {
  if (!instance->collision) {
    SetEngineError(ENGINE_FAILURE, "No collision object in instance %s", instance->name);
    return nullptr;
  }
  // A negative index is as invalid as one past the end.
  if (index < 0 || index >= instance->collision->pointCount) {
    SetEngineError(ENGINE_FAILURE, "Invalid collision point index in instance %s", instance->name);
    return nullptr;
  }
  return instance->collision;
}

// The position of vertex v of a section, false when the section has no such vertex.
bool VertexOf(const MeshSection *s, int v, float out[3]) {
  if (!s || !s->vertices || v < 0 || v >= s->vertexCount) return false;
  // The position is the first three floats of a vertex, whatever the section's stride. The cast
  // makes the offset a size_t product, so a large index does not overflow an int.
  memcpy(out, s->vertices + (size_t)v * s->Stride(), 12);
  return true;
}

// The hit lies inside when the three edge products, taken in the plane across the dominant
// axis, do not disagree in sign. Our meshes wind their triangles either way about the stored
// normal (the height tree's winding), so the test follows the triangle rather than the axis.
bool InsideTriangle(const float v[3][3], const float hit[3], int axis) {
  static const int planes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  // The axis runs from 0 to 5 and its lowest bit holds the sign, which does not matter here: 2 and
  // 3 both divide to 1 and select the z, x plane.
  const int u = planes[axis / 2][0], w = planes[axis / 2][1];
  bool negative = false, positive = false;
  for (int e = 0; e < 3; e++) {
    const float *a = v[e], *b = v[(e + 1) % 3];
    // For corners (0,0), (4,0), (0,4) the hit (1,1) gives 4, 8 and 4 and is inside; the hit (5,1)
    // gives 4 for the first edge and -8 for the second and is outside.
    const float cross = (b[u] - a[u]) * (hit[w] - a[w]) - (b[w] - a[w]) * (hit[u] - a[u]);
    if (cross < 0.0f) negative = true;
    if (cross > 0.0f) positive = true;
  }
  // A product of zero sets neither flag, so a hit on an edge or corner counts as inside, and two
  // triangles that share the edge can both report it.
  return !(negative && positive);
}

// Encodes the largest component as axis * 2, plus 1 when it is not positive: (0, -1, 0) gives 3.
// On a tie the later axis wins, so (1, 1, 0) gives 2.
int DominantAxis(const float n[3]) {
  int axis = 0;
  float best = fabsf(n[0]);
  for (int k = 1; k < 3; k++)
    if (fabsf(n[k]) >= best) {
      best = fabsf(n[k]);
      axis = k;
    }
  return axis * 2 + (n[axis] > 0.0f ? 0 : 1);
}

// Triangle j of a mesh of `other` in world space: its corners, normal, the plane's offset along
// the normal and the dominant axis of its inside test. False when the mesh cannot give it.
struct WorldTriangle {
  const MeshSection *section;
  float v[3][3];
  float normal[3];
  // A point q lies in front of the plane when Dot3(normal, q) is greater than this.
  float d0;
  int axis;
};

bool TriangleInWorld(const Instance *other, const Mesh *mesh, int j, bool movable, WorldTriangle &out) {
  const MeshTriangle &t = mesh->triangles[j];
  const MeshSection *s = t.section;
  // The section pointer has priority; the index is the fallback and is checked against the mesh's
  // section count.
  if (!s && t.sectionIndex >= 0 && t.sectionIndex < mesh->sectionCount) s = &mesh->sections[t.sectionIndex];
  if (!VertexOf(s, t.v[0], out.v[0]) || !VertexOf(s, t.v[1], out.v[1]) || !VertexOf(s, t.v[2], out.v[2])) return false;
  // The offset counts bytes, and a normal takes 12 of them: offset 24 needs at least 36 bytes. The
  // sum is made in 64 bits so that it cannot wrap.
  if (!mesh->normals || t.normalOffset < 0 || (uint64_t)t.normalOffset + 12 > mesh->normalBytes) return false;
  memcpy(out.normal, reinterpret_cast<const uint8_t *>(mesh->normals) + t.normalOffset, sizeof out.normal);
  out.axis = t.axis;
  // The corners of a target that is not movable are used as stored. For a movable one the stored
  // axis belongs to the unrotated normal, so it is worked out again after the rotation.
  if (movable) {
    for (auto &vertex : out.v) Transform3(vertex, other->world.m, vertex);
    Rotate3(out.normal, other->world.m, out.normal);
    out.axis = DominantAxis(out.normal);
  }
  // The axis of a static mesh comes straight from its data, and a value outside 0 to 5 would index
  // past the plane table in InsideTriangle.
  if (out.axis < 0 || out.axis > 5) return false;
  out.section = s;
  out.d0 = Dot3(out.normal, out.v[0]);
  return true;
}

// Leaves the contact of a crossing on point p of the instance and hands it to the callbacks.
void RecordCrossing(Instance *self, Instance *other, Mesh *mesh, int j, int p, const WorldTriangle &w,
                    const float hit[3], const float end[3]) {
  CollisionPoint &point = self->collision->points[p];
  // The assignment replaces the whole flag word, so a COLLISION_POINT_CHANGED mark is gone after a
  // contact.
  point.flags = COLLISION_POINT_CONTACT;
  CollisionContact &c = point.contact;
  c.instance = self;
  c.zero = 0;
  c.other = other;
  c.mesh = mesh;
  c.material = w.section->material;
  c.pointIndex = p;
  c.triangle = j;
  c.userValue = 0;
  memcpy(c.normal, w.normal, sizeof c.normal);
  memcpy(c.position, hit, sizeof c.position);
  c.depth = sqrtf(Distance2(end, hit));
  // Dispatched last, when each field is filled, because it receives the address of the contact
  // stored in the point and not a copy.
  Scene::DispatchContact(&c);
}

}  // namespace

// Builds the new set completely before the old one is destroyed. A count of zero is valid, even
// with null definitions, and leaves an object without points.
int Instance::SetCollisionPoints(const CollisionPointDef *definitions, int count) {
  if (count < 0 || (count > 0 && !definitions)) {
    SetEngineError(ENGINE_FAILURE, "Invalid collision point index in instance %s", name);
    return ENGINE_FAILURE;
  }
  InstanceCollision *object = new InstanceCollision;
  object->contactCount = 0;
  object->pointCount = count;
  object->points = count > 0 ? new CollisionPoint[count] : nullptr;
  float centre[3] = {0.0f, 0.0f, 0.0f};
  // CollisionCentre uses the centre of the same first mesh, so centre and radius describe one
  // sphere round the segments. Without a mesh both start from the local origin.
  if (Mesh *m = FirstMesh(this)) memcpy(centre, m->localCentre, sizeof centre);
  float largest = 0.0f;
  for (int p = 0; p < count; p++) {
    CollisionPoint &point = object->points[p];
    memset(&point, 0, sizeof point);
    memcpy(point.startLocal, definitions[p].start, sizeof point.startLocal);
    memcpy(point.endLocal, definitions[p].end, sizeof point.endLocal);
    memcpy(point.startWorld, point.startLocal, sizeof point.startWorld);
    memcpy(point.endWorld, point.endLocal, sizeof point.endWorld);
    // Squares are compared and the root is taken once at the end. With the centre at the origin, a
    // start at (3, 4, 0) and an end at (0, 0, 2) give 25 and 4, hence a radius of 5.
    largest = fmaxf(largest, Distance2(point.startLocal, centre));
    largest = fmaxf(largest, Distance2(point.endLocal, centre));
  }
  object->radius = sqrtf(largest);
  DestroyInstanceCollision(collision);
  collision = object;
  return 0;
}

// Changes the local ends and leaves the world ends as they are until the next CheckCollision
// transforms them.
int Instance::SetCollisionPoint(const CollisionPointDef &definition, int index) {
  InstanceCollision *object = RequireObject(this, index);
  if (!object) return ENGINE_FAILURE;
  CollisionPoint &point = object->points[index];
  memcpy(point.startLocal, definition.start, sizeof point.startLocal);
  memcpy(point.endLocal, definition.end, sizeof point.endLocal);
  point.flags |= COLLISION_POINT_CHANGED;
  return 0;
}

// Returns 1 when the point holds a contact; out may be null to ask just that. A bad index also
// gives 0, but sets the engine error.
int Instance::GetCollisionPointContact(int index, CollisionContact *out) {
  InstanceCollision *object = RequireObject(this, index);
  if (!object) return 0;
  const CollisionPoint &point = object->points[index];
  if (!(point.flags & COLLISION_POINT_CONTACT)) return 0;
  if (out) *out = point.contact;
  return 1;
}

void Instance::ClearCollisionContact(int index) {
  if (!collision) return;
  // Tested before the range check, which would reject this value as an index.
  if (index == COLLISION_ALL_POINTS) {
    for (int p = 0; p < collision->pointCount; p++) {
      collision->points[p].flags &= ~COLLISION_POINT_CONTACT;
      collision->points[p].contact.mesh = nullptr;
    }
    return;
  }
  if (index < 0 || index >= collision->pointCount) return;
  collision->points[index].flags &= ~COLLISION_POINT_CONTACT;
  collision->points[index].contact.mesh = nullptr;
}

// The flag makes a mesh visible to Collide and CollideSegment, which skip meshes without it. An
// index that yields no mesh is ignored.
void Instance::SetMeshFlag(bool on, int index) {
  Mesh *m = static_cast<Mesh *>(meshes.ItemAt(index));
  if (!m) return;
  if (on) m->flags |= MESH_COLLISION_TARGET;
  else m->flags &= ~MESH_COLLISION_TARGET;
}

int Instance::GetMeshFlag(int index) {
  const Mesh *m = static_cast<const Mesh *>(meshes.ItemAt(index));
  return m && (m->flags & MESH_COLLISION_TARGET) ? 1 : 0;
}

void Instance::RefreshCollisionPose() {
  if (!UpdateWorld(true)) return;
  InvertAffine(world.m, inverseWorld.m);
  inverseWorld.flags = 0;
}

void Instance::CollisionCentre(float out[3]) {
  if (Mesh *m = FirstMesh(this)) {
    m->GetCenter(&out[0], &out[1], &out[2]);
    return;
  }
  // The translation row is where the local origin lands in the world, which matches the zero
  // centre SetCollisionPoints assumes for an instance without meshes.
  out[0] = world.m[12];
  out[1] = world.m[13];
  out[2] = world.m[14];
}

void Instance::CheckCollision(Instance *other, uint32_t checkFlags) {
  if (other == this || !collision) return;
  RefreshCollisionPose();
  float centre[3];
  CollisionCentre(centre);
  int always = 0;
  for (int p = 0; p < collision->pointCount; p++) {
    CollisionPoint &point = collision->points[p];
    // The comparison is for equality: flags of 0x20 count as a contact, while 0xA0 does not and
    // the point is merely placed in the world.
    if (point.flags == COLLISION_POINT_ALWAYS) {
      always++;
      continue;
    }
    Transform3(point.startLocal, world.m, point.startWorld);
    Transform3(point.endLocal, world.m, point.endWorld);
  }
  collision->contactCount = always;
  Collide(other, checkFlags);
}

// A cheap question to ask before a full check: it leaves contacts alone, and true means that a
// crossing is possible, not that there is one. The mesh at index alsoTarget is treated as a target
// even without the flag.
bool Instance::CollisionMayReach(Instance *other, int alsoTarget) {
  if (!other || !collision || other == this || (other->flags & INSTANCE_HIDDEN)) return false;
  // A moving target's meshes are placed by the check itself: only the check can tell.
  if (other->flags & INSTANCE_MOVABLE) return true;
  float centre[3];
  CollisionCentre(centre);
  const float reach = collision->radius;
  int index = 0;
  for (PtrListNode *n = other->meshes.head; n; n = n->next, ++index) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (!(mesh->flags & MESH_COLLISION_TARGET) && index != alsoTarget) continue;
    float meshCentre[3];
    mesh->GetCenter(&meshCentre[0], &meshCentre[1], &meshCentre[2]);
    const float sum = reach + mesh->radius;
    // Squares avoid the root. A reach of 2 and a radius of 3 give 25: a distance of 4 passes, one
    // of exactly 5 does not.
    if (sum * sum > Distance2(centre, meshCentre)) return true;
  }
  return false;
}

int Instance::Collide(Instance *other, uint32_t checkFlags) {
  if (!other || !collision || (other->flags & INSTANCE_HIDDEN)) return 0;
  // Happens when the always-counted points alone fill the count: four such points out of four
  // leave nothing to test. Otherwise the result is 0 even after crossings, which are found in the
  // points and contactCount.
  if (collision->contactCount >= collision->pointCount) return 1;
  float centre[3];
  CollisionCentre(centre);
  const float reach = collision->radius;
  const bool movable = (other->flags & INSTANCE_MOVABLE) != 0;
  for (PtrListNode *n = other->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (!(mesh->flags & MESH_COLLISION_TARGET)) continue;
    // Has to precede the centre and triangle transforms below, which would otherwise work with the
    // target's previous pose.
    if (movable) other->RefreshCollisionPose();
    float meshCentre[3];
    mesh->GetCenter(&meshCentre[0], &meshCentre[1], &meshCentre[2]);
    const float sum = reach + mesh->radius;
    if (!(sum * sum > Distance2(centre, meshCentre)) || !(checkFlags & COLLISION_TEST_SEGMENTS)) continue;

    for (int j = 0; j < mesh->triangleCount; j++) {
      const MeshTriangle &t = mesh->triangles[j];
      float centroid[3];
      if (movable) Transform3(t.centroid, other->world.m, centroid);
      else memcpy(centroid, t.centroid, sizeof centroid);
      const float near = reach + t.radius;
      // The negated comparison also rejects a NaN distance. Spheres that just touch are accepted
      // here, unlike in the mesh test above.
      if (!(Distance2(centroid, centre) <= near * near)) continue;
      WorldTriangle w;
      if (!TriangleInWorld(other, mesh, j, movable, w)) continue;

      for (int p = 0; p < collision->pointCount; p++) {
        CollisionPoint &point = collision->points[p];
        if (point.flags & (COLLISION_POINT_ALWAYS | COLLISION_POINT_OFF)) continue;
        const float dS = Dot3(w.normal, point.startWorld), dE = Dot3(w.normal, point.endWorld);
        // One-sided and strict: the start must be in front of the plane and the end behind it, so
        // a segment that leaves through the back does not count.
        if (!(dS > w.d0 && dE < w.d0)) continue;
        const float span = dE - dS;
        // With dS = 3, dE = -1 and d0 = 0 the span is -4 and f = 0.75, three quarters of the way.
        // A span too small to divide by puts the hit at the start.
        const float f = fabsf(span) < 1e-9f ? 0.0f : (w.d0 - dS) / span;
        float hit[3];
        for (int k = 0; k < 3; k++) hit[k] = point.startWorld[k] + f * (point.endWorld[k] - point.startWorld[k]);
        if (!InsideTriangle(w.v, hit, w.axis)) continue;
        RecordCrossing(this, other, mesh, j, p, w, hit, point.endWorld);
        // Counts crossings, not points: a point that crosses two triangles adds 2 and keeps the
        // contact of the later one.
        collision->contactCount++;
      }
    }
  }
  return 0;
}

// The ends are world positions and the index merely says which point receives the contact. The
// search stops at the first crossing in mesh and triangle order, which need not be the nearest,
// and contactCount is left alone.
int Instance::CollideSegment(Instance *other, int index, const float start[3], const float end[3]) {
  if (!other || !collision || index < 0 || index >= collision->pointCount || (other->flags & INSTANCE_HIDDEN)) return 0;
  // The sphere round the segment stands for the instance's reach.
  float centre[3];
  for (int k = 0; k < 3; k++) centre[k] = 0.5f * (start[k] + end[k]);
  // From (0, 0, 0) to (0, -2, 0) the centre is (0, -1, 0) and the reach 1, so the sphere just
  // holds both ends.
  const float reach = 0.5f * sqrtf(Distance2(start, end));
  const bool movable = (other->flags & INSTANCE_MOVABLE) != 0;
  for (PtrListNode *n = other->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (!(mesh->flags & MESH_COLLISION_TARGET)) continue;
    if (movable) other->RefreshCollisionPose();
    float meshCentre[3];
    mesh->GetCenter(&meshCentre[0], &meshCentre[1], &meshCentre[2]);
    const float sum = reach + mesh->radius;
    if (!(sum * sum > Distance2(centre, meshCentre))) continue;
    for (int j = 0; j < mesh->triangleCount; j++) {
      const MeshTriangle &t = mesh->triangles[j];
      float centroid[3];
      if (movable) Transform3(t.centroid, other->world.m, centroid);
      else memcpy(centroid, t.centroid, sizeof centroid);
      const float near = reach + t.radius;
      if (!(Distance2(centroid, centre) <= near * near)) continue;
      WorldTriangle w;
      if (!TriangleInWorld(other, mesh, j, movable, w)) continue;
      // Half open: an end on the plane has not crossed it yet, so a segment that stops there
      // and the next one that leaves from there count the crossing once between them.
      const float dS = Dot3(w.normal, start), dE = Dot3(w.normal, end);
      // An end exactly on the plane counts here and a start on it does not: with d0 = 0 a segment
      // from 1 to 0 is a crossing, and the one that goes on from 0 to -1 is not.
      if (!(dS > w.d0 && dE <= w.d0)) continue;
      const float span = dE - dS;
      const float f = fabsf(span) < 1e-9f ? 0.0f : (w.d0 - dS) / span;
      float hit[3];
      for (int k = 0; k < 3; k++) hit[k] = start[k] + f * (end[k] - start[k]);
      if (!InsideTriangle(w.v, hit, w.axis)) continue;
      RecordCrossing(this, other, mesh, j, index, w, hit, end);
      return 1;
    }
  }
  return 0;
}
