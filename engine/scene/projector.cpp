// Projectors: placement of the hidden view, shaders by level, the shadow render target, the
// triangle cache and section list gathered from the receivers, and the visibility tests.
#include "engine/scene/projector.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/texture.h"
#include "engine/scene/transform.h"
#include "engine/scene/vertexbuffer.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "engine/timer.h"

namespace {

float ProjectorDot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void ProjectorCross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Returns false and leaves the vector as it was when it is too short to divide by. The negated
// comparison also catches a NaN length, which `len <= 1e-12f` would let through.
bool ProjectorNormalise(float v[3]) {
  const float len = sqrtf(ProjectorDot(v, v));
  if (!(len > 1e-12f)) return false;
  for (int k = 0; k < 3; k++) v[k] /= len;
  return true;
}

float PlaneValue(const float p[4], const float v[3]) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3]; }

// Points are row vectors, so the translation sits in elements 12 to 14. The fourth column is
// ignored, which suits matrices without a perspective part.
void TransformPoint(const float p[3], const float m[16], float out[3]) {
  for (int k = 0; k < 3; k++) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

// The comparison is bitwise: a matrix holding -0.0 counts as not identity, which costs a needless
// transform but gives the same points.
bool IsIdentity(const float m[16]) {
  static const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return memcmp(m, id, sizeof id) == 0;
}

// Inside all six planes of the view, allowing the radius.
bool InsideView(const View *view, const float p[3], float radius) {
  for (int i = 0; i < VIEW_PLANES; i++)
    if (PlaneValue(view->worldPlanes[i], p) > radius) return false;
  return true;
}

}  // namespace

Projector::Projector()
    : flags(0x22), id(-1), position{0, 0, 0}, usedVertices(0), cacheCapacity(PROJECTOR_CACHE_START), overflow(0),
      cache(nullptr), locked(nullptr), sectionCapacity(0), sectionCount(0), sectionOverflow(0), sections(nullptr),
      direction{0, -1, 0}, up{0, 0, -1}, offset(100000.0f), cone(1.0f), extent(1.0f), lodOut(200.0f), width(128),
      height(128), srcBlend(2), dstBlend(1), spare(15), receiverMask(PROJECTOR_FILTER_SHADOW), stage(nullptr),
      view(nullptr), owner(nullptr), shader(nullptr), stripShader(nullptr), bumpShader(nullptr), interval(0.1033f),
      timer(nullptr), scene(nullptr), fade(0.0f), radius(1.0f), gathered(false), sidesValid(false) {
  name[0] = 0;
  memset(frustum, 0, sizeof frustum);
  memset(sides, 0, sizeof sides);
}

Projector::~Projector() { Release(); }

void Projector::SetName(const char *text) {
  SafeCopy(name, text ? text : "");
  for (char *c = name; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

// Shared first half of CreateTextured and Create: shaders, hidden view, placement, and the store
// the kind needs, a section list for textured projectors or a vertex cache for shadow ones. It
// returns nonzero on failure and leaves what was made so far for Release to free.
int Projector::Init(Scene *owningScene, const float pos[3], const float dir[3], float r, float off, uint32_t kindFlags) {
  if (!owningScene) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene parameter.");
    return ENGINE_FAILURE;
  }
  scene = owningScene;
  flags |= kindFlags;
  const bool textured = (flags & PROJECTOR_TEXTURED) != 0;
  int combined = 0;
  if (renderer) renderer->GetShaderLevels(nullptr, nullptr, &combined);
  const bool level1 = combined == 514 || combined == 1028 || combined == 1032;
  const char *names[3];
  if (textured) {
    names[0] = level1 ? "L1PROJECTSTRIP" : "L0PROJECTSTRIP";
    names[1] = nullptr;
    names[2] = level1 ? "L1PROJECTBUMPSTRIP" : "L0PROJECTBUMPSTRIP";
  } else {
    names[0] = level1 ? "L1SHADOWPROJECT" : "L0SHADOWPROJECT";
    names[1] = level1 ? "L1SHADOWPROJECTSTRIP" : "L0SHADOWPROJECTSTRIP";
    names[2] = level1 ? "L1SHADOWPROJECTBUMPSTRIP" : "L0SHADOWPROJECTBUMPSTRIP";
  }
  Shader **slots[3] = {&shader, &stripShader, &bumpShader};
  // A textured projector has no plain strip shader, so that slot stays null, as do all three when
  // there is no renderer.
  for (int i = 0; i < 3; i++) *slots[i] = (names[i] && renderer) ? renderer->FindShader(names[i], 0) : nullptr;

  // Shadow projectors stay with their casters, out of the scene's lists: a running count of
  // the scene's projectors keeps every view and target name apart.
  id = (flags & PROJECTOR_TEXTURED) ? scene->projectors[(flags & PROJECTOR_BLENDED) ? 1 : 0].Count()
                                    : scene->projectorSerial;
  scene->projectorSerial++;
  char viewName[VIEW_NAME_SIZE];
  snprintf(viewName, sizeof viewName, "PROJ%.3dVIEW", id);
  if (scene->CreateView(&view, viewName, VIEW_CREATE_SECOND_LIST) != 0 || !view) {
    view = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error creating view for projector %d", id);
    return ENGINE_FAILURE;
  }
  view->SetViewport(0, 0, (float)width, (float)height, 0);
  view->scene = scene;
  // The offset has to be in place before SetRadius, which derives the cone and the clip distances
  // from it, and the position before SetDirection, which already places the view.
  offset = off;
  for (int k = 0; k < 3; k++) position[k] = pos[k];
  SetRadius(r);
  SetDirection(dir, 0.0f);
  SetPosition(pos);
  // The view is brought up to date here, so the rebuild request raised by the setters above can be
  // withdrawn.
  view->UpdateMatrices(VIEW_UPDATE_BEFORE_DRAW);
  flags &= ~PROJECTOR_REBUILD_VIEW;
  if (textured) {
    // If this allocation fails the capacity is 0, and the list can still come into being later:
    // each section then counts as overflow, and GatherSections grows the list by that amount.
    sections = new (std::nothrow) MeshSection *[PROJECTOR_SECTION_START];
    sectionCapacity = sections ? PROJECTOR_SECTION_START : 0;
  } else if (renderer && !(renderer->flags & RENDERER_NO_DEVICE) && CreateVertexCache(true) != 0) {
    // Without a device the cache waits for the first gather.
    return 16;
  }
  timer = CreateTimer(TIMER_SOURCE_COUNTER);
  return 0;
}

int Projector::CreateTextured(Scene *owningScene, const float pos[3], const float dir[3], float r, float off,
                              const char *texture, int frames, uint32_t kindFlags) {
  // A second call on a finished projector succeeds without changing anything, its new arguments
  // included.
  if (flags & PROJECTOR_CREATED) return 0;
  if (Init(owningScene, pos, dir, r, off, kindFlags | PROJECTOR_TEXTURED) != 0) return ENGINE_FAILURE;
  stage = new TextureStage;
  stage->SetName(texture ? texture : "", 0x80);
  stage->frameCount = frames > 0 ? frames : 1;
  if (texture && strstr(texture, ".BIK")) stage->animType = (stage->animType & ~0xFu) | 7u;
  // More than one frame overrides the type set for a .BIK name just above. The frame table simply
  // counts up, so 4 frames give 0, 1, 2, 3, and it stops at 256 entries, the size of the local
  // array.
  if (frames > 1) {
    stage->animType = (stage->animType & ~0xFu) | 6u;
    stage->frameTime = 1.0f;
    int32_t table[256];
    const int n = frames < 256 ? frames : 256;
    for (int i = 0; i < n; i++) table[i] = i;
    stage->SetFrameTable(table, n);
  }
  if (stage->Load(nullptr, nullptr, 1.0f, true) != 0) {
    delete stage;
    stage = nullptr;
    return ENGINE_FAILURE;
  }
  flags |= PROJECTOR_CREATED | PROJECTOR_REGATHER;
  return 0;
}

int Projector::Create(Scene *owningScene, const float pos[3], const float dir[3], float r, float off, int w, int h,
                      uint32_t kindFlags) {
  if (Init(owningScene, pos, dir, r, off, kindFlags) != 0) return ENGINE_FAILURE;
  // Init has set up the view for the default 128 by 128. Once the real size is known and fitted,
  // both the viewport and the field of view must be set again, or the view would keep the old
  // shape.
  width = w > 0 ? w : 64;
  height = h > 0 ? h : 64;
  int levels = 1;
  // The shadow target is reduced one step less than other textures: a setting of 3 gives 2, while
  // 0 and 1 both give 0.
  int reduction = engineState.textureReduction - 1;
  FitTextureSize(&width, &height, &levels, reduction < 0 ? 0 : reduction);
  view->SetViewport(0, 0, (float)width, (float)height, 0);
  view->SetFieldOfView(0.0f, cone, FOV_REBUILD);
  stage = new TextureStage;
  flags |= PROJECTOR_SHADOW_TARGET;
  if (CreateTarget(false) != 0) return ENGINE_FAILURE;
  flags |= PROJECTOR_CREATED | PROJECTOR_REGATHER;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Placement

void Projector::PlaceView() {
  // Builds the view matrix from position, direction, up and offset. The eye is set back along the
  // direction, so `position` itself lands at depth `offset`: at (0, 5, 0), looking straight down
  // with offset 100, the eye is at (0, 105, 0). The matrices derived from it are left to
  // UpdateView, so several placement changes cost one rebuild.
  if (!view) return;
  float right[3];
  ProjectorCross(up, direction, right);
  float *m = view->transform.matrix;
  float eye[3];
  for (int k = 0; k < 3; k++) eye[k] = position[k] - offset * direction[k];
  // World to projector space: the columns are right, up and the direction.
  for (int r = 0; r < 3; r++) {
    m[r * 4 + 0] = right[r];
    m[r * 4 + 1] = up[r];
    m[r * 4 + 2] = direction[r];
    m[r * 4 + 3] = 0.0f;
  }
  m[12] = -ProjectorDot(eye, right);
  m[13] = -ProjectorDot(eye, up);
  m[14] = -ProjectorDot(eye, direction);
  m[15] = 1.0f;
  // A view keeps its negated eye as its position.
  for (int k = 0; k < 3; k++) view->transform.position[k] = -eye[k];
  flags |= PROJECTOR_REBUILD_VIEW;
}

void Projector::SetDirection(const float d[3], float roll) {
  float dir[3] = {d[0], d[1], d[2]};
  // A zero direction is ignored as a whole: the former direction, up vector and view placement all
  // stay.
  if (!ProjectorNormalise(dir)) return;
  memcpy(direction, dir, sizeof direction);
  // Up: the direction turned a quarter round the horizontal, then rolled; any vector not along
  // the direction gives the same frame once made perpendicular below.
  float guess[3] = {0.0f, 1.0f, 0.0f};
  // Near the vertical, (0, 1, 0) is almost parallel to the direction and the cross product would
  // shrink towards zero, so a guess along z takes its place.
  if (fabsf(direction[1]) > 0.99f) {
    guess[1] = 0.0f;
    guess[2] = direction[1] > 0.0f ? -1.0f : 1.0f;
  }
  float right[3];
  ProjectorCross(guess, direction, right);
  ProjectorNormalise(right);
  ProjectorCross(direction, right, up);
  ProjectorNormalise(up);
  if (roll != 0.0f) {
    const float c = cosf(roll), s = sinf(roll);
    float turned[3];
    // Roll turns `up` within the plane square to the direction. `right` needs no turning here, as
    // PlaceView derives it again from `up` and the direction.
    for (int k = 0; k < 3; k++) turned[k] = up[k] * c + right[k] * s;
    memcpy(up, turned, sizeof up);
  }
  PlaceView();
}

void Projector::SetPosition(const float p[3]) {
  for (int k = 0; k < 3; k++) position[k] = p[k];
  PlaceView();
}

void Projector::SetRadius(float r) {
  radius = r;
  extent = 1.3f * r;
  cone = 2.0f * fabsf(atan2f(1.3f * r, offset));
  if (view) {
    float nearClip = offset - 2.5f * r;
    if (nearClip < 0.01f) nearClip = 0.01f;
    view->nearClip = nearClip;
    view->farClip = offset + 100.0f * r;
    view->SetFieldOfView(0.0f, cone, FOV_REBUILD);
  }
  flags |= PROJECTOR_REBUILD_VIEW;
}

// The setters only raise PROJECTOR_REBUILD_VIEW; code that reads the view's matrices or planes has
// to pass through here first, or it would work with the former placement.
void Projector::UpdateView() {
  if (!view || !(flags & PROJECTOR_REBUILD_VIEW)) return;
  view->UpdateMatrices(VIEW_UPDATE_BEFORE_DRAW);
  flags &= ~PROJECTOR_REBUILD_VIEW;
}

// ---------------------------------------------------------------------------------------------
// Visibility

void Projector::UpdateFrustumCorners() {
  if (!view) return;
  UpdateView();
  const float tx = tanf(view->fovH * 0.5f), ty = tanf(view->fovV * 0.5f);
  const float depth[2] = {view->nearClip, view->farClip};
  // Projector space to the world: the view matrix's rotation transposed, about the eye.
  const float *m = view->transform.matrix;
  float eye[3];
  for (int k = 0; k < 3; k++) eye[k] = -view->transform.position[k];
  // Corners 0 to 3 lie on the near plane and 4 to 7 on the far one, each set running round the
  // edge from (-x, +y) over (+x, +y) and (+x, -y) to (-x, -y). UpdateSides depends on this order:
  // i and i + 1 are neighbours, and 4 + i lies straight beyond i.
  for (int d = 0; d < 2; d++)
    for (int c = 0; c < 4; c++) {
      const float x = ((c == 0 || c == 3) ? -1.0f : 1.0f) * tx * depth[d];
      const float y = (c < 2 ? 1.0f : -1.0f) * ty * depth[d];
      const float z = depth[d];
      float *out = frustum[d * 4 + c];
      for (int k = 0; k < 3; k++) out[k] = eye[k] + x * m[k * 4 + 0] + y * m[k * 4 + 1] + z * m[k * 4 + 2];
    }
}

// Returns 4 to reject the mesh and 1 to keep it. This is a cheap sphere test that GatherInstance
// makes before the costlier box test and the walk over the triangles.
int Projector::TestMesh(Mesh *mesh) {
  if (!mesh || (mesh->flags & MESH_CULL_BY_DISTANCE) || !view) return 4;
  float c[3];
  mesh->GetCenter(&c[0], &c[1], &c[2]);
  return InsideView(view, c, mesh->radius) ? 1 : 4;
}

bool Projector::IsVisible(View *eyeView) {
  if (!(flags & PROJECTOR_ON) || !eyeView) return false;
  // A movable projector follows its owner: row 3 of the owner's world matrix is the position and
  // row 2 the direction. It happens before the distance and frustum tests, so both see the current
  // placement.
  if (owner && (flags & PROJECTOR_MOVABLE)) {
    const float *w = owner->world.m;
    const float p[3] = {w[12], w[13], w[14]};
    const float d[3] = {w[8], w[9], w[10]};
    SetDirection(d, 0.0f);
    SetPosition(p);
  }
  const float dx = position[0] - eyeView->eye[0], dy = position[1] - eyeView->eye[1], dz = position[2] - eyeView->eye[2];
  // Squares are compared to spare the root: lodOut 200 with a lodScale of 1.5 gives a reach of
  // 300, so projectors beyond a squared distance of 90000 are dropped.
  const float reach = lodOut * eyeView->lodScale;
  if (dx * dx + dy * dy + dz * dz > reach * reach) return false;
  UpdateFrustumCorners();
  // Positive plane values lie outside the eye's view. A plane that has corner 0 inside cannot
  // exclude the frustum and is passed over. At the first plane with corner 0 outside, one corner
  // inside is enough to answer true, and false needs all eight corners beyond that plane.
  for (int i = 0; i < VIEW_PLANES; i++) {
    const float *plane = eyeView->worldPlanes[i];
    if (PlaneValue(plane, frustum[0]) <= 0.0f) continue;
    for (const float *corner : frustum)
      if (PlaneValue(plane, corner) <= 0.0f) return true;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Render target and triangle cache

int Projector::CreateTarget(bool reuse) {
  // PROJECTOR_TARGET means the target is ready for use, so repeated calls cost nothing. With
  // `reuse`, the texture object kept by ReleaseTarget(true) gets new storage under its old name
  // and format; without one, a new texture is made and bound to the view.
  if (flags & PROJECTOR_TARGET) return 0;
  if (!stage) stage = new TextureStage;
  Texture *texture = stage->texture;
  if (reuse && texture) {
    if (texture->CreateBlank(texture->name, width, height, (int)texture->format, 1, 0x40048, 0x8002) != 0) {
      // Failure may only mean that texture memory is full, so cached textures are evicted and the
      // same request is tried once more before the error is reported.
      if (renderer) renderer->EvictTextureCache(1);
      if (texture->CreateBlank(texture->name, width, height, (int)texture->format, 1, 0x40048, 0x8002) != 0) {
        SetEngineError(ENGINE_FAILURE, "Error allocating shadow caster target surface");
        return ENGINE_FAILURE;
      }
    }
  } else {
    char textureName[TEXTURE_NAME_SIZE];
    snprintf(textureName, sizeof textureName, "PROJ%.3dTEX", id);
    stage->SetName(textureName, 0x8002);
    const int format = renderer ? renderer->Get16BitTargetFormat() : 0;
    Texture *made = nullptr;
    if (CreateBlankTexture(&made, textureName, width, height, format, 1, 0x40048, 0x8002) != 0 || !made) {
      if (renderer) renderer->EvictTextureCache(1);
      made = nullptr;
      if (CreateBlankTexture(&made, textureName, width, height, format, 1, 0x40048, 0x8002) != 0 || !made) {
        SetEngineError(ENGINE_FAILURE, "Error allocating shadow caster target surface");
        return ENGINE_FAILURE;
      }
    }
    texture = made;
    texture->textureFlags |= TEXTURE_SHADOW_TARGET;
    stage->texture = texture;
    if (view) view->SetRenderTarget(texture, width, height);
  }
  if (renderer && !(renderer->flags & RENDERER_NO_DEVICE)) renderer->FillSurfaceRect(texture, 0, 0, width, height, 0);
  flags |= PROJECTOR_TARGET;
  return 0;
}

// With `keep`, the texture object stays on the stage and only its cached storage is evicted, ready
// for CreateTarget(true). Otherwise the view is detached from the texture before the texture is
// released, so the view does not hold on to a dead target.
void Projector::ReleaseTarget(bool keep) {
  if (!(flags & PROJECTOR_TARGET)) return;
  Texture *texture = stage ? stage->texture : nullptr;
  if (texture) {
    if (keep) {
      if (renderer) renderer->EvictCachedTexture(texture, 1);
    } else {
      if (view) view->SetRenderTarget(nullptr, width, height);
      stage->texture = nullptr;
      ReleaseTexture(texture);
    }
  }
  flags &= ~PROJECTOR_TARGET;
}

// Without `force` an existing cache is kept. With it the cache is replaced at the present
// cacheCapacity, and a new gather is requested because the new buffer holds none of the old
// triangles.
int Projector::CreateVertexCache(bool force) {
  if (cache && !force) return 0;
  if (cache) {
    if (--cache->useCount <= 0 && renderer) renderer->ReleaseVertexBuffer(cache, 0);
    cache = nullptr;
  }
  locked = nullptr;
  if (!renderer || renderer->CreateVertexBuffer(&cache, cacheCapacity, STREAMKIND_GEOMETRY,
                                                BUFFER_DYNAMIC | BUFFER_WRITE_ONLY) != 0) {
    if (cache && renderer) renderer->ReleaseVertexBuffer(cache, 0);
    cache = nullptr;
    flags &= ~PROJECTOR_CACHE;
    SetEngineError(ENGINE_FAILURE, "Error creating vertex buffer for projector %d", id);
    return ENGINE_FAILURE;
  }
  cache->useCount = 1;
  flags |= PROJECTOR_CACHE;
  if (force) flags |= PROJECTOR_REGATHER;
  return 0;
}

void Projector::ReleaseVertexCache() {
  if (!cache) return;
  if (--cache->useCount <= 0 && renderer) renderer->ReleaseVertexBuffer(cache, 0);
  cache = nullptr;
  locked = nullptr;
  usedVertices = 0;
  // cacheCapacity is left alone, so a cache that has grown comes back at its grown size and need
  // not overflow again.
  flags = (flags & ~PROJECTOR_CACHE) | PROJECTOR_REGATHER | PROJECTOR_REBUILD_VIEW;
}

void Projector::ResetAfterDeviceLoss() {
  ReleaseVertexCache();
  // Eviction has to come before the flag is cleared, as the flag tells whether there is a target
  // to evict. The texture object stays on the stage for later reuse.
  if ((flags & PROJECTOR_TARGET) && stage && stage->texture && renderer) renderer->EvictCachedTexture(stage->texture, 1);
  flags = (flags & ~PROJECTOR_TARGET) | PROJECTOR_REGATHER;
  // The cache is empty now: the next gather does not wait for the interval.
  gathered = false;
}

void Projector::Release() {
  // The scene's teardown may have deleted its views already.
  if (scene && view && (engineViews[1].Contains(view) || engineViews[0].Contains(view))) scene->RemoveView(view);
  view = nullptr;
  ReleaseVertexCache();
  delete[] sections;
  sections = nullptr;
  sectionCount = sectionCapacity = 0;
  if (stage) {
    // A shadow target was made by this projector and is released here. The pointer is cleared at
    // once, so the stage's own release below does not meet the same texture again.
    if (stage->texture && (flags & PROJECTOR_SHADOW_TARGET)) {
      ReleaseTexture(stage->texture);
      stage->texture = nullptr;
    }
    stage->ReleaseTexture(false);
    delete stage;
    stage = nullptr;
  }
  DestroyTimer(timer);
  timer = nullptr;
  flags &= ~(PROJECTOR_CREATED | PROJECTOR_TARGET);
}

Texture *Projector::GetTexture() {
  if (!stage) return nullptr;
  // A shadow projector yields no texture until its target is ready, even while the stage still
  // holds a texture object kept for reuse.
  if (flags & PROJECTOR_SHADOW_TARGET) return (flags & PROJECTOR_TARGET) ? stage->texture : nullptr;
  return stage->GetTexture(0);
}

// ---------------------------------------------------------------------------------------------
// Gathering

bool Projector::GatherDue() {
  // The first gather, or the first after a device loss, is due at once; later ones wait for
  // `interval`. Without a timer nothing falls due again until `gathered` is cleared.
  if (!gathered) return true;
  return timer && timer->Elapsed() >= (double)interval;
}

void Projector::UpdateSides() {
  // The flag stays false on each early return, and GatherInstance then keeps whole triangles
  // instead of cutting them to planes that are not ready.
  sidesValid = false;
  if (!view) return;
  UpdateFrustumCorners();
  // The mean of the eight corners lies inside the frustum and settles the sign of each plane
  // below, whichever way the cross product happened to point.
  float inside[3] = {0, 0, 0};
  for (const float *c : frustum)
    for (int k = 0; k < 3; k++) inside[k] += c[k] * 0.125f;
  // Two texels beyond the edge: what lies there samples the target's cleared border anyway,
  // so the cut never shows, whatever the rounding of the texture's half-texel shift.
  const float margin = 4.0f * extent / (float)(width > 0 ? width : 64);
  // Each side runs through two neighbouring near corners and the far corner beyond the first.
  // Unlike the view's own planes, these count positive values as inside, which is what ClipToSides
  // expects.
  for (int i = 0; i < 4; i++) {
    const float *a = frustum[i], *b = frustum[(i + 1) % 4], *far = frustum[4 + i];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {far[0] - a[0], far[1] - a[1], far[2] - a[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 1e-12f) || !std::isfinite(length)) return;
    for (float &c : n) c /= length;
    float *plane = sides[i];
    plane[0] = n[0], plane[1] = n[1], plane[2] = n[2];
    plane[3] = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
    if (PlaneValue(plane, inside) < 0.0f)
      for (int k = 0; k < 4; k++) plane[k] = -plane[k];
    // The target spans 2 * extent, so one texel is 2 * extent / width and the margin is two of
    // them: extent 1.3 and width 128 give about 0.04. Adding it after the sign has been settled
    // moves the plane outwards.
    plane[3] += margin;
  }
  sidesValid = true;
}

namespace {

// A triangle cut to the projector's sides (Sutherland-Hodgman): at most 3 + 4 corners.
int ClipToSides(const float (*sides)[4], const float in[3][3], float out[7][3]) {
  float a[7][3], b[7][3];
  memcpy(a, in, sizeof(float) * 9);
  int n = 3;
  float(*from)[3] = a, (*to)[3] = b;
  // Each pass cuts the polygon in `from` by one plane, writes the rest to `to`, and swaps the two,
  // so `from` holds the latest result when the loop ends. Fewer than three corners left means
  // nothing remains, and the later planes are skipped.
  for (int i = 0; i < 4 && n >= 3; i++) {
    int m = 0;
    for (int k = 0; k < n; k++) {
      const float *p = from[k], *q = from[(k + 1) % n];
      const float dp = PlaneValue(sides[i], p), dq = PlaneValue(sides[i], q);
      if (dp >= 0.0f) memcpy(to[m++], p, sizeof(float) * 3);
      // A corner on the plane is kept as it is: only a real crossing adds a corner.
      if ((dp > 0.0f && dq < 0.0f) || (dp < 0.0f && dq > 0.0f)) {
        // The crossing lies at the share of the edge where the plane value reaches zero: dp = 3
        // and dq = -1 give t = 0.75. The signs differ strictly, so the divisor cannot be zero.
        const float t = dp / (dp - dq);
        for (int c = 0; c < 3; c++) to[m][c] = p[c] + t * (q[c] - p[c]);
        m++;
      }
    }
    n = m;
    float(*swap)[3] = from;
    from = to;
    to = swap;
  }
  if (n < 3) return 0;
  memcpy(out, from, sizeof(float) * 3 * (size_t)n);
  return n;
}

}  // namespace

void Projector::GatherInstance(Instance *instance) {
  // Returning here skips the children as well. That keeps a projector from falling on its own
  // owner or on anything attached below it.
  if (!instance || instance == owner || (instance->flags & (INSTANCE_HIDDEN | INSTANCE_INACTIVE))) return;
  const bool movable = (instance->flags & INSTANCE_MOVABLE) != 0;
  const bool moved = movable && !IsIdentity(instance->world.m);
  const bool textured = (flags & PROJECTOR_TEXTURED) != 0;
  float eye[3];
  for (int k = 0; k < 3; k++) eye[k] = view->eye[k];
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (!(mesh->flags & receiverMask) || TestMesh(mesh) == 4) continue;
    // The mesh's cull bits are saved and put back after the loop over its triangles, so the test
    // against this projector's view leaves no trace in them for other users of the mesh.
    const uint32_t saved = mesh->flags & MESH_CULL_MASK;
    if (movable) mesh->UpdateBoxCorners(instance->world.m);
    const uint32_t cull = mesh->CullBox(view);
    if (cull & (MESH_CULL_INSIDE | MESH_CULL_INTERSECTING)) {
      for (int t = 0; t < mesh->triangleCount; t++) {
        const MeshTriangle &tri = mesh->triangles[t];
        MeshSection *s = tri.section;
        if (!s || (s->flags & SECTION_EMISSIVE)) continue;
        float centre[3];
        if (moved) TransformPoint(tri.centroid, instance->world.m, centre);
        else memcpy(centre, tri.centroid, sizeof centre);
        if (!InsideView(view, centre, tri.radius)) continue;
        if (textured) {
          // Listed already by this projector (another may have marked the section too).
          bool listed = false;
          for (int i = 0; i < sectionCount && !listed; i++) listed = sections[i] == s;
          if (listed) continue;
          if (sectionCount < sectionCapacity) {
            sections[sectionCount++] = s;
            s->flags |= 0x40000000u;
          } else {
            // This counts triangles, not sections: ten triangles of one section that did not fit
            // add 10. The growth based on it may be larger than needed, but not too small.
            sectionOverflow++;
          }
          continue;
        }
        // Only the sides that face the projector take its shadow.
        if (mesh->normals && tri.normalOffset >= 0 && (uint64_t)tri.normalOffset + 12 <= mesh->normalBytes) {
          float normal[3];
          memcpy(normal, reinterpret_cast<const uint8_t *>(mesh->normals) + tri.normalOffset, sizeof normal);
          if (moved) {
            // Only the rotation part applies to a normal. It is not brought back to unit length,
            // because the test below looks at nothing but the sign.
            const float *w = instance->world.m;
            const float turned[3] = {normal[0] * w[0] + normal[1] * w[4] + normal[2] * w[8],
                                     normal[0] * w[1] + normal[1] * w[5] + normal[2] * w[9],
                                     normal[0] * w[2] + normal[1] * w[6] + normal[2] * w[10]};
            memcpy(normal, turned, sizeof normal);
          }
          const float toward[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
          if (ProjectorDot(toward, normal) > 0.0f) continue;
        }
        float corners[3][3], world[3][3];
        mesh->GetTriangleVertices(t, corners[0], corners[1], corners[2]);
        for (int k = 0; k < 3; k++) {
          if (moved) TransformPoint(corners[k], instance->world.m, world[k]);
          else memcpy(world[k], corners[k], sizeof world[k]);
        }
        // Only the part under the projector is kept: a long road triangle drawn whole would
        // blend the whole of its screen area for a shadow a few metres wide.
        float cut[7][3];
        int count = 3;
        if (sidesValid) count = ClipToSides(sides, world, cut);
        else memcpy(cut, world, sizeof world);
        if (count < 3) continue;
        // A convex polygon of n corners makes n - 2 triangles: 5 corners become the fan 0-1-2,
        // 0-2-3, 0-3-4 and need 9 vertices.
        const int need = 3 * (count - 2);
        // What does not fit is counted instead of written, and the walk goes on, so one full pass
        // tells GatherTriangles how much room is missing. With capacity 300 and 297 used, a need
        // of 9 adds 9 to the overflow and writes nothing.
        if (!locked || usedVertices + need > cacheCapacity) {
          overflow += need;
          continue;
        }
        for (int k = 1; k + 1 < count; k++) {
          const int fan[3] = {0, k, k + 1};
          for (int corner : fan) {
            ProjectorVertex &v = locked[usedVertices++];
            memcpy(v.position, cut[corner], sizeof v.position);
            v.normal[0] = v.normal[2] = 0.0f;
            v.normal[1] = 1.0f;
            v.colour[0] = 0xFFFFFFFFu;
            v.colour[1] = 0;
          }
        }
      }
    }
    mesh->flags = (mesh->flags & ~MESH_CULL_MASK) | saved;
  }
  for (PtrListNode *n = instance->children.head; n; n = n->next) GatherInstance(static_cast<Instance *>(n->item));
}

static void GatherList(Projector *p, PtrList *list) {
  if (!list) return;
  for (PtrListNode *n = list->head; n; n = n->next) p->GatherInstance(static_cast<Instance *>(n->item));
}

// Both kinds of gather return 0 when there is something to draw and 16 when there is not.
int Projector::Gather(PtrList *movable, PtrList *statics, PtrList *third) {
  return (flags & PROJECTOR_TEXTURED) ? GatherSections(movable, statics, third) : GatherTriangles(movable, statics, third);
}

int Projector::GatherSections(PtrList *movable, PtrList *statics, PtrList *third) {
  if (!(flags & PROJECTOR_ON) || !view) return 16;
  UpdateView();
  // Overflow still standing here comes from a call whose growth failed for lack of memory. The
  // list is grown now with its entries kept, and a new gather is requested to pick up the sections
  // that were missed.
  if (sectionOverflow > 0) {
    MeshSection **grown = new (std::nothrow) MeshSection *[sectionCapacity + sectionOverflow];
    if (grown) {
      if (sections) memcpy(grown, sections, sizeof(MeshSection *) * sectionCount);
      delete[] sections;
      sections = grown;
      sectionCapacity += sectionOverflow;
    }
    sectionOverflow = 0;
    flags |= PROJECTOR_REGATHER;
  }
  if (GatherDue()) {
    for (int i = 0; i < sectionCount; i++) sections[i]->flags &= ~0x40000000u;
    sectionCount = 0;
    for (int round = 0; round < 4 && (flags & PROJECTOR_REGATHER); round++) {
      flags &= ~PROJECTOR_REGATHER;
      sectionOverflow = 0;
      GatherList(this, movable);
      GatherList(this, statics);
      GatherList(this, third);
      if (sectionOverflow > 0) {
        MeshSection **grown = new (std::nothrow) MeshSection *[sectionCapacity + sectionOverflow];
        if (!grown) break;
        // The mark has to come off while the old list still names its sections; once the count is
        // reset, nothing would lead back to them.
        for (int i = 0; i < sectionCount; i++) sections[i]->flags &= ~0x40000000u;
        delete[] sections;
        sections = grown;
        sectionCapacity += sectionOverflow;
        sectionCount = 0;
        sectionOverflow = 0;
        flags |= PROJECTOR_REGATHER;
      }
    }
    gathered = true;
    if (timer) timer->Restart(1);
  }
  return sectionCount > 0 ? 0 : 16;
}

int Projector::GatherTriangles(PtrList *movable, PtrList *statics, PtrList *third) {
  if (!(flags & PROJECTOR_ON) || !view) return 16;
  UpdateView();
  if (GatherDue()) {
    if (!cache && CreateVertexCache(false) != 0) return 16;
    // The side planes must match the current view before any triangle is gathered, since
    // GatherInstance cuts against them.
    UpdateSides();
    // A grown cache asks for the gather again; two rounds always suffice, as the second has
    // room for everything the first found.
    for (int round = 0; round < 3 && (flags & PROJECTOR_REGATHER); round++) {
      flags &= ~PROJECTOR_REGATHER;
      usedVertices = 0;
      overflow = 0;
      // `locked` is valid only between this lock and the unlock below. It is set to null
      // afterwards, so a GatherInstance call outside this span counts overflow instead of writing
      // through a stale pointer.
      renderer->LockVertexBuffer(cache, 0, cacheCapacity, 0);
      locked = reinterpret_cast<ProjectorVertex *>(cache->lockedSingle ? cache->lockedSingle : cache->lockedStreams[0]);
      if (!locked) return 16;
      GatherList(this, movable);
      GatherList(this, statics);
      if ((flags & PROJECTOR_DYNAMIC)) GatherList(this, third);
      renderer->UnlockVertexBuffer(cache, 0);
      locked = nullptr;
      if (overflow > 0) {
        // The overflow is exactly what was turned away, so the new capacity covers the whole set.
        // Replacing the cache with `force` raises PROJECTOR_REGATHER again, which is what sends
        // the loop into its next round.
        cacheCapacity += overflow;
        if (CreateVertexCache(true) != 0) {
          SetEngineError(ENGINE_FAILURE, "Could not expand projector vertex cache");
          return 16;
        }
      }
    }
    gathered = true;
    if (timer) timer->Restart(1);
  }
  return usedVertices > 0 ? 0 : 16;
}

// ---------------------------------------------------------------------------------------------
// Constants

void ProjectorConstants(const Projector *p, float out[8][4], float direction[4]) {
  // Fills eight shader registers: the first four take projected coordinates to texture
  // coordinates, the last four take the world to projector space. The projector must have its view
  // by then.
  const View *v = p->view;
  const float w = (float)(v && v->width > 0 ? v->width : 1), h = (float)(v && v->height > 0 ? v->height : 1);
  // Maps x and y from -1..1 to 0..1, flips y because texture rows run downwards, and adds half a
  // texel. On a target 128 wide, x = 0 ends at 0.5 + 0.5 / 128 = 0.50390625 after the divide by w.
  // The third column passes w on as well, so depth plays no part.
  const float bias[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, 0.5f + 0.5f / w, 0.5f + 0.5f / h, 1, 1};
  float texture[16];
  MatrixMultiply(texture, v->projection.m, bias);
  // Registers hold columns (the matrices transposed).
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      out[c][r] = texture[r * 4 + c];
      out[4 + c][r] = v->transform.matrix[r * 4 + c];
    }
  for (int k = 0; k < 3; k++) direction[k] = p->direction[k];
  direction[3] = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// The scene's projectors

int Scene::CreateProjector(Projector **out, const char *projectorName, const float pos[3], const float dir[3],
                           float r, float off, const char *texture, int frames, uint32_t kindFlags) {
  // The caller's pointer is cleared first, so it is null after any failure. The projector enters a
  // scene list only once it is complete, which lets the failing path delete it without touching
  // the lists.
  if (out) *out = nullptr;
  Projector *p = new Projector;
  // A longer name would be cut into another projector's.
  if (!projectorName || strlen(projectorName) >= PROJECTOR_NAME_SIZE ||
      p->CreateTextured(this, pos, dir, r, off, texture, frames, kindFlags) != 0) {
    delete p;
    SetEngineError(ENGINE_FAILURE, "Error creating projector %s", projectorName ? projectorName : "(null)");
    return ENGINE_FAILURE;
  }
  p->SetName(projectorName);
  projectors[(kindFlags & PROJECTOR_BLENDED) ? 1 : 0].Append(p, true);
  if (out) *out = p;
  return 0;
}

// The name is raised to capitals first because SetName stores names that way, so the search
// ignores case. The owner must match exactly: a null owner finds only projectors without one.
// `movableList` picks list 1, the one CreateProjector fills with PROJECTOR_BLENDED projectors.
Projector *Scene::FindProjector(const char *projectorName, Instance *owner, bool movableList) {
  if (!projectorName) return nullptr;
  char wanted[64];
  SafeCopy(wanted, projectorName);
  for (char *c = wanted; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  for (PtrListNode *n = projectors[movableList ? 1 : 0].head; n; n = n->next) {
    Projector *p = static_cast<Projector *>(n->item);
    if (p->owner == owner && strcmp(p->name, wanted) == 0) return p;
  }
  return nullptr;
}
