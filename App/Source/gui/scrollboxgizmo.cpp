/*
 * Lays out a grid of items in a viewport, scrolls it vertically in pixels and turns the mouse into
 * a scroll position, a hovered item and a selected item. Refresh reads the anchors, pictures and
 * gaps; Recount then derives the grid and the scroll limit from the item sizes, and Layout places
 * the items from scrollPos. AddItem and ClearItems leave the grid as it was, so Recount has to
 * follow them. The scrolling methods change scrollPos, clamp it and call Layout. Tick finds the
 * hovered item, which OnPress later takes as the selection.
 */
#include "gui/scrollboxgizmo.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"

namespace ktrn {

bool ScrollBoxItem::NameLess(const ScrollBoxItem *a, const ScrollBoxItem *b) {
  return strcmp(a ? a->name.c_str() : "", b ? b->name.c_str() : "") < 0;
}

void ScrollBoxPictureItem::SetSurface(GuiSurface *s) {
  surface = s;
  if (s) {
    width = s->width;
    height = s->height;
  }
}

void ScrollBoxPictureItem::Draw(int atX, int atY) {
  if (surface && owner) owner->DrawImage(surface, atX, atY, surface->width, surface->height);
}

void ScrollBoxCaptionItem::SetText(const char *font, const char *caption) {
  fontName = font ? font : "";
  text = caption ? caption : "";
  // A size that is already set, by SetSurface for example, is kept. Measuring needs the owner, so
  // before AddItem a caption without a picture stays at size 0 and takes no room in the grid.
  if ((width == 0 || height == 0) && owner && owner->manager) {
    int w = 0, h = 0;
    owner->manager->MeasureTextWithFont(fontName.c_str(), text.c_str(), &w, &h, true);
    width = w;
    height = h;
  }
}

void ScrollBoxCaptionItem::Draw(int atX, int atY) {
  ScrollBoxPictureItem::Draw(atX, atY);
  if (!owner || !owner->manager || text.empty()) return;
  GuiManager *m = owner->manager;
  int w = 0, h = 0;
  m->MeasureTextWithFont(fontName.c_str(), text.c_str(), &w, &h, true);
  // With width 100 and a text 60 wide, slack is 40: the text starts 10, 20 or 40 in for left,
  // centred or right, which leaves a room of 90, 80 or 60.
  const int slack = abs(width - w);
  const int tx = atX + (textAlignment == 0 ? 10 : textAlignment == 1 ? slack / 2 : slack);
  const int ty = h < height ? atY + (height - h) / 2 : atY;
  std::string shown = text;
  const int room = width - abs(tx - atX);
  // Drops one byte at a time from the end until the text fits; a room too small for even one
  // leaves nothing to draw.
  while (!shown.empty()) {
    m->MeasureTextWithFont(fontName.c_str(), shown.c_str(), &w, &h, true);
    if (w <= room) break;
    shown.pop_back();
  }
  if (!shown.empty()) m->DrawTextWithFont(fontName.c_str(), shown.c_str(), tx, ty, 0, true);
}

void ScrollBoxGizmoItem::SetGizmo(Gizmo *g) {
  gizmo = g;
  if (!g) return;
  width = g->right - g->left + 1 > 0 ? g->right - g->left + 1 : 0;
  height = g->bottom - g->top + 1 > 0 ? g->bottom - g->top + 1 : 0;
}

void ScrollBoxGizmoItem::Draw(int atX, int atY) {
  if (gizmo) gizmo->MoveTo(atX, atY);
}

// Layout calls this for each item on each pass, so a gizmo scrolled out of the viewport is
// disabled as well as hidden, and enabled again when it returns.
void ScrollBoxGizmoItem::SetVisible(bool on) {
  visible = on;
  if (!gizmo) return;
  gizmo->SetVisible(on);
  gizmo->SetDisabled(!on);
}

// ---------------------------------------------------------------------------------------------

ScrollBoxGizmo::~ScrollBoxGizmo() { ClearItems(); }

void ScrollBoxGizmo::ClearItems() {
  for (size_t i = 0; i < items.size(); i++)
    if (owned[i]) delete items[i];
  items.clear();
  owned.clear();
  hoveredItem = selectedItem = -1;
}

void ScrollBoxGizmo::AddItem(ScrollBoxItem *item, bool isOwned) {
  if (!item) return;
  item->owner = this;
  items.push_back(item);
  owned.push_back(isOwned);
}

ScrollBoxItem *ScrollBoxGizmo::GetSelectedItem() const {
  return selectedItem >= 0 && selectedItem < (int)items.size() ? items[(size_t)selectedItem] : nullptr;
}

int ScrollBoxGizmo::Refresh() {
  const int edges[8][2] = {{left, top}, {right, bottom}, {left, top}, {right, bottom},
                           {left, top}, {right, bottom}, {left, top}, {right, bottom}};
  for (int i = 0; i < 8; i++) {
    // An anchor that GetAnchor does not fill in stays at -1; the arrows and the track keep that
    // value.
    int x = -1, y = -1;
    GetAnchor(i, &x, &y);
    // An unset viewport corner takes the gizmo's edge.
    px[i] = x < 0 && (i == 4 || i == 5) ? edges[i][0] : x;
    py[i] = y < 0 && (i == 4 || i == 5) ? edges[i][1] : y;
  }
  selectedItem = 0;
  SetState(boxState);
  AnimFrame *sel = GetFrameForState(6), *hov = GetFrameForState(7), *thumb = GetFrameForState(5);
  selectionPicture = sel ? sel->surface : nullptr;
  hoverPicture = hov ? hov->surface : nullptr;
  thumbPicture = thumb ? thumb->surface : nullptr;
  char spec[64];
  // The words are gapY, gapX and the alignment: "4 8 c" gives gaps of 4 down and 8 across,
  // centred. A missing word leaves its field as it was; a third word other than c or r means left.
  snprintf(spec, sizeof spec, "%s", captions[1].c_str());
  std::istringstream words(spec);
  std::string a, b, c;
  if (words >> a) gapY = atoi(a.c_str());
  if (words >> b) gapX = atoi(b.c_str());
  if (words >> c) gridAlignment = c == "c" ? 1 : c == "r" ? 2 : 0;
  for (std::string &t : tooltips) t.clear();
  tooltipBackground = 0xFF000000;
  tooltipPicture = "ToolTip_bg_01.tga";
  tooltipJustification = 0;
  tooltipFont = "FTIM14BLKOUTLINED";
  tooltipScaleX = tooltipScaleY = 1.2f;
  tooltipColour = 0xFFFFFFFF;
  return 0;
}

void ScrollBoxGizmo::Recount() {
  maxItemWidth = maxItemHeight = 0;
  for (ScrollBoxItem *i : items) {
    if (i->GetWidth() > maxItemWidth) maxItemWidth = i->GetWidth();
    if (i->GetHeight() > maxItemHeight) maxItemHeight = i->GetHeight();
  }
  const int viewW = px[5] - px[4], viewH = py[5] - py[4];
  const int count = (int)items.size();
  // A viewport 200 wide with items of 60 and a gap of 4 holds 200 / 64 = 3 columns, so 10 items
  // need 3 full rows and one more.
  columns = maxItemWidth != 0 && maxItemWidth + gapX > 0 ? viewW / (maxItemWidth + gapX) : 0;
  if (columns < 1 && count > 0) columns = 1;
  rows = columns > 0 ? count / columns + (count % columns ? 1 : 0) : 0;
  const int cell = CellStep();
  // The count of rows in view is rounded to the nearest: with a cell of 50, a height of 180 counts
  // as 4 rows, so 10 rows give a limit of 300.
  maxScroll = cell > 0 ? (rows - (int)((float)viewH / (float)cell + 0.5f)) * cell : 0;
  if (maxScroll < 0) maxScroll = 0;
  // A grid wider or higher than the viewport has something to scroll (or to show cut).
  if (columns * (maxItemWidth + gapX) > viewW || maxItemWidth > viewW || rows * cell > viewH) {
    boxState = SCROLLBOX_IDLE;
    SetState(SCROLLBOX_IDLE);
  }
  if (scrollPos > maxScroll) scrollPos = maxScroll;
  Layout();
}

void ScrollBoxGizmo::Layout() {
  const int cellW = gapX + maxItemWidth;
  const int viewW = px[5] - px[4];
  const int count = (int)items.size();
  const int fit = cellW > 0 ? viewW / cellW : 0;
  // Fewer items than columns are aligned as a short row: with a view of 200 and cells of 64, 2
  // items leave a slack of 72 and are moved 36 when centred.
  const int used = fit < count ? fit : count;
  const int slack = viewW - cellW * used;
  const int shift = gridAlignment == 1 ? slack / 2 : gridAlignment == 2 ? slack : 0;
  for (int j = 0; j < count; j++) {
    ScrollBoxItem *item = items[(size_t)j];
    const int c = columns > 0 ? j % columns : 0, r = columns > 0 ? j / columns : 0;
    item->x = c * cellW + px[4] + shift;
    item->y = r * CellStep() + py[4] - scrollPos;
    // A row cut by the top or bottom of the viewport is hidden whole.
    item->SetVisible(item->y >= py[4] && item->y + item->GetHeight() <= py[5]);
  }
}

void ScrollBoxGizmo::ScrollBack(int amount) {
  // In scroll mode 1 a step is one whole row and amount is ignored; otherwise a negative amount
  // stands for arrowStep.
  const int by = scrollMode == 1 ? CellStep() : amount < 0 ? arrowStep : amount;
  scrollPos -= by;
  if (scrollPos < 0) scrollPos = 0;
  Layout();
}

void ScrollBoxGizmo::ScrollForward(int amount) {
  const int by = scrollMode == 1 ? CellStep() : amount < 0 ? arrowStep : amount;
  scrollPos += by;
  if (scrollPos > maxScroll) scrollPos = maxScroll;
  Layout();
}

void ScrollBoxGizmo::Wheel(int sign) {
  const int by = scrollMode == 1 ? CellStep() : 32;
  scrollPos += sign * by;
  if (scrollPos > maxScroll) scrollPos = maxScroll;
  if (scrollPos < 0) scrollPos = 0;
  Layout();
}

int ScrollBoxGizmo::OnWheelUp() {
  Wheel(-1);
  return 0;
}

int ScrollBoxGizmo::OnWheelDown() {
  Wheel(1);
  return 0;
}

int ScrollBoxGizmo::ThumbHeight() const { return thumbPicture ? thumbPicture->height : 0; }

int ScrollBoxGizmo::ThumbY() const {
  if (maxScroll <= 0) return py[6];
  // With a track from 100 to 300, a thumb of 20 and scrollPos at half of maxScroll, the thumb is
  // drawn at 100 + 90 = 190.
  return py[6] + (int)((float)scrollPos / (float)maxScroll * (float)(py[7] - py[6] - ThumbHeight()));
}

int ScrollBoxGizmo::Tick() {
  hovering = false;
  int mx = 0, my = 0;
  if (manager) {
    manager->GetMousePos(&mx, &my);
    holdTime += manager->GetFrameTime();
  }
  for (int j = 0; j < (int)items.size(); j++) {
    ScrollBoxItem *i = items[(size_t)j];
    if (mx >= i->x && mx <= i->x + i->GetWidth() && my >= i->y && my <= i->y + i->GetHeight()) {
      hoveredItem = j;
      hovering = true;
      captions[2] = i->GetName();
      break;
    }
  }
  if (pressed) {
    if (state == SCROLLBOX_BACK_HELD || state == SCROLLBOX_FORWARD_HELD) {
      // OnPress has already made one step and zeroed holdTime; past the delay each tick makes
      // another.
      if (holdTime > repeatDelay) {
        if (state == SCROLLBOX_BACK_HELD)
          ScrollBack(-1);
        else
          ScrollForward(-1);
      }
    } else if (draggingThumb) {
      const int track = py[7] - ThumbHeight() - py[6];
      scrollPos = track > 0 ? (int)((float)(my - py[6]) / (float)track * (float)maxScroll) : 0;
      if (scrollPos < 0) scrollPos = 0;
      if (scrollPos > maxScroll) scrollPos = maxScroll;
      // Snaps down to a row start: 130 with a cell of 50 becomes 100.
      if (scrollMode == 1 && CellStep() > 0) scrollPos = scrollPos / CellStep() * CellStep();
      Layout();
    }
  }
  OnScrollTick();
  return 0;
}

int ScrollBoxGizmo::OnPress() {
  if (disabled) return 0;
  pressed = true;
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  auto inside = [&](int a, int b) { return x > px[a] && x < px[b] && y > py[a] && y < py[b]; };
  auto within = [&](int a, int b) { return x >= px[a] && x <= px[b] && y >= py[a] && y <= py[b]; };
  if (inside(6, 7)) draggingThumb = true;
  if (boxState != SCROLLBOX_NOTHING) {
    if (within(0, 1)) {
      boxState = SCROLLBOX_BACK_HELD;
      ScrollBack(-1);
      holdTime = 0.0f;
    } else if (within(2, 3)) {
      boxState = SCROLLBOX_FORWARD_HELD;
      ScrollForward(-1);
      holdTime = 0.0f;
    }
    Layout();
  }
  // hoveredItem comes from the last Tick, so a press in a gap picks the item hovered last, or -1
  // if none was yet.
  if (inside(4, 5)) selectedItem = hoveredItem;
  SetState(boxState);
  OnPressed();
  return 0;
}

int ScrollBoxGizmo::OnRelease() {
  pressed = draggingThumb = false;
  if (boxState != SCROLLBOX_NOTHING) {
    boxState = SCROLLBOX_IDLE;
    SetState(SCROLLBOX_IDLE);
  }
  OnReleased();
  return 0;
}

void ScrollBoxGizmo::DrawHighlight(GuiSurface *picture, int x, int y) {
  if (highlightsEnabled && showSelection && selectionPicture && picture)
    DrawImage(picture, x, y, picture->width, picture->height);
}

int ScrollBoxGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  // Highlights are drawn before the items and so lie under them.
  if (ScrollBoxItem *s = GetSelectedItem())
    if (s->visible) DrawHighlight(selectionPicture, s->x, s->y);
  if (hovering && hoverPicture && hoveredItem >= 0 && hoveredItem < (int)items.size()) {
    ScrollBoxItem *h = items[(size_t)hoveredItem];
    if (h->visible) DrawHighlight(hoverPicture, h->x, h->y);
  }
  for (ScrollBoxItem *i : items) {
    i->clipTop = py[4];
    i->clipBottom = py[5];
    i->clipLeft = px[4];
    i->clipRight = px[5];
    if (i->visible) i->DrawAtPosition();
  }
  if (boxState != SCROLLBOX_NOTHING && thumbPicture)
    DrawImage(thumbPicture, px[6], ThumbY(), thumbPicture->width, thumbPicture->height);
  return 0;
}

}  // namespace ktrn
