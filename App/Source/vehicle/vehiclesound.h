// The sound object of one car: its engine, gear and event samples. Every car's vehicle holds
// one. The simulation asks for a sample by number during the frame's steps; the requests live
// until the sound manager's per-frame update hands them over, so two requests for one sample in
// a frame can be compared (a quieter one does not cut a louder one short).
//
// The sample names and the sound values come from the car's sound file (".AUD") read over the
// shared "default.aud": 59 numbered samples in two sets, one heard from inside the car and one
// from outside, an engine mixer of coast and power groups blended by the throttle and
// crossfaded by engine speed, transmission whine, brakes and the distance model of each group.
#pragma once

#include <cstdint>

#include "engine/vecmath.h"

namespace ktrn {

class AudioSample;
class Vehicle;

// Sample numbers (the same in both sets).
enum {
  SOUND_COAST_ENGINE_1 = 0,
  SOUND_POWER_ENGINE_1 = 5,
  SOUND_COAST_TRANNY_1 = 10,
  SOUND_POWER_TRANNY_1 = 12,
  SOUND_WIND = 14,
  SOUND_BRAKES_LOW = 15,
  SOUND_BRAKES_HIGH = 16,
  SOUND_RAIN = 17,
  SOUND_ROADNOISE_DRY = 18,
  SOUND_ROADNOISE_RUMBLESTRIP = 23,
  SOUND_SHIFT_UP_1 = 24,
  SOUND_SHIFT_DOWN_1 = 27,
  SOUND_BACKFIRE_1 = 30,
  SOUND_SPLUTTER = 33,
  SOUND_TIRE_SCRUB = 34,
  SOUND_SKID_DRY = 35,
  SOUND_SKID_GRAVEL = 39,
  SOUND_SCRAPING = 40,
  SOUND_ENGINE_STARTER = 52,
  SOUND_ENGINE_STARTING = 53,
  SOUND_ON_FIRE = 56,
  SOUND_HORN = 57,
  SOUND_TRACTION_CONTROL = 58,
  VEHICLE_SOUND_SAMPLES = 59,
  ENGINE_SOUND_ENTRIES = 5,  // samples of one engine group
  SOUND_NAME_CHARS = 64,     // a sample's file name, with its end
};

enum SoundSetIndex { SOUND_SET_INSIDE = 0, SOUND_SET_OUTSIDE = 1 };
enum SoundDistanceGroup { SOUND_GROUP_ENGINE = 0, SOUND_GROUP_SHIFT = 1, SOUND_GROUP_OTHER = 2 };

// The slot names the sound files use after "VS_INSIDE_" or "VS_OUTSIDE_".
extern const char *const kVehicleSoundNames[VEHICLE_SOUND_SAMPLES];
// True for the samples that loop (engine, whine, wind, brakes, surfaces...); false for shifts,
// backfires, hits and the starting and toggle clicks, which play once.
bool VehicleSoundLoops(int sample);
SoundDistanceGroup VehicleSoundGroup(int sample);

// The distance model of each group: full level within `ambient` metres, falling over `range`
// metres beyond it along a curve of `shape`. Shared by every car; the last file read sets them.
struct SoundDistance {
  float range, shape, ambient;
};
extern SoundDistance vehicleSoundDistances[3];
void ResetVehicleSoundDistances();

// One request for a sample, for this frame.
struct SoundRequest {
  uint8_t active;
  uint8_t positioned;  // at its own position rather than the car's
  int32_t priority;    // 0..3
  float volume;
  float pitch;
  float position[3];
};

// A band of speeds (rad/s) or loads with the inverse of its width.
struct SoundBand {
  float low, high, inverse;
};

// One engine sample of a group: the speeds (rad/s) it plays between, the inverse of its overlap
// with the previous entry, and the inverse of the speed at which it plays at its own pitch.
struct EngineSoundEntry {
  float minSpeed, maxSpeed, inverseOverlap, inverseNatural;
};

// The coast or power samples of a set: up to five, crossfaded by engine speed.
struct EngineSoundGroup {
  int count;  // entries with a sample, counted from the first
  EngineSoundEntry entries[ENGINE_SOUND_ENTRIES];

  // Counts the entries while a sample exists and works out the overlaps.
  void Finish(AudioSample *const *samples);
  // Plays the entry whose band holds the speed (crossfaded into the next one where their bands
  // overlap) and stops the others.
  void Play(AudioSample *const *samples, int priority, float speed, float volume, const float position[3],
            const float velocity[3]) const;
  static void Stop(AudioSample *const *samples);
};

// A transmission point: the inverse of the speed (rad/s) and of the torque it is heard at.
struct TrannyPoint {
  float inverseSpeed, inverseTorque;
};

// One set of samples (inside or outside) with its engine and transmission values.
struct EngineSoundSet {
  SoundBand load;  // the throttle band between coast and power
  EngineSoundGroup coast, power;
  SoundBand trannyCoast, trannyPower;
  TrannyPoint points[4];  // coast 1, coast 2, power 1, power 2
  AudioSample *samples[VEHICLE_SOUND_SAMPLES];  // null without a sample

  void Defaults();  // values only; the samples are left alone
  void Finish();
  // The engine mix: the coast group below the load band, the power group above it, both with
  // complementary volumes inside it.
  void Update(int priority, float speed, float load, const float position[3], const float velocity[3],
              float volume);
  void StopEngine();
  void StopAll();
};

// What the sound files give besides the names.
struct VehicleSoundValues {
  EngineSoundSet sets[2];       // SoundSetIndex
  float playerVolume[3];        // minimum, throttle fraction, rev fraction
  float otherVolume[3];
  float splutterAmount, backfireAmount;
  float brakeRamp;              // wheel spin (rad/s) below which the brakes fade in
  SoundBand brakeBlend, brakeFade;
  float inverseBrakePressure;
  float initialRamp;            // inverse of the transmission speed the whine ramps up over

  void Defaults();
};

// A sound file as read: the sample names of both sets and the values.
struct VehicleSoundFile {
  char names[2][VEHICLE_SOUND_SAMPLES][SOUND_NAME_CHARS];
  VehicleSoundValues values;

  void Defaults();  // no names, the default values
};

// Reads a sound file over what the structure holds. False (traced) when the file does not open.
bool ReadVehicleSoundFile(const char *path, VehicleSoundFile &file);
// The same over text in memory (the fuzz target and the tests).
void ReadVehicleSoundText(const char *text, int length, VehicleSoundFile &file, const char *label);

// The program-wide defaults from "default.aud", read once at the first load that finds it.
struct VehicleSoundDefaults {
  bool loaded;
  VehicleSoundFile file;
};
extern VehicleSoundDefaults vehicleSoundDefaults;

class VehicleSound {
public:
  int ownerSlot;  // the slot whose car this is; -1 before Load
  int32_t loaded;
  // The car as its next update plays it (world), and where its engine sounds (car coordinates).
  Vector3 carPosition;
  Vector3 enginePoint;
  Matrix3 carOrientation;
  Vector3 carVelocity;
  // The engine-sound speed range (rad/s) the rev fraction of the volume runs over.
  float engineMaxSpeed, engineMinSpeed, inverseEngineRange;
  float engineVolume[3];  // minimum, throttle fraction, rev fraction
  int enginePriority;     // 2; 3 for the player's car
  float carEngineSpeed;
  float carThrottle;      // also the load of the engine mix
  // Scraping along a wall or the ground, set by the contacts of the step.
  float scrapeVolume, scrapePitch;
  Vector3 scrapePoint;    // car coordinates
  float splutterAmount, backfireAmount;
  float splutterWindow, splutterTime, splutterPitch;
  float transmissionSpeed;  // the driven wheels' speed and the drivetrain's load (player's car)
  float transmissionLoad;
  float initialRamp;
  float brakeRamp;
  SoundBand brakeBlend, brakeFade;
  float inverseBrakePressure;
  float volumeRatio;  // every requested volume is scaled by it
  uint8_t insideView;  // the view is inside the car
  uint8_t updateMarks[VEHICLE_SOUND_SAMPLES];
  SoundRequest requests[VEHICLE_SOUND_SAMPLES];
  EngineSoundSet sets[2];  // SoundSetIndex

  VehicleSound();
  ~VehicleSound();
  VehicleSound(const VehicleSound &) = delete;
  VehicleSound &operator=(const VehicleSound &) = delete;

  void SetCarState(const Vector3 &position, const Matrix3 &orientation, const Vector3 &velocity, float engineSpeed,
                   float throttle);
  void SetTransmission(float speed, float load) {
    transmissionSpeed = speed;
    transmissionLoad = load;
  }
  // Reads the car's sound files and creates its samples; called when its slot is initialised.
  void Load(int slotIndex);
  // Stops and releases every sample, back to the defaults; called when the slot is cleared.
  void Reset();
  void Free() { Reset(); }
  // The silence of a paused game: every sample of the set heard stops, every request is looked
  // at again by the next update.
  void StopAll();
  void Silence() { StopAll(); }
  // Requests a sample for this frame; a sample number outside 0..58 is ignored.
  void Trigger(int sample, int priority, float volume, float pitch);
  void TriggerAt(int sample, int priority, float volume, float pitch, const Vector3 &position);
  // The volume this frame's request of the sample asks for; 0 without a request.
  float GetRequestedVolume(int sample) const;
  // Once per frame: this frame's requests are played and cleared.
  void Update();
  void PlayBackfire();
  // One of the car's up- or down-shift samples, recorded for replays.
  void PlayShiftUp();
  void PlayShiftDown();
  // Switches between the cockpit's set and the outside one; the set heard so far stops.
  void SetInsideView(bool inside);
  void SetEngineRange();
  // The values of a read sound file; then the volume ratio, engine priority and volume trio of
  // the car's control (the player's or the other cars').
  void ApplyValues(const VehicleSoundValues &values);
  void SetVolumeValues(const VehicleSoundValues &values);

  void UpdateTransmission();
  // Splutters and backfires of an engine on a trailing throttle, over a time step t.
  void UpdateSplutter(float throttle, float engineSpeed, float t);
  // The brakes at a braking level over wheels spinning at these magnitudes (rad/s).
  void UpdateBrakes(float level, const float spin[4]);

private:
  bool LoadSamples();
  void ReleaseSamples();
  Vehicle *Car() const;
  void PlayShift(int firstSlot, float volume);
  void WorldPoint(const Vector3 &local, float out[3]) const;
};

// The sound manager's per-frame call for every car in a slot: update, or silence all.
void UpdateVehicleSounds(bool silence);

}  // namespace ktrn
