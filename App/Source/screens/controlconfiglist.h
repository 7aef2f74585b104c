// The controls pages: the basic control preset box and buttons, the four page buttons, the
// list of controls with its capture popup, the input response sliders and the steering lock.
#pragma once
#include "gui/buttongizmo.h"
#include "gui/picturegizmo.h"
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

// The input test's bar rectangle in screen pixels: the two anchor points of the picture (menu
// space), scaled to a screen of the given size (none: menu space kept) and ordered.
struct InputBarRect {
  int left, top, right, bottom;
};
InputBarRect InputTestRect(int x1, int y1, int x2, int y2, int screenWidth, int screenHeight);
// The filled span of each row of bar `id` (0 steering -1..1, 1 throttle, 2 brake, 3 clutch
// 0..1) inside the rectangle; false when nothing is filled.
bool InputTestSpan(int id, float value, const InputBarRect &r, int *from, int *to);

// One bar of the input test: steering, throttle, brake or clutch as the input manager reads the
// controls now. The four pictures share one sample per front-end frame.
class InputTestPicture : public PictureGizmo {
public:
  int inputId;
  // The shared sample: the clock of the frame it was taken in (NaN: none yet) and the values.
  static double sampleClock;
  static float sampled[4];

  explicit InputTestPicture(int id);
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  void OnPageShow() override;
  void OnPageHide() override;
  // Samples the driver's controls unless this frame has been sampled already.
  static void SampleControls();
};

// The seat of the player's car: a button puts it where its third caption says ("up aft", in
// metres), the slider moves it fore and aft; both show the cockpit view of the player's car.
// Values stay within the car's limits (its vehicle entry) and the settings' ranges.
class SeatPosButton : public ButtonGizmo {
public:
  SeatPosButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

class SeatPosSlider : public SettingSlider {
public:
  explicit SeatPosSlider(int index);
  int OnPressed() override;
  int UpdateValueText() override;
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
