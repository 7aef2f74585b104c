// The multiplayer session manager: hosting, joining, the dedicated server and the per-frame
// exchange of records with the other nodes. The session is a star: clients talk to the host,
// which relays.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "records/sessiondesc.h"
#include "shell/gametypes.h"

namespace Quillwire {
class NetSys;
}

namespace ktrn {

struct PackedRecord;
class NetSession;
class CINet;
class CGarageOnline;
class CNet;
struct LobbyCallbacks;
class Setting;
struct StatePair;

enum JoinFailure {
  JOIN_OK = 0,
  JOIN_INCOMPATIBLE = 1,
  JOIN_FULL = 2,
  JOIN_PRACTICE_ONLY = 3,
  JOIN_BAD_PASSWORD = 4,
  JOIN_TIMED_OUT = 5,
};

// Results of ReadPleviFile.
enum PleviResult { PLEVI_OK = 0, PLEVI_MISSING = 1, PLEVI_TOO_LONG = 2, PLEVI_STALE = 3 };

// Why a node was booted (message type 28).
enum BootReason {
  BOOT_GENERIC = 0,
  BOOT_DUPLICATE_CAR = 1,
  BOOT_VOTED_OFF = 2,
  BOOT_NOT_READY = 3,
  BOOT_CAR_NOT_PRESENT = 4,
  BOOT_CHEAT = 5,
};

// Control messages of the session: class 4 records of these types.
enum NetMessageType {
  MSG_SYNC_REQUEST = 0,
  MSG_SESSION_SYNC = 2,
  MSG_SERVER_OK = 3,
  MSG_SERVER_VERIFY = 4,
  MSG_NEXT_TRACK = 5,
  MSG_CHAT = 6,
  MSG_BOOT = 28,
  MSG_FILE_KEYS = 31,
  MSG_FILE_CHECK = 32,
  MSG_CLOSE_TRACK = 42,
  MSG_OPEN_TRACK = 43,
  MSG_VEHICLE_CLAIM = 44,
  MSG_CLAIM_ACCEPTED = 45,
  MSG_CLAIM_REFUSED = 46,
  MSG_LAG_REPORT = 47,
  MSG_DRIVER_CHANGE = 49,
  MSG_PENALTIES = 50,
  MSG_BEST_TIMES_REQUEST = 51,
  MSG_BEST_TIMES = 52,
  MSG_WAIT_FOR_SERVER = 53,
  MSG_SERVER_OK_AGAIN = 54,
  MSG_IN_RACE_VIEW = 55,
  MSG_LEFT_RACE_VIEW = 56,
  MSG_RACE_VIEW_COUNT = 57,
  MSG_SESSION_END = 58,  // the host ends the race: every client ends it too
};

enum { CHAT_TEXT_MAX = 159 };

// Set whenever the found-server list may have changed; the front end polls it through
// NetComm::UpdateServerQuery.
extern std::atomic<bool> serverListChanged;

class NetComm {
public:
  NetSession *session;     // owned
  bool serverProgram;      // this is the dedicated-server program (set by its main, first of all)
  bool dedicated;          // this node is a non-driving server ("+dedicated", or the server program)
  unsigned char savedWindowedMode;  // WINDOWEDMODE as configured, put back by Exit
  uint8_t spectate;        // the local node joins as a spectator
  uint8_t passenger;       // the local node joins as a passenger ("+passenger")
  uint8_t lobbyFlags[3];   // the online lobby's; [0] keeps the log-in over Post
  bool lostConnection;     // the host was lost; the front end shows it
  // The connection speeds a player or server chooses from (kbit/s), the one in use (the first
  // until one is chosen) and the bandwidth manager's share per update.
  static const int kConnectionSpeeds[4];
  int connectionSpeed;
  float bandwidthShare;
  // The transport's operating-system layer (null: the machine's sockets) and whether the
  // owner runs its I/O rounds itself; set before Enter (tests and tools).
  Quillwire::NetSys *netSystem;
  bool manualIo;
  // Told of every record Receive accepts, before it is dispatched (tools).
  void (*receiveHook)(const PackedRecord &record, void *context);
  void *receiveHookContext;

  NetComm();
  ~NetComm();
  NetComm(const NetComm &) = delete;
  NetComm &operator=(const NetComm &) = delete;

  // ---- Command line and the launcher's hand-off file
  // The multiplayer switches (any case). The server program is always dedicated and looks
  // for no "+dedicated", "+host", "+connect" or launcher switch.
  void ReadCommandLine(const char *commandLine);
  // Reads and deletes the hand-off file at path (PleviResult); nowUnixSeconds is the clock
  // the file's stamp is measured against.
  int ReadPleviFile(const char *path, int64_t nowUnixSeconds);
  const char *GetCommandLineName() const;      // the "+name" text, or null when none was given
  const char *GetCommandLineGameName() const;  // the "+gamename" text, or null
  const char *GetServerPassword() const;       // the "+password" text ("" when none)
  int GetMaxPlayers() const;                   // "+maxplayers", -1 when not given
  // Why the command line cannot be run (a switch without its value, or with one it cannot
  // hold whole), naming the switch; null when it can.
  const char *GetCommandLineError() const;
  bool IsAutoHost() const;
  bool IsAutoJoin() const;
  bool IsAutoStart() const;
  // On a dedicated node, runs the dedicated server until it ends and returns true (the
  // program then ends); false elsewhere.
  bool RunDedicatedServer();
  bool IsLauncherJoinOrHost() const;
  bool IsLauncherHost() const;
  const char *GetAutoJoinAddress() const;
  const char *GetLauncherText(const char *key) const;  // "mode", "user", "pw", ...; null unknown

  // ---- Lifecycle (Game calls them in this order)
  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes SynchronizeWithServer();
  void Receive();
  void Update();
  void Send();
  // A host nobody is connected to: no connection, and nothing queued either way or waiting
  // to be received. The server's loop then only answers the browser (PollBrowser).
  bool NobodyConnected() const;
  void PollBrowser();
  GRes Post();
  GRes Exit();

  // ---- Queries (each completes a join the transport reports done)
  int GetSessionState() const;
  bool IsMultiplayer() const;
  bool IsHost() const;
  bool IsDedicatedServer() const;
  bool IsServerProgram() const { return serverProgram; }
  // The dedicated-server program while it serves (its steps "skipped in the server role").
  bool InServerRole() const { return serverProgram && IsDedicatedServer(); }
  bool HostIsDedicated() const;
  bool HasConnectionProblem() const;
  // Every HUD frame: counts the next-session notice down and says "Connection lost" once when
  // the transport has fallen back to idle.
  void CheckConnection(float dt);
  // Race control hands over the front end's end request: a host tells its clients to end the
  // race and ends its own a second later, when the notice has left; anyone else ends at once.
  void EndSessionEverywhere();
  // The response time to the node that drives a slot, in seconds; 0 when not known.
  float GetPing(int slot) const;
  uint32_t GetLocalNodeId() const;  // the id records carry; 0 offline
  int GetLocalSlot() const;         // the local record's index in the transport's table
  int GetPlayerCount() const;
  int CountReadyPlayers() const;
  int GetJoinFailure();
  // A host tells why it refused a join (no room, or joins closed for its session) and when a
  // driver is let in: in the trace, and on a dedicated server as its `join refused` line. Once
  // per address a session; called every frame, and by an unattended server.
  void ReportJoinRefusals();
  int GetLastNoticeCode() const;  // the transport's code of the refusal GetJoinFailure last took
  static const char *JoinFailureText(int code);
  const char *GetBrowserStatus() const;
  void SetBrowserStatus(const char *text);
  const char *GetAutoJoinStatus() const;
  bool IsTrackChangePending() const;
  bool IsSessionNoticeShowing() const;
  void SetPassword(const char *text);
  void LeaveSession();
  bool IsLocalDriver() const;
  // A joined client's car goes out of the pits: the car's records reach the others again.
  void ClientGoingOut();
  // The camera's viewed slot after a focus change; a viewed remote car is asked for its states.
  void SetViewedSlot(int slot);
  void EndChatInput();
  int GetViewedSlot() const;

  // ---- Sending, receiving and the clock
  bool SendRecord(const PackedRecord &record, int mode, int destination, int ttl);
  double SlewFrameTime(double frameTime);
  float GetStateInterval(int slotIndex, float interval = 0.0f) const;
  bool OnHostClockQuery(int32_t sender, double *clock, uint8_t *extra, int32_t *extraLength);
  void UpdateClock(float dt);
  // How often this node produces a car's state: on a throttling host as often as its most
  // demanding client takes other cars' states, elsewhere GetStateInterval.
  float GetSendInterval(int slotIndex) const;
  void CheckRemoteLag();

  // ---- Remote cars
  void AddRemoteState(int slotIndex, const PackedRecord &record);  // a remote car's next state
  // The slot's interpolation record while it holds a state, else null.
  StatePair *GetInterpolator(int slotIndex);
  // The remote car's state at time t: predicted, smoothed over `elapsed` seconds since it was
  // last asked for (negative: the frame time) and clamped to the ground.
  bool GetRemoteState(int slotIndex, PackedRecord &out, float t, float elapsed = -1.0f);
  // Pulls a lagging car's predicted state toward the received one (dt: the frame time).
  void SmoothRemoteState(int slotIndex, PackedRecord &record, float dt);
  float GetSlotLag(int slotIndex);  // seconds; 9.999 unknown

  // ---- The message set
  bool DispatchMessage(PackedRecord &record);
  bool SendSessionSync(int destination);
  bool SendBoot(uint32_t node, int reason);
  bool SendChat(const char *text, bool echo);
  bool SendServerOkRequest(int type);
  bool SendSyncRequest();
  bool SendBestTimesRequest();
  bool SendPenalties();
  void BootUnready();
  const char *GetNodeName(uint32_t node) const;  // "?" when no record names it

  // ---- Player table and synchronisation
  void ResetPlayerTable();
  void ResetPlayerRecords();
  void EnumeratePlayers(bool resetUnused);
  void OnNode(int32_t index, int32_t id, int32_t kind, const uint8_t *data, int32_t length);
  void SetSelfAsReady(int slot);
  void MarkSuspended();
  void OpenTrack();
  void CloseTrack();
  void OnTrackOpenClose(bool close);
  void CountDownOpening(float dt);
  void PollSessionDesc(float dt);
  void ChatInput(float dt);
  void QuickChat();
  void BuildGridOrder();  // a host orders the cars for the race
  void ApplyGridOrder();  // a client takes the places the server sent
  // Slot loading: every ready player's car into the slot it names, the others unloaded.
  void UpdateRemoteSlots();
  bool LoadRemoteSlot(int player, int slot);
  void SetupRemoteSlot(int player, int slot);
  bool UnloadSlot(int slot);
  // The data-file check: the host's keys and list, a client's answer, the host's verdict.
  void BuildFileCheckList();
  bool SendFileCheck(bool withPath);
  void VerifyFileCheck(const PackedRecord &record);
  void EnterRace();  // the race view opens
  // The four values of the check (vehicle sum aside) this node computes with the keys.
  struct FileCheckValues {
    uint16_t program, program2;
    uint32_t effectsAndTrack, trackDatabase;
    uint8_t gdb;
  };
  static FileCheckValues ComputeFileCheck(const uint8_t keys[2]);
  // The keyed sum of a vehicle's definition files (0 when the table lacks it).
  static uint32_t VehicleFileSum(int vehicleIndex, const uint8_t keys[2]);
  // Test and tool hook: which of the answer's values change ("vehicle", "track", "gdb",
  // "gdbname"); null none.
  const char *fileCheckMismatch;

  // ---- Description, player records, hosting and joining
  void BuildSessionDesc(SessionDesc &desc);
  bool PublishSessionDesc(const SessionDesc &desc);
  bool GetHostSessionDesc(SessionDesc &out) const;
  bool ReadSessionInfo(SessionDesc &out, int *port = nullptr) const;
  bool ReadSessionInfo(uint8_t *desc) const;  // the 188 bytes; false when incomplete
  // Makes this node's settings the host's. report, when given, hears of every setting set.
  void ApplySessionDesc(const SessionDesc &desc, void (*report)(const Setting &, void *) = nullptr,
                        void *context = nullptr);
  bool GetLocalPlayer(NetPlayer &out) const;
  bool SetLocalPlayer(const NetPlayer &record);
  bool PublishLocalPlayer();
  bool SetLocalSlot(int slot);
  bool GetPlayerRecord(uint32_t node, NetPlayer &out, int *index) const;
  bool FromServerNode(uint32_t node) const;  // the node is known and is a server (the host)
  bool GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) const;
  bool HostSession(const SessionDesc &desc, const char *password, int *port);
  bool JoinSession(const char *address, const char *password);
  bool StartNextTrack();
  bool StartSession(int n);
  bool AutoHost();
  // Joins the "+connect" address and waits, polling without pages, until the join is decided:
  // 1 joined (the host's settings taken), 0 failed. Begin and Poll are its two halves: Begin
  // sends the join (0 when it cannot); Poll, at seconds since Begin, gives 1, 0, or -1 while
  // undecided (the join goes again every 10 s).
  int AutoJoin();
  int AutoJoinBegin();
  int AutoJoinPoll(double now);
  // Why the command line's join failed (refused, or no answer within "Net Join Timeout"); null
  // when it has not failed (it joined, is still waiting, or a stop request ended the wait).
  const char *GetAutoJoinFailure() const;
  bool ChangeDriver(int driverIndex);
  void CheckPassengerSeat();
  void HandOverCar();

  // The lag threshold follows the settings (restart, applied descriptions).
  void UpdateLagThreshold();

  // ---- The online lobby and the server browser (owned; null when they could not be made)
  CNet *browser;
  CINet *lobby;  // offline until a lobby service is configured
  CGarageOnline *setupGarage;
  CGarageOnline *timeTrialGarage;
  // Every lobby callback holds it while it reaches the front end; the front end's frame holds
  // it while it runs.
  std::mutex callbackMutex;
  // The online lobby as the front end keeps it: where a log-in came from (0 the lobby, 1 the
  // garage's online setups, 2 the online time trials), the log-ins made, and the exchange a
  // log-in leads to afterwards (0 none, 1 setups, 2 time trials).
  int loginOrigin = 0;
  bool setupsLoggedIn = false;
  bool joinByAddress = false;
  bool loggedInByAddress = false;
  bool inLobby = false;
  int pendingOnlineTarget = 0;
  void CreateServerBrowser();
  void CreateLobbyClient();
  void CreateOnlineGarages();
  void DestroyOnlineObjects();

  // ---- The server browser (the multiplayer pages) and the host's answers
  static void ServerDataRequest(CNet *net, void *context);  // the browser callbacks
  static void ServerListEvent(CNet *net, int kind, int index, void *context);
  static void AddServerRequestKeys(CNet &net);  // 1, 2, 3, 4, 5, 8, 10, 11, 19
  void OnServerDataRequest(CNet &net);
  void OnServerListEvent(CNet &net, int kind, int index);
  void ClearServerList();
  void StopServerQuery();
  int GetServerCount();
  bool IsServerQueryActive();
  // True when the list changed; the change is taken only once no query runs.
  bool UpdateServerQuery();
  bool RefreshLanServers();
  // "host", "host:port" or "host:"; false when the query could not start.
  bool QueryServerAddress(const char *text);
  // The entry (name, flags, ping, port, players, maximum and the browser's fields; see the
  // DESC_ENTRY_ offsets); the circuit into text when given. False for entries of other games,
  // staging rooms, indexes out of range and entries without a name.
  bool GetServerListEntry(int index, SessionDesc &out, char *text, size_t textSize, bool *closed);
  void SortServerList(int column, bool toggle, bool forceChanged);
  // Told of every browser status text as it is set (tools); null none.
  void (*browserStatusHook)(const char *text, void *context) = nullptr;
  void *browserStatusContext = nullptr;
  bool JoinServerListEntry(int index, const char *password);
  void GetSessionDesc(SessionDesc &out) const;
  LobbyCallbacks GetLobbyCallbacks();  // the twenty, with this manager as their context
  // Replaces the lobby client (owned from now on; null keeps the one there). The garages
  // follow it. Tests and the lobby service's configuration use it.
  void SetLobbyClient(CINet *client);

  // The transport's counts become the start of this node's session (on hosting and joining);
  // Post traces what was sent and received since.
  void StartTrafficCount();
  void TraceTrafficTotals();

private:
  bool Hosting() const;
  void RefreshJoin() const;
  bool CheckRecord(const PackedRecord &record, int byteCount) const;
  void ForwardIncoming(bool unservedOnly);
  void RelayOutgoing();
  void HandleServerOk(PackedRecord &record);
  bool HandleChat(PackedRecord &record);  // true when the line goes no further
  void HandleBoot(const PackedRecord &record);
  void HandleVehicleClaim(PackedRecord &record);
  void HandleLagReport(const PackedRecord &record);
  void HandleRaceView(const PackedRecord &record, bool in);
  bool QueueRecord(const PackedRecord &record);
  void SendRaceViewCount();
  void ShowNotice(const char *key);
  void ClaimVehicle(const char *name, uint32_t node);
};

extern NetComm netComm;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
