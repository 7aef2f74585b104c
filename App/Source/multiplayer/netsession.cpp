/*
 * Sets up a session in its offline state and answers the lookups between nodes, player records and
 * slots. It also keeps a bounded queue of chat lines and hands the transport's call-backs on to
 * NetComm. The slot lookups read a different table when hosting than when joined, so their answers
 * depend on the current state.
 */
#include "multiplayer/netsession.h"

#include <cstring>

#include "multiplayer/netcomm.h"

namespace ktrn {

// Counters such as mapCount and pendingCount start at 0, which keeps the lookups and the queue
// from reading entries nobody has filled. The listener gets its owner in the body, because its own
// constructor leaves it null and its call-backs do nothing until then.
NetSession::NetSession(NetComm *owner_)
    : owner(owner_),
      stateInterval(1.0f / 24.0f),
      clockRequestPeriod(10.0f),
      clockRequestCountdown(10.0f),
      descPollCountdown(12.5f),
      clockBroadcast(0.0f),
      openingCountdown(-1.0f),
      connectionLostCountdown(5.0f),
      sessionEndCountdown(-1.0f),
      sessionNoticeTimer(0.0f),
      chatRepeatTimer(0.0f),
      sinceLastMessage(0.0f),
      serverOkRetry(-1.0f),
      clockTolerance(0.01f),
      pendingCorrection(0.0),
      trackChangePending(false),
      inRaceView(false),
      syncRequested(false),
      restartSeen(false),
      trackOpen(true),
      connectionLossReported(false),
      sessionStartRequested(false),
      chatEntryActive(false),
      startLoadsOpen(false),
      launcherJoinOrHost(false),
      launcherHostFlag(false),
      autoHost(false),
      autoJoin(false),
      autoStart(false),
      maxPlayers(-1),
      autoJoinAttempt(0),
      autoJoinStart(-1.0),
      autoJoinLastTry(-1.0),
      autoJoinSucceeded(false),
      trafficSentBase(0),
      trafficReceivedBase(0),
      trafficStart(0.0),
      trafficCounting(false),
      playerCount(0),
      mapCount(0),
      gridCount(0),
      gridKind(0),
      transport(nullptr),
      transportCreated(false),
      localInfo(nullptr),
      state(NETSTATE_OFFLINE),
      claimCount(0),
      claimResult(0),
      fileCheckKeys{0, 0},
      fileCheckKeysKnown(false),
      lag(this),
      pendingFirst(0),
      pendingCount(0),
      chatCursorTimer(0.0f),
      savedKeyboardMask(0),
      viewedSlot(-1),
      announcer(owner_),
      sortAscending(true),
      acceptingJoins(false),
      refusedCount(0),
      refusalsCapped(false),
      closedRefusalTold(false) {
  memset(refusedAddresses, 0, sizeof refusedAddresses);
  listener.owner = owner_;
  launcherMode[0] = launcherLobby[0] = launcherUser[0] = launcherPw[0] = 0;
  for (char *name : slotLobbyUser) name[0] = 0;
  launcherEmail[0] = launcherServer[0] = launcherHost[0] = launcherAdd[0] = 0;
  autoJoinAddress[0] = networkName[0] = gameName[0] = passwordText[0] = commandLineError[0] = 0;
  for (int i = 0; i < NET_PLAYER_ROOM; ++i) {
    playerNodes[i] = 0xFFFFFFFFu;
    playerPublished[i] = false;
  }
  for (int i = 0; i < NET_SLOTS; ++i) {
    // -1 has to be written out, since 0 would name slot 0 or node 0 as a real entry.
    nodeOfSlot[i] = -1;
    slotNode[i] = -1;
    gridOrder[i] = -1;
    raceViewFlags[i] = false;
  }
  for (int i = 0; i < NET_SLOTS; ++i) slotAnnounced[i] = slotBodyless[i] = false;
  // Until a verification writes its results, each check counts as passed.
  for (bool &r : fileCheckResults) r = true;
  memset(&lastNotice, 0, sizeof lastNotice);
  memset(claims, 0, sizeof claims);
  memset(pendingLines, 0, sizeof pendingLines);
  chatText[0] = 0;
}

void RemoteSmoothing::Reset() {
  stiffness = 10.0f;
  // 6.325 is 2 * sqrt(10), the critical damping for stiffness 10 and unit mass: the car settles
  // without swinging past its target.
  damping = 6.325f;
  lastPosition = lastVelocity = position = velocity = Vector3{0.0f, 0.0f, 0.0f};
}

// Binary search, so mapNodes must be sorted and mapIndex kept in step with it. An empty map gives
// high = -1 and skips the loop.
int NetSession::FindPlayer(uint32_t node) const {
  int low = 0, high = mapCount - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    if (mapNodes[mid] == node) return mapIndex[mid];
    if (mapNodes[mid] < node)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return -1;
}

int NetSession::SlotOfNode(uint32_t node) const {
  for (int i = 0; i < NET_SLOTS; ++i) {
    const int n = Hosting() ? nodeOfSlot[i].load() : slotNode[i];
    // The sign test comes first because -1 cast to uint32_t is 0xFFFFFFFF, and an empty slot would
    // then match that node id.
    if (n >= 0 && uint32_t(n) == node) return i;
  }
  return -1;
}

int NetSession::NodeOfSlot(int slot) const {
  if (slot < 0 || slot >= NET_SLOTS) return -1;
  return Hosting() ? nodeOfSlot[slot].load() : slotNode[slot];
}

void NetSession::AddPendingLine(const char *text) {
  // Over 64 lines the oldest go.
  if (pendingCount == PENDING_LOG_LINES) {
    // Dropping the oldest line only moves the start of the ring. With pendingFirst 60 and 10 lines
    // waiting, the next one goes to entry (60 + 10) % 64 = 6.
    pendingFirst = (pendingFirst + 1) % PENDING_LOG_LINES;
    pendingCount--;
  }
  SafeCopy(pendingLines[(pendingFirst + pendingCount) % PENDING_LOG_LINES], text ? text : "");
  pendingCount++;
}

// The size must be at least 1, as size - 1 would wrap round at 0. When no line waits, the buffer
// is left untouched.
bool NetSession::TakePendingLine(char *out, size_t size) {
  if (!pendingCount) return false;
  SafeCopy(out, pendingLines[pendingFirst], size - 1);
  pendingFirst = (pendingFirst + 1) % PENDING_LOG_LINES;
  pendingCount--;
  return true;
}

// Without an owner the query is answered with false and the output arguments stay as they were.
bool NetListener::OnHostClockQuery(int32_t sender, double *clock, uint8_t *extra, int32_t *extraLength) {
  return owner ? owner->OnHostClockQuery(sender, clock, extra, extraLength) : false;
}

void NetListener::OnNode(int32_t index, int32_t id, int32_t kind, const uint8_t *data, int32_t length) {
  if (owner) owner->OnNode(index, id, kind, data, length);
}

}  // namespace ktrn
