// Makes the gizmos of the track and car pages for the factory table, by class name.
#pragma once

namespace ktrn {

class Gizmo;
struct GizmoTypeEntry;

Gizmo *MakeTrackCarGizmo(int index, const GizmoTypeEntry &entry);

}  // namespace ktrn
