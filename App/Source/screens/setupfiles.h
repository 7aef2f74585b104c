// The garage's setup files: the folder list (the settings root as "Common", then one folder per
// track), the file list of the open folder, the name entry, and the buttons that load the car's
// default, load, save (through an overwrite confirmation), delete and mark a setup as the
// track's default; setup files are dragged between them. The files themselves are read,
// written and listed by the setup manager.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/str.h"
#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textinputgizmo.h"

namespace ktrn {

class GuiManager;
struct GuiSurface;

enum { SETUP_FILE_NAME_CHARS = 25 };

// The name the player typed or picked, read by the save buttons.
extern char setupFileName[SETUP_FILE_NAME_CHARS + 1];

// The drag item of a setup file; its text is the file's name.
extern const char kSetupDragItem[];

// A name the player typed for a file: false when it is empty or holds a path separator, ".."
// or a control character, so it can never name a file outside its folder.
bool IsAcceptableFileName(const char *name);

// The escaped path of a setup of that name in the open folder (online: the settings root plus
// the folder the lobby's setup store has open; no store, no path): folder, a backslash, the
// name (at most 127 characters) and ".svm". False for a refused name or when the path does not fit.
bool BuildSetupPath(const char *name, char *out, size_t size, bool online);

// A picture of the file and folder rows, found or loaded through the manager; null without
// a manager or when the interface lacks it.
GuiSurface *RowPicture(GuiManager *manager, const char *name);

// A picture in front of each visible row of a list (the selected row's picture for the
// selected one) and, with dropFrame, a red frame around the row under the cursor.
void DrawRowDecorations(SelectBoxGizmo *box, const char *normal, const char *selected, bool dropFrame);

class SetupFolderList : public SelectBoxGizmo {
public:
  uint8_t dropHover = 0;

  SetupFolderList();
  void OnPageShow() override;
  int OnPressed() override;
  bool CanAcceptDrop(const char *itemName) override;
  bool AcceptDrop(const char *itemName, void *source, int index) override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  void Rebuild();
  // Opens the folder of the selected row (row 0, "Common": the root).
  void OpenSelected();
};

class SetupFileListBox : public SelectBoxGizmo {
public:
  int32_t shownScan = -1;
  std::string dragText;  // the dragged name, alive while the drag lasts

  SetupFileListBox();
  void OnPageShow() override;
  void OnPageHide() override;
  int Tick() override;
  void OnDragStart() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  void Rebuild();
};

// Every setup button: which one, and whether it acts on the exchange's local lists.
enum SetupButtonKind { SETUP_LOAD_DEFAULT, SETUP_LOAD, SETUP_SAVE, SETUP_SAVE_CONFIRM, SETUP_TO_DELETE,
                       SETUP_DELETE, SETUP_SET_DEFAULT };

class GarageSetupButton : public ButtonGizmo {
public:
  int kind;
  bool online;

  GarageSetupButton(int buttonKind, bool onlineVariant);
  int Refresh() override;
  int OnReleased() override;
  int OnFrame() override;
  bool CanAcceptDrop(const char *itemName) override;
  bool AcceptDrop(const char *itemName, void *source, int index) override;

  // The file list this button acts on (unique 47, or 51 for the online variant).
  SetupFileListBox *FileList() const;
  // The selected file's name, null without a selection.
  const char *Selected() const;
};

// The classes the factory names, one per button.
#define SETUP_BUTTON_CLASS(Name, Kind)                                          \
  class Name : public GarageSetupButton {                                      \
  public:                                                                      \
    explicit Name(bool onlineVariant) : GarageSetupButton(Kind, onlineVariant) {} \
  };
SETUP_BUTTON_CLASS(GarageLoadDefaultButton, SETUP_LOAD_DEFAULT)
SETUP_BUTTON_CLASS(GarageLoadSetupButton, SETUP_LOAD)
SETUP_BUTTON_CLASS(GarageSaveSetupButton, SETUP_SAVE)
SETUP_BUTTON_CLASS(GarageSaveSetupConfirmButton, SETUP_SAVE_CONFIRM)
SETUP_BUTTON_CLASS(GarageToDeleteSetupButton, SETUP_TO_DELETE)
SETUP_BUTTON_CLASS(GarageDeleteSetupButton, SETUP_DELETE)
SETUP_BUTTON_CLASS(GarageSetDefaultSetupButton, SETUP_SET_DEFAULT)
#undef SETUP_BUTTON_CLASS

class GarageSaveFileTextInput : public TextInputGizmo {
public:
  GarageSaveFileTextInput();
  int Refresh() override;
  int Tick() override;
};

}  // namespace ktrn
