// RIFF WAVE files: the header reader every sound load goes through, the 44-byte header the
// program writes (sound-bank entries and rendered mixes), a writer for 16-bit stereo files and
// the conversion of their samples to the mixer's floats.
#pragma once
#include <cstdint>
#include <cstdio>

namespace ktrn {

// A source of bytes with a position: the sound file callbacks, a memory image, a test file.
struct SoundReader {
  void *context;
  int (*read)(void *context, void *buffer, int bytes);       // bytes read; 0 at the end
  long (*seek)(void *context, long offset, int origin);      // 0 start, 1 current, 2 end; -1 fails
};

struct WavFormat {
  int format;          // 1 integer PCM, 3 float
  int channels;        // 1 or 2
  int rate;            // frames per second
  int bits;            // 8 or 16 (PCM), 32 (float)
  int blockAlign;      // bytes of one frame
  uint32_t dataOffset; // where the samples start in the file
  uint32_t dataLength; // bytes of samples, a whole number of frames
};

enum { WAV_HEADER_SIZE = 44 };

// Reads the header of a WAVE file from the reader's start, walking its chunks up to "data",
// and leaves the reader at the first sample. fileSize is the file's whole size: a chunk that
// claims more bytes than the file holds makes the file damaged. Returns null on success, else
// the reason the file is refused (for the trace line).
const char *ReadWavHeader(const SoundReader &reader, uint32_t fileSize, WavFormat *out);

// The 44-byte header of a plain PCM file: "RIFF", length + 36, "WAVE", "fmt " 16, PCM, the
// channels, rate, bytes per second, block align (bits x channels / 8), bits, "data", length.
void BuildWavHeader(uint8_t out[WAV_HEADER_SIZE], int channels, uint32_t rate, int bits, uint32_t dataLength);

// Converts frames of the given format to interleaved stereo floats (-1..1); a mono frame goes
// to both sides. `in` holds frames x blockAlign bytes.
void WavToStereoFloat(const WavFormat &format, const uint8_t *in, int frames, float *out);

// The bytes of a whole WAVE file of a sine tone: `frames` frames at `rate`, 8- or 16-bit, one
// or two channels (the same tone on both), peak `amplitude` of full scale. `out` must hold
// WAV_HEADER_SIZE + frames x channels x bits / 8 bytes.
void BuildToneWav(uint8_t *out, double frequency, uint32_t rate, uint32_t frames, double amplitude, int channels,
                  int bits);

// Writes a 16-bit WAVE file, stereo or mono: the header first, the sizes filled in at Close.
class WavWriter {
public:
  FILE *file;
  uint32_t rate;
  uint32_t frames;  // written so far
  int channels;     // 2 (interleaved pairs) or 1
  bool failed;      // a write failed; Close then reports false

  WavWriter();
  ~WavWriter();
  WavWriter(const WavWriter &) = delete;
  WavWriter &operator=(const WavWriter &) = delete;

  // A program path; replaces the file. channelCount 1 writes a mono file.
  bool Open(const char *path, uint32_t frameRate, int channelCount = 2);
  void Write(const int16_t *samples, int frameCount);  // frameCount x channels values
  bool Close();  // true when every byte was written and the file closed cleanly
};

}  // namespace ktrn
