// Material libraries: the input is the library part of a mesh file, read into a new library
// in either shader-id form and then merged into a library that already holds materials, as
// the mesh loader merges into the global one. The same input is also a standalone material
// file (its first 16 bytes the header the loader skips), loaded by name as scenes load them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/meshwriter.h"
#include "fuzz/fuzz_common.h"

namespace {

FileBlock *Block(const uint8_t *data, size_t size) {
  FileBlock *f = new FileBlock;
  f->data = static_cast<uint8_t *>(malloc(size + 1));
  if (size) memcpy(f->data, data, size);
  f->data[size] = 0;
  f->size = (uint32_t)size;
  return f;
}

void CheckLibrary(MaterialLib &lib) {
  for (int i = 0; i < lib.Count(); i++) {
    Material *m = lib.At(i);
    if (strnlen(m->name, sizeof m->name) >= sizeof m->name) Fuzz_Fail("material name not terminated");
    if (!(m->flags & MATERIAL_TEXTURES_PENDING) || !(m->flags & MATERIAL_REGISTERED)) Fuzz_Fail("flags 0x3 missing");
    if (m->stageCount < 0 || m->stageCount > MATERIAL_MAX_STAGES) Fuzz_Fail("stage count out of range");
    for (int l = 1; l <= 3; l++)
      if (strnlen(m->GetShaderName(l), MATERIAL_NAME_SIZE) >= MATERIAL_NAME_SIZE) Fuzz_Fail("shader name not terminated");
    for (int s = 0; s < m->stageCount; s++) {
      const TextureStage &st = m->stages[s];
      if (strnlen(st.name, sizeof st.name) >= sizeof st.name) Fuzz_Fail("stage name not terminated");
      if (st.frameTableLength < 0 || (st.frameTableLength > 0) != (st.frameTable != nullptr))
        Fuzz_Fail("frame table and its length disagree");
      volatile int32_t last = st.frameTableLength ? st.frameTable[st.frameTableLength - 1] : 0;
      (void)last;
    }
    // A tagged name never merges: its last four characters are the tag.
    if ((m->flags & MATERIAL_TAGGED) && strcmp(m->name + strlen(m->name) - MATERIAL_TAG_SIZE, m->tag) != 0)
      Fuzz_Fail("tag not at the end of the name");
    m->GetColourValue(COLOUR_DIFFUSE);
    m->GetAlpha(COLOUR_DIFFUSE);
  }
}

bool HasTagged(MaterialLib &lib) {
  for (int i = 0; i < lib.Count(); i++)
    if (lib.At(i)->flags & MATERIAL_TAGGED) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const bool shortIds = size && (data[size - 1] & 1);
  MaterialLib fresh;
  FileBlock *f = Block(data, size);
  PtrList resolved(nullptr);
  const int result = fresh.ReadMaterials(*f, shortIds, 0, &resolved);
  if (f->Tell() > f->size) Fuzz_Fail("read past the data");
  if (result == 0 && resolved.Count() < fresh.Count()) Fuzz_Fail("fewer resolved materials than kept ones");
  CheckLibrary(fresh);

  // Merging into a library that holds materials of its own, one of them a ghost.
  MaterialLib merged;
  Material *ghost = new Material;
  ghost->SetName("GHOSTED");
  ghost->flags |= MATERIAL_GHOST;
  merged.Add(ghost, true);
  f->Seek(0, FILEBLOCK_SEEK_SET);
  PtrList again(nullptr);
  if (merged.ReadMaterials(*f, shortIds, MATERIAL_GHOST, &again) == 0)
    for (int i = 0; i < again.Count(); i++)
      if (merged.IndexOf(static_cast<Material *>(again.ItemAt(i))) < 0) Fuzz_Fail("resolved to a material not kept");
  delete f;

  // As a standalone file: the same materials as the library after its header, or the same
  // refusal.
  if (!Fuzz_WriteFile("IN.MAT", data, size)) Fuzz_Fail("cannot write the input file");
  MaterialLib standalone;
  const int loaded = standalone.LoadFile("IN.MAT", shortIds, 0);
  CheckLibrary(standalone);
  MaterialLib direct;
  int expected = -1;
  if (size >= MATERIAL_FILE_HEADER_SIZE) {
    FileBlock *rest = Block(data + MATERIAL_FILE_HEADER_SIZE, size - MATERIAL_FILE_HEADER_SIZE);
    expected = direct.ReadMaterials(*rest, shortIds, 0);
    delete rest;
  }
  // A tagged material's tag comes from its address, so whether two of them merge differs from
  // one read to the next: the counts are compared only where no material is tagged.
  if (loaded != expected) Fuzz_Fail("standalone file and library disagree");
  if (!HasTagged(standalone) && !HasTagged(direct) && standalone.Count() != direct.Count())
    Fuzz_Fail("standalone file and library keep different materials");
  // What was kept writes back out and reads again to as many materials.
  std::vector<uint8_t> written;
  if (loaded == 0 && !shortIds && BuildMaterialFile(written, standalone, false) == 0) {
    FileBlock *back = Block(written.data() + MATERIAL_FILE_HEADER_SIZE, written.size() - MATERIAL_FILE_HEADER_SIZE);
    MaterialLib reread;
    if (reread.ReadMaterials(*back, false, 0) != 0 || reread.Count() != standalone.Count())
      Fuzz_Fail("a written material file does not read back");
    delete back;
  }
  return 0;
}
