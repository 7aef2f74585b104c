#include "sound/pitsounds.h"

namespace ktrn {

void PitSounds::Play(int) {}
void PitSounds::StopAll() {}
void PitSounds::TellOverheating(bool) {}
void PitSounds::TellFuelLow(bool) {}

}  // namespace ktrn
