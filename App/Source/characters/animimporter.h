// The animation kit's importer: reads actor files (LMA with the actor flag, or FXA) and motion
// files (LMA without it, or FXM), chunk by chunk. Every count and length inside a chunk is
// checked against the bytes the chunk has left; a chunk that does not fit fails, which ends the
// reading with what was read kept. Nothing is read past a chunk or the file. The importer's
// messages go to the trace (level 2, not while a race runs) and into the report of the load.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ktrn {

class AnimActor;
class SkeletalMotion;

enum AnimFileForm { ANIM_FORM_NONE = 0, ANIM_FORM_LMA, ANIM_FORM_FXA, ANIM_FORM_FXM };
enum AnimChunkResult { ANIM_CHUNK_READ = 0, ANIM_CHUNK_SKIPPED, ANIM_CHUNK_FAILED };

// Chunk ids of the two files.
enum {
  ANIM_CHUNK_NODE = 0,
  ANIM_CHUNK_MOTIONPART = 1,
  ANIM_CHUNK_KEYTRACK = 2,
  ANIM_CHUNK_MESH = 3,
  ANIM_CHUNK_SKINNING = 4,
  ANIM_CHUNK_MATERIAL = 6,
  ANIM_CHUNK_MATERIALLAYER = 7,
  ANIM_CHUNK_LIMIT = 8,
  ANIM_CHUNK_PHYSICS = 9,
  ANIM_CHUNK_EXPRESSIONPART = 10,
  ANIM_CHUNK_EXPRESSIONMOTIONPART = 11,
  ANIM_CHUNK_PHONEMEMOTIONDATA = 12,
  ANIM_CHUNK_EFFECTMATERIAL = 13,
  ANIM_CHUNK_REPOSITIONNODE = 14,
  ANIM_CHUNK_MOTIONEVENT = 15,
  ANIM_CHUNK_FILEINFO = 16,
};

struct AnimChunkReport {
  int id, version, size;
  int result;  // AnimChunkResult
};

// What the latest load found: the header and every chunk in file order, and the messages.
struct AnimLoadReport {
  int form = ANIM_FORM_NONE;
  int major = 0, minor = 0;
  std::vector<AnimChunkReport> chunks;
  std::vector<std::string> messages;
  void Clear();
};

class AnimImporter {
public:
  // A new actor named `name` from the file (found as the engine finds files: on disk, along
  // the search paths, in the open archives), or null when it is missing or no actor file.
  AnimActor *LoadActor(const char *path, const char *name, int flags = 0);
  // A new motion, or null when the file is missing or no motion file.
  SkeletalMotion *LoadMotion(const char *path, const char *name);
  AnimActor *LoadActorFromMemory(const uint8_t *data, size_t size, const char *name);
  SkeletalMotion *LoadMotionFromMemory(const uint8_t *data, size_t size, const char *name);

  AnimLoadReport report;

  void Message(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

// The one importer of the process, made on first use.
AnimImporter *GetAnimationImporter();

// The kit's code of a material layer's stored map type (0 for unknown codes).
int AnimLayerMapType(int stored);

}  // namespace ktrn
