// The mouse: moves, mouse look, the wheel and the cursors, fed by the window's messages.
#include "tests/app/input/input_fixture.h"

namespace {

using namespace ktrn;

// Sends mouse messages to the manager's mouse, either straight through OnMessage or as script
// events, and checks the position, motion, buttons, wheel and queued clicks they leave behind.
// Bounds limit the position and place it at their middle when they are set. The script also stands
// in for the system cursor, recording its moves, shape and visibility, so the tests can see which
// calls reached the system side.
class MouseTest : public InputTest {};

TEST_F(MouseTest, MovesAccumulateAndStayInsideTheBounds) {
  Start("");
  HWMouse &m = hwInput.mouse;
  m.SetBounds(0, 0, 799, 599);
  // The middle is rounded down: 799 / 2 gives 399 and 599 / 2 gives 299.
  EXPECT_EQ(m.x, 399);
  EXPECT_EQ(m.y, 299);
  m.OnMessage(m.x, m.y, MOUSE_MOVE, 0);
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.dy, 0);
  m.nx = -7.0f;
  m.OnMessage(m.x, m.y, MOUSE_MOVE, 0);
  EXPECT_EQ(m.nx, -7.0f) << "a move to the current position changes nothing at all";
  m.OnMessage(900, 100, MOUSE_MOVE, 0);
  EXPECT_EQ(m.x, 799);
  EXPECT_EQ(m.y, 100);
  // Motion is taken before the position is limited: 900 - 399 = 501, although x itself stops at
  // 799 and moved only 400.
  EXPECT_EQ(m.dx, 501);
  EXPECT_EQ(m.dy, -199);
  EXPECT_FLOAT_EQ(m.nx, 799.0f * 2.0f / 799.0f);
}

TEST_F(MouseTest, RelativeModeSnapsBackToTheCentreAndKeepsTheMotion) {
  Start("");
  HWMouse &m = hwInput.mouse;
  m.SetBounds(0, 0, 799, 599);
  m.relative = true;
  // Starting the session may already have moved the cursor, so only the difference is checked.
  const int moves = script->cursorMoves;
  const int path[][2] = {{410, 300}, {395, 290}, {500, 350}};
  int dx = 0, dy = 0, x = m.x, y = m.y;
  for (const auto &p : path) {
    m.OnMessage(p[0], p[1], MOUSE_MOVE, 0);
    dx += p[0] - x;
    dy += p[1] - y;
    // From the second move on, motion counts from the window's centre (400, 300), not from the
    // previous point. Across, that gives 11 - 5 + 100 = 106.
    x = 400;
    y = 300;
    EXPECT_EQ(m.x, 400);
    EXPECT_EQ(m.y, 300);
  }
  EXPECT_EQ(m.dx, dx);
  EXPECT_EQ(m.dy, dy);
  EXPECT_EQ(script->cursorMoves, moves + 3) << "the system cursor is held at the window's centre";
  EXPECT_EQ(script->cursorX, 400);
  EXPECT_EQ(script->cursorY, 300);
}

TEST_F(MouseTest, ButtonsAndWheelFromTheWindowMessages) {
  Start("0 mouse move 10 10\n0 mouse button middle down\n0 mouse wheel -360\n0 mouse wheel 120\n"
        "0 mouse wheel -1\n0.05 mouse button middle up\n");
  Frame();
  HWMouse &m = hwInput.mouse;
  EXPECT_EQ(m.middleButton, 1);
  // The messages -360, 120 and -1 count as -1 + 1 - 1 = -1.
  EXPECT_EQ(m.wheel, -1) << "each message is one step, whatever its size";
  EXPECT_EQ(m.TakeWheel(), -1);
  EXPECT_EQ(m.wheel, 0);
  Frame();
  EXPECT_EQ(m.middleButton, 0);
}

// Button changes wait for a reader that takes one a frame, each where it was made: two quick
// clicks in one frame are four frames of presses and releases in their places.
TEST_F(MouseTest, ClicksQueueInOrderWithTheirPlaces) {
  HWMouse &m = hwInput.mouse;
  m.SetBounds(0, 0, 799, 599);
  m.ClearClicks();
  m.OnMessage(100, 50, MOUSE_MOVE, 0);
  m.OnMessage(100, 50, MOUSE_LEFT, 1);
  m.OnMessage(100, 50, MOUSE_LEFT, 0);
  m.OnMessage(300, 900, MOUSE_MOVE, 0);
  m.OnMessage(300, 900, MOUSE_RIGHT, 1);
  m.OnMessage(300, 900, MOUSE_RIGHT, 0);
  // The button state shows only the last change; the presses survive in the queue alone.
  EXPECT_EQ(m.leftButton, 0);
  // The queued places are limited to the bounds too, so y 900 is stored as 599.
  const MouseClick expected[] = {{MOUSE_LEFT, 1, 100, 50}, {MOUSE_LEFT, 0, 100, 50},
                                 {MOUSE_RIGHT, 1, 300, 599}, {MOUSE_RIGHT, 0, 300, 599}};
  for (const MouseClick &e : expected) {
    MouseClick c{};
    ASSERT_TRUE(m.TakeClick(&c));
    EXPECT_TRUE(c.button == e.button && c.down == e.down && c.x == e.x && c.y == e.y)
        << c.button << " " << c.down << " " << c.x << " " << c.y;
  }
  MouseClick c{};
  EXPECT_FALSE(m.TakeClick(&c));
  // Of more than the queue holds the oldest go.
  for (int i = 0; i < MOUSE_CLICK_QUEUE + 2; i++) m.OnMessage(i, 0, MOUSE_LEFT, i & 1 ? 0 : 1);
  ASSERT_TRUE(m.TakeClick(&c));
  // Each x is the number of its change, so 2 shows that exactly the first two, 0 and 1, were
  // dropped.
  EXPECT_EQ(c.x, 2);
  m.ClearClicks();
  EXPECT_FALSE(m.TakeClick(&c));
}

TEST_F(MouseTest, RecenterTakesTheWindowCentre) {
  Start("");
  HWMouse &m = hwInput.mouse;
  osMan.windowRect = SysRect{0, 0, 640, 480};
  m.SetBounds(0, 0, 800, 600);
  m.Recenter();
  // The jump from the bounds' middle to the window's centre counts as motion, here -80 and -60.
  EXPECT_EQ(m.dx, 320 - 400);
  EXPECT_EQ(m.dy, 240 - 300);
  EXPECT_EQ(m.x, 320);
  EXPECT_EQ(m.y, 240);
}

TEST_F(MouseTest, CursorsAreLoadedAndSelectedByIndex) {
  Start("");
  HWMouse &m = hwInput.mouse;
  ASSERT_EQ(m.cursorCount, 4);
  EXPECT_EQ(m.currentCursor, 0);
  EXPECT_EQ(script->cursor, m.cursors[0]);
  EXPECT_TRUE(m.SelectCursor(2));
  EXPECT_EQ(script->cursor, m.cursors[2]);
  // An index out of range is refused and leaves the current cursor selected.
  EXPECT_FALSE(m.SelectCursor(4));
  EXPECT_FALSE(m.SelectCursor(-1));
  EXPECT_EQ(m.currentCursor, 2);
  EXPECT_EQ(script->cursor, m.cursors[2]);
  hwInput.Exit();
  EXPECT_EQ(m.cursorCount, 0);
  EXPECT_EQ(script->cursor, nullptr);
  EXPECT_FALSE(m.SelectCursor(0));
}

TEST_F(MouseTest, TheCursorIsShownAndHiddenOnceAndNeverOnADedicatedServer) {
  Start("");
  EXPECT_FALSE(script->cursorVisible) << "Enter hides it";
  EXPECT_EQ(script->showCalls, 1);
  hwInput.ShowCursor();
  EXPECT_TRUE(script->cursorVisible);
  EXPECT_EQ(script->showCalls, 2);
  netComm.dedicated = true;
  hwInput.HideCursor();
  hwInput.Enter();
  EXPECT_EQ(script->showCalls, 2);
  // The flag is global, and only the fixture's SetUp resets it for later tests.
  netComm.dedicated = false;
}

}  // namespace
