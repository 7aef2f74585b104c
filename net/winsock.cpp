/*
 * Holds the node table and the TCP peers of a session and moves frames between the message queues
 * and the sockets. Incoming bytes go from ReceivePass through ReceiveDatagrams or ReceiveStream to
 * ProcessFrame, which lets a message on to Dispatch according to its sender's standing. Outgoing
 * messages are taken by SendPass and leave as batched datagrams or through a peer's outbound ring.
 * A node and its peer point at each other, so both pointers must change together. currentSender,
 * currentFromStream and currentSocket describe the frame in hand and must be set before it is
 * processed. A failed write only flags its peer, and Maintain drops it later, because the failure
 * can come while the peer list is being walked.
 */
#include "net/winsock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "net/netsys.h"
#include "net/wire.h"

namespace Quillwire {

const char HANDSHAKE_PREFIX[] = "<<QWWsock>> ";

static_assert(static_cast<int>(SEND_BACKLOG_LIMIT) == static_cast<int>(OUTBOUND_RING_BYTES),
              "the application's limit is the outbound ring");

namespace {

// The top byte of ip is the first number of the dotted text. The longest result is 21 characters,
// so the 32-byte buffers of the callers hold it with its end mark.
void FormatPeer(const NetAddr &a, char *text, size_t size) {
  SafeFormat(text, size, "%u.%u.%u.%u:%u", a.ip >> 24, (a.ip >> 16) & 255u, (a.ip >> 8) & 255u, a.ip & 255u, a.port);
}

}  // namespace

// Sets up an empty transport and opens no socket itself. A socket or port of -1 means there is
// none, which is what CloseSocket, BindPort and the wait lists test for.
Winsock::Winsock(const Settings &settings_, bool ownsSystem_)
    : Session(settings_), udpPort(-1), tcpPort(-1), ownsSystem(ownsSystem_), udpSocket(-1), tcpSocket(-1),
      currentFromStream(false), currentSocket(-1), maintenanceTimer(0), peerCount(0), peerPool(2, 2, MAX_PEERS), nodeCount(0),
      foundCount(0), nextNodeId(1), fullestRing(0), challengeAnswered(false), batchFrames(nullptr), batchCount(0) {
  sessionInfo.Clear();
  currentSender = MakeAddr(0, 0);
  joinTarget = MakeAddr(0, 0);
  memset(peers, 0, sizeof peers);
  memset(nodes, 0, sizeof nodes);
  memset(found, 0, sizeof found);
  memset(backoffs, 0, sizeof backoffs);
}

// Stop has to run here and not in the base destructor, where virtual calls no longer reach this
// class. sys goes last because closing the sockets still needs it, and it is deleted only when
// this object owns it.
Winsock::~Winsock() {
  Stop();
  EndIoThread();
  ClearFoundHosts();
  free(batchFrames);
  if (ownsSystem) {
    delete sys;
    sys = nullptr;
  }
}

// ---------------------------------------------------------------- start and stop

int Winsock::Start() {
  Stop();
  {
    std::lock_guard<std::mutex> hold(idLock);
    // With the marker file present ids count from 20000 and otherwise from 1, so the two ranges
    // stay apart for the first 19999 ids.
    nextNodeId = sys->MarkerFileExists() ? 20000 : 1;
  }
  udpSocket = sys->OpenUdp();
  tcpSocket = sys->OpenTcp();
  // The thread is started even when a socket could not be made. The failure is reported
  // afterwards, and Stop ends the thread in both cases.
  StartIoThread();
  // Any negative result is turned into -1, the one value CloseSocket leaves behind. A socket that
  // did open stays open until Stop.
  if (udpSocket < 0 || tcpSocket < 0) {
    if (udpSocket < 0) udpSocket = -1;
    if (tcpSocket < 0) tcpSocket = -1;
    return RESULT_NO_PORTS;
  }
  return 0;
}

// The order matters: Leave runs while the sockets and the thread still exist, the thread ends
// before its sockets are closed, and the queues and tables are emptied when no pass can touch
// them. A second call finds sockets of -1 and empty tables, so Start and the destructor can call
// it at any time.
int Winsock::Stop() {
  Leave();
  EndIoThread();
  CloseSocket(&udpSocket, false);
  CloseSocket(&tcpSocket, true);
  udpPort = -1;
  tcpPort = -1;
  EmptyQueues();
  {
    std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
    std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
    for (int32_t i = 0; i < nodeCount; i++) {
      // The peers outlive the nodes by a few lines. Without this they would point at deleted
      // records, and DropPeer would read an id from one of them.
      if (nodes[i]->peer) nodes[i]->peer->node = nullptr;
      delete nodes[i];
      nodes[i] = nullptr;
    }
    nodeCount = 0;
    TableChanged();
  }
  DropAllPeers();
  ClearFoundHosts();
  {
    std::lock_guard<std::mutex> hold(handshakeLock);
    challengeAnswered = false;
  }
  return 0;
}

// ---------------------------------------------------------------- node table

void Winsock::LockNodes() { nodeLock.lock(); }
void Winsock::UnlockNodes() { nodeLock.unlock(); }

int32_t Winsock::GetNodeCount() {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  return nodeCount;
}

// The lock taken here ends with the call, while RemoveNode deletes records. The pointer is
// therefore good only as long as the caller holds LockNodes around its use; the mutex is
// recursive, so the nested lock does not block.
NodeRecord *Winsock::GetNodeAt(int32_t index) {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  return index >= 0 && index < nodeCount ? nodes[index] : nullptr;
}

// Takes no lock itself: the caller holds nodeLock for as long as it uses the record.
NodeRecord *Winsock::FindNode(int32_t id) {
  // The last record with the id, as merging looks for it.
  for (int32_t i = nodeCount - 1; i >= 0; i--)
    if (nodes[i]->id == id) return nodes[i];
  return nullptr;
}

// A remote client or host is bound to the peer of the frame in hand, so for those this must be
// called while that frame is being handled. The id is drawn before the room check and is not given
// back: if 7 is drawn and the table is full, the next node gets 8.
bool Winsock::AddNode(int32_t *id, int32_t kind, bool local) {
  int32_t newId;
  {
    std::lock_guard<std::mutex> hold(idLock);
    newId = nextNodeId++;
  }
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
  if (nodeCount >= MAX_NODES) return false;
  NodeRecord *r = new NodeRecord;
  r->id = newId;
  r->kind = kind;
  // The slot is the record's index in the table: the fourth node gets slot 3. RemoveNode restores
  // this rule after closing a gap.
  r->slot = static_cast<uint8_t>(nodeCount);
  if (kind == NODE_CLIENT || kind == NODE_HOST) {
    if (local)
      CopyLocalFrom(*r);
    else
      BindNodeToPeer(r, SenderPeer());
  }
  nodes[nodeCount++] = r;
  TableChanged();
  if (id) *id = newId;
  return true;
}

// Tells the node, cuts its connection, closes the gap in the table and, on a host, tells the other
// peers. The connection is only flagged here; Maintain closes it later. Returns false for an
// unknown id, so removing the same id twice does no harm.
bool Winsock::RemoveNode(int32_t id) {
  bool wasHost;
  {
    std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
    std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
    NodeRecord *r = FindNode(id);
    if (!r) return false;
    wasHost = r->kind == NODE_HOST;
    if (TcpPeer *peer = r->peer) {
      // The node hears that it is gone before its connection is let go.
      Message *leave = NewMessage();
      if (leave) {
        // Room for any frame: BuildFrame copies whatever payload the message holds.
        uint8_t frame[FRAME_LIMIT];
        leave->SetHeader(0, SYS_LEAVE, 1, 2, TTL_FOREVER);
        const int length = BuildFrame(*leave, frame);
        // The local pointer is used from here on, because a failed write detaches the peer and so
        // clears r->peer. Detaching it again below changes nothing more than the table version.
        WriteToPeer(peer, frame, length, true);
        FreeMessage(leave);
      }
      peer->dropFlag = true;
      DetachPeer(peer);
    }
    int32_t at = 0;
    while (nodes[at] != r) at++;
    memmove(&nodes[at], &nodes[at + 1], sizeof(NodeRecord *) * static_cast<size_t>(nodeCount - at - 1));
    nodeCount--;
    nodes[nodeCount] = nullptr;
    delete r;
    TableChanged();
    // Slots follow the new indexes: when B leaves A, B, C, D, the slots of C and D go from 2 and 3
    // to 1 and 2. Counters stop at 255 instead of wrapping to 0.
    for (int32_t i = 0; i < nodeCount; i++) {
      nodes[i]->slot = static_cast<uint8_t>(i);
      if (nodes[i]->counter < 255) nodes[i]->counter++;
    }
    if (state == STATE_HOSTING) {
      Message *removed = NewMessage();
      if (removed) {
        uint8_t body[4];
        PutU32(body, static_cast<uint32_t>(id));
        removed->SetHeader(0, SYS_NODE_REMOVED, 1, 2, TTL_FOREVER);
        removed->SetPayload(body, 4);
        removed->dest->all = true;
        // The removed node's peer was detached above, so SendStream finds no node on it and passes
        // it over. The frame goes out at once and the message is still owned here, hence the free.
        SendStream(removed, nullptr, true);
        FreeMessage(removed);
      }
    }
  }
  // wasHost was read before the record was deleted. Losing the host's record ends a client's
  // session, and Leave is called only after the locks taken above are released.
  if (wasHost && state == STATE_JOINED) Leave();
  return true;
}

bool Winsock::SetNodeData(int32_t id, const NodeRecord &record, bool countChange) {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  NodeRecord *r = FindNode(id);
  if (!r) return false;
  if (!r->SetData(record.data, record.dataLength)) return false;
  if (countChange && r->counter < 255) r->counter++;
  return true;
}

bool Winsock::SetLocalFromNode(int32_t id) {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  NodeRecord *r = FindNode(id);
  if (!r) return false;
  CopyLocalFrom(*r);
  return true;
}

bool Winsock::CopyNodeAt(int32_t index, NodeRecord *out) {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  if (index < 0 || index >= nodeCount) return false;
  return out->CopyFrom(*nodes[index]);
}

// The copied data outlives the lock, but the peer pointer is only borrowed: DropPeer clears that
// peer and gives it back to the pool, so it may be followed only under peerLock.
bool Winsock::CopyNode(int32_t id, NodeRecord *out) {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  NodeRecord *r = FindNode(id);
  if (!r) return false;
  out->peer = r->peer;
  return out->CopyFrom(*r);
}

// Reads the wire form into the shared scratch record, which nodeLock guards, then updates the node
// with that id or appends a new one. A record that does not parse, or a new one when the table is
// full, returns false and leaves the table as it was.
bool Winsock::MergeNodeRecord(const uint8_t *wire, int length, bool countChange, bool bindHost) {
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
  if (!scratch.Read(wire, length)) return false;
  NodeRecord *r = FindNode(scratch.id);
  if (r) {
    if (!r->CopyFrom(scratch)) return false;
  } else {
    if (nodeCount >= MAX_NODES) return false;
    r = new NodeRecord;
    if (!r->CopyFrom(scratch)) {
      delete r;
      return false;
    }
    nodes[nodeCount++] = r;
    TableChanged();
    if (r->kind == NODE_HOST && bindHost) BindNodeToPeer(r, SenderPeer());
  }
  // The counter goes up for a change and down for a merge without one: 2 becomes 3 or 1. It stays
  // within 0 and 255.
  if (countChange) {
    if (r->counter < 255) r->counter++;
  } else if (r->counter > 0) {
    r->counter--;
  }
  // While joined, each merged host record is tied again to the peer its frame came from, so the
  // link to the host is restored if it was cut. When the sender matches no peer, the binding stays
  // as it is.
  if (state == STATE_JOINED && r->kind == NODE_HOST) BindNodeToPeer(r, SenderPeer());
  return true;
}

bool Winsock::FindSenderNode(int32_t *id) {
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
  TcpPeer *p = SenderPeer();
  if (!p || !p->node) return false;
  if (id) *id = p->node->id;
  return true;
}

// Stops at capacity, so a result equal to capacity can mean that the list was cut short.
int32_t Winsock::ReachableNodes(int32_t *ids, int32_t capacity) {
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
  const int32_t self = localNodeId;
  int32_t count = 0;
  for (int32_t i = 0; i < nodeCount && count < capacity; i++)
    if (nodes[i]->peer && nodes[i]->id != self) ids[count++] = nodes[i]->id;
  return count;
}

int Winsock::EnumerateNodes() {
  // The peer list first, as everywhere: the listener may call back into the transport.
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  for (int32_t i = 0; i < nodeCount; i++)
    if (listener) listener->OnNode(i, nodes[i]->id, nodes[i]->kind, nodes[i]->data, nodes[i]->dataLength);
  return 0;
}

void Winsock::SweepNodes() {
  if (state != STATE_HOSTING) return;
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  int32_t doomed[MAX_NODES];
  int32_t doomedCount = 0;
  {
    std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
    // Every node but the host's own needs a live connection.
    for (int32_t i = 1; i < nodeCount; i++)
      if (peerCount == 0 || !nodes[i]->peer) doomed[doomedCount++] = nodes[i]->id;
  }
  // Ids are gathered first because RemoveNode shifts the table. With nodes 1 and 2 both lost,
  // removing 1 during the walk would move 2 into its place and the walk would step over it.
  for (int32_t i = 0; i < doomedCount; i++) RemoveNode(doomed[i]);
}

// ---------------------------------------------------------------- peers

TcpPeer *Winsock::MatchPeer(const NetAddr &address) {
  // UDP addresses first: a datagram port may equal another peer's TCP port on one machine.
  for (int32_t i = 0; i < peerCount; i++)
    if (SameAddr(peers[i]->udpAddress, address)) return peers[i];
  for (int32_t i = 0; i < peerCount; i++)
    if (SameAddr(peers[i]->tcpAddress, address)) return peers[i];
  return nullptr;
}

// A stream frame is matched by its socket, which is exact, while a datagram has only its address
// to go by. The result is good only under peerLock.
TcpPeer *Winsock::SenderPeer() { return currentFromStream ? PeerBySocket(currentSocket) : MatchPeer(currentSender); }

TcpPeer *Winsock::PeerBySocket(int socket) {
  for (int32_t i = 0; i < peerCount; i++)
    if (peers[i]->socket == socket) return peers[i];
  return nullptr;
}

// Keeps the pairing one to one. If P carries A and B is on Q, binding B to P clears A's peer and
// Q's node before the new pair is made. Both locks must be held; a null peer leaves the record
// unchanged.
void Winsock::BindNodeToPeer(NodeRecord *record, TcpPeer *p) {
  if (!p) return;
  if (p->node && p->node != record) p->node->peer = nullptr;
  if (record->peer && record->peer != p) record->peer->node = nullptr;
  p->node = record;
  record->peer = p;
  TableChanged();
}

// Cuts only the link; the node and the connection both remain. On a host the node is then taken by
// SweepNodes, and the connection goes when its dropFlag or a timeout is seen by Maintain.
void Winsock::DetachPeer(TcpPeer *peer) {
  std::lock_guard<std::recursive_mutex> hold(nodeLock);
  if (peer->node) peer->node->peer = nullptr;
  peer->node = nullptr;
  TableChanged();
}

// A connection to a host is unfinished until the join is accepted, one from a client until it
// carries a node.
bool Winsock::Unfinished(const TcpPeer *peer) const {
  if (peer->hostLink) return state == STATE_LINK_UP;
  return state == STATE_HOSTING && !peer->node;
}

// Decides whether a new connection may stay, closing one older silent handshake when that makes
// room. The caller holds peerLock across this call and the registration. why is written only when
// the result is false.
bool Winsock::AdmitConnection(const NetAddr &from, const char **why) {
  if (InBackoff(from.ip, GetClock())) {
    *why = "its address gave a wrong password moments ago";
    return false;
  }
  // A handshake that has not asked for its challenge is the one to give way: a joiner asks as
  // soon as it is connected, so what stays silent is not joining.
  int pending = 0;
  TcpPeer *silentHere = nullptr, *silentAny = nullptr;
  for (int32_t i = 0; i < peerCount; i++) {
    TcpPeer *p = peers[i];
    if (!Unfinished(p)) continue;
    // A peer already flagged for dropping counts as silent even if it asked, since it is on its
    // way out anyway.
    const bool silent = !p->asked || p->dropFlag;
    if (p->tcpAddress.ip == from.ip) {
      pending++;
      if (silent && (!silentHere || p->opened < silentHere->opened)) silentHere = p;
    }
    if (silent && (!silentAny || p->opened < silentAny->opened)) silentAny = p;
  }
  // The limit per address is tested first, so an address at its limit can push out only its own
  // oldest silent handshake, even when the table is full. Other addresses' handshakes are
  // candidates only when the table itself has no room.
  TcpPeer *evict = nullptr;
  if (pending >= PENDING_PER_ADDRESS) {
    evict = silentHere;
    if (!evict) {
      *why = "too many handshakes under way from its address";
      return false;
    }
  } else if (peerCount >= MAX_PEERS) {
    evict = silentAny;
    if (!evict) {
      *why = "no room for another connection";
      return false;
    }
  }
  if (evict) {
    char where[32];
    FormatPeer(evict->tcpAddress, where, sizeof where);
    Log(1, "Closed %s: a silent handshake makes room", where);
    DropPeer(evict);
  }
  return true;
}

bool Winsock::HasConnections() {
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  return peerCount > 0;
}

int32_t Winsock::GetPeerCount() {
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  return peerCount;
}

int32_t Winsock::GetNodePing(int32_t nodeId) {
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
  NodeRecord *r = FindNode(nodeId);
  return r && r->peer ? r->peer->pingMs : -1;
}

// Returns length when the socket or the ring has taken the whole frame, and less when the peer is
// lost. If the socket takes 60 of 100 bytes, the other 40 go to the ring and the result is 100; if
// the ring cannot take them it is 60. With null bytes it only drains. The caller holds peerLock.
int32_t Winsock::WriteToPeer(TcpPeer *peer, const uint8_t *bytes, int32_t length, bool sendNow) {
  if (peer->socket < 0) return 0;
  if (bytes && length > 0) {
    int32_t sent = 0;
    // With nothing waiting the bytes go straight out, and only what the socket leaves is kept:
    // most connections never need their ring's array.
    if (sendNow && peer->outbound.fill == 0) {
      const int r = sys->Send(peer->socket, bytes, length);
      CountSent(r);
      if (r == length) return length;
      if (r > 0) {
        sent = r;
      } else if (r < 0 && r != -NETERR_WOULDBLOCK) {
        PeerSendFailed(peer, r);
        return 0;
      }
    }
    if (peer->outbound.Room() < length - sent || !peer->outbound.Append(bytes + sent, length - sent)) {
      char where[32];
      FormatPeer(peer->tcpAddress, where, sizeof where);
      Log(2, "Out of outgoing buffer room for %s", where);
      // Part of the frame may already be out. The receiver would read the next frame as the rest
      // of this one, so the stream cannot go on.
      peer->dropFlag = true;
      DetachPeer(peer);
      return sent;
    }
    NoteRingFill(peer);
  }
  if (sendNow) DrainPeer(peer);
  return length;
}

// The ring is emptied so that DropPeer's last drain does not try the broken socket again. The peer
// is only flagged, because SendPass and SendStream may be walking their lists when this happens.
void Winsock::PeerSendFailed(TcpPeer *peer, int error) {
  char where[32];
  FormatPeer(peer->tcpAddress, where, sizeof where);
  Log(2, "Error (%s) sending to %s", NetErrorText(error), where);
  peer->outbound.Clear();
  peer->dropFlag = true;
  DetachPeer(peer);
}

void Winsock::NoteRingFill(TcpPeer *peer) {
  const int32_t fill = peer->outbound.fill;
  int32_t seen = fullestRing.load();
  // Raises the maximum without a lock. A failed exchange loads the current value into seen, so the
  // loop ends as soon as another thread has stored something at least as large.
  while (fill > seen && !fullestRing.compare_exchange_weak(seen, fill)) {
  }
  // One call to the listener per rise above the mark. DrainPeer arms it again only below half the
  // mark, so a fill that hovers around it does not call the listener on every write.
  if (peer->backlogWarned || fill <= SEND_BACKLOG_WARN) return;
  peer->backlogWarned = true;
  int32_t id = -1;
  {
    std::lock_guard<std::recursive_mutex> hold(nodeLock);
    if (peer->node) id = peer->node->id;
  }
  if (listener) listener->OnSendBacklog(id, fill);
}

// NoteRingFill can only raise the maximum; this brings it down again after rings have drained or a
// peer has gone. peerLock must be held.
void Winsock::RecountFullestRing() {
  int32_t fullest = 0;
  for (int32_t i = 0; i < peerCount; i++)
    if (peers[i]->outbound.fill > fullest) fullest = peers[i]->outbound.fill;
  fullestRing = fullest;
}

// A negative id reads the fullest ring without a lock. The queued bytes are not yet split by node,
// so they are added whole: 3000 in the ring and 500 queued give 3500, even if the 500 are for
// another node.
int32_t Winsock::GetSendBacklog(int32_t nodeId) {
  int32_t held = 0;
  if (nodeId < 0) {
    held = fullestRing;
  } else {
    std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
    std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
    NodeRecord *r = FindNode(nodeId);
    if (r && r->peer) held = r->peer->outbound.fill;
  }
  return held + queuedStreamBytes;
}

// Each turn sends the piece up to the end of the ring's array. With an array of 4096, a read
// position of 4000 and 200 bytes held, that is 96 bytes and then 104. Bytes the socket does not
// take stay in the ring in order.
void Winsock::DrainPeer(TcpPeer *peer) {
  while (peer->socket >= 0 && peer->outbound.fill > 0) {
    int32_t n;
    const uint8_t *p = peer->outbound.Contiguous(&n);
    const int sent = sys->Send(peer->socket, p, n);
    if (sent > 0) {
      CountSent(sent);
      peer->outbound.Skip(sent);
      if (peer->backlogWarned && peer->outbound.fill < SEND_BACKLOG_WARN / 2) peer->backlogWarned = false;
      if (sent < n) return;  // the socket is full; the rest waits for the next pass
      continue;
    }
    if (sent == 0 || sent == -NETERR_WOULDBLOCK) return;
    PeerSendFailed(peer, sent);
    return;
  }
}

// Takes over the peer: it ends up in the list, or on false it is closed and back in the pool, and
// the caller must not use it again.
bool Winsock::RegisterPeer(TcpPeer *peer) {
  const double now = GetClock();
  peer->opened = now;
  peer->lastActivity = now;
  peer->lastPing = now;
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  // A newer connection from the same address replaces the old one.
  for (int32_t i = 0; i < peerCount;) {
    if (peers[i]->Matches(peer->tcpAddress)) {
      DropPeer(peers[i]);
      // DropPeer shifts the list and may change more of it by removing a node or leaving, so the
      // search starts over.
      i = 0;
      continue;
    }
    i++;
  }
  if (peerCount >= MAX_PEERS) {
    CloseSocket(&peer->socket, false);
    peer->Clear();
    peerPool.Give(peer);
    return false;
  }
  peers[peerCount++] = peer;
  return true;
}

// The pointer is only compared until it is found in the list, so a peer that was already dropped
// returns false untouched. It leaves the list before anything else happens, so that RemoveNode and
// Leave, called at the end, do not meet it again.
bool Winsock::DropPeer(TcpPeer *peer) {
  int32_t noted = -1;
  bool lostHost = false;
  {
    std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
    int32_t at = -1;
    for (int32_t i = 0; i < peerCount; i++)
      if (peers[i] == peer) at = i;
    if (at < 0) return false;
    memmove(&peers[at], &peers[at + 1], sizeof(TcpPeer *) * static_cast<size_t>(peerCount - at - 1));
    peerCount--;
    peers[peerCount] = nullptr;
    {
      std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
      if (peer->node) {
        noted = peer->node->id;
        peer->node->peer = nullptr;
        peer->node = nullptr;
        TableChanged();
      }
    }
    // A joiner whose connection goes before it was accepted would wait for ever; a client whose
    // connection to its host goes (detached from the host's record by a failed write, say) has
    // no session left.
    if (peer->hostLink && state == STATE_LINK_UP) {
      // The notice is set before the state, so a thread that sees the idle state finds the reason
      // already there.
      SetNotice(NOTICE_REFUSED, "");
      state = STATE_IDLE;
    }
    // Must be worked out before Clear wipes hostLink. It covers only a host connection without a
    // node; with one, RemoveNode ends the session itself.
    lostHost = peer->hostLink && noted < 0 && state == STATE_JOINED;
    DrainPeer(peer);  // what was written "at once" still leaves
    CloseSocket(&peer->socket, true);
    peer->Clear();
    peerPool.Give(peer);
    RecountFullestRing();
  }
  // The link was cut above, so RemoveNode finds no peer and does not write a farewell to a closed
  // socket.
  if (noted >= 0)
    RemoveNode(noted);
  else if (lostHost)
    Leave();
  return true;
}

// Takes the front peer until none is left, rather than walking by index, because dropping one may
// change the rest of the list.
void Winsock::DropAllPeers() {
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  while (peerCount > 0) DropPeer(peers[0]);
}

// Sets the variable to -1, which makes a second close do nothing but return -1.
int Winsock::CloseSocket(int *socket, bool graceful) {
  if (*socket < 0) return -1;
  const int result = sys->Close(*socket, graceful);
  *socket = -1;
  return result;
}

bool Winsock::Maintain(float elapsed) {
  maintenanceTimer -= elapsed;
  if (maintenanceTimer <= 0) {
    // The timer is set anew and not added to, so a long gap leads to one check and not several.
    // Propagate below runs on every call regardless.
    maintenanceTimer = 0.05f;
    const double now = GetClock();
    const double limit = dropTimeout;
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    TcpPeer *doomed[MAX_PEERS];
    int32_t doomedCount = 0;
    for (int32_t i = 0; i < peerCount; i++) {
      TcpPeer *p = peers[i];
      const double silence = now - p->lastActivity;
      // The tests go from final to mild: a dead or flagged peer, then an overdue handshake, then a
      // quiet peer that needs a ping. Each peer is listed at most once, so doomed cannot overflow.
      if (silence > limit || p->dropFlag) {
        doomed[doomedCount++] = p;
      } else if (Unfinished(p) && now - p->opened > handshakeTimeout) {
        // Slots held by handshakes that never finish would keep real joiners out.
        char where[32];
        FormatPeer(p->tcpAddress, where, sizeof where);
        if (p->hostLink)
          Log(2, "The host at %s did not accept us within %.0f s", where, static_cast<double>(handshakeTimeout));
        else
          Log(1, "Closed %s: no handshake within %.0f s", where, static_cast<double>(handshakeTimeout));
        doomed[doomedCount++] = p;
      } else if (silence > limit * 0.5 && now - p->lastPing > limit * 0.2 && p->udpAddress.port != 0) {
        // With a limit of 30 s, a peer is pinged after 15 s of silence and then no more often than
        // every 6 s, so pings at about 15, 21 and 27 s can go before it is dropped.
        Message *ping = NewMessage();
        if (!ping) continue;
        uint8_t body[4];
        PutF32(body, static_cast<float>(now));
        ping->SetHeader(0, SYS_PING, 0, 2, TTL_FOREVER);
        ping->SetPayload(body, 4);
        ping->dest->AddAddress(p->udpAddress);
        Enqueue(ping);
        p->lastPing = now;
      }
    }
    // Dropping removes nodes and may end the session, so the list is walked first.
    for (int32_t i = 0; i < doomedCount; i++) DropPeer(doomed[i]);
  }
  Propagate(elapsed);
  return true;
}

int Winsock::GatherWaitItems(NetWaitItem *items, int capacity) {
  int count = 0;
  if (udpSocket >= 0 && count < capacity) items[count++] = {udpSocket, false};
  if (tcpSocket >= 0 && tcpPort >= 0 && state == STATE_HOSTING && count < capacity) items[count++] = {tcpSocket, false};
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  // A peer's socket is watched for writing only while its ring holds bytes. An idle socket is
  // nearly always writable and would end the wait at once each time.
  for (int32_t i = 0; i < peerCount && count < capacity; i++)
    if (peers[i]->socket >= 0) items[count++] = {peers[i]->socket, peers[i]->outbound.fill > 0};
  return count;
}

// ---------------------------------------------------------------- sending

bool Winsock::SendToSender(Message *message) {
  if (!message->Link()) return SendDatagram(message, currentSender);
  if (message->payloadLength > MAX_PAYLOAD) return false;
  uint8_t frame[FRAME_LIMIT];
  const int length = BuildFrame(*message, frame);
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  TcpPeer *p = SenderPeer();
  // With no peer left there is nobody to answer, which counts as done and not as a failure.
  return !p || WriteToPeer(p, frame, length, true) == length;
}

bool Winsock::SendDatagram(Message *message, const NetAddr &to) {
  if (message->payloadLength > MAX_PAYLOAD || udpSocket < 0) return false;
  uint8_t frame[FRAME_LIMIT];
  const int length = BuildFrame(*message, frame);
  const int sent = sys->SendTo(udpSocket, frame, length, to);
  CountSent(sent);
  if (sent == length) return true;
  if (sent < 0) DatagramFailed(to, -sent);
  return false;
}

// Running out of buffers is passed to the listener and the peer stays. The second group means that
// the socket or the path is gone, so a peer with that address is dropped at once. Other errors are
// ignored.
void Winsock::DatagramFailed(const NetAddr &to, int error) {
  switch (error) {
    case NETERR_NOBUFS: {
      int32_t id = -1;
      {
        std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
        std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
        TcpPeer *p = MatchPeer(to);
        if (p && p->node) id = p->node->id;
      }
      if (id >= 0 && listener) listener->OnOutOfBuffers(id);
      break;
    }
    case NETERR_NOTSOCK:
    case NETERR_ADDRNOTAVAIL:
    case NETERR_NETDOWN:
    case NETERR_CONNABORTED:
    case NETERR_CONNRESET:
    case NETERR_SHUTDOWN:
    case NETERR_TIMEDOUT: {
      std::lock_guard<std::recursive_mutex> hold(peerLock);
      TcpPeer *p = MatchPeer(to);
      if (p) DropPeer(p);
      break;
    }
    default: break;
  }
}

// The frame is built into the batch, so the caller may free the message as soon as this returns.
// Nothing leaves before FlushDatagrams, except when the batch is full or could not be allocated.
void Winsock::QueueDatagram(const Message *message, const NetAddr &to) {
  if (message->payloadLength > MAX_PAYLOAD || udpSocket < 0) return;
  if (!batchFrames)  // made at the first use: a transport that sends no datagrams needs none
    batchFrames = static_cast<uint8_t *>(malloc(static_cast<size_t>(DATAGRAM_BATCH) * static_cast<size_t>(FRAME_LIMIT)));
  if (!batchFrames) {
    SendDatagram(const_cast<Message *>(message), to);
    return;
  }
  if (batchCount == DATAGRAM_BATCH) FlushDatagrams();
  uint8_t *frame = batchFrames + batchCount * FRAME_LIMIT;
  batch[batchCount].bytes = frame;
  batch[batchCount].length = BuildFrame(*message, frame);
  batch[batchCount].to = to;
  batchCount++;
}

void Winsock::FlushDatagrams() {
  if (batchCount == 0) return;
  int results[DATAGRAM_BATCH];
  const int count = batchCount;
  // Cleared before the failures are handled: DatagramFailed can drop a peer and reach further
  // code, and a flush from there must not send the same batch twice.
  batchCount = 0;
  sys->SendToMany(udpSocket, batch, count, results);
  for (int i = 0; i < count; i++) {
    CountSent(results[i]);
    if (results[i] < 0) DatagramFailed(batch[i].to, -results[i]);
  }
}

// With an address it writes to that one peer, otherwise to each peer the destination list names by
// id or address. With now false the bytes normally wait in the ring until the next drain.
bool Winsock::SendStream(Message *message, const NetAddr *to, bool now) {
  if (message->payloadLength > MAX_PAYLOAD) return false;
  uint8_t frame[FRAME_LIMIT];
  const int length = BuildFrame(*message, frame);
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  if (to) {
    TcpPeer *p = MatchPeer(*to);
    if (!p) return true;
    return WriteToPeer(p, frame, length, now) == length;
  }
  const DestList *d = message->dest;
  if (!d) return true;
  TcpPeer *targets[MAX_PEERS];
  int32_t targetCount = 0;
  {
    std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
    for (int32_t i = 0; i < peerCount; i++) {
      TcpPeer *p = peers[i];
      bool wanted = p->node && d->Contains(p->node->id);
      for (int32_t a = 0; !wanted && a < d->addressCount; a++) wanted = p->Matches(d->addresses[a]);
      if (wanted) targets[targetCount++] = p;
    }
  }
  // Written after nodeLock is released, since a write may detach a peer or call the listener. The
  // result stays true when one write fails: that peer is flagged already, and a retry would repeat
  // the frame to the others.
  for (int32_t i = 0; i < targetCount; i++) WriteToPeer(targets[i], frame, length, now);
  return true;
}

bool Winsock::SendPass() {
  // The tables are held for the whole pass (peers before nodes, as everywhere); the queue is
  // taken whole, so the application's thread meets this one once per pass.
  std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
  std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
  // Draining first makes room in the rings before this pass adds new frames to them.
  for (int32_t i = 0; i < peerCount; i++) DrainPeer(peers[i]);
  Message *m = outgoing.TakeAll();
  if (!m) {
    RecountFullestRing();
    return false;
  }
  bool sent = false;
  NetAddr targets[MAX_NODES];
  int budget = 4096;  // a pass stays short, so a pause or a stop is never kept waiting long
  while (m) {
    if (--budget < 0) {
      Message *last = m;
      int n = 1;
      while (last->next) {
        last = last->next;
        n++;
      }
      outgoing.PushFront(m, last, n);
      break;
    }
    Message *rest = m->next;
    // Unlinked because the message goes on alone, to the delayed queue or back to the pool; rest
    // keeps the chain.
    m->next = nullptr;
    DestList *d = m->dest;
    const bool explicitList = d && !d->all;
    const int32_t self = localNodeId;
    bool ok = true;
    // Link messages go through the rings, listed datagrams to their addresses and ids. A datagram
    // for all goes to each node with a known datagram port, or is broadcast while the session is
    // idle.
    if (explicitList || m->Link()) {
      if (m->Link()) {
        ok = SendStream(m, nullptr, false);
      } else {
        if (d->addressCount > 0) FlushDatagrams();  // keeps the order of what went before
        for (int32_t i = 0; i < d->addressCount;) {
          if (SendDatagram(m, d->addresses[i])) {
            if (ok) {
              d->RemoveAddressAt(i);  // a retry goes only where this one failed
              continue;
            }
          } else {
            ok = false;
          }
          i++;
        }
        int32_t count = 0;
        // Addresses are copied out before anything is queued, because a full batch is flushed at
        // once and a failure there may drop a peer and shift the node table.
        for (int32_t i = 0; d->idCount > 0 && i < nodeCount; i++) {
          NodeRecord *r = nodes[i];
          if (r->id != self && r->peer && r->peer->udpAddress.port != 0 && d->Contains(r->id))
            targets[count++] = r->peer->udpAddress;
        }
        for (int32_t i = 0; i < count; i++) QueueDatagram(m, targets[i]);
      }
      if (!ok) {
        // Failures one to five put the message on the delayed queue, the sixth frees it. Either
        // way it has a new owner or is gone, so the break below must skip the free at the loop's
        // end.
        m->retries++;
        if (m->retries < MAX_SEND_TRIES) {
          m->delay = retryDelay;
          delayed.Push(m);
        } else {
          FreeMessage(m);
        }
        // The rest waits for the next pass, ahead of what was queued meanwhile.
        if (rest) {
          Message *last = rest;
          int n = 1;
          while (last->next) {
            last = last->next;
            n++;
          }
          outgoing.PushFront(rest, last, n);
        }
        break;
      }
    } else if (state != STATE_IDLE) {
      int32_t count = 0;
      for (int32_t i = 0; i < nodeCount; i++) {
        NodeRecord *r = nodes[i];
        if (r->id != self && r->peer && r->peer->udpAddress.port != 0) targets[count++] = r->peer->udpAddress;
      }
      for (int32_t i = 0; i < count; i++) QueueDatagram(m, targets[i]);
    } else {
      QueueDatagram(m, MakeAddr(NET_BROADCAST, settings.basePort));
    }
    FreeMessage(m);
    sent = true;
    m = rest;
  }
  // Every way out of the loop comes here, so datagrams already batched still leave. The drains
  // that follow send what SendStream only put into the rings.
  FlushDatagrams();
  for (int32_t i = 0; i < peerCount; i++) DrainPeer(peers[i]);
  RecountFullestRing();
  return sent;
}

// ---------------------------------------------------------------- receiving

bool Winsock::ReceivePass() {
  // One look at every socket first, so that only those with something waiting are read.
  NetWaitItem items[MAX_PEERS + 2];
  bool ready[MAX_PEERS + 2];
  bool ringHolds[MAX_PEERS + 2];
  int count = 0;
  const int udpAt = udpSocket >= 0 ? count++ : -1;
  if (udpAt >= 0) items[udpAt] = {udpSocket, false};
  const int listenAt = tcpSocket >= 0 && tcpPort >= 0 ? count++ : -1;
  if (listenAt >= 0) items[listenAt] = {tcpSocket, false};
  const int firstPeer = count;
  {
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    for (int32_t i = 0; i < peerCount; i++) {
      // ReceiveStream stops after 256 rounds and can leave whole frames in the ring. The socket
      // may then have nothing new to report, so the ring is checked as well.
      ringHolds[count] = peers[i]->inbound.fill >= FRAME_PREFIX_BYTES;
      items[count++] = {peers[i]->socket, false};
    }
  }
  sys->ReadableNow(items, count, ready);

  bool got = false;
  if (listenAt >= 0 && ready[listenAt]) {
    for (int i = 0; i < ACCEPTS_PER_PASS; i++) {
      NetAddr from;
      const int s = sys->Accept(tcpSocket, &from);
      if (s < 0) break;
      got = true;
      NetAddr address;
      if (sys->PeerAddress(s, &address) != 0) address = from;
      std::lock_guard<std::recursive_mutex> hold(peerLock);
      const char *why = "no free record";
      // The reason set above stands when admission succeeds but the pool has no record to give.
      TcpPeer *p = AdmitConnection(address, &why) ? peerPool.Take() : nullptr;
      if (!p) {
        char where[32];
        FormatPeer(address, where, sizeof where);
        Log(1, "Closed %s at once: %s", where, why);
        sys->Close(s, false);
        continue;
      }
      // A pooled record is wiped before its fields are set. RegisterPeer then owns it and may
      // already have closed it, so p is not used afterwards.
      p->Clear();
      p->socket = s;
      p->tcpAddress = address;
      RegisterPeer(p);
    }
  }
  // Read even before a bind: a session query's send gives the socket a port of its own.
  if (udpAt >= 0 && ready[udpAt] && ReceiveDatagrams()) got = true;
  // The list lock is not held here, and a peer may have gone since the list was made. The socket
  // number is passed so that ReceiveStream can look the peer up again.
  for (int i = firstPeer; i < count; i++)
    if ((ready[i] || ringHolds[i]) && ReceiveStream(items[i].socket)) got = true;
  // Dispatch only gathers application messages, and this hands them over together once per pass.
  FlushDelivery();
  return got;
}

bool Winsock::ReceiveDatagrams() {
  bool got = false;
  // Bounded, so that the streams get their turn under a flood.
  for (int i = 0; i < 4096; i++) {
    NetAddr from;
    const int n = sys->RecvFrom(udpSocket, receiveBuffer, RECEIVE_BUFFER_BYTES, &from);
    if (n == -NETERR_MSGSIZE) continue;  // longer than any frame: gone
    if (n < 0) break;
    got = true;
    // Handshake texts share the socket with frames and are told apart by their prefix. They skip
    // the byte count and ProcessFrame.
    if (n > HANDSHAKE_PREFIX_LENGTH && memcmp(receiveBuffer, HANDSHAKE_PREFIX, HANDSHAKE_PREFIX_LENGTH) == 0) {
      HandleHandshake(reinterpret_cast<const char *>(receiveBuffer), n, from);
      continue;
    }
    CountReceived(n);
    currentSender = from;
    currentFromStream = false;
    ProcessFrame(receiveBuffer, n);
  }
  return got;
}

// Each round takes one frame out under the lock and processes it after the lock is released. The
// peer is looked up again every round, since handling a frame may have dropped it.
bool Winsock::ReceiveStream(int socket) {
  bool got = false;
  double now = -1;  // read once: a clock read per frame costs more than the frame
  for (int round = 0; round < 256; round++) {
    int frameLength = 0;
    int lastRead = -NETERR_WOULDBLOCK;
    int32_t sender = -1;
    bool joined = false, discard = false;
    {
      std::lock_guard<std::recursive_mutex> hold(peerLock);
      TcpPeer *p = PeerBySocket(socket);
      if (!p) return got;
      bool drop = false;
      // Reads only when what the ring holds is no whole frame: one read brings many frames.
      for (int attempt = 0; attempt < 2 && frameLength == 0 && !drop; attempt++) {
        if (p->inbound.fill >= FRAME_PREFIX_BYTES) {
          uint8_t prefix[FRAME_PREFIX_BYTES];
          p->inbound.Peek(prefix, FRAME_PREFIX_BYTES);
          // The two 16-bit lengths are the header's and the payload's; together with the prefix
          // they give the whole frame. Their sum cannot overflow an int.
          const int total = FRAME_PREFIX_BYTES + static_cast<int>(GetU16(prefix)) + static_cast<int>(GetU16(prefix + 2));
          if (total > FRAME_LIMIT) {
            drop = true;  // a frame no receiver accepts: the stream cannot be trusted past it
            break;
          }
          if (p->inbound.fill >= total) {
            p->inbound.Take(receiveBuffer, total);
            frameLength = total;
            currentSender = p->tcpAddress;
            currentFromStream = true;
            currentSocket = socket;
            if (now < 0) now = GetClock();
            p->lastActivity = now;
            discard = p->dropFlag;  // refused or failed: on its way out, heard no more
            std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
            if (p->node) sender = p->node->id;
            joined = p->node || p->hostLink;
            break;
          }
        }
        if (attempt > 0 || p->inbound.Room() == 0) break;
        int32_t room;
        uint8_t *place = p->inbound.WritePlace(&room);
        lastRead = sys->Recv(socket, place, room);
        if (lastRead > 0) {
          CountReceived(lastRead);
          p->inbound.Commit(lastRead);
          // A read that stopped at the ring's end may have left more behind the wrap.
          if (p->inbound.Room() > 0) attempt = -1;
        } else if (lastRead == 0 || lastRead != -NETERR_WOULDBLOCK) {
          drop = true;  // closed by the other end, or broken
        }
      }
      if (drop && frameLength == 0) {
        // Dropping wipes the peer and gives it back to the pool, so nothing may touch p after
        // this.
        DropPeer(p);
        return true;
      }
    }
    if (frameLength == 0) break;
    if (!discard) ProcessFrame(receiveBuffer, frameLength, true, joined, sender);
    got = true;
  }
  return got;
}

void Winsock::ProcessFrame(const uint8_t *frame, int length) {
  // A datagram counts as a peer's only once the peer has joined: before, its address is
  // nobody's (a connection's address is the other end's to claim, and anyone's to forge).
  bool known = false;
  int32_t sender = -1;
  {
    std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
    TcpPeer *p = SenderPeer();
    if (p) {
      std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
      if (p->node || p->hostLink) {
        known = true;
        // Datagrams count as signs of life too, so a joined peer stays while its stream is quiet.
        p->lastActivity = GetClock();
        if (p->node) sender = p->node->id;
      }
    }
  }
  ProcessFrame(frame, length, known, known, sender);
}

void Winsock::ProcessFrame(const uint8_t *frame, int length, bool known, bool joined, int32_t sender) {
  if (length < FRAME_PREFIX_BYTES || length > FRAME_LIMIT) return;
  const int h = static_cast<int>(GetU16(frame));
  const int n = static_cast<int>(GetU16(frame + 2));
  // The lengths must add up exactly: a header of 20 and a payload of 100 need the prefix plus 120
  // bytes, no more and no less.
  if (FRAME_PREFIX_BYTES + h + n != length) return;
  Message *m = NewMessage(false);
  if (!m) return;
  if (h == HEADER_BYTES) m->SetHeaderBytes(frame + FRAME_PREFIX_BYTES);
  const int type = m->Type();
  if (!known) {
    // Strangers may only ask about sessions, answer such a question, or answer a ping.
    if (m->IsUser() || (type != SYS_SESSION_QUERY && type != SYS_SESSION_ANSWER && type != SYS_PONG)) {
      FreeMessage(m);
      return;
    }
  } else if (!joined) {
    // A connection that has not joined may only say where it is and answer its challenge.
    if (m->IsUser() || (type != SYS_OWN_ADDRESS && type != SYS_CONNECT_REQUEST)) {
      // Read before the message goes back to the pool, where its contents are no longer ours.
      const bool user = m->IsUser();
      FreeMessage(m);
      CloseUnjoinedSender(user, type);
      return;
    }
  }
  // Copied only after the checks, so a refused frame costs no payload copy. Dispatch then takes
  // over the message; sender is -1 when the peer carries no node.
  m->SetPayload(frame + FRAME_PREFIX_BYTES + h, n);
  m->sender = sender;
  Dispatch(m);
}

void Winsock::CloseUnjoinedSender(bool user, int type) {
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  // Looked up anew, because the lock was not held while the frame was judged and the peer may be
  // gone.
  TcpPeer *p = SenderPeer();
  if (!p) return;
  char where[32];
  FormatPeer(p->tcpAddress, where, sizeof where);
  if (user)
    Log(1, "Closed %s: an application message before its handshake", where);
  else
    Log(1, "Closed %s: system message %d before its handshake", where, type);
  DropPeer(p);
}

// ---------------------------------------------------------------- ports and addresses

int Winsock::BindPort(int socket, int firstPort) {
  if (socket < 0) return -1;
  for (int port = firstPort; port < firstPort + PORT_TRIES && port <= 65535; port++) {
    const int r = sys->Bind(socket, settings.bindAddress, static_cast<uint16_t>(port));
    if (r == 0) return port;
    if (r == -NETERR_INVAL) break;  // already bound
  }
  return -1;
}

bool Winsock::ParseAddress(const char *text, NetAddr *out) {
  if (!text) return false;
  const char *colon = strchr(text, ':');
  if (!colon) return false;
  const size_t hostLength = static_cast<size_t>(colon - text);
  const char *portText = colon + 1;
  // A host part of at most 31 characters fits both 32-byte buffers with its end mark, and seven
  // characters of port text cannot overflow atol.
  if (hostLength == 0 || hostLength > 31 || *portText == 0 || strlen(portText) > 7) return false;
  char host[32];
  memcpy(host, text, hostLength);
  host[hostLength] = 0;
  uint32_t ip = 0;
  const char *part = host;
  for (int i = 0; i < 4; i++) {
    const char *dot = strchr(part, '.');
    if (i < 3 && !dot) return false;
    if (i == 3 && dot) return false;
    const size_t partLength = dot ? static_cast<size_t>(dot - part) : strlen(part);
    if (partLength == 0) return false;
    char number[32];
    memcpy(number, part, partLength);
    number[partLength] = 0;
    // Each part moves the earlier ones up by a byte: 1, 2, 3 and 4 give 0x01020304, the order
    // FormatPeer prints.
    ip = ip << 8 | (static_cast<uint32_t>(atoi(number)) & 255u);
    part = dot ? dot + 1 : part + partLength;
  }
  const long port = atol(portText);
  if (port < 0 || port > 65535) return false;
  *out = MakeAddr(ip, static_cast<uint16_t>(port));
  return true;
}

const char *Winsock::ErrorText(int error) { return NetErrorText(error); }

// Speaks of the frame received last, so it should be asked while that frame is being handled; the
// next one overwrites currentSender.
bool Winsock::GetSenderAddressText(char *buffer, int size) {
  if (!buffer || size < 2) return false;
  char text[16];
  FormatIp(currentSender.ip, text, sizeof text);
  SafeCopy(buffer, text, static_cast<size_t>(size - 1));
  return true;
}

}  // namespace Quillwire
