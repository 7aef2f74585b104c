// The device renderer's state caches: render states, the render-flags word of materials,
// depth writes, culling, colour writes, texture filtering, the mip bias, transforms and fog.
// Only changes reach the device.
#include <cstring>

#include "engine/scene/devicerenderer.h"
#include "engine/scene/material.h"
#include "engine/scene/scene.h"

namespace {

// Turns material and scene settings into device render states and sends only those that differ
// from what was last sent. Single states go through SetRenderState, which keeps a value and a
// known bit for each state. SetRenderFlags works one level higher: it compares a whole flags word
// with the last one, queues the differing states and then passes them to SetRenderState in queue
// order. Fog keeps its own last values in the same way. Texture filters and transforms go straight
// to the device, without a cache here.
uint32_t FloatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Render-flags bits of materials.
enum : uint32_t {
  FLAGS_ALPHA_TEST = 0x1,
  FLAGS_TWO_SIDED = 0x4,
  FLAGS_FLAT = 0x30,
  FLAGS_GOURAUD = 0x100,
  FLAGS_SPECULAR = 0x400,
  FLAGS_BLEND = 0x800,
  FLAGS_ADDITIVE = 0x1000,
};

// A blend pair holds the source factor in its low 16 bits and the destination factor in its high
// 16 bits.
const uint32_t kPairOneZero = (uint32_t)BLEND_ZERO << 16 | BLEND_ONE;
const uint32_t kPairOneOne = (uint32_t)BLEND_ONE << 16 | BLEND_ONE;

// The states one SetRenderFlags call sends, in order.
struct StateQueue {
  int count = 0;
  struct {
    int state;
    uint32_t value;
  } items[16];
  void Add(int state, uint32_t value) {
    // One SetRenderFlags call queues at most 14 entries, so 16 slots hold them all; a 17th would
    // be dropped silently.
    if (count < 16) items[count++] = {state, value};
  }
};

}  // namespace

// The cleared known bits are what force the next send of each state, whatever value is stored. The
// flags word, blend pair, alpha reference and fog values are separate fields and stay as they are.
void DeviceRenderer::ForgetRenderStates() {
  memset(renderStates, 0xFF, sizeof renderStates);
  memset(renderStateKnown, 0, sizeof renderStateKnown);
}

int DeviceRenderer::SetRenderState(int state, uint32_t value) {
  if (state < 0 || state >= RENDER_STATE_CACHE) return Result(SYS_GFX_INVALID_CALL);
  const uint32_t bit = 1u << (state & 31);
  // Example: state 37 is bit 5 of word 1. The stored value counts only when that bit is set, since
  // any 32-bit pattern may be a real value.
  if ((renderStateKnown[state >> 5] & bit) && renderStates[state] == value) return state;
  if (!device) return Result(SYS_GFX_FAIL);
  renderStates[state] = value;
  renderStateKnown[state >> 5] |= bit;
  return Result(device->SetRenderState(state, value));
}

void DeviceRenderer::SetRenderFlags(uint32_t renderFlags, uint32_t pair, int ref) {
  StateQueue q;
  // Source and destination of a pair where they differ from the cached pair.
  auto queuePair = [&](uint32_t wanted) {
    if ((wanted & 0xFFFF) != (blendPair & 0xFFFF)) q.Add(SYS_GFX_RS_SRCBLEND, wanted & 0xFFFF);
    if ((wanted >> 16) != (blendPair >> 16)) q.Add(SYS_GFX_RS_DESTBLEND, wanted >> 16);
    blendPair = wanted;
  };
  if (renderFlags != cachedRenderFlags) {
    // Example: going from 0x800 to 0x801 gives changed 0x1 and on 0x1; going back gives changed
    // 0x1 and on 0.
    const uint32_t changed = renderFlags ^ cachedRenderFlags;
    const uint32_t on = changed & renderFlags;
    // When the two-sided bit goes off, culling returns to the mode kept by SetCullMode.
    if (changed & FLAGS_TWO_SIDED) q.Add(SYS_GFX_RS_CULLMODE, (renderFlags & FLAGS_TWO_SIDED) ? 1u : (uint32_t)cullMode);
    if (changed & FLAGS_SPECULAR) q.Add(SYS_GFX_RS_SPECULAR, (renderFlags & FLAGS_SPECULAR) ? 1u : 0u);
    if (changed & FLAGS_ALPHA_TEST) q.Add(SYS_GFX_RS_ALPHATEST, (renderFlags & FLAGS_ALPHA_TEST) ? 1u : 0u);
    if (changed & FLAGS_BLEND) {
      q.Add(SYS_GFX_RS_BLENDENABLE, (renderFlags & FLAGS_BLEND) ? 1u : 0u);
      queuePair((renderFlags & FLAGS_BLEND) ? pair : kPairOneZero);
    }
    // Queued after the blend branch, so these factors replace the ones it queued. If the blend bit
    // is set too, the pair queued at the end wins over both.
    if (on & FLAGS_ADDITIVE) {
      q.Add(SYS_GFX_RS_BLENDENABLE, 1);
      q.Add(SYS_GFX_RS_SRCBLEND, BLEND_ONE);
      q.Add(SYS_GFX_RS_DESTBLEND, BLEND_ONE);
      blendPair = kPairOneOne;
    } else if ((changed & FLAGS_ADDITIVE) && !(renderFlags & FLAGS_BLEND)) {
      // Additive blending switched off with no blending left: off, as when 0x800 is cleared,
      // so that the next opaque material is not drawn additively.
      q.Add(SYS_GFX_RS_BLENDENABLE, 0);
      queuePair(kPairOneZero);
    }
    if (on & FLAGS_FLAT) q.Add(SYS_GFX_RS_SHADEMODE, 1);
    if (on & FLAGS_GOURAUD) q.Add(SYS_GFX_RS_SHADEMODE, 2);
  }
  // A new reference is held back while alpha testing is off; alphaRef keeps the old one, so the
  // difference is still found later.
  if ((renderFlags & FLAGS_ALPHA_TEST) && ref != alphaRef) {
    q.Add(SYS_GFX_RS_ALPHAREF, (uint32_t)ref);
    alphaRef = ref;
  }
  // Catches a pair that changes while the flags word stays the same.
  if (renderFlags & FLAGS_BLEND) queuePair(pair);
  for (int i = 0; i < q.count; i++) SetRenderState(q.items[i].state, q.items[i].value);
  cachedRenderFlags = renderFlags;
}

void DeviceRenderer::SetZWrite(int on) {
  zWrite = on;
  SetRenderState(SYS_GFX_RS_ZWRITE, on ? 1u : 0u);
}

void DeviceRenderer::SetCullMode(int mode) {
  cullMode = mode;
  SetRenderState(SYS_GFX_RS_CULLMODE, (uint32_t)mode);
}

int DeviceRenderer::SetColorWriteMask(uint32_t mask) {
  colorWriteMask = mask;
  return SetRenderState(SYS_GFX_RS_COLORWRITE, mask & 15);
}

uint32_t DeviceRenderer::GetColorWriteMask() { return colorWriteMask; }

void DeviceRenderer::SetMipLodBias(float bias) {
  mipLodBias = bias;
  for (int i = 0; i < textureStageCount && i < RENDER_STAGES; i++) samplers[i].SetLodBias(bias);
}

int DeviceRenderer::SetTextureFilter(int level, int stage) {
  uint32_t filter = SYS_GFX_FILTER_LINEAR;
  int anisotropy = 1;
  if (level <= 0) {
    for (SamplerState &s : samplers) s.trilinear = 0;
  } else if (flags & RENDERER_MIP_LINEAR) {
    for (SamplerState &s : samplers) s.trilinear = 1;
    if (level > 1) {
      filter = SYS_GFX_FILTER_ANISOTROPIC;
      // Level 8 on a device whose maximum is 4 gives 4.
      anisotropy = level < maxAnisotropy ? level : maxAnisotropy;
    }
  } else {
    anisotropy = 0;
  }
  int first = stage, last = stage;
  // Stage -1 means all stages in use.
  if (stage == -1) {
    first = 0;
    last = textureStageCount - 1;
  }
  if (first < 0) first = 0;
  if (last >= RENDER_STAGES) last = RENDER_STAGES - 1;
  for (int s = first; device && s <= last; s++) {
    if (flags & RENDERER_ANISO_MIN) Result(device->SetSamplerState(s, SYS_GFX_SAMP_MINFILTER, filter));
    if (flags & RENDERER_ANISO_MAG) Result(device->SetSamplerState(s, SYS_GFX_SAMP_MAGFILTER, filter));
    Result(device->SetSamplerState(s, SYS_GFX_SAMP_MAXANISOTROPY, (uint32_t)anisotropy));
  }
  textureAnisotropy = anisotropy;
  return 0;
}

void DeviceRenderer::SetTransform(int kind, const float *matrix) {
  int which;
  switch (kind) {
    case TRANSFORM_WORLD: which = SYS_GFX_WORLD; break;
    case TRANSFORM_VIEW: which = SYS_GFX_VIEW; break;
    case TRANSFORM_PROJECTION: which = SYS_GFX_PROJECTION; break;
    default: return;
  }
  if (device && matrix) Result(device->SetTransform(which, matrix));
}

int DeviceRenderer::SetFog(Scene *scene) {
  if (!scene) return 0;
  const int mode = scene->fogMode & (FOG_LINEAR | FOG_EXP | FOG_EXP2);
  if (!mode) {
    SetRenderState(SYS_GFX_RS_FOGENABLE, 0);
    fogActive = 0;
    return 0;
  }
  fogActive = 1;
  const uint32_t colour = scene->GetFogColourPacked() & 0xFFFFFF;
  if (colour != fogColour) {
    fogColour = colour;
    SetRenderState(SYS_GFX_RS_FOGCOLOR, colour);
  }
  if (scene->fogStart != fogStart) {
    fogStart = scene->fogStart;
    // The state value is a 32-bit word, so the float goes as its bit pattern: 1.0 becomes
    // 0x3F800000.
    SetRenderState(SYS_GFX_RS_FOGSTART, FloatBits(fogStart));
  }
  if (scene->fogEnd != fogEnd) {
    fogEnd = scene->fogEnd;
    SetRenderState(SYS_GFX_RS_FOGEND, FloatBits(fogEnd));
  }
  if (scene->fogDensity != fogDensity) {
    fogDensity = scene->fogDensity;
    SetRenderState(SYS_GFX_RS_FOGDENSITY, FloatBits(fogDensity));
  }
  // With several mode bits set, FOG_EXP wins over FOG_EXP2, and linear is what remains.
  const int vertexMode = (mode & FOG_EXP) ? 1 : (mode & FOG_EXP2) ? 2 : 3;
  if (vertexMode != fogMode) {
    fogMode = vertexMode;
    SetRenderState(SYS_GFX_RS_FOGVERTEXMODE, (uint32_t)vertexMode);
  }
  return 0;
}
