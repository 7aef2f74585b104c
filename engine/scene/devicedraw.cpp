// Immediate drawing on the device: coloured lines in screen and world space, boxes and axes,
// runs of vertices with one texture (polygons and text), the debug lines of a section, and the
// hardware buffers of polygons and fonts, which go with the device's default pool.
#include <cstring>

#include "engine/scene/devicerenderer.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/font.h"
#include "engine/scene/mesh.h"
#include "engine/scene/polygon.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/transform.h"
#include "engine/scene/view.h"

namespace {

// A PAIR_ value holds the source blend factor in its low half and the destination factor in its
// high half: 0x10002 goes with the source 2 and destination 1 that InitDeviceState sets as
// defaults.
enum : uint32_t {
  // Compared by exact value, so this one number is not available as a plain line colour for a
  // whole batch.
  COLOUR_FROM_RECORDS = 0x18273645,  // line colour argument: each record brings its own two colours
  DRAW_DEPTH_TEST = 0x100,           // DrawVertices: keep the depth test
  DRAW_BLEND_ALPHA = 0x20,
  DRAW_SPECULAR = 0x40,
  DRAW_ADDITIVE = 0x80000,
  STAGE_ALPHA_TEST = 0x80,
  STAGE_CLAMP_U = 0x400,
  STAGE_CLAMP_V = 0x800,
  FLAGS_GOURAUD = 0x100,
  FLAGS_SPECULAR_GOURAUD = 0x500,
  FLAGS_ALPHA_TEST = 0x1,
  FLAGS_BLEND = 0x800,
  PAIR_ONE_ZERO = 0x10002,
  PAIR_ALPHA_INVALPHA = 0x60005,
  PAIR_ALPHA_ONE = 0x20005,
  PAIR_INVALPHA_ALPHA = 0x50006,
  FVF_SCREEN_LINE = SYS_GFX_VF_XYZRHW | SYS_GFX_VF_DIFFUSE | SYS_GFX_VF_TEX1,
  FVF_WORLD_LINE = SYS_GFX_VF_XYZ | SYS_GFX_VF_DIFFUSE,
};

enum {
  // Each line takes two vertices, so the vertex counts must stay at twice the batch sizes. The
  // buffers are created from the former and the fill loops write 2 * n vertices, which would run
  // past the end if only a batch size grew.
  SCREEN_LINE_BATCH = 32,
  SCREEN_LINE_VERTICES = 64,
  WORLD_LINE_BATCH = 512,
  WORLD_LINE_VERTICES = 1024,
  LINE_RECORD_FLOATS = 8,  // two points and two colours
};

// The layout must match FVF_WORLD_LINE: 12 bytes of position followed by 4 bytes of colour. Its
// size is also the stride given to the device.
struct LineVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(LineVertex) == 16, "world line vertex");

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The twelve edges of a box over its corners in the bounds' order: the bottom face, the top
// face, then the four uprights.
const uint16_t kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// Line records are float arrays whose last two slots carry raw colour bits. Copying the bytes
// keeps the pattern, where a conversion from float to integer would change it.
uint32_t ColourBits(const float *f) {
  uint32_t u;
  memcpy(&u, f, sizeof u);
  return u;
}

}  // namespace

// Binds a buffer of the immediate drawing with a fixed vertex layout and no programs.
static void BindFixedStream(DeviceRenderer *r, SysGfxBuffer *buffer, int stride, uint32_t layout) {
  SysGfxDevice *d = r->device;
  if (r->boundVertexProgram) r->Result(d->SetVertexProgram(nullptr));
  if (r->boundPixelProgram) r->Result(d->SetPixelProgram(nullptr));
  r->boundVertexProgram = r->boundPixelProgram = nullptr;
  // The format is set again even when it matches if a declaration is bound, because format and
  // declaration replace each other on the device. The cached members are updated together so that
  // they keep describing what is bound.
  if (r->boundVertexFormat != layout || r->boundDeclaration) {
    r->Result(d->SetVertexFormat(layout));
    r->boundVertexFormat = layout;
    r->boundDeclaration = nullptr;
  }
  r->streamCache[0] = buffer;
  r->Result(d->SetStreamSource(0, buffer, 0, stride));
}

static SysGfxBuffer *MakeBuffer(DeviceRenderer *r, SysGfxBuffer **slot, uint32_t bytes, bool indices) {
  // An existing buffer is returned without looking at its size, so all users of one slot must ask
  // for the same number of bytes, as DrawWorldLines and DrawPointLines do for worldLineBuffer. A
  // failed creation leaves the slot null, and the next draw tries again.
  if (*slot || !r->device) return *slot;
  const uint32_t usage = SYS_GFX_BUFFER_DYNAMIC | SYS_GFX_BUFFER_WRITEONLY;
  SysGfxBuffer *b = nullptr;
  const int result = indices ? r->device->CreateIndexBuffer(bytes, usage, &b) : r->device->CreateVertexBuffer(bytes, usage, &b);
  if (r->Result(result) != SYS_GFX_OK) return nullptr;
  *slot = b;
  return b;
}

// The view's transforms for the fixed layout (none: the view last made current).
static void SetViewTransforms(DeviceRenderer *r, View *view) {
  // If there is no current view either, view and projection become identity and the points are
  // taken directly as clip space coordinates.
  if (!view) view = r->currentView;
  r->SetTransform(TRANSFORM_WORLD, kIdentity);
  r->SetTransform(TRANSFORM_VIEW, view ? view->transform.matrix : kIdentity);
  r->SetTransform(TRANSFORM_PROJECTION, view ? view->projection.m : kIdentity);
}

static void ClippingOn(DeviceRenderer *r) {
  r->clipping = 1;
  r->SetRenderState(SYS_GFX_RS_CLIPPING, 1);
}

// Draws vertices starting at first, either as a list of separate triangles or, when fanTriangles
// is not zero, as one fan of that many triangles. The stage, sampler and blend state is set up
// first, then the shader and geometry are bound for the draw.
void DeviceRenderer::DrawVertices(VertexBuffer *buffer, int first, int count, Shader *shader, Texture *texture,
                                  uint32_t drawFlags, uint32_t stageFlags, int alphaRef, int fanTriangles) {
  if (!buffer || !device) return;
  const bool depthOff = !(drawFlags & DRAW_DEPTH_TEST);
  uint32_t renderFlags, pair;
  if (texture) {
    // Leaves before the depth test is switched off, so this early return has nothing to restore.
    if (!MakeResident(texture)) return;
    if (depthOff) SetRenderState(SYS_GFX_RS_ZENABLE, 0);
    stages[0].SetColorMode(4);
    samplers[0].SetTexture(texture);
    samplers[0].SetAddressU((stageFlags & STAGE_CLAMP_U) ? SAMPLER_CLAMP : SAMPLER_WRAP);
    samplers[0].SetAddressV((stageFlags & STAGE_CLAMP_V) ? SAMPLER_CLAMP : SAMPLER_WRAP);
    renderFlags = (drawFlags & DRAW_SPECULAR) ? FLAGS_SPECULAR_GOURAUD : FLAGS_GOURAUD;
    if (stageFlags & STAGE_ALPHA_TEST) {
      stages[0].SetAlphaMode(3);
      renderFlags |= FLAGS_ALPHA_TEST;
    }
    pair = (drawFlags & DRAW_ADDITIVE) ? PAIR_ALPHA_ONE : PAIR_ALPHA_INVALPHA;
  } else {
    if (depthOff) SetRenderState(SYS_GFX_RS_ZENABLE, 0);
    stages[0].DisableColor();
    renderFlags = FLAGS_GOURAUD;
    pair = PAIR_INVALPHA_ALPHA;
  }
  // The pair chosen above takes effect only with this flag. DRAW_ADDITIVE without DRAW_BLEND_ALPHA
  // therefore still draws opaque, with the one-zero pair.
  if (drawFlags & DRAW_BLEND_ALPHA) {
    stages[0].SetAlphaMode(2);
    renderFlags |= FLAGS_BLEND;
  } else {
    pair = PAIR_ONE_ZERO;
  }
  SetRenderFlags(renderFlags, pair, alphaRef);
  stages[1].DisableColor();
  BindShaderPass(nullptr, shader, 0, 0);
  BindSectionGeometry(nullptr, currentView, buffer, shader, 0);
  const int primitive = fanTriangles ? SYS_GFX_TRIANGLEFAN : SYS_GFX_TRIANGLELIST;
  // A fan ignores count: a quad of four vertices is drawn with fanTriangles 2. A list needs three
  // vertices per triangle, so count 6 gives 2 triangles and count 7 also gives 2, the odd vertex
  // being dropped.
  const int primitives = fanTriangles ? fanTriangles : count / 3;
  if (primitives > 0 && Result(device->Draw(primitive, first, primitives)) == SYS_GFX_OK) {
    drawCount++;
    primitiveCount += primitives;
  }
  // Goes back to the renderer's own setting in zEnable, not to whatever the device held before the
  // call.
  if (depthOff) SetRenderState(SYS_GFX_RS_ZENABLE, (uint32_t)zEnable);
}

void DeviceRenderer::DrawScreenLines(void *, const float *lines, uint32_t colour, int count) {
  // Logged ahead of the device check, so lines reach the log even when nothing can be drawn.
  if (drawLog) DrawLogLines(lines, LINE_RECORD_FLOATS, count, colour);
  if (!device || !lines || count <= 0) return;
  BeginScene(0);
  SetRenderState(SYS_GFX_RS_ZENABLE, 0);
  stages[0].DisableColor();
  SetRenderFlags(FLAGS_GOURAUD, 0, 0);
  ClippingOn(this);
  SetTransform(TRANSFORM_WORLD, kIdentity);
  SysGfxBuffer *b = MakeBuffer(this, &screenLineBuffer, SCREEN_LINE_VERTICES * sizeof(ScreenVertex), false);
  if (b) {
    BindFixedStream(this, b, (int)sizeof(ScreenVertex), FVF_SCREEN_LINE);
    for (int done = 0; done < count;) {
      // Larger counts are split to fit the buffer: 70 lines go out as 32, 32 and 6. Each lock
      // discards the previous contents, so each batch starts again at vertex 0.
      const int n = count - done < SCREEN_LINE_BATCH ? count - done : SCREEN_LINE_BATCH;
      void *data = nullptr;
      // A failed lock leaves the loop but not the method, because the depth test must still be
      // restored and the scene ended below.
      if (Result(b->Lock(0, (uint32_t)(2 * n) * sizeof(ScreenVertex), SYS_GFX_LOCK_DISCARD, &data)) != SYS_GFX_OK ||
          !data)
        break;
      ScreenVertex *v = static_cast<ScreenVertex *>(data);
      for (int i = 0; i < n; i++) {
        const float *rec = lines + (size_t)(done + i) * LINE_RECORD_FLOATS;
        const uint32_t c0 = colour == COLOUR_FROM_RECORDS ? ColourBits(rec + 6) : colour;
        const uint32_t c1 = colour == COLOUR_FROM_RECORDS ? ColourBits(rec + 7) : colour;
        // Only x and y of each point are used; the record's z values at 2 and 5 are skipped. The
        // zero texture coordinates fill the pair that FVF_SCREEN_LINE declares.
        v[2 * i] = {rec[0], rec[1], 0.0f, 1.0f, c0, 0.0f, 0.0f};
        v[2 * i + 1] = {rec[3], rec[4], 0.0f, 1.0f, c1, 0.0f, 0.0f};
      }
      Result(b->Unlock());
      if (Result(device->Draw(SYS_GFX_LINELIST, 0, n)) == SYS_GFX_OK) {
        drawCount++;
        primitiveCount += n;
      }
      done += n;
    }
  }
  SetRenderState(SYS_GFX_RS_ZENABLE, (uint32_t)zEnable);
  // BeginScene(0) leaves an open scene as it is, while EndScene(0) closes whichever one is open.
  // The scene is therefore closed on return, and a later draw needs to begin one again.
  EndScene(0);
}

void DeviceRenderer::DrawScreenLine(void *unused, const float *a, const float *b, uint32_t colour) {
  if (!a || !b) return;
  float rec[LINE_RECORD_FLOATS] = {a[0], a[1], a[2], b[0], b[1], b[2], 0.0f, 0.0f};
  // The colour is stored in the record as well as passed along, so a colour equal to
  // COLOUR_FROM_RECORDS still comes out right: the batch code then reads the same value back from
  // here.
  memcpy(&rec[6], &colour, sizeof colour);
  memcpy(&rec[7], &colour, sizeof colour);
  DrawScreenLines(unused, rec, colour, 1);
}

void DeviceRenderer::DrawWorldLines(View *view, void *, const float *lines, uint32_t colour, int count) {
  if (!device || !lines || count <= 0) return;
  BeginScene(0);
  // Must come before SetViewTransforms, which reads the matrices refreshed here. With a null view
  // the current view's matrices are used as they stand.
  if (view) view->UpdateMatrices(VIEW_UPDATE_ALL);
  SetRenderFlags(FLAGS_GOURAUD, 0, 0);
  stages[0].DisableColor();
  ClippingOn(this);
  SetViewTransforms(this, view);
  SysGfxBuffer *b = MakeBuffer(this, &worldLineBuffer, WORLD_LINE_VERTICES * sizeof(LineVertex), false);
  if (b) {
    BindFixedStream(this, b, (int)sizeof(LineVertex), FVF_WORLD_LINE);
    for (int done = 0; done < count;) {
      // 1300 lines go out as batches of 512, 512 and 276.
      const int n = count - done < WORLD_LINE_BATCH ? count - done : WORLD_LINE_BATCH;
      void *data = nullptr;
      if (Result(b->Lock(0, (uint32_t)(2 * n) * sizeof(LineVertex), SYS_GFX_LOCK_DISCARD, &data)) != SYS_GFX_OK || !data)
        break;
      LineVertex *v = static_cast<LineVertex *>(data);
      for (int i = 0; i < n; i++) {
        const float *rec = lines + (size_t)(done + i) * LINE_RECORD_FLOATS;
        const uint32_t c0 = colour == COLOUR_FROM_RECORDS ? ColourBits(rec + 6) : colour;
        const uint32_t c1 = colour == COLOUR_FROM_RECORDS ? ColourBits(rec + 7) : colour;
        v[2 * i] = {rec[0], rec[1], rec[2], c0};
        v[2 * i + 1] = {rec[3], rec[4], rec[5], c1};
      }
      Result(b->Unlock());
      if (Result(device->Draw(SYS_GFX_LINELIST, 0, n)) == SYS_GFX_OK) {
        drawCount++;
        primitiveCount += n;
      }
      done += n;
    }
  }
  EndScene(0);
}

void DeviceRenderer::DrawWorldLine(View *view, void *unused, const float *a, const float *b, uint32_t colour) {
  if (!a || !b) return;
  float rec[LINE_RECORD_FLOATS] = {a[0], a[1], a[2], b[0], b[1], b[2], 0.0f, 0.0f};
  memcpy(&rec[6], &colour, sizeof colour);
  memcpy(&rec[7], &colour, sizeof colour);
  DrawWorldLines(view, unused, rec, colour, 1);
}

// Boxes and axes: points with one colour through the world line buffer.
static bool DrawPointLines(DeviceRenderer *r, const float *points, int pointCount, uint32_t colour, bool box) {
  if (!r->device || !points) return false;
  // Drawn inside the frame's scene; outside one a scene is opened (and left open for the frame).
  r->BeginScene(0);
  r->SetRenderFlags(FLAGS_GOURAUD, 0, 0);
  r->stages[0].DisableColor();
  r->samplers[0].SetTexture(nullptr);
  r->samplers[1].SetTexture(nullptr);
  r->stages[1].DisableColor();
  // Shares the buffer of DrawWorldLines; the 8 or 6 points written below fit easily in its 1024
  // vertices.
  SysGfxBuffer *b = MakeBuffer(r, &r->worldLineBuffer, WORLD_LINE_VERTICES * sizeof(LineVertex), false);
  if (!b) return false;
  void *data = nullptr;
  if (r->Result(b->Lock(0, 0, SYS_GFX_LOCK_DISCARD, &data)) != SYS_GFX_OK || !data) return false;
  LineVertex *v = static_cast<LineVertex *>(data);
  for (int i = 0; i < pointCount; i++) v[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2], colour};
  r->Result(b->Unlock());
  ClippingOn(r);
  BindFixedStream(r, b, (int)sizeof(LineVertex), FVF_WORLD_LINE);
  SetViewTransforms(r, nullptr);
  int result;
  if (box) {
    SysGfxBuffer *ib = r->boxIndexBuffer;
    if (!ib && MakeBuffer(r, &r->boxIndexBuffer, sizeof kBoxEdges, true)) {
      ib = r->boxIndexBuffer;
      void *idx = nullptr;
      if (r->Result(ib->Lock(0, 0, 0, &idx)) != SYS_GFX_OK || !idx) return false;
      memcpy(idx, kBoxEdges, sizeof kBoxEdges);
      r->Result(ib->Unlock());
    }
    if (!ib) return false;
    r->boundIndices = ib;
    r->Result(r->device->SetIndices(ib));
    // Eight corners and twelve lines, which use the 24 entries of kBoxEdges two at a time.
    result = r->Result(r->device->DrawIndexed(SYS_GFX_LINELIST, 0, 0, 8, 0, 12));
  } else {
    result = r->Result(r->device->Draw(SYS_GFX_LINELIST, 0, 3));
  }
  if (result == SYS_GFX_OK) {
    r->drawCount++;
    r->primitiveCount += box ? 12 : 3;
  }
  return result == SYS_GFX_OK;
}

// Expects 24 floats: corners 0 to 3 around the bottom face and 4 to 7 around the top, with corner
// i + 4 joined to corner i by an upright.
void DeviceRenderer::DrawBox(void *, const float *corners, uint32_t colour) { DrawPointLines(this, corners, 8, colour, true); }

// Expects 18 floats: six points, taken in pairs as the start and end of three lines.
void DeviceRenderer::DrawAxes(void *, const float *points, uint32_t colour) { DrawPointLines(this, points, 6, colour, false); }

// The instance record carries no debug switches, so a call draws every shape it can: the
// vertex normals (grey, the scale's length), the section's mesh box and three axes of 1.1
// times the bounding radius, in a colour that differs per instance; depth compared less-or-equal.
void DeviceRenderer::DrawMeshDebug(void *scaleSource, void *, Instance *instance, MeshSection *section) {
  if (!device || !section || !section->mesh) return;
  Mesh *mesh = section->mesh;
  const float scale = scaleSource ? *static_cast<const float *>(scaleSource) : 1.0f;
  // The multiplication spreads nearby addresses over the 32 bits and the shift keeps the upper 24
  // as the colour under a full alpha. An address of 1 gives 0x9E3779B1, so the tint is 0xFF9E3779.
  const uint32_t tint = 0xFF000000u | (((uint32_t)(uintptr_t)instance * 2654435761u) >> 8);
  SetRenderState(SYS_GFX_RS_ZFUNC, 4);
  if (section->vertices && section->vertexCount > 0 && !(section->flags & SECTION_STREAM_A)) {
    const int stride = (section->flags & SECTION_BUMP_LAYOUT) ? 88 : 64;
    const uint8_t *base = static_cast<const uint8_t *>(section->vertices);
    float batch[WORLD_LINE_BATCH * LINE_RECORD_FLOATS];
    int n = 0;
    const uint32_t grey = 0xFF808080u;
    for (int i = 0; i < section->vertexCount; i++) {
      // Each vertex starts with three floats of position and three of normal; the stride steps
      // over the rest. In the 64 byte layout vertex 3 starts at byte 192.
      const float *p = reinterpret_cast<const float *>(base + (size_t)i * stride);
      float *rec = batch + (size_t)n * LINE_RECORD_FLOATS;
      for (int k = 0; k < 3; k++) {
        rec[k] = p[k];
        rec[3 + k] = p[k] + p[3 + k] * scale;
      }
      memcpy(&rec[6], &grey, 4);
      memcpy(&rec[7], &grey, 4);
      // Sends the batch when it is full or the last vertex has been added, so no remainder is
      // lost: 1100 vertices give 512, 512 and 76 lines.
      if (++n == WORLD_LINE_BATCH || i + 1 == section->vertexCount) {
        DrawWorldLines(nullptr, nullptr, batch, grey, n);
        n = 0;
      }
    }
  }
  DrawBox(nullptr, &mesh->localCorners[0][0], tint);
  float axes[18];
  const float r = mesh->radius * 1.1f;
  const float *c = mesh->localCentre;
  for (int a = 0; a < 3; a++) {
    for (int k = 0; k < 3; k++) {
      axes[a * 6 + k] = c[k];
      // Only the component matching the axis moves: with a radius of 10 and centre (0, 0, 0), axis
      // 1 runs from the centre to (0, 11, 0).
      axes[a * 6 + 3 + k] = c[k] + (a == k ? r : 0.0f);
    }
  }
  DrawAxes(nullptr, axes, tint);
  // Returns to the depth comparison that InitDeviceState sets.
  SetRenderState(SYS_GFX_RS_ZFUNC, 2);
}

void DeviceRenderer::ReleasePolygonBuffers() { ReleaseAllPolygonBuffers(); }

// PresentFrame calls this before resetting a lost device. The emptied slots make MakeBuffer create
// the line and box buffers again at their next use.
void DeviceRenderer::ReleaseImmediateBuffers() {
  ReleaseAllPolygonBuffers();
  ReleaseAllFontBuffers();
  for (SysGfxBuffer **slot : {&screenLineBuffer, &worldLineBuffer}) {
    if (!*slot) continue;
    // The caches are cleared before the release so that no stale pointer remains, which a new
    // buffer at the same address could otherwise match.
    for (SysGfxBuffer *&cached : streamCache)
      if (cached == *slot) cached = nullptr;
    (*slot)->Release();
    *slot = nullptr;
  }
  if (boxIndexBuffer) {
    if (boundIndices == boxIndexBuffer) boundIndices = nullptr;
    boxIndexBuffer->Release();
    boxIndexBuffer = nullptr;
  }
}
