// The replay pages: the list of recorded replays (every ".Vcr" below the replay folder, each
// row keeping its file's full path), playing, deleting and renaming the listed file, and the
// controls of a viewed replay: transport buttons that send commands to the tape, the free
// camera's buttons, the position slider with its bookmark marks, the status texts and the
// replay options.
#pragma once
#include <cstdint>
#include <string>

#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/picturegizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/textgizmo.h"
#include "screens/settingspinbox.h"

namespace ktrn {

class ReplayTape;
class Slot;

enum {
  TYPE_REPLAY_LIST = 41,
  TYPE_REPLAY_MINIMIZE = 161,
  TYPE_REPLAY_CHANGE_VEHICLE = 162,
  TYPE_REPLAY_CHANGE_CAMERA = 163,
  TYPE_REPLAY_TO_BEGINNING = 164,
  TYPE_REPLAY_REWIND = 165,
  TYPE_REPLAY_STOP = 166,
  TYPE_REPLAY_PLAY = 167,
  TYPE_REPLAY_FAST_FORWARD = 168,
  TYPE_REPLAY_TO_END = 169,
  TYPE_REPLAY_DROP_BOOKMARK = 170,
  TYPE_REPLAY_REMOVE_BOOKMARK = 171,
  TYPE_REPLAY_REMOVE_ALL_BOOKMARKS = 172,
  TYPE_REPLAY_SAVE_BOOKMARKS = 173,
  TYPE_REPLAY_NEXT_BOOKMARK = 174,
  TYPE_REPLAY_PREVIOUS_BOOKMARK = 175,
  TYPE_REPLAY_TV_CAMERA = 644,
  TYPE_FREECAM_ZOOM_IN = 708,
  TYPE_FREECAM_ZOOM_OUT = 709,
  TYPE_FREECAM_PAN_LEFT = 710,
  TYPE_FREECAM_PAN_RIGHT = 711,
  TYPE_FREECAM_PAN_UP = 712,
  TYPE_FREECAM_PAN_DOWN = 713,
  TYPE_FREECAM_RESET = 714,
  TYPE_REPLAY_STATUS_MODE = 552,
  TYPE_REPLAY_STATUS_POSITION = 553,
  TYPE_REPLAY_STATUS_LENGTH = 554,
  TYPE_REPLAY_STATUS_DRIVER = 555,
  TYPE_MONITOR_SPLIT = 645,
};

// The tape the replay controls act on: the replay manager's (tests give their own).
extern ReplayTape *replayControlTape;
ReplayTape &ReplayControlTape();
// The controls are minimised (toggled by the minimise button).
extern bool replayControlsMinimised;
// Set when the rename's overwrite question was shown; cleared by the rename's select button.
extern bool replayOverwriteAsked;

// The replay folder the list scans ("/" separators, "." when none is set).
void ReplayListFolder(char *out, size_t size);

class ReplayFileList : public SelectBoxGizmo {
public:
  float rescanCountdown = 0.0f;

  ReplayFileList() = default;
  void OnPageShow() override;
  void OnPageHide() override;
  int Tick() override;
  // Every ".Vcr" below the replay folder by file name, the selection kept (by its file).
  void Rebuild();
  // The full path of the selected row; null without a selected row that has text.
  const char *SelectedPath() const;
};

ReplayFileList *FindReplayList();
// The selected replay's path on the current manager's list; null when none.
const char *SelectedReplayPath();

// Play (disabled without a selection) and the two delete buttons share the frame rule.
class ReplayFileButton : public ButtonGizmo {
public:
  ReplayFileButton() : ButtonGizmo(0) {}
  int OnFrame() override;
};

// Starts viewing the selected file; its release actions (the controls' page) follow only when
// the file opens.
class PlayReplayButton : public ReplayFileButton {
public:
  int OnReleased() override;
};

class ToDeleteReplayButton : public ReplayFileButton {};

class DeleteReplayButton : public ReplayFileButton {
public:
  int OnReleased() override;
};

class ReplayRenameButton : public ButtonGizmo {
public:
  uint8_t selectButton;  // 1 the select button, 0 the confirm button
  explicit ReplayRenameButton(int select) : ButtonGizmo(0), selectButton((uint8_t)select) {}
  int OnFrame() override;
  int OnReleased() override;
};

// The transport, bookmark and camera buttons of a viewed replay, and the free camera's
// buttons of the race and monitor pages; they fade in after their page shows.
class ReplayControlButton : public ButtonGizmo {
public:
  int typeIndex;
  float fadeClock = 0.0f;  // seconds since the page showed
  bool held = false;

  explicit ReplayControlButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  void OnPageShow() override;
  int OnLostFocus() override;
  int OnPressed() override;
  int OnReleased() override;
  int OnFrame() override;
  void GetColors(uint32_t &c1, uint32_t &c2, uint32_t &c3, uint32_t &c4) override;
  // The release action of the type.
  void Act();

  // The two fade alphas at a clock value.
  static void FadeAlphas(float clock, int *a, int *b);

private:
  bool IsFreeCamera() const { return typeIndex >= TYPE_FREECAM_ZOOM_IN && typeIndex <= TYPE_FREECAM_RESET; }
  void StepFreeCamera();
};

// The viewed tape's position from 0 to 1: it follows the tape, moves it when pressed, held or
// dragged, and marks the bookmarks.
class ReplayPositionSlider : public ValueSliderGizmo {
public:
  float shown = 0.0f;

  ReplayPositionSlider() : ValueSliderGizmo(0.0f, 1.0f) {}
  int Tick() override;
  int OnPressed() override;
  int OnHold() override;
  void OnDragStart() override;
  void OnDrawBetween() override;
  void *GetValuePointer() override { return &shown; }
  // The tape's time as a fraction of its length; 0 when the length is 0 or less.
  static float TapeFraction(const ReplayTape &tape);
  // Moves the tape to the knob's place.
  void SeekToKnob();
  // The menu x of each bookmark mark's middle line (empty for a recording without length).
  static void BookmarkMarks(const ReplayTape &tape, int left, int right, int *xs, int *count, int room);
};

class ReplayStatusText : public TextGizmo {
public:
  int typeIndex;
  explicit ReplayStatusText(int index);
  int Tick() override;
  // The text of the type for the tape and the car in view.
  void BuildText(char *out, size_t size);
  // The monitor's split line of a car at the session time `now`: its last sector, lap or new
  // fastest lap against the leader's for a few seconds after each line, else the leader's time
  // for the sector it is in against its own running time.
  static void SplitLine(const Slot *car, float now, char *out, size_t size);
};

// "Instant Replay Length", 10 to 180 seconds.
class ReplayInstantReplayLengthSpinBox : public ValueSliderGizmo {
public:
  ReplayInstantReplayLengthSpinBox();
  void *GetValuePointer() override;
  int UpdateValueText() override;
};

// "Super Player Replay" as a check box.
class ReplayHighFidelityGizmo : public CheckBoxGizmo {
public:
  ReplayHighFidelityGizmo() = default;
  void OnPageShow() override;
  int OnPressed() override;
  void ShowState();
};

// "Replay Fidelity", 0 to 4 with its level names.
class ReplayReplayFidelitySpinBox : public SettingSpinBox {
public:
  explicit ReplayReplayFidelitySpinBox(int index);
};

// The race scene drawn inside the picture's rectangle: the viewed replay (or the running
// session) behind the pages, seen through the track's main view.
class ReplayDisplayPicture : public PictureGizmo {
public:
  int scenesDrawn = 0;  // how many times the scene was drawn into the rectangle

  ReplayDisplayPicture() = default;
  void OnPageShow() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

}  // namespace ktrn
