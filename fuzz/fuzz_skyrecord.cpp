// The sky settings record: the input is a record header word (4 bytes, little-endian) and its
// payload, received by a network client. A record is taken only with three names of the sky
// sets; whatever is taken stays within the names' room and is one of those names.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "presentation/weather.h"
#include "records/records.h"
#include "shell/game.h"

using namespace ktrn;

namespace {
bool IsSetName(const char *name, const char *prefix) {
  const size_t n = strnlen(name, SKY_NAME_SIZE);
  if (n == SKY_NAME_SIZE || (n != 8 && n != 12)) return false;
  return strncmp(name, prefix, 7) == 0 && name[7] >= '0' && name[7] <= '9';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.header = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
  const size_t n = size - 4 < sizeof r.payload ? size - 4 : sizeof r.payload;
  memcpy(r.payload, data + 4, n);
  game.authority = 2;
  game.sessionKind = 6;
  Weather w;
  w.ApplyNetworkSkySettings(r);
  if (!IsSetName(w.sky.day, "DYTEX00") || !IsSetName(w.sky.sunrise, "SRTEX00") || !IsSetName(w.sky.sunset, "SSTEX00"))
    Fuzz_Fail("the sky took a name that is no set name");
  if (w.sky.pendingKind < -1 || w.sky.pendingKind > 7) Fuzz_Fail("a pending session kind out of range");
  return 0;
}
