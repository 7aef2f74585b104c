// The sound device every part of the program plays through: samples (effects held in memory
// and placed in 3D around the listener), streams (music, ambience and cues read from disk as
// they play), the listener, the master volume and the registered sound banks.
#pragma once
#include "engine/str.h"

namespace ktrn {

class AudioSample;
class AudioStream;

// Names a sound: a file, an entry of a registered sound bank, or a sound packed at a byte
// offset inside another file.
//   packed, name: the sound inside that file, index = its first byte, id = its length (>= 1)
//   not packed, empty name: entry `index` of the bank registered under `id`
//   not packed, name: a plain sound file
struct SoundFileRef {
  DynString name;
  int index;  // -1 when not used
  int id;     // -1 when not used
  bool packed;

  SoundFileRef() : index(-1), id(-1), packed(false) {}
  void Set(const char *fileName, int entryIndex, int bankId, bool isPacked);
  void Clear() { Set("", -1, -1, false); }
  bool IsEmpty() const { return name.IsEmpty() && index == -1 && id == -1 && !packed; }
};

// One voice of the device's table; every sample plays on one while it sounds.
struct AudioVoice {
  AudioSample *owner;  // null when free
  int priority;
  float distance;      // metres from the listener when it was taken
  bool pendingStart;   // the next device Update starts it
  int mixVoice;        // the mixer's voice, -1 when the device was closed when the table was made
};

class AudioDevice {
public:
  int userValue;  // samples sound only while it is 1

  AudioDevice() : userValue(1) {}
  virtual ~AudioDevice() {}

  virtual int Open(void *window) = 0;  // 0 success, 1 failure
  virtual void Update() = 0;           // once per frame
  virtual void Close() = 0;
  virtual void StopAll() = 0;
  virtual void PauseAll() = 0;
  virtual void ResumeAll() = 0;
  // Angles in radians; only the heading (the second) turns the lateral axis.
  virtual void SetListener(const float position[3], const float orientation[3]) = 0;
  virtual void SetListenerMoving(const float position[3], const float orientation[3], const float velocity[3]) = 0;
  virtual void GetListenerPosition(float *x, float *y, float *z) = 0;
  virtual void SetEffect(int enabled, float a, float b) = 0;
  virtual void SetMasterVolume(float volume) = 0;
  virtual float GetMasterVolume() = 0;
  virtual void SetVoiceCount(int count) = 0;
  virtual void SetQuality(int quality) = 0;  // the output rate at the next Open
  virtual void SetBufferMode(int mode) = 0;
  virtual int GetQuality() = 0;
  virtual void AddSearchPath(const char *folder) = 0;
  // Registers the bank folder + name under id: 1 when a bank was registered, else 0.
  virtual int OpenFile(const char *folder, const char *name, int id) = 0;
  virtual void CloseFile(int id) = 0;
  virtual void SetPitchScale(float) {}
  virtual void SetUserData(int value) { userValue = value; }
  virtual int GetUserData() { return userValue; }
  // kind 0 plays once, 1 loops; flags: 1 no Doppler, 4|8 no panning, 8 no distance
  // attenuation, 16 start at a random place. Null on a closed device or a null reference.
  virtual AudioSample *CreateSample(const SoundFileRef *ref, int kind, int flags) = 0;
  virtual AudioStream *CreateStream() = 0;  // null on a closed device
};

// The process's device, built with the global objects and closed when they go.
AudioDevice *AudioDeviceInstance();

}  // namespace ktrn
