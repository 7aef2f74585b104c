/*
 * Draws captions of one or more lines and a scrolling text box filled from a file. TextGizmo
 * splits its caption at each draw, then either enlarges its rectangle to hold the lines or
 * shortens them to a given width. TextBoxGizmo wraps its text in Refresh and keeps the lines;
 * drawing starts at the first visible line and notes whether any did not fit, which Tick requires
 * before a drag can scroll.
 */
#include "gui/textgizmo.h"

#include <cctype>
#include <cstring>

#include "engine/datafile.h"
#include "gamesetup/dictionary.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guitextlog.h"
#include "shell/config.h"

namespace ktrn {

// Alignment is 1 for left, 2 for centre and 3 for right. A maximum width of 0 or less selects the
// growing rectangle in DrawContent.
TextGizmo::TextGizmo(int textAlignment, int maximumWidth) : maxWidth(maximumWidth) {
  alignment = (uint8_t)textAlignment;
}

std::vector<std::string> TextGizmo::SplitCaption() {
  // Translation comes first, so the bars that split the lines are those of the translated text.
  std::string text = translate ? dictionary.Translate(captions[0].c_str()) : captions[0];
  if (text.size() > TEXT_GIZMO_CHARS) text.resize(TEXT_GIZMO_CHARS);
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size() && out.size() < TEXT_GIZMO_LINES) {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    // Empty pieces are dropped: "A||B" gives two lines, not three.
    if (bar > start) out.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

int TextGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager) return 0;
  // The font has to be set before measuring, since the widths below depend on it.
  if (attributeSet) manager->SetFont(attributeSet->GetFont(disabled ? 3 : 0));
  std::vector<std::string> lines = SplitCaption();
  const std::string &c2 = captions[1];
  // The second caption's first letter overrides the alignment given to the constructor, and the
  // new value is kept.
  if (!c2.empty()) {
    const int c = toupper((unsigned char)c2[0]);
    if (c == 'C') alignment = 2;
    if (c == 'L') alignment = 1;
    if (c == 'R') alignment = 3;
  }
  if (lines.empty()) return 0;
  // The lines are already translated: they are measured and drawn as they are.
  if (maxWidth <= 0) {
    int blockW = 0, blockH = 0;
    for (const std::string &l : lines) {
      int w = 0, h = 0;
      manager->MeasureText(l.c_str(), &w, &h, false);
      if (w > blockW) blockW = w;
      blockH += h;
    }
    const int width = right - left, height = bottom - top;
    // The rectangle changes only when the block does not fit. Centred text grows around the
    // middle: edges 200 and 300 with a block of 140 give a centre of 250 and a new left of 180.
    if (width < blockW || height < blockH) {
      int newLeft = left;
      if (alignment == 2) {
        const int centre = right - (int)(width / 2.0 + 0.5);
        newLeft = centre - (int)(blockW / 2.0 + 0.5);
      } else if (alignment == 3) {
        newLeft = right - blockW;
      }
      int newTop = top;
      // When only the width was too small, the block is centred in the old height: height 60 and
      // block 20 move the top down by 20.
      if (height / 2 > blockH / 2) newTop = top + height / 2 - blockH / 2;
      SetRect(newTop, newTop + blockH, newLeft, newLeft + blockW);
    }
  } else {
    for (std::string &l : lines) {
      int w = 0, h = 0;
      manager->MeasureText(l.c_str(), &w, &h, false);
      if (w <= maxWidth) continue;
      // Blanks that do not fit are left out; any other text too wide for its cell ends in
      // "..." where the cut is (nothing at all when not even that fits).
      if (l.find_first_not_of(' ') == std::string::npos) {
        l.clear();
        continue;
      }
      for (;;) {
        // Each pass drops one more character and measures again with the dots, until the line fits
        // or is empty.
        if (!l.empty()) l.pop_back();
        manager->MeasureText((l + "...").c_str(), &w, &h, false);
        if (w <= maxWidth || l.empty()) break;
      }
      if (w > maxWidth) {
        // The emptied line stays in the list, so the lines below it keep their places.
        l.clear();
        continue;
      }
      l += "...";
      GuiTextLogShortened(l.c_str());
    }
  }
  const int n = (int)lines.size();
  const int lineH = (bottom - top) / n;
  int sx = 0, sy = 0;
  // An anchor moves the text by its offset from the rectangle's corner, while the rectangle itself
  // stays.
  if (!anchorXs.empty() || (attributeSet && attributeSet->anchors.Count() > 0)) {
    sx = GetAnchorX(0) - left;
    sy = GetAnchorY(0) - top;
  }
  for (int k = 0; k < n; k++) {
    const int y = top + sy + k * lineH;
    const char *t = lines[(size_t)k].c_str();
    if (alignment == 2)
      manager->DrawTextCentred(t, y, y + lineH, left + sx, right + sx, false);
    else if (alignment == 3)
      manager->DrawTextRight(t, y, y + lineH, right + sx, false);
    else
      manager->DrawText(t, y, y + lineH, left + sx, false);
  }
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  return 0;
}

// ---------------------------------------------------------------------------------------------

bool TextBoxGizmo::LoadText(std::string &out) {
  // Here the first caption is a file name under the options directory. The output is replaced only
  // once the file has opened.
  const std::string path = std::string(config.optionsDir.Get()) + captions[0];
  DataFile f;
  if (!f.OpenRead(path.c_str(), 1)) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const int n = f.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  f.Close();
  out.swap(text);
  return true;
}

// Fills lines greedily: current holds the words already placed, trial also the word being tested.
// At width 100, words of 40, 40 and 40 put two on the first line, as the third would make 120. A
// word wider than the box is not split.
void TextBoxGizmo::WrapText(const std::string &text) {
  const int width = Anchor2X() - AnchorX();
  lines.clear();
  if (!manager) return;
  manager->SetFont(GetFont1Name());
  std::string current, trial;
  size_t unplaced = 0;
  int lineHeight = 0;
  auto placeWord = [&](size_t end) {
    // Characters unplaced .. end (inclusive) form the word just ended.
    int w = 0, h = 0;
    manager->MeasureText(trial.c_str(), &w, &h, true);
    if (h > 0) lineHeight = h;
    const std::string word = text.substr(unplaced, end + 1 - unplaced);
    if (w > width) {
      lines.push_back(current);
      current = word;
      trial = word;
    } else {
      current += word;
    }
    unplaced = end + 1;
  };
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    trial.push_back(c);
    if (c == ' ' || c == '\n') {
      placeWord(i);
      if (c == '\n') {
        lines.push_back(current);
        current.clear();
        trial.clear();
      }
    }
  }
  // The last word has no blank or line break after it to trigger its placing.
  if (unplaced < text.size()) placeWord(text.size() - 1);
  lines.push_back(current);
  if (lineHeight > 0) visibleLines = (Anchor2Y() - AnchorY()) / lineHeight;
}

int TextBoxGizmo::Refresh() {
  std::string text;
  // A failed load keeps the lines wrapped before.
  if (LoadText(text)) WrapText(text);
  return 0;
}

int TextBoxGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (!manager) return 0;
  manager->SetFont(GetFont1Name());
  const int ax = AnchorX(), ay = AnchorY(), ax2 = Anchor2X(), ay2 = Anchor2Y();
  int k = 0;
  for (size_t i = (size_t)(firstLine > 0 ? firstLine : 0); i < lines.size(); i++, k++) {
    int w = 0, h = 0;
    manager->MeasureText(lines[i].c_str(), &w, &h, true);
    const int y = ay + k * h;
    // Lines are placed from the anchor down, and the first one past the lower anchor shows that
    // there is something to scroll.
    if (y + h > ay2) {
      scrollable = true;
      continue;
    }
    if (captions[1] == "c")
      manager->DrawTextCentred(lines[i].c_str(), y, y + h, ax, ax2, true);
    else if (captions[1] == "r")
      manager->DrawTextRight(lines[i].c_str(), y, y + h, ax2, true);
    else
      manager->DrawText(lines[i].c_str(), y, y + h, ax, true);
  }
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  return 0;
}

int TextBoxGizmo::OnPress() {
  dragging = true;
  return 0;
}

int TextBoxGizmo::OnRelease() {
  dragging = false;
  return 0;
}

int TextBoxGizmo::Tick() {
  if (!dragging || !scrollable || !manager) return 0;
  int x = 0, y = 0;
  manager->GetMousePos(&x, &y);
  // One tick scrolls by at most one line, and only if the mouse moved more than 10 since the
  // previous tick's position. From 300 to 285 is upward, so the text advances.
  if (lastMouseY - y > 10) firstLine++;
  if (y - lastMouseY > 10) firstLine--;
  if (firstLine < 0) {
    firstLine = 0;
  } else {
    // Scrolling can go on until about half the box is empty: 40 lines with 10 visible allow a
    // first line of up to 35.
    const int most = (int)lines.size() - visibleLines / 2;
    if (firstLine > most) firstLine = most;
  }
  lastMouseX = x;
  lastMouseY = y;
  return 0;
}

}  // namespace ktrn
