/*
 * Runs two controls that change a value by steps: a spin box with a down and an up arrow, and a
 * list whose pictures roll past a window like an endless strip. In the spin box, GetArrowAtCursor
 * decides which arrow the pointer is on, OnPress makes the first step and OnHeld repeats it for as
 * long as the state stays a held one. Tick keeps the hover state up to date. In the list, Step
 * changes only the selection and the direction; Animate then moves scroll towards the selected
 * cell, and DrawContent draws the strip from scroll.
 */
#include "gui/spinboxgizmo.h"

#include <cctype>
#include <cstring>

#include "engine/str.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "shell/game.h"

namespace ktrn {

SpinBoxGizmo::SpinBoxGizmo(int arrowLayout, bool locked)
    : TextInputGizmo(nullptr, nullptr, 0, false, 0, false), lockedInRace(locked), layout(arrowLayout) {}

// Answers 0 for the down arrow, 1 for the up arrow and 2 for neither. Only x is looked at, so the
// height has to be tested elsewhere, as Tick does with HitTest.
int SpinBoxGizmo::GetArrowAtCursor() {
  int x = 0;
  if (manager) manager->GetMousePos(&x, nullptr);
  switch (layout) {
    case 0:
      if (GetAnchorX(3) < x && x < AnchorX()) return 0;
      return x > Anchor2X() ? 1 : 2;
    case 1:
      if (x < AnchorX()) return 0;
      return x < Anchor2X() ? 1 : 2;
    case 2:
      if (x > AnchorX()) return 1;
      return x > Anchor2X() ? 0 : 2;
    default:
      return 2;
  }
}

int SpinBoxGizmo::OnFocus() {
  const int arrow = GetArrowAtCursor();
  SetState(arrow == 0 ? SPIN_OVER_DOWN : arrow == 1 ? SPIN_OVER_UP : SPIN_IDLE);
  return 0;
}

int SpinBoxGizmo::OnPress() {
  if (disabled) return -1;
  const int arrow = GetArrowAtCursor();
  if (arrow == 0 || arrow == 1) {
    SetState(arrow == 0 ? SPIN_HELD_DOWN : SPIN_HELD_UP);
    // A new hold starts from zero, so the longer first delay in OnHeld applies again after each
    // arrow press.
    repeatTime = 0.0f;
    Step(arrow == 1);
    focused = false;
    OnEditEnd();
  }
  if (OnPressed() == 0) RunClickActions();
  return 0;
}

int SpinBoxGizmo::OnRelease() {
  if (disabled) return -1;
  if (state == SPIN_HELD_DOWN || state == SPIN_HELD_UP)
    SetState(SPIN_RELEASED);
  else
    OnFocus();
  if (OnReleased() == 0) RunReleaseActions(0);
  return 0;
}

int SpinBoxGizmo::OnHeld() {
  if (state != SPIN_HELD_DOWN && state != SPIN_HELD_UP) return 0;
  if (disabled || !autoRepeat) return -1;
  repeatTime += manager ? manager->GetFrameTime() : 0.0f;
  if (repeatTime < 0.85f) return 0;
  const float t = repeatTime;
  // Half of the time above 0.75 is kept. The first repeat comes at 0.85 and leaves 0.80, so the
  // next needs only 0.05 more. A long frame makes several steps at once: 2.75 gives 4, and 5 is
  // the limit.
  repeatTime = t - (t - 0.75f) / 2.0f;
  int steps = (int)(2.0f * (t - 0.75f));
  if (steps < 1) steps = 1;
  if (steps > 5) steps = 5;
  for (int i = 0; i < steps; i++) Step(state == SPIN_HELD_UP);
  return 0;
}

int SpinBoxGizmo::Tick() {
  if (disabled) {
    SetState(SPIN_DISABLED);
  } else {
    int x = 0, y = 0;
    if (manager) manager->GetMousePos(&x, &y);
    if (state != SPIN_DISABLED && HitTest(x, y)) {
      // States beyond SPIN_OVER_UP stay as they are while the pointer is over the control.
      if (state <= SPIN_OVER_UP) OnFocus();
    } else {
      // Leaving the control also stops the repeat, since OnHeld does nothing outside the two held
      // states. A control that has just been enabled passes through here once before it can show a
      // hover state.
      SetState(SPIN_IDLE);
    }
  }
  UpdateValueText();
  return 0;
}

void SpinBoxGizmo::OnPageShow() { SetDisabled(game.phase == PHASE_RUN && lockedInRace); }

int SpinBoxGizmo::Refresh() {
  // A second caption of one letter is a layout switch, in either case: l, r or c. Another letter
  // leaves the alignment as it was.
  if (captions[1].size() == 1) {
    const int c = tolower((unsigned char)captions[1][0]);
    if (c == 'l') captionAlignment = 0;
    if (c == 'r') captionAlignment = 1;
    if (c == 'c') captionAlignment = 2;
  }
  return 0;
}

int SpinBoxGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager || !attributeSet) return 0;
  const int valueFontIndex = disabled ? 3 : (valueFont >= 0 && valueFont <= 2 ? valueFont : 0);
  const int captionFont = disabled ? 3 : 1;
  char value[TEXT_INPUT_SIZE];
  // FitText gets a writable copy, so fitting the text to the box leaves the value in buffer alone.
  SafeCopy(value, buffer);
  if (layout == 0) {
    manager->SetFont(attributeSet->GetFont(valueFontIndex));
    manager->FitText(Anchor2X() - AnchorX(), value, translateValue);
    manager->DrawTextCentred(value, AnchorY(), Anchor2Y(), AnchorX(), Anchor2X(), translateValue);
    top_ = AnchorY();
    bottom_ = Anchor2Y();
    left_ = AnchorX();
    right_ = Anchor2X();
    if (!captions[0].empty()) {
      manager->SetFont(attributeSet->GetFont(captionFont));
      char caption[TEXT_INPUT_SIZE];
      SafeCopy(caption, captions[0].c_str());
      const int x2 = GetAnchorX(2), x3 = GetAnchorX(3), y2 = GetAnchorY(2), y3 = GetAnchorY(3);
      manager->FitText(x3 - x2, caption, true);
      if (captionAlignment == 0)
        manager->DrawText(caption, y2, y3, x2, true);
      else if (captionAlignment == 1)
        manager->DrawTextRight(caption, y2, y3, x3, true);
      else
        manager->DrawTextCentred(caption, y2, y3, x2, x3, true);
    }
    return 0;
  }
  manager->SetFont(attributeSet->GetFont(valueFontIndex));
  int w = 0, h = 0;
  manager->MeasureText(value, &w, &h, translateValue);
  manager->DrawTextWithFont(manager->GetCurrentFontName(), value, Anchor2X(), Anchor2Y(), 0, translateValue);
  top_ = AnchorY();
  bottom_ = Anchor2Y() > AnchorY() + h ? Anchor2Y() : AnchorY() + h;
  left_ = Anchor2X();
  right_ = Anchor2X() + w;
  if (!captions[0].empty()) {
    manager->SetFont(attributeSet->GetFont(captionFont));
    int cw = 0, ch = 0;
    const char *caption = captions[0].c_str();
    manager->MeasureText(caption, &cw, &ch, true);
    const int y = GetAnchorY(2), x2 = GetAnchorX(2), x3 = GetAnchorX(3);
    int x;
    // Without anchor 3 there is no right edge to measure from, so a left or centred caption starts
    // at anchor 2. With both, a centred caption 40 wide between 100 and 200 starts at 130.
    if ((captionAlignment == 0 && x3 < 0) || (captionAlignment != 0 && captionAlignment != 1 && x3 < 0))
      x = x2;
    else if (captionAlignment == 2)
      x = x2 + (x3 - x2 - cw) / 2;
    else
      x = x3 - cw;
    manager->DrawText(caption, y, y + ch, x, true);
    if (x < left_) left_ = x;
    if (x + cw > right_) right_ = x + cw;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

bool ListSpinBoxGizmo::AddEntry(GuiSurface *surface) {
  if (!surface) return false;
  entries.push_back(surface);
  // All cells share one size, taken from the largest picture, which lets scroll / cellWidth give
  // an entry's index. The list keeps plain pointers, and ClearEntries drops them without freeing
  // the surfaces.
  cellWidth = 5;
  cellHeight = 5;
  for (GuiSurface *s : entries) {
    if (s->width + 2 > cellWidth) cellWidth = s->width + 2;
    if (s->height > cellHeight) cellHeight = s->height;
  }
  return true;
}

void ListSpinBoxGizmo::ClearEntries() {
  entries.clear();
  cellWidth = cellHeight = 0;
  scroll = selected = 0;
  forward = true;
  animTime = 0.0f;
}

// Sets the selection without calling OnSelectionChanged; Animate then rolls the strip there in the
// direction of the last step.
void ListSpinBoxGizmo::SetSelectedIndex(int i) {
  if (i >= 0 && i < Count()) selected = i;
}

void ListSpinBoxGizmo::Step(bool up) {
  const int n = Count();
  if (n > 0) {
    // The selection wraps at both ends: of 3 entries, a step up from 2 goes to 0 and a step down
    // from 0 goes to 2.
    selected = up ? (selected + 1 >= n ? 0 : selected + 1) : (selected - 1 < 0 ? n - 1 : selected - 1);
  }
  forward = up;
  OnSelectionChanged(up, selected);
}

void ListSpinBoxGizmo::Animate(float dt) {
  const int total = cellWidth * Count();
  if (total <= 0) return;
  animTime += dt;
  // Movement runs in fixed steps of a fifteenth, and the remainder stays in animTime, so the speed
  // does not depend on the frame rate.
  const int n = (int)(animTime * 14.999999f);
  for (int i = 0; i < n; i++) {
    const int target = cellWidth * selected + cellWidth / 2;
    int distance = forward ? target - scroll : scroll - target;
    // The distance is measured in the direction of travel, across the seam if need be: with 3
    // cells of 42, going forward from 105 to 21 is -84 + 126 = 42.
    if (distance < 0) distance += total;
    if (distance != 0) {
      int move = (int)((float)distance * 0.444f);
      // Each step covers a part of the distance, so the strip slows down; the minimum of 1 makes
      // sure that it arrives.
      if (move < 1) move = 1;
      scroll += forward ? move : -move;
      // The remainder of a negative number is negative in C++, so the total is added before the
      // second one: -5 with a total of 126 becomes 121.
      scroll = ((scroll % total) + total) % total;
    }
    animTime -= 0.06666667f;
  }
}

int ListSpinBoxGizmo::Tick() {
  Animate(manager ? manager->GetFrameTime() : 0.0f);
  UpdateValueText();
  return 0;
}

int ListSpinBoxGizmo::SelectAtCursor() {
  const int w = Anchor2X() - AnchorX(), total = cellWidth * Count();
  if (w <= 0 || total <= 0) return 0;
  int x = 0;
  if (manager) manager->GetMousePos(&x, nullptr);
  // The window's middle shows strip position scroll, so the pointer's offset from the middle is
  // added to it. With AnchorX 100, a width of 200 and scroll 21, pointer 242 gives 63, which is
  // cell 1 at 42 per cell.
  int p = x - AnchorX() - w / 2 + scroll;
  p = ((p % total) + total) % total;
  int cell = p / cellWidth;
  if (cell > Count() - 1) cell = Count() - 1;
  const bool up = x - AnchorX() > w / 2;
  // Going through Step reports each entry passed on the way. The guard ends the loop after one
  // full round.
  for (int guard = 0; selected != cell && guard < Count(); guard++) Step(up);
  return 0;
}

int ListSpinBoxGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  (void)bottom_;
  (void)right_;
  const int ax = AnchorX(), ax2 = Anchor2X(), ay = AnchorY(), ay2 = Anchor2Y();
  if (ax < 0 || ax2 < 0 || ay < 0 || ay2 < 0 || entries.empty() || cellWidth <= 0) return -1;
  const int n = Count();
  const int centre = ax + (ax2 - ax) / 2;
  // Finds the entry under the window's middle and the left edge of its cell: middle 200, scroll 63
  // and cells of 42 give entry 1 at 179.
  int index = (scroll / cellWidth) % n;
  int cellX = centre - scroll % cellWidth;
  // Back to the first cell that reaches the window's left edge.
  while (cellX > ax) {
    cellX -= cellWidth;
    index = index == 0 ? n - 1 : index - 1;
  }
  const int windowH = ay2 - ay;
  // The index wraps while the window is being filled, so a strip shorter than the window repeats
  // its pictures.
  for (; cellX < ax2; cellX += cellWidth, index = index + 1 >= n ? 0 : index + 1) {
    GuiSurface *s = entries[(size_t)index];
    const int marginX = cellWidth - s->width > 0 ? (cellWidth - s->width) / 2 : 0;
    const int marginY = windowH - s->height > 0 ? (windowH - s->height) / 2 : 0;
    int x = cellX + marginX, w = s->width;
    if (x < ax) {
      w -= ax - x;
      x = ax;
    }
    if (x + w > ax2) w = ax2 - x;
    if (w > 0 && s->height > 0) DrawImage(s, x, ay + marginY, w, s->height);
  }
  AnimFrame *frame = GetFrameForState(state);
  // The current animation frame is found by following firstSubFrame frameIndex times, stopping
  // early if the chain ends. It is drawn last and so lies over the pictures.
  for (int i = 0; i < frameIndex && frame; i++) frame = frame->firstSubFrame;
  if (frame && frame->surface) DrawImage(frame->surface, left, top, frame->right - frame->left, frame->bottom - frame->top);
  top_ = top;
  left_ = left;
  return 0;
}

}  // namespace ktrn
