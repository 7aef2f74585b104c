// The options of difficulty, driving aids, computer drivers, rules, game mode, units, time
// scale and the camera switches that have behaviour of their own.
#pragma once
#include "gamesetup/settings.h"
#include "gui/buttongizmo.h"
#include "screens/settingspinbox.h"

namespace ktrn {

// The antilock (aid 1) and traction (aid 0) boxes: "Off" and disabled while the difficulty
// or the server forbids the aid, whatever the setting holds.
class DrivingAidLimitedSpinBox : public SettingSpinBox {
public:
  int aid;
  DrivingAidLimitedSpinBox(int index, int aidNumber) : SettingSpinBox(index), aid(aidNumber) {}
  int UpdateValueText() override;
};

class GameOptDifficultySpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 299;
  int32_t *difficultyValue;
  int shownDifficulty = -1;

  GameOptDifficultySpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

// The lobby server file of a difficulty type (0 to 2).
const char *OnlineServerFile(int difficultyType);

class RealismButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit RealismButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnReleased() override;
};

class DifficultyButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit DifficultyButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  int OnReleased() override;
};

class ModeDisplay : public CheckBoxGizmo {
public:
  int OnPress() override { return 0; }
  int Tick() override;
};

// The level of an "AI Realism" value (0 Custom above 2.0) and the value of a level.
int AggressionLevel(float realism);
float AggressionValue(int level);

class AIAggressionSpinBox : public SettingSpinBox {
public:
  float *aggressionValue;
  int aggressionLevel = 0;

  explicit AIAggressionSpinBox(int index);
  int UpdateValueText() override;
  void Step(bool up) override;
};

class AIStrengthSpinBox : public SettingSpinBox {
public:
  int32_t *strengthValue;
  int strengthLevel = 0;

  explicit AIStrengthSpinBox(int index);
  int UpdateValueText() override;
  void Step(bool up) override;
};

class GameOptAIDriverStrengthSlider : public ValueSliderGizmo {
public:
  GameOptAIDriverStrengthSlider() : ValueSliderGizmo(70.0f, 120.0f) { integerValue = true; }
  int OnPressed() override;
  int UpdateValueText() override;
  void *GetValuePointer() override;
};

class GameOptAIDriverAggressionSlider : public ValueSliderGizmo {
public:
  GameOptAIDriverAggressionSlider() : ValueSliderGizmo(0.0f, 2.0f) {}
  int OnPressed() override;
  int Refresh() override;
  int UpdateValueText() override;
  void *GetValuePointer() override;
  void OnPositionChanged() override;
};

class GameOptDamageMultiplierSlider : public ValueSliderGizmo {
public:
  GameOptDamageMultiplierSlider() : ValueSliderGizmo(20.0f, 200.0f) { integerValue = true; }
  void OnPageShow() override;
  int OnPressed() override;
  int Refresh() override;
  int UpdateValueText() override;
  void *GetValuePointer() override;
};

class GameOptBasicRulesSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 292;
  int32_t *presetValue;
  int shownSettingsType = 0;

  GameOptBasicRulesSpinBox();
  int Refresh() override;
  int UpdateValueText() override { return Refresh(); }
  void Step(bool up) override;
};

// Fuel use (from the practice group) and tire wear (from the race-weekend group): a step is
// copied into the other modes' groups and sets the rules preset to Custom.
class GameOptFuelUsageSpinBox : public SettingSpinBox {
public:
  explicit GameOptFuelUsageSpinBox(int index) : SettingSpinBox(index) {}
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
  virtual void CopyToGroups(int value);
};

class GameOptTireWearSpinBox : public GameOptFuelUsageSpinBox {
public:
  explicit GameOptTireWearSpinBox(int index) : GameOptFuelUsageSpinBox(index) {}
  void CopyToGroups(int value) override;
};

class RaceLengthSlider : public SettingSlider {
public:
  FloatSetting *length = nullptr;
  explicit RaceLengthSlider(int index);
  int OnPressed() override;
  int Refresh() override;
  int UpdateValueText() override;
  void *GetValuePointer() override { return length ? &length->value : nullptr; }
  void OnPositionChanged() override;
  bool OnChars(const uint16_t *codes, int count) override;

private:
  // The weekend's length is the practice's and the current one's too: written when moved.
  void ShareLength();
};

// The mode whose settings the rules pages edit. Opening the page makes a mode they cannot edit
// (current, quick race, replay) the race weekend while it is shown; leaving it puts the player's
// mode back unless the player chose one here, which the page keeps for its next showing.
class GameOptGameModeSelectSpinBox : public SpinBoxGizmo {
public:
  int shownMode = -1;
  int savedMode = -1;  // the mode chosen here; none until the player stepped the box
  int entryMode = -1;  // the player's mode when the page was opened
  bool stepped = false;

  GameOptGameModeSelectSpinBox();
  void OnPageShow() override;
  void OnPageHide() override;
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class GameOptUnitsSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 308;
  int32_t *unitsValue;
  int shownSettingsType = -1, shownUnits = -1;

  GameOptUnitsSpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class OptionListSpinBox : public SpinBoxGizmo {
public:
  int typeIndex;
  uint8_t *flagValue = nullptr;

  explicit OptionListSpinBox(int index);
  void OnPageShow() override;
  void Step(bool up) override;
  // The flag's text every frame: a press begins the text box's edit, which empties it.
  int UpdateValueText() override {
    ShowFlag();
    return 0;
  }

private:
  void ShowFlag();
};

class GameOptOpponentsSpinBox : public ValueSliderGizmo {
public:
  GameOptOpponentsSpinBox() : ValueSliderGizmo(0.0f, 16.0f) { integerValue = true; }
  int UpdateValueText() override;
  void *GetValuePointer() override;
  void OnPositionChanged() override;
  bool OnChars(const uint16_t *codes, int count) override;
  int OnWheelUpHook() override {
    ShareCount();
    return 0;
  }
  int OnWheelDownHook() override {
    ShareCount();
    return 0;
  }

private:
  void ShareCount();
};

class GameOptQRStartPosSpinBox : public ValueSliderGizmo {
public:
  GameOptQRStartPosSpinBox();
  int UpdateValueText() override;
  void *GetValuePointer() override;
};

class SpinboxLightingAccelerationGizmo : public SettingSpinBox {
public:
  float *scaleValue = nullptr;
  int scaleIndex = 0, scaleMax = 4;

  explicit SpinboxLightingAccelerationGizmo(int index);
  void OnPageShow() override;
  int Refresh() override;
  int UpdateValueText() override { return 0; }
  void Step(bool up) override;

private:
  void ShowIndex();
};

class TimeAccelCheckBox : public CheckBoxGizmo {
public:
  int OnPressed() override;
  int Tick() override;
};

class RandomCameraCheckBox : public CheckBoxGizmo {
public:
  int OnPressed() override;
  int Tick() override;
};

class QualifyingCameraCheckBox : public CheckBoxGizmo {
public:
  int OnPressed() override;
  int Tick() override;
};

}  // namespace ktrn
