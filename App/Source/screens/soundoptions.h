// The sound options with behaviour of their own: the basic audio preset, the channel count,
// the commentary detail, the surface-noise sliders that scale a multiplier, and the in-car
// music switch. The volume and car-ratio sliders are setting sliders (Basic Audio back to
// Custom when taken).
#pragma once
#include "screens/settingspinbox.h"

namespace ktrn {

class GameOptBasicAudioSpinBox : public SpinBoxGizmo {
public:
  int typeIndex = 289;
  int32_t *presetValue;
  int shownSettingsType = 0;

  GameOptBasicAudioSpinBox();
  int Refresh() override;
  int UpdateValueText() override { return Refresh(); }
  void Step(bool up) override;
};

class SoundChannelsSpinBox : public SpinBoxGizmo {
public:
  SoundChannelsSpinBox() : SpinBoxGizmo(0, true) {}
  void OnPageShow() override;
  void Step(bool up) override;
};

class GameOptSpeechContentSpinBox : public SettingSpinBox {
public:
  explicit GameOptSpeechContentSpinBox(int index) : SettingSpinBox(index) {}
  void Step(bool up) override;
};

// The music volume slider also hands its value to the music that is playing.
class VolumeSlider : public SettingSlider {
public:
  explicit VolumeSlider(int index) : SettingSlider(index) {}
  int UpdateValueText() override;
};

class SurfaceVolumeSlider : public SettingSlider {
public:
  float sliderValue = 1.0f;
  float factor = 0.0f;
  float *target = nullptr;

  explicit SurfaceVolumeSlider(int index);
  void OnPageShow() override;
  int OnPressed() override { return 0; }
  int UpdateValueText() override;
  void *GetValuePointer() override { return target ? &sliderValue : nullptr; }
  // The setting follows the knob only when the player moves it.
  void OnPositionChanged() override;
};

class InCarMusicSpinBox : public CheckBoxGizmo {
public:
  InCarMusicSpinBox() = default;
  void OnPageShow() override { ShowState(); }
  int OnPressed() override;

private:
  void ShowState();
};

}  // namespace ktrn
