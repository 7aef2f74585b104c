/*
 * Finds a gizmo among those the menu reader made and turns its present values into text.
 * FindWatched hands back the reader's type string with the gizmo, and WatchValues trusts that
 * string to choose the class it casts to, so both must come from the same lookup.
 */
#include "tools/zektool/guiwatch.h"

#include <cstdarg>
#include <cstdio>

#include "engine/str.h"
#include "gui/gizmo.h"
#include "gui/guimanager.h"
#include "gui/optionsoscreader.h"
#include "gui/dropdowngizmo.h"
#include "gui/scrollboxgizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/tabnavbargizmo.h"
#include "gui/textinputgizmo.h"
#include "tools/zektool/zektool.h"

namespace {

std::string Quoted(const char *text) {
  std::string q(1, '"');
  q.append(ZekEscaped(text ? text : ""));
  q.push_back('"');
  return q;
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Text past 511 characters is cut, so texts of unknown length are joined on through Quoted
  // instead.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace

ktrn::Gizmo *FindWatched(ktrn::GuiManager &manager, const char *name, std::string *upperType) {
  if (!manager.reader) return nullptr;
  for (const ktrn::MenuItem &item : manager.reader->made) {
    if (item.kind != ktrn::MenuItem::GIZMO) continue;
    // The cast is right only for items of kind GIZMO, hence the test before it.
    auto *g = static_cast<ktrn::Gizmo *>(item.object);
    if (CompareNoCase(g->GetName(), name) != 0) continue;
    if (upperType) *upperType = item.type;
    return g;
  }
  return nullptr;
}

std::string WatchValues(ktrn::Gizmo *g, const std::string &type) {
  std::string out = Format("state %d", g->state);
  if (type == "GENERIC_TEXT_INPUTBOX") {
    auto *t = static_cast<ktrn::TextInputGizmo *>(g);
    // A password box shows its stars, never the text.
    std::string text = t->GetText();
    // The stars keep the length: a text of four characters prints as "****".
    if (t->password) text.assign(text.size(), '*');
    out += " text " + Quoted(text.c_str()) + Format(" focused %d", t->focused ? 1 : 0);
  }
  if (type == "GENERIC_SLIDER") out += Format(" position %d", static_cast<ktrn::SliderGizmo *>(g)->position);
  if (type == "GENERIC_SELECTBOX") {
    auto *b = static_cast<ktrn::SelectBoxGizmo *>(g);
    out += Format(" selected %d first %d", b->selectedRow, b->firstVisibleRow);
  }
  if (type == "GENERIC_SCROLLBOX") {
    auto *b = static_cast<ktrn::ScrollBoxGizmo *>(g);
    out += Format(" scroll %d hovered %d selected %d", b->scrollPos, b->hoveredItem, b->selectedItem);
  }
  if (type == "GENERIC_TAB_NAVBAR") {
    const ktrn::TabNode *t = static_cast<ktrn::TabNavBarGizmo *>(g)->GetSelectedTab();
    // The bare dash means no tab is selected; a tab really named "-" prints with quotes round it.
    out += " selected " + (t ? Quoted(t->name.c_str()) : std::string("-"));
  }
  if (type == "GENERIC_DROPDOWN") out += Format(" open %d", static_cast<ktrn::DropDownGizmo *>(g)->IsOpen() ? 1 : 0);
  return out;
}
