/*
 * These controls edit the race conditions held in playerFile, many of them with one value per game
 * type. CurrentModeIndex picks the value to show, a step or press changes and stores it, and the
 * display is rebuilt from the stored value. The mechanical failure and weather boxes bind to their
 * setting again on each tick, so a change of game type reaches them while the page is open.
 * StartQuickRace copies the quick race choices into the race weekend's values and then starts the
 * session.
 */
#include "screens/raceconditions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/crand.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "screens/appguimanager.h"
#include "screens/settingspinbox.h"
#include "shell/game.h"

namespace ktrn {

namespace {

// An index without a text gives "", so a stored value beyond the list shows as blank.
const char *ValueText(const Gizmo *g, int i) {
  return i >= 0 && i < (int)g->valueTexts.size() ? g->valueTexts[i].c_str() : "";
}

// Sets both members together, so that the stored check and the gizmo's state cannot drift apart.
void ShowCheck(CheckBoxGizmo *box, int s) {
  box->checkState = s;
  box->SetState(s);
}

}  // namespace

// A game type out of range falls back to index 0, which keeps the per-mode arrays from being read
// outside their bounds.
int CurrentModeIndex() {
  const int m = playerFile.settingsType.value;
  return m >= 0 && m < GAMETYPE_COUNT ? m : 0;
}

// ---- RunSessionCheckBox ----

RunSessionCheckBox::RunSessionCheckBox(int sessionId) : id(sessionId) {
  switch (id) {
    case 1: setting = &playerFile.runPractice1; break;
    case 2: setting = &playerFile.runPractice2; break;
    case 3: setting = &playerFile.runQualify; break;
    case 4: setting = &playerFile.runQualify2; break;
    case 5: setting = &playerFile.runWarmup; break;
    default: break;
  }
}

int RunSessionCheckBox::Refresh() {
  CheckBoxGizmo::Refresh();
  valueTexts = {"No", "Yes", ""};
  return 0;
}

// State 0 means on and 1 means off. Outside race weekends and multiplayer the box shows 4 whatever
// is stored, and OnPress ignores presses there.
void RunSessionCheckBox::Update() {
  if (!setting) return;
  const int type = playerFile.settingsType.value;
  if (type != GAMETYPE_RACEWEEKEND && type != GAMETYPE_MULTIPLAYER)
    ShowCheck(this, 4);
  else
    ShowCheck(this, setting->value ? 0 : 1);
}

void RunSessionCheckBox::OnPageShow() {
  Refresh();
  Update();
}

int RunSessionCheckBox::OnPress() {
  if (!setting) return 0;
  const int type = playerFile.settingsType.value;
  if (type != GAMETYPE_RACEWEEKEND && type != GAMETYPE_MULTIPLAYER) return 0;
  setting->Set(setting->value ? 0 : 1);
  Update();
  return 0;
}

// ---- MechFailureSpinBox ----

MechFailureSpinBox::MechFailureSpinBox() : SpinBoxGizmo(0, false) {
  translateValue = false;
  valueTexts = {"Off", "Normal", "Time Scaled", "Season"};
}

// The pointer is taken anew because the current game type decides which array element it must lead
// to.
int MechFailureSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  shownGameType = playerFile.settingsType.value;
  setting = &playerFile.mechanicalFailures[CurrentModeIndex()];
  SetText(ValueText(this, setting->value));
  return 0;
}

int MechFailureSpinBox::UpdateValueText() {
  if (setting) SetText(ValueText(this, setting->value));
  return 0;
}

int MechFailureSpinBox::Tick() {
  SpinBoxGizmo::Tick();
  if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP) SetDisabled(true);
  Refresh();
  return 0;
}

void MechFailureSpinBox::Step(bool up) {
  if (!setting) Refresh();
  int v = setting->value + (up ? 1 : -1);
  // Stepping stays within "Off" to "Time Scaled". "Season" (3) can be shown but not reached: from
  // 3, up gives 4 and down gives 2, and both end at 2.
  if (v < 0) v = 0;
  if (v > 2) v = 2;
  setting->Set(v);
  // One choice serves all the listed modes. The championship is left out, so setting the rule for
  // single races does not alter it.
  for (int m : {GAMETYPE_QUICKRACE, GAMETYPE_PRACTICE, GAMETYPE_RACEWEEKEND, GAMETYPE_MULTIPLAYER, GAMETYPE_TIMETRIAL})
    playerFile.mechanicalFailures[m].Set(v);
  ResetOptionPreset(PRESET_RULES);
  Refresh();
}

// ---- RaceCondWeatherSpinBox ----

RaceCondWeatherSpinBox::RaceCondWeatherSpinBox() : SpinBoxGizmo(0, false) {
  translateValue = false;
  valueTexts = {"Changeable", "Dry", "Raining", "Monsoon"};
}

int RaceCondWeatherSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  setting = &playerFile.weather[CurrentModeIndex()];
  shownGameType = playerFile.settingsType.value;
  SetText(ValueText(this, setting->value));
  return 0;
}

int RaceCondWeatherSpinBox::UpdateValueText() {
  if (setting) SetText(ValueText(this, setting->value));
  return 0;
}

int RaceCondWeatherSpinBox::Tick() {
  SpinBoxGizmo::Tick();
  Refresh();
  return 0;
}

void RaceCondWeatherSpinBox::Step(bool up) {
  // No element is bound before the first Refresh, so a step that comes earlier binds it here.
  if (!setting) Refresh();
  int v = setting->value + (up ? stepUp : -stepDown);
  if (v < minValue) v = minValue;
  if (v > maxValue) v = maxValue;
  setting->Set(v);
  Refresh();
}

// ---- WetnessSlider ----

WetnessSlider::WetnessSlider() : ValueSliderGizmo(0.0f, 11.0f) { integerValue = true; }

// Dry maps to 0 and changeable to 11, the two ends of the slider. Any other weather shows the rain
// intensity in tenths: 0.3 gives 3. Rounding matters, as a product just below a whole number would
// otherwise lose a step.
int WetnessSlider::ValueFromWeather() {
  const int w = playerFile.weather[CurrentModeIndex()].value;
  if (w == 1) return 0;
  if (w == 0) return 11;
  return (int)std::lround(playerFile.rainIntensity.value * 10.0f);
}

void WetnessSlider::OnPageShow() {
  SetInputEnabled(game.phase != PHASE_RUN);
  value = ValueFromWeather();
}

// The slider position is stored as two settings: 7 becomes weather 2 with intensity 0.7 and reads
// "70%", 11 becomes weather 0, and 0 becomes weather 1. At either end the stored intensity is left
// alone.
int WetnessSlider::UpdateValueText() {
  IntSetting &weather = playerFile.weather[CurrentModeIndex()];
  int wanted;
  if (value >= 1 && value <= 10) {
    wanted = 2;
    weather.Set(2);
    playerFile.rainIntensity.Set((float)value / 10.0f);
  } else if (value == 11) {
    wanted = 0;
    weather.Set(0);
  } else {
    wanted = 1;
    weather.Set(1);
  }
  // A weather the profile's range does not allow shows what was stored instead.
  if (weather.value != wanted) value = ValueFromWeather();
  // The text is made after the value may have been put back, so it matches what is stored.
  char text[16];
  if (value >= 1 && value <= 10)
    SafeFormat(text, sizeof text, "%d%%", value * 10);
  else
    SafeCopy(text, value == 11 ? "CHANGEABLE" : "NONE");
  captions[1] = text;
  return 0;
}

// ---- TimeScaledWeatherCheckBox ----

TimeScaledWeatherCheckBox::TimeScaledWeatherCheckBox(int index) : typeIndex(index) {
  if (index == 769) setting = &playerFile.timeScaledWeather[GAMETYPE_QUICKRACE];
  if (index == 770) setting = &playerFile.timeScaledWeather[GAMETYPE_CHAMPIONSHIP];
  if (index == 771) setting = &playerFile.timeScaledWeather[GAMETYPE_MULTIPLAYER];
}

// The value shown is the current mode's, which is not necessarily the one that setting points to.
// A disabled box still tells on from off, by states 4 and 5.
void TimeScaledWeatherCheckBox::Update() {
  const bool on = playerFile.timeScaledWeather[CurrentModeIndex()].value != 0;
  if (disabled)
    ShowCheck(this, on ? 4 : 5);
  else
    ShowCheck(this, on ? 0 : 1);
}

void TimeScaledWeatherCheckBox::OnPageShow() {
  // The race has been left for its monitor pages: the session's weather runs already.
  bool off = options.inMenus;
  // Type 769 writes the quick race value and its copies, never the championship's, so it is
  // switched off while a championship is current.
  if (typeIndex == 769 && playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP) off = true;
  SetDisabled(off);
  Update();
}

int TimeScaledWeatherCheckBox::OnPress() {
  if (disabled || !setting) return 0;
  setting->Set(setting->value ? 0 : 1);
  // Update reads the current mode's value, so without these copies a press during practice, a race
  // weekend or a time trial would not show.
  if (typeIndex == 769)
    for (int m : {GAMETYPE_PRACTICE, GAMETYPE_RACEWEEKEND, GAMETYPE_TIMETRIAL})
      playerFile.timeScaledWeather[m].Set(setting->value);
  Update();
  return 0;
}

// ---- StartHourSpinBox and TimeOfDaySpinBox ----

StartHourSpinBox::StartHourSpinBox() : SpinBoxGizmo(0, false) { translateValue = false; }

int StartHourSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  valueTexts = {":00"};
  UpdateValueText();
  return 0;
}

int StartHourSpinBox::UpdateValueText() {
  char text[32];
  // Hour 14 reads "14:00" where the dictionary leaves ":00" as it is.
  SafeFormat(text, sizeof text, "%d%s", playerFile.raceStartHour.value, dictionary.Translate(":00"));
  SetText(text);
  return 0;
}

void StartHourSpinBox::Step(bool up) {
  int v = playerFile.raceStartHour.value + (up ? stepUp : -stepDown);
  if (v < minValue) v = minValue;
  if (v > maxValue) v = maxValue;
  playerFile.raceStartHour.Set(v);
  UpdateValueText();
}

TimeOfDaySpinBox::TimeOfDaySpinBox() : SpinBoxGizmo(0, false) {
  valueTexts = {"Day", "Dusk", "Night", "Morning"};
}

int TimeOfDaySpinBox::UpdateValueText() {
  // A missing or out-of-range setting shows the first text, "Day", without changing what is
  // stored.
  const int v = setting && *setting >= minValue && *setting <= maxValue ? *setting : 0;
  SetText(dictionary.Translate(ValueText(this, v)));
  return 0;
}

void TimeOfDaySpinBox::Step(bool up) {
  if (!setting) return;
  int v = *setting + (up ? stepUp : -stepDown);
  *setting = v < minValue ? minValue : v > maxValue ? maxValue : v;
  UpdateValueText();
}

// The track's vehicle count includes the player, so "20" allows 19 opponents. The track can lower
// the setting's own maximum but not raise it, and a result below the minimum is ignored, as is a
// failed lookup.
int QROpponentsText::MaxOpponents() {
  const IntSetting &s = playerFile.opponents[GAMETYPE_QUICKRACE];
  int limit = s.max;
  char text[32];
  if (trackDatabase.GetRaceValue(text, sizeof text, "Max Vehicles", nullptr) == 0) {
    const int n = atoi(text) - 1;
    if (n >= s.min && n < limit) limit = n;
  }
  return limit;
}

int QROpponentsText::UpdateValueText() {
  char text[16];
  SafeFormat(text, sizeof text, "%d", playerFile.opponents[GAMETYPE_QUICKRACE].value);
  SetText(text);
  return 0;
}

void QROpponentsText::Step(bool up) {
  IntSetting &s = playerFile.opponents[GAMETYPE_QUICKRACE];
  int v = s.value + (up ? 1 : -1);
  // At least one car to race against.
  if (v < 1) v = 1;
  // Applied after the lower bound, so the limit wins if it is below 1.
  const int limit = MaxOpponents();
  if (v > limit) v = limit;
  s.Set(v);
  UpdateValueText();
}

// ---- The quick race ----

void StartQuickRace() {
  playerFile.displayTrackStats.Set(0);
  // The values below are written to the race weekend's elements, which must be complete before
  // SetGameType makes them current. With practice, qualifying and warm-up off, the race is the one
  // session left to run.
  playerFile.settingsType.Set(GAMETYPE_RACEWEEKEND);
  playerFile.runQualify.Set(0);
  playerFile.runQualify2.Set(0);
  playerFile.runPractice1.Set(0);
  playerFile.runPractice2.Set(0);
  playerFile.runWarmup.Set(0);
  playerFile.weather[GAMETYPE_RACEWEEKEND].Set(1);
  playerFile.raceLength[GAMETYPE_RACEWEEKEND].Set(0.1f);
  // The field the player chose on the page, no more than the track takes.
  int n = playerFile.opponents[GAMETYPE_QUICKRACE].value;
  const int limit = QROpponentsText::MaxOpponents();
  if (n > limit) n = limit;
  playerFile.opponents[GAMETYPE_RACEWEEKEND].Set(n);
  const int half = n / 2;
  // Ten opponents give a half of 5 and a start position of 5 plus a remainder of 0 to 4, so 5 to
  // 9. With one opponent the half is 0, which cannot be a divisor, and the position is n itself.
  playerFile.quickRaceStartPosition.Set(half > 0 ? half + CRand() % half : n);
  // The mode's values become the current ones the session reads.
  playerFile.SetGameType(GAMETYPE_RACEWEEKEND);
  frontEndState = FRONTEND_OUTCOME_START;
}

int JustRaceButton::OnReleased() {
  StartQuickRace();
  return 1;
}

}  // namespace ktrn
