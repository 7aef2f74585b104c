// Views: cameras onto a scene. A view has a viewport rectangle (on the screen or on a render
// target), a field of view, near and far clip distances, a camera transform, six frustum
// planes in view and in world space, a clear colour, visibility groups and callbacks. Views
// are made from a scene file's VIEW blocks, by reflection mappers and by projectors; the
// camera code finds them by name and drives them every frame. Views form trees: a view owns
// its child views, which are rendered before or after it.
//
// The scene's views live in the engine's two view lists (engineViews): the first list holds
// the views the scene's frame renders, the second the views made with creation flag 0x8000.
// Each view knows its scene; a scene's operations act on its own views only.
//
// Positions are given as the negated eye position, as the camera transform stores them: a
// view placed at (-x, -y, -z) looks from (x, y, z). A point is outside a frustum plane
// (a, b, c, d) when a x + b y + c z + d is above 0. Game thread only.
#pragma once
#include <cstdint>

#include "engine/list.h"
#include "engine/scene/scene.h"
#include "engine/scene/transform.h"

struct Surface;
struct View;

typedef void (*ViewCallback)(View *view, void *user);

enum {
  VIEW_NAME_SIZE = 32,  // at most 31 characters
  VIEW_PLANES = 6,
};

// View flags.
enum : uint32_t {
  VIEW_CLEAR = 0x2,              // clear the target before drawing
  VIEW_PROJECTION_0x4 = 0x4,     // projection mode bits, stored and copied
  VIEW_ACTIVE = 0x8,             // rendered by the scene's frame
  VIEW_MIRRORED = 0x10,          // winding reversed, projection x negated
  VIEW_PARTICLES = 0x20,         // particles drawn in this view
  VIEW_SHADOWS = 0x40,           // shadow casters updated for this view
  VIEW_CHILDREN_FIRST = 0x80,    // child views rendered before this one
  VIEW_CHILDREN_AFTER = 0x100,   // child views rendered after this one
  VIEW_DRAW_SHADOWS = 0x400,     // the renderer draws shadows in this view (set by VIEW blocks)
  VIEW_PROJECTION_0x1000 = 0x1000,
  VIEW_PROJECTION_0x2000 = 0x2000,
  VIEW_PROJECTION_BITS = 0x3004,
  VIEW_SECOND_LIST = 0x8000,     // kept in the second view list: not rendered by the frame
  VIEW_NO_VIEWPROJ = 0x20000,    // the view-projection matrix is not formed
  VIEW_SAME_WINDING = 0x40000,   // two-sided sections keep their winding
  VIEW_NO_STATICS = 0x80000,     // static instances are not drawn in this view
  VIEW_RESET_FLAGS = 0xE2,       // what a reset ORs in
  VIEW_BLOCK_FLAGS = 0x460,      // what a VIEW block of a scene file gives (plus VIEW_CLEAR)
};

// Scene::CreateView flags.
enum : uint32_t { VIEW_CREATE_SECOND_LIST = 0x8000, VIEW_CREATE_AT_FRONT = 0x10000 };
// View::SetViewport flag: the four values are fractions of the screen.
enum : uint32_t { VIEWPORT_FRACTIONS = 0x4000 };
// View::SetFieldOfView flag: rebuild even when the angle is the one already set.
enum : uint32_t { FOV_REBUILD = 0x200 };

// View::UpdateMatrices bits.
enum : uint32_t {
  VIEW_UPDATE_VIEW = 0x2,        // camera-to-world matrix, world planes, eye
  VIEW_UPDATE_PROJECTION = 0x4,  // the projection
  VIEW_UPDATE_VIEWPORT = 0x8,    // the renderer takes the viewport and winding
  VIEW_UPDATE_TARGET = 0x10,     // the renderer takes the render target
  VIEW_UPDATE_ORTHO = 0x20,      // with 0x4: the fixed orthographic projection of shadow projectors
  VIEW_UPDATE_CONSTANTS = 0x100, // the view's shader constants are uploaded
  VIEW_UPDATE_BEFORE_DRAW = 0x6,
  VIEW_UPDATE_FOR_RENDERER = 0x118,
  VIEW_UPDATE_ALL = 0x11E,
};

// The reset values of the angles (bits 0x3FC912EA and 0x3FA78FC3) and the VIEW block's
// degree factor (bits 0x3C8EFC62; not pi/180).
#define VIEW_DEFAULT_FOV_H 1.5708897f
#define VIEW_DEFAULT_FOV_V 1.3090748f
#define VIEW_DEGREES 0.01745433f

struct View {
  uint32_t flags;
  char name[VIEW_NAME_SIZE];
  float nearClip, farClip;         // 1 and 1000 after a reset
  float fovDegrees[2];             // derived horizontal, set vertical
  float eye[3];                    // the negated position of the transform
  float positionOffset[3];         // added to every position given
  float angleOffset[3];            // added to every angle given
  int32_t width, height;           // viewport, pixels
  int32_t centreX, centreY;
  int32_t top, left;
  float fovH, fovV;                // radians
  float aspect;                    // width / height; 1 for a viewport without height
  float farRadius;                 // distance from the axis to a far-plane corner
  uint32_t clearColour;            // 0x00RRGGBB
  uint32_t visGroups;              // all bits after a reset
  float lodScale;                  // 1 after a reset
  float planes[VIEW_PLANES][4];    // view space: left, right, top, bottom, near, far
  float worldPlanes[VIEW_PLANES][4];
  Transform transform;             // world to view space (camera mode)
  MatrixRecord cameraToWorld;
  MatrixRecord projection;
  MatrixRecord viewProjection;
  Scene *scene;
  Surface *target;                 // render-target surface, or none (the screen)
  int32_t targetFace;              // 2 after a reset; 0..5 for the faces of a cube map
  Surface *background;             // copied over the view instead of its clear (not owned), or none
  ViewCallback preRender;
  void *preRenderUser;
  ViewCallback postRender;
  void *postRenderUser;
  View *parent;
  PtrList children;                // View, owned

  View();
  ~View();  // deletes the child views
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  // Defaults of a new view, named (at most 31 characters; a longer name is refused with
  // false and nothing changed) and placed in the scene. ORs 0xE2 into the flags.
  bool Reset(const char *text, Scene *owner);
  // Moves child under this view (out of its parent's children or its scene's first list);
  // false for none, for this view or for one of its ancestors.
  bool AddChild(View *child);
  // Deletes every child view.
  void ClearChildren();

  // Placement: each value plus its offset goes into the camera transform.
  void SetPositionOrientation(float x, float y, float z, float a, float b, float c);
  void SetPosition(float x, float y, float z);
  void SetAngles(float a, float b, float c);
  // Replaces the angle offsets; the angles given so far are kept (the stored angles move by
  // the difference).
  void SetAngleOffsets(float a, float b, float c);
  void GetPosition(float *x, float *y, float *z) const;
  void GetAngles(float *a, float *b, float *c) const;
  void GetPositionOrientation(float *x, float *y, float *z, float *a, float *b, float *c) const;

  // The vertical angle in radians (the first argument is not used); the horizontal one
  // follows from the aspect. Nothing happens for the current angle without FOV_REBUILD.
  void SetFieldOfView(float unused, float vertical, uint32_t fovFlags);
  void GetFieldOfView(float *horizontal, float *vertical) const;
  void SetClipPlanes(float nearDistance, float farDistance);
  void GetClipPlanes(float *nearDistance, float *farDistance) const;
  // Pixels, or with VIEWPORT_FRACTIONS fractions of the renderer's screen; each value is
  // truncated; a negative width or height takes the screen's, a negative x or y becomes 0.
  void SetViewport(float x, float y, float w, float h, uint32_t viewportFlags);
  void GetViewport(int *outLeft, int *outTop, int *outWidth, int *outHeight) const;
  // The view renders into the surface (none: the screen); with a surface the viewport
  // becomes (0, 0, width, height) of it. The surface record does not carry its size yet, so
  // the caller gives it.
  void SetRenderTarget(Surface *surface, int surfaceWidth, int surfaceHeight);

  void SetClearColour(uint32_t rgb) { clearColour = rgb; }
  // A picture the renderer's ClearView stretches over the view's rectangle in place of the
  // clear colour (null: none). The caller keeps the surface for as long as the view shows it.
  void SetBackground(Surface *surface) { background = surface; }
  void SetActive(bool on);
  void SetMirrored(bool on);
  void SetParticlesVisible(bool on);
  // 0x1000 or 0x2000, the other cleared; other values change nothing.
  void SetProjectionMode(uint32_t mode);
  // Copies bits 0x4, 0x1000 and 0x2000 of the word.
  void SetProjectionBits(uint32_t word);
  void SetLodScale(float scale);  // ignored unless above 0
  void SetPreRenderCallback(ViewCallback callback, void *user);
  void SetPostRenderCallback(ViewCallback callback, void *user);

  // Rebuilds what the bits ask for (VIEW_UPDATE_*) and makes this the renderer's current view.
  void UpdateMatrices(uint32_t what);
  // Pixel coordinates of a world point, each clamped to the viewport; a point on the eye's
  // plane gives the viewport centre.
  void ProjectPoint(const float point[3], int out[2]) const;

  // The six view-space planes and the far-corner radius from the two angles and the clip
  // distances.
  void RebuildPlanes();

  // Renders this view and its children (scenerender.cpp).
  void Render(PtrList &movableList, PtrList &staticList);
};
