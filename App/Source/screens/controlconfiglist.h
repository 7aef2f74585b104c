// The controls pages: the basic control preset box and buttons, the four page buttons, the
// list of controls with its capture popup, the input response sliders and the steering lock.
#pragma once
#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textgizmo.h"
#include "screens/settingspinbox.h"

namespace ktrn {

enum { CONTROL_LIST_SINGLETON = 16, UNBOUND_CODE = 89 };

// A controller's product name as the pages show it: shortened after the first blank of its
// last 28 characters when longer than 27, the fallback for an absent or empty name.
std::string ControllerDisplayName(const char *name, const char *fallback);
// The force-feedback kind (and the preset variant, -1 for no force-feedback defaults) the
// basic control buttons detect from a device name.
int DetectDeviceKind(const char *name, int *variant, bool *ffbDefaults);
// The name of controller n (0 to 2) from the input manager; null when absent.
const char *ControllerName(int n);

class GameOptBasicControlsSpinBox : public SettingSpinBox {
public:
  int shownPreset = -1;
  explicit GameOptBasicControlsSpinBox(int index) : SettingSpinBox(index) {}
  int Refresh() override;
  int UpdateValueText() override;
  void ShowValue() override;
};

class BasicControlButton : public ButtonGizmo {
public:
  int presetId;
  explicit BasicControlButton(int id) : ButtonGizmo((uint8_t)id), presetId(id) {}
  int Refresh() override;
  int OnPressed() override;
  int OnFrame() override;
};

class BasicControlConfirmButton : public ButtonGizmo {
public:
  int presetId;
  explicit BasicControlConfirmButton(int id) : ButtonGizmo((uint8_t)id), presetId(id) {}
  int Refresh() override;
  int OnFrame() override;
};

class ControlPageButton : public ButtonGizmo {
public:
  int pageId;
  explicit ControlPageButton(int id) : ButtonGizmo((uint8_t)id), pageId(id) {}
  int OnPressed() override;
  int OnFrame() override;
};

enum { QUERY_IDLE = 0, QUERY_START = 1, QUERY_WAITING = 2, QUERY_RECEIVED = 3 };

class ControlConfigList : public SelectBoxGizmo {
public:
  char queryText[128] = {};
  int queryControl = 0;
  std::string returnPage;
  int queryState = QUERY_IDLE;
  int pendingKind = 0, pendingCode = UNBOUND_CODE;
  int firstPoll = 0;
  int firstControl = 0, endControl = 8;
  int page = 1;

  ControlConfigList() = default;
  int OnPressed() override;
  int Refresh() override;
  int Tick() override;
  void SetPage(int n);
  void RebuildRows();
  std::string BuildRow(int control, bool add);
  bool RunQuery(bool start);
  void ApplyBinding();
};

// Every control bound to the pair becomes unbound.
void ClearDuplicateBindings(int kind, int code);

class ControlConfigQueryText : public TextGizmo {
public:
  ControlConfigQueryText() : TextGizmo(0, 0) {}
  int Tick() override;
};

class InputResponseSlider : public ValueSliderGizmo {
public:
  int typeIndex;
  int control = 0;
  bool deadZone = false;
  bool held = false;

  explicit InputResponseSlider(int index);
  int OnHold() override;
  int OnPressed() override;
  int OnReleased() override;
  int Refresh() override;
  int UpdateValueText() override;
  void *GetValuePointer() override;
  void OnPositionChanged() override;
};

class ControlSteeringLockSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 266;
  int32_t *lockValue;

  ControlSteeringLockSpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class InputTestButton : public ButtonGizmo {
public:
  bool entering;
  explicit InputTestButton(int id) : ButtonGizmo((uint8_t)id), entering(id == 1) {}
  int OnReleased() override;
};

// Leaves the controls pages: outside a session through the menu's actions; in a session for the
// mode's monitor page, reloading the input manager so the new bindings act at once.
class BasicControlNavButton : public ButtonGizmo {
public:
  BasicControlNavButton() : ButtonGizmo(0) {}
  int OnReleased() override;
  // The monitor page of the current mode.
  static const char *MonitorPage();
};

}  // namespace ktrn
