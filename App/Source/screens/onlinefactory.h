// Makes the gizmos of the online pages (lobby, news and updates, the online exchange) for the
// factory table, by class name.
#pragma once

namespace ktrn {

class Gizmo;
struct GizmoTypeEntry;

Gizmo *MakeOnlineGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn
