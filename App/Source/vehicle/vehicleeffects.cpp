// What a car leaves on and around the track: per wheel the skid marks and grooves, tyre smoke,
// wet spray and the surface's own particles, the exhaust and idle smoke, sparks from the body,
// the spray under the car in the wet and, for cars simulated elsewhere, the skid and rolling
// sounds of the surface under them. Levels are worked out after every 40 Hz step; the trail
// marks and the sounds follow every frame. None of it allocates.
#include <cmath>
#include <cstring>

#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "physics/hdvehicle.h"
#include "race/waypoint.h"
#include "vehicle/htree.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// The computer car's tyres start to mark the road, and reach their darkest, at these sliding
// forces (newtons); grooves start and saturate lower down.
const float kSkidStart = 7500.0f, kSkidFull = 15000.0f, kSkidSlope = 0.00013333333f;
const float kGrooveStart = 1750.0f, kGrooveFull = 3500.0f, kGrooveSlope = 0.00057142857f;
// A ramp from nothing starts just above zero, so the next step knows it has begun.
const float kRampStart = 0.00001f, kRampStep = 0.125f;
// How far above a wheel or the car the surface may lie and still be taken.
const double kWheelSearch = 1.2, kTrailSearch = 0.1;

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A level that grows by steps towards its target while the force stays above the start.
float Ramp(float level, float target) {
  if (level == 0.0f) return kRampStart;
  const float next = level + kRampStep;
  return next < target ? next : target;
}

void ToFloats(const Vector3 &v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

void OrientationFloats(const Matrix3 &m, float out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = m.m[r][c];
}

HTreeLeaf *SurfaceUnder(const Vector3 &p, double above, HTreeLeaf *hint, double *height, Vector3 *normal) {
  HTreeQuery q;
  q.x = p.x;
  q.y = p.y;
  q.z = p.z;
  q.maxAbove = above;
  q.best = 1e37;
  q.height = 0.0;
  q.leaf = hint;
  HTreeLeaf *leaf = normal ? hTree.FindSurfaceNormal(q, *normal) : hTree.FindSurface(q);
  if (height) *height = q.height;
  return leaf;
}

// A wheel's trail on the road follows its skid level (dark marks) and its groove level (light
// marks); on a wet road the grooves turn into the wet mark.
void SetTrailAmounts(WheelGraphics &w, const WheelEffectLevels &e) {
  w.trail.skid = e.heavySlide;
  w.trail.softSkid = e.wetness > 0.0f ? 0.0f : e.slide;
  w.trail.wetSkid = e.wetness > 0.0f ? e.slide : 0.0f;
}

// The spray flag and the levels a wet wheel shows: a wet tyre neither marks nor smokes.
void ApplyWetness(WheelEffectLevels &e, float wet) {
  e.wetness = wet;
  if (wet > 0.0f) e.heavySlide = e.smoke = e.skidMark = 0.0f;
}

bool SlotVisible(const Slot *owner) { return !owner || (owner->flags & SLOT_VISIBLE); }

}  // namespace

float Vehicle::EffectWetness(float *lineDistance) const {
  const float onPath = trackConditions.GetOnPathWetness(), offPath = trackConditions.GetOffPathWetness();
  if (lineDistance) *lineDistance = -1.0f;
  if (onPath == offPath) return onPath;
  const Waypoint *w = GetNearestWaypoint();
  if (!w) return onPath;
  // The wet line lies across the track from the node by its wet lateral offset.
  const Vector3 from{position.x - w->pos.x, position.y - w->pos.y, position.z - w->pos.z};
  const float across = Vector3::Dot(from, w->perp) - w->wetLateral;
  const float d = std::fabs(across);
  if (lineDistance) *lineDistance = d;
  return trackConditions.GetWetnessAtOffset(d);
}

// The spark points of the body: the hull's feelers, then the underbody's points.
Vector3 Vehicle::BodyPoint(int index) const {
  if (index >= 0 && index < FEELER_POINTS) return feelers[index];
  index -= FEELER_POINTS;
  if (index >= 0 && index < UNDERTRAY_POINTS) return undertray[index];
  return Vector3{0.0f, 0.0f, 0.0f};
}

void Vehicle::PostStep() {
  // The sparks of this step's contacts and scrapes are taken even from a car out of view, so
  // none is left to fly late once it comes back into view.
  if (impactsPending || graphics.effectPointsInUse) {
    graphics.TakeImpactEvents(impacts, VEHICLE_IMPACTS, *this);
    impactsPending = 0;
  }
  if (!SlotVisible(owner)) return;
  const int slot = owner ? int(owner - slots) : slotIndex;

  float lineDistance;
  const float w = EffectWetness(&lineDistance);
  bool spray = false;
  float effectTime = time;
  Vector3 effectVelocity = velocity;

  switch (control) {
    case CONTROL_PLAYER:
      if (hdVehicle.IsBuilt() && hdVehicle.owner == owner) hdVehicle.UpdateEffects(effectLevels, graphics);
      graphics.EmitEffectPoints(orientation, position, wheels[0].leaf);
      if (hdVehicle.IsBuilt())
        for (const HDWheel &wh : hdVehicle.wheels)
          if (wh.frictionLimit > 0.0) spray = true;
      break;
    case CONTROL_AI: {
      const float smokeStart = playerFile.smokeAIThreshold.value;
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        VehicleWheel &wh = wheels[i];
        WheelGraphics &wg = graphics.wheels[i];
        WheelEffectLevels &e = effectLevels.wheels[i];
        const float x = wh.gripCapacity * (1.0f - wh.usage);
        if (x > kSkidStart)
          e.heavySlide = Ramp(e.heavySlide, x > kSkidFull ? 1.0f : (x - kSkidStart) * kSkidSlope);
        else
          e.heavySlide = 0.0f;
        e.slide = x > kGrooveFull ? 1.0f : x > kGrooveStart ? (x - kGrooveStart) * kGrooveSlope : 0.0f;
        if (x > smokeStart)
          e.smoke = Ramp(e.smoke, x > kSkidFull ? 1.0f : (x - smokeStart) / (kSkidFull - smokeStart));
        else
          e.smoke = 0.0f;
        e.skidMark = e.slide;
        e.slideCount = 20;
        e.reserved = 0.0f;
        float wet = 0.0f;
        if (wh.gripCapacity > 0.0f) {
          wet = w;
          spray = true;
        }
        ApplyWetness(e, wet);
        SetTrailAmounts(wg, e);
        if (simEvents && wh.leaf && wh.leaf->surface && simEvents->WheelEmits(*wh.leaf->surface, &e.heavySlide)) {
          const Vector3 mount{wh.mountX, wh.centreHeight, wh.mountZ};
          Vector3 at, v;
          orientation.TransformPoint(position, mount, at);
          orientation.Transform(GetPointVelocity(mount), v);
          float p[3], pv[3];
          ToFloats(at, p);
          ToFloats(v, pv);
          simEvents->WheelEffects(*wh.leaf->surface, &e.heavySlide, wg.emitter, time, p, pv, wh.leaf, slot);
        }
      }
      UpdateExhaustEffects();
      float vel[3];
      ToFloats(velocity, vel);
      if (simEvents && (effectLevels.exhaustEffects[0] != 0.0f || effectLevels.exhaustEffects[1] != 0.0f ||
                        effectLevels.exhaustEffects[2] != 0.0f)) {
        Vector3 at;
        orientation.TransformPoint(position, emissionPoint, at);
        float p[3];
        ToFloats(at, p);
        simEvents->EngineEffects(effectLevels.exhaustEffects, graphics.engineEmitter, time, p, vel, slot);
      }
      // Idle smoke: thick just after the engine fires, fading over 20 s, and growing with the
      // revs while the car crawls.
      const float u = velocity.LengthSquared();
      if (u < 500.0f) {
        const float k = 1.0f - u * 0.002f;
        const float started = effectLevels.engineStartTime;
        if (k != 0.0f && started > 0.0f) {
          const float a = Clamp01((20.0f - (time - started)) * 0.05f);
          effectLevels.lowSpeedExhaust = Clamp01(GetRevFraction() * k + a);
          float p[3], m[9];
          ToFloats(position, p);
          OrientationFloats(orientation, m);
          graphics.exhaust.amount = effectLevels.lowSpeedExhaust;
          if (simEvents) simEvents->BodyPointEffects(graphics.exhaust, time, p, m, vel, slot);
        }
      }
      graphics.EmitEffectPoints(orientation, position, wheels[0].leaf);
      break;
    }
    case CONTROL_REMOTE:
    case CONTROL_REPLAY:
    case CONTROL_GHOST: {
      const uint8_t *block = graphics.packedVisualState;
      const bool remote = control == CONTROL_REMOTE;
      const Vector3 &at = remote ? position : view.position;
      const Matrix3 &m = remote ? orientation : view.orientation;
      if (control == CONTROL_REPLAY) effectTime = replay.tape.currentTime;
      if (!remote) effectVelocity = remoteVelocity;
      HTreeLeaf *hint = nullptr;
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        const VehicleWheel &wh = wheels[i];
        WheelGraphics &wg = graphics.wheels[i];
        WheelEffectLevels &e = effectLevels.wheels[i];
        const uint8_t b = block[3 - i];
        e.heavySlide = e.smoke = float((b >> 3) & 7) / 7.0f;
        e.slide = e.skidMark = float(b & 7) / 7.0f;
        e.slideCount = int32_t((b >> 6) & 3) * 8;
        e.reserved = 0.0f;
        const Vector3 mount{wh.mountX, wh.centreHeight, wh.mountZ};
        Vector3 point, v = remoteVelocity;
        m.TransformPoint(at, mount, point);
        if (remote) m.Transform(GetPointVelocity(mount), v);
        double height = 0.0;
        HTreeLeaf *leaf = SurfaceUnder(point, kWheelSearch, hint, &height, nullptr);
        float wet = 0.0f;
        if (leaf && double(point.y - wh.radius) < height) {
          wet = w;
          spray = true;
        }
        ApplyWetness(e, wet);
        SetTrailAmounts(wg, e);
        if (leaf) {
          hint = leaf;
          if (leaf->surface) {
            float p[3], pv[3];
            ToFloats(point, p);
            ToFloats(v, pv);
            if (simEvents)
              simEvents->WheelEffects(*leaf->surface, &e.heavySlide, wg.emitter, effectTime, p, pv, leaf, slot);
          }
        }
      }
      float vel[3];
      ToFloats(effectVelocity, vel);
      for (int k = 0; k < VEHICLE_EXHAUSTS; ++k) effectLevels.exhaustEffects[k] = float((block[6] >> (2 * k)) & 3) / 3.0f;
      effectLevels.lowSpeedExhaust = float((block[6] >> 6) & 3) / 3.0f;
      Vector3 exhaust;
      m.TransformPoint(at, emissionPoint, exhaust);
      float p[3], mf[9];
      ToFloats(exhaust, p);
      if (simEvents)
        simEvents->EngineEffects(effectLevels.exhaustEffects, graphics.engineEmitter, effectTime, p, vel, slot);
      ToFloats(at, p);
      OrientationFloats(m, mf);
      graphics.exhaust.amount = effectLevels.lowSpeedExhaust;
      if (simEvents) simEvents->BodyPointEffects(graphics.exhaust, effectTime, p, mf, vel, slot);
      const unsigned glow = unsigned(block[4]) | unsigned(block[5]) << 8;
      for (int i = 0; i < VEHICLE_WHEELS; ++i) {
        const float g = float((glow >> (12 - 4 * i)) & 15) / 15.0f;
        effectLevels.wheels[i].brakeGlow = g;
        graphics.wheels[i].discGlow = g;
      }
      const uint32_t mask = uint32_t(block[8]) | uint32_t(block[9]) << 8 | uint32_t(block[10]) << 16 |
                            uint32_t(block[11]) << 24;
      if (mask && simEvents) {
        const int count = block[7] >> 4, kind = block[7] & 15;
        float sv[3];
        for (int k = 0; k < 3; ++k) sv[k] = float(int16_t(uint16_t(block[12 + 2 * k] | block[13 + 2 * k] << 8))) / 64.0f;
        for (int i = 0; i < GRAPHICS_EFFECT_POINTS; ++i) {
          if (!(mask >> i & 1u)) continue;
          Vector3 world;
          m.TransformPoint(at, BodyPoint(i), world);
          float wp[3];
          ToFloats(world, wp);
          simEvents->Sparks(wp, count, sv, kind, wheels[0].leaf);
        }
      }
      break;
    }
    default:
      return;
  }

  // The spray under the car on a wet track, thicker away from the racing line.
  if (w > 0.0f && spray) {
    float f = 1.0f;
    if (lineDistance >= 0.0f) f = TrackConditions::GetLineDistanceFactor(lineDistance);
    memset(&bodySpray, 0, sizeof bodySpray);
    bodySpray.reserved = w * f;
    memset(&bodySprayEmitter, 0, sizeof bodySprayEmitter);
    HTreeLeaf *hint = bodySprayLeaf;
    for (int i = 0; i < VEHICLE_WHEELS && !hint; ++i) hint = wheels[i].leaf;
    Vector3 centre;
    orientation.TransformPoint(position, wheelCentre, centre);
    HTreeLeaf *leaf = SurfaceUnder(centre, kWheelSearch, hint, nullptr, nullptr);
    if (leaf) {
      bodySprayLeaf = leaf;
      if (leaf->surface) {
        float p[3], v[3];
        ToFloats(centre, p);
        ToFloats(effectVelocity, v);
        if (simEvents)
          simEvents->WheelEffects(*leaf->surface, &bodySpray.heavySlide, bodySprayEmitter, effectTime, p, v, leaf,
                                  slot);
      }
    }
  }
}

void Vehicle::UpdateWheelSurfaceEffects() {
  if (!SlotVisible(owner)) return;
  const float lift = playerFile.overlayHeight.value;
  const bool elsewhere = control == CONTROL_REMOTE || control == CONTROL_REPLAY || control == CONTROL_GHOST;
  const float speed = remoteVelocity.Length();
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    WheelGraphics &wg = graphics.wheels[i];
    Vector3 centre;
    view.orientation.TransformPoint(view.rootPosition, Vector3{wg.tyre.position[0], wg.tyre.position[1],
                                                                       wg.tyre.position[2]},
                                        centre);
    double height = 0.0;
    Vector3 normal{0.0f, 1.0f, 0.0f};
    // A wheel over a hole keeps the leaf it had and leaves no mark.
    HTreeLeaf *leaf = SurfaceUnder(centre, kTrailSearch, wheels[i].leaf, &height, &normal);
    if (!leaf) continue;
    wheels[i].leaf = leaf;
    SurfaceEffect *surface = leaf->surface;
    if (!surface) continue;
    if (wg.trail.halfWidth == 0.0f) {
      const float *bounds = shape.wheels[i].tyreBounds;
      const float width = wg.tyre.instance ? bounds[3] - bounds[0] : 0.0f;
      wg.trail.halfWidth = width > 0.0f ? 0.5f * width : 0.15f;
    }
    const float contact[3] = {centre.x, float(height) + lift, centre.z};
    const float up[3] = {normal.x, normal.y, normal.z};
    if (simEvents) simEvents->SkidMarks(*surface, wg.trail, contact, up);
    if (!elsewhere) continue;

    // A car simulated elsewhere sounds its tyres on the surface it rolls over.
    float g = (float(height) + wheels[i].radius + 0.05f - centre.y) * 10.0f;
    if (!(g > 0.0f)) continue;
    if (g > 1.0f) g = 1.0f;
    const int rolling = surface->sounds[0], skid = surface->sounds[1];
    const float q = (speed < 1.0f ? speed : 1.0f) * effectLevels.wheels[i].heavySlide * g;
    if (q > 0.01f && skid >= 0 && skid < VEHICLE_SOUND_SAMPLES && sound.GetRequestedVolume(skid) < q)
      sound.Trigger(skid, 2, q, 1.0f);
    const float r = (speed < 32.0f ? speed : 32.0f) * g * 0.015625f;
    if (r > 0.01f && rolling >= 0 && rolling < VEHICLE_SOUND_SAMPLES && sound.GetRequestedVolume(rolling) < r)
      sound.Trigger(rolling, 1, r, speed * 0.00390625f + 0.8f);
  }
}

}  // namespace ktrn
