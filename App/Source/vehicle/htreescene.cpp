// The drivable triangles of a loaded scene: every triangle of the height-target meshes of its
// instances, with its section's material name, in the scene's order.
#include "engine/list.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/vecmath.h"
#include "shell/trace.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"

namespace ktrn {

void HTree::GatherTriangles(Scene *scene, HatTriangleList &list, bool checksumOnly) {
  HatGather g;
  g.Begin();
  g.checksumOnly = checksumOnly;
  const int instances = scene ? scene->GetInstanceCount() : 0;
  for (int i = 0; i < instances; ++i) {
    Instance *instance = scene->GetInstance(i);
    if (!instance) continue;
    // Walked by the links, so the instance's list cursor stays where it was.
    for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
      Mesh *mesh = static_cast<Mesh *>(n->item);
      if (!(mesh->flags & MESH_HAT_TARGET)) continue;
      for (int t = 0; t < mesh->triangleCount; ++t) {
        const Material *material = mesh->GetTriangleMaterial(t);
        Vector3 p[3] = {};
        mesh->GetTriangleVertices(t, &p[0].x, &p[1].x, &p[2].x);
        GatherTriangle(g, material ? material->name : "", p[0], p[1], p[2], list);
      }
    }
  }
  geometryChecksum = g.checksum;
  if (g.refused && !checksumOnly)
    TRACE(1, "%d triangles of the track scene lie beyond any track and were left out of the height tree", g.refused);
}

}  // namespace ktrn
