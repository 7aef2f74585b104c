/*
 * Turns mouse, wheel and arrow key input into a knob offset along a horizontal track, and draws
 * the bar, knob and texts for it. A press starts a drag, FollowMouse moves the knob while the
 * button is held, and release ends it. Drags and track steps end in OnPositionChanged, where
 * ValueSliderGizmo writes an integer back to its bound number. In the other direction, its Tick
 * places the knob from the number without calling that hook. ClampKnob is silent and ClampPosition
 * reports, so the choice between them decides whether a setting can be written.
 */
#include "gui/slidergizmo.h"

#include <cmath>

#include "gui/attributeset.h"
#include "gui/guimanager.h"

namespace ktrn {

namespace {
enum { KEY_LEFT = 203, KEY_RIGHT = 205 };

// Grows the running rectangle to hold another.
void Grow(int &top, int &bottom, int &left, int &right, int t, int b, int l, int r) {
  if (t < top) top = t;
  if (b > bottom) bottom = b;
  if (l < left) left = l;
  if (r > right) right = r;
}
}  // namespace

void SliderGizmo::ClampKnob() {
  const int length = TrackLength();
  if (position < 0) position = 0;
  // A track of negative length also ends at 0: with length -10 the knob goes to 0, not to -10.
  if (position > length) position = length < 0 ? 0 : length;
}

void SliderGizmo::ClampPosition() {
  ClampKnob();
  OnPositionChanged();
}

float SliderGizmo::GetFraction() {
  const int length = TrackLength();
  return length > 0 ? (float)position / (float)length : 0.0f;
}

void SliderGizmo::FollowMouse() {
  if (!dragging || !manager) return;
  int x = 0;
  manager->GetMousePos(&x, nullptr);
  // Only a knob that moves writes: a press on the knob where it stands changes nothing.
  const int before = position;
  // The knob's middle jumps to the pointer, with no grab offset kept: pointer 130 with AnchorX 100
  // gives 30. The clamp comes before the comparison, so dragging on beyond an end reports nothing
  // once the knob rests there.
  position = x - AnchorX();
  ClampKnob();
  if (position != before) OnPositionChanged();
}

int SliderGizmo::OnPress() {
  if (!inputEnabled) return 0;
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  // A press beyond the right end still starts a drag, and ClampKnob puts the knob at the end. The
  // flag must be set before FollowMouse, which returns at once without it.
  if (y >= AnchorY() && y <= Anchor2Y() && x > AnchorX()) dragging = true;
  FollowMouse();
  if (OnPressed() == 0) RunClickActions();
  return 0;
}

int SliderGizmo::OnHeld() {
  if (inputEnabled) FollowMouse();
  OnHold();
  return 0;
}

int SliderGizmo::OnRelease() {
  dragging = false;
  if (OnReleased() == 0) RunReleaseActions(0);
  return 0;
}

void SliderGizmo::WheelStep(int sign) {
  position += sign * (stepPercent * TrackLength() / 100);
  ClampPosition();
}

int SliderGizmo::OnWheelUp() {
  // OnFocus sets state 1 and OnLostFocus sets 0, so the wheel moves the knob only while the slider
  // has the focus.
  if (state != 1 || !inputEnabled) return 0;
  WheelStep(1);
  return OnWheelUpHook();
}

int SliderGizmo::OnWheelDown() {
  if (state != 1 || !inputEnabled) return 0;
  WheelStep(-1);
  return OnWheelDownHook();
}

int SliderGizmo::Refresh() {
  position = 0;
  knobWidth = knobHeight = 0;
  inputEnabled = true;
  valueHighlighted = false;
  dragging = false;
  stepPercent = 2;
  return 0;
}

int SliderGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  const int ax = AnchorX(), ay = AnchorY(), ay2 = Anchor2Y();
  if (inputEnabled && position > 0)
    if (AnimFrame *bar = GetFrameForState(2)) {
      const int h = bar->bottom - bar->top;
      const int x = left > ax ? left : ax;
      // Centres the bar between the two anchor heights: ay 100, ay2 120 and h 10 give 100 - (-10)
      // / 2 = 105.
      const int y = ay - (h + ay - ay2) / 2;
      if (bar->surface) DrawImage(bar->surface, x, y, position, h);
      top_ = y;
      bottom_ = y + h;
      left_ = x;
      right_ = x + position;
    }
  OnDrawBetween();
  if (inputEnabled)
    if (AnimFrame *knob = GetFrameForState(3)) {
      knobWidth = knob->right - knob->left;
      knobHeight = knob->bottom - knob->top;
      // The position marks the knob's middle, so half of the knob hangs over the track at either
      // end.
      const int x = ax + position - knobWidth / 2;
      const int y = ay - (knobHeight + ay - ay2) / 2;
      if (knob->surface) DrawImage(knob->surface, x, y, knobWidth, knobHeight);
      Grow(top_, bottom_, left_, right_, y, y + knobHeight, x, x + knobWidth);
    }
  if (!manager || !attributeSet) return 0;
  if (!captions[0].empty()) {
    manager->SetFont(attributeSet->GetFont(inputEnabled ? 0 : 3));
    int w = 0, h = 0;
    manager->MeasureText(captions[0].c_str(), &w, &h, true);
    const int y = GetAnchorY(2);
    int x = GetAnchorX(2);
    if (GetAnchorX(5) >= 0) {
      x = GetAnchorX(5) - w;
      manager->DrawTextRight(captions[0].c_str(), y, y + h, GetAnchorX(5), true);
    } else {
      manager->DrawText(captions[0].c_str(), y, y + h, x, true);
    }
    Grow(top_, bottom_, left_, right_, y, y + h, x, x + w);
  }
  if (!captions[1].empty()) {
    manager->SetFont(attributeSet->GetFont(!inputEnabled ? 3 : valueHighlighted ? 2 : 1));
    int w = 0, h = 0;
    manager->MeasureText(captions[1].c_str(), &w, &h, true);
    int x, y;
    if (GetAnchorX(3) >= 0) {
      // A missing anchor 4 collapses the box to a point, which centres the text on anchor 3: x3
      // 300 and w 40 give 280.
      const int x3 = GetAnchorX(3), x4 = GetAnchorX(4) >= 0 ? GetAnchorX(4) : x3;
      const int y3 = GetAnchorY(3), y4 = GetAnchorY(4) >= 0 ? GetAnchorY(4) : y3;
      x = x3 + (x4 - x3 - w) / 2;
      y = y3 + (y4 - y3 - h) / 2;
    } else {
      // Without anchor 3 the value goes to the right of what has been drawn so far, because Grow
      // has already widened right_ by the knob and the label.
      x = right_;
      y = top_;
    }
    manager->DrawText(captions[1].c_str(), y, y + h, x, true);
    Grow(top_, bottom_, left_, right_, y, y + h, x, x + w);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

int ValueSliderGizmo::Tick() {
  // The range test also guards the division below: equal limits would divide by zero.
  void *p = GetValuePointer();
  if (!p || maxValue - minValue <= 0.0f) {
    position = 0;
    SetDisabled(true);
    UpdateValueText();
    return 0;
  }
  // The knob follows the number and never writes it: showing a page changes no setting. The
  // number is written only where the player moves the knob (drag, wheel, arrow keys).
  const float value = integerValue ? (float)*static_cast<int32_t *>(p) : *static_cast<float *>(p);
  const float fraction = (value - minValue) / (maxValue - minValue);
  position = (int)((float)TrackLength() * fraction + 0.5f);
  // ClampKnob and not ClampPosition: the latter would call OnPositionChanged and write the rounded
  // knob position back into the number on every frame.
  ClampKnob();
  UpdateValueText();
  return 0;
}

void ValueSliderGizmo::OnPositionChanged() {
  void *p = GetValuePointer();
  const int length = TrackLength();
  if (!p || length <= 5) return;
  const float value = minValue + (maxValue - minValue) * (float)position / (float)length;
  // Adding a half rounds to the nearest step: with a range of 0 to 10 and a track of 200, position
  // 130 gives 6.5 and stores 7.
  if (integerValue) *static_cast<int32_t *>(p) = (int32_t)(value + 0.5f);
  // A float keeps the number as it is: the knob snaps to it, not the other way round.
}

void ValueSliderGizmo::StepInteger(int32_t *value, int step) {
  // The knob no longer writes the number back within the range: the step keeps it there.
  float next = (float)*value + (float)step;
  // Rounding goes inwards, so a fractional limit is not passed: with a maximum of 7.5, a step up
  // from 7 gives 8 and comes back to 7.
  if (next > maxValue) next = std::floor(maxValue);
  if (next < minValue) next = std::ceil(minValue);
  *value = (int32_t)next;
}

bool ValueSliderGizmo::OnChars(const uint16_t *codes, int count) {
  bool seen = false;
  for (int i = 0; i < count && codes; i++) {
    const int code = codes[i] & 0xFF;
    if (code != KEY_LEFT && code != KEY_RIGHT) continue;
    seen = true;
    const int step = code == KEY_RIGHT ? 1 : -1;
    void *p = GetValuePointer();
    if (integerValue && p) {
      StepInteger(static_cast<int32_t *>(p), step);
      // Moves the knob and the value text to the new number at once, without waiting for the next
      // frame.
      Tick();
    } else {
      position += step;
      ClampPosition();
    }
  }
  return seen;
}

int ValueSliderGizmo::OnWheelUp() {
  if (!inputEnabled) return 0;
  void *p = GetValuePointer();
  if (integerValue && p) {
    StepInteger(static_cast<int32_t *>(p), 1);
    return OnWheelUpHook();
  }
  return SliderGizmo::OnWheelUp();
}

int ValueSliderGizmo::OnWheelDown() {
  if (!inputEnabled) return 0;
  void *p = GetValuePointer();
  if (integerValue && p) {
    StepInteger(static_cast<int32_t *>(p), -1);
    return OnWheelDownHook();
  }
  return SliderGizmo::OnWheelDown();
}

}  // namespace ktrn
