// The server browser of the multiplayer pages and this node's answers to the browsers of
// others: the keys a host answers, the list's entries, their order and joining one.
#include <cstring>
#include <new>

#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "multiplayer/cnet.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

// Set by list events, refreshes, address queries and sorts, and read by UpdateServerQuery, which
// clears it once no query is running. Atomic, so it can be set from a different thread than the
// one that reads it.
std::atomic<bool> serverListChanged{false};

namespace {

// Each key here has its case in OnServerDataRequest. A key added to this table without one would
// be requested but get no answer from a host running this code.
const int kRequestKeys[] = {SERVERKEY_NAME,    SERVERKEY_GAME,        SERVERKEY_VERSION,
                            SERVERKEY_PORT,    SERVERKEY_CIRCUIT,     SERVERKEY_PLAYERS,
                            SERVERKEY_MAX_PLAYERS, SERVERKEY_STATUS, SERVERKEY_PASSWORD};

// The answer to SERVERKEY_GAME and also the value GetServerListEntry compares against, so hosts
// and browsers must agree on it or the entries vanish from the list.
const char kGameFilter[] = "zek";

}  // namespace

void NetComm::AddServerRequestKeys(CNet &net) {
  for (int key : kRequestKeys) net.AddRequestKey(key);
}

// CNet calls back through a plain function with a context pointer. The cast relies on
// CreateServerBrowser having passed this as that context.
void NetComm::ServerDataRequest(CNet *net, void *context) {
  static_cast<NetComm *>(context)->OnServerDataRequest(*net);
}

void NetComm::ServerListEvent(CNet *net, int kind, int index, void *context) {
  static_cast<NetComm *>(context)->OnServerListEvent(*net, kind, index);
}

// The allocation does not throw: on failure browser is null, which is why the other browser
// methods test the pointer before they use it.
void NetComm::CreateServerBrowser() {
  browser = new (std::nothrow) CNet(ServerDataRequest, ServerListEvent, this);
  if (browser) AddServerRequestKeys(*browser);
}

// Answers one requested key per call. The first switch reads the session description just for the
// keys that need it, and the second adds the answer. When the description cannot be read the key
// stays unanswered, so no zeros go out as if they were real values.
void NetComm::OnServerDataRequest(CNet &net) {
  const int key = net.GetRequestedKey();
  SessionDesc desc;
  int port = 0;
  switch (key) {
    case SERVERKEY_NAME:
    case SERVERKEY_PORT:
    case SERVERKEY_CIRCUIT:
    case SERVERKEY_PLAYERS:
    case SERVERKEY_MAX_PLAYERS:
      if (!ReadSessionInfo(desc, &port)) return;
      break;
    default: break;
  }
  char text[128];
  switch (key) {
    case SERVERKEY_NAME:
      desc.GetText(DESC_GAME_NAME, 32, text, sizeof text);
      net.AddServerData(key, text);
      break;
    case SERVERKEY_GAME: net.AddServerData(key, kGameFilter); break;
    case SERVERKEY_VERSION:
      SafeFormat(text, sizeof text, "%1.3f", 1.0);
      net.AddServerData(key, text);
      break;
    case SERVERKEY_PORT: net.AddServerData(key, int(uint16_t(port))); break;
    case SERVERKEY_CIRCUIT: {
      char track[64];
      desc.GetText(DESC_TRACK, 32, track, sizeof track);
      TrackEntry *entry = trackDatabase.FindEntryByFile(track);
      if (!entry) return;
      // The event name is preferred. The race name of the track entry stands in when the lookup
      // returns non-zero or leaves the text empty.
      if (trackDatabase.GetEventName(text, sizeof text) != 0 || !text[0]) SafeCopy(text, entry->raceName);
      net.AddServerData(key, text);
      break;
    }
    case SERVERKEY_PLAYERS:
      // ReadSessionInfo stores the node count less one, so the host is added back unless it is
      // dedicated. With 5 nodes and 3 opponents a playing host answers 3 + 4 + 1 = 8, a dedicated
      // one 7.
      net.AddServerData(key, desc.U8(DESC_OPPONENTS) + desc.U8(DESC_PLAYERS) + (IsDedicatedServer() ? 0 : 1));
      break;
    case SERVERKEY_MAX_PLAYERS:
      net.AddServerData(key, desc.U8(DESC_MAX_PLAYERS));
      break;
    case SERVERKEY_STATUS: net.AddServerData(key, session->acceptingJoins ? "openplaying" : "closedplaying"); break;
    // Tells browsers just whether a password is needed; the password itself is not put in the
    // answer.
    case SERVERKEY_PASSWORD: net.AddServerData(key, session->passwordText[0] ? 1 : 0); break;
    default: break;
  }
}

// Raises the changed flag for every kind of event, then builds a status line. An unlisted kind
// leaves the text empty, which clears the status without going through the dictionary.
void NetComm::OnServerListEvent(CNet &net, int kind, int index) {
  serverListChanged = true;
  char text[128];
  switch (kind) {
    case SERVERLIST_ADDED:
      SafeFormat(text, sizeof text, "Added %s", net.GetServerData(index, SERVERKEY_ADDRESS, ""));
      break;
    case SERVERLIST_UPDATED:
      SafeFormat(text, sizeof text, "Updated %s", net.GetServerData(index, SERVERKEY_NAME, "(NONE)"));
      break;
    case SERVERLIST_NOT_UPDATED:
      SafeFormat(text, sizeof text, "Couldn't update %s", net.GetServerData(index, SERVERKEY_ADDRESS, ""));
      break;
    case SERVERLIST_DELETED: SafeCopy(text, "Server deleted from list"); break;
    case SERVERLIST_COMPLETE: SafeCopy(text, "Update Complete"); break;
    default: text[0] = '\0'; break;
  }
  SetBrowserStatus(text[0] ? dictionary.Translate(text) : "");
  if (browserStatusHook) browserStatusHook(GetBrowserStatus(), browserStatusContext);
}

void NetComm::ClearServerList() {
  if (browser) browser->ClearServerList();
}

void NetComm::StopServerQuery() {
  if (browser) browser->StopQuery();
}

int NetComm::GetServerCount() { return browser ? browser->GetServerCount() : 0; }

bool NetComm::IsServerQueryActive() { return browser && browser->QueryActive(); }

// Returns true while there is a change to show. With the flag clear it polls the browser instead,
// so an event raised during that poll is reported by the next call. The flag survives as long as a
// query is active, so entries that arrive late in the query are still shown.
bool NetComm::UpdateServerQuery() {
  if (!serverListChanged) {
    if (browser) browser->Poll();
    return false;
  }
  if (!browser || !browser->QueryActive()) serverListChanged = false;
  return true;
}

bool NetComm::RefreshLanServers() {
  if (!browser) return false;
  browser->ClearServerList();
  bool started = false;
  if (playerFile.multiplayerEnumType.value != 1) {
    browser->SetSystem(netSystem);
    const int port = playerFile.clientPortStart.value;
    started = browser->QueryLAN(port, uint16_t(port + 99), lobbyFlags[0] != 0);
  }
  // Raised even when no query was started, because the list has just been emptied and the page
  // must show that.
  serverListChanged = true;
  return started;
}

// Takes "host" or "host:port". "myhost:5000" searches ports 5000 to 5099 on myhost; without a port
// the search starts at the player file's client port.
bool NetComm::QueryServerAddress(const char *text) {
  if (!browser) return false;
  char host[64];
  SafeCopy(host, text ? text : "");
  int port = playerFile.clientPortStart.value;
  if (char *colon = strchr(host, ':')) {
    *colon = '\0';
    // A colon with nothing after it keeps the default port.
    if (colon[1]) port = atoi(colon + 1);
  }
  browser->StopQuery();
  browser->ClearServerList();
  browser->SetSystem(netSystem);
  const bool started = browser->QueryIPAddress(host, port, port + 99, lobbyFlags[0] != 0);
  serverListChanged = true;
  return started;
}

// Turns a list entry into a session description. False means the entry should not be listed: bad
// index, another game, a staging session or no name. In the last case out has already been filled.
bool NetComm::GetServerListEntry(int index, SessionDesc &out, char *text, size_t textSize, bool *closed) {
  if (!browser || index < 0 || index >= browser->GetServerCount()) return false;
  CNet &net = *browser;
  const char *game = net.GetServerData(index, SERVERKEY_GAME, "");
  // An empty game value passes, so an entry that has not supplied this key is not taken for
  // another game.
  if (game[0] && CompareNoCase(game, kGameFilter) != 0) return false;
  const char *status = net.GetServerData(index, SERVERKEY_STATUS, "openplaying");
  if (CompareNoCase(status, "openstaging") == 0) return false;
  if (closed) *closed = strcmp(status, "openplaying") != 0;
  out.Clear();
  out.SetFlag(DESC_FLAG_PASSWORD, net.GetServerData(index, SERVERKEY_PASSWORD, 0) != 0);
  char name[NETWORK_NAME_CHARS + 1];
  SafeCopy(name, net.GetServerData(index, SERVERKEY_NAME, ""));
  out.SetText(DESC_GAME_NAME, 32, name);
  out.SetU16(DESC_ENTRY_PING, net.GetPing(net.GetServerData(index, SERVERKEY_ADDRESS, "")));
  out.SetU16(DESC_ENTRY_PORT, net.GetServerData(index, SERVERKEY_PORT, 0));
  out.SetU8(DESC_ENTRY_PLAYERS, net.GetServerData(index, SERVERKEY_PLAYERS, 0));
  out.SetU8(DESC_MAX_PLAYERS, net.GetServerData(index, SERVERKEY_MAX_PLAYERS, 0));
  out.SetU8(DESC_ENTRY_BYTE, net.GetServerData(index, SERVERKEY_EXTRA_BYTE, 0));
  // Without a circuit value the caller's text is left as it was, so it should be initialised
  // before the call.
  if (text && textSize > 0 && net.HasServerData(index, SERVERKEY_CIRCUIT))
    SafeCopy(text, net.GetServerData(index, SERVERKEY_CIRCUIT, ""), textSize - 1);
  out.SetU32(DESC_ENTRY_A, uint32_t(net.GetServerData(index, SERVERKEY_EXTRA_A, 0)));
  out.SetU32(DESC_ENTRY_B, uint32_t(net.GetServerData(index, SERVERKEY_EXTRA_B, 0)));
  return name[0] != '\0';
}

void NetComm::SortServerList(int column, bool toggle, bool forceChanged) {
  NetSession &s = *session;
  // Must run before the column is stored below, or every click would look like a repeat. A new
  // column starts ascending; choosing the same one again reverses the order.
  if (toggle) s.sortAscending = column == playerFile.gameListSortMethod.value ? !s.sortAscending : true;
  if (column < 0) column = 0;
  if (column > 3) column = 3;
  playerFile.gameListSortMethod.Set(column);
  if (!browser) return;
  // The list is not sorted while answers are still arriving. The chosen column and direction are
  // kept for a later sort.
  if (browser->QueryActive()) {
    serverListChanged = true;
    return;
  }
  // The position is the column number saved in the player file, so reordering this table would
  // change what a saved value means.
  static const int kColumnKeys[4] = {SERVERKEY_NAME, SERVERKEY_PING, SERVERKEY_CIRCUIT, SERVERKEY_PLAYERS};
  browser->SortServerList(kColumnKeys[column], s.sortAscending);
  if (forceChanged) serverListChanged = true;
}

bool NetComm::JoinServerListEntry(int index, const char *password) {
  if (!browser || index < 0 || index >= browser->GetServerCount()) return false;
  char address[96];
  SafeFormat(address, sizeof address, "%s:%d", browser->GetServerData(index, SERVERKEY_ADDRESS, ""),
             browser->GetServerData(index, SERVERKEY_PORT, 0));
  if (game.phase != PHASE_RUN) TRACE(1, "Sending Join Request to \"%s\"", address);
  // Cleared before the request goes out, so a notice left from an earlier join is not read as the
  // answer to this one.
  session->lastNotice.code = 0;
  session->lastNotice.text[0] = '\0';
  return JoinSession(address, password);
}

void NetComm::GetSessionDesc(SessionDesc &out) const { out = session->hostDesc; }

}  // namespace ktrn
