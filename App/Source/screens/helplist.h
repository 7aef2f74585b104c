// The front end's two plain text files: "help.txt", whose sections follow the page shown, and
// "credits.txt", the scrolling credits. Both are read line by line, at most 255 characters a
// line, a carriage return ending the line.
#pragma once
#include <string>
#include <vector>

#include "gui/selectboxgizmo.h"

namespace ktrn {

enum { FRONT_TEXT_LINE_CHARS = 255 };

// The lines of a text file (empty when it cannot be read), each cut to maxChars. emptyAsBang
// stores an empty line as "!" (the help file's blank row).
std::vector<std::string> ReadFrontTextLines(const char *path, bool emptyAsBang,
                                            size_t maxChars = FRONT_TEXT_LINE_CHARS);
// The same from bytes in memory.
std::vector<std::string> SplitFrontTextLines(const char *data, size_t size, bool emptyAsBang,
                                             size_t maxChars = FRONT_TEXT_LINE_CHARS);

// One row of the help list: its text and the attribute set's font (0..2) it is drawn in.
struct HelpRow {
  std::string text;
  int font;
};

// The rows of a section "[KEY]" (found without regard to case) up to "[END]" or the end:
// "<LOGO>" makes the next line a picture row "<LOGO>name", "<HEADER>" and "<HEADER2>" put the
// next line in the second and third font, lines holding "[" are skipped.
std::vector<HelpRow> HelpSectionRows(const std::vector<std::string> &lines, const char *key);

// What the help list shows for a page: its own section ("[MAIN_SIMULATION]" without a page),
// else "[GENERAL]", else one row "No Help available".
std::vector<HelpRow> HelpRowsForPage(const std::vector<std::string> &lines, const char *pageName);

// The rows a "<CONTROLS>" line of a help section stands for: the controls the profile binds, in
// the controls' order, HELP_CONTROLS_PER_ROW to a row, each as its name and its key separated by
// tabs (the list's columns); unbound controls are left out.
enum { HELP_CONTROLS_PER_ROW = 2 };
std::vector<HelpRow> BoundControlRows();

// The help panel: "help.txt" of the options folder, read on refresh into an emptied list, and
// the section of the page shown filled in on every page show.
class HelpList : public SelectBoxGizmo {
public:
  std::vector<std::string> helpLines;
  int rowCount = 0;

  HelpList() = default;
  int Refresh() override;
  void OnPageShow() override;
  void Fill();
};

}  // namespace ktrn
