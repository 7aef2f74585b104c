// The computer driver's pace over a session: its speed factor, running slowly and weaving
// under caution and on the formation lap, the drive to its start location before the start,
// and every four seconds its race craft: flags, composure under pressure and what it does
// when its car gives up.
#include <cfloat>
#include <cmath>

#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/driver.h"
#include "race/driverai.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The speed the field keeps under caution and on the formation lap (m/s).
float CautionSpeed() { return 22.222221f; }

float StrengthPaceFor(int strength) {
  return strength > 94 ? 1.0f : float(strength - 70) * 0.04f * 0.25f + 0.75f;
}

}  // namespace

void Driver::PaceForSession() {
  Vehicle &car = vehicle;
  speedFactor = wetPace * (forcedLateral == FLT_MAX ? pace : basePace);
  previousForcedLateral = forcedLateral;
  forcedLateral = FLT_MAX;

  const bool safetyDriver = index == SAFETY_CAR_SLOT;
  if (game.sessionPhase == SPHASE_FORMATION || safetyDriver) cautionTimer = randomSource.Uniform() * 0.17f + 0.17f;

  if (cautionTimer >= 0.0f) {
    speedFactor *= 0.6f;
    cautionTimer -= 0.025f;
    if (now > weaveRedraw) {
      weaveRedraw = now + 3.0f * randomSource.Signed() + 5.0f;
      weaveLateral = 0.35f * randomSource.Signed();
      weaveLead = 0.55f * randomSource.Signed();
    }
    // Without a running order or a safety car on the track there is no car to follow: the
    // car keeps the caution speed on its weave line.
    const Waypoint *look = lookAhead[lookIndex] ? lookAhead[lookIndex] : lookAhead[0];
    forcedLateral = weaveLateral - (look ? look->currentLateral : 0.0f);
    racingAllowed = 1;
    CapSpeed(CautionSpeed());
    throttle = SmallerOf(throttle, 0.9f);
  }

  if (game.sessionPhase == SPHASE_PITCOUNTDOWN && owner) {
    const Waypoint *near = car.nearestWaypoint;
    if (!near || near->branch == 0) {
      Vector3 spot;
      Matrix3 orientation;
      steward.GetStartLocation(*owner, spot, orientation);
      const float dx = spot.x - car.position.x, dz = spot.z - car.position.z;
      const float distance = std::sqrt(dx * dx + dz * dz);
      tickSpeedCap = LargerOf(5.0f, SmallerOf(tickSpeedCap, 0.4f * distance + 3.0f));
      if (distance < 30.0f) {
        // The spot's forward axis is its negative z column.
        const float fx = -orientation.m[0][2], fz = -orientation.m[2][2];
        if (-dx * fx - dz * fz > 0.0f) {
          car.SetPose(spot, orientation);
          driving = false;
          car.StopEngine();
        } else if (distance < 15.0f) {
          Vector3 local;
          car.orientation.InverseTransformPoint(car.position, spot, local);
          const float angle = std::atan2(local.x, -local.z);
          steering = steerLock > 0.0f ? LargerOf(-1.0f, SmallerOf(1.0f, angle / steerLock)) : 0.0f;
        }
      }
    }
  }

  // Near the start a forced position moves in slowly, so a car is never thrown sideways.
  if (forcedLateral != FLT_MAX && unwrappedDistance < 150.0f) {
    float w = 0.1f - (speed - 22.0f) * 0.020833334f * 0.075f;
    w = LargerOf(0.025f, SmallerOf(0.1f, w));
    if (previousForcedLateral == FLT_MAX) forcedLateral = lateralTarget;
    else forcedLateral = LargerOf(previousForcedLateral - w, SmallerOf(previousForcedLateral + w, forcedLateral));
  }
}

void Driver::UpdateRaceCraft() {
  Vehicle &car = vehicle;
  const int strength = playerFile.aiDriverStrength.value;
  // No marshal flags are shown yet: every section is green.
  const int flag = 0;
  racingAllowed = 1;
  strengthPace = StrengthPaceFor(strength);
  if (flag == 2) {
    strengthPace *= 0.75f;
    racingAllowed = 0;
  }
  if (scoring.finishStatus == FINISH_FINISHED) {
    racingAllowed = 0;
    strengthPace *= 0.75f;
  }

  if (game.sessionKind == SESSION_RACE && (flag == 0 || flag == 1)) {
    if (composureLoss == 0.0f) {
      if (scoring.position >= 1 && scoring.position <= 2)
        pace = LargerOf(basePace - composureSwing, pace - 0.01f);
      else
        pace = SmallerOf(basePace + composureSwing, pace + composure);
      const float N = float(dynMan.usedCount > 0 ? dynMan.usedCount : 1);
      const float R = float(composureCount), P = float(scoring.position);
      const float chance = ((N - R) * (N - R) / (N * N)) * ((N - P) * (N - P) / (N * N)) * 50.0f;
      if (float(CRand() % 1000) < chance) {
        ++composureCount;
        composureLoss = composure;
      }
    } else {
      pace -= composureLoss;
      const float floor = basePace * minRacingSkill;
      if (pace <= floor) {
        pace = floor;
        composureLoss = 0.0f;
        if (composureCount > 0) --composureCount;
      }
    }
  }

  // A car on its side or roof is put back on its wheels once at rest when crash recovery is
  // on: it only waits for that and drives on. Given up for dead, it would stand with its engine
  // off and never drive again, neither running nor retired, holding the race open.
  const bool broken = car.failureState == FAILURE_FAILED || car.fuel <= 0.001f;
  const bool dead = broken || (car.upsideDownTimer > 0.0f && !playerFile.crashRecovery.value);
  const int sector = car.nearestWaypoint ? car.nearestWaypoint->sector : -1;
  const bool lastLapDash = game.sessionKind == SESSION_RACE && scoring.laps == DriverRaceLaps() - 1 &&
                           (sector == 2 || sector == -1) && speed >= 5.0f;
  if (dead && !lastLapDash) {
    nextLeaveCheck = now + 120.0f;
    const Waypoint *w = lookAhead[0];
    if (w) weaveOffset = w->width[2] - lateralOffset <= w->width[3] + lateralOffset ? w->width[3] : -w->width[2];
    if (game.sessionKind == SESSION_RACE) {
      car.StopEngine();
      if (car.failureState == FAILURE_FAILED && scoring.retireReason == 0) scoring.retireReason = 6;
    }
    if (speed < 1.0f) {
      if (game.sessionKind == SESSION_RACE) {
        driving = false;
      } else {
        racingAllowed = 0;
        standingSpeedCap = DriverPitSpeedLimit();
        followWeave = true;
        pitApproach = false;
        ClearLookAhead();
        pitSpotDistance = 0.0f;
        brake = 1.0f;
        throttle = 0.0f;
        wantsPitLane = 0;
        SetBranch(1);
        pitLateralTarget = 0.0f;
        mode = MODE_IN_GARAGE;
        UpdatePath();
        nextLeaveCheck = now + 180.0f;
      }
    }
  } else if (car.failureState == FAILURE_DEGRADED) {
    pace = 0.85f * basePace;
  }

  // The lap line is not the only chance to ask for a stop: a request refused while the box's
  // other car was being served, or one that lapsed, is asked again here before the tank runs dry.
  if (pitWishPending && !wantsPitLane) RequestPit();
  CheckSharedBoxFuel();
  CheckFuel();
}

}  // namespace ktrn
