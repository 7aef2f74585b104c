// Weather and time of day of the session.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/vecmath.h"
#include "presentation/skyset.h"
#include "presentation/sunmodel.h"
#include "shell/gametypes.h"
#include "vehicle/trackconditions.h"

class DataTreeNode;
struct Instance;
struct Material;
struct Light;

namespace ktrn {

struct PackedRecord;

// The weather's records: class 2 (effects) types 4 (conditions), 5 (sky set), 6 (flash).
enum { WEATHER_RECORD_CONDITIONS = 4, WEATHER_RECORD_SKY = 5, WEATHER_RECORD_FLASH = 6 };

// One point of the session's weather timeline.
struct WeatherKeyframe {
  float time;                // seconds of weather time from the start of the timeline
  float ambientTemperature;  // degrees C
  float conditions;          // 0 clear .. 1 monsoon: sky and rain in one number
  WeatherKeyframe *next;

  WeatherKeyframe() : time(0.0f), ambientTemperature(20.0f), conditions(0.2f), next(nullptr) {}
};

// A planned lightning flash or thunder clap, in game-clock seconds; sorted by time.
struct StormEvent {
  float time;   // first, as the list sort expects
  int kind;     // STORM_THUNDER or STORM_LIGHTNING
  float value;  // brightness or loudness, 0..1
  StormEvent *next;
};

enum { STORM_THUNDER = 0, STORM_LIGHTNING = 1 };

// Where a session's time lies on the weather timeline (seconds from day 1, 00:00); the
// timeline of a generated weather runs a little over four days.
float SessionStartTime(int sessionKind);
// The values of the weather file's keys: a word of its table or a number (percent for
// conditions and wetness, clamped to 0..1; degrees for temperatures). False when the text is
// neither.
bool ParseConditions(const char *text, float &out);
bool ParseWetness(const char *text, float &out);
bool ParseTemperature(const char *text, float &out);

// One lighting phase: colours 0..255 per component, fog distances in metres.
struct LightingPhase {
  float ambient[3];
  float directional[3];
  float fog[3];
  float fogIn, fogOut, fogDensity;
};

// The phases in table order; the lighting adds them up in the order sunset, day, sunrise, night.
enum { PHASE_SUNRISE = 0, PHASE_DAY = 1, PHASE_SUNSET = 2, PHASE_NIGHT = 3, LIGHT_PHASES = 4 };
// The sky layers: the four phases, then their rain layers.
enum { SKY_LAYERS = 8 };
extern const char *const kSkyLayerNames[SKY_LAYERS];  // "SUNRISE" .. "NIGHT", "SUNRISER" .. "NIGHTR"

// What one frame of lighting gave, for tools and tests.
struct LightingFrame {
  float daylight = 0.0f;
  Vector3 sun{0.0f, 0.0f, 0.0f};       // unit direction towards the sun
  bool active[LIGHT_PHASES] = {};
  float weight[LIGHT_PHASES] = {};
  float ambient[3] = {}, directional[3] = {}, fog[3] = {};
  float fogStart = 0.0f, fogEnd = 0.0f, fogDensity = 0.0f;
  Vector3 shadow{0.0f, -1.0f, 0.0f};
  bool shadowsMoved = false;           // the sun light's shadows may move this frame
};

// A night light: a scene instance "NIGHTLIGHT..." and the scene light of the same name.
struct NightLight {
  Instance *instance;
  Light *light;
  bool on;
};

// The weather choices of the profile's "Weather" setting.
enum WeatherChoice { WEATHER_CHANGEABLE = 0, WEATHER_DRY = 1, WEATHER_RAINING = 2, WEATHER_MONSOON = 3 };

class Weather {
public:
  // Where the weather keeps what it decides for the track: the track conditions the cars read
  // (the program's weather is given the shared ones), else its own. Every change the weather
  // makes to the conditions is made there.
  TrackConditions ownTrack;
  TrackConditions &track;
  WeatherConditions &conditions;
  WeatherKeyframe *keyframes = nullptr;  // ascending in time, owned
  WeatherKeyframe *current = nullptr;    // the cursor; only moves forward
  float conditionsValue = 0.2f;          // the conditions value last set
  float timeScaleFactor = 1.0f;          // weather time against game time
  float tick = 0.0f;                     // seconds to the next weather step
  float smoothedCloudCover = 0.0f;       // the cloud cover shown, eased toward cloudCover
  float dryLine = 0.0f;                  // 0..1: how far the cars have dried a wet line
  bool trackWet = false;                 // off the line was wet when the session (re)started
  float flash = 0.0f;                    // a pending lightning flash, 0..1
  float forecastBias = 0.0f;             // -0.05..0.05, drawn at every Restart
  bool sendSkySettings = false;
  StormEvent *storms = nullptr;          // owned, ascending in time
  StormEvent *nextStorm = nullptr;       // the next one to send
  uint8_t lastSent[WEATHER_RECORD_BYTES] = {};  // the conditions as last sent
  float lastSentTime = 0.0f;             // game time of that send
  int steps = 0;                         // weather steps taken since Restart (for tools and tests)
  int sentCount = 0;                     // conditions records sent since Restart
  // Run words of the command line ("weather=", "rain="): -1 when not given. They set the
  // profile's working copy past its pinned range for this run, outside network sessions and
  // replays.
  int runChoice = -1;
  float runRain = -1.0f;
  // The weather file; empty: "weather.txt" in the log folder of the configuration.
  char filePath[512] = {};

  // Lighting by the time of day.
  LightingPhase dry[LIGHT_PHASES] = {}, rain[LIGHT_PHASES] = {};
  float rainLightScale = 1.6666666f;      // the reciprocals of the database's scales
  float rainFogScale = 1.0526316f;
  float rainFogColourScale = 10.0f;
  float rainCloudScale = 1.0f;
  float skyBlend[4] = {};                  // sines of the four sky blend sun angles
  float shadowMinSine = 0.0f;              // sine of the shadow's minimum sun angle
  SunModel sun;
  SkySet sky;
  Instance *skyLayers[SKY_LAYERS] = {};
  Material *skyMaterials[SKY_LAYERS] = {};
  Instance *sunObject = nullptr, *moonObject = nullptr, *cloudy = nullptr;
  NightLight *nightLights = nullptr;       // owned array; the instances are the scene's
  int nightLightCount = 0;
  int nightState = -1;                     // -1 unknown, 0 off, 1 on
  float nightSwitchTime = -64.0f;
  float sunBrightness = 1.0f;              // the sun light's strength, for the night lights
  int shadowCountdown = 150;
  float flareBrightness = 0.0f;            // the lens flare's sun: 0 without a sun object
  LightingFrame lighting;                  // the last frame's figures
  bool skyRecordTraced = false;            // a malformed sky record was traced this session

  explicit Weather(TrackConditions *writesTo = nullptr);
  ~Weather();
  Weather(const Weather &) = delete;
  Weather &operator=(const Weather &) = delete;

  GRes Init();
  GRes Restart(bool keepWeather);  // builds the session's weather unless it is kept
  // Every frame: the per-second weather step and its records on the authority, the storm
  // events due, and the cloud cover shown easing toward the real one.
  void Update();
  GRes Post();                     // lets go of the keyframes and the storms

  // One weather step of `seconds`, at weatherTime on the timeline, with `cars` drying the line.
  void Advance(float seconds, float weatherTime, int cars);
  // A received conditions record (class 2 type 4): ignored on the authority unless a replay
  // is viewed; shorter than 12 bytes, dropped.
  void ApplyNetworkConditions(const PackedRecord &record);
  // A received lightning flash (class 2 type 6): its brightness waits for the lighting.
  void ApplyNetworkFlash(const PackedRecord &record);
  // 1 dry, 2 cloudy or light rain, 3 rain: now, and over the session's coming hours.
  int GetCurrentOutlook() const;
  int GetForecast() const;

  // The weather file: read (0, or -1 without a "Weather" node or when unreadable) and the
  // block of the session as keyframes (0, or -1 without a usable block).
  int LoadWeatherFile(const char *path);
  int ReadSessionWeather(const DataTreeNode *weatherNode);
  int ReadSessionWeather(const DataTreeNode *weatherNode, int sessionKind, float timeScale, float lapTime);
  int WriteWeatherFile(const char *path);  // 0, or -1 with a level-1 trace
  // Builds random keyframes from the track's climate, from time 0 until one lies past end.
  void GenerateClimate(float start, float end);
  // Plans lightning and thunder over the next day of weather time from the keyframes.
  void ScheduleStorms();
  // The weather part of a saved session: the first keyframe's ambient and conditions, then
  // triples (offset from now, ambient, conditions), and the six values of the record.
  void RestoreFromSnapshot(float firstAmbient, float firstConditions, const float *triples, int tripleCount,
                           const WeatherConditions &saved);
  void ClearStorms();
  const char *WeatherFilePath(char *buffer, size_t size) const;
  // Applies the run words to the profile's working copy (outside network sessions and replays).
  void ApplyRunWords();
  // Parses "weather=" and "rain=" of the command line; refusals are traced at level 1.
  void ParseCommandLine(const char *commandLine);

  // Cloud cover and rain from one conditions value: clear up to 0.6, clouding over to 0.65,
  // overcast to 0.7, then rain growing to full at 1.
  void SetConditions(float value);

  // The lighting part of Init: the sky objects of the scene, the lighting table from the
  // current race of the game database, the sun model and the night lights.
  void InitLighting();
  // The same from a given race node (null: the defaults).
  void InitLightingFrom(const DataTreeNode *race);
  void SetLightingDefaults();
  // Reads the race node's lighting keys (a null node keeps the defaults).
  void ReadLighting(const DataTreeNode *race);
  void FindSkyObjects();
  // Whether any phase has its layer and material; without one the scene is not lit by the hour.
  bool HasSkyLayers() const;
  // The lighting of one frame at a time of day (seconds); frameSeconds turns the day layers.
  void UpdateLighting(float timeOfDay, float frameSeconds);
  // The night lights at a game time, from the sun light's strength of the previous frame.
  void UpdateNightLights(float gameTime);
  void CollectNightLights();
  void ClearNightLights();
  // A received sky settings record (class 2 type 5).
  void ApplyNetworkSkySettings(const PackedRecord &record);
  void ClearKeyframes();  // the keyframes and the storm events

private:
  int ReadSessionWeatherFrom(const DataTreeNode *weatherNode, int sessionKind, float timeScale, float lapTime,
                             void *report);
  float ConditionsAt(float time) const;  // the keyframes' conditions at a time (outlook)
  void SendConditions(float now);
  void ResetLastSent();
  int ChoiceNow() const;
};

extern Weather weather;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
