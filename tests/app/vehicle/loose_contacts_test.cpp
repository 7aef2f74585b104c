// Cars among trackside objects: the box-and-vertex test against a loose object, the pieces of a
// car's graphics bound to the registry and broken off as loose parts, and ten seconds of two
// cars with graphics running into cones, a sign, a wall and each other over a timing line.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/scene/actor.h"
#include "engine/scene/collision.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "multiplayer/netcomm.h"
#include "records/records.h"
#include "multiplayer/replay.h"
#include "physics/loosepart.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "tests/engine/scene/scene_helpers.h"
#include "gamesetup/stateman.h"
#include "shell/game.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/piecelaunchqueue.h"
#include "vehicle/scenenames.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct Box {
  const char *file;
  float lo[3], hi[3];
};

// Trackside pieces and the car's pieces: the car is 1.8 m wide and 4 m long.
const Box kBoxes[] = {
    {"CONE.VMH", {-0.15f, 0.0f, -0.15f}, {0.15f, 0.5f, 0.15f}},
    {"SIGN.VMH", {-0.6f, 0.0f, -0.05f}, {0.6f, 1.2f, 0.05f}},
    {"WALL.VMH", {-12.0f, 0.0f, -72.0f}, {12.0f, 2.0f, -70.0f}},
    {"FAR.VMH", {-12.0f, 0.0f, 20.0f}, {12.0f, 2.0f, 22.0f}},
    {"LINE.VMH", {-8.0f, 0.0f, -45.02f}, {8.0f, 3.0f, -44.98f}},  // static: world coordinates
    {"BODY.VMH", {-0.9f, 0.1f, -2.0f}, {0.9f, 1.0f, 2.0f}},
    {"TLF.VMH", {0.55f, 0.0f, -1.75f}, {0.85f, 0.66f, -1.05f}},
    {"TRF.VMH", {-0.85f, 0.0f, -1.75f}, {-0.55f, 0.66f, -1.05f}},
    {"TLR.VMH", {0.55f, 0.0f, 1.1f}, {0.85f, 0.7f, 1.8f}},
    {"TRR.VMH", {-0.85f, 0.0f, 1.1f}, {-0.55f, 0.7f, 1.8f}},
    {"FWING.VMH", {-0.7f, 0.05f, -2.6f}, {0.7f, 0.2f, -2.2f}},
    {"DEBRIS.VMH", {-0.3f, 0.2f, 1.9f}, {0.3f, 0.5f, 2.2f}},
};

// Cones in a row down the road (-z), a sign beyond them, a trigger polygon across the road, the
// wall at the end; a second wall far behind only widens the search grid.
const char kTrack[] =
    "INSTANCE=CONE1\n{\n MOVEABLE=TRUE\n MESHFILE=CONE.VMH\n POS=(0.3,0,-14)\n}\n"
    "INSTANCE=CONE2\n{\n MOVEABLE=TRUE\n MESHFILE=CONE.VMH\n POS=(-0.3,0,-18)\n}\n"
    "INSTANCE=CONE3\n{\n MOVEABLE=TRUE\n MESHFILE=CONE.VMH\n POS=(0.2,0,-22)\n}\n"
    "INSTANCE=CONE4\n{\n MOVEABLE=TRUE\n MESHFILE=CONE.VMH\n POS=(-10,0,-4)\n}\n"
    "INSTANCE=SIGN1\n{\n MOVEABLE=TRUE\n MESHFILE=SIGN.VMH COLLTARGET=TRUE\n POS=(0,0,-32)\n}\n"
    "INSTANCE=DSPOLY1\n{\n MESHFILE=LINE.VMH COLLTARGET=TRUE VISIBLE=FALSE\n"
    " RESPONSE=(VEHICLE,TIMING)\n}\n"
    "INSTANCE=WALL\n{\n MESHFILE=WALL.VMH COLLTARGET=TRUE\n}\n"
    "INSTANCE=FAR\n{\n MESHFILE=FAR.VMH COLLTARGET=TRUE\n}\n";

const char kCar[] =
    "INSTANCE=SLOT<N>\n{\n MOVEABLE=TRUE\n MESHFILE=BODY.VMH\n ACTOR=VEHICLE\n"
    " INSTANCE=LFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TLF.VMH\n }\n"
    " INSTANCE=RFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TRF.VMH\n }\n"
    " INSTANCE=LRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TLR.VMH\n }\n"
    " INSTANCE=RRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TRR.VMH\n }\n"
    " INSTANCE=FWING\n {\n  MOVEABLE=TRUE\n  MESHFILE=FWING.VMH\n }\n"
    " INSTANCE=DEBRIS0\n {\n  MOVEABLE=TRUE\n  MESHFILE=DEBRIS.VMH\n }\n"
    "}\n";

int timingCalls = 0;
Instance *timedCar = nullptr;  // only this car's crossings are counted
void CountTiming(CollisionContact *contact) {
  if (contact && contact->instance == timedCar) ++timingCalls;
}

bool FiniteD(const Vector3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class LooseContactsTest : public SimCarTest {
protected:
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  float savedSimple = 0.0f, savedRemoval = 0.0f;

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    FreshSlots();
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
    ASSERT_EQ(0, CreateEngine(&engine, settings));
    for (const Box &b : kBoxes) {
      MeshWriter w;
      w.SetName(b.file);
      AddBoxSection(w, w.AddMaterial("MAT"), b.lo, b.hi);
      std::vector<uint8_t> bytes;
      ASSERT_EQ(0, w.Build(bytes, false)) << LastEngineMessage();
      WriteFile(b.file, std::string(bytes.begin(), bytes.end()));
    }
    WriteFile("TRACK.SCN", kTrack);
    for (int k = 0; k < 2; ++k) {
      std::string text = kCar;
      text.replace(text.find("<N>"), 3, k == 0 ? "000" : "001");
      WriteFile(k == 0 ? "car0.scn" : "car1.scn", text);
    }
    Sys_FlushPathCache();
    timingCalls = 0;
    RegisterSessionSceneNames();
    Scene::FindResponse(SESSION_RESPONSE_TIMING)->callback = CountTiming;
    ASSERT_EQ(0, Scene::Create(&scene, "TRACK.SCN", 0)) << LastEngineMessage();
    SetCarScene(scene);
    searchGrid.InitFromScene(scene);
    collisionRegistry.BuildFromScene(scene, 40);
    savedSimple = playerFile.simpleDebrisCollisions.value;
    savedRemoval = playerFile.debrisRemoval.value;
    playerFile.debrisRemoval.value = 1000.0f;  // resting cones stay where they lie
    playerFile.simpleDebrisCollisions.value = 1;  // the loose parts lie on the height tree's plane
    pieceLaunches.Clear();
    outgoingRecords.DispatchAll();
  }
  void TearDown() override {
    playerFile.simpleDebrisCollisions.value = savedSimple;
    playerFile.debrisRemoval.value = savedRemoval;
    FreshSlots();  // the cars' graphics leave the scene first
    collisionRegistry.Reset();
    searchGrid.Clear();
    SetCarScene(nullptr);
    if (scene) Scene::Destroy(scene);
    pieceLaunches.Clear();
    if (engine) {
      EXPECT_EQ(0, DestroyEngine(&engine));
    }
    SimCarTest::TearDown();
  }
  static void FreshSlots() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
      slots[i].flags = SLOT_FLAGS_INITIAL;
    }
  }
  // A computer car with its graphics in the track scene, on the ground at where facing -z.
  Vehicle &CarIn(int slot, const Vector3 &where, bool graphics = true) {
    Vehicle &car = slots[slot].vehicle;
    car.control = CONTROL_AI;
    if (graphics) {
      car.graphics.Init(slot == 0 ? "car0.scn" : "car1.scn", 1, 0, false);
      EXPECT_NE(car.graphics.root.instance, nullptr) << TraceText();
    } else {
      const float body[6] = {-0.9f, 0.1f, -2.0f, 0.9f, 1.0f, 2.0f};
      for (int k = 0; k < 6; ++k) car.shape.rootBounds[k] = body[k];
    }
    EXPECT_EQ(0, Build(car));
    car.SetPose(where, Vector3{0, 0, 0});
    car.PlaceOnGround();
    // Put on its spot as a session start does: its instance and its point ahead go with it.
    car.pointAheadWorld = car.position;
    car.UpdateGraphicsTransform();
    car.graphics.ApplyRootPose();
    car.StartEngine(1);
    collisionRegistry.AddVehicle(&car);
    return car;
  }
  static CollisionObject &Loose(int type, int index) {
    int count = 0;
    CollisionObject *list = collisionRegistry.List(type, &count);
    EXPECT_LT(index, count);
    return list[index];
  }
};

// The box-and-vertex test of a cone against a car at the origin facing -z (box x -0.9..0.9,
// y 0.1..1, z -2..2 about the graphics origin, the graphics offset from the centre of gravity).
TEST_F(LooseContactsTest, ALooseObjectTouchesTheCarOnlyWithAVertexInsideItsBox) {
  Vehicle &car = CarIn(0, Vector3{0, 0, 0}, false);
  CollisionObject &cone = Loose(COLLOBJ_CONE, 0);
  LoosePart *part = PartOf(cone);
  ASSERT_NE(part, nullptr);
  Vector3 lo, hi;
  car.ContactBox(lo, hi);
  const float front = lo.z, side = hi.x, floor = lo.y;
  struct Case {
    const char *what;
    Vector3 at;       // the cone's origin, car coordinates (its mesh spans +-0.15 and 0..0.5 up)
    float carSpeed;   // forwards (-z)
    bool contact;
    bool impulse;
  } cases[] = {
      {"grazing: the sphere reaches the box, no vertex does", {0, floor, front - 0.2f}, 10.0f, false, false},
      {"a vertex exactly on the front face is not inside", {0, floor, front - 0.15f}, 10.0f, false, false},
      {"a corner inside the front, the car driving into it", {0, floor, front - 0.1f}, 10.0f, true, true},
      {"inside the side, the car moving away from it", {side + 0.1f, floor, 0}, 0.0f, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Vector3 world;
    car.orientation.TransformPoint(car.position, c.at, world);
    part->body.position = Vector3d(world.x, world.y, world.z);
    part->body.velocity = Vector3d();
    part->body.SetPose(Matrix3d(), Vector3d());
    cone.centre[0] = world.x, cone.centre[1] = world.y + 0.25f, cone.centre[2] = world.z;
    cone.radius = 0.35f;
    if (c.at.x > 0.0f) car.SetVelocity(Vector3{-2.0f, 0, 0});  // moving away to the left
    else car.SetForwardSpeed(c.carSpeed);
    contactList.count = 0;
    EXPECT_EQ(c.contact, car.CollideWithPart(cone));
    ASSERT_EQ(c.contact ? 1 : 0, contactList.count);
    if (!c.contact) continue;
    const VehicleContact &k = contactList.records[0];
    EXPECT_EQ(-1, k.point);
    EXPECT_EQ(COLLOBJ_CONE, k.type);
    EXPECT_EQ(&cone, k.object);
    EXPECT_GT(k.penetration, 0.0f);
    EXPECT_NEAR(1.0f, k.normal.Length(), 1e-5f);
    if (c.impulse) {
      EXPECT_GT(k.magnitude, 0.0f);
      EXPECT_GT(k.direction.z, 0.0f);  // the car is pushed back
    } else {
      EXPECT_EQ(0.0f, k.magnitude);
      EXPECT_EQ(0.0f, k.direction.Length());
    }
  }
  contactList.count = 0;
}

// A car's hit wakes a cone and pushes it; the dedicated server only wakes it (its clients knock
// the cones over), and the separation moves it either way and marks its state for recording.
TEST_F(LooseContactsTest, AHitWakesAConeAndOnlyAClientPushesIt) {
  for (bool server : {false, true}) {
    SCOPED_TRACE(server);
    collisionRegistry.BuildFromScene(scene, 40);
    CollisionObject &cone = Loose(COLLOBJ_CONE, 1);
    LoosePart *part = PartOf(cone);
    VehicleContact c = {};
    c.type = COLLOBJ_CONE;
    c.object = &cone;
    c.magnitude = 20.0f;
    c.reversed = -20.0f;
    c.direction = Vector3{0, 0, 1};  // the car was pushed back: the cone goes forwards (-z)
    c.normal = Vector3{0, 0, 1};
    c.contactPoint = Vector3{float(part->body.position.x), float(part->body.position.y) + 0.2f,
                             float(part->body.position.z) + 0.1f};
    netComm.serverProgram = server;
    collisionRegistry.Hit(cone, c, 3.0f);
    netComm.serverProgram = false;
    EXPECT_GE(cone.activeIndex, 0);
    if (server) {
      EXPECT_EQ(0.0, part->body.velocity.Length());
    } else {
      EXPECT_NEAR(-20.0 / 2.5, part->body.velocity.z, 1e-6);
      EXPECT_GT(part->body.angularVelocity.Length(), 0.0);
      EXPECT_FLOAT_EQ(103.0f, part->restTime);
    }
    const double z = part->body.position.z;
    collisionRegistry.ApplyHit(cone, c, 0.05f);
    EXPECT_NEAR(z - 0.05, part->body.position.z, 1e-6);
    EXPECT_EQ(0, cone.recordState);
  }
}

// The rim of an attached wheel moves with its spin; a wheel that came off adds nothing.
TEST_F(LooseContactsTest, TheRimSpeedCountsOnlyOnAnAttachedWheel) {
  Vehicle &car = CarIn(0, Vector3{0, 0, 0});
  car.wheels[0].spin = -40.0f;
  const Vector3 rim{car.wheels[0].mountX, car.wheels[0].shownHeight + 0.9f * car.wheels[0].radius,
                    car.wheels[0].mountZ};
  Vector3 world;
  car.orientation.TransformPoint(car.position, rim, world);
  const Vector3 along{0, 0, 1};
  float on, off, w;
  car.GetContactResponse(world, along, &on, &w, nullptr);
  car.graphics.wheels[0].tyre.attached = 0;
  car.GetContactResponse(world, along, &off, &w, nullptr);
  EXPECT_GT(std::fabs(on - off), 10.0f);
  EXPECT_NEAR(0.0f, off, 1e-3f);  // the car itself stands still
}

// The car's fourteen pieces: bound to its graphics when they load, a piece the damage breaks
// off flies as a loose part out of the car's tree, and goes back onto the car when released.
TEST_F(LooseContactsTest, CarPiecesBreakOffAsLoosePartsAndGoBack) {
  Vehicle &car = CarIn(1, Vector3{0, 0, 0});
  CollisionObject &wheel = Loose(COLLOBJ_WHEEL, 4 * 1 + 2);
  CollisionObject &wing = Loose(COLLOBJ_WING, 2 * 1 + 0);
  CollisionObject &rearWing = Loose(COLLOBJ_WING, 2 * 1 + 1);
  CollisionObject &part = Loose(COLLOBJ_PART, 8 * 1 + 0);
  EXPECT_EQ(car.graphics.wheels[2].tyre.instance, wheel.instance);
  EXPECT_EQ(car.graphics.frontWing.instance, wing.instance);
  EXPECT_EQ(nullptr, rearWing.instance) << "the car has no rear wing";
  EXPECT_EQ(car.graphics.debris[0].instance, part.instance);
  EXPECT_EQ(-1, wheel.activeIndex);
  EXPECT_EQ(0, collisionRegistry.activeCount);

  // The damage model queues the wing; the next step takes it in.
  playerFile.partsDuration.value = 30.0f;
  frameClocks.gameClock = 5.0;
  PieceLaunch l = {};
  l.slotIndex = 1;
  l.part = 4;
  l.kind = PIECE_KIND_WING;
  l.position = Vector3{0, 0.5f, -2.4f};
  l.velocity = Vector3{1, 5, -3};
  pieceLaunches.Add(l);
  collisionRegistry.Update(5.0);
  EXPECT_EQ(0, pieceLaunches.count);
  ASSERT_GE(wing.activeIndex, 0);
  EXPECT_EQ(2, wing.recordState);
  LoosePart *p = PartOf(wing);
  EXPECT_EQ(nullptr, wing.instance->parent) << "out of the car's tree";
  EXPECT_FLOAT_EQ(35.0f, p->expiryTime);
  EXPECT_DOUBLE_EQ(10.0, p->body.mass) << "the damage file's default piece";
  EXPECT_NEAR(5.0, p->body.velocity.y, 0.5);
  // Off the car it pivots about its own middle (a box: its centre); on the car it kept the
  // loaded pivot, from which the car's reference values were taken.
  float lo[3], hi[3];
  ComputeInstanceBounds(wing.instance, lo, hi);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(0.0f, 0.5f * (lo[a] + hi[a]), 1e-5f) << a;
  // A few steps: it falls and its instance follows its body in the world.
  for (int k = 1; k <= 20; ++k) collisionRegistry.Update(5.0 + 0.025 * k);
  float x, y, z;
  wing.instance->GetPosition(&x, &y, &z);
  EXPECT_NEAR(p->body.position.z, z, 1e-4);
  EXPECT_LT(z, -2.4f);

  // Put back: into the car's tree where it was loaded, out of the collisions.
  collisionRegistry.ReleasePart(wing.instance);
  EXPECT_EQ(-1, wing.activeIndex);
  EXPECT_EQ(car.graphics.root.instance, wing.instance->parent);
  wing.instance->GetPosition(&x, &y, &z);
  EXPECT_NEAR(car.graphics.frontWing.position[2], z, 1e-5f);
  ComputeInstanceBounds(wing.instance, lo, hi);
  EXPECT_NEAR(-2.6f, lo[2], 1e-5f) << "the loaded pivot again";
  // Releasing a cone's instance changes nothing.
  CollisionObject &cone = Loose(COLLOBJ_CONE, 0);
  collisionRegistry.Activate(cone);
  collisionRegistry.ReleasePart(cone.instance);
  EXPECT_GE(cone.activeIndex, 0);

  // A broken-off piece goes with the car's graphics; the registry forgets it.
  ASSERT_TRUE(collisionRegistry.DetachCarPiece(COLLOBJ_PART, PieceParams{10, {1, 1, 1}, {2500, 60, 0.7f}}, 1, 0,
                                               LooseState{6.0f, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_GE(part.activeIndex, 0);
  car.graphics.Clear();
  EXPECT_EQ(nullptr, part.instance);
  EXPECT_EQ(nullptr, wheel.instance);
  EXPECT_EQ(-1, part.activeIndex);
}

// Repairs put broken-off pieces back: the front wing and a body part fly off, the pit crew's
// repairs fit them again, and their loose copies leave the world (no longer stepped, filed in no
// grid list, back in the car's tree); a repair of a piece that never came off changes nothing.
TEST_F(LooseContactsTest, RepairsTakeTheLooseCopiesOutOfTheWorld) {
  enum { FRONT_WING = 4, FIRST_BODY_PART = 6 };  // the car's piece numbers
  Vehicle &car = CarIn(1, Vector3{0, 0, 0});
  CollisionObject &wing = Loose(COLLOBJ_WING, 2 * 1 + 0);
  CollisionObject &part = Loose(COLLOBJ_PART, 8 * 1 + 0);
  const auto filed = [](const CollisionObject &o) {
    int n = 0;
    for (int c = 0; c <= SEARCH_GRID_CELLS; ++c) {
      const SearchGridCell &cell = searchGrid.Cell(c);
      for (const SearchGridList *l : {&cell.moving, &cell.resting, &cell.statics})
        for (int i = 0; i < l->count; ++i) n += l->items[i] == &o;
    }
    return n;
  };
  const auto stepped = [](const CollisionObject &o) {
    for (int i = 0; i < collisionRegistry.activeCount; ++i)
      if (collisionRegistry.active[i] == &o) return true;
    return false;
  };
  playerFile.partsDuration.value = 30.0f;
  frameClocks.gameClock = 5.0;
  struct Launch {
    int part, kind;
  } launches[] = {{FRONT_WING, PIECE_KIND_WING}, {FIRST_BODY_PART, PIECE_KIND_PART}};
  for (const Launch &x : launches) {
    PieceLaunch l = {};
    l.slotIndex = 1;
    l.part = x.part;
    l.kind = x.kind;
    l.position = Vector3{0, 0.5f, -2.4f};
    l.velocity = Vector3{0, 4, -3};
    pieceLaunches.Add(l);
    car.DetachPart(x.part);
  }
  for (int k = 0; k <= 12; ++k) collisionRegistry.Update(5.0 + 0.025 * k);
  ASSERT_TRUE(stepped(wing) && stepped(part));
  ASSERT_GT(filed(wing), 0);
  ASSERT_FALSE(car.IsPieceAttached(FRONT_WING));
  ASSERT_NE(car.graphics.root.instance, wing.instance->parent);
  const int activeBefore = collisionRegistry.activeCount;

  car.RepairFrontWing();
  EXPECT_TRUE(car.IsPieceAttached(FRONT_WING));
  EXPECT_EQ(1, car.graphics.frontWing.attached);
  EXPECT_EQ(car.graphics.root.instance, wing.instance->parent) << "on the car again";
  EXPECT_FALSE(stepped(wing));
  EXPECT_EQ(-1, wing.activeIndex);
  EXPECT_EQ(0, filed(wing));
  EXPECT_EQ(activeBefore - 1, collisionRegistry.activeCount);
  EXPECT_TRUE(stepped(part)) << "the body part still flies until the bodywork is repaired";
  float x, y, z;
  wing.instance->GetPosition(&x, &y, &z);
  EXPECT_NEAR(car.graphics.frontWing.position[2], z, 1e-5f);

  // The next steps neither move it nor refile it.
  for (int k = 13; k <= 20; ++k) collisionRegistry.Update(5.0 + 0.025 * k);
  EXPECT_EQ(0, filed(wing));
  wing.instance->GetPosition(&x, &y, &z);
  EXPECT_NEAR(car.graphics.frontWing.position[2], z, 1e-5f);

  car.RepairBodywork();
  EXPECT_TRUE(car.IsPieceAttached(FIRST_BODY_PART));
  EXPECT_EQ(car.graphics.root.instance, part.instance->parent);
  EXPECT_FALSE(stepped(part));
  EXPECT_EQ(0, filed(part));
  EXPECT_EQ(activeBefore - 2, collisionRegistry.activeCount);

  // The car has no rear wing: its repair touches no loose object.
  car.RepairRearWing();
  EXPECT_EQ(activeBefore - 2, collisionRegistry.activeCount);
}

// A reset car is whole: the wheel, the wing and the body part that flew off are back on it,
// their loose copies leave the world (not stepped, filed in no grid list, in the car's tree at
// their loaded places), a piece still waiting to be thrown off is not thrown, and another car's
// waiting piece still is.
TEST_F(LooseContactsTest, AResetCarIsWholeAndLeavesNothingOnTheTrack) {
  enum { WHEEL = 2, FRONT_WING = 4, FIRST_BODY_PART = 6 };  // the car's piece numbers
  Vehicle &car = CarIn(1, Vector3{0, 0, 0});
  Vehicle &other = CarIn(0, Vector3{10, 0, 0});
  CollisionObject &wheel = Loose(COLLOBJ_WHEEL, 4 * 1 + WHEEL);
  CollisionObject &wing = Loose(COLLOBJ_WING, 2 * 1 + 0);
  CollisionObject &part = Loose(COLLOBJ_PART, 8 * 1 + 0);
  CollisionObject &otherWing = Loose(COLLOBJ_WING, 2 * 0 + 0);
  const auto filed = [](const CollisionObject &o) {
    int n = 0;
    for (int c = 0; c <= SEARCH_GRID_CELLS; ++c) {
      const SearchGridCell &cell = searchGrid.Cell(c);
      for (const SearchGridList *l : {&cell.moving, &cell.resting, &cell.statics})
        for (int i = 0; i < l->count; ++i) n += l->items[i] == &o;
    }
    return n;
  };
  playerFile.partsDuration.value = 30.0f;
  frameClocks.gameClock = 5.0;
  const auto launch = [](int slot, int piece, int kind) {
    PieceLaunch l = {};
    l.slotIndex = slot;
    l.part = piece;
    l.kind = kind;
    l.position = Vector3{0, 0.5f, -2.4f};
    l.velocity = Vector3{0, 4, -3};
    pieceLaunches.Add(l);
  };
  const struct {
    int piece, kind;
  } flown[] = {{WHEEL, PIECE_KIND_WHEEL}, {FRONT_WING, PIECE_KIND_WING}, {FIRST_BODY_PART, PIECE_KIND_PART}};
  for (const auto &f : flown) {
    launch(1, f.piece, f.kind);
    car.DetachPart(f.piece);
  }
  for (int k = 0; k <= 12; ++k) collisionRegistry.Update(5.0 + 0.025 * k);
  for (const CollisionObject *o : {&wheel, &wing, &part}) {
    ASSERT_GE(o->activeIndex, 0);
    ASSERT_NE(car.graphics.root.instance, o->instance->parent);
  }
  // Thrown off in this step, taken in by the next: this car's reset cancels it, the other's not.
  launch(1, FIRST_BODY_PART + 1, PIECE_KIND_PART);
  launch(0, FRONT_WING, PIECE_KIND_WING);
  other.DetachPart(FRONT_WING);

  car.graphics.Reset(false);
  for (int piece = 0; piece < 14; ++piece) EXPECT_TRUE(car.IsPieceAttached(piece)) << piece;
  for (const CollisionObject *o : {&wheel, &wing, &part}) {
    EXPECT_EQ(-1, o->activeIndex);
    EXPECT_EQ(0, filed(*o));
    EXPECT_EQ(car.graphics.root.instance, o->instance->parent) << "on the car again";
  }
  EXPECT_EQ(1, car.graphics.wheels[WHEEL].tyre.attached);
  EXPECT_EQ(1, car.graphics.frontWing.attached);
  float x, y, z;
  wing.instance->GetPosition(&x, &y, &z);
  EXPECT_NEAR(car.graphics.frontWing.position[2], z, 1e-5f);
  ASSERT_EQ(1, pieceLaunches.count);
  EXPECT_EQ(0, pieceLaunches.launches[0].slotIndex);

  // The next steps throw the other car's wing and nothing of the reset car.
  for (int k = 13; k <= 20; ++k) collisionRegistry.Update(5.0 + 0.025 * k);
  EXPECT_GE(otherWing.activeIndex, 0);
  for (const CollisionObject *o : {&wheel, &wing, &part}) EXPECT_EQ(-1, o->activeIndex);
  for (int i = 0; i < collisionRegistry.activeCount; ++i) {
    int slot, piece;
    const CollisionObject *o = collisionRegistry.active[i];
    if (!CarPieceOf(o->type, o->listIndex, &slot, &piece)) continue;
    EXPECT_NE(1, slot) << "piece " << piece;
  }
}

// Ten seconds of two cars with graphics: one drives down the row of cones through the sign and
// the timing line into the wall, the other steers into it. They come apart, nothing becomes a
// non-number, the knocked cones come to rest and their records put the same cones in the same
// places on a second registry built from the same scene.
TEST_F(LooseContactsTest, TwoCarsAmongConesASignAndAWallForTenSeconds) {
  Vehicle &a = CarIn(0, Vector3{0, 0, 0});
  Vehicle &b = CarIn(1, Vector3{3.0f, 0, 0.5f});
  // A replay is recorded: every moving object's state is queued every 0.3 s. The cones'
  // records are collected as they come; the rest of the queue is dropped.
  game.replayMode = REPLAY_RECORDING;
  std::vector<PackedRecord> records;
  const auto collect = [&]() {
    outgoingRecords.Rewind();
    PackedRecord r;
    while (outgoingRecords.Pop(r))
      if (r.GetClass() == OBJECT_RECORD_CLASS && r.GetType() == COLLOBJ_CONE + 1) records.push_back(r);
    outgoingRecords.count = outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = 0;
  };
  const float lineZ = -45.0f;
  bool touchedWall = false;  // the first car's own contacts in its step
  timedCar = a.graphics.root.instance;
  const auto step = [&](float t) {
    frameClocks.gameClock = t;
    dynMan.stepInSecond = (dynMan.stepInSecond + 10) % 400;
    for (Vehicle *car : {&a, &b}) {
      if (car->gear < 1) car->RequestGear(1);
      else if (car->gear < car->forwardGears && car->engineSpeed > car->upshiftSpeed) car->RequestGear(car->gear + 1);
      car->StepDynamics(t);
    }
    collisionRegistry.Update(t);
    // Without a track's waypoints only the local player's car is tested against the scene:
    // the two cars stand in for it in their contact steps.
    for (Vehicle *car : {&a, &b}) {
      car->control = CONTROL_PLAYER;
      car->Step();
      car->control = CONTROL_AI;
      for (int i = 0; car == &a && i < contactList.count; ++i) touchedWall |= contactList.records[i].type == CONTACT_SCENE;
    }
    a.UpdateGraphicsTransform();
    b.UpdateGraphicsTransform();
    a.graphics.ApplyRootPose();
    b.graphics.ApplyRootPose();
    collisionRegistry.PostFrame(t);
    collect();
  };

  bool beforeLine = true;
  int callsBeforeLine = 0;
  float t = 0.0f;
  for (int k = 0; k < 400; ++k) {
    t += 0.025f;
    a.throttle = 0.8f;
    b.throttle = 0.8f;
    b.steering = k < 60 ? 0.15f : 0.0f;
    a.brake = b.brake = 0.0f;
    step(t);
    // On one side: the point ahead and every hull point short of the line's near face.
    Vector3 p;
    a.orientation.TransformPoint(a.position, a.pointAhead, p);
    float front = p.z;
    for (int h = 0; h < VEHICLE_HULL_POINTS; ++h) {
      a.orientation.TransformPoint(a.position, a.feelers[h], p);
      front = std::fmin(front, p.z);
    }
    if (beforeLine && front < lineZ + 0.1f) beforeLine = false;
    if (beforeLine) callsBeforeLine = timingCalls;
    for (Vehicle *car : {&a, &b})
      ASSERT_TRUE(std::isfinite(car->position.x) && std::isfinite(car->position.y) && std::isfinite(car->position.z) &&
                  std::isfinite(car->velocity.Length()) && std::isfinite(car->angularVelocity.Length()))
          << k;
  }
  EXPECT_TRUE(touchedWall);
  EXPECT_EQ(0, callsBeforeLine) << "the timing line never answers a car on one side of it";
  EXPECT_GT(timingCalls, 0) << "the car crossed the timing line";
  EXPECT_GT(a.position.z, -70.0f - 0.5f) << "the wall held the car";
  const Vector3 apart{a.position.x - b.position.x, 0, a.position.z - b.position.z};
  EXPECT_GT(apart.Length(), 1.8f) << "the cars are not inside each other";
  // A hull segment of one car crossed the other car's body.
  EXPECT_GT(a.carContactRecords + b.carContactRecords, 0) << "the cars met";

  // The cones on the car's way were knocked; standing still the cars let them come to rest.
  int knocked = 0;
  for (int n = 0; n < 3; ++n) {
    const LoosePart *p = PartOf(Loose(COLLOBJ_CONE, n));
    if (std::fabs(p->body.position.z - p->startPosition[2]) > 0.5) ++knocked;
  }
  EXPECT_GE(knocked, 2);
  // The cars leave (a pinned cone would never settle); the cones settle by themselves.
  a.SetPose(Vector3{-200, 0, 0}, Vector3{0, 0, 0});
  b.SetPose(Vector3{200, 0, 0}, Vector3{0, 0, 0});
  for (int k = 0; k < 400; ++k) {
    t += 0.025f;
    collisionRegistry.Update(t);
    collisionRegistry.PostFrame(t);
    collect();
  }
  game.replayMode = REPLAY_OFF;
  int coneCount = 0;
  CollisionObject *cones = collisionRegistry.List(COLLOBJ_CONE, &coneCount);
  for (int n = 0; n < coneCount; ++n) {
    const LoosePart *p = PartOf(cones[n]);
    if (n < 3) {
      EXPECT_LE(p->restTime, t) << "cone " << n << " came to rest";
    }
    EXPECT_EQ(0.0, p->body.velocity.Length()) << n;
    EXPECT_TRUE(FiniteD(PartOf(cones[n])->body.position));
  }
  EXPECT_EQ(0.0f, PartOf(cones[3])->body.velocity.Length() + std::fabs(PartOf(cones[3])->body.position.x + 10.0))
      << "the cone off the road was never touched";

  // Every state record queued for the cones, applied in order to a registry of the same scene.
  ASSERT_FALSE(records.empty());
  Scene *other = nullptr;
  ASSERT_EQ(0, Scene::Create(&other, "TRACK.SCN", 0)) << LastEngineMessage();
  {
    CollisionRegistry second;
    second.BuildFromScene(other, 40);
    for (const PackedRecord &rec : records) second.ApplyObjectRecord(rec);
    int count = 0;
    CollisionObject *copies = second.List(COLLOBJ_CONE, &count);
    ASSERT_EQ(coneCount, count);
    for (int n = 0; n < count; ++n) {
      const LoosePart *mine = PartOf(cones[n]), *copy = PartOf(copies[n]);
      EXPECT_NEAR(mine->body.position.x, copy->body.position.x, 1.0 / 64) << n;
      EXPECT_NEAR(mine->body.position.y, copy->body.position.y, 1.0 / 64) << n;
      EXPECT_NEAR(mine->body.position.z, copy->body.position.z, 1.0 / 64) << n;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(mine->body.orientation.m[i][j], copy->body.orientation.m[i][j], 5e-3);
    }
    second.Reset();
  }
  Scene::Destroy(other);
  // The first scene's actors and responses went with the second's teardown: none dispatches now.
  timingCalls = 0;
}

// A saved car's pieces lying off it travel in its save-state record: the wing flying at the
// time of saving comes back off the car with its body's state and its times moved to the
// resumed clock; a record without pieces leaves the car's as they are; broken values refuse it.
TEST_F(LooseContactsTest, LoosePiecesTravelInTheSaveStateRecord) {
  enum { FRONT_WING = 4 };
  CarIn(1, Vector3{0, 0, 0});
  CollisionObject &wing = Loose(COLLOBJ_WING, 2 * 1 + 0);
  CollisionObject &part = Loose(COLLOBJ_PART, 8 * 1 + 0);
  playerFile.partsDuration.value = 30.0f;
  frameClocks.gameClock = 5.0;
  ASSERT_TRUE(collisionRegistry.DetachCarPiece(COLLOBJ_WING, PieceParams{10, {1, 1, 1}, {2500, 60, 0.7f}}, 1, 0,
                                               LooseState{5.0f, {0, 1, -2.4f}, {0, 0.3f, 0}, {1, 5, -3}, {0, 2, 0}}));
  for (int k = 1; k <= 10; ++k) collisionRegistry.Update(5.0 + 0.025 * k);
  frameClocks.gameClock = 5.25;
  LoosePart *p = PartOf(wing);
  ASSERT_NE(p, nullptr);
  struct {
    Vector3d position, velocity, angularVelocity;
    Matrix3d orientation;
  } saved = {p->body.position, p->body.velocity, p->body.angularVelocity, p->body.orientation};
  const float update = p->updateTime, rest = p->restTime, expiry = p->expiryTime;
  ASSERT_LT(rest, FLT_MAX);
  ASSERT_NEAR(35.0f, expiry, 1e-4f);

  std::vector<uint8_t> block(VR_LOOSE_BYTES);
  PackLoosePieces(1, block.data());
  const auto flag = [&](int piece) {
    float f;
    memcpy(&f, block.data() + piece * VR_LOOSE_FLOATS * 4, 4);
    return f;
  };
  for (int piece = 0; piece < VR_LOOSE_PIECES; ++piece) EXPECT_EQ(piece == FRONT_WING ? 1.0f : 0.0f, flag(piece)) << piece;
  std::vector<uint8_t> record(SAVED_VEHICLE_BYTES);
  PackVehicleRecord(slots[1], record.data());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), record.begin() + VR_LOOSE)) << "at its place in the car's record";
  // The save-state fuzz target's seed of loose pieces is this block, behind the byte that
  // chooses that reader: ZEK_SEED_DIR=fuzz/corpus writes it to savestate/loose_pieces.bin.
  if (const char *seeds = getenv("ZEK_SEED_DIR")) {
    const std::string path = std::string(seeds) + "/savestate/loose_pieces.bin";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const bool written = fputc(5, f) != EOF && fwrite(block.data(), 1, block.size(), f) == block.size();
    EXPECT_TRUE(fclose(f) == 0 && written) << path;
  }

  // Back on the car, then resumed 44.75 s later.
  collisionRegistry.ReleasePart(wing.instance);
  ASSERT_EQ(0, wing.detached);
  frameClocks.gameClock = 50.0;
  ASSERT_TRUE(UnpackLoosePieces(block.data(), &slots[1]));
  EXPECT_EQ(1, wing.detached);
  EXPECT_NE(slots[1].vehicle.graphics.root.instance, wing.instance->parent) << "out of the car's tree";
  EXPECT_GE(wing.activeIndex, 0) << "stepped again";
  EXPECT_EQ(0, part.detached) << "a piece on the car stays on it";
  const RigidBody &b = p->body;
  for (const auto &[got, want] : {std::pair{b.position, saved.position}, std::pair{b.velocity, saved.velocity},
                                  std::pair{b.angularVelocity, saved.angularVelocity}}) {
    EXPECT_NEAR(want.x, got.x, 1e-4);
    EXPECT_NEAR(want.y, got.y, 1e-4);
    EXPECT_NEAR(want.z, got.z, 1e-4);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(saved.orientation.m[i][j], b.orientation.m[i][j], 1e-4);
  EXPECT_NEAR(update + 44.75f, p->updateTime, 1e-3f);
  EXPECT_NEAR(rest + 44.75f, p->restTime, 1e-3f);
  EXPECT_NEAR(expiry + 44.75f, p->expiryTime, 1e-3f);
  float x, y, z;
  wing.instance->GetPosition(&x, &y, &z);
  EXPECT_NEAR(saved.position.z, z, 1e-4);

  // Zeros (a record from before pieces were saved) change nothing; broken values are refused,
  // checked alone or applied.
  const Vector3d before = b.position;
  const std::vector<uint8_t> zeros(VR_LOOSE_BYTES, 0);
  EXPECT_TRUE(UnpackLoosePieces(zeros.data(), &slots[1]));
  EXPECT_EQ(1, wing.detached);
  EXPECT_EQ(before.z, p->body.position.z);
  const float nan = std::nanf(""), inf = INFINITY;
  struct Broken {
    const char *what;
    int floatIndex;  // within the wing's place
    float value;
  } broken[] = {{"a flag of 2", 0, 2.0f}, {"a flag of 0.5", 0, 0.5f}, {"a position not a number", 4, nan},
                {"an infinite velocity", 11, inf}, {"an infinite update time", 1, -inf}};
  for (const Broken &c : broken) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = block;
    memcpy(bad.data() + (int(FRONT_WING) * int(VR_LOOSE_FLOATS) + c.floatIndex) * 4, &c.value, 4);
    EXPECT_FALSE(UnpackLoosePieces(bad.data(), nullptr));
    EXPECT_FALSE(UnpackLoosePieces(bad.data(), &slots[1]));
    std::vector<uint8_t> carRecord = record;
    std::copy(bad.begin(), bad.end(), carRecord.begin() + VR_LOOSE);
    EXPECT_FALSE(UnpackVehicleRecord(carRecord.data(), nullptr));
  }
  EXPECT_EQ(before.z, p->body.position.z);
  frameClocks.gameClock = 0.0;
}

}  // namespace
