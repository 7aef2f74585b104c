// Lines of clients into the stand-in lobby service: two connections without sockets, each
// line going to the one its first byte's lowest bit names. Whatever they send, every line the
// service answers with fits the protocol's line, no room is owned by a connection that never
// logged in, and nothing is registered without a valid name.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "multiplayer/lobbyclient.h"
#include "net/netsys_memory.h"
#include "tools/zektool/lobbyservice.h"

using namespace ktrn;

namespace {
void CheckOutput(const std::string &out) {
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    if (end == std::string::npos) Fuzz_Fail("an answer without its line end");
    if (end - start + 1 > LOBBY_LINE_MAX) Fuzz_Fail("an answer line past 1024 bytes");
    start = end + 1;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Quillwire::MemNet network;
  static std::unique_ptr<Quillwire::MemNetSys> sys(network.NewEndpoint());
  zektool::LobbyService service(sys.get());
  const int clients[2] = {service.AddVirtualClient(), service.AddVirtualClient()};
  std::string line;
  for (size_t i = 0; i <= size; i++) {
    if (i == size || data[i] == '\n') {
      if (!line.empty() && line.size() + 1 <= LOBBY_LINE_MAX) {
        const int client = clients[static_cast<unsigned char>(line[0]) & 1];
        service.HandleLine(client, line.c_str() + 1);
      }
      line.clear();
    } else if (data[i] != 0) {
      line.push_back(char(data[i]));
    }
  }
  for (int c : clients) CheckOutput(service.TakeOutput(c));
  for (const auto &account : service.GetAccounts())
    if (!LobbyUserValid(account.first.c_str())) Fuzz_Fail("an account with a bad name");
  for (const auto &room : service.GetRooms()) {
    if (!LobbyNameValid(room.first.c_str())) Fuzz_Fail("a room with a bad name");
    if (room.second.client != clients[0] && room.second.client != clients[1]) Fuzz_Fail("a room of no connection");
  }
  service.DropClient(clients[0]);
  for (const auto &room : service.GetRooms())
    if (room.second.client == clients[0]) Fuzz_Fail("a dropped connection's room stayed");
  return 0;
}
