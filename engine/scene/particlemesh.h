// Particle meshes: a fixed pool of particles sharing one small template (a built-in square or a
// one-section VMH mesh), one material and one shader. The application switches particles on
// and off and places, scales and colours them; the live ones are kept packed at the front of a
// stack, each live slot owning a block of vertices. Drawing turns every live particle's copy of
// the template into world space (optionally facing the camera and sorted nearest first), tints
// it and hands the whole pool to the renderer as one indexed batch. Nothing allocates after the
// mesh is made. Game thread only.
#pragma once
#include <cstdint>

#include "engine/scene/mesh.h"
#include "engine/scene/transform.h"

struct Scene;
struct View;
struct Shader;
struct Material;

enum {
  PARTICLE_NAME_SIZE = 32,
  PARTICLE_FILE_SIZE = 256,
  PARTICLE_TEXTURE_SIZE = 64,
  PARTICLE_VERTEX_SIZE = 64,
  PARTICLE_MAX_VERTICES = 65536,  // batch indices are 16-bit
};

// Descriptor and mesh flags.
enum : uint32_t {
  PARTICLE_PLANE = 0x1,
  PARTICLE_FROM_MESH = 0x8,
  PARTICLE_FACE_CAMERA = 0x10,
  PARTICLE_FACE_UPRIGHT = 0x20,  // turned about the vertical axis only
  PARTICLE_SORTED = 0x40,
  PARTICLE_PREBUILT = 0x200,
  PARTICLE_OWN_VERTICES = 0x400,
  PARTICLE_ONE_SIDED = 0x800,
  PARTICLE_PASS_ON = 0x1000,
  PARTICLE_CHANGED = 0x80000,
  PARTICLE_LOCKED = 0x100000,
  PARTICLE_BUFFERS = 0x200000,
  PARTICLE_UNMOVED = 0x400000,
};

// Particle record flags.
enum : uint32_t { PARTICLE_LIVE = 0x100, PARTICLE_POSITION_SET = 0x10000, PARTICLE_SCALE_SET = 0x40000 };

// Material flags read from the descriptor.
enum : uint32_t { PARTICLE_MATERIAL_BLEND = 0x20, PARTICLE_MATERIAL_UNLIT = 0x4 };

struct ParticleMeshDesc {
  uint32_t flags = 0;
  char name[PARTICLE_NAME_SIZE] = "";
  int32_t count = 0;
  float scales[3] = {1.0f, 1.0f, 1.0f};  // not read by the engine
  float range = 100.0f;                  // not read by the engine
  char meshFile[PARTICLE_FILE_SIZE] = "";
  uint32_t materialFlags = 0;
  uint32_t stageFlags = 0;
  uint32_t colour = 0xFFFFFFFFu;   // A8R8G8B8 of the square's vertices; alpha 0 becomes 0xFF
  uint32_t emissive = 0xFF000000u;
  uint32_t blend = 2u | (1u << 16);  // source low 16 bits, destination high 16 bits
  uint32_t colourKey = 0;
  int32_t alphaRef = 3;
  char texture[PARTICLE_TEXTURE_SIZE] = "";
};

// One 64-byte vertex of the world layout.
struct ParticleVertex {
  float position[3];
  float normal[3];
  uint32_t colour;
  uint32_t colour2;
  float uv[8];
};
static_assert(sizeof(ParticleVertex) == PARTICLE_VERTEX_SIZE, "particle vertices are 64 bytes");

// What the renderer draws in one call: the section (buffers and material), the shader, and how
// many particles of how many vertices and indices.
struct ParticleBatch {
  MeshSection *section;
  Shader *shader;
  uint32_t flags;  // the mesh's flags (PARTICLE_ONE_SIDED decides two-sided drawing)
  int32_t particles;
  int32_t verticesPerParticle;
  int32_t indicesPerParticle;
};

struct Particle {
  uint32_t flags;
  int32_t slot;
  uint32_t colour;
  float distance;  // squared distance to the camera
  Transform transform;
  ParticleVertex *block;
};

struct ParticleMesh {
  uint32_t flags;
  char name[PARTICLE_NAME_SIZE];
  int32_t verticesPerParticle;
  int32_t indicesPerParticle;
  int32_t capacity;
  int32_t liveCount;
  ::Particle *particles;
  ::Particle **live;
  MeshSection section;
  ParticleVertex *lockedVertices;
  Shader *shader;
  ParticleVertex *templateVertices;
  uint16_t *templateIndices;
  ParticleVertex *vertices;  // capacity x verticesPerParticle, by live slot
  ParticleBatch batch;

  ParticleMesh();
  ~ParticleMesh();  // releases the material, the buffers and the arrays
  ParticleMesh(const ParticleMesh &) = delete;
  ParticleMesh &operator=(const ParticleMesh &) = delete;

  // The two ways of making one; 0, or -1 with the engine's last error.
  int InitPlane(const ParticleMeshDesc &desc);
  int InitFromMesh(Scene *scene, const ParticleMeshDesc &desc);

  void Activate(int index);
  void Deactivate(int index);
  void SetLiveCount(int n);
  void SetPosition(int index, float x, float y, float z);
  void SetScale(int index, float x, float y, float z);
  void SetColour(int index, uint32_t colour);
  // 0 to 15; other values are ignored.
  void SetDepthBias(int bias);
  // Prebuilt meshes only, on a live particle.
  void SetVertex(int particle, int vertex, float x, float y, float z, uint32_t colour);
  void SetVertexColour(int particle, int vertex, uint32_t colour);
  // The renderer's particle pass.
  void Draw(Scene *scene, View *view);
  Shader *GetShader() const { return shader; }

  // The device buffers, made once with every particle's block and indices; 0 or -1.
  int CreateBuffers();
  // Also when the device is lost: no particle stays live.
  void ReleaseBuffers();
  // False while the device is lost or the buffer cannot be locked.
  bool LockVertices();
  void UnlockVertices();

private:
  int Allocate(int count, int vertices, int indices);
  void FillTemplateBlocks();
};
