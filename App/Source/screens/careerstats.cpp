/*
 * Turns the profile's career statistics and the track database into rows of text for select boxes.
 * The helpers at the top fetch labels, fonts and entries and add rows; each display class sets its
 * label texts, clears its rows and fills them again. Labels are addressed by their position in the
 * list given to SetTexts, so they must be set before rows are built, and their order is tied to
 * the numbers used by the builders. Most displays remember the driver or track they were built for
 * and rebuild from Tick when it changes, while the track records rotate on a timer.
 */
#include "screens/careerstats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/datatree.h"
#include "gamesetup/career.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/guimanager.h"

namespace ktrn {

namespace {

// Indices into the per-mode arrays of the career statistics. The tables print the columns from SIM
// down to ARCADE, the reverse of the array order.
enum { SIM = 2, PRO = 1, ARCADE = 0 };

// Gives a string by value: a c_str() taken from it inside a call lasts until that full statement
// ends, and must not be kept longer.
std::string Tr(const char *key) { return dictionary.Translate(key); }

// Fonts count from 0, so 2 means the gizmo's third font; any number other than 1 or 2 falls back
// to the first.
const char *Font(const Gizmo *g, int n) {
  const char *f = n == 2 ? g->GetFont3Name() : n == 1 ? g->GetFont2Name() : g->GetFont1Name();
  return f ? f : "";
}

// A missing label becomes an empty string, since a null must not reach the %s of the row formats.
const char *Label(const Gizmo &g, int n) {
  const char *t = g.GetValueText(n);
  return t ? t : "";
}

void Add(SelectBoxGizmo &list, const char *text, int font = 0) { list.AddRow(text, nullptr, Font(&list, font), nullptr, false); }

std::string Upper(const char *text) {
  std::string s = text ? text : "";
  // The cast matters: toupper is undefined for negative values other than EOF, which accented
  // characters give where char is signed.
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// The file title of a track path (no folder, no extension).
std::string TrackTitle(const char *path) {
  char title[256];
  SafeCopy(title, GetFileNamePart(path ? path : ""));
  StripExtension(title);
  return title;
}

// The list's items are taken to be PlayerTrackStat without a check. Callers test the result for
// null before using it.
const PlayerTrackStat *StatAt(const CareerStats &s, int i) { return static_cast<const PlayerTrackStat *>(s.trackStats.ItemAt(i)); }

void SetTexts(Gizmo &g, std::initializer_list<const char *> keys, bool translate) {
  // Old texts are dropped first, so repeated refreshes do not shift the label numbers. With
  // translate off the keys themselves are shown.
  g.valueTexts.clear();
  for (const char *k : keys) g.valueTexts.push_back(translate ? Tr(k) : std::string(k));
}

}  // namespace

std::string LapTimeText(float seconds) {
  // Written as a negated comparison so that NaN, as well as zero and negative times, shows as no
  // time.
  if (!(seconds > 0.0f)) return "-:--.---";
  const int minutes = (int)seconds / 60;
  double rest = seconds;
  if (minutes > 0) rest -= minutes * 60.0;
  char text[48];
  // The seconds are padded to six characters: 83.456 splits into 1 and 23.456 and gives
  // "1:23.456", while 5.5 gives "0:05.500".
  SafeFormat(text, sizeof text, "%i:%06.3f", minutes, rest);
  return text;
}

// Expects the ten labels of CareerStatsDisplay::SetLabels in the list already. The numbers passed
// below are positions in that list and not in rising order, as wins (8) stand right after starts
// (1).
void AddCareerTable(SelectBoxGizmo &list, const CareerStats &s) {
  char row[SELECT_ROW_TEXT + 1];
  const std::string laps = Tr("Laps");
  SafeFormat(row, sizeof row, "%s%s%i %s%s%i %s%s%i %s", Label(list, 0), "\t", s.laps[SIM], laps.c_str(), "\t",
             s.laps[PRO], laps.c_str(), "\t", s.laps[ARCADE], laps.c_str());
  Add(list, row);
  Add(list, " ");
  auto ints = [&](int label, const int *v) {
    SafeFormat(row, sizeof row, "%s%s%i%s%i%s%i", Label(list, label), "\t", v[SIM], "\t", v[PRO], "\t", v[ARCADE]);
    Add(list, row);
  };
  // The format comes from the caller because the strength row carries percent signs. It must take
  // one string and three doubles, in that order, and nothing checks this at run time.
  auto floats = [&](int label, const float *v, const char *format) {
    SafeFormat(row, sizeof row, format, Label(list, label), (double)v[SIM], (double)v[PRO], (double)v[ARCADE]);
    Add(list, row);
  };
  ints(1, s.races);
  ints(8, s.wins);
  Add(list, " ");
  ints(6, s.poles);
  ints(7, s.pointsScored);
  ints(9, s.championships);
  Add(list, " ");
  floats(2, s.avgStartPosition, "%s\t%.1f\t%.1f\t%.1f");
  floats(3, s.avgFinishPosition, "%s\t%.1f\t%.1f\t%.1f");
  floats(4, s.avgRaceDistance, "%s\t%.1f\t%.1f\t%.1f");
  floats(5, s.avgOpponentStrength, "%s\t%.1f%%\t%.1f%%\t%.1f%%");
  Add(list, "\t");
}

// Uses labels 10 to 12, which CareerStatsText appends after the ten shared ones; a list with only
// the shared labels has no text for these rows.
void AddTrackSections(SelectBoxGizmo &list, const CareerStats &s) {
  char row[SELECT_ROW_TEXT + 1];
  const std::string laps = Tr("Laps");
  const int count = s.trackStats.Count();
  if (count == 0) {
    // With no tracks driven, one section of dashes stands in for the list.
    for (int label = 10; label <= 12; ++label) {
      SafeFormat(row, sizeof row, "%s\t-", Label(list, label));
      Add(list, row);
    }
    Add(list, "");
    return;
  }
  for (int i = 0; i < count; ++i) {
    const PlayerTrackStat *t = StatAt(s, i);
    if (!t) continue;
    const DataTreeNode *race = trackDatabase.GetRaceNode(t->trackName.Get());
    // The Grand Prix name comes from the track's data; a track that is not found there, or has no
    // such entry, shows the name stored with the statistics.
    const DataTreeNode *gp = race ? race->FindChild("GrandPrixName") : nullptr;
    SafeFormat(row, sizeof row, "%s\t%s", Label(list, 10), gp ? gp->GetValue() : t->trackName.Get());
    Add(list, row);
    SafeFormat(row, sizeof row, "%s\t%d %s", Label(list, 11), t->totalNumLaps, laps.c_str());
    Add(list, row);
    SafeFormat(row, sizeof row, "%s\t%s", Label(list, 12), LapTimeText(t->bestLapTime).c_str());
    Add(list, row);
    Add(list, "");
  }
}

// ---------------------------------------------------------------------------------------------
// Career tables

void CareerStatsDisplay::SetLabels() {
  // The order is the numbering AddCareerTable relies on; a new label belongs at the end, and then
  // the track labels from 10 on move as well.
  SetTexts(*this,
           {"Experience:", "Starts:", "Avg. Starting Position:", "Avg. Finish Position:", "Avg. Race Length:",
            "Avg. Opponent Strength:", "Pole Positions:", "Points:", "Wins:", "World Championships:"},
           true);
}

int CareerStatsDisplay::Refresh() {
  SetLabels();
  ClearRows();
  AddCareerTable(*this, playerFile.career.stats);
  return SelectBoxGizmo::Refresh();
}

int CareerStatsText::Refresh() {
  // The switch is set but the box is hidden; the next Tick reads the switch and shows the box,
  // already filled.
  playerFile.displayDriverStats.Set(1);
  SetVisible(false);
  SetLabels();
  // These land at 10, 11 and 12 because SetLabels has just emptied the list and put ten texts in.
  // Fill has to come after them.
  for (const char *k : {"Circuit:", "Experience:", "Best Lap:"}) valueTexts.push_back(Tr(k));
  Fill();
  return SelectBoxGizmo::Refresh();
}

void CareerStatsText::Fill() {
  char name[128];
  // The name is kept so that Tick can notice another profile. Changed figures under the same name
  // are picked up when the page is shown again.
  profileName.Assign(playerFile.GetPlayerName(name, sizeof name));
  ClearRows();
  AddCareerTable(*this, playerFile.career.stats);
  AddTrackSections(*this, playerFile.career.stats);
}

void CareerStatsText::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Refresh();
}

int CareerStatsText::Tick() {
  char name[128];
  playerFile.GetPlayerName(name, sizeof name);
  if (!profileName.Equals(name)) Fill();
  // Visibility follows the profile's switch on every tick, so clearing the switch elsewhere hides
  // the box without a rebuild.
  SetVisible(playerFile.displayDriverStats.value != 0);
  return 0;
}

int DisplayCareerStatsList::Refresh() {
  Build();
  return SelectBoxGizmo::Refresh();
}

int DisplayCareerStatsList::Tick() {
  char name[128];
  playerFile.GetPlayerName(name, sizeof name);
  if (!playerName.Equals(name)) Build();
  return 0;
}

// Shows the SIM figures alone, one value to a row. The labels stay untranslated here; of the texts
// built, just the word after the lap count goes through the dictionary.
void DisplayCareerStatsList::Build() {
  char name[128];
  playerName.Assign(playerFile.GetPlayerName(name, sizeof name));
  ClearRows();
  SetTexts(*this,
           {"Experience:", "Starts:", "Avg. Starting Position:", "Avg. Finish Position:", "Pole Positions:", "Points:",
            "Wins:", "Lap Records:", "Drivers Championships:"},
           false);
  const CareerStats &s = playerFile.career.stats;
  char row[SELECT_ROW_TEXT + 1];
  SafeFormat(row, sizeof row, "%s%s%i %s", Label(*this, 0), "\t", s.laps[SIM], Tr("Laps").c_str());
  Add(*this, row);
  SafeFormat(row, sizeof row, "%s%s%i", Label(*this, 1), "\t", s.races[SIM]);
  Add(*this, row);
  SafeFormat(row, sizeof row, "%s%s%.1f", Label(*this, 2), "\t", (double)s.avgStartPosition[SIM]);
  Add(*this, row);
  SafeFormat(row, sizeof row, "%s%s%.1f", Label(*this, 3), "\t", (double)s.avgFinishPosition[SIM]);
  Add(*this, row);
  // The order must match labels 4 to 8 above, since the loop pairs value i with label 4 + i: poles
  // with "Pole Positions:", championships with the last one.
  const int values[5] = {s.poles[SIM], s.pointsScored[SIM], s.wins[SIM], s.lapRecords[SIM], s.championships[SIM]};
  for (int i = 0; i < 5; ++i) {
    SafeFormat(row, sizeof row, "%s%s%i", Label(*this, 4 + i), "\t", values[i]);
    Add(*this, row);
  }
}

// ---------------------------------------------------------------------------------------------
// Track records

int TrackStatsDisplay::Refresh() {
  SetTexts(*this, {" (Nov)", " (Pro)", " (Sim)"}, true);
  ClearRows();
  const CareerStats &s = playerFile.career.stats;
  char row[SELECT_ROW_TEXT + 1];
  const PlayerTrackStat *group = nullptr;
  const int count = s.trackStats.Count();
  // The statistics may have shrunk since the last turn, as when another profile is loaded, so a
  // start outside the list goes back to 0.
  if (first < 0 || first >= count) first = 0;
  for (int k = 0; k < count; ++k) {
    // Every entry is shown once, beginning at first and wrapping: with 5 entries and first at 3
    // the order is 3, 4, 0, 1, 2.
    const int i = (first + k) % count;
    // Where the rotation comes round to the first entry a new group starts.
    if (i == 0 && k > 0 && group) {
      Add(*this, "");
      // Clearing the group gives entry 0 its own heading even when the last entry has the same
      // track and mode, and prevents a second blank row below.
      group = nullptr;
    }
    const PlayerTrackStat *t = StatAt(s, i);
    if (!t) continue;
    const std::string car = Upper(t->carDescription.Get());
    const std::string time = LapTimeText(t->bestLapTime);
    // Neighbouring entries with the same track and mode share one heading, and the later ones list
    // only car and time. Entries of one track that are not adjacent get separate headings.
    if (group && group->mode == t->mode && !CompareNoCase(group->trackName.Get(), t->trackName.Get())) {
      SafeFormat(row, sizeof row, "  \t%s\t%s", car.c_str(), time.c_str());
      Add(*this, row);
      continue;
    }
    if (group) Add(*this, "");
    group = t;
    const DataTreeNode *race = trackDatabase.GetRaceNode(t->trackName.Get());
    const DataTreeNode *venue = race ? race->FindChild("VenueName") : nullptr;
    const std::string title = Tr(venue ? venue->GetValue() : t->trackName.Get());
    // The mode picks the suffix by number, 0 to 2; a value outside that range gets none rather
    // than reading past the labels.
    const char *mode = t->mode >= 0 && t->mode <= 2 ? Label(*this, t->mode) : "";
    SafeFormat(row, sizeof row, "%s%s\t%s\t%s", title.c_str(), mode, car.c_str(), time.c_str());
    Add(*this, row, t->mode == 0 || t->mode == 1 ? 2 : 0);
  }
  lastTrack.Assign(playerFile.trackDescription.Get());
  return SelectBoxGizmo::Refresh();
}

void TrackStatsDisplay::OnPageShow() {
  first = 0;
  SelectBoxGizmo::OnPageShow();
  timer = 3.0f;  // the next tick refreshes at once
}

bool TrackStatsDisplay::Advance(float dt) {
  timer += dt;
  // The timer restarts from zero instead of keeping the remainder, so a long frame moves the list
  // one step, not several.
  if (timer <= 2.0f) return false;
  timer = 0.0f;
  // Rows are drawn from the present start before it moves on, so the new value serves the next
  // turn. With 5 entries the starts run 0, 2, 4, then 6 is past the end and becomes 0.
  Refresh();
  first += 2;
  if (first >= playerFile.career.stats.trackStats.Count()) first = 0;
  return true;
}

int TrackStatsDisplay::Tick() {
  Advance(manager ? manager->GetFrameTime() : 0.0f);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The player's record on the current track

int PlayerTrackStatsText::Refresh() {
  SetTexts(*this, {"Circuit:", "Experience:", "Best Lap:", "Car:"}, true);
  return SelectBoxGizmo::Refresh();
}

int PlayerTrackStatsText::Tick() {
  // The built flag forces the first build even when driver and track are both empty and so equal
  // the initial strings.
  if (!built || shownDriver != playerFile.driverName.Get() || shownTrack != playerFile.trackDescription.Get()) Build();
  return 0;
}

void PlayerTrackStatsText::Build() {
  // A tick may come before the first Refresh, so the labels are made here if they are not there
  // yet.
  if (valueTexts.size() < 4) Refresh();
  built = true;
  shownDriver = playerFile.driverName.Get();
  shownTrack = playerFile.trackDescription.Get();
  ClearRows();
  const CareerStats &s = playerFile.career.stats;
  const PlayerTrackStat *entry = nullptr;
  for (int i = 0; i < s.trackStats.Count() && !entry; ++i) {
    const PlayerTrackStat *t = StatAt(s, i);
    // The first entry whose name matches the track description is used, whatever its mode or car;
    // with no match the rows below show dashes.
    if (t && !CompareNoCase(t->trackName.Get(), shownTrack.c_str())) entry = t;
  }
  char row[SELECT_ROW_TEXT + 1];
  Add(*this, "");
  SafeFormat(row, sizeof row, "%s%s%s %s", Label(*this, 1), "\t", entry ? std::to_string(entry->totalNumLaps).c_str() : "-",
             Tr("Laps").c_str());
  Add(*this, row);
  SafeFormat(row, sizeof row, "%s\t%s", Label(*this, 2), entry ? LapTimeText(entry->bestLapTime).c_str() : "-");
  Add(*this, row);
}

// ---------------------------------------------------------------------------------------------
// Circuit information

TrackStatsText::TrackStatsText() {
  // The labels are translated once, when the box is made, and keep that language; Build just reads
  // them.
  SetTexts(*this,
           {"Circuit Name:", "Location:", "First Grand Prix:", "Circuit Length:", "Lap Record:", "Race Laps at 100%:",
            "Best Lap:", "Laps:", "Gold trophys", "Championships complete", "Championship points"},
           true);
}

void TrackStatsText::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  // Remembered so that Tick sees a new track choice and runs the whole page-show step again, which
  // resets the index and rebuilds.
  trackIndex = trackDatabase.currentIndex;
  Build();
}

int TrackStatsText::Tick() {
  if (trackIndex != trackDatabase.currentIndex) OnPageShow();
  return 0;
}

void TrackStatsText::Build() {
  ClearRows();
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  char row[SELECT_ROW_TEXT + 1];
  // Adds a row only if the track's data has the key, so a missing entry leaves no empty line.
  auto keyRow = [&](int label, const char *key) {
    const DataTreeNode *n = race ? race->FindChild(key) : nullptr;
    if (!n) return;
    SafeFormat(row, sizeof row, "%s\t%s", Label(*this, label), Tr(n->GetValue()).c_str());
    Add(*this, row);
  };
  keyRow(1, "Location");
  keyRow(2, "First Grand Prix");
  keyRow(3, "Length");
  if (playerFile.settingsType.value != GAMETYPE_CHAMPIONSHIP) keyRow(5, "RaceLaps");

  // The indent is 1.75 spaces for each byte of the record label, rounded down: the 11 bytes of
  // "Lap Record:" give 19.25, so 19 spaces.
  const size_t indentWidth = (size_t)(1.75 * (double)strlen(Label(*this, 4)));
  const std::string indent(indentWidth, ' ');
  if (const DataTreeNode *record = race ? race->FindChild("Track Record") : nullptr) {
    Add(*this, "");
    std::vector<std::string> parts;
    std::string part;
    for (const char *p = record->GetValue();; ++p) {
      // A part ends at a comma, a newline, the end of the text or 47 characters, and empty parts
      // are dropped. When the length alone ends it, the current character is not skipped but opens
      // the next part. Spaces are kept: "Name, 1:14.5" gives "Name" and " 1:14.5".
      if (*p == ',' || *p == '\n' || *p == 0 || part.size() == 47) {
        if (!part.empty()) parts.push_back(part);
        part.clear();
        if (!*p) break;
        if (*p == ',' || *p == '\n') continue;
      }
      part += *p;
    }
    // At most four parts are shown: the first beside the label, the others indented beneath it.
    for (size_t i = 0; i < parts.size() && i < 4; ++i) {
      if (i == 0) SafeFormat(row, sizeof row, "%s\t%s", Label(*this, 4), parts[0].c_str());
      else SafeFormat(row, sizeof row, "%s%s", indent.c_str(), parts[i].c_str());
      Add(*this, row);
    }
    Add(*this, "");
  }

  int gold = 0, pass = 0;
  float points = 0.0f;
  // For a locked track the conditions above zero are listed and the method ends, so the player's
  // own laps and best time are left out.
  if (trackDatabase.IsRaceLocked(&gold, &pass, &points, nullptr)) {
    Add(*this, Tr("Championship status needed to unlock:").c_str(), 2);
    if (pass > 0) {
      SafeFormat(row, sizeof row, "   %s - %d ", Label(*this, 9), pass);
      Add(*this, row, 2);
    }
    if (points > 0.0f) {
      SafeFormat(row, sizeof row, "   %s - %.0f ", Label(*this, 10), (double)points);
      Add(*this, row, 2);
    }
    if (gold > 0) {
      SafeFormat(row, sizeof row, "   %s - %d ", Label(*this, 8), gold);
      Add(*this, row, 2);
    }
    return;
  }

  const TrackEntry *track = trackDatabase.GetCurrent();
  const std::string title = TrackTitle(track ? track->path : "");
  const CareerStats &s = playerFile.career.stats;
  int laps = 0;
  const PlayerTrackStat *best = nullptr;
  for (int i = 0; i < s.trackStats.Count(); ++i) {
    const PlayerTrackStat *t = StatAt(s, i);
    // Tracks are matched by file title, without folder, extension or case. An empty title matches
    // nothing; otherwise a missing current track would collect entries that have no file.
    if (!t || title.empty() || CompareNoCase(TrackTitle(t->trackFile.Get()).c_str(), title.c_str())) continue;
    laps += t->totalNumLaps;
    // Laps add up over all modes and cars, but the best time must come from the chosen difficulty.
    // Zero means no time set and has to be skipped, or it would beat every real lap.
    if (t->mode == playerFile.difficultyType.value && t->bestLapTime > 0.0f && (!best || t->bestLapTime < best->bestLapTime))
      best = t;
  }
  // Without a best lap the time reads "-:--.---" and the car row below holds just the indent.
  SafeFormat(row, sizeof row, "%s %s", Tr(Label(*this, 6)).c_str(), LapTimeText(best ? best->bestLapTime : 0.0f).c_str());
  Add(*this, row);
  SafeFormat(row, sizeof row, "%s%s", indent.c_str(), best ? best->carDescription.Get() : "");
  Add(*this, row);
  SafeFormat(row, sizeof row, "%s%s %d", indent.c_str(), Tr(Label(*this, 7)).c_str(), laps);
  Add(*this, row);
}

void EmptiedStatsText::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  // Cleared after the base's step, so that rows present by then do not stay on the page.
  ClearRows();
}

}  // namespace ktrn
