// Particle meshes: the pool, the live stack, the template copies and the per-frame build of the
// one batch a pool draws as.
#include "engine/scene/particlemesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/vertexbuffer.h"
#include "engine/scene/view.h"
#include "engine/str.h"

namespace {

// A unit square centred on the origin in the z = 0 plane: top left, bottom left, bottom right, top
// right. Half-unit corners make a particle's x and y scale its width and height in world units.
const float kSquare[4][3] = {{-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
const float kSquareUV[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
// Two triangles, then the same two with reversed winding for the back. One-sided meshes copy just
// the first six entries, so the front pair must stay first.
const uint16_t kSquareIndices[12] = {0, 1, 2, 2, 3, 0, 3, 2, 0, 0, 2, 1};

// Null text becomes an empty name. Only the letters a to z change; other bytes stay as they are.
void UpperCopy(char *out, size_t size, const char *text) {
  SafeCopy(out, text ? text : "", size - 1);
  for (char *c = out; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

// The tint of one template vertex under one particle colour and the light's intensity.
uint32_t Tint(uint32_t particle, uint32_t templ, float intensity) {
  // Light intensity scales the alpha alone, and the template's own alpha is not used. Particle
  // alpha 200 at intensity 0.5 gives 100; results past 255 are clamped so they cannot spill out of
  // the top byte.
  const float alpha = (float)(particle >> 24) * intensity;
  uint32_t a = (uint32_t)lroundf(alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha));
  uint32_t out = a << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Adding 1 to the template channel lets white pass the particle colour through without a
    // division by 255: 255 * 256 / 256 stays 255, while 128 against 127 gives 128 * 128 / 256 =
    // 64.
    const uint32_t p = (particle >> shift) & 0xFF, t = (templ >> shift) & 0xFF;
    out |= ((p * (t + 1)) / 256) << shift;
  }
  return out;
}

}  // namespace

// Null pointers and zero capacity let the destructor run on a mesh whose init was refused before
// Allocate, as happens when AddParticleMesh deletes it.
ParticleMesh::ParticleMesh()
    : flags(0), verticesPerParticle(0), indicesPerParticle(0), capacity(0), liveCount(0), particles(nullptr),
      live(nullptr), section(), lockedVertices(nullptr), shader(nullptr), templateVertices(nullptr),
      templateIndices(nullptr), vertices(nullptr), batch() {
  name[0] = 0;
}

ParticleMesh::~ParticleMesh() {
  // Must come before the arrays are deleted, because it walks particles and live to clear every
  // record.
  ReleaseBuffers();
  if (section.material) {
    // Gives back the slot that InitPlane or InitFromMesh took with AddSlot.
    section.material->RemoveSlot();
    materials.ReleaseMaterial(section.material, false);
    section.material = nullptr;
  }
  delete[] particles;
  delete[] live;
  delete[] templateVertices;
  delete[] templateIndices;
  delete[] vertices;
}

// Sizes the pool and puts every particle in the off state. The caller must fill the template
// arrays afterwards, then call FillTemplateBlocks and CreateBuffers, which read them. The product
// is taken in 64 bits so that a huge count cannot overflow past the test; with four-vertex squares
// the largest pool is 16384 particles, exactly 65536 vertices.
int ParticleMesh::Allocate(int count, int vertexCount, int indexCount) {
  // Batch indices are 16-bit: later particles would wrap onto earlier ones.
  if (count <= 0 || vertexCount <= 0 || (int64_t)count * vertexCount > PARTICLE_MAX_VERTICES) {
    SetEngineError(ENGINE_FAILURE, "Invalid number of particles for system");
    return ENGINE_FAILURE;
  }
  capacity = count;
  verticesPerParticle = vertexCount;
  indicesPerParticle = indexCount;
  particles = new (std::nothrow) Particle[count];
  live = new (std::nothrow) Particle *[count];
  templateVertices = new (std::nothrow) ParticleVertex[vertexCount];
  templateIndices = new (std::nothrow) uint16_t[indexCount > 0 ? indexCount : 1];
  vertices = new (std::nothrow) ParticleVertex[(size_t)count * vertexCount];
  if (!particles || !live || !templateVertices || !templateIndices || !vertices) {
    SetEngineError(ENGINE_FAILURE, "Out of memory for particle system %s", name);
    return ENGINE_FAILURE;
  }
  // FillTemplateBlocks writes only meshes with PARTICLE_OWN_VERTICES; the blocks of the others
  // keep these zeros, and Draw reads the shared template for them.
  memset(vertices, 0, sizeof(ParticleVertex) * (size_t)count * vertexCount);
  for (int i = 0; i < count; i++) {
    Particle &p = particles[i];
    p.flags = 0;
    p.slot = -1;
    p.colour = 0xFFFFFFFFu;
    p.distance = 0.0f;
    p.block = nullptr;
    live[i] = nullptr;
  }
  section.vertexCount = count * vertexCount;
  section.indexCount = count * indexCount;
  section.flags |= 0x4040;
  section.primitiveType = PRIMITIVE_TRIANGLE_LIST;
  return 0;
}

// Gives each slot its own editable copy of the template. It must run after the template is filled
// and before CreateBuffers, which copies these blocks to the device.
void ParticleMesh::FillTemplateBlocks() {
  if (!(flags & PARTICLE_OWN_VERTICES)) return;
  for (int i = 0; i < capacity; i++)
    memcpy(vertices + (size_t)i * verticesPerParticle, templateVertices, sizeof(ParticleVertex) * verticesPerParticle);
}

// Builds a pool of squares from the descriptor alone. The order matters: the facing flags decide
// the sorted bit and the one-sided bit, which sets the index count for Allocate, and the template
// has to be complete before the blocks and device buffers are copied from it.
int ParticleMesh::InitPlane(const ParticleMeshDesc &desc) {
  UpperCopy(name, sizeof name, desc.name);
  if (desc.count <= 0) {
    SetEngineError(ENGINE_FAILURE, "Invalid number of particles for system");
    return ENGINE_FAILURE;
  }
  if (!(desc.flags & PARTICLE_PLANE)) {
    SetEngineError(ENGINE_FAILURE, "Plane is the only supported type for internal particles");
    return ENGINE_FAILURE;
  }
  // Both facing values also contain the PARTICLE_ONE_SIDED bit (0x800), so a square that turns to
  // the camera gets 6 indices instead of 12. If both are asked for, Draw tests upright first and
  // that one wins.
  if (desc.flags & PARTICLE_FACE_CAMERA) flags |= 0x810;
  if (desc.flags & PARTICLE_FACE_UPRIGHT) flags |= 0x820;
  if (desc.flags & PARTICLE_ONE_SIDED) flags |= PARTICLE_ONE_SIDED;
  if (desc.flags & PARTICLE_PASS_ON) flags |= PARTICLE_PASS_ON;
  // Prebuilt and own vertices are set together: SetVertex needs the first to accept a call and the
  // second to have a block to write.
  if (desc.flags & PARTICLE_PREBUILT) flags |= PARTICLE_PREBUILT | PARTICLE_OWN_VERTICES;
  flags |= PARTICLE_PLANE;
  // The sorted bit goes with camera-facing squares: they are the ones drawn blended in depth.
  if (flags & (PARTICLE_FACE_CAMERA | PARTICLE_FACE_UPRIGHT)) flags |= PARTICLE_SORTED;

  Material *m = nullptr;
  if (materials.CreateMaterial(desc.name, &m, desc.materialFlags, desc.stageFlags, desc.texture) != 0 || !m) {
    SetEngineError(ENGINE_FAILURE, "Error creating material %s for particle system", desc.name);
    return ENGINE_FAILURE;
  }
  // Stored before the textures load, so that if loading fails the destructor still finds the
  // material and releases it.
  section.material = m;
  m->AddSlot();
  if (m->LoadTextures() != 0) {
    SetEngineError(ENGINE_FAILURE, "Error loading material %s for particle system", desc.name);
    return ENGINE_FAILURE;
  }
  m->SetColour(COLOUR_EMISSIVE, desc.emissive);
  if (desc.materialFlags & PARTICLE_MATERIAL_BLEND) {
    m->flags |= MATERIAL_BLENDED;
    // The default descriptor value, 2 | (1 << 16), arrives here as source 2 and destination 1.
    m->SetBlend(desc.blend & 0xFFFF, desc.blend >> 16);
  }
  if (m->stageCount > 0) {
    TextureStage *first = m->GetStage(m->GetFirstStage(0));
    if (first) {
      first->colourKey = desc.colourKey;
      first->SetAlphaRef(desc.alphaRef);
    }
  }

  const int indexCount = (flags & PARTICLE_ONE_SIDED) ? 6 : 12;
  if (Allocate(desc.count, 4, indexCount) != 0) return ENGINE_FAILURE;
  // A colour given without alpha, such as 0x00FF8040, becomes 0xFF0xFF8040's opaque form,
  // 0xFFFF8040. Tint ignores this alpha, so it matters for prebuilt meshes, whose vertices reach
  // the device untinted.
  const uint32_t colour = (desc.colour & 0xFF000000u) ? desc.colour : (desc.colour | 0xFF000000u);
  for (int v = 0; v < 4; v++) {
    ParticleVertex &t = templateVertices[v];
    memset(&t, 0, sizeof t);
    memcpy(t.position, kSquare[v], sizeof t.position);
    t.normal[1] = 1.0f;
    t.colour = colour;
    t.uv[0] = kSquareUV[v][0];
    t.uv[1] = kSquareUV[v][1];
  }
  memcpy(templateIndices, kSquareIndices, sizeof(uint16_t) * indexCount);
  FillTemplateBlocks();

  shader = nullptr;
  if (renderer) {
    // The lit shader is tried first unless the material is marked unlit; if it is not found, the
    // unlit shader takes its place.
    if (!(desc.materialFlags & PARTICLE_MATERIAL_UNLIT)) shader = renderer->FindShader("L0NONDIRECTIONALT0", 0);
    if (!shader) shader = renderer->FindShader("L0NOLIGHTING", 0);
  }
  return CreateBuffers();
}

// Takes the template from a mesh file by loading it into a temporary instance, copying the single
// section's vertices, indices, material and depth bias, then destroying the instance. Every path
// after the load must destroy it, and nothing may read src or mesh afterwards.
int ParticleMesh::InitFromMesh(Scene *scene, const ParticleMeshDesc &desc) {
  UpperCopy(name, sizeof name, desc.name);
  if (!scene) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene parameter.");
    return ENGINE_FAILURE;
  }
  Instance *temp = new Instance(scene, nullptr);
  if (temp->LoadMesh("PTEMP", desc.meshFile, nullptr, 0) != 0 || temp->meshes.Count() == 0) {
    Instance::Destroy(temp);
    SetEngineError(ENGINE_FAILURE, "Error initializing VMH particle");
    return ENGINE_FAILURE;
  }
  Mesh *mesh = static_cast<Mesh *>(temp->meshes.ItemAt(0));
  const char *refusal = nullptr;
  // The template copy is a plain memcpy into ParticleVertex, so any other stride would misread the
  // data. One section is required because a pool has a single material and draws as one batch.
  if (!(mesh->flags & MESH_TRIANGLE_LISTS)) refusal = "VMH particle must be a trilist";
  else if (mesh->sectionCount != 1) refusal = "VMH particle must have only 1 trilist";
  else if (mesh->sections[0].Stride() != PARTICLE_VERTEX_SIZE || !mesh->sections[0].vertices)
    refusal = "VMH particle must have 64-byte vertices";
  if (refusal) {
    Instance::Destroy(temp);
    SetEngineError(ENGINE_FAILURE, "%s", refusal);
    return ENGINE_FAILURE;
  }
  MeshSection &src = mesh->sections[0];
  // Assignment, not or: when both facings are requested, the second line replaces the first and
  // upright remains. The bits below are then added to it.
  if (desc.flags & PARTICLE_FACE_CAMERA) flags = PARTICLE_FACE_CAMERA;
  if (desc.flags & PARTICLE_FACE_UPRIGHT) flags = PARTICLE_FACE_UPRIGHT;
  flags |= PARTICLE_FROM_MESH;
  if (desc.flags & PARTICLE_PREBUILT) flags |= PARTICLE_PREBUILT | PARTICLE_OWN_VERTICES;
  if (desc.flags & PARTICLE_PASS_ON) flags |= PARTICLE_PASS_ON;
  if (flags & (PARTICLE_FACE_CAMERA | PARTICLE_FACE_UPRIGHT)) flags |= PARTICLE_SORTED;

  int result = Allocate(desc.count, src.vertexCount, src.indexCount);
  if (result == 0) {
    section.material = src.material;
    // The slot is taken while the temporary instance still exists, and the destructor gives it
    // back.
    if (section.material) section.material->AddSlot();
    memcpy(templateVertices, src.vertices, sizeof(ParticleVertex) * (size_t)src.vertexCount);
    if (src.indices) memcpy(templateIndices, src.indices, sizeof(uint16_t) * (size_t)src.indexCount);
    if (src.depthBias > 0.0f) {
      section.depthBias = src.depthBias;
      section.flags |= SECTION_DEPTH_BIAS;
    }
    shader = renderer ? renderer->FindShader("L0NOLIGHTING", 0) : nullptr;
  }
  Instance::Destroy(temp);
  if (result != 0) return result;
  FillTemplateBlocks();
  return CreateBuffers();
}

// ---------------------------------------------------------------------------------------------
// The live stack

void ParticleMesh::Activate(int index) {
  if (index < 0 || index >= capacity || liveCount >= capacity) return;
  Particle &p = particles[index];
  if (p.flags & PARTICLE_LIVE) return;
  p.flags |= PARTICLE_LIVE;
  p.slot = liveCount;
  p.block = vertices + (size_t)liveCount * verticesPerParticle;
  live[liveCount++] = &p;
}

// Keeps the stack packed by moving the last live particle into the freed slot, vertices included,
// since its block follows the slot. With A, B, C live, removing A leaves C, B: the order is not
// kept, so callers must hold on to particle indices, not slots.
void ParticleMesh::Deactivate(int index) {
  if (index < 0 || index >= capacity) return;
  Particle &p = particles[index];
  if (!(p.flags & PARTICLE_LIVE)) return;
  const int last = liveCount - 1;
  if (p.slot != last) {
    Particle *moved = live[last];
    memcpy(p.block, moved->block, sizeof(ParticleVertex) * verticesPerParticle);
    moved->slot = p.slot;
    moved->block = p.block;
    live[p.slot] = moved;
  }
  live[last] = nullptr;
  p.flags &= ~PARTICLE_LIVE;
  p.slot = -1;
  p.block = nullptr;
  liveCount--;
}

// Makes exactly particles 0 to n - 1 live, whatever was live before, with particle i in slot i.
// Zero clears the records directly, without the block copies Deactivate makes.
void ParticleMesh::SetLiveCount(int n) {
  if (n == 0) {
    for (int i = 0; i < capacity; i++) {
      particles[i].flags &= ~PARTICLE_LIVE;
      particles[i].slot = -1;
      particles[i].block = nullptr;
      live[i] = nullptr;
    }
    liveCount = 0;
    return;
  }
  n = std::max(0, std::min(n, capacity));
  for (int i = 0; i < capacity; i++) Deactivate(i);
  for (int i = 0; i < n; i++) Activate(i);
}

void ParticleMesh::SetPosition(int index, float x, float y, float z) {
  if (index < 0 || index >= capacity || !(particles[index].flags & PARTICLE_LIVE)) return;
  particles[index].transform.SetPosition(x, y, z);
  particles[index].flags |= PARTICLE_POSITION_SET;
  flags &= ~PARTICLE_UNMOVED;
}

// Draw uses the scale only once PARTICLE_SCALE_SET is on; until then the particle is drawn at 1.
// Neither Deactivate nor Activate clears that bit, so the scale outlives a restart.
void ParticleMesh::SetScale(int index, float x, float y, float z) {
  if (index < 0 || index >= capacity || !(particles[index].flags & PARTICLE_LIVE)) return;
  particles[index].transform.scale[0] = x;
  particles[index].transform.scale[1] = y;
  particles[index].transform.scale[2] = z;
  particles[index].flags |= PARTICLE_SCALE_SET;
  flags &= ~PARTICLE_UNMOVED;
}

// Takes effect through Tint at the next Draw. Prebuilt meshes return from Draw before tinting, so
// there the colour has to be set per vertex.
void ParticleMesh::SetColour(int index, uint32_t colour) {
  if (index < 0 || index >= capacity || !(particles[index].flags & PARTICLE_LIVE)) return;
  particles[index].colour = colour;
}

void ParticleMesh::SetDepthBias(int bias) {
  if (bias < 0 || bias > 15) return;
  section.depthBias = (float)bias;
  if (bias > 0) section.flags |= SECTION_DEPTH_BIAS;
  else section.flags &= ~SECTION_DEPTH_BIAS;
}

// Edits the particle's block in memory; the next Draw sees PARTICLE_CHANGED and uploads. Prebuilt
// vertices skip the transform step, so the position given here goes to the device as it is,
// without the particle's position or scale.
void ParticleMesh::SetVertex(int index, int vertex, float x, float y, float z, uint32_t colour) {
  if (!(flags & PARTICLE_PREBUILT) || index < 0 || index >= capacity || vertex < 0 || vertex >= verticesPerParticle)
    return;
  Particle &p = particles[index];
  if (!(p.flags & PARTICLE_LIVE)) return;
  if (flags & PARTICLE_OWN_VERTICES) {
    ParticleVertex &v = p.block[vertex];
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.colour = colour;
  }
  flags |= PARTICLE_CHANGED;
}

void ParticleMesh::SetVertexColour(int index, int vertex, uint32_t colour) {
  if (!(flags & PARTICLE_PREBUILT) || index < 0 || index >= capacity || vertex < 0 || vertex >= verticesPerParticle)
    return;
  Particle &p = particles[index];
  if (!(p.flags & PARTICLE_LIVE)) return;
  if (flags & PARTICLE_OWN_VERTICES) p.block[vertex].colour = colour;
  flags |= PARTICLE_CHANGED;
}

// ---------------------------------------------------------------------------------------------
// Device buffers

int ParticleMesh::CreateBuffers() {
  if (flags & PARTICLE_BUFFERS) return 0;
  // Without a device there is nothing to draw into; the buffers come with the first draw.
  if (!renderer || (renderer->flags & RENDERER_NO_DEVICE)) return 0;
  const int vertexCount = capacity * verticesPerParticle, indexCount = capacity * indicesPerParticle;
  if (renderer->CreateVertexBuffer(&section.vertexBuffer, vertexCount, STREAMKIND_WORLD,
                                   BUFFER_DYNAMIC | BUFFER_WRITE_ONLY) != 0 ||
      renderer->CreateIndexBuffer(&section.indexBuffer, indexCount, BUFFER_WRITE_ONLY) != 0) {
    ReleaseBuffers();
    return ENGINE_FAILURE;
  }
  // One use each, so the decrement in ReleaseBuffers reaches zero and frees them.
  section.vertexBuffer->useCount = 1;
  section.indexBuffer->useCount = 1;
  flags |= PARTICLE_BUFFERS;
  renderer->LockVertexBuffer(section.vertexBuffer, 0, vertexCount, 0);
  renderer->LockIndexBuffer(section.indexBuffer, 0, indexCount);
  ParticleVertex *out = reinterpret_cast<ParticleVertex *>(section.vertexBuffer->lockedSingle);
  uint16_t *indices = section.indexBuffer->locked;
  if (!out || !indices) {
    renderer->UnlockVertexBuffer(section.vertexBuffer, 0);
    renderer->UnlockIndexBuffer(section.indexBuffer);
    ReleaseBuffers();
    SetEngineError(ENGINE_FAILURE, "Error locking buffers of particle system %s", name);
    return ENGINE_FAILURE;
  }
  for (int i = 0; i < capacity; i++) {
    const ParticleVertex *from = (flags & PARTICLE_OWN_VERTICES) ? vertices + (size_t)i * verticesPerParticle
                                                                  : templateVertices;
    memcpy(out + (size_t)i * verticesPerParticle, from, sizeof(ParticleVertex) * verticesPerParticle);
    // Indices are written once for the whole pool, each slot's shifted to its own vertices: with
    // four vertices, slot 2 turns 0, 1, 2 into 8, 9, 10. Draw therefore rewrites vertices only.
    // The cast loses nothing, as Allocate caps the highest index at 65535.
    for (int k = 0; k < indicesPerParticle; k++)
      indices[(size_t)i * indicesPerParticle + k] = (uint16_t)(templateIndices[k] + i * verticesPerParticle);
  }
  renderer->UnlockVertexBuffer(section.vertexBuffer, 0);
  renderer->UnlockIndexBuffer(section.indexBuffer);
  return 0;
}

// Empties the live stack as well as dropping the buffers, so the application must activate its
// particles again. Clearing PARTICLE_BUFFERS lets a later Draw create new ones.
void ParticleMesh::ReleaseBuffers() {
  for (int i = 0; i < capacity; i++) {
    particles[i].flags &= ~PARTICLE_LIVE;
    particles[i].slot = -1;
    particles[i].block = nullptr;
    live[i] = nullptr;
  }
  liveCount = 0;
  flags &= ~(PARTICLE_LOCKED | PARTICLE_BUFFERS);
  lockedVertices = nullptr;
  if (section.vertexBuffer && --section.vertexBuffer->useCount <= 0 && renderer)
    renderer->ReleaseVertexBuffer(section.vertexBuffer, 0);
  if (section.indexBuffer && --section.indexBuffer->useCount <= 0 && renderer)
    renderer->ReleaseIndexBuffer(section.indexBuffer);
  section.vertexBuffer = nullptr;
  section.indexBuffer = nullptr;
}

// PARTICLE_LOCKED is set only on success, and a lock that yields no pointer is undone here. After
// false the caller must not write; after true it must call UnlockVertices before drawing.
bool ParticleMesh::LockVertices() {
  if (!renderer || renderer->deviceLost || !section.vertexBuffer) return false;
  renderer->LockVertexBuffer(section.vertexBuffer, 0, capacity * verticesPerParticle, 0);
  lockedVertices = reinterpret_cast<ParticleVertex *>(section.vertexBuffer->lockedSingle);
  if (!lockedVertices) {
    renderer->UnlockVertexBuffer(section.vertexBuffer, 0);
    return false;
  }
  flags |= PARTICLE_LOCKED;
  return true;
}

void ParticleMesh::UnlockVertices() {
  if (!(flags & PARTICLE_LOCKED)) return;
  renderer->UnlockVertexBuffer(section.vertexBuffer, 0);
  flags &= ~PARTICLE_LOCKED;
  lockedVertices = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void ParticleMesh::Draw(Scene *scene, View *view) {
  if (liveCount <= 0 || !renderer) return;
  if (!(flags & PARTICLE_BUFFERS) && CreateBuffers() != 0) return;
  // CreateBuffers also returns 0 when there is no device, so the flag is what tells whether there
  // is something to draw into.
  if (!(flags & PARTICLE_BUFFERS)) return;
  batch.section = &section;
  batch.shader = shader;
  batch.flags = flags;
  batch.particles = liveCount;
  batch.verticesPerParticle = verticesPerParticle;
  batch.indicesPerParticle = indicesPerParticle;

  if (flags & PARTICLE_PREBUILT) {
    if (flags & PARTICLE_CHANGED) {
      // If the lock fails, PARTICLE_CHANGED stays set and the upload is tried again at the next
      // Draw.
      if (!LockVertices()) return;
      memcpy(lockedVertices, vertices, sizeof(ParticleVertex) * (size_t)capacity * verticesPerParticle);
      UnlockVertices();
      flags &= ~PARTICLE_CHANGED;
    }
    renderer->DrawParticleBatch(view, &batch);
    return;
  }

  // The eye (a view keeps its negated position in its transform) and the rotation that turns
  // the square's plane to face it: the view's own rotation, transposed, or only its turn about
  // the vertical axis.
  float eye[3] = {0.0f, 0.0f, 0.0f};
  float facing[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (view) {
    memcpy(eye, view->eye, sizeof eye);
    const float *m = view->transform.matrix;
    if (flags & PARTICLE_FACE_UPRIGHT) {
      // The view's forward direction in the world is its matrix's third column.
      float fx = m[2], fz = m[10];
      const float len = sqrtf(fx * fx + fz * fz);
      // Looking straight up or down leaves no horizontal direction to normalise; facing then stays
      // the identity rather than dividing by almost zero.
      if (len > 1e-6f) {
        fx /= len;
        fz /= len;
        // Rows: right, up, forward (row vectors times the matrix).
        const float r[9] = {fz, 0.0f, -fx, 0.0f, 1.0f, 0.0f, fx, 0.0f, fz};
        memcpy(facing, r, sizeof facing);
      }
    } else if (flags & PARTICLE_FACE_CAMERA) {
      // A rotation's transpose is its inverse, which turns the view's world-to-camera rotation
      // into camera-to-world. The matrix is four wide, so row 0 takes elements 0, 4 and 8.
      for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) facing[row * 3 + col] = m[col * 4 + row];
    }
  }
  if (flags & PARTICLE_SORTED) {
    for (int i = 0; i < liveCount; i++) {
      Particle *p = live[i];
      const float dx = p->transform.position[0] - eye[0], dy = p->transform.position[1] - eye[1],
                  dz = p->transform.position[2] - eye[2];
      // The squared length sorts in the same order as the true distance and saves a square root
      // per particle.
      p->distance = dx * dx + dy * dy + dz * dz;
    }
    // Nearest first; the blocks follow their slots when the stack is written below.
    std::sort(live, live + liveCount, [](const Particle *a, const Particle *b) { return a->distance < b->distance; });
    // Sorting moved the pointers in live, so slots and blocks must be renumbered, or Deactivate
    // would later move the wrong entry. Vertex contents need not follow: meshes with their own
    // vertices are prebuilt and have already returned.
    for (int i = 0; i < liveCount; i++) {
      live[i]->slot = i;
      live[i]->block = vertices + (size_t)i * verticesPerParticle;
    }
  }
  if (!LockVertices()) return;
  float intensity = 1.0f;
  // Without a scene or a directional light the intensity stays 1 and the particle alphas are
  // unchanged.
  if (Light *sun = scene ? scene->FirstDirectionalLight() : nullptr) intensity = sun->GetIntensity(2);
  const bool faces = (flags & (PARTICLE_FACE_CAMERA | PARTICLE_FACE_UPRIGHT)) != 0;
  for (int i = 0; i < liveCount; i++) {
    Particle *p = live[i];
    const float *s = p->transform.scale;
    const float sx = (p->flags & PARTICLE_SCALE_SET) ? s[0] : 1.0f, sy = (p->flags & PARTICLE_SCALE_SET) ? s[1] : 1.0f,
                sz = (p->flags & PARTICLE_SCALE_SET) ? s[2] : 1.0f;
    float rot[9];
    if (faces) {
      memcpy(rot, facing, sizeof rot);
    } else {
      const float *m = p->transform.matrix;
      for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) rot[row * 3 + col] = m[row * 4 + col];
    }
    const float *pos = p->transform.position;
    const ParticleVertex *from = (flags & PARTICLE_OWN_VERTICES) ? p->block : templateVertices;
    ParticleVertex *to = lockedVertices + (size_t)i * verticesPerParticle;
    for (int v = 0; v < verticesPerParticle; v++) {
      const ParticleVertex &t = from[v];
      const float lx = t.position[0] * sx, ly = t.position[1] * sy, lz = t.position[2] * sz;
      ParticleVertex &o = to[v];
      // Scale, then rotate, then translate, with row vectors. The corner (-0.5, 0.5, 0) at scale
      // 2, unrotated and placed at (10, 0, 0), lands on (9, 1, 0).
      for (int k = 0; k < 3; k++) o.position[k] = lx * rot[k] + ly * rot[3 + k] + lz * rot[6 + k] + pos[k];
      memcpy(o.normal, t.normal, sizeof o.normal);
      memcpy(o.uv, t.uv, sizeof o.uv);
      o.colour2 = 0;
      o.colour = Tint(p->colour, t.colour, intensity);
    }
  }
  UnlockVertices();
  renderer->DrawParticleBatch(view, &batch);
}

// ---------------------------------------------------------------------------------------------
// The scene's lists

int Scene::AddParticleMesh(ParticleMesh **out, const ParticleMeshDesc &desc, bool third) {
  if (out) *out = nullptr;
  ParticleMesh *mesh = new ParticleMesh;
  const int result = (desc.flags & PARTICLE_FROM_MESH) ? mesh->InitFromMesh(this, desc) : mesh->InitPlane(desc);
  if (result != 0) {
    delete mesh;
    return ENGINE_FAILURE;
  }
  const bool blended = mesh->section.material && (mesh->section.material->flags & MATERIAL_BLENDED);
  particleLists[!blended ? 0 : (third ? 2 : 1)].Append(mesh, true);
  if (out) *out = mesh;
  return 0;
}

// The mesh does not record which list holds it, so each is tried until one reports the removal.
void Scene::RemoveParticleMesh(ParticleMesh *mesh) {
  if (!mesh) return;
  for (PtrList &list : particleLists)
    if (list.Remove(mesh, true)) return;
}

// Draws one list in the order the meshes were linked; sorting happens only among the particles
// inside a mesh. An unknown list, a null view or a view without VIEW_PARTICLES draws nothing.
void Scene::DrawParticles(int list, View *view) {
  if (list < 0 || list >= SCENE_PARTICLE_LISTS || !view || !(view->flags & VIEW_PARTICLES)) return;
  for (PtrListNode *n = particleLists[list].head; n; n = n->next) static_cast<ParticleMesh *>(n->item)->Draw(this, view);
}
