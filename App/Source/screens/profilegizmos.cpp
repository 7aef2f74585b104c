#include "screens/profilegizmos.h"

#include <cstring>

#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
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
  if (cursor >= 0) SelectRow(cursor + 1, true);
  return 0;
}

void PlayerList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Refresh();
}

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
  LoadProfileEntry(chosen);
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
  if (name.size() > 63) name.resize(63);
  if (captions[0] != name) SetCaption(name.c_str());
  return 0;
}

int PlayerProfileDropDownSpinBox::Refresh() {
  entries = ListProfiles(playerFile.saveFolder.Get());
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
  int index = selected + (up ? 1 : -1);
  if (index < 0) index = count - 1;
  if (index >= count) index = 0;
  selected = index;
  // Loading goes through the entry's own path: a shown name may differ from what is on disk.
  LoadProfileEntry(entries[(size_t)index]);
  SetText(ActiveName().substr(0, 127).c_str());
  sound.SetMusicVolume(playerFile.musicVolume.value);
}

int PlayerProfileDropDownSpinBox::Tick() {
  SpinBoxGizmo::Tick();
  if (selected < 0 || selected >= (int)entries.size())
    Refresh();
  else if (entries[(size_t)selected].display != ActiveName())
    SelectActive();
  return 0;
}

}  // namespace ktrn
