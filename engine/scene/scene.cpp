/*
 * Keeps a loaded world as a tree of instances under two root lists and handles its making, lookup,
 * moving and teardown. Scene::Create builds a scene, reads its file and enters it in the engine's
 * list; Teardown empties it and hands each root to Instance::Destroy, which takes the children
 * first. Moving an instance just sets a mark, and UpdateWorld later turns the local transform into
 * the world and reflection matrices. Several lists that own nothing can point at one instance, so
 * code that frees or re-parents an instance must unlink it from them.
 */
#include "engine/scene/scene.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/actor.h"
#include "engine/scene/collision.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scenetree.h"
#include "engine/scene/shader.h"
#include "engine/scene/view.h"
#include "engine/str.h"

// Flag and matrix are set together, so code that tests the flag can rely on the matrix. Whoever
// writes another matrix into the record has to clear the flag, as UpdateWorld does.
static void SetIdentityRecord(MatrixRecord &r) {
  r.flags = TRANSFORM_IDENTITY;
  MatrixIdentity(r.m);
}

// ---------------------------------------------------------------------------------------------
// Instances

Instance::Instance(Scene *owner, Instance *parentInstance)
    : flags(0), visGroups(0), treeStamp(0xFFFFFFFFu), sphereRadius(10000.0f), vertices64(0), vertices88(0),
      vertexThird(0), indexCount(0), collision(nullptr), extra(nullptr), extraCount(0), meshes(nullptr),
      actor(nullptr), responses(nullptr), lightCount(0), scene(owner), parent(parentInstance), children(nullptr) {
  memset(sphereLocal, 0, sizeof sphereLocal);
  memset(sphereWorld, 0, sizeof sphereWorld);
  memset(reflectPlane, 0, sizeof reflectPlane);
  local.mode = TRANSFORM_MODE_OBJECT;
  local.Rebuild();
  local.flags |= TRANSFORM_IDENTITY;
  SetIdentityRecord(world);
  SetIdentityRecord(inverseWorld);
  SetIdentityRecord(reflection);
  SetIdentityRecord(fourth);
  name[0] = '\0';
  memset(lights, 0, sizeof lights);
  tags[0] = tags[1] = 0;
}

// The lists were made without a destroy function, so Clear unlinks the meshes and children and
// frees none of them. That is enough for an instance that never got any, as in a failed
// CreateInstance.
Instance::~Instance() {
  DestroyInstanceCollision(collision);
  collision = nullptr;
  meshes.Clear();
  responses.Clear();
  children.Clear();
}

int Instance::SetName(const char *text, uint32_t addFlags) {
  // A longer name would be cut into another instance's name, so it is refused.
  if (!text || !CopyIfFits(name, sizeof name, text)) {
    SetEngineError(ENGINE_FAILURE, "Invalid instance name %s", text ? text : "(null)");
    return ENGINE_FAILURE;
  }
  // The cast keeps characters above 127 from reaching toupper as negative values, which the C
  // library does not allow. FindInstance compares exactly, so lookups have to pass the upper-case
  // form.
  for (char *c = name; *c; c++) *c = (char)toupper((unsigned char)*c);
  if (addFlags & INSTANCE_MOVABLE) flags |= INSTANCE_MOVABLE;
  // A stamp or billboard is turned to the view, so it becomes movable too: 0x100 sets 0x110, and
  // 0x2000 below sets 0x2010.
  if (addFlags & INSTANCE_STAMP) flags |= INSTANCE_STAMP | INSTANCE_MOVABLE;
  if (addFlags & INSTANCE_BILLBOARD) flags |= INSTANCE_BILLBOARD | INSTANCE_MOVABLE;
  if (addFlags & INSTANCE_INACTIVE) flags |= INSTANCE_INACTIVE;
  flags |= INSTANCE_LOADING;
  return 0;
}

int Instance::LoadMesh(const char *text, const char *meshFile, MaterialLib *lib, uint32_t addFlags) {
  if (SetName(text, addFlags) != 0) return ENGINE_FAILURE;
  const int result = LoadMeshFile(meshFile, lib);
  flags &= ~INSTANCE_LOADING;
  return result == 0 ? 0 : ENGINE_FAILURE;
}

Instance *Instance::Root() {
  Instance *i = this;
  while (i->parent) i = i->parent;
  return i;
}

// Works from the leaves up: children, projectors, meshes, then the scene's lists and the parent's
// list, and the instance's memory last. Each destroyed child takes itself out of this instance's
// children list, which is what ends the child loop. Pointers to the instance and its descendants
// are invalid afterwards.
void Instance::Destroy(Instance *instance) {
  if (!instance) return;
  Scene *s = instance->scene;
  if (s) {
    s->receivers[0].Remove(instance, false);
    s->receivers[1].Remove(instance, false);
  }
  while (instance->children.head) Destroy(static_cast<Instance *>(instance->children.head->item));
  if (s) {
    // Its own projectors go; every other one gathers again without its geometry.
    for (PtrList &list : s->projectors) {
      PtrListNode *n = list.head;
      while (n) {
        Projector *p = static_cast<Projector *>(n->item);
        n = n->next;
        if (p->owner == instance) list.Remove(p, true);
        else p->flags |= PROJECTOR_REGATHER;
      }
    }
  }
  while (instance->meshes.head) {
    Mesh *mesh = static_cast<Mesh *>(instance->meshes.head->item);
    delete mesh->caster;
    mesh->caster = nullptr;
    mesh->Teardown();
    instance->meshes.Remove(mesh, false);
    delete mesh;
  }
  free(instance->extra);
  instance->extra = nullptr;
  instance->responses.Clear();
  if (s) {
    s->ReleaseInstanceLights(instance);
    s->omniMovable.Remove(instance, false);
    s->omniStatic.Remove(instance, false);
    s->movable.Remove(instance, false);
    s->statics.Remove(instance, false);
    if (s->focus == instance) s->focus = nullptr;
  }
  // A child goes from its parent's list too, so no list keeps a freed instance.
  if (instance->parent) instance->parent->children.Remove(instance, false);
  delete instance;
}

// Like the other setters, this changes the local transform alone; the world matrix stays as it was
// until UpdateWorld sees the mark.
void Instance::SetPosition(float x, float y, float z) {
  local.SetPosition(x, y, z);
  flags |= INSTANCE_MOVED;
}

void Instance::Translate(float dx, float dy, float dz) {
  local.SetPosition(local.position[0] + dx, local.position[1] + dy, local.position[2] + dz);
  flags |= INSTANCE_MOVED;
}

void Instance::SetOrientation(float ax, float ay, float az) {
  local.SetAngles(ax, ay, az);
  flags |= INSTANCE_MOVED;
}

void Instance::Rotate(float dax, float day, float daz) {
  local.SetAngles(local.angles[0] + dax, local.angles[1] + day, local.angles[2] + daz);
  flags |= INSTANCE_MOVED;
}

void Instance::SetPositionOrientation(float x, float y, float z, float ax, float ay, float az) {
  local.SetAngles(ax, ay, az);
  local.SetPosition(x, y, z);
  flags |= INSTANCE_MOVED;
}

// A static instance answers with its first mesh's centre, so a position set on it need not be what
// comes back. Without meshes it falls back on the transform.
void Instance::GetPosition(float *x, float *y, float *z) {
  if (!(flags & INSTANCE_MOVABLE) && meshes.head) {
    static_cast<Mesh *>(meshes.head->item)->GetCenter(x, y, z);
    return;
  }
  local.GetPosition(x, y, z);
}

void Instance::GetOrientation(float *ax, float *ay, float *az) { local.GetAngles(ax, ay, az); }

void Instance::GetPositionOrientation(float *x, float *y, float *z, float *ax, float *ay, float *az) {
  GetPosition(x, y, z);
  GetOrientation(ax, ay, az);
}

// Stores the plane with its normal at unit length; false (nothing stored) for all zero.
static bool StorePlane(float out[4], float a, float b, float c, float d) {
  if (a == 0.0f && b == 0.0f && c == 0.0f && d == 0.0f) return false;
  const float length = sqrtf(a * a + b * b + c * c);
  // A normal of (0, 0, 2) becomes (0, 0, 1). A zero normal with a nonzero d gets past the test
  // above, and this check keeps it from being divided by zero.
  if (length > 0.0f) {
    a /= length;
    b /= length;
    c /= length;
  }
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
  return true;
}

void Instance::SetReflectPlane(float a, float b, float c, float d) {
  if (StorePlane(reflectPlane, a, b, c, d)) flags |= INSTANCE_OWN_PLANE;
  else flags &= ~INSTANCE_OWN_PLANE;
}

void Instance::SetVisibility(int show, int active, int recursive) {
  if (recursive == 1)
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<Instance *>(n->item)->SetVisibility(show, active, recursive);
  // show is applied before active, so the two can differ: show 0 with active 1 first sets both
  // bits (0x6), then clears 0x4, which leaves the instance hidden but active.
  if (show == 1) flags &= ~INSTANCE_HIDDEN;
  else if (show == 0) flags |= INSTANCE_HIDDEN | INSTANCE_INACTIVE;
  if (active == 1) flags &= ~INSTANCE_INACTIVE;
  else if (active == 0) flags |= INSTANCE_INACTIVE;
}

void Instance::Show() { flags &= ~(INSTANCE_HIDDEN | INSTANCE_INACTIVE); }
void Instance::Hide() { flags |= INSTANCE_HIDDEN | INSTANCE_INACTIVE; }

void Instance::GetVisibility(int *visible, int *active) {
  if (visible) *visible = (flags & INSTANCE_HIDDEN) ? 0 : 1;
  if (active) *active = (flags & INSTANCE_INACTIVE) ? 0 : 1;
}

void Instance::SetUserTag(int value, uint32_t which) {
  // Compared for equality, not as a bit: a value with both tag bits (0x1800) writes the second
  // tag. GetUserTag tests the bits and answers the same value from the first tag when that one is
  // set.
  if (which == INSTANCE_TAG1) {
    tags[0] = value;
    flags |= INSTANCE_TAG1;
  } else {
    tags[1] = value;
    flags |= INSTANCE_TAG2;
  }
}

bool Instance::GetUserTag(int *out, uint32_t which) {
  if ((which & INSTANCE_TAG1) && (flags & INSTANCE_TAG1)) {
    if (out) *out = tags[0];
    return true;
  }
  if ((which & INSTANCE_TAG2) && (flags & INSTANCE_TAG2)) {
    if (out) *out = tags[1];
    return true;
  }
  return false;
}

void Instance::GetMeshCenter(float *x, float *y, float *z, int index) {
  Mesh *mesh = static_cast<Mesh *>(meshes.ItemAt(index));
  if (mesh) mesh->GetCenter(x, y, z);
}

int Instance::GetVertexCount(int layout) {
  switch (layout) {
    case VERTEX_LAYOUT_WORLD: return vertices64;
    case VERTEX_LAYOUT_BUMP: return vertices88;
    case 0x10000: return vertexThird;
    default: return 0;
  }
}

int Instance::AttachChild(Instance *child) {
  if (!child || child->scene != scene) return ENGINE_FAILURE;
  // An instance cannot become its own descendant: the tree walks would never end.
  for (Instance *a = this; a; a = a->parent)
    if (a == child) return ENGINE_FAILURE;
  // A child belongs either to its parent's list or to a scene list. Left in the old one, it would
  // be reached from two places by the walks and the teardown.
  if (child->parent) {
    child->parent->children.Remove(child, false);
  } else if (scene) {
    if (scene->movable.Remove(child, false)) child->flags &= ~INSTANCE_IN_MOVABLE_LIST;
    if (scene->statics.Remove(child, false)) child->flags &= ~INSTANCE_IN_STATIC_LIST;
  }
  child->flags &= ~(INSTANCE_IN_MOVABLE_LIST | INSTANCE_IN_STATIC_LIST);
  children.Append(child, false);
  child->parent = this;
  // The local transform is kept but now counts relative to this instance, so the world matrix must
  // be rebuilt: an unrotated child at x 1 under an unrotated root at x 5 ends up at x 6.
  child->flags |= INSTANCE_MOVED;
  FoldCasters(child, true);
  return 0;
}

int Instance::DetachChild(Instance *child) {
  if (!child || child->parent != this || !children.Remove(child, false)) return ENGINE_FAILURE;
  child->parent = nullptr;
  child->flags |= INSTANCE_MOVED;
  if (scene) scene->AddInstance(child);
  FoldCasters(child, false);
  return 0;
}

bool Instance::RemoveMesh(Mesh *mesh) {
  // Remove doubles as the ownership test: a mesh of another instance is not in this list, so it is
  // left untouched.
  if (!mesh || !meshes.Remove(mesh, false)) return false;
  delete mesh->caster;
  mesh->caster = nullptr;
  mesh->Teardown();
  delete mesh;
  return true;
}

void Instance::ReleaseBuffers() {
  if (renderer)
    for (PtrListNode *n = meshes.head; n; n = n->next) renderer->ReleaseMeshBuffers(static_cast<Mesh *>(n->item));
  for (PtrListNode *n = children.head; n; n = n->next) static_cast<Instance *>(n->item)->ReleaseBuffers();
}

// Does its work once per mark. The parent's world matrix is used as it stands, so parents have to
// be updated before their children. A child whose own mark is clear keeps its matrix even when the
// parent has moved; the return value lets the caller pass the change on.
bool Instance::UpdateWorld(bool markMeshes) {
  if (!(flags & INSTANCE_MOVED)) return false;
  flags &= ~(INSTANCE_MOVED | INSTANCE_CENTRE_CURRENT);
  if (parent) {
    MatrixMultiply(world.m, local.matrix, parent->world.m);
  } else {
    memcpy(world.m, local.matrix, sizeof world.m);
  }
  world.flags = 0;
  if ((flags & INSTANCE_REFLECTIVE) && scene && (scene->flags & SCENE_REFLECT_PLANE)) {
    // The instance's own plane wins over the scene's, but neither is used unless the scene's plane
    // flag is set.
    const float *plane = (flags & INSTANCE_OWN_PLANE) ? reflectPlane : scene->reflectPlane;
    MathLib::ReflectByPlane(world.m, plane, reflection.m);
    reflection.flags = 0;
  }
  if (markMeshes)
    for (PtrListNode *n = meshes.head; n; n = n->next)
      static_cast<Mesh *>(n->item)->flags &= ~(MESH_CENTRE_CURRENT | MESH_CORNERS_CURRENT);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Scenes

static int CompareAscending(const void *a, const void *b) {
  const float ka = *static_cast<const float *>(a), kb = *static_cast<const float *>(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

static int CompareDescending(const void *a, const void *b) { return -CompareAscending(a, b); }

Scene::Scene()
    : flags(SCENE_TEXTURE_TIMER), fogDensity(0.0f), fogStart(0.0f), fogEnd(100000.0f), fogMode(FOG_NONE),
      shadowSizeScale(1.0f), movable(nullptr), statics(nullptr), omniMovable(nullptr), omniStatic(nullptr),
      animatedMeshes(nullptr), receivers{PtrList(nullptr), PtrList(nullptr)}, projectorLimit(6), focus(nullptr),
      lightLimit(6), treeVisits(0), spatialTree(nullptr),
      lights{PtrList(PtrDelete<Light>), PtrList(PtrDelete<Light>), PtrList(PtrDelete<Light>),
             PtrList(PtrDelete<Light>), PtrList(PtrDelete<Light>)},
      includeDepth(0), actorLinks(PtrDelete<ActorLink>),
      particleLists{PtrList(PtrDelete<ParticleMesh>), PtrList(PtrDelete<ParticleMesh>),
                    PtrList(PtrDelete<ParticleMesh>)},
      projectors{PtrList(PtrDelete<Projector>), PtrList(PtrDelete<Projector>)},
      casters{PtrList(nullptr), PtrList(nullptr)}, shadowDirection{0, 0, 0}, shadowRenderLimit(8), shadowRenders(0),
      projectorSerial(0), shadowMapSize(0.0f), shadowAmbientScale(0.0f), mappers(PtrDelete<ReflectionMapper>),
      reflectors(nullptr) {
  TrackLiveScene(this, true);
  ClearEngineError();
  for (int q = 0; q < SCENE_SORT_QUEUES; q++) queues[q].SetCompare(q < 2 ? CompareAscending : CompareDescending);
  for (float &a : ambient) a = 0.525f;
  memset(fogColour, 0, sizeof fogColour);
  memset(reflectPlane, 0, sizeof reflectPlane);
  SetIdentityRecord(reflection);
  cameraWords[0] = cameraWords[1] = 0;
  memset(activeLights, 0, sizeof activeLights);
  memset(skipped, 0, sizeof skipped);
  // Every scene starts with a sun of its own; the first directional light of a file replaces it.
  Light *sun = nullptr;
  // Has to follow the clearing of activeLights above: this light is created active, and clearing
  // the counts later would lose it.
  CreateLight(&sun, DEFAULT_LIGHT_NAME, LIGHT_DIRECTIONAL, LIGHT_CREATE_ACTIVE);
  sun->SetColour(2, 255, 255, 255);
  sun->SetDirection(0.2f, 0.0f, -0.13f);
}

Scene::~Scene() {
  Teardown();
  TrackLiveScene(this, false);
}

// The order matters: what refers to instances goes first, then the instances, then the lists their
// destruction still uses. It also runs on a scene already emptied, as when Destroy calls it and
// the destructor follows.
void Scene::Teardown() {
  // The application registers its actors and responses again for the next scene.
  ClearActorTies();
  ClearActorRegistries();
  for (SortedArray &q : queues) q.Clear();
  for (PtrList &list : particleLists) list.Clear();
  // With the projectors gone before the instances, Instance::Destroy finds none left to remove or
  // to mark for gathering.
  projectors[0].Clear();
  projectors[1].Clear();
  mappers.Clear();
  reflectors.Clear();
  DestroyViews();
  DestroySpatialTree();
  receivers[0].Clear();
  receivers[1].Clear();
  while (movable.head) Instance::Destroy(static_cast<Instance *>(movable.head->item));
  while (statics.head) Instance::Destroy(static_cast<Instance *>(statics.head->item));
  casters[0].Clear();
  casters[1].Clear();
  omniMovable.Clear();
  omniStatic.Clear();
  animatedMeshes.Clear();
  // The lights outlast the instances because each Instance::Destroy calls ReleaseInstanceLights,
  // which works on these lists.
  for (PtrList &list : lights) list.Clear();
  memset(activeLights, 0, sizeof activeLights);
  focus = nullptr;
  // Otherwise the renderer would hold the address of a scene that may be freed next, and a new
  // scene placed at that address could pass for it.
  if (renderer && renderer->constantsScene == this) renderer->constantsScene = nullptr;
  // Materials no longer bound to any section are let go (a material whose textures were
  // never loaded stays until the engine purges its resources).
  PtrListNode *n = materials.list.head;
  while (n) {
    Material *m = static_cast<Material *>(n->item);
    n = n->next;
    if (m->slotCount <= 0) materials.ReleaseMaterial(m, true);
  }
}

int Scene::Create(Scene **out, const char *file, int loadFlags) {
  Scene *scene = new Scene;
  scene->flags |= (uint32_t)loadFlags;
  if (out) *out = scene;
  if (scene->Load(file, loadFlags) != 0) {
    if (!out) delete scene;  // nobody could destroy it
    return ENGINE_FAILURE;
  }
  scenes.Append(scene, true);
  return 0;
}

int Scene::Destroy(Scene *scene) {
  if (!scene) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene");
    return ENGINE_FAILURE;
  }
  scene->Teardown();
  scenes.Remove(scene, false);  // a failed load never entered the list
  delete scene;
  if (scenes.Count() == 0) ResetShaderRegistrations(renderer);
  return 0;
}

void Scene::SetLoadProgressCallback(SceneProgressCallback callback, float rate) {
  Engine::SetProgressCallback(callback, rate);
}

int Scene::Load(const char *file, int loadFlags) {
  if (!file) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene file name %s", "(null)");
    return ENGINE_FAILURE;
  }
  int combined = 0;
  if (renderer) renderer->GetShaderLevels(nullptr, nullptr, &combined);
  // Without a renderer, or with other levels, the limit stays as it is, 6 in a new scene. It must
  // not pass INSTANCE_MAX_LIGHTS, 12, the size of the array that takes an instance's selected
  // lights.
  if (combined == 257 || combined == 514) lightLimit = 8;
  else if (combined == 1032) lightLimit = 12;
  if (LoadFile(file, loadFlags) != 0) return ENGINE_FAILURE;
  if (loadFlags & SCENE_SPATIAL_TREE) BuildSpatialTree();
  return 0;
}

// Depth first: an instance's children before the instance itself.
static Instance *FindIn(PtrList &list, const char *name) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    Instance *i = static_cast<Instance *>(n->item);
    if (Instance *found = FindIn(i->children, name)) return found;
    if (strcmp(i->name, name) == 0) return i;
  }
  return nullptr;
}

// The movable list is searched first, so a movable instance wins over a static one of the same
// name. With under given, the search covers its descendants and does not test under itself.
Instance *Scene::FindInstance(const char *name, Instance *under) {
  if (!name) return nullptr;
  if (under) return FindIn(under->children, name);
  if (Instance *found = FindIn(movable, name)) return found;
  return FindIn(statics, name);
}

int Scene::GetInstanceCount() { return movable.Count() + statics.Count(); }

// One index runs over the movable roots and then the static ones: with 3 movable roots, index 4 is
// item 1 of the static list. Adding or removing a movable root therefore shifts the static
// indices.
Instance *Scene::GetInstance(int index) {
  if (index < 0) return nullptr;
  if (index < movable.Count()) return static_cast<Instance *>(movable.ItemAt(index));
  return static_cast<Instance *>(statics.ItemAt(index - movable.Count()));
}

// The list is chosen by the movable bit as it is now, so that bit must be set beforehand; changing
// it later does not move the instance to the other list.
void Scene::AddInstance(Instance *instance) {
  if (!instance) return;
  if (instance->flags & INSTANCE_MOVABLE) {
    movable.Append(instance, false);
    instance->flags |= INSTANCE_IN_MOVABLE_LIST;
  } else {
    statics.Append(instance, false);
    instance->flags |= INSTANCE_IN_STATIC_LIST;
  }
}

int Scene::CreateInstance(Instance **out, const char *name, uint32_t addFlags) {
  Instance *instance = new Instance(this, nullptr);
  if (instance->SetName(name, addFlags) != 0) {
    delete instance;
    if (out) *out = nullptr;
    return ENGINE_FAILURE;
  }
  instance->flags &= ~INSTANCE_LOADING;  // no mesh is on its way
  AddInstance(instance);
  if (out) *out = instance;
  return 0;
}

int Scene::LoadInstance(Instance **out, const char *name, const char *meshFile, MaterialLib *lib, uint32_t addFlags) {
  Instance *instance = new Instance(this, nullptr);
  if (instance->LoadMesh(name, meshFile, lib, addFlags) != 0) {
    // Destroy, where CreateInstance gets by with delete, also frees any mesh the failed load had
    // already appended.
    Instance::Destroy(instance);
    if (out) *out = nullptr;
    return ENGINE_FAILURE;
  }
  AddInstance(instance);
  if (out) *out = instance;
  return 0;
}

// Needs a renderer: both outside callers test for one first.
static void PrepareInstanceMeshes(Instance *instance) {
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) renderer->PrepareMesh(static_cast<Mesh *>(n->item));
  for (PtrListNode *n = instance->children.head; n; n = n->next)
    PrepareInstanceMeshes(static_cast<Instance *>(n->item));
}

void Scene::UploadMeshes(bool meshes, bool) {
  // Textures are handed to the renderer once they are loaded; none are yet.
  if (!meshes || !renderer) return;
  for (PtrListNode *n = statics.head; n; n = n->next) PrepareInstanceMeshes(static_cast<Instance *>(n->item));
  for (PtrListNode *n = movable.head; n; n = n->next) PrepareInstanceMeshes(static_cast<Instance *>(n->item));
  renderer->UnlockBufferPools(0);
}

void Scene::ReuploadInstance(Instance *instance) {
  if (!instance || !renderer) return;
  PrepareInstanceMeshes(instance);
  renderer->UnlockBufferPools(0);
}

void Scene::SetAmbientColour(int r, int g, int b) {
  ambient[0] = (float)r / 255.0f;
  ambient[1] = (float)g / 255.0f;
  ambient[2] = (float)b / 255.0f;
}

void Scene::GetAmbientColour(float *r, float *g, float *b) {
  if (r) *r = ambient[0];
  if (g) *g = ambient[1];
  if (b) *b = ambient[2];
}

void Scene::SetFogColour(int r, int g, int b) {
  fogColour[0] = (float)r / 255.0f;
  fogColour[1] = (float)g / 255.0f;
  fogColour[2] = (float)b / 255.0f;
  flags |= SCENE_FOG_CHANGED;
}

void Scene::SetFogStart(float start) {
  fogStart = start;
  flags |= SCENE_FOG_CHANGED;
}

void Scene::SetFogEnd(float end) {
  // An end before the start is raised to it: with start 50, an end of 20 is stored as 50. The
  // check uses the start held now, so set the start first.
  fogEnd = end < fogStart ? fogStart : end;
  flags |= SCENE_FOG_CHANGED;
}

void Scene::SetFogDensity(float density) {
  // Written as a negated range test so that NaN is refused along with values outside 0 to 1; the
  // old density then stays.
  if (!(density >= 0.0f && density <= 1.0f)) return;
  fogDensity = density;
  flags |= SCENE_FOG_CHANGED;
}

void Scene::SetFogMode(int mode) {
  // The modes are single choices, not bits to combine: 48 (16 + 32) matches none of them and
  // becomes FOG_NONE.
  fogMode = (mode == FOG_LINEAR || mode == FOG_EXP || mode == FOG_EXP2) ? mode : FOG_NONE;
  flags |= SCENE_FOG_CHANGED;
}

void Scene::SetReflectPlane(float a, float b, float c, float d) {
  if (StorePlane(reflectPlane, a, b, c, d)) {
    flags |= SCENE_REFLECT_PLANE;
    MathLib::ReflectByPlane(nullptr, reflectPlane, reflection.m);
    reflection.flags = 0;
  } else {
    flags &= ~SCENE_REFLECT_PLANE;
    // Back to identity, so the record does not keep the reflection of a plane that is no longer
    // set.
    SetIdentityRecord(reflection);
  }
}

uint32_t Scene::GetFogColourPacked() {
  uint32_t packed = 0;
  for (int i = 0; i < 3; i++) {
    float c = fogColour[i] * 255.0f;
    // Clamps and cuts off the fraction; the negated test also turns NaN into 0. A colour of 1.0,
    // 0.5, 0.0 gives 255, 127 (from 127.5) and 0, packed with red highest as 0xFF7F00.
    const uint32_t byte = !(c > 0.0f) ? 0 : (c >= 255.0f ? 255 : (uint32_t)c);
    packed = (packed << 8) | byte;
  }
  return packed;
}

void SetLoadGroups(uint32_t bits, bool set) {
  // Bits not named keep their state: with 0x7 held, clearing 0x2 leaves 0x5.
  if (set) engineState.loadGroups[0] |= bits;
  else engineState.loadGroups[0] &= ~bits;
}

void SetVisibleGroups(uint32_t bits, bool set) {
  if (set) engineState.visibleGroups |= bits;
  else engineState.visibleGroups &= ~bits;
}

static void DeleteScene(void *item) { delete static_cast<Scene *>(item); }
static void TeardownScene(void *item) { static_cast<Scene *>(item)->Teardown(); }
static void ClearViewChildren(void *item) { static_cast<View *>(item)->ClearChildren(); }

// Installs two kinds of hook: the destroy functions delete a scene or view outright, while the
// release hooks empty it through Teardown or ClearChildren and leave the object itself standing.
void InstallSceneList() {
  scenes.destroy = DeleteScene;
  resourceRelease.scene = TeardownScene;
  engineViews[0].destroy = engineViews[1].destroy = PtrDelete<View>;
  resourceRelease.view = ClearViewChildren;
}
