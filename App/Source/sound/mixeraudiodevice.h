// The audio device over the program's own mixer. Output goes to the machine's audio device
// through the platform layer, or, with a null output set, into a 16-bit stereo WAVE file that
// is rendered only when asked (tools and tests hear exactly what a player would).
//
// Threads: the platform's feeder thread renders the mix, which reads streams through the
// sound file callbacks; the main thread creates, plays and destroys samples and streams. One
// lock guards the mixer, the stream list, the bank list and the open sound files.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/list.h"
#include "engine/scene/videostream.h"
#include "engine/str.h"
#include "sound/audiodecoder.h"
#include "sound/audiodevice.h"
#include "sound/mixer.h"
#include "sound/soundbank.h"

struct SysAudioOutput;

namespace ktrn {

class WavWriter;
struct SampleData;

// The prefix of the pseudo names through which bank entries and packed files are opened.
extern const char kSoundPseudoPrefix[];  // four backslashes

class MixerAudioDevice : public AudioDevice, public VideoSoundSink {
public:
  PtrList samples;          // AudioSample, not owned
  // The decoded data of the samples loaded by name, by the name in capitals: a sample of a
  // name already loaded shares that copy, found in one look however many samples there are.
  std::unordered_map<std::string, SampleData *> sharedData;
  PtrList streams;          // AudioStream, not owned
  StringList searchFolders;
  PtrList banks;            // SoundBank, owned
  PtrList openFiles;        // plain files opened through the callbacks, owned
  AudioVoice *voices;
  int voiceCount;
  float masterVolume;
  int quality;
  int bufferMode;           // 0 or 1 once set; the output's latency does not depend on it
  float listenerPosition[3];
  float listenerOrientation[3];
  float listenerLateral[3];
  float listenerVelocity[3];
  bool open;
  float pitchScale;
  float effect[3];

  std::recursive_mutex lock;
  Mixer mixer;
  SysAudioOutput *output;   // the machine's device, null with the null output or when closed
  // The machine's device throws the sound away (no sound card): the mix is moved on exactly
  // as if it were played, but not made.
  bool outputDiscarded;
  int outputRate;           // frames per second of the mix, once open
  DynString nullOutputPath; // set: Open renders into this WAVE file instead
  int nullOutputRate;       // 0: the rate quality chooses
  WavWriter *nullWriter;

  MixerAudioDevice();
  ~MixerAudioDevice() override;

  int Open(void *window) override;
  void Update() override;
  void Close() override;
  void StopAll() override;
  void PauseAll() override;
  void ResumeAll() override;
  void SetListener(const float position[3], const float orientation[3]) override;
  void SetListenerMoving(const float position[3], const float orientation[3], const float velocity[3]) override;
  void GetListenerPosition(float *x, float *y, float *z) override;
  void SetEffect(int enabled, float a, float b) override;
  void SetMasterVolume(float volume) override;
  float GetMasterVolume() override { return masterVolume; }
  void SetVoiceCount(int count) override;
  void SetQuality(int q) override { quality = q; }
  void SetBufferMode(int mode) override;
  int GetQuality() override { return quality; }
  void AddSearchPath(const char *folder) override;
  int OpenFile(const char *folder, const char *name, int id) override;
  void CloseFile(int id) override;
  void SetPitchScale(float scale) override;
  AudioSample *CreateSample(const SoundFileRef *ref, int kind, int flags) override;
  AudioStream *CreateStream() override;

  // The push channel of a video's sound (OpenVideo's sound handle is the device): the samples
  // join the channel, opened at the first push and again when the rate or channels change,
  // played at the video's volume. StopVideoSound closes it.
  int videoChannel = 0;
  AudioDecoder *videoDecoder = nullptr;  // owned by the mixer's channel
  void PushVideoSound(const int16_t *samples, int frames, int channels, int rate, float volume) override;
  void StopVideoSound();

  // The output rate quality asks for: 0 11025 Hz, 1 22050 Hz, any other 44100 Hz.
  static int RateForQuality(int quality);
  // Renders into `path` (a program path) from the next Open on, at `rate` (0: by quality).
  // An empty path goes back to the machine's device.
  void SetNullOutput(const char *path, int rate);
  // With the null output: mixes the next `frames` frames into the file.
  void RenderNull(int frames);
  // The platform's fill function: mixes one block under the lock.
  static void FillOutput(int16_t *out, int frames, void *context);

  // The voice a new sound of this priority at this distance gets (Algorithms of the voice
  // table): a free one, a finished one when reuse is allowed, else the occupied voice that
  // weighs most (distance² / 2^priority) above the new sound's weight; its owner is stopped.
  AudioVoice *AllocateVoice(int priority, float distance, bool reuseFinished);
  SoundBank *FindBank(int id);
  SoundBank *FindBankByHandle(int handle);
  // The file callbacks over this device's banks, streams and files.
  SoundFileCallbacks Callbacks();
  // Decodes a whole sound for a sample: the name, then each search folder in front of it.
  // An empty name with a bank id reads that bank's entry `index`.
  bool LoadSound(const char *name, int index, int id, DecodedSound *out);

  // The four file callbacks (context: the device).
  static int FileOpen(void *context, const char *name, int *handle);
  static void FileClose(void *context, int handle);
  static long FileSeek(void *context, int handle, long offset, int origin);
  static int FileRead(void *context, int handle, void *buffer, int bytes);
  static void StreamEnded(void *context, int mixHandle);

private:
  float mixBlock_[2 * 512];
  int16_t outBlock_[2 * 512];
  SoundWindow *WindowOf(int handle);
};

// The process's device (AudioDeviceInstance); defined in globals.cpp before the sound manager,
// so the manager lets go of it before it goes.
extern MixerAudioDevice audioDevice;

}  // namespace ktrn
