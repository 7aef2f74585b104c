/*
 * Turns presses, releases and focus into a button state from 0 to 4 and draws the caption with a
 * font chosen by that state. OnPress changes the state and draws before it runs any action.
 * OnRelease may be put off until the press animation ends, in which case Tick keeps calling it
 * until it goes through. The toggle takes its pressed look from an integer that it reads again at
 * each draw.
 */
#include "gui/buttongizmo.h"

#include <cctype>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gui/attributeset.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"

namespace ktrn {

namespace {

// The page of the gizmo, else its layer: the edges a caption's anchor is measured against.
const GuiRect *Container(const Gizmo *g) {
  if (g->page) return g->page;
  return g->layer;
}

}  // namespace

ButtonGizmo::ButtonGizmo(uint8_t buttonId) : id(buttonId) { alignment = 2; }

void ButtonGizmo::SetPressedLook(bool pressed) {
  // The cursor half of the state is kept: a press takes 0 to 1 and 2 to 3. A call that matches the
  // present look does not reach SetState, and state 4 is left only once disabled is false.
  switch (state) {
    case 0: if (pressed) SetState(1); break;
    case 1: if (!pressed) SetState(0); break;
    case 2: if (pressed) SetState(3); break;
    case 3: if (!pressed) SetState(2); break;
    case 4: if (!disabled) SetState(pressed ? 1 : 0); break;
    default: break;
  }
}

void ButtonGizmo::SetFocusLook(bool focused) {
  switch (state) {
    case 0: if (focused) SetState(2); break;
    case 1: if (focused) SetState(3); break;
    case 2: if (!focused) SetState(0); break;
    case 3: if (!focused) SetState(1); break;
    case 4: if (!disabled) SetState(focused ? 2 : 0); break;
    default: break;
  }
}

void ButtonGizmo::SetDisabled(bool on) {
  // The base runs first because SetFocusLook leaves state 4 only when disabled is already false.
  // IsFocused is false in state 4, so a button enabled again returns to 0, while one in states 0
  // to 3 keeps its state.
  Gizmo::SetDisabled(on);
  if (on)
    SetState(4);
  else
    SetFocusLook(IsFocused());
}

int ButtonGizmo::OnFocus() { return TakeButtonFocus(); }

int ButtonGizmo::OnLostFocus() {
  // State 3 drops straight to 0 here, whereas SetFocusLook(false) would take it to 1 and keep the
  // press.
  if (state == 2 || state == 3) SetState(0);
  focusSoundDelay = 0;
  return 0;
}

int ButtonGizmo::OnPress() {
  if (disabled) return -1;
  if (state == 0 || state == 4)
    SetState(1);
  else if (state == 2)
    SetState(3);
  // The pressed look shows before any action runs.
  Draw();
  if (OnPressed() != 0) return -1;
  RunClickActions();
  return 0;
}

int ButtonGizmo::OnRelease() {
  pendingRelease = true;
  const AnimFrame *entry = GetFrameForState(state);
  // With four sub-frames the release waits until frameIndex is 4. Without sub-frames it goes
  // through at once.
  if (entry && entry->subFrameCount > 0 && frameIndex != entry->subFrameCount) return 0;
  pendingRelease = false;
  if (state == 1)
    SetState(0);
  else if (state == 3)
    SetState(2);
  else if (state == 4 && !disabled)
    SetState(0);
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  // The look has already been restored, so letting go outside the button resets it without running
  // the RELEASE actions. The mouse is read when a delayed release completes, not when it was first
  // asked for.
  if (disabled || !HitTest(x, y) || OnReleased() != 0) return -1;
  RunReleaseActions(id);
  return 0;
}

int ButtonGizmo::OnHeld() {
  OnHold();
  return 0;
}

int ButtonGizmo::Tick() {
  OnFrame();
  if (pendingRelease) OnRelease();
  return 0;
}

int ButtonGizmo::Refresh() {
  const std::string &c2 = captions[1];
  if (c2.size() == 1) {
    const int c = tolower((unsigned char)c2[0]);
    if (c == 'l') alignment = 0;
    if (c == 'r') alignment = 1;
    if (c == 'c') alignment = 2;
  }
  if (!manager) return 0;
  manager->SetFont(GetFont1Name());
  int w = 0, h = 0;
  manager->MeasureText(captions[0].c_str(), &w, &h, true);
  const int needed = w + 5;
  const int current = right - left > 0 ? right - left + 1 : 0;
  const int height = bottom - top > 0 ? bottom - top + 1 : 0;
  if (needed <= current) return 0;
  GuiRect::SetSize(needed, height);
  // The button only grows. From 100 to a needed 120, it moves by -20 when right aligned, by -10
  // when centred and not at all when left aligned.
  const int dx = alignment == 1 ? current - needed : alignment == 2 ? (current - needed) / 2 : 0;
  Offset(dx, 0);
  return 0;
}

int ButtonGizmo::DrawCaption(int &top_, int &bottom_, int &left_, int &right_) {
  if (captions[0].empty()) return -1;
  if (!attributeSet || !manager) return 0;
  int font;
  switch (state) {
    case 0: case 4: font = 0; break;
    case 3: font = 2; break;
    default: font = 1; break;
  }
  // A disabled button still in state 1 keeps font 1.
  if (disabled && (state == 0 || state == 2 || state == 3 || state == 4)) font = 3;
  manager->SetFont(attributeSet->GetFont(font));
  int w = 0, h = 0;
  manager->MeasureText(captions[0].c_str(), &w, &h, true);
  if (w <= 0 || h <= 0) return 0;
  const GuiRect *box = Container(this);
  if (!box) return -1;
  // A caption placed in the button that is wider than the button ends in "..." within it, rather
  // than running past the button's face.
  const char *text = captions[0].c_str();
  char fitted[256];
  if ((alignment == 0 || AnchorX() < box->left) && right > left && w > right - left) {
    // The shortening is done on a copy, so the caption keeps its full text.
    SafeFormat(fitted, sizeof fitted, "%s", text);
    manager->FitText(right - left, fitted, true);
    text = fitted;
    manager->MeasureText(text, &w, &h, true);
  }
  // Placed in the button's own rectangle; the running rectangle grows to what was drawn.
  int x;
  if (alignment == 0) {
    x = left;
  } else if (AnchorX() < box->left) {
    // An anchor left of the container counts as not set. With left 100, right 200 and a text 40
    // wide, x is 160 right aligned and 130 centred.
    x = alignment == 1 ? right - w : left + (right - left - w) / 2;
  } else {
    x = AnchorX();
  }
  const int y = AnchorY() < box->top ? top + (bottom - top - h) / 2 : AnchorY();
  manager->DrawText(text, y, y + h, x, true);
  if (y < top_) top_ = y;
  if (y + h > bottom_) bottom_ = y + h;
  if (x < left_) left_ = x;
  if (x + w > right_) right_ = x + w;
  return 0;
}

int ButtonGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  return DrawCaption(top_, bottom_, left_, right_);
}

// ---------------------------------------------------------------------------------------------

ToggleButtonGizmo::ToggleButtonGizmo(bool invertedLook) : ButtonGizmo(0), inverted(invertedLook) {}

int ToggleButtonGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  int32_t *v = GetValuePointer();
  if (!v) {
    SetDisabled(true);
  } else {
    // Runs on every draw, so a toggle recovers by itself once its value pointer is no longer null,
    // and a disable made elsewhere does not outlast the next draw.
    SetDisabled(false);
    // With inverted set, a value of 0 shows the pressed look and any other value the released one.
    const bool wanted = (*v != 0) != inverted;
    const bool pressedNow = state == 1 || state == 3;
    if (wanted != pressedNow) SetPressedLook(wanted);
  }
  return DrawCaption(top_, bottom_, left_, right_);
}

int ToggleButtonGizmo::OnPress() {
  if (disabled) return -1;
  if (state == 0 || state == 4)
    SetState(1);
  else if (state == 2)
    SetState(3);
  // Flipped before OnPressed and the CLICK actions, so both see the new value. It stays flipped
  // when OnPressed returns non-zero.
  if (int32_t *v = GetValuePointer()) *v = *v ? 0 : 1;
  if (OnPressed() != 0) return -1;
  RunClickActions();
  return 0;
}

int ToggleButtonGizmo::OnRelease() {
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  // The state is left alone here, since the next DrawContent sets the look from the value.
  if (disabled || !HitTest(x, y) || OnReleased() != 0) return -1;
  RunReleaseActions(0);
  return 0;
}

}  // namespace ktrn
