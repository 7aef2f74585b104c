// The mouse of the input manager. It is not polled: the window's pointer, button and wheel
// messages arrive through HWMouse::OnMessage.
#pragma once

namespace ktrn {

class InputSource;

enum { MOUSE_CURSOR_SLOTS = 6 };
// Message kinds of HWMouse::OnMessage.
// Pointer shapes of HWMouse::SelectShape, numbered as the platform's system shapes.
enum { MOUSE_SHAPE_DEFAULT = 0, MOUSE_SHAPE_HAND = 1, MOUSE_SHAPE_BUSY = 2, MOUSE_SHAPE_GRAB = 3 };
enum { MOUSE_MOVE = -1, MOUSE_LEFT = 0, MOUSE_MIDDLE = 1, MOUSE_RIGHT = 2, MOUSE_WHEEL = 3 };
enum { MOUSE_CLICK_QUEUE = 16 };

// A button going down or up where the pointer was then (client coordinates, inside the bounds).
struct MouseClick {
  int button;  // MOUSE_LEFT, _MIDDLE or _RIGHT
  int down;    // 1 down, 0 up
  int x, y;
};

class HWMouse {
public:
  int top, bottom, left, right;  // bounds of the pointer, client coordinates
  int x, y;                      // pointer position, inside the bounds
  int dx, dy;                    // motion since the last SetBounds or Recenter
  float xScale, yScale;          // 2 / width and 2 / height of the bounds
  float nx, ny;                  // x and y scaled: 0 at the left or top bound, 2 at the other
  void *cursors[MOUSE_CURSOR_SLOTS];
  int cursorCount, currentCursor;
  int leftButton, middleButton, rightButton;
  int wheel;                     // accumulated wheel steps
  MouseClick clicks[MOUSE_CLICK_QUEUE];  // button changes not yet taken, a ring from clickFirst
  int clickFirst, clickCount;
  bool relative;                 // mouse look: the pointer is held at the centre
  InputSource *system;           // where the system cursor is shown and moved; null: nowhere

  void OnMessage(int mx, int my, int kind, int value);
  void SetBounds(int l, int t, int r, int b);
  int TakeWheel();
  // The oldest button change not yet taken, for a reader that takes one a frame: a click
  // shorter than a frame is then a frame down and a frame up, where it was made, and quick
  // clicks keep their order. False when there is none. Of more than MOUSE_CLICK_QUEUE changes
  // the oldest are lost.
  bool TakeClick(MouseClick *out);
  void ClearClicks() { clickFirst = clickCount = 0; }
  void Recenter();
  bool SelectCursor(int index);
  void LoadCursors();     // the program's four cursors into the slots
  void DestroyCursors();
  // The pointer's shape: MOUSE_SHAPE_DEFAULT shows the selected cursor picture again, the
  // others a shape of the system. Asking for the shape on show does nothing.
  void SelectShape(int shape);
  int shape;  // MOUSE_SHAPE_

private:
  void WindowCentre(int *cx, int *cy) const;
  void MoveSystemCursor(int cx, int cy);
};

}  // namespace ktrn
