/*
 * Measures an instance through its vertices: its box, its farthest point along a direction and its
 * largest squared radius. ForTopVertices ranks the meshes, then hands the vertices of those
 * sharing the top rank to a callback that gathers the result. ShiftVertices stands apart: it edits
 * vertex data in place and goes through all meshes whatever their rank. No result is kept here, so
 * each query walks the vertices again.
 */
#include "engine/scene/instancegeometry.h"

#include <cfloat>
#include <cstring>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"

namespace {

// A mesh's rank: distant-only meshes count least, the plain drawn mesh most.
int MeshRank(const Mesh *mesh) {
  // A nonzero lodIn decides before the flags. A collision target (3) outranks a shadow object (2),
  // but a mesh with both flags gets 1.
  if (mesh->lodIn != 0.0f) return 0;
  const bool collision = (mesh->flags & MESH_COLLISION_TARGET) != 0;
  if (mesh->flags & MESH_SHADOW_OBJECT) return collision ? 1 : 2;
  return collision ? 3 : 4;
}

int TopRank(Instance *instance) {
  int top = -1;
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    const int r = MeshRank(static_cast<const Mesh *>(n->item));
    if (r > top) top = r;
  }
  return top;
}

// A plain function pointer: the lambdas passed here cannot capture, so their state travels through
// context.
typedef void (*VertexVisit)(void *context, float x, float y, float z);

// Calls visit for every vertex of the instance's highest-rank meshes.
void ForTopVertices(Instance *instance, VertexVisit visit, void *context) {
  if (!instance) return;
  const int top = TopRank(instance);
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (MeshRank(mesh) != top) continue;
    const int count = mesh->GetVertexCount();
    for (int v = 0; v < count; ++v) {
      float x, y, z;
      if (mesh->GetVertexPosition(v, &x, &y, &z)) visit(context, x, y, z);
    }
  }
}

void Widen(float min[3], float max[3], const float lo[3], const float hi[3]) {
  for (int k = 0; k < 3; ++k) {
    if (lo[k] < min[k]) min[k] = lo[k];
    if (hi[k] > max[k]) max[k] = hi[k];
  }
}

}  // namespace

void ShiftVertices(Instance *instance, const float d[3]) {
  if (!instance) return;
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    const int count = mesh->GetVertexCount();
    for (int v = 0; v < count; ++v) {
      uint8_t *p = mesh->GetVertex(v, VERTEX_LAYOUT_OWN);
      if (!p) continue;
      float xyz[3];
      // The position is the first 12 bytes of the vertex; memcpy makes no demand on the alignment
      // of p.
      memcpy(xyz, p, sizeof xyz);
      for (int k = 0; k < 3; ++k) xyz[k] += d[k];
      memcpy(p, xyz, sizeof xyz);
    }
    mesh->UpdateBounds(true);
    mesh->flags &= ~uint32_t(MESH_UPLOADED);
  }
}

void ComputeInstanceBounds(Instance *instance, float min[3], float max[3]) {
  for (int k = 0; k < 3; ++k) {
    min[k] = FLT_MAX;
    max[k] = -FLT_MAX;
  }
  float *box[2] = {min, max};
  ForTopVertices(
      instance,
      [](void *context, float x, float y, float z) {
        float **b = static_cast<float **>(context);
        const float p[3] = {x, y, z};
        // The box starts inside out, so the first vertex passes both tests in Widen and sets both
        // corners.
        Widen(b[0], b[1], p, p);
      },
      box);
}

void MergeInstanceBounds(Instance *instance, float min[3], float max[3]) {
  if (!instance) return;
  float lo[3], hi[3];
  ComputeInstanceBounds(instance, lo, hi);
  if (lo[0] > hi[0]) return;  // no vertices: nothing to widen by
  float p[3];
  instance->local.GetPosition(&p[0], &p[1], &p[2]);
  // Only the position is added, no rotation or scale: x from -1 to 1 with a position of 10 widens
  // the caller's box to take in 9 to 11.
  for (int k = 0; k < 3; ++k) {
    lo[k] += p[k];
    hi[k] += p[k];
  }
  Widen(min, max, lo, hi);
}

void FindInstanceSupportPoint(const Instance *instance, const Vector3 &direction, Vector3 &out) {
  struct Search {
    Vector3 direction;
    float best;
    Vector3 point;
  } search = {direction, 0.0f, Vector3{0.0f, 0.0f, 0.0f}};
  ForTopVertices(
      const_cast<Instance *>(instance),
      [](void *context, float x, float y, float z) {
        Search *s = static_cast<Search *>(context);
        const float d = x * s->direction.x + y * s->direction.y + z * s->direction.z;
        // Strictly greater, so the first of several equally far vertices wins.
        if (d > s->best) {
          s->best = d;
          s->point = Vector3{x, y, z};
        }
      },
      &search);
  out = search.point;
}

double GetInstanceMaxRadiusSquared(Instance *instance) {
  double best = -DBL_MAX;
  ForTopVertices(
      instance,
      [](void *context, float x, float y, float z) {
        double *b = static_cast<double *>(context);
        // Widened to double before multiplying. The length is taken from the instance's origin,
        // not the box's centre: (3, 4, 0) gives 25.
        const double r = double(x) * x + double(y) * y + double(z) * z;
        if (r > *b) *b = r;
      },
      &best);
  return best;
}
