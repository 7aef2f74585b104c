// The lobby's news page, the update buttons with the shared OK/Cancel popup, and the link
// button that opens a web page.
#pragma once
#include <string>
#include <vector>

#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"

namespace ktrn {

enum { NEWS_TEXT_CHARS = 2047 };

// The news text split at every ";" in order; empty pieces stay empty lines. An empty text
// gives no lines.
void SplitNews(const char *text, std::vector<std::string> *lines);

struct NewsRow {
  std::string text;
  int font;  // 0 the list's first font, 1 its second (after "<HEADER>"), 2 its third ("<HEADER2>")
};
// The rows the lines show: a marker line ("<HEADER>", "<HEADER2>", any case) is not shown and
// sets the font of the line after it; a line holding "[" is not shown.
void NewsRows(const std::vector<std::string> &lines, std::vector<NewsRow> *rows);

// The lines shown when the lobby has no news: the two apology texts with an empty line between.
void NewsApology(std::vector<std::string> *lines);

// Whether the link button may open the address: "http://" or "https://" and no blank or
// control character.
bool WebAddressAllowed(const char *address);

class WhatsNewList : public SelectBoxGizmo {
public:
  std::vector<std::string> lines;
  void OnPageShow() override;
  int Refresh() override;
  void ShowLines();
};

enum OkCancelAction { OKCANCEL_NONE = 0, OKCANCEL_DOWNLOAD = 2, OKCANCEL_INSTALL = 3, OKCANCEL_QUIT = 4 };

class OKCancelOKButton : public ButtonGizmo {
public:
  int32_t action = OKCANCEL_NONE;
  OKCancelOKButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// The progress function of an update download: each text goes into the first caption of the
// update status label of the manager given as context.
void ShowUpdateProgress(void *context, const char *text);

// Puts the question into the popup's label, the action into its OK button and shows it.
void AskOkCancel(GuiManager *manager, const char *questionKey, int action);

class UpdateButton : public ButtonGizmo {
public:
  UpdateButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

class UpdateInstallButton : public ButtonGizmo {
public:
  UpdateInstallButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

// Opens its second caption, an address the menu gives, in the user's browser.
class HTTPButton : public ButtonGizmo {
public:
  HTTPButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

}  // namespace ktrn
