// The GUI manager's screen half: layers, pages and the draw stack, the page history, one mouse
// event a frame dispatched to the gizmo under the cursor, keys, actions and drawing.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/gizmo.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/optionsoscreader.h"
#include "gui/sprite.h"
#include "input/hwinput.h"
#include "platform/sys_files.h"
#include "presentation/render.h"
#include "presentation/vidman.h"

namespace ktrn {

namespace {

// Null is copied as an empty string. The caller owns the block and releases it with free; null
// comes back only when the allocation fails.
char *CopyHeap(const char *text) {
  const size_t n = strlen(text ? text : "");
  char *copy = static_cast<char *>(malloc(n + 1));
  if (copy) memcpy(copy, text ? text : "", n + 1);
  return copy;
}

// Menu units from the input manager's 0..2 position: rounded to three decimals first, so a
// pixel's float position that lands a hair under a whole unit reads as that unit.
int MenuUnit(float scaled, float span) {
  // A product of 298.99998 becomes 298999.98, rounds to 299000 and gives 299, where a plain cast
  // would give 298.
  const double v = std::round((double)scaled * (double)span * 1000.0) / 1000.0;
  return (int)v;
}

void PlayIfFound(GuiManager *m, const char *soundName, bool stopFirst) {
  if (!soundName || !*soundName) return;
  AudioSample *s = m->FindSound(soundName);
  if (!s) return;
  // The stop comes before the sound setting is tested, so a click whose sound exists cuts what is
  // playing even when mouse sounds are off.
  if (stopFirst) m->StopSounds();
  if (playerFile.menuMouseSounds.value == 1) m->PlaySound(s);
}

// Compares pointers along one sibling chain and does not look into children.
bool InChain(const Gizmo *first, const Gizmo *g) {
  for (const Gizmo *c = first; c; c = c->nextSibling)
    if (c == g) return true;
  return false;
}

}  // namespace

// Frees the drag name and the message texts before clearing them, so those pointers must be null
// or valid heap blocks on the first call too.
void GuiManager::Reset() {
  stackBottom = stackTop = nullptr;
  keyboardFocus = nullptr;
  stateFlag = 0;
  appFlag = 1;
  runState = 1;
  totalTime = frameTime = heldTime = pressTimer = hoverTime = 0.0f;
  fpsShown = 0;
  fpsValue = fpsFrames = 0;
  fpsTime = 0.0f;
  ClearDrag();
  hovered = tooltipGizmo = nullptr;
  for (GuiMessageLine &l : messageLines) {
    free(l.text);
    l.text = nullptr;
    l.timeLeft = 0.0f;
  }
  historyCount = 0;
  // Anything not above zero means that no timed message is running; ShowPage, StillFor and Draw
  // test for that.
  timedMessageTime = -1.0f;
  tooltipDelay = 0.75f;
  tooltipFadeIn = 0.25f;
  messageLineLife = 2.5f;
}

int GuiManager::CountPages() const {
  int n = 0;
  for (const GuiLayer *l : layers) n += l->pageCount;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Building

void GuiManager::AddLayer(GuiLayer *layer) {
  // The layer joins only the list that searches walk. It enters the draw stack when ShowPage is
  // given one of its pages.
  if (!layer) return;
  layer->owner = this;
  layer->enabled = 1;
  layers.push_back(layer);
}

void GuiManager::AddLayerGizmo(Gizmo *gizmo, GuiLayer *layer) {
  if (!gizmo || !layer) return;
  gizmo->manager = this;
  gizmo->layer = layer;
  gizmo->page = nullptr;
  for (Gizmo *c = gizmo->firstChild; c; c = c->nextSibling) {
    c->layer = layer;
    c->page = nullptr;
  }
  layer->AppendGizmo(gizmo);
  // The gizmo arrives placed relative to the layer. Shifting it by the layer's corner brings it
  // into the menu space in which the mouse is tested, so a gizmo must be added only once.
  gizmo->Offset(layer->left, layer->top);
}

void GuiManager::AddPageGizmo(Gizmo *gizmo, GuiLayer *layer, GuiPage *page) {
  if (!gizmo || !page) return;
  gizmo->manager = this;
  gizmo->layer = layer;
  gizmo->page = page;
  for (Gizmo *c = gizmo->firstChild; c; c = c->nextSibling) {
    c->layer = layer;
    c->page = page;
  }
  page->AppendGizmo(gizmo);
  // Here the page's corner counts, not the layer's.
  gizmo->Offset(page->left, page->top);
}

void GuiManager::AddGlobalGizmo(Gizmo *gizmo, const char *gizmoName) {
  if (!gizmo) return;
  gizmo->manager = this;
  // A null layer and page mark a gizmo that belongs to no screen, and its position is left as
  // given.
  gizmo->layer = nullptr;
  gizmo->page = nullptr;
  if (gizmoName) gizmo->SetName(gizmoName);
  // link holds the address of the pointer to change, so an empty list needs no case of its own.
  // The gizmo goes to the end, which matters because FindGizmo takes the first match.
  Gizmo **link = &globalGizmos;
  while (*link) link = &(*link)->nextSibling;
  *link = gizmo;
  gizmo->nextSibling = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pages

GuiPage *GuiManager::FindPage(const char *pageName) const {
  if (!pageName) return nullptr;
  // The search does not stop at a match, so of several pages with the same name the last one in
  // layer and page order wins.
  GuiPage *found = nullptr;
  for (GuiLayer *l : layers)
    for (GuiPage *p = l->pages; p; p = p->next)
      if (CompareNoCase(p->GetName(), pageName) == 0) found = p;
  return found;
}

// Hides the old page, finds the layer that holds the new one, moves that layer to the top of the
// stack and makes the page current. The showing itself is put off: showPending is set here, and
// TickAll or Draw later calls ShowPending. If no layer holds the page, the result is 0 and the old
// top layer, already hidden, is marked to be shown again.
int GuiManager::ShowPage(GuiPage *page, bool recordHistory, bool fade) {
  if (stackTop) {
    if (recordHistory) {
      // A full history loses its oldest entry: the others move down one place and the count drops
      // by one, so the new entry lands in the last slot.
      if (historyCount >= GUI_HISTORY) {
        for (int i = 1; i < GUI_HISTORY; i++) history[i - 1] = history[i];
        historyCount = GUI_HISTORY - 1;
      }
      history[historyCount++] = stackTop->currentPage;
    }
    for (Gizmo *g = stackTop->gizmos; g; g = g->nextSibling) g->OnPageHide();
    if (stackTop->currentPage) stackTop->currentPage->Hide();
  }
  GuiLayer *holder = nullptr;
  for (GuiLayer *l : layers) {
    for (GuiPage *p = l->pages; p && !holder; p = p->next)
      if (p == page) holder = l;
    if (holder) break;
  }
  int result = 0;
  if (holder) {
    // A modal layer never fades in. A running timed message is ended by the page change, and that
    // change does not fade either.
    if (holder->type == LAYER_MODAL) fade = false;
    if (timedMessageTime > 0.0f) {
      timedMessageTime = -1.0f;
      fade = false;
    }
    // Off the stack wherever it was, then on top.
    if (holder->stackPrev) holder->stackPrev->stackNext = holder->stackNext;
    if (holder->stackNext) holder->stackNext->stackPrev = holder->stackPrev;
    if (stackBottom == holder) stackBottom = holder->stackNext;
    if (stackTop == holder) stackTop = holder->stackPrev;
    // The links are cleared only now because the lines above read them to join the neighbours and
    // correct both ends. With a stack of A, B, C from the bottom, showing A makes B the bottom and
    // puts A after C, giving B, C, A.
    holder->stackNext = nullptr;
    holder->stackPrev = stackTop;
    if (stackTop) stackTop->stackNext = holder;
    stackTop = holder;
    // The bottom is null here if the stack was empty or held only this layer.
    if (!stackBottom) stackBottom = holder;
    holder->currentPage = page;
    if (fade) {
      Render::FadeGamma(2, 0, 0.1f, true);
      Render::FadeGamma(0, 2, 0.25f, false);
    }
    result = 1;
  }
  if (stackTop) {
    // Focus survives only on a gizmo directly in the top layer's list or its page's list. Keys
    // would otherwise keep going to a gizmo on a page that has been left.
    if (keyboardFocus && !InChain(stackTop->gizmos, keyboardFocus) &&
        !(stackTop->currentPage && InChain(stackTop->currentPage->Resolve()->gizmos, keyboardFocus)))
      keyboardFocus = nullptr;
    stackTop->showPending = 1;
  }
  return result;
}

int GuiManager::GoToPage(const char *pageName, bool fade) {
  GuiPage *p = FindPage(pageName);
  if (!p) return 0;
  return ShowPage(p, true, fade);
}

bool GuiManager::GoBack() {
  if (historyCount > 0) {
    // With recordHistory false the page being left is not pushed and the count stays put inside
    // ShowPage, so the entry just used can be removed afterwards.
    ShowPage(history[historyCount - 1], false, false);
    historyCount--;
  }
  return false;
}

bool GuiManager::DropPopups() {
  if (!stackTop || stackTop->type != LAYER_MODAL) return false;
  // The stackPrev test keeps the last layer even if it is modal, so the stack never empties here
  // and stackBottom stays right. Dropped layers are only unlinked, not deleted, and the history is
  // not changed.
  while (stackTop && stackTop->type == LAYER_MODAL && stackTop->stackPrev) {
    GuiLayer *gone = stackTop;
    stackTop = gone->stackPrev;
    stackTop->stackNext = nullptr;
    gone->stackNext = gone->stackPrev = nullptr;
  }
  return true;
}

const char *GuiManager::GetCurrentPageName() const {
  if (!stackTop || !stackTop->pages || !stackTop->currentPage) return nullptr;
  return stackTop->currentPage->GetName();
}

const char *GuiManager::GetTopLayerName() const { return stackTop ? stackTop->GetName() : nullptr; }

const char *GuiManager::GetPreviousPageName() const {
  if (historyCount < 2 || !history[historyCount - 1]) return nullptr;
  return history[historyCount - 1]->GetName();
}

// ---------------------------------------------------------------------------------------------
// Gizmos

Gizmo *GuiManager::FindGizmo(const char *gizmoName) const {
  // Global gizmos come first, then each layer's own gizmos followed by those of its pages. The
  // first match wins, and children are not searched.
  if (!gizmoName) return nullptr;
  for (Gizmo *g = globalGizmos; g; g = g->nextSibling)
    if (CompareNoCase(g->GetName(), gizmoName) == 0) return g;
  for (GuiLayer *l : layers) {
    for (Gizmo *g = l->gizmos; g; g = g->nextSibling)
      if (CompareNoCase(g->GetName(), gizmoName) == 0) return g;
    for (GuiPage *p = l->pages; p; p = p->next)
      for (Gizmo *g = p->gizmos; g; g = g->nextSibling)
        if (CompareNoCase(g->GetName(), gizmoName) == 0) return g;
  }
  return nullptr;
}

void GuiManager::SimulateClick(const char *gizmoName) {
  if (!gizmoName || !*gizmoName || !stackTop || !stackTop->currentPage) return;
  Gizmo *g = FindGizmo(gizmoName);
  if (!g) return;
  g->OnPress();
  keyboardFocus = g;
  // The pointer is put on the gizmo's top-left corner before the release, so a handler that looks
  // at the mouse position finds it there. The next ReadMouse overwrites it.
  mouse.x = mouseX = g->left;
  mouse.y = mouseY = g->top;
  g->OnRelease();
}

void GuiManager::GetMouseState(int out[8]) const {
  if (!out) return;
  out[0] = mouse.cursor;
  out[1] = mouse.x;
  out[2] = mouse.y;
  out[3] = mouse.left;
  out[4] = mouse.middle;
  out[5] = mouse.right;
  out[6] = mouse.wheel;
  out[7] = mouse.event;
}

void GuiManager::SetCursor(int shape) {
  mouse.cursor = shape;
  hwInput.mouse.SelectCursor(shape);
}

void GuiManager::StartDrag(const char *itemName, void *payload, int value, GuiSurface *icon) {
  if (!itemName || !*itemName) return;
  // Only the name is copied. The payload and the icon are kept as pointers and must stay valid
  // until the drag is cleared.
  free(dragName);
  dragName = CopyHeap(itemName);
  dragPayload = payload;
  dragValue = value;
  dragIcon = icon;
}

void GuiManager::ClearDrag() {
  free(dragName);
  dragName = nullptr;
  dragPayload = nullptr;
  dragValue = 0;
  dragIcon = nullptr;
}

namespace {
// Visits the whole tree below the chain, each parent before its children.
void RefreshTree(Gizmo *first) {
  for (Gizmo *g = first; g; g = g->nextSibling) {
    g->Refresh();
    RefreshTree(g->firstChild);
  }
}
}  // namespace

void GuiManager::RefreshAll() {
  for (GuiLayer *l : layers) {
    for (GuiPage *p = l->pages; p; p = p->next) RefreshTree(p->gizmos);
    RefreshTree(l->gizmos);
  }
}

// Global gizmos tick even with an empty stack; of the layers, only the top one does. Update calls
// this only while frontEndState is 5.
void GuiManager::TickAll() {
  for (Gizmo *g = globalGizmos; g; g = g->nextSibling) g->Tick();
  if (!stackTop) return;
  stackTop->OnMouseOver(mouse.x, mouse.y);
  stackTop->ShowPending();
  stackTop->Tick();
}

void GuiManager::ReleaseScenes() {
  for (Gizmo *g : sceneGizmos) g->ReleaseScene();
}

int GuiManager::RunActions(Gizmo *gizmo, int list, int argument) {
  if (!gizmo || list < 0 || list >= GIZMO_ACTION_LISTS) return 0;
  // The next pointer is read after the action has run, so an action must not free the list it is
  // in. The argument serves only as the fade flag for page changes.
  for (const GizmoAction *a = gizmo->actions[list]; a; a = a->next) ExecuteAction(a, argument != 0);
  return 0;
}

void GuiManager::ExecuteAction(const GizmoAction *action, bool fade) {
  if (!action) return;
  switch (action->type) {
    case ACTION_DO_PAGE:
      GoToPage(action->target.c_str(), fade);
      break;
    case ACTION_DROP_POPUPS:
      DropPopups();
      break;
    case ACTION_EXIT_GAME:
      // With this value Draw returns before drawing any layer and Update stops ticking the gizmos.
      frontEndState = -1;
      break;
    case ACTION_SIMULATE_CLICK:
      // Unlike SimulateClick, this leaves the mouse position alone and does not ask for a current
      // page.
      if (Gizmo *g = FindGizmo(action->target.c_str())) {
        g->OnPress();
        keyboardFocus = g;
        g->OnRelease();
      }
      break;
    case ACTION_DO_LAST_PAGE:
      GoBack();
      break;
    default:  // DO_LAYER is kept but does nothing
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// The frame

void GuiManager::ReadMouse() {
  HWMouse &m = hwInput.mouse;
  // One button change a frame, at the place it was made, while changes wait; then the buttons
  // and the pointer as they are.
  MouseClick c;
  // Taking one change at a time gives a quick press and release a frame each, so ClassifyMouse
  // sees both. The buttons not named by the change keep their state from the frame before.
  if (m.TakeClick(&c)) {
    int *button = c.button == MOUSE_LEFT ? &mouse.left : c.button == MOUSE_MIDDLE ? &mouse.middle : &mouse.right;
    *button = c.down;
    // The position runs from 0 to 2, so 400 and 300 span the 800 x 600 menu: 1.5 across becomes
    // 600.
    mouse.x = MenuUnit(float(c.x) * m.xScale, 400.0f);
    mouse.y = MenuUnit(float(c.y) * m.yScale, 300.0f);
  } else {
    mouse.left = m.leftButton ? 1 : 0;
    mouse.middle = m.middleButton ? 1 : 0;
    mouse.right = m.rightButton ? 1 : 0;
    mouse.x = MenuUnit(m.nx, 400.0f);
    mouse.y = MenuUnit(m.ny, 300.0f);
  }
  mouse.wheel = m.TakeWheel();
  mouseX = mouse.x;
  mouseY = mouse.y;
}

// Reduces the mouse to one event by comparing it with the previous frame. Later tests overwrite
// earlier ones, so the wheel beats the right button, the right beats the middle and the middle
// beats the left: pressing right while left is held gives GUI_RIGHT_PRESS. With nothing going on
// the result is GUI_HOVER.
int GuiManager::ClassifyMouse() {
  int event = GUI_EVENT_NONE;
  pressTimer += frameTime;
  if (mouse.left) {
    if (previousMouse.left) {
      event = GUI_LEFT_HELD;
    } else {
      // pressTimer holds the time since the last left press. A press 0.3 after the one before is a
      // double, one 0.9 after is a plain press. Each press restarts the timer, so a third quick
      // press counts as a double again.
      event = pressTimer <= 0.55f ? GUI_LEFT_DOUBLE : GUI_LEFT_PRESS;
      pressTimer = 0.0f;
    }
  } else {
    event = previousMouse.left ? GUI_LEFT_RELEASE : GUI_HOVER;
  }
  if (mouse.middle)
    event = previousMouse.middle ? GUI_MIDDLE_HELD : GUI_MIDDLE_PRESS;
  else if (previousMouse.middle)
    event = GUI_MIDDLE_RELEASE;
  if (mouse.right)
    event = previousMouse.right ? GUI_RIGHT_HELD : GUI_RIGHT_PRESS;
  else if (previousMouse.right)
    event = GUI_RIGHT_RELEASE;
  if (mouse.wheel > 0)
    event = GUI_WHEEL_UP;
  else if (mouse.wheel < 0)
    event = GUI_WHEEL_DOWN;
  return event;
}

Gizmo *GuiManager::FindHoveredGizmo() {
  if (!stackTop) return nullptr;
  // The loops run on after a hit, so where gizmos overlap the last in the list wins. The layer's
  // own gizmos go before the page's, and layers below the top one are not tested.
  Gizmo *hit = nullptr;
  for (Gizmo *g = stackTop->gizmos; g; g = g->nextSibling)
    if (g->HitTest(mouse.x, mouse.y)) hit = g;
  if (hit || !stackTop->currentPage) return hit;
  for (Gizmo *g = stackTop->currentPage->ResolveOnce()->gizmos; g; g = g->nextSibling)
    if (g->HitTest(mouse.x, mouse.y)) hit = g;
  return hit;
}

void GuiManager::HandleKeys(int count, const uint16_t *codes, uint8_t handled) {
  for (int i = 0; i < count && codes; i++) {
    // The page is looked up again for each key, since the click made for one key may have changed
    // it.
    GuiPage *p = stackTop ? stackTop->currentPage : nullptr;
    if (!p) continue;
    if (codes[i] == 1 && !p->escTarget.empty())
      SimulateClick(p->escTarget.c_str());
    else if (codes[i] == 28 && !p->enterTarget.empty())
      SimulateClick(p->enterTarget.c_str());
  }
  // All keys are passed on, including those that have just caused a click; handled tells whether
  // the focused gizmo took them.
  OnKeys(count, codes, handled);
}

// Runs one frame of input: read the mouse, reduce it to an event, choose the gizmo it belongs to,
// dispatch it, then handle keys, ticks and the count of still frames. The order matters, because
// handlers may change the page and the later steps have to work with the stack they leave behind.
int GuiManager::Update() {
  frameTime = (float)frameClocks.frameTime;
  totalTime += frameTime;
  runState = 2;
  ReadMouse();
  Gizmo *old = hovered;
  const int event = ClassifyMouse();
  mouse.event = event;
  // Only these events let go of the current gizmo. Holding, releasing and the wheel stay with it,
  // so a drag keeps reporting to the gizmo it began on after the pointer has left it.
  if (event == GUI_LEFT_PRESS || event == GUI_LEFT_DOUBLE || event == GUI_HOVER || event == GUI_RIGHT_PRESS ||
      event == GUI_MIDDLE_PRESS)
    hovered = nullptr;
  if (!hovered) hovered = FindHoveredGizmo();
  if (hovered != old && old) old->OnLostFocus();
  if (old && old == hovered) {
    // The time stops growing once the tooltip's delay and fade are over: with 0.75 and 0.25, at
    // about 1.0.
    if (tooltipDelay + tooltipFadeIn > hoverTime) hoverTime += frameTime;
  } else {
    hoverTime = 0.0f;
  }
  if (Gizmo *h = hovered) {
    switch (event) {
      case GUI_LEFT_PRESS:
        // A handler's result of 0 is what lets the sound play; any other value keeps it silent.
        if (h->OnPress() == 0) PlayIfFound(this, h->GetClickSound(), true);
        break;
      case GUI_LEFT_DOUBLE:
        if (h->OnPress() == 0) PlayIfFound(this, h->GetClickSound(), true);
        h->OnDoubleClick();
        break;
      case GUI_LEFT_RELEASE:
      case GUI_RIGHT_RELEASE: {
        const int r = event == GUI_LEFT_RELEASE ? h->OnRelease() : h->OnRightRelease();
        if (r == 0) PlayIfFound(this, h->GetReleaseSound(), false);
        // The release went to the gizmo the drag began on, and its handler may have changed the
        // page, so the drop target is looked up afresh under the pointer. The drag is cleared
        // whether or not the target accepts it.
        Gizmo *under = FindHoveredGizmo();
        if (under && dragPayload && under->CanAcceptDrop(dragName ? dragName : ""))
          under->AcceptDrop(dragName ? dragName : "", dragPayload, dragValue);
        ClearDrag();
        break;
      }
      case GUI_HOVER:
        // Focus is given only on the frame the pointer arrives at a gizmo, not on each hover
        // frame.
        if (h != old && h->OnFocus() == 0) PlayIfFound(this, h->GetFocusSound(), false);
        break;
      case GUI_LEFT_HELD:
      case GUI_RIGHT_HELD:
        // heldTime grows further down, so it is still zero in the first frame of a left hold, and
        // OnDragStart runs there ahead of OnHeld.
        if (heldTime == 0.0f) h->OnDragStart();
        h->OnHeld();
        PlayIfFound(this, h->GetDragSound(), false);
        break;
      case GUI_RIGHT_PRESS:
        if (h->OnRightPress() == 0) PlayIfFound(this, h->GetClickSound(), true);
        break;
      case GUI_WHEEL_UP:
        h->OnWheelUp();
        break;
      case GUI_WHEEL_DOWN:
        h->OnWheelDown();
        break;
      default:
        break;
    }
  }
  keyCount = 0;
  const HWKeyboard &kb = hwInput.keyboard;
  // Key events beyond GUI_KEYS in one frame are left out.
  if (kb.device && kb.active)
    for (int i = 0; i < kb.eventCount && keyCount < GUI_KEYS; i++) keys[keyCount++] = kb.events[i];
  uint8_t handled = 0;
  if (keyboardFocus && keyCount > 0) handled = keyboardFocus->OnChars(keys, keyCount) ? 1 : 0;
  HandleKeys(keyCount, keys, handled);
  if (frontEndState == 5) TickAll();
  if (event == GUI_LEFT_HELD)
    heldTime += frameTime;
  else
    heldTime = 0.0f;
  UpdateFps();
  // Resting: a frame in which the player did nothing, the same pages stayed and nothing moved
  // adds to the still frames; anything else starts them again.
  const bool touched = (event != GUI_HOVER && event != GUI_EVENT_NONE) || mouse.x != previousMouse.x ||
                       mouse.y != previousMouse.y || keyCount > 0;
  // The top layer, its page and the bottom layer stand for the whole stack; a change in any of
  // these pointers since the last frame counts as movement.
  const void *stack[3] = {stackTop, stackTop ? stackTop->currentPage : nullptr, stackBottom};
  const bool sameStack = memcmp(stack, stillStack, sizeof stack) == 0;
  memcpy(stillStack, stack, sizeof stack);
  // The count stops one past GUI_REST_FRAMES, so a long rest cannot overflow it.
  if (touched || !sameStack || !(StillFor() > 0.0f))
    stillFrames = 0;
  else if (stillFrames < GUI_REST_FRAMES + 1)
    stillFrames++;
  // Copied last, after all handlers have run, so the next frame's events and movement are measured
  // from this state.
  previousMouse = mouse;
  return 0;
}

// The whole type name must match, without regard to case; null is not restful.
bool GuiManager::RestfulType(const char *typeName) {
  static const char *const kRestful[] = {
      "Generic_Button_Normal",     "Generic_Button_Toggle",      "Generic_Text_Align_Left",
      "Generic_Text_Align_Center", "Generic_Text_Align_Right",   "Generic_SelectBox",
      "Generic_Static_Picture",    "Generic_ThreeColoredBorder", "Generic_CheckBox",
  };
  for (const char *t : kRestful)
    if (typeName && CompareNoCase(t, typeName) == 0) return true;
  return false;
}

namespace {
bool AllStill(Gizmo *first) {
  // Hidden gizmos do not count, and children are not walked here.
  for (Gizmo *g = first; g; g = g->nextSibling)
    if (g->visible && !g->Still()) return false;
  return true;
}
}  // namespace

// Tells how long the picture can stay as it is: 0 when something is changing, FLT_MAX when no
// change is in sight, otherwise the time until a tooltip begins. With a delay of 0.75 and a fade
// of 0.25, a hover time of 0.5 gives 0.25, one of 0.8 gives 0, and from 1.0 on the tooltip no
// longer counts.
float GuiManager::StillFor() {
  if (timedMessageTime > 0.0f || dragName || dragIcon || fpsShown || heldTime > 0.0f) return 0.0f;
  if (mouse.left || mouse.middle || mouse.right) return 0.0f;
  for (const GuiMessageLine &l : messageLines)
    if (l.timeLeft > 0.0f) return 0.0f;
  if (!AllStill(globalGizmos)) return 0.0f;
  // Starts at the same layer as Draw, so movement in a covered layer does not matter.
  for (GuiLayer *l = LowestDrawnLayer(); l; l = l->stackNext) {
    if (!l->enabled) continue;
    if (!AllStill(l->gizmos)) return 0.0f;
    if (l->currentPage && !AllStill(l->currentPage->Resolve()->gizmos)) return 0.0f;
  }
  // A tooltip comes after the hover delay and fades in.
  const Gizmo *h = hovered;
  if (h && playerFile.messageCenterDetail.value != 0 && hoverTime < tooltipDelay + tooltipFadeIn &&
      !(h->tooltips[0].empty() && h->tooltips[1].empty() && h->tooltips[2].empty()))
    return hoverTime < tooltipDelay ? tooltipDelay - hoverTime : 0.0f;
  return FLT_MAX;
}

// Walks down from the top to the first layer whose page is at least 800 x 600, since such a page
// hides whatever lies below. With a 400 x 300 popup over a full-size page, drawing starts at the
// layer of that page. Null only for an empty stack.
GuiLayer *GuiManager::LowestDrawnLayer() const {
  GuiLayer *lowest = stackTop;
  while (lowest && lowest != stackBottom && lowest->stackPrev) {
    GuiPage *p = lowest->currentPage;
    if (p && p->right - p->left >= MENU_WIDTH && p->bottom - p->top >= MENU_HEIGHT) break;
    lowest = lowest->stackPrev;
  }
  return lowest;
}

int GuiManager::Draw(bool present) {
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  if (!stackTop) {
    GuiRenderer::FillRect(GuiRenderer::GetScreen(), 0, 0, sw, sh, 0x0A0402);
    if (systemFont) DrawTextWithFont(systemFont->name, "No draw stack available", 0, 0, 0, false);
    if (present) GuiRenderer::Present(false);
    return -1;
  }
  if (frontEndState != 0 && frontEndState != 3 && frontEndState != 5) return -1;
  GuiLayer *lowest = LowestDrawnLayer();
  // A page chosen by ShowPage since the last frame gets its delayed showing here, before its layer
  // is drawn.
  stackTop->ShowPending();
  for (GuiLayer *l = lowest; l; l = l->stackNext) l->Draw();
  AgeMessageLines();
  DrawMessageLines();
  DrawDragIcon();
  DrawTooltip();
  DrawFps();
  if (timedMessageTime > 0.0f) {
    DrawTimedMessage(timedMessage, true);
    // The time comes off per Draw, using the frame time that Update measured. While the message
    // runs, this branch makes no Present call of its own.
    timedMessageTime -= frameTime;
  } else if (present) {
    GuiRenderer::Present(false);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The end

void GuiManager::Clear() {
  // Each listed gizmo is told of its removal while the layers and pages still exist; only then are
  // they deleted.
  for (Gizmo *g = globalGizmos; g; g = g->nextSibling) g->OnRemove();
  for (GuiLayer *l : layers) {
    for (Gizmo *g = l->gizmos; g; g = g->nextSibling) g->OnRemove();
    for (GuiPage *p = l->pages; p; p = p->next)
      for (Gizmo *g = p->gizmos; g; g = g->nextSibling) g->OnRemove();
  }
  DeleteLayersAndGlobals();
  // These pointers, and the pages in the history, refer to what has just been deleted, so they
  // must be cleared before anything uses the manager again.
  stackBottom = stackTop = nullptr;
  hovered = tooltipGizmo = keyboardFocus = nullptr;
  loadingScreenPage = nullptr;
  historyCount = 0;
  sceneGizmos.clear();
  tooltipPanel.Release();
  FreeSurfaces();
  FreeSounds();
  ReleaseFonts();
  dragIcon = nullptr;
  hwInput.HideCursor();
  CloseArchives();
}

bool DeleteDirectoryTree(const char *folder) { return Sys_DeleteFolderTree(folder); }

const char *GetClipboardText() { return Sys_GetClipboardText(); }

}  // namespace ktrn
