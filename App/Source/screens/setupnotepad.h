// The garage's notepad: free notes kept in the setup (`garage`'s notes), edited in a box with a
// caret, a selection and a scroll bar. The byte 255 in the notes is a line break, so a note
// keeps its lines through a setup file, whose values cannot hold line ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/gizmo.h"

namespace ktrn {

enum { NOTE_LINE_BREAK = 255 };

class SetupNotepad : public Gizmo {
public:
  int caret = 0, anchor = 0;  // byte offsets into the notes
  int firstLine = 0;
  int pressMode = 0;  // 0 none, 1 text, 2 scroll up, 3 scroll down, 4 thumb drag, 5 track click
  float repeatTimer = 0.0f, blinkClock = 0.0f;
  int thumbPos = 0, thumbRange = 0, thumbDragOffset = 0;
  int barWidth = 0, lineHeight = 16, textWidth = 0, margin = 5, visibleLines = 1;
  int pageClickY = 0;

  SetupNotepad() = default;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  bool OnChars(const uint16_t *codes, int count) override;
  void OnPageShow() override;
  int OnWheelUp() override;
  int OnWheelDown() override;
  int OnPress() override;
  int OnRelease() override;
  int OnHeld() override;
  int OnPressed() override { return 0; }
  int OnReleased() override { return 0; }
  int Refresh() override;
  int Tick() override { return 0; }

  // The start offset of every line of the notes as the box breaks them (at least one line).
  std::vector<int> BreakLines() const;
  int LineOfOffset(int offset, const std::vector<int> &lines) const;
  // The caret offset nearest to a point of the text area.
  int OffsetAt(int x, int y) const;
  void KeepCaretVisible();
  void ScrollLines(int n);
  void UpdateThumb();

private:
  int TextWidthOf(const char *text, int length) const;
  void Insert(const char *bytes, int length);
  void DeleteRange(int from, int to);
  void PageTowardClick();
};

}  // namespace ktrn
