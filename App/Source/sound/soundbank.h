// Sound banks (".SDT"): many sounds in one file behind an index, and the byte windows through
// which the sound file callbacks read a bank entry, a file packed inside another file or a
// plain file.
//
// Layout (little-endian): u32 entry count N, N u32 absolute entry offsets; at each offset a
// 40-byte entry header (u32 data length at 4, u16 rate at 24, u8 bits at 26, u8 flags at 27:
// bit 0 stereo, bit 5 compressed; u32 alternative length at 32), then the entry's data.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/str.h"

namespace ktrn {

enum {
  SDT_ENTRY_HEADER_SIZE = 40,
  SDT_FLAG_STEREO = 0x01,
  SDT_FLAG_ALT_LENGTH = 0x04,  // with SDT_FLAG_COMPRESSED: the header takes the length at 32
  SDT_FLAG_COMPRESSED = 0x20,
  SDT_KIND_PCM = 0,
  SDT_KIND_COMPRESSED = 2,
};

// A readable span of an open file, seen as a file of its own: positions run from 0 to length.
// A PCM bank entry puts its built 44-byte wave header in front of its data.
struct SoundWindow {
  FILE *file;           // not owned
  uint32_t start;       // file offset of the first data byte
  uint32_t length;      // bytes the window holds, the header included
  uint32_t position;    // 0..length
  uint32_t headerSize;  // 0, or 44 when header leads
  const uint8_t *header;

  void Set(FILE *f, uint32_t first, uint32_t bytes, const uint8_t *lead, uint32_t leadSize);
  // Bytes read (never past the window's end). Bytes of the buffer not filled are set to 0.
  int Read(void *buffer, int bytes);
  // Origin 0 start, 1 current, 2 end. The new position, or -1 (nothing moves) when it would
  // leave the window. The MPEG decoder looks for a tag just before the end, so seeks from the
  // end work like the others.
  long Seek(long offset, int origin);
};

// What an entry's header says.
struct SoundBankEntry {
  uint32_t offset;      // of the entry header
  uint32_t dataLength;  // bytes of data after the header
  uint32_t altLength;
  int rate;
  int bits;
  int flags;
  int kind;      // SDT_KIND_PCM or SDT_KIND_COMPRESSED
  int channels;  // 2 with the stereo flag, else 1
};

class SoundBank {
public:
  int id;
  DynString fileName;
  FILE *file;
  int handle;           // the file's descriptor number, the file handle of all its entries
  uint32_t fileSize;
  uint32_t entryCount;
  uint32_t *offsets;
  int selected;         // -1 none
  int entryKind;
  uint8_t header[44];   // built wave header of the selected PCM entry
  bool started;         // something was read from the selected entry
  SoundWindow window;   // the selected entry

  SoundBank();
  ~SoundBank();
  SoundBank(const SoundBank &) = delete;
  SoundBank &operator=(const SoundBank &) = delete;

  // Opens the file (a program path) and reads its index; false (with the reason in *why) when
  // it does not open, its index does not read whole or points outside the file.
  bool Open(const char *path, const char **why);
  void Close();
  // The entry's header, checked against the file: its header and data lie inside the file, its
  // rate and bits make sense. False (reason in *why) otherwise.
  bool ReadEntry(int index, SoundBankEntry *out, const char **why) const;
  int SelectEntry(int index);  // 0, or 1 when the entry cannot be used
  void Deselect();
  int Read(void *buffer, int bytes);
  long Seek(long offset, int origin) { return window.Seek(offset, origin); }
};

// One entry for WriteSoundBank: PCM entries take their samples from a WAV image's data,
// compressed entries store the bytes as given.
struct SoundBankSource {
  const uint8_t *data;
  uint32_t length;
  int rate;
  int bits;
  int channels;
  bool compressed;
};
// Writes a bank file (a program path); false when it cannot be written.
bool WriteSoundBank(const char *path, const SoundBankSource *entries, int count);

}  // namespace ktrn
