// The read-only texts of the multiplayer rules (the session's own, and a lobby room's) and the
// multiplayer setting controls with behaviour of their own.
#pragma once
#include "gui/textgizmo.h"
#include "screens/settingspinbox.h"

namespace ktrn {

// Draws a setting text's value in the value font beside its caption.
int DrawSettingValue(Gizmo *g, const std::string &value, int &top, int &bottom, int &left, int &right);
// The text of a multiplier of fuel use or tyre wear: the list entry for 0 and 1, else "%dx".
void FormatMultiplier(char *out, int size, int value);
// The text of a weather value (0 to 3, "..." otherwise).
const char *WeatherText(int value);

class MultiplayerSettingText : public TextGizmo {
public:
  int32_t id;
  std::string valueText;

  explicit MultiplayerSettingText(int textId);
  int Tick() override;
  int Refresh() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

class OnlineRulesText : public TextGizmo {
public:
  int32_t id;
  std::string valueText;

  explicit OnlineRulesText(int textId);
  int Tick() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  int Refresh() override;
};

class AllowedAidCheckBox : public CheckBoxGizmo {
public:
  int id;
  explicit AllowedAidCheckBox(int gizmoId) : id(gizmoId) {}
  uint32_t Bit() const { return id >= 460 && id <= 470 ? 1u << (id - 460) : 0u; }
  void OnPageShow() override { ShowState(); }
  int OnPressed() override;
  void ShowState();
};

class MultiGameAnnounceSpinBox : public CheckBoxGizmo {
public:
  MultiGameAnnounceSpinBox() { ShowState(); }
  void OnPageShow() override { ShowState(); }
  int OnPressed() override;
  void ShowState();
};

class MPFormationLapSpinBox : public SpinBoxGizmo {
public:
  MPFormationLapSpinBox();
  int UpdateValueText() override;
  void Step(bool up) override;
};

class MPOpponentSlider : public ValueSliderGizmo {
public:
  MPOpponentSlider() : ValueSliderGizmo(1.0f, 16.0f) { integerValue = true; }
  int UpdateValueText() override;
  void *GetValuePointer() override;
};

class MultiplayerLoadDelaySpinBox : public SpinBoxGizmo {
public:
  MultiplayerLoadDelaySpinBox();
  void OnPageShow() override;
  int UpdateValueText() override;
  void Step(bool up) override;
};

class MultiGameEnumerationTypeSpinBox : public SpinBoxGizmo {
public:
  MultiGameEnumerationTypeSpinBox();
  int UpdateValueText() override;
  void Step(bool up) override;
};

}  // namespace ktrn
