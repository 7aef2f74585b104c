#include "screens/displayoptions.h"

#include <cstdio>

#include "gamesetup/plrfile.h"

namespace ktrn {

namespace {

void SetTexts(Gizmo *g, const char *const *texts, int count, bool translate) {
  g->valueTexts.clear();
  for (int i = 0; i < count; i++) g->valueTexts.push_back(translate ? TranslateOption(texts[i]) : texts[i]);
}

const char *TextAt(const Gizmo *g, int i) {
  return i >= 0 && i < (int)g->valueTexts.size() ? g->valueTexts[i].c_str() : "";
}

}  // namespace

GameOptBasicDisplaySpinBox::GameOptBasicDisplaySpinBox()
    : SpinBoxGizmo(0, true), presetValue(&playerFile.basicDisplay.value) {
  static const char *const kTexts[] = {"Custom", "Low", "Medium", "High", "Full"};
  SetTexts(this, kTexts, 5, false);
}

int GameOptBasicDisplaySpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  shownSettingsType = playerFile.settingsType.value;
  SetText(TextAt(this, *presetValue));
  playerFile.ApplyBasicDisplay();
  valueFont = DisplayCapabilityLevel() < *presetValue - 1 ? 2 : 0;
  return 0;
}

int GameOptBasicDisplaySpinBox::UpdateValueText() {
  shownSettingsType = playerFile.settingsType.value;
  return Refresh();
}

void GameOptBasicDisplaySpinBox::Step(bool up) {
  const int v = *presetValue + (up ? 1 : -1);
  playerFile.basicDisplay.Set(v > 0 ? (v < 4 ? v : 4) : 1);
  Refresh();
}

void GraphOptSpecialFXSpinBox::Step(bool up) {
  if (!settingValue) return;
  StepAndClamp(up);
  const int v = *settingValue;
  if (v <= 3) {
    const int detail = v == 0 ? 0 : 1;
    playerFile.skidDetail.Set(detail);
    playerFile.smokeDetail.Set(detail);
    playerFile.dustDetail.Set(detail);
    playerFile.particleDetail.Set(detail);
  }
  playerFile.basicDisplay.Set(0);
  ShowValue();
}

SpinboxShadowMapSizeGizmo::SpinboxShadowMapSizeGizmo(int index)
    : SettingSpinBox(index), sizeValue(&playerFile.shadowMapSize.value) {
  static const char *const kTexts[] = {"Custom", "Medium", "High", "Full"};
  SetTexts(this, kTexts, 4, false);
}

void SpinboxShadowMapSizeGizmo::OnPageShow() { SetDisabled(InSessionPhase()); }

int SpinboxShadowMapSizeGizmo::UpdateValueText() {
  sizeIndex = *sizeValue == 2.0f ? 2 : *sizeValue == 1.0f ? 1 : 0;
  SetText(TextAt(this, sizeIndex));
  return 0;
}

void SpinboxShadowMapSizeGizmo::Step(bool up) {
  int index = *sizeValue == 2.0f ? 2 : *sizeValue == 1.0f ? 1 : 0;
  // From a size of neither preset ("Custom") a step up goes to the larger, a step down to the
  // smaller: stepping the index from 0 would reach 1.0 both ways.
  if (index == 0) index = up ? 2 : 1;
  else index += up ? 1 : -1;
  if (index < 1) index = 1;
  if (index > sizeMax) index = sizeMax;
  playerFile.shadowMapSize.Set(index == 1 ? 1.0f : 2.0f);
  playerFile.basicDisplay.Set(0);
}

MirrorsSpinBox::MirrorsSpinBox() : SpinBoxGizmo(0, true) {
  static const char *const kTexts[] = {"Off", "Real", "Virtual"};
  SetTexts(this, kTexts, 3, true);
  translateValue = false;
}

int MirrorsSpinBox::ShownIndex() {
  if (playerFile.virtualMirrors.value) return 2;
  return playerFile.rearview.value != 0 ? 1 : 0;
}

void MirrorsSpinBox::ShowIndex(int index) { SetText(TextAt(this, index)); }

void MirrorsSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  ShowIndex(ShownIndex());
}

void MirrorsSpinBox::Step(bool up) {
  int index = ShownIndex();
  ShowIndex(index);
  index += up ? 1 : -1;
  if (index < 0) index = 0;
  if (index > 2) index = 2;
  playerFile.rearview.Set(index == 0 ? 0 : 1);
  playerFile.virtualMirrors.Set(index == 2 ? 1 : 0);
  ShowIndex(index);
}

GraphOptSkyBoxDetailSpinBox::GraphOptSkyBoxDetailSpinBox()
    : SpinBoxGizmo(0, false), detailValue(&playerFile.skyboxDetail.value) {
  static const char *const kTexts[] = {"Off", "Low", "High"};
  SetTexts(this, kTexts, 3, false);
  Refresh();
}

int GraphOptSkyBoxDetailSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  shownSettingsType = playerFile.settingsType.value;
  SetText(TextAt(this, *detailValue));
  return 0;
}

int GraphOptSkyBoxDetailSpinBox::UpdateValueText() {
  if (playerFile.settingsType.value != shownSettingsType) Refresh();
  return 0;
}

void GraphOptSkyBoxDetailSpinBox::Step(bool up) {
  int v = *detailValue + (up ? 1 : -1);
  v = v < 0 ? 0 : v > 2 ? 2 : v;
  playerFile.skyboxDetail.Set(v);
  playerFile.basicDisplay.Set(0);
  Refresh();
}

GraphOptVisibleVehiclesSpinBox::GraphOptVisibleVehiclesSpinBox()
    : SpinBoxGizmo(0, false), countValue(&playerFile.maxVisibleVehicles.value) {}

int GraphOptVisibleVehiclesSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  lockedInRace = true;
  return 0;
}

int GraphOptVisibleVehiclesSpinBox::UpdateValueText() {
  char text[16];
  snprintf(text, sizeof text, "%d", (int)*countValue);
  SetText(text);
  return 0;
}

void GraphOptVisibleVehiclesSpinBox::Step(bool up) {
  int v = *countValue + (up ? 1 : -1);
  *countValue = v < 1 ? 1 : v > 16 ? 16 : v;
  playerFile.basicDisplay.Set(0);
}

}  // namespace ktrn
