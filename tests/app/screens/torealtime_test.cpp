// When the in-race menu's button back into the driving is disabled, rule by rule.
#include <gtest/gtest.h>

#include <climits>

#include "race/vehiclescoring.h"
#include "records/sessiondesc.h"
#include "screens/navbutton.h"
#include "shell/gametypes.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

// A running offline race, the player's car on track, far from any limit.
RealtimeFacts Running() {
  RealtimeFacts f;
  f.hasCar = true;
  f.control = CONTROL_PLAYER;
  f.sessionKind = SESSION_RACE;
  f.sessionPhase = SPHASE_GREEN;
  f.lapsLimit = INT_MAX;
  f.laps = 3;
  f.sessionTime = 100.0f;
  f.sessionEnd = 3600.0f;
  return f;
}

TEST(RealtimeButtonRules, EachRuleDisablesOnlyInItsOwnCase) {
  struct Case {
    const char *what;
    void (*change)(RealtimeFacts &);
    bool blocked;
  } cases[] = {
      {"a running race", [](RealtimeFacts &) {}, false},
      // 1: everyone home, unless the player keeps his car or this node only watches.
      {"all finished", [](RealtimeFacts &f) { f.allFinished = true, f.hasCar = false; }, true},
      {"all finished, keep driving", [](RealtimeFacts &f) { f.allFinished = true, f.hasCar = false, f.keepDriving = true; }, false},
      {"all finished, this node only watches",
       [](RealtimeFacts &f) { f.allFinished = true, f.hasCar = false, f.nodeKind = NETPLAYER_SPECTATOR; }, false},
      // 2: the player's car disqualified.
      {"disqualified", [](RealtimeFacts &f) { f.finishStatus = FINISH_DISQUALIFIED, f.sessionKind = SESSION_PRACTICE1; }, true},
      {"disqualified, keep driving offline",
       [](RealtimeFacts &f) { f.finishStatus = FINISH_DISQUALIFIED, f.sessionKind = SESSION_PRACTICE1, f.keepDriving = true; },
       false},
      {"disqualified, keep driving online",
       [](RealtimeFacts &f) {
         f.finishStatus = FINISH_DISQUALIFIED, f.sessionKind = SESSION_PRACTICE1, f.keepDriving = true;
         f.multiplayer = true;
       },
       true},
      // 3: the player's race is over.
      {"race, finished", [](RealtimeFacts &f) { f.finishStatus = FINISH_FINISHED, f.keepDriving = true; }, true},
      {"race, finished, AI at the wheel",
       [](RealtimeFacts &f) { f.finishStatus = FINISH_FINISHED, f.keepDriving = true, f.control = CONTROL_AI; }, false},
      {"practice, finished", [](RealtimeFacts &f) { f.finishStatus = FINISH_FINISHED, f.keepDriving = true, f.sessionKind = SESSION_PRACTICE2; }, false},
      // 4: the last lap of a qualifying session limited by laps.
      {"qualifying, last lap", [](RealtimeFacts &f) { f.sessionKind = SESSION_QUALIFY2, f.lapsLimit = 4; }, true},
      {"qualifying, a lap before", [](RealtimeFacts &f) { f.sessionKind = SESSION_QUALIFY1, f.lapsLimit = 5; }, false},
      {"qualifying, last lap, keep driving",
       [](RealtimeFacts &f) { f.sessionKind = SESSION_QUALIFY1, f.lapsLimit = 4, f.keepDriving = true; }, false},
      {"warm-up past the lap limit", [](RealtimeFacts &f) { f.sessionKind = SESSION_WARMUP, f.lapsLimit = 1; }, false},
      // 5: online without a player of its own, or as a passenger.
      {"online driver", [](RealtimeFacts &f) { f.multiplayer = true; }, false},
      {"online without a player", [](RealtimeFacts &f) { f.multiplayer = true, f.localPlayer = false; }, true},
      {"online passenger", [](RealtimeFacts &f) { f.multiplayer = true, f.nodeKind = NETPLAYER_PASSENGER; }, true},
      // 6: green or over, and the clock past the end.
      {"green past the end", [](RealtimeFacts &f) { f.sessionTime = 3601.0f; }, true},
      {"over past the end", [](RealtimeFacts &f) { f.sessionPhase = SPHASE_OVER, f.sessionTime = 3601.0f; }, true},
      {"yellow past the end", [](RealtimeFacts &f) { f.sessionPhase = SPHASE_FULLCOURSEYELLOW, f.sessionTime = 3601.0f; }, false},
      {"green at the end", [](RealtimeFacts &f) { f.sessionTime = 3600.0f; }, false},
  };
  for (const Case &c : cases) {
    RealtimeFacts f = Running();
    c.change(f);
    EXPECT_EQ(RealtimeBlocked(f), c.blocked) << c.what;
  }
}

}  // namespace
