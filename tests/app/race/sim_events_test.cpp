// The race tells what it has to show through the simulation's table of events, with nothing of
// the drawing side behind it: the pit stop's fixed view on and off, a car at a corner's trigger
// and the pit marshal of the local player's car; with no table installed it tells nobody and
// runs on all the same.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/scene/collision.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "presentation/camman.h"
#include "presentation/cornersigns.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "race/steward.h"
#include "tests/app/vehicle/passing_events.h"
#include "vehicle/scenenames.h"

using namespace ktrn;

namespace {

// Notes the race's events and passes none on.
struct RaceEvents : PassingEvents {
  RaceEvents() : PassingEvents(false) {}
  std::vector<std::pair<bool, bool>> pitViews;  // on, left-handed pits
  std::vector<std::pair<int, int>> corners;     // slot, trigger
  void PitView(bool on, bool leftHanded) override { pitViews.push_back({on, leftHanded}); }
  void CornerSign(int slot, int trigger) override { corners.push_back({slot, trigger}); }
};

// The fixed pit view (no scripted camera): on when the script starts, with the pits' side, and
// off when it stops; the camera hears nothing of it, the table is all the race talks to.
TEST(SimEvents, ThePitStopViewGoesOnAndOffThroughTheTable) {
  const int locked = playerFile.lockedPitCam.value;
  const uint8_t left = aiDatabase.leftHandedPits;
  const int cameraMode = camMan.mode;
  playerFile.lockedPitCam.value = 1;
  for (const uint8_t side : {uint8_t(0), uint8_t(1)}) {
    aiDatabase.leftHandedPits = side;
    RaceEvents told;
    PitAction pit;
    pit.StartScript();
    EXPECT_EQ(1, pit.scriptCamera);
    pit.StopScript();
    EXPECT_EQ(0, pit.scriptRunning);
    const std::vector<std::pair<bool, bool>> want = {{true, side != 0}, {false, side != 0}};
    EXPECT_EQ(want, told.pitViews) << int(side);
    EXPECT_EQ(cameraMode, camMan.mode);
  }
  // Without a table the stop runs the same and tells nobody.
  SimEvents *installed = simEvents;
  simEvents = nullptr;
  {
    PitAction pit;
    pit.StartScript();
    EXPECT_EQ(1, pit.scriptCamera);
    pit.StopScript();
    EXPECT_EQ(0, pit.scriptCamera);
  }
  simEvents = installed;
  playerFile.lockedPitCam.value = locked;
  aiDatabase.leftHandedPits = left;
  EXPECT_EQ(cameraMode, camMan.mode);
}

// A car's tag and a corner trigger's tag in a collision contact name the sign the table is
// told of; a contact without the other side tells nothing, and the signs stay as they were.
TEST(SimEvents, ACornerTriggerIsToldWithTheCarAndTheSign) {
  cornerSigns.Restart();
  RaceEvents told;
  Instance car(nullptr, nullptr), trigger(nullptr, nullptr);
  car.SetUserTag(3, INSTANCE_TAG1);
  trigger.SetUserTag(CORNER_TRIGGER_FIRST + 12, INSTANCE_TAG1);
  CollisionContact contact = {};
  contact.instance = &car;
  contact.other = &trigger;
  Steward::OnCornerTrigger(&contact);
  contact.other = nullptr;  // a contact with nothing on the other side
  Steward::OnCornerTrigger(&contact);
  const std::vector<std::pair<int, int>> want = {{3, CORNER_TRIGGER_FIRST + 12}};
  EXPECT_EQ(want, told.corners);
  EXPECT_EQ(-1, cornerSigns.current) << "nothing passed on to the signs";
}

}  // namespace
