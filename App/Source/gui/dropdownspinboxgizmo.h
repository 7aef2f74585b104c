// A button with two arrows and a list of texts that opens with the right mouse button. The
// cached anchor points 4-5, 6-7, 8-9 and 10-11 bound four boxes: A (decrement), B (increment),
// C (scroll the open list up) and D (scroll it down); the open list's rows lie at the attribute
// set's anchors 12 and up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/buttongizmo.h"

namespace ktrn {

enum { DROPSPIN_CLOSED = 0, DROPSPIN_A_PRESSED = 1, DROPSPIN_B_PRESSED = 2, DROPSPIN_OPEN = 3, DROPSPIN_C_PRESSED = 4,
       DROPSPIN_D_PRESSED = 5, DROPSPIN_OVER_A = 6, DROPSPIN_OVER_B = 7, DROPSPIN_OVER_C = 8, DROPSPIN_OVER_D = 9,
       DROPSPIN_POINTS = 12 };

class DropDownSpinBoxGizmo : public ButtonGizmo {
public:
  std::vector<std::string> choices;
  int32_t choiceCount = 0;  // stepping wraps at this count (kept by the application)
  int32_t selected = 0, firstVisible = 0, hovered = 0;
  int32_t pointX[DROPSPIN_POINTS] = {}, pointY[DROPSPIN_POINTS] = {};

  DropDownSpinBoxGizmo() : ButtonGizmo(0) {}
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 14 */ int OnLostFocus() override {
    SetState(DROPSPIN_CLOSED);
    return 0;
  }
  /* 19 */ int OnRightPress() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override;
  /* 41 */ virtual void OnRefresh() {}
  /* 42 */ virtual void Step(bool up);
  /* 43 */ virtual void OnSelectionChanged(bool up) { (void)up; }

  void AddChoice(const char *text);
  bool IsOpen() const { return state == DROPSPIN_OPEN || (state >= DROPSPIN_C_PRESSED && state <= DROPSPIN_D_PRESSED) ||
                               state == DROPSPIN_OVER_C || state == DROPSPIN_OVER_D; }
  // Rows the open list shows (anchor count - 12).
  int VisibleRows() const;
  // firstVisible may grow while below this, so the last choice can reach the last row.
  int ScrollBound() const { return choiceCount - VisibleRows(); }

private:
  // Box 0 A, 1 B, 2 C, 3 D; strictly inside.
  bool InBox(int box, int x, int y) const;
};

}  // namespace ktrn
