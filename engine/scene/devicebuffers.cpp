// The device renderer's geometry: vertex and index buffers on the device, the four pools, the
// upload of mesh sections and the binding of their streams.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/mesh.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/scene.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/shadowcaster.h"

namespace {

// The order matters: the first COMBINABLE_STREAMS entries are the slots of VertexBuffer::streams,
// and code that walks the slots looks up their kind here by index. The single-stream kinds follow,
// so CreateVertexBuffer reaches them last.
const uint32_t kKinds[] = {STREAMKIND_GEOMETRY, STREAMKIND_BONE,        STREAMKIND_BUMP,   STREAMKIND_TEX0,
                           STREAMKIND_TEX1,     STREAMKIND_WORLD,       STREAMKIND_WORLD_BUMP,
                           STREAMKIND_SCREEN,   STREAMKIND_PROJECTED,   STREAMKIND_LIT_WORLD};

const char *KindMessage(uint32_t kind) {
  switch (kind) {
    case STREAMKIND_GEOMETRY: return "Error creating geometry stream";
    case STREAMKIND_BONE: return "Error creating bone stream";
    case STREAMKIND_BUMP: return "Error creating bump stream";
    case STREAMKIND_TEX0: return "Error creating texture 0 stream";
    case STREAMKIND_TEX1: return "Error creating texture 1 stream";
    case STREAMKIND_WORLD: return "Error creating world vertex stream";
    case STREAMKIND_WORLD_BUMP: return "Error creating world bump vertex stream";
    case STREAMKIND_SCREEN: return "Error creating screen vertex stream";
    case STREAMKIND_PROJECTED: return "Error creating projected vertex stream";
    // STREAMKIND_LIT_WORLD, the one entry of kKinds without a case of its own.
    default: return "Error creating lworld vertex stream";
  }
}

// Write-only is a choice for dynamic buffers, made with BUFFER_WRITE_ONLY, and is forced on static
// ones.
uint32_t DeviceUsage(uint32_t bufferFlags) {
  uint32_t usage = 0;
  if (bufferFlags & BUFFER_SOFTWARE) usage |= SYS_GFX_BUFFER_SOFTWARE;
  if (bufferFlags & BUFFER_DYNAMIC) {
    usage |= SYS_GFX_BUFFER_DYNAMIC;
    if (bufferFlags & BUFFER_WRITE_ONLY) usage |= SYS_GFX_BUFFER_WRITEONLY;
  } else {
    usage |= SYS_GFX_BUFFER_WRITEONLY;  // a static buffer is never read back
  }
  return usage;
}

uint32_t LockFlags(uint32_t bufferFlags) {
  uint32_t lock = (bufferFlags & BUFFER_READ_ONLY) ? (uint32_t)SYS_GFX_LOCK_READONLY : 0u;
  // Discard lets the driver hand out new memory while earlier draws still read the old;
  // no-overwrite promises that vertices or indices already in use stay untouched. BUFFER_DISCARD
  // has no effect without BUFFER_DYNAMIC.
  if (bufferFlags & BUFFER_DYNAMIC) lock |= (bufferFlags & BUFFER_DISCARD) ? SYS_GFX_LOCK_DISCARD : SYS_GFX_LOCK_NOOVERWRITE;
  return lock;
}

// Undoes each outstanding lock, so that the buffer is not released while mapped.
void UnlockStream(VertexStream *s) {
  while (s->lockCount > 0) {
    s->buffer->Unlock();
    s->lockCount--;
  }
}

// Frees a stream and its device buffer, which the renderer's binding caches forget.
void FreeStream(DeviceRenderer *r, VertexStream *&s) {
  if (!s) return;
  if (s->buffer) {
    // A later buffer may get the same address. If the cache still held it, SetStreamSource would
    // take the new buffer for the bound one and skip the device call.
    for (SysGfxBuffer *&cached : r->streamCache)
      if (cached == s->buffer) cached = nullptr;
    UnlockStream(s);
    s->buffer->Release();
  }
  delete s;
  s = nullptr;
}

// The streams a mask names, for each call: the single stream or each present combinable one.
template <typename F>
void ForStreams(VertexBuffer *b, uint32_t kinds, F f) {
  // A buffer holds either one single stream or a set of combinable ones. The callback also gets a
  // reference to the matching locked pointer, so it can set or clear it; a mask of 0 names every
  // stream.
  if (b->single) {
    if (kinds == 0 || (kinds & b->streamKinds)) f(b->single, b->lockedSingle);
    return;
  }
  for (int i = 0; i < COMBINABLE_STREAMS; i++)
    if (b->streams[i] && (kinds == 0 || (kinds & kKinds[i]))) f(b->streams[i], b->lockedStreams[i]);
}

// Frees the device buffer but keeps the IndexBuffer object, which the callers delete or fill
// again. The bound-buffer cache is cleared for the same reason as in FreeStream.
void FreeIndices(DeviceRenderer *r, IndexBuffer *b) {
  if (!b->buffer) return;
  while (b->lockCount > 0) {
    b->buffer->Unlock();
    b->lockCount--;
  }
  if (r->boundIndices == b->buffer) r->boundIndices = nullptr;
  b->buffer->Release();
  b->buffer = nullptr;
}

// A missing device counts as lost, so callers need one test before they count on device memory.
bool IsLost(SysGfxDevice *device) {
  if (!device) return true;
  const int level = device->CooperativeLevel();
  return level == SYS_GFX_DEVICE_LOST || level == SYS_GFX_DEVICE_NOT_RESET;
}

}  // namespace

// The out pointers may be null. An unknown kind, or a mask of several kinds, returns false and
// leaves them untouched.
bool StreamKindInfo(uint32_t kind, int *vertexSize, int *streamIndex, uint32_t *fvf) {
  int size = 0, index = 0;
  uint32_t format = 0;
  switch (kind) {
    // The five combinable kinds take stream indices 0 to 4, so they can be bound side by side; the
    // single-stream kinds keep index 0. Sizes are in bytes per vertex.
    case STREAMKIND_GEOMETRY: size = 32, index = 0; break;
    case STREAMKIND_BONE: size = 16, index = 1; break;
    case STREAMKIND_BUMP: size = 24, index = 2; break;
    case STREAMKIND_TEX0: size = 32, index = 3; break;
    case STREAMKIND_TEX1: size = 32, index = 4; break;
    case STREAMKIND_WORLD: size = 64, format = 0x4D2; break;
    case STREAMKIND_SCREEN: size = 28, format = 0x144; break;
    case STREAMKIND_PROJECTED: size = 32; break;
    case STREAMKIND_WORLD_BUMP: size = 88; break;
    case STREAMKIND_LIT_WORLD: size = 28, format = 0x1C2; break;
    default: return false;
  }
  if (vertexSize) *vertexSize = size;
  if (streamIndex) *streamIndex = index;
  if (fvf) *fvf = format;
  return true;
}

// Takes exactly one kind: a mask of two kinds gives -1, just as a single-stream kind does.
int CombinableSlot(uint32_t kind) {
  for (int i = 0; i < COMBINABLE_STREAMS; i++)
    if (kKinds[i] == kind) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Vertex buffers

int DeviceRenderer::CreateVertexBuffer(VertexBuffer **holder, int vertexCount, uint32_t streamKinds, uint32_t bufferFlags) {
  // The holder is both input and output: null in it asks for a new object, and an existing one is
  // emptied and filled again at the same address, so other pointers to it stay valid.
  if (!holder) {
    SetEngineError(ENGINE_FAILURE, "Invalid VOSK vertex buffer pointer");
    return ENGINE_FAILURE;
  }
  VertexBuffer *b = *holder;
  if (b) {
    // An existing object gives up its streams and is made again.
    for (VertexStream *&s : b->streams) FreeStream(this, s);
    FreeStream(this, b->single);
    // The key has to outlive the clearing because the keyed pools find their buffers by it. The
    // streams are freed before this point, as the memset wipes the pointers to them.
    const uint32_t key = b->poolKey;
    memset(b, 0, sizeof *b);
    b->poolKey = key;
  } else {
    b = new VertexBuffer;
    memset(b, 0, sizeof *b);
    *holder = b;
  }
  // Just the low four bits and the pooled mark are taken from the caller; state bits such as
  // locked or released start out clear.
  b->flags = (bufferFlags & 0xF) | (bufferFlags & BUFFER_POOLED);
  if (flags & RENDERER_SOFTWARE_VP) b->flags |= BUFFER_SOFTWARE;
  b->capacity = vertexCount;
  b->used = 0;
  for (uint32_t kind : kKinds) {
    if (!(streamKinds & kind)) continue;
    int size = 0, index = 0;
    uint32_t fvf = 0;
    StreamKindInfo(kind, &size, &index, &fvf);
    SysGfxBuffer *device_buffer = nullptr;
    // No device or an empty buffer is treated like a failed creation and ends in the same error
    // path.
    const int result = device && vertexCount > 0
                           ? Result(device->CreateVertexBuffer((uint32_t)vertexCount * (uint32_t)size,
                                                               DeviceUsage(b->flags), &device_buffer))
                           : Result(SYS_GFX_FAIL);
    // On failure the object stays in the holder with the streams made so far. The caller owns it
    // and has to release it, as the pool allocators do.
    if (result != SYS_GFX_OK) {
      SetEngineError(ENGINE_FAILURE, "Error creating vertex buffer");
      SetEngineError(ENGINE_FAILURE, "%s", KindMessage(kind));
      SetEngineError(ENGINE_FAILURE, "Error creating DirectX vertex buffer");
      return ENGINE_FAILURE;
    }
    VertexStream *s = new VertexStream;
    s->flags = b->flags;
    s->vertexCount = vertexCount;
    s->lockCount = 0;
    s->vertexSize = size;
    s->streamIndex = index;
    s->fvf = fvf;
    s->buffer = device_buffer;
    // Combinable streams add up, while a single kind frees whatever was made before it. Asked for
    // GEOMETRY and WORLD together, the loop makes slot 0 first, then drops it and ends with the
    // world stream alone.
    const int slot = CombinableSlot(kind);
    if (slot < 0) {
      // A single-stream kind is the buffer's only stream.
      FreeStream(this, b->single);
      for (VertexStream *&c : b->streams) FreeStream(this, c);
      b->single = s;
      b->streamKinds = kind;
    } else {
      b->streams[slot] = s;
      b->streamKinds |= kind;
    }
  }
  return ENGINE_OK;
}

// The pointer is not to be used after this call, whichever kinds the mask names: the mask limits
// the streams freed here, but the object itself goes too.
void DeviceRenderer::ReleaseVertexBuffer(VertexBuffer *b, uint32_t streamKinds) {
  if (!b) return;
  if (!(b->flags & BUFFER_RELEASED)) {
    if (b->single && (streamKinds == 0 || (streamKinds & b->streamKinds))) FreeStream(this, b->single);
    for (int i = 0; i < COMBINABLE_STREAMS; i++)
      if (streamKinds == 0 || (streamKinds & kKinds[i])) FreeStream(this, b->streams[i]);
    memset(b->lockedStreams, 0, sizeof b->lockedStreams);
    b->lockedSingle = nullptr;
    b->flags = (b->flags & ~BUFFER_LOCKED) | BUFFER_RELEASED;
  }
  // The sweep finds this buffer by its released mark and deletes it. It also deletes other buffers
  // listed in the renderer's pools whose useCount is zero.
  if (b->flags & BUFFER_POOLED) CompactBufferPools();
  else delete b;
}

// A buffer that is already locked is left as it is, with its pointers and range, so a caller that
// needs another range must unlock first.
void DeviceRenderer::LockVertexBuffer(VertexBuffer *b, int first, int count, uint32_t streamKinds) {
  if (!b || (b->flags & BUFFER_LOCKED)) return;
  bool all = true;
  ForStreams(b, streamKinds, [&](VertexStream *s, uint8_t *&pointer) {
    void *data = nullptr;
    // Offsets are in bytes and differ per stream: first = 100 and count = 30 with 64-byte vertices
    // lock 1920 bytes from byte 6400.
    const uint32_t size = (uint32_t)s->vertexSize;
    if (s->buffer &&
        Result(s->buffer->Lock((uint32_t)first * size, (uint32_t)count * size, LockFlags(b->flags), &data)) ==
            SYS_GFX_OK) {
      s->lockCount++;
      // The pointer stands for vertex 0, so writes at a vertex index land in place.
      pointer = static_cast<uint8_t *>(data) - (size_t)first * size;
    } else {
      pointer = nullptr;
      all = false;
    }
  });
  // The flag stands for success on every stream asked for. Callers test it to learn whether the
  // lock worked, as this method returns nothing.
  if (all) b->flags |= BUFFER_LOCKED;
}

void DeviceRenderer::UnlockVertexBuffer(VertexBuffer *b, uint32_t streamKinds) {
  if (!b || !(b->flags & BUFFER_LOCKED)) return;
  ForStreams(b, streamKinds, [&](VertexStream *s, uint8_t *&pointer) {
    if (s->lockCount > 0) {
      Result(s->buffer->Unlock());
      s->lockCount--;
    }
    // Cleared so that UploadSection, which tests these pointers, does not write to memory that is
    // no longer mapped.
    pointer = nullptr;
  });
  // Cleared for the whole buffer, even when the mask named some of its streams.
  b->flags &= ~BUFFER_LOCKED;
}

// Changes the recorded size, which later locks and bindings use, and not the device buffer. Kind 0
// means the buffer's own kinds, which finds a stream when there is just one; with two combinable
// kinds the result is null.
VertexStream *DeviceRenderer::SetStreamVertexSize(VertexBuffer *b, int vertexSize, uint32_t kind) {
  if (!b) return nullptr;
  if (kind == 0) kind = b->streamKinds;
  VertexStream *s = nullptr;
  const int slot = CombinableSlot(kind);
  if (slot >= 0) s = b->streams[slot];
  else if (b->single && kind == b->streamKinds) s = b->single;
  if (s) s->vertexSize = vertexSize;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Index buffers

int DeviceRenderer::CreateIndexBuffer(IndexBuffer **holder, int indexCount, uint32_t bufferFlags) {
  if (!holder) {
    SetEngineError(ENGINE_FAILURE, "Invalid VOSK index buffer pointer");
    return ENGINE_FAILURE;
  }
  IndexBuffer *b = *holder;
  // Refilled in place like a vertex buffer, with the pool key carried over.
  if (b) {
    FreeIndices(this, b);
    const uint32_t key = b->poolKey;
    memset(b, 0, sizeof *b);
    b->poolKey = key;
  } else {
    b = new IndexBuffer;
    memset(b, 0, sizeof *b);
    *holder = b;
  }
  b->flags = (bufferFlags & 0xF) | (bufferFlags & BUFFER_POOLED);
  if (flags & RENDERER_SOFTWARE_VP) b->flags |= BUFFER_SOFTWARE;
  b->capacity = indexCount;
  // Indices are 16 bits wide, so 300 of them take 600 bytes.
  const int result = device && indexCount > 0
                         ? Result(device->CreateIndexBuffer((uint32_t)indexCount * 2u, DeviceUsage(b->flags), &b->buffer))
                         : Result(SYS_GFX_FAIL);
  // As with vertex buffers, the object stays in the holder after a failure and the caller has to
  // release it.
  if (result != SYS_GFX_OK) {
    b->buffer = nullptr;
    SetEngineError(ENGINE_FAILURE, "Error creating DirectX index buffer");
    return ENGINE_FAILURE;
  }
  return ENGINE_OK;
}

// A pooled buffer goes through the sweep and any other is deleted here; in both cases the pointer
// is dead afterwards.
void DeviceRenderer::ReleaseIndexBuffer(IndexBuffer *b) {
  if (!b) return;
  if (!(b->flags & BUFFER_RELEASED)) {
    FreeIndices(this, b);
    b->locked = nullptr;
    b->flags = (b->flags & ~BUFFER_LOCKED) | BUFFER_RELEASED;
  }
  if (b->flags & BUFFER_POOLED) CompactBufferPools();
  else delete b;
}

void DeviceRenderer::LockIndexBuffer(IndexBuffer *b, int first, int count) {
  if (!b || (b->flags & BUFFER_LOCKED) || !b->buffer) return;
  void *data = nullptr;
  if (Result(b->buffer->Lock((uint32_t)first * 2u, (uint32_t)count * 2u, LockFlags(b->flags), &data)) != SYS_GFX_OK)
    return;
  b->lockCount++;
  // Moved back so that locked[first] is the first mapped index. With first = 60 the lock begins at
  // byte 120 and locked points 60 elements before it.
  b->locked = static_cast<uint16_t *>(data) - first;
  b->flags |= BUFFER_LOCKED;
}

void DeviceRenderer::UnlockIndexBuffer(IndexBuffer *b) {
  if (!b || !(b->flags & BUFFER_LOCKED)) return;
  if (b->lockCount > 0) {
    Result(b->buffer->Unlock());
    b->lockCount--;
  }
  b->locked = nullptr;
  b->flags &= ~BUFFER_LOCKED;
}

// ---------------------------------------------------------------------------------------------
// Pools

int DeviceRenderer::AllocStaticVertices(BufferPool *pool, int poolUnit, int vertexCount, uint32_t streamKinds,
                                        VertexBuffer **bufferOut, int *firstOut, uint32_t key, int keyed) {
  // Hands out a run of vertices in a buffer that many sections can share. Keyed requests default
  // to the dynamic pool and share a buffer just with requests of the same key.
  if (!pool) pool = keyed ? &dynamicVertexPool : &staticVertexPool;
  const int own = keyed ? dynamicUnit : staticUnit;
  // The caller's unit can lower the size of a new buffer but not raise it above the renderer's own
  // unit for that pool.
  const int unit = poolUnit < own ? poolUnit : own;
  VertexBuffer *found = nullptr;
  // A unit of zero or less skips the search, so the request always gets a new buffer.
  if (poolUnit > 0)
    for (VertexBuffer *b : pool->vertices)
      if (b->streamKinds == streamKinds && (!keyed || b->poolKey == key) && b->capacity - b->used >= vertexCount &&
          (b->flags & BUFFER_LOCKED) && !(b->flags & BUFFER_RELEASED)) {
        found = b;
        break;
      }
  if (!found) {
    uint32_t bufferFlags = keyed ? 0x40006u : 0x40002u;
    // A request larger than the unit gets a buffer of its own size: unit 1000 and count 1500 make
    // 1500.
    if (CreateVertexBuffer(&found, unit > vertexCount ? unit : vertexCount, streamKinds, bufferFlags) != 0) {
      // Not in the pool yet: deleted at once.
      if (found) {
        // Without the pooled mark the release deletes the object directly. With it, the release
        // would leave that to a sweep of the pools, where this buffer is not listed.
        found->flags &= ~BUFFER_POOLED;
        ReleaseVertexBuffer(found, 0);
      }
      SetEngineError(ENGINE_FAILURE, "Error creating new static vertex buffer");
      return ENGINE_FAILURE;
    }
    found->poolKey = key;
    pool->vertices.push_back(found);
    // A zero offset and size mean the whole buffer in Direct3D. It stays locked so that further
    // sections can be placed and uploaded without a lock each.
    LockVertexBuffer(found, 0, 0, 0);
  }
  // One hold per allocation, which ReleaseMeshBuffers gives back section by section.
  found->useCount++;
  if (bufferOut) *bufferOut = found;
  if (firstOut) *firstOut = found->used;
  // Space is handed out from the front: with used = 200 a request for 30 gets first = 200 and
  // leaves used = 230.
  found->used += vertexCount;
  return ENGINE_OK;
}

int DeviceRenderer::AllocStaticIndices(BufferPool *pool, int poolUnit, int indexCount, IndexBuffer **bufferOut,
                                       int *firstOut, uint32_t key, int keyed) {
  // Works like AllocStaticVertices, without a stream kind to match.
  if (!pool) pool = keyed ? &dynamicIndexPool : &staticIndexPool;
  const int own = keyed ? dynamicUnit : staticUnit;
  const int unit = poolUnit < own ? poolUnit : own;
  IndexBuffer *found = nullptr;
  if (poolUnit > 0)
    for (IndexBuffer *b : pool->indices)
      if ((!keyed || b->poolKey == key) && b->capacity - b->used >= indexCount && (b->flags & BUFFER_LOCKED) &&
          !(b->flags & BUFFER_RELEASED)) {
        found = b;
        break;
      }
  if (!found) {
    if (CreateIndexBuffer(&found, unit > indexCount ? unit : indexCount, 0x40002u) != 0) {
      if (found) {
        found->flags &= ~BUFFER_POOLED;
        ReleaseIndexBuffer(found);
      }
      SetEngineError(ENGINE_FAILURE, "Error creating new index buffer for pool");
      return ENGINE_FAILURE;
    }
    found->poolKey = key;
    pool->indices.push_back(found);
    LockIndexBuffer(found, 0, 0);
  }
  found->useCount++;
  if (bufferOut) *bufferOut = found;
  if (firstOut) *firstOut = found->used;
  found->used += indexCount;
  return ENGINE_OK;
}

int DeviceRenderer::AllocDynamicVertices(BufferPool *pool, int poolUnit, int vertexCount, uint32_t streamKinds,
                                         VertexBuffer **bufferOut, int *firstOut, int fresh) {
  // Uses one buffer per stream kind as a ring: each call gets the next free run, and a full ring
  // starts again at 0. A fresh request skips the search and gets a new buffer of exactly its
  // count.
  if (!pool) pool = &dynamicVertexPool;
  VertexBuffer *b = nullptr;
  if (!fresh) {
    for (size_t i = 0; i < pool->vertices.size(); i++)
      if (pool->vertices[i]->streamKinds == streamKinds && !(pool->vertices[i]->flags & BUFFER_RELEASED)) {
        b = pool->vertices[i];
        if (poolUnit < vertexCount) {
          // Too small a ring: one of exactly the count takes its place.
          pool->vertices.erase(pool->vertices.begin() + (long)i);
          // Already off the list, so the mark is removed to have the object deleted at once.
          b->flags &= ~BUFFER_POOLED;
          ReleaseVertexBuffer(b, 0);
          b = nullptr;
        }
        break;
      }
  }
  if (b) {
    // The previous call left the ring locked on its own range, and LockVertexBuffer does nothing
    // on a locked buffer.
    UnlockVertexBuffer(b, 0);
    // With capacity 1000 and used 900 a request for 150 does not fit: the contents are discarded
    // and the run starts at 0. With used 700 it locks vertices 700 to 849 and leaves the earlier
    // ones alone.
    if (b->capacity - b->used < vertexCount) {
      b->flags |= BUFFER_DISCARD;
      LockVertexBuffer(b, 0, 0, 0);
      // Removed straight after the lock, so that the next append does not throw away what this
      // round has written.
      b->flags &= ~BUFFER_DISCARD;
      b->used = 0;
    } else {
      LockVertexBuffer(b, b->used, vertexCount, 0);
    }
  } else {
    const int capacity = fresh || poolUnit < vertexCount ? vertexCount : poolUnit;
    if (CreateVertexBuffer(&b, capacity, streamKinds, fresh ? 0x4000Eu : 0x40006u) != 0) {
      if (b) {
        b->flags &= ~BUFFER_POOLED;
        ReleaseVertexBuffer(b, 0);
      }
      SetEngineError(ENGINE_FAILURE, "Error creating new dynamic vertex buffer");
      return ENGINE_FAILURE;
    }
    pool->vertices.push_back(b);
    b->flags |= BUFFER_DISCARD;
    LockVertexBuffer(b, 0, 0, 0);
    if (!fresh) b->flags &= ~BUFFER_DISCARD;
    b->used = 0;
  }
  // The lock methods report failure through the flag alone. A lost device is refused as well, even
  // when the lock itself went through.
  if (!(b->flags & BUFFER_LOCKED) || IsLost(device)) return ENGINE_FAILURE;
  if (bufferOut) *bufferOut = b;
  if (firstOut) *firstOut = b->used;
  // useCount is not touched: a caller that keeps the buffer beyond the next sweep has to count its
  // own hold, as PrepareMesh does.
  b->used += vertexCount;
  return ENGINE_OK;
}

int DeviceRenderer::AllocDynamicIndices(BufferPool *pool, int poolUnit, int indexCount, IndexBuffer **bufferOut,
                                        int *firstOut, int) {
  if (!pool) pool = &dynamicIndexPool;
  // The ring is the front entry of the list, which is why a new one is inserted at the front and
  // not appended.
  IndexBuffer *b = pool->indices.empty() ? nullptr : pool->indices.front();
  if (b && poolUnit < indexCount) {
    pool->indices.erase(pool->indices.begin());
    b->flags &= ~BUFFER_POOLED;
    ReleaseIndexBuffer(b);
    b = nullptr;
  }
  if (b) {
    UnlockIndexBuffer(b);
    if (b->capacity - b->used < indexCount) {
      // Both bits are set because LockFlags looks at the discard bit just for dynamic buffers.
      b->flags |= BUFFER_DISCARD | BUFFER_DYNAMIC;
      LockIndexBuffer(b, 0, 0);
      b->used = 0;
    } else {
      // The discard bit may remain from an earlier restart and has to go, or this append would
      // lose the indices before it.
      b->flags = (b->flags | BUFFER_DYNAMIC) & ~BUFFER_DISCARD;
      LockIndexBuffer(b, b->used, indexCount);
    }
  } else {
    const int capacity = poolUnit < indexCount ? indexCount : poolUnit;
    if (CreateIndexBuffer(&b, capacity, 0x40002u) != 0) {
      if (b) {
        b->flags &= ~BUFFER_POOLED;
        ReleaseIndexBuffer(b);
      }
      SetEngineError(ENGINE_FAILURE, "Error creating new dynamic index buffer");
      return ENGINE_FAILURE;
    }
    pool->indices.insert(pool->indices.begin(), b);
    LockIndexBuffer(b, 0, 0);
    b->used = 0;
  }
  if (!(b->flags & BUFFER_LOCKED) || IsLost(device)) return ENGINE_FAILURE;
  if (bufferOut) *bufferOut = b;
  if (firstOut) *firstOut = b->used;
  b->used += indexCount;
  return ENGINE_OK;
}

// Opens the pools for further allocations, since the static allocators accept locked buffers only.
// Buffers that are already locked are skipped by the lock methods.
void DeviceRenderer::LockBufferPools() {
  for (BufferPool *p : {&staticVertexPool, &dynamicVertexPool})
    for (VertexBuffer *b : p->vertices) LockVertexBuffer(b, 0, 0, 0);
  for (BufferPool *p : {&staticIndexPool, &dynamicIndexPool})
    for (IndexBuffer *b : p->indices) LockIndexBuffer(b, 0, 0);
}

void DeviceRenderer::UnlockBufferPools(int staticOnly) {
  for (VertexBuffer *b : staticVertexPool.vertices) UnlockVertexBuffer(b, 0);
  for (IndexBuffer *b : staticIndexPool.indices) UnlockIndexBuffer(b);
  // A nonzero argument leaves the dynamic pools locked.
  if (staticOnly) return;
  for (VertexBuffer *b : dynamicVertexPool.vertices) UnlockVertexBuffer(b, 0);
  for (IndexBuffer *b : dynamicIndexPool.indices) UnlockIndexBuffer(b);
}

void DeviceRenderer::CompactBufferPools() {
  for (BufferPool *p : {&staticVertexPool, &dynamicVertexPool}) {
    std::vector<VertexBuffer *> &v = p->vertices;
    // Runs backwards, so an erase moves just the entries that have been visited.
    for (size_t i = v.size(); i-- > 0;) {
      VertexBuffer *b = v[i];
      // A buffer survives when it has not been released and somebody holds it; both conditions are
      // needed.
      if (!(b->flags & BUFFER_RELEASED) && b->useCount > 0) continue;
      v.erase(v.begin() + (long)i);
      for (VertexStream *&s : b->streams) FreeStream(this, s);
      FreeStream(this, b->single);
      delete b;
    }
  }
  for (BufferPool *p : {&staticIndexPool, &dynamicIndexPool}) {
    std::vector<IndexBuffer *> &v = p->indices;
    for (size_t i = v.size(); i-- > 0;) {
      IndexBuffer *b = v[i];
      if (!(b->flags & BUFFER_RELEASED) && b->useCount > 0) continue;
      v.erase(v.begin() + (long)i);
      FreeIndices(this, b);
      delete b;
    }
  }
}

// Deletes each pooled buffer whatever its useCount. Sections that point at one are not told, so
// their holds have to be dropped first with ReleaseMeshBuffers.
int DeviceRenderer::DestroyBufferPools() {
  for (BufferPool *p : {&staticVertexPool, &dynamicVertexPool}) {
    for (VertexBuffer *b : p->vertices) {
      for (VertexStream *&s : b->streams) FreeStream(this, s);
      FreeStream(this, b->single);
      delete b;
    }
    p->vertices.clear();
  }
  for (BufferPool *p : {&staticIndexPool, &dynamicIndexPool}) {
    for (IndexBuffer *b : p->indices) {
      FreeIndices(this, b);
      delete b;
    }
    p->indices.clear();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Mesh sections

void DeviceRenderer::UploadSection(MeshSection *section, int, int intoAllocation) {
  // Writes through the pointers of buffers that are locked already and skips the others without an
  // error, so the caller has to lock first and unlock afterwards.
  if (!section) return;
  VertexBuffer *vb = section->vertexBuffer;
  // The locked pointers stand for element 0 of the buffer, so a section inside a shared buffer
  // needs its own offsets added.
  const int firstVertex = intoAllocation ? section->firstVertex : 0;
  const int firstIndex = intoAllocation ? section->firstIndex : 0;
  if (vb && (vb->flags & BUFFER_LOCKED) && section->vertices) {
    // The two world layouts are copied in one block from the section's vertices. Other buffers are
    // filled stream by stream below.
    if (vb->single && (vb->streamKinds == STREAMKIND_WORLD || vb->streamKinds == STREAMKIND_WORLD_BUMP)) {
      const size_t size = vb->streamKinds == STREAMKIND_WORLD ? VERTEX_WORLD_SIZE : VERTEX_BUMP_SIZE;
      if (vb->lockedSingle)
        memcpy(vb->lockedSingle + (size_t)firstVertex * size, section->vertices, (size_t)section->vertexCount * size);
    } else {
      static const int sizes[COMBINABLE_STREAMS] = {STREAM_A_SIZE, STREAM_B_SIZE, STREAM_E_SIZE, STREAM_C_SIZE,
                                                    STREAM_D_SIZE};
      // The slots run geometry, bone, bump, texture 0, texture 1, and their sources A, B, E, C, D,
      // so E sits in the third place. Both tables have to keep the order of kKinds.
      static const int sources[COMBINABLE_STREAMS] = {STREAM_A, STREAM_B, STREAM_E, STREAM_C, STREAM_D};
      for (int i = 0; i < COMBINABLE_STREAMS; i++) {
        const uint8_t *from = section->streams[sources[i]];
        if (vb->lockedStreams[i] && from)
          memcpy(vb->lockedStreams[i] + (size_t)firstVertex * sizes[i], from, (size_t)section->vertexCount * sizes[i]);
      }
    }
  }
  IndexBuffer *ib = section->indexBuffer;
  // The indices are copied unchanged, without firstVertex added, so they keep the section's own
  // numbering inside a shared buffer.
  if (ib && (ib->flags & BUFFER_LOCKED) && ib->locked && section->indices && section->indexCount > 0)
    memcpy(ib->locked + firstIndex, section->indices, sizeof(uint16_t) * (size_t)section->indexCount);
}

int DeviceRenderer::EnsureSectionBuffers(MeshSection *section, int force) {
  // Without force the call reports success at once, even for a null section.
  if (!force) return 1;
  if (!section) return 0;
  const uint32_t kind = (section->flags & SECTION_BUMP_LAYOUT) ? STREAMKIND_WORLD_BUMP : STREAMKIND_WORLD;
  // The index request is made just when the vertices were granted, and either failure returns 0
  // before anything is uploaded.
  if (AllocDynamicVertices(nullptr, dynamicUnit, section->vertexCount, kind, &section->vertexBuffer,
                           &section->firstVertex, 0) != 0 ||
      AllocDynamicIndices(&dynamicIndexPool, indexUnit, section->indexCount, &section->indexBuffer,
                          &section->firstIndex, 0) != 0)
    return 0;
  UploadSection(section, 0, 0);
  UnlockVertexBuffer(section->vertexBuffer, 0);
  UnlockIndexBuffer(section->indexBuffer);
  return 1;
}

namespace {

// Drops a section's hold on its vertex buffer.
void DropVertices(DeviceRenderer *r, MeshSection &s) {
  // The last holder releases the buffer, which may delete it; others give up their count. The
  // section's pointer is cleared in both cases, so it cannot outlive the buffer.
  VertexBuffer *b = s.vertexBuffer;
  if (!b) return;
  if (b->useCount <= 1) {
    b->useCount = 0;
    r->ReleaseVertexBuffer(b, 0);
  } else {
    b->useCount--;
  }
  s.vertexBuffer = nullptr;
}

}  // namespace

int DeviceRenderer::PrepareMesh(Mesh *mesh) {
  if (!mesh) return 0;
  // Bit 0x1000 vouches for the two bits in 0x10800. Once it is cleared, both go as well and the
  // mesh is prepared again; with all three set the call returns on the next line.
  if (!(mesh->flags & 0x1000)) mesh->flags &= ~0x10800u;
  if ((mesh->flags & 0x10800u) == 0x10800u) return 1;
  if (IsLost(device)) return 0;
  const bool movable = mesh->instance && (mesh->instance->flags & INSTANCE_MOVABLE);
  // The low 32 bits of the mesh's address serve as the pool key, so the sections of this mesh find
  // the buffer made for the first of them.
  const uint32_t key = (uint32_t)(uintptr_t)mesh;
  // A movable mesh's buffers are its own: they hold what its sections need and no more (a
  // car's lamp of 30 vertices would otherwise take a whole ring of the dynamic pool's size).
  int meshVertices[2] = {0, 0}, meshIndices = 0;  // world, world bump
  if (movable && !(mesh->flags & MESH_DEFORMABLE))
    for (int i = 0; i < mesh->sectionCount; i++) {
      const MeshSection &s = mesh->sections[i];
      if (s.vertexBuffer) continue;
      // Summed per layout, since the two layouts cannot share a buffer. World sections of 100 and
      // 50 vertices give a unit of 150: the first makes the buffer and the second fits in at
      // vertex 100, provided dynamicUnit is no smaller.
      meshVertices[(s.flags & SECTION_BUMP_LAYOUT) ? 1 : 0] += s.vertexCount;
      meshIndices += s.indexCount;
    }
  for (int i = 0; i < mesh->sectionCount; i++) {
    MeshSection &s = mesh->sections[i];
    const uint32_t kind = (s.flags & SECTION_BUMP_LAYOUT) ? STREAMKIND_WORLD_BUMP : STREAMKIND_WORLD;
    if (mesh->flags & MESH_DEFORMABLE) {
      // Deformable sections get a new buffer at each preparation, so the hold on the old one has
      // to end before the pointer is overwritten.
      DropVertices(this, s);
      int result = AllocDynamicVertices(nullptr, dynamicUnit, s.vertexCount, kind, &s.vertexBuffer, &s.firstVertex, 1);
      // A failed request is tried once more after the pools are unlocked and the texture cache is
      // evicted.
      if (result != 0) {
        UnlockBufferPools(0);
        EvictTextureCache(0);
        result = AllocDynamicVertices(nullptr, dynamicUnit, s.vertexCount, kind, &s.vertexBuffer, &s.firstVertex, 1);
      }
      if (result != 0) {
        UnlockBufferPools(0);
        return 0;
      }
      // The dynamic allocator does not count holds, and a buffer with a count of zero is deleted
      // by the next sweep.
      s.vertexBuffer->useCount++;
      // The index allocation is kept from one preparation to the next. On later passes
      // UploadSection writes the indices again only if that buffer is locked.
      if (!s.indexBuffer) {
        result = AllocStaticIndices(&dynamicIndexPool, indexUnit, s.indexCount, &s.indexBuffer, &s.firstIndex, 0, 1);
        if (result != 0) {
          UnlockBufferPools(0);
          EvictTextureCache(0);
          result = AllocStaticIndices(&dynamicIndexPool, indexUnit, s.indexCount, &s.indexBuffer, &s.firstIndex, 0, 1);
        }
        if (result != 0) {
          UnlockBufferPools(0);
          return 0;
        }
      }
      UploadSection(&s, 0, 1);
      UnlockVertexBuffer(s.vertexBuffer, 0);
      UnlockIndexBuffer(s.indexBuffer);
    } else if (movable) {
      if (s.vertexBuffer) {
        // Locked buffers are written to and left locked for whoever unlocks the pools. Otherwise
        // just the section's own range is locked, and unlocked again after the upload.
        const bool locked = (s.vertexBuffer->flags & BUFFER_LOCKED) || (s.indexBuffer && (s.indexBuffer->flags & BUFFER_LOCKED));
        if (locked) {
          UploadSection(&s, 0, 1);
        } else {
          LockVertexBuffer(s.vertexBuffer, s.firstVertex, s.vertexCount, 0);
          if (s.indexBuffer) LockIndexBuffer(s.indexBuffer, s.firstIndex, s.indexCount);
          UploadSection(&s, 0, 1);
          UnlockVertexBuffer(s.vertexBuffer, 0);
          if (s.indexBuffer) UnlockIndexBuffer(s.indexBuffer);
        }
      } else {
        // At least 1, because the allocator takes a unit of zero as a request to skip the search
        // for a shared buffer.
        const int meshVertexUnit = std::max(meshVertices[kind == STREAMKIND_WORLD_BUMP ? 1 : 0], 1);
        const int meshIndexUnit = std::max(meshIndices, 1);
        int result = AllocStaticVertices(nullptr, meshVertexUnit, s.vertexCount, kind, &s.vertexBuffer, &s.firstVertex, key, 1);
        if (result != 0) {
          EvictTextureCache(0);
          result = AllocStaticVertices(nullptr, meshVertexUnit, s.vertexCount, kind, &s.vertexBuffer, &s.firstVertex, key, 1);
        }
        if (result == 0) {
          result = AllocStaticIndices(&dynamicIndexPool, meshIndexUnit, s.indexCount, &s.indexBuffer, &s.firstIndex, key, 1);
          if (result != 0) {
            EvictTextureCache(0);
            result = AllocStaticIndices(&dynamicIndexPool, meshIndexUnit, s.indexCount, &s.indexBuffer, &s.firstIndex, key, 1);
          }
        }
        // The prepared bits are not set on this path, so the next call goes through the sections
        // again instead of returning early.
        if (result != 0) return 0;
        UploadSection(&s, 0, 1);
      }
    } else if (!s.vertexBuffer) {
      if (AllocStaticVertices(nullptr, staticUnit, s.vertexCount, kind, &s.vertexBuffer, &s.firstVertex, 0, 0) != 0 ||
          AllocStaticIndices(nullptr, indexUnit, s.indexCount, &s.indexBuffer, &s.firstIndex, 0, 0) != 0)
        return 0;
      UploadSection(&s, 0, 1);
    }
  }
  // Set only after each section succeeded; ReleaseMeshBuffers clears the same three bits.
  mesh->flags |= 0x11800u;
  return 1;
}

void DeviceRenderer::ReleaseMeshBuffers(Mesh *mesh) {
  if (!mesh) return;
  for (int i = 0; i < mesh->sectionCount; i++) {
    MeshSection &s = mesh->sections[i];
    if (VertexBuffer *b = s.vertexBuffer) {
      // Sections that share a buffer each give back one hold: with two of them the count goes from
      // 2 to 1 to 0, and the second one frees the streams.
      if (b->useCount > 0) b->useCount--;
      if (b->useCount == 0 && !(b->flags & BUFFER_RELEASED)) {
        // The streams go now; a pooled buffer stays listed until the next compaction.
        for (VertexStream *&st : b->streams) FreeStream(this, st);
        FreeStream(this, b->single);
        // The released mark keeps the allocators from choosing the buffer while it is still
        // listed, and lets CompactBufferPools find it.
        b->flags = (b->flags & ~BUFFER_LOCKED) | BUFFER_RELEASED;
        if (!(b->flags & BUFFER_POOLED)) delete b;
      }
    }
    if (IndexBuffer *b = s.indexBuffer) {
      if (b->useCount > 0) b->useCount--;
      if (b->useCount == 0 && !(b->flags & BUFFER_RELEASED)) {
        FreeIndices(this, b);
        b->flags = (b->flags & ~BUFFER_LOCKED) | BUFFER_RELEASED;
        if (!(b->flags & BUFFER_POOLED)) delete b;
      }
    }
    s.vertexBuffer = nullptr;
    s.indexBuffer = nullptr;
    s.firstVertex = 0;
    s.firstIndex = 0;
  }
  // Makes the next PrepareMesh do its full work instead of trusting buffers that are gone.
  mesh->flags &= ~0x11800u;
}

// Calculated from the section counts and layouts, whether or not buffers exist, so spare room in
// shared buffers is not included. 300 indices add 600 bytes.
int DeviceRenderer::GetMeshMemory(Mesh *mesh) {
  if (!mesh) return 0;
  int total = 0;
  for (int i = 0; i < mesh->sectionCount; i++) {
    const MeshSection &s = mesh->sections[i];
    total += s.vertexCount * ((s.flags & SECTION_BUMP_LAYOUT) ? VERTEX_BUMP_SIZE : VERTEX_WORLD_SIZE) + s.indexCount * 2;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Binding

void DeviceRenderer::SetStreamSource(VertexStream *s) {
  if (!s || !device || s->streamIndex < 0 || s->streamIndex >= SYS_GFX_STAGES) return;
  // The buffer alone is compared. A size changed with SetStreamVertexSize therefore does not reach
  // the device while the same buffer stays in the cache.
  if (streamCache[s->streamIndex] == s->buffer) return;
  streamCache[s->streamIndex] = s->buffer;
  Result(device->SetStreamSource(s->streamIndex, s->buffer, 0, s->vertexSize));
}

void DeviceRenderer::SetIndices(IndexBuffer *b) {
  // FreeIndices clears boundIndices, so a match here means a buffer that is still alive.
  if (!b || !device || boundIndices == b->buffer) return;
  boundIndices = b->buffer;
  Result(device->SetIndices(b->buffer));
}

void DeviceRenderer::BindSectionBuffers(MeshSection *section, VertexBuffer *buffer) {
  // A section overrides the buffer argument, and it is the only source of indices: a call with
  // just a buffer leaves the bound ones in place.
  if (section) {
    buffer = section->vertexBuffer;
    if (section->indexBuffer) SetIndices(section->indexBuffer);
  }
  if (!buffer) return;
  if (buffer->single) {
    SetStreamSource(buffer->single);
    return;
  }
  for (VertexStream *s : buffer->streams)
    if (s) SetStreamSource(s);
}

// Walks each scene in the engine's list and has its objects drop or reset their own device
// resources. The objects themselves stay in their lists.
void DeviceRenderer::ReleaseSceneBuffers() {
  for (PtrListNode *n = scenes.head; n; n = n->next) {
    Scene *scene = static_cast<Scene *>(n->item);
    for (PtrList &list : scene->particleLists)
      for (PtrListNode *i = list.head; i; i = i->next) static_cast<ParticleMesh *>(i->item)->ReleaseBuffers();
    for (PtrList &list : scene->projectors)
      for (PtrListNode *i = list.head; i; i = i->next) static_cast<Projector *>(i->item)->ResetAfterDeviceLoss();
    for (PtrList &list : scene->casters)
      for (PtrListNode *i = list.head; i; i = i->next) {
        ShadowCaster *c = static_cast<ShadowCaster *>(i->item);
        if (c->projector) c->projector->ResetAfterDeviceLoss();
        // Drawn again into the remade target, children with their parent.
        c->flags &= ~(uint32_t)CASTER_DRAWN;
        for (PtrListNode *k = c->children.head; k; k = k->next) static_cast<ShadowCaster *>(k->item)->flags &= ~(uint32_t)CASTER_DRAWN;
      }
    // Static and movable instances are kept in separate lists, and both have to be visited.
    for (PtrListNode *i = scene->statics.head; i; i = i->next) static_cast<Instance *>(i->item)->ReleaseBuffers();
    for (PtrListNode *i = scene->movable.head; i; i = i->next) static_cast<Instance *>(i->item)->ReleaseBuffers();
  }
}
