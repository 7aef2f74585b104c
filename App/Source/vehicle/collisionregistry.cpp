#include "vehicle/collisionregistry.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "presentation/vehgraphics.h"
#include "shell/trace.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"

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

bool HasCollisionGeometry(Instance *instance) {
  for (PtrListNode *n = instance->meshes.head; n; n = n->next)
    if (static_cast<Mesh *>(n->item)->flags & MESH_COLLISION_TARGET) return true;
  return false;
}

Mesh *FirstMesh(Instance *instance) {
  return instance && instance->meshes.head ? static_cast<Mesh *>(instance->meshes.head->item) : nullptr;
}

// Largest distance from p to a vertex of the mesh.
float FarthestVertex(Mesh *mesh, const float p[3]) {
  float best = 0.0f;
  const int count = mesh->GetVertexCount();
  for (int v = 0; v < count; v++) {
    float q[3];
    if (!mesh->GetVertexPosition(v, &q[0], &q[1], &q[2])) continue;
    const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    best = fmaxf(best, dx * dx + dy * dy + dz * dz);
  }
  return sqrtf(best);
}

// Box centre and half diagonal of the instance's own vertices; false without vertices.
bool BoxSphere(Instance *instance, float centre[3], float *radius, float size[3]) {
  float lo[3], hi[3];
  ComputeInstanceBounds(instance, lo, hi);
  if (lo[0] > hi[0]) return false;
  float d2 = 0.0f;
  for (int a = 0; a < 3; a++) {
    centre[a] = 0.5f * (lo[a] + hi[a]);
    size[a] = hi[a] - lo[a];
    d2 += size[a] * size[a];
  }
  *radius = 0.5f * sqrtf(d2);
  return true;
}

// The mean of the first mesh's vertices.
bool VertexMean(Mesh *mesh, float mean[3]) {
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
      memcpy(xyz, p, sizeof xyz);
      for (int a = 0; a < 3; a++) xyz[a] += d[a];
      memcpy(p, xyz, sizeof xyz);
    }
  }
}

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
  if (first) first->flags &= ~MESH_COLLISION_TARGET;
  if (o.type == COLLOBJ_CONE || o.type == COLLOBJ_POST || o.type == COLLOBJ_SIGN) {
    float boxCentre[3], radius, size[3], mean[3];
    if (first && BoxSphere(instance, boxCentre, &radius, size) && VertexMean(first, mean)) {
      const float box = o.type == COLLOBJ_SIGN ? 0.35f : 0.7f;
      float c[3], back[3];
      for (int a = 0; a < 3; a++) {
        c[a] = box * boxCentre[a] + (1.0f - box) * mean[a];
        back[a] = -c[a];
      }
      instance->Translate(c[0], c[1], c[2]);
      ShiftMeshVertices(instance, back);
      first->UpdateBounds(true);
    }
  }
  if (o.type == COLLOBJ_MESH) {
    float size[3];
    if (!BoxSphere(instance, o.centre, &o.radius, size)) {
      instance->GetPosition(&o.centre[0], &o.centre[1], &o.centre[2]);
      o.radius = 0.0f;
    }
  } else {
    LooseBounds(o);
  }
  searchGrid.InsertResting(&o);
}

}  // namespace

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
  for (int a = 0; a < 5; a++) {
    const float x = centre[0] + (a - 2) * 0.02f * size[0];
    for (int b = 0; b < 5; b++) {
      const float y = centre[1] + (b - 2) * 0.02f * size[1];
      for (int c = 0; c < 5; c++) {
        const float p[3] = {x, y, centre[2] + (c - 2) * 0.02f * size[2]};
        const float r = FarthestVertex(first, p);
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
  for (CollisionObject *&list : loose) delete[] list;
  delete[] meshes;
  delete[] statics;
  delete[] active;
}

void CollisionRegistry::Build() {
  TRACE(2, "Entered CollisionRegistry::Build()");
  BuildFromScene(GetCarScene(), playerFile.aiToAICollisionRate.value);
}

void CollisionRegistry::BuildFromScene(Scene *scene, int aiRate) {
  Reset();
  for (int k = 0; k < REGISTRY_VEHICLES; k++) {
    vehicles[k] = CollisionObject();
    vehicles[k].listIndex = (int16_t)k;
    vehicles[k].type = COLLOBJ_VEHICLE;
    vehicles[k].object = &slots[k].vehicle;
  }
  const int roots = scene ? scene->GetInstanceCount() : 0;

  // First pass: how many of each kind.
  int counts[LOOSE_TYPES] = {0, 0, 0, CAR_WHEEL_PIECES, CAR_WING_PIECES, CAR_PART_PIECES, 0};
  int meshTotal = 0, staticTotal = 0;
  for (int r = 0; r < roots; r++) {
    Instance *i = scene->GetInstance(r);
    if (i->flags & INSTANCE_MOVABLE) {
      const int type = MovableInstanceType(i->name);
      if (type == COLLOBJ_MESH) meshTotal++;
      else if (type < LOOSE_TYPES) counts[type]++;
    } else if (MovableInstanceType(i->name) == COLLOBJ_MESH) {
      meshTotal++;
    } else if (HasCollisionGeometry(i) && !IsLineInstance(i->name)) {
      staticTotal++;
    }
  }
  for (const char *line : lineInstances)
    if (scene && scene->FindInstance(line, nullptr)) meshTotal++;

  for (int t = 0; t < LOOSE_TYPES; t++) {
    looseCount[t] = counts[t];
    loose[t] = counts[t] ? new CollisionObject[counts[t]] : nullptr;
    for (int n = 0; n < counts[t]; n++) {
      loose[t][n].type = t;
      loose[t][n].listIndex = (int16_t)n;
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
    } else if (HasCollisionGeometry(i) && !IsLineInstance(i->name)) {
      CollisionObject &o = statics[staticCount];
      o.type = COLLOBJ_STATIC;
      o.listIndex = (int16_t)staticCount++;
      o.instance = i;
      o.object = i;
      if (!BestBoundingSphere(i, o.centre, &o.radius)) i->GetPosition(&o.centre[0], &o.centre[1], &o.centre[2]);
      searchGrid.InsertStatic(&o);
    }
  }
  for (const char *line : lineInstances) {
    Instance *i = scene ? scene->FindInstance(line, nullptr) : nullptr;
    if (!i) continue;
    CollisionObject &o = meshes[meshCount];
    o.type = COLLOBJ_MESH;
    o.listIndex = (int16_t)meshCount++;
    o.object = i;
    Attach(o, i);
  }
  for (int n = 0; n < meshCount; n++) meshes[n].object = meshes[n].instance;

  activeCapacity = REGISTRY_VEHICLES + meshCount + staticCount;
  for (int t = 0; t < LOOSE_TYPES; t++) activeCapacity += looseCount[t];
  active = new CollisionObject *[activeCapacity];
  activeCount = 0;
  aiContactInterval = AiContactInterval(aiRate);
}

void CollisionRegistry::Reset() {
  for (int t = 0; t < LOOSE_TYPES; t++) {
    for (int n = 0; n < looseCount[t]; n++) {
      searchGrid.RemoveResting(&loose[t][n]);
      searchGrid.RemoveMoving(&loose[t][n]);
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

// The contact work of the step comes with the vehicle contacts: until then nothing moves.
void CollisionRegistry::Update(double) {}
void CollisionRegistry::PostFrame(double) {}
void CollisionRegistry::ResetParts() {}
void CollisionRegistry::AddVehicle(Vehicle *) {}
void CollisionRegistry::RemoveVehicle(Vehicle *) {}
void CollisionRegistry::UpdateVehicleBounds(Vehicle *) {}
void CollisionRegistry::AddGraphics(Vehicle *) {}
void CollisionRegistry::RemoveGraphics(Vehicle *) {}
void CollisionRegistry::PreparePart(Instance *, int) {}
void CollisionRegistry::ApplyObjectRecord(const PackedRecord &) {}

}  // namespace ktrn
