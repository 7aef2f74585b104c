// Immediate polygons: a handful of screen or world vertices drawn in one call outside the scene
// graph (HUD and GUI sprites, overlays). The vertices live in ordinary memory and are copied
// into one of the renderer's dynamic vertex buffers at every draw. Every polygon sits in the
// engine's `polygons` list (engine/scene/enginelists.h), which frees what its users forget.
// Also here: filled rectangles of a surface, the GUI's flat boxes.
#pragma once
#include <cstdint>

struct Surface;
struct Texture;
struct Shader;
struct View;
struct VertexBuffer;

// Vertex types.
enum { POLYGON_NO_VERTICES = 0, POLYGON_SCREEN = 1, POLYGON_WORLD = 2 };

// Polygon::flags
enum : uint8_t {
  POLYGON_FAN_NONE = 0x1,     // draw as a triangle list (fan count 0) instead of a two-triangle fan
  POLYGON_BUFFERED = 0x10,    // cleared when the hardware buffer is dropped
  POLYGON_CHANGED = 0x20,     // the vertices changed since the last upload
};

// A pre-transformed vertex: pixel position, depth, reciprocal w (1), colour, one pair.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "screen vertex layout");

// A world vertex (the layout of the world stream kind); its users fill it directly.
struct WorldVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour0, colour1;
  float uv[4][2];
};
static_assert(sizeof(WorldVertex) == 64, "world vertex layout");

enum { POLYGON_MAX_INDEX = 65535 };

struct Polygon {
  uint8_t flags;
  int vertexType;
  uint32_t drawFlags, stageFlags;
  int capacity;
  int count;
  int firstVertex;
  VertexBuffer *buffer;
  Surface *texture;
  Shader *shader;
  void *vertices;  // ScreenVertex or WorldVertex array of `capacity`
  int cullMode;

  Polygon();
  ~Polygon();
  Polygon(const Polygon &) = delete;
  Polygon &operator=(const Polygon &) = delete;

  // Frees the array and allocates `newCapacity` vertices of the type (types 1 and 2 only; the
  // others change nothing). Always 0.
  int SetVertexType(int type, int newCapacity);
  void SetTexture(Surface *surface) { texture = surface; }
  void SetDrawFlags(uint32_t draw, uint32_t stage) {
    drawFlags = draw;
    stageFlags = stage;
  }
  void ClearVertices() { count = 0; }
  // Screen polygons only ("Wrong vertex type -  should be screen vertex"); an index past the
  // count grows the count (and the array to exactly the count). A negative index, or one above
  // 65535, fails with "Polygon vertex index out of range". 0 or -1.
  int SetVertex(int index, float x, float y, float z, float u, float v, uint32_t colour);
  // Each out may be null. -1 for an index outside 0..capacity-1 or a polygon without screen
  // vertices.
  int GetVertex(int index, float *x, float *y, float *z, float *u, float *v, uint32_t *colour) const;
  // The world vertices for their users to fill (null for other types).
  WorldVertex *WorldVertices() { return vertexType == POLYGON_WORLD ? static_cast<WorldVertex *>(vertices) : nullptr; }
  // Draws into the target (through the view when one is given, else through the screen view).
  int Draw(Surface *target, View *view);
  // Lets go of the hardware buffer (device loss, the renderer's buffer release).
  void ReleaseBuffer();
  // Frees the vertex array and the hardware buffer (purge, shutdown).
  void Release();

private:
  int Upload();
};

// A new polygon in `polygons`: type 1 or 2 with room for 4 vertices and its shader
// ("L0SCREENT0", "L0NOLIGHTING"). -1 "Invalid pointer address for CreatePolygon".
int CreatePolygon(Polygon **out, int vertexType, Surface *texture, uint32_t drawFlags, uint32_t stageFlags);
// -1 "Invalid pointer for DestroyPolygon"; else removed from `polygons` and deleted.
int DestroyPolygon(Polygon *polygon);

// The renderer's release of every polygon's hardware buffer.
void ReleaseAllPolygonBuffers();

// The view that immediate drawing without a view of its own goes through (the device
// renderer's screen view); null without a device.
View *ScreenView();

// Fills `count` rectangles of the surface, each given as two corners (x0, y0, x1, y1 floats,
// truncated to pixels), with the colour through Surface::FillPixels. 0, or -1 for a null
// surface or rectangle array.
int DrawFilledRects(Surface *surface, const float *rects, uint32_t colour, int count);

// Gives `polygons` its destroy function and the purge its release step (Engine::Init).
void InstallPolygonList();
