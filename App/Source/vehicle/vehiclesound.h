// The sound object of one car: its engine, gear and event samples. Every car's vehicle holds
// one; the samples themselves come with the vehicle sound issue.
#pragma once

#include "engine/vecmath.h"

namespace ktrn {

// Sample numbers of the event sounds.
enum { SOUND_HORN = 57, SOUND_TRACTION_CONTROL = 58 };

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
  void Trigger(int sample, int priority, float volume, float pitch);
  void PlayBackfire();
  // One of the car's up- or down-shift samples, recorded for replays.
  void PlayShiftUp();
  void PlayShiftDown();
};

}  // namespace ktrn
