// The slots and their bookkeeping: resetting, ordering and iterating, binding a car, names,
// pits and garages, and releasing a car.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datatree.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "race/steward.h"
#include "shell/game.h"
#include "multiplayer/netcomm.h"
#include "tests/app/call_probes.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// Drives the real global slots, dynMan and steward: a test puts cars in slots with UseSlots, calls
// one operation and reads back the fields it must have written. The fixture rebuilds these globals
// around each test, so a test sets only what it needs. Pit tests also need a PitLane, since the
// fixture leaves aiDatabase with null spot tables, and what would reach the results is read from
// the counters in probes.
class Slots : public SlotsTest {};

// Collects the indexes of one whole pass, with SLOT_END itself as the last element. The position
// of the pass is kept between the calls to dynMan, so two passes can't be interleaved. The limit
// of 20 lies above the longest list possible here (16 cars, the safety car and the end), so a pass
// that never ends fails the comparison instead of hanging.
std::vector<int> Iterate() {
  std::vector<int> seen;
  for (int i = dynMan.FirstSlotIndex(); seen.size() < 20; i = dynMan.NextSlotIndex()) {
    seen.push_back(i);
    if (i == SLOT_END) break;
  }
  return seen;
}

TEST_F(Slots, ResetLeavesEverySlotUnusedWithItsIndexAndFlags) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    // A wrong index and a control on each slot beforehand, so that the checks below pass only if
    // the reset writes these fields itself.
    slots[i].SetIndex(40);
    slots[i].SetControl(CONTROL_AI);
  }
  dynMan.slotsPrepared = 1;
  dynMan.ResetSlots();
  EXPECT_EQ(dynMan.slotsPrepared, 0);
  for (int i = 0; i < SLOT_COUNT; ++i) {
    EXPECT_EQ(slots[i].GetControl(), CONTROL_NONE) << i;
    EXPECT_EQ(slots[i].flags, 11u) << i;
    EXPECT_EQ(slots[i].slotIndex, i);
    // The index is held in several parts of a slot, and all of them must agree after the reset.
    EXPECT_EQ(slots[i].index, i);  // the driver part follows
    EXPECT_EQ(slots[i].vehicle.slotIndex, i);
    EXPECT_EQ(slots[i].scoring.slotIndex, i);
  }
}

TEST_F(Slots, IterationVisitsTheUsedSlotsThenTheSafetyCarThenEnds) {
  EXPECT_EQ(Iterate(), (std::vector<int>{17}));  // nothing used, no safety car
  dynMan.safetyCarCount = 1;
  EXPECT_EQ(Iterate(), (std::vector<int>{16, 17}));
  dynMan.safetyCarCount = 0;
  // Given out of order on purpose: UseSlots sorts, so the pass runs 2, 5, 9. Slot 16 follows
  // although the safety car count is zero again; above, with no slot used, it was that count which
  // brought it in.
  UseSlots({{9, CONTROL_AI}, {2, CONTROL_PLAYER}, {5, CONTROL_REMOTE}});
  EXPECT_EQ(Iterate(), (std::vector<int>{2, 5, 9, 16, 17}));
  EXPECT_EQ(dynMan.NextSlotIndex(), 17);  // and stays at the end
}

TEST_F(Slots, SortingPutsUsedSlotsFirstAndFindsTheViewedAndPlayerPositions) {
  slots[5].SetControl(CONTROL_PLAYER);
  slots[12].SetControl(CONTROL_AI);
  dynMan.SetPlayerSlot(5);
  dynMan.SetViewSlot(12);
  // The result is the number of used slots. Both groups keep their index order: 5 and 12 come
  // first, then the unused 0, 1, 2 and so on up to 15.
  EXPECT_EQ(dynMan.SortSlots(), 2);
  EXPECT_EQ(dynMan.order[0], &slots[5]);
  EXPECT_EQ(dynMan.order[1], &slots[12]);
  EXPECT_EQ(dynMan.order[2], &slots[0]);
  EXPECT_EQ(dynMan.order[15], &slots[15]);
  // These are places in the order, not slot indexes: slot 5 is at place 0 and slot 12 at place 1.
  EXPECT_EQ(dynMan.playerPosition, 0);
  EXPECT_EQ(dynMan.viewPosition, 1);
  EXPECT_EQ(dynMan.usedCount, 0);  // the used count is the filler's to write

  // Written by hand because sorting leaves the count alone. Being the player's slot isn't enough
  // for IsPlayer: with hasLocalPlayer at 0 the same slot 5 no longer counts.
  dynMan.usedCount = 2;
  dynMan.hasLocalPlayer = 1;
  EXPECT_TRUE(slots[5].IsPlayer());
  EXPECT_FALSE(slots[12].IsPlayer());
  EXPECT_TRUE(dynMan.HasPlayerVehicle());
  dynMan.hasLocalPlayer = 0;
  EXPECT_FALSE(slots[5].IsPlayer());
  EXPECT_FALSE(dynMan.HasPlayerVehicle());
}

TEST_F(Slots, AbbreviationsOfDriverNames) {
  // The abbreviation is found in two steps: the driver's node holds a key, and the dictionary
  // turns the key into the text shown. This entry wins over the rule of first letter and
  // remainder, which would give "K Anders".
  DataTreeNode *known = gameDatabase.AddNode("Karl Anders", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("Abbreviation", "KAND-ABBREVIATION-LONG", nullptr, known);
  dictionary.AddEntry("KAND-ABBREVIATION-LONG", "K. Anders (Team)");
  struct Case {
    const char *name, *expected;
  };
  const Case cases[] = {
      {"Senna", "Senna"},
      {"Bartholomewsson", "Bartholomewss"},           // 13 characters of a name without a blank
      {"Ann Lee", "A Lee"},
      {"Jonathan Smithers-Williamson", "J Smithers-Wi"},  // first letter, blank, 11 of the rest
      {"Anna Maria Lopez", "A Maria Lopez"},
      {"Karl Anders", "K. Anders (Te"},                // the database's, translated, 13 characters
      {"", ""},
  };
  for (const Case &c : cases) {
    char out[ABBREVIATION_BYTES];
    // Filled with a visible character so that a missing terminator shows, above all for the empty
    // name, where the first byte must become zero.
    memset(out, 'x', sizeof out);
    Slot::MakeAbbreviation(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.name;
  }
}

TEST_F(Slots, BindingACarCopiesItsNamesCutToTheirFieldsAndRefusesAPathTooLong) {
  DataTreeNode *driver = gameDatabase.AddNode("Ann Lee", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("Nationality", "Finnish-and-a-very-long-nationality", nullptr, driver);
  vehicleDatabase.count = 2;
  VehicleEntry &car = vehicleDatabase.entries[0];
  car.path.Assign("GAMEDATA\\TEAMS\\ZEK\\07001_ZEK.car");
  SafeCopy(car.driver, "Ann Lee");
  SafeCopy(car.driver2, std::string(63, 'd').c_str());
  SafeCopy(car.team, std::string(63, 't').c_str());
  SafeCopy(car.number, "12");
  VehicleEntry &tooLong = vehicleDatabase.entries[1];
  tooLong.path.Assign(std::string(128, 'p').c_str());
  // A different driver from entry 0, so that a binding given up halfway would show in the slot's
  // names.
  SafeCopy(tooLong.driver, "Someone Else");

  Slot &slot = slots[3];
  slot.SetVehicle(0);
  EXPECT_STREQ(slot.drivers[0].name, "Ann Lee");
  // The field holds 23 characters and the terminator, which leaves "Finnish-and-a-very-long".
  EXPECT_STREQ(slot.drivers[0].nationality, std::string("Finnish-and-a-very-long-nationality").substr(0, 23).c_str());
  EXPECT_STREQ(slot.drivers[0].abbreviation, "A Lee");
  EXPECT_EQ(strlen(slot.drivers[1].name), 63u);
  // The second driver has no node in the game database, so there is no nationality to copy.
  EXPECT_STREQ(slot.drivers[1].nationality, "");
  EXPECT_EQ(strlen(slot.team), 63u);
  EXPECT_EQ(slot.number, 12);
  EXPECT_STREQ(slot.GetVehicleFileTitle(), "07001_ZEK.car");
  EXPECT_EQ(slot.vehicleIndex, 0);
  EXPECT_EQ(slot.categoryIndex, 0);

  slot.SetVehicle(1);  // a cut path would name another file: nothing is bound
  EXPECT_EQ(slot.vehicleIndex, 0);
  EXPECT_STREQ(slot.drivers[0].name, "Ann Lee");
  slot.SetVehicle(7);  // no such entry
  EXPECT_EQ(slot.vehicleIndex, 0);

  SafeCopy(car.number, "");
  // The number was 12 before, so -1 shows both that the entry was found despite the different case
  // and that an empty number becomes -1.
  slot.SetVehicleByName("gamedata\\teams\\zek\\07001_zek.car");  // any case
  EXPECT_EQ(slot.number, -1);
}

// Pit spots for the first `pits` pits and garage spots for every garage of them.
struct PitLane {
  std::vector<PathSpot> pitSpots, garageSpots;
  // The tables have their full size whatever `pits` is; a spot left at its default position counts
  // as not valid. The vectors stay the owners and aiDatabase only borrows their memory, so the
  // PitLane must live as long as anything reads the spots.
  PitLane(int pits, bool withGarages) : pitSpots(52), garageSpots(52 * 3) {
    for (int p = 0; p < pits; ++p) pitSpots[p].position = Vector3{float(p + 1), 0, 10};
    if (withGarages)
      for (int i = 0; i < 52 * 3; ++i) garageSpots[i].position = Vector3{float(i + 1), 0, 20};
    aiDatabase.pitspots = 52;
    aiDatabase.garagespots = 3;
    aiDatabase.pitSpots = pitSpots.data();
    aiDatabase.garageSpots = garageSpots.data();
  }
};

TEST_F(Slots, CarsOfOnePitGroupShareAPitInTheGaragesTheirNumbersPrefer) {
  struct Case {
    int numbers[3];
    int garages[3];
  };
  // Within a row the three garages differ: the cars share the pit but not a garage. In the first
  // row car 3 takes garage 0, car 5 takes 2 and car 7 gets 1.
  const Case cases[] = {{{3, 5, 7}, {0, 2, 1}}, {{2, 4, 6}, {2, 0, 1}}, {{13, 15, 17}, {2, 0, 1}}};
  for (const Case &c : cases) {
    // Must come before the PitLane, because Fresh sets the spot tables back to null.
    Fresh();
    PitLane lane(52, true);
    steward.pitOrderCount = 2;
    steward.pitTeamNames[0].Assign("Other Team");
    steward.pitTeamNames[1].Assign("Blue Team");
    // Room for three cars in each pit, so that the third car of the group still fits.
    steward.pitShareCounts[0] = steward.pitShareCounts[1] = 3;
    UseSlots({{4, CONTROL_AI}, {5, CONTROL_AI}, {6, CONTROL_AI}});
    for (int k = 0; k < 3; ++k) {
      Slot &slot = slots[4 + k];
      // Differs in case from "Blue Team" at place 1 of the order; the match ignores case, so
      // AssignPit returns 1 (found by group) and the pit is 1.
      SafeCopy(slot.pitGroup, "BLUE team");
      slot.number = c.numbers[k];
      EXPECT_EQ(slot.AssignPit(), 1) << c.numbers[k];
      EXPECT_EQ(slot.pitIndex, 1) << c.numbers[k];
      EXPECT_EQ(slot.garage, c.garages[k]) << c.numbers[k];
    }
  }
}

// The race's pit order gives each team its pit: read from the race's node (else the game
// database's), cars per pit within the range of "Vehicles Per Pit", reversed on the race's word.
TEST_F(Slots, ThePitOrderOfTheRaceGivesEachTeamItsPit) {
  PitLane lane(52, true);
  // The current track's race name, "Testring", is what leads LoadPitOrder to the node of the same
  // name under "SeasonRaces".
  trackDatabase.count = 1;
  trackDatabase.currentIndex = 0;
  SafeCopy(trackDatabase.entries[0].raceName, "Testring");
  DataTreeNode *races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
  DataTreeNode *race = gameDatabase.AddNode("Testring", nullptr, nullptr, races);
  DataTreeNode *order = gameDatabase.AddNode("PITORDER", nullptr, nullptr, race);
  for (const char *team : {"Red Team", "Blue Team", "Green Team"}) gameDatabase.AddNode(team, nullptr, nullptr, order);
  DataTreeNode *sharing = gameDatabase.AddNode("NUMBERSHARINGPIT", nullptr, nullptr, race);
  for (const char *n : {"1", "9", "x"}) gameDatabase.AddNode(n, nullptr, nullptr, sharing);
  DataTreeNode *reverse = gameDatabase.AddNode("ReversePitOrder", "False", nullptr, race);
  playerFile.vehiclesPerPit.value = 2;

  steward.LoadPitOrder();
  ASSERT_EQ(steward.pitOrderCount, 3);
  EXPECT_STREQ(steward.GetPitTeamName(1), "Blue Team");
  const int shares[3] = {1, 2, 2};  // 9 is past the range and "x" no number: the default
  for (int p = 0; p < 3; ++p) EXPECT_EQ(steward.GetPitShareCount(p), shares[p]) << p;
  UseSlots({{2, CONTROL_AI}, {3, CONTROL_AI}});
  SafeCopy(slots[2].pitGroup, "green team");
  SafeCopy(slots[3].pitGroup, "Red Team");
  // Equal numbers, so that only the pit group can send the two cars to different pits.
  slots[2].number = slots[3].number = 3;
  EXPECT_EQ(slots[2].AssignPit(), 1);
  EXPECT_EQ(slots[2].pitIndex, 2);
  EXPECT_EQ(slots[3].AssignPit(), 1);
  EXPECT_EQ(slots[3].pitIndex, 0);

  reverse->SetValue("True");
  steward.LoadPitOrder();
  EXPECT_STREQ(steward.GetPitTeamName(0), "Green Team");
  // The share counts are reversed along with the names: the single place of "Red Team" moves from
  // pit 0 to pit 2.
  EXPECT_EQ(steward.GetPitShareCount(2), 1);
  steward.ReassignPits();
  EXPECT_EQ(slots[2].pitIndex, 0) << "the field's pits given out again";
  EXPECT_EQ(slots[3].pitIndex, 2);

  // Without an order of its own the race takes the game database's.
  gameDatabase.RemoveNode(order);
  // Has the same name but hangs at the top of the database; it is used only now that the race's
  // own node is gone.
  DataTreeNode *common = gameDatabase.AddNode("PITORDER", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("Blue Team", nullptr, nullptr, common);
  steward.LoadPitOrder();
  ASSERT_EQ(steward.pitOrderCount, 1);
  EXPECT_STREQ(steward.GetPitTeamName(0), "Blue Team");
  steward.FreePitOrder();
  EXPECT_EQ(steward.pitOrderCount, 0);
  // Fresh resets neither this setting nor the track database, so they are put back here, or later
  // tests would start with them changed.
  playerFile.vehiclesPerPit.ResetToDefault();
  trackDatabase.Clear();
}

TEST_F(Slots, AFullPitOrOneWithoutASpotSendsTheCarToTheFirstFreeGarage) {
  PitLane lane(0, true);  // no pit has a valid spot
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  slots[0].number = 3;
  slots[1].number = 5;
  EXPECT_EQ(slots[0].AssignPit(), 0);  // no pit order: not found by group
  EXPECT_EQ(slots[0].pitIndex, 0);
  EXPECT_EQ(slots[0].garage, 0);
  slots[1].AssignPit();
  EXPECT_EQ(slots[1].pitIndex, 0);
  // Garage 2 rather than 1: the number still sets the preference, as for cars 3 and 5 of a shared
  // pit.
  EXPECT_EQ(slots[1].garage, 2);
}

TEST_F(Slots, WithNoUsableGarageTheCarGetsNoPitOfflineOrOnline) {
  for (int online : {NO, YES}) {
    role.multiplayer = online;
    PitLane lane(0, false);
    UseSlots({{3, CONTROL_AI}});
    // A pit and garage from earlier, which must be overwritten with -1 rather than left standing
    // when the search finds nothing.
    slots[3].pitIndex = 7;
    slots[3].garage = 1;
    slots[3].AssignPit();
    EXPECT_EQ(slots[3].pitIndex, -1) << online;
    EXPECT_EQ(slots[3].garage, -1) << online;
  }
}

TEST_F(Slots, OnlineTheSlotIndexPicksAmongTheValidPitSpots) {
  role.multiplayer = YES;
  PitLane lane(4, true);
  UseSlots({{6, CONTROL_REMOTE}});
  slots[6].number = 3;
  EXPECT_EQ(slots[6].AssignPit(), 0);
  // Four spots are valid, so slot 6 gets pit 6 % 4 = 2. The result is 0 because the pit came from
  // the index and not from a pit group.
  EXPECT_EQ(slots[6].pitIndex, 6 % 4);
  EXPECT_EQ(slots[6].garage, 0);
}

TEST_F(Slots, ClearWritesResultsOnlyDuringTheSessionAndLeavesAFreshSlot) {
  UseSlots({{2, CONTROL_AI}});
  Slot &slot = slots[2];
  // Called before each Clear, since the first one wipes the values the second has to remove.
  auto dirty = [&slot] {
    slot.SetDriverName(0, "Ann Lee", false);
    SafeCopy(slot.team, "Blue");
    SafeCopy(slot.vehicleFile, "x.car");
    slot.vehicleIndex = 4;
    slot.pitIndex = 3;
    slot.garage = 1;
    slot.flags = 0;
    slot.number = 9;
    slot.sendTimer = 2.0f;
    slot.lastStateTime = 5.0f;
    slot.scoring.bestLap = 80.0f;
  };

  dirty();
  game.phase = PHASE_RUN;
  slot.Clear();
  EXPECT_EQ(probes.resultsWritten[2], 1);
  dirty();
  game.phase = PHASE_POST;
  slot.Clear();
  // Still 1 from the first Clear: after the session the slot is emptied without another write.
  EXPECT_EQ(probes.resultsWritten[2], 1);

  Slot *fresh = new Slot();
  // Clear keeps the slot's own index, so the slot to compare with needs the same one.
  fresh->SetIndex(2);
  // Compares whole arrays and not just strings, so remains of the old name behind a terminator
  // would fail too.
  EXPECT_EQ(memcmp(slot.drivers, fresh->drivers, sizeof slot.drivers), 0);
  EXPECT_STREQ(slot.team, fresh->team);
  EXPECT_STREQ(slot.vehicleFile, fresh->vehicleFile);
  EXPECT_EQ(slot.vehicleIndex, fresh->vehicleIndex);
  EXPECT_EQ(slot.pitIndex, fresh->pitIndex);
  EXPECT_EQ(slot.garage, fresh->garage);
  EXPECT_EQ(slot.flags, fresh->flags);
  EXPECT_EQ(slot.number, fresh->number);
  EXPECT_EQ(slot.sendTimer, fresh->sendTimer);
  EXPECT_EQ(slot.lastStateTime, fresh->lastStateTime);
  EXPECT_EQ(slot.lastDamageRefresh, -FLT_MAX);
  EXPECT_EQ(slot.scoring.bestLap, fresh->scoring.bestLap);
  EXPECT_EQ(slot.slotIndex, fresh->slotIndex);
  delete fresh;
}

TEST_F(Slots, FlagsOfActivityVisibilityAndDynamics) {
  Slot &slot = slots[1];
  slot.SetActive(false);
  EXPECT_EQ(slot.flags & SLOT_ACTIVE, 0u);
  slot.SetActive(true);
  EXPECT_EQ(slot.flags & SLOT_ACTIVE, 1u);
  slot.SetVisible(false);
  EXPECT_EQ(slot.flags & (SLOT_VISIBLE | SLOT_IN_VIEW), 0u);
  // Visibility is held twice, in the slot's flags and in the view mode of the graphics, and
  // SetVisible has to change both together.
  EXPECT_EQ(slot.vehicle.graphics.viewMode, VIEW_HIDDEN);
  slot.SetVisible(true);
  EXPECT_EQ(slot.flags & (SLOT_VISIBLE | SLOT_IN_VIEW), unsigned(SLOT_VISIBLE | SLOT_IN_VIEW));
  EXPECT_EQ(slot.vehicle.graphics.viewMode, VIEW_EXTERIOR);
  slot.SetDynamicsEnabled(false);
  EXPECT_EQ(slot.flags & SLOT_DYNAMICS, 0u);
  slot.SetDynamicsEnabled(true);
  // Back at the 11 of a fresh slot, with the in-view bit that SetVisible(true) set: no setter has
  // disturbed another's bit.
  EXPECT_EQ(slot.flags, 11u | SLOT_IN_VIEW);
}

TEST_F(Slots, PostReleasesEveryCarWithoutWritingResults) {
  UseSlots({{0, CONTROL_PLAYER}, {1, CONTROL_AI}});
  dynMan.slotsPrepared = 1;
  // The phase decides whether releasing a car writes its results, so it must be set before Post.
  game.phase = PHASE_POST;
  dynMan.Post();
  EXPECT_EQ(dynMan.usedCount, 0);
  EXPECT_EQ(dynMan.slotsPrepared, 0);
  for (int i = 0; i < SLOT_COUNT; ++i) EXPECT_EQ(slots[i].GetControl(), CONTROL_NONE);
  EXPECT_EQ(probes.resultsWritten[0] + probes.resultsWritten[1], 0);  // the steward writes them at the end
}

}  // namespace
