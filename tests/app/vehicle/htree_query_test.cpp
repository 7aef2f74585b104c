// Queries of the height tree on small trees built from hand-made triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/crand.h"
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

// A leaf kept from another tree (or from a freed one) is no hint: a query answers from its own
// leaves, and by both kinds of query even when the foreign leaf holds the point.
TEST_F(HeightTreeTest, ALeafOfAnotherTreeIsNoHint) {
  std::unique_ptr<HTree> low(new HTree), high(new HTree);
  HatTriangleList lowList, highList;
  AddGrid(lowList, 2, 10.0, 0, 0, [](double, double) { return 0.0; });
  AddGrid(highList, 2, 10.0, 0, 0, [](double, double) { return 0.5; });
  Build(*low, lowList, 0);
  Build(*high, highList, 0);
  HTreeQuery q = Query(4, 0.4, 4);
  HTreeLeaf *foreign = high->FindSurface(q);
  ASSERT_NE(foreign, nullptr);
  EXPECT_TRUE(high->HoldsLeaf(foreign));
  EXPECT_FALSE(low->HoldsLeaf(foreign));
  EXPECT_FALSE(high->HoldsLeaf(reinterpret_cast<HTreeLeaf *>(reinterpret_cast<char *>(foreign) + 8)))
      << "an address inside a leaf is not a leaf";
  for (bool anyHint : {false, true}) {
    HTreeQuery hinted = Query(4, 0.4, 4, 10.0, foreign);
    HTreeLeaf *found = anyHint ? low->FindSurfaceAnyHint(hinted) : low->FindSurface(hinted);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(low->HoldsLeaf(found)) << anyHint;
    EXPECT_NEAR(hinted.height, 0.0, 1e-9) << anyHint;
  }
  // A tree that was cleared holds no leaf, so its old leaves are no hints either.
  HTreeLeaf *kept = low->FindSurface(q = Query(4, 0.1, 4));
  ASSERT_NE(kept, nullptr);
  low->Clear();
  EXPECT_FALSE(low->HoldsLeaf(kept));
  HTreeQuery after = Query(4, 0.1, 4, 10.0, kept);
  EXPECT_EQ(low->FindSurface(after), nullptr);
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

// Points that lie exactly on the mesh's own vertices and edges, where several triangles meet
// and each edge test decides by rounding: a point there must belong to at least one of them.
// The mesh is an irregular fan and an uneven grid at coordinates that have no exact binary
// form, as a track's have.
TEST_F(HeightTreeTest, PointsOnSharedVerticesEdgesAndCellBoundariesAreFound) {
  struct Case {
    double ox, oz;  // where the meshes lie
    int mode;       // of the preparation
  };
  for (const Case &c : {Case{0.0, 0.0, 0}, Case{0.0, 0.0, 2}, Case{1234.56, -876.31, 0}, Case{-2345.67, 1765.43, 2}}) {
  SCOPED_TRACE(testing::Message() << "at " << c.ox << ", " << c.oz << " mode " << c.mode);
  std::unique_ptr<HTree> tree(new HTree);
  HatTriangleList list;
  auto h = [](double x, double z) { return 0.02 * x - 0.01 * z + 3.0; };
  // A fan of nine triangles around (12.3, 45.7), its rim at uneven angles and distances.
  const double cx = c.ox + 12.3, cz = c.oz + 45.7;
  const double angle[9] = {0.0, 0.61, 1.37, 2.02, 2.71, 3.33, 4.1, 4.87, 5.55};
  const double reach[9] = {3.1, 4.7, 2.9, 5.3, 3.7, 4.1, 6.3, 3.3, 4.9};
  double rx[9], rz[9];
  for (int i = 0; i < 9; ++i) {
    rx[i] = cx + reach[i] * cos(angle[i]);
    rz[i] = cz + reach[i] * sin(angle[i]);
  }
  for (int i = 0; i < 9; ++i) {
    const int j = (i + 1) % 9;
    HTree::AddSplitTriangle(Pt(cx, h(cx, cz), cz), Pt(rx[i], h(rx[i], rz[i]), rz[i]),
                            Pt(rx[j], h(rx[j], rz[j]), rz[j]), SURF_ROAD, list);
  }
  // An uneven grid beside it: every vertex moved off the regular spacing.
  const int n = 9;
  double gx[n + 1][n + 1], gz[n + 1][n + 1];
  for (int i = 0; i <= n; ++i)
    for (int k = 0; k <= n; ++k) {
      gx[i][k] = c.ox + 30.1 + i * 2.7 + 0.37 * sin(i * 1.7 + k * 0.9);
      gz[i][k] = c.oz + 20.3 + k * 3.1 + 0.41 * cos(i * 0.8 + k * 2.3);
    }
  auto P = [&](int i, int k) { return Pt(gx[i][k], h(gx[i][k], gz[i][k]), gz[i][k]); };
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      HTree::AddSplitTriangle(P(i, k), P(i + 1, k), P(i, k + 1), SURF_ROAD, list);
      HTree::AddSplitTriangle(P(i + 1, k), P(i + 1, k + 1), P(i, k + 1), SURF_ROAD, list);
    }
  Build(*tree, list, c.mode);

  int missed = 0;
  auto expectFound = [&](double x, double z, const char *what) {
    HTreeQuery q = Query(x, h(x, z) + 0.5, z);
    if (!tree->FindSurface(q)) {
      if (++missed <= 10) ADD_FAILURE() << what << " (" << x << ", " << z << ") finds no surface";
      return;
    }
    EXPECT_NEAR(q.height, h(x, z), 1e-3) << what << " (" << x << ", " << z << ")";
  };
  // Queries come as the single-precision coordinates the mesh keeps.
  auto F = [](double v) { return (double)(float)v; };
  expectFound(F(cx), F(cz), "the fan's centre");
  for (int i = 0; i < 9; ++i) {
    for (double t : {0.5, 0.25, 0.8}) {
      const double x = F(cx) + t * (F(rx[i]) - F(cx)), z = F(cz) + t * (F(rz[i]) - F(cz));
      expectFound(x, z, "a spoke of the fan");
    }
  }
  for (int i = 1; i < n; ++i)
    for (int k = 1; k < n; ++k) {
      expectFound(F(gx[i][k]), F(gz[i][k]), "a grid vertex");
      // On the shared edges to the right, above and along the diagonal.
      expectFound(0.5 * (F(gx[i][k]) + F(gx[i + 1][k])), 0.5 * (F(gz[i][k]) + F(gz[i + 1][k])), "a grid edge");
      expectFound(0.5 * (F(gx[i][k]) + F(gx[i][k + 1])), 0.5 * (F(gz[i][k]) + F(gz[i][k + 1])), "a grid edge");
      expectFound(0.3 * F(gx[i + 1][k]) + 0.7 * F(gx[i][k + 1]), 0.3 * F(gz[i + 1][k]) + 0.7 * F(gz[i][k + 1]),
                  "a diagonal");
    }
  // Along the boundaries between the grid's cells, inside the uneven grid.
  const double cellX = 1.0 / tree->gridInvCellX, cellZ = 1.0 / tree->gridInvCellZ;
  for (int i = 0; i < 32; ++i) {
    const double x = tree->gridOriginX + (i + 0.5) * cellX;
    if (x < c.ox + 33.0 || x > c.ox + 50.0) continue;
    for (int k = 0; k < 32; ++k) {
      const double z = tree->gridOriginZ + (k + 0.5) * cellZ;
      if (z < c.oz + 24.0 || z > c.oz + 44.0) continue;
      expectFound(x, z, "a cell corner");
      expectFound(x, z + 0.37 * cellZ, "a cell boundary in x");
      expectFound(x + 0.41 * cellX, z, "a cell boundary in z");
    }
  }
  EXPECT_EQ(missed, 0);
  }
}

// A search that starts in a fine cell gives what a walk from the whole grid cell gives: the
// same leaf, the same height, at random points, on the borders of fine cells and of grid cells,
// on the mesh's own grid lines and under a bridge, near the origin and far from it.
TEST_F(HeightTreeTest, FineCellsAnswerAsTheirGridCell) {
  for (const double offset : {0.0, -3456.78}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    std::unique_ptr<HTree> tree(new HTree);
    HatTriangleList list;
    AddGrid(list, 30, 2.0, offset - 30, offset - 30, [](double x, double z) { return 0.02 * x + 0.3 * sin(z * 0.4); });
    HTree::AddSplitTriangle(Pt(offset - 4, 3, offset - 20), Pt(offset + 4, 3, offset - 20), Pt(offset - 4, 3, offset + 20),
                            SURF_GRASS, list);
    HTree::AddSplitTriangle(Pt(offset + 4, 3, offset - 20), Pt(offset + 4, 3, offset + 20), Pt(offset - 4, 3, offset + 20),
                            SURF_GRASS, list);
    Build(*tree, list, 2);
    auto compare = [&](double x, double z) {
      for (const double y : {0.5, 3.2}) {
        HTreeQuery fine = Query(x, y, z, 1.0), whole = Query(x, y, z, 1.0);
        const HTreeLeaf *found = tree->FindSurface(fine);
        // The walk from the grid cell, as the search makes it without fine cells.
        const long ix = lrint((x - tree->gridOriginX) * tree->gridInvCellX);
        const long iz = lrint((z - tree->gridOriginZ) * tree->gridInvCellZ);
        whole.leaf = nullptr;
        const HTreeNode *cell = tree->cells[((unsigned)ix * 32u + (unsigned)iz) & 1023u];
        if (cell) cell->Walk(whole);
        ASSERT_EQ(found, whole.leaf) << x << ", " << z << " at " << y;
        if (found) {
          ASSERT_EQ(fine.height, whole.height);
        }
      }
    };
    CRandState rng;
    rng.next = 11;
    for (int i = 0; i < 3000; ++i)
      compare(offset - 31 + 62.0 * CRandNext(rng) / 32768.0, offset - 31 + 62.0 * CRandNext(rng) / 32768.0);
    const double cellX = 1.0 / tree->gridInvCellX, cellZ = 1.0 / tree->gridInvCellZ;
    for (int i = -2; i <= 4 * HTree::kGridSize + 2; ++i)
      for (int k = 0; k < 40; ++k) {
        const double bx = tree->gridOriginX + (i / 4.0 - 0.5) * cellX, bz = tree->gridOriginZ + (i / 4.0 - 0.5) * cellZ;
        const double along = offset - 30 + k * 1.5;
        compare(bx, along);
        compare(along, bz);
        compare(std::nextafter(bx, 1e9), std::nextafter(bz, -1e9));
      }
    for (int i = 0; i <= 30; ++i)
      for (int k = 0; k <= 30; ++k) compare(offset - 30 + 2.0 * i, offset - 30 + 2.0 * k);
  }
}

namespace {

// The walk as the tree's nodes define it, in plain recursion: child 0's subtree before child
// 1's, each entered where the point projects into its range widened by the slack.
void ReferenceWalk(const HTreeNode &n, HTreeQuery &q, double slack) {
  if (n.kind >= 0) {
    const double s = q.x * splitDirections[n.xDir] + q.z * splitDirections[n.zDir];
    for (int i = 0; i < 2; ++i)
      if (n.child[i].min - slack <= s && s <= n.child[i].max + slack) ReferenceWalk(n.child[i], q, slack);
    return;
  }
  if (n.kind == -1 || n.kind == -2)
    for (int i = 0; i < -n.kind; ++i) n.leaf[i].TestPoint(q);
}

// What a hinted query must answer: the hint when the search may take it alone (without
// overlap, or any hint for FindSurfaceAnyHint) and it holds the point; else the walk of the
// whole tree from its root.
HTreeLeaf *ReferenceAnswer(const HTree &tree, HTreeQuery &q, bool anyHint) {
  if (q.leaf && (anyHint || !q.leaf->mayOverlap) && q.leaf->TestPoint(q)) return q.leaf;
  q.leaf = nullptr;
  if (tree.nodeCount > 0) ReferenceWalk(tree.nodes[0], q, (fabs(q.x) + fabs(q.z) + 1.0) * kEdgeSlack);
  return q.leaf;
}

}  // namespace

// Hinted queries answer what the hint and then a walk of the whole tree answer, leaf for leaf
// and bit for bit, in the tree built and in the same tree read back from its file: along paths
// whose wheel keeps its leaf from step to step or moves on to the next, across a deck over the
// road (whose leaves may overlap), over a copy of a road triangle laid above it and a patch
// whose corners lie on a road triangle's edges (which the overlap marking, from the corners,
// does not see), and with hints that hold the point, hints that do not and hints refused for
// their height or for a closer answer. The links that let a wheel move on without a walk, and
// the crowds that answer for an overlapping hint, are the same in both trees.
TEST_F(HeightTreeTest, HintedQueriesAnswerAsAWalkOfTheWholeTree) {
  auto road = [](double x, double z) { return 0.03 * x + 0.4 * sin(z * 0.3); };
  for (const int scene : {0, 1}) {
    SCOPED_TRACE(scene ? "copy and patch" : "deck");
    HatTriangleList list;
    AddGrid(list, 24, 2.5, -30, -30, road);
    if (scene == 0) {
      HTree::AddSplitTriangle(Pt(-6, 4, -28), Pt(6, 4, -28), Pt(-6, 4, 28), SURF_GRASS, list);
      HTree::AddSplitTriangle(Pt(6, 4, -28), Pt(6, 4, 28), Pt(-6, 4, 28), SURF_GRASS, list);
    } else {
      auto above = [&](double x, double z, double by) { return Pt(x, road(x, z) + by, z); };
      HTree::AddSplitTriangle(above(-17.5, -2.5, 0.3), above(-17.5, 0, 0.3), above(-20, 0, 0.3), SURF_GRASS, list);
      HTree::AddSplitTriangle(above(-23.75, -2.5, 0.2), above(-23.75, -1.25, 0.2), above(-25, -1.25, 0.2), SURF_GRASS,
                              list);
    }
    std::unique_ptr<HTree> built(new HTree), read(new HTree);
    const std::string path = Path("walk.hat");
    Build(*built, list, scene == 0 ? 2 : 1, path.c_str());
    ASSERT_EQ(read->ReadFile(path.c_str()), 0);
    read->BuildGridCells();
    ASSERT_GT(built->leafCount, 500);
    ASSERT_EQ(read->leafCount, built->leafCount);
    ASSERT_TRUE(built->links && read->links);
    int linked = 0, crowded = 0;
    for (int32_t i = 0; i < built->leafCount; ++i) {
      for (int e = 0; e < 3; ++e) {
        ASSERT_EQ(built->links[i].across[e], read->links[i].across[e]) << i;
        ASSERT_EQ(built->links[i].core[e], read->links[i].core[e]) << i;
        ASSERT_EQ(built->links[i].beside[e], read->links[i].beside[e]) << i;
        linked += built->links[i].across[e] >= 0;
      }
      const HTreeLink &b = built->links[i], &r = read->links[i];
      ASSERT_EQ(b.crowdCount, r.crowdCount) << i;
      for (int32_t k = 0; k < b.crowdCount; ++k)
        ASSERT_EQ(built->crowdMembers[b.crowd + k], read->crowdMembers[r.crowd + k]) << i;
      crowded += b.crowdCount > 1;
    }
    EXPECT_GT(linked, built->leafCount);
    // Leaves under the deck, the copy and the patch share their cores with others.
    EXPECT_GT(crowded, scene == 0 ? 20 : 2);
    for (HTree *tree : {built.get(), read.get()}) {
      SCOPED_TRACE(tree == built.get() ? "built" : "read");
      int kept = 0, movedOn = 0, acrossEdge = 0, overlapping = 0, refused = 0;
      auto check = [&](double x, double y, double z, HTreeLeaf *hint, bool anyHint, double best = 1e37) {
        HTreeQuery got = Query(x, y, z, 1.0, hint), want = Query(x, y, z, 1.0, hint);
        got.best = want.best = best;
        HTreeLeaf *found = anyHint ? tree->FindSurfaceAnyHint(got) : tree->FindSurface(got);
        HTreeLeaf *expected = ReferenceAnswer(*tree, want, anyHint);
        EXPECT_EQ(found, expected) << x << ", " << y << ", " << z << (anyHint ? " any hint" : "");
        EXPECT_EQ(got.leaf, found);
        EXPECT_EQ(got.best, want.best);
        if (found && found == expected) {
          EXPECT_EQ(got.height, want.height);
        }
        if (hint) {
          kept += found == hint;
          movedOn += found && found != hint;
          overlapping += hint->mayOverlap;
          refused += !found;
          const HTreeLink &l = tree->links[hint - tree->leaves];
          for (int e = 0; e < 3; ++e)
            acrossEdge += found && l.across[e] >= 0 && found == &tree->leaves[l.across[e]];
        }
        return found;
      };
      for (const bool anyHint : {false, true}) {
        HTreeLeaf *hint = nullptr;
        for (int step = 0; step < 3000 && !HasFailure(); ++step) {
          const double t = step * 0.004;  // about 9 cm a step round a circle that crosses the deck
          const double x = -0.7 + 22.0 * cos(t), z = -1.3 + 22.0 * sin(t);
          const double y = (fabs(x) < 6.0 && step % 3 == 0) ? 4.3 : 0.5;
          hint = check(x, y, z, hint, anyHint);
        }
        hint = nullptr;
        for (int step = 0; step < 1000 && !HasFailure(); ++step)  // over the copy and the patch
          hint = check(-29.0 + step * 0.03, step % 3 ? 0.5 : -1.5, -1.6 + 0.002 * (step % 7), hint, anyHint);
        CRandState rng;
        rng.next = 5;
        auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * CRandNext(rng) / 32768.0; };
        for (int i = 0; i < 3000 && !HasFailure(); ++i) {
          HTreeLeaf *any = &tree->leaves[CRandNext(rng) % tree->leafCount];
          check(uniform(-31, 31), uniform(-1.5, 5.0), uniform(-31, 31), any, anyHint, i % 5 ? 1e37 : 0.2);
        }
        // A wheel that jumps up to a metre and a half, hinted with the leaf it left: most land
        // on a leaf next door, some of them over the copy or the patch.
        for (int i = 0; i < 6000 && !HasFailure(); ++i) {
          const double x = scene ? uniform(-27, -15) : uniform(-31, 31), z = scene ? uniform(-4, 1.5) : uniform(-31, 31);
          const double y = uniform(-1.5, 5.0);
          HTreeQuery from = Query(x + uniform(-1.5, 1.5), y, z + uniform(-1.5, 1.5), 1.0);
          check(x, y, z, ReferenceAnswer(*tree, from, false), anyHint);
        }
      }
      EXPECT_GT(kept, 1000);
      EXPECT_GT(movedOn, 500);
      EXPECT_GT(acrossEdge, 300);
      EXPECT_GT(refused, 100);
      if (scene == 0) {
        EXPECT_GT(overlapping, 200);
      }
    }
  }
}
