/*
 * Toggles the list on release rather than on press: a press only enters a pressed state, and the
 * release flips between open and closed. The handlers finish with SyncEntries, so the entries'
 * visibility follows the state.
 */
#include "gui/dropdowngizmo.h"

#include "gui/guimanager.h"
#include "gui/scrollboxgizmo.h"

namespace ktrn {

DropDownGizmo::~DropDownGizmo() {
  for (ScrollBoxItem *e : entries) delete e;
}

void DropDownGizmo::AddEntry(ScrollBoxItem *item) {
  if (item) entries.push_back(item);
}

void DropDownGizmo::SyncEntries() {
  for (ScrollBoxItem *e : entries) e->SetVisible(IsOpen());
}

int DropDownGizmo::OnFocus() {
  SetState(state <= 2 ? 1 : 4);
  SyncEntries();
  return 0;
}

int DropDownGizmo::OnLostFocus() {
  if (state == 1 || state == 2) {
    SetState(0);
  } else if (state == 4) {
    SetState(3);
  } else if (state == 5) {
    SetState(3);
    // A cursor resting on one of the list's own entries still counts as over the control, so state
    // 5 ends in 4 instead of 3.
    int x = 0, y = 0;
    if (manager) manager->GetMousePos(&x, &y);
    for (ScrollBoxItem *e : entries)
      if (x >= e->x && x <= e->x + e->GetWidth() && y >= e->y && y <= e->y + e->GetHeight()) {
        SetState(4);
        break;
      }
  }
  SyncEntries();
  return 0;
}

int DropDownGizmo::OnPress() {
  SetState(IsOpen() ? 5 : 2);
  OnPressed();
  SyncEntries();
  return 0;
}

int DropDownGizmo::OnRelease() {
  SetState(IsOpen() ? 1 : 4);
  OnReleased();
  SyncEntries();
  return 0;
}

void DropDownGizmo::OnPageShow() {
  SetState(0);
  SyncEntries();
}

}  // namespace ktrn
