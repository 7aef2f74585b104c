// What the race screen does when the player's car completes a lap.
#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "gui/tvoverlayman.h"
#include "race/steward.h"
#include "sound/pitsounds.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {
enum { RADIO_YOU_ARE = 22, RADIO_OUTSIDE_TEN = 20 };
}

void Options::OnLapCompleted(const Slot &slot) {
  if (slot.vehicle.control != 0) return;
  // The leader's laps count two short here, so it keeps hearing the calls to the end.
  int laps = slot.scoring.laps;
  if (slot.scoring.position == 1 && laps >= 2) laps -= 2;
  const int sessionLaps = steward.GetRaceLaps();
  if (sessionLaps > 0 && laps >= sessionLaps) return;
  if (playerFile.arcadeMode.value) {
    const int position = slot.scoring.position;
    PitSounds::Play(RADIO_YOU_ARE);
    PitSounds::Play(position > 10 ? RADIO_OUTSIDE_TEN : position - 1);
  }
  if (playerFile.displayPitBoard.value == 1) tvOverlayMan.ShowPitBoard(true);
}

}  // namespace ktrn
