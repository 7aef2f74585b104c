// A button-like gizmo that shows or hides a list of entries (scroll-box items, usually other
// gizmos) as it opens and closes: each click toggles the list. Its look comes from the state
// frames. States: 0 closed, 1 closed with the cursor over it, 2 closed and pressed, 3 open,
// 4 open with the cursor over it, 5 open and pressed.
#pragma once
#include <vector>

#include "gui/gizmo.h"

namespace ktrn {

class ScrollBoxItem;

class DropDownGizmo : public Gizmo {
public:
  std::vector<ScrollBoxItem *> entries;  // owned

  DropDownGizmo() = default;
  /*  0 */ ~DropDownGizmo() override;
  /*  6 */ int DrawContent(int &, int &, int &, int &) override { return 0; }
  /* 13 */ int OnFocus() override;
  /* 14 */ int OnLostFocus() override;
  /* 23 */ void OnPageShow() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override { return OnDropDownTick(); }
  /* 40 */ virtual int OnDropDownTick() { return 0; }

  void AddEntry(ScrollBoxItem *item);
  bool IsOpen() const { return state >= 3 && state <= 5; }
  void SyncEntries();
};

}  // namespace ktrn
