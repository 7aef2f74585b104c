// Shadow casters: initialisation by shader level and kind, the folding of child casters into
// their parent's projector, the per-view update that draws a caster's mesh into its shadow
// texture, the receiver check of the renderer's shadow pass, and the scene's switches.
#include "engine/scene/shadowcaster.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"

// Draws casting meshes into the textures of shadow projectors and keeps each projector's receivers
// up to date. A top-level caster owns a projector and sits in one of the scene's two lists, static
// or movable; a child caster sits in its parent's list instead and draws into the parent's
// projector. UpdateCasters walks the lists for a view, and UpdateForView aims, clears and draws
// each caster before its children. CheckReceivers then gathers receiver geometry when
// CASTER_UPDATE asks for it. CASTER_DRAWN says the texture already holds the mesh, so whatever
// must force a redraw clears that flag.
ShadowCaster::ShadowCaster()
    : flags(CASTER_ENABLED), id(-1), size(CASTER_DEFAULT_SIZE), movableSize(CASTER_DEFAULT_SIZE),
      fixedDirection{0, 0, 0}, image(nullptr), projector(nullptr), mesh(nullptr), light(nullptr), shader(nullptr),
      scene(nullptr), parent(nullptr), children(nullptr) {}

// Unlinks from both lists, since the instance's movable flag may have changed after the caster was
// listed. Detached children join no scene list here, so UpdateCasters does not reach them until
// something lists or attaches them again.
ShadowCaster::~ShadowCaster() {
  if (scene) {
    scene->casters[0].Remove(this, false);
    scene->casters[1].Remove(this, false);
  }
  if (parent) parent->children.Remove(this, false);
  parent = nullptr;
  // The children stay with their own meshes, on their own.
  while (ShadowCaster *child = static_cast<ShadowCaster *>(children.MoveFirst())) {
    children.Remove(child, false);
    child->parent = nullptr;
    child->flags &= ~CASTER_CHILD;
  }
  // The mesh may already point at another caster, and that link must survive.
  if (mesh && mesh->caster == this) mesh->caster = nullptr;
  Release();
}

Instance *ShadowCaster::GetInstance() const { return mesh ? mesh->instance : nullptr; }

// Index 1 holds movable casters and index 0 the rest, including a caster with no mesh or instance.
// Null before Init has set the scene.
PtrList *ShadowCaster::SceneList() {
  if (!scene) return nullptr;
  Instance *instance = GetInstance();
  return &scene->casters[instance && (instance->flags & INSTANCE_MOVABLE) ? 1 : 0];
}

// The result can be null, as when a parent is itself a child and so has no projector of its own.
Projector *ShadowCaster::TargetProjector() { return (flags & CASTER_CHILD) && parent ? parent->projector : projector; }

// Needs scene, mesh, light and sizes set beforehand, so Init fills those fields first. A fixed
// direction wins over the light's, and with neither the shadow falls straight down.
int ShadowCaster::MakeProjector(uint32_t kind) {
  Instance *instance = GetInstance();
  PtrList *list = SceneList();
  // Ids step by 100 to leave room for children: with 3 casters listed this one gets 300, and its
  // first child 301.
  id = (list ? list->Count() : 0) * 100;
  float position[3] = {0, 0, 0};
  if (mesh) mesh->GetCenter(&position[0], &position[1], &position[2]);
  float direction[3] = {0.0f, -1.0f, 0.0f};
  if (flags & CASTER_FIXED_DIRECTION) memcpy(direction, fixedDirection, sizeof direction);
  else if (light) memcpy(direction, light->worldDirection, sizeof direction);
  projector = new Projector;
  // Moves bits 13 and 14 of kind to bits 6 and 7: a kind of 0x2000 gives 64, and 0x6000 gives 192.
  const uint32_t bits = ((kind >> 13) & 3u) * 64u | PROJECTOR_GHOST;
  if (projector->Create(scene, position, direction, mesh ? mesh->radius : 1.0f, (float)CASTER_OFFSET, size, movableSize,
                        bits) != 0) {
    delete projector;
    projector = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error creating projector for shadow caster %d.", id);
    return ENGINE_FAILURE;
  }
  projector->fade = 0.03f;
  projector->lodOut = mesh ? mesh->lodOut : projector->lodOut;
  projector->owner = instance;
  if (projector->view) projector->view->SetClearColour(0);
  return 0;
}

// A first call sets up this caster and then its children, each on its own mesh. A repeated call
// leaves this caster as it is and only passes the request down, so a child that is not yet
// initialised still gets its turn. With no light given, the scene's first directional light is
// used.
int ShadowCaster::Init(Scene *owningScene, Light *givenLight, Mesh *castingMesh, int newSize, int newMovableSize,
                       uint32_t kind) {
  if (flags & CASTER_INITIALISED) {
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<ShadowCaster *>(n->item)->Init(owningScene, givenLight, castingMesh, newSize, newMovableSize, kind);
    return 0;
  }
  if (!owningScene) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene parameter.");
    return ENGINE_FAILURE;
  }
  scene = owningScene;
  light = givenLight ? givenLight : scene->FirstDirectionalLight();
  mesh = castingMesh;
  size = newSize;
  movableSize = newMovableSize;
  int combined = 0;
  if (renderer) renderer->GetShaderLevels(nullptr, nullptr, &combined);
  // The sums pair vertex and pixel levels as in ShaderLevelCaps: 514 is 2 + 512, 1028 is 4 + 1024
  // and 1032 is 8 + 1024. Any other value, or 0 with no renderer, takes the L0 shaders.
  const bool level1 = combined == 514 || combined == 1028 || combined == 1032;
  const bool textured = (kind & CASTER_KIND_TEXTURE) != 0;
  const char *shaderName = level1 ? (textured ? "L1SHADOWDRAWTEX" : "L1SHADOWDRAW")
                                  : (textured ? "L0SHADOWDRAWTEX" : "L0SHADOWDRAW");
  shader = renderer ? renderer->FindShader(shaderName, 0) : nullptr;
  // Follow the scene's fixed direction when one is set.
  if (scene->shadowDirection[0] != 0.0f || scene->shadowDirection[1] != 0.0f || scene->shadowDirection[2] != 0.0f) {
    memcpy(fixedDirection, scene->shadowDirection, sizeof fixedDirection);
    flags |= CASTER_FIXED_DIRECTION;
  }
  Instance *instance = GetInstance();
  // A parented instance gets no projector here. If no parent caster is attached yet, the id stays
  // -1 until AttachChild numbers it.
  if (instance && instance->parent) {
    // Draws into the parent caster's projector once the instances are attached.
    if (parent) id = parent->id + parent->children.Count();
  } else if (MakeProjector(kind) != 0) {
    // Leaves before CASTER_INITIALISED and mesh->caster are set, so the mesh never points at a
    // half-made caster that the caller is about to delete.
    return ENGINE_FAILURE;
  }
  flags = (flags & ~CASTER_DRAWN) | CASTER_INITIALISED | CASTER_UPDATE;
  if (mesh) mesh->caster = this;
  // Only static casters are held to the scene's render limit in UpdateForView.
  if (instance && !(instance->flags & INSTANCE_MOVABLE)) flags |= CASTER_STATIC;
  if (textured) flags |= CASTER_TEXTURE;
  if (kind & CASTER_KIND_DYNAMIC) flags |= CASTER_DYNAMIC;
  for (PtrListNode *n = children.head; n; n = n->next)
    static_cast<ShadowCaster *>(n->item)->Init(owningScene, givenLight, static_cast<ShadowCaster *>(n->item)->mesh,
                                               newSize, newMovableSize, kind);
  return 0;
}

// Gives up the projector and the loaded image but keeps the links to mesh, scene and children,
// which the destructor handles itself.
void ShadowCaster::Release() {
  delete projector;
  projector = nullptr;
  if (image) {
    if (image->texture) ReleaseTexture(image->texture);
    image->texture = nullptr;
    delete image;
    image = nullptr;
  }
  flags &= ~(CASTER_OWN_IMAGE | CASTER_IMAGE_MODE);
}

// The new stage is loaded before the old one is released, so a null, empty or failing name leaves
// the current image in place. Loading does not switch to the image; UseShadowImages does that.
int ShadowCaster::LoadImage(const char *texture) {
  TextureStage *stage = new TextureStage;
  stage->SetName(texture ? texture : "", 0);
  if (!texture || !*texture || stage->Load(nullptr, nullptr, 1.0f, true) != 0) {
    delete stage;
    return ENGINE_FAILURE;
  }
  if (image) {
    if (image->texture) ReleaseTexture(image->texture);
    image->texture = nullptr;
    delete image;
  }
  image = stage;
  flags |= CASTER_OWN_IMAGE;
  return 0;
}

// Null, the caster itself and an existing child are ignored, so folding the same instance twice
// does no harm. Leaving the scene lists matters because the child is now reached through its
// parent and would otherwise be visited twice.
void ShadowCaster::AttachChild(ShadowCaster *child) {
  if (!child || child == this || child->parent == this) return;
  if (child->parent) child->parent->children.Remove(child, false);
  if (scene) {
    scene->casters[0].Remove(child, false);
    scene->casters[1].Remove(child, false);
  }
  child->parent = this;
  children.Append(child, false);
  // With CASTER_DRAWN cleared, the child is added to the parent's texture at the next update, even
  // when the parent itself is already drawn.
  child->flags = (child->flags & ~CASTER_DRAWN) | CASTER_CHILD;
  if (child->projector) {
    child->projector->ReleaseVertexCache();
    child->projector->ReleaseTarget(false);
    delete child->projector;
    child->projector = nullptr;
  }
  child->id = id + children.Count();
  flags |= CASTER_UPDATE;
}

// CASTER_CHILD is cleared and the child listed before its projector is made, so the new id counts
// the child too: joining a list of 3 gives 400. A kind of 0 leaves PROJECTOR_GHOST as the only
// creation flag.
void ShadowCaster::DetachChild(ShadowCaster *child) {
  if (!child || child->parent != this) return;
  children.Remove(child, false);
  child->parent = nullptr;
  child->flags &= ~CASTER_CHILD;
  if (PtrList *list = child->SceneList()) list->Append(child, false);
  if (!child->projector && child->scene) child->MakeProjector(0);
  child->flags |= CASTER_UPDATE;
  flags |= CASTER_UPDATE;
}

// Without a fixed direction, only a directional light in the same scene can aim the projector;
// otherwise it keeps its last placement. CASTER_UPDATE is set either way, so CheckReceivers
// gathers again.
void ShadowCaster::UpdateProjector() {
  if (!projector) return;
  float direction[3];
  if (flags & CASTER_FIXED_DIRECTION) {
    memcpy(direction, fixedDirection, sizeof direction);
  } else if (light && light->type == LIGHT_DIRECTIONAL && light->scene == scene) {
    memcpy(direction, light->worldDirection, sizeof direction);
  } else {
    flags |= CASTER_UPDATE;
    return;
  }
  float centre[3] = {0, 0, 0};
  if (mesh) mesh->GetCenter(&centre[0], &centre[1], &centre[2]);
  projector->SetDirection(direction, 0.0f);
  projector->SetPosition(centre);
  if (mesh) projector->SetRadius(mesh->radius);
  projector->UpdateView();
  flags |= CASTER_UPDATE;
}

void ShadowCaster::UpdateForView(View *view) {
  Instance *instance = GetInstance();
  if (!view || !scene) return;
  // Zero groups means every view. Groups 2 against a view's 5 share no bit, so the caster and its
  // children are passed over, and CheckReceivers answers 128 from the flag set here.
  if (instance && instance->visGroups && !(instance->visGroups & view->visGroups)) {
    flags = (flags | CASTER_OUTSIDE_GROUPS) & ~CASTER_UPDATE;
    return;
  }
  flags &= ~CASTER_OUTSIDE_GROUPS;
  if (!(flags & CASTER_ENABLED) || (mesh && (mesh->flags & MESH_CULL_BY_DISTANCE))) return;
  // In image mode the loaded picture stands in for the drawn texture, so the projector only has to
  // follow the mesh.
  if ((flags & CASTER_IMAGE_MODE) && !(flags & CASTER_CHILD)) {
    UpdateProjector();
    return;
  }
  const bool movable = instance && (instance->flags & INSTANCE_MOVABLE);
  // A moving caster or a turned light makes the drawn silhouette stale, so it is drawn again for
  // each view.
  if (movable || (light && (light->flags & LIGHT_TURNED))) flags &= ~(CASTER_DRAWN | CASTER_OUTSIDE_GROUPS);
  const bool hidden = instance && (instance->flags & INSTANCE_HIDDEN);
  // A drawn or hidden parent still passes the call on, since a child may have been attached or
  // moved since.
  if ((flags & CASTER_DRAWN) || hidden) {
    for (PtrListNode *n = children.head; n; n = n->next) static_cast<ShadowCaster *>(n->item)->UpdateForView(view);
    return;
  }
  // With a limit of 2, the third static caster to need drawing sees a count of 2 and waits, still
  // undrawn, for a later UpdateCasters call. Only casters with their own projector raise the
  // count.
  const bool limited = (flags & CASTER_STATIC) && scene->shadowRenders >= scene->shadowRenderLimit;
  if (!limited) {
    if (flags & CASTER_CHILD) {
      Projector *target = parent ? parent->projector : nullptr;
      // The masked test asks for two things at once: the parent has a target, and it was not
      // marked invisible. The child does not clear the target, as that would wipe the parent's
      // mesh and its siblings.
      if (target && (target->flags & (PROJECTOR_TARGET | PROJECTOR_INVISIBLE)) == PROJECTOR_TARGET && renderer) {
        renderer->DrawCasterMesh(this, mesh, shader, (flags & CASTER_TEXTURE) ? 1 : 0);
        flags |= CASTER_DRAWN;
      }
    } else if (projector) {
      UpdateProjector();
      // Visibility is tested after UpdateProjector so that it uses the current position and
      // direction.
      if (projector->IsVisible(view)) {
        projector->flags &= ~PROJECTOR_INVISIBLE;
        // An existing target is reused. If creation fails, CASTER_DRAWN stays clear and the next
        // update tries again.
        if ((projector->flags & PROJECTOR_TARGET) || projector->CreateTarget(true) == 0) {
          projector->view->UpdateMatrices(VIEW_UPDATE_TARGET | VIEW_UPDATE_VIEWPORT);
          if (renderer) {
            renderer->ClearTarget(this);
            renderer->DrawCasterMesh(this, mesh, shader, (flags & CASTER_TEXTURE) ? 1 : 0);
          }
          flags |= CASTER_DRAWN;
          scene->shadowRenders++;
        }
      } else {
        // Also stops the children below from drawing into this projector.
        projector->flags |= PROJECTOR_INVISIBLE;
      }
    }
  }
  // Children must follow the parent, whose ClearTarget would otherwise erase what they had drawn.
  for (PtrListNode *n = children.head; n; n = n->next) static_cast<ShadowCaster *>(n->item)->UpdateForView(view);
}

// Returns 0 when the projector has receiver geometry to use and 128 when it has none or the caster
// is off. A child returns 0 without any work, as its parent's projector does the gathering.
int ShadowCaster::CheckReceivers() {
  if (flags & CASTER_CHILD) return 0;
  Instance *instance = GetInstance();
  if (!(flags & CASTER_ENABLED) || (instance && (instance->flags & INSTANCE_HIDDEN)) ||
      (mesh && (mesh->flags & MESH_CULL_BY_DISTANCE)) || !projector || !scene)
    return 128;
  // Dynamic casters gather at every check for as long as the scene has any receivers.
  if ((flags & CASTER_DYNAMIC) && (scene->receivers[0].Count() || scene->receivers[1].Count())) flags |= CASTER_UPDATE;
  // Nothing has changed, so the vertex count of the last gather decides.
  if (!(flags & CASTER_UPDATE))
    return projector->usedVertices > 0 && !(flags & CASTER_OUTSIDE_GROUPS) ? 0 : 128;
  projector->flags |= PROJECTOR_REGATHER;
  const int result = projector->Gather(&scene->receivers[1], &scene->receivers[0], nullptr);
  // If the projector still asks for a regather, CASTER_UPDATE stays set and the next check repeats
  // the work.
  if (!(projector->flags & PROJECTOR_REGATHER)) flags &= ~CASTER_UPDATE;
  return result == 0 ? 0 : 128;
}

// ---------------------------------------------------------------------------------------------
// Instances and the scene

int Instance::CreateShadowCaster(Mesh *mesh, Instance *parentInstance, int size, int movableSize, uint32_t kind) {
  if (!mesh || !scene) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene parameter.");
    return ENGINE_FAILURE;
  }
  // The old caster goes first, since its destructor clears mesh->caster and must not run after the
  // new one has been linked.
  delete mesh->caster;
  mesh->caster = nullptr;
  ShadowCaster *caster = new ShadowCaster;
  // The caster's list is known before it is made: its id counts that list.
  if (caster->Init(scene, nullptr, mesh, size, movableSize, kind) != 0) {
    delete caster;
    mesh->caster = nullptr;
    return ENGINE_FAILURE;
  }
  // With a parent instance the caster stays out of the scene lists and waits to be folded into a
  // parent caster.
  if (!parentInstance) scene->casters[mesh->IsMovable() ? 1 : 0].Append(caster, false);
  // Children attached before this caster existed fold into it now.
  for (PtrListNode *n = children.head; n; n = n->next) FoldCasters(static_cast<Instance *>(n->item), true);
  return 0;
}

// Switches projectors only. Folded casters have none and are skipped, because their silhouettes
// are in the parent's texture and go on or off with it.
void Instance::SetShadowEnabled(bool enable, bool recursive) {
  if (recursive)
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<Instance *>(n->item)->SetShadowEnabled(enable, true);
  for (PtrListNode *n = meshes.head; n; n = n->next) {
    ShadowCaster *c = static_cast<Mesh *>(n->item)->caster;
    if (!c || !c->projector) continue;
    if (enable) c->projector->SetOn();
    else c->projector->SetOff();
  }
}

// Folds every caster of the child's meshes into the first caster of this instance's meshes.
void Instance::FoldCasters(Instance *child, bool attach) {
  ShadowCaster *mine = nullptr;
  // Stops at the first mesh that has a caster. If none has one, the child's casters stay as they
  // are.
  for (PtrListNode *n = meshes.head; n && !mine; n = n->next) mine = static_cast<Mesh *>(n->item)->caster;
  if (!mine) return;
  for (PtrListNode *n = child->meshes.head; n; n = n->next) {
    ShadowCaster *c = static_cast<Mesh *>(n->item)->caster;
    if (!c) continue;
    if (attach) mine->AttachChild(c);
    else mine->DetachChild(c);
  }
}

// Unlike the instance's own method, this does not fold the casters of child instances.
int Scene::CreateShadowCaster(Mesh *mesh, Instance *instance, int size, int movableSize, uint32_t kind) {
  if (!mesh || !instance) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene parameter.");
    return ENGINE_FAILURE;
  }
  delete mesh->caster;
  mesh->caster = nullptr;
  ShadowCaster *caster = new ShadowCaster;
  if (caster->Init(this, nullptr, mesh, size, movableSize, kind) != 0) {
    delete caster;
    mesh->caster = nullptr;
    return ENGINE_FAILURE;
  }
  if (!instance->parent) casters[(instance->flags & INSTANCE_MOVABLE) ? 1 : 0].Append(caster, false);
  return 0;
}

// Visits a parent before its children, at any depth. The next node is read after the visit, so a
// visitor must not unlink or delete the caster it is given.
static void ForEachCaster(PtrList &list, void (*visit)(ShadowCaster *, void *), void *user) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    ShadowCaster *c = static_cast<ShadowCaster *>(n->item);
    visit(c, user);
    ForEachCaster(c->children, visit, user);
  }
}

// The direction is also kept in the scene, where Init picks it up for casters made later. A zero
// vector switches the fixed direction off and hands aiming back to the light, while (0, -1, 0)
// pins every shadow straight down.
void Scene::SetShadowDirection(const float direction[3]) {
  for (int k = 0; k < 3; k++) shadowDirection[k] = direction[k];
  for (PtrList &list : casters)
    ForEachCaster(
        list,
        [](ShadowCaster *c, void *user) {
          const float *d = static_cast<const float *>(user);
          memcpy(c->fixedDirection, d, sizeof c->fixedDirection);
          if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) c->flags &= ~CASTER_FIXED_DIRECTION;
          else c->flags |= CASTER_FIXED_DIRECTION;
          // The texture shows the mesh from the old direction and has to be drawn again.
          c->flags &= ~CASTER_DRAWN;
        },
        shadowDirection);
}

// Casters without a loaded image are skipped. The render target is not needed while the image is
// in use, so it is released, then created again on the way back; for a child this is the parent's
// target.
void Scene::UseShadowImages(bool on) {
  for (PtrList &list : casters)
    ForEachCaster(
        list,
        [](ShadowCaster *c, void *user) {
          if (!(c->flags & CASTER_OWN_IMAGE)) return;
          Projector *p = c->TargetProjector();
          if (*static_cast<bool *>(user)) {
            c->flags |= CASTER_IMAGE_MODE;
            if (p) p->ReleaseTarget(false);
          } else {
            c->flags &= ~CASTER_IMAGE_MODE;
            if (p) p->CreateTarget(false);
          }
        },
        &on);
}

// Clears bits 16 to 19, the same mask UpdateCasters tests before doing any work.
void Scene::DisableShadows() { flags &= ~(uint32_t)0xF0000; }

// Works on the projectors and leaves the scene's flag bits alone, so it does not undo
// DisableShadows.
void Scene::SetShadowsEnabled(bool on) {
  for (PtrList &list : casters)
    ForEachCaster(
        list,
        [](ShadowCaster *c, void *user) {
          if (!c->projector) return;
          if (*static_cast<bool *>(user)) c->projector->SetOn();
          else c->projector->SetOff();
        },
        &on);
}

void Scene::UpdateCasters(View *view) {
  if (!view || !(view->flags & VIEW_SHADOWS) || !(flags & 0xF0000)) return;
  // The count starts again with each call, so every shadow view gets the full limit. The static
  // list runs first, before casters in the movable list can use up any of it.
  shadowRenders = 0;
  if (flags & SCENE_STATIC_CASTERS)
    for (PtrListNode *n = casters[0].head; n; n = n->next) static_cast<ShadowCaster *>(n->item)->UpdateForView(view);
  if (flags & SCENE_MOVABLE_CASTERS)
    for (PtrListNode *n = casters[1].head; n; n = n->next) static_cast<ShadowCaster *>(n->item)->UpdateForView(view);
}
