// The device renderer: the renderer interface on the graphics device layer (platform/sys_gfx.h),
// on OpenGL for the program and on the recording device for tests and tools. It finds the
// adapters and their modes, creates the device for a mode, keeps every state it sends in
// caches so that only changes reach the device, opens and closes frames, presents (recovering
// a lost device), fades the gamma ramp, runs occlusion queries and saves screen grabs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/scene/renderer.h"
#include "engine/scene/stagestate.h"
#include "platform/sys_gfx.h"

class EngineTimer;

// Where a device renderer gets its graphics interface (CreateAPI); null when there is none.
typedef SysGfx *(*GfxInterfaceFactory)(void *context);

// CreateDevice mode flags (the engine's selection flags).
enum : int {
  DEVICE_MODE_WINDOWED = 0x1,
  DEVICE_MODE_FULLSCREEN = 0x2,
  DEVICE_MODE_VSYNC = 0x40,
  DEVICE_MODE_ANALYSIS = 0x80,  // look for a performance-analysis adapter
};

// Adapter bits beside the display/back-buffer pairs (SYS_GFX_PAIR_*), in the display
// adapter's capability flags.
enum : uint32_t {
  ADAPTER_HW_RASTER = 0x2,
  ADAPTER_INTERVAL_ONE = 0x8,
  ADAPTER_HW_TRANSFORM = 0x800000,
  ADAPTER_PURE_DEVICE = 0x1000000,
};

// The display adapter's multisample word: bits 0..14 the maskable types 2, 4, 3, 5, 6 .. 16,
// bits 16..23 the non-maskable quality levels 1..8 (cumulative).
enum : uint32_t { MULTISAMPLE_MASKABLE = 0x7FFF, MULTISAMPLE_QUALITY = 0xFF0000 };
// The bit of a maskable type (2..16) in that word; 0 for other types.
uint32_t MultisampleBit(int type);

enum { GRAB_NAME_SIZE = 1024 };

// Transform kinds of SetTransform.
enum { TRANSFORM_WORLD = 1, TRANSFORM_VIEW = 2, TRANSFORM_PROJECTION = 4 };

// A PCI vendor whose adapters are held to 1024 x 768, and the description of a performance-
// analysis adapter that mode flag 0x80 looks for.
enum : uint32_t { VENDOR_LIMITED_MODES = 0x104A };
extern const char kAnalysisAdapter[];

class DeviceRenderer : public Renderer {
public:
  // The display of the device (CreateDevice): engine pixel format, bits of the back buffer.
  int displayWidth, displayHeight, displayBits, displayFormat;
  uint8_t windowed;
  SysGfx *api;
  SysGfxDevice *device;
  SysGfxPresent presentParams;  // kept for resets
  DisplayAdapter *displayAdapter;  // the adapter the device was made on
  int deviceOrdinal;
  // What is bound on the device (InitDeviceState unbinds them all).
  SysGfxBuffer *streamCache[SYS_GFX_STAGES];
  SysGfxBuffer *boundIndices;
  SysGfxProgram *boundVertexProgram;
  SysGfxProgram *boundPixelProgram;
  void *boundDeclaration;
  uint32_t boundVertexFormat;
  int adapterFormat;  // the display format of format checks (SysGfxFormat)
  // Format choices of device creation (SysGfxFormat; 0 none).
  int target16Format, target32Format, textureFormat32, textureFormat32Alpha, textureFormat16;
  int multisampleType, multisampleQuality;
  int textureAnisotropy;  // what SetTextureFilter chose
  // Which entries of the render-state cache hold a value sent. The cache's own "unknown" mark
  // (0xFFFFFFFF) is also a value some states take (the texture factor's white), so the mark
  // alone would keep such a value from ever being sent.
  uint32_t renderStateKnown[RENDER_STATE_CACHE / 32];
  StageState stages[RENDER_STAGES];
  SamplerState samplers[RENDER_STAGES];
  // The gamma fade.
  EngineTimer *fadeTimer;
  float fadeDuration;  // 0 when no fade runs
  uint16_t fadeFrom[GAMMA_RAMP_ENTRIES];
  uint16_t fadeTo[GAMMA_RAMP_ENTRIES];
  int grabCounter;  // the next number of a generated grab name
  char grabName[GRAB_NAME_SIZE];  // the file the last grab went to, and its size
  int grabWidth, grabHeight;
  GfxInterfaceFactory factory;
  void *factoryContext;

  DeviceRenderer(GfxInterfaceFactory interfaceFactory, void *context);
  ~DeviceRenderer() override;

  // Adapters, modes and the device.
  void AddAdapter(RendererAdapter *adapter) override;
  void RemoveAdapter(RendererAdapter *adapter) override;
  int CreateAPI() override;
  int ReleaseAPI() override;
  int EnumerateAdapters(int modeFlags) override;
  int QueryAdapterCaps(DisplayAdapter *adapter, int unused) override;
  int CreateDevice(DisplayAdapter *adapter, void *window, int width, int height, int pixelFormat, int modeFlags,
                   int multisample, int refresh) override;
  int GetDesktopMode(int *width, int *height, int *pixelFormat) override;
  void ReleaseDevice(int unused) override;
  void SetModeLimits(int minW, int minH, int maxW, int maxH) override;
  int SetShaderVersions(int unused, uint32_t vertexVersion, uint32_t pixelVersion) override;
  int *GetDeviceInfo() override;
  void SetDeviceInfo(int a, int b, int c, int d, int e, int f) override;
  Surface *GetRenderTarget() override;
  void SetRenderTargetRecord(Surface *surface) override;
  void *GetDevice() override;
  void ToDeviceFormat(int *deviceFormatOut, int pixelFormat, int bits) override;
  void FromDeviceFormat(int deviceFormat, int *bitsOut, int *pixelFormatOut) override;
  int GetTextureFormat(int bits, int withAlpha) override;
  uint32_t GetAvailableTextureMemory() override;
  int GetAdapterCount() override;
  int GetCurrentAdapterIndex() override;
  RendererAdapter *GetAdapter(int index) override;
  // The 16 identifier bytes as "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", words read
  // most significant byte first.
  void FormatGuid(const uint8_t guid[16], char *text, size_t textSize) override;
  int Get16BitTargetFormat() override;
  int Get32BitTargetFormat() override;
  int GetDisplayTextureFormat(int kind) override;
  int CreateZBuffer(DisplayAdapter *adapter, Surface *target, int multisampleType, int quality) override;
  int ReleaseZBuffer(Surface *target) override;
  uint32_t GetCompressedFormatCaps() override;
  int HasCubeMaps() override;
  int HasAnisotropy() override;
  int GetMaxAnisotropy() override;
  void GetShaderLevels(int *vertexLevel, int *pixelLevel, int *combined) override;
  uint32_t SetShaderLevelFlags(uint32_t levelFlags) override;

  // States (devicestate.cpp).
  void SetRenderFlags(uint32_t renderFlags, uint32_t blendPair, int alphaRef) override;
  int SetRenderState(int state, uint32_t value) override;
  void SetZWrite(int on) override;
  int SetColorWriteMask(uint32_t mask) override;
  uint32_t GetColorWriteMask() override;
  void SetMipLodBias(float bias) override;
  int SetTextureFilter(int level, int stage) override;
  void SetCullMode(int mode) override;
  // The 16 floats of a row-major matrix for row vectors.
  void SetTransform(int kind, const float *matrix) override;
  int SetFog(Scene *scene) override;

  // Frames, device state and gamma (deviceframe.cpp).
  int InitDeviceState() override;
  void ReleaseDeviceState() override;
  int BeginScene(int force) override;
  void EndScene(int force) override;
  int PresentFrame() override;
  int SetGammaRamp(const uint16_t *ramp) override;
  void FadeGammaRamp(const uint16_t *fromRamp, const uint16_t *toRamp, float seconds, int wait) override;

  // Queries and grabs (devicequery.cpp).
  int CreateQuery(const char *name, int queryType, RenderQuery **queryOut) override;
  void DestroyQueryByName(const char *name) override;
  void DestroyQuery(RenderQuery *query) override;
  RenderQuery *FindQuery(const char *name) override;
  int SaveSurface(Surface *surface, int x, int y, int width, int height, const char *fileName) override;

  // Forgets every cached render state (default state, resets).
  void ForgetRenderStates();

  // Sends a device result to lastResult and gives it back.
  int Result(int result) {
    lastResult = result;
    return result;
  }

private:
  int ChooseMultisample(int ordinal, int backFormat, uint32_t request, int *type, int *quality);
  void ChooseFormats(int ordinal);
  void ReadDeviceCaps();
  void AttachStateBlocks();
  int TakeBackBuffer();
  int AttachScreenDepth();
  void StepGammaFade();
  void SetBlendedRamp(float fraction);
};

// The engine's factory of a device renderer on OpenGL: null when no OpenGL context can be made
// (no display, no driver); the engine then keeps the base renderer.
Renderer *CreateDeviceRenderer();

// A device renderer on a recording device described by desc (kept by the caller for the
// renderer's life), and the same as an engine factory for the description set before.
Renderer *CreateRecordingRenderer(const SysGfxRecordDesc *desc);
void SetRecordingDescription(const SysGfxRecordDesc *desc);
Renderer *CreateRecordingRendererForEngine();
