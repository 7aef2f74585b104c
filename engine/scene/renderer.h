// The renderer interface: the one drawing interface of the 3D engine. Everything that draws,
// makes a texture or a vertex buffer, or asks about the display goes through the global
// `renderer`. The base Renderer defined here accepts every call, draws nothing and answers
// with fixed defaults; the engine runs whole sessions on it without a device. The device
// renderer derives from it and overrides what the hardware does.
//
// Operations are declared in their slot order. Several callers outside the scene graph name
// operations by slot number; they map to:
//   28 EnumerateAdapters   29 QueryAdapterCaps    30 CreateDevice       32 ReleaseDevice
//   33 SetModeLimits       47 GetAdapterCount     49 GetAdapter         55 ReleaseSurfaceObjects
//  117 PresentFrame       121 FadeGammaRamp      150 ReleaseShaders
// The base renderer has a shader table: LoadShaders builds the four built-in shaders and reads
// the shader files (records without code, the same tables every renderer makes), and
// BindSectionShader gives every mesh section "L0NOLIGHTING". It answers its stored shader
// levels and knows the twelve vertex declarations by name (without device objects).
// Slots 13, 14, 26, 27, 51, 66, 87, 96, 134, 136, 140, 166 and 167 hold nothing in either
// implementation and are left out; slot 45 is the same method as 44.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"

// Types of the scene graph and resources; only pointers pass through this interface.
struct Surface;
struct Texture;
struct Scene;
struct View;
struct Instance;
struct Mesh;
struct MeshSection;
struct Material;
struct Shader;
struct ShadowSet;
struct ShadowCaster;
struct ParticleBatch;
struct RenderQuery;
struct ShaderFileReader;
struct VertexDeclaration;
struct VertexBuffer;
struct IndexBuffer;
struct VertexStream;
struct BufferPool;
class DisplayAdapter;

// Renderer flags word.
enum : uint32_t {
  RENDERER_MIP_LINEAR = 0x1,
  RENDERER_ANISO_MIN = 0x2,
  RENDERER_SHADER_LEVEL0 = 0x4,
  RENDERER_SHADER_LEVEL1 = 0x8,
  RENDERER_SHADER_LEVEL2 = 0x10,
  RENDERER_DOT3 = 0x20,
  RENDERER_BASIC_TEXOPS = 0x40,
  RENDERER_SOFTWARE_VP = 0x80,
  RENDERER_DEPTH_BIAS = 0x100,
  RENDERER_TABLE_FOG = 0x1000,
  RENDERER_VERTEX_FOG = 0x2000,
  RENDERER_ANISO_MAG = 0x4000,
  RENDERER_DXT_MASK = 0xF8000,  // DXT1..DXT5 (0x8000 .. 0x80000)
  RENDERER_CUBE_PROJECTED = 0x100000,
  RENDERER_MIP_PLAIN = 0x200000,
  RENDERER_MIP_CUBE = 0x400000,
  RENDERER_MIP_VOLUME = 0x800000,
  RENDERER_STATE_READY = 0x10000000,
  RENDERER_NO_DEVICE = 0x40000000,  // the base renderer: there is no device
};

enum {
  PIXEL_FORMAT_UNKNOWN = 255,
  RENDER_BUCKETS = 6,
  RENDER_STAGES = 8,
  RENDER_STATE_CACHE = 256,
  GAMMA_RAMP_ENTRIES = 768,
};

// ClearView flag: depth only, whatever the view asks for.
enum : uint32_t { CLEAR_VIEW_DEPTH_ONLY = 0x20000000 };

// The renderer's record of one graphics adapter (filled by the device renderer's
// enumeration; the engine copies the description into its DisplayAdapter).
struct RendererAdapter {
  uint32_t formatFlags;
  int ordinal;
  uint8_t guid[16];
  uint32_t driverVersion[2];
  char description[260];
  int maxTextureWidth;
  int maxTextureHeight;
};

// One bucket of the render traversal: the shaders whose sections draw in this pass.
struct RenderBucket {
  int capacity;
  int count;
  Shader **shaders;
};

class Renderer {
public:
  uint32_t flags;
  int32_t lastResult;  // result of the most recent device call
  int vertexShaderLevel;   // 1, 2, 4 or 8
  int pixelShaderLevel;    // 256, 512 or 1024
  uint32_t pixelShaderVersion;
  int shaderLevel;         // combined: 257, 514, 1028 or 1032
  uint8_t skipShaderFiles;
  char coreShaderArchive[256];
  char shaderDirectory[256];
  PtrList adapters;        // RendererAdapter records, owned; the cursor marks the current one
  uint32_t cachedRenderFlags;
  uint32_t renderStates[RENDER_STATE_CACHE];
  int cullMode;
  int zWrite;
  int zEnable;
  int clipping;
  uint32_t blendPair;
  int alphaRef;
  uint32_t textureFactor;
  float mipLodBias;
  uint32_t colorWriteMask;
  uint8_t inScene;
  uint8_t deviceLost;
  uint8_t windowActive;    // the window is in front (the window manager says so); 1 at start
  int textureStageCount;
  int maxAnisotropy;
  uint8_t fogActive;
  uint32_t fogColour;
  float fogStart, fogEnd, fogDensity;
  int fogMode;
  int minWidth, minHeight, maxWidth, maxHeight;
  RenderBucket buckets[RENDER_BUCKETS];
  uint8_t bucketFog[RENDER_BUCKETS];
  PtrList shaders;         // the shader table (Shader, owned); the position in the list is the shader id
  PtrList vertexShaders;   // VertexShaderRecord, owned
  PtrList pixelShaders;    // PixelShaderRecord, owned
  int bucketShaderCount[RENDER_BUCKETS];  // shaders counted in each bucket by the mesh binding
  PtrList queries;
  Surface *currentTarget;
  int32_t currentTargetFace;  // the cube face of the current target (2 for a flat one)
  uint32_t shadowDarkness;  // darkness in the top byte
  int deviceInfo[6];
  // Display preset chosen by the engine settings (2: half size, 3: third size) and its factors.
  int displayPreset;
  float presetFactor[2];
  // The screen views measure their fractions against: the device's back buffer once a mode is
  // chosen; on the base renderer whatever the program sets (0 x 0 at construction).
  int screenWidth, screenHeight;
  // The view whose matrices were rebuilt last (View::UpdateMatrices), and the scene and view
  // whose constants were set last (SetViewShaderConstants).
  View *currentView;
  Scene *constantsScene;
  View *constantsView;

  Renderer();
  virtual ~Renderer();
  Renderer(const Renderer &) = delete;
  Renderer &operator=(const Renderer &) = delete;

  // Copy at most 255 characters of the shader directory / core shader archive name.
  void SetShaderDirectory(const char *dir);
  void SetCoreShaderArchive(const char *name);
  // Appends a shader to a render bucket (the scene traversal fills buckets this way).
  void AddToBucket(int bucket, Shader *shader);
  // Empties the render buckets and their shader counts.
  void ClearBuckets();
  // Frees the six buckets' shader arrays (capacity and count 0) and zeroes the shader counts.
  void ClearBucketLists();
  // Grows the bucket's shader array to count entries when it holds fewer; false when memory
  // runs out.
  bool SetBucketCapacity(int bucket, int count);
  // Empties one bucket: each of its shaders forgets this frame's materials (and they their
  // sections) for the bucket, then the bucket's count is 0.
  void ClearBucket(int bucket);

  /*   0 */ virtual void AddAdapter(RendererAdapter *adapter);
  /*   1 */ virtual void RemoveAdapter(RendererAdapter *adapter);
  /*   2 */ virtual int GetBestVolume(Surface *surface, void **volumeOut, int level, int kind);
  /*   3 */ virtual int GetBestSurface(Surface *surface, void **surfaceOut, int level, int kind, int cubeFace);
  /*   4 */ virtual void ReleaseBestSurface(Surface *surface, void *surfaceObject, int kind);
  /*   5 */ virtual void SetRenderFlags(uint32_t renderFlags, uint32_t blendPair, int alphaRef);
  /*   6 */ virtual void BindSectionGeometry(MeshSection *section, View *view, VertexBuffer *buffer, Shader *shader, int unused);
  /*   7 */ virtual void BindSectionBuffers(MeshSection *section, VertexBuffer *buffer);
  /*   8 */ virtual void SetStreamSource(VertexStream *stream);
  /*   9 */ virtual void SetIndices(IndexBuffer *buffer);
  /*  10 */ virtual void BindShaderPass(MeshSection *section, Shader *shader, int pass, int level);
  /*  11 */ virtual int SetRenderState(int state, uint32_t value);
  /*  12 */ virtual void BindMaterialStages(Material *material, MeshSection *section);
  /*  15 */ virtual void DrawProjectors(Scene *scene, View *view);
  /*  16 */ virtual void DrawShadows(ShadowSet *shadows, View *view, Scene *scene);
  /*  17 */ virtual void DrawDepthPrepass(void *unused, View *view);
  // The base walks the bucket's shaders and their materials, setting each material's render
  // flags, blend pair (destination << 16 | source) and first stage's alpha reference through
  // slot 5; with clearAfter the bucket is emptied (ClearBucket).
  /*  18 */ virtual void DrawBucket(Scene *scene, View *view, int bucket, int depthWrite, int clearAfter);
  /*  19 */ virtual void SetZWrite(int on);
  /*  20 */ virtual void CopyPixels(const void *src, int srcPitch, void *dst, int dstPitch, int width, int height,
                                    uint32_t colourKey, int pixelFormat);
  /*  21 */ virtual void FillPixels(void *dst, int pitch, int width, int height, uint32_t value, int pixelFormat);
  /*  22 */ virtual void DrawMeshDebug(void *scaleSource, void *unused, Instance *instance, MeshSection *section);
  /*  23 */ virtual int CreateAPI();
  /*  24 */ virtual int ReleaseAPI();
  /*  25 */ virtual void ResetFog();
  /*  28 */ virtual int EnumerateAdapters(int settingsFlags);
  /*  29 */ virtual int QueryAdapterCaps(DisplayAdapter *adapter, int unused);
  /*  30 */ virtual int CreateDevice(DisplayAdapter *adapter, void *window, int width, int height, int pixelFormat,
                                     int modeFlags, int multisample, int refresh);
  /*  31 */ virtual int GetDesktopMode(int *width, int *height, int *pixelFormat);
  /*  32 */ virtual void ReleaseDevice(int unused);
  /*  33 */ virtual void SetModeLimits(int minW, int minH, int maxW, int maxH);
  /*  34 */ virtual int SetShaderVersions(int unused, uint32_t vertexVersion, uint32_t pixelVersion);
  /*  35 */ virtual int CreateRenderWindow(void *instance, void *windowProc, int width, int height, int mode,
                                           void **frameWindowOut, void **renderWindowOut, int show);
  /*  36 */ virtual void DestroyRenderWindow(void *instance, void *frameWindow, void *renderWindow);
  /*  37 */ virtual int *GetDeviceInfo();
  /*  38 */ virtual void SetDeviceInfo(int a, int b, int c, int d, int e, int f);
  /*  39 */ virtual Surface *GetRenderTarget();
  /*  40 */ virtual void SetRenderTargetRecord(Surface *surface);
  /*  41 */ virtual void *GetDevice();
  /*  42 */ virtual void ToDeviceFormat(int *deviceFormatOut, int pixelFormat, int bits);
  /*  43 */ virtual void FromDeviceFormat(int deviceFormat, int *bitsOut, int *pixelFormatOut);
  /*  44 */ virtual int GetTextureFormat(int bits, int withAlpha);  // also slot 45
  /*  46 */ virtual uint32_t GetAvailableTextureMemory();
  /*  47 */ virtual int GetAdapterCount();
  /*  48 */ virtual int GetCurrentAdapterIndex();
  /*  49 */ virtual RendererAdapter *GetAdapter(int index);
  /*  50 */ virtual void FormatGuid(const uint8_t guid[16], char *text, size_t textSize);
  /*  52 */ virtual int SetColorWriteMask(uint32_t mask);
  /*  53 */ virtual uint32_t GetColorWriteMask();
  /*  54 */ virtual int CreateSurfaceObjects(Surface *surface, int unused);
  /*  55 */ virtual int ReleaseSurfaceObjects(Surface *surface);
  /*  56 */ virtual int QuerySurface(Surface *surface, int kinds);
  /*  57 */ virtual int CreateDeviceTexture(Surface *surface, int mipLevels, int usage, int deviceFormat, int pool);
  /*  58 */ virtual int SaveSurface(Surface *surface, int x, int y, int width, int height, const char *fileName);
  /*  59 */ virtual int InitDeviceState();
  /*  60 */ virtual void ReleaseDeviceState();
  /*  61 */ virtual int CreateZBuffer(DisplayAdapter *adapter, Surface *target, int multisampleType, int quality);
  /*  62 */ virtual int ReleaseZBuffer(Surface *target);
  /*  63 */ virtual int CopySurface(Surface *src, int srcKind, Surface *dst, int dstKind, int copyFlags);
  /*  64 */ virtual int CopySurfaceLevel(Surface *src, Surface *dst, int level);
  /*  65 */ virtual int LoadSurfaceImage(const void *bytes, int size, Surface *surface, int kind, int firstLevel);
  /*  67 */ virtual int GetImageInfo(const void *bytesOrName, int size, int *width, int *height, int *pixelFormat,
                                     int *mipLevels);
  /*  68 */ virtual bool IsDdsImage(const void *bytesOrName, int size);
  /*  69 */ virtual void *GetCubeFaceSurface(Surface *surface, int face);
  /*  70 */ virtual void RoundUpToPowerOfTwo(int *value);
  /*  71 */ virtual int Get16BitTargetFormat();
  /*  72 */ virtual int Get32BitTargetFormat();
  /*  73 */ virtual int GetDisplayTextureFormat(int kind);
  /*  74 */ virtual int GetMeshMemory(Mesh *mesh);
  /*  75 */ virtual int GetTextureMemory(Surface *surface);
  /*  76 */ virtual int BlitSurfaceRect(Surface *src, int x, int y, Surface *dst, int dx, int dy, int width, int height,
                                        uint32_t colourKey, int unused1, int unused2);
  /*  77 */ virtual int FillSurfaceRect(Surface *surface, int x, int y, int width, int height, uint32_t colour);
  /*  78 */ virtual void *LockSurface(Surface *surface, int level, int kind, int cubeFace);
  /*  79 */ virtual void UnlockSurface(Surface *surface, int level, int kind, int cubeFace);
  /*  80 */ virtual int RefreshSurface(Surface *surface, int srcKind, int dstKind);
  /*  81 */ virtual int RefreshTexture(Surface *surface, int srcKind, int dstKind);
  /*  82 */ virtual int MakeResident(Surface *surface);
  /*  83 */ virtual int CreateCachedTexture(Surface *surface);
  /*  84 */ virtual int EvictCachedTexture(Surface *surface, int force);
  /*  85 */ virtual void EvictTextureCache(int force);
  /*  86 */ virtual void ReleasePolygonBuffers();
  /*  88 */ virtual int DestroyBufferPools();
  /*  89 */ virtual void LockBufferPools();
  /*  90 */ virtual void UnlockBufferPools(int staticOnly);
  /*  91 */ virtual void CompactBufferPools();
  /*  92 */ virtual int AllocDynamicVertices(BufferPool *pool, int poolUnit, int vertexCount, uint32_t streamKinds,
                                             VertexBuffer **bufferOut, int *firstOut, int discard);
  /*  93 */ virtual int AllocDynamicIndices(BufferPool *pool, int poolUnit, int indexCount, IndexBuffer **bufferOut,
                                            int *firstOut, int discard);
  /*  94 */ virtual int AllocStaticVertices(BufferPool *pool, int poolUnit, int vertexCount, uint32_t streamKinds,
                                            VertexBuffer **bufferOut, int *firstOut, uint32_t key, int keyed);
  /*  95 */ virtual int AllocStaticIndices(BufferPool *pool, int poolUnit, int indexCount, IndexBuffer **bufferOut,
                                           int *firstOut, uint32_t key, int keyed);
  /*  97 */ virtual void UploadSection(MeshSection *section, int keepIndices, int intoAllocation);
  /*  98 */ virtual int EnsureSectionBuffers(MeshSection *section, int force);
  /*  99 */ virtual int PrepareMesh(Mesh *mesh);
  /* 100 */ virtual void ReleaseMeshBuffers(Mesh *mesh);
  /* 101 */ virtual int CreateVertexBuffer(VertexBuffer **buffer, int vertexCount, uint32_t streamKinds, uint32_t bufferFlags);
  /* 102 */ virtual void ReleaseVertexBuffer(VertexBuffer *buffer, uint32_t streamKinds);
  /* 103 */ virtual void LockVertexBuffer(VertexBuffer *buffer, int first, int count, uint32_t streamKinds);
  /* 104 */ virtual void UnlockVertexBuffer(VertexBuffer *buffer, uint32_t streamKinds);
  /* 105 */ virtual void DrawVertices(VertexBuffer *buffer, int first, int count, Shader *shader, Texture *texture,
                                      uint32_t drawFlags, uint32_t stageFlags, int alphaRef, int fanTriangles);
  /* 106 */ virtual void DrawParticleBatch(View *view, ParticleBatch *batch);
  /* 107 */ virtual int CreateQuery(const char *name, int queryType, RenderQuery **queryOut);
  /* 108 */ virtual void DestroyQueryByName(const char *name);
  /* 109 */ virtual void DestroyQuery(RenderQuery *query);
  /* 110 */ virtual RenderQuery *FindQuery(const char *name);
  /* 111 */ virtual int CreateIndexBuffer(IndexBuffer **buffer, int indexCount, uint32_t bufferFlags);
  /* 112 */ virtual void ReleaseIndexBuffer(IndexBuffer *buffer);
  /* 113 */ virtual void LockIndexBuffer(IndexBuffer *buffer, int first, int count);
  /* 114 */ virtual void UnlockIndexBuffer(IndexBuffer *buffer);
  /* 115 */ virtual int BeginScene(int force);  // without force: 1 when a scene is already open
  /* 116 */ virtual void EndScene(int force);
  /* 117 */ virtual int PresentFrame();  // 0; -1 while the device is lost; -2 after a recovery
  /* 118 */ virtual int ClearView(View *view, uint32_t clearFlags);
  /* 119 */ virtual void RenderView(Scene *scene, View *view, int clearBuckets);
  /* 120 */ virtual int SetGammaRamp(const uint16_t *ramp);
  /* 121 */ virtual void FadeGammaRamp(const uint16_t *fromRamp, const uint16_t *toRamp, float seconds, int wait);
  /* 122 */ virtual void DrawScreenLines(void *unused, const float *lines, uint32_t colour, int count);
  /* 123 */ virtual void DrawScreenLine(void *unused, const float *a, const float *b, uint32_t colour);
  /* 124 */ virtual void DrawWorldLines(View *view, void *unused, const float *lines, uint32_t colour, int count);
  /* 125 */ virtual void DrawWorldLine(View *view, void *unused, const float *a, const float *b, uint32_t colour);
  /* 126 */ virtual void DrawBox(void *unused, const float *corners, uint32_t colour);
  /* 127 */ virtual void DrawAxes(void *unused, const float *points, uint32_t colour);
  /* 128 */ virtual int FillTextureWithPower(Surface *surface, float exponent);
  /* 129 */ virtual int FillCubeNormalizer(Surface *surface);
  /* 130 */ virtual int ClearTarget(ShadowCaster *caster);
  /* 131 */ virtual int DrawCasterMesh(ShadowCaster *caster, Mesh *mesh, Shader *shader, int textured);
  /* 132 */ virtual void SetShadowDarkness(uint32_t value);
  /* 133 */ virtual uint32_t GetShadowDarkness();
  /* 135 */ virtual uint32_t GetCompressedFormatCaps();
  /* 137 */ virtual int HasCubeMaps();
  /* 138 */ virtual int HasAnisotropy();
  /* 139 */ virtual int GetMaxAnisotropy();
  /* 141 */ virtual void SetMipLodBias(float bias);
  /* 142 */ virtual int SetTextureFilter(int level, int stage);
  /* 143 */ virtual void SetCullMode(int mode);
  /* 144 */ virtual uint32_t GetPixelShaderVersion();
  /* 145 */ virtual void SetTransform(int kind, const float *matrix);
  /* 146 */ virtual void SetViewport(View *view);
  /* 147 */ virtual void SetRenderTarget(Surface *surface, View *view);
  /* 148 */ virtual int SetFog(Scene *scene);
  /* 149 */ virtual int LoadShaders();
  /* 150 */ virtual void ReleaseShaders();
  /* 151 */ virtual int CompileShader(const char *source, int length, const void *defines, const char *entry,
                                      const char *profile, uint32_t compileFlags, void **codeOut, int fromFile,
                                      int assembly);
  /* 152 */ virtual int ReadShaderFile(ShaderFileReader *reader);
  /* 153 */ virtual int BindSectionShader(MeshSection *section);
  /* 154 */ virtual Shader *CreateShader(const char *name, int shaderClass, const char *description,
                                         const char *vertexShaderName, const char *pixelShaderName,
                                         const char *longDescription, int isPublic);
  /* 155 */ virtual int AddShaderPass(Shader *shader, int pass, const char *vertexShaderName, const char *pixelShaderName);
  /* 156 */ virtual int GetShaderCount();
  /* 157 */ virtual Shader *GetShader(int index);
  /* 158 */ virtual Shader *FindShader(const char *name, int level);
  /* 159 */ virtual void GetShaderLevels(int *vertexLevel, int *pixelLevel, int *combined);
  /* 160 */ virtual uint32_t SetShaderLevelFlags(uint32_t levelFlags);
  /* 161 */ virtual VertexDeclaration *GetVertexDeclarationByName(const char *name);
  /* 162 */ virtual int FindVertexDeclaration(const char *name, VertexDeclaration **declOut);
  /* 163 */ virtual void *GetVertexDeclarationHandleOf(VertexDeclaration *decl);
  /* 164 */ virtual int GetVertexDeclarationHandle(VertexDeclaration *decl, void **handleOut);
  /* 165 */ virtual void BeginFrameHook();

  // Outside the slot table: the per-view constants and transforms, set when a view rebuilds
  // its matrices with VIEW_UPDATE_CONSTANTS and when the rendering of a view starts. Either
  // may be null. The base renderer has no constants to send: it remembers the two.
  virtual void SetViewShaderConstants(Scene *scene, View *view);
  // Whether the frames presented from now on stay readable for SaveSurface (on from the
  // start). Off, a device drawing straight into its window skips the copy that keeps one; the
  // base renderer keeps nothing either way.
  virtual void KeepPictures(int keep);
};

// The one renderer of the engine (null while no engine exists).
extern Renderer *renderer;
