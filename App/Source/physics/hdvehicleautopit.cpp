// The Autopit aid: while the player's car is in the pit procedure it drives the car along the
// pit lane by itself with the speed limiter on. The strongest steering and brake helps follow
// the AI path; this file adds the approach to the box, the wait at the pit-exit light and the
// watch on the cars ahead.
#include <cmath>

#include "engine/vecmath.h"
#include "engine/scene/scene.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "race/aidatabase.h"
#include "race/pitcrew.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const double kPi = 3.141592653589793;

Vector3d D(const Vector3 &v) { return Vector3d(v.x, v.y, v.z); }

// Column c of a float orientation: that axis of the frame in world coordinates.
Vector3d Axis(const Matrix3 &m, int c) { return Vector3d(m.m[0][c], m.m[1][c], m.m[2][c]); }

}  // namespace

void HDVehicle::SetWaypointHint(Waypoint *waypoint) {
  helpWaypoint = waypoint;
  if (chassis) helpPosition = chassis->position;
}

bool HDVehicle::InPitProcedure() const { return owner && owner->vehicle.pitAction.onPitLane; }

void HDVehicle::EngageAutopit(HDControlStep &c) {
  if (!limiterEngaged) SetSpeedLimiter(true, false);
  c.throttlePedal = 1.0;
  c.brakePedal = 0.0;
  c.shiftRequest = 0;
  c.autoReverse = false;
  c.levels[AID_TRACTION] = 2;
  c.levels[AID_ANTILOCK] = 2;
  c.levels[AID_STABILITY] = 2;
  c.levels[AID_SHIFTMODE] = 3;
  c.levels[AID_AUTOCLUTCH] = 1;
  c.levels[AID_STEERINGHELP] = 3;
  c.levels[AID_BRAKEHELP] = 2;
  c.levels[AID_SPINRECOVERY] = 2;
  c.autopit = true;
}

void HDVehicle::AutopitStep(HDControlStep &c) {
  if (!owner) return;
  Vehicle &car = owner->vehicle;
  const int state = car.pitAction.state;
  const Vector3d p = chassis->position;
  const double speed = c.speed;
  const bool red = steward.pitExitLight.state == 2;

  // 1. Backing into the box is the crew's business: out of reverse on the way in.
  if (state == PIT_ON_PIT_LANE && gearInMesh == -1 && targetGear != 0) ShiftToNeutral(SHIFT_AUTO_DOWN);

  // 2. The approach to the box, and the exit.
  Vector3 spot, angles;
  if ((state == PIT_ON_PIT_LANE || state == PIT_IN_BOX || state == PIT_SERVICED) &&
      steward.GetPitSpot(*owner, spot, angles)) {
    Vector3 centre, centreVelocity;
    car.GetCentrePoint(centre, centreVelocity);
    Matrix3 m;
    EulerToMatrix(angles, m);
    const Vector3d z = Axis(m, 2);
    const Vector3d d = D(spot) - D(centre);
    const double along = -Dot(z, d);  // still to go along the spot's forward direction
    double u = -Dot(z, chassis->velocity);
    if (u < 0.0) u = 0.0;
    bool lateral = true;
    if (state == PIT_SERVICED) {
      lateral = u <= pitLaneSpeedLimit;
      // The crew has not let go of the car yet.
      PitCrew *crew = CurrentPitCrew(*owner);
      if (crew && !crew->IsStepDone()) {
        throttle = 0.0;
        brake = 1.0;
      }
      if (red) {
        // The car waits short of the light: the nearest of its objects ahead along the path
        // within 100 m, or 100 m when none is known.
        double gap = 100.0;
        for (Instance *light : steward.pitExitLightObjects) {
          if (!light || !helpWaypoint) continue;
          float lx = 0.0f, ly = 0.0f, lz = 0.0f;
          light->GetMeshCenter(&lx, &ly, &lz, 0);
          const double ahead = Dot(Vector3d(lx, ly, lz) - p, D(helpWaypoint->lineDirection));
          if (ahead >= 0.0 && ahead < gap) gap = ahead;
        }
        const double e = (gap + 10.0) * 0.2 - speed;
        if (e < 5.0) {
          if (gap < 10.0 || e < -5.0) {
            throttle = 0.0;
            brake = 1.0;
          } else if (e < 0.0) {
            throttle = 0.0;
            if (-e * 0.2 > brake) brake = -e * 0.2;
          } else {
            throttle = e * 0.2;
          }
        }
      }
    } else {
      const double e = (along + 0.5) * 0.5 - u;
      if (e < 5.0) {
        if (along < 0.0 || e < -5.0) {
          throttle = 0.0;
          brake = 1.0;
          if (e < -10.0) lateral = false;
        } else if (e >= 0.0) {
          throttle = e * 0.2;
        } else {
          throttle = 0.0;
          if (-e * 0.2 > brake) brake = -e * 0.2;
        }
      }
    }
    // The box lies beside the path: steer towards it as it comes near.
    if (targetOffset == 0.0) {
      Waypoint *nearest = aiDatabase.FindWaypoint(spot, nullptr);
      if (nearest) targetOffset = Dot(D(spot) - D(nearest->line), D(nearest->perp));
    }
    const double reach = fabs(targetOffset) * 1.2 + 7.5;
    Waypoint *w = helpWaypoint;
    if (w && lateral && d.Length() < 1.5 * reach && along > -3.5 && along < reach) {
      double k;
      if (along < -0.5)
        k = 0.0;
      else if (along < 7.5 || state == PIT_SERVICED)
        k = 1.0;
      else
        k = cos((along - 7.5) * kPi / (2.0 * (reach - 7.5)));
      c.aimOffset += D(w->perp) * (k * targetOffset);
    }
    // Into the garage: straight on once there.
    Vector3d garage;
    if (HdvSpotCentre(*owner, false, &garage) && (p - garage).Length() < double(aiDatabase.garageDepth)) {
      c.steeringInput = 0.0;
      steering = 0.0;
      c.levels[AID_STEERINGHELP] = 0;
      turnIn = 1;
    } else if (turnIn) {
      if (along <= -3.5)
        turnIn = 0;
      else if (w)
        c.aimOffset += D(w->perp) * (cos(along * kPi / ((reach - 0.5) * 4.0)) * targetOffset);
    }
  }

  // 3. Cars standing or crawling ahead in the car's line.
  const Vector3d x = chassis->orientation.Apply(Vector3d(1.0, 0.0, 0.0));
  const Vector3d zc = chassis->orientation.Apply(Vector3d(0.0, 0.0, 1.0));
  const int used = dynMan.usedCount < 16 ? dynMan.usedCount : 16;
  for (int i = 0; i < used; ++i) {
    Slot *other = dynMan.order[i];
    if (!other || other == owner) continue;
    const Vector3d r = D(other->vehicle.position) - p;
    const double ahead = Dot(r, zc);
    if (!(fabs(Dot(r, x)) < 3.0 && ahead > -25.0 && ahead < 0.0)) continue;
    double g = -Dot(D(other->vehicle.velocity), zc) - speed;
    if (!red) g += 9.0;
    if (g >= 5.0) continue;
    if (g < -5.0) {
      throttle = 0.0;
      brake = 1.0;
    } else if (g < 0.0) {
      throttle = 0.0;
      if (-g * 0.2 > brake) brake = -g * 0.2;
    } else if (g * 0.2 < throttle) {
      throttle = g * 0.2;
    }
  }
}

}  // namespace ktrn
