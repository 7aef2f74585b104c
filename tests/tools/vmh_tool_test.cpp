// Runs zektool's vmh and scene verbs on small meshes and scene files made in a scratch folder.
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

// A ground quad of "road" and one triangle of "wall" over the same corners.
const char kGround[] =
    "# ground\n"
    "v 0 0 0\n"
    "v 4 0 0\n"
    "v 4 0 2\n"
    "v 0 0 2\n"
    "usemtl road\n"
    "f 1 2 3\n"
    "f 1/1 3/3/3 4//4\n"
    "usemtl wall\n"
    "f 1 2 -1\n";

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int CountPrefix(const std::vector<std::string> &lines, const std::string &prefix) {
  int n = 0;
  for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

class VmhTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    if (HasFatalFailure()) return;
    Write("ground.obj", kGround);
  }
};

}  // namespace

TEST_F(VmhTool, MakeThenDumpReadsBackWhatWasWritten) {
  ASSERT_EQ(Tool("vmh make ground.obj GROUND.VMH"), 0) << err;
  EXPECT_EQ(out, "GROUND.VMH: 2 sections, 3 triangles, 7 vertices\n");
  ASSERT_EQ(Tool("vmh dump GROUND.VMH --triangles"), 0) << err;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 1u + 1 + 8 + 2 + 2 + 3) << out;
  EXPECT_EQ(lines[0], "version VORTEL_VMH_2.10");
  EXPECT_EQ(lines[1].rfind("mesh GROUND radius ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" sections 2 triangles 3 vertices 7"), std::string::npos) << lines[1];
  EXPECT_EQ(CountPrefix(lines, "corner "), 8);
  for (int c = 2; c < 10; c++) EXPECT_NE(lines[c].find(" 0 "), std::string::npos) << lines[c];  // a flat box
  // Sections in order of first use, faces in file order, 64-byte vertices.
  EXPECT_EQ(lines[10], "section 0 flags 0x20080140 vertices 4 indices 6 stride 64 material ROAD");
  EXPECT_EQ(lines[11], "section 1 flags 0x20080140 vertices 3 indices 3 stride 64 material WALL");
  EXPECT_EQ(lines[12], "material ROAD flags 0x3 blend 2 1 shaders L0NOLIGHTING L1USEVERTEXONLY L2USEVERTEXPIXEL stages 0");
  EXPECT_EQ(lines[13].rfind("material WALL ", 0), 0u);
  // (p0 - p1) x (p2 - p1) points up: dominant axis +y.
  EXPECT_EQ(lines[14], "triangle 0 0 1 2 axis 2 centroid 2.66667 0 0.666667 radius 2.74874 material ROAD");
  EXPECT_EQ(lines[15], "triangle 1 0 2 3 axis 2 centroid 1.33333 0 1.33333 radius 2.74874 material ROAD");
  EXPECT_EQ(lines[16].rfind("triangle 2 0 1 2 axis 2 centroid 1.33333 0 0.666667 ", 0), 0u) << lines[16];
  EXPECT_NE(lines[16].find("material WALL"), std::string::npos);

  ASSERT_EQ(Tool("vmh make ground.obj OLD.VMH --older"), 0) << err;
  ASSERT_EQ(Tool("vmh dump old.vmh"), 0) << err;
  const std::vector<std::string> older = Lines(out);
  EXPECT_EQ(older[0], "version VORTEL_VMH_2.02");
  EXPECT_EQ(older[12], "material ROAD flags 0x3 blend 2 1 shaders N000 N001 N002 stages 0");
  EXPECT_EQ(older.size(), 14u);
}

TEST_F(VmhTool, BadInputsAreRefusedWithAReason) {
  const struct {
    const char *obj;
    const char *message;
  } table[] = {
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "only triangles are read"},
      {"v 0 0 0\nf 1 2 3\n", "vertex 2 does not exist"},
      {"v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 -4\n", "vertex -4 does not exist"},
      {"v 0 0\n", "a vertex needs three coordinates"},
      {"v 0 x 0\n", "bad coordinate x"},
      {"usemtl a b\n", "usemtl takes one name"},
  };
  for (const auto &row : table) {
    Write("bad.obj", row.obj);
    EXPECT_NE(Tool("vmh make bad.obj BAD.VMH"), 0) << row.obj;
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    EXPECT_FALSE(Exists("BAD.VMH"));
  }
  Write("long.obj", "usemtl " + std::string(64, 'm') + "\n");
  EXPECT_NE(Tool("vmh make long.obj L.VMH"), 0);
  EXPECT_NE(err.find("material name longer than 63 characters"), std::string::npos);
  EXPECT_NE(Tool("vmh make nosuch.obj X.VMH"), 0);
  EXPECT_NE(err.find("cannot read nosuch.obj"), std::string::npos);
  EXPECT_NE(Tool("vmh make ground.obj"), 0);
  EXPECT_NE(err.find("usage: zektool vmh"), std::string::npos);

  // The loader's message for a file it refuses.
  ASSERT_EQ(Tool("vmh make ground.obj GOOD.VMH"), 0);
  std::string cut = Read("GOOD.VMH");
  Write("CUT.VMH", cut.substr(0, 600));  // into the mesh block
  EXPECT_EQ(Tool("vmh dump CUT.VMH"), 1);
  EXPECT_EQ(err, "zektool: Error reading mesh from VMH file CUT.VMH\n");
  Write("TEXT.VMH", std::string(200, 'x'));
  EXPECT_EQ(Tool("vmh dump TEXT.VMH"), 1);
  EXPECT_NE(err.find("Wrong VMH version ("), std::string::npos) << err;
  EXPECT_EQ(Tool("vmh dump NONE.VMH"), 1);
  EXPECT_EQ(err, "zektool: Error loading mesh file NONE.VMH to memory\n");
  EXPECT_EQ(out, "");
}

TEST_F(VmhTool, SceneInfoPrintsTheTreeFromFoldersAndArchives) {
  std::filesystem::create_directories(folder + "/Track");
  ASSERT_EQ(Tool("vmh make ground.obj Track/ROAD.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make ground.obj PACKED.VMH"), 0) << err;
  ASSERT_EQ(Tool("mas pack Track/PACK.MAS PACKED.VMH"), 0) << err;
  Write("Track/track.scn",
        "MASFILE=\"Track\\PACK.MAS\"\n"
        "VIEW=Main\n{\n  VIEW=Mirror\n  {\n  }\n}\n"
        "INSTANCE=Road\n{\n"
        "  MESHFILE=ROAD.VMH HATTARGET=TRUE LODIN=(5) LODOUT=(500)\n"
        "  SPECIAL2=(7)\n"
        "  INSTANCE=Kerb\n  {\n    MESHFILE=PACKED.VMH\n    POS=(1,2,3)\n  }\n"
        "}\n"
        "INSTANCE=Car\n{\n  MOVEABLE=TRUE\n  MESHFILE=PACKED.VMH\n  LIGHT=Lamp\n  {\n  }\n}\n");
  ASSERT_EQ(Tool("scene info Track/track.scn --path Track"), 0) << err;
  EXPECT_EQ(out,
            "instance CAR depth 0 flags 0x100050 tag1 0 tag2 0 pos 0 0 0\n"
            "mesh PACKED sections 2 triangles 3 vertices 7 lodin 0 lodout 100000 flags 0x20\n"
            "instance ROAD depth 0 flags 0x211048 tag1 0 tag2 7 pos 0 0 0\n"
            "mesh ROAD sections 2 triangles 3 vertices 7 lodin 5 lodout 500 flags 0x400020\n"
            "instance KERB depth 1 flags 0x40 tag1 0 tag2 0 pos 1 2 3\n"
            "mesh PACKED sections 2 triangles 3 vertices 7 lodin 0 lodout 100000 flags 0x20\n"
            "skipped VIEW 2\n"
            "skipped LIGHT 1\n"
            "lasterror 0 \n");

  // Without the track's folder the mesh is not found; what was built before is printed.
  EXPECT_EQ(Tool("scene info Track/track.scn"), 1);
  EXPECT_EQ(out, "skipped VIEW 2\nlasterror -1 Error loading mesh file ROAD.VMH to memory\n");
  EXPECT_NE(err.find("cannot load Track/track.scn"), std::string::npos);
  EXPECT_EQ(Tool("scene info Track/track.scn --path NoSuch"), 1);
  EXPECT_EQ(err, "zektool: Search path NoSuch does not exist\n");
  EXPECT_EQ(Tool("scene info missing.scn"), 1);
  EXPECT_NE(out.find("lasterror -1 Error opening scene file name missing.scn"), std::string::npos);
  EXPECT_EQ(Tool("scene info a.scn --path"), 1);
  EXPECT_NE(err.find("usage: zektool scene info"), std::string::npos);
}
