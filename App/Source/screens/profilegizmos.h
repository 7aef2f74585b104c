// The profile pages' gizmos: the list of profiles, the add, delete and load buttons and the
// active player's name. Every list entry keeps its own ".PLR" path, so a profile whose shown
// name differs from its folder ("Q?Racer") loads and deletes as itself.
#pragma once
#include <vector>

#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/spinboxgizmo.h"
#include "gui/textgizmo.h"
#include "screens/profileroster.h"

namespace ktrn {

enum { UNIQUE_CAREER_STATS_DISPLAY = 1, TYPE_APP_UNIQUE_PLAYERLIST = 60, TYPE_APP_BUTTON_TODELETEPROFILE = 678, TYPE_APP_BUTTON_LOADPROFILE = 679 };

class PlayerList : public SelectBoxGizmo {
public:
  std::vector<ProfileEntry> entries;  // in row order

  PlayerList() = default;
  int Refresh() override;
  void OnPageShow() override;
  // The selected row's entry, null when nothing with text is selected.
  const ProfileEntry *Selected() const;
};

// The unique profile list of the running front end, null when its page has none.
PlayerList *FindPlayerList();

class AddProfileButton : public ButtonGizmo {
public:
  AddProfileButton() : ButtonGizmo(0) {}
  int OnPressed() override;
  int OnFrame() override;
};

class DeleteProfileButton : public ButtonGizmo {
public:
  DeleteProfileButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class ProfileActionButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit ProfileActionButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnReleased() override;
  int OnFrame() override;
};

class ProfileNameText : public TextGizmo {
public:
  ProfileNameText() : TextGizmo(1, 0) { translate = false; }
  int Refresh() override;
  int Tick() override;
};

// A spin box over the profiles (sorted by name): stepping saves the active profile, opens the
// next one through its own path, shows its name and takes its music volume.
class PlayerProfileDropDownSpinBox : public SpinBoxGizmo {
public:
  std::vector<ProfileEntry> entries;
  int selected = -1;

  bool open = false;  // the partner list (the first FRIENDGIZMO) is shown

  PlayerProfileDropDownSpinBox() : SpinBoxGizmo(0, false) {}
  // With a partner a press toggles the drop-down; while it is open the spin box takes no press,
  // release or focus. Without a partner the box is a plain spin box.
  int OnPress() override;
  int OnRelease() override;
  int OnFocus() override;
  int OnLostFocus() override;
  int Refresh() override;
  void OnPageShow() override;
  void OnPageHide() override;
  // Moves one profile up or down (wrapping) and opens it; a move releases the manager's scene
  // drawing first. The game database stays as it is.
  void Step(bool up) override;
  int Tick() override;
  // Selects the last entry whose shown name is the active player's and shows it; the selection
  // and the text stay when none is.
  void SelectActive();
  Gizmo *Partner() const;
  void SetOpen(bool on, int newState);
};

// A strip of the profiles' helmet pictures (newest first); the selected one is the active
// profile, switched at once when the selection moves.
class ProfileWithHelmetSpinBox : public ListSpinBoxGizmo {
public:
  std::vector<std::string> paths;  // the full ".PLR" path of each entry

  int Refresh() override;
  int Tick() override;
  void OnSelectionChanged(bool up, int index) override;
  // Opens the selected entry's profile (its file title becomes CAPTION1), loads the game
  // database it names in place of the last one, and rebuilds the career display.
  void Apply();
  // The selected entry's file title, "" without one.
  std::string SelectedTitle() const;
};

}  // namespace ktrn
