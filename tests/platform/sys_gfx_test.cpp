// The graphics device layer: the recording device answers from its description, keeps its
// pictures and logs what it is asked; the OpenGL device, on a private X server, makes a 3.3
// core context, clears exactly what it is told in both 32-bit formats and counts no samples
// when nothing is drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_gfx.h"
#include "platform/sys_window.h"
#include "tests/xvfb.h"

namespace {

SysGfxMode Mode(int w, int h, int format, int hz) { return {w, h, format, hz}; }

SysGfxRecordDesc OneAdapter() {
  SysGfxRecordDesc d;
  SysGfxRecordAdapter a;
  a.modes = {Mode(640, 480, SYS_GFX_X8R8G8B8, 60), Mode(640, 480, SYS_GFX_R5G6B5, 60),
             Mode(800, 600, SYS_GFX_X8R8G8B8, 75)};
  a.multisampleCounts = 1u << 4;
  a.qualityLevels = 2;
  d.adapters.push_back(a);
  return d;
}

SysGfxPresent Windowed(int w, int h, int format) {
  SysGfxPresent p;
  memset(&p, 0, sizeof p);
  p.width = w;
  p.height = h;
  p.backFormat = format;
  p.backCount = 1;
  p.windowed = true;
  return p;
}

TEST(SysGfxRecorder, AnswersAdapterQuestionsFromItsDescription) {
  SysGfxRecordDesc desc = OneAdapter();
  desc.adapters.push_back(SysGfxRecordAdapter());
  desc.adapters[1].capsReadable = false;
  SysGfxRecorder r(desc);
  ASSERT_EQ(r.AdapterCount(), 2);
  SysGfxCaps caps;
  EXPECT_EQ(r.AdapterCaps(0, SYS_GFX_DEVICE_HARDWARE, &caps), SYS_GFX_OK);
  EXPECT_EQ(r.AdapterCaps(1, SYS_GFX_DEVICE_HARDWARE, &caps), SYS_GFX_NOT_AVAILABLE);
  EXPECT_EQ(r.AdapterCaps(2, SYS_GFX_DEVICE_HARDWARE, &caps), SYS_GFX_INVALID_CALL);

  // The desktop is the first mode when none is given; no modes, no desktop.
  SysGfxMode m;
  ASSERT_EQ(r.DesktopMode(0, &m), SYS_GFX_OK);
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.format, SYS_GFX_X8R8G8B8);
  EXPECT_EQ(r.DesktopMode(1, &m), SYS_GFX_NOT_AVAILABLE);

  // 32-bit modes answer both 32-bit back-buffer formats, carrying the format asked for.
  EXPECT_EQ(r.ModeCount(0, SYS_GFX_X8R8G8B8), 2);
  EXPECT_EQ(r.ModeCount(0, SYS_GFX_A8R8G8B8), 2);
  EXPECT_EQ(r.ModeCount(0, SYS_GFX_R5G6B5), 1);
  EXPECT_EQ(r.ModeCount(0, SYS_GFX_X1R5G5B5), 0);
  ASSERT_EQ(r.ModeAt(0, SYS_GFX_A8R8G8B8, 1, &m), SYS_GFX_OK);
  EXPECT_EQ(m.width, 800);
  EXPECT_EQ(m.refresh, 75);
  EXPECT_EQ(m.format, SYS_GFX_A8R8G8B8);
  EXPECT_EQ(r.ModeAt(0, SYS_GFX_A8R8G8B8, 2, &m), SYS_GFX_INVALID_CALL);

  const struct {
    int display, back;
    bool windowed;
    int result;
  } pairs[] = {
      {SYS_GFX_X8R8G8B8, SYS_GFX_X8R8G8B8, false, SYS_GFX_OK},
      {SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8, true, SYS_GFX_OK},
      {SYS_GFX_R5G6B5, SYS_GFX_R5G6B5, false, SYS_GFX_NOT_AVAILABLE},  // not in the pairs
      {SYS_GFX_X8R8G8B8, SYS_GFX_R5G6B5, true, SYS_GFX_NOT_AVAILABLE},  // no such pair at all
  };
  for (const auto &p : pairs)
    EXPECT_EQ(r.CheckPair(0, SYS_GFX_DEVICE_HARDWARE, p.display, p.back, p.windowed), p.result)
        << Sys_GfxFormatName(p.display) << "/" << Sys_GfxFormatName(p.back);

  const struct {
    int type, result;
    uint32_t levels;
  } samples[] = {{SYS_GFX_MULTISAMPLE_NONE, SYS_GFX_OK, 1},
                 {SYS_GFX_MULTISAMPLE_NONMASKABLE, SYS_GFX_OK, 2},
                 {4, SYS_GFX_OK, 1},
                 {2, SYS_GFX_NOT_AVAILABLE, 0},
                 {17, SYS_GFX_NOT_AVAILABLE, 0}};
  for (const auto &s : samples) {
    uint32_t levels = 99;
    EXPECT_EQ(r.CheckMultisample(0, SYS_GFX_DEVICE_HARDWARE, SYS_GFX_X8R8G8B8, false, s.type, &levels), s.result)
        << s.type;
    EXPECT_EQ(levels, s.levels) << s.type;
  }
}

TEST(SysGfxRecorder, KeepsItsPicturesAndLogsEveryCall) {
  SysGfxRecorder r(OneAdapter());
  SysGfxDevice *d = nullptr;
  ASSERT_EQ(r.CreateDevice(0, SYS_GFX_DEVICE_HARDWARE, nullptr, SYS_GFX_VP_HARDWARE, Windowed(8, 4, SYS_GFX_X8R8G8B8),
                           &d),
            SYS_GFX_OK);
  SysGfxSurface *depth = nullptr;
  ASSERT_EQ(d->CreateDepthSurface(8, 4, SYS_GFX_D24X8, 0, 0, &depth), SYS_GFX_OK);
  ASSERT_EQ(d->SetDepthSurface(depth), SYS_GFX_OK);
  const SysGfxRect rect = {2, 1, 20, 3};  // runs past the right edge: cut at the target
  EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET | SYS_GFX_CLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0), SYS_GFX_OK);
  EXPECT_EQ(d->Clear(1, &rect, SYS_GFX_CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 2), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_COUNT, 2), SYS_GFX_INVALID_CALL);

  // Nothing is shown before the present; a lost present shows nothing either.
  SysGfxSurface *grab = nullptr;
  ASSERT_EQ(d->CreateSystemSurface(8, 4, SYS_GFX_A8R8G8B8, &grab), SYS_GFX_OK);
  r.presentResults = {SYS_GFX_DEVICE_LOST};
  EXPECT_EQ(d->Present(), SYS_GFX_DEVICE_LOST);
  ASSERT_EQ(d->ReadFrontBuffer(grab), SYS_GFX_OK);
  int pitch = 0;
  const uint32_t *px = static_cast<const uint32_t *>(grab->Pixels(&pitch));
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(d->Present(), SYS_GFX_OK);
  ASSERT_EQ(d->ReadFrontBuffer(grab), SYS_GFX_OK);
  EXPECT_EQ(pitch, 32);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(px[y * 8 + x], (x >= 2 && y >= 1 && y < 3) ? 0xFFFFFFFFu : 0xFF102030u) << x << "," << y;

  // A reset needs the depth surface let go first.
  EXPECT_EQ(d->Reset(Windowed(4, 4, SYS_GFX_X8R8G8B8)), SYS_GFX_INVALID_CALL);
  EXPECT_EQ(d->SetDepthSurface(nullptr), SYS_GFX_OK);
  EXPECT_EQ(depth->Release(), 0);
  r.resetResults = {SYS_GFX_DEVICE_LOST};
  EXPECT_EQ(d->Reset(Windowed(4, 4, SYS_GFX_X8R8G8B8)), SYS_GFX_DEVICE_LOST);
  EXPECT_EQ(d->Reset(Windowed(4, 4, SYS_GFX_X8R8G8B8)), SYS_GFX_OK);
  EXPECT_EQ(d->ReadFrontBuffer(grab), SYS_GFX_INVALID_CALL);  // the front buffer is 4 x 4 now
  EXPECT_EQ(grab->Release(), 0);

  // Queries answer "not yet" as scripted, then the counts in order.
  SysGfxQuery *q = nullptr;
  EXPECT_EQ(d->CreateQuery(5, nullptr), SYS_GFX_NOT_AVAILABLE);
  ASSERT_EQ(d->CreateQuery(SYS_GFX_QUERY_OCCLUSION, &q), SYS_GFX_OK);
  r.queryPendingReads = 1;
  r.queryResults = {42};
  uint32_t count = 0;
  EXPECT_EQ(q->Issue(SYS_GFX_ISSUE_BEGIN), SYS_GFX_OK);
  EXPECT_EQ(q->GetData(&count, 4, true), SYS_GFX_FALSE);
  EXPECT_EQ(q->GetData(&count, 4, false), SYS_GFX_OK);
  EXPECT_EQ(count, 42u);
  q->Release();
  delete d;
  EXPECT_EQ(r.liveDevices, 0);
  EXPECT_EQ(r.liveSurfaces, 0);
  EXPECT_EQ(r.liveQueries, 0);

  const std::vector<std::string> expected = {
      "CreateDevice 0 type 1 vp 0x2 8x4 X8R8G8B8 windowed 1 ms 0/0 refresh 0 interval 0",
      "CreateDepthSurface 8x4 D24X8 ms 0/0",
      "DepthSurface depth",
      "Clear 0 TARGET|ZBUFFER 0xFF102030 1 0",
      "Clear 1 [2 1 20 3] TARGET 0xFFFFFFFF 1 0",
      "RenderState CULLMODE 2",
      "RenderState ? 2 -> -5",
      "CreateSystemSurface 8x4 A8R8G8B8",
      "Present -> -2",
      "ReadFrontBuffer",
      "Present",
      "ReadFrontBuffer",
      "Reset 4x4 X8R8G8B8 windowed 1 ms 0 interval 0 -> -5",
      "DepthSurface null",
      "Reset 4x4 X8R8G8B8 windowed 1 ms 0 interval 0 -> -2",
      "Reset 4x4 X8R8G8B8 windowed 1 ms 0 interval 0",
      "ReadFrontBuffer -> -5",
      "CreateQuery 5 check -> -4",
      "CreateQuery OCCLUSION",
      "IssueQuery BEGIN",
      "QueryData flush 1 -> 1",
      "QueryData flush 0",
      "ReleaseDevice",
  };
  EXPECT_EQ(r.Lines(), expected);
}

// ---------------------------------------------------------------------------------------------
// OpenGL on a private X server

class SysGfxGL : public XvfbSuite {
protected:
  static void SetUpTestSuite() { StartServer("1280x720x24"); }
  static void TearDownTestSuite() { StopServer(); }
};

// One process for all: making the first context of a process costs most of the time.
TEST_F(SysGfxGL, ContextClearsInBothFormatsAndOcclusion) { RunScenario("GLDevice"); }

SysGfx *OpenGLOrSkip() {
  char why[300] = "";
  SysGfx *gl = Sys_GfxCreateGL(why, sizeof why);
  if (!gl) XvfbScenarioSkip(why);
  return gl;
}

// The present record of a window of the given size and back-buffer format.
SysGfxPresent OnWindow(SysWindow *window, int w, int h, int format) {
  SysGfxPresent p = Windowed(w, h, format);
  p.window = window;
  return p;
}

// A window and a device on it; null device (and a failed check) when either cannot be made.
struct GLDeviceOnWindow {
  SysGfx *gl = nullptr;
  SysWindow *window = nullptr;
  SysGfxDevice *device = nullptr;
  GLDeviceOnWindow(int w, int h, int format) {
    gl = OpenGLOrSkip();
    EXPECT_TRUE(Sys_VideoInit());
    SysWindowDesc desc = {"gfx test", 0, 0, w, h, true, true};
    window = Sys_CreateWindow(&desc);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(gl->CreateDevice(0, SYS_GFX_DEVICE_HARDWARE, window, SYS_GFX_VP_HARDWARE, OnWindow(window, w, h, format),
                               &device),
              SYS_GFX_OK);
  }
  ~GLDeviceOnWindow() {
    delete device;
    Sys_DestroyWindow(window);
    Sys_VideoShutdown();
    delete gl;
  }
};

void ContextAdapterAndOcclusion(GLDeviceOnWindow &g) {
  SysGfx *gl = g.gl;
  ASSERT_EQ(gl->AdapterCount(), 1);
  SysGfxAdapterInfo info;
  ASSERT_EQ(gl->AdapterInfo(0, &info), SYS_GFX_OK);
  EXPECT_EQ(strncmp(info.description, "OpenGL: ", 8), 0) << info.description;
  EXPECT_EQ(memcmp(info.guid, "ZEKOPENGL\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(info.vendorId, 0u);
  // The context's version: 3.3 core or later.
  EXPECT_GE(info.driverVersion[0] * 10 + info.driverVersion[1], 33u);
  SysGfxCaps caps;
  ASSERT_EQ(gl->AdapterCaps(0, SYS_GFX_DEVICE_HARDWARE, &caps), SYS_GFX_OK);
  EXPECT_GE(caps.maxTextureWidth, 1024);
  EXPECT_EQ(caps.pixelShaderVersion, 0x200u);
  EXPECT_TRUE(caps.bits & SYS_GFX_CAP_HW_TRANSFORM);
  EXPECT_FALSE(caps.bits & SYS_GFX_CAP_PURE_DEVICE);
  SysGfxMode desk;
  ASSERT_EQ(gl->DesktopMode(0, &desk), SYS_GFX_OK);
  EXPECT_EQ(desk.width, 1280);
  EXPECT_EQ(desk.height, 720);
  EXPECT_EQ(desk.format, SYS_GFX_X8R8G8B8);
  // A 24-bit display: the two 32-bit pairs, no 16-bit ones; no non-maskable multisampling.
  EXPECT_EQ(gl->CheckPair(0, SYS_GFX_DEVICE_HARDWARE, SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8, false), SYS_GFX_OK);
  EXPECT_EQ(gl->CheckPair(0, SYS_GFX_DEVICE_HARDWARE, SYS_GFX_R5G6B5, SYS_GFX_R5G6B5, false), SYS_GFX_NOT_AVAILABLE);
  EXPECT_EQ(gl->CheckMultisample(0, SYS_GFX_DEVICE_HARDWARE, SYS_GFX_X8R8G8B8, false, SYS_GFX_MULTISAMPLE_NONMASKABLE,
                                 nullptr),
            SYS_GFX_NOT_AVAILABLE);
  EXPECT_EQ(gl->ModeCount(0, SYS_GFX_A8R8G8B8), gl->ModeCount(0, SYS_GFX_X8R8G8B8));

  // An occlusion count of nothing drawn.
  ASSERT_NE(g.device, nullptr);
  SysGfxQuery *q = nullptr;
  EXPECT_EQ(g.device->CreateQuery(3, nullptr), SYS_GFX_NOT_AVAILABLE);
  ASSERT_EQ(g.device->CreateQuery(SYS_GFX_QUERY_OCCLUSION, &q), SYS_GFX_OK);
  uint32_t count = 99;
  EXPECT_EQ(q->GetData(&count, 4, true), SYS_GFX_INVALID_CALL);  // never issued
  EXPECT_EQ(q->Issue(SYS_GFX_ISSUE_BEGIN), SYS_GFX_OK);
  EXPECT_EQ(q->Issue(SYS_GFX_ISSUE_END), SYS_GFX_OK);
  int result = SYS_GFX_FALSE;
  for (int i = 0; i < 1000 && result == SYS_GFX_FALSE; i++) result = q->GetData(&count, 4, true);
  EXPECT_EQ(result, SYS_GFX_OK);
  EXPECT_EQ(count, 0u);
  q->Release();
}

// The front buffer as rows of pixels.
std::vector<uint32_t> ReadFront(SysGfxDevice *d, int w, int h) {
  SysGfxSurface *grab = nullptr;
  std::vector<uint32_t> out;
  if (d->CreateSystemSurface(w, h, SYS_GFX_A8R8G8B8, &grab) != SYS_GFX_OK) return out;
  int pitch = 0;
  if (d->ReadFrontBuffer(grab) == SYS_GFX_OK) {
    const uint32_t *px = static_cast<const uint32_t *>(grab->Pixels(&pitch));
    out.assign(px, px + w * h);
  }
  grab->Release();
  return out;
}

void ClearsReadBackExactly(GLDeviceOnWindow &g, int w, int h) {
  ASSERT_NE(g.device, nullptr);
  SysGfxDevice *d = g.device;
  for (int format : {SYS_GFX_X8R8G8B8, SYS_GFX_A8R8G8B8}) {
    SCOPED_TRACE(Sys_GfxFormatName(format));
    // The second format comes through a reset of the same device.
    if (format != SYS_GFX_X8R8G8B8) {
      ASSERT_EQ(d->Reset(OnWindow(g.window, w, h, format)), SYS_GFX_OK);
    }
    EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 15), SYS_GFX_OK);
    SysGfxSurface *depth = nullptr;
    ASSERT_EQ(d->CreateDepthSurface(w, h, SYS_GFX_D24X8, 0, 0, &depth), SYS_GFX_OK);
    ASSERT_EQ(d->SetDepthSurface(depth), SYS_GFX_OK);
    // Colour writes switched off do not stop a clear.
    EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 0), SYS_GFX_OK);
    const uint32_t a = 0x80123456u, b = 0x40FEDCBAu, c = 0xFF00FF00u;
    EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET | SYS_GFX_CLEAR_ZBUFFER, a, 1.0f, 0), SYS_GFX_OK);
    const SysGfxRect topLeft = {0, 0, 16, 8};
    EXPECT_EQ(d->Clear(1, &topLeft, SYS_GFX_CLEAR_TARGET, b, 1.0f, 0), SYS_GFX_OK);
    // With a viewport, a clear without rectangles stays inside it.
    const SysGfxViewport corner = {32, 24, 32, 24, 0.0f, 1.0f};
    EXPECT_EQ(d->SetViewport(corner), SYS_GFX_OK);
    EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, c, 1.0f, 0), SYS_GFX_OK);
    EXPECT_EQ(d->Present(), SYS_GFX_OK);
    const std::vector<uint32_t> px = ReadFront(d, w, h);
    ASSERT_EQ(px.size(), size_t(w * h));
    // Without alpha in the back buffer, alpha reads as opaque.
    const uint32_t alphaFill = format == SYS_GFX_X8R8G8B8 ? 0xFF000000u : 0;
    int wrong = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t want = a;
        if (x < 16 && y < 8) want = b;
        if (x >= 32 && y >= 24) want = c;
        want |= alphaFill;
        if (px[y * w + x] != want && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << px[y * w + x] << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(d->SetDepthSurface(nullptr), SYS_GFX_OK);
    EXPECT_EQ(depth->Release(), 0);
  }
}

// The picture shown, as A8R8G8B8 words, top row first.
std::vector<uint32_t> Shown(SysGfxDevice *d, int w, int h) {
  std::vector<uint32_t> out;
  SysGfxSurface *grab = nullptr;
  if (d->CreateSystemSurface(w, h, SYS_GFX_A8R8G8B8, &grab) != SYS_GFX_OK) return out;
  if (d->ReadFrontBuffer(grab) == SYS_GFX_OK) {
    int pitch = 0;
    const uint8_t *px = static_cast<const uint8_t *>(grab->Pixels(&pitch));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) out.push_back(reinterpret_cast<const uint32_t *>(px + (size_t)y * pitch)[x] | 0xFF000000u);
  }
  grab->Release();
  return out;
}

// Draws through buffers: a screen-space quad on the programs the device writes (the vertex
// colour, then the texture factor through a stage), and a quad on programs of our own with
// their constants.
void DrawsWithFixedAndOwnPrograms(GLDeviceOnWindow &g, int w, int h) {
  SysGfxDevice *d = g.device;
  ASSERT_NE(d, nullptr);
  struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  } quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00u, 0, 0},
               {(float)w / 2, 0, 0.5f, 1, 0xFF00FF00u, 1, 0},
               {(float)w / 2, (float)h, 0.5f, 1, 0xFF00FF00u, 1, 1},
               {0, (float)h, 0.5f, 1, 0xFF00FF00u, 0, 1}};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  SysGfxBuffer *vb = nullptr, *ib = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(sizeof quad, SYS_GFX_BUFFER_WRITEONLY, &vb), SYS_GFX_OK);
  ASSERT_EQ(d->CreateIndexBuffer(sizeof indices, SYS_GFX_BUFFER_WRITEONLY, &ib), SYS_GFX_OK);
  void *data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, 0, &data), SYS_GFX_OK);
  memcpy(data, quad, sizeof quad);
  EXPECT_EQ(vb->Lock(0, 0, 0, &data), SYS_GFX_INVALID_CALL) << "locks do not nest";
  ASSERT_EQ(vb->Unlock(), SYS_GFX_OK);
  ASSERT_EQ(ib->Lock(0, 0, 0, &data), SYS_GFX_OK);
  memcpy(data, indices, sizeof indices);
  ASSERT_EQ(ib->Unlock(), SYS_GFX_OK);
  EXPECT_EQ(d->SetIndices(vb), SYS_GFX_INVALID_CALL);

  // Whatever the checks before left: the whole target, no depth test, no culling.
  ASSERT_EQ(d->SetViewport({0, 0, w, h, 0.0f, 1.0f}), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 0), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 15), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_BLENDENABLE, 0), SYS_GFX_OK);
  ASSERT_EQ(d->BeginScene(), SYS_GFX_OK);
  ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexFormat(SYS_GFX_VF_XYZRHW | SYS_GFX_VF_DIFFUSE | SYS_GFX_VF_TEX1), SYS_GFX_OK);
  ASSERT_EQ(d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), SYS_GFX_OK);
  ASSERT_EQ(d->SetIndices(ib), SYS_GFX_OK);
  EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 0, 2), SYS_GFX_OK);
  EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 2, 2), SYS_GFX_INVALID_CALL) << "past the indices";

  // Our own programs: the position as it stands, the colour from the constants.
  const char vs[] = "void main() { gl_Position = vec4(inPosition.xy, 0.5, 1.0); zekColour0 = c[3]; zekFog = 1.0; }\n";
  const char ps[] = "void main() { zekOutput(zekColour0 * pc[1]); }\n";
  SysGfxProgram *vp = nullptr, *pp = nullptr, *bad = nullptr;
  char log[512];
  ASSERT_EQ(d->CreateProgram(SYS_GFX_PROGRAM_VERTEX, vs, (int)strlen(vs), log, sizeof log, &vp), SYS_GFX_OK) << log;
  ASSERT_EQ(d->CreateProgram(SYS_GFX_PROGRAM_PIXEL, ps, (int)strlen(ps), log, sizeof log, &pp), SYS_GFX_OK) << log;
  EXPECT_EQ(d->CreateProgram(SYS_GFX_PROGRAM_PIXEL, "void main() { nonsense; }", 25, log, sizeof log, &bad), SYS_GFX_FAIL);
  EXPECT_NE(log[0], 0);
  const float right[4][3] = {{0, 1, 0}, {1, 1, 0}, {1, -1, 0}, {0, -1, 0}};
  SysGfxBuffer *vb2 = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(sizeof right, SYS_GFX_BUFFER_WRITEONLY, &vb2), SYS_GFX_OK);
  ASSERT_EQ(vb2->Lock(0, 0, 0, &data), SYS_GFX_OK);
  memcpy(data, right, sizeof right);
  ASSERT_EQ(vb2->Unlock(), SYS_GFX_OK);
  const SysGfxVertexElement position = {0, SYS_GFX_DECL_FLOAT3, SYS_GFX_USAGE_POSITION, 0};
  SysGfxDeclaration *decl = nullptr;
  ASSERT_EQ(d->CreateDeclaration(&position, 1, &decl), SYS_GFX_OK);
  const float red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  ASSERT_EQ(d->SetVertexConstants(3, red, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetPixelConstants(1, white, 1), SYS_GFX_OK);
  EXPECT_EQ(d->SetPixelConstants(8, white, 1), SYS_GFX_INVALID_CALL);
  ASSERT_EQ(d->SetDeclaration(decl), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexProgram(vp), SYS_GFX_OK);
  ASSERT_EQ(d->SetPixelProgram(pp), SYS_GFX_OK);
  ASSERT_EQ(d->SetStreamSource(0, vb2, 0, 12), SYS_GFX_OK);
  EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 0, 2), SYS_GFX_OK);
  ASSERT_EQ(d->EndScene(), SYS_GFX_OK);
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  std::vector<uint32_t> px = Shown(d, w, h);
  ASSERT_EQ(px.size(), (size_t)w * h);
  EXPECT_EQ(px[(size_t)(h / 2) * w + w / 4], 0xFF00FF00u) << std::hex << px[(size_t)(h / 2) * w + w / 4];
  EXPECT_EQ(px[(size_t)(h / 2) * w + 3 * w / 4], 0xFFFF0000u) << std::hex << px[(size_t)(h / 2) * w + 3 * w / 4];

  // The same program's alpha test, on and off in turns (a program is drawn without its test
  // while the test is off): blue at alpha 0.25 fails "greater than 128" and leaves the red.
  const float blueQuarter[4] = {0, 0, 1, 0.25f};
  struct AlphaCase {
    uint32_t test, func, expected;
  };
  for (AlphaCase c : {AlphaCase{1, 5, 0xFFFF0000u}, AlphaCase{0, 5, 0xFF0000FFu}, AlphaCase{1, 5, 0xFFFF0000u},
                      AlphaCase{1, 2, 0xFF0000FFu}, AlphaCase{1, 8, 0xFF0000FFu}}) {
    // Each case starts from red on the right half, then draws blue over it.
    ASSERT_EQ(d->BeginScene(), SYS_GFX_OK);
    ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHATEST, 0), SYS_GFX_OK);
    ASSERT_EQ(d->SetVertexConstants(3, red, 1), SYS_GFX_OK);
    EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 0, 2), SYS_GFX_OK);
    ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHATEST, c.test), SYS_GFX_OK);
    ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHAFUNC, c.func), SYS_GFX_OK);
    ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHAREF, 128), SYS_GFX_OK);
    ASSERT_EQ(d->SetVertexConstants(3, blueQuarter, 1), SYS_GFX_OK);
    EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 0, 2), SYS_GFX_OK);
    ASSERT_EQ(d->EndScene(), SYS_GFX_OK);
    ASSERT_EQ(d->Present(), SYS_GFX_OK);
    px = Shown(d, w, h);
    ASSERT_EQ(px.size(), (size_t)w * h);
    EXPECT_EQ(px[(size_t)(h / 2) * w + 3 * w / 4], c.expected) << "test " << c.test << " func " << c.func;
  }
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHATEST, 0), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexConstants(3, red, 1), SYS_GFX_OK);

  // A texture stage taking the texture factor, on the written programs again.
  ASSERT_EQ(d->BeginScene(), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexProgram(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetPixelProgram(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexFormat(SYS_GFX_VF_XYZRHW | SYS_GFX_VF_DIFFUSE | SYS_GFX_VF_TEX1), SYS_GFX_OK);
  ASSERT_EQ(d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLOROP, 3), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLORARG2, 3), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_TEXTUREFACTOR, 0xFF0000FFu), SYS_GFX_OK);
  EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 0, 2), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLOROP, 1), SYS_GFX_OK);
  ASSERT_EQ(d->EndScene(), SYS_GFX_OK);
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  px = Shown(d, w, h);
  ASSERT_EQ(px.size(), (size_t)w * h);
  EXPECT_EQ(px[(size_t)(h / 2) * w + w / 4], 0xFF0000FFu) << std::hex << px[(size_t)(h / 2) * w + w / 4];

  // A compressed texture (a software rasterizer holds it decoded): one DXT5 block, red and blue
  // end points, its first row taking the four colours; sampled at texel centres, and its
  // blocks read back as given.
  const uint8_t dxt5[16] = {255, 0, 0x08, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
  SysGfxTexture *tex = nullptr;
  ASSERT_EQ(d->CreateTexture(SYS_GFX_RESOURCE_TEXTURE, 4, 4, 1, SYS_GFX_DXT5, 0, SYS_GFX_POOL_DEFAULT, &tex), SYS_GFX_OK);
  int pitch = 0;
  uint8_t *texels = static_cast<uint8_t *>(tex->Lock(0, 0, 0, &pitch));
  ASSERT_NE(texels, nullptr);
  memcpy(texels, dxt5, sizeof dxt5);
  ASSERT_EQ(tex->Unlock(0, 0), SYS_GFX_OK);
  texels = static_cast<uint8_t *>(tex->Lock(0, 0, SYS_GFX_LOCK_READONLY, &pitch));
  ASSERT_NE(texels, nullptr);
  EXPECT_EQ(memcmp(texels, dxt5, sizeof dxt5), 0);
  ASSERT_EQ(tex->Unlock(0, 0), SYS_GFX_OK);
  ASSERT_EQ(d->BeginScene(), SYS_GFX_OK);
  ASSERT_EQ(d->SetTexture(0, tex), SYS_GFX_OK);
  for (int kind : {SYS_GFX_SAMP_MAGFILTER, SYS_GFX_SAMP_MINFILTER})
    ASSERT_EQ(d->SetSamplerState(0, kind, SYS_GFX_FILTER_POINT), SYS_GFX_OK);
  ASSERT_EQ(d->SetSamplerState(0, SYS_GFX_SAMP_MIPFILTER, SYS_GFX_FILTER_NONE), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLOROP, 2), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLORARG1, 2), SYS_GFX_OK);
  EXPECT_EQ(d->DrawIndexed(SYS_GFX_TRIANGLELIST, 0, 0, 4, 0, 2), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLOROP, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetTexture(0, nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->EndScene(), SYS_GFX_OK);
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  px = Shown(d, w, h);
  ASSERT_EQ(px.size(), (size_t)w * h);
  // Red, blue, two thirds red and one third red (the quad spans the left half: w / 8 a texel).
  const uint32_t firstRow[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
  for (int t = 0; t < 4; t++) {
    const size_t at = (size_t)(h / 8) * w + (size_t)(w / 16 + t * w / 8);
    EXPECT_EQ(px[at], firstRow[t]) << "texel " << t << " " << std::hex << px[at];
  }
  EXPECT_EQ(px[(size_t)(h / 2 + h / 8) * w + w / 16], 0xFFFF0000u) << "the other rows take the first colour";
  EXPECT_EQ(tex->Release(), 0);

  EXPECT_EQ(decl->Release(), 0);
  EXPECT_EQ(vp->Release(), 0);
  EXPECT_EQ(pp->Release(), 0);
  EXPECT_EQ(vb->Release(), 0);
  EXPECT_EQ(vb2->Release(), 0);
  EXPECT_EQ(ib->Release(), 0);
}

// One screen-space quad over the whole target at depth z in one colour, drawn with the depth
// test and writes on.
void DepthQuad(SysGfxDevice *d, SysGfxBuffer *vb, int w, int h, float z, uint32_t colour) {
  struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  } quad[6] = {{0, 0, z, 1, colour, 0, 0}, {(float)w, 0, z, 1, colour, 1, 0}, {(float)w, (float)h, z, 1, colour, 1, 1},
               {0, 0, z, 1, colour, 0, 0}, {(float)w, (float)h, z, 1, colour, 1, 1}, {0, (float)h, z, 1, colour, 0, 1}};
  void *data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, 0, &data), SYS_GFX_OK);
  memcpy(data, quad, sizeof quad);
  ASSERT_EQ(vb->Unlock(), SYS_GFX_OK);
  ASSERT_EQ(d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), SYS_GFX_OK);
  EXPECT_EQ(d->Draw(SYS_GFX_TRIANGLELIST, 0, 2), SYS_GFX_OK);
}

// Without samples the picture goes from the back buffer to the window in one copy, and reads
// as shown until the next frame draws. A depth clear that would change nothing is left out,
// never one that would. With samples the picture is resolved first and reads the same.
void PresentsReadsAndClearsDepth(GLDeviceOnWindow &g, int w, int h) {
  SysGfxDevice *d = g.device;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Reset(OnWindow(g.window, w, h, SYS_GFX_X8R8G8B8)), SYS_GFX_OK);
  ASSERT_EQ(d->SetViewport({0, 0, w, h, 0.0f, 1.0f}), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 15), SYS_GFX_OK);
  auto centre = [&](const std::vector<uint32_t> &px) { return px.empty() ? 0u : px[(size_t)(h / 2) * w + w / 2]; };
  ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF112233u, 1.0f, 0), SYS_GFX_OK);
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  EXPECT_EQ(centre(Shown(d, w, h)), 0xFF112233u);
  EXPECT_EQ(centre(Shown(d, w, h)), 0xFF112233u) << "read twice";
  // Once the next frame draws, the read gives the picture shown (drawn straight into the
  // window, it was copied off) or fails (the back buffer holds the frame being drawn), never
  // the frame half drawn.
  ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF445566u, 1.0f, 0), SYS_GFX_OK);
  SysGfxSurface *grab = nullptr;
  ASSERT_EQ(d->CreateSystemSurface(w, h, SYS_GFX_A8R8G8B8, &grab), SYS_GFX_OK);
  const int read = d->ReadFrontBuffer(grab);
  if (read == SYS_GFX_OK) {
    const uint32_t *px = static_cast<const uint32_t *>(grab->Pixels(nullptr));
    EXPECT_EQ(px[(size_t)(h / 2) * w + w / 2] | 0xFF000000u, 0xFF112233u);
  } else {
    EXPECT_EQ(read, SYS_GFX_FAIL);
  }
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  EXPECT_EQ(centre(Shown(d, w, h)), 0xFF445566u);

  SysGfxSurface *depth = nullptr;
  ASSERT_EQ(d->CreateDepthSurface(w, h, SYS_GFX_D24X8, 0, 0, &depth), SYS_GFX_OK);
  ASSERT_EQ(d->SetDepthSurface(depth), SYS_GFX_OK);
  SysGfxBuffer *vb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(6 * 28, SYS_GFX_BUFFER_WRITEONLY, &vb), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexProgram(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetPixelProgram(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexFormat(SYS_GFX_VF_XYZRHW | SYS_GFX_VF_DIFFUSE | SYS_GFX_VF_TEX1), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLOROP, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_BLENDENABLE, 0), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ZWRITE, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ZFUNC, 2), SYS_GFX_OK);  // less
  struct Step {
    const char *what;
    float clears[2];  // the depth cleared to before the quad, in order (below 0: none)
    float quadZ;
    uint32_t colour;
    uint32_t shown;  // the centre after the quad
  } steps[] = {
      {"a quad in front of the far end", {1.0f, -1.0f}, 0.3f, 0xFFFF0000u, 0xFFFF0000u},
      {"cleared again after depth was written", {1.0f, -1.0f}, 0.6f, 0xFF00FF00u, 0xFF00FF00u},
      {"behind the written depth", {-1.0f, -1.0f}, 0.9f, 0xFF0000FFu, 0xFF00FF00u},
      {"the same clear twice", {1.0f, 1.0f}, 0.9f, 0xFF0000FFu, 0xFF0000FFu},
      {"a clear to a nearer value after one to the far end", {1.0f, 0.5f}, 0.7f, 0xFFFFFF00u, 0xFF0000FFu},
      {"in front of the nearer value", {-1.0f, -1.0f}, 0.4f, 0xFF00FFFFu, 0xFF00FFFFu},
  };
  ASSERT_EQ(d->BeginScene(), SYS_GFX_OK);
  ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET | SYS_GFX_CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), SYS_GFX_OK);
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    for (float z : s.clears) {
      if (z >= 0.0f) {
        ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_ZBUFFER, 0, z, 0), SYS_GFX_OK);
      }
    }
    DepthQuad(d, vb, w, h, s.quadZ, s.colour);
    ASSERT_EQ(d->EndScene(), SYS_GFX_OK);
    ASSERT_EQ(d->Present(), SYS_GFX_OK);
    const uint32_t shown = centre(Shown(d, w, h));
    EXPECT_EQ(shown, s.shown) << std::hex << shown;
    ASSERT_EQ(d->BeginScene(), SYS_GFX_OK);
  }
  ASSERT_EQ(d->EndScene(), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetDepthSurface(nullptr), SYS_GFX_OK);
  EXPECT_EQ(depth->Release(), 0);
  EXPECT_EQ(vb->Release(), 0);

  // Four samples where the implementation has them: resolved into a picture of its own, which
  // reads as shown while the next frame is drawn.
  if (g.gl->CheckMultisample(0, SYS_GFX_DEVICE_HARDWARE, SYS_GFX_X8R8G8B8, true, 4, nullptr) == SYS_GFX_OK) {
    SysGfxPresent p = OnWindow(g.window, w, h, SYS_GFX_X8R8G8B8);
    p.multisampleType = 4;
    ASSERT_EQ(d->Reset(p), SYS_GFX_OK);
    ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF336699u, 1.0f, 0), SYS_GFX_OK);
    ASSERT_EQ(d->Present(), SYS_GFX_OK);
    ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0), SYS_GFX_OK);
    EXPECT_EQ(centre(Shown(d, w, h)), 0xFF336699u);
    ASSERT_EQ(d->Reset(OnWindow(g.window, w, h, SYS_GFX_X8R8G8B8)), SYS_GFX_OK);
  }
  EXPECT_EQ(grab->Release(), 0);
}

// One frame touching every place where rows are counted: a clear of a rectangle, a viewport
// off the corner with a triangle in its top-left quarter, two triangles of both windings with
// clockwise ones culled, depth, and a copy from memory with distinct top and bottom rows.
// With a texture target, the frame draws into it halfway (with the depth surface given) and
// comes back to the back buffer. The picture shown is returned (empty when it cannot be read).
std::vector<uint32_t> StraightTestFrame(SysGfxDevice *d, int w, int h, int depthFormat, SysGfxSurface *texTarget) {
  std::vector<uint32_t> none;
  SysGfxSurface *depth = nullptr, *back = nullptr, *copy = nullptr;
  SysGfxBuffer *vb = nullptr;
  SysGfxProgram *vp = nullptr, *pp = nullptr;
  SysGfxDeclaration *decl = nullptr;
  if (d->CreateDepthSurface(w, h, depthFormat, 0, 0, &depth) != SYS_GFX_OK || d->GetBackBuffer(&back) != SYS_GFX_OK ||
      d->SetRenderTarget(0, back) != SYS_GFX_OK || d->SetDepthSurface(depth) != SYS_GFX_OK) {
    ADD_FAILURE() << "no depth surface of format " << depthFormat;
    return none;
  }
  const char vs[] = "void main() { gl_Position = vec4(inPosition.xyz, 1.0); zekColour0 = c[3]; zekFog = 1.0; }\n";
  const char ps[] = "void main() { zekOutput(zekColour0); }\n";
  char log[512];
  EXPECT_EQ(d->CreateProgram(SYS_GFX_PROGRAM_VERTEX, vs, (int)strlen(vs), log, sizeof log, &vp), SYS_GFX_OK) << log;
  EXPECT_EQ(d->CreateProgram(SYS_GFX_PROGRAM_PIXEL, ps, (int)strlen(ps), log, sizeof log, &pp), SYS_GFX_OK) << log;
  const SysGfxVertexElement position = {0, SYS_GFX_DECL_FLOAT3, SYS_GFX_USAGE_POSITION, 0};
  EXPECT_EQ(d->CreateDeclaration(&position, 1, &decl), SYS_GFX_OK);
  // Clip space, y up: the viewport's top-left quarter; low on the left, a triangle wound one
  // way and one wound the other; low on the right, a near quad and a far one drawn after it,
  // reaching higher.
  const float tris[][3][3] = {
      {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, 0, 0.5f}},
      {{-0.9f, -0.2f, 0.5f}, {-0.5f, -0.2f, 0.5f}, {-0.7f, -0.8f, 0.5f}},
      {{-0.4f, -0.2f, 0.5f}, {-0.2f, -0.8f, 0.5f}, {0, -0.2f, 0.5f}},
      {{0.2f, -0.6f, 0.3f}, {1, -0.6f, 0.3f}, {0.2f, -1, 0.3f}},
      {{1, -0.6f, 0.3f}, {1, -1, 0.3f}, {0.2f, -1, 0.3f}},
      {{0.6f, -0.4f, 0.6f}, {1, -0.4f, 0.6f}, {0.6f, -1, 0.6f}},
      {{1, -0.4f, 0.6f}, {1, -1, 0.6f}, {0.6f, -1, 0.6f}},
  };
  EXPECT_EQ(d->CreateVertexBuffer(sizeof tris, SYS_GFX_BUFFER_WRITEONLY, &vb), SYS_GFX_OK);
  void *data = nullptr;
  if (!vp || !pp || !decl || !vb || vb->Lock(0, 0, 0, &data) != SYS_GFX_OK) return none;
  memcpy(data, tris, sizeof tris);
  EXPECT_EQ(vb->Unlock(), SYS_GFX_OK);
  auto draw = [&](int first, int count, uint32_t colour) {
    const float c[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, 1};
    EXPECT_EQ(d->SetVertexConstants(3, c, 1), SYS_GFX_OK);
    EXPECT_EQ(d->Draw(SYS_GFX_TRIANGLELIST, first * 3, count), SYS_GFX_OK);
  };
  EXPECT_EQ(d->BeginScene(), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 15), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_BLENDENABLE, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHATEST, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 1), SYS_GFX_OK);
  EXPECT_EQ(d->SetDeclaration(decl), SYS_GFX_OK);
  EXPECT_EQ(d->SetVertexProgram(vp), SYS_GFX_OK);
  EXPECT_EQ(d->SetPixelProgram(pp), SYS_GFX_OK);
  EXPECT_EQ(d->SetStreamSource(0, vb, 0, 12), SYS_GFX_OK);
  EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET | SYS_GFX_CLEAR_ZBUFFER, 0xFF101010u, 1.0f, 0), SYS_GFX_OK);
  const SysGfxRect rect = {4, 2, 20, 10};
  EXPECT_EQ(d->Clear(1, &rect, SYS_GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetViewport({w / 2, h / 4, w / 2 - 4, h / 2, 0.0f, 1.0f}), SYS_GFX_OK);  // 32, 12, 28 x 24 at 64 x 48
  draw(0, 1, 0xFFFF0000u);
  if (texTarget) {
    // The frame goes into a texture target and back, with the screen's depth surface there.
    EXPECT_EQ(d->SetRenderTarget(0, texTarget), SYS_GFX_OK);
    EXPECT_EQ(d->SetDepthSurface(depth), SYS_GFX_OK);
    EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET | SYS_GFX_CLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0), SYS_GFX_OK);
    EXPECT_EQ(d->SetRenderTarget(0, back), SYS_GFX_OK);
    EXPECT_EQ(d->SetDepthSurface(depth), SYS_GFX_OK);
  }
  EXPECT_EQ(d->SetViewport({0, 0, w, h, 0.0f, 1.0f}), SYS_GFX_OK);
  EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_ZBUFFER, 0, 1.0f, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 2), SYS_GFX_OK);
  draw(1, 2, 0xFFFFFF00u);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 1), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 1), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_ZWRITE, 1), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_ZFUNC, 2), SYS_GFX_OK);
  draw(3, 2, 0xFF00FF00u);
  draw(5, 2, 0xFFFF00FFu);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 0), SYS_GFX_OK);
  EXPECT_EQ(d->EndScene(), SYS_GFX_OK);
  // Two rows of two: white over black.
  if (d->CreateSystemSurface(2, 2, SYS_GFX_A8R8G8B8, &copy) == SYS_GFX_OK) {
    uint32_t *px = static_cast<uint32_t *>(copy->Pixels(nullptr));
    px[0] = px[1] = 0xFFFFFFFFu;
    px[2] = px[3] = 0xFF000000u;
    EXPECT_EQ(d->UpdateSurface(copy, nullptr, back, w - 6, 1), SYS_GFX_OK);
    copy->Release();
  }
  EXPECT_EQ(d->Present(), SYS_GFX_OK);
  std::vector<uint32_t> shown = Shown(d, w, h);
  EXPECT_EQ(d->SetDepthSurface(nullptr), SYS_GFX_OK);
  EXPECT_EQ(d->SetDeclaration(nullptr), SYS_GFX_OK);
  EXPECT_EQ(d->SetVertexProgram(nullptr), SYS_GFX_OK);
  EXPECT_EQ(d->SetPixelProgram(nullptr), SYS_GFX_OK);
  EXPECT_EQ(d->SetStreamSource(0, nullptr, 0, 0), SYS_GFX_OK);
  vb->Release();
  decl->Release();
  vp->Release();
  pp->Release();
  back->Release();
  EXPECT_EQ(depth->Release(), 0);
  return shown;
}

// Where the window can hold the back buffer, the frame is drawn straight into it and shows
// the same picture as drawn off-screen and copied over: a depth surface the window cannot
// hold keeps the frame off-screen from the start, the window's depth surface used on a
// texture target moves it off-screen halfway. A picture shown while KeepPictures is off is
// not readable there, and is again once keeping is back.
void DrawsStraightIntoTheWindowAsOffScreen(GLDeviceOnWindow &g, int w, int h) {
  SysGfxDevice *d = g.device;
  ASSERT_NE(d, nullptr);
  const SysGfxPresent p = OnWindow(g.window, w, h, SYS_GFX_X8R8G8B8);
  // Which depth format the window holds shows in what an unkept picture reads.
  auto straightWith = [&](int format) {
    SysGfxSurface *depth = nullptr, *grab = nullptr;
    EXPECT_EQ(d->Reset(p), SYS_GFX_OK);
    if (d->CreateDepthSurface(w, h, format, 0, 0, &depth) != SYS_GFX_OK) return false;
    EXPECT_EQ(d->SetDepthSurface(depth), SYS_GFX_OK);
    EXPECT_EQ(d->KeepPictures(false), SYS_GFX_OK);
    EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), SYS_GFX_OK);
    EXPECT_EQ(d->Present(), SYS_GFX_OK);
    EXPECT_EQ(d->CreateSystemSurface(w, h, SYS_GFX_A8R8G8B8, &grab), SYS_GFX_OK);
    const bool straight = d->ReadFrontBuffer(grab) == SYS_GFX_FAIL;
    EXPECT_EQ(d->KeepPictures(true), SYS_GFX_OK);
    // Kept again: the next picture reads.
    EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), SYS_GFX_OK);
    EXPECT_EQ(d->Present(), SYS_GFX_OK);
    EXPECT_EQ(d->ReadFrontBuffer(grab), SYS_GFX_OK);
    EXPECT_EQ(static_cast<const uint32_t *>(grab->Pixels(nullptr))[0] | 0xFF000000u, 0xFF00FF00u);
    EXPECT_EQ(d->SetDepthSurface(nullptr), SYS_GFX_OK);
    EXPECT_EQ(grab->Release(), 0);
    EXPECT_EQ(depth->Release(), 0);
    return straight;
  };
  int held = 0, notHeld = 0;
  for (int format : {SYS_GFX_D32, SYS_GFX_D24X8, SYS_GFX_D16}) {
    const bool straight = straightWith(format);
    if (straight && !held) held = format;
    if (!straight && !notHeld) notHeld = format;
  }
  if (!held || !notHeld) {
    // Nothing to compare here: every depth format goes one way on this display.
    fprintf(stderr, "the window holds %s depth format\n", held ? "every" : "no");
    EXPECT_EQ(d->Reset(p), SYS_GFX_OK);
    return;
  }

  ASSERT_EQ(d->Reset(p), SYS_GFX_OK);
  const std::vector<uint32_t> offScreen = StraightTestFrame(d, w, h, notHeld, nullptr);
  ASSERT_EQ(offScreen.size(), (size_t)w * h);
  auto at = [&](const std::vector<uint32_t> &px, int x, int y) { return px[(size_t)y * w + x]; };
  // The picture the right way up: the cleared rectangle top left, the viewport's triangle in
  // its top-left corner, the copy's white row above its black one, and only the right-hand
  // winding of the two drawn; the near quad in front of the far one.
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  const struct {
    int x, y;
    uint32_t colour;
  } expected[] = {
      {5, 3, 0xFF0000FFu},   {5, 45, 0xFF101010u},  {34, 13, 0xFFFF0000u}, {34, 34, 0xFF101010u},
      {59, 1, 0xFFFFFFFFu},  {59, 2, 0xFF000000u},  {44, 44, 0xFF00FF00u}, {57, 44, 0xFF00FF00u},
      {57, 35, 0xFFFF00FFu}, {44, 35, 0xFF101010u},
  };
  for (const auto &e : expected) EXPECT_EQ(at(offScreen, e.x, e.y), e.colour) << e.x << ", " << e.y << std::hex << " " << at(offScreen, e.x, e.y);
  const uint32_t left = at(offScreen, 9, 33), right = at(offScreen, 25, 33);
  EXPECT_TRUE((left == 0xFFFFFF00u) != (right == 0xFFFFFF00u)) << std::hex << left << " " << right;

  ASSERT_EQ(d->Reset(p), SYS_GFX_OK);
  const std::vector<uint32_t> straight = StraightTestFrame(d, w, h, held, nullptr);
  EXPECT_TRUE(straight == offScreen) << "drawn straight into the window";
  // A frame that only draws over part of the window shows the rest of the picture before.
  SysGfxSurface *dot = nullptr, *back = nullptr;
  ASSERT_EQ(d->CreateSystemSurface(1, 1, SYS_GFX_A8R8G8B8, &dot), SYS_GFX_OK);
  static_cast<uint32_t *>(dot->Pixels(nullptr))[0] = 0xFF00FFFFu;
  ASSERT_EQ(d->GetBackBuffer(&back), SYS_GFX_OK);
  ASSERT_EQ(d->UpdateSurface(dot, nullptr, back, 0, 0), SYS_GFX_OK);
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  std::vector<uint32_t> drawnOver = offScreen;
  drawnOver[0] = 0xFF00FFFFu;
  EXPECT_TRUE(Shown(d, w, h) == drawnOver) << "drawn over in part";
  back->Release();
  dot->Release();

  SysGfxTexture *texture = nullptr;
  SysGfxSurface *texTarget = nullptr;
  ASSERT_EQ(d->Reset(p), SYS_GFX_OK);
  ASSERT_EQ(d->CreateTexture(SYS_GFX_RESOURCE_TEXTURE, 16, 16, 1, SYS_GFX_X8R8G8B8, SYS_GFX_USAGE_RENDER_TARGET,
                             SYS_GFX_POOL_DEFAULT, &texture),
            SYS_GFX_OK);
  ASSERT_EQ(texture->GetTargetSurface(0, &texTarget), SYS_GFX_OK);
  const std::vector<uint32_t> halfway = StraightTestFrame(d, w, h, held, texTarget);
  EXPECT_TRUE(halfway == offScreen) << "moved off the window halfway";
  // And the frames after stay off-screen: a picture reads after its frame even unkept.
  EXPECT_EQ(d->KeepPictures(false), SYS_GFX_OK);
  EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), SYS_GFX_OK);
  EXPECT_EQ(d->Present(), SYS_GFX_OK);
  EXPECT_EQ(Shown(d, w, h).size(), (size_t)w * h);
  EXPECT_EQ(d->KeepPictures(true), SYS_GFX_OK);
  EXPECT_EQ(texTarget->Release(), 0);
  EXPECT_EQ(texture->Release(), 0);
  EXPECT_EQ(d->Reset(p), SYS_GFX_OK);
}

// A back buffer with alpha on a window without: drawn straight until a blend reads the
// destination's alpha, which the window does not keep; from then on off-screen, where it is
// kept. Here the cleared alpha of 0 lets green through onto red.
void LeavesTheWindowForDestinationAlpha(GLDeviceOnWindow &g, int w, int h) {
  SysGfxDevice *d = g.device;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Reset(OnWindow(g.window, w, h, SYS_GFX_A8R8G8B8)), SYS_GFX_OK);
  SysGfxSurface *grab = nullptr;
  SysGfxBuffer *vb = nullptr;
  ASSERT_EQ(d->CreateSystemSurface(w, h, SYS_GFX_A8R8G8B8, &grab), SYS_GFX_OK);
  ASSERT_EQ(d->CreateVertexBuffer(6 * 28, SYS_GFX_BUFFER_WRITEONLY, &vb), SYS_GFX_OK);
  ASSERT_EQ(d->SetViewport({0, 0, w, h, 0.0f, 1.0f}), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexProgram(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetPixelProgram(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetDeclaration(nullptr), SYS_GFX_OK);
  ASSERT_EQ(d->SetVertexFormat(SYS_GFX_VF_XYZRHW | SYS_GFX_VF_DIFFUSE | SYS_GFX_VF_TEX1), SYS_GFX_OK);
  ASSERT_EQ(d->SetStageState(0, SYS_GFX_TSS_COLOROP, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_CULLMODE, 1), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ZENABLE, 0), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_ALPHATEST, 0), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 15), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_SRCBLEND, 8), SYS_GFX_OK);  // inverse destination alpha
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_DESTBLEND, 2), SYS_GFX_OK);
  ASSERT_EQ(d->KeepPictures(false), SYS_GFX_OK);
  auto frame = [&](bool blend) {
    EXPECT_EQ(d->BeginScene(), SYS_GFX_OK);
    EXPECT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0x00FF0000u, 1.0f, 0), SYS_GFX_OK);
    EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_BLENDENABLE, blend ? 1 : 0), SYS_GFX_OK);
    if (blend) DepthQuad(d, vb, w, h, 0.5f, 0xFF00FF00u);
    EXPECT_EQ(d->EndScene(), SYS_GFX_OK);
    EXPECT_EQ(d->Present(), SYS_GFX_OK);
  };
  frame(false);
  if (d->ReadFrontBuffer(grab) == SYS_GFX_OK) {
    fprintf(stderr, "the window does not hold an A8R8G8B8 back buffer here\n");
  } else {
    frame(true);
    EXPECT_EQ(d->ReadFrontBuffer(grab), SYS_GFX_OK) << "off the window from the blend on";
    frame(true);
    EXPECT_EQ(d->ReadFrontBuffer(grab), SYS_GFX_OK);
    const uint32_t centre = static_cast<const uint32_t *>(grab->Pixels(nullptr))[(size_t)(h / 2) * w + w / 2] | 0xFF000000u;
    EXPECT_EQ(centre, 0xFFFFFF00u) << std::hex << centre;
  }
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_BLENDENABLE, 0), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_SRCBLEND, 2), SYS_GFX_OK);
  EXPECT_EQ(d->SetRenderState(SYS_GFX_RS_DESTBLEND, 1), SYS_GFX_OK);
  EXPECT_EQ(d->SetStreamSource(0, nullptr, 0, 0), SYS_GFX_OK);
  EXPECT_EQ(vb->Release(), 0);
  EXPECT_EQ(grab->Release(), 0);
  EXPECT_EQ(d->Reset(OnWindow(g.window, w, h, SYS_GFX_X8R8G8B8)), SYS_GFX_OK);
}

// Another mode of the same device, as the display options ask for: the window takes the back
// buffer's new size, and a multisampled back buffer (where the driver has four samples) is
// resolved into what is shown.
void ResetResizesTheWindowAndResolvesSamples(GLDeviceOnWindow &g, int w, int h) {
  ASSERT_NE(g.device, nullptr);
  SysGfxDevice *d = g.device;
  const bool four =
      g.gl->CheckMultisample(0, SYS_GFX_DEVICE_HARDWARE, SYS_GFX_X8R8G8B8, false, 4, nullptr) == SYS_GFX_OK;
  const int bigW = w + 32, bigH = h + 20;
  SysGfxPresent p = OnWindow(g.window, bigW, bigH, SYS_GFX_X8R8G8B8);
  if (four) p.multisampleType = 4;
  ASSERT_EQ(d->Reset(p), SYS_GFX_OK);
  SysRect r;
  ASSERT_TRUE(Sys_WindowRect(g.window, &r));
  EXPECT_EQ(r.right - r.left, bigW);
  EXPECT_EQ(r.bottom - r.top, bigH);
  ASSERT_EQ(d->SetViewport({0, 0, bigW, bigH, 0.0f, 1.0f}), SYS_GFX_OK);
  ASSERT_EQ(d->SetRenderState(SYS_GFX_RS_COLORWRITE, 15), SYS_GFX_OK);
  ASSERT_EQ(d->Clear(0, nullptr, SYS_GFX_CLEAR_TARGET, 0xFF204060u, 1.0f, 0), SYS_GFX_OK);
  ASSERT_EQ(d->Present(), SYS_GFX_OK);
  const std::vector<uint32_t> px = Shown(d, bigW, bigH);
  ASSERT_EQ(px.size(), (size_t)bigW * bigH);
  EXPECT_EQ(px.front(), 0xFF204060u) << std::hex << px.front();
  EXPECT_EQ(px.back(), 0xFF204060u) << std::hex << px.back();
  // And back: the window shrinks again.
  ASSERT_EQ(d->Reset(OnWindow(g.window, w, h, SYS_GFX_X8R8G8B8)), SYS_GFX_OK);
  ASSERT_TRUE(Sys_WindowRect(g.window, &r));
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
}

XVFB_SCENARIO(GLDevice) {
  GLDeviceOnWindow g(64, 48, SYS_GFX_X8R8G8B8);
  ContextAdapterAndOcclusion(g);
  ClearsReadBackExactly(g, 64, 48);
  DrawsWithFixedAndOwnPrograms(g, 64, 48);
  PresentsReadsAndClearsDepth(g, 64, 48);
  DrawsStraightIntoTheWindowAsOffScreen(g, 64, 48);
  LeavesTheWindowForDestinationAlpha(g, 64, 48);
  ResetResizesTheWindowAndResolvesSamples(g, 64, 48);
}

}  // namespace
