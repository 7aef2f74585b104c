// Animated-object definition files: the input is read as a ".ani" file's lines with no scene to
// place objects in. Every motion set must name only non-empty file names without separators,
// inside its own text, and no value may come out longer than its buffer.
#include <cstdint>
#include <cstring>

#include "characters/animationloader.h"
#include "engine/scene/scenefilereader.h"
#include "fuzz/fuzz_common.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AnimationLoader loader;
  loader.scene = nullptr;
  SceneFileReader reader(reinterpret_cast<const char *>(data), size);
  loader.ReadLines(reader);
  for (const MotionSet *set : loader.motionSets) {
    if (strnlen(set->name, sizeof set->name) >= sizeof set->name) Fuzz_Fail("a set name ran past its buffer");
    // The separators became the names' ends: each name follows the end of the one before.
    const char *end = set->fileText;
    for (const char *name : set->fileNames) {
      if (name < end || (name > set->fileText && name[-1] != '\0')) Fuzz_Fail("a file name outside its list");
      if (!*name) Fuzz_Fail("an empty file name");
      if (strchr(name, '|')) Fuzz_Fail("a separator inside a file name");
      end = name + strlen(name);
    }
    if (size_t(end - set->fileText) >= ANI_FILES_SIZE) Fuzz_Fail("a file list ran past its buffer");
  }
  return 0;
}
