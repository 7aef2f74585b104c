// Makes the gizmos of the option pages for the factory table, by class name.
#include <cstring>
#include <new>

#include "screens/displayoptions.h"
#include "screens/ffboptions.h"
#include "screens/gameoptions.h"
#include "screens/gizmotypetable.h"
#include "screens/mpsettingtext.h"
#include "screens/optionfactory.h"
#include "screens/soundoptions.h"

namespace ktrn {

// Tests the class name against the known ones in turn and returns a new gizmo for the match, which
// the caller receives as a bare pointer. The number i goes to the constructors that take one, so
// that one class can serve several table entries. Null comes back when memory runs out or when a
// force feedback device button has an unlisted name. The class name must not be null, because
// strcmp reads it unchecked.
Gizmo *MakeOptionGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  // Compares the whole name with its case, so "SettingSlider" does not catch "VolumeSlider", and
  // the order of the tests below matters only if one name were listed twice.
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  // A null name becomes an empty string, which the strcmp calls below can read and which matches
  // none of their names.
  const char *name = e.name ? e.name : "";
  // With std::nothrow a failed allocation yields null instead of an exception, here and in the
  // lines below, so a null result has to be expected for known class names too.
  if (is("SettingSpinBox")) return new (std::nothrow) SettingSpinBox(i);
  if (is("SettingCheckBox")) return new (std::nothrow) SettingCheckBox(i);
  if (is("DrivingAidCheckBox")) return new (std::nothrow) DrivingAidCheckBox(i);
  if (is("SettingSlider")) {
    // The class name alone does not decide here: the entry with this gizmo name gets its own
    // slider class, and each other "SettingSlider" entry gets the general one.
    if (strcmp(name, "APP_Slider_ForceFeedBackStrength") == 0) return new (std::nothrow) FFBStrengthSlider(i);
    return new (std::nothrow) SettingSlider(i);
  }
  // Two class names share one type, and i is what tells their gizmos apart. Surface volumes have a
  // class of their own on the next line.
  if (is("VolumeSlider") || is("CarVolumeSlider")) return new (std::nothrow) VolumeSlider(i);
  if (is("SurfaceVolumeSlider")) return new (std::nothrow) SurfaceVolumeSlider(i);
  if (is("AdvancedSettingsScrollBox")) return new (std::nothrow) AdvancedSettingsScrollBox();
  if (is("GameOptBasicDisplaySpinBox")) return new (std::nothrow) GameOptBasicDisplaySpinBox();
  if (is("GraphOptSpecialFXSpinBox")) return new (std::nothrow) GraphOptSpecialFXSpinBox(i);
  if (is("SpinboxShadowMapSizeGizmo")) return new (std::nothrow) SpinboxShadowMapSizeGizmo(i);
  // Constructors without i, like this one, build the same gizmo for whichever table entry names
  // the class.
  if (is("MirrorsSpinBox")) return new (std::nothrow) MirrorsSpinBox();
  if (is("DisplayModeSpinBox")) return new (std::nothrow) DisplayModeSpinBox();
  if (is("AntialiasingSpinBox")) return new (std::nothrow) AntialiasingSpinBox();
  if (is("GraphOptSkyBoxDetailSpinBox")) return new (std::nothrow) GraphOptSkyBoxDetailSpinBox();
  if (is("GraphOptVisibleVehiclesSpinBox")) return new (std::nothrow) GraphOptVisibleVehiclesSpinBox();
  if (is("GameOptBasicAudioSpinBox")) return new (std::nothrow) GameOptBasicAudioSpinBox();
  if (is("SoundChannelsSpinBox")) return new (std::nothrow) SoundChannelsSpinBox();
  if (is("GameOptSpeechContentSpinBox")) return new (std::nothrow) GameOptSpeechContentSpinBox(i);
  if (is("InCarMusicSpinBox")) return new (std::nothrow) InCarMusicSpinBox();
  if (is("ForceFBControlTypeSpinBox")) return new (std::nothrow) ForceFBControlTypeSpinBox();
  if (is("ForceFBDetailLevelSpinBox")) return new (std::nothrow) ForceFBDetailLevelSpinBox(i);
  // This class name has no type of its own: it gets the general SettingSpinBox, which has only i
  // to know its entry by.
  if (is("ForceFBRefreshRateSpinBox")) return new (std::nothrow) SettingSpinBox(i);
  if (is("FFBReverseCheckBox")) return new (std::nothrow) FFBReverseCheckBox();
  // Both driving aids share one class. The second argument, 1 here and 0 for throttle control,
  // sets them apart in addition to i.
  if (is("DrivingAidAntilockBrakesSpinBox")) return new (std::nothrow) DrivingAidLimitedSpinBox(i, 1);
  if (is("DrivingAidThrottleControlSpinBox")) return new (std::nothrow) DrivingAidLimitedSpinBox(i, 0);
  if (is("GameOptDifficultySpinBox")) return new (std::nothrow) GameOptDifficultySpinBox();
  if (is("RealismButton")) return new (std::nothrow) RealismButton(i);
  if (is("DifficultyButton")) return new (std::nothrow) DifficultyButton(i);
  if (is("ModeDisplay")) return new (std::nothrow) ModeDisplay();
  if (is("AIAggressionSpinBox")) return new (std::nothrow) AIAggressionSpinBox(i);
  if (is("AIStrengthSpinBox")) return new (std::nothrow) AIStrengthSpinBox(i);
  if (is("GameOptAIDriverStrengthSlider")) return new (std::nothrow) GameOptAIDriverStrengthSlider();
  if (is("GameOptAIDriverAggressionSlider")) return new (std::nothrow) GameOptAIDriverAggressionSlider();
  if (is("GameOptDamageMultiplierSlider")) return new (std::nothrow) GameOptDamageMultiplierSlider();
  if (is("GameOptBasicRulesSpinBox")) return new (std::nothrow) GameOptBasicRulesSpinBox();
  if (is("GameOptFuelUsageSpinBox")) return new (std::nothrow) GameOptFuelUsageSpinBox(i);
  if (is("GameOptTireWearSpinBox")) return new (std::nothrow) GameOptTireWearSpinBox(i);
  if (is("RaceLengthSlider")) return new (std::nothrow) RaceLengthSlider(i);
  // The multiplayer race length uses the general slider, unlike "RaceLengthSlider" just above,
  // which has its own class.
  if (is("GameOptMPRaceLengthSlider")) return new (std::nothrow) SettingSlider(i);
  if (is("GameOptGameModeSelectSpinBox")) return new (std::nothrow) GameOptGameModeSelectSpinBox();
  if (is("GameOptUnitsSpinBox")) return new (std::nothrow) GameOptUnitsSpinBox();
  if (is("OptionListSpinBox")) return new (std::nothrow) OptionListSpinBox(i);
  if (is("GameOptOpponentsSpinBox")) return new (std::nothrow) GameOptOpponentsSpinBox();
  if (is("GameOptQRStartPosSpinBox")) return new (std::nothrow) GameOptQRStartPosSpinBox();
  if (is("SpinboxLightingAccelerationGizmo")) return new (std::nothrow) SpinboxLightingAccelerationGizmo(i);
  if (is("TimeAccelCheckBox")) return new (std::nothrow) TimeAccelCheckBox();
  if (is("RandomCameraCheckBox")) return new (std::nothrow) RandomCameraCheckBox();
  if (is("QualifyingCameraCheckBox")) return new (std::nothrow) QualifyingCameraCheckBox();
  if (is("MultiplayerSettingText")) return new (std::nothrow) MultiplayerSettingText(i);
  if (is("OnlineRulesText")) return new (std::nothrow) OnlineRulesText(i);
  if (is("AllowedAidCheckBox")) return new (std::nothrow) AllowedAidCheckBox(i);
  if (is("MultiGameAnnounceSpinBox")) return new (std::nothrow) MultiGameAnnounceSpinBox();
  if (is("MPFormationLapSpinBox")) return new (std::nothrow) MPFormationLapSpinBox();
  if (is("MPOpponentSlider")) return new (std::nothrow) MPOpponentSlider();
  if (is("MultiplayerLoadDelaySpinBox")) return new (std::nothrow) MultiplayerLoadDelaySpinBox();
  if (is("MultiGameEnumerationTypeSpinBox")) return new (std::nothrow) MultiGameEnumerationTypeSpinBox();
  // All device buttons share this class name, so the gizmo's name picks the device.
  if (is("FFBDeviceButton")) {
    // The order of this table is part of the result, because a button's device number is its
    // position plus one. Moving an entry would give its button another number, and a new entry
    // also needs the loop bound of 9 raised.
    static const char *const kDevices[] = {"App_FFBWheel_Button", "App_FFBJoystick_Button", "App_FFBRumbler_Button",
                                           "App_FFBMOMOLeather_Button", "App_FFBMOMORacing_Button",
                                           "App_FFBACTlabs_Button", "App_FFBMicrosoft_Button",
                                           "App_FFBThrustmaster_RGT_Button", "App_FFBLogitech_G25_Button"};
    // "App_FFBRumbler_Button" stands at index 2 and so gets device number 3; the numbers run from
    // 1 to 9.
    for (int d = 0; d < 9; d++)
      if (strcmp(name, kDevices[d]) == 0) return new (std::nothrow) FFBDeviceButton(d + 1);
    // An unlisted device name ends here with null and is not offered to MakeControlsGizmo.
    return nullptr;
  }
  // Class names that matched nothing above are passed on with the same number and entry, and
  // whatever MakeControlsGizmo returns is the result. A class name tested above therefore never
  // reaches it.
  return MakeControlsGizmo(i, e);
}

}  // namespace ktrn
