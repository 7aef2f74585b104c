// Makes the gizmos of the time-trial, driving-school and replay pages for the factory table.
#include "screens/replayfactory.h"

#include <cstring>
#include <new>

#include "screens/gizmotypetable.h"
#include "screens/replaypages.h"
#include "screens/timetrial.h"

namespace ktrn {

// The class name is compared with strcmp, so spelling and letter case must match exactly, and the
// name must not be null. The new gizmo passes to the caller as a raw pointer. Null has two
// meanings here: a class name that is not in the list, or a nothrow allocation that failed.
Gizmo *MakeReplayPageGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  if (is("TimeTrialFileList")) return new (std::nothrow) TimeTrialFileList(i);
  if (is("TimeTrialLoadButton")) return new (std::nothrow) TimeTrialLoadButton(i);
  if (is("TimeTrialSaveButton")) return new (std::nothrow) TimeTrialSaveButton(i);
  if (is("TimeTrialRenameButton")) return new (std::nothrow) TimeTrialRenameButton(i);
  if (is("TimeTrialDeleteButton")) return new (std::nothrow) TimeTrialDeleteButton(i);
  if (is("TimeTrialStatsText")) return new (std::nothrow) TimeTrialStatsText();
  if (is("TimeTrialActiveButton")) return new (std::nothrow) TimeTrialActiveButton();
  if (is("TimeTrialRestartButton")) return new (std::nothrow) TimeTrialRestartButton();
  if (is("SchoolVisibleButton")) return new (std::nothrow) SchoolVisibleButton();
  if (is("DrivingSchoolGridButton")) return new (std::nothrow) DrivingSchoolGridButton(i);
  if (is("ReplayFileList")) return new (std::nothrow) ReplayFileList();
  if (is("PlayReplayButton")) return new (std::nothrow) PlayReplayButton();
  if (is("ToDeleteReplayButton")) return new (std::nothrow) ToDeleteReplayButton();
  if (is("DeleteReplayButton")) return new (std::nothrow) DeleteReplayButton();
  // The table entry's argument, not the index, tells the two rename buttons apart: 1 makes the
  // select button and 0 the confirm button.
  if (is("ReplayRenameButton")) return new (std::nothrow) ReplayRenameButton(e.args[0]);
  // args[0] becomes typeIndex, which Act and StepFreeCamera switch on: 167 makes the play button,
  // 708 the zoom-in button. A number without a case in either makes a button that does nothing.
  if (is("ReplayControlButton")) return new (std::nothrow) ReplayControlButton(e.args[0]);
  if (is("ReplayPositionSlider")) return new (std::nothrow) ReplayPositionSlider();
  if (is("ReplayStatusText")) return new (std::nothrow) ReplayStatusText(e.args[0]);
  if (is("ReplayInstantReplayLengthSpinBox")) return new (std::nothrow) ReplayInstantReplayLengthSpinBox();
  if (is("ReplayHighFidelityGizmo")) return new (std::nothrow) ReplayHighFidelityGizmo();
  if (is("ReplayReplayFidelitySpinBox")) return new (std::nothrow) ReplayReplayFidelitySpinBox(i);
  if (is("ReplayDisplayPicture")) return new (std::nothrow) ReplayDisplayPicture();
  return nullptr;
}

}  // namespace ktrn
