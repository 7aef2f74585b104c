/*
 * Draws, ticks and owns the pages and gizmos of menu layers. A layer passes each call to its
 * current page and to its own gizmos, and the page first follows its page pointers with Resolve,
 * so the gizmos and picture used may be another page's. A layer needs its owner set before pages
 * are added, since AddPage copies it and pointers can't be followed without it.
 */
#include "gui/guilayer.h"

#include "engine/str.h"
#include "gui/gizmo.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Each gizmo is cut from the chain before it is deleted, so its destructor sees no siblings.
void DeleteChain(Gizmo *&first) {
  while (first) {
    Gizmo *after = first->nextSibling;
    first->nextSibling = nullptr;
    delete first;
    first = after;
  }
}

void AppendTo(Gizmo *&first, Gizmo *gizmo) {
  Gizmo **link = &first;
  while (*link) link = &(*link)->nextSibling;
  *link = gizmo;
  gizmo->nextSibling = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pages

GuiPage::~GuiPage() {
  delete backgroundSprite;
  backgroundSprite = nullptr;
  DeleteChain(gizmos);
}

// An unknown page name counts as no pointer, which ends the chain at this page.
GuiPage *GuiPage::ResolveOnce() {
  if (pagePointer.empty() || !owner) return this;
  GuiPage *target = owner->FindPage(pagePointer.c_str());
  return target ? target : this;
}

// A chain without a cycle needs fewer moves than there are pages, so the limit is reached only by
// a full loop. With two pages pointing at each other, two steps lead back to the start, which is
// traced and returned.
GuiPage *GuiPage::Resolve() {
  GuiPage *p = this;
  const int steps = owner ? owner->CountPages() : 0;
  for (int i = 0; i < steps; i++) {
    GuiPage *after = p->ResolveOnce();
    if (after == p) return p;
    p = after;
  }
  if (p->ResolveOnce() != p) TRACE(1, "Page pointer cycle at %s", p->GetName());
  return p;
}

// The surface is borrowed, the sprite owned. If the sprite can't be created the background stays
// set, so Draw still draws the gizmos, just without the picture.
void GuiPage::SetBackground(GuiSurface *surface, bool centre) {
  background = surface;
  delete backgroundSprite;
  backgroundSprite = nullptr;
  if (!surface) return;
  if (centre && layer) {
    int lw = layer->right - layer->left, lh = layer->bottom - layer->top;
    if (lw < 0) lw = 0;
    if (lh < 0) lh = 0;
    // MoveBy takes a distance, so the present position is subtracted from the target. A layer 641
    // wide and a picture 101 wide give 321 - 50 = 271 as the new left.
    MoveBy((lw + 1) / 2 - surface->width / 2 - left, (lh + 1) / 2 - surface->height / 2 - top);
  }
  Sprite *s = new Sprite;
  if (!s->Create(true)) {
    delete s;
    return;
  }
  s->SetSurfaceName(surface->name);
  s->SetPosition(left, top);
  s->Bind();
  s->SetSize(surface->width, surface->height);
  backgroundSprite = s;
}

int GuiPage::Draw(bool withBackground) {
  GuiPage *p = Resolve();
  // Without a background the gizmos are not drawn either, and this happens even when the caller
  // asked for no background.
  if (!p->background) {
    int sw = 0, sh = 0;
    GuiRenderer::GetScreenSize(&sw, &sh);
    GuiRenderer::FillRect(GuiRenderer::GetScreen(), 0, 0, sw, sh, 0x000010);
    return -1;
  }
  if (withBackground && p->backgroundSprite) {
    // The page may have moved since the sprite was placed, and the screen may have changed
    // size: the sprite holds pixels, so a picture placed for the old size would keep it.
    Sprite *s = p->backgroundSprite;
    s->SetPosition(p->left, p->top);
    int w = 0, h = 0;
    s->GetSize(&w, &h);
    if (w != p->background->width || h != p->background->height) s->SetSize(p->background->width, p->background->height);
    s->Draw();
  }
  for (Gizmo *g = p->gizmos; g; g = g->nextSibling) g->Draw();
  return 0;
}

void GuiPage::Show() {
  for (Gizmo *g = Resolve()->gizmos; g; g = g->nextSibling) g->OnPageShow();
}

void GuiPage::Hide() {
  for (Gizmo *g = Resolve()->gizmos; g; g = g->nextSibling) g->OnPageHide();
}

void GuiPage::Tick() {
  for (Gizmo *g = Resolve()->gizmos; g; g = g->nextSibling) g->Tick();
}

// The gizmo goes to the resolved page, which then owns and counts it, not to the page that merely
// points there.
void GuiPage::AppendGizmo(Gizmo *gizmo) {
  if (!gizmo) return;
  GuiPage *p = Resolve();
  AppendTo(p->gizmos, gizmo);
  p->gizmoCount++;
}

// ---------------------------------------------------------------------------------------------
// Layers

GuiLayer::~GuiLayer() {
  while (pages) {
    GuiPage *after = pages->next;
    delete pages;
    pages = after;
  }
  DeleteChain(gizmos);
}

// The point must lie in the layer and on the current page's picture. A picture 200 wide takes
// offsets 0 to 199.
bool GuiLayer::HitTest(int x, int y) {
  if (!GuiRect::HitTest(x, y) || !currentPage || !currentPage->background) return false;
  const int dx = x - currentPage->left, dy = y - currentPage->top;
  return dx >= 0 && dx < currentPage->background->width && dy >= 0 && dy < currentPage->background->height;
}

int GuiLayer::Draw() {
  if (!enabled) return 0;
  bool hide = false;
  // One gizmo that hides the background is enough, whether it is the layer's or the page's. The
  // layer's own gizmos are drawn after the page and so lie above it.
  for (Gizmo *g = gizmos; g && !hide; g = g->nextSibling) hide = g->HidesPageBackground();
  if (!hide && currentPage)
    for (Gizmo *g = currentPage->Resolve()->gizmos; g && !hide; g = g->nextSibling) hide = g->HidesPageBackground();
  if (currentPage) currentPage->Draw(!hide);
  for (Gizmo *g = gizmos; g; g = g->nextSibling) g->Draw();
  return 0;
}

int GuiLayer::OnMouseOver(int, int) { return 0; }
int GuiLayer::OnMouseOut(int, int) { return 0; }

int GuiLayer::Tick() {
  if (currentPage) currentPage->Tick();
  for (Gizmo *g = gizmos; g; g = g->nextSibling) g->Tick();
  return 0;
}

// The layer takes ownership and stretches the page over its own rectangle. The first page added
// becomes the current one.
void GuiLayer::AddPage(GuiPage *page) {
  if (!page) return;
  page->layer = this;
  page->owner = owner;
  page->SetRect(top, bottom, left, right);
  page->next = nullptr;
  GuiPage **link = &pages;
  while (*link) link = &(*link)->next;
  *link = page;
  pageCount++;
  if (!currentPage) currentPage = page;
}

void GuiLayer::ShowPending() {
  if (!showPending) return;
  for (Gizmo *g = gizmos; g; g = g->nextSibling) g->OnPageShow();
  if (currentPage) currentPage->Show();
  showPending = 0;
}

void GuiLayer::AppendGizmo(Gizmo *gizmo) {
  if (gizmo) AppendTo(gizmos, gizmo);
}

}  // namespace ktrn
