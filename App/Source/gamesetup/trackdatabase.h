// The track table of the game database: where races are held. Each track's ".gdb" file is
// merged into the game database under "SeasonRaces", and the questions about the current race
// (its names, time-of-day scenes, unlock requirements) are answered from there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gamesetup/trackentry.h"

class DataTreeNode;

namespace ktrn {

class PlayerFile;

// The program's table holds its two layouts (LoadAll); a table widened for a larger set of
// races (the fixtures of the race pages) may hold up to TRACK_TABLE_MAX.
enum { TRACK_TABLE_ROOM = 2, TRACK_TABLE_MAX = 8 };
// Peers compare the checksum of each track's ".gdb" file, so these never change.
enum { TRACK_GDB_CHECKSUM_MODULUS_SEED = 71, TRACK_GDB_CHECKSUM_WEIGHT_SEED = 68 };

class TrackDatabase {
public:
  int count;
  int currentIndex;
  int room;  // how many entries AddTrack may fill: TRACK_TABLE_ROOM unless widened
  TrackEntry entries[TRACK_TABLE_MAX];
  // What ApplyToPlayerFile last wrote into a profile.
  char appliedRaceName[132];
  char appliedTrackFile[260];
  char appliedAIFile[260];

  TrackDatabase();

  // Fills the table from the fixed track files in season order; the number of tracks.
  int LoadAll();
  // Adds the track of that file (or updates the one of the same race) and merges its ".gdb";
  // the ".gdb" checksum, -1 when it is missing or the table is full.
  int32_t AddTrack(const char *trackPath);
  // Reads "<path>.gdb" into the game database under "SeasonRaces"; false when nothing was read.
  bool LoadTrackGdb(const char *pathWithoutExtension);
  // The track ".gdb" checksum of "<path>.gdb"; -1 when it cannot be read.
  static int32_t GetGdbChecksum(const char *pathWithoutExtension);
  // Orders the entries as their races stand under "SeasonRaces"; races not there go last.
  void SortBySeasonOrder();
  void Clear();  // an empty table, no current track

  void SelectByName(const char *raceName);  // exact race name, any case; no match changes nothing
  // The track whose file title (without extension) begins the given file's title; no match
  // changes nothing.
  void SelectByFile(const char *path);
  void SetCurrent(int index);
  int FindByFile(const char *path);                 // index, or -1
  TrackEntry *FindEntryByFile(const char *path);    // or null
  TrackEntry *GetEntry(int index);                  // null outside the table
  TrackEntry *GetCurrent() { return GetEntry(currentIndex); }
  // The first track whose race has that "EventName" / "VenueName" (first 79 characters, any
  // case); null when none.
  TrackEntry *FindByEventName(const char *text);
  TrackEntry *FindByVenueName(const char *text);

  // Writes the current track into the profile (null: the global one): "Track File" (path.TRK),
  // "Track Description" (race name) and "AI Database File" (path.AIW).
  void ApplyToPlayerFile(PlayerFile *profile);

  // The race of that name under "SeasonRaces" of the game database; null: the current
  // track's race. Null when absent.
  DataTreeNode *GetRaceNode(const char *raceName);
  // Copies the value of the race's key (at most size - 1 characters, always terminated); 0,
  // or 1 when the race or the key is absent.
  int GetRaceValue(char *buffer, size_t size, const char *key, const char *raceName);
  int GetEventName(char *buffer, size_t size) { return GetRaceValue(buffer, size, "EventName", nullptr); }
  int GetTrackName(char *buffer, size_t size) { return GetRaceValue(buffer, size, "TrackName", nullptr); }
  int GetVenueName(char *buffer, size_t size) { return GetRaceValue(buffer, size, "VenueName", nullptr); }
  // The current race's time-of-day scene for a time of day (seconds): the first scene that
  // starts later, else the first of the day. Its name into the buffer (at most length - 1
  // characters) and its start in seconds; 86400 and "" when the race has no scenes.
  float GetTimeOfDayScene(float timeOfDay, char *name, int length);
  // True when the player has not yet earned the race (null name: the current race); a race
  // that does not exist is locked. Its requirements go to the pointers that are not null.
  bool IsRaceLocked(int *gold, int *pass, float *points, const char *raceName);
};

extern TrackDatabase trackDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
