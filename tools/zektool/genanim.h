// The character generator: actor and motion files of the animation kit, and the VMH meshes that
// show them, from text recipes. A recipe names a skeleton (nodes with parents and bind poses),
// boxes along the bones that make the skinned mesh, and motions as key lists:
//
//   [Actor]  Name="Arm"  File="Arm_A.lma" (or .fxa)  Minor=1  Mesh="ARM.VMH"  Material="ARM"
//            Order=1  RepositionNode="Root"  RepositionMask=1  Folder="Objects"
//   [Node]   Name="Upper"  Parent="Root"  Pos=(x,y,z)  Rot=(ax,ay,az,degrees)  Scale=(x,y,z)
//            Box=(x,y,z,thickness): a box from the node to that point of its frame, skinned to it
//   [Motion] Name="Bend"  File="Arm_Bend.lma" (or .fxm)  Minor=0
//   [Part]   Node="Upper"  P=(t,x,y,z)  R=(t,ax,ay,az,degrees)  S=(t,x,y,z), one key a line
//
// Minor 0 writes version 1.0 files (8-byte chunk headers, the first chunk versions); minor 1
// writes version 1.1 (12-byte chunk headers, the chunk versions with length-prefixed strings).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zekgen {

struct AnimKeySpec {
  float time;
  float v[5];
};

struct AnimNodeSpec {
  std::string name, parent;
  float pos[3] = {0, 0, 0};
  float rot[4] = {0, 0, 1, 0};  // axis and degrees
  float scale[3] = {1, 1, 1};
  bool hasBox = false;
  float box[4] = {0, 0, 0, 0};  // end point in the node's frame, thickness
};

struct AnimPartSpec {
  std::string node;
  std::vector<AnimKeySpec> pos, rot, scale;
};

struct AnimMotionSpec {
  std::string name, file;
  int minor = 1;
  std::vector<AnimPartSpec> parts;
};

struct AnimRecipe {
  std::string name, file, mesh, material = "ANIMSKIN", folder;
  int minor = 1;
  int order = 1;
  std::string repositionNode;
  int repositionMask = 0;
  std::vector<AnimNodeSpec> nodes;
  std::vector<AnimMotionSpec> motions;
};

// Bytes of a kit file: the header, then chunks whose sizes are filled in when they end.
class AnimFileWriter {
public:
  // form: "LMA" (with the actor flag for an actor), "FXA" or "FXM"; minor 0 or 1.
  void Begin(const char *form, int minor, bool actorFlag);
  void BeginChunk(int id, int version);  // the version is written only by minor 1 and later
  void EndChunk();
  void I32(int32_t v);
  void U8(uint8_t v);
  void U16(uint16_t v);
  void F32(float v);
  void Floats(const float *v, int n);
  void Fixed(const std::string &text, size_t n);  // cut to n - 1 characters, zero-padded
  void String(const std::string &text);
  std::vector<uint8_t> bytes;
  int minor = 1;

private:
  size_t chunkStart = 0;
};

bool ReadAnimRecipe(const char *path, AnimRecipe &recipe, std::string &error);
// The actor file, the VMH mesh (when the nodes carry boxes) and the motion files below outDir.
bool WriteAnimRecipe(const AnimRecipe &recipe, const std::string &outDir, std::string &error);
std::vector<uint8_t> BuildAnimActor(const AnimRecipe &recipe);
std::vector<uint8_t> BuildAnimMotion(const AnimRecipe &recipe, const AnimMotionSpec &motion);
// The VMH file of the recipe's mesh; false (with error) when it cannot be built.
bool BuildAnimMesh(const AnimRecipe &recipe, std::vector<uint8_t> &out, std::string &error);

// zektool gen anim SRC OUTDIR.
bool GenerateAnim(const char *recipePath, const std::string &outDir);
// Every recipe "*.anim" of srcDir/characters into outDir/GameData/Animations/<Folder>/.
bool GenerateSampleCharacters(const std::string &srcDir, const std::string &outDir);

}  // namespace zekgen
