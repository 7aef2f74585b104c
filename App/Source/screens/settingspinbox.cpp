/*
 * Binds spin boxes, check boxes and sliders to settings by their type names. A constructor turns
 * its type index into a name through gizmoTypeTable, looks up the row for that name in one of the
 * tables here and keeps a pointer to the setting or its value; from then on a step, press or drag
 * writes into the setting itself. A name without a row or a key without a fitting setting leaves
 * the gizmo unbound, and it then writes nothing. A spin box step or a slider press also resets the
 * preset of its group. Spin boxes can enter themselves in an AdvancedSettingsScrollBox, which
 * passes mouse events on to the entry under the cursor.
 */
#include "screens/settingspinbox.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/selectboxgizmo.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "screens/onlinelobby.h"
#include "screens/gizmotypetable.h"
#include "shell/game.h"
#include "sound/sound.h"

namespace ktrn {

// The kind is checked before the cast, so a key that names a setting of another type gives null
// just as an unknown or null key does. Callers treat null as unbound.
IntSetting *FindIntOption(const char *key) {
  Setting *s = key ? playerFile.FindSetting(key) : nullptr;
  return s && s->kind == SETTING_INT ? static_cast<IntSetting *>(s) : nullptr;
}

FloatSetting *FindFloatOption(const char *key) {
  Setting *s = key ? playerFile.FindSetting(key) : nullptr;
  return s && s->kind == SETTING_FLOAT ? static_cast<FloatSetting *>(s) : nullptr;
}

// Sets the preset of a group to 0 once one of its settings is changed by hand. A championship has
// a rules preset of its own, so the mode decides which of the two is reset. PRESET_NONE falls
// through to the default and changes nothing.
void ResetOptionPreset(int preset) {
  switch (preset) {
    case PRESET_DIFFICULTY: playerFile.difficulty.Set(0); break;
    case PRESET_DISPLAY: playerFile.basicDisplay.Set(0); break;
    case PRESET_AUDIO: playerFile.basicAudio.Set(0); break;
    case PRESET_RULES:
      if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP) playerFile.championshipBasicRules.Set(0);
      else playerFile.basicRules.Set(0);
      break;
    default: break;
  }
}

const char *TranslateOption(const char *key) { return dictionary.Translate(key ? key : ""); }

// The player's object detail serves as the level that display boxes are measured against when
// UpdateValueText picks their font.
int DisplayCapabilityLevel() { return playerFile.objectDetail; }

bool InSessionPhase() { return game.phase == PHASE_RUN; }

namespace {

// A setting's number picks its text directly from these lists. Inserting or moving a text
// therefore changes what stored values read as, and the ranges in the table below have to follow.
const char *const kOffOn[] = {"Off", "On"};
const char *const kFourDetail[] = {"Low", "Medium", "High", "Full"};
const char *const kFiveDetail[] = {"Off", "Low", "Medium", "High", "Full"};
const char *const kWaves[] = {"Sine", "Square", "Triangle", "Sawtooth up", "Sawtooth down"};
const char *const kMultipliers[] = {"Off", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"};
const char *const kMechFail[] = {"Off", "Normal", "Time Scaled", "Season"};
const char *const kFFBFX[] = {"Custom", "Off", "Low", "Medium", "High", "Full"};
// The antilock box steps by 2, from 0 to 2, so the middle text is only there to keep "On" at index
// 2.
const char *const kAbs[] = {"Off", "Unused", "On"};
const char *const kThrottle[] = {"Off", "Level 1", "Level 2"};
const char *const kBraking[] = {"Braking", "Steering"};
const char *const kThrottleAxis[] = {"Throttle", "Steering"};
const char *const kFFBLevel[] = {"Off", "Low", "Medium", "High", "Full", "Custom"};
const char *const kCommentary[] = {"Off", "Low", "Medium", "High"};
const char *const kConnection[] = {"Modem < 56K", "Modem 56K", "ISDN", "Cable/DSL", "LAN"};
const char *const kDash[] = {"Low", "High"};
const char *const kLighting[] = {"Off", "Low", "High"};
const char *const kPitcrew[] = {"None", "Player Only", "Full"};
const char *const kView[] = {"Hood/Bonnet", "Cockpit", "Nose", "Swingman"};
const char *const kDistance[] = {"Near", "Normal", "Far", "Very Far"};
const char *const kThreeDetail[] = {"Low", "Medium", "High"};
const char *const kHudPosition[] = {"Left", "Center", "Right"};
// The box for this list starts at 1; the empty first text keeps the other two at their numbers.
const char *const kSplit[] = {"", "Player", "Leader"};

// Fills two columns at once, the list and its length. It needs a real array, because sizeof on a
// pointer would give a wrong count; rows without a list write nullptr and 0 themselves.
#define TEXTS(a) a, (int)(sizeof(a) / sizeof(a[0]))
enum { A = VALUE_FONT_ABOVE_LEVEL, B = VALUE_FONT_ABOVE_LEVEL_PLUS_1, K = VALUE_FONT_KEEP };
// The columns of the table below are type name, setting key, texts with their count, lowest and
// highest value, step, preset, number of the scroll box (0 for none), lock during a session, and
// font rule. The values are positional, so a column left out shifts the rest of its row.
enum { PN = PRESET_NONE, PD = PRESET_DIFFICULTY, PV = PRESET_DISPLAY, PA = PRESET_AUDIO, PR = PRESET_RULES };

// Every spin box type bound to one int setting. The force-feedback effects box of the controls
// page has no binding (which setting it should edit is open); so have the lighting and the
// refresh-rate boxes.
const SettingSpinBoxSpec kSpinBoxes[] = {
    {"APP_SpinBox_Control_ForceFeedbackFX", nullptr, TEXTS(kFFBFX), 1, 5, 1, PN, 0, false, K},
    {"APP_SpinBox_DrivingAid_AntilockBrakes", "Antilock Brakes", TEXTS(kAbs), 0, 2, 2, PD, 10, false, K},
    {"APP_SpinBox_DrivingAid_DrivingAssist", "Stability Control", TEXTS(kOffOn), 0, 1, 1, PD, 10, false, K},
    {"APP_SpinBox_DrivingAid_ThrottleControl", "Throttle Control", TEXTS(kThrottle), 0, 2, 1, PD, 10, false, K},
    {"APP_SpinBox_ForceFB_BrakeVibrationType", "FFB brake vibe wave type", TEXTS(kWaves), 0, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_ForceFB_BrakingFXAxis", "FFB Brake FX on steer axis", TEXTS(kBraking), 0, 1, 1, PN, 0, false, K},
    {"APP_SpinBox_ForceFB_DetailLevel", "FFB Effects Level", TEXTS(kFFBLevel), 0, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_ForceFB_RefreshRate", nullptr, nullptr, 0, 0, 32, 1, PN, 0, false, K},
    {"APP_SpinBox_ForceFB_RumbleStripVibeType", "FFB rumble strip wave type", TEXTS(kWaves), 0, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_ForceFB_SteeringVibeType", "FFB steer vibe wave type", TEXTS(kWaves), 0, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_ForceFB_ThrottleFXAxis", "FFB Throttle FX on steer axis", TEXTS(kThrottleAxis), 0, 1, 1, PN, 0, false,
     K},
    {"APP_SpinBox_ForceFB_ThrottleVibeType", "FFB throttle vibe wave type", TEXTS(kWaves), 0, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_GameOpt_BasicControls", "Basic Controls", nullptr, 0, 1, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_GameOpt_SpeechContent", "Commentary Detail", TEXTS(kCommentary), 0, 3, 1, PA, 0, false, K},
    {"APP_SpinBox_GameOpt_ForceFeedback", "Force Feedback", TEXTS(kOffOn), 0, 1, 1, PN, 0, false, K},
    {"APP_SpinBox_GameOpt_FuelUsage", "PRACT Fuel Consumption Multiplier", TEXTS(kMultipliers), 0, 7, 1, PR, 0, true, K},
    {"APP_SpinBox_GameOpt_CH_FuelUsage", "CHAMP Fuel Consumption Multiplier", TEXTS(kMultipliers), 0, 7, 1, PN, 0, false,
     K},
    {"APP_SpinBox_GameOpt_MP_FuelUsage", "MULTI Fuel Consumption Multiplier", TEXTS(kMultipliers), 0, 7, 1, PN, 0, false,
     K},
    {"APP_SpinBox_GameOpt_TireWear", "FRACE TWMNA", TEXTS(kMultipliers), 0, 7, 1, PR, 0, true, K},
    {"APP_SpinBox_GameOpt_CH_TireWear", "CHAMP TWMNA", TEXTS(kMultipliers), 0, 7, 1, PN, 0, false, K},
    {"APP_SpinBox_GameOpt_MP_TireWear", "MULTI TWMNA", TEXTS(kMultipliers), 0, 7, 1, PN, 0, false, K},
    {"APP_SpinBox_CH_MechFail_MechFailure", "CHAMP NA103", TEXTS(kMechFail), 0, 2, 1, PN, 0, false, K},
    {"APP_Spinbox_MP_MechFail_MechFailure", "MULTI NA103", TEXTS(kMechFail), 0, 2, 1, PN, 0, false, K},
    {"APP_SpinBox_MultPlay_ConnectionType", "Net Connection Type", TEXTS(kConnection), 0, 4, 1, PN, 0, false, K},
    {"APP_SpinBox_GraphOpt_PlacementMap", "Automap", TEXTS(kOffOn), 0, 1, 1, PV, 0, false, K},
    {"APP_SpinBox_GraphOpt_DustDetail", "Dust Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, false, A},
    {"APP_SpinBox_GraphOpt_EnvironmentalMapping", "Environment Map", TEXTS(kOffOn), 0, 1, 1, PV, 0, false, K},
    {"APP_SpinBox_GraphOpt_Groove", "Groove", TEXTS(kOffOn), 0, 1, 1, PN, 0, false, K},
    {"APP_SpinBox_GraphOpt_CockPit", "In Car Dash", TEXTS(kDash), 0, 1, 1, PV, 6, false, A},
    {"APP_SpinBox_GraphOpt_Lighting", nullptr, TEXTS(kLighting), 0, 2, 1, PN, 6, true, A},
    {"APP_SpinBox_GraphOpt_MovingSWheel", "Moving Steering Wheel", TEXTS(kLighting), 0, 2, 1, PN, 0, false, K},
    {"APP_SpinBox_GraphOpt_OpponentDetail", "Opponent Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, true, B},
    {"APP_SpinBox_GraphOpt_ParticleDetail", "Particle Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, false, A},
    {"APP_SpinBox_GraphOpt_PitCrewAnimDetail", "Pitcrew Detail", TEXTS(kPitcrew), 0, 2, 1, PV, 6, true, A},
    {"APP_SpinBox_GraphOpt_PlayerDetail", "Player Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, true, B},
    {"APP_SpinBox_GraphOpt_Shadows", "Shadows", TEXTS(kFiveDetail), 0, 4, 1, PV, 6, true, B},
    {"APP_SpinBox_GraphOpt_SkidDetail", "Skid Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, false, A},
    {"APP_SpinBox_GraphOpt_SmokeDetail", "Smoke Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, false, A},
    {"APP_SpinBox_GraphOpt_SpecialFX", "Special FX", TEXTS(kFiveDetail), 0, 4, 1, PV, 6, true, B},
    {"APP_SpinBox_GraphOpt_Specular", "Specular", TEXTS(kOffOn), 0, 1, 1, PV, 6, false, A},
    {"APP_SpinBox_GraphOpt_StartingView", "Starting View", TEXTS(kView), 0, 3, 1, PV, 6, false, K},
    {"APP_SpinBox_Video_TrackDetail", "Track Detail", TEXTS(kFourDetail), 0, 3, 1, PV, 6, true, A},
    {"App_Spinbox_Video_DrawDistance", "Track Draw Distance", TEXTS(kDistance), 0, 3, 1, PV, 0, true, K},
    {"APP_Spinbox_HeadlightEffect", "Headlight Effects", TEXTS(kThreeDetail), 0, 2, 1, PV, 0, true, K},
    {"App_Spinbox_ReflectionEffects", "Reflection Effects", TEXTS(kFourDetail), 0, 3, 1, PV, 0, true, K},
    {"App_Spinbox_MinimalHUDPosition", "Minimal HUD Position", TEXTS(kHudPosition), 0, 2, 1, PN, 0, true, K},
    {"App_Spinbox_SplitTime", "Times Comparison", TEXTS(kSplit), 1, 2, 1, PN, 0, false, K},
};

// Case is ignored because the type names in these tables are not written alike: both
// "APP_SpinBox_" and "App_Spinbox_" occur. Null matches nothing, not even another null.
bool SameName(const char *a, const char *b) { return a && b && CompareNoCase(a, b) == 0; }

// An index outside the table, or an entry with no name, gives an empty name. No row has that name,
// so the constructors that use it leave their gizmo unbound.
const char *TypeNameOf(int index) {
  if (index < 0 || index >= GIZMO_TYPE_COUNT || !gizmoTypeTable[index].name) return "";
  return gizmoTypeTable[index].name;
}

}  // namespace

// Returns a pointer into the static table, so it stays valid and must not be freed. Null means
// that the type has no row.
const SettingSpinBoxSpec *FindSettingSpinBoxSpec(const char *typeName) {
  for (const SettingSpinBoxSpec &s : kSpinBoxes)
    if (SameName(s.typeName, typeName)) return &s;
  return nullptr;
}

void RegisterWithScrollBox(Gizmo *gizmo, int singleton) {
  // Zero or less stands for a box that belongs to no scroll box. Without a manager there is
  // nowhere to look the scroll box up.
  if (!gizmo || singleton <= 0 || !gizmo->manager) return;
  Gizmo *box = gizmo->manager->GetUniqueGizmo(singleton);
  // The cast is checked, so if the number belongs to another kind of gizmo, or to none, nothing is
  // entered.
  if (auto *adv = dynamic_cast<AdvancedSettingsScrollBox *>(box)) adv->AddEntry(gizmo);
}

// ---------------------------------------------------------------------------------------------

SettingSpinBox::SettingSpinBox(int index) : SpinBoxGizmo(0, false), typeIndex(index) {
  const SettingSpinBoxSpec *spec = FindSettingSpinBoxSpec(TypeNameOf(index));
  // Without a row the box keeps the values its class and base gave it and has no setting.
  if (!spec) return;
  IntSetting *s = FindIntOption(spec->key);
  // Points into the player file's setting, so there is no copy to write back: a step changes the
  // setting at once. A null key or a setting that is not an integer leaves this null.
  settingValue = s ? &s->value : nullptr;
  minValue = spec->minValue;
  maxValue = spec->maxValue;
  // The box offers only what its setting can hold: a value past the setting's own range would
  // be put back by the next start (and ignored by the races until then).
  if (s && s->min <= s->max) {
    // The box keeps the overlap of both ranges: a row of 0 to 7 and a setting of 1 to 4 give 1 to
    // 4.
    if (minValue < s->min) minValue = s->min;
    if (maxValue > s->max) maxValue = s->max;
    // Ranges that do not meet would cross over. A row of 1 to 2 with a setting of 5 to 9 gives 5
    // and 2 here, and the box is then held at 5, the setting's lowest value.
    if (minValue > maxValue) minValue = maxValue = s->min;
  }
  stepUp = stepDown = spec->step;
  preset = spec->preset;
  scrollBox = spec->scrollBox;
  fontRule = spec->fontRule;
  lockedInRace = spec->inRaceLock;
  translateValue = false;  // the value text is translated when it is set
  // The texts are copied whole even if the range was narrowed above, because the value and not its
  // place in the range is the index.
  for (int i = 0; i < spec->textCount; i++) valueTexts.push_back(spec->texts[i]);
}

int SettingSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  // Can run on each refresh: AddEntry finds a gizmo it already holds and only updates its size, so
  // no second entry appears.
  if (scrollBox) RegisterWithScrollBox(this, scrollBox);
  return 0;
}

int SettingSpinBox::UpdateValueText() {
  if (settingValue) {
    // Font 2 marks a value above the display level. With level 1, a value of 2 gets font 2 under
    // the first rule, but under the second it is still within level + 1 and gets font 0.
    // VALUE_FONT_KEEP leaves the font alone.
    const int level = DisplayCapabilityLevel();
    if (fontRule == VALUE_FONT_ABOVE_LEVEL) valueFont = level < *settingValue ? 2 : 0;
    if (fontRule == VALUE_FONT_ABOVE_LEVEL_PLUS_1) valueFont = level + 1 < *settingValue ? 2 : 0;
  }
  ShowValue();
  return 0;
}

// Stops at the ends instead of wrapping round: the antilock box at 2 steps up to 4 and is put back
// to 2. A stored value outside the range also comes back inside with the first step.
void SettingSpinBox::StepAndClamp(bool up) {
  if (!settingValue) return;
  int v = *settingValue + (up ? stepUp : -stepDown);
  if (v < minValue) v = minValue;
  else if (v > maxValue) v = maxValue;
  *settingValue = v;
}

// The new value is stored before the text is rebuilt, so the text shows the result of this step.
// The preset is reset on each step of a bound box, even one held at the end of its range.
void SettingSpinBox::Step(bool up) {
  if (!settingValue) return;
  StepAndClamp(up);
  ResetOptionPreset(preset);
  ShowValue();
}

void SettingSpinBox::ShowText(const char *text, bool translate) {
  char copy[64];
  // The text is cut to the local buffer before it is translated, so a translation key has to fit
  // in 63 characters.
  SafeCopy(copy, text ? text : "");
  SetText(translate ? TranslateOption(copy) : copy);
}

void SettingSpinBox::ShowValue() {
  if (!settingValue) return;
  // Showing a page changes no setting: a value outside the box's range shows as the nearest
  // one it offers, and only a step writes.
  int v = *settingValue;
  // Only the local copy is brought into range; the setting keeps its number.
  if (v > maxValue) v = maxValue;
  else if (v < minValue) v = minValue;
  // Notes the game mode that was set when this text was made.
  shownSettingsType = playerFile.settingsType.value;
  // A value that has no text, as in a row without a list, shows as blank.
  ShowText(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : "", true);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Says where a check box finds its value: through the row's key in the player file, in the flag
// rules of the current mode, or in a flag of the network or sound object. BIND_NONE leaves the box
// unbound although it has a row.
enum CheckBinding { BIND_KEY = 0, BIND_MODE_FLAG_RULES, BIND_SPECTATE, BIND_PASSENGER, BIND_MONITOR_SOUNDS, BIND_NONE };

// One row per check box type. The key matters only for BIND_KEY; the other bindings leave it null.
struct SettingCheckBoxSpec {
  const char *typeName;
  const char *key;
  int binding;
  bool inRaceLock;
  // What an integer setting becomes when switched on from 0, for example 3 for "Message Center
  // Detail". Bool settings and plain flags do not use it.
  int toggleValue;
};

const SettingCheckBoxSpec kCheckBoxes[] = {
    {"App_SpinBox_Players_Online_ShowAll", "Show All Lobby Players", BIND_KEY, false, 1},
    {"APP_CheckBox_DistanceInLaps", "Race Distance in Laps", BIND_KEY, false, 1},
    {"APP_CheckBox_Collisions", "Collisions Enabled", BIND_KEY, false, 1},
    {"APP_SpinBox_GameOpt_HUD", "HUD", BIND_KEY, false, 1},
    {"App_SpinBox_GameOpt_MessageCenterDetail", "Message Center Detail", BIND_KEY, false, 3},
    {"APP_SpinBox_GameOpt_PlayMovies", "Play Movies", BIND_KEY, false, 1},
    {"APP_SpinBox_GameOpt_PrivateTestDay", "Private Test Day", BIND_KEY, false, 1},
    {"APP_SpinBox_GraphOpt_BroadcastOverlay", "Broadcast Overlay", BIND_KEY, false, 1},
    {"APP_SpinBox_GraphOpt_Rearveiw", "Rearview", BIND_KEY, false, 1},
    {"APP_SpinBox_RaceCond_FullCourseYellow", "CURNT NA19", BIND_KEY, true, 1},
    {"APP_SpinBox_RaceCond_FlagRules", nullptr, BIND_MODE_FLAG_RULES, true, 2},
    {"APP_SpinBox_RaceCond_CH_FlagRules", "CHAMP Flag Rules", BIND_KEY, false, 2},
    {"APP_SpinBox_RaceCond_MP_FlagRules", "MULTI Flag Rules", BIND_KEY, false, 2},
    {"APP_SpinBox_Video_TextureDetail", "Reduced Track Textures", BIND_KEY, true, 1},
    {"APP_SpinBox_Replay_RecordHotLaps", "Record Hotlaps", BIND_KEY, false, 1},
    {"APP_SpinBox_MultiGameSpectate", nullptr, BIND_SPECTATE, false, 1},
    {"APP_ToggleButton_Replay", "Record Replays", BIND_KEY, false, 1},
    {"App_Checkbox_Pitboard", "Display Pit Board", BIND_KEY, false, 1},
    {"App_Checkbox_Cockpit_UltraRez", "Cockpit UltraRez", BIND_KEY, true, 1},
    {"App_CheckBox_UltraRez", "Livery UltraRez", BIND_KEY, true, 1},
    {"App_Checkbox_CornerMarkers", "Corner Markers", BIND_KEY, true, 1},
    {"App_Checkbox_PitExitMarkers", "NA101", BIND_KEY, true, 1},
    {"App_Checkbox_PitMarker", "Pit Spot Marker", BIND_KEY, false, 1},
    {"App_CheckBox_ShowSpecialClasses", "Show Special Classes", BIND_KEY, false, 1},
    {"App_CheckBox_ShowSMClasses", "Show Single Make Classes", BIND_KEY, false, 1},
    {"App_Checkbox_VisibleSteeringWheel", "Steering Wheel Visible In Cockpit", BIND_KEY, true, 1},
    {"App_Checkbox_VirtualMirror", "Virtual Mirrors", BIND_KEY, true, 1},
    {"App_Checkbox_WindScreen", "Windscreen dirt buildup", BIND_KEY, true, 1},
    {"App_Checkbox_VertexDamage", "Vertex Damage", BIND_KEY, true, 1},
    {"App_Checkbox_DriverAnimations", "Driver Animations", BIND_KEY, true, 1},
    {"App_Checkbox_TrackAnimations", "Track Animations", BIND_KEY, true, 1},
    {"App_Checkbox_Letterbox", "Letterbox Mode", BIND_KEY, false, 1},
    {"App_Checkbox_MultiPassenger", nullptr, BIND_PASSENGER, false, 1},
    {"App_Checkbox_MultiUniqueVehicles", "Unique Vehicle Check", BIND_KEY, false, 1},
    {"App_Checkbox_MultiAllowIncarChat", "Allow Chat In Car", BIND_KEY, false, 1},
    {"App_Checkbox_MultiForceCockpit", "Force Cockpit View", BIND_KEY, false, 1},
    {"App_Checkbox_AllowAIControl", "Allow AI Control", BIND_KEY, false, 1},
    {"App_Checkbox_UniqueReplay", "Replays Dated", BIND_KEY, false, 1},
    {"App_Checkbox_SwayingTrees", "Swaying Trees", BIND_KEY, false, 1},
    {"App_Checkbox_HoldGearButton", "Gear Select Button Hold", BIND_KEY, false, 1},
    {"App_Checkbox_MoTeCADL", "Show MoTeC in Cockpit", BIND_KEY, false, 1},
    {"App_Checkbox_HDWheels", "High Detail Wheels", BIND_KEY, true, 1},
    {"App_Checkbox_MenuSounds", "Menu Mouse Sounds", BIND_KEY, false, 1},
    {"App_Checkbox_ScaleTOD", nullptr, BIND_NONE, false, 1},
    {"App_Checkbox_MonitorSounds", nullptr, BIND_MONITOR_SOUNDS, false, 1},
    {"App_Checkbox_MouseSteer", "Mouse Steering", BIND_KEY, false, 1},
    {"App_Checkbox_MouseThrottle", "Mouse Throttle", BIND_KEY, false, 1},
    {"App_Checkbox_MouseBrakes", "Mouse Brakes", BIND_KEY, false, 1},
    {"App_Checkbox_MouseGears", "Mouse Gears", BIND_KEY, false, 1},
    {"App_Checkbox_PresetTyres", "Preset Tyres", BIND_KEY, false, 1},
    {"App_Checkbox_HUDCockpit", "Allow HUD in cockpit", BIND_KEY, false, 1},
    {"App_Checkbox_PitExitArrow", "NA101", BIND_KEY, true, 1},
    {"App_Checkbox_CrashRecovery", "Crash Recovery", BIND_KEY, false, 1},
    {"App_Checkbox_SimpleCollision", "Simple Debris Collisions", BIND_KEY, false, 1},
    {"App_Checkbox_DataAcquisition", "NA12", BIND_KEY, false, 1},
    {"App_Checkbox_PitlaneControl", "NA102", BIND_KEY, false, 1},
    {"APP_Checkbox_TimeTrialRollingStart", "TimeTrial Rolling Start", BIND_KEY, false, 1},
    {"APP_Checkbox_TimeTrialRaceLine", "TimeTrial Visible Raceline", BIND_KEY, false, 1},
    {"APP_Checkbox_TimeTrialPersistent", "NA 997", BIND_KEY, false, 1},
};

const SettingCheckBoxSpec *FindCheckSpec(const char *typeName) {
  for (const SettingCheckBoxSpec &s : kCheckBoxes)
    if (SameName(s.typeName, typeName)) return &s;
  return nullptr;
}

// Forces the game type into the index range of flagRules, so a value below 0 reads the first mode
// and one past the end reads the last.
int CurrentMode() {
  const int t = playerFile.settingsType.value;
  return t < 0 ? 0 : t >= GAMETYPE_COUNT ? GAMETYPE_COUNT - 1 : t;
}

}  // namespace

SettingCheckBox::SettingCheckBox(int index) : typeIndex(index) {
  // Kept for the comparisons in OnPageShow and OnPressed, which treat a few box types specially.
  typeName_ = TypeNameOf(index);
  const SettingCheckBoxSpec *spec = FindCheckSpec(typeName_);
  if (!spec) return;
  inRaceLock = spec->inRaceLock;
  toggleValue = spec->toggleValue;
  // At most one of the three value pointers is set here, and Checked and OnPressed test them in
  // the same order. A key that is unknown or names a setting of another kind leaves them as they
  // were.
  switch (spec->binding) {
    case BIND_KEY: {
      Setting *s = playerFile.FindSetting(spec->key);
      if (s && s->kind == SETTING_INT) intValue = &static_cast<IntSetting *>(s)->value;
      else if (s && s->kind == SETTING_BOOL) byteValue = &static_cast<BoolSetting *>(s)->value;
      break;
    }
    // Bound for the mode at the time of construction. OnPageShow binds this box again, because the
    // mode can be another one by then.
    case BIND_MODE_FLAG_RULES: intValue = &playerFile.flagRules[CurrentMode()].value; break;
    case BIND_SPECTATE: byteValue = &netComm.spectate; break;
    case BIND_PASSENGER: byteValue = &netComm.passenger; break;
    case BIND_MONITOR_SOUNDS: flagValue = &sound.liveSoundInMonitor; break;
    default: break;
  }
}

// An integer counts as on for any value but 0, so a detail level of 2 shows as checked; a byte
// must be exactly 1.
bool SettingCheckBox::Checked() const {
  if (intValue) return *intValue != 0;
  if (byteValue) return *byteValue == 1;
  return flagValue && *flagValue;
}

void SettingCheckBox::UpdateCheckState() {
  if (!Bound()) return;
  const bool on = Checked();
  // The four pictures are 0 for on, 1 for off, 4 for on but disabled and 5 for off but disabled.
  // It reads the disabled flag, so it has to run after any SetDisabled whose effect should show.
  checkState = disabled ? (on ? 4 : 5) : (on ? 0 : 1);
  SetState(checkState);
}

int SettingCheckBox::Refresh() {
  CheckBoxGizmo::Refresh();
  return 0;
}

namespace {

// The lobby's list of logged-in players is filled anew by the lobby, all of them or only the
// room's as "Show All Lobby Players" says.
void RefreshLobbyPlayers(GuiManager *manager) {
  enum { UNIQUE_LOGGED_PLAYERS = 37 };
  // The old rows go first, so the list that comes in does not add to them. The step is left out
  // when the page has no such list.
  if (manager)
    if (auto *list = dynamic_cast<SelectBoxGizmo *>(manager->GetUniqueGizmo(UNIQUE_LOGGED_PLAYERS))) list->ClearRows();
  CINet &lobby = FrontEndLobby();
  // The filter is set before the list is asked for, so that the new list follows the current
  // setting.
  lobby.ShowAllDrivers(playerFile.showAllLobbyPlayers.value != 0);
  lobby.GetDriverList();
}

}  // namespace

void SettingCheckBox::OnPageShow() {
  // Boxes with the lock cannot be changed while the game is in its run phase. This also enables
  // them again on the next showing outside it.
  SetDisabled(InSessionPhase() && inRaceLock);
  RefreshLobbyPlayers(manager);
  if (SameName(typeName_, "APP_SpinBox_RaceCond_FlagRules")) {
    // The pointer follows the mode that is now set; without this the box would go on editing the
    // mode it was built in. In a championship it is shown but cannot be changed, whatever the lock
    // above decided.
    intValue = &playerFile.flagRules[CurrentMode()].value;
    if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP) SetDisabled(true);
  }
  Refresh();
  // Comes last because the picture depends on both the binding and the disabled flag settled
  // above.
  UpdateCheckState();
}

int SettingCheckBox::OnPressed() {
  if (!Bound()) return 0;
  // A press on a disabled box changes no value; it only sets the picture again from the stored
  // one.
  if (disabled) {
    UpdateCheckState();
    return 0;
  }
  // An integer goes from 0 to the row's on value and from anything else to 0. A message detail of
  // 2 therefore goes to 0 on the first press and to 3 on the second.
  if (intValue) {
    *intValue = *intValue == 0 ? toggleValue : 0;
    if (SameName(typeName_, "APP_SpinBox_RaceCond_FlagRules")) {
      // A change of the flag rules is carried over to the four modes listed here. The championship
      // is not among them, so its rules stay apart.
      static const int kCopies[] = {GAMETYPE_PRACTICE, GAMETYPE_RACEWEEKEND, GAMETYPE_MULTIPLAYER, GAMETYPE_TIMETRIAL};
      // Read once before the loop, because intValue can point at one of the entries being set;
      // each mode gets the same number whatever a setter does to it.
      const int v = *intValue;
      for (int m : kCopies) playerFile.flagRules[m].Set(v);
    }
  } else if (byteValue) {
    *byteValue = *byteValue == 0 ? 1 : 0;
    // Store again through the setter so its range holds.
    if (SameName(typeName_, "App_SpinBox_Players_Online_ShowAll")) {
      // The setting is stored before the lobby list is refreshed, since the refresh reads
      // showAllLobbyPlayers for its filter.
      playerFile.showAllLobbyPlayers.Set(*byteValue);
      RefreshLobbyPlayers(manager);
    }
    if (SameName(typeName_, "APP_CheckBox_DistanceInLaps")) playerFile.raceDistanceInLaps.Set(*byteValue);
    if (SameName(typeName_, "APP_CheckBox_Collisions")) playerFile.collisionsEnabled.Set(*byteValue);
  } else if (flagValue) {
    *flagValue = !*flagValue;
  }
  UpdateCheckState();
  // Runs after the new value is stored, so the driving aids are worked out anew with the changed
  // mouse steering.
  if (SameName(typeName_, "App_Checkbox_MouseSteer")) playerFile.ComputeDrivingAids();
  return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// One row per driving aid box: which setting it edits, which aid must be available for it to be
// enabled, and what it switches to.
struct DrivingAidSpec {
  const char *typeName;
  const char *key;
  int aid;      // -1: always enabled
  int onValue;  // what the value becomes from off
};

const DrivingAidSpec kAidBoxes[] = {
    {"APP_SpinBox_DrivingAid_AutoClutch", "Auto Clutch", 4, 1},
    {"APP_SpinBox_DrivingAid_AutoReverse", "Auto Reverse", -1, 1},
    {"APP_SpinBox_DrivingAid_BrakingPoint", "NA5", 8, 1},
    {"APP_SpinBox_DrivingAid_Invulnerability", "Invulnerability", 5, 1},
    {"APP_SpinBox_DrivingAid_SpinRecovery", "NA6", 9, 1},
    {"APP_SpinBox_DrivingAid_SteeringHelp", "NA3", 7, 1},
    {"APP_SpinBox_DrivingAid_ShiftMode", "Shift Mode", 3, 3},
};

}  // namespace

// Compares each row without stopping at the first match, which gives the same result because the
// type names differ. With no match aidValue stays unset and the box does nothing.
DrivingAidCheckBox::DrivingAidCheckBox(int index) : typeIndex(index) {
  const char *name = TypeNameOf(index);
  for (const DrivingAidSpec &s : kAidBoxes) {
    if (!SameName(s.typeName, name)) continue;
    IntSetting *setting = FindIntOption(s.key);
    aidValue = setting ? &setting->value : nullptr;
    aid = s.aid;
    onValue = s.onValue;
  }
}

void DrivingAidCheckBox::ShowState() {
  if (!aidValue) return;
  // A disabled aid always shows picture 5, whatever is stored, where SettingCheckBox would tell on
  // from off.
  checkState = disabled ? 5 : (*aidValue != 0 ? 0 : 1);
  SetState(checkState);
}

int DrivingAidCheckBox::OnPressed() {
  if (!aidValue || disabled) return 0;
  // With an on value of 3 the box switches between 3 and 0, so a stored 1 or 2 goes to 3 first,
  // although it already shows as on. The other aids go from 0 to 1 and from anything else to 0.
  if (onValue == 3) *aidValue = *aidValue == 3 ? 0 : 3;
  else *aidValue = *aidValue == 0 ? 1 : 0;
  ShowState();
  return 0;
}

int DrivingAidCheckBox::Tick() {
  if (!aidValue) return 0;
  // Asked again on each tick, so the box follows a change of the aid while the page is open. An
  // aid of -1 is tested first and never reaches the lookup. The picture is set afterwards because
  // it depends on the disabled flag.
  SetDisabled(aid >= 0 && !playerFile.IsDrivingAidOn(aid));
  ShowState();
  return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Short forms of the text rules for the table below. Its columns are type name, setting key,
// lowest and highest value, text rule, preset to reset on a press, and two flags.
enum { TN = SLIDER_TEXT_NONE, TR = SLIDER_TEXT_PERCENT_OF_RANGE, TS = SLIDER_TEXT_SCALED, TP = SLIDER_TEXT_PERCENT,
       TPR = SLIDER_TEXT_PERCENT_ROUNDED, TRA = SLIDER_TEXT_RATIO };

// Every slider bound to one setting with a plain text rule.
const SettingSliderSpec kSliders[] = {
    {"APP_Slider_DrivingAid_SpeedSensitivity", "Speed Sensitive Steering", 0.0f, 1.0f, TR, PN, false, false},
    {"APP_Slider_GraphOpt_LookaheadAngle", "Look-to-Apex", 0.0f, 1.0f, TR, PN, false, false},
    {"APP_Slider_GraphOpt_HeadPhysics", "Head Physics", 0.0f, 1.0f, TR, PN, false, false},
    {"App_WorldMovement_Slider", "World Movement", 0.0f, 1.0f, TR, PN, false, false},
    {"APP_Slider_GameOpt_KeyboardSteering", "Keyboard Steering", 0.1f, 1.0f, TPR, PN, false, false},
    {"APP_Slider_GameOpt_KeyboardThrottle", "Keyboard Throttle", 0.1f, 1.0f, TPR, PN, false, false},
    {"APP_Slider_GameOpt_KeyboardBrake", "Keyboard Brake", 0.1f, 1.0f, TPR, PN, false, false},
    {"APP_Slider_GameOpt_KeyboardClutch", "Keyboard Clutch", 0.1f, 1.0f, TPR, PN, false, false},
    {"APP_Slider_Sound_AnnouncerVolume", "Radio Comms Volume", 0.0f, 1.0f, TPR, PA, false, false},
    {"APP_Slider_Sound_EngineVolume", "Engine Volume", 0.0f, 1.0f, TPR, PA, false, false},
    {"APP_Slider_Sound_MusicVolume", "Music Volume", 0.0f, 1.0f, TPR, PA, false, false},
    {"APP_Slider_Sound_SoundFXVolume", "SoundFX Volume", 0.0f, 1.0f, TPR, PA, false, false},
    {"APP_Slider_Sound_OtherVolume", "Other Volume Ratio", 0.0f, 2.0f, TRA, PA, true, false},
    {"APP_Slider_Sound_PlayerVolume", "Player Volume Ratio", 0.0f, 2.0f, TRA, PA, true, false},
    {"APP_Darkness_Slider", "Night Lighting Level", 0.1f, 0.8f, TPR, PN, true, false},
    {"App_Slider_LOD_Multiplier", "LOD Multiplier Multiplier", 0.75f, 1.25f, TPR, PN, true, false},
    {"APP_Slider_GameOpt_CH_RaceLength", "CHAMP Race Length", 0.03f, 1.0f, TPR, PR, false, true},
    {"APP_Slider_GameOpt_MP_RaceLength", "MULTI Race Length", 0.01f, 0.3f, TN, PN, false, true},
    {"APP_Slider_ForceFeedBackStrength", "FFB Gain", 0.0f, 1.0f, TP, PN, false, false},
    {"APP_Slider_ForceFeedBackSteeringForce", "FFB steer force exponent", 0.5f, 2.0f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackSteeringForceInputMax", "FFB steer force input max", 3500.0f, 11500.0f, TS, PN, false,
     false},
    {"APP_Slider_ForceFeedBackSteeringDamper", "FFB steer damper coefficient", 0.0f, 0.5f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackSteeringDamperSat", "FFB steer damper saturation", 0.0f, 1.0f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackSteeringVibeMag", "FFB steer vibe zero magnitude", 0.0f, 0.3f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackSteeringVibration", "FFB steer vibe freq mult", 0.5f, 1.0f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackThrottleVibeMag", "FFB throttle vibe zero magnitude", 0.0f, 0.25f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackThrottleVibration", "FFB throttle vibe freq mult", 0.05f, 0.25f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackBrakeVibeMag", "FFB brake vibe zero magnitude", 0.0f, 0.2f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackBrakeVibration", "FFB brake vibe freq mult", 0.5f, 1.0f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackRumbleStripMag", "FFB rumble strip magnitude", 0.0f, 0.35f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackRumbleStripVibe", "FFB rumble strip freq mult", 0.5f, 1.0f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackRumbleStripPullFactor", "FFB rumble strip pull factor", -2.0f, 2.0f, TS, PN, false,
     false},
    {"APP_Slider_ForceFeedBackJoltMagnitude", "FFB jolt magnitude", -1.0f, 1.0f, TS, PN, false, false},
    {"APP_Slider_ForceFeedBackSpringCoefficientNeg", "FFB Joy[00] Axis[00] Spring Coefficient Neg", -1.0f, 1.0f, TS,
     PN, false, false},
    {"APP_Slider_ForceFeedBackSpringCoeffNegJoy2", "FFB Joy[01] Axis[00] Spring Coefficient Neg", -1.0f, 1.0f, TS, PN,
     false, false},
    {"APP_Slider_ForceFeedBackSpringCoeffNegJoy3", "FFB Joy[02] Axis[00] Spring Coefficient Neg", -1.0f, 1.0f, TS, PN,
     false, false},
    {"APP_Slider_ForceFeedBackSpringCoefficientPos", "FFB Joy[00] Axis[01] Spring Coefficient Pos", -1.0f, 1.0f, TS,
     PN, false, false},
    {"APP_Slider_ForceFeedBackSpringCoeffPosJoy2", "FFB Joy[01] Axis[01] Spring Coefficient Pos", -1.0f, 1.0f, TS, PN,
     false, false},
    {"APP_Slider_ForceFeedBackSpringCoeffPosJoy3", "FFB Joy[02] Axis[01] Spring Coefficient Pos", -1.0f, 1.0f, TS, PN,
     false, false},
};

}  // namespace

// The row found stays in the static table, so a slider can keep the pointer for as long as it
// lives.
const SettingSliderSpec *FindSettingSliderSpec(const char *typeName) {
  for (const SettingSliderSpec &s : kSliders)
    if (SameName(s.typeName, typeName)) return &s;
  return nullptr;
}

// Starts with a range of 0 to 1, which stays if the type has no row. The spec pointer is kept and
// is null in that case, so later methods test it before use.
SettingSlider::SettingSlider(int index) : ValueSliderGizmo(0.0f, 1.0f), typeIndex(index) {
  spec = FindSettingSliderSpec(TypeNameOf(index));
  if (!spec) return;
  minValue = spec->minValue;
  maxValue = spec->maxValue;
  Setting *s = playerFile.FindSetting(spec->key);
  // Only integer and float settings can be dragged; a setting of another kind leaves the slider
  // unbound, as a missing one does.
  if (s && (s->kind == SETTING_INT || s->kind == SETTING_FLOAT)) setting = s;
  integerValue = s && s->kind == SETTING_INT;
}

// The type behind the pointer follows the kind of the setting. Callers must read it as
// integerValue says, which was set from the same kind in the constructor.
void *SettingSlider::GetValuePointer() {
  if (!setting) return nullptr;
  if (setting->kind == SETTING_INT) return &static_cast<IntSetting *>(setting)->value;
  return &static_cast<FloatSetting *>(setting)->value;
}

float SettingSlider::CurrentValue() {
  void *p = GetValuePointer();
  // An unbound slider reads as 0, even if its range does not contain 0.
  if (!p) return 0.0f;
  return integerValue ? (float)*static_cast<int32_t *>(p) : *static_cast<float *>(p);
}

void SettingSlider::OnPositionChanged() {
  void *p = GetValuePointer();
  const int length = TrackLength();
  // A track of 5 or less writes nothing, which also keeps the division below away from zero.
  if (!p || length <= 5) return;
  // Maps the position linearly onto the range: position 50 on a track of 100 with a range of 0.1
  // to 1.0 gives 0.1 + 0.9 * 0.5 = 0.55. An integer setting gets the nearest whole number.
  const float value = minValue + (maxValue - minValue) * (float)position / (float)length;
  if (integerValue) *static_cast<int32_t *>(p) = (int32_t)std::lround(value);
  else *static_cast<float *>(p) = value;
}

void SettingSlider::OnPageShow() {
  ValueSliderGizmo::OnPageShow();
  // Decided on each showing, so input comes back once the page is opened outside the run phase.
  if (spec && spec->wheelOnlyOutsideSession) SetInputEnabled(!InSessionPhase());
}

// The preset is reset by the press itself, whether or not the value then moves.
int SettingSlider::OnPressed() {
  if (spec) ResetOptionPreset(spec->pressPreset);
  return 0;
}

// Turns a value into the number shown before the percent sign. For 0.55 in a range of 0.1 to 1.0,
// the share of the range is 0.45 / 0.9 and shows 50, while the rounded percent shows 55.
int SettingSlider::TextPercent(int rule, float v, float minimum, float maximum) {
  switch (rule) {
    case SLIDER_TEXT_PERCENT_OF_RANGE:
      // Both rules that divide by the width of the range give 0 for an empty or reversed range
      // instead of dividing by zero.
      return maximum > minimum ? (int)std::lround((v - minimum) * 100.0f / (maximum - minimum)) : 0;
    // Divides by the width without taking off the minimum: 1.5 in a range of 0.5 to 2.0 shows 100,
    // where the rule above would show 67.
    case SLIDER_TEXT_SCALED: return maximum > minimum ? (int)(v / (maximum - minimum) * 100.0f) : 0;
    case SLIDER_TEXT_PERCENT: return (int)(v * 100.0f);
    case SLIDER_TEXT_PERCENT_ROUNDED: return (int)(v * 100.0f + 0.5f);
    // Adding only 0.25 moves a value up to the next whole percent when its fraction is at least
    // three quarters: 99.8 shows 100, while 99.6 stays at 99.
    case SLIDER_TEXT_RATIO: return (int)(v * 100.0f + 0.25f);
    default: return 0;
  }
}

int SettingSlider::UpdateValueText() {
  if (!spec || !setting) return 0;
  if (spec->restoreClamped && setting->kind == SETTING_FLOAT) {
    FloatSetting *f = static_cast<FloatSetting *>(setting);
    // Stores the value again through the setter so that the setting's own range holds, since
    // OnPositionChanged writes past the setter. It has to come before the text is made, or the
    // text would show the value from before.
    f->Set(f->value);
  }
  if (spec->textRule == SLIDER_TEXT_NONE) {
    // Cleared rather than left alone, so no earlier text stays beside a slider that shows none.
    captions[1].clear();
    return 0;
  }
  char text[32];
  snprintf(text, sizeof text, "%d%%", TextPercent(spec->textRule, CurrentValue(), minValue, maxValue));
  captions[1] = text;
  return 0;
}

// ---------------------------------------------------------------------------------------------

ScrollBoxItem *GetScrollBoxItem(ScrollBoxGizmo *box, int n) {
  // An index out of range or a missing box gives null, so callers can ask for an item without
  // checking the count first.
  if (!box || n < 0 || n >= (int)box->items.size()) return nullptr;
  return box->items[n];
}

void AdvancedSettingsScrollBox::AddEntry(Gizmo *gizmo) {
  if (!gizmo || !page || !gizmo->page) return;
  // Pages are compared by name, so a gizmo of another page is not taken in even if it found this
  // box through the manager.
  if (strcmp(page->GetName(), gizmo->page->GetName()) != 0) return;
  // The edges are inclusive, hence the added 1: left 10 and right 19 make a width of 10.
  const int h = gizmo->bottom - gizmo->top + 1, w = gizmo->right - gizmo->left + 1;
  for (ScrollBoxItem *item : items) {
    auto *gi = dynamic_cast<ScrollBoxGizmoItem *>(item);
    // A gizmo that is already held gets its new size and nothing else, which is what lets a spin
    // box register on each refresh. The layout is not run again here.
    if (gi && gi->gizmo == gizmo) {
      gi->height = h > 0 ? h : 0;
      gi->width = w > 0 ? w : 0;
      return;
    }
  }
  auto *item = new ScrollBoxGizmoItem();
  item->SetGizmo(gizmo);
  // Edges the wrong way round would give a negative size, which is stored as 0; such an entry can
  // never be under the cursor.
  item->height = h > 0 ? h : 0;
  item->width = w > 0 ? w : 0;
  // The item starts hidden; the layout runs once it is in the list.
  item->SetVisible(false);
  AddItem(item, true);
  Layout();
}

// Returns the first visible entry whose rectangle holds the mouse, or null. Hidden items keep a
// rectangle too, so without the visible test an entry out of view could take the mouse.
Gizmo *AdvancedSettingsScrollBox::EntryUnderCursor() {
  if (!manager) return nullptr;
  int x = 0, y = 0;
  manager->GetMousePos(&x, &y);
  for (ScrollBoxItem *item : items) {
    auto *gi = dynamic_cast<ScrollBoxGizmoItem *>(item);
    if (!gi || !gi->visible || !gi->gizmo) continue;
    // Left and top belong to the entry, right and bottom do not: x 10 with width 10 covers 10 to
    // 19, so two entries that touch never share a point.
    if (x >= gi->x && x < gi->x + gi->width && y >= gi->y && y < gi->y + gi->height) return gi->gizmo;
  }
  return nullptr;
}

// The scroll box handles the press first, and the entry is looked up afterwards, at the positions
// the items then have. The entry's own result is dropped; the caller gets the scroll box's.
int AdvancedSettingsScrollBox::OnPress() {
  const int r = ScrollBoxGizmo::OnPress();
  if (Gizmo *g = EntryUnderCursor()) g->OnPress();
  return r;
}

// The entry is looked up anew, so the release goes to the one under the cursor now, which need not
// be the one that was pressed.
int AdvancedSettingsScrollBox::OnRelease() {
  const int r = ScrollBoxGizmo::OnRelease();
  if (Gizmo *g = EntryUnderCursor()) g->OnRelease();
  return r;
}

// Follows the cursor in the same way: if it moves to another entry while the button is held, that
// entry gets the next call.
int AdvancedSettingsScrollBox::OnHeld() {
  const int r = ScrollBoxGizmo::OnHeld();
  if (Gizmo *g = EntryUnderCursor()) g->OnHeld();
  return r;
}

int AdvancedSettingsScrollBox::OnFocus() {
  const int r = ScrollBoxGizmo::OnFocus();
  if (Gizmo *g = EntryUnderCursor()) g->OnFocus();
  return r;
}

// Reaches the entry under the cursor at the moment the box loses focus; with the cursor over no
// entry only the scroll box itself reacts.
int AdvancedSettingsScrollBox::OnLostFocus() {
  const int r = ScrollBoxGizmo::OnLostFocus();
  if (Gizmo *g = EntryUnderCursor()) g->OnLostFocus();
  return r;
}

}  // namespace ktrn
