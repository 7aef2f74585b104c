// The transport: a UDP socket for datagrams and broadcasts, a TCP socket that listens on a
// host, one TCP connection per peer, the node table, the found-host list and the protocol
// (handshake texts and system messages). Every socket call goes through the NetSys layer.
#pragma once
#include <cstdint>
#include <mutex>

#include "net/nodeinfo.h"
#include "net/session.h"
#include "net/tcppeer.h"

namespace Quillwire {

enum {
  MAX_NODES = 256,           // the node table of any node
  MAX_PEERS = 256,           // connections a host keeps; later ones are closed at once
  MAX_FOUND_HOSTS = 64,
  PORT_TRIES = 100,
  TCP_PORT_OFFSET = 50,
  NONCE_BYTES = 16,
  PROOF_BYTES = 32,
  NONCE_SLOTS = 32,
  BACKOFF_SLOTS = 64,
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

  // Handshake state: the host a join asked, the nonces handed out with "TCPInfo", and the
  // addresses that gave a wrong password with how long their joins are ignored.
  std::mutex handshakeLock;
  NetAddr joinTarget;
  uint8_t joinNonce[NONCE_BYTES];
  bool joinNonceValid;
  struct NonceSlot {
    NetAddr asker;
    uint8_t nonce[NONCE_BYTES];
    double issued;
    bool used;
  } nonces[NONCE_SLOTS];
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
  void ProcessFrame(const uint8_t *frame, int length, bool known, int32_t sender);
  void HandleHandshake(const char *text, int length, const NetAddr &from);
  void ConnectToHost(uint16_t hostTcpPort, const NetAddr &hostUdp, const NetAddr &seenAs, const uint8_t *nonce);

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
  bool IssueNonce(const NetAddr &asker, uint8_t *nonce);
  bool TakeNonce(const NetAddr &asker, uint8_t *nonce);
  bool InBackoff(uint32_t ip, double now);
  void AddBackoff(uint32_t ip, double now);
  void ClearBackoff(uint32_t ip);
  void HandleConnectRequest(Message *message);
  void HandleHostClockRequest(Message *message);
  void AnswerSessionQuery(Message *message);
  void ReplyToSender(int type, int cls, const uint8_t *body, int length);
  void DropAllPeers();
};

}  // namespace Quillwire
