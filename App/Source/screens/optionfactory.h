// The option pages' part of the gizmo factory.
#pragma once

namespace ktrn {

class Gizmo;
struct GizmoTypeEntry;

// A new gizmo of an option-page class for that table entry; null for a class of elsewhere.
Gizmo *MakeOptionGizmo(int index, const GizmoTypeEntry &e);
// The controls pages' classes (control list, capture, preset and page buttons, input test).
Gizmo *MakeControlsGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn
