// Reflection mappers: their views, the six-face target they render into, and the per-view
// update that decides whether the surroundings are rendered again.
#include "engine/scene/reflectionmapper.h"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/scene/scene.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "engine/timer.h"

namespace {

// Slightly above pi/2 and pi (float bits 0x3FC912EA and 0x404912EA), so that neighbouring faces
// overlap by a hair and no seam shows; and the spherical view's wide angle (0x403DE732).
const float kQuarter = 1.5708897f;
const float kHalf = 3.1417794f;
const float kSphereAngle = 2.967236f;
const uint32_t kClearColour = 0x808080;
// Target kind: six faces, render target, device texture; options as for every mapped target.
const uint32_t kTargetKind = SURFACE_RENDER_TARGET | SURFACE_CUBE | SURFACE_VIDEO_TEXTURE;
const uint32_t kTargetOptions = 0x8002;

// Face angle offsets in the order of cube faces: +X, -X, +Y, -Y, +Z, -Z.
const float kFaceAngles[MAPPER_MAX_VIEWS][3] = {
    {0, -kQuarter, 0}, {0, kQuarter, 0}, {kQuarter, 0, 0}, {-kQuarter, 0, 0}, {0, 0, 0}, {0, kHalf, 0},
};

float Extent(float farDistance, float a, float b) {
  const float x = tanf(a * 0.5f) * farDistance, y = farDistance * tanf(b * 0.5f);
  return sqrtf(x * x + y * y);
}

}  // namespace

ReflectionMapper::ReflectionMapper()
    : flags(0), index(0), viewWord(6), textureSize(MAPPER_DEFAULT_SIZE), updateRate(1.0f), staticSwitch(100.0f),
      position{0, 0, 0}, extent(0.0f), timer(nullptr), viewCount(0), views{}, target(nullptr), tracked(nullptr),
      reflectors(nullptr), scene(nullptr) {
  name[0] = '\0';
}

ReflectionMapper::~ReflectionMapper() { Release(); }

int ReflectionMapper::Init(const char *mapperName, uint32_t kind, Scene *owner, bool allocateNow) {
  if (!owner || !mapperName || !CopyIfFits(name, sizeof name, mapperName)) return ENGINE_FAILURE;
  scene = owner;
  const bool cubic = kind != MAPPER_SPHERICAL;
  flags = (flags & ~(uint32_t)(MAPPER_SPHERICAL | MAPPER_CUBIC)) | (cubic ? MAPPER_CUBIC : MAPPER_SPHERICAL);
  viewCount = cubic ? MAPPER_MAX_VIEWS : 1;
  for (int i = 0; i < viewCount; i++) {
    char viewName[VIEW_NAME_SIZE];
    if (cubic) snprintf(viewName, sizeof viewName, "REFVIEW%.2d", i);
    else SafeCopy(viewName, "REFVIEW");
    View *v = nullptr;
    // Kept out of the scene's frame: the mapper renders its views itself.
    if (owner->CreateView(&v, viewName, VIEW_CREATE_SECOND_LIST) != 0 || !v) {
      viewCount = i;
      return ENGINE_FAILURE;
    }
    views[i] = v;
    v->scene = owner;
    v->SetClipPlanes(cubic ? 0.3f : 1.0f, cubic ? 2000.0f : 1000.0f);
    v->SetClearColour(kClearColour);
    v->flags |= VIEW_ACTIVE | VIEW_CLEAR | VIEW_NO_STATICS;
    v->flags &= ~(uint32_t)(VIEW_PARTICLES | VIEW_SHADOWS);
    if (cubic) v->SetAngleOffsets(kFaceAngles[i][0], kFaceAngles[i][1], kFaceAngles[i][2]);
  }
  if (allocateNow && AllocateTarget(false) != 0) return ENGINE_FAILURE;
  const float angle = cubic ? kQuarter : kSphereAngle;
  const float e = Extent(cubic ? 2000.0f : 1000.0f, angle, angle);
  for (int i = 0; i < viewCount; i++) views[i]->SetFieldOfView(0.0f, angle, FOV_REBUILD);
  if (e > extent) extent = e;
  if (!timer) timer = CreateTimer(TIMER_SOURCE_COUNTER);
  return 0;
}

void ReflectionMapper::SetTrackedInstance(Instance *instance) {
  tracked = instance;
  if (instance && (instance->flags & INSTANCE_MOVABLE)) flags |= MAPPER_TRACKING;
  else flags &= ~MAPPER_TRACKING;
}

int ReflectionMapper::AddReflector(const char *instanceName, Scene *owner) {
  // Instance names are kept upper-cased.
  char wanted[INSTANCE_NAME_SIZE] = "";
  if (instanceName) SafeCopy(wanted, instanceName);
  for (char *c = wanted; *c; c++) *c = (char)toupper((unsigned char)*c);
  Instance *instance = owner && instanceName ? owner->FindInstance(wanted, nullptr) : nullptr;
  if (!instance) {
    SetEngineError(ENGINE_FAILURE, "Could not locate reflector instance %s", instanceName ? instanceName : "(null)");
    return ENGINE_FAILURE;
  }
  reflectors.Append(instance, false);
  return 0;
}

int ReflectionMapper::AllocateTarget(bool recreate) {
  if (viewCount == 0) {
    SetEngineError(ENGINE_FAILURE, "No cubeView allocated - no use for a texture.");
    return ENGINE_FAILURE;
  }
  if ((flags & MAPPER_TARGET) && !recreate) return 0;
  const int format = renderer ? renderer->GetDisplayTextureFormat(1) : PIXEL_FORMAT_UNKNOWN;
  if (recreate && target) {
    // The record keeps its name and its place in the list; only its surfaces are made again.
    if (!target->videoTexture &&
        target->CreateBlank(target->name, textureSize, textureSize, (int)target->format, 1, kTargetKind,
                            kTargetOptions) != 0) {
      SetEngineError(ENGINE_FAILURE, "Error allocating reflection mapper target surface");
      return ENGINE_FAILURE;
    }
  } else if (!target) {
    char textureName[TEXTURE_NAME_SIZE];
    snprintf(textureName, sizeof textureName, "RMAP%.3dTEX", index);
    Texture *made = NewTextureFrames(1);
    if (made->CreateBlank(textureName, textureSize, textureSize, format, 1, kTargetKind, kTargetOptions) != 0) {
      made->Clear();
      DeleteTextureFrames(made);
      SetEngineError(ENGINE_FAILURE, "Error allocating reflection mapper target surface");
      return ENGINE_FAILURE;
    }
    made->refCount = 1;
    textures.Append(made, true);
    target = made;
  }
  for (int i = 0; i < viewCount; i++) {
    views[i]->SetRenderTarget(target, textureSize, textureSize);
    views[i]->targetFace = (flags & MAPPER_CUBIC) ? i : 2;
    // A square viewport: both angles are the same again.
    views[i]->SetFieldOfView(0.0f, views[i]->fovV, FOV_REBUILD);
  }
  flags |= MAPPER_TARGET;
  return 0;
}

void ReflectionMapper::UpdateForView(Scene *owner, View *eyeView) {
  if (!owner || !eyeView || viewCount == 0) return;
  // A mapper that never rendered does not wait for its first interval.
  if (timer && (flags & MAPPER_RENDERED) && timer->Elapsed() < (double)updateRate) return;
  if (timer) timer->Restart(1);
  // Static surroundings are rendered once.
  if (!tracked && (flags & MAPPER_RENDERED)) return;
  if (tracked) tracked->GetPosition(&position[0], &position[1], &position[2]);
  float d2 = 0.0f;
  for (int k = 0; k < 3; k++) d2 += (position[k] - eyeView->eye[k]) * (position[k] - eyeView->eye[k]);
  if (d2 > staticSwitch * staticSwitch) {
    flags |= MAPPER_TOO_FAR;
    return;
  }
  flags &= ~MAPPER_TOO_FAR;
  if (!(flags & MAPPER_TARGET) && AllocateTarget(false) != 0) return;
  PtrList &list = reflectors.Count() > 0 ? reflectors : owner->reflectors;
  if (list.Count() == 0) return;
  PtrList none(nullptr);
  for (int i = 0; i < viewCount; i++) {
    View *v = views[i];
    v->SetPositionOrientation(-position[0], -position[1], -position[2], 0.0f, 0.0f, 0.0f);
    v->UpdateMatrices(VIEW_UPDATE_ALL);
    // Each face culls and files the reflectors on its own, then the renderer draws it.
    v->Render(list, none);
  }
  flags |= MAPPER_RENDERED;
}

void ReflectionMapper::ResetAfterDeviceLoss() {
  if (!(flags & MAPPER_TARGET)) return;
  if (target && !target->videoTexture) AllocateTarget(true);
  // The pixels went with the device: even static surroundings are rendered again.
  flags &= ~MAPPER_RENDERED;
}

void ReflectionMapper::Release() {
  // Materials outlive the scene's mappers: none may keep showing this one.
  for (PtrListNode *n = materials.list.head; n; n = n->next) {
    Material *m = static_cast<Material *>(n->item);
    if (m->reflection == this) m->reflection = nullptr;
  }
  if (target) {
    for (int i = 0; i < viewCount; i++)
      if (views[i]) views[i]->SetRenderTarget(nullptr, 0, 0);
    if (textures.Contains(target)) ReleaseTexture(target);
    target = nullptr;
  }
  // The scene's teardown may have deleted the views already.
  for (int i = 0; i < viewCount; i++) {
    View *v = views[i];
    if (v && scene && (engineViews[1].Contains(v) || engineViews[0].Contains(v))) scene->RemoveView(v);
    views[i] = nullptr;
  }
  viewCount = 0;
  reflectors.Clear();
  DestroyTimer(timer);
  timer = nullptr;
  flags &= ~(uint32_t)(MAPPER_TARGET | MAPPER_RENDERED);
}

// ---------------------------------------------------------------------------------------------
// The scene's mappers

int Scene::CreateReflectionMapper(ReflectionMapper **out, const char *mapperName, uint32_t kind, bool allocateNow,
                                  Instance *trackedInstance) {
  if (out) *out = nullptr;
  ReflectionMapper *m = new ReflectionMapper;
  m->index = mappers.Count();
  // A longer name would be cut into another mapper's.
  if (!mapperName || strlen(mapperName) >= MAPPER_NAME_SIZE || m->Init(mapperName, kind, this, allocateNow) != 0) {
    delete m;
    return ENGINE_FAILURE;
  }
  m->SetTrackedInstance(trackedInstance);
  mappers.Append(m, true);
  if (out) *out = m;
  return 0;
}

ReflectionMapper *Scene::FindReflectionMapper(const char *mapperName) {
  if (!mapperName) return nullptr;
  for (PtrListNode *n = mappers.head; n; n = n->next) {
    ReflectionMapper *m = static_cast<ReflectionMapper *>(n->item);
    if (CompareNoCase(m->name, mapperName) == 0) return m;
  }
  return nullptr;
}

bool Scene::BindReflection(Material *material) {
  if (!material || material->reflection || mappers.Count() == 0) return false;
  for (int i = 0; i < material->stageCount; i++) {
    const TextureStage &stage = material->stages[i];
    if (!(stage.flags & STAGE_RENDER_TARGET)) continue;
    // The stage's name, without an extension, is the mapper's.
    char wanted[MATERIAL_NAME_SIZE];
    SafeCopy(wanted, stage.name);
    if (char *dot = strrchr(wanted, '.')) *dot = '\0';
    ReflectionMapper *m = FindReflectionMapper(wanted);
    if (!m) continue;
    material->SetReflection(m);
    return true;
  }
  return false;
}

static void RebindInstance(Instance *instance, Material *material) {
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) static_cast<Mesh *>(n->item)->RebindShaders(material);
  for (PtrListNode *n = instance->children.head; n; n = n->next) RebindInstance(static_cast<Instance *>(n->item), material);
}

void Scene::BindReflections() {
  for (PtrListNode *n = materials.list.head; n; n = n->next) {
    Material *m = static_cast<Material *>(n->item);
    if (!BindReflection(m)) continue;
    // Meshes read before the mapper was made pick the reflective shader now.
    for (PtrList *list : {&movable, &statics})
      for (PtrListNode *i = list->head; i; i = i->next) RebindInstance(static_cast<Instance *>(i->item), m);
  }
}

void Scene::UpdateMappers(View *view) {
  for (PtrListNode *n = mappers.head; n; n = n->next) static_cast<ReflectionMapper *>(n->item)->UpdateForView(this, view);
}
