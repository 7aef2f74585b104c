// The championship, award and statistics pages' part of the gizmo factory.
#pragma once

namespace ktrn {

class Gizmo;
struct GizmoTypeEntry;

// A new gizmo of a championship, award or statistics class for that table entry; null for a
// class of elsewhere.
Gizmo *MakeChampionshipGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn
