// Queries of the height tree on small trees built from hand-made triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/vecmath.h"
#include "tests/app/vehicle/htree_fixture.h"

using namespace ktrn;

namespace {

double Flat(double, double) { return 2.0; }

// A road square at height 0 from (0, 0) to (20, 20) and a bridge deck 5 m above it from x = 5
// to 15, running in z from -5 to 25.
void AddBridge(HatTriangleList &list) {
  HTree::AddSplitTriangle(Pt(0, 0, 0), Pt(20, 0, 0), Pt(0, 0, 20), SURF_ROAD, list);
  HTree::AddSplitTriangle(Pt(20, 0, 0), Pt(20, 0, 20), Pt(0, 0, 20), SURF_ROAD, list);
  HTree::AddSplitTriangle(Pt(5, 5, -5), Pt(15, 5, -5), Pt(5, 5, 25), SURF_GRASS, list);
  HTree::AddSplitTriangle(Pt(15, 5, -5), Pt(15, 5, 25), Pt(5, 5, 25), SURF_GRASS, list);
}

}  // namespace

TEST_F(HeightTreeTest, EmptyTreeFindsNothing) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  Build(*tree, list, 2);
  EXPECT_EQ(tree->leafCount, 0);
  EXPECT_EQ(tree->nodeCount, 0);
  for (HTreeNode *c : tree->cells) EXPECT_EQ(c, nullptr);
  const double points[][2] = {{0, 0}, {100, -3}, {1e9, 1e9}};
  for (const auto &p : points) {
    HTreeQuery q = Query(p[0], 0, p[1]);
    EXPECT_EQ(tree->FindSurface(q), nullptr);
    EXPECT_EQ(q.height, -12345.0) << "height untouched";
  }
}

// Points on edge lines count as inside; a shared edge keeps the first answer; the closest
// surface wins however far below, a surface above maxAbove does not count.
TEST_F(HeightTreeTest, EdgesHeightLimitsAndSurfaceBelow) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  AddGrid(list, 1, 10.0, 0, 0, Flat);
  Build(*tree, list, 0);
  ASSERT_EQ(tree->leafCount, 2);

  const double onEdges[][2] = {{0, 5}, {5, 0}, {10, 3}, {7, 10}, {0, 0}, {10, 10}, {5, 5}};
  for (const auto &p : onEdges) {
    HTreeQuery q = Query(p[0], 2.5, p[1]);
    EXPECT_NE(tree->FindSurface(q), nullptr) << p[0] << "," << p[1];
    EXPECT_DOUBLE_EQ(q.height, 2.0);
  }
  // On the shared diagonal both leaves give 2.0: the second is not strictly better.
  HTreeQuery q = Query(5, 2.5, 5);
  HTreeLeaf *first = tree->FindSurface(q);
  HTreeLeaf *other = first == &tree->leaves[0] ? &tree->leaves[1] : &tree->leaves[0];
  EXPECT_FALSE(other->TestPoint(q));
  EXPECT_EQ(q.leaf, first);

  HTreeQuery below = Query(5, 0.5, 2, 1.0);
  EXPECT_EQ(tree->FindSurface(below), nullptr) << "1.5 m above with maxAbove 1.0";
  HTreeQuery far = Query(5, 32.0, 2, 1.0);
  ASSERT_NE(tree->FindSurface(far), nullptr) << "30 m below is accepted";
  EXPECT_DOUBLE_EQ(far.best, 30.0);
  HTreeQuery outside = Query(10.001, 2, 5);
  EXPECT_EQ(tree->FindSurface(outside), nullptr);
}

// Far outside the grid the index wraps into some cell, whose leaves do not hold the point;
// points too large for an integer and non-numbers find nothing either.
TEST_F(HeightTreeTest, PointsOutsideTheExtent) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  AddGrid(list, 8, 10.0, -40, -40, Flat);
  Build(*tree, list, 0);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double points[][2] = {{320, 0},  {0, -330.5}, {1e6, 1e6},  {-7.3e12, 4}, {1e300, -1e300},
                              {inf, 0},  {0, -inf},   {nan, 0},    {0, nan}};
  for (const auto &p : points) {
    HTreeQuery q = Query(p[0], 2, p[1]);
    EXPECT_EQ(tree->FindSurface(q), nullptr) << p[0] << "," << p[1];
    EXPECT_EQ(q.leaf, nullptr);
  }
  HTreeQuery inside = Query(-39.5, 2, 39.5);
  EXPECT_NE(tree->FindSurface(inside), nullptr);
}

// Under a bridge the hint is not trusted: the closer of deck and road wins. A caller that
// trusts its hint anyway keeps it while it holds the point.
TEST_F(HeightTreeTest, BridgeAndHints) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  AddBridge(list);
  Build(*tree, list, 0);
  ASSERT_EQ(tree->leafCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tree->leaves[i].mayOverlap, 1) << i;

  HTreeQuery onDeck = Query(10, 5.3, 10);
  HTreeLeaf *deck = tree->FindSurface(onDeck);
  ASSERT_NE(deck, nullptr);
  EXPECT_NEAR(onDeck.height, 5.0, 1e-9);
  HTreeQuery under = Query(10, 1.0, 10, 10.0, deck);
  HTreeLeaf *road = tree->FindSurface(under);
  ASSERT_NE(road, nullptr);
  EXPECT_NEAR(under.height, 0.0, 1e-9);
  EXPECT_NE(road, deck);
  HTreeQuery anyHint = Query(10, 1.0, 10, 10.0, deck);
  EXPECT_EQ(tree->FindSurfaceAnyHint(anyHint), deck);
  EXPECT_NEAR(anyHint.height, 5.0, 1e-9);
  HTreeQuery offDeck = Query(17, 1.0, 10, 10.0, deck);
  EXPECT_NE(tree->FindSurfaceAnyHint(offDeck), deck) << "a hint that does not hold the point is dropped";
  EXPECT_NEAR(offDeck.height, 0.0, 1e-9);
}

// A hint without overlap is trusted while it holds the point; a stale one is dropped; a
// caller that forgets to reset best finds only closer surfaces.
TEST_F(HeightTreeTest, StaleHintAndForgottenBest) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  AddGrid(list, 4, 10.0, 0, 0, [](double x, double) { return 0.1 * x; });
  Build(*tree, list, 0);
  HTreeQuery q = Query(3, 0.3, 3);
  HTreeLeaf *a = tree->FindSurface(q);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mayOverlap, 0);
  q.best = 1e37f;
  q.x = 35;
  q.z = 33;
  q.y = 3.5;
  HTreeLeaf *b = tree->FindSurface(q);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_NEAR(q.height, 3.5, 1e-9);

  q.x = 36;
  q.y = 2.0;  // 1.6 m above the road, farther than the best of the last query (about 0)
  EXPECT_EQ(tree->FindSurface(q), nullptr);
  q.best = 1e37f;
  EXPECT_EQ(tree->FindSurface(q), b);
}

TEST_F(HeightTreeTest, NormalsOfFlatAndSlopedLeaves) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  AddGrid(list, 2, 10.0, 0, 0, Flat);
  AddGrid(list, 2, 10.0, 100, 0, [](double x, double) { return x; });
  Build(*tree, list, 0);
  Vector3 n = {9, 9, 9};
  HTreeQuery q = Query(5, 2, 5);
  ASSERT_NE(tree->FindSurfaceNormal(q, n), nullptr);
  EXPECT_FLOAT_EQ(n.x, 0.0f);
  EXPECT_FLOAT_EQ(n.y, 1.0f);
  EXPECT_FLOAT_EQ(n.z, 0.0f);
  HTreeQuery s = Query(105, 105, 5);
  ASSERT_NE(tree->FindSurfaceNormal(s, n), nullptr);
  EXPECT_NEAR(n.x, -0.70710678, 1e-6);
  EXPECT_NEAR(n.y, 0.70710678, 1e-6);
  EXPECT_NEAR(n.z, 0.0, 1e-6);
  Vector3 untouched = {9, 9, 9};
  HTreeQuery none = Query(50, 0, 50);
  EXPECT_EQ(tree->FindSurfaceNormal(none, untouched), nullptr);
  EXPECT_EQ(untouched.x, 9.0f);
}

// Every leaf that meets a grid cell lies under the cell's node, so a query anywhere on the mesh
// finds the leaf that holds the point.
TEST_F(HeightTreeTest, EveryPointOfAMeshIsFound) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  auto h = [](double x, double z) { return 0.05 * x + 0.3 * sin(z * 0.2); };
  AddGrid(list, 12, 7.5, -30, 10, h);
  Build(*tree, list, 2);
  // The grid index rounds ties to even, so the far edge of the whole extent (x 60, z 100) falls
  // outside the grid; everything short of it is found. Heights are those of the faceted mesh:
  // within 8.5 cm of the sine between the vertices, 2.5 cm of smoothing on top.
  int found = 0;
  for (int i = 0; i < 60; ++i)
    for (int k = 0; k < 60; ++k) {
      const double x = -30 + i * 1.5, z = 10 + k * 1.5;
      HTreeQuery q = Query(x, h(x, z) + 0.5, z);
      if (tree->FindSurface(q)) {
        ++found;
        EXPECT_NEAR(q.height, h(x, z), 0.11) << x << "," << z;
      }
    }
  EXPECT_EQ(found, 60 * 60);
}

// A grid cell wholly inside one large triangle is linked to that triangle's leaf node or an
// ancestor of it.
TEST_F(HeightTreeTest, CellInsideALargeTriangle) {
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  HTree::AddSplitTriangle(Pt(0, 1, 0), Pt(100, 1, 0), Pt(0, 1, 100), SURF_ROAD, list);
  HTree::AddSplitTriangle(Pt(100, 1, 0), Pt(100, 1, 100), Pt(0, 1, 100), SURF_ROAD, list);
  Build(*tree, list, 0);
  // Cell (3, 3) spans about 9.4 .. 12.5 in x and z: inside the first triangle only.
  const HTreeNode *cell = tree->cells[3 * 32 + 3];
  ASSERT_NE(cell, nullptr);
  HTreeQuery q = Query(11, 1, 11);
  HTreeLeaf *leaf = tree->FindSurface(q);
  ASSERT_NE(leaf, nullptr);
  bool under = false;
  std::function<void(const HTreeNode *)> walk = [&](const HTreeNode *n) {
    if (n->kind < 0) {
      for (int i = 0; i < -n->kind; ++i) under = under || &n->leaf[i] == leaf;
      return;
    }
    walk(&n->child[0]);
    walk(&n->child[1]);
  };
  walk(cell);
  EXPECT_TRUE(under);
}

TEST(HeightTreeNodes, CountNodes) {
  std::function<int(int)> naive = [&](int n) { return n == 0 ? 0 : n <= 2 ? 1 : naive(n - n / 2) + naive(n / 2) + 1; };
  const int table[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 7}, {7, 7}, {8, 7}};
  for (const auto &t : table) EXPECT_EQ(HTree::CountNodes(t[0]), t[1]) << t[0];
  for (int n = 0; n < 3000; ++n) ASSERT_EQ(HTree::CountNodes(n), naive(n)) << n;
  for (int n : {65535, 65536, 65537, 1000003, 1 << 22}) EXPECT_EQ(HTree::CountNodes(n), naive(n)) << n;
  EXPECT_EQ(HTree::CountNodes(-5), 0);
}
