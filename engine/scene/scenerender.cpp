// The scene render traversal: once a frame every scene of the engine renders its active
// views. For each view the traversal brings changed transforms up to date, culls instances and
// meshes against the view's frustum, level-of-detail distances and visibility groups, picks the
// omni lights of lit meshes, collects the visible meshes into the six sort queues keyed by
// their squared distance to the eye, sorts the queues and files every mesh's sections into the
// renderer's buckets (bucket -> shader -> material -> sections), then lets the renderer draw
// the view. Nothing here allocates except when a queue or a bucket table grows, and nothing
// traces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/scenetree.h"
#include "engine/scene/shader.h"
#include "engine/scene/view.h"
#include "engine/timer.h"

static const float PI_F = 3.1415927f;

enum { MAX_LIGHT_CANDIDATES = 256 };

static float SquaredDistance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

static float PlaneValue(const float p[4], const float v[3]) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3]; }

// A mesh's plane count kept to the view's six planes.
static int PlaneCount(const Mesh *mesh) {
  return mesh->planeCount < 0 ? 0 : (mesh->planeCount > VIEW_PLANES ? VIEW_PLANES : mesh->planeCount);
}

// ---------------------------------------------------------------------------------------------
// Mesh tests

uint32_t Mesh::CullSphere(View *view, const float centre[3]) {
  flags &= ~MESH_CULL_MASK;
  const float d = sqrtf(SquaredDistance(view->eye, centre));
  const float r = radius, s = view->lodScale;
  const int count = PlaneCount(this);
  uint32_t result;
  if ((d - r > view->farClip && count > 4) || d > lodOut * s * 1.005f || d <= lodIn * s) {
    result = MESH_CULL_BY_DISTANCE;
  } else {
    result = MESH_CULL_INSIDE;
    for (int i = 0; i < count; i++) {
      const float v = PlaneValue(view->worldPlanes[i], centre);
      if (v > r) {
        result = MESH_CULL_OUTSIDE;
        break;
      }
      if (v > -r) {
        result = MESH_CULL_INTERSECTING;
        break;
      }
    }
  }
  flags |= result;
  return result;
}

uint32_t Mesh::CullCorners(View *view, const float (*corners)[3]) {
  flags &= ~MESH_CULL_MASK;
  uint32_t result = MESH_CULL_INSIDE;
  const int count = PlaneCount(this);
  for (int i = 0; i < count && result == MESH_CULL_INSIDE; i++) {
    int outside = 0;
    for (int c = 0; c < 8; c++)
      if (PlaneValue(view->worldPlanes[i], corners[c]) > 0.0f) outside++;
    // The first plane with a corner outside decides.
    if (outside == 8) result = MESH_CULL_OUTSIDE;
    else if (outside > 0) result = MESH_CULL_INTERSECTING;
  }
  flags |= result;
  return result;
}

uint32_t Mesh::CullBox(View *view) { return CullCorners(view, IsMovable() ? worldCorners : localCorners); }

// ---------------------------------------------------------------------------------------------
// Instances

bool Instance::Cull(View *view, Mesh *mesh) {
  if (!mesh) {
    // The hierarchy test: a root with children is culled as a whole by its sphere.
    if (!(flags & INSTANCE_GROUP_CULLED)) {
      flags = (flags & ~INSTANCE_INSIDE_VIEW) | INSTANCE_VISIBLE_NOW;
      return true;
    }
    if ((flags & (INSTANCE_MOVABLE | INSTANCE_CENTRE_CURRENT)) == INSTANCE_MOVABLE) {
      Vector3 out;
      MathLib::TransformPoint(Vector3{sphereLocal[0], sphereLocal[1], sphereLocal[2]}, out, world.m);
      sphereWorld[0] = out.x, sphereWorld[1] = out.y, sphereWorld[2] = out.z;
      flags |= INSTANCE_CENTRE_CURRENT;
    }
    bool inside = true;
    for (const float *plane : view->worldPlanes) {
      const float s = PlaneValue(plane, sphereWorld);
      if (s > sphereRadius) {
        flags &= ~(INSTANCE_INSIDE_VIEW | INSTANCE_VISIBLE_NOW);
        return false;
      }
      if (s > -sphereRadius) inside = false;
    }
    // A partial result must not keep the last frame's "wholly inside".
    flags = (flags & ~INSTANCE_INSIDE_VIEW) | INSTANCE_VISIBLE_NOW | (inside ? (uint32_t)INSTANCE_INSIDE_VIEW : 0u);
    return true;
  }

  if (mesh->flags & MESH_HIDDEN) {
    mesh->flags &= ~MESH_CULL_MASK;
    return false;
  }
  if (!(flags & INSTANCE_MOVABLE)) {
    if (mesh->CullSphere(view, mesh->worldCentre) == MESH_CULL_INTERSECTING) mesh->CullBox(view);
  } else if (flags & INSTANCE_INSIDE_VIEW) {
    mesh->flags = (mesh->flags & ~MESH_CULL_MASK) | MESH_CULL_INSIDE;
  } else {
    float centre[3];
    mesh->GetCenter(&centre[0], &centre[1], &centre[2]);
    if (mesh->CullSphere(view, centre) == MESH_CULL_INTERSECTING) {
      mesh->UpdateBoxCorners(world.m);
      mesh->CullBox(view);
    }
  }
  if ((mesh->flags & MESH_REFLECTIVE) && (mesh->flags & MESH_CULL_OUTSIDE)) {
    // The mirror image may be in view even when the mesh is not.
    Vector3 out;
    MathLib::TransformPoint(Vector3{mesh->localCentre[0], mesh->localCentre[1], mesh->localCentre[2]}, out, reflection.m);
    const float centre[3] = {out.x, out.y, out.z};
    if (mesh->CullSphere(view, centre) == MESH_CULL_INTERSECTING) {
      float corners[8][3];
      for (int c = 0; c < 8; c++) {
        MathLib::TransformPoint(Vector3{mesh->localCorners[c][0], mesh->localCorners[c][1], mesh->localCorners[c][2]},
                                out, reflection.m);
        corners[c][0] = out.x, corners[c][1] = out.y, corners[c][2] = out.z;
      }
      mesh->CullCorners(view, corners);
    }
  }
  return (mesh->flags & (MESH_CULL_INSIDE | MESH_CULL_INTERSECTING)) != 0;
}

void Instance::CollectMeshes(View *view) {
  if (flags & INSTANCE_INACTIVE) return;
  Scene *s = scene;
  const bool omniActive = s && s->activeLights[LIGHT_LIST_OMNI] > 0;
  for (PtrListNode *n = meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (!Cull(view, mesh) || (mesh->flags & MESH_SHADOW_OBJECT) || !s) continue;
    mesh->GetCenter(nullptr, nullptr, nullptr);  // current after a move, once
    if (omniActive && (mesh->flags & MESH_OMNI_LIT)) s->SelectLights(view, this, mesh, s->lights[LIGHT_LIST_OMNI]);
    const int queue = mesh->queue >= 0 && mesh->queue < SCENE_SORT_QUEUES ? mesh->queue : MeshSortQueue(mesh->flags);
    s->queues[queue].Append(SquaredDistance(view->eye, mesh->worldCentre), mesh);
  }
}

void Instance::Render(View *view) {
  if (flags & INSTANCE_HIDDEN) return;
  if (visGroups && (visGroups & ~(view->visGroups & engineState.visibleGroups))) return;
  if (flags & INSTANCE_STAMP) {
    const float *a = view->transform.angles;
    SetOrientation(a[0], PI_F - a[1], -a[2]);
  } else if (flags & INSTANCE_BILLBOARD) {
    SetOrientation(0.0f, PI_F - view->transform.angles[1], 0.0f);
  }
  const bool changed = UpdateWorld(true);
  if (!Cull(view, nullptr)) return;
  CollectMeshes(view);
  for (PtrListNode *n = children.head; n; n = n->next) {
    Instance *child = static_cast<Instance *>(n->item);
    if (changed) child->flags |= INSTANCE_MOVED;
    child->Render(view);
  }
}

bool Instance::IsVisibleIn(View *view, Mesh *mesh) {
  if (!view) return false;
  for (Instance *i = this; i; i = i->parent) {
    if (i->flags & (INSTANCE_HIDDEN | INSTANCE_INACTIVE)) return false;
    if (i->visGroups && (i->visGroups & ~(view->visGroups & engineState.visibleGroups))) return false;
  }
  if (!mesh) return true;
  if (mesh->instance != this || (mesh->flags & MESH_HIDDEN)) return false;
  // Where the renderer last placed the mesh: bringing the world matrices up to date here would
  // keep the traversal from passing a parent's move on to its other children.
  float centre[3];
  mesh->GetCenter(&centre[0], &centre[1], &centre[2]);
  // The cull bits are the renderer's per-view scratch: the test leaves them as they were.
  const uint32_t kept = mesh->flags & MESH_CULL_MASK;
  const uint32_t result = mesh->CullSphere(view, centre);
  mesh->flags = (mesh->flags & ~MESH_CULL_MASK) | kept;
  return !(result & (MESH_CULL_OUTSIDE | MESH_CULL_BY_DISTANCE));
}

// ---------------------------------------------------------------------------------------------
// Lights and distribution

struct LightCandidate {
  float key;
  int order;
  Light *light;
};

void Scene::SelectLights(View *, Instance *instance, Mesh *mesh, PtrList &lightList) {
  instance->lightCount = 0;
  LightCandidate candidates[MAX_LIGHT_CANDIDATES];
  int count = 0;
  for (PtrListNode *n = lightList.head; n && count < MAX_LIGHT_CANDIDATES; n = n->next) {
    Light *light = static_cast<Light *>(n->item);
    if (!(light->flags & LIGHT_ACTIVE)) continue;
    const float d = SquaredDistance(light->worldPosition, mesh->worldCentre);
    const float reach = light->range + mesh->radius;
    if (!(d <= reach * reach)) continue;
    // A movable light loses against any static one nearer than a thousand metres.
    candidates[count].key = (light->flags & LIGHT_MOVABLE) ? d + 1000000.0f : d;
    candidates[count].order = count;
    candidates[count].light = light;
    count++;
  }
  int limit = lightLimit < 0 ? 0 : (lightLimit > INSTANCE_MAX_LIGHTS ? INSTANCE_MAX_LIGHTS : lightLimit);
  if (count > limit)
    std::sort(candidates, candidates + count, [](const LightCandidate &a, const LightCandidate &b) {
      return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
  const int chosen = count < limit ? count : limit;
  for (int i = 0; i < chosen; i++) instance->lights[i] = candidates[i].light;
  instance->lightCount = chosen;
}

// Files one section in the renderer's bucket tables: the shader's slot in the bucket, the
// material's slot in the shader's list, the section in the material's list.
static void FileSection(MeshSection &s, Material *material, int bucket) {
  Shader *shader = s.shader;
  if (!shader || !material || bucket < 0 || bucket >= RENDER_BUCKETS) return;
  if (!shader->inBucket[bucket]) {
    renderer->AddToBucket(bucket, shader);
    shader->inBucket[bucket] = 1;
  }
  if (!material->inBucket) {
    if (!shader->AddBucketMaterial(material, bucket)) return;
    material->inBucket = 1;
  }
  material->AddDrawSection(&s);
}

void Scene::DistributeQueue(int queue, bool sort) {
  if (queue < 0 || queue >= SCENE_SORT_QUEUES || !renderer) return;
  SortedArray &q = queues[queue];
  if (sort) q.Sort();
  for (int i = 0; i < q.count; i++) {
    Mesh *mesh = static_cast<Mesh *>(q.entries[i].item);
    if (!renderer->PrepareMesh(mesh)) continue;
    if ((mesh->flags & MESH_GHOST) && ghostMaterial) {
      // The fade material stands in bucket 4 for the ghost's sections, its shader drawn first.
      for (int k = 0; k < mesh->sectionCount; k++) {
        Shader *shader = mesh->sections[k].shader;
        if (!shader || ghostMaterial->inBucket) continue;
        if (!shader->inBucket[4]) {
          renderer->AddToBucket(4, shader);
          shader->inBucket[4] = 1;
        }
        if (shader->AddBucketMaterial(ghostMaterial, 4)) ghostMaterial->inBucket = 1;
        RenderBucket &b = renderer->buckets[4];
        for (int j = 0; j < b.count; j++)
          if (b.shaders[j] == shader) {
            memmove(b.shaders + 1, b.shaders, sizeof(Shader *) * (size_t)j);
            b.shaders[0] = shader;
            break;
          }
      }
    }
    for (int k = 0; k < mesh->sectionCount; k++) {
      MeshSection &s = mesh->sections[k];
      FileSection(s, s.material, s.bucket);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Views and frames

void View::Render(PtrList &movableList, PtrList &staticList) {
  if (flags & VIEW_CHILDREN_FIRST)
    for (PtrListNode *n = children.head; n; n = n->next) static_cast<View *>(n->item)->Render(movableList, staticList);
  if (!(flags & VIEW_ACTIVE) || !scene) return;
  if (preRender) preRender(this, preRenderUser);
  UpdateMatrices(VIEW_UPDATE_BEFORE_DRAW);
  if (renderer)
    for (int b = 0; b < RENDER_BUCKETS; b++) {
      renderer->SetBucketCapacity(b, renderer->bucketShaderCount[b]);
      renderer->ClearBucket(b);
    }
  for (SortedArray &q : scene->queues) q.count = 0;
  // A viewport without area shows nothing: its instances are not visited.
  const bool empty = width <= 0 || height <= 0;
  if (!empty)
    for (PtrListNode *n = movableList.head; n; n = n->next) static_cast<Instance *>(n->item)->Render(this);
  if (!empty && !(flags & VIEW_NO_STATICS)) {
    if (scene->spatialTree && (scene->flags & SCENE_SPATIAL_TREE)) {
      scene->spatialTree->Visit(scene, this);
      scene->treeVisits++;
    } else {
      for (PtrListNode *n = staticList.head; n; n = n->next) static_cast<Instance *>(n->item)->Render(this);
    }
  }
  static const int order[SCENE_SORT_QUEUES] = {1, 0, 3, 2, 4, 5};
  for (int q : order) scene->DistributeQueue(q, true);
  // The shadow textures are drawn before the view's own target is taken back.
  scene->UpdateCasters(this);
  UpdateMatrices(VIEW_UPDATE_FOR_RENDERER);
  if (renderer) renderer->RenderView(scene, this, 1);
  if (postRender) postRender(this, postRenderUser);
  if (flags & VIEW_CHILDREN_AFTER) {
    for (PtrListNode *n = children.head; n; n = n->next) static_cast<View *>(n->item)->Render(movableList, staticList);
    UpdateMatrices(VIEW_UPDATE_ALL);
  }
}

int Scene::Render(bool present) {
  if (renderer) renderer->BeginFrameHook();
  for (SortedArray &q : queues) q.Reserve(q.thirdCount);
  Light *sun = FirstDirectionalLight();
  if (sun && (sun->flags & LIGHT_CHANGES))
    for (PtrListNode *n = materials.list.head; n; n = n->next) static_cast<Material *>(n->item)->UpdateLighting(this, sun);
  if (activeLights[LIGHT_LIST_OMNI] > 0)
    for (PtrListNode *n = lights[LIGHT_LIST_OMNI].head; n; n = n->next) {
      Light *light = static_cast<Light *>(n->item);
      if ((light->flags & LIGHT_ACTIVE) && light->instance) light->UpdateWorld(nullptr, true);
    }
  for (PtrListNode *n = animatedMeshes.head; n; n = n->next) static_cast<Mesh *>(n->item)->AdvanceTextureFrames();
  if (present && renderer) renderer->PresentFrame();
  if (renderer) renderer->BeginScene(0);
  for (PtrListNode *n = engineViews[0].head; n; n = n->next) {
    View *view = static_cast<View *>(n->item);
    if (view->scene != this) continue;
    UpdateMappers(view);
    view->Render(movable, statics);
  }
  if (renderer) renderer->EndScene(0);
  if ((flags & SCENE_TEXTURE_TIMER) && engineState.timers) UpdateAnimatedStages((float)engineState.timers->SystemTimerLap(0));
  for (PtrListNode *n = lights[LIGHT_LIST_DIRECTIONAL].head; n; n = n->next)
    static_cast<Light *>(n->item)->flags &= ~LIGHT_CHANGES;
  flags &= ~SCENE_OMNI_CHANGED;
  return 0;
}

int Scene::RenderAll(bool present) {
  for (PtrListNode *n = scenes.head; n; n = n->next) static_cast<Scene *>(n->item)->Render(present);
  return 0;
}
