/*
 * Holds the vertex and pixel shader records, the shaders with their per-bucket material arrays,
 * and the tables of shader names and vertex layouts. CreateBuiltInShaders puts records into the
 * renderer's lists first and then has the renderer create shaders that refer to them by name. For
 * a bucket, RegisterMaterial reserves room, AddBucketMaterial fills the array and
 * ClearBucketMaterials empties it while keeping the memory. The arrays point to materials without
 * freeing them. Vertex declarations sit in one constant table whose order fixes their ids.
 */
#include "engine/scene/shader.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"

VertexShaderRecord::VertexShaderRecord(const char *n, const char *d, uint32_t f, uint32_t c)
    : shaderClass(0), constants(c), declaration(0), code(nullptr), fvf(f) {
  // A null name or description becomes an empty string, so the name lookups have text to compare.
  SafeCopy(name, n ? n : "");
  SafeCopy(desc, d ? d : "");
}

PixelShaderRecord::PixelShaderRecord(const char *n, const char *d, int count, uint32_t c)
    : shaderClass(0), samplerCount(0), code(nullptr), lerpStage(-1), constants(c) {
  SafeCopy(name, n ? n : "");
  SafeCopy(desc, d ? d : "");
  memset(samplers, 0, sizeof samplers);
  // All slots get these defaults, not just the first count; CreateBuiltInShaders later overrides
  // mapType and blendOp of slot 0 in its default record.
  for (int i = 0; i < SHADER_MAX_SAMPLERS; i++) {
    samplers[i].stage = i;
    samplers[i].filtering = 1;
    samplers[i].mapType = 1;
    samplers[i].blendOp = 0x04040404u;
  }
  // A negative count leaves 0 and a large one is cut, so samplerCount stays a valid bound for
  // samplers.
  if (count > 0) samplerCount = count > SHADER_MAX_SAMPLERS ? SHADER_MAX_SAMPLERS : count;
}

Shader::Shader(const char *n, int c, const char *d, const char *longText)
    : longDesc(longText ? longText : ""), shaderClass(c), passCount(0), id(-1), isPublic(0), fadeRegistered(0) {
  SafeCopy(name, n ? n : "");
  // Only the letters a to z change, whatever the locale: "l0bumpt0" is stored as "L0BUMPT0".
  for (char *p = name; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
  SafeCopy(desc, d ? d : "");
  memset(vertexPasses, 0, sizeof vertexPasses);
  memset(pixelPasses, 0, sizeof pixelPasses);
  downgrade[0] = upgrade[0] = '\0';
  memset(bucketMaterialCount, 0, sizeof bucketMaterialCount);
  // Null arrays with zero capacity are a valid start: realloc then acts as malloc, and free
  // accepts null.
  memset(bucketMaterials, 0, sizeof bucketMaterials);
  memset(countedInBucket, 0, sizeof countedInBucket);
  memset(inBucket, 0, sizeof inBucket);
  memset(bucketMaterialUsed, 0, sizeof bucketMaterialUsed);
  memset(bucketMaterialCapacity, 0, sizeof bucketMaterialCapacity);
}

Shader::~Shader() {
  for (Material **&list : bucketMaterials) {
    free(list);
    list = nullptr;
  }
}

VertexShaderRecord *Shader::GetPassVertexShader(int pass) {
  // passCount may be below the array size, so both limits are tested. A pass within range still
  // gives null if no record was set for it.
  if (pass < 0 || pass >= SHADER_MAX_PASSES || pass >= passCount) return nullptr;
  return vertexPasses[pass];
}

PixelShaderRecord *Shader::GetPassPixelShader(int pass) {
  if (pass < 0 || pass >= SHADER_MAX_PASSES || pass >= passCount) return nullptr;
  return pixelPasses[pass];
}

int Shader::GetDrawPasses(Scene *scene, int, int *lastPass) {
  const bool omni = scene && scene->lights[LIGHT_LIST_OMNI].Count() > 0;
  // Passes after the first are drawn only when the scene has omni lights. With passCount 3 that
  // gives 3 passes and a last index of 2; without such lights it gives 1 and 0. A shader without
  // passes still reports 1, so the last index is never negative.
  const int count = omni && passCount > 0 ? passCount : 1;
  if (lastPass) *lastPass = count - 1;
  return count;
}

// Makes the bucket's material array hold at least n entries (the filled ones kept).
static bool GrowMaterials(Shader *shader, int bucket, int n) {
  if (n <= shader->bucketMaterialCapacity[bucket]) return true;
  // The result goes to a temporary because a failed realloc returns null and leaves the old block
  // valid; storing it directly would lose that block.
  Material **bigger = static_cast<Material **>(realloc(shader->bucketMaterials[bucket], sizeof(Material *) * (size_t)n));
  if (!bigger) return false;
  shader->bucketMaterials[bucket] = bigger;
  shader->bucketMaterialCapacity[bucket] = n;
  return true;
}

bool Shader::RegisterMaterial(Material *material, int bucket) {
  if (!material || bucket < 0 || bucket >= SHADER_BUCKETS) return false;
  // The flag belongs to the material, not to the bucket, so a material is counted once overall. A
  // repeat call with another bucket returns true and reserves nothing there.
  if (material->shaderRegistered) return true;
  material->shaderRegistered = 1;
  bucketMaterialCount[bucket]++;
  return GrowMaterials(this, bucket, bucketMaterialCount[bucket]);
}

bool Shader::AddBucketMaterial(Material *material, int bucket) {
  if (!material || bucket < 0 || bucket >= SHADER_BUCKETS) return false;
  int &used = bucketMaterialUsed[bucket];
  // When more materials arrive than were reserved, the capacity doubles, say from 5 to 10, or
  // starts at 8. Duplicates are not looked for here.
  if (used >= bucketMaterialCapacity[bucket] &&
      !GrowMaterials(this, bucket, bucketMaterialCapacity[bucket] > 0 ? bucketMaterialCapacity[bucket] * 2 : 8))
    return false;
  bucketMaterials[bucket][used++] = material;
  return true;
}

void Shader::ClearBucketMaterials(int bucket) {
  if (bucket < 0 || bucket >= SHADER_BUCKETS) return;
  // Writes through every listed pointer, so it must run before any of those materials is freed.
  // The capacity and the registered count stay for the next fill.
  for (int i = 0; i < bucketMaterialUsed[bucket]; i++) {
    Material *m = bucketMaterials[bucket][i];
    m->drawCount = 0;
    m->inBucket = 0;
  }
  bucketMaterialUsed[bucket] = 0;
  inBucket[bucket] = 0;
}

// Older mesh files name shaders by these ids.
static const struct {
  // Order matters, since both lookups take the first match: N000 and R000 both stand for
  // L0NOLIGHTING, and the way back from that name gives N000.
  const char *id;
  const char *name;
} shortIds[] = {
    {"S000", "L0SCREENT0"},        {"N000", "L0NOLIGHTING"},          {"N001", "L1USEVERTEXONLY"},
    {"N002", "L2USEVERTEXPIXEL"},  {"N004", "L0NONDIRECTIONALT0"},    {"R000", "L0NOLIGHTING"},
    {"R001", "L0SPECULART0"},      {"R002", "L0CMAPT0"},              {"R003", "L0BUMPT0"},
    {"N005", "L0SHADOWDRAW"},      {"N006", "L0SHADOWDRAWTEX"},       {"N007", "L0SHADOWPROJECT"},
    {"N008", "L0SHADOWPROJECTTEX"}, {"N010", "L1SHADOWDRAW"},         {"N011", "L1SHADOWDRAWTEX"},
    {"N012", "L1SHADOWPROJECT"},   {"N013", "L1SHADOWPROJECTTEX"},    {"N020", "L1NOLIGHTINGT0"},
    {"P000", "L1DIFFUSET0"},       {"P001", "L1DIFFUSET0T1"},         {"P002", "L1DIFFUSET0XT1"},
    {"P003", "L1DIFFUSET0T1T2"},   {"P004", "L1DIFFUSET0T1XT2"},      {"P005", "L1DIFFUSET0XT1T2"},
    {"P006", "L1DIFFUSET0XT1XT2"}, {"P007", "L1DIFFUSET0T1T2T3"},     {"P008", "L1DIFFUSET0T1XT2T3"},
    {"P009", "L1DIFFUSET0XT1T2T3"}, {"P010", "L1DIFFUSET0XT1XT2T3"},  {"P011", "L1DIFFUSET0T1T2XT3"},
    {"P012", "L1DIFFUSET0T1XT2XT3"}, {"P013", "L1DIFFUSET0XT1T2XT3"}, {"P014", "L1DIFFUSET0XT1XT2XT3"},
    {"P100", "L1SPECULART0"},      {"P101", "L1SPECULART0T1"},        {"P102", "L1SPECULART0XT1"},
    {"P110", "L1SPECULARMAPT0"},   {"P115", "L1SPECIALROADT0"},       {"P120", "L1CMAPT0"},
    {"P121", "L1CMAPT0T1"},        {"P122", "L1CMAPT0XT1"},           {"P123", "L1CMAPADDALPHAREFLECTT0"},
    {"P124", "L1CMAPLERPALPHAREFLECTT0"}, {"P130", "L1BUMPT0"},       {"P131", "L1BUMPT0T1"},
    {"P132", "L1BUMPT0XT1"},       {"P140", "L1BUMPCMAPT0"},          {"P150", "L1CMAPSPECT0"},
    {"P151", "L1CMAPSPECMAPT0"},   {"P152", "L1CMAPSPECADDT0"},       {"P161", "L1BUMPSPECMAPT0"},
};

const char *ShortShaderIdName(const char *id) {
  if (!id) return nullptr;
  for (const auto &s : shortIds)
    if (CompareNoCase(s.id, id) == 0) return s.name;
  return nullptr;
}

const char *ShaderShortId(const char *shaderName) {
  if (!shaderName) return nullptr;
  for (const auto &s : shortIds)
    if (CompareNoCase(s.name, shaderName) == 0) return s.id;
  return nullptr;
}

VertexShaderRecord *FindVertexShaderRecord(Renderer *r, const char *name) {
  if (!r || !name) return nullptr;
  for (PtrListNode *n = r->vertexShaders.head; n; n = n->next) {
    VertexShaderRecord *v = static_cast<VertexShaderRecord *>(n->item);
    if (CompareNoCase(v->name, name) == 0) return v;
  }
  return nullptr;
}

// Pixel records have their own list, so a "default" here does not clash with the vertex record of
// that name.
PixelShaderRecord *FindPixelShaderRecord(Renderer *r, const char *name) {
  if (!r || !name) return nullptr;
  for (PtrListNode *n = r->pixelShaders.head; n; n = n->next) {
    PixelShaderRecord *p = static_cast<PixelShaderRecord *>(n->item);
    if (CompareNoCase(p->name, name) == 0) return p;
  }
  return nullptr;
}

int CreateBuiltInShaders(Renderer *r) {
  r->ClearBucketLists();

  VertexShaderRecord *screen = new VertexShaderRecord("fvf_screenT0", "Screen space", FVF_SCREEN_T0, 0);
  r->vertexShaders.Append(screen, true);
  VertexShaderRecord *level0 = new VertexShaderRecord("default", "Level 0 default", FVF_DEFAULT, 3);
  r->vertexShaders.Append(level0, true);

  PixelShaderRecord *stages = new PixelShaderRecord("default", "Level 0 default", 1, PSCONST_LIGHTING);
  stages->samplers[0].mapType = 1;  // DIFFUSEMAP
  stages->samplers[0].blendOp = 3;  // MULTIPLY
  r->pixelShaders.Append(stages, true);
  // A count of 0 leaves the record without samplers; the level 1 and level 2 shaders below use it.
  r->pixelShaders.Append(new PixelShaderRecord("none", "Level 1/2 default", 0, 0), true);

  static const struct {
    const char *name;
    int shaderClass;
    const char *desc;
    const char *vertex;
    const char *pixel;
    const char *longDesc;
    int isPublic;
    const char *failure;
  } builtIn[] = {
      {"L0SCREENT0", SHADER_CLASS_SCREEN, "Screen space", "fvf_screenT0", "default", "Screen space shader", 0,
       "Error creating screen space shader"},
      {"L0NOLIGHTING", SHADER_CLASS_LEVEL0, "Default", "default", "default", "Level 0 multitexture - one texture.", 1,
       "Error creating level 0 default shader"},
      {"L1USEVERTEXONLY", SHADER_CLASS_LEVEL1, "Default", "default", "none", "Default to Level 0.", 1,
       "Error creating level 1 default shader"},
      {"L2USEVERTEXPIXEL", SHADER_CLASS_LEVEL2, "Default", "default", "none", "Default to Level 1.", 1,
       "Error creating level 2 default shader"},
  };
  for (const auto &b : builtIn) {
    // The first failure ends the loop and is reported; shaders created before it are not undone
    // here.
    if (!r->CreateShader(b.name, b.shaderClass, b.desc, b.vertex, b.pixel, b.longDesc, b.isPublic)) {
      SetEngineError(ENGINE_FAILURE, "%s", b.failure);
      ReportEngineError();
      return ENGINE_FAILURE;
    }
  }
  return 0;
}

void ResetShaderRegistrations(Renderer *r) {
  if (!r) return;
  // Clears the fade flag alone: material registrations and bucket counts are kept.
  for (PtrListNode *n = r->shaders.head; n; n = n->next) static_cast<Shader *>(n->item)->fadeRegistered = 0;
}

// ---------------------------------------------------------------------------------------------
// Vertex declarations

#define EL(offset, type, usage, index) {offset, type, usage, index}
// Offsets are in bytes. Two three-float vectors and two four-byte colours make 32, where the next
// element of a plain layout starts.
#define COMMON_HEAD EL(0, DECL_FLOAT3, DECL_POSITION, 0), EL(12, DECL_FLOAT3, DECL_NORMAL, 0), \
                    EL(24, DECL_COLOUR, DECL_COLOURUSE, 0), EL(28, DECL_COLOUR, DECL_COLOURUSE, 1)
// Four float pairs take 32 bytes, so UV4MORE, which continues with sets 4 to 7, starts 32 after
// this one.
#define UV4(at) EL(at, DECL_FLOAT2, DECL_TEXCOORD, 0), EL(at + 8, DECL_FLOAT2, DECL_TEXCOORD, 1), \
                EL(at + 16, DECL_FLOAT2, DECL_TEXCOORD, 2), EL(at + 24, DECL_FLOAT2, DECL_TEXCOORD, 3)
#define UV4MORE(at) EL(at, DECL_FLOAT2, DECL_TEXCOORD, 4), EL(at + 8, DECL_FLOAT2, DECL_TEXCOORD, 5), \
                    EL(at + 16, DECL_FLOAT2, DECL_TEXCOORD, 6), EL(at + 24, DECL_FLOAT2, DECL_TEXCOORD, 7)
// Tangent and binormal add 24 bytes to the common 32, so texture coordinates follow at 56.
#define BUMP_HEAD COMMON_HEAD, EL(32, DECL_FLOAT3, DECL_TANGENT, 0), EL(44, DECL_FLOAT3, DECL_BINORMAL, 0)
// Three float weights and four index bytes add 16, so texture coordinates follow at 48.
#define SKIN_HEAD COMMON_HEAD, EL(32, DECL_FLOAT3, DECL_BLENDWEIGHT, 0), EL(44, DECL_UBYTE4, DECL_BLENDINDICES, 0)
#define PROJ_HEAD EL(0, DECL_FLOAT3, DECL_POSITION, 0), EL(12, DECL_FLOAT2, DECL_TEXCOORD, 0)

// Each row gives a name, the vertex size in bytes, the element count and the elements, which must
// agree: PSHADEBUMPEXDECL has 56 + 32 + 32 = 120 bytes and 6 + 4 + 4 = 14 elements. A row inserted
// in the middle would shift the ids of those after it.
const VertexDeclaration vertexDeclarations[VERTEX_DECLARATIONS] = {
    {"NSHADEDECL", 64, 8, {COMMON_HEAD, UV4(32)}},
    {"SSHADEDECL", 32, 4, {COMMON_HEAD}},
    {"SSHADETEXDECL", 40, 5, {COMMON_HEAD, EL(32, DECL_FLOAT2, DECL_TEXCOORD, 0)}},
    {"SSHADEPROJDECL", 20, 2, {PROJ_HEAD}},
    {"SSHADEPROJTEXDECL", 20, 2, {PROJ_HEAD}},
    {"GSHADEDECL", 64, 8, {COMMON_HEAD, UV4(32)}},
    {"PSHADEDECL", 64, 8, {COMMON_HEAD, UV4(32)}},
    {"PSHADEEXDECL", 96, 12, {COMMON_HEAD, UV4(32), UV4MORE(64)}},
    {"PSHADEBUMPDECL", 88, 10, {BUMP_HEAD, UV4(56)}},
    {"PSHADEBUMPEXDECL", 120, 14, {BUMP_HEAD, UV4(56), UV4MORE(88)}},
    {"ASHADEDECL", 80, 10, {SKIN_HEAD, UV4(48)}},
    {"ASHADEEXDECL", 112, 14, {SKIN_HEAD, UV4(48), UV4MORE(80)}},
};

#undef EL
#undef COMMON_HEAD
#undef UV4
#undef UV4MORE
#undef BUMP_HEAD
#undef SKIN_HEAD
#undef PROJ_HEAD

const VertexDeclaration *FindVertexDeclarationByName(const char *name) {
  if (!name) return nullptr;
  for (const VertexDeclaration &d : vertexDeclarations)
    if (CompareNoCase(d.name, name) == 0) return &d;
  return nullptr;
}

// Compares addresses, not contents, so a copy gives 0, as null does. Rows with equal layouts, such
// as SSHADEPROJDECL and SSHADEPROJTEXDECL, keep separate ids.
int VertexDeclarationId(const VertexDeclaration *declaration) {
  for (int i = 0; i < VERTEX_DECLARATIONS; i++)
    if (declaration == &vertexDeclarations[i]) return i + 1;
  return 0;
}

// Reverses VertexDeclarationId: 1 is the first row, and 0 or an id past the table gives null.
const VertexDeclaration *VertexDeclarationById(int id) {
  return id >= 1 && id <= VERTEX_DECLARATIONS ? &vertexDeclarations[id - 1] : nullptr;
}
