// zektool vmh: makes VMH mesh files from Wavefront OBJ text (vertices, triangles, material
// names and the colours of their material libraries) with the engine's mesh writer, and prints
// what the engine's loader reads from one.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "tools/zektool/zektool.h"

namespace {

// Make reads the OBJ text in one pass, gathering positions, material names, library materials and
// faces. It then gives each material that has faces a section of its own, renumbers the vertices
// within it, averages their normals and hands everything to the mesh writer. The output is written
// only at the end, so an error in the text stops the run before the writer touches the file. Dump
// goes the other way and shares no data with Make: it starts a small engine, loads a mesh through
// a scene and prints the loaded structures.
int FailWithEngineError(const char *what) {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, message, sizeof message);
  return what ? ZekFail("%s: %s", what, message) : ZekFail("%s", message);
}

// Appends to out, which may hold part of the file when this returns false. The file is opened as
// binary, so a carriage return stays in the text; Words later drops it as white space.
bool ReadWhole(const char *path, std::string &out) {
  FILE *in = OpenProgramFile(path, "rb");
  if (!in) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  // fread returns 0 both at the end and on an error. Only ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool ok = !ferror(in);
  fclose(in);
  return ok;
}

// What a material library ("mtllib") says of one material: Kd, Ka and d.
struct ObjMaterial {
  std::string name;
  // These tell a colour that was given from the white defaults, so that a missing Kd or Ka leaves
  // the writer's own colour alone.
  bool hasDiffuse = false, hasAmbient = false;
  float diffuse[3] = {1, 1, 1}, ambient[3] = {1, 1, 1};
  float alpha = 1.0f;
  std::string texture;  // map_Kd: one diffuse stage of that texture
  std::string mapper;   // refl: a cube-map stage showing the reflection mapper of that name
};

// A colour or alpha component: a number, kept within 0..1.
bool Component(const std::string &word, float &out) {
  char *end = nullptr;
  const float f = strtof(word.c_str(), &end);
  // Text after the number, as in "0.5x", is refused, and so are infinities and NaN. A finite
  // number out of range is clamped instead: 1.5 becomes 1 and -0.2 becomes 0.
  if (end == word.c_str() || *end || !std::isfinite(f)) return false;
  out = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  return true;
}

std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && isspace((unsigned char)line[i])) i++;
    const size_t start = i;
    while (i < line.size() && !isspace((unsigned char)line[i])) i++;
    // Blanks at the end of a line leave i at start, so no empty word is ever added. Callers rely
    // on this when they parse a word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Reads a material library ("newmtl", "Kd", "Ka", "d", "map_Kd", "refl"); false after the message.
bool ReadMaterialLibrary(const std::string &path, std::vector<ObjMaterial> &out) {
  std::string text;
  if (!ReadWhole(path.c_str(), text)) {
    ZekFail("cannot read the material library %s", path.c_str());
    return false;
  }
  // Points into out, which may move its elements when it grows, so it is taken again after each
  // newmtl. It starts null for each library, so a colour ahead of the first newmtl cannot land on
  // the last material of the library read before.
  ObjMaterial *current = nullptr;
  int lineNumber = 0;
  for (size_t lineStart = 0; lineStart < text.size();) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    // A last line without a newline puts this one past the size, which ends the loop.
    lineStart = lineEnd + 1;
    lineNumber++;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (words[0] == "newmtl") {
      if (words.size() != 2) {
        ZekFail("%s line %d: newmtl takes one name", path.c_str(), lineNumber);
        return false;
      }
      out.emplace_back();
      out.back().name = words[1];
      current = &out.back();
      continue;
    }
    if (words[0] == "refl") {
      if (!current || words.size() != 2 || words[1].size() >= MATERIAL_NAME_SIZE) {
        ZekFail("%s line %d: refl takes one reflection mapper name of at most 63 characters after a newmtl",
                path.c_str(), lineNumber);
        return false;
      }
      current->mapper = words[1];
      continue;
    }
    if (words[0] == "map_Kd") {
      // The exact word count means that options before the texture name are refused rather than
      // taken for the name.
      if (!current || words.size() != 2 || words[1].size() >= MATERIAL_NAME_SIZE) {
        ZekFail("%s line %d: map_Kd takes one texture name of at most 63 characters after a newmtl", path.c_str(),
                lineNumber);
        return false;
      }
      current->texture = words[1];
      continue;
    }
    const bool colour = words[0] == "Kd" || words[0] == "Ka";
    // Other keywords are skipped in silence, and before the test for a material, so they may also
    // stand ahead of the first newmtl.
    if (!colour && words[0] != "d") continue;
    if (!current) {
      ZekFail("%s line %d: %s before any newmtl", path.c_str(), lineNumber, words[0].c_str());
      return false;
    }
    float values[3];
    const size_t wanted = colour ? 3 : 1;
    // The count must match exactly: "Kd 0.5 0.5" has three words where four are wanted, and is
    // refused.
    bool ok = words.size() == wanted + 1;
    for (size_t k = 0; ok && k < wanted; k++) ok = Component(words[k + 1], values[k]);
    if (!ok) {
      ZekFail("%s line %d: %s takes %zu numbers", path.c_str(), lineNumber, words[0].c_str(), wanted);
      return false;
    }
    if (words[0] == "Kd") {
      memcpy(current->diffuse, values, sizeof values);
      current->hasDiffuse = true;
    } else if (words[0] == "Ka") {
      memcpy(current->ambient, values, sizeof values);
      current->hasAmbient = true;
    } else {
      current->alpha = values[0];
    }
  }
  return true;
}

// The library's colours on the writer's material: diffuse, ambient, and below full opacity
// the alpha with blending by source alpha.
void ApplyObjMaterial(const ObjMaterial &m, Material *out) {
  // Copies three components only; the fourth, the alpha, is left to the opacity step at the end.
  if (m.hasDiffuse) memcpy(out->diffuse, m.diffuse, sizeof m.diffuse);
  if (m.hasAmbient) memcpy(out->ambient, m.ambient, sizeof m.ambient);
  // A reflection goes second, after the diffuse stage or a stage without a texture.
  const int count = !m.mapper.empty() ? 2 : !m.texture.empty() ? 1 : 0;
  // Stages are created only while the material has none, so a material that already has stages
  // keeps them.
  if (count > 0 && out->stageCount == 0 && out->CreateStages(count) == 0) {
    TextureStage *stage = out->GetStage(0);
    stage->SetName(m.texture.c_str(), 0);
    // With a mapper but no texture the count is 2: this stage becomes MAP_NONE and holds the first
    // place, and the cube map follows as stage 1.
    stage->mapType = m.texture.empty() ? MAP_NONE : MAP_DIFFUSE;
    stage->blendOp = STAGEOP_MULTIPLY;
    stage->SetModesFromType();
    if (count == 2) {
      TextureStage *cube = out->GetStage(1);
      cube->SetName(m.mapper.c_str(), STAGE_RENDER_TARGET);
      cube->mapType = MAP_CUBE;
      cube->blendOp = STAGEOP_ADD;
      cube->SetModesFromType();
    }
    // Levels count from 1 up to and including MATERIAL_LEVELS, and each gets the same run of
    // stages starting at 0.
    for (int level = 1; level <= MATERIAL_LEVELS; level++) {
      out->SetFirstStage(level, 0);
      out->SetLevelStageCount(level, count);
    }
  }
  if (m.alpha < 1.0f) {
    out->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    out->diffuse[3] = m.alpha;
  }
}

struct ObjFace {
  // An index into Make's list of material names, which is neither the writer's material number nor
  // the section number.
  int material;
  int v[3];  // indices into the vertex list
};

// The vertex number of a face word ("7", "7/2", "7//3", "-1"), or 0 when it has none.
long FaceVertex(const char *word) {
  // OBJ numbers start at 1 or count back from -1, which leaves 0 free to mean no number. strtol
  // stops at the slash, so "7/2" gives 7, while "7x" gives 0 and Make then refuses it.
  char *end = nullptr;
  const long n = strtol(word, &end, 10);
  if (end == word || (*end && *end != '/')) return 0;
  return n;
}

int Make(const char *inPath, const char *outPath, bool older) {
  std::string text;
  if (!ReadWhole(inPath, text)) return ZekFail("cannot read %s", inPath);

  // Three floats a vertex, so vertex i starts at i * 3.
  std::vector<float> positions;
  std::vector<std::string> materialNames;
  std::vector<ObjMaterial> library;
  // Material libraries are named relative to the OBJ file's folder.
  std::string folder = inPath;
  {
    // The slash is kept so that a library name can simply be appended: "art/cube.obj" gives
    // "art/", and a bare "cube.obj" gives an empty folder.
    const size_t slash = folder.find_last_of("/\\");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  std::vector<ObjFace> faces;
  int current = -1;
  size_t lineStart = 0;
  int lineNumber = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    lineNumber++;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (words[0] == "v") {
      // Words after the third coordinate are accepted and ignored.
      if (words.size() < 4) return ZekFail("%s line %d: a vertex needs three coordinates", inPath, lineNumber);
      for (int k = 1; k <= 3; k++) {
        char *end = nullptr;
        const float f = strtof(words[k].c_str(), &end);
        if (*end || !std::isfinite(f)) return ZekFail("%s line %d: bad coordinate %s", inPath, lineNumber, words[k].c_str());
        positions.push_back(f);
      }
    } else if (words[0] == "mtllib") {
      if (words.size() < 2) return ZekFail("%s line %d: mtllib names a file", inPath, lineNumber);
      for (size_t k = 1; k < words.size(); k++)
        if (!ReadMaterialLibrary(folder + words[k], library)) return 1;
    } else if (words[0] == "usemtl") {
      if (words.size() != 2) return ZekFail("%s line %d: usemtl takes one name", inPath, lineNumber);
      if (words[1].size() > 63) return ZekFail("%s line %d: material name longer than 63 characters", inPath, lineNumber);
      // Names are matched without regard to case, so "Red" and "RED" share one entry and faces
      // under either go to the same section.
      current = -1;
      for (size_t m = 0; m < materialNames.size(); m++)
        if (CompareNoCase(materialNames[m].c_str(), words[1].c_str()) == 0) current = (int)m;
      if (current < 0) {
        materialNames.push_back(words[1]);
        current = (int)materialNames.size() - 1;
      }
    } else if (words[0] == "f") {
      if (words.size() != 4) return ZekFail("%s line %d: only triangles are read", inPath, lineNumber);
      // True only before the first usemtl, so DEFAULT becomes entry 0. A later "usemtl default"
      // finds that entry again.
      if (current < 0) {
        materialNames.push_back("DEFAULT");
        current = (int)materialNames.size() - 1;
      }
      ObjFace face;
      face.material = current;
      // Counts the vertices read so far, so a face can refer only to vertices above it in the
      // text.
      const long count = (long)(positions.size() / 3);
      for (int k = 0; k < 3; k++) {
        long n = FaceVertex(words[k + 1].c_str());
        // With 8 vertices, -1 gives 8 and -8 gives 1, while -9 gives 0 and is refused below.
        if (n < 0) n = count + 1 + n;  // counted back from the last vertex
        if (n < 1 || n > count)
          return ZekFail("%s line %d: vertex %s does not exist", inPath, lineNumber, words[k + 1].c_str());
        face.v[k] = (int)n - 1;
      }
      faces.push_back(face);
    }
  }

  // One section per material in order of first use, each with the vertices its faces use.
  MeshWriter writer;
  char name[64];
  SafeCopy(name, GetFileNamePart(outPath));
  StripExtension(name);
  for (char *c = name; *c; c++) *c = (char)toupper((unsigned char)*c);
  writer.SetName(name);
  // Both tables are indexed like materialNames. A section stays at -1 until a face needs it, so a
  // material without faces is still added to the writer but gets no section.
  std::vector<int> sectionOf(materialNames.size(), -1);
  std::vector<int> materialOf(materialNames.size(), -1);
  for (size_t m = 0; m < materialNames.size(); m++) {
    materialOf[m] = writer.AddMaterial(materialNames[m].c_str());
    // The last definition of a name in the libraries counts.
    for (const ObjMaterial &lm : library)
      if (CompareNoCase(lm.name.c_str(), materialNames[m].c_str()) == 0) ApplyObjMaterial(lm, writer.GetMaterial(materialOf[m]));
  }
  // For each section, OBJ vertex index to local index. Section numbers from the writer index these
  // lists directly, so one entry must be added with every AddSection.
  std::vector<std::unordered_map<int, int>> remap;
  std::vector<std::vector<float>> normalSums;
  for (const ObjFace &f : faces) {
    if (sectionOf[f.material] < 0) {
      sectionOf[f.material] = writer.AddSection(materialOf[f.material], false);
      remap.emplace_back();
      normalSums.emplace_back();
    }
  }
  std::vector<std::vector<int>> corners(remap.size());
  // The reverse of remap: local index to OBJ vertex index, in the order in which the faces first
  // used them.
  std::vector<std::vector<int>> objVertex(remap.size());
  for (const ObjFace &f : faces) {
    const int s = sectionOf[f.material];
    const float *p[3];
    for (int k = 0; k < 3; k++) p[k] = &positions[(size_t)f.v[k] * 3];
    // The normal is u cross w, with both edges leaving the middle corner. Corners (0,0,0),
    // (1,0,0), (0,1,0) give u = (-1,0,0), w = (-1,1,0) and the normal (0,0,-1). Swapping the edges
    // would turn every normal round.
    const float u[3] = {p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]};
    const float w[3] = {p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Unit length gives each face the same weight whatever its size. A triangle without area keeps
    // a zero normal, which adds nothing to the sums and avoids a division by zero.
    if (length > 0.0f)
      for (float &c : n) c /= length;
    for (int k = 0; k < 3; k++) {
      // The lookup is per section, so a vertex used under two materials is stored once in each,
      // with separate normals.
      auto found = remap[s].find(f.v[k]);
      int local;
      if (found == remap[s].end()) {
        local = (int)objVertex[s].size();
        // Local indices run from 0 to 65535, the range of 16 bits.
        if (local >= 65536) return ZekFail("material %s uses more than 65536 vertices", materialNames[f.material].c_str());
        remap[s][f.v[k]] = local;
        objVertex[s].push_back(f.v[k]);
        normalSums[s].insert(normalSums[s].end(), {0.0f, 0.0f, 0.0f});
      } else {
        local = found->second;
      }
      // Each corner adds its face's normal, so faces that share an OBJ vertex within a section are
      // shaded smoothly. A hard edge needs separate v lines or different materials.
      for (int c = 0; c < 3; c++) normalSums[s][(size_t)local * 3 + c] += n[c];
      corners[s].push_back(local);
    }
  }
  for (size_t s = 0; s < remap.size(); s++) {
    // Vertices are added in local order, because the triangles below refer to them by that
    // position.
    for (size_t v = 0; v < objVertex[s].size(); v++) {
      MeshWriterVertex vertex;
      memcpy(vertex.position, &positions[(size_t)objVertex[s][v] * 3], sizeof vertex.position);
      float *n = &normalSums[s][v * 3];
      const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Two faces at right angles sum to (1,1,0), of length about 1.414, which gives 0.707 for
      // each component. Where the sum is zero, as when opposite faces cancel out, the normal stays
      // zero.
      for (int c = 0; c < 3; c++) vertex.normal[c] = length > 0.0f ? n[c] / length : 0.0f;
      writer.AddVertex((int)s, vertex);
    }
    for (size_t t = 0; t + 2 < corners[s].size(); t += 3)
      writer.AddTriangle((int)s, corners[s][t], corners[s][t + 1], corners[s][t + 2]);
  }
  if (writer.Write(outPath, older) != 0) return FailWithEngineError("cannot write the mesh");
  size_t vertexCount = 0;
  // Counts stored vertices: one shared by two materials counts twice, and an OBJ vertex that no
  // face uses is not counted.
  for (const std::vector<int> &v : objVertex) vertexCount += v.size();
  printf("%s: %d sections, %d triangles, %zu vertices\n", outPath, writer.SectionCount(), writer.TriangleCount(),
         vertexCount);
  return 0;
}

// An engine on the base renderer for the loader; destroyed when the dump ends.
struct ToolEngine {
  Engine *engine = nullptr;
  ToolEngine() {
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
    CreateEngine(&engine, settings);
  }
  ~ToolEngine() { DestroyEngine(&engine); }
};

int Dump(const char *path, bool withTriangles) {
  // Declared first so that the engine outlives the scene, which both ways out destroy by hand
  // before returning.
  ToolEngine tool;
  Scene *scene = new Scene;
  Instance *instance = nullptr;
  if (scene->LoadInstance(&instance, "VMH", path, nullptr, 0) != 0) {
    // The message is fetched before the scene is destroyed, while the failed load is still the
    // latest thing the engine did.
    const int code = FailWithEngineError(nullptr);
    Scene::Destroy(scene);
    return code;
  }
  // Only the first mesh in the instance's list is printed.
  Mesh *mesh = static_cast<Mesh *>(instance->meshes.head->item);
  // One byte more than the stored field, for the terminator that printf needs.
  char version[VMH_VERSION_SIZE + 1];
  VmhUnscrambleVersion(mesh->versionField, version);
  printf("version %s\n", version);
  printf("mesh %s radius %g centre %g %g %g sections %d triangles %d vertices %d\n", mesh->name, mesh->radius,
         mesh->localCentre[0], mesh->localCentre[1], mesh->localCentre[2], mesh->sectionCount, mesh->triangleCount,
         mesh->GetVertexCount());
  for (const auto &c : mesh->localCorners) printf("corner %g %g %g\n", c[0], c[1], c[2]);
  for (int i = 0; i < mesh->sectionCount; i++) {
    const MeshSection &s = mesh->sections[i];
    printf("section %d flags 0x%X vertices %d indices %d stride %d material %s\n", i, s.flags, s.vertexCount,
           s.indexCount, s.Stride(), s.material ? s.material->name : "-");
  }
  // This walks the engine's global material table rather than the mesh's sections, so a material
  // that no section uses is listed too.
  for (int i = 0; i < materials.Count(); i++) {
    Material *m = materials.At(i);
    printf("material %s flags 0x%X blend %u %u shaders %s %s %s stages %d\n", m->name, m->flags, m->srcBlend,
           m->dstBlend, m->GetShaderName(1), m->GetShaderName(2), m->GetShaderName(3), m->stageCount);
  }
  if (withTriangles) {
    for (int i = 0; i < mesh->triangleCount; i++) {
      const MeshTriangle &t = mesh->triangles[i];
      const Material *m = mesh->GetTriangleMaterial(i);
      printf("triangle %d %u %u %u axis %u centroid %g %g %g radius %g material %s\n", i, t.v[0], t.v[1], t.v[2],
             t.axis, t.centroid[0], t.centroid[1], t.centroid[2], t.radius, m ? m->name : "-");
    }
  }
  Scene::Destroy(scene);
  // printf output is buffered, so a failed write, to a full disk for example, may show only at
  // this flush.
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

// The word count is checked before any argument is read. An unknown option after the paths matches
// neither inner test and falls through to the usage message.
int VerbVmh(int argc, char **argv) {
  if (argc >= 4 && argc <= 5 && strcmp(argv[1], "make") == 0) {
    const bool older = argc == 5 && strcmp(argv[4], "--older") == 0;
    if (argc == 4 || older) return Make(argv[2], argv[3], older);
  }
  if (argc >= 3 && argc <= 4 && strcmp(argv[1], "dump") == 0) {
    const bool triangles = argc == 4 && strcmp(argv[3], "--triangles") == 0;
    if (argc == 3 || triangles) return Dump(argv[2], triangles);
  }
  return ZekFail("usage: zektool vmh make IN.obj OUT.VMH [--older] | dump FILE [--triangles]");
}
