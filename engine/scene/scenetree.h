// The scene's spatial tree: a four-by-four grid of cells over the ground plane (x and z) of
// the box of a scene's static geometry. Each static instance is listed in every cell that holds
// one of its vertices (its own meshes' and its children's, drawable meshes only); a view then
// renders only the instances of the cells its frustum's box touches, each once per view.
// Built once when a scene is loaded with SCENE_SPATIAL_TREE (static instances do not move);
// destroyed with the scene. The cells are made by splitting the box twice into quarters, then
// flattened into the grid. Game thread only.
#pragma once
#include <cstdint>

#include "engine/list.h"

struct Scene;
struct View;

enum { SCENE_TREE_GRID = 4, SCENE_TREE_DEPTH = 2, SCENE_TREE_CHILDREN = 4 };

struct SceneTreeNode {
  uint32_t flags;
  int32_t cell[3];       // x, y (0), z cell indices
  int32_t depth;         // 0 for the root
  float radius;          // centre to the maximum corner
  float boxMin[3], boxMax[3], centre[3];
  float planes[6][4];    // the box faces: +x, -x, +z, -z, +y, -y normals
  float corners[8][3];
  PtrList instances;     // Instance, not owned
  SceneTreeNode *parent;
  SceneTreeNode *children[SCENE_TREE_CHILDREN];

  SceneTreeNode();
  ~SceneTreeNode();  // frees its children
  SceneTreeNode(const SceneTreeNode &) = delete;
  SceneTreeNode &operator=(const SceneTreeNode &) = delete;

  // Centre, planes, corners and radius from the box.
  void Complete();
  // Four children at depth + 1, each over a quarter of this node's x-z extent and the upper
  // half of its height; recursively while the depth is below the tree's.
  static void Split(SceneTreeNode *node);
};

struct SceneTree {
  int32_t gridSize;
  int32_t maxDepth;
  float boundsMin[3], boundsMax[3];
  float cellSizeX, cellSizeZ;  // 0 along an axis without extent: every index there is 0
  SceneTreeNode *root;         // only while building
  SceneTreeNode grid[SCENE_TREE_GRID][SCENE_TREE_GRID];  // [x cell][z cell]

  SceneTree();
  ~SceneTree();

  // The box of every world-space box corner of every mesh of the scene's static instances.
  void ComputeBounds(Scene *scene);
  // Copies every leaf below node into the grid by its place in the box.
  void Flatten(SceneTreeNode *node);
  // The cell index ranges along x and z of the box around the points (clamped to the grid);
  // false when the x range is empty.
  bool CellRange(const float (*points)[3], int count, int range[4]) const;
  // The cell index of a coordinate along x (axis 0) or z (axis 2), clamped to the grid.
  int CellIndex(float value, int axis) const;
  // Renders the static instances of the cells the view's frustum box touches, each once
  // (stamped with the scene's tree-visit counter plus one); the number of instances rendered.
  int Visit(Scene *scene, View *view);
};
