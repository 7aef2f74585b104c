// The option gizmos bound to a setting of the player profile: the spin box, the check box, the
// driving-aid check box and the slider. Each holds a pointer into `playerFile` and nothing
// else: a step, click or drag writes the profile at once and every frame shows it again. The
// advanced-settings scroll box collects the option gizmos of a page so they scroll together.
#pragma once
#include <cstdint>

#include "gui/checkboxgizmo.h"
#include "gui/scrollboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/spinboxgizmo.h"

namespace ktrn {

class IntSetting;
class FloatSetting;
class Setting;

// The basic presets an option resets to Custom (0) when it changes.
enum OptionPreset { PRESET_NONE = 0, PRESET_DIFFICULTY, PRESET_DISPLAY, PRESET_AUDIO, PRESET_RULES };

// Looks a profile setting up by its file key; null when absent or of another kind.
IntSetting *FindIntOption(const char *key);
FloatSetting *FindFloatOption(const char *key);
// Sets the preset to 0 through its clamped setter ("Basic Rules" or, in a championship,
// "Championship Basic Rules").
void ResetOptionPreset(int preset);
// The translated text of a key (the key itself without a dictionary entry).
const char *TranslateOption(const char *key);
// The level against which display options choose their value font (the configuration's OBJDETAIL).
int DisplayCapabilityLevel();
// Whether a session is running (option locks and mouse-wheel rules).
bool InSessionPhase();

// The value-font rules of the display boxes.
enum { VALUE_FONT_KEEP = 0, VALUE_FONT_ABOVE_LEVEL = 1, VALUE_FONT_ABOVE_LEVEL_PLUS_1 = 2 };

struct SettingSpinBoxSpec {
  const char *typeName;
  const char *key;  // null: the box is inert
  const char *const *texts;
  int textCount;
  int minValue, maxValue, step;
  int preset;      // OptionPreset a step resets
  int scrollBox;   // singleton index of the advanced-settings box it joins (0 none)
  bool inRaceLock;
  int fontRule;
};
const SettingSpinBoxSpec *FindSettingSpinBoxSpec(const char *typeName);

class SettingSpinBox : public SpinBoxGizmo {
public:
  int32_t *settingValue = nullptr;
  int shownSettingsType = 0;
  int maxValue = 0, minValue = 0, stepUp = 0, stepDown = 0;
  int typeIndex = 0;
  int preset = PRESET_NONE, scrollBox = 0, fontRule = VALUE_FONT_KEEP;

  // Filled from the table entry of the type name at that factory index.
  explicit SettingSpinBox(int index);
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
  virtual void ShowValue();

protected:
  void StepAndClamp(bool up);
  void ShowText(const char *text, bool translate);
};

// Adds a gizmo to the advanced-settings scroll box of that singleton index when the manager has it.
void RegisterWithScrollBox(Gizmo *gizmo, int singleton);

class SettingCheckBox : public CheckBoxGizmo {
public:
  int32_t *intValue = nullptr;
  uint8_t *byteValue = nullptr;
  bool *flagValue = nullptr;  // a flag of another component kept as a bool
  bool inRaceLock = false;
  int typeIndex = 0;
  int toggleValue = 1;  // what an int binding becomes from 0 (2 for the flag rules, 3 for messages)

  explicit SettingCheckBox(int index);
  void OnPageShow() override;
  int OnPressed() override;
  int Refresh() override;
  void UpdateCheckState();

private:
  const char *typeName_ = "";
  bool Checked() const;
  bool Bound() const { return intValue || byteValue || flagValue; }
};

class DrivingAidCheckBox : public CheckBoxGizmo {
public:
  int typeIndex = 0;
  int32_t *aidValue = nullptr;
  int aid = -1;
  int onValue = 1;

  explicit DrivingAidCheckBox(int index);
  int OnPressed() override;
  int Tick() override;

private:
  void ShowState();
};

// How a slider writes its value text.
enum SliderTextRule { SLIDER_TEXT_NONE = 0, SLIDER_TEXT_PERCENT_OF_RANGE, SLIDER_TEXT_SCALED, SLIDER_TEXT_PERCENT,
                      SLIDER_TEXT_PERCENT_ROUNDED, SLIDER_TEXT_RATIO };

struct SettingSliderSpec {
  const char *typeName;
  const char *key;
  float minValue, maxValue;
  int textRule;
  int pressPreset;      // preset reset when the knob is taken
  bool wheelOnlyOutsideSession;
  bool restoreClamped;  // the value is stored again through its setter every frame
};
const SettingSliderSpec *FindSettingSliderSpec(const char *typeName);

class SettingSlider : public ValueSliderGizmo {
public:
  int typeIndex = 0;
  const SettingSliderSpec *spec = nullptr;
  Setting *setting = nullptr;  // an IntSetting or a FloatSetting

  explicit SettingSlider(int index);
  void OnPageShow() override;
  int OnPressed() override;
  int UpdateValueText() override;
  void *GetValuePointer() override;
  void OnPositionChanged() override;

  // "%d%%" of the value by the rule (the caption), from the value the slider holds.
  static int TextPercent(int rule, float value, float minimum, float maximum);

protected:
  float CurrentValue();
};

class AdvancedSettingsScrollBox : public ScrollBoxGizmo {
public:
  AdvancedSettingsScrollBox() = default;
  // Registers a gizmo of the same page (once; a second call refreshes its size).
  void AddEntry(Gizmo *gizmo);
  int OnPress() override;
  int OnRelease() override;
  int OnHeld() override;
  int OnFocus() override;
  int OnLostFocus() override;
  Gizmo *EntryUnderCursor();
  int EntryCount() const { return (int)items.size(); }
};

// The item of a scroll box's list, none when n is out of range.
ScrollBoxItem *GetScrollBoxItem(ScrollBoxGizmo *box, int n);

}  // namespace ktrn
