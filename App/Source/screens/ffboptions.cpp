/*
 * Edits the profile's force-feedback settings and has the input manager take them up. The type box
 * and the device buttons both store a device type and then apply its preset, so the type box
 * compares the stored value with the one it last showed to follow the buttons. Level, reverse and
 * strength changes go through RebuildInputWhileInMenus instead.
 */
#include "screens/ffboptions.h"

#include <cmath>

#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "input/hwinput.h"

namespace ktrn {

void RebuildInputWhileInMenus() {
  if (!options.inMenus) return;
  hwInput.Post();
  hwInput.Setup();
  hwInput.Init();
  hwInput.Restart();
}

ForceFBControlTypeSpinBox::ForceFBControlTypeSpinBox()
    : SpinBoxGizmo(0, false), typeValue(&playerFile.ffbDeviceType.value) {
  for (const char *t : {"None", "Wheel", "Joystick", "Game Pad"}) valueTexts.push_back(t);
  Refresh();
}

int ForceFBControlTypeSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  shownSettingsType = playerFile.settingsType.value;
  shownType = *typeValue;
  SetText(shownType >= 0 && shownType < (int)valueTexts.size() ? valueTexts[shownType].c_str() : "");
  return 0;
}

int ForceFBControlTypeSpinBox::UpdateValueText() {
  if (playerFile.settingsType.value != shownSettingsType || *typeValue != shownType) Refresh();
  return 0;
}

void ForceFBControlTypeSpinBox::Step(bool up) {
  int v = *typeValue + (up ? 1 : -1);
  playerFile.ffbDeviceType.Set(v < 0 ? 0 : v > 3 ? 3 : v);
  playerFile.ApplyForceFeedbackPreset();
  Refresh();
}

int ForceFBDetailLevelSpinBox::Refresh() {
  SettingSpinBox::Refresh();
  if (settingValue) shownLevel = *settingValue;
  return 0;
}

int ForceFBDetailLevelSpinBox::UpdateValueText() {
  if (!settingValue) return 0;
  const int v = *settingValue;
  SetText(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : "");
  return 0;
}

// Writes the bounded level back, so a stored 7 becomes 4, and then rebuilds the input.
// UpdateValueText does neither and just sets the text.
void ForceFBDetailLevelSpinBox::ShowValue() {
  if (!settingValue) return;
  int v = *settingValue;
  v = v < 0 ? 0 : v > 4 ? 4 : v;
  playerFile.ffbEffectsLevel.Set(v);
  shownSettingsType = playerFile.settingsType.value;
  SetText(valueTexts.size() > (size_t)v ? valueTexts[v].c_str() : "");
  RebuildInputWhileInMenus();
}

int FFBDeviceButton::OnPressed() {
  playerFile.ffbDeviceType.Set(deviceId);
  playerFile.ApplyForceFeedbackPreset();
  return 0;
}

int FFBDeviceButton::OnFrame() {
  SetDisabled(playerFile.ffbDeviceType.value == deviceId);
  return 0;
}

int FFBReverseCheckBox::Tick() {
  checkState = playerFile.ffbSteerForceInputMax.value < 0.0f ? 0 : 1;
  SetState(checkState);
  return 0;
}

int FFBReverseCheckBox::OnPressed() {
  FloatSetting &inputMax = playerFile.ffbSteerForceInputMax, &pull = playerFile.ffbRumbleStripPullFactor;
  // The sign of the input maximum is the switch, and the pull factor is given the same sign: -10
  // and 20 become 10 and 20, and the next press makes them -10 and -20.
  if (inputMax.value < 0.0f) {
    inputMax.Set(std::fabs(inputMax.value));
    pull.Set(std::fabs(pull.value));
  } else {
    inputMax.Set(-std::fabs(inputMax.value));
    pull.Set(-std::fabs(pull.value));
  }
  Tick();
  RebuildInputWhileInMenus();
  return 0;
}

int FFBStrengthSlider::OnReleased() {
  // The rebuild waits for the end of a drag.
  RebuildInputWhileInMenus();
  return 0;
}

}  // namespace ktrn
