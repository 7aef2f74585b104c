#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/scene/scenetree.h"
#include "tests/engine/scene/render_helpers.h"

namespace {

using Names = std::vector<std::string>;

class SceneTreeTest : public RenderTest {
protected:
  // A mesh of one material made of the given triangles (world space).
  void WriteTriangles(const std::string &file, const std::vector<std::vector<float>> &corners) {
    MeshWriter w;
    w.SetName("TRIS");
    const int s = w.AddSection(w.AddMaterial("GROUND"), false);
    for (const std::vector<float> &c : corners) w.AddVertex(s, Vertex(c[0], c[1], c[2]));
    for (int i = 0; i + 2 < (int)corners.size(); i += 3) w.AddTriangle(s, i, i + 1, i + 2);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
    WriteBytes(file, bytes);
  }
  Names Cell(int x, int z) {
    Names names;
    for (PtrListNode *n = scene->spatialTree->grid[x][z].instances.head; n; n = n->next)
      names.push_back(static_cast<Instance *>(n->item)->name);
    return names;
  }
};

std::string Static(const std::string &name, const std::string &file, const std::string &keys = "") {
  return "INSTANCE=" + name + "\n{\n  MESHFILE=" + file + " " + keys + "\n}\n";
}

}  // namespace

TEST_F(SceneTreeTest, CellsListTheInstancesWhoseVerticesTheyHold) {
  // Two boxes mark the corners of a 40 x 40 ground: cells of 10 m.
  const float lo0[3] = {0, 0, 0}, hi0[3] = {2, 1, 0.5f}, lo1[3] = {38, 0, 39.5f}, hi1[3] = {40, 1, 40};
  WriteBox("CORNER0.VMH", "MARK", lo0, hi0);
  WriteBox("CORNER1.VMH", "MARK", lo1, hi1);
  // A barrier with vertices at x 2, 15 and 28: three cells of the second row.
  WriteTriangles("BARRIER.VMH", {{2, 0, 15}, {2, 1, 15}, {15, 0, 15}, {15, 0, 15}, {15, 1, 15}, {28, 0, 15}, {28, 0, 15},
                                 {28, 1, 15}, {2, 1, 15}});
  // One large triangle over the third row whose corners lie only in its first and last cell.
  WriteTriangles("SAIL.VMH", {{5, 0, 25}, {35, 0, 25}, {5, 1, 26}});
  ASSERT_EQ(Load(Static("CORNER0", "CORNER0.VMH") + Static("CORNER1", "CORNER1.VMH") + Static("BARRIER", "BARRIER.VMH") +
                     Static("SAIL", "SAIL.VMH") + Static("HIDDEN", "CORNER0.VMH", "VISIBLE=FALSE"),
                 SCENE_SPATIAL_TREE),
            0)
      << LastEngineMessage();
  ASSERT_NE(scene->spatialTree, nullptr);
  SceneTree *tree = scene->spatialTree;
  EXPECT_FLOAT_EQ(tree->cellSizeX, 10.0f);
  EXPECT_FLOAT_EQ(tree->cellSizeZ, 10.0f);
  EXPECT_FLOAT_EQ(tree->boundsMin[0], 0.0f);
  EXPECT_FLOAT_EQ(tree->boundsMax[2], 40.0f);
  for (int x = 0; x < 4; x++)
    for (int z = 0; z < 4; z++) {
      EXPECT_EQ(tree->grid[x][z].cell[0], x);
      EXPECT_EQ(tree->grid[x][z].cell[2], z);
      Names want;
      if (x == 0 && z == 0) want = {"CORNER0"};
      if (x == 3 && z == 3) want = {"CORNER1"};
      if (z == 1 && x <= 2) want = {"BARRIER"};
      if (z == 2 && (x == 0 || x == 3)) want = {"SAIL"};
      EXPECT_EQ(Cell(x, z), want) << x << " " << z;
    }
  EXPECT_EQ(scene->FindInstance("HIDDEN", nullptr)->treeStamp, 0xFFFFFFFFu);  // in no cell
  EXPECT_EQ(scene->FindInstance("BARRIER", nullptr)->treeStamp, 0u);

  // A view over the whole ground renders the barrier once although three cells list it.
  View *v = MainView(20, 60, 20);
  v->SetAngles(-1.5707964f, 0, 0);  // straight down
  Names drawn = Frame();
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (Names{"BARRIER", "CORNER0", "CORNER1", "SAIL"}));
  EXPECT_EQ(scene->treeVisits, 1);
  EXPECT_EQ(scene->FindInstance("BARRIER", nullptr)->treeStamp, 1u);

  // Looking straight down at one corner with a narrow view visits only the cell below it.
  v->SetPosition(-3, -30, -3);
  v->SetFieldOfView(0.0f, 0.2f, 0);
  v->SetClipPlanes(1.0f, 40.0f);
  int range[4];
  v->UpdateMatrices(VIEW_UPDATE_VIEW);
  EXPECT_EQ(Frame(), Names{"CORNER0"});
  const float probe[2][3] = {{-2.3f, 0, -2.3f}, {8.3f, 0, 8.3f}};
  ASSERT_TRUE(tree->CellRange(probe, 2, range));
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[1], 0);
  EXPECT_EQ(scene->treeVisits, 2);

  // A view that skips static instances does not visit the tree at all.
  v->flags |= VIEW_NO_STATICS;
  EXPECT_EQ(Frame(), Names{});
  EXPECT_EQ(scene->treeVisits, 2);
}

TEST_F(SceneTreeTest, FlatGroundAndScenesWithoutStaticInstances) {
  // Geometry without extent along x: every x index is 0.
  WriteTriangles("WALL.VMH", {{5, 0, 0}, {5, 0, 40}, {5, 1, 20}});
  ASSERT_EQ(Load(Static("WALL", "WALL.VMH"), SCENE_SPATIAL_TREE), 0) << LastEngineMessage();
  ASSERT_NE(scene->spatialTree, nullptr);
  EXPECT_EQ(scene->spatialTree->cellSizeX, 0.0f);
  EXPECT_EQ(Cell(0, 0), Names{"WALL"});
  EXPECT_EQ(Cell(0, 3), Names{"WALL"});
  EXPECT_EQ(Cell(0, 1), Names{});  // its vertices lie in the first and last rows only
  for (int x = 1; x < 4; x++)
    for (int z = 0; z < 4; z++) EXPECT_EQ(Cell(x, z), Names{});
  MainView(5, 0.5f, -10);
  EXPECT_EQ(Frame(), Names{"WALL"});

  // Only movable instances: no tree, and the frame draws as without the flag.
  WriteBoxAt("CAR.VMH", "CAR", 0, 0, 0);
  ASSERT_EQ(Load("INSTANCE=CAR\n{\n  MOVEABLE=TRUE\n  MESHFILE=CAR.VMH\n  POS=(0,0,10)\n}\n", SCENE_SPATIAL_TREE), 0);
  EXPECT_EQ(scene->spatialTree, nullptr);
  MainView();
  EXPECT_EQ(Frame(), Names{"CAR"});
  EXPECT_EQ(scene->treeVisits, 0);
}
