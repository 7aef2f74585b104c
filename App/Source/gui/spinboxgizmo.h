// Value choosers with two arrows. The spin box shows a value text between a decrement and an
// increment arrow and steps while an arrow is held, with auto-repeat; applications supply the
// stepping (Step) and the value text (UpdateValueText, written into the edit buffer). The list
// spin box shows a horizontally scrolling strip of pictures that animates to the selected one.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/textinputgizmo.h"

namespace ktrn {

struct GuiSurface;

// States of a spin box.
enum { SPIN_IDLE = 0, SPIN_RELEASED = 1, SPIN_OVER_DOWN = 2, SPIN_OVER_UP = 3, SPIN_HELD_DOWN = 4, SPIN_HELD_UP = 5,
       SPIN_DISABLED = 6 };

class SpinBoxGizmo : public TextInputGizmo {
public:
  bool lockedInRace;
  bool autoRepeat = true;
  bool translateValue = true;
  int32_t layout;
  int32_t captionAlignment = 1;  // 0 left, 1 right, 2 centre
  int32_t valueFont = 0;         // 0 FONT1, 1 FONT2, 2 FONT3
  float repeatTime = 0.0f;

  SpinBoxGizmo(int arrowLayout, bool locked);
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 13 */ int OnFocus() override;
  /* 14 */ int OnLostFocus() override {
    SetState(SPIN_IDLE);
    return 0;
  }
  /* 23 */ void OnPageShow() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 35 */ int OnHeld() override;
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override;
  /* 40 */ void BeginEdit(bool clear) override { TextInputGizmo::BeginEdit(clear); }
  /* 41 */ virtual int UpdateValueText() { return 0; }
  /* 42 */ void OnEditEnd() override {}
  // 0 decrement, 1 increment, 2 neither, for the mouse x.
  /* 43 */ virtual int GetArrowAtCursor();
  /* 44 */ virtual int SelectAtCursor() { return 0; }
  /* 45 */ virtual void Step(bool up) { (void)up; }

  void SetValueFont(int n) { valueFont = n; }
  void SetLockedInRace(bool on) { lockedInRace = on; }
};

class ListSpinBoxGizmo : public SpinBoxGizmo {
public:
  std::vector<GuiSurface *> entries;  // the pictures (owned by the manager's surface list)
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t scroll = 0;
  int32_t selected = 0;
  bool forward = true;
  float animTime = 0.0f;

  ListSpinBoxGizmo() : SpinBoxGizmo(0, false) {}
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 39 */ int Tick() override;
  /* 44 */ int SelectAtCursor() override;
  /* 45 */ void Step(bool up) override;
  /* 46 */ virtual void OnSelectionChanged(bool up, int index) {
    (void)up;
    (void)index;
  }

  bool AddEntry(GuiSurface *surface);
  void ClearEntries();
  int GetSelectedIndex() const { return entries.empty() ? -1 : selected; }
  void SetSelectedIndex(int i);
  int Count() const { return (int)entries.size(); }
  // One animation step of dt seconds.
  void Animate(float dt);
};

}  // namespace ktrn
