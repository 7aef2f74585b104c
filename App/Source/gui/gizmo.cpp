/*
 * Gives menu gizmos their common behaviour: a tree of children, an animated frame per state,
 * texts, action lists and a cache of sprites. A draw first runs a waiting Refresh, then moves the
 * animation on, finds the frame for the current state and sends its surface to DrawImage, which
 * finds or makes the cached sprite by surface name. The derived gizmo's DrawContent comes last, so
 * its content lies over that picture. Children, actions and sprites are owned here, while the
 * manager, layer, page and attribute set are borrowed and must outlive their use.
 */
#include "gui/gizmo.h"

#include <cstdio>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guitextlog.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"

namespace ktrn {

// Deleting a child deletes its whole subtree through this same destructor. The nextSibling chain
// is left alone because siblings belong to the parent, so whoever deletes a gizmo unlinks it or
// walks the chain itself.
Gizmo::~Gizmo() {
  for (GizmoAction *&list : actions) {
    while (list) {
      GizmoAction *after = list->next;
      delete list;
      list = after;
    }
  }
  while (firstChild) {
    Gizmo *after = firstChild->nextSibling;
    delete firstChild;
    firstChild = after;
  }
  ClearSprites();
}

int Gizmo::AnchorX() { return GetAnchorX(0); }
int Gizmo::AnchorY() { return GetAnchorY(0); }
int Gizmo::Anchor2X() { return GetAnchorX(1); }
int Gizmo::Anchor2Y() { return GetAnchorY(1); }

// Hidden gizmos can't be hit, but disabled ones can: the disabled flag plays no part here.
bool Gizmo::HitTest(int x, int y) { return visible && GuiRect::HitTest(x, y); }

bool Gizmo::ReadCustomData(MenuReader *) { return false; }
bool Gizmo::WriteInfo(MenuWriter *, int) { return false; }

// The flag is forced on the whole subtree, so a child that was disabled by itself comes back
// enabled when its parent is enabled. SetVisible works the same way.
void Gizmo::SetDisabled(bool on) {
  disabled = on;
  for (Gizmo *c = firstChild; c; c = c->nextSibling) c->SetDisabled(on);
}

void Gizmo::SetVisible(bool on) {
  visible = on;
  for (Gizmo *c = firstChild; c; c = c->nextSibling) c->SetVisible(on);
}

void Gizmo::SetState(int newState) {
  // Asking for the current state again must not reset frameTime, or repeated calls would keep an
  // animation from ever reaching its next frame.
  if (newState == state) return;
  state = newState;
  frameTime = 0.0f;
}

int Gizmo::Draw() {
  if (refreshPending) {
    Refresh();
    refreshPending = false;
  }
  // This runs before the visibility check, so an animation and a waiting focus sound go on while
  // the gizmo is hidden.
  AdvanceFrame();
  if (!visible) return 0;
  AnimFrame *frame = GetFrameForState(state);
  // Index 0 is the state's own frame and index 2 lies two firstSubFrame links below it. A chain
  // shorter than the index ends in null, and no picture is drawn.
  for (int i = 0; i < frameIndex && frame; i++) frame = frame->firstSubFrame;
  if (frame && frame->surface) {
    GuiSurface *s = frame->surface;
    const int rectW = frame->right - frame->left, rectH = frame->bottom - frame->top;
    // The smaller of surface and frame rectangle is used on each axis: a surface 64 wide in a
    // rectangle 50 wide is drawn 50 wide, one 32 wide stays at 32.
    DrawImage(s, left, top, s->width < rectW ? s->width : rectW, s->height < rectH ? s->height : rectH);
  }
  int t = MENU_HEIGHT, b = 0, l = MENU_WIDTH, r = 0;
  // The previous value is put back afterwards, so a gizmo drawn from inside another's DrawContent
  // leaves the outer one current again.
  const Gizmo *outer = guiTextGizmo;
  guiTextGizmo = this;
  DrawContent(t, b, l, r);
  guiTextGizmo = outer;
  return 0;
}

int Gizmo::OnFocus() { return 0; }

int Gizmo::TakeButtonFocus() {
  if (state != 0 && state != 1) return -1;
  SetState(state == 0 ? 2 : 3);
  // The count is taken for the state after SetState, not the one the gizmo came from. AdvanceFrame
  // counts the delay down and plays the sound.
  if (attributeSet && attributeSet->CountSubFrames(state) > 0) {
    // The focus sound waits for the second frame of the animation.
    focusSoundDelay = 2;
    return -1;
  }
  return 0;
}
int Gizmo::OnLostFocus() { return 0; }
void Gizmo::OnDragStart() {}
int Gizmo::OnHold() { return 0; }
bool Gizmo::OnChars(const uint16_t *, int) { return false; }
int Gizmo::OnDoubleClick() { return 1; }
int Gizmo::OnRightPress() { return 1; }
int Gizmo::OnRightRelease() { return 1; }
int Gizmo::QueryValue() { return 0; }
bool Gizmo::ReleaseScene() { return true; }
void Gizmo::OnPageShow() {}
void Gizmo::OnPageHide() {}
int Gizmo::OnWheelUp() { return 0; }
int Gizmo::OnWheelDown() { return 0; }
bool Gizmo::CanAcceptDrop(const char *) { return false; }
bool Gizmo::AcceptDrop(const char *, void *, int) { return false; }
void Gizmo::GetColors(uint32_t &c1, uint32_t &c2, uint32_t &c3, uint32_t &c4) { c1 = c2 = c3 = c4 = 0xFFFFFF; }
bool Gizmo::HidesPageBackground() { return false; }
void Gizmo::OnLoaded() {}
void Gizmo::OnRemove() {}

// Only the child itself takes over manager, layer and page; gizmos already below it keep theirs.
// The child must not be in another chain, since its nextSibling is overwritten. A null child just
// returns the present count.
int Gizmo::AddChild(Gizmo *child, bool atFront) {
  if (!child) return childCount;
  child->manager = manager;
  child->layer = layer;
  child->page = page;
  if (atFront || !firstChild) {
    child->nextSibling = firstChild;
    firstChild = child;
  } else {
    Gizmo *last = firstChild;
    while (last->nextSibling) last = last->nextSibling;
    child->nextSibling = nullptr;
    last->nextSibling = child;
  }
  return ++childCount;
}

// Walking the links rather than the gizmos lets the first child be unhooked like any other.
// Ownership passes to the caller, because the destructor no longer reaches the gizmo.
Gizmo *Gizmo::RemoveChild(Gizmo *child) {
  for (Gizmo **link = &firstChild; *link; link = &(*link)->nextSibling) {
    if (*link != child) continue;
    *link = child->nextSibling;
    child->nextSibling = nullptr;
    childCount--;
    return child;
  }
  return nullptr;
}

// Descendants are moved and refreshed before this gizmo's own Refresh, so that one sees its
// children at their new places.
int Gizmo::Offset(int dx, int dy) {
  MoveBy(dx, dy);
  for (Gizmo *c = firstChild; c; c = c->nextSibling) c->Offset(dx, dy);
  return Refresh();
}

// A size counts only when both sides are positive, and four zero anchors are taken as none set, so
// the gizmo's present values survive in those cases.
void Gizmo::ApplyAttributeSetGeometry(bool useSize, bool useAnchors) {
  if (!attributeSet) return;
  if (useSize && attributeSet->width > 0 && attributeSet->height > 0)
    GuiRect::SetSize(attributeSet->width, attributeSet->height);
  int ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
  if (useAnchors && attributeSet->GetAnchors(&ax0, &ay0, &ax1, &ay1) && (ax0 || ay0 || ax1 || ay1))
    SetAnchorOffsets(ax0, ay0, ax1, ay1);
}

AnimFrame *Gizmo::GetFrameForState(int forState) const {
  return attributeSet ? attributeSet->GetFrame(forState) : nullptr;
}

const char *Gizmo::GetFont1Name() const { return attributeSet ? attributeSet->GetFont(0) : nullptr; }
const char *Gizmo::GetFont2Name() const { return attributeSet ? attributeSet->GetFont(1) : nullptr; }
const char *Gizmo::GetFont3Name() const { return attributeSet ? attributeSet->GetFont(2) : nullptr; }
const char *Gizmo::GetClickSound() const { return attributeSet ? attributeSet->GetSound(SOUND_CLICK) : nullptr; }
const char *Gizmo::GetReleaseSound() const { return attributeSet ? attributeSet->GetSound(SOUND_RELEASE) : nullptr; }
const char *Gizmo::GetFocusSound() const { return attributeSet ? attributeSet->GetSound(SOUND_FOCUS) : nullptr; }
const char *Gizmo::GetDragSound() const { return attributeSet ? attributeSet->GetSound(SOUND_DRAG) : nullptr; }

// The gizmo's own pairs win index by index: with one own pair, index 0 is its own, while index 1
// is entry 1 of the attribute set. Stored values are offsets, so left 100 and offset 12 give 112.
// Either output may be null.
bool Gizmo::GetAnchor(int n, int *x, int *y) const {
  int ax = 0, ay = 0;
  if (n >= 0 && n < (int)anchorXs.size()) {
    ax = anchorXs[(size_t)n];
    ay = anchorYs[(size_t)n];
  } else if (attributeSet && n >= 0 && n < attributeSet->anchors.Count()) {
    attributeSet->anchors.Get(n, &ax, &ay);
  } else {
    if (x) *x = -1;
    if (y) *y = -1;
    return false;
  }
  if (x) *x = left + ax;
  if (y) *y = top + ay;
  return true;
}

int Gizmo::GetAnchorX(int n) const {
  int x = -1;
  GetAnchor(n, &x, nullptr);
  return x;
}

int Gizmo::GetAnchorY(int n) const {
  int y = -1;
  GetAnchor(n, nullptr, &y);
  return y;
}

// Both lists must grow together, since GetAnchor checks the length of the first and then reads
// both. Values are narrowed to 16 bits.
void Gizmo::AddAnchor(int x, int y) {
  anchorXs.push_back((int16_t)x);
  anchorYs.push_back((int16_t)y);
}

int Gizmo::SetCaption(const char *text) {
  if (!text) return -1;
  if (captions[0] != text) captions[0] = text;
  return 0;
}

void Gizmo::SetCaptionNumber(int n) {
  char text[16];
  snprintf(text, sizeof text, "%d", n);
  captions[0] = text;
}

const char *Gizmo::GetValueText(int n) const {
  return n >= 0 && n < (int)valueTexts.size() ? valueTexts[(size_t)n].c_str() : "";
}

// Index 0 appends too, so the first entry can't be replaced through here. With one entry stored,
// index 1 is out of range and changes nothing. Null appends an empty text but leaves an existing
// entry as it is.
int Gizmo::SetValueText(const char *text, int index) {
  if (index >= 1) {
    if (text && index < (int)valueTexts.size()) valueTexts[(size_t)index] = text;
    return 0;
  }
  valueTexts.emplace_back(text ? text : "");
  return 1;
}

// Null is stored as an empty name, so the numbering of later names doesn't shift.
void Gizmo::AddFriendName(const char *friendName) { friendNames.emplace_back(friendName ? friendName : ""); }

const char *Gizmo::GetFriendName(int n) const {
  return n >= 0 && n < (int)friendNames.size() ? friendNames[(size_t)n].c_str() : nullptr;
}

// New entries go to the end, which keeps the list in the order the actions were added. An unknown
// list number is ignored.
void Gizmo::AddAction(int list, int type, const char *target) {
  if (list < 0 || list >= GIZMO_ACTION_LISTS) return;
  GizmoAction *a = new GizmoAction;
  a->type = type;
  a->target = target ? target : "";
  GizmoAction **link = &actions[list];
  while (*link) link = &(*link)->next;
  *link = a;
}

int Gizmo::RunClickActions() { return manager ? manager->RunActions(this, ACTIONS_CLICK, 0) : 0; }

int Gizmo::RunReleaseActions(int argument) {
  return manager ? manager->RunActions(this, ACTIONS_RELEASE, argument) : 0;
}

Sprite *Gizmo::GetSprite(int n) const { return n >= 0 && n < (int)sprites.size() ? sprites[(size_t)n] : nullptr; }

// Upper and lower case are equal here, sprites without a surface name are passed over, and the
// first match wins.
Sprite *Gizmo::FindSprite(const char *surfaceName) const {
  if (!surfaceName) return nullptr;
  for (Sprite *s : sprites)
    if (s->surfaceName && CompareNoCase(s->surfaceName, surfaceName) == 0) return s;
  return nullptr;
}

Sprite *Gizmo::AddSprite(GuiSurface *surface, bool translucent) {
  // The name is required because DrawImage later finds the sprite by it. This method itself
  // doesn't look for an existing sprite of that name.
  if (!surface || !surface->name) return nullptr;
  Sprite *s = new Sprite;
  if (!s->Create(translucent)) {
    delete s;
    return nullptr;
  }
  s->SetSurfaceName(surface->name);
  s->SetPosition(left, top);
  // Bound at once, so the first draw keeps the size its caller gives.
  s->Bind();
  s->SetSize(surface->width, surface->height);
  sprites.push_back(s);
  return s;
}

// No surface name is set, so DrawImage won't pick this sprite up; it is reached by the returned
// pointer or its index.
Sprite *Gizmo::AddSpriteOfSize(int width, int height, bool translucent) {
  Sprite *s = new Sprite;
  if (!s->Create(translucent)) {
    delete s;
    return nullptr;
  }
  s->SetPosition(left, top);
  s->SetSize(width, height);
  sprites.push_back(s);
  return s;
}

// The edges come as top, bottom, left, right: 10, 60, 20, 120 puts the sprite at (20, 10) with
// size 100 by 50. Position and size are set only when they differ.
bool Gizmo::DrawSprite(int n, int spriteTop, int spriteBottom, int spriteLeft, int spriteRight) {
  Sprite *s = GetSprite(n);
  if (!s) return false;
  int x = 0, y = 0, w = 0, h = 0;
  s->GetPosition(&x, &y);
  if (x != spriteLeft || y != spriteTop) s->SetPosition(spriteLeft, spriteTop);
  s->GetSize(&w, &h);
  if (w != spriteRight - spriteLeft || h != spriteBottom - spriteTop)
    s->SetSize(spriteRight - spriteLeft, spriteBottom - spriteTop);
  return s->Draw();
}

void Gizmo::DetachSpriteTextures() {
  for (Sprite *s : sprites) s->ClearTexture();
}

void Gizmo::ReleaseSurfaces() {
  if (manager)
    for (Sprite *s : sprites)
      if (s->surfaceName) manager->ReleaseSurfaceImage(s->surfaceName);
  DetachSpriteTextures();
}

void Gizmo::ClearSprites() {
  for (Sprite *s : sprites) delete s;
  sprites.clear();
}

// Earlier sprite pointers become invalid here. A surface not met on this walk gets its sprite from
// DrawImage when it is first drawn.
void Gizmo::BuildSpriteCache() {
  ClearSprites();
  if (!attributeSet) return;
  for (AnimFrame *f = attributeSet->frames; f; f = f->next)
    if (f->surface) AddSprite(f->surface, true);
}

void Gizmo::DrawImage(GuiSurface *surface, int x, int y, int width, int height) {
  if (!surface) return;
  Sprite *s = FindSprite(surface->name);
  if (!s) s = AddSprite(surface, true);
  if (!s) return;
  int sx = 0, sy = 0, sw = 0, sh = 0;
  s->GetPosition(&sx, &sy);
  if (sx != x || sy != y) s->SetPosition(x, y);
  s->GetSize(&sw, &sh);
  if (sw != width || sh != height) s->SetSize(width, height);
  s->Draw();
}

bool Gizmo::AdvanceFrame() {
  AnimFrame *entry = GetFrameForState(state);
  if (!entry) return false;
  // The state's first frame governs the whole animation: its count, interval and rule hold for the
  // chained frames too.
  const int chained = entry->subFrameCount;
  if (chained <= 0) {
    frameIndex = 0;
    return false;
  }
  frameTime += manager ? manager->GetFrameTime() : 0.0f;
  // The interval must be exceeded, not just reached. At most one step is taken per call and the
  // excess is dropped, so 0.35 against an interval of 0.1 moves one frame, not three.
  if (!(frameTime > entry->frameTime)) return false;
  // Set to 2, the delay falls to 1 on the first step and to 0 on the second, where the sound plays
  // if the player's setting allows it.
  if (focusSoundDelay != 0) {
    focusSoundDelay--;
    const char *focus = GetFocusSound();
    if (focusSoundDelay <= 0 && focus && *focus && manager && playerFile.menuMouseSounds.value == 1)
      if (AudioSample *sample = manager->FindSound(focus)) manager->PlaySound(sample);
  }
  frameTime = 0.0f;
  // With three chained frames, rule 0 runs 0, 1, 2, 3 and stays at 3, while rule 1 runs 0, 1, 2,
  // 0. Other rules leave the index unchanged.
  if (entry->rule == 0)
    frameIndex = frameIndex + 1 < chained ? frameIndex + 1 : chained;
  else if (entry->rule == 1)
    frameIndex = (frameIndex + 1) % chained;
  return true;
}

bool Gizmo::Still() {
  if (!restful || refreshPending) return false;
  // A frame animation advances as the gizmo is drawn: it needs its frames until it ends.
  const AnimFrame *entry = GetFrameForState(state);
  // This mirrors AdvanceFrame: rule 0 has ended once the index equals the count, and other rules
  // are never taken as ended. Changing one means changing the other.
  if (entry && entry->subFrameCount > 0 && (entry->rule != 0 || frameIndex < entry->subFrameCount)) return false;
  for (Gizmo *c = firstChild; c; c = c->nextSibling)
    if (c->visible && !c->Still()) return false;
  return true;
}

// The cache is built first, so an OnLoaded override already finds its sprites.
void Gizmo::FinishRead() {
  BuildSpriteCache();
  OnLoaded();
}

}  // namespace ktrn
