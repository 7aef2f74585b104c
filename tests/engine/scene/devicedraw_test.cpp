// The device renderer's drawing on a recording device: buffer pools, mesh upload, shader
// levels, declarations, the core shaders' programs and the section's shader choice, and the
// constants of a draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "engine/scene/light.h"
#include "engine/scene/scene.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/view.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/test_files.h"

namespace {

// Supplies the tests with a pack of three core shader files, gfx.zek, and a way to bring a device
// up on it. SetUp writes the pack into the scratch folder but creates no engine; a test calls Up,
// or plain Create when it needs no selected mode, and later parts of a test reach the renderer
// through R() and the recorded calls through Mark and CallsSince.
class DeviceDrawTest : public DeviceTest {
protected:
  // The base SetUp has to come first: it makes the scratch folder the working folder, and gfx.zek
  // is written under a relative name.
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The core shaders of the sample content, as the game reads them.
    std::vector<std::string> names = {"CORE.GFX", "CORELIT.VSH", "CORET0.PSH"}, texts;
    for (const std::string &n : names) texts.push_back(ReadFileText(std::string(ZEK_FIXTURES "/../../data/src/shaders/") + n));
    std::vector<MasPackItem> items;
    // The items hold bare pointers into names and texts, so both vectors must be full and stay
    // unchanged until WriteMasFile returns. Filling texts in this same loop could move the short
    // strings that earlier items point at.
    for (size_t i = 0; i < names.size(); i++) items.push_back({names[i].c_str(), texts[i].data(), (uint32_t)texts[i].size()});
    ASSERT_EQ(WriteMasFile("gfx.zek", items.data(), (int)items.size(), true), 0);
  }
  // An ASSERT in here returns from Up alone, not from the test, which is why a caller checks
  // HasFatalFailure straight after it. The shader directory and archive are named before Select,
  // and the tests look shaders up once it has returned.
  void Up() {
    Create(ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES);
    if (HasFatalFailure()) return;
    renderer->SetShaderDirectory(dir.c_str());
    renderer->SetCoreShaderArchive("gfx.zek");
    ASSERT_EQ(Select(800, 600), 0) << LastError();
  }
};

TEST_F(DeviceDrawTest, StaticPoolsShareBuffersWithinOneUpload) {
  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  VertexBuffer *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  int fa = -1, fb = -1, fc = -1, fd = -1;
  // The third argument is the number of vertices wanted and the second the size of a new pooled
  // buffer. With 32768 per buffer, 20000 leave 12768 in the first one, so 15000 open a second
  // buffer, while the later 10000 still fit the first and start at 20000.
  ASSERT_EQ(r->AllocStaticVertices(nullptr, POOL_STATIC_UNIT, 20000, STREAMKIND_WORLD, &a, &fa, 0, 0), 0);
  ASSERT_EQ(r->AllocStaticVertices(nullptr, POOL_STATIC_UNIT, 15000, STREAMKIND_WORLD, &b, &fb, 0, 0), 0);
  ASSERT_EQ(r->AllocStaticVertices(nullptr, POOL_STATIC_UNIT, 10000, STREAMKIND_WORLD, &c, &fc, 0, 0), 0);
  EXPECT_NE(a, b) << "15000 do not fit the 12768 left";
  EXPECT_EQ(c, a);
  EXPECT_EQ(fa, 0);
  EXPECT_EQ(fb, 0);
  EXPECT_EQ(fc, 20000);
  // Counts the allocations living in the buffer, here the first and the third, not the vertices.
  EXPECT_EQ(a->useCount, 2);
  EXPECT_EQ(a->capacity, POOL_STATIC_UNIT);
  EXPECT_EQ(r->staticVertexPool.vertices.size(), 2u);
  // Once the upload is over, a later one starts a buffer of its own.
  r->UnlockBufferPools(1);
  // Space is not the reason for a new buffer here: the first has 2768 vertices left and the second
  // 17768, and 100 would fit either. UnlockBufferPools has closed both to further allocations.
  ASSERT_EQ(r->AllocStaticVertices(nullptr, POOL_STATIC_UNIT, 100, STREAMKIND_WORLD, &d, &fd, 0, 0), 0);
  EXPECT_NE(d, a);
  EXPECT_NE(d, b);
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(r->staticVertexPool.vertices.size(), 3u);

  // A dynamic allocation beyond the ring replaces it with one of exactly that size.
  VertexBuffer *ring = nullptr, *big = nullptr;
  int first = -1;
  ASSERT_EQ(r->AllocDynamicVertices(nullptr, POOL_DYNAMIC_UNIT, 100, STREAMKIND_SCREEN, &ring, &first, 0), 0);
  EXPECT_EQ(ring->capacity, POOL_DYNAMIC_UNIT);
  // Wants a full POOL_DYNAMIC_UNIT while the size offered for a new ring is 50 less, and 100
  // vertices of the present ring are already taken. The request decides the new capacity, so it
  // must not come out as the smaller figure. The pool still lists one buffer afterwards, so the
  // old ring pointer is not read again.
  ASSERT_EQ(r->AllocDynamicVertices(nullptr, POOL_DYNAMIC_UNIT - 50, POOL_DYNAMIC_UNIT, STREAMKIND_SCREEN, &big, &first, 0), 0);
  EXPECT_EQ(big->capacity, POOL_DYNAMIC_UNIT);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(r->dynamicVertexPool.vertices.size(), 1u);
  // Buffer creation failures say so.
  Rec()->bufferResults = {SYS_GFX_OUT_OF_MEMORY};
  VertexBuffer *none = nullptr;
  // 40000 exceed a whole pooled buffer, so no open buffer could serve the request and a device
  // buffer has to be created, which meets the failure set above.
  EXPECT_EQ(r->AllocStaticVertices(nullptr, POOL_STATIC_UNIT, 40000, STREAMKIND_WORLD, &none, &first, 0, 0), -1);
  EXPECT_EQ(LastError(), "Error creating new static vertex buffer");
  EXPECT_EQ(r->CreateVertexBuffer(nullptr, 4, STREAMKIND_WORLD, 0), -1);
  EXPECT_EQ(LastError(), "Invalid VOSK vertex buffer pointer");
}

// A mesh of two sections put on the device, drawn from, let go of and compacted away.
TEST_F(DeviceDrawTest, MeshUploadReleaseAndLostDevice) {
  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  Mesh mesh;
  mesh.sectionCount = 2;
  mesh.sections = new MeshSection[2];
  // Both sections point at this one array and at the same indices. Their places in the device
  // buffers differ all the same, because the upload copies per section and does not look for
  // shared sources.
  std::vector<uint8_t> vertices(3 * VERTEX_WORLD_SIZE, 0);
  for (int v = 0; v < 3; v++) vertices[(size_t)v * VERTEX_WORLD_SIZE] = (uint8_t)(v + 1);
  uint16_t indices[3] = {0, 1, 2};
  for (int i = 0; i < 2; i++) {
    MeshSection &s = mesh.sections[i];
    // Clears the pointers that new leaves unset, the device buffers among them, before the upload
    // looks at them.
    memset(&s, 0, sizeof s);
    s.flags = SECTION_WORLD_LAYOUT;
    s.vertexCount = 3;
    s.vertices = vertices.data();
    s.indexCount = 3;
    s.indices = indices;
    s.primitiveType = PRIMITIVE_TRIANGLE_LIST;
    s.primitiveCount = 1;
    s.mesh = &mesh;
  }
  // A lost device takes nothing.
  Rec()->cooperativeLevels = {SYS_GFX_DEVICE_LOST};
  EXPECT_EQ(r->PrepareMesh(&mesh), 0);
  EXPECT_EQ(mesh.sections[0].vertexBuffer, nullptr);

  // The single lost-device answer has been used up, so the same call on the same mesh now goes
  // through; the refused attempt left nothing behind that stops it.
  ASSERT_EQ(r->PrepareMesh(&mesh), 1);
  r->UnlockBufferPools(0);
  MeshSection &s0 = mesh.sections[0], &s1 = mesh.sections[1];
  EXPECT_EQ(s0.vertexBuffer, s1.vertexBuffer);
  EXPECT_EQ(s0.firstVertex, 0);
  EXPECT_EQ(s1.firstVertex, 3);
  EXPECT_EQ(s1.firstIndex, 3);
  // Comparing the masked value with the mask demands both bits; a plain truth test would pass with
  // either. ReleaseMeshBuffers clears the pair again further down.
  EXPECT_EQ(mesh.flags & 0x10800u, 0x10800u);
  // Two sections of three 64-byte vertices and three 16-bit indices: 2 * (192 + 6) = 396 bytes.
  EXPECT_EQ(r->GetMeshMemory(&mesh), 2 * (3 * 64 + 3 * 2));
  // Prepared once, it is not touched again.
  const size_t mark = Mark();
  // Setting another mesh flag must not bring on a second upload: the answer stays 1 and the device
  // hears nothing.
  mesh.flags |= 0x1000;
  EXPECT_EQ(r->PrepareMesh(&mesh), 1);
  EXPECT_TRUE(CallsSince(mark).empty());

  // A draw binds the section's stream and indices once and passes the section's place.
  ASSERT_EQ(r->BeginScene(0), 0);
  const size_t drawMark = Mark();
  // The second section goes first, so that a draw ignoring the section's offsets would show up as
  // base 0 and start 0.
  r->BindSectionBuffers(&s1, nullptr);
  EXPECT_TRUE(r->DrawSection(&s1));
  r->BindSectionBuffers(&s0, nullptr);
  EXPECT_TRUE(r->DrawSection(&s0));
  r->EndScene(0);
  const std::vector<std::string> lines = CallsSince(drawMark);
  // Guards the indexing below. It is a lower bound because EndScene falls inside the marked span
  // and may log calls of its own.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 9), "Indices #");
  EXPECT_EQ(lines[1].substr(0, 10), "Stream 0 #");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 5), " 0 64");
  // The indices stay 0 to 2 as stored, hence min 0; base 3 moves them to this section's vertices
  // and start 3 to its indices. The next line follows directly, with no new binding, because both
  // sections live in the same buffers.
  EXPECT_EQ(lines[2], "DrawIndexed 4 base 3 min 0 count 3 start 3 primitives 1");
  EXPECT_EQ(lines[3], "DrawIndexed 4 base 0 min 0 count 3 start 0 primitives 1");
  EXPECT_EQ(r->drawCount, 2);

  // Let go: the pooled buffers stay listed until the next compaction.
  const int live = Rec()->liveBuffers;
  // Two device buffers go at once, the shared vertex buffer and the shared index buffer, while the
  // pool entry outlives them. CompactBufferPools is the step that drops the entries.
  r->ReleaseMeshBuffers(&mesh);
  EXPECT_EQ(s0.vertexBuffer, nullptr);
  EXPECT_EQ(mesh.flags & 0x10800u, 0u);
  EXPECT_EQ(r->staticVertexPool.vertices.size(), 1u);
  EXPECT_EQ(Rec()->liveBuffers, live - 2);
  r->CompactBufferPools();
  EXPECT_TRUE(r->staticVertexPool.vertices.empty());
  EXPECT_TRUE(r->staticIndexPool.indices.empty());
  // The arrays belong to this test, and both sections point at the same ones. The pointers are
  // taken back before the mesh is destroyed, so its cleanup cannot reach memory it does not own.
  s0.vertices = s1.vertices = nullptr;
  s0.indices = s1.indices = nullptr;
}

// The meshes of a movable instance (a car's body, tyres, lamps) each get buffers of their own,
// as large as their sections need: a few dozen vertices do not take a ring of the dynamic
// pool's size each.
TEST_F(DeviceDrawTest, MovableMeshBuffersHoldWhatTheMeshNeeds) {
  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  // Declared before the meshes that point at it, so it is destroyed after them.
  Instance car(nullptr, nullptr);
  car.flags = INSTANCE_MOVABLE;
  // Large enough for the biggest section below, 40 vertices with 3 * 40 = 120 indices; all
  // sections read from the start of these shared arrays.
  std::vector<uint8_t> world(40 * VERTEX_WORLD_SIZE, 0), bump(40 * VERTEX_BUMP_SIZE, 0);
  std::vector<uint16_t> indices(120, 0);
  struct Shape {
    int sections;
    int vertices[3];
    bool bump[3];
  } shapes[] = {{2, {30, 10, 0}, {false, false, false}}, {3, {4, 20, 6}, {false, true, false}}, {1, {40, 0, 0}, {true, false, false}}};
  // Sized once and never grown: sections keep a pointer to their mesh, and a reallocation would
  // leave those dangling.
  std::vector<Mesh> meshes(3);
  for (size_t m = 0; m < meshes.size(); m++) {
    Mesh &mesh = meshes[m];
    mesh.instance = &car;
    mesh.sectionCount = shapes[m].sections;
    mesh.sections = new MeshSection[shapes[m].sections];
    for (int i = 0; i < mesh.sectionCount; i++) {
      MeshSection &s = mesh.sections[i];
      memset(&s, 0, sizeof s);
      s.flags = shapes[m].bump[i] ? SECTION_WORLD_LAYOUT | SECTION_BUMP_LAYOUT : SECTION_WORLD_LAYOUT;
      s.vertexCount = shapes[m].vertices[i];
      s.vertices = shapes[m].bump[i] ? bump.data() : world.data();
      s.indexCount = 3 * shapes[m].vertices[i];
      s.indices = indices.data();
      s.primitiveType = PRIMITIVE_TRIANGLE_LIST;
      s.primitiveCount = shapes[m].vertices[i];
      s.mesh = &mesh;
    }
    ASSERT_EQ(r->PrepareMesh(&mesh), 1);
  }
  r->UnlockBufferPools(0);
  for (size_t m = 0; m < meshes.size(); m++) {
    SCOPED_TRACE("mesh " + std::to_string(m));
    const Mesh &mesh = meshes[m];
    // The expected capacities are sums per layout for vertices but one sum per mesh for indices.
    // The second mesh, with 4 and 6 world vertices and 20 bump ones, needs buffers of 10 and 20
    // vertices and a single index buffer of 3 * 30 = 90.
    int world = 0, bumped = 0, indexed = 0;
    for (int i = 0; i < mesh.sectionCount; i++) {
      (shapes[m].bump[i] ? bumped : world) += mesh.sections[i].vertexCount;
      indexed += mesh.sections[i].indexCount;
    }
    for (int i = 0; i < mesh.sectionCount; i++) {
      const MeshSection &s = mesh.sections[i];
      ASSERT_NE(s.vertexBuffer, nullptr);
      EXPECT_EQ(s.vertexBuffer->capacity, shapes[m].bump[i] ? bumped : world) << "section " << i;
      EXPECT_EQ(s.indexBuffer->capacity, indexed) << "section " << i;
      for (const Mesh &other : meshes) {
        if (&other == &mesh) continue;
        EXPECT_NE(s.vertexBuffer, other.sections[0].vertexBuffer) << "shared with another mesh";
      }
    }
  }
  // Sections of one mesh and one layout share a buffer, one after the other.
  const Mesh &mixed = meshes[1];
  EXPECT_EQ(mixed.sections[0].vertexBuffer, mixed.sections[2].vertexBuffer);
  // Follows the 4 vertices of section 0; the bump section between them went to another buffer and
  // takes no room here.
  EXPECT_EQ(mixed.sections[2].firstVertex, 4);
  EXPECT_NE(mixed.sections[0].vertexBuffer, mixed.sections[1].vertexBuffer);
  EXPECT_EQ(mixed.sections[1].indexBuffer, mixed.sections[0].indexBuffer);
  // Indices do not split by layout, so section 1 comes right after section 0's 3 * 4 = 12.
  EXPECT_EQ(mixed.sections[1].firstIndex, 12);
  for (Mesh &mesh : meshes) {
    r->ReleaseMeshBuffers(&mesh);
    for (int i = 0; i < mesh.sectionCount; i++) mesh.sections[i].vertices = nullptr, mesh.sections[i].indices = nullptr;
  }
  r->CompactBufferPools();
  EXPECT_TRUE(r->dynamicVertexPool.vertices.empty());
}

// Runs the version-to-level choice without selecting a mode. For the pair 0x200 and 0x200 the
// limit flags alone lower the level from 1032 to 514 or 257. A vertex version of 0 is accepted
// with software vertex processing, whereas 0x101 beside pixel version 0x200 is refused. The level
// listed for the refused row is not compared.
TEST_F(DeviceDrawTest, ShaderLevels) {
  Create();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  const struct {
    uint32_t limit, vs, ps;
    int result, combined;
    bool software;
  } cases[] = {
      {0, 0x200, 0x200, 0, 1032, false}, {0, 0x101, 0x200, -1, 0, false},   {0, 0x200, 0, 0, 257, false},
      {0, 0, 0x200, 0, 1028, true},      {0x8, 0x200, 0x200, 0, 514, false}, {0x4, 0x200, 0x200, 0, 257, false},
      {0, 0, 0, 0, 257, true},           {0, 0x101, 0x104, 0, 514, false},
  };
  for (const auto &c : cases) {
    r->SetShaderLevelFlags(c.limit);
    // Wiped for every case, so a level left by the previous one cannot pass for this one's result.
    r->shaderLevel = 0;
    EXPECT_EQ(r->SetShaderVersions(0, c.vs, c.ps), c.result) << c.vs << " " << c.ps << " " << c.limit;
    if (c.result == 0) {
      EXPECT_EQ(r->shaderLevel, c.combined) << c.vs << " " << c.ps << " " << c.limit;
      EXPECT_EQ((r->flags & RENDERER_SOFTWARE_VP) != 0, c.software) << c.vs << " " << c.ps;
    } else {
      EXPECT_EQ(LastError(), "Programmable shader support at some whack level I can't handle.");
    }
  }
  r->SetShaderLevelFlags(0);
}

TEST_F(DeviceDrawTest, DeclarationsProgramsAndTheSectionsShader) {
  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  // The twelve declarations are on the device.
  for (int i = 0; i < VERTEX_DECLARATIONS; i++) {
    // The table is const but the lookup takes a plain pointer; the cast serves the call and the
    // test writes nothing through it.
    VertexDeclaration *d = const_cast<VertexDeclaration *>(&vertexDeclarations[i]);
    EXPECT_NE(r->GetVertexDeclarationHandleOf(d), nullptr) << d->name;
  }
  EXPECT_NE(r->GetVertexDeclarationHandleOf(r->GetVertexDeclarationByName("pshadeexdecl")), nullptr);
  EXPECT_EQ(Rec()->liveDeclarations, VERTEX_DECLARATIONS);
  // The core shaders have programs.
  Shader *diffuse = r->FindShader("L0DIFFUSET0", 0), *bump = r->FindShader("L0BUMPT0", 0);
  ASSERT_NE(diffuse, nullptr);
  ASSERT_NE(bump, nullptr);
  ASSERT_NE(r->FindShader("L0NOLIGHTINGT0", 0), nullptr);
  EXPECT_NE(diffuse->GetPassVertexShader(0)->deviceProgram, nullptr);
  EXPECT_NE(diffuse->GetPassPixelShader(0)->deviceProgram, nullptr);
  // Handles are compared, so the pass must use the very declaration made for the table entry, not
  // an equal copy.
  EXPECT_EQ(diffuse->GetPassVertexShader(0)->deviceDeclaration,
            r->GetVertexDeclarationHandleOf(r->GetVertexDeclarationByName("NSHADEDECL")));

  // A material that names no shader of ours draws with the core one of its layout.
  Material m;
  // None of the three names matches a loaded shader. This one comes close, but the loaded one is
  // L0NOLIGHTINGT0 and a partial match does not count.
  m.SetShaderName(1, "L0NOLIGHTING");
  m.SetShaderName(2, "L1USEVERTEXONLY");
  m.SetShaderName(3, "L2USEVERTEXPIXEL");
  MeshSection s;
  memset(&s, 0, sizeof s);
  s.material = &m;
  // Bit 0x4 is set beforehand so that the check below sees BindSectionShader clear it, not merely
  // leave it unset.
  s.flags = SECTION_WORLD_LAYOUT | 0x4;
  EXPECT_EQ(r->BindSectionShader(&s), 0);
  EXPECT_EQ(s.shader, diffuse);
  EXPECT_EQ(m.level, 1);
  EXPECT_EQ(s.flags & 0x4u, 0u) << "not the bump declaration";
  s.flags = SECTION_BUMP_LAYOUT;
  // The section already has a shader from the call before. Binding again must choose afresh from
  // the changed layout flag instead of keeping it.
  r->BindSectionShader(&s);
  EXPECT_EQ(s.shader, bump);
  // One it names is taken at the highest level the device runs.
  m.SetShaderName(3, "L0NOLIGHTINGT0");
  r->BindSectionShader(&s);
  EXPECT_EQ(s.shader, r->FindShader("L0NOLIGHTINGT0", 0));
  EXPECT_EQ(m.level, 3);

  // Binding a pass sets the declaration and both programs once.
  const size_t mark = Mark();
  // The repeated call is the point: three logged calls in total mean that the second one found
  // everything bound and sent nothing.
  r->BindShaderPass(nullptr, diffuse, 0, 0);
  r->BindShaderPass(nullptr, diffuse, 0, 0);
  const std::vector<std::string> lines = CallsSince(mark);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 13), "Declaration #");
  EXPECT_EQ(lines[1].substr(0, 15), "VertexProgram #");
  EXPECT_EQ(lines[2].substr(0, 14), "PixelProgram #");
  // Releasing the device has to drop the declarations and programs too, and the recorder's live
  // counts show any that stay behind.
  r->ReleaseDevice(0);
  EXPECT_EQ(Rec()->liveDeclarations, 0);
  EXPECT_EQ(Rec()->livePrograms, 0);
}

TEST_F(DeviceDrawTest, CompilingTakesGlslOnly) {
  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  ShaderDefines defines;
  memset(&defines, 0, sizeof defines);
  defines.count = 2;
  strcpy(defines.names[0], "LIT");
  strcpy(defines.values[0], "1");
  strcpy(defines.names[1], "STEPS");
  strcpy(defines.values[1], "4");
  const char source[] = "void main() {}\n";
  void *code = nullptr;
  // The defines become #define lines in list order ahead of the source. The result is a terminated
  // string that the caller owns and releases with free.
  ASSERT_EQ(r->CompileShader(source, (int)strlen(source), &defines, "vs", "vs_1_1", SHADER_SOURCE_GLSL, &code, 0, 0), 0);
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(static_cast<char *>(code), "#define LIT 1\n#define STEPS 4\nvoid main() {}\n");
  free(code);
  for (uint32_t language : {SHADER_SOURCE_ASM, SHADER_SOURCE_HLSL}) {
    // Reset so that the null check below proves a refusal writes no pointer; the earlier value was
    // already freed.
    code = nullptr;
    EXPECT_EQ(r->CompileShader(source, (int)strlen(source), nullptr, "vs", "vs_1_1", language, &code, 0, 0), -1);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(LastError(), "Fatal error assembling shader.");
  }
  // What the device refuses fails the same way.
  Rec()->programResults = {SYS_GFX_FAIL};
  // GLSL passes the language check, so the failure can come only from the device's answer:
  // compiling includes a try on the device.
  EXPECT_EQ(r->CompileShader(source, (int)strlen(source), nullptr, "ps", "ps_2_0", SHADER_SOURCE_GLSL, &code, 0, 0), -1);
  EXPECT_EQ(LastError(), "Fatal error assembling shader.");
}

// The per-view block and a draw's transform and material blocks, each sent when it changed.
TEST_F(DeviceDrawTest, ConstantsAndWhenTheyAreSent) {
  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  View view;
  view.Reset("V", nullptr);
  view.SetViewport(0, 0, 800, 600, 0);
  view.SetClipPlanes(1, 100);
  view.SetPositionOrientation(-1, -2, -3, 0, 0, 0);
  // The matrices must be brought up to date before SetViewShaderConstants, which sends what the
  // view holds at that moment.
  view.UpdateMatrices(0x6);
  r->SetViewShaderConstants(nullptr, &view);
  // c0-c3 hold the view-projection transposed, c8 the eye.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_FLOAT_EQ(Rec()->vertexConstants[i][j], view.viewProjection.m[j * 4 + i]);
  // The view was placed at (-1, -2, -3) and the eye comes out as (1, 2, 3): the position handed to
  // the view is the negated eye.
  EXPECT_FLOAT_EQ(Rec()->vertexConstants[8][0], 1);
  EXPECT_FLOAT_EQ(Rec()->vertexConstants[8][2], 3);

  Shader *diffuse = r->FindShader("L0DIFFUSET0", 0);
  ASSERT_NE(diffuse, nullptr);
  VertexShaderRecord *v = diffuse->GetPassVertexShader(0);
  Material a, b;
  // Two distinct values, so the registers tell which material was sent last.
  for (int i = 0; i < 16; i++) a.lighting[i] = 0.5f, b.lighting[i] = 0.25f;
  MeshSection s1, s2;
  memset(&s1, 0, sizeof s1);
  memset(&s2, 0, sizeof s2);
  s1.material = &a;
  s2.material = &a;
  size_t mark = Mark();
  EXPECT_EQ(r->SetVertexShaderConstants(v, &view, &s1, 0), 1);
  EXPECT_EQ(CallsLike(mark, "VertexConstants").size(), 3u) << "transform, world, material";
  EXPECT_FLOAT_EQ(Rec()->vertexConstants[12][0], 0.5f);
  EXPECT_FLOAT_EQ(Rec()->pixelConstants[0][0], 0.5f);
  mark = Mark();
  // Another section, but with the same material and no mesh, like the first. What counts is what a
  // section refers to, not which section it is.
  r->SetVertexShaderConstants(v, &view, &s2, 0);
  EXPECT_TRUE(CallsLike(mark, "VertexConstants").empty()) << "same view, instance and material";
  s2.material = &b;
  // The mark is not renewed because the call before logged no vertex constants. Only the material
  // differs now, so its block goes alone: 16 lighting floats in 4 registers from 12.
  r->SetVertexShaderConstants(v, &view, &s2, 0);
  EXPECT_EQ(CallsLike(mark, "VertexConstants"), std::vector<std::string>{"VertexConstants 12 4"});
  // A new view sends everything again.
  r->SetViewShaderConstants(nullptr, &view);
  mark = Mark();
  // Nothing about the section changed since the last call; setting the view has made the renderer
  // forget what it sent. The mark is taken after that step to keep the view's own constants out of
  // the count.
  r->SetVertexShaderConstants(v, &view, &s2, 0);
  EXPECT_EQ(CallsLike(mark, "VertexConstants").size(), 3u);
}

// The light direction in the material block, turned in a mirrored draw; the spot-light block
// of a spot-lit mesh from the scene's active spot lights, and the no-lights block after it.
TEST_F(DeviceDrawTest, LightVectorAndSpotLightBlock) {
  Material m;
  Light sun;
  sun.worldDirection[0] = 0.6f;
  sun.worldDirection[1] = -0.8f;
  sun.worldDirection[2] = 0.0f;
  // Flips y and moves by 5 along it. A light direction must take the flip but not the move, or the
  // second case would be off by 5.
  const float mirrorY[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};
  const struct {
    const Light *light;
    bool reflected;
    float want[3];
  } cases[] = {
      {&sun, false, {-0.6f, 0.8f, 0.0f}},
      {&sun, true, {-0.6f, -0.8f, 0.0f}},  // the translation plays no part
      {nullptr, true, {0.0f, 0.0f, 0.0f}},
  };
  for (const auto &c : cases) {
    // A marker next to the three direction values: SetLightVector may write elements 8 to 10 and
    // must leave 11 alone. The stored vector is the negated light direction, pointing towards the
    // light, and a null light stores zeros.
    m.lighting[11] = 7.0f;
    m.SetLightVector(c.light, c.reflected, mirrorY);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(m.lighting[8 + k], c.want[k]) << k;
    EXPECT_EQ(m.lighting[11], 7.0f);
  }

  Up();
  if (HasFatalFailure()) return;
  DeviceRenderer *r = R();
  Scene *scene = new Scene;
  // The scene joins the engine's list and is taken down by Scene::Destroy at the end, while the
  // engine still exists.
  scenes.Append(scene, true);
  Light *on = nullptr, *off = nullptr;
  ASSERT_EQ(scene->CreateLight(&on, "SPOT", LIGHT_SPOT, LIGHT_CREATE_ACTIVE), 0);
  ASSERT_EQ(scene->CreateLight(&off, "DARK", LIGHT_SPOT, 0), 0);
  on->worldPosition[0] = 1.0f;
  on->worldPosition[1] = 2.0f;
  on->worldPosition[2] = 3.0f;
  on->worldDirection[2] = 1.0f;
  // Range, cone and colour are sent in derived form: the range squared, 4 * 4 = 16; the cosine of
  // half the cone, cos 30 = 0.866; and the colour scaled by its fourth component, 1.0 * 0.5 = 0.5,
  // with that component itself becoming 0.5 * 0.5 = 0.25.
  on->range = 4.0f;
  on->coneAngle = 1.0471976f;  // 60 degrees
  on->colours[1][0] = 1.0f;
  on->colours[1][3] = 0.5f;
  View view;
  view.Reset("V", nullptr);
  // Comes after the lights are filled in, so that their values are there to be gathered for the
  // view.
  r->SetViewShaderConstants(scene, &view);
  VertexShaderRecord lit("SPOTLIT", "", 0, VSCONST_OMNI);
  Mesh mesh;
  mesh.flags = MESH_SPOT_LIT;
  MeshSection s;
  memset(&s, 0, sizeof s);
  s.mesh = &mesh;
  size_t mark = Mark();
  // The section has no material and the shader record asks for VSCONST_OMNI alone, so the spot
  // blocks are the whole traffic: position with range, colour, and direction with cosine. A light
  // takes the same slot in each, the first one 72, 80 and 88.
  EXPECT_EQ(r->SetVertexShaderConstants(&lit, &view, &s, 0), 1);
  EXPECT_EQ(CallsLike(mark, "VertexConstants"),
            std::vector<std::string>({"VertexConstants 72 8", "VertexConstants 80 8", "VertexConstants 88 8"}));
  // Points into the recorder's live registers, not at a copy, so the check after the clearing
  // reads the new values through it.
  const float(*c)[4] = Rec()->vertexConstants;
  EXPECT_FLOAT_EQ(c[72][0], 1.0f);
  EXPECT_FLOAT_EQ(c[72][3], 16.0f);
  EXPECT_FLOAT_EQ(c[80][0], 0.5f);
  EXPECT_FLOAT_EQ(c[80][3], 0.25f);
  EXPECT_FLOAT_EQ(c[88][2], 1.0f);
  EXPECT_NEAR(c[88][3], 0.8660254f, 1e-6);
  EXPECT_FLOAT_EQ(c[73][3], 0.0f) << "the inactive light is left out";
  // A mesh lit by neither clears the registers once.
  mesh.flags = 0;
  mark = Mark();
  // Both calls fall under one mark, and the single pair of writes expected below shows that the
  // second call knows the registers are already cleared.
  r->SetVertexShaderConstants(&lit, &view, &s, 0);
  r->SetVertexShaderConstants(&lit, &view, &s, 0);
  EXPECT_EQ(CallsLike(mark, "VertexConstants"), std::vector<std::string>({"VertexConstants 72 8", "VertexConstants 84 8"}));
  EXPECT_FLOAT_EQ(c[72][0], 0.0f);
  mesh.flags = MESH_SPOT_LIT;
  mark = Mark();
  // The view is the same as before, but clearing overwrote the registers, so the spot blocks have
  // to be sent in full again.
  r->SetVertexShaderConstants(&lit, &view, &s, 0);
  EXPECT_EQ(CallsLike(mark, "VertexConstants").size(), 3u);
  EXPECT_EQ(Scene::Destroy(scene), 0);
}

}  // namespace
