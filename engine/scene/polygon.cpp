/*
 * Vertices gather in an array in ordinary memory, and Draw passes them to Upload, which copies
 * them into a slice of a dynamic vertex buffer before the renderer draws that slice. A polygon
 * holds at most one such buffer and counts itself in the buffer's useCount, so taking and dropping
 * a buffer must stay paired. Creation enters the polygon in the `polygons` list, and destruction
 * takes it out again. Drawing without a view borrows the device renderer's screen view, which is
 * turned back to the back buffer afterwards if it was left on another target.
 */
#include "engine/scene/polygon.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/vertexbuffer.h"
#include "engine/scene/view.h"

namespace {

const char kWrongType[] = "Wrong vertex type -  should be screen vertex";
const char kOutOfRange[] = "Polygon vertex index out of range";

// The dynamic pool's unit for polygon and text vertices.
enum { POLYGON_POOL_UNIT = 2048, POLYGON_ALPHA_REF = 3 };

// Size 0 marks a type that has no vertices; SetVertexType relies on it to turn such a type down
// before it touches the array.
size_t VertexSize(int type) {
  return type == POLYGON_WORLD ? sizeof(WorldVertex) : type == POLYGON_SCREEN ? sizeof(ScreenVertex) : 0;
}

uint32_t StreamKindOf(int type) { return type == POLYGON_WORLD ? STREAMKIND_WORLD : STREAMKIND_SCREEN; }

void DeletePolygon(void *item) { delete static_cast<Polygon *>(item); }
void ReleasePolygon(void *item) { static_cast<Polygon *>(item)->Release(); }

}  // namespace

Polygon::Polygon()
    : flags(0), vertexType(POLYGON_NO_VERTICES), drawFlags(0), stageFlags(0), capacity(0), count(0), firstVertex(0),
      buffer(nullptr), texture(nullptr), shader(nullptr), vertices(nullptr), cullMode(2) {
  ClearEngineError();
}

Polygon::~Polygon() { Release(); }

int Polygon::SetVertexType(int type, int newCapacity) {
  const size_t size = VertexSize(type);
  if (!size) return 0;
  // The old array is freed before the new one is tried, so no vertices survive this call. If
  // calloc fails, capacity stays 0 and SetVertex can still allocate on demand for a screen
  // polygon.
  free(vertices);
  vertices = nullptr;
  capacity = 0;
  count = 0;
  vertexType = type;
  if (newCapacity > 0) {
    vertices = calloc((size_t)newCapacity, size);
    if (vertices) capacity = newCapacity;
  }
  return 0;
}

int Polygon::SetVertex(int index, float x, float y, float z, float u, float v, uint32_t colour) {
  if (vertexType != POLYGON_SCREEN) {
    SetEngineError(ENGINE_FAILURE, kWrongType);
    return ENGINE_FAILURE;
  }
  if (index < 0 || index > POLYGON_MAX_INDEX) {
    SetEngineError(ENGINE_FAILURE, kOutOfRange);
    return ENGINE_FAILURE;
  }
  // With capacity 4, index 6 makes wanted 7: four vertices are copied, and 4 and 5 read as zero
  // until set, because calloc clears the new array. Within the capacity, skipped indices keep what
  // the array held before, as ClearVertices resets only the count.
  if (index >= count) {
    const int wanted = index + 1;
    if (wanted > capacity) {
      // Exactly the count, holding the vertices so far.
      void *bigger = calloc((size_t)wanted, sizeof(ScreenVertex));
      if (!bigger) {
        SetEngineError(ENGINE_FAILURE, kOutOfRange);
        return ENGINE_FAILURE;
      }
      if (vertices && capacity > 0) memcpy(bigger, vertices, (size_t)capacity * sizeof(ScreenVertex));
      free(vertices);
      vertices = bigger;
      capacity = wanted;
    }
    count = wanted;
  }
  ScreenVertex &sv = static_cast<ScreenVertex *>(vertices)[index];
  sv.x = x;
  sv.y = y;
  sv.z = z;
  sv.rhw = 1.0f;
  sv.colour = colour;
  sv.u = u;
  sv.v = v;
  flags |= POLYGON_CHANGED;
  return 0;
}

int Polygon::GetVertex(int index, float *x, float *y, float *z, float *u, float *v, uint32_t *colour) const {
  // The bound is capacity, not count, so vertices beyond the drawn ones can be read too. A polygon
  // without an array has capacity 0 and fails here for any index.
  if (index < 0 || index >= capacity) {
    SetEngineError(ENGINE_FAILURE, kOutOfRange);
    return ENGINE_FAILURE;
  }
  if (vertexType != POLYGON_SCREEN || !vertices) {
    SetEngineError(ENGINE_FAILURE, kWrongType);
    return ENGINE_FAILURE;
  }
  const ScreenVertex &sv = static_cast<const ScreenVertex *>(vertices)[index];
  if (x) *x = sv.x;
  if (y) *y = sv.y;
  if (z) *z = sv.z;
  if (u) *u = sv.u;
  if (v) *v = sv.v;
  if (colour) *colour = sv.colour;
  return 0;
}

void Polygon::ReleaseBuffer() {
  if (buffer) {
    // The decrement yields the count before it: 1 or less means this polygon was the last user and
    // the buffer goes back to the renderer, while 3 leaves two other users and only the pointer is
    // dropped.
    const int uses = buffer->useCount--;
    if (uses <= 1 && renderer) {
      buffer->useCount = 0;
      renderer->ReleaseVertexBuffer(buffer, StreamKindOf(vertexType));
    }
    buffer = nullptr;
  }
  flags = (uint8_t)((flags & ~POLYGON_BUFFERED) | POLYGON_CHANGED);
}

void Polygon::Release() {
  free(vertices);
  vertices = nullptr;
  capacity = 0;
  count = 0;
  ReleaseBuffer();
}

int Polygon::Upload() {
  // The previous draw's share is given up first; otherwise overwriting `buffer` below would leave
  // its useCount one too high.
  ReleaseBuffer();
  if (!renderer) return ENGINE_FAILURE;
  const uint32_t kind = StreamKindOf(vertexType);
  VertexBuffer *b = nullptr;
  int first = 0;
  if (renderer->AllocDynamicVertices(nullptr, POLYGON_POOL_UNIT, count, kind, &b, &first, 0) != 0 || !b) {
    if (b) renderer->UnlockVertexBuffer(b, kind);
    return ENGINE_FAILURE;
  }
  // From here the buffer is locked, so each way out has to unlock it, the failing one included.
  uint8_t *base = b->lockedSingle;
  if (!base) {
    renderer->UnlockVertexBuffer(b, kind);
    return ENGINE_FAILURE;
  }
  b->useCount++;
  buffer = b;
  firstVertex = first;
  const size_t size = VertexSize(vertexType);
  // `first` counts vertices, not bytes: a screen polygon placed at vertex 100 starts at byte 100 *
  // 28 = 2800.
  memcpy(base + (size_t)first * size, vertices, (size_t)count * size);
  renderer->UnlockVertexBuffer(b, kind);
  flags = (uint8_t)((flags | POLYGON_BUFFERED) & ~POLYGON_CHANGED);
  return 0;
}

View *ScreenView() {
  DeviceRenderer *d = dynamic_cast<DeviceRenderer *>(renderer);
  return d ? d->view2D : nullptr;
}

int Polygon::Draw(Surface *target, View *view) {
  if (count <= 0) return count;
  if (vertexType != POLYGON_SCREEN && vertexType != POLYGON_WORLD) return 0;
  if (drawLog) DrawLogQuad(this);
  if (!renderer) return ENGINE_FAILURE;
  View *screen = nullptr;
  if (view) {
    view->UpdateMatrices(VIEW_UPDATE_ALL);
  } else if ((screen = ScreenView()) != nullptr) {
    // When the target is already current, refreshing the constants is enough; otherwise the screen
    // view is bound to it at its full size, or at 0 by 0 for a null target.
    if (target == renderer->GetRenderTarget()) {
      screen->UpdateMatrices(VIEW_UPDATE_CONSTANTS);
    } else {
      screen->SetRenderTarget(target, target ? target->width : 0, target ? target->height : 0);
      screen->UpdateMatrices(VIEW_UPDATE_FOR_RENDERER);
    }
  }
  // A surface the device cannot draw into (a plain surface, a compressed or volume texture)
  // leaves the back buffer current: what belongs in it would land in the corner of the screen,
  // so nothing is drawn.
  int result = target && renderer->GetRenderTarget() != target ? ENGINE_FAILURE : Upload();
  if (result == 0) {
    renderer->BeginScene(0);
    renderer->SetCullMode(cullMode);
    renderer->DrawVertices(buffer, firstVertex, count, shader, static_cast<Texture *>(texture), drawFlags, stageFlags,
                           POLYGON_ALPHA_REF, (flags & POLYGON_FAN_NONE) ? 0 : 2);
    // The cull mode is renderer state that outlasts this draw, so it returns to 2, the value a new
    // polygon starts with.
    renderer->SetCullMode(2);
  }
  // This runs whatever the result was, so a failed upload does not leave the screen view on the
  // caller's target.
  if (screen && screen->target) {
    // Back to the back buffer over the whole screen.
    screen->SetRenderTarget(nullptr, 0, 0);
    screen->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
    screen->UpdateMatrices(VIEW_UPDATE_FOR_RENDERER);
  }
  return result;
}

int CreatePolygon(Polygon **out, int vertexType, Surface *texture, uint32_t drawFlags, uint32_t stageFlags) {
  if (!out) {
    SetEngineError(ENGINE_FAILURE, "Invalid pointer address for CreatePolygon");
    return ENGINE_FAILURE;
  }
  Polygon *p = new Polygon;
  polygons.Append(p, true);
  if (vertexType != POLYGON_NO_VERTICES) p->SetVertexType(vertexType, 4);
  if (texture) p->texture = texture;
  if (renderer && vertexType == POLYGON_SCREEN) p->shader = renderer->FindShader("L0SCREENT0", 0);
  if (renderer && vertexType == POLYGON_WORLD) p->shader = renderer->FindShader("L0NOLIGHTING", 0);
  p->drawFlags = drawFlags;
  p->stageFlags = stageFlags;
  *out = p;
  return 0;
}

int DestroyPolygon(Polygon *polygon) {
  if (!polygon) {
    SetEngineError(ENGINE_FAILURE, "Invalid pointer for DestroyPolygon");
    return ENGINE_FAILURE;
  }
  // The polygon is deleted here whether or not the list's own destroy hook is installed yet
  // (menus can be read before the engine starts).
  polygons.Remove(polygon, false);
  delete polygon;
  return 0;
}

void ReleaseAllPolygonBuffers() {
  // Only the buffers go; the vertex arrays stay, and the next Draw uploads them afresh.
  for (PtrListNode *n = polygons.head; n; n = n->next) static_cast<Polygon *>(n->item)->ReleaseBuffer();
}

int DrawFilledRects(Surface *surface, const float *rects, uint32_t colour, int count) {
  if (!surface || !rects) return ENGINE_FAILURE;
  for (int i = 0; i < count; i++) {
    const float *r = rects + 4 * i;
    // Corners (10.7, 20, 50.2, 40) truncate to 10, 20, 50, 40 and fill 40 by 20 pixels. The size
    // is the plain difference of the corners, so equal corners give a size of 0.
    const int x0 = (int)r[0], y0 = (int)r[1], x1 = (int)r[2], y1 = (int)r[3];
    surface->FillPixels(x0, y0, x1 - x0, y1 - y0, colour);
  }
  return 0;
}

void InstallPolygonList() {
  polygons.destroy = DeletePolygon;
  resourceRelease.polygon = ReleasePolygon;
}
