// The transport: a UDP socket for datagrams and broadcasts, a TCP socket that listens on a
// host, one TCP connection per peer, the node table, the found-host list and the protocol
// (handshake texts and system messages). Every socket call goes through the NetSys layer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/nodeinfo.h"
#include "net/session.h"
#include "net/tcppeer.h"

namespace Quillwire {

enum {
  MAX_NODES = 256,           // the node table of any node
  MAX_PEERS = 256,           // connections a host keeps
  MAX_FOUND_HOSTS = 64,
  PORT_TRIES = 100,
  TCP_PORT_OFFSET = 50,
  PROOF_BYTES = 32,
  BACKOFF_SLOTS = 64,
  // Connections from one IPv4 address that have not joined yet; joined ones do not count.
  PENDING_PER_ADDRESS = 16,
  ACCEPTS_PER_PASS = 64,     // connections taken from the listening socket in one receive pass
};

// The text that starts every handshake datagram.
extern const char HANDSHAKE_PREFIX[];  // "<<QWWsock>> "
const int HANDSHAKE_PREFIX_LENGTH = 12;

// Why a host refuses a join, in "TCPDeny" and in system message 5.
enum DenyReason {
  DENY_NAME = 2,
  DENY_FULL = 3,
  DENY_NOT_ACCEPTING = 4,
  DENY_PASSWORD = 5,
};

class Winsock : public Session {
public:
  // ownsSystem: the settings' NetSys is deleted with the transport.
  Winsock(const Settings &settings, bool ownsSystem);
  ~Winsock() override;

  // ---- Session
  int Start() override;
  int Stop() override;
  bool SendPass() override;
  bool ReceivePass() override;
  bool Maintain(float elapsed) override;
  void SweepNodes() override;
  int Host(const char *name, uint8_t maxNodes, int32_t *port) override;
  int Join(const char *address, const char *password) override;
  int Leave() override;
  void HandleLinkMessage(Message *message) override;
  bool HandleSystemMessage(Message *message) override;
  int SetSessionInfo(const NodeInfo *info) override;
  bool GetSessionInfo(NodeInfo *info) override;
  int GatherWaitItems(NetWaitItem *items, int capacity) override;
  bool HasConnections() override;
  void LockNodes() override;
  void UnlockNodes() override;
  int32_t GetNodeCount() override;
  NodeRecord *GetNodeAt(int32_t index) override;
  bool SetNodeData(int32_t id, const NodeRecord &record, bool countChange) override;
  bool SetLocalFromNode(int32_t id) override;
  int32_t ReachableNodes(int32_t *ids, int32_t capacity) override;

  // ---- node table
  bool AddNode(int32_t *id, int32_t kind, bool local);
  bool RemoveNode(int32_t id);
  bool CopyNodeAt(int32_t index, NodeRecord *out);
  bool CopyNode(int32_t id, NodeRecord *out);
  // Merges a received record (wire form); on a host the change is counted, on a client the
  // host's record is bound to the connection to the host.
  bool MergeNodeRecord(const uint8_t *wire, int length, bool countChange, bool bindHost);
  bool FindSenderNode(int32_t *id);
  int EnumerateNodes();

  // ---- sending
  bool SendToSender(Message *message);
  bool SendDatagram(Message *message, const NetAddr &to);
  // What a failed datagram to the address means for its peer (no buffer room, a dead peer).
  void DatagramFailed(const NetAddr &to, int error);
  // With an address: to the first peer it matches (true also when none does); without: to
  // every peer the message's destination list names by address or node.
  // now: drain the connection at once instead of at the end of the send pass.
  bool SendStream(Message *message, const NetAddr *to, bool now);
  int SendSessionInfo(int32_t nodeId);  // -1: every node

  // ---- addresses and ports
  int BindPort(int socket, int firstPort);  // the bound port, or -1
  // "a.b.c.d:port" with four decimal numbers and a port; letters read as 0, as always.
  static bool ParseAddress(const char *text, NetAddr *out);
  bool GetSenderAddressText(char *buffer, int size);
  // One sentence on a socket error (NetError), as the failed-send log lines give it.
  static const char *ErrorText(int error);

  // ---- session queries
  int QuerySessions(const GameId &id, const char *address, int32_t minimumMs);
  void ClearFoundHosts();
  bool AddFoundHost(PeerInfo *info);  // takes the descriptor
  int32_t GetFoundHostCount();
  bool GetFoundHost(int32_t index, NodeInfo *out);

  // ---- TCP peers
  int32_t WriteToPeer(TcpPeer *peer, const uint8_t *bytes, int32_t length, bool sendNow);
  void DrainPeer(TcpPeer *peer);
  bool RegisterPeer(TcpPeer *peer);
  bool DropPeer(TcpPeer *peer);
  int CloseSocket(int *socket, bool graceful);
  int32_t GetNodePing(int32_t nodeId);  // half round trip in ms, -1 unknown
  int32_t GetPeerCount();
  // Bytes for the node's connection (-1: the fullest) not taken by the network yet, with the
  // link messages still queued.
  int32_t GetSendBacklog(int32_t nodeId);

  int udpPort;   // bound UDP port, -1 none
  int tcpPort;   // bound listen port, -1 none

private:
  bool ownsSystem;
  int udpSocket;
  int tcpSocket;
  PeerInfo sessionInfo;
  std::mutex sessionInfoLock;
  uint8_t receiveBuffer[RECEIVE_BUFFER_BYTES];
  NetAddr currentSender;     // where the frame being handled came from
  bool currentFromStream;    // it came over the connection with currentSocket
  int currentSocket;
  float maintenanceTimer;

  std::recursive_mutex peerLock;  // always before nodeLock
  TcpPeer *peers[MAX_PEERS];
  int32_t peerCount;
  Pool<TcpPeer> peerPool;

  std::recursive_mutex nodeLock;
  NodeRecord *nodes[MAX_NODES];
  int32_t nodeCount;
  NodeRecord scratch;  // under nodeLock

  std::mutex foundLock;
  PeerInfo *found[MAX_FOUND_HOSTS];
  int32_t foundCount;

  std::mutex idLock;
  int32_t nextNodeId;

  // The fill of the fullest outbound ring: raised as bytes are appended, recounted after each
  // send pass and each drop, so that it is never below the truth for long enough to matter.
  std::atomic<int32_t> fullestRing;

  // Handshake state: the host a join asked, whether its challenge has been answered, and the
  // addresses that gave a wrong password with how long their joins are ignored. The nonces a
  // host hands out live in the connections they were given to.
  std::mutex handshakeLock;
  NetAddr joinTarget;
  bool challengeAnswered;
  struct BackoffSlot {
    uint32_t ip;
    double until;
    double delay;
    bool used;
  } backoffs[BACKOFF_SLOTS];

  // Datagrams whose results nobody waits for go out in batches during a send pass.
  enum { DATAGRAM_BATCH = 32 };
  uint8_t *batchFrames;  // DATAGRAM_BATCH frames of FRAME_LIMIT bytes
  NetDatagram batch[DATAGRAM_BATCH];
  int batchCount;
  void QueueDatagram(const Message *message, const NetAddr &to);
  void FlushDatagrams();

  // ---- receiving
  bool ReceiveDatagrams();
  bool ReceiveStream(int socket);
  // A received frame from the current sender; streams pass what they know of their peer.
  void ProcessFrame(const uint8_t *frame, int length);
  // known: from a connection, or an address a joined peer uses; joined: the connection (or the
  // peer the address belongs to) has joined, or leads to our host.
  void ProcessFrame(const uint8_t *frame, int length, bool known, bool joined, int32_t sender);
  void HandleHandshake(const char *text, int length, const NetAddr &from);
  void ConnectToHost(uint16_t hostTcpPort, const NetAddr &hostUdp, const NetAddr &seenAs);
  // Whether a connection just accepted from the address may have a record; under peerLock. It
  // may close the oldest silent unfinished handshake to make room. *why says why not.
  bool AdmitConnection(const NetAddr &from, const char **why);
  // A peer that has not joined sent something other than its handshake: it is closed.
  void CloseUnjoinedSender(bool user, int type);

  // ---- helpers
  // The first peer whose UDP address, else whose TCP address, is the address; under peerLock.
  TcpPeer *MatchPeer(const NetAddr &address);
  // The peer the frame being handled came from; under peerLock.
  TcpPeer *SenderPeer();
  TcpPeer *PeerBySocket(int socket);           // under peerLock
  NodeRecord *FindNode(int32_t id);            // under nodeLock
  void BindNodeToPeer(NodeRecord *record, TcpPeer *peer);  // under both locks
  void DetachPeer(TcpPeer *peer);              // under both locks
  bool CanAcceptJoin(bool *accepting);
  bool SenderIsHost();                         // the current frame came from our host
  void SendDeny(const NetAddr &to, int reason);
  void SendHandshakeText(const NetAddr &to, const char *text);
  void IssueChallenge();                       // to the sender's connection, once
  void AnswerChallenge(const uint8_t *nonce, int length);
  bool InBackoff(uint32_t ip, double now);
  void AddBackoff(uint32_t ip, double now);
  void ClearBackoff(uint32_t ip);
  void HandleConnectRequest(Message *message);
  void HandleHostClockRequest(Message *message);
  void AnswerSessionQuery(Message *message);
  void ReplyToSender(int type, int cls, const uint8_t *body, int length);
  void DropAllPeers();
  // A send on the connection failed for good: logged, and the peer goes at the next maintenance.
  void PeerSendFailed(TcpPeer *peer, int error);
  void NoteRingFill(TcpPeer *peer);  // after bytes were appended; under peerLock
  void RecountFullestRing();         // under peerLock
  // A connection that has not joined (on a host) or a link to a host not yet accepted.
  bool Unfinished(const TcpPeer *peer) const;
};

}  // namespace Quillwire
