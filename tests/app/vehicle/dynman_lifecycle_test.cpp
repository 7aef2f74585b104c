// The dynamics manager through a session: Init finds the player and prepares the cars,
// Restart resets them and the step counters, Post releases them.
#include <gtest/gtest.h>

#include <cfloat>

#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

class DynManLifecycle : public SlotsTest {};

TEST_F(DynManLifecycle, InitFindsThePlayerAndPreparesEveryCarAndTheSafetyCar) {
  dynMan.Enter();
  UseSlots({{0, CONTROL_AI}, {2, CONTROL_AI}, {3, CONTROL_PLAYER}, {9, CONTROL_AI}});
  dynMan.slotsPrepared = 1;
  // With any car in the table the session has a safety car.
  vehicleDatabase.count = 1;
  vehicleDatabase.entries[0].path.Assign("CARS\\SAFETYCAR.CAR");
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) slots[i].scoring.gridPosition = -1;
  for (int i : {0, 2, 3, 9}) slots[i].pitIndex = 7;
  dynMan.Init();
  EXPECT_EQ(dynMan.playerSlot, &slots[3]);
  EXPECT_EQ(dynMan.viewSlot, &slots[3]);
  EXPECT_EQ(dynMan.playerPosition, 2);
  EXPECT_TRUE(dynMan.hasLocalPlayer);
  // Grid places by slot up to the player's slot, where the search stops.
  EXPECT_EQ(slots[0].scoring.gridPosition, 1);
  EXPECT_EQ(slots[3].scoring.gridPosition, 4);
  EXPECT_EQ(slots[9].scoring.gridPosition, -1);
  for (int i : {0, 2, 3, 9}) {
    EXPECT_EQ(slots[i].pitIndex, -1) << i;  // a prepared car chooses its pit again
    EXPECT_EQ(slots[i].startLocationMode, 0);
  }
  const Slot &safety = slots[SAFETY_CAR_SLOT];
  EXPECT_EQ(safety.startLocationMode, 1);
  EXPECT_EQ(safety.pitIndex, SAFETY_CAR_PIT);
  EXPECT_EQ(safety.garage, 0);
  EXPECT_EQ(safety.scoring.gridPosition, 16);
  EXPECT_EQ(dynMan.safetyCarCount, 1);
  EXPECT_EQ(safety.vehicleIndex, 0);
  EXPECT_EQ(safety.GetControl(), CONTROL_AI);
  EXPECT_FLOAT_EQ(dynMan.draftingTable[25][0], 0.195f * 0.99990f * 0.99990f);
}

TEST_F(DynManLifecycle, WithoutAPlayerSlotZeroIsViewedUnlessAReplayIsShown) {
  UseSlots({{4, CONTROL_AI}});
  dynMan.slotsPrepared = 1;
  dynMan.Init();
  EXPECT_EQ(dynMan.playerSlot, &slots[0]);
  EXPECT_EQ(dynMan.viewSlot, &slots[0]);
  Fresh();
  UseSlots({{4, CONTROL_REPLAY}});
  dynMan.slotsPrepared = 1;
  game.replayMode = REPLAY_VIEWING;
  dynMan.Init();
  EXPECT_EQ(dynMan.playerSlot, nullptr);
}

TEST_F(DynManLifecycle, RestartResetsTheCountersTheViewAndTheHandOver) {
  UseSlots({{1, CONTROL_PLAYER}, {2, CONTROL_AI}});
  dynMan.SetPlayerSlot(1);
  dynMan.SetViewSlot(2);
  dynMan.stepCounter = 5000;
  dynMan.stepInSecond = 123;
  EXPECT_TRUE(dynMan.IsHandOverPending());  // all zero before the first restart
  dynMan.Restart(1);
  EXPECT_EQ(dynMan.stepCounter, 0);
  EXPECT_EQ(dynMan.stepInSecond, 0);
  EXPECT_EQ(dynMan.viewSlot, &slots[1]);
  EXPECT_EQ(dynMan.viewPosition, dynMan.playerPosition);
  EXPECT_FALSE(dynMan.IsHandOverPending());
  EXPECT_EQ(probes.safetyCarParks, 1);
  EXPECT_EQ(probes.registryUpdates, 1);  // one contact step puts the loose objects to rest
  EXPECT_EQ(slots[1].GetControl(), CONTROL_PLAYER);
}

TEST_F(DynManLifecycle, TheLocalPlayerIsMissingForTheNoPlayerFlag) {
  EXPECT_EQ(dynMan.CheckLocalPlayer(), 1);
  playerFile.noPlayer = 1;
  EXPECT_EQ(dynMan.CheckLocalPlayer(), 0);
  dynMan.Setup();
  EXPECT_FALSE(dynMan.hasLocalPlayer);
}

}  // namespace
