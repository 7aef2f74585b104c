/*
 * Checks how mesh files are written, loaded, refused and queried. The loading tests build a file
 * image in memory, with a writer or a box helper, sometimes overwrite a few fields in place, then
 * write it to disk and load it into a fresh scene. They compare the resulting mesh, sections,
 * materials and counters with the image, and undo the load to see the counters fall back. The
 * remaining tests need no scene: they read bounds straight out of a built image, fill a mesh by
 * hand, or call a plain function. Offsets passed between the byte helpers count from the block,
 * which starts after the 4-byte length that opens the file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

// Fields of a file image: block offsets are 4 bytes into the file.
uint32_t GetU32(const std::vector<uint8_t> &b, size_t blockOffset) {
  // Copied with memcpy because 4 + blockOffset need not be aligned for a 32-bit read. Nothing
  // checks the range, so the field must lie inside the image.
  uint32_t v;
  memcpy(&v, &b[4 + blockOffset], 4);
  return v;
}
// Takes the same kind of offset that GetU32 returns, so an offset read out of the image can be
// passed straight back to reach the data it points at.
void SetU32(std::vector<uint8_t> &b, size_t blockOffset, uint32_t v) { memcpy(&b[4 + blockOffset], &v, 4); }
void SetU16(std::vector<uint8_t> &b, size_t blockOffset, uint16_t v) { memcpy(&b[4 + blockOffset], &v, 2); }
// Gives a block offset, not a file position: section 1 is the table's start plus one
// VMH_SECTION_SIZE. The table's start is read from the image on each call, so fetch the offset
// before changing VMH_AT_SECTIONS.
size_t Section(const std::vector<uint8_t> &b, int i) { return GetU32(b, VMH_AT_SECTIONS) + (size_t)i * VMH_SECTION_SIZE; }
size_t Triangle(const std::vector<uint8_t> &b, int i) {
  return GetU32(b, VMH_AT_TRIANGLES) + (size_t)i * VMH_TRIANGLE_SIZE;
}

// Gives each loading test an empty scene of its own, created after the base set-up and destroyed
// before the base tear-down, so the scene never outlives what the base class prepared.
class MeshLoadTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;
  void SetUp() override {
    EngineSceneTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so control still
    // arrives here. Leaving now keeps scene null, which TearDown accepts.
    if (HasFatalFailure()) return;
    scene = new Scene;
  }
  void TearDown() override {
    // Null when set-up stopped early or when a test has already destroyed the scene itself and
    // cleared the pointer.
    if (scene) Scene::Destroy(scene);
    EngineSceneTest::TearDown();
  }
  // Loads the bytes as NAME.VMH into a new instance; the instance or null.
  Instance *Load(const std::vector<uint8_t> &bytes, const char *name = "MESH.VMH", uint32_t flags = 0) {
    // The loader's return code is dropped: callers judge by the pointer, which stays null after a
    // refusal, and read the reason from LastEngineMessage.
    WriteBytes(name, bytes);
    Instance *instance = nullptr;
    scene->LoadInstance(&instance, "OBJECT", name, nullptr, flags);
    return instance;
  }
  // Reads the head of the list without a check, so the instance must be non-null and hold at least
  // one mesh. Tests assert the instance first.
  Mesh *FirstMesh(Instance *i) { return static_cast<Mesh *>(i->meshes.head->item); }
};

}  // namespace

// Loads one mesh of two boxes, the first without tangents and the second with them, so that both
// vertex layouts appear side by side and anything mixing up their strides or counters shows.
TEST_F(MeshLoadTest, WrittenMeshLoadsWithItsSectionsVerticesAndMaterials) {
  MeshWriter w;
  w.SetName("PARTS");
  const int plain = w.AddMaterial("Plain");
  const int bumpy = w.AddMaterial("BUMPY");
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  AddBoxSection(w, plain, lo, hi, false);
  AddBoxSection(w, bumpy, lo, hi, true);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(w.Build(bytes, false), 0);

  Instance *instance = Load(bytes, "parts.vmh", INSTANCE_MOVABLE);
  ASSERT_NE(instance, nullptr) << LastEngineMessage();
  EXPECT_STREQ(instance->name, "OBJECT");
  EXPECT_FALSE(instance->flags & INSTANCE_LOADING);
  EXPECT_TRUE(instance->flags & INSTANCE_IN_MOVABLE_LIST);
  Mesh *mesh = FirstMesh(instance);
  EXPECT_STREQ(mesh->name, "PARTS");  // the file name without its extension
  ASSERT_EQ(mesh->sectionCount, 2);
  // Each box is 12 triangles over 8 shared vertices: two boxes give 24 triangles, 16 vertices and
  // 24 * 3 = 72 indices.
  EXPECT_EQ(mesh->triangleCount, 24);
  EXPECT_EQ(mesh->GetVertexCount(), 16);

  const MeshSection &a = mesh->sections[0], &b = mesh->sections[1];
  EXPECT_EQ(a.Stride(), 64);
  EXPECT_EQ(b.Stride(), 88);
  EXPECT_TRUE(a.flags & SECTION_WORLD_LAYOUT);
  EXPECT_TRUE(b.flags & SECTION_BUMP_LAYOUT);
  // The bits naming separate streams describe the file. Once the vertices are interleaved they are
  // expected to be gone, with a layout bit in their place.
  EXPECT_EQ(a.flags & SECTION_STREAM_BITS, 0u);
  // The instance counts the two layouts apart, and every index.
  EXPECT_EQ(instance->GetVertexCount(VERTEX_LAYOUT_WORLD), 8);
  EXPECT_EQ(instance->GetVertexCount(VERTEX_LAYOUT_BUMP), 8);
  // Neither 0x10000 nor 7 is a layout, so the answer is 0 rather than the total of 16.
  EXPECT_EQ(instance->GetVertexCount(0x10000), 0);
  EXPECT_EQ(instance->GetVertexCount(7), 0);
  EXPECT_EQ(instance->indexCount, 72);

  for (const MeshSection *s : {&a, &b}) {
    EXPECT_TRUE(s->flags & SECTION_MATERIAL_BOUND);
    EXPECT_TRUE(s->flags & SECTION_MOVABLE);
    EXPECT_TRUE(s->flags & SECTION_TRIANGLE_LIST);
    EXPECT_EQ(s->primitiveType, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(s->primitiveCount, 12);
    EXPECT_EQ(s->bucket, 2);
    ASSERT_NE(s->shader, nullptr);
    EXPECT_STREQ(s->shader->name, "L0NOLIGHTING");
    EXPECT_EQ(s->material->level, 1);
    EXPECT_EQ(s->material->GetRenderFlags(1), 0x100u);
  }
  // The material was added as "Plain" but is found in capitals: names are upper case by the time
  // they are in the library.
  EXPECT_STREQ(a.material->name, "PLAIN");
  EXPECT_STREQ(b.material->name, "BUMPY");
  // Pointer equality shows that the section uses the library's own material and not a private
  // copy.
  EXPECT_EQ(a.material, materials.FindByName("PLAIN", 0));
  EXPECT_FALSE(a.material->flags & MATERIAL_TEXTURES_PENDING);  // its (no) textures loaded at binding

  // The interleaved vertex keeps stream A's position and the written texture coordinates.
  float x, y, z;
  // Vertex numbers run on across sections: 15 is past the first box's 8, so it is vertex 7 of the
  // second box, its (1, 2, 3) corner.
  ASSERT_TRUE(mesh->GetVertexPosition(15, &x, &y, &z));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 3.0f);
  EXPECT_EQ(mesh->GetVertexColour(3), 0xFFFFFFFFu);
  // Raised by hand so that the colour change can be seen to clear it. Otherwise the last check
  // could pass without SetVertexColour touching the flag.
  mesh->flags |= MESH_UPLOADED;
  mesh->SetVertexColour(3, 0x11223344u);
  EXPECT_EQ(mesh->GetVertexColour(3), 0x11223344u);
  EXPECT_FALSE(mesh->flags & MESH_UPLOADED);

  // The triangle table: sections bound, bounds as written.
  EXPECT_EQ(mesh->GetTriangleMaterial(12), b.material);
  // Valid triangles are 0 to 23, so 24 is the first number past the end.
  EXPECT_EQ(mesh->GetTriangleMaterial(24), nullptr);
  EXPECT_EQ(mesh->GetTriangleMaterial(-1), nullptr);
  EXPECT_EQ(mesh->triangles[0].axis, 1);   // the -x face
  EXPECT_EQ(mesh->triangles[11].axis, 4);  // the +z face
  // Local corners were copied to the world corners; the mesh sits in queue 0.
  EXPECT_EQ(memcmp(mesh->localCorners, mesh->worldCorners, sizeof mesh->worldCorners), 0);
  EXPECT_EQ(mesh->queue, 0);
  // The count rises by one for the mesh, although it has two sections, and drops to 0 once the
  // mesh is removed.
  EXPECT_EQ(scene->queues[0].thirdCount, 1);
  EXPECT_EQ(mesh->planeCount, 6);
  EXPECT_TRUE(mesh->IsMovable());
  EXPECT_EQ(mesh->GetTreeRoot(), nullptr);  // no parent, no children

  // The mesh keeps its block from the normal table on (the record and the section and triangle
  // tables before it were copied out): the indices and normals read as the file has them, and
  // every vertex and index lies inside what is kept.
  uint32_t fileBlock = 0;
  memcpy(&fileBlock, bytes.data(), 4);
  const uint32_t normalTable = GetU32(bytes, VMH_AT_NORMALS);
  // The kept part starts at the normal table rounded down to 16 bytes, so up to 15 bytes before
  // the table stay as well. A table at 0x1238 would keep the block from 0x1230, 8 bytes earlier.
  EXPECT_EQ(mesh->blockSize, fileBlock - (normalTable & ~15u));
  // normalBytes reaches to the end of the block, not just to the end of the normals. The
  // comparison after it therefore covers only 12 bytes, three floats, for each triangle.
  ASSERT_EQ(mesh->normalBytes, fileBlock - normalTable);
  EXPECT_EQ(memcmp(mesh->normals, &bytes[4 + normalTable], (size_t)mesh->triangleCount * 12), 0);
  for (int i = 0; i < 2; i++) {
    const MeshSection &s = mesh->sections[i];
    // The file's offset no longer applies to the trimmed block, so the contents are compared
    // instead of the positions.
    const uint32_t indices = GetU32(bytes, Section(bytes, i) + SECTION_AT_INDICES);
    EXPECT_EQ(memcmp(s.indices, &bytes[4 + indices], (size_t)s.indexCount * 2), 0);
    EXPECT_GE(s.vertices, mesh->block);
    EXPECT_LE(s.vertices + (size_t)s.vertexCount * s.Stride(), mesh->block + mesh->blockSize);
    EXPECT_GE(reinterpret_cast<const uint8_t *>(s.indices), mesh->block);
    EXPECT_LE(reinterpret_cast<const uint8_t *>(s.indices + s.indexCount), mesh->block + mesh->blockSize);
  }

  // Removing the mesh gives its counts back.
  EXPECT_TRUE(instance->RemoveMesh(mesh));
  // The two counters are named after the strides. Each held 8 before the removal, so a mesh taken
  // off the wrong one would leave both away from zero.
  EXPECT_EQ(instance->vertices64, 0);
  EXPECT_EQ(instance->vertices88, 0);
  EXPECT_EQ(instance->indexCount, 0);
  EXPECT_EQ(scene->queues[0].thirdCount, 0);
  // Its last section gone, the loaded material is released from the library.
  EXPECT_EQ(materials.FindByName("PLAIN", 0), nullptr);
}

// Loads the same kind of box under both accepted version texts, then under a third that is
// scrambled just as correctly, so that only the text itself can cause the refusal.
TEST_F(MeshLoadTest, BothVersionTextsLoadAndAnotherIsRefused) {
  Instance *current = Load(BoxFile("NEWMAT", false), "NEW.VMH");
  ASSERT_NE(current, nullptr) << LastEngineMessage();
  EXPECT_FALSE(FirstMesh(current)->olderVersion);
  EXPECT_STREQ(materials.FindByName("NEWMAT", 0)->GetShaderName(1), "L0NOLIGHTING");

  Instance *older = Load(BoxFile("OLDMAT", true), "OLD.VMH");
  ASSERT_NE(older, nullptr) << LastEngineMessage();
  EXPECT_TRUE(FirstMesh(older)->olderVersion);
  // The older library carries short shader ids; the renderer maps them.
  Material *m = materials.FindByName("OLDMAT", 0);
  EXPECT_STREQ(m->GetShaderName(1), "N000");
  EXPECT_STREQ(m->GetShaderName(2), "N001");
  EXPECT_EQ(renderer->FindShader(m->GetShaderName(1), 0), renderer->FindShader("L0NOLIGHTING", 0));

  std::vector<uint8_t> wrong = BoxFile();
  uint8_t field[VMH_VERSION_SIZE];
  VmhScrambleVersion("VORTEL_VMH_2.11", field);
  // File byte 8 is block offset 4: the version field comes 4 bytes into the block, which itself
  // follows the 4-byte length.
  memcpy(&wrong[8], field, sizeof field);
  EXPECT_EQ(Load(wrong, "WRONG.VMH"), nullptr);
  int code = 0;
  const std::string message = LastEngineMessage(&code);
  EXPECT_EQ(code, -1);
  // The message is checked in two pieces, leaving the text between the opening bracket and the
  // dashes free.
  EXPECT_NE(message.find("Wrong VMH version ("), std::string::npos) << message;
  EXPECT_NE(message.find(" -- VORTEL_VMH_2.11) for file WRONG.VMH"), std::string::npos) << message;
  // The two good loads remain and the refused one added nothing.
  EXPECT_EQ(scene->GetInstanceCount(), 2);
}

// Spoils one thing at a time in a valid image and expects the load to fail with the right message,
// leaving no instance, no queue entry and no material slot behind.
TEST_F(MeshLoadTest, BadBlocksAreRefusedAndNothingIsKept) {
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    // Null stands for the general read error, which the loop fills in from the string read.
    const char *message;
  };
  const std::string read = "Error reading mesh from VMH file BAD.VMH";
  // Numbers are little-endian, and 0xFFFFFFFF is -1 when read as signed. Several values sit just
  // past a limit: index 8 when the box has vertices 0 to 7, section 1 when only section 0 exists,
  // normal offset 0xFFFFFFF4, which is -12 and so exactly one normal before the table. A file cut
  // to 10 bytes ends inside the version field that starts at byte 8. Stream offset 0xFFFFFF00
  // would wrap round if a size were added to it in 32 bits.
  const std::vector<Case> cases = {
      {"N past the bytes present", [](std::vector<uint8_t> &b) { memcpy(&b[0], "\xff\xff\x00\x00", 4); }, nullptr},
      {"N below the record", [](std::vector<uint8_t> &b) { memcpy(&b[0], "\x10\x00\x00\x00", 4); }, nullptr},
      {"file shorter than its version", [](std::vector<uint8_t> &b) { b.resize(10); }, nullptr},
      {"negative section count", [](std::vector<uint8_t> &b) { SetU32(b, VMH_AT_SECTION_COUNT, 0xFFFFFFFFu); }, nullptr},
      {"section table past the block", [](std::vector<uint8_t> &b) { SetU32(b, VMH_AT_SECTIONS, GetU32(b, VMH_AT_SECTIONS) + 0x100000); }, nullptr},
      {"section table unaligned", [](std::vector<uint8_t> &b) { SetU32(b, VMH_AT_SECTIONS, GetU32(b, VMH_AT_SECTIONS) + 1); }, nullptr},
      {"negative triangle count", [](std::vector<uint8_t> &b) { SetU32(b, VMH_AT_TRIANGLE_COUNT, 0x80000000u); }, nullptr},
      {"triangle table past the block", [](std::vector<uint8_t> &b) { SetU32(b, VMH_AT_TRIANGLE_COUNT, 100000); }, nullptr},
      {"normal table past the block", [](std::vector<uint8_t> &b) { SetU32(b, VMH_AT_NORMALS, 0x7FFFFFF0u); }, nullptr},
      {"negative vertex count", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_VERTEX_COUNT, 0xFFFFFFF0u); }, nullptr},
      {"vertex count past the block", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_VERTEX_COUNT, 60000); }, nullptr},
      {"stream A past the block", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_STREAMS, 0xFFFFFF00u); }, nullptr},
      {"vertices without stream A", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0), SECTION_STREAM_C); }, nullptr},
      {"interleaved vertices past the block",
       [](std::vector<uint8_t> &b) {
         // Stream E claimed over stream A: 88 bytes a vertex no longer fit after A.
         const size_t s = Section(b, 0);
         // Stream E is pointed at stream A's own offset so that its start is valid and only the
         // interleaved size is wrong: 8 vertices need 8 * 88 = 704 bytes where the box has room
         // for 8 * 64 = 512.
         SetU32(b, s, GetU32(b, s) | SECTION_STREAM_E);
         SetU32(b, s + SECTION_AT_STREAMS + 4 * STREAM_E, GetU32(b, s + SECTION_AT_STREAMS));
       },
       nullptr},
      {"negative index count", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_INDEX_COUNT, 0xFFFFFFFFu); }, nullptr},
      {"indices past the block", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_INDICES, 0x7FFFFFF0u); }, nullptr},
      {"an index past the vertices",
       [](std::vector<uint8_t> &b) { SetU16(b, GetU32(b, Section(b, 0) + SECTION_AT_INDICES) + 10, 8); }, nullptr},
      {"a triangle corner past the vertices", [](std::vector<uint8_t> &b) { SetU16(b, Triangle(b, 3) + 2, 9); }, nullptr},
      {"a triangle of no section", [](std::vector<uint8_t> &b) { SetU32(b, Triangle(b, 3) + TRIANGLE_AT_SECTION, 1); }, nullptr},
      {"a triangle of a negative section", [](std::vector<uint8_t> &b) { SetU32(b, Triangle(b, 0) + TRIANGLE_AT_SECTION, 0xFFFFFFFFu); }, nullptr},
      {"a normal outside the table", [](std::vector<uint8_t> &b) { SetU32(b, Triangle(b, 5) + TRIANGLE_AT_NORMAL, 0x100000); }, nullptr},
      {"a negative normal offset", [](std::vector<uint8_t> &b) { SetU32(b, Triangle(b, 5) + TRIANGLE_AT_NORMAL, 0xFFFFFFF4u); }, nullptr},
      {"a material outside the library", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_MATERIAL, 1); },
       "Material global/local mismatch."},
      {"a negative material index", [](std::vector<uint8_t> &b) { SetU32(b, Section(b, 0) + SECTION_AT_MATERIAL, 0xFFFFFFFFu); },
       "Material global/local mismatch."},
      {"a library that runs past its data", [](std::vector<uint8_t> &b) { b.resize(b.size() - 30); },
       "Error reading material lib from VMH file BAD.VMH"},
      {"a library of more materials than it holds",
       [](std::vector<uint8_t> &b) {
         // The first four bytes give the block's length n and the block fills bytes 4 to 4 + n -
         // 1, so the material library begins at 4 + n.
         uint32_t n;
         memcpy(&n, &b[0], 4);
         b[4 + n] = 2;  // the library's material count
       },
       "Error reading material lib from VMH file BAD.VMH"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh image for each case keeps the changes from adding up.
    std::vector<uint8_t> bytes = BoxFile("BADMAT");
    c.change(bytes);
    const int materialsBefore = materials.Count();
    EXPECT_EQ(Load(bytes, "BAD.VMH"), nullptr);
    int code = 0;
    EXPECT_EQ(LastEngineMessage(&code), c.message ? c.message : read);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(scene->GetInstanceCount(), 0);
    EXPECT_EQ(scene->queues[0].thirdCount, 0);
    // A bound material gave its slot back.
    if (Material *m = materials.FindByName("BADMAT", 0)) {
      EXPECT_EQ(m->slotCount, 0);
    }
    // A failure found after the library was read may leave BADMAT in it without slots. The name is
    // the same in each case, so at most one material is added.
    EXPECT_LE(materials.Count(), materialsBefore + 1);
  }
  // A file that does not exist fails earlier than the cases above and has its own message. The
  // return code is checked here as well as the pointer.
  Instance *missing = nullptr;
  EXPECT_EQ(scene->LoadInstance(&missing, "X", "NOSUCH.VMH", nullptr, 0), -1);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(LastEngineMessage(), "Error loading mesh file NOSUCH.VMH to memory");
}

TEST_F(MeshLoadTest, LayoutBitsInTheFileGiveWayToTheStreamsItHolds) {
  // A file may carry the bits of the other layout: the vertices are interleaved by the streams
  // present, and the queries and counters must follow what was written, not the stored bits.
  const struct {
    bool tangents;
    uint32_t stored;
    int stride;
  } rows[] = {{false, SECTION_BUMP_LAYOUT, 64}, {true, SECTION_WORLD_LAYOUT, 88}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.stride);
    std::vector<uint8_t> bytes = BoxFile("LAYOUT", false, row.tangents, 2.0f);
    const size_t s = Section(bytes, 0);
    // The wrong layout bit is added to the flags, not put in their place: the stream bits must
    // survive, since they decide the stride.
    SetU32(bytes, s, GetU32(bytes, s) | row.stored);
    Instance *instance = Load(bytes, "LAYOUT.VMH");
    ASSERT_NE(instance, nullptr) << LastEngineMessage();
    Mesh *mesh = FirstMesh(instance);
    const MeshSection &section = mesh->sections[0];
    // Vertex 7 starts at 7 * 64 = 448 or 7 * 88 = 616 bytes, so the corner read below comes out
    // right only if writing and reading agree on the stride.
    ASSERT_EQ(section.Stride(), row.stride);
    EXPECT_EQ(section.flags & (SECTION_BUMP_LAYOUT | SECTION_WORLD_LAYOUT),
              row.tangents ? (uint32_t)SECTION_BUMP_LAYOUT : (uint32_t)SECTION_WORLD_LAYOUT);
    ASSERT_LE(section.vertices + (size_t)section.vertexCount * section.Stride(), mesh->block + mesh->blockSize);
    float x, y, z;
    ASSERT_TRUE(mesh->GetVertexPosition(7, &x, &y, &z));  // the box's (hi, hi, hi) corner
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 4.0f);
    EXPECT_EQ(instance->GetVertexCount(row.tangents ? VERTEX_LAYOUT_BUMP : VERTEX_LAYOUT_WORLD), 8);
    // Removal must subtract from the counter that loading added to. If one followed the stored bit
    // and the other the streams, one counter would end above zero and the other below.
    EXPECT_TRUE(instance->RemoveMesh(mesh));
    EXPECT_EQ(instance->vertices64, 0);
    EXPECT_EQ(instance->vertices88, 0);
  }
}

// Loads three meshes whose files name the same material, two of them with a different colour, and
// follows the one shared material until its last section is gone.
TEST_F(MeshLoadTest, TwoMeshesShareTheFirstDefinitionOfAMaterial) {
  auto coloured = [](float red) {
    MeshWriter w;
    const int m = w.AddMaterial("SHARED");
    w.GetMaterial(m)->diffuse[0] = red;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    AddBoxSection(w, m, lo, hi);
    std::vector<uint8_t> bytes;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // returns the bytes.
    EXPECT_EQ(w.Build(bytes, false), 0);
    return bytes;
  };
  Instance *first = Load(coloured(0.25f), "FIRST.VMH");
  Instance *second = Load(coloured(0.75f), "SECOND.VMH");
  Instance *again = Load(coloured(0.75f), "SECOND.VMH");
  ASSERT_TRUE(first && second && again);
  Material *shared = FirstMesh(first)->sections[0].material;
  EXPECT_EQ(FirstMesh(second)->sections[0].material, shared);
  EXPECT_EQ(FirstMesh(again)->sections[0].material, shared);
  EXPECT_FLOAT_EQ(shared->diffuse[0], 0.25f);  // the second file's colour is ignored
  // One slot for each section bound to it: three meshes of one section each.
  EXPECT_EQ(shared->slotCount, 3);
  EXPECT_EQ(materials.Count(), 1);
  // The same file twice gives two blocks of their own.
  EXPECT_NE(FirstMesh(second)->block, FirstMesh(again)->block);
  // The lookup ignores case, and it finds the material both with an instance and without one.
  EXPECT_EQ(FindMaterial("shared", second, false), shared);
  EXPECT_EQ(FindMaterial("SHARED", nullptr, false), shared);

  Instance::Destroy(again);
  EXPECT_EQ(shared->slotCount, 2);
  // Destroying the scene lets go of the instances; the material, its textures loaded, goes
  // with its last section.
  Scene::Destroy(scene);
  // Stops TearDown from destroying the scene a second time.
  scene = nullptr;
  EXPECT_EQ(materials.Count(), 0);
  // Nothing is left for the purge to release, because the material already went with the scene.
  EXPECT_EQ(engine->PurgeResources(), 0);
  EXPECT_EQ(materials.Count(), 0);
}

// GetVertex takes a number that runs across the sections and a layout that sets the stride. With a
// layout other than the section's own it still returns an address, provided the vertex fits in the
// section at that stride.
TEST_F(MeshLoadTest, GetVertexCountsAcrossSectionsWithEitherStride) {
  MeshWriter w;
  const int m = w.AddMaterial("M");
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  AddBoxSection(w, m, lo, hi, true);   // vertices 0..7, 88 bytes
  AddBoxSection(w, m, lo, hi, false);  // vertices 8..15, 64 bytes
  std::vector<uint8_t> bytes;
  ASSERT_EQ(w.Build(bytes, false), 0);
  Instance *instance = Load(bytes);
  ASSERT_NE(instance, nullptr);
  Mesh *mesh = FirstMesh(instance);
  uint8_t *bump = mesh->sections[0].vertices, *world = mesh->sections[1].vertices;

  EXPECT_EQ(mesh->GetVertex(0, VERTEX_LAYOUT_OWN), bump);
  EXPECT_EQ(mesh->GetVertex(7, VERTEX_LAYOUT_OWN), bump + 7 * 88);
  EXPECT_EQ(mesh->GetVertex(15, VERTEX_LAYOUT_OWN), world + 7 * 64);
  EXPECT_EQ(mesh->GetVertex(16, VERTEX_LAYOUT_OWN), nullptr);  // the total count
  EXPECT_EQ(mesh->GetVertex(-1, VERTEX_LAYOUT_OWN), nullptr);
  EXPECT_EQ(mesh->GetVertex(3, VERTEX_LAYOUT_WORLD), bump + 3 * 64);  // 64-byte stride on an 88-byte section
  // Number 10 is vertex 2 of the second section. At 88 bytes it ends at 3 * 88 = 264, inside the
  // section's 8 * 64 = 512, while vertex 7 would start at 616.
  EXPECT_EQ(mesh->GetVertex(10, VERTEX_LAYOUT_BUMP), world + 2 * 88);
  // An 88-byte stride would run past the last vertices of a 64-byte section.
  EXPECT_EQ(mesh->GetVertex(15, VERTEX_LAYOUT_BUMP), nullptr);
  // 2 is not a layout, so the result is null even though vertex 3 exists.
  EXPECT_EQ(mesh->GetVertex(3, 2), nullptr);

  // Starts at -9 so that the zero expected below must have been written by the call.
  float a[3] = {-9, -9, -9}, b[3], c[3];
  mesh->GetTriangleVertices(12, a, b, c);
  EXPECT_EQ(a[0], 0.0f);  // first triangle of the second box: corners 0, 2, 6
  EXPECT_EQ(b[1], 1.0f);
  EXPECT_EQ(c[2], 1.0f);
  float untouched[3] = {5, 5, 5};
  // Triangle 24 is one past the last, so the outputs are to be left alone.
  mesh->GetTriangleVertices(24, untouched, nullptr, nullptr);
  EXPECT_EQ(untouched[0], 5.0f);
}

TEST_F(MeshLoadTest, StripsAndMeshKeysOfTheSetup) {
  MeshWriter w;
  w.SetFlags(0);  // strips
  const int m = w.AddMaterial("GLASS");
  w.GetMaterial(m)->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  // A single non-zero channel is enough to mark the section as emissive.
  w.GetMaterial(m)->emissive[1] = 0.5f;
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  AddBoxSection(w, m, lo, hi);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(w.Build(bytes, false), 0);
  Instance *instance = Load(bytes);
  ASSERT_NE(instance, nullptr);
  Mesh *mesh = FirstMesh(instance);
  const MeshSection &s = mesh->sections[0];
  EXPECT_EQ(s.primitiveType, PRIMITIVE_TRIANGLE_STRIP);
  // A strip makes a triangle from each index after the first two, so the box's 36 indices count as
  // 36 - 2 = 34 primitives, against 36 / 3 = 12 in a list.
  EXPECT_EQ(s.primitiveCount, 34);
  EXPECT_FALSE(s.flags & SECTION_TRIANGLE_LIST);
  // A blended material draws in bucket 3 and queue 2 (blended, depth tested).
  EXPECT_EQ(s.bucket, 3);
  EXPECT_TRUE(mesh->flags & MESH_BLENDED);
  EXPECT_EQ(mesh->queue, 2);
  EXPECT_EQ(s.material->GetRenderFlags(3), 0x900u);
  EXPECT_TRUE(s.flags & SECTION_EMISSIVE);

  mesh->SetDepthBias(2.0f);
  EXPECT_TRUE(mesh->sections[0].flags & SECTION_DEPTH_BIAS);
  EXPECT_EQ(mesh->sections[0].depthBias, 2.0f);
  // A bias of zero is the way to switch it off: the flag follows the value.
  mesh->SetDepthBias(0.0f);
  EXPECT_FALSE(mesh->sections[0].flags & SECTION_DEPTH_BIAS);
}

TEST(MeshQueries, SortQueuesFollowTheBlendDepthSpecialAndGhostBits) {
  // Among blended meshes the ghost bit wins over special blend, and special blend wins over
  // missing depth: blended, special and no depth together give 4, not 1. Without the blended bit
  // only the depth bit matters in these rows.
  const struct {
    uint32_t flags;
    int queue;
  } table[] = {
      {0, 0},
      {MESH_NO_DEPTH, 3},
      {MESH_BLENDED, 2},
      {MESH_BLENDED | MESH_NO_DEPTH, 1},
      {MESH_BLENDED | MESH_SPECIAL_BLEND | MESH_NO_DEPTH, 4},
      {MESH_BLENDED | MESH_GHOST | MESH_SPECIAL_BLEND, 5},
      {MESH_GHOST | MESH_NO_DEPTH, 3},  // ghost counts only when blended
  };
  for (const auto &row : table) EXPECT_EQ(MeshSortQueue(row.flags), row.queue) << std::hex << row.flags;
}

// Reads the bounds from the built image without loading it, so this checks what the writer stores.
TEST(MeshQueries, BoxOfAnAxisAlignedSectionIsItsExtremeVertices) {
  MeshWriter w;
  const float lo[3] = {-1, 2, -3}, hi[3] = {4, 5, 6};
  AddBoxSection(w, w.AddMaterial("M"), lo, hi);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(w.Build(bytes, false), 0);
  float corners[8][3], centre[3], radius;
  memcpy(corners, &bytes[4 + VMH_AT_LOCAL_CORNERS], sizeof corners);
  memcpy(centre, &bytes[4 + VMH_AT_LOCAL_CENTRE], sizeof centre);
  memcpy(&radius, &bytes[4 + VMH_AT_RADIUS], 4);
  // The first four corners lie at the low y and the next four repeat the same x and z order at the
  // high y.
  const float expected[8][3] = {{4, 2, -3}, {4, 2, 6}, {-1, 2, 6}, {-1, 2, -3},
                                {4, 5, -3}, {4, 5, 6}, {-1, 5, 6}, {-1, 5, -3}};
  for (int c = 0; c < 8; c++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(corners[c][k], expected[c][k], 1e-5) << "corner " << c << " axis " << k;
  // Midpoints of the extremes: (-1 + 4) / 2 = 1.5, (2 + 5) / 2 = 3.5 and (-3 + 6) / 2 = 1.5. The
  // radius is the length of the half sizes 2.5, 1.5 and 4.5, about 5.36.
  EXPECT_NEAR(centre[0], 1.5f, 1e-5);
  EXPECT_NEAR(centre[1], 3.5f, 1e-5);
  EXPECT_NEAR(centre[2], 1.5f, 1e-5);
  EXPECT_NEAR(radius, sqrtf(2.5f * 2.5f + 1.5f * 1.5f + 4.5f * 4.5f), 1e-4);
}

TEST(MeshQueries, RotatedBoxGetsItsOwnAxes) {
  // A long thin box turned 45 degrees about z: the box follows it, not the world axes.
  MeshWriter w;
  const int s = w.AddSection(w.AddMaterial("M"), false);
  const float c = 0.70710678f;
  for (int i = 0; i < 8; i++) {
    // The three low bits of i choose the signs, giving all eight corners: i = 5 is u = 10, v = -1,
    // h = 0.5. The next line turns u and v by 45 degrees, where sine and cosine are both c.
    const float u = (i & 1) ? 10.0f : -10.0f, v = (i & 2) ? 1.0f : -1.0f, h = (i & 4) ? 0.5f : -0.5f;
    w.AddVertex(s, Vertex(u * c - v * c, u * c + v * c, h));
  }
  w.AddTriangle(s, 0, 1, 2);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(w.Build(bytes, false), 0);
  float corners[8][3];
  // A box along the world axes would reach 11 * 0.7071 = 7.78 in x and y and put its corners
  // sqrt(121.25) = 11.01 from the origin, far outside the tolerance around 10.06.
  memcpy(corners, &bytes[4 + VMH_AT_LOCAL_CORNERS], sizeof corners);
  // Every corner of the box is a vertex of the turned box: distance 10.06 from the centre.
  for (int k = 0; k < 8; k++)
    EXPECT_NEAR(sqrtf(corners[k][0] * corners[k][0] + corners[k][1] * corners[k][1] + corners[k][2] * corners[k][2]),
                sqrtf(100.0f + 1.0f + 0.25f), 1e-3);
}

TEST(MeshQueries, DominantAxisOfEachNormal) {
  // The axis codes go in pairs, positive before negative: 0 and 1 for x, 2 and 3 for y, 4 and 5
  // for z. The largest size wins whatever its sign, so (0.6, -0.8, 0) gives 3. A zero normal ties
  // on all three axes and lands on 5.
  const struct {
    float n[3];
    int axis;
  } table[] = {
      {{1, 0, 0}, 0},      {{-1, 0, 0}, 1},       {{0, 1, 0}, 2},    {{0, -1, 0}, 3}, {{0, 0, 1}, 4},
      {{0, 0, -1}, 5},     {{0.6f, -0.8f, 0}, 3}, {{1, 1, 0}, 2},    // a tie goes to the later axis
      {{-0.5f, 0.5f, -0.5f}, 5}, {{0, 0, 0}, 5},  {{0.9f, 0.1f, -0.3f}, 0},
  };
  const int n = (int)(sizeof table / sizeof table[0]);
  Mesh mesh;
  std::vector<float> normals;
  // Each row is one vertex of 8 floats, 32 bytes, with the position in the first three.
  float positions[3][8] = {};
  positions[1][0] = 1.0f;  // corner 1 at (1, 0, 0)
  positions[2][1] = 1.0f;  // corner 2 at (0, 1, 0)
  mesh.sectionCount = 1;
  mesh.sections = new MeshSection[1]();
  mesh.sections[0].flags = SECTION_STREAM_A;
  mesh.sections[0].vertexCount = 3;
  mesh.sections[0].vertices = reinterpret_cast<uint8_t *>(positions);
  mesh.triangleCount = n;
  mesh.triangles = new MeshTriangle[n]();
  for (int i = 0; i < n; i++) {
    normals.insert(normals.end(), table[i].n, table[i].n + 3);
    mesh.triangles[i].v[0] = 0;
    mesh.triangles[i].v[1] = 1;
    mesh.triangles[i].v[2] = 2;
    // An offset in bytes, not an index: normal 2 starts at 24.
    mesh.triangles[i].normalOffset = 12 * i;
  }
  // Taken only after the loop, since an insert can move the vector's storage.
  mesh.normals = normals.data();
  mesh.normalBytes = (uint32_t)(normals.size() * 4);
  mesh.UpdateTriangleBounds(true);
  for (int i = 0; i < n; i++) EXPECT_EQ(mesh.triangles[i].axis, table[i].axis) << "row " << i;
  // Centroid and radius of the triangle (0,0,0), (1,0,0), (0,1,0).
  EXPECT_NEAR(mesh.triangles[0].centroid[0], 1.0f / 3, 1e-6);
  EXPECT_NEAR(mesh.triangles[0].centroid[2], 0.0f, 1e-6);
  // The centroid is (1/3, 1/3, 0). The farthest corner, (1, 0, 0), is (2/3, -1/3) away, which
  // gives sqrt(5/9), about 0.745. Corner 0 is only sqrt(2/9) away.
  EXPECT_NEAR(mesh.triangles[0].radius, sqrtf(4.0f / 9 + 1.0f / 9), 1e-6);

  // Bounds of a mesh without vertices stay as they were.
  mesh.sections[0].vertexCount = 0;
  // Recognisable values, so that a reset to zero would show as clearly as a wrong result.
  mesh.radius = 7.0f;
  mesh.localCentre[1] = 3.0f;
  mesh.UpdateBounds(true);
  EXPECT_EQ(mesh.radius, 7.0f);
  EXPECT_EQ(mesh.localCentre[1], 3.0f);
  mesh.sections[0].vertices = nullptr;  // not the mesh's to free
}

// Scrambles and unscrambles both accepted version texts and expects each to come back unchanged.
TEST(MeshFormat, VersionFieldScramblesEveryByte) {
  uint8_t field[VMH_VERSION_SIZE];
  VmhScrambleVersion(VMH_VERSION_CURRENT, field);
  EXPECT_NE(memcmp(field, VMH_VERSION_CURRENT, 15), 0);
  // Byte 15 follows the 15 characters and is zero before scrambling, so what remains there is the
  // offset added to it.
  EXPECT_EQ(field[15], vmhVersionOffsets[15]);  // the padding zero, raised too
  // One byte longer than the field, leaving room for a terminator after a text that fills it.
  char text[VMH_VERSION_SIZE + 1];
  VmhUnscrambleVersion(field, text);
  EXPECT_STREQ(text, VMH_VERSION_CURRENT);
  VmhScrambleVersion(VMH_VERSION_OLDER, field);
  VmhUnscrambleVersion(field, text);
  EXPECT_STREQ(text, VMH_VERSION_OLDER);
}
