// A host's session description and a node's player record as a client receives them: the
// first 188 bytes are the description, which is applied as a client applies it (every setting
// stays within its range, no name of it becomes a path); the next 528 bytes (or fewer) are a
// player record, read as the player table reads it (every text ends inside its field).
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"

using namespace ktrn;

namespace {

template <size_t N> void Ended(const char (&field)[N]) {
  if (strnlen(field, N) == N) Fuzz_Fail("a player text without its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < SESSION_DESC_BYTES) return 0;
  SessionDesc desc;
  memcpy(desc.bytes, data, SESSION_DESC_BYTES);
  char gdb[256];
  SafeCopy(gdb, playerFile.gdb.Get());
  netComm.ApplySessionDesc(desc);
  const PlayerFile &p = playerFile;
  if (p.maxMPPlayers.value < p.maxMPPlayers.min || p.maxMPPlayers.value > p.maxMPPlayers.max)
    Fuzz_Fail("maximum players outside their range");
  if (!std::isfinite(p.raceLength[GAMETYPE_MULTIPLAYER].value)) Fuzz_Fail("a race length that is no number");
  if (!std::isfinite(p.collisionThreshold.value)) Fuzz_Fail("a collision threshold that is no number");
  if (strpbrk(p.gdb.Get(), "/\\") && !strpbrk(gdb, "/\\")) Fuzz_Fail("the host's game database became a path");
  // The description built again from what was applied reads as one.
  SessionDesc again;
  netComm.BuildSessionDesc(again);
  char text[64];
  again.GetText(DESC_TRACK, 32, text, sizeof text);

  NetPlayer player;
  const size_t rest = size - SESSION_DESC_BYTES;
  const bool taken = player.ReadFrom(data + SESSION_DESC_BYTES, int(rest > NET_PLAYER_BYTES ? NET_PLAYER_BYTES + 1 : rest));
  if (taken != (rest == NET_PLAYER_BYTES || rest == 0)) Fuzz_Fail("a player record of the wrong size was taken");
  Ended(player.name);
  Ended(player.nationality);
  Ended(player.vehicleFile);
  Ended(player.livery);
  Ended(player.vehiclePath);
  Ended(player.lobbyUser);
  return 0;
}
