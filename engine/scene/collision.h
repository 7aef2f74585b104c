// Collision points on instances (InstanceCollision: the application's collision registry has a
// CollisionObject of its own). A collision point is a segment fixed to its instance (a
// wheel's travel, a corner of a body); a check tests every point of one instance against the
// triangles of another instance's collision-target meshes and leaves a contact on each point
// that crossed one. Contacts also go to the actor and response callbacks (engine/scene/actor.h).
#pragma once
#include <cstdint>

struct Instance;
struct Mesh;
struct Material;
struct MeshTriangle;

enum : uint32_t {
  COLLISION_POINT_CONTACT = 0x10,
  COLLISION_POINT_ALWAYS = 0x20,   // exactly 0x20: counted as a contact at every check, never tested
  COLLISION_POINT_OFF = 0x40,      // not tested
  COLLISION_POINT_CHANGED = 0x80,  // set by Instance::SetCollisionPoint
};

// Instance::ClearCollisionContact with this index clears every point.
enum : int { COLLISION_ALL_POINTS = 0x8000000 };
// Bit of the CheckCollision flags that lets the segment test run.
enum : uint32_t { COLLISION_TEST_SEGMENTS = 0x1 };

// One contact as the engine hands it to the application and its callbacks.
struct CollisionContact {
  Instance *instance;      // owner of the collision point
  int32_t zero;
  Instance *other;         // the instance that was hit
  Mesh *mesh;              // the other instance's mesh
  Material *material;      // material of the triangle's section
  int32_t pointIndex;
  int32_t triangle;        // index in the mesh's triangle list
  int32_t userValue;       // set to the callee's user value before each callback
  float normal[3];         // world normal of the triangle
  float position[3];       // world hit position
  float depth;             // distance from the hit to the segment's end
};

struct CollisionPoint {
  uint32_t flags;
  float startLocal[3];
  float startWorld[3];
  float endLocal[3];
  float endWorld[3];
  CollisionContact contact;
};

// Input of SetCollisionPoints and SetCollisionPoint.
struct CollisionPointDef {
  float start[3];
  float end[3];
};

struct InstanceCollision {
  int32_t contactCount;
  float radius;  // largest distance from the first mesh's local centre to a start or end
  int32_t pointCount;
  CollisionPoint *points;  // owned
};

void DestroyInstanceCollision(InstanceCollision *object);
