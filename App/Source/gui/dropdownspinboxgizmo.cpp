/*
 * Runs a spin box whose choices can also be picked from a scrolling list. Refresh caches the
 * anchor points that the box tests in Tick and OnPress rely on. While the list is open,
 * DrawContent records the row under the cursor in hovered, and the next OnPress makes it the
 * selection, so picking depends on a draw having come first.
 */
#include "gui/dropdownspinboxgizmo.h"

#include "gui/attributeset.h"
#include "gui/guimanager.h"

namespace ktrn {

void DropDownSpinBoxGizmo::AddChoice(const char *text) { choices.push_back(text ? text : ""); }

int DropDownSpinBoxGizmo::VisibleRows() const {
  // The larger anchor count wins, and the first 12 points are not rows: 17 anchors give 5 rows, 12
  // or fewer give none.
  const int anchors = attributeSet ? attributeSet->anchors.Count() : (int)anchorXs.size();
  const int own = (int)anchorXs.size();
  const int count = own > anchors ? own : anchors;
  return count > DROPSPIN_POINTS ? count - DROPSPIN_POINTS : 0;
}

bool DropDownSpinBoxGizmo::InBox(int box, int x, int y) const {
  // Each box takes two consecutive points as opposite corners, so box 2 uses points 8 and 9. Two
  // corners left at -1 enclose nothing.
  const int a = 4 + box * 2;
  return x > pointX[a] && x < pointX[a + 1] && y > pointY[a] && y < pointY[a + 1];
}

int DropDownSpinBoxGizmo::Refresh() {
  OnRefresh();
  for (int i = 0; i < DROPSPIN_POINTS; i++) {
    int x = -1, y = -1;
    GetAnchor(i, &x, &y);
    pointX[i] = x;
    pointY[i] = y;
  }
  return 0;
}

void DropDownSpinBoxGizmo::Step(bool up) {
  // With 3 choices, up from 2 wraps to 0 and down from 0 wraps to 2. OnSelectionChanged runs even
  // when there are no choices.
  if (choiceCount > 0) {
    if (up)
      selected = selected + 1 >= choiceCount ? 0 : selected + 1;
    else
      selected = selected - 1 < 0 ? choiceCount - 1 : selected - 1;
  }
  OnSelectionChanged(up);
}

int DropDownSpinBoxGizmo::Tick() {
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  if (state == DROPSPIN_CLOSED || state == DROPSPIN_OVER_A || state == DROPSPIN_OVER_B)
    SetState(InBox(0, x, y) ? DROPSPIN_OVER_A : InBox(1, x, y) ? DROPSPIN_OVER_B : DROPSPIN_CLOSED);
  else if (state == DROPSPIN_OPEN || state == DROPSPIN_OVER_C || state == DROPSPIN_OVER_D)
    SetState(InBox(2, x, y) ? DROPSPIN_OVER_C : InBox(3, x, y) ? DROPSPIN_OVER_D : DROPSPIN_OPEN);
  // Pressed states skip the hover tests above, so holding C or D scrolls one row per Tick until
  // release. With 20 choices and 5 rows, firstVisible stops at 15, showing 15 to 19.
  if (state == DROPSPIN_C_PRESSED && firstVisible > 0) firstVisible--;
  if (state == DROPSPIN_D_PRESSED && firstVisible < ScrollBound()) firstVisible++;
  OnFrame();
  return 0;
}

int DropDownSpinBoxGizmo::OnRightPress() {
  if (state == DROPSPIN_CLOSED || state == DROPSPIN_OVER_A || state == DROPSPIN_OVER_B)
    SetState(DROPSPIN_OPEN);
  else if (state == DROPSPIN_OPEN || state == DROPSPIN_OVER_C || state == DROPSPIN_OVER_D)
    SetState(DROPSPIN_CLOSED);
  return 0;
}

int DropDownSpinBoxGizmo::OnPress() {
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  if (state == DROPSPIN_CLOSED || state == DROPSPIN_OVER_A || state == DROPSPIN_OVER_B) {
    if (InBox(0, x, y)) {
      SetState(DROPSPIN_A_PRESSED);
      Step(false);
    } else if (InBox(1, x, y)) {
      SetState(DROPSPIN_B_PRESSED);
      Step(true);
    }
  } else {
    // Any press on the open list commits hovered and closes it, unless the press lands in C or D,
    // which keeps it open and scrolls.
    selected = hovered;
    SetState(DROPSPIN_CLOSED);
    if (InBox(2, x, y)) {
      SetState(DROPSPIN_C_PRESSED);
      if (firstVisible > 0) firstVisible--;
    } else if (InBox(3, x, y)) {
      SetState(DROPSPIN_D_PRESSED);
      if (firstVisible < ScrollBound()) firstVisible++;
    }
  }
  if (!disabled) OnPressed();
  return 0;
}

int DropDownSpinBoxGizmo::OnRelease() {
  switch (state) {
    // The hover state set here is provisional: the next Tick corrects it from the cursor position.
    case DROPSPIN_A_PRESSED: SetState(DROPSPIN_OVER_A); break;
    case DROPSPIN_B_PRESSED: SetState(DROPSPIN_OVER_B); break;
    case DROPSPIN_C_PRESSED: SetState(DROPSPIN_OVER_C); break;
    case DROPSPIN_D_PRESSED: SetState(DROPSPIN_OVER_D); break;
    default: break;
  }
  OnReleased();
  return 0;
}

int DropDownSpinBoxGizmo::DrawContent(int &, int &, int &, int &) {
  if (choices.empty() || !manager || !attributeSet) return 0;
  // A choiceCount of 0 makes this -1, which the range check below turns into drawing no text.
  if (selected > choiceCount - 1) selected = choiceCount - 1;
  const char *font1 = attributeSet->GetFont(0), *font2 = attributeSet->GetFont(1);
  if (selected >= 0 && selected < (int)choices.size())
    manager->DrawTextWithFont(font1, choices[(size_t)selected].c_str(), pointX[0], pointY[0], 0, true);
  const bool open = state == DROPSPIN_OPEN || state == DROPSPIN_C_PRESSED || state == DROPSPIN_D_PRESSED ||
                    state == DROPSPIN_OVER_C || state == DROPSPIN_OVER_D;
  if (!open) return 0;
  // Starting from the selection means a click outside the rows leaves the choice unchanged.
  hovered = selected;
  int mx = 0, my = 0;
  manager->GetMousePos(&mx, &my);
  const int rows = VisibleRows();
  for (int r = 0; r < rows; r++) {
    const int choice = firstVisible + r;
    if (choice < 0 || choice >= (int)choices.size()) break;
    int x = 0, y = 0;
    GetAnchor(DROPSPIN_POINTS + r, &x, &y);
    const char *text = choices[(size_t)choice].c_str();
    int w = 0, h = 0;
    manager->MeasureTextWithFont(font1, text, &w, &h, true);
    const bool over = mx >= x && mx <= x + w && my >= y && my <= y + h;
    if (over) hovered = choice;
    manager->DrawTextWithFont(over ? font2 : font1, text, x, y, 0, true);
  }
  return 0;
}

}  // namespace ktrn
