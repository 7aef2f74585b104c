// The high-detail car's sequential gearbox: every change goes through neutral for its shift
// delay. Here a change is asked for (driver buttons, direct gear controls, the automatic
// gearbox and automatic reverse), carried out step by step, and the clutch is worked for a
// driver who wants that.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

// Turns gear requests into timed changes and works throttle and clutch while they run.
// FilterShiftRequest thins out the driver's buttons, SelectGears decides between driver and
// automatic, and RequestGear or ShiftToNeutral takes the gear out of mesh and sets target,
// direction and time. ExecuteShift then counts the time down step by step and meshes the target. A
// non-zero shiftDirection means a change is still running, so gearInMesh 0 is settled neutral only
// when the direction is 0 too. shiftCode and shiftTime remember the last change, which lets driver
// and automatic hold each other off for a while.
void HDVehicle::RequestGear(int gear, int kind) {
  if (gear == targetGear) return;
  // Judged while gearInMesh still holds the old gear; clearing that first would make every forward
  // gear an upshift. Reverse counts as up and takes the upshift delay. Neutral gets direction 0,
  // so ExecuteShift has nothing left to do.
  const int direction = gear == -1 ? 1 : gear == 0 ? 0 : gear > gearInMesh ? 1 : -1;
  shiftDirection = direction;
  targetGear = gear;
  gearInMesh = 0;
  if (direction == 1) {
    shiftTimeLeft = upshiftDelay;
    PlaySound(HDSOUND_SHIFTUP);
    if (kind == GEAR_SEQUENTIAL) shiftCode = SHIFT_MANUAL_UP;
    if (kind == GEAR_AUTOMATIC) shiftCode = SHIFT_AUTO_UP;
  } else {
    shiftTimeLeft = downshiftDelay;
    PlaySound(HDSOUND_SHIFTDOWN);
    if (kind == GEAR_SEQUENTIAL) shiftCode = SHIFT_MANUAL_DOWN;
    if (kind == GEAR_AUTOMATIC) shiftCode = SHIFT_AUTO_DOWN;
  }
  shiftTime = time;
}

// A negative code leaves shiftCode as it was. Neutral holds at once, without a timed change.
void HDVehicle::ShiftToNeutral(int code) {
  if (targetGear == 0) return;
  shiftTimeLeft = downshiftDelay;
  shiftDirection = 0;
  targetGear = gearInMesh = 0;
  PlaySound(HDSOUND_SHIFTDOWN);
  shiftTime = time;
  if (code >= 0) shiftCode = code;
}

int HDVehicle::FilterShiftRequest(int r, int m) {
  // A driver's request right after the automatic gearbox went the same way is taken as late.
  if (((r > 0 && shiftCode == SHIFT_AUTO_UP) || (r < 0 && shiftCode == SHIFT_AUTO_DOWN)) &&
      time < shiftTime + (double)playerFile.autoShiftOverrideTime.value)
    r = 0;
  if (!manualOverrideAllowed) {
    // Modes 1 and 3 shift up by themselves, 2 and 3 down, so the driver's matching requests are
    // dropped. Leaving reverse, and going from neutral into reverse, stay with the driver.
    if (r > 0 && (m == 1 || m == 3) && gearInMesh >= 0) r = 0;
    if (r < 0 && (m == 2 || m == 3) && gearInMesh >= 1) r = 0;
  }
  // A held button gives one request.
  if (r == lastShiftRequest) return 0;
  // Storing the release as 0 is what lets the next press through.
  lastShiftRequest = r;
  return r;
}

void HDVehicle::SelectGears(HDControlStep &c) {
  const int m = c.levels[AID_SHIFTMODE];
  const double dt = stepSize;
  const double highIdle = idleRPMLogic[1];
  if (m > 0 && c.shiftRequest == 0 &&
      (shiftCode > 3 || time > shiftTime + (double)playerFile.manualShiftOverrideTime.value)) {
    if (gearInMesh == -1) {
      if (c.pedalsSwapped) {
        if (c.throttlePedal > 0.0) {
          // The pedal is summed over time: held fully it takes about one second to leave reverse,
          // held halfway about two. Releasing it starts the count again.
          reverseTimer += c.throttlePedal * dt;
          if (reverseTimer > 1.0) {
            ShiftToNeutral(SHIFT_AUTO_DOWN);
            reverseTimer = 0.0;
            aidsActed |= AIDBIT_AUTOREVERSE;
          }
        } else {
          reverseTimer = 0.0;
        }
      }
    } else if (gearInMesh == 0) {
      // Kept in double precision: a single-precision sum of 0.5 x 0.0025 passes 1.0 a step early.
      const double kept = reverseTimer;
      // Cleared first and put back only while the brake is held near standstill, so a break in the
      // hold restarts the count.
      reverseTimer = 0.0;
      bool done = false;
      if (c.autoReverse && shiftDirection == 0 && c.brakePedal > 0.1 && c.speed * c.speed < 1.0) {
        reverseTimer = kept + c.brakePedal * dt;
        if (reverseTimer > 1.0) {
          RequestGear(-1, GEAR_AUTOMATIC);
          reverseTimer = 0.0;
          aidsActed |= AIDBIT_AUTOREVERSE;
        }
        done = true;
      }
      if (!done && shiftDirection == 0 && c.throttlePedal >= 0.2 && engineSpeed > highIdle && m != 2 &&
          targetGear != 1) {
        RequestGear(1, GEAR_AUTOMATIC);
        aidsActed |= AIDBIT_AUTOSHIFT;
      }
    } else if (gearInMesh > 0 && shiftDirection == 0) {
      const int g = gearInMesh;
      bool up = false;
      // Spinning wheels or a slipping clutch raise the revs without road speed, so the clutch must
      // be nearly locked and the driven wheels gripping.
      if (engineSpeed > upshiftSpeed && g < forwardGears && fabs(engineSpeed - clutchSpeed) < 1.0 && m != 2 &&
          DrivenWheelsGripAbove(autoUpshiftGripThresh)) {
        RequestGear(g + 1, GEAR_AUTOMATIC);
        aidsActed |= AIDBIT_AUTOSHIFT;
        up = true;
      }
      if (!up && m != 1) {
        if (g == 1) {
          // First gear drops to neutral, not to a lower gear, when the revs fall below the upper
          // idle speed with little throttle.
          if (c.throttlePedal < 0.2 && engineSpeed < highIdle) {
            RequestGear(0, GEAR_AUTOMATIC);
            aidsActed |= AIDBIT_AUTOSHIFT;
          }
        } else if (g < HDV_GEAR_TABLE && engineSpeed < downshiftSpeed[g] &&
                   DrivenWheelsGripAbove(autoDownshiftGripThresh)) {
          RequestGear(g - 1, GEAR_AUTOMATIC);
          aidsActed |= AIDBIT_AUTOSHIFT;
        }
      }
    }
  }

  const int q = c.gearRequest;
  // A direct selection acts only when it changes. It is stored even if the car lacks that gear, so
  // it is not tried again every step.
  if (q >= -1 && q != lastGearSelection) {
    if (q < HDV_GEAR_TABLE && q <= forwardGears) RequestGear(q, GEAR_DIRECT);
    lastGearSelection = q;
  } else if (c.shiftRequest != 0) {
    const bool neutralBound = context.neutralBound;
    // Counting from the target, not the gear in mesh, lets quick presses add up: a second press
    // during a change from 3 to 4 asks for 5.
    const int t = targetGear;
    if (c.shiftRequest > 0) {
      if ((!neutralBound || t >= 0) && t < forwardGears) RequestGear(t + 1, GEAR_SEQUENTIAL);
    } else if (neutralBound) {
      // With a neutral button bound, stepping down stops at first gear, and reverse is reached
      // only from neutral.
      if (t >= 0 && t != 1) RequestGear(t - 1, GEAR_SEQUENTIAL);
    } else if (t >= 0) {
      RequestGear(t - 1, GEAR_SEQUENTIAL);
    }
  }
  if (c.neutralRequest) {
    ShiftToNeutral(-1);
    lastGearSelection = 0;
  }
}

// Here 1 is a fully open clutch and 0 a closed one. Near idle the largest of the present clutch,
// the lifted share of the throttle and the idle share wins: idle range 100 to 200, engine at 150
// and pedal at 0.7 give at least 0.5.
void HDVehicle::AutoClutch(const HDControlStep &c) {
  if (gearInMesh == 0) {
    clutch = 1.0;
    return;
  }
  const double lo = idleRPMLogic[0], hi = idleRPMLogic[1];
  double v;
  if (engineSpeed < lo) {
    v = 1.0;
  } else if (engineSpeed < hi) {
    v = clutch;
    if (1.0 - c.throttlePedal > v) v = 1.0 - c.throttlePedal;
    const double idleShare = (hi - engineSpeed) / (hi - lo);
    if (idleShare > v) v = idleShare;
  } else {
    v = clutch;
  }
  if (c.oldClutch <= v || engineSpeed <= clutchSpeed || (gearInMesh != 1 && gearInMesh != -1)) {
    clutch = v;
  } else {
    // Pulling away: the clutch closes as fast as the engine's speed above idle allows.
    const double closed = c.oldClutch - (engineSpeed - lo) / (upperRevLimit - lo) * clutchEngageStep;
    // Never closes past v. With the engine halfway between lo and upperRevLimit and a
    // clutchEngageStep of 0.02, the clutch closes by 0.01 this step.
    clutch = closed > v ? closed : v;
  }
  if (clutch != c.oldClutch) aidsActed |= AIDBIT_AUTOCLUTCH;
}

// UpdateShiftAndEngine calls this first, so a throttle set here still passes through the rev
// limiter, idle and misfire.
void HDVehicle::ExecuteShift(int m, int a) {
  shiftClutch = 0.0;
  if (shiftDirection == 0) return;
  double w;
  if (wheelDrive == WHEELDRIVE_FOUR)
    w = -(wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate) / 4.0;
  else if (wheelDrive == WHEELDRIVE_FRONT)
    w = -(wheels[HDW_FRONTLEFT].spinRate + wheels[HDW_FRONTRIGHT].spinRate) / 2.0;
  else
    w = -(wheels[HDW_REARLEFT].spinRate + wheels[HDW_REARRIGHT].spinRate) / 2.0;
  // Entry 0 of the table serves reverse.
  const int index = targetGear < 0 ? 0 : targetGear;
  const double target = w * (index < HDV_GEAR_TABLE ? gearRatio[index] : 0.0);

  shiftTimeLeft -= stepSize;
  // The time keeps running below zero: the gear is in mesh from there on, and the negative part
  // times the clutch.
  if (shiftTimeLeft <= 0.0) gearInMesh = targetGear;
  // The drivetrain hands the locked speeds over unchanged, so equality is exact.
  if (engineSpeed == target) {
    gearInMesh = targetGear;
    shiftDirection = 0;
    return;
  }
  const bool upshift = shiftDirection > 0;
  const double clutchTime = upshift ? upshiftClutchTime : downshiftClutchTime;  // stored negated
  if (semiAutomatic) {
    if (upshift && engineSpeed > target && throttle > upshiftLiftThrottle) throttle = upshiftLiftThrottle;
    if (!upshift && engineSpeed < target && throttle < downshiftBlipThrottle) throttle = downshiftBlipThrottle;
    if (shiftTimeLeft < 0.0) {
      // Closes the clutch evenly from 1 to 0: with clutchTime -0.2 and -0.05 on the clock it
      // stands at 0.75. After that the change ends only once the clutch speed matches exactly.
      if (shiftTimeLeft > clutchTime)
        shiftClutch = 1.0 - shiftTimeLeft / clutchTime;
      else if (clutchSpeed == target)
        shiftDirection = 0;
    }
  } else if (a > 0) {
    const bool lift = (m == 1 || m == 3 || (autoClutchMode & 1)) && !(targetGear == 1 && m == 0);
    const bool blip = m == 2 || m == 3 || (autoClutchMode & 2);
    if (upshift && lift && engineSpeed > target && throttle > upshiftLiftThrottle) throttle = upshiftLiftThrottle;
    if (!upshift && blip && engineSpeed < target && throttle < downshiftBlipThrottle) throttle = downshiftBlipThrottle;
    if (shiftTimeLeft < 0.0) {
      if (shiftTimeLeft > clutchTime) {
        const double open = 1.0 - shiftTimeLeft / clutchTime;
        // A driver who holds the clutch further open keeps it there.
        if (open > clutch) clutch = open;
      } else {
        shiftDirection = 0;
      }
    }
  }
}

}  // namespace ktrn
