// Keyframe tracks and screen lines: two small services the application calls directly.
// Keyframe tracks move sub-parts of a mesh along stored keys (car parts in the vehicle
// graphics and the front-end screens); the application's loaders build the data and attach a
// mesh's tracks through Mesh::animTracks. Screen lines are clipped to the screen and drawn
// onto a render-target surface (the GUI toolkit, the on-screen messages).
#pragma once
#include <cstdint>

struct Mesh;
struct Surface;

// AnimData::flags
enum : uint32_t {
  ANIMDATA_KEYS = 0x1,     // channels with 32-byte keys
  ANIMDATA_ENTRIES = 0x2,  // channels stored as lists of 12-byte entries
};

struct AnimKey {
  float time;
  float position[3];
  float rotation[4];  // quaternion x, y, z, w
};
static_assert(sizeof(AnimKey) == 32, "key record");

struct AnimChannel {
  int32_t keyCount;
  AnimKey *keys;       // ANIMDATA_KEYS layout
  int32_t entryCount;
  float (*entries)[3]; // ANIMDATA_ENTRIES layout
};

enum { ANIMDATA_NAME_SIZE = 64 };

struct AnimData {
  uint32_t flags;
  float duration;
  int32_t channelCount;
  AnimChannel *channels;
  char name[ANIMDATA_NAME_SIZE];

  AnimData();
  ~AnimData();  // Free
  AnimData(const AnimData &) = delete;
  AnimData &operator=(const AnimData &) = delete;

  // Frees the channels with their keys or entries (by the flags' layout).
  void Free();
};

enum : uint32_t { ANIMTRACK_APPLIED = 0x1000 };
enum { ANIMTARGET_NO_CHANNEL = 255 };

// One posed part: the channel named by the low byte of `channelWord`, and what the track writes.
struct AnimTarget {
  uint32_t id;
  uint32_t channelWord;
  float matrix[16];
  float position[3];
};

struct AnimTrack {
  uint32_t flags;
  int32_t currentKey;
  int32_t targetCount;
  AnimTarget *targets;  // owned
  AnimData *data;       // not owned

  AnimTrack();
  ~AnimTrack();
  AnimTrack(const AnimTrack &) = delete;
  AnimTrack &operator=(const AnimTrack &) = delete;

  // Poses the targets at `time` (see animtrack.cpp).
  void Apply(Mesh *mesh, float time);
};

struct AnimTrackSet {
  // The mesh's track whose data has exactly that name; null when none or without a list.
  static AnimTrack *FindTrack(Mesh *mesh, const char *name);
  // Applies the track to the mesh at the time; a null track does nothing.
  static void Bind(Mesh *mesh, AnimTrack *track, float time);
};

// A screen line: start x, y, z and end x, y, z in pixels.
struct ScreenLine {
  float a[3], b[3];
};

// Clips the line against x >= 0, x <= width, y >= 0, y <= height in turn; false when nothing
// of it is on the screen. Only x and y of a moved end are changed.
bool ClipLineToScreen(ScreenLine *line, float width, float height);
// Clips the lines to the renderer's screen and has the renderer draw those left onto the
// surface when it is a render target; the surface's device copy is no longer current. The
// lines drawn.
int DrawSurfaceScreenLines(Surface *surface, const ScreenLine *lines, uint32_t colour, int count);
