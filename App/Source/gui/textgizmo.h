// Static texts (up to sixteen "|"-separated lines, aligned 1 left, 2 centre, 3 right, growing
// the gizmo to the text block when it does not fit) and scrolling text boxes (a text file of
// the interface folder, word-wrapped between the two anchors, scrolled by dragging).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/gizmo.h"

namespace ktrn {

enum { TEXT_GIZMO_LINES = 16, TEXT_GIZMO_CHARS = 511 };

class TextGizmo : public Gizmo {
public:
  int32_t maxWidth;       // positive: every line is cut to this width
  bool translate = true;  // CAPTION1 is a dictionary key

  TextGizmo(int textAlignment, int maximumWidth);
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 33 */ int OnPress() override { return 0; }
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override { return 0; }
  /* 39 */ int Tick() override { return 0; }

  void SetTextAlignment(int a) { alignment = (uint8_t)a; }
  // The caption's lines as drawn (translated when asked, split at "|", empty pieces dropped).
  std::vector<std::string> SplitCaption();
};

class TextBoxGizmo : public TextGizmo {
public:
  std::vector<std::string> lines;
  int32_t firstLine = 0;
  int32_t lastMouseX = 0, lastMouseY = 0;
  int32_t visibleLines = 0;
  bool dragging = false;
  bool scrollable = false;

  TextBoxGizmo() : TextGizmo(1, -1) {}
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override;

  // OPTIONSDIR + CAPTION1 into out; out unchanged when the file cannot be opened.
  bool LoadText(std::string &out);
  void WrapText(const std::string &text);
};

}  // namespace ktrn
