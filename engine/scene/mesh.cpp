/*
 * Loads a mesh from a VMH file, prepares it for drawing and answers geometric questions about it
 * afterwards. LoadMeshFile reads one block of bytes, ReadBlock checks it and copies the tables
 * out, Setup binds materials and shaders and interleaves the vertices inside the block, and
 * MeshKeepReadPart then cuts the block down. Section vertices, section indices and the normal
 * table stay pointers into that block, so they live and move with it. Setup also adds to counters
 * and lists of the scene, the instance and the renderer, so Teardown has to run before a mesh that
 * went through Setup is deleted. The queries and bounds functions work on the interleaved
 * vertices, and the mesh flags record which derived values are current.
 */
#include "engine/scene/mesh.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/transform.h"
#include "engine/str.h"
#include "engine/vecmath.h"

// ---------------------------------------------------------------------------------------------
// The version field

const uint8_t vmhVersionOffsets[VMH_VERSION_SIZE] = {0x17, 0x3A, 0x05, 0x61, 0x2C, 0x48, 0x0B, 0x53,
                                                     0x1E, 0x6D, 0x32, 0x09, 0x44, 0x27, 0x5F, 0x13};

// Adds a fixed offset per position, modulo 256. A null text counts as empty, a short text is
// padded with zeros before the offsets are added, and one longer than the field is cut without a
// terminator.
void VmhScrambleVersion(const char *text, uint8_t out[VMH_VERSION_SIZE]) {
  size_t n = text ? strlen(text) : 0;
  for (size_t i = 0; i < VMH_VERSION_SIZE; i++) {
    const uint8_t plain = i < n ? (uint8_t)text[i] : 0;
    out[i] = (uint8_t)(plain + vmhVersionOffsets[i]);
  }
}

// The subtraction is cut back to eight bits, so it undoes the wrapped addition exactly. The
// terminator is added because a text that fills the field has none of its own; out therefore needs
// one byte more than the field.
void VmhUnscrambleVersion(const uint8_t in[VMH_VERSION_SIZE], char out[VMH_VERSION_SIZE + 1]) {
  for (size_t i = 0; i < VMH_VERSION_SIZE; i++) out[i] = (char)(uint8_t)(in[i] - vmhVersionOffsets[i]);
  out[VMH_VERSION_SIZE] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Little-endian fields of the block (read through memcpy: the block is bytes from a file).

static uint32_t U32(const uint8_t *p) {
  // The bytes are taken in the host's order, so these readers count on a little-endian machine.
  // They make no demand on the alignment of p.
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
static int32_t I32(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
static uint16_t U16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
static float F32(const uint8_t *p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}

// A double as a float without converting a finite value that a float cannot hold.
static float ToFloat(double d) {
  // A NaN fails both comparisons and reaches the cast, which keeps it a NaN.
  if (d > (double)FLT_MAX) return HUGE_VALF;
  if (d < -(double)FLT_MAX) return -HUGE_VALF;
  return (float)d;
}

// ---------------------------------------------------------------------------------------------
// Records

int MeshSection::Stride() const {
  // The stream A bit is set only between ReadBlock and Interleave, while the vertices still lie as
  // separate streams. Interleave clears it and sets a layout bit, and from then on the stride is
  // that of the whole vertex.
  if (flags & SECTION_STREAM_A) return STREAM_A_SIZE;
  return (flags & SECTION_BUMP_LAYOUT) ? VERTEX_BUMP_SIZE : VERTEX_WORLD_SIZE;
}

// Null pointers and zero counts let a mesh be deleted at any point of a failed load, and queue -1
// tells Teardown that no scene queue has counted it.
Mesh::Mesh()
    : flags(0), olderVersion(0), radius(0.0f), lodIn(0.0f), lodOut(0.0f), planeCount(6), sectionCount(0),
      sections(nullptr), triangleCount(0), triangles(nullptr), normals(nullptr), normalBytes(0), instance(nullptr),
      caster(nullptr), queue(-1), block(nullptr), blockSize(0), animTracks(nullptr) {
  memset(versionField, 0, sizeof versionField);
  memset(localCorners, 0, sizeof localCorners);
  memset(worldCorners, 0, sizeof worldCorners);
  memset(localCentre, 0, sizeof localCentre);
  memset(worldCentre, 0, sizeof worldCentre);
  memset(position, 0, sizeof position);
  memset(orientation, 0, sizeof orientation);
  name[0] = '\0';
}

// Frees memory only. The normals and the sections' vertices and indices lie inside block and go
// with it; material slots, scene lists and counters are given back by Teardown, which must come
// first.
Mesh::~Mesh() {
  delete[] sections;
  delete[] triangles;
  free(block);
}

// The order of the tests is the priority: among blended meshes ghost beats special blend, which
// beats no depth. Blended with no depth gives 1, no depth alone gives 3, and the ghost bit without
// the blended bit changes nothing.
int MeshSortQueue(uint32_t f) {
  if (f & MESH_BLENDED) {
    if (f & MESH_GHOST) return 5;
    if (f & MESH_SPECIAL_BLEND) return 4;
    if (f & MESH_NO_DEPTH) return 1;
    return 2;
  }
  return (f & MESH_NO_DEPTH) ? 3 : 0;
}

// ---------------------------------------------------------------------------------------------
// Reading the block

static const struct {
  // Row k describes streams[k] and the k-th offset word of a section record, so the rows must stay
  // in stream order.
  uint32_t bit;
  int size;
} streamKinds[STREAM_COUNT] = {
    {SECTION_STREAM_A, STREAM_A_SIZE}, {SECTION_STREAM_B, STREAM_B_SIZE}, {SECTION_STREAM_C, STREAM_C_SIZE},
    {SECTION_STREAM_D, STREAM_D_SIZE}, {SECTION_STREAM_E, STREAM_E_SIZE},
};

// True when bytes at offset lie inside the block and offset keeps the alignment the records
// are read with.
static bool Inside(uint32_t blockSize, uint32_t offset, uint64_t bytes, uint32_t alignment) {
  // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus 32 bytes is
  // 0x100000010, not 0x10. An empty range may start exactly at the end of the block.
  return offset % alignment == 0 && (uint64_t)offset + bytes <= blockSize;
}

// Copies the record, sections and triangles out of the block, checking every count, offset
// and index against it first, so nothing read later can point outside the block.
static bool ReadBlock(Mesh *mesh) {
  const uint8_t *b = mesh->block;
  const uint32_t n = mesh->blockSize;
  // The fixed fields below are read without further size checks, so a block shorter than the
  // record has to stop here.
  if (n < VMH_RECORD_SIZE) return false;

  mesh->flags = U32(b + VMH_AT_FLAGS);
  memcpy(mesh->versionField, b + VMH_AT_VERSION, VMH_VERSION_SIZE);
  mesh->radius = F32(b + VMH_AT_RADIUS);
  memcpy(mesh->localCorners, b + VMH_AT_LOCAL_CORNERS, sizeof mesh->localCorners);
  memcpy(mesh->worldCorners, b + VMH_AT_WORLD_CORNERS, sizeof mesh->worldCorners);
  memcpy(mesh->localCentre, b + VMH_AT_LOCAL_CENTRE, sizeof mesh->localCentre);
  memcpy(mesh->worldCentre, b + VMH_AT_WORLD_CENTRE, sizeof mesh->worldCentre);
  mesh->lodIn = F32(b + VMH_AT_LOD_IN);
  mesh->lodOut = F32(b + VMH_AT_LOD_OUT);
  mesh->planeCount = I32(b + VMH_AT_PLANES);
  memcpy(mesh->position, b + VMH_AT_POSITION, sizeof mesh->position);
  memcpy(mesh->orientation, b + VMH_AT_ORIENTATION, sizeof mesh->orientation);
  size_t nameLength = 0;
  while (nameLength < VMH_NAME_SIZE && b[VMH_AT_NAME + nameLength]) nameLength++;
  // A name that fills its whole field has no terminator in the file; its last character is given
  // up to make room for one.
  if (nameLength > VMH_NAME_SIZE - 1) nameLength = VMH_NAME_SIZE - 1;
  memcpy(mesh->name, b + VMH_AT_NAME, nameLength);
  mesh->name[nameLength] = '\0';

  const int32_t sectionCount = I32(b + VMH_AT_SECTION_COUNT);
  const uint32_t sectionTable = U32(b + VMH_AT_SECTIONS);
  const int32_t triangleCount = I32(b + VMH_AT_TRIANGLE_COUNT);
  const uint32_t triangleTable = U32(b + VMH_AT_TRIANGLES);
  const uint32_t normalTable = U32(b + VMH_AT_NORMALS);
  const uint32_t furtherTable = U32(b + VMH_AT_FURTHER);
  // The sign is tested first, because a negative count cast to 64 bits would become huge and its
  // product could wrap to a small size.
  if (sectionCount < 0 || !Inside(n, sectionTable, (uint64_t)sectionCount * VMH_SECTION_SIZE, 4)) return false;
  if (triangleCount < 0 || !Inside(n, triangleTable, (uint64_t)triangleCount * VMH_TRIANGLE_SIZE, 4)) return false;
  // A length of 0 checks only the start and the alignment of the table. The twelve bytes of each
  // normal are checked with the triangle that uses them.
  if (triangleCount > 0 && !Inside(n, normalTable, 0, 4)) return false;
  if (furtherTable > n) return false;

  // At least one element is allocated, so the pointer is valid for an empty mesh too. The
  // parentheses clear the records: streams, vertices and indices that a section lacks must read as
  // null later.
  mesh->sections = new MeshSection[sectionCount > 0 ? sectionCount : 1]();
  mesh->sectionCount = sectionCount;
  for (int i = 0; i < sectionCount; i++) {
    const uint8_t *rec = b + sectionTable + (size_t)i * VMH_SECTION_SIZE;
    MeshSection &s = mesh->sections[i];
    // The stride of the interleaved vertices follows the streams present; a layout bit stored
    // in the file would give the queries a stride the vertices do not have.
    s.flags = U32(rec + SECTION_AT_FLAGS) & ~(uint32_t)SECTION_LAYOUT_BITS;
    // The material index is not checked here. Setup resolves it and fails when no global material
    // comes back.
    s.materialIndex = I32(rec + SECTION_AT_MATERIAL);
    s.vertexCount = I32(rec + SECTION_AT_VERTEX_COUNT);
    s.indexCount = I32(rec + SECTION_AT_INDEX_COUNT);
    s.depthBias = F32(rec + SECTION_AT_DEPTH_BIAS);
    s.mesh = mesh;
    // Must come before the counts enter the size products below.
    if (s.vertexCount < 0 || s.indexCount < 0) return false;
    for (int k = 0; k < STREAM_COUNT; k++) {
      if (!(s.flags & streamKinds[k].bit)) continue;
      const uint32_t at = U32(rec + SECTION_AT_STREAMS + 4 * k);
      if (!Inside(n, at, (uint64_t)s.vertexCount * streamKinds[k].size, 4)) return false;
      s.streams[k] = mesh->block + at;
    }
    if (s.vertexCount > 0) {
      // The vertices are interleaved over the streams, from stream A's address on.
      if (!(s.flags & SECTION_STREAM_A)) return false;
      // This choice of stride must match the one in Interleave, which also goes by the presence of
      // stream E.
      const int stride = (s.flags & SECTION_STREAM_E) ? VERTEX_BUMP_SIZE : VERTEX_WORLD_SIZE;
      const uint32_t at = (uint32_t)(s.streams[STREAM_A] - mesh->block);
      // Interleave will write vertexCount * stride bytes from stream A's offset on. That whole
      // span must fit in the block, not only the shorter stream A checked above.
      if (!Inside(n, at, (uint64_t)s.vertexCount * stride, 4)) return false;
      // Until Interleave has run, this points at bare stream A records, which is why Stride
      // returns the stream A size for now.
      s.vertices = s.streams[STREAM_A];
    }
    if (s.indexCount > 0) {
      const uint32_t at = U32(rec + SECTION_AT_INDICES);
      if (!Inside(n, at, (uint64_t)s.indexCount * 2, 2)) return false;
      s.indices = reinterpret_cast<uint16_t *>(mesh->block + at);
      // Every index must name a vertex of its own section, so a section with indices but no
      // vertices is refused. Setup repeats the test after interleaving, which can write over
      // indices.
      for (int k = 0; k < s.indexCount; k++)
        if (s.indices[k] >= s.vertexCount) return false;
    }
  }

  mesh->triangles = new MeshTriangle[triangleCount > 0 ? triangleCount : 1]();
  mesh->triangleCount = triangleCount;
  for (int j = 0; j < triangleCount; j++) {
    const uint8_t *rec = b + triangleTable + (size_t)j * VMH_TRIANGLE_SIZE;
    MeshTriangle &t = mesh->triangles[j];
    for (int k = 0; k < 3; k++) t.v[k] = U16(rec + TRIANGLE_AT_VERTICES + 2 * k);
    t.axis = U16(rec + TRIANGLE_AT_AXIS);
    t.sectionIndex = I32(rec + TRIANGLE_AT_SECTION);
    t.normalOffset = I32(rec + TRIANGLE_AT_NORMAL);
    memcpy(t.centroid, rec + TRIANGLE_AT_CENTROID, sizeof t.centroid);
    t.radius = F32(rec + TRIANGLE_AT_RADIUS);
    // The section index has to be proven before it picks the section whose vertex count limits the
    // three corners.
    if (t.sectionIndex < 0 || t.sectionIndex >= sectionCount) return false;
    const MeshSection &s = mesh->sections[t.sectionIndex];
    for (int k = 0; k < 3; k++)
      if (t.v[k] >= s.vertexCount) return false;
    // The normal lies inside the table, which runs from its offset to the end of the block.
    if (t.normalOffset < 0 || t.normalOffset % 4 != 0 || !Inside(n, normalTable, (uint64_t)t.normalOffset + 12, 4))
      return false;
  }
  // With no triangles the table's offset was not checked and may lie past the block. It is then
  // held to the block's end with zero bytes, so normals never points outside.
  mesh->normals = reinterpret_cast<const float *>(mesh->block + (normalTable <= n ? normalTable : n));
  mesh->normalBytes = normalTable <= n ? n - normalTable : 0;
  return true;
}

// Once a mesh is set up, only its vertices, indices and normal table are read from the block:
// the record, the section table and the triangle table before them were copied out by the
// reading. The block is cut to the part from the lowest of these on (the writer lays the tables
// first), so that a loaded mesh does not hold its file's tables a second time; the cut keeps
// the 16-byte alignment of every offset. Nothing changes where the block cannot be allocated.
static void MeshKeepReadPart(Mesh *mesh) {
  uint8_t *const old = mesh->block;
  const uint32_t n = mesh->blockSize;
  // Starting at the block's end means that a mesh with no pointers into the block keeps almost
  // nothing of it.
  uint32_t from = n;
  auto lower = [&](const void *p) {
    if (!p) return;
    const uint32_t at = (uint32_t)(static_cast<const uint8_t *>(p) - old);
    if (at < from) from = at;
  };
  lower(mesh->normals);
  for (int i = 0; i < mesh->sectionCount; i++) {
    const MeshSection &s = mesh->sections[i];
    lower(s.vertices);
    lower(s.indices);
    for (const uint8_t *stream : s.streams) lower(stream);
  }
  // Rounding down to a multiple of 16 shifts all offsets by a multiple of 16, so 0x1234 becomes
  // 0x1230 and the target at 0x1234 lands at offset 4.
  from &= ~15u;
  if (from == 0) return;
  // malloc(0) may return null, which the next line would take for a failed allocation, so at least
  // one byte is asked for.
  uint8_t *kept = static_cast<uint8_t *>(malloc(n - from ? n - from : 1));
  if (!kept) return;
  memcpy(kept, old + from, n - from);
  // Keeps an address's distance from the first kept byte: with from at 0x400, old + 0x500 becomes
  // kept + 0x100.
  auto moved = [&](const void *p) { return kept + (static_cast<const uint8_t *>(p) - old - from); };
  if (mesh->normals) mesh->normals = reinterpret_cast<const float *>(moved(mesh->normals));
  for (int i = 0; i < mesh->sectionCount; i++) {
    MeshSection &s = mesh->sections[i];
    if (s.vertices) s.vertices = moved(s.vertices);
    if (s.indices) s.indices = reinterpret_cast<uint16_t *>(moved(s.indices));
    for (uint8_t *&stream : s.streams)
      if (stream) stream = moved(stream);
  }
  mesh->block = kept;
  // normalBytes needs no change: the cut takes bytes only from the front, and the normal table
  // still runs to the end of the block.
  mesh->blockSize = n - from;
  // The old block goes last, because moved subtracts its address from each pointer.
  free(old);
}

// Loads one mesh into this instance and returns 0, or ENGINE_FAILURE with the engine error set and
// the mesh deleted. A lib that is passed in stays the caller's. With a null lib the materials are
// read from the same file, where they follow the mesh block.
int Instance::LoadMeshFile(const char *file, MaterialLib *lib) {
  // The messages print the name with %s, which must not be given a null pointer.
  const char *shown = file ? file : "(null)";
  FileBlock *f = Engine::LoadFile(file);
  if (!f) {
    SetEngineError(ENGINE_FAILURE, "Error loading mesh file %s to memory", shown);
    return ENGINE_FAILURE;
  }
  uint32_t blockSize = 0;
  uint8_t stored[VMH_VERSION_SIZE];
  // The file starts with a four-byte block size and the block follows at offset 4. The version is
  // read ahead from offset 8, so a file of another version is refused before its block is
  // allocated.
  if (!f->Read(&blockSize, 4) || f->Seek(8, FILEBLOCK_SEEK_SET) != 0 || !f->Read(stored, sizeof stored)) {
    delete f;
    SetEngineError(ENGINE_FAILURE, "Error reading mesh from VMH file %s", shown);
    ReportEngineError();
    return ENGINE_FAILURE;
  }
  // Back to the start of the block, so that Remaining below counts exactly the bytes the block can
  // be read from.
  f->Seek(4, FILEBLOCK_SEEK_SET);
  char text[VMH_VERSION_SIZE + 1], storedText[VMH_VERSION_SIZE + 1];
  VmhUnscrambleVersion(stored, text);
  memcpy(storedText, stored, VMH_VERSION_SIZE);
  storedText[VMH_VERSION_SIZE] = '\0';
  bool older = false;
  if (strncmp(text, VMH_VERSION_CURRENT, VMH_VERSION_SIZE) == 0) {
    older = false;
  } else if (strncmp(text, VMH_VERSION_OLDER, VMH_VERSION_SIZE) == 0) {
    older = true;
  } else {
    delete f;
    SetEngineError(ENGINE_FAILURE, "Wrong VMH version (%.16s -- %.16s) for file %s", storedText, text, shown);
    ReportEngineError();
    return ENGINE_FAILURE;
  }

  Mesh *mesh = new Mesh;
  mesh->olderVersion = older ? 1 : 0;
  // The size comes from the file, so it is held against the record size and the bytes that are
  // left before any memory is asked for.
  if (blockSize >= VMH_RECORD_SIZE && blockSize <= f->Remaining()) {
    mesh->block = static_cast<uint8_t *>(calloc(blockSize, 1));
    if (mesh->block) {
      mesh->blockSize = blockSize;
      f->Read(mesh->block, blockSize);
    }
  }
  // Plain deletion is enough here, as nothing has been bound or counted before Setup.
  if (!mesh->block || !ReadBlock(mesh)) {
    delete mesh;
    delete f;
    SetEngineError(ENGINE_FAILURE, "Error reading mesh from VMH file %s", shown);
    ReportEngineError();
    return ENGINE_FAILURE;
  }

  // Sections name their material by its position in the file's library. own answers that position
  // with the file's material, and resolved holds the global material for the same position.
  MaterialLib *own = nullptr;
  PtrList resolved(nullptr);
  if (!lib) {
    // The library is read twice, first into own and then for the global list, so its start has to
    // be remembered.
    const uint32_t after = f->Tell();
    own = new MaterialLib;
    bool ok = own->ReadMaterials(*f, older, 0) == 0;
    // The same library again, merged into the global one: a name it holds keeps its material.
    // A ghost scene keeps materials of its own: those with the ghost flag.
    const bool ghost = scene && (scene->flags & SCENE_GHOST);
    if (ok && !ghost)
      ok = f->Seek(after, FILEBLOCK_SEEK_SET) == 0 && materials.ReadMaterials(*f, older, MATERIAL_GHOST, &resolved) == 0;
    if (ok && ghost) {
      MaterialLib copy;
      ok = f->Seek(after, FILEBLOCK_SEEK_SET) == 0 && copy.ReadMaterials(*f, older, 0) == 0;
      while (ok && copy.list.head) {
        Material *m = static_cast<Material *>(copy.list.head->item);
        // Taken out of copy's list first, so that the material can outlive copy, which ends with
        // this scope.
        copy.list.Remove(m, false);
        Material *kept = nullptr;
        // Only materials with the ghost flag are compared, so an ordinary global material of the
        // same name is passed over and the ghost scene adds its own.
        for (PtrListNode *n = materials.list.head; n && !kept; n = n->next) {
          Material *g = static_cast<Material *>(n->item);
          if ((g->flags & MATERIAL_GHOST) && strcmp(g->name, m->name) == 0) kept = g;
        }
        if (kept) {
          delete m;
        } else {
          materials.Add(m, true);
          m->flags |= MATERIAL_REGISTERED;
          kept = m;
        }
        // One entry is appended per material, found or newly added, so positions in resolved stay
        // equal to the material indices of the file.
        resolved.Append(kept, false);
      }
    }
    if (!ok) {
      delete own;
      delete mesh;
      delete f;
      SetEngineError(ENGINE_FAILURE, "Error reading material lib from VMH file %s", shown);
      return ENGINE_FAILURE;
    }
  }
  delete f;

  // Setup reaches the scene and the vertex counters through the instance, so this link has to be
  // set before the call.
  mesh->instance = this;
  const int result = mesh->Setup(own ? own : lib, own ? &resolved : nullptr);
  if (file) {
    // The mesh is known by its file name without the extension (folders kept).
    char fromFile[VMH_NAME_SIZE];
    SafeCopy(fromFile, file);
    StripExtension(fromFile);
    // toupper is undefined for negative values, and a plain char may be negative, hence the cast.
    for (char *c = fromFile; *c; c++) *c = (char)toupper((unsigned char)*c);
    // A stored name that differs only in case is left as the file spelled it.
    if (CompareNoCase(fromFile, mesh->name) != 0) SafeCopy(mesh->name, fromFile);
  }
  // Sections point at global materials, not at those of own, so the local library can go once
  // Setup has returned.
  delete own;
  if (result != 0) {
    // Setup may have stopped halfway, and the sections it reached hold material slots and counter
    // shares. Teardown gives these back while the records still exist.
    mesh->Teardown();
    delete mesh;
    return ENGINE_FAILURE;
  }
  // Only after Setup: before interleaving, the stream pointers are still in use, and Setup copies
  // the block at its full size.
  MeshKeepReadPart(mesh);
  // The placement stored in the mesh goes to the whole instance, so with several meshes in one
  // instance the last one loaded sets it.
  SetPositionOrientation(mesh->position[0], mesh->position[1], mesh->position[2], mesh->orientation[0],
                         mesh->orientation[1], mesh->orientation[2]);
  meshes.Append(mesh, false);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Setting a mesh up

// Render flags, stage sampler states and slot count of a section's material.
static int BindMaterial(Mesh *mesh, MeshSection &s, bool ghostScene) {
  Material *m = s.material;
  uint32_t renderFlags = (m->flags & MATERIAL_BLENDED) ? 0x900 : 0x100;
  if (m->flags & MATERIAL_RENDER_0x800) renderFlags |= 0x4;
  if (m->flags & MATERIAL_RENDER_0x40) renderFlags |= 0x400;
  // The first pass's pixel shader decides the sampler states. Stages beyond its sampler count, or
  // all of them when there is none, keep their own.
  PixelShaderRecord *pixel = s.shader ? s.shader->GetPassPixelShader(0) : nullptr;
  const int first = m->GetFirstStage(0), count = m->GetLevelStageCount(0);
  for (int k = 0; k < count; k++) {
    TextureStage *stage = m->GetStage(first + k);
    if (!stage) break;
    if (stage->flags & STAGE_COLOUR_KEY) renderFlags |= 0x1;
    // One stage with this bit is enough to take back the 0x400 that came from the material flag;
    // nothing below sets it again.
    if (stage->mapType & 0x2) renderFlags &= ~0x400u;
    // The low four bits of animType are the kind of animation. A manual one does not make the mesh
    // animated, since AdvanceTextureFrames does not step it.
    if (stage->frameCount > 1 && (stage->animType & 0xF) != ANIM_MANUAL) mesh->flags |= MESH_ANIMATED;
    else s.frame = 0;
    if (pixel && k < pixel->samplerCount) {
      const ShaderSampler &sampler = pixel->samplers[k];
      // Only modes 1 and 2 are passed on and any other becomes 0, so 3 turns into 0. The states
      // are written into the global material, so sections that share it share them, and the last
      // one bound decides.
      stage->addressU = (sampler.addressU == 1 || sampler.addressU == 2) ? sampler.addressU : 0;
      stage->addressV = (sampler.addressV == 1 || sampler.addressV == 2) ? sampler.addressV : 0;
      stage->addressW = (sampler.addressW == 1 || sampler.addressW == 2) ? sampler.addressW : 0;
      stage->filtering = sampler.filtering;
      stage->lerp = sampler.lerpByte;
    }
  }
  if (m->LoadTextures() != ENGINE_OK) {
    SetEngineError(ENGINE_FAILURE, "Error loading global material %s", m->name);
    ReportEngineError();
    return ENGINE_FAILURE;
  }
  if (ghostScene) {
    // Alpha testing keeps the faded car's nearly transparent pixels.
    if (TextureStage *firstStage = m->GetStage(first)) firstStage->SetAlphaRef(3);
    // An unblended material's 0x100 becomes 0x901 here, the same value a blended one with a colour
    // key reaches.
    renderFlags |= 0x801;
  }
  m->SetRenderFlags(renderFlags, 0);
  if (m->emissive[0] != 0.0f || m->emissive[1] != 0.0f || m->emissive[2] != 0.0f) s.flags |= SECTION_EMISSIVE;
  return ENGINE_OK;
}

// Writes the section's vertices, interleaved, over its streams from stream A on; the streams
// are read from the untouched copy of the block.
static void Interleave(Mesh *mesh, MeshSection &s, const uint8_t *copy) {
  // A vertex is written as stream A, then stream E if present, then stream C. Streams B and D are
  // not carried over.
  const bool bump = (s.flags & SECTION_STREAM_E) != 0;
  const int stride = bump ? VERTEX_BUMP_SIZE : VERTEX_WORLD_SIZE;
  uint8_t *out = s.streams[STREAM_A];
  // The same offset in the copy. Reading from the block itself would fail, because the first
  // interleaved vertex already covers the start of the second stream A record.
  const uint8_t *a = s.streams[STREAM_A] ? copy + (s.streams[STREAM_A] - mesh->block) : nullptr;
  const uint8_t *e = s.streams[STREAM_E] ? copy + (s.streams[STREAM_E] - mesh->block) : nullptr;
  const uint8_t *c = s.streams[STREAM_C] ? copy + (s.streams[STREAM_C] - mesh->block) : nullptr;
  for (int v = 0; v < s.vertexCount; v++) {
    uint8_t *vertex = out + (size_t)v * stride;
    memcpy(vertex, a + (size_t)v * STREAM_A_SIZE, STREAM_A_SIZE);
    uint8_t *rest = vertex + STREAM_A_SIZE;
    if (bump) {
      memcpy(rest, e + (size_t)v * STREAM_E_SIZE, STREAM_E_SIZE);
      rest += STREAM_E_SIZE;
    }
    // A section without stream C gets zeros there, so the vertex size does not depend on that
    // stream.
    if (c) memcpy(rest, c + (size_t)v * STREAM_C_SIZE, STREAM_C_SIZE);
    else memset(rest, 0, STREAM_C_SIZE);
  }
  s.vertices = s.vertexCount > 0 ? out : nullptr;
  // Swapping the stream bits for a layout bit is what makes Stride return the interleaved size
  // from here on.
  s.flags = (s.flags & ~SECTION_STREAM_BITS) | (bump ? SECTION_BUMP_LAYOUT : SECTION_WORLD_LAYOUT);
  // Cleared so that the streams no longer hold back the cut in MeshKeepReadPart.
  for (uint8_t *&stream : s.streams) stream = nullptr;
  if (Instance *owner = mesh->instance) {
    if (bump) owner->vertices88 += s.vertexCount;
    else owner->vertices64 += s.vertexCount;
    owner->indexCount += s.indexCount;
    // Remembers that the counters include this section, so Teardown subtracts it exactly once and
    // skips sections that never got this far.
    s.counted = 1;
  }
}

// Parts of a ghost car that do not fade with it.
static bool KeepsOutOfGhost(const Material *m) {
  // The names are matched anywhere in the material's name and with regard to case, so
  // REAR_BRAKELIGHT counts as BRAKELIGHT.
  static const char *const names[] = {"BACKFIRE", "HEADLIGHT", "BRAKELIGHT", "RAINLIGHT", "SCREEN_DIRT", "RAIN_ANIM",
                                      "INTERIOR_BANNER"};
  if (m->flags & MATERIAL_SPECIAL_DRAW) return true;
  for (const char *n : names)
    if (strstr(m->name, n)) return true;
  return false;
}

// Picks the section's bucket from the blend bits of its material. It only adds to the mesh flags,
// so one blended section makes the whole mesh blended when Setup chooses the queue.
static void ChooseBucket(Mesh *mesh, MeshSection &s, bool ghostScene) {
  uint32_t kind = s.material->flags & MATERIAL_BUCKET_MASK;
  // Combinations without a bucket of their own go by their blend bits alone.
  if (kind != 0 && kind != 0x20 && kind != 0x100 && kind != 0x120 && kind != 0x10020) kind &= 0x120;
  // For example, 0x10100 has no bucket of its own, was cut to 0x100 above and gets bucket 0. After
  // that cut only 0x10020 is left for the default case.
  switch (kind) {
    case 0: s.bucket = 2; s.flags |= SECTION_OPAQUE; break;
    case 0x20: s.bucket = 3; mesh->flags |= MESH_BLENDED; break;
    case 0x100: s.bucket = 0; mesh->flags |= MESH_NO_DEPTH; s.flags |= SECTION_OPAQUE; break;
    case 0x120: s.bucket = 1; mesh->flags |= MESH_BLENDED | MESH_NO_DEPTH; break;
    default: s.bucket = 4; mesh->flags |= MESH_SPECIAL_BLEND | MESH_BLENDED; break;
  }
  // The ghost bucket replaces the one just chosen, while the mesh flags set by the switch stay.
  if (ghostScene && !KeepsOutOfGhost(s.material)) {
    s.bucket = 5;
    mesh->flags |= MESH_BLENDED;
    s.flags |= SECTION_GHOST;
  }
}

// Counts the shader once in the section's bucket (that count sizes the renderer's bucket
// list) and registers the material with it; a ghost section is registered for bucket 4 as
// well, and in a ghost scene the fade material once per shader.
static void CountShader(Shader *shader, int bucket) {
  if (shader->countedInBucket[bucket]) return;
  shader->countedInBucket[bucket] = 1;
  if (renderer) renderer->bucketShaderCount[bucket]++;
}

static void RegisterSection(Scene *scene, MeshSection &s) {
  Shader *shader = s.shader;
  const int bucket = s.bucket;
  // The bucket indexes per-shader arrays, so a value outside them must not go further.
  if (!shader || bucket < 0 || bucket >= SHADER_BUCKETS) return;
  CountShader(shader, bucket);
  if (bucket == 5) {
    CountShader(shader, 4);
    // The same material is registered for two buckets. Its mark is cleared before and after the
    // first, so the registration for bucket 5 also starts from an unmarked material.
    s.material->shaderRegistered = 0;
    shader->RegisterMaterial(s.material, 4);
    s.material->shaderRegistered = 0;
  }
  shader->RegisterMaterial(s.material, bucket);
  if (scene && (scene->flags & SCENE_GHOST) && ghostMaterial && !shader->fadeRegistered) {
    shader->fadeRegistered = 1;
    CountShader(shader, 4);
    // The fade material is shared by all shaders. Clearing the mark on both sides lets the next
    // shader register it from the same state.
    ghostMaterial->shaderRegistered = 0;
    shader->RegisterMaterial(ghostMaterial, 4);
    ghostMaterial->shaderRegistered = 0;
  }
}

// Binds a shader anew for each section that uses this material. Without a renderer nothing is
// changed.
void Mesh::RebindShaders(Material *material) {
  Scene *scene = instance ? instance->scene : nullptr;
  for (int i = 0; i < sectionCount; i++) {
    MeshSection &s = sections[i];
    if (s.material != material || !renderer) continue;
    Shader *old = s.shader;
    const int oldBucket = s.bucket;
    renderer->BindSectionShader(&s);
    // When no shader is found the section keeps the one it had, so it is never left without.
    if (!s.shader) s.shader = old;
    ChooseBucket(this, s, scene && (scene->flags & SCENE_GHOST));
    // Registration touches shared lists and counts, so it is repeated only when the shader or the
    // bucket has changed.
    if (s.shader != old || s.bucket != oldBucket) RegisterSection(scene, s);
  }
}

// Takes each section from raw streams to a drawable state, then enters the finished mesh in the
// scene. It returns 0 or ENGINE_FAILURE; after a failure some sections may already be bound, so
// the caller has to run Teardown.
int Mesh::Setup(MaterialLib *lib, PtrList *resolved) {
  Scene *scene = instance ? instance->scene : nullptr;
  // One untouched copy of the block: interleaving a section may write over streams or
  // indices of another, which must still be read as the file had them.
  uint8_t *copy = static_cast<uint8_t *>(malloc(blockSize ? blockSize : 1));
  if (!copy) {
    SetEngineError(ENGINE_FAILURE, "Error reading mesh from VMH file %s", name);
    return ENGINE_FAILURE;
  }
  if (blockSize) memcpy(copy, block, blockSize);

  int result = 0;
  for (int i = 0; i < sectionCount && result == 0; i++) {
    MeshSection &s = sections[i];
    s.mesh = this;
    Material *local = lib ? lib->At(s.materialIndex) : nullptr;
    // With a resolved list the global material is taken by position; with a caller's library it is
    // searched for by the local one.
    Material *global = nullptr;
    if (local) global = resolved ? static_cast<Material *>(resolved->ItemAt(s.materialIndex)) : materials.Find(local, 0, MATERIAL_GHOST);
    if (!global) {
      SetEngineError(ENGINE_FAILURE, "Material global/local mismatch.");
      result = ENGINE_FAILURE;
      break;
    }
    s.material = global;
    // Set together with the slot, so Teardown releases exactly the sections that took one, even if
    // a later step fails.
    s.flags |= SECTION_MATERIAL_BOUND;
    global->AddSlot();
    const bool ghostScene = scene && (scene->flags & SCENE_GHOST);
    if (ghostScene && !strstr(global->name, "SCREEN_DIRT")) {
      // The ghost car fades: its materials blend by their alpha, which the fade scales.
      global->flags |= MATERIAL_GHOST;
      global->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
      // The shader name has to be changed before BindSectionShader, which chooses the shader for
      // this material.
      if (CompareNoCase(global->GetShaderName(0), "L0NOLIGHTINGT0") == 0) global->SetShaderName(0, "L0DIFFUSET0");
    }
    // A mapper made earlier in the scene file is known before the shader is chosen.
    if (scene) scene->BindReflection(global);
    if (renderer) renderer->BindSectionShader(&s);
    if (!s.shader) {
      SetEngineError(ENGINE_FAILURE, "Could not find shader %s for mesh %s", global->GetShaderName(0), name);
      result = ENGINE_FAILURE;
      break;
    }
    // Needs the shader bound above, whose samplers set the stage states.
    if (BindMaterial(this, s, ghostScene) != ENGINE_OK) {
      result = ENGINE_FAILURE;
      break;
    }
    Interleave(this, s, copy);
    ChooseBucket(this, s, ghostScene);
    RegisterSection(scene, s);
    if (flags & MESH_TRIANGLE_LISTS) {
      s.flags |= SECTION_TRIANGLE_LIST;
      s.primitiveType = PRIMITIVE_TRIANGLE_LIST;
      s.primitiveCount = s.indexCount / 3;
    } else {
      s.primitiveType = PRIMITIVE_TRIANGLE_STRIP;
      // A strip of n indices gives n - 2 triangles: 36 indices make 34, where a list makes 12. The
      // test keeps 0 or 1 index from giving a negative count.
      s.primitiveCount = s.indexCount >= 2 ? s.indexCount - 2 : 0;
    }
    if (instance && (instance->flags & INSTANCE_MOVABLE)) s.flags |= SECTION_MOVABLE;
    if (flags & MESH_REFLECTIVE) s.flags |= SECTION_REFLECTIVE;
    if (flags & MESH_DEFORMABLE) s.flags |= SECTION_DEFORMABLE;
    // BindMaterial looks only at the stages of level 0; this loop covers every stage of the
    // material.
    for (int k = 0; k < global->stageCount; k++)
      if (global->stages[k].frameCount >= 2 && (global->stages[k].animType & 0xF) != ANIM_MANUAL) flags |= MESH_ANIMATED;
  }
  // Failures leave the loop by break rather than return, so the copy is freed on every path.
  free(copy);
  if (result != 0) return result;

  // A hostile file may lay one section's vertices over another's indices: what is kept must
  // still index inside its section.
  for (int i = 0; i < sectionCount; i++)
    for (int k = 0; k < sections[i].indexCount; k++)
      if (sections[i].indices[k] >= sections[i].vertexCount) {
        SetEngineError(ENGINE_FAILURE, "Error reading mesh from VMH file %s", name);
        return ENGINE_FAILURE;
      }

  // The section array is not allocated again after this, so the pointers stay valid as long as the
  // mesh.
  for (int j = 0; j < triangleCount; j++) triangles[j].section = &sections[triangles[j].sectionIndex];
  if (scene) {
    // The queue depends on flags that each section may add, so it is chosen after the loop. It is
    // stored so that Teardown lowers the same counter even if the flags change later.
    queue = MeshSortQueue(flags);
    scene->queues[queue].thirdCount++;
    if (flags & MESH_ANIMATED) scene->animatedMeshes.Append(this, false);
    if ((flags & MESH_OMNI_LIT) && instance) {
      Instance *root = instance->Root();
      const bool movableRoot = (root->flags & INSTANCE_MOVABLE) != 0;
      const uint32_t mark = movableRoot ? INSTANCE_OMNI_MOVABLE : INSTANCE_OMNI_STATIC;
      // The mark on the root keeps it from being listed twice when several meshes under it are lit
      // this way.
      if (!(root->flags & mark)) {
        root->flags |= mark;
        (movableRoot ? scene->omniMovable : scene->omniStatic).Append(root, false);
      }
    }
  }
  // The world values begin as copies of the local ones, until GetCenter, UpdateBounds or
  // UpdateBoxCorners computes them.
  memcpy(worldCorners, localCorners, sizeof worldCorners);
  memcpy(worldCentre, localCentre, sizeof worldCentre);
  Engine::StepLoadProgress(0);
  // Replaces the count read from the file, so a mesh that gets through Setup has 6.
  planeCount = 6;
  return 0;
}

// Undoes Setup, including one that stopped halfway. The flags, counted and queue are reset on the
// way, so a second call does not give the same slots or counts back again.
void Mesh::Teardown() {
  // Sections share pooled buffers: the renderer counts their users down and frees a buffer
  // once the last one lets go.
  if (renderer) renderer->ReleaseMeshBuffers(this);
  for (int i = 0; i < sectionCount; i++) {
    MeshSection &s = sections[i];
    if ((s.flags & SECTION_MATERIAL_BOUND) && s.material) {
      s.material->RemoveSlot();
      materials.ReleaseMaterial(s.material, false);
    }
    s.material = nullptr;
    s.flags &= ~SECTION_MATERIAL_BOUND;
    s.vertexBuffer = nullptr;
    s.indexBuffer = nullptr;
    // The instance's counters give back what this section added.
    if (instance && s.counted) {
      // The layout bit set by Interleave tells which of the two counters this section was added
      // to.
      if (s.flags & SECTION_BUMP_LAYOUT) instance->vertices88 -= s.vertexCount;
      else instance->vertices64 -= s.vertexCount;
      instance->indexCount -= s.indexCount;
      s.counted = 0;
    }
  }
  Scene *scene = instance ? instance->scene : nullptr;
  if (scene) {
    scene->animatedMeshes.Remove(this, false);
    if (queue >= 0 && scene->queues[queue].thirdCount > 0) scene->queues[queue].thirdCount--;
  }
  queue = -1;
}

// ---------------------------------------------------------------------------------------------
// Queries

int Mesh::GetVertexCount() const {
  int total = 0;
  for (int i = 0; i < sectionCount; i++) total += sections[i].vertexCount;
  return total;
}

// The index runs over all sections in order: with sections of 100 and 50 vertices, index 120 is
// vertex 20 of the second. The result points into the block and is null for an index out of range,
// an unknown layout or a section without vertices.
uint8_t *Mesh::GetVertex(int index, int layout) {
  if (index < 0) return nullptr;
  for (int i = 0; i < sectionCount; i++) {
    MeshSection &s = sections[i];
    if (index >= s.vertexCount) {
      index -= s.vertexCount;
      continue;
    }
    int stride;
    switch (layout) {
      case VERTEX_LAYOUT_OWN: stride = s.Stride(); break;
      case VERTEX_LAYOUT_WORLD: stride = VERTEX_WORLD_SIZE; break;
      case VERTEX_LAYOUT_BUMP: stride = VERTEX_BUMP_SIZE; break;
      default: return nullptr;
    }
    if (!s.vertices) return nullptr;
    // A wider stride than the section's own would run past its vertices at the end.
    if ((uint64_t)(index + 1) * stride > (uint64_t)s.vertexCount * s.Stride()) return nullptr;
    return s.vertices + (size_t)index * stride;
  }
  return nullptr;
}

// The section pointer is filled in by Setup; before that the checked index leads to the same
// section.
Material *Mesh::GetTriangleMaterial(int triangle) {
  if (triangle < 0 || triangle >= triangleCount) return nullptr;
  const MeshTriangle &t = triangles[triangle];
  if (t.section) return t.section->material;
  if (t.sectionIndex >= 0 && t.sectionIndex < sectionCount) return sections[t.sectionIndex].material;
  return nullptr;
}

// The position of vertex v of a section, or false when the section has no such vertex.
static bool SectionPosition(const MeshSection *s, int v, float out[3]) {
  if (!s || !s->vertices || v < 0 || v >= s->vertexCount) return false;
  // The position is the first twelve bytes of a vertex in both layouts, so only the stride
  // differs.
  memcpy(out, s->vertices + (size_t)v * s->Stride(), 12);
  return true;
}

// With relative set the section is found through its index, which works before Setup; otherwise
// the pointer Setup stored is used and may still be null.
static const MeshSection *TriangleSection(const Mesh *mesh, const MeshTriangle &t, bool relative) {
  if (!relative) return t.section;
  if (t.sectionIndex < 0 || t.sectionIndex >= mesh->sectionCount) return nullptr;
  return &mesh->sections[t.sectionIndex];
}

// Each output may be null. One whose vertex cannot be read, or all three when the triangle is out
// of range, keeps its old value.
void Mesh::GetTriangleVertices(int triangle, float *a, float *b, float *c) {
  if (triangle < 0 || triangle >= triangleCount) return;
  const MeshTriangle &t = triangles[triangle];
  const MeshSection *s = t.section ? t.section : TriangleSection(this, t, true);
  float p[3];
  if (a && SectionPosition(s, t.v[0], p)) memcpy(a, p, sizeof p);
  if (b && SectionPosition(s, t.v[1], p)) memcpy(b, p, sizeof p);
  if (c && SectionPosition(s, t.v[2], p)) memcpy(c, p, sizeof p);
}

// An instance with neither parent nor children belongs to no tree and gives null; one with
// children but no parent is itself the root.
Instance *Mesh::GetTreeRoot() {
  if (!instance) return nullptr;
  if (instance->parent) return instance->Root();
  return instance->children.Count() > 0 ? instance : nullptr;
}

bool Mesh::IsMovable() const { return instance && (instance->flags & INSTANCE_MOVABLE); }

void Mesh::SetDepthBias(float value) {
  for (int i = 0; i < sectionCount; i++) {
    sections[i].depthBias = value;
    // The flag follows the value, so setting 0 switches the bias off.
    if (value != 0.0f) sections[i].flags |= SECTION_DEPTH_BIAS;
    else sections[i].flags &= ~SECTION_DEPTH_BIAS;
  }
}

// Fits a box along the main directions of the vertex cloud: the eigenvectors of the covariance are
// the axes, and the extents along them give the corners. The radius is measured last. The centre
// is replaced only when asked for.
void Mesh::UpdateBounds(bool centreWanted) {
  if (GetVertexCount() <= 0) return;  // nothing to measure: the stored bounds stay
  // The sums are made in double precision whatever mode the caller runs in; the old mode is put
  // back at the end.
  const unsigned saved = SwapFpuPrecision(FPU_PRECISION_53);
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
  double count = 0;
  float p[3];
  for (int i = 0; i < sectionCount; i++)
    for (int v = 0; v < sections[i].vertexCount; v++) {
      if (!SectionPosition(&sections[i], v, p)) continue;
      const double x = p[0], y = p[1], z = p[2];
      sx += x; sy += y; sz += z;
      sxx += x * x; syy += y * y; szz += z * z;
      sxy += x * y; sxz += x * z; syz += y * z;
      count += 1.0;
    }
  const double mx = sx / count, my = sy / count, mz = sz / count;
  // Each entry is the mean of a product minus the product of the means. For x values 1 and 3 the
  // mean square is 5 and the mean 2, so the variance is 5 - 4 = 1.
  double covariance[9] = {sxx / count - mx * mx, sxy / count - mx * my, sxz / count - mx * mz,
                          sxy / count - mx * my, syy / count - my * my, syz / count - my * mz,
                          sxz / count - mx * mz, syz / count - my * mz, szz / count - mz * mz};
  double values[3], axes[9];
  MathLib::JacobiEigen(covariance, values, axes);
  // Column k of axes is the box's k-th axis.
  double lo[3] = {1e12, 1e12, 1e12}, hi[3] = {-1e12, -1e12, -1e12};
  for (int i = 0; i < sectionCount; i++)
    for (int v = 0; v < sections[i].vertexCount; v++) {
      if (!SectionPosition(&sections[i], v, p)) continue;
      for (int k = 0; k < 3; k++) {
        // Measured from the origin, not from the mean, so the corners can be turned back without
        // adding the mean again.
        const double d = p[0] * axes[0 * 3 + k] + p[1] * axes[1 * 3 + k] + p[2] * axes[2 * 3 + k];
        if (d < lo[k]) lo[k] = d;
        if (d > hi[k]) hi[k] = d;
      }
    }
  // A 1 takes the high end of that axis and a 0 the low end. The first four corners go round the
  // low face of axis 1 and the last four repeat that order on its high face, so corner c + 4 lies
  // opposite corner c.
  static const int pick[8][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 0}};
  for (int c = 0; c < 8; c++) {
    const double box[3] = {pick[c][0] ? hi[0] : lo[0], pick[c][1] ? hi[1] : lo[1], pick[c][2] ? hi[2] : lo[2]};
    // The axes are perpendicular unit vectors, so summing them weighted by the box coordinates
    // undoes the projection.
    for (int r = 0; r < 3; r++)
      localCorners[c][r] = ToFloat(box[0] * axes[r * 3 + 0] + box[1] * axes[r * 3 + 1] + box[2] * axes[r * 3 + 2]);
  }
  if (centreWanted) {
    // The centre is the middle of the box, which differs from the mean where vertices crowd on one
    // side.
    const double mid[3] = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
    for (int r = 0; r < 3; r++)
      localCentre[r] = ToFloat(mid[0] * axes[r * 3 + 0] + mid[1] * axes[r * 3 + 1] + mid[2] * axes[r * 3 + 2]);
    if (instance) {
      Vector3 in = {localCentre[0], localCentre[1], localCentre[2]}, out;
      MathLib::TransformPoint(in, out, instance->world.m);
      worldCentre[0] = out.x;
      worldCentre[1] = out.y;
      worldCentre[2] = out.z;
    } else {
      memcpy(worldCentre, localCentre, sizeof worldCentre);
    }
  }
  // Has to follow the centre's update. Without centreWanted the radius is measured from the stored
  // centre.
  double largest = 0.0;
  for (int i = 0; i < sectionCount; i++)
    for (int v = 0; v < sections[i].vertexCount; v++) {
      if (!SectionPosition(&sections[i], v, p)) continue;
      const double dx = p[0] - (double)localCentre[0], dy = p[1] - (double)localCentre[1],
                   dz = p[2] - (double)localCentre[2];
      const double d = dx * dx + dy * dy + dz * dz;
      if (d > largest) largest = d;
    }
  radius = ToFloat(sqrt(largest));
  // The only early return comes before the mode is swapped, so no path leaves it changed.
  SetFpuPrecision(saved);
}

// Recomputes each triangle's centroid, its radius as the distance to the farthest corner, and its
// main axis. A triangle whose vertices cannot be read keeps its stored values.
void Mesh::UpdateTriangleBounds(bool relative) {
  for (int j = 0; j < triangleCount; j++) {
    MeshTriangle &t = triangles[j];
    const MeshSection *s = TriangleSection(this, t, relative);
    float p[3][3];
    if (!SectionPosition(s, t.v[0], p[0]) || !SectionPosition(s, t.v[1], p[1]) || !SectionPosition(s, t.v[2], p[2]))
      continue;
    for (int k = 0; k < 3; k++) t.centroid[k] = (p[0][k] + p[1][k] + p[2][k]) * 0.33333334f;
    float largest = 0.0f;
    for (int c = 0; c < 3; c++) {
      const float dx = p[c][0] - t.centroid[0], dy = p[c][1] - t.centroid[1], dz = p[c][2] - t.centroid[2];
      const float d = dx * dx + dy * dy + dz * dz;
      if (d > largest) largest = d;
    }
    t.radius = sqrtf(largest);
    // Without a readable normal the new centroid and radius stand and the stored axis is kept.
    if (!normals || t.normalOffset < 0 || (uint64_t)t.normalOffset + 12 > normalBytes) continue;
    float normal[3];
    memcpy(normal, reinterpret_cast<const uint8_t *>(normals) + t.normalOffset, sizeof normal);
    int axis = 0;
    float best = fabsf(normal[0]), component = normal[0];
    // On a tie the later axis wins, because the comparison accepts equal sizes.
    if (fabsf(normal[1]) >= best) {
      axis = 1;
      best = fabsf(normal[1]);
      component = normal[1];
    }
    if (fabsf(normal[2]) >= best) {
      axis = 2;
      component = normal[2];
    }
    // Even values are positive directions and odd ones negative or zero. A normal of (0.1, -0.9,
    // 0.3) has axis 1 and a negative component, so it gives 3; an all-zero normal ends at 5.
    t.axis = (uint16_t)(axis * 2 + (component > 0.0f ? 0 : 1));
  }
}

// For a movable instance the centre is transformed once and then served from worldCentre while the
// flag stands, so whatever moves the instance must clear the flag. Otherwise worldCentre is
// returned as stored.
void Mesh::GetCenter(float *x, float *y, float *z) {
  if (instance && (instance->flags & INSTANCE_MOVABLE) && !(flags & MESH_CENTRE_CURRENT)) {
    Vector3 in = {localCentre[0], localCentre[1], localCentre[2]}, out;
    MathLib::TransformPoint(in, out, instance->world.m);
    worldCentre[0] = out.x;
    worldCentre[1] = out.y;
    worldCentre[2] = out.z;
    flags |= MESH_CENTRE_CURRENT;
  }
  if (x) *x = worldCentre[0];
  if (y) *y = worldCentre[1];
  if (z) *z = worldCentre[2];
}

// While the flag is set the matrix is not looked at, so the flag has to be cleared before corners
// for a new matrix can be had.
void Mesh::UpdateBoxCorners(const float matrix[16]) {
  if (flags & MESH_CORNERS_CURRENT) return;
  for (int c = 0; c < 8; c++) {
    Vector3 in = {localCorners[c][0], localCorners[c][1], localCorners[c][2]}, out;
    MathLib::TransformPoint(in, out, matrix);
    worldCorners[c][0] = out.x;
    worldCorners[c][1] = out.y;
    worldCorners[c][2] = out.z;
  }
  flags |= MESH_CORNERS_CURRENT;
}

// On false the outputs keep their old values.
bool Mesh::GetVertexPosition(int index, float *x, float *y, float *z) {
  const uint8_t *v = GetVertex(index, VERTEX_LAYOUT_OWN);
  if (!v) return false;
  float p[3];
  memcpy(p, v, sizeof p);
  if (x) *x = p[0];
  if (y) *y = p[1];
  if (z) *z = p[2];
  return true;
}

// The colour lies at byte 24 of the vertex in either layout. A missing vertex gives 0, which a
// caller cannot tell from a stored 0.
uint32_t Mesh::GetVertexColour(int index) {
  const uint8_t *v = GetVertex(index, VERTEX_LAYOUT_OWN);
  return v ? U32(v + 24) : 0;
}

void Mesh::SetVertexColour(int index, uint32_t colour) {
  uint8_t *v = GetVertex(index, VERTEX_LAYOUT_OWN);
  if (!v) return;
  memcpy(v + 24, &colour, 4);
  // The vertices in memory have changed, so they no longer count as uploaded.
  flags &= ~MESH_UPLOADED;
}

// Paints every vertex of all sections, each with its own stride, and clears the uploaded flag once
// at the end.
void Mesh::SetSectionVertexColour(uint32_t colour) {
  for (int i = 0; i < sectionCount; i++) {
    MeshSection &s = sections[i];
    if (!s.vertices) continue;
    for (int v = 0; v < s.vertexCount; v++) memcpy(s.vertices + (size_t)v * s.Stride() + 24, &colour, 4);
  }
  flags &= ~MESH_UPLOADED;
}

// ---------------------------------------------------------------------------------------------
// Texture animation

void Mesh::AdvanceTextureFrames() {
  if (!(flags & MESH_ANIMATED)) return;
  for (int i = 0; i < sectionCount; i++) {
    MeshSection &s = sections[i];
    if ((s.flags & (SECTION_ANIMATION_STOPPED | 0x200000u)) || !s.material) continue;
    Material *m = s.material;
    const int first = m->GetFirstStage(0), count = m->GetLevelStageCount(0);
    for (int k = 0; k < count; k++) {
      const TextureStage *stage = m->GetStage(first + k);
      if (!stage || stage->frameCount <= 1 || !(stage->flags & STAGE_FRAME_DUE)) continue;
      // The frame belongs to the section, so each due stage steps the same counter.
      const int n = stage->frameTableLength, f = s.frame;
      // The frame may lie past the end of this stage's table; the stage then leaves it alone.
      if (f >= n) continue;
      // With a table of 4, a cycle runs 0, 1, 2, 3, 0 and a one-shot stays at 3. A pendulum runs
      // 0, 1, 2, 3, -2, -1, 0, 1, which by magnitude is down and up again.
      switch (stage->animType & 0xF) {
        case ANIM_CYCLE: s.frame = f + 1 < n ? f + 1 : 0; break;
        case ANIM_ONESHOT: if (f + 1 <= n - 1) s.frame = f + 1; break;
        // Counts down through negative frames after the last: the table is read by magnitude.
        case ANIM_PENDULUM: s.frame = f + 1 >= n ? 1 - f : f + 1; break;
        case ANIM_TRANSIENT:
          if (f + 1 < n) {
            s.frame = f + 1;
          } else {
            if (instance) instance->Hide();
            // From -1 the next step gives 0, so the sequence starts at its first frame again.
            s.frame = -1;
          }
          break;
        default: break;  // random and manual frames are set elsewhere
      }
    }
  }
}
