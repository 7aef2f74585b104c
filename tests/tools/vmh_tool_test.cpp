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

// Each line must end in a newline to count: text after the last one is dropped, and blank lines
// are kept. "a\n\nb" gives "a" and "". The line counts in the tests rest on this.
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
  // Searching backwards from position 0 can match only at the start of the line, so a prefix that
  // turns up later in the line adds nothing.
  for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

class VmhTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // mesh would be written even though the scratch folder's set-up had failed.
    if (HasFatalFailure()) return;
    Write("ground.obj", kGround);
  }
};

}  // namespace

TEST_F(VmhTool, MakeThenDumpReadsBackWhatWasWritten) {
  // Corners are shared within a material but not across materials: the two road faces use 4
  // vertices and the wall face 3 of its own, which makes 7. The face forms 1/1, 3/3/3 and 4//4 are
  // accepted though the file has no texture coordinates or normals, and -1 counts back from the
  // latest vertex, here the fourth.
  ASSERT_EQ(Tool("vmh make ground.obj GROUND.VMH"), 0) << err;
  EXPECT_EQ(out, "GROUND.VMH: 2 sections, 3 triangles, 7 vertices\n");
  ASSERT_EQ(Tool("vmh dump GROUND.VMH --triangles"), 0) << err;
  const std::vector<std::string> lines = Lines(out);
  // One version line, one mesh line, 8 corners, 2 sections, 2 materials and 3 triangles: 17 lines,
  // at the fixed indices used below.
  ASSERT_EQ(lines.size(), 1u + 1 + 8 + 2 + 2 + 3) << out;
  EXPECT_EQ(lines[0], "version VORTEL_VMH_2.10");
  EXPECT_EQ(lines[1].rfind("mesh GROUND radius ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" sections 2 triangles 3 vertices 7"), std::string::npos) << lines[1];
  EXPECT_EQ(CountPrefix(lines, "corner "), 8);
  for (int c = 2; c < 10; c++) EXPECT_NE(lines[c].find(" 0 "), std::string::npos) << lines[c];  // a flat box
  // Sections in order of first use, faces in file order, 64-byte vertices.
  EXPECT_EQ(lines[10], "section 0 flags 0x20080140 vertices 4 indices 6 stride 64 material ROAD");
  EXPECT_EQ(lines[11], "section 1 flags 0x20080140 vertices 3 indices 3 stride 64 material WALL");
  EXPECT_EQ(lines[12], "material ROAD flags 0x1 blend 2 1 shaders L0NOLIGHTING L1USEVERTEXONLY L2USEVERTEXPIXEL stages 0");
  EXPECT_EQ(lines[13].rfind("material WALL ", 0), 0u);
  // (p0 - p1) x (p2 - p1) points up: dominant axis +y.
  EXPECT_EQ(lines[14], "triangle 0 0 1 2 axis 2 centroid 2.66667 0 0.666667 radius 2.74874 material ROAD");
  // Corners (0,0,0), (4,0,2) and (0,0,2) average to 4/3, 0, 4/3. The radius is the distance to the
  // farthest corner, (4,0,2): the square root of 2.66667² + 0.66667² is 2.74874.
  EXPECT_EQ(lines[15], "triangle 1 0 2 3 axis 2 centroid 1.33333 0 1.33333 radius 2.74874 material ROAD");
  // Indices start again at 0 in each section, so the wall's 0 1 2 are the file's vertices 1, 2 and
  // 4, with the centroid at 4/3, 0, 2/3.
  EXPECT_EQ(lines[16].rfind("triangle 2 0 1 2 axis 2 centroid 1.33333 0 0.666667 ", 0), 0u) << lines[16];
  EXPECT_NE(lines[16].find("material WALL"), std::string::npos);

  ASSERT_EQ(Tool("vmh make ground.obj OLD.VMH --older"), 0) << err;
  // The file was made as OLD.VMH; asking for old.vmh checks that a name in another case still
  // finds it.
  ASSERT_EQ(Tool("vmh dump old.vmh"), 0) << err;
  const std::vector<std::string> older = Lines(out);
  EXPECT_EQ(older[0], "version VORTEL_VMH_2.02");
  EXPECT_EQ(older[12], "material ROAD flags 0x1 blend 2 1 shaders N000 N001 N002 stages 0");
  // Without --triangles the three triangle lines are missing: 17 - 3 = 14.
  EXPECT_EQ(older.size(), 14u);
}

TEST_F(VmhTool, BadInputsAreRefusedWithAReason) {
  // Each row has one fault and the message that must name it. In the second row vertex 1 exists,
  // so 2 is the first one reported; in the third, -1 to -3 reach the three vertices and -4 goes
  // one past the first.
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
    // Holds for every row, so a refused input must not leave even a partial mesh behind.
    EXPECT_FALSE(Exists("BAD.VMH"));
  }
  // 64 characters, one more than the longest name allowed.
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
  // The first 600 bytes keep the version intact, so the failure comes from the mesh data; the file
  // of x below fails earlier, at the version.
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
  // Both views stand before the first INSTANCE in the scene file, so the failed load further down
  // still prints them, and the two runs can share this text. Mirror is nested in Main but listed
  // like any other view.
  const std::string kViews =
      "view Main flags 0x460 viewport 0 0 0 0 fov 1.30907 1.30907 clip 1 1000 clear 0x484848 pos 0 0 0\n"
      "view Mirror flags 0x460 viewport 0 0 0 0 fov 1.30907 1.30907 clip 1 1000 clear 0x484848 pos 0 0 0\n";
  // Instances do not come out in file order: CAR precedes ROAD, while KERB follows its parent at
  // depth 1. SPECIAL2=(7) shows as tag2 7, and meshes without LODIN and LODOUT get 0 and 100000.
  // Lamp is written inside Car but listed among the scene's lights.
  EXPECT_EQ(out,
            "instance CAR depth 0 flags 0x100050 tag1 0 tag2 0 pos 0 0 0\n"
            "mesh PACKED sections 2 triangles 3 vertices 7 lodin 0 lodout 100000 flags 0x20\n"
            "instance ROAD depth 0 flags 0x211048 tag1 0 tag2 7 pos 0 0 0\n"
            "mesh ROAD sections 2 triangles 3 vertices 7 lodin 5 lodout 500 flags 0x400020\n"
            "instance KERB depth 1 flags 0x40 tag1 0 tag2 0 pos 1 2 3\n"
            "mesh PACKED sections 2 triangles 3 vertices 7 lodin 0 lodout 100000 flags 0x20\n" +
                kViews +
                "light DefaultDirLight type 2 flags 0x601 colour 1 1 1 1 dir 0.838444 0 -0.544988 pos 0 1 0 range 1\n"
                "light Lamp type 0 flags 0x401 colour 0 0 0 1 dir 0 1 0 pos 0 1 0 range 1\n"
                "lasterror 0 \n");

  // Without the track's folder the mesh is not found; what was built before is printed.
  EXPECT_EQ(Tool("scene info Track/track.scn"), 1);
  // The load stops at ROAD.VMH, the first mesh it needs, so no instance is listed, nor is Lamp,
  // which comes later in the file.
  EXPECT_EQ(out, kViews +
                     "light DefaultDirLight type 2 flags 0x601 colour 1 1 1 1 dir 0.838444 0 -0.544988 pos 0 1 0 range 1\n"
                     "lasterror -1 Error loading mesh file ROAD.VMH to memory\n");
  EXPECT_NE(err.find("cannot load Track/track.scn"), std::string::npos);
  EXPECT_EQ(Tool("scene info Track/track.scn --path NoSuch"), 1);
  EXPECT_EQ(err, "zektool: Search path NoSuch does not exist\n");
  EXPECT_EQ(Tool("scene info missing.scn"), 1);
  EXPECT_NE(out.find("lasterror -1 Error opening scene file name missing.scn"), std::string::npos);
  EXPECT_EQ(Tool("scene info a.scn --path"), 1);
  EXPECT_NE(err.find("usage: zektool scene info"), std::string::npos);
}

// A "refl" material shows the reflection mapper the scene file names; scene info lists it.
TEST_F(VmhTool, ReflectiveMaterialAndItsMapper) {
  // The name after refl has to match the scene's REFLECTIONMAPPER block, here ChromeMap.
  Write("chrome.mtl", "newmtl Trim_RREFLECT\nKd 0.5 0.5 0.5\nrefl ChromeMap\n");
  Write("trim.obj", "mtllib chrome.mtl\nv 0 0 0\nv 4 0 0\nv 4 2 0\nusemtl Trim_RREFLECT\nf 1 2 3\n");
  ASSERT_EQ(Tool("vmh make trim.obj TRIM.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh dump TRIM.VMH"), 0) << err;
  EXPECT_NE(out.find("stages 2"), std::string::npos) << out;
  Write("shiny.scn", "INSTANCE=Trim\n{\n  MESHFILE=TRIM.VMH\n}\n"
                     "REFLECTIONMAPPER=ChromeMap\n{\n  TYPE=CUBIC\n  TEXTURESIZE=(64)\n  UPDATERATE=(0.25)\n"
                     "  STATICSWITCH=(30)\n  REFLECTOR=Trim\n}\n"
                     "REFLECTIONMAPPER=Dome\n{\n  TYPE=SPHERICAL\n}\n");
  ASSERT_EQ(Tool("scene info shiny.scn"), 0) << err;
  // ChromeMap repeats the size, rate and switch given in the scene; Dome gives only its type and
  // so shows the defaults 128, 1 and 100. The leading newline ties the match to the start of a
  // line.
  EXPECT_NE(out.find("\nmapper ChromeMap index 0 kind 8 size 64 rate 0.25 switch 30 target -\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\nmapper Dome index 1 kind 4 size 128 rate 1 switch 100 target -\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
}

// Material libraries give the sections their colours; below full opacity they blend, and the
// blended mesh is drawn from the far end of its queue.
TEST_F(VmhTool, MaterialLibrariesColourAndBlend) {
  Write("colours.mtl",
        "newmtl road\nKd 0.2 0.4 0.6\nKa 0.1 0.1 0.1\n# a comment\nnewmtl glass\nKd 1 1 1\nd 0.5\nnewmtl unused\nd 0.1\n");
  Write("glass.obj", "mtllib colours.mtl\nv 0 0 0\nv 4 0 0\nv 4 2 0\nusemtl glass\nf 1 2 3\n");
  Write("road.obj", "mtllib colours.mtl\nv 0 0 0\nv 4 0 0\nv 4 0 2\nusemtl road\nf 1 2 3\n");
  ASSERT_EQ(Tool("vmh make road.obj ROAD.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh make glass.obj GLASS.VMH"), 0) << err;
  ASSERT_EQ(Tool("vmh dump ROAD.VMH"), 0) << err;
  EXPECT_NE(out.find("material ROAD flags 0x1 blend 2 1 "), std::string::npos) << out;
  ASSERT_EQ(Tool("vmh dump GLASS.VMH"), 0) << err;
  // Opacity 0.5 adds 0x20 to the flags and changes the blend pair from 2 1 to 5 6; the road, with
  // no d line, stays opaque.
  EXPECT_NE(out.find("material GLASS flags 0x21 blend 5 6 "), std::string::npos) << out;

  const struct {
    const char *mtl;
    const char *message;
  } table[] = {
      {"Kd 1 1 1\n", "Kd before any newmtl"},
      {"newmtl a\nKd 1 1\n", "Kd takes 3 numbers"},
      {"newmtl a\nd x\n", "d takes 1 numbers"},
      {"newmtl\n", "newmtl takes one name"},
      {"newmtl a\nrefl\n", "refl takes one reflection mapper name"},
  };
  // The mesh file holds only the library's name and one valid vertex, so a refusal can come only
  // from the library.
  for (const auto &row : table) {
    Write("bad.mtl", row.mtl);
    Write("bad.obj", "mtllib bad.mtl\nv 0 0 0\n");
    EXPECT_NE(Tool("vmh make bad.obj BAD.VMH"), 0) << row.mtl;
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
  }
  Write("gone.obj", "mtllib nosuch.mtl\n");
  EXPECT_NE(Tool("vmh make gone.obj BAD.VMH"), 0);
  EXPECT_NE(err.find("cannot read the material library nosuch.mtl"), std::string::npos) << err;

  // One frame of a scene of both meshes: the glass (blended, depth tested) in queue 2, its
  // section in bucket 3; the road in queue 0 and bucket 2; the omni light chosen for nothing
  // lit. Keys are squared distances to the mesh centres.
  Write("pair.scn",
        "VIEW=Main\n{\n  SIZE=(1,1)\n  CLIPPLANES=(0.5,100)\n}\n"
        "VIEW=Spare\n{\n}\n"
        "INSTANCE=Road\n{\n  MESHFILE=ROAD.VMH\n}\n"
        "INSTANCE=Pane\n{\n  MESHFILE=GLASS.VMH\n}\n");
  // The view is named Main in the scene; main must select it all the same.
  ASSERT_EQ(Tool("scene frame pair.scn --view main --eye 2 1 -10 --screen 640 480"), 0) << err;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 7u) << out;
  // With SIZE=(1,1) the view fills the 640 by 480 screen, giving centre 320 240 and aspect 640 /
  // 480 = 1.33333. The wider angle follows from the other one: 2 atan(1.33333 tan(1.30907 / 2)) is
  // about 1.593. Spare has no SIZE and keeps an empty viewport.
  EXPECT_EQ(lines[0].rfind("view Main flags 0x468 viewport 0 0 640 480 centre 320 240 aspect 1.33333 fov 1.593", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find(" 1.30907 clip 0.5 100 eye 2 1 -10"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("view Spare flags 0x460 viewport 0 0 0 0 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("draw Main 0 ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(" ROAD ROAD"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].rfind("draw Main 2 ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "bucket Main 2 L0NOLIGHTING ROAD 1");
  EXPECT_EQ(lines[5], "bucket Main 3 L0NOLIGHTING GLASS 1");
  EXPECT_EQ(lines[6], "lasterror 0 ");

  // The spatial tree's cells and visits; a view of no area draws nothing.
  ASSERT_EQ(Tool("scene frame pair.scn --eye 2 1 -10 --tree --lod 2"), 0) << err;
  // (The boxes of the two triangles reach below z 0: their corner is in the second row.)
  EXPECT_NE(out.find("\ncell 0 1 ROAD PANE\n"), std::string::npos) << out;
  // The pane stands in the plane z 0 while the road reaches z 2, so this cell holds the road
  // alone.
  EXPECT_NE(out.find("\ncell 3 3 ROAD\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ntreevisits 1\n"), std::string::npos) << out;  // the view of no area visits nothing
  // A view that exists but has no area is a success with no draw lines; a name the scene does not
  // have, as in the next case, is an error.
  ASSERT_EQ(Tool("scene frame pair.scn --view SPARE"), 0) << err;
  EXPECT_EQ(out.find("draw "), std::string::npos) << out;

  EXPECT_EQ(Tool("scene frame pair.scn --view NOSUCH"), 1);
  EXPECT_NE(err.find("no view NOSUCH"), std::string::npos) << err;
  EXPECT_EQ(Tool("scene frame missing.scn"), 1);
  EXPECT_NE(out.find("lasterror -1 Error opening scene file name missing.scn"), std::string::npos) << out;
  // The scene itself loads, so each failure is due to the words: a missing third number, text for
  // a number, nan, or an unknown switch.
  for (const char *bad : {"--eye 1 2", "--screen 10 x", "--flags zz", "--lod nan", "--what"}) {
    EXPECT_EQ(Tool(std::string("scene frame pair.scn ") + bad), 1) << bad;
    EXPECT_NE(err.find("usage: zektool scene"), std::string::npos) << bad;
  }
}
