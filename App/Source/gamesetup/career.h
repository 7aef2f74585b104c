// The career record of a player profile: the running championship season, career totals and
// averages, the championship rules of the current game database and per-track statistics,
// kept enciphered in "<database>.bch" in the profile folder; and CareerStats, the same totals
// per difficulty with a per-track list that also names car and difficulty, kept in plain
// "Career.blt" beside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"
#include "gamesetup/championshiprules.h"
#include "gamesetup/season.h"

class DataFile;

namespace ktrn {

// The key the career record is enciphered with; the same for reading and writing.
enum : uint32_t { CAREER_CIPHER_KEY = 0x43415245u };
enum { DIFFICULTY_LEVELS = 3 };  // Arcade, Pro, Sim: the "Difficulty Type" values

struct PlayerTrackStat {
  DynString trackName;
  DynString trackFile;
  DynString carDescription;
  int mode = 3;            // "Difficulty Type" 0 Arcade, 1 Pro, 2 Sim; 3 not known
  int totalNumLaps = 0;
  float bestLapTime = 0.0f;  // seconds, 0 when none

  // The statistics' order: Sim, Pro, Arcade, then by track name (any case); on equal keys an
  // entry with a best lap first, the faster first.
  static bool Less(const PlayerTrackStat &a, const PlayerTrackStat &b);
};

// Writes a file under a temporary name and puts it in place only once it was written whole, so
// a failed save keeps the old file. The writer fills the enciphered stream.
bool SaveEnciphered(const char *path, uint32_t key, bool (*writer)(DataFile &file, const void *user),
                    const void *user);

class CareerStats {
public:
  PtrList trackStats;  // owned PlayerTrackStat
  int abortedSeasons;
  // Indexed by difficulty (Arcade, Pro, Sim).
  int laps[DIFFICULTY_LEVELS], races[DIFFICULTY_LEVELS], racesWithAI[DIFFICULTY_LEVELS];
  int pointsScored[DIFFICULTY_LEVELS], championships[DIFFICULTY_LEVELS], wins[DIFFICULTY_LEVELS];
  int poles[DIFFICULTY_LEVELS], lapRecords[DIFFICULTY_LEVELS], categoryWins[DIFFICULTY_LEVELS];
  int categoryChampionships[DIFFICULTY_LEVELS], categoryPointsScored[DIFFICULTY_LEVELS];
  float avgStartPosition[DIFFICULTY_LEVELS], avgFinishPosition[DIFFICULTY_LEVELS];
  float avgRaceDistance[DIFFICULTY_LEVELS], avgOpponentStrength[DIFFICULTY_LEVELS];

  CareerStats();
  ~CareerStats();
  CareerStats(const CareerStats &) = delete;
  CareerStats &operator=(const CareerStats &) = delete;

  void Clear();
  PlayerTrackStat *GetTrackStat(const char *trackFile, const char *carDescription, int mode);
  bool Write(DataFile &file) const;
  void Read(DataFile &file);
  bool Save(const char *path) const;  // plain text; the old file stays when the write fails
  bool Load(const char *path);
  void Sort();
};

class Career {
public:
  SeasonList seasons;
  PtrList trackStats;  // owned PlayerTrackStat (Mode 3, no car)
  int abortedSeasons, totalLaps, totalRaces, totalRacesWithAI, totalPointsScored, totalChampionships;
  int totalWins, totalPoles, totalLapRecords;
  float avgStartPosition, avgFinishPosition, avgRaceDistance, avgOpponentStrength;
  ChampionshipRules rules;  // the championship settings of the game database
  CareerStats stats;
  uint32_t cipherKey;

  Career();
  ~Career();
  Career(const Career &) = delete;
  Career &operator=(const Career &) = delete;

  void Clear();
  // Writes the record to path and "Career.blt" to the profile folder; false when the record
  // could not be written (the old one is kept).
  bool Save(const char *path) const;
  // Reads the record and "Career.blt" when they exist; always false, as the record's users
  // take the cleared state for a missing file.
  bool Load(const char *path);
  bool Write(DataFile &file) const;
  void Read(DataFile &file);

  void UpdateAtRaceStart();
  void UpdateAfterSession();
  void AddPoints(int points);
  void CountChampionship();
  void AwardRacePoints();
  PlayerTrackStat *GetTrackStat(const char *trackFile);

  // The folder "Career.blt" lies in for a record path: the record's folder, cut where the
  // championship folders begin. False when it does not fit.
  static bool StatsFolder(const char *recordPath, char *out, size_t size);

private:
  void ClearAll(int opponents);
};

}  // namespace ktrn
