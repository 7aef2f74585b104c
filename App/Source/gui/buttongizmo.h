// Push buttons and two-state buttons of the menus. The push button is the base of most of the
// application's clickable gizmos, which override OnPressed, OnReleased and OnFrame.
// States: 0 normal, 1 pressed, 2 cursor over it, 3 pressed with the cursor over it, 4 disabled.
#pragma once
#include <cstdint>

#include "gui/gizmo.h"

namespace ktrn {

class ButtonGizmo : public Gizmo {
public:
  bool pendingRelease = false;  // the release waits for the press animation to end
  uint8_t id;                   // handed to the RELEASE actions

  explicit ButtonGizmo(uint8_t buttonId);
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /*  9 */ void SetDisabled(bool on) override;
  /* 13 */ int OnFocus() override;
  /* 14 */ int OnLostFocus() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 35 */ int OnHeld() override;
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override;
  bool Still() override { return !pendingRelease && Gizmo::Still(); }
  /* 40 */ virtual int OnFrame() { return 0; }

  bool IsFocused() const { return state == 2 || state == 3; }
  void SetPressedLook(bool pressed);
  void SetFocusLook(bool focused);
  // The caption in the rectangle by state, font and alignment (the drawing of DrawContent).
  int DrawCaption(int &top, int &bottom, int &left, int &right);
};

class ToggleButtonGizmo : public ButtonGizmo {
public:
  bool inverted;
  int32_t value = 0;

  explicit ToggleButtonGizmo(bool invertedLook);
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  // The value the toggle shows and flips; application toggles return a setting's storage,
  // or null while there is nothing to show (the toggle is then disabled).
  /* 41 */ virtual int32_t *GetValuePointer() { return &value; }
};

}  // namespace ktrn
