// A whole race of the sample content in which the player's car, driven by the computer, is
// called in once: its crew and the pit marshal load without complaint, the car stops in its box
// and is served, and the crew the car model asks for goes through the whole stop, queuing a
// pose record for each of its working members on every update.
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
#include "multiplayer/records.h"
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
  bool runningOnLane = false;  // the crew the car model asks ran while the car came down the lane
  int membersShown = 0;       // most members active at once
  int marshals = 0;           // pit marshals of the animation manager given the player's car
  std::string seen;           // the car's pit states and the crew's events, for a failure's message
  bool stoppedInBox = false;  // the car reached state 3
  bool served = false;        // and state 4 after it
  // The member records of the crew's updates: each update checked once, by its time.
  float lastRecordTime = -1.0f;
  int updatesChecked = 0;
  std::string recordFaults;
};

// The frame's records were applied and the queue emptied, but they stay in its storage until the
// next frame writes over them: the crew's member records of its latest update are those of the
// car with the latest time.
void CheckMemberRecords(CrewWatch &w, const PitCrew &crew, int slot) {
  float latest = -1.0f;
  for (int i = 0; i < RECORD_QUEUE_LIMIT; ++i) {
    const PackedRecord &r = outgoingRecords.records[i];
    if (r.GetClass() == RECORD_PIT && r.GetType() == 7 && r.GetOwner() == slot && r.value > latest) latest = r.value;
  }
  if (latest <= w.lastRecordTime) return;
  w.lastRecordTime = latest;
  std::vector<int> named;
  for (int i = 0; i < RECORD_QUEUE_LIMIT; ++i) {
    const PackedRecord &r = outgoingRecords.records[i];
    if (r.GetClass() == RECORD_PIT && r.GetType() == 7 && r.GetOwner() == slot && r.value == latest)
      named.push_back(int(r.payload[0] & 31u));
  }
  std::vector<int> active;
  for (int i = 0; i < crew.memberCount; ++i)
    if (crew.members[i].active) active.push_back(i);
  std::sort(named.begin(), named.end());
  ++w.updatesChecked;
  if (named != active) {
    w.recordFaults += " at " + std::to_string(latest) + ": records for";
    for (int n : named) w.recordFaults += " " + std::to_string(n);
    w.recordFaults += ", active";
    for (int a : active) w.recordFaults += " " + std::to_string(a);
  }
}

void CrewNoteEvent(void *user, int event, float) {
  CrewWatch &w = *static_cast<CrewWatch *>(user);
  if (event >= PE_WAIT_CAR && event <= PE_SEND_CAR) w.events.push_back(event);
  w.seen += std::string(" ") + PitEventName(event);
}

void CrewEveryFrame(void *user) {
  CrewWatch &w = *static_cast<CrewWatch *>(user);
  if (game.sessionKind != SESSION_RACE || !dynMan.playerSlot) return;
  Slot &car = *dynMan.playerSlot;
  w.playerSlot = car.slotIndex;
  PitCrew *crew = CurrentPitCrew(car);
  if (crew && crew != w.crew) {
    w.crew = crew;
    crew->eventHook = CrewNoteEvent;
    crew->eventUser = &w;
  }
  int marshals = 0;
  for (AnimationObject *o : animationManager.objects)
    if (PitMarshal *m = dynamic_cast<PitMarshal *>(o)) marshals += m->playerSlot == &car ? 1 : 0;
  w.marshals = std::max(w.marshals, marshals);
  PitAction &pit = car.vehicle.pitAction;
  if (w.seen.empty() || w.seen.back() - '0' != pit.state) w.seen += " " + std::to_string(pit.state);
  // Called in as the first lap is under way: the stop asked for and the driver heading for the
  // pit lane, as the strategy does for the computer's cars.
  if (!w.requested && car.scoring.laps >= 1 && pit.state == PIT_NONE) {
    pit.RequestStop();
    car.wantsPitLane = 1;
    w.requested = true;
  }
  if (crew && pit.state == PIT_ON_PIT_LANE && crew->IsRunning()) w.runningOnLane = true;
  if (pit.state == PIT_IN_BOX) w.stoppedInBox = true;
  if (pit.state == PIT_SERVICED && w.stoppedInBox) w.served = true;
  if (crew && crew->IsRunning()) CheckMemberRecords(w, *crew, car.slotIndex);
  if (crew) {
    int active = 0;
    for (int i = 0; i < crew->memberCount; ++i) active += crew->members[i].active ? 1 : 0;
    w.membersShown = std::max(w.membersShown, active);
  }
}

std::string CrewReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using PitCrewRace = HeadlessSessionTest;

TEST_F(PitCrewRace, ThePlayersCarIsServedInItsBoxByItsCrew) {
  CrewWatch watch;
  HeadlessRun run;
  run.everyFrame = CrewEveryFrame;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 2;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions aiplayer seed=1 framestep=0.5 trace=3"), 0);
  const std::string trace = CrewReadAll((dir / "UserData/Log/trace.txt").string());
  ASSERT_GE(watch.playerSlot, 0) << trace;
  EXPECT_EQ(trace.find("No pit crew"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Failed to load"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Error loading animation file"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Pit-crew mesh error"), std::string::npos) << trace;
  ASSERT_TRUE(watch.crew) << "the player's car had a crew";
  EXPECT_TRUE(watch.requested);
  EXPECT_TRUE(watch.stoppedInBox) << watch.seen;
  EXPECT_TRUE(watch.served) << watch.seen;
  EXPECT_EQ(watch.events, (std::vector<int>{PE_WAIT_CAR, PE_DIRECT_CAR, PE_STOP_CAR, PE_WORK_START, PE_SEND_CAR}))
      << watch.seen;
  EXPECT_GT(watch.updatesChecked, 10) << watch.seen;
  EXPECT_EQ(watch.recordFaults, "");
  EXPECT_TRUE(watch.runningOnLane) << watch.seen;
  EXPECT_EQ(watch.membersShown, 1) << "a crew of reduced detail: the chief";
  // The pit marshal came with the crew: one, beside the player's garage.
  EXPECT_EQ(watch.marshals, 1);
  EXPECT_EQ(trace.find("Could not open PitMarshall.ani"), std::string::npos);
}

}  // namespace
