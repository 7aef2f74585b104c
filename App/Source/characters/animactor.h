// Actors of the animation kit: a skeleton of nodes with their bind pose, the meshes the nodes
// carry and their skinning, the actor's motion system and controllers, and its placement.
// An actor is updated once per frame: the motions advance and, with deform, the nodes take
// the blended pose, the controllers run and the meshes are skinned on the processor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "characters/animmath.h"
#include "characters/skeletalmotion.h"

namespace ktrn {

class AnimController;

struct AnimSubMesh {
  int materialId;
  int uvSetCount;
  int firstVertex, vertexCount;
  int firstIndex, indexCount;
};

struct AnimInfluence {
  int node;
  float weight;
};

// The mesh of one node. Positions and normals are in that node's space as loaded; the deformed
// positions are in the actor's space.
struct AnimMesh {
  int node = -1;
  int orgVertexCount = 0;
  int uvSetCount = 0;
  bool collision = false;
  std::vector<AnimSubMesh> subMeshes;
  std::vector<Vector3> positions, normals;
  std::vector<float> uvs;       // uvSetCount pairs per vertex
  std::vector<int> orgVertices;  // the modelled vertex of each vertex
  std::vector<int> indices;      // counted across the sub-meshes

  // Skinning, per org vertex: influences[influenceStart[v] .. influenceStart[v + 1]).
  bool skinned = false;
  std::vector<int> influenceStart;
  std::vector<AnimInfluence> influences;

  std::vector<Vector3> bindPositions;  // actor space in the bind pose (set when the actor loads)
  std::vector<float> deformed;         // three floats per vertex, actor space, after a deform

  int VertexCount() const { return (int)positions.size(); }
};

// What the files keep for their node: read and checked, not used by the kit.
struct AnimNodeLimits {
  Vector3 translateMin, translateMax, rotateMin, rotateMax, scaleMin, scaleMax;
  uint8_t flags[9];
};
struct AnimPhysics {
  float sphereRadius, cylinderRadius, cylinderHeight;
  float box[3];
  float mass;
  int type;  // 0 box, 1 sphere, 2 cylinder
};

struct AnimNode {
  std::string name;
  std::string parentName;  // as read; resolved once the file is read
  int id = 0;              // the node's number in file order
  int parent = -1;
  std::vector<int> children;
  Vector3 bindPosition{0, 0, 0};
  AnimQuat bindRotation{0, 0, 0, 1};
  Vector3 bindScale{1, 1, 1};
  AnimQuat scaleRotation{0, 0, 0, 1};  // kept, not applied
  Vector3 shear{0, 0, 0};              // kept, not applied
  AnimMatrix local, world, inverseBind;
  int mesh = -1;  // index into the actor's meshes
  int orderIndex = 0;  // place in the actor's update order; the nodes below follow up to subtreeEnd
  int subtreeEnd = 0;
  bool hasLimits = false;
  AnimNodeLimits limits;
  bool hasPhysics = false;
  AnimPhysics physics;
};

struct AnimMaterialLayer {
  std::string texture;
  int mapType;  // the kit's code
  float amount;
  float uOffset, vOffset, uTiling, vTiling, rotation;
};
struct AnimMaterial {
  std::string name, shader;
  float ambient[3], diffuse[3], specular[3], emissive[3];
  float shine, shineStrength, opacity, refraction;
  bool doubleSided, wireframe;
  std::vector<AnimMaterialLayer> layers;
};
struct AnimEffectMaterial {
  std::string name, effect;
  std::vector<std::pair<std::string, int>> intParams;
  std::vector<std::pair<std::string, float>> floatParams;
  std::vector<std::pair<std::string, std::vector<float>>> colourParams;
  std::vector<std::pair<std::string, std::string>> bitmapParams;
};
struct AnimExpressionDeform {
  std::string node;
  std::vector<Vector3> positionDeltas, normalDeltas;
  std::vector<int> vertices;
};
struct AnimExpressionTransform {
  std::string node;
  Vector3 position;
  AnimQuat rotation;
  Vector3 scale;
};
struct AnimExpressionPart {
  std::string name;
  float rangeMin, rangeMax;
  int lod;
  bool phoneme;
  std::vector<AnimExpressionDeform> deforms;
  std::vector<AnimExpressionTransform> transforms;
  std::vector<int> phonemeSets;
};

enum { REPOSITION_POSITION = 0x1, REPOSITION_ROTATION = 0x10, REPOSITION_SCALE = 0x100 };

class AnimActor {
public:
  AnimActor();
  ~AnimActor();  // deletes the controllers and every motion instance
  AnimActor(const AnimActor &) = delete;
  AnimActor &operator=(const AnimActor &) = delete;

  std::string name;
  std::vector<AnimNode> nodes;  // file order; a node's id is its index
  std::vector<int> updateOrder;  // depth first, parents before children
  std::vector<AnimMesh> meshes;
  std::vector<AnimMaterial> materials;
  std::vector<AnimEffectMaterial> effectMaterials;
  std::vector<AnimExpressionPart> expressionParts;
  MotionSystem motionSystem;
  std::vector<AnimController *> controllers;  // run in the order added
  int currentLod = 0;
  int lodCount = 1;
  AnimNode *repositionNode = nullptr;
  int repositionMask = 0;
  Vector3 position{0, 0, 0};
  AnimQuat rotation{0, 0, 0, 1};
  Vector3 scale{1, 1, 1};
  int multiplicationOrder = 1;  // 0 scale first, 1 rotation first, 2 the transform is left alone
  AnimMatrix transform;         // the actor's placement, built from position, rotation and scale
  Vector3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};  // actor space, of the bind pose

  AnimNode *FindNode(const char *nodeName);  // exact name
  AnimNode *FindNodeById(int id);
  // The node's world matrix becomes the matrix; its local matrix follows from its parent and
  // the world matrices of the nodes below it follow it.
  void SetNodeWorldMatrix(AnimNode *node, const AnimMatrix &matrix);

  // Motions advance by dt; with deform the nodes take the blended pose, the enabled
  // controllers run in order and the meshes are deformed.
  void Update(float dt, bool deform, int unused = 0);

  MotionInstance *PlayMotion(SkeletalMotion *motion, const PlaybackInfo *info = nullptr) {
    return motionSystem.PlayMotion(this, motion, info);
  }
  void StopMotion(MotionInstance *instance, float fadeTime);  // ignores instances it has not started

  void AddController(AnimController *controller);  // the actor owns it
  void RemoveAllControllers(bool deleteThem);

  // The skinned mesh of the node, or null.
  AnimMesh *GetSkinnedMesh(AnimNode *node);

  // Once loaded: resolves the parents by name (messages through log), computes the world
  // matrices of the bind pose, every node's inverse bind matrix, the meshes' bind positions and
  // the bounds. Gives the texts of what could not be resolved.
  void FinishLoading(std::vector<std::string> &messages, const std::string &repositionName, int repositionMaskRead,
                     bool hasReposition);

  // Node world matrices from the local ones, in update order.
  void UpdateWorldMatrices();
  // The deformed positions of every mesh from the current world matrices.
  void DeformMeshes();
  void BuildTransform();

private:
  std::vector<AnimMatrix> skinMatrices;  // per node: inverse bind x world, for the deform
  struct PoseSample {
    Vector3 position;
    AnimQuat rotation;
    Vector3 scale;
  };
  std::vector<PoseSample> pose;  // scratch of the blend

  void BlendPose();
  void Reposition();
  void ApplyInstance(const MotionInstance *mi);
  void AddTravel(const MotionPart &part, float from, float to, float w);
};

}  // namespace ktrn
