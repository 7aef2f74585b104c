// Shared pieces of the height-tree tests: a small surface table, meshes made from height
// functions, and the build steps of a load without a scene.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "presentation/specialfx.h"
#include "tests/scratch_test.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"

// Surfaces 0 ROAD (legal), 1 GRAVEL (sinks 5 cm), 2 GRASS, 3 WALL (no grip).
inline const char *kHeightTreeSurfaces =
    "[FEEDBACK]\nMATERIALS=\"ROAD,KERB\"\nDRY=1.0 LEGAL=TRUE\n\n"
    "[FEEDBACK]\nMATERIALS=\"GRAVEL\"\nDRY=0.6 SINK=0.05\n\n"
    "[FEEDBACK]\nMATERIALS=\"GRASS\"\nDRY=0.8\n\n"
    "[FEEDBACK]\nMATERIALS=\"WALL\"\nDRY=0\n";

enum { SURF_ROAD = 0, SURF_GRAVEL = 1, SURF_GRASS = 2, SURF_WALL = 3 };

inline ktrn::HatPoint Pt(double x, double y, double z) {
  ktrn::HatPoint p;
  p.x = (float)x;
  p.y = y;
  p.z = (float)z;
  return p;
}

class HeightTreeTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    const std::string tec = (dir / "specialfx.tec").string();
    ASSERT_TRUE(WriteFileText(tec, kHeightTreeSurfaces));
    ASSERT_TRUE(ktrn::surfaceTable.ReadFile(tec.c_str(), ""));
    ktrn::HTree::InitDirections();
  }
  void TearDown() override {
    ktrn::specialFX.Post();
    ScratchFolderTest::TearDown();
  }
  std::string Path(const std::string &name) const { return (dir / name).string(); }

  // A grid of n x n squares of the given size from (x0, z0), each cut into two triangles
  // facing up, with heights from the function.
  static void AddGrid(ktrn::HatTriangleList &list, int n, double size, double x0, double z0,
                      const std::function<double(double, double)> &h, int surface = SURF_ROAD) {
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        const double xa = x0 + i * size, xb = xa + size, za = z0 + k * size, zb = za + size;
        ktrn::HTree::AddSplitTriangle(Pt(xa, h(xa, za), za), Pt(xb, h(xb, za), za), Pt(xa, h(xa, zb), zb), surface,
                                      list);
        ktrn::HTree::AddSplitTriangle(Pt(xb, h(xb, za), za), Pt(xb, h(xb, zb), zb), Pt(xa, h(xa, zb), zb), surface,
                                      list);
      }
  }

  // What a load does after the gather: prepare, grid, build (and write when a path is given),
  // grid cells.
  static void Build(ktrn::HTree &tree, ktrn::HatTriangleList &list, int mode, const char *path = nullptr) {
    ktrn::HTree::PrepareTriangles(mode, list);
    tree.SetGridBounds(list);
    tree.WriteFile(path, list);
    tree.BuildGridCells();
  }

  static ktrn::HTreeQuery Query(double x, double y, double z, double maxAbove = 10.0,
                                ktrn::HTreeLeaf *hint = nullptr) {
    ktrn::HTreeQuery q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.maxAbove = maxAbove;
    q.best = 1e37f;
    q.height = -12345.0;
    q.leaf = hint;
    return q;
  }
};
