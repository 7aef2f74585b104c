// The check box: checkState 0 unchecked, 1 checked, 2 and 3 the same with the cursor over it;
// a press inside the box between anchors 0 and 1 flips it. The caption lies between anchors 2
// and 3, aligned 0 left, 1 centre, 2 right.
#pragma once
#include <cstdint>

#include "gui/gizmo.h"

namespace ktrn {

class CheckBoxGizmo : public Gizmo {
public:
  int32_t checkState = 1;

  CheckBoxGizmo() { alignment = 2; }
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 13 */ int OnFocus() override;
  /* 14 */ int OnLostFocus() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override { return 0; }
};

}  // namespace ktrn
