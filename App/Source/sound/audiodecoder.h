// Reads a sound file through the sound file callbacks and hands out its frames as stereo
// floats at the file's own rate: WAVE files (8- and 16-bit PCM, 32-bit float) and MPEG audio.
// Streams decode as they play; samples decode whole when they load.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SysMp3;

namespace ktrn {

// The four file callbacks: names may be plain files or the pseudo names of bank entries and
// packed files. Handles are the numbers open gives out.
struct SoundFileCallbacks {
  void *context;
  int (*open)(void *context, const char *name, int *handle);  // 1 success, 0 failure
  void (*close)(void *context, int handle);
  long (*seek)(void *context, int handle, long offset, int origin);  // new position, -1 on failure
  int (*read)(void *context, int handle, void *buffer, int bytes);   // bytes read
};

class AudioDecoder {
public:
  enum { KIND_WAV = 1, KIND_MP3 = 2, KIND_PUSH = 3, BLOCK_BYTES = 4096 };

  int kind;
  int rate;
  int channels;       // of the file (the output is always stereo)
  uint32_t remaining; // WAV: data bytes still to read
  int blockAlign;     // WAV
  int format;         // WAV format code
  int bits;           // WAV
  uint32_t dataLength;  // bytes of sample data (MP3: of the decoded 16-bit frames, once known)
  bool failed;        // the data turned out damaged while playing

  AudioDecoder();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder &) = delete;
  AudioDecoder &operator=(const AudioDecoder &) = delete;

  // Opens the name through the callbacks and reads its header. False, with a trace line at
  // level 1 naming the file and the reason, when it is missing or not a sound it can play.
  bool Open(const SoundFileCallbacks &files, const char *name);
  // Up to maxFrames stereo frames into out: the frames decoded, 0 at the end (also after
  // damage was found: failed is then set). Allocates nothing.
  int Read(float *out, int maxFrames);
  void Close();
  // A decoder fed from outside (a video's sound): frames pushed are played in order; when none
  // are waiting Read gives silence, so the channel never ends on its own. At most `most`
  // frames wait; older ones give way.
  void OpenPush(int pushRate, int pushChannels, int most);
  void Push(const int16_t *samples, int frames);
  int Queued() const { return (int)(pushed_.size() / 2 - pushHead_); }

private:
  SoundFileCallbacks files_;
  int handle_;
  bool open_;
  SysMp3 *mp3_;
  uint8_t block_[BLOCK_BYTES];
  std::vector<float> pushed_;  // stereo frames waiting (KIND_PUSH)
  size_t pushHead_ = 0;        // frames of pushed_ already read
  int pushMost_ = 0;

  static int ReadCallback(void *context, void *buffer, int bytes);
  static long SeekCallback(void *context, long offset, int origin);
};

// A sound decoded whole: interleaved stereo floats at its own rate.
struct DecodedSound {
  std::vector<float> frames;
  int frameCount;
  int rate;
  int channels;        // of the file
  int bytesPerFrame;   // of the file's samples (an MP3 counts 16-bit frames)
  uint32_t dataLength; // bytes of samples in the file's own format
};

// Decodes the whole file; false (trace line written) when it does not open or is damaged.
bool DecodeWholeSound(const SoundFileCallbacks &files, const char *name, DecodedSound *out);

}  // namespace ktrn
