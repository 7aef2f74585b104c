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
#include "records/records.h"
#include "race/pitaction.h"
#include "race/pitcrew.h"
#include "race/steward.h"
#include "gamesetup/plrfile.h"
#include "shell/game.h"
#include "vehicle/htree.h"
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

// ---- Every car's crews at the full detail ----

struct FieldWatch {
  int framesChecked = 0;
  std::string faults;         // the first of each kind, for the message
  int carsWithCrews = 0;      // used cars that had both crews, at the first race frame
  int usedCars = 0;
  int sharedBoxes = 0;        // boxes two cars used, each with one crew shown
  bool wheelTakenOff = false, wheelFitted = false, wheelLying = false;
  float worstFooting = 0.0f;  // the largest gap between a person's feet and the ground seen
  std::string seen;
  std::string boxes;  // slot:pit of each car
  std::string worst;  // who stood worst, and where
  bool requested = false;
};

void Fault(FieldWatch &w, const std::string &what) {
  if (w.faults.find(what.substr(0, 20)) == std::string::npos) w.faults += what + "; ";
}

// The ground under a crew-frame point of the crew, and the point in the world.
bool GroundUnder(const PitCrew &crew, const Vector3 &p, Vector3 &world, double &ground) {
  Matrix3 m;
  EulerToMatrix(crew.carOrientation, m);
  m.TransformPoint(crew.carPosition, p, world);
  HTreeQuery q{};
  q.x = world.x, q.y = world.y, q.z = world.z;
  q.maxAbove = 1000000.0;
  q.best = 1.0e37;
  if (!hTree.FindSurface(q)) return false;
  ground = q.height;
  return true;
}

void FieldEveryFrame(void *user) {
  FieldWatch &w = *static_cast<FieldWatch *>(user);
  if (game.sessionKind != SESSION_RACE || !dynMan.playerSlot) return;
  const int used = std::min(dynMan.usedCount, 16);
  if (w.framesChecked++ == 0) {
    w.usedCars = used;
    int boxCars[PIT_BOX_OBJECTS] = {}, boxShown[PIT_BOX_OBJECTS] = {};
    for (int i = 0; i < used; ++i) {
      Slot *car = dynMan.order[i];
      if (!car) continue;
      PitCrew *own = PitCrewOf(car->slotIndex, 0), *penalty = PitCrewOf(car->slotIndex, 1);
      if (!own || !penalty) {
        Fault(w, "slot " + std::to_string(car->slotIndex) + " lacks a crew");
        continue;
      }
      ++w.carsWithCrews;
      if (CurrentPitCrew(*car) != own) Fault(w, "slot " + std::to_string(car->slotIndex) + " is served by its penalty crew");
      for (PitCrew *crew : {own, penalty}) {
        int wheels = 0;
        for (int k = 0; k < crew->memberCount; ++k)
          wheels += crew->members[k].role == ROLE_CAR_WHEEL && crew->members[k].instance ? 1 : 0;
        if ((crew->flags & CREW_REDUCED) || wheels != 8)
          Fault(w, "slot " + std::to_string(car->slotIndex) + " has a crew of reduced detail or without its 8 wheels");
      }
      w.boxes += " " + std::to_string(car->slotIndex) + ":" + std::to_string(car->pitIndex);
      if (car->pitIndex >= 0 && car->pitIndex < PIT_BOX_OBJECTS) {
        ++boxCars[car->pitIndex];
        boxShown[car->pitIndex] += (own->flags & CREW_NO_GUIDANCE) ? 0 : 1;
      }
    }
    for (int b = 0; b < PIT_BOX_OBJECTS; ++b) {
      if (boxCars[b] == 2 && boxShown[b] == 1) ++w.sharedBoxes;
      if (boxCars[b] == 2 && boxShown[b] != 1) Fault(w, "box " + std::to_string(b) + " shows " + std::to_string(boxShown[b]) + " crews");
    }
  }
  Slot &car = *dynMan.playerSlot;
  PitAction &pit = car.vehicle.pitAction;
  if (w.seen.empty() || w.seen.back() - '0' != pit.state) w.seen += " " + std::to_string(pit.state);
  if (!w.requested && car.scoring.laps >= 1 && pit.state == PIT_NONE) {
    // A stop with all four tyres: the crew carries every wheel.
    pit.RequestStop();
    car.wantsPitLane = 1;
    w.requested = true;
  }
  // Every person of every crew at work stands on the ground, every wheel let go lies on it.
  for (int i = 0; i < used; ++i) {
    Slot *other = dynMan.order[i];
    PitCrew *crew = other ? CurrentPitCrew(*other) : nullptr;
    if (!crew || !crew->IsRunning()) continue;
    for (int k = 0; k < crew->memberCount; ++k) {
      const CrewMember &m = crew->members[k];
      if (!m.active || !m.shown || !m.instance) continue;
      const bool person = m.role >= ROLE_CHIEF && m.role <= ROLE_FUEL_RIGHT;
      const bool lyingWheel = m.role == ROLE_CAR_WHEEL && !m.attached && (m.shownOnStart ? !m.handedOver : m.handedOver);
      if (m.role == ROLE_CAR_WHEEL && m.handedOver) (m.shownOnStart ? w.wheelFitted : w.wheelTakenOff) = true;
      if (!person && !lyingWheel) continue;
      Vector3 world;
      double ground = 0.0;
      if (!GroundUnder(*crew, m.rootPosition, world, ground)) {
        Fault(w, std::string(m.name) + " stands where there is no ground");
        continue;
      }
      const float gap = std::fabs(float(world.y - ground) - (lyingWheel ? m.groundOffset : 0.0f));
      if (gap > w.worstFooting) w.worst = std::string(m.name) + (m.handedOver ? " let go" : "") + " at y " + std::to_string(world.y) + " over " + std::to_string(ground);
      w.worstFooting = std::max(w.worstFooting, gap);
      if (lyingWheel && m.role == ROLE_CAR_WHEEL && m.handedOver) w.wheelLying = true;
    }
  }
}

void FieldBeforeInit(void *) { playerFile.pitcrewDetail.value = 2; }

TEST_F(PitCrewRace, AtFullDetailEveryCarHasItsCrewsWhoCarryTheWheelsAndStandOnTheGround) {
  FieldWatch watch;
  HeadlessRun run;
  run.everyFrame = FieldEveryFrame;
  run.beforeInit = FieldBeforeInit;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  run.carCount = 16;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions aiplayer seed=1 framestep=0.5 trace=3"), 0);
  const std::string trace = CrewReadAll((dir / "UserData/Log/trace.txt").string());
  EXPECT_EQ(trace.find("Pit-crew mesh error"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Error loading animation file"), std::string::npos);
  ASSERT_GT(watch.framesChecked, 0);
  EXPECT_EQ(watch.faults, "");
  EXPECT_EQ(watch.carsWithCrews, watch.usedCars);
  EXPECT_EQ(watch.usedCars, 16);
  // Sixteen cars of eight teams: eight boxes, each with one of its two cars' crews shown.
  EXPECT_EQ(watch.sharedBoxes, 8) << watch.boxes;
  EXPECT_TRUE(watch.requested);
  EXPECT_TRUE(watch.wheelTakenOff) << watch.seen;
  EXPECT_TRUE(watch.wheelFitted) << watch.seen;
  EXPECT_TRUE(watch.wheelLying) << watch.seen;
  EXPECT_LT(watch.worstFooting, 0.05f) << watch.worst;
}

}  // namespace
