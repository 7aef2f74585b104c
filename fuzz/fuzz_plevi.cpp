// The launcher's hand-off file: the input is the file. The reader gives one of its four results,
// keeps every text within 127 characters, and the file is gone afterwards.
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "multiplayer/netcomm.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("Plevi.tmp", data, size)) return 0;
  NetComm net;
  const int result = net.ReadPleviFile("Plevi.tmp", 1700000000);
  if (result < PLEVI_OK || result > PLEVI_STALE) Fuzz_Fail("a result outside 0..3");
  if (size >= 4096 && result != PLEVI_TOO_LONG) Fuzz_Fail("a file of 4096 bytes or more was read");
  for (const char *key : {"mode", "lobby", "user", "pw", "email", "server", "host", "add"}) {
    const char *text = net.GetLauncherText(key);
    if (!text || strlen(text) > 127) Fuzz_Fail("a launcher text past 127 characters");
  }
  bool found = true;
  Fuzz_ReadFile("Plevi.tmp", &found);
  if (found) Fuzz_Fail("the hand-off file was left behind");
  return 0;
}
