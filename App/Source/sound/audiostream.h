// A long sound played from disk as it decodes (music, pit ambience, cues, track comments),
// with a queue of up to three sounds played one after another. The state word is set to
// "finished" by the mixer's thread when the sound runs out; the device's lock guards it.
#pragma once
#include <cstdio>

#include "sound/audiodevice.h"
#include "sound/soundbank.h"

namespace ktrn {

class MixerAudioDevice;

enum AudioStreamState { STREAM_IDLE = 0, STREAM_FINISHED = 1, STREAM_PLAYING = 2 };

class AudioStream {
public:
  float volume;
  MixerAudioDevice *device;
  int mixHandle;           // the mixer's channel, 0 when none is open
  SoundFileRef queue[3];   // slot 0 plays, 1 and 2 wait
  int state;               // AudioStreamState
  FILE *packedFile;        // the file a packed sound lies in, while open
  int packedDescriptor;    // its descriptor number, -1 when none
  SoundWindow packedWindow;

  explicit AudioStream(MixerAudioDevice *owner);
  virtual ~AudioStream();
  AudioStream(const AudioStream &) = delete;
  AudioStream &operator=(const AudioStream &) = delete;

  // 1 to 3 references; append (low byte) queues them behind what plays, else they replace it.
  void Play(const SoundFileRef *refs, int count, int append);
  bool IsPlaying();  // a finished stream counts as playing until its Update
  void Stop();
  void Pause();
  void Resume();
  void Update();
  void SetVolume(float v);

private:
  void Start();
  void CloseHandle();
  bool OpenPacked(SoundFileRef &ref);
};

}  // namespace ktrn
