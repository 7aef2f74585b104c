// zektool cas: expanding a car's graphics description and loading a fixture car (meshes made
// with "zektool vmh make") into an empty scene as a slot does for a computer-driven car.
#include <filesystem>
#include <string>

#include "engine/masfile.h"
#include "tests/tools/tool_run.h"

namespace {

// Builds a small car out of boxes, loads it through the tool and checks the numbers printed about
// it. Each box becomes an OBJ text, which the tool turns into a mesh; the description in kCas then
// places those meshes under one root instance. The car of the copied catalogue names that
// description, so loading the car reads the files written here. Expected values follow from the
// box corners and the POS offsets, so boxes, description and expected text must change together.
struct ObjBox {
  const char *name;
  float lo[3], hi[3];
};

// Sizes are picked so that different parts set different limits: the rear tyres reach x -1 and 1,
// the front wing has the lowest z, and the debris box dips below the tyres to y -0.05.
const ObjBox kBoxes[] = {
    {"BODY", {-0.9f, 0.1f, -2.0f}, {0.9f, 1.0f, 2.0f}},     {"TLF", {0.55f, 0.0f, -1.75f}, {0.85f, 0.66f, -1.05f}},
    {"TRF", {-0.95f, 0.0f, -1.75f}, {-0.65f, 0.66f, -1.05f}}, {"TLR", {0.6f, 0.0f, 1.1f}, {1.0f, 0.7f, 1.8f}},
    {"TRR", {-1.0f, 0.0f, 1.1f}, {-0.6f, 0.7f, 1.8f}},       {"SPIN", {0.5f, 0.2f, -1.5f}, {0.6f, 0.45f, -1.3f}},
    {"FWING", {-0.7f, 0.05f, -2.6f}, {0.7f, 0.2f, -2.2f}},    {"DEBRIS", {-0.3f, -0.05f, 1.9f}, {0.3f, 0.3f, 2.2f}},
};

// The <ID> tag becomes the slot's three digit number, which names the root. The <LOW> tag keeps
// the front wing line for a computer-driven car. AUX_LRTIRE reuses the left rear tyre's mesh with
// its own offset.
const char kCas[] =
    "// the fixture car\n"
    "SEARCHPATH=GameData\\shared\n"
    "INSTANCE=SLOT<ID>\n{\n  MOVEABLE=TRUE\n  MESHFILE=BODY.VMH\n"
    "  INSTANCE=LFTIRE\n  {\n    MOVEABLE=TRUE\n    MESHFILE=TLF.VMH\n    POS=(0.1,0,0)\n  }\n"
    "  INSTANCE=LFSPINDLE\n  {\n    MOVEABLE=TRUE\n    MESHFILE=SPIN.VMH\n    POS=(0.1,0,0)\n  }\n"
    "  INSTANCE=RFTIRE\n  {\n    MOVEABLE=TRUE\n    MESHFILE=TRF.VMH\n  }\n"
    "  INSTANCE=LRTIRE\n  {\n    MOVEABLE=TRUE\n    MESHFILE=TLR.VMH\n  }\n"
    "  INSTANCE=RRTIRE\n  {\n    MOVEABLE=TRUE\n    MESHFILE=TRR.VMH\n  }\n"
    "  <LOW>INSTANCE=FWING\n  {\n    MOVEABLE=TRUE\n    MESHFILE=FWING.VMH\n    POS=(0,0,-0.1)\n  }\n"
    "  INSTANCE=DEBRIS2\n  {\n    MOVEABLE=TRUE\n    MESHFILE=DEBRIS.VMH\n  }\n"
    "  INSTANCE=AUX_LRTIRE\n  {\n    MOVEABLE=TRUE\n    MESHFILE=TLR.VMH\n    POS=(0,0.5,0)\n  }\n"
    "}\n";

const char kCasCar[] = "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07003_ZEK_Q9.car";

class CasTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    std::error_code ec;
    // With the error code a failed copy does not throw but is reported by the assertion, which
    // also keeps the test body from running.
    std::filesystem::copy(std::string(ZEK_FIXTURES) + "/catalogue", P("data"), std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The engine reads the core shader archive of the folder the tool works in.
    ASSERT_EQ(WriteMasFile(P("data/gfx.zek").c_str(), nullptr, 0, false), 0);
    for (const ObjBox &b : kBoxes) {
      std::string obj = "usemtl CARMAT\n";
      // The bits of i choose the corner: bit 0 picks low or high x, bit 1 y and bit 2 z. OBJ faces
      // count from 1, so corner 7 is i = 6: low x, high y, high z.
      for (int i = 0; i < 8; ++i)
        obj += "v " + std::to_string((i & 1) ? b.hi[0] : b.lo[0]) + " " + std::to_string((i & 2) ? b.hi[1] : b.lo[1]) +
               " " + std::to_string((i & 4) ? b.hi[2] : b.lo[2]) + "\n";
      // Twelve triangles, two for each side. Their order matters beyond the shape, since the
      // support points expected below settle ties by the corner that a face names first.
      obj += "f 1 3 7\nf 1 7 5\nf 2 6 8\nf 2 8 4\nf 1 5 6\nf 1 6 2\nf 3 4 8\nf 3 8 7\nf 1 2 4\nf 1 4 3\nf 5 7 8\nf 5 8 6\n";
      Write(std::string(b.name) + ".obj", obj);
      ASSERT_EQ(Tool(std::string("vmh make ") + b.name + ".obj data/GameData/shared/" + b.name + ".VMH"), 0) << err;
    }
    // Written after the copy, because this is the description the catalogue's cars refer to, and
    // copying onto an existing file would fail.
    Write("data/GameData/shared/ZEK_Q9.CAS", kCas);
  }
};

TEST_F(CasTool, LoadPrintsTheValuesTheCarModelsRead) {
  ASSERT_EQ(Tool(std::string("cas load data '") + kCasCar + "' --slot 3"), 0) << err;
  // The left front tyre's box centre 0.7 plus its offset 0.1 gives x 0.8, and the spindle line
  // repeats the tyre's centre, not that of SPIN. The car's bounds reach z -2.6 - 0.1 = -2.7
  // through the wing, but leave out the debris and the auxiliary tyre. That tyre's line is its
  // offset minus its box centre: 0 - 0.8, 0.5 - 0.35, 0 - 1.45. Along -y each body corner projects
  // below zero, and the expected support is the origin.
  EXPECT_EQ(out,
            "root SLOT003 3\n"
            "rootbounds -0.9 0.1 -2 0.9 1 2\n"
            "carbounds -1 0 -2.7 1 1 2\n"
            "lowest -0.05\n"
            "wheel 0 tyre 0.8 0.33 -1.4 spindle 0.8 0.33 -1.4 radius 0.11025\n"
            "wheel 1 tyre -0.8 0.33 -1.4 spindle -0.8 0.33 -1.4 radius 0.11025\n"
            "wheel 2 tyre 0.8 0.35 1.45 spindle 0.8 0.35 1.45 radius 0.147\n"
            "wheel 3 tyre -0.8 0.35 1.45 spindle -0.8 0.35 1.45 radius 0.147\n"
            "fwing 0 0 -0.1\n"
            "rwing none\n"
            "debris 2 0 0 0\n"
            "auxtyre 0 2 -0.8 0.15 -1.45\n"
            "support +x 0.9 0.1 -2\n"
            "support -x -0.9 0.1 -2\n"
            "support +y -0.9 1 -2\n"
            "support -y 0 0 0\n"
            "support +z -0.9 1 2\n"
            "support -z -0.9 0.1 -2\n");
  // The temporary expansion does not outlive the load.
  EXPECT_FALSE(Exists("data/UserData/Log/vehgen.scn"));
}

TEST_F(CasTool, LoadWithoutTheRootFailsWithTheMessage) {
  std::string text = kCas;
  // The root now has a fixed name, SLOT009. Without --slot the tool loads into slot 0 and looks
  // for SLOT000, so the file is readable but has no matching root.
  text.replace(text.find("SLOT<ID>"), 8, "SLOT009");
  Write("data/GameData/shared/ZEK_Q9.CAS", text);
  EXPECT_NE(Tool(std::string("cas load data '") + kCasCar + "'"), 0);
  EXPECT_NE(err.find("Could not find instance \"SLOT000\""), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_NE(Tool("cas load data 'GAMEDATA\\NONE.car'"), 0);
  EXPECT_NE(err.find("no vehicle"), std::string::npos) << err;
}

TEST_F(CasTool, ExpandWritesWhatASlotWouldLoad) {
  Write("car.cas", "INSTANCE=SLOT<ID> <LOW>A=1 <MED>B=1\nTEX=<TEAMDIR>x.tga\n<DASHHIGH>D=1\n");
  ASSERT_EQ(Tool("cas expand car.cas out.scn --slot 7 --control 1"), 0) << err;
  // Control 1 keeps the <LOW> text and turns the other detail tags into "//". Without a vehicle
  // <TEAMDIR> is empty, and the texture name comes out in upper case.
  EXPECT_EQ(Read("out.scn"), "INSTANCE=SLOT007 A=1 //B=1\nTEX=X.TGA\n//D=1\n\n");
  ASSERT_EQ(Tool("cas expand car.cas out.scn --slot 7 --control 0 --detail 1"), 0) << err;
  // Control 0 with detail 1 reverses the choice: <LOW> is now commented out, while <MED> and
  // <DASHHIGH> are kept.
  EXPECT_EQ(Read("out.scn"), "INSTANCE=SLOT007 //A=1 B=1\nTEX=X.TGA\nD=1\n\n");
  // With the vehicle, its folder.
  ASSERT_EQ(Tool("cas expand car.cas out.scn --slot 7 --control 1 --vehicle 'data\\GameData\\Teams\\ZEK\\ZEK "
                 "Q9\\ZEK Cars\\07003_ZEK_Q9.car'"),
            0)
      << err;
  // The folder keeps its case; the file name alone is in upper case.
  EXPECT_NE(Read("out.scn").find("TEX=data\\GameData\\Teams\\ZEK\\ZEK Q9\\ZEK Cars\\X.TGA"), std::string::npos)
      << Read("out.scn");

  // Broken tags are reported on standard error; a missing file fails.
  Write("bad.cas", "A=<LOW\n<WHAT>B=1\n");
  ASSERT_EQ(Tool("cas expand bad.cas out.scn --slot 0 --control 1"), 0) << err;
  EXPECT_NE(err.find("< does not have matching > in bad.cas"), std::string::npos) << err;
  EXPECT_NE(err.find("Unknown tag <WHAT> in bad.cas"), std::string::npos) << err;
  EXPECT_NE(Tool("cas expand none.cas out2.scn --slot 0 --control 1"), 0);
  EXPECT_NE(err.find("Could not open none.cas"), std::string::npos) << err;
  // A fresh output name is needed here, since out.scn already exists from the runs above and would
  // prove nothing.
  EXPECT_FALSE(Exists("out2.scn"));
  EXPECT_NE(Tool("cas expand car.cas out.scn --slot 0"), 0);  // the control type is needed
}

}  // namespace
