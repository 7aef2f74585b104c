/*
 * Keeps each camera's derived values in step with its settings and ties its lifetime to a scene.
 * SetViewport works out the aspect and passes through SetFieldOfView to RebuildPlanes;
 * SetClipPlanes joins the same chain, so the view-space planes are current after either call.
 * World planes, eye and matrices are different: they keep their old values until UpdateMatrices
 * runs with the matching bits, which has to follow a camera move before they are read. Scenes put
 * new views into two engine-wide lists, and a view is unlinked from its list or parent before it
 * is deleted.
 */
#include "engine/scene/view.h"

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/renderer.h"
#include "engine/str.h"

// The flag has to agree with the matrix: UpdateMatrices sets flags back to 0 whenever it writes a
// computed matrix over the identity.
static void SetIdentity(MatrixRecord &r) {
  r.flags = TRANSFORM_IDENTITY;
  MatrixIdentity(r.m);
}

// Planes stay zero until Reset builds them, and world planes until UpdateMatrices. A zero plane
// gives 0 for a point, which is not above 0, so nothing counts as outside meanwhile.
View::View()
    : flags(0), nearClip(1.0f), farClip(1000.0f), width(0), height(0), centreX(0), centreY(0), top(0), left(0),
      fovH(VIEW_DEFAULT_FOV_H), fovV(VIEW_DEFAULT_FOV_V), aspect(1.0f), farRadius(0.0f), clearColour(0x484848),
      visGroups(0xFFFFFFFFu), lodScale(1.0f), scene(nullptr), target(nullptr), targetFace(2), background(nullptr), preRender(nullptr),
      preRenderUser(nullptr), postRender(nullptr), postRenderUser(nullptr), parent(nullptr),
      children(PtrDelete<View>) {
  name[0] = '\0';
  fovDegrees[0] = fovDegrees[1] = 0.0f;
  memset(eye, 0, sizeof eye);
  memset(positionOffset, 0, sizeof positionOffset);
  memset(angleOffset, 0, sizeof angleOffset);
  memset(planes, 0, sizeof planes);
  memset(worldPlanes, 0, sizeof worldPlanes);
  transform.mode = TRANSFORM_MODE_CAMERA;
  SetIdentity(cameraToWorld);
  SetIdentity(projection);
  SetIdentity(viewProjection);
}

View::~View() {
  // Each child runs this destructor too, so the whole subtree goes and the renderer drops those
  // views as well. The view does not unlink itself: whoever deletes it must first take it out of
  // its list or its parent's children.
  ClearChildren();
  // The renderer must not keep a view that is gone.
  if (renderer) {
    if (renderer->currentView == this) renderer->currentView = nullptr;
    if (renderer->constantsView == this) renderer->constantsView = nullptr;
  }
}

bool View::Reset(const char *text, Scene *owner) {
  if (!text || !CopyIfFits(name, sizeof name, text)) return false;
  // ORed in, so bits set earlier survive. Viewport, offsets, transform, callbacks and children are
  // also left as they were.
  flags |= VIEW_RESET_FLAGS;
  scene = owner;
  nearClip = 1.0f;
  farClip = 1000.0f;
  // This default is not derived from the aspect of 1, which would make it equal to the vertical
  // angle. The first SetViewport replaces it with a derived one.
  fovH = VIEW_DEFAULT_FOV_H;
  fovV = VIEW_DEFAULT_FOV_V;
  fovDegrees[0] = fovH * 57.29578f;
  fovDegrees[1] = fovV * 57.29578f;
  aspect = 1.0f;
  clearColour = 0x484848;
  visGroups = 0xFFFFFFFFu;
  lodScale = 1.0f;
  targetFace = 2;
  RebuildPlanes();
  return true;
}

void View::ClearChildren() {
  // The head is read afresh each round because its node has just been removed. Passing false
  // leaves the child alive, so the delete here is the only one.
  while (children.head) {
    View *child = static_cast<View *>(children.head->item);
    children.Remove(child, false);
    delete child;
  }
}

bool View::AddChild(View *child) {
  if (!child) return false;
  // A view cannot become its own descendant: the render walk would never end.
  for (View *a = this; a; a = a->parent)
    if (a == child) return false;
  // A view hangs in one place at a time. Without a parent it may be in either engine list, so both
  // are tried. The child's own scene and flags are not changed by the move.
  if (child->parent) {
    child->parent->children.Remove(child, false);
  } else {
    engineViews[0].Remove(child, false);
    engineViews[1].Remove(child, false);
  }
  children.Append(child, true);
  child->parent = this;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Placement

void View::SetPositionOrientation(float x, float y, float z, float a, float b, float c) {
  // The transform holds the sums, and the getters do not subtract the offsets. With an offset of
  // 10, giving 5 stores 15; giving that 15 back would store 25.
  transform.SetAngles(a + angleOffset[0], b + angleOffset[1], c + angleOffset[2]);
  transform.SetPosition(x + positionOffset[0], y + positionOffset[1], z + positionOffset[2]);
}

void View::SetPosition(float x, float y, float z) {
  transform.SetPosition(x + positionOffset[0], y + positionOffset[1], z + positionOffset[2]);
}

void View::SetAngles(float a, float b, float c) {
  transform.SetAngles(a + angleOffset[0], b + angleOffset[1], c + angleOffset[2]);
}

void View::SetAngleOffsets(float a, float b, float c) {
  // The given angles must be recovered before the old offsets are overwritten. A stored 50 with
  // offset 10 was given as 40; with a new offset of 15 it is stored as 55.
  const float given[3] = {transform.angles[0] - angleOffset[0], transform.angles[1] - angleOffset[1],
                          transform.angles[2] - angleOffset[2]};
  angleOffset[0] = a;
  angleOffset[1] = b;
  angleOffset[2] = c;
  SetAngles(given[0], given[1], given[2]);
}

void View::GetPosition(float *x, float *y, float *z) const { transform.GetPosition(x, y, z); }

void View::GetAngles(float *a, float *b, float *c) const { transform.GetAngles(a, b, c); }

void View::GetPositionOrientation(float *x, float *y, float *z, float *a, float *b, float *c) const {
  GetPosition(x, y, z);
  GetAngles(a, b, c);
}

// ---------------------------------------------------------------------------------------------
// Field of view, clip distances, viewport

static void SetPlane(float p[4], float a, float b, float c, float d) {
  p[0] = a;
  p[1] = b;
  p[2] = c;
  p[3] = d;
}

// The camera looks along +z and the normals point out of the frustum. With a half angle of 45
// degrees, the point (-2, 0, 1) gives 1.41 - 0.71 = 0.71 on the left plane, so it is outside. The
// four side planes pass through the eye, hence their zero distance.
void View::RebuildPlanes() {
  const float h = fovH * 0.5f, v = fovV * 0.5f;
  SetPlane(planes[0], -cosf(h), 0.0f, -sinf(h), 0.0f);
  SetPlane(planes[1], cosf(h), 0.0f, -sinf(h), 0.0f);
  SetPlane(planes[2], 0.0f, cosf(v), -sinf(v), 0.0f);
  SetPlane(planes[3], 0.0f, -cosf(v), -sinf(v), 0.0f);
  SetPlane(planes[4], 0.0f, 0.0f, -1.0f, nearClip);
  SetPlane(planes[5], 0.0f, 0.0f, 1.0f, -farClip);
  // Half height and half width of the far plane. The reset values give about 767 and 1000, so the
  // radius is about 1260.
  const float up = tanf(v) * farClip, across = farClip * tanf(h);
  farRadius = sqrtf(up * up + across * across);
}

void View::SetFieldOfView(float, float vertical, uint32_t fovFlags) {
  // An exact comparison that sees only the angle. A caller that changed the aspect or the clip
  // distances must pass FOV_REBUILD, or the old planes would stay.
  if (vertical == fovV && !(fovFlags & FOV_REBUILD)) return;
  fovV = vertical;
  fovDegrees[1] = vertical * 57.29578f;
  // The aspect scales the tangents, not the angles: 90 degrees vertical at 4:3 gives 2
  // atan(1.333), about 106 degrees, not 120.
  fovH = 2.0f * atanf(tanf(fovV * 0.5f) * aspect);
  fovDegrees[0] = fovH * 57.29578f;
  RebuildPlanes();
}

void View::GetFieldOfView(float *horizontal, float *vertical) const {
  if (horizontal) *horizontal = fovH;
  if (vertical) *vertical = fovV;
}

void View::SetClipPlanes(float nearDistance, float farDistance) {
  nearClip = nearDistance;
  farClip = farDistance;
  // The near and far planes and the far radius depend on these distances, so a rebuild is forced
  // although the angle is unchanged.
  SetFieldOfView(0.0f, fovV, FOV_REBUILD);
}

void View::GetClipPlanes(float *nearDistance, float *farDistance) const {
  if (nearDistance) *nearDistance = nearClip;
  if (farDistance) *farDistance = farClip;
}

// A float truncated to an int without overflowing it (a value that is not a number gives 0).
static int TruncateToInt(float f) {
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31; the next one up would not fit an int.
  if (f >= 2147483520.0f) return 2147483520;
  if (f <= -2147483520.0f) return -2147483520;
  return (int)f;
}

void View::SetViewport(float x, float y, float w, float h, uint32_t viewportFlags) {
  const int screenW = renderer ? renderer->screenWidth : 0;
  const int screenH = renderer ? renderer->screenHeight : 0;
  // On an 800 by 600 screen, x 0.25 and width 0.5 become left 200 and width 400, with the centre
  // at 400. Without a renderer the screen counts as 0 by 0, so fractions all come out as 0.
  if (viewportFlags & VIEWPORT_FRACTIONS) {
    x *= (float)screenW;
    w *= (float)screenW;
    y *= (float)screenH;
    h *= (float)screenH;
  }
  left = TruncateToInt(x);
  top = TruncateToInt(y);
  width = TruncateToInt(w);
  height = TruncateToInt(h);
  // Tested after truncation, so a width of -0.5 pixels has already become 0 and does not select
  // the screen's width.
  if (width < 0) width = screenW;
  if (height < 0) height = screenH;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  // Kept well inside an int so that the right and bottom edges and the centre cannot overflow.
  const int limit = 1 << 28;
  if (left > limit) left = limit;
  if (top > limit) top = limit;
  if (width > limit) width = limit;
  if (height > limit) height = limit;
  centreX = left + width / 2;
  centreY = top + height / 2;
  // A viewport without height keeps the aspect at 1, so that angles, planes and projection
  // stay finite; such a view is traversed and draws nothing.
  aspect = height > 0 ? (float)width / (float)height : 1.0f;
  // The angle is the same but the aspect may not be, so the horizontal angle and the planes are
  // derived again.
  SetFieldOfView(0.0f, fovV, FOV_REBUILD);
}

void View::GetViewport(int *outLeft, int *outTop, int *outWidth, int *outHeight) const {
  if (outLeft) *outLeft = left;
  if (outTop) *outTop = top;
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
}

void View::SetRenderTarget(Surface *surface, int surfaceWidth, int surfaceHeight) {
  target = surface;
  // Without a surface the rectangle of the earlier target stays; a caller going back to the screen
  // sets the viewport itself. The renderer learns of the target in UpdateMatrices.
  if (surface) SetViewport(0.0f, 0.0f, (float)surfaceWidth, (float)surfaceHeight, 0);
}

// ---------------------------------------------------------------------------------------------
// Switches

static void SetBits(uint32_t &word, uint32_t bits, bool on) {
  if (on) word |= bits;
  else word &= ~bits;
}

void View::SetActive(bool on) { SetBits(flags, VIEW_ACTIVE, on); }
void View::SetMirrored(bool on) { SetBits(flags, VIEW_MIRRORED, on); }
void View::SetParticlesVisible(bool on) { SetBits(flags, VIEW_PARTICLES, on); }

void View::SetProjectionMode(uint32_t mode) {
  if (mode != VIEW_PROJECTION_0x1000 && mode != VIEW_PROJECTION_0x2000) return;
  // Both bits are cleared before one is set, so a successful call leaves exactly one of them.
  flags = (flags & ~(uint32_t)(VIEW_PROJECTION_0x1000 | VIEW_PROJECTION_0x2000)) | mode;
}

void View::SetProjectionBits(uint32_t word) {
  flags = (flags & ~(uint32_t)VIEW_PROJECTION_BITS) | (word & VIEW_PROJECTION_BITS);
}

void View::SetLodScale(float scale) {
  if (scale > 0.0f) lodScale = scale;
}

void View::SetPreRenderCallback(ViewCallback callback, void *user) {
  preRender = callback;
  preRenderUser = user;
}

void View::SetPostRenderCallback(ViewCallback callback, void *user) {
  postRender = callback;
  postRenderUser = user;
}

// ---------------------------------------------------------------------------------------------
// Matrices

void View::UpdateMatrices(uint32_t what) {
  // The stages run in order of dependence: view and projection first, their product next, shader
  // constants last. A part whose bit is missing keeps its earlier value.
  if (what & VIEW_UPDATE_VIEW) {
    transform.GetTransposedFrame(cameraToWorld.m);
    cameraToWorld.flags = 0;
    // A view-space plane n.p + d becomes, with p = q M for a world point q, the world plane
    // (M3 n).q + (t.n + d): the rotation rows dotted with the normal, the translation row too.
    const float *m = transform.matrix;
    for (int i = 0; i < VIEW_PLANES; i++) {
      const float *p = planes[i];
      float *w = worldPlanes[i];
      for (int r = 0; r < 3; r++) w[r] = M44(m, r, 0) * p[0] + M44(m, r, 1) * p[1] + M44(m, r, 2) * p[2];
      w[3] = M44(m, 3, 0) * p[0] + M44(m, 3, 1) * p[1] + M44(m, 3, 2) * p[2] + p[3];
    }
    for (int k = 0; k < 3; k++) eye[k] = 0.0f - transform.position[k];  // no negative zero
  }
  if (what & VIEW_UPDATE_PROJECTION) {
    // The orthographic bit is read only here, so without VIEW_UPDATE_PROJECTION it has no effect.
    if (what & VIEW_UPDATE_ORTHO) {
      MathLib::DefaultProjection(projection.m);
    } else {
      ViewFrame frame;
      frame.left = left;
      frame.top = top;
      frame.width = width;
      frame.height = height;
      frame.centreX = centreX;
      frame.centreY = centreY;
      frame.fovY = fovV;
      frame.nearZ = nearClip;
      frame.farZ = farClip;
      frame.mirrored = (flags & VIEW_MIRRORED) != 0;
      MathLib::ViewProjection(frame, projection.m);
    }
    projection.flags = 0;
  }
  if (renderer && (what & VIEW_UPDATE_TARGET)) renderer->SetRenderTarget(target, this);
  if (renderer && (what & VIEW_UPDATE_VIEWPORT)) renderer->SetViewport(this);
  // Either factor changing makes the product stale. When only one bit is given, the other factor
  // is used as it stands. Points are row vectors, so the world-to-view matrix comes first.
  if ((what & (VIEW_UPDATE_VIEW | VIEW_UPDATE_PROJECTION)) && !(flags & VIEW_NO_VIEWPROJ)) {
    MatrixMultiply(viewProjection.m, transform.matrix, projection.m);
    viewProjection.flags = 0;
  }
  // The view becomes current even when no bits are given.
  if (renderer) {
    renderer->currentView = this;
    if (what & VIEW_UPDATE_CONSTANTS) renderer->SetViewShaderConstants(scene, this);
  }
}

// Works from the transform and the angles, not from viewProjection, so it needs no UpdateMatrices
// for the projection. In an 800 by 600 viewport at 90 degrees horizontal, a view-space point (1,
// 0, 2) lands at x = 400 + 0.5 * 400 = 600.
void View::ProjectPoint(const float point[3], int out[2]) const {
  const float *m = transform.matrix;
  float v[3];
  for (int j = 0; j < 3; j++)
    v[j] = point[0] * M44(m, 0, j) + point[1] * M44(m, 1, j) + point[2] * M44(m, 2, j) + M44(m, 3, j);
  float px = (float)centreX, py = (float)centreY;
  if (v[2] != 0.0f) {
    px += v[0] / v[2] * ((float)width * 0.5f) / tanf(fovH * 0.5f);
    // Subtracted because view-space y points up while pixel rows count downwards.
    py -= v[1] / v[2] * ((float)height * 0.5f) / tanf(fovV * 0.5f);
  }
  // Clamped as floats first: a point far off the axis must not overflow the conversion.
  const float x0 = (float)left, x1 = (float)(left + width), y0 = (float)top, y1 = (float)(top + height);
  // Written as a negated test so that a value that is not a number also ends at the left edge. The
  // right and bottom limits are inclusive: x can equal left + width, one past the last column.
  if (!(px >= x0)) px = x0;
  if (px > x1) px = x1;
  if (!(py >= y0)) py = y0;
  if (py > y1) py = y1;
  out[0] = (int)px;
  out[1] = (int)py;
}

// ---------------------------------------------------------------------------------------------
// The scene's views

int Scene::CreateView(View **out, const char *name, uint32_t createFlags) {
  if (out) *out = nullptr;
  View *view = new View;
  // A longer name would be cut into another view's name, so it is refused.
  if (!view->Reset(name, this)) {
    delete view;
    SetEngineError(ENGINE_FAILURE, "Error creating view from scene file");
    return ENGINE_FAILURE;
  }
  // From here the list holds the view, so out may be null. Names are not checked for duplicates;
  // FindView returns the first match.
  PtrList &list = engineViews[(createFlags & VIEW_CREATE_SECOND_LIST) ? 1 : 0];
  if (createFlags & VIEW_CREATE_SECOND_LIST) view->flags |= VIEW_SECOND_LIST;
  if (createFlags & VIEW_CREATE_AT_FRONT) list.Prepend(view, true);
  else list.Append(view, true);
  if (out) *out = view;
  return 0;
}

void Scene::RemoveView(View *view) {
  // A view of another scene is left alone. Child views are deleted along with the one removed.
  if (!view || view->scene != this) return;
  if (view->parent) {
    view->parent->children.Remove(view, false);
  } else {
    engineViews[0].Remove(view, false);
    engineViews[1].Remove(view, false);
  }
  delete view;
}

// Depth first: a view's children before the view itself.
static View *FindViewIn(PtrList &list, const Scene *scene, const char *name) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    View *v = static_cast<View *>(n->item);
    // Skips the whole subtree too: children below another scene's view are not searched.
    if (v->scene != scene) continue;
    if (View *found = FindViewIn(v->children, scene, name)) return found;
    if (CompareNoCase(v->name, name) == 0) return v;
  }
  return nullptr;
}

View *Scene::FindView(const char *name, View *parent) {
  if (!name) return nullptr;
  // Only descendants are searched; the parent itself is not compared.
  if (parent) return FindViewIn(parent->children, this, name);
  if (View *found = FindViewIn(engineViews[0], this, name)) return found;
  return FindViewIn(engineViews[1], this, name);
}

View *Scene::GetView(int index) {
  for (PtrListNode *n = engineViews[0].head; n; n = n->next) {
    View *v = static_cast<View *>(n->item);
    // The index counts down only on this scene's views, since the scene test comes first. For a
    // list of another scene's view, A and B, index 1 gives B. Child views are not counted.
    if (v->scene == this && index-- == 0) return v;
  }
  return nullptr;
}

void Scene::DestroyViews() {
  for (PtrList &list : engineViews) {
    PtrListNode *n = list.head;
    while (n) {
      View *v = static_cast<View *>(n->item);
      // Step on before the removal, which takes the current node away. Deleting v deletes its
      // children but no other top-level view, so n stays valid.
      n = n->next;
      if (v->scene != this) continue;
      list.Remove(v, false);
      delete v;
    }
  }
}
