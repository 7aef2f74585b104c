// The scripts of the high-detail car's scripted runs: every accepted line holds control values
// in range, times that never go back and a gear the gearbox table has (or -2, no request).
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "physics/hdscenario.h"
#include "physics/hdvehicle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ktrn::HDScriptLine *lines = nullptr;
  int count = -1;
  char message[256];
  message[0] = 0;
  const int result = ktrn::ParseHDScript(reinterpret_cast<const char *>(data), size, &lines, &count, message,
                                         sizeof message);
  if (strnlen(message, sizeof message) >= sizeof message) Fuzz_Fail("message not terminated");
  if (result != 0) {
    if (!message[0]) Fuzz_Fail("a refused script without a message");
    if (lines || count != 0) Fuzz_Fail("a refused script kept lines");
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    const ktrn::HDScriptLine &l = lines[i];
    if (i > 0 && l.time < lines[i - 1].time) Fuzz_Fail("times out of order");
    if (!(l.steer >= -1.0 && l.steer <= 1.0) || !(l.throttle >= 0.0 && l.throttle <= 1.0) ||
        !(l.brake >= 0.0 && l.brake <= 1.0) || !(l.handbrake >= 0.0 && l.handbrake <= 1.0) ||
        !(l.clutch >= 0.0 && l.clutch <= 1.0))
      Fuzz_Fail("a control value out of range");
    if (l.gear < -2 || l.gear >= ktrn::HDV_GEAR_TABLE) Fuzz_Fail("a gear out of range");  // -2: no request
  }
  delete[] lines;
  return 0;
}
