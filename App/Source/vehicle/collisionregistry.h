// The collision object registry: the cars and the trackside and loose objects that can touch
// each other. Its contact work comes with the collision issue; the dynamics manager calls it
// at its places in the step loop.
#pragma once

struct Instance;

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
  // A car's graphics were loaded or are going: its pieces and collision points follow them.
  void AddGraphics(Vehicle *vehicle);
  void RemoveGraphics(Vehicle *vehicle);
  // A piece of a car that can come off (kind 4 a wing, 5 a debris piece) is re-pivoted about
  // its own centre so it can fly free.
  void PreparePart(Instance *instance, int kind);
  void ApplyObjectRecord(const PackedRecord &record);
};

extern CollisionRegistry collisionRegistry;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
