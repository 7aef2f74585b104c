// Lines of a lobby service into the lobby client, split at their line ends as the client's
// reader splits them. Whatever comes, the rooms it keeps have valid names and bounded texts,
// and a public id is never longer than seven characters.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_common.h"
#include "multiplayer/lobbyclient.h"
#include "net/netsys_memory.h"

using namespace ktrn;

namespace {
int roomEvents = 0;
void OnRoom(void *, const char *room, const char *, int, int, int, int, const char *, bool, bool) {
  if (!LobbyNameValid(room)) Fuzz_Fail("a room callback with a bad name");
  roomEvents++;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Quillwire::MemNet network;
  static std::unique_ptr<Quillwire::MemNetSys> sys(network.NewEndpoint());
  LobbyCallbacks callbacks;
  callbacks.roomUpdate = OnRoom;
  LobbyClient client("127.0.0.1:1", "fuzz", callbacks, nullptr, sys.get());
  std::string line;
  for (size_t i = 0; i <= size; i++) {
    if (i == size || data[i] == '\n') {
      if (line.size() + 1 <= LOBBY_LINE_MAX) client.HandleLine(line.c_str());
      line.clear();
    } else if (data[i] != 0) {
      line.push_back(char(data[i]));
    }
  }
  for (const LobbyRoom &room : client.Rooms()) {
    if (!LobbyNameValid(room.name.c_str())) Fuzz_Fail("a kept room with a bad name");
    if (room.venue.size() > 63 || room.text.size() > 63) Fuzz_Fail("a room text past its room");
    if (room.kind < -2 || room.kind > 6 || room.port < 0 || room.port > 65535) Fuzz_Fail("a room value out of range");
  }
  char id[32];
  client.GetPublicId(id, sizeof id);
  if (strlen(id) > LOBBY_PUBLIC_ID_CHARS) Fuzz_Fail("a public id past seven characters");
  return 0;
}
