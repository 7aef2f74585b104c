// The weather's lighting: the sun by the hour, the four lighting phases blended by the sun's
// height and towards their rain colours, the sky layers, fog and shadows, the night lights,
// and the sky set chosen for the session and received from the host.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/datatree.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "multiplayer/replay.h"
#include "presentation/camman.h"
#include "presentation/lensflare.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

// A phase p has its dry layer at p and its rain layer at p + 4; UpdateLighting relies on this
// spacing. The same names find both the instance and the material.
const char *const kSkyLayerNames[SKY_LAYERS] = {"SUNRISE",  "DAY",  "SUNSET",  "NIGHT",
                                                "SUNRISER", "DAYR", "SUNSETR", "NIGHTR"};

namespace {

constexpr float kDegrees = 0.017453292f;

// Rows follow the order of kPhaseKeys. A race's keys replace single entries, and those it leaves
// out keep these values.
const LightingPhase kDryDefaults[LIGHT_PHASES] = {
    {{165, 185, 195}, {120, 110, 105}, {30, 35, 60}, 0, 3250, 0},
    {{200, 205, 220}, {245, 250, 255}, {130, 140, 155}, 90, 3000, 0},
    {{166, 160, 200}, {120, 90, 55}, {60, 63, 75}, 200, 2800, 0},
    {{25, 27, 30}, {19, 20, 24}, {4, 7, 10}, 220, 1750, 0},
};
// Same row order as the dry table, so a phase blends with its own rain row.
const LightingPhase kRainDefaults[LIGHT_PHASES] = {
    {{85, 85, 85}, {45, 45, 45}, {50, 51, 55}, 0, 2550, 0},
    {{105, 105, 105}, {45, 45, 45}, {100, 104, 103}, 0, 2400, 0},
    {{72, 70, 70}, {35, 32, 32}, {42, 40, 40}, 0, 2400, 0},
    {{25, 25, 25}, {15, 15, 15}, {23, 25, 24}, 0, 850, 0},
};
// Joined with an optional "Rain" in front and a property behind, as in "RainSunsetFogOut".
const char *const kPhaseKeys[LIGHT_PHASES] = {"Sunrise", "Day", "Sunset", "Night"};

// The night lights' delays (s) and flicker patterns, each a cycle over the lights in order.
const float kNightDelay[8] = {20.3f, 10.3f, 8.4f, 0.8f, 2.6f, 16.0f, 2.0f, 0.0f};
// Five moments in seconds after a light's delay, latest first, at which it flips. Patterns repeat
// every 3 lights and delays every 8, so a pairing returns only after 24 lights.
const float kFlicker[3][5] = {{0.65f, 0.5f, 0.35f, 0.05f, 0.0f},
                              {0.55f, 0.5f, 0.3f, 0.15f, 0.0f},
                              {0.6f, 0.5f, 0.4f, 0.1f, 0.0f}};

float WeatherlightClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// b + (a - b) t: the rain colour b moved toward the dry colour a by t.
float Lerp(float a, float b, float t) { return b + (a - b) * t; }

// A null race, a missing key and a key without a value all give null, so the readers below need
// one test. The text belongs to the node.
const char *Key(const DataTreeNode *race, const char *name) {
  const DataTreeNode *n = race ? race->FindChild(name) : nullptr;
  return n && n->HasValue() ? n->GetValue() : nullptr;
}

// Parsed into a temporary first: fewer than three numbers leave the whole colour as it was. The
// closing bracket is not checked.
void ReadColour(const DataTreeNode *race, const char *name, float out[3]) {
  const char *v = Key(race, name);
  float c[3];
  if (v && sscanf(v, "( %f , %f , %f", &c[0], &c[1], &c[2]) == 3)
    for (int k = 0; k < 3; ++k) out[k] = c[k];
}

// Text after the number is tolerated, and out changes only when a number is found.
void WeatherlightReadFloat(const DataTreeNode *race, const char *name, float &out) {
  const char *v = Key(race, name);
  float f;
  if (v && sscanf(v, "%f", &f) == 1) out = f;
}

// The weight of the sunrise or sunset phase at elevation y.
float TwilightWeight(float y, const float a[4]) {
  // The weight rises from a[0] to a[1], stays 1 up to a[2] and falls to 0 at a[3]. The caller has
  // already checked that y lies between a[0] and a[3].
  if (y > a[2]) return 1.0f - (y - a[2]) / (a[3] - a[2]);
  if (y > a[1]) return 1.0f;
  return (y - a[0]) / (a[1] - a[0]);
}

// Goes through the scene's light lists in turn and returns the first match whatever the case of
// the name, or null. The scene must not be null.
Light *FindSceneLight(Scene *scene, const char *name) {
  for (int list = 0; list < LIGHT_LISTS; ++list)
    for (int i = 0; i < scene->lights[list].Count(); ++i) {
      Light *l = static_cast<Light *>(scene->lights[list].ItemAt(i));
      if (l && CompareNoCase(l->name, name) == 0) return l;
    }
  return nullptr;
}

void SetScaled(Instance *inst, float s) {
  float ax, ay, az;
  inst->GetOrientation(&ax, &ay, &az);
  inst->SetOrientation(ax, ay, az);  // rotation rows afresh, so the scale is not compounded
  inst->local.SetScale(s, s, s);
  inst->local.ApplyScale();
}

}  // namespace

// A null argument makes the object use its own ownTrack. conditions is initialised from track, so
// the class must declare track before it.
Weather::Weather(TrackConditions *writesTo)
    : track(writesTo ? *writesTo : ownTrack), conditions(track.conditions) {
  sun.Set(30.0f, 0.0f, 0.5f);
  SetLightingDefaults();
  ResetLastSent();
}

// The scales are reciprocals of the rain at which a change is complete: 1.6667 is 1 / 0.6, so the
// light is fully the rain's at an intensity of 0.6.
void Weather::SetLightingDefaults() {
  memcpy(dry, kDryDefaults, sizeof dry);
  memcpy(rain, kRainDefaults, sizeof rain);
  rainLightScale = 1.6666666f;
  rainFogScale = 1.0526316f;
  // Applied to the square root of the rain, so the fog colour is fully the rain's at an intensity
  // of only 0.01.
  rainFogColourScale = 10.0f;
  rainCloudScale = 1.0f;
  const float angles[4] = {-20.5f, -1.0f, 11.5f, 25.5f};
  // Stored as sines so they compare directly with the height of the sun's direction, with no
  // arcsine per frame.
  for (int k = 0; k < 4; ++k) skyBlend[k] = std::sin(angles[k] * kDegrees);
  shadowMinSine = std::sin(10.0f * kDegrees);
}

// Overrides only what the race names, so SetLightingDefaults must run first or values of an
// earlier race would remain.
void Weather::ReadLighting(const DataTreeNode *race) {
  if (!race) return;
  char key[64];
  for (int p = 0; p < LIGHT_PHASES; ++p)
    for (int wet = 0; wet < 2; ++wet) {
      LightingPhase &phase = wet ? rain[p] : dry[p];
      const char *prefix = wet ? "Rain" : "";
      snprintf(key, sizeof key, "%s%sAmbientColour", prefix, kPhaseKeys[p]);
      ReadColour(race, key, phase.ambient);
      snprintf(key, sizeof key, "%s%sDirectionalColour", prefix, kPhaseKeys[p]);
      ReadColour(race, key, phase.directional);
      snprintf(key, sizeof key, "%s%sFogColour", prefix, kPhaseKeys[p]);
      ReadColour(race, key, phase.fog);
      snprintf(key, sizeof key, "%s%sFogIn", prefix, kPhaseKeys[p]);
      WeatherlightReadFloat(race, key, phase.fogIn);
      snprintf(key, sizeof key, "%s%sFogOut", prefix, kPhaseKeys[p]);
      WeatherlightReadFloat(race, key, phase.fogOut);
      snprintf(key, sizeof key, "%s%sFogDensity", prefix, kPhaseKeys[p]);
      WeatherlightReadFloat(race, key, phase.fogDensity);
    }
  // The scales are kept as reciprocals; a zero scale would divide by zero and is ignored.
  float *const scales[4] = {&rainLightScale, &rainFogScale, &rainFogColourScale, &rainCloudScale};
  const char *const scaleKeys[4] = {"RainLightScale", "RainFogScale", "RainFogColourScale", "RainCloudScale"};
  for (int k = 0; k < 4; ++k) {
    // Zero doubles as the mark for a missing key, which leaves the default scale in place.
    float v = 0.0f;
    WeatherlightReadFloat(race, scaleKeys[k], v);
    if (v != 0.0f && std::isfinite(v)) *scales[k] = 1.0f / v;
  }
  if (const char *v = Key(race, "SkyBlendSunAngles")) {
    float a[4];
    // The outer pairs must differ because their gaps are divisors in the phase weights. The middle
    // two may be equal, since that gap is not divided by.
    if (sscanf(v, "( %f , %f , %f , %f", &a[0], &a[1], &a[2], &a[3]) == 4 && a[0] < a[1] && a[1] <= a[2] &&
        a[2] < a[3]) {
      for (int k = 0; k < 4; ++k) skyBlend[k] = std::sin(a[k] * kDegrees);
    } else {
      TRACE(1, "Could not read all four SkyBlendRange parameters in GDB or values were out of order");
    }
  }
  float shadowAngle = 0.0f;
  if (const char *v = Key(race, "ShadowMinSunAngle"))
    if (sscanf(v, "%f", &shadowAngle) == 1) shadowMinSine = std::sin(shadowAngle * kDegrees);
}

// Without a scene the pointers become null, so none from an earlier scene is left behind.
void Weather::FindSkyObjects() {
  Scene *scene = vidMan.scene;
  for (int k = 0; k < SKY_LAYERS; ++k) {
    skyLayers[k] = scene ? scene->FindInstance(kSkyLayerNames[k], nullptr) : nullptr;
    skyMaterials[k] = scene ? FindMaterial(kSkyLayerNames[k], nullptr, false) : nullptr;
  }
  sunObject = scene ? scene->FindInstance("SUN", nullptr) : nullptr;
  moonObject = scene ? scene->FindInstance("MOON", nullptr) : nullptr;
  cloudy = scene ? scene->FindInstance("CLOUDY", nullptr) : nullptr;
  if (cloudy) cloudy->Hide();
  sky.skybox = scene ? scene->FindInstance("SKYBOXI", nullptr) : nullptr;
  // Noted before UpdateLighting starts to move the skybox.
  if (sky.skybox)
    sky.skybox->GetPosition(&sky.skyboxStart[0], &sky.skyboxStart[1], &sky.skyboxStart[2]);
}

void Weather::InitLighting() { InitLightingFrom(trackDatabase.GetRaceNode(nullptr)); }

void Weather::InitLightingFrom(const DataTreeNode *race) {
  // Matches neither 0 nor 1, so the first update has to switch the lights.
  nightState = -1;
  // At game time 0 this makes 64 seconds elapsed, past the longest delay plus flicker (20.95), so
  // the lights take their state at once when a session begins.
  nightSwitchTime = -64.0f;
  sunBrightness = 1.0f;
  shadowCountdown = 150;
  skyRecordTraced = false;
  FindSkyObjects();
  // Defaults first, then the race's keys over them.
  SetLightingDefaults();
  float latitude = 0.0f, north = 245.0f;
  WeatherlightReadFloat(race, "Latitude", latitude);
  WeatherlightReadFloat(race, "NorthDir", north);
  const char *date = Key(race, "RaceDate");
  ReadLighting(race);
  // Latitude, north direction and date place the sun's path; a race without a date is taken as
  // July 1.
  sun.Set(latitude, north, RaceDateFraction(date ? date : "July 1"));
  // Needs the scene's instances and is repeated for each session, as the stored pointers refer to
  // the scene it was run on.
  CollectNightLights();
  sky.pendingKind = -1;
  sky.dayName[0] = 0;
  sky.greyLevel = 0xFFFFFFFFu;
}

// Frees the array only, not the instances and lights it points to. The zero count keeps
// UpdateNightLights from reading it afterwards.
void Weather::ClearNightLights() {
  delete[] nightLights;
  nightLights = nullptr;
  nightLightCount = 0;
}

void Weather::CollectNightLights() {
  ClearNightLights();
  Scene *scene = vidMan.scene;
  if (!scene) return;
  const int total = scene->GetInstanceCount();
  int count = 0;
  // Counts first so the array can be allocated at its exact size; the second loop fills it.
  for (int i = 0; i < total; ++i) {
    Instance *inst = scene->GetInstance(i);
    // Only the first ten characters are compared, so "NIGHTLIGHT01" and the like count too.
    if (inst && CompareNoCaseN(inst->name, "NIGHTLIGHT", 10) == 0) ++count;
  }
  if (count == 0) return;
  nightLights = new NightLight[count];
  for (int i = 0; i < total && nightLightCount < count; ++i) {
    Instance *inst = scene->GetInstance(i);
    if (!inst || CompareNoCaseN(inst->name, "NIGHTLIGHT", 10) != 0) continue;
    // The light is looked up by the instance's own name and may be null, for a lamp that is seen
    // but gives no light.
    nightLights[nightLightCount++] = NightLight{inst, FindSceneLight(scene, inst->name), true};
  }
}

// Switches the lamps one after another when the sunlight crosses 0.3. UpdateLighting sets
// sunBrightness later in its run, so the value used here is that of the frame before.
void Weather::UpdateNightLights(float gameTime) {
  const int wanted = sunBrightness < 0.3f ? 1 : 0;
  if (wanted == nightState) {
    // While nothing is to change the time moves along, so the delays below count from the moment
    // the sunlight crosses the limit.
    nightSwitchTime = gameTime;
    return;
  }
  const float e = std::fabs(gameTime - nightSwitchTime);
  bool settled = true;
  for (int k = 0; k < nightLightCount; ++k) {
    const float d = kNightDelay[k % 8];
    bool on;
    if (wanted) {
      const float *p = kFlicker[k % 3];
      // The latest moment is tested first because a larger time passes the earlier ones too. Light
      // 0, with delay 20.3, goes on at 20.3, off at 20.35, on at 20.65, off at 20.8 and stays on
      // from 20.95.
      if (e > d + p[0]) on = true;
      else if (e > d + p[1]) on = false;
      else if (e > d + p[2]) on = true;
      else if (e > d + p[3]) on = false;
      else if (e > d + p[4]) on = true;
      else on = false;
      if (!(e > d + p[0])) settled = false;
    } else {
      // Going out has no flicker: a light is dark once its delay has passed.
      on = !(e > d);
      if (on) settled = false;
    }
    NightLight &n = nightLights[k];
    n.on = on;
    if (n.instance) n.instance->SetVisibility(on, on, on);
    if (n.light) n.light->SetActive(on);
  }
  // The state changes only when every light has reached its final state; after that the early
  // return above skips the loop.
  if (settled) nightState = wanted;
}

// Looks at the four dry layers only, and a layer counts only with its material, the same test that
// decides whether a phase can light the scene.
bool Weather::HasSkyLayers() const {
  for (int p = 0; p < LIGHT_PHASES; ++p)
    if (skyLayers[p] && skyMaterials[p]) return true;
  return false;
}

// t is the time of day in seconds. The figures go into lighting even without a scene, and the
// writes to the scene are guarded one by one.
void Weather::UpdateLighting(float t, float frameSeconds) {
  LightingFrame &f = lighting;
  // A scene without any sky layer has no phase to light it: it keeps the light its file gave.
  Scene *scene = HasSkyLayers() ? vidMan.scene : nullptr;
  // 1. The skybox's brightness by daylight.
  f.daylight = DaylightFactor(t);
  sky.SetSkyboxBrightness(f.daylight);
  // 2.
  UpdateNightLights(float(frameClocks.gameClock));
  // 3. The sun light's shadows may move once every 151 frames.
  f.shadowsMoved = shadowCountdown == 0;
  shadowCountdown = f.shadowsMoved ? 150 : shadowCountdown - 1;
  // 4. Rain factors.
  const float r = conditions.rainIntensity > 0.0f ? conditions.rainIntensity : 0.0f;
  // 1 when dry and 0 in full rain: an intensity of 0.3 gives 1 - 0.3 * 1.6667 = 0.5.
  const float P = 1.0f - WeatherlightClamp(r * rainLightScale, 0.0f, 1.0f);
  // The square root makes light rain count for more: an intensity of 0.25 already brings this down
  // to about 0.47.
  const float F = 1.0f - WeatherlightClamp(std::sqrt(r) * rainFogScale, 0.0f, 1.0f);
  const float Q = 1.0f - WeatherlightClamp(std::sqrt(r) * rainFogColourScale, 0.0f, 1.0f);
  // Runs the other way from the three above, growing with cloud cover, because it sets how opaque
  // the rain sky is.
  const float K = WeatherlightClamp(smoothedCloudCover * rainCloudScale, 0.0f, 1.0f);
  // 5. The sun.
  const Vector3 S = sun.Direction(t);
  f.sun = S;
  if (sunObject) {
    lensFlare.SetSunDirection(S);
    flareBrightness = F;
  } else {
    flareBrightness = 0.0f;
  }
  lensFlare.sunBrightness = flareBrightness;
  // 6. Phase weights and the sums.
  const float y = S.y;
  const float *a = skyBlend;
  // The phases add their shares to these sums, so they must start at zero every frame.
  for (int k = 0; k < 3; ++k) f.ambient[k] = f.directional[k] = f.fog[k] = 0.0f;
  f.fogStart = f.fogEnd = f.fogDensity = 0.0f;
  // When two phases overlap, the later one in this order has the last word on showing the sun and
  // moon: day over sunset, night over sunrise.
  static const int kOrder[LIGHT_PHASES] = {PHASE_SUNSET, PHASE_DAY, PHASE_SUNRISE, PHASE_NIGHT};
  for (int i = 0; i < LIGHT_PHASES; ++i) {
    const int p = kOrder[i];
    const bool exists = skyLayers[p] && skyMaterials[p];
    bool active = false;
    float w = 0.0f;
    if (exists) {
      switch (p) {
        case PHASE_SUNSET:
          // Sunrise and sunset use the same range of heights, so noon, 43200 seconds, tells them
          // apart.
          active = y > a[0] && y < a[3] && t > 43200.0f;
          if (active) w = TwilightWeight(y, a);
          break;
        case PHASE_DAY:
          active = y > a[2];
          // The exact counterpart of the twilight weight over the same range: halfway between a[2]
          // and a[3] both are 0.5, so the light keeps its total.
          if (active) w = y > a[3] ? 1.0f : (y - a[2]) / (a[3] - a[2]);
          break;
        case PHASE_SUNRISE:
          active = y > a[0] && y < a[3] && t < 43200.0f;
          if (active) w = TwilightWeight(y, a);
          break;
        default:
          active = y < a[1];
          // Fades in as twilight fades out between a[0] and a[1], the two again adding up to 1.
          if (active) w = y < a[0] ? 1.0f : 1.0f - (y - a[0]) / (a[1] - a[0]);
          break;
      }
    }
    f.active[p] = active;
    f.weight[p] = active ? w : 0.0f;
    Instance *layer = skyLayers[p], *rainLayer = skyLayers[p + 4];
    // An inactive phase adds nothing to the sums, but its layers must still be hidden, as they may
    // have been shown the frame before.
    if (!active) {
      if (layer) layer->Hide();
      if (rainLayer) rainLayer->Hide();
      continue;
    }
    const LightingPhase &d = dry[p], &wet = rain[p];
    for (int k = 0; k < 3; ++k) {
      // With the dry day ambient of 200, the rain one of 105 and P at 0.5, this adds 152.5 times
      // the weight.
      f.ambient[k] += w * Lerp(d.ambient[k], wet.ambient[k], P);
      f.directional[k] += w * Lerp(d.directional[k], wet.directional[k], P);
      f.fog[k] += w * Lerp(d.fog[k], wet.fog[k], Q);
    }
    f.fogStart += w * Lerp(d.fogIn, wet.fogIn, F);
    f.fogEnd += w * Lerp(d.fogOut, wet.fogOut, F);
    f.fogDensity += w * Lerp(d.fogDensity, wet.fogDensity, F);
    Material *m = skyMaterials[p];
    // A weight of 0.5 gives 127.5, rounded to 128.
    const int alpha = int(std::lround(WeatherlightClamp(w, 0.0f, 1.0f) * 255.0f));
    m->SetAlpha(COLOUR_DIFFUSE, alpha);
    const uint32_t flags = m->GetRenderFlags(0);
    // The bit is cleared only at full alpha and set for a layer that is partly see-through.
    m->SetRenderFlags(alpha == 255 ? (flags & ~0x800u) : (flags | 0x800u), 1);
    layer->Show();
    bool rainShows = true;
    if (Material *rm = skyMaterials[p + 4]) {
      rm->SetRenderFlags(rm->GetRenderFlags(0) | 0x800u, 1);
      // Both cloud cover and phase weight thin the layer: 0.5 of each gives 63.75, rounded to 64.
      const int rainAlpha = int(std::lround(WeatherlightClamp(K * 255.0f * w, 0.0f, 255.0f)));
      rm->SetAlpha(COLOUR_DIFFUSE, rainAlpha);
      // Blended at no alpha the rain layer leaves every pixel as it was: under a clear sky it is
      // not drawn at all (it covers the whole sky, a full-screen pass of a software renderer).
      rainShows = rainAlpha > 0;
    }
    if (rainLayer) {
      if (rainShows) rainLayer->Show();
      else rainLayer->Hide();
    }
    // The sun shows by day and twilight, the moon at night.
    static const int kSun[LIGHT_PHASES][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 1}};
    static const int kMoon[LIGHT_PHASES][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    if (sunObject) sunObject->SetVisibility(kSun[p][0], kSun[p][1], kSun[p][2]);
    if (moonObject) moonObject->SetVisibility(kMoon[p][0], kMoon[p][1], kMoon[p][2]);
  }
  // 7. A lightning flash brightens the sun light once.
  if (flash != 0.0f && playerFile.specialFX.value > 1)
    for (int k = 0; k < 3; ++k) f.directional[k] += (f.directional[k] - 1.0f) * flash;
  // Cleared even when the effects setting leaves it unused, so a flash lasts a single frame and
  // none is saved up for later.
  flash = 0.0f;
  // 8.
  if (scene)
    scene->SetAmbientColour(int(std::lround(f.ambient[0])), int(std::lround(f.ambient[1])),
                            int(std::lround(f.ambient[2])));
  // 9. The sun light always shines downward.
  Vector3 d{S.x, -std::fabs(S.y), S.z};
  if (Light *light = scene ? scene->FirstDirectionalLight() : nullptr) {
    light->SetDirection(d.x, d.y, d.z);
    // Must come after SetDirection: the light is turned each frame, but between the shadow updates
    // that turn is not to count as a move.
    if (!f.shadowsMoved) light->flags &= ~LIGHT_MOVED;
    light->SetColour(2, int(std::lround(f.directional[0])), int(std::lround(f.directional[1])),
                     int(std::lround(f.directional[2])));
  }
  // The length of the sun's colour over 255, flash included. The dry night colour gives about 0.14
  // and the dry day about 1.7, on either side of the 0.3 at which the night lights switch.
  sunBrightness = std::sqrt(f.directional[0] * f.directional[0] + f.directional[1] * f.directional[1] +
                            f.directional[2] * f.directional[2]) *
                  0.003921569f;
  // 10. Shadows fall no flatter than the minimum sun angle.
  Vector3 s = d;
  // Lifts the direction to the minimum angle and stretches the horizontal part to match, so the
  // result has length 1 and keeps its compass direction.
  if (std::fabs(s.y) < shadowMinSine) {
    const float h = std::sqrt(s.x * s.x + s.z * s.z);
    s.y = -shadowMinSine;
    // With no horizontal part there is no direction to keep and nothing to divide by.
    if (h > 0.0f) {
      const float k = std::sqrt(1.0f - shadowMinSine * shadowMinSine) / h;
      s.x *= k;
      s.z *= k;
    }
  }
  f.shadow = s;
  if (scene) {
    const float dir[3] = {s.x, s.y, s.z};
    scene->SetShadowDirection(dir);
  }
  // 11. The skybox follows the camera; the day layers drift.
  float px = 0.0f, py = 0.0f, pz = 0.0f;
  if (View *view = camMan.GetActiveView()) view->GetPosition(&px, &py, &pz);
  if (sky.skybox) sky.skybox->SetPosition(-px, 0.0f, -pz);
  for (int k = 0; k < SKY_LAYERS; ++k) {
    if (!skyLayers[k]) continue;
    skyLayers[k]->SetPosition(0.0f, 1.0f - py, 0.0f);
    // Scaled by the frame's length, so the drift does not depend on the frame rate.
    if (k == PHASE_DAY || k == PHASE_DAY + 4) skyLayers[k]->Rotate(0.0f, 0.001f * frameSeconds, 0.0f);
  }
  const float len = d.Length();
  // The limits keep rounding from pushing the value outside what asin accepts. A direction of zero
  // length counts as straight down.
  const float dy = len > 0.0f ? WeatherlightClamp(d.y / len, -1.0f, 1.0f) : -1.0f;
  const float pitch = std::asin(dy), heading = std::atan2(-d.x, -d.z);
  // Sun and moon get the same pose; which of them is seen was settled with the phases above.
  if (sunObject) sunObject->SetPositionOrientation(0.0f, -py, 0.0f, pitch, heading, 0.0f);
  if (moonObject) moonObject->SetPositionOrientation(0.0f, -py, 0.0f, pitch, heading, 0.0f);
  // 12.
  for (int k = 4; k < SKY_LAYERS; ++k)
    if (skyLayers[k]) SetScaled(skyLayers[k], 1.2f);
  // 13. Fog.
  f.fogDensity = WeatherlightClamp(f.fogDensity, 0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) f.fog[k] = WeatherlightClamp(f.fog[k], 0.0f, 255.0f);
  // Setting 1 leaves the distance alone. A dry day's 3000 becomes 2750, 3250 or 3500 with the
  // others.
  switch (playerFile.trackDrawDistance.value) {
    case 0: f.fogEnd -= 250.0f; break;
    case 2: f.fogEnd += 250.0f; break;
    case 3: f.fogEnd += 500.0f; break;
    default: break;
  }
  f.fogStart = WeatherlightClamp(f.fogStart, -1000.0f, 100000.0f);
  // Limited after the draw distance is applied, so taking off 250 cannot leave a negative end. The
  // start may go below zero, down to -1000.
  f.fogEnd = WeatherlightClamp(f.fogEnd, 0.0f, 100000.0f);
  if (scene) {
    scene->SetFogColour(int(std::lround(f.fog[0])), int(std::lround(f.fog[1])), int(std::lround(f.fog[2])));
    scene->SetFogStart(f.fogStart);
    scene->SetFogEnd(f.fogEnd);
    scene->SetFogDensity(f.fogDensity);
  }
}

// Takes the sky names sent by the host and either switches to them at once or keeps them for the
// session they belong to.
void Weather::ApplyNetworkSkySettings(const PackedRecord &record) {
  const bool viewingFile = game.replayMode == REPLAY_VIEWING && !replay.tape.IsViewing();
  // The side with the authority bit chooses its own sky and ignores records, except while it views
  // a replay file, where the recorded sky is wanted.
  if ((game.authority & 1) && !viewingFile) return;
  char names[3][SKY_NAME_SIZE];
  if (!ParseSkyRecord(record, names)) {
    // Reported once; InitLightingFrom clears the mark for the next session.
    if (!skyRecordTraced) TRACE(1, "A malformed sky settings record was dropped");
    skyRecordTraced = true;
    return;
  }
  const int kind = record.GetSessionKind();
  if (strcmp(names[0], sky.day) == 0 && strcmp(names[1], sky.sunrise) == 0 && strcmp(names[2], sky.sunset) == 0) {
    // The names are already in place, so nothing is selected again. Only a choice still waiting is
    // moved to the kind in this record.
    if (sky.pendingKind != -1) sky.pendingKind = kind;
    return;
  }
  // The names are stored before the choice below, since SelectSkies is not handed them.
  SafeCopy(sky.day, names[0]);
  SafeCopy(sky.sunrise, names[1]);
  SafeCopy(sky.sunset, names[2]);
  // A replay file applies them whatever kind it carries; otherwise a record for another session
  // waits in pendingKind.
  if (viewingFile || kind == game.sessionKind)
    sky.SelectSkies(false);
  else
    sky.pendingKind = kind;
}

}  // namespace ktrn
