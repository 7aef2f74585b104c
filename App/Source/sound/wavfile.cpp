/*
 * Checks WAVE headers through a reader that has a position, turns samples into stereo floats, and
 * writes WAVE bytes to memory or to disk. ReadWavHeader counts the file position itself while it
 * reads and seeks, so its count and the reader's real position must advance together. BuildToneWav
 * and WavWriter share BuildWavHeader; the writer puts down a header for zero bytes in Open, counts
 * frames in Write and rewrites the header in Close. The byte helpers give little-endian order
 * whatever the machine.
 */
#include "sound/wavfile.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/sys_public.h"

namespace ktrn {

namespace {

// The top byte is widened to unsigned first: a value of 128 or more shifted by 24 does not fit an
// int.
uint32_t U32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t U16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void Put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
void Put16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

bool ReadAll(const SoundReader &r, void *buffer, int bytes) { return r.read(r.context, buffer, bytes) == bytes; }

}  // namespace

const char *ReadWavHeader(const SoundReader &r, uint32_t fileSize, WavFormat *out) {
  memset(out, 0, sizeof *out);
  if (r.seek(r.context, 0, 0) != 0) return "cannot seek to its start";
  uint8_t head[12];
  if (fileSize < 12 || !ReadAll(r, head, 12)) return "shorter than a RIFF header";
  if (memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) return "not a RIFF WAVE file";

  bool haveFormat = false;
  uint32_t position = 12;
  // A real file holds a handful of chunks; a long run of them is damage, not content.
  for (int chunk = 0; chunk < 64; ++chunk) {
    uint8_t ch[8];
    // position cannot exceed fileSize here (12 at the start, checked again after each skipped
    // chunk), so the unsigned subtraction does not wrap.
    if (fileSize - position < 8 || !ReadAll(r, ch, 8)) return "ends before its data chunk";
    position += 8;
    const uint32_t size = U32(ch + 4);
    // Compared with what is left instead of adding to position: a size near 4 GiB plus position
    // would wrap round and pass.
    if (size > fileSize - position) return "a chunk runs past the end of the file";
    if (memcmp(ch, "fmt ", 4) == 0) {
      if (size < 16) return "its format chunk is too short";
      uint8_t f[16];
      if (!ReadAll(r, f, 16)) return "its format chunk cannot be read";
      out->format = U16(f);
      out->channels = U16(f + 2);
      out->rate = (int)U32(f + 4);
      out->blockAlign = U16(f + 12);
      out->bits = U16(f + 14);
      const bool pcm = out->format == 1 && (out->bits == 8 || out->bits == 16);
      const bool flt = out->format == 3 && out->bits == 32;
      if (!pcm && !flt) return "its sample format is not 8- or 16-bit PCM or 32-bit float";
      if (out->channels != 1 && out->channels != 2) return "it has neither one nor two channels";
      if (out->rate < 1000 || out->rate > 192000) return "its sample rate is out of range";
      // Stereo 16-bit gives 2 * 16 / 8 = 4. Past this check blockAlign is at least 1, which the
      // remainder taken for dataLength relies on.
      if (out->blockAlign != out->channels * out->bits / 8) return "its block size does not match its format";
      haveFormat = true;
      // 16 bytes are already read, and chunks are padded to an even length: a size of 18 skips 2
      // more, a size of 17 skips 1 plus the pad byte.
      if (r.seek(r.context, (long)(size - 16 + (size & 1)), 1) < 0) return "cannot skip its format chunk";
    } else if (memcmp(ch, "data", 4) == 0) {
      if (!haveFormat) return "its data chunk comes before the format chunk";
      out->dataOffset = position;
      // Drops a torn last frame: 1003 bytes of 4-byte frames count as 1000.
      out->dataLength = size - size % (uint32_t)out->blockAlign;
      return nullptr;
    } else {
      if (r.seek(r.context, (long)(size + (size & 1)), 1) < 0) return "cannot skip a chunk";
    }
    position += size + (size & 1);
    // The pad byte of an odd chunk can still carry position one past the end.
    if (position > fileSize) return "a chunk runs past the end of the file";
  }
  return "too many chunks before its data";
}

void BuildWavHeader(uint8_t h[WAV_HEADER_SIZE], int channels, uint32_t rate, int bits, uint32_t length) {
  const uint32_t align = (uint32_t)(bits * channels / 8);
  memcpy(h, "RIFF", 4);
  Put32(h + 4, length + 36);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, (uint32_t)channels);
  Put32(h + 24, rate);
  Put32(h + 28, rate * align);
  Put16(h + 32, align);
  Put16(h + 34, (uint32_t)bits);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, length);
}

void WavToStereoFloat(const WavFormat &f, const uint8_t *in, int frames, float *out) {
  const int n = frames * f.channels;
  for (int i = 0; i < n; ++i) {
    float v;
    if (f.bits == 8) {
      // 8-bit samples are unsigned around 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992.
      v = ((int)in[i] - 128) * (1.0f / 128.0f);
    } else if (f.bits == 16) {
      v = (int16_t)U16(in + 2 * i) * (1.0f / 32768.0f);
    } else {
      uint32_t bitsOf = U32(in + 4 * i);
      memcpy(&v, &bitsOf, 4);
      // NaN fails every ordered comparison, so the negated test catches it where v < -1 would not.
      if (!(v >= -1.0f)) v = v != v ? 0.0f : -1.0f;  // NaN to silence, below -1 clipped
      if (v > 1.0f) v = 1.0f;
    }
    if (f.channels == 2) {
      out[i] = v;
    } else {
      out[2 * i] = v;
      out[2 * i + 1] = v;
    }
  }
}

void BuildToneWav(uint8_t *out, double frequency, uint32_t rate, uint32_t frames, double amplitude, int channels,
                  int bits) {
  const uint32_t bytesPerFrame = uint32_t(channels * bits / 8);
  BuildWavHeader(out, channels, rate, bits, frames * bytesPerFrame);
  uint8_t *p = out + WAV_HEADER_SIZE;
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * sin(2.0 * M_PI * frequency * (double)i / rate);
    for (int c = 0; c < channels; ++c) {
      // A full-scale peak spans 1 to 255 in 8 bits and -32767 to 32767 in 16, symmetrical about
      // silence.
      if (bits == 8) {
        *p++ = (uint8_t)lround(128.0 + v * 127.0);
      } else {
        const int16_t s = (int16_t)lround(v * 32767.0);
        *p++ = (uint8_t)(s & 0xFF);
        *p++ = (uint8_t)((uint16_t)s >> 8);
      }
    }
  }
}

WavWriter::WavWriter() : file(nullptr), rate(0), frames(0), channels(2), failed(false) {}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const char *path, uint32_t frameRate, int channelCount) {
  Close();
  channels = channelCount == 1 ? 1 : 2;
  char real[1024];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return false;
  file = fopen(real, "wb");
  if (!file) return false;
  rate = frameRate;
  frames = 0;
  failed = false;
  uint8_t h[WAV_HEADER_SIZE];
  BuildWavHeader(h, channels, rate, 16, 0);
  // A failure here still lets Open return true; Close reports it.
  if (fwrite(h, 1, sizeof h, file) != sizeof h) failed = true;
  return true;
}

void WavWriter::Write(const int16_t *stereo, int frameCount) {
  if (!file || frameCount <= 0) return;
  const int width = 2 * channels;  // bytes of one frame
  // Little-endian on disk whatever the machine: a little-endian machine writes its samples as
  // they are, without a copy of every one.
  if constexpr (std::endian::native == std::endian::little) {
    if (fwrite(stereo, (size_t)width, (size_t)frameCount, file) != (size_t)frameCount) failed = true;
    frames += (uint32_t)frameCount;
    return;
  }
  uint8_t block[4096];
  int done = 0;
  while (done < frameCount) {
    int n = frameCount - done;
    // 4096 / 4 = 1024 frames a round, sized for stereo; mono fills half the block.
    if (n > (int)(sizeof block / 4)) n = (int)(sizeof block / 4);
    for (int i = 0; i < channels * n; ++i) Put16(block + 2 * i, (uint16_t)stereo[channels * done + i]);
    if (fwrite(block, (size_t)width, (size_t)n, file) != (size_t)n) failed = true;
    done += n;
  }
  frames += (uint32_t)frameCount;
}

// False as well when no file is open, as on a second call. The result of fclose counts because
// buffered bytes may be written only there.
bool WavWriter::Close() {
  if (!file) return false;
  uint8_t h[WAV_HEADER_SIZE];
  BuildWavHeader(h, channels, rate, 16, frames * (uint32_t)(2 * channels));
  if (fseek(file, 0, SEEK_SET) != 0 || fwrite(h, 1, sizeof h, file) != sizeof h) failed = true;
  if (fclose(file) != 0) failed = true;
  file = nullptr;
  return !failed;
}

}  // namespace ktrn
