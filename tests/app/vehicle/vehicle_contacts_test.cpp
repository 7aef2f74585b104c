// Car contacts of the 40 Hz step: two built cars in slots, each with a box for its scene
// instance, filed in an unsized search grid (one cell holds everything), run into each other;
// the shared contact list; immovable cars.
#include <cmath>
#include <fstream>
#include <new>

#include "engine/scene/collision.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "tests/engine/scene/scene_helpers.h"

#include "tests/app/vehicle/passing_events.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "presentation/specialfx.h"
#include "sound/audiosample.h"
#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
#include "sound/wavfile.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class VehicleContactsTest : public SimCarTest {
protected:
  static inline Engine *engine = nullptr;
  static inline Scene *scene = nullptr;  // the cars' instances

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    FreshSlots();
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
    ASSERT_EQ(0, CreateEngine(&engine, settings));
    const std::vector<uint8_t> box = BoxFile("BOXMAT");  // x -1..1, y 0..1, z -2..2
    std::ofstream("BOX.VMH", std::ios::binary).write(reinterpret_cast<const char *>(box.data()), box.size());
    scene = new Scene;
    collisionRegistry.BuildFromScene(nullptr, 40);
  }
  void TearDown() override {
    collisionRegistry.Reset();
    searchGrid.ClearMoving();
    FreshSlots();
    delete scene;
    scene = nullptr;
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
  // A built car in a slot, on the ground at where, facing -z (or +z when turned), at rest. Its
  // scene instance is the box: 2 m wide, 4 m long, 1 m high, as the car's body is.
  static Vehicle &CarIn(int slot, const Vector3 &where, bool turned = false) {
    Vehicle &car = slots[slot].vehicle;
    car.control = CONTROL_AI;
    const float body[6] = {-1.0f, 0.0f, -2.0f, 1.0f, 1.0f, 2.0f};
    for (int k = 0; k < 6; ++k) car.shape.rootBounds[k] = body[k];
    EXPECT_EQ(0, Build(car));
    char name[16];
    snprintf(name, sizeof name, "CAR%d", slot);
    Instance *root = nullptr;
    EXPECT_EQ(0, scene->LoadInstance(&root, name, "BOX.VMH", nullptr, INSTANCE_MOVABLE));
    car.graphics.root.instance = root;
    car.SetPose(where, Vector3{0, turned ? float(M_PI) : 0.0f, 0});
    car.PlaceOnGround();
    car.pointAheadWorld = car.position;  // as the last step left it
    Show(car);
    return car;
  }
  // The car's instance where the car is, as the frame update places it.
  static void Show(Vehicle &car) {
    car.UpdateGraphicsTransform();
    car.graphics.ApplyRootPose();
  }
  // One 40 Hz step of the given cars as the dynamics manager runs it, their instances placed
  // where the cars stand.
  static void StepAll(std::initializer_list<Vehicle *> cars, bool dynamics = true) {
    const double t = (*cars.begin())->time + 0.025;
    frameClocks.gameClock = t;
    if (dynamics)
      for (Vehicle *c : cars) c->StepDynamics(t);
    collisionRegistry.Update(t);
    for (Vehicle *c : cars) Show(*c);
    for (Vehicle *c : cars) c->Step();
  }
  static Vector3 Momentum(const Vehicle &a, const Vehicle &b) {
    return Vector3{a.totalMass * a.velocity.x + b.totalMass * b.velocity.x,
                   a.totalMass * a.velocity.y + b.totalMass * b.velocity.y,
                   a.totalMass * a.velocity.z + b.totalMass * b.velocity.z};
  }
  static float Gap(const Vehicle &a, const Vehicle &b) {
    const Vector3 d{a.position.x - b.position.x, a.position.y - b.position.y, a.position.z - b.position.z};
    return d.Length();
  }
  static float BodyLength(const Vehicle &v) {
    float lo = 0, hi = 0;
    for (int k = 0; k < VEHICLE_HULL_POINTS; ++k) lo = std::fmin(lo, v.feelers[k].z), hi = std::fmax(hi, v.feelers[k].z);
    return hi - lo;
  }
};

// One contact step between two overlapping cars closing at 10 m/s: equal and opposite impulses,
// so the momentum of the pair stays; the cars are pushed apart and stop closing.
TEST_F(VehicleContactsTest, ClosingCarsExchangeAnImpulseAndKeepTheirMomentum) {
  Vehicle &a = CarIn(0, Vector3{0, 0, 0});
  Vehicle &b = CarIn(1, Vector3{0.3f, 0, -BodyLength(a) + 0.2f});
  a.SetForwardSpeed(10.0f);
  b.SetForwardSpeed(0.0f);
  const Vector3 before = Momentum(a, b);
  const float gapBefore = Gap(a, b);
  StepAll({&a, &b}, false);
  ASSERT_GT(contactList.count, 0);
  const Vector3 after = Momentum(a, b);
  const float scale = a.totalMass * 10.0f;
  EXPECT_NEAR(before.x, after.x, 1e-3f * scale);
  EXPECT_NEAR(before.y, after.y, 1e-3f * scale);
  EXPECT_NEAR(before.z, after.z, 1e-3f * scale);
  EXPECT_GT(a.velocity.z, -10.0f);  // the runner was slowed
  EXPECT_LT(b.velocity.z, -0.5f);   // and the car ahead pushed on
  EXPECT_GT(Gap(a, b), gapBefore);  // and the two were separated
  // Approaching no more along the line between them.
  const Vector3 d{b.position.x - a.position.x, 0, b.position.z - a.position.z};
  EXPECT_LE((a.velocity.x - b.velocity.x) * d.x + (a.velocity.z - b.velocity.z) * d.z, 1e-3f);
}

// A car meets the other car's body where its hull segments cross it: each contact lies on the
// rear face of the car ahead, names that car and pushes back along its face and the line
// between them. A car whose body has no scene instance is not met at all.
TEST_F(VehicleContactsTest, AHullSegmentMeetsTheOtherCarsBody) {
  Vehicle &a = CarIn(0, Vector3{0, 0, 0});
  Vehicle &b = CarIn(1, Vector3{0.3f, 0, -BodyLength(a) + 0.2f});
  // The box reaches 2 m behind the instance's origin, which stands at the body offset.
  const float rearFace = b.position.z + b.shape.bodyOffset[2] + 2.0f;
  collisionRegistry.Update(0.025);
  a.Step();
  ASSERT_GT(contactList.count, 0);
  for (int i = 0; i < contactList.count; ++i) {
    const VehicleContact &c = contactList.records[i];
    SCOPED_TRACE(c.point);
    EXPECT_EQ(CONTACT_CAR, c.type);
    EXPECT_EQ(&b, c.object);
    EXPECT_NEAR(rearFace, c.position.z, 1e-3f);
    EXPECT_GT(c.penetration, 0.0f);
    EXPECT_LT(c.penetration, 0.25f);
    EXPECT_GT(c.normal.z, 0.9f);  // back towards the runner
  }
  // Without its instance the car ahead is not there for the runner.
  b.graphics.root.instance = nullptr;
  collisionRegistry.Update(0.05);
  a.Step();
  EXPECT_EQ(0, contactList.count);
}

// Driven end to end: one car runs into the back of a standing one for three seconds; the cars
// never stay inside each other, nothing becomes a non-number and the front car was shoved.
TEST_F(VehicleContactsTest, CarDrivenIntoAnotherPushesItAndStaysOutOfIt) {
  Vehicle &a = CarIn(0, Vector3{0, 0, 0});
  Vehicle &b = CarIn(1, Vector3{0, 0, -12.0f});
  a.StartEngine(1);
  a.SetForwardSpeed(15.0f);
  const float length = BodyLength(a);
  bool touched = false;
  float closest = 1e9f;
  for (int k = 0; k < 120; ++k) {
    a.throttle = 0.6f;
    StepAll({&a, &b});
    touched = touched || contactList.count > 0;
    closest = std::fmin(closest, Gap(a, b));
    ASSERT_TRUE(Finite(a.position) && Finite(b.position) && Finite(a.velocity) && Finite(b.velocity)) << k;
  }
  EXPECT_TRUE(touched);
  EXPECT_GT(closest, 0.8f * length);
  EXPECT_LT(b.position.z, -13.0f);  // pushed forwards from where it stood
}

// Immovable parties: a car standing in its box is neither pushed nor moved and the other car
// takes the whole separation; the safety car against a car in its box gets no impulse at all.
TEST_F(VehicleContactsTest, ImmovableCarsAreNotPushed) {
  struct Case {
    int slotA;
    bool aInBox, bInBox;
  } cases[] = {
      {0, false, true},                // a runs into a car standing in its box
      {SAFETY_CAR_SLOT, false, true},  // the safety car against a car in its box: impulse 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slotA);
    FreshSlots();
    collisionRegistry.BuildFromScene(nullptr, 40);
    Vehicle &a = CarIn(c.slotA, Vector3{0, 0, 0});
    Vehicle &b = CarIn(1, Vector3{0.3f, 0, -BodyLength(a) + 0.2f});
    if (c.bInBox) b.pitAction.state = PIT_IN_BOX;
    a.SetForwardSpeed(10.0f);
    const Vector3 bWas = b.position, aWas = a.position;
    const float gap = Gap(a, b);
    StepAll({&a, &b}, false);
    ASSERT_GT(contactList.count, 0);
    EXPECT_EQ(bWas.x, b.position.x);
    EXPECT_EQ(bWas.z, b.position.z);
    EXPECT_EQ(0.0f, b.velocity.Length());
    EXPECT_TRUE(Finite(a.velocity) && Finite(a.position));
    if (c.slotA == SAFETY_CAR_SLOT) {
      for (int i = 0; i < contactList.count; ++i) EXPECT_EQ(0.0f, contactList.records[i].magnitude);
      EXPECT_EQ(aWas.x, a.position.x);  // neither party may move
      EXPECT_NEAR(-10.0f, a.velocity.z, 1e-4f);
    } else {
      EXPECT_GT(Gap(a, b), gap);          // the runner took the whole separation
      EXPECT_GT(a.velocity.z, -1.0f);     // and stopped against the standing car
    }
  }
}

// A car sliding sideways into a wall (a static box of the scene) in a frame that holds many
// steps, under "framestep" and in a slow frame in real time alike: its root instance takes the
// car's pose in the step, its hull segments cross the wall's face, the impulse stops it and the
// displacement puts it back outside.
TEST_F(VehicleContactsTest, CarAgainstAWallIsStoppedAndPushedOut) {
  const double savedFrame = frameClocks.gameFrameTime;
  for (const double fixedStep : {0.5, 0.0}) {
    SCOPED_TRACE(fixedStep > 0.0 ? "fixed step" : "slow frame in real time");
    if (fixedStep == 0.0) {
      TearDown();
      SetUp();
    }
    Instance *wall = nullptr;
    ASSERT_EQ(0, scene->LoadInstance(&wall, "WALL", "BOX.VMH", nullptr, 0));
    wall->SetMeshFlag(true, 0);
    Vehicle &car = CarIn(0, Vector3{1.5f, 0, 0});  // its left side 0.5 m inside the wall
    searchGrid.InitFromScene(scene);
    collisionRegistry.BuildFromScene(scene, 40);
    ASSERT_EQ(1, collisionRegistry.Count(COLLOBJ_STATIC));
    car.control = CONTROL_PLAYER;  // always tested against the scene (no high-detail model here)
    for (float &o : car.shape.bodyOffset) o = 0.0f;
    Instance *root = car.graphics.root.instance;
    root->SetPositionOrientation(0, 0, 0, 0, 0, 0);  // at the origin: only the step can place it
    car.SetVelocity(Vector3{-3.0f, 0, 0});
    frameClocks.frameStep = fixedStep;
    frameClocks.gameFrameTime = 0.5;
    const float x0 = car.position.x;
    frameClocks.gameClock = car.time + 0.025;
    collisionRegistry.Update(frameClocks.gameClock);
    car.Step();
    frameClocks.frameStep = 0.0;
    frameClocks.gameFrameTime = savedFrame;
    ASSERT_GT(contactList.count, 0);
    for (int i = 0; i < contactList.count; ++i) {
      EXPECT_EQ(CONTACT_SCENE, contactList.records[i].type);
      EXPECT_NEAR(1.0f, contactList.records[i].normal.x, 1e-5f);  // the wall's +x face
    }
    EXPECT_GT(car.velocity.x, -1.0f);  // most of the speed into the wall taken away
    EXPECT_GT(car.position.x, x0);
    EXPECT_TRUE(Finite(car.velocity) && Finite(car.angularVelocity));
    // A few more steps in place and no point of the car is left inside the wall.
    for (int k = 0; k < 10; ++k) {
      car.UpdateGraphicsTransform();
      car.graphics.ApplyRootPose();
      StepAll({&car}, false);
    }
    EXPECT_EQ(0, contactList.count);
    EXPECT_GE(car.position.x - 1.0f, 1.0f - 1e-3f);
    collisionRegistry.Reset();
    searchGrid.Clear();
  }
}

// A car pressed against a wall whose surface makes sparks scrapes it: the step writes the
// scrape into the car's sound, and the frame's sound update plays the scraping sample there, the
// harder the contact the louder. A wall without sparks, or no wall, gives no scrape, and a step
// without the contact clears the last one.
TEST_F(VehicleContactsTest, ScrapingAlongASparkingWallIsHeard) {
  Instance *wall = nullptr;
  ASSERT_EQ(0, scene->LoadInstance(&wall, "WALL", "BOX.VMH", nullptr, 0));
  wall->SetMeshFlag(true, 0);
  Material *material = FindMaterial("BOXMAT", nullptr, false);
  ASSERT_NE(material, nullptr);
  SurfaceEffect surface;
  material->SetStageSurface(reinterpret_cast<Surface *>(&surface), 0);
  Vehicle &car = CarIn(0, Vector3{1.5f, 0, 0});
  searchGrid.InitFromScene(scene);
  collisionRegistry.BuildFromScene(scene, 40);
  car.control = CONTROL_PLAYER;
  for (float &o : car.shape.bodyOffset) o = 0.0f;

  std::vector<uint8_t> wav(WAV_HEADER_SIZE + 2 * 2205);
  BuildToneWav(wav.data(), 441.0, 22050, 2205, 0.5, 1, 16);
  std::ofstream("scrape.wav", std::ios::binary).write(reinterpret_cast<const char *>(wav.data()), wav.size());
  MixerAudioDevice device;
  device.SetNullOutput("mix.wav", 0);
  ASSERT_EQ(0, device.Open(nullptr));
  device.SetMasterVolume(1.0f);
  SoundFileRef ref;
  ref.Set("scrape.wav", -1, -1, false);
  AudioSample *sample = device.CreateSample(&ref, 1, 0);
  ASSERT_EQ(0, sample->Load());
  car.sound.sets[SOUND_SET_OUTSIDE].samples[SOUND_SCRAPING] = sample;
  car.sound.volumeRatio = 1.0f;

  struct Case {
    float x, into, along;  // where the car stands, its speed into the wall and along it
    bool sparks, scrape;
  } cases[] = {
      {1.5f, 1.0f, 5.0f, true, true}, {1.5f, 2.0f, 5.0f, true, true}, {1.5f, 4.0f, 5.0f, true, true},
      {1.5f, 4.0f, 5.0f, false, false}, {6.0f, 4.0f, 5.0f, true, false},
  };
  float last = 0.0f;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.into << " " << c.sparks);
    surface.sparks = c.sparks ? 1 : 0;
    car.SetPose(Vector3{c.x, 0, 0}, Vector3{0, 0, 0});
    car.PlaceOnGround();
    car.pointAheadWorld = car.position;
    car.SetVelocity(Vector3{-c.into, 0, -c.along});
    Show(car);
    frameClocks.gameClock = car.time + 0.025;
    collisionRegistry.Update(frameClocks.gameClock);
    car.Step();
    car.sound.Update();
    if (!c.scrape) {
      EXPECT_EQ(0.0f, car.sound.scrapeVolume);
      EXPECT_EQ(1.0f, car.sound.scrapePitch);
      EXPECT_EQ(nullptr, sample->voice);
      continue;
    }
    ASSERT_GT(contactList.count, 0);
    EXPECT_GT(car.sound.scrapeVolume, last) << "a harder contact scrapes louder";
    EXPECT_LE(car.sound.scrapeVolume, 1.0f);
    last = car.sound.scrapeVolume;
    EXPECT_EQ(car.shakeLevel, car.sound.scrapeVolume);
    EXPECT_GT(car.sound.scrapePitch, 0.875f);
    EXPECT_LT(car.sound.scrapePoint.x, 0.0f) << "on the car's left, against the wall";
    ASSERT_NE(nullptr, sample->voice);
    EXPECT_NEAR(sample->gain, car.sound.scrapeVolume * playerFile.soundFXVolume.value, 1e-5f);
    EXPECT_NEAR(sample->pitchFactor, car.sound.scrapePitch, 1e-5f);
  }
  EXPECT_GT(last, 0.5f);
  car.sound.sets[SOUND_SET_OUTSIDE].samples[SOUND_SCRAPING] = nullptr;
  delete sample;
  device.Close();
  material->SetStageSurface(nullptr, 0);
  collisionRegistry.Reset();
  searchGrid.Clear();
}

// Two computer cars are only tested on the steps of their contact interval; a car of the
// player meets a computer car at every step.
TEST_F(VehicleContactsTest, ComputerCarsMeetOnlyOnTheirContactInterval) {
  struct Case {
    int interval, step;
    bool player;
    bool contact;
  } cases[] = {
      {130, 5, false, false}, {130, 260, false, true}, {10, 30, false, true}, {130, 5, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " " << c.step << " " << c.player);
    FreshSlots();
    collisionRegistry.BuildFromScene(nullptr, 40);
    collisionRegistry.aiContactInterval = c.interval;
    Vehicle &a = CarIn(0, Vector3{0, 0, 0});
    Vehicle &b = CarIn(1, Vector3{0.3f, 0, -BodyLength(a) + 0.2f});
    a.SetForwardSpeed(10.0f);
    dynMan.stepInSecond = c.step;
    collisionRegistry.Update(0.025);
    if (c.player) a.control = CONTROL_PLAYER;
    a.Step();
    a.control = CONTROL_AI;
    int cars = 0;
    for (int i = 0; i < contactList.count; ++i) cars += contactList.records[i].type == CONTACT_CAR;
    EXPECT_EQ(c.contact, cars > 0);
    (void)b;
  }
  dynMan.stepInSecond = 0;
}

// Contact sounds: the sample and level by kind and severity, played and queued as a sound
// record; a car hit of exactly 1000 N s is silent.
TEST_F(VehicleContactsTest, ContactsSoundByKindAndSeverity) {
  Vehicle &car = CarIn(3, Vector3{0, 0, 0});
  struct Case {
    int type;
    float severity;
    int lowest, highest;  // -1: no sound
    float level;
  } cases[] = {
      {CONTACT_CAR, 1000.0f, -1, -1, 0.0f},   {CONTACT_CAR, 1030.0f, -1, -1, 0.0f},
      {CONTACT_CAR, 3000.0f, 48, 49, 0.5f},   {CONTACT_CAR, 9000.0f, 49, 50, 1.0f},
      {COLLOBJ_CONE, 0.5f, 51, 51, 0.5f},     {COLLOBJ_SIGN, 20.0f, 51, 51, 1.0f},
      {CONTACT_SCENE, 5000.0f, 44, 45, 1.0f},  // no surface record: 41, raised by 3 (+1)
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.severity);
    outgoingRecords.DispatchAll();
    VehicleContact k = {};
    k.point = 12;
    k.type = c.type;
    k.contactPoint = car.position;
    car.ContactEffects(k, c.severity);
    outgoingRecords.Rewind();
    PackedRecord r;
    int sounds = 0;
    while (outgoingRecords.Pop(r)) {
      if (r.GetClass() != RECORD_SOUND) continue;
      ++sounds;
      EXPECT_EQ(0, r.GetType());
      EXPECT_EQ(3, r.GetLength());
      EXPECT_EQ(3, r.GetOwner());
      EXPECT_EQ(DELIVERY_LOCAL, r.GetDelivery());
      float pitch, volume;
      int priority, sample;
      PackedSound::Unpack(r.payload, pitch, volume, priority, sample);
      EXPECT_GE(sample, c.lowest);
      EXPECT_LE(sample, c.highest);
      EXPECT_EQ(2, priority);
      EXPECT_NEAR(c.level, volume, 1.0f / 31);
      EXPECT_NEAR(1.0f, pitch, 0.01f);
    }
    EXPECT_EQ(c.lowest < 0 ? 0 : 1, sounds);
  }
  outgoingRecords.DispatchAll();
}

// A contact sound is not started again in a frame whose request of the same sample is louder:
// the softer knock is neither played nor recorded; an equal or harder one is, and after the
// frame's sound update the sample may start softly again.
TEST_F(VehicleContactsTest, AContactSoundDoesNotCutShortALouderOne) {
  Vehicle &car = CarIn(3, Vector3{0, 0, 0});
  const auto savedLink = Sound::links.vehicleSounds;
  Sound::links.vehicleSounds = nullptr;
  car.sound.Load(3);
  EXPECT_EQ(&UpdateVehicleSounds, Sound::links.vehicleSounds) << "a loaded car's sounds are updated every frame";
  const auto knock = [&](float severity) {
    outgoingRecords.DispatchAll();
    VehicleContact k = {};
    k.point = 12;
    k.type = COLLOBJ_CONE;  // sample 51 at a level of the severity itself
    k.contactPoint = car.position;
    car.ContactEffects(k, severity);
    outgoingRecords.Rewind();
    PackedRecord r;
    int sounds = 0;
    while (outgoingRecords.Pop(r)) sounds += r.GetClass() == RECORD_SOUND;
    return sounds;
  };
  struct Case {
    float severity;
    int records;
    float requested;  // sample 51's request afterwards
  } frame[] = {{0.6f, 1, 0.6f}, {0.3f, 0, 0.6f}, {0.6f, 1, 0.6f}, {0.9f, 1, 0.9f}, {0.005f, 0, 0.9f}};
  // A computer car is heard at the "Other Volume Ratio" its sounds were loaded with.
  const float ratio = car.sound.volumeRatio;
  EXPECT_FLOAT_EQ(ratio, playerFile.otherVolumeRatio.value);
  for (const Case &c : frame) {
    SCOPED_TRACE(c.severity);
    EXPECT_EQ(c.records, knock(c.severity));
    EXPECT_FLOAT_EQ(c.requested * ratio, car.sound.GetRequestedVolume(51));
  }
  EXPECT_EQ(0.0f, car.sound.GetRequestedVolume(50)) << "another sample is not requested";
  // The sound manager hands the frame's requests over; the next frame starts afresh.
  UpdateVehicleSounds(false);
  EXPECT_EQ(0.0f, car.sound.GetRequestedVolume(51));
  EXPECT_EQ(1, knock(0.3f));
  EXPECT_FLOAT_EQ(0.3f * ratio, car.sound.GetRequestedVolume(51));
  // The player's own car asks with a higher priority, at most 3.
  car.control = CONTROL_PLAYER;
  car.sound.Trigger(46, 2, 0.5f, 1.0f);
  car.sound.Trigger(47, 3, 0.5f, 1.0f);
  car.sound.Trigger(VEHICLE_SOUND_SAMPLES, 2, 0.5f, 1.0f);  // no such sample: ignored
  EXPECT_EQ(3, car.sound.requests[46].priority);
  EXPECT_EQ(3, car.sound.requests[47].priority);
  car.control = CONTROL_AI;
  UpdateVehicleSounds(true);
  EXPECT_EQ(0.0f, car.sound.GetRequestedVolume(46));
  Sound::links.vehicleSounds = savedLink;
  outgoingRecords.DispatchAll();
}

// A remote car's received state takes the contact too: its velocity the impulse, its position
// the displacement.
TEST_F(VehicleContactsTest, ARemoteCarsReceivedStateFollowsItsContacts) {
  Vehicle &car = CarIn(2, Vector3{0, 0, 0});
  car.control = CONTROL_REMOTE;
  car.remoteVelocity = Vector3{0, 0, -5};
  car.remotePosition = car.position;
  VehicleContact k = {};
  k.magnitude = 2.0f * car.totalMass;
  k.direction = Vector3{1, 0, 0};
  k.contactPoint = car.position;
  car.ApplyContact(k, true);
  EXPECT_NEAR(2.0f, car.remoteVelocity.x, 1e-4f);
  EXPECT_NEAR(-5.0f, car.remoteVelocity.z, 1e-6f);
  const Vector3 was = car.remotePosition;
  car.Displace(0.25f, Vector3{0, 0, 1});
  EXPECT_NEAR(was.z + 0.25f, car.remotePosition.z, 1e-6f);
  car.control = CONTROL_AI;
}

// Hull points 10 and 11 lie on the rear wing of a car that has one: without it they touch nothing.
TEST_F(VehicleContactsTest, WingHullPointsOnlyWithTheWingOn) {
  Vehicle &car = CarIn(0, Vector3{0, 0, 0});
  car.wingFeeler = 1;
  EXPECT_TRUE(car.HullPointInUse(10));
  car.DetachPart(5);
  EXPECT_FALSE(car.HullPointInUse(10));
  EXPECT_FALSE(car.HullPointInUse(11));
  EXPECT_TRUE(car.HullPointInUse(9));
  car.wingFeeler = 0;
  EXPECT_TRUE(car.HullPointInUse(11)) << "a car whose top feelers are not on its wing";
}

// A contact effect starts just inside the touched point, placed with the car's graphics, and
// moves with the car; along a wall (kinds 9 and 10) it does not fly into the wall.
TEST_F(VehicleContactsTest, ContactEffectsMoveWithTheCarAndAlongWalls) {
  struct Bursts : PassingEvents {
    ContactEffect heard = {};
    int calls = 0;
    void ContactBurst(const ContactEffect &e) override {
      heard = e;
      ++calls;
      PassingEvents::ContactBurst(e);
    }
  } bursts;
  const ContactEffect &heard = bursts.heard;
  Vehicle car;
  car.view.rootPosition = Vector3{10, 1, 20};
  car.graphics.bodyTint = 0xFF112233u;
  car.sound.carVelocity = Vector3{3, 0, -4};
  const float point[3] = {1, 0.5f, -2}, impact[3] = {0, 3, 4}, normal[3] = {1, 0, 0};
  struct Case {
    int kind;
    float vx;
  } cases[] = {{7, 3.0f}, {9, 0.0f}, {10, 0.0f}};
  for (const Case &c : cases) {
    const ContactEffect e = SpawnContactEffect(car, point, impact, normal, 12.5f, c.kind);
    EXPECT_NEAR(10.9f, e.point[0], 1e-5f);
    EXPECT_NEAR(1.45f, e.point[1], 1e-5f);
    EXPECT_NEAR(18.2f, e.point[2], 1e-5f);
    EXPECT_NEAR(c.vx, e.velocity[0], 1e-6f) << c.kind;
    EXPECT_NEAR(-4.0f, e.velocity[2], 1e-6f);
    EXPECT_FLOAT_EQ(5.5f, e.speed);
    EXPECT_EQ(12.5f, e.time);
    EXPECT_EQ(0xFF112233u, e.colour);
    EXPECT_EQ(e.velocity[0], heard.velocity[0]);
  }
  EXPECT_EQ(3, bursts.calls);
}

// The one list of 32: further contacts overwrite the last record and the count stays 32.
TEST(ContactListTest, FullListOverwritesTheLastRecord) {
  contactList.count = 0;
  for (int i = 0; i < 40; ++i) contactList.Take().point = i;
  EXPECT_EQ(CONTACT_LIST_SIZE, contactList.count);
  EXPECT_EQ(30, contactList.records[30].point);
  EXPECT_EQ(39, contactList.records[31].point);
  contactList.count = 0;
}

}  // namespace
