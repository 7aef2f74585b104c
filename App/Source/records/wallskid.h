// The wall-skid record (class 2, type 9): a wheel scraped along a wall. The car that slides
// builds it; every node that applies it, its own included, lays the same mark on the wall, and a
// replay holds the records and so lays the marks again.
#pragma once

namespace ktrn {

enum {
  WALLSKID_RECORD_TYPE = 9,
  WALLSKID_RECORD_BYTES = 28,
  // Payload offsets: where the wheel met the wall's face (a packed position), the face's normal
  // (three signed bytes) and how dark the mark is (0..255).
  WALLSKID_POSITION = 0,
  WALLSKID_NORMAL = 8,
  WALLSKID_INTENSITY = 11
};

}  // namespace ktrn
