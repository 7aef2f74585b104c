// The software mixer: voices that play decoded sounds from memory and channels that play
// decoders as they decode, each with left and right volume, a playback rate and (voices) a
// loop count, summed in float and written out as signed 16-bit stereo at the output rate.
// Nothing here locks: the audio device holds its one lock around every call.
#pragma once
#include <cstdint>

namespace ktrn {

class AudioDecoder;
struct DecodedSound;

enum MixVoiceStatus {
  MIXVOICE_DONE = 2,     // nothing to play, or played to its end
  MIXVOICE_PLAYING = 4,
  MIXVOICE_STOPPED = 8,  // halted where it was; Resume goes on from there
};

struct MixVoice {
  bool allocated;
  const DecodedSound *sound;  // not owned
  double position;            // frames into the sound
  float left, right;
  int rate;                   // playback rate in frames per second
  int loopCount;              // 0 endless, 1 once
  int status;                 // MixVoiceStatus
};

struct MixStream {
  int handle;                 // 0 when the slot is free
  AudioDecoder *decoder;      // owned
  float left, right;
  bool started, paused, ended;
  double position;            // frames into buf
  int available;              // frames in buf
  bool sourceDone;
  enum { BUFFER_FRAMES = 2048 };
  float buf[2 * BUFFER_FRAMES];
};

class Mixer {
public:
  enum { MAX_VOICES = 128, MAX_STREAMS = 8 };

  int outputRate;
  MixVoice voices[MAX_VOICES];
  MixStream streams[MAX_STREAMS];
  int streamSerial;
  // Called from Render, with the device's lock held, when a started channel has played all
  // its decoder gave.
  void (*streamEnded)(void *context, int handle);
  void *endedContext;

  Mixer();
  ~Mixer();
  Mixer(const Mixer &) = delete;
  Mixer &operator=(const Mixer &) = delete;

  void Reset(int rate);  // every voice and channel gone; renders at rate from now on

  int AllocateVoice();  // an index, or -1 when all are taken
  void ReleaseVoice(int voice);
  void SetVoiceSound(int voice, const DecodedSound *sound, int loopCount);  // done, at the start
  void SetVoiceLevels(int voice, float left, float right);
  void SetVoiceRate(int voice, int rate);
  void SetVoicePosition(int voice, uint32_t frame);
  void StartVoice(int voice);   // from the start
  void StopVoice(int voice);    // halts where it is
  void ResumeVoice(int voice);  // goes on (a done voice with a sound starts again)
  void EndVoice(int voice);     // done
  int VoiceStatus(int voice) const;

  // Takes the decoder (deleted with the channel, also on failure): a handle, or 0 when all
  // channels are busy. The channel is silent until StartStream.
  int OpenStream(AudioDecoder *decoder);
  void CloseStream(int handle);
  void StartStream(int handle);
  void PauseStream(int handle, bool pause);
  void SetStreamLevels(int handle, float left, float right);
  bool StreamOpen(int handle) const;

  // Adds `frames` stereo frames of every playing voice and channel to mix (zeroed first).
  void Render(float *mix, int frames);
  // Moves every playing voice and channel on by `frames` frames exactly as Render does
  // (positions, ends, loops, decoders read, ended channels reported) without making the sound:
  // for an output that throws the sound away.
  void Advance(int frames);
  // Float frames to signed 16-bit, clipped.
  static void ToS16(const float *mix, int16_t *out, int frames);

private:
  MixVoice *Voice(int voice);
  MixStream *Stream(int handle);
  // kMix false: the same walk without the sound (mix may be null).
  template <bool kMix>
  void RenderVoice(MixVoice &v, float *mix, int frames);
  template <bool kMix>
  void RenderStream(MixStream &s, float *mix, int frames);
  void Refill(MixStream &s);
};

}  // namespace ktrn
