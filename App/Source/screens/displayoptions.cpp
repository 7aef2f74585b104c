/*
 * Steps the picture settings kept in the profile and the display mode and anti-aliasing of the
 * window. A step of the effects, shadow-map, sky-box or vehicle box also sets basicDisplay to 0,
 * so the preset box falls back to "Custom". The mode and anti-aliasing boxes fill their lists from
 * the selected adapter in OnPageShow, which must come before a step can use them. Both then go
 * through vidMan.ChangeDisplayMode, passing the other's current value along, and move the shown
 * place only when it returns 0.
 */
#include "screens/displayoptions.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/scene/display.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "shell/config.h"

namespace ktrn {

namespace {

void SetTexts(Gizmo *g, const char *const *texts, int count, bool translate) {
  g->valueTexts.clear();
  for (int i = 0; i < count; i++) g->valueTexts.push_back(translate ? TranslateOption(texts[i]) : texts[i]);
}

// An index outside the list gives an empty text, so an odd profile value can't read past the end.
// The pointer belongs to the stored string and lasts until valueTexts changes.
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
  // Preset n asks for a capability level of at least n - 1: on level 2, "Full" (4) gives 2 < 3 and
  // font 2, while "High" (3) gives 2 < 2, false, and font 0.
  valueFont = DisplayCapabilityLevel() < *presetValue - 1 ? 2 : 0;
  return 0;
}

int GameOptBasicDisplaySpinBox::UpdateValueText() {
  shownSettingsType = playerFile.settingsType.value;
  return Refresh();
}

void GameOptBasicDisplaySpinBox::Step(bool up) {
  const int v = *presetValue + (up ? 1 : -1);
  // A step can't select "Custom" (0): from 0, up gives 1, and down gives -1, which also becomes 1.
  playerFile.basicDisplay.Set(v > 0 ? (v < 4 ? v : 4) : 1);
  Refresh();
}

void GraphOptSpecialFXSpinBox::Step(bool up) {
  if (!settingValue) return;
  StepAndClamp(up);
  const int v = *settingValue;
  // Level 0 turns the four details off and 1 to 3 turn them on; a higher level leaves them as they
  // are.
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
  // Exact comparison works because Step stores exactly 1.0f or 2.0f; a size of 1.5 shows as
  // "Custom".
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
  // Down from 1 gives 0, which would be "Custom", and comes back to 1; up from 2 gives 3 and comes
  // back to sizeMax.
  if (index < 1) index = 1;
  if (index > sizeMax) index = sizeMax;
  playerFile.shadowMapSize.Set(index == 1 ? 1.0f : 2.0f);
  playerFile.basicDisplay.Set(0);
}

MirrorsSpinBox::MirrorsSpinBox() : SpinBoxGizmo(0, true) {
  static const char *const kTexts[] = {"Off", "Real", "Virtual"};
  SetTexts(this, kTexts, 3, true);
  // SetTexts has already translated these texts.
  translateValue = false;
}

// Folds two settings into one index; virtualMirrors wins whatever rearview holds.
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
  // The reverse of ShownIndex: from "Real" a step up stores 1 and 1, a step down stores 0 and 0.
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

namespace {

// Null until vidMan has an engine and a chosen adapter; both collecting methods take that as an
// adapter that offers nothing.
DisplayAdapter *SelectedAdapter() {
  return vidMan.engine && vidMan.adapterIndex >= 0 ? vidMan.engine->adapters.At(vidMan.adapterIndex) : nullptr;
}

// The place one step up or down a list of `count` entries, held at its ends.
int DisplayListStep(int place, bool up, size_t count) {
  // The count must be at least 1, since std::clamp does not allow an upper bound of -1 below the
  // lower one. Both callers return early on an empty list.
  return std::clamp(place + (up ? 1 : -1), 0, (int)count - 1);
}

}  // namespace

DisplayModeSpinBox::DisplayModeSpinBox() : SpinBoxGizmo(0, false) { translateValue = false; }

void DisplayModeSpinBox::CollectModes() {
  modes.clear();
  valueTexts.clear();
  shown = -1;
  DisplayAdapter *adapter = SelectedAdapter();
  const int count = adapter ? adapter->ModeCount(0) : 0;
  for (int i = 0; i < count; i++) {
    const DisplayMode *m = adapter->Mode(i);
    if (!m) continue;
    // One entry for a size and format, whatever the rates it comes in: the mode in use for its
    // own, else the first of them.
    int same = -1;
    for (size_t k = 0; k < modes.size(); k++) {
      const DisplayMode *o = adapter->Mode(modes[k]);
      if (o && o->width == m->width && o->height == m->height && o->format == m->format) same = (int)k;
    }
    if (same >= 0) {
      // If modes 4 and 5 share size and format and 5 is in use, the entry made for 4 now holds 5,
      // while its place and text stay.
      if (i == vidMan.modeIndex) modes[(size_t)same] = i;
      continue;
    }
    char text[48];
    if (DisplayBitDepth(m->format) == 16) snprintf(text, sizeof text, "%d x %d x 16", m->width, m->height);
    else snprintf(text, sizeof text, "%d x %d", m->width, m->height);
    modes.push_back(i);
    valueTexts.push_back(text);
  }
  for (size_t k = 0; k < modes.size(); k++) {
    const DisplayMode *m = adapter->Mode(modes[k]);
    if (m && m->width == vidMan.modeWidth && m->height == vidMan.modeHeight && m->format == vidMan.modeFormat)
      shown = (int)k;
  }
}

void DisplayModeSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  CollectModes();
  SetDisabled(modes.size() < 2);
  UpdateValueText();
}

int DisplayModeSpinBox::UpdateValueText() {
  if (shown >= 0 && shown < (int)valueTexts.size()) SetText(valueTexts[(size_t)shown].c_str());
  else {
    char text[48];
    snprintf(text, sizeof text, "%d x %d", vidMan.modeWidth, vidMan.modeHeight);
    SetText(text);
  }
  return 0;
}

void DisplayModeSpinBox::Step(bool up) {
  if (modes.empty()) return;
  // When the mode in use is not in the list, a step either way goes to the first entry.
  const int next = shown < 0 ? 0 : DisplayListStep(shown, up, modes.size());
  if (next == shown) return;
  // On a result other than 0 shown stays, so the text goes on naming the earlier mode.
  if (vidMan.ChangeDisplayMode(modes[(size_t)next], config.fsaa) == 0) shown = next;
  UpdateValueText();
}

AntialiasingSpinBox::AntialiasingSpinBox() : SpinBoxGizmo(0, false) { translateValue = false; }

void AntialiasingSpinBox::CollectLevels() {
  // "Off" holds place 0 in both lists, so they have one entry even without an adapter.
  levels.assign(1, 0);
  valueTexts.assign(1, TranslateOption("Off"));
  DisplayAdapter *adapter = SelectedAdapter();
  const uint32_t offered = adapter ? (uint32_t)adapter->formatFlags : 0;
  // The sample counts in rising order, then the device's own quality levels.
  static const int kCounts[] = {2, 3, 4, 5, 6, 16};
  for (int fsaa : kCounts)
    if (offered & VidMan::MultisampleForFsaa(fsaa)) {
      levels.push_back(fsaa);
      valueTexts.push_back(std::to_string(fsaa) + "x");
    }
  for (int fsaa = 32; fsaa <= 39; fsaa++)
    if (offered & VidMan::MultisampleForFsaa(fsaa)) {
      levels.push_back(fsaa);
      // 32 becomes "Level 1" and 39 "Level 8".
      valueTexts.push_back("Level " + std::to_string(fsaa - 31));
    }
  // A configured value the adapter does not offer shows as "Off"; config.fsaa itself is left
  // alone.
  shown = 0;
  for (size_t k = 0; k < levels.size(); k++)
    if (levels[k] == config.fsaa) shown = (int)k;
}

void AntialiasingSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  CollectLevels();
  SetDisabled(levels.size() < 2);
  UpdateValueText();
}

int AntialiasingSpinBox::UpdateValueText() {
  if (shown >= 0 && shown < (int)valueTexts.size()) SetText(valueTexts[(size_t)shown].c_str());
  return 0;
}

void AntialiasingSpinBox::Step(bool up) {
  if (levels.empty()) return;
  const int next = DisplayListStep(shown, up, levels.size());
  if (next == shown) return;
  // The call needs a mode as well as a level, so a negative index falls back to the configured
  // mode.
  const int mode = vidMan.modeIndex >= 0 ? vidMan.modeIndex : config.videoMode;
  if (vidMan.ChangeDisplayMode(mode, levels[(size_t)next]) == 0) shown = next;
  UpdateValueText();
}

}  // namespace ktrn
