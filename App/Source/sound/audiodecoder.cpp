/*
 * Decodes WAVE files, MP3 files and samples pushed from outside into one form, interleaved stereo
 * floats. Open picks the decoder from the file's first bytes or its name and fills in the public
 * header fields, which Read then relies on; OpenPush sets up the same object without a file. Both
 * start with Close, so one decoder can be used again. DecodeWholeSound runs the whole cycle for a
 * sound kept in memory, while a stream calls Read piece by piece.
 */
#include "sound/audiodecoder.h"

#include <cstring>

#include "engine/str.h"
#include "platform/sys_mp3.h"
#include "shell/trace.h"
#include "sound/wavfile.h"

namespace ktrn {

namespace {

// A sample longer than this is not a sound effect; refusing it keeps a damaged length from
// taking the machine's memory.
const int kMaxWholeFrames = 1 << 24;

// The length test comes first so that name + n - 4 cannot point before the start of a short name.
bool EndsWithMp3(const char *name) {
  const size_t n = strlen(name);
  return n >= 4 && CompareNoCase(name + n - 4, ".mp3") == 0;
}

}  // namespace

AudioDecoder::AudioDecoder()
    : kind(0), rate(0), channels(0), remaining(0), blockAlign(0), format(0), bits(0), dataLength(0), failed(false),
      files_{}, handle_(-1), open_(false), mp3_(nullptr), block_{} {}

AudioDecoder::~AudioDecoder() { Close(); }

// The context is the decoder itself, so the header reader, the MP3 reader and Read share one
// handle and one file position.
int AudioDecoder::ReadCallback(void *context, void *buffer, int bytes) {
  AudioDecoder *d = static_cast<AudioDecoder *>(context);
  return d->files_.read(d->files_.context, d->handle_, buffer, bytes);
}

long AudioDecoder::SeekCallback(void *context, long offset, int origin) {
  AudioDecoder *d = static_cast<AudioDecoder *>(context);
  return d->files_.seek(d->files_.context, d->handle_, offset, origin);
}

bool AudioDecoder::Open(const SoundFileCallbacks &files, const char *name) {
  Close();
  if (!name || !files.open) return false;
  files_ = files;
  if (!files.open(files.context, name, &handle_)) return false;  // a missing file is not news
  // Set as soon as the handle exists, so that Close gives the handle back on each refusal below.
  open_ = true;

  const char *why = nullptr;
  // Seeking to the end (origin 2) yields the size; the seek to 0 afterwards puts the position back
  // for the magic bytes.
  const long size = SeekCallback(this, 0, 2);
  uint8_t magic[4] = {};
  if (size < 0 || SeekCallback(this, 0, 0) != 0) {
    // The content is tested before the name: a file that starts with RIFF is read as WAVE even
    // when it is called .mp3.
    why = "cannot be measured";
  } else if (ReadCallback(this, magic, 4) == 4 && memcmp(magic, "RIFF", 4) == 0) {
    SoundReader reader = {this, ReadCallback, SeekCallback};
    WavFormat f;
    why = ReadWavHeader(reader, (uint32_t)(size > 0x7FFFFFFFL ? 0x7FFFFFFFL : size), &f);
    if (!why) {
      kind = KIND_WAV;
      rate = f.rate;
      channels = f.channels;
      blockAlign = f.blockAlign;
      format = f.format;
      bits = f.bits;
      dataLength = f.dataLength;
      remaining = f.dataLength;
    }
  } else if (EndsWithMp3(name)) {
    SysMp3Reader reader = {this, ReadCallback, SeekCallback};
    // Reading the magic bytes moved the position by four, so the stream is rewound before the MP3
    // reader looks for its first frame.
    if (SeekCallback(this, 0, 0) != 0 || !(mp3_ = Sys_Mp3Open(&reader, &rate, &channels)))
      why = "is not an MPEG audio stream";
    else kind = KIND_MP3;
  } else {
    why = "is neither a WAVE nor an MP3 file";
  }
  if (why) {
    TRACE(1, "Sound file \"%s\" refused: %s", name, why);
    Close();
    return false;
  }
  return true;
}

void AudioDecoder::OpenPush(int pushRate, int pushChannels, int most) {
  Close();
  kind = KIND_PUSH;
  rate = pushRate;
  channels = pushChannels >= 2 ? 2 : 1;
  pushMost_ = most > 0 ? most : 1;
  pushed_.clear();
  pushHead_ = 0;
  open_ = true;
}

// Mono input is written to both sides, so a frame takes two floats in pushed_. With a limit of 4
// frames, 3 waiting and 2 pushed, 5 wait and the first 2 floats, the oldest frame, are dropped.
void AudioDecoder::Push(const int16_t *samples, int frames) {
  if (kind != KIND_PUSH || !samples || frames <= 0) return;
  // What was read goes first; then, when too much waits, the oldest frames.
  if (pushHead_ > 0) {
    pushed_.erase(pushed_.begin(), pushed_.begin() + (long)(2 * pushHead_));
    pushHead_ = 0;
  }
  for (int i = 0; i < frames; i++) {
    const float l = samples[i * channels] / 32768.0f;
    const float r = channels == 2 ? samples[i * channels + 1] / 32768.0f : l;
    pushed_.push_back(l);
    pushed_.push_back(r);
  }
  const size_t waiting = pushed_.size() / 2;
  if (waiting > (size_t)pushMost_) pushed_.erase(pushed_.begin(), pushed_.begin() + (long)(2 * (waiting - pushMost_)));
}

int AudioDecoder::Read(float *out, int maxFrames) {
  if (!open_ || !out || maxFrames <= 0) return 0;
  int done = 0;
  if (kind == KIND_PUSH) {
    const int waiting = Queued();
    const int n = waiting < maxFrames ? waiting : maxFrames;
    if (n > 0) memcpy(out, pushed_.data() + 2 * pushHead_, sizeof(float) * 2 * (size_t)n);
    pushHead_ += (size_t)n;
    // Silence fills the rest and the full maxFrames is returned, since a 0 would mean the end of
    // the sound.
    for (int i = n; i < maxFrames; i++) out[2 * i] = out[2 * i + 1] = 0.0f;
    return maxFrames;
  }
  if (kind == KIND_WAV) {
    while (done < maxFrames && remaining > 0) {
      uint32_t frames = (uint32_t)(maxFrames - done);
      // Frames that fit in block_: 16-bit stereo has a blockAlign of 4, giving 1024 frames a pass.
      const uint32_t blockFrames = BLOCK_BYTES / (uint32_t)blockAlign;
      if (frames > blockFrames) frames = blockFrames;
      if (frames > remaining / (uint32_t)blockAlign) frames = remaining / (uint32_t)blockAlign;
      // Bytes left over that make no whole frame are dropped. With 6 bytes and a blockAlign of 4,
      // one frame is read and the last 2 bytes end the sound here.
      if (frames == 0) {
        remaining = 0;
        break;
      }
      const int want = (int)(frames * (uint32_t)blockAlign);
      const int got = ReadCallback(this, block_, want);
      // After a short read the whole frames that did arrive are still converted and returned.
      const int whole = got > 0 ? got / blockAlign : 0;
      WavFormat f = {format, channels, rate, bits, blockAlign, 0, 0};
      WavToStereoFloat(f, block_, whole, out + 2 * done);
      done += whole;
      remaining -= (uint32_t)want;
      if (got != want) {
        // The file ended before its header said it would.
        failed = true;
        remaining = 0;
      }
    }
  } else if (kind == KIND_MP3) {
    int16_t *pcm = reinterpret_cast<int16_t *>(block_);
    // Two bytes per sample: 1024 stereo or 2048 mono frames fit in block_.
    const int blockFrames = BLOCK_BYTES / (2 * channels);
    while (done < maxFrames) {
      int want = maxFrames - done;
      if (want > blockFrames) want = blockFrames;
      const int got = Sys_Mp3Read(mp3_, pcm, want);
      // A negative count marks damage and 0 is the plain end; both leave the loop with the frames
      // decoded so far.
      if (got < 0) failed = true;
      if (got <= 0) break;
      for (int i = 0; i < got; ++i) {
        const float l = pcm[i * channels] * (1.0f / 32768.0f);
        const float r = channels == 2 ? pcm[i * 2 + 1] * (1.0f / 32768.0f) : l;
        out[2 * (done + i)] = l;
        out[2 * (done + i) + 1] = r;
      }
      done += got;
    }
  }
  return done;
}

void AudioDecoder::Close() {
  pushed_.clear();
  pushHead_ = 0;
  // The MP3 reader goes before the file it reads through. This call is also made when no MP3 is
  // open, with a null pointer.
  Sys_Mp3Close(mp3_);
  mp3_ = nullptr;
  // A push decoder has no file handle, so its kind is tested before kind is reset below.
  if (open_ && kind != KIND_PUSH && files_.close) files_.close(files_.context, handle_);
  open_ = false;
  handle_ = -1;
  kind = 0;
  remaining = 0;
}

bool DecodeWholeSound(const SoundFileCallbacks &files, const char *name, DecodedSound *out) {
  AudioDecoder *d = new AudioDecoder();
  bool ok = d->Open(files, name);
  if (ok) {
    out->rate = d->rate;
    out->channels = d->channels;
    out->frames.clear();
    // The WAVE header gives the frame count in advance; for an MP3 it stays 0 and the vector grows
    // as it decodes.
    size_t expected = d->kind == AudioDecoder::KIND_WAV ? d->dataLength / (uint32_t)d->blockAlign : 0;
    out->frames.reserve(expected * 2);
    float chunk[2 * 1024];
    int got;
    int total = 0;
    while ((got = d->Read(chunk, 1024)) > 0) {
      // Tested before the insert, so the vector does not grow past the limit of 16777216 frames.
      if (total + got > kMaxWholeFrames) {
        ok = false;
        break;
      }
      out->frames.insert(out->frames.end(), chunk, chunk + 2 * got);
      total += got;
    }
    // Read hands out the good frames before the damage, so this flag must be looked at after the
    // loop.
    if (d->failed) ok = false;
    if (!ok) {
      TRACE(1, "Sound file \"%s\" refused: its data is damaged or too long", name);
    } else {
      out->frameCount = total;
      // An MP3 is measured as 16-bit samples: 1000 stereo frames count as 4000 bytes.
      out->bytesPerFrame = d->kind == AudioDecoder::KIND_WAV ? d->blockAlign : 2 * d->channels;
      out->dataLength = (uint32_t)total * (uint32_t)out->bytesPerFrame;
    }
  }
  delete d;
  if (!ok) {
    // A partly decoded sound is not left behind for the caller.
    out->frames.clear();
    out->frameCount = 0;
  }
  return ok;
}

}  // namespace ktrn
