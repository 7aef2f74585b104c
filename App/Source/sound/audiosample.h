// One sound effect held in memory and played on a voice of the device, placed in 3D around
// the listener: distance attenuation along a shaped curve, panning from the listener's lateral
// axis, Doppler shift and the device's pitch scale. Samples of the same file share one decoded
// copy. Created only by the device.
#pragma once
#include <string>

#include "engine/str.h"
#include "sound/audiodecoder.h"

namespace ktrn {

class MixerAudioDevice;
struct AudioVoice;

enum AudioSampleFlags {
  SAMPLE_NO_DOPPLER = 1,
  SAMPLE_NO_PAN = 4,          // with SAMPLE_NO_DISTANCE: centred
  SAMPLE_NO_DISTANCE = 8,     // the distance counts as 0
  SAMPLE_RANDOM_START = 16,
};

// Decoded data shared by every sample loaded from the same name.
struct SampleData {
  DecodedSound sound;
  int refs;
  std::string key;  // the name in capitals under which the device lists it; empty: not listed
};

class AudioSample {
public:
  DynString name;
  int index, id;
  int kind;   // 0 once, 1 looping (refreshed by every device Update)
  int flags;  // AudioSampleFlags
  float rolloffScale, rolloffOffset, curveShape;
  float position[3], velocity[3];
  float gain;        // volume after the master volume
  float sampleRate;
  float pitchFactor;
  float dataLength;  // bytes of sample data
  MixerAudioDevice *device;
  AudioVoice *voice;
  SampleData *data;
  int filterType;    // -1 none
  float filterValue;

  AudioSample(MixerAudioDevice *owner, const char *fileName, int entryIndex, int bankId, int sampleKind, int sampleFlags);
  virtual ~AudioSample();
  AudioSample(const AudioSample &) = delete;
  AudioSample &operator=(const AudioSample &) = delete;

  // 0 playing or queued for the next device Update; 1 silent or no voice.
  int Play(int priority, const float pos[3], const float vel[3], float volume, float pitch, int startNow);
  void Stop();
  void Pause();
  void Resume();
  int Load();    // 0 success, 1 failure
  void Unload();
  int GetStatus();  // 0 playing (kind 0), 1 playing (other kinds), 2 not playing
  int SetFilter(int type, float value);
  // Full level within `ambient` metres, falling over `range` metres beyond; shape 0 gives
  // 1/x, shape 1 gives 1/x³.
  void SetRolloff(float range, float shape, float ambient);
  void Apply();  // hands gains, pan and rate to the voice; starts it when needed

private:
  // Stores pitch, position and velocity; the gain; false when that is silent (the sample is
  // then stopped). *distance: from the listener (0 with SAMPLE_NO_DISTANCE).
  bool Prepare(float volume, float pitch, const float pos[3], const float vel[3], float *distance);
  void ReleaseData();
};

}  // namespace ktrn
