// PENDING-i14: the scene walk comes with the scene API.
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"

namespace ktrn {

void HTree::GatherTriangles(Scene *, HatTriangleList &) {
  HatGather g;
  g.Begin();
  geometryChecksum = g.checksum;
}

}  // namespace ktrn
