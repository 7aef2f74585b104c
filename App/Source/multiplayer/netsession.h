// The session state of the multiplayer manager: timers, flags, the command line's results, the
// host's description, the player table with its node map and slot tables, the transport and
// the lag table. One per NetComm, never copied; NetComm's operations work on it.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/str.h"
#include "multiplayer/netlag.h"
#include "multiplayer/serverannouncer.h"
#include "multiplayer/statepair.h"
#include "net/quillwire.h"
#include "records/sessiondesc.h"

namespace ktrn {

class NetComm;

enum NetSessionState {
  NETSTATE_OFFLINE = 0,
  NETSTATE_DEDICATED_HOST = 1,  // hosting without a local driver
  NETSTATE_HOST = 2,            // hosting with a local driver
  NETSTATE_JOINED = 3,
  NETSTATE_JOINING = 4,
};

enum {
  NET_SLOTS = 16,
  LAUNCHER_TEXT_CHARS = 128,
  AUTOJOIN_ADDRESS_CHARS = 80,
  GAME_NAME_CHARS = 64,
  PASSWORD_TEXT_CHARS = 32,
  COMMAND_LINE_PASSWORD_CHARS = 15,  // the most "+password" gives
  COMMAND_LINE_ERROR_CHARS = 160,
  CHAT_LINE_CHARS = 256,
  PENDING_LOG_LINES = 64,
  CLAIM_NAME_CHARS = 128,
  CHAT_INPUT_CHARS = 69,
  NET_CAR_SLOTS = 17,  // every slot has its interpolation and smoothing record
  FILE_CHECK_RESULTS = 6,
  FILE_CHECK_NAME_CHARS = 64,
};

// The damped spring that pulls a lagging remote car toward its received positions.
struct RemoteSmoothing {
  float stiffness;  // k
  float damping;    // c
  Vector3 lastPosition, lastVelocity;  // as last received
  Vector3 position, velocity;          // as shown

  RemoteSmoothing() { Reset(); }
  void Reset();  // k 10, c 6.325, vectors 0
};

// One data file of the host's file check: its name without folder and its keyed checksum.
struct FileCheckEntry {
  char name[FILE_CHECK_NAME_CHARS];
  uint32_t sum;
};

// The data rate (the profile's "Net Data Rate") a connection type (0 to 4) stands for.
int NetDataRateOf(int connectionType);

// The transport's call-backs: enumeration on the main thread, the host clock on the I/O
// thread; everything else does nothing.
class NetListener : public Quillwire::Listener {
public:
  NetComm *owner;
  bool live;  // between the transport's creation and its destruction

  NetListener() : owner(nullptr), live(false) {}
  void OnCreated() override { live = true; }
  void OnDestroyed() override { live = false; }
  bool OnHostClockQuery(int32_t sender, double *clock, uint8_t *extra, int32_t *extraLength) override;
  void OnNode(int32_t index, int32_t id, int32_t kind, const uint8_t *data, int32_t length) override;
};

// A vehicle file a connected node claims (host).
struct VehicleClaim {
  char name[CLAIM_NAME_CHARS];
  uint32_t node;
};

class NetSession {
public:
  NetComm *owner;

  // Timers and rates, seconds.
  float stateInterval;
  float clockRequestPeriod, clockRequestCountdown;
  float descPollCountdown;
  float clockBroadcast;
  float openingCountdown;  // -1 none
  float connectionLostCountdown;
  float sessionEndCountdown;  // a host's own end after telling its clients; -1 none
  float sessionNoticeTimer;
  float chatRepeatTimer;
  float sinceLastMessage;
  float serverOkRetry;  // seconds until the server OK request goes again; -1 none
  float clockTolerance;
  double pendingCorrection;

  // Flags.
  bool trackChangePending;
  bool inRaceView;
  bool syncRequested;
  bool restartSeen;
  bool trackOpen;
  bool connectionLossReported;
  bool sessionStartRequested;
  bool chatEntryActive;
  // From a session's (re)start until the local car first drives off, a car that "Delay Join
  // Loading" would hold back loads at once: a held load waits for this moment, so every node
  // races every car.
  bool startLoadsOpen;

  // Launcher texts from the hand-off file.
  char launcherMode[LAUNCHER_TEXT_CHARS], launcherLobby[LAUNCHER_TEXT_CHARS];
  char launcherUser[LAUNCHER_TEXT_CHARS], launcherPw[LAUNCHER_TEXT_CHARS];
  char launcherEmail[LAUNCHER_TEXT_CHARS], launcherServer[LAUNCHER_TEXT_CHARS];
  char launcherHost[LAUNCHER_TEXT_CHARS], launcherAdd[LAUNCHER_TEXT_CHARS];

  // Command-line results.
  bool launcherJoinOrHost, launcherHostFlag;
  bool autoHost, autoJoin, autoStart;
  char autoJoinAddress[AUTOJOIN_ADDRESS_CHARS];
  char networkName[NETWORK_NAME_CHARS];
  char gameName[GAME_NAME_CHARS];
  int maxPlayers;  // -1 not given
  char passwordText[PASSWORD_TEXT_CHARS];
  DynString commandLinePassword;
  char commandLineError[COMMAND_LINE_ERROR_CHARS];  // why the line cannot be run; "" when it can

  DynString autoJoinStatus;
  int autoJoinAttempt;
  double autoJoinStart, autoJoinLastTry;  // seconds of the auto-join's own clock; -1 not yet
  bool autoJoinSucceeded;
  char autoJoinFailure[256] = {};  // why the command line's join failed; empty while it has not
  int autoJoinRefusal = 0;         // the last JoinFailure the host answered while the join waited
  // The transport's byte counts and the steady clock when this node last hosted or joined;
  // NetComm::Post reports the difference once (trafficCounting clear: nothing to report).
  uint64_t trafficSentBase, trafficReceivedBase;
  double trafficStart;
  bool trafficCounting;
  DynString browserStatus;

  SessionDesc hostDesc;

  // Player table.
  NetPlayer players[NET_PLAYER_ROOM];
  uint32_t playerNodes[NET_PLAYER_ROOM];  // 0xFFFFFFFF none
  bool playerPublished[NET_PLAYER_ROOM];  // the node has published its record (not only joined)
  int playerCount;
  // The node map: (node id, record index) sorted by node id, rebuilt at every enumeration.
  uint32_t mapNodes[NET_PLAYER_ROOM];
  int mapIndex[NET_PLAYER_ROOM];
  int mapCount;

  // Slot tables. The host's table is read by the clock query on the transport's thread.
  std::atomic<int> nodeOfSlot[NET_SLOTS];
  int slotNode[NET_SLOTS];
  int gridCount;
  int gridOrder[NET_SLOTS];
  int gridKind;
  bool raceViewFlags[NET_SLOTS];

  // Transport.
  Quillwire::Instance *transport;
  bool transportCreated;
  NetListener listener;
  Quillwire::NodeInfo *localInfo;
  int state;  // NetSessionState
  Quillwire::Notice lastNotice;  // the last refusal the transport gave

  VehicleClaim claims[NET_PLAYER_ROOM];
  int claimCount;
  int claimResult;  // 0 none, 2 accepted, 3 refused

  uint8_t fileCheckKeys[2];  // chosen by a host; as the host sent them on a client
  bool fileCheckKeysKnown;   // a client checks its files only with the keys of its host
  std::vector<FileCheckEntry> fileCheckList;  // the host's
  bool fileCheckResults[FILE_CHECK_RESULTS];  // of the host's last verification

  // The remote cars: interpolation and smoothing per slot; which slots announced their car.
  StatePair remoteStates[NET_CAR_SLOTS];
  RemoteSmoothing smoothing[NET_CAR_SLOTS];
  bool slotAnnounced[NET_SLOTS];
  // The slot's last load built its car no body (no graphics here, or they failed): the want of
  // a body is then no reason to load the car again.
  bool slotBodyless[NET_SLOTS];
  char slotLobbyUser[NET_SLOTS][64];  // the online lobby's name of each loaded slot's player

  NetLag lag;

  // Chat lines waiting for the front end's chat list, oldest first.
  char pendingLines[PENDING_LOG_LINES][CHAT_LINE_CHARS];
  int pendingFirst, pendingCount;

  char chatText[CHAT_INPUT_CHARS + 1];
  float chatCursorTimer;
  uint32_t savedKeyboardMask;
  int viewedSlot;  // the camera's car as last reported; -1 none

  // The application mutex the dedicated-server dialogs share with the enumeration.
  std::timed_mutex applicationMutex;

  ServerAnnouncer announcer;  // answers the browser queries of other players while hosting
  bool sortAscending;         // the server list's order
  bool acceptingJoins;        // a hosted session lets nodes join now
  // The addresses a host told of a refused join in this session (once each), and whether it
  // said that it tells no more; the joiner's first word on its host's closed session.
  enum { REFUSALS_TOLD = 16 };
  char refusedAddresses[REFUSALS_TOLD][16];
  int refusedCount;
  bool refusalsCapped;
  bool closedRefusalTold;

  explicit NetSession(NetComm *owner);
  NetSession(const NetSession &) = delete;
  NetSession &operator=(const NetSession &) = delete;

  bool Hosting() const { return state == NETSTATE_DEDICATED_HOST || state == NETSTATE_HOST; }

  // The player record index of a node; -1 when the table does not hold it.
  int FindPlayer(uint32_t node) const;
  // The slot a node drives: the host's nodeOfSlot, a client's slotNode; -1 none.
  int SlotOfNode(uint32_t node) const;
  // The node that drives a slot, as this side knows it; -1 none.
  int NodeOfSlot(int slot) const;

  void AddPendingLine(const char *text);
  bool TakePendingLine(char *out, size_t size);
};

}  // namespace ktrn
