/*
 * Collects materials, sections, vertices and triangles in memory and turns them into a mesh file
 * image or a standalone material file. Callers add in that order: a section names a material
 * already added, and a triangle names vertices already in its section; a reference to something
 * not yet added is refused with -1. Build first fixes the offset of each part, then fills a stream
 * image and a temporary Mesh so that the bounds come from the engine's own Mesh code, and finally
 * copies the results into the records and appends the material library. Both kinds of file share
 * one library writer, whose output depends on the older switch.
 */
#include "engine/scene/meshwriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader.h"
#include "engine/str.h"

const char kMaterialFileVersion[] = "VORTEL_MAT_1.00";

// The memset relies on the vertex holding plain data only. Both colours then get all bits set, so
// a vertex whose colours the caller leaves alone does not come out as zero.
MeshWriterVertex::MeshWriterVertex() {
  memset(this, 0, sizeof *this);
  colour[0] = colour[1] = 0xFFFFFFFFu;
}

MeshWriter::MeshWriter() : flags(MESH_TRIANGLE_LISTS), lodIn(0.0f), lodOut(100000.0f) {
  name[0] = '\0';
  memset(position, 0, sizeof position);
  memset(orientation, 0, sizeof orientation);
}

void MeshWriter::SetName(const char *text) { SafeCopy(name, text ? text : ""); }
// Replaces the whole word, including the triangle-list bit set by the constructor. AddTriangle
// stores three indices per triangle, so a caller that passes its own flags should include
// MESH_TRIANGLE_LISTS.
void MeshWriter::SetFlags(uint32_t meshFlags) { flags = meshFlags; }

void MeshWriter::SetLod(float in, float out) {
  lodIn = in;
  lodOut = out;
}

// Both arguments must point to three floats. The placement is only stored in the record; vertices
// and bounds are not transformed by it.
void MeshWriter::SetPlacement(const float p[3], const float o[3]) {
  memcpy(position, p, sizeof position);
  memcpy(orientation, o, sizeof orientation);
}

// A name already in the library gives back the existing index, so repeated calls do not add
// duplicates. The index is the one AddSection takes and the section record stores. A new material
// starts without flags and with shader names for levels 1 to 3.
int MeshWriter::AddMaterial(const char *materialName) {
  Material probe;
  probe.SetName(materialName);
  if (Material *existing = library.Find(&probe, 0, 0)) return library.IndexOf(existing);
  Material *m = new Material;
  m->SetName(materialName);
  m->flags = 0;
  m->SetShaderName(1, "L0NOLIGHTING");
  m->SetShaderName(2, "L1USEVERTEXONLY");
  m->SetShaderName(3, "L2USEVERTEXPIXEL");
  library.Add(m, true);
  return library.Count() - 1;
}

Material *MeshWriter::GetMaterial(int index) { return library.At(index); }

// The tangents choice is fixed here, since it decides whether Build reserves and fills stream E
// for this section.
int MeshWriter::AddSection(int material, bool tangents) {
  if (material < 0 || material >= library.Count()) return -1;
  Section s;
  s.material = material;
  s.tangents = tangents;
  sections.push_back(s);
  return (int)sections.size() - 1;
}

// Returns the vertex's index within its own section, which is what AddTriangle expects. The limit
// of 65536 vertices makes 65535 the highest index.
int MeshWriter::AddVertex(int section, const MeshWriterVertex &vertex) {
  if (section < 0 || section >= (int)sections.size()) return -1;
  std::vector<MeshWriterVertex> &v = sections[section].vertices;
  if (v.size() >= 65536) return -1;  // indices are 16 bits
  v.push_back(vertex);
  return (int)v.size() - 1;
}

// A triangle is kept twice: in the mesh-wide list, which becomes the triangle table with its
// normals, and as three entries in the section's index list. The result counts across all
// sections.
int MeshWriter::AddTriangle(int section, int a, int b, int c) {
  if (section < 0 || section >= (int)sections.size()) return -1;
  Section &s = sections[section];
  const int count = (int)s.vertices.size();
  // All three indices are checked before anything is stored, so a refused triangle leaves both
  // lists unchanged. The check also makes the 16-bit casts below lossless.
  for (int i : {a, b, c})
    if (i < 0 || i >= count) return -1;
  Triangle t = {section, {(uint16_t)a, (uint16_t)b, (uint16_t)c}};
  triangles.push_back(t);
  s.indices.push_back((uint16_t)a);
  s.indices.push_back((uint16_t)b);
  s.indices.push_back((uint16_t)c);
  return (int)triangles.size() - 1;
}

// Little-endian writes into a byte image.
static void Put(std::vector<uint8_t> &out, size_t at, const void *data, size_t size) { memcpy(&out[at], data, size); }
// Put overwrites bytes in place and does not grow the vector, so the image must already have its
// full size. The Append helpers are the ones that extend it.
static void MeshwriterPutU32(std::vector<uint8_t> &out, size_t at, uint32_t v) { Put(out, at, &v, 4); }
static void MeshwriterPutF32(std::vector<uint8_t> &out, size_t at, float v) { Put(out, at, &v, 4); }
static void Append(std::vector<uint8_t> &out, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out.insert(out.end(), p, p + size);
}
static void AppendU32(std::vector<uint8_t> &out, uint32_t v) { Append(out, &v, 4); }
static void AppendZeros(std::vector<uint8_t> &out, size_t n) { out.insert(out.end(), n, 0); }

// A text in a fixed field, zero-padded.
static void AppendField(std::vector<uint8_t> &out, const char *text, size_t size) {
  // Text that fills the field is written without a terminating zero, and longer text is cut. A
  // 15-character text in a 16-byte field gets one zero byte.
  const size_t n = strnlen(text, size);
  Append(out, text, n);
  AppendZeros(out, size - n);
}

static bool AppendLibrary(std::vector<uint8_t> &out, const MaterialLib &library, bool older);
bool MeshWriter::WriteMaterials(std::vector<uint8_t> &out, bool older) { return AppendLibrary(out, library, older); }

// The library as mesh files and standalone material files carry it.
static bool AppendLibrary(std::vector<uint8_t> &out, const MaterialLib &library, bool older) {
  AppendU32(out, (uint32_t)library.Count());
  for (int i = 0; i < library.Count(); i++) {
    Material *m = library.At(i);
    AppendField(out, m->name, MATERIAL_NAME_SIZE);
    // Registration and pending textures are run-time state, so their bits are cleared in the
    // written copy while the material itself keeps them.
    AppendU32(out, m->flags & ~(uint32_t)(MATERIAL_REGISTERED | MATERIAL_TEXTURES_PENDING));
    Append(out, m->ambient, 16);
    Append(out, m->diffuse, 16);
    Append(out, m->specular, 16);
    Append(out, m->emissive, 16);
    AppendU32(out, m->srcBlend);
    AppendU32(out, m->dstBlend);
    Append(out, &m->specularPower, 4);
    for (const MaterialLevel &l : m->levels) {
      Append(out, &l.firstStage, 4);
      Append(out, &l.levelStages, 4);
      if (older) {
        // The older form stores a short id in place of the shader name. An empty name stays an
        // empty field, but a name without an id fails the whole write, leaving out partly filled.
        const char *id = l.shaderName[0] ? ShaderShortId(l.shaderName) : "";
        if (!id) {
          SetEngineError(ENGINE_FAILURE, "Shader %s of material %s has no short id", l.shaderName, m->name);
          return false;
        }
        AppendField(out, id, SHORT_SHADER_ID_SIZE);
      } else {
        AppendField(out, l.shaderName, MATERIAL_NAME_SIZE);
      }
      Append(out, l.records, sizeof l.records);
    }
    Append(out, m->spareBlock, sizeof m->spareBlock);
    // The older form has four more bytes between the spare block and the stage count.
    if (older) AppendZeros(out, 4);
    AppendU32(out, (uint32_t)m->stageCount);
    for (int k = 0; k < m->stageCount; k++) {
      const TextureStage &s = m->stages[k];
      AppendField(out, s.name, MATERIAL_NAME_SIZE);
      AppendU32(out, s.flags);
      Append(out, &s.mipCount, 4);
      Append(out, &s.frameCount, 4);
      // The file stores a rate where memory holds a time per frame: 0.04 becomes 25. A time of
      // zero or less is written as 0, which avoids the division.
      const float framesPerSecond = s.frameTime > 0.0f ? 1.0f / s.frameTime : 0.0f;
      // The stage record varies in length. Several frames bring the table length, the table, the
      // animation type and the rate; a single video frame brings only the last two; other stages
      // bring none of these. A reader has to decide from the frame count and flags written just
      // before.
      if (s.frameCount > 1) {
        Append(out, &s.frameTableLength, 4);
        if (s.frameTableLength > 0) Append(out, s.frameTable, sizeof(int32_t) * (size_t)s.frameTableLength);
        AppendU32(out, s.animType);
        Append(out, &framesPerSecond, 4);
      } else if (s.frameCount == 1 && (s.flags & STAGE_VIDEO)) {
        AppendU32(out, s.animType);
        Append(out, &framesPerSecond, 4);
      }
      AppendU32(out, s.mapType);
      AppendU32(out, s.blendOp);
      Append(out, &s.factor, 4);
      Append(out, s.fileWords, 8);
      AppendU32(out, s.colourKey);
      AppendU32(out, s.alphaRef);
      Append(out, &s.lodBias, 4);
      AppendZeros(out, 64);
    }
  }
  return true;
}

// Replaces out with the complete file image and returns 0, or ENGINE_FAILURE with the engine's
// error set. For one section without tangents, 4 vertices and 2 triangles, the triangle table is
// at 636, the normals at 708, stream A at 732, stream C at 860 and the indices at 988, giving a
// block of 1000 bytes.
int MeshWriter::Build(std::vector<uint8_t> &out, bool older) {
  const size_t sectionCount = sections.size(), triangleCount = triangles.size();
  // Where each part of the block goes.
  const size_t sectionTable = VMH_RECORD_SIZE;
  const size_t triangleTable = sectionTable + sectionCount * VMH_SECTION_SIZE;
  const size_t normalTable = triangleTable + triangleCount * VMH_TRIANGLE_SIZE;
  size_t at = normalTable + triangleCount * 12;
  std::vector<size_t> streamA(sectionCount), streamE(sectionCount), streamC(sectionCount), indexData(sectionCount);
  for (size_t i = 0; i < sectionCount; i++) {
    const size_t n = sections[i].vertices.size();
    streamA[i] = at;
    at += n * STREAM_A_SIZE;
    streamE[i] = at;
    // The order A, E, C matches the interleaved 88-byte vertex. Without tangents stream E takes no
    // room, its offset equals that of stream C, and it is neither filled nor recorded.
    if (sections[i].tangents) at += n * STREAM_E_SIZE;
    streamC[i] = at;
    at += n * STREAM_C_SIZE;
    indexData[i] = at;
    // Rounds the index data up to a multiple of four, so 3 indices take 8 bytes instead of 6. The
    // other parts are multiples of four already, which keeps the next section's streams aligned.
    at += (sections[i].indices.size() * 2 + 3) & ~(size_t)3;
  }
  // Offsets go into 32-bit fields, and this bound keeps them within the signed range too.
  if (at > 0x7FFFFFFF) {
    SetEngineError(ENGINE_FAILURE, "Mesh %s is too large for a VMH file", name);
    return ENGINE_FAILURE;
  }
  const uint32_t blockSize = (uint32_t)at;

  // The mesh in the form the bound computations read: sections in stream form.
  std::vector<uint8_t> streams(blockSize ? blockSize : 1, 0);
  std::vector<float> normals(triangleCount * 3, 0.0f);
  // The temporary mesh owns the section and triangle arrays, which its destructor frees on each
  // return. The vertex data and normals stay in the local vectors and are only pointed to.
  Mesh mesh;
  mesh.sectionCount = (int)sectionCount;
  mesh.sections = new MeshSection[sectionCount ? sectionCount : 1]();
  mesh.triangleCount = (int)triangleCount;
  mesh.triangles = new MeshTriangle[triangleCount ? triangleCount : 1]();
  for (size_t i = 0; i < sectionCount; i++) {
    MeshSection &s = mesh.sections[i];
    // No layout bit is set, so Stride() reports 32 bytes and the bound computations step through
    // stream A alone.
    s.flags = SECTION_STREAM_A | SECTION_STREAM_C | (sections[i].tangents ? (uint32_t)SECTION_STREAM_E : 0u);
    s.vertexCount = (int)sections[i].vertices.size();
    s.vertices = &streams[streamA[i]];
    for (size_t v = 0; v < sections[i].vertices.size(); v++) {
      const MeshWriterVertex &w = sections[i].vertices[v];
      uint8_t *a = &streams[streamA[i] + v * STREAM_A_SIZE];
      memcpy(a, w.position, 12);
      memcpy(a + 12, w.normal, 12);
      memcpy(a + 24, w.colour, 8);
      if (sections[i].tangents) {
        memcpy(&streams[streamE[i] + v * STREAM_E_SIZE], w.tangent, 12);
        memcpy(&streams[streamE[i] + v * STREAM_E_SIZE + 12], w.binormal, 12);
      }
      memcpy(&streams[streamC[i] + v * STREAM_C_SIZE], w.uv, 32);
    }
    memcpy(&streams[indexData[i]], sections[i].indices.data(), sections[i].indices.size() * 2);
  }
  for (size_t j = 0; j < triangleCount; j++) {
    const Triangle &t = triangles[j];
    MeshTriangle &m = mesh.triangles[j];
    memcpy(m.v, t.v, sizeof m.v);
    m.sectionIndex = t.section;
    // Each triangle has its own normal, 12 bytes apart in table order, so triangle 2 finds its
    // normal at byte 24.
    m.normalOffset = (int32_t)(j * 12);
    const float *p[3];
    for (int k = 0; k < 3; k++) p[k] = sections[t.section].vertices[t.v[k]].position;
    // (p0 - p1) x (p2 - p1): the winding the height tree takes as facing up.
    const float u[3] = {p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]};
    const float w[3] = {p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
    // With p0 = (0,0,1), p1 at the origin and p2 = (1,0,0), u is (0,0,1), w is (1,0,0) and the
    // normal is (0,1,0). Swapping p0 and p2 turns it round.
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area keeps a zero normal instead of being divided by zero.
    if (length > 0.0f)
      for (float &c : n) c /= length;
    memcpy(&normals[j * 3], n, sizeof n);
  }
  // The normal table has to be attached before the triangle bounds are computed, because the
  // dominant axis is taken from it. The argument true is needed there since the triangles carry
  // section indices and no section pointers yet.
  mesh.normals = normals.data();
  mesh.normalBytes = (uint32_t)(triangleCount * 12);
  mesh.UpdateBounds(true);
  mesh.UpdateTriangleBounds(true);

  // The image starts out zeroed, so fields not written below, such as the offsets of streams B and
  // D or the depth bias, read as zero. Stored offsets count from the block start; b is added only
  // to find the place in the image.
  out.assign(4 + (size_t)blockSize, 0);
  MeshwriterPutU32(out, 0, blockSize);
  const size_t b = 4;  // the block starts after its length
  uint8_t version[VMH_VERSION_SIZE];
  VmhScrambleVersion(older ? VMH_VERSION_OLDER : VMH_VERSION_CURRENT, version);
  MeshwriterPutU32(out, b + VMH_AT_FLAGS, flags);
  Put(out, b + VMH_AT_VERSION, version, sizeof version);
  MeshwriterPutF32(out, b + VMH_AT_RADIUS, mesh.radius);
  Put(out, b + VMH_AT_LOCAL_CORNERS, mesh.localCorners, sizeof mesh.localCorners);
  // The world corners and centre are written as copies of the local ones; the stored position and
  // orientation are not applied to them.
  Put(out, b + VMH_AT_WORLD_CORNERS, mesh.localCorners, sizeof mesh.localCorners);
  Put(out, b + VMH_AT_LOCAL_CENTRE, mesh.localCentre, 12);
  Put(out, b + VMH_AT_WORLD_CENTRE, mesh.localCentre, 12);
  MeshwriterPutF32(out, b + VMH_AT_LOD_IN, lodIn);
  MeshwriterPutF32(out, b + VMH_AT_LOD_OUT, lodOut);
  MeshwriterPutU32(out, b + VMH_AT_PLANES, 6);
  Put(out, b + VMH_AT_POSITION, position, 12);
  Put(out, b + VMH_AT_ORIENTATION, orientation, 12);
  MeshwriterPutU32(out, b + VMH_AT_SECTION_COUNT, (uint32_t)sectionCount);
  MeshwriterPutU32(out, b + VMH_AT_SECTIONS, (uint32_t)sectionTable);
  MeshwriterPutU32(out, b + VMH_AT_TRIANGLE_COUNT, (uint32_t)triangleCount);
  MeshwriterPutU32(out, b + VMH_AT_TRIANGLES, (uint32_t)triangleTable);
  MeshwriterPutU32(out, b + VMH_AT_NORMALS, (uint32_t)normalTable);
  // Copies at most 63 characters, so the zeroed field keeps its terminating zero.
  Put(out, b + VMH_AT_NAME, name, strnlen(name, VMH_NAME_SIZE - 1));

  for (size_t i = 0; i < sectionCount; i++) {
    const size_t rec = b + sectionTable + i * VMH_SECTION_SIZE;
    MeshwriterPutU32(out, rec + SECTION_AT_FLAGS, mesh.sections[i].flags);
    MeshwriterPutU32(out, rec + SECTION_AT_MATERIAL, (uint32_t)sections[i].material);
    MeshwriterPutU32(out, rec + SECTION_AT_VERTEX_COUNT, (uint32_t)sections[i].vertices.size());
    MeshwriterPutU32(out, rec + SECTION_AT_STREAMS + 4 * STREAM_A, (uint32_t)streamA[i]);
    MeshwriterPutU32(out, rec + SECTION_AT_STREAMS + 4 * STREAM_C, (uint32_t)streamC[i]);
    if (sections[i].tangents) MeshwriterPutU32(out, rec + SECTION_AT_STREAMS + 4 * STREAM_E, (uint32_t)streamE[i]);
    MeshwriterPutU32(out, rec + SECTION_AT_INDEX_COUNT, (uint32_t)sections[i].indices.size());
    MeshwriterPutU32(out, rec + SECTION_AT_INDICES, (uint32_t)indexData[i]);
  }
  for (size_t j = 0; j < triangleCount; j++) {
    const MeshTriangle &t = mesh.triangles[j];
    const size_t rec = b + triangleTable + j * VMH_TRIANGLE_SIZE;
    Put(out, rec + TRIANGLE_AT_VERTICES, t.v, 6);
    Put(out, rec + TRIANGLE_AT_AXIS, &t.axis, 2);
    MeshwriterPutU32(out, rec + TRIANGLE_AT_SECTION, (uint32_t)t.sectionIndex);
    MeshwriterPutU32(out, rec + TRIANGLE_AT_NORMAL, (uint32_t)t.normalOffset);
    Put(out, rec + TRIANGLE_AT_CENTROID, t.centroid, 12);
    MeshwriterPutF32(out, rec + TRIANGLE_AT_RADIUS, t.radius);
  }
  // The normals were gathered in their own vector, so they are copied separately from the vertex
  // and index data.
  if (triangleCount) Put(out, b + normalTable, normals.data(), triangleCount * 12);
  // Vertex streams and indices, as laid out above (the table area of streams is zero).
  memcpy(&out[b + normalTable + triangleCount * 12], &streams[normalTable + triangleCount * 12],
         blockSize - (normalTable + triangleCount * 12));
  // The library is appended after the block and is not counted in the length at the start of the
  // file.
  if (!WriteMaterials(out, older)) return ENGINE_FAILURE;
  return 0;
}

int MeshWriter::Write(const char *path, bool older) {
  std::vector<uint8_t> bytes;
  // The image is built before the file is opened, so a mesh that cannot be built does not touch
  // the path.
  if (Build(bytes, older) != 0) return ENGINE_FAILURE;
  FILE *f = OpenProgramFile(path, "wb");
  if (!f) {
    SetEngineError(ENGINE_FAILURE, "Cannot create mesh file %s", path ? path : "(null)");
    return ENGINE_FAILURE;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may only reach the disk on closing, so a failed fclose counts as a write error
  // even when fwrite accepted every byte.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    SetEngineError(ENGINE_FAILURE, "Error writing mesh file %s", path);
    return ENGINE_FAILURE;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Standalone material files

int BuildMaterialFile(std::vector<uint8_t> &out, const MaterialLib &library, bool older) {
  // Earlier contents of out are dropped. The version text is the same for both forms; older
  // changes only the library that follows. On failure out holds an incomplete image.
  out.clear();
  AppendField(out, kMaterialFileVersion, MATERIAL_FILE_HEADER_SIZE);
  if (!AppendLibrary(out, library, older)) return ENGINE_FAILURE;
  return 0;
}

// Follows the same order as the mesh writer: build in memory, open, write, then check the close as
// well.
int WriteMaterialFile(const char *path, const MaterialLib &library, bool older) {
  std::vector<uint8_t> bytes;
  if (BuildMaterialFile(bytes, library, older) != 0) return ENGINE_FAILURE;
  FILE *f = OpenProgramFile(path, "wb");
  if (!f) {
    SetEngineError(ENGINE_FAILURE, "Cannot create material file %s", path ? path : "(null)");
    return ENGINE_FAILURE;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    SetEngineError(ENGINE_FAILURE, "Error writing material file %s", path);
    return ENGINE_FAILURE;
  }
  return 0;
}
