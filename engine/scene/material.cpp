/*
 * Reads material libraries from file blocks, merges their materials by name and keeps what a draw
 * needs: colours, blend pair, texture stages, and shader names and render flags per level.
 * ReadMaterials fills a new Material and its stages from the data, tags it when a stage wants its
 * own texture, then appends it or drops it for one already held. UpdateLighting turns the colours
 * and a light into shader constants. Release counts users down and drops the textures, and
 * ReleaseStages frees the rest. The animated stage list of the global library points into the
 * stage arrays, so stages must leave it before they are freed.
 */
#include "engine/scene/material.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/crand.h"
#include "engine/engine.h"
#include "engine/scene/light.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/transform.h"
#include "engine/scene/videostream.h"
#include "engine/str.h"

MaterialLib materials;
// While this is null, GetAlpha returns the alpha of ghost materials unscaled.
Material *ghostMaterial = nullptr;

// A colour component 0..1 as a byte; values outside the range (files hold any float) are
// kept to 0..255 rather than converted out of range.
static uint32_t ComponentByte(float value) {
  // The final cast drops the fraction: 0.5 gives 127.5 and so 127.
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // also NaN
  if (scaled >= 255.0f) return 255;
  return (uint32_t)scaled;
}

static void UpperCase(char *s) {
  // The cast matters because toupper is undefined for negative values, which a plain char above
  // 127 can be.
  for (; *s; s++) *s = (char)toupper((unsigned char)*s);
}

// A fixed-size name field of a file: the text up to a zero byte inside the field, else the
// first size - 1 characters.
static void CopyNameField(char *dst, size_t dstSize, const uint8_t *field, size_t fieldSize) {
  size_t n = 0;
  while (n < fieldSize && field[n]) n++;
  // A 64-byte field without a zero byte gives n = 64, cut to 63 for a 64-byte destination so that
  // the terminator fits. A four-byte shader id without a zero keeps all four characters.
  if (n >= dstSize) n = dstSize - 1;
  memcpy(dst, field, n);
  dst[n] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Texture stages

TextureStage::TextureStage()
    : flags(0), frameCount(1), mipCount(0), frameTable(nullptr), frameTableLength(0), animType(0), frameTime(0.0f),
      clock(0.0f), mapType(0), blendOp(0), factor(100.0f), factorColour(0xFFFFFFFFu), colourKey(0), alphaRef(0),
      filtering(1), lerp(0), lodBias(0.0f), mipFilter(0), addressU(0), addressV(0), addressW(0), transformFlag(1),
      texture(nullptr), video(nullptr) {
  name[0] = '\0';
  fileWords[0] = fileWords[1] = 0;
  // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
  for (int i = 0; i < 16; i++) transform[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  states.colourMode = states.alphaMode = 0;
}

// Only the frame table is freed here. The texture reference and the video must already be gone,
// which Material::ReleaseStages sees to before it deletes the array.
TextureStage::~TextureStage() { free(frameTable); }

void TextureStage::SetName(const char *text, uint32_t addFlags) {
  SafeCopy(name, text ? text : "");
  flags |= addFlags;
}

void TextureStage::SetMipMode(int mode, int count) {
  // The two mip flags exclude each other, so each branch clears what the others set. Flags and
  // mipCount have to change together, which is why the file reader also goes through here after
  // loading both.
  if (mode == 8) {
    flags = (flags & ~STAGE_MIP_COUNT) | STAGE_MIP_CHAIN;
    mipCount = count <= 0 ? -1 : count;
  } else if (mode == 4) {
    flags = (flags & ~STAGE_MIP_CHAIN) | STAGE_MIP_COUNT;
    mipCount = count;
  } else {
    flags &= ~(STAGE_MIP_COUNT | STAGE_MIP_CHAIN);
    mipCount = 1;
  }
}

void TextureStage::SetAlphaRef(int level) {
  static const uint32_t refs[4] = {191, 127, 63, 1};
  if (level >= 0 && level < 4) alphaRef = refs[level];
}

void TextureStage::SetFrameTable(const int32_t *table, int length) {
  // The old table goes before the new one is copied, so the argument must not be the stage's own
  // frameTable. The length is set only after the copy, so a null table has length 0 on every path
  // out.
  free(frameTable);
  frameTable = nullptr;
  frameTableLength = 0;
  if (!table || length <= 0) return;
  frameTable = static_cast<int32_t *>(malloc(sizeof(int32_t) * (size_t)length));
  if (!frameTable) return;
  memcpy(frameTable, table, sizeof(int32_t) * (size_t)length);
  frameTableLength = length;
}

void TextureStage::SetModesFromType() {
  int colour = -1, alpha = -1;  // -1: unchanged
  const uint32_t op = blendOp;
  // Some map types fix the modes alone, others also look at the blend operation. Type 3 gives 2
  // and 2 whatever the operation; type 4 with operation 5 gives 17 and 7, but with operation 3 it
  // matches nothing and the stage keeps its modes. Type 1 has no case of its own, so with
  // operation 3 it ends in the default branch with 4 and 2.
  switch (mapType) {
    case 2: colour = 13; alpha = 2; break;
    case 3: colour = 2; alpha = 2; break;
    case 4:
    case 11:
      if (op == 2) { colour = 8; alpha = 7; }
      else if (op == 5) { colour = 17; alpha = 7; }
      break;
    case 12: colour = 8; alpha = 1; break;
    case 15:
      if (op == 5) { colour = 17; alpha = 2; }
      else if (op == 6) { colour = 14; alpha = 6; }
      break;
    default:
      if (op == 1) { colour = 1; alpha = 3; }
      else if (op == 2) { colour = 2; alpha = 7; }
      else if (op == 4 || op == 7) {}
      else if (op == 5) { colour = 17; alpha = 2; }
      else if (op == 8) { colour = 1; alpha = 2; }
      else { colour = 4; alpha = 2; }
      break;
  }
  // Every branch that picks a colour mode picks an alpha mode too, so testing one of them is
  // enough.
  if (colour >= 0) {
    states.colourMode = colour;
    states.alphaMode = alpha;
  }
}

void TextureStage::UpdateFactorColour() {
  // Multiplying by 0x01010101 copies the byte into all four positions: a factor of 0.5 gives 0x7F
  // and so 0x7F7F7F7F. The default factor of 100 is capped at 255, which agrees with the
  // constructor's 0xFFFFFFFF.
  factorColour = ComponentByte(factor) * 0x01010101u;
}

// ---------------------------------------------------------------------------------------------
// Materials

Material::Material()
    : flags(MATERIAL_NEW_FLAGS), shaderRegistered(0), spare(0), slotCount(0), drawCount(0), drawList(nullptr),
      drawCapacity(0), inBucket(0),
      refCount(0), surface0(nullptr), surface1(nullptr), srcBlend(BLEND_ONE), dstBlend(BLEND_ZERO),
      specularPower(1.0f), level(1), stageCount(0), stages(nullptr), reflection(nullptr) {
  // The starting flags contain MATERIAL_TEXTURES_PENDING, so Release refuses a new material until
  // that bit has been cleared.
  name[0] = '\0';
  tag[0] = '\0';
  // Diffuse and ambient start white, specular and emissive black; all four have alpha 1.
  for (int i = 0; i < 4; i++) {
    diffuse[i] = ambient[i] = 1.0f;
    specular[i] = emissive[i] = (i == 3) ? 1.0f : 0.0f;
  }
  memset(lighting, 0, sizeof lighting);
  memset(levels, 0, sizeof levels);
  memset(spareBlock, 0, sizeof spareBlock);
}

Material::~Material() { ReleaseStages(); }

int Material::CreateStages(int count) {
  // Asking for no stages succeeds and leaves the array null, so a later call can still create it.
  if (count <= 0) return 0;
  if (stages) {
    SetEngineError(ENGINE_FAILURE, "Number of textures stages already set for material %s", name);
    return ENGINE_FAILURE;
  }
  if (count > MATERIAL_MAX_STAGES) {
    SetEngineError(ENGINE_FAILURE, "Too many textures stages specified for material %s", name);
    return ENGINE_FAILURE;
  }
  stages = new TextureStage[count];
  stageCount = count;
  return 0;
}

TextureStage *Material::GetStage(int index) {
  if (!stages || index < 0 || index >= stageCount) return nullptr;
  return &stages[index];
}

MaterialLevel *Material::GetLevel(int which) {
  // 0 and 99 are replaced by the current level before the range check, so a current level outside
  // 1..3 also gives null. With level 2, both return levels[1].
  if (which == 0 || which == 99) which = level;
  if (which < 1 || which > MATERIAL_LEVELS) return nullptr;
  return &levels[which - 1];
}

int Material::GetFirstStage(int which) {
  MaterialLevel *l = GetLevel(which);
  return l ? l->firstStage : 0;
}

int Material::GetLevelStageCount(int which) {
  MaterialLevel *l = GetLevel(which);
  return l ? l->levelStages : 0;
}

void Material::SetFirstStage(int which, int index) {
  if (MaterialLevel *l = GetLevel(which)) l->firstStage = index;
}

void Material::SetLevelStageCount(int which, int count) {
  if (MaterialLevel *l = GetLevel(which)) l->levelStages = count;
}

const char *Material::GetShaderName(int which) {
  MaterialLevel *l = GetLevel(which);
  return l ? l->shaderName : "";
}

void Material::SetShaderName(int which, const char *shader) {
  if (MaterialLevel *l = GetLevel(which)) SafeCopy(l->shaderName, shader ? shader : "");
}

void Material::SetName(const char *text) {
  SafeCopy(name, text ? text : "");
  // FindMaterial compares case-sensitively against an upper-cased name, so stored names have to be
  // upper case as well.
  UpperCase(name);
}

static float *ColourOf(Material *m, int selector) {
  switch (selector) {
    case COLOUR_AMBIENT: return m->ambient;
    case COLOUR_DIFFUSE: return m->diffuse;
    case COLOUR_SPECULAR: return m->specular;
    case COLOUR_EMISSIVE: return m->emissive;
    default: return nullptr;
  }
}

void Material::SetColour(int selector, uint32_t colour) {
  float *c = ColourOf(this, selector);
  if (!c) return;
  c[0] = (float)((colour >> 16) & 0xFF) / 255.0f;
  c[1] = (float)((colour >> 8) & 0xFF) / 255.0f;
  c[2] = (float)(colour & 0xFF) / 255.0f;
}

void Material::SetAlpha(int selector, int alpha) {
  if (float *c = ColourOf(this, selector)) c[3] = (float)alpha / 255.0f;
}

int Material::GetAlpha(int selector) {
  float *c = ColourOf(this, selector);
  if (!c) return 0;
  float a = c[3];
  // The fade material is not scaled by itself, or its own alpha would be squared. A ghost material
  // at 0.5 under a fade alpha of 0.5 gives 0.25, returned as 63.
  if (selector == COLOUR_DIFFUSE && (flags & MATERIAL_GHOST) && ghostMaterial && ghostMaterial != this)
    a *= ghostMaterial->diffuse[3];
  return (int)ComponentByte(a);
}

void Material::GetColours(int selector, float *red, float *green, float *blue) {
  float *c = ColourOf(this, selector);
  if (!c) return;
  if (red) *red = c[0];
  if (green) *green = c[1];
  if (blue) *blue = c[2];
}

uint32_t Material::GetColourValue(int selector) {
  float *c = ColourOf(this, selector);
  if (!c) return 0;
  // The array holds red, green, blue, alpha, while the packed value has alpha on top. This is the
  // material's own alpha: the ghost scaling of GetAlpha is not applied.
  return (ComponentByte(c[3]) << 24) | (ComponentByte(c[0]) << 16) | (ComponentByte(c[1]) << 8) | ComponentByte(c[2]);
}

void Material::SetBlend(uint32_t src, uint32_t dst) {
  srcBlend = src;
  dstBlend = dst;
  if (!(src == BLEND_ONE && dst == BLEND_ZERO)) flags |= MATERIAL_BLENDED;
}

uint32_t Material::GetRenderFlags(int which) {
  MaterialLevel *l = GetLevel(which);
  return l ? l->renderFlags : 0;
}

void Material::SetRenderFlags(uint32_t renderFlags, int which) {
  // The level is resolved here and not through GetLevel because the loop below needs its number,
  // not a pointer.
  if (which == 0 || which == 99) which = level;
  if (which < 1 || which > MATERIAL_LEVELS) return;
  for (int l = which; l <= MATERIAL_LEVELS; l++) levels[l - 1].renderFlags = renderFlags;
}

void Material::SetStageSurface(Surface *surface, int which) {
  // The bare pointer is stored and no reference is taken; Release and ReleaseStages leave both
  // surfaces alone.
  if (which == 0) surface0 = surface;
  else if (which == 1) surface1 = surface;
}

Surface *Material::GetStageSurface(int which) {
  if (which == 0) return surface0;
  if (which == 1) return surface1;
  return nullptr;
}

void Material::AddSlot() {
  slotCount++;
  // Each bound section also counts as a user. RemoveSlot lowers only slotCount; the user count
  // goes down in Release.
  refCount++;
}

void Material::RemoveSlot() {
  if (slotCount > 0) slotCount--;
}

bool Material::AddDrawSection(MeshSection *section) {
  if (drawCount >= drawCapacity) {
    // Jumps straight to the number of bound sections when that is larger, else doubles. Capacity 4
    // with 10 slots becomes 10, with 3 slots it becomes 8, and an empty list with no slots starts
    // at 4.
    int wanted = slotCount > drawCapacity ? slotCount : drawCapacity * 2;
    if (wanted < 4) wanted = 4;
    MeshSection **bigger = static_cast<MeshSection **>(realloc(drawList, sizeof(MeshSection *) * (size_t)wanted));
    // When realloc fails the old block is still valid, so the list and its capacity stay as they
    // were.
    if (!bigger) return false;
    drawList = bigger;
    drawCapacity = wanted;
  }
  drawList[drawCount++] = section;
  return true;
}

void Material::SetLightVector(const Light *light, bool reflected, const float *reflection) {
  float d[3] = {0.0f, 0.0f, 0.0f};
  if (light)
    for (int k = 0; k < 3; k++) d[k] = -light->worldDirection[k];
  if (reflected && reflection) {
    float t[3];
    // The direction is a row vector multiplied by the upper 3x3 part. Elements 12 to 14, the
    // translation row, are left out because a direction has no position. The result goes to t
    // first, since every component reads all of d.
    for (int c = 0; c < 3; c++) t[c] = d[0] * reflection[c] + d[1] * reflection[4 + c] + d[2] * reflection[8 + c];
    memcpy(d, t, sizeof d);
  }
  for (int k = 0; k < 3; k++) lighting[8 + k] = d[k];
}

void Material::UpdateLighting(Scene *scene, Light *light) {
  // The local structures are filled only when their source exists; otherwise the terms below
  // receive a null pointer in their place.
  LightColours lc;
  if (light) {
    for (int i = 0; i < 3; i++) {
      lc.colour1[i] = light->colours[0][i];
      lc.colour2[i] = light->colours[1][i];
    }
    lc.intensity1 = light->colours[0][3];
    lc.intensity2 = light->colours[1][3];
  }
  SceneLighting sl;
  if (scene) {
    for (int i = 0; i < 3; i++) sl.ambient[i] = scene->ambient[i];
    sl.lightingFactor = 1.0f;
  }
  MaterialColours mc;
  mc.flags = flags;
  for (int i = 0; i < 3; i++) {
    mc.ambient[i] = ambient[i];
    mc.diffuse[i] = diffuse[i];
    mc.specular[i] = specular[i];
    mc.emissive[i] = emissive[i];
  }
  mc.diffuseAlpha = diffuse[3];
  // Layout of the block: the ambient term starts at 0, the diffuse term at 4, the light direction
  // is at 8 to 10 with 11 zero, the specular colour at 12 to 14 and its power at 15.
  MathLib::AmbientTerm(scene ? &sl : nullptr, light ? &lc : nullptr, &mc, &lighting[0]);
  MathLib::DiffuseTerm(light ? &lc : nullptr, &mc, &lighting[4]);
  // Writes the direction unreflected, so a mirrored draw has to call SetLightVector again after
  // this.
  SetLightVector(light, false, nullptr);
  lighting[11] = 0.0f;
  if (light) {
    Vector3 spec;
    MathLib::SpecularTerm(lc, &mc, spec);
    lighting[12] = spec.x, lighting[13] = spec.y, lighting[14] = spec.z;
  } else {
    lighting[12] = lighting[13] = lighting[14] = 0.0f;
  }
  lighting[15] = specularPower;
}

void UpdateAnimatedStages(float seconds) {
  for (PtrListNode *n = materials.animatedStages.head; n; n = n->next) {
    TextureStage *stage = static_cast<TextureStage *>(n->item);
    // The clock is tested before time is added. With a frame time of 0.1 and calls of 0.04 seconds
    // it reaches 0.04, 0.08 and 0.12; the fourth call sets the flag and leaves about 0.02. The
    // flag lasts until the next call that finds the clock short. A zero frame time must not reach
    // fmodf, which would give NaN.
    if (stage->clock >= stage->frameTime) {
      stage->flags |= STAGE_FRAME_DUE;
      // A stage without a frame time steps every frame.
      stage->clock = stage->frameTime > 0.0f ? fmodf(stage->clock, stage->frameTime) : 0.0f;
    } else {
      stage->flags &= ~STAGE_FRAME_DUE;
      stage->clock += seconds;
    }
  }
}

int Material::Release() {
  // Pending textures mean there is nothing to drop, so the call is refused before the count is
  // touched. This also stops a second Release from dropping the textures again.
  if (flags & MATERIAL_TEXTURES_PENDING) return ENGINE_NOT_FOUND;
  if (refCount > 0) {
    // With three users the count becomes 2 and the textures stay. With one user, or a count
    // already at 0, control goes on to release them.
    const int was = refCount--;
    if (was > 1) return ENGINE_NOT_FOUND;
  }
  // The frame tables are kept, because the stages remain and their textures may be loaded again.
  for (int i = 0; i < stageCount; i++) stages[i].ReleaseTexture(true);
  flags |= MATERIAL_REGISTERED | MATERIAL_TEXTURES_PENDING;
  return 0;
}

void Material::ReleaseStages() {
  free(drawList);
  // Pointers and counts are reset so that this can run twice: ReleaseMaterial calls it and the
  // destructor then calls it again.
  drawList = nullptr;
  drawCount = 0;
  drawCapacity = 0;
  if (stages) {
    for (int i = 0; i < stageCount; i++) {
      if (stages[i].video) {
        CloseVideo(stages[i].video);
        stages[i].video = nullptr;
      }
      // The list holds plain pointers into this array. A stage left in it would be read by
      // UpdateAnimatedStages after the delete below. It is the global library's list, whichever
      // library holds the material.
      materials.animatedStages.Remove(&stages[i], false);
      stages[i].ReleaseTexture(false);
    }
    delete[] stages;  // frees every frame table
  }
  stages = nullptr;
  stageCount = 0;
}

void Material::MakeTag() {
  // A generator of the material's own: seeding the program-wide one with an address would
  // change every later draw from run to run.
  CRandState state;
  state.next = (uint32_t)((uintptr_t)this % 42330u);
  const uint32_t r = (uint32_t)CRandNext(state);
  const uint32_t v = r | (r << 17);
  // Each byte of v becomes one character from 48 to 125: a byte of 100 gives 100 % 78 + 48 = 70,
  // the letter F. It can never be zero, so the tag is exactly four characters long, as
  // FindMaterial relies on.
  for (int i = 0; i < MATERIAL_TAG_SIZE; i++) tag[i] = (char)(((v >> (8 * i)) & 0xFF) % 78 + 48);
  tag[MATERIAL_TAG_SIZE] = '\0';
  // 59 characters, 4 of tag and the terminator fill the 64 bytes, so the append never cuts the
  // tag.
  name[MATERIAL_NAME_SIZE - 1 - MATERIAL_TAG_SIZE] = '\0';  // 59 characters
  SafeAppend(name, sizeof name, tag);
}

// ---------------------------------------------------------------------------------------------
// Libraries

MaterialLib::MaterialLib() : list(PtrDelete<Material>), animatedStages(nullptr) {}

// This runs before the members are destroyed. Deleting a material takes its stages out of the
// global animatedStages, which must still exist when this library is the global one.
MaterialLib::~MaterialLib() { RemoveAll(true); }

Material *MaterialLib::Find(const Material *material, int start, uint32_t excluded) const {
  if (!material) return nullptr;
  return FindByNameFrom(material->name, start, excluded);
}

Material *MaterialLib::FindByName(const char *name, uint32_t excluded) const {
  return FindByNameFrom(name, 0, excluded);
}

Material *MaterialLib::FindByNameFrom(const char *name, int start, uint32_t excluded) const {
  if (!name) return nullptr;
  int i = 0;
  for (PtrListNode *n = list.head; n; n = n->next, i++) {
    // The index counts every material in the list, including those the flags exclude.
    if (i < start) continue;
    Material *m = static_cast<Material *>(n->item);
    // The whole stored name is compared, so a tagged material is found here only with its tag;
    // FindMaterial ignores the tag.
    if ((m->flags & excluded) == 0 && CompareNoCase(m->name, name) == 0) return m;
  }
  return nullptr;
}

int MaterialLib::IndexOf(const Material *material) const {
  int i = 0;
  for (PtrListNode *n = list.head; n; n = n->next, i++)
    if (n->item == material) return i;
  return -1;
}

void MaterialLib::Add(Material *material, bool owned) { list.Append(material, owned); }

void MaterialLib::AddAnimatedStage(TextureStage *stage) {
  // Listing a stage twice would advance its clock twice a frame.
  if (stage && !animatedStages.Contains(stage)) animatedStages.Append(stage, false);
}

// Reads the fixed part of one material record; false at the end of the data.
static bool ReadMaterialRecord(FileBlock &f, Material *m, bool shortShaderIds) {
  uint8_t field[MATERIAL_NAME_SIZE];
  if (!f.Read(field, sizeof field)) return false;
  char name[MATERIAL_NAME_SIZE];
  CopyNameField(name, sizeof name, field, sizeof field);
  m->SetName(name);
  // Fields are read in the file's order, which differs from the order in the struct. The flags
  // replace the constructor's starting value entirely.
  if (!f.Read(&m->flags, 4) || !f.Read(m->ambient, 16) || !f.Read(m->diffuse, 16) || !f.Read(m->specular, 16) ||
      !f.Read(m->emissive, 16) || !f.Read(&m->srcBlend, 4) || !f.Read(&m->dstBlend, 4) ||
      !f.Read(&m->specularPower, 4))
    return false;
  // Without blending the file's diffuse alpha is ignored and the material is opaque.
  if (!(m->flags & MATERIAL_BLENDED)) m->diffuse[3] = 1.0f;
  const uint32_t nameSize = shortShaderIds ? SHORT_SHADER_ID_SIZE : MATERIAL_NAME_SIZE;
  for (MaterialLevel &l : m->levels) {
    if (!f.Read(&l.firstStage, 4) || !f.Read(&l.levelStages, 4) || !f.Read(field, nameSize)) return false;
    CopyNameField(l.shaderName, sizeof l.shaderName, field, nameSize);
    if (!f.Read(l.records, sizeof l.records)) return false;
  }
  if (!f.Read(m->spareBlock, sizeof m->spareBlock)) return false;
  // The short form has four more bytes at the end of the record; they are read only to reach the
  // next field.
  if (shortShaderIds && !f.Read(field, 4)) return false;
  // The file's flags have overwritten this bit, and no texture has been loaded yet.
  m->flags |= MATERIAL_TEXTURES_PENDING;
  return true;
}

// Reads one stage record; false at the end of the data.
static bool ReadStageRecord(FileBlock &f, Material *m, TextureStage &s) {
  uint8_t field[MATERIAL_NAME_SIZE];
  if (!f.Read(field, sizeof field)) return false;
  CopyNameField(s.name, sizeof s.name, field, sizeof field);
  if (!f.Read(&s.flags, 4) || !f.Read(&s.mipCount, 4) || !f.Read(&s.frameCount, 4)) return false;
  float framesPerSecond = 0.0f;
  bool animated = false;
  // The record's length depends on what was read so far: the table length and table are there only
  // for several frames, the animation type and rate also for a single-frame video. A wrong choice
  // here would shift every later field.
  if (s.frameCount > 1) {
    // The byte count is checked in 64 bits: a length of 1073741825 times 4 would wrap to 4 in 32
    // bits and pass.
    int32_t length = 0;
    if (!f.Read(&length, 4)) return false;
    // The length comes from the file: it must be covered by the bytes that are left.
    if (length < 0 || (uint64_t)length * 4 > f.Remaining()) return false;
    if (length > 0) {
      int32_t *table = static_cast<int32_t *>(malloc(sizeof(int32_t) * (size_t)length));
      if (!table) return false;
      f.Read(table, (uint32_t)length * 4);
      s.SetFrameTable(table, length);
      // SetFrameTable made its own copy, so the buffer is freed here.
      free(table);
    }
    animated = true;
  } else if (s.frameCount == 1 && (s.flags & STAGE_VIDEO)) {
    animated = true;
  }
  if (animated && (!f.Read(&s.animType, 4) || !f.Read(&framesPerSecond, 4))) return false;
  // A rate of zero or less has no frame time.
  s.frameTime = framesPerSecond > 0.0f ? 1.0f / framesPerSecond : 0.0f;
  // The last 64 bytes are read into the scratch field and dropped.
  if (!f.Read(&s.mapType, 4) || !f.Read(&s.blendOp, 4) || !f.Read(&s.factor, 4) || !f.Read(s.fileWords, 8) ||
      !f.Read(&s.colourKey, 4) || !f.Read(&s.alphaRef, 4) || !f.Read(&s.lodBias, 4) || !f.Read(field, 64))
    return false;
  s.UpdateFactorColour();
  // The chain flag is tested first, so it wins if the file sets both. With neither flag the file's
  // count is replaced by 1.
  if (s.flags & STAGE_MIP_CHAIN) s.SetMipMode(8, s.mipCount);
  else if (s.flags & STAGE_MIP_COUNT) s.SetMipMode(4, s.mipCount);
  else s.SetMipMode(0, 0);
  s.SetModesFromType();
  // Stage flags are passed up to the material; the tagged bit makes ReadMaterials call MakeTag
  // once all stages are read.
  if (s.flags & STAGE_OWN_TEXTURE) m->flags |= MATERIAL_TAGGED;
  if (s.flags & STAGE_MARK) m->flags |= MATERIAL_STAGE_MARK;
  return true;
}

static void SetReadError() { SetEngineError(ENGINE_FAILURE, "Material data ends early"); }

int MaterialLib::ReadMaterials(FileBlock &file, bool shortShaderIds, uint32_t excluded, PtrList *resolved) {
  uint32_t count = 0;
  if (!file.Read(&count, 4)) {
    SetReadError();
    return ENGINE_FAILURE;
  }
  for (uint32_t i = 0; i < count; i++) {
    Material *m = new Material;
    if (!ReadMaterialRecord(file, m, shortShaderIds)) {
      delete m;
      SetReadError();
      return ENGINE_FAILURE;
    }
    uint32_t stageTotal = 0;
    if (!file.Read(&stageTotal, 4)) {
      delete m;
      SetReadError();
      return ENGINE_FAILURE;
    }
    // The count is limited while still unsigned. 0xFFFFFFFF cast to int would be -1, which
    // CreateStages accepts as no stages; as 17 it is rejected. CreateStages sets its own error
    // text, so none is set here.
    if (stageTotal > 0 && m->CreateStages(stageTotal > MATERIAL_MAX_STAGES ? MATERIAL_MAX_STAGES + 1 : (int)stageTotal) != 0) {
      delete m;
      return ENGINE_FAILURE;
    }
    for (int s = 0; s < m->stageCount; s++) {
      if (!ReadStageRecord(file, m, m->stages[s])) {
        delete m;
        SetReadError();
        return ENGINE_FAILURE;
      }
    }
    // The tag goes on before the lookup, so a tagged material is compared under its tagged name.
    if (m->flags & MATERIAL_TAGGED) m->MakeTag();
    // The material already held wins and the new one is deleted with its stages. With ROCK in the
    // library and nothing excluded, data naming ROCK, SAND, SAND appends one SAND, and resolved
    // still gets three entries, the last two the same pointer. Entry i therefore always stands for
    // material i of the data.
    Material *kept = Find(m, 0, excluded);
    if (kept) {
      delete m;
    } else {
      m->flags |= MATERIAL_REGISTERED;
      Add(m, true);
      kept = m;
    }
    if (resolved) resolved->Append(kept, false);
  }
  return 0;
}

int MaterialLib::LoadFile(const char *path, bool shortShaderIds, uint32_t excluded) {
  FileBlock *file = Engine::LoadFile(path);
  if (!file) {
    SetEngineError(ENGINE_FAILURE, "Error locating mesh / mat file %s", path ? path : "(null)");
    return ENGINE_FAILURE;
  }
  int result = ENGINE_FAILURE;
  // The failing paths set the error themselves, so the block can be deleted in one place below.
  if (file->Seek(16, FILEBLOCK_SEEK_SET) != 0) SetReadError();
  else result = ReadMaterials(*file, shortShaderIds, excluded);
  delete file;
  return result;
}

int MaterialLib::ReleaseMaterial(Material *material, bool force) {
  if (!material) return ENGINE_FAILURE;
  // Makes the coming Release act as the last user's. Pending textures still make it refuse, and
  // the material then stays in the library with a count of 1.
  if (force) material->refCount = 1;
  const int result = material->Release();
  // A material this library does not hold loses its textures but is not deleted; it stays with its
  // owner.
  if (result == 0 && list.Contains(material)) {
    material->ReleaseStages();
    list.Remove(material, true);
  }
  return result;
}

void MaterialLib::RemoveAll(bool destroy) {
  while (list.head) list.Remove(list.head->item, destroy);
  list.Clear();
  // Cleared last, because deleting materials above still removes their stages from this list.
  animatedStages.Clear();
}

// ---------------------------------------------------------------------------------------------
// Lookup and the fade material

static bool InstanceUses(Instance *instance, const Material *m, bool recursive) {
  // The instance's own meshes are searched first, then, if asked, each child with everything below
  // it.
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    const Mesh *mesh = static_cast<const Mesh *>(n->item);
    for (int s = 0; s < mesh->sectionCount; s++)
      if (mesh->sections[s].material == m) return true;
  }
  if (recursive)
    for (PtrListNode *n = instance->children.head; n; n = n->next)
      if (InstanceUses(static_cast<Instance *>(n->item), m, true)) return true;
  return false;
}

Material *FindMaterial(const char *name, Instance *owner, bool recursive) {
  if (!name) return nullptr;
  char wanted[MATERIAL_NAME_SIZE];
  SafeCopy(wanted, name);
  UpperCase(wanted);
  for (PtrListNode *n = materials.list.head; n; n = n->next) {
    Material *m = static_cast<Material *>(n->item);
    size_t length = strlen(m->name);
    // A tagged ROCK is stored with four more characters; taking them off compares only the part
    // before the tag.
    if (m->flags & MATERIAL_TAGGED) length = length >= MATERIAL_TAG_SIZE ? length - MATERIAL_TAG_SIZE : 0;
    // The lengths must agree because strncmp alone would accept ROCK when ROCKET is wanted.
    if (strlen(wanted) != length || strncmp(m->name, wanted, length) != 0) continue;
    if (owner && !InstanceUses(owner, m, recursive)) continue;
    return m;
  }
  return nullptr;
}

int CreateNamedMaterial(const char *name, Material **out) {
  Material *m = new Material;
  m->SetName(name);
  // The caller owns the result, since no library holds it.
  if (out) *out = m;
  else delete m;  // nobody could reach it
  return 0;
}
