// Runs zektool registry on a small scene made in a scratch folder.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

// An axis-aligned box as an OBJ mesh, its faces wound as the mesh writer's boxes are.
std::string BoxObj(float x0, float y0, float z0, float x1, float y1, float z1, const char *material) {
  std::string text;
  for (int i = 0; i < 8; i++)
    text += "v " + std::to_string((i & 1) ? x1 : x0) + " " + std::to_string((i & 2) ? y1 : y0) + " " +
            std::to_string((i & 4) ? z1 : z0) + "\n";
  text += std::string("usemtl ") + material + "\n";
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto &f : faces) {
    text += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " + std::to_string(f[2] + 1) + "\n";
    text += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[2] + 1) + " " + std::to_string(f[3] + 1) + "\n";
  }
  return text;
}

class RegistryTool : public ToolRunTest {};

TEST_F(RegistryTool, PrintsTheGridTheCountsAndEveryObjectWithItsCells) {
  Write("wall.obj", BoxObj(0, 0, 0, 8, 2, 8, "wall"));
  Write("cone.obj", BoxObj(-0.25f, 0, -0.25f, 0.25f, 0.5f, 0.25f, "cone"));
  ASSERT_EQ(Tool("vmh make wall.obj WALL.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make cone.obj CONE.VMH"), 0) << err;
  Write("track.scn",
        "INSTANCE=Wall\n{\n  MESHFILE=WALL.VMH COLLTARGET=TRUE\n}\n"
        "INSTANCE=Cone1\n{\n  MOVEABLE=TRUE\n  MESHFILE=CONE.VMH\n  POS=(2.5,0,3.5)\n}\n"
        "INSTANCE=XFinish\n{\n  MESHFILE=CONE.VMH\n  RESPONSE=(VEHICLE,TIMING)\n}\n");
  ASSERT_EQ(Tool("registry track.scn --rate 3"), 0) << err;
  EXPECT_EQ(out.substr(0, out.find("object ")),
            "grid 0 1 0 1\n"
            "interval 130\n"
            "count cones 1\ncount posts 0\ncount signs 0\ncount wheels 68\ncount wings 34\ncount parts 136\n"
            "count shards 0\ncount meshes 1\ncount statics 1\n");
  EXPECT_NE(out.find("object cone 0 CONE1 2.5 0.25 3.5 0.433013 2,3\n"), std::string::npos) << out;
  // Less than a cell before min x: not outside.
  EXPECT_NE(out.find("object mesh 0 XFINISH 0 0.25 0 0.433013 0,0\n"), std::string::npos) << out;
  const size_t wall = out.find("object static 0 WALL 4 1 4 5.74456 0,0 0,1 ");
  ASSERT_NE(wall, std::string::npos) << out;
  EXPECT_NE(out.find(" 7,7 overflow\n", wall), std::string::npos) << out;

  ASSERT_EQ(Tool("registry track.scn"), 0) << err;
  EXPECT_NE(out.find("interval 20\n"), std::string::npos) << "the setting's default rate of 20";

  // A scene without static collision leaves the grid unsized.
  Write("bare.scn", "INSTANCE=Cone1\n{\n  MOVEABLE=TRUE\n  MESHFILE=CONE.VMH\n}\n");
  ASSERT_EQ(Tool("registry bare.scn --rate 40"), 0) << err;
  EXPECT_EQ(out.substr(0, out.find("count")), "grid unsized\ninterval 10\n");

  for (const char *bad : {"registry track.scn --rate 0", "registry track.scn --rate x", "registry", "registry a --pack"})
    EXPECT_EQ(Tool(bad), 1) << bad;
  EXPECT_NE(err.find("usage: zektool registry"), std::string::npos);
  EXPECT_EQ(Tool("registry missing.scn"), 1);
  EXPECT_NE(err.find("cannot load missing.scn"), std::string::npos) << err;
}

// Corner triggers: a wall of the scene like any other until corner markers are on; then a
// trigger mesh of the registry, filed as one, and no longer a static object.
TEST_F(RegistryTool, CornerTriggersAreMeshesWithCornerMarkersOn) {
  Write("wall.obj", BoxObj(0, 0, 0, 8, 2, 8, "wall"));
  Write("gate.obj", BoxObj(-0.5f, 0, -0.1f, 0.5f, 1, 0.1f, "gate"));
  ASSERT_EQ(Tool("vmh make wall.obj WALL.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make gate.obj GATE.VMH"), 0) << err;
  Write("track.scn",
        "INSTANCE=Wall\n{\n  MESHFILE=WALL.VMH COLLTARGET=TRUE\n}\n"
        "INSTANCE=XCornerL2\n{\n  MESHFILE=GATE.VMH COLLTARGET=TRUE\n}\n"
        "INSTANCE=XCornerRL3\n{\n  MESHFILE=GATE.VMH COLLTARGET=TRUE\n}\n"
        "INSTANCE=XCornerL7\n{\n  MESHFILE=GATE.VMH COLLTARGET=TRUE\n}\n");
  ASSERT_EQ(Tool("registry track.scn"), 0) << err;
  EXPECT_NE(out.find("count meshes 0\ncount statics 4\n"), std::string::npos) << out;
  ASSERT_EQ(Tool("registry track.scn --corners"), 0) << err;
  EXPECT_NE(out.find("count meshes 2\ncount statics 2\n"), std::string::npos) << out;
  // Filed by the middle and half the diagonal of the gate's box.
  EXPECT_NE(out.find("object mesh 0 XCORNERL2 0 0.5 0 0.714143 0,0 1,0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("object mesh 1 XCORNERRL3 0 0.5 0 0.714143 0,0 1,0\n"), std::string::npos) << out;
  // Not one of the eighteen: still a wall.
  EXPECT_NE(out.find("object static 1 XCORNERL7 "), std::string::npos) << out;
}

// --pack: the cone takes the velocity and spin; its record is class 1 type 1 with 26 bytes of
// payload, the list index first, the velocities in 1/64 and 1/128 with 32767 past the limits.
TEST_F(RegistryTool, PacksALooseObjectsStateRecord) {
  Write("wall.obj", BoxObj(0, 0, 0, 8, 2, 8, "wall"));
  Write("cone.obj", BoxObj(-0.25f, 0, -0.25f, 0.25f, 0.5f, 0.25f, "cone"));
  ASSERT_EQ(Tool("vmh make wall.obj WALL.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make cone.obj CONE.VMH"), 0) << err;
  Write("track.scn",
        "INSTANCE=Wall\n{\n  MESHFILE=WALL.VMH COLLTARGET=TRUE\n}\n"
        "INSTANCE=Cone1\n{\n  MOVEABLE=TRUE\n  MESHFILE=CONE.VMH\n  POS=(2.5,0,3.5)\n}\n"
        "INSTANCE=Shard1\n{\n  MOVEABLE=TRUE\n  MESHFILE=CONE.VMH\n}\n");
  ASSERT_EQ(Tool("registry track.scn --pack cone1 --velocity 1 -2 600 --spin 0.5 0 -300"), 0) << err;
  const size_t at = out.find("record ");
  ASSERT_NE(at, std::string::npos) << out;
  std::vector<int> bytes;
  {
    std::istringstream in(out.substr(at + 7, out.find('\n', at) - at - 7));
    std::string hex;
    while (in >> hex) bytes.push_back(std::stoi(hex, nullptr, 16));
  }
  ASSERT_EQ(bytes.size(), 34u) << out;
  const uint32_t header = uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | uint32_t(bytes[3]) << 24;
  EXPECT_EQ(header >> 29, 1u) << "class";
  EXPECT_EQ((header >> 18) & 63u, 1u) << "type: cones";
  EXPECT_EQ((header >> 8) & 1023u, 26u) << "length";
  const auto i16 = [&](int at) { return int16_t(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(i16(8), 0) << "list index";
  EXPECT_EQ(i16(8 + 14), 64);
  EXPECT_EQ(i16(8 + 16), -128);
  EXPECT_EQ(i16(8 + 18), 32767) << "beyond 511.98 m/s";
  EXPECT_EQ(i16(8 + 20), 64);
  EXPECT_EQ(i16(8 + 22), 0);
  EXPECT_EQ(i16(8 + 24), -32767) << "beyond 255.99 rad/s";

  EXPECT_EQ(Tool("registry track.scn --pack SHARD1 --velocity 0 0 0 --spin 0 0 0"), 1);
  EXPECT_NE(err.find("SHARD1 has no object-state record"), std::string::npos) << err;
  EXPECT_EQ(Tool("registry track.scn --pack WALL --velocity 0 0 0 --spin 0 0 0"), 1);
  EXPECT_NE(err.find("no loose object WALL"), std::string::npos) << err;
  for (const char *bad : {"registry track.scn --pack CONE1", "registry track.scn --pack CONE1 --velocity 1 2",
                          "registry track.scn --velocity 1 2 3 --spin 1 2 3",
                          "registry track.scn --pack CONE1 --velocity 1 2 x --spin 0 0 0"})
    EXPECT_EQ(Tool(bad), 1) << bad;
}

}  // namespace
