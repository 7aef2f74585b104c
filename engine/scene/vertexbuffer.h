// The renderer's geometry buffers: a vertex buffer is a set of vertex streams of fixed kinds,
// each stream one device buffer; an index buffer holds 16-bit indices. Static meshes share
// large buffers of a static pool; changing geometry uses ring buffers of the dynamic pools.
#pragma once
#include <cstdint>
#include <vector>

class SysGfxBuffer;

// Vertex stream kinds (a mask names one or several).
enum : uint32_t {
  STREAMKIND_GEOMETRY = 0x1,   // 32 bytes, device stream 0
  STREAMKIND_BONE = 0x2,       // 16 bytes, stream 1
  STREAMKIND_BUMP = 0x4,       // 24 bytes, stream 2
  STREAMKIND_TEX0 = 0x10,      // 32 bytes, stream 3
  STREAMKIND_TEX1 = 0x20,      // 32 bytes, stream 4
  STREAMKIND_WORLD = 0x1000,   // 64 bytes: position, normal, two colours, four coordinate pairs
  STREAMKIND_SCREEN = 0x2000,  // 28 bytes: pre-transformed position, colour, one pair
  STREAMKIND_PROJECTED = 0x4000,   // 32 bytes
  STREAMKIND_WORLD_BUMP = 0x8000,  // 88 bytes
  STREAMKIND_LIT_WORLD = 0x20000,  // 28 bytes: position, two colours, one pair
  STREAMKIND_COMBINABLE = 0x37,
  STREAMKIND_SINGLE = 0x2F000,
};

// Buffer flags (vertex and index buffers).
enum : uint32_t {
  BUFFER_READ_ONLY = 0x1,
  BUFFER_WRITE_ONLY = 0x2,
  BUFFER_DYNAMIC = 0x4,
  BUFFER_DISCARD = 0x8,
  BUFFER_SOFTWARE = 0x40,
  BUFFER_LOCKED = 0x80,
  BUFFER_RELEASED = 0x20000,
  BUFFER_POOLED = 0x40000,
};

enum {
  COMBINABLE_STREAMS = 5,
  POOL_STATIC_UNIT = 32768,   // vertices of a static pool buffer
  POOL_DYNAMIC_UNIT = 8192,   // vertices of a dynamic ring buffer
  POOL_INDEX_UNIT = 32768,    // indices of an index pool buffer
};

struct VertexStream {
  uint32_t flags;  // the buffer's, copied
  int32_t vertexCount;
  int32_t lockCount;
  int32_t vertexSize;
  int32_t streamIndex;
  uint32_t fvf;  // fixed vertex format, 0 for declaration streams
  SysGfxBuffer *buffer;
};

struct VertexBuffer {
  uint32_t flags;
  int32_t capacity;  // vertices
  int32_t used;      // handed out (the allocation cursor of a pooled buffer)
  int32_t useCount;  // sections referring to it
  uint32_t streamKinds;
  uint32_t poolKey;
  VertexStream *single;
  VertexStream *streams[COMBINABLE_STREAMS];  // geometry, bone, bump, texture 0, texture 1
  uint8_t *lockedStreams[COMBINABLE_STREAMS];
  uint8_t *lockedSingle;
};

struct IndexBuffer {
  uint32_t flags;
  int32_t capacity;  // indices
  int32_t used;
  int32_t useCount;
  int32_t lockCount;
  uint32_t poolKey;
  SysGfxBuffer *buffer;
  uint16_t *locked;
};

// The buffers of one pool, in the order made.
struct BufferPool {
  std::vector<VertexBuffer *> vertices;
  std::vector<IndexBuffer *> indices;
};

// What one kind of stream is: vertex size, device stream index and fixed format (0 for a
// declaration layout); false for a mask that is not one known kind.
bool StreamKindInfo(uint32_t kind, int *vertexSize, int *streamIndex, uint32_t *fvf);
// The slot of a combinable kind (0..4), -1 for others.
int CombinableSlot(uint32_t kind);
