// The sound object of one car: its engine, gear and event samples. Every car's vehicle holds
// one; the samples themselves come with the vehicle sound issue.
#pragma once

namespace ktrn {

class VehicleSound {
public:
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
