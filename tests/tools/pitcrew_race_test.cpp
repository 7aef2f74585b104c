// A whole race of the sample content in which the player's car, driven by the computer, is
// called in once: its crew loads without complaint, follows the car into its box and out again
// with its milestones in order, and the car model sees it running while the car stands there.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "characters/animationmanager.h"
#include "characters/animationobject.h"
#include "characters/pitcrew.h"
#include "characters/pitmarshal.h"
#include "gamesetup/vehicledatabase.h"
#include "race/pitaction.h"
#include "race/pitcrew.h"
#include "shell/game.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct CrewWatch {
  int playerSlot = -1;
  PitCrew *crew = nullptr;
  std::vector<int> events;  // the stage milestones the crew sent, in order
  bool requested = false;
  bool runningInBox = false;  // the crew the car model asks ran while the car stood in its box
  int membersShown = 0;       // most members active at once
  int marshals = 0;           // pit marshals of the animation manager given the player's car
};

void NoteEvent(void *user, int event, float) {
  CrewWatch &w = *static_cast<CrewWatch *>(user);
  if (event >= PE_WAIT_CAR && event <= PE_SEND_CAR) w.events.push_back(event);
}

void EveryFrame(void *user) {
  CrewWatch &w = *static_cast<CrewWatch *>(user);
  if (game.sessionKind != SESSION_RACE || !dynMan.playerSlot) return;
  Slot &car = *dynMan.playerSlot;
  w.playerSlot = car.slotIndex;
  PitCrew *crew = CurrentPitCrew(car);
  if (crew && crew != w.crew) {
    w.crew = crew;
    crew->eventHook = NoteEvent;
    crew->eventUser = &w;
  }
  int marshals = 0;
  for (AnimationObject *o : animationManager.objects)
    if (PitMarshal *m = dynamic_cast<PitMarshal *>(o)) marshals += m->playerSlot == &car ? 1 : 0;
  w.marshals = std::max(w.marshals, marshals);
  PitAction &pit = car.vehicle.pitAction;
  // Called in as the first lap is under way.
  if (!w.requested && car.scoring.laps >= 1 && pit.state == PIT_NONE) {
    pit.RequestStop();
    w.requested = true;
  }
  if (crew && pit.state == PIT_IN_BOX && crew->IsRunning()) w.runningInBox = true;
  if (crew) {
    int active = 0;
    for (int i = 0; i < crew->memberCount; ++i) active += crew->members[i].active ? 1 : 0;
    w.membersShown = std::max(w.membersShown, active);
  }
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using PitCrewRace = HeadlessSessionTest;

TEST_F(PitCrewRace, ThePlayersCrewServesItsStop) {
  CrewWatch watch;
  HeadlessRun run;
  run.everyFrame = EveryFrame;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 2;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions aiplayer seed=1 framestep=0.5 trace=3"), 0);
  const std::string trace = ReadAll((dir / "UserData/Log/trace.txt").string());
  ASSERT_GE(watch.playerSlot, 0) << trace;
  EXPECT_EQ(trace.find("No pit crew"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Failed to load"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Error loading animation file"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Pit-crew mesh error"), std::string::npos) << trace;
  ASSERT_TRUE(watch.crew) << "the player's car had a crew";
  EXPECT_TRUE(watch.requested);
  // After the flag the car drives into its garage, which may start the crew once more.
  ASSERT_GE(watch.events.size(), 5u);
  EXPECT_EQ(std::vector<int>(watch.events.begin(), watch.events.begin() + 5),
            (std::vector<int>{PE_WAIT_CAR, PE_DIRECT_CAR, PE_STOP_CAR, PE_WORK_START, PE_SEND_CAR}));
  EXPECT_TRUE(watch.runningInBox);
  EXPECT_EQ(watch.membersShown, 1) << "a crew of reduced detail: the chief";
  // The pit marshal came with the crew: one, beside the player's garage.
  EXPECT_EQ(watch.marshals, 1);
  EXPECT_EQ(trace.find("Could not open PitMarshall.ani"), std::string::npos);
}

}  // namespace
