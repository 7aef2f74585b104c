// Scenes and instances. A Scene is one loaded world (a track, a car in the garage, a menu
// backdrop) holding a tree of Instances: placed objects that carry meshes and child instances.
// Root instances sit in the scene's movable or static list; children in their parent's list.
// Scenes are made from scene files and kept in the engine's scene list until destroyed or the
// engine purges them. Everything here runs on the game thread.
//
// Views (view.h) live in the engine's view lists; lights (light.h) in the scene's lists by
// type; the spatial tree (scenetree.h) over the static instances is built when asked for; the
// render traversal (scenerender.cpp) draws every active view once a frame, after the scene's
// reflection mappers have rendered what they reflect for that view.
#pragma once
#include <cstdint>

#include "engine/list.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/transform.h"

struct Mesh;
struct Material;
struct InstanceCollision;
struct CollisionContact;
struct CollisionPointDef;
struct Actor;
struct Response;
struct ActorLink;
struct Light;
struct View;
struct SceneTree;
struct ParticleMesh;
struct ParticleMeshDesc;
struct Projector;
struct ShadowCaster;
struct ReflectionMapper;
struct Material;
class MaterialLib;
class SceneFileReader;

enum {
  INSTANCE_NAME_SIZE = 32,  // at most 31 characters
  INSTANCE_MAX_LIGHTS = 12,
  SCENE_SORT_QUEUES = 6,
  SCENE_MAX_INCLUDE_DEPTH = 16,  // scene files nested deeper fail
  SCENE_PARTICLE_LISTS = 3,       // unblended, blended, blended drawn before the last bucket
};

// Scene flags.
enum : uint32_t {
  SCENE_FOG_CHANGED = 0x4,
  SCENE_REFLECT_PLANE = 0x400,
  SCENE_CAR_CAMERA = 0x1000,       // the camera kind: car views or trackside views (exclusive)
  SCENE_TRACKSIDE_CAMERA = 0x2000,
  SCENE_TEXTURE_TIMER = 0x800,     // set at construction
  SCENE_KEEP_SEARCH = 0x200,       // load flag: the search switch stays as it is
  SCENE_SPATIAL_TREE = 0x8000,
  SCENE_STATIC_CASTERS = 0x10000,
  SCENE_MOVABLE_CASTERS = 0x20000,
  SCENE_STATIC_RECEIVERS = 0x40000,
  SCENE_MOVABLE_RECEIVERS = 0x80000,
  SCENE_FROM_FILE = 0x100000,
  SCENE_LOAD_FLAG_0x200000 = 0x200000,
  SCENE_OMNI_CHANGED = 0x1000000,
  SCENE_SPOT_CHANGED = 0x2000000,
  SCENE_GHOST = 0x10000000,
  SCENE_FILE_LOAD_FLAGS = 0x400 | 0x800 | 0x10000 | 0x20000 | 0x80000 | 0x200000,
};

// Instance flags.
enum : uint32_t {
  INSTANCE_VISIBLE_NOW = 0x1,
  INSTANCE_HIDDEN = 0x2,
  INSTANCE_INACTIVE = 0x4,
  INSTANCE_GROUP_CULLED = 0x8,
  INSTANCE_MOVABLE = 0x10,
  INSTANCE_REFLECTIVE = 0x20,
  INSTANCE_MOVED = 0x40,
  INSTANCE_CENTRE_CURRENT = 0x80,
  INSTANCE_STAMP = 0x100,
  INSTANCE_OWN_PLANE = 0x200,
  INSTANCE_LOADING = 0x400,
  INSTANCE_TAG1 = 0x800,
  INSTANCE_TAG2 = 0x1000,
  INSTANCE_BILLBOARD = 0x2000,
  INSTANCE_INSIDE_VIEW = 0x8000,
  INSTANCE_HAT_TARGET = 0x10000,
  INSTANCE_COLLISION_TARGET = 0x20000,
  INSTANCE_SPHERE_TARGET = 0x40000,
  INSTANCE_IN_MOVABLE_LIST = 0x100000,
  INSTANCE_IN_STATIC_LIST = 0x200000,
  INSTANCE_STATIC_RECEIVER = 0x1000000,
  INSTANCE_MOVABLE_RECEIVER = 0x2000000,
  INSTANCE_OMNI_STATIC = 0x4000000,
  INSTANCE_OMNI_MOVABLE = 0x8000000,
};

// Fog modes.
enum { FOG_NONE = 8, FOG_LINEAR = 16, FOG_EXP = 32, FOG_EXP2 = 64 };

// What a scene file held that has no effect, counted per kind: blocks without an effect yet,
// and mesh lines that repeat one of their instance's earlier mesh lines (the same file with the
// same keys: its mesh is loaded once, a copy would only lie on it).
enum {
  SKIP_REFLECTIONMAPPER,
  SKIP_PROJECTOR,
  SKIP_SHADOWCASTER,
  SKIP_SHADOWOBJECT,
  SKIP_REPEATEDMESH,
  SKIP_KINDS
};
extern const char *const sceneSkipNames[SKIP_KINDS];

struct MatrixRecord {
  uint32_t flags;
  float m[16];
};

struct Scene;

struct Instance {
  uint32_t flags;
  uint32_t visGroups;  // 0: drawn in every view
  uint32_t treeStamp;  // -1 until entered in a spatial tree
  float sphereLocal[3];
  float sphereWorld[3];
  float sphereRadius;
  float reflectPlane[4];  // normal (unit length) and distance
  int32_t vertices64;     // vertices in the 64-byte layout
  int32_t vertices88;     // vertices in the 88-byte layout
  int32_t vertexThird;
  int32_t indexCount;
  Transform local;        // object mode: rotate, then move
  MatrixRecord world;
  MatrixRecord inverseWorld;
  MatrixRecord reflection;
  MatrixRecord fourth;
  InstanceCollision *collision;
  void *extra;  // owned block
  int32_t extraCount;
  char name[INSTANCE_NAME_SIZE];
  PtrList meshes;     // Mesh, in load order; deleted by the instance's teardown
  Actor *actor;
  PtrList responses;  // ActorLink of its scene, not owned
  int32_t lightCount;
  Light *lights[INSTANCE_MAX_LIGHTS];
  Scene *scene;
  Instance *parent;
  PtrList children;   // Instance; destroyed by the instance's teardown
  int32_t tags[2];

  Instance(Scene *scene, Instance *parent);
  ~Instance();  // frees only its own lists: use Destroy to tear an instance down
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  // Upper-cased copy of the name; -1 "Invalid instance name %s" for none or one over 31
  // characters. Flags 0x10, 0x100, 0x2000 and 0x4 set their bits (0x100 and 0x2000 with 0x10);
  // 0x400 is always set.
  int SetName(const char *text, uint32_t addFlags);
  // SetName, then the mesh file; -1 on failure.
  int LoadMesh(const char *text, const char *meshFile, MaterialLib *lib, uint32_t addFlags);
  // Loads one VMH mesh file and appends its mesh (mesh.cpp); 0 or -1.
  int LoadMeshFile(const char *file, MaterialLib *lib);
  // Tears the instance down (children first, meshes, lists) and deletes it; null does nothing.
  static void Destroy(Instance *instance);

  // Transform setters; angles in radians, each reduced by 2 pi (sign kept); all mark 0x40.
  void SetPosition(float x, float y, float z);
  void Translate(float dx, float dy, float dz);
  void SetOrientation(float ax, float ay, float az);
  void Rotate(float dax, float day, float daz);
  void SetPositionOrientation(float x, float y, float z, float ax, float ay, float az);
  // From the transform for a movable instance, else the centre of the first mesh.
  void GetPosition(float *x, float *y, float *z);
  void GetOrientation(float *ax, float *ay, float *az);
  void GetPositionOrientation(float *x, float *y, float *z, float *ax, float *ay, float *az);
  // All four zero clears 0x200; else the normal is stored at unit length.
  void SetReflectPlane(float a, float b, float c, float d);

  // 1 shows (clears 0x2) or 0 hides (sets 0x2 and 0x4); active 1 clears 0x4, 0 sets it; other
  // values leave the bit. Recursive: children first.
  void SetVisibility(int show, int active, int recursive);
  void Show();
  void Hide();
  void GetVisibility(int *visible, int *active);
  void SetUserTag(int value, uint32_t which);  // 0x800: tag 1, else tag 2
  // Texture frames (instanceframes.cpp), the Mesh forms over every mesh of the instance (and
  // of its children when recursive). SetTextureFrame: every section (only those of the
  // material when one is given) whose material has several frames in the stage (-1: any
  // stage) shows that frame, when the stage has it. GetTextureFrameCount: the most frames of
  // an animated stage among the instance's own sections, 0 when none is animated.
  void SetTextureFrame(int frame, const Material *material, int recursive, int stage = -1);
  int GetTextureFrameCount();
  void StopTextureAnimation(const Material *material, int recursive, int stage = -1);
  void StartTextureAnimation(const Material *material, int recursive, int stage = -1);
  bool GetUserTag(int *out, uint32_t which);   // only when the tag is set and asked for

  // World centre of the N-th mesh; nothing for an index out of range.
  void GetMeshCenter(float *x, float *y, float *z, int index);
  // 0x1000, 0x8000, 0x10000: the 64-byte, 88-byte and third vertex counters; else 0.
  int GetVertexCount(int layout);

  // Moves child under this instance (out of its parent's children or its scene list).
  // -1 for a child of another scene, the instance itself or one of its ancestors.
  int AttachChild(Instance *child);
  // The reverse: the child returns to its scene's movable or static list. -1 when it is not
  // a child of this instance.
  int DetachChild(Instance *child);
  // Unlinks and frees one mesh; false when the instance does not hold it.
  bool RemoveMesh(Mesh *mesh);
  // Gives every mesh of the instance and its children back to the renderer's buffers.
  void ReleaseBuffers();

  // With 0x40 set: the world matrix from the local transform and the parent's world matrix,
  // and the reflection matrix of a reflective instance; true. markMeshes drops the meshes'
  // current-bounds marks. Without 0x40: false.
  bool UpdateWorld(bool markMeshes);
  // The topmost ancestor (the instance itself for a root).
  Instance *Root();

  // Shadows (shadowcaster.cpp). CreateShadowCaster: the mesh's caster made anew (an existing
  // one deleted); without a parent it joins the scene's movable or static caster list by the
  // mesh; 0 or -1. SetShadowEnabled: the projectors of the meshes' casters on or off, children
  // first when recursive. FoldCasters: the casters of the child's meshes drawn into (attach) or
  // taken back out of (detach) this instance's first caster.
  int CreateShadowCaster(Mesh *mesh, Instance *parent, int size, int movableSize, uint32_t kind);
  void SetShadowEnabled(bool enable, bool recursive);
  void FoldCasters(Instance *child, bool attach);

  // The render traversal (scenerender.cpp). Render: the instance and its children in the
  // view (hidden ones and those outside the view's groups skipped, stamps and billboards
  // turned to the view, transforms brought up to date, culled, meshes collected).
  void Render(View *view);
  // With no mesh: the hierarchy test of a root with children against the view's planes;
  // with one: the mesh's sphere and box tests. True when visible.
  bool Cull(View *view, Mesh *mesh);
  // Whether the view would draw the instance: false for no view, for an instance hidden or
  // inactive (itself or an ancestor) and for visibility groups the view or the engine has
  // switched off. With a mesh of the instance, also the mesh's distance and frustum test
  // against the view as last placed. Changes nothing the renderer relies on.
  bool IsVisibleIn(View *view, Mesh *mesh = nullptr);
  // The visible meshes into their sort queues (their omni lights chosen first).
  void CollectMeshes(View *view);

  // Collision points (collision.cpp). A new object of count points (flags and contacts zero);
  // 0, or -1 for a negative count or missing definitions.
  int SetCollisionPoints(const CollisionPointDef *definitions, int count);
  // One point's start and end, marked 0x80; -1 with the engine's last error when there is no
  // object or no such point.
  int SetCollisionPoint(const CollisionPointDef &definition, int index);
  // 1 and the contact when the point has one; 0 when not, or (with the last error set) when
  // there is no object or no such point.
  int GetCollisionPointContact(int index, CollisionContact *out);
  // Clears one point's contact, or every point's with COLLISION_ALL_POINTS.
  void ClearCollisionContact(int index);
  // One check of this instance's points against the other's collision-target meshes.
  void CheckCollision(Instance *other, uint32_t checkFlags);
  // The part of the check after the points are in world space: 0, or 1 when every point
  // already has a contact.
  int Collide(Instance *other, uint32_t checkFlags);
  // One segment given in world space, from start to end, tested against the other's
  // collision-target meshes as point `index` of this instance (which must have one): the first
  // triangle it crosses from the side its normal faces to the other (the end may lie on the
  // plane) leaves the point's contact and goes to the callbacks, as in a check. 1 when it
  // crossed one, else 0. The instance's own points are neither moved nor tested.
  int CollideSegment(Instance *other, int index, const float start[3], const float end[3]);
  // The collision-target flag of the N-th mesh; out of range changes nothing and reads 0.
  void SetMeshFlag(bool on, int index);
  int GetMeshFlag(int index);
  // World matrix, its inverse and the first mesh's centre brought up to date after a move.
  void RefreshCollisionPose();
  // The world centre of the first mesh, or the world origin of an instance without one.
  void CollisionCentre(float out[3]);
  // False when a check against `other` cannot find anything: no mesh of it that the check
  // would take (collision targets, and mesh `alsoTarget` whatever its flag; -1 none) has its
  // bounding sphere within reach of this instance's points. The same sphere test as the
  // check's own, made without moving the points; the pose must be refreshed first.
  bool CollisionMayReach(Instance *other, int alsoTarget);
};

typedef void (*SceneProgressCallback)(int force, float fraction);
typedef void (*CollisionCallback)(CollisionContact *contact);

struct Scene {
  uint32_t flags;
  SortedArray queues[SCENE_SORT_QUEUES];  // thirdCount: meshes assigned to the queue
  float ambient[3];
  float fogColour[3];
  float fogDensity;
  float fogStart;
  float fogEnd;
  int32_t fogMode;
  float shadowSizeScale;
  float reflectPlane[4];
  MatrixRecord reflection;
  PtrList movable;        // root instances, not owned (teardown destroys them)
  PtrList statics;
  PtrList omniMovable;    // root instances with a mesh lit by omni lights
  PtrList omniStatic;
  PtrList animatedMeshes;
  PtrList receivers[2];   // static, movable shadow receivers
  int32_t projectorLimit;
  Instance *focus;
  uint32_t cameraWords[2];
  int32_t lightLimit;
  int32_t treeVisits;
  int32_t activeLights[4];  // directional, omni, spot, volume
  SceneTree *spatialTree;
  PtrList lights[5];         // Light, owned: directional, omni, spot, volume, other types
  int32_t includeDepth;      // scene files being read, nested
  int32_t skipped[SKIP_KINDS];
  PtrList actorLinks;        // ActorLink, owned; one per (actor, response) pair
  PtrList particleLists[SCENE_PARTICLE_LISTS];  // ParticleMesh, owned
  PtrList projectors[2];     // Projector, owned: plain, blended
  PtrList casters[2];        // ShadowCaster of root instances' meshes (each owned by its mesh): static, movable
  float shadowDirection[3];  // zero: casters follow their light
  int32_t shadowRenderLimit; // shadow textures drawn per view for static casters
  int32_t shadowRenders;     // drawn in the current view
  int32_t projectorSerial;   // projectors made so far: names their views and targets
  float shadowMapSize;       // the player's shadow settings, kept with the scene
  float shadowAmbientScale;
  PtrList mappers;           // ReflectionMapper, owned
  PtrList reflectors;        // Instance, not owned: what mappers without a list of their own reflect

  Scene();
  ~Scene();  // tears down what is left
  Scene(const Scene &) = delete;
  Scene &operator=(const Scene &) = delete;

  // Makes a scene with these load flags, loads the file and appends the scene to the engine's
  // scene list; 0, or -1 (the half-built scene is in *out, not in the list).
  static int Create(Scene **out, const char *file, int loadFlags);
  // Tears the scene down and deletes it (out of the engine list when it is there); 0 or -1.
  static int Destroy(Scene *scene);
  // The MESHFILE keys inside the file's INSTANCE blocks (included files not followed), or -1.
  static int CountMeshFiles(const char *file);
  // The INSTANCE blocks of the file, nested ones included (included files not followed), or -1.
  static int CountInstanceBlocks(const char *file);
  // The application's loading-progress callback and its most calls per second.
  static void SetLoadProgressCallback(SceneProgressCallback callback, float rate);

  int Load(const char *file, int loadFlags);
  // Reads one scene file into the scene (scenefilereader.cpp).
  int LoadFile(const char *file, int loadFlags);
  // Empties every list and destroys every instance; the scene stays usable.
  void Teardown();

  Instance *FindInstance(const char *name, Instance *under);
  int GetInstanceCount();
  Instance *GetInstance(int index);
  void AddInstance(Instance *instance);
  int CreateInstance(Instance **out, const char *name, uint32_t flags);
  int LoadInstance(Instance **out, const char *name, const char *meshFile, MaterialLib *lib, uint32_t flags);
  void UploadMeshes(bool meshes, bool textures);
  // Hands the meshes of the instance and its children to the renderer again, so that a
  // changed mesh flag (a mesh rewritten every frame) takes effect. Nothing without a renderer.
  void ReuploadInstance(Instance *instance);

  void SetAmbientColour(int r, int g, int b);
  void GetAmbientColour(float *r, float *g, float *b);
  void SetFogColour(int r, int g, int b);
  void SetFogStart(float start);
  void SetFogEnd(float end);
  void SetFogDensity(float density);
  void SetFogMode(int mode);
  void SetReflectPlane(float a, float b, float c, float d);
  uint32_t GetFogColourPacked();
  float GetFogStart() const { return fogStart; }
  float GetFogEnd() const { return fogEnd; }
  float GetFogDensity() const { return fogDensity; }
  int GetFogMode() const { return fogMode; }
  void SetProjectorLimit(int n) { projectorLimit = n; }
  // SCENE_CAR_CAMERA or SCENE_TRACKSIDE_CAMERA, the other cleared; other values change nothing.
  void SetCameraKind(uint32_t kind);
  void SetFocusInstance(Instance *instance) { focus = instance; }
  void ClearCameraWords() { cameraWords[0] = cameraWords[1] = 0; }

  // Actors and responses (actor.cpp). Registration: -1 "Actor %s already exsits" / "Response %s
  // already exsits" for a name taken, or for a name that does not fit; else 0.
  static int RegisterActor(const char *name, CollisionCallback callback, int userValue);
  static int RegisterResponse(const char *name, CollisionCallback callback, int userValue);
  static Response *FindResponse(const char *name);
  // The ACTOR key: -1 "Could not find actor %s" when the name is not registered.
  int SetInstanceActor(Instance *instance, const char *actorName);
  // The RESPONSE key: finds or makes this scene's link for the pair and appends it to the
  // instance's links; -1 "Could not find actor %s" / "Could not find response %s".
  int AddInstanceResponse(Instance *instance, const char *actorName, const char *responseName);
  // Calls the hit instance's matching responses, then the hitting instance's actor.
  static void DispatchContact(CollisionContact *contact);
  // Drops every actor and link tie of the scene's instances and frees its links.
  void ClearActorTies();

  // Views (view.cpp). CreateView: a new view of that name (-1 "Error creating view from scene
  // file" for a name over 31 characters) in the first list, or with VIEW_CREATE_SECOND_LIST
  // in the second; VIEW_CREATE_AT_FRONT puts it first.
  int CreateView(View **out, const char *name, uint32_t createFlags);
  // Takes the view out of its list (or its parent's children) and deletes it with its children.
  void RemoveView(View *view);
  // Without regard to case, depth first (children before the view), the first list then the
  // second; with a parent, among that view's children. Null when absent.
  View *FindView(const char *name, View *parent);
  // The scene's views of the engine's first list, in order (index from 0); null past them.
  View *GetView(int index);
  // Deletes every view of the scene.
  void DestroyViews();

  // Lights (light.cpp). CreateLight: -1 "Invalid light name %s" for a name over 15
  // characters; a directional light first deletes "DefaultDirLight" when that is the first
  // directional light. LIGHT_CREATE_ACTIVE activates it, LIGHT_CREATE_SHADOW sets its shadow flag.
  int CreateLight(Light **out, const char *name, int type, uint32_t createFlags);
  // Takes the light out of its list (and its active count) and deletes it.
  void DestroyLight(Light *light);
  Light *FirstDirectionalLight();
  // Lights owned by the instance: omni and spot lights are deleted, the others let go of it.
  void ReleaseInstanceLights(Instance *instance);

  // The spatial tree (scenetree.cpp): built once over the static instances (nothing without
  // them), destroyed with the scene.
  void BuildSpatialTree();
  void DestroySpatialTree();

  // The render traversal (scenerender.cpp). RenderAll: Render for every scene of the engine's
  // list; 0. Render: one frame of this scene, every view of its first list.
  static int RenderAll(bool present);
  int Render(bool present);
  // The omni lights of the list that reach the mesh, nearest first (movable lights after
  // static ones), at most the light limit, into the instance's selected lights.
  void SelectLights(View *view, Instance *instance, Mesh *mesh, PtrList &lightList);
  // Sorts one queue (when asked) and files its meshes' sections into the renderer's buckets.
  void DistributeQueue(int queue, bool sort);

  // Particle meshes (particlemesh.cpp). AddParticleMesh: a new mesh from the descriptor in the
  // first list when its material is not blended, else in the third (third set) or the second;
  // 0, or -1 with *out null. RemoveParticleMesh destroys it. DrawParticles: the meshes of one
  // list, in a view that draws particles.
  int AddParticleMesh(ParticleMesh **out, const ParticleMeshDesc &desc, bool third);
  void RemoveParticleMesh(ParticleMesh *mesh);
  void DrawParticles(int list, View *view);

  // Projectors (projector.cpp). CreateProjector: a textured projector in the second list with
  // kind flag 0x200, else in the first; -1 "Error creating projector %s" (a name over 31
  // characters included). FindProjector: by upper-cased name and owner in one list.
  int CreateProjector(Projector **out, const char *name, const float position[3], const float direction[3],
                      float radius, float offset, const char *texture, int frames, uint32_t kindFlags);
  Projector *FindProjector(const char *name, Instance *owner, bool movableList);

  // Shadow casters (shadowcaster.cpp). SetShadowDirection: every caster takes the direction
  // (zero: they follow their light again). UseShadowImages: casters with an image of their own
  // show it instead of a drawn texture. DisableShadows clears the scene's shadow flags;
  // SetShadowsEnabled switches every caster's projector. UpdateCasters: the per-view caster
  // update of the traversal.
  int CreateShadowCaster(Mesh *mesh, Instance *instance, int size, int movableSize, uint32_t kind);
  void SetShadowDirection(const float direction[3]);
  void UseShadowImages(bool on);
  void DisableShadows();
  void SetShadowsEnabled(bool on);
  void UpdateCasters(View *view);

  // Reflection mappers (reflectionmapper.cpp). CreateReflectionMapper: kind MAPPER_SPHERICAL or
  // MAPPER_CUBIC, tracking the instance (may be null); -1 when its set-up fails.
  // FindReflectionMapper: by name, without regard to case. BindReflection: a material whose
  // render-target stage names one of this scene's mappers and that has none yet shows it.
  int CreateReflectionMapper(ReflectionMapper **out, const char *name, uint32_t kind, bool allocateNow,
                             Instance *trackedInstance);
  ReflectionMapper *FindReflectionMapper(const char *name);
  bool BindReflection(Material *material);
  // After a scene file: every material of the global library that names one of the mappers.
  void BindReflections();
  void UpdateMappers(View *view);

  // Scene file parsing (scenefilereader.cpp).
  int ParseFile(SceneFileReader &reader);
  int ParseView(SceneFileReader &reader, const char *name, View *parent);
  int ParseLight(SceneFileReader &reader, const char *name, Instance *owner);
  int ParseInstance(SceneFileReader &reader, const char *name, Instance *parent);
  int ParseProjector(SceneFileReader &reader, const char *name, Instance *owner);
  int ParseReflectionMapper(SceneFileReader &reader, const char *name);
  int ApplyMeshKeys(SceneFileReader &reader, Instance *instance, Mesh *mesh, bool *removed);
  void SkipBlock(SceneFileReader &reader, int kind);
};

// Engine-wide load and visible groups (both all ones at start): set or clear bits.
void SetLoadGroups(uint32_t bits, bool set);
void SetVisibleGroups(uint32_t bits, bool set);

// Makes the engine's scene list tear down and delete the scenes it holds (Engine::Init).
void InstallSceneList();
