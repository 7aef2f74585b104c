// A growable byte buffer with a table of bit fields laid end to end: the network code builds
// its message headers with it. Bit i lives in byte i / 8 at bit i % 8, from the least
// significant bit.
#pragma once
#include <cstdint>

struct BitField {
  uint16_t offset;  // first bit
  uint16_t count;   // width in bits
};

#define BITPACK_MAX_BYTES 128000u

class BitPack {
public:
  uint8_t *bytes;
  uint32_t byteSize;     // allocated bytes
  BitField *fields;
  int fieldCapacity;     // entries allocated
  uint32_t bitEnd;       // where the next field starts
  uint32_t fieldCount;   // entries used
  int byteGrowth;        // at least 1
  int fieldGrowth;       // at least 1

  BitPack(uint32_t initialBytes, int byteGrowth, int initialFields, int fieldGrowth);
  BitPack(const BitPack &other);
  ~BitPack();
  BitPack &operator=(const BitPack &other);

  // Appends a field of bitCount bits at the bit end, cleared, and gives its index. False (and
  // nothing added) when the room cannot be made: out of memory, past the buffer's 128000-byte
  // limit, or past the 16-bit field offsets.
  bool AddField(int bitCount, uint32_t *index);
  bool ReserveBits(uint32_t bitCount);  // room for bitCount bits past the bit end
  bool ReserveFields();                 // room for one more field entry
  void ClearBits(uint32_t firstBit, uint32_t bitCount);  // bits past the buffer are ignored

  // A field's value, most significant bit at the field's first position; fields wider than
  // 32 bits keep their low 32 bits of value at their end. Unknown indexes read 0.
  uint32_t GetField(uint32_t index) const;
  // Writes the low bits of value into field index; false for an unknown index.
  bool SetField(uint32_t index, uint32_t value);
};
