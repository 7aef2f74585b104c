// Materials: how a mesh section is drawn (colours, blend, a shader name per level and a run of
// texture stages per level), the texture stages themselves, and material libraries. Every mesh
// file carries a library; its materials are merged by name into the one global library
// `materials`, so all sections that name a material share one record. The fade material
// "GHOSTHOOK" lives outside every library for the engine's life.
//
// A material keeps flag MATERIAL_TEXTURES_PENDING until the first mesh bound to it loads its
// stages' textures (Material::LoadTextures, engine/scene/texturestage.cpp).
#pragma once
#include <cstdint>

#include "engine/list.h"
#include "engine/scene/stagestate.h"

struct FileBlock;
struct Texture;
struct Surface;
struct VideoStream;
struct ReflectionMapper;
struct MeshSection;
struct Scene;
struct Light;

// Material::flags
enum : uint32_t {
  MATERIAL_REGISTERED = 0x1,         // held by a library
  MATERIAL_TEXTURES_PENDING = 0x2,   // textures not loaded yet
  MATERIAL_BLENDED = 0x20,           // the blend pair is not ONE, ZERO
  MATERIAL_RENDER_0x40 = 0x40,       // adds render flag 0x400 when bound
  MATERIAL_BUCKET_0x100 = 0x100,     // chooses the render bucket with 0x20 and 0x10000
  MATERIAL_TAGGED = 0x200,           // stages need their own textures; the name carries a tag
  MATERIAL_RENDER_0x800 = 0x800,     // adds render flag 0x4 when bound
  MATERIAL_STAGE_MARK = 0x4000,      // a stage has stage flag 0x200
  MATERIAL_SPECIAL_BLEND = 0x10000,
  MATERIAL_SPECIAL_DRAW = 0x20000,   // team windows
  MATERIAL_GHOST = 0x40000,          // diffuse alpha scaled by the fade material's
  MATERIAL_BUCKET_MASK = 0x10120,
  MATERIAL_NEW_FLAGS = 0x48900002u,  // what a new material starts with
};

// TextureStage::flags
enum : uint32_t {
  STAGE_KEEP_SIZE = 0x1,
  STAGE_RENDER_SOURCE = 0x2,
  STAGE_MIP_COUNT = 0x4,    // mip mode 4: mipCount levels
  STAGE_MIP_CHAIN = 0x8,    // mip mode 8: a full chain
  STAGE_MIP_FILTER1 = 0x10,
  STAGE_MIP_FILTER2 = 0x20,
  STAGE_COLOUR_KEY = 0x80,  // alpha testing (render flag 0x1) when bound
  STAGE_OWN_TEXTURE = 0x100,
  STAGE_MARK = 0x200,
  STAGE_RENDER_TARGET = 0x4000,
  STAGE_KEEP_FORMAT = 0x8000,
  STAGE_FRAME_DUE = 0x10000,
  STAGE_VIDEO = 0x40000,
};

// Colour selectors of the accessors.
enum { COLOUR_AMBIENT = 1, COLOUR_DIFFUSE = 2, COLOUR_SPECULAR = 3, COLOUR_EMISSIVE = 4 };

// Blend factors.
enum {
  BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4, BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6, BLEND_DSTALPHA = 7, BLEND_INVDSTALPHA = 8, BLEND_DSTCOLOR = 9, BLEND_INVDSTCOLOR = 10,
};

// Stage map types and blend operations.
enum {
  MAP_DIFFUSE = 1, MAP_SPECULAR = 2, MAP_OPACITY = 3, MAP_BUMP = 5, MAP_SPECULARPOWER = 9, MAP_SPHERE = 10,
  MAP_CUBE = 11, MAP_REFLECTION = 13, MAP_NORMALIZER = 14, MAP_COMPUTATIONAL = 15, MAP_NONE = 99,
};
enum {
  STAGEOP_DEFAULT = 0, STAGEOP_REPLACE = 1, STAGEOP_ADD = 2, STAGEOP_MULTIPLY = 3, STAGEOP_SHADER = 4,
  STAGEOP_LERP = 5, STAGEOP_DIFFUSE = 6, STAGEOP_BLEND = 7, STAGEOP_MULTIPLYADD = 9,
};
enum { ANIM_CYCLE = 1, ANIM_ONESHOT, ANIM_PENDULUM, ANIM_TRANSIENT, ANIM_RANDOM, ANIM_MANUAL, ANIM_VIDEO };

enum {
  MATERIAL_NAME_SIZE = 64,
  MATERIAL_MAX_STAGES = 16,
  MATERIAL_LEVELS = 3,
  MATERIAL_LEVEL_RECORDS = 8,
  MATERIAL_LEVEL_RECORD_SIZE = 24,
  MATERIAL_SPARE_SIZE = 32,
  SHORT_SHADER_ID_SIZE = 4,
  MATERIAL_TAG_SIZE = 4,
};


struct TextureStage {
  uint32_t flags;
  int32_t frameCount;  // 1 for a still texture
  int32_t mipCount;
  char name[MATERIAL_NAME_SIZE];
  int32_t *frameTable;  // owned; null when absent
  int32_t frameTableLength;
  uint32_t animType;   // low four bits: ANIM_*
  float frameTime;     // seconds per frame (0 when the file gave no positive rate)
  float clock;
  uint32_t mapType;
  uint32_t blendOp;
  float factor;          // 100 by default
  uint32_t factorColour;  // the factor as four equal bytes
  uint32_t fileWords[2];  // two words carried from the file
  uint32_t colourKey;
  uint32_t alphaRef;
  uint8_t filtering;  // 1
  uint8_t lerp;       // 0
  float lodBias;
  int32_t mipFilter;
  int32_t addressU, addressV, addressW;
  int32_t transformFlag;  // 1
  float transform[16];    // identity
  Texture *texture;
  VideoStream *video;
  StageState states;  // the stage's colour and alpha recipe (records only)

  TextureStage();
  ~TextureStage();
  TextureStage(const TextureStage &) = delete;
  TextureStage &operator=(const TextureStage &) = delete;

  // Copies the name (at most 63 characters) and ORs the flags.
  void SetName(const char *text, uint32_t addFlags);
  // Mode 8: full chain (a count of 0 or less becomes -1); mode 4: that many levels; else 1.
  void SetMipMode(int mode, int count);
  // 0..3: alpha reference 191, 127, 63 or 1; other values leave it.
  void SetAlphaRef(int level);
  // Copies the table (length 0 or a null array frees it).
  void SetFrameTable(const int32_t *table, int length);
  // The stage's colour and alpha modes from its map type and blend operation.
  void SetModesFromType();
  // The texture factor as an A8R8G8B8 colour: every byte the factor times 255, kept in 0..255.
  void UpdateFactorColour();

  // Finds or loads the stage's texture (one more reference): SPECPOWER and CUBENORMALIZER
  // stages make theirs; file stages try NAME.DDS, then the name's own extension (".BMP" when
  // it has none), frames numbered "%s%.2d%s"; stages with STAGE_OWN_TEXTURE load a copy named
  // with the material's tag. 0, or -1 "Error loading texture %s for material %s" (reported
  // when report is set); no texture is kept on failure.
  int Load(const char *materialName, const char *materialTag, float specularPower, bool report);
  // Drops the stage's reference to its texture; unless keepTable the frame table goes too.
  void ReleaseTexture(bool keepTable);
  // The texture record of a frame (the first frame outside the array); null without texture.
  Texture *GetTexture(int frame);
};

// One of the three shader levels of a material.
struct MaterialLevel {
  int32_t firstStage;
  int32_t levelStages;
  char shaderName[MATERIAL_NAME_SIZE];  // a shader name or a four-character id
  uint8_t records[MATERIAL_LEVEL_RECORDS][MATERIAL_LEVEL_RECORD_SIZE];  // carried from the file
  uint32_t renderFlags;
};

struct Material {
  uint32_t flags;
  char name[MATERIAL_NAME_SIZE];
  char tag[MATERIAL_TAG_SIZE + 1];
  float diffuse[4], ambient[4], specular[4], emissive[4];  // red, green, blue, alpha 0..1
  float lighting[16];  // four registers uploaded as shader constants
  uint8_t shaderRegistered;
  uint8_t spare;
  int32_t slotCount;   // mesh sections bound to the material
  int32_t drawCount;
  MeshSection **drawList;
  int32_t drawCapacity;  // entries drawList holds
  uint8_t inBucket;      // this frame's sections are filed in a render bucket
  int32_t refCount;    // users
  Surface *surface0, *surface1;
  uint32_t srcBlend, dstBlend;
  float specularPower;
  int32_t level;  // current shader level 1..3
  int32_t stageCount;
  TextureStage *stages;  // stageCount records, owned
  MaterialLevel levels[MATERIAL_LEVELS];
  uint8_t spareBlock[MATERIAL_SPARE_SIZE];  // carried from the file
  ReflectionMapper *reflection;

  Material();  // the defaults of a new material
  ~Material();
  Material(const Material &) = delete;
  Material &operator=(const Material &) = delete;

  // Makes the stage array once: more than 16 gives -1 "Too many textures stages specified for
  // material %s", a second call -1 "Number of textures stages already set for material %s".
  int CreateStages(int count);
  TextureStage *GetStage(int index);  // null outside the array

  // Level arguments: 1..3, or 0 or 99 for the current level. Others give null / 0 / nothing.
  MaterialLevel *GetLevel(int which);
  int GetFirstStage(int which);
  int GetLevelStageCount(int which);
  void SetFirstStage(int which, int index);
  void SetLevelStageCount(int which, int count);
  const char *GetShaderName(int which);  // "" for a bad level
  void SetShaderName(int which, const char *shader);

  void SetName(const char *text);  // upper-cased, at most 63 characters
  // Red, green and blue from bytes 16-23, 8-15 and 0-7 of colour; alpha unchanged.
  void SetColour(int selector, uint32_t colour);
  void SetAlpha(int selector, int alpha);  // 0..255
  // The alpha times 255; a ghost material's diffuse alpha is scaled by the fade material's.
  int GetAlpha(int selector);
  void GetColours(int selector, float *red, float *green, float *blue);
  uint32_t GetColourValue(int selector);  // A8R8G8B8, each component times 255, truncated
  // Stores both factors; sets MATERIAL_BLENDED unless they are ONE, ZERO; never clears it.
  void SetBlend(uint32_t src, uint32_t dst);
  uint32_t GetRenderFlags(int which);
  // Level 1 sets levels 1, 2 and 3; level 2 sets 2 and 3; level 3 sets 3.
  void SetRenderFlags(uint32_t renderFlags, int which);
  void SetStageSurface(Surface *surface, int which);
  Surface *GetStageSurface(int which);
  // The mapper whose target the first cube-map stage shows from now on (that stage becomes a
  // MAP_REFLECTION render-target stage).
  void SetReflection(ReflectionMapper *mapper);

  // One more mesh section bound to the material, and one fewer.
  void AddSlot();
  void RemoveSlot();
  // Appends a section to this frame's draw list (grown to the bound slots, or further, when
  // full); false when memory runs out.
  bool AddDrawSection(MeshSection *section);
  // The lighting block's colour terms for the scene and its first directional light (either
  // may be null), the light's direction negated and the specular power.
  void UpdateLighting(Scene *scene, Light *light);
  // Writes the light's direction, negated, into the lighting block (zero without a light); in
  // the mirrored draw of a reflective section (reflected, with the 4x4 row-major matrix of the
  // scene's reflection) the direction is turned by that matrix first.
  void SetLightVector(const Light *light, bool reflected, const float *reflection);
  // Lets go of the textures when the last user goes: -2 while textures are pending or users
  // remain, else 0 (the stages dropped their textures, flags 0x3 set).
  int Release();
  // Frees the draw list and every stage with its frame table.
  void ReleaseStages();
  // Makes the four tag characters from a generator seeded with the record's address and
  // appends them to the name (cut to 59 characters first).
  void MakeTag();

  // Loads the textures of the current level's stages, once (flags 0x1 and 0x2): -1 when a
  // stage fails.
  int LoadTextures();
  // Loads another file into a stage of the current level (index relative to its first stage);
  // on failure the old name and texture stay (-1); on success the old texture loses a reference.
  int ReplaceStageTexture(int stage, const char *file);
  // The surface to bind for a stage (absolute index) when drawing the section: the first
  // frame, the reflection's target, or the frame of the section's animation step.
  Surface *GetStageTexture(MeshSection *section, int stage);
};

class MaterialLib {
public:
  PtrList list;            // Material, owned
  PtrList animatedStages;  // TextureStage with several frames, not owned

  MaterialLib();
  ~MaterialLib();
  MaterialLib(const MaterialLib &) = delete;
  MaterialLib &operator=(const MaterialLib &) = delete;

  int Count() const { return list.Count(); }
  Material *At(int index) const { return static_cast<Material *>(list.ItemAt(index)); }
  // The first material from start whose flags share no bit with excluded and whose name
  // equals material's; null when none.
  Material *Find(const Material *material, int start, uint32_t excluded) const;
  Material *FindByName(const char *name, uint32_t excluded) const;
  Material *FindByNameFrom(const char *name, int start, uint32_t excluded) const;
  int IndexOf(const Material *material) const;  // -1 when absent
  void Add(Material *material, bool owned);
  void AddAnimatedStage(TextureStage *stage);

  // Reads a library from the block's position (the layout of mesh files). Materials whose
  // name the library already holds (flags outside excluded) are dropped; the others are
  // appended. When resolved is given, it receives, for each material of the data in order,
  // the library's material that stands for it (not owned). Any read past the data fails:
  // -1 with the engine's last error; what was appended before stays.
  int ReadMaterials(FileBlock &file, bool shortShaderIds, uint32_t excluded, PtrList *resolved = nullptr);
  // A standalone material file: a 16-byte header, then a library; -1 "Error locating mesh /
  // mat file %s" when it cannot be found.
  int LoadFile(const char *path, bool shortShaderIds, uint32_t excluded);
  // With force the count is set to 1 first; when Material::Release gives 0 the material is
  // taken out of the library and deleted. Gives Release's result.
  int ReleaseMaterial(Material *material, bool force);
  // Takes every material out (deleting them with destroy) and empties the animated stages.
  void RemoveAll(bool destroy);
  // The library's material of that name, or (absent, or stageFlags with STAGE_OWN_TEXTURE) a
  // new one with one stage: DIFFUSEMAP and MULTIPLY with the texture name, else type 99. The
  // stage ORs stageFlags, the material materialFlags and 0x3. 0, or -1 for a bad name.
  int CreateMaterial(const char *materialName, Material **out, uint32_t materialFlags, uint32_t stageFlags,
                     const char *textureName);
};

// The engine's global library, and the fade material made by Engine::Init.
extern MaterialLib materials;
extern Material *ghostMaterial;

// The first material of the global library named name (upper-cased); a tagged material is
// compared without its tag. With an owner, the material must also be bound to a mesh section
// of that instance (or, when recursive, of any instance below it).
struct Instance;
Material *FindMaterial(const char *name, Instance *owner, bool recursive);

// A new default material named name (upper-cased), in no library; 0.
int CreateNamedMaterial(const char *name, Material **out);

// Once a frame: every animated stage of the global library whose frame time has passed gets
// STAGE_FRAME_DUE (its clock keeps the remainder); the others count the seconds on.
void UpdateAnimatedStages(float seconds);
