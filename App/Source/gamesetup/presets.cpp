// Option presets: one choice of the player writes a fixed group of other settings. Every store
// goes through the target's clamping setter, so a preset never leaves a value out of range.
#include "gamesetup/plrfile.h"

#include <cstdint>
#include <cstring>

namespace ktrn {

// Only values 1 and 2 select a rule set. With any other value the method returns before its first
// store, so settings the player tuned by hand survive.
void PlayerFile::ApplyBasicRules() {
  int v = basicRules.value;
  if (v != 1 && v != 2) return;
  static const int modes[] = {GAMETYPE_PRACTICE, GAMETYPE_QUICKRACE, GAMETYPE_RACEWEEKEND};
  // Value 1 stores flag rule 1 and value 2 stores 2. The time trial entry isn't in the list and
  // keeps what it had.
  for (int m : modes) flagRules[m].Set(v == 1 ? 1 : 2);
  privateTestDay.Set(v == 1 ? 1 : 0);
  raceLength[GAMETYPE_QUICKRACE].Set(v == 1 ? 0.05f : 0.5f);
  raceLength[GAMETYPE_RACEWEEKEND].Set(v == 1 ? 0.05f : 0.5f);

  static const int fuelModes[] = {GAMETYPE_PRACTICE, GAMETYPE_QUICKRACE, GAMETYPE_RACEWEEKEND, GAMETYPE_TIMETRIAL};
  for (int m : fuelModes) {
    fuelConsumptionMultiplier[m].Set(1);
    tireWearMultiplier[m].Set(1);
  }
  // The player takes one place on the grid, so opponents are one fewer than the cars, with the
  // grid cut to 16 first. A gridSize of 20 gives 15 opponents, and a gridSize of 10 gives 9.
  int grid = gridSize > 16 ? 16 : gridSize;
  for (int m : modes) opponents[m].Set(grid - 1);
  opponents[GAMETYPE_TIMETRIAL].Set(0);
  quickRaceStartPosition.Set(17);
}

// Levels 1 to 4 pick a column in the tables below, and any other level changes nothing. Level 3
// reads index 2, which gives player detail 3, opponent detail 2 and draw distance 1. A new level
// needs a new entry in every table as well as a wider range check, since the index isn't checked
// again.
void PlayerFile::ApplyBasicDisplay() {
  int v = basicDisplay.value;
  if (v < 1 || v > 4) return;
  int i = v - 1;
  static const int rearviewParticlesBy[4] = {0, 0, 1, 1};
  static const int playerDetailBy[4] = {0, 1, 3, 3};
  static const int opponentDetailBy[4] = {0, 1, 2, 2};
  static const float garageDetailBy[4] = {0.3f, 0.4f, 0.5f, 0.6f};
  static const int shadowsBy[4] = {0, 2, 2, 2};
  static const int headlightBy[4] = {0, 0, 1, 2};
  static const int specialFXBy[4] = {2, 3, 4, 4};
  static const int reflectionBy[4] = {0, 1, 2, 3};
  static const float shadowMapBy[4] = {1.0f, 1.0f, 1.0f, 2.0f};
  static const int trackDetailBy[4] = {0, 1, 3, 3};
  static const int drawDistanceBy[4] = {0, 1, 1, 2};
  static const int envMapBy[4] = {0, 0, 0, 1};
  static const int specularBy[4] = {0, 1, 1, 1};
  static const int inCarDashBy[4] = {0, 1, 1, 1};
  // One table serves dust, smoke, skid and particle detail, so a change here moves all four
  // together.
  static const int particlesBy[4] = {1, 1, 2, 3};
  static const int skyboxBy[4] = {0, 2, 2, 2};
  rearviewParticles.Set(rearviewParticlesBy[i]);
  playerDetail.Set(playerDetailBy[i]);
  opponentDetail.Set(opponentDetailBy[i]);
  garageDetail.Set(garageDetailBy[i]);
  shadows.Set(shadowsBy[i]);
  headlightEffects.Set(headlightBy[i]);
  specialFX.Set(specialFXBy[i]);
  reflectionEffects.Set(reflectionBy[i]);
  shadowMapSize.Set(shadowMapBy[i]);
  trackDetail.Set(trackDetailBy[i]);
  trackDrawDistance.Set(drawDistanceBy[i]);
  environmentMap.Set(envMapBy[i]);
  specular.Set(specularBy[i]);
  maxVisibleVehicles.Set(16);
  inCarDash.Set(inCarDashBy[i]);
  dustDetail.Set(particlesBy[i]);
  smokeDetail.Set(particlesBy[i]);
  skidDetail.Set(particlesBy[i]);
  particleDetail.Set(particlesBy[i]);
  skyboxDetail.Set(skyboxBy[i]);
}

// Levels 1, 2 and 3 give 12, 14 and 16 effects and sound detail 0, 1 and 2. Other levels leave
// both settings alone.
void PlayerFile::ApplyBasicAudio() {
  int v = basicAudio.value;
  if (v < 1 || v > 3) return;
  maximumEffects.Set(10 + 2 * v);
  soundDetail.value = v - 1;  // 0 to 2, inside its range: stored as it is
}

namespace {

// Control numbers of the input manager's order.
enum {
  // The values index the controls array, so their order matters. Names without a number count on
  // from the one before: C_REVERSE_GEAR is 25 and C_LOOK_UP is 37. The jumps to 32, 40, 44 and 58
  // leave room for controls that have no name here but are still reached by the range loops below.
  C_ACCELERATE = 0, C_BRAKE, C_STEER_LEFT, C_STEER_RIGHT, C_SHIFT_UP, C_SHIFT_DOWN, C_NEUTRAL, C_CLUTCH,
  C_MENU_SELECT, C_MENU_UP, C_MENU_DOWN, C_MENU_INC, C_MENU_DEC, C_HEADLIGHTS, C_LABELS, C_RESET_CAR,
  C_INSTANT_REPLAY, C_PAUSE, C_TIME_ACCEL, C_CHANGE_VIEW, C_LOOK_LEFT, C_LOOK_RIGHT, C_REAR_LOOK,
  C_FREE_LOOK, C_ZERO_FREE_LOOK, C_REVERSE_GEAR, C_SEVENTH_GEAR = 32, C_IGNITION, C_STARTER, C_HORN,
  C_HANDBRAKE, C_LOOK_UP, C_LOOK_ROLL_RIGHT = 40, C_SEAT_FORE, C_SEAT_DOWN = 44, C_TOGGLE_MIRROR,
  C_TOGGLE_HUD, C_TOGGLE_MOTEC, C_REALTIME_CHAT, C_QUICK_CHAT_1, C_QUICK_CHAT_10 = 58
};

// Stored as the input number of a control that nothing drives. Many controls may hold it at once,
// so the duplicate check has to pass over it.
const int kNoKey = 89;

}  // namespace

// Preset 1 binds driving to the keyboard, and 2 to 4 bind it to the first, second or third
// controller. Each nonzero preset also writes the shared keys, while 0 leaves the bindings to the
// duplicate check alone. The variant matters only for controllers, where it picks the brake input,
// and a variant outside 0 to 2 counts as 0.
void PlayerFile::ApplyBasicControls(int preset, int variant) {
  basicControls.Set(preset);
  // Read back after the store, so the branches below follow the value the setting really holds,
  // not the raw argument.
  int p = basicControls.value;
  if (variant < 0 || variant > 2) variant = 0;

  if (p == 1) {
    controls[C_ACCELERATE].Bind(0, 30);
    controls[C_BRAKE].Bind(0, 44);
    controls[C_STEER_LEFT].Bind(0, 51);
    controls[C_STEER_RIGHT].Bind(0, 52);
    controls[C_SHIFT_UP].Bind(0, 56);
    controls[C_SHIFT_DOWN].Bind(0, 184);
    speedSensitiveSteering.Set(0.6f);
  } else if (p >= 2 && p <= 4) {
    // The first controller's inputs are numbered from 1, the second's from 40, the third's from 140.
    static const int accelerate[3] = {4, 43, 143};
    // Rows are controllers and columns are variants. Preset 3 with variant 2 gives c = 1 and brake
    // input 44, next to accelerate input 43.
    static const int brake[3][3] = {{3, 12, 5}, {42, 51, 44}, {142, 151, 144}};
    static const int steerLeft[3] = {2, 41, 141};
    static const int steerRight[3] = {1, 40, 140};
    static const int shiftUp[3] = {13, 52, 152};
    static const int shiftDown[3] = {14, 53, 153};
    int c = p - 2;
    controls[C_ACCELERATE].Bind(1, accelerate[c]);
    controls[C_BRAKE].Bind(1, brake[c][variant]);
    controls[C_STEER_LEFT].Bind(1, steerLeft[c]);
    controls[C_STEER_RIGHT].Bind(1, steerRight[c]);
    controls[C_SHIFT_UP].Bind(1, shiftUp[c]);
    controls[C_SHIFT_DOWN].Bind(1, shiftDown[c]);
    if (variant == 1) {  // split pedal axes: their rest position is the axis end
      axisCenter[c][1].Set(1.0f);
      axisCenter[c][5].Set(1.0f);
    }
  }

  // These keys stay on the keyboard even when a controller does the driving, so menus, pause and
  // views work the same under each nonzero preset.
  if (p != 0) {
    controls[C_CLUTCH].Bind(0, 16);
    controls[C_MENU_SELECT].Bind(0, 28);
    controls[C_MENU_UP].Bind(0, 200);
    controls[C_MENU_DOWN].Bind(0, 208);
    controls[C_MENU_INC].Bind(0, 205);
    controls[C_MENU_DEC].Bind(0, 203);
    controls[C_INSTANT_REPLAY].Bind(0, 19);
    controls[C_PAUSE].Bind(0, 25);
    controls[C_CHANGE_VIEW].Bind(0, 42);
    controls[C_LOOK_LEFT].Bind(0, 47);
    controls[C_LOOK_RIGHT].Bind(0, 49);
    controls[C_REAR_LOOK].Bind(0, 48);
    controls[C_TOGGLE_MIRROR].Bind(0, 2);
    controls[C_TOGGLE_HUD].Bind(0, 3);
    controls[C_TOGGLE_MOTEC].Bind(0, 4);
    // Unbinding is explicit because an old binding could otherwise take a key from the preset. If
    // headlights, control 13, still held key 25, it would come before pause, control 17, and the
    // duplicate check would unbind pause.
    static const int unbound[] = {C_HEADLIGHTS, C_LABELS, C_RESET_CAR, C_TIME_ACCEL, C_FREE_LOOK,
                                  C_ZERO_FREE_LOOK, C_IGNITION, C_STARTER, C_HORN, C_HANDBRAKE, C_REALTIME_CHAT};
    for (int c : unbound) controls[c].Bind(0, kNoKey);
    // Covers controls 25 to 32, including the ones between the two names.
    for (int c = C_REVERSE_GEAR; c <= C_SEVENTH_GEAR; c++) controls[c].Bind(0, kNoKey);
    for (int c = C_LOOK_UP; c <= C_LOOK_ROLL_RIGHT; c++) controls[c].Bind(0, kNoKey);
    for (int c = C_SEAT_FORE; c <= C_SEAT_DOWN; c++) controls[c].Bind(0, kNoKey);
    for (int c = C_QUICK_CHAT_1; c <= C_QUICK_CHAT_10; c++) controls[c].Bind(0, kNoKey);
  }

  // Comes last so that it sees the finished bindings, including those of controls the preset
  // didn't write. Key 2 for the mirror and controller input 2 for steering left don't clash,
  // because the first number of the binding is compared too.
  ClearDuplicateBindings();
}

// A key or controller input drives at most one control: the first in control order keeps it.
// The inputs taken so far are kept in a small hash set, so every profile load checks each
// binding once rather than against every later one.
void PlayerFile::ClearDuplicateBindings() {
  enum { SLOTS = 128 };  // a power of two, at least twice CONTROL_COUNT
  // At most CONTROL_COUNT slots are ever filled, so a probe always meets a free one. The loop
  // below has no other limit and relies on this to end. The bound also keeps control numbers at 64
  // or less, which fits int8_t.
  static_assert(SLOTS >= 2 * CONTROL_COUNT, "the set must stay half empty");
  int8_t taken[SLOTS];  // the control that holds an input, -1 for a free slot
  // memset fills bytes, which gives -1 here only because each slot is one byte wide. A wider slot
  // type holding other values would need a second look.
  memset(taken, -1, sizeof taken);
  for (int i = 0; i < CONTROL_COUNT; i++) {
    PointSetting &binding = controls[i];
    if (binding.y == kNoKey) continue;
    // The arithmetic is unsigned so that overflow wraps in a defined way. Equal bindings get equal
    // hashes and so start their search at the same slot.
    uint32_t h = ((uint32_t)binding.x * 0x9e3779b1u) ^ ((uint32_t)binding.y * 0x85ebca6bu);
    // The shift folds high bits into the low seven, the only ones the mask keeps. A taken slot
    // sends the search to the next one, and the mask wraps slot 127 round to slot 0.
    for (h ^= h >> 15;; h++) {
      int8_t &slot = taken[h & (SLOTS - 1)];
      if (slot < 0) {
        slot = (int8_t)i;
        break;
      }
      // A taken slot may belong to a different input that landed there, so the bindings themselves
      // are compared. The holder's binding can't have changed since it was entered, because only
      // the current control is ever rebound.
      if (controls[slot].x == binding.x && controls[slot].y == binding.y) {
        binding.Bind(0, kNoKey);
        break;
      }
    }
  }
}

// The device type, 0 to 9, is the column read from each table. Any other type leaves all force
// feedback settings as they are.
void PlayerFile::ApplyForceFeedbackPreset() {
  int t = ffbDeviceType.value;
  if (t < 0 || t > 9) return;
  static const int throttleOnSteer[10] = {0, 1, 0, 0, 1, 1, 1, 1, 0, 1};
  static const int brakeOnSteer[10] = {0, 1, 0, 1, 1, 1, 1, 1, 1, 1};
  static const float steerVibeFreq[10] = {0, 0.2f, 0.5f, 0, 0.07f, 0.07f, 0.075f, 0.2f, 0, 0.07f};
  static const float steerVibeZero[10] = {0.12f, 0.035f, 0.12f, 0.12f, 0.035f, 0.035f, 0.035f, 0.035f, 0.06f, 0.035f};
  static const float steerAverage[10] = {1, 0.6f, 0.6f, 1, 0.9f, 0.9f, 0.9f, 0.6f, 0.9f, 0.9f};
  static const float steerExponent[10] = {0, 0.8f, 2, 1, 0.75f, 0.75f, 0.8f, 0.8f, 1, 0.75f};
  static const float steerInputMax[10] = {11500, 11500, 11500, 0, -11500, -11500, 11500, 11500, -5000, -11500};
  static const float steerOutputMax[10] = {1.6f, 1.8f, 1.85f, 1, 1.7f, 1.7f, 2, 1.8f, 1.5f, 1.7f};
  static const float steerGripWeight[10] = {0.8f, 0.9f, 0.7f, 1, 1, 1, 1, 0.9f, 1, 1};
  static const float steerUpdate[10] = {0.015f, 0.015f, 0.015f, 0.1f, 0.00015f, 0.00015f, 0.015f, 0.015f, 0.00015f, 0.00015f};
  // Used for both friction and damper, so the two coefficients are always equal after a preset.
  static const float steerCoefficient[10] = {0.1f, 0.175f, 0.075f, 0, 0.1f, 0.1f, 0.175f, 0.175f, 0.1f, 0.1f};
  static const float throttleVibeFreq[10] = {0, 0.17f, 0.1f, 1, 0.4f, 0.4f, 0.5f, 0.17f, 0, 0.4f};
  static const float throttleVibeZero[10] = {0.175f, 0.09f, 0.15f, 0.5f, 0.09f, 0.09f, 0.09f, 0.09f, 0, 0.09f};
  static const float throttleUpdate[10] = {0.08f, 0.08f, 0.08f, 0.08f, 0.02f, 0.02f, 0.08f, 0.08f, 0.02f, 0.02f};
  static const float brakeVibeFreq[10] = {0, 0.9f, 1, 0, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
  static const float brakeVibeZero[10] = {0.175f, 0.1f, 0.15f, 0.175f, 0.09f, 0.09f, 0.1f, 0.1f, 0.25f, 0.09f};
  static const float brakeUpdate[10] = {0.05f, 0.05f, 0.05f, 0.05f, 0.02f, 0.02f, 0.05f, 0.05f, 0.02f, 0.02f};
  static const float rumbleMagnitude[10] = {0.25f, 0.35f, 0.275f, 1, 0.25f, 0.25f, 0.95f, 0.35f, 0, 0.25f};
  static const float rumbleFreq[10] = {0, 0.6f, 0.7f, 1, 0.5f, 0.5f, 0.6f, 0.6f, 0, 0.5f};
  static const float rumblePull[10] = {1.25f, 1.5f, 1.55f, 0, -0.7f, -0.7f, -1.5f, 1.5f, -0.7f, -0.7f};
  static const float jolt[10] = {0, 1, 0.75f, 2, 1.3f, 1.3f, 2, 1, 0.075f, 1.3f};
  // The negative marker works in this table and the next two because their real values are never
  // below zero. It wouldn't work for steerInputMax or rumblePull, where negative entries are real
  // settings.
  static const int effectsLevel[10] = {-1, -1, -1, 4, 4, 4, 4, 4, 4, 1};     // -1: untouched
  static const float gain[10] = {-1, -1, -1, -1, 0.99f, 0.99f, 1, 1, 0.99f, 0.99f};
  static const float gripFactor[10] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 0.6f};
  static const float springCoefficient[10] = {0.5f, 0, 0.075f, 0, 0, 0, 0, 0, 0, 0};

  ffbThrottleFXOnSteerAxis.Set(throttleOnSteer[t]);
  ffbBrakeFXOnSteerAxis.Set(brakeOnSteer[t]);
  ffbSteerVibeFreqMult.Set(steerVibeFreq[t]);
  ffbSteerVibeZeroMagnitude.Set(steerVibeZero[t]);
  ffbSteerForceAverageWeight.Set(steerAverage[t]);
  ffbSteerForceExponent.Set(steerExponent[t]);
  ffbSteerForceInputMax.Set(steerInputMax[t]);
  ffbSteerForceOutputMax.Set(steerOutputMax[t]);
  ffbSteerForceGripWeight.Set(steerGripWeight[t]);
  ffbSteerUpdateThresh.Set(steerUpdate[t]);
  ffbSteerFrictionCoefficient.Set(steerCoefficient[t]);
  ffbSteerDamperCoefficient.Set(steerCoefficient[t]);
  ffbThrottleVibeFreqMult.Set(throttleVibeFreq[t]);
  ffbThrottleVibeZeroMagnitude.Set(throttleVibeZero[t]);
  ffbThrottleVibeUpdateThresh.Set(throttleUpdate[t]);
  ffbBrakeVibeFreqMult.Set(brakeVibeFreq[t]);
  ffbBrakeVibeZeroMagnitude.Set(brakeVibeZero[t]);
  ffbBrakeVibeUpdateThresh.Set(brakeUpdate[t]);
  ffbRumbleStripMagnitude.Set(rumbleMagnitude[t]);
  ffbRumbleStripFreqMult.Set(rumbleFreq[t]);
  ffbRumbleStripPullFactor.Set(rumblePull[t]);
  ffbJoltMagnitude.Set(jolt[t]);
  // Type 3, for example, sets the effects level to 4 but keeps the player's gain and grip factor.
  if (effectsLevel[t] >= 0) ffbEffectsLevel.Set(effectsLevel[t]);
  if (gain[t] >= 0) ffbGain.Set(gain[t]);
  if (gripFactor[t] >= 0) ffbSteerForceGripFactor.Set(gripFactor[t]);

  // From here on the values are the same for all device types, apart from the spring coefficient.
  ffbSteerVibeWaveType.Set(0);
  ffbThrottleVibeWaveType.Set(0);
  ffbBrakeVibeWaveType.Set(0);
  ffbRumbleStripWaveType.Set(0);
  ffbSteerVibeSlope.Set(0);
  ffbThrottleVibeSlope.Set(0);
  ffbBrakeVibeSlope.Set(0);
  ffbSteerFrictionSaturation.Set(1);
  ffbSteerDamperSaturation.Set(1);
  ffbRumbleStripUpdateThresh.Set(0.075f);
  for (int j = 0; j < CONTROLLER_COUNT; j++) {
    for (int a = 0; a < AXIS_COUNT; a++) {
      springCoefficientPos[j][a].Set(springCoefficient[t]);
      springCoefficientNeg[j][a].Set(springCoefficient[t]);
      springSaturationPos[j][a].Set(1);
      springSaturationNeg[j][a].Set(1);
    }
  }
}

// Difficulty 0 changes nothing, 1 to 4 write the full quick race setup, and 5 runs only the last
// three stores. Difficulty 3 gives race length 0.2 and 7 opponents.
void PlayerFile::ApplyQuickRaceDifficulty() {
  // An out-of-range value is replaced in the setting itself, so the profile then holds 0 and not
  // just this call.
  if (difficulty.value < 0 || difficulty.value > 5) difficulty.Set(0);
  int d = difficulty.value;
  if (d == 0) return;
  const int q = GAMETYPE_QUICKRACE;
  if (d <= 4) {
    static const float lengthBy[4] = {0.05f, 0.1f, 0.2f, 0.3f};
    static const int opponentsBy[4] = {3, 5, 7, 9};
    mechanicalFailures[q].Set(0);
    reconnaissance[q].Set(0);
    gridWalkthrough[q].Set(0);
    safetyCarThreshold[q].Set(1.0f);
    flagRules[q].Set(0);
    weather[q].Set(1);
    timeScaledWeather[q].Set(0);
    raceLaps[q].Set(3);
    raceTime[q].Set(32767);
    raceLength[q].Set(lengthBy[d - 1]);
    speedCompensation[q].Set(1);
    opponents[q].Set(opponentsBy[d - 1]);
    fuelConsumptionMultiplier[q].Set(0);
    tireWearMultiplier[q].Set(0);
    quickRaceStartPosition.Set(16);
  }
  // Difficulties 1 to 4 have already cleared these two, so the repeat matters for difficulty 5.
  reconnaissance[q].Set(0);
  gridWalkthrough[q].Set(0);
  settingsType.Set(GAMETYPE_QUICKRACE);
}

// Without controls, only the preset number is stored as 1 and no binding is touched. With them,
// the first connected controller wins over the second, and the keyboard is used when neither is
// connected.
void PlayerFile::ApplyBasicPresets(bool withControls) {
  if (withControls)
    ApplyBasicControls(firstControllerConnected ? 2 : secondControllerConnected ? 3 : 1, 0);
  else
    basicControls.Set(1);
  // Level 0 stays 0, which makes ApplyBasicDisplay skip its work. Any positive level is replaced
  // by objectDetail first, so this has to come before that call.
  if (basicDisplay.value > 0) basicDisplay.Set(objectDetail);
  ApplyForceFeedbackPreset();
  ApplyQuickRaceDifficulty();
  // Runs after the difficulty, so for basic rules 1 or 2 its quick race values win. Difficulty 2
  // asks for 5 opponents and length 0.1, but rules 1 on a grid of 16 then store 15 and 0.05.
  // Swapping the two calls would reverse that.
  ApplyBasicRules();
  ApplyBasicDisplay();
  ApplyBasicAudio();
}

}  // namespace ktrn
