// The decorative gizmos: a picture (the first frame of its attribute set at its own size), a
// frame animation that may carry a caption, and a three-line bevelled border with a notch in
// its top edge between its two anchors.
#pragma once
#include <cstdint>

#include "gui/buttongizmo.h"
#include "gui/gizmo.h"

namespace ktrn {

class PictureGizmo : public Gizmo {
public:
  bool noPicture = true;  // the attribute set has no frame 0

  PictureGizmo() = default;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 33 */ int OnPress() override { return 0; }
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override;
  /* 40 */ virtual AnimFrame *GetPictureFrame();
  /* 41 */ virtual int OnPictureTick() { return 0; }
};

// Runs the frames of state 0 whatever happens to it; the frames are drawn by Gizmo::Draw.
class AnimationGizmo : public Gizmo {
public:
  AnimationGizmo() = default;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 11 */ void SetState(int newState) override;
  /* 13 */ int OnFocus() override;
  /* 14 */ int OnLostFocus() override {
    focusSoundDelay = 0;
    return 0;
  }
  /* 33 */ int OnPress() override { return -1; }
  /* 34 */ int OnRelease() override { return -1; }
  /* 35 */ int OnHeld() override {
    OnHold();
    return 0;
  }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override { return OnAnimationTick(); }
  /* 40 */ virtual int OnAnimationTick() { return 0; }
};

class BorderGizmo : public Gizmo {
public:
  uint32_t outerColour, middleColour, innerColour;  // RGB

  BorderGizmo(uint32_t outer, uint32_t middle, uint32_t inner)
      : outerColour(outer), middleColour(middle), innerColour(inner) {}
  // -1 without both anchors, -2 when less than 10 units wide or high, else 0.
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 33 */ int OnPress() override { return 0; }
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override { return 0; }
};

}  // namespace ktrn
