/*
 * Keeps a rectangle by its four edges and works out two anchor points from stored offsets on each
 * call. Because the offsets count from the left and top edges, moving the rectangle carries the
 * anchors along without touching them.
 */
#include "gui/guirect.h"

#include <cstdlib>
#include <cstring>

namespace ktrn {

GuiRect::~GuiRect() { free(name); }

int GuiRect::AnchorX() { return AnchorsUnset() ? -1 : left + x0; }
int GuiRect::AnchorY() { return AnchorsUnset() ? -1 : top + y0; }
int GuiRect::Anchor2X() { return AnchorsUnset() ? -1 : left + x1; }
int GuiRect::Anchor2Y() { return AnchorsUnset() ? -1 : top + y1; }

bool GuiRect::HitTest(int x, int y) { return left <= x && x <= right && top <= y && y <= bottom; }

void GuiRect::SetRect(int newTop, int newBottom, int newLeft, int newRight) {
  top = newTop;
  bottom = newBottom;
  left = newLeft;
  right = newRight;
}

void GuiRect::MoveTo(int x, int y) { MoveBy(x - left, y - top); }

void GuiRect::MoveBy(int dx, int dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void GuiRect::SetSize(int width, int height) {
  right = left + width;
  bottom = top + height;
}

void GuiRect::SetAnchorOffsets(int ax0, int ay0, int ax1, int ay1) {
  x0 = ax0;
  y0 = ay0;
  x1 = ax1;
  y1 = ay1;
}

// The offsets are taken from the current left and top, so place the rectangle first: with left at
// 100, a point at x 130 is kept as 30.
void GuiRect::SetAnchorPoints(int px0, int py0, int px1, int py1) {
  SetAnchorOffsets(px0 - left, py0 - top, px1 - left, py1 - top);
}

void GuiRect::SetName(const char *text) {
  if (!text) return;
  const size_t n = strlen(text);
  char *copy = static_cast<char *>(malloc(n + 1));
  if (!copy) return;
  // Running to i == n copies the terminator too. The old name is freed only after this loop, so
  // text may point into it.
  for (size_t i = 0; i <= n; i++) copy[i] = (text[i] >= 'a' && text[i] <= 'z') ? (char)(text[i] - 'a' + 'A') : text[i];
  free(name);
  name = copy;
}

}  // namespace ktrn
