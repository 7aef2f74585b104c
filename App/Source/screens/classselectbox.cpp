/*
 * Shows the special classes of the current game database as rows with check pictures and turns
 * clicks into changes of the shared classFilter. The filter holds the real selection; each row
 * keeps a copy of its state for drawing. Rows are made when the page shows or the database name
 * changes, while a click only refreshes their states and then has the car list, database and
 * current car follow.
 */
#include "screens/classselectbox.h"

#include "gamesetup/classfilter.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "screens/championship.h"

namespace ktrn {

void ClassCheckRow::Draw(int atX, int atY) {
  GuiSurface *check = checkPictures[checked ? 1 : 0];
  int textX = atX;
  // The text starts 10 past the picture: at 100 with a picture 24 wide it is drawn at 134, and
  // without a picture at 110.
  if (check && owner) {
    owner->DrawImage(check, atX, atY, check->width, check->height);
    textX += check->width;
  }
  if (!owner || !owner->manager || text.empty()) return;
  owner->manager->DrawTextWithFont(fontName.c_str(), text.c_str(), textX + 10, atY, 0, true);
}

void ClassSelectBox::OnPageShow() {
  ScrollBoxGizmo::OnPageShow();
  scrollPos = 0;
  Rebuild();
}

int ClassSelectBox::Tick() {
  // Rebuild records the name first, so the rows are made once per database change and not on every
  // tick.
  if (builtFor != playerFile.gdb.Get()) Rebuild();
  return ScrollBoxGizmo::Tick();
}

void ClassSelectBox::Rebuild() {
  builtFor = playerFile.gdb.Get();
  ClearItems();
  const AnimFrame *off = GetFrameForState(6), *on = GetFrameForState(7);
  const char *font = GetFont1Name();
  const int count = classFilter.GetSpecialClassCount();
  for (int i = 0; i < count; ++i) {
    auto *row = new ClassCheckRow();
    row->owner = this;
    row->classIndex = i;
    row->checked = classFilter.IsSelected(i);
    row->checkPictures[0] = off ? off->surface : nullptr;
    row->checkPictures[1] = on ? on->surface : nullptr;
    const char *name = classFilter.GetSpecialClassName(i);
    row->name = name ? name : "";
    row->SetText(font ? font : "", row->name.c_str());
    AddItem(row, true);
  }
  Layout();
}

// Gives -1 when the cursor is on no row, which Toggle and SelectOnly both reject. The cast relies
// on Rebuild adding nothing but ClassCheckRow items.
int ClassSelectBox::HoveredClass() const {
  if (hoveredItem < 0 || hoveredItem >= (int)items.size()) return -1;
  return static_cast<const ClassCheckRow *>(items[hoveredItem])->classIndex;
}

void ClassSelectBox::AfterChange() {
  for (ScrollBoxItem *item : items) {
    auto *row = static_cast<ClassCheckRow *>(item);
    // Read back from the filter and not assumed from the click, since the filter may keep a class
    // ticked.
    row->checked = classFilter.IsSelected(row->classIndex);
  }
  char filter[1024];
  // The order matters: the car list is built from the new filter before the database is selected
  // again and the current car taken.
  classFilter.BuildFilterText(filter, sizeof filter);
  gameFilterList.BuildVehicleList(filter);
  Layout();
  char name[256];
  SafeCopy(name, playerFile.gdb.Get());
  playerFile.SelectGameDatabase(name);
  TakeCurrentVehicle();
  if (playerFile.enduranceEvent.value) playerFile.opponents[GAMETYPE_RACEWEEKEND].Set(playerFile.CountAIOpponents());
}

void ClassSelectBox::Toggle(int classIndex) {
  if (classIndex < 0 || classIndex >= classFilter.GetSpecialClassCount()) return;
  classFilter.SetSelected(classIndex, !classFilter.IsSelected(classIndex));
  AfterChange();
}

void ClassSelectBox::SelectOnly(int classIndex) {
  const int count = classFilter.GetSpecialClassCount();
  if (classIndex < 0 || classIndex >= count) return;
  // The chosen class first, so the mask is never empty on the way.
  classFilter.SetSelected(classIndex, true);
  for (int i = 0; i < count; ++i)
    if (i != classIndex) classFilter.SetSelected(i, false);
  AfterChange();
}

int ClassSelectBox::OnPressed() {
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  // Only the check column, from the fourth anchor to the right edge, ticks.
  const int from = GetAnchorX(3);
  // The anchor is an offset from the left edge: with left 200, anchor 300 and right 520, a click
  // ticks from 500 to 520. A negative anchor turns ticking off.
  if (from >= 0 && x >= left + from && x <= right) Toggle(HoveredClass());
  return 0;
}

int ClassSelectBox::OnRightPress() {
  SelectOnly(HoveredClass());
  return 0;
}

}  // namespace ktrn
