// libmpg123 side of MPEG audio decoding.
#include "platform/sys_mp3.h"

#include <mpg123.h>

#include <mutex>

struct SysMp3 {
  mpg123_handle *handle;
  SysMp3Reader reader;
  int rate;
  int channels;
};

static mpg123_ssize_t ReadThrough(void *io, void *buffer, size_t bytes) {
  SysMp3 *d = static_cast<SysMp3 *>(io);
  if (bytes > 0x40000000u) bytes = 0x40000000u;
  return d->reader.read(d->reader.context, buffer, (int)bytes);
}

static off_t SeekThrough(void *io, off_t offset, int origin) {
  SysMp3 *d = static_cast<SysMp3 *>(io);
  if (!d->reader.seek) return -1;
  return (off_t)d->reader.seek(d->reader.context, (long)offset, origin);
}

static bool LooksLikeMpegAudio(SysMp3 *d) {
  unsigned char head[4];
  if (d->reader.read(d->reader.context, head, 4) != 4) return false;
  if (SeekThrough(d, 0, 0) != 0) return false;
  if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') return true;
  // Frame sync (eleven set bits), a layer, and neither the reserved rate nor "free" marks.
  if (head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
  if ((head[1] & 0x06) == 0) return false;
  if ((head[2] & 0xF0) == 0xF0 || (head[2] & 0x0C) == 0x0C) return false;
  return true;
}

// Decoder handles of closed streams, kept for the next open: a handle is a large allocation,
// made afresh for every sound file otherwise, and the library opens one stream after another
// on the same handle (each open starts from a closed, reset stream).
namespace {
const int kIdleHandles = 4;
std::mutex idleLock;
mpg123_handle *idle[kIdleHandles];
int idleCount;

mpg123_handle *TakeHandle() {
  {
    std::lock_guard<std::mutex> hold(idleLock);
    if (idleCount > 0) return idle[--idleCount];
  }
  int err = MPG123_OK;
  return mpg123_new(nullptr, &err);
}

void GiveBackHandle(mpg123_handle *handle) {
  mpg123_close(handle);
  {
    std::lock_guard<std::mutex> hold(idleLock);
    if (idleCount < kIdleHandles) {
      idle[idleCount++] = handle;
      return;
    }
  }
  mpg123_delete(handle);
}
}  // namespace

SysMp3 *Sys_Mp3Open(const SysMp3Reader *reader, int *rate, int *channels) {
  if (!reader || !reader->read) return nullptr;
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });

  SysMp3 *d = new SysMp3();
  d->reader = *reader;
  if (!LooksLikeMpegAudio(d)) {
    delete d;
    return nullptr;
  }
  d->handle = TakeHandle();
  if (!d->handle) {
    delete d;
    return nullptr;
  }
  mpg123_param(d->handle, MPG123_FLAGS, MPG123_QUIET, 0.0);
  mpg123_param(d->handle, MPG123_RESYNC_LIMIT, 2048, 0.0);
  // Signed 16-bit output at the stream's own rate; the mixer does any rate change.
  mpg123_format_none(d->handle);
  const long *rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(d->handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  long gotRate = 0;
  int gotChannels = 0, encoding = 0;
  if (mpg123_replace_reader_handle(d->handle, ReadThrough, SeekThrough, nullptr) != MPG123_OK ||
      mpg123_open_handle(d->handle, d) != MPG123_OK ||
      mpg123_getformat(d->handle, &gotRate, &gotChannels, &encoding) != MPG123_OK || gotRate <= 0 ||
      (gotChannels != 1 && gotChannels != 2) || encoding != MPG123_ENC_SIGNED_16) {
    Sys_Mp3Close(d);
    return nullptr;
  }
  d->rate = (int)gotRate;
  d->channels = gotChannels;
  if (rate) *rate = d->rate;
  if (channels) *channels = d->channels;
  return d;
}

int Sys_Mp3Read(SysMp3 *d, int16_t *out, int maxFrames) {
  if (!d || !out || maxFrames <= 0) return -1;
  const size_t frameBytes = sizeof(int16_t) * (size_t)d->channels;
  size_t done = 0;
  for (int tries = 0; tries < 4; ++tries) {
    const int r = mpg123_read(d->handle, out, frameBytes * (size_t)maxFrames, &done);
    if (r == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0, encoding = 0;
      mpg123_getformat(d->handle, &newRate, &newChannels, &encoding);
      if (newRate != d->rate || newChannels != d->channels) return -1;
      if (done == 0) continue;
    } else if (r == MPG123_DONE) {
      return (int)(done / frameBytes);
    } else if (r != MPG123_OK) {
      return done > 0 ? (int)(done / frameBytes) : -1;
    }
    if (done == 0) continue;
    return (int)(done / frameBytes);
  }
  return (int)(done / frameBytes);
}

void Sys_Mp3Close(SysMp3 *d) {
  if (!d) return;
  if (d->handle) GiveBackHandle(d->handle);
  delete d;
}
