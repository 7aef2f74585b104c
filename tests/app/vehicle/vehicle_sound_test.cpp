// The cars' sounds: the sound file's engine blocks, the requests a frame makes (surfaces,
// transmission, brakes, splutters and backfires, wind, rain, starter, fire), the shift and
// backfire records, and the engine mix on a device whose output goes to a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "physics/hdvehicle.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "shell/random.h"
#include "sound/audiosample.h"
#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
#include "sound/wavfile.h"
#include "tests/app/vehicle/slots_fixture.h"
#include "tests/test_files.h"
#include "vehicle/htree.h"
#include "vehicle/vehicle.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/vehiclesound.h"

using namespace ktrn;

namespace {

const float kSoundRpm = 0.10471975511965977f;

class VehicleSoundTest : public SlotsTest {
protected:
  RandomSource savedRandom;
  void SetUp() override {
    SlotsTest::SetUp();
    savedRandom = randomSource;
    ResetVehicleSoundDistances();
  }
  void TearDown() override {
    randomSource = savedRandom;
    weather.conditions.rainIntensity = 0.0f;
    playerFile.alwaysExternalEngineSounds.value = 0;
    SlotsTest::TearDown();
  }
  // A car in the slot under the control, its sound object owned by the slot.
  static Vehicle &Car(int slot, int control) {
    Vehicle &v = slots[slot].vehicle;
    v.control = control;
    v.sound.ownerSlot = slot;
    v.sound.volumeRatio = 1.0f;
    slots[slot].flags |= SLOT_VISIBLE;
    return v;
  }
  static float Requested(const Vehicle &v, int sample) { return v.sound.GetRequestedVolume(sample); }
};

TEST_F(VehicleSoundTest, TheLocalPlayersCarIsHeardFirstAndOtherNumbersAreIgnored) {
  struct Case {
    int control, asked, priority;
  } cases[] = {{CONTROL_PLAYER, 1, 2}, {CONTROL_AI, 1, 1}, {CONTROL_REPLAY, 1, 1}, {CONTROL_PLAYER, 3, 3}, {CONTROL_AI, -2, 0}};
  for (const Case &c : cases) {
    Vehicle &v = Car(2, c.control);
    v.sound.Trigger(24, c.asked, 0.5f, 1.2f);
    EXPECT_EQ(v.sound.requests[24].priority, c.priority) << c.control << " " << c.asked;
  }
  Vehicle &v = Car(2, CONTROL_AI);
  v.sound.volumeRatio = 0.5f;
  v.sound.Trigger(59, 1, 1.0f, 1.0f);
  v.sound.Trigger(-1, 1, 1.0f, 1.0f);
  v.sound.TriggerAt(70, 1, 1.0f, 1.0f, Vector3{0, 0, 0});
  v.sound.Trigger(40, 1, 0.8f, 1.0f);
  EXPECT_FLOAT_EQ(Requested(v, 40), 0.4f);
  EXPECT_EQ(Requested(v, 59), 0.0f);
}

TEST_F(VehicleSoundTest, EngineBlockHeadersFillTheGroupsTheyName) {
  // Groups: inside coast, inside power, outside coast, outside power.
  struct Case {
    const char *key;
    bool groups[4];
  } cases[] = {
      {"EngineRPM", {1, 1, 1, 1}},           {"EngineRPMPower", {0, 1, 0, 1}},
      {"EngineRPMSound", {0, 1, 0, 1}},      {"EngineRPMPowerInside", {0, 1, 0, 0}},
      {"EngineRPMSoundOutside", {0, 0, 0, 1}}, {"EngineRPMCoast", {1, 0, 1, 0}},
      {"EngineRPMCoastInside", {1, 0, 0, 0}}, {"EngineRPMCoastOutside", {0, 0, 1, 0}},
      {"EngineRPMInside", {1, 1, 0, 0}},     {"EngineRPMOutside", {0, 0, 1, 1}},
  };
  for (const Case &c : cases) {
    VehicleSoundFile f;
    f.Defaults();
    const std::string text = std::string(c.key) + "=2 // third entry\n{\n  MinimumRPM=1000\n  MaximumRPM=3000\n  NaturalRPM=2000\n}\n";
    ReadVehicleSoundText(text.data(), int(text.size()), f, "test");
    const EngineSoundGroup *g[4] = {&f.values.sets[0].coast, &f.values.sets[0].power, &f.values.sets[1].coast,
                                    &f.values.sets[1].power};
    for (int k = 0; k < 4; ++k) {
      const EngineSoundEntry &e = g[k]->entries[2];
      EXPECT_FLOAT_EQ(e.minSpeed, c.groups[k] ? 1000.0f * kSoundRpm : 0.0f) << c.key << " group " << k;
      EXPECT_FLOAT_EQ(e.maxSpeed, c.groups[k] ? 3000.0f * kSoundRpm : 0.0f) << c.key << " group " << k;
      EXPECT_FLOAT_EQ(e.inverseNatural, c.groups[k] ? 1.0f / (2000.0f * kSoundRpm) : 0.0f) << c.key << " group " << k;
      EXPECT_EQ(g[k]->entries[1].maxSpeed, 0.0f);
    }
  }
}

// A load band read falling or flat becomes a rising one at its middle, at any size; a brake band
// that no longer rises once scaled to speeds is not taken.
TEST_F(VehicleSoundTest, BandsThatDoNotRiseAreMadeToRiseOrRefused) {
  for (const char *line : {"EngineLoadBlendInside=(0.7, 0.3)", "EngineLoadBlendInside=(1121489295.5, 0.5)",
                           "EngineLoadBlendInside=(3e38, 3e38)", "EngineLoadBlendInside=(2, 2)"}) {
    SCOPED_TRACE(line);
    VehicleSoundFile f;
    f.Defaults();
    const std::string text = std::string(line) + "\nBrakeBlendSpeeds=(3e38, 3.4e38)\n";
    ReadVehicleSoundText(text.data(), int(text.size()), f, "test");
    const SoundBand &load = f.values.sets[0].load;
    EXPECT_LT(load.low, load.high);
    EXPECT_TRUE(std::isfinite(load.low) && std::isfinite(load.high) && std::isfinite(load.inverse));
    VehicleSoundFile defaults;
    defaults.Defaults();
    EXPECT_EQ(f.values.brakeBlend.low, defaults.values.brakeBlend.low);
    EXPECT_EQ(f.values.brakeBlend.high, defaults.values.brakeBlend.high);
  }
}

// Surfaces: asphalt (road 18, skid 35), a rumble strip (23, 35) and grass (20, 37).
class SurfaceSounds : public VehicleSoundTest {
protected:
  SurfaceEffect asphalt, rumble, grass;
  HTreeLeaf leaves[3] = {};
  void SetUp() override {
    VehicleSoundTest::SetUp();
    SurfaceEffect *kinds[3] = {&asphalt, &rumble, &grass};
    const int sounds[3][2] = {{18, 35}, {23, 35}, {20, 37}};
    for (int i = 0; i < 3; ++i) {
      SurfaceEffect *s = kinds[i];
      s->sounds[0] = sounds[i][0];
      s->sounds[1] = sounds[i][1];
      s->sounds[2] = -1;
      leaves[i].surface = s;
    }
  }
  // An AI car at 20 m/s with its wheels on the leaves (0 asphalt, 1 rumble, 2 grass).
  Vehicle &Rolling(std::initializer_list<int> under) {
    Vehicle &v = Car(3, CONTROL_AI);
    v.velocity = Vector3{0.0f, 0.0f, -20.0f};
    int i = 0;
    for (int k : under) {
      VehicleWheel &w = v.wheels[i];
      w.leaf = &leaves[k];
      w.gripCapacity = 1000.0f;
      w.usage = 1.0f;
      w.sliding = 0.0f;
      w.worldPosition = Vector3{float(i), 0.0f, 0.0f};
      ++i;
    }
    return v;
  }
};

TEST_F(SurfaceSounds, EachSurfaceIsHeardOnceAndARumbleStripAtAnEighth) {
  // min(20, 32) x 1000 x 1.5e-5: every wheel alike, so the loudest wheel's volume.
  const float road = 20.0f * 1000.0f * 1.5e-5f;
  Vehicle &v = Rolling({0, 0, 0, 0});
  v.UpdateSounds(true);
  EXPECT_NEAR(Requested(v, 18), road, 1e-6f);
  EXPECT_NEAR(v.sound.requests[18].pitch, 20.0f * 0.00390625f + 0.8f, 1e-6f);
  EXPECT_EQ(v.sound.requests[18].priority, 1);
  const float asphaltVolume = Requested(v, 18);
  v.sound.Update();

  Vehicle &r = Rolling({1, 1, 1, 1});
  r.UpdateSounds(true);
  EXPECT_EQ(Requested(r, 18), 0.0f);
  EXPECT_NEAR(Requested(r, 23), asphaltVolume / 8.0f, 1e-7f);
  r.sound.Update();

  // Two on grass, two on asphalt: one request of each, each at one wheel's volume.
  Vehicle &g = Rolling({2, 0, 2, 0});
  g.UpdateSounds(true);
  EXPECT_NEAR(Requested(g, 18), road, 1e-6f);
  EXPECT_NEAR(Requested(g, 20), road, 1e-6f);
  EXPECT_EQ(Requested(g, 23), 0.0f);
  // The position heard is the mean of the wheels on that surface.
  EXPECT_TRUE(g.sound.requests[20].positioned);
  EXPECT_FLOAT_EQ(g.sound.requests[20].position[0], 1.0f);
  EXPECT_FLOAT_EQ(g.sound.requests[18].position[0], 2.0f);
  // Holding tyres do not skid.
  EXPECT_EQ(Requested(g, 35), 0.0f);
  EXPECT_EQ(Requested(g, 37), 0.0f);
}

TEST_F(SurfaceSounds, SlidingTyresSkidOnTheirOwnSurface) {
  Vehicle &v = Rolling({2, 0, 2, 0});
  v.wheels[0].usage = 0.2f;  // grass, sliding
  v.wheels[0].sliding = 10.0f;
  v.wheels[2].usage = 0.4f;  // grass, sliding less
  v.wheels[2].sliding = 4.0f;
  v.wheels[1].usage = 0.45f;  // asphalt, just under the AI car's threshold
  v.UpdateSounds(true);
  const float mult = playerFile.vehicleSkiddingVolMult.value;
  EXPECT_NEAR(Requested(v, 37), 0.3f * 1000.0f * mult, 1e-6f);
  const float v0 = 0.3f * 1000.0f * mult, v2 = 0.1f * 1000.0f * mult;
  const auto pitch = [](float sliding, float u) { return 0.001953125f * sliding - 0.25f * u + 1.05f; };
  EXPECT_NEAR(v.sound.requests[37].pitch, (v0 * pitch(10.0f, 0.2f) + v2 * pitch(4.0f, 0.4f)) / (v0 + v2), 1e-6f);
  EXPECT_EQ(v.sound.requests[37].priority, 2);
  // 0.05 x 1000 x mult is above the 0.001 the skid needs.
  EXPECT_NEAR(Requested(v, 35), 0.05f * 1000.0f * mult, 1e-6f);
  EXPECT_EQ(Requested(v, SOUND_TIRE_SCRUB), 0.0f) << "only the player's car scrubs";
}

TEST_F(VehicleSoundTest, TransmissionWhineCrossesTheCoastBand) {
  Vehicle &v = Car(1, CONTROL_AI);
  v.sound.loaded = 1;
  struct Case {
    float rpm, load, low, high;  // the volumes of the first and second sample of the pair
    int first;
  } cases[] = {
      {2000.0f, 512.0f, 0.5f, 0.0f, 10},    // below the band: the first alone
      {6144.0f, 512.0f, 0.25f, 0.25f, 10},  // midway: both, halved
      {9000.0f, 2048.0f, 0.0f, 1.0f, 10},   // above it: the second, the load capped at the point's torque
      {6144.0f, -512.0f, 0.25f, 0.25f, 12}, // a negative load: the power pair, by its magnitude
      {600.0f, 1024.0f, 0.5f, 0.0f, 10},    // half the initial ramp speed
  };
  for (const Case &c : cases) {
    for (int s = 10; s < 14; ++s) v.sound.requests[s].active = 0;
    v.sound.SetTransmission(c.rpm * kSoundRpm, c.load);
    v.sound.UpdateTransmission();
    EXPECT_NEAR(Requested(v, c.first), c.low, 1e-5f) << c.rpm;
    EXPECT_NEAR(Requested(v, c.first + 1), c.high, 1e-5f) << c.rpm;
    EXPECT_EQ(Requested(v, c.first == 10 ? 12 : 10), 0.0f);
    const int heard = c.low > 0.0f ? c.first : c.first + 1;
    EXPECT_NEAR(v.sound.requests[heard].pitch, c.rpm / 8192.0f, 1e-5f);
    EXPECT_EQ(v.sound.transmissionSpeed, 0.0f) << "the input is used once";
  }
}

TEST_F(VehicleSoundTest, BrakesRampBlendAndFadeWithWheelSpeed) {
  Vehicle &v = Car(1, CONTROL_AI);
  // A level of 0.125 against the default pressure of 0.125: d = atan(1) x 2/pi = 0.5.
  struct Case {
    float spin[4];
    float low, high;
  } cases[] = {
      {{5, 5, 5, 5}, 0.25f, 0.0f},       // half the ramp speed
      {{30, 30, 30, 30}, 0.5f, 0.0f},    // between the ramp and the blend
      {{65, 65, 65, 65}, 0.25f, 0.25f},  // midway through the blend
      {{100, 100, 100, 100}, 0.0f, 0.5f},
      {{130, 130, 130, 130}, 0.0f, 0.25f},  // halfway through the fade
      {{150, 150, 150, 150}, 0.0f, 0.0f},   // past the fade: silent
      {{-100, 100, 100, 0}, 0.0f, std::atan(0.75f) * 0.63661977f},  // weighted by spin sum / (4 x largest)
  };
  for (const Case &c : cases) {
    v.sound.requests[15].active = v.sound.requests[16].active = 0;
    v.sound.UpdateBrakes(0.125f, c.spin);
    EXPECT_NEAR(Requested(v, 15), c.low, 1e-5f) << c.spin[0];
    EXPECT_NEAR(Requested(v, 16), c.high, 1e-5f) << c.spin[0];
  }
  // Through the car: a remote car braking is heard at a level of 0.75.
  Vehicle &r = Car(2, CONTROL_REMOTE);
  for (VehicleWheel &w : r.wheels) w.spin = 30.0f;
  r.view.brakeLight = 1;
  r.UpdateSounds(true);
  EXPECT_NEAR(Requested(r, 15), std::atan(0.75f * 8.0f) * 0.63661977f, 1e-5f);
  // A replayed car passes no spin: its brakes are asked for at volume 0.
  Vehicle &p = Car(4, CONTROL_REPLAY);
  p.brake = 1.0f;
  p.UpdateSounds(true);
  EXPECT_TRUE(p.sound.requests[15].active);
  EXPECT_EQ(Requested(p, 15), 0.0f);
}

TEST_F(VehicleSoundTest, SplutterAndBackfireWindowsOnATrailingThrottle) {
  Vehicle &v = Car(5, CONTROL_AI);
  v.sound.splutterAmount = 1.0f;
  v.sound.backfireAmount = 1.0f;
  // Every uniform draw 0 (always below the chance), every signed draw 0.5.
  for (float &u : randomSource.uniform) u = 0.0f;
  for (float &s : randomSource.signedValues) s = 0.5f;
  frameClocks.gameClock = 10.0;
  const auto backfires = [] {
    int n = 0;
    for (int i = outgoingRecords.begin; i < outgoingRecords.end; ++i)
      if (outgoingRecords.records[i].GetClass() == RECORD_EFFECT && outgoingRecords.records[i].GetType() == 0) ++n;
    return n;
  };
  // Outside the window (throttle too high, engine too slow) nothing happens.
  for (int k = 0; k < 50; ++k) v.sound.UpdateSplutter(0.3f, 500.0f, 0.01f);
  for (int k = 0; k < 50; ++k) v.sound.UpdateSplutter(0.1f, 250.0f, 0.01f);
  EXPECT_EQ(v.sound.splutterWindow, 0.0f);
  EXPECT_FALSE(v.sound.requests[SOUND_SPLUTTER].active);
  EXPECT_EQ(backfires(), 0);
  // Inside it the window grows; past 0.3 s a splutter starts and the window restarts at -0.5.
  for (int k = 0; k < 2; ++k) v.sound.UpdateSplutter(0.1f, 500.0f, 0.125f);
  EXPECT_FALSE(v.sound.requests[SOUND_SPLUTTER].active);
  EXPECT_FLOAT_EQ(v.sound.splutterWindow, 0.25f);
  v.sound.UpdateSplutter(0.1f, 500.0f, 0.125f);
  EXPECT_FLOAT_EQ(v.sound.splutterWindow, -0.5f);
  EXPECT_TRUE(v.sound.requests[SOUND_SPLUTTER].active);
  EXPECT_FLOAT_EQ(v.sound.requests[SOUND_SPLUTTER].pitch, 1.05f);
  EXPECT_FLOAT_EQ(v.sound.splutterTime, 0.6f - 0.125f);
  // One backfire record while the window was open, though every draw fell below the chance.
  EXPECT_EQ(backfires(), 1);
  // Opening the throttle ends the splutter at once.
  v.sound.UpdateSplutter(0.6f, 500.0f, 0.125f);
  EXPECT_FALSE(v.sound.requests[SOUND_SPLUTTER].active);
  EXPECT_TRUE(v.sound.updateMarks[SOUND_SPLUTTER]);
  // 4.5 s later the next one may be recorded, once the window is open again.
  frameClocks.gameClock = 14.6;
  for (int k = 0; k < 4; ++k) v.sound.UpdateSplutter(0.1f, 500.0f, 0.125f);
  EXPECT_EQ(backfires(), 1);
  v.sound.UpdateSplutter(0.1f, 500.0f, 0.125f);
  EXPECT_EQ(backfires(), 2);
  // A draw above the chance starts nothing.
  for (float &u : randomSource.uniform) u = 0.99f;
  v.sound.splutterWindow = 0.0f;
  v.sound.splutterTime = 0.0f;
  frameClocks.gameClock = 30.0;
  for (int k = 0; k < 8; ++k) v.sound.UpdateSplutter(0.1f, 500.0f, 0.125f);
  EXPECT_FALSE(v.sound.requests[SOUND_SPLUTTER].active);
  EXPECT_FLOAT_EQ(v.sound.splutterWindow, 0.125f);
  EXPECT_EQ(backfires(), 2);
}

TEST_F(VehicleSoundTest, WindAndRainFollowTheAirSpeed) {
  struct Case {
    float speed, wind, rain;  // -1: no request
  } cases[] = {{1.0f, -1.0f, 0.5f}, {20.0f, (18.0f / 98.0f) * (18.0f / 98.0f), 0.5f}, {51.0f, 0.25f, 1.0f},
               {150.0f, 1.0f, 1.0f}};
  for (bool raining : {false, true}) {
    weather.conditions.rainIntensity = raining ? 0.4f : 0.0f;
    for (const Case &c : cases) {
      Vehicle &v = Car(6, CONTROL_AI);
      v.velocity = Vector3{0.0f, 0.0f, -c.speed};
      v.drafting = Vector3{0.0f, 0.0f, 0.0f};
      v.sound.requests[SOUND_WIND].active = v.sound.requests[SOUND_RAIN].active = 0;
      v.UpdateSounds(true);
      EXPECT_EQ(v.sound.requests[SOUND_WIND].active != 0, c.wind >= 0.0f) << c.speed;
      if (c.wind >= 0.0f) {
        EXPECT_NEAR(Requested(v, SOUND_WIND), c.wind, 1e-5f) << c.speed;
        EXPECT_NEAR(v.sound.requests[SOUND_WIND].pitch, c.speed / 256.0f + 0.9f, 1e-5f);
      }
      EXPECT_EQ(v.sound.requests[SOUND_RAIN].active != 0, raining) << c.speed;
      if (raining) {
        EXPECT_NEAR(Requested(v, SOUND_RAIN), c.rain, 1e-5f) << c.speed;
      }
    }
  }
  // Air moving with the car is still air to it.
  Vehicle &v = Car(6, CONTROL_AI);
  v.velocity = Vector3{0.0f, 0.0f, -51.0f};
  v.drafting = Vector3{0.0f, 0.0f, -51.0f};
  v.sound.requests[SOUND_WIND].active = 0;
  v.UpdateSounds(true);
  EXPECT_FALSE(v.sound.requests[SOUND_WIND].active);
}

TEST_F(VehicleSoundTest, StarterAndFireForThePlayerAndTheComputerCars) {
  Vehicle &ai = Car(7, CONTROL_AI);
  ai.starterTiming[2] = 1.0f;
  ai.startTimer = 2.0f;
  ai.effectLevels.fire = 0.7f;
  // Step 9 runs without the full flag too.
  ai.UpdateSounds(false);
  EXPECT_EQ(Requested(ai, SOUND_ENGINE_STARTER), 1.0f);
  EXPECT_EQ(ai.sound.requests[SOUND_ENGINE_STARTER].priority, 2);
  EXPECT_FLOAT_EQ(Requested(ai, SOUND_ON_FIRE), 0.7f);
  ai.sound.Update();
  ai.startTimer = 0.5f;
  ai.effectLevels.fire = 0.0f;
  ai.UpdateSounds(false);
  EXPECT_FALSE(ai.sound.requests[SOUND_ENGINE_STARTER].active);
  EXPECT_FALSE(ai.sound.requests[SOUND_ON_FIRE].active);
  EXPECT_TRUE(ai.sound.updateMarks[SOUND_ON_FIRE]);

  // The player's car cranks while the high-detail model's starter time is above its cranking time.
  Vehicle &player = Car(0, CONTROL_PLAYER);
  RigidBody *const chassis = hdVehicle.chassis;
  Slot *const owner = hdVehicle.owner;
  const double timeLeft = hdVehicle.starterTimeLeft, cranking = hdVehicle.starterTiming[2];
  hdVehicle.chassis = reinterpret_cast<RigidBody *>(&player);  // stands for a built model; never read
  hdVehicle.owner = player.owner;
  hdVehicle.starterTiming[2] = 1.0;
  for (double left : {2.0, 0.5}) {
    hdVehicle.starterTimeLeft = left;
    player.sound.requests[SOUND_ENGINE_STARTER].active = 0;
    player.UpdateSounds(false);
    EXPECT_EQ(player.sound.requests[SOUND_ENGINE_STARTER].active != 0, left > 1.0) << left;
    if (left > 1.0) {
      EXPECT_EQ(player.sound.requests[SOUND_ENGINE_STARTER].priority, 3);
    }
  }
  hdVehicle.chassis = chassis;
  hdVehicle.owner = owner;
  hdVehicle.starterTimeLeft = timeLeft;
  hdVehicle.starterTiming[2] = cranking;
  // The player's car without a model of its own does not crank.
  player.sound.requests[SOUND_ENGINE_STARTER].active = 0;
  player.UpdateSounds(false);
  EXPECT_FALSE(player.sound.requests[SOUND_ENGINE_STARTER].active);
}

TEST_F(VehicleSoundTest, ShiftsAreRecordedAndReplayedOnlyOnReplayedCars) {
  Vehicle &v = Car(2, CONTROL_AI);
  v.revLimit = 1000.0f;
  v.sound.carEngineSpeed = 500.0f;
  for (float &s : randomSource.signedValues) s = 0.0f;
  CSrand(7);
  v.sound.PlayShiftUp();
  int shifted = -1;
  for (int s = 24; s <= 26; ++s)
    if (v.sound.requests[s].active) shifted = s;
  ASSERT_NE(shifted, -1);
  EXPECT_EQ(v.sound.requests[shifted].priority, 1);
  EXPECT_NEAR(Requested(v, shifted), 0.5f * 0.7f + 0.3f, 1e-6f);
  ASSERT_EQ(outgoingRecords.end - outgoingRecords.begin, 1);
  PackedRecord record = outgoingRecords.records[outgoingRecords.begin];
  EXPECT_EQ(record.GetClass(), RECORD_SOUND);
  EXPECT_EQ(record.GetType(), 0);
  EXPECT_EQ(record.GetLength(), SOUND_PAYLOAD_BYTES);
  EXPECT_EQ(record.GetOwner(), 2);
  EXPECT_EQ(record.GetDelivery(), DELIVERY_LOCAL);
  float pitch, volume;
  int priority, sample;
  PackedSound::Unpack(record.payload, pitch, volume, priority, sample);
  EXPECT_EQ(sample, shifted);
  EXPECT_EQ(priority, 1);

  // The record played back: heard on a replayed car, not on a remote one.
  for (int control : {CONTROL_REPLAY, CONTROL_REMOTE}) {
    Vehicle &r = Car(2, control);
    for (SoundRequest &q : r.sound.requests) q.active = 0;
    PackedRecord copy = record;
    copy.Apply();
    EXPECT_EQ(r.sound.requests[shifted].active != 0, control == CONTROL_REPLAY) << control;
  }

  // Down-shifts take the other three samples; a third of the draws picks each.
  Vehicle &d = Car(2, CONTROL_AI);
  int counts[3] = {};
  for (int k = 0; k < 10000; ++k) {
    for (int s = 24; s <= 29; ++s) d.sound.requests[s].active = 0;
    outgoingRecords.Clear();
    if (k % 2) d.sound.PlayShiftDown();
    else d.sound.PlayShiftUp();
    const int base = k % 2 ? 27 : 24;
    for (int s = 0; s < 3; ++s) counts[s] += d.sound.requests[base + s].active;
  }
  for (int s = 0; s < 3; ++s) EXPECT_NEAR(counts[s] / 10000.0, 1.0 / 3.0, 0.03) << s;
}

TEST_F(VehicleSoundTest, ABackfireRecordPlaysAndMarksTheGraphics) {
  Vehicle &v = Car(4, CONTROL_REMOTE);
  frameClocks.gameClock = 12.5;
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.SetHeader(RECORD_EFFECT, 0, 0, 4, 12.0f, DELIVERY_NORMAL);
  r.Apply();
  EXPECT_FLOAT_EQ(v.graphics.backfireStart, 12.5f);
  int played = 0;
  for (int s = 30; s <= 32; ++s)
    if (v.sound.requests[s].active) {
      ++played;
      EXPECT_EQ(v.sound.requests[s].priority, 2);
      EXPECT_EQ(v.sound.requests[s].volume, 1.0f);
    }
  EXPECT_EQ(played, 1);
}

// The engine mix and the requests through a device that mixes into a file.
class SoundDevice : public VehicleSoundTest {
protected:
  std::filesystem::path dir;
  MixerAudioDevice *device = nullptr;
  void SetUp() override {
    VehicleSoundTest::SetUp();
    dir = MakeScratchFolder("zek_vehicle_sound");
    ASSERT_FALSE(dir.empty());
    device = new MixerAudioDevice();
    device->SetNullOutput((dir / "out.wav").c_str(), 0);
    ASSERT_EQ(device->Open(nullptr), 0);
    device->SetMasterVolume(1.0f);
    device->SetVoiceCount(24);
  }
  void TearDown() override {
    for (int i = 0; i < SLOT_COUNT; ++i) slots[i].vehicle.sound.Reset();
    device->Close();
    delete device;
    RemoveFolder(dir.string());
    VehicleSoundTest::TearDown();
  }
  AudioSample *Sample(const char *name, bool loop) {
    std::vector<uint8_t> wav(WAV_HEADER_SIZE + 2 * 2205);
    BuildToneWav(wav.data(), 441.0, 22050, 2205, 0.5, 1, 16);
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteFileText(path, std::string(wav.begin(), wav.end())));
    SoundFileRef ref;
    ref.Set(path.c_str(), -1, -1, false);
    AudioSample *s = device->CreateSample(&ref, loop ? 1 : 0, 0);
    EXPECT_EQ(s->Load(), 0);
    return s;
  }
  static bool Playing(const AudioSample *s) { return s->voice != nullptr; }
};

TEST_F(SoundDevice, InsideAndOutsideSetsFollowTheViewUnlessOutsideIsAlwaysHeard) {
  Vehicle &v = Car(1, CONTROL_AI);
  VehicleSound &s = v.sound;
  for (int set = 0; set < 2; ++set) {
    EngineSoundSet &e = s.sets[set];
    e.samples[SOUND_POWER_ENGINE_1] = Sample(set ? "out.wav" : "in.wav", true);
    e.samples[SOUND_WIND] = Sample(set ? "wout.wav" : "win.wav", true);
    e.power.entries[0] = EngineSoundEntry{0.0f, 1000.0f, 0.0f, 1.0f / 500.0f};
    e.Finish();
  }
  AudioSample *in = s.sets[0].samples[SOUND_POWER_ENGINE_1], *out = s.sets[1].samples[SOUND_POWER_ENGINE_1];
  s.engineMinSpeed = 100.0f;
  s.engineMaxSpeed = 900.0f;
  s.SetEngineRange();
  Matrix3 still;
  still.SetIdentity();
  s.SetCarState(Vector3{0, 0, 0}, still, Vector3{0, 0, 0}, 500.0f, 1.0f);
  s.SetInsideView(true);
  s.Trigger(SOUND_WIND, 1, 0.5f, 1.0f);
  s.Update();
  EXPECT_TRUE(Playing(in));
  EXPECT_FALSE(Playing(out));
  EXPECT_TRUE(Playing(s.sets[0].samples[SOUND_WIND]));
  EXPECT_NEAR(in->pitchFactor, 1.0f, 1e-6f);
  // (throttle x 0.4 + r x 0.25 + 0.35) x the engine volume, r = (500 - 100) / 800.
  EXPECT_NEAR(in->gain, (0.4f + 0.5f * 0.25f + 0.35f) * playerFile.engineVolume.value, 1e-5f);
  EXPECT_NEAR(s.sets[0].samples[SOUND_WIND]->gain, 0.5f * playerFile.soundFXVolume.value, 1e-5f);
  // The wind was not asked for again: it stops.
  s.Update();
  EXPECT_FALSE(Playing(s.sets[0].samples[SOUND_WIND]));

  // Leaving the cockpit stops the inside set and plays the outside one.
  s.SetInsideView(false);
  EXPECT_FALSE(Playing(in));
  s.Update();
  EXPECT_TRUE(Playing(out));
  // Outside engine sounds always: the cockpit keeps hearing the outside engine.
  playerFile.alwaysExternalEngineSounds.value = 1;
  s.SetInsideView(true);
  s.Update();
  EXPECT_TRUE(Playing(out));
  EXPECT_FALSE(Playing(in));
  // A hidden car's engine is not updated.
  slots[1].flags &= ~uint32_t(SLOT_VISIBLE);
  s.StopAll();
  s.Update();
  EXPECT_FALSE(Playing(out));
}

TEST_F(SoundDevice, EngineSamplesCrossfadeBySpeedAndBlendByLoad) {
  Vehicle &v = Car(1, CONTROL_AI);
  EngineSoundSet &e = v.sound.sets[SOUND_SET_OUTSIDE];
  const char *names[4] = {"c0.wav", "c1.wav", "p0.wav", "p1.wav"};
  e.samples[0] = Sample(names[0], true);
  e.samples[1] = Sample(names[1], true);
  e.samples[5] = Sample(names[2], true);
  e.samples[6] = Sample(names[3], true);
  for (EngineSoundGroup *g : {&e.coast, &e.power}) {
    g->entries[0] = EngineSoundEntry{100.0f, 300.0f, 0.0f, 1.0f / 200.0f};
    g->entries[1] = EngineSoundEntry{200.0f, 400.0f, 0.0f, 1.0f / 300.0f};
  }
  e.load = SoundBand{0.2f, 0.6f, 2.5f};
  e.Finish();
  EXPECT_EQ(e.coast.count, 2);
  EXPECT_FLOAT_EQ(e.power.entries[1].inverseOverlap, 0.01f);
  const float at[3] = {0, 0, 0};
  struct Case {
    float speed, load;
    float gains[4];  // coast 0, coast 1, power 0, power 1; -1 silent
  } cases[] = {
      {150.0f, 1.0f, {-1, -1, 1.0f, -1}},       // one band, power only
      {250.0f, 1.0f, {-1, -1, 0.5f, 0.5f}},     // the overlap's middle
      {275.0f, 0.0f, {0.25f, 0.75f, -1, -1}},   // coast only, three quarters through the overlap
      {350.0f, 0.4f, {-1, 0.5f, -1, 0.5f}},     // the second band alone, the load band's middle
      {450.0f, 1.0f, {-1, -1, -1, -1}},         // above every band
  };
  for (const Case &c : cases) {
    e.Update(2, c.speed, c.load, at, at, 1.0f);
    AudioSample *s[4] = {e.samples[0], e.samples[1], e.samples[5], e.samples[6]};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Playing(s[k]), c.gains[k] >= 0.0f) << c.speed << " sample " << k;
      if (c.gains[k] >= 0.0f) {
        EXPECT_NEAR(s[k]->gain, c.gains[k], 1e-5f) << c.speed << " sample " << k;
      }
    }
  }
  e.Update(2, 250.0f, 1.0f, at, at, 1.0f);
  EXPECT_NEAR(e.samples[6]->pitchFactor, 250.0f / 300.0f, 1e-6f);
}


// A car's sounds loaded from a folder of this test: "Teams/default.aud" there (when written)
// names samples of the folder itself; the car has no sound file of its own.
class LoadedSounds : public SoundDevice {
protected:
  std::string season, samples, folder;
  bool wasDedicated = false;
  AudioDevice *savedDevice = nullptr;
  void SetUp() override {
    SoundDevice::SetUp();
    season = config.seasonDir.Get();
    folder = config.vehiclesDir.Get();
    samples = config.vehicleSound.Get();
    config.seasonDir.Set((dir.string() + "/").c_str());
    config.vehiclesDir.Set("Teams/");
    config.vehicleSound.Set((dir.string() + "/").c_str());
    std::filesystem::create_directories(dir / "Teams");
    std::vector<uint8_t> wav(WAV_HEADER_SIZE + 2 * 2205);
    BuildToneWav(wav.data(), 441.0, 22050, 2205, 0.5, 1, 16);
    ASSERT_TRUE(WriteFileText((dir / "tone.wav").string(), std::string(wav.begin(), wav.end())));
    wasDedicated = netComm.dedicated;
    savedDevice = sound.device;
    sound.device = device;
    vehicleSoundDefaults.loaded = false;
  }
  void TearDown() override {
    for (int i = 0; i < SLOT_COUNT; ++i) slots[i].vehicle.sound.Reset();
    vehicleSoundDefaults.loaded = false;
    vehicleSoundDefaults.file.Defaults();
    sound.device = savedDevice;
    netComm.dedicated = wasDedicated;
    config.seasonDir.Set(season.c_str());
    config.vehiclesDir.Set(folder.c_str());
    config.vehicleSound.Set(samples.c_str());
    SoundDevice::TearDown();
  }
  void WriteDefaults(const std::string &text) {
    ASSERT_TRUE(WriteFileText((dir / "Teams" / "default.aud").string(), text));
  }
  // A car in the slot whose sounds are loaded afresh.
  Vehicle &Loaded(int slot, int control) {
    Vehicle &v = Car(slot, control);
    slots[slot].vehicleIndex = -1;
    v.sound.Load(slot);
    v.sound.volumeRatio = 1.0f;
    return v;
  }
};

TEST_F(LoadedSounds, ADedicatedServerReadsTheValuesButCreatesNoSample) {
  WriteDefaults("VS_OUTSIDE_HORN=\"tone.wav\"\nVS_INSIDE_HORN=\"tone.wav\"\nnon-playerEngineVolumeMinimum=0.2\n");
  for (bool dedicated : {false, true}) {
    SCOPED_TRACE(dedicated);
    netComm.dedicated = dedicated;
    Vehicle &v = Loaded(3, CONTROL_AI);
    for (int set = 0; set < 2; ++set) {
      EXPECT_EQ(v.sound.sets[set].samples[SOUND_HORN] != nullptr, !dedicated) << set;
      for (int s = 0; s < VEHICLE_SOUND_SAMPLES && dedicated; ++s) EXPECT_EQ(v.sound.sets[set].samples[s], nullptr) << s;
    }
    EXPECT_FLOAT_EQ(v.sound.engineVolume[0], 0.2f) << "the file is read either way";
    // The requests go on; nothing is there to play them.
    v.sound.Trigger(SOUND_HORN, 1, 1.0f, 1.0f);
    v.sound.Update();
    v.sound.Reset();
  }
}

TEST_F(LoadedSounds, MissingDefaultsAreLookedForAgainAndReadOnce) {
  Vehicle &first = Loaded(1, CONTROL_AI);
  EXPECT_FALSE(vehicleSoundDefaults.loaded);
  EXPECT_EQ(first.sound.sets[SOUND_SET_OUTSIDE].samples[SOUND_HORN], nullptr);
  // It appears: the next car to load finds it.
  WriteDefaults("VS_OUTSIDE_HORN=\"tone.wav\"\n");
  Vehicle &second = Loaded(2, CONTROL_AI);
  EXPECT_TRUE(vehicleSoundDefaults.loaded);
  EXPECT_STREQ(vehicleSoundDefaults.file.names[SOUND_SET_OUTSIDE][SOUND_HORN], "tone.wav");
  EXPECT_NE(second.sound.sets[SOUND_SET_OUTSIDE].samples[SOUND_HORN], nullptr);
  // Read once: a later change of the file is not seen by the cars loaded after it.
  WriteDefaults("VS_OUTSIDE_WIND_NOISE=\"tone.wav\"\n");
  Vehicle &third = Loaded(4, CONTROL_AI);
  EXPECT_NE(third.sound.sets[SOUND_SET_OUTSIDE].samples[SOUND_HORN], nullptr);
  EXPECT_EQ(third.sound.sets[SOUND_SET_OUTSIDE].samples[SOUND_WIND], nullptr);
}

// The samples of a hit, the horn and the speed limiter's toggle are played through their paths:
// the contact step's knock (at the contact point), the frame's horn control and the model's
// limiter sound.
TEST_F(LoadedSounds, HitsTheHornAndTheLimiterTogglePlayTheirSamples) {
  std::string text;
  for (const char *name : {"HIT_CONE", "HIT_OTHERCAR_1", "HORN", "SPEED_LIMITER_TOGGLE"})
    text += std::string("VS_OUTSIDE_") + name + "=\"tone.wav\"\n";
  WriteDefaults(text);
  Vehicle &v = Loaded(0, CONTROL_PLAYER);
  AudioSample *const *played = v.sound.sets[SOUND_SET_OUTSIDE].samples;
  for (int s : {51, 46, int(SOUND_HORN), 54}) ASSERT_NE(played[s], nullptr) << s;
  const float fx = playerFile.soundFXVolume.value;

  // A knock on a cone at 0.6, heard where it happened.
  VehicleContact k = {};
  k.point = 12;
  k.type = COLLOBJ_CONE;
  k.contactPoint = Vector3{4.0f, 0.5f, -2.0f};
  v.ContactEffects(k, 0.6f);
  v.sound.Update();
  ASSERT_NE(played[51]->voice, nullptr);
  EXPECT_NEAR(played[51]->gain, 0.6f * fx, 1e-5f);
  EXPECT_EQ(played[51]->position[0], 4.0f);
  EXPECT_EQ(played[51]->position[2], -2.0f);
  EXPECT_EQ(played[46]->voice, nullptr);

  // The horn while its control is held, and not after.
  for (int held : {1, 0}) {
    hwInput.controls[CONTROL_HORN].value = held;
    v.time = 5.0f;
    v.UpdateFrame(5.0f);
    v.sound.Update();
    EXPECT_EQ(played[SOUND_HORN]->voice != nullptr, held == 1) << held;
  }
  // The speed limiter's toggle from the car's model.
  Slot *const owner = hdVehicle.owner;
  hdVehicle.owner = &slots[0];
  hdVehicle.PlaySound(HDSOUND_LIMITER);
  hdVehicle.owner = owner;
  v.sound.Update();
  EXPECT_NE(played[54]->voice, nullptr);
}

}  // namespace
