// The slow upkeep of a car between its 40 Hz steps: fuel, mass, tyre wear and grip of the
// computer-driven cars once a second with their mechanical failures, their brake heat eight
// times a second, and the recovery of a car on its side or off the track surface.
#include <cfloat>
#include <cmath>

#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// The engine timer's mark of a forced failure: the smallest normal float.
const float kForcedFailure = FLT_MIN;

void SetReason(Slot *owner, int reason) {
  if (owner && owner->scoring.retireReason == 0) owner->scoring.retireReason = reason;
}

// Fixes an exhaust effect marked to follow the engine at a level of its own.
float Level() { return 1.0f - 0.3f * randomSource.Uniform(); }

// The disc glow the graphics show for a brake at temperature t (K).
float BrakeGlow(float multiplier, float t) {
  const float g = (multiplier * t - 673.16f) * 0.005f;
  return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

}  // namespace

void Vehicle::UpdateConsumables(float dt) {
  // Fuel: a dry tank stays dry, and its reason is kept for the results.
  if (fuel > 0.0f) {
    fuel -= engineSpeed * fuelRate * throttle * dt;
    if (fuel <= 0.0f) {
      fuel = 0.0f;
      SetReason(owner, 9);
    }
  }
  totalMass = fuel * FUEL_DENSITY + addedMass + mass;
  inverseMass = totalMass > 0.0f ? 1.0f / totalMass : 0.0f;

  // Tyres wear only while the car moves, faster while they slide.
  if (velocity.LengthSquared() > 1.0f) {
    float usage = 0.0f;
    for (const VehicleWheel &w : wheels) usage += w.usage;
    const float e = 1.0f - 0.2325f * usage;
    const float multiplier = float(playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value);
    for (VehicleWheel &w : wheels) {
      if (!(w.verticalForce > 0.0f)) continue;
      w.treadGrip -= dt * e * w.verticalForce * w.wearRate * multiplier;
      if (w.treadGrip < 0.6875f) w.treadGrip = 0.6875f;
    }
  }

  // Grip for the weather on the racing line.
  const float wet = trackConditions.GetOnPathWetness();
  const float track = surfaceTable.AIDryGrip + wet * (surfaceTable.AIWetGrip - surfaceTable.AIDryGrip);
  for (VehicleWheel &w : wheels)
    w.grip = track * (w.dryGrip + wet * (w.wetGrip - w.dryGrip)) * w.treadGrip * performanceScale;

  // The performance tables follow the grip every few seconds, each car at its own times.
  const float now = steward.GetSessionTime();
  if (std::fabs(now - lastTableRefresh) > 5.5f) {
    lastTableRefresh = now + 2.0f * randomSource.Signed();
    UpdatePerformanceTables(true);
  }

  // Failures, once the session is underway and never in the caution queue.
  if (!steward.IsSessionUnderway()) return;
  if (owner && steward.cautionQueue.Contains(owner)) return;
  for (int i = 0; i < VEHICLE_LIFETIMES; ++i) {
    const float old = lifetimes[i];
    if (old < 0.0f) continue;
    lifetimes[i] = old - dt;
    if (!(lifetimes[i] < 0.0f)) continue;
    const float speed2 = velocity.LengthSquared();
    switch (i) {
      case 0: {
        SetReason(owner, 1);
        // An engine turning slowly waits for the revs; the test repeats every update.
        if (engineSpeed < 0.5f * revLimit) {
          lifetimes[0] = old == kForcedFailure ? kForcedFailure : 0.0f;
          break;
        }
        // First stage: a weakened engine with a smoking exhaust and a final failure to come.
        if (engineFailure[0] == 0.0f && engineFailure[1] == 0.0f && engineFailure[2] == 0.0f) {
          const float r = randomSource.Uniform();
          if (r < 0.5f) {
            for (int k = 0; k < torqueCount; ++k) torqueTable[2 * k + 1] *= 0.9f;
            if (r < 0.3f) {
              lifetimes[0] = r * 1000.0f;
              engineFailure[0] = EXHAUST_FOLLOWS_ENGINE;
            } else if (r < 0.4f) {
              lifetimes[0] = (r - 0.3f) * 450.0f;
              engineFailure[1] = EXHAUST_FOLLOWS_ENGINE;
            } else {
              lifetimes[0] = (r - 0.4f) * 50.0f;
              engineFailure[2] = EXHAUST_FOLLOWS_ENGINE;
            }
            if (playerFile.mechanicalFailures[GAMETYPE_CURRENT].value == 3 && lifetimes[0] > 60.0f)
              lifetimes[0] = 60.0f;
            break;
          }
        }
        // Final stage: the effect is chosen unless one already follows the engine.
        if (engineFailure[0] != EXHAUST_FOLLOWS_ENGINE && engineFailure[1] != EXHAUST_FOLLOWS_ENGINE &&
            engineFailure[2] != EXHAUST_FOLLOWS_ENGINE) {
          if (old == kForcedFailure || randomSource.Signed() > 0.3f) {
            const float q = randomSource.Uniform();
            if (q < 0.4f)
              engineFailure[0] = EXHAUST_FOLLOWS_ENGINE;
            else if (q < 0.65f)
              engineFailure[1] = EXHAUST_FOLLOWS_ENGINE;
            else if (q < 0.9f)
              engineFailure[2] = EXHAUST_FOLLOWS_ENGINE;
          }
        }
        if (engineFailure[0] == EXHAUST_FOLLOWS_ENGINE) {
          engineFailure[0] = Level();
          const float p = randomSource.Uniform();
          if (p < 0.2f) engineFailure[1] = p + 0.1f;
        } else if (engineFailure[1] == EXHAUST_FOLLOWS_ENGINE) {
          engineFailure[1] = Level();
          const float p = randomSource.Uniform();
          if (p < 0.2f)
            engineFailure[0] = p + 0.1f;
          else if (p < 0.8f)
            engineFailure[2] = Level();
        } else if (engineFailure[2] == EXHAUST_FOLLOWS_ENGINE) {
          engineFailure[2] = Level();
          engineFailure[1] = Level();
        }
        for (int k = 0; k < torqueCount; ++k) torqueTable[2 * k + 1] = 0.0f;
        failureState = FAILURE_FAILED;
        break;
      }
      case 1:
        SetReason(owner, 5);
        if (brake == 0.0f || speed2 < 100.0f) {
          lifetimes[1] = 0.0f;
          break;
        }
        brakeMax[randomSource.Signed() > 0.6f ? 1 : 0] *= 0.03125f;
        failureState = FAILURE_FAILED;
        break;
      case 2:
        SetReason(owner, 2);
        if (engineSpeed < 0.5f * revLimit) {
          lifetimes[2] = 0.0f;
          break;
        }
        gearboxFailed = 1;
        if (failureState == FAILURE_NONE) failureState = FAILURE_DEGRADED;
        break;
      default:
        SetReason(owner, 4);
        if (speed2 < 100.0f) {
          lifetimes[3] = 0.0f;
          break;
        }
        wheels[CRand() % 4].centreHeight += 0.05f;
        failureState = FAILURE_FAILED;
        break;
    }
  }
}

void Vehicle::UpdateBrakeTemperatures(float dt) {
  const float ambient = trackConditions.conditions.ambientTemperature + 273.16f;
  const float v = std::fabs(localVelocity.z);
  for (int axle = 0; axle < 2; ++axle) {
    VehicleWheel &a = wheels[2 * axle], &b = wheels[2 * axle + 1];
    float t = a.brakeTemperature;
    t += dt * ((std::fabs(a.spin) * a.brakeTorque + std::fabs(b.spin) * b.brakeTorque) * brakeHeating[axle] * 0.5f +
               (v * brakeCooling[axle][0] + brakeCooling[axle][1]) * (ambient - t));
    a.brakeTemperature = b.brakeTemperature = t;
  }
  const float multiplier = playerFile.aiDiskGlowMultiplier.value;
  for (int i = 0; i < VEHICLE_WHEELS && i < GRAPHICS_WHEELS; ++i)
    graphics.wheels[i].discGlow = BrakeGlow(multiplier, wheels[i].brakeTemperature);
}

void Vehicle::UpdateSlow(float dt) {
  if (control != CONTROL_PLAYER && control != CONTROL_AI) return;
  if (!owner || !(owner->flags & SLOT_DYNAMICS)) return;
  if (playerFile.crashRecovery.value) {
    // Righting a car on its side or roof once it has come to rest there.
    if (orientation.m[1][1] < 0.70710677f) {
      upsideDownTimer += dt;
      float wait = 5.0f;
      if (control == CONTROL_PLAYER && IsLocalPlayerCar() && hdVehicle.owner == owner &&
          (hdVehicle.aidLevels[AID_INVULNERABLE] || hdVehicle.aidLevels[AID_SPINRECOVERY]))
        wait = 3.0f;
      if (velocity.LengthSquared() < 25.0f && upsideDownTimer > wait) {
        StopMotion();
        const float heading = std::atan2(orientation.m[0][2], orientation.m[2][2]);
        angles = Vector3{0.0f, heading, 0.0f};
        EulerToMatrix(angles, orientation);
        Vector3 point, pointVelocity;
        GetCentrePoint(point, pointVelocity);
        SetPose(point, angles);
        upsideDownTimer = 0.0f;
      }
    } else {
      upsideDownTimer = 0.0f;
    }

    // Bringing back a car whose wheels left the track surface.
    if (!pitAction.IsInUse()) {
      int attached = 0, lost = 0;
      for (int i = 0; i < VEHICLE_WHEELS && i < GRAPHICS_WHEELS; ++i) {
        if (!graphics.wheels[i].tyre.attached) continue;
        ++attached;
        if (!wheels[i].leaf) ++lost;
      }
      if (lost == 0 && attached >= 3) {
        lastGoodPosition = position;
      } else if (lost == attached && offTrack) {
        StopMotion();
        position = lastGoodPosition;
        Vector3 point, pointVelocity;
        GetCentrePoint(point, pointVelocity);
        SetPose(point, angles);
      } else if (lost > 1 && offTrack) {
        Vector3 k;
        Vector3::Subtract(lastGoodPosition, position, k);
        k.y += 0.1f * std::sqrt(k.x * k.x + k.z * k.z);
        Vector3 n = k;
        if (n.IsZero())
          n = Vector3{0.0f, 1.0f, 0.0f};
        else
          n.Normalize();
        float vn = 0.0f, m = 0.0f;
        GetContactResponse(position, n, &vn, &m, nullptr);
        if (vn > 0.0f) vn = 0.0f;
        VehicleContact c{};
        c.point = -1;
        c.contactPoint = position;
        c.position = position;
        c.direction = n;
        c.normal = n;
        c.magnitude = m != 0.0f ? -vn / m : 0.0f;
        c.penetration = 0.5f;
        c.type = 11;
        ApplyContact(c, false);
        Displace(c.penetration, n);
      }
      offTrack = lost > 1 ? 1 : 0;
    }
  }
  CheckStationary(dt);
}

}  // namespace ktrn
