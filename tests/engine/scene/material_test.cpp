/*
 * Checks materials from their fields to the library bytes that mesh and material files carry. A
 * MeshWriter builds a mesh file in memory, the library part is cut out and handed to a MaterialLib
 * as a FileBlock, and the fields read back are compared with the ones set. The same bytes also go
 * through standalone files, in the current and the older form. The other tests cover merging by
 * name, data that is cut short, the setters and getters, the modes of texture stages, the release
 * of shared materials and the lookup in the global list.
 */
#include "engine/scene/material.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

// The material library part of a file the writer makes (the bytes after the mesh block).
std::vector<uint8_t> LibraryOf(MeshWriter &w, bool older = false) {
  // The file starts with a 4-byte length of the mesh block, so the library begins 4 + n bytes in.
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, older), 0) << LastEngineMessage();
  uint32_t n;
  memcpy(&n, bytes.data(), 4);
  return std::vector<uint8_t>(bytes.begin() + 4 + n, bytes.end());
}

FileBlock *Block(const std::vector<uint8_t> &bytes) {
  FileBlock *f = new FileBlock;
  // One byte more than needed keeps the request above zero, since malloc(0) may return null. The
  // data is a copy, so the vector may go before the block does; the caller deletes the block.
  f->data = static_cast<uint8_t *>(malloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(f->data, bytes.data(), bytes.size());
  f->size = (uint32_t)bytes.size();
  return f;
}

void DressMaterial(Material *m);

// A writer whose library holds a plain and a fully dressed material.
void Dress(MeshWriter &w) {
  w.AddMaterial("Plain");
  DressMaterial(w.GetMaterial(w.AddMaterial("Dressed")));
}

// Sets values that differ from part to part, so a field read from the wrong place shows up. It
// dresses the writer's material as well as one in a library, which is what lets a later test
// compare the bytes of both. The material must have no stages yet, because CreateStages works only
// once.
void DressMaterial(Material *m) {
  m->flags = MATERIAL_BLENDED | MATERIAL_RENDER_0x800;
  m->SetColour(COLOUR_AMBIENT, 0x00FF8000u);
  m->diffuse[3] = 0.5f;
  m->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  m->specularPower = 8.0f;
  m->SetShaderName(1, "L1SPECULARMAPT0");
  m->SetFirstStage(1, 0);
  m->SetLevelStageCount(1, 2);
  m->levels[2].records[3][5] = 0xAB;
  m->spareBlock[31] = 0xCD;
  ASSERT_EQ(m->CreateStages(2), 0);
  TextureStage &still = m->stages[0];
  still.SetName("sign.tga", STAGE_MIP_COUNT | STAGE_COLOUR_KEY);
  still.mipCount = 3;
  still.mapType = MAP_SPECULAR;
  still.blendOp = STAGEOP_ADD;
  still.factor = 0.5f;
  still.colourKey = 0xFF00FF00u;
  still.alphaRef = 127;
  TextureStage &anim = m->stages[1];
  anim.SetName("flag", STAGE_MIP_CHAIN);
  anim.frameCount = 3;
  const int32_t table[4] = {0, 1, 2, 1};
  anim.SetFrameTable(table, 4);
  anim.animType = ANIM_PENDULUM;
  anim.frameTime = 0.25f;
  anim.mapType = MAP_DIFFUSE;
  anim.blendOp = STAGEOP_REPLACE;
}

}  // namespace

TEST(MaterialLibrary, ReadsEveryFieldTheWriterWrites) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "current");
    MeshWriter w;
    Dress(w);
    FileBlock *f = Block(LibraryOf(w, older));
    MaterialLib lib;
    PtrList resolved(nullptr);
    ASSERT_EQ(lib.ReadMaterials(*f, older, 0, &resolved), 0) << LastEngineMessage();
    EXPECT_EQ(f->Remaining(), 0u);
    delete f;
    ASSERT_EQ(lib.Count(), 2);
    EXPECT_EQ(resolved.ItemAt(1), lib.At(1));
    Material *plain = lib.At(0), *m = lib.At(1);
    EXPECT_STREQ(plain->name, "PLAIN");
    EXPECT_EQ(plain->flags, (uint32_t)(MATERIAL_REGISTERED | MATERIAL_TEXTURES_PENDING));
    // The older form stores a short id instead of the shader name, and the id is what comes back:
    // N002 here and P110 for the other material.
    EXPECT_STREQ(plain->GetShaderName(3), older ? "N002" : "L2USEVERTEXPIXEL");
    EXPECT_STREQ(m->name, "DRESSED");
    EXPECT_EQ(m->flags, (uint32_t)(MATERIAL_BLENDED | MATERIAL_RENDER_0x800 | 0x3));
    EXPECT_EQ(m->GetColourValue(COLOUR_AMBIENT), 0xFFFF8000u);
    EXPECT_FLOAT_EQ(m->diffuse[3], 0.5f);  // kept: the material blends
    EXPECT_EQ(m->srcBlend, (uint32_t)BLEND_SRCALPHA);
    EXPECT_EQ(m->specularPower, 8.0f);
    EXPECT_STREQ(m->GetShaderName(1), older ? "P110" : "L1SPECULARMAPT0");
    EXPECT_EQ(m->GetLevelStageCount(1), 2);
    EXPECT_EQ(m->levels[2].records[3][5], 0xAB);
    EXPECT_EQ(m->spareBlock[31], 0xCD);
    ASSERT_EQ(m->stageCount, 2);
    const TextureStage &still = m->stages[0], &anim = m->stages[1];
    EXPECT_STREQ(still.name, "sign.tga");
    EXPECT_EQ(still.mipCount, 3);
    EXPECT_EQ(still.flags & STAGE_MIP_COUNT, (uint32_t)STAGE_MIP_COUNT);
    // The factor 0.5 * 255 = 127.5 is cut to 127, or 0x7F, in each of the four bytes.
    EXPECT_EQ(still.factorColour, 0x7F7F7F7Fu);
    EXPECT_EQ(still.colourKey, 0xFF00FF00u);
    EXPECT_EQ(still.alphaRef, 127u);
    // DressMaterial never sets the modes; they follow from mapType and blendOp.
    EXPECT_EQ(still.states.colourMode, 13);  // a specular map
    EXPECT_EQ(still.states.alphaMode, 2);
    EXPECT_EQ(anim.frameCount, 3);
    ASSERT_EQ(anim.frameTableLength, 4);
    EXPECT_EQ(anim.frameTable[3], 1);
    EXPECT_EQ(anim.animType, (uint32_t)ANIM_PENDULUM);
    EXPECT_FLOAT_EQ(anim.frameTime, 0.25f);
    EXPECT_EQ(anim.mipCount, -1);  // a full chain
    EXPECT_EQ(anim.states.colourMode, 1);
    EXPECT_EQ(anim.states.alphaMode, 3);
  }
  // A shader name older files have no id for cannot be written in their form.
  MeshWriter w;
  w.GetMaterial(w.AddMaterial("ODD"))->SetShaderName(1, "MYSHADER");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, true), -1);
  EXPECT_EQ(LastEngineMessage(), "Shader MYSHADER of material ODD has no short id");
}

TEST(MaterialLibrary, NamesMergeUnlessExcludedOrTagged) {
  MeshWriter w;
  w.AddMaterial("ONE");
  w.AddMaterial("TWO");
  const std::vector<uint8_t> bytes = LibraryOf(w);

  MaterialLib lib;
  Material *ghost = new Material;
  ghost->SetName("ONE");
  ghost->flags |= MATERIAL_GHOST;
  lib.Add(ghost, true);
  Material *two = new Material;
  two->SetName("TWO");
  lib.Add(two, true);
  FileBlock *f = Block(bytes);
  PtrList resolved(nullptr);
  // The mask hides library materials with the ghost bit from the name search. The resolved list
  // gets one entry per material in the file, in file order, pointing either at the new material or
  // at the one already there.
  ASSERT_EQ(lib.ReadMaterials(*f, false, MATERIAL_GHOST, &resolved), 0);
  delete f;
  // The ghost "ONE" does not count; the plain "TWO" keeps its first definition.
  ASSERT_EQ(lib.Count(), 3);
  EXPECT_STREQ(lib.At(2)->name, "ONE");
  EXPECT_EQ(resolved.ItemAt(0), lib.At(2));
  EXPECT_EQ(resolved.ItemAt(1), two);
  EXPECT_EQ(lib.IndexOf(two), 1);
  // The search starts at the given index: two sits at 1, so starting from 2 finds nothing. The
  // next call looks for the name ONE and skips the ghost itself.
  EXPECT_EQ(lib.Find(two, 2, 0), nullptr);
  EXPECT_EQ(lib.Find(ghost, 0, MATERIAL_GHOST), lib.At(2));

  // A material whose stages need their own textures gets a tag and never merges; the tag
  // comes from a generator of its own, so the program's draws are not disturbed.
  MeshWriter tagged;
  // A name of 63 characters leaves no room for the four of the tag, so the tag replaces the end of
  // the name instead of being added to it: 59 + 4 = 63. Reading the same bytes twice must still
  // give two materials.
  Material *t = tagged.GetMaterial(tagged.AddMaterial(std::string(63, 'T').c_str()));
  ASSERT_EQ(t->CreateStages(1), 0);
  t->stages[0].flags = STAGE_OWN_TEXTURE;
  const std::vector<uint8_t> tagBytes = LibraryOf(tagged);
  CSrand(77);
  const int expectedDraw = CRand();
  CSrand(77);
  MaterialLib tags;
  for (int i = 0; i < 2; i++) {
    FileBlock *g = Block(tagBytes);
    ASSERT_EQ(tags.ReadMaterials(*g, false, 0), 0);
    delete g;
  }
  EXPECT_EQ(CRand(), expectedDraw);
  ASSERT_EQ(tags.Count(), 2);
  for (int i = 0; i < 2; i++) {
    const Material *m = tags.At(i);
    EXPECT_TRUE(m->flags & MATERIAL_TAGGED);
    ASSERT_EQ(strlen(m->name), 63u);
    EXPECT_EQ(std::string(m->name, 59), std::string(59, 'T'));
    EXPECT_STREQ(m->name + 59, m->tag);
    for (int k = 0; k < 4; k++) {
      EXPECT_GE(m->tag[k], '0');
      EXPECT_LE(m->tag[k], '}');
    }
  }
}

TEST(MaterialLibrary, DataThatEndsEarlyFailsAtEveryCut) {
  MeshWriter w;
  Dress(w);
  const std::vector<uint8_t> bytes = LibraryOf(w);
  // Cuts at 0, 7, 14 and so on, always short of the full length. Each must give -1, whichever
  // field the data ends in.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    FileBlock *f = Block(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    MaterialLib lib;
    EXPECT_EQ(lib.ReadMaterials(*f, false, 0), -1) << "cut at " << cut;
    delete f;
  }
  // A stage count over sixteen is refused by name.
  std::vector<uint8_t> many = bytes;
  // Adds up the sizes of what lies ahead of the first material's stage count: 148 bytes up to the
  // levels, three levels of 264 bytes and 32 more, so 972. A change to the file layout must be
  // followed here, or the 17 lands in another field.
  const size_t stageCountAt = 4 + 64 + 4 + 4 * 16 + 12 + 3 * (8 + 64 + 192) + 32;
  many[stageCountAt] = 17;  // the plain material's stage count
  FileBlock *f = Block(many);
  MaterialLib lib;
  EXPECT_EQ(lib.ReadMaterials(*f, false, 0), -1);
  EXPECT_EQ(LastEngineMessage(), "Too many textures stages specified for material PLAIN");
  delete f;
  // The stage array is made once.
  Material m;
  EXPECT_EQ(m.CreateStages(2), 0);
  EXPECT_EQ(m.CreateStages(2), -1);
  EXPECT_EQ(LastEngineMessage(), "Number of textures stages already set for material ");
}

TEST(MaterialLibrary, StandaloneFilesSkipTheirHeader) {
  MeshWriter w;
  Dress(w);
  // Sixteen bytes that are no version text: the loader steps over the header without checking what
  // it says.
  std::vector<uint8_t> bytes(16, 'H');
  const std::vector<uint8_t> library = LibraryOf(w);
  bytes.insert(bytes.end(), library.begin(), library.end());
  const std::string folder = MakeScratchFolderRemovedAtExit("zek_matfile");
  ASSERT_TRUE(WriteFileText(folder + "/LIB.MAT", std::string(bytes.begin(), bytes.end())));
  MaterialLib lib;
  EXPECT_EQ(lib.LoadFile((folder + "/LIB.MAT").c_str(), false, 0), 0) << LastEngineMessage();
  EXPECT_EQ(lib.Count(), 2);
  EXPECT_EQ(lib.LoadFile((folder + "/NONE.MAT").c_str(), false, 0), -1);
  EXPECT_EQ(LastEngineMessage(), "Error locating mesh / mat file " + folder + "/NONE.MAT");
}

// Our standalone files: the version text in the header the loader skips, then the same
// library bytes a mesh file carries; read back in both shader-id forms.
TEST(MaterialLibrary, StandaloneFilesWrittenAndReadBack) {
  MaterialLib src;
  for (const char *name : {"Plain", "Dressed"}) {
    Material *m = new Material;
    m->SetName(name);
    // Flags and shader names are set by hand because the bytes are compared below with those from
    // MeshWriter, whose new materials must have the same values.
    m->flags = 0;
    m->SetShaderName(1, "L0NOLIGHTING");
    m->SetShaderName(2, "L1USEVERTEXONLY");
    m->SetShaderName(3, "L2USEVERTEXPIXEL");
    src.Add(m, true);
  }
  DressMaterial(src.At(1));
  const std::string folder = MakeScratchFolderRemovedAtExit("zek_matwrite");
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "current");
    MeshWriter w;
    Dress(w);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BuildMaterialFile(bytes, src, older), 0) << LastEngineMessage();
    ASSERT_GE(bytes.size(), 16u);
    // Fifteen characters and a zero byte. The length is passed because a string made from the
    // literal alone would stop at the zero.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), std::string("VORTEL_MAT_1.00\0", 16));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), LibraryOf(w, older));
    const std::string path = folder + (older ? "/OLD.MAT" : "/NEW.MAT");
    ASSERT_EQ(WriteMaterialFile(path.c_str(), src, older), 0) << LastEngineMessage();
    MaterialLib lib;
    ASSERT_EQ(lib.LoadFile(path.c_str(), older, 0), 0) << LastEngineMessage();
    ASSERT_EQ(lib.Count(), 2);
    Material *m = lib.At(1);
    EXPECT_STREQ(m->name, "DRESSED");
    EXPECT_EQ(m->GetColourValue(COLOUR_AMBIENT), 0xFFFF8000u);
    EXPECT_STREQ(lib.At(1)->GetShaderName(1), older ? "P110" : "L1SPECULARMAPT0");
    ASSERT_EQ(m->stageCount, 2);
    EXPECT_STREQ(m->stages[0].name, "sign.tga");
    ASSERT_EQ(m->stages[1].frameTableLength, 4);
    EXPECT_EQ(m->stages[1].frameTable[2], 2);
  }
  // A material whose shader has no short id cannot go into the older form; a file that cannot
  // be made is refused.
  src.At(0)->SetShaderName(1, "MYSHADER");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(BuildMaterialFile(bytes, src, true), -1);
  EXPECT_EQ(WriteMaterialFile((folder + "/no/such/folder/X.MAT").c_str(), src, false), -1);
  EXPECT_EQ(LastEngineMessage(), "Cannot create material file " + folder + "/no/such/folder/X.MAT");
}

TEST(Materials, AccessorsBlendAlphaAndRenderFlags) {
  Material m;
  EXPECT_EQ(m.flags, (uint32_t)MATERIAL_NEW_FLAGS);
  m.SetBlend(BLEND_ONE, BLEND_ZERO);
  EXPECT_FALSE(m.flags & MATERIAL_BLENDED);
  m.SetBlend(BLEND_SRCALPHA, BLEND_ONE);
  EXPECT_TRUE(m.flags & MATERIAL_BLENDED);
  m.SetBlend(BLEND_ONE, BLEND_ZERO);
  EXPECT_TRUE(m.flags & MATERIAL_BLENDED);  // never cleared

  // A level's flags also go to the levels above it: 0x900 at level 2 reaches level 3.
  m.SetRenderFlags(0x100, 1);
  m.SetRenderFlags(0x900, 2);
  EXPECT_EQ(m.GetRenderFlags(1), 0x100u);
  EXPECT_EQ(m.GetRenderFlags(3), 0x900u);
  m.SetRenderFlags(0x5, 1);  // level 1 overwrites 2 and 3
  EXPECT_EQ(m.GetRenderFlags(3), 0x5u);
  // Level 0 means the material's current level, here 2, so level 1 keeps its 0x5. Level 4 is out
  // of range and reads as 0.
  m.level = 2;
  m.SetRenderFlags(0x7, 0);
  EXPECT_EQ(m.GetRenderFlags(1), 0x5u);
  EXPECT_EQ(m.GetRenderFlags(99), 0x7u);
  EXPECT_EQ(m.GetRenderFlags(4), 0u);

  m.SetAlpha(COLOUR_DIFFUSE, 128);
  EXPECT_EQ(m.GetAlpha(COLOUR_DIFFUSE), 128);
  Material fade;
  fade.SetAlpha(COLOUR_DIFFUSE, 127);
  // The result below is 128 * 127 / 255 = 63.75, cut to 63. The global points at a local object,
  // so it has to be cleared before the test ends.
  ghostMaterial = &fade;
  m.flags |= MATERIAL_GHOST;
  EXPECT_EQ(m.GetAlpha(COLOUR_DIFFUSE), 63);  // scaled by the fade material's alpha
  EXPECT_EQ(m.GetAlpha(COLOUR_AMBIENT), 255);
  ghostMaterial = nullptr;
  m.SetColour(COLOUR_EMISSIVE, 0x123456u);
  float red = 0, blue = 0;
  m.GetColours(COLOUR_EMISSIVE, &red, nullptr, &blue);
  EXPECT_FLOAT_EQ(red, 0x12 / 255.0f);
  EXPECT_FLOAT_EQ(blue, 0x56 / 255.0f);
  EXPECT_EQ(m.GetColourValue(COLOUR_EMISSIVE), 0xFF123456u);
  // Red 7.0 is held to 255 and green -1.0 to 0, which gives FF and 00 in the masked value.
  m.diffuse[0] = 7.0f;  // files may hold anything: kept to a byte
  m.diffuse[1] = -1.0f;
  EXPECT_EQ(m.GetColourValue(COLOUR_DIFFUSE) & 0x00FFFF00u, 0x00FF0000u);
  EXPECT_EQ(m.GetColourValue(9), 0u);
  EXPECT_STREQ(m.GetShaderName(0), "");
  EXPECT_EQ(m.GetStage(0), nullptr);
}

TEST(Materials, ReleaseWaitsForTexturesAndTheLastUser) {
  MaterialLib lib;
  Material *m = new Material;
  m->SetName("PAINT");
  lib.Add(m, true);
  m->AddSlot();
  m->AddSlot();
  // The count starts at two users. This refusal leaves it alone, since the textures are still
  // pending; the next call takes it to 1 and the third removes the material, after which m must
  // not be used.
  EXPECT_EQ(lib.ReleaseMaterial(m, false), -2);  // textures were never loaded
  m->flags &= ~MATERIAL_TEXTURES_PENDING;
  EXPECT_EQ(lib.ReleaseMaterial(m, false), -2);  // one user left
  EXPECT_EQ(m->refCount, 1);
  EXPECT_EQ(lib.ReleaseMaterial(m, false), 0);   // the last user: gone
  EXPECT_EQ(lib.Count(), 0);

  Material *forced = new Material;
  lib.Add(forced, true);
  forced->flags &= ~MATERIAL_TEXTURES_PENDING;
  forced->refCount = 5;
  EXPECT_EQ(lib.ReleaseMaterial(forced, true), 0);
  EXPECT_EQ(lib.Count(), 0);

  Material kept;
  kept.flags &= ~MATERIAL_TEXTURES_PENDING;
  EXPECT_EQ(kept.Release(), 0);
  EXPECT_EQ(kept.flags & 0x3u, 0x3u);
}

TEST(Materials, StageModesFollowTheMapTypeAndOperation) {
  // Map type, operation, and the colour and alpha modes they must give. Neither input decides
  // alone: operation 2 gives 8 and 7 for type 4, 2 and 7 for type 1, and 0 and 0 for type 15.
  const struct {
    uint32_t map, op;
    int colour, alpha;
  } table[] = {
      {2, 9, 13, 2}, {3, 0, 2, 2},  {4, 2, 8, 7},  {11, 5, 17, 7}, {11, 1, 0, 0}, {12, 3, 8, 1}, {15, 5, 17, 2},
      {15, 6, 14, 6}, {15, 2, 0, 0}, {1, 1, 1, 3},  {1, 2, 2, 7},   {5, 4, 0, 0},  {1, 7, 0, 0}, {1, 5, 17, 2},
      {1, 8, 1, 2},  {1, 0, 4, 2},  {1, 3, 4, 2},  {1, 6, 4, 2},   {9, 12, 4, 2},
  };
  for (const auto &row : table) {
    TextureStage s;
    s.mapType = row.map;
    s.blendOp = row.op;
    s.SetModesFromType();
    EXPECT_EQ(s.states.colourMode, row.colour) << row.map << "/" << row.op;
    EXPECT_EQ(s.states.alphaMode, row.alpha) << row.map << "/" << row.op;
  }
  TextureStage s;
  // Mode 8 asks for the full chain, held as -1. Mode 4 switches to a counted chain and drops the
  // other flag. Mode 0 ignores the 5, leaves a single level and clears both flags.
  s.SetMipMode(8, 0);
  EXPECT_EQ(s.mipCount, -1);
  s.SetMipMode(4, 5);
  EXPECT_EQ(s.flags & (STAGE_MIP_COUNT | STAGE_MIP_CHAIN), (uint32_t)STAGE_MIP_COUNT);
  s.SetMipMode(0, 5);
  EXPECT_EQ(s.mipCount, 1);
  EXPECT_EQ(s.flags & (STAGE_MIP_COUNT | STAGE_MIP_CHAIN), 0u);
  s.SetAlphaRef(2);
  EXPECT_EQ(s.alphaRef, 63u);
  s.SetAlphaRef(9);
  EXPECT_EQ(s.alphaRef, 63u);
}

TEST(Materials, GlobalLookupIgnoresTagsAndHonoursOwners) {
  Material *tagged = nullptr;
  ASSERT_EQ(CreateNamedMaterial("decal", &tagged), 0);
  EXPECT_STREQ(tagged->name, "DECAL");
  tagged->flags |= MATERIAL_TAGGED;
  tagged->MakeTag();
  materials.Add(tagged, true);
  // The four tag characters at the end of the name are left out of the comparison and case doesn't
  // matter, but the rest must match in full: DECA finds nothing.
  EXPECT_EQ(FindMaterial("Decal", nullptr, false), tagged);
  EXPECT_EQ(FindMaterial("DECA", nullptr, false), nullptr);
  EXPECT_EQ(FindMaterial(tagged->name, nullptr, false), nullptr);  // the tag is not part of the name looked for

  Scene scene;
  Instance *owner = nullptr;
  ASSERT_EQ(scene.CreateInstance(&owner, "OWNER", 0), 0);
  EXPECT_EQ(FindMaterial("DECAL", owner, false), nullptr);
  // The list is global, so it must be empty again for the tests that follow.
  materials.RemoveAll(true);
  EXPECT_EQ(materials.Count(), 0);
}
