// The device renderer: the renderer interface on the graphics device layer (platform/sys_gfx.h),
// on OpenGL for the program and on the recording device for tests and tools. It finds the
// adapters and their modes, creates the device for a mode, keeps every state it sends in
// caches so that only changes reach the device, opens and closes frames, presents (recovering
// a lost device), fades the gamma ramp, runs occlusion queries and saves screen grabs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/scene/renderer.h"
#include "engine/scene/stagestate.h"
#include "engine/scene/vertexbuffer.h"
#include "platform/sys_gfx.h"

class EngineTimer;
struct VertexShaderRecord;
struct PixelShaderRecord;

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

struct ImageView;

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
  // The view of immediate drawing over the whole screen (owned), set up with the default
  // device state.
  View *view2D;
  // Geometry pools (devicebuffers.cpp) and their units.
  BufferPool staticVertexPool, dynamicVertexPool, staticIndexPool, dynamicIndexPool;
  int staticUnit, dynamicUnit, indexUnit;
  // The device objects of the twelve vertex declarations (deviceshaders.cpp).
  SysGfxDeclaration *declarationObjects[12];
  // What was sent for the draws: the view, instance, material and section of the last
  // constants (shaderconstants.cpp), and whether the no-lights block stands.
  View *sentView;
  Instance *sentInstance;
  Material *sentMaterial;
  MeshSection *sentSection;
  uint8_t lightsCleared;
  float sentPixel[8][4];
  float sentShadowColour[4];
  // Counts since the last ResetCounters: draws, primitives, render-state changes sent,
  // programs bound.
  long drawCount, primitiveCount, stateCount, programCount;
  void ResetCounters() { drawCount = primitiveCount = stateCount = programCount = 0; }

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
  // Clears the view's rectangle: its background picture stretched over it, else its clear
  // colour when the view has VIEW_CLEAR (neither with CLEAR_VIEW_DEPTH_ONLY); depth always
  // (to 1).
  int ClearView(View *view, uint32_t clearFlags) override;
  int SetGammaRamp(const uint16_t *ramp) override;
  void FadeGammaRamp(const uint16_t *fromRamp, const uint16_t *toRamp, float seconds, int wait) override;

  // Queries and grabs (devicequery.cpp).
  int CreateQuery(const char *name, int queryType, RenderQuery **queryOut) override;
  void DestroyQueryByName(const char *name) override;
  void DestroyQuery(RenderQuery *query) override;
  RenderQuery *FindQuery(const char *name) override;
  int SaveSurface(Surface *surface, int x, int y, int width, int height, const char *fileName) override;

  // Surfaces, textures, render targets and the texture cache (devicesurfaces.cpp).
  int CreateSurfaceObjects(Surface *surface, int unused) override;
  int ReleaseSurfaceObjects(Surface *surface) override;
  int QuerySurface(Surface *surface, int kinds) override;
  int CreateDeviceTexture(Surface *surface, int mipLevels, int usage, int deviceFormat, int pool) override;
  int GetBestVolume(Surface *surface, void **volumeOut, int level, int kind) override;
  // Texture kinds give a SysGfxTexture (level and face are the caller's to lock), surface kinds
  // and the back buffer a SysGfxSurface.
  int GetBestSurface(Surface *surface, void **surfaceOut, int level, int kind, int cubeFace) override;
  void ReleaseBestSurface(Surface *surface, void *surfaceObject, int kind) override;
  void *GetCubeFaceSurface(Surface *surface, int face) override;
  int CopySurface(Surface *src, int srcKind, Surface *dst, int dstKind, int copyFlags) override;
  int CopySurfaceLevel(Surface *src, Surface *dst, int level) override;
  int LoadSurfaceImage(const void *bytes, int size, Surface *surface, int kind, int firstLevel) override;
  int GetImageInfo(const void *bytesOrName, int size, int *width, int *height, int *pixelFormat,
                   int *mipLevels) override;
  bool IsDdsImage(const void *bytesOrName, int size) override;
  // dstWidth and dstHeight (0: the source's) stretch the copy.
  int BlitSurfaceRect(Surface *src, int x, int y, Surface *dst, int dx, int dy, int width, int height,
                      uint32_t colourKey, int dstWidth, int dstHeight) override;
  int FillSurfaceRect(Surface *surface, int x, int y, int width, int height, uint32_t colour) override;
  void CopyPixels(const void *src, int srcPitch, void *dst, int dstPitch, int width, int height, uint32_t colourKey,
                  int pixelFormat) override;
  void FillPixels(void *dst, int pitch, int width, int height, uint32_t value, int pixelFormat) override;
  void *LockSurface(Surface *surface, int level, int kind, int cubeFace) override;
  void UnlockSurface(Surface *surface, int level, int kind, int cubeFace) override;
  int RefreshSurface(Surface *surface, int srcKind, int dstKind) override;
  int RefreshTexture(Surface *surface, int srcKind, int dstKind) override;
  int FillTextureWithPower(Surface *surface, float exponent) override;
  int FillCubeNormalizer(Surface *surface) override;
  // An ordinary texture (not a render target) as the target: level 0 (the view's face of a
  // cube) of its device copy, made resident first, with its depth (made for scene views); null
  // when the device cannot draw into it.
  void SetRenderTarget(Surface *surface, View *view) override;
  SysGfxSurface *TextureTarget(Surface *surface, View *view, int *face, SysGfxSurface **depth);
  int MakeResident(Surface *surface) override;
  bool RefillSystemCopy(Surface *surface);
  void DropSystemCopy(Surface *surface);
  int CreateCachedTexture(Surface *surface) override;
  int EvictCachedTexture(Surface *surface, int force) override;
  // Drops the device copies of the textures with a system copy or a refill (pinned ones too
  // when forced); render targets and the other textures keep theirs.
  void EvictTextureCache(int force) override;
  void BindMaterialStages(Material *material, MeshSection *section) override;
  // Before a reset: every engine surface lets go of what lives on the device (cached textures,
  // and the textures, surfaces and depth of render targets, which keep their kind bits).
  void ReleaseDeviceSurfaces();
  // After a reset: every render target's objects again, cleared to black; -1 "Error restoring
  // render target for texture %s" when one cannot be made.
  int RestoreRenderTargets();
  // A rectangle of a locked source into the back buffer or a render target that has no
  // system copy, through a staging surface (stretched to dstWidth x dstHeight when given).
  int BlitToDevice(const ImageView &from, int x, int y, Surface *dst, int dx, int dy, int width, int height,
                   uint32_t colourKey, int dstWidth, int dstHeight);
  // One particle pool as an indexed triangle list (deviceview.cpp).
  void DrawParticleBatch(View *view, ParticleBatch *batch) override;
  // Shadows (deviceshadows.cpp): the projector's target cleared, a caster's mesh drawn into it,
  // and every caster's texture thrown onto its gathered triangles.
  int SaveTargetAsDds(Surface *surface, const char *fileName);
  int ClearTarget(ShadowCaster *caster) override;
  int DrawCasterMesh(ShadowCaster *caster, Mesh *mesh, Shader *shader, int textured) override;
  void DrawProjectors(Scene *scene, View *view) override;
  // The scene's textured projectors (the shadow set), the nearest within its projector limit.
  void DrawShadows(ShadowSet *shadows, View *view, Scene *scene) override;
  void DrawProjectedSections(struct Projector *projector, View *view);
  // Pairs of (squared distance, projector) of DrawShadows, grown when needed.
  std::vector<std::pair<float, struct Projector *>> shadowSort;
  void DrawCasterProjection(struct Projector *projector, View *view, struct Texture *texture);
  // A file level into a surface level of every texture object of the kinds (0: the surface's).
  int LoadDDSImage(const void *bytes, int size, Surface *surface, int kind, int fileLevel, int surfaceLevel);
  // Buffers and pools (devicebuffers.cpp).
  int CreateVertexBuffer(VertexBuffer **buffer, int vertexCount, uint32_t streamKinds, uint32_t bufferFlags) override;
  void ReleaseVertexBuffer(VertexBuffer *buffer, uint32_t streamKinds) override;
  void LockVertexBuffer(VertexBuffer *buffer, int first, int count, uint32_t streamKinds) override;
  void UnlockVertexBuffer(VertexBuffer *buffer, uint32_t streamKinds) override;
  int CreateIndexBuffer(IndexBuffer **buffer, int indexCount, uint32_t bufferFlags) override;
  void ReleaseIndexBuffer(IndexBuffer *buffer) override;
  void LockIndexBuffer(IndexBuffer *buffer, int first, int count) override;
  void UnlockIndexBuffer(IndexBuffer *buffer) override;
  int AllocStaticVertices(BufferPool *pool, int poolUnit, int vertexCount, uint32_t streamKinds,
                          VertexBuffer **bufferOut, int *firstOut, uint32_t key, int keyed) override;
  int AllocStaticIndices(BufferPool *pool, int poolUnit, int indexCount, IndexBuffer **bufferOut, int *firstOut,
                         uint32_t key, int keyed) override;
  int AllocDynamicVertices(BufferPool *pool, int poolUnit, int vertexCount, uint32_t streamKinds,
                           VertexBuffer **bufferOut, int *firstOut, int fresh) override;
  int AllocDynamicIndices(BufferPool *pool, int poolUnit, int indexCount, IndexBuffer **bufferOut, int *firstOut,
                          int fresh) override;
  void LockBufferPools() override;
  void UnlockBufferPools(int staticOnly) override;
  void CompactBufferPools() override;
  int DestroyBufferPools() override;
  void UploadSection(MeshSection *section, int keepIndices, int intoAllocation) override;
  int EnsureSectionBuffers(MeshSection *section, int force) override;
  int PrepareMesh(Mesh *mesh) override;
  void ReleaseMeshBuffers(Mesh *mesh) override;
  int GetMeshMemory(Mesh *mesh) override;
  void BindSectionBuffers(MeshSection *section, VertexBuffer *buffer) override;
  void SetStreamSource(VertexStream *stream) override;
  void SetIndices(IndexBuffer *buffer) override;
  // Every scene's sections let go of their buffers (before the device goes or is reset).
  void ReleaseSceneBuffers();
  // The stream of a kind (0: the buffer's own single kind) takes a new vertex size; the stream.
  VertexStream *SetStreamVertexSize(VertexBuffer *buffer, int vertexSize, uint32_t kind);

  // Shaders (deviceshaders.cpp).
  int LoadShaders() override;
  void ReleaseShaders() override;
  int CompileShader(const char *source, int length, const void *defines, const char *entry, const char *profile,
                    uint32_t compileFlags, void **codeOut, int fromFile, int assembly) override;
  int BindSectionShader(MeshSection *section) override;
  void BindShaderPass(MeshSection *section, Shader *shader, int pass, int level) override;
  void BindSectionGeometry(MeshSection *section, View *view, VertexBuffer *buffer, Shader *shader, int unused) override;
  int GetVertexDeclarationHandle(VertexDeclaration *decl, void **handleOut) override;

  // Constants (shaderconstants.cpp).
  void SetViewShaderConstants(Scene *scene, View *view) override;
  void KeepPictures(int keep) override;
  void SetViewPixelConstants();
  // The constants the vertex shader record asks for; 1: draw.
  int SetVertexShaderConstants(VertexShaderRecord *record, View *view, MeshSection *section, int twoSided);
  void SetPixelShaderConstants(PixelShaderRecord *record, View *view, MeshSection *section);
  // The spot-light block of the scene's active spot lights (at most eight).
  void SetSpotLightConstants(Scene *scene);

  // Views (deviceview.cpp).
  void RenderView(Scene *scene, View *view, int clearBuckets) override;
  void DrawBucket(Scene *scene, View *view, int bucket, int depthWrite, int clearAfter) override;
  void DrawDepthPrepass(void *unused, View *view) override;
  void SetViewport(View *view) override;
  // Bucket 5 (the ghost) in its two passes, where bucket 4 meets the fade material.
  void DrawGhostBucket(Scene *scene, View *view, int clearAfter);
  // One section as indexed primitives with the bound pass; false when nothing was drawn.
  bool DrawSection(MeshSection *section);

  // Immediate drawing (devicedraw.cpp): lines, boxes, axes, vertex runs with one texture, and
  // the hardware buffers of polygons and fonts.
  SysGfxBuffer *screenLineBuffer;  // 64 screen vertices
  SysGfxBuffer *worldLineBuffer;   // 1024 vertices of position and colour
  SysGfxBuffer *boxIndexBuffer;    // the 24 indices of a box's twelve edges
  void DrawVertices(VertexBuffer *buffer, int first, int count, Shader *shader, Texture *texture, uint32_t drawFlags,
                    uint32_t stageFlags, int alphaRef, int fanTriangles) override;
  void DrawScreenLines(void *unused, const float *lines, uint32_t colour, int count) override;
  void DrawScreenLine(void *unused, const float *a, const float *b, uint32_t colour) override;
  void DrawWorldLines(View *view, void *unused, const float *lines, uint32_t colour, int count) override;
  void DrawWorldLine(View *view, void *unused, const float *a, const float *b, uint32_t colour) override;
  void DrawBox(void *unused, const float *corners, uint32_t colour) override;
  void DrawAxes(void *unused, const float *points, uint32_t colour) override;
  void DrawMeshDebug(void *scaleSource, void *unused, Instance *instance, MeshSection *section) override;
  void ReleasePolygonBuffers() override;
  // The line and box buffers go (device release and reset); polygons and fonts let go of
  // theirs as well.
  void ReleaseImmediateBuffers();

  // Forgets every cached render state (default state, resets).
  void ForgetRenderStates();

  // Sends a device result to lastResult and gives it back.
  int Result(int result) {
    lastResult = result;
    return result;
  }

private:
  int ChooseMultisample(int ordinal, int backFormat, uint32_t request, int *type, int *quality);
  // The presentation of a mode on the adapter: back-buffer format, multisampling, size, window,
  // interval; the bits of the chosen back buffer.
  int ChoosePresentation(DisplayAdapter *adapter, void *window, int width, int height, int pixelFormat, int modeFlags,
                         int multisample, int refresh);
  // Another mode for the device in use, which keeps its textures, meshes and shaders.
  int ChangePresentation(DisplayAdapter *adapter, int width, int height, int pixelFormat, int modeFlags,
                         int multisample, int refresh);
  // Takes the device's back buffer and depth again after a reset, and what it holds of the
  // scenes comes back at their next frame.
  int RetakeAfterReset();
  void ChooseFormats(int ordinal);
  void ReadDeviceCaps();
  void AttachStateBlocks();
  int TakeBackBuffer();
  int AttachScreenDepth();
  void StepGammaFade();
  void SetUp2DView();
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
