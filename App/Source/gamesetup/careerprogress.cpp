/*
 * Holds what a player has won in challenges and championships, and turns a finished championship
 * into a result, unlocked tracks and championships, and the page and movie shown next.
 * FinishChampionship weighs the season against the stored best, records it and clears the shown
 * flags; later calls of ChooseResultPage use those flags up one page at a time. Load checks that
 * the file is whole before Read rebuilds the lists from its sections, and Save hands Write to the
 * enciphering writer. The unlock queries look in the list ScanChampionships fills, so before a
 * scan they find no championship and treat it as open.
 */
#include "gamesetup/careerprogress.h"

#include <cstdlib>
#include <cstring>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "gamesetup/career.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/userfile.h"
#include "multiplayer/netcomm.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

void DestroyChallenge(void *item) { delete static_cast<ZidevazurResult *>(item); }
void DestroyChampionship(void *item) { delete static_cast<ChampionshipResult *>(item); }
void DestroyUnlock(void *item) { delete static_cast<ChampionshipUnlock *>(item); }

const char *CurrentChampionship() { return playerFile.champGDB.Get(); }

int CareerprogressClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

CareerProgress::CareerProgress()
    : challenges(DestroyChallenge), championships(DestroyChampionship), unlocks(DestroyUnlock) {}

CareerProgress::~CareerProgress() {
  challenges.Clear();
  championships.Clear();
  unlocks.Clear();
}

void CareerProgress::ResetFlags() {
  lastPoints = 0;
  lastResult = -1;
  resultShown = unlockShown = true;
  tracksNewlyUnlocked = false;
}

// ---------------------------------------------------------------------------------------------
// The progress file

bool CareerProgress::Write(DataFile &f) const {
  // Once one write fails, the && skips the rest and the false result reaches SaveEnciphered, which
  // then keeps the old file. Credits lose their fraction in the cast.
  bool ok = f.Printf("Credits=%d\n\n", int(credits));
  for (int i = 0; i < challenges.Count(); ++i) {
    const ZidevazurResult *c = static_cast<const ZidevazurResult *>(challenges.ItemAt(i));
    ok = ok && f.Printf("[ZIDEVAZUR]\nDozazevir=\"%s\"\nResult=%d\nBestTime=%f\n\n", c->name, c->result,
                        double(c->bestTime));
  }
  for (int i = 0; i < championships.Count(); ++i) {
    const ChampionshipResult *c = static_cast<const ChampionshipResult *>(championships.ItemAt(i));
    ok = ok && f.Printf("[CHAMPIONSHIP]\nChampionship=\"%s\"\nResult=%d\nBestPos=%d\nBestPoints=%f\n\n", c->name,
                        c->result, c->bestPos, double(c->bestPoints));
  }
  return ok;
}

void CareerProgress::Read(DataFile &file) {
  challenges.Clear();
  championships.Clear();
  ResetFlags();
  // Unlocks belong to the result that earned them, not to the profile now loaded.
  unlockedChampionships.Clear();
  unlockedChampionshipCursor = 0;
  KeyReader kr;
  ZidevazurResult *challenge = nullptr;
  ChampionshipResult *championship = nullptr;
  for (int r; (r = kr.ReadLine(file)) != 0;) {
    if (r < 0) continue;
    // Headings are tested before the line is parsed as a key. Opening one kind of section nulls
    // the pointer of the other, because both kinds have a Result key and the pointer alone decides
    // which record it lands in.
    if (FindTextNoCase(kr.line, "[ZIDEVAZUR]")) {
      challenge = new ZidevazurResult{{}, -1, 0.0f};
      championship = nullptr;
      challenges.Append(challenge, true);
      continue;
    }
    if (FindTextNoCase(kr.line, "[CHAMPIONSHIP]")) {
      championship = new ChampionshipResult{{}, -1, -1, 0.0f};
      challenge = nullptr;
      championships.Append(championship, true);
      continue;
    }
    if (kr.ParseLine() != KEYLINE_DATA) continue;
    char text[KeyReader::kBufferSize];
    int v;
    float f;
    if (kr.GetInts("Credits", &v)) credits = float(v);
    if (challenge) {
      if (kr.GetString("Dozazevir", text, sizeof text)) SafeCopy(challenge->name, text);
      if (kr.GetInts("Result", &v)) challenge->result = CareerprogressClamp(v, -2, 2);
      if (kr.GetFloats("BestTime", &f)) challenge->bestTime = f < 0.0f ? 0.0f : f;
    } else if (championship) {
      if (kr.GetString("Championship", text, sizeof text)) SafeCopy(championship->name, text);
      if (kr.GetInts("Result", &v)) championship->result = CareerprogressClamp(v, -2, 2);
      if (kr.GetInts("BestPos", &v)) championship->bestPos = CareerprogressClamp(v, -1, 99);
      if (kr.GetFloats("BestPoints", &f)) championship->bestPoints = f;
    }
  }
  // Whatever the file held, every award is within reach.
  credits = float(PROGRESS_CREDITS);
  goldCount = PROGRESS_UNLOCK_COUNT;
  passCount = 0;
  trackUnlockGolds = trackUnlockPasses = PROGRESS_UNLOCK_COUNT;
}

namespace {

bool WriteProgress(DataFile &file, const void *user) { return static_cast<const CareerProgress *>(user)->Write(file); }

}  // namespace

bool CareerProgress::Save(const char *path) const { return SaveEnciphered(path, cipherKey, WriteProgress, this); }

bool CareerProgress::Load(const char *path) {
  CipherFile file;
  const bool opened = path && UserFileReadable(path, "progress file") && file.OpenRead(path, cipherKey);
  // Only a whole file enciphered with the progress key is read: anything else is kept beside
  // itself and the progress starts anew, rather than being read in part and written back so.
  char why[160] = "";
  if (opened && !file.enciphered) SafeCopy(why, "it is not enciphered as a progress file is");
  // The first check that fails fills why: a file without the cipher does not reach KeyFileWhole. A
  // path that could not be opened is no damage, so nothing is set aside for it.
  const bool whole = opened && file.enciphered && KeyFileWhole(file, why, sizeof why);
  if (!whole) {
    file.Close();
    if (opened) KeepDamagedUserFile(path, "progress file", why, "the progress starts anew");
    challenges.Clear();
    championships.Clear();
    return false;
  }
  Read(file);
  file.Close();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Championship results

ChampionshipResult *CareerProgress::FindChampionship(const char *name) {
  // The walk uses the list's own cursor, so calling this while stepping through championships
  // would disturb the outer walk. The first entry equal without regard to case wins.
  if (!name) name = CurrentChampionship();
  for (void *item = championships.MoveFirst(); item; item = championships.MoveNext()) {
    ChampionshipResult *c = static_cast<ChampionshipResult *>(item);
    if (!CompareNoCase(c->name, name)) return c;
  }
  return nullptr;
}

int CareerProgress::GetResult(const char *name) {
  const ChampionshipResult *c = FindChampionship(name);
  return !c || c->result == -2 ? -1 : c->result;
}

int CareerProgress::GetBestPos(const char *name) {
  const ChampionshipResult *c = FindChampionship(name);
  return c ? c->bestPos : -1;
}

float CareerProgress::GetBestPoints(const char *name) {
  const ChampionshipResult *c = FindChampionship(name);
  return c && c->bestPoints > 0.0f ? c->bestPoints : 0.0f;
}

// Keeps the best over the seasons. Gold stays for good, pass gives way to gold alone, and a
// failure replaces neither: stored 2 with a new -1 stays 2, stored 1 with a new 2 stays 1. Points
// and position are improved separately, so the two may come from different seasons.
void CareerProgress::RecordChampionship(int result, int position, float points, const char *name) {
  if (!name) name = CurrentChampionship();
  ChampionshipResult *c = FindChampionship(name);
  if (!c) {
    c = new ChampionshipResult{{}, result, position, points};
    SafeCopy(c->name, name);
    championships.Append(c, true);
  }
  if (result == -1) {
    if (c->result != 1 && c->result != 2) c->result = -1;
  } else if (result == 1) {
    c->result = 1;
  } else if (result == 2 && c->result != 1) {
    c->result = 2;
  }
  if (points > c->bestPoints) c->bestPoints = points;
  if (c->bestPos < 0 || position < c->bestPos) c->bestPos = position;
}

// Judges the season just finished, with position counted from 0. Best points and stored result
// must be read before RecordChampionship overwrites them, or the gain would come out as 0. A
// championship whose name lacks "Custom" just gets its flags reset and gives false.
bool CareerProgress::FinishChampionship(float points, int position) {
  ResetFlags();
  if (!FindTextNoCase(CurrentChampionship(), "Custom")) return false;
  lastPoints = int(points);
  const DataTree *db = playerFile.gameDatabase;
  const DataTreeNode *min = db ? db->Find("MinPlacement") : nullptr;
  const int minPlacement = min ? atoi(min->GetValue()) : 0;
  // First place is gold; a place below MinPlacement is a pass. With MinPlacement 3, positions 1
  // and 2 pass and 3 fails; without the entry the limit is 0 and nothing but first place earns a
  // result.
  lastResult = position == 0 ? 1 : position < minPlacement ? 2 : -1;
  float gain = points - GetBestPoints(nullptr);
  if (gain < 0.0f) gain = 0.0f;
  const int stored = GetResult(nullptr);
  // The step for ComputeUnlocks: a stored gold gives -1, which adds nothing; a stored pass gives 2
  // unless this season brought gold; otherwise this season's result is used.
  const int step = stored == 1 ? -1 : (stored == 2 && lastResult != 1) ? 2 : lastResult;
  tracksNewlyUnlocked = ComputeUnlocks(step, gain);
  RecordChampionship(lastResult, position, points, nullptr);
  // Must run before the counters are rewritten below, since it compares the counts found with the
  // counts left; afterwards the two would be equal and the list would stay empty.
  NoteChampionshipUnlocks(goldCount, passCount, PROGRESS_UNLOCK_COUNT, 0);
  goldCount = PROGRESS_UNLOCK_COUNT;
  passCount = 0;
  trackUnlockGolds = trackUnlockPasses = PROGRESS_UNLOCK_COUNT;
  resultShown = unlockShown = false;
  credits = float(PROGRESS_CREDITS);
  return true;
}

bool CareerProgress::ComputeUnlocks(int step, float gain) {
  unlockedTracks.Clear();
  // A gold also counts as a pass: with step 1, 3 golds and 4 passes become 4 and 5, with step 2
  // they become 3 and 5. A requirement the race entry lacks counts as 0.
  const int golds = trackUnlockGolds + (step == 1 ? 1 : 0);
  const int passes = trackUnlockPasses + (step == 1 || step == 2 ? 1 : 0);
  const float points = credits + gain;
  for (int i = 0; i < trackDatabase.count; ++i) {
    const char *name = trackDatabase.entries[i].raceName;
    const DataTreeNode *race = name[0] ? trackDatabase.GetRaceNode(name) : nullptr;
    if (!race) continue;
    const DataTreeNode *g = race->FindChild("UnlockGold");
    const DataTreeNode *p = race->FindChild("UnlockPass");
    const DataTreeNode *q = race->FindChild("UnlockPoints");
    if (golds >= (g ? atoi(g->GetValue()) : 0) && passes >= (p ? atoi(p->GetValue()) : 0) &&
        points >= (q ? float(atof(q->GetValue())) : 0.0f))
      unlockedTracks.AppendCopy(name);
  }
  return unlockedTracks.Count() > 0;
}

// ---------------------------------------------------------------------------------------------
// Championship files and lessons

int CareerProgress::ScanChampionships() {
  unlocks.Clear();
  char folder[512];
  if (!SafeFormat(folder, sizeof folder, "%s%s", config.seasonDir.Get(), config.championshipCustomDir.Get())) {
    championshipFileCount = 0;
    return 0;
  }
  FileList list;
  list.Scan("*.GDB", false, folder, true);
  for (bool more = list.First(); more; more = list.Next()) {
    const char *name = list.CurrentName();
    const char *path = list.CurrentPath();
    if (!name || !path) continue;
    char full[1024];
    if (!SafeFormat(full, sizeof full, "%s%s", folder, path)) continue;
    DataTree tree;
    tree.Load(full, nullptr);
    ChampionshipUnlock *u = new ChampionshipUnlock();
    u->fileName.Assign(name);
    const DataTreeNode *g = tree.Find("UnlockGold");
    const DataTreeNode *p = tree.Find("UnlockPass");
    u->unlockGold = g ? atoi(g->GetValue()) : 0;
    u->unlockPass = p ? atoi(p->GetValue()) : 0;
    unlocks.Append(u, true);
  }
  championshipFileCount = unlocks.Count();
  return championshipFileCount;
}

ChampionshipUnlock *CareerProgress::FindUnlock(const char *name) {
  if (!name) name = CurrentChampionship();
  // Championships are named with or without their folder: the file's own name decides.
  const char *file = GetFileNamePart(name);
  for (void *item = unlocks.MoveFirst(); item; item = unlocks.MoveNext()) {
    ChampionshipUnlock *u = static_cast<ChampionshipUnlock *>(item);
    if (!CompareNoCase(u->fileName.Get(), file)) return u;
  }
  return nullptr;
}

bool CareerProgress::IsChampionshipLocked(int golds, int passes, const char *name) {
  const ChampionshipUnlock *u = FindUnlock(name);
  // A championship not in the scanned list counts as open. Both requirements must be met: with 2
  // golds and 5 passes asked, 3 golds and 4 passes are still locked.
  return u && (golds < u->unlockGold || passes < u->unlockPass);
}

int CareerProgress::NoteChampionshipUnlocks(int oldGold, int oldPass, int newGold, int newPass) {
  unlockedChampionships.Clear();
  unlockedChampionshipCursor = 0;
  // The pages compare the gold count and the sum of gold and pass with the requirements.
  for (void *item = unlocks.MoveFirst(); item; item = unlocks.MoveNext()) {
    const ChampionshipUnlock *u = static_cast<const ChampionshipUnlock *>(item);
    // Listed when the change itself opened the file. For an unlockGold of 1 and an unlockPass of
    // 5, going from 1 gold and 3 passes (sum 4) to 2 golds and 3 passes (sum 5) opens it.
    const bool lockedBefore = oldGold < u->unlockGold || oldGold + oldPass < u->unlockPass;
    const bool lockedNow = newGold < u->unlockGold || newGold + newPass < u->unlockPass;
    if (lockedBefore && !lockedNow) unlockedChampionships.AppendCopy(u->fileName.Get());
  }
  return unlockedChampionships.Count();
}

const char *CareerProgress::NextUnlockedChampionship() {
  // Gives null once the cursor has passed the last name, until NoteChampionshipUnlocks or Read
  // sets it back. The text belongs to the list entry, so copy it before the list is rebuilt.
  if (unlockedChampionshipCursor < 0 || unlockedChampionshipCursor >= unlockedChampionships.Count()) return nullptr;
  const DynString *name = unlockedChampionships.StringAt(unlockedChampionshipCursor++);
  return name ? name->Get() : nullptr;
}

int CareerProgress::CountDrivingSchoolLessons() {
  FileList list;
  list.Scan("*.ds", false, config.drivingSchoolDir.Get(), true);
  drivingSchoolLessons = list.Count();
  return drivingSchoolLessons;
}

// ---------------------------------------------------------------------------------------------
// The page after a session

void CareerProgress::ChooseMovie(const char *key, const char *pattern) {
  // A value under key in the game database names the movie file; otherwise pattern does, which
  // must hold exactly one %s for the movie folder. A path that does not fit leaves no movie.
  const DataTree *db = playerFile.gameDatabase;
  const DataTreeNode *named = key && db ? db->Find(key) : nullptr;
  char path[512];
  bool ok;
  if (named && named->HasValue()) ok = SafeFormat(path, sizeof path, "%s%s", config.movieDir.Get(), named->GetValue());
  else ok = SafeFormat(path, sizeof path, pattern, config.movieDir.Get());
  movie.Assign(ok ? path : "");
}

// After a championship, successive calls walk through the pages: first failure, award or pass,
// which sets resultShown; next the track unlock page, if tracks were unlocked; then the
// championship menu with a false return. The page text can be set on a false return too, and while
// raceLeft is set a championship may choose a movie but leaves page untouched.
bool CareerProgress::ChooseResultPage(char *page, size_t length, bool raceLeft, int position, int carCount,
                                      int sessionKind, bool network) {
  movie.Assign("");
  if (!page || !length) return false;
  const int type = playerFile.settingsType.value;
  auto set = [&](const char *name) { SafeCopy(page, name, length - 1); };
  if (type == GAMETYPE_CHAMPIONSHIP) {
    if (raceLeft) {
      // Positions count from 1 here, so 0 for no known player matches nothing. A win needs two
      // cars in the field, a podium four.
      if (position == 1 && carCount >= 2) ChooseMovie("WinMovie", "%sWin.bik");
      else if ((position == 2 || position == 3) && carCount >= 4) ChooseMovie("PodiumMovie", "%sPodium.bik");
      return false;
    }
    if (resultShown || unlockShown) {
      if (tracksNewlyUnlocked && !unlockShown) {
        set("UNLOCK_TRACKS");
        ChooseMovie(nullptr, "%sTrackUnlock.bik");
        tracksNewlyUnlocked = false;
        unlockShown = true;
        return true;
      }
      set(FindTextNoCase(CurrentChampionship(), "Custom") ? "CUSTOM_CHAMP" : "RESUMEORNEW_CHAMP");
      return false;
    }
    if (lastResult < 0) {
      set("ZIDEVAZUR_FAILED");
    } else if (lastResult == 1) {
      set("ZIDEVAZUR_AWARD");
      ChooseMovie("GoldAwardMovie", "%sGoldAward.bik");
    } else {
      set("ZIDEVAZUR_PASS");
      ChooseMovie("PassAwardMovie", "%sPassAward.bik");
    }
    resultShown = true;
    return true;
  }
  if (type == GAMETYPE_DRIVINGSCHOOL) {
    set(raceLeft ? "MONITOR_SCHOOL" : "DRIVERSTANDING_SCHOOL");
    return raceLeft;
  }
  if (raceLeft && sessionKind == SESSION_RACE && !network) {
    if (position == 1 && carCount >= 2) {
      set("RACE_WIN");
      ChooseMovie("WinMovie", "%sWin.bik");
    } else if ((position == 2 || position == 3) && carCount >= 4) {
      set("RACE_PODIUM");
      ChooseMovie("PodiumMovie", "%sPodium.bik");
    }
  }
  return false;
}

bool CareerProgress::GetResultPage(char *page, size_t length, bool raceLeft) {
  // Stays 0 unless there is a local player with a slot in the running order; the index is checked
  // before the order array is read.
  int position = 0;
  if (dynMan.hasLocalPlayer && dynMan.playerPosition >= 0 && dynMan.playerPosition < FIELD_SLOT_COUNT &&
      dynMan.order[dynMan.playerPosition])
    position = dynMan.order[dynMan.playerPosition]->scoring.position;
  return ChooseResultPage(page, length, raceLeft, position, dynMan.usedCount, game.sessionKind,
                          netComm.IsMultiplayer());
}

}  // namespace ktrn
