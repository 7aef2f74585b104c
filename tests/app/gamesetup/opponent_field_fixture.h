// A fixture for the session generator: the catalogue fixture's working folder with a few
// ".car" files written at the table's fixed paths, fresh slots and dynamics manager, a race
// that the test describes in the game database, and the random source fixed to a seed.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "engine/list.h"
#include "gamesetup/opponents.h"
#include "multiplayer/replay.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tests/app/gamesetup/catalogue_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

class OpponentFieldTest : public CatalogueTest {
protected:
  struct Car {
    int file;  // 1..16: "070NN_ZEK_Q9.car"; 0: the safety car
    const char *number;
    const char *classes;
    const char *driver;
    const char *comparative;  // the file's "ComparativeTime" (percent), or null
  };

  // The profile settings the generator reads, put back after each test.
  std::string vehicleFile, driverName, gdb;
  int privateTestDay = 0, startPosition = 0, runQualify = 0, opponents[ktrn::GAMETYPE_COUNT] = {};

  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    using namespace ktrn;
    vehicleFile = playerFile.vehicleFile.Get();
    driverName = playerFile.driverName.Get();
    gdb = playerFile.gdb.Get();
    privateTestDay = playerFile.privateTestDay.value;
    startPosition = playerFile.quickRaceStartPosition.value;
    runQualify = playerFile.runQualify.value;
    for (int m = 0; m < GAMETYPE_COUNT; ++m) opponents[m] = playerFile.opponents[m].value;
    FreshSlots();
    Seed(1);
  }

  void TearDown() override {
    using namespace ktrn;
    FreshSlots();
    playerFile.vehicleFile.value.Assign(vehicleFile.c_str());
    playerFile.driverName.value.Assign(driverName.c_str());
    playerFile.gdb.value.Assign(gdb.c_str());
    playerFile.privateTestDay.value = privateTestDay;
    playerFile.quickRaceStartPosition.value = startPosition;
    playerFile.runQualify.value = uint8_t(runQualify);
    for (int m = 0; m < GAMETYPE_COUNT; ++m) playerFile.opponents[m].value = opponents[m];
    randomSource.tickCount = RandomTickCount;
    randomSource.cycleCount = RandomCycleCount;
    CatalogueTest::TearDown();
  }

  static void FreshSlots() {
    using namespace ktrn;
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
    dynMan = DynMan();
    game.replayMode = REPLAY_OFF;
    game.authority = 3;
    game.sessionKind = SESSION_PRACTICE1;
  }

  // Both the table of the random source and the 15-bit generator start from the seed, and the
  // clocks it stirs in stand still.
  static uint32_t &SeedValue() {
    static uint32_t seed = 0;
    return seed;
  }
  static uint32_t FixedTicks() { return SeedValue(); }
  static uint64_t FixedCycles() { return SeedValue(); }
  static void Seed(uint32_t seed) {
    SeedValue() = seed;
    ktrn::randomSource.tickCount = FixedTicks;
    ktrn::randomSource.cycleCount = FixedCycles;
    ktrn::randomSource.Init();
    CSrand(seed);
  }

  static std::string CarPath(int file) {
    if (file == 0) return "GAMEDATA\\TEAMS\\TRACKVEHICLES\\SAFETYCAR\\SAFETYCAR.CAR";
    char name[64];
    snprintf(name, sizeof name, "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\070%02d_ZEK_Q9.car", file);
    return name;
  }

  // Writes the cars and loads the table (in car-number order).
  void Cars(const std::vector<Car> &cars) {
    for (const Car &c : cars) {
      std::string path = CarPath(c.file);
      for (char &ch : path)
        if (ch == '\\') ch = '/';
      std::string text = std::string("Number=\"") + c.number + "\"\nClasses=\"" + c.classes + "\"\nDriver=\"" + c.driver + "\"\n";
      if (c.comparative) text += std::string("ComparativeTime=") + c.comparative + "\n";
      Put(path, text);
    }
    ASSERT_EQ(ktrn::vehicleDatabase.LoadAll(), int(cars.size()));
  }

  // The table index of a car file.
  static int Index(int file) {
    for (int i = 0; i < ktrn::vehicleDatabase.count; ++i)
      if (ktrn::vehicleDatabase.entries[i].path.Equals(CarPath(file).c_str())) return i;
    return -1;
  }

  // A current race of that name under "SeasonRaces", with the values given.
  static DataTreeNode *Race(const std::map<std::string, std::string> &values = {}) {
    using namespace ktrn;
    DataTreeNode *races = gameDatabase.Find("SeasonRaces");
    if (!races) races = gameDatabase.AddNode("SeasonRaces", nullptr, nullptr, nullptr);
    DataTreeNode *race = gameDatabase.AddNode("Test Ring", nullptr, nullptr, races);
    for (const auto &v : values) gameDatabase.AddNode(v.first.c_str(), v.second.c_str(), nullptr, race);
    trackDatabase.count = 1;
    SafeCopy(trackDatabase.entries[0].raceName, "Test Ring");
    SafeCopy(trackDatabase.entries[0].path, "GAMEDATA\\LOCATIONS\\TestRing\\Test Ring");
    trackDatabase.currentIndex = 0;
    return race;
  }

  // A child list of the race ("Max Vehicles Per Class", "Qualifying").
  static void RaceList(DataTreeNode *race, const char *name, const std::vector<std::pair<std::string, std::string>> &items) {
    DataTreeNode *list = ktrn::gameDatabase.AddNode(name, nullptr, nullptr, race);
    for (const auto &i : items) ktrn::gameDatabase.AddNode(i.first.c_str(), i.second.c_str(), nullptr, list);
  }

  // The drawn field: per table index, how often it came up.
  static std::map<int, int> Counts(PtrList &field) {
    std::map<int, int> counts;
    for (void *item = field.MoveFirst(); item; item = field.MoveNext())
      ++counts[static_cast<ktrn::OpponentEntry *>(item)->vehicleIndex];
    return counts;
  }
  static std::vector<float> Abilities(PtrList &field) {
    std::vector<float> out;
    for (void *item = field.MoveFirst(); item; item = field.MoveNext())
      out.push_back(static_cast<ktrn::OpponentEntry *>(item)->ability);
    return out;
  }
};
