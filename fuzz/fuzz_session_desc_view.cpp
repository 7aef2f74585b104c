// The host's session description as a joining client reads it: the input is the description a
// host published (any length). A description of another length than 188 bytes is refused; a
// taken one gives texts that end inside their 32-byte fields, and the game-database check on
// them never reads past them.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "screens/multiplayergamelist.h"
#include "records/sessiondesc.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  HostDescView view;
  const bool taken = ReadHostDescView(data, size, view);
  if (taken != (size >= SESSION_DESC_BYTES)) Fuzz_Fail("a description of the wrong length was taken");
  if (!taken) {
    if (view.name[0] || view.scene[0] || view.gameDatabase[0]) Fuzz_Fail("a refused description left texts");
    return 0;
  }
  for (const char *text : {view.name, view.scene, view.gameDatabase})
    if (memchr(text, 0, 32) == nullptr) Fuzz_Fail("a text runs past its field");
  if (view.opponents < 0 || view.opponents > 255 || view.humans > 255 || view.maxPlayers > 255)
    Fuzz_Fail("a count outside a byte");
  // The check compares the text with the names in an empty folder: nothing matches.
  if (SeasonHasGameDatabase("/nonexistent-zek-season/", view.gameDatabase)) Fuzz_Fail("a name matched nothing");
  return 0;
}
