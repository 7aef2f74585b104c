/*
 * These gizmos show, switch, add and delete player profiles, leaving the work on disk to the
 * roster functions and the shared playerFile. The buttons find the PlayerList through appGui and
 * act on its selected entry, while the two spin boxes open a profile as soon as they are stepped.
 * Gizmos learn of a switch made elsewhere by comparing names with playerFile in their ticks. Code
 * that opens a profile and swaps the game database must read the old database name first.
 */
#include "screens/profilegizmos.h"

#include <cstring>

#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "sound/sound.h"

namespace ktrn {

namespace {

// The active player's name as the lists show it (unescaped).
std::string ActiveName() {
  char name[128], shown[512];
  playerFile.GetPlayerName(name, sizeof name);
  UnescapeFileName(name, shown, sizeof shown);
  return shown;
}

}  // namespace

PlayerList *FindPlayerList() {
  return appGui ? dynamic_cast<PlayerList *>(appGui->GetUniqueGizmo(TYPE_APP_UNIQUE_PLAYERLIST)) : nullptr;
}

// The folder is scanned again and the rows are rebuilt in the order of entries, so a row index is
// also an entry index. The old selection is dropped, and the active player's row is selected if
// its shown name is found.
int PlayerList::Refresh() {
  entries = ListProfiles(playerFile.saveFolder.Get());
  ClearRows();
  const std::string active = ActiveName();
  int cursor = -1;
  for (size_t i = 0; i < entries.size(); i++) {
    // Names come from the disk: never read as markup.
    AddPlainRow(entries[i].display.c_str(), "", GetFont1Name(), "", false);
    if (entries[i].display == active) cursor = (int)i;
  }
  SelectBoxGizmo::Refresh();
  selectedRow = -1;
  // The row is passed one higher than the entry index: entry 0 is asked for as row 1.
  if (cursor >= 0) SelectRow(cursor + 1, true);
  return 0;
}

void PlayerList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Refresh();
}

// The pointer leads into entries and dies with the next Refresh, so a caller that changes the list
// must copy the entry first.
const ProfileEntry *PlayerList::Selected() const {
  const int row = GetSelectedIndex();
  if (row < 0 || row >= (int)entries.size() || entries[row].display.empty()) return nullptr;
  return &entries[row];
}

int AddProfileButton::OnFrame() {
  const bool empty = GetFrontEndText(TEXT_PROFILE_NAME)[0] == 0;
  if (empty != disabled) SetDisabled(empty);
  return 0;
}

// The list is looked up before anything is added, so without it no profile is made. A taken name
// leads to the page that says so; any other outcome refreshes the list, even a failed creation,
// because the active profile may have changed by then.
int AddProfileButton::OnPressed() {
  PlayerList *list = FindPlayerList();
  if (!list) return -1;
  const int outcome = AddProfileFromName(GetFrontEndText(TEXT_PROFILE_NAME));
  if (outcome == PROFILE_NAME_TAKEN) {
    if (manager) {
      manager->SetName("Profile already exists");
      manager->GoToPage("PROFILE EXISTS PAGE", false);
    }
    return -1;
  }
  list->Refresh();
  return outcome == PROFILE_ADDED ? 0 : -1;
}

int DeleteProfileButton::OnReleased() {
  PlayerList *list = FindPlayerList();
  if (!list) return -1;
  const std::string before = ActiveName();
  int left = 0;
  if (const ProfileEntry *e = list->Selected()) {
    // A copy, since the Refresh below replaces the vector that e points into.
    const ProfileEntry chosen = *e;
    DeleteProfileEntry(chosen);
    list->Refresh();
    left = (int)list->entries.size();
  }
  if (left > 0) {
    if (list->entries[0].display != before && manager) manager->GoToPage("PROFILE_SELECT_SIMMAIN", false);
    return 0;
  }
  if (manager) manager->GoToPage("POPUP_ADDPROFILE_FORCED", false);
  return -1;
}

int ProfileActionButton::OnFrame() {
  const PlayerList *list = FindPlayerList();
  const bool off = !list || !list->Selected();
  if (off != disabled) SetDisabled(off);
  return 0;
}

int ProfileActionButton::OnReleased() {
  if (typeIndex != TYPE_APP_BUTTON_LOADPROFILE) return 0;
  PlayerList *list = FindPlayerList();
  const ProfileEntry *e = list ? list->Selected() : nullptr;
  if (!e) return -1;
  const ProfileEntry chosen = *e;
  // Opening the profile replaces this name, and SwapGameDatabase needs the old one to know which
  // file to unload.
  const std::string database = playerFile.gdb.Get();
  LoadProfileEntry(chosen);
  SwapGameDatabase(database.c_str(), true);
  playerFile.settingsType.Set(3);
  if (manager) manager->GoToPage("MAIN MENU", false);
  return 0;
}

int ProfileNameText::Refresh() {
  playerFile.displayDriverStats.Set(0);
  return 0;
}

int ProfileNameText::Tick() {
  // The name as the lists show it: a stored "Q+~3fRacer" reads "Q?Racer".
  std::string name = ActiveName();
  // Cut before the comparison: a longer name would otherwise differ from its shortened caption on
  // every tick.
  if (name.size() > 63) name.resize(63);
  if (captions[0] != name) SetCaption(name.c_str());
  return 0;
}

int PlayerProfileDropDownSpinBox::Refresh() {
  entries = ListProfiles(playerFile.saveFolder.Get());
  // SelectActive leaves the selection alone when no name matches, so an index beyond a shrunken
  // list has to be cleared here.
  if (selected >= (int)entries.size()) selected = -1;
  SelectActive();
  return 0;
}

void PlayerProfileDropDownSpinBox::SelectActive() {
  const std::string active = ActiveName();
  for (size_t i = 0; i < entries.size(); i++)
    if (entries[i].display == active) {
      selected = (int)i;
      SetText(active.substr(0, 127).c_str());
    }
}

void PlayerProfileDropDownSpinBox::OnPageShow() {
  OnLostFocus();
  Refresh();
  SetText(ActiveName().substr(0, 127).c_str());
}

void PlayerProfileDropDownSpinBox::OnPageHide() { playerFile.Save(0); }

void PlayerProfileDropDownSpinBox::Step(bool up) {
  if (entries.empty()) return;
  const int count = (int)entries.size();
  // With three profiles, up from 2 gives 3 and wraps to 0, and down from 0 gives -1 and wraps to
  // 2. From no selection (-1), up gives 0 and down gives -2, which also ends at 2.
  int index = selected + (up ? 1 : -1);
  if (index < 0) index = count - 1;
  if (index >= count) index = 0;
  // Another profile means other cars and helmets on the pages: their drawing goes first.
  if (index != selected && manager) manager->ReleaseScenes();
  selected = index;
  // Loading goes through the entry's own path: a shown name may differ from what is on disk.
  LoadProfileEntry(entries[(size_t)index]);
  SetText(ActiveName().substr(0, 127).c_str());
  sound.SetMusicVolume(playerFile.musicVolume.value);
}

// The partner is looked up by name at each call, so no pointer to it is kept. Null means there is
// no manager, no friend name or no gizmo found, and the box then works as a plain spin box.
Gizmo *PlayerProfileDropDownSpinBox::Partner() const {
  const char *name = GetFriendName(0);
  return manager && name && *name ? manager->FindGizmo(name) : nullptr;
}

void PlayerProfileDropDownSpinBox::SetOpen(bool on, int newState) {
  open = on;
  SetState(newState);
  if (Gizmo *p = Partner()) p->SetVisible(on);
}

int PlayerProfileDropDownSpinBox::OnPress() {
  if (!Partner()) return SpinBoxGizmo::OnPress();
  if (open)
    SetOpen(false, SPIN_OVER_DOWN);
  else
    SetOpen(true, SPIN_HELD_UP);
  return 0;
}

int PlayerProfileDropDownSpinBox::OnRelease() { return open || Partner() ? 0 : SpinBoxGizmo::OnRelease(); }

int PlayerProfileDropDownSpinBox::OnFocus() { return open ? 0 : SpinBoxGizmo::OnFocus(); }

// While the list is open the state stays as SetOpen left it, so moving off the box does not reset
// it.
int PlayerProfileDropDownSpinBox::OnLostFocus() {
  if (!open) SetState(SPIN_IDLE);
  return 0;
}

int PlayerProfileDropDownSpinBox::Tick() {
  SpinBoxGizmo::Tick();
  if (open && manager) {
    // A click anywhere but on the box or its list closes the list.
    const GuiMouseState &m = manager->mouse;
    const bool press = m.event == GUI_LEFT_PRESS || m.event == GUI_RIGHT_PRESS || m.event == GUI_MIDDLE_PRESS ||
                       m.event == GUI_LEFT_DOUBLE;
    Gizmo *p = Partner();
    if (press && !GuiRect::HitTest(m.x, m.y) && !(p && p->HitTest(m.x, m.y))) SetOpen(false, SPIN_IDLE);
  }
  // An index outside the list calls for a new scan. If the index is good but the active name has
  // changed, the entries at hand are searched without going to disk.
  if (selected < 0 || selected >= (int)entries.size())
    Refresh();
  else if (entries[(size_t)selected].display != ActiveName())
    SelectActive();
  return 0;
}

// Rebuilding the strip also opens a profile, because Apply runs at the end with whatever entry is
// then selected.
int ProfileWithHelmetSpinBox::Refresh() {
  ClearEntries();
  paths.clear();
  // This strip keeps the files newest first, not sorted by name.
  const std::vector<ProfileEntry> newest = ListProfiles(playerFile.saveFolder.Get(), false);
  for (const ProfileEntry &e : newest) {
    GuiSurface *icon = nullptr;
    if (manager) {
      // When no separator is found, npos + 1 wraps to 0 and the folder becomes empty.
      const std::string folder = e.path.substr(0, e.path.find_last_of("/\\") + 1);
      const std::string own = folder + dictionary.Translate("ProfileIcon.bmp");
      icon = manager->LoadSurface(own.c_str(), false, true, true, 0, 0, 0, 0);
      if (!icon) icon = manager->LoadSurface("ProfileIcon_DFT.bmp", false, true, true, 0, 0, 0, 0);
    }
    // The strip draws every entry's picture: a profile without one is left out, the paths
    // staying paired with the pictures.
    if (AddEntry(icon)) paths.push_back(e.path);
  }
  if (selected >= Count()) selected = 0;
  Apply();
  return 0;
}

// For "A/B/name.PLR" this gives "name", in the form stored on disk and not unescaped.
std::string ProfileWithHelmetSpinBox::SelectedTitle() const {
  if (selected < 0 || selected >= (int)paths.size()) return "";
  const std::string &path = paths[(size_t)selected];
  std::string title = path.substr(path.find_last_of("/\\") + 1);
  const size_t dot = title.rfind('.');
  if (dot != std::string::npos) title.erase(dot);
  return title;
}

void ProfileWithHelmetSpinBox::Apply() {
  const std::string title = SelectedTitle();
  if (title.empty()) return;
  SetCaption(title.c_str());
  // Read before Open replaces it. The swap below then reloads nothing if both profiles name the
  // same database.
  const std::string database = playerFile.gdb.Get();
  // Through the kept path: the title on disk may be an escaped form of the shown name.
  if (playerFile.Open(paths[(size_t)selected].c_str(), false) == 0) RememberActiveProfile();
  SwapGameDatabase(database.c_str(), false);
  if (manager)
    if (Gizmo *career = manager->GetUniqueGizmo(UNIQUE_CAREER_STATS_DISPLAY)) career->Refresh();
}

int ProfileWithHelmetSpinBox::Tick() {
  ListSpinBoxGizmo::Tick();
  const std::string title = SelectedTitle();
  // Apply sets the caption to this title, so it runs again once the selection and the caption
  // differ.
  if (!title.empty() && title != GetCaption(0)) Apply();
  return 0;
}

void ProfileWithHelmetSpinBox::OnSelectionChanged(bool, int) {
  if (paths.empty()) return;
  // The step has moved the selection: the profile being left is saved before the next opens.
  playerFile.Save(0);
  Apply();
}

}  // namespace ktrn
