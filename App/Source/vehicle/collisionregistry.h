// The collision object registry: the cars and the trackside and loose objects that can touch
// each other. Its contact work comes with the collision issue; the dynamics manager calls it
// at its places in the step loop.
#pragma once
#include <climits>
#include <cstdint>

struct Instance;
struct Scene;

namespace ktrn {

class Vehicle;
class LoosePart;
struct PackedRecord;
struct VehicleContact;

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
  Instance *instance = nullptr;  // the scene instance it moves or stands for (none for a car)
  uint8_t detached = 0;  // a car piece whose instance the registry took out of its car's tree
  uint8_t pivoted = 0;   // its mesh was re-centred about pivot (a wing or part off its car)
  float pivot[3] = {0.0f, 0.0f, 0.0f};
};

enum {
  LOOSE_TYPES = 7,            // cones .. shards
  CAR_WHEEL_PIECES = 68,      // four per car, first in the wheel list
  CAR_WING_PIECES = 34,       // two per car
  CAR_PART_PIECES = 136,      // eight per car
  REGISTRY_VEHICLES = 17,
};

// Physical parameters of a loose piece: mass, inertia about x, y, z and three collision
// parameters.
struct PieceParams {
  float mass;
  float inertia[3];
  float collision[3];
};

// The sphere about the instance's first mesh found by a 5 x 5 x 5 search around its box centre
// (offsets of 2% of the box size); false for an instance without vertices.
bool BestBoundingSphere(Instance *instance, float centre[3], float *radius);
// Steps of the 400 Hz counter between contact tests of two AI cars: 40 / rate rounded, x 10,
// kept within 10..400.
int AiContactInterval(int rate);
// One of the steward's five line instances ("XPITIN" .. "XSECTOR2") or its eighteen corner
// triggers: the steward tests every car against those itself each step.
bool IsStewardLine(const char *name);
// The type of a movable scene instance by the start of its name; COLLOBJ_NONE for none.
int MovableInstanceType(const char *name);

enum { OBJECT_RECORD_CLASS = 1, OBJECT_RECORD_BYTES = 26 };
// Where and how fast a loose object is to move: from a record, or from a piece breaking off.
struct LooseState {
  float time;         // the state's session time
  float position[3];  // world
  float angles[3];    // orientation angles
  float velocity[3];  // world
  float spin[3];      // angular velocity, world
};
// The car piece a list place stands for: the car's slot and its piece number (0..3 wheels, 4 /
// 5 wings, 6..13 body parts); false for a trackside object.
bool CarPieceOf(int type, int listIndex, int *slot, int *piece);

// A velocity component in 1/64 (limit 511.98) or 1/128 (limit 255.99): 32767 beyond the limit,
// -32767 below its negative, else rounded.
int16_t PackVelocity64(double value);
int16_t PackVelocity128(double value);
// The loose part of a loose object (types 0..6), or null.
LoosePart *PartOf(const CollisionObject &object);
// The object-state record of a loose object (types 0..5): class 1, type + 1, 26 bytes.
void PackObjectState(CollisionObject &object, int owner, PackedRecord *record);

// A spark or shard burst where a car touched something, as the special effects spawn it.
struct ContactEffect {
  float point[3];     // world
  float velocity[3];  // world: the car's, without its part along the normal for walls
  float normal[3];
  float time;
  float speed;        // the impact speed + 0.5
  uint32_t colour;    // the car's effect colour
};
// A contact effect of a car at a point (car coordinates) with an impact velocity, the normal,
// the time and the contact kind (9 and 10: the car slides along a wall); told to the
// simulation's events and returned.
ContactEffect SpawnContactEffect(const Vehicle &vehicle, const float point[3], const float impact[3],
                                 const float normal[3], float time, int kind);

class CollisionRegistry {
public:
  CollisionRegistry() = default;
  ~CollisionRegistry();
  CollisionRegistry(const CollisionRegistry &) = delete;
  CollisionRegistry &operator=(const CollisionRegistry &) = delete;

  void Build();                 // per session, from the session's scene and settings
  // Build from this scene with this `AI to AI Collision Rate`; the grid is expected to be
  // sized already. Trackside objects are filed in its resting and static lists; with corner
  // markers on, the steward's corner triggers join its timing lines among the meshes.
  void BuildFromScene(Scene *scene, int aiRate, bool cornerMarkers = false);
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
  // A piece of a car that can come off (kind 4 a wing, 5 a debris piece) was found. It keeps
  // its loaded pivot while on the car (the car's reference values are taken from it); it is
  // re-pivoted about its own centre when it breaks off and back when it is put back.
  void PreparePart(Instance *instance, int kind);
  void ApplyObjectRecord(const PackedRecord &record);
  // Only the pose of a replayed record, on the object's instance; the body is left alone.
  void ApplyPoseRecord(const PackedRecord &record);
  // A piece breaks off car slot (kind 3 wheel, 4 wing, 5 part; index within the car's pieces
  // of that kind) and flies from the given state; false when the car's graphics lack it.
  bool DetachCarPiece(int kind, const PieceParams &params, int slot, int index, const LooseState &state);
  // The pieces the damage model broke off since the last call become loose parts.
  void TakePieceLaunches();
  // A piece put back on its car leaves the collisions (wheels, wings and parts only).
  void ReleasePart(Instance *instance);
  // Ties (or unties) the loose parts of a car's fourteen pieces to its graphics' instances.
  void BindCarPieces(int slot, bool bind);
  // Every loose object's instance follows its body, except pieces still on a car in use.
  void RefreshAll();
  CollisionObject *FindSign(Instance *instance);
  // The object kind of a trackside loose object whose instance this is, or null.
  CollisionObject *FindLoose(Instance *instance);
  // The object's side of a car's contact: the reversed impulse at time t (loose objects are
  // woken; a car takes it as a contact) ...
  void Hit(CollisionObject &object, const VehicleContact &contact, float t);
  // ... and its share of the separation (factor along -normal for loose objects).
  void ApplyHit(CollisionObject &object, const VehicleContact &contact, float separation);
  // Puts the object into the state: instance, body and the active list.
  void SetState(CollisionObject &object, const LooseState &state);

  // Every object of one kind (types 0..6 the loose lists, 8 meshes, 9 statics) and its count.
  CollisionObject *List(int type, int *count);
  int Count(int type) const;
  // Into the active list, out of the grid's resting lists into its moving lists.
  void Activate(CollisionObject &object);

  CollisionObject vehicles[REGISTRY_VEHICLES];
  CollisionObject *meshes = nullptr;
  int32_t meshCount = 0;
  CollisionObject *statics = nullptr;
  int32_t staticCount = 0;
  CollisionObject *loose[LOOSE_TYPES] = {};
  int32_t looseCount[LOOSE_TYPES] = {};
  CollisionObject **active = nullptr;
  int32_t activeCount = 0;
  int32_t activeCapacity = 0;
  int32_t aiContactInterval = 10;
  double lastRecordTime = 0.0;
};

extern CollisionRegistry collisionRegistry;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
