// What a step of driving costs the high-detail car: fuel burnt, oil and water heat, engine life
// used up (with the failure and its smoke when it runs out), tire temperatures, pressure and
// wear, and the brakes' heat, wear and fade.
#include <cfloat>
#include <cmath>

#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "shell/random.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "vehicle/trackconditions.h"

namespace ktrn {

namespace {

// Doubles as a marker. It is above 0, so UpdateEngineState still takes its running branch and the
// next step's wear uses it up, and an exact compare there tells a forced failure from a worn-out
// engine.
const double kForcedLife = 2.2250738585072014e-308;  // the smallest positive normal double

// The first reason stands: a slot that already has a non-zero reason keeps it.
void Retire(Slot *slot, int reason) {
  if (slot && slot->scoring.retireReason == 0) slot->scoring.retireReason = reason;
}

double Clamped(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

Vector3d ZAxis(const RigidBody *b) {
  return Vector3d(b->orientation.m[0][2], b->orientation.m[1][2], b->orientation.m[2][2]);
}

}  // namespace

// Only arms the failure; the next UpdateEngineState carries it out. An engine that has failed or
// is already armed fails the guard, so its life is not raised from 0 again.
void HDVehicle::ForceEngineFailure() {
  if (!IsBuilt() || !(engineLife > kForcedLife)) return;
  engineLife = kForcedLife;
  // The pit crew's noises wait for the pit sounds of the crews.
}

// Advances everything by one stepSize in a fixed order: fuel, oil, water, then engine life. The
// burn rate feeds the oil's heat, and the new oil temperature feeds both the pressure and the
// wear. The oil-to-water transfer comes from the temperatures at the start of the step, so what
// the oil loses is exactly what the water gains.
void HDVehicle::UpdateEngineState() {
  if (!IsBuilt()) return;
  const double dt = stepSize;
  const double ta = (double)trackConditions.conditions.ambientTemperature + kHdvCelsius;
  const double omega = fabs(engineSpeed);

  double flow = 0.0;
  // With an empty tank the flow stays 0, so combustion adds no heat, and the retirement is asked
  // for just in the step that empties it.
  if (fuel > 0.0) {
    flow = fuelConsumption * throttle * omega;
    fuel -= flow * fuelPerStep;
    if (fuel <= 0.0) {
      fuel = 0.0;
      Retire(owner, 9);
    }
    if (fuelTank) {
      // The added 1.0 keeps the mass above zero, so the inverse stays finite: 100 of fuel gives
      // 75, an empty tank 1.
      fuelTank->mass = fuel * 0.74 + 1.0;
      fuelTank->inverseMass = 1.0 / fuelTank->mass;
    }
  }

  const double to = oilTemperature, tw = waterTemperature;
  const double heat = flow * combustionHeat + omega * engineSpeedHeat + (ta - to) * oilMinimumCooling;
  double transfer = oilWaterHeatTransfer[0];
  if (to > optimumOilTemp - 10.0) transfer += omega * oilWaterHeatTransfer[1];  // the thermostat opens
  transfer *= to - tw;
  oilTemperature = to + (heat - transfer) * dt;

  double p = omega * 0.5358549222797928;
  // Overheated oil loses pressure smoothly. The sine is 1 right at the optimum, so there is no
  // jump, and falls to about 0.71 at twice that temperature.
  if (oilTemperature > optimumOilTemp) {
    const double s = sin(optimumOilTemp * kHdvPi / (2.0 * oilTemperature));
    p *= s > 0.0 ? s : 0.0;
  }
  // The gauge lags: each step closes 2 * dt of the gap to the target instead of jumping there.
  oilPressure += (p - oilPressure) * dt * 2.0;

  const double along = -Dot(chassis->velocity, ZAxis(chassis));
  // The body's z axis points backward, hence the minus sign above. Rolling backward cools a fifth
  // as well: 10 in reverse counts as 2.
  const double v = along > 0.0 ? along : 0.2 * -along;
  waterTemperature = tw + (transfer + (v * engineCooling + waterMinimumCooling) * (ta - tw)) * dt;

  double q = omega * 0.30162500000000003;
  // The same fade as for the oil: the constant is 373.16 times pi, so the factor starts from 1 at
  // this threshold.
  if (waterTemperature > 373.16) {
    const double s = sin(1172.3167146135672 / (2.0 * waterTemperature));
    q *= s > 0.0 ? s : 0.0;
  }
  secondGauge += (q - secondGauge) * dt * 4.0;

  const double life = engineLife;
  const double speed = chassis->velocity.Length();
  if (life > 0.0) {
    // Each term is 1 at its reference value and doubles with every scale step above it. With both
    // at reference, life drains at 1 per unit of time; with the revs one step higher, at (2 + 1) /
    // 2 = 1.5.
    const double rs = exp2((omega - lifetimeEngineRPM) * inverseLifetimeRPMScale);
    const double rt = exp2((oilTemperature - lifetimeOilTemp) * inverseLifetimeOilScale);
    engineLife = life - ((rt + rs) / 2.0 + extraWearRate) * dt;
    if (engineLife > 0.0) return;
    engineLife = 0.0;
    Retire(owner, 1);
    // The random number is drawn just for a forced failure, which counts as natural when the draw
    // exceeds 0.3. Otherwise it skips the choice of damage below.
    const bool natural = life != kForcedLife || randomSource.Signed() > 0.30000001192092896f;
    double u = (double)randomSource.Uniform();
    double &a = engineDamage[0], &b = engineDamage[1], &c = engineDamage[2];
    if (a == 0.0 && b == 0.0 && c == 0.0 && natural) {
      if (u < 0.5) {
        // A first failure may leave the engine running on a short new life.
        u = Clamped(rs > rt ? u + 0.04 : u - 0.04, 0.0, 0.5);
        const double x = (double)randomSource.Signed();
        // The same u picks the damaged entry and the new life, which shrinks from band to band:
        // 0.2 gives 201, 0.35 gives 23.5 and 0.45 gives 3.5. The added 1 keeps the life above zero
        // at a band's lower edge.
        if (u < 0.3) {
          a = 0.4 * x - 0.1;
          engineLife = 1000.0 * u + 1.0;
        } else if (u < 0.4) {
          b = 0.4 * x - 0.1;
          engineLife = 450.0 * (u - 0.3) + 1.0;
        } else {
          c = 0.4 * x - 0.1;
          engineLife = 50.0 * (u - 0.4) + 1.0;
        }
        extraWearRate = 0.1 * (double)randomSource.Signed() + 0.15;
        return;
      }
      const double y = (double)randomSource.Uniform();
      if (y < 0.4)
        a = 1.0;
      else if (y < 0.65)
        b = 1.0;
      else if (y < 0.9)
        c = 1.0;
    }
    // The final failure redraws the entry already damaged at close to full strength and may spread
    // to another. If all three are zero, they stay so.
    if (a != 0.0) {
      a = 1.0 - 0.3 * (double)randomSource.Uniform();
      const double z = (double)randomSource.Uniform();
      if (z < 0.2) b = z + 0.1;
    } else if (b != 0.0) {
      b = 1.0 - 0.3 * (double)randomSource.Uniform();
      const double z = (double)randomSource.Uniform();
      if (z < 0.2)
        a = z + 0.1;
      else if (z < 0.8)
        c = 1.0 - 0.3 * (double)randomSource.Uniform();
    } else if (c != 0.0) {
      c = 1.0 - 0.3 * (double)randomSource.Uniform();
      b = 1.0 - 0.3 * (double)randomSource.Uniform();
    }
    extraWearRate = 0.0;
    // From now on the throttle adds no torque.
    for (int k = 0; k < torqueCount; ++k) torqueTable[2 * k + 1] = 0.0f;
  } else if (life >= -15.4) {
    // Life now runs on below zero as a clock of standing time: past -10.1 the damage is reduced,
    // past -15.4 it is cleared.
    if (speed < 5.0) {
      // The smoke of a failed engine dies down while the car stands.
      const double after = life - dt;
      engineLife = after;
      if (after < -15.4) {
        // Testing both the old and the new value catches the crossing itself, so the halving below
        // happens once and not in each later step.
        engineDamage[0] = engineDamage[1] = engineDamage[2] = 0.0;
      } else if (life >= -10.1 && after < -10.1) {
        engineDamage[0] *= 0.5;
        engineDamage[1] *= 0.5;
        engineDamage[2] = 0.0;
      }
    }
  } else if (extraWearRate > 0.0) {
    extraWearRate += 0.002 * dt;
    if (extraWearRate > 0.6) extraWearRate = 0.6;
  }
}

// Heats and cools the three tread strips and the inner air, then derives pressure, spring rate,
// wear and grip from the new temperatures. The inflation error that spreads the heat still uses
// the pressure of the previous update.
void HDWheel::UpdateTireTemperatures(double dt) {
  const double ta = (double)trackConditions.conditions.ambientTemperature + kHdvCelsius;
  const double tr = (double)trackConditions.conditions.trackTemperature + kHdvCelsius;
  const double n = load, d = penetration, g = surfaceGrip, heatIn = heatingInput;

  const double qr = d > 0.0 ? fabs(spinRate) * heating[0] * d : 0.0;
  double qs = 0.0, scrub = 0.0;
  if (n > 0.0) {
    double s;
    if (heatIn > 1.0) {
      s = 1.0;
    } else {
      s = sqrt(heatIn);
      // This line touches the square root at heatIn 0.25, where both give 0.5 with the same slope,
      // so the curve has no kink and ends at 0.25 for an input of 0.
      if (s < 0.5) s = heatIn + 0.25;
    }
    scrub = n * (1.0 - s) * g * g;
    qs = scrub * heating[1];
  }

  const double c = Clamped(heatDistribution[0] * contactCamber, -1.0, 1.0);
  const double po = n * optimumPressure[1] + optimumPressure[0];
  const double p = Clamped((po - pressure) * heatDistribution[1], -1.0, 1.0);

  const double k = (double)trackConditions.conditions.rainIntensity + wetness + 1.0;
  const double bodySpeed = wheelBody ? wheelBody->velocity.Length() : 0.0;
  const double air = dt * k * (bodySpeed * transfer[2] + transfer[1]);
  const double road = k * transfer[0];
  const double inner = dt * airTreadRate;

  // The weights sum to 1.5 whatever p and c are. Neutral values give 0.5 each; p = 1
  // (underinflated) gives 2/3, 1/6, 2/3. The clamps to -1..1 keep each weight from going negative.
  const double weight[3] = {(0.5 * p - c + 1.5) / 3.0, (1.5 - p) / 3.0, (c + 0.5 * p + 1.5) / 3.0};
  // Every exchange uses the temperatures as they stood before this update.
  const double before[3] = {treadTemperature[0], treadTemperature[1], treadTemperature[2]};
  const double innerBefore = innerTemperature;
  for (int j = 0; j < 3; ++j) {
    double &t = treadTemperature[j];
    t += dt * weight[j] * (qs + qr);
    if (d > 0.0) t += road * dt * weight[j] * (tr - before[j]);
    // What a strip gains here is taken from the inner air, so this exchange creates no heat.
    const double e = (innerBefore - before[j]) * inner;
    t += e + (ta - before[j]) * air;
    innerTemperature -= e;
  }
  innerTemperature = Clamped(innerTemperature, 273.16, 546.32);

  pressure = pressurePerKelvin * innerTemperature;
  springRate = pressure * springPerPressure + springBase;

  const double mean = (treadTemperature[0] + treadTemperature[1] + treadTemperature[2]) / 3.0;
  // Wear grows with the square of the mean temperature over its optimum, and by half again from
  // neutral to full camber and pressure error (4/6 to 6/6). Once at the floor this block is
  // skipped, so the tire deflates once.
  if (wearState > 0.6875) {
    const double r = mean / optimumTemperature;
    wearState -= dt * r * r * ((fabs(p) + fabs(c) + 4.0) / 6.0) * wear * scrub;
    if (wearState <= 0.6875) {
      wearState = 0.6875;
      Deflate();
    }
  }

  double e = mean - optimumTemperature;
  e *= e < 0.0 ? coldGripLoss : hotGripLoss;
  double a = (po != 0.0 ? fabs(pressure - po) * (pressureGripLoss / po) : 0.0) + e;
  // The cap limits the loss to half the grip; a = 0.4 costs 8 percent.
  if (a > 1.0) a = 1.0;
  wearGripFactor = (1.0 - 0.5 * a * a) * wearState;
}

void HDWheel::Deflate() {
  // The factors below multiply what is there, so a second run would cut the grip to 0.49 instead
  // of 0.7.
  if (failed) return;
  failed = 1;
  springBase *= 0.18;
  damper *= 4.0;
  keptDryLatGrip *= 0.7;
  dryLatGrip *= 0.7;
  keptDryLongGrip *= 0.7;
  dryLongGrip *= 0.7;
  // A quarter of the cold pressure, at most 10: 30 gives 7.5, 160 gives 10. The pressure itself
  // follows at the next temperature update.
  const double cold = 0.25 * coldPressure < 10.0 ? 0.25 * coldPressure : 10.0;
  pressurePerKelvin = startTemperature != 0.0 ? cold / startTemperature : 0.0;
  // The pit radio's cue for this wheel comes with the crews' sounds.
}

void HDWheel::UpdateBrakes(double dt, const RigidBody *body) {
  const double ta = (double)trackConditions.conditions.ambientTemperature + kHdvCelsius;
  const double tr = (double)trackConditions.conditions.trackTemperature + kHdvCelsius;
  double vf = 0.0;
  if (body) {
    vf = -Dot(body->velocity, ZAxis(body));
    if (vf < 0.0) vf = 0.0;
  }
  const double power = fabs(spinRate) * brakeTorqueInUse;
  const double q = power * brakeHeating + ((tr + ta) / 2.0 - brakeTemperature) * (vf * brakeDuctCooling + brakeCooling);
  double rate;
  if (discThickness > failureThickness) {
    const double tb = brakeTemperature;
    // Wear goes with the cube of the disc temperature: twice as hot wears eight times as fast.
    discThickness -= power * tb * tb * tb * brakeWearFactor * dt;
    if (discThickness <= failureThickness) {
      // The local player's car is the one this model drives: the first such slot retires.
      for (Slot *s : dynMan.order) {
        if (s && s->GetControl() == 0) {
          Retire(s, 5);
          break;
        }
      }
      discThickness = 0.0;
      brakeTorqueCapacity = 0.0;
      rate = 0.0;
    } else {
      // A thinner disc holds less heat, so the same power changes its temperature faster.
      rate = q / discThickness;
      const double x = fabs(brakeTemperature - brakeOptimumTemp);
      // Full torque at the optimum temperature, falling along the cosine to no less than half;
      // beyond fadeRange it stays at half.
      brakeTorqueCapacity = x > fadeRange ? 0.5 * brakeTorque : (0.75 + 0.25 * cos(x * fadeFrequency)) * brakeTorque;
    }
  } else {
    // A brake that has no wear allowance to lose heats without bound; a zero one not at all.
    rate = failureThickness != 0.0 ? q / failureThickness : 0.0;
  }
  brakeTemperature += dt * rate;

  if (wheelBody) {
    // The inertia shrinks as the disc wears, so the body's value and the stored inverse are
    // renewed together.
    const double spin = discInertia * discThickness + spinInertia;
    wheelBody->SetInertia(Vector3d(spin, wheelBody->inertia.y, wheelBody->inertia.z));
    inverseSpinInertia = spin != 0.0 ? 1.0 / spin : 0.0;
  }
}

}  // namespace ktrn
