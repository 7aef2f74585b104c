// zektool net browse: the server browser as the multiplayer page runs it. It queries one host
// (or the LAN), polls the list for a while, sorts it and prints every status text and every
// entry the page would show.
//
//   zektool net browse [HOST[:PORT]] [--lan] [--sort COLUMN [--toggle]] [--seconds S]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/cnet.h"
#include "multiplayer/netcomm.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

int BrowseUsage() {
  return ZekFail("usage: zektool net browse [HOST[:PORT]] [--lan] [--sort COLUMN [--toggle]] [--seconds S]");
}

}  // namespace

// Options start at argv[2]. The return value is 0 even when the list stays empty; only bad
// arguments or a query that cannot start go through ZekFail.
int VerbNetBrowse(int argc, char **argv) {
  const char *address = nullptr;
  bool lan = false, toggle = false;
  int column = -1;
  double seconds = 2.0;
  for (int i = 2; i < argc; i++) {
    const char *arg = argv[i];
    // A value option given last, such as a bare --sort, fails its own test and falls through to
    // the usage message.
    const bool hasValue = i + 1 < argc;
    if (!strcmp(arg, "--lan")) {
      lan = true;
    } else if (!strcmp(arg, "--toggle")) {
      toggle = true;
    } else if (!strcmp(arg, "--sort") && hasValue) {
      char *end = nullptr;
      column = int(strtol(argv[++i], &end, 10));
      if (*end || column < 0 || column > 99) return BrowseUsage();
    } else if (!strcmp(arg, "--seconds") && hasValue) {
      char *end = nullptr;
      seconds = strtod(argv[++i], &end);
      // Written as !(seconds > 0.0) so that NaN, which strtod accepts, is refused too; seconds <=
      // 0.0 would let it pass.
      if (*end || !(seconds > 0.0) || seconds > 600.0) return BrowseUsage();
    } else if (arg[0] != '-' && !address) {
      address = arg;
    } else {
      return BrowseUsage();
    }
  }
  // Exactly one target is needed: both sides are true with --lan and a host, both false with
  // neither, and either case is refused.
  if (lan == (address != nullptr)) return BrowseUsage();
  if (address && strlen(address) > 63) return ZekFail("address too long: %s", address);

  NetComm &net = netComm;
  if (!net.browser) return ZekFail("the server browser could not be made");
  net.browser->queryTimeout = seconds;
  net.browserStatusHook = [](const char *status, void *) {
    if (status[0]) printf("status %s\n", status);
  };
  const bool started = lan ? net.RefreshLanServers() : net.QueryServerAddress(address);
  if (!started) return ZekFail(lan ? "the LAN query could not start" : "cannot query %s", lan ? "" : address);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The update runs before the activity test, so a pass that changed something is followed by
    // another even if the query has just ended.
    const bool changed = net.UpdateServerQuery();
    if (!changed && !net.IsServerQueryActive()) break;
    // A backstop for a query that stays active: with the default 2 seconds, polling is given up
    // after about 7.
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds + 5.0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  net.browserStatusHook = nullptr;
  // Sorting comes before the loop because entries are then read by index. Without --sort, column
  // is still -1 and the player file's sort method is used.
  net.SortServerList(column >= 0 ? column : playerFile.gameListSortMethod.value, toggle, true);
  for (int i = 0; i < net.GetServerCount(); i++) {
    SessionDesc entry;
    char circuit[64] = "";
    bool closed = false;
    // An entry that cannot be read is skipped, so fewer lines than GetServerCount() may be
    // printed.
    if (!net.GetServerListEntry(i, entry, circuit, sizeof circuit, &closed)) continue;
    char name[32];
    entry.GetText(DESC_GAME_NAME, 32, name, sizeof name);
    printf("server \"%s\" %s:%d circuit \"%s\" players %d/%d ping %d closed %d password %d\n", name,
           net.browser->GetServerData(i, SERVERKEY_ADDRESS, ""), entry.U16(DESC_ENTRY_PORT), circuit,
           entry.U8(DESC_ENTRY_PLAYERS), entry.U8(DESC_MAX_PLAYERS), entry.U16(DESC_ENTRY_PING), closed ? 1 : 0,
           entry.TestFlag(DESC_FLAG_PASSWORD) ? 1 : 0);
  }
  return 0;
}
