// The graphics device layer on OpenGL 3.3 core through SDL and libepoxy.
//
// Rows, viewports and clears count from the top as the rest of the program counts them, with
// depth 0 to 1 through clip control. Where the window's own framebuffer can hold what the
// back buffer holds (no samples, the back buffer's colour bits and size, and a depth buffer
// that stands for the depth surface drawn with), the back buffer is the window itself: the
// frame is drawn straight into it and Present only swaps. OpenGL's window counts rows from
// the bottom, so there the clip origin is the lower left and viewports, clears and copies are
// turned over; facing stays as the picture shows it either way. A picture is kept for grabs
// by a copy into a framebuffer object of the device's own before the swap, only while
// KeepPictures asks for it.
//
// The window's alpha (never shown) may differ from the back buffer's: the picture is the same
// until a blend reads the destination's alpha.
//
// Otherwise (and for good, until a reset, once the window cannot stand for what is drawn:
// another depth surface on the back buffer, the window's depth surface used with a texture
// target, a blend reading alpha the window does not keep, a window of another size; what the
// frame drew so far is copied over, the destination's alpha of that one frame read as opaque)
// the device draws into that framebuffer object (the back buffer), laid out top-down, and
// Present copies it, flipped, onto the window before swapping: one full-size pass a frame. A multisampled back buffer is first resolved into a
// second framebuffer (the front buffer), as a resolve cannot turn the picture over; without
// samples there is no front buffer, and grabs read the back buffer, which holds the picture
// shown until the next frame draws into it (a read after that fails rather than give another
// picture). Devices are never lost on OpenGL.
//
// What OpenGL core has no switch for (alpha test, fog, lighting, shade mode, texture factor,
// texture stages, transforms, the material) is kept in the device's state tables for the
// programs that draw with them.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
  // A rasterizer in software: it decodes a compressed texel at every fetch, so compressed
  // textures are kept decoded there.
  bool softwareRaster;
  uint32_t textureMemory;
  // The compiler's state can be let go between programs (it comes back by itself at the next
  // compile or link).
  bool releasableCompiler;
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
  f->softwareRaster = strstr(f->renderer, "llvmpipe") || strstr(f->renderer, "softpipe") || strstr(f->renderer, "swrast");
  f->textureMemory = TextureMemory();
  f->releasableCompiler = version >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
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

enum { SURF_BACK, SURF_DEPTH, SURF_SYSTEM, SURF_TARGET };

class GLTexture;

// How a format's pixels travel to and from OpenGL; internal 0 when OpenGL has no such texture.
struct GLPixelFormat {
  GLenum internal, format, type;
  bool compressed;
};
GLPixelFormat PixelFormatOf(int format) {
  switch (format) {
    case SYS_GFX_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
    case SYS_GFX_X8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
    case SYS_GFX_R8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false};
    case SYS_GFX_R5G6B5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
    case SYS_GFX_X1R5G5B5:
    case SYS_GFX_A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
    case SYS_GFX_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
    // Premultiplied DXT2 and DXT4 keep the blocks of DXT3 and DXT5.
    case SYS_GFX_DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case SYS_GFX_DXT2:
    case SYS_GFX_DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case SYS_GFX_DXT4:
    case SYS_GFX_DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    default: return {0, 0, 0, false};
  }
}

class GLSurface : public SysGfxSurface {
public:
  GLDevice *device;  // null once the device is gone
  int kind;
  int refs;
  int width, height, format;
  GLuint renderbuffer;  // depth surfaces and targets of their own
  int samples;          // depth surfaces
  // A depth surface gets its pixels only once a framebuffer of the device's own holds it:
  // while the window's depth buffer stands for it, it needs none.
  bool stored;
  GLuint fbo;           // targets (a texture level's belongs to the texture)
  GLTexture *texture;   // the texture a target level belongs to (a reference held)
  std::vector<uint32_t> pixels;  // system surfaces, in the format's bytes

  GLSurface(GLDevice *d, int k, int w, int h, int f);
  int AddRef() override { return ++refs; }
  int Release() override;
  int Width() const override { return width; }
  int Height() const override { return height; }
  int Format() const override { return format; }
  void *Pixels(int *pitch) override {
    if (kind != SURF_SYSTEM) return nullptr;
    if (pitch) *pitch = Sys_GfxRowBytes(format, width);
    return pixels.data();
  }
};

class GLTexture : public SysGfxTexture {
public:
  GLDevice *device;  // null once the device is gone
  int refs;
  int type, width, height, depth, levels, format, pool;
  uint32_t usage;
  GLuint id;  // device textures
  GLuint fbos[6];  // per face, made the first time the face is drawn into; kept with the texture
  // System textures keep a level here from the first time it is locked or read into (a level
  // never written holds zeros, and needs no memory until then); device textures keep a level
  // here only while it is locked.
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint32_t> lockFlags;  // per level and face: 0 unlocked, else the flags | 0x80000000
  // A compressed 2D or cube texture on a software rasterizer: OpenGL holds its texels decoded
  // (the same texels its sampler would decode), and the blocks, per level and face, are kept
  // here for reading back.
  bool decoded;
  std::vector<std::vector<uint8_t>> blocks;

  GLTexture(GLDevice *d, int t, int w, int h, int lv, int f, uint32_t u, int p);
  int Faces() const { return type == SYS_GFX_RESOURCE_CUBE ? 6 : 1; }
  static int Side(int side, int level) { return side >> level < 1 ? 1 : side >> level; }
  size_t LevelBytes(int level) const {
    int d = depth >> level;
    if (d < 1) d = 1;
    return Sys_GfxLevelBytes(format, Side(width, level), Side(height, level)) * (size_t)d;
  }
  GLenum Target() const {
    return type == SYS_GFX_RESOURCE_CUBE ? GL_TEXTURE_CUBE_MAP : type == SYS_GFX_RESOURCE_VOLUME ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  }
  GLenum FaceTarget(int face) const { return type == SYS_GFX_RESOURCE_CUBE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + (GLenum)face : Target(); }
  bool Make();  // the OpenGL texture of a device texture, every level allocated
  // Whether level 0 can be drawn into: a colour format OpenGL renders to, on the device.
  bool Drawable() const;
  void DropFramebuffers();
  void Upload(int level, int face, const uint8_t *bytes);
  void Download(int level, int face, uint8_t *bytes);
  // The bytes of a system level, zeros until written.
  std::vector<uint8_t> &SystemLevel(int level, int face) {
    std::vector<uint8_t> &bytes = data[(size_t)(face * levels + level)];
    if (bytes.empty()) bytes.assign(LevelBytes(level), 0);
    return bytes;
  }
  int AddRef() override { return ++refs; }
  int Release() override;
  int Type() const override { return type; }
  int Width() const override { return width; }
  int Height() const override { return height; }
  int Depth() const override { return depth; }
  int Levels() const override { return levels; }
  int Format() const override { return format; }
  int Pool() const override { return pool; }
  uint32_t Usage() const override { return usage; }
  void *Lock(int level, int face, uint32_t flags, int *pitch) override;
  int Unlock(int level, int face) override;
  int GetTargetSurface(int face, SysGfxSurface **out) override;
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

// A buffer's bytes live in OpenGL alone: a lock maps the locked range (a read-only lock for
// reading, a discarding one as a fresh store, one that overwrites nothing in use without
// waiting for the draws before it), the unlock lets it go.
class GLBuffer : public SysGfxBuffer {
public:
  GLDevice *device;  // null once the device is gone
  GLuint id;
  bool index;
  uint32_t size;
  bool locked, mapped;
  GLBuffer(GLDevice *d, bool isIndex, uint32_t bytes)
      : device(d), id(0), index(isIndex), size(bytes), locked(false), mapped(false) {}
  int Lock(uint32_t offset, uint32_t size, uint32_t lockFlags, void **data) override;
  int Unlock() override;
  uint32_t Size() const override { return size; }
  int Release() override;
};

class GLProgram : public SysGfxProgram {
public:
  GLDevice *device;
  GLuint shader;
  int kind;
  // A pixel program is also compiled without its alpha test, at its first draw with the test
  // off (0 until then); the text is kept for that.
  GLuint plain;
  bool plainFailed;
  std::string text;
  GLProgram(GLDevice *d, GLuint s, int k) : device(d), shader(s), kind(k), plain(0), plainFailed(false) {}
  int Kind() const override { return kind; }
  int Release() override;
};

class GLDeclaration : public SysGfxDeclaration {
public:
  GLDevice *device;
  int count;
  SysGfxVertexElement elements[SYS_GFX_MAX_ELEMENTS];
  explicit GLDeclaration(GLDevice *d) : device(d), count(0) {}
  int Release() override;
};

// A vertex and a pixel shader linked, with the places of the uniforms the device sets.
struct GLLinked {
  GLuint vertex, pixel, program;
  GLint c, pc, bound, fogColour, alphaTest, factor, matrix, worldView, viewport, fogParams;
  uint32_t vertexSerial, pixelSerial;  // the constants this program was last given
};

// A program the device wrote for fixed-function drawing, by what it was written from.
struct GLFixed {
  bool pixel;
  bool alphaTest;  // pixel programs: written with the alpha test
  uint32_t layout;
  bool specular;
  uint32_t stages[SYS_GFX_STAGES][SYS_GFX_TSS_COUNT];
  GLuint shader;
};

class GLDevice : public SysGfxDevice {
public:
  GLGfx *api;
  int adapter;
  SDL_Window *window;
  SDL_GLContext context;
  SysGfxPresent present;
  bool inScene;
  GLuint backFbo, backColour, frontFbo, frontColour, vertexArray;  // front: only with samples
  // The back buffer's own colour has pixels only while it holds something: the frames are
  // drawn off the window, or a kept picture. Drawing straight into the window, the frames
  // that keep no picture leave it without (a full-size buffer less).
  bool backStored;
  bool shownInBack;  // no samples, and nothing drawn into the back buffer since it was shown
  // The last depth clear while no drawing has written depth since: clearing the same
  // framebuffer's depth to the same value inside that rectangle again changes nothing, and is
  // left out (a view clears depth again before its world is drawn: where its background drew
  // without writing depth, that second clear would change nothing).
  bool depthClearValid;
  GLuint depthClearFbo;
  SysGfxRect depthClearRect;
  float depthClearZ;
  // Drawing straight into the window (see the top of the file).
  bool straight;         // the back buffer is the window's framebuffer
  bool straightRefused;  // until a reset: the window cannot stand for the back buffer
  bool keepPictures;     // a presented picture is copied off the window before the swap
  bool windowClip;       // the clip origin is the window's (lower left)
  bool windowDrawn;      // drawn into the window since the last Present
  bool windowColoured;   // colour written into the window since the last Present
  int windowDepthBits;   // the window's depth buffer: 0 none
  // The window has alpha where the back buffer has none or the other way round: the picture
  // is the same until a blend reads the destination's alpha.
  bool windowAlphaDiffers;
  bool windowDepthFloat;
  GLSurface *windowDepth;  // the depth surface the window's depth buffer stands for (no reference)
  bool windowDepthOn;      // the back buffer has that depth surface attached
  GLuint samplers[SYS_GFX_STAGES];
  GLSurface *back;
  GLSurface *target;  // referenced while bound
  GLSurface *depth;
  SysGfxViewport viewport;
  std::vector<GLSurface *> surfaces;  // depth surfaces made here and still alive
  std::vector<GLSurface *> targets;   // render-target surfaces made here and still alive
  std::vector<GLTexture *> textures;  // device textures made here and still alive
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
  // Drawing.
  std::vector<GLBuffer *> buffers;  // alive
  std::vector<GLProgram *> programs;
  std::vector<GLDeclaration *> declarations;
  std::vector<GLLinked> linked;
  std::vector<GLFixed> fixed;
  GLBuffer *streams[SYS_GFX_STAGES];
  int streamOffset[SYS_GFX_STAGES], streamStride[SYS_GFX_STAGES];
  GLBuffer *indexBuffer;
  GLProgram *vertexProgram, *pixelProgram;
  GLDeclaration *declaration;
  bool textureBound[SYS_GFX_STAGES];
  float vertexConstants[SYS_GFX_VERTEX_CONSTANTS][4];
  float pixelConstants[SYS_GFX_PIXEL_CONSTANTS][4];
  int vertexHigh;  // registers up to this one have been set
  uint32_t vertexSerial, pixelSerial;
  uint32_t enabledAttributes;  // bit per input location

  GLDevice(GLGfx *a, int ordinal, SDL_Window *w, SDL_GLContext c, const SysGfxPresent &p);
  ~GLDevice() override;
  // A window whose display is gone takes nothing more: the driver would draw into a drawable
  // whose size it can no longer ask for.
  bool Current() {
    return !Sys_DisplayLost() && (SDL_GL_GetCurrentContext() == context || SDL_GL_MakeCurrent(window, context) == 0);
  }
  bool MakeBuffers(char *why, size_t whySize);
  bool StoreBack();
  void DropBackStore();
  bool StoreDepth(GLSurface *s);
  void DropBuffers();
  int ApplyWindow();
  void ApplySampler(int s);
  void BindTarget();
  // Drawing is about to change the bound target's pixels (and depth, when it writes depth).
  void Drawing() {
    if (target == back) {
      if (straight && windowAlphaDiffers && BlendReadsDestinationAlpha()) LeaveWindow();
      if (straight && (renderStates[SYS_GFX_RS_COLORWRITE] & 15)) WindowColoured(false);
      if (straight) windowDrawn = true;
      else shownInBack = false;
    }
    if (renderStates[SYS_GFX_RS_ZENABLE] && renderStates[SYS_GFX_RS_ZWRITE]) depthClearValid = false;
  }
  bool BlendReadsDestinationAlpha() const {
    if (!renderStates[SYS_GFX_RS_BLENDENABLE]) return false;
    for (uint32_t f : {renderStates[SYS_GFX_RS_SRCBLEND], renderStates[SYS_GFX_RS_DESTBLEND]})
      if (f == 7 || f == 8 || f == 11) return true;  // destination alpha, its inverse, saturation
    return false;
  }
  // Drawing goes into the window's own framebuffer.
  bool OnWindow() const { return straight && target == back; }
  GLuint CurrentFbo() const { return OnWindow() ? 0 : target && target->fbo ? target->fbo : backFbo; }
  // Rows counted from the top as OpenGL counts them in the bound framebuffer: the window's
  // count from the bottom.
  int GLRow(int top, int height) const { return OnWindow() ? present.height - top - height : top; }
  void ApplyViewport() {
    glViewport(viewport.x, GLRow(viewport.y, viewport.height), viewport.width, viewport.height);
    glDepthRange(viewport.minZ, viewport.maxZ);
  }
  // The depth test runs only where there is depth: the window's depth buffer is always there,
  // so it is switched off while the back buffer has no depth surface.
  void ApplyDepthTest() {
    const bool on = renderStates[SYS_GFX_RS_ZENABLE] != 0 && !(OnWindow() && !windowDepthOn);
    on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  }
  // Colour is about to go into the window (covering all of it or not). The swap may leave the
  // window's back buffer undefined, where the off-screen back buffer kept the last picture: a
  // frame that does not begin by covering the window gets the picture shown back, where it
  // was kept. Software rasterizers swap by copying and keep it themselves.
  void WindowColoured(bool whole);
  // Copies the whole picture between the window (framebuffer 0) and a framebuffer of the
  // device's own, turned over: their rows run opposite ways. The scissor stays as it was.
  void CopyTurnedOver(GLuint from, GLuint to, GLbitfield mask);
  bool WindowFits();
  bool WindowHoldsDepth(const GLSurface *s) const;
  void LeaveWindow();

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
  // A vertex format and a declaration replace each other, as the last one set describes stream 0.
  int SetVertexFormat(uint32_t layout) override {
    vertexLayout = layout;
    declaration = nullptr;
    return SYS_GFX_OK;
  }
  int SetStreamSource(int stream, SysGfxBuffer *buffer, int offset, int stride) override {
    GLBuffer *b = static_cast<GLBuffer *>(buffer);
    if (stream < 0 || stream >= SYS_GFX_STAGES || (b && b->index) || offset < 0 || stride < 0)
      return SYS_GFX_INVALID_CALL;
    streams[stream] = b;
    streamOffset[stream] = offset;
    streamStride[stream] = stride;
    return SYS_GFX_OK;
  }
  int SetIndices(SysGfxBuffer *buffer) override {
    GLBuffer *b = static_cast<GLBuffer *>(buffer);
    if (b && !b->index) return SYS_GFX_INVALID_CALL;
    indexBuffer = b;
    return SYS_GFX_OK;
  }
  int SetVertexProgram(SysGfxProgram *program) override {
    if (program && program->Kind() != SYS_GFX_PROGRAM_VERTEX) return SYS_GFX_INVALID_CALL;
    vertexProgram = static_cast<GLProgram *>(program);
    return SYS_GFX_OK;
  }
  int SetPixelProgram(SysGfxProgram *program) override {
    if (program && program->Kind() != SYS_GFX_PROGRAM_PIXEL) return SYS_GFX_INVALID_CALL;
    pixelProgram = static_cast<GLProgram *>(program);
    return SYS_GFX_OK;
  }
  int CreateVertexBuffer(uint32_t bytes, uint32_t usage, SysGfxBuffer **out) override {
    return CreateBuffer(false, bytes, usage, out);
  }
  int CreateIndexBuffer(uint32_t bytes, uint32_t usage, SysGfxBuffer **out) override {
    return CreateBuffer(true, bytes, usage, out);
  }
  int CreateBuffer(bool index, uint32_t bytes, uint32_t usage, SysGfxBuffer **out);
  int CreateProgram(int kind, const char *source, int length, char *log, size_t logSize, SysGfxProgram **out) override;
  int CreateDeclaration(const SysGfxVertexElement *elements, int count, SysGfxDeclaration **out) override;
  int SetDeclaration(SysGfxDeclaration *d) override {
    declaration = static_cast<GLDeclaration *>(d);
    if (d) vertexLayout = 0;
    return SYS_GFX_OK;
  }
  int SetVertexConstants(int start, const float *values, int count) override {
    if (!values || start < 0 || count <= 0 || count > SYS_GFX_VERTEX_CONSTANTS - start) return SYS_GFX_INVALID_CALL;
    memcpy(vertexConstants[start], values, sizeof(float) * 4 * (size_t)count);
    if (start + count > vertexHigh) vertexHigh = start + count;
    vertexSerial++;
    return SYS_GFX_OK;
  }
  int SetPixelConstants(int start, const float *values, int count) override {
    if (!values || start < 0 || count <= 0 || count > SYS_GFX_PIXEL_CONSTANTS - start) return SYS_GFX_INVALID_CALL;
    memcpy(pixelConstants[start], values, sizeof(float) * 4 * (size_t)count);
    pixelSerial++;
    return SYS_GFX_OK;
  }
  int DrawIndexed(int primitive, int baseVertex, int minIndex, int vertexCount, int startIndex,
                  int primitiveCount) override;
  int Draw(int primitive, int startVertex, int primitiveCount) override;
  // Drawing helpers.
  // Without the alpha test (plain), a pixel program is compiled with no discard.
  GLuint Compile(int kind, const std::string &body, char *log, size_t logSize, bool plain = false);
  void ReleaseCompiler();
  GLuint FixedShader(bool pixel, bool alphaTest = true);
  GLuint PixelShaderOf(GLProgram *p, bool alphaTest);
  // Whether the states ask for an alpha test that can fail.
  bool AlphaTestOn() const {
    const uint32_t f = renderStates[SYS_GFX_RS_ALPHAFUNC];
    return renderStates[SYS_GFX_RS_ALPHATEST] && f != 0 && f != 8;
  }
  GLLinked *Link(GLuint vertex, GLuint pixel);
  bool PrepareDraw(int baseVertex);
  void Forget(GLBuffer *b);
  void Forget(GLProgram *p);
  void Forget(GLDeclaration *d);
  int SetTexture(int sampler, SysGfxTexture *texture) override {
    GLTexture *t = static_cast<GLTexture *>(texture);
    if (sampler < 0 || sampler >= SYS_GFX_STAGES) return SYS_GFX_INVALID_CALL;
    if (t && (t->device != this || !t->id)) return SYS_GFX_INVALID_CALL;  // system textures are not drawn from
    if (!Current()) return SYS_GFX_FAIL;
    textureBound[sampler] = t && t->Target() == GL_TEXTURE_2D;
    glActiveTexture(GL_TEXTURE0 + sampler);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
    if (t) glBindTexture(t->Target(), t->id);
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
    if (!out || width <= 0 || height <= 0 || Sys_GfxLevelBytes(format, width, height) == 0) return SYS_GFX_INVALID_CALL;
    *out = new GLSurface(this, SURF_SYSTEM, width, height, format);
    return SYS_GFX_OK;
  }
  int SetRenderTarget(int index, SysGfxSurface *surface) override;
  int SetDepthSurface(SysGfxSurface *surface) override;
  SysGfxSurface *DepthSurface() override { return depth; }
  int ReadFrontBuffer(SysGfxSurface *destination) override;
  int KeepPictures(bool keep) override {
    keepPictures = keep;
    return SYS_GFX_OK;
  }
  int CreateQuery(int type, SysGfxQuery **out) override {
    if (type != SYS_GFX_QUERY_OCCLUSION) return SYS_GFX_NOT_AVAILABLE;
    if (!out) return SYS_GFX_OK;
    if (!Current()) return SYS_GFX_FAIL;
    GLQuery *q = new GLQuery(this);
    queries.push_back(q);
    *out = q;
    return SYS_GFX_OK;
  }
  int CreateTexture(int type, int width, int height, int levels, int format, uint32_t usage, int pool,
                    SysGfxTexture **out) override;
  int UpdateTexture(SysGfxTexture *source, SysGfxTexture *destination) override;
  int CreateTargetSurface(int width, int height, int format, SysGfxSurface **out) override;
  int ReadTarget(SysGfxTexture *source, int face, SysGfxTexture *destination) override;
  int ReadTexture(SysGfxTexture *source, int level, int face, SysGfxTexture *destination) override;
  int UpdateSurface(SysGfxSurface *source, const SysGfxRect *sourceRect, SysGfxSurface *destination, int x,
                    int y) override;
  void Forget(GLSurface *s) {
    if (windowDepth == s) {
      windowDepth = nullptr;
      windowDepthOn = false;
    }
    for (size_t i = 0; i < surfaces.size(); i++)
      if (surfaces[i] == s) surfaces.erase(surfaces.begin() + (long)i);
    for (size_t i = 0; i < targets.size(); i++)
      if (targets[i] == s) targets.erase(targets.begin() + (long)i);
  }
  void Forget(GLTexture *t) {
    for (size_t i = 0; i < textures.size(); i++)
      if (textures[i] == t) textures.erase(textures.begin() + (long)i);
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
    : device(d), kind(k), refs(1), width(w), height(h), format(f), renderbuffer(0), samples(0), stored(false), fbo(0), texture(nullptr) {
  if (kind == SURF_SYSTEM) pixels.assign((Sys_GfxLevelBytes(f, w, h) + 3) / 4, 0);
}

int GLSurface::Release() {
  const int left = --refs;
  if (left > 0) return left;
  if (device && (kind == SURF_DEPTH || kind == SURF_TARGET)) {
    if (device->Current()) {
      if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
      if (fbo && !texture) glDeleteFramebuffers(1, &fbo);
    }
    device->Forget(this);
  }
  if (texture) texture->Release();
  if (kind == SURF_BACK && device) return 0;  // the device's own, gone with the device
  delete this;
  return 0;
}

GLTexture::GLTexture(GLDevice *d, int t, int w, int h, int lv, int f, uint32_t u, int p)
    : device(d), refs(1), type(t), width(w), height(t == SYS_GFX_RESOURCE_CUBE ? w : h),
      depth(t == SYS_GFX_RESOURCE_VOLUME ? (w > h ? w : h) : 1), levels(lv), format(f), pool(p), usage(u), id(0), decoded(false) {
  memset(fbos, 0, sizeof fbos);
  data.resize((size_t)(Faces() * levels));
  lockFlags.assign(data.size(), 0);
}

// Uploads and reads keep the texture binding of unit 0 as the drawing code left it.
struct GLBindingKeeper {
  GLenum target;
  GLint old;
  explicit GLBindingKeeper(GLenum t) : target(t), old(0) {
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(t == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP
                  : t == GL_TEXTURE_3D     ? GL_TEXTURE_BINDING_3D
                                           : GL_TEXTURE_BINDING_2D,
                  &old);
  }
  ~GLBindingKeeper() { glBindTexture(target, (GLuint)old); }
};

namespace {

// A 5-6-5 colour as 8-bit red, green and blue, the high bits repeated into the low.
void ExpandColour565(uint32_t c, int out[3]) {
  const int r = (int)(c >> 11) & 31, g = (int)(c >> 5) & 63, b = (int)c & 31;
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
}

// One compressed 4 x 4 block into BGRA bytes (a block at the edge writes columns and rows
// up to cols and rows).
void DecodeBlockToBgra(int format, const uint8_t *block, uint8_t *out, size_t pitch, int cols, int rows) {
  const uint8_t *colour = format == SYS_GFX_DXT1 ? block : block + 8;
  const uint32_t c0 = colour[0] | (uint32_t)colour[1] << 8, c1 = colour[2] | (uint32_t)colour[3] << 8;
  int palette[4][4];
  ExpandColour565(c0, palette[0]);
  ExpandColour565(c1, palette[1]);
  // Four colours, unless a DXT1 block orders its end points for three and transparent black.
  const bool four = format != SYS_GFX_DXT1 || c0 > c1;
  for (int k = 0; k < 3; k++) {
    palette[2][k] = four ? (2 * palette[0][k] + palette[1][k]) / 3 : (palette[0][k] + palette[1][k]) / 2;
    palette[3][k] = four ? (palette[0][k] + 2 * palette[1][k]) / 3 : 0;
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 255;
  palette[3][3] = four ? 255 : 0;
  const uint32_t indices = colour[4] | (uint32_t)colour[5] << 8 | (uint32_t)colour[6] << 16 | (uint32_t)colour[7] << 24;
  const bool explicitAlpha = format == SYS_GFX_DXT2 || format == SYS_GFX_DXT3;
  const bool interpolatedAlpha = format == SYS_GFX_DXT4 || format == SYS_GFX_DXT5;
  int alphas[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint64_t alphaIndices = 0;
  if (interpolatedAlpha) {
    const int a0 = block[0], a1 = block[1];
    alphas[0] = a0;
    alphas[1] = a1;
    if (a0 > a1) {
      for (int i = 2; i < 8; i++) alphas[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
      for (int i = 2; i < 6; i++) alphas[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
      alphas[7] = 255;
    }
    for (int i = 0; i < 6; i++) alphaIndices |= (uint64_t)block[2 + i] << (8 * i);
  }
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < cols; x++) {
      const int i = y * 4 + x;
      const int *c = palette[(indices >> (2 * i)) & 3];
      int a = c[3];
      if (explicitAlpha) a = ((block[i / 2] >> ((i & 1) * 4)) & 15) * 17;
      else if (interpolatedAlpha) a = alphas[(alphaIndices >> (3 * i)) & 7];
      uint8_t *o = out + (size_t)y * pitch + (size_t)x * 4;
      o[0] = (uint8_t)c[2];
      o[1] = (uint8_t)c[1];
      o[2] = (uint8_t)c[0];
      o[3] = (uint8_t)a;
    }
}

}  // namespace

bool GLTexture::Make() {
  const GLPixelFormat pf = PixelFormatOf(format);
  if (!pf.internal) return false;
  decoded = pf.compressed && type != SYS_GFX_RESOURCE_VOLUME && device && device->api->facts.softwareRaster;
  if (decoded) blocks.assign((size_t)(Faces() * levels), std::vector<uint8_t>());
  GLBindingKeeper keep(Target());
  glGenTextures(1, &id);
  glBindTexture(Target(), id);
  glTexParameteri(Target(), GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(Target(), GL_TEXTURE_MAX_LEVEL, levels - 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (int l = 0; l < levels; l++) {
    const int w = Side(width, l), h = Side(height, l), d = Side(depth, l);
    for (int face = 0; face < Faces(); face++) {
      const GLenum target = FaceTarget(face);
      if (type == SYS_GFX_RESOURCE_VOLUME) {
        if (pf.compressed) glCompressedTexImage3D(target, l, pf.internal, w, h, d, 0, (GLsizei)LevelBytes(l), nullptr);
        else glTexImage3D(target, l, (GLint)pf.internal, w, h, d, 0, pf.format, pf.type, nullptr);
      } else if (decoded) {
        glTexImage2D(target, l, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      } else if (pf.compressed) {
        glCompressedTexImage2D(target, l, pf.internal, w, h, 0, (GLsizei)LevelBytes(l), nullptr);
      } else {
        glTexImage2D(target, l, (GLint)pf.internal, w, h, 0, pf.format, pf.type, nullptr);
      }
    }
  }
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &id);
    id = 0;
    return false;
  }
  return true;
}

void GLTexture::Upload(int level, int face, const uint8_t *bytes) {
  const GLPixelFormat pf = PixelFormatOf(format);
  GLBindingKeeper keep(Target());
  glBindTexture(Target(), id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const int w = Side(width, level), h = Side(height, level), d = Side(depth, level);
  const GLenum target = FaceTarget(face);
  if (type == SYS_GFX_RESOURCE_VOLUME) {
    if (pf.compressed) glCompressedTexSubImage3D(target, level, 0, 0, 0, w, h, d, pf.internal, (GLsizei)LevelBytes(level), bytes);
    else glTexSubImage3D(target, level, 0, 0, 0, w, h, d, pf.format, pf.type, bytes);
  } else if (decoded) {
    std::vector<uint8_t> &kept = blocks[(size_t)(face * levels + level)];
    kept.assign(bytes, bytes + LevelBytes(level));
    std::vector<uint8_t> texels((size_t)w * (size_t)h * 4);
    const size_t step = format == SYS_GFX_DXT1 ? 8 : 16, pitch = (size_t)w * 4;
    const uint8_t *block = bytes;
    for (int y = 0; y < h; y += 4)
      for (int x = 0; x < w; x += 4, block += step)
        DecodeBlockToBgra(format, block, texels.data() + (size_t)y * pitch + (size_t)x * 4, pitch, w - x < 4 ? w - x : 4,
                          h - y < 4 ? h - y : 4);
    glTexSubImage2D(target, level, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  } else if (pf.compressed) {
    glCompressedTexSubImage2D(target, level, 0, 0, w, h, pf.internal, (GLsizei)LevelBytes(level), bytes);
  } else {
    glTexSubImage2D(target, level, 0, 0, w, h, pf.format, pf.type, bytes);
  }
}

void GLTexture::Download(int level, int face, uint8_t *bytes) {
  const GLPixelFormat pf = PixelFormatOf(format);
  GLBindingKeeper keep(Target());
  glBindTexture(Target(), id);
  if (decoded) {
    // The blocks as last given; a level never given reads as zero bytes.
    const std::vector<uint8_t> &kept = blocks[(size_t)(face * levels + level)];
    const size_t n = LevelBytes(level);
    memset(bytes, 0, n);
    if (!kept.empty()) memcpy(bytes, kept.data(), kept.size() < n ? kept.size() : n);
    return;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (pf.compressed) glGetCompressedTexImage(FaceTarget(face), level, bytes);
  else glGetTexImage(FaceTarget(face), level, pf.format, pf.type, bytes);
}

bool GLTexture::Drawable() const {
  return pool != SYS_GFX_POOL_SYSTEM && type != SYS_GFX_RESOURCE_VOLUME && !PixelFormatOf(format).compressed &&
         ColourInternal(format) != 0;
}

void GLTexture::DropFramebuffers() {
  for (GLuint &f : fbos)
    if (f) {
      glDeleteFramebuffers(1, &f);
      f = 0;
    }
}

int GLTexture::Release() {
  const int left = --refs;
  if (left > 0) return left;
  if (device) {
    if (device->Current()) {
      DropFramebuffers();
      if (id) glDeleteTextures(1, &id);
    }
    device->Forget(this);
  }
  delete this;
  return 0;
}

void *GLTexture::Lock(int level, int face, uint32_t flags, int *pitch) {
  if (type == SYS_GFX_RESOURCE_VOLUME || level < 0 || level >= levels || face < 0 || face >= Faces()) return nullptr;
  const size_t at = (size_t)(face * levels + level);
  if (lockFlags[at]) return nullptr;
  if (pool != SYS_GFX_POOL_SYSTEM) {
    // A device level is staged in memory: read back unless the caller rewrites all of it.
    if (!device || !id || !device->Current()) return nullptr;
    data[at].assign(LevelBytes(level), 0);
    if (!(flags & SYS_GFX_LOCK_DISCARD)) Download(level, face, data[at].data());
  } else {
    SystemLevel(level, face);
  }
  lockFlags[at] = flags | 0x80000000u;
  if (pitch) *pitch = Sys_GfxRowBytes(format, Side(width, level));
  return data[at].data();
}

int GLTexture::Unlock(int level, int face) {
  if (level < 0 || level >= levels || face < 0 || face >= Faces()) return SYS_GFX_INVALID_CALL;
  const size_t at = (size_t)(face * levels + level);
  if (!lockFlags[at]) return SYS_GFX_INVALID_CALL;
  const uint32_t flags = lockFlags[at];
  lockFlags[at] = 0;
  if (pool == SYS_GFX_POOL_SYSTEM) return SYS_GFX_OK;
  int result = SYS_GFX_OK;
  if (!(flags & SYS_GFX_LOCK_READONLY)) {
    if (device && id && device->Current()) {
      Upload(level, face, data[at].data());
      if (glGetError() != GL_NO_ERROR) result = SYS_GFX_FAIL;
    } else {
      result = SYS_GFX_FAIL;
    }
  }
  std::vector<uint8_t>().swap(data[at]);
  return result;
}

int GLTexture::GetTargetSurface(int face, SysGfxSurface **out) {
  if (!out || face < 0 || face >= Faces() || !device || !id) return SYS_GFX_INVALID_CALL;
  // Any colour texture on the device can be drawn into through a framebuffer of its own.
  if (!(usage & SYS_GFX_USAGE_RENDER_TARGET) && !Drawable()) return SYS_GFX_NOT_AVAILABLE;
  if (!device->Current()) return SYS_GFX_FAIL;
  if (!fbos[face]) {
    glGenFramebuffers(1, &fbos[face]);
    glBindFramebuffer(GL_FRAMEBUFFER, fbos[face]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, FaceTarget(face), id, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    device->BindTarget();
    if (!ok) {
      glDeleteFramebuffers(1, &fbos[face]);
      fbos[face] = 0;
      return SYS_GFX_NOT_AVAILABLE;
    }
  }
  GLSurface *s = new GLSurface(device, SURF_TARGET, width, height, format);
  s->fbo = fbos[face];
  s->texture = this;
  AddRef();
  device->targets.push_back(s);
  *out = s;
  return SYS_GFX_OK;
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
      frontFbo(0), frontColour(0), vertexArray(0), backStored(false), shownInBack(false), depthClearValid(false), depthClearFbo(0),
      depthClearRect{0, 0, 0, 0}, depthClearZ(0.0f), straight(false), straightRefused(false), keepPictures(true),
      windowClip(false), windowDrawn(false), windowColoured(false), windowDepthBits(0), windowAlphaDiffers(false),
      windowDepthFloat(false), windowDepth(nullptr), windowDepthOn(false), back(nullptr), target(nullptr), depth(nullptr),
      activeQuery(nullptr), softwareVertexProcessing(false), vertexLayout(0), indexBuffer(nullptr),
      vertexProgram(nullptr), pixelProgram(nullptr), declaration(nullptr), vertexHigh(0), vertexSerial(1),
      pixelSerial(1), enabledAttributes(0) {
  api->liveDevices++;
  memset(streams, 0, sizeof streams);
  memset(streamOffset, 0, sizeof streamOffset);
  memset(streamStride, 0, sizeof streamStride);
  memset(textureBound, 0, sizeof textureBound);
  memset(vertexConstants, 0, sizeof vertexConstants);
  memset(pixelConstants, 0, sizeof pixelConstants);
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
  // With its display gone the context is not torn down against the server: the renderer's
  // threads finish what they were given, and the context is left to the process's end (the
  // library's teardown of a context whose connection broke frees what those threads still read).
  const bool gone = Sys_DisplayLost();
  if (gone) glFinish();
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
  for (GLSurface *s : targets) {
    if (s->renderbuffer) glDeleteRenderbuffers(1, &s->renderbuffer);
    if (s->fbo && !s->texture) glDeleteFramebuffers(1, &s->fbo);
    s->renderbuffer = s->fbo = 0;
    s->device = nullptr;
  }
  targets.clear();
  for (GLTexture *t : textures) {
    t->DropFramebuffers();
    if (t->id) glDeleteTextures(1, &t->id);
    t->id = 0;
    t->device = nullptr;
  }
  textures.clear();
  for (GLBuffer *b : buffers) {
    glDeleteBuffers(1, &b->id);
    b->id = 0;
    b->device = nullptr;
  }
  buffers.clear();
  for (GLProgram *p : programs) {
    glDeleteShader(p->shader);
    if (p->plain) glDeleteShader(p->plain);
    p->shader = p->plain = 0;
    p->device = nullptr;
  }
  programs.clear();
  for (GLDeclaration *d : declarations) d->device = nullptr;
  declarations.clear();
  for (const GLLinked &l : linked) glDeleteProgram(l.program);
  linked.clear();
  for (const GLFixed &f : fixed) glDeleteShader(f.shader);
  fixed.clear();
  DropBuffers();
  if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
  glDeleteSamplers(SYS_GFX_STAGES, samplers);
  if (!present.windowed && !Sys_DisplayLost()) SDL_SetWindowFullscreen(window, 0);  // (waits for a gone server)
  if (!gone) {
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
  }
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
  backStored = true;
  bool frontOk = true;
  if (samples > 0) {
    glGenFramebuffers(1, &frontFbo);
    glGenRenderbuffers(1, &frontColour);
    glBindRenderbuffer(GL_RENDERBUFFER, frontColour);
    glRenderbufferStorage(GL_RENDERBUFFER, internal, present.width, present.height);
    glBindFramebuffer(GL_FRAMEBUFFER, frontFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontColour);
    frontOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  shownInBack = false;
  depthClearValid = false;
  if (frontOk && frontFbo) {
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
  straightRefused = false;
  windowDrawn = windowColoured = false;
  windowDepth = nullptr;
  windowDepthOn = false;
  straight = samples == 0 && WindowFits();
  BindTarget();
  ApplyViewport();
  return glGetError() == GL_NO_ERROR;
}

bool GLDevice::StoreBack() {
  if (backStored) return true;
  glGenRenderbuffers(1, &backColour);
  glBindRenderbuffer(GL_RENDERBUFFER, backColour);
  glRenderbufferStorage(GL_RENDERBUFFER, ColourInternal(present.backFormat), present.width, present.height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour);
  backStored = true;
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GLDevice::DropBackStore() {
  // Only a back buffer the window stands for, holding no picture, can go without.
  if (!backStored || !straight || frontFbo || shownInBack) return;
  glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glDeleteRenderbuffers(1, &backColour);
  backColour = 0;
  backStored = false;
}

bool GLDevice::StoreDepth(GLSurface *s) {
  if (!s || s->stored) return true;
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, s->samples, DepthInternal(s->format), s->width, s->height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  s->stored = glGetError() == GL_NO_ERROR;
  return s->stored;
}

void GLDevice::WindowColoured(bool whole) {
  if (windowColoured) return;
  windowColoured = true;
  if (whole || !shownInBack || api->facts.softwareRaster) return;
  CopyTurnedOver(backFbo, 0, GL_COLOR_BUFFER_BIT);
  BindTarget();
}

void GLDevice::CopyTurnedOver(GLuint from, GLuint to, GLbitfield mask) {
  const int w = present.width, h = present.height;
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, mask, GL_NEAREST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

bool GLDevice::WindowFits() {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  if (dw != present.width || dh != present.height) return false;
  // Eight bits of red, green and blue as the back buffer has them. Alpha is never shown, and
  // grabs take the picture without it; where the window's alpha is not the back buffer's, a
  // blend reading the destination's alpha moves the frames off the window (see Drawing).
  if (present.backFormat != SYS_GFX_A8R8G8B8 && present.backFormat != SYS_GFX_X8R8G8B8) return false;
  while (glGetError() != GL_NO_ERROR) {}
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  static const GLenum sizes[4] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                  GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
  GLint colour[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; i++) glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, sizes[i], &colour[i]);
  const bool fits = colour[0] == 8 && colour[1] == 8 && colour[2] == 8 && (colour[3] == 0 || colour[3] == 8);
  windowAlphaDiffers = (colour[3] == 8) != (present.backFormat == SYS_GFX_A8R8G8B8);
  GLint sampleBuffers = 1;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  GLint type = GL_NONE, bits = 0, component = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  if (type != GL_NONE) {
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &component);
  }
  windowDepthBits = type != GL_NONE ? bits : 0;
  windowDepthFloat = component == GL_FLOAT;
  const bool answered = glGetError() == GL_NO_ERROR;
  while (glGetError() != GL_NO_ERROR) {}
  glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
  return answered && fits && sampleBuffers == 0;
}

bool GLDevice::WindowHoldsDepth(const GLSurface *s) const {
  if (!s || s->width != present.width || s->height != present.height || s->samples >= 2) return false;
  switch (s->format) {
    case SYS_GFX_D16: return windowDepthBits == 16 && !windowDepthFloat;
    case SYS_GFX_D24X8: return windowDepthBits == 24 && !windowDepthFloat;
    // A float surface: a float window, or 32-bit fixed point, which keeps every two depths a
    // float keeps apart from 2^-9 up apart and in order (a float's step there is at least
    // the fixed point's), so the tests decide alike.
    case SYS_GFX_D32: return windowDepthBits == 32;
    default: return false;
  }
}

void GLDevice::LeaveWindow() {
  if (!straight) return;
  StoreBack();
  StoreDepth(windowDepth);
  // What the frame drew so far goes on in the back buffer, turned over to its rows (a kept
  // picture the frame has not drawn over is there already). Depth goes along where the
  // formats are the same; a float surface the window's fixed point stood for keeps what it
  // held (the frame clears depth before use).
  if (windowColoured || !shownInBack) {
    CopyTurnedOver(0, backFbo, GL_COLOR_BUFFER_BIT);
    shownInBack = false;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo);
  if (windowDrawn && windowDepth && !(windowDepth->format == SYS_GFX_D32 && !windowDepthFloat)) {
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, windowDepth->renderbuffer);
    CopyTurnedOver(0, backFbo, GL_DEPTH_BUFFER_BIT);
  }
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            windowDepthOn && windowDepth ? windowDepth->renderbuffer : 0);
  straight = false;
  straightRefused = true;
  windowDrawn = windowColoured = false;
  windowDepth = nullptr;
  windowDepthOn = false;
  depthClearValid = false;
  BindTarget();
  ApplyViewport();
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
  straight = false;
  windowDepth = nullptr;
  windowDepthOn = false;
  if (backFbo) glDeleteFramebuffers(1, &backFbo);
  if (frontFbo) glDeleteFramebuffers(1, &frontFbo);
  if (backColour) glDeleteRenderbuffers(1, &backColour);
  if (frontColour) glDeleteRenderbuffers(1, &frontColour);
  backFbo = frontFbo = backColour = frontColour = 0;
  backStored = false;
}

int GLDevice::ApplyWindow() {
  SDL_GL_SetSwapInterval(present.interval == SYS_GFX_INTERVAL_ONE ? 1 : 0);
  if (present.windowed) {
    if (SDL_SetWindowFullscreen(window, 0) != 0) return SYS_GFX_FAIL;
    // A window shows the back buffer at its own size: another mode's size resizes it.
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (present.width > 0 && present.height > 0 && (w != present.width || h != present.height))
      SDL_SetWindowSize(window, present.width, present.height);
    return SYS_GFX_OK;
  }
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

void GLDevice::BindTarget() {
  const bool onWindow = OnWindow();
  glBindFramebuffer(GL_FRAMEBUFFER, CurrentFbo());
  if (onWindow != windowClip) {
    // The window's rows run bottom-up: with the lower-left origin the picture comes out the
    // right way up, and facing is judged as the picture shows it under both origins.
    glClipControl(onWindow ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    windowClip = onWindow;
  }
  ApplyDepthTest();
}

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
  keepPictures = true;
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
  if (!Sys_CheckDisplay() || !Current()) return SYS_GFX_FAIL;
  const int w = present.width, h = present.height;
  glDisable(GL_SCISSOR_TEST);
  if (straight) {
    // The picture is in the window already. Kept, it is copied off before the swap leaves the
    // window's back buffer undefined.
    if (keepPictures && StoreBack()) CopyTurnedOver(0, backFbo, GL_COLOR_BUFFER_BIT);
    shownInBack = keepPictures && backStored;
    if (!shownInBack) DropBackStore();
    SDL_GL_SwapWindow(window);
    windowDrawn = windowColoured = false;
    // A window that changed size no longer holds the back buffer: the next frames are drawn
    // off-screen and copied over at the window's size.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    if (dw != w || dh != h) LeaveWindow();
    BindTarget();
    return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
  }
  if (frontFbo) {
    // The samples are resolved first: a copy out of a multisampled buffer keeps its size and
    // rows, so it cannot be the one that turns the picture over.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo ? frontFbo : backFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Our rows run top-down, the window's bottom-up: the copy turns the picture over.
  glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(window);
  shownInBack = !frontFbo;
  BindTarget();
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLDevice::Clear(int rectCount, const SysGfxRect *rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  if (rectCount < 0 || (rectCount > 0 && !rects)) return SYS_GFX_INVALID_CALL;
  if (target == back && straight && !Sys_CheckDisplay()) return SYS_GFX_FAIL;  // a frame's first look at the window
  if ((flags & (SYS_GFX_CLEAR_ZBUFFER | SYS_GFX_CLEAR_STENCIL)) && !depth) return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  GLbitfield mask = 0;
  if (flags & SYS_GFX_CLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & SYS_GFX_CLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & SYS_GFX_CLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  if (!mask) return SYS_GFX_OK;
  const SysGfxRect whole = {viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height};
  const GLuint fbo = CurrentFbo();
  if ((mask & GL_DEPTH_BUFFER_BIT) && depthClearValid && depthClearFbo == fbo && depthClearZ == z) {
    // Depth already holds this value everywhere asked for: only the rest is cleared.
    bool inside = true;
    const int count = rectCount > 0 ? rectCount : 1;
    for (int i = 0; i < count && inside; i++) {
      const SysGfxRect &r = rectCount > 0 ? rects[i] : whole;
      const int left = r.left > whole.left ? r.left : whole.left;
      const int top = r.top > whole.top ? r.top : whole.top;
      const int right = r.right < whole.right ? r.right : whole.right;
      const int bottom = r.bottom < whole.bottom ? r.bottom : whole.bottom;
      if (right <= left || bottom <= top) continue;
      inside = left >= depthClearRect.left && top >= depthClearRect.top && right <= depthClearRect.right &&
               bottom <= depthClearRect.bottom;
    }
    if (inside) mask &= ~(GLbitfield)GL_DEPTH_BUFFER_BIT;
    if (!mask) return SYS_GFX_OK;
  }
  if (target == back) {
    if (straight && (mask & GL_COLOR_BUFFER_BIT)) {
      // Only the clear of the whole window makes the picture before it unneeded.
      bool covers = false;
      for (int i = 0; i < (rectCount > 0 ? rectCount : 1) && !covers; i++) {
        const SysGfxRect &r = rectCount > 0 ? rects[i] : whole;
        covers = r.left <= 0 && r.top <= 0 && r.right >= present.width && r.bottom >= present.height &&
                 viewport.x == 0 && viewport.y == 0 && viewport.width == present.width && viewport.height == present.height;
      }
      WindowColoured(covers);
    }
    if (straight) windowDrawn = true;
    else if (mask & GL_COLOR_BUFFER_BIT) shownInBack = false;
  }
  glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
               ((colour >> 24) & 0xFF) / 255.0f);
  glClearDepth(z);
  glClearStencil((GLint)stencil);
  // Clears write whatever the write masks say.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  const int count = rectCount > 0 ? rectCount : 1;
  if (mask & GL_DEPTH_BUFFER_BIT) {
    // One rectangle is remembered; several leave nothing known.
    depthClearValid = false;
    if (count == 1) {
      const SysGfxRect &r = rectCount > 0 ? rects[0] : whole;
      depthClearRect = {r.left > whole.left ? r.left : whole.left, r.top > whole.top ? r.top : whole.top,
                        r.right < whole.right ? r.right : whole.right, r.bottom < whole.bottom ? r.bottom : whole.bottom};
      depthClearValid = depthClearRect.right > depthClearRect.left && depthClearRect.bottom > depthClearRect.top;
      depthClearFbo = fbo;
      depthClearZ = z;
    }
  }
  for (int i = 0; i < count; i++) {
    const SysGfxRect &r = rectCount > 0 ? rects[i] : whole;
    const int left = r.left > whole.left ? r.left : whole.left;
    const int top = r.top > whole.top ? r.top : whole.top;
    const int right = r.right < whole.right ? r.right : whole.right;
    const int bottom = r.bottom < whole.bottom ? r.bottom : whole.bottom;
    if (right <= left || bottom <= top) continue;
    glScissor(left, GLRow(top, bottom - top), right - left, bottom - top);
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
    case SYS_GFX_RS_ZENABLE: ApplyDepthTest(); break;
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
  ApplyViewport();
  return SYS_GFX_OK;
}

int GLDevice::CreateDepthSurface(int width, int height, int format, int msType, int, SysGfxSurface **out) {
  const GLenum internal = DepthInternal(format);
  if (!out || width <= 0 || height <= 0) return SYS_GFX_INVALID_CALL;
  if (!internal || msType == SYS_GFX_MULTISAMPLE_NONMASKABLE) return SYS_GFX_NOT_AVAILABLE;
  if (!Current()) return SYS_GFX_FAIL;
  // Its pixels come when a framebuffer of the device's own first holds it (StoreDepth); what
  // OpenGL would refuse then is refused here.
  GLint largest = 0, mostSamples = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  glGetIntegerv(GL_MAX_SAMPLES, &mostSamples);
  if (width > largest || height > largest || (msType >= 2 && msType > mostSamples)) return SYS_GFX_OUT_OF_MEMORY;
  GLSurface *s = new GLSurface(this, SURF_DEPTH, width, height, format);
  s->samples = msType >= 2 ? msType : 0;
  glGenRenderbuffers(1, &s->renderbuffer);
  surfaces.push_back(s);
  *out = s;
  return SYS_GFX_OK;
}

int GLDevice::SetRenderTarget(int index, SysGfxSurface *surface) {
  GLSurface *s = static_cast<GLSurface *>(surface);
  if (index != 0 || !s || (s != back && (s->kind != SURF_TARGET || s->device != this))) return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  if (s != target) {
    s->AddRef();
    if (target) {
      // The smaller levels of a texture drawn into follow its level 0 once the drawing is done.
      GLTexture *t = target->texture;
      if (t && t->id && t->levels > 1 && !(s->texture == t && s->fbo == target->fbo)) {
        GLBindingKeeper keep(t->Target());
        glBindTexture(t->Target(), t->id);
        glGenerateMipmap(t->Target());
      }
      target->Release();
    }
    target = s;
  }
  BindTarget();
  viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
  ApplyViewport();
  return SYS_GFX_OK;
}

int GLDevice::SetDepthSurface(SysGfxSurface *surface) {
  GLSurface *s = static_cast<GLSurface *>(surface);
  if (s && (s->kind != SURF_DEPTH || s->device != this)) return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  depthClearValid = false;
  if (straight) {
    if (target == back && (!s || s == windowDepth || (!windowDepth && WindowHoldsDepth(s)))) {
      // The window's depth buffer stands for the first depth surface it can hold.
      if (s) windowDepth = s;
      windowDepthOn = s != nullptr;
      if (s) s->AddRef();
      if (depth) depth->Release();
      depth = s;
      ApplyDepthTest();
      return SYS_GFX_OK;
    }
    // Another depth surface on the back buffer, or the window's depth surface on a target:
    // what the window holds goes to the back buffer and the surface, and stays there.
    if (target == back || (s && s == windowDepth)) LeaveWindow();
  }
  if (s && !StoreDepth(s)) return SYS_GFX_OUT_OF_MEMORY;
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
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (!frontFbo && !shownInBack) return SYS_GFX_FAIL;  // the next frame has drawn over it
  // Row 0 of our buffers is the top of the picture, as the surface wants it.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo ? frontFbo : backFbo);
  glReadPixels(0, 0, d->width, d->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, d->pixels.data());
  BindTarget();
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLDevice::CreateTexture(int type, int width, int height, int levels, int format, uint32_t usage, int pool,
                            SysGfxTexture **out) {
  const bool target = (usage & SYS_GFX_USAGE_RENDER_TARGET) != 0;
  if (!out || width <= 0 || height <= 0 || levels < 1 || type < SYS_GFX_RESOURCE_TEXTURE ||
      type > SYS_GFX_RESOURCE_VOLUME || (target && (pool != SYS_GFX_POOL_DEFAULT || levels != 1)) ||
      Sys_GfxLevelBytes(format, 1, 1) == 0)
    return SYS_GFX_INVALID_CALL;
  const GLPixelFormat pf = PixelFormatOf(format);
  if (!pf.internal || (pf.compressed && (!api->facts.s3tc || target)) || (target && !ColourInternal(format)))
    return SYS_GFX_NOT_AVAILABLE;
  GLTexture *t = new GLTexture(this, type, width, height, levels, format, usage, pool);
  if (pool != SYS_GFX_POOL_SYSTEM) {
    if (!Current()) {
      delete t;
      return SYS_GFX_FAIL;
    }
    if (!t->Make()) {
      delete t;
      return SYS_GFX_OUT_OF_MEMORY;
    }
    textures.push_back(t);
  }
  *out = t;
  return SYS_GFX_OK;
}

int GLDevice::UpdateTexture(SysGfxTexture *source, SysGfxTexture *destination) {
  GLTexture *s = static_cast<GLTexture *>(source), *d = static_cast<GLTexture *>(destination);
  if (!s || !d || s->pool != SYS_GFX_POOL_SYSTEM || d->pool == SYS_GFX_POOL_SYSTEM || d->device != this || !d->id ||
      s->type != d->type || s->width != d->width || s->height != d->height || s->format != d->format)
    return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  std::vector<uint8_t> zeros;
  for (int face = 0; face < s->Faces(); face++)
    for (int l = 0; l < s->levels && l < d->levels; l++) {
      const std::vector<uint8_t> &level = s->data[(size_t)(face * s->levels + l)];
      if (level.empty()) zeros.assign(s->LevelBytes(l), 0);  // never written: zeros go up
      d->Upload(l, face, level.empty() ? zeros.data() : level.data());
    }
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLDevice::CreateTargetSurface(int width, int height, int format, SysGfxSurface **out) {
  const GLenum internal = ColourInternal(format);
  if (!out || width <= 0 || height <= 0) return SYS_GFX_INVALID_CALL;
  if (!internal) return SYS_GFX_NOT_AVAILABLE;
  if (!Current()) return SYS_GFX_FAIL;
  GLSurface *s = new GLSurface(this, SURF_TARGET, width, height, format);
  glGenRenderbuffers(1, &s->renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &s->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->renderbuffer);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  BindTarget();
  if (!ok || glGetError() != GL_NO_ERROR) {
    glDeleteFramebuffers(1, &s->fbo);
    glDeleteRenderbuffers(1, &s->renderbuffer);
    delete s;
    return SYS_GFX_OUT_OF_MEMORY;
  }
  targets.push_back(s);
  *out = s;
  return SYS_GFX_OK;
}

// The pixels go up as a texture of their own and are copied across by a framebuffer blit, the
// one way core OpenGL writes into the default framebuffer's stand-in and into targets alike.
int GLDevice::UpdateSurface(SysGfxSurface *source, const SysGfxRect *sourceRect, SysGfxSurface *destination, int x,
                            int y) {
  GLSurface *s = static_cast<GLSurface *>(source), *d = static_cast<GLSurface *>(destination);
  if (!s || !d || s->kind != SURF_SYSTEM || s->format != SYS_GFX_A8R8G8B8) return SYS_GFX_INVALID_CALL;
  if (d != back && (d->kind != SURF_TARGET || d->device != this || !d->fbo)) return SYS_GFX_INVALID_CALL;
  SysGfxRect r = {0, 0, s->width, s->height};
  if (sourceRect) r = *sourceRect;
  if (r.left < 0 || r.top < 0 || r.right > s->width || r.bottom > s->height || r.left > r.right || r.top > r.bottom)
    return SYS_GFX_INVALID_CALL;
  // Only what lands on the destination is sent.
  if (x < 0) r.left -= x, x = 0;
  if (y < 0) r.top -= y, y = 0;
  if (r.right - r.left > d->width - x) r.right = r.left + d->width - x;
  if (r.bottom - r.top > d->height - y) r.bottom = r.top + d->height - y;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return SYS_GFX_OK;
  if (!Current()) return SYS_GFX_FAIL;
  if (d == back && straight) WindowColoured(x == 0 && y == 0 && w >= present.width && h >= present.height);
  GLuint texture = 0, fbo = 0;
  {
  GLBindingKeeper keep(GL_TEXTURE_2D);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s->width);
  const uint32_t *first = s->pixels.data() + (size_t)r.top * (size_t)s->width + (size_t)r.left;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, first);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  int result = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? SYS_GFX_OK : SYS_GFX_FAIL;
  if (result == SYS_GFX_OK) {
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Rows run top-down in the texture as in every framebuffer of the device.
    const bool onWindow = d == back && straight;
    if (onWindow) windowDrawn = true;
    else if (d == back) shownInBack = false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, onWindow ? 0 : d == back ? backFbo : d->fbo);
    // The window's rows run bottom-up: the copy turns the rectangle over there.
    const int top = onWindow ? present.height - y : y, bottom = onWindow ? present.height - y - h : y + h;
    glBlitFramebuffer(0, 0, w, h, x, top, x + w, bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
  }
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  BindTarget();
  if (glGetError() != GL_NO_ERROR) result = SYS_GFX_FAIL;
  return result;
}

int GLDevice::ReadTarget(SysGfxTexture *source, int face, SysGfxTexture *destination) {
  GLTexture *s = static_cast<GLTexture *>(source), *d = static_cast<GLTexture *>(destination);
  if (!s || !d || !(s->usage & SYS_GFX_USAGE_RENDER_TARGET) || s->device != this || !s->id ||
      d->pool != SYS_GFX_POOL_SYSTEM || s->width != d->width || s->height != d->height || s->format != d->format ||
      face < 0 || face >= s->Faces())
    return SYS_GFX_INVALID_CALL;
  if (!Current()) return SYS_GFX_FAIL;
  const GLPixelFormat pf = PixelFormatOf(s->format);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s->FaceTarget(face), s->id, 0);
  int result = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? SYS_GFX_OK : SYS_GFX_FAIL;
  if (result == SYS_GFX_OK) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Row 0 of a target is the top of its picture, as the system copy keeps it.
    glReadPixels(0, 0, s->width, s->height, pf.format, pf.type, d->SystemLevel(0, d->Faces() > 1 ? face : 0).data());
  }
  glDeleteFramebuffers(1, &fbo);
  BindTarget();
  if (glGetError() != GL_NO_ERROR) result = SYS_GFX_FAIL;
  return result;
}

int GLDevice::ReadTexture(SysGfxTexture *source, int level, int face, SysGfxTexture *destination) {
  GLTexture *s = static_cast<GLTexture *>(source), *d = static_cast<GLTexture *>(destination);
  if (!s || !d || s->pool == SYS_GFX_POOL_SYSTEM || s->device != this || !s->id || d->pool != SYS_GFX_POOL_SYSTEM ||
      s->type != d->type || s->width != d->width || s->height != d->height || s->format != d->format ||
      level < 0 || level >= s->levels || level >= d->levels || face < 0 || face >= s->Faces())
    return SYS_GFX_INVALID_CALL;
  if (s->type == SYS_GFX_RESOURCE_VOLUME) return SYS_GFX_NOT_AVAILABLE;
  if (!Current()) return SYS_GFX_FAIL;
  std::vector<uint8_t> &to = d->SystemLevel(level, face);
  if (to.size() != s->LevelBytes(level)) return SYS_GFX_INVALID_CALL;
  while (glGetError() != GL_NO_ERROR) {}
  s->Download(level, face, to.data());
  return glGetError() == GL_NO_ERROR ? SYS_GFX_OK : SYS_GFX_FAIL;
}

// ---------------------------------------------------------------------------------------------
// Buffers, programs, declarations and draws

int GLBuffer::Lock(uint32_t offset, uint32_t length, uint32_t lockFlags, void **data) {
  if (data) *data = nullptr;
  if (offset == 0 && length == 0) length = size;
  if (!data || locked || offset > size || length > size - offset) return SYS_GFX_INVALID_CALL;
  if (!device) return SYS_GFX_DEVICE_LOST;
  if (length == 0) {
    // Nothing to map: the caller writes nothing there.
    static uint8_t nothing;
    locked = true;
    mapped = false;
    *data = &nothing;
    return SYS_GFX_OK;
  }
  if (!device->Current()) return SYS_GFX_FAIL;
  GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
  if (lockFlags & SYS_GFX_LOCK_READONLY) access = GL_MAP_READ_BIT;
  else if (lockFlags & SYS_GFX_LOCK_DISCARD) access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
  else if (lockFlags & SYS_GFX_LOCK_NOOVERWRITE) access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
  glBindBuffer(GL_COPY_WRITE_BUFFER, id);
  void *p = glMapBufferRange(GL_COPY_WRITE_BUFFER, (GLintptr)offset, (GLsizeiptr)length, access);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (!p) return SYS_GFX_FAIL;
  locked = mapped = true;
  *data = p;
  return SYS_GFX_OK;
}

int GLBuffer::Unlock() {
  if (!locked) return SYS_GFX_INVALID_CALL;
  locked = false;
  if (!mapped) return SYS_GFX_OK;
  mapped = false;
  if (!device || !device->Current()) return SYS_GFX_FAIL;
  glBindBuffer(GL_COPY_WRITE_BUFFER, id);
  // False when the store was lost while mapped (the bytes are undefined then).
  const bool kept = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return kept ? SYS_GFX_OK : SYS_GFX_FAIL;
}

int GLBuffer::Release() {
  if (device) {
    if (device->Current()) glDeleteBuffers(1, &id);
    device->Forget(this);
  }
  delete this;
  return 0;
}

int GLProgram::Release() {
  if (device) {
    if (device->Current()) {
      glDeleteShader(shader);
      if (plain) glDeleteShader(plain);
    }
    device->Forget(this);
  }
  delete this;
  return 0;
}

int GLDeclaration::Release() {
  if (device) device->Forget(this);
  delete this;
  return 0;
}

void GLDevice::Forget(GLBuffer *b) {
  for (size_t i = 0; i < buffers.size(); i++)
    if (buffers[i] == b) {
      buffers[i] = buffers.back();
      buffers.pop_back();
      break;
    }
  for (GLBuffer *&s : streams)
    if (s == b) s = nullptr;
  if (indexBuffer == b) indexBuffer = nullptr;
}

void GLDevice::Forget(GLProgram *p) {
  for (size_t i = 0; i < programs.size(); i++)
    if (programs[i] == p) {
      programs[i] = programs.back();
      programs.pop_back();
      break;
    }
  if (vertexProgram == p) vertexProgram = nullptr;
  if (pixelProgram == p) pixelProgram = nullptr;
  // The linked pairs it was part of go with it.
  for (size_t i = linked.size(); i-- > 0;)
    if (linked[i].vertex == p->shader || linked[i].pixel == p->shader || (p->plain && linked[i].pixel == p->plain)) {
      if (Current()) glDeleteProgram(linked[i].program);
      linked.erase(linked.begin() + (long)i);
    }
}

void GLDevice::Forget(GLDeclaration *d) {
  for (size_t i = 0; i < declarations.size(); i++)
    if (declarations[i] == d) {
      declarations[i] = declarations.back();
      declarations.pop_back();
      break;
    }
  if (declaration == d) declaration = nullptr;
}

int GLDevice::CreateBuffer(bool index, uint32_t bytes, uint32_t usage, SysGfxBuffer **out) {
  if (!out || bytes == 0) return SYS_GFX_INVALID_CALL;
  *out = nullptr;
  if (!Current()) return SYS_GFX_FAIL;
  GLBuffer *b = new GLBuffer(this, index, bytes);
  glGenBuffers(1, &b->id);
  glBindBuffer(GL_COPY_WRITE_BUFFER, b->id);
  glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, (usage & SYS_GFX_BUFFER_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &b->id);
    delete b;
    return SYS_GFX_OUT_OF_MEMORY;
  }
  buffers.push_back(b);
  *out = b;
  return SYS_GFX_OK;
}

// The driver's compiler keeps the shading language's built-in functions from its first compile
// on: megabytes in a software renderer, for the few dozen programs a session compiles or links,
// nearly all while it loads. They are let go after every compile and link, and the driver builds
// them again for the next one (about a millisecond of processor time).
void GLDevice::ReleaseCompiler() {
  if (api->facts.releasableCompiler) glReleaseShaderCompiler();
}

GLuint GLDevice::Compile(int kind, const std::string &text, char *log, size_t logSize, bool plain) {
  const GLuint shader = glCreateShader(kind == SYS_GFX_PROGRAM_VERTEX ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const std::string full =
      std::string("#version 330 core\n") + (plain && kind == SYS_GFX_PROGRAM_PIXEL ? "#define ZEK_NO_ALPHA_TEST 1\n" : "") + text;
  const char *source = full.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  ReleaseCompiler();
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log && logSize) {
      GLsizei n = 0;
      glGetShaderInfoLog(shader, (GLsizei)logSize, &n, log);
      if (n <= 0) snprintf(log, logSize, "the program does not compile");
    }
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

int GLDevice::CreateProgram(int kind, const char *source, int length, char *log, size_t logSize, SysGfxProgram **out) {
  if (log && logSize) log[0] = 0;
  if (!out || !source || length <= 0 || (kind != SYS_GFX_PROGRAM_VERTEX && kind != SYS_GFX_PROGRAM_PIXEL))
    return SYS_GFX_INVALID_CALL;
  *out = nullptr;
  if (!Current()) return SYS_GFX_FAIL;
  std::string text = Sys_GfxProgramPrelude(kind);
  text += "#line 1 1\n";
  text.append(source, (size_t)length);
  const GLuint shader = Compile(kind, text, log, logSize);
  if (!shader) return SYS_GFX_FAIL;
  GLProgram *p = new GLProgram(this, shader, kind);
  if (kind == SYS_GFX_PROGRAM_PIXEL) p->text = text;
  programs.push_back(p);
  *out = p;
  return SYS_GFX_OK;
}

int GLDevice::CreateDeclaration(const SysGfxVertexElement *elements, int count, SysGfxDeclaration **out) {
  if (!out || !elements || count <= 0 || count > SYS_GFX_MAX_ELEMENTS) return SYS_GFX_INVALID_CALL;
  GLDeclaration *d = new GLDeclaration(this);
  d->count = count;
  memcpy(d->elements, elements, sizeof(SysGfxVertexElement) * (size_t)count);
  declarations.push_back(d);
  *out = d;
  return SYS_GFX_OK;
}

namespace {

// The elements of a fixed vertex format, and its vertex size.
int ElementsOfLayout(uint32_t layout, SysGfxVertexElement *e) {
  int n = 0, at = 0;
  if (layout & SYS_GFX_VF_XYZRHW) {
    e[n++] = {(uint8_t)at, 0xFF, SYS_GFX_USAGE_POSITION, 0};  // four floats
    at += 16;
  } else if (layout & SYS_GFX_VF_XYZ) {
    e[n++] = {(uint8_t)at, SYS_GFX_DECL_FLOAT3, SYS_GFX_USAGE_POSITION, 0};
    at += 12;
  }
  if (layout & SYS_GFX_VF_NORMAL) {
    e[n++] = {(uint8_t)at, SYS_GFX_DECL_FLOAT3, SYS_GFX_USAGE_NORMAL, 0};
    at += 12;
  }
  if (layout & SYS_GFX_VF_DIFFUSE) {
    e[n++] = {(uint8_t)at, SYS_GFX_DECL_COLOUR, SYS_GFX_USAGE_COLOUR, 0};
    at += 4;
  }
  if (layout & SYS_GFX_VF_SPECULAR) {
    e[n++] = {(uint8_t)at, SYS_GFX_DECL_COLOUR, SYS_GFX_USAGE_COLOUR, 1};
    at += 4;
  }
  const int tex = (int)((layout >> 8) & 0xF);
  for (int i = 0; i < tex && i < 8; i++) {
    e[n++] = {(uint8_t)at, SYS_GFX_DECL_FLOAT2, SYS_GFX_USAGE_TEXCOORD, (uint8_t)i};
    at += 8;
  }
  return n;
}

// The fixed vertex format that reads what a declaration holds.
uint32_t LayoutOfDeclaration(const GLDeclaration *d) {
  uint32_t layout = SYS_GFX_VF_XYZ;
  int tex = 0;
  for (int i = 0; i < d->count; i++) {
    const SysGfxVertexElement &e = d->elements[i];
    if (e.usage == SYS_GFX_USAGE_NORMAL) layout |= SYS_GFX_VF_NORMAL;
    if (e.usage == SYS_GFX_USAGE_COLOUR) layout |= e.usageIndex == 0 ? SYS_GFX_VF_DIFFUSE : SYS_GFX_VF_SPECULAR;
    if (e.usage == SYS_GFX_USAGE_TEXCOORD && e.usageIndex + 1 > tex) tex = e.usageIndex + 1;
  }
  return layout | (uint32_t)(tex > 8 ? 8 : tex) << 8;
}

void Multiply(const float *a, const float *b, float *out) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
}

float FloatOf(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

GLuint GLDevice::PixelShaderOf(GLProgram *p, bool alphaTest) {
  if (alphaTest || p->plainFailed) return p->shader;
  if (!p->plain) {
    char log[1024];
    p->plain = Compile(SYS_GFX_PROGRAM_PIXEL, p->text, log, sizeof log, true);
    // The program compiled with its test: without, it would too; if not, the test stays in.
    if (!p->plain) {
      p->plainFailed = true;
      return p->shader;
    }
    p->text.clear();
    p->text.shrink_to_fit();
  }
  return p->plain;
}

GLuint GLDevice::FixedShader(bool pixel, bool alphaTest) {
  GLFixed key;
  memset(&key, 0, sizeof key);
  key.pixel = pixel;
  if (pixel) {
    key.alphaTest = alphaTest;
    const int n = Sys_GfxFixedStages(stageStates);
    for (int i = 0; i < n; i++) memcpy(key.stages[i], stageStates[i], sizeof key.stages[i]);
    key.specular = renderStates[SYS_GFX_RS_SPECULAR] != 0;
  } else {
    key.layout = declaration ? LayoutOfDeclaration(declaration) : vertexLayout;
  }
  for (const GLFixed &f : fixed)
    if (f.pixel == key.pixel && f.alphaTest == key.alphaTest && f.layout == key.layout && f.specular == key.specular &&
        memcmp(f.stages, key.stages, sizeof f.stages) == 0)
      return f.shader;
  char log[1024];
  const std::string text = pixel ? Sys_GfxFixedPixelSource(key.stages, key.specular) : Sys_GfxFixedVertexSource(key.layout);
  key.shader = Compile(pixel ? SYS_GFX_PROGRAM_PIXEL : SYS_GFX_PROGRAM_VERTEX, text, log, sizeof log, pixel && !alphaTest);
  if (!key.shader) fprintf(stderr, "graphics device: a fixed-function program does not compile: %s\n", log);
  else fixed.push_back(key);
  return key.shader;
}

GLLinked *GLDevice::Link(GLuint vertex, GLuint pixel) {
  for (GLLinked &l : linked)
    if (l.vertex == vertex && l.pixel == pixel) return &l;
  GLLinked l;
  memset(&l, 0, sizeof l);
  l.vertex = vertex;
  l.pixel = pixel;
  l.program = glCreateProgram();
  glAttachShader(l.program, vertex);
  glAttachShader(l.program, pixel);
  glBindFragDataLocation(l.program, 0, "zekTarget");
  glLinkProgram(l.program);
  ReleaseCompiler();
  GLint ok = GL_FALSE;
  glGetProgramiv(l.program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = "";
    glGetProgramInfoLog(l.program, sizeof log, nullptr, log);
    fprintf(stderr, "graphics device: two programs do not link: %s\n", log);
    glDeleteProgram(l.program);
    return nullptr;
  }
  glDetachShader(l.program, vertex);
  glDetachShader(l.program, pixel);
  l.c = glGetUniformLocation(l.program, "c");
  l.pc = glGetUniformLocation(l.program, "pc");
  l.bound = glGetUniformLocation(l.program, "zekBound");
  l.fogColour = glGetUniformLocation(l.program, "zekFogColour");
  l.alphaTest = glGetUniformLocation(l.program, "zekAlphaTest");
  l.factor = glGetUniformLocation(l.program, "zekFactor");
  l.matrix = glGetUniformLocation(l.program, "zekMatrix");
  l.worldView = glGetUniformLocation(l.program, "zekWorldView");
  l.viewport = glGetUniformLocation(l.program, "zekViewport");
  l.fogParams = glGetUniformLocation(l.program, "zekFogParams");
  glUseProgram(l.program);
  for (int i = 0; i < SYS_GFX_STAGES; i++) {
    const char name[3] = {'s', (char)('0' + i), 0};
    const GLint at = glGetUniformLocation(l.program, name);
    if (at >= 0) glUniform1i(at, i);
    const char cube[6] = {'c', 'u', 'b', 'e', (char)('0' + i), 0};
    const GLint cubeAt = glGetUniformLocation(l.program, cube);
    if (cubeAt >= 0) glUniform1i(cubeAt, i);
  }
  linked.push_back(l);
  return &linked.back();
}

bool GLDevice::PrepareDraw(int firstVertex) {
  GLBuffer *stream = streams[0];
  if (!inScene || !stream || !stream->device || !Current()) return false;
  const GLuint vertex = vertexProgram ? vertexProgram->shader : FixedShader(false);
  const bool alphaTest = AlphaTestOn();
  const GLuint pixel = pixelProgram ? PixelShaderOf(pixelProgram, alphaTest) : FixedShader(true, alphaTest);
  if (!vertex || !pixel) return false;
  GLLinked *l = Link(vertex, pixel);
  if (!l) return false;
  glUseProgram(l->program);
  if (l->c >= 0 && l->vertexSerial != vertexSerial && vertexHigh > 0) {
    glUniform4fv(l->c, vertexHigh, &vertexConstants[0][0]);
    l->vertexSerial = vertexSerial;
  }
  if (l->pc >= 0 && l->pixelSerial != pixelSerial) {
    glUniform4fv(l->pc, SYS_GFX_PIXEL_CONSTANTS, &pixelConstants[0][0]);
    l->pixelSerial = pixelSerial;
  }
  if (l->bound >= 0) {
    float b[8];
    for (int i = 0; i < 8; i++) b[i] = textureBound[i] ? 1.0f : 0.0f;
    glUniform4fv(l->bound, 2, b);
  }
  const uint32_t fc = renderStates[SYS_GFX_RS_FOGCOLOR];
  if (l->fogColour >= 0)
    glUniform4f(l->fogColour, ((fc >> 16) & 0xFF) / 255.0f, ((fc >> 8) & 0xFF) / 255.0f, (fc & 0xFF) / 255.0f,
                renderStates[SYS_GFX_RS_FOGENABLE] ? 1.0f : 0.0f);
  if (l->alphaTest >= 0)
    glUniform4f(l->alphaTest, renderStates[SYS_GFX_RS_ALPHATEST] ? (float)renderStates[SYS_GFX_RS_ALPHAFUNC] : 0.0f,
                (float)(renderStates[SYS_GFX_RS_ALPHAREF] & 0xFF), 0.0f, 0.0f);
  const uint32_t tf = renderStates[SYS_GFX_RS_TEXTUREFACTOR];
  if (l->factor >= 0)
    glUniform4f(l->factor, ((tf >> 16) & 0xFF) / 255.0f, ((tf >> 8) & 0xFF) / 255.0f, (tf & 0xFF) / 255.0f,
                ((tf >> 24) & 0xFF) / 255.0f);
  if (l->matrix >= 0 || l->worldView >= 0) {
    float worldView[16], all[16];
    Multiply(transforms[SYS_GFX_WORLD], transforms[SYS_GFX_VIEW], worldView);
    Multiply(worldView, transforms[SYS_GFX_PROJECTION], all);
    // Row-major matrices for row vectors read, untransposed, as the column-major transposes
    // that multiply column vectors.
    if (l->matrix >= 0) glUniformMatrix4fv(l->matrix, 1, GL_FALSE, all);
    if (l->worldView >= 0) glUniformMatrix4fv(l->worldView, 1, GL_FALSE, worldView);
  }
  if (l->viewport >= 0)
    glUniform4f(l->viewport, (float)viewport.x, (float)viewport.y, (float)viewport.width, (float)viewport.height);
  if (l->fogParams >= 0)
    glUniform4f(l->fogParams, FloatOf(renderStates[SYS_GFX_RS_FOGSTART]), FloatOf(renderStates[SYS_GFX_RS_FOGEND]),
                FloatOf(renderStates[SYS_GFX_RS_FOGDENSITY]), (float)renderStates[SYS_GFX_RS_FOGVERTEXMODE]);

  // The inputs from stream 0.
  SysGfxVertexElement own[SYS_GFX_MAX_ELEMENTS];
  const SysGfxVertexElement *elements = own;
  int count = 0;
  if (declaration) {
    elements = declaration->elements;
    count = declaration->count;
  } else {
    count = ElementsOfLayout(vertexLayout, own);
  }
  const int stride = streamStride[0];
  glBindBuffer(GL_ARRAY_BUFFER, stream->id);
  uint32_t enabled = 0;
  for (int i = 0; i < count; i++) {
    const SysGfxVertexElement &e = elements[i];
    const int at = SysGfxAttributeLocation(e.usage, e.usageIndex);
    if (at < 0) continue;
    const uintptr_t offset = (uintptr_t)streamOffset[0] + (uintptr_t)firstVertex * (uintptr_t)stride + e.offset;
    const void *pointer = reinterpret_cast<const void *>(offset);
    switch (e.type) {
      case SYS_GFX_DECL_FLOAT2: glVertexAttribPointer((GLuint)at, 2, GL_FLOAT, GL_FALSE, stride, pointer); break;
      case SYS_GFX_DECL_FLOAT3: glVertexAttribPointer((GLuint)at, 3, GL_FLOAT, GL_FALSE, stride, pointer); break;
      case SYS_GFX_DECL_COLOUR: glVertexAttribPointer((GLuint)at, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer); break;
      case SYS_GFX_DECL_UBYTE4: glVertexAttribPointer((GLuint)at, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, pointer); break;
      default: glVertexAttribPointer((GLuint)at, 4, GL_FLOAT, GL_FALSE, stride, pointer); break;
    }
    enabled |= 1u << at;
  }
  for (int at = 0; at < 16; at++) {
    const uint32_t bit = 1u << at;
    if ((enabled & bit) && !(enabledAttributes & bit)) glEnableVertexAttribArray((GLuint)at);
    if (!(enabled & bit) && (enabledAttributes & bit)) glDisableVertexAttribArray((GLuint)at);
  }
  enabledAttributes = enabled;
  // Inputs without an array read white colours and zero elsewhere, as the fixed pipeline does.
  if (!(enabled & (1u << 2))) glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
  if (!(enabled & (1u << 3))) glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
  return true;
}

namespace {
GLenum PrimitiveMode(int primitive) {
  switch (primitive) {
    case SYS_GFX_POINTLIST: return GL_POINTS;
    case SYS_GFX_LINELIST: return GL_LINES;
    case SYS_GFX_LINESTRIP: return GL_LINE_STRIP;
    case SYS_GFX_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case SYS_GFX_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}
}  // namespace

int GLDevice::DrawIndexed(int primitive, int baseVertex, int minIndex, int vertexCount, int startIndex,
                          int primitiveCount) {
  const int used = Sys_GfxPrimitiveVertices(primitive, primitiveCount);
  if (used <= 0 || baseVertex < 0 || minIndex < 0 || vertexCount <= 0 || startIndex < 0 || !indexBuffer ||
      (size_t)(startIndex + used) * 2 > indexBuffer->size)
    return SYS_GFX_INVALID_CALL;
  // The base vertex moves the arrays' start, so indices stay as the section holds them.
  if (!PrepareDraw(baseVertex)) return SYS_GFX_FAIL;
  Drawing();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->id);
  glDrawElements(PrimitiveMode(primitive), used, GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void *>((uintptr_t)startIndex * 2u));
  return SYS_GFX_OK;
}

int GLDevice::Draw(int primitive, int startVertex, int primitiveCount) {
  const int used = Sys_GfxPrimitiveVertices(primitive, primitiveCount);
  if (used <= 0 || startVertex < 0) return SYS_GFX_INVALID_CALL;
  if (!PrepareDraw(0)) return SYS_GFX_FAIL;
  Drawing();
  glDrawArrays(PrimitiveMode(primitive), startVertex, used);
  return SYS_GFX_OK;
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
