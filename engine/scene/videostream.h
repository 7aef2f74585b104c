// Video streams: a video file played into image surfaces and textures (movies and loading
// pictures, animated GUI pictures, material and projector stages of animation type VIDEO),
// shared by name and reference count, with its sound through a sink the program's audio side
// gives. Videos are opened by their content through the platform's movie layer; a file found
// only in an archive plays from memory. The engine's `videos` list (enginelists.h) owns them.
#pragma once
#include <cstdint>

struct Surface;
struct Texture;
class SysMovie;

enum { VIDEO_NAME_SIZE = 256 };

// OpenVideo options.
enum : uint32_t {
  VIDEO_SOUND_PRIMARY = 0x1,    // play the sound through the sink given
  VIDEO_SOUND_SECONDARY = 0x2,  // the same, for the second sound system
  VIDEO_OPEN_4 = 0x4,
  VIDEO_OPEN_8 = 0x8,
  VIDEO_OPEN_10 = 0x10,
};

// Copy flags of DecodeToSurface, UpdateTexture and GotoFrame.
enum : uint32_t {
  VIDEO_COPY_SEEK = 0x10,
  VIDEO_COPY_FLIP = 0x20,
  VIDEO_COPY_IF_DUE = 0x40,  // when no new frame is due, do nothing
  VIDEO_COPY_WHOLE = 0x80,   // copy the whole frame into the locked surface
};

// Where a video's sound goes: the program's audio device implements it. Samples are
// interleaved 16-bit frames of `channels` at `rate`; volume 0 to 1.
class VideoSoundSink {
public:
  virtual ~VideoSoundSink() {}
  virtual void PushVideoSound(const int16_t *samples, int frames, int channels, int rate, float volume) = 0;
};

// The clock videos are timed by, in seconds (the steady clock; tests set their own).
extern double (*videoClock)();

struct VideoStream {
  uint32_t spare;       // stays 0
  SysMovie *movie;
  int32_t frame;        // current frame number (0 based)
  int32_t refCount;
  float volume;         // 0 to 1
  char name[VIDEO_NAME_SIZE];
  // Kept from the open: the open flags, the copy type of the last copy, the track volume.
  uint32_t openFlags;
  uint32_t copyType;
  int32_t trackVolume;
  void *image;          // the file's bytes, owned (FileBlock)
  VideoSoundSink *sink;
  double startTime;     // clock of the first frame
  int64_t shown;        // frames decoded since the start

  VideoStream();
  ~VideoStream();
  VideoStream(const VideoStream &) = delete;
  VideoStream &operator=(const VideoStream &) = delete;

  // Opens the named video (".BIK" appended when the name lacks it). 0 or -1.
  int Open(const char *videoName, uint32_t options, void *soundHandle);
  int GetWidth() const;
  int GetHeight() const;
  int GetFrameCount() const;
  double GetRate() const;     // frames per second
  bool HasSound() const;      // a sound track is being decoded
  // Stored (and the track volume set) when it differs and lies in 0..1.
  void SetVolume(float v);
  // Decodes a due frame and copies it into the surface at (x, y). 1 when the video is at frame
  // 0, else 0; -1 when locking fails.
  int DecodeToSurface(Surface *surface, int x, int y, uint32_t copyFlags);
  // The same for a texture stage's texture.
  void UpdateTexture(Texture *texture, int x, int y, uint32_t copyFlags);
  // Seeks to a frame (below the frame count) and, with a surface, copies it.
  int GotoFrame(Surface *surface, int target, int x, int y, uint32_t copyFlags);

private:
  bool Due();
  bool Advance(uint32_t copyFlags, bool *skipped);
  int CopyInto(Surface *surface, int x, int y, uint32_t copyFlags, bool texture);
  void PumpSound();
};

// Opens or shares a video; its reference count grows by one. 0, or -1.
int OpenVideo(VideoStream **out, const char *name, uint32_t options, void *soundHandle);
// The open video of that name (upper-cased, ".BIK" appended when missing); null when none
// ("Invalid video file name" for a null name).
VideoStream *FindVideo(const char *name);
// -1 for null or a video not open, -2 while other users hold it, 0 when it closed.
int CloseVideo(VideoStream *video);
// Gives `videos` its destroy function (Engine::Init).
void InstallVideoList();
