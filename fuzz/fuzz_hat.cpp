// The height tree's ".hat" cache: the input is the file's payload, read against a fixed
// surface table for any geometry checksum. A file the reader accepts must give a tree whose
// grid, walks and leaves answer queries anywhere; a refused one must say why. The same input is
// then loaded as the dedicated server's installed cache, which must never be written.
#include <cmath>
#include <cstdint>

#include "engine/vecmath.h"
#include "fuzz/fuzz_common.h"
#include "vehicle/htree.h"
#include "vehicle/surfaces.h"

using ktrn::HTree;
using ktrn::HTreeLeaf;
using ktrn::HTreeQuery;

namespace {

HTree *tree;

void Ask(double x, double z) {
  HTreeQuery q = {x, 0.0, z, 10.0, 1e37f, 0.0, nullptr};
  HTreeLeaf *leaf = tree->FindSurface(q);
  if (leaf && (leaf < tree->leaves || leaf >= tree->leaves + tree->leafCount)) Fuzz_Fail("leaf outside the tree");
  if (leaf && !leaf->surface) Fuzz_Fail("leaf without a surface");
  // Again with the answer as a hint, as the physics asks at its next step.
  q.best = 1e37f;
  Vector3 normal;
  tree->FindSurfaceNormal(q, normal);
  q.best = 1e37f;
  tree->FindSurfaceAnyHint(q);
}

}  // namespace

static void AskEverywhere();

void Fuzz_Prepare() {
  const char tec[] =
      "[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=1 LEGAL=TRUE\n\n[FEEDBACK]\nMATERIALS=\"GRAVEL\"\nDRY=0.6 SINK=0.05\n\n"
      "[FEEDBACK]\nMATERIALS=\"GRASS\"\nDRY=0.8\n\n[FEEDBACK]\nMATERIALS=\"WALL\"\nDRY=0\n";
  if (!Fuzz_WriteFile("specialfx.tec", (const uint8_t *)tec, sizeof tec - 1) ||
      !ktrn::surfaceTable.ReadFile("specialfx.tec", ""))
    Fuzz_Fail("cannot set up the surface table");
  HTree::InitDirections();
  tree = new HTree;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.hat", data, size)) Fuzz_Fail("cannot store the input on disk");
  tree->Clear();
  ktrn::HatFileView view = {};
  view.anyChecksum = true;
  const int result = tree->ReadFile("FUZZ.hat", &view);
  if (result != 0) {
    if (!view.error) Fuzz_Fail("refused without a reason");
    tree->Clear();
    return 0;
  }
  if (view.error) Fuzz_Fail("read with a reason to refuse");
  AskEverywhere();
  // The server's load of its installed cache takes what the reader took, whatever its geometry.
  if (!Fuzz_WriteFile("HAT_Dedicated/FUZZ.hat", data, size)) Fuzz_Fail("cannot store the server's cache");
  ktrn::HatLoadSource server = {nullptr, "FUZZ.TRK", "specialfx.tec", "", false};
  server.serverProgram = true;
  server.locationsDir = "";
  // Taken whenever it counts as current (file times may tie at the file system's precision).
  const int loaded = tree->LoadFrom(1, server);
  if (loaded != ktrn::HAT_LOAD_READ && HTree::IsCacheNewer("HAT_Dedicated\\FUZZ.hat", "FUZZ.TRK", "specialfx.tec"))
    Fuzz_Fail("the server refused a cache the reader took");
  if (loaded == ktrn::HAT_LOAD_READ) AskEverywhere();
  tree->Clear();
  return 0;
}

static void AskEverywhere() {
  if (tree->nodeCount != HTree::CountNodes(tree->leafCount)) Fuzz_Fail("node count does not fit the leaves");
  tree->BuildGridCells();
  const double cellX = tree->gridInvCellX != 0.0 ? 1.0 / tree->gridInvCellX : 1.0;
  const double cellZ = tree->gridInvCellZ != 0.0 ? 1.0 / tree->gridInvCellZ : 1.0;
  for (int i = -1; i <= 32; i += 3)
    for (int k = -1; k <= 32; k += 3) Ask(tree->gridOriginX + i * cellX, tree->gridOriginZ + k * cellZ);
  for (int i = 0; i < tree->leafCount && i < 64; ++i) {
    double x, z;
    if (ktrn::CrossEdgeLines(tree->leaves[i].edges[0], tree->leaves[i].edges[1], &x, &z)) Ask(x, z);
  }
}
