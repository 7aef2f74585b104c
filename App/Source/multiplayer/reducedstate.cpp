// A distant car's reduced state made whole again on this node's track: the car stands square to
// the ground of the height tree under it.
#include <cmath>

#include "records/packedstate.h"
#include "vehicle/htree.h"

namespace ktrn {

void ReducedState::Expand(const uint8_t *reduced, int slot, float time, PackedRecord &record) {
  float x, y, z;
  Position(reduced, x, y, z);
  Vector3 up{0.0f, 1.0f, 0.0f};
  HTreeQuery ground{x, y, z, 2.0, 1e37, 0.0, nullptr};
  Vector3 normal;
  if (hTree.FindSurfaceNormal(ground, normal) && std::isfinite(normal.x + normal.y + normal.z) && normal.y > 0.0f)
    up = normal;
  ExpandUpright(reduced, slot, time, up, record);
}

}  // namespace ktrn
