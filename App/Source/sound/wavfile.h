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

// Writes a 16-bit stereo WAVE file: the header first, the sizes filled in at Close.
class WavWriter {
public:
  FILE *file;
  uint32_t rate;
  uint32_t frames;  // written so far
  bool failed;      // a write failed; Close then reports false

  WavWriter();
  ~WavWriter();
  WavWriter(const WavWriter &) = delete;
  WavWriter &operator=(const WavWriter &) = delete;

  bool Open(const char *path, uint32_t frameRate);  // a program path; replaces the file
  void Write(const int16_t *stereo, int frameCount);
  bool Close();  // true when every byte was written and the file closed cleanly
};

}  // namespace ktrn
