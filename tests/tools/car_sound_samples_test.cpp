// The generated sample's car sounds loaded in-process on a device that mixes into a file: every
// sample "default.aud" names loads, and a knock, the horn and the limiter's toggle play theirs.
#include <gtest/gtest.h>

#include <string>

#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "shell/config.h"
#include "sound/audiosample.h"
#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
#include "tests/test_files.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehiclesound.h"

using namespace ktrn;

namespace {

TEST(GeneratedCarSoundsLoad, EverySharedSampleLoadsAndTheEventSamplesPlay) {
  const std::string data = ZEK_DATA_DIR;
  const std::string scratch = MakeScratchFolder("zek_car_sounds");
  ASSERT_FALSE(scratch.empty());
  const std::string season = config.seasonDir.Get(), samples = config.vehicleSound.Get();
  config.seasonDir.Set((data + "/GameData/").c_str());
  config.vehicleSound.Set((data + "/GameData/Sounds/").c_str());
  MixerAudioDevice *device = new MixerAudioDevice();
  device->SetNullOutput((scratch + "/mix.wav").c_str(), 0);
  ASSERT_EQ(device->Open(nullptr), 0);
  device->SetMasterVolume(1.0f);
  AudioDevice *const savedDevice = sound.device;
  sound.device = device;
  vehicleSoundDefaults.loaded = false;

  Slot &slot = slots[0];
  slot.SetIndex(0);
  slot.vehicleIndex = -1;  // no car file: the shared defaults alone
  slot.flags |= SLOT_VISIBLE;
  Vehicle &car = slot.vehicle;
  car.control = CONTROL_PLAYER;
  car.sound.Load(0);
  EXPECT_TRUE(vehicleSoundDefaults.loaded);
  AudioSample *const *outside = car.sound.sets[SOUND_SET_OUTSIDE].samples;
  for (int set = 0; set < 2; ++set)
    for (int s = SOUND_COAST_TRANNY_1; s < VEHICLE_SOUND_SAMPLES; ++s)
      EXPECT_NE(car.sound.sets[set].samples[s], nullptr) << "set " << set << " slot " << s;

  // A knock on a cone.
  VehicleContact k = {};
  k.point = 12;
  k.type = COLLOBJ_CONE;
  k.contactPoint = Vector3{1.0f, 0.5f, 0.0f};
  car.ContactEffects(k, 0.8f);
  // The horn held through the frame update.
  hwInput.controls[CONTROL_HORN].value = 1;
  car.time = 1.0f;
  car.UpdateFrame(1.0f);
  hwInput.controls[CONTROL_HORN].value = 0;
  // The limiter's toggle from the car's model.
  Slot *const owner = hdVehicle.owner;
  hdVehicle.owner = &slot;
  hdVehicle.PlaySound(HDSOUND_LIMITER);
  hdVehicle.owner = owner;
  car.sound.Update();
  for (int s : {51, int(SOUND_HORN), 54}) {
    ASSERT_NE(outside[s], nullptr);
    EXPECT_NE(outside[s]->voice, nullptr) << s;
  }
  EXPECT_EQ(outside[41]->voice, nullptr) << "no wall was hit";
  device->Update();
  device->RenderNull(2205);

  car.sound.Reset();
  vehicleSoundDefaults.loaded = false;
  vehicleSoundDefaults.file.Defaults();
  sound.device = savedDevice;
  device->Close();
  delete device;
  config.seasonDir.Set(season.c_str());
  config.vehicleSound.Set(samples.c_str());
  car.control = CONTROL_NONE;
  slot.flags &= ~uint32_t(SLOT_VISIBLE);
  RemoveFolder(scratch);
}

}  // namespace
