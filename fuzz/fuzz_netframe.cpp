// Received datagrams: frames, bundles, system messages and handshake texts, fed to the host and
// to a client of a joined session, from a stranger's address or from a node's. Each record of
// the input is one datagram: a selector byte (bit 0: to a client, else to the host; bits 1-2:
// from a stranger, from the first client's address, from the second's, from the host's; bit 3:
// put the handshake prefix in front; bits 4-7: tenths of a second to let pass after it), a
// 16-bit length and the bytes. Nothing a stranger sends may reach the application, and the
// host's own record stays its own.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_networld.h"

using namespace netfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  World world;
  Reader in{data, size};
  uint8_t selector;
  const uint8_t *bytes;
  int length;
  while (in.Next(&selector, &bytes, &length)) {
    const int to = selector & 1 ? 1 : 0;
    NetAddr from;
    switch ((selector >> 1) & 3) {
      case 0: from = MakeAddr(0x0A000009u, 5555); break;
      case 1: from = world.Udp(1); break;
      case 2: from = world.Udp(2); break;
      default: from = world.Udp(0); break;
    }
    std::string datagram;
    if (selector & 8) datagram = HANDSHAKE_PREFIX;
    datagram.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    world.network.InjectDatagram(from, world.Udp(to), datagram.data(), static_cast<int>(datagram.size()));
    world.Step();
    world.Step();
    world.Drain(((selector >> 1) & 3) == 0);
    if (selector >> 4) world.Run(0.1 * (selector >> 4));
    world.Drain();
  }
  world.Run(0.4);
  world.Drain();
  return 0;
}
