// A car body for the saved-damage tests, fuzz target and seeds, made without a scene: one dentable part
// of a 9 x 9 grid of vertices 5 cm apart (position, normal, colour as the meshes keep them),
// limited to 0.2 m, with a force field over one corner. The graphics own the part and free it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "presentation/vehgraphics.h"

namespace smallbody {

enum { kSide = 9, kVertices = kSide * kSide, kStride = 28 };
const float kLimit = 0.2f;

inline uint8_t *VertexBytes() {
  static uint8_t bytes[kVertices * kStride];
  return bytes;
}

// Fills the graphics' first part with the grid at rest (again, when it was built before), its
// vertices kept in the given kVertices * kStride bytes.
inline void Build(ktrn::VehGraphics &g, uint8_t *bytes = VertexBytes()) {
  using namespace ktrn;
  g.FreeDeformableParts();
  g.deformable = static_cast<DeformablePart *>(calloc(1, sizeof(DeformablePart)));
  DeformablePart &d = g.deformable[0];
  d.vertices = static_cast<DeformableVertex *>(calloc(kVertices, sizeof(DeformableVertex)));
  for (int i = 0; i < kVertices; ++i) {
    uint8_t *v = bytes + i * kStride;
    const float p[3] = {0.05f * float(i % kSide), 0.5f, 0.05f * float(i / kSide)};
    const float n[3] = {0.0f, 1.0f, 0.0f};
    const uint32_t colour = 0x80FFFFFFu;
    memcpy(v, p, sizeof p);
    memcpy(v + 12, n, sizeof n);
    memcpy(v + 24, &colour, sizeof colour);
    DeformableVertex &r = d.vertices[i];
    r.vertex = v;
    memcpy(r.rest, p, sizeof p);
    memcpy(r.restNormal, n, sizeof n);
    r.restColour = colour;
    r.limit2 = kLimit * kLimit;
  }
  d.vertexCount = kVertices;
  d.forceFields = static_cast<ForceField *>(calloc(1, sizeof(ForceField)));
  ForceField &f = d.forceFields[0];
  f.centre[0] = 0.0f, f.centre[1] = 0.45f, f.centre[2] = 0.0f;
  f.radius2 = 0.1f * 0.1f;
  f.vertices = static_cast<int *>(calloc(kVertices, sizeof(int)));
  for (int i = 0; i < kVertices; ++i) f.vertices[f.vertexCount++] = i;
  d.forceFieldCount = 1;
  g.deformableCount = 1;
}

}  // namespace smallbody
