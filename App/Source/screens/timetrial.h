// The time-trial and driving-school pages: the hot-lap file list of the current track, loading
// a file as the ghost, saving the driven lap (asking once before an existing file is replaced),
// renaming and deleting files, the statistics of the chosen file, and the buttons that show
// themselves only in one game mode.
#pragma once
#include <cstddef>
#include <string>

#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"

namespace ktrn {

struct HotLapInfo;

enum {
  TYPE_TIMETRIAL_LIST = 53,
  TYPE_TIMETRIAL_LIST_ONLINE_LOCAL = 55,
  TYPE_SCHOOL_GRID = 828,
  TYPE_SCHOOL_INVISIBLE = 829,
  TYPE_TIMETRIAL_LOAD = 847,
  TYPE_TIMETRIAL_LOAD_ONLINE = 848,
  TYPE_TIMETRIAL_LOAD_CONFIRM = 849,
  TYPE_TIMETRIAL_LOAD_CONFIRM_ONLINE = 850,
  TYPE_TIMETRIAL_SAVE = 851,
  TYPE_TIMETRIAL_SAVE_CONFIRM = 852,
  TYPE_TIMETRIAL_RENAME = 853,
  TYPE_TIMETRIAL_RENAME_CONFIRM = 854,
  TYPE_TIMETRIAL_DELETE = 855,
  TYPE_TIMETRIAL_DELETE_CONFIRM = 856,
  TYPE_TIMETRIAL_STATS = 860,
  TIMETRIAL_NAME_CHARS = 32,  // the proposed and typed names' buffers, terminator included
};

// Set when the save or rename question was shown for an existing file; cleared when the
// action completes or its plain button is released.
extern bool timeTrialOverwriteAsked;
extern bool timeTrialRenameOverwriteAsked;

// The hot-lap file of a name: the hot-lap folder, the name escaped, ".HQL". False when it does
// not fit.
bool TimeTrialFilePath(const char *name, char *out, size_t size);
// "<driver> - M_SS_mmm" of a driver and a lap time (to the nearest thousandth, an exact half
// rounding down) into out (cut to fit).
void FormatTimeTrialName(const char *driver, float lapTime, char *out, size_t size);
// The name proposed for the driven lap (an empty driver and a zero time without one).
void ProposeTimeTrialName(char *out, size_t size);
// "M:SS.sss" of a lap time, as the statistics show it.
void FormatTimeTrialLapTime(float lapTime, char *out, size_t size);

class TimeTrialFileList : public SelectBoxGizmo {
public:
  int typeIndex;
  float refreshTimer = 0.0f;

  explicit TimeTrialFileList(int index) : typeIndex(index) {}
  int Tick() override;
  void OnPageHide() override;
  // The current track's hot-lap files, the selection kept by its text.
  void Rebuild();
};

// The list of that unique index on the current manager; null when it has none.
TimeTrialFileList *FindTimeTrialList(int index);
// The selected file's name of that list ("" without a selection).
const char *SelectedTimeTrialName(int index);

class TimeTrialLoadButton : public ButtonGizmo {
public:
  int typeIndex, listIndex;
  explicit TimeTrialLoadButton(int index);
  int OnFrame() override;
  int OnReleased() override;
  void OnPageShow() override;
  // The confirming types load the selection as the ghost; 0 (the others do nothing).
  int LoadSelection();
};

class TimeTrialSaveButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit TimeTrialSaveButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnFrame() override;
  int OnReleased() override;
};

class TimeTrialRenameButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit TimeTrialRenameButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnFrame() override;
  int OnReleased() override;
};

class TimeTrialDeleteButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit TimeTrialDeleteButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnFrame() override;
  int OnReleased() override;
};

// The statistics of the file chosen in the time-trial list: label and value columns.
class TimeTrialStatsText : public SelectBoxGizmo {
public:
  std::string shownName;  // the file the rows were built for
  int lastValue = -1;

  TimeTrialStatsText() = default;
  int Refresh() override;
  int Tick() override;
  void Rebuild();
  void Empty();
  // The rows of a file's lap record.
  void ShowInfo(const HotLapInfo &info);
};

class TimeTrialActiveButton : public ButtonGizmo {
public:
  TimeTrialActiveButton() : ButtonGizmo(0) {}
  int OnFrame() override;
};

class TimeTrialRestartButton : public ButtonGizmo {
public:
  TimeTrialRestartButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class SchoolVisibleButton : public ButtonGizmo {
public:
  SchoolVisibleButton() : ButtonGizmo(0) {}
  int OnFrame() override;
};

// The grid button of the driving school (828) and the button hidden there (829).
class DrivingSchoolGridButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit DrivingSchoolGridButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  void OnPageShow() override;
  int OnReleased() override;
};

}  // namespace ktrn
