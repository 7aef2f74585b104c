// The session-flow gizmos on a race weekend run through the program's Game phases: the session
// texts from the sample's game database, and the next-session button from practice to the race.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "screens/appguimanager.h"
#include "screens/sessionflow.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct FlowWatch {
  std::string raceStart, practiceStart;
  std::string nextText;       // the next-session text seen in practice 1
  std::string buttonCaption;  // and the button's second line
  int advanced = -1;          // the release's result
  int outcome = -1;           // the front end's outcome after it
  std::vector<int> kinds;     // every session kind seen, in order, without repeats
  bool shownInPractice = false, shownInRace = true;  // the button's visibility there
  NextSessionButton button;
};

void BeforeInit(void *) {
  // A race weekend of practice 1 and the race: qualifying is switched off.
  playerFile.SetGameType(GAMETYPE_RACEWEEKEND);
  playerFile.runPractice1.Set(1);
  playerFile.runQualify.Set(0);
}

void EveryFrame(void *user) {
  FlowWatch &w = *static_cast<FlowWatch *>(user);
  if (w.kinds.empty() || w.kinds.back() != game.sessionKind) w.kinds.push_back(game.sessionKind);
  if (game.sessionKind == SESSION_PRACTICE1 && w.advanced < 0) {
    SessionNameText race(SESSION_RACE), practice(SESSION_PRACTICE1);
    race.OnPageShow();
    practice.OnPageShow();
    w.raceStart = race.captions[0];
    w.practiceStart = practice.captions[0];
    NextSessionText next;
    next.Tick();
    w.nextText = next.captions[0];
    w.button.OnFrame();
    w.buttonCaption = w.button.captions[1];
    w.shownInPractice = w.button.visible;
    frontEndState = 0;
    w.advanced = w.button.OnReleased();
    w.outcome = frontEndState;
    return;
  }
  // The advance leaves the game paused behind the monitor page until the player drives on;
  // nobody drives here, so each new session goes on at once.
  if (game.paused) game.SetPaused(false);
  // The monitor page's button passes over the sessions switched off as they begin.
  w.button.OnFrame();
  if (game.sessionKind == SESSION_RACE) {
    w.shownInRace = w.button.visible;
    options.RequestEnd();
  }
}

class SessionFlowRun : public HeadlessSessionTest {};

TEST_F(SessionFlowRun, PracticeWithoutQualifyingAdvancesToTheRace) {
  FlowWatch watch;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 3;
  run.beforeInit = BeforeInit;
  run.everyFrame = EveryFrame;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=5 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  EXPECT_EQ(watch.raceStart, "Sunday - 1:00pm");
  EXPECT_EQ(watch.practiceStart, "Friday - 9:00am");
  EXPECT_EQ(watch.nextText, "RACE");
  EXPECT_EQ(watch.buttonCaption, "RACE");
  // Shown while there is a session to go on to; gone in the race, which has none.
  EXPECT_TRUE(watch.shownInPractice);
  EXPECT_FALSE(watch.shownInRace);
  EXPECT_EQ(watch.advanced, 0);
  EXPECT_EQ(watch.outcome, FRONTEND_OUTCOME_NEXT);
  ASSERT_FALSE(watch.kinds.empty()) << trace;
  EXPECT_EQ(watch.kinds.front(), SESSION_PRACTICE1) << trace;
  EXPECT_EQ(watch.kinds.back(), SESSION_RACE) << trace;
  EXPECT_EQ(game.sessionKind, SESSION_RACE);
  EXPECT_NE(trace.find("Session Race: 3 cars"), std::string::npos) << trace;
}

// Leaving a qualifying session that runs first simulates the rest of it, so every car has a
// qualifying lap for the grid before the race starts.
struct QualifyWatch {
  int advanced = -1;
  int cars = 0, timed = 0;
  bool over = false;
  std::vector<int> kinds;
  NextSessionButton button;
};

void QualifyFirst(void *) {
  playerFile.SetGameType(GAMETYPE_RACEWEEKEND);
  playerFile.runPractice1.Set(0);
  playerFile.runQualify.Set(1);
}

void QualifyFrame(void *user) {
  QualifyWatch &w = *static_cast<QualifyWatch *>(user);
  if (w.kinds.empty() || w.kinds.back() != game.sessionKind) w.kinds.push_back(game.sessionKind);
  if (game.sessionKind == SESSION_QUALIFY1 && w.advanced < 0) {
    w.advanced = w.button.OnReleased();
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
      w.cars++;
      if (dynMan.order[i] && dynMan.order[i]->scoring.bestLap > 0.0f) w.timed++;
    }
    w.over = game.sessionPhase == SPHASE_OVER;
    return;
  }
  if (game.paused) game.SetPaused(false);
  w.button.OnFrame();
  if (game.sessionKind == SESSION_RACE) options.RequestEnd();
}

TEST_F(SessionFlowRun, LeavingQualifyingSimulatesItsRestFirst) {
  QualifyWatch watch;
  HeadlessRun run;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 4;
  run.beforeInit = QualifyFirst;
  run.everyFrame = QualifyFrame;
  run.user = &watch;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions noPlayer framestep=0.5 seed=7 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  EXPECT_EQ(watch.advanced, 0);
  EXPECT_EQ(watch.cars, 4);
  EXPECT_EQ(watch.timed, 4) << "every car qualified";
  EXPECT_TRUE(watch.over) << "the qualifying was closed";
  ASSERT_FALSE(watch.kinds.empty()) << trace;
  EXPECT_EQ(watch.kinds.front(), SESSION_QUALIFY1) << trace;
  EXPECT_EQ(watch.kinds.back(), SESSION_RACE) << trace;
}

}  // namespace
