// The dynamics manager's fixed-step loop: how far one frame steps, and which work runs at
// which rate, seen through the call probes.
#include <gtest/gtest.h>

#include <string>

#include "gui/options.h"
#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class StepLoop : public SlotsTest {
protected:
  // One AI car in slot 0 and the local player in slot 1, after a restart.
  void StartSession(bool withSafetyCar = false) {
    UseSlots({{0, CONTROL_AI}, {1, CONTROL_PLAYER}});
    dynMan.SetPlayerSlot(1);
    if (withSafetyCar) {
      dynMan.safetyCarCount = 1;
      dynMan.safetyCarSlot = &slots[SAFETY_CAR_SLOT];
      slots[SAFETY_CAR_SLOT].SetControl(CONTROL_AI);
    }
    dynMan.Restart(1);
    probes.Reset();
  }

  static void RunFrame(double sessionTime) {
    frameClocks.gameClock = sessionTime;
    dynMan.Update(frameClocks.gameClock);
  }
};

TEST_F(StepLoop, ALongStallCatchesUpWith201StepsInTheDesignsOrder) {
  StartSession();
  RunFrame(2.0);
  EXPECT_EQ(dynMan.stepCounter, 800);
  EXPECT_EQ(dynMan.stepInSecond, 201);  // started at 0 after the restart: 201 steps ran
  EXPECT_EQ(probes.driverUpdates[0], 21);
  EXPECT_EQ(probes.driverUpdates[1], 21);
  EXPECT_EQ(probes.registryUpdates, 21);
  EXPECT_EQ(probes.directPlayerSteps, 180);
  EXPECT_EQ(probes.draftingUpdates, 5);
  EXPECT_EQ(probes.consumableUpdates, 1);  // once a second, for the one AI car
  EXPECT_EQ(probes.scoringUpdates, 21);    // the player's scoring at every 40 Hz step
  EXPECT_EQ(probes.registryPostFrames, 1);
  // The 8 Hz bookkeeping: five times 0.125 s for the driver at the wheel and the control kind.
  EXPECT_FLOAT_EQ(slots[0].drivers[0].drivingTime, 0.625f);
  EXPECT_FLOAT_EQ(slots[0].aiTime, 0.625f);
  EXPECT_FLOAT_EQ(slots[1].playerTime, 0.625f);
  EXPECT_FLOAT_EQ(slots[1].aiTime, 0.0f);

  probes.Reset();
  RunFrame(2.0025);
  EXPECT_EQ(dynMan.stepCounter, 801);
  EXPECT_EQ(probes.directPlayerSteps, 1);  // step 201 of the second is not a 40 Hz step
  EXPECT_EQ(probes.registryUpdates, 0);

  probes.Reset();
  RunFrame(2.0025);  // the clock stood still: nothing to step
  EXPECT_EQ(dynMan.stepCounter, 801);
  EXPECT_EQ(probes.directPlayerSteps + probes.registryUpdates, 0);
  EXPECT_EQ(probes.registryPostFrames, 1);
}

TEST_F(StepLoop, DriversRunSafetyCarFirstThenTheListBeforeTheContactStep) {
  StartSession(true);
  probes.logging = true;
  RunFrame(0.0025);  // step 0 of the second: a 40 Hz step
  const std::vector<std::string> expected = {"Driver::Update 16", "Driver::Update 0", "Driver::Update 1",
                                             "CollisionRegistry::Update"};
  // The step comes first; the cars' per-frame update after it may look up their garages.
  ASSERT_GE(probes.log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(probes.log.begin(), probes.log.begin() + expected.size()), expected);
  RunFrame(2.0);
  EXPECT_EQ(probes.driverUpdates[16], 21);
  EXPECT_EQ(probes.driverUpdates[0], 21);
}

TEST_F(StepLoop, HalfRateStepsThePlayerOnEvenNonContactStepsOnly) {
  playerFile.halfRate.Set(1);
  StartSession();
  RunFrame(2.0);
  EXPECT_EQ(probes.directPlayerSteps, 80);
  for (int tenth = 0; tenth < 10; ++tenth) {
    const bool stepped = tenth == 2 || tenth == 4 || tenth == 6 || tenth == 8;
    EXPECT_EQ(probes.directStepsByTenth[tenth], stepped ? 20 : 0) << "step-in-second counter mod 10 = " << tenth;
  }
}

TEST_F(StepLoop, WithoutALocalPlayerNoPlayerStepsAndNoScoring) {
  playerFile.noPlayer = 1;
  StartSession();
  EXPECT_FALSE(dynMan.hasLocalPlayer);
  RunFrame(2.0);
  EXPECT_EQ(dynMan.stepCounter, 800);
  EXPECT_EQ(probes.directPlayerSteps, 0);
  EXPECT_EQ(probes.scoringUpdates, 0);
  EXPECT_EQ(probes.driverUpdates[1], 21);  // the car is still driven at 40 Hz
}

TEST_F(StepLoop, AViewedReplayStepsNothingButTheFrameWorkOfTheRegistry) {
  StartSession();
  game.replayMode = REPLAY_VIEWING;
  RunFrame(2.0);
  EXPECT_EQ(dynMan.stepCounter, 0);
  EXPECT_EQ(probes.registryUpdates + probes.directPlayerSteps + probes.driverUpdates[0], 0);
  EXPECT_EQ(probes.registryPostFrames, 1);
}

TEST_F(StepLoop, ARetiredCarKeepsItsLastLapDistance) {
  StartSession();
  slots[0].scoring.finishStatus = FINISH_RETIRED;
  slots[0].scoring.stepLapDistance = 123.0f;
  slots[1].scoring.stepLapDistance = 123.0f;
  probes.fixedLapDistance = true;
  probes.lapDistance = 456.0f;
  RunFrame(0.0025);
  EXPECT_FLOAT_EQ(slots[0].scoring.stepLapDistance, 123.0f);
  EXPECT_FLOAT_EQ(slots[1].scoring.stepLapDistance, 456.0f);
}

TEST_F(StepLoop, SetClockMovesTheStepCounterOnlyAndTheLoopFollows) {
  StartSession();
  RunFrame(1.0);
  const int inSecond = dynMan.stepInSecond;
  dynMan.SetClock(10.0);
  EXPECT_EQ(dynMan.stepCounter, 4000);
  EXPECT_EQ(dynMan.stepInSecond, inSecond);
  probes.Reset();
  RunFrame(10.01125);
  EXPECT_EQ(dynMan.stepCounter, 4004);
  EXPECT_EQ(probes.directPlayerSteps + probes.registryUpdates, 4);
}

// Before every step the player's model is handed the input manager as the driver's seat, the
// menu state, the session's phase and the starter's and neutral's bindings, as they are then.
TEST_F(StepLoop, EveryStepIsHandedTheSeatTheMenusThePhaseAndTheBindings) {
  const ControlRecord keptStarter = hwInput.controls[CONTROL_STARTER];
  const ControlRecord keptNeutral = hwInput.controls[CONTROL_NEUTRAL];
  const int keptPhase = game.sessionPhase;
  StartSession();
  hdVehicle.context = HDStepContext{};
  options.inMenus = true;
  game.sessionPhase = SPHASE_GRIDDING;
  hwInput.controls[CONTROL_STARTER].kind = CONTROL_KEY;
  hwInput.controls[CONTROL_STARTER].code = KEY_NONE + 1;
  hwInput.controls[CONTROL_NEUTRAL].kind = CONTROL_KEY;
  hwInput.controls[CONTROL_NEUTRAL].code = KEY_NONE;
  RunFrame(0.0025);
  const HDStepContext &c = hdVehicle.context;
  EXPECT_EQ(c.seat, static_cast<HDDriverSeat *>(&hwInput));
  EXPECT_TRUE(c.inMenus);
  EXPECT_EQ(c.sessionPhase, SPHASE_GRIDDING);
  EXPECT_TRUE(c.starterBound);
  EXPECT_FALSE(c.neutralBound);

  options.inMenus = false;
  game.sessionPhase = SPHASE_GREEN;
  hwInput.controls[CONTROL_STARTER].code = KEY_NONE;
  hwInput.controls[CONTROL_NEUTRAL].code = KEY_NONE + 1;
  RunFrame(0.005);
  EXPECT_FALSE(c.inMenus);
  EXPECT_EQ(c.sessionPhase, SPHASE_GREEN);
  EXPECT_FALSE(c.starterBound);
  EXPECT_TRUE(c.neutralBound);

  hwInput.controls[CONTROL_STARTER] = keptStarter;
  hwInput.controls[CONTROL_NEUTRAL] = keptNeutral;
  game.sessionPhase = keptPhase;
  hdVehicle.context = HDStepContext{};
}

}  // namespace
