// The textures of material stages: loading them by the stage's name (generated power and
// normaliser textures, file textures with their frames and unique copies), replacing and
// releasing them, and choosing the frame to draw.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/renderer.h"
#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "engine/str.h"

enum { SPECPOWER_WIDTH = 1024, NORMALIZER_SIDE = 256 };

// A generated texture of the engine's list by name, made by `make` when absent.
static Texture *SharedGenerated(const char *name, bool (*make)(Texture *t, float value), float value) {
  // `make` must store the same name that is looked up here; otherwise each call would miss and
  // build another texture.
  Texture *t = FindTexture(name, 1);
  if (t) return t;
  t = NewTextureFrames(1);
  if (!make(t, value)) {
    t->Clear();
    DeleteTextureFrames(t);
    return nullptr;
  }
  // The count starts at 0 because TextureStage::Load adds the reference for the stage. Starting at
  // 1 would leave the texture alive after its last stage let go.
  t->refCount = 0;
  textures.Append(t, true);
  return t;
}

// 1024 x 1 grey ramp: pixel i is the low byte of ((i / 1024) ^ power) x 256 in every channel.
static bool MakeSpecularPower(Texture *t, float power) {
  char name[TEXTURE_NAME_SIZE];
  // One decimal is kept, so powers 8.0 and 8.04 share the name SPECPOWER8.0 and whichever ramp was
  // made first. TextureStage::Load formats its lookup name in the same way, and the two must stay
  // equal.
  snprintf(name, sizeof name, "SPECPOWER%.1f", power);
  if (t->CreateBlank(name, SPECPOWER_WIDTH, 1, 8, 1, SURFACE_SYSTEM_TEXTURE, 0) != ENGINE_OK) return false;
  uint8_t *pixels = static_cast<uint8_t *>(t->Lock(SURFACE_SYSTEM_TEXTURE, 0, 0));
  if (!pixels) return true;  // nothing to fill without a device
  for (int i = 0; i < SPECPOWER_WIDTH; i++) {
    // With power 2, pixel 512 gives 0.25 x 256 = 64, stored as 0x40 in all four bytes. With power
    // 1, the last pixel gives 255.75, cut to 255.
    const double v = std::pow((double)i / (double)SPECPOWER_WIDTH, (double)power) * 256.0;
    const uint32_t b = (uint32_t)(int64_t)v & 0xFF;
    const uint32_t p = b * 0x01010101u;
    memcpy(pixels + (size_t)i * 4, &p, 4);
  }
  t->Unlock(SURFACE_SYSTEM_TEXTURE, 0, 0);
  return true;
}

// The unnamed float is there only to match the signature SharedGenerated calls. Without a device
// texture there is nothing to fill, and the named entry still counts as made.
static bool MakeNormalizer(Texture *t, float) {
  if (t->CreateBlank("CUBENORMALIZER", NORMALIZER_SIDE, NORMALIZER_SIDE, 8, 1,
                     SURFACE_SYSTEM_TEXTURE | SURFACE_CUBE, 0) != ENGINE_OK)
    return false;
  if (renderer && t->systemTexture) renderer->FillCubeNormalizer(t);
  return true;
}

// Builds "base[NN]ext" (with the tag before the extension); false when it does not fit.
static bool FrameFileName(char *out, size_t size, const char *base, int frame, int frames, const char *ext) {
  // Base "FIRE" with ".DDS" gives "FIRE03.DDS" for frame 3 of 10 and "FIRE.DDS" for a single
  // frame. Two digits are a minimum, so frame 100 gives "FIRE100.DDS".
  if (frames > 1) return SafeFormat(out, size, "%s%.2d%s", base, frame, ext);
  return SafeFormat(out, size, "%s%s", base, ext);
}

// Returns the failure code so that callers can return its result directly. ReplaceStageTexture
// turns `report` off, which leaves the error set but not reported.
static int StageLoadError(const TextureStage *stage, const char *materialName, bool report) {
  if (materialName && *materialName)
    SetEngineError(ENGINE_FAILURE, "Error loading texture %s for material %s", stage->name, materialName);
  else
    SetEngineError(ENGINE_FAILURE, "Error loading texture %s", stage->name);
  if (report) ReportEngineError();
  return ENGINE_FAILURE;
}

// The map type picks the route: generated textures are shared by name, computed and render-target
// stages load nothing, a video stage gets a blank texture, and the rest load one file per frame.
// When a texture is set, the stage holds one reference that ReleaseTexture gives back. The old
// pointer is overwritten without being released, so a caller replacing a texture must save it
// first.
int TextureStage::Load(const char *materialName, const char *materialTag, float specularPower, bool report) {
  Texture *found = nullptr;
  if (mapType == MAP_SPECULARPOWER) {
    char name[TEXTURE_NAME_SIZE];
    snprintf(name, sizeof name, "SPECPOWER%.1f", specularPower);
    found = SharedGenerated(name, MakeSpecularPower, specularPower);
  } else if (mapType == MAP_NORMALIZER) {
    found = SharedGenerated("CUBENORMALIZER", MakeNormalizer, 0.0f);
  } else if (mapType == MAP_COMPUTATIONAL || mapType == MAP_NONE) {
    return ENGINE_OK;
  } else if ((flags & STAGE_RENDER_TARGET) && (animType & 0xF) != ANIM_VIDEO) {
    // A reflection mapper's target: its name is the mapper's, no file to load.
    return ENGINE_OK;
  }
  if (mapType == MAP_SPECULARPOWER || mapType == MAP_NORMALIZER) {
    if (!found) return StageLoadError(this, materialName, report);
    found->refCount++;
    texture = found;
    return ENGINE_OK;
  }
  if ((animType & 0xF) == ANIM_VIDEO) {
    // The stage shows a video: its texture is an empty one of the video's size that each bind
    // decodes the due frame into.
    VideoStream *v = nullptr;
    // The video opens before the texture is made because the texture takes its size from it.
    if (OpenVideo(&v, name, 0, nullptr) != 0) {
      SetEngineError(ENGINE_FAILURE, "Error initializing video file %s", name);
      if (report) ReportEngineError();
      return ENGINE_FAILURE;
    }
    video = v;
    flags |= STAGE_VIDEO;
    int format = renderer ? renderer->GetDisplayTextureFormat(1) : PIXEL_FORMAT_UNKNOWN;
    // Format 8 stands in when there is no renderer or it cannot name a display format.
    if (format == PIXEL_FORMAT_UNKNOWN) format = 8;
    Texture *frame = NewTextureFrames(1);
    // TEXTURE_ANY_SIZE is needed because a video's width and height need not be powers of two.
    if (frame->CreateBlank(name, v->GetWidth(), v->GetHeight(), format, 1, SURFACE_SYSTEM_TEXTURE, TEXTURE_ANY_SIZE) != 0) {
      DeleteTextureFrames(frame);
      CloseVideo(v);
      video = nullptr;
      SetEngineError(ENGINE_FAILURE, "Error initializing video file texture %s", name);
      if (report) ReportEngineError();
      return ENGINE_FAILURE;
    }
    frame->refCount = 1;
    // No lookup comes before this, so two stages showing the same video each decode into a texture
    // of their own.
    textures.Append(frame, true);
    texture = frame;
    return ENGINE_OK;
  }
  // The Contains test keeps a stage that is loaded again from being entered twice.
  if (frameCount > 1 && !materials.animatedStages.Contains(this)) materials.AddAnimatedStage(this);

  // The name without its extension, and the extension (".BMP" when it has none).
  char base[MATERIAL_NAME_SIZE];
  char ext[MATERIAL_NAME_SIZE];
  SafeCopy(base, name);
  // The last dot splits the name, so "WALL.V2.TGA" becomes "WALL.V2" and ".TGA".
  char *dot = strrchr(base, '.');
  if (dot) {
    SafeCopy(ext, dot);
    *dot = '\0';
    for (char *p = ext; *p; p++) *p = (char)toupper((unsigned char)*p);
  } else {
    SafeCopy(ext, ".BMP");
  }

  if (engineState.mipMapping && (flags & (STAGE_MIP_COUNT | STAGE_MIP_CHAIN))) {
    mipFilter = (flags & STAGE_MIP_FILTER1) ? 1 : (flags & STAGE_MIP_FILTER2) ? 2 : 0;
  } else {
    // The bits are cleared in the stage itself, so turning mip-mapping back on does not bring them
    // back for this stage; they have to be set again before the next Load.
    flags &= ~(uint32_t)(STAGE_MIP_COUNT | STAGE_MIP_CHAIN);
    mipFilter = 0;
  }

  // Frames are numbered into the file names with at most three digits; a larger count can only
  // come from a broken material and would reserve memory for frames that cannot exist.
  if (frameCount > 999) {
    SetEngineError(ENGINE_FAILURE, "Texture %s has %d frames; at most 999 can be numbered", name, (int)frameCount);
    if (report) ReportEngineError();
    return ENGINE_FAILURE;
  }
  const int frames = frameCount > 1 ? frameCount : 1;
  char lookup[MATERIAL_NAME_SIZE + 2];
  // A sequence is looked up by its first frame: "FIRE" with 10 frames asks for "FIRE00". The
  // extension is left out so that a texture loaded from either the .DDS or the named file can
  // match.
  if (!SafeFormat(lookup, sizeof lookup, frames > 1 ? "%s00" : "%s", base)) return StageLoadError(this, materialName, report);
  found = FindTexture(lookup, frames);
  // A stage that wants its own texture ignores the match and loads the files again.
  if (found && !(flags & STAGE_OWN_TEXTURE)) {
    found->refCount++;
    texture = found;
    return ENGINE_OK;
  }

  uint32_t requestFlags = SURFACE_SYSTEM_TEXTURE;
  uint32_t options = 0;
  if (flags & STAGE_KEEP_SIZE) options |= TEXTURE_KEEP_SIZE;
  if (flags & STAGE_KEEP_FORMAT) options |= TEXTURE_KEEP_FORMAT;
  if (mapType == 4 || mapType == MAP_SPHERE) {
    requestFlags = SURFACE_SYSTEM_TEXTURE;
  } else if (mapType == MAP_CUBE) {
    requestFlags = SURFACE_SYSTEM_TEXTURE | SURFACE_CUBE;
    // 0x8001 is TEXTURE_KEEP_SIZE and TEXTURE_KEEP_FORMAT together, so cube maps skip the size
    // fit, the reduction and automatic compression.
    options |= 0x8001;
  } else {
    if (flags & STAGE_RENDER_SOURCE) {
      requestFlags |= 0x48;
      options |= 0x8003;
    }
    if (flags & STAGE_COLOUR_KEY) requestFlags |= SURFACE_COLOUR_KEY;
  }

  // Without a tag the stage still loads a fresh copy, but under the plain file name, where other
  // stages can find it.
  const bool unique = (flags & STAGE_OWN_TEXTURE) && materialTag && *materialTag;
  Texture *made = NewTextureFrames(frames);
  for (int i = 0; i < frames; i++) {
    char dds[TEXTURE_NAME_SIZE], own[TEXTURE_NAME_SIZE];
    // If either name is too long, neither file is tried and the whole load fails.
    const bool named = FrameFileName(dds, sizeof dds, base, i, frames, ".DDS") &&
                       FrameFileName(own, sizeof own, base, i, frames, ext);
    // The .DDS file is preferred: a stage naming WALL.TGA loads WALL.DDS when that works and falls
    // back to WALL.TGA otherwise.
    bool loaded = named && made[i].LoadFile(dds, 0, 0, 0, mipCount, colourKey, requestFlags, options) == ENGINE_OK;
    if (named && !loaded) loaded = made[i].LoadFile(own, 0, 0, 0, mipCount, colourKey, requestFlags, options) == ENGINE_OK;
    if (loaded && unique) {
      // The copy carries the material's tag before its extension, so only this material finds it.
      char tagged[TEXTURE_NAME_SIZE];
      char stem[TEXTURE_NAME_SIZE];
      SafeCopy(stem, made[i].name);
      char *d = strrchr(stem, '.');
      const char *extension = d ? strrchr(made[i].name, '.') : "";
      if (d) *d = '\0';
      // "WALL.DDS" with tag "_7" becomes "WALL_7.DDS". The result is built in a separate buffer
      // because `extension` still points into the name about to be replaced.
      loaded = SafeFormat(tagged, sizeof tagged, "%s%s%s", stem, materialTag, extension);
      if (loaded) SafeCopy(made[i].name, tagged);
    }
    if (!loaded) {
      // One missing frame drops the whole sequence. Frames not reached yet are cleared too, which
      // has no effect on them, and the array was never listed, so it is deleted directly.
      for (int k = 0; k < frames; k++) made[k].Clear();
      DeleteTextureFrames(made);
      texture = nullptr;
      return StageLoadError(this, materialName, report);
    }
  }
  made->refCount = 1;
  // Appending only after the last frame has loaded keeps lookups from finding a partly filled
  // sequence.
  textures.Append(made, true);
  texture = made;
  return ENGINE_OK;
}

// Gives back the reference Load took. The `::` is needed below because the plain name would mean
// this member function.
void TextureStage::ReleaseTexture(bool keepTable) {
  // A purge may have emptied the texture list already; a texture it freed is not ours to touch.
  if (texture && textures.Contains(texture)) ::ReleaseTexture(texture);
  texture = nullptr;
  if (!keepTable) SetFrameTable(nullptr, 0);
}

Texture *TextureStage::GetTexture(int frame) {
  if (!texture) return nullptr;
  // Numbers out of range fall back to the first frame: with 4 frames, both -1 and 4 give frame 0.
  if (frame > 0 && frame < texture->frameCount) return &texture[frame];
  return texture;
}

// ---------------------------------------------------------------------------------------------
// Materials

static bool EndsWith(const char *text, const char *tail) {
  const size_t n = strlen(text), m = strlen(tail);
  // The length test must come first, or a text shorter than the tail would be read from before its
  // start.
  return n >= m && strcmp(text + n - m, tail) == 0;
}

// Does work only for a registered material whose textures are still pending, so repeated calls are
// cheap. If the first stage fails, the pending flag stays set and a later call tries again.
int Material::LoadTextures() {
  if ((flags & (MATERIAL_REGISTERED | MATERIAL_TEXTURES_PENDING)) != (MATERIAL_REGISTERED | MATERIAL_TEXTURES_PENDING))
    return ENGINE_OK;
  const int first = GetFirstStage(0), count = GetLevelStageCount(0);
  for (int k = 0; k < count; k++) {
    TextureStage *stage = GetStage(first + k);
    if (!stage) break;
    if (stage->Load(name, tag, specularPower, true) != ENGINE_OK) return ENGINE_FAILURE;
    flags &= ~(uint32_t)MATERIAL_TEXTURES_PENDING;
    if ((flags & MATERIAL_SPECIAL_BLEND) && (strcmp(name, "WC_TEAM_WINDOWS_GL_A8") == 0 || EndsWith(name, "_WPS")))
      flags |= MATERIAL_SPECIAL_DRAW;
  }
  flags &= ~(uint32_t)MATERIAL_TEXTURES_PENDING;
  if (strcmp(name, "STLITA") == 0 || strcmp(name, "PTLITA") == 0) {
    SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    flags |= MATERIAL_SPECIAL_BLEND;
  }
  return ENGINE_OK;
}

// The index counts from the first stage of level 0, unlike GetStageTexture, which takes an
// absolute one. Name and texture are saved so that a failed load can put both back.
int Material::ReplaceStageTexture(int stageIndex, const char *file) {
  TextureStage *stage = GetStage(GetFirstStage(0) + stageIndex);
  if (!stage || !file) {
    SetEngineError(ENGINE_FAILURE, "Error loading texture %s", file ? file : "(null)");
    return ENGINE_FAILURE;
  }
  char oldName[MATERIAL_NAME_SIZE];
  SafeCopy(oldName, stage->name);
  Texture *old = stage->texture;
  if (!CopyIfFits(stage->name, sizeof stage->name, file)) {
    SetEngineError(ENGINE_FAILURE, "Error loading texture %s", file);
    return ENGINE_FAILURE;
  }
  stage->texture = nullptr;
  if (stage->Load(name, tag, specularPower, false) != ENGINE_OK) {
    SafeCopy(stage->name, oldName);
    stage->texture = old;
    return ENGINE_FAILURE;
  }
  // The old reference goes only after the new one is held. If both names lead to the same texture,
  // its count rises from 1 to 2 and returns to 1, where releasing first would have destroyed and
  // reloaded it.
  if (old && textures.Contains(old)) ::ReleaseTexture(old);
  return ENGINE_OK;
}

Surface *Material::GetStageTexture(MeshSection *section, int stageIndex) {
  TextureStage *stage = GetStage(stageIndex);
  if (!stage) return nullptr;
  if (stage->frameCount <= 1) {
    if ((stage->flags & STAGE_VIDEO) && stage->video && stage->texture) {
      if (engineState.videoTextures) stage->video->UpdateTexture(stage->texture, 0, 0, 0);
      stage->texture->flags &= ~SURFACE_CURRENT;
      return stage->texture;
    }
    // The picture belongs to the reflection mapper, so the stage's own pointer is not used;
    // without a mapper the result is null.
    if ((stage->flags & STAGE_RENDER_TARGET) && !(stage->flags & STAGE_VIDEO))
      return reflection ? reflection->GetTarget() : nullptr;
    return stage->texture;
  }
  if (!stage->texture) return nullptr;
  int frame = 0;
  if (section && !(section->flags & SECTION_ANIMATION_STOPPED) && stage->frameTable) {
    // The section's step is an index into the frame table, sign ignored: with table {0, 1, 2, 1},
    // step -3 reads entry 3 and shows frame 1. A step past the end shows frame 0, as does a
    // stopped section or a missing table.
    const int step = abs(section->frame);
    if (step < stage->frameTableLength) frame = stage->frameTable[step];
  }
  return stage->GetTexture(frame);
}

void Material::SetReflection(ReflectionMapper *mapper) {
  reflection = mapper;
  for (int i = 0; i < stageCount; i++)
    if (stages[i].mapType == MAP_CUBE) {
      // Only the first cube-map stage is converted. The render-target flag makes Load skip its
      // file and GetStageTexture return the mapper's target.
      stages[i].mapType = MAP_REFLECTION;
      stages[i].flags |= STAGE_RENDER_TARGET;
      break;
    }
}

int MaterialLib::CreateMaterial(const char *materialName, Material **out, uint32_t materialFlags, uint32_t stageFlags,
                                const char *textureName) {
  if (!materialName || !*materialName) {
    SetEngineError(ENGINE_FAILURE, "Invalid material name");
    return ENGINE_FAILURE;
  }
  // An existing material is returned unchanged and the flags and texture name passed here are
  // ignored. A request for an own texture skips the lookup and makes a new material.
  Material *m = (stageFlags & STAGE_OWN_TEXTURE) ? nullptr : FindByName(materialName, 0);
  if (!m) {
    m = new Material;
    m->SetName(materialName);
    m->CreateStages(1);
    for (int level = 1; level <= MATERIAL_LEVELS; level++) {
      // Levels 1 to MATERIAL_LEVELS all share the single stage 0.
      m->SetFirstStage(level, 0);
      m->SetLevelStageCount(level, 1);
    }
    TextureStage &stage = m->stages[0];
    if (textureName && *textureName) {
      stage.SetName(textureName, stageFlags);
      stage.mapType = MAP_DIFFUSE;
    } else {
      stage.flags |= stageFlags;
      stage.mapType = MAP_NONE;
    }
    stage.blendOp = STAGEOP_MULTIPLY;
    stage.frameCount = 1;
    stage.SetModesFromType();
    // No texture is loaded here. These two flags together are what LoadTextures waits for.
    m->flags |= materialFlags | MATERIAL_REGISTERED | MATERIAL_TEXTURES_PENDING;
    if (stageFlags & STAGE_OWN_TEXTURE) {
      m->flags |= MATERIAL_TAGGED;
      // The tag is what Load puts into texture names to keep this material's copies apart.
      m->MakeTag();
    }
    Add(m, true);
  }
  if (out) *out = m;
  return ENGINE_OK;
}
