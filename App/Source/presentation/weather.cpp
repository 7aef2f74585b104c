/*
 * On the side that has authority, a timeline of keyframes becomes cloud cover, rain, track wetness
 * and temperature about once a second, and the result goes out as packed records; other machines
 * and viewed replays fill the same conditions from records instead. Init writes a generated
 * timeline to the weather file, Restart(false) reads it back or builds a single keyframe from the
 * profile, and Update then advances it frame by frame until Post. ParseCommandLine has to come
 * before Init and Restart for its overrides to count. The cursors current and nextStorm point into
 * owned lists, so they are reset whenever those lists are freed.
 */
#include "presentation/weather.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/scene/renderer.h"
#include "engine/str.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "records/records.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"

namespace ktrn {

namespace {

// Drying: a degree of track temperature evaporates 0.1 of full wetness a day, on top of a
// base of one a day; each car on the line takes two a day.
constexpr float kEvaporationPerDegree = 1.1574074e-6f;
constexpr float kEvaporationBase = 1.1574074e-5f;
constexpr float kCarDrying = 2.3148148e-5f;
constexpr float kLongStep = 499.99997f;  // a step this long or longer sets the track temperature

float WeatherClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The limits lie on the scale SetConditions reads: 0.6165 is about a third of full cloud cover,
// 0.91 is rain of 0.7.
int Classify(float conditions) {
  if (conditions < 0.6165f) return 1;
  if (conditions < 0.91f) return 2;
  return 3;
}

}  // namespace

Weather::~Weather() {
  ClearKeyframes();
  ClearNightLights();
}

int Weather::ChoiceNow() const { return playerFile.weather[GAMETYPE_CURRENT].value; }

namespace {

// The word's first place as a word of its own (at the start or after a blank), or null.
const char *FindWord(const char *commandLine, const char *word) {
  // The search goes on one character after a rejected hit, so in "train=1 rain=0.5" the "rain="
  // inside "train=" is passed over and the second one is found.
  for (const char *at = strstr(commandLine, word); at; at = strstr(at + 1, word))
    if (at == commandLine || at[-1] == ' ' || at[-1] == '\t') return at;
  return nullptr;
}

}  // namespace

void Weather::ParseCommandLine(const char *commandLine) {
  // Both go back to "not given" first, so a refused word leaves no value from an earlier call.
  runChoice = -1;
  runRain = -1.0f;
  if (!commandLine) return;
  if (const char *at = FindWord(commandLine, "weather=")) {
    const char *digits = at + 8;
    char *end = nullptr;
    // strtol alone would accept leading blanks and a sign, so the first character must be a digit;
    // otherwise end stays null and the test below refuses the word. "weather=3x" fails because end
    // stops on the x.
    const long v = (*digits >= '0' && *digits <= '9') ? strtol(digits, &end, 10) : -1;
    if (end && end != digits && (*end == 0 || *end == ' ' || *end == '\t') && v >= WEATHER_CHANGEABLE &&
        v <= WEATHER_MONSOON) {
      runChoice = int(v);
      TRACE(2, "The weather of this run is choice %d", runChoice);
    } else {
      TRACE(1, "weather= refused: the choice must be 0 (changeable), 1 (dry), 2 (raining) or 3 (monsoon)");
    }
  }
  if (const char *at = FindWord(commandLine, "rain=")) {
    float v = 0.0f;
    char extra = 0;
    // The %c picks up whatever follows the number: one match means the text ended there, two mean
    // a character followed, which must be a blank or tab. "rain=0.5x" is refused.
    const int n = sscanf(at, "rain=%f%c", &v, &extra);
    const bool numberOnly = n == 1 || (n == 2 && (extra == ' ' || extra == '\t'));
    if (numberOnly && v >= 0.0f && v <= 1.0f) {
      runRain = v;
      TRACE(2, "Rain of a raining session in this run: %g", double(v));
    } else {
      TRACE(1, "rain= refused: the rain must be a number from 0 to 1");
    }
  }
}

// Init and Restart both call this before they read the choice, so the override decides which
// weather is built.
void Weather::ApplyRunWords() {
  if (runChoice < 0 && runRain < 0.0f) return;
  if (netComm.IsMultiplayer() || game.replayMode == REPLAY_VIEWING) return;
  // The working copy only: the stored profile keeps its own value.
  if (runChoice >= 0) playerFile.weather[GAMETYPE_CURRENT].value = runChoice;
  if (runRain >= 0.0f) playerFile.rainIntensity.value = runRain;
}

const char *Weather::WeatherFilePath(char *buffer, size_t size) const {
  if (filePath[0])
    snprintf(buffer, size, "%s", filePath);
  else
    snprintf(buffer, size, "%sweather.txt", config.logDir.Get());
  return buffer;
}

GRes Weather::Init() {
  TRACE(2, "Entered Weather::Init()");
  ApplyRunWords();
  ClearKeyframes();
  if (ChoiceNow() == WEATHER_CHANGEABLE && (game.authority & 1)) {
    // About 4.2 days of weather. The file carries it into the session, since Restart(false) frees
    // these keyframes and loads them again from there.
    GenerateClimate(0.0f, 362879.97f);
    char path[600];
    WriteWeatherFile(WeatherFilePath(path, sizeof path));
  }
  InitLighting();
  return 0;
}

void Weather::ClearStorms() {
  while (storms) {
    StormEvent *next = storms->next;
    delete storms;
    storms = next;
  }
  nextStorm = nullptr;
}

void Weather::ClearKeyframes() {
  while (keyframes) {
    WeatherKeyframe *next = keyframes->next;
    delete keyframes;
    keyframes = next;
  }
  // The cursor pointed into the freed list. The storms go too, as they were planned from these
  // keyframes.
  current = nullptr;
  ClearStorms();
}

// Sets only cloud cover and rain; wetness and temperatures are left to the callers. For example,
// 0.625 gives half cloud cover and no rain, and 0.85 gives full cover and rain of 0.5.
void Weather::SetConditions(float c) {
  if (c <= 0.6f) {
    conditions.cloudCover = 0.0f;
    conditions.rainIntensity = 0.0f;
  } else if (c <= 0.65f) {
    conditions.cloudCover = (c - 0.6f) * 20.00002f;
    conditions.rainIntensity = 0.0f;
  } else if (c <= 0.7f) {
    conditions.cloudCover = 1.0f;
    conditions.rainIntensity = 0.0f;
  } else if (c <= 1.0f) {
    conditions.cloudCover = 1.0f;
    conditions.rainIntensity = (c - 0.7f) * 3.3333333f;
  } else {
    conditions.cloudCover = 1.0f;
    conditions.rainIntensity = 1.0f;
  }
  conditionsValue = c;
}

void Weather::Advance(float seconds, float weatherTime, int cars) {
  float value = conditionsValue;
  // The search starts at the cursor, so weatherTime must not run backwards between calls unless
  // current is reset.
  if (WeatherKeyframe *k = current ? current : keyframes) {
    while (k->next && k->next->time <= weatherTime) k = k->next;
    current = k;
    float ambient = k->ambientTemperature;
    value = k->conditions;
    if (const WeatherKeyframe *n = k->next) {
      const float span = n->time - k->time;
      // Two keyframes at the same time would divide by zero, hence the span test; the clamp holds
      // the first value before its time. Between 0.2 at 0 s and 0.8 at 3600 s, time 900 gives f =
      // 0.25 and a value of 0.35.
      const float f = span > 0.0f ? WeatherClamp((weatherTime - k->time) / span, 0.0f, 1.0f) : 0.0f;
      ambient += (n->ambientTemperature - k->ambientTemperature) * f;
      value += (n->conditions - k->conditions) * f;
    }
    SetConditions(value);
    conditions.ambientTemperature = ambient;
  }
  WeatherConditions &w = conditions;
  // Wetness lost per second; a track below zero dries at the base rate. At 20 degrees this is 3 a
  // day, so a soaked track without rain dries in 8 hours off the line, but in about 63 minutes on
  // it with ten cars.
  const float e = (w.trackTemperature > 0.0f ? w.trackTemperature : 0.0f) * kEvaporationPerDegree + kEvaporationBase;
  // Wetness rises to the rain's level at once but falls gradually, and never below the current
  // rain.
  if (w.onPathWetness < w.rainIntensity) {
    w.onPathWetness = w.rainIntensity;
  } else if (w.onPathWetness > 0.0f) {
    dryLine = WeatherClamp(dryLine + float(cars) * kCarDrying * seconds, 0.0f, 1.0f);
    w.onPathWetness -= (e + float(cars) * kCarDrying) * seconds;
    if (w.onPathWetness < w.rainIntensity) w.onPathWetness = w.rainIntensity;
  }
  if (w.offPathWetness < w.rainIntensity) {
    w.offPathWetness = w.rainIntensity;
  } else if (w.offPathWetness > 0.0f) {
    w.offPathWetness -= e * seconds;
    if (w.offPathWetness < w.rainIntensity) w.offPathWetness = w.rainIntensity;
  }
  track.UpdateWetnessProfile();
  // Wet surfaces cool the track, clear sky and cars warm it. At 20 degrees ambient, a dry track
  // with value 0.2 and ten cars aims for 28.6; full rain on a soaked, empty track aims for 19.
  const float target = w.ambientTemperature + 2.0f - 1.5f * (w.onPathWetness + w.offPathWetness) +
                       7.0f * (1.0f - value) + 0.1f * float(cars);
  // Each second closes 0.2% of the gap. At 500 seconds the factor reaches 1, and a longer step
  // would overshoot the target.
  if (seconds < kLongStep)
    w.trackTemperature += (target - w.trackTemperature) * seconds * 0.002f;
  else
    w.trackTemperature = target;
}

void Weather::ResetLastSent() {
  // Full rain under a clear sky: no real record holds it, so the first tick always sends.
  static const uint8_t kNever[WEATHER_RECORD_BYTES] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80};
  memcpy(lastSent, kNever, sizeof lastSent);
  // Makes the age test in SendConditions pass whatever the clock says.
  lastSentTime = -FLT_MAX;
}

GRes Weather::Restart(bool keepWeather) {
  TRACE(2, "Entered Weather::Restart()");
  ApplyRunWords();
  if (!keepWeather) ClearKeyframes();
  flash = 0.0f;
  nightState = -1;
  nightSwitchTime = -64.0f;
  skyRecordTraced = false;
  const int choice = ChoiceNow();
  if (vidMan.scene) vidMan.scene->SetFogMode(FOG_LINEAR);
  if (renderer) renderer->bucketFog[1] = choice == WEATHER_DRY ? 0 : 1;
  // Clients and replays take the weather from the records they receive.
  if (!(game.authority & 1) || game.replayMode == REPLAY_VIEWING) {
    trackWet = false;
    return 0;
  }
  timeScaleFactor = playerFile.timeScaledWeather[GAMETYPE_CURRENT].value ? playerFile.timeScaleFactor.value : 1.0f;
  // Written as a negated test so that NaN is replaced as well as zero and negative factors.
  if (!(timeScaleFactor > 0.0f)) timeScaleFactor = 1.0f;
  if (!keepWeather) {
    bool built = false;
    if (choice == WEATHER_CHANGEABLE) {
      char path[600];
      built = LoadWeatherFile(WeatherFilePath(path, sizeof path)) == 0;
      if (!built) TRACE(1, "No usable weather in %s: the session is dry", path);
    }
    if (!built) {
      const int gameType = playerFile.settingsType.value;
      // The value for a dry session, and for a changeable one whose file failed to load. For rain,
      // 0.7 + 0.3 * intensity inverts the slope in SetConditions: an intensity of 0.5 gives 0.85,
      // which turns back into rain of 0.5. Monsoon's 0.97 gives rain of 0.9.
      float value = 0.2f;
      if (choice == WEATHER_RAINING)
        value = gameType == GAMETYPE_CHAMPIONSHIP || gameType == GAMETYPE_DRIVINGSCHOOL
                    ? 0.85f
                    : playerFile.rainIntensity.value * 0.3f + 0.7f;
      else if (choice == WEATHER_MONSOON)
        value = 0.97f;
      // The list must be empty before its head is overwritten, or the old keyframes would leak.
      ClearKeyframes();
      keyframes = new WeatherKeyframe;
      keyframes->conditions = value;
      SetConditions(value);
      // The track starts as wet as the rain would make it, instead of dry under falling rain.
      conditions.onPathWetness = conditions.offPathWetness = conditions.rainIntensity;
      conditions.ambientTemperature = conditions.trackTemperature = 20.0f;
    }
    // Planning the storms runs the weather a day ahead; the session starts from now.
    const WeatherConditions now = conditions;
    // Kept separately because SetConditions stores this value outside the conditions struct.
    const float nowValue = conditionsValue;
    ScheduleStorms();
    conditions = now;
    conditionsValue = nowValue;
  }
  // Planning may have moved the cursor ahead, and Advance cannot move it back. With kept weather,
  // the next Advance walks forward to the right place again.
  current = keyframes;
  nextStorm = storms;
  dryLine = 0.0f;
  // The first frame with a positive step takes it below zero, so a weather step follows at once.
  tick = 0.0f;
  smoothedCloudCover = conditions.cloudCover;
  sendSkySettings = true;
  ResetLastSent();
  steps = 0;
  sentCount = 0;
  trackWet = conditions.offPathWetness > 0.0f;
  forecastBias = randomSource.Signed() * 0.05f;
  if (!keepWeather) {
    track.UpdateWetnessProfile();
    // A new day of the session brings a new sky.
    if (strcmp(sky.dayName, steward.dayName) != 0) {
      SafeCopy(sky.dayName, steward.dayName);
      sky.SelectSkies(true);
    }
  }
  return 0;
}

void Weather::SendConditions(float now) {
  uint8_t bytes[WEATHER_RECORD_BYTES];
  conditions.Pack(bytes);
  // Unchanged conditions are still repeated once the last send is over 2.5 seconds old, which with
  // steps a second apart means every third step. The absolute difference also forces a send after
  // the clock jumps back.
  if (!(std::fabs(double(now) - double(lastSentTime)) > 2.5) && memcmp(bytes, lastSent, sizeof bytes) == 0) return;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EFFECT, WEATHER_RECORD_CONDITIONS, WEATHER_RECORD_BYTES, RECORD_NO_OWNER, now, DELIVERY_NORMAL);
  memcpy(r->payload, bytes, sizeof bytes);
  memcpy(lastSent, bytes, sizeof bytes);
  lastSentTime = now;
  ++sentCount;
}

void Weather::Update() {
  // A viewed replay runs the weather on the tape's clock once the player drives it; until then
  // the game clock, which the replay's frames advance, stands for it.
  const bool viewing = game.replayMode == REPLAY_VIEWING;
  const float now = float(frameClocks.gameClock);
  const float step = float(frameClocks.gameFrameTime);
  const float weatherTime = now * timeScaleFactor;
  tick -= step;
  const bool authority = (game.authority & 1) && !viewing;
  if (authority && tick < 0.0f) {
    if (sendSkySettings) {
      // The sky set's record goes with the skies; the conditions follow at once either way.
      sendSkySettings = false;
      sky.SendSettings();
      lastSentTime = -FLT_MAX;
    }
    // From a tick of 1, the time since the last step is 1 - tick: at -0.02 it is 1.02 seconds, so
    // the overshoot of the last frame is not lost.
    Advance((1.0f - tick) * timeScaleFactor, weatherTime, dynMan.usedCount);
    tick = 1.0f;
    ++steps;
    SendConditions(now);
  }
  // At most one event goes out per frame; when several are due, the rest follow in later frames.
  // The comparison uses the game clock, not the scaled weather time.
  if (authority && nextStorm && now > nextStorm->time) {
    const StormEvent &e = *nextStorm;
    PackedRecord *r = outgoingRecords.Alloc();
    if (e.kind == STORM_LIGHTNING)
      r->SetHeader(RECORD_EFFECT, WEATHER_RECORD_FLASH, 1, RECORD_NO_OWNER, now, DELIVERY_NORMAL);
    else
      r->SetHeader(RECORD_SOUND, 1, 1, RECORD_NO_OWNER, now, DELIVERY_NORMAL);
    r->payload[0] = uint8_t(WeatherClamp(e.value, 0.0f, 1.0f) * 255.0f);
    nextStorm = nextStorm->next;
  }
  const float a = std::fabs(step);
  if (tick <= 0.0f) {
    smoothedCloudCover = conditions.cloudCover;
  } else {
    // With tick the time left, this share makes the easing linear and ends it on the target. From
    // tick 2 with frames of 0.5 s, the shares are 1/4, then 1/3, then 1/2, each closing a quarter
    // of the original gap.
    const float s = a / (tick + a);
    smoothedCloudCover = s * conditions.cloudCover + (1.0f - s) * smoothedCloudCover;
  }
  UpdateLighting(steward.GetTimeOfDay(), step);
}

void Weather::ApplyNetworkConditions(const PackedRecord &record) {
  // The authority makes its own weather; it takes records only from a replay it shows.
  if ((game.authority & 1) && game.replayMode != REPLAY_VIEWING) return;
  // The length is checked before Unpack reads the payload.
  if (!record.HasValidLength() || record.GetLength() < WEATHER_RECORD_BYTES) return;
  conditions.Unpack(record.payload);
  // A jump of more than half the cloud range is shown on the next frame; a smaller change is eased
  // in over two seconds.
  tick = std::fabs(conditions.cloudCover - smoothedCloudCover) > 0.5f ? 0.0f : 2.0f;
  track.UpdateWetnessProfile();
}

void Weather::ApplyNetworkFlash(const PackedRecord &record) {
  if (!record.HasValidLength() || record.GetLength() < 1) return;
  // Reverses the scaling to a byte in Update: 255 becomes 1.
  flash = float(record.payload[0]) / 255.0f;
}

float Weather::ConditionsAt(float time) const {
  const WeatherKeyframe *k = current ? current : keyframes;
  if (!k) return conditionsValue;
  if (time <= k->time || !k->next) return k->conditions;
  const WeatherKeyframe *n = k->next;
  if (time >= n->time) return n->conditions;
  // The earlier returns leave time strictly between the two keyframes, so the divisor is above
  // zero.
  return k->conditions + (n->conditions - k->conditions) * (time - k->time) / (n->time - k->time);
}

int Weather::GetCurrentOutlook() const {
  if (keyframes) return Classify(ConditionsAt(float(frameClocks.gameClock)));
  // Without keyframes, as on a client, the outlook is read from the received cloud cover and rain,
  // since conditionsValue is not updated by records.
  if (conditions.cloudCover == 0.0f) return 1;
  return conditions.rainIntensity < 0.6f ? 2 : 3;
}

// The forecast is the midpoint of the lowest and highest conditions ahead, shifted by a bias that
// stays the same until the next Restart. Values of 0.4 and 0.95 give 0.675, so outlook 2 with no
// bias.
int Weather::GetForecast() const {
  if (!keyframes) return GetCurrentOutlook();
  const float until = float(frameClocks.gameClock) + (game.sessionKind == SESSION_RACE ? 5400.0f : 3000.0f);
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (const WeatherKeyframe *k = current ? current : keyframes; k; k = k->next) {
    if (k->conditions < lo) lo = k->conditions;
    if (k->conditions > hi) hi = k->conditions;
    // Tested after the keyframe is counted, so the first one beyond the horizon still takes part;
    // the weather is already heading towards it.
    if (k->time > until) break;
  }
  const float v = (lo + hi) * 0.5f + forecastBias;
  if (v < 0.0f) return 1;
  if (v > 1.0f) return 3;
  return Classify(v);
}

GRes Weather::Post() {
  TRACE(2, "Entered Weather::Post()");
  ClearKeyframes();
  ClearNightLights();
  // The skies belong to the scene that goes with the session.
  sky.skybox = nullptr;
  sky.pendingKind = -1;
  // With the name emptied, the next Restart(false) sees a different day and selects skies again.
  sky.dayName[0] = 0;
  for (int k = 0; k < SKY_LAYERS; ++k) {
    // Only the pointers are dropped; nothing is deleted here, because the scene owns these
    // objects.
    skyLayers[k] = nullptr;
    skyMaterials[k] = nullptr;
  }
  sunObject = moonObject = cloudy = nullptr;
  return 0;
}

}  // namespace ktrn
