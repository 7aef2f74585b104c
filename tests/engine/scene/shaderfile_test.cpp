#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/renderer.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "tests/engine/scene/scene_helpers.h"
#include "tests/test_files.h"

namespace {

const std::string kFixtures = std::string(ZEK_FIXTURES) + "/gfx/";

// A base renderer at a combined shader level with the built-in shaders.
struct LevelRenderer : Renderer {
  explicit LevelRenderer(int combined) {
    switch (combined) {
      case 257: vertexShaderLevel = 1, pixelShaderLevel = 256, pixelShaderVersion = 0; break;
      case 514: vertexShaderLevel = 2, pixelShaderLevel = 512, pixelShaderVersion = 0xFFFF0104u; break;
      default: vertexShaderLevel = 8, pixelShaderLevel = 1024, pixelShaderVersion = 0xFFFF0200u; break;
    }
    shaderLevel = combined;
    EXPECT_EQ(CreateBuiltInShaders(this), 0);
  }
  // Reads a text as a shader file; 0 or -1.
  int Read(const std::string &text) {
    ShaderFileReader reader(text.data(), text.size(), "TEST.GFX");
    return ReadShaderFile(&reader);
  }
};

// The file's folder is where its FILE names are found.
class ShaderFileTest : public EngineSceneTest {
protected:
  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char *f : {"LEVELS.GFX", "DUPLICATE.GFX", "vs_cmap.glsl", "ps_cmap.glsl"})
      WriteText(f, ReadFileText(kFixtures + f));
  }
};

std::vector<int> Classes(Renderer &r, const char *name) {
  std::vector<int> classes;
  for (int i = 0; i < r.GetShaderCount(); i++)
    if (CompareNoCase(r.GetShader(i)->name, name) == 0) classes.push_back(r.GetShader(i)->shaderClass);
  return classes;
}

// A shader file around one level-0 pass block, with the lines given inside it.
std::string OnePass(const std::string &passLines, const std::string &pass = "0") {
  return "SHADERNAME=T\n{\n SHADERLEVEL=(0)\n {\n  PASS=(" + pass + ")\n  {\n" + passLines + "  }\n }\n}\n";
}

}  // namespace

TEST_F(ShaderFileTest, EveryBlockKeyAndValue) {
  LevelRenderer r(1032);
  ASSERT_EQ(r.Read(ReadFileText("LEVELS.GFX")), 0) << LastEngineMessage();
  // Levels 1, 0, 2 and 3 each make the shader at their class (level 3 at class 2 is taken).
  EXPECT_EQ(Classes(r, "L1CMAPT0"), (std::vector<int>{2, 1, 3}));
  Shader *s = r.FindShader("l1cmapt0", 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->id, 4);  // after the four built-ins
  EXPECT_STREQ(s->desc, "Cube map");
  EXPECT_STREQ(s->longDesc.Get(), "Cube map reflection, one texture");
  EXPECT_EQ(s->isPublic, 0);
  EXPECT_STREQ(s->downgrade, "L0DIFFUSET0");
  EXPECT_STREQ(s->upgrade, "L2CMAPT0");
  EXPECT_STREQ(r.FindShader("L1CMAPT0", 3)->upgrade, "L2CMAPT0");  // every shader of the block
  ASSERT_EQ(s->passCount, 2);
  EXPECT_STREQ(s->GetPassVertexShader(1)->name, "vs11_cmap");
  EXPECT_STREQ(s->GetPassPixelShader(1)->name, "ps11_add");

  VertexShaderRecord *v = FindVertexShaderRecord(&r, "VS11_CMAP");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->shaderClass, 2);
  EXPECT_EQ(VertexDeclarationById(v->declaration), FindVertexDeclarationByName("PSHADEDECL"));
  // The longest SHADERCONSTANTS line counts; CONDITIONAL adds the top bit.
  EXPECT_EQ(v->constants, 0x80000000u | VSCONST_VIEWPROJ | VSCONST_MATLIGHT | 0x10u);
  EXPECT_EQ(v->code, nullptr);  // the base renderer compiles nothing
  EXPECT_EQ(v->fvf, 0u);
  EXPECT_EQ(FindVertexShaderRecord(&r, "vs_plain")->constants, (uint32_t)VSCONST_DEFAULT);

  PixelShaderRecord *p = FindPixelShaderRecord(&r, "ps11_cmap");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->constants, PSCONST_LIGHTING | 0x20000u);
  // Indices 0 and 2 make three samplers; the second STAGESTATE line fills sampler 1.
  ASSERT_EQ(p->samplerCount, 3);
  EXPECT_EQ(p->samplers[0].mapType, (uint32_t)MAP_DIFFUSE);
  EXPECT_EQ(p->samplers[0].blendOp, (uint32_t)STAGEOP_MULTIPLY);
  EXPECT_EQ(p->samplers[1].mapType, (uint32_t)MAP_CUBE);
  EXPECT_EQ(p->samplers[1].blendOp, (uint32_t)STAGEOP_LERP);
  EXPECT_EQ(p->samplers[2].blendOp, 0x04040404u);  // no line of its own
  EXPECT_EQ(p->lerpStage, 1);  // a cube map that lerps is its own lerp stage
  EXPECT_EQ(p->samplers[1].lerpByte, 1);
  EXPECT_EQ(p->samplers[0].addressU, 1);
  EXPECT_EQ(p->samplers[0].addressV, 2);
  EXPECT_EQ(p->samplers[1].addressV, -1);  // a word that is no address mode
  PixelShaderRecord *add = FindPixelShaderRecord(&r, "ps11_add");
  ASSERT_EQ(add->samplerCount, 3);
  EXPECT_EQ(add->samplers[0].filtering, 0);  // normaliser and specular power: no filtering
  EXPECT_EQ(add->samplers[1].filtering, 0);
  EXPECT_EQ(add->samplers[2].filtering, 1);
  EXPECT_EQ(add->samplers[2].mapType, 1u);  // unknown map word: unchanged
  EXPECT_EQ(add->lerpStage, 0);             // a LERP stage blends with the stage before it
  EXPECT_EQ(add->samplers[0].lerpByte, 1);

  // Short ids of older mesh files find the file's shaders, in either case.
  EXPECT_EQ(r.FindShader("P110", 0), r.FindShader("L1SPECULARMAPT0", 0));
  EXPECT_NE(r.FindShader("p110", 0), nullptr);

  // A second file defining a shader at the same class leaves the first; a block open at the
  // end of a file ends there.
  ASSERT_EQ(r.Read(ReadFileText("DUPLICATE.GFX")), 0) << LastEngineMessage();
  EXPECT_EQ(Classes(r, "L1CMAPT0"), (std::vector<int>{2, 1, 3}));
  EXPECT_STREQ(r.FindShader("L1CMAPT0", 2)->desc, "Cube map");
  ASSERT_NE(r.FindShader("L0SECOND", 1), nullptr);
}

TEST_F(ShaderFileTest, LevelsTheRendererCannotRunAreSkipped) {
  struct Case {
    int combined;
    std::vector<int> classes;
    bool level1Records;
  } cases[] = {
      {257, {1}, false},  // no shaders: level 0 only, and no records for level 1
      {514, {2, 1}, true},  // version 1: level 2 skipped; level 3 (1.4) finds class 2 taken
      {1028, {2, 1, 3}, true},
      {1032, {2, 1, 3}, true},
  };
  for (const Case &c : cases) {
    LevelRenderer r(c.combined);
    ASSERT_EQ(r.Read(ReadFileText("LEVELS.GFX")), 0) << c.combined << LastEngineMessage();
    EXPECT_EQ(Classes(r, "L1CMAPT0"), c.classes) << c.combined;
    EXPECT_EQ(FindPixelShaderRecord(&r, "ps11_cmap") != nullptr, c.level1Records) << c.combined;
  }
  // A level-1 device whose pixel shaders stop below 1.4 skips level 3 as a whole.
  LevelRenderer old(514);
  old.pixelShaderVersion = 0xFFFF0101u;
  ASSERT_EQ(old.Read(ReadFileText("LEVELS.GFX")), 0);
  EXPECT_EQ(FindPixelShaderRecord(&old, "ps14_cmap"), nullptr);
}

TEST_F(ShaderFileTest, RefusalsFailTheFile) {
  const std::string longName(64, 'N');
  std::string defines;
  for (int i = 0; i < 33; i++) defines += "    DEFINE=(D" + std::to_string(i) + ",1)\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {OnePass("", "8"), "Invalid shader pass"},
      {OnePass("", "-1"), "Invalid shader pass"},
      {OnePass("   PIXELSHADER=\"p\"\n   {\n    STAGESTATE=(8,DIFFUSEMAP,ADD)\n   }\n"),
       "Invalid sampler count for pixel shader p"},
      {OnePass("   PIXELSHADER=\"p\"\n   {\n    SAMPLERSTATE=(-1,WRAP,WRAP,WRAP)\n   }\n"),
       "Invalid sampler count for pixel shader p"},
      {OnePass("   VERTEXSHADER=\"v\"\n   {\n    SHADERCONSTANTS=(NONE,NONE,NONE,NONE,NONE,NONE,NONE,NONE,FOG)\n   }\n"),
       "Invalid shader definition in v"},
      {OnePass("   VERTEXSHADER=\"v\"\n   {\n" + defines + "   }\n"), "Invalid shader definition in v"},
      {OnePass("   VERTEXSHADER=\"v\"\n   {\n    DEFINE=(" + std::string(32, 'D') + ",1)\n   }\n"),
       "Invalid shader definition in v"},
      {OnePass("   PIXELSHADER=\"p\"\n   {\n    DEFINE=(D," + std::string(32, '1') + ")\n   }\n"),
       "Invalid shader definition in p"},
      {"SHADERNAME=" + longName + "\n{\n}\n", "Invalid shader name " + longName},
      {OnePass("   VERTEXSHADER=\"" + longName + "\"\n   {\n   }\n"), "Invalid shader name " + longName},
      {OnePass("   VERTEXSHADER=\"v\"\n   {\n    FILE=missing.vsh\n   }\n"), "Error opening vertex shader file MISSING.VSH: Could not locate file MISSING.VSH"},
      {OnePass("   VERTEXSHADER=\"v\"\n   {\n    VERTEXDECL=NODECL\n   }\n"),
       "Error creating vertex declaration for shader v"},
  };
  for (const Case &c : cases) {
    LevelRenderer r(1032);
    EXPECT_EQ(r.Read(c.text), -1) << c.text;
    EXPECT_EQ(LastEngineMessage(), c.message) << c.text;
  }
}

// A device that refuses pixel shader code for its first profile: ALTPROFILE=TRUE tries once more
// with "ps_1_1" and the define ALTPROFILE=1; without it the file fails.
TEST_F(ShaderFileTest, AlternativeProfileAfterARefusal) {
  struct Refusing : LevelRenderer {
    std::vector<std::string> calls;
    Refusing() : LevelRenderer(514) {}
    int CompileShader(const char *source, int, const void *defines, const char *, const char *profile, uint32_t language,
                      void **codeOut, int noFile, int assembly) override {
      const ShaderDefines *d = static_cast<const ShaderDefines *>(defines);
      std::string call = std::string(profile) + " lang " + std::to_string(language) + " file " + std::to_string(!noFile) +
                         " asm " + std::to_string(assembly) + (source ? " source" : "");
      for (int i = 0; i < d->count; i++) call += std::string(" ") + d->names[i] + "=" + d->values[i];
      calls.push_back(call);
      *codeOut = nullptr;
      return strcmp(profile, "ps_1_2") == 0 ? -1 : 0;
    }
  };
  const std::string pass = "   VERTEXSHADER=\"v\"\n   {\n    FILE=vs_cmap.glsl\n    LANGUAGE=ASM\n   }\n"
                           "   PIXELSHADER=\"p\"\n   {\n    FILE=ps_cmap.glsl\n    DEFINE=(A,B)\n    ALTPROFILE=TRUE\n"
                           "    LANGUAGE=GLSL\n   }\n";
  std::string level1 = OnePass(pass);
  level1.replace(level1.find("SHADERLEVEL=(0)"), 15, "SHADERLEVEL=(1)");
  Refusing r;
  ASSERT_EQ(r.Read(level1), 0) << LastEngineMessage();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"vs_1_1 lang 1 file 1 asm 1 source", "ps_1_2 lang 3 file 1 asm 0 source A=B",
                                               "ps_1_1 lang 3 file 1 asm 0 source A=B ALTPROFILE=1"}));
  EXPECT_NE(r.FindShader("T", 2), nullptr);

  Refusing plain;
  std::string without = level1;
  without.erase(without.find("    ALTPROFILE=TRUE\n"), strlen("    ALTPROFILE=TRUE\n"));
  EXPECT_EQ(plain.Read(without), -1);
  EXPECT_EQ(LastEngineMessage(), "Fatal error compiling pixel shader p.  Please compile offline for more info.");
}

TEST_F(ShaderFileTest, LoadShadersReadsTheFolderAndTheCoreArchive) {
  // The engine's renderer reads the folder's files, then the archive's ".GFX" entries.
  const std::string core = "SHADERNAME=FROMARCHIVE\n{\n SHADERLEVEL=(0)\n {\n  PASS=(0)\n  {\n"
                           "   VERTEXSHADER=\"default\"\n   {\n   }\n   PIXELSHADER=\"default\"\n   {\n   }\n  }\n }\n}\n";
  const MasPackItem items[2] = {{"CORE.GFX", core.data(), (uint32_t)core.size()}, {"README.TXT", "x", 1}};
  ASSERT_EQ(WriteMasFile((dir / "core.mas").string().c_str(), items, 2, true), 0);
  Renderer *r = renderer;
  r->skipShaderFiles = 0;
  r->SetShaderDirectory(dir.string().c_str());
  r->SetCoreShaderArchive("core.mas");
  r->ReleaseShaders();
  ASSERT_EQ(r->LoadShaders(), 0) << LastEngineMessage();
  EXPECT_NE(r->FindShader("L1CMAPT0", 2), nullptr);
  EXPECT_NE(r->FindShader("L0SECOND", 1), nullptr);
  EXPECT_NE(r->FindShader("FROMARCHIVE", 1), nullptr);
  EXPECT_EQ(searchPaths[0].Count(), 0);  // the shader folder was searched for the while only

  // Skipping the files leaves the four built-ins.
  r->skipShaderFiles = 1;
  r->ReleaseShaders();
  ASSERT_EQ(r->LoadShaders(), 0);
  ASSERT_EQ(r->GetShaderCount(), 4);
  EXPECT_STREQ(r->GetShader(1)->name, "L0NOLIGHTING");

  // A missing archive fails the load, and the search path goes all the same.
  r->skipShaderFiles = 0;
  r->SetCoreShaderArchive("nothere.mas");
  r->ReleaseShaders();
  EXPECT_EQ(r->LoadShaders(), -1);
  EXPECT_EQ(LastEngineMessage(), "Error opening core shaders MAS file nothere.mas: Could not locate MAS file NOTHERE.MAS");
  EXPECT_EQ(searchPaths[0].Count(), 0);
  // So does a broken file: the files after it are not read.
  WriteText("BROKEN.GFX", OnePass("", "9"));
  r->SetCoreShaderArchive("core.mas");
  r->ReleaseShaders();
  EXPECT_EQ(r->LoadShaders(), -1);
  EXPECT_EQ(LastEngineMessage(), "Invalid shader pass");
  EXPECT_EQ(r->FindShader("FROMARCHIVE", 0), nullptr);
}

TEST(ShaderTable, DrawPassesRegistrationsAndDeclarations) {
  Shader s("S", 1, "", "");
  s.passCount = 3;
  Scene scene;
  int last = -1;
  EXPECT_EQ(s.GetDrawPasses(&scene, 0, &last), 1);  // no omni light: the first pass only
  EXPECT_EQ(last, 0);
  Light *lamp = nullptr;
  ASSERT_EQ(scene.CreateLight(&lamp, "LAMP", 3, 0), 0);
  EXPECT_EQ(s.GetDrawPasses(&scene, 0, &last), 3);
  EXPECT_EQ(last, 2);

  Material a, b;
  EXPECT_TRUE(s.RegisterMaterial(&a, 2));
  EXPECT_TRUE(s.RegisterMaterial(&a, 2));  // once
  EXPECT_TRUE(s.RegisterMaterial(&b, 2));
  EXPECT_FALSE(s.RegisterMaterial(&b, 6));
  EXPECT_EQ(s.bucketMaterialCount[2], 2);
  EXPECT_GE(s.bucketMaterialCapacity[2], 2);

  // The twelve declarations by name, with their vertex sizes; anything else fails.
  Renderer r;
  const struct {
    const char *name;
    int size;
  } decls[] = {{"nshadedecl", 64},        {"PSHADEEXDECL", 96},      {"PSHADEBUMPDECL", 88}, {"PSHADEBUMPEXDECL", 120},
               {"ASHADEDECL", 80},        {"ASHADEEXDECL", 112},     {"SSHADEDECL", 32},     {"SSHADETEXDECL", 40},
               {"SSHADEPROJDECL", 20},    {"SSHADEPROJTEXDECL", 20}, {"GSHADEDECL", 64},     {"PSHADEDECL", 64}};
  for (const auto &d : decls) {
    VertexDeclaration *found = nullptr;
    ASSERT_EQ(r.FindVertexDeclaration(d.name, &found), 0) << d.name;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->vertexSize, d.size) << d.name;
    const VertexElement &lastElement = found->elements[found->elementCount - 1];
    const int lastSize = lastElement.type == DECL_FLOAT3 ? 12 : (lastElement.type == DECL_FLOAT2 ? 8 : 4);
    EXPECT_EQ(lastElement.offset + lastSize, d.size) << d.name;
    EXPECT_EQ(r.GetVertexDeclarationByName(d.name), found);
    void *handle = &r;
    EXPECT_EQ(r.GetVertexDeclarationHandle(found, &handle), 0);
    EXPECT_EQ(handle, nullptr);
  }
  VertexDeclaration *none = nullptr;
  EXPECT_EQ(r.FindVertexDeclaration("XSHADEDECL", &none), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(r.GetVertexDeclarationHandle(reinterpret_cast<VertexDeclaration *>(&r), nullptr), -1);

  // Levels and level flags as stored.
  int vl = 0, pl = 0, combined = 0;
  r.GetShaderLevels(&vl, &pl, &combined);
  EXPECT_EQ(vl, 8);
  EXPECT_EQ(pl, 1024);
  EXPECT_EQ(combined, 1032);
  r.flags = 0x1;
  EXPECT_EQ(r.SetShaderLevelFlags(0x8 | 0x100), 0x108u);
  EXPECT_EQ(r.flags, 0x9u);
}
