// Shadow casters: a mesh marked to cast a shadow owns a caster, and the caster owns a shadow
// projector. Each frame the caster aims its projector along the scene's shadow direction (or
// its light's), draws its mesh into the projector's render target, and the renderer throws that
// texture onto the receivers. The casters of child instances draw into their parent caster's
// projector, so that a car and its wheels cast one shadow. Game thread only.
#pragma once
#include <cstdint>

#include "engine/list.h"

struct Scene;
struct Mesh;
struct Light;
struct Shader;
struct View;
struct Projector;
struct TextureStage;
struct Instance;

// Caster flags.
enum : uint32_t {
  CASTER_INITIALISED = 0x1,
  CASTER_ENABLED = 0x2,
  CASTER_CHILD = 0x4,
  CASTER_DRAWN = 0x8,
  CASTER_UPDATE = 0x40,
  CASTER_OUTSIDE_GROUPS = 0x80,
  CASTER_STATIC = 0x100,
  CASTER_TEXTURE = 0x400,
  CASTER_DYNAMIC = 0x4000,
  CASTER_FIXED_DIRECTION = 0x8000,
  CASTER_OWN_IMAGE = 0x20000,
  CASTER_IMAGE_MODE = 0x40000,
};

// Kind words of CreateShadowCaster: the map is a texture, the caster is dynamic.
enum : uint32_t { CASTER_KIND_TEXTURE = 0x400, CASTER_KIND_DYNAMIC = 0x4000, CASTER_KIND_GHOST = 0x10000000 };

enum { CASTER_DEFAULT_SIZE = 128, CASTER_OFFSET = 5000 };

struct ShadowCaster {
  uint32_t flags;
  int32_t id;
  int32_t size, movableSize;
  float fixedDirection[3];
  TextureStage *image;
  Projector *projector;
  Mesh *mesh;
  Light *light;
  Shader *shader;
  Scene *scene;
  ShadowCaster *parent;
  PtrList children;  // ShadowCaster, not owned: each belongs to its own mesh

  ShadowCaster();
  // Leaves the scene's lists and its parent, lets its children go and releases what it owns.
  ~ShadowCaster();
  ShadowCaster(const ShadowCaster &) = delete;
  ShadowCaster &operator=(const ShadowCaster &) = delete;

  int Init(Scene *scene, Light *light, Mesh *mesh, int size, int movableSize, uint32_t kind);
  void Release();
  // The caster's own shadow image; -1 when the texture does not load.
  int LoadImage(const char *texture);
  void AttachChild(ShadowCaster *child);
  void DetachChild(ShadowCaster *child);
  void UpdateProjector();
  void UpdateForView(View *view);
  // 0 draw, 128 skip.
  int CheckReceivers();
  // The projector the caster draws into: its own, or its parent's for a child.
  Projector *TargetProjector();
  Instance *GetInstance() const;

private:
  int MakeProjector(uint32_t kind);
  PtrList *SceneList();
};
