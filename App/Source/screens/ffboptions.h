// The force-feedback options with behaviour of their own: the device kind, the device preset
// buttons, the effects level, the reverse switch and the strength slider. While the menus
// cover a race the input manager rebuilds its effects at once.
#pragma once
#include "gui/buttongizmo.h"
#include "screens/settingspinbox.h"

namespace ktrn {

// Post, Setup, Init and Restart of the input manager while the menus cover a race.
void RebuildInputWhileInMenus();

class ForceFBControlTypeSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 281;
  int32_t *typeValue;
  int shownSettingsType = 0, shownType = -1;

  ForceFBControlTypeSpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class ForceFBDetailLevelSpinBox : public SettingSpinBox {
public:
  int shownLevel = 0;

  explicit ForceFBDetailLevelSpinBox(int index) : SettingSpinBox(index) {}
  int Refresh() override;
  int UpdateValueText() override;
  void ShowValue() override;
};

class FFBDeviceButton : public ButtonGizmo {
public:
  int deviceId;
  explicit FFBDeviceButton(int id) : ButtonGizmo(0), deviceId(id) {}
  int OnPressed() override;
  int OnFrame() override;
};

class FFBReverseCheckBox : public CheckBoxGizmo {
public:
  int OnPressed() override;
  int Tick() override;
};

class FFBStrengthSlider : public SettingSlider {
public:
  explicit FFBStrengthSlider(int index) : SettingSlider(index) {}
  int OnReleased() override;
};

}  // namespace ktrn
