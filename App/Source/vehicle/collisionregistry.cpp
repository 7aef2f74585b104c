/*
 * Holds the collision objects of a session (cars, loose trackside objects, car pieces, trigger
 * meshes and static walls) and keeps them filed in the shared searchGrid. BuildFromScene sizes and
 * fills the lists, and the other methods index into them. A loose object rests until SetState or
 * Hit calls Activate; Update then steps it with the cars and files it as resting again once it
 * stops. PostFrame shows the active objects and queues their records, and ApplyObjectRecord feeds
 * such records back through SetState. An active object's activeIndex is its place in active; -1
 * means it is not there.
 */
#include "vehicle/collisionregistry.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/scene/instancegeometry.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "records/records.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "vehicle/carscene.h"
#include "vehicle/dynman.h"
#include "records/packedstate.h"
#include "physics/loosepart.h"
#include "presentation/vehgraphics.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/searchgrid.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"
#include "vehicle/piecelaunchqueue.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// The steward's line instances: collision meshes of their own, never static objects.
const char *const lineInstances[] = {"XPITIN", "XPITOUT", "XFINISH", "XSECTOR1", "XSECTOR2"};

bool StartsWith(const char *name, const char *prefix, size_t n) { return strncmp(name, prefix, n) == 0; }

bool IsLineInstance(const char *name) {
  for (const char *line : lineInstances)
    if (strcmp(name, line) == 0) return true;
  return false;
}

// The steward's corner triggers, six of each kind of bend; with corner markers on they are
// trigger meshes of the registry as the timing lines are.
const char *const cornerInstances[] = {
    "XCORNERL1",  "XCORNERL2",  "XCORNERL3",  "XCORNERL4",  "XCORNERL5",  "XCORNERL6",
    "XCORNERR1",  "XCORNERR2",  "XCORNERR3",  "XCORNERR4",  "XCORNERR5",  "XCORNERR6",
    "XCORNERLR1", "XCORNERLR2", "XCORNERLR3", "XCORNERRL1", "XCORNERRL2", "XCORNERRL3",
};

bool IsCornerInstance(const char *name) {
  for (const char *corner : cornerInstances)
    if (strcmp(name, corner) == 0) return true;
  return false;
}

bool HasCollisionGeometry(Instance *instance) {
  for (PtrListNode *n = instance->meshes.head; n; n = n->next)
    if (static_cast<Mesh *>(n->item)->flags & MESH_COLLISION_TARGET) return true;
  return false;
}

// Null for a null instance and for one without meshes, so callers need only test the result.
Mesh *FirstMesh(Instance *instance) {
  return instance && instance->meshes.head ? static_cast<Mesh *>(instance->meshes.head->item) : nullptr;
}

// The positions of the mesh's vertices, x, y and z in turn.
std::vector<float> VertexPositions(Mesh *mesh) {
  std::vector<float> points;
  const int count = mesh->GetVertexCount();
  // A negative count would turn into a huge size_t, hence the floor at 0.
  points.reserve(3 * (size_t)(count > 0 ? count : 0));
  for (int v = 0; v < count; v++) {
    float q[3];
    // A vertex that cannot be read is left out whole, so the list stays in groups of three but may
    // hold fewer than count points.
    if (!mesh->GetVertexPosition(v, &q[0], &q[1], &q[2])) continue;
    points.insert(points.end(), q, q + 3);
  }
  return points;
}

// Largest distance from p to one of the points.
float FarthestPoint(const std::vector<float> &points, const float p[3]) {
  // Squared distances are compared and a single root is taken at the end. No points gives 0.
  float best = 0.0f;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    const float dx = points[i] - p[0], dy = points[i + 1] - p[1], dz = points[i + 2] - p[2];
    best = fmaxf(best, dx * dx + dy * dy + dz * dz);
  }
  return sqrtf(best);
}

// Box centre and half diagonal of the instance's own vertices; false without vertices.
bool BoxSphere(Instance *instance, float centre[3], float *radius, float size[3]) {
  float lo[3], hi[3];
  ComputeInstanceBounds(instance, lo, hi);
  // An inverted box means that no vertex widened it.
  if (lo[0] > hi[0]) return false;
  float d2 = 0.0f;
  for (int a = 0; a < 3; a++) {
    centre[a] = 0.5f * (lo[a] + hi[a]);
    size[a] = hi[a] - lo[a];
    // Sums the squared sides for the diagonal: a box of 2 x 4 x 4 gives 36, so a diagonal of 6 and
    // a radius of 3.
    d2 += size[a] * size[a];
  }
  *radius = 0.5f * sqrtf(d2);
  return true;
}

// The mean of the first mesh's vertices.
bool VertexMean(Mesh *mesh, float mean[3]) {
  // Summed in double, so that a mesh with many vertices does not lose the small terms. Unlike the
  // box centre, the mean leans towards the side with more vertices.
  double sum[3] = {0, 0, 0};
  int used = 0;
  const int count = mesh->GetVertexCount();
  for (int v = 0; v < count; v++) {
    float q[3];
    if (!mesh->GetVertexPosition(v, &q[0], &q[1], &q[2])) continue;
    for (int a = 0; a < 3; a++) sum[a] += q[a];
    used++;
  }
  if (!used) return false;
  for (int a = 0; a < 3; a++) mean[a] = (float)(sum[a] / used);
  return true;
}

// Moves every vertex of the instance's meshes by d.
void ShiftMeshVertices(Instance *instance, const float d[3]) {
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    const int count = mesh->GetVertexCount();
    for (int v = 0; v < count; v++) {
      uint8_t *p = mesh->GetVertex(v, VERTEX_LAYOUT_OWN);
      if (!p) continue;
      float xyz[3];
      // The position is the first 12 bytes of the vertex. It is copied out and back because p is
      // only a byte pointer with no promise of float alignment.
      memcpy(xyz, p, sizeof xyz);
      for (int a = 0; a < 3; a++) xyz[a] += d[a];
      memcpy(p, xyz, sizeof xyz);
    }
  }
}

// Mass; inertia x, y, z; stiffness, damping, friction of each loose type.
const double looseParams[LOOSE_TYPES][7] = {
    {2.5, 0.25, 0.2, 0.25, 1425.6, 72.0, 0.8}, {4.0, 0.5, 1.0, 0.5, 400.0, 40.0, 0.8},
    {5.0, 0.41666666666666663, 0.41666666666666663, 0.41666666666666663, 1024.0, 44.8, 0.7},
    {15.0, 0.7, 0.5, 0.5, 5625.0, 45.0, 1.0},  {10.0, 1.0, 0.5, 1.5, 3600.0, 60.0, 0.6},
    {10.0, 1.0, 0.5, 1.5, 3600.0, 60.0, 0.6},  {2.5, 0.25, 0.2, 0.25, 1425.6, 72.0, 0.8}};

// The caller owns the part; in the registry it hangs on the entry's object pointer and is deleted
// through PartOf. The class follows the type's place in the enum: a wheel is a LooseWheel, types
// from COLLOBJ_WING up are LooseDebris, the rest plain LoosePart. The table row is indexed by type
// as well, so a wheel, type 3, starts with mass 15 and stiffness 5625. For car pieces these are
// only starting values, which DetachCarPiece replaces.
LoosePart *NewPart(int type) {
  LoosePart *part;
  if (type == COLLOBJ_WHEEL) part = new LooseWheel;
  else if (type >= COLLOBJ_WING) part = new LooseDebris;
  else part = new LoosePart;
  const double *p = looseParams[type];
  part->SetMass(p[0], Vector3d(p[1], p[2], p[3]));
  part->SetCollParams(p[4], p[5], p[6]);
  return part;
}

// The sphere sits on the instance's own origin, so it must be worked out again whenever the
// instance has moved and before the object is filed in the grid. Without an instance the old
// centre and radius stay.
void LooseBounds(CollisionObject &o) {
  Instance *i = o.instance;
  if (!i) return;
  i->local.GetPosition(&o.centre[0], &o.centre[1], &o.centre[2]);
  const double r2 = GetInstanceMaxRadiusSquared(i);
  o.radius = r2 > 0.0 ? (float)sqrt(r2) : 0.0f;
}

// Ties a trackside object to its instance: the instance stops being a collision target of its
// own, and cones, posts and signs pivot about their middle so they tumble naturally.
void Attach(CollisionObject &o, Instance *instance) {
  o.instance = instance;
  Mesh *first = FirstMesh(instance);
  // Only the first mesh loses the flag.
  if (first) first->flags &= ~MESH_COLLISION_TARGET;
  if (o.type == COLLOBJ_CONE || o.type == COLLOBJ_POST || o.type == COLLOBJ_SIGN) {
    float boxCentre[3], radius, size[3], mean[3];
    if (first && BoxSphere(instance, boxCentre, &radius, size) && VertexMean(first, mean)) {
      // Weight of the box centre against the vertex mean. With a box centre at height 0.5 and a
      // mean of 0.3, a cone pivots at 0.7 * 0.5 + 0.3 * 0.3 = 0.44 and a sign at 0.35 * 0.5 + 0.65
      // * 0.3 = 0.37.
      const float box = o.type == COLLOBJ_SIGN ? 0.35f : 0.7f;
      float c[3], back[3];
      for (int a = 0; a < 3; a++) {
        c[a] = box * boxCentre[a] + (1.0f - box) * mean[a];
        back[a] = -c[a];
      }
      // The instance moves by c and its vertices by -c, so the mesh point c becomes the new
      // origin. Doing only one of the two would displace the object.
      instance->Translate(c[0], c[1], c[2]);
      ShiftMeshVertices(instance, back);
      first->UpdateBounds(true);
    }
  }
  // The start pose is taken after the pivot has moved, so that ResetToStart, here and in
  // ResetParts, returns to the shifted origin. Collision points also come after the vertex shift,
  // because that shift changes the vertices themselves. Trigger and polygon meshes have no part
  // and skip this.
  if (LoosePart *part = PartOf(o)) {
    part->instance = instance;
    instance->UpdateWorld(true);
    instance->local.GetPosition(&part->startPosition[0], &part->startPosition[1], &part->startPosition[2]);
    instance->GetOrientation(&part->startAngles[0], &part->startAngles[1], &part->startAngles[2]);
    float at[3];
    part->ResetToStart(at);
    part->BuildCollisionPoints();
  }
  if (o.type == COLLOBJ_MESH) {
    float size[3];
    // A mesh without vertices still gets a place, as a point at the instance's position.
    if (!BoxSphere(instance, o.centre, &o.radius, size)) {
      instance->GetPosition(&o.centre[0], &o.centre[1], &o.centre[2]);
      o.radius = 0.0f;
    }
  } else {
    LooseBounds(o);
  }
  // Whatever is attached starts at rest; the sphere must be set by now because the grid files
  // objects by it.
  searchGrid.InsertResting(&o);
}

}  // namespace

namespace {

// The car's graphics instance of one of its pieces (0..3 wheels, 4 / 5 wings, 6..13 parts).
Instance *PieceInstance(VehGraphics &g, int piece) {
  if (piece >= 0 && piece < GRAPHICS_WHEELS) return g.wheels[piece].tyre.instance;
  if (piece == 4) return g.frontWing.instance;
  if (piece == 5) return g.rearWing.instance;
  if (piece >= 6 && piece < 6 + GRAPHICS_DEBRIS) return g.debris[piece - 6].instance;
  return nullptr;
}

GraphicsPart *PiecePart(VehGraphics &g, int piece) {
  if (piece >= 0 && piece < GRAPHICS_WHEELS) return &g.wheels[piece].tyre;
  if (piece == 4) return &g.frontWing;
  if (piece == 5) return &g.rearWing;
  if (piece >= 6 && piece < 6 + GRAPHICS_DEBRIS) return &g.debris[piece - 6];
  return nullptr;
}

// 4 wheels, 2 wings and 8 body parts. CarPieceOf and PiecePlace use the same split, so the three
// must change together.
enum { CAR_PIECES = 14 };

}  // namespace

namespace {

// A wing or body part pivots about a blend of its box centre and its vertex mean once it flies
// free, so it tumbles naturally; put back, it takes its loaded pivot again.
void PivotPiece(CollisionObject &o, bool free) {
  Instance *instance = o.instance;
  Mesh *first = FirstMesh(instance);
  // The comparison with pivoted makes repeated calls harmless: without it a second call would
  // shift the vertices twice.
  if (!first || (o.type != COLLOBJ_WING && o.type != COLLOBJ_PART) || (o.pivoted != 0) == free) return;
  if (free) {
    float boxCentre[3], radius, size[3], mean[3];
    if (!BoxSphere(instance, boxCentre, &radius, size) || !VertexMean(first, mean)) return;
    // The offset is kept in the object, because putting the piece back must add exactly what was
    // subtracted; working it out anew from shifted vertices would give another value. The instance
    // itself is not moved here: SetState or ReleasePart goes on to set its pose.
    for (int a = 0; a < 3; a++) o.pivot[a] = 0.7f * boxCentre[a] + 0.3f * mean[a];
  }
  float d[3];
  for (int a = 0; a < 3; a++) d[a] = free ? -o.pivot[a] : o.pivot[a];
  ShiftMeshVertices(instance, d);
  first->UpdateBounds(true);
  o.pivoted = free ? 1 : 0;
}

}  // namespace


// Corner triggers count here whether or not corner markers are on, unlike in BuildFromScene, where
// the setting decides.
bool IsStewardLine(const char *name) { return name && (IsLineInstance(name) || IsCornerInstance(name)); }

// The type test is what makes the cast valid: object points to a LoosePart for loose types, but to
// a Vehicle for cars and to an Instance for meshes and statics.
LoosePart *PartOf(const CollisionObject &object) {
  return object.type >= 0 && object.type < LOOSE_TYPES ? static_cast<LoosePart *>(object.object) : nullptr;
}

// Only the start of the name decides, case-sensitively: "CONE12" is a cone, while "XCONE" is
// COLLOBJ_NONE. BuildFromScene also asks this for instances without the movable flag, where only
// the COLLOBJ_MESH answer changes how they are listed.
int MovableInstanceType(const char *name) {
  if (StartsWith(name, "DSPOLY", 6) || StartsWith(name, "DSINDICATOR", 11)) return COLLOBJ_MESH;
  if (StartsWith(name, "DSCONE", 6) || StartsWith(name, "CONE", 4)) return COLLOBJ_CONE;
  if (StartsWith(name, "POST", 4)) return COLLOBJ_POST;
  if (StartsWith(name, "SIGN", 4)) return COLLOBJ_SIGN;
  if (StartsWith(name, "WHEEL", 5)) return COLLOBJ_WHEEL;
  if (StartsWith(name, "WING", 4)) return COLLOBJ_WING;
  if (StartsWith(name, "PART", 4)) return COLLOBJ_PART;
  if (StartsWith(name, "SHARD", 4)) return COLLOBJ_SHARD;  // four characters: "SHAR" is enough
  return COLLOBJ_NONE;
}

// The interval is inversely proportional to the rate, in tens, and held within 10 to 400. A rate
// of 3 gives 40 / 3 = 13.3, rounded to 13, so 130. A rate of 100 rounds to 0 and is raised to 10.
// Zero or a negative rate takes the longest interval, which also avoids the division by zero.
int AiContactInterval(int rate) {
  if (rate <= 0) return 400;
  int steps = (int)lround(40.0 / rate) * 10;
  if (steps < 10) steps = 10;
  if (steps > 400) steps = 400;
  return steps;
}

bool BestBoundingSphere(Instance *instance, float centre[3], float *radius) {
  Mesh *first = FirstMesh(instance);
  float size[3];
  if (!first || !BoxSphere(instance, centre, radius, size)) return false;
  // The vertices are gathered once for the 125 trial centres.
  const std::vector<float> points = VertexPositions(first);
  // Tries centres on a 5 x 5 x 5 pattern with steps of 2% of the box size: a side of 10 starts
  // with offsets from -0.4 to 0.4. An improvement is written straight into centre, so later trials
  // step from the best centre so far. The half diagonal from BoxSphere is the starting radius, and
  // it can only shrink.
  for (int a = 0; a < 5; a++) {
    const float x = centre[0] + (a - 2) * 0.02f * size[0];
    for (int b = 0; b < 5; b++) {
      const float y = centre[1] + (b - 2) * 0.02f * size[1];
      for (int c = 0; c < 5; c++) {
        const float p[3] = {x, y, centre[2] + (c - 2) * 0.02f * size[2]};
        const float r = FarthestPoint(points, p);
        if (r < *radius) {
          memcpy(centre, p, sizeof p);
          *radius = r;
        }
      }
    }
  }
  return true;
}

// The grid may be gone already at exit: only the arrays are freed here.
CollisionRegistry::~CollisionRegistry() {
  for (int t = 0; t < LOOSE_TYPES; t++) {
    // The parts are reached through the list entries, so they must go before the array that holds
    // the entries.
    for (int n = 0; n < looseCount[t]; n++) delete PartOf(loose[t][n]);
    delete[] loose[t];
  }
  delete[] meshes;
  delete[] statics;
  delete[] active;
}

// Takes the scene that SetCarScene last stored, so that call has to come first. With a null scene
// the car pieces and vehicle entries are still built.
void CollisionRegistry::Build() {
  TRACE(2, "Entered CollisionRegistry::Build()");
  BuildFromScene(GetCarScene(), playerFile.aiToAICollisionRate.value, playerFile.cornerMarkers.value != 0);
}

void CollisionRegistry::BuildFromScene(Scene *scene, int aiRate, bool cornerMarkers) {
  // A trigger of the steward is a mesh of the registry, never a wall.
  const auto trigger = [cornerMarkers](const char *name) {
    return IsLineInstance(name) || (cornerMarkers && IsCornerInstance(name));
  };
  // The old lists must leave the grid before new ones replace them, because the grid keeps
  // pointers to their entries.
  Reset();
  for (int k = 0; k < REGISTRY_VEHICLES; k++) {
    vehicles[k] = CollisionObject();
    // The vehicles array is indexed by slot number, and AddVehicle, RemoveVehicle and
    // UpdateVehicleBounds rely on that.
    vehicles[k].listIndex = (int16_t)k;
    vehicles[k].type = COLLOBJ_VEHICLE;
    vehicles[k].object = &slots[k].vehicle;
  }
  // The dedicated server searches no scene for trackside objects (it loads none).
  const int roots = scene && !sessionRole.InServerRole() ? scene->GetInstanceCount() : 0;

  // First pass: how many of each kind.
  int counts[LOOSE_TYPES] = {0, 0, 0, CAR_WHEEL_PIECES, CAR_WING_PIECES, CAR_PART_PIECES, 0};
  int meshTotal = 0, staticTotal = 0;
  // These conditions must stay the same as in the second pass, which fills the arrays without
  // checking their size.
  for (int r = 0; r < roots; r++) {
    Instance *i = scene->GetInstance(r);
    if (i->flags & INSTANCE_MOVABLE) {
      const int type = MovableInstanceType(i->name);
      if (type == COLLOBJ_MESH) meshTotal++;
      else if (type < LOOSE_TYPES) counts[type]++;
    } else if (MovableInstanceType(i->name) == COLLOBJ_MESH) {
      meshTotal++;
    } else if (HasCollisionGeometry(i) && !trigger(i->name)) {
      staticTotal++;
    }
  }
  // The lines are looked up by name and counted on their own, since the loop above leaves
  // unmovable ones out of the statics and appendMesh adds them later.
  for (const char *line : lineInstances)
    if (scene && scene->FindInstance(line, nullptr)) meshTotal++;
  if (cornerMarkers)
    for (const char *corner : cornerInstances)
      if (scene && scene->FindInstance(corner, nullptr)) meshTotal++;

  for (int t = 0; t < LOOSE_TYPES; t++) {
    looseCount[t] = counts[t];
    loose[t] = counts[t] ? new CollisionObject[counts[t]] : nullptr;
    for (int n = 0; n < counts[t]; n++) {
      loose[t][n].type = t;
      // The place in the list travels in the object's records, and ApplyObjectRecord finds the
      // object by it. Lists that exchange records therefore need the same order.
      loose[t][n].listIndex = (int16_t)n;
      loose[t][n].object = NewPart(t);
    }
  }
  meshes = meshTotal ? new CollisionObject[meshTotal] : nullptr;
  statics = staticTotal ? new CollisionObject[staticTotal] : nullptr;

  // Second pass: the objects, in scene order; car pieces keep the first places of their lists.
  int filled[LOOSE_TYPES] = {0, 0, 0, CAR_WHEEL_PIECES, CAR_WING_PIECES, CAR_PART_PIECES, 0};
  meshCount = staticCount = 0;
  for (int r = 0; r < roots; r++) {
    Instance *i = scene->GetInstance(r);
    const int type = MovableInstanceType(i->name);
    if (i->flags & INSTANCE_MOVABLE) {
      // Movable instances with an unlisted name were not counted, so they must not reach the
      // arrays below.
      if (type == COLLOBJ_NONE) continue;
      if (Mesh *first = FirstMesh(i)) first->flags &= ~MESH_COLLISION_TARGET;
      CollisionObject &o = type == COLLOBJ_MESH ? meshes[meshCount] : loose[type][filled[type]];
      if (type == COLLOBJ_MESH) {
        o.type = COLLOBJ_MESH;
        o.listIndex = (int16_t)meshCount++;
      } else {
        filled[type]++;
      }
      Attach(o, i);
    } else if (type == COLLOBJ_MESH) {
      CollisionObject &o = meshes[meshCount];
      o.type = COLLOBJ_MESH;
      o.listIndex = (int16_t)meshCount++;
      Attach(o, i);
    } else if (HasCollisionGeometry(i) && !trigger(i->name)) {
      // Statics do not go through Attach: they keep their collision flag and their pivot, and are
      // filed in the static part of the grid.
      CollisionObject &o = statics[staticCount];
      o.type = COLLOBJ_STATIC;
      o.listIndex = (int16_t)staticCount++;
      o.instance = i;
      o.object = i;
      // Without vertices there is no sphere, so the instance's position serves as the centre.
      if (!BestBoundingSphere(i, o.centre, &o.radius)) i->GetPosition(&o.centre[0], &o.centre[1], &o.centre[2]);
      searchGrid.InsertStatic(&o);
    }
  }
  const auto appendMesh = [&](const char *name) {
    // A missing instance is skipped, just as the first pass did not count it.
    Instance *i = scene ? scene->FindInstance(name, nullptr) : nullptr;
    if (!i) return;
    CollisionObject &o = meshes[meshCount];
    o.type = COLLOBJ_MESH;
    o.listIndex = (int16_t)meshCount++;
    o.object = i;
    Attach(o, i);
  };
  for (const char *line : lineInstances) appendMesh(line);
  if (cornerMarkers)
    for (const char *corner : cornerInstances) appendMesh(corner);
  // Attach sets only the instance, so meshes found in the scene loop get their object pointer
  // here.
  for (int n = 0; n < meshCount; n++) meshes[n].object = meshes[n].instance;

  // Room for every object at once. Activate takes an object only when it is not in the list yet,
  // so the entries cannot outgrow this.
  activeCapacity = REGISTRY_VEHICLES + meshCount + staticCount;
  for (int t = 0; t < LOOSE_TYPES; t++) activeCapacity += looseCount[t];
  active = new CollisionObject *[activeCapacity];
  activeCount = 0;
  aiContactInterval = AiContactInterval(aiRate);
}

// Also serves before the first objects exist, as the loops then run over zero counts. Loose
// entries are taken out of both the resting and the moving list because either may hold them, and
// before their memory goes, or the grid would keep dangling pointers. The vehicles array is a
// member and stays.
void CollisionRegistry::Reset() {
  for (int t = 0; t < LOOSE_TYPES; t++) {
    for (int n = 0; n < looseCount[t]; n++) {
      searchGrid.RemoveResting(&loose[t][n]);
      searchGrid.RemoveMoving(&loose[t][n]);
      delete PartOf(loose[t][n]);
    }
    delete[] loose[t];
    loose[t] = nullptr;
    looseCount[t] = 0;
  }
  for (int n = 0; n < meshCount; n++) searchGrid.RemoveResting(&meshes[n]);
  delete[] meshes;
  meshes = nullptr;
  meshCount = 0;
  for (int n = 0; n < staticCount; n++) searchGrid.RemoveStatic(&statics[n]);
  delete[] statics;
  statics = nullptr;
  staticCount = 0;
  delete[] active;
  active = nullptr;
  activeCount = activeCapacity = 0;
}

// An unknown type gives null and a count of 0. A null count pointer is allowed.
CollisionObject *CollisionRegistry::List(int type, int *count) {
  int n = 0;
  CollisionObject *list = nullptr;
  if (type >= 0 && type < LOOSE_TYPES) {
    list = loose[type];
    n = looseCount[type];
  } else if (type == COLLOBJ_MESH) {
    list = meshes;
    n = meshCount;
  } else if (type == COLLOBJ_STATIC) {
    list = statics;
    n = staticCount;
  } else if (type == COLLOBJ_VEHICLE) {
    list = vehicles;
    n = REGISTRY_VEHICLES;
  }
  if (count) *count = n;
  return list;
}

int CollisionRegistry::Count(int type) const {
  if (type >= 0 && type < LOOSE_TYPES) return looseCount[type];
  if (type == COLLOBJ_MESH) return meshCount;
  if (type == COLLOBJ_STATIC) return staticCount;
  if (type == COLLOBJ_VEHICLE) return REGISTRY_VEHICLES;
  return 0;
}

void CollisionRegistry::Activate(CollisionObject &o) {
  // An object that is already active is left alone, so it cannot be entered twice.
  if (o.activeIndex >= 0 || activeCount >= activeCapacity) return;
  o.activeIndex = activeCount;
  active[activeCount++] = &o;
  // It leaves the resting list before it joins the moving one, so the grid does not hold it in
  // both.
  searchGrid.RemoveResting(&o);
  searchGrid.InsertMoving(&o);
}

namespace {

int16_t PackLimited(double value, double scale, double limit) {
  // Written as a negated test so that NaN lands here too and is told apart by the second
  // comparison. Without it NaN would reach lround, whose result is then unspecified.
  if (!(value <= limit)) return value > limit ? 32767 : 0;  // NaN packs as 0
  if (value < -limit) return -32767;
  return (int16_t)lround(value * scale);
}

void PutI16(uint8_t *p, int16_t v) {
  p[0] = (uint8_t)((uint16_t)v & 0xFF);
  p[1] = (uint8_t)((uint16_t)v >> 8);
}

int16_t GetI16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

}  // namespace

// Steps of 1/64: 10.5 packs as 672. The limit lies just inside the 16-bit range, since 511.98 * 64
// = 32766.72 rounds to 32767.
int16_t PackVelocity64(double value) { return PackLimited(value, 64.0, 511.98); }
// Steps of 1/128, for spin: half the range at twice the resolution. Here 255.99 * 128 is again
// 32766.72.
int16_t PackVelocity128(double value) { return PackLimited(value, 128.0, 255.99); }

// Fills a record from the part's body. Payload offsets are the list index at 0, position at 2,
// rotation at 10, velocity at 14 and spin at 20, with two bytes for each velocity or spin
// component. DecodePose and ApplyObjectRecord read the same offsets, so a change here must be made
// there as well. Shards and objects without a part write nothing, and neither does a null record.
void PackObjectState(CollisionObject &o, int owner, PackedRecord *r) {
  LoosePart *part = PartOf(o);
  if (!part || !r || o.type > COLLOBJ_PART) return;
  // The state before this record goes into its header, while the object is marked 1, which
  // PostFrame takes as already queued.
  const int previous = o.recordState;
  o.recordState = 1;
  // The type is stored plus one, and DecodePose takes the one off again. updateTime comes back as
  // the record's value, the time of the state.
  r->SetHeader(OBJECT_RECORD_CLASS, o.type + 1, OBJECT_RECORD_BYTES, owner, part->updateTime, previous);
  uint8_t *p = r->payload;
  memset(p, 0, OBJECT_RECORD_BYTES);
  PutI16(p, o.listIndex);
  const RigidBody &b = part->body;
  PackedPosition pos;
  pos.Pack((float)b.position.x, (float)b.position.y, (float)b.position.z);
  pos.Write(p + 2);
  Matrix3 m;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m.m[i][j] = (float)b.orientation.m[i][j];
  Quaternion q;
  MatrixToQuaternion(m, q);
  const float packed[4] = {q.x, q.y, q.z, q.w};
  WriteWord(p + 10, PackedRotation::Pack(packed));
  const double v[3] = {b.velocity.x, b.velocity.y, b.velocity.z};
  const double w[3] = {b.angularVelocity.x, b.angularVelocity.y, b.angularVelocity.z};
  for (int a = 0; a < 3; a++) {
    PutI16(p + 14 + 2 * a, PackVelocity64(v[a]));
    PutI16(p + 20 + 2 * a, PackVelocity128(w[a]));
  }
}

namespace {

// The pose a record carries: position and orientation angles; false for a record too short or
// of no loose type.
bool DecodePose(const PackedRecord &r, int *type, int *index, float position[3], Matrix3d *orientation) {
  *type = r.GetType() - 1;
  // Type and length are checked before the payload is read. The index is not checked here, because
  // its range depends on the registry's lists; both callers do that.
  if (*type < 0 || *type > COLLOBJ_PART || r.GetLength() < OBJECT_RECORD_BYTES || !r.HasValidLength()) return false;
  const uint8_t *p = r.payload;
  *index = GetI16(p);
  PackedPosition pos;
  pos.Read(p + 2);
  pos.Unpack(position[0], position[1], position[2]);
  float packed[4];
  PackedRotation::Unpack(ReadWord(p + 10), packed);
  Quaternion q;
  q.x = packed[0];
  q.y = packed[1];
  q.z = packed[2];
  q.w = packed[3];
  Matrix3 m;
  QuaternionToMatrix(q, m);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) orientation->m[i][j] = m.m[i][j];
  return true;
}

}  // namespace

// Takes over an object's full state. The index is checked against the list first, and a car piece
// that is not active yet is detached from its car before SetState gives it the pose, velocity and
// spin of the record.
void CollisionRegistry::ApplyObjectRecord(const PackedRecord &r) {
  int type, index;
  float position[3];
  Matrix3d orientation;
  if (!DecodePose(r, &type, &index, position, &orientation)) return;
  if (index < 0 || index >= looseCount[type]) return;
  CollisionObject &o = loose[type][index];
  LoosePart *part = PartOf(o);
  if (!part) return;
  int slot, piece;
  // An active piece has already been through this, so it only gets the new state.
  if (CarPieceOf(type, index, &slot, &piece) && o.activeIndex < 0) {
    // The piece came off a car elsewhere: it leaves this car's tree too, or, when the car's
    // graphics lack it, there is nothing to show and the record is dropped.
    VehGraphics &g = slots[slot].vehicle.graphics;
    Instance *i = PieceInstance(g, piece);
    if (!i) return;
    if (o.instance != i) {
      o.instance = i;
      part->instance = i;
      o.detached = 0;
      if (Mesh *m = FirstMesh(i)) m->flags &= ~MESH_COLLISION_TARGET;
    }
    // DetachChild returns 0 on success, and only then is the piece marked as off the tree.
    if (i->parent && i->parent->DetachChild(i) == 0) o.detached = 1;
    PivotPiece(o, true);
    // Built after the pivot shift, which moves the vertices, and only when the part has none yet.
    if (!part->pointCount) part->BuildCollisionPoints();
    slots[slot].vehicle.DetachPart(piece);
  }
  // Without an instance there is nothing to place, for instance a loose entry that was never
  // attached.
  if (!part->instance) return;
  const uint8_t *p = r.payload;
  LooseState s;
  s.time = r.value;
  memcpy(s.position, position, sizeof s.position);
  const Vector3d angles = orientation.ToEuler();
  s.angles[0] = (float)angles.x, s.angles[1] = (float)angles.y, s.angles[2] = (float)angles.z;
  for (int a = 0; a < 3; a++) {
    // Undoes PackVelocity64 and PackVelocity128: 672 / 64 gives 10.5 again.
    s.velocity[a] = GetI16(p + 14 + 2 * a) / 64.0f;
    s.spin[a] = GetI16(p + 20 + 2 * a) / 128.0f;
  }
  SetState(o, s);
}

// Moves only the instance on screen: body, active list and grid stay as they are, so the object
// does not start to simulate. A piece still on its car is skipped, because the car's tree places
// it.
void CollisionRegistry::ApplyPoseRecord(const PackedRecord &r) {
  int type, index;
  float position[3];
  Matrix3d orientation;
  if (!DecodePose(r, &type, &index, position, &orientation)) return;
  if (index < 0 || index >= looseCount[type]) return;
  CollisionObject &o = loose[type][index];
  int slot, piece;
  if (CarPieceOf(type, index, &slot, &piece) && slots[slot].vehicle.IsPieceAttached(piece)) return;
  if (!o.instance) return;
  const Vector3d angles = orientation.ToEuler();
  o.instance->SetPositionOrientation(position[0], position[1], position[2], (float)angles.x, (float)angles.y,
                                     (float)angles.z);
}

namespace {

// Falls back to owner 0 when there is no player slot or it has no valid index.
int LocalOwner() { return dynMan.playerSlot && dynMan.playerSlot->slotIndex >= 0 ? dynMan.playerSlot->slotIndex : 0; }

void QueueState(CollisionObject &o) {
  // Tested before Alloc, so that no outgoing record is used up for an object that cannot fill one.
  if (o.type > COLLOBJ_PART) return;  // shards, cars and meshes have no record
  PackObjectState(o, LocalOwner(), outgoingRecords.Alloc());
}

}  // namespace

namespace {

// A slot takes part when the dynamics manager lists it among the session's cars (the safety car
// when the session has one); the other slots hold whatever their last session left.
bool InSession(int k) {
  // The safety car is decided by its own count, not by the list of used slots.
  if (k == SAFETY_CAR_SLOT) return dynMan.safetyCarCount > 0;
  const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  for (int i = 0; i < used; ++i)
    if (dynMan.order[i] == &slots[k]) return true;
  return false;
}

}  // namespace

// One step of the registry. Launched pieces come first so that they are stepped in this same call,
// then the cars move and are filed, and last the active loose objects move. Objects that stop are
// queued for a last record and go back to the resting list.
void CollisionRegistry::Update(double clock) {
  if (pieceLaunches.count) TakePieceLaunches();
  // The moving list is rebuilt from nothing at each step, so everything still moving has to be
  // inserted again below.
  searchGrid.ClearMoving();
  // The cars move every step: each car of the session whose slot runs its dynamics is advanced
  // to the step's time, then filed afresh by its bounding sphere. Ghosts touch nothing.
  for (int k = 0; k < REGISTRY_VEHICLES; k++) {
    CollisionObject &car = vehicles[k];
    Vehicle *v = static_cast<Vehicle *>(car.object);
    if (!v || v->control < CONTROL_PLAYER || v->control > CONTROL_REPLAY) continue;
    // The dedicated-server program steps no car: its cars move only by the states their peers send.
    const bool stepped = !sessionRole.IsServerProgram() || v->control == CONTROL_REMOTE;
    if (stepped && (slots[k].flags & SLOT_DYNAMICS) && InSession(k)) v->StepDynamics(clock);
    // Also true for NaN. A car without a usable radius is not filed, so a search of the grid does
    // not find it.
    if (!(v->boundingRadius > 0.0f)) continue;
    car.centre[0] = v->position.x;
    car.centre[1] = v->position.y;
    car.centre[2] = v->position.z;
    car.radius = v->boundingRadius;
    searchGrid.InsertMoving(&car);
  }
  const bool simple = playerFile.simpleDebrisCollisions.value != 0;
  int i = 0;
  while (i < activeCount) {
    CollisionObject &o = *active[i];
    LoosePart *part = PartOf(o);
    bool live = true;
    if (part) {
      float at[3];
      live = part->Update((float)clock, at, simple);
      // The part has just moved its instance, so the sphere is renewed before the object is filed
      // by it.
      LooseBounds(o);
    }
    if (live) {
      searchGrid.InsertMoving(&o);
      i++;
      continue;
    }
    // Queues the state in which the object came to rest.
    QueueState(o);
    // The last entry takes its place and is stepped next, in this same pass.
    active[i] = active[--activeCount];
    active[i]->activeIndex = i;
    // This has to follow the line above: when o was itself the last entry, that line has just
    // written i back into it.
    o.activeIndex = -1;
    searchGrid.RemoveMoving(&o);
    searchGrid.InsertResting(&o);
  }
}

// Does nothing while a replay is viewed. During recording all active objects are queued whenever
// more than 0.3 has passed since lastRecordTime. Between those moments, and outside recording,
// only objects whose recordState is not 1 are queued: 2 after DetachCarPiece, 0 after ApplyHit.
// Packing sets it to 1, so one change is queued once.
void CollisionRegistry::PostFrame(double time) {
  if (game.replayMode == REPLAY_VIEWING) return;
  for (int i = 0; i < activeCount; i++)
    if (LoosePart *part = PartOf(*active[i])) part->ShowAt((float)time);
  if (game.replayMode == REPLAY_RECORDING && time > lastRecordTime + 0.3) {
    lastRecordTime = time;
    for (int i = 0; i < activeCount; i++) QueueState(*active[i]);
    return;
  }
  for (int i = 0; i < activeCount; i++)
    if (active[i]->recordState != 1) QueueState(*active[i]);
}

void CollisionRegistry::ResetParts() {
  for (int t = 0; t < LOOSE_TYPES; t++) {
    // Car pieces keep the first places of their lists and stay where they are.
    const int first = t == COLLOBJ_WHEEL ? CAR_WHEEL_PIECES
                      : t == COLLOBJ_WING ? CAR_WING_PIECES
                      : t == COLLOBJ_PART ? CAR_PART_PIECES
                                          : 0;
    for (int n = first; n < looseCount[t]; n++) {
      CollisionObject &o = loose[t][n];
      LoosePart *part = PartOf(o);
      if (!part) continue;
      float at[3];
      // Back to the pose that Attach stored after it had moved the pivot.
      part->ResetToStart(at);
      part->restTime = FLT_MAX;
      if (part->instance) part->instance->SetVisibility(1, 1, 0);
      if (o.activeIndex >= 0) {
        const int i = o.activeIndex;
        // The last active entry fills the gap. o's own index is cleared only afterwards, because o
        // may be that last entry.
        active[i] = active[--activeCount];
        active[i]->activeIndex = i;
        o.activeIndex = -1;
        searchGrid.RemoveMoving(&o);
      } else {
        searchGrid.RemoveResting(&o);
      }
      LooseBounds(o);
      // Filed with the sphere of the start pose, after the entry under the old pose is gone.
      searchGrid.InsertResting(&o);
    }
  }
}

// Turns a list place into a car slot and piece number, the reverse of PiecePlace. Wheel 9 is slot
// 2, piece 1; wing 5 is slot 2, piece 5; part 19 is slot 2, piece 6 + 3 = 9. False, with the
// outputs untouched, for trackside objects, which lie behind the car pieces. Either output pointer
// may be null.
bool CarPieceOf(int type, int n, int *slot, int *piece) {
  int s = -1, p = -1;
  if (type == COLLOBJ_WHEEL && n >= 0 && n < CAR_WHEEL_PIECES) s = n / 4, p = n % 4;
  else if (type == COLLOBJ_WING && n >= 0 && n < CAR_WING_PIECES) s = n / 2, p = 4 + n % 2;
  else if (type == COLLOBJ_PART && n >= 0 && n < CAR_PART_PIECES) s = n / 8, p = 6 + n % 8;
  if (s < 0) return false;
  if (slot) *slot = s;
  if (piece) *piece = p;
  return true;
}

namespace {

// The list place of car slot's piece: its type and index.
void PiecePlace(int slot, int piece, int *type, int *index) {
  // Slot 2, piece 9 gives part 8 * 2 + 9 - 6 = 19.
  if (piece < 4) *type = COLLOBJ_WHEEL, *index = 4 * slot + piece;
  else if (piece < 6) *type = COLLOBJ_WING, *index = 2 * slot + piece - 4;
  else *type = COLLOBJ_PART, *index = 8 * slot + piece - 6;
}

}  // namespace

// Out of the active list, the moving and the resting lists.
static void Unfile(CollisionRegistry &r, CollisionObject &o) {
  if (o.activeIndex >= 0) {
    const int i = o.activeIndex;
    r.active[i] = r.active[--r.activeCount];
    r.active[i]->activeIndex = i;
    // Cleared last, since the line above writes to this same object when it was the final active
    // entry.
    o.activeIndex = -1;
    searchGrid.RemoveMoving(&o);
  } else {
    searchGrid.RemoveResting(&o);
  }
}

// Ties the slot's entry to this vehicle and copies its sphere. It is not filed here; Update
// inserts the car in its next step.
void CollisionRegistry::AddVehicle(Vehicle *vehicle) {
  if (!vehicle || vehicle->slotIndex < 0 || vehicle->slotIndex >= REGISTRY_VEHICLES) return;
  vehicles[vehicle->slotIndex].object = vehicle;
  UpdateVehicleBounds(vehicle);
}

void CollisionRegistry::RemoveVehicle(Vehicle *vehicle) {
  if (!vehicle || vehicle->slotIndex < 0 || vehicle->slotIndex >= REGISTRY_VEHICLES) return;
  CollisionObject &car = vehicles[vehicle->slotIndex];
  searchGrid.RemoveMoving(&car);
  // The entry keeps its object pointer, and the zero radius leaves it without extent until Update
  // or UpdateVehicleBounds copies one again.
  car.radius = 0.0f;
}

void CollisionRegistry::UpdateVehicleBounds(Vehicle *vehicle) {
  if (!vehicle || vehicle->slotIndex < 0 || vehicle->slotIndex >= REGISTRY_VEHICLES) return;
  CollisionObject &car = vehicles[vehicle->slotIndex];
  car.centre[0] = vehicle->position.x;
  car.centre[1] = vehicle->position.y;
  car.centre[2] = vehicle->position.z;
  car.radius = vehicle->boundingRadius;
}

void CollisionRegistry::AddGraphics(Vehicle *vehicle) {
  if (vehicle) BindCarPieces(vehicle->slotIndex, true);
}

void CollisionRegistry::RemoveGraphics(Vehicle *vehicle) {
  if (vehicle) BindCarPieces(vehicle->slotIndex, false);
}

void CollisionRegistry::PreparePart(Instance *, int) {}

// Ties the slot's list entries to the car's graphics instances, or lets go of them. Existing ties
// are undone first, so binding again after new graphics were loaded picks up the new instances.
// Pieces the graphics lack stay without an instance.
void CollisionRegistry::BindCarPieces(int slot, bool bind) {
  if (slot < 0 || slot >= REGISTRY_VEHICLES) return;
  VehGraphics &g = slots[slot].vehicle.graphics;
  for (int piece = 0; piece < CAR_PIECES; piece++) {
    int type, index;
    PiecePlace(slot, piece, &type, &index);
    // Holds before the lists are built, when the counts are still 0.
    if (index >= looseCount[type]) continue;
    CollisionObject &o = loose[type][index];
    LoosePart *part = PartOf(o);
    if (!part) continue;
    if (o.instance) {
      Unfile(*this, o);
      // A piece lying off its car was taken out of the car's tree: it goes with the car's
      // graphics. One still on the car went with the car's root already.
      if (o.detached && !bind) Instance::Destroy(o.instance);
      if (o.detached && bind) continue;
      o.detached = 0;
      // The instance belongs to the car's graphics or was just destroyed, so neither the entry nor
      // its part may keep the pointer.
      o.instance = nullptr;
      part->instance = nullptr;
    }
    if (!bind) continue;
    Instance *i = PieceInstance(g, piece);
    if (!i) continue;
    o.instance = i;
    part->instance = i;
    if (Mesh *first = FirstMesh(i)) first->flags &= ~MESH_COLLISION_TARGET;
  }
}

// Sets one piece of a car flying with the given mass, contact values and state. False when slot,
// kind or index is out of range, the lists are not built or the graphics have no such piece;
// nothing has changed then.
bool CollisionRegistry::DetachCarPiece(int kind, const PieceParams &params, int slot, int index,
                                        const LooseState &state) {
  if (slot < 0 || slot >= REGISTRY_VEHICLES) return false;
  // Piece numbers run through the kinds: wheels from 0, wings from 4, parts from 6. Wing index 1
  // is therefore piece 5.
  const int first = kind == COLLOBJ_WHEEL ? 0 : kind == COLLOBJ_WING ? 4 : kind == COLLOBJ_PART ? 6 : -1;
  const int span = kind == COLLOBJ_WHEEL ? 4 : kind == COLLOBJ_WING ? 2 : 8;
  if (first < 0 || index < 0 || index >= span) return false;
  const int piece = first + index;
  int type, n;
  PiecePlace(slot, piece, &type, &n);
  if (n >= looseCount[type]) return false;
  CollisionObject &o = loose[type][n];
  LoosePart *part = PartOf(o);
  Instance *i = PieceInstance(slots[slot].vehicle.graphics, piece);
  if (!part || !i) return false;
  // Covers a piece whose entry is untied or still points to another instance; that one is taken
  // off the lists first.
  if (o.instance != i) {
    if (o.instance) Unfile(*this, o);
    o.instance = i;
    part->instance = i;
    o.detached = 0;
    if (Mesh *m = FirstMesh(i)) m->flags &= ~MESH_COLLISION_TARGET;
  }
  // Off the car's tree: from now on the piece is placed in the world by its own body.
  if (i->parent && i->parent->DetachChild(i) == 0) o.detached = 1;
  else if (!i->parent) o.detached = 1;
  PivotPiece(o, true);
  part->SetMass(params.mass, Vector3d(params.inertia[0], params.inertia[1], params.inertia[2]));
  part->SetCollParams(params.collision[0], params.collision[1], params.collision[2]);
  // Rebuilt after PivotPiece, because the points have to match the shifted vertices.
  part->BuildCollisionPoints();
  part->expiryTime = state.time + (float)playerFile.partsDuration.value;
  // Only after the piece has left the car's tree, since SetState writes a world pose that a parent
  // would otherwise move.
  SetState(o, state);
  // Marks the piece as new, so that PostFrame queues it and the record's header carries 2 as the
  // previous state.
  o.recordState = 2;
  return true;
}

void CollisionRegistry::TakePieceLaunches() {
  for (int k = 0; k < pieceLaunches.count; k++) {
    const PieceLaunch &l = pieceLaunches.launches[k];
    if (l.slotIndex < 0 || l.slotIndex >= REGISTRY_VEHICLES) continue;
    const Vehicle &car = slots[l.slotIndex].vehicle;
    LooseState s;
    s.time = (float)frameClocks.gameClock;
    s.position[0] = l.position.x, s.position[1] = l.position.y, s.position[2] = l.position.z;
    // The piece starts with the car's angles and without spin; only position and velocity come
    // from the launch.
    s.angles[0] = car.angles.x, s.angles[1] = car.angles.y, s.angles[2] = car.angles.z;
    s.velocity[0] = l.velocity.x, s.velocity[1] = l.velocity.y, s.velocity[2] = l.velocity.z;
    for (int a = 0; a < 3; a++) s.spin[a] = 0.0f;
    PieceParams p;
    p.mass = l.physics.mass;
    for (int a = 0; a < 3; a++) p.inertia[a] = l.physics.inertia[a], p.collision[a] = l.physics.collParams[a];
    // From piece number to index within the kind: wing piece 5 gives 1, body piece 9 gives 3. A
    // value outside the kind is refused by DetachCarPiece.
    const int index = l.kind == COLLOBJ_WHEEL ? l.part : l.kind == COLLOBJ_WING ? l.part - 4 : l.part - 6;
    DetachCarPiece(l.kind, p, l.slotIndex, index, s);
  }
  // Emptied even when a launch was refused, so that it is not tried again at the next step.
  pieceLaunches.Clear();
}

// Puts a thrown piece back on its car. The search runs over wheels, wings and parts and ends at
// the first entry tied to this instance; trackside objects of these types can match too, but are
// only taken off the lists and have their times reset.
void CollisionRegistry::ReleasePart(Instance *instance) {
  if (!instance || game.replayMode == REPLAY_VIEWING) return;
  const int types[3] = {COLLOBJ_WHEEL, COLLOBJ_WING, COLLOBJ_PART};
  for (int type : types) {
    for (int n = 0; n < looseCount[type]; n++) {
      CollisionObject &o = loose[type][n];
      LoosePart *part = PartOf(o);
      if (!part || part->instance != instance) continue;
      Unfile(*this, o);
      int slot, piece;
      if (o.detached && CarPieceOf(type, n, &slot, &piece)) {
        // Back on the car: a child of its root again, where it was loaded.
        VehGraphics &g = slots[slot].vehicle.graphics;
        GraphicsPart *gp = PiecePart(g, piece);
        // The loaded pivot must be back before the loaded position is set below, because that
        // position refers to it.
        PivotPiece(o, false);
        // AttachChild returns 0 on success. If the root does not take the piece, it stays marked
        // as detached.
        if (g.root.instance && g.root.instance->AttachChild(instance) == 0 && gp) {
          instance->SetPositionOrientation(gp->position[0], gp->position[1], gp->position[2], gp->angles[0],
                                           gp->angles[1], gp->angles[2]);
          instance->SetVisibility(1, 1, 1);
          o.detached = 0;
        }
      }
      part->restTime = FLT_MAX;
      part->expiryTime = FLT_MAX;
      return;
    }
  }
}

void CollisionRegistry::RefreshAll() {
  for (int t = 0; t < LOOSE_TYPES; t++) {
    for (int n = 0; n < looseCount[t]; n++) {
      CollisionObject &o = loose[t][n];
      LoosePart *part = PartOf(o);
      if (!part || !part->instance) continue;
      int slot, piece;
      // A piece still on a car in use is placed by the car's tree, so showing it from its own body
      // would pull it off.
      if (CarPieceOf(t, n, &slot, &piece) && slots[slot].vehicle.control != CONTROL_NONE &&
          slots[slot].vehicle.IsPieceAttached(piece))
        continue;
      // Shown at the time of its last state, so nothing is advanced.
      part->ShowAt(part->updateTime);
    }
  }
}

CollisionObject *CollisionRegistry::FindSign(Instance *instance) {
  for (int n = 0; instance && n < looseCount[COLLOBJ_SIGN]; n++)
    if (loose[COLLOBJ_SIGN][n].instance == instance) return &loose[COLLOBJ_SIGN][n];
  return nullptr;
}

CollisionObject *CollisionRegistry::FindLoose(Instance *instance) {
  // The null test matters: car pieces not yet bound have a null instance and would match.
  for (int t = 0; instance && t < LOOSE_TYPES; t++)
    for (int n = 0; n < looseCount[t]; n++)
      if (loose[t][n].instance == instance) return &loose[t][n];
  return nullptr;
}

// Gives a loose object a complete new state and wakes it. Body and instance are set together, so
// that the simulated and the visible pose agree from the start. Nothing happens without a part or
// an instance.
void CollisionRegistry::SetState(CollisionObject &o, const LooseState &s) {
  LoosePart *part = PartOf(o);
  if (!part || !part->instance) return;
  // An infinite or NaN time would spread into restTime and each later comparison with it.
  const float t = std::isfinite(s.time) ? s.time : 0.0f;
  part->updateTime = t;
  part->restTime = t + 100.0f;
  RigidBody &b = part->body;
  b.position = Vector3d(s.position[0], s.position[1], s.position[2]);
  b.velocity = Vector3d(s.velocity[0], s.velocity[1], s.velocity[2]);
  Matrix3d orientation;
  orientation.SetFromEuler(Vector3d(s.angles[0], s.angles[1], s.angles[2]));
  b.SetPose(orientation, Vector3d(s.spin[0], s.spin[1], s.spin[2]));
  // The previous position takes the new one, so the distance between the two starts at zero after
  // a jump.
  memcpy(part->previousPosition, s.position, sizeof part->previousPosition);
  part->instance->SetPositionOrientation(s.position[0], s.position[1], s.position[2], s.angles[0], s.angles[1],
                                         s.angles[2]);
  part->instance->SetVisibility(1, 1, 1);
  // Reads the instance placed above, and Activate files the object by this sphere. One that is
  // already active is filed at its new place by the next Update.
  LooseBounds(o);
  Activate(o);
}

// Passes on the impulse half of a contact to the object that was hit; ApplyHit handles the push
// apart. A car takes the contact with the reversed magnitude in place of the first one. A loose
// object is woken and gets the impulse with a separation of 0. Meshes and statics have no part and
// ignore it.
void CollisionRegistry::Hit(CollisionObject &o, const VehicleContact &c, float t) {
  if (o.type == COLLOBJ_VEHICLE) {
    if (Vehicle *v = static_cast<Vehicle *>(o.object)) {
      VehicleContact back = c;
      back.magnitude = c.reversed;
      v->ApplyContact(back, true);
    }
    return;
  }
  LoosePart *part = PartOf(o);
  if (!part || !part->instance) return;
  // Comes before the server test, so the object is active in the server program too.
  Activate(o);
  // The dedicated-server program gives loose objects no impulses: its clients knock them over.
  if (sessionRole.IsServerProgram()) return;
  const LooseContact hit = {c.reversed, Vector3d(c.direction.x, c.direction.y, c.direction.z),
                            Vector3d(c.contactPoint.x, c.contactPoint.y, c.contactPoint.z), 0.0, Vector3d()};
  part->ApplyHit(hit, t);
}

void CollisionRegistry::ApplyHit(CollisionObject &o, const VehicleContact &c, float separation) {
  if (o.type == COLLOBJ_VEHICLE) {
    if (Vehicle *v = static_cast<Vehicle *>(o.object)) {
      // The normal is negated because this object is pushed the opposite way from the one the
      // contact was found for.
      v->Displace(separation, Vector3{-c.normal.x, -c.normal.y, -c.normal.z});
      o.centre[0] = v->position.x, o.centre[1] = v->position.y, o.centre[2] = v->position.z;
    }
    return;
  }
  LoosePart *part = PartOf(o);
  if (!part || !part->instance) return;
  // The counterpart of the contact in Hit: no impulse, only a separation and its direction.
  const LooseContact push = {0.0, Vector3d(), Vector3d(), separation, Vector3d(-c.normal.x, -c.normal.y, -c.normal.z)};
  float at[3];
  part->Move(push, at);
  LooseBounds(o);
  // A record already queued no longer matches the moved object, so 0 makes PostFrame queue
  // another. A 2 is left alone, because that piece is still waiting for its first record.
  if (o.recordState == 1) o.recordState = 0;
}

// Builds a burst in world space from a touched point in the car's own space, hands it to simEvents
// when there is one, and returns it either way.
ContactEffect SpawnContactEffect(const Vehicle &v, const float point[3], const float impact[3], const float normal[3],
                                 float time, int kind) {
  ContactEffect e;
  // A little inside the touched point, so the burst starts at the body's skin.
  const Vector3 local{0.9f * point[0], 0.9f * point[1], 0.9f * point[2]};
  Vector3 world;
  v.view.orientation.TransformPoint(v.view.rootPosition, local, world);
  e.point[0] = world.x, e.point[1] = world.y, e.point[2] = world.z;
  Vector3 velocity = v.sound.carVelocity;
  if (kind == 9 || kind == 10) {
    // Along a wall the sparks keep the sliding speed but do not fly into the wall.
    const float along = velocity.x * normal[0] + velocity.y * normal[1] + velocity.z * normal[2];
    // Takes out the part of the velocity along the normal, which has to be of unit length:
    // velocity (10, 2, 0) with normal (0, 1, 0) leaves (10, 0, 0).
    velocity = Vector3{velocity.x - along * normal[0], velocity.y - along * normal[1], velocity.z - along * normal[2]};
  }
  e.velocity[0] = velocity.x, e.velocity[1] = velocity.y, e.velocity[2] = velocity.z;
  memcpy(e.normal, normal, sizeof e.normal);
  e.time = time;
  // The length of the impact plus 0.5, so that even a contact without impact has some speed.
  e.speed = sqrtf(impact[0] * impact[0] + impact[1] * impact[1] + impact[2] * impact[2]) + 0.5f;
  e.colour = v.graphics.bodyTint;
  if (simEvents) simEvents->ContactBurst(e);
  return e;
}

}  // namespace ktrn
