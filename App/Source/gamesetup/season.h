// Championship seasons: the player and up to fifteen computer opponents racing through the
// game database's calendar ("SceneOrder"). Before each session the running season fills the
// vehicle slots with its participants; after each race it scores them from the slots' scoring
// records and ranks them. Seasons live in the career's SeasonList; the last one is running.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"

class DataFile;
class DataTreeNode;
class KeyReader;

namespace ktrn {

struct VehicleEntry;

enum {
  SEASON_RACE_COUNT = 48,      // races a participant keeps results of
  SEASON_OPPONENT_COUNT = 15,
  SEASON_NOT_RUN = -1,
  SEASON_DID_NOT_TAKE_PART = 999,
  SEASON_FINISHED = 3,         // SeasonStatus once every race has run
  SEASON_TEXT_CHARS = 127      // names and paths read back from a file are cut to this
};

// The special-event flags of a race, in the order a season keeps them.
enum SpecialEvent {
  SPECIAL_CONTINUE = 0, SPECIAL_NOPOINTS, SPECIAL_DISCARDDAMAGED, SPECIAL_LAPSADDED, SPECIAL_DOUBLEPOINTS,
  SPECIAL_ENDURANCE, SPECIAL_COUNT
};

// The points of a finishing position (1-based) from the game database's "SeasonScoringInfo":
// 0 for no position or no such child; quarter kinds 1 and 2 give half, kind 3 nothing.
float GetSeasonPoints(int position, int kind);
// The same from a category's own list ("<category>_SeasonScoringInfo").
float GetCategorySeasonPoints(const char *category, int position, int kind);

struct SeasonParticipant {
  DynString name;     // driver name
  DynString vehFile;  // ".car" path
  DynString rcdFile;  // driver file
  int finishPosition[SEASON_RACE_COUNT];
  float finishPoints[SEASON_RACE_COUNT];
  int categoryFinishPosition[SEASON_RACE_COUNT];
  float categoryFinishPoints[SEASON_RACE_COUNT];
  float seasonPoints;
  float categorySeasonPoints;
  int pointsPosition;          // other active participants with more points (0 leads)
  int categoryPointsPosition;
  int polesTaken;
  int originalGridPosition;    // 0-based
  int currentGridPosition;
  int tempGridPosition;        // the slot occupied in the current session
  int weightPenalty;           // kg
  uint8_t lastRaceDQ;
  int lastRaceLapsDown;        // laps completed last race, carried on when the next adds laps
  int controlType;             // -1 not in the session, 0 player, 1 computer
  uint8_t active;
  int categoryIndex;
  char categoryName[64];
  char categoryText[8];

  SeasonParticipant() { Clear(); }
  void Clear();

  // The text block (without its header line); Read stops at an empty line and returns true
  // when it took any line. The category is looked up afterwards.
  bool Write(DataFile &file) const;
  bool Read(DataFile &file, bool player);
  void LookUpCategory(bool comparative);

  // Puts an active participant into slot TempGridPosition.
  void ApplyToSlot(bool withWeight);
  // Scores the session that "Race Session" names from the participant's slot, for race r.
  void ScoreRace(int r, bool noPoints, bool doublePoints, bool endurance, int raceLaps);

  // Texts of the participant's vehicle entry; "" when the car is unknown.
  const char *GetTeamName(char *buffer, size_t length) const;
  const char *GetAltTeamName(char *buffer, size_t length) const;  // the entry's full team name
  const char *GetManufacturer() const;
  const char *GetDescription() const;

private:
  const VehicleEntry *Entry() const;
};

struct RaceSettings {
  DynString raceName;
  DynString trackPath;
  int qualifyLaps, qualifyTime, raceLaps, raceTime;  // -1 when not given
  uint8_t flags[SPECIAL_COUNT];
  int weather;
  int rollingStart;
  int playerFinishPosition;  // -1 while not run

  RaceSettings() { Clear(); }
  void Clear();         // everything but the flags, weather and start mode
  void ClearFlags();    // flags off, weather 2, rolling start
};

class Season {
public:
  SeasonParticipant opponents[SEASON_OPPONENT_COUNT];
  SeasonParticipant player;
  RaceSettings race;
  int seasonStatus;   // 0 new, 2 running, 3 every race run
  int currentRace;    // index into the calendar
  int raceSession;    // SessionKind of the weekend session to run next, 1 to 6
  uint8_t raceOver;   // the current race has been scored
  uint8_t flags[SPECIAL_COUNT];  // the copy taken when a session is prepared or scored
  int weather;
  int rollingStart;
  int raceQuarter;

  Season();

  SeasonParticipant *GetPlayer() { return &player; }
  SeasonParticipant *GetOpponent(int i) { return i >= 0 && i < SEASON_OPPONENT_COUNT ? &opponents[i] : nullptr; }
  int CountActiveOpponents() const;
  int GetRaceSession() const { return raceSession; }
  int GetCurrentRaceIndex() const { return currentRace; }
  // The calendar's entries; 0 without a calendar.
  static int CountRaces();

  RaceSettings *GetRaceSettings(int index);
  void AdvanceSession();
  void NextRace();
  void AwardRacePoints();
  bool ApplyToSession();

  int GetTeamPoints(const char *team) const;
  int GetTeamPosition(const char *team) const;
  int GetCategoryTeamPoints(const char *team, int category) const;
  int GetCategoryTeamPosition(const char *team, int category) const;

  // The block under the header line; Read takes the lines after the header up to an empty
  // line and returns true when it took any.
  bool Write(DataFile &file, const char *header) const;
  bool Read(DataFile &file);

private:
  void TakeFlags();
  bool Scorable() const;
  int TeamPoints(const char *team, int category) const;
  int TeamPosition(const char *team, int category) const;
};

class SeasonList {
public:
  PtrList seasons;  // owned Season objects; the last one is running

  SeasonList();
  ~SeasonList();
  SeasonList(const SeasonList &) = delete;
  SeasonList &operator=(const SeasonList &) = delete;

  Season *GetRunning();
  int GetSeasonStatus();
  RaceSettings *GetCurrentRace();
  bool ApplyToSession();
  void Append(Season *season);
  void Clear();
  // Back to the first season, read again; null without one.
  Season *Rewind();
  // Drops the old seasons and starts a new one with the player and the championship's opponents.
  Season *StartSeason();
};

}  // namespace ktrn
