/*
 * Keeps a list of text rows as child gizmos, draws the ones in view and turns the mouse into a
 * selection or a scroll position. A row's index is its place in the child list, counted from 0,
 * while SelectRow counts from 1. UpdateLayout derives row height, visible rows, scroll limit and
 * thumb track, and DrawRows repeats it at each draw, so rows may be added without it. Scrolling
 * moves firstVisibleRow and ThumbFromRows sets the thumb to match; a dragged thumb goes the other
 * way through RowsFromThumb. Selections made through SelectRow or a press reach OnRowSelected by
 * way of ReportRow.
 */
#include "gui/selectboxgizmo.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/str.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "gui/textgizmo.h"
#include "shell/config.h"

namespace ktrn {

namespace {

// The index is the tag number LogoX works with: 0 left, 1 right, 2 centred. The closing bracket
// keeps the first from matching inside the others.
const char *const kLogoTags[3] = {"<LOGO>", "<LOGO_RIGHT>", "<LOGO_CENTER>"};

// Whole-word number (decimal) of a text, 0 when none.
int Number(const std::string &s) { return atoi(s.c_str()); }

bool StartsWithKey(const std::string &text, const char *key) {
  const size_t n = strlen(key);
  // The tab must follow at once, so key 12 does not match a row that starts with 123, nor a row
  // that is just 12 without a tab.
  return text.size() > n && strncmp(text.c_str(), key, n) == 0 && text[n] == '\t';
}

}  // namespace

// Empty columns are skipped without being counted, as the rows do when drawn: in a text of a, two
// tabs and b, column 1 is b. A piece that is too long is cut to size - 1; on false, out is
// untouched.
bool SelectColumnText(const char *text, int column, char *out, int size) {
  if (!text || column < 0 || !out || size <= 0) return false;
  int index = 0;
  const char *p = text;
  while (*p) {
    const char *end = strchr(p, '\t');
    const size_t n = end ? (size_t)(end - p) : strlen(p);
    if (n > 0) {
      if (index == column) {
        const size_t copy = n < (size_t)size - 1 ? n : (size_t)size - 1;
        memcpy(out, p, copy);
        out[copy] = 0;
        return true;
      }
      index++;
    }
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Rows

int SelectBoxRow::ParseColumns(const char *spec, int offsets[SELECT_COLUMNS], int aligns[SELECT_COLUMNS],
                               int gaps[SELECT_COLUMNS]) {
  char text[SELECT_SPEC + 1];
  SafeCopy(text, spec ? spec : "");
  int count = 0;
  char *save = nullptr;
  // The spec "0 120R8 200c" gives offsets 0, 120, 200, alignments 1, 3, 2 and gaps 0, 8, 0. Words
  // past SELECT_COLUMNS are ignored.
  for (char *word = strtok_r(text, " ", &save); word && count < SELECT_COLUMNS; word = strtok_r(nullptr, " ", &save)) {
    char *after = nullptr;
    offsets[count] = (int)strtol(word, &after, 10);
    aligns[count] = 1;
    gaps[count] = 0;
    if (after && *after) {
      const char letter = *after;
      if (letter == 'C' || letter == 'c') aligns[count] = 2;
      if (letter == 'R' || letter == 'r') aligns[count] = 3;
      gaps[count] = atoi(after + 1);
    }
    count++;
  }
  return count;
}

int SelectBoxRow::LogoTag(std::string *name) const {
  if (plain) return -1;
  const std::string &text = captions[0];
  int found = -1;
  size_t at = std::string::npos;
  // "<LOGO_RIGHT>" wins over "<LOGO_CENTER>", which wins over "<LOGO>".
  for (int tag : {0, 2, 1}) {
    const size_t p = text.find(kLogoTags[tag]);
    if (p == std::string::npos) continue;
    // There is no break: a later match overwrites an earlier one, so the order of the list
    // decides.
    found = tag;
    at = p + strlen(kLogoTags[tag]);
  }
  if (found < 0) return -1;
  if (name) {
    std::string rest = text.substr(at);
    const size_t stop = rest.find_first_of("<\t");
    if (stop != std::string::npos) rest.resize(stop);
    *name = rest;
  }
  return found;
}

int SelectBoxRow::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager) return 0;
  // Without an attribute set the font already in force stays, which is why DrawRows sets one
  // before it draws a row.
  if (attributeSet) {
    manager->SetFont(GetFont1Name());
    if (AnimFrame *f = GetFrameForState(0))
      if (f->surface) DrawImage(f->surface, left, top, f->right - f->left, f->bottom - f->top);
  }
  int offsets[SELECT_COLUMNS], aligns[SELECT_COLUMNS], gaps[SELECT_COLUMNS];
  const int specCount = ParseColumns(captions[1].c_str(), offsets, aligns, gaps);
  char text[SELECT_ROW_TEXT + 1];
  SafeCopy(text, captions[0].c_str());
  std::vector<std::string> columns;
  for (char *p = text; columns.size() < SELECT_COLUMNS;) {
    char *end = strchr(p, '\t');
    if (end) *end = 0;
    if (*p) columns.push_back(p);
    if (!end) break;
    p = end + 1;
  }
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  for (size_t j = 0; j < columns.size(); j++) {
    const int offset = (int)j < specCount ? offsets[j] : 0;
    const int start = left + offset;
    const int nextOffset = (int)j + 1 < specCount ? offsets[j + 1] : 0;
    const bool last = j + 1 == columns.size() || nextOffset < 1;
    // With left 100, right 400 and the spec "0R8 120", the first cell runs from 100 to 212 and the
    // second from 220 to 400. A following offset that is missing or below 1 lets the cell run to
    // the right edge.
    const int end = last ? right : left + nextOffset - ((int)j < specCount ? gaps[j] : 0);
    if (end < start) return -1;
    // For -1, and from the fifth column on, the font in force carries over, be it the row's or one
    // set for an earlier column.
    if (j < 4 && columnFonts[j] != -1) manager->SetFont(columnFonts[j] == 2 ? font2.c_str() : font.c_str());
    TextGizmo cell((int)j < specCount ? aligns[j] : 1, end - start);
    cell.manager = manager;
    cell.layer = layer;
    cell.page = page;
    cell.translate = translate;
    cell.SetRect(top, bottom, start, end);
    cell.captions[0] = columns[j];
    int t = top, b = bottom, l = start, r = end;
    cell.DrawContent(t, b, l, r);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The box

const char *SelectBoxGizmo::GetAssetArchivePath(char *buffer, int size) {
  if (!buffer || size <= 0) return "";
  std::string path = config.optionsDir.Get();
  path += "ListAssets.ZEK";
  SafeCopy(buffer, path.c_str(), (size_t)size - 1);
  return buffer;
}

// Walks the list from the front, so the cost grows with n; past the end it gives null. The cast
// needs the box's children to be SelectBoxRow objects.
SelectBoxRow *SelectBoxGizmo::GetRow(int n) const {
  if (n < 0) return nullptr;
  Gizmo *g = firstChild;
  for (int i = 0; g && i < n; i++) g = g->nextSibling;
  return static_cast<SelectBoxRow *>(g);
}

int SelectBoxGizmo::AddRow(const char *text, const char *columnSpec, const char *font, const char *data, bool atFront,
                           const char *font2, int f0, int f1, int f2, int f3) {
  rowSpacing = atoi(captions[2].c_str());
  if (!text) return -1;
  SelectBoxRow *row = new SelectBoxRow;
  row->captions[0] = text;
  row->captions[1] = columnSpec ? columnSpec : captions[1];
  row->font = font ? font : "";
  row->data = data ? data : "";
  if (font2) row->font2 = font2;
  const int fonts[4] = {f0, f1, f2, f3};
  for (int i = 0; i < 4; i++) row->columnFonts[i] = (int8_t)fonts[i];
  AddChild(row, atFront);
  TrimRows();
  OnRowAdded(text);
  return 0;
}

int SelectBoxGizmo::AddPlainRow(const char *text, const char *columnSpec, const char *font, const char *data,
                                bool atFront, const char *font2, int f0, int f1, int f2, int f3) {
  if (AddRow(text, columnSpec, font, data, atFront, font2, f0, f1, f2, f3) != 0) return -1;
  // The row just linked is the first or the last.
  SelectBoxRow *row = atFront ? GetRow(0) : GetRow(childCount - 1);
  // A plain row's text is shown as it is, since LogoTag does not look for tags in it.
  if (row) row->plain = true;
  return 0;
}

int SelectBoxGizmo::AddWrappedText(const char *text, const char *font, bool plain) {
  if (!text) return -1;
  if (!manager) return 0;
  const char *useFont = font ? font : GetFont1Name();
  manager->SetFont(useFont ? useFont : "");
  const int from = GetAnchorX(2) >= 0 ? GetAnchorX(2) : left + textMargin;
  const int to = GetAnchorX(3) >= 0 ? GetAnchorX(3) : AnchorX() - textMargin;
  const int width = to - from;
  std::string rest = text;
  for (int guard = 0; guard < 10000; guard++) {
    int w = 0, h = 0;
    manager->MeasureText(rest.c_str(), &w, &h, false);
    if (w <= width || rest.empty()) break;
    std::string piece = rest.substr(0, 2047);
    while (piece.size() > 1) {
      manager->MeasureText(piece.c_str(), &w, &h, false);
      if (w <= width) break;
      // Cuts at the last blank before the final character, so "red green blue" shrinks to "red
      // green" and then "red". A word without a blank loses one character at a time, down to one,
      // so that each pass takes something off rest.
      const size_t blank = piece.find_last_of(' ', piece.size() - 2);
      if (blank != std::string::npos && blank > 0)
        piece.resize(blank);
      else
        piece.pop_back();
      while (piece.size() > 1 && piece.back() == ' ') piece.pop_back();
    }
    if (plain)
      AddPlainRow(piece.c_str(), nullptr, useFont, nullptr, false);
    else
      AddRow(piece.c_str(), nullptr, useFont, nullptr, false, nullptr, -1, -1, -1, -1);
    size_t next = piece.size();
    while (next < rest.size() && rest[next] == ' ') next++;
    rest = rest.substr(next);
  }
  if (!rest.empty()) {
    if (plain)
      AddPlainRow(rest.c_str(), nullptr, useFont, nullptr, false);
    else
      AddRow(rest.c_str(), nullptr, useFont, nullptr, false, nullptr, -1, -1, -1, -1);
  }
  UpdateLayout();
  return 0;
}

void SelectBoxGizmo::ClearRows() {
  while (firstChild) {
    Gizmo *g = RemoveChild(firstChild);
    delete g;
  }
  childCount = 0;
  selectedRow = -1;
  if (logoSurface && manager && logoSurface->name) manager->ReleaseSurfaceImage(logoSurface->name);
  logoSurface = nullptr;
}

void SelectBoxGizmo::TrimRows() {
  // A negative maxRows means no limit. Rows go from the front and the selection moves down with
  // them: with 4 rows, a limit of 3 and row 2 selected, row 1 is selected afterwards, still the
  // same gizmo. If row 0 was the selected one, -1 is left.
  while (maxRows >= 0 && childCount > maxRows && firstChild) {
    Gizmo *g = RemoveChild(firstChild);
    delete g;
    if (selectedRow >= 0) selectedRow--;
  }
}

int SelectBoxGizmo::RemoveRowByText(const char *text) {
  if (!text) return -1;
  int index = -1;
  if (FindRowByText(text, &index)) {
    delete RemoveChild(GetRow(index));
    // Picks the first row and reports it; in a box that is now empty it clears the selection.
    SelectRow(1, false);
  }
  return 0;
}

int SelectBoxGizmo::RemoveRowByKey(const char *key) {
  if (!key) return -1;
  int index = -1;
  if (FindRowByKey(key, &index)) {
    delete RemoveChild(GetRow(index));
    SelectRow(1, false);
  }
  return 0;
}

// Replaces the whole text, key included, in all matching rows, so the new text has to begin with
// the key and a tab to be found again.
void SelectBoxGizmo::ReplaceRowTextByKey(const char *key, const char *text) {
  if (!key || !text) return;
  for (Gizmo *g = firstChild; g; g = g->nextSibling)
    if (StartsWithKey(g->captions[0], key)) g->captions[0] = text;
  UpdateLayout();
}

const char *SelectBoxGizmo::GetRowText(int n) const {
  SelectBoxRow *r = GetRow(n);
  return r ? r->captions[0].c_str() : nullptr;
}

const char *SelectBoxGizmo::GetRowFont(int n) const {
  SelectBoxRow *r = GetRow(n);
  return r ? r->font.c_str() : "";
}

bool SelectBoxGizmo::SetRowFont(int n, const char *name) {
  SelectBoxRow *r = GetRow(n);
  if (!r) return false;
  r->font = name ? name : "";
  return true;
}

bool SelectBoxGizmo::FindRowByText(const char *text, int *index) const {
  if (!text) return false;
  int i = 0;
  for (Gizmo *g = firstChild; g; g = g->nextSibling, i++)
    if (CompareNoCase(g->captions[0].c_str(), text) == 0) {
      if (index) *index = i;
      return true;
    }
  return false;
}

bool SelectBoxGizmo::FindRowByKey(const char *key, int *index) const {
  if (!key) return false;
  int i = 0;
  for (Gizmo *g = firstChild; g; g = g->nextSibling, i++)
    if (StartsWithKey(g->captions[0], key)) {
      if (index) *index = i;
      return true;
    }
  return false;
}

void SelectBoxGizmo::ReportRow(int index) {
  SelectBoxRow *r = GetRow(index);
  if (!r) return;
  // The pointers lead into the row, so a handler must copy what it wants to keep past the row's
  // removal.
  OnRowSelected(r->captions[0].c_str(), r->captions[1].c_str(), r->font.c_str(), r->data.c_str());
}

int SelectBoxGizmo::SelectRow(int n, bool scrollIntoView) {
  // Counting from 1 lets 0 clear the selection; clearing it is not reported.
  if (n <= 0 || n > childCount) {
    selectedRow = -1;
    return -1;
  }
  selectedRow = n - 1;
  // With firstVisibleRow 5 and 10 visible rows, rows 5 to 14 stay put and row 15 becomes the
  // first. UpdateLayout has to run before ThumbFromRows, as it may pull firstVisibleRow back to
  // maxFirstRow.
  if (scrollIntoView && (selectedRow < firstVisibleRow || selectedRow >= firstVisibleRow + visibleRows)) {
    firstVisibleRow = selectedRow;
    UpdateLayout();
    ThumbFromRows();
  }
  ReportRow(selectedRow);
  return 0;
}

int SelectBoxGizmo::SelectRowByText(const char *text, bool scrollIntoView) {
  int index = -1;
  if (!FindRowByText(text, &index)) return -1;
  return SelectRow(index + 1, scrollIntoView);
}

const char *SelectBoxGizmo::GetSelectedText() const { return selectedRow >= 0 ? GetRowText(selectedRow) : nullptr; }

const char *SelectBoxGizmo::GetSelectedData() const {
  SelectBoxRow *r = selectedRow >= 0 ? GetRow(selectedRow) : nullptr;
  return r ? r->data.c_str() : nullptr;
}

const char *SelectBoxGizmo::GetSelectedColumnText(int column) {
  const char *text = GetSelectedText();
  if (!text || !SelectColumnText(text, column, columnText, sizeof columnText)) return nullptr;
  return columnText;
}

void SelectBoxGizmo::SortRows(int type, int column) {
  const int selectedBefore = selectedRow;
  Gizmo *selected = selectedBefore >= 0 ? GetRow(selectedBefore) : nullptr;
  std::vector<Gizmo *> remaining;
  for (Gizmo *g = firstChild; g; g = g->nextSibling) remaining.push_back(g);
  // Each row's key is worked out once: the column's text (the whole row for column -1), its
  // number for the numeric orders and its upper-cased form for the text orders. A row without
  // that column never beats the candidate; as the first candidate it counts as an empty key.
  struct Key {
    bool valid;
    int number;
    std::string upper;
  };
  std::vector<Key> keys;
  keys.reserve(remaining.size());
  for (Gizmo *g : remaining) {
    Key k{true, 0, std::string()};
    if (column < 0) {
      k.upper = g->captions[0];
    } else {
      char piece[256];
      if (SelectColumnText(g->captions[0].c_str(), column, piece, sizeof piece))
        k.upper = piece;
      else
        k.valid = false;
    }
    // atoi reads a leading number, so 12 MB counts as 12 and a word as 0.
    k.number = Number(k.upper);
    for (char &c : k.upper) c = (char)toupper((unsigned char)c);
    keys.push_back(std::move(k));
  }
  // Comparing upper-cased texts byte by byte orders them as the case-blind comparison does.
  auto beats = [type](const Key &k, const Key &best) {
    switch (type) {
      case 0: return k.number < best.number;
      case 1: return k.number > best.number;
      case 2: return strcmp(k.upper.c_str(), best.upper.c_str()) < 0;
      case 3: return strcmp(k.upper.c_str(), best.upper.c_str()) > 0;
      default: return false;
    }
  };
  std::vector<size_t> order(remaining.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::vector<Gizmo *> sorted;
  sorted.reserve(remaining.size());
  const Key empty{true, 0, std::string()};
  // A selection sort that keeps the order of equal keys: the candidate is replaced only by a
  // row whose key beats it.
  while (!order.empty()) {
    size_t best = 0;
    // In a text sort upwards nothing is less than an empty key, so such a row keeps its turn;
    // downwards any non-empty key passes it.
    const Key *bestKey = keys[order[0]].valid ? &keys[order[0]] : &empty;
    for (size_t i = 1; i < order.size(); i++) {
      const Key &k = keys[order[i]];
      if (k.valid && beats(k, *bestKey)) {
        best = i;
        bestKey = &k;
      }
    }
    sorted.push_back(remaining[order[best]]);
    order.erase(order.begin() + (long)best);
  }
  firstChild = nullptr;
  // Linking from the back makes the last row end the list with null. The same gizmos are relinked,
  // so pointers to rows stay valid.
  for (size_t i = sorted.size(); i-- > 0;) {
    sorted[i]->nextSibling = firstChild;
    firstChild = sorted[i];
  }
  selectedRow = -1;
  if (selected) {
    int i = 0;
    for (Gizmo *g = firstChild; g; g = g->nextSibling, i++)
      if (g == selected) SelectRow(i + 1, false);
  }
}

void SelectBoxGizmo::ThumbFromRows() {
  // Row 5 of a limit of 20 on a track of 100 puts the thumb at 25; adding 0.5 rounds to the
  // nearest pixel.
  thumbPos = maxFirstRow > 0 ? (int)((float)firstVisibleRow / (float)maxFirstRow * (float)trackLength + 0.5f) : 0;
}

// The reverse of ThumbFromRows, rounded to a whole row: on the same track, 26 gives row 5. The
// dragged thumb keeps its 26, since OnHeld does not call ThumbFromRows.
void SelectBoxGizmo::RowsFromThumb() {
  firstVisibleRow =
      trackLength > 0 && maxFirstRow > 0 ? (int)((float)thumbPos / (float)trackLength * (float)maxFirstRow + 0.5f) : 0;
}

void SelectBoxGizmo::UpdateLayout() {
  rowHeight = 0;
  if (manager) {
    manager->SetFont(GetFont1Name() ? GetFont1Name() : "");
    int w = 0, h = 0;
    manager->MeasureText("Ttgjz", &w, &h, true);
    rowHeight = h;
  }
  // Cleared before the early return, so that a box without a font height has no visible rows and
  // nothing to scroll.
  rowsAreaHeight = visibleRows = maxFirstRow = thumbHeight = trackLength = 0;
  if (rowHeight < 1) return;
  rowsTop = 0;
  rowCharEstimate = (right - left) / 40 + 2;
  rowsAreaHeight = bottom - top;
  int x2 = -1, y2 = -1, x3 = -1, y3 = -1;
  GetAnchor(2, &x2, &y2);
  GetAnchor(3, &x3, &y3);
  if (y2 > 0 && y3 > 0) {
    rowsAreaHeight = y3 - y2;
    rowsTop = y2 - top;
  }
  if (x2 > 0) textMargin = x2 - left;
  if (!heading.empty()) {
    rowsTop += rowHeight + rowSpacing;
    rowsAreaHeight -= rowHeight + rowSpacing;
    if (rowsAreaHeight < 0) rowsAreaHeight = 0;
  }
  // With an area of 190, rows of 18 and a spacing of 2, 9 rows are visible, and 30 rows give a
  // maxFirstRow of 21.
  visibleRows = rowHeight + rowSpacing > 0 ? rowsAreaHeight / (rowHeight + rowSpacing) : 0;
  maxFirstRow = childCount - visibleRows > 0 ? childCount - visibleRows : 0;
  if (AnimFrame *thumb = GetFrameForState(3)) thumbHeight = thumb->bottom - thumb->top;
  trackLength = Anchor2Y() - thumbHeight - AnchorY();
  if (trackLength < 0) trackLength = 0;
  // Removing rows can leave firstVisibleRow past the new limit. It is clamped first and carries
  // the thumb along; the thumb check below then covers a track that has become shorter.
  if (firstVisibleRow < 0 || firstVisibleRow > maxFirstRow) {
    firstVisibleRow = firstVisibleRow < 0 ? 0 : maxFirstRow;
    ThumbFromRows();
  }
  if (thumbPos < 0 || thumbPos > trackLength) {
    thumbPos = thumbPos < 0 ? 0 : trackLength;
    RowsFromThumb();
  }
}

void SelectBoxGizmo::SetHeading(const std::string &names) {
  if (heading == names) return;
  heading = names;
  UpdateLayout();
}

void SelectBoxGizmo::ScrollUp() {
  if (firstVisibleRow > 0) firstVisibleRow--;
  // UpdateLayout comes first, since ThumbFromRows reads its maxFirstRow and trackLength.
  UpdateLayout();
  ThumbFromRows();
}

void SelectBoxGizmo::ScrollDown() {
  if (firstVisibleRow < maxFirstRow) firstVisibleRow++;
  UpdateLayout();
  ThumbFromRows();
}

void SelectBoxGizmo::PageUp() {
  firstVisibleRow -= visibleRows;
  if (firstVisibleRow < 0) firstVisibleRow = 0;
  UpdateLayout();
  ThumbFromRows();
}

void SelectBoxGizmo::PageDown() {
  firstVisibleRow += visibleRows;
  if (firstVisibleRow > maxFirstRow) firstVisibleRow = maxFirstRow;
  UpdateLayout();
  ThumbFromRows();
}

int SelectBoxGizmo::RowAtY(int y) const {
  if (rowHeight <= 0 || y <= top || y >= bottom) return -1;
  // With top 100, rowsTop 20, a step of 20 and firstVisibleRow 5, y 165 gives 45 / 20 = 2 and so
  // row 7. The clamps send a click on the heading to the first visible row and one below the last
  // row to the last; an empty box gives -1.
  int row = (y - rowsTop - top) / (rowHeight + rowSpacing) + firstVisibleRow;
  if (row < firstVisibleRow) row = firstVisibleRow;
  if (row > firstVisibleRow + visibleRows - 1) row = firstVisibleRow + visibleRows - 1;
  if (row > childCount - 1) row = childCount - 1;
  return row;
}

int SelectBoxGizmo::OnPress() {
  if (disabled) return 0;
  upPressed = downPressed = thumbDragged = false;
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  // Right of AnchorX lies the scroll bar: up arrow above AnchorY, down arrow from Anchor2Y on,
  // track between. A box without anchor 1 takes the press as one on a row.
  if (GetAnchorX(1) >= 0 && x > AnchorX() && x <= right) {
    if (y < AnchorY()) {
      upPressed = true;
      ScrollUp();
    } else if (y >= Anchor2Y()) {
      downPressed = true;
      ScrollDown();
    } else if (thumbHeight > 0) {
      const int thumbTop = AnchorY() + thumbPos;
      if (y < thumbTop)
        PageUp();
      else if (y > thumbTop + thumbHeight)
        PageDown();
      else
        thumbDragged = true;
    }
  } else {
    if (!selectable) {
      SetState(0);
      return -1;
    }
    if (rowHeight > 0) {
      selectedRow = RowAtY(y);
      if (selectedRow != -1) ReportRow(selectedRow);
    }
  }
  SetState(upPressed ? 1 : downPressed ? 2 : 0);
  return OnPressed();
}

int SelectBoxGizmo::OnHeld() {
  holdTime = manager ? manager->GetHeldTime() : 0.0f;
  int y = 0;
  if (manager) manager->GetMousePos(nullptr, &y);
  if (thumbDragged && maxFirstRow > 0) {
    // Centres the thumb on the cursor: y 150, a thumb of 20 and a track from 100 give 40. The
    // lower clamp comes last, so a negative limit still ends at 0.
    thumbPos = y - thumbHeight / 2 - AnchorY();
    const int limit = Anchor2Y() - thumbHeight - AnchorY();
    if (thumbPos > limit) thumbPos = limit;
    if (thumbPos < 0) thumbPos = 0;
    RowsFromThumb();
  }
  // OnPress has made the first step; past this hold time each call scrolls one more row.
  if (holdTime > 0.25f) {
    if (upPressed) ScrollUp();
    if (downPressed) ScrollDown();
  }
  return 0;
}

int SelectBoxGizmo::OnRelease() {
  upPressed = downPressed = thumbDragged = false;
  SetState(0);
  holdTime = 0.0f;
  return OnReleased();
}

bool SelectBoxGizmo::IsBareTitle(const std::string &name) {
  // The name comes from row text, so one with a separator, a colon or two dots in a row is refused
  // before it reaches the loader, and so is an empty one.
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

GuiSurface *SelectBoxGizmo::LoadLogo(const std::string &name, int cutTop, int cutBottom) {
  if (!manager || !IsBareTitle(name)) return nullptr;
  char path[512];
  GetAssetArchivePath(path, sizeof path);
  MasFile *archive = nullptr;
  const bool open = GuiRenderer::OpenArchive(path, &archive) == 0 && archive;
  // A missing or broken picture draws nothing: the surface is loaded without the fatal report.
  manager->RemoveSurface(name.c_str());
  // The surface of this name was dropped just above because the cuts may differ from the last
  // call; pointers from earlier calls with the name should not be used after this.
  GuiSurface *s = manager->LoadSurface(name.c_str(), false, true, true, 0, cutTop, 0, cutBottom);
  if (s && !s->image) s = nullptr;
  if (open) GuiRenderer::CloseArchive(archive);
  return s;
}

int SelectBoxGizmo::LogoX(int tag, int width) const {
  const int x3 = GetAnchorX(3);
  int x = left + textMargin;
  // With left 100, margin 10, anchor 3 at 400 and width 80, x is 110 on the left, 330 on the right
  // and 220 centred.
  if (tag == 1) x += x3 - left - width;
  if (tag == 2) x += (x3 - left) / 2 - width / 2;
  return x;
}

int SelectBoxGizmo::DrawRows(int &top_, int &bottom_, int &left_, int &right_) {
  UpdateLayout();
  if (rowHeight <= 0 || rowsAreaHeight <= 0) return -1;
  int textEdge = right;
  if (GetAnchorX(3) >= 0)
    textEdge = GetAnchorX(3);
  else if (AnchorX() >= 0)
    textEdge = AnchorX();
  bool first = true;
  if (!heading.empty()) {
    // The column names in the rows' columns, one row above the first.
    SelectBoxRow names;
    names.manager = manager;
    names.layer = layer;
    names.page = page;
    names.translate = true;
    names.captions[0] = heading;
    names.captions[1] = captions[1];
    const char *font = attributeSet ? attributeSet->GetFont(3) : nullptr;
    manager->SetFont(font ? font : (GetFont1Name() ? GetFont1Name() : ""));
    const int y = top + rowsTop - (rowHeight + rowSpacing);
    names.SetRect(y, y + rowHeight, left + textMargin, textEdge - textMargin);
    int t = 0, b = 0, l = 0, r = 0;
    names.DrawContent(t, b, l, r);
    top_ = t, bottom_ = b, left_ = l, right_ = r;
    first = false;
  }
  for (int k = 0; k < visibleRows; k++) {
    SelectBoxRow *row = GetRow(firstVisibleRow + k);
    if (!row) break;
    const int index = firstVisibleRow + k;
    const int y = top + rowsTop + k * (rowHeight + rowSpacing);
    std::string logo;
    const int tag = row->LogoTag(&logo);
    if (tag >= 0) {
      logoSurface = LoadLogo(logo, 0, 0);
      // A picture that reaches past anchor 3 is loaded again with the overhang cut off: y 300,
      // height 128 and an edge at 400 give a cut of 28.
      if (logoSurface && GetAnchorY(3) >= 0 && y + logoSurface->height > GetAnchorY(3))
        logoSurface = LoadLogo(logo, 0, y + logoSurface->height - GetAnchorY(3));
      if (logoSurface)
        DrawImage(logoSurface, LogoX(tag, logoSurface->width), y, logoSurface->width, logoSurface->height);
      continue;
    }
    if (index == selectedRow)
      if (AnimFrame *bar = GetFrameForState(4)) {
        // A bar of 24 on a row of 18 starts 3 above it, so it is centred.
        const int barH = bar->bottom - bar->top;
        if (bar->surface)
          DrawImage(bar->surface, GetAnchorX(2), y - abs(barH - rowHeight) / 2, bar->right - bar->left, barH);
      }
    // The selected row's own font gives way to font 1 of the attribute set; other rows fall back
    // to the box's font if theirs does not load.
    if (index == selectedRow) {
      manager->SetFont(attributeSet ? attributeSet->GetFont(1) : "");
    } else if (!row->font.empty() && manager->LoadFont(row->font.c_str()) && manager->HasFont(row->font.c_str())) {
      manager->SetFont(row->font.c_str());
    } else {
      manager->SetFont(GetFont1Name() ? GetFont1Name() : "");
    }
    row->translate = rowTranslate;
    row->SetRect(y, y + rowHeight, left + textMargin, textEdge - textMargin);
    int t = 0, b = 0, l = 0, r = 0;
    row->DrawContent(t, b, l, r);
    if (first) {
      top_ = t, bottom_ = b, left_ = l, right_ = r;
      first = false;
    } else {
      if (t < top_) top_ = t;
      if (b > bottom_) bottom_ = b;
      if (l < left_) left_ = l;
      if (r > right_) right_ = r;
    }
  }
  return 0;
}

int SelectBoxGizmo::DrawScrolledLogos(int &, int &, int &, int &) {
  for (int i = 0; i < firstVisibleRow && i < childCount; i++) {
    SelectBoxRow *row = GetRow(i);
    std::string logo;
    const int tag = row ? row->LogoTag(&logo) : -1;
    if (tag < 0) continue;
    // With firstVisibleRow 5, a logo at row 2 and a step of 20, space is 40: a picture of 40 or
    // less is skipped, a taller one is loaded with a top cut of 40 and drawn where the rows begin.
    const int space = (firstVisibleRow - i - 1) * (rowHeight + rowSpacing);
    GuiSurface *whole = LoadLogo(logo, 0, 0);
    if (!whole || whole->height <= space) continue;
    // Read now, since the second LoadLogo removes the surface of that name before loading it
    // again.
    const int width = whole->width;
    logoSurface = LoadLogo(logo, space, 0);
    if (logoSurface) DrawImage(logoSurface, LogoX(tag, width), top + rowsTop, logoSurface->width, logoSurface->height);
  }
  return 0;
}

int SelectBoxGizmo::DrawList(int &top_, int &bottom_, int &left_, int &right_) {
  if (maxFirstRow > 0)
    if (AnimFrame *thumb = GetFrameForState(3)) {
      int y = AnchorY() + thumbPos;
      if (y > bottom - thumbHeight) y = bottom - thumbHeight;
      if (y < top) y = top;
      const int w = thumb->right - thumb->left;
      if (thumb->surface) DrawImage(thumb->surface, AnchorX(), y, w, thumbHeight);
      top_ = y, bottom_ = y + thumbHeight, left_ = AnchorX(), right_ = AnchorX() + w;
    }
  // An inside-out rectangle, so that if DrawRows stops early the merge below does not widen the
  // thumb's bounds.
  int t = MENU_HEIGHT, b = 0, l = MENU_WIDTH, r = 0;
  DrawScrolledLogos(t, b, l, r);
  DrawRows(t, b, l, r);
  if (t < top_) top_ = t;
  if (b > bottom_) bottom_ = b;
  if (l < left_) left_ = l;
  if (r > right_) right_ = r;
  return 0;
}

int SelectBoxGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager) return 0;
  return DrawList(top_, bottom_, left_, right_);
}

}  // namespace ktrn
