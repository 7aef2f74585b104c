/*
 * Shows the lobby's news in a read-only list, runs the update download and install through a
 * shared question popup, and opens links from the menu. Each time the news page shows, the text is
 * fetched from the lobby, split into lines, turned into rows with fonts and added to the list. The
 * update buttons work in two steps: a release stores an action in the popup's OK button and shows
 * the question, and only that OK button's release carries the action out. The lobby client holds
 * the update's state, and the buttons ask it every frame whether they may be pressed.
 */
#include "screens/onlinenews.h"

#include <cstring>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "multiplayer/cinet.h"
#include "platform/sys_public.h"
#include "screens/appguimanager.h"
#include "screens/onlinelobby.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

enum { UNIQUE_UPDATE_STATUS = 32, UNIQUE_OKCANCEL_TEXT = 33, UNIQUE_OKCANCEL_OK = 756 };

bool SameNoCase(const std::string &a, const char *b) { return CompareNoCase(a.c_str(), b) == 0; }

}  // namespace

// The last piece is the one with no semicolon after it, so "a;;b" gives "a", "", "b" and "a;"
// gives "a" and "". The early return matters: without it an empty text would give one empty line,
// and the caller would no longer fall back to the apology.
void SplitNews(const char *text, std::vector<std::string> *lines) {
  lines->clear();
  if (!text || !*text) return;
  const char *start = text;
  for (;;) {
    const char *semicolon = strchr(start, ';');
    if (!semicolon) {
      lines->emplace_back(start);
      return;
    }
    lines->emplace_back(start, size_t(semicolon - start));
    start = semicolon + 1;
  }
}

void NewsRows(const std::vector<std::string> &lines, std::vector<NewsRow> *rows) {
  rows->clear();
  int font = 0;
  for (const std::string &line : lines) {
    if (SameNoCase(line, "<HEADER>")) {
      font = 1;
      continue;
    }
    if (SameNoCase(line, "<HEADER2>")) {
      font = 2;
      continue;
    }
    // A line with "[" is dropped but still uses up the marker before it: "<HEADER>", "[x]",
    // "Hello" shows only "Hello", in font 0. Of two markers in a row the later one wins.
    if (line.find('[') == std::string::npos) rows->push_back(NewsRow{line, font});
    font = 0;  // a marker names the font of the one line after it
  }
}

void NewsApology(std::vector<std::string> *lines) {
  lines->clear();
  lines->push_back(dictionary.Translate("Sorry, failed to read News from the ZEK Servers."));
  lines->push_back("");
  lines->push_back(dictionary.Translate("Please connect to the internet and try again."));
}

bool WebAddressAllowed(const char *address) {
  if (!address) return false;
  if (CompareNoCaseN(address, "http://", 7) != 0 && CompareNoCaseN(address, "https://", 8) != 0) return false;
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed and would
  // be refused as control characters.
  for (const char *c = address; *c; c++)
    if (static_cast<unsigned char>(*c) <= 32 || *c == 127) return false;
  return true;
}

void WhatsNewList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  ClearRows();
  CINet &lobby = FrontEndLobby();
  // Server, difficulty and language are handed over before GetNews, so that the request can use
  // them.
  lobby.SetServerName(playerFile.onlineServer.Get());
  lobby.SetDifficulty(uint8_t(playerFile.difficultyType.value));
  lobby.SetNewsLanguage(dictionary.Translate("NEWS_LANGUAGE"));
  char text[NEWS_TEXT_CHARS + 1];
  lobby.GetNews(text, sizeof text);
  // The buffer has 2048 bytes, and ending it at index 2047 bounds the text whatever the lobby
  // wrote.
  text[NEWS_TEXT_CHARS] = '\0';
  SplitNews(text, &lines);
  // Only a text without lines brings the apology; a lone ";" gives two empty lines and is shown as
  // such.
  if (lines.empty()) NewsApology(&lines);
  ShowLines();
}

void WhatsNewList::ShowLines() {
  ClearRows();
  std::vector<NewsRow> rows;
  NewsRows(lines, &rows);
  for (const NewsRow &row : rows) {
    // An empty font name, also the case without an attribute set, is passed on as null.
    char font[32] = "";
    if (attributeSet) SafeCopy(font, attributeSet->GetFont(row.font));
    // The news comes from outside: a tag in it is text, never a picture to load.
    AddPlainRow(row.text.c_str(), nullptr, *font ? font : nullptr, nullptr, false);
  }
  Refresh();
}

int WhatsNewList::Refresh() {
  // News rows are read, never chosen.
  selectable = false;
  // Reset before the base class refreshes, so that every refresh works on a list without a chosen
  // row.
  selectedRow = -1;
  return SelectBoxGizmo::Refresh();
}

// The context must be the GuiManager passed to DownloadUpdate, since the cast cannot check it.
// Without a manager or a status label the text is dropped.
void ShowUpdateProgress(void *context, const char *text) {
  GuiManager *manager = static_cast<GuiManager *>(context);
  Gizmo *status = manager ? manager->GetUniqueGizmo(UNIQUE_UPDATE_STATUS) : nullptr;
  if (!status) return;
  status->SetCaption(text ? text : "");
  status->refreshPending = true;
}

void AskOkCancel(GuiManager *manager, const char *questionKey, int action) {
  if (!manager) return;
  if (Gizmo *text = manager->GetUniqueGizmo(UNIQUE_OKCANCEL_TEXT)) {
    text->SetCaption(dictionary.Translate(questionKey));
    text->refreshPending = true;
  }
  // The cast is unchecked, so unique 756 must be an OKCancelOKButton. The action is stored before
  // the popup shows and stays there until the next question replaces it.
  if (Gizmo *ok = manager->GetUniqueGizmo(UNIQUE_OKCANCEL_OK)) static_cast<OKCancelOKButton *>(ok)->action = action;
  manager->GoToPage("OK CANCEL POPUP", false);
}

int OKCancelOKButton::OnReleased() {
  CINet &lobby = FrontEndLobby();
  switch (action) {
    case OKCANCEL_DOWNLOAD:
      if (lobby.UpdateExecuteNow()) break;
      lobby.DownloadUpdate(nullptr, ShowUpdateProgress, manager);
      if (manager) manager->GoToPage("SIM_WHATS_NEW", false);
      break;
    case OKCANCEL_INSTALL: {
      // A downloaded program runs only once the lobby has checked it against a checksum it
      // received over a trusted channel.
      if (!lobby.UpdateVerified()) {
        TRACE(1, "The downloaded update is not verified; it is not started");
        break;
      }
      char program[260], folder[260];
      lobby.UpdateToExecute(program, sizeof program);
      lobby.PathToExecute(folder, sizeof folder);
      if (!Sys_StartProgram(program, " ", folder)) TRACE(1, "The update could not be started");
      // The front end quits even when the program did not start; only an unverified update leaves
      // it running.
      frontEndState = FRONTEND_OUTCOME_QUIT;
      break;
    }
    case OKCANCEL_QUIT:
      frontEndState = FRONTEND_OUTCOME_QUIT;
      break;
    default:
      break;
  }
  return 0;
}

int UpdateButton::OnFrame() {
  CINet &lobby = FrontEndLobby();
  const bool off = !(lobby.UpdateAvailable() && !lobby.DownloadStarted());
  // SetDisabled is called only when the state changes, not on every frame.
  if (off != disabled) SetDisabled(off);
  return 0;
}

int UpdateButton::OnReleased() {
  AskOkCancel(manager, "Start downloading ZEK Update ?", OKCANCEL_DOWNLOAD);
  return 0;
}

int UpdateInstallButton::OnFrame() {
  CINet &lobby = FrontEndLobby();
  // Nothing unverified can be installed, so the button stays off until the lobby vouches.
  const bool off = !(lobby.DownloadStarted() && !lobby.DownloadInProgress() && lobby.UpdateVerified());
  if (off != disabled) SetDisabled(off);
  return 0;
}

int UpdateInstallButton::OnReleased() {
  FrontEndLobby().UpdateExecuteNow(true);
  AskOkCancel(manager, "ZEK will now close and the update will be installed.", OKCANCEL_INSTALL);
  return 0;
}

int HTTPButton::OnReleased() {
  const char *address = captions[1].c_str();
  if (!WebAddressAllowed(address)) {
    TRACE(1, "The link \"%s\" is not a web address; it is not opened", address);
    return 0;
  }
  if (!Sys_OpenWebAddress(address)) TRACE(1, "The link \"%s\" could not be opened", address);
  return 0;
}

}  // namespace ktrn
