// The race-setup, grid and session-flow part of the gizmo factory.
#pragma once

namespace ktrn {

class Gizmo;
struct GizmoTypeEntry;

// A new gizmo of a grid, race-condition or session-flow class for that table entry; null for a
// class of elsewhere.
Gizmo *MakeRaceGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn
