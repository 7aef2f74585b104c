/*
 * Checks the shaders a base Renderer sets up for itself, with no device behind it. Each test
 * builds its own Renderer and calls LoadShaders before looking anything up, because shaders and
 * the vertex and pixel records they name belong to that renderer. The tests then follow the data
 * from shader to pass to record, try lookups by full name, class and short id, and provoke
 * refusals whose text is read back through the engine's last error. The last test needs no
 * shaders: it covers only what releasing buffers does to a mesh.
 */
#include "engine/scene/shader.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"

namespace {

// Returns a std::string, so EXPECT_EQ compares the text and the local buffer may go out of scope.
std::string Message() {
  char text[ENGINE_ERROR_SIZE];
  Engine::GetLastError(nullptr, text, sizeof text);
  return text;
}

}  // namespace

TEST(BuiltInShaders, TheBaseRendererLoadsFourShadersWithTheirPasses) {
  Renderer r;
  ASSERT_EQ(r.LoadShaders(), 0);
  ASSERT_EQ(r.GetShaderCount(), 4);
  const struct {
    const char *name;
    int shaderClass;
    const char *vertex;
    const char *pixel;
    int isPublic;
    const char *longDesc;
  } table[] = {
      {"L0SCREENT0", 0, "fvf_screenT0", "default", 0, "Screen space shader"},
      {"L0NOLIGHTING", 1, "default", "default", 1, "Level 0 multitexture - one texture."},
      {"L1USEVERTEXONLY", 2, "default", "none", 1, "Default to Level 0."},
      {"L2USEVERTEXPIXEL", 3, "default", "none", 1, "Default to Level 1."},
  };
  // Ids follow load order from 0, so the table's row number is also the expected id.
  for (int i = 0; i < 4; i++) {
    Shader *s = r.GetShader(i);
    EXPECT_STREQ(s->name, table[i].name);
    EXPECT_EQ(s->id, i);
    EXPECT_EQ(s->shaderClass, table[i].shaderClass);
    EXPECT_EQ(s->passCount, 1);
    EXPECT_EQ(s->isPublic, table[i].isPublic);
    EXPECT_STREQ(s->longDesc.Get(), table[i].longDesc);
    EXPECT_STREQ(s->GetPassVertexShader(0)->name, table[i].vertex);
    EXPECT_STREQ(s->GetPassPixelShader(0)->name, table[i].pixel);
    // With one pass only index 0 is valid; an index past the end or below zero gives null.
    EXPECT_EQ(s->GetPassVertexShader(1), nullptr);
    EXPECT_EQ(s->GetPassPixelShader(-1), nullptr);
  }
  // The record is named "fvf_screenT0", so this also shows that record lookup ignores case.
  VertexShaderRecord *screen = FindVertexShaderRecord(&r, "FVF_SCREENT0");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->fvf, 324u);
  EXPECT_EQ(screen->constants, 0u);
  EXPECT_EQ(FindVertexShaderRecord(&r, "default")->fvf, 1234u);
  EXPECT_EQ(FindVertexShaderRecord(&r, "default")->constants, 3u);
  PixelShaderRecord *stages = FindPixelShaderRecord(&r, "default");
  ASSERT_EQ(stages->samplerCount, 1);
  EXPECT_EQ(stages->samplers[0].mapType, 1u);
  EXPECT_EQ(stages->samplers[0].blendOp, 3u);
  EXPECT_EQ(stages->constants, 0x10000u);
  EXPECT_EQ(FindPixelShaderRecord(&r, "none")->samplerCount, 0);

  // Releasing drops the vertex records along with the shaders, not just the shader count.
  r.ReleaseShaders();
  EXPECT_EQ(r.GetShaderCount(), 0);
  EXPECT_EQ(FindVertexShaderRecord(&r, "default"), nullptr);
}

TEST(BuiltInShaders, LookupByNameClassAndShortId) {
  Renderer r;
  ASSERT_EQ(r.LoadShaders(), 0);
  // Class 0 matches whatever class the shader has: this one is class 1, so 0 and 1 find it and 2
  // does not.
  Shader *noLighting = r.FindShader("L0NOLIGHTING", 0);
  ASSERT_NE(noLighting, nullptr);
  EXPECT_EQ(r.FindShader("l0nolighting", 0), noLighting);
  EXPECT_EQ(r.FindShader("N000", 0), noLighting);
  EXPECT_EQ(r.FindShader("r000", 1), noLighting);  // two ids stand for it
  EXPECT_EQ(r.FindShader("L0NOLIGHTING", 2), nullptr);
  EXPECT_EQ(r.FindShader("s000", 0), r.GetShader(0));
  EXPECT_EQ(r.FindShader("P110", 0), nullptr);  // known id, shader not loaded
  EXPECT_EQ(r.FindShader("X999", 0), nullptr);
  EXPECT_EQ(r.FindShader(nullptr, 0), nullptr);
  // The id table needs no renderer: P110 has a name here although FindShader gave null for it
  // above.
  EXPECT_STREQ(ShortShaderIdName("p110"), "L1SPECULARMAPT0");
  EXPECT_STREQ(ShortShaderIdName("P161"), "L1BUMPSPECMAPT0");
  EXPECT_EQ(ShortShaderIdName("P111"), nullptr);
  EXPECT_STREQ(ShaderShortId("L0NOLIGHTING"), "N000");
  EXPECT_STREQ(ShaderShortId("l1cmapt0"), "P120");
  EXPECT_EQ(ShaderShortId("MYSHADER"), nullptr);
}

TEST(BuiltInShaders, PassesAndCreationFailures) {
  Renderer r;
  ASSERT_EQ(r.LoadShaders(), 0);
  Shader *s = r.CreateShader("Mine", 2, "Desc", "default", "none", "Long", 1);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "MINE");
  // Four built-ins hold ids 0 to 3, so the next shader gets 4.
  EXPECT_EQ(s->id, 4);
  EXPECT_EQ(r.AddShaderPass(s, -1, "default", "none"), -1);
  EXPECT_EQ(Message(), "Invalid shader pass");
  EXPECT_EQ(r.AddShaderPass(s, 1, "nosuch", "none"), -1);
  EXPECT_EQ(Message(), "Invalid vertex shader");
  EXPECT_EQ(r.AddShaderPass(s, 1, "default", "nosuch"), -1);
  EXPECT_EQ(Message(), "Invalid pixel shader");
  // Creation already filled pass 0, so adding 1 to 7 brings the count to 8.
  for (int pass = 1; pass < SHADER_MAX_PASSES; pass++) EXPECT_EQ(r.AddShaderPass(s, pass, "default", "default"), 0);
  EXPECT_EQ(s->passCount, SHADER_MAX_PASSES);
  EXPECT_EQ(r.AddShaderPass(s, 8, "default", "default"), -1);  // no room for a ninth
  EXPECT_STREQ(s->GetPassPixelShader(7)->name, "default");

  EXPECT_EQ(r.CreateShader("BAD", 1, "", "nosuch", "none", "", 1), nullptr);
  // The refused shader leaves no entry: four built-ins plus MINE make 5.
  EXPECT_EQ(r.GetShaderCount(), 5);

  // Without a device every section gets "L0NOLIGHTING" and its material level 1.
  Material m;
  m.level = 3;
  MeshSection section = {};
  section.material = &m;
  EXPECT_EQ(r.BindSectionShader(&section), 0);
  EXPECT_EQ(section.shader, r.FindShader("L0NOLIGHTING", 0));
  EXPECT_EQ(m.level, 1);
  Renderer empty;
  // Clears the shader left by the bind above, so a null afterwards shows that the empty renderer
  // found nothing to assign.
  section.shader = nullptr;
  empty.BindSectionShader(&section);
  EXPECT_EQ(section.shader, nullptr);

  s->fadeRegistered = 1;
  ResetShaderRegistrations(&r);
  EXPECT_EQ(s->fadeRegistered, 0);
}

TEST(BuiltInShaders, ReleasingMeshBuffersClearsTheLinksAndPreparedBits) {
  Renderer r;
  Mesh mesh;
  mesh.sectionCount = 2;
  mesh.sections = new MeshSection[2]();
  mesh.sections[1].firstVertex = 7;
  mesh.sections[1].firstIndex = 9;
  // The three bits of 0x11800 must go while MESH_BLENDED stays, so a release that zeroed all flags
  // would fail here.
  mesh.flags = 0x11800 | MESH_BLENDED;
  r.ReleaseMeshBuffers(&mesh);
  EXPECT_EQ(mesh.flags, (uint32_t)MESH_BLENDED);
  EXPECT_EQ(mesh.sections[1].firstVertex, 0);
  EXPECT_EQ(mesh.sections[1].firstIndex, 0);
  r.ReleaseMeshBuffers(nullptr);
}
