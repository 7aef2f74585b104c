// Shader records of the renderer's shader table: vertex shaders, pixel shaders with their
// samplers, and the named shaders that pair them pass by pass. The renderer owns three lists
// of them; these are the records and the helpers every renderer shares (the four built-in
// shaders, the short ids of older mesh files, name lookup).
#pragma once
#include <cstdint>

#include "engine/str.h"

class Renderer;
struct Material;
struct Scene;

enum {
  SHADER_NAME_SIZE = 64,
  SHADER_MAX_PASSES = 8,
  SHADER_MAX_SAMPLERS = 8,
  SHADER_BUCKETS = 6,
};

// Shader classes by the hardware they need.
enum { SHADER_CLASS_SCREEN = 0, SHADER_CLASS_LEVEL0 = 1, SHADER_CLASS_LEVEL1 = 2, SHADER_CLASS_LEVEL2 = 3 };

// Vertex shader constant words and pixel shader constant words.
enum : uint32_t {
  VSCONST_VIEWPROJ = 0x1, VSCONST_WORLD = 0x2, VSCONST_MATLIGHT = 0x4, VSCONST_DEFAULT = 0x7,
  PSCONST_LIGHTING = 0x10000,
};

// Fixed-function vertex formats of the built-in vertex shaders.
enum : uint32_t { FVF_SCREEN_T0 = 324, FVF_DEFAULT = 1234 };

struct VertexShaderRecord {
  char name[SHADER_NAME_SIZE];
  char desc[SHADER_NAME_SIZE];
  int32_t shaderClass;
  uint32_t constants;    // VSCONST_* words
  int32_t declaration;   // a declaration id, 0 for a fixed-function format
  void *code;            // compiled code; none in the base renderer
  uint32_t fvf;

  VertexShaderRecord(const char *name, const char *desc, uint32_t fvf, uint32_t constants);
};

// One texture stage of a pixel shader.
struct ShaderSampler {
  int32_t stage;
  int32_t addressU, addressV, addressW;  // 0 wrap, 1 clamp, 2 mirror
  uint8_t filtering;   // on
  uint8_t trilinear;   // off
  uint8_t lerpByte;    // 1 for the cube-map blend stage
  uint32_t mapType;    // 1 by default
  uint32_t blendOp;    // 0x04040404 until a stage state says otherwise
};

struct PixelShaderRecord {
  char name[SHADER_NAME_SIZE];
  char desc[SHADER_NAME_SIZE];
  int32_t shaderClass;
  int32_t samplerCount;
  ShaderSampler samplers[SHADER_MAX_SAMPLERS];
  void *code;
  int32_t lerpStage;
  uint32_t constants;  // PSCONST_* words

  PixelShaderRecord(const char *name, const char *desc, int samplerCount, uint32_t constants);
};

struct Shader {
  char name[SHADER_NAME_SIZE];  // upper-cased
  char desc[SHADER_NAME_SIZE];
  DynString longDesc;
  int32_t shaderClass;
  int32_t passCount;
  int32_t id;  // position in the renderer's shader list
  VertexShaderRecord *vertexPasses[SHADER_MAX_PASSES];  // not owned
  PixelShaderRecord *pixelPasses[SHADER_MAX_PASSES];    // not owned
  char downgrade[SHADER_NAME_SIZE];
  char upgrade[SHADER_NAME_SIZE];
  uint8_t isPublic;
  int32_t bucketMaterialCount[SHADER_BUCKETS];
  Material **bucketMaterials[SHADER_BUCKETS];  // owned arrays
  uint8_t countedInBucket[SHADER_BUCKETS];
  uint8_t fadeRegistered;
  // This frame's share of the render buckets: whether the shader holds a slot in the bucket,
  // how many of the bucket's material array are filled, and how many the array holds.
  uint8_t inBucket[SHADER_BUCKETS];
  int32_t bucketMaterialUsed[SHADER_BUCKETS];
  int32_t bucketMaterialCapacity[SHADER_BUCKETS];

  Shader(const char *name, int shaderClass, const char *desc, const char *longDesc);
  ~Shader();
  Shader(const Shader &) = delete;
  Shader &operator=(const Shader &) = delete;

  // The pass's records; null outside 0..7 or past the passes.
  VertexShaderRecord *GetPassVertexShader(int pass);
  PixelShaderRecord *GetPassPixelShader(int pass);
  // The passes drawn for the scene: all of them when it has an omni light, else the first
  // only. The count, and the last pass index in *lastPass.
  int GetDrawPasses(Scene *scene, int unused, int *lastPass);
  // Counts the material in the bucket (its array made anew for the new count), unless the
  // material is registered with a shader already; false for a bucket outside 0..5.
  bool RegisterMaterial(Material *material, int bucket);
  // This frame's slot for the material in the bucket (the array grown when full); false when
  // memory runs out or the bucket is outside 0..5.
  bool AddBucketMaterial(Material *material, int bucket);
  // Forgets this frame's materials of the bucket (their sections and marks too).
  void ClearBucketMaterials(int bucket);
};

// The shader name a four-character id of older mesh files stands for (any case), or null.
const char *ShortShaderIdName(const char *id);
// The first four-character id that stands for the shader name (any case), or null.
const char *ShaderShortId(const char *shaderName);

// The records of the renderer's lists by name (without regard to case), or null.
VertexShaderRecord *FindVertexShaderRecord(Renderer *r, const char *name);
PixelShaderRecord *FindPixelShaderRecord(Renderer *r, const char *name);

// Builds the built-in vertex and pixel shader records and the four built-in shaders
// "L0SCREENT0", "L0NOLIGHTING", "L1USEVERTEXONLY" and "L2USEVERTEXPIXEL"; 0, or -1 with the
// engine's last error.
int CreateBuiltInShaders(Renderer *r);

// Forgets every shader's fade-material registration (when the last scene goes).
void ResetShaderRegistrations(Renderer *r);

// The twelve named vertex declarations of the shader files' VERTEXDECL (stream 0 element
// lists). A shader record keeps a declaration as its id: the position in this table plus one,
// 0 for a fixed-function format. The device renderer creates device objects from the lists.
enum { VERTEX_DECLARATIONS = 12, VERTEX_DECL_MAX_ELEMENTS = 14 };
enum {
  DECL_FLOAT2 = 1, DECL_FLOAT3 = 2, DECL_COLOUR = 4, DECL_UBYTE4 = 5,  // element types
};
enum {
  DECL_POSITION = 0, DECL_BLENDWEIGHT = 1, DECL_BLENDINDICES = 2, DECL_NORMAL = 3, DECL_TEXCOORD = 5,
  DECL_TANGENT = 6, DECL_BINORMAL = 7, DECL_COLOURUSE = 10,  // element usages
};
struct VertexElement {
  uint8_t offset;
  uint8_t type;
  uint8_t usage;
  uint8_t usageIndex;
};
struct VertexDeclaration {
  const char *name;
  int32_t vertexSize;
  int32_t elementCount;
  VertexElement elements[VERTEX_DECL_MAX_ELEMENTS];
};
extern const VertexDeclaration vertexDeclarations[VERTEX_DECLARATIONS];
// The declaration of that name (without regard to case), or null; its id (1..12) or 0.
const VertexDeclaration *FindVertexDeclarationByName(const char *name);
int VertexDeclarationId(const VertexDeclaration *declaration);
const VertexDeclaration *VertexDeclarationById(int id);
