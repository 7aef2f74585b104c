// Received TCP stream bytes: pieces of the connection between the host and its first client, in
// either direction, cut anywhere, framed or not, or of a stranger's connection to the host that
// never joins. Each record of the input is one piece: a selector byte (bit 0: to the client,
// else to the host; bit 1: the sender then closes the connection; bit 2: on the stranger's
// connection instead; bits 4-7: tenths of a second to let pass after it), a 16-bit length and
// the bytes. The host's own record stays its own whatever its client says, and nothing the
// stranger says reaches the host's application.
#include <cstdint>

#include "fuzz/fuzz_networld.h"

using namespace netfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  World world;
  Reader in{data, size};
  uint8_t selector;
  const uint8_t *bytes;
  int length;
  while (in.Next(&selector, &bytes, &length)) {
    if (selector & 4) {
      world.FromStranger(bytes, length);
      world.Step();
      world.Step();
      world.Drain();
      if (selector >> 4) world.Run(0.1 * (selector >> 4));
      world.Drain();
      continue;
    }
    const NetAddr client = world.ClientTcp(1);
    if (client.port == 0) break;  // the connection is gone: nothing more can travel on it
    const bool toClient = selector & 1;
    const NetAddr from = toClient ? world.HostTcp() : client;
    const NetAddr to = toClient ? client : world.HostTcp();
    world.network.InjectStream(from, to, bytes, length);
    if (selector & 2) world.network.CloseStream(from, to);
    world.Step();
    world.Step();
    if (selector >> 4) world.Run(0.1 * (selector >> 4));
    world.Drain();
  }
  world.Run(0.4);
  world.Drain();
  return 0;
}
