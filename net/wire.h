// Little-endian numbers in byte buffers, as every body and frame of the protocol stores them.
#pragma once
#include <cstdint>
#include <cstring>

namespace Quillwire {

// Keeps only the low 16 bits of v, with no range check: 0x12345 is stored as 45 23 and reads back
// as 0x2345.
inline void PutU16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t GetU32(const uint8_t *p) {
  // Without the casts, p[3] would promote to signed int, and a byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void PutF32(uint8_t *p, float v) {
  uint32_t bits;
  // Copying the bits avoids the undefined behaviour of a pointer cast; 1.0f is 0x3F800000 and goes
  // out as 00 00 80 3F.
  memcpy(&bits, &v, 4);
  PutU32(p, bits);
}
inline float GetF32(const uint8_t *p) {
  const uint32_t bits = GetU32(p);
  float v;
  memcpy(&v, &bits, 4);
  return v;
}
inline void PutF64(uint8_t *p, double v) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
  // The low half goes first, so all eight bytes run from least to most significant, as GetF64
  // expects.
  PutU32(p, static_cast<uint32_t>(bits));
  PutU32(p + 4, static_cast<uint32_t>(bits >> 32));
}
inline double GetF64(const uint8_t *p) {
  // The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const uint64_t bits = static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32;
  double v;
  memcpy(&v, &bits, 8);
  return v;
}

}  // namespace Quillwire
