// Projectors throw a texture onto the scene from a point along a direction: textured projectors
// (light pools and patterns of PROJECTOR blocks) and the shadow projectors of shadow casters,
// whose texture is a render target the caster's mesh is drawn into. Each owns a hidden view (its
// camera, kept out of the scene's frame), a texture stage, its shaders and the geometry it falls
// on, gathered again at most every `interval` seconds: mesh sections for a textured projector,
// a cache of world-space triangles for a shadow projector. The renderer's projector and shadow
// passes draw them. Game thread only.
#pragma once
#include <cstdint>

#include "engine/list.h"
#include "engine/scene/material.h"

struct Scene;
struct View;
struct Instance;
struct Mesh;
struct MeshSection;
struct Shader;
struct VertexBuffer;
struct Texture;
class EngineTimer;

enum { PROJECTOR_NAME_SIZE = 32, PROJECTOR_CACHE_START = 300, PROJECTOR_SECTION_START = 32 };

// Projector flags.
enum : uint32_t {
  PROJECTOR_CREATED = 0x1,
  PROJECTOR_ON = 0x2,
  PROJECTOR_REGATHER = 0x4,
  PROJECTOR_REBUILD_VIEW = 0x8,
  PROJECTOR_INVISIBLE = 0x10,
  PROJECTOR_DEFAULT = 0x20,
  PROJECTOR_SHADOW_TARGET = 0x40,
  PROJECTOR_DYNAMIC = 0x80,
  PROJECTOR_TEXTURED = 0x100,
  PROJECTOR_BLENDED = 0x200,
  PROJECTOR_MOVABLE = 0x400,
  PROJECTOR_ANIMATED = 0x800,
  PROJECTOR_CACHE = 0x10000,
  PROJECTOR_TARGET = 0x40000,
  PROJECTOR_GHOST = 0x10000000,
};

// Receiver masks: the mesh flags a projector may fall on.
enum : uint32_t { PROJECTOR_FILTER_OMNI = 0x4000000, PROJECTOR_FILTER_SHADOW = 0x400 };

// One cached triangle corner: the 32-byte geometry layout (position, normal, two colours).
struct ProjectorVertex {
  float position[3];
  float normal[3];
  uint32_t colour[2];
};

struct Projector {
  uint32_t flags;
  char name[PROJECTOR_NAME_SIZE];
  int32_t id;
  float position[3];
  int32_t usedVertices;
  int32_t cacheCapacity;
  int32_t overflow;
  VertexBuffer *cache;
  ProjectorVertex *locked;
  int32_t sectionCapacity, sectionCount, sectionOverflow;
  MeshSection **sections;
  float direction[3];
  float up[3];
  float offset;
  float cone;
  float extent;
  float lodOut;
  int32_t width, height;
  uint32_t srcBlend, dstBlend;
  int32_t spare;  // 15, carried
  uint32_t receiverMask;
  TextureStage *stage;
  View *view;
  Instance *owner;
  Shader *shader, *stripShader, *bumpShader;
  float interval;
  EngineTimer *timer;
  Scene *scene;
  float frustum[8][3];  // near corners, then far corners, in the world
  float fade;           // shadow projectors: how fast the shadow fades in
  float radius;
  bool gathered;        // gathered at least once
  // The four sides of the projector's frustum in the world (inside positive), a little wider
  // than the texture: gathered triangles are cut to them. Off while the frustum is degenerate.
  float sides[4][4];
  bool sidesValid;

  Projector();
  ~Projector();  // Release
  Projector(const Projector &) = delete;
  Projector &operator=(const Projector &) = delete;

  // At most 31 characters, upper-cased.
  void SetName(const char *text);
  int Init(Scene *scene, const float position[3], const float direction[3], float radius, float offset,
           uint32_t kindFlags);
  int CreateTextured(Scene *scene, const float position[3], const float direction[3], float radius, float offset,
                     const char *texture, int frames, uint32_t kindFlags);
  int Create(Scene *scene, const float position[3], const float direction[3], float radius, float offset, int width,
             int height, uint32_t kindFlags);
  void SetPosition(const float p[3]);
  void SetDirection(const float d[3], float roll);
  void SetRadius(float r);
  void SetOn() { flags |= PROJECTOR_ON; }
  void SetOff() { flags &= ~PROJECTOR_ON; }
  // Rebuilds the view's matrices when placing marked them (flag 0x8).
  void UpdateView();

  void UpdateFrustumCorners();
  // 4 outside, 1 otherwise.
  int TestMesh(Mesh *mesh);
  bool IsVisible(View *eyeView);

  // 0 when something was gathered, 16 when not.
  int Gather(PtrList *movable, PtrList *statics, PtrList *third);
  int GatherSections(PtrList *movable, PtrList *statics, PtrList *third);
  int GatherTriangles(PtrList *movable, PtrList *statics, PtrList *third);
  void GatherInstance(Instance *instance);

  int CreateTarget(bool reuse);
  void ReleaseTarget(bool keep);
  int CreateVertexCache(bool force);
  void ReleaseVertexCache();
  void ResetAfterDeviceLoss();
  void Release();
  // The projected texture: the target of a shadow projector, the stage's frame of a textured one.
  Texture *GetTexture();

private:
  void PlaceView();
  bool GatherDue();
  void UpdateSides();
};

// The projector constants of a draw: the projector view's projection times the texture bias
// (c16-c19) and its view matrix (c20-c23), both transposed, and its direction (c11).
void ProjectorConstants(const Projector *projector, float out[8][4], float direction[4]);
