/*
 * Sorts a scene's static instances into a flat grid of ground-plane cells and renders those in the
 * cells a view's frustum reaches. Scene::BuildSpatialTree measures the box, splits a temporary
 * node tree over it, copies the leaves into the grid, lists the instances by cell and frees the
 * tree. SceneTree::Visit turns the frustum into a cell range and walks those lists. Building and
 * visiting both rely on CellIndex, so the box minimum and the cell sizes must be set before either
 * uses it.
 */
#include "engine/scene/scenetree.h"

#include <cmath>
#include <cstring>

#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"

// ---------------------------------------------------------------------------------------------
// Nodes

SceneTreeNode::SceneTreeNode() : flags(0), depth(0), radius(0.0f), instances(nullptr), parent(nullptr) {
  cell[0] = cell[1] = cell[2] = 0;
  for (int k = 0; k < 3; k++) boxMin[k] = boxMax[k] = centre[k] = 0.0f;
  memset(planes, 0, sizeof planes);
  memset(corners, 0, sizeof corners);
  // Null children mark a leaf: Flatten tests the first one, and the destructor deletes whatever is
  // here.
  for (SceneTreeNode *&c : children) c = nullptr;
}

SceneTreeNode::~SceneTreeNode() {
  for (SceneTreeNode *&c : children) {
    delete c;
    c = nullptr;
  }
}

void SceneTreeNode::Complete() {
  for (int k = 0; k < 3; k++) centre[k] = (boxMin[k] + boxMax[k]) * 0.5f;
  static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
  for (int i = 0; i < 6; i++) {
    const float *n = normals[i];
    // Through the face the normal points at.
    const float face[3] = {n[0] > 0 ? boxMax[0] : boxMin[0], n[1] > 0 ? boxMax[1] : boxMin[1],
                           n[2] > 0 ? boxMax[2] : boxMin[2]};
    planes[i][0] = n[0];
    planes[i][1] = n[1];
    planes[i][2] = n[2];
    // The offset makes the plane equation zero on the face and positive outside the box. With
    // boxMax[0] = 10 the +x plane gets -10, so x = 12 gives 2 and x = 7 gives -3.
    planes[i][3] = -(n[0] * face[0] + n[1] * face[1] + n[2] * face[2]);
  }
  for (int c = 0; c < 8; c++) {
    corners[c][0] = (c & 1) ? boxMax[0] : boxMin[0];
    corners[c][1] = (c & 2) ? boxMax[1] : boxMin[1];
    corners[c][2] = (c & 4) ? boxMax[2] : boxMin[2];
  }
  const float dx = boxMax[0] - centre[0], dy = boxMax[1] - centre[1], dz = boxMax[2] - centre[2];
  radius = sqrtf(dx * dx + dy * dy + dz * dz);
}

void SceneTreeNode::Split(SceneTreeNode *node) {
  // Depths 0 and 1 split, giving 4 and then 16 nodes; the 16 leaves at depth 2 match the grid's 4
  // x 4 cells.
  if (node->depth >= SCENE_TREE_DEPTH) return;
  const float *c = node->centre, *lo = node->boxMin, *hi = node->boxMax;
  // All four children share this height centre. With y from 0 to 8, cy is 6 and the quarter 2, so
  // the children span 4..8 and their own children 6..8. Visit picks cells by x and z alone, so
  // this height does not limit what is rendered.
  const float cy = (hi[1] + c[1]) * 0.5f;
  const float childCentres[SCENE_TREE_CHILDREN][3] = {
      {(c[0] + lo[0]) * 0.5f, cy, (hi[2] + c[2]) * 0.5f},
      {(c[0] + hi[0]) * 0.5f, cy, (hi[2] + c[2]) * 0.5f},
      {(c[0] + hi[0]) * 0.5f, cy, (c[2] + lo[2]) * 0.5f},
      {(c[0] + lo[0]) * 0.5f, cy, (c[2] + lo[2]) * 0.5f},
  };
  float quarter[3];
  for (int k = 0; k < 3; k++) quarter[k] = (hi[k] - lo[k]) * 0.25f;
  for (int i = 0; i < SCENE_TREE_CHILDREN; i++) {
    SceneTreeNode *child = new SceneTreeNode;
    child->depth = node->depth + 1;
    child->parent = node;
    for (int k = 0; k < 3; k++) {
      child->boxMin[k] = childCentres[i][k] - quarter[k];
      child->boxMax[k] = childCentres[i][k] + quarter[k];
    }
    // Must come before the recursive call, which reads the child's centre.
    child->Complete();
    node->children[i] = child;
    Split(child);
  }
}

// ---------------------------------------------------------------------------------------------
// The tree

SceneTree::SceneTree() : gridSize(SCENE_TREE_GRID), maxDepth(SCENE_TREE_DEPTH), cellSizeX(0.0f), cellSizeZ(0.0f), root(nullptr) {
  for (int k = 0; k < 3; k++) boundsMin[k] = boundsMax[k] = 0.0f;
  for (int x = 0; x < SCENE_TREE_GRID; x++)
    for (int z = 0; z < SCENE_TREE_GRID; z++) {
      grid[x][z].cell[0] = x;
      grid[x][z].cell[2] = z;
      grid[x][z].depth = SCENE_TREE_DEPTH;
    }
}

SceneTree::~SceneTree() { delete root; }

// Calls f for the instance and every instance below it.
template <class F> static void ForSubtree(Instance *instance, F &&f) {
  f(instance);
  for (PtrListNode *n = instance->children.head; n; n = n->next) ForSubtree(static_cast<Instance *>(n->item), f);
}

// Needs root allocated. Hidden meshes count towards the box, unlike in OccupiedCells.
void SceneTree::ComputeBounds(Scene *scene) {
  // The box starts inverted so that the first corner replaces both limits. A coordinate that is
  // not a number fails both comparisons and changes nothing.
  root->boxMin[0] = root->boxMin[1] = root->boxMin[2] = 1e12f;
  root->boxMax[0] = root->boxMax[1] = root->boxMax[2] = -1e12f;
  for (PtrListNode *n = scene->statics.head; n; n = n->next) {
    ForSubtree(static_cast<Instance *>(n->item), [this](Instance *instance) {
      for (PtrListNode *m = instance->meshes.head; m; m = m->next) {
        const Mesh *mesh = static_cast<const Mesh *>(m->item);
        for (const float *corner : mesh->worldCorners)
          for (int k = 0; k < 3; k++) {
            if (corner[k] < root->boxMin[k]) root->boxMin[k] = corner[k];
            if (corner[k] > root->boxMax[k]) root->boxMax[k] = corner[k];
          }
      }
    });
  }
  // Static instances without meshes leave the box empty: a point at the origin then.
  for (int k = 0; k < 3; k++)
    if (root->boxMin[k] > root->boxMax[k]) root->boxMin[k] = root->boxMax[k] = 0.0f;
  root->Complete();
}

// A float quotient truncated to a cell index within 0..gridSize - 1 (a value that is not a
// number, or any value along an axis without extent, gives 0).
static int Truncated(float offset, float size, int gridSize) {
  if (!(size > 0.0f)) return 0;
  // The range is tested before the conversion, because converting an out-of-range float to int is
  // undefined. With size 4 and gridSize 4, offset 9 gives 2.25 and cell 2, while offset 16, the
  // far edge of the box, gives 4 and is held at 3.
  const float q = offset / size;
  if (!(q > 0.0f)) return 0;
  if (q >= (float)(gridSize - 1)) return gridSize - 1;
  return (int)q;
}

int SceneTree::CellIndex(float value, int axis) const {
  const float size = axis == 0 ? cellSizeX : cellSizeZ;
  return Truncated(value - boundsMin[axis], size, gridSize);
}

void SceneTree::Flatten(SceneTreeNode *node) {
  if (!node) return;
  if (!node->children[0]) {
    // The minimum corner picks the cell: over a box from -8 to 8 the leaves start at -8, -4, 0 and
    // 4, giving 0 to 3.
    const int x = CellIndex(node->boxMin[0], 0), z = CellIndex(node->boxMin[2], 2);
    SceneTreeNode &cell = grid[x][z];
    // The instance list and the links are not copied: instances are added to the grid later, and
    // null links keep the cell free of pointers into the tree that is deleted after building.
    cell.flags = node->flags;
    cell.depth = node->depth;
    cell.radius = node->radius;
    memcpy(cell.boxMin, node->boxMin, sizeof cell.boxMin);
    memcpy(cell.boxMax, node->boxMax, sizeof cell.boxMax);
    memcpy(cell.centre, node->centre, sizeof cell.centre);
    memcpy(cell.planes, node->planes, sizeof cell.planes);
    memcpy(cell.corners, node->corners, sizeof cell.corners);
    cell.cell[0] = x;
    cell.cell[1] = 0;
    cell.cell[2] = z;
    return;
  }
  for (SceneTreeNode *c : node->children) Flatten(c);
}

bool SceneTree::CellRange(const float (*points)[3], int count, int range[4]) const {
  if (count <= 0) return false;
  float lo[3] = {points[0][0], points[0][1], points[0][2]}, hi[3] = {lo[0], lo[1], lo[2]};
  for (int i = 1; i < count; i++)
    for (int k = 0; k < 3; k++) {
      if (points[i][k] < lo[k]) lo[k] = points[i][k];
      if (points[i][k] > hi[k]) hi[k] = points[i][k];
    }
  // CellIndex clamps, so points wholly beside the grid still yield border cells: x from 20 to 30
  // over bounds of -8 to 8 gives 3..3.
  range[0] = CellIndex(lo[0], 0);
  range[1] = CellIndex(hi[0], 0);
  range[2] = CellIndex(lo[2], 2);
  range[3] = CellIndex(hi[2], 2);
  return range[0] <= range[1];
}

int SceneTree::Visit(Scene *scene, View *view) {
  // The frustum's eight corners in view space, then in world space.
  const float th = tanf(view->fovH * 0.5f), tv = tanf(view->fovV * 0.5f);
  float points[8][3];
  for (int c = 0; c < 8; c++) {
    const float d = (c & 4) ? view->farClip : view->nearClip;
    const float p[3] = {((c & 1) ? 1.0f : -1.0f) * d * th, ((c & 2) ? 1.0f : -1.0f) * d * tv, d};
    const float *m = view->cameraToWorld.m;
    // The vector multiplies from the left, so row 3 holds the translation.
    for (int j = 0; j < 3; j++) points[c][j] = p[0] * M44(m, 0, j) + p[1] * M44(m, 1, j) + p[2] * M44(m, 2, j) + M44(m, 3, j);
  }
  int range[4];
  if (!CellRange(points, 8, range)) return 0;
  // The counter is only read here. It has to grow between views, or the next visit skips what this
  // one stamped.
  const uint32_t stamp = (uint32_t)scene->treeVisits + 1u;
  int rendered = 0;
  for (int x = range[0]; x <= range[1]; x++)
    for (int z = range[2]; z <= range[3]; z++)
      for (PtrListNode *n = grid[x][z].instances.head; n; n = n->next) {
        Instance *instance = static_cast<Instance *>(n->item);
        // With a counter of 6 the stamp is 7: an instance met in one cell takes 7 and is skipped
        // in the next, since 7 >= 7.
        if (instance->treeStamp >= stamp) continue;
        instance->treeStamp = stamp;
        instance->Render(view);
        rendered++;
      }
  return rendered;
}

// ---------------------------------------------------------------------------------------------
// Building and destroying

// The cells (bit x * 4 + z) that hold a vertex of a drawable mesh of the instance or of an
// instance below it.
static uint32_t OccupiedCells(const SceneTree &tree, Instance *instance) {
  // Cell x = 2, z = 1 is bit 9. The mask stays 0 when no drawable mesh has vertices, and the
  // instance is then listed nowhere.
  uint32_t cells = 0;
  ForSubtree(instance, [&](Instance *i) {
    for (PtrListNode *m = i->meshes.head; m; m = m->next) {
      const Mesh *mesh = static_cast<const Mesh *>(m->item);
      if (mesh->flags & MESH_HIDDEN) continue;
      for (int s = 0; s < mesh->sectionCount; s++) {
        const MeshSection &section = mesh->sections[s];
        if (!section.vertices) continue;
        const int stride = section.Stride();
        for (int v = 0; v < section.vertexCount; v++) {
          float p[3];
          // The position is read from the start of each vertex and must be in the same space as
          // the bounds. It is copied as bytes because the stride is in bytes.
          memcpy(p, section.vertices + (size_t)v * stride, sizeof p);
          cells |= 1u << (tree.CellIndex(p[0], 0) * SCENE_TREE_GRID + tree.CellIndex(p[2], 2));
        }
      }
    }
  });
  return cells;
}

void Scene::BuildSpatialTree() {
  if (spatialTree || !statics.head) return;
  SceneTree *tree = new SceneTree;
  tree->root = new SceneTreeNode;
  tree->ComputeBounds(this);
  SceneTreeNode::Split(tree->root);
  memcpy(tree->boundsMin, tree->root->boxMin, sizeof tree->boundsMin);
  memcpy(tree->boundsMax, tree->root->boxMax, sizeof tree->boundsMax);
  // A box 16 wide gives cells of 4, the width of a leaf after two halvings, so each leaf falls
  // into its own cell.
  tree->cellSizeX = fabsf(tree->boundsMax[0] - tree->boundsMin[0]) / (float)SCENE_TREE_GRID;
  tree->cellSizeZ = fabsf(tree->boundsMax[2] - tree->boundsMin[2]) / (float)SCENE_TREE_GRID;
  tree->Flatten(tree->root);

  for (PtrListNode *n = statics.head; n; n = n->next) {
    Instance *instance = static_cast<Instance *>(n->item);
    // The range of the instance's box corners, then the cells of that range its vertices fill.
    float lo[2] = {1e12f, 1e12f}, hi[2] = {-1e12f, -1e12f};
    bool any = false;
    ForSubtree(instance, [&](Instance *i) {
      for (PtrListNode *m = i->meshes.head; m; m = m->next)
        for (const float *corner : static_cast<const Mesh *>(m->item)->worldCorners) {
          any = true;
          for (int a = 0; a < 2; a++) {
            // Components 0 and 2 of the corner, x and z, go to entries 0 and 1 of lo and hi.
            const float v = corner[a * 2];
            if (v < lo[a]) lo[a] = v;
            if (v > hi[a]) hi[a] = v;
          }
        }
    });
    if (!any) continue;
    const uint32_t occupied = OccupiedCells(*tree, instance);
    const int x0 = tree->CellIndex(lo[0], 0), x1 = tree->CellIndex(hi[0], 0);
    const int z0 = tree->CellIndex(lo[1], 2), z1 = tree->CellIndex(hi[1], 2);
    for (int x = x0; x <= x1; x++)
      for (int z = z0; z <= z1; z++) {
        // The range comes from boxes, hidden meshes included; the mask drops cells without a
        // drawable vertex.
        if (!(occupied & (1u << (x * SCENE_TREE_GRID + z)))) continue;
        // Each static instance comes here once, so a cell never lists it twice.
        tree->grid[x][z].instances.Append(instance, false);
        // No stamp exceeds 0xFFFFFFFF, so Visit would skip an instance still holding that value
        // whatever the counter says.
        if (instance->treeStamp == 0xFFFFFFFFu) instance->treeStamp = 0;
      }
  }
  delete tree->root;  // the flat grid stays
  tree->root = nullptr;
  spatialTree = tree;
}

void Scene::DestroySpatialTree() {
  if (!spatialTree) return;
  for (auto &row : spatialTree->grid)
    for (SceneTreeNode &cell : row) cell.instances.Clear();
  delete spatialTree;
  spatialTree = nullptr;
}
