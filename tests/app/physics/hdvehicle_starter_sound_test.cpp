// The starter of the player's car heard from the built high-detail model: the frame's sounds
// ask for the starter sample while the model cranks, until the engine is about to catch, when
// the model plays the starting sample once.
#include "physics/hdvehicle.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "vehicle/vehiclesound.h"

using namespace ktrn;

namespace {

class HDStarterSound : public HDVehicleTest {};

TEST_F(HDStarterSound, ThePlayersCarCranksAudiblyUntilTheEngineCatches) {
  ASSERT_EQ(Load(), 0) << TraceText();
  HDVehicle &h = hdVehicle;
  ASSERT_TRUE(h.IsBuilt());
  ASSERT_EQ(h.owner, &slot);
  Vehicle &car = slot.vehicle;
  car.control = CONTROL_PLAYER;
  car.sound.ownerSlot = 0;
  for (SoundRequest &q : car.sound.requests) q.active = 0;
  // Cranking lasts 1.0 + 0.3 s; the last 0.3 s is the engine catching, heard as the start.
  h.starterTiming[0] = 1.0;
  h.starterTiming[1] = 0.0;
  h.starterTiming[2] = 0.3;
  h.engineSpeed = 0.0;
  h.ignition = 0;
  h.time = 0.0;
  // A driver with a starter button: the model does not crank a stalled engine by itself.
  h.context.starterBound = true;
  car.UpdateSounds(false);
  EXPECT_FALSE(car.sound.requests[SOUND_ENGINE_STARTER].active) << "not before the key is turned";
  h.Crank(false);
  ASSERT_NEAR(h.starterTimeLeft, 1.3, 1e-9);

  int cranking = 0, starting = 0, steps = 0;
  double startedAt = -1.0;
  while (h.starterTimeLeft > 0.0 && steps < 2000) {
    h.time += h.stepSize;
    ++steps;
    h.UpdateShiftAndEngine(0, 0);
    car.UpdateSounds(false);
    const SoundRequest &r = car.sound.requests[SOUND_ENGINE_STARTER];
    if (r.active) {
      ++cranking;
      EXPECT_EQ(r.priority, 3) << "the player's car, raised";
      EXPECT_FLOAT_EQ(r.volume, car.sound.volumeRatio);
    }
    if (car.sound.requests[SOUND_ENGINE_STARTING].active) {
      ++starting;
      startedAt = h.time;
    }
    // The frame's requests are handed over and cleared.
    car.sound.requests[SOUND_ENGINE_STARTER].active = 0;
    car.sound.requests[SOUND_ENGINE_STARTING].active = 0;
  }
  EXPECT_NEAR(cranking * h.stepSize, 1.0, 1.5 * h.stepSize);
  EXPECT_EQ(starting, 1);
  EXPECT_NEAR(startedAt, 1.0, 1.5 * h.stepSize);
  // Running: no more cranking.
  h.time += h.stepSize;
  h.UpdateShiftAndEngine(0, 0);
  car.UpdateSounds(false);
  EXPECT_FALSE(car.sound.requests[SOUND_ENGINE_STARTER].active);

  // The same model owned by another slot's car is not this car's starter.
  h.engineSpeed = 0.0;
  h.starterTimeLeft = 1.3;
  h.owner = &slots[1];
  car.UpdateSounds(false);
  EXPECT_FALSE(car.sound.requests[SOUND_ENGINE_STARTER].active);
  h.owner = &slot;
}

}  // namespace
