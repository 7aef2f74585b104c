// Career progress: the player's challenge and championship results, the unlocks they earn, the
// page and movie that follow a finished session, the championship files with their unlock
// requirements and the driving-school lessons. Kept enciphered as "stats.stc" in the profile
// folder.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"
#include "shell/gametypes.h"

class DataFile;

namespace ktrn {

enum : uint32_t { PROGRESS_CIPHER_KEY = 0x5354430Au };
enum { PROGRESS_NAME_CHARS = 64, PROGRESS_CREDITS = 10000, PROGRESS_UNLOCK_COUNT = 1000 };

struct ZidevazurResult {
  char name[PROGRESS_NAME_CHARS];
  int result;
  float bestTime;
};

struct ChampionshipResult {
  char name[PROGRESS_NAME_CHARS];
  int result;      // 1 gold, 2 pass, -1 failed
  int bestPos;     // 0 first
  float bestPoints;
};

struct ChampionshipUnlock {
  DynString fileName;
  int unlockGold;
  int unlockPass;
};

class CareerProgress {
public:
  int lastPoints = 0;
  int lastResult = -1;
  bool resultShown = true;
  bool tracksNewlyUnlocked = false;
  bool unlockShown = true;
  PtrList challenges;     // owned ZidevazurResult
  PtrList championships;  // owned ChampionshipResult
  int goldCount = 0;
  int passCount = 0;
  float credits = 0.0f;
  int drivingSchoolLessons = 0;
  // What the player has earned towards the tracks' unlock requirements.
  int trackUnlockGolds = 0;
  int trackUnlockPasses = 0;
  int championshipFileCount = 0;
  StringList unlockedTracks;
  PtrList unlocks;        // owned ChampionshipUnlock
  // The championship files (names as in `unlocks`) the last finished championship opened: locked
  // with the school counters it found, open with those it left. The unlock page shows them one
  // per showing, from the cursor on.
  StringList unlockedChampionships;
  int unlockedChampionshipCursor = 0;
  DynString movie;        // the movie GetResultPage chose last ("" none), for the front end to play
  uint32_t cipherKey = PROGRESS_CIPHER_KEY;

  CareerProgress();
  ~CareerProgress();
  CareerProgress(const CareerProgress &) = delete;
  CareerProgress &operator=(const CareerProgress &) = delete;

  bool Save(const char *path) const;  // false when the file could not be written (the old one stays)
  bool Load(const char *path);        // false when it cannot be opened; the lists are empty then
  bool Write(DataFile &file) const;
  void Read(DataFile &file);

  ChampionshipResult *FindChampionship(const char *name);  // null: the current championship file
  int GetResult(const char *name);       // -1 when absent
  int GetBestPos(const char *name);      // -1 when absent
  float GetBestPoints(const char *name); // 0 when absent
  void RecordChampionship(int result, int position, float points, const char *name);
  bool FinishChampionship(float points, int position);
  bool ComputeUnlocks(int step, float gain);

  int ScanChampionships();  // the championship files found
  ChampionshipUnlock *FindUnlock(const char *name);
  bool IsChampionshipLocked(int golds, int passes, const char *name);
  // Rebuilds `unlockedChampionships` from a change of the school counters (gold, pass) and puts
  // the cursor back to the first; the count listed.
  int NoteChampionshipUnlocks(int oldGold, int oldPass, int newGold, int newPass);
  // The next newly unlocked championship file, the cursor moved past it; null when all were shown.
  const char *NextUnlockedChampionship();
  int CountDrivingSchoolLessons();  // driving-school lessons found

  // The page that follows a session (and the movie to play, in `movie`); true when a page was
  // chosen. raceLeft: the monitor pages are shown; position: the player's (1-based).
  bool ChooseResultPage(char *page, size_t length, bool raceLeft, int position, int carCount, int sessionKind,
                        bool network);
  // The same for the session that just ran.
  bool GetResultPage(char *page, size_t length, bool raceLeft);

private:
  void ResetFlags();
  void ChooseMovie(const char *key, const char *pattern);
};

extern CareerProgress careerProgress;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
