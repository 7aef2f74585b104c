// What the player's car shows of itself: how much each tyre slides, smokes and marks the road,
// how hot its brakes glow, how much its engine smokes and its exhaust puffs at low speed, and
// where its underbody strikes sparks. Written into the car's effect levels once per vehicle update.
#include <cmath>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "presentation/vehgraphics.h"
#include "shell/random.h"
#include "vehicle/htree.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The slide thresholds are single-precision values; the factors make each level reach 1 at x = 1.
const double kHeavySlide = 0.6600000262260437, kHeavySlideFactor = 2.941176697457143;
const double kSlide = 0.38999998569488525, kSlideFactor = 1.6393442238508078;

void ToFloats(const Vector3d &v, float out[3]) {
  out[0] = float(v.x);
  out[1] = float(v.y);
  out[2] = float(v.z);
}

float Clamp01(double v) { return float(v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v); }

}  // namespace

void HDVehicle::UpdateEffects(VehicleEffectLevels &levels, VehGraphics &graphics) {
  if (!IsBuilt()) return;
  const int slot = owner ? int(owner - slots) : 0;
  const float now = float(time);
  const RigidBody &body = *chassis;
  float chassisVelocity[3];
  ToFloats(body.velocity, chassisVelocity);

  // 1. Tyres.
  for (int i = 0; i < HDW_COUNT; ++i) {
    const HDWheel &w = wheels[i];
    WheelEffectLevels &e = levels.wheels[i];
    const bool gripping = w.frictionLimit > 0.0;
    // Grip usage stays near 1 up to the tyre's peak and falls as it slides past it.
    const double x = gripping ? 1.0 - sqrt(w.gripUsage > 0.0 ? w.gripUsage : 0.0) : 0.0;
    e.heavySlide = x > kHeavySlide ? float((x - kHeavySlide) * kHeavySlideFactor) : 0.0f;
    e.slide = x > kSlide ? float((x - kSlide) * kSlideFactor) : 0.0f;
    const double t = i < 2 ? playerFile.smokePlayerThresholdFW.value : playerFile.smokePlayerThresholdRW.value;
    e.smoke = x > t ? float((x - t) / (1.0 - t)) : 0.0f;
    e.skidMark = e.slide;
    e.slideCount = int32_t(e.slide * 16.0f);
    e.wetness = gripping ? float(w.wetness) : 0.0f;
    e.reserved = 0.0f;
    // A wet tyre neither smokes nor marks the road.
    if (e.wetness > 0.0f) e.heavySlide = e.smoke = e.skidMark = 0.0f;
    // The tyre's trail: a hard slide marks dark, a slide lightly, a wet slide with the wet mark.
    // The vehicle lays it every frame where the wheel is shown.
    WheelGraphics &wg = graphics.wheels[i];
    SkidMarkState &trail = wg.trail;
    trail.skid = e.heavySlide;
    trail.softSkid = e.skidMark;
    trail.wetSkid = e.wetness > 0.0f ? e.slide : 0.0f;
    if (w.surfaceLeaf && w.surfaceLeaf->surface && w.wheelBody) {
      SurfaceEffect &surface = *w.surfaceLeaf->surface;
      float position[3], velocity[3];
      ToFloats(w.wheelBody->position, position);
      ToFloats(w.wheelBody->velocity, velocity);
      if (simEvents)
        simEvents->WheelEffects(surface, &e.heavySlide, wg.emitter, now, position, velocity, w.surfaceLeaf, slot);
    }
  }

  // 2. Engine smoke, one level for each kind of damage.
  const double a = engineDamage[0], b = engineDamage[1], c = engineDamage[2];
  const bool overheated = oilTemperature > overheatTemperature;
  if (a == 0.0 && b == 0.0 && c == 0.0 && !overheated) {
    levels.engineSmoke[0] = levels.engineSmoke[1] = levels.engineSmoke[2] = 0.0f;
  } else {
    const Vector3d exhaust = body.position + body.orientation.Apply(exhaustPoint);
    double f = revLimit != 0.0 ? -(engineSpeed / revLimit) * throttle : 0.0;
    f = f < -1.0 ? -1.0 : f > 0.0 ? 0.0 : f;
    // A negative damage level smokes with the engine's load, a positive one always.
    for (int k = 0; k < HDV_ENGINE_DAMAGE; ++k) {
      const double d = engineDamage[k];
      levels.engineSmoke[k] = float(d > 0.0 ? d : f * d);
    }
    if (overheated) {
      float s = float(oilTemperature - overheatTemperature) * 0.05f;
      if (s > 0.3f) s = 0.3f;
      const float r = randomSource.Uniform() * s - float(f) * 0.2f;
      if (r > levels.engineSmoke[0]) levels.engineSmoke[0] = r;
    }
    float point[3];
    ToFloats(exhaust, point);
    if (simEvents)
      simEvents->EngineEffects(levels.engineSmoke, graphics.engineEmitter, now, point, chassisVelocity, slot);
  }

  // 3. The exhaust's puffs while the car creeps along.
  const double v2 = body.velocity.x * body.velocity.x + body.velocity.y * body.velocity.y +
                    body.velocity.z * body.velocity.z;
  const float k = 1.0f - float(v2) * 0.00125f;
  if (v2 < 800.0 && k != 0.0f && ignition && engineLife > 0.0) {
    const float celsius = float(oilTemperature) - 273.16f;
    const double top = torqueCount > 0 ? 32.0 * (torqueCount - 1) : 0.0;
    const double w = engineSpeed < 0.0 ? 0.0 : engineSpeed > top ? top : engineSpeed;
    double warm = 0.0;
    if (celsius < 50.0f && w > 10.0) warm = (50.0 - celsius) * 0.05 > 1.0 ? 1.0 : (50.0 - celsius) * 0.05;
    levels.lowSpeedExhaust = Clamp01((revLimit != 0.0 ? w / revLimit : 0.0) * k + warm);
    // The cockpit views see no exhaust.
    if (graphics.viewMode != 1 && graphics.viewMode != 2) {
      const Vector3d cg = body.position + body.orientation.Apply(centreOfMassOffset);
      float point[3], orientation[9];
      ToFloats(cg, point);
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) orientation[3 * r + col] = float(body.orientation.m[r][col]);
      graphics.exhaust.amount = levels.lowSpeedExhaust;
      if (simEvents) simEvents->BodyPointEffects(graphics.exhaust, now, point, orientation, chassisVelocity, slot);
    }
  }

  // 4. Sparks where the underbody scrapes a surface that sparks, faster than 5 m/s.
  for (int i = 0; i < HDV_UNDERTRAY_POINTS && owner; ++i) {
    const HTreeLeaf *leaf = undertrayLeaf[i];
    if (!(undertrayClearance[i] < 0.0) || !leaf || !leaf->surface || !leaf->surface->sparks) continue;
    const Vector3d r = body.orientation.Apply(undertray[i]);
    const Vector3d u = body.velocity + Cross(body.angularVelocity, r);
    if (u.x * u.x + u.y * u.y + u.z * u.z > 25.0) {
      // The car's own frame is centred on the whole car's centre of gravity, not the chassis's.
      const Vector3d at = undertray[i] - centreOfMassOffset;
      const float where[3] = {float(at.x), float(at.y), float(at.z)};
      const float velocity[3] = {float(0.5 * u.x), float(0.5 * u.y + 3.0), float(0.5 * u.z)};
      owner->vehicle.RequestSparks(i, 15, 10, where, velocity);
    }
  }

  // 5. Brakes glow from 400 C to full at 600 C.
  for (int i = 0; i < HDW_COUNT; ++i) {
    const float glow = Clamp01((wheels[i].brakeTemperature - 673.16) * 0.005);
    levels.wheels[i].brakeGlow = glow;
    graphics.wheels[i].discGlow = glow;
  }
}

}  // namespace ktrn
