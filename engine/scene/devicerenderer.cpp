// The device renderer: construction, adapters and their modes, device creation and release,
// formats, depth buffers and shader levels.
#include "engine/scene/devicerenderer.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/display.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/light.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "engine/timer.h"

// Connects the engine's renderer to a graphics interface and its device. A factory given at
// construction makes the interface in CreateAPI; adapters are then listed, their modes and
// abilities read into flag words, and CreateDevice turns a requested mode into presentParams and a
// device. Later mode changes on the same adapter and window go through ChangePresentation, which
// releases what the device holds, resets it and takes it all back. Both routes share the choice of
// formats and multisampling, the taking of the back buffer and the attaching of the depth buffer.
// Release runs the other way, with dependent objects first, then the device, then the interface.
const char kAnalysisAdapter[] = "NVIDIA NVPerfHUD";

namespace {

// Bits of the renderer's flags that device creation sets from the device.
const uint32_t kDeviceFlags = RENDERER_MIP_LINEAR | RENDERER_ANISO_MIN | RENDERER_DOT3 | RENDERER_BASIC_TEXOPS |
                              RENDERER_DEPTH_BIAS | RENDERER_TABLE_FOG | RENDERER_VERTEX_FOG | RENDERER_ANISO_MAG |
                              RENDERER_DXT_MASK | RENDERER_CUBE_PROJECTED | RENDERER_MIP_PLAIN | RENDERER_MIP_CUBE |
                              RENDERER_MIP_VOLUME;

// The six display/back-buffer pairs in the order they are checked.
const struct {
  int display, back;
} kPairs[] = {
    {SYS_GFX_R5G6B5, SYS_GFX_R5G6B5},     {SYS_GFX_X1R5G5B5, SYS_GFX_A1R5G5B5}, {SYS_GFX_X1R5G5B5, SYS_GFX_X1R5G5B5},
    {SYS_GFX_R8G8B8, SYS_GFX_R8G8B8},     {SYS_GFX_X8R8G8B8, SYS_GFX_X8R8G8B8}, {SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8},
};

// Asks about each pair for full-screen use, as the last argument of CheckPair is false. The
// resulting bits have one layout wherever they are kept: formatFlags of a RendererAdapter and
// capabilityFlags of a DisplayAdapter.
uint32_t PairBits(SysGfx *api, int ordinal) {
  uint32_t bits = 0;
  for (const auto &p : kPairs)
    if (api->CheckPair(ordinal, SYS_GFX_DEVICE_HARDWARE, p.display, p.back, false) == SYS_GFX_OK)
      bits |= Sys_GfxPairBit(p.display, p.back);
  return bits;
}

// The context is the record description itself, passed through the factory's untyped pointer by
// CreateRecordingRenderer. It is read when CreateAPI runs the factory, so the description must
// still exist then.
SysGfx *MakeRecorder(void *context) { return new SysGfxRecorder(*static_cast<const SysGfxRecordDesc *>(context)); }

}  // namespace

// Maps a sample count to its bit in a multisample request or offer. The order is not plain
// counting: 2 gives 0x1, 4 gives 0x2 and 3 gives 0x4; from 5 on the bit is 1 << (type - 2), so 6
// gives 0x10 and 16 gives 0x4000. The table in ChooseMultisample depends on the same values. Types
// below 2 or above 16 give no bit.
uint32_t MultisampleBit(int type) {
  if (type == 2) return 0x1;
  if (type == 4) return 0x2;
  if (type == 3) return 0x4;
  if (type >= 5 && type <= 16) return 1u << (type - 2);
  return 0;
}

// Only stores the factory and its context. No interface or device exists until CreateAPI and
// CreateDevice run, so both pointers start null and the methods that use them have to check or be
// called in that order.
DeviceRenderer::DeviceRenderer(GfxInterfaceFactory interfaceFactory, void *context)
    : displayWidth(0), displayHeight(0), displayBits(0), displayFormat(PIXEL_FORMAT_UNKNOWN), windowed(1),
      api(nullptr), device(nullptr), displayAdapter(nullptr), deviceOrdinal(0), boundIndices(nullptr),
      boundVertexProgram(nullptr), boundPixelProgram(nullptr), boundDeclaration(nullptr), boundVertexFormat(0),
      adapterFormat(SYS_GFX_X8R8G8B8), target16Format(0), target32Format(0), textureFormat32(0),
      textureFormat32Alpha(0), textureFormat16(0), multisampleType(0), multisampleQuality(0), textureAnisotropy(0),
      fadeDuration(0.0f), grabCounter(0), grabWidth(0), grabHeight(0), factory(interfaceFactory), factoryContext(context),
      staticUnit(POOL_STATIC_UNIT), dynamicUnit(POOL_DYNAMIC_UNIT), indexUnit(POOL_INDEX_UNIT), sentView(nullptr),
      sentInstance(nullptr), sentMaterial(nullptr), sentSection(nullptr), lightsCleared(0), drawCount(0),
      primitiveCount(0), stateCount(0), programCount(0) {
  memset(declarationObjects, 0, sizeof declarationObjects);
  memset(sentPixel, 0, sizeof sentPixel);
  memset(sentShadowColour, 0, sizeof sentShadowColour);
  memset(&presentParams, 0, sizeof presentParams);
  memset(streamCache, 0, sizeof streamCache);
  memset(renderStateKnown, 0, sizeof renderStateKnown);
  memset(fadeFrom, 0, sizeof fadeFrom);
  memset(fadeTo, 0, sizeof fadeTo);
  grabName[0] = '\0';
  textureFactor = 0xFFFFFFFFu;
  clipping = 1;
  cullMode = 3;
  // The list owns its queries: this function is what deletes an item when it is removed with the
  // destroy argument set.
  queries.destroy = PtrDelete<RenderQuery>;
  fadeTimer = CreateTimer(TIMER_SOURCE_COUNTER);
  view2D = new View;
  view2D->Reset("2D", nullptr);
  screenLineBuffer = worldLineBuffer = boxIndexBuffer = nullptr;
}

// ReleaseAPI comes first because ReleaseDevice walks the query list to let each query drop its
// device object. Clearing the list before that would leave nothing to walk.
DeviceRenderer::~DeviceRenderer() {
  ReleaseAPI();
  DestroyTimer(fadeTimer);
  delete view2D;
  queries.Clear();
  adapters.Clear();
}

// ---------------------------------------------------------------------------------------------
// The graphics interface and the adapters

void DeviceRenderer::AddAdapter(RendererAdapter *adapter) {
  if (adapter) adapters.Append(adapter, true);
}

void DeviceRenderer::RemoveAdapter(RendererAdapter *adapter) {
  if (adapter) adapters.Remove(adapter, true);
}

// Can be called again to start over: the old device goes before the interface that made it, and
// the presentation parameters are wiped with them. If the factory gives nothing, api stays null,
// which CreateDevice later reports as an error.
int DeviceRenderer::CreateAPI() {
  if (api) {
    ReleaseDevice(0);
    memset(&presentParams, 0, sizeof presentParams);
    delete api;
    api = nullptr;
  }
  api = factory ? factory(factoryContext) : nullptr;
  if (!api) {
    SetEngineError(ENGINE_FAILURE, "Error creating the Direct3D9 object");
    return ENGINE_FAILURE;
  }
  fogActive = 0;
  // Zero means no format chosen yet. The format getters turn it into PIXEL_FORMAT_UNKNOWN until
  // ChooseFormats has run.
  target16Format = target32Format = textureFormat32 = textureFormat32Alpha = textureFormat16 = 0;
  return ENGINE_OK;
}

int DeviceRenderer::ReleaseAPI() {
  // The device is made by the interface and does not outlive it.
  ReleaseDevice(0);
  delete api;
  api = nullptr;
  return ENGINE_OK;
}

// Lists the adapters the engine can use. The return value is the interface's own count, not the
// number listed, so it can exceed what GetAdapterCount gives when adapters are skipped.
int DeviceRenderer::EnumerateAdapters(int) {
  if (!api) return 0;
  const int count = api->AdapterCount();
  for (int ordinal = 0; ordinal < count; ordinal++) {
    const uint32_t pairs = PairBits(api, ordinal);
    // An adapter that accepts none of the display and back-buffer pairs cannot show a picture here
    // and is left out. From then on list index and interface ordinal differ, which is why the
    // record keeps the ordinal.
    if (!(pairs & SYS_GFX_PAIRS)) continue;
    SysGfxCaps caps;
    // An adapter whose caps cannot be read is still listed, with texture limits of zero. Only one
    // that reports 512 or less in either direction is skipped.
    const bool capsRead = Result(api->AdapterCaps(ordinal, SYS_GFX_DEVICE_HARDWARE, &caps)) == SYS_GFX_OK;
    if (capsRead && (caps.maxTextureWidth <= 512 || caps.maxTextureHeight <= 512)) continue;
    SysGfxAdapterInfo info;
    memset(&info, 0, sizeof info);
    Result(api->AdapterInfo(ordinal, &info));
    RendererAdapter *a = new RendererAdapter;
    memset(a, 0, sizeof *a);
    a->formatFlags = pairs;
    a->ordinal = ordinal;
    memcpy(a->guid, info.guid, sizeof a->guid);
    a->driverVersion[0] = info.driverVersion[0];
    a->driverVersion[1] = info.driverVersion[1];
    SafeCopy(a->description, info.description);
    a->maxTextureWidth = capsRead ? caps.maxTextureWidth : 0;
    a->maxTextureHeight = capsRead ? caps.maxTextureHeight : 0;
    AddAdapter(a);
  }
  return count;
}

int DeviceRenderer::GetAdapterCount() { return adapters.Count(); }

RendererAdapter *DeviceRenderer::GetAdapter(int index) {
  if (index < 0 || index >= adapters.Count()) return nullptr;
  return static_cast<RendererAdapter *>(adapters.ItemAt(index));
}

// Counts nodes up to the list's cursor and gives -1 when the cursor stands on no node of the list,
// as with an empty one.
int DeviceRenderer::GetCurrentAdapterIndex() {
  int i = 0;
  for (PtrListNode *n = adapters.head; n; n = n->next, i++)
    if (n == adapters.cursor) return i;
  return -1;
}

// Writes the sixteen bytes in their stored order, high byte first: bytes 01 23 45 67 at the front
// come out as 01234567. The full text is 32 digits and 4 dashes, so the buffer needs 37 characters
// with the terminator; a shorter one gets a cut but terminated text. A null guid gives an empty
// string.
void DeviceRenderer::FormatGuid(const uint8_t guid[16], char *text, size_t textSize) {
  if (!text || !textSize) return;
  if (!guid) {
    text[0] = '\0';
    return;
  }
  const uint32_t word = (uint32_t)guid[0] << 24 | (uint32_t)guid[1] << 16 | (uint32_t)guid[2] << 8 | guid[3];
  const unsigned half1 = (unsigned)guid[4] << 8 | guid[5];
  const unsigned half2 = (unsigned)guid[6] << 8 | guid[7];
  snprintf(text, textSize, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", word, half1, half2, guid[8], guid[9],
           guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
}

// The interface's ordinal of a display adapter: the engine numbers them as the renderer lists
// them, and the renderer's record knows the ordinal.
static int OrdinalOf(DeviceRenderer *r, const DisplayAdapter *adapter) {
  // No adapter means the interface's first one.
  if (!adapter) return 0;
  const RendererAdapter *a = r->GetAdapter(adapter->adapterIndex);
  // If ordinal 0 was skipped by EnumerateAdapters, ordinal 1 sits at index 0 and an adapterIndex
  // of 0 gives ordinal 1. With no record at that index, the index itself serves as the ordinal.
  return a ? a->ordinal : adapter->adapterIndex;
}

// Fills a display adapter in stages: pair and ability bits in capabilityFlags, multisample kinds
// in formatFlags, then the mode list. A failure at a later stage leaves the earlier results in
// place, so a failed call can still have changed the adapter.
int DeviceRenderer::QueryAdapterCaps(DisplayAdapter *adapter, int) {
  if (!api || !adapter) return ENGINE_FAILURE;
  const int ordinal = OrdinalOf(this, adapter);
  SysGfxAdapterInfo info;
  // The two -1 arguments leave the lower limits alone. The new upper limits must be set before the
  // mode loop below, which filters by them.
  if (Result(api->AdapterInfo(ordinal, &info)) == SYS_GFX_OK && info.vendorId == VENDOR_LIMITED_MODES)
    SetModeLimits(-1, -1, 1024, 768);

  // Only the pair bits are dropped and asked for again; the adapter's other bits are carried over.
  uint32_t caps = (uint32_t)adapter->capabilityFlags & ~SYS_GFX_PAIRS;
  caps |= PairBits(api, ordinal);
  SysGfxCaps device;
  if (Result(api->AdapterCaps(ordinal, SYS_GFX_DEVICE_HARDWARE, &device)) != SYS_GFX_OK) {
    // The pair bits do not depend on the caps, so they are stored even though the call fails.
    adapter->capabilityFlags = (int)caps;
    return ENGINE_FAILURE;
  }
  const struct {
    uint32_t cap, bit;
  } kCaps[] = {{SYS_GFX_CAP_HW_TRANSFORM, ADAPTER_HW_TRANSFORM},
               {SYS_GFX_CAP_PURE_DEVICE, ADAPTER_PURE_DEVICE},
               {SYS_GFX_CAP_HW_RASTER, ADAPTER_HW_RASTER},
               {SYS_GFX_CAP_INTERVAL_ONE, ADAPTER_INTERVAL_ONE}};
  // Each ability is set or cleared, never just added, so a bit left from an earlier query does not
  // survive.
  for (const auto &c : kCaps) caps = (device.bits & c.cap) ? (caps | c.bit) : (caps & ~c.bit);
  adapter->capabilityFlags = (int)caps;

  static const int kTestFormats[] = {SYS_GFX_R5G6B5, SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8};
  uint32_t multisample = 0;
  uint32_t levels = 0;
  // The first format that accepts quality levels decides the count; the remaining ones are not
  // asked.
  for (int f : kTestFormats)
    if (api->CheckMultisample(ordinal, SYS_GFX_DEVICE_HARDWARE, f, false, SYS_GFX_MULTISAMPLE_NONMASKABLE, &levels) ==
        SYS_GFX_OK)
      break;
  // One bit per level from bit 16 up: 3 levels give (8 - 1) << 16, which is 0x70000.
  // ChooseMultisample tests a request against these same positions.
  if (levels >= 1 && levels <= 8) multisample |= ((1u << levels) - 1) << 16;
  uint32_t maskable = 0;
  // A sample count is taken once, as soon as one of the test formats accepts it, so maskable
  // counts sample counts and not format combinations.
  for (int type = 2; type <= SYS_GFX_MULTISAMPLE_MAX; type++) {
    for (int f : kTestFormats) {
      if (api->CheckMultisample(ordinal, SYS_GFX_DEVICE_HARDWARE, f, false, type, nullptr) != SYS_GFX_OK) continue;
      multisample |= MultisampleBit(type);
      maskable++;
      break;
    }
  }
  // One kind is kept: the one the adapter offers more of.
  if (levels < maskable) multisample &= ~MULTISAMPLE_QUALITY;
  else multisample &= ~MULTISAMPLE_MASKABLE;
  // On a tie the quality levels are kept. The field holds multisample bits here, whereas
  // formatFlags of a RendererAdapter holds pair bits; the two must not be mixed up.
  adapter->formatFlags = (int)multisample;

  // The amount of memory is asked of a device, and there is none at this point. CreateDevice fills
  // in the first entry once it has one.
  adapter->memory[0] = adapter->memory[1] = 0;
  SysGfxMode desktop;
  if (Result(api->DesktopMode(ordinal, &desktop)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Could not get desktop display mode");
    return ENGINE_FAILURE;
  }
  static const int kModeFormats[] = {SYS_GFX_X1R5G5B5, SYS_GFX_R5G6B5, SYS_GFX_A8R8G8B8, SYS_GFX_X8R8G8B8};
  for (int f : kModeFormats) {
    const int count = api->ModeCount(ordinal, f);
    for (int i = 0; i < count; i++) {
      SysGfxMode m;
      if (api->ModeAt(ordinal, f, i, &m) != SYS_GFX_OK) continue;
      // Asked with the windowed argument true, against the desktop's format: the answer says
      // whether the mode's format can be shown in a window on the present desktop.
      const bool windowOk =
          api->CheckPair(ordinal, SYS_GFX_DEVICE_HARDWARE, desktop.format, m.format, true) == SYS_GFX_OK;
      int bits = 0, pixelFormat = PIXEL_FORMAT_UNKNOWN;
      // X8R8G8B8 is translated as if it were A8R8G8B8, so modes of either device format get the
      // same engine pixel format.
      FromDeviceFormat(m.format == SYS_GFX_X8R8G8B8 ? SYS_GFX_A8R8G8B8 : m.format, &bits, &pixelFormat);
      if (bits < 16 || m.width < minWidth || m.width > maxWidth || m.height < minHeight || m.height > maxHeight)
        continue;
      // A zero from AddMode means the mode was added, and the code then takes the tail of the list
      // to be that new mode. Changing where AddMode inserts would put the flag on the wrong one.
      if (adapter->AddMode(m.width, m.height, pixelFormat, m.refresh) == 0 && windowOk)
        static_cast<DisplayMode *>(adapter->modes.tail->item)->flags |= DISPLAY_MODE_CHECKED;
    }
  }
  if (adapter->modes.Count() > 0) return ENGINE_OK;
  SetEngineError(ENGINE_FAILURE, "No video modes found for this driver");
  return ENGINE_FAILURE;
}

// Reads the desktop of ordinal 0, whatever adapter is in use. Each output pointer may be null, and
// none is written on failure.
int DeviceRenderer::GetDesktopMode(int *width, int *height, int *pixelFormat) {
  SysGfxMode m;
  if (!api || Result(api->DesktopMode(0, &m)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Could not acquire desktop didplay mode");
    return ENGINE_FAILURE;
  }
  if (width) *width = m.width;
  if (height) *height = m.height;
  if (pixelFormat) FromDeviceFormat(m.format == SYS_GFX_X8R8G8B8 ? SYS_GFX_A8R8G8B8 : m.format, nullptr, pixelFormat);
  return ENGINE_OK;
}

// A negative argument leaves that limit as it is; zero is a real limit. The limits act when
// QueryAdapterCaps collects modes and do not remove modes already listed.
void DeviceRenderer::SetModeLimits(int minW, int minH, int maxW, int maxH) {
  if (minW >= 0) minWidth = minW;
  if (minH >= 0) minHeight = minH;
  if (maxW >= 0) maxWidth = maxW;
  if (maxH >= 0) maxHeight = maxH;
}

// ---------------------------------------------------------------------------------------------
// Formats

void DeviceRenderer::FromDeviceFormat(int deviceFormat, int *bitsOut, int *pixelFormatOut) {
  int bits = 0;
  const int engine = PixelFormatFromDevice(deviceFormat, &bits);
  if (bitsOut) *bitsOut = bits;
  if (pixelFormatOut) *pixelFormatOut = engine;
}

// When the engine format has no device counterpart the output is left untouched. Callers therefore
// set it beforehand, as ChoosePresentation and CreateZBuffer do with SYS_GFX_FORMAT_UNKNOWN.
void DeviceRenderer::ToDeviceFormat(int *deviceFormatOut, int pixelFormat, int bits) {
  if (!deviceFormatOut) return;
  const int device = PixelFormatToDevice(pixelFormat, bits);
  if (device != SYS_GFX_FORMAT_UNKNOWN) *deviceFormatOut = device;
}

static int EngineFormatOf(DeviceRenderer *r, int deviceFormat) {
  int engine = PIXEL_FORMAT_UNKNOWN;
  // A stored zero stands for a format not chosen or not usable and is answered as unknown without
  // asking for a translation.
  if (deviceFormat) r->FromDeviceFormat(deviceFormat, nullptr, &engine);
  return engine;
}

int DeviceRenderer::GetTextureFormat(int bits, int withAlpha) {
  if (bits == 16) return EngineFormatOf(this, textureFormat16);
  if (bits == 32) return EngineFormatOf(this, withAlpha ? textureFormat32Alpha : textureFormat32);
  return PIXEL_FORMAT_UNKNOWN;
}

int DeviceRenderer::Get16BitTargetFormat() { return EngineFormatOf(this, target16Format); }
int DeviceRenderer::Get32BitTargetFormat() { return EngineFormatOf(this, target32Format); }

// Answers for kind 1 only, and by the depth of the display, so the result is unknown before a
// device has been set up and also for a 24-bit display.
int DeviceRenderer::GetDisplayTextureFormat(int kind) {
  if (kind != 1) return PIXEL_FORMAT_UNKNOWN;
  if (displayBits == 32) return Get32BitTargetFormat();
  if (displayBits == 16) return Get16BitTargetFormat();
  return PIXEL_FORMAT_UNKNOWN;
}

// Chooses formats for both a 16-bit and a 32-bit display, whichever is being set up. Render-target
// formats always end with some value, as each chain has a last resort, but the plain texture
// formats become zero when the adapter refuses them.
void DeviceRenderer::ChooseFormats(int ordinal) {
  auto usable = [&](int adapterFmt, uint32_t usage, int format) {
    return api->CheckFormat(ordinal, SYS_GFX_DEVICE_HARDWARE, adapterFmt, usage, SYS_GFX_RESOURCE_TEXTURE, format) ==
           SYS_GFX_OK;
  };
  const uint32_t rt = SYS_GFX_USAGE_RENDER_TARGET;
  // Formats with alpha come first, even the 32-bit one. A1R5G5B5 is chosen only if it is the sole
  // one of the four that works; if none does, the double test in the third condition falls back to
  // R5G6B5.
  if (usable(SYS_GFX_R5G6B5, rt, SYS_GFX_A4R4G4B4)) target16Format = SYS_GFX_A4R4G4B4;
  else if (usable(SYS_GFX_R5G6B5, rt, SYS_GFX_A8R8G8B8)) target16Format = SYS_GFX_A8R8G8B8;
  else if (usable(SYS_GFX_R5G6B5, rt, SYS_GFX_R5G6B5) || !usable(SYS_GFX_R5G6B5, rt, SYS_GFX_A1R5G5B5))
    target16Format = SYS_GFX_R5G6B5;
  else target16Format = SYS_GFX_A1R5G5B5;

  if (usable(SYS_GFX_X8R8G8B8, rt, SYS_GFX_A8R8G8B8)) target32Format = SYS_GFX_A8R8G8B8;
  else if (usable(SYS_GFX_X8R8G8B8, rt, SYS_GFX_X8R8G8B8)) target32Format = SYS_GFX_X8R8G8B8;
  else if (usable(SYS_GFX_X8R8G8B8, rt, SYS_GFX_R5G6B5)) target32Format = SYS_GFX_R5G6B5;
  else target32Format = SYS_GFX_A8R8G8B8;

  if (usable(SYS_GFX_R5G6B5, 0, SYS_GFX_X1R5G5B5)) textureFormat16 = SYS_GFX_X1R5G5B5;
  else if (usable(SYS_GFX_R5G6B5, 0, SYS_GFX_A1R5G5B5)) textureFormat16 = SYS_GFX_A1R5G5B5;
  else textureFormat16 = 0;
  textureFormat32Alpha = usable(SYS_GFX_X8R8G8B8, 0, SYS_GFX_A8R8G8B8) ? SYS_GFX_A8R8G8B8 : 0;
  textureFormat32 = usable(SYS_GFX_X8R8G8B8, 0, SYS_GFX_X8R8G8B8) ? SYS_GFX_X8R8G8B8 : 0;
}

// ---------------------------------------------------------------------------------------------
// The device

int DeviceRenderer::ChooseMultisample(int ordinal, int backFormat, uint32_t request, int *type, int *quality) {
  *type = SYS_GFX_MULTISAMPLE_NONE;
  *quality = 0;
  // The offer comes from displayAdapter, not from a parameter, so that member must be set before
  // this runs. Without an adapter nothing is offered and the result is no multisampling.
  const uint32_t offered = displayAdapter ? (uint32_t)displayAdapter->formatFlags : 0;
  if ((request & MULTISAMPLE_QUALITY) && (offered & MULTISAMPLE_QUALITY)) {
    uint32_t levels = 0;
    if (api->CheckMultisample(ordinal, SYS_GFX_DEVICE_HARDWARE, backFormat, false, SYS_GFX_MULTISAMPLE_NONMASKABLE,
                              &levels) != SYS_GFX_OK)
      levels = 0;
    // The lowest requested level that the back-buffer format has wins. A request of 0x60000 asks
    // for levels 1 and 2: with 3 levels available the quality is 1, with only 1 available neither
    // fits and multisampling stays off.
    for (uint32_t i = 0; i < 5; i++)
      if ((request & (0x10000u << i)) && i < levels) {
        *type = SYS_GFX_MULTISAMPLE_NONMASKABLE;
        *quality = (int)i;
        break;
      }
    // Once the quality kind has been tried the sample counts are not, even if no level fitted.
    return 0;
  }
  if (!(request & offered & MULTISAMPLE_MASKABLE)) return 0;
  // Listed by rising sample count, not by bit value. A request of 0x6 holds the bits for 4 and 3
  // samples, and 3 is tried because its entry comes first. Counts missing from this table cannot
  // be chosen.
  static const struct {
    uint32_t bit;
    int type;
  } kOrder[] = {{0x1, 2}, {0x4, 3}, {0x2, 4}, {0x10, 6}, {0x4000, 16}};
  for (const auto &o : kOrder) {
    if (!(request & o.bit)) continue;
    // The first asked for decides; when the device refuses it there is no multisampling.
    if (api->CheckMultisample(ordinal, SYS_GFX_DEVICE_HARDWARE, backFormat, false, o.type, nullptr) == SYS_GFX_OK)
      *type = o.type;
    break;
  }
  return 0;
}

// Works out the presentation from a request without touching the device, and returns the bit depth
// of the back buffer chosen. It overwrites the current settings at once; the caller has to restore
// them if the device then refuses, and to store the returned depth in displayBits if it accepts.
int DeviceRenderer::ChoosePresentation(DisplayAdapter *adapter, void *window, int width, int height, int pixelFormat,
                                       int modeFlags, int multisample, int refresh) {
  const int ordinal = OrdinalOf(this, adapter);
  memset(&presentParams, 0, sizeof presentParams);
  int backFormat = SYS_GFX_FORMAT_UNKNOWN;
  ToDeviceFormat(&backFormat, pixelFormat, 0);
  // The requested format mainly settles the depth class. Within it the adapter's pair bits pick
  // the format, alpha first: a request for A8R8G8B8 on an adapter with only the X8R8G8B8 pair
  // gives X8R8G8B8. With no matching pair the requested format stands.
  int bits = Sys_GfxFormatBits(backFormat);

  ChooseFormats(ordinal);
  const uint32_t pairs = adapter ? (uint32_t)adapter->capabilityFlags : 0;
  if (bits == 16) {
    adapterFormat = SYS_GFX_R5G6B5;
    if (pairs & SYS_GFX_PAIR_X1R5G5B5_A) backFormat = SYS_GFX_A1R5G5B5;
    else if (pairs & SYS_GFX_PAIR_X1R5G5B5) backFormat = SYS_GFX_X1R5G5B5;
    else if (pairs & SYS_GFX_PAIR_R5G6B5) backFormat = SYS_GFX_R5G6B5;
  } else if (bits == 24 || bits == 32) {
    adapterFormat = SYS_GFX_X8R8G8B8;
    if (pairs & SYS_GFX_PAIR_X8R8G8B8_A) backFormat = SYS_GFX_A8R8G8B8;
    else if (pairs & SYS_GFX_PAIR_X8R8G8B8) backFormat = SYS_GFX_X8R8G8B8;
    else if (pairs & SYS_GFX_PAIR_R8G8B8) backFormat = SYS_GFX_R8G8B8;
  }
  // Counted again because the substitution can change the depth, as when a 32-bit request ends up
  // as R8G8B8.
  bits = Sys_GfxFormatBits(backFormat);
  ChooseMultisample(ordinal, backFormat, (uint32_t)multisample, &multisampleType, &multisampleQuality);

  const bool fullScreen = (modeFlags & DEVICE_MODE_FULLSCREEN) != 0;
  presentParams.width = width;
  presentParams.height = height;
  presentParams.backFormat = backFormat;
  presentParams.backCount = 1;
  presentParams.multisampleType = multisampleType;
  presentParams.multisampleQuality = multisampleQuality;
  presentParams.window = static_cast<SysWindow *>(window);
  presentParams.windowed = !fullScreen;
  // Refresh rate applies to full screen only; in a window the desktop's rate rules, so zero is
  // passed. Waiting for the vertical interval likewise needs full screen, the mode flag and an
  // adapter that reports support for it.
  presentParams.refresh = fullScreen ? refresh : 0;
  presentParams.interval = fullScreen && (modeFlags & DEVICE_MODE_VSYNC) && (pairs & ADAPTER_INTERVAL_ONE)
                               ? SYS_GFX_INTERVAL_ONE
                               : SYS_GFX_INTERVAL_IMMEDIATE;
  displayWidth = width;
  displayHeight = height;
  displayFormat = pixelFormat;
  windowed = fullScreen ? 0 : 1;
  return bits;
}

// Rebuilds what was released before a reset and is used whether the reset succeeded or not. The
// back buffer must come first, since the depth buffer takes its size and format from it; if taking
// it fails, AttachScreenDepth is not called and there is no reference for it to give back.
int DeviceRenderer::RetakeAfterReset() {
  if (flags & RENDERER_SOFTWARE_VP) Result(device->SetSoftwareVertexProcessing(true));
  if (TakeBackBuffer() != 0 || AttachScreenDepth() != 0) return ENGINE_FAILURE;
  InitDeviceState();
  if (RestoreRenderTargets() != ENGINE_OK) return ENGINE_FAILURE;
  // Reflection targets came back empty: their mappers render again.
  for (PtrListNode *n = scenes.head; n; n = n->next)
    for (PtrListNode *m = static_cast<Scene *>(n->item)->mappers.head; m; m = m->next)
      static_cast<ReflectionMapper *>(m->item)->ResetAfterDeviceLoss();
  for (PtrListNode *n = scenes.head; n; n = n->next) {
    Scene *scene = static_cast<Scene *>(n->item);
    // The sun is marked as changed so that its state is treated as new on the reset device, and
    // the meshes go up again because ReleaseSceneBuffers let go of their buffers.
    if (Light *sun = scene->FirstDirectionalLight()) sun->flags |= LIGHT_CHANGES;
    scene->UploadMeshes(true, true);
  }
  return ENGINE_OK;
}

int DeviceRenderer::ChangePresentation(DisplayAdapter *adapter, int width, int height, int pixelFormat, int modeFlags,
                                       int multisample, int refresh) {
  // ChoosePresentation overwrites these members, so they are copied first for the case that the
  // reset is refused.
  const SysGfxPresent before = presentParams;
  const int beforeWidth = displayWidth, beforeHeight = displayHeight, beforeFormat = displayFormat;
  const int beforeWindowed = windowed, beforeType = multisampleType, beforeQuality = multisampleQuality;
  // The window pointer is passed by value, so it survives ChoosePresentation clearing the
  // structure it was read from.
  const int bits = ChoosePresentation(adapter, presentParams.window, width, height, pixelFormat, modeFlags, multisample,
                                      refresh);
  // What the device holds for the frame goes before the reset, as after a lost device.
  if (inScene) EndScene(0);
  // The depth buffer goes first, while the device can still unbind it. Everything from here to the
  // reset is released up front because a reset fails while such objects are still held.
  ReleaseZBuffer(screenSurface);
  ReleaseDeviceState();
  ReleaseDeviceSurfaces();
  for (PtrListNode *n = queries.head; n; n = n->next) static_cast<RenderQuery *>(n->item)->ReleaseDevice();
  ReleaseSceneBuffers();
  ReleaseImmediateBuffers();
  CompactBufferPools();
  ForgetRenderStates();
  const int reset = Result(device->Reset(presentParams));
  if (reset != SYS_GFX_OK) {
    // The device keeps the mode it had; so does the renderer.
    presentParams = before;
    displayWidth = beforeWidth;
    displayHeight = beforeHeight;
    displayFormat = beforeFormat;
    windowed = beforeWindowed;
    multisampleType = beforeType;
    multisampleQuality = beforeQuality;
    // Everything was released above, so it has to be taken back even though the mode did not
    // change. The error is set afterwards so that the mode failure is the one reported, whatever
    // the rebuilding may have set.
    RetakeAfterReset();
    SetEngineError(ENGINE_FAILURE, "Error setting %d x %d video mode", width, height);
    return ENGINE_FAILURE;
  }
  // Stored only after success, which is why the failure branch has no old value to restore.
  displayBits = bits;
  return RetakeAfterReset();
}

int DeviceRenderer::CreateDevice(DisplayAdapter *adapter, void *window, int width, int height, int pixelFormat,
                                 int modeFlags, int multisample, int refresh) {
  // Another mode of the adapter and window in use changes the device in place: a mode chosen in
  // the options must not cost the textures and meshes already loaded.
  if (device && api && adapter && adapter == displayAdapter && window == presentParams.window &&
      !(modeFlags & DEVICE_MODE_ANALYSIS) && OrdinalOf(this, adapter) == deviceOrdinal)
    return ChangePresentation(adapter, width, height, pixelFormat, modeFlags, multisample, refresh);
  ReleaseDevice(0);
  if (!api) {
    SetEngineError(ENGINE_FAILURE, "Error creating Direct3D device");
    return ENGINE_FAILURE;
  }
  if (!device) EnumerateAdapters(modeFlags);
  // Must be set before ChoosePresentation, because ChooseMultisample reads the offered kinds from
  // this member.
  displayAdapter = adapter;
  const int ordinal = OrdinalOf(this, adapter);
  int bits = ChoosePresentation(adapter, window, width, height, pixelFormat, modeFlags, multisample, refresh);
  const uint32_t pairs = adapter ? (uint32_t)adapter->capabilityFlags : 0;

  SysGfxCaps caps;
  if (Result(api->AdapterCaps(ordinal, SYS_GFX_DEVICE_HARDWARE, &caps)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Error getting object-level device caps");
    return ENGINE_FAILURE;
  }
  // Has to run before the vertex processing is picked, which depends on the vertexShaderLevel it
  // sets.
  if (SetShaderVersions(0, caps.vertexShaderVersion, caps.pixelShaderVersion) != 0) return ENGINE_FAILURE;

  uint32_t processing = SYS_GFX_VP_SOFTWARE;
  if (pairs & ADAPTER_HW_TRANSFORM) {
    if (vertexShaderLevel == 1) processing = SYS_GFX_VP_MIXED;
    else processing = SYS_GFX_VP_HARDWARE | ((pairs & ADAPTER_PURE_DEVICE) ? (uint32_t)SYS_GFX_VP_PURE : 0u);
  }
  int deviceType = SYS_GFX_DEVICE_HARDWARE;
  int useOrdinal = ordinal;
  // Looks for the analysis tool's adapter by its exact description and, if found, creates a
  // reference device on it without pure processing. If there is none, the device is created on the
  // ordinary adapter with no error.
  if (modeFlags & DEVICE_MODE_ANALYSIS) {
    for (int i = 0; i < api->AdapterCount(); i++) {
      SysGfxAdapterInfo info;
      if (api->AdapterInfo(i, &info) != SYS_GFX_OK || strcmp(info.description, kAnalysisAdapter) != 0) continue;
      useOrdinal = i;
      deviceType = SYS_GFX_DEVICE_REFERENCE;
      processing &= ~SYS_GFX_VP_PURE;
      break;
    }
  }
  // The screen records are tested before the device is made, because TakeBackBuffer and
  // AttachScreenDepth write to them without checking.
  if (!screenSurface || !screenDepth ||
      Result(api->CreateDevice(useOrdinal, deviceType, presentParams.window, processing, presentParams, &device)) !=
          SYS_GFX_OK) {
    device = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error creating Direct3D device");
    return ENGINE_FAILURE;
  }
  // In analysis mode this can differ from the adapter's own ordinal. The test at the top of the
  // method then fails, and the next mode change builds a new device instead of resetting this one.
  deviceOrdinal = useOrdinal;
  // Texture stages and samplers keep their own device pointer, so they must be given the new one
  // before any state is set through them.
  AttachStateBlocks();

  if (flags & RENDERER_SOFTWARE_VP) Result(device->SetSoftwareVertexProcessing(true));
  displayBits = bits;
  bool ok = TakeBackBuffer() == 0 && AttachScreenDepth() == 0;
  if (ok) {
    if (adapter) adapter->memory[0] = (int)GetAvailableTextureMemory();
    ReadDeviceCaps();
    zEnable = 1;
    ok = LoadShaders() == 0 && InitDeviceState() == 0;
  }
  // Views measure their fractions against the back buffer.
  if (ok) {
    screenWidth = width;
    screenHeight = height;
  }
  // A device that cannot be set up is not kept; the last error says why.
  if (!ok) {
    int code = 0;
    char message[ENGINE_ERROR_SIZE];
    // ReleaseDevice can set errors of its own, for instance from ReleaseZBuffer, so the cause is
    // saved first and put back afterwards. It goes back through a plain %s so that a percent sign
    // in the message is not read as a format.
    Engine::GetLastError(&code, message, sizeof message);
    ReleaseDevice(0);
    SetEngineError(code, "%s", message);
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}

// Back buffer 0 becomes the screen surface's video surface and the render target. The
// reference taken here is released by AttachScreenDepth.
int DeviceRenderer::TakeBackBuffer() {
  // Fills this pointer with a counted reference. On success AttachScreenDepth must follow, as that
  // is where the reference is given back.
  SysGfxSurface *back = nullptr;
  if (Result(device->GetBackBuffer(&back)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Error getting the back buffer");
    return ENGINE_FAILURE;
  }
  Surface *s = screenSurface;
  s->width = back->Width();
  s->height = back->Height();
  s->flags |= SURFACE_BACK_BUFFER | SURFACE_RENDER_TARGET | SURFACE_VIDEO;
  int bits = 0, format = PIXEL_FORMAT_UNKNOWN;
  FromDeviceFormat(back->Format(), &bits, &format);
  s->format = (uint32_t)format;
  s->bits = bits;
  s->videoSurface = back;
  currentTarget = s;
  // Views measure their fractions of the screen against the back buffer.
  screenWidth = s->width;
  screenHeight = s->height;
  Result(device->SetRenderTarget(0, back));
  // Switched on only when a multisample type was chosen for the back buffer, so this depends on
  // ChoosePresentation having run.
  if (multisampleType != SYS_GFX_MULTISAMPLE_NONE) SetRenderState(SYS_GFX_RS_MULTISAMPLEAA, 1);
  return ENGINE_OK;
}

int DeviceRenderer::AttachScreenDepth() {
  SysGfxSurface *back = screenSurface->videoSurface;
  int result = ENGINE_OK;
  // The depth buffer gets the same multisample type and quality as the back buffer, as the two are
  // used together. Both failure branches fall through to the release below, so the reference is
  // dropped exactly once in every case.
  if (CreateZBuffer(displayAdapter, screenSurface, multisampleType, multisampleQuality) != 0) {
    result = ENGINE_FAILURE;
  } else if (Result(device->SetDepthSurface(screenDepth->videoSurface)) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Error attaching Z buffer to back buffer");
    result = ENGINE_FAILURE;
  }
  // The screen surface keeps the back buffer without a reference; the device holds it.
  back->Release();
  return result;
}

void DeviceRenderer::ReadDeviceCaps() {
  SysGfxCaps caps;
  // If the caps cannot be read, the flags and the stage count stay as they were.
  if (Result(device->GetCaps(&caps)) != SYS_GFX_OK) return;
  // Kept between 1 and RENDER_STAGES, the size of the stage and sampler arrays: a device reporting
  // 0 counts as having one stage, and one reporting more than the arrays hold is cut to their
  // size.
  textureStageCount = caps.maxTextures < 1 ? 1 : caps.maxTextures > RENDER_STAGES ? RENDER_STAGES : caps.maxTextures;
  // Cleared first so that an ability of a former device does not carry over to one that lacks it.
  // Flags outside this mask, such as the shader level choice, are kept.
  flags &= ~kDeviceFlags;
  const struct {
    uint32_t cap, flag;
  } kMap[] = {{SYS_GFX_CAP_MIP_LINEAR, RENDERER_MIP_LINEAR}, {SYS_GFX_CAP_ANISO_MIN, RENDERER_ANISO_MIN},
              {SYS_GFX_CAP_ANISO_MAG, RENDERER_ANISO_MAG},   {SYS_GFX_CAP_DEPTH_BIAS, RENDERER_DEPTH_BIAS},
              {SYS_GFX_CAP_TABLE_FOG, RENDERER_TABLE_FOG},   {SYS_GFX_CAP_VERTEX_FOG, RENDERER_VERTEX_FOG},
              {SYS_GFX_CAP_DOT3, RENDERER_DOT3},             {SYS_GFX_CAP_SELECT_ARG, RENDERER_BASIC_TEXOPS},
              {SYS_GFX_CAP_MIP_PLAIN, RENDERER_MIP_PLAIN},   {SYS_GFX_CAP_MIP_CUBE, RENDERER_MIP_CUBE},
              {SYS_GFX_CAP_MIP_VOLUME, RENDERER_MIP_VOLUME}};
  for (const auto &m : kMap)
    if (caps.bits & m.cap) flags |= m.flag;
  if (caps.bits & (SYS_GFX_CAP_ANISO_MIN | SYS_GFX_CAP_ANISO_MAG)) maxAnisotropy = caps.maxAnisotropy;
  // One flag stands for two abilities, so a device with cube maps but without projected textures
  // counts as having no cube maps in HasCubeMaps.
  if ((caps.bits & SYS_GFX_CAP_CUBE_MAPS) && (caps.bits & SYS_GFX_CAP_PROJECTED)) flags |= RENDERER_CUBE_PROJECTED;
  static const int kDxt[] = {SYS_GFX_DXT1, SYS_GFX_DXT2, SYS_GFX_DXT3, SYS_GFX_DXT4, SYS_GFX_DXT5};
  // The bits follow the order of the table: DXT1 sets 0x8000, DXT2 sets 0x10000 and so on to
  // 0x80000 for DXT5. GetCompressedFormatCaps returns them unshifted.
  for (int i = 0; i < 5; i++)
    if (api->CheckFormat(deviceOrdinal, SYS_GFX_DEVICE_HARDWARE, adapterFormat, 0, SYS_GFX_RESOURCE_TEXTURE,
                         kDxt[i]) == SYS_GFX_OK)
      flags |= 0x8000u << i;
}

// Runs after a device is made and again after it is deleted. The second run spreads the null
// pointer, so no stage or sampler keeps pointing at a dead device.
void DeviceRenderer::AttachStateBlocks() {
  for (int i = 0; i < RENDER_STAGES; i++) {
    stages[i].apply = 1;
    stages[i].stage = i;
    stages[i].device = device;
    stages[i].lastResult = &lastResult;
    samplers[i].sampler = i;
    samplers[i].device = device;
    samplers[i].lastResult = &lastResult;
  }
}

// May be called with no device: the parts above the early return still run, the rest is skipped.
// The order below matters, as whatever the device owns must let go before it is deleted.
void DeviceRenderer::ReleaseDevice(int) {
  // Geometry lives on the device: the sections, polygons and fonts let go of it, and the pools go.
  if (device) ReleaseSceneBuffers();
  ReleaseImmediateBuffers();
  DestroyBufferPools();
  ReleaseDeviceState();
  ReleaseShaders();
  if (!device) return;
  // Done while the device still exists, so that the depth surface can be unbound from it before
  // its reference is dropped.
  if (screenSurface) ReleaseZBuffer(screenSurface);
  // Queries and the screen hold objects of the device: they let go of them first.
  for (PtrListNode *n = queries.head; n; n = n->next) static_cast<RenderQuery *>(n->item)->ReleaseDevice();
  if (screenSurface) {
    // Cleared without a release, since AttachScreenDepth already gave the reference back and the
    // device owns the back buffer.
    screenSurface->videoSurface = nullptr;
    screenSurface->flags &= ~(SURFACE_BACK_BUFFER | SURFACE_VIDEO);
  }
  if (currentTarget == screenSurface) currentTarget = nullptr;
  delete device;
  device = nullptr;
  AttachStateBlocks();
}

void *DeviceRenderer::GetDevice() { return device; }
uint32_t DeviceRenderer::GetAvailableTextureMemory() { return device ? device->AvailableTextureMemory() : 0; }
int *DeviceRenderer::GetDeviceInfo() { return deviceInfo; }

void DeviceRenderer::SetDeviceInfo(int a, int b, int c, int d, int e, int f) {
  deviceInfo[0] = a;
  deviceInfo[1] = b;
  deviceInfo[2] = c;
  deviceInfo[3] = d;
  deviceInfo[4] = e;
  deviceInfo[5] = f;
}

Surface *DeviceRenderer::GetRenderTarget() { return currentTarget; }
// Only records the target; the device itself is not told.
void DeviceRenderer::SetRenderTargetRecord(Surface *surface) { currentTarget = surface; }
uint32_t DeviceRenderer::GetCompressedFormatCaps() { return flags & RENDERER_DXT_MASK; }
int DeviceRenderer::HasCubeMaps() { return (flags & RENDERER_CUBE_PROJECTED) ? 1 : 0; }
int DeviceRenderer::HasAnisotropy() { return (flags & (RENDERER_ANISO_MIN | RENDERER_ANISO_MAG)) ? 1 : 0; }
int DeviceRenderer::GetMaxAnisotropy() { return maxAnisotropy; }

// ---------------------------------------------------------------------------------------------
// Depth buffers

// The depth record of a target: the engine's own for the screen, the attached one otherwise.
static Surface *DepthRecordOf(Surface *target) { return target == screenSurface ? screenDepth : target->attached; }

// The first format of the list the adapter's pair bits allow; fallback when none does.
static int FirstSupported(uint32_t pairs, const int *formats, const uint32_t *bits, int count, int fallback) {
  // Formats and bits are parallel arrays, so entry i of one belongs to entry i of the other, and
  // their order is the order of preference.
  for (int i = 0; i < count; i++)
    if (pairs & bits[i]) return formats[i];
  return fallback;
}

// Adapter formats carry no alpha, so the back-buffer format is reduced to its display counterpart
// before it is used in the format checks.
static int DropAlpha(int format) {
  if (format == SYS_GFX_A8R8G8B8) return SYS_GFX_X8R8G8B8;
  if (format == SYS_GFX_A1R5G5B5) return SYS_GFX_X1R5G5B5;
  return format;
}

// By depth: 16 bits R5G6B5, X1R5G5B5 or A1R5G5B5; 24 and 32 bits R8G8B8, X8R8G8B8 or A8R8G8B8.
static int AdapterFormatForBits(uint32_t pairs, int bits, int fallback) {
  static const int f16[] = {SYS_GFX_R5G6B5, SYS_GFX_X1R5G5B5, SYS_GFX_A1R5G5B5};
  static const uint32_t b16[] = {SYS_GFX_PAIR_R5G6B5, SYS_GFX_PAIR_X1R5G5B5, SYS_GFX_PAIR_X1R5G5B5_A};
  static const int f32[] = {SYS_GFX_R8G8B8, SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8};
  static const uint32_t b32[] = {SYS_GFX_PAIR_R8G8B8, SYS_GFX_PAIR_X8R8G8B8, SYS_GFX_PAIR_X8R8G8B8_A};
  // A 16-bit display on an adapter with only the X1R5G5B5 pair gives X1R5G5B5; with none of the
  // three pairs the fallback comes back. Depths other than 16, 24 and 32 always give the fallback.
  if (bits == 16) return FirstSupported(pairs, f16, b16, 3, fallback);
  if (bits == 24 || bits == 32) return FirstSupported(pairs, f32, b32, 3, fallback);
  return fallback;
}

// Makes a depth surface that fits the target in size, format and multisampling, and stores it in
// the target's depth record. The record then holds the reference until ReleaseZBuffer. A null
// adapter means the one in use.
int DeviceRenderer::CreateZBuffer(DisplayAdapter *adapter, Surface *target, int msType, int quality) {
  if (!device || !target) {
    SetEngineError(ENGINE_FAILURE, "Error creating zbuffer");
    return ENGINE_FAILURE;
  }
  if (!adapter) adapter = displayAdapter;
  int targetFormat = SYS_GFX_FORMAT_UNKNOWN;
  ToDeviceFormat(&targetFormat, (int)target->format, 0);
  targetFormat = DropAlpha(targetFormat);
  int ordinal = 0;
  int adapterFmt = targetFormat;
  if (adapter) {
    ordinal = OrdinalOf(this, adapter);
    const uint32_t pairs = (uint32_t)adapter->capabilityFlags;
    const int index = adapter->CurrentModeIndex();
    // Without a current mode the adapter format stays the one derived from the target.
    const DisplayMode *mode = index >= 0 ? static_cast<const DisplayMode *>(adapter->modes.ItemAt(index)) : nullptr;
    if (mode) adapterFmt = AdapterFormatForBits(pairs, mode->bitDepth, adapterFmt);
    targetFormat = AdapterFormatForBits(pairs, Sys_GfxFormatBits(targetFormat), targetFormat);
  }
  // A target that already has a device surface is matched by that surface's real format, which
  // overrides the one derived from the engine's format and the pair bits.
  if (target->videoSurface) targetFormat = target->videoSurface->Format();

  // Deepest first. A format must pass the support, match and multisample checks and then actually
  // be created; failing any of them moves on to the next.
  static const int kDepth[] = {SYS_GFX_D32, SYS_GFX_D24X8, SYS_GFX_D16};
  SysGfxSurface *made = nullptr;
  for (int d : kDepth) {
    if (api->CheckFormat(ordinal, SYS_GFX_DEVICE_HARDWARE, adapterFmt, SYS_GFX_USAGE_DEPTH, SYS_GFX_RESOURCE_SURFACE,
                         d) != SYS_GFX_OK)
      continue;
    if (api->CheckDepthMatch(ordinal, SYS_GFX_DEVICE_HARDWARE, adapterFmt, targetFormat, d) != SYS_GFX_OK) continue;
    if (msType != SYS_GFX_MULTISAMPLE_NONE) {
      uint32_t levels = 0;
      // Levels count from zero, so quality 2 needs at least 3 of them.
      if (api->CheckMultisample(ordinal, SYS_GFX_DEVICE_HARDWARE, d, windowed != 0, msType, &levels) != SYS_GFX_OK ||
          (int)levels <= quality)
        continue;
    }
    if (Result(device->CreateDepthSurface(target->width, target->height, d, msType, quality, &made)) == SYS_GFX_OK)
      break;
    // Cleared after a failed attempt so that the test after the loop sees only a surface that was
    // really created.
    made = nullptr;
  }
  if (!made) {
    SetEngineError(ENGINE_FAILURE, "Error creating zbuffer");
    return ENGINE_FAILURE;
  }
  // The screen uses the engine's own depth record, while other targets get an attached one.
  // ReleaseZBuffer follows the same split.
  Surface *record = target == screenSurface ? screenDepth : target->CreateAttachedSurface();
  record->videoSurface = made;
  record->width = target->width;
  record->height = target->height;
  record->flags |= SURFACE_VIDEO;
  return ENGINE_OK;
}

int DeviceRenderer::ReleaseZBuffer(Surface *target) {
  // No target, or a target without a depth surface, counts as success, so releasing twice does no
  // harm.
  if (!target) return ENGINE_OK;
  Surface *record = DepthRecordOf(target);
  if (!record || !record->videoSurface) return ENGINE_OK;
  SysGfxSurface *depth = record->videoSurface;
  // The device holds a reference to a bound depth surface. Unbinding it first lets the count below
  // reach zero.
  if (device && device->DepthSurface() == depth) Result(device->SetDepthSurface(nullptr));
  const int left = depth->Release();
  record->videoSurface = nullptr;
  record->flags &= ~SURFACE_VIDEO;
  // An attached record was made along with its depth surface and goes with it. The screen's record
  // stays, emptied, for the next CreateZBuffer.
  if (record != screenDepth) target->DestroyAttachedSurface();
  // A remaining reference means something else still holds the surface. The record has been
  // emptied by then, so the error reports this but undoes nothing.
  if (left > 0) {
    SetEngineError(ENGINE_FAILURE, "Reference count not zero while releasing zbuffer");
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// Shader levels

int DeviceRenderer::SetShaderVersions(int, uint32_t vertexVersion, uint32_t pixelVersion) {
  pixelShaderVersion = pixelVersion;
  // Software vertex processing follows from the versions of this device alone.
  flags &= ~RENDERER_SOFTWARE_VP;
  // Vertex versions from 0x200 give level 8, from 0x101 level 2, and lower ones level 1. Pixel
  // versions give 256, 512 or 1024 at the same limits. A device with pixel version 0x200 but
  // vertex level 1 is raised to level 4, with vertex programs run in software.
  int v = vertexVersion >= 0x200 ? 8 : vertexVersion < 0x101 ? 1 : 2;
  int p = 1024;
  if (pixelVersion < 0x101) p = 256;
  else if (pixelVersion < 0x200) p = 512;
  else if (v == 1) {
    v = 4;
    flags |= RENDERER_SOFTWARE_VP;
  }
  // A level chosen through SetShaderLevelFlags only lowers the result: versions 0x300 and 0x300
  // give 8 and 1024, but with the LEVEL1 flag they become 2 and 512.
  if (flags & RENDERER_SHADER_LEVEL0) {
    v = 1;
    p = 256;
  } else if (flags & RENDERER_SHADER_LEVEL1) {
    if (v > 2) v = 2;
    if (p > 512) p = 512;
  } else if (flags & RENDERER_SHADER_LEVEL2) {
    if (v > 8) v = 8;
    if (p > 1024) p = 1024;
  }
  // Vertex level 8 without pixel programs is brought down to 1, because 257 is the only accepted
  // pair that has pixel level 256.
  if (v == 8 && p == 256) v = 1;
  // The combined level is the sum of the two, such as 2 + 512 = 514, but only for the four pairs
  // listed. Any other, like 2 with 256, is refused, and the three level members then keep their
  // former values.
  int combined = 0;
  if (v == 1 && p == 256) combined = 257;
  else if (v == 2 && p == 512) combined = 514;
  else if (v == 8 && p == 1024) combined = 1032;
  else if (v == 4 && p == 1024) combined = 1028;
  if (!combined) {
    SetEngineError(ENGINE_FAILURE, "Programmable shader support at some whack level I can't handle.");
    return ENGINE_FAILURE;
  }
  vertexShaderLevel = v;
  pixelShaderLevel = p;
  shaderLevel = combined;
  // Level 257 can also be forced by flag on hardware that can do more; software processing is
  // added only when the device's own vertex version is too low.
  if (combined == 257 && vertexVersion < 0x101) flags |= RENDERER_SOFTWARE_VP;
  return ENGINE_OK;
}

void DeviceRenderer::GetShaderLevels(int *vertexLevel, int *pixelLevel, int *combined) {
  if (vertexLevel) *vertexLevel = vertexShaderLevel;
  if (pixelLevel) *pixelLevel = pixelShaderLevel;
  if (combined) *combined = shaderLevel;
}

// Replaces the three level bits and leaves the other flags alone. Nothing is recomputed here: the
// choice counts when SetShaderVersions next runs, which CreateDevice calls when it builds a new
// device. The return value is the argument, including bits that were not stored.
uint32_t DeviceRenderer::SetShaderLevelFlags(uint32_t levelFlags) {
  const uint32_t mask = RENDERER_SHADER_LEVEL0 | RENDERER_SHADER_LEVEL1 | RENDERER_SHADER_LEVEL2;
  flags = (flags & ~mask) | (levelFlags & mask);
  return levelFlags;
}

// ---------------------------------------------------------------------------------------------
// Factories

namespace {

// The OpenGL interface made to learn that a context can be made is the first one handed out.
SysGfx *pendingGL;
// Borrowed, not owned: whoever sets it must keep the description alive until the renderer made
// from it has created its interface.
const SysGfxRecordDesc *recordingDesc;

SysGfx *MakeGL(void *) {
  // The waiting interface is handed out once and its pointer cleared, since the renderer that
  // receives it deletes it. Later calls, as when CreateAPI runs again, make a new one.
  SysGfx *gfx = pendingGL;
  pendingGL = nullptr;
  return gfx ? gfx : Sys_GfxCreateGL(nullptr, 0);
}

}  // namespace

Renderer *CreateDeviceRenderer() {
  // Drops an interface that an earlier call made but no renderer collected.
  delete pendingGL;
  pendingGL = Sys_GfxCreateGL(nullptr, 0);
  // Making the interface here lets the caller learn by a null result that OpenGL cannot be had,
  // before any renderer exists.
  if (!pendingGL) return nullptr;
  return new DeviceRenderer(MakeGL, nullptr);
}

Renderer *CreateRecordingRenderer(const SysGfxRecordDesc *desc) {
  if (!desc) return nullptr;
  // The cast only fits the description through the factory's untyped context; MakeRecorder turns
  // it back to const and does not change it.
  return new DeviceRenderer(MakeRecorder, const_cast<SysGfxRecordDesc *>(desc));
}

void SetRecordingDescription(const SysGfxRecordDesc *desc) { recordingDesc = desc; }

// Returns null until SetRecordingDescription has been given a description.
Renderer *CreateRecordingRendererForEngine() { return CreateRecordingRenderer(recordingDesc); }
