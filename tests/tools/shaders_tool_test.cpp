// Runs zektool's gfx shaders on the shader files of tests/fixtures/gfx, from a folder and from
// a core archive, at each shader level.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

const std::string kFixtures = std::string(ZEK_FIXTURES) + "/gfx/";

// Keeps two sources of shader files apart in the test's own folder: gfx/ is what --dir reads,
// while DUPLICATE.GFX lies outside it and reaches the tool only once the test packs it into
// core.zek.
class ShadersTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check the
    // fixtures would still be copied after a failed setup.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(P("gfx"));
    for (const char *f : {"LEVELS.GFX", "vs_cmap.glsl", "ps_cmap.glsl"}) Write(std::string("gfx/") + f, ReadFileText(kFixtures + f));
    Write("DUPLICATE.GFX", ReadFileText(kFixtures + "DUPLICATE.GFX"));
  }
};

}  // namespace

TEST_F(ShadersTool, TheTableOfTheBuiltInsTheFolderAndTheArchive) {
  // Without files: the four built-in shaders and their records.
  ASSERT_EQ(Tool("gfx shaders"), 0) << err;
  // The whole output is compared, so an extra record or a changed order fails too. The last line
  // ends in a space because the error number is followed by an empty message.
  EXPECT_EQ(out,
            "shader 0 L0SCREENT0 class 0 passes 1 public 0 down - up -\n"
            "pass 0 vs fvf_screenT0 ps default\n"
            "shader 1 L0NOLIGHTING class 1 passes 1 public 1 down - up -\n"
            "pass 0 vs default ps default\n"
            "shader 2 L1USEVERTEXONLY class 2 passes 1 public 1 down - up -\n"
            "pass 0 vs default ps none\n"
            "shader 3 L2USEVERTEXPIXEL class 3 passes 1 public 1 down - up -\n"
            "pass 0 vs default ps none\n"
            "vertexshader fvf_screenT0 class 0 decl - constants 0x0 fvf 324\n"
            "vertexshader default class 0 decl - constants 0x3 fvf 1234\n"
            "pixelshader default class 0 samplers 1 lerp -1 constants 0x10000\n"
            "sampler 0 map 1 op 0x3 address 0 0 0 filter 1 lerp 0\n"
            "pixelshader none class 0 samplers 0 lerp -1 constants 0x0\n"
            "lasterror 0 \n");

  // The folder's files, then the archive's: at 1032 three classes of L1CMAPT0.
  ASSERT_EQ(Tool("mas pack core.zek DUPLICATE.GFX"), 0) << err;
  ASSERT_EQ(Tool("gfx shaders --dir gfx --archive core.zek"), 0) << err;
  // The built-ins hold numbers 0 to 3, so the first shader from the files is number 4. Matching
  // several lines as one string also requires the passes to follow their shader directly, in
  // order.
  EXPECT_NE(out.find("shader 4 L1CMAPT0 class 2 passes 2 public 0 down L0DIFFUSET0 up L2CMAPT0\n"
                     "pass 0 vs vs11_cmap ps ps11_cmap\npass 1 vs vs11_cmap ps ps11_add\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("shader 6 L1CMAPT0 class 3 "), std::string::npos) << out;
  EXPECT_NE(out.find("vertexshader vs11_cmap class 2 decl PSHADEDECL constants 0x80000015 fvf 0\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("pixelshader ps11_cmap class 2 samplers 3 lerp 1 constants 0x30000\n"
                     "sampler 0 map 1 op 0x3 address 1 2 0 filter 1 lerp 0\n"
                     "sampler 1 map 11 op 0x5 address 0 -1 1 filter 1 lerp 1\n"
                     "sampler 2 map 1 op 0x4040404 address 0 0 0 filter 1 lerp 0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("L0SECOND"), std::string::npos) << "read from the archive";
  EXPECT_NE(out.find("\nlasterror 0 \n"), std::string::npos) << out;

  // Level 257 makes level 0 only.
  ASSERT_EQ(Tool("gfx shaders --dir gfx --archive core.zek --level 257"), 0) << err;
  // The spaces around the name and the class limit the match to a shader's own line; a down or up
  // link to L1CMAPT0 does not count.
  EXPECT_NE(out.find(" L1CMAPT0 class 1 "), std::string::npos) << out;
  EXPECT_EQ(out.find(" L1CMAPT0 class 2 "), std::string::npos) << out;
  EXPECT_EQ(out.find("ps11_cmap"), std::string::npos) << out;

  // Failures: a missing archive (the table read so far is printed), a bad level, a bad file.
  EXPECT_EQ(Tool("gfx shaders --dir gfx --archive nosuch.zek"), 1);
  EXPECT_NE(out.find("lasterror -1 Error opening core shaders MAS file nosuch.zek: Could not locate MAS file NOSUCH.ZEK\n"), std::string::npos) << out;
  // The folder is read before the archive, so its shaders are still listed although the run exits
  // with 1.
  EXPECT_NE(out.find(" L1CMAPT0 "), std::string::npos) << out;
  EXPECT_EQ(Tool("gfx shaders --level 300"), 1);
  EXPECT_NE(err.find("the level must be 257, 514, 1028 or 1032"), std::string::npos) << err;
  // BAD.GFX stays in gfx/ from here on, so each run that needs the folder to load without error
  // has to come before this line.
  Write("gfx/BAD.GFX", "SHADERNAME=T\n{\n SHADERLEVEL=(0)\n {\n  PASS=(8)\n  {\n  }\n }\n}\n");
  EXPECT_EQ(Tool("gfx shaders --dir gfx --archive core.zek"), 1);
  EXPECT_NE(out.find("lasterror -1 Invalid shader pass\n"), std::string::npos) << out;
  EXPECT_EQ(Tool("gfx nothing"), 1);
  EXPECT_NE(err.find("usage: zektool gfx"), std::string::npos) << err;
}
