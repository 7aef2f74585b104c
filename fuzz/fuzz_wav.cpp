// WAVE files: the input is a sound file read through the sound file callbacks, its header by
// the header reader and its samples decoded whole, as a sample loads it.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "sound/audiodecoder.h"
#include "sound/mixeraudiodevice.h"
#include "sound/wavfile.h"

using namespace ktrn;

namespace {

// Presents the input bytes as an open file for SoundReader, without owning them. Seek and Read
// both keep position within 0..size, so the bytes left never go negative.
struct Memory {
  const uint8_t *data;
  size_t size;
  long position;
  static int Read(void *c, void *buffer, int n) {
    Memory *m = static_cast<Memory *>(c);
    long left = (long)m->size - m->position;
    // A read near the end is shortened: with 10 bytes, position 8 and n 4 it returns 2, and the
    // next read returns 0.
    if (n > left) n = (int)left;
    if (n <= 0) return 0;
    memcpy(buffer, m->data + m->position, (size_t)n);
    m->position += n;
    return n;
  }
  static long Seek(void *c, long offset, int origin) {
    Memory *m = static_cast<Memory *>(c);
    long base = origin == 0 ? 0 : origin == 1 ? m->position : (long)m->size;
    // Seeking exactly to the end is allowed. A refused seek leaves the position where it was.
    if (base + offset < 0 || base + offset > (long)m->size) return -1;
    return m->position = base + offset;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Memory m = {data, size, 0};
  SoundReader reader = {&m, Memory::Read, Memory::Seek};
  WavFormat f;
  const bool accepted = ReadWavHeader(reader, (uint32_t)size, &f) == nullptr;
  if (accepted) {
    // The sum is taken in 64 bits, as in 32 an offset of 44 and a length of 4294967295 would wrap
    // to 43 and pass.
    if ((uint64_t)f.dataOffset + f.dataLength > size) Fuzz_Fail("data past the end of the file");
    if (f.channels < 1 || f.channels > 2 || f.blockAlign != f.channels * f.bits / 8) Fuzz_Fail("odd format taken");
    if (f.dataLength % (uint32_t)f.blockAlign) Fuzz_Fail("a part frame taken");
  }

  if (!Fuzz_WriteFile("FUZZ.wav", data, size)) Fuzz_Fail("cannot store the input on disk");
  MixerAudioDevice device;
  DecodedSound sound;
  // The same bytes now go by way of the disk and the device's callbacks, and must get the same
  // verdict as from memory.
  const bool decoded = DecodeWholeSound(device.Callbacks(), "FUZZ.wav", &sound);
  if (decoded != accepted) Fuzz_Fail("the decoder and the header reader disagree");
  if (decoded) {
    // Decoded frames hold two floats each, for mono files as well.
    if ((size_t)sound.frameCount * 2 != sound.frames.size()) Fuzz_Fail("frame count off");
    if ((uint64_t)sound.frameCount * (uint32_t)f.blockAlign != f.dataLength) Fuzz_Fail("frames lost or invented");
    // Written as a negated range test so that a NaN, which fails every comparison, is reported
    // too.
    for (float v : sound.frames)
      if (!(v >= -1.0f && v <= 1.0f)) Fuzz_Fail("a sample outside -1..1");
  }
  if (device.openFiles.Count() != 0) Fuzz_Fail("a file left open");
  return 0;
}
