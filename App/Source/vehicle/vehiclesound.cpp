#include "vehicle/vehiclesound.h"

#include <cstring>

#include "sound/sound.h"
#include "vehicle/slot.h"

namespace ktrn {

VehicleSound::VehicleSound()
    : carPosition{0.0f, 0.0f, 0.0f},
      carVelocity{0.0f, 0.0f, 0.0f},
      carEngineSpeed(0.0f),
      carThrottle(0.0f),
      transmissionSpeed(0.0f),
      transmissionLoad(0.0f),
      ownerSlot(-1),
      volumeRatio(1.0f) {
  carOrientation.SetIdentity();
  memset(updateMarks, 0, sizeof updateMarks);
  memset(requests, 0, sizeof requests);
}

void VehicleSound::SetCarState(const Vector3 &position, const Matrix3 &orientation, const Vector3 &velocity,
                               float engineSpeed, float throttle) {
  carPosition = position;
  carOrientation = orientation;
  carVelocity = velocity;
  carEngineSpeed = engineSpeed;
  carThrottle = throttle;
}

void VehicleSound::Load(int slotIndex) {
  ownerSlot = slotIndex;
  memset(requests, 0, sizeof requests);
  // Every sample is looked at by the first update.
  memset(updateMarks, 1, sizeof updateMarks);
  // The cars' requests are handed over once per frame by the sound manager.
  if (!Sound::links.vehicleSounds) Sound::links.vehicleSounds = UpdateVehicleSounds;
}

void VehicleSound::Free() {
  memset(requests, 0, sizeof requests);
  memset(updateMarks, 0, sizeof updateMarks);
}

void VehicleSound::StopAll() {
  memset(requests, 0, sizeof requests);
  memset(updateMarks, 1, sizeof updateMarks);
}

void VehicleSound::Trigger(int sample, int priority, float volume, float pitch) {
  if (sample < 0 || sample >= VEHICLE_SOUND_SAMPLES) return;
  // The local player's own car is heard before the others when voices run short.
  if (ownerSlot >= 0 && ownerSlot < SLOT_COUNT && slots[ownerSlot].vehicle.control == CONTROL_PLAYER) ++priority;
  SoundRequest &r = requests[sample];
  r.active = 1;
  r.positioned = 0;
  r.priority = priority < 0 ? 0 : priority > 3 ? 3 : priority;
  r.volume = volume * volumeRatio;
  r.pitch = pitch;
  updateMarks[sample] = 1;
}

float VehicleSound::GetRequestedVolume(int sample) const {
  if (sample < 0 || sample >= VEHICLE_SOUND_SAMPLES || !requests[sample].active) return 0.0f;
  return requests[sample].volume;
}

// No sample is loaded yet, so a request is only handed over: it lives for this one frame.
void VehicleSound::Update() {
  for (int s = 0; s < VEHICLE_SOUND_SAMPLES; ++s) {
    if (!updateMarks[s]) continue;
    if (!requests[s].active) updateMarks[s] = 0;
    requests[s].active = 0;
  }
}

void VehicleSound::PlayBackfire() {}
void VehicleSound::PlayShiftUp() {}
void VehicleSound::PlayShiftDown() {}

void UpdateVehicleSounds(bool silence) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Vehicle &v = slots[i].vehicle;
    if (v.control == CONTROL_NONE) continue;
    if (silence) v.sound.StopAll();
    else v.sound.Update();
  }
}

}  // namespace ktrn
