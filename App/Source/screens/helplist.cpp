/*
 * Reads the front end's text files and turns the help file into the rows of the help list.
 * HelpList::Refresh reads the lines into helpLines, and Fill then picks the current page's section
 * through HelpRowsForPage and adds its rows, so a page change needs no file access. The reading
 * and splitting functions stand apart from the list, so other text lists can share them.
 */
#include "screens/helplist.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "input/hwinput.h"
#include "platform/sys_public.h"
#include "screens/settingspinbox.h"
#include "shell/config.h"

namespace ktrn {

// For example "A\r\n\r\nB" with emptyAsBang gives "A", "!" and "B". A newline at the very end adds
// no empty last line, because the loop stops once i reaches size.
std::vector<std::string> SplitFrontTextLines(const char *data, size_t size, bool emptyAsBang, size_t maxChars) {
  std::vector<std::string> lines;
  if (!data) return lines;
  size_t i = 0;
  while (i < size) {
    size_t end = i;
    while (end < size && data[end] != '\n') end++;
    // A carriage return ends the line's text; a long line is cut.
    size_t textEnd = i;
    while (textEnd < end && data[textEnd] != '\r' && data[textEnd] != 0) textEnd++;
    const size_t length = std::min(textEnd - i, maxChars);
    if (length == 0 && emptyAsBang)
      lines.emplace_back(1, '!');
    else
      lines.emplace_back(data + i, length);
    // Goes on after the newline, not after the cut, so the rest of an overlong line is dropped
    // instead of becoming a line of its own.
    i = end + 1;
  }
  return lines;
}

std::vector<std::string> ReadFrontTextLines(const char *path, bool emptyAsBang, size_t maxChars) {
  std::string bytes;
  // The options folder is written the program's way ("UIData\\").
  char native[1024];
  // Opened in binary, since the splitter deals with carriage returns itself.
  FILE *f = path && Sys_ResolvePath(path, native, sizeof native) ? fopen(native, "rb") : nullptr;
  // A file that cannot be opened looks the same to the caller as an empty one.
  if (!f) return {};
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  fclose(f);
  return SplitFrontTextLines(bytes.data(), bytes.size(), emptyAsBang, maxChars);
}

std::vector<HelpRow> HelpSectionRows(const std::vector<std::string> &lines, const char *key) {
  std::vector<HelpRow> rows;
  if (!key) return rows;
  size_t i = 0;
  while (i < lines.size() && strcasecmp(lines[i].c_str(), key) != 0) i++;
  if (i == lines.size()) return rows;
  for (i++; i < lines.size(); i++) {
    const std::string &line = lines[i];
    if (line == "[END]") break;
    if (line == "<LOGO>" || line == "<HEADER>" || line == "<HEADER2>") {
      if (i + 1 >= lines.size()) break;
      // Taking the next line here keeps it from being tested as a tag or a bracket line.
      const std::string &next = lines[++i];
      if (line == "<LOGO>")
        rows.push_back({"<LOGO>" + next, 0});
      else
        rows.push_back({next, line == "<HEADER>" ? 1 : 2});
      continue;
    }
    // Another section's header is skipped as well, so it does not end this section.
    if (line.find('[') != std::string::npos) continue;
    rows.push_back({line, 0});
  }
  return rows;
}

std::vector<HelpRow> HelpRowsForPage(const std::vector<std::string> &lines, const char *pageName) {
  char key[32];
  if (pageName && *pageName)
    snprintf(key, sizeof key, "[%s]", pageName);
  else
    snprintf(key, sizeof key, "[MAIN_SIMULATION]");
  std::vector<HelpRow> rows = HelpSectionRows(lines, key);
  if (rows.empty()) rows = HelpSectionRows(lines, "[GENERAL]");
  if (rows.empty()) rows.push_back({"No Help available", 0});
  return rows;
}

// Three bound controls give two rows: the first with four cells, the second with two.
std::vector<HelpRow> BoundControlRows() {
  std::vector<HelpRow> rows;
  int inRow = 0;
  for (int c = 0; c < CONTROL_COUNT; c++) {
    const char *name = hwInput.GetControlName(c);
    const PointSetting &b = playerFile.controls[c];
    const char *bound = HWInput::BindingName(Binding{b.x, b.y});
    if (!name || !*name || !bound) continue;
    // Key names are right-aligned in cells of their own; "--" names no key.
    while (*bound == ' ') bound++;
    if (!*bound || strcmp(bound, "--") == 0) continue;
    // A row is opened only once a bound control is at hand, so no empty row is left at the end.
    if (inRow == 0) rows.push_back({"", 0});
    std::string &row = rows.back().text;
    if (inRow) row += '\t';
    row += TranslateOption(name);
    row += '\t';
    row += TranslateOption(bound);
    inRow = (inRow + 1) % HELP_CONTROLS_PER_ROW;
  }
  return rows;
}

int HelpList::Refresh() {
  std::string path = config.optionsDir.Get();
  path += "help.txt";
  helpLines = ReadFrontTextLines(path.c_str(), true);
  Fill();
  return 0;
}

void HelpList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Fill();
}

void HelpList::Fill() {
  ClearRows();
  rowCount = 0;
  const char *page = manager ? manager->GetCurrentPageName() : nullptr;
  for (const HelpRow &row : HelpRowsForPage(helpLines, page)) {
    const char *font = row.font == 1 ? GetFont2Name() : row.font == 2 ? GetFont3Name() : GetFont1Name();
    if (row.text == "<CONTROLS>") {
      // Name and key, twice a row, in columns across the list.
      char columns[64];
      // A list 400 wide gets columns at 0, 120, 200 and 320.
      const int w = right - left;
      SafeFormat(columns, sizeof columns, "0 %d %d %d", w * 30 / 100, w / 2, w * 80 / 100);
      for (const HelpRow &controls : BoundControlRows()) {
        AddRow(controls.text.c_str(), columns, font, nullptr, false);
        rowCount++;
      }
      continue;
    }
    // The file's blank line ("!") is a blank row.
    const char *text = row.text == "!" ? "" : row.text.c_str();
    // Wrapping needs the list's text edge; a list without anchors takes each line whole.
    if (row.text.compare(0, 6, "<LOGO>") == 0 || (GetAnchorX(3) < 0 && AnchorX() < 0))
      AddRow(text, nullptr, font, nullptr, false);
    else
      AddWrappedText(text, font);
    rowCount++;
  }
  // Calls the base version by name: HelpList::Refresh would read the file and call Fill again
  // without end.
  SelectBoxGizmo::Refresh();
}

}  // namespace ktrn
