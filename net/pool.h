// A pool of objects that only grows: objects are made in blocks and handed out and back, so the
// transport's steady state allocates nothing. Thread-safe; the objects live until the pool goes.
#pragma once
#include <cstdlib>
#include <mutex>
#include <new>

namespace Quillwire {

template <class T> class Pool {
public:
  // blockSize objects are made whenever none is free; limit caps the total (0: no cap).
  Pool(int blockSize_, int firstBlock, int limit_ = 0)
      : blocks(nullptr), blockCount(0), blockCapacity(0), freeList(nullptr), freeCount(0), freeCapacity(0),
        total(0), blockSize(blockSize_ < 1 ? 1 : blockSize_), limit(limit_) {
    if (firstBlock > 0) {
      std::lock_guard<std::mutex> hold(lock);
      Grow(firstBlock);
    }
  }
  ~Pool() {
    for (int i = 0; i < blockCount; i++) delete[] blocks[i];
    free(blocks);
    free(freeList);
  }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  // A free object, or null when none can be made.
  T *Take() {
    std::lock_guard<std::mutex> hold(lock);
    if (freeCount == 0 && !Grow(blockSize)) return nullptr;
    return freeList[--freeCount];
  }
  // Back to the front of the free list; the caller has reset it.
  void Give(T *item) {
    if (!item) return;
    std::lock_guard<std::mutex> hold(lock);
    freeList[freeCount++] = item;  // room was made when the item's block was
  }
  int Total() {
    std::lock_guard<std::mutex> hold(lock);
    return total;
  }
  int FreeCount() {
    std::lock_guard<std::mutex> hold(lock);
    return freeCount;
  }

private:
  std::mutex lock;
  T **blocks;
  int blockCount, blockCapacity;
  T **freeList;
  int freeCount, freeCapacity;
  int total;
  int blockSize;
  int limit;

  bool Grow(int count) {
    if (limit > 0 && total + count > limit) count = limit - total;
    if (count <= 0) return false;
    if (blockCount == blockCapacity) {
      const int capacity = blockCapacity ? blockCapacity * 2 : 8;
      T **grown = static_cast<T **>(realloc(blocks, sizeof(T *) * static_cast<size_t>(capacity)));
      if (!grown) return false;
      blocks = grown;
      blockCapacity = capacity;
    }
    if (total + count > freeCapacity) {
      int capacity = freeCapacity ? freeCapacity : 16;
      while (capacity < total + count) capacity *= 2;
      T **grown = static_cast<T **>(realloc(freeList, sizeof(T *) * static_cast<size_t>(capacity)));
      if (!grown) return false;
      freeList = grown;
      freeCapacity = capacity;
    }
    T *block = new (std::nothrow) T[count];
    if (!block) return false;
    blocks[blockCount++] = block;
    // The block's first object is handed out first.
    for (int i = count - 1; i >= 0; i--) freeList[freeCount++] = &block[i];
    total += count;
    return true;
  }
};

}  // namespace Quillwire
