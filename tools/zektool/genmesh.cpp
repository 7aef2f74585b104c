/*
 * Builds triangle meshes in memory and turns them into the bytes of a mesh file. AddVertex fills
 * parallel arrays and hands back indices, which AddTriangle and AddQuad store in the order that
 * makes each face look the wanted way. Vertices must be added before the triangles that use them,
 * since the winding is settled from their positions at that moment. BuildVmh then feeds one
 * material and the triangles to a MeshWriter, section by section.
 */
#include "tools/zektool/genmesh.h"

#include <cmath>
#include <cstdio>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/meshwriter.h"

namespace zekgen {

double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Normalised(V3 a) {
  const double n = Length(a);
  return n > 0.0 ? a * (1.0 / n) : a;
}

// With p0 (1,0,0), p1 the origin and p2 (0,1,0) this gives (0,0,1): the normal points to the side
// from which the corners run clockwise.
V3 TriangleNormal(V3 p0, V3 p1, V3 p2) { return Normalised(Cross(p0 - p1, p2 - p1)); }

// The four arrays grow together, so one index serves them all.
int GenMesh::AddVertex(V3 p, V3 normal, double u, double v) {
  vertices.push_back(p);
  normals.push_back(normal);
  us.push_back(u);
  vs.push_back(v);
  return int(vertices.size()) - 1;
}

void GenMesh::AddTriangle(int a, int b, int c, V3 facing) {
  const V3 n = TriangleNormal(vertices[size_t(a)], vertices[size_t(b)], vertices[size_t(c)]);
  // Swapping two corners reverses the normal. A triangle without area, or one edge-on to `facing`,
  // gives 0 and keeps its order.
  if (Dot(n, facing) < 0.0) std::swap(b, c);
  triangles.push_back(a);
  triangles.push_back(b);
  triangles.push_back(c);
}

// Split along the diagonal a-c. Each half is turned on its own, so the corners may run either way
// round.
void GenMesh::AddQuad(int a, int b, int c, int d, V3 facing) {
  AddTriangle(a, b, c, facing);
  AddTriangle(a, c, d, facing);
}

uint32_t MaterialColour(const std::string &material) {
  static const struct {
    const char *name;  // a whole name, or with a leading '_' the end of one
    uint32_t colour;
  } table[] = {{"ROAD", 0x606064},  {"PIT", 0x505054},   {"KERB", 0xE6E6E6},  {"GRASS", 0x3C8C32},
               {"WALL", 0xAAAAA0},  {"_BODY", 0xC81E1E}, {"_TIRE", 0x1E1E1E},  {"_DASH", 0x2850B4},
               {"_WHEEL", 0x282828}, {"DISCGLOW", 0xFF8C28}, {"TREE", 0x2D6E28}};
  for (const auto &e : table) {
    const std::string name = e.name;
    // "X_BODY" matches "_BODY" by its ending, while "ROAD2" does not match "ROAD". The size test
    // keeps the subtraction from wrapping below zero.
    if (name[0] == '_' ? material.size() >= name.size() && material.compare(material.size() - name.size(), name.size(), name) == 0
                       : material == name)
      return e.colour;
  }
  return 0xFFFFFF;
}

// `out` is replaced only at the very end, so a false return leaves it as it was.
bool BuildVmh(const GenMesh &mesh, std::vector<unsigned char> &out) {
  MeshWriter w;
  w.SetName(mesh.name.c_str());
  const int material = w.AddMaterial(mesh.material.c_str());
  // Every level draws with the core diffuse shader, lit by the scene's sun; the sample content
  // has no textures, so each material carries its colour.
  if (Material *m = w.GetMaterial(material)) {
    const char *shader = mesh.shader.empty() ? "L0DIFFUSET0" : mesh.shader.c_str();
    for (int level = 1; level <= 3; level++) m->SetShaderName(level, shader);
    // Negative means no colour was given, which leaves 0 usable as black.
    const uint32_t colour = mesh.colour >= 0 ? uint32_t(mesh.colour) : MaterialColour(mesh.material);
    m->SetColour(COLOUR_DIFFUSE, colour);
    m->SetColour(COLOUR_AMBIENT, colour);
    if (mesh.blended) {
      m->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
      if (mesh.alpha < 255) m->SetRenderFlags(m->GetRenderFlags(0) | MATERIAL_RENDER_0x800, 1);
      m->SetAlpha(COLOUR_DIFFUSE, mesh.alpha);
    }
    if (!mesh.texture.empty() && m->CreateStages(1) == 0) {
      TextureStage &stage = m->stages[0];
      stage.SetName(mesh.texture.c_str(), 0);
      stage.mapType = MAP_DIFFUSE;
      stage.blendOp = STAGEOP_MULTIPLY;
      stage.frameCount = mesh.frames;
      if (mesh.drawnInto) stage.flags |= STAGE_KEEP_FORMAT;
      if (mesh.frames > 1) {
        std::vector<int32_t> table;
        for (int f = 0; f < mesh.frames; ++f) table.push_back(f);
        stage.SetFrameTable(table.data(), mesh.frames);
        stage.animType = ANIM_MANUAL;
      }
      for (int level = 1; level <= 3; level++) {
        m->SetFirstStage(level, 0);
        m->SetLevelStageCount(level, 1);
      }
    }
  }
  // Triangles are taken in order; a section is closed when the next triangle's vertices would
  // not fit, and each section numbers its own vertices.
  const int kRoom = 65535;
  int section = -1;
  std::vector<int> local(mesh.vertices.size(), -1);
  int used = kRoom;
  // Comparing t + 2 copes with an empty list and ignores one or two leftover indices.
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    int fresh = 0;
    for (int k = 0; k < 3; ++k)
      if (local[size_t(mesh.triangles[t + k])] < 0) ++fresh;
    // With 65533 used, two fresh vertices still fit (65535) but three start a new section.
    if (section < 0 || used + fresh > kRoom) {
      section = w.AddSection(material, false);
      // Indices hold only within their section, so a vertex shared across the break is added
      // again.
      std::fill(local.begin(), local.end(), -1);
      used = 0;
    }
    int index[3];
    for (int k = 0; k < 3; ++k) {
      const size_t v = size_t(mesh.triangles[t + k]);
      // A vertex is written when a triangle first needs it, so unused ones never reach the file.
      if (local[v] < 0) {
        MeshWriterVertex vertex;
        vertex.position[0] = float(mesh.vertices[v].x);
        vertex.position[1] = float(mesh.vertices[v].y);
        vertex.position[2] = float(mesh.vertices[v].z);
        vertex.normal[0] = float(mesh.normals[v].x);
        vertex.normal[1] = float(mesh.normals[v].y);
        vertex.normal[2] = float(mesh.normals[v].z);
        if (v < mesh.us.size() && v < mesh.vs.size()) {
          vertex.uv[0][0] = float(mesh.us[v]);
          vertex.uv[0][1] = float(mesh.vs[v]);
        }
        local[v] = w.AddVertex(section, vertex);
        ++used;
      }
      index[k] = local[v];
    }
    if (w.AddTriangle(section, index[0], index[1], index[2]) < 0) {
      fprintf(stderr, "zektool: mesh %s: a triangle was refused\n", mesh.name.c_str());
      return false;
    }
  }
  std::vector<uint8_t> bytes;
  if (w.Build(bytes, false) != 0) {
    int code = 0;
    char message[256];
    Engine::GetLastError(&code, message, sizeof message);
    fprintf(stderr, "zektool: mesh %s not built: %s\n", mesh.name.c_str(), message);
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace zekgen
