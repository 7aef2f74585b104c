// The session manager's life: the transport it owns, its steps in the Game's phases and the
// queries every subsystem asks.
#include "multiplayer/netcomm.h"

#include <chrono>
#include <cstring>

#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "multiplayer/bandwidthmanager.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netsession.h"
#include "records/records.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

// The constructor takes the first entry as the speed in use, so a new manager starts at 22 until
// another is chosen.
const int NetComm::kConnectionSpeeds[4] = {22, 51, 102, 205};

// Init stores the result in netDataRate, and SynchronizeWithServer later passes it, limited, to
// StatesPerSecond. The two switches belong together: a new rate returned here needs a case there,
// or it falls to that function's default of 6.
int NetDataRateOf(int connectionType) {
  switch (connectionType) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 14;
    case 4: return 32;
    default: return 6;
  }
}

namespace {

// The protocol identity: a host refuses joins from another version of the game.
const char kProtocolName[] = "ZEK Q9 Dozazevir";
// Enter writes it after the name with three decimals, so 1.0 becomes "1.000". A change too small
// to show in the third decimal would leave the identity the same.
const float kProtocolVersion = 1.0f;

}  // namespace

// The answers to the simulation's role questions (multiplayer/netcommrole.cpp).
extern const SessionRoleSource kNetCommRoleSource;

// The browser, lobby and garage pointers are null before the Create calls in the body run, and the
// session already exists by then.
NetComm::NetComm()
    : session(new NetSession(this)),
      serverProgram(false),
      dedicated(false),
      savedWindowedMode(0),
      spectate(0),
      passenger(0),
      lobbyFlags{0, 0, 0},
      lostConnection(false),
      connectionSpeed(kConnectionSpeeds[0]),
      bandwidthShare(0.03125f),
      netSystem(nullptr),
      manualIo(false),
      receiveHook(nullptr),
      receiveHookContext(nullptr),
      fileCheckMismatch(nullptr),
      browser(nullptr),
      lobby(nullptr),
      setupGarage(nullptr),
      timeTrialGarage(nullptr) {
  // The simulation asks its role through the shell's session role; the network session is
  // what answers it (the answers always read the program's one network session).
  sessionRole.source = &kNetCommRoleSource;
  CreateServerBrowser();
  CreateLobbyClient();
  CreateOnlineGarages();
}

// After Exit the transport pointer is null and the middle block does nothing; it matters when the
// manager goes without Exit. The node info is freed through the transport, so it has to go before
// the transport does, and the session that holds both pointers goes last.
NetComm::~NetComm() {
  DestroyOnlineObjects();
  if (session->transport) {
    if (session->localInfo) session->transport->FreeNodeInfo(session->localInfo);
    Quillwire::Destroy(&session->transport);
  }
  delete session;
}

bool NetComm::Hosting() const { return session->Hosting(); }

// ---- Lifecycle ----

GRes NetComm::Enter() {
  TRACE(2, "Entered NetComm::Enter()");
  NetSession &s = *session;
  s.announcer.Reset();
  Quillwire::Settings settings;
  settings.type = 0;
  settings.listener = &s.listener;
  settings.basePort = playerFile.hostPortStart.value;
  settings.system = netSystem;
  settings.manualIo = manualIo ? 1 : 0;
  SafeFormat(settings.name, sizeof settings.name, "%s %.3f", kProtocolName, double(kProtocolVersion));
  if (s.transport) {
    // Entered again (a tool or test): the old transport goes first.
    if (s.localInfo) s.transport->FreeNodeInfo(s.localInfo);
    // Creation below may fail and set no new info, so the freed pointer must not stay behind.
    s.localInfo = nullptr;
    Quillwire::Destroy(&s.transport);
  }
  s.transportCreated = Quillwire::CreateInstance(&settings, &s.transport);
  if (s.transportCreated) {
    s.localInfo = s.transport->NewNodeInfo();
  } else {
    // A null transport is what the methods here test before using it, so a failed creation leaves
    // the game running offline. Enter still returns 0 in that case.
    s.transport = nullptr;
    TRACE(1, "NetComm could not create the network transport; multiplayer is off");
  }
  s.state = NETSTATE_OFFLINE;
  return 0;
}

GRes NetComm::Setup() {
  TRACE(2, "Entered NetComm::Setup()");
  NetSession &s = *session;
  if (!s.transportCreated) s.state = NETSTATE_OFFLINE;
  // This comes after the transport test, so a node without a transport is put offline even in a
  // change of track, while a working session keeps its state.
  if (options.trackChangePending) return 0;  // the session survives the change of track
  if (playerFile.settingsType.value != GAMETYPE_MULTIPLAYER) {
    s.state = NETSTATE_OFFLINE;
    return 0;
  }
  // A multiplayer session has no computer opponents.
  playerFile.opponents[GAMETYPE_MULTIPLAYER].Set(0);
  playerFile.opponents[GAMETYPE_CURRENT].Set(0);
  return 0;
}

namespace {

int StatesPerSecond(int rate) {
  switch (rate) {
    case 8: return 8;
    case 12:
    case 14: return 10;
    case 32: return 20;
    default: return 6;
  }
}

}  // namespace

GRes NetComm::Init() {
  TRACE(2, "Entered NetComm::Init()");
  NetSession &s = *session;
  if (s.state == NETSTATE_OFFLINE) {
    s.pendingCorrection = 0.0;
    return 0;
  }
  // The authority follows the role: 3 on a host, 2 on any other node that is in a session. An
  // offline node returned above and keeps what it had.
  game.authority = Hosting() ? 3 : 2;
  if (!options.trackChangePending) {
    PublishLocalPlayer();
    ResetPlayerTable();
  }
  // Makes the next SynchronizeWithServer take its full path, which resets the player records,
  // enumerates the players and, on a joined client, asks the host for a sync.
  s.restartSeen = true;
  s.gridCount = 0;
  // The field was set up afresh: every car is loaded for its player again.
  for (int k = 0; k < NET_SLOTS; ++k) {
    slots[k].netLoading = 0;
    s.slotAnnounced[k] = false;
    s.slotBodyless[k] = false;
    s.smoothing[k].Reset();
  }
  for (StatePair &pair : s.remoteStates) pair.Reset();
  // The rate must be set before the host's block below, which copies it into the maximum.
  playerFile.netDataRate.Set(NetDataRateOf(playerFile.netConnectionType.value));
  if (Hosting()) {
    BandwidthManager &bandwidth = GetBandwidthManager();
    bandwidth.Reset(playerFile.netConnectionType.value);
    bandwidth.SetRates(playerFile.throttleUpstreamOverride.value, -1);
    // The maximum takes over the range, default and value of the host's own rate, so each Init
    // starts the cap at that rate. SynchronizeWithServer then limits the rate by it.
    IntSetting &max = playerFile.netDataRateMax;
    const IntSetting &rate = playerFile.netDataRate;
    max.min = rate.min;
    max.max = rate.max;
    max.def = rate.def;
    max.Set(rate.value);
  }
  if (s.transport) s.transport->SetFlushThreshold(playerFile.netFlushThreshold.value);
  s.connectionLossReported = false;
  s.announcer.Open();
  // The lobby pointer may be null, and only a host that is logged in has a room whose session can
  // move on.
  if (Hosting() && lobby && lobby->IsLoggedIn()) lobby->NextSession(game.sessionKind);
  return 0;
}

GRes NetComm::SynchronizeWithServer() {
  NetSession &s = *session;
  if (s.state == NETSTATE_OFFLINE) return 0;
  const bool joined = GetSessionState() == NETSTATE_JOINED;
  if (joined) TRACE(2, "Entering \"SynchronizeWithServer()\"");
  // Sent whatever inRaceView says, unlike in Post, so the others hear that this node is out of the
  // race view at the start of every race.
  if (game.sessionKind == SESSION_RACE && !Hosting()) {
    s.inRaceView = false;
    PackedRecord r;
    r.SetHeader(RECORD_EVENT, MSG_LEFT_RACE_VIEW, 0, 0, 0.0f, DELIVERY_ALL);
    SendRecord(r, 2, -1, -1);
  }
  if (s.restartSeen) {
    ResetPlayerRecords();
    EnumeratePlayers(true);
    if (joined) {
      s.syncRequested = true;
      SendSyncRequest();
    }
  } else {
    // A restart within the session: the remote cars' interpolation starts afresh with it.
    s.restartSeen = true;
  }
  s.inRaceView = false;
  // The cars "Delay Join Loading" held back while this node drove load now, before the
  // session's field is set up, and until the local car drives off.
  s.startLoadsOpen = true;
  if (joined) UpdateRemoteSlots();
  if (Hosting()) {
    const int kind = game.sessionKind;
    // Warm-up and race always refuse new joins, the first qualifying session only when the setting
    // asks for it, and all other kinds let players in.
    const bool closed = kind == SESSION_WARMUP || kind == SESSION_RACE ||
                        (kind == SESSION_QUALIFY1 && playerFile.closedMPQualifySessions.value);
    if (s.transport) s.transport->SetAcceptingJoins(closed ? 0 : 1);
    s.acceptingJoins = !closed;
    // Refusals of the last session were told for it; this one tells its own.
    s.refusedCount = 0;
    s.refusalsCapped = false;
  } else {
    // Only a node that isn't hosting follows another's clock, so the countdown and tolerance are
    // set on this side alone.
    s.clockRequestCountdown = 5.0f;
    s.clockTolerance = 0.01f;
  }
  int rate = playerFile.netDataRate.value;
  // The floor comes before the cap, so the cap wins when they disagree: with a maximum of 3, a
  // rate of 2 is raised to 4 and then cut to 3.
  if (rate < 4) rate = 4;
  if (rate > playerFile.netDataRateMax.value) rate = playerFile.netDataRateMax.value;
  // A rate of 32 that the maximum lets through gives 20 states a second, an interval of 0.05 s; a
  // rate of 8 gives 0.125 s.
  s.stateInterval = 1.0f / float(StatesPerSecond(rate));
  // Starts the silence afresh, so time spent before this point doesn't count as a connection
  // problem in HasConnectionProblem.
  s.sinceLastMessage = 0.0f;
  s.sessionNoticeTimer = 0.0f;
  s.sessionEndCountdown = -1.0f;
  s.lag.Reset(false);
  UpdateLagThreshold();
  return 0;
}

GRes NetComm::Post() {
  TRACE(2, "Entered NetComm::Post()");
  NetSession &s = *session;
  EndChatInput();
  // The notice has to go out before Leave below ends the connection. Clearing inRaceView also lets
  // ClientGoingOut announce the next drive.
  if (game.sessionKind == SESSION_RACE && s.inRaceView) {
    s.inRaceView = false;
    PackedRecord r;
    r.SetHeader(RECORD_EVENT, MSG_LEFT_RACE_VIEW, 0, 0, 0.0f, DELIVERY_ALL);
    SendRecord(r, 2, -1, -1);
  }
  s.announcer.CloseForPost();
  // In a change of track the session goes on, so everything below, from leaving to the quit
  // request, is left for the Post that really ends it.
  if (options.trackChangePending) return 0;
  playerFile.RestoreSelection();
  if (s.state != NETSTATE_OFFLINE) {
    if (s.transport) s.transport->Leave();
    s.state = NETSTATE_OFFLINE;
  }
  // Read before the transport is suspended; it writes nothing when no count was started.
  TraceTrafficTotals();
  if (s.transport) s.transport->Suspend();
  // A node started to host or join by itself ends the program with its session instead of
  // returning to the menus.
  if (s.autoHost || s.autoJoin) options.RequestQuit();
  // The first flag decides for all three: while it is set they survive Post, otherwise all are
  // cleared.
  if (!lobbyFlags[0]) memset(lobbyFlags, 0, sizeof lobbyFlags);
  return 0;
}

namespace {

// A steady clock isn't moved by changes to the system time. Its starting point has no meaning, so
// only differences between two calls are useful.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The transport's counters are not reset; their present values are kept as a base to subtract.
// With a base of 1000 bytes and a later count of 5000, TraceTrafficTotals reports 4000.
void NetComm::StartTrafficCount() {
  NetSession &s = *session;
  if (!s.transport) return;
  s.transport->GetTraffic(&s.trafficSentBase, &s.trafficReceivedBase);
  s.trafficStart = SteadySeconds();
  s.trafficCounting = true;
}

void NetComm::TraceTrafficTotals() {
  NetSession &s = *session;
  if (!s.transport || !s.trafficCounting) return;
  // Cleared so that one start gives one trace, however often this is called afterwards.
  s.trafficCounting = false;
  uint64_t sent = 0, received = 0;
  s.transport->GetTraffic(&sent, &received);
  const unsigned long long out = sent - s.trafficSentBase, in = received - s.trafficReceivedBase;
  TRACE(2, "Network totals: %llu bytes sent, %llu bytes received in %.1f s", out, in, SteadySeconds() - s.trafficStart);
}

// The node info is freed through the transport and so goes first. Both pointers end up null, which
// keeps the destructor from freeing them a second time.
GRes NetComm::Exit() {
  TRACE(2, "Entered NetComm::Exit()");
  NetSession &s = *session;
  s.announcer.Close();
  if (s.transport) {
    if (s.localInfo) s.transport->FreeNodeInfo(s.localInfo);
    s.localInfo = nullptr;
    Quillwire::Destroy(&s.transport);
    s.transport = nullptr;
  }
  s.transportCreated = false;
  s.state = NETSTATE_OFFLINE;
  if (dedicated) config.windowedMode = savedWindowedMode;
  return 0;
}

// ---- Queries ----

void NetComm::RefreshJoin() const {
  // A const query can still change the state, because the session is reached through a pointer.
  // The transport finishes a join on its own, and the state moves from joining to joined only when
  // a query calls this, so code that reads the state directly may still see joining.
  NetSession &s = *session;
  if (s.state == NETSTATE_JOINING && s.transport && s.transport->GetState() == Quillwire::STATE_JOINED)
    s.state = NETSTATE_JOINED;
}

int NetComm::GetSessionState() const {
  RefreshJoin();
  return session->state;
}

bool NetComm::IsMultiplayer() const { return GetSessionState() != NETSTATE_OFFLINE; }

bool NetComm::IsHost() const {
  RefreshJoin();
  return Hosting();
}

// The dedicated flag alone is enough, so this is true on such a node even before it hosts.
bool NetComm::IsDedicatedServer() const {
  RefreshJoin();
  return session->state == NETSTATE_DEDICATED_HOST || dedicated;
}

bool NetComm::HostIsDedicated() const {
  RefreshJoin();
  SessionDesc desc;
  if (!GetHostSessionDesc(desc)) return false;
  return desc.TestFlag(DESC_FLAG_DEDICATED);
}

bool NetComm::HasConnectionProblem() const {
  RefreshJoin();
  // A host may go 20 s without a message before it counts as a problem, while any other node is
  // expected to hear something within 1.25 s.
  return session->sinceLastMessage > (Hosting() ? 20.0f : 1.25f);
}

// The ping is measured per node, so the slot is first turned into the node behind it. A ping of
// 250 ms returns 0.25; a missing transport, an unknown node and a ping of zero or less all return
// 0.
float NetComm::GetPing(int slot) const {
  const NetSession &s = *session;
  const int node = s.NodeOfSlot(slot);
  if (!s.transport || node < 0) return 0.0f;
  const int32_t ms = s.transport->GetNodePing(node);
  return ms > 0 ? float(ms) / 1000.0f : 0.0f;
}

uint32_t NetComm::GetLocalNodeId() const {
  RefreshJoin();
  const NetSession &s = *session;
  if (!s.transport) return 0;
  const int32_t id = s.transport->GetLocalNodeId();
  return id < 0 ? 0u : uint32_t(id);
}

// Only the low byte is kept, so an index of -1 from the transport comes out as 255, the same value
// as without a transport.
int NetComm::GetLocalSlot() const {
  RefreshJoin();
  return session->transport ? int(session->transport->GetLocalSlot() & 0xFF) : 255;
}

int NetComm::GetPlayerCount() const {
  RefreshJoin();
  return session->playerCount;
}

int NetComm::CountReadyPlayers() const {
  RefreshJoin();
  int n = 0;
  for (int i = 0; i < session->playerCount; ++i) n += session->players[i].IsReady();
  return n;
}

// JOIN_OK means only that there is no refusal to report: it is also returned while the transport
// is still busy and when there is no transport. A refusal's code and text are kept in lastNotice,
// from where GetLastNoticeCode reads the code.
int NetComm::GetJoinFailure() {
  RefreshJoin();
  NetSession &s = *session;
  if (!s.transport || s.transport->GetState() != Quillwire::STATE_IDLE) return JOIN_OK;
  char text[sizeof s.lastNotice.text];
  const int code = s.transport->TakeNotice(text);
  if (code == Quillwire::NOTICE_NONE) return JOIN_OK;
  s.lastNotice.code = code;
  SafeCopy(s.lastNotice.text, text);
  switch (code) {
    case Quillwire::NOTICE_NAME_MISMATCH: return JOIN_INCOMPATIBLE;
    case Quillwire::NOTICE_SESSION_FULL: return JOIN_FULL;
    case Quillwire::NOTICE_WRONG_PASSWORD: return JOIN_BAD_PASSWORD;
    // Every other notice counts as a refusal because joins are closed; the exact code stays
    // available in lastNotice.
    default: return JOIN_PRACTICE_ONLY;
  }
}

int NetComm::GetLastNoticeCode() const { return session->lastNotice.code; }

const char *NetComm::JoinFailureText(int code) {
  switch (code) {
    case JOIN_INCOMPATIBLE: return "Incompatible game versions.";
    case JOIN_FULL: return "The game is full.";
    case JOIN_PRACTICE_ONLY: return "You can only join during practice sessions.";
    case JOIN_BAD_PASSWORD: return "Bad password.";
    case JOIN_TIMED_OUT: return "Join timed out.";
    default: return "No join failure.";
  }
}

const char *NetComm::GetBrowserStatus() const { return session->browserStatus.Get(); }

void NetComm::SetBrowserStatus(const char *text) { session->browserStatus.Assign(text ? text : ""); }

const char *NetComm::GetAutoJoinStatus() const { return session->autoJoinStatus.Get(); }

const char *NetComm::GetAutoJoinFailure() const {
  return session->autoJoinFailure[0] ? session->autoJoinFailure : nullptr;
}

bool NetComm::IsTrackChangePending() const { return session->trackChangePending; }

bool NetComm::IsSessionNoticeShowing() const { return session->sessionNoticeTimer > 0.0f; }

// The text is stored on any node, but only a host passes it to the transport. Null and an empty
// text both mean no password, which the transport is told as null.
void NetComm::SetPassword(const char *text) {
  NetSession &s = *session;
  if (!text) {
    s.passwordText[0] = 0;
  } else {
    SafeCopy(s.passwordText, text);
  }
  if (Hosting() && s.transport) s.transport->SetPassword(s.passwordText[0] ? s.passwordText : nullptr);
}

void NetComm::LeaveSession() {
  if (session->transport) session->transport->Leave();
  session->state = NETSTATE_OFFLINE;
  // The file-check keys belong to the host just left and must not be used with the next one.
  session->fileCheckKeysKnown = false;
}

// IsMultiplayer completes a finished join first. A spectator or passenger, or a node without a
// player record, is not a driver.
bool NetComm::IsLocalDriver() const {
  if (!IsMultiplayer()) return false;
  NetPlayer local;
  return GetLocalPlayer(local) && local.kind == NETPLAYER_DRIVER;
}

// Sends one notice for each time out: inRaceView blocks repeats until SynchronizeWithServer or
// Post clears it. Hosts and nodes still joining send nothing.
void NetComm::ClientGoingOut() {
  NetSession &s = *session;
  if (GetSessionState() != NETSTATE_JOINED || s.inRaceView) return;
  s.inRaceView = true;
  PackedRecord r;
  r.SetHeader(RECORD_EVENT, MSG_IN_RACE_VIEW, 0, 0, 0.0f, DELIVERY_ALL);
  SendRecord(r, 2, -1, -1);
}

// Slots 0 to 16 are accepted; anything else, such as 17 or a negative number, is stored as -1 for
// no slot.
void NetComm::SetViewedSlot(int slot) { session->viewedSlot = slot >= 0 && slot < 17 ? slot : -1; }

int NetComm::GetViewedSlot() const { return session->viewedSlot; }

void NetComm::EndChatInput() {
  NetSession &s = *session;
  // Post calls this whether or not a line is being typed. Without this test it would put an
  // outdated keyboard mask back.
  if (!s.chatEntryActive) return;
  s.chatEntryActive = false;
  hwInput.keyboard.active = s.savedKeyboardMask;
  messageList.Remove(dictionary.Translate("Chat:"), true);
}

}  // namespace ktrn
