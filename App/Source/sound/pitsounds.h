// The pit radio's sounds and calls as the HUD reaches them. The radio itself is not built
// yet: every call is taken and does nothing.
#pragma once

namespace ktrn {

class PitSounds {
public:
  static void Play(int sound);
  static void StopAll();
  static void TellOverheating(bool on);
  static void TellFuelLow(bool on);
};

}  // namespace ktrn
