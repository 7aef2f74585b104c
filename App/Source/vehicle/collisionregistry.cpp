#include "vehicle/collisionregistry.h"

namespace ktrn {

// No collision objects exist yet: nothing is built, touched or moved.
void CollisionRegistry::Build() {}
void CollisionRegistry::Update(double) {}
void CollisionRegistry::PostFrame(double) {}
void CollisionRegistry::ResetParts() {}
void CollisionRegistry::Reset() {}
void CollisionRegistry::AddVehicle(Vehicle *) {}
void CollisionRegistry::RemoveVehicle(Vehicle *) {}
void CollisionRegistry::UpdateVehicleBounds(Vehicle *) {}
void CollisionRegistry::AddGraphics(Vehicle *) {}
void CollisionRegistry::RemoveGraphics(Vehicle *) {}
void CollisionRegistry::PreparePart(Instance *, int) {}
void CollisionRegistry::ApplyObjectRecord(const PackedRecord &) {}

}  // namespace ktrn
