/*
 * Plays movies from memory and puts their frames into surfaces and textures, with one shared
 * stream per file name. OpenVideo looks a name up in the videos list or loads a new stream, and
 * counts the reference that CloseVideo later gives back. DecodeToSurface and UpdateTexture both go
 * through Advance, which decodes a frame once the clock says it is due and passes its sound to the
 * sink, then through CopyInto, which converts the pixels to the target's format. GotoFrame seeks
 * and shifts the start time so that normal playback carries on from there.
 */
#include "engine/scene/videostream.h"

#include <cctype>
#include <chrono>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "platform/sys_gfx.h"
#include "platform/sys_movie.h"

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void DeleteVideo(void *item) { delete static_cast<VideoStream *>(item); }

enum : uint32_t {
  OPEN_NO_SOUND = 0x4000,
  OPEN_FROM_MEMORY = 0x4000000,
  COPY_FLIPPED = 0x80000000u,
  COPY_SEEK_FORM = 0x60000000u,
};

// The full name: upper-cased, ".BIK" appended when the name lacks it; false when it does not fit.
bool FullName(const char *name, char out[VIDEO_NAME_SIZE]) {
  if (!name) return false;
  char upper[VIDEO_NAME_SIZE];
  if (!CopyIfFits(upper, sizeof upper, name)) return false;
  // Upper-casing here is what lets FindVideo compare names with a plain strcmp: "intro" and
  // "Intro.bik" both become "INTRO.BIK".
  for (char *p = upper; *p; p++) *p = (char)toupper((unsigned char)*p);
  if (!strstr(upper, ".BIK")) return SafeFormat(out, VIDEO_NAME_SIZE, "%s.BIK", upper);
  return CopyIfFits(out, VIDEO_NAME_SIZE, upper);
}

// The copy type for a surface's pixel format; other formats take the caller's.
uint32_t CopyTypeOf(uint32_t format, uint32_t copyFlags) {
  switch (format) {
    case 5: return 9;
    case 6: return 10;
    case 7: return 1;
    case 8: return 5;
    case 14: return 3;
    default: return copyFlags & 0xF;
  }
}

int DeviceFormatOf(uint32_t format) {
  switch (format) {
    case 5: return SYS_GFX_A1R5G5B5;
    case 6: return SYS_GFX_R5G6B5;
    case 7:
    case 8: return SYS_GFX_A8R8G8B8;
    case 14: return SYS_GFX_X8R8G8B8;
    default: return SYS_GFX_FORMAT_UNKNOWN;
  }
}

}  // namespace

// All timing reads the clock through this pointer; a replacement must count in seconds and not run
// backwards, or frames are held back.
double (*videoClock)() = SteadySeconds;

VideoStream::VideoStream()
    : spare(0), movie(nullptr), frame(0), refCount(0), volume(1.0f), openFlags(0), copyType(0), trackVolume(32768),
      image(nullptr), sink(nullptr), startTime(0.0), shown(0) {
  memset(name, 0, sizeof name);
}

VideoStream::~VideoStream() {
  // The movie was opened on the bytes held by image, so it is closed before that block is deleted.
  Sys_MovieClose(movie);
  delete static_cast<FileBlock *>(image);
}

int VideoStream::Open(const char *videoName, uint32_t options, void *soundHandle) {
  char full[VIDEO_NAME_SIZE];
  if (!FullName(videoName, full)) {
    SetEngineError(ENGINE_FAILURE, "Invalid video file name");
    return ENGINE_FAILURE;
  }
  openFlags = 0;
  sink = nullptr;
  if ((options & (VIDEO_SOUND_PRIMARY | VIDEO_SOUND_SECONDARY)) && soundHandle) sink = static_cast<VideoSoundSink *>(soundHandle);
  else openFlags |= OPEN_NO_SOUND;
  const bool o4 = (options & VIDEO_OPEN_4) != 0, o8 = (options & VIDEO_OPEN_8) != 0;
  // The three options select one of eight distinct values in bits 28 to 30: VIDEO_OPEN_8 alone
  // gives 0x10000000, together with VIDEO_OPEN_10 it gives 0x20000000, and none of them leaves the
  // bits zero.
  if (options & VIDEO_OPEN_10) openFlags |= o8 ? (o4 ? 0x50000000u : 0x20000000u) : (o4 ? 0x70000000u : 0x60000000u);
  else if (o4 && o8) openFlags |= 0x40000000u;
  else if (o4) openFlags |= 0x30000000u;
  else if (o8) openFlags |= 0x10000000u;
  // The bytes come through the engine's file loader (folders, search paths, then archives), so
  // a video found only in an archive plays from memory like any other.
  FileBlock *block = Engine::LoadFile(full);
  if (!block) {
    SetEngineError(ENGINE_FAILURE, "Error locating BINK file %s", full);
    return ENGINE_FAILURE;
  }
  char why[128] = "";
  SysMovie *m = Sys_MovieOpenMemory(block->data, block->size, sink != nullptr, why, sizeof why);
  if (!m) {
    delete block;
    SetEngineError(ENGINE_FAILURE, "Error opening BINK file %s", full);
    return ENGINE_FAILURE;
  }
  openFlags |= OPEN_FROM_MEMORY;
  // The previous movie and its bytes are given up only now that the new one has opened, so a
  // failed open leaves them in place.
  Sys_MovieClose(movie);
  delete static_cast<FileBlock *>(image);
  movie = m;
  image = block;
  SafeCopy(name, full);
  frame = 0;
  shown = 0;
  startTime = videoClock();
  return 0;
}

int VideoStream::GetWidth() const { return movie ? Sys_MovieWidth(movie) : 0; }
int VideoStream::GetHeight() const { return movie ? Sys_MovieHeight(movie) : 0; }
int VideoStream::GetFrameCount() const { return movie ? Sys_MovieFrameCount(movie) : 0; }
double VideoStream::GetRate() const { return movie ? Sys_MovieRate(movie) : 0.0; }
bool VideoStream::HasSound() const { return movie && Sys_MovieHasAudio(movie); }

void VideoStream::SetVolume(float v) {
  // Written as a negated range test so that a NaN is rejected as well as values outside 0..1.
  if (v == volume || !(v >= 0.0f && v <= 1.0f)) return;
  volume = v;
  trackVolume = (int32_t)(v * 32768.0f);
}

// Frame number shown is due shown / rate seconds after startTime: at 25 frames a second, frame 50
// is due after 2 seconds. A movie without a positive rate is always due. The caller must have
// checked movie.
bool VideoStream::Due() {
  const double rate = Sys_MovieRate(movie);
  if (!(rate > 0.0)) return true;
  // A microsecond's grace keeps rounding of the clock from holding a frame back a whole round.
  return videoClock() + 1e-6 >= startTime + (double)shown / rate;
}

void VideoStream::PumpSound() {
  if (!movie || !Sys_MovieHasAudio(movie)) return;
  int16_t buffer[4096];
  const int channels = Sys_MovieAudioChannels(movie), rate = Sys_MovieAudioRate(movie);
  for (;;) {
    // The limit is counted per channel, so stereo asks for at most 2048 samples of the 4096 in the
    // buffer. The loop empties the decoder even without a sink; the samples are then dropped.
    const int n = Sys_MovieTakeAudio(movie, buffer, (int)(sizeof buffer / sizeof buffer[0]) / channels);
    if (n <= 0) break;
    if (sink) sink->PushVideoSound(buffer, n, channels, rate, volume);
  }
}

// Decodes at most one frame per call, so late playback catches up one frame at a time. False means
// no movie or no further frame. When nothing is due it still gives true, and the caller copies the
// current frame again unless VIDEO_COPY_IF_DUE was set.
bool VideoStream::Advance(uint32_t copyFlags, bool *skipped) {
  *skipped = false;
  if (!movie) return false;
  if (Due()) {
    if (!Sys_MovieNextFrame(movie)) return false;
    shown++;
    const int count = Sys_MovieFrameCount(movie);
    // Wraps with the movie while shown keeps counting for the clock: with 100 frames, the
    // hundredth decode from the start brings frame back to 0, which DecodeToSurface reports as 1.
    frame = count > 0 ? (frame + 1) % count : 0;
    PumpSound();
  } else if (copyFlags & VIDEO_COPY_IF_DUE) {
    *skipped = true;
  }
  return true;
}

int VideoStream::CopyInto(Surface *surface, int x, int y, uint32_t copyFlags, bool textureForm) {
  copyType = CopyTypeOf(surface->format, copyFlags);
  // The type fits in the low four bits and the two form values share no bits, so adding works like
  // or-ing: format 7 flipped gives 0x80000001.
  if (copyFlags & VIDEO_COPY_FLIP) copyType += COPY_FLIPPED;
  if (textureForm && (copyFlags & VIDEO_COPY_SEEK)) copyType += COPY_SEEK_FORM;
  int pitch = 0;
  const uint8_t *pixels = Sys_MovieFramePixels(movie, &pitch);
  const int format = DeviceFormatOf(surface->format);
  // Tested before the lock, so this return has nothing to unlock; it counts as success with
  // nothing copied.
  if (!pixels || format == SYS_GFX_FORMAT_UNKNOWN) return 0;
  int kind;
  if (copyFlags & VIDEO_COPY_WHOLE) kind = 0;
  else if (surface->flags & SURFACE_SYSTEM) kind = SURFACE_SYSTEM;
  else if (surface->flags & SURFACE_VIDEO) kind = SURFACE_VIDEO;
  else if (surface->flags & SURFACE_SYSTEM_TEXTURE) kind = SURFACE_SYSTEM_TEXTURE;
  else return 0;  // a video texture alone has nothing to lock
  uint8_t *dst = static_cast<uint8_t *>(surface->Lock(kind, 0, 0));
  if (!dst) return ENGINE_FAILURE;
  const ImageView from = {const_cast<uint8_t *>(pixels), pitch, GetWidth(), GetHeight(), SYS_GFX_A8R8G8B8};
  const ImageView to = {dst, surface->pitch, surface->width, surface->height, format};
  const ImageRect place = {x, y, GetWidth(), GetHeight()};
  ConvertImage(from, nullptr, to, &place, IMAGE_FILTER_POINT, 0);
  surface->Unlock(kind, 0, 0);
  // Reached only after pixels were written; the early returns leave the flag as it was.
  surface->flags &= ~SURFACE_CURRENT;
  return 0;
}

int VideoStream::DecodeToSurface(Surface *surface, int x, int y, uint32_t copyFlags) {
  bool skipped = false;
  if (!Advance(copyFlags, &skipped) || skipped) return frame == 0 ? 1 : 0;
  // A null surface still advances the movie and its sound; only the copy is left out.
  if (surface && CopyInto(surface, x, y, copyFlags, false) != 0) return ENGINE_FAILURE;
  return frame == 0 ? 1 : 0;
}

void VideoStream::UpdateTexture(Texture *texture, int x, int y, uint32_t copyFlags) {
  bool skipped = false;
  if (!Advance(copyFlags, &skipped) || skipped || !texture) return;
  CopyInto(texture, x, y, copyFlags, true);
}

int VideoStream::GotoFrame(Surface *surface, int target, int x, int y, uint32_t copyFlags) {
  if (!movie || target < 0 || target >= Sys_MovieFrameCount(movie)) return 0;
  if (!Sys_MovieGotoFrame(movie, target)) return ENGINE_FAILURE;
  // The clock carries on from the frame sought.
  const double rate = Sys_MovieRate(movie);
  shown = target + 1;
  // Backdates the start so the following frame is due one frame time from now: at 25 a second,
  // target 50 sets the start 2 seconds back and shown to 51, due at 2.04.
  if (rate > 0.0) startTime = videoClock() - (double)target / rate;
  if (!surface) return 0;
  frame = target;
  return CopyInto(surface, x, y, copyFlags, true);
}

// Takes no reference; OpenVideo does the counting.
VideoStream *FindVideo(const char *videoName) {
  if (!videoName) {
    SetEngineError(ENGINE_FAILURE, "Invalid video file name");
    return nullptr;
  }
  char full[VIDEO_NAME_SIZE];
  if (!FullName(videoName, full)) return nullptr;
  for (PtrListNode *n = videos.head; n; n = n->next) {
    VideoStream *v = static_cast<VideoStream *>(n->item);
    if (strcmp(v->name, full) == 0) return v;
  }
  return nullptr;
}

int OpenVideo(VideoStream **out, const char *videoName, uint32_t options, void *soundHandle) {
  // A stream that is already open is shared as it stands, and the options and sound handle of this
  // call are ignored.
  VideoStream *v = videoName ? FindVideo(videoName) : nullptr;
  if (!v) {
    v = new VideoStream;
    if (v->Open(videoName, options, soundHandle) != 0) {
      delete v;
      if (out) *out = nullptr;
      return ENGINE_FAILURE;
    }
    // Listed only once Open has succeeded, with a count of 0 that the shared increment below
    // raises to 1.
    videos.Append(v, true);
  }
  v->refCount++;
  if (out) *out = v;
  return 0;
}

int CloseVideo(VideoStream *video) {
  // A video the purge has closed already is no longer in the list.
  if (!video || !videos.Contains(video)) return ENGINE_FAILURE;
  // With 2 references the count drops to 1 and the stream stays open, answered by
  // ENGINE_NOT_FOUND; with 1 it goes on to be removed.
  if (video->refCount-- > 1) return ENGINE_NOT_FOUND;
  if (!videos.Remove(video, true)) delete video;
  return 0;
}

// The list holds untyped pointers, so it needs this callback to run the VideoStream destructor;
// install it before the list has to destroy an item.
void InstallVideoList() { videos.destroy = DeleteVideo; }
