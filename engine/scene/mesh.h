// Meshes and the VMH mesh file. A VMH file holds one mesh as a block of N bytes (record,
// section table, triangle table, triangle normals, vertex streams and 16-bit indices, every
// table named by its byte offset in the block) followed by the mesh's material library.
// The loader checks every offset and count against the block before it trusts one, binds each
// section to the global material library and a shader, and interleaves the vertex streams in
// place: 64 bytes per vertex (stream A, then C), or 88 with tangents (A, E, C).
//
// File layout (little-endian; offsets within the block, the file offset is 4 higher):
//   record (528): 0 flags, 4 version field (scrambled), 20 radius, 24 eight local box corners,
//     120 eight world corners, 216 local centre, 228 world centre, 240 LOD start, 244 LOD end,
//     248 plane count, 324 position, 336 orientation, 360 section count, 364 section table,
//     368 triangle count, 372 triangle table, 380 normal table, 388 a further table,
//     400 name (64).
//   section (108): 0 flags (stream bits 0x1 A, 0x2 B, 0x10 C, 0x20 D, 0x4 E), 4 material index,
//     8 vertex count, 12..28 streams A, B, C, D, E, 36 index count, 40 index data, 100 depth bias.
//   triangle (36): 0 three u16 vertex indices, 6 dominant axis, 8 section index, 12 byte offset
//     of its normal in the normal table, 20 centroid, 32 radius.
#pragma once
#include <cstdint>

struct Material;
struct Shader;
struct Instance;
struct ShadowCaster;
struct VertexBuffer;
struct IndexBuffer;
struct View;
class MaterialLib;
class PtrList;

enum {
  VMH_RECORD_SIZE = 528,
  VMH_SECTION_SIZE = 108,
  VMH_TRIANGLE_SIZE = 36,
  VMH_VERSION_SIZE = 16,
  VMH_NAME_SIZE = 64,
  STREAM_A_SIZE = 32,  // position, normal, colour 0, colour 1
  STREAM_B_SIZE = 16,
  STREAM_C_SIZE = 32,  // four texture coordinate pairs
  STREAM_D_SIZE = 32,
  STREAM_E_SIZE = 24,  // tangent, binormal
  VERTEX_WORLD_SIZE = 64,  // A, C
  VERTEX_BUMP_SIZE = 88,   // A, E, C
};

// Byte offsets inside the mesh record.
enum {
  VMH_AT_FLAGS = 0, VMH_AT_VERSION = 4, VMH_AT_RADIUS = 20, VMH_AT_LOCAL_CORNERS = 24, VMH_AT_WORLD_CORNERS = 120,
  VMH_AT_LOCAL_CENTRE = 216, VMH_AT_WORLD_CENTRE = 228, VMH_AT_LOD_IN = 240, VMH_AT_LOD_OUT = 244,
  VMH_AT_PLANES = 248, VMH_AT_POSITION = 324, VMH_AT_ORIENTATION = 336, VMH_AT_SECTION_COUNT = 360,
  VMH_AT_SECTIONS = 364, VMH_AT_TRIANGLE_COUNT = 368, VMH_AT_TRIANGLES = 372, VMH_AT_NORMALS = 380,
  VMH_AT_FURTHER = 388, VMH_AT_NAME = 400,
};
// Byte offsets inside a section record.
enum {
  SECTION_AT_FLAGS = 0, SECTION_AT_MATERIAL = 4, SECTION_AT_VERTEX_COUNT = 8, SECTION_AT_STREAMS = 12,
  SECTION_AT_INDEX_COUNT = 36, SECTION_AT_INDICES = 40, SECTION_AT_DEPTH_BIAS = 100,
};
// Byte offsets inside a triangle record.
enum {
  TRIANGLE_AT_VERTICES = 0, TRIANGLE_AT_AXIS = 6, TRIANGLE_AT_SECTION = 8, TRIANGLE_AT_NORMAL = 12,
  TRIANGLE_AT_CENTROID = 20, TRIANGLE_AT_RADIUS = 32,
};

#define VMH_VERSION_CURRENT "VORTEL_VMH_2.10"
#define VMH_VERSION_OLDER "VORTEL_VMH_2.02"

// The version field: the text padded with zero bytes to 16, each byte raised by the offset of
// its position (modulo 256). Writer and loader share the one table.
extern const uint8_t vmhVersionOffsets[VMH_VERSION_SIZE];
void VmhScrambleVersion(const char *text, uint8_t out[VMH_VERSION_SIZE]);
// out holds the 16 unscrambled bytes and a terminating zero.
void VmhUnscrambleVersion(const uint8_t in[VMH_VERSION_SIZE], char out[VMH_VERSION_SIZE + 1]);

// Mesh flags (file bits 0x20 and 0x4000000; the rest are run-time bits).
enum : uint32_t {
  MESH_CULL_MASK = 0xF,  // inside, intersecting, outside, culled by distance
  MESH_NO_DEPTH = 0x10,
  MESH_TRIANGLE_LISTS = 0x20,
  MESH_ANIMATED = 0x80,
  MESH_BLENDED = 0x100,
  MESH_SHADOW_OBJECT = 0x200,
  MESH_SHADOW_RECEIVER = 0x400,
  MESH_UPLOADED = 0x800,
  MESH_CENTRE_CURRENT = 0x2000,
  MESH_CORNERS_CURRENT = 0x8000,
  MESH_COLLISION_TARGET = 0x100000,
  MESH_SPHERE_TARGET = 0x200000,
  MESH_HAT_TARGET = 0x400000,
  MESH_TEXTURE_RECEIVER = 0x800000,
  MESH_HIDDEN = 0x1000000,
  MESH_SPOT_LIT = 0x2000000,  // drawn with the scene's spot lights
  MESH_OMNI_LIT = 0x4000000,
  MESH_REFLECTIVE = 0x8000000,
  MESH_SPECIAL_BLEND = 0x10000000,
  MESH_DEFORMABLE = 0x20000000,
  MESH_GHOST = 0x40000000,
};

// Section flags.
enum : uint32_t {
  SECTION_STREAM_A = 0x1,
  SECTION_STREAM_B = 0x2,
  SECTION_STREAM_E = 0x4,
  SECTION_BUMP_LAYOUT = 0x8,    // 88-byte vertices
  SECTION_STREAM_C = 0x10,
  SECTION_STREAM_D = 0x20,
  SECTION_WORLD_LAYOUT = 0x40,  // 64-byte vertices
  SECTION_STREAM_BITS = 0x37,
  SECTION_LAYOUT_BITS = 0x48,   // bump or world: set by the loader, never taken from a file
  SECTION_OPAQUE = 0x100,
  SECTION_DEPTH_BIAS = 0x2000,
  SECTION_MOVABLE = 0x8000,
  SECTION_EMISSIVE = 0x40000,
  SECTION_MATERIAL_BOUND = 0x80000,
  SECTION_ANIMATION_STOPPED = 0x100000,
  SECTION_REFLECTIVE = 0x400000,
  SECTION_DEFORMABLE = 0x10000000,
  SECTION_TRIANGLE_LIST = 0x20000000,
  SECTION_GHOST = 0x80000000u,
};

enum { PRIMITIVE_TRIANGLE_LIST = 4, PRIMITIVE_TRIANGLE_STRIP = 5 };
// Mesh::GetVertex layouts.
enum { VERTEX_LAYOUT_OWN = 1, VERTEX_LAYOUT_WORLD = 0x1000, VERTEX_LAYOUT_BUMP = 0x8000 };
// Streams in the order of the section record.
enum { STREAM_A = 0, STREAM_B, STREAM_C, STREAM_D, STREAM_E, STREAM_COUNT };

struct Mesh;

struct MeshSection {
  uint32_t flags;
  Material *material;     // the global library's material once bound
  int32_t materialIndex;  // index into the file's library, as stored
  int32_t vertexCount;
  uint8_t *streams[STREAM_COUNT];  // inside the mesh block; null after interleaving
  uint8_t *vertices;      // interleaved vertices (stream A while in stream form)
  int32_t indexCount;
  uint16_t *indices;      // inside the mesh block
  VertexBuffer *vertexBuffer;
  IndexBuffer *indexBuffer;
  int32_t firstVertex;
  int32_t firstIndex;
  int32_t bucket;         // render bucket 0..5
  int32_t primitiveType;
  int32_t primitiveCount;
  Shader *shader;
  float depthBias;
  Mesh *mesh;
  int32_t frame;          // texture animation step
  uint8_t counted;        // its vertices and indices are in the instance's counters

  // Bytes per vertex: 32 in stream form, 88 with the bump layout, else 64.
  int Stride() const;
};

// The two 32-bit fields sit together before the pointer: 40 bytes a triangle, not 48 (a loaded
// track holds tens of thousands).
struct MeshTriangle {
  uint16_t v[3];       // vertex indices within the section
  uint16_t axis;       // dominant axis of the normal: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z
  int32_t sectionIndex;
  int32_t normalOffset;  // byte offset of the normal in the normal table
  MeshSection *section;  // set once the mesh is set up
  float centroid[3];
  float radius;
};
static_assert(sizeof(MeshTriangle) <= 40, "no padding between the fields of a triangle");

struct Mesh {
  uint32_t flags;
  uint8_t versionField[VMH_VERSION_SIZE];  // as stored
  uint8_t olderVersion;  // the file carried the older version text
  float radius;
  float localCorners[8][3];
  float worldCorners[8][3];
  float localCentre[3];
  float worldCentre[3];
  float lodIn, lodOut;
  int32_t planeCount;
  float position[3];
  float orientation[3];
  int32_t sectionCount;
  MeshSection *sections;    // owned
  int32_t triangleCount;
  MeshTriangle *triangles;  // owned
  const float *normals;     // the normal table (inside the block, or the writer's array)
  uint32_t normalBytes;     // bytes of the table that may be read
  Instance *instance;
  char name[VMH_NAME_SIZE];
  ShadowCaster *caster;
  int32_t queue;            // sort queue 0..5, -1 before setup
  uint8_t *block;           // the mesh block, owned
  uint32_t blockSize;
  PtrList *animTracks;      // the keyframe tracks (AnimTrack) the application's loaders attach; not owned

  Mesh();
  ~Mesh();  // frees the block and the tables; Teardown first for a mesh that was set up
  Mesh(const Mesh &) = delete;
  Mesh &operator=(const Mesh &) = delete;

  // Binds the sections to the global library (through resolved, the library's material for
  // each index of lib, when given; else by name), looks up their shaders, interleaves the
  // vertices and places the mesh in its scene. 0, or -1 with the engine's last error.
  int Setup(MaterialLib *lib, PtrList *resolved);
  // The sections of the material choose their shader and bucket again (a material that just
  // got its reflection mapper); the new shader is counted and registered as at load.
  void RebindShaders(Material *material);
  // Releases the bound materials and buffers and leaves the scene's lists.
  void Teardown();

  int GetVertexCount() const;
  // The address of vertex index (counted across the sections) with the section's own stride
  // (VERTEX_LAYOUT_OWN), 64 or 88 bytes; null for another layout, past the last vertex, or
  // where that stride would run past the section's vertices.
  uint8_t *GetVertex(int index, int layout);
  Material *GetTriangleMaterial(int triangle);
  void GetTriangleVertices(int triangle, float *a, float *b, float *c);
  Instance *GetTreeRoot();
  bool IsMovable() const;
  void SetDepthBias(float value);
  // Oriented box (the principal axes of the vertices) and bounding sphere; a mesh without
  // vertices keeps the bounds it has.
  void UpdateBounds(bool centreWanted);
  // Centroid, radius and dominant axis of every triangle; with relative the triangles still
  // name their sections by index.
  void UpdateTriangleBounds(bool relative);

  // World centre: recomputed once after each move for a movable instance.
  void GetCenter(float *x, float *y, float *z);
  // World corners from a matrix (row vectors), once after each move.
  void UpdateBoxCorners(const float matrix[16]);
  bool GetVertexPosition(int index, float *x, float *y, float *z);
  uint32_t GetVertexColour(int index);
  void SetVertexColour(int index, uint32_t colour);  // marks the vertices for a new upload
  void SetSectionVertexColour(uint32_t colour);

  // Culling against a view (scenerender.cpp); each clears the four result bits and ORs in its
  // result: MESH_CULL_INSIDE, _INTERSECTING, _OUTSIDE or _BY_DISTANCE. CullSphere: the
  // level-of-detail distances and the sphere of the mesh's radius at centre against the
  // mesh's planes; CullBox: the box corners (the local ones for a static instance, the world
  // ones for a movable one).
  uint32_t CullSphere(View *view, const float centre[3]);
  uint32_t CullBox(View *view);
  uint32_t CullCorners(View *view, const float (*corners)[3]);
  // Steps the frames of the sections' animated stages that are due (mesh flag 0x80).
  void AdvanceTextureFrames();
  // Frames chosen by the program (instanceframes.cpp). Each acts on the sections whose
  // material (only the given one, when not null) has several frames in the stage (an index
  // among its current level's stages; -1: any of them). SetTextureFrame sets the frame when it
  // lies within that stage's frames; StopTextureAnimation shows frame 0 and keeps the clock
  // from stepping it, StartTextureAnimation lets it step again. GetTextureFrameCount: the most
  // frames of such a stage, 0 when none has several.
  void SetTextureFrame(int frame, const Material *material, int stage);
  int GetTextureFrameCount(const Material *material, int stage);
  void StopTextureAnimation(const Material *material, int stage);
  void StartTextureAnimation(const Material *material, int stage);
};

enum : uint32_t {
  MESH_CULL_INSIDE = 0x1,
  MESH_CULL_INTERSECTING = 0x2,
  MESH_CULL_OUTSIDE = 0x4,
  MESH_CULL_BY_DISTANCE = 0x8,
};

// The sort queue of a mesh from its run-time flags.
int MeshSortQueue(uint32_t meshFlags);
