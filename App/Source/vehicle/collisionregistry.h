// The collision object registry: the cars and the trackside and loose objects that can touch
// each other. Its contact work comes with the collision issue; the dynamics manager calls it
// at its places in the step loop.
#pragma once
#include <climits>
#include <cstdint>

struct Instance;

namespace ktrn {

class Vehicle;
struct PackedRecord;

// What a collision object stands for.
enum CollisionObjectType {
  COLLOBJ_CONE = 0,
  COLLOBJ_POST = 1,
  COLLOBJ_SIGN = 2,
  COLLOBJ_WHEEL = 3,
  COLLOBJ_WING = 4,
  COLLOBJ_PART = 5,
  COLLOBJ_SHARD = 6,
  COLLOBJ_VEHICLE = 7,
  COLLOBJ_MESH = 8,    // trigger and indicator meshes
  COLLOBJ_STATIC = 9,  // static scene objects
  COLLOBJ_NONE = 10,
};

// One thing a car can hit besides the track surface, with the bounding sphere the search grid
// files it by.
struct CollisionObject {
  int32_t activeIndex = -1;  // in the registry's active list; -1 when inactive
  int32_t stamp = INT_MAX;   // the search-grid query that last visited it
  int16_t listIndex = 0;     // within its own type's list
  int32_t recordState = 1;   // 0 changed since recorded, 1 recorded, 2 just broken off a car
  float centre[3] = {0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  int32_t type = COLLOBJ_NONE;
  void *object = nullptr;    // the Vehicle, the LoosePart or the scene instance
};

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
