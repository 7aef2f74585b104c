/*
 * Puts the difficulty, AI, rules, unit, time and camera options on the menu pages. Many controls
 * hold a pointer into playerFile, change the setting in Step or on a slider move, and turn the
 * stored value back into text in UpdateValueText. Some write while they show: the difficulty and
 * rules boxes apply their preset in Refresh, and the aggression box and damage slider raise a
 * value that lies below the floor set by the difficulty and the game database. Controls that serve
 * several purposes tell them apart by their type name in gizmoTypeTable.
 */
#include "screens/gameoptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "screens/gizmotypetable.h"

namespace ktrn {

namespace {

const char *TextOf(const Gizmo *g, int i) { return i >= 0 && i < (int)g->valueTexts.size() ? g->valueTexts[i].c_str() : ""; }

// A number read from a node's value; false when there is no node.
bool NodeNumber(const DataTreeNode *node, float *out) {
  if (!node || !node->GetValue()) return false;
  *out = (float)strtod(node->GetValue(), nullptr);
  return true;
}

// On false, out keeps what the caller put there; the strength slider relies on this for its
// default of 70.
bool DatabaseNumber(const char *name, float *out) {
  return playerFile.gameDatabase && NodeNumber(playerFile.gameDatabase->Find(name), out);
}

// An index outside the table or an entry without a name gives "", which matches none of the names
// compared below and keeps null away from strcmp.
const char *NameOf(int index) {
  return index >= 0 && index < GIZMO_TYPE_COUNT && gizmoTypeTable[index].name ? gizmoTypeTable[index].name : "";
}

}  // namespace

// With the aid off the box is disabled and shows its first text, whatever the setting holds. The
// setting is not changed, so its own text returns with the aid.
int DrivingAidLimitedSpinBox::UpdateValueText() {
  const bool on = playerFile.IsDrivingAidOn(aid);
  SetDisabled(!on);
  if (on) ShowValue();
  else SetText(TranslateOption(TextOf(this, 0)));
  return 0;
}

const char *OnlineServerFile(int difficultyType) {
  static const char *const kFiles[] = {"ARCADE_SERVER.txt", "SEMIPRO_SERVER.txt", "SIM_SERVER.txt"};
  // Types outside 0 to 2 take the nearest file: -1 gives ARCADE_SERVER.txt and 5 gives
  // SIM_SERVER.txt.
  return kFiles[difficultyType < 0 ? 0 : difficultyType > 2 ? 2 : difficultyType];
}

GameOptDifficultySpinBox::GameOptDifficultySpinBox()
    : SpinBoxGizmo(0, false), difficultyValue(&playerFile.difficultyType.value) {
  for (const char *t : {"Novice", "Semi-Pro", "Simulation"}) valueTexts.push_back(TranslateOption(t));
  translateValue = false;
}

// Applies the difficulty as well as showing it. SetDifficulty comes first and the next steps read
// *difficultyValue again, so the server file and the text follow the type the profile then holds.
int GameOptDifficultySpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  playerFile.SetDifficulty(*difficultyValue);
  shownDifficulty = *difficultyValue;
  playerFile.onlineServer.Set(OnlineServerFile(*difficultyValue));
  SetText(TextOf(this, *difficultyValue));
  hwInput.ApplyAxisSettings();
  hwInput.LoadBindings();
  playerFile.ComputeDrivingAids();
  playerFile.ApplyDifficultyAI();
  return 0;
}

int GameOptDifficultySpinBox::UpdateValueText() {
  // Another control, such as a RealismButton, can change the type; the difference from
  // shownDifficulty then brings on the whole refresh.
  if (*difficultyValue != shownDifficulty) Refresh();
  SetDisabled(InSessionPhase());
  return 0;
}

void GameOptDifficultySpinBox::Step(bool up) {
  const int v = *difficultyValue + (up ? 1 : -1);
  playerFile.difficultyType.Set(v < 0 ? 0 : v > 2 ? 2 : v);
  // The server file follows the type the profile keeps (a pinned type keeps its file).
  playerFile.onlineServer.Set(OnlineServerFile(*difficultyValue));
  Refresh();
}

int RealismButton::OnReleased() {
  const char *name = NameOf(typeIndex);
  if (strcmp(name, "App_Button_Arcade") == 0) playerFile.SetDifficulty(0);
  else if (strcmp(name, "App_Button_Simulation") == 0) playerFile.SetDifficulty(2);
  else if (strcmp(name, "App_Button_Pro") == 0) playerFile.SetDifficulty(1);
  return 0;
}

int DifficultyButton::OnReleased() {
  static const char *const kNames[] = {"App_Button_Easy", "App_Button_Med", "App_Button_Hard", "App_Button_Ace"};
  const char *name = NameOf(typeIndex);
  for (int i = 0; i < 4; i++) {
    if (strcmp(name, kNames[i]) != 0) continue;
    // Stores 1 to 4, "App_Button_Hard" giving 3. The strength, aggression and damage sliders store
    // 0 when pressed, which none of these buttons does.
    playerFile.difficulty.Set(i + 1);
    playerFile.ApplyQuickRaceDifficulty();
  }
  return 0;
}

int ModeDisplay::Tick() {
  const int t = playerFile.difficultyType.value;
  checkState = t == 0 ? 0 : t == 1 ? 1 : 2;
  SetState(checkState);
  return 0;
}

// A level reaches up to and including its bound: 0.8 is above 0.7 and within 0.85, so it is level
// 2. Above 2.0 no level fits and 0, the "Custom" text, is returned.
int AggressionLevel(float x) {
  if (x <= 0.7f) return 1;
  if (x <= 0.85f) return 2;
  if (x <= 1.0f) return 3;
  if (x <= 1.3f) return 4;
  if (x <= 2.0f) return 5;
  return 0;
}

// Gives the upper bound of the level's band, so AggressionLevel turns it back into the same level;
// a change to one function needs the same change in the other. A level outside 1 to 5 gives 1.0.
float AggressionValue(int level) {
  static const float kValues[] = {1.0f, 0.7f, 0.85f, 1.0f, 1.3f, 2.0f};
  return level >= 1 && level <= 5 ? kValues[level] : 1.0f;
}

AIAggressionSpinBox::AIAggressionSpinBox(int index) : SettingSpinBox(index), aggressionValue(&playerFile.aiRealism.value) {
  minValue = 1;
  maxValue = 5;
  valueTexts.clear();
  for (const char *t : {"Custom", "Timid", "Clean", "Real", "Angry", "Psychotic"}) valueTexts.push_back(t);
}

int AIAggressionSpinBox::UpdateValueText() {
  // The limit is the highest of the setting's minimum, the difficulty's number and the database's.
  // With 0.0, 0.85 and 0.7 it is 0.85, so a stored 0.7 is raised to 0.85 and shows as "Clean". A
  // limit above the maximum is cut to the maximum.
  FloatSetting &s = playerFile.aiRealism;
  float limit = s.min, v = 0.0f;
  if (NodeNumber(playerFile.GetDifficultyNode("AIAggression"), &v) && v > limit) limit = v;
  if (DatabaseNumber("AIRealism", &v) && v > limit) limit = v;
  if (s.value < limit) s.value = limit < s.max ? limit : s.max;
  s.Set(s.value);
  aggressionLevel = AggressionLevel(s.value);
  SetText(TextOf(this, aggressionLevel));
  return 0;
}

void AIAggressionSpinBox::Step(bool up) {
  int level = AggressionLevel(*aggressionValue) + (up ? 1 : -1);
  // From 1.2, which is level 4, up stores 2.0 and down stores 1.0. From "Custom" (0) both
  // directions end at level 1, 0.7.
  level = level < 1 ? 1 : level > 5 ? 5 : level;
  playerFile.aiRealism.Set(AggressionValue(level));
  UpdateValueText();
}

AIStrengthSpinBox::AIStrengthSpinBox(int index) : SettingSpinBox(index), strengthValue(&playerFile.aiDriverStrength.value) {
  minValue = 0;
  maxValue = 2;
  valueTexts.clear();
  for (const char *t : {"Standard", "Advanced", "Professional"}) valueTexts.push_back(t);
}

int AIStrengthSpinBox::UpdateValueText() {
  // Strengths other than 90 and 100 count as "Standard": 95 shows that text, and a step up from it
  // stores 90.
  strengthLevel = *strengthValue == 90 ? 1 : *strengthValue == 100 ? 2 : 0;
  SetText(TextOf(this, strengthLevel));
  return 0;
}

void AIStrengthSpinBox::Step(bool up) {
  int level = (*strengthValue == 90 ? 1 : *strengthValue == 100 ? 2 : 0) + (up ? 1 : -1);
  level = level < 0 ? 0 : level > 2 ? 2 : level;
  playerFile.aiDriverStrength.Set(80 + 10 * level);
  UpdateValueText();
}

void *GameOptAIDriverStrengthSlider::GetValuePointer() { return &playerFile.aiDriverStrength.value; }

int GameOptAIDriverStrengthSlider::OnPressed() {
  playerFile.difficulty.Set(0);
  return 0;
}

int GameOptAIDriverStrengthSlider::UpdateValueText() {
  // The floor starts at 70, is replaced by the difficulty's number, raised by the database's and
  // held within 70 to 120: 60 and 85 give 85. It moves the slider's minimum and leaves the stored
  // strength alone, unlike the damage slider below.
  float floor = 70.0f, v = 0.0f;
  if (NodeNumber(playerFile.GetDifficultyNode("AIStrength"), &v)) floor = v;
  float top = 70.0f;
  DatabaseNumber("AIStrength", &top);
  if (top > floor) floor = top;
  minValue = floor < 70.0f ? 70.0f : floor > 120.0f ? 120.0f : floor;
  char text[16];
  snprintf(text, sizeof text, "%d%%", (int)playerFile.aiDriverStrength.value);
  captions[1] = text;
  return 0;
}

void *GameOptAIDriverAggressionSlider::GetValuePointer() { return &playerFile.aiRealism.value; }

void GameOptAIDriverAggressionSlider::OnPositionChanged() {
  const int length = TrackLength();
  // Maps the position linearly onto the range: with limits 0.5 and 1.5, position 25 of 100 gives
  // 0.75. A track of 5 units or less stores nothing, which also rules out a division by zero.
  if (length > 5) playerFile.aiRealism.value = minValue + (maxValue - minValue) * (float)position / (float)length;
}

int GameOptAIDriverAggressionSlider::OnPressed() {
  playerFile.difficulty.Set(0);
  return 0;
}

int GameOptAIDriverAggressionSlider::Refresh() {
  ValueSliderGizmo::Refresh();
  RegisterWithScrollBox(this, 10);
  return 0;
}

int GameOptAIDriverAggressionSlider::UpdateValueText() {
  char text[16];
  // Adding 0.5 before the cast rounds to the nearest percent: 0.856 shows as 86%.
  snprintf(text, sizeof text, "%d%%", (int)(playerFile.aiRealism.value * 100.0f + 0.5f));
  captions[1] = text;
  return 0;
}

void *GameOptDamageMultiplierSlider::GetValuePointer() { return &playerFile.damageMultiplier.value; }

void GameOptDamageMultiplierSlider::OnPageShow() {
  ValueSliderGizmo::OnPageShow();
  SetInputEnabled(!InSessionPhase());
}

int GameOptDamageMultiplierSlider::OnPressed() {
  playerFile.difficulty.Set(0);
  return 0;
}

int GameOptDamageMultiplierSlider::Refresh() {
  ValueSliderGizmo::Refresh();
  RegisterWithScrollBox(this, 10);
  RegisterWithScrollBox(this, 11);
  return 0;
}

int GameOptDamageMultiplierSlider::UpdateValueText() {
  IntSetting &s = playerFile.damageMultiplier;
  float floor = (float)s.min, v = 0.0f;
  // The difficulty's number replaces the setting's minimum even when it is lower, while the
  // database's can just raise it: 50 and 30 give 50, and a stored 20 then becomes 50.
  if (NodeNumber(playerFile.GetDifficultyNode("Damage"), &v)) floor = v;
  if (DatabaseNumber("Damage", &v) && v > floor) floor = v;
  minValue = floor;
  if ((float)s.value < floor) {
    // A floor beyond the setting's maximum is cut to that maximum before it is stored.
    const float bounded = floor > (float)s.max ? (float)s.max : floor;
    s.Set((int32_t)bounded);
  }
  char text[16];
  snprintf(text, sizeof text, "%d%%", (int)s.value);
  captions[1] = text;
  return 0;
}

GameOptBasicRulesSpinBox::GameOptBasicRulesSpinBox() : SpinBoxGizmo(0, false), presetValue(&playerFile.basicRules.value) {
  for (const char *t : {"Custom", "Casual", "Season"}) valueTexts.push_back(t);
}

int GameOptBasicRulesSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  shownSettingsType = playerFile.settingsType.value;
  SetText(TextOf(this, *presetValue));
  playerFile.ApplyBasicRules();
  return 0;
}

void GameOptBasicRulesSpinBox::Step(bool up) {
  const int v = *presetValue + (up ? 1 : -1);
  // A step from "Custom" goes to "Casual" either way, and stepping can't bring "Custom" back.
  playerFile.basicRules.Set(v > 0 ? (v < 2 ? v : 2) : 1);
  Refresh();
}

int GameOptFuelUsageSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  if (settingValue == &playerFile.fuelConsumptionMultiplier[GAMETYPE_PRACTICE].value) RegisterWithScrollBox(this, 12);
  lockedInRace = true;
  return 0;
}

int GameOptFuelUsageSpinBox::UpdateValueText() {
  if (!settingValue) return 0;
  SetText(TextOf(this, *settingValue));
  SetDisabled(playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP);
  return 0;
}

// Championship is in neither this list nor the tire wear one, so the copy does not touch its
// multiplier. Practice is left out here, race weekend there.
void GameOptFuelUsageSpinBox::CopyToGroups(int value) {
  for (int m : {GAMETYPE_QUICKRACE, GAMETYPE_RACEWEEKEND, GAMETYPE_MULTIPLAYER, GAMETYPE_TIMETRIAL})
    playerFile.fuelConsumptionMultiplier[m].Set(value);
}

void GameOptTireWearSpinBox::CopyToGroups(int value) {
  for (int m : {GAMETYPE_QUICKRACE, GAMETYPE_PRACTICE, GAMETYPE_MULTIPLAYER, GAMETYPE_TIMETRIAL})
    playerFile.tireWearMultiplier[m].Set(value);
}

void GameOptFuelUsageSpinBox::Step(bool up) {
  if (!settingValue) return;
  StepAndClamp(up);
  CopyToGroups(*settingValue);
  ResetOptionPreset(PRESET_RULES);
}

RaceLengthSlider::RaceLengthSlider(int index) : SettingSlider(index) {
  minValue = 0.01f;
  maxValue = 0.3f;
  integerValue = false;
  // The type name picks the length to edit, and ShareLength tests this pointer later to know which
  // one it was.
  length = strcmp(NameOf(index), "APP_Slider_Endurance_RaceLength") == 0 ? &playerFile.enduranceRaceLength
                                                                        : &playerFile.raceLength[GAMETYPE_RACEWEEKEND];
}

int RaceLengthSlider::OnPressed() {
  ResetOptionPreset(PRESET_RULES);
  return 0;
}

int RaceLengthSlider::Refresh() {
  ValueSliderGizmo::Refresh();
  RegisterWithScrollBox(this, 12);
  return 0;
}

int RaceLengthSlider::UpdateValueText() {
  captions[1].clear();
  return 0;
}

// The race weekend length also goes to the current and practice modes, while an endurance length
// stays on its own. The race weekend is written again so that its length, too, passes through Set.
void RaceLengthSlider::ShareLength() {
  if (length != &playerFile.raceLength[GAMETYPE_RACEWEEKEND]) return;
  const float v = length->value;
  for (int m : {GAMETYPE_CURRENT, GAMETYPE_PRACTICE, GAMETYPE_RACEWEEKEND}) playerFile.raceLength[m].Set(v);
}

void RaceLengthSlider::OnPositionChanged() {
  // The base class has to move the value first; sharing before it would copy the old length.
  SettingSlider::OnPositionChanged();
  ShareLength();
}

bool RaceLengthSlider::OnChars(const uint16_t *codes, int count) {
  const bool seen = SettingSlider::OnChars(codes, count);
  if (seen) ShareLength();
  return seen;
}

namespace {

// The mode the rules pages edit for a mode: a race weekend for the modes they cannot edit.
int EditedMode(int t) {
  return t == GAMETYPE_CURRENT || t == GAMETYPE_QUICKRACE || t == GAMETYPE_REPLAY ? GAMETYPE_RACEWEEKEND : t;
}

}  // namespace

GameOptGameModeSelectSpinBox::GameOptGameModeSelectSpinBox() : SpinBoxGizmo(2, false) {}

int GameOptGameModeSelectSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  valueTexts.clear();
  for (const char *t : {"CURRENT", "TEST DAY", "QUICKRACE", "RACE", "CHAMPIONSHIP", "MULTIPLAYER", "TIME TRIAL",
                        "DRIVING SCHOOL", "REPLAY PLAYBACK"})
    valueTexts.push_back(t);
  // Shown, not written: the menus refresh every page at start-up. The row's name stays its own.
  SetText(TextOf(this, EditedMode(playerFile.settingsType.value)));
  // Remembers the stored mode, not the edited one on show: a quick race shows the race weekend's
  // text but is kept as quick race, so UpdateValueText sees no change.
  shownMode = playerFile.settingsType.value;
  return 0;
}

int GameOptGameModeSelectSpinBox::UpdateValueText() {
  if (playerFile.settingsType.value != shownMode) Refresh();
  return 0;
}

void GameOptGameModeSelectSpinBox::Step(bool up) {
  // The cycle of the four modes whose settings the pages edit.
  static const int kUp[] = {GAMETYPE_PRACTICE, GAMETYPE_MULTIPLAYER, GAMETYPE_CHAMPIONSHIP, GAMETYPE_RACEWEEKEND};
  const int t = playerFile.settingsType.value;
  int next = GAMETYPE_RACEWEEKEND;
  // Adding 3 modulo 4 is one place back, so down from practice (0) gives 3, race weekend. A mode
  // outside the four goes to race weekend.
  for (int i = 0; i < 4; i++)
    if (kUp[i] == t) next = kUp[(i + (up ? 1 : 3)) % 4];
  playerFile.settingsType.Set(next);
  stepped = true;
  SetText(TextOf(this, playerFile.settingsType.value));
  shownMode = playerFile.settingsType.value;
}

void GameOptGameModeSelectSpinBox::OnPageHide() {
  // A stepped mode stays in the profile and is remembered for the next visit; without a step the
  // mode from before the page is put back. The -1 afterwards keeps a second hide from restoring it
  // again.
  if (stepped) savedMode = playerFile.settingsType.value;
  else if (entryMode >= 0) playerFile.settingsType.Set(entryMode);
  entryMode = -1;
}

void GameOptGameModeSelectSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  entryMode = playerFile.settingsType.value;
  stepped = false;
  // Until a step has been remembered, the page edits the mode the player came from, or race
  // weekend for one it can't edit. Coming from a quick race, the profile holds race weekend while
  // the page is up, and an unstepped hide returns it to quick race.
  const int mode = savedMode >= 0 ? savedMode : EditedMode(entryMode);
  if (mode != entryMode) playerFile.settingsType.Set(mode);
  Refresh();
}

GameOptUnitsSpinBox::GameOptUnitsSpinBox() : SpinBoxGizmo(0, false), unitsValue(&playerFile.measurementUnits.value) {
  for (const char *t : {"Metric", "Imperial"}) valueTexts.push_back(t);
}

int GameOptUnitsSpinBox::Refresh() {
  SpinBoxGizmo::Refresh();
  RegisterWithScrollBox(this, 6);
  shownSettingsType = playerFile.settingsType.value;
  shownUnits = *unitsValue;
  SetText(TextOf(this, *unitsValue));
  return 0;
}

int GameOptUnitsSpinBox::UpdateValueText() {
  if (playerFile.settingsType.value != shownSettingsType || *unitsValue != shownUnits) Refresh();
  return 0;
}

void GameOptUnitsSpinBox::Step(bool up) {
  const int v = *unitsValue + (up ? 1 : -1);
  playerFile.measurementUnits.Set(v < 0 ? 0 : v > 1 ? 1 : v);
  // BuildUnitTexts gets no argument, so the unit system the profile kept is stored in the garage
  // ahead of it.
  garage.unitSystem = *unitsValue;
  garage.BuildUnitTexts();
  playerFile.basicDisplay.Set(0);
  Refresh();
}

OptionListSpinBox::OptionListSpinBox(int index) : SpinBoxGizmo(0, false), typeIndex(index) {
  translateValue = false;
  if (strcmp(NameOf(index), "APP_Spinbox_GameOpt_Race_Distance") == 0) lockedInRace = true;
}

void OptionListSpinBox::ShowFlag() {
  const int v = flagValue ? *flagValue : 0;
  SetText(TranslateOption(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : ""));
}

// Binds the box to a setting by its type name: first is the text for a flag of 0, second for 1. A
// name that matches none adds two empty texts.
void OptionListSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  const char *name = NameOf(typeIndex);
  const char *first = "", *second = "";
  bool wide = false;
  // In a multiplayer session both texts of the two driver boxes are the same, so the fixed answer
  // shows whatever the flag holds, and the box is disabled.
  const bool session = playerFile.settingsType.value == GAMETYPE_MULTIPLAYER && netComm.IsMultiplayer();
  if (strcmp(name, "APP_SpinBox_GameOpt_KPH_or_MPH") == 0) {
    flagValue = &playerFile.speedUnits.value, first = "MPH", second = "KPH", wide = true;
  } else if (strcmp(name, "APP_SpinBox_Wheel_Type") == 0) {
    flagValue = &playerFile.highDetailWheels.value, first = "Wheel A", second = "Wheel B";
  } else if (strcmp(name, "APP_SpinBox_Circuit") == 0) {
    flagValue = &playerFile.circuit.value, first = "N\xFCrburgring GP", second = "N\xFCrburgring Sprint";
  } else if (strcmp(name, "APP_Spinbox_GameOpt_Race_Distance") == 0) {
    flagValue = &playerFile.raceDistanceInLaps.value, first = "Time", second = "Laps", wide = true;
  } else if (strcmp(name, "APP_SpinBox_StartingDriver") == 0) {
    flagValue = &playerFile.startingDriver.value, first = "Driver 1", second = session ? "Driver 1" : "Driver 2";
    SetDisabled(session);
  } else if (strcmp(name, "APP_SpinBox_AIControlsDriver2") == 0) {
    flagValue = &playerFile.aiControlsDriver2.value, first = "Player", second = session ? "Player" : "AI";
    SetDisabled(session);
  }
  valueTexts.push_back(first);
  valueTexts.push_back(second);
  // Only the first two texts are shown: a page shown again adds its pair after them.
  if (valueTexts.size() > 2) valueTexts[1] = second;
  if (wide) RegisterWithScrollBox(this, 6);
  ShowFlag();
}

void OptionListSpinBox::Step(bool up) {
  (void)up;
  // A flag has two values, so both directions flip it.
  if (!flagValue) return;
  *flagValue = *flagValue ? 0 : 1;
  const char *name = NameOf(typeIndex);
  if (flagValue == &playerFile.raceDistanceInLaps.value) playerFile.raceDistanceInLaps.Set(*flagValue);
  // The track file, its description and the AI file have to name the same layout, so they are
  // written together: a flag of 1 puts SPNuerburgring in all three.
  if (strcmp(name, "APP_SpinBox_Circuit") == 0) {
    const char *v = *flagValue ? "SPNuerburgring" : "GPNuerburgring";
    char text[128];
    snprintf(text, sizeof text, "GAMEDATA\\LOCATIONS\\Nuerburgring\\%s.TRK", v);
    playerFile.trackFile.Set(text);
    playerFile.trackDescription.Set(v);
    snprintf(text, sizeof text, "GAMEDATA\\LOCATIONS\\Nuerburgring\\%s.AIW", v);
    playerFile.aiDatabaseFile.Set(text);
  }
  if (strcmp(name, "APP_SpinBox_GameOpt_KPH_or_MPH") == 0) playerFile.basicDisplay.Set(0);
  ShowFlag();
}

void *GameOptOpponentsSpinBox::GetValuePointer() { return &playerFile.opponents[GAMETYPE_RACEWEEKEND].value; }

int GameOptOpponentsSpinBox::UpdateValueText() {
  int limit = 15;
  char text[32];
  if (trackDatabase.GetRaceValue(text, sizeof text, "Max Vehicles", nullptr) == 0) {
    // One place is the player's: 12 vehicles leave 11 opponents, while 20 would give 19 and the
    // limit stays at 15. It is also 15 when the lookup fails.
    const int n = atoi(text) - 1;
    if (n < limit) limit = n;
  }
  maxValue = (float)limit;
  snprintf(text, sizeof text, "%d", (int)playerFile.opponents[GAMETYPE_RACEWEEKEND].value);
  captions[1] = text;
  return 0;
}

// The count the player sets is the quick race's too; only a move of the slider writes it.
void GameOptOpponentsSpinBox::ShareCount() {
  const int v = playerFile.opponents[GAMETYPE_RACEWEEKEND].value;
  playerFile.opponents[GAMETYPE_QUICKRACE].Set(v);
  playerFile.opponents[GAMETYPE_RACEWEEKEND].Set(v);
}

void GameOptOpponentsSpinBox::OnPositionChanged() {
  ValueSliderGizmo::OnPositionChanged();
  ShareCount();
}

bool GameOptOpponentsSpinBox::OnChars(const uint16_t *codes, int count) {
  const bool seen = ValueSliderGizmo::OnChars(codes, count);
  if (seen) ShareCount();
  return seen;
}

GameOptQRStartPosSpinBox::GameOptQRStartPosSpinBox() : ValueSliderGizmo(0.0f, 16.0f) {
  integerValue = true;
  for (const char *t : {"Random", "Season", "Last"}) valueTexts.push_back(t);
}

void *GameOptQRStartPosSpinBox::GetValuePointer() { return &playerFile.quickRaceStartPosition.value; }

int GameOptQRStartPosSpinBox::UpdateValueText() {
  SetInputEnabled(!playerFile.runQualify.value && !playerFile.runQualify2.value);
  // A reference, so a negative position is corrected in the profile itself.
  int32_t &v = playerFile.quickRaceStartPosition.value;
  if (v < 0) v = 0;
  char text[16];
  // 17 is tested ahead of the comparison with the opponents, which would otherwise show it as
  // "Last". With 11 opponents, 11 shows as a number and 12 as "Last".
  if (v == 0) captions[1] = "Random";
  else if (v == 17) captions[1] = "Season";
  else if (v > playerFile.opponents[GAMETYPE_RACEWEEKEND].value) captions[1] = "Last";
  else {
    snprintf(text, sizeof text, "%d", (int)v);
    captions[1] = text;
  }
  return 0;
}

SpinboxLightingAccelerationGizmo::SpinboxLightingAccelerationGizmo(int index) : SettingSpinBox(index) { Refresh(); }

// The constructor calls this to set scaleValue, which OnPageShow reads. The index returns to 0
// here, and OnPageShow is what finds it from the profile.
int SpinboxLightingAccelerationGizmo::Refresh() {
  SpinBoxGizmo::Refresh();
  scaleValue = &playerFile.timeScaleFactor.value;
  scaleIndex = 0;
  scaleMax = 4;
  valueTexts.clear();
  for (const char *t : {"Custom", "RealTime", "2x", "10x", "60x"}) valueTexts.push_back(t);
  translateValue = false;
  return 0;
}

namespace {
const float kScaleFactors[] = {1.0f, 1.0f, 2.0f, 10.0f, 60.0f};
}

void SpinboxLightingAccelerationGizmo::ShowIndex() { SetText(TranslateOption(TextOf(this, scaleIndex))); }

void SpinboxLightingAccelerationGizmo::OnPageShow() {
  scaleIndex = 0;
  // Entries 0 and 1 hold the same factor, so the search leaves out 0 and 1.0 shows as "RealTime".
  // A factor such as 5.0 matches nothing and stays "Custom".
  for (int n = 4; n >= 1; n--)
    if (*scaleValue == kScaleFactors[n]) {
      scaleIndex = n;
      break;
    }
  ShowIndex();
  SetDisabled(InSessionPhase());
}

void SpinboxLightingAccelerationGizmo::Step(bool up) {
  scaleIndex += up ? 1 : -1;
  // From "Custom" both directions lead to "RealTime", as 0 - 1 is raised to 1.
  scaleIndex = scaleIndex < 1 ? 1 : scaleIndex > scaleMax ? scaleMax : scaleIndex;
  playerFile.timeScaleFactor.Set(kScaleFactors[scaleIndex]);
  ShowIndex();
}

int TimeAccelCheckBox::Tick() {
  SetVisible(playerFile.settingsType.value != GAMETYPE_MULTIPLAYER);
  checkState = timeScale == 1.0 ? 1 : 0;
  SetState(checkState);
  return 0;
}

int TimeAccelCheckBox::OnPressed() {
  // Uses the same test as Tick: at a scale of exactly 1.0 it asks for preset 1, and from another
  // scale for preset 0. Tick then sets the new state in the same call.
  vidMan.SetTimeScalePreset(timeScale == 1.0 ? 1 : 0);
  return Tick();
}

int RandomCameraCheckBox::Tick() {
  // Inverted: state 0 while automatic switching runs.
  checkState = camMan.autoSwitch ? 0 : 1;
  SetState(checkState);
  return 0;
}

int RandomCameraCheckBox::OnPressed() {
  if (camMan.autoSwitch) camMan.autoSwitch = false;
  else camMan.StartAutoSwitch(1, 15);
  return Tick();
}

int QualifyingCameraCheckBox::Tick() {
  // State 0 is the "on" picture, as for the other camera boxes.
  checkState = camMan.followEvents ? 0 : 1;
  SetState(checkState);
  return 0;
}

int QualifyingCameraCheckBox::OnPressed() {
  camMan.followEvents = !camMan.followEvents;
  return Tick();
}

}  // namespace ktrn
