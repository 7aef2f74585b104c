// Horizontal sliders: a track between anchors 0 and 1, a fill bar (frame entry 2) and a knob
// (frame entry 3) of the attribute set, a label and a value text. The knob follows the mouse
// while the button is held and steps by a percentage of the track on the wheel. The value
// slider binds the knob to a number of the application (an integer or a float between a
// minimum and a maximum): read every frame, written back when the knob moves, stepped by the
// arrow keys. Only the player's move writes the number: the knob shown for it never does.
#pragma once
#include <cstdint>

#include "gui/gizmo.h"

namespace ktrn {

class SliderGizmo : public Gizmo {
public:
  int32_t position = 0;  // menu units from AnchorX
  int32_t knobWidth = 0, knobHeight = 0;
  bool inputEnabled = true;
  bool valueHighlighted = false;
  bool dragging = false;
  int32_t stepPercent = 2;

  SliderGizmo() = default;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 13 */ int OnFocus() override {
    SetState(1);
    return 0;
  }
  /* 14 */ int OnLostFocus() override {
    SetState(0);
    return 0;
  }
  /* 25 */ int OnWheelUp() override;
  /* 26 */ int OnWheelDown() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 35 */ int OnHeld() override;
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override { return 0; }
  /* 40 */ virtual void OnPositionChanged() {}
  /* 41 */ virtual void OnDrawBetween() {}  // between the fill bar and the knob
  /* 42 */ virtual int OnWheelUpHook() { return 0; }
  /* 43 */ virtual int OnWheelDownHook() { return 0; }

  void SetInputEnabled(bool on) { inputEnabled = on; }
  int TrackLength() { return Anchor2X() - AnchorX(); }
  // Keeps the knob on the track; ClampPosition then reports the (player's) move.
  void ClampKnob();
  void ClampPosition();
  float GetFraction();

protected:
  void FollowMouse();
  void WheelStep(int sign);
};

class ValueSliderGizmo : public SliderGizmo {
public:
  bool integerValue = false;
  float minValue, maxValue;

  ValueSliderGizmo(float minimum, float maximum) : minValue(minimum), maxValue(maximum) {}
  /* 17 */ bool OnChars(const uint16_t *codes, int count) override;
  /* 25 */ int OnWheelUp() override;
  /* 26 */ int OnWheelDown() override;
  /* 39 */ int Tick() override;
  /* 40 */ void OnPositionChanged() override;
  /* 41 */ void OnDrawBetween() override {}
  /* 42 */ int OnWheelUpHook() override { return 0; }
  /* 43 */ int OnWheelDownHook() override { return 0; }
  // Applications write the value text (CAPTION2) here; called by Tick.
  /* 44 */ virtual int UpdateValueText() { return 0; }
  /* 45 */ virtual void SetMaxValue(float value) { maxValue = value; }
  /* 46 */ virtual void SetMinValue(float value) { minValue = value; }
  // The bound number (an int32_t when integerValue, else a float), null while there is none.
  /* 47 */ virtual void *GetValuePointer() = 0;

protected:
  // An integer number one step up or down, kept within the range.
  void StepInteger(int32_t *value, int step);
};

}  // namespace ktrn
