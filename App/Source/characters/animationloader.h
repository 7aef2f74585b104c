// The reader of ".ani" definition files: named motion sets and the objects of a track (or the
// pit marshal), each made as a scene instance of its mesh and an animated object of its kind,
// then placed and turned. Lines follow the scene-file rules; a block ends at its "}" line or
// at the end of the file, and every value is cut to its buffer.
#pragma once
#include <vector>

struct Scene;
class SceneFileReader;

namespace ktrn {


enum {
  ANI_VALUE_SIZE = 256,   // a value: at most 255 characters
  ANI_FILES_SIZE = 1024,  // a FILES value: at most 1023
};

struct MotionSet {
  char name[ANI_VALUE_SIZE];
  char *fileText;                       // owned
  std::vector<const char *> fileNames;  // into fileText, in written order
};

class AnimationLoader {
public:
  std::vector<MotionSet *> motionSets;  // owned; emptied at the end of every LoadFile
  Scene *scene;                         // where the objects' instances go: the track's, unless set
  bool keepSets = false;                // the sets outlive LoadFile (for the tools), until destruction

  AnimationLoader();
  virtual ~AnimationLoader();
  AnimationLoader(const AnimationLoader &) = delete;
  AnimationLoader &operator=(const AnimationLoader &) = delete;

  // True when the file was read, whatever its objects did; false when it was refused or missing.
  bool LoadFile(const char *name);
  // Every line of the text: motion sets kept until the file's end, objects made as they come.
  void ReadLines(SceneFileReader &reader);
  // The lines of a FILES block up to its end.
  void ReadMotionSet(const char *setName, SceneFileReader &reader);
  void AddMotionSet(const char *setName, const char *filesText);
  static void SplitFileList(MotionSet &set);
  // The lines of an OBJECT block; the object made and placed. False when skipped or failed.
  bool ReadObject(const char *kind, SceneFileReader &reader);

private:
  void ClearSets();
};

}  // namespace ktrn
