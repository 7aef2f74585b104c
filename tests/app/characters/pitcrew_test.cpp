// The pit crew on small scripts written in the test: the script reader's keys and names, the
// stop schedule and its timeline, the stage machine, step choice, walks, controllers, records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationmanager.h"
#include "characters/crewcontrollers.h"
#include "characters/pitcrew.h"
#include "characters/pitmarshal.h"
#include "characters/skeletalmotion.h"
#include "multiplayer/replay.h"
#include "characters/walksegment.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "race/aidatabase.h"
#include "race/pitcrew.h"
#include "shell/game.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/app/vehicle/plane_ground.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

// Runs pit crews without a race: script text goes through the loader, plans through the scheduler,
// and hand-built members, controllers and motions through their own calls, with results read from
// public fields. The script tests share one path, in which Load writes each script and a list
// naming them into the scratch folder and hands that list to the crew. Start and PlayEvent then
// pick steps, and Update moves time on in steps of 0.1 s so that events, holds and walks happen at
// known moments. Several tests change shared state (the outgoing records, the replay mode, the
// ground, the pits' side) and put it back at their end, which later tests rely on.
class PitScriptTest : public ScratchFolderTest {
protected:
  // Gives back the full path, so a call can stand directly as an argument of Load. The write is
  // checked with EXPECT because a gtest ASSERT returns without a value and won't compile in a
  // function that returns a string.
  std::string Put(const std::string &name, const std::string &text) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteFileText(path, text));
    return path;
  }
  // Loads a list of the scripts (written first) for a car.
  int Load(PitCrew &crew, const std::vector<std::string> &scripts, bool reduced) {
    // The list holds bare file names without the folder, each ended by CR LF, in the order of the
    // scripts; that order decides the order of the members.
    std::string list;
    for (size_t i = 0; i < scripts.size(); ++i) {
      const std::string name = "S" + std::to_string(i) + ".TXT";
      Put(name, scripts[i]);
      list += name + "\r\n";
    }
    // The car data is set by a test before the call and read again by later steps such as Setup,
    // so it is put back whatever the load leaves in the field.
    const CrewCar car = crew.car;
    const int r = crew.Load(nullptr, Put("PITCREWRR.ANI", list).c_str(), nullptr, "PITCREWNORMAL00", reduced);
    crew.car = car;
    return r;
  }
};

// Names match in either case. An unknown event is no error but gets code 35, the same code a MOVE
// line without an event is given in the next test.
TEST(PitNames, CodesOfEventsDelaysAndRoles) {
  EXPECT_EQ(PitEventFromName("wait_car"), 1);
  EXPECT_EQ(PitEventFromName("10SEC_STARTERREAR"), 34);
  EXPECT_EQ(PitEventFromName("CHAIN"), 36);
  EXPECT_EQ(PitEventFromName("BOGUS"), 35);
  EXPECT_EQ(PitDelayFromName("fuel_vent_delay"), 6);
  EXPECT_EQ(PitDelayFromName("OTHER"), 7);
  EXPECT_EQ(CrewRoleFromName("fhr"), 8);
  EXPECT_EQ(CrewRoleFromName("PB"), 0);
}

// One script carries each key once, along with lines that must be ignored. Marks such as
// DETACH1=60 count thirtieths of a second, so 60 becomes 2.0 s.
TEST_F(PitScriptTest, MoveLinesAndTheirKeys) {
  PitCrew *crew = new PitCrew;
  // The car has to be filled in before the load, because the $ in mesh and motion names is
  // replaced while the script is read. Rig type 2 turns RIG_$ into RIG_F, and type 1, further
  // down, into RIG_R.
  crew->car.capL[0] = -0.2f, crew->car.capL[1] = 0.5f, crew->car.capL[2] = -0.5f;
  crew->car.fuelRigType = 2;
  const std::string script =
      "// the chief\n"
      "ACTOR TE\n"
      "MESH=\"te.vmh\",\"te.act\"\n"
      "POSITION 1.0 0.0 -2.0\n"
      "MOVE=WAITLOOP,WAIT_CAR LOOP=-1 BLOCK=DIRECT_CAR\n"
      "MOVE=IDLE CLEAR=45\n"
      "MOVE=IDLE2 CLEAR=20 WALK=12\n"
      "MOVE=WALKOUT WALK=(12)\n"
      "MOVE=WALKOUT2 WALK=(12, 90)\n"
      "MOVE=BLEND BLENDIN=0.5  LOOP=2\n"
      "MOVE=FUEL_$_L_IN,FUEL_FILL TIMER=FUEL_FILL_DELAY PARAM=2\n"
      "MOVE=GRAB,CHAIN ATTACH1=TE,15 ATTACH2=NOBODY,30 DETACH1=60\n"
      "}\n"
      "ACTOR FR\n"
      "MESH=RIG_$\n"
      "ALWAYSON\n"
      "}\n"
      "MOVE=ORPHAN\n"
      "ACTOR GHOST\n"
      "MOVE=NOMESH\n";
  ASSERT_EQ(Load(*crew, {script}, false), 0);
  // TE, FR and GHOST count as members. ORPHAN comes after a closing brace and belongs to nobody,
  // and GHOST is kept although it has no mesh.
  ASSERT_EQ(crew->memberCount, 3);
  const CrewMember &te = crew->members[0];
  EXPECT_EQ(crew->chief, &crew->members[0]);
  EXPECT_EQ(te.role, ROLE_CHIEF);
  EXPECT_TRUE(te.chiefOrBoard);
  EXPECT_FLOAT_EQ(te.position.z, -2.0f);
  ASSERT_EQ(te.steps.size(), 8u);
  const PitStep *s = te.steps.data();
  EXPECT_STREQ(s[0].motionFile, "WAITLOOP.FXM");
  EXPECT_EQ(s[0].event, 1);
  EXPECT_EQ(s[0].loops, -1);
  EXPECT_EQ(s[0].block, 2);
  EXPECT_EQ(s[1].event, 35);
  // CLEAR is cut down to whole seconds: 45 / 30 = 1.5 gives 1, and 20 / 30 on the next step gives
  // 0.
  EXPECT_EQ(s[1].clearTime, 1);
  EXPECT_EQ(s[2].clearTime, 0);
  EXPECT_EQ(s[2].walkKind, 0);  // a bare number sets nothing
  EXPECT_EQ(s[3].walkKind, 12);
  EXPECT_EQ(s[3].walkAngle, 0.0f);
  EXPECT_EQ(s[4].walkKind, 12);
  // The expected angle is a little over pi / 2 (1.5707963), because the degrees are turned into
  // radians with a slightly coarser factor. EXPECT_FLOAT_EQ is tight enough to fail if the exact
  // factor were used.
  EXPECT_FLOAT_EQ(s[4].walkAngle, 1.5708897f);
  EXPECT_FLOAT_EQ(s[5].blendIn, 0.5f);
  EXPECT_EQ(s[5].loops, 1);  // two blanks hide the LOOP key
  EXPECT_STREQ(s[6].motionFile, "FUEL_4_L_IN.FXM");
  EXPECT_EQ(s[6].timer, 5);
  EXPECT_EQ(s[6].param, 2);
  EXPECT_EQ(s[7].event, PIT_EVENT_CHAIN);
  EXPECT_EQ(s[7].attach[0], -1);  // TE is the member itself, not one declared before it
  // A name that matches no earlier member gives -1, which holds both for the member's own name and
  // for NOBODY.
  EXPECT_EQ(s[7].attach[1], -1);
  EXPECT_FLOAT_EQ(s[7].detachTime[0], 2.0f);
  // The third slot has no ATTACH key, so its time keeps the unset mark instead of 0, which would
  // mean the start of the step.
  EXPECT_FLOAT_EQ(s[7].attachTime[2], kStepTimeUnset);
  const CrewMember &rig = crew->members[1];
  EXPECT_EQ(rig.role, ROLE_FUEL_RIG);
  EXPECT_STREQ(rig.meshFile, "RIG_F");
  EXPECT_TRUE(rig.alwaysOn);
  EXPECT_TRUE(rig.active);  // always-on members stay in race sessions
  EXPECT_TRUE(crew->members[2].steps.empty());  // no mesh: its moves are ignored
  delete crew;

  crew = new PitCrew;
  crew->car.fuelRigType = 1;
  ASSERT_EQ(Load(*crew, {"ACTOR FR\nMESH=RIG_$\n"}, false), 0);
  EXPECT_STREQ(crew->members[0].meshFile, "RIG_R");
  delete crew;
}

// The same crew object is loaded several times; each load replaces the members of the one before,
// as the counts 2, 3 and 20 show.
TEST_F(PitScriptTest, ListsReducedDetailWheelsAndTooManyActors) {
  PitCrew *crew = new PitCrew;
  const std::string a = "ACTOR WTL\nMESH=WT\nMOVE=X,CLEARUP\nACTOR WFLON\nMESH=IGNORED\n";
  const std::string b = "ACTOR WTR\nMESH=WT\n";
  ASSERT_EQ(Load(*crew, {a, b}, true), 0);
  EXPECT_EQ(crew->memberCount, 2);  // reduced: the first script only
  const CrewMember &wheel = crew->members[1];
  // The actor's name alone makes it one of the car's own wheels and gives its wheel index and
  // whether it is shown at the start.
  EXPECT_EQ(wheel.role, ROLE_CAR_WHEEL);
  EXPECT_EQ(wheel.wheelIndex, 0);
  EXPECT_TRUE(wheel.shownOnStart);
  // No wheel meshes were passed to the load (the argument is null), so there is nothing to show
  // and the call reports false.
  EXPECT_FALSE(crew->ShowWheels(true));
  // The middle script is a real file whose text holds no line the reader knows. It adds no member
  // and reading goes on, so the count is 2 + 0 + 1 = 3.
  ASSERT_EQ(Load(*crew, {a, "NOT THERE", b}, false), 0);
  EXPECT_EQ(crew->memberCount, 3);
  EXPECT_EQ(crew->chief, nullptr);

  std::string many;
  // M0 to M20 are 21 actors, one more than the 20 places, so the last one is dropped.
  for (int i = 0; i < 21; ++i) many += "ACTOR M" + std::to_string(i) + "\nMESH=X\nMOVE=Y\n";
  // Has to exist before the load, since it collects the messages traced while it is in place.
  TraceLines trace(1);
  ASSERT_EQ(Load(*crew, {many}, false), 0);
  EXPECT_EQ(crew->memberCount, CREW_MAX_MEMBERS);
  // One step shows that the MOVE line of the dropped M20 did not land on M19, the last member that
  // was kept.
  EXPECT_EQ(crew->members[19].steps.size(), 1u);
  const std::vector<std::string> lines = trace.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Too many crew members in M20");

  EXPECT_EQ(crew->Load(nullptr, (dir / "NONE.ANI").string().c_str(), nullptr, "X", false), -1);
  delete crew;
}

// Pairs of an event and its expected time in seconds. Events left out of the list are not checked,
// and kEventNever stands for an event the plan must not schedule.
struct ScheduleCase {
  const char *name;
  PitStopPlan plan;
  std::vector<std::pair<int, float>> times;
  int wheelsMode;
};

// Both axles changed, with the left side ready at 4 s and the right at 5 s. The jacks go up with
// the earlier side and come down after the later one: 5 + 20 + 0.6 = 25.6 s. With afterJack the
// stop reaches 26.6 s, and the board goes up 3.6 s before that, at 23.0 s.
PitStopPlan TyrePlan() {
  PitStopPlan p;
  p.base = 2, p.changeFront = p.changeRear = 1, p.leftWheelTime = 4, p.rightWheelTime = 5;
  p.wheelWork = 20, p.wheelExtra = 0.6f, p.afterJack = 1;
  return p;
}

// Fuel alone: filling begins at 1 + 0.5 = 1.5 s and runs 8 s, which puts the front jack's lowering
// at 9.5 s. No wheel is changed, so the wheels mode stays 0.
PitStopPlan FuelPlan() {
  PitStopPlan p;
  p.base = 2, p.afterJack = 1, p.refuel = 1;
  p.fuelStart = 1, p.fuelLead = 0.5f, p.fuelRun = 8, p.fuelVent = 1, p.fuelTail = 1;
  return p;
}

TEST(PitSchedule, PlansGiveEventTimes) {
  const ScheduleCase cases[] = {
      {"tyres", TyrePlan(),
       {{PE_FRONT_JACK_UP, 4}, {PE_REAR_JACK_UP, 4}, {PE_WHEEL_LEFT_BOTH, 4}, {PE_WHEEL_RIGHT_BOTH, 5},
        {PE_FRONT_JACK_DOWN, 25.6f}, {PE_REAR_JACK_DOWN, 25.6f}, {PE_PITBOARD_DOWN, 0}, {PE_PITBOARD_UP, 23.0f},
        {PE_FUEL_FILL, kEventNever}},
       3},
      {"fuel", FuelPlan(),
       {{PE_FUEL_FILL, 1.5f}, {PE_FUEL_VENT, 1.5f}, {PE_FRONT_JACK_UP, 0}, {PE_FRONT_JACK_DOWN, 9.5f},
        {PE_PITBOARD_UP, 7.9f}, {PE_REAR_JACK_UP, kEventNever}, {PE_NO_FUEL, kEventNever}},
       0},
  };
  for (const ScheduleCase &c : cases) {
    PitCrew *crew = new PitCrew;
    crew->ScheduleStop(c.plan);
    for (const auto &t : c.times) EXPECT_NEAR(crew->eventTimes[t.first], t.second, 1e-4) << c.name << " " << t.first;
    EXPECT_EQ(crew->wheelsMode, c.wheelsMode) << c.name;
    delete crew;
  }
  PitCrew *crew = new PitCrew;
  // The times follow from the length given: the board goes up 3.6 s before the end (10 - 3.6 =
  // 6.4), and the men move at a quarter, a half and three quarters of it.
  crew->ScheduleTenSecond(10.0f);
  EXPECT_FLOAT_EQ(crew->eventTimes[PE_10SEC_PITBOARD_UP], 6.4f);
  EXPECT_FLOAT_EQ(crew->eventTimes[PE_10SEC_RMAN2], 5.0f);
  EXPECT_FLOAT_EQ(crew->eventTimes[PE_10SEC_SMAN2], 2.5f);
  EXPECT_FLOAT_EQ(crew->eventTimes[PE_10SEC_SMAN4], 7.5f);
  EXPECT_EQ(crew->eventTimes[PE_PITBOARD_UP], kEventNever);
  // A shift moves the scheduled events and must leave kEventNever as it is. Adding to that mark
  // would turn an event that is not planned into one with a time.
  crew->ShiftSchedule(1.0f);
  EXPECT_FLOAT_EQ(crew->eventTimes[PE_10SEC_SMAN4], 8.5f);
  EXPECT_EQ(crew->eventTimes[PE_PITBOARD_UP], kEventNever);
  delete crew;
}

// Keeps the events in the order the crew sends them. The crew holds a plain pointer to this
// object, so it must live for as long as the crew is updated.
struct Sent {
  std::vector<std::pair<int, float>> events;
  static void Hook(void *user, int e, float t) { static_cast<Sent *>(user)->events.push_back({e, t}); }
};

// Stage changes and timed events run side by side: pitState is set by hand on every update while
// the timeline, started at 0, brings the board down at 0.0 s and up at 0.2 s.
TEST_F(PitScriptTest, StagesTimelineAndRecords) {
  PitCrew *crew = new PitCrew;
  ASSERT_EQ(Load(*crew,
                 {"ACTOR TE\nMESH=T\nMOVE=A,SETUP\nMOVE=W,WAIT_CAR LOOP=-1\nMOVE=S,WORK_START PARAM=1\n"
                  "ACTOR WTL\nMESH=W\n"},
                 false),
            0);
  Sent sent;
  crew->eventHook = Sent::Hook;
  crew->eventUser = &sent;
  crew->chiefDistanceSquared = 100.0f;
  crew->Start(false, false);
  ASSERT_TRUE(crew->IsRunning());
  EXPECT_FALSE(crew->IsStepDone());
  crew->eventTimes[PE_PITBOARD_DOWN] = 0.0f;
  crew->eventTimes[PE_PITBOARD_UP] = 0.2f;
  crew->StartTimeline(0.0f);
  const int states[] = {1, 2, 3, 3, 4, 4, 4};
  // Emptied just before the updates so that the count below covers their records alone.
  outgoingRecords.Clear();
  for (int k = 0; k < 7; ++k) {
    crew->pitState = states[k];
    crew->Update(float(k) * 0.1f, 0.1f);
  }
  std::vector<int> order;
  for (const auto &e : sent.events) order.push_back(e.first);
  // States 3 and 4 are fed in several times, yet each event appears once: a stage sends its event
  // on entering and not while it lasts.
  EXPECT_EQ(order, (std::vector<int>{PE_SETUP, PE_WAIT_CAR, PE_PITBOARD_DOWN, PE_DIRECT_CAR, PE_STOP_CAR,
                                     PE_PITBOARD_UP, PE_WORK_START, PE_SEND_CAR}));
  // Every update: one crew record, then one record per active member naming it.
  int members = 0;
  for (int i = outgoingRecords.begin; i < outgoingRecords.end; ++i) {
    const PackedRecord &r = outgoingRecords.records[i];
    if (r.GetClass() != RECORD_PIT || r.GetType() != 7) continue;
    // The low five bits of the first word name the member. With two members written in order, the
    // index must alternate 0, 1, 0, 1.
    EXPECT_EQ(int(r.payload[0] & 31u), members % 2);
    ++members;
  }
  // Seven updates with two active members each: 7 x 2 = 14.
  EXPECT_EQ(members, 14);
  outgoingRecords.Clear();
  crew->StopCrew(false, false);
  EXPECT_TRUE(crew->IsStepDone());
  delete crew;
}

// Steps 0 and 1 test blocking; steps 2 to 5 all answer CLEARUP and differ by which wheels were
// changed.
TEST_F(PitScriptTest, EventsPickStepsAndClearupFollowsTheWheels) {
  PitCrew *crew = new PitCrew;
  ASSERT_EQ(Load(*crew,
                 {"ACTOR WTL\nMESH=W\nMOVE=A,SETUP BLOCK=WAIT_CAR\nMOVE=B,WAIT_CAR\nMOVE=C0,CLEARUP\n"
                  "MOVE=C1,CLEARUP\nMOVE=C2,CLEARUP\nMOVE=C3,CLEARUP\n"},
                 false),
            0);
  CrewMember &m = crew->members[0];
  crew->Start(false, false);
  EXPECT_EQ(m.currentIndex, 0);
  m.PlayEvent(PE_SETUP);
  // Step 1 answers this event, but the current step 0 carries BLOCK=WAIT_CAR and so holds the
  // member where he is.
  m.PlayEvent(PE_WAIT_CAR);  // blocked
  EXPECT_EQ(m.currentIndex, 0);
  m.PlayEvent(PE_STOP_CAR);  // no step: nothing
  EXPECT_EQ(m.currentIndex, 0);
  m.PlayEvent(PE_CLEARUP);
  EXPECT_EQ(m.currentIndex, 2);
  crew->wheelsMode = 3;
  // Goes back to an early step so that CLEARUP is chosen afresh. With wheels mode 3 it takes the
  // fourth of the CLEARUP steps, index 2 + 3 = 5, where mode 0 took index 2.
  m.StartStep(0);
  m.PlayEvent(PE_CLEARUP);
  EXPECT_EQ(m.currentIndex, 5);
  delete crew;
}


// The wheel is declared before the man because ATTACH finds only members that come earlier in the
// script.
TEST_F(PitScriptTest, HoldsReleasesClearsAndTimers) {
  PitCrew *crew = new PitCrew;
  ASSERT_EQ(Load(*crew,
                 {"ACTOR WFLOFF\nMESH=W\nACTOR WTL\nMESH=W\n"
                  "MOVE=GUN,WHEEL_LEFT_BOTH ATTACH1=WFLOFF,15 DETACH1=45 CLEAR=30 TIMER=FRONT_LEFT_DELAY LOOP=-1\n"
                  "MOVE=LAST,WHEEL_RIGHT_BOTH ATTACH1=WFLOFF,0\n"},
                 false),
            0);
  CrewMember &wheel = crew->members[0], &man = crew->members[1];
  // The lengths are set by hand, as the motions named in the script have no files here to give
  // them.
  man.steps[0].length = 1.5f;
  man.steps[1].length = 1.0f;
  // FRONT_LEFT_DELAY reads this entry, so the man fades at 4 s. LOOP=-1 keeps the step going that
  // long although its motion lasts 1.5 s.
  crew->delays[2] = 4.0f;
  crew->Start(false, false);
  man.PlayEvent(PE_WHEEL_LEFT_BOTH);
  ASSERT_EQ(man.currentIndex, 0);
  // The times lie on both sides of each mark: attach at 15 / 30 = 0.5 s, clear at 1 s, detach at
  // 45 / 30 = 1.5 s and the timer at 4 s. They keep 0.1 s away from a mark, so the update that
  // crosses it has run.
  struct Mark { float time; bool attached, handedOver, cleared, faded; } marks[] = {
      {0.4f, false, false, false, false}, {0.6f, true, false, false, false}, {1.2f, true, false, true, false},
      {1.6f, false, true, true, false},   {3.9f, false, true, true, false},  {4.1f, false, true, true, true}};
  // Adds up the same 0.1 s steps the man gets. The small margin in the loop below keeps rounding
  // in this sum from causing one update too many.
  float t = 0.0f;
  for (const Mark &m : marks) {
    while (t < m.time - 1e-4f) man.Update(0.1f, nullptr), t += 0.1f;
    EXPECT_EQ(wheel.attached, m.attached) << m.time;
    EXPECT_EQ(wheel.handedOver, m.handedOver) << m.time;
    EXPECT_EQ(man.cleared, m.cleared) << m.time;
    EXPECT_EQ(man.faded, m.faded) << m.time;
  }
  // A step whose motion ends with nothing queued behind it lets go of what it holds.
  man.PlayEvent(PE_WHEEL_RIGHT_BOTH);
  man.Update(0.1f, nullptr);
  EXPECT_TRUE(wheel.attached);
  // With the update above this makes 1.1 s, past the step's length of 1 s.
  for (int i = 0; i < 10; ++i) man.Update(0.1f, nullptr);
  EXPECT_FALSE(wheel.attached);
  EXPECT_EQ(man.currentIndex, STEP_NO_INDEX);
  delete crew;
}

TEST(CrewWalks, SpeedsShortWalksAndSegmentLength) {
  EXPECT_FLOAT_EQ(WalkPlaySpeed(5.0f, ROLE_CHIEF), 1.0f);
  // The expected value is 20 / 7.75. The shorter walk above gives exactly 1, so a short distance
  // does not slow the motion below its normal speed.
  EXPECT_NEAR(WalkPlaySpeed(20.0f, ROLE_WHEEL_LEFT), 2.580645f, 1e-5);
  WalkSegment s;
  s.endPoint = Vector3{0, 0, 10};
  s.startTangent = s.endTangent = Vector3{0, 0, 1};
  EXPECT_NEAR(s.MeasureLength(), 10.0f, 1e-4);

  PitCrew *crew = new PitCrew;
  CrewMember &m = crew->members[0];
  // The member was not made by a load, so its link to the crew is set by hand; PlanWalk needs the
  // car held there.
  m.crew = crew;
  m.role = ROLE_CHIEF;
  m.rootPosition = Vector3{1.0f, 0.0f, 1.0f};
  // Only 0.36 m from the start (0.3 across and 0.2 along), inside the 0.5 m limit. The member is
  // put on the target with its heading at once and no walk begins.
  m.targetPosition = Vector3{1.3f, 0.0f, 1.2f};
  m.targetHeading = 3.0f;
  EXPECT_EQ(m.PlanWalk(11, 0.0f, nullptr), 0.0f);  // the walk back ends within 0.5 m
  EXPECT_FALSE(m.walking);
  EXPECT_FLOAT_EQ(m.rootPosition.x, 1.3f);
  EXPECT_FLOAT_EQ(m.rootYaw, 3.0f);
  // A walk out from the garage exit to a target across the car.
  crew->car.garagePoint = Vector3{-8.0f, 0.0f, 0.0f};
  m.targetPosition = Vector3{3.0f, 0.0f, 0.0f};
  const float speed = m.PlanWalk(1, 0.0f, nullptr);
  EXPECT_GE(speed, 1.0f);
  EXPECT_TRUE(m.walking);
  // The straight line from x = -8 to x = 3 is 11 m, so more than 12 m shows that the path bends
  // round the car.
  EXPECT_GT(m.walkTotal, 12.0f);
  // The limit of 200 updates, 20 s of walking, makes a walk that does not end fail the check below
  // instead of hanging the test.
  for (int i = 0; i < 200 && m.walking; ++i) m.UpdateWalk(0.1f);
  EXPECT_FALSE(m.walking);
  EXPECT_FLOAT_EQ(m.rootPosition.x, 3.0f);
  delete crew;
}

// Mode 1 eases the weight in and mode 2 eases it out as its mirror: halfway they give 0.75 and
// 0.25. When the motion ends, mode 1 becomes 3 and holds full weight, while mode 2 becomes 0 and
// switches the arms off.
TEST(CrewControllers, FuelWeightsHoseAndRootTravel) {
  FuelController f;
  f.SetMode(1);
  f.Follow(0.5f, true);
  EXPECT_FLOAT_EQ(f.weight, 0.75f);
  f.Follow(1.0f, false);
  EXPECT_EQ(f.mode, 3);
  EXPECT_FLOAT_EQ(f.weight, 1.0f);
  f.SetMode(2);
  f.Follow(0.5f, true);
  EXPECT_FLOAT_EQ(f.weight, 0.25f);
  f.Follow(1.0f, false);
  EXPECT_EQ(f.mode, 0);
  EXPECT_FALSE(f.armsEnabled);

  // One point is too few for a hose, so no controller is made and callers must be ready for null.
  EXPECT_EQ(HoseController::Make({Vector3{0, 0, 0}}), nullptr);
  HoseController *h = HoseController::Make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  ASSERT_NE(h, nullptr);
  h->SetEnd(Vector3{-0.9f, 2.05f, 1.0f});
  // The end is pulled 0.3 towards the middle on whichever side it lies: -0.9 becomes -0.6 and 0.9
  // becomes 0.6.
  EXPECT_FLOAT_EQ(h->endPoint.x, -0.6f);
  h->SetEnd(Vector3{0.9f, 2.05f, 1.0f});
  EXPECT_FLOAT_EQ(h->endPoint.x, 0.6f);
  // Copies taken before Update, which writes into the same array.
  const Vector3 b0 = h->bones[0], b1 = h->bones[1], b3 = h->bones[3];
  h->Update();
  EXPECT_FLOAT_EQ(h->bones[0].x, b0.x);
  EXPECT_FLOAT_EQ(h->bones[1].x, b1.x);  // t = 0: where it was
  EXPECT_FLOAT_EQ(h->bones[2].x, 0.6f);  // the end point
  EXPECT_FLOAT_EQ(h->bones[3].x, b3.x);
  delete h;

  std::vector<RootKey> keys = {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 2.5f}};
  // Travel inside the window 0 to 2 s is stretched from 2.0 to 2.7, a factor of 1.35, so the key
  // at 1 s moves to 1.35. Keys after the window are shifted and not stretched: 2.7 + 0.5 = 3.2.
  ASSERT_TRUE(FitRootTravel(keys, 1, 0.0f, 2.0f, 2.7f));
  EXPECT_FLOAT_EQ(keys[1].z, 1.35f);
  EXPECT_FLOAT_EQ(keys[3].z, 3.2f);
  std::vector<RootKey> flat = {{0.0f, 1.0f}, {2.0f, 1.0f}};
  // A root that does not move gives no travel to scale, and the factor would divide by zero. The
  // call reports false and leaves the keys alone.
  EXPECT_FALSE(FitRootTravel(flat, 1, 0.0f, 2.0f, 2.7f));
  EXPECT_FLOAT_EQ(flat[1].z, 1.0f);
}

// Setup fits the carrying steps' root travel to the car's wheels in the motions themselves: only
// the steps with a fitting mode, only the root part (any case), within the step's detach window.
TEST(CrewSetup, FitsTheRootTravelOfItsStepsToTheCar) {
  PitCrew *crew = new PitCrew;
  crew->car.wheelPos[1] = Vector3{-0.8f, 0.3f, -1.35f};  // front right
  crew->car.wheelPos[3] = Vector3{-0.8f, 0.3f, 1.35f};   // rear right: 2.7 m behind it
  crew->memberCount = 1;
  CrewMember &m = crew->members[0];
  m.crew = crew;
  m.role = ROLE_WHEEL_LEFT;
  // Builds a motion whose root is the second part, behind another whose name begins the same way,
  // so a match on the beginning alone would change the wrong part. Each key's z equals its time,
  // which makes the travel of a window equal to its length.
  auto motion = [](const char *root) {
    SkeletalMotion *s = new SkeletalMotion;
    for (const char *name : {"Bip01 Spine", root}) {
      MotionPart part;
      part.name = name;
      for (const float t : {0.0f, 1.0f, 2.0f, 2.5f}) part.positionKeys.push_back(AnimVectorKey{t, Vector3{0.5f, 1.0f, t}});
      s->parts.push_back(part);
    }
    s->maxTime = 2.5f;
    return s;
  };
  // The first row gives the window's ends in reverse order, and it is still read as 0 to 2 s. In
  // the second the whole 2.5 s is fitted: 2.7 / 2.5 = 1.08 for the key at 1 s.
  struct Case {
    const char *root;
    int scaleZ;
    float detach0, detach1;
    float z1, z25;  // the root's z at 1 s and at 2.5 s afterwards
  } cases[] = {
      {"BIP01", 1, 2.0f, 0.0f, 1.35f, 3.2f},                       // window 0..2 from the detach marks
      {"Bip01", 1, kStepTimeUnset, 0.0f, 1.08f, 2.7f},             // one mark unset: the whole motion
      {"Bip01", 0, 0.0f, 2.0f, 1.0f, 2.5f},                        // no fitting mode: left alone
      {"Bip01 Root", 1, 0.0f, 2.0f, 1.0f, 2.5f},                   // no root part
  };
  std::vector<SkeletalMotion *> made;
  for (const Case &c : cases) {
    PitStep step;
    step.motion = motion(c.root);
    step.scaleZ = c.scaleZ;
    step.detachTime[0] = c.detach0;
    step.detachTime[1] = c.detach1;
    made.push_back(step.motion);
    m.steps.push_back(step);
  }
  m.Setup(nullptr);
  for (size_t i = 0; i < made.size(); ++i) {
    const MotionPart &root = made[i]->parts[1];
    EXPECT_NEAR(root.positionKeys[1].value.z, cases[i].z1, 1e-5f) << i;
    EXPECT_NEAR(root.positionKeys[3].value.z, cases[i].z25, 1e-5f) << i;
    EXPECT_FLOAT_EQ(root.positionKeys[1].value.x, 0.5f) << i;
    EXPECT_FLOAT_EQ(made[i]->parts[0].positionKeys[1].value.z, 1.0f) << i;  // other parts stay
  }
  // The test deletes these motions itself, so the steps let go of them first and the crew is left
  // with no pointer to freed memory.
  for (PitStep &s : m.steps) s.motion = nullptr;
  for (SkeletalMotion *s : made) delete s;
  delete crew;
}

// Fitted to the car on every reset: each fuel man's cap point at his side's cap, each hose's end
// beside it.
TEST(CrewSetup, FuelMenAndHosesTakeTheirSidesCap) {
  PitCrew *crew = new PitCrew;
  CrewCar &car = crew->car;
  car.capL[0] = -0.2f, car.capL[1] = 0.5f, car.capL[2] = -0.5f;
  car.capR[0] = 0.3f, car.capR[1] = 0.6f, car.capR[2] = 0.7f;
  car.capAngleL = 0.25f, car.capAngleR = -0.5f;
  car.bodyOffset = Vector3{0.0f, 0.1f, 0.2f};
  crew->memberCount = 4;
  const int roles[4] = {ROLE_FUEL_LEFT, ROLE_FUEL_RIGHT, ROLE_HOSE_LEFT, ROLE_HOSE_RIGHT};
  for (int i = 0; i < 4; ++i) {
    crew->members[i].crew = crew;
    crew->members[i].role = roles[i];
  }
  // Setup is not called here, so the controllers it would provide are put in by hand; Reset then
  // fills them from the car.
  crew->members[0].fuelController = new FuelController;
  crew->members[1].fuelController = new FuelController;
  crew->members[2].hoseController = HoseController::Make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  crew->members[3].hoseController = HoseController::Make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  crew->Reset();
  const FuelController &l = *crew->members[0].fuelController, &r = *crew->members[1].fuelController;
  EXPECT_FLOAT_EQ(l.capPoint.x, -0.2f);
  // The cap is given relative to the body, so the body's offset is added: 0.5 + 0.1 = 0.6 in
  // height and -0.5 + 0.2 = -0.3 along the car.
  EXPECT_FLOAT_EQ(l.capPoint.y, 0.6f);
  EXPECT_FLOAT_EQ(l.capPoint.z, -0.3f);
  EXPECT_FLOAT_EQ(l.capAngle, 0.25f);
  EXPECT_FLOAT_EQ(r.capPoint.x, 0.3f);
  EXPECT_FLOAT_EQ(r.capPoint.z, 0.9f);
  EXPECT_FLOAT_EQ(r.capAngle, -0.5f);
  const HoseController &hl = *crew->members[2].hoseController, &hr = *crew->members[3].hoseController;
  // The hose takes only its place along the car from the cap. Sideways it ends 0.6 out, with
  // opposite signs for the two sides, and its height is a fixed 2.05.
  EXPECT_FLOAT_EQ(hl.endPoint.x, 0.6f);
  EXPECT_FLOAT_EQ(hl.endPoint.y, 2.05f);
  EXPECT_FLOAT_EQ(hl.endPoint.z, -0.3f);
  EXPECT_FLOAT_EQ(hr.endPoint.x, -0.6f);
  EXPECT_FLOAT_EQ(hr.endPoint.z, 0.9f);
  delete crew;
}

// A hose's actor of bones "Bone01".."Bone04" in a chain along x: set up, it lays its middle bones
// towards the car's cap in every actor update; the first stays, the last hangs on the third.
TEST(CrewSetup, HoseBendsItsMiddleBonesInTheActorsUpdate) {
  AnimActor *kit = new AnimActor;
  const char *names[] = {"Hose", "Bone01", "Bone02", "Bone03", "Bone04"};
  for (int i = 0; i < 5; ++i) {
    AnimNode n;
    n.id = i;
    n.name = names[i];
    // Each node names the one before it as its parent and sits 1 m along x from it, which makes
    // the chain the hose is bent from.
    if (i > 0) n.parentName = names[i - 1], n.bindPosition = Vector3{1, 0, 0};
    kit->nodes.push_back(n);
  }
  std::vector<std::string> messages;
  kit->FinishLoading(messages, "", 0, false);
  AnimationActor *actor = new AnimationActor(kit);
  // The manager has to know the actor before the crew is deleted, because the crew gives it back
  // there and the last check expects the list to be empty.
  animationManager.actorInstances.push_back(actor);
  PitCrew *crew = new PitCrew;
  crew->car.capL[2] = -0.5f;
  crew->memberCount = 1;
  CrewMember &hose = crew->members[0];
  hose.crew = crew;
  hose.role = ROLE_HOSE_LEFT;
  hose.actor = actor;
  hose.Setup(nullptr);
  ASSERT_NE(hose.hoseController, nullptr);
  ASSERT_EQ(hose.hoseBones.size(), 4u);
  // Reset hands the hose its end point, so it must come after Setup has made the controller and
  // before the actor's update lays the bones.
  crew->Reset();
  const Vector3 before[4] = {hose.hoseBones[0]->world.GetPosition(), hose.hoseBones[1]->world.GetPosition(),
                             hose.hoseBones[2]->world.GetPosition(), hose.hoseBones[3]->world.GetPosition()};
  kit->Update(0.1f, true);
  const Vector3 b2 = hose.hoseBones[2]->world.GetPosition();
  EXPECT_FLOAT_EQ(hose.hoseBones[0]->world.GetPosition().x, before[0].x);
  // The last bone is not laid by the curve; it hangs on the third one as it did.
  EXPECT_FLOAT_EQ(hose.hoseBones[3]->world.GetPosition().x, b2.x + (before[3].x - before[2].x));
  // The third bone is laid on the end point beside the cap: x 0.9 moved 0.3 inwards, 2.05 up.
  EXPECT_FLOAT_EQ(b2.x, 0.6f);
  EXPECT_FLOAT_EQ(b2.y, 2.05f);
  EXPECT_FLOAT_EQ(b2.z, -0.5f);
  // Makes sure the bone really moved, since the checks above would also pass for a chain that
  // already ended there.
  EXPECT_NE(b2.x, before[2].x);
  delete crew;  // releases the actor, which deletes its controllers
  EXPECT_TRUE(animationManager.actorInstances.empty());
}

// The people of the crew stand on the track surface under them (the box frame may lie above or
// below it); the rig is placed by its own rule and the member off the surface keeps its height.
TEST(CrewSetup, PeopleStandOnTheSurfaceUnderThem) {
  BuildPlaneGround(50.0, 0.1);  // y = 0.1 z
  PitCrew *crew = new PitCrew;
  crew->carPosition = Vector3{0.0f, 0.0f, 10.0f};
  crew->memberCount = 3;
  const int roles[3] = {ROLE_CHIEF, ROLE_FUEL_RIG, ROLE_WHEEL_LEFT};
  const Vector3 at[3] = {{1.0f, 5.0f, 0.0f}, {1.0f, 5.0f, 0.0f}, {200.0f, 5.0f, 0.0f}};
  // The member's z of 0 lies at the car, 10 m along the slope, where the ground is 1.0 high; with
  // his offset of 0.25 he stands at 1.25. The third is 200 m to the side, beyond the 50 m plane,
  // and keeps his 5.0.
  const float expectedY[3] = {1.25f, 5.0f, 5.0f};
  for (int i = 0; i < 3; ++i) {
    CrewMember &m = crew->members[i];
    m.crew = crew;
    m.role = roles[i];
    m.active = true;
    m.groundOffset = 0.25f;
    m.rootPosition = at[i];
  }
  for (int i = 0; i < 3; ++i) crew->members[i].Update(0.1f, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(crew->members[i].rootPosition.y, expectedY[i], 1e-4f) << i;
  EXPECT_FLOAT_EQ(crew->members[0].rootPosition.x, 1.0f);
  // Uphill along the box: 2 m further on, 0.2 m higher.
  EXPECT_NEAR(crew->members[0].PlaceOnGround(Vector3{1.0f, -3.0f, 2.0f}).y, 1.45f, 1e-4f);
  delete crew;
  ClearPlaneGround();
}

TEST(CrewRecords, MemberPoseAndReplay) {
  PitCrew *crew = new PitCrew;
  crew->memberCount = 2;
  CrewMember &m = crew->members[1];
  m.crew = crew;
  m.meshFile[0] = 'X';
  m.active = m.shown = true;
  m.rootPosition = Vector3{1.25f, 1.0f, -3.5f};
  // The index goes into the low bits beforehand, and packing must leave it there while it fills in
  // the rest.
  uint32_t w[4] = {1, 0, 0, 0};
  m.PackRecord(w);
  EXPECT_EQ(w[0] & 31u, 1u);
  EXPECT_TRUE(w[0] & (1u << 31));
  // Positions are packed in centimetres as signed 12-bit numbers, x in the low bits and z in the
  // high ones, which reaches about 20 m either way. Shifting up and back down restores the sign.
  EXPECT_EQ(int32_t(w[1] << 20) >> 20, 125);
  EXPECT_EQ((w[1] >> 12) & 0xFFu, 0u);
  EXPECT_EQ(int32_t(w[1]) >> 20, -350);

  PackedRecord r;
  r.SetHeader(RECORD_PIT, 7, 16, 0, 0.0f, DELIVERY_LOCAL);
  memcpy(r.payload, w, 16);
  // Moved away from the packed pose so that applying the record can be told from ignoring it.
  m.rootPosition = Vector3{0, 0, 0};
  CrewMember *held = &crew->members[0];
  m.held[0] = held;
  // A live crew gets its own records back from the dispatcher: they change nothing.
  crew->ApplyMemberRecord(r);
  EXPECT_FLOAT_EQ(m.rootPosition.x, 0.0f);
  EXPECT_EQ(m.held[0], held);
  // Member records take effect only while a replay is viewed. They then set the pose and also
  // empty the member's hold.
  game.replayMode = REPLAY_VIEWING;
  crew->ApplyMemberRecord(r);
  EXPECT_EQ(m.held[0], nullptr);
  EXPECT_FLOAT_EQ(m.rootPosition.x, 1.25f);
  EXPECT_FLOAT_EQ(m.rootPosition.z, -3.5f);
  w[0] = 5;  // beyond the members: ignored
  memcpy(r.payload, w, 16);
  crew->ApplyMemberRecord(r);

  const uint32_t hidden = 1;
  r.SetHeader(RECORD_PIT, 6, 16, 0, 0.0f, DELIVERY_LOCAL);
  memcpy(r.payload, &hidden, 4);
  crew->ApplyTyresHiddenRecord(r);
  EXPECT_TRUE(crew->tyresHidden);
  // The mode is shared by the whole program, so it is put back before the next test runs.
  game.replayMode = REPLAY_OFF;

  crew->flags = CREW_RUNNING;
  crew->timelineStart = 12.0f;
  CrewSnapshot *snap = new CrewSnapshot;
  crew->SaveState(*snap, 10.0f);
  // The start is saved relative to the time of saving, 12 - 10 = 2, and added to the time of
  // restoring, 20 + 2 = 22. The stop goes on from the same point although the clock differs.
  EXPECT_FLOAT_EQ(snap->timelineStart, 2.0f);
  crew->timelineStart = 0.0f;
  crew->RestoreState(*snap, 20.0f);
  EXPECT_FLOAT_EQ(crew->timelineStart, 22.0f);
  EXPECT_FLOAT_EQ(crew->members[1].rootPosition.x, 1.25f);
  delete snap;
  delete crew;
}

}  // namespace

namespace {

// Two names fill motions 0 and 1, while right-handed pits need motion 2, so the load must fail and
// leave the marshal without a state. The pits' side is shared data and is kept and put back.
TEST(PitMarshalLoad, NeedsTheActionOfItsPitsSide) {
  const char *const names[2] = {"IDLE.FXM", "LEFT.FXM"};
  const bool left = aiDatabase.leftHandedPits;
  aiDatabase.leftHandedPits = false;
  PitMarshal m;
  EXPECT_FALSE(m.Load("MARSHAL.FXA", nullptr, names, 2));  // right-handed pits play motion 2
  m.CheckShow();  // no player car: it stays as it is
  EXPECT_EQ(m.state, nullptr);
  aiDatabase.leftHandedPits = left;
}

}  // namespace
