// The sound object of one car: its engine, gear and event samples. Every car's vehicle holds
// one. The simulation asks for a sample by number during the frame's steps; the requests live
// until the sound manager's per-frame update hands them over, so two requests for one sample in
// a frame can be compared (a quieter one does not cut a louder one short). The samples
// themselves come with the vehicle sound files.
#pragma once

#include <cstdint>

#include "engine/vecmath.h"

namespace ktrn {

// Sample numbers of the event sounds.
enum { SOUND_HORN = 57, SOUND_TRACTION_CONTROL = 58, VEHICLE_SOUND_SAMPLES = 59 };

// One frame's request for a sample.
struct SoundRequest {
  uint8_t active;
  uint8_t positioned;  // at its own position rather than the car's
  int32_t priority;    // 0..3
  float volume;
  float pitch;
  float position[3];
};

class VehicleSound {
public:
  // The car as its next update plays it.
  Vector3 carPosition;
  Matrix3 carOrientation;
  Vector3 carVelocity;
  float carEngineSpeed;
  float carThrottle;
  float transmissionSpeed;  // the driven wheels' speed and the drivetrain's load (player's car)
  float transmissionLoad;
  int ownerSlot;      // the slot whose car this is; -1 before Load
  float volumeRatio;  // every requested volume is scaled by it
  uint8_t updateMarks[VEHICLE_SOUND_SAMPLES];
  SoundRequest requests[VEHICLE_SOUND_SAMPLES];
  uint8_t insideView = 0;  // the view is inside the car

  VehicleSound();
  void SetCarState(const Vector3 &position, const Matrix3 &orientation, const Vector3 &velocity, float engineSpeed,
                   float throttle);
  void SetTransmission(float speed, float load) {
    transmissionSpeed = speed;
    transmissionLoad = load;
  }
  void Load(int slotIndex);  // the car's samples
  void Free();
  void StopAll();            // the looping sounds stop
  // Requests a sample for this frame; a sample number outside 0..58 is ignored.
  void Trigger(int sample, int priority, float volume, float pitch);
  // The volume this frame's request of the sample asks for; 0 without a request.
  float GetRequestedVolume(int sample) const;
  // Once per frame: this frame's requests are handed over and cleared.
  void Update();
  void PlayBackfire();
  // The cockpit's sound set while the view is inside the car, else the outside one.
  void SetInsideView(bool inside) { insideView = inside ? 1 : 0; }
  // One of the car's up- or down-shift samples, recorded for replays.
  void PlayShiftUp();
  void PlayShiftDown();
};

// The sound manager's per-frame call for every car in a slot: update, or silence all.
void UpdateVehicleSounds(bool silence);

}  // namespace ktrn
