// Collision points tested against collision-target meshes, and the actors and responses that
// hear about every contact, on instances and scene files made here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/actor.h"
#include "engine/scene/collision.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

// Every callback call: who was called (its user value) and the record it saw.
struct Call {
  int userValue;
  CollisionContact contact;
};
std::vector<Call> calls;
void Record(CollisionContact *c) { calls.push_back({c->userValue, *c}); }

CollisionPointDef Segment(float sx, float sy, float sz, float ex, float ey, float ez) {
  return CollisionPointDef{{sx, sy, sz}, {ex, ey, ez}};
}

class CollisionTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;
  Instance *target = nullptr;  // box from (-1,0,-2) to (1,1,2), a collision target
  Instance *probe = nullptr;   // movable box carrying the collision points

  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    calls.clear();
    WriteBytes("BOX.VMH", BoxFile("BOXMAT"));
    scene = new Scene;
  }
  void TearDown() override {
    delete scene;
    EngineSceneTest::TearDown();
  }
  void MakeTarget(bool movable) {
    ASSERT_EQ(scene->LoadInstance(&target, "TARGET", "BOX.VMH", nullptr, movable ? (uint32_t)INSTANCE_MOVABLE : 0u), 0)
        << LastEngineMessage();
    target->SetMeshFlag(true, 0);
    ASSERT_EQ(scene->LoadInstance(&probe, "PROBE", "BOX.VMH", nullptr, INSTANCE_MOVABLE), 0);
  }
  // Gives the probe one point and runs one check; the contact count.
  int CheckOne(const CollisionPointDef &d) {
    probe->SetCollisionPoints(&d, 1);
    probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);
    return probe->collision->contactCount;
  }
};

TEST_F(CollisionTest, SegmentCrossingsAgainstAStaticTarget) {
  MakeTarget(false);
  struct Case {
    const char *what;
    CollisionPointDef d;
    int contacts;
  };
  const Case cases[] = {
      {"down through the top face", Segment(0.5f, 2, -1, 0.5f, 0.5f, -1), 1},
      {"starting on the top face's plane", Segment(0.5f, 1, -1, 0.5f, 0.5f, -1), 0},
      {"parallel to the top face", Segment(-0.5f, 2, -1, 0.5f, 2, -1), 0},
      {"ending above the face", Segment(0.5f, 3, -1, 0.5f, 1.5f, -1), 0},
      {"upwards through the top face (from behind)", Segment(0.5f, 0.5f, -1, 0.5f, 2, -1), 0},
      {"beside the box", Segment(3, 2, 0, 3, 0.5f, 0), 0},
      {"on the outer edge of the top face", Segment(1, 2, 0.5f, 1, 0.5f, 0.5f), 1},
      {"into the +x side", Segment(2, 0.5f, 1, 0.5f, 0.5f, 1), 1},
  };
  for (const Case &c : cases) EXPECT_EQ(CheckOne(c.d), c.contacts) << c.what;

  // The contact record of the plain hit.
  CheckOne(Segment(0.5f, 2, -1, 0.5f, 0.5f, -1));
  CollisionContact c;
  ASSERT_EQ(probe->GetCollisionPointContact(0, &c), 1);
  EXPECT_EQ(c.instance, probe);
  EXPECT_EQ(c.other, target);
  EXPECT_EQ(c.mesh, target->meshes.head->item);
  ASSERT_NE(c.material, nullptr);
  EXPECT_EQ(c.pointIndex, 0);
  EXPECT_NEAR(c.normal[1], 1.0f, 1e-6f);
  EXPECT_NEAR(c.position[0], 0.5f, 1e-6f);
  EXPECT_NEAR(c.position[1], 1.0f, 1e-6f);
  EXPECT_NEAR(c.position[2], -1.0f, 1e-6f);
  EXPECT_NEAR(c.depth, 0.5f, 1e-6f);
  EXPECT_EQ(probe->collision->points[0].flags, (uint32_t)COLLISION_POINT_CONTACT);
}

TEST_F(CollisionTest, ALaterTriangleOverwritesThePointsContact) {
  MakeTarget(false);
  // (0, 1, 0) lies on the diagonal shared by the top face's two triangles: both are crossed.
  EXPECT_EQ(CheckOne(Segment(0, 2, 0, 0, 0.5f, 0)), 2);
  CollisionContact c;
  ASSERT_EQ(probe->GetCollisionPointContact(0, &c), 1);
  const Mesh *m = static_cast<const Mesh *>(target->meshes.head->item);
  int last = -1;
  for (int j = 0; j < m->triangleCount; j++)
    if (m->triangles[j].axis == 2) last = j;
  EXPECT_EQ(c.triangle, last);
}

TEST_F(CollisionTest, MovableTargetIsTestedInItsPose) {
  MakeTarget(true);
  // Turned a quarter about y and moved to x = 10: its long side now runs along x.
  target->SetPositionOrientation(10, 0, 0, 0, (float)M_PI / 2, 0);
  EXPECT_EQ(CheckOne(Segment(11.5f, 2, 0, 11.5f, 0.5f, 0)), 1) << "inside the turned box's top";
  EXPECT_EQ(CheckOne(Segment(10, 2, 1.5f, 10, 0.5f, 1.5f)), 0) << "only inside the unturned box";
  EXPECT_EQ(CheckOne(Segment(0.5f, 2, -1, 0.5f, 0.5f, -1)), 0) << "where the box was stored";

  // The probe's own pose carries its points.
  probe->SetPosition(11.5f, 0, 0);
  EXPECT_EQ(CheckOne(Segment(0, 2, 0.5f, 0, 0.5f, 0.5f)), 1);
  CollisionContact c;
  ASSERT_EQ(probe->GetCollisionPointContact(0, &c), 1);
  EXPECT_NEAR(c.position[0], 11.5f, 1e-5f);
  EXPECT_NEAR(c.normal[1], 1.0f, 1e-5f);

  // A hidden target is not tested; an instance does not test itself.
  target->Hide();
  EXPECT_EQ(CheckOne(Segment(0, 2, 0.5f, 0, 0.5f, 0.5f)), 0);
  target->Show();
  probe->SetMeshFlag(true, 0);
  probe->CheckCollision(probe, COLLISION_TEST_SEGMENTS);
  EXPECT_EQ(probe->collision->contactCount, 0);
}

// The bounds test that spares a check: it never rules out a target the check would hit, rules
// out one beyond the reach of the points, and takes the same meshes as the check.
TEST_F(CollisionTest, ReachRulesOutOnlyTargetsTheCheckCannotHit) {
  MakeTarget(false);
  struct Case {
    float x;     // where the probe stands
    bool reach;  // what the bounds test answers
  };
  const Case cases[] = {{0, true}, {2.5f, true}, {20, false}, {-40, false}};
  for (const Case &c : cases) {
    probe->SetPosition(c.x, 0, 0);
    const CollisionPointDef d = Segment(0.5f, 2, -1, 0.5f, 0.5f, -1);
    probe->SetCollisionPoints(&d, 1);
    probe->RefreshCollisionPose();
    EXPECT_EQ(probe->CollisionMayReach(target, -1), c.reach) << c.x;
    probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);
    if (!c.reach) {
      EXPECT_EQ(probe->collision->contactCount, 0) << c.x;
    }
  }
  probe->SetPosition(0, 0, 0);
  probe->RefreshCollisionPose();
  EXPECT_EQ(CheckOne(Segment(0.5f, 2, -1, 0.5f, 0.5f, -1)), 1);
  EXPECT_TRUE(probe->CollisionMayReach(target, -1));
  target->SetMeshFlag(false, 0);
  EXPECT_FALSE(probe->CollisionMayReach(target, -1)) << "no collision-target mesh";
  EXPECT_TRUE(probe->CollisionMayReach(target, 0)) << "the mesh a trigger test makes a target";
  target->Hide();
  EXPECT_FALSE(probe->CollisionMayReach(target, 0));
  target->Show();
  EXPECT_FALSE(probe->CollisionMayReach(probe, 0)) << "never itself";
}

TEST_F(CollisionTest, StaticTargetIsTestedAsStored) {
  MakeTarget(false);
  // A static mesh is in world space already: moving its instance moves nothing that is tested.
  target->SetPosition(50, 0, 0);
  EXPECT_EQ(CheckOne(Segment(0.5f, 2, -1, 0.5f, 0.5f, -1)), 1);
}

TEST_F(CollisionTest, PointFlagsIndicesAndClearing) {
  MakeTarget(false);
  const CollisionPointDef defs[3] = {Segment(0.5f, 2, -1, 0.5f, 0.5f, -1), Segment(-0.5f, 2, 1, -0.5f, 0.5f, 1),
                                     Segment(5, 5, 5, 6, 6, 6)};
  ASSERT_EQ(probe->SetCollisionPoints(defs, 3), 0);
  CollisionContact c;
  for (int p = 0; p < 3; p++) EXPECT_EQ(probe->GetCollisionPointContact(p, &c), 0) << "before any check";
  probe->CheckCollision(target, 0);
  EXPECT_EQ(probe->collision->contactCount, 0) << "the segment test needs bit 0x1";
  probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);
  EXPECT_EQ(probe->collision->contactCount, 2);
  probe->ClearCollisionContact(1);
  EXPECT_EQ(probe->GetCollisionPointContact(0, &c), 1);
  EXPECT_EQ(probe->GetCollisionPointContact(1, &c), 0);
  probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);
  probe->ClearCollisionContact(COLLISION_ALL_POINTS);
  for (int p = 0; p < 3; p++) EXPECT_EQ(probe->GetCollisionPointContact(p, &c), 0);
  EXPECT_EQ(probe->collision->points[0].contact.mesh, nullptr);

  // A point marked exactly 0x20 counts without a test; 0x40 is never tested.
  probe->collision->points[0].flags = COLLISION_POINT_ALWAYS;
  probe->collision->points[1].flags = COLLISION_POINT_OFF;
  probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);
  EXPECT_EQ(probe->collision->contactCount, 1);
  EXPECT_EQ(probe->GetCollisionPointContact(1, &c), 0);

  // SetCollisionPoint moves one point and marks it.
  ASSERT_EQ(probe->SetCollisionPoint(defs[0], 2), 0);
  EXPECT_TRUE(probe->collision->points[2].flags & COLLISION_POINT_CHANGED);
  probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);
  EXPECT_EQ(probe->GetCollisionPointContact(2, &c), 1);
}

TEST_F(CollisionTest, BadIndicesAndMissingObjectsAreRefusedWithoutAWrite) {
  MakeTarget(false);
  CollisionContact c;
  EXPECT_EQ(probe->SetCollisionPoint(Segment(0, 0, 0, 1, 1, 1), 0), -1);
  EXPECT_EQ(LastEngineMessage(), "No collision object in instance PROBE");
  EXPECT_EQ(probe->GetCollisionPointContact(0, &c), 0);
  probe->ClearCollisionContact(0);  // nothing to clear
  probe->CheckCollision(target, COLLISION_TEST_SEGMENTS);

  const CollisionPointDef d = Segment(0.5f, 2, -1, 0.5f, 0.5f, -1);
  ASSERT_EQ(probe->SetCollisionPoints(&d, 1), 0);
  for (int index : {1, -1, -1000000}) {
    int code = 0;
    EXPECT_EQ(probe->SetCollisionPoint(d, index), -1) << index;
    EXPECT_EQ(LastEngineMessage(&code), "Invalid collision point index in instance PROBE");
    EXPECT_EQ(code, -1);
    EXPECT_EQ(probe->GetCollisionPointContact(index, &c), 0);
    probe->ClearCollisionContact(index);
  }
  EXPECT_EQ(probe->collision->points[0].flags, 0u);

  // Mesh flags out of range change nothing and read 0.
  target->SetMeshFlag(true, 5);
  target->SetMeshFlag(true, -1);
  EXPECT_EQ(target->GetMeshFlag(5), 0);
  EXPECT_EQ(target->GetMeshFlag(-1), 0);
  EXPECT_EQ(target->GetMeshFlag(0), 1);
  target->SetMeshFlag(false, 0);
  EXPECT_EQ(target->GetMeshFlag(0), 0);
  EXPECT_EQ(CheckOne(d), 0) << "no longer a target";
}

TEST_F(CollisionTest, RegistriesRefuseTakenNames) {
  ASSERT_EQ(Scene::RegisterActor("VEHICLE", Record, 1), 0);
  EXPECT_EQ(Scene::RegisterActor("VEHICLE", Record, 2), -1);
  EXPECT_EQ(LastEngineMessage(), "Actor VEHICLE already exsits");
  ASSERT_EQ(Scene::RegisterResponse("TIMING", Record, 3), 0);
  EXPECT_EQ(Scene::RegisterResponse("TIMING", Record, 4), -1);
  EXPECT_EQ(LastEngineMessage(), "Response TIMING already exsits");
  EXPECT_EQ(ActorCount(), 1);
  EXPECT_EQ(ResponseCount(), 1);
  EXPECT_EQ(FindActor("vehicle"), nullptr) << "names compare exactly";
  EXPECT_EQ(FindActor("VEHICLE")->userValue, 1);
  EXPECT_EQ(Scene::FindResponse("TIMING")->userValue, 3);
  // A name too long to keep would never be found under its own spelling.
  EXPECT_EQ(Scene::RegisterResponse("A_RESPONSE_NAME_OF_20", Record, 0), -1);
}

// Scene files whose instances take their actor and links from the registries.
class ActorSceneTest : public CollisionTest {
protected:
  int LoadText(const std::string &text) {
    WriteText("T.SCN", text);
    return scene->Load("T.SCN", 0);
  }
  // A new scene: tearing the old one down empties the registries.
  void Fresh() {
    delete scene;
    scene = new Scene;
  }
};

const char kTriggers[] = R"(
INSTANCE=Line1
{
  MESHFILE=BOX.VMH COLLTARGET=TRUE
  RESPONSE=(vehicle,timing)
  RESPONSE=(MARSHAL,WAVE)
}
INSTANCE=Line2
{
  MESHFILE=BOX.VMH COLLTARGET=TRUE
  RESPONSE=(VEHICLE,TIMING)
}
INSTANCE=Car
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH
  ACTOR=Vehicle
}
)";

TEST_F(ActorSceneTest, SceneKeysTieInstancesAndContactsReachTheirCallbacks) {
  ASSERT_EQ(Scene::RegisterActor("VEHICLE", Record, 10), 0);
  ASSERT_EQ(Scene::RegisterActor("MARSHAL", Record, 20), 0);
  ASSERT_EQ(Scene::RegisterResponse("TIMING", Record, 30), 0);
  ASSERT_EQ(Scene::RegisterResponse("WAVE", Record, 40), 0);
  ASSERT_EQ(LoadText(kTriggers), 0) << LastEngineMessage();
  Instance *line1 = scene->FindInstance("LINE1", nullptr), *line2 = scene->FindInstance("LINE2", nullptr);
  Instance *car = scene->FindInstance("CAR", nullptr);
  ASSERT_TRUE(line1 && line2 && car);
  EXPECT_EQ(car->actor, FindActor("VEHICLE"));
  // Two instances naming the same pair share the scene's one link.
  EXPECT_EQ(scene->actorLinks.Count(), 2);
  ASSERT_EQ(line1->responses.Count(), 2);
  EXPECT_EQ(line1->responses.ItemAt(0), line2->responses.ItemAt(0));

  // A car's point through the line: the VEHICLE link's response, not MARSHAL's; then the actor.
  const CollisionPointDef d = Segment(0.5f, 2, -1, 0.5f, 0.5f, -1);
  car->SetCollisionPoints(&d, 1);
  car->CheckCollision(line1, COLLISION_TEST_SEGMENTS);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].userValue, 30);
  EXPECT_EQ(calls[0].contact.instance, car);
  EXPECT_EQ(calls[0].contact.other, line1);
  EXPECT_EQ(calls[1].userValue, 10);

  // An actor without a callback against an instance without links calls nothing.
  calls.clear();
  FindActor("VEHICLE")->callback = nullptr;
  line1->responses.Clear();
  car->CheckCollision(line1, COLLISION_TEST_SEGMENTS);
  EXPECT_EQ(car->collision->contactCount, 1);
  EXPECT_TRUE(calls.empty());

  // Teardown empties the links and both registries; the instances keep no tie to them.
  scene->Teardown();
  EXPECT_EQ(scene->actorLinks.Count(), 0);
  EXPECT_EQ(ActorCount(), 0);
  EXPECT_EQ(ResponseCount(), 0);
}

// A timing line across the road: a quad in z = 0 facing the cars that come from -z.
std::vector<uint8_t> LineFile() {
  MeshWriter w;
  w.SetName("LINE");
  const int s = w.AddSection(w.AddMaterial("LINEMAT"), false);
  w.AddVertex(s, Vertex(-5, -1, 0));
  w.AddVertex(s, Vertex(5, -1, 0));
  w.AddVertex(s, Vertex(5, 3, 0));
  w.AddVertex(s, Vertex(-5, 3, 0));
  w.AddTriangle(s, 0, 1, 2);
  w.AddTriangle(s, 0, 2, 3);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, false), 0);
  return bytes;
}

TEST_F(ActorSceneTest, ACarPassingThroughATriggerCallsItsResponseOnce) {
  WriteBytes("LINE.VMH", LineFile());
  ASSERT_EQ(Scene::RegisterActor("VEHICLE", nullptr, 0), 0);
  ASSERT_EQ(Scene::RegisterResponse("TIMING", Record, 7), 0);
  ASSERT_EQ(LoadText("INSTANCE=XFinish\n{\n  MESHFILE=LINE.VMH VISIBLE=FALSE\n  RESPONSE=(VEHICLE,TIMING)\n}\n"
                     "INSTANCE=Slot003\n{\n  MOVEABLE=TRUE\n  MESHFILE=BOX.VMH\n  ACTOR=VEHICLE\n}\n"),
            0)
      << LastEngineMessage();
  Instance *line = scene->FindInstance("XFINISH", nullptr), *car = scene->FindInstance("SLOT003", nullptr);
  ASSERT_TRUE(line && car);
  const CollisionPointDef centre = Segment(0, 0, 0, 0, 0, 0);
  car->SetCollisionPoints(&centre, 1);
  // Each step the car's centre point runs from where it was to where it is; the line is a
  // collision target only while it is tested.
  const auto drive = [&](const std::vector<float> &path) {
    calls.clear();
    for (size_t n = 1; n < path.size(); n++) {
      car->SetPosition(1.0f, 0.5f, path[n]);
      car->SetCollisionPoint(Segment(0, 0, path[n - 1] - path[n], 0, 0, 0), 0);
      line->SetMeshFlag(true, 0);
      car->CheckCollision(line, COLLISION_TEST_SEGMENTS);
      line->SetMeshFlag(false, 0);
    }
    return calls.size();
  };
  EXPECT_EQ(drive({-3, -2, -1, -0.25f, 0.5f, 1.5f, 3}), 1u) << "through the line";
  EXPECT_EQ(calls[0].userValue, 7);
  EXPECT_EQ(calls[0].contact.other, line);
  EXPECT_NEAR(calls[0].contact.position[2], 0.0f, 1e-5f);
  EXPECT_EQ(drive({-3, -2, -0.5f, -0.1f, -2, -0.01f}), 0u) << "up to the line and back";
  EXPECT_EQ(drive({3, 2, 0.5f, 1.5f}), 0u) << "beyond it";
  EXPECT_EQ(drive({3, -3}), 0u) << "backwards through it: the line faces the other way";
}

// The way a car went between two looks, tested as one world-space segment: a line crossed on
// it calls its response once, however long the way, and a way that ends on the line and the
// next that leaves it count that crossing once between them.
TEST_F(ActorSceneTest, AWayBetweenTwoLooksCrossesATriggerOnce) {
  WriteBytes("LINE.VMH", LineFile());
  ASSERT_EQ(Scene::RegisterActor("VEHICLE", nullptr, 0), 0);
  ASSERT_EQ(Scene::RegisterResponse("TIMING", Record, 7), 0);
  ASSERT_EQ(LoadText("INSTANCE=XFinish\n{\n  MESHFILE=LINE.VMH VISIBLE=FALSE\n  RESPONSE=(VEHICLE,TIMING)\n}\n"
                     "INSTANCE=Slot003\n{\n  MOVEABLE=TRUE\n  MESHFILE=BOX.VMH\n  ACTOR=VEHICLE\n}\n"),
            0)
      << LastEngineMessage();
  Instance *line = scene->FindInstance("XFINISH", nullptr), *car = scene->FindInstance("SLOT003", nullptr);
  ASSERT_TRUE(line && car);
  const CollisionPointDef points[2] = {Segment(0, 0, 0, 0, 0, 1), Segment(0, 0, 0, 0, 0, 1)};
  car->SetCollisionPoints(points, 2);
  const auto drive = [&](float x, const std::vector<float> &path) {
    calls.clear();
    line->SetMeshFlag(true, 0);
    for (size_t n = 1; n < path.size(); n++) {
      const float from[3] = {x, 0.5f, path[n - 1]}, to[3] = {x, 0.5f, path[n]};
      car->CollideSegment(line, 1, from, to);
    }
    line->SetMeshFlag(false, 0);
    return calls.size();
  };
  EXPECT_EQ(drive(1, {-3, 3}), 1u) << "one way through the line";
  EXPECT_EQ(calls[0].contact.instance, car);
  EXPECT_EQ(calls[0].contact.other, line);
  EXPECT_EQ(calls[0].contact.pointIndex, 1);
  EXPECT_NEAR(calls[0].contact.position[2], 0.0f, 1e-5f);
  EXPECT_NEAR(calls[0].contact.depth, 3.0f, 1e-5f) << "what was left of the way behind the line";
  EXPECT_EQ(drive(1, {-40, 40}), 1u) << "a long step over it";
  EXPECT_EQ(drive(1, {-3, -1, 0, 0, 1, 3}), 1u) << "looks landing on the line";
  EXPECT_EQ(drive(1, {-3, -0.1f, -2}), 0u) << "up to the line and back";
  EXPECT_EQ(drive(1, {3, -3}), 0u) << "backwards: the line faces the other way";
  EXPECT_EQ(drive(1, {-3, -3}), 0u) << "standing";
  EXPECT_EQ(drive(20, {-3, 3}), 0u) << "beside the line";
  EXPECT_EQ(car->CollideSegment(line, 2, points[0].start, points[0].end), 0) << "no such point";
  EXPECT_EQ(car->GetCollisionPointContact(0, nullptr), 0) << "the car's own points are not tested";
}

TEST_F(ActorSceneTest, UnregisteredNamesFailTheLoad) {
  struct Case {
    const char *what;
    const char *registerActor;
    const char *registerResponse;
    const char *message;
  };
  const Case cases[] = {
      {"no such response", "VEHICLE", "PITSTOP", "Could not find response TIMING"},
      {"no such actor", nullptr, "TIMING", "Could not find actor VEHICLE"},
      {"the actor registered in lower case", "vehicle", "TIMING", "Could not find actor VEHICLE"},
  };
  for (const Case &c : cases) {
    Fresh();
    if (c.registerActor) {
      ASSERT_EQ(Scene::RegisterActor(c.registerActor, nullptr, 0), 0);
    }
    if (c.registerResponse) {
      ASSERT_EQ(Scene::RegisterResponse(c.registerResponse, nullptr, 0), 0);
    }
    EXPECT_EQ(LoadText("INSTANCE=Line\n{\n  MESHFILE=BOX.VMH\n  RESPONSE=(VEHICLE,TIMING)\n}\n"), -1) << c.what;
    EXPECT_EQ(LastEngineMessage(), c.message) << c.what;
  }
  Fresh();
  ASSERT_EQ(Scene::RegisterActor("vehicle", nullptr, 0), 0);
  EXPECT_EQ(LoadText("INSTANCE=Car\n{\n  MESHFILE=BOX.VMH\n  ACTOR=vehicle\n}\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Could not find actor VEHICLE");
}

TEST_F(ActorSceneTest, ACarsSceneLosesItsActorWhenAnotherSceneIsTornDown) {
  ASSERT_EQ(Scene::RegisterActor("VEHICLE", Record, 1), 0);
  Scene other;
  Instance *car = nullptr;
  ASSERT_EQ(other.LoadInstance(&car, "CAR", "BOX.VMH", nullptr, INSTANCE_MOVABLE), 0);
  ASSERT_EQ(other.SetInstanceActor(car, "VEHICLE"), 0);
  scene->Teardown();  // empties the registries for every scene
  EXPECT_EQ(car->actor, nullptr);
}

}  // namespace
