// The GUI manager's screens: mouse classification, hover and dispatch, keys, pages and the
// history, the draw stack and drawing, popups, actions, refresh and tick order, clearing, and
// the folder-tree removal kept with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/guisurface.h"
#include "gui/selectboxgizmo.h"
#include "input/hwinput.h"
#include "presentation/vidman.h"
#include "tests/app/gui/menu_fixture.h"

using namespace ktrn;
using guitest::MenuTest;

namespace {

// Drives the GUI manager with hand-made layers, pages and recording gizmos, and compares the exact
// order of the events they receive. The gizmos append name and event to the shared calls list, the
// fixture's helpers build the screens, and Frame() sets the global mouse and clock before one
// manager update. What is drawn is read from the log's lines instead. The fixture does not empty
// calls, so a test clears it before the step whose events it compares. The end covers folder
// deletion on real files and a page backdrop at several screen sizes.
std::vector<std::string> calls;

// Records every event it is handed, with its name.
class RecGizmo : public Gizmo {
public:
  // The answer CanAcceptDrop() gives. It starts false, so a test must set it before the release
  // that is to drop something here.
  bool accepts = false;
  explicit RecGizmo(const char *n) { SetName(n); }
  // GetName() gives the name in capitals: a gizmo made as "a" is recorded as "A.press", and
  // expected lists must be written that way.
  void Note(const char *what) { calls.push_back(std::string(GetName()) + "." + what); }
  int DrawContent(int &, int &, int &, int &) override {
    Note("draw");
    return 0;
  }
  int OnFocus() override {
    Note("focus");
    return 0;
  }
  int OnLostFocus() override {
    Note("lost");
    return 0;
  }
  void OnDragStart() override { Note("dragstart"); }
  int OnDoubleClick() override {
    Note("double");
    return 0;
  }
  int OnRightPress() override {
    Note("rpress");
    return 0;
  }
  int OnRightRelease() override {
    Note("rrelease");
    return 0;
  }
  int OnWheelUp() override {
    Note("wheelup");
    return 0;
  }
  void OnPageShow() override { Note("show"); }
  void OnPageHide() override { Note("hide"); }
  bool CanAcceptDrop(const char *) override { return accepts; }
  bool AcceptDrop(const char *item, void *, int value) override {
    Note((std::string("drop:") + item + ":" + std::to_string(value)).c_str());
    return true;
  }
  int OnPress() override {
    Note("press");
    return 0;
  }
  int OnRelease() override {
    Note("release");
    return 0;
  }
  int OnHeld() override {
    Note("held");
    return 0;
  }
  int OnPressed() override { return 0; }
  int OnReleased() override { return 0; }
  int Refresh() override {
    Note("refresh");
    return 0;
  }
  int Tick() override {
    Note("tick");
    return 0;
  }
  void OnRemove() override { Note("remove"); }
};

class Screens : public MenuTest {
protected:
  // hwInput and frameClocks are globals that outlive the manager. Without this reset a button or
  // pointer left by one test would be the starting state of the next.
  void TearDown() override {
    hwInput.mouse.leftButton = hwInput.mouse.rightButton = hwInput.mouse.middleButton = 0;
    hwInput.mouse.wheel = 0;
    hwInput.mouse.nx = hwInput.mouse.ny = 0.0f;
    frameClocks.frameTime = 0.0;
    MenuTest::TearDown();
  }
  // SetRect() takes top, bottom, left, right. The layer ends at 599 and 799, one short of the 800
  // by 600 screen, and DrawStackAndBlankPages depends on that: a page of this size does not cover
  // the layer below.
  GuiLayer *Layer(const char *name, LayerType type = LAYER_NORMAL) {
    GuiLayer *l = new GuiLayer(type);
    l->SetName(name);
    l->SetRect(0, 599, 0, 799);
    manager->AddLayer(l);
    return l;
  }
  // With background false the page has no picture, and DrawStackAndBlankPages shows that its
  // gizmos are then not drawn.
  GuiPage *Page(GuiLayer *l, const char *name, bool background = true) {
    GuiPage *p = new GuiPage;
    l->AddPage(p);
    p->SetName(name);
    if (background) {
      EXPECT_TRUE(guitest::WritePicture("bg.tga", 16, 16));
      p->background = manager->LoadSurface("bg.tga", false, false, true, 0, 0, 0, 0);
    }
    return p;
  }
  // Turns x, y, width and height into the order SetRect() wants. A null page puts the gizmo on the
  // layer itself.
  RecGizmo *Add(GuiLayer *l, GuiPage *p, const char *name, int x, int y, int w, int h) {
    RecGizmo *g = new RecGizmo(name);
    g->SetRect(y, y + h, x, x + w);
    if (p)
      manager->AddPageGizmo(g, l, p);
    else
      manager->AddLayerGizmo(g, l);
    return g;
  }
  // One frame with the mouse at (x, y) in menu units and the buttons given.
  int Frame(int x, int y, int left = 0, int right = 0, int middle = 0, int wheel = 0, double dt = 0.05) {
    // The device position runs from 0 to 2 across the menu, so 400 of 800 units becomes 1.0.
    hwInput.mouse.nx = (float)x * 2.0f / 800.0f;
    hwInput.mouse.ny = (float)y * 2.0f / 600.0f;
    hwInput.mouse.leftButton = left;
    hwInput.mouse.rightButton = right;
    hwInput.mouse.middleButton = middle;
    hwInput.mouse.wheel = wheel;
    frameClocks.frameTime = dt;
    manager->Update();  // outside state 5: no ticks
    return manager->mouse.event;
  }
};

// Feeds ClassifyMouse() without Update(), so only buttons, wheel and elapsed time decide. Press,
// held and release are 1, 5, 3 for the left button, 6, 8, 7 for the right and 9, 11, 10 for the
// middle; 2 is a double press and 4 means nothing happened. The double press depends on the time
// since the last press: 0.25 + 0.25 + 0.05 = 0.55 s still counts, while 0.5 + 0.0625 = 0.5625 s,
// measured from the double press, does not. In the last step the wheel also hides a left release.
TEST_F(Screens, ClassifyMouseTable) {
  Up();
  const struct {
    int left, middle, right, wheel;
    float dt;
    int event;
  } steps[] = {
      {0, 0, 0, 0, 1.0f, 4},   {1, 0, 0, 0, 0.25f, 1}, {1, 0, 0, 0, 0.25f, 5},  {0, 0, 0, 0, 0.25f, 3},
      {1, 0, 0, 0, 0.05f, 2},  // 0.55 s after the press: a double press
      {0, 0, 0, 0, 0.5f, 3},   {1, 0, 0, 0, 0.0625f, 1},  // 0.5625 s: a single one
      {0, 0, 0, 0, 0.1f, 3},   {0, 0, 1, 0, 0.1f, 6},  {0, 0, 1, 0, 0.1f, 8},   {0, 0, 0, 0, 0.1f, 7},
      {0, 1, 0, 0, 0.1f, 9},   {0, 1, 0, 0, 0.1f, 11}, {0, 0, 0, 0, 0.1f, 10},
      {0, 1, 1, 0, 0.1f, 6},   // the right button over the middle
      {1, 0, 0, 1, 5.0f, 12},  // the wheel over a click
      {0, 0, 0, -2, 0.1f, 13},
  };
  int n = 0;
  for (const auto &s : steps) {
    manager->frameTime = s.dt;
    manager->mouse.left = s.left;
    manager->mouse.middle = s.middle;
    manager->mouse.right = s.right;
    manager->mouse.wheel = s.wheel;
    EXPECT_EQ(manager->ClassifyMouse(), s.event) << "step " << n;
    // The classification compares this frame with the one before. Without the copy a held button
    // would look like a new press at each step.
    manager->previousMouse = manager->mouse;
    n++;
  }
}

TEST_F(Screens, HoverPressHoldReleaseAndDrops) {
  Up();
  GuiLayer *l = Layer("base");
  GuiPage *p = Page(l, "main");
  RecGizmo *a = Add(l, p, "a", 100, 100, 100, 50);
  RecGizmo *b = Add(l, p, "b", 400, 100, 100, 50);
  RecGizmo *over = Add(l, p, "over", 150, 110, 20, 20);  // later in the list: it wins
  manager->ShowPage(p, true, false);
  calls.clear();

  EXPECT_EQ(Frame(120, 120), 4);
  EXPECT_EQ(manager->hovered, a);
  EXPECT_EQ(Frame(155, 115), 4);
  EXPECT_EQ(manager->hovered, over);
  EXPECT_EQ(Frame(155, 115), 4);
  EXPECT_GT(manager->hoverTime, 0.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"A.focus", "A.lost", "OVER.focus"})) << "focus once per new gizmo";
  calls.clear();

  // Press on A, drag off onto B while held, release: A gets every event. (The press timer
  // starts at 0, so a press in the first 0.55 s would be a double press.)
  Frame(120, 120, 0, 0, 0, 0, 1.0);
  calls.clear();
  EXPECT_EQ(Frame(120, 120, 1), 1);
  // The pointer is over B now, yet the gizmo that took the press stays the target until the
  // release. The left button gives one dragstart, on the first held frame, and a held on both.
  EXPECT_EQ(Frame(450, 120, 1), 5);
  EXPECT_EQ(Frame(450, 120, 1), 5);
  // Two held frames of 0.05 s; the press frame adds nothing.
  EXPECT_FLOAT_EQ(manager->GetHeldTime(), 0.1f);
  manager->StartDrag("part", b, 7, nullptr);
  b->accepts = true;
  EXPECT_EQ(Frame(450, 120, 0), 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"A.press", "A.dragstart", "A.held", "A.held", "A.release",
                                             "B.drop:part:7"}));
  EXPECT_EQ(manager->dragName, nullptr) << "a release clears the drag";
  calls.clear();
  // The hover catches up only on the frame after the release, so A loses the focus here and not
  // while the button was down.
  EXPECT_EQ(Frame(450, 120), 4);
  EXPECT_EQ(calls, (std::vector<std::string>{"A.lost", "B.focus"}));
  calls.clear();

  // The right button: OnDragStart on every frame of the hold; nothing dropped without a payload.
  Frame(450, 120, 0, 1);
  Frame(450, 120, 0, 1);
  Frame(450, 120, 0, 1);
  Frame(450, 120, 0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"B.rpress", "B.dragstart", "B.held", "B.dragstart", "B.held",
                                             "B.rrelease"}));
  calls.clear();
  Frame(450, 120, 0, 0, 0, 1);
  Frame(450, 120, 1, 0, 0, 0, 1.0);
  Frame(450, 120, 0, 0, 0, 0);
  // This press comes 0.05 + 0.2 = 0.25 s after the one before, inside the 0.55 s limit, so B gets
  // a press and then a double. The earlier one followed a frame of 1.0 s and stayed single.
  Frame(450, 120, 1, 0, 0, 0, 0.2);
  // Released away from B: B still gets the release, then loses the hover.
  Frame(700, 500, 0);
  Frame(700, 500, 0);
  EXPECT_EQ(manager->hovered, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"B.wheelup", "B.press", "B.release", "B.press", "B.double", "B.release",
                                             "B.lost"}));
}

// A click whose press and release both came while one frame ran counts once, on the gizmo
// where it was made, although the pointer has moved on since: the press in one frame, the
// release in the next.
TEST_F(Screens, AClickInsideOneFrameCountsOnceWhereItWasMade) {
  Up();
  GuiLayer *l = Layer("base");
  GuiPage *p = Page(l, "main");
  Add(l, p, "a", 100, 100, 100, 50);
  Add(l, p, "b", 400, 100, 100, 50);
  manager->ShowPage(p, true, false);
  HWMouse &m = hwInput.mouse;
  m.SetBounds(0, 0, 800, 600);  // a pixel is a menu unit
  m.ClearClicks();
  m.OnMessage(700, 500, MOUSE_MOVE, 0);
  frameClocks.frameTime = 1.0;  // long after any earlier press: no double click
  manager->Update();
  calls.clear();
  m.OnMessage(120, 120, MOUSE_MOVE, 0);
  m.OnMessage(120, 120, MOUSE_LEFT, 1);
  m.OnMessage(120, 120, MOUSE_LEFT, 0);
  m.OnMessage(450, 120, MOUSE_MOVE, 0);
  frameClocks.frameTime = 0.05;
  // Runs more updates than the press and the release need, so a click counted twice would show as
  // extra entries. A goes straight to its press with no focus entry, but does get lost once the
  // pointer is seen over B.
  for (int frame = 0; frame < 4; frame++) manager->Update();
  EXPECT_EQ(calls, (std::vector<std::string>{"A.press", "A.release", "A.lost", "B.focus"}));
  m.ClearClicks();
}

// A page nobody touches, on which nothing moves, is drawn GUI_REST_FRAMES times and then no
// more; the pointer, a page shown, a gizmo that may change by itself or a tooltip to come
// keep it drawn.
TEST_F(Screens, AStillPageRestsUntilSomethingChanges) {
  Up();
  GuiLayer *l = Layer("base");
  GuiPage *p = Page(l, "main");
  GuiPage *other = Page(l, "other");
  RecGizmo *a = Add(l, p, "a", 100, 100, 100, 50);
  RecGizmo *b = Add(l, p, "b", 400, 100, 100, 50);
  a->restful = b->restful = true;
  manager->ShowPage(p, true, false);
  // Counts the frames until the picture is current, or gives -1 if it still is not after 2 *
  // GUI_REST_FRAMES + 2. The pointer stays put meanwhile, as a move would start the count again.
  auto framesToRest = [&](int x, int y) {
    for (int n = 1; n <= 2 * GUI_REST_FRAMES + 2; n++) {
      Frame(x, y);
      if (manager->PictureCurrent()) return n;
    }
    return -1;
  };
  // The first frame shows the page; then GUI_REST_FRAMES + 1 unchanged ones.
  EXPECT_EQ(framesToRest(700, 500), GUI_REST_FRAMES + 2);
  EXPECT_EQ(manager->StillFor(), FLT_MAX) << "nothing is due";
  Frame(710, 500);
  EXPECT_FALSE(manager->PictureCurrent()) << "the pointer moved";
  // One frame fewer than above, since the frame that saw the pointer move has already run.
  EXPECT_EQ(framesToRest(710, 500), GUI_REST_FRAMES + 1);
  manager->ShowPage(other, true, false);
  Frame(710, 500);
  EXPECT_FALSE(manager->PictureCurrent()) << "another page";
  manager->ShowPage(p, true, false);
  EXPECT_EQ(framesToRest(710, 500), GUI_REST_FRAMES + 2);
  manager->Redraw();
  EXPECT_FALSE(manager->PictureCurrent()) << "the window lost its picture";
  // A gizmo of a kind that may change by itself keeps the page drawn.
  b->restful = false;
  EXPECT_EQ(framesToRest(710, 500), -1);
  EXPECT_EQ(manager->StillFor(), 0.0f);
  b->visible = false;
  EXPECT_GT(framesToRest(710, 500), 0) << "unless it is hidden";
  // A list of a restful kind rests with its rows (the help's): they change only through it.
  SelectBoxGizmo list;
  list.AddRow("Accelerate\tA", nullptr, "", nullptr, false);
  EXPECT_FALSE(list.Still()) << "a list of a kind that may change by itself";
  list.restful = true;
  EXPECT_TRUE(list.Still());
  // Over a gizmo with a tooltip the page rests until the tooltip is due, and is drawn while it
  // fades in.
  a->tooltips[0] = "Tip";
  // Two frames, so that the hover has begun and gained some time. What is left of tooltipDelay is
  // then how long the page may rest.
  Frame(150, 120, 0, 0, 0, 0, 0.1);
  Frame(150, 120, 0, 0, 0, 0, 0.1);
  EXPECT_NEAR(manager->StillFor(), manager->tooltipDelay - manager->hoverTime, 1e-5);
  EXPECT_GT(manager->StillFor(), 0.0f);
  Frame(150, 120, 0, 0, 0, 0, manager->tooltipDelay);
  EXPECT_EQ(manager->StillFor(), 0.0f) << "fading in";
  EXPECT_FALSE(manager->PictureCurrent());
  EXPECT_GT(framesToRest(150, 120), 0) << "once shown whole";
  // The names the menu gives its plain kinds rest; others do not.
  EXPECT_TRUE(manager->RestfulType("GENERIC_BUTTON_NORMAL"));
  EXPECT_FALSE(manager->RestfulType("Generic_BinkAnimation"));
  EXPECT_FALSE(manager->RestfulType(nullptr));
}

TEST_F(Screens, ModalLayersAndDropPopups) {
  Up();
  GuiLayer *base = Layer("base");
  GuiPage *main = Page(base, "main");
  RecGizmo *under = Add(base, main, "under", 0, 0, 700, 500);
  GuiLayer *pop = Layer("pop", LAYER_MODAL);
  GuiPage *dialog = Page(pop, "dialog");
  RecGizmo *on = Add(pop, dialog, "on", 300, 300, 50, 50);
  manager->ShowPage(main, true, false);
  manager->Draw(false);  // the show events of the page below are sent
  manager->ShowPage(dialog, true, true);
  manager->Draw(false);
  EXPECT_TRUE(Lines("gamma").empty()) << "a MODAL page never fades";
  // (100, 100) is inside UNDER on the base layer, so a search that went below the modal layer
  // would find it.
  Frame(100, 100);
  EXPECT_EQ(manager->hovered, nullptr) << "only the top layer is searched";
  Frame(310, 310);
  EXPECT_EQ(manager->hovered, on);
  // The modal layer is unlinked: the base is on top again and the popup keeps no link into the
  // stack. The second call below finds no popup and returns false.
  EXPECT_TRUE(manager->DropPopups());
  EXPECT_EQ(manager->stackTop, base);
  EXPECT_EQ(pop->stackPrev, nullptr);
  calls.clear();
  manager->Draw(false);
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "UNDER.show"), calls.end()) << "no show events after dropping popups";
  EXPECT_FALSE(manager->DropPopups());
  Frame(100, 100);
  EXPECT_EQ(manager->hovered, under);

  // A MODAL layer alone on the stack stays.
  delete manager;
  // A new manager has no base layer, which leaves the modal one as the whole stack. DropPopups()
  // answers true here too, so its result alone does not mean that a layer was removed.
  manager = new guitest::MenuManager;
  GuiLayer *alone = Layer("alone", LAYER_MODAL);
  manager->ShowPage(Page(alone, "x"), true, false);
  EXPECT_TRUE(manager->DropPopups());
  EXPECT_EQ(manager->stackTop, alone);
}

TEST_F(Screens, HistoryFadesAndPageNames) {
  Up();
  GuiLayer *l = Layer("base");
  std::vector<GuiPage *> pages;
  for (int i = 0; i < 10; i++) pages.push_back(Page(l, ("p" + std::to_string(i)).c_str(), false));
  GuiPage *twin = Page(Layer("other"), "P3", false);
  EXPECT_EQ(manager->FindPage("p3"), twin) << "the last match wins";
  EXPECT_EQ(manager->GetCurrentPageName(), nullptr);
  EXPECT_EQ(manager->GoToPage("nowhere", false), 0);
  EXPECT_EQ(manager->historyCount, 0);
  // Showing a page stores the one it replaces. The first show has none to store, so ten shows give
  // p0 to p8, nine entries for eight places; p0 falls out and p1 becomes history[0].
  for (int i = 0; i < 10; i++) EXPECT_EQ(manager->ShowPage(pages[(size_t)i], true, false), 1);
  EXPECT_EQ(manager->historyCount, 8);
  EXPECT_EQ(manager->history[0], pages[1]) << "the oldest dropped";
  EXPECT_STREQ(manager->GetCurrentPageName(), "P9");
  EXPECT_STREQ(manager->GetPreviousPageName(), "P8");
  EXPECT_STREQ(manager->GetTopLayerName(), "BASE");
  // The result is false although the page changes, and an empty history gives the same below, so
  // the page name and historyCount tell whether it went back.
  EXPECT_FALSE(manager->GoBack());
  EXPECT_STREQ(manager->GetCurrentPageName(), "P8");
  EXPECT_EQ(manager->historyCount, 7);
  EXPECT_EQ(manager->ShowPage(nullptr, false, false), 0);

  log.Clear();
  manager->GoToPage("p2", true);
  EXPECT_EQ(Lines("gamma").size(), 2u) << "out to black and back";
  log.Clear();
  manager->ShowTimedMessage("Saving", 1.0f);
  // The message is still up when the page changes; the fade is skipped and the message's time ends
  // below zero.
  manager->GoToPage("p4", true);
  EXPECT_TRUE(Lines("gamma").empty()) << "a timed message cancels the fade";
  EXPECT_LT(manager->timedMessageTime, 0.0f);

  while (manager->historyCount > 0) manager->GoBack();
  EXPECT_EQ(manager->GetPreviousPageName(), nullptr);
  EXPECT_FALSE(manager->GoBack()) << "an empty history does nothing";
}

TEST_F(Screens, KeysActionsAndSimulatedClicks) {
  Up();
  GuiLayer *l = Layer("base");
  GuiPage *p = Page(l, "main");
  RecGizmo *ok = Add(l, p, "ok", 10, 20, 30, 30);
  Add(l, p, "cancel", 100, 20, 30, 30);
  GuiPage *second = Page(l, "second");
  p->enterTarget = "ok";
  p->escTarget = "cancel";
  manager->ShowPage(p, true, false);
  calls.clear();
  // 1 is Escape and 28 Return, which click escTarget and enterTarget. The third key adds no entry,
  // so four keys give three clicks.
  const uint16_t keys[] = {1, 28, 0x1021, 1};
  manager->HandleKeys(4, keys, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"CANCEL.press", "CANCEL.release", "OK.press", "OK.release",
                                             "CANCEL.press", "CANCEL.release"}))
      << "Escape and Return whatever the handled flag";
  EXPECT_EQ(manager->GetKeyboardFocus(), manager->FindGizmo("cancel"));
  EXPECT_EQ(manager->mouse.x, 100) << "a simulated click moves the GUI mouse";
  calls.clear();
  p->escTarget.clear();
  manager->HandleKeys(1, keys, 0);
  EXPECT_TRUE(calls.empty());
  manager->SimulateClick("");
  manager->SimulateClick("missing");
  EXPECT_TRUE(calls.empty());

  // Actions.
  ok->AddReleaseAction(ACTION_DO_PAGE, "second");
  ok->AddReleaseAction(ACTION_DO_LAYER, "base");
  // Both actions run in this call, and ACTION_DO_LAYER on BASE does not undo the page change to
  // SECOND.
  ok->RunReleaseActions(0);
  EXPECT_EQ(l->currentPage, second);
  EXPECT_TRUE(Lines("gamma").empty()) << "argument 0: no fade";
  ok->AddClickAction(ACTION_DO_LAST_PAGE, "");
  ok->AddClickAction(ACTION_SIMULATE_CLICK, "cancel");
  ok->AddClickAction(ACTION_EXIT_GAME, "");
  calls.clear();
  ok->RunClickActions();
  EXPECT_EQ(l->currentPage, p);
  EXPECT_EQ(calls.back(), "CANCEL.release");
  EXPECT_EQ(manager->frontEndState, -1);
}

TEST_F(Screens, RefreshTickShowOrderAndClear) {
  Up();
  GuiLayer *l = Layer("base");
  GuiPage *p = Page(l, "main");
  RecGizmo *pg = Add(l, p, "pg", 0, 0, 10, 10);
  // A gizmo inside another shows how deep each walk goes: RefreshAll() reaches it, while it leaves
  // no entry for show, tick or remove.
  pg->AddChild(new RecGizmo("child"), false);
  Add(l, nullptr, "own", 0, 0, 10, 10);
  Add(Layer("second"), nullptr, "other", 0, 0, 10, 10);
  RecGizmo *global = new RecGizmo("g");
  manager->AddGlobalGizmo(global, "global");
  EXPECT_STREQ(global->GetName(), "GLOBAL");
  calls.clear();
  // No page is shown yet, so a refresh does not depend on the stack. It covers both layers, a
  // page's gizmos before the layer's own, and leaves the global gizmo out.
  manager->RefreshAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"PG.refresh", "CHILD.refresh", "OWN.refresh", "OTHER.refresh"}));
  manager->ShowPage(p, true, false);
  calls.clear();
  // The show events wait for this first tick and come after the global gizmo's tick. They go to
  // the layer's own gizmo first, while ticks go to the page's first. OTHER gets neither, as its
  // layer was not shown.
  manager->TickAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"GLOBAL.tick", "OWN.show", "PG.show", "PG.tick", "OWN.tick"}));
  calls.clear();
  manager->TickAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"GLOBAL.tick", "PG.tick", "OWN.tick"})) << "shown once";
  calls.clear();
  // Removal takes the global gizmo first, then the layer's own before the page's, and also reaches
  // the layer that was not shown.
  manager->Clear();
  EXPECT_EQ(calls, (std::vector<std::string>{"GLOBAL.remove", "OWN.remove", "PG.remove", "OTHER.remove"}));
  EXPECT_TRUE(manager->layers.empty());
  EXPECT_EQ(manager->stackTop, nullptr);
  EXPECT_EQ(manager->surfaces, nullptr);
  EXPECT_EQ(manager->FindGizmo("pg"), nullptr);
}

TEST_F(Screens, PointerPagesAndTheirCycles) {
  Up();
  GuiLayer *l = Layer("base");
  GuiPage *real = Page(l, "real");
  GuiPage *a = Page(l, "a", false), *b = Page(l, "b", false);
  a->pagePointer = "B";
  b->pagePointer = "REAL";
  RecGizmo *g = new RecGizmo("g");
  g->SetRect(0, 10, 0, 10);
  manager->AddPageGizmo(g, l, a);
  EXPECT_EQ(real->gizmos, g) << "added at the chain's end";
  EXPECT_EQ(a->gizmos, nullptr);
  EXPECT_EQ(a->Resolve(), real);
  EXPECT_EQ(a->ResolveOnce(), b);
  // The hovered search follows one step only.
  manager->ShowPage(a, true, false);
  Frame(5, 5);
  EXPECT_EQ(manager->hovered, nullptr);
  manager->ShowPage(b, true, false);
  Frame(5, 5);
  EXPECT_EQ(manager->hovered, g);
  // A cycle stops on a page of the cycle.
  real->pagePointer = "A";
  GuiPage *end = a->Resolve();
  EXPECT_TRUE(end == a || end == b || end == real);
}

TEST_F(Screens, DrawStackAndBlankPages) {
  Up();
  FixtureFont();
  ASSERT_TRUE(WriteFileText("sys.txt", ""));
  manager->LoadFont("FIXTURE");
  manager->SetSystemFont("FIXTURE");
  log.Clear();
  // With no layer on the stack Draw() returns -1, yet it still fills the whole screen and writes a
  // message at the top left.
  EXPECT_EQ(manager->Draw(false), -1);
  EXPECT_EQ(Lines("fill"), (std::vector<std::string>{"fill 0 0 800 600 000A0402"}));
  ASSERT_EQ(Lines("text").size(), 1u);
  EXPECT_NE(Lines("text")[0].find("\"No draw stack available\""), std::string::npos);
  EXPECT_NE(Lines("text")[0].find(" 0 0 "), std::string::npos);

  GuiLayer *base = Layer("base");
  GuiPage *full = Page(base, "full");
  full->SetRect(0, 600, 0, 800);
  RecGizmo *bg = Add(base, full, "basegizmo", 0, 0, 10, 10);
  GuiLayer *top = Layer("top");
  GuiPage *small = Page(top, "small");
  GuiPage *blank = Page(top, "blank", false);
  Add(top, blank, "hidden", 0, 0, 10, 10);
  manager->ShowPage(full, true, false);
  manager->ShowPage(small, true, false);
  calls.clear();
  // The stack is full at this point, so the -1 comes from the state and not from a missing layer.
  manager->frontEndState = 7;
  EXPECT_EQ(manager->Draw(false), -1) << "not a drawing state";
  manager->frontEndState = 0;
  EXPECT_EQ(manager->Draw(false), 0);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BASEGIZMO.draw"), calls.end())
      << "a page of the layer's own rectangle (799 wide) lets the layer below show";
  // The top page now covers the full 800 by 600, so the layer below is skipped. One unit less each
  // way was enough to keep it drawn.
  small->SetRect(0, 600, 0, 800);
  calls.clear();
  manager->Draw(false);
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "BASEGIZMO.draw"), calls.end());
  (void)bg;
  manager->ShowPage(blank, true, false);
  calls.clear();
  log.Clear();
  manager->Draw(false);
  EXPECT_EQ(Lines("fill"), (std::vector<std::string>{"fill 0 0 800 600 00000010"}));
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "HIDDEN.draw"), calls.end());
}

TEST_F(Screens, LayerHitTestAndMouseUnits) {
  Up();
  GuiLayer *l = Layer("base");
  EXPECT_FALSE(l->HitTest(5, 5)) << "no page";
  GuiPage *p = Page(l, "main");  // 16 x 16 picture
  // The picture decides the hit, not the layer's rectangle: 16 units from 100 cover 100 to 115, so
  // 116 is the first miss.
  p->MoveTo(100, 100);
  const struct {
    int x, y;
    bool hit;
  } cases[] = {{100, 100, true}, {115, 115, true}, {116, 110, false}, {99, 110, false}, {110, 116, false}};
  for (const auto &c : cases) EXPECT_EQ(l->HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  // Pixel 301 of 800 reads as unit 301, not 300.
  hwInput.mouse.nx = 301.0f * 2.0f / 800.0f;
  hwInput.mouse.ny = 599.0f * 2.0f / 600.0f;
  manager->ReadMouse();
  EXPECT_EQ(manager->mouse.x, 301);
  EXPECT_EQ(manager->mouse.y, 599);
}

TEST(FolderTree, DeleteWithLinksInsideAndRefusedArguments) {
  char base[] = "/tmp/w55treeXXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string root = std::string(base) + "/tree", keep = std::string(base) + "/keep";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(keep.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileText(keep + "/precious.txt", "x"));
  ASSERT_TRUE(WriteFileText(root + "/sub/ro.txt", "y"));
  // On POSIX, removing a file depends on the permissions of its folder, so a read-only file must
  // not stop the deletion.
  ASSERT_EQ(chmod((root + "/sub/ro.txt").c_str(), 0444), 0);
  // One link lies inside the tree and must be removed with its target left whole. The next,
  // outside the tree, is passed as the argument itself and must be refused.
  ASSERT_EQ(symlink(keep.c_str(), (root + "/sub/link").c_str()), 0);
  ASSERT_EQ(symlink(keep.c_str(), (std::string(base) + "/alias").c_str()), 0);

  const std::string tooLong(1024, 'a');
  for (const std::string &bad : {std::string(""), tooLong, std::string(base) + "/alias", root + "/../tree",
                                 root + "/./sub", std::string(base) + "/missing"})
    EXPECT_FALSE(DeleteDirectoryTree(bad.c_str())) << bad.substr(0, 60);
  EXPECT_FALSE(DeleteDirectoryTree(nullptr));
  // Shows that the refused calls deleted nothing: root + "/../tree" leads back to this very tree,
  // and root + "/./sub" to the folder of this file.
  EXPECT_TRUE(FileExists(root + "/sub/ro.txt"));
  EXPECT_TRUE(DeleteDirectoryTree((root + "/").c_str()));
  EXPECT_FALSE(FileExists(root));
  EXPECT_TRUE(FileExists(keep + "/precious.txt")) << "the link was removed, not followed";
  EXPECT_TRUE(DeleteDirectoryTree(base));
}

}  // namespace

// The page's picture is placed in pixels: after the screen changes size it is stretched over
// the new screen, as the gizmos are, not left at the old size across them.
TEST_F(Screens, PageBackdropFollowsAChangeOfScreenSize) {
  Up(1280, 720);
  GuiLayer *l = Layer("base");
  // Built by hand because the picture has to go through SetBackground(), while Page() stores the
  // surface in the field directly.
  GuiPage *p = new GuiPage;
  l->AddPage(p);
  p->SetName("page");
  ASSERT_TRUE(guitest::WritePicture("back.tga", 800, 600));
  p->SetBackground(manager->LoadSurface("back.tga", false, false, true, 0, 0, 0, 0), false);
  ASSERT_NE(p->background, nullptr);
  // Corners run top left, bottom left, bottom right, top right, in pixels. The first case keeps
  // the size the page was made at; the others shrink and then enlarge the screen with the same
  // surface, so at 640 by 480 the third corner must be 640.00 480.00.
  const struct {
    int w, h;
    const char *quad;
  } sizes[] = {
      {1280, 720, "quad BACK.TGA 0.00 0.00 0.00 720.00 1280.00 720.00 1280.00 0.00 FFFFFFFF"},
      {640, 480, "quad BACK.TGA 0.00 0.00 0.00 480.00 640.00 480.00 640.00 0.00 FFFFFFFF"},
      {1920, 1080, "quad BACK.TGA 0.00 0.00 0.00 1080.00 1920.00 1080.00 1920.00 0.00 FFFFFFFF"},
  };
  for (const auto &s : sizes) {
    SCOPED_TRACE(s.w);
    ASSERT_EQ(engine->SelectAdapterMode(0, s.w, s.h, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0), 0);
    ASSERT_EQ(screenSurface->width, s.w);
    log.Clear();
    p->Draw(true);
    EXPECT_EQ(Lines("quad"), (std::vector<std::string>{s.quad}));
  }
}
