// A fixture for the tests of the slots, the dynamics manager, the records and the session
// changes: every test starts, and leaves, with fresh slots, a zeroed dynamics manager, empty
// record queues, the offline answers, no game database and the profile settings these tests
// touch at their defaults.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <utility>

#include "engine/datatree.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/test_session_role.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

class SlotsTest : public ::testing::Test {
protected:
  TestSessionRole role;  // the session's own answers unless a test fixes one

  void SetUp() override {
    Fresh();
    role.Reset();
  }
  void TearDown() override {
    Fresh();
    role.Reset();
  }

  static void EmptyQueue(ktrn::RecordQueue &q) { q.begin = q.end = q.cursor = q.count = 0; }

  static void Fresh() {
    using namespace ktrn;
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
    dynMan = DynMan();
    probes.Reset();
    game.phase = PHASE_ENTER;
    game.authority = 3;
    game.sessionKind = SESSION_PRACTICE1;
    game.sessionPhase = SPHASE_WAITING;
    game.startMode = START_FORMATION_ROLLING;
    game.paused = false;
    game.replayMode = REPLAY_OFF;
    frameClocks.gameClock = 0.0;
    frameClocks.frameTime = 0.0;
    onScreen.mode = HUD_NONE;
    options.inMenus = false;
    EmptyQueue(incomingRecords);
    EmptyQueue(outgoingRecords);
    playerFile.noPlayer = 0;
    for (Setting *s : {static_cast<Setting *>(&playerFile.halfRate), static_cast<Setting *>(&playerFile.settingsType),
                       static_cast<Setting *>(&playerFile.enduranceEvent), static_cast<Setting *>(&playerFile.runQualify),
                       static_cast<Setting *>(&playerFile.reconTimer), static_cast<Setting *>(&playerFile.arcadeMode),
                       static_cast<Setting *>(&playerFile.raceSession)})
      s->ResetToDefault();
    for (IntSetting &o : playerFile.opponents) o.ResetToDefault();
    steward = Steward();
    aiDatabase.gridSpots = aiDatabase.pitSpots = aiDatabase.garageSpots = nullptr;
    aiDatabase.pitspots = aiDatabase.garagespots = aiDatabase.gridSpotCount = 0;
    aiDatabase.estimatedLapTime = 0.0f;
    vehicleDatabase.count = 0;
    vehicleDatabase.currentIndex = 0;
    gameDatabase.Clear();
    dictionary.Clear();
  }

  // Puts cars in slots: (slot index, control) pairs; the used count and the order follow.
  static void UseSlots(std::initializer_list<std::pair<int, int>> cars) {
    using namespace ktrn;
    int n = 0;
    for (const auto &car : cars) {
      slots[car.first].SetControl(car.second);
      ++n;
    }
    dynMan.usedCount = n;
    dynMan.SortSlots();
  }
};
