/*
 * Runs the championship and endurance pages on top of the shared player profile: the lists and
 * spin boxes write the chosen game database, car, track, opponents and race length into it, and
 * the standings and summary read its season back. A database must be selected before the classes,
 * car or track are taken, because those steps work on the database then in force. The pre-race
 * standings do not fill themselves; the category chooser and buttons find them by unique number,
 * set their category and call Build. Category 0 means overall, and categories count from 1.
 */
#include "screens/championship.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/classfilter.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "screens/appguimanager.h"
#include "screens/racegridlist.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Asked for at each use instead of being kept, since these pages select other databases while they
// run. It can be null, which DbNode and the direct callers check.
DataTree *Db() { return playerFile.gameDatabase; }

const DataTreeNode *DbNode(const char *name) { return Db() ? Db()->Find(name) : nullptr; }

std::string Tr(const char *key) { return dictionary.Translate(key); }

// 2 gives the third font, 1 the second and any other number the first. A gizmo without that font
// yields an empty string, so callers need no null check.
const char *Font(const Gizmo *g, int n) {
  const char *f = n == 2 ? g->GetFont3Name() : n == 1 ? g->GetFont2Name() : g->GetFont1Name();
  return f ? f : "";
}

// The cast is unchecked, so n must be the number of a standings list; a gizmo that is not found
// stays null. GridList below checks the type and gives null for a wrong one.
StandingsList *Standings(const Gizmo *from, int n) { return static_cast<StandingsList *>(FindUniqueGizmo(from, n)); }

RaceGridList *GridList(const Gizmo *from) {
  return dynamic_cast<RaceGridList *>(FindUniqueGizmo(from, UNIQUE_RACE_GRID));
}

// Zero and below show as a dash: 0 gives "-", 7 gives "7".
std::string PointsText(int points) { return points < 1 ? std::string("-") : std::to_string(points); }

bool IsChampionship() { return playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP; }
bool IsEndurance() { return playerFile.enduranceEvent.value != 0; }

// The first race of "SceneOrder" becomes the current track.
void SelectFirstSceneOrderTrack() {
  // Without the node, or with an empty one, the current track stays as it was.
  const DataTreeNode *order = DbNode("SceneOrder");
  const DataTreeNode *first = order ? order->Child(0) : nullptr;
  if (!first || !order->ChildCount()) return;
  trackDatabase.SelectByName(first->GetName());
  // Selecting moves only the database's current entry; this call carries it into the profile, so
  // it has to come second.
  trackDatabase.ApplyToPlayerFile(nullptr);
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared season helpers

bool championshipRestartPending = false;

// The gizmo's own manager comes first, then the application's, then the hook in Options. The first
// one that exists gives the final answer: when it does not know the number, the others are not
// asked.
Gizmo *FindUniqueGizmo(const Gizmo *from, int n) {
  if (from && from->manager) return from->manager->GetUniqueGizmo(n);
  if (appGui) return appGui->GetUniqueGizmo(n);
  return Options::links.uniqueGizmo ? Options::links.uniqueGizmo(n) : nullptr;
}

Season *FirstSeason() { return playerFile.career.seasons.GetRunning(); }

int SeasonStatus() { return playerFile.career.seasons.GetSeasonStatus(); }

// Status 2 alone is not enough: the season must also have a current race, so a caller may rely on
// one when this is true.
bool SeasonRunning() {
  Season *s = FirstSeason();
  return s && s->seasonStatus == 2 && playerFile.career.seasons.GetCurrentRace() != nullptr;
}

bool ChampionshipLocked(const char *name) {
  const int gold = careerProgress.goldCount;
  // The second count includes the golds, since a gold also counts as a pass: 3 golds and 4 passes
  // are handed over as 3 and 7.
  return careerProgress.IsChampionshipLocked(gold, gold + careerProgress.passCount, name);
}

// "CategoryLists" can lower the number of categories but not raise it, and low is the smallest
// value accepted from it. With 5 categories, a value of 3 gives 3 and 8 leaves 5; a value of 0
// gives 0 when low is 0, but 5 when low is 1.
int CountCategories(int low) {
  const DataTreeNode *node = DbNode("CATEGORY");
  int count = node ? node->ChildCount() : 0;
  if (const DataTreeNode *lists = DbNode("CategoryLists")) {
    const int v = atoi(lists->GetValue());
    if (v >= low && v < count) count = v;
  }
  return count;
}

// n counts from 1, so child 0 is category 1. Index 0, a number past the end or a missing node
// gives an empty string rather than null.
const char *CategoryName(int n) {
  const DataTreeNode *node = DbNode("CATEGORY");
  const DataTreeNode *child = node && n >= 1 && n <= node->ChildCount() ? node->Child(n - 1) : nullptr;
  return child ? child->GetName() : "";
}

std::string OrdinalText(int n) {
  const char *suffix = "th";
  const int tens = n % 10;
  // The last digit chooses the suffix, except for 11 to 13, which keep "th": 22 leaves 2 and
  // becomes "22nd", while 12 stays "12th". The suffix is translated before it is joined to the
  // number.
  if (n >= 1 && n <= 63 && !(n >= 11 && n <= 13)) {
    if (tens == 1) suffix = "st";
    else if (tens == 2) suffix = "nd";
    else if (tens == 3) suffix = "rd";
  }
  char text[64];
  SafeFormat(text, sizeof text, "%d%s", n, Tr(suffix).c_str());
  return text;
}

// Replaces the contents of the shared gameFilterList, the same list TakeCurrentVehicle picks from.
// The opponent slider uses the result as the number of selectable cars.
int RebuildChampionshipCars(bool withGameFilter) {
  char mode[1024], filter[2200];
  playerFile.GetVehicleFilter(1, mode, sizeof mode);
  const char *game = Db() ? Db()->GetValue("Game Filter") : nullptr;
  if (withGameFilter)
    SafeFormat(filter, sizeof filter, "%s %s NOT: 2ndCar", game ? game : "", mode);
  else
    SafeFormat(filter, sizeof filter, "%s NOT: 2ndCar", mode);
  return gameFilterList.BuildVehicleList(filter);
}

// Looks up the profile's car in the filtered list and then writes the list's current entry back,
// so that path and driver name come from the same vehicle entry. With an empty list the profile is
// left alone.
void TakeCurrentVehicle() {
  gameFilterList.SelectVehicleByFile(playerFile.vehicleFile.Get());
  const VehicleEntry *e = gameFilterList.GetCount() ? vehicleDatabase.GetEntry(gameFilterList.GetCurrentIndex()) : nullptr;
  if (!e) return;
  playerFile.vehicleFile.Set(e->path.Get());
  playerFile.driverName.Set(e->driver);
  const int mode = playerFile.settingsType.value;
  // The reserved car is not touched in a championship or the driving school, so a car taken there
  // does not replace the one kept for the other modes.
  if (mode != GAMETYPE_CHAMPIONSHIP && mode != GAMETYPE_DRIVINGSCHOOL) playerFile.reservedVehicleFile.Set(e->path.Get());
}

// ---------------------------------------------------------------------------------------------
// Standings

int StandingsList::Refresh() {
  // Leaves the list empty, so whoever calls this must call Build afterwards, as ClassSpinBox does.
  ClearRows();
  return SelectBoxGizmo::Refresh();
}

void StandingsList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  // Only the post-race lists fill themselves here. The pre-race ones wait for ClassSpinBox or a
  // category button, which set the category first.
  if (typeIndex == UNIQUE_POSTRACE_DRIVER_STANDINGS) Build(1);
  else if (typeIndex == UNIQUE_POSTRACE_CONSTRUCTOR_STANDINGS) Build(0);
}

// Kind 1 lists drivers, kind 0 teams. The player is added first, then each active opponent; the
// rows are sorted afterwards and the leader is marked last. Without a season only the heading
// remains.
void StandingsList::Build(int newKind) {
  valueTexts.clear();
  ClearRows();
  kind = newKind;
  // The columns named above the rows (the blank fourth column of a driver row keeps its place).
  SetHeading(kind == 1 ? "Driver\tTeam\tBallast\tClass\t \tPoints" : "Team\t \t \tPoints");
  Season *season = FirstSeason();
  if (!season) return;
  const DataTreeNode *node = DbNode("CATEGORY");
  int count = node ? node->ChildCount() : 0;
  if (const DataTreeNode *lists = DbNode("CategoryLists")) {
    const int v = atoi(lists->GetValue());
    // Same rule as CountCategories(0): a listed value of 0 is accepted and switches categories
    // off, which makes the points below overall points.
    if (v >= 0 && v < count) count = v;
  }
  if (count < 1) category = 0;
  const bool imperial = playerFile.measurementUnits.value == 1;

  auto add = [&](const SeasonParticipant &p, bool isPlayer) {
    char team[32];
    p.GetTeamName(team, sizeof team);
    const std::string points = PointsText((int)p.seasonPoints);
    const std::string teamPoints = PointsText(season->GetTeamPoints(team));
    // A participant whose category lies beyond the counted ones shows a dash for category points,
    // even if points are stored.
    const bool noCategory = count == 0 || p.categoryIndex > count;
    const std::string catPoints = noCategory ? "-" : PointsText((int)p.categorySeasonPoints);
    const std::string teamCatPoints = noCategory ? "-" : PointsText(season->GetCategoryTeamPoints(team, p.categoryIndex));
    char weight[32];
    // The penalty is held in kilograms and converted only for display: 20 shows as "20kg" or, in
    // imperial units, as "44lbs".
    if (p.weightPenalty < 1) SafeCopy(weight, "-");
    else if (imperial) SafeFormat(weight, sizeof weight, "%.0flbs", (double)p.weightPenalty * 2.2);
    else SafeFormat(weight, sizeof weight, "%dkg", p.weightPenalty);
    char row[SELECT_ROW_TEXT + 1];
    if (kind == 1) {
      char alt[128];
      // The alternative name, switched by button 719, affects only the shown text. Team points are
      // still looked up by the regular name.
      const char *teamText = altTeamText == 1 ? p.GetAltTeamName(alt, sizeof alt) : team;
      // A season started with a car that names no driver keeps no name for the player: the row
      // shows the name the race gives the player's car. An empty piece would let the team
      // slide into the driver's column.
      char name[64];
      SafeCopy(name, p.name.Get());
      if (!name[0] && isPlayer) playerFile.GetPlayerName(name, sizeof name);
      if (!name[0]) SafeCopy(name, "-");
      // Counted from 0, the pieces are driver, team, ballast, class, blank and points, so points
      // stand in column 5. Empty names become dashes to keep each piece in its column; the sorting
      // below depends on these positions.
      SafeFormat(row, sizeof row, "%s\t%s\t%s\t%s\t  \t%s", name, teamText[0] ? teamText : "-", weight,
                 p.categoryName[0] ? p.categoryName : "-",
                 category != 0 ? catPoints.c_str() : points.c_str());
    } else {
      // The two blank pieces keep the points in column 3, under the heading's last title.
      SafeFormat(row, sizeof row, "%s\t  \t  \t%s", team, category != 0 ? teamCatPoints.c_str() : teamPoints.c_str());
    }
    // category alone only changes which points are shown; filterByCategory also drops participants
    // of other categories. The category buttons set the first without the second, so all
    // participants stay listed.
    if (filterByCategory && p.categoryIndex != category) return;
    int existing = -1;
    // The whole row text is compared. Two drivers of one team produce the same team row, and the
    // second is skipped.
    if (FindRowByText(row, &existing)) return;  // one row per team
    AddRow(row, nullptr, Font(this, isPlayer ? 1 : 0), nullptr, false);
  };
  // The player goes in before the opponents so that the team row kept by the duplicate check
  // carries the player's font.
  add(*season->GetPlayer(), true);
  for (int i = 0; i < SEASON_OPPONENT_COUNT; ++i)
    if (season->opponents[i].active) add(season->opponents[i], false);

  // Each pass is stable, so the last one decides and the earlier ones break its ties.
  if (kind == 0) {
    // In the overall view the pass on column 3, the points, comes last and decides.
    if (category == 0) {
      SortRows(2, 1);
      SortRows(1, 2);
      SortRows(1, 3);
    } else {
      SortRows(1, 3);
      SortRows(1, 2);
      SortRows(2, 1);
    }
  } else {
    // For drivers the overall view ends with the points in column 5. The category view ends with
    // the class in column 3, and points then order the rows within a class.
    SortRows(1, 2);
    if (category == 0) {
      SortRows(2, 3);
      SortRows(1, 5);
    } else {
      SortRows(1, 5);
      SortRows(2, 3);
    }
  }
  // Must follow the sorting, because only then is row 0 the leader. The leader's font replaces the
  // player's when the player leads.
  if (RowCount() > 0) SetRowFont(0, Font(this, 2));
}

// ---------------------------------------------------------------------------------------------
// Championship and event lists

void ChampionshipList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  // Opening the list drops a restart that was still pending.
  championshipRestartPending = false;
  ClearRows();
  files.Clear();
  const bool champ = IsChampionship();
  char sub[256] = "", folder[768];
  // Endurance events leave sub empty, so their files are looked for directly in the season folder.
  if (champ) SafeCopy(sub, (typeIndex == UNIQUE_CHAMPIONSHIP_OFFICIAL ? config.championshipOfficialDir : config.championshipCustomDir).Get());
  // A path that does not fit ends the build with an empty list.
  if (!SafeFormat(folder, sizeof folder, "%s%s", config.seasonDir.Get(), sub)) return;
  // The player's choice before the rows were read: the rows load their own files.
  std::string currentName;
  if (const char *name = Db() ? Db()->GetValue("Game Name") : nullptr) currentName = Tr(name);

  FileList list;
  // In the season folder the name prefix tells the endurance databases apart; a championship
  // folder is taken whole.
  list.Scan(champ ? "*.GDB" : "24H*.GDB", false, folder, true);
  list.Sort(FILESORT_NAME);
  const bool custom = champ && typeIndex != UNIQUE_CHAMPIONSHIP_OFFICIAL;
  for (bool more = list.First(); more; more = list.Next()) {
    const char *name = list.CurrentName();
    if (!name) continue;
    char relative[512], full[1024];
    if (!SafeFormat(relative, sizeof relative, "%s%s", sub, name) ||
        !SafeFormat(full, sizeof full, "%s%s", config.seasonDir.Get(), relative))
      continue;
    // A separate tree, read only for the title, so it does not disturb the profile's own.
    DataTree tree;
    tree.Load(full, nullptr);
    const bool locked = ChampionshipLocked(relative);
    // A locked championship stays in the list and is only marked by the third font.
    const char *font = Font(this, locked ? 2 : 0);
    std::string text;
    const char *gameName = tree.GetValue("Game Name");
    // A file without a "Game Name" is still listed, under its relative path.
    if (!gameName) {
      text = relative;
    } else if (champ) {
      std::string title = gameName;
      // SeasonStatus answers for the profile's current career, so each database has to be selected
      // before its state can be read. This overwrites the player's choice, which is why its title
      // was copied before the loop.
      playerFile.SelectGameDatabase(relative);
      // The season's state in words in a column of its own: the font has no status glyphs.
      const int status = SeasonStatus();
      const char *state = "";
      if (status == 2) {
        state = "Running";
      } else if (status == 3) {
        const int result = careerProgress.GetResult(relative);
        // Only custom championships can show "Not passed": a finished one with result 0 does, with
        // result 1 or 2 it shows "Complete". An official one shows "Complete" whatever the result.
        state = custom && result != 1 && result != 2 ? "Not passed" : "Complete";
      }
      text = Tr(title.c_str());
      if (*state) {
        text += '\t';
        text += Tr(state);
      }
    } else {
      text = gameName;
    }
    // The relative path travels as the row's data and comes back in OnRowSelected, so the visible
    // text can be translated freely.
    AddRow(text.c_str(), nullptr, font, relative, false);
    files.AppendCopy(relative);
  }
  int row = 0;
  // row counts from 1, and 0 means not found. Only the first column is compared, because a state
  // such as "Running" may follow the title after a tab.
  for (int i = 0; i < RowCount() && !row; ++i) {
    char shown[SELECT_ROW_TEXT + 1];
    if (SelectColumnText(GetRowText(i), 0, shown, sizeof shown) && !CompareNoCase(shown, currentName.c_str())) row = i + 1;
  }
  if (!row && RowCount()) row = 1;
  if (row) {
    SelectRow(row, false);
    // firstVisibleRow counts from 0 while row counts from 1: selecting row 5 sets 4 and puts the
    // chosen row at the top.
    firstVisibleRow = row - 1;
    UpdateLayout();
    ThumbFromRows();
  }
}

void ChampionshipList::OnRowSelected(const char *, const char *, const char *, const char *data) {
  if (!data || !*data) return;
  // Compared with the profile so that picking the same entry again does not load the database or
  // reset the classes and opponents.
  const bool changed = CompareNoCase(data, playerFile.gdb.Get()) != 0;
  if (changed) playerFile.SelectGameDatabase(data);
  // A championship stops here: its car and track are not changed by picking a row.
  if (!IsEndurance()) return;
  if (changed) {
    classFilter.ApplyDefaultClass();
    // Selected a second time on purpose of order: the default class is applied with the new
    // database in place, and this selection then runs with the new class.
    playerFile.SelectGameDatabase(data);
  }
  TakeCurrentVehicle();
  // Done only on a change, so a number of opponents the player has set survives selecting the same
  // event again.
  if (changed) playerFile.opponents[GAMETYPE_RACEWEEKEND].Set(playerFile.CountAIOpponents());
  SelectFirstSceneOrderTrack();
}

// ---------------------------------------------------------------------------------------------
// Game-database chooser

void GameDatabaseSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  entries.clear();
  FileList list;
  list.Scan(IsEndurance() ? "24H*.GDB" : "SIM*.GDB", false, config.seasonDir.Get(), true);
  list.Sort(FILESORT_NAME);
  // Stands for the first file when the profile's database is not among those found.
  current = 0;
  for (bool more = list.First(); more; more = list.Next()) {
    const char *name = list.CurrentName();
    if (!name) continue;
    char full[1024];
    if (!SafeFormat(full, sizeof full, "%s%s", config.seasonDir.Get(), name)) continue;
    DataTree tree;
    tree.Load(full, nullptr);
    const char *gameName = tree.GetValue("Game Name");
    if (!CompareNoCase(name, playerFile.gdb.Get())) current = (int)entries.size();
    // The file name stands in for a missing title. Both are copied, since the tree goes away at
    // the end of each pass.
    entries.push_back({gameName ? gameName : name, name});
  }
  // Without files this becomes -1 and current stays 0; the range checks in Apply and ShowValue
  // then make both do nothing.
  last = (int)entries.size() - 1;
  // Opening the page keeps the player's classes; only a step applies the default class.
  Apply(false);
  ShowValue();
}

void GameDatabaseSpinBox::Step(bool up) {
  if (entries.empty()) return;
  // Wraps at both ends: with three entries, up from 2 gives 3, which is past last and becomes 0,
  // and down from 0 becomes 2.
  current += up ? 1 : -1;
  if (current < 0) current = last;
  if (current > last) current = 0;
  Apply(true);
  ShowValue();
}

void GameDatabaseSpinBox::ShowValue() {
  if (current < 0 || current >= (int)entries.size()) return;
  SetText(Tr(entries[current].display.c_str()).c_str());
}

// The order matters: database, then default class, then the database again under that class, and
// only then the car, which is picked from the vehicles on offer.
void GameDatabaseSpinBox::Apply(bool classStep) {
  if (current < 0 || current >= (int)entries.size()) return;
  const char *file = entries[current].file.c_str();
  playerFile.SelectGameDatabase(file);
  if (classStep) {
    classFilter.ApplyDefaultClass();
    playerFile.SelectGameDatabase(file);
  }
  TakeCurrentVehicle();
  if (IsEndurance()) SelectFirstSceneOrderTrack();
}

// ---------------------------------------------------------------------------------------------
// Category chooser

void ClassSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  valueTexts.clear();
  // "ALL" takes position 0, so that position n holds the name of category n.
  valueTexts.push_back(Tr("ALL"));
  const DataTreeNode *node = DbNode("CATEGORY");
  const int children = node ? node->ChildCount() : 0;
  for (int i = 0; i < children; ++i) valueTexts.push_back(node->Child(i)->GetName());
  // May be lower than the number of names, in which case the remaining categories cannot be
  // reached by stepping.
  lastIndex = CountCategories(0);
  if (index > lastIndex) index = 0;
  ShowValue();
}

void ClassSpinBox::Step(bool up) {
  index += up ? 1 : -1;
  if (index < 0) index = lastIndex;
  if (index > lastIndex) index = 0;
  ShowValue();
}

// Besides showing the name, this pushes the category into both pre-race standings and rebuilds
// them, so it also serves as their first fill when the page opens.
void ClassSpinBox::ShowValue() {
  if (index > lastIndex) index = lastIndex;
  if (index < 0) index = 0;
  const int lists[2] = {UNIQUE_PRERACE_DRIVER_STANDINGS, UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS};
  for (int n : lists) {
    StandingsList *l = Standings(this, n);
    if (!l) continue;
    l->category = index;
    // Index 0 is "ALL" and must not filter, as it would otherwise keep only participants whose
    // category number is 0.
    l->filterByCategory = index > 0;
    // Refresh empties the list, so Build has to come after it.
    l->Refresh();
    l->Build(n == UNIQUE_PRERACE_DRIVER_STANDINGS ? 1 : 0);
  }
  char text[64] = "";
  if (index < (int)valueTexts.size()) SafeCopy(text, valueTexts[index].c_str());
  SetText(text);
  // With no categories "ALL" would be the only value, so the box is hidden.
  SetVisible(lastIndex != 0);
}

// ---------------------------------------------------------------------------------------------
// Season summary

int ChampPlayerSeasonSummaryList::Refresh() {
  // Build reads these labels by position, so their order and number must match the indexes used
  // there.
  valueTexts = {Tr("Selected Player:"), Tr("Driver Position:"), Tr("Team Position:"), Tr("Next Race:"),
                Tr("Overall"),          Tr("Category:"),        Tr("points")};
  return SelectBoxGizmo::Refresh();
}

int ChampPlayerSeasonSummaryList::Tick() {
  // Rebuilt on each tick, so the summary follows the season without being told of changes.
  Build();
  return 0;
}

void ChampPlayerSeasonSummaryList::Build() {
  // Fills in the labels when Build runs before a refresh. The pointers below point into these
  // strings, so valueTexts must not change until the rows are written.
  if (valueTexts.size() < 7) Refresh();
  const char *driverLabel = valueTexts[1].c_str(), *teamLabel = valueTexts[2].c_str();
  const char *nextLabel = valueTexts[3].c_str(), *categoryLabel = valueTexts[5].c_str();
  ClearRows();
  char row[SELECT_ROW_TEXT + 1];
  Season *season = FirstSeason();
  RaceSettings *race = playerFile.career.seasons.GetCurrentRace();
  if (!season || season->seasonStatus != 2 || !race) {
    SafeFormat(row, sizeof row, "\t%s\t-", driverLabel);
    AddRow(row, nullptr, Font(this, 0), nullptr, false);
    SafeFormat(row, sizeof row, "\t%s\t-", teamLabel);
    AddRow(row, nullptr, Font(this, 0), nullptr, false);
    // Four blank rows keep "Next Race:" at row 6, where it also stands while a season runs.
    for (int i = 0; i < 4; ++i) AddRow("", nullptr, Font(this, 0), nullptr, false);
    SafeFormat(row, sizeof row, "%s\t-", nextLabel);
    AddRow(row, nullptr, Font(this, 0), nullptr, false);
    return;
  }
  const SeasonParticipant &me = *season->GetPlayer();
  char team[32];
  me.GetTeamName(team, sizeof team);
  // The stored position counts from 0, so a leader with 25 points shows "1 / 25". The team
  // position below is shown as it is returned.
  SafeFormat(row, sizeof row, "\t%s\t%d / %d", driverLabel, me.pointsPosition + 1, (int)me.seasonPoints);
  AddRow(row, nullptr, Font(this, 0), nullptr, false);
  SafeFormat(row, sizeof row, "\t%s\t%d / %d", teamLabel, season->GetTeamPosition(team), season->GetTeamPoints(team));
  AddRow(row, nullptr, Font(this, 0), nullptr, false);
  const int categories = CountCategories(0);
  // A player outside the counted categories gets three blank rows instead, which keeps the lines
  // below in place.
  if (me.categoryIndex >= 1 && me.categoryIndex <= categories) {
    SafeFormat(row, sizeof row, "%s\t%s", categoryLabel, me.categoryName);
    AddRow(row, nullptr, Font(this, 1), nullptr, false);
    SafeFormat(row, sizeof row, "\t%s\t%d / %d", driverLabel, me.categoryPointsPosition + 1, (int)me.categorySeasonPoints);
    AddRow(row, nullptr, Font(this, 1), nullptr, false);
    SafeFormat(row, sizeof row, "\t%s\t%d / %d", teamLabel, season->GetCategoryTeamPosition(team, me.categoryIndex),
               season->GetCategoryTeamPoints(team, me.categoryIndex));
    AddRow(row, nullptr, Font(this, 1), nullptr, false);
  } else {
    for (int i = 0; i < 3; ++i) AddRow("", nullptr, Font(this, i == 0 ? 0 : 1), nullptr, false);
  }
  AddRow("", nullptr, Font(this, 0), nullptr, false);
  const DataTreeNode *raceNode = trackDatabase.GetRaceNode(race->raceName.Get());
  const DataTreeNode *trackName = raceNode ? raceNode->FindChild("TrackName") : nullptr;
  // Shows the track's translated name when the race is found in the track database with one,
  // otherwise the race's own name.
  SafeFormat(row, sizeof row, "%s\t%s", nextLabel, trackName ? Tr(trackName->GetValue()).c_str() : race->raceName.Get());
  AddRow(row, nullptr, Font(this, 0), nullptr, false);
  // Rows 2 to 4 are the category block and carry the second font even when blank.
  for (int r = 2; r <= 4; ++r) SetRowFont(r, Font(this, 1));
}

// ---------------------------------------------------------------------------------------------
// Opponent count

CHNumOpponentsSpinBox::CHNumOpponentsSpinBox() : ValueSliderGizmo(2.0f, 56.0f) { integerValue = true; }

void CHNumOpponentsSpinBox::OnPageShow() {
  ValueSliderGizmo::OnPageShow();
  const DataTreeNode *lo = DbNode("SliderMinOpponents");
  const DataTreeNode *hi = DbNode("SliderMaxOpponents");
  SetMinValue(lo ? (float)atof(lo->GetValue()) : 3.0f);
  // The extra step at the top stands for "FULL": with a maximum of 20 the slider reaches 21, where
  // 20 still shows as a number.
  SetMaxValue((hi ? (float)atof(hi->GetValue()) : 36.0f) + 1.0f);
  RebuildChampionshipCars(true);
  count = playerFile.opponents[GAMETYPE_CHAMPIONSHIP].value;
}

int CHNumOpponentsSpinBox::UpdateValueText() {
  // The slider hides when the database fixes the number of opponents itself.
  SetVisible(DbNode("ForcedOpponents") == nullptr);
  // Counted anew for each text update, because "FULL" depends on the cars the filter lets through
  // at that moment.
  const int selectable = RebuildChampionshipCars(true);
  IntSetting &opponents = playerFile.opponents[GAMETYPE_CHAMPIONSHIP];
  if ((float)count < maxValue) {
    captions[1] = std::to_string(count);
    opponents.Set(count);
  } else {
    captions[1] = Tr("FULL");
    // One car is left for the player: 30 selectable cars give 29 opponents.
    opponents.Set(selectable - 1);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Endurance race length

namespace {
// Fractions of a 24-hour race: 24 minutes, then 1, 3, 6, 12 and 24 hours. step counts from 1, so
// step n uses entry n - 1.
const float kEnduranceSteps[6] = {1.0f / 60.0f, 1.0f / 24.0f, 0.125f, 0.25f, 0.5f, 1.0f};
}

// No integer setting is bound, since the length is a fraction that this class stores itself.
// Refresh therefore goes straight to SpinBoxGizmo, past SettingSpinBox.
EnduranceLengthSpinBox::EnduranceLengthSpinBox() : SettingSpinBox(0) { settingValue = nullptr; }

int EnduranceLengthSpinBox::Refresh() { return SpinBoxGizmo::Refresh(); }

void EnduranceLengthSpinBox::OnPageShow() {
  SpinBoxGizmo::OnPageShow();
  step = 0;
  const float v = playerFile.enduranceRaceLength.value;
  // Exact comparison works for lengths set by Step, which stores these same constants. Another
  // value leaves step at 0, and the first press in either direction then leads to step 1.
  for (int i = 6; i >= 1; --i)
    if (kEnduranceSteps[i - 1] == v) {
      step = i;
      break;
    }
  ShowText();
  // The length cannot be changed while the game is in its running phase.
  SetDisabled(game.phase == PHASE_RUN);
}

void EnduranceLengthSpinBox::Step(bool up) {
  step += up ? 1 : -1;
  // Stops at the ends instead of wrapping, unlike the database and category choosers.
  if (step < 1) step = 1;
  if (step > 6) step = 6;
  playerFile.enduranceRaceLength.Set(kEnduranceSteps[step - 1]);
  ShowText();
}

std::string EnduranceLengthSpinBox::LengthText(float fraction) {
  const int hours = (int)(fraction * 24.0f);
  // Minutes are what remains after the whole hours: 0.125 gives 3 hours and 180 - 180 = 0 minutes,
  // so "3 Hours"; 1/60 gives 0 hours and 24 minutes. A part that is zero is left out.
  const int minutes = (int)(fraction * 1440.0f) - 60 * hours;
  std::string text;
  char part[96];
  if (hours >= 1) {
    SafeFormat(part, sizeof part, "%d %s", hours, Tr(hours == 1 ? "Hour" : "Hours").c_str());
    text = part;
  }
  if (minutes > 0) {
    SafeFormat(part, sizeof part, " %d %s", minutes, Tr("Minutes").c_str());
    text += part;
  }
  return text;
}

void EnduranceLengthSpinBox::ShowText() { SetText(LengthText(playerFile.enduranceRaceLength.value).c_str()); }

// ---------------------------------------------------------------------------------------------
// Category buttons

void DescriptionListButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  // Button 719 switches team names and has no category to show, so it keeps its caption.
  if (typeIndex == 719) return;
  Refresh();
  valueTexts.clear();
  valueTexts.push_back(Tr("ALL"));
  const DataTreeNode *node = DbNode("CATEGORY");
  const int children = node ? node->ChildCount() : 0;
  for (int i = 0; i < children; ++i) valueTexts.push_back(node->Child(i)->GetName());
  // Unlike ClassSpinBox this passes 1, so a "CategoryLists" value of 0 is ignored and all
  // categories stay available.
  categoryCount = CountCategories(1);
  if (current > categoryCount) current = 0;
  // The grid's category may have been changed by another page: the button shows and applies
  // that one rather than its own.
  if (typeIndex == 715 && GridList(this)) {
    // categoryFilter is shared by all grids and can exceed this database's categories, so it is
    // checked before use and falls back to "ALL".
    current = RaceGridList::categoryFilter;
    if (current < 0 || current > categoryCount) current = 0;
    ShowCategory();
  }
}

void DescriptionListButton::ShowCategory() {
  if (current >= 0 && current < (int)valueTexts.size()) SetCaption(valueTexts[current].c_str());
  if (typeIndex != 715) return;
  if (RaceGridList *grid = GridList(this)) {
    // Set before the rows are updated, because the grid takes its category from this shared value.
    RaceGridList::categoryFilter = current;
    grid->UpdateRows(true);
  }
}

int DescriptionListButton::OnReleased() {
  switch (typeIndex) {
    case 715:
    case 716:
      // Runs through 0 ("ALL") to categoryCount and starts over: with 3 categories, a press at 3
      // leads back to 0.
      if (++current > categoryCount) current = 0;
      ShowCategory();
      return 0;
    case 719:
      if (StandingsList *d = Standings(this, UNIQUE_PRERACE_DRIVER_STANDINGS)) {
        d->altTeamText = d->altTeamText ? 0 : 1;
        // Only driver rows use the alternative team name, so the constructor list needs no
        // rebuild.
        d->Build(1);
      }
      return 0;
    case 717:
    case 718:
      for (int n : {UNIQUE_PRERACE_DRIVER_STANDINGS, UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS})
        if (StandingsList *l = Standings(this, n)) {
          // 717 shows category points and 718 overall points, in both pre-race lists at once so
          // that they agree.
          l->category = typeIndex == 717 ? 1 : 0;
          l->Build(n == UNIQUE_PRERACE_DRIVER_STANDINGS ? 1 : 0);
        }
      return 0;
    default: return 0;
  }
}

int DescriptionListButton::Tick() {
  ButtonGizmo::Tick();
  if (typeIndex == 717 || typeIndex == 718) {
    const StandingsList *d = Standings(this, UNIQUE_PRERACE_DRIVER_STANDINGS);
    // The two buttons act as a pair: the one whose view is already shown is disabled. Read from
    // the driver list on each tick, so a change made through ClassSpinBox is followed too.
    if (d) SetDisabled(typeIndex == 717 ? d->category != 0 : d->category == 0);
  }
  return 0;
}

}  // namespace ktrn
