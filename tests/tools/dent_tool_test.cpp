// zektool dent: a fixture car's damage graphics driven by a script. The body is a flat plate of
// a known vertex grid (0.11 m apart), with a front wing and two debris pieces; its damage file
// limits every vertex to 0.2 m, those in one sphere to 0.05 m, and keeps moved vertices out of
// a force field below the plate.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/meshwriter.h"
#include "tests/tools/tool_run.h"

namespace {

const char kCar[] = "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07003_ZEK_Q9.car";
const uint32_t kPaint = 0x80102030u;  // the plate's own colour, alpha 0x80

const char kCas[] =
    "SEARCHPATH=GameData\\shared\n"
    "INSTANCE=SLOT<ID>\n{\n  MOVEABLE=TRUE\n  MESHFILE=PLATE.VMH\n"
    "  INSTANCE=FWING\n  {\n    MOVEABLE=TRUE\n    MESHFILE=WING.VMH\n    POS=(0,0,-1.5)\n  }\n"
    "  INSTANCE=DEBRIS0\n  {\n    MOVEABLE=TRUE\n    MESHFILE=LAMP.VMH\n    POS=(0.4,0.3,-1.2)\n  }\n"
    "  INSTANCE=DEBRIS1\n  {\n    MOVEABLE=TRUE\n    MESHFILE=LAMP.VMH\n    POS=(-0.4,0.3,-1.2)\n  }\n"
    "}\n";

const char kDamage[] =
    "DefaultLimit=0.2\n"
    "RestrictionLimit=0.05\nRestrictionSphere=(0.44,0.5,-0.66,0.1)\n"
    "ForceFieldSphere=(-0.44,0.4,0.66,0.08)\n";

// One vertex as "vertices K" prints it.
struct Vtx {
  float rest[3], at[3], normal[3];
  uint32_t colour;
  float Offset() const {
    return std::sqrt((at[0] - rest[0]) * (at[0] - rest[0]) + (at[1] - rest[1]) * (at[1] - rest[1]) +
                     (at[2] - rest[2]) * (at[2] - rest[2]));
  }
};

class DentTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    std::error_code ec;
    std::filesystem::copy(std::string(ZEK_FIXTURES) + "/catalogue", P("data"), std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(WriteMasFile(P("data/gfx.zek").c_str(), nullptr, 0, false), 0);
    const std::string shared = P("data/GameData/shared/");
    // The plate: 11 x 17 vertices at y 0.5, every triangle facing up.
    {
      MeshWriter w;
      w.SetName("PLATE");
      const int s = w.AddSection(w.AddMaterial("PAINT"), false);
      for (int j = 0; j < 17; ++j)
        for (int i = 0; i < 11; ++i) {
          MeshWriterVertex v;
          v.position[0] = -0.55f + 0.11f * float(i);
          v.position[1] = 0.5f;
          v.position[2] = -0.88f + 0.11f * float(j);
          v.normal[1] = 1.0f;
          v.colour[0] = kPaint;
          w.AddVertex(s, v);
        }
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 10; ++i) {
          const int a = j * 11 + i, b = a + 1, c = a + 12, d = a + 11;
          w.AddTriangle(s, a, b, c);
          w.AddTriangle(s, a, c, d);
        }
      ASSERT_EQ(w.Write((shared + "PLATE.VMH").c_str(), false), 0);
    }
    for (const char *name : {"WING", "LAMP"}) {
      MeshWriter w;
      w.SetName(name);
      const int s = w.AddSection(w.AddMaterial("TRIM"), false);
      const float lo[3] = {-0.2f, -0.05f, -0.1f}, hi[3] = {0.2f, 0.05f, 0.1f};
      for (int i = 0; i < 8; i++) {
        MeshWriterVertex v;
        v.position[0] = (i & 1) ? hi[0] : lo[0];
        v.position[1] = (i & 2) ? hi[1] : lo[1];
        v.position[2] = (i & 4) ? hi[2] : lo[2];
        w.AddVertex(s, v);
      }
      static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
      for (const auto &f : faces) {
        w.AddTriangle(s, f[0], f[1], f[2]);
        w.AddTriangle(s, f[0], f[2], f[3]);
      }
      ASSERT_EQ(w.Write((shared + name + ".VMH").c_str(), false), 0);
    }
    Write("data/GameData/shared/ZEK_Q9.CAS", kCas);
    Write("data/GameData/shared/ZEK_Q9.HDC", "[GENERAL]\nMass=600.0\nDamageFile=DENT\n");
    Write("data/GameData/shared/DENT.DMG", kDamage);
  }

  // Runs a script; the output split at each echoed line ("> line"), in order.
  std::vector<std::string> Dent(const std::string &script, int want = 0) {
    Write("script.txt", script);
    EXPECT_EQ(Tool(std::string("dent data '") + kCar + "' script.txt"), want) << err;
    std::vector<std::string> blocks;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("> ", 0) == 0) blocks.emplace_back();
      else if (!blocks.empty()) blocks.back() += line + "\n";
    }
    return blocks;
  }

  static std::vector<Vtx> Vertices(const std::string &block) {
    std::vector<Vtx> out;
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line)) {
      Vtx v;
      if (sscanf(line.c_str(), "vertex %f %f %f at %f %f %f normal %f %f %f colour %x", &v.rest[0], &v.rest[1],
                 &v.rest[2], &v.at[0], &v.at[1], &v.at[2], &v.normal[0], &v.normal[1], &v.normal[2], &v.colour) == 10)
        out.push_back(v);
    }
    return out;
  }

  // The line of a block that starts with the prefix.
  static std::string Line(const std::string &block, const std::string &prefix) {
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) return line;
    return "";
  }
};

float Dist(const float a[3], float x, float y, float z) {
  return std::sqrt((a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z));
}

TEST_F(DentTool, DentsShadePiecesComeOffTheStatePacksAndTheDamageIsSaved) {
  const std::vector<std::string> b = Dent(
      "impact 5 0 0.5 0 0 0 0.1\n"           // 0
      "vertices 0\n"                          // 1
      "evaluate 3\n"                          // 2
      "vertices 0\n"                          // 3
      "evaluate 6\n"                          // 4
      "impact 7 0 0.5 0 0 -0.5 0\n"           // 5
      "ease 8\n"                              // 6
      "restore 9\n"                           // 7
      "impact 10 0.44 0.5 -0.66 0 -0.3 0\n"   // 8
      "impact 10 -0.44 0.5 0.66 0 -0.3 0\n"   // 9
      "vertices 0\n"                          // 10
      "detach 4\n"                            // 11
      "piece 4\n"                             // 12
      "attach 4\n"                            // 13
      "piece 4\n"                             // 14
      "detach 6\n"                            // 15
      "detach 14\n"                           // 16
      "wheel 0 1 0 24 0\n"                    // 17
      "pack\n"                                // 18
      "wheel 0 0 0 0 0\n"                     // 19
      "exhaust 1 0 0 0\n"                     // 20
      "pack\n"                                // 21
      "exhaust 0 0 0 1\n"                     // 22
      "pack\n"                                // 23
      "point 3 2 5 0 0 0 1 0 0\n"             // 24
      "pack\n"                                // 25
      "save snap.bin\n");                     // 26
  ASSERT_EQ(b.size(), 27u) << out << err;
  EXPECT_EQ(out.rfind("parts 4\n", 0), 0u) << "the body, the wing and both pieces dent";

  // The push of 0.1 m along z: the vertex at the point by 0.1, one 0.11 m away by 0.05, none
  // 0.22 m away or farther. Moved vertices take the damage colour with their alpha kept.
  std::vector<Vtx> v = Vertices(b[1]);
  ASSERT_EQ(v.size(), 187u);
  int checked = 0;
  for (const Vtx &x : v) {
    const float d = Dist(x.rest, 0.0f, 0.5f, 0.0f);
    const float want = d < 0.001f ? 0.1f : std::fabs(d - 0.11f) < 0.001f ? 0.05f : 0.0f;
    if (want > 0.0f || d > 0.219f) {
      EXPECT_NEAR(x.Offset(), want, 1e-5f) << d;
    }
    checked += want > 0.0f ? 1 : 0;
    EXPECT_EQ(x.colour, x.Offset() > 0.0f ? 0x80A0A0A0u : kPaint);
  }
  EXPECT_EQ(checked, 5);
  // (The grid's float positions put the vertices 0.22 m to the left a hair inside the reach.)
  EXPECT_EQ(Line(b[0], "part 0").rfind("part 0 events 1 time 5 moved ", 0), 0u);
  EXPECT_NE(Line(b[0], "part 0").find(" max 0.1"), std::string::npos);
  // Back before the impact every vertex is at rest with its own colour and normal; after it
  // the dent is back.
  EXPECT_EQ(Line(b[2], "part 0"), "part 0 events 1 time 3 moved 0 max 0");
  for (const Vtx &x : Vertices(b[3])) {
    EXPECT_EQ(x.colour, kPaint);
    EXPECT_EQ(x.normal[1], 1.0f);
  }
  EXPECT_EQ(Line(b[4], "part 0").substr(22), Line(b[0], "part 0").substr(22)) << b[4];
  // A deep push stops at the 0.2 m limit, eases back to 7.5 cm and is restored.
  float most = 1.0f;
  ASSERT_EQ(sscanf(Line(b[5], "part 0").c_str(), "part 0 events 2 time 7 moved %*d max %f", &most), 1);
  EXPECT_FLOAT_EQ(most, 0.2f);
  ASSERT_EQ(sscanf(Line(b[6], "part 0").c_str(), "part 0 events 3 time 8 moved %*d max %f", &most), 1);
  EXPECT_LE(most, 0.075f + 1e-6f);
  EXPECT_EQ(Line(b[7], "part 0"), "part 0 events 4 time 9 moved 0 max 0");
  // The restriction sphere holds its vertices to 0.05 m; the force field keeps moved vertices
  // out. A dent downwards tilts the faces: a moved vertex off the point takes their normal.
  bool tilted = false, limited = false;
  for (const Vtx &x : Vertices(b[10])) {
    if (Dist(x.rest, 0.44f, 0.5f, -0.66f) < 0.1f) {
      EXPECT_LE(x.Offset(), 0.05f + 1e-6f);
      limited |= x.Offset() > 0.049f;
    }
    if (x.Offset() > 0.0f) {
      EXPECT_GE(Dist(x.at, -0.44f, 0.4f, 0.66f), 0.08f - 1e-5f);
    }
    if (x.Offset() > 0.0f && x.normal[1] < 0.999f) {
      tilted = true;
      EXPECT_NEAR(x.normal[0] * x.normal[0] + x.normal[1] * x.normal[1] + x.normal[2] * x.normal[2], 1.0f, 1e-5f);
    }
  }
  EXPECT_TRUE(tilted);
  EXPECT_TRUE(limited);

  // The wing comes off out of sight and goes back under the root where it was loaded.
  EXPECT_EQ(Line(b[11], "pieces"), "pieces 0 0 0 0 1 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(Line(b[12], "piece"), "piece 4 parent - at 0 -3.40282e+38 -1.5");
  EXPECT_EQ(Line(b[14], "piece"), "piece 4 parent SLOT000 at 0 0 -1.5");
  EXPECT_EQ(Line(b[15], "pieces"), "pieces 0 0 0 0 0 0 1 0 0 0 0 0 0 0");
  EXPECT_EQ(Line(b[16], "pieces"), "pieces 0 0 0 0 0 0 1 0 0 0 0 0 0 0") << "a piece outside 0..13 changes nothing";

  // The visual state: wheel 0 in byte 3, the exhaust in byte 6, the effect points after it.
  EXPECT_EQ(Line(b[18], "pack"), "pack 000000f80000000000000000000000000000 length 6");
  EXPECT_EQ(Line(b[21], "pack"), "pack 000000000000030000000000000000000000 length 18");
  EXPECT_EQ(Line(b[23], "pack"), "pack 000000000000c00000000000000000000000 length 18");
  EXPECT_EQ(Line(b[25], "pack"), "pack 000000000000c02508000000400000000000 length 18");

  // A fresh car takes the saved damage: the same parts and pieces. An edited snapshot whose
  // body holds 21 events restores the body undamaged and says so.
  const std::string saved = Read("snap.bin");
  ASSERT_EQ(saved.size(), 8021u);
  std::string edited = saved;
  edited[56] = 21;
  Write("edited.bin", edited);
  const std::vector<std::string> r = Dent("load snap.bin\nload edited.bin\nbogus 1\n", 1);
  ASSERT_EQ(r.size(), 3u) << out;
  auto untimed = [](std::string block) {
    std::string out;
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line)) {
      const size_t t = line.find(" time ");
      if (t != std::string::npos) line.erase(t, line.find(" moved") - t);
      out += line + "\n";
    }
    return out;
  };
  EXPECT_EQ(untimed(r[0]), untimed(b[26]));
  EXPECT_NE(Line(r[0], "part 0").find("events 6"), std::string::npos) << r[0];
  EXPECT_EQ(Line(r[1], "part 0"), "part 0 events 0 time 0 moved 0 max 0");
  EXPECT_EQ(Line(r[1], "part 1"), Line(r[0], "part 1"));
  EXPECT_NE(err.find("The saved damage of piece 0 is broken (21 events)"), std::string::npos) << err;
  EXPECT_NE(err.find("script.txt line 3: cannot run \"bogus\""), std::string::npos) << err;
}

}  // namespace
