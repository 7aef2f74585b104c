// The time-trial, driving-school and replay pages' part of the gizmo factory.
#pragma once

namespace ktrn {

class Gizmo;
struct GizmoTypeEntry;

// A new gizmo of one of those pages' classes for the table entry; null for a class of elsewhere.
Gizmo *MakeReplayPageGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn
