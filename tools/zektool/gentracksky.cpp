// The track's sky: the skybox with its eight layers (four lighting phases and their rain
// layers), the sun, the moon, the cloud layer and two night lights beside the main straight,
// and the regional sky archive with the textures of one sky set.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/gentext.h"
#include "tools/zektool/gentrack.h"

namespace zekgen {

namespace {

const double kPi = 3.14159265358979323846;

// The layers sit inside every camera's far clip (the car's cameras clip at 1000 m), nested so
// that no two share a depth: the skybox outermost, the phase layers inside it, the rain layers
// (scaled by 1.2 while lit) inside those.
const double kSkyboxRadius = 990.0;
const double kRainRadius = 740.0;

struct SkyLayer {
  const char *name;
  double radius;
  int64_t colour;       // the material's colour (0xRRGGBB), the texture multiplied by it
  const char *texture;  // the set's picture of the phase ("" for none)
  bool rain;
};
// The night has no picture of its own: its deep blue is the material's.
const SkyLayer kLayers[] = {
    {"SUNRISE", 970.0, 0xFFFFFF, "SRTEX001.TGA", false}, {"DAY", 950.0, 0xFFFFFF, "DYTEX001.TGA", false},
    {"SUNSET", 960.0, 0xFFFFFF, "SSTEX001.TGA", false},  {"NIGHT", 980.0, 0x141C38, "", false},
    {"SUNRISER", kRainRadius, 0x9A9A9E, "", true},       {"DAYR", kRainRadius, 0xB4B4B8, "", true},
    {"SUNSETR", kRainRadius, 0x8C8A8E, "", true},        {"NIGHTR", kRainRadius, 0x303034, "", true},
};

// A dome of the given radius round the origin from a little below the horizon to the top,
// its triangles facing the centre; v runs from 0 at the top to 1 at the lowest ring.
GenMesh Dome(const std::string &name, double radius) {
  GenMesh mesh = NewMesh(name, name);
  const int rings = 8, around = 24;
  const double lowest = -12.0 * kPi / 180.0;
  std::vector<std::vector<int>> at(rings + 1);
  for (int r = 0; r <= rings; ++r) {
    const double elevation = kPi / 2 - (kPi / 2 - lowest) * r / rings;
    for (int k = 0; k <= around; ++k) {
      const double azimuth = 2 * kPi * k / around;
      const V3 p{radius * std::cos(elevation) * std::cos(azimuth), radius * std::sin(elevation),
                 radius * std::cos(elevation) * std::sin(azimuth)};
      at[size_t(r)].push_back(mesh.AddVertex(p, Normalised(p * -1.0), double(k) / around, double(r) / rings));
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < around; ++k) {
      const int a = at[size_t(r)][size_t(k)], b = at[size_t(r)][size_t(k + 1)];
      const int c = at[size_t(r + 1)][size_t(k + 1)], d = at[size_t(r + 1)][size_t(k)];
      const V3 mid = (mesh.vertices[size_t(a)] + mesh.vertices[size_t(c)]) * 0.5;
      if (r == 0) mesh.AddTriangle(a, c, d, mid * -1.0);  // the top ring meets in one point
      else mesh.AddQuad(a, b, c, d, mid * -1.0);
    }
  return mesh;
}

// An upright square of half size `half` centred on `centre`, facing `facing`.
void Square(GenMesh &mesh, V3 centre, V3 across, V3 up, double half, V3 facing) {
  const int a = mesh.AddVertex(centre - across * half - up * half, facing, 0, 1);
  const int b = mesh.AddVertex(centre - across * half + up * half, facing, 0, 0);
  const int c = mesh.AddVertex(centre + across * half + up * half, facing, 1, 0);
  const int d = mesh.AddVertex(centre + across * half - up * half, facing, 1, 1);
  mesh.AddQuad(a, b, c, d, facing);
}

// An axis-aligned box from `low` to `high`, each face facing out.
void Box(GenMesh &mesh, V3 low, V3 high) {
  const V3 c[8] = {{low.x, low.y, low.z},  {high.x, low.y, low.z},  {high.x, high.y, low.z},  {low.x, high.y, low.z},
                   {low.x, low.y, high.z}, {high.x, low.y, high.z}, {high.x, high.y, high.z}, {low.x, high.y, high.z}};
  static const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
  static const V3 out[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = mesh.AddVertex(c[faces[f][k]], out[f]);
    mesh.AddQuad(v[0], v[1], v[2], v[3], out[f]);
  }
}

// Where the night lights stand: beside the main straight, across the track from the trees.
V3 NightLightFoot(const TrackModel &m, int k) { return TreePosition(m, 40.0 + 80.0 * k, 14.0); }

// A w x h picture fading from `top` at row 0 to `low` at the last row (0xRRGGBB each).
std::vector<unsigned char> Gradient(uint32_t top, uint32_t low, int w, int h) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const double t = double(y) / (h - 1);
    uint32_t c = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double a = (top >> shift) & 0xFF, b = (low >> shift) & 0xFF;
      c |= uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = c;
  }
  ImageView view = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> bytes;
  if (!EncodeDdsImage(&bytes, &view, 1, false)) bytes.clear();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<GenMesh> SkyMeshes(const TrackModel &m) {
  std::vector<GenMesh> out;
  GenMesh box = Dome("SKYBOX", kSkyboxRadius);
  box.shader = "L0NOLIGHTINGT0";
  box.colour = 0x8CA0BE;
  out.push_back(box);
  for (const SkyLayer &l : kLayers) {
    GenMesh layer = Dome(l.name, l.radius);
    layer.shader = "L0NOLIGHTINGT0";
    layer.colour = l.colour;
    layer.texture = l.texture;
    // The layers blend by their alpha (the lighting sets it by the hour); the rain layers are
    // clear until the clouds come.
    layer.blended = true;
    layer.alpha = l.rain ? 0 : 255;
    out.push_back(layer);
  }
  // The sun and the moon: discs toward -z, turned each frame to the sun light's direction.
  GenMesh sun = NewMesh("SUN", "SUN");
  sun.shader = "L0NOLIGHTINGT0";
  sun.colour = 0xFFF4D8;
  Square(sun, V3{0, 0, -900}, V3{1, 0, 0}, V3{0, 1, 0}, 30.0, V3{0, 0, 1});
  out.push_back(sun);
  GenMesh moon = NewMesh("MOON", "MOON");
  moon.shader = "L0NOLIGHTINGT0";
  moon.colour = 0xD8DCE8;
  Square(moon, V3{0, 0, -900}, V3{1, 0, 0}, V3{0, 1, 0}, 18.0, V3{0, 0, 1});
  out.push_back(moon);
  // A grey cloud deck high over the track, for the weather to show.
  GenMesh cloudy = NewMesh("CLOUDY", "CLOUDY");
  cloudy.shader = "L0NOLIGHTINGT0";
  cloudy.colour = 0xA0A0A4;
  const int a = cloudy.AddVertex(V3{-900, 400, -900}, V3{0, -1, 0}), b = cloudy.AddVertex(V3{900, 400, -900}, V3{0, -1, 0});
  const int c = cloudy.AddVertex(V3{900, 400, 900}, V3{0, -1, 0}), d = cloudy.AddVertex(V3{-900, 400, 900}, V3{0, -1, 0});
  cloudy.AddQuad(a, b, c, d, V3{0, -1, 0});
  out.push_back(cloudy);
  // The night lights: a pole with a lamp on top, in world coordinates.
  for (int k = 0; k < 2; ++k) {
    GenMesh lamp = NewMesh("NIGHTLIGHT" + std::to_string(k + 1), "NIGHTLAMP");
    lamp.shader = "L0NOLIGHTINGT0";
    lamp.colour = 0xFFE6A0;
    const V3 foot = NightLightFoot(m, k);
    Box(lamp, foot + V3{-0.15, 0, -0.15}, foot + V3{0.15, 8.0, 0.15});
    Box(lamp, foot + V3{-0.6, 8.0, -0.6}, foot + V3{0.6, 8.5, 0.6});
    out.push_back(lamp);
  }
  return out;
}

std::string SkySceneText(const TrackModel &m) {
  std::string out;
  // The skybox and its layers follow the camera (the lighting moves them every frame); the file
  // shows the day sky alone, and the lighting shows the others by the hour.
  out += "INSTANCE=SKYBOXI\n{\n  MOVEABLE=TRUE\n  MESHFILE=SKYBOX.VMH\n";
  for (const SkyLayer &l : kLayers) {
    out += std::string("  INSTANCE=") + l.name + "\n  {\n    MOVEABLE=TRUE\n";
    if (std::string(l.name) != "DAY") out += "    RENDER=FALSE\n";
    out += std::string("    MESHFILE=") + l.name + ".VMH\n  }\n";
  }
  out += "  INSTANCE=SUN\n  {\n    MOVEABLE=TRUE\n    MESHFILE=SUN.VMH\n  }\n";
  out += "  INSTANCE=MOON\n  {\n    MOVEABLE=TRUE\n    RENDER=FALSE\n    MESHFILE=MOON.VMH\n  }\n}\n";
  out += "INSTANCE=CLOUDY\n{\n  MOVEABLE=TRUE\n  RENDER=FALSE\n  MESHFILE=CLOUDY.VMH\n}\n";
  // The night lights start off; each lamp has a scene light of its own name.
  for (int k = 0; k < 2; ++k) {
    const std::string name = "NIGHTLIGHT" + std::to_string(k + 1);
    const V3 lamp = NightLightFoot(m, k) + V3{0, 8.0, 0};
    out += "INSTANCE=" + name + "\n{\n  RENDER=FALSE\n  MESHFILE=" + name + ".VMH\n}\n";
    Add(out, "LIGHT=%s\n{\n  TYPE=OMNI\n  COLOR=(255,230,160)\n  POS=(%s,%s,%s)\n  RANGE=(0,40)\n  ACTIVE=FALSE\n}\n",
        name.c_str(), Num(lamp.x, 2).c_str(), Num(lamp.y, 2).c_str(), Num(lamp.z, 2).c_str());
  }
  return out;
}

std::vector<SkyArchiveFile> SkyArchiveFiles() {
  // Set 1 is the one the sky starts with; set 0 is there too, so that a set picked at random
  // among the archive's sets (numbered from 0) is always found.
  std::vector<SkyArchiveFile> out;
  for (int set = 0; set <= 1; ++set) {
    // Stored as ".DDS", the form a stage looks for first, under the names the materials give.
    const std::string n = "00" + std::to_string(set) + ".DDS";
    out.push_back({"DYTEX" + n, Gradient(set ? 0x60A0F5 : 0x5896F0, set ? 0x9CC3EB : 0x96BEEB, 16, 64)});
    out.push_back({"SRTEX" + n, Gradient(set ? 0x5A6EA8 : 0x6478AA, 0xF0B482, 16, 64)});
    out.push_back({"SSTEX" + n, Gradient(set ? 0x50508C : 0x5A5A96, 0xF09664, 16, 64)});
  }
  return out;
}

bool WriteSkyArchive(const std::string &outDir) {
  const std::vector<SkyArchiveFile> files = SkyArchiveFiles();
  std::vector<MasPackItem> items;
  for (const SkyArchiveFile &f : files) {
    if (f.bytes.empty()) {
      fprintf(stderr, "zektool: the sky picture %s was not made\n", f.name.c_str());
      return false;
    }
    items.push_back({f.name.c_str(), f.bytes.data(), uint32_t(f.bytes.size())});
  }
  if (!MakeOutFolder(outDir, kSkyFolder)) return false;
  const std::string archive = OutPath(outDir, std::string(kSkyFolder) + "/SKIES_CENTRAL.ZEK");
  if (WriteMasFile(archive.c_str(), items.data(), int(items.size()), true) != 0) {
    fprintf(stderr, "zektool: cannot write the archive %s\n", archive.c_str());
    return false;
  }
  return true;
}

}  // namespace zekgen
