// The sample's pit crew read as a session reads it: the lists and scripts in the pits folder,
// the figures, meshes and motions from the pit archive beside them, each member a scene
// instance under the crew's root with its actor skinning it, shown while it works.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animationmanager.h"
#include "characters/crewcontrollers.h"
#include "characters/pitcrew.h"
#include "characters/skeletalmotion.h"
#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "race/pitaction.h"
#include "race/pitcrew.h"
#include "shell/config.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

const char kLists[] = ZEK_DATA_DIR "/Scripts/";

class PitCrewSample : public ScratchFolderTest {
protected:
  Engine *engine = nullptr;
  Scene *keptScene = nullptr;
  PitCrew crew;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
    keptScene = vidMan.scene;
    vidMan.scene = new Scene;
  }
  void TearDown() override {
    crew.Clear();
    animationManager.Post();
    if (vidMan.scene) Scene::Destroy(vidMan.scene);
    vidMan.scene = keptScene;
    DestroyEngine(&engine);
    ScratchFolderTest::TearDown();
  }

  static bool Shown(const CrewMember &m) { return m.instance && !(m.instance->flags & INSTANCE_HIDDEN); }

  // The first section's vertex positions of the member's first mesh.
  static std::vector<float> Positions(const CrewMember &m) {
    std::vector<float> out;
    if (!m.instance || !m.instance->meshes.head) return out;
    const Mesh *mesh = static_cast<const Mesh *>(m.instance->meshes.head->item);
    const MeshSection &s = mesh->sections[0];
    for (int j = 0; j < s.vertexCount; j++) {
      const float *p = reinterpret_cast<const float *>(s.vertices + (size_t)j * s.Stride());
      out.insert(out.end(), p, p + 3);
    }
    return out;
  }
};

TEST_F(PitCrewSample, EveryListLoadsWholeWithItsMeshesActorsAndMotions) {
  const struct {
    const char *list;
    std::vector<const char *> names;
  } cases[] = {
      {"PITCREWRB.ANI", {"TE", "WFLOFF", "WFLON", "WFROFF", "WFRON", "WRLOFF", "WRLON", "WRROFF", "WRRON", "WTL", "WTR", "FTL", "FTR", "FR"}},
      {"PITCREWLL.ANI", {"TE", "WFLOFF", "WFLON", "WFROFF", "WFRON", "WRLOFF", "WRLON", "WRROFF", "WRRON", "WTL", "WTR", "FTL", "FR"}},
      {"PITCREWRR.ANI", {"TE", "WFLOFF", "WFLON", "WFROFF", "WFRON", "WRLOFF", "WRLON", "WRROFF", "WRRON", "WTL", "WTR", "FTR", "FR"}},
  };
  for (const auto &c : cases) {
    TraceLines trace(2);
    ASSERT_EQ(crew.Load(nullptr, (std::string(kLists) + c.list).c_str(), nullptr, "PITCREWNORMAL00", false), 0) << c.list;
    const std::vector<std::string> lines = trace.Take();
    for (const std::string &l : lines)
      EXPECT_TRUE(l.find("Failed") == std::string::npos && l.find("rror") == std::string::npos) << c.list << ": " << l;
    ASSERT_TRUE(crew.root) << c.list;
    ASSERT_EQ(crew.memberCount, int(c.names.size())) << c.list;
    for (int i = 0; i < crew.memberCount; ++i) {
      const CrewMember &m = crew.members[i];
      EXPECT_STREQ(m.name, c.names[size_t(i)]) << c.list;
      // The car's wheels are the car's own meshes: without them the wheels stay on the car.
      if (m.role == ROLE_CAR_WHEEL) {
        EXPECT_FALSE(m.instance) << m.name;
        continue;
      }
      ASSERT_TRUE(m.instance) << m.name;
      EXPECT_EQ(m.instance->parent, crew.root) << m.name;
      // The rig is a plain mesh; every person has a figure whose motions all loaded.
      EXPECT_EQ(m.actor != nullptr, m.role != ROLE_FUEL_RIG) << m.name;
      EXPECT_EQ(m.steps.empty(), m.role == ROLE_FUEL_RIG) << m.name;
      for (const PitStep &s : m.steps) {
        EXPECT_TRUE(s.motion) << m.name << " " << s.motionFile;
        EXPECT_GT(s.length, 0.0f) << m.name << " " << s.motionFile;
      }
    }
    ASSERT_TRUE(crew.chief);
    EXPECT_STREQ(crew.chief->name, "TE");
    // Every mesh is cut off at 100 m once loaded, at the member's own distance once set up for
    // the car; the fuel men alone get a fuel controller.
    const auto cutOffs = [](const CrewMember &m) {
      std::vector<float> out;
      for (PtrListNode *n = m.instance->meshes.head; n; n = n->next) out.push_back(static_cast<Mesh *>(n->item)->lodOut);
      return out;
    };
    for (int i = 0; i < crew.memberCount; ++i) {
      if (crew.members[i].instance) {
        EXPECT_EQ(cutOffs(crew.members[i]), std::vector<float>(size_t(crew.members[i].instance->meshes.count), 100.0f))
            << crew.members[i].name;
      }
    }
    crew.members[9].lodOut = 40.0f;
    crew.ApplyDriverLivery();
    for (int i = 0; i < crew.memberCount; ++i) {
      const CrewMember &m = crew.members[i];
      if (m.role == ROLE_CAR_WHEEL) continue;
      ASSERT_GT(m.instance->meshes.count, 0) << m.name;
      EXPECT_EQ(cutOffs(m), std::vector<float>(size_t(m.instance->meshes.count), i == 9 ? 40.0f : 100.0f)) << m.name;
      EXPECT_EQ(m.fuelController != nullptr, m.role == ROLE_FUEL_LEFT || m.role == ROLE_FUEL_RIGHT) << m.name;
      // The figure's hold nodes are found for the people, each with its carrier; the fuel men
      // bend both arms onto the nozzle's hand targets.
      const bool person = m.role >= ROLE_CHIEF && m.role <= ROLE_FUEL_RIGHT;
      const bool fuelMan = m.role == ROLE_FUEL_LEFT || m.role == ROLE_FUEL_RIGHT;
      for (int k = 0; k < 3; ++k) {
        const bool node = person && CrewAttachNodeName(m.role, k) != nullptr;
        EXPECT_EQ(m.attachNodes[k] != nullptr, node) << m.name << " " << k;
        EXPECT_EQ(m.attachControllers[k] != nullptr, node) << m.name << " " << k;
      }
      EXPECT_EQ(m.arms[0] != nullptr && m.arms[1] != nullptr, fuelMan) << m.name;
      if (fuelMan) {
        EXPECT_EQ(m.fuelController->leftArm, m.arms[0]);
      }
    }
  }
  // The game's crew is of reduced detail: the chief's script alone.
  ASSERT_EQ(crew.Load(nullptr, (std::string(kLists) + "PITCREWRB.ANI").c_str(), nullptr, "PITCREWNORMAL00", true), 0);
  ASSERT_EQ(crew.memberCount, 1);
  EXPECT_TRUE(crew.members[0].actor);
}

TEST_F(PitCrewSample, WorkingMembersAreShownAndSkinnedByTheirSteps) {
  ASSERT_EQ(crew.Load(nullptr, (std::string(kLists) + "PITCREWRR.ANI").c_str(), nullptr, "PITCREWNORMAL00", false), 0);
  ASSERT_TRUE(crew.chief && crew.chief->actor);
  CrewMember &chief = *crew.chief;
  const CrewMember *rig = nullptr;
  for (int i = 0; i < crew.memberCount; ++i) {
    if (crew.members[i].role == ROLE_FUEL_RIG) rig = &crew.members[i];
    // Before the stop only the always-on rig stands in the box.
    EXPECT_EQ(Shown(crew.members[i]), crew.members[i].alwaysOn) << crew.members[i].name;
  }
  ASSERT_TRUE(rig);
  crew.chiefDistanceSquared = 0.0f;
  crew.Start(false, false);
  for (int i = 0; i < crew.memberCount; ++i) {
    if (crew.members[i].role != ROLE_CAR_WHEEL) {
      EXPECT_TRUE(Shown(crew.members[i])) << crew.members[i].name;
    }
  }
  chief.actor->Update(0.0f);
  const std::vector<float> standing = Positions(chief);
  ASSERT_FALSE(standing.empty());
  // Waving the car in: the chief's figure plays the wave, and its mesh follows the arm.
  crew.pitState = 2;
  float t = 0.0f;
  for (int k = 0; k < 10; ++k, t += 0.1f) {
    crew.Update(t, 0.1f);
    animationManager.Update(0.1);
  }
  animationManager.Update(0.0);  // forced: nothing is seen without a camera
  const PitStep *s = chief.CurrentStep();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->event, PE_DIRECT_CAR);
  ASSERT_TRUE(chief.actor->currentMotion);
  EXPECT_EQ(chief.actor->currentMotion->motion, s->motion);
  const std::vector<float> waving = Positions(chief);
  ASSERT_EQ(waving.size(), standing.size());
  float most = 0.0f;
  for (size_t i = 0; i < waving.size(); ++i) most = std::fmax(most, std::fabs(waving[i] - standing[i]));
  EXPECT_GT(most, 0.2f) << "the arm moved";
  // The instance stands where the member's root does, in the crew frame.
  float x, y, z, a, b, c;
  chief.instance->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
  EXPECT_NEAR(x, chief.rootPosition.x, 1e-4f);
  EXPECT_NEAR(z, chief.rootPosition.z, 1e-4f);
  // Stood down: every member hidden, the rig too.
  std::unique_ptr<CrewSnapshot> saved(new CrewSnapshot);
  crew.SaveState(*saved, t);
  const float waveTime = chief.stepTime;
  crew.StopCrew(true, false);
  for (int i = 0; i < crew.memberCount; ++i) EXPECT_FALSE(Shown(crew.members[i])) << crew.members[i].name;
  EXPECT_FALSE(chief.actor->currentMotion);
  // A saved state brought back: shown again, the chief's figure waving from the saved time.
  crew.RestoreState(*saved, t);
  EXPECT_TRUE(Shown(chief));
  ASSERT_TRUE(chief.actor->currentMotion);
  EXPECT_EQ(chief.actor->currentMotion->motion, s->motion);
  EXPECT_NEAR(chief.actor->currentMotion->currentTime, std::fmod(waveTime, s->length), 1e-4);
}

}  // namespace

namespace {

using PitCrewSampleFuel = PitCrewSample;

// A refuelling stop of the whole sample crew: as the fuel man plugs in, his nozzle is brought
// onto the car's cap and both his hands stay on the nozzle's hand targets.
TEST_F(PitCrewSampleFuel, TheFuelMansNozzleReachesTheCapWithHisHandsOnIt) {
  ASSERT_EQ(crew.Load(nullptr, (std::string(kLists) + "PITCREWRR.ANI").c_str(), nullptr, "PITCREWNORMAL00", false), 0);
  crew.ApplyDriverLivery();
  CrewMember *fuel = nullptr;
  for (int i = 0; i < crew.memberCount; ++i)
    if (crew.members[i].role == ROLE_FUEL_RIGHT) fuel = &crew.members[i];
  ASSERT_TRUE(fuel && fuel->fuelController && fuel->attachNodes[0] && fuel->arms[0] && fuel->arms[1]);
  crew.chiefDistanceSquared = 0.0f;
  crew.Start(false, false);
  // The cap a little off where the motion holds the nozzle, in the crew's frame.
  animationManager.Update(0.0);
  const Vector3 held = MemberNodeMatrix(*fuel, *fuel->attachNodes[0]).GetPosition();
  const Vector3 cap{held.x + 0.25f, held.y - 0.1f, held.z + 0.2f};
  fuel->fuelController->capPoint = cap;
  PitStopPlan plan;
  plan.base = 2.0f;
  plan.afterJack = 1.0f;
  plan.refuel = 1;
  plan.fuelStart = 1.0f;
  plan.fuelLead = 0.5f;
  plan.fuelRun = 8.0f;
  plan.fuelVent = 1.0f;
  plan.fuelTail = 1.0f;
  crew.ScheduleStop(plan);
  crew.StartTimeline(0.0f);
  crew.pitState = 3;
  // Plugging in, before the vent at 9.5 s.
  for (float t = 0.0f; t < 6.0f; t += 0.1f) {
    crew.Update(t, 0.1f);
    animationManager.Update(0.1);
  }
  animationManager.Update(0.0);
  ASSERT_TRUE(fuel->CurrentStep());
  EXPECT_EQ(fuel->CurrentStep()->event, PE_FUEL_FILL);
  // The plug-in step ended on the fuel delay: the nozzle is wholly on the cap.
  EXPECT_TRUE(fuel->faded);
  EXPECT_EQ(fuel->fuelController->mode, 3);
  const Vector3 nozzle = MemberNodeMatrix(*fuel, *fuel->attachNodes[0]).GetPosition();
  EXPECT_NEAR(nozzle.x, cap.x, 1e-3f);
  EXPECT_NEAR(nozzle.y, cap.y, 1e-3f);
  EXPECT_NEAR(nozzle.z, cap.z, 1e-3f);
  EXPECT_TRUE(fuel->arms[0]->IsEnabled() && fuel->arms[1]->IsEnabled());
  AnimActor *a = fuel->actor->actor;
  const struct {
    const char *hand, *target;
  } hands[] = {{"Bip01 L Hand", "FU_HandTarg_L"}, {"Bip01 R Hand", "FU_HandTarg_R"}};
  for (const auto &h : hands) {
    const Vector3 p = a->FindNode(h.hand)->world.GetPosition(), q = a->FindNode(h.target)->world.GetPosition();
    const Vector3 d{p.x - q.x, p.y - q.y, p.z - q.z};
    EXPECT_LT(d.Length(), 0.02f) << h.hand;
  }
}

}  // namespace

namespace {

using PitCrewSampleCars = PitCrewSample;

// Two computer cars of one team at the full detail, each loaded as a session loads it: both get
// the crew of their stops and the crew of a penalty, the crew of the stops serves; the penalty's
// crew takes over while a penalty stop is asked for and gives the car back afterwards; and the
// box the two cars share shows one crew, the one started last.
TEST_F(PitCrewSampleCars, EachCarHasBothCrewsAndASharedBoxShowsOne) {
  const int keptDetail = playerFile.pitcrewDetail.value;
  DynString keptPits;
  keptPits.Set(config.pitsDir.Get() ? config.pitsDir.Get() : "");
  playerFile.pitcrewDetail.value = 2;
  config.pitsDir.Set(kLists);
  dynMan.hasLocalPlayer = 0;
  dynMan.playerSlot = nullptr;
  for (int i = 0; i < 2; ++i) {
    Slot &car = slots[i];
    car.SetIndex(i);
    car.vehicle.owner = &car;
    car.vehicle.pitAction.owner = &car;
    car.vehicle.pitAction.slotIndex = i;
    car.vehicle.control = CONTROL_AI;
    car.pitIndex = 3;
    car.vehicle.pitAction.Init("");
  }
  PitCrew *own[2] = {PitCrewOf(0, 0), PitCrewOf(1, 0)}, *penalty[2] = {PitCrewOf(0, 1), PitCrewOf(1, 1)};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(own[i] && penalty[i]) << i;
    EXPECT_NE(own[i], penalty[i]);
    EXPECT_FALSE(own[i]->flags & CREW_REDUCED);
    EXPECT_GT(own[i]->memberCount, 1);
    EXPECT_EQ(CurrentPitCrew(slots[i]), own[i]);
  }
  // Placed in the shared box: a crew placed where the partner's crew already shows stands down
  // for it, so one of the two shows.
  slots[0].vehicle.pitAction.MoveCrewToPit(3);
  slots[1].vehicle.pitAction.MoveCrewToPit(3);
  EXPECT_TRUE(own[0]->flags & CREW_NO_GUIDANCE);
  EXPECT_FALSE(own[1]->flags & CREW_NO_GUIDANCE);
  EXPECT_EQ(own[0]->partner, 1);
  EXPECT_EQ(own[1]->partner, 0);
  // The first car comes in: its crew takes the box, the other one's stands down.
  own[0]->Start(true, false);
  EXPECT_FALSE(own[0]->flags & CREW_NO_GUIDANCE);
  EXPECT_TRUE(own[1]->flags & CREW_NO_GUIDANCE);
  own[0]->StopCrew(false, false);
  // A penalty stop asked for: the penalty's crew serves the car, and gives it back after.
  PitAction &pit = slots[0].vehicle.pitAction;
  pit.SetPenaltyStop(true);
  EXPECT_EQ(CurrentPitCrew(slots[0]), penalty[0]);
  pit.SetPenaltyStop(false);
  EXPECT_EQ(CurrentPitCrew(slots[0]), own[0]);
  // At "Pitcrew Detail" 1 a computer car loaded again has none.
  playerFile.pitcrewDetail.value = 1;
  slots[1].vehicle.pitAction.Init("");
  EXPECT_FALSE(PitCrewOf(1, 0));
  EXPECT_FALSE(CurrentPitCrew(slots[1]));
  ReleasePitCrews();
  for (int i = 0; i < 2; ++i) {
    slots[i].~Slot();
    new (&slots[i]) Slot();
    slots[i].SetIndex(i);
  }
  playerFile.pitcrewDetail.value = keptDetail;
  config.pitsDir.Set(keptPits.Get());
}

}  // namespace
