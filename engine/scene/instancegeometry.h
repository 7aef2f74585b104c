// Geometry of a scene instance's own meshes, as the car models and the collision registry
// measure it: only the meshes of the highest rank among the instance's meshes count (the plain
// drawn mesh above collision targets, shadow objects and distant-only meshes), and all their
// vertices in the instance's own space.
#pragma once

#include "engine/vecmath.h"

struct Instance;

// Bounds start at min = +3.4028235e38 and max = -3.4028235e38 (kept without vertices).
void ComputeInstanceBounds(Instance *instance, float min[3], float max[3]);
// Moves every vertex of every mesh of the instance by d; the meshes are sent to the device again.
void ShiftVertices(Instance *instance, const float d[3]);
// The instance's bounds moved by its position widen min and max.
void MergeInstanceBounds(Instance *instance, float min[3], float max[3]);
// The vertex with the largest positive dot product with the direction; zero when none is
// positive or there is no instance.
void FindInstanceSupportPoint(const Instance *instance, const Vector3 &direction, Vector3 &out);
// The largest squared vertex length; -1.7976931348623157e308 without vertices.
double GetInstanceMaxRadiusSquared(Instance *instance);
