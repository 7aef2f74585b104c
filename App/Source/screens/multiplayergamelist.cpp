/*
 * Drives the pages for finding, joining and hosting a session. The game list rebuilds its rows
 * from mpSession's server list when its page shows and when its Tick sees the query advance;
 * server rows carry their server-list index as data, which the join button parses back. Joining is
 * spread over frames: the press starts it, then the button's OnFrame polls for a failure or the
 * joined state, checks the host's game database and hands over to EnterSessionAsClient. Hosting
 * builds a description from the profile and the typed fields, starts the session and, when logged
 * in to the lobby, creates a room for it.
 */
#include "screens/multiplayergamelist.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/netsys.h"
#include "net/netsys_posix.h"
#include "platform/sys_public.h"
#include "records/sessiondesc.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

NetComm *mpSession = &netComm;

namespace {

// Seconds the join button stays greyed after an accepted join request, unless a failure ends the
// wait sooner.
const float kJoinCountdown = 4.0f;
// Fill leaves out entries whose ping is this value or higher.
const int kUnlistedPing = 9999;
const int kOkCancelButton = 756;
const char kLockedRowFont[] = "FTIM14REDOUTLINED.BMP";
const char kOpenRowFont[] = "FTIM14GreyOutlined.bmp";

// Pages and unique gizmos through the flow manager's links to the front end.
void ShowPage(Gizmo *, const char *page) {
  // The link may be unset, and then the page change is silently dropped.
  if (Options::links.goToPage) Options::links.goToPage(page);
}

Gizmo *Unique(int number) { return Options::links.uniqueGizmo ? Options::links.uniqueGizmo(number) : nullptr; }

// Sets the failure message and shows the page that carries it.
void Fail(Gizmo *g, const char *text, const char *page) {
  // The message is stored before the page changes, because the page's text gizmo reads it as soon
  // as the page shows.
  SetJoinFailureMessage(dictionary.Translate(text));
  ShowPage(g, page);
}

// Null when gizmo 23 doesn't exist or is of another type, so callers test the result.
MultiplayerGameList *GameList() { return dynamic_cast<MultiplayerGameList *>(Unique(23)); }

// Every vehicle slot without control and no ordered cars: the session brings its own field.
void ReleaseSlots() {
  // Controls and count are cleared before the sort, so that the sort works on the emptied field.
  for (int k = 0; k < SLOT_COUNT; ++k) slots[k].SetControl(CONTROL_NONE);
  dynMan.usedCount = 0;
  dynMan.SortSlots();
  dynMan.slotsPrepared = 1;
}

// The result indexes playerFile.raceLength, so a stored type outside the valid range is replaced
// by the multiplayer one.
int CurrentGameType() {
  const int type = playerFile.settingsType.value;
  return type >= 0 && type < GAMETYPE_COUNT ? type : GAMETYPE_MULTIPLAYER;
}

// The fallback covers a missing race node or a missing key. A key whose text isn't a number gives
// 0 through atoi, not the fallback.
int RaceValue(const char *key, int fallback) {
  DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  DataTreeNode *node = race ? race->FindChild(key) : nullptr;
  return node ? atoi(node->GetValue()) : fallback;
}

}  // namespace

void SetJoinFailureMessage(const char *text) { failureMessage.Set(text ? text : ""); }

void ClearChatLists() {
  // The cast skips a number that has no gizmo or one that isn't a select box, so it doesn't matter
  // which of the lists exist.
  for (int number : {24, 25, 35})
    if (auto *list = dynamic_cast<SelectBoxGizmo *>(Unique(number))) list->ClearRows();
}

// ---- Addresses

bool IsPrivateAddress(const char *dotted) {
  if (!dotted) return false;
  int parts[4] = {-1, -1, -1, -1};
  int count = 0;
  const char *p = dotted;
  while (count < 4) {
    int digits = 0, value = 0;
    while (isdigit((unsigned char)*p) && digits < 3) value = value * 10 + (*p++ - '0'), digits++;
    if (!digits) break;
    parts[count++] = value;
    if (*p != '.') break;
    p++;
  }
  // The first two parts decide each range, so two are enough: 172.20 is private and 172.32 isn't.
  if (count < 2) return false;
  if (parts[0] == 10) return true;
  if (parts[0] == 172) return parts[1] >= 16 && parts[1] <= 31;
  if (parts[0] == 192) return parts[1] == 168;
  return false;
}

void DottedAddress(const char *typed, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  if (!typed) return;
  bool letter = false;
  // Letters are looked for only before the colon, so whatever follows it can't turn a numeric
  // address into a name.
  for (const char *c = typed; *c && *c != ':'; ++c) letter = letter || isalpha((unsigned char)*c);
  // A text without letters is copied whole, with its port and without a lookup; IsPrivateAddress
  // stops at the colon anyway.
  if (!letter) {
    SafeCopy(out, typed, size - 1);
    return;
  }
  // The host part only; a port after a colon stays with the address the query gets.
  char host[64];
  SafeCopy(host, typed);
  if (char *colon = strchr(host, ':')) *colon = '\0';
  // Resolver of last resort, for when there is no session or its network system isn't set. It is a
  // local, so sys must not outlive this call.
  Quillwire::PosixNetSys posix;
  Quillwire::NetSys *sys = mpSession && mpSession->netSystem ? mpSession->netSystem : &posix;
  uint32_t ip = 0;
  if (sys->Resolve(host, &ip)) {
    char text[32];
    Quillwire::FormatIp(ip, text, sizeof text);
    SafeCopy(out, text, size - 1);
  } else {
    SafeCopy(out, typed, size - 1 < 49 ? size - 1 : 49);
  }
}

// ---- The host's description

bool ReadHostDescView(const uint8_t *bytes, size_t length, HostDescView &out) {
  // Zeroed first, so a refused input leaves empty texts and zero counts instead of stale ones.
  memset(&out, 0, sizeof out);
  if (!bytes || length < SESSION_DESC_BYTES) return false;
  SessionDesc desc;
  // Only the description's own bytes are copied; anything beyond them in the input is ignored.
  memcpy(desc.bytes, bytes, SESSION_DESC_BYTES);
  desc.GetText(DESC_GAME_NAME, 32, out.name, sizeof out.name);
  desc.GetText(DESC_TRACK, 32, out.scene, sizeof out.scene);
  desc.GetText(DESC_GAME_DATABASE, 32, out.gameDatabase, sizeof out.gameDatabase);
  out.opponents = desc.U8(DESC_OPPONENTS);
  out.humans = desc.U8(DESC_PLAYERS);
  out.maxPlayers = desc.U8(DESC_MAX_PLAYERS);
  return true;
}

bool SeasonHasGameDatabase(const char *folder, const char *name) {
  // A description without a database name is thus treated as not installed, and the join watch
  // turns that host down.
  if (!name || !*name) return false;
  char path[1024];
  // An empty folder means the current one. A path that can't be resolved counts as not found.
  if (!Sys_ResolvePath(folder && *folder ? folder : ".", path, sizeof path)) return false;
  FileList files;
  files.Scan("*.GDB", false, path, true);
  for (bool more = files.First(); more; more = files.Next()) {
    const char *file = files.CurrentName();
    if (file && strcmp(file, name) == 0) return true;
  }
  return false;
}

void SetHostedRaceLength(SessionDesc &desc, bool inLaps, int raceLaps, int raceTime, float fraction) {
  if (inLaps) {
    // The cast drops the fraction before one lap is added: 53 laps at 0.1 give 5.3, then 5, then
    // 6. The result is held to 1 to 65535 because the field has 16 bits.
    const int laps = int((float)raceLaps * fraction) + 1;
    desc.SetU16(DESC_RACE_LAPS, laps < 1 ? 1 : laps > 65535 ? 65535 : laps);
    // Zero minutes go with a race counted in laps.
    desc.SetU16(DESC_RACE_MINUTES, 0);
  } else {
    // Truncated without the extra one: 90 minutes at 0.25 give 22.5, announced as 22.
    const int minutes = int((float)raceTime * fraction);
    desc.SetU16(DESC_RACE_MINUTES, minutes < 0 ? 0 : minutes > 65535 ? 65535 : minutes);
  }
}

// ---- The game list

void MultiplayerGameList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  // Blanks the field that the join and hosting buttons both read, so a password from an earlier
  // visit isn't sent again.
  SetFrontEndText(TEXT_JOIN_PASSWORD, "");
  if (mpSession) {
    mpSession->ClearServerList();
  }
  // Filling after the clear puts the placeholder row up at once; servers found by the refresh
  // below appear later, through Tick.
  Fill();
  if (mpSession && playerFile.gamelistAutoRefreshLAN.value && playerFile.multiplayerEnumType.value == 0)
    mpSession->RefreshLanServers();
}

int MultiplayerGameList::Tick() {
  // Fill discards every row, so it runs only when UpdateServerQuery returns true and not on each
  // tick.
  if (mpSession && mpSession->UpdateServerQuery()) Fill();
  return SelectBoxGizmo::Tick();
}

void MultiplayerGameList::AddServerRow(const SessionDesc &entry, const char *circuit, bool closed, int index) {
  char name[32];
  entry.GetText(DESC_GAME_NAME, 32, name, sizeof name);
  int players = entry.U8(DESC_ENTRY_PLAYERS);
  // A count with its top bit set is shown as no players: 0x85 appears as 0, not as 133.
  if (players & 0x80) players = 0;
  char row[SELECT_ROW_TEXT + 1], data[16];
  // Tabs separate the four columns: name, circuit, players out of the maximum, and ping.
  SafeFormat(row, sizeof row, "%s\t%s\t%d/%d\t%d", name, dictionary.Translate(circuit ? circuit : ""), players,
             entry.U8(DESC_MAX_PLAYERS), entry.U16(DESC_ENTRY_PING));
  // The index has to travel with the row, since Fill skips some entries and a row's position can
  // then differ from its server-list index.
  SafeFormat(data, sizeof data, "%d", index);
  // An open server behind a password is drawn in the red outlined font, every other in grey.
  const bool locked = !closed && entry.TestFlag(DESC_FLAG_PASSWORD);
  // The session's name and circuit are the host's: never markup.
  AddPlainRow(row, nullptr, locked ? kLockedRowFont : kOpenRowFont, data, false);
  // The new row is the last one. The circuit was already translated above, and the host's own name
  // must not be looked up in the dictionary.
  if (SelectBoxRow *r = GetRow(RowCount() - 1)) r->translate = false;
}

void MultiplayerGameList::Fill() {
  // The selected text is copied because ClearRows discards the row it belongs to; it is used
  // afterwards to select the same row again.
  std::string kept;
  if (const char *t = GetSelectedText()) kept = t;
  ClearRows();
  int added = 0;
  const int count = mpSession ? mpSession->GetServerCount() : 0;
  const bool querying = mpSession && mpSession->IsServerQueryActive();
  // While a query runs no servers are listed, even if some have answered, and the "Searching..."
  // row shows instead.
  if (count > 0 && !querying) {
    // Sorting comes before the loop because the rows store indices into the sorted list.
    mpSession->SortServerList(playerFile.gameListSortMethod.value, false, false);
    for (int i = 0; i < count; ++i) {
      SessionDesc entry;
      char circuit[64] = {};
      bool closed = false;
      if (!mpSession->GetServerListEntry(i, entry, circuit, sizeof circuit, &closed)) continue;
      if (entry.U16(DESC_ENTRY_PING) >= kUnlistedPing) continue;
      AddServerRow(entry, circuit, closed, i);
      added++;
    }
  }
  if (!kept.empty()) SelectRowByText(kept.c_str(), false);
  if (added > 0) {
    selectable = true;
  } else {
    // Marks the list as holding only the placeholder. The join button checks this flag, so the
    // placeholder can't be joined.
    selectable = false;
    AddRow(querying ? "Searching..." : "No Games Available", nullptr, nullptr, nullptr, false);
  }
}

// ---- Joining

int MultiplayerJoinButton::OnReleased() {
  MultiplayerGameList *list = GameList();
  // Data is taken only from a selectable list, which rules out the placeholder row.
  const char *data = list && list->selectable ? list->GetSelectedData() : nullptr;
  if (!data || !*data || !mpSession) return 0;
  const int index = atoi(data);
  SessionDesc entry;
  char circuit[64];
  bool closed = false;
  if (!mpSession->GetServerListEntry(index, entry, circuit, sizeof circuit, &closed)) return 0;
  const char *password = GetFrontEndText(TEXT_JOIN_PASSWORD);
  // A password is needed and none is typed: the entry page opens with its field clicked, and no
  // join starts. The next press reads what was typed.
  if (entry.TestFlag(DESC_FLAG_PASSWORD) && !*password) {
    ShowPage(this, "Multi Client Password Entry");
    if (GuiManager *m = manager ? manager : appGui) m->SimulateClick("Client Password Entry");
    return 0;
  }
  // The wait starts only if the session accepts the request; a refused one leaves the button
  // usable.
  if (mpSession->JoinServerListEntry(index, password)) countdown = kJoinCountdown;
  return 0;
}

// Watches the join each frame. The joined state is checked whether or not the countdown is still
// running, so a host that answers after the four seconds is still entered.
int MultiplayerJoinButton::OnFrame() {
  if (!mpSession) return 0;
  bool off = false;
  if (countdown > 0.0f) {
    GuiManager *m = manager ? manager : appGui;
    countdown -= m ? m->GetFrameTime() : 0.0f;
    if (countdown < 0.0f) countdown = 0.0f;
    // Also set on the frame where the countdown reaches zero, so a failure is still looked for on
    // that frame.
    off = true;
  }
  MultiplayerGameList *list = GameList();
  if (!list || !list->selectable || list->GetSelectedIndex() < 0) off = true;
  if (off != disabled) SetDisabled(off);
  // Failures are polled only while the button is greyed, by a pending join or for want of a
  // selected server.
  if (off) {
    const int failure = mpSession->GetJoinFailure();
    if (failure != 0) {
      Fail(this, NetComm::JoinFailureText(failure), "Join Failure Page");
      countdown = 0.0f;
      return 0;
    }
  }
  if (mpSession->GetSessionState() != NETSTATE_JOINED) return 0;
  SessionDesc desc;
  // Without the host's description nothing is decided yet; the next frame tries again.
  if (!mpSession->GetHostSessionDesc(desc)) return 0;
  HostDescView view;
  ReadHostDescView(desc.bytes, sizeof desc.bytes, view);
  TraceJoinedHost(view);
  if (!SeasonHasGameDatabase(config.seasonDir.Get(), view.gameDatabase)) {
    TRACE(1, "Joined host's game database \"%s\" is not installed", view.gameDatabase);
    // The session is left before the failure page shows; otherwise the state would stay joined and
    // later frames would fail the same check again.
    mpSession->LeaveSession();
    Fail(this, "Game not available.  Host may be running an updated or modified game", "Join Failure Page");
    countdown = 0.0f;
    return 0;
  }
  // Rows and chat left from before the join are emptied ahead of entering the new session.
  if (list) list->ClearRows();
  ClearChatLists();
  EnterSessionAsClient(desc);
  countdown = 0.0f;
  return 0;
}

void TraceJoinedHost(const HostDescView &view) {
  TRACE(2, "Join Session was successful, setting local session description:");
  TRACE(2, " ** Session Name:  %s", view.name);
  TRACE(2, " ** Scene Base:    %s", view.scene);
  TRACE(2, " ** AI Opp:        %d", view.opponents);
  TRACE(2, " ** Human Opp:     %d", view.humans);
  TRACE(2, " ** Max Players:   %d", view.maxPlayers);
}

void EnterSessionAsClient(const SessionDesc &desc) {
  // Must come first, so that what is kept is the player's own selection and not what the host's
  // description sets.
  playerFile.BackupSelection();
  if (mpSession) mpSession->ApplySessionDesc(desc);
  ReleaseSlots();
  game.authority = 2;
  ShowPage(nullptr, "CLIENT TEAM SELECT");
}

// ---- The list's buttons

int MultiplayerRefreshGameListButton::OnReleased() {
  // Doesn't touch the rows itself; the list picks up the progress in its Tick.
  if (mpSession) mpSession->RefreshLanServers();
  return 0;
}

int MultiplayerRefreshGameListStopButton::OnReleased() {
  if (mpSession) mpSession->StopServerQuery();
  return 0;
}

int MultiplayerSortButton::OnReleased() {
  if (mpSession) mpSession->SortServerList(column, true, true);
  return 0;
}

int MultiplayerAddServerButton::OnReleased() {
  const char *typed = GetFrontEndText(TEXT_HOST_ADDRESS);
  if (!typed || !*typed || !mpSession) return 0;
  char dotted[64];
  DottedAddress(typed, dotted, sizeof dotted);
  // The dotted form serves only for this test. The query and the profile get the text as typed,
  // which keeps a port.
  if (IsPrivateAddress(dotted)) {
    mpSession->QueryServerAddress(typed);
    playerFile.hostIPAddress.Set(typed);
    return 0;
  }
  // A public address is found through the online lobby.
  if (!Unique(kOkCancelButton)) return 0;
  // An earlier log-in by address is ended first, so the login page starts afresh.
  if (mpSession->loggedInByAddress) {
    if (mpSession->lobby) mpSession->lobby->Logout();
    mpSession->loggedInByAddress = false;
  }
  // Marks the coming log-in as made for an address; choosing a game mode clears the mark and logs
  // out.
  mpSession->joinByAddress = true;
  ShowPage(this, "ZEK_ONLINE_LOGIN");
  return 0;
}

int MultiplayerConnectionTypeSelectButton::OnReleased() {
  if (playerFile.netConnectionType.value != 1) ShowPage(this, "SUMMARY_MPCLIENT");
  return 0;
}

// ---- Hosting

int MultiplayerSettingsOKButton::OnReleased() {
  if (!mpSession) return 0;
  // With a session already running, the same button moves it on to the next track and hosts
  // nothing new.
  if (game.phase == PHASE_RUN) {
    if (mpSession->StartNextTrack()) ShowPage(this, "MONITOR_MPHOST");
    return 0;
  }
  ClearChatLists();
  char name[32];
  const char *typed = GetFrontEndText(TEXT_GAME_NAME);
  const char *commandLine = mpSession->GetCommandLineGameName();
  bool checkLobby = true;
  // The typed name wins, then the command line's, then the player's. The command line's name skips
  // the check for an existing lobby room.
  if (typed && *typed) {
    SafeCopy(name, typed);
  } else if (commandLine && *commandLine) {
    SafeCopy(name, commandLine);
    checkLobby = false;
  } else {
    char player[64];
    SafeCopy(name, playerFile.GetPlayerName(player, sizeof player));
  }
  const bool inLobby = mpSession->inLobby && mpSession->lobby && mpSession->lobby->IsLoggedIn();
  if (checkLobby && inLobby && mpSession->lobby->RoomExists(name)) {
    Fail(this, "A Game with that name already exists. Please specify different name.", "JOIN FAILURE PAGE");
    return 0;
  }
  SessionDesc desc;
  // The built description is the base, and the settings below overwrite single fields, so they
  // must follow it.
  mpSession->BuildSessionDesc(desc);
  desc.SetText(DESC_GAME_NAME, 32, name);
  desc.SetU8(DESC_COLLISIONS, playerFile.collisionsEnabled.value ? 1 : 0);
  const float fraction = playerFile.raceLength[CurrentGameType()].value;
  SetHostedRaceLength(desc, playerFile.raceDistanceInLaps.value != 0, RaceValue("RaceLaps", 0),
                      RaceValue("RaceTime", 0), fraction);
  desc.SetU8(DESC_START_HOUR, playerFile.raceStartHour.value);
  desc.SetU8(DESC_RACE_START, playerFile.startMode.value);
  options.ShowWaitMessage(dictionary.Translate("Starting Session..."), 3000);
  const char *typedPassword = GetFrontEndText(TEXT_JOIN_PASSWORD);
  // A typed password overrides the server's own. The latter may be null, hence the tests before it
  // is used.
  const char *password = typedPassword && *typedPassword ? typedPassword : mpSession->GetServerPassword();
  int port = 0;
  if (!mpSession->HostSession(desc, password ? password : "", &port)) {
    TRACE(1, "Hosting \"%s\" failed", name);
    return 0;
  }
  // Done only once hosting has succeeded, so a failure leaves the slots and the car order as they
  // were.
  ReleaseSlots();
  frontEndState = FRONTEND_OUTCOME_START;
  ShowPage(this, "MONITOR_MPHOST");
  if (inLobby) {
    SessionDesc hosted;
    // The room is described from what the session now holds; the requested description serves if
    // that can't be read.
    if (!mpSession->GetHostSessionDesc(hosted)) hosted = desc;
    LobbyRoomValues room;
    hosted.GetText(DESC_GAME_NAME, 32, room.name, sizeof room.name);
    trackDatabase.GetVenueName(room.venue, sizeof room.venue);
    // The race length is a fraction and the cast truncates: 0.5 gives 90 and 0.33 gives 59.
    room.raceMinutes = int(hosted.Float(DESC_RACE_LENGTH) * 180.0f);
    room.raceLaps = hosted.U16(DESC_RACE_LAPS);
    room.collisions = hosted.U8(DESC_COLLISIONS);
    hosted.GetText(DESC_GAME_DATABASE, 32, room.text, sizeof room.text);
    room.maxPlayers = hosted.U8(DESC_MAX_PLAYERS);
    room.password = password && *password;
    room.port = port;
    room.TakeProfileRules();
    mpSession->lobby->CreateRoom(room);
  }
  return 0;
}

// ---- Mode buttons and the lost host

void CheckLostConnection() {
  if (!mpSession || !mpSession->lostConnection) return;
  // Cleared before the page is shown, since this is called every frame and would otherwise raise
  // the same failure again.
  mpSession->lostConnection = false;
  Fail(nullptr, "Lost connection with the Host", "Join Failure Page");
}

int MultiplayerModeButton::OnReleased() {
  GameModeSelectButton::OnReleased();
  if (mpSession) {
    // A log-in made for the online files or for a join by address ends with the mode choice.
    if (mpSession->loginOrigin != 0 || mpSession->setupsLoggedIn) {
      if (mpSession->lobby) mpSession->lobby->Logout();
      mpSession->loginOrigin = 0;
      mpSession->setupsLoggedIn = false;
    }
    if (mpSession->joinByAddress || mpSession->loggedInByAddress) {
      if (mpSession->lobby) mpSession->lobby->Logout();
      mpSession->joinByAddress = mpSession->loggedInByAddress = false;
    }
  }
  // The stored mode also decides whether the game list refreshes by itself when shown: it does so
  // only for 0.
  playerFile.multiplayerEnumType.Set(mode);
  return 0;
}

int MultiplayerModeButton::OnFrame() {
  // The loss is noticed here, so it is reported once a page with a mode button is running.
  CheckLostConnection();
  return 0;
}

// ---- Status texts

int MPEnumStatusText::Tick() {
  const char *status = mpSession ? mpSession->GetBrowserStatus() : nullptr;
  // Polled on each tick; with no session or no status the caption is emptied and the last one
  // doesn't linger.
  SetCaption(status && *status ? dictionary.Translate(status) : "");
  return 0;
}

int MPJoinStatusText::Tick() {
  const char *status = mpSession ? mpSession->GetAutoJoinStatus() : nullptr;
  SetCaption(status && *status ? dictionary.Translate(status) : "");
  return 0;
}

void MPJoinFailureMessageText::OnPageShow() {
  TextGizmo::OnPageShow();
  // Sets the caption at once, so the page doesn't open with the previous message.
  Tick();
}

int MPJoinFailureMessageText::Tick() {
  const char *text = failureMessage.Get();
  SetCaption(text && *text ? dictionary.Translate(text) : "");
  return 0;
}

}  // namespace ktrn
