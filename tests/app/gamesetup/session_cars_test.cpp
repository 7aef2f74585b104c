// What the profile hands the dynamics manager: the session's number of cars and the
// setup-generation switch of the command line; and the race values it reads for them.
#include <gtest/gtest.h>

#include <string>

#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// Adds nothing to the slots fixture; it only gives these tests a suite name of their own.
class SessionCars : public SlotsTest {};

// The count is the mode's opponents plus one for a local player. Practice with no opponents and no
// local player is raised from 0 to 1, and 15 opponents with a player just reach 16. Multiplayer
// gives 0 whatever its opponents setting holds.
TEST_F(SessionCars, TheModesOpponentsAndTheLocalPlayerWithinOneTo16) {
  struct Case {
    int mode, opponents;
    bool localPlayer;
    int expected;
  };
  const Case cases[] = {
      {GAMETYPE_PRACTICE, 0, false, 1},     {GAMETYPE_PRACTICE, 0, true, 1},
      {GAMETYPE_QUICKRACE, 11, true, 12},   {GAMETYPE_RACEWEEKEND, 15, true, 16},
      {GAMETYPE_RACEWEEKEND, 15, false, 15}, {GAMETYPE_MULTIPLAYER, 9, true, 0},
  };
  for (const Case &c : cases) {
    playerFile.settingsType.Set(c.mode);
    // Opponents are kept per game type, so the value has to go into the entry that settingsType
    // selects.
    playerFile.opponents[c.mode].Set(c.opponents);
    dynMan.hasLocalPlayer = c.localPlayer;
    EXPECT_EQ(playerFile.OpponentCount(), c.expected) << c.mode << " " << c.opponents << " " << c.localPlayer;
  }
  playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
  playerFile.opponents[GAMETYPE_QUICKRACE].Set(3);
  dynMan.hasLocalPlayer = 1;
  slots[0].SetControl(CONTROL_PLAYER);
  // Slot 7 lies outside the first four slots, so it reaches order[1] only if the sort puts
  // controlled slots ahead of lower-numbered empty ones.
  slots[7].SetControl(CONTROL_AI);
  playerFile.ApplyOpponentCount();
  EXPECT_EQ(dynMan.usedCount, 4);
  EXPECT_EQ(dynMan.order[1], &slots[7]);  // re-sorted
}

// The switch walks through three states: the command line requests generation, Init turns the
// request into armed, and Restart runs it and leaves it requested again. The slot, car and setup
// name are filled in by hand first, so that there is something to restore.
TEST_F(SessionCars, TheCommandLineRequestsSetupGenerationWhichInitArmsAndRestartRuns) {
  // Kept to show that the switch leaves noPlayer as it was.
  const int saved = playerFile.noPlayer;
  playerFile.ParseCommandLine("ZEK.exe trace=2 +GenTelem");
  EXPECT_EQ(dynMan.setupGeneration, SETUP_GENERATION_REQUESTED);
  EXPECT_EQ(playerFile.noPlayer, saved);

  vehicleDatabase.count = 2;
  vehicleDatabase.entries[0].path.Assign("CARS\\FIRST.car");
  vehicleDatabase.entries[1].path.Assign("CARS\\SECOND.car");
  playerFile.currentSetupName.value.Assign("mine.svm");
  slots[0].SetControl(CONTROL_PLAYER);
  slots[0].SetVehicle(1);
  dynMan.usedCount = 1;
  dynMan.SortSlots();
  dynMan.slotsPrepared = 1;
  dynMan.Init();
  EXPECT_EQ(dynMan.setupGeneration, SETUP_GENERATION_ARMED);
  EXPECT_EQ(dynMan.playerSlot, &slots[0]);
  dynMan.Restart(1);
  EXPECT_EQ(dynMan.setupGeneration, SETUP_GENERATION_REQUESTED);
  // Every car was loaded in turn; the player's own car and setup name come back.
  EXPECT_EQ(slots[0].vehicleIndex, 1);
  // The title is the file name without its folder, taken from CARS\SECOND.car.
  EXPECT_STREQ(slots[0].GetVehicleFileTitle(), "SECOND.car");
  EXPECT_STREQ(playerFile.currentSetupName.Get(), "mine.svm");
  // dynMan and playerFile are globals that outlive the test, so a pending request or setup name
  // would carry over into later ones.
  dynMan.setupGeneration = SETUP_GENERATION_IDLE;
  playerFile.currentSetupName.value.Assign("");
}

// GetRaceValue returns 0 on success and 1 when the key or the race is missing, the reverse of a
// truth value. Key and race names match without regard to case.
TEST_F(SessionCars, RaceValuesOfANamedRace) {
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("Green Valley", nullptr, nullptr, races);
  gameDatabase.AddNode("Max Vehicles", "12", nullptr, race);
  gameDatabase.AddNode("EventName", "The Green Valley Grand Prix", nullptr, race);
  // Eight bytes hold "12" easily but cut the event name to seven characters and the terminator,
  // and the call still reports success.
  char buffer[8];
  EXPECT_EQ(trackDatabase.GetRaceValue(buffer, sizeof buffer, "max vehicles", "GREEN VALLEY"), 0);
  EXPECT_STREQ(buffer, "12");
  EXPECT_EQ(trackDatabase.GetRaceValue(buffer, sizeof buffer, "EventName", "Green Valley"), 0);
  EXPECT_STREQ(buffer, "The Gre");  // at most length - 1 characters
  EXPECT_EQ(trackDatabase.GetRaceValue(buffer, sizeof buffer, "Laps", "Green Valley"), 1);
  EXPECT_EQ(trackDatabase.GetRaceValue(buffer, sizeof buffer, "Max Vehicles", "Elsewhere"), 1);
  EXPECT_EQ(trackDatabase.GetRaceNode("green valley"), race);
}

}  // namespace
