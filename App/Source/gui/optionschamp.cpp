// The championship between its races: into the next session of the running season, the track
// of the next race with its movie, and the movies and career bookkeeping after a race.
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "screens/appguimanager.h"
#include "screens/careerstats.h"
#include "screens/championship.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A movie of the movie folder, skippable, when movies are on: the player's result (-1 skipped
// counts as played), 1 when it cannot be played or movies are off.
int PlayChampionshipMovie(const char *name) {
  // Returning 1 early means neither the hook nor the video manager is called, and the same happens
  // below when the joined path cannot be formatted.
  if (playerFile.playMovies.value != 1) return 1;
  char path[512];
  if (!SafeFormat(path, sizeof path, "%s%s", config.movieDir.Get(), name)) return 1;
  // A hook set in Options::playMovie takes the place of the video manager.
  const int r = Options::playMovie ? Options::playMovie(path) : vidMan.PlayMovie(path, true);
  return r == -1 ? 0 : r;
}

bool MoviesOn() { return playerFile.playMovies.value == 1; }

// The casts are unchecked, so both ids must belong to StandingsList gizmos; a list that is not
// found is skipped.
void RebuildStandingsLists() {
  Gizmo *drivers = FindUniqueGizmo(nullptr, UNIQUE_PRERACE_DRIVER_STANDINGS);
  Gizmo *teams = FindUniqueGizmo(nullptr, UNIQUE_PRERACE_CONSTRUCTOR_STANDINGS);
  if (drivers) static_cast<StandingsList *>(drivers)->Build(1);
  if (teams) static_cast<StandingsList *>(teams)->Build(0);
}

}  // namespace

int Options::RefreshCareerStats() {
  // The cast gives null both for a missing gizmo and for one of another type, so either case does
  // nothing.
  if (auto *list = dynamic_cast<DisplayCareerStatsList *>(FindUniqueGizmo(nullptr, UNIQUE_CAREER_STATS_LIST)))
    list->Build();
  return 0;
}

int Options::StartChampionshipEvent() {
  playerFile.SetGameType(GAMETYPE_CHAMPIONSHIP);
  frontEndState = FRONTEND_OUTCOME_START;
  game.replayMode = playerFile.recordReplays.value != 0 ? REPLAY_RECORDING : REPLAY_OFF;
  Season *season = playerFile.career.seasons.Rewind();
  dynMan.slotsPrepared = 1;
  int kind = season ? season->raceSession : SESSION_RACE;
  // Anything outside practice to warmup becomes the race, which also keeps kind - 1 inside the
  // table below.
  if (kind < SESSION_PRACTICE1 || kind > SESSION_WARMUP) kind = SESSION_RACE;
  static const char *const kSkips[5] = {"SkipPractice1", "SkipPractice2", "SkipQualifying1", "SkipQualifying2",
                                        "SkipWarmup"};
  // Only the presence of a skip key counts, not its value. A stored session of 3 with both
  // qualifying keys present and no "SkipWarmup" moves to 4, then stops at 5.
  const DataTree *db = playerFile.gameDatabase;
  while (kind < SESSION_RACE && db && db->Find(kSkips[kind - 1])) ++kind;
  game.SetSessionKind(kind);
  playerFile.raceSession.Set(kind);
  // Written back so the season holds the session really started, not one that was skipped.
  if (season) season->raceSession = kind;
  return 0;
}

// Works on the database's current track, so callers select the track first.
int Options::PlayTrackMovie() {
  const TrackEntry *track = trackDatabase.GetCurrent();
  if (!track || !MoviesOn()) return 1;
  char name[300];
  SafeCopy(name, GetFileNamePart(track->path));
  SafeAppend(name, sizeof name, ".bik");
  return PlayChampionshipMovie(name);
}

// Takes the track from the player file's description, whereas SelectChampionshipTrack asks the
// season for its current race. Both ignore the movie's result.
int Options::NextChampionshipTrack() {
  playerFile.career.seasons.Rewind();
  trackDatabase.SelectByName(playerFile.trackDescription.Get());
  PlayTrackMovie();
  return 0;
}

int Options::SelectChampionshipTrack() {
  Season *season = playerFile.career.seasons.Rewind();
  RaceSettings *race = season ? season->GetRaceSettings(season->currentRace) : nullptr;
  if (!season || !race) return 1;
  trackDatabase.SelectByName(race->raceName.Get());
  PlayTrackMovie();
  return 0;
}

int Options::PlayChampionshipEndMovies() {
  playerFile.UpdateModeState();
  const Slot *player = dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr;
  // This place counts from 1, unlike pointsPosition further down, where the champion is 0.
  if (player && player->scoring.position == 1 && player->scoring.finishStatus == 1 && MoviesOn())
    PlayChampionshipMovie("winRace.bik");
  SeasonList &seasons = playerFile.career.seasons;
  if (Season *season = seasons.Rewind()) {
    season->AdvanceSession();
    // Asked after the advance, so the status reflects the step just taken.
    if (seasons.GetSeasonStatus() == SEASON_FINISHED) {
      SeasonParticipant *me = season->GetPlayer();
      if (me && me->active && MoviesOn()) {
        const DataTree *db = playerFile.gameDatabase;
        const DataTreeNode *node = db ? db->Find("CATEGORY") : nullptr;
        // The child count is replaced by the "CategoryLists" value when that exists. With neither,
        // -1 makes the category test below fail for everyone.
        int categories = node ? node->ChildCount() : -1;
        if (const DataTreeNode *lists = db ? db->Find("CategoryLists") : nullptr) categories = atoi(lists->GetValue());
        const char *name = "EndSeason.bik";
        const int overall = me->pointsPosition;
        if (overall == 0) name = "ChampVictory.bik", playerFile.career.CountChampionship();
        else if (overall == 1) name = "ChampSecond.bik";
        else if (overall == 2) name = "ChampThird.bik";
        // The category result wins only when it is strictly better: fifth overall (4) and second
        // in category (1) plays "ChampCategorySecond.bik". An overall champion (0) can never be
        // beaten here, so the title is counted once.
        if (me->categoryIndex >= 1 && me->categoryIndex <= categories && me->categoryPointsPosition < overall) {
          if (me->categoryPointsPosition == 0) name = "ChampCategoryVictory.bik", playerFile.career.CountChampionship();
          else if (me->categoryPointsPosition == 1) name = "ChampCategorySecond.bik";
          else if (me->categoryPointsPosition == 2) name = "ChampCategoryThird.bik";
        }
        PlayChampionshipMovie(name);
        // Gets the overall place even when a category movie was chosen, and the points without any
        // fraction.
        careerProgress.FinishChampionship((float)(int)me->seasonPoints, overall);
      }
      playerFile.career.UpdateAfterSession();
    } else {
      playerFile.career.UpdateAfterSession();
      seasons.Rewind();
    }
  }
  // Comes after the career update so the lists are built from the updated state; it runs without a
  // season too.
  RebuildStandingsLists();
  frontEndState = FRONTEND_OUTCOME_LEAVE;
  return 0;
}

int Options::PlayConstructorsMovie() {
  Season *season = playerFile.career.seasons.Rewind();
  if (!season || season->seasonStatus != SEASON_FINISHED || !MoviesOn()) return 0;
  SeasonParticipant *me = season->GetPlayer();
  if (!me || !me->active) return 0;
  char team[32];
  me->GetTeamName(team, sizeof team);
  // Team places count from 1 here.
  if (season->GetTeamPosition(team) == 1) PlayChampionshipMovie("winconstructors.bik");
  return 0;
}

}  // namespace ktrn
