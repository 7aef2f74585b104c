// The conditions of the next session on the race-setup pages: which sessions of a weekend run,
// mechanical failures, the weather and the wetness, time-scaled weather, the start hour and the
// one-click quick race. Every value lives in the player profile and is stored through its
// clamped setter.
#pragma once
#include <cstdint>

#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/slidergizmo.h"
#include "gui/spinboxgizmo.h"
#include "gui/textgizmo.h"

namespace ktrn {

class BoolSetting;
class IntSetting;

// The current game mode's index into the per-mode setting groups (0 when out of range).
int CurrentModeIndex();

class RunSessionCheckBox : public CheckBoxGizmo {
public:
  int id;
  BoolSetting *setting = nullptr;  // by id 1..5; none for any other id

  explicit RunSessionCheckBox(int sessionId);
  int Refresh() override;
  void OnPageShow() override;
  int OnPress() override;
  void Update();
};

class MechFailureSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 443;
  int shownGameType = -1;
  IntSetting *setting = nullptr;

  MechFailureSpinBox();
  int Refresh() override;
  int Tick() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class RaceCondWeatherSpinBox : public SpinBoxGizmo {
public:
  int minValue = 0, maxValue = 3, stepUp = 1, stepDown = 1;
  int typeIndex = 453;
  int shownGameType = -1;
  IntSetting *setting = nullptr;

  RaceCondWeatherSpinBox();
  int Refresh() override;
  int Tick() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class WetnessSlider : public ValueSliderGizmo {
public:
  int32_t value = 0;

  WetnessSlider();
  void OnPageShow() override;
  int UpdateValueText() override;
  void *GetValuePointer() override { return &value; }
  // The slider value the stored weather gives.
  static int ValueFromWeather();
};

class TimeScaledWeatherCheckBox : public CheckBoxGizmo {
public:
  int typeIndex;
  BoolSetting *setting = nullptr;

  explicit TimeScaledWeatherCheckBox(int index);
  void OnPageShow() override;
  int OnPress() override;
  void Update();
};

class StartHourSpinBox : public SpinBoxGizmo {
public:
  int minValue = 0, maxValue = 23, stepUp = 1, stepDown = 1;

  StartHourSpinBox();
  int Refresh() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class TimeOfDaySpinBox : public SpinBoxGizmo {
public:
  int minValue = 0, maxValue = 3, stepUp = 1, stepDown = 1;
  int32_t *setting = nullptr;  // nothing binds it

  TimeOfDaySpinBox();
  int UpdateValueText() override;
  void Step(bool up) override;
};

// The quick race's opponents: the count the next quick race runs, stepped by its arrows within
// what the profile and the current track can hold.
class QROpponentsText : public SpinBoxGizmo {
public:
  QROpponentsText() : SpinBoxGizmo(0, false) { translateValue = false; }
  int UpdateValueText() override;
  void Step(bool up) override;
  // The most opponents the current track's grid takes beside the player.
  static int MaxOpponents();
};

class JustRaceButton : public ButtonGizmo {
public:
  JustRaceButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// Sets up the one-click quick race against the quick race's opponents count and asks the front
// end to start it.
void StartQuickRace();

}  // namespace ktrn
