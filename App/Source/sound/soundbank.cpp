/*
 * Reads sounds out of a bank file: a count, a table of offsets, then entries that each have a
 * header and data. SoundBank checks the table on opening and an entry's header on selection, then
 * hands reads to a SoundWindow, which presents one stretch of the file as if it were a file of its
 * own. PCM entries get a WAVE header built in memory in front of their data, while compressed ones
 * are passed on as stored. WriteSoundBank produces the same layout. Numbers are little-endian
 * whatever the machine.
 */
#include "sound/soundbank.h"

#include <cstdlib>
#include <cstring>

#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "sound/wavfile.h"

namespace ktrn {

namespace {

// The top byte is cast before its shift because shifting it as a signed int could overflow.
uint32_t U32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

// Borrows both the file and the lead bytes, so they must outlive the window. The length counts the
// lead bytes too, and without a lead the header size is forced to 0.
void SoundWindow::Set(FILE *f, uint32_t first, uint32_t bytes, const uint8_t *lead, uint32_t leadSize) {
  file = f;
  start = first;
  length = bytes;
  position = 0;
  header = lead;
  headerSize = lead ? leadSize : 0;
}

// Returns the bytes really delivered and zeroes the rest of the buffer. With a 44-byte header and
// position 40, a request for 20 copies 4 header bytes and then reads 16 from the start of the
// data.
int SoundWindow::Read(void *buffer, int bytes) {
  if (!buffer || bytes <= 0) return 0;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t want = (uint32_t)bytes;
  // Position never exceeds length, which Seek and this clamp maintain, so the unsigned subtraction
  // cannot wrap.
  if (want > length - position) want = length - position;
  uint32_t done = 0;
  while (done < want && position < headerSize) {
    out[done++] = header[position++];
  }
  if (done < want && file) {
    // Always from where this window says: other windows may share the open file. A stream
    // already there is not moved, as a move drops its buffer and asks the system again.
    const long at = (long)start + (long)(position - headerSize);
    if (ftell(file) == at || fseek(file, at, SEEK_SET) == 0) {
      const size_t got = fread(out + done, 1, want - done, file);
      done += (uint32_t)got;
      position += (uint32_t)got;
    }
  }
  if (done < (uint32_t)bytes) memset(out + done, 0, (size_t)bytes - done);
  return (int)done;
}

// Moves only the window's own position; the file is moved at the next Read. A target outside the
// window gives -1 and changes nothing, while the end itself is allowed: length 100 with origin 2
// and offset -10 gives 90.
long SoundWindow::Seek(long offset, int origin) {
  long target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = (long)position + offset; break;
    case 2: target = (long)length + offset; break;
    default: return -1;
  }
  if (target < 0 || target > (long)length) return -1;
  position = (uint32_t)target;
  return target;
}

SoundBank::SoundBank()
    : id(0), file(nullptr), handle(-1), fileSize(0), entryCount(0), offsets(nullptr), selected(-1), entryKind(0),
      header{}, started(false), window{} {}

SoundBank::~SoundBank() { Close(); }

// Each failure only sets a reason, and all of them meet at one cleanup below, so a failed Open
// leaves the bank closed. The reason is a string literal that the caller need not free, and `why`
// may be null.
bool SoundBank::Open(const char *path, const char **why) {
  const char *reason = nullptr;
  Close();
  if (!path || !*path || !(file = Sys_OpenRegularStream(path, nullptr))) {
    reason = "cannot be opened";
  } else if (fseek(file, 0, SEEK_END) != 0 || ftell(file) < 0 || ftell(file) > 0x7FFFFFFFL) {
    reason = "cannot be measured";
  } else {
    fileSize = (uint32_t)ftell(file);
    uint8_t count[4];
    if (fseek(file, 0, SEEK_SET) != 0 || fread(count, 1, 4, file) != 4) {
      reason = "has no index";
    } else {
      // Four bytes have been read, so fileSize - 4 below cannot wrap. A file of 100 bytes can hold
      // at most 24 offsets.
      entryCount = U32(count);
      // The index must fit in the file before anything is allocated for it.
      if (entryCount > (fileSize - 4) / 4) {
        reason = "has an index longer than the file";
      } else {
        offsets = static_cast<uint32_t *>(calloc(entryCount ? entryCount : 1, sizeof(uint32_t)));
        for (uint32_t i = 0; i < entryCount && !reason; ++i) {
          uint8_t o[4];
          if (fread(o, 1, 4, file) != 4) reason = "has an index that does not read whole";
          else offsets[i] = U32(o);
          // An entry must start behind the index and leave room for its header: with 3 entries the
          // lowest offset is 16. The size test comes first because the last subtraction would wrap
          // in a shorter file.
          if (!reason && (fileSize < SDT_ENTRY_HEADER_SIZE || offsets[i] < 4 + 4 * entryCount ||
                          offsets[i] > fileSize - SDT_ENTRY_HEADER_SIZE))
            reason = "has an entry offset outside the file";
        }
      }
    }
  }
  if (reason) {
    Close();
    if (why) *why = reason;
    return false;
  }
  handle = fileno(file);
  fileName.Set(path);
  return true;
}

void SoundBank::Close() {
  // The window still points at the file, so it is emptied before the file is closed.
  Deselect();
  if (file) fclose(file);
  file = nullptr;
  handle = -1;
  free(offsets);
  offsets = nullptr;
  entryCount = 0;
  fileSize = 0;
}

// Moves the shared file position, which windows tolerate because they check it on each read. When
// a check fails after the header was read, `out` is already filled, so only the return value tells
// whether it may be used.
bool SoundBank::ReadEntry(int index, SoundBankEntry *out, const char **why) const {
  const char *reason = nullptr;
  uint8_t h[SDT_ENTRY_HEADER_SIZE];
  memset(out, 0, sizeof *out);
  if (!file) reason = "is not open";
  else if (index < 0 || (uint32_t)index >= entryCount) reason = "has no such entry";
  else if (fseek(file, (long)offsets[index], SEEK_SET) != 0 || fread(h, 1, sizeof h, file) != sizeof h)
    reason = "has an entry header that cannot be read";
  if (!reason) {
    out->offset = offsets[index];
    out->dataLength = U32(h + 4);
    // Low byte first: 0x44 and 0xAC make 0xAC44, or 44100.
    out->rate = h[24] | (h[25] << 8);
    out->bits = h[26];
    out->flags = h[27];
    out->altLength = U32(h + 32);
    out->kind = (out->flags & SDT_FLAG_COMPRESSED) ? SDT_KIND_COMPRESSED : SDT_KIND_PCM;
    out->channels = (out->flags & SDT_FLAG_STEREO) ? 2 : 1;
    // Open made sure that the offset leaves room for a header, so this cannot go below zero.
    const uint32_t room = fileSize - out->offset - SDT_ENTRY_HEADER_SIZE;
    if (out->dataLength > room) reason = "has an entry whose data runs past the end of the file";
    else if (out->kind == SDT_KIND_PCM && (out->bits != 8 && out->bits != 16))
      reason = "has a PCM entry that is neither 8- nor 16-bit";
    else if (out->kind == SDT_KIND_PCM && (out->rate < 1000 || out->rate > 192000))
      reason = "has an entry with a sample rate out of range";
    else if (out->kind == SDT_KIND_PCM && out->dataLength > 0x7FFFFFFFu - WAV_HEADER_SIZE)
      reason = "has an entry too long to play";
  }
  if (reason && why) *why = reason;
  return !reason;
}

// Returns 0 on success and 1 on failure. The entry is read before the old one is deselected, so a
// bad index leaves the current selection in place.
int SoundBank::SelectEntry(int index) {
  SoundBankEntry e;
  if (!ReadEntry(index, &e, nullptr)) return 1;
  Deselect();
  entryKind = e.kind;
  const bool alt = (e.flags & SDT_FLAG_ALT_LENGTH) && (e.flags & SDT_FLAG_COMPRESSED);
  BuildWavHeader(header, e.channels, (uint32_t)e.rate, e.bits, alt ? e.altLength : e.dataLength);
  selected = index;
  const uint32_t dataOffset = e.offset + SDT_ENTRY_HEADER_SIZE;
  // The length covers header and data together, so a reader sees one complete WAVE file: 1000 data
  // bytes give a window of 1000 + WAV_HEADER_SIZE.
  if (e.kind == SDT_KIND_PCM) window.Set(file, dataOffset, e.dataLength + WAV_HEADER_SIZE, header, WAV_HEADER_SIZE);
  else window.Set(file, dataOffset, e.dataLength, nullptr, 0);
  return 0;
}

void SoundBank::Deselect() {
  selected = -1;
  entryKind = 0;
  memset(header, 0, sizeof header);
  started = false;
  window.Set(nullptr, 0, 0, nullptr, 0);
}

// With nothing selected the buffer is filled with zeros and 0 is returned, much as a window does
// at its end.
int SoundBank::Read(void *buffer, int bytes) {
  if (selected < 0) {
    if (buffer && bytes > 0) memset(buffer, 0, (size_t)bytes);
    return 0;
  }
  started = true;
  return window.Read(buffer, bytes);
}

bool WriteSoundBank(const char *path, const SoundBankSource *entries, int count) {
  char real[1024];
  if (!path || count < 0 || !Sys_ResolvePath(path, real, sizeof real)) return false;
  FILE *f = fopen(real, "wb");
  if (!f) return false;
  bool ok = true;
  uint8_t word[4];
  Put32(word, (uint32_t)count);
  ok = fwrite(word, 1, 4, f) == 4;
  // The first entry follows the index directly: with 2 entries that is byte 12. Each later offset
  // adds one header and the length of the entry before it, so both loops must go through the
  // entries in the same order.
  uint32_t at = 4 + 4 * (uint32_t)count;
  for (int i = 0; i < count && ok; ++i) {
    Put32(word, at);
    ok = fwrite(word, 1, 4, f) == 4;
    at += SDT_ENTRY_HEADER_SIZE + entries[i].length;
  }
  for (int i = 0; i < count && ok; ++i) {
    const SoundBankSource &e = entries[i];
    uint8_t h[SDT_ENTRY_HEADER_SIZE] = {};
    Put32(h + 4, e.length);
    h[24] = (uint8_t)e.rate;
    h[25] = (uint8_t)(e.rate >> 8);
    h[26] = (uint8_t)e.bits;
    h[27] = (uint8_t)((e.channels == 2 ? SDT_FLAG_STEREO : 0) | (e.compressed ? SDT_FLAG_COMPRESSED : 0));
    Put32(h + 32, e.length);
    ok = fwrite(h, 1, sizeof h, f) == sizeof h && (e.length == 0 || fwrite(e.data, 1, e.length, f) == e.length);
  }
  // Buffered data may reach the disk only here, so a failing close counts as a failed write.
  if (fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace ktrn
