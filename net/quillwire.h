// Quillwire: the program's message transport. A session of nodes, one of which hosts, exchanges
// application messages over UDP and TCP on IPv4. This header is the whole surface the
// application sees: the creation settings, the handle Instance, the registry of live
// instances, the call-back interface Listener, the session states and the result codes.
//
//   Quillwire::Settings settings;          // defaults; set listener and name
//   Quillwire::Instance *net;
//   Quillwire::CreateInstance(&settings, &net);
//   net->Host(id, info, "", &port) ... net->SetAcceptingJoins(1);   or   net->Join("a.b.c.d:port", pw)
//   each frame: net->Send(...), net->Flush(0), while (net->Receive(...) != 11) ...
//   net->Leave(); Quillwire::Destroy(&net);
#pragma once
#include <cstdint>

#include "engine/list.h"
#include "net/nodeinfo.h"

namespace Quillwire {

class DestList;
class NetSys;
class Session;

// Results of the Instance operations.
enum Result {
  RESULT_OK = 0,
  RESULT_FAILED = 1,
  RESULT_BUFFER_SMALL = 4,
  RESULT_NO_PORTS = 6,
  RESULT_NO_MESSAGE = 10,
  RESULT_NOTHING = 11,
};

enum SessionState {
  STATE_IDLE = 0,
  STATE_JOIN_REQUESTED = 1,
  STATE_LINK_UP = 2,        // connected to the host, not yet accepted
  STATE_JOINED = 3,
  STATE_HOSTING = 4,
};

// Why the last join was refused.
enum NoticeCode {
  NOTICE_NONE = 0,
  NOTICE_REFUSED = 1,         // for a reason this node does not know
  NOTICE_NAME_MISMATCH = 2,   // the text holds the host's name in parentheses
  NOTICE_SESSION_FULL = 3,
  NOTICE_NOT_ACCEPTING = 4,
  NOTICE_WRONG_PASSWORD = 5,
};

struct Notice {
  int32_t code;
  char text[80];
};

// What the application is told. Every operation has an empty default. OnHostClockQuery,
// OnHostFound, OnConnectResult, OnLog, OnQueryAnswered, OnSessionInfo and OnOutOfBuffers come
// on the I/O thread (OnLog also on the thread that leaves); the application guards what they
// touch. The descriptors handed over are lent for the call.
class Listener {
public:
  virtual ~Listener() {}
  virtual void OnCreated() {}
  virtual void OnDestroyed() {}
  // A node asks for the host clock; fill the clock and up to 255 extra bytes, true to answer.
  virtual bool OnHostClockQuery(int32_t sender, double *clock, uint8_t *extra, int32_t *extraLength) {
    (void)sender, (void)clock, (void)extra, (void)extraLength;
    return false;
  }
  // An answer to a session query; the descriptor's id holds half the round trip in seconds as
  // a float's bits.
  virtual void OnHostFound(int32_t index, const char *address, const NodeInfo *info) {
    (void)index, (void)address, (void)info;
  }
  virtual void OnConnectResult(int32_t accepted, const char *address) { (void)accepted, (void)address; }
  virtual void OnLog(const char *text, int32_t level) { (void)text, (void)level; }
  virtual void OnQueryAnswered(const char *text) { (void)text; }
  virtual void OnSessionInfo(const NodeInfo *info) { (void)info; }
  // Once per node during EnumerateNodes, on the caller's thread, under the node-table lock.
  virtual void OnNode(int32_t index, int32_t id, int32_t kind, const uint8_t *data, int32_t length) {
    (void)index, (void)id, (void)kind, (void)data, (void)length;
  }
  // A datagram to that node found no buffer space on this machine.
  virtual void OnOutOfBuffers(int32_t nodeId) { (void)nodeId; }
  // The connection to that node (-1: none yet) holds over SEND_BACKLOG_WARN unsent bytes; once
  // until it drains to a quarter. Comes under the transport's locks: note it, call nothing back.
  virtual void OnSendBacklog(int32_t nodeId, int32_t bytes) { (void)nodeId, (void)bytes; }
};

// Bytes a connection holds for the network before it is dropped as too slow, and the mark past
// which the listener hears of it. Senders over TCP keep GetSendBacklog well below the first.
enum {
  SEND_BACKLOG_LIMIT = 131072,
  SEND_BACKLOG_WARN = SEND_BACKLOG_LIMIT / 2,
};

struct Settings {
  uint32_t type;            // 0 or 1; anything else makes creation fail
  Listener *listener;       // required
  uint16_t basePort;        // UDP tried first; TCP from basePort + 50
  uint16_t flushThreshold;  // bytes at which a bundle is sent before the next entry
  char name[32];            // protocol identity; a host refuses joins under another name
  NetSys *system;           // the operating-system layer; null: the machine's sockets
  uint32_t bindAddress;     // the local IPv4 address sockets bind to (host order); 0: all
  uint8_t manualIo;         // 1: no I/O thread; the owner runs Instance::PollIo

  Settings();  // type 1, base port 3397, threshold 472, everything else zero
};

class Instance {
public:
  Session *session;  // owned

  explicit Instance(Session *session);
  ~Instance();  // stops and deletes the transport
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  // Hosts a session named after the descriptor, with its flag byte 3 as the node limit. The
  // bound UDP port goes to *port. 0, or 6 when no port could be bound. Joins are refused until
  // SetAcceptingJoins(1).
  int Host(GameId id, const NodeInfo *local, const char *password, int32_t *port);
  void SetAcceptingJoins(uint8_t flag);
  // Asks the host at "a.b.c.d:port" to let this node join. 0 when the request went out, else 1;
  // the outcome comes through OnConnectResult and GetState.
  int Join(const char *address, const char *password);
  void SetPassword(const char *text);  // at most 16 characters; null: none
  // The pending refusal notice, handed out once (text: 80 bytes, may be null). 0 when none, or
  // when its lock stays busy for 5 ms.
  int TakeNotice(char *text);
  // A host's oldest untold refusal of a join for want of room or while joins are closed: its
  // NoticeCode (NOTICE_SESSION_FULL or NOTICE_NOT_ACCEPTING) and the asker's address
  // ("a.b.c.d", 16 bytes); 0 when none is waiting. The host keeps the latest few only.
  int TakeJoinRefusal(char *address);
  int Leave();  // 1
  int GetState();
  int32_t GetLocalNodeId();
  uint8_t GetLocalSlot();  // 255 until assigned, 0 after Leave
  // The local node's replicated record; sent to the others at once. 0, or 1 when too long.
  int SetLocalData(const void *data, int32_t length);
  int GetLocalData(void *buffer, int32_t capacity, int32_t *length);
  int EnumerateNodes();  // OnNode for every node in table order; 0
  DestList *NewDestList();
  void FreeDestList(DestList *list);
  // Sends an application message: to the listed nodes or (null) to all, over TCP (link) or
  // UDP, class 0..3, time to live in ms (-1: 65535). Immediate messages are queued as they
  // are; the others are gathered per node into bundles. 0; 10 when no message object is free;
  // 1 for a payload that no receiver would accept (over 1532 bytes).
  int Send(const void *payload, int32_t length, DestList *dest, bool link, int cls, int ttl, bool immediate);
  // Sends every bundle holding at least minimum bytes and wakes the I/O thread. 0.
  int Flush(int32_t minimum);
  // Bytes sent over TCP to the node (-1: the fullest connection) not yet taken by the network.
  int32_t GetSendBacklog(int32_t nodeId);
  int32_t GetNodePing(int32_t nodeId);  // half the last round trip in ms, -1 before one
  int SetFlushThreshold(int32_t bytes);  // the threshold becomes at most 1024; returns 1024
  // The oldest received application message: 0 with its length and sender; 4 when it is
  // longer than *length (it is discarded, length 0); 11 when nothing is waiting.
  int Receive(void *buffer, int32_t *length, int32_t *sender);
  NodeInfo *NewNodeInfo();
  void FreeNodeInfo(NodeInfo *info);
  int SetSessionInfo(const NodeInfo *info);  // 0; a host sends it to every node
  int GetSessionInfo(NodeInfo *info);        // 0
  int RequestHostClock();                    // 0 when queued
  // The host's clock now, from the latest accepted reply; true once per reply.
  bool GetHostClock(double *clock, uint8_t **extra, int32_t *extraLength);
  bool Suspend();  // pauses the I/O thread where it holds no lock
  bool Resume();
  // One round of the I/O loop on the caller's thread, for instances made with manualIo.
  bool PollIo();
  // Frame bytes the transport has sent and received since it was created.
  void GetTraffic(uint64_t *sent, uint64_t *received);
  // No connection to another node and nothing queued either way (Session::Quiet).
  bool IsQuiet();
};

// Every live instance, owned.
extern PtrDList Instances;

// Builds and starts an instance; 0, or 1 (nothing registered, *out null) for a bad type, no
// listener or a transport that could not start.
int Create(Settings settings, Instance **out);
bool CreateInstance(const Settings *settings, Instance **out);
// OnDestroyed, then stops and deletes the instance; *instance becomes null. False (and the
// pointer unchanged) for an instance that is not registered.
bool Destroy(Instance **instance);
// At program exit: stops and deletes every instance without calling their listeners.
void DestroyAll();

}  // namespace Quillwire
