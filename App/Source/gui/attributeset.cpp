/*
 * Builds and frees the named style records that menu gizmos draw from. Top-level frames hang in a
 * list through next, while sub-frames hang one below another through firstSubFrame. The freeing is
 * split the same way: the set walks next, and a frame's destructor walks its own sub-frames. The
 * set frees its strings itself, but a frame's surface comes from the owner manager and is left
 * alone here. Lookups with a bad index answer with an empty string, zero or null.
 */
#include "gui/attributeset.h"

#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"

namespace ktrn {

AnimFrame::~AnimFrame() {
  // Sub-frames chain through firstSubFrame: free the chain without recursion depth per link.
  AnimFrame *sub = firstSubFrame;
  firstSubFrame = nullptr;
  while (sub) {
    // The link is cut before the delete, so the nested destructor finds no chain. Left in place,
    // it would recurse once per sub-frame, and this loop would then free the same frames again.
    AnimFrame *after = sub->firstSubFrame;
    sub->firstSubFrame = nullptr;
    delete sub;
    sub = after;
  }
}

void AnchorList::Append(int x, int y) {
  xs.push_back((int16_t)x);
  ys.push_back((int16_t)y);
}

void AnchorList::Set(int index, int x, int y) {
  // With two pairs stored, index 2 appends, index 1 overwrites, and 3 or -1 does nothing, so the
  // list has no gaps.
  if (index == Count()) {
    Append(x, y);
  } else if (index >= 0 && index < Count()) {
    xs[(size_t)index] = (int16_t)x;
    ys[(size_t)index] = (int16_t)y;
  }
}

void AnchorList::Get(int index, int *x, int *y) const {
  const bool have = index >= 0 && index < Count();
  if (x) *x = have ? xs[(size_t)index] : 0;
  if (y) *y = have ? ys[(size_t)index] : 0;
}

AttributeSet::~AttributeSet() {
  while (frames) {
    AnimFrame *after = frames->next;
    delete frames;
    frames = after;
  }
  free(name);
  for (char *&s : sounds) free(s);
  for (char *&f : fonts) free(f);
}

void AttributeSet::SetName(const char *text) { SetHeapText(&name, text); }

void AttributeSet::SetSound(int which, const char *text) {
  if (which >= 0 && which < ATTRIBUTE_SOUNDS) SetHeapText(&sounds[which], text);
}

void AttributeSet::SetFont(int which, const char *text) {
  if (which >= 0 && which < ATTRIBUTE_FONTS) SetHeapText(&fonts[which], text);
}

const char *AttributeSet::GetSound(int which) const {
  return which >= 0 && which < ATTRIBUTE_SOUNDS && sounds[which] ? sounds[which] : "";
}

const char *AttributeSet::GetFont(int which) const {
  return which >= 0 && which < ATTRIBUTE_FONTS && fonts[which] ? fonts[which] : "";
}

void AttributeSet::SetSize(int w, int h) {
  width = w < 0 ? 0 : w;
  height = h < 0 ? 0 : h;
}

void AttributeSet::GetSize(int *w, int *h) const {
  if (w) *w = width;
  if (h) *h = height;
}

AnimFrame *AttributeSet::AddFrame(int top, int bottom, int left, int right, const char *image, bool wholeImage,
                                  bool reportErrors, AnimFrame *parent) {
  if (!image) return nullptr;
  GuiSurface *surface = owner ? owner->LoadSurface(image, false, false, true, 0, 0, 0, 0) : nullptr;
  if (!surface) {
    if (reportErrors) ShowMessageBox("Options Frame Add Error", "Could not load \"%s\"", image);
    return nullptr;
  }
  AnimFrame *frame = new AnimFrame;
  frame->left = left;
  frame->right = right;
  frame->top = top;
  frame->bottom = bottom;
  frame->surface = surface;
  if (wholeImage) {
    frame->left = 0;
    frame->right = surface->width;
    frame->top = 0;
    frame->bottom = surface->height;
  }
  bool parentIsOurs = false;
  // The search covers top-level frames. A parent that is itself a sub-frame, or that belongs to
  // another set, is not found, and the new frame then joins the top-level list.
  for (AnimFrame *f = frames; f && parent; f = f->next)
    if (f == parent) parentIsOurs = true;
  if (parentIsOurs) {
    parent->subFrameCount++;
    // The time is copied once, so a later change of the parent's frameTime does not reach this
    // sub-frame.
    frame->frameTime = parent->frameTime;
    AnimFrame **link = &parent->firstSubFrame;
    while (*link) link = &(*link)->firstSubFrame;
    *link = frame;
  } else {
    AnimFrame **link = &frames;
    while (*link) link = &(*link)->next;
    *link = frame;
    frameCount++;
  }
  return frame;
}

AnimFrame *AttributeSet::GetFrame(int n) const {
  if (n < 0 || n >= frameCount) return nullptr;
  AnimFrame *f = frames;
  for (int i = 0; i < n && f; i++) f = f->next;
  return f;
}

int AttributeSet::CountSubFrames(int n) const {
  const AnimFrame *f = GetFrame(n);
  return f ? f->subFrameCount : 0;
}

bool AttributeSet::GetAnchors(int *x1, int *y1, int *x2, int *y2) const {
  if (anchors.Count() < 3) return false;
  anchors.Get(0, x1, y1);
  anchors.Get(1, x2, y2);
  return true;
}

}  // namespace ktrn
