// The generator's in-memory meshes: plain triangle lists in double precision, each triangle
// told which way it must face, turned into VMH files by the program's mesh writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zekgen {

struct V3 {
  double x = 0, y = 0, z = 0;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b);
V3 Cross(V3 a, V3 b);
double Length(V3 a);
V3 Normalised(V3 a);  // zero stays zero

// The normal the mesh writer (and the loader) gives a triangle: (p0 - p1) x (p2 - p1), normalised.
V3 TriangleNormal(V3 p0, V3 p1, V3 p2);

struct GenMesh {
  std::string name;      // file name without ".VMH"
  std::string material;  // one material per mesh
  // A texture of `frames` frames on the material's one stage, frame chosen by the program
  // ("NAME00.BMP", "NAME01.BMP" ...); empty: the material's colour alone.
  std::string texture;
  int frames = 1;
  // The program draws into the texture at run time (a dial, a display): it is kept in its
  // file's format, since a compressed texture cannot be drawn into.
  bool drawnInto = false;
  std::vector<V3> vertices;
  std::vector<V3> normals;  // one per vertex
  // Texture coordinates, one pair per vertex (0, 0 where no picture is mapped); written as the
  // vertices' first coordinate pair.
  std::vector<double> us, vs;
  std::vector<int> triangles;  // three vertex indices each

  // The material's shader when not the lit "L0DIFFUSET0" (the sky draws unlit), its colour
  // (0xRRGGBB) when not MaterialColour's, and a material blended by its diffuse alpha
  // (0..255), drawn after the opaque ones.
  std::string shader;
  int64_t colour = -1;
  bool blended = false;
  int alpha = 255;

  int AddVertex(V3 p, V3 normal, double u = 0.0, double v = 0.0);
  // A triangle whose normal points along `facing` (its winding is turned when it would not).
  void AddTriangle(int a, int b, int c, V3 facing);
  // Two triangles over the quad a-b-c-d (in order round its edge), facing `facing`.
  void AddQuad(int a, int b, int c, int d, V3 facing);
};

inline GenMesh NewMesh(const std::string &name, const std::string &material) {
  GenMesh m;
  m.name = name;
  m.material = material;
  return m;
}

// The colour (0xRRGGBB) of a material of the sample content: ROAD, PIT, KERB, GRASS, WALL, a
// car's "..._BODY", "..._TIRE", "..._DASH", "..._WHEEL" and "DISCGLOW"; white for any other.
uint32_t MaterialColour(const std::string &material);

// The mesh as a VMH file's bytes: its material (shader "L0DIFFUSET0" at every level, its
// colour as diffuse and ambient colour, a texture stage only when the mesh names a texture) and
// sections of at most 65535 vertices. Empty with a message on standard error on failure.
bool BuildVmh(const GenMesh &mesh, std::vector<unsigned char> &out);

}  // namespace zekgen
