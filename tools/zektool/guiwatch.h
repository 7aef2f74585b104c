// The values `zektool gui run --watch` prints for a gizmo after each frame, by the generic type
// the menu reader created it with.
#pragma once
#include <string>

namespace ktrn {
class Gizmo;
class GuiManager;
}  // namespace ktrn

// "state S" and the class's values (no leading "watch NAME").
std::string WatchValues(ktrn::Gizmo *g, const std::string &upperType);
// The gizmo of that name and its reader type (upper case) among what the reader made; null
// when there is none.
ktrn::Gizmo *FindWatched(ktrn::GuiManager &manager, const char *name, std::string *upperType);
