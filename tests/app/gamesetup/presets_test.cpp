/*
 * Applies each coarse preset of a player profile (controls, audio, display, rules, quick race
 * difficulty, force feedback) and checks the detailed settings it writes. A case sets the
 * selector, calls the matching apply method and reads the single values back; the controls presets
 * take their selector as an argument instead. Several tests run more than one preset on the same
 * profile, so what an earlier call left is the starting point of the next, and the order of the
 * steps matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gamesetup/plrfile.h"

using namespace ktrn;

namespace {
// These index the profile's controls array and must follow its order: a control inserted there
// shifts the ones after it.
enum { BRAKE = 1, NEUTRAL = 6, CLUTCH = 7, LOOK_LEFT = 20, TOGGLE_MIRROR = 45, QUICK_CHAT_10 = 58 };
}

TEST(Presets, ControllerPresetsBindTheDrivingControls) {
  auto p = std::make_unique<PlayerFile>();
  // The second argument changes what the same preset binds: (2, 1) gives Brake code 12, while (2,
  // 0) below gives code 3 and moves the centre of axis 1 from 1.0 to 0.5.
  p->ApplyBasicControls(2, 1);
  EXPECT_EQ(p->basicControls.value, 2);
  EXPECT_EQ(p->controls[BRAKE].x, 1);
  EXPECT_EQ(p->controls[BRAKE].y, 12);
  EXPECT_FLOAT_EQ(p->axisCenter[0][1].value, 1.0f);
  EXPECT_FLOAT_EQ(p->axisCenter[0][5].value, 1.0f);
  EXPECT_FLOAT_EQ(p->axisCenter[0][2].value, 0.5f);
  EXPECT_EQ(p->controls[CLUTCH].y, 16);
  EXPECT_EQ(p->controls[TOGGLE_MIRROR].y, 2);

  auto q = std::make_unique<PlayerFile>();
  // Bound before the preset runs, so that 77 can only survive if the preset does not write this
  // control.
  q->controls[NEUTRAL].Bind(0, 77);
  q->ApplyBasicControls(2, 0);
  EXPECT_EQ(q->controls[BRAKE].y, 3);
  EXPECT_FLOAT_EQ(q->axisCenter[0][1].value, 0.5f);
  EXPECT_EQ(q->controls[NEUTRAL].y, 77);  // the preset leaves Neutral alone

  // Runs over the bindings left by (2, 0), so each call has to replace Brake: 3 becomes 144, then
  // 44.
  q->ApplyBasicControls(4, 2);
  EXPECT_EQ(q->controls[BRAKE].y, 144);
  q->ApplyBasicControls(1, 2);
  EXPECT_EQ(q->controls[BRAKE].x, 0);
  EXPECT_EQ(q->controls[BRAKE].y, 44);
  EXPECT_FLOAT_EQ(q->speedSensitiveSteering.value, 0.6f);
}

TEST(Presets, OneInputDrivesOneControl) {
  auto p = std::make_unique<PlayerFile>();
  p->controls[BRAKE].Bind(0, 47);
  p->controls[LOOK_LEFT].Bind(0, 47);
  // Bound before Clutch, yet Clutch keeps the input: the lower index (7 before 58) decides, not
  // the order of the Bind calls.
  p->controls[QUICK_CHAT_10].Bind(1, 3);
  p->controls[CLUTCH].Bind(1, 3);
  p->ApplyBasicControls(0, 0);  // preset 0 binds nothing, only the duplicate pass runs
  EXPECT_EQ(p->controls[BRAKE].y, 47);
  EXPECT_EQ(p->controls[LOOK_LEFT].x, 0);
  EXPECT_EQ(p->controls[LOOK_LEFT].y, 89);
  EXPECT_EQ(p->controls[CLUTCH].y, 3);
  EXPECT_EQ(p->controls[QUICK_CHAT_10].y, 89);

  // Every control on an input of its own keeps it; every control on one input leaves it to the
  // first alone; an unbound control (code 89 on any device) is never taken for a duplicate.
  for (int i = 0; i < CONTROL_COUNT; i++) p->controls[i].Bind(1 + i % 3, 100 + i);
  // The loop gave control i the code 100 + i, so Look Left was on (3, 120). Now two controls share
  // the pair (5, 89).
  p->controls[CLUTCH].Bind(5, 89);
  p->controls[LOOK_LEFT].Bind(5, 89);
  p->ClearDuplicateBindings();
  for (int i = 0; i < CONTROL_COUNT; i++)
    if (i != CLUTCH && i != LOOK_LEFT) {
      EXPECT_EQ(p->controls[i].y, 100 + i) << i;
    }
  // The code reads 89 whether or not the pass touched this control, so the device is what is
  // checked.
  EXPECT_EQ(p->controls[LOOK_LEFT].x, 5);
  for (int i = 0; i < CONTROL_COUNT; i++) p->controls[i].Bind(2, 5);
  p->ClearDuplicateBindings();
  EXPECT_EQ(p->controls[0].x, 2);
  EXPECT_EQ(p->controls[0].y, 5);
  for (int i = 1; i < CONTROL_COUNT; i++) EXPECT_EQ(p->controls[i].y, 89) << i;
}

TEST(Presets, AudioDisplayRulesAndDifficulty) {
  auto p = std::make_unique<PlayerFile>();
  struct AudioCase {
    int preset, effects, detail;
  } audio[] = {{0, 16, 0}, {1, 12, 0}, {2, 14, 1}, {3, 16, 2}};
  for (const AudioCase &c : audio) {
    // Put back before each preset, so that no result is left over from the case before.
    p->maximumEffects.Set(16);
    p->soundDetail.Set(0);
    p->basicAudio.Set(c.preset);
    p->ApplyBasicAudio();
    EXPECT_EQ(p->maximumEffects.value, c.effects) << c.preset;
    EXPECT_EQ(p->soundDetail.value, c.detail) << c.preset;
  }

  p->basicDisplay.Set(4);
  p->ApplyBasicDisplay();
  EXPECT_EQ(p->reflectionEffects.value, 3);
  EXPECT_FLOAT_EQ(p->garageDetail.value, 0.6f);
  EXPECT_EQ(p->particleDetail.value, 3);

  p->gridSize = 20;
  p->basicRules.Set(1);
  p->ApplyBasicRules();
  EXPECT_EQ(p->opponents[GAMETYPE_QUICKRACE].value, 15);
  EXPECT_EQ(p->opponents[GAMETYPE_TIMETRIAL].value, 0);
  EXPECT_EQ(p->tireWearMultiplier[GAMETYPE_QUICKRACE].value, 0);  // pinned by its range
  EXPECT_EQ(p->quickRaceStartPosition.value, 16);
  EXPECT_FLOAT_EQ(p->raceLength[GAMETYPE_RACEWEEKEND].value, 0.05f);

  auto q = std::make_unique<PlayerFile>();
  q->difficulty.Set(5);
  // With reconnaissance at 0, difficulty 5 must turn the grid walkthrough from 1 to 0.
  q->reconnaissance[GAMETYPE_QUICKRACE].value = 0;
  q->gridWalkthrough[GAMETYPE_QUICKRACE].Set(1);
  q->opponents[GAMETYPE_QUICKRACE].Set(12);
  q->settingsType.Set(1);
  q->ApplyQuickRaceDifficulty();
  // The type was 1 before the call; applying the difficulty also switches the profile to quick
  // race, which is 2.
  EXPECT_EQ(q->settingsType.value, 2);
  EXPECT_EQ(q->gridWalkthrough[GAMETYPE_QUICKRACE].value, 0);
  EXPECT_EQ(q->opponents[GAMETYPE_QUICKRACE].value, 12);  // 5 sets nothing else

  // The same profile still has 12 opponents, so the 5 below is written by this difficulty.
  q->difficulty.Set(2);
  q->ApplyQuickRaceDifficulty();
  EXPECT_EQ(q->opponents[GAMETYPE_QUICKRACE].value, 5);
  EXPECT_FLOAT_EQ(q->raceLength[GAMETYPE_QUICKRACE].value, 0.1f);
  EXPECT_FLOAT_EQ(q->safetyCarThreshold[GAMETYPE_QUICKRACE].value, 0.0f);
}

TEST(Presets, ForceFeedbackByDeviceType) {
  auto p = std::make_unique<PlayerFile>();
  p->ffbDeviceType.Set(8);
  p->ffbSteerVibeSlope.Set(3.0f);
  p->ApplyForceFeedbackPreset();
  EXPECT_FLOAT_EQ(p->ffbSteerForceInputMax.value, -5000.0f);
  EXPECT_FLOAT_EQ(p->ffbSteerForceGripFactor.value, 1.0f);
  EXPECT_FLOAT_EQ(p->ffbGain.value, 0.99f);
  EXPECT_EQ(p->ffbEffectsLevel.value, 4);
  EXPECT_FLOAT_EQ(p->ffbSteerVibeSlope.value, 0.0f);
  // The last device and axis of the table, so the preset has to reach its end.
  EXPECT_FLOAT_EQ(p->springCoefficientNeg[2][7].value, 0.0f);

  p->ffbDeviceType.Set(0);
  // Type 8 left the level at 4; a 2 set here shows whether type 0 writes it.
  p->ffbEffectsLevel.Set(2);
  p->ApplyForceFeedbackPreset();
  EXPECT_EQ(p->ffbEffectsLevel.value, 2);  // untouched by type 0
  EXPECT_FLOAT_EQ(p->springCoefficientPos[0][0].value, 0.5f);
  EXPECT_FLOAT_EQ(p->ffbRumbleStripUpdateThresh.value, 0.075f);
}
