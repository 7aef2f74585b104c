// The collision object registry: the cars and the trackside and loose objects that can touch
// each other. Its contact work comes with the collision issue; the dynamics manager calls it
// at its places in the step loop.
#pragma once

namespace ktrn {

class Vehicle;
struct PackedRecord;

class CollisionRegistry {
public:
  void Build();                 // per session
  void Update(double clock);    // the 40 Hz contact step
  void PostFrame(double time);  // per frame, also while a replay is viewed
  void ResetParts();            // trackside loose objects back in place
  void Reset();
  void AddVehicle(Vehicle *vehicle);
  void RemoveVehicle(Vehicle *vehicle);
  void UpdateVehicleBounds(Vehicle *vehicle);
  void ApplyObjectRecord(const PackedRecord &record);
};

extern CollisionRegistry collisionRegistry;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
