/*
 * Turns presses on the sound options into writes to the shared playerFile and shows the result
 * again. The basic audio preset is the meeting point: choosing one applies it through
 * ApplyBasicAudio, while stepping the channel count or the speech detail sets it back to 0,
 * "Custom". The surface sliders do not edit their setting directly; they hold a ratio and multiply
 * it by a fixed factor. The in-car music switch works on one of two flags, picked by arcadeMode at
 * the moment of use.
 */
#include "screens/soundoptions.h"

#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "screens/gizmotypetable.h"
#include "sound/audiostream.h"
#include "sound/sound.h"

namespace ktrn {

GameOptBasicAudioSpinBox::GameOptBasicAudioSpinBox() : SpinBoxGizmo(0, false), presetValue(&playerFile.basicAudio.value) {
  for (const char *t : {"Custom", "Low", "Medium", "High"}) valueTexts.push_back(t);
}

// Applies the preset as well as showing it, so each refresh and each UpdateValueText call writes
// to playerFile too.
int GameOptBasicAudioSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  shownSettingsType = playerFile.settingsType.value;
  const int v = *presetValue;
  SetText(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : "");
  playerFile.ApplyBasicAudio();
  return 0;
}

void GameOptBasicAudioSpinBox::Step(bool up) {
  const int v = *presetValue + (up ? 1 : -1);
  // A step lands in 1 to 3, so "Custom" cannot be chosen by hand: down from 1 gives 0 and becomes
  // 1, up from 3 gives 4 and becomes 3.
  playerFile.basicAudio.Set(v > 0 ? (v < 3 ? v : 3) : 1);
  Refresh();
}

void SoundChannelsSpinBox::OnPageShow() {
  const int v = playerFile.maximumEffects.value;
  valueFont = v <= 16 ? 0 : 2;
  char text[16];
  snprintf(text, sizeof text, "%d", v);
  SetText(text);
  SpinBoxGizmo::OnPageShow();
}

void SoundChannelsSpinBox::Step(bool up) {
  // The channel count is fixed while a session phase runs.
  if (InSessionPhase()) return;
  IntSetting &s = playerFile.maximumEffects;
  // Steps keep the count within 8 to 32: 31 may still rise to 32, and 9 may still fall to 8.
  if (up && s.value <= 31) s.Set(s.value + 1);
  if (!up && s.value >= 9) s.Set(s.value - 1);
  playerFile.basicAudio.Set(0);
  OnPageShow();
}

void GameOptSpeechContentSpinBox::Step(bool up) {
  if (!settingValue) return;
  StepAndClamp(up);
  playerFile.basicAudio.Set(0);
  ShowValue();
}

int VolumeSlider::UpdateValueText() {
  SettingSlider::UpdateValueText();
  // Only the slider bound to musicVolume touches the stream, and only while one exists.
  if (setting == &playerFile.musicVolume && sound.musicStream) sound.musicStream->SetVolume(playerFile.musicVolume.value);
  return 0;
}

namespace {

struct SurfaceSpec {
  const char *typeName;
  FloatSetting PlayerFile::*target;
  uint32_t factorBits;
};

const SurfaceSpec kSurfaces[] = {
    {"App_Slider_ScrubVolume", &PlayerFile::vehicleScrubbingVolMult, 0x38800006u},
    {"App_Slider_SkidVolume", &PlayerFile::vehicleSkiddingVolMult, 0x38FFFFFEu},
    {"App_Slider_RoadVolume", &PlayerFile::vehicleRoadnoiseVolMult, 0x377BA882u},
};

}  // namespace

SurfaceVolumeSlider::SurfaceVolumeSlider(int index) : SettingSlider(index) {
  minValue = 1.0f;
  maxValue = 2.0f;
  integerValue = false;
  const char *name = index >= 0 && index < GIZMO_TYPE_COUNT ? gizmoTypeTable[index].name : nullptr;
  for (const SurfaceSpec &s : kSurfaces) {
    if (!name || strcmp(name, s.typeName) != 0) continue;
    target = &(playerFile.*(s.target)).value;
    // The factor is stored as raw bits and copied bytewise, which gives exactly that float without
    // rounding from decimal text.
    memcpy(&factor, &s.factorBits, sizeof factor);
  }
}

void SurfaceVolumeSlider::OnPageShow() {
  // Inverse of OnPositionChanged. A factor still at 0 means no surface matched, and the test also
  // prevents a division by zero.
  if (target && factor != 0.0f) sliderValue = *target / factor;
}

int SurfaceVolumeSlider::UpdateValueText() {
  if (!target) return 0;
  char text[32];
  // Adding 0.5 before the cast rounds to the nearest percent, so a ratio of 1.5 shows as 150%.
  snprintf(text, sizeof text, "%d%%", (int)(sliderValue * 100.0f + 0.5f));
  captions[1] = text;
  return 0;
}

void SurfaceVolumeSlider::OnPositionChanged() {
  SettingSlider::OnPositionChanged();
  if (target) *target = factor * sliderValue;
}

void InCarMusicSpinBox::ShowState() {
  const BoolSetting &flag = playerFile.arcadeMode.value ? playerFile.musicOnTrackArcade : playerFile.musicOnTrackSim;
  // The check state is inverted: 0 stands for music on and 1 for music off.
  checkState = flag.value ? 0 : 1;
  SetState(checkState);
}

int InCarMusicSpinBox::OnPressed() {
  BoolSetting &flag = playerFile.arcadeMode.value ? playerFile.musicOnTrackArcade : playerFile.musicOnTrackSim;
  flag.Set(flag.value ? 0 : 1);
  ShowState();
  return 0;
}

}  // namespace ktrn
