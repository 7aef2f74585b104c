// The rectangle base of gizmos, layers and pages: edges in the 800 x 600 menu space, two
// anchor points kept as offsets from the top-left, and an upper-case name.
#pragma once

namespace ktrn {

class GuiRect {
public:
  int top = 0, bottom = 0, left = 0, right = 0;
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;  // -1: unset
  char *name = nullptr;

  GuiRect() = default;
  GuiRect(const GuiRect &) = delete;
  GuiRect &operator=(const GuiRect &) = delete;

  // Slot order is binding: derived classes override by slot.
  /* 0 */ virtual ~GuiRect();
  /* 1 */ virtual int AnchorX();   // left + x0; -1 when all four offsets are unset
  /* 2 */ virtual int AnchorY();
  /* 3 */ virtual int Anchor2X();
  /* 4 */ virtual int Anchor2Y();
  /* 5 */ virtual bool HitTest(int x, int y);  // edges included

  void SetRect(int newTop, int newBottom, int newLeft, int newRight);
  void MoveTo(int x, int y);
  void MoveBy(int dx, int dy);
  void SetSize(int width, int height);
  void SetAnchorOffsets(int ax0, int ay0, int ax1, int ay1);
  // Two points of the menu space kept as offsets from the top-left.
  void SetAnchorPoints(int px0, int py0, int px1, int py1);
  void SetName(const char *text);  // stored upper-cased; null ignored
  const char *GetName() const { return name ? name : ""; }

private:
  bool AnchorsUnset() const { return x0 == -1 && y0 == -1 && x1 == -1 && y1 == -1; }
};

}  // namespace ktrn
