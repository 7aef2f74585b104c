// Writes VMH mesh files (the layout of mesh.h) with their material library. The tools and the
// sample-content makers describe a mesh here (materials, sections with their vertices and
// triangles) and the writer lays out the block: record, section table, triangle table,
// triangle normals, then per section stream A, stream E (with tangents), stream C and the
// 16-bit indices. Triangle normals are (p0 - p1) x (p2 - p1) normalised; the box, sphere and
// per-triangle bounds come from the mesh's own bound computations, so the loader reads back
// exactly what it would compute.
//
//   MeshWriter w;
//   int road = w.AddMaterial("ROAD");
//   int s = w.AddSection(road, false);
//   ... w.AddVertex(s, v) ... w.AddTriangle(s, 0, 1, 2) ...
//   if (w.Write("ROAD.VMH", false) != 0) ... Engine::GetLastError ...
#pragma once
#include <cstdint>
#include <vector>

#include "engine/scene/material.h"

struct MeshWriterVertex {
  float position[3];
  float normal[3];
  uint32_t colour[2];  // colour 0 and colour 1, A8R8G8B8
  float uv[4][2];      // four texture coordinate pairs (stream C)
  float tangent[3];    // stream E, written for sections with tangents
  float binormal[3];

  MeshWriterVertex();  // zero, colours white
};

class MeshWriter {
public:
  MeshWriter();
  MeshWriter(const MeshWriter &) = delete;
  MeshWriter &operator=(const MeshWriter &) = delete;

  void SetName(const char *name);       // at most 63 characters
  void SetFlags(uint32_t meshFlags);    // default 0x20: sections are triangle lists
  void SetLod(float in, float out);     // default 0 and 100000
  void SetPlacement(const float position[3], const float orientation[3]);

  // A material with the defaults of a new material, flags 0 and the shader names
  // "L0NOLIGHTING", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL" for levels 1 to 3; its index. A name
  // the writer already has gives that material's index.
  int AddMaterial(const char *name);
  // The material record to adjust (colours, blend, flags, shader names, stages through
  // Material::CreateStages); null out of range.
  Material *GetMaterial(int index);
  int MaterialCount() const { return library.Count(); }

  // A section drawn with the material; with tangents its vertices carry stream E (88-byte
  // vertices once loaded). Its index, or -1 for a material the writer does not have.
  int AddSection(int material, bool tangents);
  // The vertex's index within the section, or -1 when the section is full (65536 vertices)
  // or does not exist.
  int AddVertex(int section, const MeshWriterVertex &vertex);
  // A triangle of three vertices of the section, in drawing order; -1 when an index is bad.
  int AddTriangle(int section, int a, int b, int c);
  int SectionCount() const { return (int)sections.size(); }
  int TriangleCount() const { return (int)triangles.size(); }

  // The whole file in memory: the version text "VORTEL_VMH_2.10", or with older
  // "VORTEL_VMH_2.02" and four-character shader ids. 0, or -1 with the engine's last error.
  int Build(std::vector<uint8_t> &out, bool older);
  int Write(const char *path, bool older);

private:
  struct Section {
    int material;
    bool tangents;
    std::vector<MeshWriterVertex> vertices;
    std::vector<uint16_t> indices;
  };
  struct Triangle {
    int section;
    uint16_t v[3];
  };

  char name[64];
  uint32_t flags;
  float lodIn, lodOut;
  float position[3], orientation[3];
  MaterialLib library;
  std::vector<Section> sections;
  std::vector<Triangle> triangles;

  bool WriteMaterials(std::vector<uint8_t> &out, bool older);
};

// Standalone material files (MaterialLib::LoadFile): the version text "VORTEL_MAT_1.00" and a
// zero byte fill the 16-byte header, then the library follows as mesh files carry it (with
// older, four-character shader ids). 0, or -1 with the engine's last error.
enum { MATERIAL_FILE_HEADER_SIZE = 16 };
extern const char kMaterialFileVersion[];  // "VORTEL_MAT_1.00"
int BuildMaterialFile(std::vector<uint8_t> &out, const MaterialLib &library, bool older);
int WriteMaterialFile(const char *path, const MaterialLib &library, bool older);
