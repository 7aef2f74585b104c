// The graphics device layer: the adapters of the machine, one drawing device on a window, its
// states, clears, frames, gamma ramp, queries and surfaces. The device renderer of the engine
// is written against these classes only. Two implementations exist: one on OpenGL 3.3 core
// (sys_gfx_gl.cpp) and a recording one in memory (sys_gfx_record.cpp) that answers from a
// description, logs every call with its arguments and plays scripted results (lost devices,
// failing resets, refused gamma ramps), for the tests and the tool.
//
// Conventions every implementation keeps, whatever its own API does:
// - surfaces and grabs hold rows top-down, pixel (0, 0) at the top left;
// - depth runs from 0 (near) to 1 (far); clears and viewports use that range;
// - cull mode 2 removes triangles that are clockwise as seen on the screen, 3 those that are
//   counter-clockwise, 1 none;
// - colours are 32-bit 0xAARRGGBB.
// Later parts of the layer (textures, buffers, programs, draws) follow the same form: an
// abstract object made by the device, released through Release(), and a record of the call in
// the recording device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SysWindow;

// Results of layer calls. Negative values are failures.
enum SysGfxResult {
  SYS_GFX_OK = 0,
  SYS_GFX_FALSE = 1,               // a question answered "no" or "not yet" (query data pending)
  SYS_GFX_FAIL = -1,
  SYS_GFX_DEVICE_LOST = -2,        // the device cannot draw now and cannot be reset yet
  SYS_GFX_DEVICE_NOT_RESET = -3,   // the device is lost and can be reset now
  SYS_GFX_NOT_AVAILABLE = -4,      // the device lacks what was asked for
  SYS_GFX_INVALID_CALL = -5,
  SYS_GFX_OUT_OF_MEMORY = -6,
};

// Pixel formats of the device.
enum SysGfxFormat {
  SYS_GFX_FORMAT_UNKNOWN = 0,
  SYS_GFX_R8G8B8,
  SYS_GFX_A8R8G8B8,
  SYS_GFX_X8R8G8B8,
  SYS_GFX_R5G6B5,
  SYS_GFX_X1R5G5B5,
  SYS_GFX_A1R5G5B5,
  SYS_GFX_A4R4G4B4,
  SYS_GFX_A8P8,
  SYS_GFX_P8,
  SYS_GFX_DXT1,
  SYS_GFX_DXT2,
  SYS_GFX_DXT3,
  SYS_GFX_DXT4,
  SYS_GFX_DXT5,
  SYS_GFX_D16,
  SYS_GFX_D24X8,
  SYS_GFX_D32,
  SYS_GFX_FORMAT_COUNT
};
// "X8R8G8B8" and so on; "UNKNOWN" for anything else.
const char *Sys_GfxFormatName(int format);
// The format of that name (any case); SYS_GFX_FORMAT_UNKNOWN when there is none.
int Sys_GfxFormatFromName(const char *name);
// Bits per pixel of a colour format (16, 24, 32, 8); 0 for compressed, depth and unknown ones.
int Sys_GfxFormatBits(int format);

// Display and back-buffer pairs a full-screen device can use (SysGfx::CheckPair); these are
// also the bits the renderer keeps for an adapter.
enum : uint32_t {
  SYS_GFX_PAIR_R5G6B5 = 0x4000000,        // display R5G6B5, back buffer R5G6B5
  SYS_GFX_PAIR_X1R5G5B5_A = 0x8000000,    // display X1R5G5B5, back buffer A1R5G5B5
  SYS_GFX_PAIR_X1R5G5B5 = 0x10000000,     // display X1R5G5B5, back buffer X1R5G5B5
  SYS_GFX_PAIR_R8G8B8 = 0x20000000,       // display R8G8B8, back buffer R8G8B8
  SYS_GFX_PAIR_X8R8G8B8_A = 0x40000000,   // display X8R8G8B8, back buffer A8R8G8B8
  SYS_GFX_PAIR_X8R8G8B8 = 0x80000000u,    // display X8R8G8B8, back buffer X8R8G8B8
  SYS_GFX_PAIRS = 0xFC000000u,
};
// The pair bit of a display and back-buffer format; 0 for a pair outside the table.
uint32_t Sys_GfxPairBit(int displayFormat, int backFormat);

// SysGfxCaps::bits
enum : uint32_t {
  SYS_GFX_CAP_HW_TRANSFORM = 0x1,    // hardware transform and lighting
  SYS_GFX_CAP_PURE_DEVICE = 0x2,
  SYS_GFX_CAP_HW_RASTER = 0x4,
  SYS_GFX_CAP_INTERVAL_ONE = 0x8,    // presents can wait for the vertical blank
  SYS_GFX_CAP_MIP_LINEAR = 0x10,     // linear filtering between mip levels
  SYS_GFX_CAP_ANISO_MIN = 0x20,
  SYS_GFX_CAP_ANISO_MAG = 0x40,
  SYS_GFX_CAP_DEPTH_BIAS = 0x80,
  SYS_GFX_CAP_TABLE_FOG = 0x100,
  SYS_GFX_CAP_VERTEX_FOG = 0x200,
  SYS_GFX_CAP_DOT3 = 0x400,          // dot-product texture operation
  SYS_GFX_CAP_SELECT_ARG = 0x800,    // select-argument and modulate-2x texture operations
  SYS_GFX_CAP_MIP_PLAIN = 0x1000,    // mip-mapped plain, cube and volume textures
  SYS_GFX_CAP_MIP_CUBE = 0x2000,
  SYS_GFX_CAP_MIP_VOLUME = 0x4000,
  SYS_GFX_CAP_CUBE_MAPS = 0x8000,
  SYS_GFX_CAP_PROJECTED = 0x10000,   // projected texture coordinates
  SYS_GFX_CAPS_ALL = 0x1FFFF,
};

struct SysGfxCaps {
  uint32_t bits;
  int maxTextureWidth, maxTextureHeight;
  int maxAnisotropy;
  int maxTextures;                // textures one draw can use
  uint32_t vertexShaderVersion;   // major << 8 | minor: 0x200 for 2.0, 0 without
  uint32_t pixelShaderVersion;
};

struct SysGfxAdapterInfo {
  char description[512];
  uint32_t vendorId;
  uint32_t deviceId;
  uint32_t driverVersion[2];  // the two numbers of the driver's version
  uint8_t guid[16];           // identifier bytes of the adapter's implementation
};

struct SysGfxMode {
  int width, height;
  int format;   // SysGfxFormat of the display
  int refresh;  // Hz, 0 when unknown
};

// Resource kinds and uses of SysGfx::CheckFormat.
enum { SYS_GFX_RESOURCE_SURFACE, SYS_GFX_RESOURCE_TEXTURE, SYS_GFX_RESOURCE_CUBE, SYS_GFX_RESOURCE_VOLUME };
enum : uint32_t { SYS_GFX_USAGE_RENDER_TARGET = 0x1, SYS_GFX_USAGE_DEPTH = 0x2 };

// Multisample types: none, the device's own "non-maskable" kind with quality levels, or a
// count of 2 to 16 samples.
enum { SYS_GFX_MULTISAMPLE_NONE = 0, SYS_GFX_MULTISAMPLE_NONMASKABLE = 1, SYS_GFX_MULTISAMPLE_MAX = 16 };

enum { SYS_GFX_DEVICE_HARDWARE = 1, SYS_GFX_DEVICE_REFERENCE = 2 };
// How the device transforms vertices (SysGfx::CreateDevice).
enum : uint32_t {
  SYS_GFX_VP_SOFTWARE = 0x1,
  SYS_GFX_VP_HARDWARE = 0x2,
  SYS_GFX_VP_MIXED = 0x4,
  SYS_GFX_VP_PURE = 0x8,
};
enum { SYS_GFX_INTERVAL_IMMEDIATE = 0, SYS_GFX_INTERVAL_ONE = 1 };

// What a device presents: its back buffer and how it reaches the screen.
struct SysGfxPresent {
  int width, height;
  int backFormat;      // SysGfxFormat
  int backCount;       // 1
  int multisampleType;
  int multisampleQuality;
  SysWindow *window;
  bool windowed;
  int refresh;         // full screen only; 0 in a window
  int interval;        // SYS_GFX_INTERVAL_*
};

// Device render states. Values follow the engine: cull 1 none, 2 clockwise, 3 counter-
// clockwise; fill 3 solid; compare functions 1 never .. 8 always (2 less, 4 less-equal, 7
// greater-equal); blend factors 1 zero, 2 one, 3 source colour .. 10 inverse destination
// colour (5 source alpha, 6 inverse source alpha); shade mode 1 flat, 2 Gouraud; fog modes
// 0 none, 1 exponential, 2 exponential squared, 3 linear; material sources 0 material,
// 1 colour 1, 2 colour 2; float states (fog start, end, density) as their bit patterns.
enum SysGfxRenderState {
  SYS_GFX_RS_FILLMODE,
  SYS_GFX_RS_CULLMODE,
  SYS_GFX_RS_DITHER,
  SYS_GFX_RS_FOGENABLE,
  SYS_GFX_RS_CLIPPING,
  SYS_GFX_RS_NORMALIZENORMALS,
  SYS_GFX_RS_ZENABLE,
  SYS_GFX_RS_ZFUNC,
  SYS_GFX_RS_ZWRITE,
  SYS_GFX_RS_TEXTUREFACTOR,
  SYS_GFX_RS_ALPHATEST,
  SYS_GFX_RS_ALPHAFUNC,
  SYS_GFX_RS_ALPHAREF,
  SYS_GFX_RS_SPECULAR,
  SYS_GFX_RS_BLENDENABLE,
  SYS_GFX_RS_SRCBLEND,
  SYS_GFX_RS_DESTBLEND,
  SYS_GFX_RS_SHADEMODE,
  SYS_GFX_RS_COLORWRITE,      // low four bits: red, green, blue, alpha
  SYS_GFX_RS_MULTISAMPLEAA,
  SYS_GFX_RS_FOGCOLOR,        // 0x00RRGGBB
  SYS_GFX_RS_FOGSTART,
  SYS_GFX_RS_FOGEND,
  SYS_GFX_RS_FOGDENSITY,
  SYS_GFX_RS_FOGVERTEXMODE,
  SYS_GFX_RS_COLORVERTEX,
  SYS_GFX_RS_DIFFUSESOURCE,
  SYS_GFX_RS_AMBIENTSOURCE,
  SYS_GFX_RS_SPECULARSOURCE,
  SYS_GFX_RS_EMISSIVESOURCE,
  SYS_GFX_RS_LIGHTING,
  SYS_GFX_RS_COUNT
};
const char *Sys_GfxRenderStateName(int state);  // "CULLMODE"; "?" outside the list

// Texture-stage states. Operations: 1 disable, 2 select argument 1, 3 select argument 2,
// 4 modulate, 5 modulate 2x, 7 add, 14 blend by texture alpha, 24 dot product, 25 multiply-
// add. Arguments: 0 diffuse, 1 current, 2 texture, 3 texture factor, 4 specular.
enum SysGfxStageState {
  SYS_GFX_TSS_COLOROP = 1,
  SYS_GFX_TSS_COLORARG1,
  SYS_GFX_TSS_COLORARG2,
  SYS_GFX_TSS_ALPHAOP,
  SYS_GFX_TSS_ALPHAARG1,
  SYS_GFX_TSS_ALPHAARG2,
  SYS_GFX_TSS_TEXCOORDINDEX,
  SYS_GFX_TSS_COUNT
};
const char *Sys_GfxStageStateName(int kind);

// Sampler states. Addresses: 1 wrap, 2 mirror, 3 clamp. Filters: 0 none, 1 point, 2 linear,
// 3 anisotropic. The LOD bias is a float's bit pattern.
enum SysGfxSamplerState {
  SYS_GFX_SAMP_ADDRESSU = 1,
  SYS_GFX_SAMP_ADDRESSV,
  SYS_GFX_SAMP_ADDRESSW,
  SYS_GFX_SAMP_MAGFILTER,
  SYS_GFX_SAMP_MINFILTER,
  SYS_GFX_SAMP_MIPFILTER,
  SYS_GFX_SAMP_MIPLODBIAS,
  SYS_GFX_SAMP_MAXANISOTROPY,
  SYS_GFX_SAMP_COUNT
};
enum { SYS_GFX_ADDRESS_WRAP = 1, SYS_GFX_ADDRESS_MIRROR = 2, SYS_GFX_ADDRESS_CLAMP = 3 };
enum { SYS_GFX_FILTER_NONE = 0, SYS_GFX_FILTER_POINT = 1, SYS_GFX_FILTER_LINEAR = 2, SYS_GFX_FILTER_ANISOTROPIC = 3 };
const char *Sys_GfxSamplerStateName(int kind);

enum { SYS_GFX_STAGES = 8 };  // texture stages and samplers a device keeps states for

// Matrices are 16 floats row by row for row vectors (p' = p M), as the engine keeps them.
enum SysGfxTransform { SYS_GFX_WORLD, SYS_GFX_VIEW, SYS_GFX_PROJECTION, SYS_GFX_TRANSFORM_COUNT };

// Clear flags.
enum : uint32_t { SYS_GFX_CLEAR_TARGET = 0x1, SYS_GFX_CLEAR_ZBUFFER = 0x2, SYS_GFX_CLEAR_STENCIL = 0x4 };

// Fixed vertex layouts (SysGfxDevice::SetVertexFormat): bits of what each vertex holds.
enum : uint32_t {
  SYS_GFX_VF_XYZ = 0x2,
  SYS_GFX_VF_XYZRHW = 0x4,   // pre-transformed: pixel x, y, depth and reciprocal w
  SYS_GFX_VF_NORMAL = 0x10,
  SYS_GFX_VF_DIFFUSE = 0x40,
  SYS_GFX_VF_SPECULAR = 0x80,
  SYS_GFX_VF_TEX1 = 0x100,   // one texture coordinate pair
};

struct SysGfxRect {
  int left, top, right, bottom;
};

struct SysGfxViewport {
  int x, y, width, height;
  float minZ, maxZ;
};

struct SysGfxColour {
  float r, g, b, a;
};
struct SysGfxMaterial {
  SysGfxColour diffuse, ambient, specular, emissive;
  float power;
};

// Query types and the two halves of issuing one.
enum { SYS_GFX_QUERY_OCCLUSION = 1 };  // samples that pass the depth test
enum : uint32_t { SYS_GFX_ISSUE_END = 0x1, SYS_GFX_ISSUE_BEGIN = 0x2 };

// A picture the device keeps: the back buffer, a depth surface, or a surface in system memory
// that the program reads. Reference counted; Release gives the references left.
class SysGfxSurface {
public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int Format() const = 0;
  // The pixels of a system-memory surface and the bytes per row; null for device surfaces.
  virtual void *Pixels(int *pitch) = 0;

protected:
  virtual ~SysGfxSurface() {}
};

class SysGfxQuery {
public:
  virtual int Issue(uint32_t issueFlags) = 0;  // SYS_GFX_ISSUE_BEGIN or SYS_GFX_ISSUE_END
  // SYS_GFX_OK with the data, SYS_GFX_FALSE while it is not there yet (flush: have the device
  // finish the work the data need), a failure otherwise. An occlusion query gives a 32-bit
  // count.
  virtual int GetData(void *data, int size, bool flush) = 0;
  virtual int Release() = 0;

protected:
  virtual ~SysGfxQuery() {}
};

// Objects of later parts of the layer, passed through the device's binding calls.
class SysGfxBuffer;
class SysGfxProgram;

// Texture pools: system-memory objects are the program's own memory; default-pool objects
// live on the device (render targets always do).
enum { SYS_GFX_POOL_DEFAULT = 0, SYS_GFX_POOL_SYSTEM = 2 };
// Texture locks take the buffer lock flags below: discard writes the whole level without
// reading it back first; read-only sends nothing back on unlock.

// Bytes per row of a level (compressed formats: per row of 4x4 blocks), rows of a level
// (block rows) and bytes of a whole level; 0 for depth and unknown formats and empty sizes.
int Sys_GfxRowBytes(int format, int width);
int Sys_GfxRowCount(int format, int height);
size_t Sys_GfxLevelBytes(int format, int width, int height);
bool Sys_GfxIsCompressed(int format);  // DXT1 .. DXT5

// A texture: plain, cube (six faces, edge = width) or volume (depth slices), with its mip
// levels, in system memory or on the device. Rows run top-down; a compressed level is its
// rows of 4x4 blocks. Reference counted; Release gives the references left.
class SysGfxTexture {
public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int Type() const = 0;  // SYS_GFX_RESOURCE_TEXTURE, _CUBE or _VOLUME
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int Depth() const = 0;  // 1 unless a volume
  virtual int Levels() const = 0;
  virtual int Format() const = 0;
  virtual int Pool() const = 0;
  virtual uint32_t Usage() const = 0;  // SYS_GFX_USAGE_RENDER_TARGET or 0
  // The pixels of a level (of a cube face 0..5) and the bytes per row; null when the level
  // cannot be locked (volumes never lock). Device textures lock through a copy in memory that
  // Unlock sends to the device.
  virtual void *Lock(int level, int face, uint32_t lockFlags, int *pitch) = 0;
  virtual int Unlock(int level, int face) = 0;
  // Level 0 (face of a cube) as a surface to draw into, with a reference for the caller: of a
  // render-target texture, or of a plain or cube device texture whose format the device can
  // draw into (SYS_GFX_NOT_AVAILABLE for the others: compressed, system memory, volumes). What
  // is drawn reaches the texture's other levels when the target is changed.
  virtual int GetTargetSurface(int face, SysGfxSurface **out) = 0;

protected:
  virtual ~SysGfxTexture() {}
};

// Vertex and index buffers (16-bit indices). Usage bits at creation; lock flags.
enum : uint32_t { SYS_GFX_BUFFER_WRITEONLY = 0x1, SYS_GFX_BUFFER_DYNAMIC = 0x2, SYS_GFX_BUFFER_SOFTWARE = 0x4 };
enum : uint32_t { SYS_GFX_LOCK_READONLY = 0x1, SYS_GFX_LOCK_DISCARD = 0x2, SYS_GFX_LOCK_NOOVERWRITE = 0x4 };
class SysGfxBuffer {
public:
  // A pointer to size bytes from offset (0 and 0: the whole buffer) until Unlock; what was
  // written reaches the device then. Locks do not nest.
  virtual int Lock(uint32_t offset, uint32_t size, uint32_t lockFlags, void **data) = 0;
  virtual int Unlock() = 0;
  virtual uint32_t Size() const = 0;
  virtual int Release() = 0;

protected:
  virtual ~SysGfxBuffer() {}
};

// Programs: a vertex or a pixel program compiled from GLSL 3.30 source that holds its own
// "#version" line. Vertex programs read their inputs at the locations SysGfxAttributeLocation
// gives, the constants "uniform vec4 c[256]"; pixel programs "uniform vec4 pc[8]" and the
// samplers s0 .. s7. What one passes to the other is named by the shared include of the
// renderer's shaders.
enum { SYS_GFX_PROGRAM_VERTEX = 1, SYS_GFX_PROGRAM_PIXEL = 2 };
enum { SYS_GFX_VERTEX_CONSTANTS = 256, SYS_GFX_PIXEL_CONSTANTS = 8 };
class SysGfxProgram {
public:
  virtual int Kind() const = 0;
  virtual int Release() = 0;

protected:
  virtual ~SysGfxProgram() {}
};

// Vertex declarations: elements of stream 0. Types and usages (the engine's numbers).
enum { SYS_GFX_DECL_FLOAT2 = 1, SYS_GFX_DECL_FLOAT3 = 2, SYS_GFX_DECL_COLOUR = 4, SYS_GFX_DECL_UBYTE4 = 5 };
enum {
  SYS_GFX_USAGE_POSITION = 0, SYS_GFX_USAGE_BLENDWEIGHT = 1, SYS_GFX_USAGE_BLENDINDICES = 2, SYS_GFX_USAGE_NORMAL = 3,
  SYS_GFX_USAGE_TEXCOORD = 5, SYS_GFX_USAGE_TANGENT = 6, SYS_GFX_USAGE_BINORMAL = 7, SYS_GFX_USAGE_COLOUR = 10,
};
struct SysGfxVertexElement {
  uint8_t offset, type, usage, usageIndex;
};
enum { SYS_GFX_MAX_ELEMENTS = 16 };
// The input location of an element: position 0, normal 1, colours 2 and 3, texture
// coordinates 4 to 11, tangent 12, binormal 13, blend weight 14, blend indices 15; -1 for
// anything else.
int SysGfxAttributeLocation(int usage, int usageIndex);
class SysGfxDeclaration {
public:
  virtual int Release() = 0;

protected:
  virtual ~SysGfxDeclaration() {}
};

// Primitive types of draws.
enum {
  SYS_GFX_POINTLIST = 1, SYS_GFX_LINELIST = 2, SYS_GFX_LINESTRIP = 3, SYS_GFX_TRIANGLELIST = 4,
  SYS_GFX_TRIANGLESTRIP = 5, SYS_GFX_TRIANGLEFAN = 6,
};
// The vertices a number of primitives of a type use; 0 for an unknown type.
int Sys_GfxPrimitiveVertices(int primitive, int count);

class SysGfxTexture;

// One device: everything it draws goes to its render target through the states set here.
class SysGfxDevice {
public:
  virtual ~SysGfxDevice() {}

  virtual int GetCaps(SysGfxCaps *caps) = 0;
  virtual uint32_t AvailableTextureMemory() = 0;  // bytes
  // SYS_GFX_OK, or SYS_GFX_DEVICE_LOST / SYS_GFX_DEVICE_NOT_RESET.
  virtual int CooperativeLevel() = 0;
  // Builds the back buffer again to the record; every surface taken from the device before
  // must have been released.
  virtual int Reset(const SysGfxPresent &present) = 0;
  // Shows the back buffer; the picture shown stays readable as the front buffer.
  virtual int Present() = 0;

  virtual int BeginScene() = 0;
  virtual int EndScene() = 0;
  // Clears the rectangles (none: the whole viewport) of the render target, depth and stencil.
  virtual int Clear(int rectCount, const SysGfxRect *rects, uint32_t clearFlags, uint32_t colour, float z,
                    uint32_t stencil) = 0;

  virtual int SetRenderState(int state, uint32_t value) = 0;
  virtual int SetStageState(int stage, int kind, uint32_t value) = 0;
  virtual int SetSamplerState(int sampler, int kind, uint32_t value) = 0;
  virtual int SetTransform(int kind, const float matrix[16]) = 0;
  virtual int SetViewport(const SysGfxViewport &viewport) = 0;
  virtual int SetMaterial(const SysGfxMaterial &material) = 0;
  virtual int SetSoftwareVertexProcessing(bool on) = 0;
  virtual int SetVertexFormat(uint32_t layout) = 0;  // SYS_GFX_VF_* bits; 0 none
  // Bindings; null unbinds.
  virtual int SetStreamSource(int stream, SysGfxBuffer *buffer, int offset, int stride) = 0;
  virtual int SetIndices(SysGfxBuffer *buffer) = 0;
  virtual int SetVertexProgram(SysGfxProgram *program) = 0;
  virtual int SetPixelProgram(SysGfxProgram *program) = 0;
  virtual int SetTexture(int sampler, SysGfxTexture *texture) = 0;
  // 768 entries: red, green and blue, 256 each.
  virtual int SetGammaRamp(const uint16_t *ramp) = 0;

  // The back buffer, with a reference for the caller.
  virtual int GetBackBuffer(SysGfxSurface **out) = 0;
  virtual int CreateDepthSurface(int width, int height, int format, int multisampleType, int multisampleQuality,
                                 SysGfxSurface **out) = 0;
  // A surface in system memory the program reads and writes.
  virtual int CreateSystemSurface(int width, int height, int format, SysGfxSurface **out) = 0;
  virtual int SetRenderTarget(int index, SysGfxSurface *surface) = 0;
  virtual int SetDepthSurface(SysGfxSurface *surface) = 0;  // null: no depth
  virtual SysGfxSurface *DepthSurface() = 0;                // no reference added
  // Copies the picture last presented into a system-memory A8R8G8B8 surface of the back
  // buffer's size. Read it before the next frame draws: a device may keep the shown picture
  // only until then (OpenGL without samples does), and fails the read after. A picture
  // presented while KeepPictures is off may not be readable at all (the read fails).
  virtual int ReadFrontBuffer(SysGfxSurface *destination) = 0;
  // Whether the pictures presented from now on stay readable by ReadFrontBuffer (on from the
  // start and after a reset). Off, a device that draws straight into its window shows a
  // picture without the copy that keeping it costs.
  virtual int KeepPictures(bool keep) = 0;

  // With out null: SYS_GFX_OK when the device has queries of that type, else SYS_GFX_NOT_AVAILABLE.
  virtual int CreateQuery(int type, SysGfxQuery **out) = 0;

  // Textures and the surfaces of image records. A texture of type, size, levels (at least 1)
  // and format; usage SYS_GFX_USAGE_RENDER_TARGET makes a render-target texture of one level
  // in the default pool. SYS_GFX_NOT_AVAILABLE for a format the device lacks for that use,
  // SYS_GFX_OUT_OF_MEMORY when device memory runs out.
  virtual int CreateTexture(int type, int width, int height, int levels, int format, uint32_t usage, int pool,
                            SysGfxTexture **out) = 0;
  // Copies every level and face of a system-memory texture into a device texture of the same
  // type, size and format (levels beyond the destination's are left out).
  virtual int UpdateTexture(SysGfxTexture *source, SysGfxTexture *destination) = 0;
  // A render-target surface of its own (no texture behind it).
  virtual int CreateTargetSurface(int width, int height, int format, SysGfxSurface **out) = 0;
  // Copies level 0 (face of a cube) of a render-target texture into level 0 of a system-memory
  // texture of the same size and format.
  virtual int ReadTarget(SysGfxTexture *source, int face, SysGfxTexture *destination) = 0;
  // Copies a level (face of a cube) of a plain or cube device texture, a render target or not,
  // into the same level of a system-memory texture of the same type, size and format.
  // SYS_GFX_NOT_AVAILABLE when the device cannot read its textures back.
  virtual int ReadTexture(SysGfxTexture *source, int level, int face, SysGfxTexture *destination) = 0;
  // Copies the rectangle of a system-memory A8R8G8B8 surface (null: the whole) into the back
  // buffer or a render-target surface with its top-left at (x, y); what falls outside the
  // destination is left out. Alpha is not kept where the destination has none.
  virtual int UpdateSurface(SysGfxSurface *source, const SysGfxRect *sourceRect, SysGfxSurface *destination, int x,
                            int y) = 0;
  // Buffers of bytes (vertices) or of 16-bit indices; SYS_GFX_BUFFER_* usage.
  virtual int CreateVertexBuffer(uint32_t bytes, uint32_t usage, SysGfxBuffer **out) = 0;
  virtual int CreateIndexBuffer(uint32_t bytes, uint32_t usage, SysGfxBuffer **out) = 0;
  // Compiles a program; a refused one gives SYS_GFX_FAIL with the compiler's words in log.
  virtual int CreateProgram(int kind, const char *source, int length, char *log, size_t logSize,
                            SysGfxProgram **out) = 0;
  virtual int CreateDeclaration(const SysGfxVertexElement *elements, int count, SysGfxDeclaration **out) = 0;
  // The layout of stream 0: a declaration (null: the vertex format of SetVertexFormat).
  virtual int SetDeclaration(SysGfxDeclaration *declaration) = 0;
  // count registers of four floats from register start.
  virtual int SetVertexConstants(int start, const float *values, int count) = 0;
  virtual int SetPixelConstants(int start, const float *values, int count) = 0;
  // Indexed primitives: indices from startIndex of the bound index buffer, each added to
  // baseVertex; minIndex and vertexCount bound the vertices used.
  virtual int DrawIndexed(int primitive, int baseVertex, int minIndex, int vertexCount, int startIndex,
                          int primitiveCount) = 0;
  virtual int Draw(int primitive, int startVertex, int primitiveCount) = 0;
};

// The adapters of the machine and the devices made on them.
class SysGfx {
public:
  virtual ~SysGfx() {}

  virtual int AdapterCount() = 0;
  virtual int AdapterInfo(int adapter, SysGfxAdapterInfo *info) = 0;
  virtual int AdapterCaps(int adapter, int deviceType, SysGfxCaps *caps) = 0;
  // The mode the adapter's display shows now.
  virtual int DesktopMode(int adapter, SysGfxMode *mode) = 0;
  // Display modes that can show one back-buffer format, in the adapter's order; the mode
  // carries the format asked for. 32-bit modes answer both X8R8G8B8 and A8R8G8B8.
  virtual int ModeCount(int adapter, int format) = 0;
  virtual int ModeAt(int adapter, int format, int index, SysGfxMode *mode) = 0;
  // SYS_GFX_OK when a device of that type can show the back-buffer format on that display
  // format, in a window or full screen.
  virtual int CheckPair(int adapter, int deviceType, int displayFormat, int backFormat, bool windowed) = 0;
  // SYS_GFX_OK when resources of that kind and format can be made for that use.
  virtual int CheckFormat(int adapter, int deviceType, int adapterFormat, uint32_t usage, int resourceType,
                          int format) = 0;
  // SYS_GFX_OK when the depth format can go with the render-target format.
  virtual int CheckDepthMatch(int adapter, int deviceType, int adapterFormat, int targetFormat, int depthFormat) = 0;
  // SYS_GFX_OK when the multisample type works with the surface format; qualityLevels (may be
  // null) receives the number of quality levels.
  virtual int CheckMultisample(int adapter, int deviceType, int format, bool windowed, int type,
                               uint32_t *qualityLevels) = 0;
  virtual int CreateDevice(int adapter, int deviceType, SysWindow *focusWindow, uint32_t vertexProcessing,
                           const SysGfxPresent &present, SysGfxDevice **out) = 0;
};

// The shared include of the device's programs (what CreateProgram puts after the "#version"
// line): for vertex programs the inputs inPosition (vec4), inNormal, inColour0/1, inTex0..7,
// inTangent, inBinormal, inBlendWeight, inBlendIndices at SysGfxAttributeLocation's places, the
// constants c[256] with zekMul4(point, first register) and zekMul3; for pixel programs pc[8],
// s0..s7, zekSample(sampler, bound, uv) (white without a texture) and zekOutput(colour), which
// applies the alpha test and fog; between them zekColour0/1, zekTex[8] and zekFog (1: no fog).
const char *Sys_GfxProgramPrelude(int kind);
// Fixed-function drawing: the stages in use (up to the first disabled one), and the programs
// for a vertex format (SYS_GFX_VF_* bits) and for the texture-stage states.
int Sys_GfxFixedStages(const uint32_t stageStates[SYS_GFX_STAGES][SYS_GFX_TSS_COUNT]);
std::string Sys_GfxFixedVertexSource(uint32_t layout);
std::string Sys_GfxFixedPixelSource(const uint32_t stageStates[SYS_GFX_STAGES][SYS_GFX_TSS_COUNT], bool specularAdd);

// The OpenGL implementation: one adapter per display, answered from a probe context made
// here. Null when no OpenGL 3.3 core context with the needed extensions can be made (no
// display, no driver); why (may be null) then says so.
SysGfx *Sys_GfxCreateGL(char *why, size_t whySize);

// ---------------------------------------------------------------------------------------------
// The recording implementation

// One adapter of a recording device.
struct SysGfxRecordAdapter {
  SysGfxAdapterInfo info;
  uint32_t pairs;                 // SYS_GFX_PAIR_* bits the adapter supports
  bool capsReadable;              // false: reading the caps fails
  SysGfxCaps caps;
  std::vector<SysGfxMode> modes;  // in the order listed
  bool hasDesktop;                // else the first mode is the desktop (none: reading fails)
  SysGfxMode desktop;
  uint32_t multisampleCounts;     // bit n: n samples work (n = 2..16)
  uint32_t qualityLevels;         // of the non-maskable type; 0 when it has none
  uint32_t textureFormats;        // bit f: plain, cube and volume textures of SysGfxFormat f
  uint32_t targetFormats;         // bit f: render-target textures and surfaces of format f
  uint32_t depthFormats;          // bit f: depth surfaces of format f
  uint32_t textureMemory;         // bytes

  SysGfxRecordAdapter();  // a 32-bit adapter that accepts what a 2.0 device does; no modes
};

struct SysGfxRecordDesc {
  std::vector<SysGfxRecordAdapter> adapters;
};

// What a recording device was asked to do: the call, up to six values, where bulk values
// (matrices, rectangles, ramps) sit in the recorder's extra words, and the result given.
enum SysGfxOp {
  SYS_GFXOP_CREATE_DEVICE,
  SYS_GFXOP_RELEASE_DEVICE,
  SYS_GFXOP_COOPERATIVE_LEVEL,
  SYS_GFXOP_RESET,
  SYS_GFXOP_PRESENT,
  SYS_GFXOP_BEGIN_SCENE,
  SYS_GFXOP_END_SCENE,
  SYS_GFXOP_CLEAR,
  SYS_GFXOP_RENDER_STATE,
  SYS_GFXOP_STAGE_STATE,
  SYS_GFXOP_SAMPLER_STATE,
  SYS_GFXOP_TRANSFORM,
  SYS_GFXOP_VIEWPORT,
  SYS_GFXOP_MATERIAL,
  SYS_GFXOP_SOFTWARE_VP,
  SYS_GFXOP_VERTEX_FORMAT,
  SYS_GFXOP_STREAM,
  SYS_GFXOP_INDICES,
  SYS_GFXOP_VERTEX_PROGRAM,
  SYS_GFXOP_PIXEL_PROGRAM,
  SYS_GFXOP_TEXTURE,
  SYS_GFXOP_GAMMA,
  SYS_GFXOP_GET_BACK_BUFFER,
  SYS_GFXOP_CREATE_DEPTH,
  SYS_GFXOP_CREATE_SYSTEM_SURFACE,
  SYS_GFXOP_RENDER_TARGET,
  SYS_GFXOP_DEPTH_SURFACE,
  SYS_GFXOP_READ_FRONT,
  SYS_GFXOP_CREATE_QUERY,
  SYS_GFXOP_ISSUE_QUERY,
  SYS_GFXOP_QUERY_DATA,
  SYS_GFXOP_CREATE_TEXTURE,
  SYS_GFXOP_UPDATE_TEXTURE,
  SYS_GFXOP_CREATE_TARGET,
  SYS_GFXOP_READ_TARGET,
  SYS_GFXOP_UPDATE_SURFACE,
  SYS_GFXOP_CREATE_VERTEX_BUFFER,
  SYS_GFXOP_CREATE_INDEX_BUFFER,
  SYS_GFXOP_LOCK,
  SYS_GFXOP_UNLOCK,
  SYS_GFXOP_RELEASE_BUFFER,
  SYS_GFXOP_CREATE_PROGRAM,
  SYS_GFXOP_CREATE_DECLARATION,
  SYS_GFXOP_DECLARATION,
  SYS_GFXOP_VERTEX_CONSTANTS,
  SYS_GFXOP_PIXEL_CONSTANTS,
  SYS_GFXOP_DRAW_INDEXED,
  SYS_GFXOP_DRAW,
  SYS_GFXOP_READ_TEXTURE,
  SYS_GFXOP_KEEP_PICTURES,
  SYS_GFXOP_COUNT
};
struct SysGfxCall {
  uint16_t op;
  uint16_t argCount;
  int32_t result;
  uint32_t args[6];
};

class SysGfxRecorder : public SysGfx {
public:
  SysGfxRecordDesc desc;
  std::vector<SysGfxCall> calls;  // every device call since the recorder was made or cleared
  std::vector<uint32_t> extra;    // bulk arguments of the calls
  // Scripts: each call takes the front value; an empty script answers SYS_GFX_OK.
  std::vector<int> presentResults;
  std::vector<int> cooperativeLevels;
  std::vector<int> resetResults;
  int gammaResult;                 // what SetGammaRamp answers
  int createDeviceResult;
  std::vector<uint32_t> queryResults;  // occlusion counts handed out, front first (none: 0)
  int queryPendingReads;           // GetData answers SYS_GFX_FALSE this many times first
  uint16_t gammaRamp[768];         // the ramp last accepted
  int liveDevices;                 // devices made and not deleted yet
  int liveSurfaces;                // surfaces with references left
  int liveQueries;
  int liveTextures;
  uint32_t textureBytesUsed;       // default-pool texture bytes held against the adapter's textureMemory
  std::vector<int> bufferResults;   // what buffer creations answer, front first
  std::vector<int> programResults;  // what program creations answer
  std::vector<int> lockResults;     // what buffer locks answer
  int liveBuffers, livePrograms, liveDeclarations;
  // Constant registers as last set, and the draws made (primitives counted).
  float vertexConstants[SYS_GFX_VERTEX_CONSTANTS][4];
  float pixelConstants[SYS_GFX_PIXEL_CONSTANTS][4];
  long draws, primitives;
  uint32_t nextId;  // buffers, programs and declarations are numbered from 1 in the lines

  explicit SysGfxRecorder(const SysGfxRecordDesc &description);

  // The calls as text lines ("RenderState CULLMODE 2"), from call `first` on.
  std::vector<std::string> Lines(size_t first = 0) const;
  std::string Line(size_t index) const;
  void ClearCalls();
  // The front value of a script, removed; fallback when it is empty.
  static int Take(std::vector<int> &script, int fallback);

  int AdapterCount() override;
  int AdapterInfo(int adapter, SysGfxAdapterInfo *info) override;
  int AdapterCaps(int adapter, int deviceType, SysGfxCaps *caps) override;
  int DesktopMode(int adapter, SysGfxMode *mode) override;
  int ModeCount(int adapter, int format) override;
  int ModeAt(int adapter, int format, int index, SysGfxMode *mode) override;
  int CheckPair(int adapter, int deviceType, int displayFormat, int backFormat, bool windowed) override;
  int CheckFormat(int adapter, int deviceType, int adapterFormat, uint32_t usage, int resourceType,
                  int format) override;
  int CheckDepthMatch(int adapter, int deviceType, int adapterFormat, int targetFormat, int depthFormat) override;
  int CheckMultisample(int adapter, int deviceType, int format, bool windowed, int type,
                       uint32_t *qualityLevels) override;
  int CreateDevice(int adapter, int deviceType, SysWindow *focusWindow, uint32_t vertexProcessing,
                   const SysGfxPresent &present, SysGfxDevice **out) override;

  // Appends a call (used by the recorder's devices and objects); its index.
  size_t Record(int op, int result, int argCount, const uint32_t *args);
  const SysGfxRecordAdapter *Adapter(int adapter) const;
};
