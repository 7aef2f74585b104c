// The option gizmos on the program's profile: each test starts from the profile's defaults and
// puts every value back afterwards, and makes its gizmos through the factory table by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gui/selectboxgizmo.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "tests/app/gui/gui_fixture.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "screens/controlconfiglist.h"
#include "screens/displayoptions.h"
#include "screens/ffboptions.h"
#include "screens/gameoptions.h"
#include "screens/gizmotypetable.h"
#include "screens/mpsettingtext.h"
#include "screens/settingspinbox.h"
#include "screens/soundoptions.h"
#include "shell/game.h"

using namespace ktrn;

namespace {

// Every value of the profile, kept and put back.
class ProfileSnapshot {
public:
  // Walks the profile's setting table and copies each value by its kind. The copy is taken from
  // the live fields, so it must be made before anything resets or edits the profile.
  ProfileSnapshot() {
    for (int i = 0; i < playerFile.table.count; i++) {
      Setting *s = playerFile.table.items[i];
      Kept k{s, 0, 0.0f, 0, 0, ""};
      switch (s->kind) {
        case SETTING_INT: k.i = static_cast<IntSetting *>(s)->value; break;
        case SETTING_FLOAT: k.f = static_cast<FloatSetting *>(s)->value; break;
        case SETTING_BOOL: k.i = static_cast<BoolSetting *>(s)->value; break;
        case SETTING_STRING: k.text = static_cast<StringSetting *>(s)->Get(); break;
        case SETTING_POINT:
          k.x = static_cast<PointSetting *>(s)->x;
          k.y = static_cast<PointSetting *>(s)->y;
          break;
        default: break;
      }
      kept.push_back(k);
    }
  }
  // Numbers go straight back into their fields and not through Set, so a value outside its
  // setting's range returns exactly as it was found. Strings have to go through Set, which takes
  // the text.
  ~ProfileSnapshot() {
    for (const Kept &k : kept) {
      switch (k.s->kind) {
        case SETTING_INT: static_cast<IntSetting *>(k.s)->value = k.i; break;
        case SETTING_FLOAT: static_cast<FloatSetting *>(k.s)->value = k.f; break;
        case SETTING_BOOL: static_cast<BoolSetting *>(k.s)->value = (uint8_t)k.i; break;
        case SETTING_STRING: static_cast<StringSetting *>(k.s)->Set(k.text.c_str()); break;
        case SETTING_POINT:
          static_cast<PointSetting *>(k.s)->x = k.x;
          static_cast<PointSetting *>(k.s)->y = k.y;
          break;
        default: break;
      }
    }
  }

private:
  // One record serves the different kinds: i holds an integer or a boolean, f a float, x and y a
  // point, and text a string. The setting's kind decides which of them is read back, so the
  // constructor and the destructor must agree.
  struct Kept {
    Setting *s;
    int32_t i;
    float f;
    int32_t x, y;
    std::string text;
  };
  std::vector<Kept> kept;
};

// The fixture shared by the tests that edit the global profile. SetUp saves and then resets, the
// test body edits freely, and TearDown undoes it. State outside the setting table, such as the aid
// limits, the game phase and the menu flag, is saved separately here; further globals are the
// business of the test that changes them.
class OptionGizmos : public ::testing::Test {
protected:
  std::unique_ptr<ProfileSnapshot> snapshot;
  // The limits are a plain array beside the settings, so ProfileSnapshot does not cover them.
  int32_t keptLimits[AID_COUNT];
  int keptPhase = 0;
  bool keptInMenus = false;
  std::vector<std::unique_ptr<Gizmo>> made;

  void SetUp() override {
    // Must come before the reset below, or the defaults would be saved in place of the real
    // values.
    snapshot = std::make_unique<ProfileSnapshot>();
    memcpy(keptLimits, playerFile.aidLimit, sizeof keptLimits);
    keptPhase = game.phase;
    keptInMenus = options.inMenus;
    for (int i = 0; i < playerFile.table.count; i++) playerFile.table.items[i]->ResetToDefault();
    // High enough for the largest aid value the tests store, the shift mode's 3. A test that wants
    // a limit lowers it itself.
    for (int32_t &l : playerFile.aidLimit) l = 3;
    game.phase = PHASE_FRONTEND_LIKE;
    options.inMenus = false;
  }
  void TearDown() override {
    // The gizmos point into the profile, so they are destroyed first and cannot touch values that
    // have already been put back.
    made.clear();
    memcpy(playerFile.aidLimit, keptLimits, sizeof keptLimits);
    game.phase = keptPhase;
    options.inMenus = keptInMenus;
    snapshot.reset();
  }
  // The gizmo the factory makes for the type name, kept until the test ends.
  template <class G = Gizmo> G *Make(const char *typeName) {
    // A negative index means the name is not in the table. The checks here are the kind that carry
    // on, since the stopping kind cannot be used in a function that returns a value.
    const int index = FindGizmoType(typeName);
    EXPECT_GE(index, 0) << typeName;
    Gizmo *g = ConstructGizmoType(index);
    EXPECT_NE(g, nullptr) << typeName;
    // Ownership is taken before the cast below, so a gizmo of an unexpected class is still freed
    // when the test ends.
    made.emplace_back(g);
    G *typed = dynamic_cast<G *>(g);
    EXPECT_NE(typed, nullptr) << typeName;
    return typed;
  }
  static constexpr int PHASE_FRONTEND_LIKE = 0;
};

// Returns a reference to the live value, so assigning to the result edits the profile. The key
// must exist, because the lookup's result is used without a null test.
float &Float(const char *key) { return FindFloatOption(key)->value; }

// The text is a cached copy that changes on UpdateValueText, so it is refreshed before being read.
// Without that a value set directly in the profile would still show its old text.
std::string Shown(SpinBoxGizmo *box) {
  box->UpdateValueText();
  return box->GetText();
}

// Same idea as Shown, but a slider keeps its value text in caption 1.
std::string Caption(ValueSliderGizmo *slider) {
  slider->UpdateValueText();
  return slider->captions[1];
}

// Every type of the four families binds a setting of the profile, except the names whose
// setting is not settled: a misspelt key would leave a box silently inert.
TEST_F(OptionGizmos, EveryFamilyTypeBindsASettingExceptTheUnsettledNames) {
  // These must match the table's names letter for letter, odd spellings included, since they are
  // compared as plain strings.
  const std::vector<std::string> inert = {"APP_SpinBox_Control_ForceFeedbackFX", "APP_SpinBox_GraphOpt_Lighting",
                                          "APP_SpinBox_ForceFB_RefreshRate", "App_Checkbox_ScaleTOD",
                                          "App_Checkbox_Arcade_BrakeHelp", "App_checkbox_Arcade_StabiltiyAsst",
                                          "App_Checkbox_Arcade_SpinRecovery", "App_Checkbox_Arcade_SteeringHelp",
                                          "App_Checkbox_Arcade_ShiftMode"};
  int checked = 0;
  for (int i = 0; i < GIZMO_TYPE_COUNT; i++) {
    const GizmoTypeEntry &e = gizmoTypeTable[i];
    // Entries without a name are passed over; the string comparison below needs a real pointer.
    if (!e.name) continue;
    const std::string cls = e.className;
    if (cls != "SettingSpinBox" && cls != "SettingCheckBox" && cls != "SettingSlider" && cls != "DrivingAidCheckBox")
      continue;
    std::unique_ptr<Gizmo> g(ConstructGizmoType(i));
    ASSERT_NE(g, nullptr) << e.name;
    bool bound = false;
    // Each family keeps its binding in a different member, so each is asked through its own cast.
    // A check box may be bound to an integer, a byte or a flag, and one of the three is enough.
    if (auto *s = dynamic_cast<SettingSpinBox *>(g.get())) bound = s->settingValue != nullptr;
    if (auto *c = dynamic_cast<SettingCheckBox *>(g.get())) bound = c->intValue || c->byteValue || c->flagValue;
    if (auto *a = dynamic_cast<DrivingAidCheckBox *>(g.get())) bound = a->aidValue != nullptr;
    if (auto *l = dynamic_cast<SettingSlider *>(g.get())) bound = l->GetValuePointer() != nullptr;
    const bool expectInert = std::find(inert.begin(), inert.end(), e.name) != inert.end();
    // Checks both directions: a name outside the list must be bound, and a listed name that gains
    // a setting fails too until it is taken off the list.
    EXPECT_EQ(bound, !expectInert) << e.name;
    checked++;
  }
  // Guards against a filter that matches too little: if the class names changed, the loop would
  // otherwise pass without having looked at anything.
  EXPECT_GT(checked, 130);
}

TEST_F(OptionGizmos, SpinBoxesClampShowAndResetTheirPreset) {
  auto *dust = Make<SettingSpinBox>("APP_SpinBox_GraphOpt_DustDetail");
  playerFile.dustDetail.value = 4;  // the setting allows 4, the box only 3
  EXPECT_EQ(Shown(dust), "Full");
  EXPECT_EQ(playerFile.dustDetail.value, 4) << "showing a box writes nothing";
  // The value starts at 4, above the box's maximum, so even a step up brings it down to 3.
  dust->Step(true);
  EXPECT_EQ(playerFile.dustDetail.value, 3) << "no wrap-around at the maximum";
  playerFile.dustDetail.value = 0;
  dust->Step(false);
  EXPECT_EQ(playerFile.dustDetail.value, 0);

  // The flag says whether a step turns the display preset to 0. Groove and the moving steering
  // wheel leave it at 3, while shadows, draw distance and headlights do not, so the rule belongs
  // to the single box and not to the page.
  struct Case {
    const char *type;
    bool resets;
  } cases[] = {{"APP_SpinBox_GraphOpt_Groove", false},
               {"APP_SpinBox_GraphOpt_MovingSWheel", false},
               {"APP_SpinBox_GraphOpt_Shadows", true},
               {"App_Spinbox_Video_DrawDistance", true},
               {"APP_Spinbox_HeadlightEffect", true}};
  for (const Case &c : cases) {
    // Set again for each case, because a box that resets the preset would leave 0 behind for the
    // next.
    playerFile.basicDisplay.value = 3;
    Make<SettingSpinBox>(c.type)->Step(true);
    EXPECT_EQ(playerFile.basicDisplay.value, c.resets ? 0 : 3) << c.type;
  }

  playerFile.difficulty.value = 3;
  Make<SettingSpinBox>("APP_SpinBox_DrivingAid_DrivingAssist")->Step(true);
  EXPECT_EQ(playerFile.difficulty.value, 0) << "a driving aid makes the difficulty Custom";

  auto *inert = Make<SettingSpinBox>("APP_SpinBox_Control_ForceFeedbackFX");
  // An aid is watched here to show that the unbound box does not fall back on some other setting.
  playerFile.antilockBrakes.value = 0;
  inert->Step(true);
  EXPECT_EQ(Shown(inert), "");
  EXPECT_EQ(playerFile.antilockBrakes.value, 0) << "the unsettled box edits nothing";

  auto *split = Make<SettingSpinBox>("App_Spinbox_SplitTime");
  playerFile.timesComparison.value = 0;
  EXPECT_EQ(Shown(split), "Player") << "below its range the value shows as the minimum";
  EXPECT_EQ(playerFile.timesComparison.value, 0);
}

// A box offers only what its setting can hold: stepping never stores a value the profile would
// put back at the next start. The season and host failure boxes list four modes, but the
// profile's failure setting holds only "Off".
TEST_F(OptionGizmos, EveryBoxStaysWithinItsSettingsRange) {
  int checked = 0;
  for (int i = 0; i < GIZMO_TYPE_COUNT; i++) {
    const GizmoTypeEntry &e = gizmoTypeTable[i];
    if (!e.name || std::string(e.className) != "SettingSpinBox") continue;
    const SettingSpinBoxSpec *spec = FindSettingSpinBoxSpec(e.name);
    // A box without a spec or whose key finds no setting is left out; whether it should be bound
    // is the concern of the test above.
    IntSetting *setting = spec ? FindIntOption(spec->key) : nullptr;
    if (!setting) continue;
    std::unique_ptr<Gizmo> g(ConstructGizmoType(i));
    auto *box = dynamic_cast<SettingSpinBox *>(g.get());
    ASSERT_NE(box, nullptr) << e.name;
    EXPECT_GE(box->minValue, setting->min) << e.name;
    EXPECT_LE(box->maxValue, setting->max) << e.name;
    // Walks up from the setting's minimum and then down from its maximum, checking after each of
    // the 12 steps. Starting from the setting's own ends also covers boxes whose range is narrower
    // than the setting's.
    for (bool up : {true, false}) {
      setting->value = up ? setting->min : setting->max;
      for (int step = 0; step < 12; step++) {
        box->Step(up);
        ASSERT_GE(setting->value, setting->min) << e.name;
        ASSERT_LE(setting->value, setting->max) << e.name;
      }
    }
    checked++;
  }
  EXPECT_GT(checked, 30);

  for (const char *type : {"APP_SpinBox_CH_MechFail_MechFailure", "APP_Spinbox_MP_MechFail_MechFailure"}) {
    auto *failures = Make<SettingSpinBox>(type);
    // Two steps up from the default must leave both modes' settings at 0, as the box is cut down
    // to the one value the setting can hold.
    failures->Step(true);
    failures->Step(true);
    EXPECT_EQ(playerFile.mechanicalFailures[GAMETYPE_CHAMPIONSHIP].value, 0) << type;
    EXPECT_EQ(playerFile.mechanicalFailures[GAMETYPE_MULTIPLAYER].value, 0) << type;
    EXPECT_EQ(Shown(failures), "Off") << type;
  }
}

// The pit crew's detail is the player's to raise: the box steps through its three values and
// each one is what the profile keeps.
TEST_F(OptionGizmos, PitcrewDetailStepsUpToFull) {
  auto *box = Make<SettingSpinBox>("APP_SpinBox_GraphOpt_PitCrewAnimDetail");
  EXPECT_EQ(playerFile.pitcrewDetail.value, 0);
  EXPECT_EQ(Shown(box), "None");
  // The steps go 0 to 1, 1 to 2, and then stay at 2, which is why "Full" is listed twice.
  for (const char *text : {"Player Only", "Full", "Full"}) {
    box->Step(true);
    EXPECT_EQ(Shown(box), text);
    playerFile.pitcrewDetail.Set(playerFile.pitcrewDetail.value);  // as a profile load sets it
    EXPECT_EQ(Shown(box), text) << "kept by the setting's own range";
  }
  EXPECT_EQ(playerFile.pitcrewDetail.value, 2);
}

TEST_F(OptionGizmos, DisplayValuesAboveTheCapabilityLevelUseTheThirdFont) {
  // This capability level is a plain field of the profile and not a table setting, so the fixture
  // does not restore it; the test does so at its end.
  const int kept = playerFile.objectDetail;
  playerFile.objectDetail = 1;
  // The level is 1 for every row, yet the boxes turn to font 2 at different values: dust at 2,
  // shadows at 3. Each box therefore has its own rule for what the level allows.
  struct Case {
    const char *type;
    IntSetting *setting;
    int value, font;
  } cases[] = {{"APP_SpinBox_GraphOpt_DustDetail", &playerFile.dustDetail, 1, 0},
               {"APP_SpinBox_GraphOpt_DustDetail", &playerFile.dustDetail, 2, 2},
               {"APP_SpinBox_GraphOpt_Shadows", &playerFile.shadows, 2, 0},
               {"APP_SpinBox_GraphOpt_Shadows", &playerFile.shadows, 3, 2},
               {"APP_SpinBox_GraphOpt_Groove", &playerFile.groove, 1, 0}};
  for (const Case &c : cases) {
    auto *box = Make<SettingSpinBox>(c.type);
    c.setting->value = c.value;
    box->UpdateValueText();
    EXPECT_EQ(box->valueFont, c.font) << c.type << " " << c.value;
  }
  playerFile.objectDetail = kept;
}

TEST_F(OptionGizmos, CheckBoxesToggleTheirBindingAndTheFlagRulesFollowTheMode) {
  // The type is named like a spin box, but the factory makes a check box for it; the class asked
  // for here must be the one the table makes.
  auto *flags = Make<SettingCheckBox>("APP_SpinBox_RaceCond_FlagRules");
  playerFile.settingsType.value = GAMETYPE_PRACTICE;
  playerFile.flagRules[GAMETYPE_PRACTICE].value = 0;
  // Showing the page makes the box take up the mode now in settingsType. That is why it is called
  // again below after the mode is changed.
  flags->OnPageShow();
  flags->OnPressed();
  // A press in practice goes from 0 to 2 and is written to all four of these modes, so they stay
  // in step whichever of them was being edited.
  for (int m : {GAMETYPE_PRACTICE, GAMETYPE_RACEWEEKEND, GAMETYPE_MULTIPLAYER, GAMETYPE_TIMETRIAL})
    EXPECT_EQ(playerFile.flagRules[m].value, 2) << m;
  EXPECT_EQ(flags->GetState(), 0) << "checked";
  playerFile.settingsType.value = GAMETYPE_CHAMPIONSHIP;
  playerFile.flagRules[GAMETYPE_CHAMPIONSHIP].value = 0;
  flags->OnPageShow();
  EXPECT_TRUE(flags->IsDisabled());
  // The press is sent although the box is disabled, to show that the press handler itself refuses
  // and does not rely on the page to hold it back.
  flags->OnPressed();
  EXPECT_EQ(playerFile.flagRules[GAMETYPE_CHAMPIONSHIP].value, 0);
  EXPECT_EQ(flags->GetState(), 5) << "disabled and unchecked";

  auto *messages = Make<SettingCheckBox>("App_SpinBox_GameOpt_MessageCenterDetail");
  playerFile.messageCenterDetail.value = 0;
  messages->OnPressed();
  // The checked value is the box's own, here 3 and not 1, so a press switches between 0 and 3.
  EXPECT_EQ(playerFile.messageCenterDetail.value, 3);
  messages->OnPressed();
  EXPECT_EQ(playerFile.messageCenterDetail.value, 0);

  auto *mirror = Make<SettingCheckBox>("App_Checkbox_VirtualMirror");
  playerFile.virtualMirrors.value = 0;
  mirror->OnPressed();
  EXPECT_EQ(playerFile.virtualMirrors.value, 1);

  auto *tod = Make<SettingCheckBox>("App_Checkbox_ScaleTOD");
  const int state = tod->GetState();
  tod->OnPressed();
  EXPECT_EQ(tod->GetState(), state) << "the unbound box changes nothing";
}

TEST_F(OptionGizmos, DrivingAidsAreLimitedByTheDifficulty) {
  auto *abs = Make<DrivingAidLimitedSpinBox>("APP_SpinBox_DrivingAid_AntilockBrakes");
  playerFile.antilockBrakes.value = 0;
  // One step goes from 0 straight to 2; the value 1 is not offered by this box.
  abs->Step(true);
  EXPECT_EQ(playerFile.antilockBrakes.value, 2);
  EXPECT_EQ(Shown(abs), "On");
  // Slot 1 limits the antilock brakes. The limit acts on what is shown and on the disabled state,
  // not on the stored 2, so the player's choice returns once the limit is raised.
  playerFile.aidLimit[1] = 0;
  EXPECT_EQ(Shown(abs), "Off");
  EXPECT_TRUE(abs->IsDisabled());
  EXPECT_EQ(playerFile.antilockBrakes.value, 2) << "the choice is kept";

  auto *clutch = Make<DrivingAidCheckBox>("APP_SpinBox_DrivingAid_AutoClutch");
  playerFile.autoClutch.value = 0;
  clutch->Tick();
  clutch->OnPressed();
  EXPECT_EQ(playerFile.autoClutch.value, 1);
  auto *shift = Make<DrivingAidCheckBox>("APP_SpinBox_DrivingAid_ShiftMode");
  playerFile.shiftMode.value = 0;
  shift->OnPressed();
  // Like the message box, this check box stores its own checked value, 3.
  EXPECT_EQ(playerFile.shiftMode.value, 3);
  playerFile.aidLimit[4] = 0;  // the clutch aid has no limit: the box stays enabled
  playerFile.aidLimit[5] = 0;
  auto *invulnerable = Make<DrivingAidCheckBox>("APP_SpinBox_DrivingAid_Invulnerability");
  playerFile.invulnerability.value = 0;
  // Tick makes the box notice that slot 5 is now 0. It then reports state 5, disabled and
  // unchecked, and the press below changes nothing.
  invulnerable->Tick();
  EXPECT_EQ(invulnerable->GetState(), 5);
  invulnerable->OnPressed();
  EXPECT_EQ(playerFile.invulnerability.value, 0);
}

TEST_F(OptionGizmos, SliderTextsByRule) {
  // The rules differ in divisor and rounding. Percent of range: (0.55 - 0.1) / 0.9 gives 50.
  // Scaled divides by the width of the range: 0.75 / 0.5 gives 150, and -11500 / 8000 is -143.75,
  // cut to -143. Percent cuts 99.9 to 99, percent rounded takes 99.5 to 100, and ratio ignores the
  // range, so 149.76 becomes 150.
  struct Case {
    int rule;
    float v, min, max;
    int percent;
  } cases[] = {{SLIDER_TEXT_PERCENT_OF_RANGE, 0.55f, 0.1f, 1.0f, 50},
               {SLIDER_TEXT_SCALED, 0.75f, 0.5f, 1.0f, 150},
               {SLIDER_TEXT_SCALED, -11500.0f, 3500.0f, 11500.0f, -143},
               {SLIDER_TEXT_PERCENT, 0.999f, 0.0f, 1.0f, 99},
               {SLIDER_TEXT_PERCENT_ROUNDED, 0.995f, 0.0f, 1.0f, 100},
               {SLIDER_TEXT_RATIO, 1.4976f, 0.0f, 2.0f, 150}};
  for (const Case &c : cases)
    EXPECT_EQ(SettingSlider::TextPercent(c.rule, c.v, c.min, c.max), c.percent) << c.rule << " " << c.v;
  // The same figures as the second row above, this time through a real slider and the setting it
  // is bound to.
  Float("FFB brake vibe freq mult") = 0.75f;
  EXPECT_EQ(Caption(Make<SettingSlider>("APP_Slider_ForceFeedBackBrakeVibration")), "150%");
  playerFile.musicVolume.value = 0.5f;
  EXPECT_EQ(Caption(Make<SettingSlider>("APP_Slider_Sound_MusicVolume")), "50%");
}

TEST_F(OptionGizmos, DisplayPresetSpecialEffectsShadowMapAndMirrors) {
  // One box drives four other settings. Stepping down from 1 writes 0 to all four and stepping up
  // from 1 writes 1, while a step up from 3 leaves them alone. The display preset drops from 2 to
  // 0 in each case, even in the one that moves nothing.
  auto *fx = Make<GraphOptSpecialFXSpinBox>("APP_SpinBox_GraphOpt_SpecialFX");
  IntSetting *details[] = {&playerFile.skidDetail, &playerFile.smokeDetail, &playerFile.dustDetail,
                           &playerFile.particleDetail};
  struct Case {
    int from;
    bool up;
    int detail;  // -1: left as they were
  } cases[] = {{1, false, 0}, {3, true, -1}, {1, true, 1}};
  for (const Case &c : cases) {
    for (IntSetting *d : details) d->value = 3;
    playerFile.specialFX.value = c.from;
    playerFile.basicDisplay.value = 2;
    fx->Step(c.up);
    for (IntSetting *d : details) EXPECT_EQ(d->value, c.detail < 0 ? 3 : c.detail) << c.from;
    EXPECT_EQ(playerFile.basicDisplay.value, 0);
  }

  auto *basic = Make<GameOptBasicDisplaySpinBox>("APP_SpinBox_GameOpt_BasicDisplay");
  // 0 is the Custom preset, which the box can leave but not enter: down from 1 stays at 1, and up
  // from 0 goes to 1.
  playerFile.basicDisplay.value = 1;
  basic->Step(false);
  EXPECT_EQ(playerFile.basicDisplay.value, 1) << "stepping never reaches Custom";
  playerFile.basicDisplay.value = 0;
  basic->Step(true);
  EXPECT_EQ(playerFile.basicDisplay.value, 1);
  EXPECT_EQ(Shown(basic), "Low");

  auto *shadowMap = Make<SpinboxShadowMapSizeGizmo>("App_SpinboxShadowMapSize");
  // The setting is a float and may lie between the box's entries. 1.5 shows as "Custom", and a
  // step takes it to the neighbour on that side, 2.0 or 1.0. At 2.0 a step up stays put.
  struct MapCase {
    float from;
    bool up;
    const char *shown;
    float to;
  } maps[] = {{1.5f, true, "Custom", 2.0f}, {1.5f, false, "Custom", 1.0f}, {1.0f, true, "Medium", 2.0f},
              {2.0f, true, "High", 2.0f}};
  for (const MapCase &m : maps) {
    playerFile.shadowMapSize.value = m.from;
    EXPECT_EQ(Shown(shadowMap), m.shown);
    shadowMap->Step(m.up);
    EXPECT_EQ(playerFile.shadowMapSize.value, m.to) << m.from << (m.up ? " up" : " down");
  }

  // One box stands for two settings, the virtual mirrors and the rearview. A step from "Virtual"
  // to "Real" has to clear the one and set the other, or both would be on together.
  auto *mirrors = Make<MirrorsSpinBox>("App_Spinbox_Mirrors");
  playerFile.virtualMirrors.value = 1;
  playerFile.rearview.value = 0;
  mirrors->OnPageShow();
  EXPECT_STREQ(mirrors->GetText(), "Virtual");
  mirrors->Step(false);
  EXPECT_STREQ(mirrors->GetText(), "Real");
  EXPECT_EQ(playerFile.rearview.value, 1);
  EXPECT_EQ(playerFile.virtualMirrors.value, 0);

  auto *vehicles = Make<GraphOptVisibleVehiclesSpinBox>("APP_SpinBox_GraphOpt_VisibleVehicles");
  playerFile.maxVisibleVehicles.value = 16;
  // 16 is the top of this box, so a step up keeps it.
  vehicles->Step(true);
  EXPECT_EQ(playerFile.maxVisibleVehicles.value, 16);
}

TEST_F(OptionGizmos, SoundChannelsVolumesAndSurfaceNoise) {
  auto *channels = Make<SoundChannelsSpinBox>("APP_SpinBox_Sound_Channels");
  // The two ends of the channel box: 8 does not step down and 32 does not step up. The top value
  // is also drawn in the third font.
  playerFile.maximumEffects.value = 8;
  channels->Step(false);
  EXPECT_EQ(playerFile.maximumEffects.value, 8);
  playerFile.maximumEffects.value = 32;
  channels->Step(true);
  EXPECT_EQ(playerFile.maximumEffects.value, 32);
  EXPECT_EQ(channels->valueFont, 2);

  playerFile.basicAudio.value = 2;
  // Pressing the engine volume slider makes the audio preset 0, as stepping a display box does to
  // its preset. The preset is put back to 2 below before the other slider is tried.
  Make<SettingSlider>("APP_Slider_Sound_EngineVolume")->OnPressed();
  EXPECT_EQ(playerFile.basicAudio.value, 0);
  playerFile.basicAudio.value = 2;
  auto *skid = Make<SurfaceVolumeSlider>("App_Slider_SkidVolume");
  skid->OnPressed();
  EXPECT_EQ(playerFile.basicAudio.value, 2) << "the surface sliders keep the preset";
  // The stored multiplier is a very small number, and the slider turns it into a readable
  // percentage. OnPageShow comes first so that the slider takes up the value just written.
  playerFile.vehicleSkiddingVolMult.value = 0.00018310f;
  skid->OnPageShow();
  EXPECT_EQ(Caption(skid), "150%");

  auto *basic = Make<GameOptBasicAudioSpinBox>("APP_SpinBox_GameOpt_BasicAudio");
  playerFile.basicAudio.value = 1;
  playerFile.maximumEffects.value = 30;
  // Unlike the ordinary spin boxes, this one writes while it updates its text: preset 1 pulls the
  // effects from 30 down to 12. A value set by hand therefore does not survive while a preset
  // other than Custom is showing.
  basic->UpdateValueText();
  EXPECT_EQ(playerFile.maximumEffects.value, 12) << "the shown preset is applied every frame";

  auto *music = Make<InCarMusicSpinBox>("App_Spinbox_InCarMusic");
  // The box has one setting for arcade and one for simulation, and arcadeMode picks which of them
  // a press flips. The two start with different values, so a press on the wrong one would show.
  playerFile.arcadeMode.value = 1;
  playerFile.musicOnTrackArcade.value = 1;
  playerFile.musicOnTrackSim.value = 0;
  music->OnPressed();
  EXPECT_EQ(playerFile.musicOnTrackArcade.value, 0);
  EXPECT_EQ(playerFile.musicOnTrackSim.value, 0);
}

TEST_F(OptionGizmos, ForceFeedbackDevicesLevelAndReverse) {
  auto *g25 = Make<FFBDeviceButton>("App_FFBLogitech_G25_Button");
  EXPECT_EQ(g25->deviceId, 9);
  g25->OnPressed();
  // The press stores the device and the frame update then disables the button whose device is in
  // use, so both calls are needed before the check.
  g25->OnFrame();
  EXPECT_EQ(playerFile.ffbDeviceType.value, 9);
  EXPECT_TRUE(g25->IsDisabled());
  EXPECT_EQ(playerFile.ffbEffectsLevel.value, 1);
  auto *kind = Make<ForceFBControlTypeSpinBox>("APP_SpinBox_ForceFB_ControlType");
  // Device 9 is not among this box's entries, so it has no text. A step down from there lands on
  // an entry the box does know, 3.
  EXPECT_EQ(Shown(kind), "");
  kind->Step(false);
  EXPECT_EQ(playerFile.ffbDeviceType.value, 3);
  EXPECT_EQ(Shown(kind), "Game Pad");

  auto *reverse = Make<FFBReverseCheckBox>("App_FFBReverse_CheckBox");
  // A negative steering force means reversed, which the box shows as checked, state 0. The press
  // turns the sign of both forces together, because flipping one alone would set them against each
  // other.
  playerFile.ffbSteerForceInputMax.value = -11500.0f;
  playerFile.ffbRumbleStripPullFactor.value = -0.5f;
  reverse->Tick();
  EXPECT_EQ(reverse->GetState(), 0);
  reverse->OnPressed();
  EXPECT_EQ(playerFile.ffbSteerForceInputMax.value, 11500.0f);
  EXPECT_GT(playerFile.ffbRumbleStripPullFactor.value, 0.0f);
  EXPECT_EQ(reverse->GetState(), 1);

  auto *level = Make<ForceFBDetailLevelSpinBox>("APP_SpinBox_ForceFB_DetailLevel");
  // 5 lies above the box's top entry, so the step up lowers it to 4.
  playerFile.ffbEffectsLevel.value = 5;
  level->Step(true);
  EXPECT_EQ(playerFile.ffbEffectsLevel.value, 4) << "the box keeps the level within Off to Full";
  EXPECT_STREQ(level->GetText(), "Full");
}

TEST_F(OptionGizmos, ComputerDriversRulesModeAndTimeScale) {
  auto *aggression = Make<AIAggressionSpinBox>("App_AIAggression_Spinbox");
  // 0.9 is the value of "Real" and one step down takes off 0.05. The result is compared as a
  // float, since 0.85 has no exact binary form.
  playerFile.aiRealism.value = 0.9f;
  EXPECT_EQ(Shown(aggression), "Real");
  aggression->Step(false);
  EXPECT_FLOAT_EQ(playerFile.aiRealism.value, 0.85f);
  EXPECT_EQ(Shown(aggression), "Clean");

  auto *strength = Make<AIStrengthSpinBox>("App_AIStrength_Spinbox");
  // The number and the level need not move the same way: 95 shows as "Standard", and a step up to
  // "Advanced" stores 90.
  playerFile.aiDriverStrength.value = 95;
  EXPECT_EQ(Shown(strength), "Standard");
  strength->Step(true);
  EXPECT_EQ(playerFile.aiDriverStrength.value, 90);
  EXPECT_EQ(Shown(strength), "Advanced");

  // The rules pages edit a race weekend for a quick race while they are shown; leaving them
  // untouched gives the player's mode back, and a mode chosen there stays for the next showing.
  auto *mode = Make<GameOptGameModeSelectSpinBox>("APP_SpinBox_GameOpt_GameModeSelect");
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  mode->Refresh();
  EXPECT_STREQ(mode->GetText(), "RACE");
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_QUICKRACE) << "a refresh (at start-up) writes nothing";
  mode->OnPageShow();
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_RACEWEEKEND);
  mode->OnPageHide();
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_QUICKRACE) << "shown and left untouched";
  mode->OnPageShow();
  mode->Step(true);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_PRACTICE);
  EXPECT_STREQ(mode->GetText(), "TEST DAY");
  // Stepping back lands on the race weekend and not on the quick race the box started from,
  // because a step counts as a choice made by the player.
  mode->Step(false);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_RACEWEEKEND);
  // The page is hidden with a mode chosen this time, so the earlier quick race must not be brought
  // back.
  mode->Step(true);
  mode->OnPageHide();
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_PRACTICE) << "the mode chosen stays";
  mode->OnPageShow();
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_PRACTICE);
  mode->OnPageHide();

  auto *scale = Make<SpinboxLightingAccelerationGizmo>("App_SpinboxLightingAcceleration");
  for (bool up : {true, false}) {
    // 5.0 is not one of the box's entries. From such a value a step in either direction goes to
    // real time, and the value is set again for each direction.
    playerFile.timeScaleFactor.value = 5.0f;
    scale->OnPageShow();
    EXPECT_STREQ(scale->GetText(), "Custom");
    scale->Step(up);
    EXPECT_STREQ(scale->GetText(), "RealTime");
    EXPECT_EQ(playerFile.timeScaleFactor.value, 1.0f);
  }

  // The mode above was left at practice, so the quick race found below was written by this button,
  // along with its 5 opponents and a race length of 0.1.
  Make<DifficultyButton>("App_Button_Med")->OnReleased();
  EXPECT_EQ(playerFile.difficulty.value, 2);
  EXPECT_EQ(playerFile.opponents[GAMETYPE_QUICKRACE].value, 5);
  EXPECT_FLOAT_EQ(playerFile.raceLength[GAMETYPE_QUICKRACE].value, 0.1f);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_QUICKRACE);

  auto *fuel = Make<GameOptFuelUsageSpinBox>("APP_SpinBox_GameOpt_FuelUsage");
  playerFile.settingsType.value = GAMETYPE_PRACTICE;
  playerFile.fuelConsumptionMultiplier[GAMETYPE_PRACTICE].value = 2;
  playerFile.basicRules.value = 2;
  fuel->Step(true);
  // As with the flag rules, the new value is spread over the modes and not kept to the current
  // one: practice goes from 2 to 3 and the other four follow. The rules preset becomes 0, since it
  // no longer describes the settings.
  for (int m : {GAMETYPE_PRACTICE, GAMETYPE_QUICKRACE, GAMETYPE_RACEWEEKEND, GAMETYPE_MULTIPLAYER, GAMETYPE_TIMETRIAL})
    EXPECT_EQ(playerFile.fuelConsumptionMultiplier[m].value, 3) << m;
  EXPECT_EQ(playerFile.basicRules.value, 0);

  auto *difficulty = Make<GameOptDifficultySpinBox>("APP_SpinBox_GameOpt_Difficulty");
  // The step down does not take effect, and the server file has to match the simulation type that
  // is shown.
  difficulty->Step(false);
  EXPECT_EQ(Shown(difficulty), "Simulation") << "the profile pins the difficulty type";
  EXPECT_STREQ(playerFile.onlineServer.Get(), "SIM_SERVER.txt");
}

TEST_F(OptionGizmos, MultiplayerSettingTextsAndAllowedAids) {
  // The fuel rows show that one type has words for some values and a number form for others: 0 is
  // "Off", 1 is "Normal", 3 is "3x". The opponents' count is shown as the bare number.
  struct Case {
    const char *type;
    IntSetting *setting;
    int value;
    const char *shown;
  } cases[] = {{"APP_TextValue_MPSetting_FuelUsage", &playerFile.fuelConsumptionMultiplier[GAMETYPE_MULTIPLAYER], 3, "3x"},
               {"APP_TextValue_MPSetting_FuelUsage", &playerFile.fuelConsumptionMultiplier[GAMETYPE_MULTIPLAYER], 1, "Normal"},
               {"APP_TextValue_MPSetting_FuelUsage", &playerFile.fuelConsumptionMultiplier[GAMETYPE_MULTIPLAYER], 0, "Off"},
               {"APP_TextValue_MPSetting_FlagRules", &playerFile.flagRules[GAMETYPE_MULTIPLAYER], 2, "Full"},
               {"APP_TextValue_MPSetting_Num_AI", &playerFile.opponents[GAMETYPE_MULTIPLAYER], 7, "7"},
               {"APP_TextValue_MPSetting_WeatherCondition", &playerFile.weather[GAMETYPE_MULTIPLAYER], 2, "Raining"}};
  for (const Case &c : cases) {
    auto *text = Make<MultiplayerSettingText>(c.type);
    c.setting->value = c.value;
    // The text is read from the setting on Tick, so the value is set first.
    text->Tick();
    EXPECT_EQ(text->valueText, c.shown) << c.type << " " << c.value;
  }
  auto *length = Make<MultiplayerSettingText>("APP_TextValue_MPSetting_RaceLength");
  playerFile.raceLength[GAMETYPE_MULTIPLAYER].value = 0.5f;
  length->Tick();
  EXPECT_EQ(length->valueText, "50%");

  auto *throttle = Make<AllowedAidCheckBox>("APP_SpinBox_MultiAllowedAid_Throttle");
  // The setting is a set of bits and -1 has all of them on. The throttle aid is the lowest bit;
  // clearing it gives -2 and leaves the other aids as they were.
  playerFile.multiAllowedAids.value = -1;
  throttle->OnPageShow();
  EXPECT_EQ(throttle->GetState(), 0);
  throttle->OnPressed();
  EXPECT_EQ(playerFile.multiAllowedAids.value, -2);
  EXPECT_EQ(throttle->GetState(), 1);
}

TEST(ControllerNames, ShortenedAndDetected) {
  struct Name {
    const char *name;
    const char *shown;
  } names[] = {{nullptr, "Controller 2"},
               {"", "Controller 2"},
               {"Wireless RUMBLE pad", "Wireless RUMBLE pad"},
               {"Company Name Limited Racing Wheel USB 2 X", "Racing Wheel USB 2 X"},
               {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", "Controller 2"}};
  for (const Name &n : names) EXPECT_EQ(ControllerDisplayName(n.name, "Controller 2"), n.shown) << n.shown;

  // A general word in the name, whatever its case, is enough for the pads and the stick, while one
  // model has to match in full: the same name with " 2" added is unknown, kind 0. The variant is a
  // separate answer, and the last row has one without having a kind.
  struct Device {
    const char *name;
    int kind, variant;
    bool defaults;
  } devices[] = {{"Wireless RUMBLE pad", 3, 0, true},      {"Gamepad", 3, 0, true},
                 {"Flight Stick", 2, 0, true},             {"Keyboard", 0, 0, false},
                 {"g25", 9, 0, true},                      {"Logitech MOMO Force USB", 4, 1, true},
                 {"Logitech MOMO Force USB 2", 0, 0, false}, {"TSW", 0, 2, false}};
  for (const Device &d : devices) {
    // Starts at a value no row expects, which proves that the function writes the variant even for
    // a device it does not know.
    int variant = -1;
    bool defaults = false;
    EXPECT_EQ(DetectDeviceKind(d.name, &variant, &defaults), d.kind) << d.name;
    EXPECT_EQ(variant, d.variant) << d.name;
    EXPECT_EQ(defaults, d.defaults) << d.name;
  }
}

TEST_F(OptionGizmos, BindingsMoveClearAndCentreSplitAxes) {
  ControlConfigList list;
  // In a binding x is the kind of input, 0 for a key and 1 for an axis here, and y is the code
  // within that kind.
  playerFile.controls[0].x = 0, playerFile.controls[0].y = 0x1E;
  list.queryControl = 2;
  list.pendingKind = 0, list.pendingCode = 0x1E;
  list.ApplyBinding();
  EXPECT_EQ(playerFile.controls[2].y, 0x1E);
  EXPECT_EQ(playerFile.controls[0].y, UNBOUND_CODE) << "the key moves from its old control";

  playerFile.controls[1].x = 1, playerFile.controls[1].y = 4;  // brake on the other half
  FloatSetting *centre = FindFloatOption("Axis [00, 01] Center");
  // Stops the test if the key is unknown, because the pointer is used on the next line.
  ASSERT_NE(centre, nullptr);
  centre->value = 0.0f;
  list.queryControl = 0;
  // Code 3 for control 0 and code 4 for the brake are the two halves of one axis. Once both are
  // bound, the rest position lies in the middle, so the centre has to move from 0 to 0.5.
  list.pendingKind = 1, list.pendingCode = 3;
  list.ApplyBinding();
  EXPECT_FLOAT_EQ(centre->value, 0.5f);

  // The first controller's button with a pad's name: the preset and the device kind.
  auto *pad = Make<BasicControlButton>("App_BasicControl1_button");
  // The button reads the controller's name from its first value text. This one is recognised as
  // kind 3, and the press stores both that kind and the control preset 2.
  pad->valueTexts.assign(1, "Wireless RUMBLE pad");
  playerFile.ffbDeviceType.value = 0;
  pad->OnPressed();
  EXPECT_EQ(playerFile.basicControls.value, 2);
  EXPECT_EQ(playerFile.ffbDeviceType.value, 3);
  pad->OnFrame();
  EXPECT_TRUE(pad->IsDisabled()) << "the preset in use";

  // The rows are filled from the control names, so the names have to be set before a page is
  // chosen.
  hwInput.SetControlNames();
  list.SetPage(4);
  EXPECT_EQ(list.RowCount(), 34);
  EXPECT_EQ(list.firstControl, 25);
}

}  // namespace

namespace {

// The capture of the control list: a key binds, Escape unbinds, a reserved key keeps waiting.
TEST_F(OptionGizmos, TheCaptureBindsUnbindsAndRefusesReservedKeys) {
  hwInput.SetControlNames();
  // The keyboard state is global and outside the profile, so the test keeps and restores it
  // itself.
  const uint32_t keptActive = hwInput.keyboard.active;
  const int keptCount = hwInput.keyboard.eventCount;
  // A capture takes two frames: the frame with the key changes the state, and the next one stores
  // the binding. The last case uses a reserved key, so the state stays at waiting and the old code
  // 0x10 survives.
  struct Case {
    uint16_t key;
    int state;  // after the key's frame
    int code;   // of "Steer Left" once the next frame has stored it
  } cases[] = {{0x1E, QUERY_RECEIVED, 0x1E}, {0x01, QUERY_RECEIVED, UNBOUND_CODE}, {0x3B, QUERY_WAITING, 0x10}};
  for (const Case &c : cases) {
    // A new list for each case, so that a capture left waiting by one key cannot carry over into
    // the next.
    ControlConfigList list;
    list.SetPage(1);
    playerFile.controls[2].x = 0, playerFile.controls[2].y = 0x10;
    list.selectedRow = 2;  // "Steer Left"
    hwInput.keyboard.active = 0;
    // True starts the capture for the selected row; the later calls with false are its frames. On
    // page 1 row 2 is control 2.
    EXPECT_TRUE(list.RunQuery(true));
    EXPECT_EQ(list.queryState, QUERY_WAITING);
    EXPECT_EQ(list.queryControl, 2);
    EXPECT_STREQ(list.queryText, " Steer Left");
    list.RunQuery(false);
    EXPECT_EQ(list.queryState, QUERY_WAITING) << "no input yet";
    hwInput.keyboard.active = 1;
    hwInput.keyboard.eventCount = 1;
    hwInput.keyboard.events[0] = c.key;
    list.RunQuery(false);
    EXPECT_EQ(list.queryState, c.state) << c.key;
    // With no further event, this frame only finishes what the previous one received.
    hwInput.keyboard.eventCount = 0;
    list.RunQuery(false);
    EXPECT_EQ(playerFile.controls[2].y, c.code) << c.key;
  }
  hwInput.keyboard.active = keptActive;
  hwInput.keyboard.eventCount = keptCount;
}

}  // namespace

namespace {

TEST_F(OptionGizmos, TheControlsNavigationLeavesForTheModesMonitor) {
  // The page follows settingsType alone, so no session has to be running for the names to be
  // checked.
  struct Case {
    int mode;
    const char *page;
  } cases[] = {{GAMETYPE_TIMETRIAL, "MONITOR_TIMETRIAL"},
               {GAMETYPE_DRIVINGSCHOOL, "MONITOR_SCHOOL"},
               {GAMETYPE_RACEWEEKEND, "MONITOR_SINGLE"},
               {GAMETYPE_MULTIPLAYER, "MONITOR_MPCLIENT"}};
  for (const Case &c : cases) {
    playerFile.settingsType.value = c.mode;
    EXPECT_STREQ(BasicControlNavButton::MonitorPage(), c.page) << c.mode;
  }
  EXPECT_EQ(Make<BasicControlNavButton>("APP_Button_BasicControlNav")->OnReleased(), 0)
      << "outside a session the menu's actions run";
}

}  // namespace

namespace {

// The input test's bars: the rectangle from the two anchors (scaled and ordered), and the
// span each row fills for a value.
TEST(InputTestBars, RectangleAndFilledSpans) {
  // The anchors are given for an 800 by 600 menu. At 1600 by 1200 they double, 301 to 602; at 1024
  // by 768 they grow by 1.28, so 70 becomes 89.6 and rounds to 90. A zero screen size leaves them
  // unscaled, which also avoids a bar of no size.
  const struct {
    int x1, y1, x2, y2, w, h;
    InputBarRect r;
  } rects[] = {
      {100, 50, 300, 70, 0, 0, {100, 50, 300, 70}},        // menu space kept without a screen
      {300, 70, 100, 50, 800, 600, {100, 50, 300, 70}},    // corners given the other way round
      {100, 50, 301, 71, 1600, 1200, {200, 100, 602, 142}},  // scaled and rounded
      {100, 50, 300, 70, 1024, 768, {128, 64, 384, 90}},
  };
  for (const auto &c : rects) {
    const InputBarRect r = InputTestRect(c.x1, c.y1, c.x2, c.y2, c.w, c.h);
    EXPECT_EQ(r.left, c.r.left) << c.x1 << "," << c.w;
    EXPECT_EQ(r.top, c.r.top) << c.x1 << "," << c.w;
    EXPECT_EQ(r.right, c.r.right) << c.x1 << "," << c.w;
    EXPECT_EQ(r.bottom, c.r.bottom) << c.x1 << "," << c.w;
  }
  const InputBarRect r = {100, 50, 201, 70};  // the centre is 150
  // Row 0 grows from the centre: 0.5 fills 151 to 176, -0.5 fills 125 to 150, and 0 still draws
  // one column at 151. The other rows grow from the left edge, so 0.5 fills 101 to 150 and 0 fills
  // nothing. Values beyond the range are held at the ends, and a NaN in row 3 draws nothing.
  const struct {
    int id;
    float value;
    bool filled;
    int from, to;
  } spans[] = {
      {1, 0.0f, false, 0, 0},     {1, 1.0f, true, 101, 200},  {1, 0.5f, true, 101, 150},
      {2, 2.0f, true, 101, 200},  {3, -0.5f, false, 0, 0},    {3, NAN, false, 0, 0},
      {0, 0.0f, true, 151, 151},  {0, 1.0f, true, 151, 201},  {0, 0.5f, true, 151, 176},
      {0, -1.0f, true, 101, 150}, {0, -0.5f, true, 125, 150}, {0, -3.0f, true, 101, 150},
  };
  for (const auto &c : spans) {
    int from = 0, to = 0;
    EXPECT_EQ(InputTestSpan(c.id, c.value, r, &from, &to), c.filled) << c.id << " " << c.value;
    // When nothing is filled the span has no meaning, so its ends are not compared.
    if (!c.filled) continue;
    EXPECT_EQ(from, c.from) << c.id << " " << c.value;
    EXPECT_EQ(to, c.to) << c.id << " " << c.value;
  }
}

// The input test samples the controls once per frame for all four bars.
TEST_F(OptionGizmos, InputTestBarsShareOneSamplePerFrame) {
  auto *steering = Make<InputTestPicture>("APP_Picture_TestSteering");
  auto *clutch = Make<InputTestPicture>("APP_Picture_TestClutch");
  EXPECT_EQ(steering->inputId, 0);
  EXPECT_EQ(clutch->inputId, 3);
  const double keptClock = frameClocks.realClock;
  // The real-time clock marks the frame: a second call at the same clock value must keep the
  // samples, which the bars share as static data.
  frameClocks.realClock = 12.0;
  InputTestPicture::SampleControls();
  // A mark that fresh sampling would overwrite, since no control is pressed during the test.
  InputTestPicture::sampled[1] = 0.75f;  // what the first sample of the frame left
  InputTestPicture::SampleControls();
  EXPECT_FLOAT_EQ(InputTestPicture::sampled[1], 0.75f) << "the same frame is not sampled again";
  frameClocks.realClock = 12.05;
  InputTestPicture::SampleControls();
  EXPECT_NE(InputTestPicture::sampled[1], 0.75f) << "the next frame samples anew (nothing pressed)";
  frameClocks.realClock = keptClock;
}

// The seat buttons put the seat where their caption says, within the car's travel and the
// settings' ranges; the slider spans the car's fore-aft travel.
TEST_F(OptionGizmos, SeatPositionStaysWithinTheCarsTravel) {
  // The first database entry is borrowed as the test car and the count cut to 1, so the lookup by
  // file name can find no other. None of this is in the profile, so it is kept here and put back
  // at the end.
  const int keptCount = vehicleDatabase.count;
  VehicleEntry &e = vehicleDatabase.entries[0];
  // Copied into a string of its own, because the Assign below replaces the entry's text.
  const std::string keptPath = e.path.Get();
  const float limits[4] = {e.maxSeatFront, e.maxSeatRear, e.maxSeatUp, e.maxSeatDown};
  vehicleDatabase.count = 1;
  e.path.Assign("seat.car");
  // The signs follow the directions: front and down are negative, rear and up positive. The travel
  // is therefore -0.1 to 0.2 fore and aft, and -0.08 to 0.05 in height.
  e.maxSeatFront = -0.1f;
  e.maxSeatRear = 0.2f;
  e.maxSeatUp = 0.05f;
  e.maxSeatDown = -0.08f;
  auto *button = Make<SeatPosButton>("App_Button_SeatPos");
  // The caption holds two numbers, height first and fore-aft second. "0.3 -0.4" is cut to the
  // car's travel and gives 0.05 and -0.1, while words that are not numbers count as 0.
  const struct {
    const char *vehicle, *caption;
    float up, aft;
  } cases[] = {
      {"seat.car", "0.02 0.15", 0.02f, 0.15f},
      {"seat.car", "0.3 -0.4", 0.05f, -0.1f},   // the car's travel
      {"seat.car", "-0.3 0.9", -0.08f, 0.2f},
      {"seat.car", "0.01", 0.01f, 0.0f},        // a missing number counts as 0
      {"seat.car", "", 0.0f, 0.0f},
      {"seat.car", "up aft", 0.0f, 0.0f},
  };
  for (const auto &c : cases) {
    playerFile.vehicleFile.Set(c.vehicle);
    button->captions[2] = c.caption;
    // 0.3 is not an expected result in any row, so a press that wrote nothing would be noticed.
    playerFile.seatAdjustmentUp.Set(0.3f);
    playerFile.seatAdjustmentAft.Set(0.3f);
    EXPECT_EQ(button->OnReleased(), 0);
    EXPECT_FLOAT_EQ(playerFile.seatAdjustmentUp.value, c.up) << c.vehicle << " '" << c.caption << "'";
    EXPECT_FLOAT_EQ(playerFile.seatAdjustmentAft.value, c.aft) << c.vehicle << " '" << c.caption << "'";
  }
  // A car whose travel goes past the settings' ranges: the settings keep theirs.
  e.maxSeatRear = 0.9f;
  // The car would now allow both 0.7 and 0.9, so the 0.5 found below comes from the settings' own
  // limit, applied after the car's.
  e.maxSeatUp = 0.8f;
  playerFile.vehicleFile.Set("seat.car");
  button->captions[2] = "0.7 0.9";
  button->OnReleased();
  EXPECT_FLOAT_EQ(playerFile.seatAdjustmentUp.value, 0.5f);
  EXPECT_FLOAT_EQ(playerFile.seatAdjustmentAft.value, 0.5f);
  e.maxSeatRear = 0.2f;
  auto *slider = Make<SeatPosSlider>("App_Slider_SeatPos");
  EXPECT_EQ(slider->GetValuePointer(), &playerFile.seatAdjustmentAft.value);
  playerFile.vehicleFile.Set("seat.car");
  slider->captions[1] = "old";
  // Takes the slider's ends from the chosen car and clears the value caption, so the old text must
  // be gone afterwards. The vehicle has to be set before this call.
  slider->UpdateValueText();
  EXPECT_FLOAT_EQ(slider->minValue, -0.1f);
  EXPECT_FLOAT_EQ(slider->maxValue, 0.2f);
  EXPECT_TRUE(slider->captions[1].empty());
  e.path.Assign(keptPath.c_str());
  e.maxSeatFront = limits[0];
  e.maxSeatRear = limits[1];
  e.maxSeatUp = limits[2];
  e.maxSeatDown = limits[3];
  vehicleDatabase.count = keptCount;
}

TEST_F(OptionGizmos, QualifyingCameraBoxTogglesTheCameraSwitch) {
  auto *box = Make<QualifyingCameraCheckBox>("App_Checkbox_QualifyingCamera");
  const bool kept = camMan.followEvents;
  camMan.followEvents = false;
  // Tick copies the camera manager's switch into the box. State 1 is the off picture and 0 the on
  // picture, the reverse of the flag.
  box->Tick();
  EXPECT_EQ(box->checkState, 1);
  box->OnPressed();
  EXPECT_TRUE(camMan.followEvents);
  EXPECT_EQ(box->checkState, 0) << "the on state while the switch is on, as the other camera boxes";
  box->OnPressed();
  EXPECT_FALSE(camMan.followEvents);
  EXPECT_EQ(box->checkState, 1);
  camMan.followEvents = kept;
}

}  // namespace

namespace {

class DriverListLobby : public OfflineINet {
public:
  // Belongs to the test, which reads it after the calls. It must outlive this lobby, so the test
  // puts another lobby in place before it ends.
  std::vector<std::string> *calls;
  explicit DriverListLobby(std::vector<std::string> *out) : calls(out) {}
  // Both calls go into one list, so their order can be checked: the lobby has to know which
  // players are wanted before it is asked for the names.
  void ShowAllDrivers(bool all) override { calls->push_back(all ? "show all" : "show room"); }
  void GetDriverList() override { calls->push_back("list"); }
};

// Hands out its own players list under id 37 and null for other ids, so the check boxes can find
// the list without a full page.
class PlayersListManager : public guitest::TestGuiManager {
public:
  SelectBoxGizmo players;
  Gizmo *GetUniqueGizmo(int which) override { return which == 37 ? &players : nullptr; }
};

// The lobby's players list is asked for anew, emptied first, whenever a check box shows and
// when "Show All Lobby Players" is switched, which then decides what the lobby sends.
TEST_F(OptionGizmos, CheckBoxesRefreshTheLobbyPlayersList) {
  std::vector<std::string> calls;
  netComm.SetLobbyClient(new DriverListLobby(&calls));
  PlayersListManager manager;
  auto *showAll = Make<SettingCheckBox>("App_SpinBox_Players_Online_ShowAll");
  auto *laps = Make<SettingCheckBox>("APP_CheckBox_DistanceInLaps");
  showAll->manager = laps->manager = &manager;
  playerFile.showAllLobbyPlayers.Set(0);
  manager.players.AddRow("old\tplayer", nullptr, nullptr, "0", false);
  // This box has nothing to do with the lobby; merely being shown is enough to empty the list and
  // ask again. The row added before it proves the emptying.
  laps->OnPageShow();
  EXPECT_EQ(manager.players.RowCount(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"show room", "list"}));
  calls.clear();
  manager.players.AddRow("old\tplayer", nullptr, nullptr, "0", false);
  // The new value has to be stored before the lobby is told: the setting goes from 0 to 1, and the
  // call recorded is already "show all".
  showAll->OnPressed();
  EXPECT_EQ(playerFile.showAllLobbyPlayers.value, 1);
  EXPECT_EQ(manager.players.RowCount(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"show all", "list"}));
  calls.clear();
  laps->OnPressed();
  EXPECT_TRUE(calls.empty()) << "another box's press leaves the list alone";
  // Replaces the recording lobby, which points at the local list of calls, before that list goes
  // out of scope.
  netComm.SetLobbyClient(new OfflineINet);
}

}  // namespace
