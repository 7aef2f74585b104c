/*
 * Packs values of arbitrary bit width end to end into one heap buffer and reads them back by
 * index. AddField makes room in both arrays, records where the field starts and moves the bit end
 * past it; SetField and GetField then find the bits through that record. Both arrays grow by
 * replacement, so a pointer into either is stale after a successful growth. Allocation failures
 * come back as false or leave the sizes at zero, never as exceptions.
 */
#include "engine/bitpack.h"

#include <cstring>
#include <new>

// Growth steps are raised to at least 1 because the reserve loops add them repeatedly and would
// never end on a zero step.
BitPack::BitPack(uint32_t initialBytes, int byteGrowth_, int initialFields, int fieldGrowth_)
    : bytes(nullptr), byteSize(0), fields(nullptr), fieldCapacity(0), bitEnd(0), fieldCount(0),
      byteGrowth(byteGrowth_ < 1 ? 1 : byteGrowth_), fieldGrowth(fieldGrowth_ < 1 ? 1 : fieldGrowth_) {
  if (initialBytes > 0) {
    bytes = new (std::nothrow) uint8_t[initialBytes]();
    if (bytes) byteSize = initialBytes;
  }
  if (initialFields > 0) {
    fields = new (std::nothrow) BitField[initialFields]();
    if (fields) fieldCapacity = initialFields;
  }
}

// Starts from a valid empty pack, since the assignment reads the sizes and deletes the old arrays.
BitPack::BitPack(const BitPack &other) : BitPack(0, other.byteGrowth, 0, other.fieldGrowth) { *this = other; }

BitPack::~BitPack() {
  delete[] bytes;
  delete[] fields;
}

BitPack &BitPack::operator=(const BitPack &other) {
  if (this == &other) return *this;
  if (byteSize < other.byteSize) {
    uint8_t *grown = new (std::nothrow) uint8_t[other.byteSize]();
    if (!grown) return *this;  // keeps the old contents rather than half a copy
    delete[] bytes;
    bytes = grown;
    byteSize = other.byteSize;
  }
  if (static_cast<uint32_t>(fieldCapacity) < other.fieldCount) {
    BitField *grown = new (std::nothrow) BitField[other.fieldCount]();
    if (!grown) return *this;
    delete[] fields;
    fields = grown;
    fieldCapacity = static_cast<int>(other.fieldCount);
  }
  if (other.byteSize) memcpy(bytes, other.bytes, other.byteSize);
  if (other.fieldCount) memcpy(fields, other.fields, other.fieldCount * sizeof(BitField));
  bitEnd = other.bitEnd;
  fieldCount = other.fieldCount;
  byteGrowth = other.byteGrowth;
  fieldGrowth = other.fieldGrowth;
  return *this;
}

bool BitPack::ReserveBits(uint32_t bitCount) {
  // Summed in 64 bits so a large bitCount cannot wrap. With bitEnd 30, bitCount 10 and 4 bytes
  // held, 40 bits exceed 32, and a growth step of 1 gives 5 bytes.
  uint64_t needBits = static_cast<uint64_t>(bitEnd) + bitCount;
  if (static_cast<uint64_t>(byteSize) * 8 >= needBits) return true;
  uint64_t size = static_cast<uint64_t>(byteSize) + byteGrowth;
  while (size < BITPACK_MAX_BYTES && size * 8 < needBits) size += byteGrowth;
  if (size * 8 < needBits) return false;  // the limit was reached first
  uint8_t *grown = new (std::nothrow) uint8_t[size]();
  if (!grown) return false;
  if (byteSize) memcpy(grown, bytes, byteSize);
  delete[] bytes;
  bytes = grown;
  byteSize = static_cast<uint32_t>(size);
  return true;
}

bool BitPack::ReserveFields() {
  if (static_cast<uint64_t>(fieldCapacity) >= static_cast<uint64_t>(fieldCount) + 1) return true;
  int capacity = fieldCapacity;
  while (static_cast<uint64_t>(capacity) < static_cast<uint64_t>(fieldCount) + 1) capacity += fieldGrowth;
  BitField *grown = new (std::nothrow) BitField[capacity]();
  if (!grown) return false;
  if (fieldCount) memcpy(grown, fields, fieldCount * sizeof(BitField));
  delete[] fields;
  fields = grown;
  fieldCapacity = capacity;
  return true;
}

void BitPack::ClearBits(uint32_t firstBit, uint32_t bitCount) {
  uint64_t end = static_cast<uint64_t>(firstBit) + bitCount;
  uint64_t limit = static_cast<uint64_t>(byteSize) * 8;
  if (end > limit) end = limit;
  for (uint64_t bit = firstBit; bit < end; bit++) bytes[bit >> 3] &= static_cast<uint8_t>(~(1u << (bit & 7)));
}

bool BitPack::AddField(int bitCount, uint32_t *index) {
  if (bitCount < 0 || bitCount > 0xFFFF) return false;
  if (bitEnd > 0xFFFF) return false;  // the offset would not fit its 16 bits
  // Both reservations come before any bookkeeping, so a failure may leave a larger buffer but the
  // same fields and bit end.
  if (!ReserveBits(static_cast<uint32_t>(bitCount)) || !ReserveFields()) return false;
  BitField &f = fields[fieldCount];
  f.offset = static_cast<uint16_t>(bitEnd);
  f.count = static_cast<uint16_t>(bitCount);
  // Bits past the end may be stale, for instance after assigning a shorter pack to this one.
  ClearBits(bitEnd, static_cast<uint32_t>(bitCount));
  if (index) *index = fieldCount;
  bitEnd += static_cast<uint32_t>(bitCount);
  fieldCount++;
  return true;
}

uint32_t BitPack::GetField(uint32_t index) const {
  if (index >= fieldCount) return 0;
  const BitField &f = fields[index];
  uint32_t width = f.count < 32 ? f.count : 32;
  uint32_t value = 0;
  for (uint32_t k = 0; k < width; k++) {
    // Walks back from the field's last position, which holds the value's lowest bit. With offset 3
    // and count 5, a value of 1 sits at bit 7 of byte 0.
    uint32_t pos = f.offset + f.count - 1 - k;
    if (bytes[pos >> 3] & (1u << (pos & 7))) value |= 1u << k;
  }
  return value;
}

bool BitPack::SetField(uint32_t index, uint32_t value) {
  if (index >= fieldCount) return false;
  const BitField &f = fields[index];
  // Clearing first lets the loop below set only the one bits, leaving neighbouring fields in
  // shared bytes untouched.
  ClearBits(f.offset, f.count);  // bits beyond the 32 of the value become 0
  uint32_t width = f.count < 32 ? f.count : 32;
  for (uint32_t k = 0; k < width; k++) {
    if (!(value & (1u << k))) continue;
    uint32_t pos = f.offset + f.count - 1 - k;
    bytes[pos >> 3] |= static_cast<uint8_t>(1u << (pos & 7));
  }
  return true;
}
