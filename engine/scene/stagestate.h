// Texture-stage and sampler state blocks. Each remembers the values last set and sends only
// changes to the device. The device renderer owns eight of each (one per stage, sending); a
// material's stage keeps a stage block as its recipe, which only records (apply off).
#pragma once
#include <cstdint>

class SysGfxDevice;
struct Surface;

// Stage operations and arguments as the device takes them.
enum {
  STAGE_OP_DISABLE = 1,
  STAGE_OP_SELECT1 = 2,
  STAGE_OP_MODULATE = 4,
  STAGE_OP_ADD = 7,
  STAGE_OP_BLEND_TEXTURE_ALPHA = 14,
  STAGE_OP_DOT3 = 24,
  STAGE_OP_MULTIPLY_ADD = 25,
  STAGE_ARG_DIFFUSE = 0,
  STAGE_ARG_CURRENT = 1,
  STAGE_ARG_TEXTURE = 2,
  STAGE_ARG_FACTOR = 3,
  STAGE_ARG_SPECULAR = 4,
};

// Kinds of StageState::SetStageState.
enum { STAGE_COLOUR_OP = 1, STAGE_COLOUR_ARG1, STAGE_COLOUR_ARG2, STAGE_ALPHA_OP, STAGE_ALPHA_ARG1, STAGE_ALPHA_ARG2 };

// Address modes of SamplerState.
enum { SAMPLER_WRAP = 0, SAMPLER_CLAMP = 1, SAMPLER_MIRROR = 2 };

struct StageState {
  uint32_t values[7];  // by kind 1..6: colour op, args 1 and 2, alpha op, args 1 and 2
  int stage;
  int colourMode;      // 0 until set
  int alphaMode;
  int texCoordIndex;
  uint8_t apply;       // 1: every change reaches the device
  SysGfxDevice *device;
  int32_t *lastResult;  // where device results go (may be null)

  StageState();  // everything 0, recording only

  void SetStageState(int kind, uint32_t value);  // kinds 1..6; sent when it differs
  // The colour and alpha recipes by mode; -1 changes nothing, the current mode does nothing,
  // unknown modes are remembered without device changes.
  void SetColorMode(int mode);
  void SetAlphaMode(int mode);
  void SetTexCoordIndex(int index);  // -1 changes nothing
  void DisableColor();
  // Zeroes the cache and sets the stage's defaults: modulate texture by current (colour mode
  // 4), alpha mode 2, coordinates of the stage's own index.
  void Reset(int stageIndex);

private:
  void Send(int kind, uint32_t value);
};

struct SamplerState {
  int sampler;
  Surface *texture;
  int mipFilter;    // the device's mip filter: 0 none, 1 point, 2 linear
  int addressU, addressV, addressW;  // SAMPLER_WRAP, _CLAMP, _MIRROR (or a value kept unsent)
  float lodBias;
  uint8_t filtering;   // linear minification and magnification
  uint8_t trilinear;   // mip filtering asks for linear between levels
  SysGfxDevice *device;
  int32_t *lastResult;

  SamplerState();

  // Binds the surface's video texture (null unbinds) unless it is bound already.
  void SetTexture(Surface *surface);
  void SetMipFilter(int mode);  // 0 none, 1 point or (trilinear) linear, -1 nothing
  void SetAddressU(int mode);
  void SetAddressV(int mode);
  void SetAddressW(int mode);
  void SetLodBias(float bias);
  void SetFiltering(int on);
  // The index and trilinear switch; texture, mip filter, addresses and bias back to what a
  // new device has, without device calls.
  void Reset(int samplerIndex, int trilinearSwitch);

private:
  void Send(int kind, uint32_t value);
  void SetAddress(int *cached, int kind, int mode);
};
