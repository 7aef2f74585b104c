// Answers of hosts into the server browser: the input is one answer datagram (its query token
// put in place once it carries the answer mark, as a host would echo it). A bad answer leaves
// the list as it was; a taken one gives one entry whose texts stay within 255 bytes and whose
// keys number at most 32 of the host's and the browser's own five.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "multiplayer/cnet.h"
#include "net/netsys_memory.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One query that never ends (the in-memory clock stands still); each input meets an empty list.
  static Quillwire::MemNet network;
  static std::unique_ptr<Quillwire::MemNetSys> sys(network.NewEndpoint());
  static CNet browser(nullptr, nullptr, nullptr, sys.get());
  static const bool started = [] {
    for (int key : {1, 2, 3, 4, 5, 8, 10, 11, 19}) browser.AddRequestKey(key);
    return browser.QueryIPAddress("127.0.0.1", 50000, 50000, false);
  }();
  if (!started || !browser.QueryActive()) Fuzz_Fail("the query did not start");
  browser.ClearServerList();
  uint8_t query[64];
  if (browser.BuildQuery(query, sizeof query) != 9 + 9) Fuzz_Fail("a query of another size");
  std::vector<uint8_t> answer(data, data + size);
  if (size >= 8 && !memcmp(data, "ZKA1", 4)) memcpy(answer.data() + 4, query + 4, 4);
  const Quillwire::NetAddr from = Quillwire::MakeAddr(0x7F000001u, 50000);
  const bool taken = browser.ReadAnswer(answer.data(), int(answer.size()), from);
  if (browser.GetServerCount() != (taken ? 1 : 0)) Fuzz_Fail("the list and the verdict disagree");
  if (!taken) return 0;
  int keys = 0;
  for (int key = 0; key < 256; key++) {
    if (!browser.HasServerData(0, key)) continue;
    keys++;
    if (strlen(browser.GetServerData(0, key, "")) > CNET_TEXT_MAX) Fuzz_Fail("a text past 255 bytes");
  }
  if (keys > CNET_MAX_KEYS + 5) Fuzz_Fail("more keys than an answer holds");
  if (strcmp(browser.GetServerData(0, SERVERKEY_ADDRESS, ""), "127.0.0.1") != 0) Fuzz_Fail("the address is the host's");
  // A second answer from the same host updates its entry.
  if (!browser.ReadAnswer(answer.data(), int(answer.size()), from) || browser.GetServerCount() != 1)
    Fuzz_Fail("the same answer again is no update");
  browser.SortServerList(SERVERKEY_NAME, true);
  browser.SortServerList(SERVERKEY_PING, false);
  return 0;
}
