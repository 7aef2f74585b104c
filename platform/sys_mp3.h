// MPEG audio decoding. The compressed bytes come through the caller's own read and seek
// functions (the sound code feeds its files, bank entries and packed files that way); the
// decoder hands back signed 16-bit frames at the stream's own rate.
#pragma once
#include <cstdint>

struct SysMp3;

struct SysMp3Reader {
  void *context;
  // Bytes read into buffer (0 at the end, negative on error).
  int (*read)(void *context, void *buffer, int bytes);
  // Moves like lseek (origin 0 start, 1 current, 2 end); the new position or -1.
  long (*seek)(void *context, long offset, int origin);
};

// Opens a decoder over the reader (copied) and reads up to the first frame. Null when the
// bytes do not begin an MPEG audio stream (an ID3 tag or a frame header must come first, so
// other files are never decoded as noise) or no frame decodes.
SysMp3 *Sys_Mp3Open(const SysMp3Reader *reader, int *rate, int *channels);
// Decodes up to maxFrames frames (channels interleaved) into out: the frames written, 0 at
// the end of the stream, -1 on a damaged stream or a change of rate or channels.
int Sys_Mp3Read(SysMp3 *decoder, int16_t *out, int maxFrames);
void Sys_Mp3Close(SysMp3 *decoder);  // null is ignored
