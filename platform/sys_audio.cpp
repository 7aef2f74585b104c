// SDL side of the sound output. The device callback copies finished blocks out of a small
// ring and holds the ring's lock only to take or give back a block; the feeder thread fills
// free blocks by calling the program's mixer.
#include "platform/sys_audio.h"
#include "platform/sys_library.h"

#include <SDL.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const int kBlocks = 4;
const int kBlockFrames = 512;

// Why the last open failed, and the sound library's last message. Written on the thread that
// opens; the library's messages may also come from the device's thread, hence the lock.
std::mutex failureLock;
char failure[512];
char libraryMessage[200];

void SetFailure(const char *text) {
  std::lock_guard<std::mutex> hold(failureLock);
  if (text && text[0] && libraryMessage[0])
    snprintf(failure, sizeof failure, "%s (%s)", text, libraryMessage);
  else
    snprintf(failure, sizeof failure, "%s", text ? text : "");
}

// The ALSA library prints every error it meets to standard error, one line each, while SDL
// tries its drivers: on a machine without a sound card that is a screenful before the game
// has said a word. The last of them goes with the failure text instead.
void QuietAlsaError(const char *file, int line, const char *function, int error, const char *format, ...) {
  (void)file;
  (void)line;
  (void)function;
  (void)error;
  char text[sizeof libraryMessage];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(failureLock);
  memcpy(libraryMessage, text, sizeof libraryMessage);
}

typedef void (*AlsaErrorHandler)(const char *, int, const char *, int, const char *, ...);

// Hands ALSA our handler when the library is on the machine (SDL loads it by name too, so it
// is the same library; it stays loaded, so the handler stays valid).
void QuietAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  SysLibrary *library = Sys_LibraryOpen("libasound.so.2", nullptr, 0);
  if (!library) return;
  typedef int (*SetHandler)(AlsaErrorHandler);
  SetHandler set = reinterpret_cast<SetHandler>(Sys_LibrarySymbol(library, "snd_lib_error_set_handler"));
  if (set) set(QuietAlsaError);
}

}  // namespace

struct SysAudioOutput {
  SDL_AudioDeviceID device;
  int rate;
  SysAudioFill fill;
  void *context;

  std::thread feeder;
  std::mutex lock;  // guards the ring indices and quit
  std::condition_variable wake;
  int16_t blocks[kBlocks][kBlockFrames * 2];
  int head;   // next block the feeder fills
  int tail;   // block the device plays
  int count;  // finished blocks waiting
  int playOffset;  // bytes of the tail block already copied (device thread only)
  bool quit;
  bool discards;   // the driver drops what it is given
};

static int audioUsers;

static void DeviceCallback(void *userdata, Uint8 *stream, int len) {
  SysAudioOutput *out = static_cast<SysAudioOutput *>(userdata);
  const int blockBytes = kBlockFrames * 2 * (int)sizeof(int16_t);
  while (len > 0) {
    int16_t *block = nullptr;
    {
      std::lock_guard<std::mutex> hold(out->lock);
      if (out->count > 0) block = out->blocks[out->tail];
    }
    if (!block) {
      // The mixer fell behind: silence rather than stale sound.
      memset(stream, 0, (size_t)len);
      return;
    }
    int n = blockBytes - out->playOffset;
    if (n > len) n = len;
    memcpy(stream, reinterpret_cast<const Uint8 *>(block) + out->playOffset, (size_t)n);
    stream += n;
    len -= n;
    out->playOffset += n;
    if (out->playOffset >= blockBytes) {
      out->playOffset = 0;
      {
        std::lock_guard<std::mutex> hold(out->lock);
        out->tail = (out->tail + 1) % kBlocks;
        out->count--;
      }
      out->wake.notify_one();
    }
  }
}

static void FeederLoop(SysAudioOutput *out) {
  for (;;) {
    int index;
    {
      std::unique_lock<std::mutex> hold(out->lock);
      out->wake.wait(hold, [out] { return out->quit || out->count < kBlocks; });
      if (out->quit) return;
      index = out->head;
    }
    out->fill(out->blocks[index], kBlockFrames, out->context);
    std::lock_guard<std::mutex> hold(out->lock);
    out->head = (out->head + 1) % kBlocks;
    out->count++;
  }
}

SysAudioOutput *Sys_AudioOpen(int wantRate, SysAudioFill fill, void *context, int *gotRate) {
  if (!fill || wantRate <= 0) return nullptr;
  {
    std::lock_guard<std::mutex> hold(failureLock);
    failure[0] = libraryMessage[0] = 0;
  }
  QuietAlsa();
  if (audioUsers == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SetFailure(SDL_GetError());
    return nullptr;
  }
  audioUsers++;

  SysAudioOutput *out = new SysAudioOutput();
  out->fill = fill;
  out->context = context;

  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = wantRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kBlockFrames;
  want.callback = DeviceCallback;
  want.userdata = out;
  // A device that cannot play the wanted rate plays its own; the mixer renders at that one.
  out->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (out->device == 0) {
    SetFailure(SDL_GetError());
    delete out;
    if (--audioUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  out->rate = have.freq;
  const char *driver = SDL_GetCurrentAudioDriver();
  out->discards = driver && strcmp(driver, "dummy") == 0;
  if (gotRate) *gotRate = have.freq;
  out->feeder = std::thread(FeederLoop, out);
  SDL_PauseAudioDevice(out->device, 0);
  return out;
}

void Sys_AudioClose(SysAudioOutput *out) {
  if (!out) return;
  // The device first, so its callback no longer runs; then the feeder.
  SDL_CloseAudioDevice(out->device);
  {
    std::lock_guard<std::mutex> hold(out->lock);
    out->quit = true;
  }
  out->wake.notify_all();
  if (out->feeder.joinable()) out->feeder.join();
  delete out;
  if (audioUsers > 0 && --audioUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char *Sys_AudioDriverName() {
  if (audioUsers <= 0) return "";
  const char *n = SDL_GetCurrentAudioDriver();
  return n ? n : "";
}

bool Sys_AudioDiscards(const SysAudioOutput *output) { return output && output->discards; }

const char *Sys_AudioFailure() {
  static char copy[sizeof failure];
  std::lock_guard<std::mutex> hold(failureLock);
  memcpy(copy, failure, sizeof copy);
  return copy;
}
