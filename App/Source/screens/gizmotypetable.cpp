/*
 * Turns a gizmo type name into an object in two lookups. FindGizmoType finds the name's index in
 * gizmoTypeTable, and ConstructGizmoType takes that index, reads the entry's class name and runs
 * the maker that kBuilders lists for it. The two tables are joined by nothing but the spelling of
 * the class name. IsGizmoTypeBuilt and ConstructGizmoType both ask BuilderOf, so they agree on
 * which types have a maker. No object is kept here, so the once-per-manager rule of unique entries
 * has to be held by the caller.
 */
#include "screens/gizmotypetable.h"

#include <cstring>
#include <new>

#include "engine/str.h"
#include "screens/apptextinput.h"
#include "screens/creditsanimation.h"
#include "screens/helplist.h"
#include "screens/navbutton.h"
#include "screens/optionfactory.h"
#include "screens/plainbutton.h"
#include "screens/profilegizmos.h"
#include "screens/selectfactory.h"

namespace ktrn {

namespace {

bool SameNameIgnoringCase(const char *a, const char *b) { return CompareNoCase(a, b) == 0; }

// The classes built so far, by the class name of the table; each takes the entry it serves.
struct GizmoBuilder {
  // Must equal the className of the gizmoTypeTable entries letter for letter, case included. A
  // name spelled otherwise raises no error: BuilderOf finds no row and the type is answered as not
  // built.
  const char *className;
  // A plain function pointer, so a lambda used in a row may capture nothing and has to take what
  // it needs from the index and the entry. A maker that serves many classes, such as
  // MakeOptionGizmo, is handed both so that it can tell which one is wanted. The result may be
  // null.
  Gizmo *(*make)(int index, const GizmoTypeEntry &e);
};

// Searched from the top and the first equal name wins, so a second row for the same class would
// never be reached. A class added to MakeOptionGizmo or MakeTrackCarGizmo also needs its row here,
// or ConstructGizmoType does not call them for it. The rows with lambdas allocate with
// std::nothrow, so running out of memory gives null instead of an exception.
const GizmoBuilder kBuilders[] = {
    // The option pages.
    {"SettingSpinBox", MakeOptionGizmo},
    {"SettingCheckBox", MakeOptionGizmo},
    {"DrivingAidCheckBox", MakeOptionGizmo},
    {"SettingSlider", MakeOptionGizmo},
    {"VolumeSlider", MakeOptionGizmo},
    {"CarVolumeSlider", MakeOptionGizmo},
    {"SurfaceVolumeSlider", MakeOptionGizmo},
    {"AdvancedSettingsScrollBox", MakeOptionGizmo},
    {"GameOptBasicDisplaySpinBox", MakeOptionGizmo},
    {"GraphOptSpecialFXSpinBox", MakeOptionGizmo},
    {"SpinboxShadowMapSizeGizmo", MakeOptionGizmo},
    {"MirrorsSpinBox", MakeOptionGizmo},
    {"GraphOptSkyBoxDetailSpinBox", MakeOptionGizmo},
    {"GraphOptVisibleVehiclesSpinBox", MakeOptionGizmo},
    {"GameOptBasicAudioSpinBox", MakeOptionGizmo},
    {"SoundChannelsSpinBox", MakeOptionGizmo},
    {"GameOptSpeechContentSpinBox", MakeOptionGizmo},
    {"InCarMusicSpinBox", MakeOptionGizmo},
    {"ForceFBControlTypeSpinBox", MakeOptionGizmo},
    {"ForceFBDetailLevelSpinBox", MakeOptionGizmo},
    {"ForceFBRefreshRateSpinBox", MakeOptionGizmo},
    {"FFBReverseCheckBox", MakeOptionGizmo},
    {"FFBDeviceButton", MakeOptionGizmo},
    {"DrivingAidAntilockBrakesSpinBox", MakeOptionGizmo},
    {"DrivingAidThrottleControlSpinBox", MakeOptionGizmo},
    {"GameOptDifficultySpinBox", MakeOptionGizmo},
    {"RealismButton", MakeOptionGizmo},
    {"DifficultyButton", MakeOptionGizmo},
    {"ModeDisplay", MakeOptionGizmo},
    {"AIAggressionSpinBox", MakeOptionGizmo},
    {"AIStrengthSpinBox", MakeOptionGizmo},
    {"GameOptAIDriverStrengthSlider", MakeOptionGizmo},
    {"GameOptAIDriverAggressionSlider", MakeOptionGizmo},
    {"GameOptDamageMultiplierSlider", MakeOptionGizmo},
    {"GameOptBasicRulesSpinBox", MakeOptionGizmo},
    {"GameOptFuelUsageSpinBox", MakeOptionGizmo},
    {"GameOptTireWearSpinBox", MakeOptionGizmo},
    {"RaceLengthSlider", MakeOptionGizmo},
    {"GameOptMPRaceLengthSlider", MakeOptionGizmo},
    {"GameOptGameModeSelectSpinBox", MakeOptionGizmo},
    {"GameOptUnitsSpinBox", MakeOptionGizmo},
    {"OptionListSpinBox", MakeOptionGizmo},
    {"GameOptOpponentsSpinBox", MakeOptionGizmo},
    {"GameOptQRStartPosSpinBox", MakeOptionGizmo},
    {"SpinboxLightingAccelerationGizmo", MakeOptionGizmo},
    {"TimeAccelCheckBox", MakeOptionGizmo},
    {"RandomCameraCheckBox", MakeOptionGizmo},
    {"MultiplayerSettingText", MakeOptionGizmo},
    {"OnlineRulesText", MakeOptionGizmo},
    {"AllowedAidCheckBox", MakeOptionGizmo},
    {"MultiGameAnnounceSpinBox", MakeOptionGizmo},
    {"MPFormationLapSpinBox", MakeOptionGizmo},
    {"MPOpponentSlider", MakeOptionGizmo},
    {"MultiplayerLoadDelaySpinBox", MakeOptionGizmo},
    {"MultiGameEnumerationTypeSpinBox", MakeOptionGizmo},
    {"GameOptBasicControlsSpinBox", MakeOptionGizmo},
    {"BasicControlButton", MakeOptionGizmo},
    {"BasicControlConfirmButton", MakeOptionGizmo},
    {"ControlPageButton", MakeOptionGizmo},
    {"ControlConfigList", MakeOptionGizmo},
    {"ControlConfigQueryText", MakeOptionGizmo},
    {"InputResponseSlider", MakeOptionGizmo},
    {"ControlSteeringLockSpinBox", MakeOptionGizmo},
    {"InputTestButton", MakeOptionGizmo},
    {"BasicControlNavButton", MakeOptionGizmo},
    {"ButtonGizmo", [](int, const GizmoTypeEntry &e) -> Gizmo * { return new (std::nothrow) ButtonGizmo((uint8_t)e.args[0]); }},
    {"PlainButton", [](int i, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) PlainButton(i); }},
    {"LabelText", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) LabelText(); }},
    {"ToolTipText", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) ToolTipText(); }},
    {"StopCommentaryButton", [](int i, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) PlainButton(i); }},
    {"GameModeSelectButton",
     [](int, const GizmoTypeEntry &e) -> Gizmo * { return new (std::nothrow) GameModeSelectButton(e.args[0]); }},
    {"NavButton", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) NavButton(); }},
    {"RTNavButton", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) RTNavButton(); }},
    {"MainPageNavButton", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) MainPageNavButton(); }},
    {"ExitGameButton",
     [](int, const GizmoTypeEntry &e) -> Gizmo * { return new (std::nothrow) ExitGameButton(e.args[0]); }},
    {"SaveGameButton", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) SaveGameButton(); }},
    // Profiles, text boxes and help.
    {"PlayerList", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) PlayerList(); }},
    {"AddProfileButton", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) AddProfileButton(); }},
    {"DeleteProfileButton",
     [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) DeleteProfileButton(); }},
    {"ProfileActionButton",
     [](int i, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) ProfileActionButton(i); }},
    {"ProfileNameText", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) ProfileNameText(); }},
    {"AppTextInput", [](int i, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) AppTextInput(i); }},
    {"HelpList", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) HelpList(); }},
    {"ToRealtimeButton", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) ToRealtimeButton(); }},
    {"LoadGameButton", [](int i, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) LoadGameButton(i); }},
    {"CreditsAnimation", [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) CreditsAnimation(); }},
    // The track and car pages.
    {"TrackSelectSpinBox", MakeTrackCarGizmo},
    {"TrackSelectList", MakeTrackCarGizmo},
    {"TrackDisplayPicture", MakeTrackCarGizmo},
    {"TrackInfoDisplayPicture", MakeTrackCarGizmo},
    {"TrackIconPicture", MakeTrackCarGizmo},
    {"TrackDependentPicture", MakeTrackCarGizmo},
    {"TrackParentDirectoryDependentPicture", MakeTrackCarGizmo},
    {"LastYearGridPosText", MakeTrackCarGizmo},
    {"LastYearResultsText", MakeTrackCarGizmo},
    {"TrackNumLapsText", MakeTrackCarGizmo},
    {"TrackLapsText", MakeTrackCarGizmo},
    {"CurrentTrackText", MakeTrackCarGizmo},
    {"CircuitSelectButton", MakeTrackCarGizmo},
    {"ManufacturerSelectList", MakeTrackCarGizmo},
    {"CarSelectList", MakeTrackCarGizmo},
    {"DriverCycleButton", MakeTrackCarGizmo},
    {"ShowroomMaskPicture", MakeTrackCarGizmo},
    {"LastSelectedCarButton", MakeTrackCarGizmo},
    {"TeamDriverButton", MakeTrackCarGizmo},
    {"FilteredVehiclesList", MakeTrackCarGizmo},
    {"ManufacturerText", MakeTrackCarGizmo},
    {"ClassText", MakeTrackCarGizmo},
    {"TeamThemeBackgroundPicture", MakeTrackCarGizmo},
    {"TeamThemeMainBackgroundPicture", MakeTrackCarGizmo},
    {"DriverDisplayPicture", MakeTrackCarGizmo},
    {"TeamIconDisplayPicture", MakeTrackCarGizmo},
    {"TeamThemedDisplayPicture", MakeTrackCarGizmo},
    {"TeamParentDirectoryDependentPicture", MakeTrackCarGizmo},
    {"VehicleDisplayPicture", MakeTrackCarGizmo},
    {"MainPageVehicleDisplayPicture", MakeTrackCarGizmo},
    // The profile spin box.
    {"PlayerProfileDropDownSpinBox",
     [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) PlayerProfileDropDownSpinBox(); }},
    {"ProfileWithHelmetSpinBox",
     [](int, const GizmoTypeEntry &) -> Gizmo * { return new (std::nothrow) ProfileWithHelmetSpinBox(); }},
};

// Gives the row that makes the type at this index, or null when there is none. The checks on an
// index are gathered here, so the two public functions at the end need none of their own.
const GizmoBuilder *BuilderOf(int index) {
  // Has to come before the table is read. With 874 entries the indices run from 0 to 873: 873
  // passes, 874 and -1 give null. The -1 that FindGizmoType returns for an unknown name can
  // therefore be passed on without a test.
  if (index < 0 || index > GIZMO_TYPE_LAST) return nullptr;
  const GizmoTypeEntry &e = gizmoTypeTable[index];
  // Unused entries and names that create nothing leave here, before their className is compared.
  if (e.kind != GIZMO_TYPE_NEW && e.kind != GIZMO_TYPE_UNIQUE) return nullptr;
  for (const GizmoBuilder &b : kBuilders)
    if (strcmp(b.className, e.className) == 0) return &b;
  // The table names a class that has no row. The caller gets the same null as for a bad index and
  // cannot tell the two apart.
  return nullptr;
}

}  // namespace

// Walks the table from index 0 and returns the first match, so if two entries had names differing
// only in case, the lower index would answer.
int FindGizmoType(const char *name) {
  if (!name || !*name) return -1;
  // Unused indices have a null name and are passed over before the comparison.
  for (int i = 0; i < GIZMO_TYPE_COUNT; i++)
    if (gizmoTypeTable[i].name && SameNameIgnoringCase(gizmoTypeTable[i].name, name)) return i;
  return -1;
}

// True says that a maker exists, not that an object will come: ConstructGizmoType can still return
// null when the allocation fails.
bool IsGizmoTypeBuilt(int index) { return BuilderOf(index) != nullptr; }

Gizmo *ConstructGizmoType(int index) {
  const GizmoBuilder *b = BuilderOf(index);
  // A row that was found proves that the index is in range, so the entry can be read without
  // another check.
  return b ? b->make(index, gizmoTypeTable[index]) : nullptr;
}

}  // namespace ktrn
