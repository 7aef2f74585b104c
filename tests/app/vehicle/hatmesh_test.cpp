// Mesh preparation of the height tree: the gather's filters and checksum, the split of long
// edges, shared midpoints, smoothing, refinement, degenerate removal, overlaps and leaf fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/vecmath.h"
#include "tests/app/vehicle/htree_fixture.h"

using namespace ktrn;

namespace {

Vector3 V(float x, float y, float z) { return Vector3{x, y, z}; }

// Heights of the corner and midpoint vertices must not move.
bool AllHeightsUnchanged(HatTriangleList &list) {
  for (int i = 0; i < list.count; ++i)
    for (int k = 0; k < 6; ++k)
      if (list.triangles[i].nodes[k]->height != list.triangles[i].nodes[k]->y) return false;
  return true;
}

}  // namespace

// Faces looking down or standing up, materials without a surface and surfaces without grip
// are left out; only legal surfaces enter the checksum.
TEST_F(HeightTreeTest, GatherFilters) {
  HTree tree;
  HatTriangleList list;
  HatGather g;
  g.Begin();
  const Vector3 a = V(0, 0, 0), b = V(1, 0, 0), c = V(0, 0, 1);
  tree.GatherTriangle(g, "road_main", a, b, c, list);  // up
  EXPECT_EQ(list.count, 1);
  const uint32_t afterRoad = g.checksum;
  EXPECT_NE(afterRoad, (uint32_t)HAT_CHECKSUM_SEED);
  tree.GatherTriangle(g, "road_main", a, c, b, list);  // down
  tree.GatherTriangle(g, "road_main", a, b, V(0, 1, 0), list);  // vertical
  tree.GatherTriangle(g, "road_main", a, b, V(2, 0, 0), list);  // no area
  tree.GatherTriangle(g, "wall", a, b, c, list);        // no grip
  tree.GatherTriangle(g, "concrete", a, b, c, list);    // no surface
  tree.GatherTriangle(g, nullptr, a, b, c, list);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(g.checksum, afterRoad);
  tree.GatherTriangle(g, "GRASS", a, b, c, list);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(g.checksum, afterRoad) << "grass is not legal";
  EXPECT_EQ(list.triangles[1].surfaceIndex, SURF_GRASS);
  tree.GatherTriangle(g, "kerb", V(2, 0, 0), V(3, 0, 0), V(2, 0, 1), list);
  EXPECT_NE(g.checksum, afterRoad);
  EXPECT_EQ(list.triangles[2].surfaceIndex, SURF_ROAD);

  // Coordinates no track has are refused and counted.
  const float inf = INFINITY;
  tree.GatherTriangle(g, "road", a, V(inf, 0, 0), c, list);
  tree.GatherTriangle(g, "road", a, V(30000, 0, 0), V(0, 0, 30000), list);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(g.refused, 2);
  EXPECT_EQ(g.added, 3);
}

// Peers and cache files compare the checksum: an accidental change of its constants must show.
TEST_F(HeightTreeTest, GeometryChecksumOfAFixedMeshIsPinned) {
  HTree tree;
  HatTriangleList list;
  HatGather g;
  g.Begin();
  for (int i = 0; i < 40; ++i) {
    const float x = (float)(i * 3), y = 0.25f * (float)i;
    tree.GatherTriangle(g, i % 3 ? "ROAD" : "GRASS", V(x, y, 0), V(x + 3, y, 0), V(x, y + 0.5f, 4), list);
  }
  EXPECT_EQ(list.count, 40);
  EXPECT_EQ(g.checksum, 1781867433u);
}

// A 400 m edge becomes four of 100 m; neighbouring pieces share their midpoints.
TEST_F(HeightTreeTest, LongEdgesAreSplitAndShareMidpoints) {
  HatTriangleList list;
  HTree::AddSplitTriangle(Pt(0, 1, 0), Pt(400, 1, 0), Pt(0, 1, 60), SURF_ROAD, list);
  ASSERT_GT(list.count, 1);
  double longest = 0;
  for (int i = 0; i < list.count; ++i)
    for (int e = 0; e < 3; ++e) {
      const HatVertex *p = list.triangles[i].Corner(e), *q = list.triangles[i].Corner((e + 1) % 3);
      longest = std::max(longest, hypot((double)p->x - q->x, (double)p->z - q->z));
    }
  EXPECT_LE(longest, 150.0);
  std::set<float> bottom;
  for (int i = 0; i < list.count; ++i)
    for (int k = 0; k < 3; ++k)
      if (list.triangles[i].Corner(k)->z == 0.0f) bottom.insert(list.triangles[i].Corner(k)->x);
  EXPECT_EQ(bottom, (std::set<float>{0, 100, 200, 300, 400}));
  // Every inner edge is one edge of two triangles, and they share one midpoint node for it.
  int edges = 0;
  std::set<const HatVertex *> mids;
  for (int i = 0; i < list.count; ++i)
    for (int e = 0; e < 3; ++e) {
      ++edges;
      mids.insert(list.triangles[i].Mid(e));
    }
  const int outer = 4 + 1 + 4;  // the bottom in four pieces, the short side, the long side in four
  EXPECT_EQ((int)mids.size(), outer + (edges - outer) / 2);
  EXPECT_EQ(list.mids.count, (int)mids.size());
}

TEST_F(HeightTreeTest, SharedEdgesShareMidpointsWhicheverComesFirst) {
  HatTriangleList list;
  list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(0, 0, 1), SURF_ROAD);
  list.Add(Pt(1, 0, 1), Pt(0, 0, 1), Pt(1, 0, 0), SURF_ROAD, nullptr);
  EXPECT_EQ(list.triangles[0].Mid(1), list.triangles[1].Mid(1));
  EXPECT_EQ(list.corners.count, 4);
  EXPECT_EQ(list.mids.count, 5);
  // Given heights go to the midpoints, shared or not.
  const double heights[3] = {0.5, 0.25, 0.125};
  list.Add(Pt(0, 0, 1), Pt(1, 0, 0), Pt(1, 0, 1), SURF_ROAD, heights);
  EXPECT_EQ(list.triangles[2].Mid(0), list.triangles[0].Mid(1));
  EXPECT_EQ(list.triangles[0].Mid(1)->height, 0.5);
}

// The array grows in steps; triangles kept in the vertices follow it.
TEST_F(HeightTreeTest, GrowingKeepsVertexLinks) {
  HatTriangleList list;
  AddGrid(list, 70, 1.0, 0, 0, [](double, double) { return 0.0; });
  ASSERT_GT(list.count, HatTriangleList::kGrowth);
  for (int i = 0; i < list.count; i += 97) {
    const HatTriangle *t = &list.triangles[i];
    const HatVertex *v = t->Corner(0);
    bool listed = false;
    for (int k = 0; k < std::min(v->triangleCount, HatVertex::kMaxTriangles); ++k) listed = listed || v->triangles[k] == t;
    EXPECT_TRUE(listed) << i;
  }
}

TEST_F(HeightTreeTest, SmoothingOfFlatMeshesAndRidges) {
  {
    HatTriangleList list;
    AddGrid(list, 4, 2.0, 0, 0, [](double, double) { return 0.3; });
    list.Smooth();
    EXPECT_TRUE(AllHeightsUnchanged(list)) << "a flat mesh has no crease";
    HatTriangleList tilted;
    AddGrid(tilted, 4, 2.0, 0, 0, [](double x, double z) { return 0.3 + 0.1 * x - 0.2 * z; });
    tilted.Smooth();
    for (int i = 0; i < tilted.count; ++i)
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(tilted.triangles[i].nodes[k]->height, tilted.triangles[i].nodes[k]->y, 1e-12);
  }
  // A ridge along z = 0 between two faces falling away at half the fold each.
  struct Case {
    double fold;
    bool moves;
  } cases[] = {{0.2, false}, {0.05, true}, {0.0, false}};
  for (const Case &c : cases) {
    HatTriangleList list;
    const double s = tan(c.fold / 2);
    AddGrid(list, 4, 1.0, -2, -2, [s](double, double z) { return 1.0 - s * fabs(z); });
    list.Smooth();
    const HatVertex *top = nullptr;
    for (int i = 0; i < list.count && !top; ++i)
      for (int k = 0; k < 3; ++k)
        if (list.triangles[i].Corner(k)->x == 0.0f && list.triangles[i].Corner(k)->z == 0.0f)
          top = list.triangles[i].Corner(k);
    ASSERT_NE(top, nullptr);
    const double moved = top->height - top->y;
    if (c.moves) {
      EXPECT_LT(moved, 0.0) << "a convex ridge is lowered";
      EXPECT_GE(moved, -0.025);
    } else {
      EXPECT_EQ(moved, 0.0) << c.fold;
    }
  }
}

// Vertices of more than 11 or of a single triangle, and vertices whose faces are all steep,
// keep their heights.
TEST_F(HeightTreeTest, SmoothingLeavesFansSinglesAndSteepFaces) {
  HatTriangleList fan;
  const int spokes = 12;
  for (int i = 0; i < spokes; ++i) {
    const double a0 = 2 * M_PI * i / spokes, a1 = 2 * M_PI * (i + 1) / spokes;
    fan.Add(Pt(0, 1, 0), Pt(cos(a0) * 10, 1.2, sin(a0) * -10), Pt(cos(a1) * 10, 1.2, sin(a1) * -10), SURF_ROAD);
  }
  fan.Smooth();
  EXPECT_EQ(fan.triangles[0].Corner(0)->triangleCount, spokes);
  EXPECT_EQ(fan.triangles[0].Corner(0)->height, 1.0);

  HatTriangleList single;
  single.Add(Pt(0, 0, 0), Pt(5, 1, 0), Pt(0, 0.5, 5), SURF_ROAD);
  single.Smooth();
  EXPECT_EQ(single.triangles[0].Corner(1)->height, 1.0);

  HatTriangleList steep;  // a 60-degree roof, ridge at z = 0
  AddGrid(steep, 2, 1.0, -1, -1, [](double, double z) { return -1.7320508 * fabs(z); });
  steep.Smooth();
  EXPECT_TRUE(AllHeightsUnchanged(steep));
}

// Refinement of a flat mesh gives back every source triangle whole.
TEST_F(HeightTreeTest, RefiningAFlatMeshKeepsEveryTriangleWhole) {
  HatTriangleList list;
  AddGrid(list, 5, 3.0, 10, -4, [](double x, double z) { return 2.0 + 0.05 * x + 0.01 * z; });
  const int before = list.count;
  std::set<std::tuple<float, float, float, float, float, float>> source;
  for (int i = 0; i < list.count; ++i) {
    const HatTriangle &t = list.triangles[i];
    source.insert({t.Corner(0)->x, t.Corner(0)->z, t.Corner(1)->x, t.Corner(1)->z, t.Corner(2)->x, t.Corner(2)->z});
  }
  HTree::PrepareTriangles(2, list);
  EXPECT_EQ(list.count, before);
  for (int i = 0; i < list.count; ++i) {
    const HatTriangle &t = list.triangles[i];
    EXPECT_EQ(source.count({t.Corner(0)->x, t.Corner(0)->z, t.Corner(1)->x, t.Corner(1)->z, t.Corner(2)->x,
                            t.Corner(2)->z}),
              1u);
    EXPECT_EQ(t.overlap, 0);
  }
}

// Where the smoothing rounds a crease off, the refined pieces stay.
TEST_F(HeightTreeTest, RefiningACurvedMeshSplitsWhereItBends) {
  HatTriangleList list;
  const double s = tan(0.05);  // a shallow ridge, which the smoothing rounds off
  AddGrid(list, 4, 2.0, -4, -4, [s](double, double z) { return -s * fabs(z); });
  const int before = list.count;
  HTree::PrepareTriangles(2, list);
  EXPECT_GT(list.count, before);
}

TEST_F(HeightTreeTest, DegenerateTrianglesAreRemoved) {
  HatTriangleList list;
  list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(0, 0, 1), SURF_ROAD);
  list.Add(Pt(5, 0, 5), Pt(5, 3, 5), Pt(6, 0, 5), SURF_ROAD);  // two corners at one x, z
  list.Add(Pt(2, 0, 0), Pt(3, 0, 0), Pt(2, 0, 1), SURF_GRASS);
  list.Add(Pt(7, 0, 7), Pt(8, 0, 7), Pt(7, 0, 7), SURF_ROAD);  // the last one, degenerate too
  list.RemoveDegenerate();
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.triangles[0].surfaceIndex, SURF_ROAD);
  EXPECT_EQ(list.triangles[1].surfaceIndex, SURF_GRASS);
}

// A mesh loaded again in one place gives every triangle again: kept once, or every copy would
// overlap every other and the build would grow with the square of the copies. Only the same
// corners in the same turn on the same surface count as the same triangle.
TEST_F(HeightTreeTest, TheSameTriangleAgainIsKeptOnce) {
  HatTriangleList list;
  HatTriangle *first = list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(1, 0, 1), SURF_ROAD);
  for (int copy = 0; copy < 100; ++copy) {
    EXPECT_EQ(list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(1, 0, 1), SURF_ROAD), first);
    EXPECT_EQ(list.Add(Pt(1, 0, 1), Pt(0, 0, 0), Pt(1, 0, 0), SURF_ROAD), first);  // from another corner
  }
  EXPECT_EQ(list.count, 1);
  list.Add(Pt(0, 0, 0), Pt(1, 0, 1), Pt(1, 0, 0), SURF_ROAD);   // the other turn: seen from below
  list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(1, 0, 1), SURF_GRASS);  // another surface
  list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(1, 1, 1), SURF_ROAD);   // one corner higher
  EXPECT_EQ(list.count, 4);
  for (int k = 0; k < 6; k += 2) EXPECT_EQ(first->nodes[k]->triangleCount, k == 4 ? 3 : 4) << k;
}

TEST_F(HeightTreeTest, OverlapsBeyondAMillimetre) {
  struct Case {
    double dx;  // shift of the second triangle along x
    bool overlap;
  } cases[] = {{0.0, true}, {0.9995, false}, {0.998, true}, {1.0, false}, {5.0, false}};
  for (const Case &c : cases) {
    HatTriangleList list;
    list.Add(Pt(0, 0, 0), Pt(1, 0, 0), Pt(1, 0, 1), SURF_ROAD);
    list.Add(Pt(c.dx, 3, 0), Pt(c.dx, 3, 1), Pt(c.dx + 1, 3, 0.5), SURF_ROAD);
    list.MarkOverlaps();
    EXPECT_EQ(list.triangles[0].overlap, c.overlap) << c.dx;
    EXPECT_EQ(list.triangles[1].overlap, c.overlap) << c.dx;
  }
  // Neighbours sharing an edge or a corner do not overlap.
  HatTriangleList grid;
  AddGrid(grid, 3, 1.0, 0, 0, [](double, double) { return 0.0; });
  grid.MarkOverlaps();
  for (int i = 0; i < grid.count; ++i) EXPECT_EQ(grid.triangles[i].overlap, 0);
}

// The marking against every pair tested: a field of triangles of every size (long thin ones
// across most of it, small ones, a grid of neighbours, copies moved by about a millimetre,
// boxes that only touch) in a shuffled order.
TEST(HatPlanOverlaps, MarkingFindsEveryOverlapOfAllPairs) {
  std::vector<HatPlanTriangle> t;
  auto add = [&](double x0, double z0, double x1, double z1, double x2, double z2) {
    t.push_back(HatPlanTriangle{{(float)x0, (float)x1, (float)x2}, {(float)z0, (float)z1, (float)z2}});
  };
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int i = 0; i < 300; ++i) {
    const double x = 400.0 * next() - 200.0, z = 300.0 * next() - 150.0, s = i % 10 == 0 ? 150.0 : 0.5 + 6.0 * next();
    add(x, z, x + s * next(), z + s * (next() - 0.5), x + s * (next() - 0.5), z + s * next());
  }
  // Away from that field: neighbours that share edges and corners, which overlap nothing.
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 12; ++k) {
      add(1000 + i, k, 1001 + i, k, 1001 + i, k + 1);
      add(1000 + i, k, 1001 + i, k + 1, 1000 + i, k + 1);
    }
  add(1020, 20, 1021, 20, 1021, 21);
  add(1020.9995, 20, 1021.9995, 20, 1021.9995, 21);  // no overlap beyond a millimetre
  add(1020.998, 20, 1021.998, 20, 1021.998, 21);     // overlap
  add(1021, 30, 1022, 30, 1022, 31);                 // its box touches the next one's at x = 1022
  add(1022, 30.5, 1023, 30, 1023, 31);
  for (size_t i = t.size() - 1; i > 0; --i) std::swap(t[i], t[(size_t)(next() * (double)(i + 1)) % (i + 1)]);

  std::vector<uint8_t> flags(t.size(), 9);
  MarkPlanOverlaps(t.data(), (int)t.size(), flags.data());
  auto cornersFirst = [](const HatPlanTriangle &a, const HatPlanTriangle &b) {
    for (int i = 0; i < 3; ++i) {
      if (a.x[i] != b.x[i]) return a.x[i] < b.x[i];
      if (a.z[i] != b.z[i]) return a.z[i] < b.z[i];
    }
    return true;
  };
  int marked = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    bool any = false;
    for (size_t j = 0; j < t.size() && !any; ++j)
      if (j != i)
        any = cornersFirst(t[i], t[j]) ? HatPlanTriangle::Overlaps(t[i], t[j]) : HatPlanTriangle::Overlaps(t[j], t[i]);
    ASSERT_EQ(flags[i], any ? 1 : 0) << i;
    marked += any;
  }
  EXPECT_GT(marked, 100);
  EXPECT_LE(marked, (int)t.size() - 288 - 2);
}

// Six nodes on one quadratic give exactly that quadratic; a sink lowers it; a leaf whose fits
// both fail lies flat at its corners' mean height.
TEST_F(HeightTreeTest, LeafFits) {
  auto q = [](double x, double z) { return 0.01 * x * x - 0.02 * z * z + 0.03 * x * z + 0.5 * x - 0.25 * z + 3; };
  HatTriangleList list;
  const HatPoint c[3] = {Pt(1, q(1, 2), 2), Pt(9, q(9, 3), 3), Pt(4, q(4, 11), 11)};
  double mids[3];
  for (int e = 0; e < 3; ++e) {
    const double x = ((double)c[e].x + c[(e + 1) % 3].x) / 2, z = ((double)c[e].z + c[(e + 1) % 3].z) / 2;
    mids[e] = q(x, z);
  }
  list.Add(c[0], c[1], c[2], SURF_ROAD, mids);
  HTreeLeaf leaf;
  ASSERT_TRUE(leaf.Fit(list.triangles[0], true));
  const double want[6] = {0.01, -0.02, 0.03, 0.5, -0.25, 3};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(leaf.c[i], want[i], 1e-9) << i;
  EXPECT_EQ(leaf.surface, surfaceTable.GetSurface(SURF_ROAD));
  // The edges come longest first, each with the third corner inside.
  for (int e = 0; e < 2; ++e)
    EXPECT_GE(leaf.edges[e][0] * leaf.edges[e][0] + leaf.edges[e][1] * leaf.edges[e][1],
              leaf.edges[e + 1][0] * leaf.edges[e + 1][0] + leaf.edges[e + 1][1] * leaf.edges[e + 1][1]);
  for (int e = 0; e < 3; ++e)
    for (int k = 0; k < 3; ++k) EXPECT_GE(leaf.edges[e][0] * c[k].x + leaf.edges[e][1] * c[k].z, leaf.edges[e][2]);

  list.triangles[0].surfaceIndex = SURF_GRAVEL;
  ASSERT_TRUE(leaf.Fit(list.triangles[0], true));
  EXPECT_NEAR(leaf.c[5], 3 - 0.05, 1e-7);
  ASSERT_TRUE(leaf.Fit(list.triangles[0], false));
  EXPECT_NEAR(leaf.c[5], 3, 1e-9);

  HatTriangleList line;  // three corners on one line: neither fit can be solved
  line.Add(Pt(0, 1, 0), Pt(1, 2, 1), Pt(2, 6, 2), SURF_ROAD);
  EXPECT_FALSE(leaf.Fit(line.triangles[0], false));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(leaf.c[i], 0.0);
  EXPECT_DOUBLE_EQ(leaf.c[5], 3.0);
}

// Far from the origin the six-row solve, which pivots only on exact zeros, loses the corners:
// the plane through them stands in.
TEST_F(HeightTreeTest, LeafFitFallsBackToThePlane) {
  HatTriangleList list;
  const double mids[3] = {20.4, 20.2, 20.6};
  list.Add(Pt(60000, 20, 60000), Pt(60000.5, 21, 60000), Pt(60000, 20.5, 60000.5), SURF_ROAD, mids);
  HTreeLeaf leaf;
  ASSERT_TRUE(leaf.Fit(list.triangles[0], false));
  EXPECT_EQ(leaf.c[0], 0.0);
  EXPECT_EQ(leaf.c[1], 0.0);
  EXPECT_EQ(leaf.c[2], 0.0);
  for (int k = 0; k < 3; ++k) {
    const HatVertex *v = list.triangles[0].Corner(k);
    EXPECT_NEAR(leaf.HeightAt(v->x, v->z), v->height, 1e-3) << k;
  }
}
