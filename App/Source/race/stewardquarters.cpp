// The quarters of an endurance race: the position and class position every car holds as it
// completes the lap on which the leader reached the next quarter of the race's time.
#include "gamesetup/plrfile.h"
#include "race/steward.h"
#include "race/vehiclescoring.h"
#include "shell/game.h"
#include "vehicle/slot.h"

namespace ktrn {

int VehicleScoring::NoteQuarter(int quarter) {
  if (quarter <= quarterReached || game.sessionKind != SESSION_RACE) return -1;
  quarterReached = quarter;
  // Only a weekend's race keeps the places for the season's standings.
  if (quarter >= 1 && quarter <= 4 && playerFile.raceSession.value == SESSION_RACE) {
    quarterPositions[quarter - 1] = position;
    quarterClassPositions[quarter - 1] = classPosition;
  }
  return classPosition;
}

int Steward::CheckPointsLap(Slot *car, float t) {
  if (!car) return -1;
  VehicleScoring &s = car->scoring;
  if (s.finishStatus == FINISH_RETIRED || s.finishStatus == FINISH_DISQUALIFIED) return -1;
  int q;
  const float span = (phaseEnd - phaseStart) * 0.25f;
  if (t >= phaseEnd || game.sessionPhase == SPHASE_OVER)
    q = 4;
  else
    q = span > 0.0f ? int((t - phaseStart) / span) : 0;
  if (s.position == 1) leaderQuarter = q;
  // A car earns a quarter on the lap on which the leader reached it, or later.
  if (q <= 0 || q >= 5 || q > leaderQuarter) return -1;
  return s.NoteQuarter(q);
}

}  // namespace ktrn
