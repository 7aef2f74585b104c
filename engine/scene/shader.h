// Shader records of the renderer's shader table: vertex shaders, pixel shaders with their
// samplers, and the named shaders that pair them pass by pass. The renderer owns three lists
// of them; these are the records and the helpers every renderer shares (the four built-in
// shaders, the short ids of older mesh files, name lookup).
#pragma once
#include <cstdint>

#include "engine/str.h"

class Renderer;
struct Material;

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

  Shader(const char *name, int shaderClass, const char *desc, const char *longDesc);
  ~Shader();
  Shader(const Shader &) = delete;
  Shader &operator=(const Shader &) = delete;

  // The pass's records; null outside 0..7 or past the passes.
  VertexShaderRecord *GetPassVertexShader(int pass);
  PixelShaderRecord *GetPassPixelShader(int pass);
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
