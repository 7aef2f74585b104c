// The scrolling credits: "credits.txt" of the options folder, climbing one unit every hundredth
// of a second, dragged by the mouse, hurried while the button is held still, and starting
// again from below once every line has left the top.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/sprite.h"

#include "gui/picturegizmo.h"

namespace ktrn {

class CreditsAnimation : public AnimationGizmo {
public:
  std::vector<std::string> creditLines;
  int scrollY = 0, lastMouseY = 0;
  float scrollTimer = 0.0f;
  bool dragging = false, dragMoved = false;
  std::map<std::string, std::unique_ptr<Sprite>> logos;  // one quad per logo picture named

  CreditsAnimation() = default;
  int Refresh() override;
  int OnPress() override {
    dragging = true;
    return 0;
  }
  int OnRelease() override {
    dragging = false;
    dragMoved = false;
    return 0;
  }
  int DrawContent(int &top, int &bottom, int &left, int &right) override;

  // The frame's scrolling before the lines are walked: the timer and the drag.
  void FollowMouse(float frameTime, int mouseY);
  // After the walk: the automatic climb, and the restart once the last line ends above the top.
  void Climb(int endY);
  // Draws the picture NAME centred with its top at y, cut to the gizmo's rows; the height the
  // credits move on by (the picture's, cut at the bottom; 0 when it cannot be loaded).
  int DrawLogo(const std::string &name, int y);
};

}  // namespace ktrn
