/*
 * Mixes voices (decoded sounds in memory) and streams (sounds decoded as they play) into one float
 * stereo block. Voices are named by index and streams by a handle, and calls on an index or handle
 * that is no longer live do nothing. Render and Advance share one walk, a template whose flag
 * leaves out the sample arithmetic, so positions and ends move identically either way. A stream
 * pulls frames from its decoder through Refill as it plays and reports its end through
 * streamEnded, but keeps its slot until CloseStream.
 */
#include "sound/mixer.h"

#include <cstring>

#include "sound/audiodecoder.h"

namespace ktrn {

Mixer::Mixer() : outputRate(44100), voices{}, streams{}, streamSerial(0), streamEnded(nullptr), endedContext(nullptr) {}

Mixer::~Mixer() { Reset(outputRate); }

void Mixer::Reset(int rate) {
  outputRate = rate > 0 ? rate : 44100;
  for (MixVoice &v : voices) v = MixVoice{};
  // Streams go through CloseStream because each owns its decoder; voices only point at their
  // sounds and can simply be blanked.
  for (MixStream &s : streams)
    if (s.handle) CloseStream(s.handle);
}

MixVoice *Mixer::Voice(int voice) {
  if (voice < 0 || voice >= MAX_VOICES || !voices[voice].allocated) return nullptr;
  return &voices[voice];
}

int Mixer::AllocateVoice() {
  for (int i = 0; i < MAX_VOICES; ++i)
    if (!voices[i].allocated) {
      voices[i] = MixVoice{};
      voices[i].allocated = true;
      // A blank MixVoice has status 0, which is none of the MixVoiceStatus values, so a fresh
      // voice is marked done explicitly.
      voices[i].status = MIXVOICE_DONE;
      voices[i].loopCount = 1;
      return i;
    }
  return -1;
}

void Mixer::ReleaseVoice(int voice) {
  if (MixVoice *v = Voice(voice)) *v = MixVoice{};
}

void Mixer::SetVoiceSound(int voice, const DecodedSound *sound, int loopCount) {
  if (MixVoice *v = Voice(voice)) {
    v->sound = sound;
    v->loopCount = loopCount;
    v->position = 0.0;
    v->status = MIXVOICE_DONE;
    // The sound's own rate is only a default: a rate set earlier on this voice survives a change
    // of sound.
    if (sound && v->rate <= 0) v->rate = sound->rate;
  }
}

void Mixer::SetVoiceLevels(int voice, float left, float right) {
  if (MixVoice *v = Voice(voice)) {
    v->left = left;
    v->right = right;
  }
}

void Mixer::SetVoiceRate(int voice, int rate) {
  if (MixVoice *v = Voice(voice)) v->rate = rate > 0 ? rate : 0;
}

void Mixer::SetVoicePosition(int voice, uint32_t frame) {
  MixVoice *v = Voice(voice);
  if (!v || !v->sound) return;
  // A frame at or past the end falls back to the start, so the position is a valid index when
  // RenderVoice reads it.
  v->position = frame < (uint32_t)v->sound->frameCount ? (double)frame : 0.0;
}

void Mixer::StartVoice(int voice) {
  MixVoice *v = Voice(voice);
  if (!v || !v->sound) return;
  v->position = 0.0;
  v->status = MIXVOICE_PLAYING;
}

void Mixer::StopVoice(int voice) {
  MixVoice *v = Voice(voice);
  // A done voice stays done here; marking it stopped would make it look as if it had somewhere to
  // go on from.
  if (v && v->status == MIXVOICE_PLAYING) v->status = MIXVOICE_STOPPED;
}

void Mixer::ResumeVoice(int voice) {
  MixVoice *v = Voice(voice);
  if (v && v->sound) v->status = MIXVOICE_PLAYING;
}

void Mixer::EndVoice(int voice) {
  if (MixVoice *v = Voice(voice)) {
    v->status = MIXVOICE_DONE;
    v->position = 0.0;
  }
}

int Mixer::VoiceStatus(int voice) const {
  if (voice < 0 || voice >= MAX_VOICES || !voices[voice].allocated) return MIXVOICE_DONE;
  return voices[voice].status;
}

MixStream *Mixer::Stream(int handle) {
  if (handle <= 0) return nullptr;
  // Undoes the numbering of OpenStream: slot 2 with serial 5 gets handle 2 + 1 + 8 * 5 = 43, and
  // (43 - 1) % 8 is 2 again. The comparison then rejects an older handle of the same slot.
  MixStream &s = streams[(handle - 1) % MAX_STREAMS];
  return s.handle == handle ? &s : nullptr;
}

bool Mixer::StreamOpen(int handle) const {
  return handle > 0 && streams[(handle - 1) % MAX_STREAMS].handle == handle;
}

int Mixer::OpenStream(AudioDecoder *decoder) {
  if (!decoder) return 0;
  for (int i = 0; i < MAX_STREAMS; ++i) {
    MixStream &s = streams[i];
    if (s.handle) continue;
    // Handles carry a serial so a stale handle never reaches the slot's next channel.
    streamSerial = (streamSerial + 1) & 0xFFFFFF;
    // The 24-bit serial keeps the largest handle at 8 + 8 * 16777215 = 134217728, well inside an
    // int, and the + 1 keeps 0 free to mean no channel.
    s.handle = i + 1 + MAX_STREAMS * streamSerial;
    s.decoder = decoder;
    s.left = s.right = 1.0f;
    s.started = s.paused = s.ended = false;
    s.position = 0.0;
    s.available = 0;
    s.sourceDone = false;
    return s.handle;
  }
  delete decoder;
  return 0;
}

void Mixer::CloseStream(int handle) {
  MixStream *s = Stream(handle);
  if (!s) return;
  delete s->decoder;
  s->decoder = nullptr;
  s->handle = 0;
}

void Mixer::StartStream(int handle) {
  if (MixStream *s = Stream(handle)) s->started = true;
}

void Mixer::PauseStream(int handle, bool pause) {
  if (MixStream *s = Stream(handle)) s->paused = pause;
}

void Mixer::SetStreamLevels(int handle, float left, float right) {
  if (MixStream *s = Stream(handle)) {
    s->left = left;
    s->right = right;
  }
}

void Mixer::Render(float *mix, int frames) {
  memset(mix, 0, sizeof(float) * 2 * (size_t)frames);
  for (MixVoice &v : voices)
    if (v.allocated && v.status == MIXVOICE_PLAYING && v.sound) RenderVoice<true>(v, mix, frames);
  for (MixStream &s : streams)
    if (s.handle && s.started && !s.paused && !s.ended) RenderStream<true>(s, mix, frames);
}

void Mixer::Advance(int frames) {
  for (MixVoice &v : voices)
    if (v.allocated && v.status == MIXVOICE_PLAYING && v.sound) RenderVoice<false>(v, nullptr, frames);
  for (MixStream &s : streams)
    if (s.handle && s.started && !s.paused && !s.ended) RenderStream<false>(s, nullptr, frames);
}

template <bool kMix>
void Mixer::RenderVoice(MixVoice &v, float *mix, int frames) {
  const DecodedSound &snd = *v.sound;
  const int count = snd.frameCount;
  // An empty sound or a missing rate ends the voice at once, which also keeps the division by
  // count below from meeting zero.
  if (count <= 0 || v.rate <= 0) {
    v.status = MIXVOICE_DONE;
    return;
  }
  const float *data = snd.frames.data();
  // Source frames per output frame: a 22050 sound on a 44100 output steps by 0.5, so each second
  // output frame is interpolated.
  const double step = (double)v.rate / (double)outputRate;
  const bool loop = v.loopCount == 0;
  const float gl = v.left, gr = v.right;
  double pos = v.position;
  for (int i = 0; i < frames; ++i) {
    if constexpr (kMix) {
      const int at = (int)pos;
      const float frac = (float)(pos - at);
      // The last frame blends towards frame 0 in a loop, which hides the seam; a sound played once
      // holds its last frame instead of reading past the data.
      const int next = at + 1 < count ? at + 1 : (loop ? 0 : at);
      const float l = data[2 * at] + (data[2 * next] - data[2 * at]) * frac;
      const float r = data[2 * at + 1] + (data[2 * next + 1] - data[2 * at + 1]) * frac;
      mix[2 * i] += l * gl;
      mix[2 * i + 1] += r * gr;
    }
    pos += step;
    if (pos >= count) {
      if (!loop) {
        v.status = MIXVOICE_DONE;
        pos = 0.0;
        break;
      }
      // Takes off whole lengths and keeps the fraction: with 100 frames, position 250.5 becomes
      // 50.5, even when one step is longer than the sound.
      pos -= count * (double)(int)(pos / count);
    }
  }
  v.position = pos;
}

void Mixer::Refill(MixStream &s) {
  // Keep the frame being played (and what follows it); read behind it. A step longer than a
  // frame can leave the play position past what is buffered: those frames are still owed, so
  // only the buffered ones are dropped and the position keeps its distance into the next read.
  const int played = (int)s.position;
  // With 2048 frames buffered and a position of 2050.5, 2048 are dropped and the position becomes
  // 2.5, so two frames of the next read are skipped.
  const int drop = played < s.available ? played : s.available;
  if (drop > 0) {
    memmove(s.buf, s.buf + 2 * drop, sizeof(float) * 2 * (size_t)(s.available - drop));
    s.available -= drop;
    s.position -= drop;
  }
  while (!s.sourceDone && s.available < MixStream::BUFFER_FRAMES) {
    const int got = s.decoder->Read(s.buf + 2 * s.available, MixStream::BUFFER_FRAMES - s.available);
    // A read of nothing is taken as the end for good; the decoder is not asked again on this
    // channel.
    if (got <= 0) s.sourceDone = true;
    else s.available += got;
  }
}

template <bool kMix>
void Mixer::RenderStream(MixStream &s, float *mix, int frames) {
  const double step = (double)s.decoder->rate / (double)outputRate;
  for (int i = 0; i < frames; ++i) {
    int at = (int)s.position;
    // Interpolation needs the frame after the current one, so the refill comes while the last
    // buffered frame is still to be played.
    if (at + 1 >= s.available && !s.sourceDone) {
      Refill(s);
      at = (int)s.position;
    }
    // Still nothing at this position after the refill means the decoder is exhausted. The ended
    // flag keeps later blocks from reporting the same end again.
    if (at >= s.available) {
      s.ended = true;
      if (streamEnded) streamEnded(endedContext, s.handle);
      return;
    }
    if constexpr (kMix) {
      const float frac = (float)(s.position - at);
      const int next = at + 1 < s.available ? at + 1 : at;
      mix[2 * i] += (s.buf[2 * at] + (s.buf[2 * next] - s.buf[2 * at]) * frac) * s.left;
      mix[2 * i + 1] += (s.buf[2 * at + 1] + (s.buf[2 * next + 1] - s.buf[2 * at + 1]) * frac) * s.right;
    }
    s.position += step;
  }
  // Said as soon as the last frame is out, so a queue goes on without a gap.
  if (s.sourceDone && (int)s.position >= s.available) {
    s.ended = true;
    if (streamEnded) streamEnded(endedContext, s.handle);
  }
}

void Mixer::ToS16(const float *mix, int16_t *out, int frames) {
  for (int i = 0; i < 2 * frames; ++i) {
    float v = mix[i] * 32768.0f;
    // Full scale 1.0 gives 32768, one more than 16 bits hold, so it is clipped to 32767 before the
    // cast.
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    // Round to nearest so a gain measured on the output is the gain that was asked.
    out[i] = (int16_t)(v >= 0.0f ? v + 0.5f : v - 0.5f);
  }
}

}  // namespace ktrn
