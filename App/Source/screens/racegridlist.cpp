/*
 * Turns the ordered slots and their scoring records into tab-separated list rows, and lets the
 * user act on the car behind a row. Each tick the field is listed by position, formatted, and
 * compared with the rows on screen, which are replaced only when something differs. Every car's
 * row carries its slot index as text, and a press reads it back to place the penalty box, move the
 * camera or choose a player to kick. While a detail slot is set, the same list shows that car's
 * laps instead. The check boxes act by flipping switches the grid reads on its next tick, and the
 * gizmos find one another by unique index, so a lookup may come back null.
 */
#include "screens/racegridlist.h"

#include "screens/championship.h"
#include "screens/multiplayersession.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/sessionsimulator.h"
#include "gui/guimanager.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/netcomm.h"
#include "presentation/camman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "screens/appguimanager.h"
#include "screens/championship.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

int RaceGridList::categoryFilter = 0;
int RaceGridList::carTextSwitch = 0;

namespace {

const char kNoGap[] = "--:--.---";

bool InUse(const Slot &s) { return s.GetControl() != CONTROL_NONE; }

const char *CarText(const Slot &s) { return RaceGridList::carTextSwitch ? s.description : s.team; }

// Any current driver other than 1 counts as the first driver, so an odd value cannot index outside
// the two names.
const char *DriverName(const Slot &s) {
  const int d = s.currentDriver == 1 ? 1 : 0;
  return s.drivers[d].name;
}

// A time as a player reads it: "1:23.456", or "23.456" under a minute when `bare`.
void MinutesSeconds(float t, char *out, size_t size, const char *sign = "", bool bare = false) {
  // The whole minutes are taken off first, and the seconds are padded to two digits: 65.2 gives 1
  // minute and 5.2 seconds, written "1:05.200".
  const int minutes = (int)(t / 60.0f);
  const double seconds = (double)(t - 60.0f * (float)minutes);
  if (bare && minutes == 0)
    SafeFormat(out, size, "%s%.3f", sign, seconds);
  else
    SafeFormat(out, size, "%s%d:%06.3f", sign, minutes, seconds);
}

// A front-end text: the dictionary's translation.
const char *Tr(const char *key) { return dictionary.Translate(key); }

}  // namespace

// Returns null as long as there is no GUI manager, so callers have to test the result.
Gizmo *FindUniqueGizmo(int index) { return appGui ? appGui->GetUniqueGizmo(index) : nullptr; }

// Rounds to whole units: 50 kg reads "50kg", or "110lbs" when the units setting is nonzero.
void FormatPenalty(float kg, char *out, size_t size) {
  if (playerFile.measurementUnits.value != 0)
    SafeFormat(out, size, "%.0flbs", (double)(kg * 2.2f));
  else
    SafeFormat(out, size, "%.0fkg", (double)kg);
}

// The category filter is shared by all grids, so making any one of them resets it for the others
// too. The car-text switch keeps its value.
RaceGridList::RaceGridList(int gridKind, int gridAlignment) : kind(gridKind) {
  alignment = (uint8_t)gridAlignment;
  categoryFilter = 0;
}

// The names here must keep the number and order of the field tables in FormatRow, kind by kind, or
// the headings stand over the wrong columns.
std::string RaceGridList::Heading() const {
  const bool race = game.sessionKind == SESSION_RACE;
  const char *time = race ? "Time" : "Best Lap";
  // In a race the last column holds either best laps or an average speed, and its heading has to
  // change with the same two settings that FormatGap reads.
  const char *gap = race ? (bestTimes ? "Best Lap" : playerFile.speedUnits.value ? "km/h" : "mph") : "Gap";
  const char *car = carTextSwitch ? "Car" : "Team";
  std::vector<const char *> names;
  switch (kind) {
    case GRID_MINI: names = {"Pos", "Driver", "Class", time}; break;
    case GRID_ENDURANCE: names = {"Pos", "Driver", "Class", "Q1", "Q2", "Points", time, gap}; break;
    case GRID_ADMIN:
      if (playerFile.settingsType.value == GAMETYPE_TIMETRIAL)
        names = {"Pos", "Driver", "Class", "Sector 1", "Sector 2", "Laps", time, gap};
      else
        names = {"Pos", "Driver", "Class", "Ballast", "Sector 1", "Sector 2", time, gap};
      break;
    default: names = {"Pos", "Driver", "Class", car, "Laps", time, gap}; break;
  }
  std::string text;
  for (size_t i = 0; i < names.size(); i++) {
    if (i) text += '\t';
    text += names[i];
  }
  return text;
}

void RaceGridList::OnPageShow() {
  ClearRows();
  detailSlot = -1;
  bestTimes = 0;
  SetHeading(Heading());
  // The placeholder row has empty data, so RowSlot gives -1 for it and a press finds no car. The
  // first update from the slots replaces it.
  if (netComm.IsMultiplayer()) AddRow(Tr("Loading Grid..."), nullptr, "", "", false);
}

int RaceGridList::Refresh() {
  SelectBoxGizmo::Refresh();
  UpdateRows(true);
  return 0;
}

// Runs in one of two modes. With a detail slot set, the lap list is rebuilt every tick so that new
// laps appear; otherwise the heading is renewed along with the rows, since the session and the
// switches may have changed.
int RaceGridList::Tick() {
  if (frontEndState == FRONTEND_OUTCOME_START) return 0;
  if (detailSlot >= 0) {
    BuildLapList();
    return 0;
  }
  SetHeading(Heading());
  UpdateRows(false);
  // The column is the last one counted from 0: 6 of the standard grid's seven, 7 of the endurance
  // grid's eight. The sort has to follow UpdateRows, which lists the cars by position.
  if (bestTimes) SortRows(2, playerFile.enduranceEvent.value ? 7 : 6);
  return 0;
}

// Accepts only a complete number within the slot range: "7" gives 7, while an empty text, "7x" or
// "-2" gives -1.
int RaceGridList::RowSlot(int row) const {
  const char *data = row >= 0 && row < RowCount() && GetRow(row) ? GetRow(row)->data.c_str() : "";
  if (!*data) return -1;
  char *end = nullptr;
  const long v = strtol(data, &end, 10);
  return *end == 0 && v >= 0 && v < FIELD_SLOT_COUNT ? (int)v : -1;
}

// On the administration grid, or in a lap list, a press brings up the penalty box beside the row;
// on the others it points the camera at the car. A row without a valid slot hides the box instead.
void RaceGridList::PressRow(int row) {
  const int s = RowSlot(row);
  if (kind == GRID_ADMIN || detailSlot >= 0) {
    auto *penalty = static_cast<PenaltySpinBox *>(FindUniqueGizmo(GRID_UNIQUE_PENALTY));
    if (penalty) {
      if (s >= 0) {
        const int y = rowHeight * row + top + rowsTop;
        // Offset moves by a distance, so the box's present top is subtracted: from 150 to a row at
        // 184 it moves 34. The move comes before SetSlot, which makes the box visible.
        penalty->Offset(0, y - penalty->top);
        penalty->SetSlot(s);
      } else {
        penalty->SetVisible(false);
      }
    }
  } else if (s >= 0 && InUse(slots[s])) {
    camMan.SetFocusVehicle(s);
  }
  if (s >= 0 && netComm.HostIsDedicated()) {
    if (auto *kick = dynamic_cast<MultiplayerKickPlayerButton *>(FindUniqueGizmo(GRID_UNIQUE_KICK)))
      kick->Choose(s, DriverName(slots[s]));
  }
}

int RaceGridList::OnPress() {
  SelectBoxGizmo::OnPress();
  const int row = GetSelectedIndex();
  if (row >= 0) PressRow(row);
  return 0;
}

// Works as a toggle: in a lap list it returns to the field, and on a field row it opens that car's
// laps. The administration grid always takes the first branch, so it never opens a lap list from
// here.
int RaceGridList::OnRightPress() {
  if (kind == GRID_ADMIN || detailSlot >= 0) {
    detailSlot = -1;
    ClearRows();
    UpdateRows(true);
    return 0;
  }
  int x = 0, y = 0;
  if (manager) manager->GetMousePos(&x, &y);
  const int row = RowAtY(y);
  const int s = RowSlot(row);
  if (s < 0) return 0;
  // The detail slot is still -1 at this point, so PressRow takes its camera branch. Setting it
  // first would bring up the penalty box instead.
  if (kind == GRID_STANDARD) PressRow(row);
  const Slot &car = slots[s];
  if (InUse(car) && car.scoring.laps >= 1 && car.GetControl() != CONTROL_GHOST) {
    detailSlot = s;
    BuildLapList();
  }
  return 0;
}

// The placeholder is written first and stays wherever no later branch has a value, such as a car
// without a timed lap or one that has not finished the race.
void RaceGridList::FormatGap(const Slot &car, char *out, size_t size) const {
  SafeCopy(out, kNoGap, size - 1);
  const VehicleScoring &sc = car.scoring;
  if (game.sessionKind >= SESSION_TESTDAY && game.sessionKind < SESSION_RACE) {
    if (sc.finishStatus == FINISH_DISQUALIFIED) {
      out[0] = 0;
      return;
    }
    // The reference is the car in overall first place, even while the list is filtered to one
    // category.
    const Slot *leader = nullptr;
    for (int i = 0; i < FIELD_SLOT_COUNT && !leader; i++) {
      const Slot *s = dynMan.order[i];
      if (s && InUse(*s) && s->scoring.position == 1) leader = s;
    }
    if (leader && sc.bestLap > 0.0f && leader->scoring.bestLap > 0.0f) {
      // A best lap of 84.9 against the leader's 83.4 gives "+1.500". The sign is written
      // separately because the minutes split expects a positive time.
      const float gap = sc.bestLap - leader->scoring.bestLap;
      MinutesSeconds(gap < 0.0f ? -gap : gap, out, size, gap < 0.0f ? "-" : "+", true);
    }
  } else if (game.sessionKind == SESSION_RACE) {
    if (bestTimes) {
      // Two-digit minutes: the list sorts this column as text.
      if (sc.bestLap > 0.0f) {
        const int minutes = (int)(sc.bestLap / 60.0f);
        SafeFormat(out, size, "%02d:%06.3f", minutes, (double)(sc.bestLap - 60.0f * (float)minutes));
      }
    } else if (sc.finishStatus == FINISH_FINISHED && sc.finishTime > 0.0f) {
      // The average is the distance covered over the finish time: 10 laps of 5000 m in 1000 s make
      // 50 m/s, shown as 180.00 km/h or 111.85 mph.
      const float metresPerSecond = (float)sc.laps * aiDatabase.lapLength / sc.finishTime;
      const float speed = playerFile.speedUnits.value ? metresPerSecond * 0.001f * 3600.0f
                                                      : metresPerSecond * 0.000621371f * 3600.0f;
      SafeFormat(out, size, "%6.2f", (double)speed);
    }
  }
}

// Fills all the fields first and then joins those the list's kind shows. The row argument is the
// car's index in dynMan's order, which FormatStandingsCell needs, and not its position or its line
// in the list.
void RaceGridList::FormatRow(Slot &car, int row, std::string &text, std::string &font) {
  char f[GRID_FIELDS][GRID_FIELD_CHARS + 1] = {};
  const VehicleScoring &sc = car.scoring;
  const bool hotLap = IsHotLapSession();
  const bool ghost = hotLap && IsHotLapGhostSlot(car.slotIndex);
  if (hotLap && ghost)
    SafeCopy(f[0], Tr("TTG"));
  else if (hotLap && car.GetControl() == CONTROL_PLAYER)
    SafeCopy(f[0], Tr("TTP"));
  else
    SafeFormat(f[0], sizeof f[0], "%d", categoryFilter ? sc.classPosition : sc.position);
  if (netComm.IsMultiplayer() && car.driverCount == 2)
    SafeFormat(f[1], sizeof f[1], "*%s", DriverName(car));
  else
    SafeCopy(f[1], DriverName(car));
  SafeCopy(f[2], car.categoryValue);
  // Uses the same 1 kg threshold as PenaltySpinBox::Penalty, so the token mass of a car without a
  // penalty reads as zero.
  FormatPenalty(car.vehicle.addedMass >= 1.0f ? car.vehicle.addedMass : 0.0f, f[3], sizeof f[3]);
  dynMan.FormatStandingsCell(row, f[4], sizeof f[4], 1);
  dynMan.FormatStandingsCell(row, f[5], sizeof f[5], 2);
  float points = 0.0f;
  for (int k = 0; k < 3; k++) {
    const int p = sc.quarterPositions[k];
    if (p < 0)
      SafeCopy(f[6 + k], "-");
    else
      SafeFormat(f[6 + k], sizeof f[6 + k], "%d", p);
    points += GetSeasonPoints(p, k + 1);
  }
  // The fourth position counts toward the points but has no field of its own.
  points += GetSeasonPoints(sc.quarterPositions[3], 0);
  SafeFormat(f[9], sizeof f[9], "%.1f", (double)points);
  SafeCopy(f[10], CarText(car));
  int laps = sc.laps < 0 ? 0 : sc.laps;
  // Unless cars may keep driving after the finish, extra laps are not shown: after 12 laps in a
  // 10-lap race the field reads 10.
  if (game.sessionKind == SESSION_RACE && playerFile.keepDrivingAfterFinish.value == 0 &&
      steward.GetRaceLaps() > 0 && laps > steward.GetRaceLaps())
    laps = steward.GetRaceLaps();
  SafeFormat(f[11], sizeof f[11], "%d", laps);
  // The time cell also returns a code, which picks the row's font further down.
  const int timing = dynMan.FormatStandingsCell(row, f[12], sizeof f[12], 0);
  FormatGap(car, f[13], sizeof f[13]);

  // Each table lists field numbers in column order and ends with -1, which stops the joining loop.
  // A change here needs the matching change in Heading.
  static const int kStandard[] = {0, 1, 2, 10, 11, 12, 13, -1};
  static const int kMini[] = {0, 1, 2, 12, -1};
  static const int kEndurance[] = {0, 1, 2, 6, 7, 9, 12, 13, -1};
  static const int kAdminTimeTrial[] = {0, 1, 2, 4, 5, 11, 12, 13, -1};
  static const int kAdmin[] = {0, 1, 2, 3, 4, 5, 12, 13, -1};
  const int *shown = kStandard;
  if (kind == GRID_MINI) shown = kMini;
  if (kind == GRID_ENDURANCE) shown = kEndurance;
  if (kind == GRID_ADMIN)
    shown = playerFile.settingsType.value == GAMETYPE_TIMETRIAL ? kAdminTimeTrial : kAdmin;
  text.clear();
  for (int i = 0; shown[i] >= 0; i++) {
    if (i) text += '\t';
    // An empty field keeps its column: the row skips empty pieces.
    text += f[shown[i]][0] ? f[shown[i]] : " ";
  }
  // A ghost's font wins over the timing code. Without either, the name stays empty, which
  // UpdateRows treats the same as a row that has no font.
  const char *name = nullptr;
  if (ghost)
    name = GetFont2Name();
  else if (timing == 1)
    name = GetFont3Name();
  else if (timing == 2)
    name = GetFont1Name();
  else if (timing == 3)
    name = GetFont2Name();
  font = name ? name : "";
}

// Looks for the car at each position in turn, so the rows come out sorted without a sort. A
// position gives at most one row, hence the caller's array needs FIELD_SLOT_COUNT entries; if two
// cars share a position, the first in dynMan's order is taken.
void RaceGridList::ListRows(GridRow *rows, int *count) {
  *count = 0;
  for (int p = 1; p <= FIELD_SLOT_COUNT; p++) {
    Slot *found = nullptr;
    int row = -1;
    for (int i = 0; i < FIELD_SLOT_COUNT; i++) {
      Slot *s = dynMan.order[i];
      if (!s) continue;
      const int pos = categoryFilter ? s->scoring.classPosition : s->scoring.position;
      if (pos != p) continue;
      // Class positions repeat between categories, so the search must go on past a car of another
      // category that holds the same number.
      if (categoryFilter && s->categoryIndex != categoryFilter) continue;
      found = s;
      row = i;
      break;
    }
    if (!found || !InUse(*found)) continue;
    if (IsHotLapGhostSlot(found->slotIndex)) continue;
    // A car without a timed lap has nothing to be ranked by in the best-lap view, so it is left
    // out.
    if (bestTimes && game.sessionKind == SESSION_RACE && found->scoring.bestLap <= 0.0f) continue;
    GridRow &r = rows[(*count)++];
    FormatRow(*found, row, r.text, r.font);
    char data[16];
    SafeFormat(data, sizeof data, "%d", found->slotIndex);
    r.data = data;
  }
}

void RaceGridList::UpdateRows(bool force) {
  GridRow rows[FIELD_SLOT_COUNT];
  int count = 0;
  ListRows(rows, &count);
  // Counts are compared first, then text and font row by row. Leaving equal rows alone also
  // preserves the user's scrolling, because KeepPlayerInView runs only after a rebuild.
  if (!force && count == RowCount()) {
    bool same = true;
    for (int i = 0; i < count && same; i++) {
      const char *font = GetRowFont(i);
      same = strcmp(GetRowText(i), rows[i].text.c_str()) == 0 &&
             CompareNoCase(font ? font : "", rows[i].font.c_str()) == 0;
    }
    if (same) return;
  }
  ClearRows();
  for (int i = 0; i < count; i++) AddRow(rows[i].text.c_str(), nullptr, rows[i].font.c_str(), rows[i].data.c_str(), false);
  KeepPlayerInView();
}

void RaceGridList::KeepPlayerInView() {
  const Slot *player = dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr;
  if (!player) return;
  int row = -1;
  for (int i = 0; i < RowCount() && row < 0; i++)
    if (RowSlot(i) == player->slotIndex) row = i;
  // The layout is brought up to date before visibleRows is read, since the rows may have just been
  // replaced.
  UpdateLayout();
  if (row < 0 || visibleRows < 1) return;
  // The least scroll that shows the row: a field longer than the list keeps the player in it.
  if (row < firstVisibleRow) firstVisibleRow = row;
  else if (row >= firstVisibleRow + visibleRows) firstVisibleRow = row - visibleRows + 1;
  else return;
  UpdateLayout();
  ThumbFromRows();
}

// Replaces the field with one row per recorded lap of the detail car. Tick calls it repeatedly, so
// it checks the car each time and falls back to the field once the car has left or its laps are
// gone.
void RaceGridList::BuildLapList() {
  if (detailSlot < 0 || detailSlot >= FIELD_SLOT_COUNT) return;
  const Slot &car = slots[detailSlot];
  const VehicleScoring &sc = car.scoring;
  if (!InUse(car) || sc.laps < 1 || car.GetControl() == CONTROL_GHOST) {
    detailSlot = -1;
    UpdateRows(true);
    return;
  }
  ClearRows();
  SetHeading(kind == GRID_MINI ? "Driver\tClass\tLap Time" : "Lap\tDriver\tClass\tCar\tLap\tLap Time\tTo Best");
  const bool hotLap = IsHotLapSession();
  // The lap count can exceed what the record holds, so the loop stops at the capacity.
  const int laps = sc.laps < sc.lapCapacity ? sc.laps : sc.lapCapacity;
  int selected = -1;
  for (int lap = 0; lap < laps; lap++) {
    char f[7][GRID_FIELD_CHARS + 1] = {};
    if (hotLap)
      SafeCopy(f[0], lap == 0 ? Tr("TTP") : " ");
    else
      SafeFormat(f[0], sizeof f[0], "%d", lap + 1);
    // Name, class and car appear on the first lap only; the later rows hold a space to keep their
    // columns.
    if (lap == 0) {
      SafeCopy(f[1], DriverName(car));
      SafeCopy(f[2], car.categoryValue);
      SafeCopy(f[3], CarText(car));
    } else {
      SafeCopy(f[1], " ");
      SafeCopy(f[2], " ");
      SafeCopy(f[3], " ");
    }
    SafeFormat(f[4], sizeof f[4], "%d", lap + 1);
    const float t = sc.GetLapTime(lap);
    if (t > 0.0f) {
      const int m = (int)(t / 60.0f);
      SafeFormat(f[5], sizeof f[5], "%d:%06.3f", m, (double)(t - 60.0f * (float)m));
    } else {
      SafeCopy(f[5], kNoGap);
    }
    if (t > 0.0f && sc.bestLap > 0.0f) {
      const float d = t - sc.bestLap;
      const float a = d < 0.0f ? -d : d;
      const int m = (int)(a / 60.0f);
      SafeFormat(f[6], sizeof f[6], "%s%d:%06.3f", d >= 0.0f ? "+" : "-", m, (double)(a - 60.0f * (float)m));
      // Remembers the first lap that equals the best time exactly, to be selected once the rows
      // exist.
      if (d == 0.0f && selected < 0) selected = lap;
    } else {
      SafeCopy(f[6], kNoGap);
    }
    std::string text;
    if (kind == GRID_MINI) {
      text = std::string(f[1]) + '\t' + f[2] + '\t' + f[5];
    } else {
      for (int i = 0; i < 7; i++) {
        if (i) text += '\t';
        text += f[i];
      }
    }
    // Every lap row carries the same slot, so a press on any of them reaches this car.
    char data[16];
    SafeFormat(data, sizeof data, "%d", detailSlot);
    AddRow(text.c_str(), nullptr, "", data, false);
  }
  if (selected >= 0) SelectRow(selected + 1, false);
}

// Steps the simulator until it reports the end or the step limit is hit, optionally drawing the
// GUI in between. A race that all cars have finished then leads to the career's result page, if
// there is one.
void RaceGridList::RunSessionToEnd(bool draw) {
  // The GUI frames run between the steps reach the pages' buttons again: a second fast-forward
  // from inside the first would simulate the same session twice.
  static bool running = false;
  if (running) return;
  running = true;
  SessionSimulator simulator;
  sound.StopAll();
  // The simulator counts from the session's start: what is left runs up to the session's end.
  const float start = steward.phaseStart < FLT_MAX ? steward.phaseStart : steward.GetSessionTime();
  // FLT_MAX marks a bound that is not set. With a start of 600 and an end of 4200 the length is
  // 3600; without an end it stays FLT_MAX.
  const float length = steward.phaseEnd < FLT_MAX ? steward.phaseEnd - start : FLT_MAX;
  GuiManager *gui = manager;
  // The flag stays 0 while the steps run and is set to 1 again at the end, so an early return
  // added between would leave both it and the running guard wrong.
  if (gui) gui->appFlag = 0;
  bool flag = false;
  // A week of 45 s steps at most, whatever the cars do.
  for (int i = 0; i < 20000 && simulator.Step(&flag, length); ++i) {
    // Messages are pumped on every step, drawn or not, so the window keeps responding during a
    // long run.
    osMan.PumpMessages();
    if (draw && gui) {
      gui->Update();
      gui->Draw(true);
    }
  }
  if (game.sessionKind == SESSION_RACE && steward.AllVehiclesFinished() && gui) {
    char page[128];
    if (careerProgress.GetResultPage(page, sizeof page, true) && page[0]) gui->GoToPage(page, false);
  }
  if (gui) gui->appFlag = 1;
  running = false;
}

// ---- PenaltySpinBox ----

PenaltySpinBox::PenaltySpinBox() : SpinBoxGizmo(0, false) {}

float PenaltySpinBox::Penalty() const {
  if (slot < 0 || slot >= FIELD_SLOT_COUNT) return 0.0f;
  const float m = slots[slot].vehicle.addedMass;
  // A car without a penalty carries a token 0.1 kg.
  return m >= 1.0f ? m : 0.0f;
}

// Hides the box when no car is chosen or a race is on, and otherwise shows the car's present
// penalty.
void PenaltySpinBox::ShowText() {
  if (slot < 0 || game.sessionKind == SESSION_RACE) {
    SetVisible(false);
    return;
  }
  char text[32];
  FormatPenalty(Penalty(), text, sizeof text);
  SetText(text);
}

int PenaltySpinBox::UpdateValueText() {
  ShowText();
  return 0;
}

void PenaltySpinBox::SetSlot(int index) {
  if (index < 0 || index >= FIELD_SLOT_COUNT) return;
  slot = index;
  SetVisible(true);
  ShowText();
  // Steps only mark a change. The host sends the penalties when another row is picked or the page
  // closes, so four presses on one car cost one message.
  if (netComm.IsHost() && changed) {
    netComm.SendPenalties();
    changed = false;
  }
}

void PenaltySpinBox::Step(bool up) {
  if (slot < 0) return;
  // Starts from Penalty(), which reads the token mass as 0, so the first step up gives 5 and not
  // 5.1. The result is held to 0..100 kg.
  float v = Penalty() + (up ? 5.0f : -5.0f);
  if (v < 0.0f) v = 0.0f;
  if (v > 100.0f) v = 100.0f;
  slots[slot].vehicle.SetWeightPenalty(v);
  changed = true;
  ShowText();
}

void PenaltySpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  SetVisible(false);
}

void PenaltySpinBox::OnPageHide() {
  if (netComm.IsHost() && changed) netComm.SendPenalties();
  // Cleared on clients as well, so no old change carries over to the next page.
  changed = false;
}

int PenaltySpinBox::Tick() {
  SpinBoxGizmo::Tick();
  // The session can become a race while the box is open, so this is checked every tick.
  if (game.sessionKind == SESSION_RACE) SetVisible(false);
  return 0;
}

// ---- The check boxes ----

namespace {

// The endurance setting decides which of the two result grids is meant. The cast is unchecked, so
// both indexes must belong to a RaceGridList.
RaceGridList *PostRaceGrid() {
  return static_cast<RaceGridList *>(
      FindUniqueGizmo(playerFile.enduranceEvent.value ? GRID_UNIQUE_POST_ENDURANCE : GRID_UNIQUE_POST_RACE));
}

void ShowCheck(CheckBoxGizmo *box, int s) {
  box->checkState = s;
  box->SetState(s);
}

}  // namespace

// Checked stands for the speed column, matching the grid, which clears bestTimes when its page is
// shown.
void RaceBestTimesCheckBox::OnPageShow() { ShowCheck(this, 1); }

int RaceBestTimesCheckBox::OnPressed() {
  RaceGridList *grid = PostRaceGrid();
  if (!grid) return 0;
  grid->bestTimes = grid->bestTimes ? 0 : 1;
  ShowCheck(this, grid->bestTimes ? 0 : 1);
  return 0;
}

// The index selects the switch this box flips; with any other index it stays unbound and presses
// do nothing. For 747 the pointer leads into the standings list itself, so that list must outlive
// the box.
TeamCarCheckBox::TeamCarCheckBox(int index) : typeIndex(index) {
  // The grid's switch only when the grid is there already: a page that lists the box first
  // leaves it without effect. The standings list's own switch comes with that list.
  if (typeIndex == 746 && FindUniqueGizmo(GRID_UNIQUE_RACE)) bound = &RaceGridList::carTextSwitch;
  if (typeIndex == 747) {
    if (auto *standings = dynamic_cast<StandingsList *>(FindUniqueGizmo(GRID_UNIQUE_STANDINGS)))
      bound = &standings->altTeamText;
  }
}

void TeamCarCheckBox::ShowBound() {
  // The box shows the opposite of the switch: 0 is checked, nonzero unchecked.
  if (bound) ShowCheck(this, *bound ? 0 : 1);
}

void TeamCarCheckBox::OnPageShow() { ShowBound(); }

int TeamCarCheckBox::OnPressed() {
  if (!bound) return 0;
  *bound = *bound ? 0 : 1;
  // The race grid needs no such call, as its next tick finds the changed text and rebuilds the
  // rows.
  if (typeIndex == 747) {
    // The driver standings show the other car text at once.
    if (auto *standings = dynamic_cast<StandingsList *>(FindUniqueGizmo(GRID_UNIQUE_STANDINGS))) {
      standings->Refresh();
      standings->Build(1);
    }
  }
  ShowBound();
  return 0;
}

}  // namespace ktrn
