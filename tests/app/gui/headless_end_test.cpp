// When a session without menus and without a player ends, and what the trace says then.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "shell/game.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/test_session_role.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// A race of 3 laps of 100 s: its time limit is 3 x 300 + 1200 = 2100 s.
HeadlessEndInput Race() {
  HeadlessEndInput in;
  in.sessionKind = SESSION_RACE;
  in.sessionPhase = SPHASE_GREEN;
  in.phaseStart = 20.0;
  in.phaseEnd = (double)FLT_MAX;
  in.raceLength = 7200.0;
  in.lapTime = 100.0;
  in.raceLaps = 3;
  in.allFinished = false;
  in.localPlayer = false;
  in.dedicatedServer = false;
  in.sessionTime = 0.0;
  return in;
}

TEST(HeadlessEnd, ThreeWaysOutOfASessionAndTheirMessages) {
  struct Case {
    const char *name;
    HeadlessEndInput in;
    int reason;
    int level;
    const char *message;
  };
  std::vector<Case> cases;
  auto add = [&](const char *name, HeadlessEndInput in, int reason, int level, const char *message) {
    cases.push_back({name, in, reason, level, message});
  };
  HeadlessEndInput in = Race();
  in.sessionTime = 500.0;
  add("a race under way", in, HEADLESS_RUNNING, 0, "");
  in.allFinished = true;
  in.sessionTime = 612.34;
  add("every car finished", in, HEADLESS_OVER, 2, "Headless session over: all cars finished at 612.3 s");
  in.sessionTime = 5000.0;
  add("all finished comes before the time limit", in, HEADLESS_OVER, 2,
      "Headless session over: all cars finished at 5000.0 s");

  // Over (phase 8) since 400 s: 2 x 100 + 60 s later the stragglers are left behind.
  in = Race();
  in.sessionPhase = SPHASE_OVER;
  in.phaseStart = 400.0;
  in.sessionTime = 659.9;
  add("just before 2 T + 60 after the finish", in, HEADLESS_RUNNING, 0, "");
  in.sessionTime = 660.0;
  add("2 T + 60 after the finish", in, HEADLESS_AFTER_FINISH, 1,
      "Headless session over: time limit after the finish at 660.0 s");
  in.lapTime = -1.0;  // no speed profile: 120 s a lap
  in.sessionTime = 699.9;
  add("unknown lap time, 2 x 120 + 60 not reached", in, HEADLESS_RUNNING, 0, "");
  in.sessionTime = 700.0;
  add("unknown lap time counts 120 s", in, HEADLESS_AFTER_FINISH, 1,
      "Headless session over: time limit after the finish at 700.0 s");
  in = Race();
  in.phaseStart = 400.0;
  in.sessionTime = 700.0;
  add("the same time before the race is over", in, HEADLESS_RUNNING, 0, "");

  in = Race();
  in.sessionTime = 2100.0;
  add("laps x T: limit not passed", in, HEADLESS_RUNNING, 0, "");
  in.sessionTime = 2100.05;
  add("laps x T: limit passed", in, HEADLESS_TIME_LIMIT, 1, "Headless session over: session time limit at 2100.1 s");
  in.raceLaps = INT_MAX;
  in.raceLength = 1800.0;
  in.sessionTime = 6600.0;
  add("timed race: 3 x 1800 + 1200 not passed", in, HEADLESS_RUNNING, 0, "");
  in.sessionTime = 6600.5;
  add("timed race: passed", in, HEADLESS_TIME_LIMIT, 1, "Headless session over: session time limit at 6600.5 s");

  // Practice, qualifying and warm-up end at phaseEnd; their limit is 3 x phaseEnd + 1200.
  for (int kind : {SESSION_PRACTICE1, SESSION_QUALIFY2, SESSION_WARMUP}) {
    in = Race();
    in.sessionKind = kind;
    in.phaseEnd = 1830.0;
    in.sessionTime = 1830.0;
    add("practice at its end", in, HEADLESS_RUNNING, 0, "");
    in.sessionTime = 1830.5;
    add("practice past its end", in, HEADLESS_OVER, 2, "Headless session over: session time over at 1830.5 s");
    in.allFinished = true;
    in.sessionTime = 100.0;
    add("finish states do not end practice", in, HEADLESS_RUNNING, 0, "");
  }
  // A test day never ends by time, so it has an hour: 3 x 3600 + 1200.
  in = Race();
  in.sessionKind = SESSION_TESTDAY;
  in.phaseEnd = (double)FLT_MAX;
  in.allFinished = true;
  in.sessionTime = 12000.0;
  add("test day within its hour's limit", in, HEADLESS_RUNNING, 0, "");
  in.sessionTime = 12000.5;
  add("test day past it", in, HEADLESS_TIME_LIMIT, 1, "Headless session over: session time limit at 12000.5 s");
  in.sessionKind = SESSION_PRACTICE1;  // a practice whose end is not set counts the same hour
  add("practice without an end", in, HEADLESS_TIME_LIMIT, 1, "Headless session over: session time limit at 12000.5 s");

  // Nothing of this with a local player or on a dedicated server.
  in = Race();
  in.allFinished = true;
  in.sessionPhase = SPHASE_OVER;
  in.sessionTime = 1e6;
  in.localPlayer = true;
  add("local player", in, HEADLESS_RUNNING, 0, "");
  in.localPlayer = false;
  in.dedicatedServer = true;
  add("dedicated server", in, HEADLESS_RUNNING, 0, "");
  in.dedicatedServer = false;
  in.sessionTime = NAN;
  add("a clock that is no number", in, HEADLESS_RUNNING, 0, "");

  for (const Case &c : cases) {
    const HeadlessEndVerdict v = JudgeHeadlessEnd(c.in);
    EXPECT_EQ(v.reason, c.reason) << c.name;
    EXPECT_EQ(v.state, c.reason == HEADLESS_RUNNING ? FRONTEND_CONTINUE : FRONTEND_END) << c.name;
    EXPECT_EQ(v.level, c.level) << c.name;
    EXPECT_STREQ(v.message, c.message) << c.name;
  }
}

// The front end's per-frame answer in the Run phase, with the session as the globals hold it.
class PollStateTest : public ShellTest {
protected:
  Game savedGame;
  Options saved;
  int savedUsed = 0;
  Slot *savedOrder[2] = {};
  uint8_t savedHasPlayer = 0;
  Slot *savedPlayer = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    savedGame = game;
    saved = options;
    savedUsed = dynMan.usedCount;
    savedOrder[0] = dynMan.order[0];
    savedOrder[1] = dynMan.order[1];
    savedHasPlayer = dynMan.hasLocalPlayer;
    savedPlayer = dynMan.playerSlot;
    StartTrace(2);
    game.phase = PHASE_RUN;
    game.sessionKind = SESSION_RACE;
    game.sessionPhase = SPHASE_GREEN;
    options = Options();
    options.frontEndMode = 2;
    dynMan.usedCount = 2;
    dynMan.order[0] = &slots[0];
    dynMan.order[1] = &slots[1];
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
    slots[0].scoring.finishStatus = FINISH_RUNNING;
    slots[1].scoring.finishStatus = FINISH_RUNNING;
    frameClocks.gameClock = 0.0;
    frameClocks.gameFrameTime = 0.0;
  }
  void TearDown() override {
    slots[0].scoring.finishStatus = FINISH_RUNNING;
    slots[1].scoring.finishStatus = FINISH_RUNNING;
    dynMan.usedCount = savedUsed;
    dynMan.order[0] = savedOrder[0];
    dynMan.order[1] = savedOrder[1];
    dynMan.hasLocalPlayer = savedHasPlayer;
    dynMan.playerSlot = savedPlayer;
    options = saved;
    game = savedGame;
    frameClocks.gameClock = 0.0;
    ShellTest::TearDown();
  }
};

TEST_F(PollStateTest, HeadlessRaceEndsWhenEveryCarHasFinished) {
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  slots[0].scoring.finishStatus = FINISH_FINISHED;
  frameClocks.gameClock = 300.0;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE) << "one car still runs";
  slots[1].scoring.finishStatus = FINISH_RETIRED;
  frameClocks.gameClock = 310.26;
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  EXPECT_NE(TraceText().find(": Headless session over: all cars finished at 310.3 s"), std::string::npos)
      << TraceText();

  // With the front end shown ("skipoptions" absent) or a local player, the rule stays out.
  options.frontEndMode = 0;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  options.frontEndMode = 2;
  dynMan.hasLocalPlayer = 1;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
}

// The phase start is where the rule saw the phase change: 2 T + 60 s after the race is over
// (T 120 s without a speed profile) the cars still running are left behind.
TEST_F(PollStateTest, FinishedRaceEndsAfterTwiceALapAndAMinute) {
  const float savedLap = aiDatabase.estimatedLapTime;
  aiDatabase.estimatedLapTime = -1.0f;
  frameClocks.gameClock = 100.0;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  game.sessionPhase = SPHASE_OVER;
  frameClocks.gameClock = 1000.0;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE) << "the race is over from now on";
  frameClocks.gameClock = 1299.9;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  frameClocks.gameClock = 1300.0;
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  EXPECT_NE(TraceText().find(": Headless session over: time limit after the finish at 1300.0 s"), std::string::npos)
      << TraceText();
  aiDatabase.estimatedLapTime = savedLap;
}

size_t TimesSaid(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A client's own leave of a network race (no menus, its player's race over) waits while a car
// still runs and its host is there to classify it: its results file then gives that car what
// the host's gives, not "not finished". It leaves once every car is classified, when the host
// ends the race or is gone, and, like the headless rule, two laps and a minute past the end.
TEST_F(PollStateTest, AClientsOwnLeaveWaitsForTheHostsClassification) {
  TestSessionRole role;
  role.multiplayer = YES;
  role.host = NO;
  NetSession &session = *netComm.session;
  const int keptState = session.state;
  const float savedLap = aiDatabase.estimatedLapTime;
  aiDatabase.estimatedLapTime = -1.0f;
  dynMan.hasLocalPlayer = 1;
  dynMan.playerSlot = &slots[0];
  slots[0].scoring.finishStatus = FINISH_FINISHED;  // the player's car, back at the monitor pages
  options.inMenus = true;
  game.sessionPhase = SPHASE_OVER;
  const struct {
    const char *what;
    int state;
    int endRequest;
    double clock;  // the race was seen over at 100 s
    bool waits;
  } cases[] = {
      {"a car still runs", NETSTATE_JOINED, END_REQUEST_NONE, 100.0, true},
      {"two laps and a minute not yet past", NETSTATE_JOINED, END_REQUEST_NONE, 399.9, true},
      {"two laps and a minute past the end", NETSTATE_JOINED, END_REQUEST_NONE, 400.0, false},
      {"the host is gone", NETSTATE_OFFLINE, END_REQUEST_NONE, 150.0, false},
      {"the host ended the race", NETSTATE_JOINED, END_REQUEST_HANDLED, 150.0, false},
  };
  for (const auto &c : cases) {
    options.headlessPhase = -1;
    frameClocks.gameClock = 100.0;
    options.GatherHeadlessInput();
    session.state = c.state;
    options.endRequest = c.endRequest;
    frameClocks.gameClock = c.clock;
    EXPECT_EQ(options.PollState(), c.waits ? FRONTEND_CONTINUE : FRONTEND_END) << c.what;
  }
  // Once the last car is classified the wait is over.
  session.state = NETSTATE_JOINED;
  options.endRequest = END_REQUEST_NONE;
  frameClocks.gameClock = 120.0;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  slots[1].scoring.finishStatus = FINISH_FINISHED;
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  EXPECT_EQ(TimesSaid(TraceText(), "Leaving the race once every car is classified"), 1u) << TraceText();
  // The host itself does not wait: its race ends through race control.
  slots[1].scoring.finishStatus = FINISH_RUNNING;
  role.host = YES;
  EXPECT_FALSE(options.AwaitsNetworkClassification());
  role.host = NO;
  EXPECT_TRUE(options.AwaitsNetworkClassification());
  session.state = keptState;
  aiDatabase.estimatedLapTime = savedLap;
}

TEST_F(PollStateTest, RequestsComeFirst) {
  options.RequestEnd();
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  EXPECT_FALSE(options.endPending);
  options.RequestRestart();
  options.RequestEnd();
  EXPECT_EQ(options.PollState(), FRONTEND_RESTART) << "a restart wins over an end";
  EXPECT_FALSE(options.restartPending);
  EXPECT_EQ(options.PollState(), FRONTEND_END) << "the end asked for in the same frame follows";
  options.RequestTrackChange();
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  EXPECT_TRUE(options.trackChangePending) << "it stays for the next Setup";
  EXPECT_EQ(options.Setup(), 0) << "the next track starts at once";
}

// A finished local player goes back to the monitor pages after 10 s of game time.
TEST_F(PollStateTest, FinishedPlayerReturnsToTheMonitorAfterTenSeconds) {
  dynMan.hasLocalPlayer = 1;
  dynMan.playerSlot = &slots[0];
  frameClocks.gameFrameTime = 0.5;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  EXPECT_FALSE(options.returnTimerRunning) << "still racing";
  slots[0].scoring.finishStatus = FINISH_FINISHED;
  EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
  EXPECT_TRUE(options.returnTimerRunning);
  int frames = 0;
  while (!options.inMenus && frames < 100) {
    EXPECT_EQ(options.PollState(), FRONTEND_CONTINUE);
    ++frames;
  }
  EXPECT_EQ(frames, 20) << "20 frames of 0.5 s run the timer out";
  EXPECT_TRUE(options.inMenus);
}

}  // namespace
