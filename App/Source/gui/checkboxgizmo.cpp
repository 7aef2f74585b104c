/*
 * Keeps a check box's state number and draws its caption between two anchors. Focus changes touch
 * only checkState, which OnPress and Refresh hand on to SetState.
 */
#include "gui/checkboxgizmo.h"

#include <cctype>

#include "gui/attributeset.h"
#include "gui/guimanager.h"

namespace ktrn {

int CheckBoxGizmo::OnFocus() {
  if (checkState == 0) checkState = 2;
  else if (checkState == 1) checkState = 3;
  return 0;
}

int CheckBoxGizmo::OnLostFocus() {
  if (checkState == 2) checkState = 0;
  else if (checkState == 3) checkState = 1;
  return 0;
}

int CheckBoxGizmo::OnPress() {
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  // The comparisons are strict: a box from 10 to 30 takes presses from 11 to 29.
  if (GetAnchorX(0) < x && x < GetAnchorX(1) && GetAnchorY(0) < y && y < GetAnchorY(1)) {
    if (checkState == 1)
      checkState = 0;
    else if (checkState != 4 && checkState != 5)
      checkState = 1;
  }
  // This and OnPressed also run for a press outside the box, when checkState is unchanged.
  SetState(checkState);
  OnPressed();
  return 0;
}

int CheckBoxGizmo::Refresh() {
  SetState(checkState);
  const std::string c2 = captions[1].substr(0, 63);
  if (c2.size() == 1) {
    const int c = tolower((unsigned char)c2[0]);
    // The codes differ from those of ButtonGizmo, where 1 is right and 2 is centre.
    if (c == 'l') alignment = 0;
    if (c == 'c') alignment = 1;
    if (c == 'r') alignment = 2;
  }
  return 0;
}

int CheckBoxGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (captions[0].empty() || !manager) return 0;
  const int x2 = GetAnchorX(2), y2 = GetAnchorY(2), x3 = GetAnchorX(3), y3 = GetAnchorY(3);
  manager->SetFont(attributeSet ? attributeSet->GetFont(disabled ? 2 : 0) : nullptr);
  int w = 0, h = 0;
  manager->MeasureText(captions[0].c_str(), &w, &h, true);
  // The vertical extent comes from the anchors, whatever the height of the text.
  if (y2 < top_) top_ = y2;
  if (y3 > bottom_) bottom_ = y3;
  int start = x2, end = x2 + w;
  switch (alignment) {
    case 0:
      manager->DrawText(captions[0].c_str(), y2, y2 + h, x2, true);
      break;
    case 1:
      manager->DrawTextCentred(captions[0].c_str(), y2, y2 + h, x2, x3, true);
      // Centred text reports the whole span between the anchors, not just the width of the words.
      end = x3;
      break;
    case 2:
      manager->DrawTextRight(captions[0].c_str(), y2, y2 + h, x3, true);
      start = x3 - w;
      end = x3;
      break;
    default:
      return 0;
  }
  if (start < left_) left_ = start;
  if (end > right_) right_ = end;
  return 0;
}

}  // namespace ktrn
