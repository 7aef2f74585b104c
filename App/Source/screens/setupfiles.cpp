/*
 * Backs the garage's setup-file page: a folder list, a file list, buttons acting on the chosen
 * setup, and the name entry. The folder list moves the shared `setupManager.fileList` between
 * folders, and the file list rebuilds itself when that object's change count differs from the one
 * it last showed. Buttons fetch the selected name from the file list through the manager, turn it
 * into a path with `BuildSetupPath` and hand that to `setupManager`. `setupFileName` carries a
 * name from the file list, when its page hides, to the name entry and the save buttons. Names can
 * also be dragged from the file list onto a folder row or a button.
 */
#include "screens/setupfiles.h"

#include <cstring>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/setupmanager.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"
#include "multiplayer/cgarageonline.h"
#include "platform/sys_public.h"
#include "screens/garagesetup.h"
#include "screens/onlineexchange.h"
#include "shell/trace.h"

namespace ktrn {

// Written when the file list's page hides, edited in place by the name entry and read by the save
// buttons. The extra char holds the terminator.
char setupFileName[SETUP_FILE_NAME_CHARS + 1];
// Both ends of a drag compare this tag. What travels under it is a pointer to a `std::string`, and
// the casts in both `AcceptDrop` methods rely on that.
const char kSetupDragItem[] = "Garage Setting File";

namespace {

// Singleton indices of the two file lists. `FileList()` casts whatever sits there without a check,
// so each index must belong to a `SetupFileListBox`.
enum { UNIQUE_FILE_LIST = 47, UNIQUE_FILE_LIST_ONLINE = 51 };

SetupFileList &Folders() { return setupManager.fileList; }

// The folder below the root a path names: the sub-folder without its trailing backslash.
void SubFolderName(char *out, size_t size) {
  char escaped[512];
  SafeCopy(escaped, Folders().subFolder.Get());
  size_t n = strlen(escaped);
  // Folder rows carry no trailing separator, so one left here would keep the name from matching
  // its row.
  if (n > 0 && IsPathSeparator(escaped[n - 1])) escaped[n - 1] = 0;
  // A name that cannot be unescaped is used in its escaped form rather than lost.
  if (!UnescapeFileName(escaped, out, size)) SafeCopy(out, escaped, size - 1);
}

bool ExistsOnDisk(const char *path) { return Sys_FileExists(path); }

}  // namespace

// Runs on every draw, so an already loaded surface is looked up before a load is tried. The result
// can be null, and drawing then skips the picture.
GuiSurface *RowPicture(GuiManager *m, const char *name) {
  if (!m) return nullptr;
  GuiSurface *s = m->FindSurface(name);
  return s ? s : m->LoadSurface(name, false, true, false, 0, 0, 0, 0);
}

void DrawRowDecorations(SelectBoxGizmo *box, const char *normal, const char *selected, bool dropFrame) {
  GuiManager *m = box->manager;
  const int span = box->rowHeight + box->rowSpacing;
  if (!m || span <= 0) return;
  GuiSurface *pictures[2] = {RowPicture(m, normal), RowPicture(m, selected)};
  for (int r = box->firstVisibleRow; r < box->RowCount() && r < box->firstVisibleRow + box->visibleRows; r++) {
    // Rows are placed relative to the first visible one: with a height of 20 and a spacing of 4,
    // the third visible row starts 48 below `rowsTop`.
    const int y = box->top + box->rowsTop + (r - box->firstVisibleRow) * span;
    GuiSurface *s = pictures[r == box->GetSelectedIndex() ? 1 : 0];
    if (s) box->DrawImage(s, box->left, y, box->rowHeight, box->rowHeight);
  }
  if (!dropFrame) return;
  const int row = box->RowAtY(m->mouseY);
  // `RowAtY` looks at the height only, so the sides are checked here; otherwise a row would be
  // framed with the mouse beside the box.
  if (row < 0 || m->mouseX < box->left || m->mouseX > box->right) return;
  const int y = box->top + box->rowsTop + (row - box->firstVisibleRow) * span;
  const int x2 = box->right, y2 = y + box->rowHeight;
  GuiRenderer::DrawMenuLine(box->left, y, x2, y, 0xFF0000);
  GuiRenderer::DrawMenuLine(box->left, y2, x2, y2, 0xFF0000);
  GuiRenderer::DrawMenuLine(box->left, y, box->left, y2, 0xFF0000);
  GuiRenderer::DrawMenuLine(x2, y, x2, y2, 0xFF0000);
}

bool IsAcceptableFileName(const char *name) { return IsSafeNameComponent(name); }

// Turns a bare setup name into the full path of its .svm file, locally in the open folder, online
// in the store's folder below the base folder. Loading, saving, deleting and setting a default all
// go through it, so the same name gives the same path text each time. False means the path must
// not be used.
bool BuildSetupPath(const char *name, char *out, size_t size, bool online) {
  if (!out || !size) return false;
  // Emptied first, so the early refusals below leave an empty string and not stale text.
  out[0] = 0;
  if (!IsAcceptableFileName(name)) return false;
  DynString folder;
  if (online) {
    // The exchange's folder is whatever the lobby's setup store has open now; it is the store's
    // word, so only a plain folder name (or none: the root itself) is taken.
    CGarageOnline *store = ExchangeStore(EXCHANGE_SETUPS);
    if (!store) return false;
    char current[256];
    store->GetCurrentFolder(current, sizeof current);
    if (current[0] && !IsAcceptableFileName(current)) {
      TRACE(1, "The setup store's folder \"%s\" cannot be a local folder; refused", current);
      return false;
    }
    folder.Assign(Folders().baseFolder.Get());
    folder.EnsureTrailingBackslash();
    folder.Append(current);
  } else {
    folder.Assign(Folders().GetFullPath());
  }
  // Without a folder the name would no longer point below the settings folder, so it is refused.
  if (folder.IsEmpty()) return false;
  folder.EnsureTrailingBackslash();
  char shortName[128], escapedName[512];
  SafeCopy(shortName, name);
  // The name is escaped by itself before it joins the folder; the finished path then gets its own
  // escaping below.
  if (!EscapeFileName(shortName, escapedName, sizeof escapedName)) return false;
  DynString path(folder.Get());
  path.Append(escapedName);
  path.Append(".svm");
  return EscapePathName(path.Get(), out, size);
}

// ---------------------------------------------------------------------------------------------
// The folder list

SetupFolderList::SetupFolderList() { rowTranslate = false; }

void SetupFolderList::Rebuild() {
  ClearRows();
  // Row 0 stands for the root, so folder i sits in row i + 1. Row translation is off to show
  // folder names as they are, which is why this text is translated by hand.
  AddPlainRow(dictionary.Translate("Common"), nullptr, nullptr, nullptr, false);
  for (int i = 0; i < Folders().FolderCount(); i++) AddPlainRow(Folders().FolderName(i), nullptr, nullptr, nullptr, false);
}

void SetupFolderList::OnPageShow() {
  PrepareGarageCar();
  char remembered[512];
  // Must be read before `Home()` below, which leaves the sub-folder that is to be reopened.
  SubFolderName(remembered, sizeof remembered);
  setupManager.PrepareSettingsFolders();
  Folders().Home();
  Rebuild();
  selectedRow = -1;
  if (!remembered[0]) return;
  // Starts at 1 because row 0 is the root entry, not a folder. If the remembered folder is gone,
  // the list stays at the root with nothing selected.
  for (int r = 1; r < RowCount(); r++)
    if (CompareNoCase(GetRowText(r), remembered) == 0) {
      // `SelectRow` counts from 1 while `GetRowText` counts from 0: row 2 is selected with 3.
      SelectRow(r + 1, true);
      OpenSelected();
      return;
    }
}

// Climbs to the root first, so the chosen folder is entered from there and not from below the one
// open before. Row 0, or no selection, just rescans the root.
void SetupFolderList::OpenSelected() {
  while (!Folders().AtHome()) Folders().Up();
  const int row = GetSelectedIndex();
  if (row > 0) Folders().Enter(GetRowText(row));
  else Folders().Rescan();
}

int SetupFolderList::OnPressed() {
  if (GetSelectedIndex() >= 0) OpenSelected();
  return 0;
}

bool SetupFolderList::CanAcceptDrop(const char *itemName) {
  if (!itemName || strcmp(itemName, kSetupDragItem) != 0) return false;
  // Lasts for one draw: `DrawContent` shows the drop frame and clears it, so the frame goes once
  // drags stop asking.
  dropHover = 1;
  return true;
}

// Copies the dragged setup from the open folder into the folder under the mouse; the source file
// stays. True only when the copy was made.
bool SetupFolderList::AcceptDrop(const char *itemName, void *source, int) {
  if (!itemName || strcmp(itemName, kSetupDragItem) != 0 || !source || !manager) return false;
  const char *name = static_cast<const std::string *>(source)->c_str();
  const int row = RowAtY(manager->mouseY);
  // Row 0, the root entry, takes no drops.
  if (row <= 0 || row >= RowCount()) return false;
  char from[1024], folderEscaped[512], nameEscaped[512], target[1024];
  if (!BuildSetupPath(name, from, sizeof from, false)) return false;
  if (!EscapeFileName(GetRowText(row), folderEscaped, sizeof folderEscaped) ||
      !EscapeFileName(name, nameEscaped, sizeof nameEscaped))
    return false;
  // Built by hand because `BuildSetupPath` only reaches the open folder, and the target is another
  // one.
  DynString path(Folders().baseFolder.Get());
  path.EnsureTrailingBackslash();
  path.Append(folderEscaped);
  path.Append("\\");
  path.Append(nameEscaped);
  path.Append(".svm");
  // Equal paths mean the setup was dropped on the folder it is already in; copying a file onto
  // itself is refused.
  if (!EscapePathName(path.Get(), target, sizeof target) || CompareNoCase(from, target) == 0) return false;
  // The copy goes beside a setup of the same name and takes its place only once whole: a copy
  // that fails keeps the setup that was there. A read-only one may be copied over, as before.
  if (ExistsOnDisk(target)) DataFile::MakeWritable(target);
  if (CopyFileBinary(from, target)) return true;
  TRACE(1, "The setup %s could not be copied to %s; what was there stays", from, target);
  return false;
}

int SetupFolderList::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  SelectBoxGizmo::DrawContent(top_, bottom_, left_, right_);
  DrawRowDecorations(this, "G_Folder0000.bmp", "G_Folder0100.bmp", dropHover != 0);
  dropHover = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The file list

SetupFileListBox::SetupFileListBox() { rowTranslate = false; }

void SetupFileListBox::Rebuild() {
  // Held as an own string because the rows are cleared before the name is looked up again. The
  // selection thus follows the name, even when its row number changes.
  const std::string keep = GetSelectedIndex() >= 0 ? GetSelectedText() : "";
  ClearRows();
  selectedRow = -1;
  for (int i = 0; i < Folders().FileCount(); i++) {
    char name[512];
    SafeCopy(name, Folders().FileName(i));
    StripExtension(name);
    AddPlainRow(name, nullptr, nullptr, nullptr, false);
  }
  int at = -1;
  if (!keep.empty() && FindRowByText(keep.c_str(), &at)) SelectRow(at + 1, false);
  // Marks this scan as shown, so `Tick` rebuilds only after the next change.
  shownScan = Folders().changes;
}

void SetupFileListBox::OnPageShow() {
  ClearRows();
  Rebuild();
}

int SetupFileListBox::Tick() {
  if (Folders().changes != shownScan) Rebuild();
  return 0;
}

// Leaves a name for the save page: the selected row or, without one, the current setup file
// without folder and extension, so "Dry\Wet.svm" gives "Wet". If that name cannot be unescaped the
// result is empty, which disables the save button.
void SetupFileListBox::OnPageHide() {
  if (GetSelectedIndex() >= 0) {
    SafeCopy(setupFileName, GetSelectedText());
    return;
  }
  char name[1024];
  if (!UnescapeFileName(setupManager.currentFile.Get(), name, sizeof name)) name[0] = 0;
  StripExtension(name);
  SafeCopy(setupFileName, GetFileNamePart(name));
}

void SetupFileListBox::OnDragStart() {
  if (!manager || GetSelectedIndex() < 0 || manager->mouseX >= right) return;
  // Kept in a member because the drag holds its address until the drop, long after this call
  // returns.
  dragText = GetSelectedText();
  manager->StartDrag(kSetupDragItem, &dragText, 0, RowPicture(manager, "G_File0000.bmp"));
}

int SetupFileListBox::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  SelectBoxGizmo::DrawContent(top_, bottom_, left_, right_);
  DrawRowDecorations(this, "G_File0000.bmp", "G_File0100.bmp", false);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Buttons

GarageSetupButton::GarageSetupButton(int buttonKind, bool onlineVariant)
    : ButtonGizmo(0), kind(buttonKind), online(onlineVariant) {}

SetupFileListBox *GarageSetupButton::FileList() const {
  Gizmo *g = manager ? manager->GetUniqueGizmo(online ? UNIQUE_FILE_LIST_ONLINE : UNIQUE_FILE_LIST) : nullptr;
  return static_cast<SetupFileListBox *>(g);
}

// Null when there is no manager, no list or no selected row; the buttons use that both to disable
// themselves and to do nothing.
const char *GarageSetupButton::Selected() const {
  const SetupFileListBox *list = FileList();
  return list && list->GetSelectedIndex() >= 0 ? list->GetSelectedText() : nullptr;
}

int GarageSetupButton::Refresh() {
  ButtonGizmo::Refresh();
  // Supplies a text only when the page gave none, since the release handler shows value text 0.
  if (kind == SETUP_LOAD_DEFAULT && valueTexts.empty()) valueTexts.push_back("Default Loaded");
  return 0;
}

namespace {

// Whether the last overwrite question came from an online save: its confirmation must replace
// the file that was asked about, in the exchange's folder, not a namesake in the local one.
bool overwriteAskedOnline = false;

// Saves the garage under the typed name; 0 when written.
int SaveTyped(bool online) {
  char path[1024];
  if (!BuildSetupPath(setupFileName, path, sizeof path, online)) {
    TRACE(1, "Setup name refused: \"%s\"", setupFileName);
    return 1;
  }
  const int result = setupManager.SaveSetup(path, true);
  Folders().Rescan();
  return result;
}

// Shared by the delete button and the drop on it. The auto-load entry goes only after the file
// itself, so a failed delete leaves the default in place.
bool DeleteSetup(const char *name, bool online) {
  char path[1024];
  if (!BuildSetupPath(name, path, sizeof path, online)) return false;
  if (!DeleteFileForced(path)) return false;
  setupManager.autoLoad.Remove(path);
  Folders().Rescan();
  return true;
}

}  // namespace

// Carries out the button's action. A save returns -1 when it did not write, because the name was
// refused or the overwrite question was opened instead.
int GarageSetupButton::OnReleased() {
  char path[1024];
  switch (kind) {
    case SETUP_LOAD_DEFAULT:
      setupManager.LoadDefault();
      if (manager) manager->ShowTimedMessage(dictionary.Translate(GetValueText(0)), 2.0f);
      return 0;
    case SETUP_LOAD:
      if (Selected() && BuildSetupPath(Selected(), path, sizeof path, online)) setupManager.LoadSetup(path, true);
      return 0;
    case SETUP_SAVE:
      if (!BuildSetupPath(setupFileName, path, sizeof path, online)) {
        TRACE(1, "Setup name refused: \"%s\"", setupFileName);
        return -1;
      }
      if (ExistsOnDisk(path)) {
        DataFile::MakeWritable(path);
        // Set before the page changes, because the confirming button is another gizmo and its own
        // `online` does not tell where this save was headed.
        overwriteAskedOnline = online;
        if (manager) manager->GoToPage("GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION", false);
        return -1;
      }
      SaveTyped(online);
      return 0;
    case SETUP_SAVE_CONFIRM:
      // Online the overwrite was confirmed for the upload of the local choice.
      if (online) return UploadExchangeSelection(manager, EXCHANGE_SETUPS, true);
      // The path is built afresh from `setupFileName`, so that name must stay unchanged while the
      // question is open.
      SaveTyped(overwriteAskedOnline);
      overwriteAskedOnline = false;
      return 0;
    case SETUP_TO_DELETE:
      // Locally the menu's own actions ask; online the store first says whether it may go.
      return online ? AskDeleteRemoteSetup(manager) : 0;
    case SETUP_DELETE:
      if (online) return DeleteRemoteSetup(manager);
      if (Selected()) DeleteSetup(Selected(), online);
      return 0;
    case SETUP_SET_DEFAULT:
      if (Selected() && BuildSetupPath(Selected(), path, sizeof path, online)) {
        char track[256];
        TrackSettingsFolderName(track, sizeof track);
        // Ties the setup to the current track's settings folder, so the default is kept per track.
        setupManager.autoLoad.Add(path, track, true);
      }
      return 0;
    default:
      return 0;
  }
}

int GarageSetupButton::OnFrame() {
  bool enabled = true;
  switch (kind) {
    case SETUP_TO_DELETE:
      enabled = online ? RemoteSetupChosen(manager) : Selected() != nullptr;
      break;
    case SETUP_LOAD:
    case SETUP_SET_DEFAULT:
      enabled = Selected() != nullptr;
      break;
    case SETUP_SAVE:
      enabled = setupFileName[0] != 0;
      break;
    // Other kinds keep `enabled` true, so a button of theirs that was disabled elsewhere is
    // enabled again on the next frame.
    default:
      break;
  }
  // The two flags are opposites, so being equal means the button is out of date: disabled and
  // enabled both true leads to `SetDisabled(false)`. Otherwise nothing is called.
  if (disabled == enabled) SetDisabled(!enabled);
  return 0;
}

bool GarageSetupButton::CanAcceptDrop(const char *itemName) {
  return (kind == SETUP_LOAD || kind == SETUP_TO_DELETE || kind == SETUP_SET_DEFAULT) && itemName &&
         strcmp(itemName, kSetupDragItem) == 0;
}

// Acts on the dropped name, not on the list's selection, and asks `CanAcceptDrop` again so that
// the cast below only sees a setup drag.
bool GarageSetupButton::AcceptDrop(const char *itemName, void *source, int) {
  if (!CanAcceptDrop(itemName) || !source) return false;
  const char *name = static_cast<const std::string *>(source)->c_str();
  char path[1024];
  switch (kind) {
    case SETUP_LOAD:
      return BuildSetupPath(name, path, sizeof path, online) && setupManager.LoadSetup(path, true) == 0;
    case SETUP_TO_DELETE:
      // A file dropped here goes at once: the drag itself was the confirmation.
      return DeleteSetup(name, online);
    case SETUP_SET_DEFAULT: {
      if (!BuildSetupPath(name, path, sizeof path, online)) return false;
      char track[256];
      TrackSettingsFolderName(track, sizeof track);
      // `Add` and `LoadSetup` report success as 0, hence the comparison to get the drop's true.
      return setupManager.autoLoad.Add(path, track, true) == 0;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// The name entry

GarageSaveFileTextInput::GarageSaveFileTextInput() : TextInputGizmo(nullptr, nullptr, 0, false, TEXT_FILTER_FILE_NAME, false) {}

int GarageSaveFileTextInput::Refresh() {
  TextInputGizmo::Refresh();
  // The entry edits the shared name directly, so nothing has to be copied back before a save. The
  // size includes the terminator.
  SetBuffer(setupFileName, (int)sizeof setupFileName);
  SetWidthSample("WWWWWWWWWWWWWWWWW");
  return 0;
}

int GarageSaveFileTextInput::Tick() {
  TextInputGizmo::Tick();
  // Pins the cursor to the end every frame, which also keeps it inside the text after the shared
  // name was replaced by a shorter one. The buffer must already be bound by `Refresh`.
  cursor = buffer + strlen(buffer);
  return 0;
}

}  // namespace ktrn
