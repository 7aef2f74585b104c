// The animated characters on small actors and motions built in the test: the flag marshal's
// states and the steward's order, the spectator's facing score, the driver's motion files,
// pedals, steering and feet, the manager's start and the definition reader's file lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationloader.h"
#include "characters/animationmanager.h"
#include "characters/flagmarshal.h"
#include "characters/skeletalmotion.h"
#include "characters/spectator.h"
#include "characters/steeringanimation.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "race/vehiclescoring.h"
#include "shell/gametypes.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/app/race/aiw_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// A kit actor of named nodes in a chain along +x, one metre apart.
AnimActor *ChainActor(const std::vector<const char *> &names) {
  AnimActor *a = new AnimActor;
  for (size_t i = 0; i < names.size(); i++) {
    AnimNode n;
    n.id = (int)i;
    n.name = names[i];
    if (i > 0) n.parentName = names[i - 1], n.bindPosition = Vector3{1, 0, 0};
    a->nodes.push_back(n);
  }
  std::vector<std::string> messages;
  a->FinishLoading(messages, "", 0, false);
  return a;
}

// A motion of T seconds that slides the node along x; kept by the manager, which frees it.
SkeletalMotion *ManagedSlide(const char *node, float T) {
  SkeletalMotion *m = new SkeletalMotion;
  MotionPart p{};
  p.name = node;
  p.poseRotation = p.bindRotation = AnimQuatIdentity();
  p.poseScale = p.bindScale = Vector3{1, 1, 1};
  p.positionKeys.push_back(AnimVectorKey{0.0f, Vector3{0, 0, 0}});
  p.positionKeys.push_back(AnimVectorKey{T, Vector3{1, 0, 0}});
  m->parts.push_back(p);
  m->UpdateMaxTime();
  animationManager.motions.push_back(m);
  return m;
}

AnimationActor *ManagedActor(const std::vector<const char *> &names) {
  AnimationActor *a = new AnimationActor(ChainActor(names));
  animationManager.actorInstances.push_back(a);
  return a;
}

// A free-standing movable instance at a place, turned by yaw.
std::unique_ptr<Instance> Placed(float x, float y, float z, float yaw = 0.0f) {
  std::unique_ptr<Instance> i(new Instance(nullptr, nullptr));
  i->flags |= INSTANCE_MOVABLE;
  i->SetPositionOrientation(x, y, z, 0.0f, yaw, 0.0f);
  return i;
}

class Characters : public ::testing::Test {
protected:
  void TearDown() override {
    animationManager.Post();
    dynMan.usedCount = 0;
    for (Slot &s : slots) s.scoring.finishStatus = FINISH_RUNNING;
    playerFile.settingsType.value = 0;
  }
};

}  // namespace

TEST_F(Characters, MarshalWavesTheStewardsFlagAndKeepsItsPicture) {
  FlagMarshal marshal;
  marshal.actor = ManagedActor({"Bip01", "Arm"});
  marshal.idle.actor = marshal.wave.actor = marshal.actor;
  marshal.idle.motion = ManagedSlide("Arm", 2.0f);
  marshal.wave.motion = ManagedSlide("Arm", 1.0f);
  marshal.ChangeState(&marshal.idle);
  MotionSystem &ms = marshal.actor->actor->motionSystem;
  ASSERT_EQ(marshal.actor->currentMotion->motion, marshal.idle.motion);

  marshal.SetShown(MFLAG_CHEQUERED);
  marshal.Update(0.1f);
  EXPECT_EQ(marshal.state, &marshal.wave);
  EXPECT_EQ(marshal.textureFrame, 6);
  MotionInstance *waving = marshal.actor->currentMotion;
  ASSERT_EQ(waving->motion, marshal.wave.motion);
  const size_t playing = ms.instances.size();

  marshal.SetShown(MFLAG_RED);
  marshal.Update(0.1f);
  EXPECT_EQ(marshal.state, &marshal.wave);
  EXPECT_EQ(marshal.textureFrame, 5);
  EXPECT_EQ(marshal.actor->currentMotion, waving);  // the wave goes on, not restarted
  EXPECT_EQ(ms.instances.size(), playing);

  marshal.SetShown(MFLAG_NONE);
  marshal.Update(0.1f);
  EXPECT_EQ(marshal.state, &marshal.idle);
  EXPECT_EQ(marshal.textureFrame, 5);
  EXPECT_EQ(marshal.actor->currentMotion->motion, marshal.idle.motion);

  marshal.SetShown(MFLAG_YELLOW);
  marshal.Reset();
  EXPECT_EQ(marshal.GetShown(), MFLAG_NONE);
  EXPECT_EQ(marshal.state, &marshal.idle);
}

TEST_F(Characters, FlagPictureFramesByCode) {
  const int expected[] = {-1, 0, 2, 5, 4, 3, 1, 1, 6};
  for (int code = 0; code < 9; code++) EXPECT_EQ(FlagTextureFrame(code), expected[code]) << code;
  EXPECT_EQ(FlagTextureFrame(-1), -1);
  EXPECT_EQ(FlagTextureFrame(9), -1);
}

TEST_F(Characters, MovedMarshalKeepsTheStewardsOrder) {
  MakeChain(aiDatabase, 60, 10.0f, true);
  aiDatabase.lapLength = 600.0f;
  const int before = steward.marshalCount;
  std::unique_ptr<Instance> places[3] = {Placed(0, 0, 0), Placed(0, 0, 0), Placed(0, 0, 0)};
  {
    FlagMarshal a(0.0f), b(0.0f), c(0.0f);
    FlagMarshal *all[3] = {&a, &b, &c};
    for (int k = 0; k < 3; k++) {
      all[k]->instance = places[k].get();
      all[k]->SetPosition(Vector3{0, 0, -100.0f * (k + 1)}, 0.0f);
    }
    a.SetPosition(Vector3{0, 0, -350.0f}, 0.0f);
    ASSERT_EQ(steward.marshalCount, before + 3);
    std::vector<float> order;
    for (int j = 0; j < steward.marshalCount; j++) order.push_back(steward.marshals[j]->lapDistance);
    for (size_t j = 1; j < order.size(); j++) EXPECT_LE(order[j - 1], order[j]);
    EXPECT_NEAR(a.lapDistance, 350.0f, 1.0f);
    EXPECT_NEAR(b.lapDistance, 200.0f, 1.0f);
    EXPECT_EQ(steward.marshals[before + 2], &a);
  }
  EXPECT_EQ(steward.marshalCount, before);
  aiDatabase.Post();
}

TEST_F(Characters, SpectatorScoresNearRunningCars) {
  // The spectator at the origin faces +z (yaw 0): the score is the z of the unit vector from
  // the car to it, counted within 100 m of it.
  Spectator fan;
  std::unique_ptr<Instance> place = Placed(0, 0, 0);
  fan.instance = place.get();
  struct Case {
    const char *what;
    float x, y, z;
    int finish;
    float score;
  } cases[] = {
      {"exactly 100 m away", 0, 0, -100.0f, FINISH_RUNNING, 1.0f},
      {"100.01 m away", 0, 0, -100.01f, FINISH_RUNNING, 0.0f},
      {"retired beside it", 0, 0, -10.0f, FINISH_RETIRED, 0.0f},
      {"on its very spot", 0, 0, 0, FINISH_RUNNING, 0.0f},
      {"behind it", 0, 0, 30.0f, FINISH_RUNNING, 0.0f},
      {"3-4-5 with height", 0, 80.0f, -60.0f, FINISH_RUNNING, 0.6f},
  };
  dynMan.order[0] = &slots[0];
  dynMan.usedCount = 1;
  for (const Case &c : cases) {
    slots[0].vehicle.position = Vector3{c.x, c.y, c.z};
    slots[0].scoring.finishStatus = c.finish;
    EXPECT_NEAR(fan.FacingCarScore(2.0f), c.score, 1e-5f) << c.what;
  }
}

TEST_F(Characters, SpectatorReactsAtItsThresholdAndCalmsAtTheOther) {
  Spectator fan;
  std::unique_ptr<Instance> place = Placed(0, 0, 0);
  fan.instance = place.get();
  fan.reactThreshold = 0.7f;
  fan.calmThreshold = 0.2f;
  fan.ChangeState(&fan.idle);
  dynMan.order[0] = &slots[0];
  dynMan.order[1] = &slots[1];
  dynMan.usedCount = 2;
  slots[1].vehicle.position = Vector3{0, 0, 500.0f};  // too far to count
  // 20-21-29: scores 20/29 (below 0.7), then 21/29 (above it).
  slots[0].vehicle.position = Vector3{-21.0f, 0, -20.0f};
  fan.Update(0.1f);
  EXPECT_EQ(fan.state, &fan.idle);
  slots[0].vehicle.position = Vector3{-20.0f, 0, -21.0f};
  fan.reactThreshold = fan.FacingCarScore(2.0f);  // reached exactly
  fan.Update(0.1f);
  EXPECT_EQ(fan.state, &fan.react);
  slots[0].vehicle.position = Vector3{-29.0f * 0.9f, 0, -29.0f * std::sqrt(0.19f)};  // about 0.436: stays
  fan.Update(0.1f);
  EXPECT_EQ(fan.state, &fan.react);
  slots[0].vehicle.position = Vector3{-10.0f, 0, -2.0f};  // about 0.196: calms down
  fan.Update(0.1f);
  EXPECT_EQ(fan.state, &fan.idle);
}

TEST_F(Characters, DriverSetupChoosesMotionsAndPedalsBySide) {
  struct Case {
    bool leftSide;
    int wheelType;
    const char *cockpit, *external, *cockpitShift, *externalShift;
    Vector3 clutch, brake, accelerator;
  } cases[] = {
      {false, 3, "FPDriverRHD_M03.lma", "ExtDriver_M03.lma", "FPDriver-ShiftL_M.lma", "ExtDriver-ShiftL_M.lma",
       {-0.28f, -0.02f, -0.78f}, {-0.46f, -0.02f, -0.78f}, {-0.58f, -0.02f, -0.78f}},
      {true, 12, "FPDriverLHD_M12.lma", "ExtDriver_M12.lma", "FPDriver-ShiftR_M.lma", "ExtDriver-ShiftR_M.lma",
       {0.37f, 0.07f, -0.60f}, {0.24f, 0.07f, -0.60f}, {0.13f, 0.07f, -0.65f}},
  };
  TraceLines trace(1);
  for (const Case &c : cases) {
    SteeringAnimation driver;
    const Vector3 none{0, 0, 0};
    driver.Setup(nullptr, c.wheelType, c.leftSide, none, none, none, none, 0, 0, nullptr, true);
    EXPECT_STREQ(driver.cockpitSteeringFile, c.cockpit);
    EXPECT_STREQ(driver.externalSteeringFile, c.external);
    EXPECT_STREQ(driver.cockpitShiftFile, c.cockpitShift);
    EXPECT_STREQ(driver.externalShiftFile, c.externalShift);
    for (const auto &[got, want] : {std::make_pair(driver.clutchPedal, c.clutch), std::make_pair(driver.brakePedal, c.brake),
                                    std::make_pair(driver.acceleratorPedal, c.accelerator)}) {
      EXPECT_NEAR(got.x, want.x, 1e-6f);
      EXPECT_NEAR(got.y, want.y, 1e-6f);
      EXPECT_NEAR(got.z, want.z, 1e-6f);
    }
  }
  // A given pedal is kept, lowered like the defaults; the body not found is said.
  SteeringAnimation driver;
  driver.Setup(nullptr, 1, true, Vector3{0, 0, 0}, Vector3{0.1f, 0.2f, -0.5f}, Vector3{0, 0, 0}, Vector3{0, 0, 0}, 0, 0,
               nullptr, true);
  EXPECT_NEAR(driver.clutchPedal.z, -0.61f, 1e-6f);
  EXPECT_NEAR(driver.clutchPedal.x, 0.1f, 1e-6f);
  const std::vector<std::string> lines = trace.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "External driver body instance not found."), lines.end());
}

TEST_F(Characters, SteeringInputSetsTheSteeringMotionsTime) {
  SteeringAnimation driver;
  driver.externalActor = ManagedActor({"Bip01", "Bip01 R Hand"});
  driver.externalSteeringMotion = ManagedSlide("Bip01 R Hand", 2.0f);
  PlaybackInfo info;
  info.blendInTime = 0.0f;
  driver.externalSteeringInstance = driver.externalActor->PlayMotion(driver.externalSteeringMotion, &info);
  driver.externalSteeringInstance->paused = true;
  driver.SetViewMode(DRIVER_VIEW_EXTERNAL);
  for (const auto &[input, time] : {std::make_pair(-1.0f, 0.0), std::make_pair(0.0f, 1.0), std::make_pair(1.0f, 2.0),
                                    std::make_pair(0.5f, 1.5)}) {
    driver.SetSteering(input);
    EXPECT_NEAR(driver.externalSteeringInstance->currentTime, time, 1e-6) << input;
    EXPECT_EQ(driver.steering, input);
  }
  // Seen from the cockpit the external body's motion stays where it is.
  driver.SetViewMode(DRIVER_VIEW_COCKPIT);
  driver.SetSteering(-1.0f);
  EXPECT_NEAR(driver.externalSteeringInstance->currentTime, 1.5, 1e-6);
  EXPECT_EQ(driver.steering, -1.0f);
}

TEST_F(Characters, FeetFollowThrottleAndBrake) {
  SteeringAnimation driver;
  std::unique_ptr<Instance> cockpit = Placed(0, 0, 0);
  driver.cockpitInstance = cockpit.get();
  driver.cockpitActor = ManagedActor({"Bip01 R Thigh", "Bip01 R Calf", "Bip01 R Foot"});
  AnimActor *kit = driver.cockpitActor->actor;
  // Solvers the driver knows of, owned by the kit actor.
  driver.rightLegIk = new TwoLinkIKSolver(kit, &kit->nodes[0], &kit->nodes[1], &kit->nodes[2]);
  driver.leftLegIk = new TwoLinkIKSolver(kit, &kit->nodes[0], &kit->nodes[1], &kit->nodes[2]);
  kit->AddController(driver.rightLegIk);
  kit->AddController(driver.leftLegIk);
  driver.acceleratorPedal = Vector3{-0.58f, 0, -0.78f};
  driver.brakePedal = Vector3{-0.46f, 0, -0.78f};
  driver.clutchPedal = Vector3{-0.28f, 0, -0.78f};
  driver.rightTarget = driver.acceleratorPedal;
  driver.leftTarget = driver.clutchPedal;
  struct Step {
    float throttle, brake;
    bool leftBraking;
    float rightX, leftX;  // desired pedal x of each foot
  } steps[] = {
      {0.0f, 0.0f, false, -0.58f, -0.28f},  // rest
      {1.0f, 0.0f, false, -0.58f, -0.28f},  // throttle
      {0.0f, 1.0f, false, -0.48f, -0.28f},  // the right foot goes to the brake
      {0.0f, 0.0f, false, -0.58f, -0.28f},
      {0.5f, 0.5f, true, -0.58f, -0.44f},   // both at once: the left foot brakes
      {0.5f, 0.5f, true, -0.58f, -0.44f},   // held steady
      {0.0f, 0.5f, true, -0.58f, -0.44f},   // throttle off: the left foot stays
      {0.0f, 0.8f, true, -0.58f, -0.44f},
      {0.0f, 0.0f, false, -0.58f, -0.28f},  // brake off: back to rest
      {0.0f, 0.6f, false, -0.48f, -0.28f},  // braking alone is the right foot's again
  };
  int k = 0;
  for (const Step &s : steps) {
    driver.SetThrottle(s.throttle);
    driver.SetBrake(s.brake);
    driver.Update(0.05f);
    EXPECT_EQ(driver.leftFootBraking, s.leftBraking) << "step " << k;
    EXPECT_NEAR(driver.rightDesired.x, s.rightX, 1e-6f) << "step " << k;
    EXPECT_NEAR(driver.leftDesired.x, s.leftX, 1e-6f) << "step " << k;
    k++;
  }
  // The targets move towards the pedals by at most one metre a second.
  const float before = driver.rightTarget.x;
  driver.SetBrake(0.6f);
  driver.Update(0.01f);
  EXPECT_NEAR(driver.rightTarget.x, std::fmin(before + 0.01f, -0.48f), 1e-5f);
  EXPECT_NEAR(driver.rightPush, 0.6f * 0.6f * 0.05f, 1e-6f);
}

// A car's driver outlives the session's end (the car graphics keep him until the next session
// builds them again), but his actors and motions went with the manager's Post. When he goes at
// last, the next session's actors are left alone, even one that took a freed one's address.
TEST_F(Characters, DriverOutlivingThePostLeavesTheNextSessionsActorsAlone) {
  SteeringAnimation *driver = new SteeringAnimation;
  driver->cockpitActor = ManagedActor({"Bip01", "Bip01 R Hand"});
  driver->externalSteeringMotion = ManagedSlide("Bip01 R Hand", 2.0f);
  animationManager.Post();
  // The next session's: the driver's stale pointers name them, as a reused address would.
  AnimationActor *next = ManagedActor({"Bip01", "Bip01 L Hand"});
  SkeletalMotion *motion = ManagedSlide("Bip01 L Hand", 1.0f);
  driver->cockpitActor = next;
  driver->externalSteeringMotion = motion;
  delete driver;
  EXPECT_TRUE(animationManager.OwnsActor(next));
  EXPECT_NE(std::find(animationManager.motions.begin(), animationManager.motions.end(), motion),
            animationManager.motions.end());
  // A driver of the running session still gives his back early.
  SteeringAnimation *current = new SteeringAnimation;
  current->cockpitActor = next;
  delete current;
  EXPECT_FALSE(animationManager.OwnsActor(next));
}

TEST_F(Characters, ManagerStartReadsTheRacesFileOutsideTimeTrials) {
  trackDatabase.Clear();
  trackDatabase.count = 1;
  trackDatabase.currentIndex = 0;
  snprintf(trackDatabase.entries[0].path, sizeof trackDatabase.entries[0].path, "NoSuchFolder/NoTrack");
  snprintf(trackDatabase.entries[0].raceName, sizeof trackDatabase.entries[0].raceName, "NoRace");
  TraceLines trace(2);
  for (int type : {GAMETYPE_TIMETRIAL, GAMETYPE_DRIVINGSCHOOL, GAMETYPE_QUICKRACE}) {
    playerFile.settingsType.value = type;
    animationManager.Init();
    const std::vector<std::string> lines = trace.Take();
    const bool tried = std::find(lines.begin(), lines.end(), "Could not open NoRace.ani") != lines.end();
    EXPECT_EQ(tried, type == GAMETYPE_QUICKRACE) << type;
  }
  trackDatabase.Clear();
}

TEST_F(Characters, ObjectKindsByName) {
  struct Case {
    const char *kind;
    bool made;
  } cases[] = {{"", true}, {nullptr, true}, {"spectator", true}, {"FLAGMARSHAL", true}, {"PITCREW", false},
               {"BANNER", false}};
  for (const Case &c : cases) {
    std::unique_ptr<AnimationObject> o(CreateAnimatedObject(c.kind));
    EXPECT_EQ(o != nullptr, c.made) << (c.kind ? c.kind : "(null)");
  }
}

TEST_F(Characters, FileListsSplitAtRunsOfBars) {
  struct Case {
    const char *text;
    std::vector<std::string> names;
  } cases[] = {
      {"A.LMA||B.LMA|", {"A.LMA", "B.LMA"}},
      {"", {}},
      {"|||", {}},
      {"||X.LMA", {"X.LMA"}},
      {"ONE.LMA", {"ONE.LMA"}},
  };
  for (const Case &c : cases) {
    AnimationLoader loader;
    loader.AddMotionSet("set", c.text);
    ASSERT_EQ(loader.motionSets.size(), 1u);
    EXPECT_STREQ(loader.motionSets[0]->name, "SET");
    std::vector<std::string> got(loader.motionSets[0]->fileNames.begin(), loader.motionSets[0]->fileNames.end());
    EXPECT_EQ(got, c.names) << c.text;
  }
}

// The server program has no scene: a marshal placed there stands where it was put and takes its
// lap distance from that place; one neither loaded nor placed has none.
TEST_F(Characters, MarshalWithoutInstanceTakesItsLapDistanceFromItsPlace) {
  MakeChain(aiDatabase, 60, 10.0f, true);
  aiDatabase.lapLength = 600.0f;
  {
    FlagMarshal unplaced(0.0f);
    EXPECT_FLOAT_EQ(unplaced.ComputeLapDistance(), 0.0f);
    FlagMarshal m(0.0f);
    m.SetPosition(Vector3{0, 0, -250.0f}, 0.5f);
    EXPECT_EQ(m.instance, nullptr);
    EXPECT_FLOAT_EQ(m.GetPosition().z, -250.0f);
    EXPECT_FLOAT_EQ(m.GetYaw(), 0.5f);
    EXPECT_NEAR(m.lapDistance, 250.0f, 1.0f);
  }
  aiDatabase.Post();
}
