/*
 * Shows the multiplayer settings as text beside their captions and lets the player change some of
 * them. Two text families share the helpers at the top: one reads the player file, the other asks
 * the lobby about the room selected in a list. In both, the constructor fills the value words by
 * id, Tick rebuilds valueText, and DrawContent draws the caption and then that value. The check
 * boxes, spin boxes and slider below work on the player file directly, and their displays are
 * rebuilt from the stored value.
 */
#include "screens/mpsettingtext.h"

#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/selectboxgizmo.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"

namespace ktrn {

namespace {

const char *const kAllowed[] = {"Allowed", "Disallowed"};
const char *const kMultipliers[] = {"Off", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"};
const char *const kFlagRules[] = {"None", "Black Only", "Full"};
const char *const kMechFail[] = {"Off", "Normal", "Time Scaled", "Season"};

// Appends in table order, because the position of a word in valueTexts is the setting value it
// stands for.
void FillTexts(Gizmo *g, const char *const *texts, int count) {
  for (int i = 0; i < count; i++) g->valueTexts.push_back(texts[i]);
}

// Fills the value list of a text of either family from its kind: aids, multipliers, flag
// rules or mechanical failures.
void FillByKind(Gizmo *g, bool aid, bool multiplier, bool flags, bool mech) {
  if (aid) FillTexts(g, kAllowed, 2);
  if (multiplier) FillTexts(g, kMultipliers, 8);
  if (flags) FillTexts(g, kFlagRules, 3);
  if (mech) FillTexts(g, kMechFail, 4);
}

// An index outside the list gives an empty string, which DrawSettingValue skips, so an unexpected
// value shows nothing instead of reading past the list.
std::string Listed(const Gizmo *g, int i) {
  return i >= 0 && i < (int)g->valueTexts.size() ? TranslateOption(g->valueTexts[i].c_str()) : "";
}

// Keeps a flag rule inside its three-word list: a stored 5 shows as "Full", a negative one as
// "None".
int Clamp02(int v) { return v < 0 ? 0 : v > 2 ? 2 : v; }

// Only 0 and 1 are taken from the word list and translated; larger values are formatted, so 3
// gives "3x" and not the list's "X3".
std::string MultiplierText(const Gizmo *g, int v) {
  if (v == 0 || v == 1) return Listed(g, v);
  char text[16];
  snprintf(text, sizeof text, "%dx", v);
  return text;
}

}  // namespace

// Draws the value centred vertically in the gizmo and widens the caller's bounds to take it in.
// With top 100, bottom 130 and a text height of 10, y is 110; a text at least as tall as the gizmo
// starts at its top. The bounds only ever grow here, so the extent already reported for the
// caption is kept.
int DrawSettingValue(Gizmo *g, const std::string &value, int &top, int &bottom, int &left, int &right) {
  if (value.empty() || !g->manager || !g->attributeSet) return 0;
  g->manager->SetFont(g->attributeSet->GetFont(1));
  int w = 0, h = 0;
  g->manager->MeasureText(value.c_str(), &w, &h, false);
  // A second anchor gives the value a place of its own beside the caption (which the first
  // anchor moves); without one the value starts at the first.
  const int ax = g->GetAnchorX(1) >= 0 ? g->GetAnchorX(1) : g->GetAnchorX(0);
  const int x = ax > g->left ? ax : g->left;
  const int y = g->bottom - g->top > h ? g->top + (g->bottom - g->top - h) / 2 : g->top;
  g->manager->DrawText(value.c_str(), y, y + h, x, false);
  if (y < top) top = y;
  if (y + h > bottom) bottom = y + h;
  if (x < left) left = x;
  if (x + w > right) right = x + w;
  return 0;
}

// Follows the same rule as MultiplierText, but writes the untranslated word into the caller's
// buffer.
void FormatMultiplier(char *out, int size, int value) {
  if (value == 0 || value == 1) snprintf(out, (size_t)size, "%s", kMultipliers[value]);
  else snprintf(out, (size_t)size, "%dx", value);
}

// Returns the untranslated word; the Tick methods translate it.
const char *WeatherText(int value) {
  static const char *const kWeather[] = {"Changeable", "Dry", "Raining", "Monsoon"};
  return value >= 0 && value <= 3 ? kWeather[value] : "...";
}

MultiplayerSettingText::MultiplayerSettingText(int textId) : TextGizmo(0, 0), id(textId) {
  FillByKind(this, id >= 556 && id <= 566, id == 571 || id == 572, id == 570, id == 573);
}

int MultiplayerSettingText::DrawContent(int &t, int &b, int &l, int &r) {
  TextGizmo::DrawContent(t, b, l, r);
  return DrawSettingValue(this, valueText, t, b, l, r);
}

int OnlineRulesText::DrawContent(int &t, int &b, int &l, int &r) {
  TextGizmo::DrawContent(t, b, l, r);
  return DrawSettingValue(this, valueText, t, b, l, r);
}

int MultiplayerSettingText::Tick() {
  const int m = GAMETYPE_MULTIPLAYER;
  char text[64];
  if (id >= 556 && id <= 566) {
    // The list starts with "Allowed", so an aid that is on maps to index 0. Id 556 asks for aid 0
    // and id 566 for aid 10.
    valueText = Listed(this, playerFile.IsDrivingAidOn(id - 556) ? 0 : 1);
  } else if (id == 567 || id == 568) {
    valueText = "---";
  } else if (id == 569) {
    snprintf(text, sizeof text, "%d%%", (int)playerFile.damageMultiplier.value);
    valueText = text;
  } else if (id == 570) {
    valueText = Listed(this, Clamp02(playerFile.flagRules[m].value));
  } else if (id == 571) {
    valueText = MultiplierText(this, playerFile.fuelConsumptionMultiplier[m].value);
  } else if (id == 572) {
    valueText = MultiplierText(this, playerFile.tireWearMultiplier[m].value);
  } else if (id == 573) {
    // Not clamped as the flag rules are: a value outside 0 to 3 leaves the text empty.
    valueText = Listed(this, playerFile.mechanicalFailures[m].value);
  } else if (id == 574) {
    snprintf(text, sizeof text, "%d", (int)playerFile.netDataRateMax.value);
    valueText = text;
  } else if (id == 575) {
    snprintf(text, sizeof text, "%d", (int)playerFile.opponents[m].value);
    valueText = text;
  } else if (id == 576) {
    valueText = TranslateOption(WeatherText(playerFile.weather[m].value));
  } else if (id == 577) {
    // The race length is stored as a fraction, so 0.5 shows as "50%"; the damage multiplier above
    // is printed as it is stored.
    snprintf(text, sizeof text, "%0.0f%%", playerFile.raceLength[m].value * 100.0f);
    valueText = text;
  }
  return 0;
}

OnlineRulesText::OnlineRulesText(int textId) : TextGizmo(0, 0), id(textId) {
  // Tyre wear comes before fuel here (586, 587), the reverse of 571 and 572 in the other family.
  FillByKind(this, id >= 590 && id <= 598, id == 586 || id == 587, id == 588, id == 589);
  // Until a room is chosen its rules are unknown: a dash beside the name, not nothing.
  valueText = "-";
}

int MultiplayerSettingText::Refresh() {
  RegisterWithScrollBox(this, 13);
  RegisterWithScrollBox(this, 14);
  return 0;
}

int OnlineRulesText::Refresh() {
  RegisterWithScrollBox(this, 13);
  RegisterWithScrollBox(this, 14);
  return 0;
}

// Works only while a lobby exists and gizmo 36 is a select box with a selected row. The room is
// looked up by name on each call, so a new selection shows at the next Tick.
int OnlineRulesText::Tick() {
  CINet *lobby = netComm.lobby;
  SelectBoxGizmo *list = manager ? dynamic_cast<SelectBoxGizmo *>(manager->GetUniqueGizmo(36)) : nullptr;
  if (!lobby || !list || list->GetSelectedIndex() < 0) return 0;  // no room: the text stays
  char room[128];
  SafeCopy(room, list->GetRowText(list->GetSelectedIndex()) ? list->GetRowText(list->GetSelectedIndex()) : "");
  // The lobby is asked by room name, which is the row's first column; the row is copied first
  // because the cut writes into the text.
  if (char *tab = strchr(room, '\t')) *tab = 0;
  // Maps each id to the aid number the lobby expects, in display order: 590 asks for aid 5, 598
  // for aid 0. Aid 6 has no text here.
  static const int kAids[] = {5, 8, 2, 7, 9, 4, 3, 1, 0};  // ids 590 to 598
  char text[64];
  switch (id) {
    case 582: {
      const int length = lobby->GetRoomRaceLength(room);
      // A length of zero means the race is counted in laps. Otherwise 125 shows as "2:05", the
      // precision padding the second part to two digits.
      if (length != 0) snprintf(text, sizeof text, "%d:%.02d", length / 60, length % 60);
      else snprintf(text, sizeof text, "%d %s", lobby->GetRoomRaceLaps(room), TranslateOption("laps"));
      valueText = text;
      break;
    }
    case 583: valueText = TranslateOption(lobby->GetRoomCollisions(room) ? "On" : "Off"); break;
    case 584:
      snprintf(text, sizeof text, "%d", lobby->GetRoomDataRate(room));
      valueText = text;
      break;
    case 585: valueText = TranslateOption(WeatherText(lobby->GetRoomWeather(room))); break;
    case 586: valueText = MultiplierText(this, lobby->GetRoomTyreWear(room)); break;
    case 587: valueText = MultiplierText(this, lobby->GetRoomFuelUsage(room)); break;
    case 588: valueText = Listed(this, Clamp02(lobby->GetRoomFlagRules(room))); break;
    case 589: valueText = Listed(this, lobby->GetRoomMechFails(room)); break;
    default:
      if (id >= 590 && id <= 598) valueText = Listed(this, lobby->GetRoomDrivingAssist(room, kAids[id - 590]) ? 0 : 1);
      break;
  }
  return 0;
}

// The state is inverted: a set bit, meaning the aid is allowed, gives state 0 and a clear bit
// gives 1.
void AllowedAidCheckBox::ShowState() {
  checkState = ((uint32_t)playerFile.multiAllowedAids.value & Bit()) ? 0 : 1;
  SetState(checkState);
}

int AllowedAidCheckBox::OnPressed() {
  // Flips this box's bit and leaves the other aids alone: with bit 4, a mask of 5 becomes 1, and 5
  // again on the next press.
  playerFile.multiAllowedAids.value = (int32_t)((uint32_t)playerFile.multiAllowedAids.value ^ Bit());
  ShowState();
  return 0;
}

// Inverted like the aid boxes: state 0 means the host is announced.
void MultiGameAnnounceSpinBox::ShowState() {
  checkState = playerFile.announceHost.value ? 0 : 1;
  SetState(checkState);
}

int MultiGameAnnounceSpinBox::OnPressed() {
  playerFile.announceHost.Set(playerFile.announceHost.value ? 0 : 1);
  ShowState();
  return 0;
}

MPFormationLapSpinBox::MPFormationLapSpinBox() : SpinBoxGizmo(0, false) {
  for (const char *t : {"Standing", "Rolling"}) valueTexts.push_back(t);
  // Must follow the filling of valueTexts, since the shown word is looked up there.
  UpdateValueText();
}

int MPFormationLapSpinBox::UpdateValueText() {
  const int v = playerFile.startMode.value;
  SetText(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : "");
  return 0;
}

void MPFormationLapSpinBox::Step(bool up) {
  const int v = playerFile.startMode.value + (up ? 1 : -1);
  // Stops at either end instead of wrapping: stepping up from 1 gives 2, which is stored as 1
  // again.
  playerFile.startMode.Set(v < 0 ? 0 : v > 1 ? 1 : v);
  UpdateValueText();
}

// Gives the slider the address of the player file's own field, the one UpdateValueText prints, so
// there is no copy to keep in step.
void *MPOpponentSlider::GetValuePointer() { return &playerFile.maxMPPlayers.value; }

int MPOpponentSlider::UpdateValueText() {
  char text[16];
  snprintf(text, sizeof text, "%d", (int)playerFile.maxMPPlayers.value);
  captions[1] = text;
  return 0;
}

MultiplayerLoadDelaySpinBox::MultiplayerLoadDelaySpinBox() : SpinBoxGizmo(0, false) {
  for (const char *t : {"Always", "Garage Only", "Safe Speed"}) valueTexts.push_back(t);
  // UpdateValueText translates the word itself before SetText, so the base class is told not to
  // translate it again.
  translateValue = false;
}

void MultiplayerLoadDelaySpinBox::OnPageShow() { SetDisabled(netComm.IsHost()); }

int MultiplayerLoadDelaySpinBox::UpdateValueText() {
  // A host sees "Always" whatever is stored; the stored choice is left untouched and shows again
  // once the player is not hosting.
  const int v = netComm.IsHost() ? 0 : playerFile.delayJoinLoading.value;
  SetText(TranslateOption(v >= 0 && v < (int)valueTexts.size() ? valueTexts[v].c_str() : ""));
  return 0;
}

void MultiplayerLoadDelaySpinBox::Step(bool up) {
  playerFile.delayJoinLoading.Set(playerFile.delayJoinLoading.value + (up ? 1 : -1));
  UpdateValueText();
}

MultiGameEnumerationTypeSpinBox::MultiGameEnumerationTypeSpinBox() : SpinBoxGizmo(0, false) {
  for (const char *t : {"LAN", "Internet"}) valueTexts.push_back(t);
  translateValue = false;
}

int MultiGameEnumerationTypeSpinBox::UpdateValueText() {
  // Anything other than 1 shows as "LAN", so this text is never empty for an unexpected value.
  SetText(TranslateOption(playerFile.multiplayerEnumType.value == 1 ? "Internet" : "LAN"));
  return 0;
}

void MultiGameEnumerationTypeSpinBox::Step(bool up) {
  playerFile.multiplayerEnumType.Set(playerFile.multiplayerEnumType.value + (up ? 1 : -1));
  UpdateValueText();
}

}  // namespace ktrn
