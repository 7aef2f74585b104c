// The graphics device layer on OpenGL 3.3 core through SDL and libepoxy.
//
// A device draws into a framebuffer object of its own (the back buffer), laid out top-down
// with depth 0 to 1 through clip control, so rows, viewports and clears read as the rest of
// the program counts them. Present resolves the back buffer into a second framebuffer (the
// front buffer, what grabs read) and copies that, flipped to OpenGL's bottom-up window, onto
// the window before swapping. Devices are never lost on OpenGL.
//
// What OpenGL core has no switch for (alpha test, fog, lighting, shade mode, texture factor,
// texture stages, transforms, the material) is kept in the device's state tables for the
// programs that draw with them.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "platform/sys_gfx.h"
#include "platform/sys_window.h"

namespace {

void Say(char *why, size_t whySize, const char *text) {
  if (why && whySize) snprintf(why, whySize, "%s", text);
}

// What a probe context tells about the OpenGL implementation.
struct GLFacts {
  char renderer[256];
  int major, minor;
  int maxTexture;
  float maxAnisotropy;  // 0 without anisotropic filtering
  uint32_t sampleCounts;  // bit n: n samples accepted
  bool s3tc;
  uint32_t textureMemory;
};

void SetContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

bool HasClipControl() { return epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"); }

uint32_t TextureMemory() {
  GLint kb[4] = {0, 0, 0, 0};
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, kb);
  } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, kb);
  } else {
    return 268435456u;
  }
  const uint64_t bytes = (uint64_t)(kb[0] > 0 ? kb[0] : 0) * 1024u;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)bytes;
}

// Reads the facts from the current context; false when it cannot serve as a device.
bool ReadFacts(GLFacts *f, char *why, size_t whySize) {
  memset(f, 0, sizeof *f);
  const int version = epoxy_gl_version();
  f->major = version / 10;
  f->minor = version % 10;
  if (version < 33) {
    Say(why, whySize, "OpenGL 3.3 or later is needed");
    return false;
  }
  if (!HasClipControl()) {
    Say(why, whySize, "OpenGL clip control is needed");
    return false;
  }
  const char *name = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  snprintf(f->renderer, sizeof f->renderer, "%s", name ? name : "unknown");
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  f->maxTexture = v;
  if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || version >= 46) {
    GLfloat a = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &a);
    f->maxAnisotropy = a;
  }
  GLint count = 0;
  if (version >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
    glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &count);
    GLint samples[32] = {0};
    if (count > 32) count = 32;
    if (count > 0) glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, count, samples);
    for (int i = 0; i < count; i++)
      if (samples[i] >= 2 && samples[i] <= SYS_GFX_MULTISAMPLE_MAX) f->sampleCounts |= 1u << samples[i];
  } else {
    glGetIntegerv(GL_MAX_SAMPLES, &count);
    for (int n = 2; n <= count && n <= SYS_GFX_MULTISAMPLE_MAX; n *= 2) f->sampleCounts |= 1u << n;
  }
  f->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  f->textureMemory = TextureMemory();
  while (glGetError() != GL_NO_ERROR) {}
  return true;
}

int DisplayFormatForBits(int bits) {
  switch (bits) {
    case 15: return SYS_GFX_X1R5G5B5;
    case 16: return SYS_GFX_R5G6B5;
    case 24:
    case 32: return SYS_GFX_X8R8G8B8;
    default: return SYS_GFX_FORMAT_UNKNOWN;
  }
}

// Internal formats of colour surfaces; 0 for formats that cannot be drawn into.
GLenum ColourInternal(int format) {
  switch (format) {
    case SYS_GFX_A8R8G8B8: return GL_RGBA8;
    case SYS_GFX_X8R8G8B8: return GL_RGB8;
    case SYS_GFX_R5G6B5: return GL_RGB565;
    case SYS_GFX_X1R5G5B5:
    case SYS_GFX_A1R5G5B5: return GL_RGB5_A1;
    case SYS_GFX_A4R4G4B4: return GL_RGBA4;
    default: return 0;
  }
}

GLenum DepthInternal(int format) {
  switch (format) {
    case SYS_GFX_D16: return GL_DEPTH_COMPONENT16;
    case SYS_GFX_D24X8: return GL_DEPTH_COMPONENT24;
    case SYS_GFX_D32: return GL_DEPTH_COMPONENT32F;
    default: return 0;
  }
}

GLenum CompareFunc(uint32_t v) {
  static const GLenum f[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                             GL_ALWAYS};
  return v < 9 ? f[v] : GL_ALWAYS;
}

GLenum BlendFactor(uint32_t v) {
  static const GLenum f[] = {GL_ONE,          GL_ZERO,     GL_ONE,       GL_SRC_COLOR,
                             GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                             GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
  return v < 12 ? f[v] : GL_ONE;
}

GLenum AddressMode(uint32_t v) {
  switch (v) {
    case SYS_GFX_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case SYS_GFX_ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

class GLGfx;
class GLDevice;

enum { SURF_BACK, SURF_DEPTH, SURF_SYSTEM };

class GLSurface : public SysGfxSurface {
public:
  GLDevice *device;  // null once the device is gone
  int kind;
  int refs;
  int width, height, format;
  GLuint renderbuffer;  // depth surfaces
  std::vector<uint32_t> pixels;  // system surfaces

  GLSurface(GLDevice *d, int k, int w, int h, int f);
  int AddRef() override { return ++refs; }
  int Release() override;
  int Width() const override { return width; }
  int Height() const override { return height; }
  int Format() const override { return format; }
  void *Pixels(int *pitch) override {
    if (kind != SURF_SYSTEM) return nullptr;
    if (pitch) *pitch = width * 4;
    return pixels.data();
  }
};

class GLQuery : public SysGfxQuery {
public:
  GLDevice *device;
  GLuint id;
  bool begun, ended;
  explicit GLQuery(GLDevice *d);
  int Issue(uint32_t issueFlags) override;
  int GetData(void *data, int size, bool flush) override;
  int Release() override;
};

class GLDevice : public SysGfxDevice {
public:
  GLGfx *api;
  int adapter;
  SDL_Window *window;
  SDL_GLContext context;
  SysGfxPresent present;
  bool inScene;
  GLuint backFbo, backColour, frontFbo, frontColour, vertexArray;
  GLuint samplers[SYS_GFX_STAGES];
  GLSurface *back;
  GLSurface *target;  // referenced while bound
  GLSurface *depth;
  SysGfxViewport viewport;
  std::vector<GLSurface *> surfaces;  // depth surfaces made here and still alive
  std::vector<GLQuery *> queries;
  GLQuery *activeQuery;
  // States kept for the programs that draw.
  uint32_t renderStates[SYS_GFX_RS_COUNT];
  uint32_t stageStates[SYS_GFX_STAGES][SYS_GFX_TSS_COUNT];
  uint32_t samplerStates[SYS_GFX_STAGES][SYS_GFX_SAMP_COUNT];
  float transforms[SYS_GFX_TRANSFORM_COUNT][16];
  SysGfxMaterial material;
  bool softwareVertexProcessing;
  uint32_t vertexLayout;

  GLDevice(GLGfx *a, int ordinal, SDL_Window *w, SDL_GLContext c, const SysGfxPresent &p);
  ~GLDevice() override;
  bool Current() { return SDL_GL_GetCurrentContext() == context || SDL_GL_MakeCurrent(window, context) == 0; }
  bool MakeBuffers(char *why, size_t whySize);
  void DropBuffers();
  int ApplyWindow();
  void ApplySampler(int s);
  void BindTarget();

  int GetCaps(SysGfxCaps *caps) override;
  uint32_t AvailableTextureMemory() override;
  int CooperativeLevel() override { return SYS_GFX_OK; }
  int Reset(const SysGfxPresent &p) override;
  int Present() override;
  int BeginScene() override {
    if (inScene) return SYS_GFX_INVALID_CALL;
    inScene = true;
    return SYS_GFX_OK;
  }
  int EndScene() override {
    if (!inScene) return SYS_GFX_INVALID_CALL;
    inScene = false;
    return SYS_GFX_OK;
  }
  int Clear(int rectCount, const SysGfxRect *rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
  int SetRenderState(int state, uint32_t value) override;
  int SetStageState(int stage, int kind, uint32_t value) override {
    if (stage < 0 || stage >= SYS_GFX_STAGES || kind <= 0 || kind >= SYS_GFX_TSS_COUNT) return SYS_GFX_INVALID_CALL;
    stageStates[stage][kind] = value;
    return SYS_GFX_OK;
  }
  int SetSamplerState(int sampler, int kind, uint32_t value) override {
    if (sampler < 0 || sampler >= SYS_GFX_STAGES || kind <= 0 || kind >= SYS_GFX_SAMP_COUNT) return SYS_GFX_INVALID_CALL;
    samplerStates[sampler][kind] = value;
    if (!Current()) return SYS_GFX_FAIL;
    ApplySampler(sampler);
    return SYS_GFX_OK;
  }
  int SetTransform(int kind, const float matrix[16]) override {
    if (kind < 0 || kind >= SYS_GFX_TRANSFORM_COUNT || !matrix) return SYS_GFX_INVALID_CALL;
    memcpy(transforms[kind], matrix, sizeof transforms[kind]);
    return SYS_GFX_OK;
  }
  int SetViewport(const SysGfxViewport &v) override;
  int SetMaterial(const SysGfxMaterial &m) override {
    material = m;
    return SYS_GFX_OK;
  }
  int SetSoftwareVertexProcessing(bool on) override {
    softwareVertexProcessing = on;
    return SYS_GFX_OK;
  }
  int SetVertexFormat(uint32_t layout) override {
    vertexLayout = layout;
    return SYS_GFX_OK;
  }
  // Buffers, programs and textures are objects of later parts of the layer; until they exist
  // there is nothing to bind, and unbinding keeps OpenGL's state as it is.
  int SetStreamSource(int stream, SysGfxBuffer *buffer, int, int) override {
    return stream >= 0 && stream < SYS_GFX_STAGES && !buffer ? SYS_GFX_OK : SYS_GFX_INVALID_CALL;
  }
  int SetIndices(SysGfxBuffer *buffer) override { return buffer ? SYS_GFX_INVALID_CALL : SYS_GFX_OK; }
  int SetVertexProgram(SysGfxProgram *program) override {
    if (program) return SYS_GFX_INVALID_CALL;
    if (Current()) glUseProgram(0);
    return SYS_GFX_OK;
  }
  int SetPixelProgram(SysGfxProgram *program) override { return program ? SYS_GFX_INVALID_CALL : SYS_GFX_OK; }
  int SetTexture(int sampler, SysGfxTexture *texture) override {
    if (sampler < 0 || sampler >= SYS_GFX_STAGES || texture) return SYS_GFX_INVALID_CALL;
    if (!Current()) return SYS_GFX_FAIL;
    glActiveTexture(GL_TEXTURE0 + sampler);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
    return SYS_GFX_OK;
  }
  int SetGammaRamp(const uint16_t *ramp) override {
    if (!ramp) return SYS_GFX_INVALID_CALL;
    return SDL_SetWindowGammaRamp(window, ramp, ramp + 256, ramp + 512) == 0 ? SYS_GFX_OK : SYS_GFX_FAIL;
  }
  int GetBackBuffer(SysGfxSurface **out) override {
    if (!out) return SYS_GFX_INVALID_CALL;
    back->AddRef();
    *out = back;
    return SYS_GFX_OK;
  }
  int CreateDepthSurface(int width, int height, int format, int msType, int msQuality, SysGfxSurface **out) override;
  int CreateSystemSurface(int width, int height, int format, SysGfxSurface **out) override {
    if (!out || width <= 0 || height <= 0 || format != SYS_GFX_A8R8G8B8) return SYS_GFX_INVALID_CALL;
    *out = new GLSurface(this, SURF_SYSTEM, width, height, format);
    return SYS_GFX_OK;
  }
  int SetRenderTarget(int index, SysGfxSurface *surface) override;
  int SetDepthSurface(SysGfxSurface *surface) override;
  SysGfxSurface *DepthSurface() override { return depth; }
  int ReadFrontBuffer(SysGfxSurface *destination) override;
  int CreateQuery(int type, SysGfxQuery **out) override {
    if (type != SYS_GFX_QUERY_OCCLUSION) return SYS_GFX_NOT_AVAILABLE;
    if (!out) return SYS_GFX_OK;
    if (!Current()) return SYS_GFX_FAIL;
    GLQuery *q = new GLQuery(this);
    queries.push_back(q);
    *out = q;
    return SYS_GFX_OK;
  }
  void Forget(GLSurface *s) {
    for (size_t i = 0; i < surfaces.size(); i++)
      if (surfaces[i] == s) surfaces.erase(surfaces.begin() + (long)i);
  }
  void Forget(GLQuery *q) {
    for (size_t i = 0; i < queries.size(); i++)
      if (queries[i] == q) queries.erase(queries.begin() + (long)i);
    if (activeQuery == q) activeQuery = nullptr;
  }
};

class GLGfx : public SysGfx {
public:
  GLFacts facts;
  int liveDevices;

  GLGfx() : liveDevices(0) { memset(&facts, 0, sizeof facts); }
  ~GLGfx() override { Sys_VideoShutdown(); }

  int DisplayFormat(int adapter) {
    SysDisplayMode m;
    if (!Sys_DesktopMode(adapter, &m)) return SYS_GFX_FORMAT_UNKNOWN;
    return DisplayFormatForBits(m.bitsPerPixel);
  }
  uint32_t Pairs(int adapter) {
    switch (DisplayFormat(adapter)) {
      case SYS_GFX_X8R8G8B8: return SYS_GFX_PAIR_X8R8G8B8 | SYS_GFX_PAIR_X8R8G8B8_A;
      case SYS_GFX_R5G6B5:
      case SYS_GFX_X1R5G5B5: return SYS_GFX_PAIR_R5G6B5 | SYS_GFX_PAIR_X1R5G5B5 | SYS_GFX_PAIR_X1R5G5B5_A;
      default: return 0;
    }
  }
  bool Valid(int adapter) { return adapter >= 0 && adapter < Sys_DisplayCount(); }
  static bool ModeHasFormat(int modeFormat, int format) {
    return modeFormat != SYS_GFX_FORMAT_UNKNOWN &&
           (modeFormat == format || (format == SYS_GFX_A8R8G8B8 && modeFormat == SYS_GFX_X8R8G8B8));
  }

  int AdapterCount() override { return Sys_DisplayCount(); }
  int AdapterInfo(int adapter, SysGfxAdapterInfo *info) override {
    if (!Valid(adapter) || !info) return SYS_GFX_INVALID_CALL;
    memset(info, 0, sizeof *info);
    snprintf(info->description, sizeof info->description, "OpenGL: %s", facts.renderer);
    info->driverVersion[0] = (uint32_t)facts.major;
    info->driverVersion[1] = (uint32_t)facts.minor;
    memcpy(info->guid, "ZEKOPENGL", 9);
    return SYS_GFX_OK;
  }
  int AdapterCaps(int adapter, int, SysGfxCaps *caps) override {
    if (!Valid(adapter) || !caps) return SYS_GFX_INVALID_CALL;
    // The texture-stage and fixed-function vocabulary is carried out by the drawing programs.
    caps->bits = SYS_GFX_CAP_HW_TRANSFORM | SYS_GFX_CAP_HW_RASTER | SYS_GFX_CAP_INTERVAL_ONE | SYS_GFX_CAP_MIP_LINEAR |
                 SYS_GFX_CAP_DEPTH_BIAS | SYS_GFX_CAP_TABLE_FOG | SYS_GFX_CAP_VERTEX_FOG | SYS_GFX_CAP_DOT3 |
                 SYS_GFX_CAP_SELECT_ARG | SYS_GFX_CAP_MIP_PLAIN | SYS_GFX_CAP_MIP_CUBE | SYS_GFX_CAP_MIP_VOLUME |
                 SYS_GFX_CAP_CUBE_MAPS | SYS_GFX_CAP_PROJECTED;
    if (facts.maxAnisotropy >= 2.0f) caps->bits |= SYS_GFX_CAP_ANISO_MIN | SYS_GFX_CAP_ANISO_MAG;
    caps->maxTextureWidth = caps->maxTextureHeight = facts.maxTexture;
    caps->maxAnisotropy = facts.maxAnisotropy >= 1.0f ? (int)facts.maxAnisotropy : 1;
    caps->maxTextures = SYS_GFX_STAGES;
    caps->vertexShaderVersion = caps->pixelShaderVersion = 0x200;
    return SYS_GFX_OK;
  }
  int DesktopMode(int adapter, SysGfxMode *mode) override {
    SysDisplayMode m;
    if (!mode || !Valid(adapter) || !Sys_DesktopMode(adapter, &m)) return SYS_GFX_NOT_AVAILABLE;
    *mode = {m.width, m.height, DisplayFormatForBits(m.bitsPerPixel), m.refresh};
    return SYS_GFX_OK;
  }
  int ModeCount(int adapter, int format) override {
    int n = 0;
    SysDisplayMode m;
    for (int i = 0; i < Sys_DisplayModeCount(adapter); i++)
      if (Sys_DisplayModeAt(adapter, i, &m) && ModeHasFormat(DisplayFormatForBits(m.bitsPerPixel), format)) n++;
    return n;
  }
  int ModeAt(int adapter, int format, int index, SysGfxMode *mode) override {
    SysDisplayMode m;
    if (!mode) return SYS_GFX_INVALID_CALL;
    for (int i = 0; i < Sys_DisplayModeCount(adapter); i++) {
      if (!Sys_DisplayModeAt(adapter, i, &m)) continue;
      const int f = DisplayFormatForBits(m.bitsPerPixel);
      if (!ModeHasFormat(f, format) || index-- > 0) continue;
      *mode = {m.width, m.height, format, m.refresh};
      return SYS_GFX_OK;
    }
    return SYS_GFX_INVALID_CALL;
  }
  int CheckPair(int adapter, int, int displayFormat, int backFormat, bool windowed) override {
    if (!Valid(adapter)) return SYS_GFX_INVALID_CALL;
    if (windowed && DisplayFormat(adapter) != displayFormat) return SYS_GFX_NOT_AVAILABLE;
    return (Pairs(adapter) & Sys_GfxPairBit(displayFormat, backFormat)) ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
  }
  int CheckFormat(int adapter, int, int, uint32_t usage, int, int format) override {
    if (!Valid(adapter)) return SYS_GFX_INVALID_CALL;
    if (usage & SYS_GFX_USAGE_DEPTH) return DepthInternal(format) ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
    if (ColourInternal(format)) return SYS_GFX_OK;
    if (usage & SYS_GFX_USAGE_RENDER_TARGET) return SYS_GFX_NOT_AVAILABLE;
    const bool compressed = format >= SYS_GFX_DXT1 && format <= SYS_GFX_DXT5;
    return compressed && facts.s3tc ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
  }
  int CheckDepthMatch(int adapter, int, int, int targetFormat, int depthFormat) override {
    if (!Valid(adapter)) return SYS_GFX_INVALID_CALL;
    return ColourInternal(targetFormat) && DepthInternal(depthFormat) ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
  }
  int CheckMultisample(int adapter, int, int format, bool, int type, uint32_t *qualityLevels) override {
    if (qualityLevels) *qualityLevels = 0;
    if (!Valid(adapter)) return SYS_GFX_INVALID_CALL;
    bool ok = false;
    if (type == SYS_GFX_MULTISAMPLE_NONE) ok = true;
    else if (type >= 2 && type <= SYS_GFX_MULTISAMPLE_MAX)
      ok = (facts.sampleCounts & (1u << type)) && (ColourInternal(format) || DepthInternal(format));
    if (ok && qualityLevels) *qualityLevels = 1;
    return ok ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
  }
  int CreateDevice(int adapter, int deviceType, SysWindow *focusWindow, uint32_t vertexProcessing,
                   const SysGfxPresent &present, SysGfxDevice **out) override;
};

// ---------------------------------------------------------------------------------------------

GLSurface::GLSurface(GLDevice *d, int k, int w, int h, int f)
    : device(d), kind(k), refs(1), width(w), height(h), format(f), renderbuffer(0) {
  if (kind == SURF_SYSTEM) pixels.assign((size_t)w * (size_t)h, 0);
}

int GLSurface::Release() {
  const int left = --refs;
  if (left > 0) return left;
  if (device && kind == SURF_DEPTH) {
    if (renderbuffer && device->Current()) glDeleteRenderbuffers(1, &renderbuffer);
    device->Forget(this);
  }
  if (kind == SURF_BACK && device) return 0;  // the device's own, gone with the device
  delete this;
  return 0;
}

GLQuery::GLQuery(GLDevice *d) : device(d), id(0), begun(false), ended(false) { glGenQueries(1, &id); }

int GLQuery::Issue(uint32_t issueFlags) {
  if (!device || !device->Current()) return SYS_GFX_FAIL;
  if (issueFlags == SYS_GFX_ISSUE_BEGIN) {
    // One occlusion count runs at a time, as the device counts one set of samples.
    if (device->activeQuery) return SYS_GFX_INVALID_CALL;
    glBeginQuery(GL_SAMPLES_PASSED, id);
    device->activeQuery = this;
    begun = true;
    ended = false;
    return SYS_GFX_OK;
  }
  if (issueFlags == SYS_GFX_ISSUE_END) {
    if (device->activeQuery != this) return SYS_GFX_INVALID_CALL;
    glEndQuery(GL_SAMPLES_PASSED);
    device->activeQuery = nullptr;
    ended = true;
    return SYS_GFX_OK;
  }
  return SYS_GFX_INVALID_CALL;
}

int GLQuery::GetData(void *data, int size, bool flush) {
  if (!device || !device->Current()) return SYS_GFX_FAIL;
  if (!begun || !ended || !data || size < 4) return SYS_GFX_INVALID_CALL;
  GLuint available = 0;
  glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available && flush) {
    // Some drivers (Mesa's software one) finish a count only when the work before it is
    // finished, not merely sent: a caller that asks for the data to come gets it now.
    glFinish();
    glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
  }
  if (!available) return SYS_GFX_FALSE;
  GLuint count = 0;
  glGetQueryObjectuiv(id, GL_QUERY_RESULT, &count);
  const uint32_t value = count;
  memcpy(data, &value, sizeof value);
  return SYS_GFX_OK;
}

int GLQuery::Release() {
  if (device) {
    if (device->Current()) glDeleteQueries(1, &id);
    device->Forget(this);
  }
  delete this;
  return 0;
}

GLDevice::GLDevice(GLGfx *a, int ordinal, SDL_Window *w, SDL_GLContext c, const SysGfxPresent &p)
    : api(a), adapter(ordinal), window(w), context(c), present(p), inScene(false), backFbo(0), backColour(0),
      frontFbo(0), frontColour(0), vertexArray(0), back(nullptr), target(nullptr), depth(nullptr),
      activeQuery(nullptr), softwareVertexProcessing(false), vertexLayout(0) {
  api->liveDevices++;
  memset(samplers, 0, sizeof samplers);
  memset(renderStates, 0, sizeof renderStates);
  memset(stageStates, 0, sizeof stageStates);
  memset(samplerStates, 0, sizeof samplerStates);
  memset(&material, 0, sizeof material);
  for (auto &m : transforms) {
    memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
  // OpenGL's own starting values, in the device's terms.
  renderStates[SYS_GFX_RS_FILLMODE] = 3;
  renderStates[SYS_GFX_RS_CULLMODE] = 1;
  renderStates[SYS_GFX_RS_DITHER] = 1;
  renderStates[SYS_GFX_RS_ZFUNC] = 2;
  renderStates[SYS_GFX_RS_ZWRITE] = 1;
  renderStates[SYS_GFX_RS_SRCBLEND] = 2;
  renderStates[SYS_GFX_RS_DESTBLEND] = 1;
  renderStates[SYS_GFX_RS_COLORWRITE] = 15;
  renderStates[SYS_GFX_RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  renderStates[SYS_GFX_RS_MULTISAMPLEAA] = 1;
  for (auto &s : samplerStates) {
    s[SYS_GFX_SAMP_ADDRESSU] = s[SYS_GFX_SAMP_ADDRESSV] = s[SYS_GFX_SAMP_ADDRESSW] = SYS_GFX_ADDRESS_WRAP;
    s[SYS_GFX_SAMP_MAGFILTER] = s[SYS_GFX_SAMP_MINFILTER] = SYS_GFX_FILTER_POINT;
    s[SYS_GFX_SAMP_MAXANISOTROPY] = 1;
  }
}

GLDevice::~GLDevice() {
  Current();
  // Objects still held elsewhere outlive the device; they answer failures from then on.
  for (GLQuery *q : queries) {
    glDeleteQueries(1, &q->id);
    q->device = nullptr;
  }
  queries.clear();
  for (GLSurface *s : surfaces) {
    if (s->renderbuffer) glDeleteRenderbuffers(1, &s->renderbuffer);
    s->renderbuffer = 0;
    s->device = nullptr;
  }
  surfaces.clear();
  DropBuffers();
  if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
  glDeleteSamplers(SYS_GFX_STAGES, samplers);
  if (!present.windowed) SDL_SetWindowFullscreen(window, 0);
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DeleteContext(context);
  api->liveDevices--;
}

bool GLDevice::MakeBuffers(char *why, size_t whySize) {
  const GLenum internal = ColourInternal(present.backFormat);
  if (!internal || present.width <= 0 || present.height <= 0) {
    Say(why, whySize, "the back buffer's format or size cannot be drawn into");
    return false;
  }
  const int samples = present.multisampleType >= 2 ? present.multisampleType : 0;
  glGenFramebuffers(1, &backFbo);
  glGenRenderbuffers(1, &backColour);
  glBindRenderbuffer(GL_RENDERBUFFER, backColour);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, present.width, present.height);
  glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour);
  const bool backOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glGenFramebuffers(1, &frontFbo);
  glGenRenderbuffers(1, &frontColour);
  glBindRenderbuffer(GL_RENDERBUFFER, frontColour);
  glRenderbufferStorage(GL_RENDERBUFFER, internal, present.width, present.height);
  glBindFramebuffer(GL_FRAMEBUFFER, frontFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontColour);
  const bool frontOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (frontOk) {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const uint32_t m = renderStates[SYS_GFX_RS_COLORWRITE];
    glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
  back = new GLSurface(this, SURF_BACK, present.width, present.height, present.backFormat);
  target = back;
  back->AddRef();
  viewport = {0, 0, present.width, present.height, 0.0f, 1.0f};
  glViewport(0, 0, present.width, present.height);
  glDepthRange(0.0, 1.0);
  if (!backOk || !frontOk || glGetError() != GL_NO_ERROR) {
    Say(why, whySize, "the back buffer cannot be made");
    return false;
  }
  return true;
}

void GLDevice::DropBuffers() {
  if (depth) depth->Release();
  depth = nullptr;
  if (target) target->Release();
  target = nullptr;
  if (back) {
    back->device = nullptr;  // the last Release, the device's or a holder's, deletes it
    back->Release();
    back = nullptr;
  }
  if (backFbo) glDeleteFramebuffers(1, &backFbo);
  if (frontFbo) glDeleteFramebuffers(1, &frontFbo);
  if (backColour) glDeleteRenderbuffers(1, &backColour);
  if (frontColour) glDeleteRenderbuffers(1, &frontColour);
  backFbo = frontFbo = backColour = frontColour = 0;
}

int GLDevice::ApplyWindow() {
  SDL_GL_SetSwapInterval(present.interval == SYS_GFX_INTERVAL_ONE ? 1 : 0);
  if (present.windowed) return SDL_SetWindowFullscreen(window, 0) == 0 ? SYS_GFX_OK : SYS_GFX_FAIL;
  SDL_DisplayMode mode;
  memset(&mode, 0, sizeof mode);
  mode.w = present.width;
  mode.h = present.height;
  mode.refresh_rate = present.refresh;
  SDL_DisplayMode closest;
  const int display = adapter;
  if (!SDL_GetClosestDisplayMode(display, &mode, &closest) || closest.w != mode.w || closest.h != mode.h)
    return SYS_GFX_INVALID_CALL;  // the display has no mode of that size
  if (SDL_SetWindowDisplayMode(window, &closest) != 0) return SYS_GFX_FAIL;
  return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0 ? SYS_GFX_OK : SYS_GFX_FAIL;
}

void GLDevice::ApplySampler(int s) {
  const uint32_t *st = samplerStates[s];
  const GLuint id = samplers[s];
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, (GLint)AddressMode(st[SYS_GFX_SAMP_ADDRESSU]));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, (GLint)AddressMode(st[SYS_GFX_SAMP_ADDRESSV]));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_R, (GLint)AddressMode(st[SYS_GFX_SAMP_ADDRESSW]));
  const bool minLinear = st[SYS_GFX_SAMP_MINFILTER] >= SYS_GFX_FILTER_LINEAR;
  GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (st[SYS_GFX_SAMP_MIPFILTER] == SYS_GFX_FILTER_POINT)
    minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else if (st[SYS_GFX_SAMP_MIPFILTER] >= SYS_GFX_FILTER_LINEAR)
    minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, st[SYS_GFX_SAMP_MAGFILTER] >= SYS_GFX_FILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
  float bias;
  memcpy(&bias, &st[SYS_GFX_SAMP_MIPLODBIAS], sizeof bias);
  glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, bias);
  if (api->facts.maxAnisotropy >= 1.0f) {
    const bool aniso = st[SYS_GFX_SAMP_MINFILTER] == SYS_GFX_FILTER_ANISOTROPIC ||
                       st[SYS_GFX_SAMP_MAGFILTER] == SYS_GFX_FILTER_ANISOTROPIC;
    float level = aniso ? (float)st[SYS_GFX_SAMP_MAXANISOTROPY] : 1.0f;
    if (level < 1.0f) level = 1.0f;
    if (level > api->facts.maxAnisotropy) level = api->facts.maxAnisotropy;
    glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, level);
  }
}

void GLDevice::BindTarget() { glBindFramebuffer(GL_FRAMEBUFFER, backFbo); }

int GLDevice::GetCaps(SysGfxCaps *caps) { return api->AdapterCaps(adapter, SYS_GFX_DEVICE_HARDWARE, caps); }

uint32_t GLDevice::AvailableTextureMemory() { return Current() ? TextureMemory() : 0; }

int GLDevice::Reset(const SysGfxPresent &p) {
  if (!Current()) return SYS_GFX_FAIL;
  // As on every device: nothing taken from the old back buffer may outlive it.
  const int ownRefs = (target == back ? 2 : 1);
  if (back->refs > ownRefs || depth || !surfaces.empty()) return SYS_GFX_INVALID_CALL;
  if (inScene) return SYS_GFX_INVALID_CALL;
  const SysGfxPresent old = present;
  DropBuffers();
  present = p;
  char why[128];
  if (ApplyWindow() != SYS_GFX_OK || !MakeBuffers(why, sizeof why)) {
    DropBuffers();
    present = old;
    ApplyWindow();
    return MakeBuffers(why, sizeof why) ? SYS_GFX_INVALID_CALL : SYS_GFX_FAIL;
  }
  return SYS_GFX_OK;
}

int GLDevice::Present() {
  if (!Current()) return SYS_GFX_FAIL;
  const int w = present.width, h = present.height;
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Our rows run top-down, the window's bottom-up: the copy turns the picture over.
  glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(window);
  BindTarget();
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLDevice::Clear(int rectCount, const SysGfxRect *rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  if (rectCount < 0 || (rectCount > 0 && !rects)) return SYS_GFX_INVALID_CALL;
  if ((flags & (SYS_GFX_CLEAR_ZBUFFER | SYS_GFX_CLEAR_STENCIL)) && !depth) return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  GLbitfield mask = 0;
  if (flags & SYS_GFX_CLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & SYS_GFX_CLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & SYS_GFX_CLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  if (!mask) return SYS_GFX_OK;
  glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
               ((colour >> 24) & 0xFF) / 255.0f);
  glClearDepth(z);
  glClearStencil((GLint)stencil);
  // Clears write whatever the write masks say.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  const SysGfxRect whole = {viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height};
  const int count = rectCount > 0 ? rectCount : 1;
  for (int i = 0; i < count; i++) {
    const SysGfxRect &r = rectCount > 0 ? rects[i] : whole;
    const int left = r.left > whole.left ? r.left : whole.left;
    const int top = r.top > whole.top ? r.top : whole.top;
    const int right = r.right < whole.right ? r.right : whole.right;
    const int bottom = r.bottom < whole.bottom ? r.bottom : whole.bottom;
    if (right <= left || bottom <= top) continue;
    glScissor(left, top, right - left, bottom - top);  // rows count from the top here
    glClear(mask);
  }
  glDisable(GL_SCISSOR_TEST);
  const uint32_t m = renderStates[SYS_GFX_RS_COLORWRITE];
  glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  glDepthMask(renderStates[SYS_GFX_RS_ZWRITE] ? GL_TRUE : GL_FALSE);
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLDevice::SetRenderState(int state, uint32_t v) {
  if (state < 0 || state >= SYS_GFX_RS_COUNT) return SYS_GFX_INVALID_CALL;
  renderStates[state] = v;
  if (!Current()) return SYS_GFX_FAIL;
  auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
  switch (state) {
    case SYS_GFX_RS_FILLMODE: glPolygonMode(GL_FRONT_AND_BACK, v == 1 ? GL_POINT : v == 2 ? GL_LINE : GL_FILL); break;
    case SYS_GFX_RS_CULLMODE:
      // Facing is judged as the picture shows it (clip control keeps it so).
      enable(GL_CULL_FACE, v == 2 || v == 3);
      glCullFace(GL_BACK);
      glFrontFace(v == 3 ? GL_CW : GL_CCW);
      break;
    case SYS_GFX_RS_DITHER: enable(GL_DITHER, v != 0); break;
    case SYS_GFX_RS_ZENABLE: enable(GL_DEPTH_TEST, v != 0); break;
    case SYS_GFX_RS_ZFUNC: glDepthFunc(CompareFunc(v)); break;
    case SYS_GFX_RS_ZWRITE: glDepthMask(v ? GL_TRUE : GL_FALSE); break;
    case SYS_GFX_RS_BLENDENABLE: enable(GL_BLEND, v != 0); break;
    case SYS_GFX_RS_SRCBLEND:
    case SYS_GFX_RS_DESTBLEND:
      glBlendFunc(BlendFactor(renderStates[SYS_GFX_RS_SRCBLEND]), BlendFactor(renderStates[SYS_GFX_RS_DESTBLEND]));
      break;
    case SYS_GFX_RS_COLORWRITE: glColorMask((v & 1) != 0, (v & 2) != 0, (v & 4) != 0, (v & 8) != 0); break;
    case SYS_GFX_RS_MULTISAMPLEAA: enable(GL_MULTISAMPLE, v != 0); break;
    default: break;  // kept for the drawing programs
  }
  return SYS_GFX_OK;
}

int GLDevice::SetViewport(const SysGfxViewport &v) {
  if (v.width <= 0 || v.height <= 0 || v.x < 0 || v.y < 0 || v.x + v.width > target->width ||
      v.y + v.height > target->height)
    return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  viewport = v;
  glViewport(v.x, v.y, v.width, v.height);  // rows count from the top here
  glDepthRange(v.minZ, v.maxZ);
  return SYS_GFX_OK;
}

int GLDevice::CreateDepthSurface(int width, int height, int format, int msType, int, SysGfxSurface **out) {
  const GLenum internal = DepthInternal(format);
  if (!out || width <= 0 || height <= 0) return SYS_GFX_INVALID_CALL;
  if (!internal || msType == SYS_GFX_MULTISAMPLE_NONMASKABLE) return SYS_GFX_NOT_AVAILABLE;
  if (!Current()) return SYS_GFX_FAIL;
  GLSurface *s = new GLSurface(this, SURF_DEPTH, width, height, format);
  glGenRenderbuffers(1, &s->renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, msType >= 2 ? msType : 0, internal, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteRenderbuffers(1, &s->renderbuffer);
    delete s;
    return SYS_GFX_OUT_OF_MEMORY;
  }
  surfaces.push_back(s);
  *out = s;
  return SYS_GFX_OK;
}

int GLDevice::SetRenderTarget(int index, SysGfxSurface *surface) {
  GLSurface *s = static_cast<GLSurface *>(surface);
  // Render-target textures come with the texture part of the layer; the back buffer is the
  // one target until then.
  if (index != 0 || s != back) return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  if (s != target) {
    s->AddRef();
    if (target) target->Release();
    target = s;
  }
  BindTarget();
  viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
  glViewport(0, 0, s->width, s->height);
  glDepthRange(0.0, 1.0);
  return SYS_GFX_OK;
}

int GLDevice::SetDepthSurface(SysGfxSurface *surface) {
  GLSurface *s = static_cast<GLSurface *>(surface);
  if (s && (s->kind != SURF_DEPTH || s->device != this)) return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  BindTarget();
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s ? s->renderbuffer : 0);
  if (s && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // A depth surface of another size or sample count does not fit the target.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth ? depth->renderbuffer : 0);
    return SYS_GFX_INVALID_CALL;
  }
  if (s) s->AddRef();
  if (depth) depth->Release();
  depth = s;
  return SYS_GFX_OK;
}

int GLDevice::ReadFrontBuffer(SysGfxSurface *destination) {
  GLSurface *d = static_cast<GLSurface *>(destination);
  if (!d || d->kind != SURF_SYSTEM || d->format != SYS_GFX_A8R8G8B8 || d->width != present.width ||
      d->height != present.height)
    return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Row 0 of the front buffer is the top of the picture, as the surface wants it.
  glReadPixels(0, 0, d->width, d->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, d->pixels.data());
  BindTarget();
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLGfx::CreateDevice(int adapter, int deviceType, SysWindow *focusWindow, uint32_t, const SysGfxPresent &p,
                        SysGfxDevice **out) {
  if (!out || !Valid(adapter) || deviceType != SYS_GFX_DEVICE_HARDWARE) return SYS_GFX_INVALID_CALL;
  SysWindow *sw = p.window ? p.window : focusWindow;
  SDL_Window *w = static_cast<SDL_Window *>(Sys_WindowHandle(sw));
  if (!w) return SYS_GFX_INVALID_CALL;
  if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) return SYS_GFX_NOT_AVAILABLE;
  if (p.multisampleType == SYS_GFX_MULTISAMPLE_NONMASKABLE ||
      (p.multisampleType >= 2 && !(facts.sampleCounts & (1u << p.multisampleType))))
    return SYS_GFX_NOT_AVAILABLE;
  SetContextAttributes();
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c) return SYS_GFX_NOT_AVAILABLE;
  if (SDL_GL_MakeCurrent(w, c) != 0 || epoxy_gl_version() < 33 || !HasClipControl()) {
    SDL_GL_DeleteContext(c);
    return SYS_GFX_NOT_AVAILABLE;
  }
  GLDevice *d = new GLDevice(this, adapter, w, c, p);
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glGenVertexArrays(1, &d->vertexArray);
  glBindVertexArray(d->vertexArray);
  glGenSamplers(SYS_GFX_STAGES, d->samplers);
  for (int i = 0; i < SYS_GFX_STAGES; i++) {
    glBindSampler((GLuint)i, d->samplers[i]);
    d->ApplySampler(i);
  }
  glDisable(GL_CULL_FACE);
  glDepthFunc(GL_LESS);
  glBlendFunc(GL_ONE, GL_ZERO);
  int result = d->ApplyWindow();
  char why[128];
  if (result == SYS_GFX_OK && !d->MakeBuffers(why, sizeof why)) result = SYS_GFX_OUT_OF_MEMORY;
  if (result != SYS_GFX_OK) {
    delete d;
    return result;
  }
  *out = d;
  return SYS_GFX_OK;
}

}  // namespace

SysGfx *Sys_GfxCreateGL(char *why, size_t whySize) {
  if (!Sys_VideoInit()) {
    Say(why, whySize, "no video system");
    return nullptr;
  }
  GLGfx *gfx = new GLGfx;  // holds the video system from here on
  // A small hidden window and context answer the questions asked before any device exists.
  SetContextAttributes();
  SDL_Window *probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = probe ? SDL_GL_CreateContext(probe) : nullptr;
  bool ok = false;
  if (!context) {
    char text[300];
    snprintf(text, sizeof text, "no OpenGL 3.3 core context: %s", SDL_GetError());
    Say(why, whySize, text);
  } else {
    ok = SDL_GL_MakeCurrent(probe, context) == 0 && ReadFacts(&gfx->facts, why, whySize);
    SDL_GL_MakeCurrent(probe, nullptr);
    SDL_GL_DeleteContext(context);
  }
  if (probe) SDL_DestroyWindow(probe);
  if (ok && Sys_DisplayCount() < 1) {
    Say(why, whySize, "no display");
    ok = false;
  }
  if (!ok) {
    delete gfx;
    return nullptr;
  }
  // The OpenGL driver is unloaded when the video system closes its display connection, and
  // what it keeps for its life is then no longer accounted for (the leak checks of the tests
  // lose its name). Once a context has been made, the video system stays up to the end of the
  // process.
  static const bool kept = Sys_VideoInit();
  (void)kept;
  return gfx;
}
