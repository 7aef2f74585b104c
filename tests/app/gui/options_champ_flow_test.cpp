// The next-session button in a running championship: after the race the weekend moves to the
// next race's track (with its movie), before it the season moves on a session, and a saved
// session waiting to come back keeps both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesetup/stateman.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/gamesetup/season_fixture.h"

using namespace ktrn;

namespace {

std::vector<std::string> moviesPlayed;
int RecordMovie(const char *file) {
  moviesPlayed.push_back(file);
  return 0;
}

class ChampNextSession : public SeasonTest {
protected:
  Game savedGame;
  Options savedOptions;
  int savedMovies = 0;
  uint8_t savedPending = 0;
  void SetUp() override {
    SeasonTest::SetUp();
    if (HasFatalFailure()) return;
    savedGame = game;
    savedOptions = options;
    savedMovies = playerFile.playMovies.value;
    savedPending = stateMan.pendingRestore;
    Options::playMovie = RecordMovie;
    moviesPlayed.clear();
    config.movieDir.Set("Movies/");
  }
  void TearDown() override {
    Options::playMovie = nullptr;
    stateMan.pendingRestore = savedPending;
    playerFile.playMovies.value = savedMovies;
    options = savedOptions;
    game = savedGame;
    SeasonTest::TearDown();
  }
};

TEST_F(ChampNextSession, AfterTheRaceTheNextRacesTrackComes) {
  const struct {
    const char *name;
    int session;
    uint8_t pending;
    int movies;
    int track;       // current track index after
    int raceSession; // the season's next session after
    std::vector<std::string> played;
  } cases[] = {
      {"after the race", SESSION_RACE, 0, 1, 1, SESSION_QUALIFY1, {"Movies/RaceB.bik"}},
      {"after the race, movies off", SESSION_RACE, 0, 0, 1, SESSION_QUALIFY1, {}},
      {"after qualifying", SESSION_QUALIFY1, 0, 1, 0, SESSION_QUALIFY2, {}},
      {"a saved session waits", SESSION_RACE, 1, 1, 0, SESSION_QUALIFY1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    playerFile.career.Clear();
    Season *season = playerFile.career.seasons.StartSeason();
    ASSERT_NE(season, nullptr);
    season->currentRace = 1;
    season->raceSession = SESSION_QUALIFY1;
    trackDatabase.currentIndex = 0;
    playerFile.playMovies.value = c.movies;
    stateMan.pendingRestore = c.pending;
    moviesPlayed.clear();
    options = Options();
    game.phase = PHASE_RUN;
    game.sessionKind = c.session;
    EXPECT_TRUE(options.StartSession(-1));
    EXPECT_EQ(trackDatabase.currentIndex, c.track);
    EXPECT_EQ(season->raceSession, c.raceSession);
    EXPECT_EQ(moviesPlayed, c.played);
  }
}

}  // namespace
