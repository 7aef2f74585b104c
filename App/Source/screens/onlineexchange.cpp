/*
 * Moves setups and time-trial laps between the player's folders and an online store, and runs the
 * pages that list, describe, rate and delete them. A kind value picks the store, the lists and the
 * extension, so both exchanges share most helpers. Lists request content and compare the store's
 * ids in Tick, rebuilding when an id differs from the one shown. Buttons turn the selected row
 * into a checked local path, and that path also names the file in calls to the store. Asking and
 * confirming are separate buttons that each build the path anew, so selection and store folder
 * must survive the confirmation page.
 */
#include "screens/onlineexchange.h"

#include <cstring>
#include <string>

#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/cinet.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/lobbygarage.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replaytape.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "screens/apptextinput.h"
#include "screens/draghoverrow.h"
#include "screens/navbutton.h"
#include "screens/onlinelobby.h"
#include "screens/setupfiles.h"
#include "gamesetup/setupmanager.h"
#include "shell/config.h"
#include "shell/trace.h"

namespace ktrn {

// A percentage shared by both kinds: the slider's text shows it and the two rating buttons send it
// to the store.
int setupRating = 0;

namespace {

enum {
  UNIQUE_REMOTE_FOLDERS = 48,
  UNIQUE_REMOTE_SETUPS = 49,
  UNIQUE_LOCAL_FOLDERS = 50,
  UNIQUE_LOCAL_SETUPS = 51,
  UNIQUE_SETUP_DETAILS = 52,
  UNIQUE_REMOTE_LAPS = 54,
  UNIQUE_LOCAL_LAPS = 55,
  UNIQUE_LAP_DETAILS = 56,
};

// One button class serves these types: OnFrame, OnReleased, Upload and Download choose their
// behaviour by the number alone.
enum {
  TYPE_GARAGE_UPLOAD_PAGE = 134,
  TYPE_LAP_UPLOAD_PAGE = 135,
  TYPE_GARAGE_DOWNLOAD = 136,
  TYPE_LAP_DOWNLOAD = 137,
  TYPE_GARAGE_RATE_PAGE = 138,
  TYPE_LAP_RATE_PAGE = 139,
  TYPE_GARAGE_RATE = 140,
  TYPE_LAP_RATE = 141,
  TYPE_GARAGE_DOWNLOAD_CONFIRM = 145,
  TYPE_LAP_DOWNLOAD_CONFIRM = 146,
  TYPE_LAP_UPLOAD_CONFIRM = 148,
  TYPE_LAP_TO_DELETE = 151,
  TYPE_LAP_DELETE = 154,
  TYPE_GARAGE_UPLOAD = 159,
  TYPE_LAP_UPLOAD = 160,
};

const char *Extension(int kind) { return kind == EXCHANGE_SETUPS ? ".svm" : ".HQL"; }

// The page's lists and pages, through the flow manager's links when no GUI manager is at hand.
SelectBoxGizmo *List(GuiManager *manager, int number) {
  // The cast is unchecked, so a number passed here has to belong to a select box, and for
  // RemoteList to a RemoteFileList. Null means the gizmo is not there, and callers test for it.
  if (manager) return static_cast<SelectBoxGizmo *>(manager->GetUniqueGizmo(number));
  return Options::links.uniqueGizmo ? static_cast<SelectBoxGizmo *>(Options::links.uniqueGizmo(number)) : nullptr;
}

RemoteFileList *RemoteList(GuiManager *manager, int kind) {
  return static_cast<RemoteFileList *>(List(manager, kind == EXCHANGE_SETUPS ? UNIQUE_REMOTE_SETUPS : UNIQUE_REMOTE_LAPS));
}

const char *UserName() { return playerFile.onlineUserName.Get(); }

// Does nothing when there is neither a manager nor a link.
void Go(GuiManager *manager, const char *page) {
  if (manager)
    manager->GoToPage(page, false);
  else if (Options::links.goToPage)
    Options::links.goToPage(page);
}

// The track's file title: the "Track File" after its last backslash, without extension.
void TrackTitle(char *out, size_t size) {
  const char *name = GaragePathName(playerFile.trackFile.Get());
  SafeCopy(out, name, size - 1);
  // Only the last extension goes: "Oval.v2.trk" becomes "Oval.v2".
  if (char *dot = strrchr(out, '.')) *dot = '\0';
}

// Asks the store for the current folder's files again and shows the placeholder row.
void Relist(GuiManager *manager, int kind) {
  // Only laps are asked for by track; setups pass an empty track. ShowReading leaves shownContent
  // alone, so the placeholder stays until Tick sees a new content id and rebuilds the list.
  CGarageOnline *store = ExchangeStore(kind);
  if (!store) return;
  char track[128] = "";
  if (kind == EXCHANGE_TIMETRIALS) TrackTitle(track, sizeof track);
  store->GetFileList(track);
  if (RemoteFileList *list = RemoteList(manager, kind)) list->ShowReading();
}

// The local path of the selected local file: setups below the local folder list's chosen
// folder ("Common", row 0, is the root itself), laps below the store's current folder.
bool LocalSelectionPath(GuiManager *manager, int kind, char *out, size_t size) {
  SelectBoxGizmo *local = List(manager, kind == EXCHANGE_SETUPS ? UNIQUE_LOCAL_SETUPS : UNIQUE_LOCAL_LAPS);
  const char *row = local ? local->GetSelectedText() : nullptr;
  char root[512], name[256];
  // For setups the root serves only as a test that the profile has a folder; their path comes from
  // the setup manager further down.
  if (!row || !ExchangeRoot(kind, root, sizeof root)) return false;
  ExchangeRowName(row, name, sizeof name);
  CGarageOnline *store = ExchangeStore(kind);
  if (!store) return false;
  if (kind == EXCHANGE_TIMETRIALS) return BuildExchangePath(root, *store, name, Extension(kind), out, size);
  // The list shows the files of the setup file list's current folder: the path names that one.
  if (!BuildSetupPath(name, out, size, false)) return false;
  // Both folders are resolved before they are compared, so a link or a relative part cannot make
  // an outside folder look like one below the setup root. On refusal the path already written is
  // cleared, so that a caller cannot go on with it.
  char realRoot[1024], realFolder[1024];
  if (!Sys_RealPath(setupManager.fileList.baseFolder.Get(), realRoot, sizeof realRoot) ||
      !Sys_RealPath(setupManager.fileList.GetFullPath(), realFolder, sizeof realFolder) ||
      !Sys_PathIsInside(realFolder, realRoot)) {
    TRACE(1, "The local setup folder \"%s\" is not below the setup root; refused", setupManager.fileList.GetFullPath());
    out[0] = '\0';
    return false;
  }
  return true;
}

// The local path of the selected remote file, checked.
bool RemoteSelectionPath(GuiManager *manager, int kind, char *out, size_t size) {
  RemoteFileList *list = RemoteList(manager, kind);
  CGarageOnline *store = ExchangeStore(kind);
  char name[256], root[512];
  // The row has lost its extension, so the kind's fixed one is put back: the lap row "fast", tab,
  // "80" yields "fast.HQL". The folder is the store's current one, not one remembered by the list,
  // so the two have to agree.
  if (!list || !store || !list->SelectedName(name, sizeof name) || !ExchangeRoot(kind, root, sizeof root)) return false;
  return BuildExchangePath(root, *store, name, Extension(kind), out, size);
}

}  // namespace

// Gives the folder that exchanged files have to stay below, and false when there is none or it
// does not fit. The setup root appends "Settings" directly, so the profile folder has to end in a
// separator.
bool ExchangeRoot(int kind, char *out, size_t size) {
  if (kind == EXCHANGE_TIMETRIALS) return SafeFormat(out, size, "%s", config.timeTrialDir.Get()) && *out;
  char folder[512];
  if (playerFile.GetProfileFolder(folder, sizeof folder) < 0 || !*folder) return false;
  return SafeFormat(out, size, "%sSettings\\", folder);
}

// Checks the name and folder as the store gave them, escapes them, and then checks where the
// result really lies. With root "C:\T", folder "Oval", name "fast" and ".HQL" the parent is
// "C:\T\Oval" and the result "C:\T\Oval\fast.HQL". A false return means the caller must not use
// the path.
bool BuildExchangePath(const char *root, CGarageOnline &store, const char *name, const char *extension, char *out,
                       size_t size) {
  char folder[256];
  store.GetCurrentFolder(folder, sizeof folder);
  // An empty folder is allowed and means the root itself; an empty or unusable file name is left
  // to GarageNameValid.
  if (!GarageNameValid(name) || (*folder && !GarageNameValid(folder))) {
    TRACE(1, "The online store named a file \"%s\" in \"%s\" that cannot be a local file; refused", name ? name : "",
          folder);
    return false;
  }
  char escapedName[512], escapedFolder[512], parent[1024];
  if (!EscapeFileName(name, escapedName, sizeof escapedName) ||
      !EscapeFileName(folder, escapedFolder, sizeof escapedFolder))
    return false;
  const size_t rootLength = strlen(root);
  // The separator is added only where the root lacks one. With an empty folder the parent
  // therefore already ends in a separator, and the last step adds none.
  const char *separator = rootLength && (root[rootLength - 1] == '\\' || root[rootLength - 1] == '/') ? "" : "\\";
  if (!SafeFormat(parent, sizeof parent, "%s%s%s", root, separator, escapedFolder)) return false;
  // The folder is made before the check below, which needs one it can resolve; if it could not be
  // made, the path is refused there. Since selecting a remote row also builds a path, that alone
  // can create the folder.
  if (*escapedFolder && !Sys_FolderExists(parent)) Sys_MakeFolder(parent);
  char realRoot[1024], realParent[1024];
  if (!Sys_RealPath(root, realRoot, sizeof realRoot) || !Sys_RealPath(parent, realParent, sizeof realParent) ||
      !Sys_PathIsInside(realParent, realRoot)) {
    TRACE(1, "The online file \"%s\" would lie outside \"%s\"; refused", name, root);
    return false;
  }
  if (!SafeFormat(out, size, "%s%s%s%s", parent, *escapedFolder ? "\\" : "", escapedName, extension)) return false;
  // A file already there must not lead elsewhere through a link.
  char realFile[1024];
  if (Sys_RealPath(out, realFile, sizeof realFile) && !Sys_PathIsInside(realFile, realRoot)) {
    TRACE(1, "The local file \"%s\" leads outside \"%s\"; refused", out, root);
    out[0] = '\0';
    return false;
  }
  return true;
}

// The stores belong to netComm. The result is null for an unknown kind or when netComm holds no
// store, so it is fetched and tested at each use instead of being kept.
CGarageOnline *ExchangeStore(int kind) {
  return kind == EXCHANGE_SETUPS ? netComm.setupGarage : kind == EXCHANGE_TIMETRIALS ? netComm.timeTrialGarage : nullptr;
}

// Cuts a list row back to the file name by dropping the first tab and what follows, such as the
// rating of a lap row. A null row gives an empty name.
void ExchangeRowName(const char *row, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  if (!row) return;
  const char *tab = strchr(row, '\t');
  size_t n = tab ? size_t(tab - row) : strlen(row);
  // The smaller limit wins: a 256-byte buffer takes at most 251 characters, a 16-byte buffer 15.
  if (n > 251) n = 251;
  if (n > size - 1) n = size - 1;
  SafeCopy(out, row, n);
}

// Returns true only when the result has a text and the failure page was asked for. For other
// results, GARAGE_OK included, nothing is shown and the caller decides how to go on. The upload
// flag changes only the wording for laps.
bool ShowExchangeFailure(GuiManager *manager, int kind, bool upload, int result) {
  const bool setups = kind == EXCHANGE_SETUPS;
  const char *text = nullptr;
  switch (result) {
    case GARAGE_TOO_LARGE:
      text = setups ? "Setup Upload Failed. File too large." : "TimeTrial Upload Failed. File too large.";
      break;
    case GARAGE_INVALID_FILE:
      text = setups ? "Setup Upload Failed. Invalid Setup File."
                    : upload ? "TimeTrial Upload Failed. Invalid Setup File." : "TimeTrial Upload Failed. Invalid File.";
      break;
    case GARAGE_UNREADABLE:
      text = setups ? "Setup Upload Failed. Could not read setup file."
                    : upload ? "TimeTrial Upload Failed. Could not read setup file."
                             : "TimeTrial Upload Failed. Could not read file.";
      break;
    case GARAGE_NOT_OWNER:
      text = setups ? "Cannot overwrite setup. You are not the owner of this file."
                    : "Cannot overwrite TimeTrial. You are not the owner of this file.";
      break;
    case GARAGE_NOT_OWNER_DELETE:
      if (!setups) text = "Cannot delete TimeTrial. You are not the owner of this file.";
      break;
    default:
      break;
  }
  if (!text) return false;
  ShowLobbyFailure(manager, text, "JOIN FAILURE PAGE");
  return true;
}

int OnlineExchangeButton::OnReleased() {
  CINet &lobby = FrontEndLobby();
  lobby.SetServerName(playerFile.onlineServer.Get());
  lobby.SetDifficulty(uint8_t(playerFile.difficulty.value));
  // A login alone is not enough: one of the three netComm states has to hold as well, otherwise
  // the player is sent through the login page.
  const bool connected = lobby.IsLoggedIn() && (netComm.inLobby || netComm.setupsLoggedIn || netComm.loggedInByAddress);
  if (connected) {
    options.ShowWaitMessage(dictionary.Translate("Please Wait..."), 0);
    if (manager) manager->DropPopups();
    Go(manager, kind == EXCHANGE_SETUPS ? "GARAGEONLINEPAGE" : "TIMETRIAL_ONLINE_PAGE");
  } else {
    // The kind is noted in netComm before the login page opens, because the page change itself
    // carries only a page name.
    netComm.pendingOnlineTarget = kind;
    netComm.loginOrigin = kind;
    Go(manager, "ZEK_ONLINE_LOGIN");
  }
  return 0;
}

void RemoteSetupFolderList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  ClearRows();
  // Resetting the id makes the next Tick compare the folders again even if the store's content has
  // not changed since the last visit.
  shownContent = -1;
  CGarageOnline *store = ExchangeStore(EXCHANGE_SETUPS);
  if (!store || store->Connect() != GARAGE_OK) return;
  store->GetFolderList();
}

int RemoteSetupFolderList::Tick() {
  // The folders arrive after the page asked for them, with a new content id of the store.
  CGarageOnline *store = ExchangeStore(EXCHANGE_SETUPS);
  if (!store || store->GetContentID() == shownContent) return 0;
  shownContent = store->GetContentID();
  // The file lists watch the same content id, so it can change while the folders stay the same.
  // The rows are then left alone, which keeps the player's selected folder.
  bool same = RowCount() == store->GetFolderCount();
  // The store counts folders from 1 and the list counts rows from 0, so folder 1 is compared with
  // row 0.
  for (int i = 1; same && i <= store->GetFolderCount(); i++) {
    char folder[256];
    store->GetFolderName(i, folder, sizeof folder);
    same = strcmp(GetRowText(i - 1), folder) == 0;
  }
  if (same) return 0;
  ClearRows();
  for (int i = 1; i <= store->GetFolderCount(); i++) {
    char folder[256];
    store->GetFolderName(i, folder, sizeof folder);
    // Folder names come from the store: always text.
    AddPlainRow(folder, nullptr, nullptr, nullptr, false);
  }
  return 0;
}

int RemoteSetupFolderList::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  SelectBoxGizmo::DrawContent(top_, bottom_, left_, right_);
  DrawRowDecorations(this, "G_Folder0000.bmp", "G_Folder0100.bmp", false);
  DrawDragHoverRow(this);
  return 0;
}

// The old files and details are replaced before the folder changes. Otherwise a row of the old
// folder could still be chosen and would be joined with the new folder's name in
// RemoteSelectionPath.
int RemoteSetupFolderList::OnPressed() {
  CGarageOnline *store = ExchangeStore(EXCHANGE_SETUPS);
  const char *folder = GetSelectedText();
  if (!store || !folder) return 0;
  if (RemoteFileList *files = RemoteList(manager, EXCHANGE_SETUPS)) files->ShowReading();
  if (SelectBoxGizmo *details = List(manager, UNIQUE_SETUP_DETAILS)) details->ClearRows();
  if (store->SetFolder(folder, 1)) store->GetFileList("");
  return 0;
}

void RemoteFileList::ShowReading() {
  ClearRows();
  AddRow(dictionary.Translate("Reading Folder..."), nullptr, nullptr, nullptr, false);
}

void RemoteFileList::Rebuild() {
  CGarageOnline *store = ExchangeStore(kind);
  ClearRows();
  if (!store) return;
  // Noting the id here stops Tick from rebuilding again until the store changes. Without a store
  // it is not updated.
  shownContent = store->GetContentID();
  const int count = store->GetFileCount();
  for (int i = 1; i <= count; i++) {
    char name[256], row[300];
    store->GetFileName(i, name, sizeof name);
    // Skipped names shift the rows against the store's file numbers, which is why a selection is
    // read back by its text and not by its index.
    if (!*name) continue;
    if (kind == EXCHANGE_SETUPS) {
      if (char *dot = strrchr(name, '.')) *dot = '\0';
      SafeCopy(row, name);
    } else {
      // The extension is dropped and the rating follows a tab: "fast.HQL" rated 80 becomes "fast",
      // tab, "80". ExchangeRowName undoes this, so the tab has to remain the separator in both
      // places.
      if (char *dot = strrchr(name, '.')) *dot = '\0';
      SafeFormat(row, sizeof row, "%s%s%d", name, "\t", store->GetFileRating(i));
    }
    // Names come from other players: always text.
    AddPlainRow(row, nullptr, nullptr, nullptr, false);
  }
}

void RemoteFileList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  CGarageOnline *store = ExchangeStore(kind);
  if (kind == EXCHANGE_TIMETRIALS && store) {
    // The store's folder is the hot-lap folder's first name below the time-trial folder.
    const char *path = hotLap.ghostFolder.Get();
    // Takes the part between the first two backslashes. In "Laps\Oval\" they stand at 4 and 9, so
    // 9 - 4 - 1 = 4 characters, "Oval", are copied. Without a second backslash the rest is taken,
    // up to 127 characters, and without any the folder is empty.
    const char *first = strchr(path, '\\');
    char folder[128] = "";
    if (first) {
      const char *second = strchr(first + 1, '\\');
      SafeCopy(folder, first + 1, second ? size_t(second - first - 1) < sizeof folder - 1 ? size_t(second - first - 1) : sizeof folder - 1 : sizeof folder - 1);
    }
    store->SetFTPFolder(folder);
    Relist(manager, kind);
    return;
  }
  // Setups show what the store holds already; a later listing arrives through Tick. Laps returned
  // above, because their folder had to be set and listed first.
  Rebuild();
}

int RemoteFileList::Tick() {
  CGarageOnline *store = ExchangeStore(kind);
  if (store && store->GetContentID() != shownContent) Rebuild();
  return 0;
}

// Without a selected row the buffer stays untouched, so callers may read it only after true. The
// size must be at least 1, since the first character is tested afterwards.
bool RemoteFileList::SelectedName(char *out, size_t size) const {
  const char *row = GetSelectedText();
  if (!row) return false;
  ExchangeRowName(row, out, size);
  return *out != '\0';
}

// Only asks for the details: SetupDescriptionList fills in the rows once the store's details id
// changes. The rating buttons call this too, to fetch the selected file's details anew.
int RemoteFileList::OnPressed() {
  SelectBoxGizmo *details = List(manager, kind == EXCHANGE_SETUPS ? UNIQUE_SETUP_DETAILS : UNIQUE_LAP_DETAILS);
  if (details) {
    details->ClearRows();
    details->AddRow(dictionary.Translate("Reading Setup Information..."), nullptr, nullptr, nullptr, false);
  }
  char path[1024];
  CGarageOnline *store = ExchangeStore(kind);
  if (store && RemoteSelectionPath(manager, kind, path, sizeof path)) store->GetFileDetails(path);
  return 0;
}

void RemoteFileList::OnDragStart() {
  char name[256];
  if (!manager || manager->mouseX >= right || !SelectedName(name, sizeof name)) return;
  // StartDrag receives the address of the text, so the name is kept in a member that outlives this
  // call; a local string would be gone before the drop.
  dragText = name;
  manager->StartDrag(kSetupDragItem, &dragText, 0, RowPicture(manager, "G_File0000.bmp"));
}

int RemoteFileList::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  SelectBoxGizmo::DrawContent(top_, bottom_, left_, right_);
  if (kind == EXCHANGE_SETUPS)
    DrawRowDecorations(this, "G_File0000.bmp", "G_File0100.bmp", false);
  else
    DrawRowDecorations(this, "G_TTFile0000.bmp", "G_TTFile0100.bmp", false);
  return 0;
}

int SetupRatingSlider::UpdateValueText() {
  char text[16];
  SafeFormat(text, sizeof text, "%d %%", setupRating);
  // The text is compared first so that a refresh is requested only when the number changed. A
  // rating of 75 reads "75 %".
  if (captions[1] != text) {
    captions[1] = text;
    refreshPending = true;
  }
  return 0;
}

void SetupDescriptionList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  ClearRows();
  CGarageOnline *store = ExchangeStore(kind);
  // Starting from the current id keeps the details of an earlier selection off a newly opened
  // page; only a later answer fills the list.
  shownDetails = store ? store->GetDetailsID() : -1;
}

int SetupDescriptionList::Tick() {
  CGarageOnline *store = ExchangeStore(kind);
  if (!store || store->GetDetailsID() == shownDetails) return 0;
  shownDetails = store->GetDetailsID();
  ClearRows();
  // Detail lines are counted from 0, unlike the store's files and folders, which start at 1. They
  // are added as plain text, as the names are.
  for (int i = 0; i < store->GetFileDetailsCount(); i++) {
    char line[256];
    store->GetFileDetails(i, line, sizeof line);
    AddPlainRow(line, nullptr, nullptr, nullptr, false);
  }
  return 0;
}

void ExchangeActionButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  // The time-trial upload page uploads as it opens and goes on only when nothing was asked.
  if (typeIndex == TYPE_LAP_UPLOAD && Upload(false) == 0) RunReleaseActions(0);
}

// Download, rating, upload-page and delete-request buttons are usable only while their list has a
// selected row. For other types needs stays -1 and their state is not touched.
int ExchangeActionButton::OnFrame() {
  auto selected = [this](int number) {
    SelectBoxGizmo *list = List(manager, number);
    return list && list->GetSelectedIndex() >= 0;
  };
  int needs = -1;
  switch (typeIndex) {
    case TYPE_GARAGE_UPLOAD_PAGE: needs = UNIQUE_LOCAL_SETUPS; break;
    case TYPE_LAP_UPLOAD_PAGE: needs = UNIQUE_LOCAL_LAPS; break;
    case TYPE_GARAGE_DOWNLOAD:
    case TYPE_GARAGE_RATE_PAGE: needs = UNIQUE_REMOTE_SETUPS; break;
    case TYPE_LAP_DOWNLOAD:
    case TYPE_LAP_RATE_PAGE:
    case TYPE_LAP_TO_DELETE: needs = UNIQUE_REMOTE_LAPS; break;
    default: break;
  }
  if (needs >= 0) {
    const bool off = !selected(needs);
    if (off != disabled) SetDisabled(off);
  }
  return 0;
}

bool ExchangeActionButton::CanAcceptDrop(const char *itemName) {
  return typeIndex == TYPE_LAP_TO_DELETE && itemName && strcmp(itemName, kSetupDragItem) == 0;
}

// Dropping a lap on the delete button removes the local file of that name, whereas releasing the
// button starts the deletion in the store. The source is read as a std::string, so a drag started
// under kSetupDragItem has to pass one. A name without a local file is turned down.
bool ExchangeActionButton::AcceptDrop(const char *itemName, void *source, int) {
  CGarageOnline *store = ExchangeStore(EXCHANGE_TIMETRIALS);
  if (!CanAcceptDrop(itemName) || !source || !store) return false;
  // The dragged name may have come from the store: the path is checked like a download's.
  const char *name = static_cast<const std::string *>(source)->c_str();
  char root[512], path[1024];
  if (!ExchangeRoot(EXCHANGE_TIMETRIALS, root, sizeof root) ||
      !BuildExchangePath(root, *store, name, Extension(EXCHANGE_TIMETRIALS), path, sizeof path) ||
      !Sys_FileExists(path))
    return false;
  return DeleteFileForced(path);
}

int ExchangeActionButton::Upload(bool confirmed) {
  return UploadExchangeSelection(manager, typeIndex == TYPE_GARAGE_UPLOAD ? EXCHANGE_SETUPS : EXCHANGE_TIMETRIALS,
                                 confirmed);
}

// Returns -1 when the player was led to another page or an upload was tried, and 0 when there was
// nothing to do or no message for a refusal. ExchangeActionButton::OnPageShow runs the page's
// release actions only on 0.
int UploadExchangeSelection(GuiManager *manager, int kind, bool confirmed) {
  CGarageOnline *store = ExchangeStore(kind);
  char path[1024];
  if (!store || !LocalSelectionPath(manager, kind, path, sizeof path)) return 0;
  if (manager) manager->DropPopups();
  if (kind == EXCHANGE_TIMETRIALS && store->Connect() != GARAGE_OK) return 0;
  // A file already in the store is not replaced at once: its owner is led to the confirmation
  // page, whose button comes back with confirmed set. Others see why they may not overwrite it.
  if (!confirmed && store->FileExists(path)) {
    const int check = store->CanUploadFile(UserName(), path);
    if (check == GARAGE_OK) {
      Go(manager, kind == EXCHANGE_SETUPS ? "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION_ONLINE"
                                          : "TIMETRIAL_SAVE_FILE_OVERWRITE_CONFIRMATION_ONLINE");
      return -1;
    }
    return ShowExchangeFailure(manager, kind, false, check) ? -1 : 0;
  }
  if (kind == EXCHANGE_TIMETRIALS) options.ShowWaitMessage(dictionary.Translate("Uploading TimeTrial..."), 0);
  const int result = store->UploadFile(UserName(), GetFrontEndText(TEXT_SETUP_DESCRIPTION), path);
  if (result == GARAGE_OK) {
    if (kind == EXCHANGE_TIMETRIALS) {
      HotLapInfo lap;
      // The lap's record is read from the uploaded file itself. If it cannot be read, the upload
      // stands and only the record is left out.
      if (HotLap::ReadGhostInfo(path, lap)) {
        char track[128];
        TrackTitle(track, sizeof track);
        TimeTrialInfo info;
        info.driver = lap.driver;
        info.vehicle = lap.vehicle;
        info.lapTime = lap.lapTime;
        // A confirmed upload replaces a file that was there before, so its record is updated; a
        // first upload adds a new one.
        if (confirmed)
          store->UpdateTimeTrialInfo(UserName(), track, path, info);
        else
          store->AddTimeTrialInfo(UserName(), track, path, info);
      }
    }
    Relist(manager, kind);
    return -1;
  }
  // A result without a text of its own still opens the failure page.
  if (!ShowExchangeFailure(manager, kind, true, result)) Go(manager, "JOIN FAILURE PAGE");
  return -1;
}

// Always returns -1, because the method chooses the next page itself. The confirming button runs
// the same checks again and skips only the question about the local file.
int ExchangeActionButton::Download(bool confirmed) {
  const int kind = typeIndex == TYPE_GARAGE_DOWNLOAD || typeIndex == TYPE_GARAGE_DOWNLOAD_CONFIRM ? EXCHANGE_SETUPS
                                                                                                 : EXCHANGE_TIMETRIALS;
  CGarageOnline *store = ExchangeStore(kind);
  char path[1024];
  // A name that cannot be a plain local file is refused here: nothing is written.
  if (!store || !RemoteSelectionPath(manager, kind, path, sizeof path)) return -1;
  if (manager) manager->DropPopups();
  if (kind == EXCHANGE_TIMETRIALS && store->Connect() != GARAGE_OK) return -1;
  // The store is asked before the local folder, so the player is not asked to overwrite a file for
  // something that can no longer be fetched.
  if (!store->FileExists(path)) return -1;
  if (!confirmed && store->LocalFileExists(path)) {
    Go(manager, kind == EXCHANGE_SETUPS ? "GARAGE_ONLINE_DOWNLOAD_SETUP_OVERWRITE_CONFIRMATION"
                                        : "TIMETRIAL_ONLINE_DOWNLOAD_SETUP_OVERWRITE_CONFIRMATION");
    return -1;
  }
  if (kind == EXCHANGE_TIMETRIALS) options.ShowWaitMessage(dictionary.Translate("Downloading TimeTrial..."), 0);
  const int result = store->DownloadFile(path);
  if (result != GARAGE_OK) TRACE(1, "The online file was not downloaded (%d)", result);
  if (confirmed) Relist(manager, kind);
  return -1;
}

// Types without a case return 0 and act only through their own actions.
int ExchangeActionButton::OnReleased() {
  switch (typeIndex) {
    case TYPE_GARAGE_UPLOAD:
      return Upload(false);
    case TYPE_LAP_UPLOAD_CONFIRM:
      return Upload(true);
    case TYPE_GARAGE_DOWNLOAD:
    case TYPE_LAP_DOWNLOAD:
      return Download(false);
    case TYPE_GARAGE_DOWNLOAD_CONFIRM:
    case TYPE_LAP_DOWNLOAD_CONFIRM:
      return Download(true);
    case TYPE_GARAGE_RATE:
    case TYPE_LAP_RATE: {
      const int kind = typeIndex == TYPE_GARAGE_RATE ? EXCHANGE_SETUPS : EXCHANGE_TIMETRIALS;
      CGarageOnline *store = ExchangeStore(kind);
      char path[1024];
      if (manager) manager->DropPopups();
      if (!store || !RemoteSelectionPath(manager, kind, path, sizeof path)) return 0;
      store->Rate(UserName(), path, float(setupRating), GetFrontEndText(TEXT_RATING_COMMENT));
      // Selecting the row again in code asks the store for the details anew, so the description
      // list can take in the new rating and comment.
      if (RemoteFileList *list = RemoteList(manager, kind)) list->OnPressed();
      return 0;
    }
    // Only checks the right to delete and opens the question; the file is removed by the button of
    // type TYPE_LAP_DELETE.
    case TYPE_LAP_TO_DELETE: {
      CGarageOnline *store = ExchangeStore(EXCHANGE_TIMETRIALS);
      char path[1024];
      if (!store || store->Connect() != GARAGE_OK || !RemoteSelectionPath(manager, EXCHANGE_TIMETRIALS, path, sizeof path) ||
          !store->FileExists(path))
        return 0;
      const int check = store->CanDeleteFile(UserName(), path);
      if (check == GARAGE_OK)
        Go(manager, "DELETE TIMETRIAL ONLINE SETUP");
      else
        ShowExchangeFailure(manager, EXCHANGE_TIMETRIALS, false, check);
      return 0;
    }
    case TYPE_LAP_DELETE: {
      CGarageOnline *store = ExchangeStore(EXCHANGE_TIMETRIALS);
      char path[1024], track[128];
      if (manager) manager->DropPopups();
      if (!store || !RemoteSelectionPath(manager, EXCHANGE_TIMETRIALS, path, sizeof path)) return -1;
      TrackTitle(track, sizeof track);
      const int result = store->DeleteRemoteFile(UserName(), path);
      // The record goes only after the file has gone, so a failed deletion leaves both in place.
      // The list is requested again in either case.
      if (result == GARAGE_OK) store->RemoveTimeTrialInfo(UserName(), track, path);
      Relist(manager, EXCHANGE_TIMETRIALS);
      return -1;
    }
    default:
      return 0;
  }
}

// True when a row with a non-empty name is selected; the name itself is not handed on.
bool RemoteSetupChosen(GuiManager *manager) {
  RemoteFileList *list = RemoteList(manager, EXCHANGE_SETUPS);
  char name[256];
  return list && list->SelectedName(name, sizeof name);
}

int AskDeleteRemoteSetup(GuiManager *manager) {
  CGarageOnline *store = ExchangeStore(EXCHANGE_SETUPS);
  char path[1024];
  if (!store || !RemoteSelectionPath(manager, EXCHANGE_SETUPS, path, sizeof path) || !store->FileExists(path)) return 0;
  // For setups the right to overwrite also decides the right to delete, so a refusal is worded by
  // the overwrite message. Laps have a check of their own in CanDeleteFile.
  const int check = store->CanUploadFile(UserName(), path);
  if (check == GARAGE_OK)
    Go(manager, "DELETE GARAGE ONLINE SETUP");
  else
    ShowExchangeFailure(manager, EXCHANGE_SETUPS, false, check);
  return 0;
}

// Runs after the question asked by AskDeleteRemoteSetup and builds the path again from the
// selection. A failure is only traced, and the fresh listing then shows what the store still
// holds.
int DeleteRemoteSetup(GuiManager *manager) {
  CGarageOnline *store = ExchangeStore(EXCHANGE_SETUPS);
  char path[1024];
  if (manager) manager->DropPopups();
  if (!store || !RemoteSelectionPath(manager, EXCHANGE_SETUPS, path, sizeof path)) return -1;
  const int result = store->DeleteRemoteFile(UserName(), path);
  if (result != GARAGE_OK) TRACE(1, "The online setup was not deleted (%d)", result);
  Relist(manager, EXCHANGE_SETUPS);
  return -1;
}

}  // namespace ktrn
