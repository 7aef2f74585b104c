/*
 * Caches texture-stage and sampler state, so that a value goes to the device when it differs from
 * the one last stored. The stage mode setters turn a mode into an operation and arguments and pass
 * each through SetStageState, whose Send makes the device call. A stage block sends only with its
 * apply switch on and a device set; a sampler block needs just the device. Send addresses the
 * device by the stored stage or sampler index, which is 0 until Reset sets another.
 */
#include "engine/scene/stagestate.h"

#include <cstring>

#include "engine/scene/surface.h"
#include "platform/sys_gfx.h"

// Mode 0 counts as current from the start, so SetColorMode(0) and DisableColor change nothing on a
// fresh block.
StageState::StageState()
    : stage(0), colourMode(0), alphaMode(0), texCoordIndex(0), apply(0), device(nullptr), lastResult(nullptr) {
  memset(values, 0, sizeof values);
}

void StageState::Send(int kind, uint32_t value) {
  // Callers store the value before coming here, so a block without apply or a device still records
  // it. The result slot holds the latest call's result: a later success overwrites an earlier
  // failure.
  if (!apply || !device) return;
  const int result = device->SetStageState(stage, kind, value);
  if (lastResult) *lastResult = result;
}

void StageState::SetStageState(int kind, uint32_t value) {
  // Dropping kinds outside 1 to 6 keeps the index inside values; slot 0 is never written here.
  if (kind < STAGE_COLOUR_OP || kind > STAGE_ALPHA_ARG2 || values[kind] == value) return;
  values[kind] = value;
  // The block's kinds are the device's stage-state kinds 1 to 6.
  Send(kind, value);
}

// Each part of the recipe passes through the cache separately. Going from mode 4 to 6 keeps
// modulate and texture and sends argument 2 alone, 1 becoming 3. Modes that share a recipe, such
// as 4 and 7, change colourMode without a device call.
void StageState::SetColorMode(int mode) {
  if (mode == -1 || mode == colourMode) return;
  struct Recipe {
    int op, arg1, arg2;  // -1: unchanged
  };
  Recipe r = {-1, -1, -1};
  switch (mode) {
    case 0: r = {STAGE_OP_DISABLE, -1, -1}; break;
    case 1: r = {STAGE_OP_SELECT1, STAGE_ARG_TEXTURE, -1}; break;
    case 2: r = {STAGE_OP_ADD, STAGE_ARG_TEXTURE, STAGE_ARG_CURRENT}; break;
    case 4:
    case 7:
    case 12: r = {STAGE_OP_MODULATE, STAGE_ARG_TEXTURE, STAGE_ARG_CURRENT}; break;
    case 5: r = {STAGE_OP_SELECT1, STAGE_ARG_FACTOR, -1}; break;
    case 6: r = {STAGE_OP_MODULATE, STAGE_ARG_TEXTURE, STAGE_ARG_FACTOR}; break;
    case 8: r = {STAGE_OP_MULTIPLY_ADD, STAGE_ARG_TEXTURE, STAGE_ARG_CURRENT}; break;
    case 9:
    case 15: r = {STAGE_OP_DOT3, STAGE_ARG_TEXTURE, STAGE_ARG_SPECULAR}; break;
    case 10:
    case 14: r = {STAGE_OP_MODULATE, STAGE_ARG_CURRENT, STAGE_ARG_DIFFUSE}; break;
    case 11: r = {STAGE_OP_MODULATE, STAGE_ARG_CURRENT, STAGE_ARG_TEXTURE}; break;
    case 13: r = {STAGE_OP_MODULATE, STAGE_ARG_SPECULAR, STAGE_ARG_CURRENT}; break;
    case 16: r = {STAGE_OP_MULTIPLY_ADD, STAGE_ARG_TEXTURE, STAGE_ARG_TEXTURE}; break;
    case 17: r = {STAGE_OP_BLEND_TEXTURE_ALPHA, STAGE_ARG_TEXTURE, STAGE_ARG_CURRENT}; break;
    default: break;  // remembered only
  }
  if (r.op >= 0) SetStageState(STAGE_COLOUR_OP, (uint32_t)r.op);
  if (r.arg1 >= 0) SetStageState(STAGE_COLOUR_ARG1, (uint32_t)r.arg1);
  if (r.arg2 >= 0) SetStageState(STAGE_COLOUR_ARG2, (uint32_t)r.arg2);
  colourMode = mode;
}

// Mode 0 has no recipe here, unlike the colour side: it is remembered and the alpha operation
// stays as it was.
void StageState::SetAlphaMode(int mode) {
  if (mode == -1 || mode == alphaMode) return;
  int op = -1, arg1 = -1, arg2 = -1;
  switch (mode) {
    case 1: op = STAGE_OP_MODULATE, arg1 = STAGE_ARG_TEXTURE, arg2 = STAGE_ARG_FACTOR; break;
    case 2: op = STAGE_OP_MODULATE, arg1 = STAGE_ARG_TEXTURE, arg2 = STAGE_ARG_CURRENT; break;
    case 3:
    case 5: op = STAGE_OP_SELECT1, arg1 = STAGE_ARG_TEXTURE; break;
    case 4: op = STAGE_OP_SELECT1, arg1 = STAGE_ARG_FACTOR; break;
    case 6: op = STAGE_OP_MODULATE, arg1 = STAGE_ARG_CURRENT, arg2 = STAGE_ARG_DIFFUSE; break;
    case 7: op = STAGE_OP_SELECT1, arg1 = STAGE_ARG_CURRENT; break;
    default: break;
  }
  if (op >= 0) SetStageState(STAGE_ALPHA_OP, (uint32_t)op);
  if (arg1 >= 0) SetStageState(STAGE_ALPHA_ARG1, (uint32_t)arg1);
  if (arg2 >= 0) SetStageState(STAGE_ALPHA_ARG2, (uint32_t)arg2);
  alphaMode = mode;
}

// The index has no slot in values, so it is compared with its own field and sent directly.
void StageState::SetTexCoordIndex(int index) {
  if (index == -1 || index == texCoordIndex) return;
  texCoordIndex = index;
  Send(SYS_GFX_TSS_TEXCOORDINDEX, (uint32_t)index);
}

void StageState::DisableColor() {
  if (colourMode == 0) return;
  // The arguments stay cached, so going back from here to mode 4 sends just the operation, 1
  // becoming 4.
  SetStageState(STAGE_COLOUR_OP, STAGE_OP_DISABLE);
  colourMode = 0;
}

void StageState::Reset(int stageIndex) {
  memset(values, 0, sizeof values);
  // No mode or index equals -1 once set, so the setters below cannot return early, even for stage
  // 0 with its index 0. The six default values are all nonzero and so differ from the zeroed
  // cache.
  colourMode = alphaMode = texCoordIndex = -1;
  stage = stageIndex;
  SetColorMode(4);
  SetAlphaMode(2);
  SetTexCoordIndex(stageIndex);
}

// ---------------------------------------------------------------------------------------------

SamplerState::SamplerState()
    : sampler(0), texture(nullptr), mipFilter(0), addressU(0), addressV(0), addressW(0), lodBias(0.0f), filtering(0),
      trilinear(0), device(nullptr), lastResult(nullptr) {}

void SamplerState::Send(int kind, uint32_t value) {
  if (!device) return;
  const int result = device->SetSamplerState(sampler, kind, value);
  if (lastResult) *lastResult = result;
}

void SamplerState::SetTexture(Surface *surface) {
  if (surface == texture) return;
  texture = surface;
  // Noted even without a device; unbinding leaves the former surface's number as it was.
  if (surface) surface->boundSampler = sampler;
  if (!device) return;
  const int result = device->SetTexture(sampler, surface ? surface->videoTexture : nullptr);
  if (lastResult) *lastResult = result;
}

void SamplerState::SetMipFilter(int mode) {
  if (mode == -1) return;
  // The resolved filters are compared, not the modes: mode 1 gives 2 with trilinear on and 1 with
  // it off. Modes other than 0 and 1 keep the cached filter and send nothing.
  int filter = mipFilter;
  if (mode == 0) filter = SYS_GFX_FILTER_NONE;
  else if (mode == 1) filter = trilinear ? SYS_GFX_FILTER_LINEAR : SYS_GFX_FILTER_POINT;
  if (filter == mipFilter) return;
  mipFilter = filter;
  Send(SYS_GFX_SAMP_MIPFILTER, (uint32_t)filter);
}

void SamplerState::SetAddress(int *cached, int kind, int mode) {
  if (mode == -1 || mode == *cached) return;
  *cached = mode;
  // Indexed by the SAMPLER_ address modes, so the order must follow that enum.
  static const uint32_t device[] = {SYS_GFX_ADDRESS_WRAP, SYS_GFX_ADDRESS_CLAMP, SYS_GFX_ADDRESS_MIRROR};
  if (mode >= 0 && mode <= 2) Send(kind, device[mode]);  // other values are only remembered
}

void SamplerState::SetAddressU(int mode) { SetAddress(&addressU, SYS_GFX_SAMP_ADDRESSU, mode); }
void SamplerState::SetAddressV(int mode) { SetAddress(&addressV, SYS_GFX_SAMP_ADDRESSV, mode); }
void SamplerState::SetAddressW(int mode) { SetAddress(&addressW, SYS_GFX_SAMP_ADDRESSW, mode); }

void SamplerState::SetLodBias(float bias) {
  if (bias == lodBias) return;
  lodBias = bias;
  // The device takes a 32-bit word, so the float's bits are copied unconverted: -0.5 goes out as
  // 0xBF000000.
  uint32_t bits;
  memcpy(&bits, &bias, sizeof bits);
  Send(SYS_GFX_SAMP_MIPLODBIAS, bits);
}

void SamplerState::SetFiltering(int on) {
  const uint8_t v = on ? 1 : 0;
  if (v == filtering) return;
  filtering = v;
  const uint32_t filter = v ? SYS_GFX_FILTER_LINEAR : SYS_GFX_FILTER_POINT;
  Send(SYS_GFX_SAMP_MINFILTER, filter);
  Send(SYS_GFX_SAMP_MAGFILTER, filter);
}

void SamplerState::Reset(int samplerIndex, int trilinearSwitch) {
  sampler = samplerIndex;
  // A changed switch takes effect at the next SetMipFilter(1), which reads it.
  trilinear = trilinearSwitch ? 1 : 0;
  texture = nullptr;
  mipFilter = 0;
  addressU = addressV = addressW = 0;
  lodBias = 0.0f;
}
