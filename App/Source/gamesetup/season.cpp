/*
 * Runs a championship from the player file's game database: it scores sessions, sets up the coming
 * race's field and keeps the season as text. A season holds one player and a fixed array of
 * opponents, each keyed by a vehicle path that is looked up again in vehicleDatabase.
 * ApplyToSession reads the current race's settings, puts the cars into the global slots and
 * publishes the session to playerFile; after the session AwardRacePoints reads the same slots back
 * through each participant's tempGridPosition. AdvanceSession then moves to the next session or
 * race. The slots must therefore still hold the field that ApplyToSession placed when scoring
 * takes place.
 */
#include "gamesetup/season.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/keyreader.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const char *const kSpecialWords[SPECIAL_COUNT] = {"CONTINUE", "NOPOINTS", "DISCARDDAMAGED",
                                                  "LAPSADDED", "DOUBLEPOINTS", "ENDURANCE"};

// Null while no game database is present; TopNode passes that on, so lookups then fall back to
// zero points, no races and default rules.
DataTree *Db() { return playerFile.gameDatabase; }

DataTreeNode *TopNode(const char *name) { return Db() ? Db()->Find(name) : nullptr; }

// The node a category names with a suffix ("ZEK Q9_WEIGHTPENALTY").
DataTreeNode *CategoryNode(const char *category, const char *suffix) {
  char key[160];
  // A missing category or a key that cannot be formatted into the buffer gives null, which the
  // callers treat as an absent node.
  if (!category || !SafeFormat(key, sizeof key, "%s_%s", category, suffix)) return nullptr;
  return TopNode(key);
}

// Child n of a list (0-based), never the first child for a negative n.
const DataTreeNode *ListChild(const DataTreeNode *list, int n) {
  return list && n >= 0 ? list->Child(n) : nullptr;
}

// Positions count from 1 and children from 0, so position 3 reads child 2. The kind weighs the
// value: 1 and 2 give half, 3 gives nothing, others give it in full. A value of 25 yields 12.5 for
// kind 1 and 25 for kind 4. Positions beyond the list score 0.
float PointsOf(const DataTreeNode *list, int position, int kind) {
  if (position < 1) return 0.0f;
  const DataTreeNode *child = ListChild(list, position - 1);
  if (!child) return 0.0f;
  const float value = float(atof(child->GetValue()));
  if (kind == 1 || kind == 2) return value * 0.5f;
  if (kind == 3) return 0.0f;
  return value;
}

// The per-position values of a weight-penalty node: its children other than MAXIMUM and DEFAULT.
const DataTreeNode *WeightChild(const DataTreeNode *node, int index) {
  if (!node || index < 0) return nullptr;
  int n = 0;
  for (int i = 0; i < node->ChildCount(); ++i) {
    const DataTreeNode *c = node->Child(i);
    // The two named children may stand anywhere among the others without shifting the count: with
    // MAXIMUM, A, DEFAULT, B, index 1 returns B.
    if (!CompareNoCase(c->GetName(), "MAXIMUM") || !CompareNoCase(c->GetName(), "DEFAULT")) continue;
    if (n++ == index) return c;
  }
  return nullptr;
}

// The absent value is used only when the child is missing; a child whose text is no number gives 0
// through atoi.
int IntChild(const DataTreeNode *node, const char *name, int absent) {
  const DataTreeNode *c = node ? node->FindChild(name) : nullptr;
  return c ? atoi(c->GetValue()) : absent;
}

// Bounds check for slot indices that come from a participant; callers must handle the null it
// returns outside the field.
Slot *SlotOf(int index) { return index >= 0 && index < FIELD_SLOT_COUNT ? &slots[index] : nullptr; }

}  // namespace

float GetSeasonPoints(int position, int kind) { return PointsOf(TopNode("SeasonScoringInfo"), position, kind); }

// Reads a list of the category's own, so the category "GT" is scored from the node
// "GT_SeasonScoringInfo". Without that node the result is 0; it does not fall back to the overall
// list.
float GetCategorySeasonPoints(const char *category, int position, int kind) {
  return PointsOf(CategoryNode(category, "SeasonScoringInfo"), position, kind);
}

// ---------------------------------------------------------------------------------------------
// Participants

void SeasonParticipant::Clear() {
  name.Assign("");
  vehFile.Assign("");
  rcdFile.Assign("");
  for (int i = 0; i < SEASON_RACE_COUNT; ++i) {
    // Write stops at the first negative finish position, so these entries also mark where the run
    // races end.
    finishPosition[i] = categoryFinishPosition[i] = SEASON_NOT_RUN;
    finishPoints[i] = categoryFinishPoints[i] = -1.0f;
  }
  seasonPoints = categorySeasonPoints = 0.0f;
  pointsPosition = categoryPointsPosition = 0;
  polesTaken = 0;
  originalGridPosition = currentGridPosition = tempGridPosition = 0;
  weightPenalty = 0;
  lastRaceDQ = 0;
  lastRaceLapsDown = 0;
  // -1 stands for not taking part, 0 for the player and 1 for an opponent in the field; ScoreRace
  // and ApplyToSession depend on these values.
  controlType = -1;
  active = 0;
  categoryIndex = 0;
  categoryName[0] = 0;
  categoryText[0] = 0;
}

// Searches the table on each call instead of keeping a pointer, so a rebuilt vehicle table cannot
// leave a stale one here. Null means the vehicle is not in the table, and the getters below turn
// that into empty text.
const VehicleEntry *SeasonParticipant::Entry() const {
  for (int i = 0; i < vehicleDatabase.count; ++i)
    if (!CompareNoCase(vehicleDatabase.entries[i].path.Get(), vehFile.Get())) return &vehicleDatabase.entries[i];
  return nullptr;
}

const char *SeasonParticipant::GetTeamName(char *buffer, size_t length) const {
  // A zero length has to be stopped here, because length - 1 is unsigned and would wrap round to a
  // huge size.
  if (!buffer || !length) return buffer;
  const VehicleEntry *e = Entry();
  SafeCopy(buffer, e ? e->team : "", length - 1);
  return buffer;
}

const char *SeasonParticipant::GetAltTeamName(char *buffer, size_t length) const {
  if (!buffer || !length) return buffer;
  const VehicleEntry *e = Entry();
  SafeCopy(buffer, e ? e->fullTeamName : "", length - 1);
  return buffer;
}

const char *SeasonParticipant::GetManufacturer() const {
  const VehicleEntry *e = Entry();
  return e ? e->manufacturer : "";
}

const char *SeasonParticipant::GetDescription() const {
  const VehicleEntry *e = Entry();
  return e ? e->description : "";
}

// Must be called again whenever vehFile or the vehicle table changes, since the category fields
// are copies. An unknown vehicle gets index 0, an empty name and "-" as text; with the empty name,
// category point lookups use a key that starts with the underscore.
void SeasonParticipant::LookUpCategory(bool comparative) {
  const VehicleEntry *e = Entry();
  if (!e) {
    categoryIndex = 0;
    categoryName[0] = 0;
    SafeCopy(categoryText, "-");
    return;
  }
  categoryIndex = e->GetCategory(categoryName, sizeof categoryName, categoryText, sizeof categoryText, comparative);
}

bool SeasonParticipant::Write(DataFile &f) const {
  bool ok = f.Printf("Name=\"%s\"\nVehFile=\"%s\"\nRCDFile=\"%s\"\n", name.Get(), vehFile.Get(), rcdFile.Get());
  // Races are written from 0 up to the first one with a negative position, so a later result
  // behind such a gap would not be saved. The two-digit index, such as FinishPoints07, is the form
  // RaceKey accepts.
  for (int i = 0; i < SEASON_RACE_COUNT && finishPosition[i] >= 0; ++i)
    ok = ok && f.Printf("FinishPosition%2.2d=%d\nFinishPoints%2.2d=%f\nCategoryFinishPosition%2.2d=%d\n"
                        "CategoryFinishPoints%2.2d=%f\n",
                        i, finishPosition[i], i, finishPoints[i], i, categoryFinishPosition[i], i,
                        categoryFinishPoints[i]);
  // The closing empty line is part of the format: Read takes it as the end of this participant's
  // block.
  ok = ok && f.Printf("SeasonPoints=%f\nPointsPosition=%d\nCategorySeasonPoints=%f\nCategoryPointsPosition=%d\n"
                      "PolesTaken=%d\nOriginalGridPosition=%d\nCurrentGridPosition=%d\nTempGridPosition=%d\n"
                      "WeightPenalty=%d\nLastRaceDQ=%d\nLastRaceLapsDown=%d\nControlType=%d\nActive=%d\n\n",
                      seasonPoints, pointsPosition, categorySeasonPoints, categoryPointsPosition, polesTaken,
                      originalGridPosition, currentGridPosition, tempGridPosition, weightPenalty, lastRaceDQ ? 1 : 0,
                      lastRaceLapsDown, controlType, active ? 1 : 0);
  return ok;
}

namespace {

// A per-race key "<base>NN" of the line: its race number (0..47) and value position; -1 when
// the line holds no such key.
int RaceKey(const char *line, const char *base) {
  const size_t n = strlen(base);
  // The prefix must stand at the start of the line, so "FinishPosition" does not match a line that
  // begins with "CategoryFinishPosition".
  if (CompareNoCaseN(line, base, n) != 0) return -1;
  const char *p = line + n;
  // Exactly two digits and then the equals sign are required. The tests run left to right and stop
  // at the first mismatch, so a short line is not read past its terminator.
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[2] != '=') return -1;
  const int race = (p[0] - '0') * 10 + (p[1] - '0');
  return race < SEASON_RACE_COUNT ? race : -1;
}

// The file gives names; the cipher protects nothing, so every text and number is taken only
// within its field's bounds.
void ReadText(KeyReader &kr, const char *key, DynString &out) {
  char text[KeyReader::kBufferSize];
  if (!kr.GetString(key, text, sizeof text)) return;
  text[SEASON_TEXT_CHARS] = 0;  // a longer text would not fit the line it is written on again
  out.Assign(text);
}

// Goes through a local so that out keeps its earlier value when GetFloats reports failure.
bool FiniteFloat(KeyReader &kr, const char *key, float *out) {
  float v;
  if (!kr.GetFloats(key, &v)) return false;
  *out = v;
  return true;
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Reads up to an empty line or the end of the file and returns whether a data line was found.
// Nothing is cleared first, so keys missing from the block leave their fields as they were.
bool SeasonParticipant::Read(DataFile &file, bool isPlayer) {
  KeyReader kr;
  bool took = false;
  for (int r; (r = kr.ReadLine(file)) != 0;) {
    if (r < 0) continue;
    const int kind = kr.ParseLine();
    if (kind == KEYLINE_EMPTY) break;
    if (kind != KEYLINE_DATA) continue;
    took = true;
    ReadText(kr, "Name", name);
    ReadText(kr, "VehFile", vehFile);
    ReadText(kr, "RCDFile", rcdFile);
    int race, v;
    float f;
    // The per-race keys carry their number in the key itself.
    char key[48];
    if ((race = RaceKey(kr.line, "FinishPosition")) >= 0) {
      // Rebuilds the key from the parsed number, as the key reader looks values up by their full
      // name: race 7 gives "FinishPosition07".
      SafeFormat(key, sizeof key, "FinishPosition%2.2d", race);
      if (kr.GetInts(key, &v)) finishPosition[race] = v;
    } else if ((race = RaceKey(kr.line, "FinishPoints")) >= 0) {
      SafeFormat(key, sizeof key, "FinishPoints%2.2d", race);
      if (FiniteFloat(kr, key, &f)) finishPoints[race] = f;
    } else if ((race = RaceKey(kr.line, "CategoryFinishPosition")) >= 0) {
      SafeFormat(key, sizeof key, "CategoryFinishPosition%2.2d", race);
      if (kr.GetInts(key, &v)) categoryFinishPosition[race] = v;
    } else if ((race = RaceKey(kr.line, "CategoryFinishPoints")) >= 0) {
      SafeFormat(key, sizeof key, "CategoryFinishPoints%2.2d", race);
      if (FiniteFloat(kr, key, &f)) categoryFinishPoints[race] = f;
    }
    FiniteFloat(kr, "SeasonPoints", &seasonPoints);
    FiniteFloat(kr, "CategorySeasonPoints", &categorySeasonPoints);
    if (kr.GetInts("PointsPosition", &v)) pointsPosition = ClampInt(v, 0, SEASON_OPPONENT_COUNT);
    if (kr.GetInts("CategoryPointsPosition", &v)) categoryPointsPosition = ClampInt(v, 0, SEASON_OPPONENT_COUNT);
    if (kr.GetInts("PolesTaken", &v)) polesTaken = ClampInt(v, 0, SEASON_RACE_COUNT);
    // Grid positions are later used as slot indices or turned into 1-based positions, so they are
    // held within 0 and FIELD_SLOT_COUNT - 1.
    if (kr.GetInts("OriginalGridPosition", &v)) originalGridPosition = ClampInt(v, 0, FIELD_SLOT_COUNT - 1);
    if (kr.GetInts("CurrentGridPosition", &v)) currentGridPosition = ClampInt(v, 0, FIELD_SLOT_COUNT - 1);
    if (kr.GetInts("TempGridPosition", &v)) tempGridPosition = ClampInt(v, 0, FIELD_SLOT_COUNT - 1);
    if (kr.GetInts("WeightPenalty", &v)) weightPenalty = ClampInt(v, 0, 100000);
    if (kr.GetInts("LastRaceDQ", &v)) lastRaceDQ = v ? 1 : 0;
    if (kr.GetInts("LastRaceLapsDown", &v)) lastRaceLapsDown = ClampInt(v, 0, 100000);
    if (kr.GetInts("ControlType", &v)) controlType = ClampInt(v, -1, 1);
    if (kr.GetInts("Active", &v)) active = v ? 1 : 0;
  }
  // Has to wait until the whole block is read, because the category is derived from vehFile.
  LookUpCategory(isPlayer);
  return took;
}

// Copies the participant into the slot numbered tempGridPosition, so the caller must set that,
// currentGridPosition, controlType and the carried laps beforehand. Inactive participants and
// indices outside the field change nothing.
void SeasonParticipant::ApplyToSlot(bool withWeight) {
  if (!active) return;
  Slot *slot = SlotOf(tempGridPosition);
  if (!slot) return;
  slot->SetVehicleByName(vehFile.Get());
  // The mask limits the driver index to 0 or 1.
  slot->SetDriverName(slot->currentDriver & 1, name.Get(), true);
  if (!CopyIfFits(slot->vehicleFile, sizeof slot->vehicleFile, vehFile.Get()))
    TRACE(1, "Vehicle file path too long for a slot: %s", vehFile.Get());
  // The season counts grid places from 0 and the slot from 1: grid place 0 becomes position 1.
  slot->scoring.position = currentGridPosition + 1;
  slot->scoring.gridPosition = currentGridPosition + 1;
  slot->SetControl(controlType);
  slot->vehicle.SetWeightPenalty(withWeight ? float(weightPenalty) : 0.0f);
  slot->scoring.carriedLaps = lastRaceLapsDown;
}

// Takes one participant's result for race r from its slot. Qualifying only moves the grid and
// counts poles, while the race itself fills the per-race arrays and totals. The session comes from
// playerFile, not from the season, so the two must agree; ApplyToSession copies the season's
// session there.
void SeasonParticipant::ScoreRace(int r, bool noPoints, bool doublePoints, bool endurance, int raceLaps) {
  if (r < 0 || r >= SEASON_RACE_COUNT) return;
  const int session = playerFile.raceSession.value;
  if (session == SESSION_QUALIFY1 || session == SESSION_QUALIFY2) {
    const Slot *slot = SlotOf(tempGridPosition);
    if (!slot) return;
    currentGridPosition = ClampInt(slot->scoring.position - 1, 0, FIELD_SLOT_COUNT - 1);
    if (session == SESSION_QUALIFY2 && slot->scoring.position == 1) ++polesTaken;
    return;
  }
  if (session != SESSION_RACE) return;
  // Cars left out of the field are handled before the slot is read, since their tempGridPosition
  // may name a slot that another car holds.
  if (controlType == -1) {
    finishPoints[r] = categoryFinishPoints[r] = 0.0f;
    finishPosition[r] = categoryFinishPosition[r] = SEASON_DID_NOT_TAKE_PART;
    return;
  }
  const Slot *slot = SlotOf(tempGridPosition);
  if (!slot) return;
  const VehicleScoring &s = slot->scoring;
  finishPosition[r] = s.position;
  categoryFinishPosition[r] = s.classPosition;
  lastRaceDQ = s.finishStatus == FINISH_RETIRED || s.finishStatus == FINISH_DISQUALIFIED;
  lastRaceLapsDown = s.laps;

  const DataTreeNode *weights = CategoryNode(categoryName, "WEIGHTPENALTY");
  const int maximum = IntChild(weights, "MAXIMUM", 0);
  const int byDefault = IntChild(weights, "DEFAULT", 0);
  // A normal race needs a fifth of the race laps, rounded down: with 52 laps, 0.2 * 52 = 10.4, so
  // 10 laps are enough. An endurance race needs a single lap. A retired or disqualified car never
  // counts.
  const bool counts = !lastRaceDQ && (endurance ? s.laps >= 1 : s.laps >= int(0.2 * double(raceLaps)));
  int points = 0, categoryPoints = 0, change = 0;
  if (counts && endurance) {
    for (int q = 1; q <= 4; ++q) {
      // The four quarters weigh 0.5, 0.5, 0 and 1, and the sum is cut to a whole number after
      // each. With 25 points for the same place in each quarter it runs 12, 24, 24, 49, not 50.
      points = int(float(points) + GetSeasonPoints(s.quarterPositions[q - 1], q));
      const int classPosition = s.quarterClassPositions[q - 1];
      categoryPoints = int(float(categoryPoints) + GetCategorySeasonPoints(categoryName, classPosition, q));
      const DataTreeNode *w = WeightChild(weights, classPosition - 1);
      const int value = w ? atoi(w->GetValue()) : byDefault;
      // Weight follows the same quarter shares with integer halves: a value of 15 adds 7, 7, 0 and
      // 15, in total 29.
      change += q <= 2 ? value / 2 : q == 3 ? 0 : value;
    }
  } else if (counts) {
    // Kind 4 takes the listed value in full, as the last quarter of an endurance race does.
    points = int(GetSeasonPoints(s.position, 4));
    categoryPoints = int(GetCategorySeasonPoints(categoryName, s.classPosition, 4));
    // The class position itself, not the class position minus one: a winner takes the
    // second value of the node.
    const DataTreeNode *w = WeightChild(weights, s.classPosition);
    change = w ? atoi(w->GetValue()) : byDefault;
  }
  if (doublePoints) {
    points *= 2;
    categoryPoints *= 2;
    // Only an increase is doubled; a negative change, which relieves weight, keeps its size.
    if (change > 0) change *= 2;
  }
  // DEFAULT is also the lower bound of the change and is applied after doubling, so it is not
  // doubled itself. With DEFAULT 5, a car that did not count goes from 0 to 5.
  if (change < byDefault) change = byDefault;
  // In a race without points the finish positions stay recorded, but the points entries, totals
  // and weight are not updated.
  if (!noPoints) {
    finishPoints[r] = float(points);
    categoryFinishPoints[r] = float(categoryPoints);
    // Totals are kept as whole numbers, which matches the integer comparison used for the
    // standings.
    seasonPoints = float(int(seasonPoints + float(points)));
    categorySeasonPoints = float(int(categorySeasonPoints + float(categoryPoints)));
    weightPenalty += change;
  }
  // A category without a MAXIMUM has a maximum of 0, so its cars carry no penalty at all.
  weightPenalty = ClampInt(weightPenalty, 0, maximum);
  // Undoes the grid from qualifying, so the next race starts from the original order unless
  // ApplyToSession carries the finishing order on.
  currentGridPosition = originalGridPosition;
}

// ---------------------------------------------------------------------------------------------
// Race settings

void RaceSettings::Clear() {
  raceName.Assign("");
  trackPath.Assign("");
  qualifyLaps = qualifyTime = raceLaps = raceTime = -1;
  playerFinishPosition = -1;
}

// Separate from Clear on purpose of use: GetRaceSettings calls Clear but only ever raises flags,
// so callers that need one race's flags alone must call this first.
void RaceSettings::ClearFlags() {
  for (uint8_t &f : flags) f = 0;
  weather = 2;
  rollingStart = 1;
}

// ---------------------------------------------------------------------------------------------
// Seasons

Season::Season() : seasonStatus(0), currentRace(-1), raceSession(SESSION_PRACTICE1), raceOver(0), raceQuarter(0) {
  race.ClearFlags();
  for (uint8_t &f : flags) f = 0;
  weather = 2;
  rollingStart = 1;
}

int Season::CountActiveOpponents() const {
  int n = 0;
  for (const SeasonParticipant &o : opponents)
    if (o.active) ++n;
  return n;
}

int Season::CountRaces() {
  const DataTreeNode *order = TopNode("SceneOrder");
  return order ? order->ChildCount() : 0;
}

namespace {

// A custom championship's database overrides five of the championship rules.
void ApplyCustomRules() {
  PlayerFile &p = playerFile;
  // Without "Custom" in the database name the player's own championship rules stay untouched. With
  // it, a rule the database leaves out returns to its default, so no value from another database
  // lingers.
  if (!FindTextNoCase(p.champGDB.Get(), "Custom")) return;
  const int m = GAMETYPE_CHAMPIONSHIP;
  const DataTreeNode *n;
  n = TopNode("Flag Rules");
  p.flagRules[m].Set(n ? atoi(n->GetValue()) : p.flagRules[m].def);
  n = TopNode("Time Scaled Weather");
  p.timeScaledWeather[m].Set(n ? (atoi(n->GetValue()) != 0 ? 1 : 0) : p.timeScaledWeather[m].def);
  n = TopNode("Safetycar Threshold");
  const float threshold = n ? float(atof(n->GetValue())) : p.safetyCarThreshold[m].def;
  // The comparison fails only for NaN, which atof can return for the text "nan"; such a threshold
  // is not stored.
  if (threshold == threshold) p.safetyCarThreshold[m].Set(threshold);
  n = TopNode("Fuel Multiplier");
  p.fuelConsumptionMultiplier[m].Set(n ? atoi(n->GetValue()) : p.fuelConsumptionMultiplier[m].def);
  n = TopNode("Tire Multiplier");
  p.tireWearMultiplier[m].Set(n ? atoi(n->GetValue()) : p.tireWearMultiplier[m].def);
}

}  // namespace

// Fills the season's single race member and returns a pointer to it, so the next call overwrites
// the earlier result. It also rewrites the custom rules and moves the track database's selection.
// Null means the index is outside the scene order or the track database has no node for the race.
RaceSettings *Season::GetRaceSettings(int index) {
  ApplyCustomRules();
  race.Clear();
  const DataTreeNode *order = TopNode("SceneOrder");
  const DataTreeNode *entry = ListChild(order, index);
  if (!entry) return nullptr;
  const char *raceName = entry->GetName();
  if (!trackDatabase.GetRaceNode(raceName)) return nullptr;
  trackDatabase.SelectByName(raceName);
  const TrackEntry *track = trackDatabase.GetCurrent();
  // The selection is compared by name before use, so a track left selected from elsewhere does not
  // lend its path to this race.
  if (track && !CompareNoCase(track->raceName, raceName)) {
    race.raceName.Assign(track->raceName);
    race.trackPath.Assign(track->path);
  } else {
    race.raceName.Assign(raceName);  // a race without a track of the table: no path to load
  }
  // The words are searched for within the text, so one SpecialEvent value can raise several flags.
  if (const DataTreeNode *special = entry->FindChild("SpecialEvent"))
    for (int f = 0; f < SPECIAL_COUNT; ++f)
      if (FindTextNoCase(special->GetValue(), kSpecialWords[f])) race.flags[f] = 1;
  race.qualifyLaps = IntChild(entry, "QualifyLaps", -1);
  race.qualifyTime = IntChild(entry, "QualifyTime", -1);
  race.raceLaps = IntChild(entry, "RaceLaps", -1);
  race.raceTime = IntChild(entry, "RaceTime", -1);
  // An entry without Weather gives 0; the 2 set by ClearFlags survives only when no entry was
  // found.
  race.weather = IntChild(entry, "Weather", 0);
  if (const DataTreeNode *start = entry->FindChild("StartMode"))
    race.rollingStart = FindTextNoCase(start->GetValue(), "StandingStart") ? 0 : 1;
  // Only races before the current one have a result to show; the others report -1.
  race.playerFinishPosition =
      index >= 0 && index < currentRace && index < SEASON_RACE_COUNT ? player.finishPosition[index] : -1;
  return &race;
}

// Works on a copy because later GetRaceSettings calls, possibly for another race, rewrite the race
// member.
void Season::TakeFlags() {
  for (int f = 0; f < SPECIAL_COUNT; ++f) flags[f] = race.flags[f];
  weather = race.weather;
  rollingStart = race.rollingStart;
}

// A race that has not been scored yet is scored here. If AwardRacePoints refuses it, raceOver
// stays 0 and NextRace does nothing, so the season does not move past an unscored race.
void Season::AdvanceSession() {
  if (raceSession >= SESSION_PRACTICE1 && raceSession < SESSION_RACE) {
    ++raceSession;
  } else if (raceSession == SESSION_RACE) {
    AwardRacePoints();
    NextRace();
  }
  // Scoring sets this flag for qualifying as well, so it must be cleared or the next session would
  // be taken as already scored.
  raceOver = 0;
}

void Season::NextRace() {
  if (!raceOver) return;
  ++currentRace;
  // Race numbers start at 0: in a season of 10 races, finishing race 9 makes currentRace 10 and
  // ends the season.
  if (currentRace >= CountRaces()) seasonStatus = SEASON_FINISHED;
  raceSession = SESSION_PRACTICE1;
  raceOver = 0;
  raceQuarter = 0;
}

// The per-race arrays hold 48 races: a race outside them, or of a season already over, is
// never scored.
bool Season::Scorable() const {
  const int races = CountRaces() < SEASON_RACE_COUNT ? CountRaces() : SEASON_RACE_COUNT;
  return currentRace >= 0 && currentRace < races && seasonStatus != SEASON_FINISHED;
}

void Season::AwardRacePoints() {
  // raceOver guards against adding the points twice when this is called again for the same
  // session.
  if (raceOver) return;
  if (!Scorable()) {
    TRACE(1, "Season race %d is not scored: the season has no such race to score", currentRace);
    return;
  }
  // The flags are reset before reading, so those of another race cannot turn this one into a
  // double-points or no-points race.
  race.ClearFlags();
  GetRaceSettings(currentRace);
  TakeFlags();
  const bool noPoints = flags[SPECIAL_NOPOINTS] != 0, doublePoints = flags[SPECIAL_DOUBLEPOINTS] != 0;
  const bool endurance = playerFile.enduranceEvent.value != 0;
  const int laps = playerFile.raceLaps[GAMETYPE_CURRENT].value;
  player.ScoreRace(currentRace, noPoints, doublePoints, endurance, laps);
  for (SeasonParticipant &o : opponents)
    if (o.active) o.ScoreRace(currentRace, noPoints, doublePoints, endurance, laps);
  // The standings are worked out only after everyone has been scored, since they compare final
  // totals.
  if (raceSession == SESSION_RACE) {
    SeasonParticipant *all[SEASON_OPPONENT_COUNT + 1];
    int n = 0;
    if (player.active) all[n++] = &player;
    for (SeasonParticipant &o : opponents)
      if (o.active) all[n++] = &o;
    for (int i = 0; i < n; ++i) {
      int ahead = 0, categoryAhead = 0;
      for (int k = 0; k < n; ++k) {
        if (k == i) continue;
        // A position is the number of participants with more points, counted from 0, so equal
        // totals share a place: 30, 20, 20, 10 become 0, 1, 1, 3.
        if (int(all[k]->seasonPoints) > int(all[i]->seasonPoints)) ++ahead;
        if (all[k]->categoryIndex == all[i]->categoryIndex &&
            int(all[k]->categorySeasonPoints) > int(all[i]->categorySeasonPoints))
          ++categoryAhead;
      }
      all[i]->pointsPosition = ahead;
      all[i]->categoryPointsPosition = categoryAhead;
    }
  }
  raceOver = 1;
}

// Prepares playerFile and the slots for the current race. Vehicle changes come before the cars are
// placed, because placing copies vehFile into the slot, and the player comes last because its slot
// is the one after the opponents.
bool Season::ApplyToSession() {
  PlayerFile &p = playerFile;
  const int k = currentRace;
  race.ClearFlags();
  RaceSettings *settings = GetRaceSettings(k);
  TakeFlags();
  if (weather >= 0) {
    p.weather[GAMETYPE_CURRENT].Set(weather);
    p.weather[GAMETYPE_CHAMPIONSHIP].Set(weather);
  }
  p.enduranceEvent.Set(flags[SPECIAL_ENDURANCE]);

  char filter[1024];
  p.GetVehicleFilter(GAMETYPE_PRACTICE, filter, sizeof filter);
  gameFilterList.BuildVehicleList(filter);

  if (settings && !settings->trackPath.IsEmpty()) {
    const char *title = GetFileNamePart(settings->trackPath.Get());
    // Gives a car its second vehicle file when the track's file name occurs in its changeCarAtRace
    // text. The first table entry with the same path decides, and the return keeps the new vehicle
    // from being looked up in turn.
    auto change = [&](SeasonParticipant &s) {
      for (int i = 0; i < vehicleDatabase.count; ++i) {
        const VehicleEntry &e = vehicleDatabase.entries[i];
        if (CompareNoCase(e.path.Get(), s.vehFile.Get())) continue;
        if (title[0] && !e.secondVehicleFile.IsEmpty() && FindTextNoCase(e.changeCarAtRace.Get(), title))
          s.vehFile.Assign(e.secondVehicleFile.Get());
        return;
      }
    };
    for (SeasonParticipant &o : opponents) change(o);
    change(player);
  }

  const char *aiFilter = nullptr;
  int fieldSize = 20;
  if (settings) {
    if (!settings->trackPath.IsEmpty()) {
      trackDatabase.SelectByName(settings->raceName.Get());
      trackDatabase.ApplyToPlayerFile(&p);
    }
    const DataTreeNode *raceNode = trackDatabase.GetRaceNode(settings->raceName.Get());
    const DataTreeNode *f = raceNode ? raceNode->FindChild("AI Vehicle Filter") : nullptr;
    // The mere presence of an IgnoreTrackFilter node turns the track's filter off; its value is
    // not read.
    if (f && !TopNode("IgnoreTrackFilter")) aiFilter = f->GetValue();
    fieldSize = IntChild(raceNode, "Max Vehicles", 20);
    // The scene's limit wins over the track's, and 20 applies when neither gives one: a track with
    // 24 and a scene with 16 give a field of 16.
    fieldSize = IntChild(ListChild(TopNode("SceneOrder"), k), "Max Vehicles", fieldSize);
  }
  // One place is kept for the player, so a field of 16 leaves 15 opponents.
  int limit = fieldSize - 1;
  if (limit > SEASON_OPPONENT_COUNT) limit = SEASON_OPPONENT_COUNT;
  if (limit < 0) limit = 0;

  // Carrying on needs an earlier race inside the result arrays: race 3 takes its grid from
  // finishPosition[2], where fifth place becomes grid place 4.
  const bool carryOn = flags[SPECIAL_CONTINUE] && k > 0 && k - 1 < SEASON_RACE_COUNT;
  const bool withWeight = !flags[SPECIAL_ENDURANCE];
  int n = 0;
  // n is both the number of cars placed and the next free slot. The grid and the carried laps are
  // settled before ApplyToSlot because it copies them.
  auto place = [&](SeasonParticipant &o) {
    o.controlType = 1;
    o.tempGridPosition = n;
    if (carryOn) o.currentGridPosition = ClampInt(o.finishPosition[k - 1] - 1, 0, FIELD_SLOT_COUNT - 1);
    if (!flags[SPECIAL_LAPSADDED]) o.lastRaceLapsDown = 0;
    o.ApplyToSlot(withWeight);
    ++n;
  };
  auto fits = [&](const SeasonParticipant &o) {
    if (!aiFilter || !aiFilter[0]) return true;
    for (int i = 0; i < vehicleDatabase.count; ++i)
      if (!CompareNoCase(vehicleDatabase.entries[i].path.Get(), o.vehFile.Get()))
        return FindTextNoCase(vehicleDatabase.entries[i].classes, aiFilter) != nullptr;
    return false;
  };
  // The first pass places cars that pass the filter and marks the rest with -1, which the second
  // pass looks for. With limit 3, cars A to E and only B and D passing, B and D take slots 0 and
  // 1, then A takes slot 2. C and E keep -1, and ScoreRace records them as not taking part.
  for (SeasonParticipant &o : opponents) {
    o.lastRaceDQ = 0;
    if (o.active && n < limit && fits(o)) {
      place(o);
    } else if (o.active && n < limit) {
      o.controlType = -1;
    } else {
      o.currentGridPosition = o.tempGridPosition = 0;
      o.controlType = -1;
    }
  }
  // Cars the race's filter turned away fill the field when it is not full.
  for (SeasonParticipant &o : opponents) {
    if (!o.active || o.controlType != -1) continue;
    if (n < limit) {
      place(o);
    } else {
      o.currentGridPosition = o.tempGridPosition = 0;
    }
  }

  player.lastRaceDQ = 0;
  if (carryOn) player.currentGridPosition = ClampInt(player.finishPosition[k - 1] - 1, 0, FIELD_SLOT_COUNT - 1);
  if (!flags[SPECIAL_LAPSADDED]) player.lastRaceLapsDown = 0;
  // The opponents fill slots 0 to n - 1, so n is the first free one.
  player.tempGridPosition = n;
  player.controlType = 0;
  player.ApplyToSlot(withWeight);

  // The grid already comes from the previous race, so practice and qualifying are skipped.
  if (flags[SPECIAL_CONTINUE] && raceSession < SESSION_WARMUP) raceSession = SESSION_WARMUP;
  p.opponents[GAMETYPE_CHAMPIONSHIP].Set(n);
  // Empties the slots behind the player, so cars from an earlier, larger field do not stay in. The
  // last slot of the field is left as it is.
  for (int s = n + 1; s < FIELD_SLOT_COUNT - 1; ++s) slots[s].SetControl(-1);

  p.ApplyRaceLengths(-1.0f);
  // ScoreRace reads the session from playerFile, so this must follow the possible jump to warm-up
  // above.
  p.raceSession.Set(raceSession);
  p.driverName.value.Assign(player.name.Get());
  // Uses the participant's vehicle, which may be the second car chosen above for this track.
  p.vehicleFile.value.Assign(player.vehFile.Get());
  p.profileVehicleFile.value.Assign(player.vehFile.Get());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Team standings

namespace {

bool InTeam(const SeasonParticipant &s, const char *team) {
  char text[32];
  s.GetTeamName(text, sizeof text);
  // The given text may occur anywhere in the team name, regardless of case.
  return FindTextNoCase(text, team) != nullptr;
}

}  // namespace

// A negative category adds up the overall season points; otherwise only members of that category
// count, with their category points. The sum is cut to a whole number after each participant.
int Season::TeamPoints(const char *team, int category) const {
  if (!team) return 0;
  int points = 0;
  const int count = CountActiveOpponents();
  auto add = [&](const SeasonParticipant &s) {
    if (!InTeam(s, team)) return;
    if (category < 0) points = int(float(points) + s.seasonPoints);
    else if (s.categoryIndex == category) points = int(float(points) + s.categorySeasonPoints);
  };
  add(player);
  for (int i = 0; i < count; ++i) add(opponents[i]);
  return points;
}

// Returns one more than the number of other teams with more points, so teams with equal points
// share a place: 40 points against 55, 40 and 12 is position 2. Without a team the result is -1.
int Season::TeamPosition(const char *team, int category) const {
  if (!team) return -1;
  const int own = TeamPoints(team, category);
  int position = 1;
  const int count = CountActiveOpponents();
  char seen[SEASON_OPPONENT_COUNT + 1][32];
  int seenCount = 0;
  auto visit = [&](const SeasonParticipant &s) {
    if (category >= 0 && s.categoryIndex != category) return;
    char text[32];
    s.GetTeamName(text, sizeof text);
    if (!CompareNoCase(text, team)) return;
    // Several drivers can share a team, so names already met are skipped to count each team once.
    // The array has room for every opponent plus the player.
    for (int i = 0; i < seenCount; ++i)
      if (!CompareNoCase(seen[i], text)) return;
    SafeCopy(seen[seenCount++], text);
    if (TeamPoints(text, category) > own) ++position;
  };
  visit(player);
  for (int i = 0; i < count; ++i) visit(opponents[i]);
  return position;
}

int Season::GetTeamPoints(const char *team) const { return TeamPoints(team, -1); }
int Season::GetTeamPosition(const char *team) const { return TeamPosition(team, -1); }
int Season::GetCategoryTeamPoints(const char *team, int category) const {
  return TeamPoints(team, category < 0 ? INT_MIN + 1 : category);
}
int Season::GetCategoryTeamPosition(const char *team, int category) const {
  return TeamPosition(team, category < 0 ? INT_MIN + 1 : category);
}

// ---------------------------------------------------------------------------------------------
// Text form

bool Season::Write(DataFile &f, const char *header) const {
  bool ok = f.Printf("%s\nSeasonStatus=%d\nRaceSession=%d\nRaceQuarter=%d\nRaceOver=%d\nCurrentRace=%d\n", header,
                     seasonStatus, raceSession, raceQuarter, raceOver ? 1 : 0, currentRace);
  ok = ok && f.Printf("[PLAYER]\n") && player.Write(f);
  for (int i = 0; i < SEASON_OPPONENT_COUNT; ++i) {
    if (!opponents[i].active) continue;
    // The header keeps the array index, as in [OPPONENT07], so Read can restore each opponent to
    // the same place even when inactive ones were left out.
    ok = ok && f.Printf("%s%2.2d]\n", "[OPPONENT", i) && opponents[i].Write(f);
  }
  // Each participant ends with an empty line of its own; this further one ends the season for
  // Read.
  return ok && f.Printf("\n");
}

bool Season::Read(DataFile &file) {
  KeyReader kr;
  bool took = false;
  for (int r; (r = kr.ReadLine(file)) != 0;) {
    if (r < 0) continue;
    // Headers are found in the raw line: the parse would keep the brackets anyway.
    if (FindTextNoCase(kr.line, "[PLAYER]")) {
      // The participant's Read also consumes the empty line that closes its block, so that line
      // does not end the season's loop.
      took = player.Read(file, true) || took;
      continue;
    }
    if (const char *h = FindTextNoCase(kr.line, "[OPPONENT")) {
      const char *digits = h + 9;
      int i = -1;
      if (digits[0] >= '0' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9' && digits[2] == ']')
        i = (digits[0] - '0') * 10 + (digits[1] - '0');
      SeasonParticipant skipped;
      // A block with a malformed or too large index is still read, into a throwaway object;
      // otherwise its lines would be taken for the season's own.
      SeasonParticipant &target = i >= 0 && i < SEASON_OPPONENT_COUNT ? opponents[i] : skipped;
      target.Read(file, false);
      if (&target != &skipped) took = true;
      continue;
    }
    const int kind = kr.ParseLine();
    if (kind == KEYLINE_EMPTY) break;
    if (kind != KEYLINE_DATA) continue;
    int v;
    took = true;
    if (kr.GetInts("SeasonStatus", &v)) seasonStatus = ClampInt(v, 0, SEASON_FINISHED);
    if (kr.GetInts("RaceSession", &v)) raceSession = ClampInt(v, SESSION_PRACTICE1, SESSION_RACE);
    if (kr.GetInts("RaceQuarter", &v)) raceQuarter = ClampInt(v, 0, 4);
    if (kr.GetInts("RaceOver", &v)) raceOver = v ? 1 : 0;
    // The upper bound is one past the last array index, for a season whose final race is done;
    // Scorable refuses that value.
    if (kr.GetInts("CurrentRace", &v)) currentRace = ClampInt(v, -1, SEASON_RACE_COUNT);
  }
  return took;
}

// ---------------------------------------------------------------------------------------------
// The list

SeasonList::SeasonList() : seasons([](void *item) { delete static_cast<Season *>(item); }) {}

// The list deletes its seasons through the function given in the constructor, so callers must not
// delete one they have appended.
SeasonList::~SeasonList() { Clear(); }

void SeasonList::Clear() { seasons.Clear(); }

void SeasonList::Append(Season *season) {
  if (season) seasons.Append(season, true);
}

// The season appended last counts as the running one; null when the list is empty.
Season *SeasonList::GetRunning() {
  const int n = seasons.Count();
  return n > 0 ? static_cast<Season *>(seasons.MoveTo(n - 1)) : nullptr;
}

int SeasonList::GetSeasonStatus() {
  const Season *s = GetRunning();
  return s ? s->seasonStatus : 0;
}

RaceSettings *SeasonList::GetCurrentRace() {
  Season *s = GetRunning();
  return s ? s->GetRaceSettings(s->currentRace) : nullptr;
}

bool SeasonList::ApplyToSession() {
  Season *s = GetRunning();
  return s ? s->ApplyToSession() : false;
}

Season *SeasonList::Rewind() {
  Season *s = static_cast<Season *>(seasons.MoveFirst());
  if (!s) return nullptr;
  // The vehicle table may have changed since the season was read: its categories follow it.
  s->player.LookUpCategory(true);
  for (SeasonParticipant &o : s->opponents)
    if (o.active) o.LookUpCategory(false);
  return s;
}

Season *SeasonList::StartSeason() {
  PlayerFile &p = playerFile;
  // Deletes the earlier seasons, so pointers obtained from GetRunning or Rewind are no longer
  // valid after this.
  Clear();
  Season *s = new Season();
  s->seasonStatus = 2;
  s->currentRace = 0;
  s->raceSession = SESSION_PRACTICE1;

  SeasonParticipant &me = s->player;
  me.name.Assign(p.driverName.Get());
  me.vehFile.Assign(p.vehicleFile.Get());
  me.controlType = 0;
  me.active = 1;

  char base[1024], filter[1100];
  p.GetVehicleFilter(GAMETYPE_PRACTICE, base, sizeof base);
  SafeFormat(filter, sizeof filter, "%s NOT: 2ndCar", base);
  SelectionList cars;
  cars.BuildVehicleList(filter);
  int wanted = p.opponents[GAMETYPE_CHAMPIONSHIP].value;
  // The opponents array has a fixed size, so a larger number in the player file is cut down to it.
  if (wanted > SEASON_OPPONENT_COUNT) wanted = SEASON_OPPONENT_COUNT;
  int n = 0;
  for (int i = 0; i < cars.GetCount() && n < wanted; ++i) {
    const VehicleEntry *car = cars.GetVehicle(i);
    // The player's own vehicle is not given to an opponent. Skipped cars do not advance n, so the
    // opponents stay packed from index 0.
    if (!car || !CompareNoCase(car->path.Get(), me.vehFile.Get())) continue;
    SeasonParticipant &o = s->opponents[n];
    o.name.Assign(car->driver);
    o.vehFile.Assign(car->path.Get());
    o.controlType = 1;
    o.active = 1;
    // The list order becomes the starting order, with the player behind it: if 5 opponents are
    // wanted but 3 cars fit, they start at 0 to 2 and the player at 3.
    o.originalGridPosition = o.currentGridPosition = n;
    o.LookUpCategory(false);
    ++n;
  }
  me.originalGridPosition = me.currentGridPosition = n;
  me.LookUpCategory(true);
  Append(s);
  return s;
}

}  // namespace ktrn
