// The session core of a transport: the session state, the local node's own record, the message
// queues shared by the application's thread and the I/O thread, the session clock, the
// host-clock exchange, the pools, the accumulation bundles and the I/O thread itself. The node
// table, the sockets and the protocol are the transport's (Winsock, winsock.h).
//
// Locks: the TCP peer list is always taken before the node table; the local record, the
// queues, the pools, the clock and the bundles are taken last and held briefly. The I/O
// thread pauses only at the top of its loop, holding nothing.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "net/bundle.h"
#include "net/message.h"
#include "net/noderecord.h"
#include "net/nodeinfo.h"
#include "net/pool.h"
#include "net/quillwire.h"

namespace Quillwire {

class NetSys;

struct HostClock {
  uint32_t sequence;        // of the latest request; the first request sends 1
  double requestTime;       // session clock when it was sent
  bool pending;             // an accepted reply waits for GetHostClock
  double replyTime;         // session clock when the reply was accepted
  double estimate;          // host clock at replyTime
  uint8_t extra[255];
  int32_t extraLength;
};

enum {
  RETRY_DELAY_MS = 750,
  MAX_SEND_TRIES = 6,
  INCOMING_LIMIT = 100000,  // received messages the application has not taken yet
  PASSWORD_CHARS = 16,
};

class Session {
public:
  explicit Session(const Settings &settings);
  virtual ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  Settings settings;
  NetSys *sys;
  Listener *listener;
  GameId gameId;
  std::atomic<bool> acceptingJoins;
  std::atomic<int32_t> maxNodes;
  std::atomic<int32_t> flushThreshold;
  std::atomic<int32_t> localNodeId;
  std::atomic<int32_t> state;
  float dropTimeout;       // seconds of silence after which a TCP peer goes
  float handshakeTimeout;  // seconds a connection has to join (and a joiner to be accepted)
  int32_t retryDelay;      // ms between send attempts
  // Raised whenever the node table, a node's connection or the local node id changes.
  std::atomic<uint32_t> tableVersion;
  void TableChanged() { tableVersion++; }
  // Frame bytes the sockets took and gave since the transport started (handshake texts aside);
  // added on the I/O thread and the caller's, read by anyone.
  std::atomic<uint64_t> bytesSent, bytesReceived;
  void CountSent(int bytes) {
    if (bytes > 0) bytesSent.fetch_add(uint64_t(bytes), std::memory_order_relaxed);
  }
  void CountReceived(int bytes) {
    if (bytes > 0) bytesReceived.fetch_add(uint64_t(bytes), std::memory_order_relaxed);
  }

  // ---- the transport's part
  virtual int Start() = 0;          // 0; 6 when sockets could not be made
  virtual int Stop() = 0;           // leaves, ends the thread, closes everything
  virtual bool SendPass() = 0;
  virtual bool ReceivePass() = 0;
  virtual bool Maintain(float elapsed) = 0;  // keep-alive, then propagation
  virtual void SweepNodes() = 0;
  virtual int Host(const char *name, uint8_t maxNodes, int32_t *port) = 0;
  virtual int Join(const char *address, const char *password) = 0;
  virtual int Leave() = 0;
  virtual void HandleLinkMessage(Message *message) = 0;
  virtual bool HandleSystemMessage(Message *message) = 0;
  virtual int SetSessionInfo(const NodeInfo *info) = 0;
  virtual bool GetSessionInfo(NodeInfo *info) = 0;
  // The sockets the I/O loop waits on; returns how many were written (at most capacity).
  virtual int GatherWaitItems(NetWaitItem *items, int capacity) = 0;
  // True while a connection to another node (joined or joining) is open.
  virtual bool HasConnections() = 0;
  // Node table.
  virtual void LockNodes() = 0;
  virtual void UnlockNodes() = 0;
  virtual int32_t GetNodeCount() = 0;
  virtual NodeRecord *GetNodeAt(int32_t index) = 0;  // under LockNodes
  virtual bool SetNodeData(int32_t id, const NodeRecord &record, bool countChange) = 0;
  virtual bool SetLocalFromNode(int32_t id) = 0;
  // Ids of the nodes a message "to all" can reach from here (bound to a connection, not this
  // node), in table order; returns the count.
  virtual int32_t ReachableNodes(int32_t *ids, int32_t capacity) = 0;

  // ---- clock
  double GetClock();

  // ---- the I/O thread
  void StartIoThread();  // made paused
  void EndIoThread();
  bool Suspend();
  bool Resume();
  // One round of the loop: the receive and send passes, and on each tick of 1/128 s the node
  // sweep, and every third of a second the delayed queue and the maintenance. True when a pass
  // did something.
  bool IoRound();
  // Nothing to keep or pass on: no connection, and no message queued to go out, delayed for a
  // retry or waiting for the application. A quiet transport only waits for the network (or a
  // wake), a tick's timers having nothing to act on.
  bool Quiet();

  // ---- messages
  // Frame bytes of link messages queued for the send pass and not yet written to a connection.
  std::atomic<int32_t> queuedStreamBytes;
  // With a cleared destination list (received messages need none); null when none is free.
  Message *NewMessage(bool withDest = true);
  void FreeMessage(Message *message);
  void FreeChain(Message *chain);
  DestList *NewDestList();
  void FreeDestList(DestList *list);
  // Hands a message to the I/O thread's send pass.
  void Enqueue(Message *message);
  // A received message: application messages go to the incoming queue, system messages are
  // handled and freed.
  void Dispatch(Message *message);
  // Routes a non-immediate application message: link messages are queued, the rest gathered
  // into bundles per destination node.
  void Route(Message *message);
  // Routes a small application datagram straight into the bundles, without a message object.
  void RouteEntry(const uint8_t *header, int ttl, const uint8_t *payload, int length, const DestList *dest);
  // Appends received application messages (linked by next) to the incoming queue; what passes
  // its limit is freed.
  void Deliver(Message *first, Message *last, int count);
  // Hands the application messages that Dispatch gathered to the incoming queue.
  void FlushDelivery();
  void FlushBundles(int32_t minimum);
  void ProcessDelayed(float elapsed);
  void EmptyQueues();
  // Takes the oldest received application message (see Instance::Receive).
  int Receive(void *buffer, int32_t *length, int32_t *sender);

  // ---- node records
  void Propagate(float elapsed);
  void SendNodeRecords(int32_t target, bool all);
  bool SetLocalData(const void *data, int32_t length);
  bool GetLocalData(void *buffer, int32_t capacity, int32_t *length);
  uint8_t GetLocalSlot();
  void ResetLocal();
  void CopyLocalFrom(const NodeRecord &record);

  // ---- host clock
  int RequestHostClock();
  void ApplyHostClockReply(uint32_t sequence, double hostClock, const uint8_t *extra, int32_t extraLength);
  bool GetHostClock(double *clock, uint8_t **extra, int32_t *extraLength);

  // ---- small shared values
  void SetPassword(const char *text);
  void GetPassword(char *out);  // PASSWORD_CHARS + 1 bytes
  int TakeNotice(char *text);
  // A host notes a join it refused for want of room (full) or while closed; the application
  // takes them in order (TakeJoinRefusal: the code, 0 when none).
  void NoteJoinRefusal(int32_t code, uint32_t ip);
  int TakeJoinRefusal(char *address);
  void SetNotice(int32_t code, const char *text);
  NodeInfo *NewNodeInfo();
  void FreeNodeInfo(NodeInfo *info);
  double SecondsSinceQuery();
  void AddQuerySeconds(double seconds);
  void ResetQuerySeconds();

  // Logs through the listener.
  void Log(int32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));

protected:
  Pool<Message> messagePool;
  Pool<DestList> destPool;
  Pool<PeerInfo> infoPool;
  Pool<Bundle> bundlePool;
  MessageQueue outgoing;
  MessageQueue incoming;
  MessageQueue delayed;
  std::mutex takenLock;
  Message *taken;  // taken from the incoming queue, not yet handed to the application
  // Received application messages gathered by Dispatch on the receiving thread.
  Message *pendingFirst = nullptr;
  Message *pendingLast = nullptr;
  int pendingCount = 0;

private:
  std::mutex clockLock;
  double clockOffset;   // seconds folded in by Resume
  double clockStart;    // sys->Now() when the timer last restarted

  std::mutex passwordLock;
  char password[PASSWORD_CHARS + 1];

  std::timed_mutex noticeLock;
  Notice notice;

  // The host's refusals of joins not yet taken, as a ring; asked for by anyone (a datagram's
  // sender is anyone's to claim), so only the latest few are kept.
  enum { JOIN_REFUSALS_KEPT = 8 };
  struct JoinRefusal {
    int32_t code;
    char address[16];
  };
  std::mutex refusalLock;
  JoinRefusal refusals[JOIN_REFUSALS_KEPT];
  int refusalFirst = 0, refusalCount = 0;

  std::mutex localLock;
  NodeRecord local;

  std::mutex hostClockLock;
  HostClock hostClock;

  std::mutex queryLock;
  double secondsSinceQuery;

  std::mutex bundleLock;
  Bundle **bundles;      // active bundles, in the order first taken
  int32_t bundleCount, bundleCapacity;
  int32_t *routeIds;     // the reachable nodes as last looked up, under bundleLock
  int32_t routeCapacity;
  int32_t routeCount = 0;
  uint32_t routeVersion;

  float propagationTimer;

  // The I/O thread and its pause: the thread waits at the top of its loop while pauseRequested.
  std::thread ioThread;
  bool threadExists;
  std::mutex pauseLock;
  std::condition_variable pauseCv;
  bool pauseRequested, paused, stopRequested;
  double tickStart, stepLast;
  float slowAccumulator;
  bool timersStarted;
  NetWaitItem *waitItems;
  int waitCapacity;

  void RunIoThread();
  Bundle *BundleFor(int32_t id);
  bool AddToBundle(int32_t id, const Message &message);
};

}  // namespace Quillwire
