/*
 * Edits the one notes string held in `garage`, keeping no copy of the text or of its layout:
 * BreakLines wraps it afresh whenever lines are needed. The caret and the anchor are byte offsets
 * into that string, with the selection between them, while firstLine is an index into the wrapped
 * lines. Keys arrive through OnChars, which edits through Insert and DeleteRange and then scrolls
 * the caret into view. The mouse runs through OnPress, OnHeld and OnRelease, with pressMode
 * remembering what was grabbed. Refresh sets the line height, text width and thumb range that the
 * wrapping, hit testing and drawing rely on.
 */
#include "screens/setupnotepad.h"

#include <cmath>
#include <cstring>

#include "gamesetup/carsetup.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "input/hwkeyboard.h"

namespace ktrn {

namespace {

// Key codes as OnChars receives them, not characters; a code without a case of its own there is
// turned into a character by KeyCharacter.
enum { NOTE_KEY_BACKSPACE = 14, NOTE_KEY_TAB = 15, NOTE_KEY_RETURN = 28, NOTE_KEY_HOME = 199, NOTE_KEY_UP = 200, NOTE_KEY_PAGE_UP = 201,
       NOTE_KEY_LEFT = 203, NOTE_KEY_RIGHT = 205, NOTE_KEY_END = 207, NOTE_KEY_DOWN = 208, NOTE_KEY_PAGE_DOWN = 209, NOTE_KEY_INSERT = 210,
       NOTE_KEY_DELETE = 211, NOTE_KEY_LEFT_ALT = 32783, NOTE_KEY_ESCAPE = 1 };

const char *Notes() { return garage.notes.Get(); }
int NotesLength() { return (int)strlen(Notes()); }

int SetupnotepadClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Pixel width of the first length bytes in FONT1. Wrapping, hit testing and caret drawing all
// measure through here, so they agree on where a character sits.
int SetupNotepad::TextWidthOf(const char *text, int length) const {
  if (length <= 0) return 0;
  if (!manager) return length * 8;  // no fonts: a fixed pitch
  std::string piece(text, (size_t)length);
  // A line break is measured as a space, just as DrawContent draws it.
  for (char &c : piece)
    if ((unsigned char)c == NOTE_LINE_BREAK) c = ' ';
  int w = 0, h = 0;
  manager->MeasureTextWithFont(GetFont1Name(), piece.c_str(), &w, &h, false);
  return w;
}

// Each pass takes the longest prefix that fits, cuts it after a line break if it holds one, and
// otherwise backs up to a space. Every line takes at least one byte, so the loop ends. Empty notes
// give the single start 0.
std::vector<int> SetupNotepad::BreakLines() const {
  std::vector<int> starts;
  const char *text = Notes();
  const int n = (int)strlen(text);
  const int width = textWidth > 0 ? textWidth : 1;
  int start = 0;
  for (;;) {
    starts.push_back(start);
    if (start >= n) break;
    // The longest prefix that fits, by halving steps.
    int len = 0;
    // Each step is repeated while the text still fits, then halved: a line with room for 45
    // characters grows by 32, 8, 4 and 1. This takes far fewer measurements than adding one
    // character at a time.
    for (int step = 32; step >= 1; step /= 2)
      while (start + len + step <= n && TextWidthOf(text + start, len + step) <= width) len += step;
    // Without this, a box narrower than one character would never advance.
    if (len == 0) len = 1;  // one character always takes its line
    int end = start + len;
    // A line break inside the line ends it just after the break.
    for (int i = start; i < end; i++)
      if ((unsigned char)text[i] == NOTE_LINE_BREAK) {
        end = i + 1;
        break;
      }
    // The line ends by width, so it is shortened to just after its last space, which stays on this
    // line. A word with no space before it is cut where the width runs out.
    if (end < n && (unsigned char)text[end - 1] != NOTE_LINE_BREAK) {
      for (int i = end - 1; i > start; i--)
        if (text[i] == ' ') {
          end = i + 1;
          break;
        }
    }
    start = end;
    // A text ending in a line break has an empty last line for the caret.
    if (start >= n && (unsigned char)text[n - 1] != NOTE_LINE_BREAK) break;
  }
  return starts;
}

// The last line starting at or before the offset. An offset equal to a line's start therefore
// belongs to that line, not to the end of the one before.
int SetupNotepad::LineOfOffset(int offset, const std::vector<int> &lines) const {
  int line = 0;
  for (int i = 0; i < (int)lines.size(); i++)
    if (lines[(size_t)i] <= offset) line = i;
  return line;
}

int SetupNotepad::OffsetAt(int x, int y) const {
  const std::vector<int> lines = BreakLines();
  const int textTop = top + margin;
  int line = firstLine + (lineHeight > 0 ? (y - textTop) / lineHeight : 0);
  // Integer division rounds toward zero, so a point just above the text would otherwise count as
  // the first visible line.
  if (y < textTop) line = firstLine - 1;
  line = SetupnotepadClamp(line, 0, (int)lines.size() - 1);
  const char *text = Notes();
  const int n = (int)strlen(text);
  const int start = lines[(size_t)line];
  const int end = line + 1 < (int)lines.size() ? lines[(size_t)line + 1] : n;
  const int px = x - (left + margin);
  for (int i = start; i < end; i++) {
    const int w = TextWidthOf(text + start, i + 1 - start);
    // The first character whose right edge reaches the point decides, and its midpoint picks the
    // side. For a character spanning 10 to 18, a point at 12 gives the offset before it and one at
    // 14 the offset after it.
    if (w >= px) {
      const int before = TextWidthOf(text + start, i - start);
      return (before + w) / 2 > px ? i : i + 1;
    }
  }
  // Past the end of a line that does not end the text: before its last character.
  return end < n ? (end > start ? end - 1 : start) : n;
}

void SetupNotepad::UpdateThumb() {
  const int lines = (int)BreakLines().size();
  if (lines <= 1 || thumbRange <= 0) {
    thumbPos = 0;
    return;
  }
  // Adding half the divisor rounds to the nearest pixel: with a range of 100, 4 lines and
  // firstLine 2, (200 + 1) / 3 gives 67.
  thumbPos = SetupnotepadClamp((thumbRange * firstLine + (lines - 1) / 2) / (lines - 1), 0, thumbRange);
}

// The last line may scroll up to the top of the box. The caret is left alone and can go out of
// view until a key or a page show brings it back.
void SetupNotepad::ScrollLines(int n) {
  const int lines = (int)BreakLines().size();
  firstLine += n;
  if (n > 0 && firstLine > lines - 1) firstLine = lines - 1;
  if (firstLine < 0) firstLine = 0;
  UpdateThumb();
}

void SetupNotepad::KeepCaretVisible() {
  const std::vector<int> lines = BreakLines();
  const int count = (int)lines.size();
  const int l = LineOfOffset(caret, lines), f = firstLine, v = visibleLines > 0 ? visibleLines : 1;
  if (l == f - 1) firstLine = f - 1;
  else if (l < f - 1) firstLine = f - l < v ? f - v : l;
  else if (l == f + v) firstLine = f + 1;
  else if (l > f + v) firstLine = l - f - v + 1 < v ? f + v : l - v + 1;
  // A page up from near the start goes below zero: firstLine 5 less 10 lines would be -5.
  firstLine = SetupnotepadClamp(firstLine, 0, count - 1);
  UpdateThumb();
}

int SetupNotepad::Refresh() {
  caret = anchor = firstLine = 0;
  thumbPos = 0;
  margin = 5;
  if (manager) {
    manager->SetFont(GetFont1Name());
    int w = 0, h = 0;
    manager->MeasureTextWithFont(GetFont1Name(), "Ttgjz", &w, &h, false);
    // When nothing can be measured, the earlier line height stays.
    if (h > 0) lineHeight = h;
  }
  visibleLines = lineHeight > 0 ? (bottom - top - 10) / lineHeight : 1;
  if (visibleLines < 1) visibleLines = 1;
  // The bar takes up width only when state 3, the thumb's picture, has a frame; a width of 0 also
  // makes OnPress treat every click as a text click.
  barWidth = GetFrameForState(3) ? 20 : 0;
  textWidth = right - left - 10 - barWidth;
  const int anchorTop = GetAnchorY(0) >= 0 ? GetAnchorY(0) - top : 0;
  thumbRange = bottom - top - barWidth - anchorTop;
  if (thumbRange < 0) thumbRange = 0;
  return 0;
}

void SetupNotepad::OnPageShow() {
  // The notes are shared through `garage` and may have become shorter than the old caret offset.
  caret = SetupnotepadClamp(caret, 0, NotesLength());
  anchor = caret;
  KeepCaretVisible();
}

// The caret must lie within the notes, since std::string::insert throws past the end. The anchor
// is not moved; OnChars does that afterwards.
void SetupNotepad::Insert(const char *bytes, int length) {
  std::string text = Notes();
  text.insert((size_t)caret, bytes, (size_t)length);
  garage.notes.Assign(text.c_str());
  caret += length;
}

void SetupNotepad::DeleteRange(int from, int to) {
  std::string text = Notes();
  from = SetupnotepadClamp(from, 0, (int)text.size());
  // The lower bound is from, so the erased length cannot be negative.
  to = SetupnotepadClamp(to, from, (int)text.size());
  text.erase((size_t)from, (size_t)(to - from));
  garage.notes.Assign(text.c_str());
  caret = from;
}

bool SetupNotepad::OnChars(const uint16_t *codes, int count) {
  for (int i = 0; i < count && codes; i++) {
    const int code = codes[i];
    const int n = NotesLength();
    // The lines are computed again for each code, as the one before may have changed the text.
    const std::vector<int> lines = BreakLines();
    const int line = LineOfOffset(caret, lines);
    const int column = caret - lines[(size_t)line];
    auto toLine = [&](int l) {
      l = SetupnotepadClamp(l, 0, (int)lines.size() - 1);
      const int start = lines[(size_t)l];
      // The caret stops before the line's last character, because one further is the next line's
      // start. Column 12 moved to a line covering 40 to 47 lands on 47, not 52.
      const int end = l + 1 < (int)lines.size() ? lines[(size_t)l + 1] - 1 : n;
      caret = SetupnotepadClamp(start + column, start, end < start ? start : end);
    };
    const bool selection = anchor != caret;
    switch (code) {
      case NOTE_KEY_BACKSPACE:
        if (selection) DeleteRange(anchor < caret ? anchor : caret, anchor < caret ? caret : anchor);
        else if (caret > 0) DeleteRange(caret - 1, caret);
        break;
      case NOTE_KEY_TAB:
        Insert(" ", 1);
        break;
      case NOTE_KEY_RETURN: {
        const char brk = (char)NOTE_LINE_BREAK;
        Insert(&brk, 1);
        break;
      }
      case NOTE_KEY_UP: toLine(line - 1); break;
      case NOTE_KEY_DOWN: toLine(line + 1); break;
      case NOTE_KEY_PAGE_UP: toLine(line - visibleLines); break;
      case NOTE_KEY_PAGE_DOWN: toLine(line + visibleLines); break;
      case NOTE_KEY_LEFT:
      case NOTE_KEY_LEFT_ALT:
        if (caret > 0) caret--;
        break;
      case NOTE_KEY_RIGHT:
        if (caret < n) caret++;
        break;
      case NOTE_KEY_HOME: caret = 0; break;
      case NOTE_KEY_END: caret = n; break;
      case NOTE_KEY_DELETE:
        if (selection) DeleteRange(anchor < caret ? anchor : caret, anchor < caret ? caret : anchor);
        else if (caret < n) DeleteRange(caret, caret + 1);
        break;
      case NOTE_KEY_ESCAPE:
      case NOTE_KEY_INSERT:
        break;
      default: {
        const int ch = KeyCharacter(code);
        // 255 is left out because that byte in the notes means a line break.
        if (ch <= 0 || ch > 254 || ch < 32) break;
        if (selection) DeleteRange(anchor < caret ? anchor : caret, anchor < caret ? caret : anchor);
        const char c = (char)ch;
        Insert(&c, 1);
        break;
      }
    }
    // After any key the selection collapses to the caret.
    anchor = caret;
  }
  blinkClock = 0.0f;
  garage.modified = 1;
  KeepCaretVisible();
  return true;
}

// Scrolls one page toward the click. If the thumb's centre would pass the click, the thumb is
// centred on it instead, so a held button comes to rest there rather than swinging back and forth.
void SetupNotepad::PageTowardClick() {
  const int lines = (int)BreakLines().size();
  AnimFrame *thumb = GetFrameForState(3);
  const int thumbHeight = thumb ? thumb->bottom - thumb->top : 0;
  const int barTop = GetAnchorY(0) >= 0 ? GetAnchorY(0) : top;
  const int centre = barTop + thumbPos + thumbHeight / 2;
  if (pageClickY == centre) return;
  const bool up = pageClickY < centre;
  ScrollLines(up ? -visibleLines : visibleLines);
  const int newCentre = barTop + thumbPos + thumbHeight / 2;
  if ((up && newCentre < pageClickY) || (!up && newCentre > pageClickY)) {
    thumbPos = SetupnotepadClamp(pageClickY - barTop - thumbHeight / 2, 0, thumbRange);
    // The reverse of UpdateThumb, also rounded: range 100, 11 lines and thumbPos 47 give (470 +
    // 50) / 100 = 5.
    if (thumbRange > 0) firstLine = SetupnotepadClamp(((lines - 1) * thumbPos + thumbRange / 2) / thumbRange, 0, lines - 1);
  }
}

int SetupNotepad::OnPress() {
  if (manager) manager->SetKeyboardFocus(this);
  blinkClock = 0.0f;
  // Starting below zero delays the first repeat: OnHeld repeats lines after 0.625 seconds and
  // pages after 0.75.
  repeatTimer = -0.5f;
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  const int barX = GetAnchorX(0) >= 0 ? GetAnchorX(0) : right - barWidth;
  if (x <= barX || x > right || barWidth == 0) {
    pressMode = 1;
    caret = anchor = OffsetAt(x, y);
  } else if (y < GetAnchorY(0)) {
    pressMode = 2;
    ScrollLines(-1);
  } else if (GetAnchorY(1) >= 0 && y > GetAnchorY(1)) {
    pressMode = 3;
    ScrollLines(1);
  } else {
    AnimFrame *thumb = GetFrameForState(3);
    const int thumbHeight = thumb ? thumb->bottom - thumb->top : 0;
    const int thumbTop = GetAnchorY(0) + thumbPos;
    if (y >= thumbTop && y <= thumbTop + thumbHeight) {
      pressMode = 4;
      // Keeps the grabbed point of the thumb under the cursor while it is dragged.
      thumbDragOffset = y - thumbTop;
    } else {
      pressMode = 5;
      pageClickY = y;
      PageTowardClick();
    }
  }
  SetState(pressMode == 2 ? 1 : pressMode == 3 ? 2 : 0);
  return 0;
}

int SetupNotepad::OnHeld() {
  repeatTimer += manager ? manager->GetFrameTime() : 0.0f;
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  switch (pressMode) {
    case 1:
      // Only the caret follows the mouse; the anchor stays where the press put it, which makes the
      // selection.
      caret = OffsetAt(x, y);
      // Subtracting the interval, rather than clearing the timer, keeps the rate at eight lines a
      // second whatever the frame time.
      while (repeatTimer > 0.125f) {
        repeatTimer -= 0.125f;
        if (y <= top + margin) ScrollLines(-1);
        else if (y >= bottom - margin) ScrollLines(1);
      }
      break;
    case 2:
    case 3:
      while (repeatTimer > 0.125f) {
        repeatTimer -= 0.125f;
        ScrollLines(pressMode == 2 ? -1 : 1);
      }
      break;
    case 4: {
      const int lines = (int)BreakLines().size();
      // The thumb follows the mouse by pixels and firstLine is derived from it; calling
      // UpdateThumb here would make it jump from line to line.
      thumbPos = SetupnotepadClamp(y - thumbDragOffset - GetAnchorY(0), 0, thumbRange);
      if (thumbRange > 0) firstLine = SetupnotepadClamp(((lines - 1) * thumbPos + thumbRange / 2) / thumbRange, 0, lines - 1);
      break;
    }
    case 5:
      while (repeatTimer > 0.25f) {
        repeatTimer -= 0.25f;
        PageTowardClick();
      }
      break;
    default:
      break;
  }
  return 0;
}

int SetupNotepad::OnRelease() {
  pressMode = 0;
  SetState(0);
  return OnReleased();
}

int SetupNotepad::OnWheelUp() {
  ScrollLines(-1);
  return 0;
}

int SetupNotepad::OnWheelDown() {
  ScrollLines(1);
  return 0;
}

int SetupNotepad::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  blinkClock += manager ? manager->GetFrameTime() : 0.0f;
  if (!manager) return 0;
  const char *text = Notes();
  const int n = (int)strlen(text);
  const std::vector<int> lines = BreakLines();
  const int selFrom = anchor < caret ? anchor : caret, selTo = anchor < caret ? caret : anchor;
  const char *font1 = GetFont1Name(), *font2 = GetFont2Name();
  for (int i = 0; i < visibleLines && firstLine + i < (int)lines.size(); i++) {
    const int l = firstLine + i;
    const int start = lines[(size_t)l];
    int end = l + 1 < (int)lines.size() ? lines[(size_t)l + 1] : n;
    const int y = top + margin + i * lineHeight;
    int x = left + margin;
    // Three pieces: before the selection, the selection (FONT2), after it.
    const int cuts[4] = {start, SetupnotepadClamp(selFrom, start, end), SetupnotepadClamp(selTo, start, end), end};
    for (int p = 0; p < 3; p++) {
      if (cuts[p + 1] <= cuts[p]) continue;
      std::string piece(text + cuts[p], (size_t)(cuts[p + 1] - cuts[p]));
      for (char &c : piece)
        if ((unsigned char)c == NOTE_LINE_BREAK) c = ' ';
      const char *font = p == 1 && font2 && *font2 ? font2 : font1;
      manager->DrawTextWithFont(font, piece.c_str(), x, y, 0, false);
      // The advance is the FONT1 width even after a piece drawn in FONT2, matching the caret and
      // OffsetAt.
      x += TextWidthOf(text + cuts[p], cuts[p + 1] - cuts[p]);
    }
    // A caret at a line's end is drawn on the next line, as LineOfOffset has it, except on the
    // last line, which has none after it.
    const bool caretLine = caret >= start && (caret < end || (l + 1 == (int)lines.size()));
    // Shown during the first half of each second; keys and presses reset the clock, so the caret
    // appears at once.
    if (caretLine && manager->GetKeyboardFocus() == this && blinkClock - std::floor(blinkClock) < 0.5f) {
      const int cx = left + margin + TextWidthOf(text + start, caret - start);
      GuiRenderer::DrawMenuLine(cx, y + 2, cx, y + lineHeight + 2, 0xFF0000);
    }
  }
  if (AnimFrame *thumb = GetFrameForState(3)) {
    const int barX = GetAnchorX(0) >= 0 ? GetAnchorX(0) : right - barWidth;
    const int barY = GetAnchorY(0) >= 0 ? GetAnchorY(0) : top;
    if (thumb->surface)
      DrawImage(thumb->surface, barX, barY + thumbPos, thumb->right - thumb->left, thumb->bottom - thumb->top);
  }
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  return 0;
}

}  // namespace ktrn
