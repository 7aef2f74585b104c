// The high-detail car's drive line: the spin of the four wheels, the clutch's driven side and
// the engine, joined by couplings (each brake, the gear engagement, the clutch) that either
// stick or slip. Between the instants at which a coupling changes state the accelerations are
// constant, so each stretch is integrated exactly and the step is split at those instants.
#include <cfloat>
#include <cmath>

#include "engine/vecmath.h"
#include "physics/enginetorquetable.h"
#include "physics/hdvehicle.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

namespace {

Vector3d ZAxis(const RigidBody *b) {
  return Vector3d(b->orientation.m[0][2], b->orientation.m[1][2], b->orientation.m[2][2]);
}
Vector3d XAxis(const RigidBody *b) {
  return Vector3d(b->orientation.m[0][0], b->orientation.m[1][0], b->orientation.m[2][0]);
}
int Sign(double v) { return v > 0.0 ? 1 : v < 0.0 ? -1 : 0; }

enum { kUnknowns = 6, kG = 4, kC = 5, kDiff = 6 };

// The differential's coupling ends: from here on the wheels turn freely again, each with its
// own tire's torque.
void StopCoupling(double tau[4], double coupling[4], bool *coupled) {
  for (int i = 0; i < 4; ++i) {
    tau[i] += coupling[i];
    coupling[i] = 0.0;
  }
  *coupled = false;
}

}  // namespace

double HDVehicle::DrivenWheelSpeed() const {
  double spin;
  if (wheelDrive == WHEELDRIVE_FOUR)
    spin = 0.25 * (wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate);
  else if (wheelDrive == WHEELDRIVE_FRONT)
    spin = 0.5 * (wheels[0].spinRate + wheels[1].spinRate);
  else
    spin = 0.5 * (wheels[2].spinRate + wheels[3].spinRate);
  return finalDrive * spin;
}

bool HDVehicle::DrivenWheelsGripAbove(double value) const {
  const int first = wheelDrive == WHEELDRIVE_REAR ? 2 : 0;
  const int last = wheelDrive == WHEELDRIVE_FRONT ? 1 : 3;
  for (int i = first; i <= last; ++i)
    if (!(wheels[i].gripUsage > value)) return false;
  return true;
}

void HDVehicle::IntegrateDrivetrain(double dt) {
  bool driven[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i)
    driven[i] = wheelDrive == WHEELDRIVE_FOUR || (wheelDrive == WHEELDRIVE_FRONT ? i < 2 : i >= 2);

  // The tires' torques about the axles come off the wheel bodies; the drive line hands back
  // what it makes of them.
  double tau[HDW_COUNT];
  Vector3d axle[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    if (!w.wheelBody) {
      tau[i] = 0.0;
      axle[i] = Vector3d(1.0, 0.0, 0.0);
      continue;
    }
    axle[i] = XAxis(w.wheelBody);
    tau[i] = Dot(axle[i], w.wheelBody->torque);
    w.wheelBody->torque -= axle[i] * tau[i];
  }

  const double drag = gearInMesh == 0 ? clutchFriction * 0.3 : clutchFriction;
  const double td = clutchSpeed > 2.0 ? -drag : clutchSpeed < -2.0 ? drag : -0.5 * drag * clutchSpeed;

  EngineTorqueTable table{torqueTable, torqueCount, torqueLast};
  const double top = table.Top();
  const double we = engineSpeed < top ? engineSpeed : top;
  double te;
  if (we <= 2.0 && engineSpeed >= -2.0) {
    const double closed = table.Lookup((float)fabs(we), 0.0f);
    te = closed * we * 0.5;
    if (we >= 0.0) te += (double)torqueLast[1] * throttle;
  } else if (we <= 2.0) {
    te = -(double)table.Lookup((float)fabs(we), 0.0f);
  } else {
    te = table.Lookup((float)we, (float)throttle);
  }
  chassis->torque += ZAxis(chassis) * (te + td);

  const double tc = (1.0 - handbrakeInput) * (1.0 - clutch) * clutchTorque;
  double rho = 0.0, baulk = 0.0;
  if (gearInMesh != 0) {
    const int index = gearInMesh < 0 ? 0 : gearInMesh;
    const double ratio = index < HDV_GEAR_TABLE ? gearRatio[index] : 0.0;
    rho = wheelDrive == WHEELDRIVE_FOUR ? -ratio * 0.25 : -ratio * 0.5;
    baulk = baulkTorque;
  }
  double inv[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i) inv[i] = wheels[i].inverseSpinInertia;

  // Coupling states from the speeds: brake s (0 sticking, else the sign of its torque), gear and
  // clutch (0 stuck, else the sign of the torque they pass to the slower side).
  int s[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i) s[i] = wheels[i].spinRate == 0.0 ? 0 : wheels[i].spinRate > 0.0 ? -1 : 1;
  double omegaSum = 0.0;
  for (int i = 0; i < HDW_COUNT; ++i)
    if (driven[i]) omegaSum += wheels[i].spinRate;
  int gearState;
  if (gearInMesh == 0) {
    gearState = 1;
  } else {
    const double big = rho * omegaSum;
    gearState = fabs(big - clutchSpeed) < 1e-9 ? 0 : big < clutchSpeed ? 1 : -1;
  }
  int clutchState = engineSpeed == clutchSpeed ? 0 : engineSpeed < clutchSpeed ? 1 : -1;

  // The limited-slip differential works on the driven wheels' tire torques. It only ever pulls
  // their speeds together: a coupling torque that stayed on after they met would drive them
  // apart again against their brakes, and the next evaluation's tires would see the difference
  // reversed and feed it, so that braked wheels of a car at rest spun up. So the coupling ends
  // at the instant the first wheel it works on reaches the others' mean speed.
  const int left = wheelDrive == WHEELDRIVE_FRONT ? 0 : 2, right = left + 1;
  double coupling[HDW_COUNT] = {0.0, 0.0, 0.0, 0.0};  // taken off each wheel's torque
  bool coupled = false;
  if (wheelDrive == WHEELDRIVE_FOUR) {
    const double mean = 0.25 * (wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate);
    for (int i = 0; i < HDW_COUNT; ++i) {
      coupling[i] = (wheels[i].spinRate - mean) * diffPump;
      tau[i] -= coupling[i];
      coupled = coupled || coupling[i] != 0.0;
    }
  } else {
    double g;
    if (gearState == 1)
      g = -baulk;
    else if (gearState == -1)
      g = baulk;
    else
      g = clutchState == -1 ? -tc : clutchState == 0 ? -te : tc;
    const double q = g * rho;
    const double delta = (wheels[left].spinRate + tau[left] * inv[left] * dt * 0.5) -
                         (wheels[right].spinRate + tau[right] * inv[right] * dt * 0.5);
    double t = delta * diffPump;
    if (delta > 0.0)
      t += (q > 0.0 ? q * diffPower : -q * diffCoast) + diffPreload;
    else if (delta < 0.0)
      t += (q <= 0.0 ? q * diffCoast : -q * diffPower) - diffPreload;
    t *= 0.5;
    // The torque acts over the whole interval: strong enough to bring the pair together by its
    // end, it is scaled to just do that, never to turn the difference round.
    const double end = (wheels[left].spinRate + tau[left] * inv[left] * dt) -
                       (wheels[right].spinRate + tau[right] * inv[right] * dt);
    const double after = end - dt * t * (inv[left] + inv[right]);
    if ((end >= 0.0 && after < 0.0) || (end < 0.0 && after > 0.0)) t *= end / (end - after);
    tau[left] -= t;
    tau[right] += t;
    coupling[left] = t;
    coupling[right] = -t;
    coupled = t != 0.0;
  }

  const bool four = wheelDrive == WHEELDRIVE_FOUR;  // all four coupled, else the driven pair
  RigidBody *carrier = wheelDrive == WHEELDRIVE_REAR && rearAxle ? rearAxle : chassis;
  const double total = dt;
  double rows[kUnknowns][kUnknowns + 1];
  double *rowPointers[kUnknowns];
  double x[kUnknowns];
  double alpha[HDW_COUNT], alphaC = 0.0, alphaE = 0.0;
  int guard = 0;
  while (dt > 0.0 && guard++ < 64) {
    // After an event (a wheel stopped by its brake in the instant the coupling's work was done,
    // say) the coupling may find a wheel beyond the mean: it would push it further away. The
    // viscous coupling of four-wheel drive is also done with a wheel that stands at the mean;
    // the pair's coupling holds a pair that turns as one against its tires.
    if (coupled && guard > 1) {
      double meanSpin = 0.0;
      for (int i = 0; i < HDW_COUNT; ++i)
        if (four || i == left || i == right) meanSpin += wheels[i].spinRate;
      meanSpin *= four ? 0.25 : 0.5;
      bool away = false;
      for (int i = 0; i < HDW_COUNT; ++i) {
        if (coupling[i] == 0.0) continue;
        const double pull = (wheels[i].spinRate - meanSpin) * coupling[i];
        away = away || pull < 0.0 || (four && pull == 0.0);
      }
      if (away) StopCoupling(tau, coupling, &coupled);
    }
    // Solve for the coupling torques until every sticking coupling holds within its limit.
    for (int pass = 0; pass < 8; ++pass) {
      for (int r = 0; r < kUnknowns; ++r) {
        for (int c = 0; c <= kUnknowns; ++c) rows[r][c] = 0.0;
        rowPointers[r] = rows[r];
      }
      for (int i = 0; i < HDW_COUNT; ++i) {
        double *row = rows[i];
        if (s[i] == 0 && driven[i]) {  // alpha_i = 0
          row[i] = inv[i];
          row[kG] = inv[i] * rho;
          row[kUnknowns] = -inv[i] * tau[i];
        } else if (s[i] == 0) {
          row[i] = 1.0;
          row[kUnknowns] = -tau[i];
        } else {
          row[i] = 1.0;
          row[kUnknowns] = s[i] * wheels[i].appliedBrakeTorque;
        }
      }
      double *gear = rows[kG];
      if (gearState == 0) {  // alpha_c = rho * sum of the driven wheels' alpha
        gear[kC] = -inverseClutchInertia;
        gear[kG] = -inverseClutchInertia;
        gear[kUnknowns] = -inverseClutchInertia * td;
        for (int i = 0; i < HDW_COUNT; ++i) {
          if (!driven[i]) continue;
          gear[i] -= rho * inv[i];
          gear[kG] -= rho * rho * inv[i];
          gear[kUnknowns] += rho * inv[i] * tau[i];
        }
      } else {
        gear[kG] = 1.0;
        gear[kUnknowns] = gearState * baulk;
      }
      double *cl = rows[kC];
      if (clutchState == 0) {  // alpha_e = alpha_c
        cl[kC] = inverseEngineInertia + inverseClutchInertia;
        cl[kG] = inverseClutchInertia;
        cl[kUnknowns] = inverseClutchInertia * td - inverseEngineInertia * te;
      } else {
        cl[kC] = 1.0;
        cl[kUnknowns] = clutchState * tc;
      }
      if (GaussJordanReduce(rowPointers, kUnknowns) == 0) {
        for (int r = 0; r < kUnknowns; ++r) x[r] = rowPointers[r][kUnknowns];
      } else {
        // A singular system passes no torque at all rather than whatever the reduction left.
        for (double &v : x) v = 0.0;
      }
      bool changed = false;
      for (int i = 0; i < HDW_COUNT; ++i) {
        if (s[i] == 0 && fabs(x[i]) > wheels[i].appliedBrakeTorque) {
          s[i] = Sign(x[i]);
          changed = true;
        }
      }
      if (clutchState == 0 && fabs(x[kC]) > tc) {
        clutchState = x[kC] > 0.0 ? 1 : -1;
        changed = true;
      }
      if (!changed) break;
    }
    const double g = x[kG], cTorque = x[kC];
    for (int i = 0; i < HDW_COUNT; ++i) {
      const double b = fabs(x[i]) - wheels[i].frictionTorque;
      wheels[i].brakeTorqueInUse = b > 0.0 ? b : 0.0;
      alpha[i] = inv[i] * (tau[i] + x[i] + (driven[i] ? rho * g : 0.0));
    }
    alphaC = inverseClutchInertia * (td - cTorque - g);
    alphaE = inverseEngineInertia * (te + cTorque);

    // The first instant at which a coupling changes state.
    double step = dt;
    // 0..3 a wheel stops, 4 the gear synchronises, 5 the clutch locks, 6 the differential's
    // wheels reach the same speed
    int event = -1;
    for (int i = 0; i < HDW_COUNT; ++i) {
      if (alpha[i] == 0.0 || s[i] == 0) continue;
      const double when = -wheels[i].spinRate / alpha[i];
      if (when > 0.0 && when < step) step = when, event = i;
    }
    // Each coupled wheel's speed against the mean of the coupled wheels, and when the first
    // of them reaches it.
    if (coupled) {
      double meanSpin = 0.0, meanAlpha = 0.0;
      for (int i = 0; i < HDW_COUNT; ++i)
        if (four || i == left || i == right) meanSpin += wheels[i].spinRate, meanAlpha += alpha[i];
      meanSpin *= four ? 0.25 : 0.5;
      meanAlpha *= four ? 0.25 : 0.5;
      for (int i = 0; i < HDW_COUNT; ++i) {
        if (coupling[i] == 0.0) continue;
        const double apart = wheels[i].spinRate - meanSpin, closing = alpha[i] - meanAlpha;
        if (closing == 0.0) continue;
        const double when = -apart / closing;
        if (when > 0.0 && when < step) step = when, event = kDiff;
      }
    }
    double sumAlpha = 0.0, sumOmega = 0.0;
    for (int i = 0; i < HDW_COUNT; ++i)
      if (driven[i]) sumAlpha += alpha[i], sumOmega += wheels[i].spinRate;
    if (gearState != 0 && rho != 0.0 && baulk != 0.0) {
      const double denominator = alphaC - rho * sumAlpha;
      if (denominator != 0.0) {
        const double when = (rho * sumOmega - clutchSpeed) / denominator;
        if (when > 0.0 && when < step) step = when, event = kG;
      }
    }
    if (clutchState != 0 && tc != 0.0) {
      const double denominator = alphaC - alphaE;
      if (denominator != 0.0) {
        const double when = (engineSpeed - clutchSpeed) / denominator;
        if (when > 0.0 && when < step) step = when, event = kC;
      }
    }

    double newSum = 0.0;
    for (int i = 0; i < HDW_COUNT; ++i) {
      HDWheel &w = wheels[i];
      w.spinAngle += step * w.spinRate;
      if (s[i] == 0 || event == i) {
        w.spinRate = 0.0;
        s[i] = 0;
      } else {
        const double before = w.spinRate;
        w.spinRate += step * alpha[i];
        // A wheel that reached a stop in the same instant as the event's own stops with it:
        // its brake would otherwise turn it the other way.
        if (before != 0.0 && w.spinRate * s[i] >= 0.0) {
          w.spinRate = 0.0;
          s[i] = 0;
        }
      }
      if (driven[i]) newSum += w.spinRate;
    }
    if (gearState == 0 || event == kG) {
      clutchSpeed = rho * newSum;
      gearState = 0;
    } else {
      clutchSpeed += step * alphaC;
    }
    if (clutchState == 0 || event == kC) {
      engineSpeed = clutchSpeed;
      clutchState = 0;
    } else {
      engineSpeed += step * alphaE;
    }
    lastGearTorque = g;

    // The reactions, weighted by the share of the whole interval this stretch covers.
    const double weight = step < total ? step / total : 1.0;
    const double tds = -(wheelDrive == WHEELDRIVE_FOUR ? 4.0 : 2.0) * rho * g * inverseFinalDrive;
    const Vector3d carrierZ = ZAxis(carrier);
    Vector3d carrierTorque = carrierZ * tds;
    for (int i = 0; i < HDW_COUNT; ++i)
      if (driven[i]) carrierTorque += axle[i] * (rho * g);
    carrier->torque -= carrierTorque * weight;
    chassis->torque -= (ZAxis(chassis) * g - carrierZ * tds) * weight;
    for (int i = 0; i < HDW_COUNT; ++i) {
      HDWheel &w = wheels[i];
      RigidBody *holder = w.spindleBody ? w.spindleBody : rearAxle;
      if (holder) holder->torque -= axle[i] * (x[i] * weight);
      if (w.wheelBody) w.wheelBody->torque += axle[i] * ((tau[i] + x[i] + (driven[i] ? rho * g : 0.0)) * weight);
    }
    if (coupled && event == kDiff) StopCoupling(tau, coupling, &coupled);
    if (!(step < dt)) break;
    dt -= step;
  }
}

}  // namespace ktrn
