/*
 * Turns the window's mouse messages into a pointer position, summed motion, button states, a wheel
 * total and a queue of clicks, and manages the cursor pictures shown through the input source.
 * OnMessage writes this state, while TakeClick and TakeWheel remove what they return. SetBounds
 * has to come before messages, because clamping and scaling use its limits.
 */
#include "input/hwmouse.h"

#include "input/inputsource.h"
#include "shell/osman.h"

namespace ktrn {

// right must exceed left and bottom exceed top, as half the size is a divisor. Bounds 0 to 800
// give a scale of 1/400, so nx is 1 at the centre and 2 at the right edge.
void HWMouse::SetBounds(int l, int t, int r, int b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
  x = (l + r) >> 1;
  y = (t + b) >> 1;
  dx = dy = 0;
  xScale = 1.0f / (float(r - l) * 0.5f);
  yScale = 1.0f / (float(b - t) * 0.5f);
}

// The centre of the main window, in its own client coordinates: where the system cursor is
// held in mouse look.
void HWMouse::WindowCentre(int *cx, int *cy) const {
  const SysRect &r = osMan.windowRect;
  *cx = (r.right - r.left) / 2;
  *cy = (r.bottom - r.top) / 2;
}

void HWMouse::MoveSystemCursor(int cx, int cy) {
  if (system) system->MoveCursor(cx, cy);
}

void HWMouse::OnMessage(int mx, int my, int kind, int value) {
  if (kind >= MOUSE_LEFT && kind <= MOUSE_RIGHT) {
    // A full queue drops its oldest click to make room for the new one.
    if (clickCount == MOUSE_CLICK_QUEUE) {
      clickFirst = (clickFirst + 1) % MOUSE_CLICK_QUEUE;
      clickCount--;
    }
    // Where the pointer is as the button changes: the message's place, held to the bounds.
    MouseClick &c = clicks[(clickFirst + clickCount++) % MOUSE_CLICK_QUEUE];
    c.button = kind;
    c.down = value ? 1 : 0;
    c.x = relative ? x : mx < left ? left : mx > right ? right : mx;
    c.y = relative ? y : my < top ? top : my > bottom ? bottom : my;
  }
  switch (kind) {
    case MOUSE_LEFT: leftButton = value; return;
    case MOUSE_MIDDLE: middleButton = value; return;
    case MOUSE_RIGHT: rightButton = value; return;
    case MOUSE_WHEEL: wheel += value; return;
    default: break;
  }
  if (mx == x && my == y) return;
  dx += mx - x;
  dy += my - y;
  // With bounds 0 to 799 and a window 800 wide, both the stored x and the system cursor's new
  // place are 400, so a message reporting that place counts as no motion.
  if (relative) {
    x = (left + right + 1) / 2;
    y = (top + bottom + 1) / 2;
    int cx, cy;
    WindowCentre(&cx, &cy);
    MoveSystemCursor(cx, cy);
  } else {
    x = mx < left ? left : mx > right ? right : mx;
    y = my < top ? top : my > bottom ? bottom : my;
  }
  nx = float(x) * xScale;
  ny = float(y) * yScale;
}

bool HWMouse::TakeClick(MouseClick *out) {
  if (clickCount <= 0 || !out) return false;
  *out = clicks[clickFirst];
  clickFirst = (clickFirst + 1) % MOUSE_CLICK_QUEUE;
  clickCount--;
  return true;
}

int HWMouse::TakeWheel() {
  const int w = wheel;
  wheel = 0;
  return w;
}

void HWMouse::Recenter() {
  x = (right - left) / 2;
  y = (bottom - top) / 2;
  int cx, cy;
  WindowCentre(&cx, &cy);
  MoveSystemCursor(cx, cy);
  dx = dy = 0;
  if (cx == x && cy == y) return;
  dx = cx - x;
  dy = cy - y;
  if (relative) {
    x = (left + right + 1) / 2;
    y = (top + bottom + 1) / 2;
    MoveSystemCursor(cx, cy);
  } else {
    x = cx < left ? left : cx > right ? right : cx;
    y = cy < top ? top : cy > bottom ? bottom : cy;
  }
  nx = float(x) * xScale;
  ny = float(y) * yScale;
}

bool HWMouse::SelectCursor(int index) {
  if (index < 0 || index >= cursorCount || !cursors[index]) return false;
  if (system) system->SetCursor(cursors[index]);
  currentCursor = index;
  // The picture has replaced any system shape. Without this reset SelectShape could return early
  // for a shape that is no longer shown.
  shape = MOUSE_SHAPE_DEFAULT;
  return true;
}

void HWMouse::SelectShape(int wanted) {
  if (wanted == shape) return;
  shape = wanted;
  if (!system) return;
  const bool picture = currentCursor >= 0 && currentCursor < cursorCount;
  if (wanted == MOUSE_SHAPE_DEFAULT) system->SetCursor(picture ? cursors[currentCursor] : nullptr);
  else system->SetCursorShape(wanted);
}

void HWMouse::LoadCursors() {
  if (!system) return;
  // A failed resource leaves no gap: if 106 fails, 107 takes index 1.
  for (int resource = 105; resource <= 108 && cursorCount < MOUSE_CURSOR_SLOTS; ++resource)
    if (void *c = system->CreateCursor(resource)) cursors[cursorCount++] = c;
  if (cursorCount > 0 && cursors[0]) {
    system->SetCursor(cursors[0]);
    currentCursor = 0;
  }
}

void HWMouse::DestroyCursors() {
  // The current cursor is taken out of use before the loop destroys it.
  if (system) system->SetCursor(nullptr);
  for (void *&c : cursors) {
    if (c && system) system->DestroyCursor(c);
    c = nullptr;
  }
  cursorCount = 0;
}

}  // namespace ktrn
