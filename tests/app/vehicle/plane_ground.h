// A ground for the car models: one plane over a square about the origin, of one surface with
// grip 1, as the height tree holds a track. The benchmarks use it too.
#pragma once
#include "presentation/specialfx.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"

// The plane y = slope * z over |x|, |z| <= half.
inline void BuildPlaneGround(double half, double slope = 0.0) {
  ktrn::surfaceTable.FreeSurfaces();
  ktrn::surfaceTable.surfaces = new ktrn::SurfaceEffect[1];
  ktrn::surfaceTable.surfaceCount = 1;
  ktrn::surfaceTable.surfaces[0].SetMaterials("GROUND");
  ktrn::surfaceTable.surfaces[0].dryGrip = 1.0f;
  ktrn::surfaceTable.surfaces[0].legal = 1;
  ktrn::HTree::InitDirections();
  ktrn::HatTriangleList list;
  const auto point = [slope](double x, double z) {
    ktrn::HatPoint p;
    p.x = float(x);
    p.y = slope * z;
    p.z = float(z);
    return p;
  };
  ktrn::HTree::AddSplitTriangle(point(-half, -half), point(half, -half), point(-half, half), 0, list);
  ktrn::HTree::AddSplitTriangle(point(half, -half), point(half, half), point(-half, half), 0, list);
  ktrn::HTree::PrepareTriangles(0, list);
  ktrn::hTree.SetGridBounds(list);
  ktrn::hTree.WriteFile(nullptr, list);
  ktrn::hTree.BuildGridCells();
}

inline void ClearPlaneGround() {
  ktrn::hTree.Clear();
  ktrn::surfaceTable.FreeSurfaces();
}
