/*
 * Simulates a network inside one process: MemNet keeps a single table of sockets, and MemNetSys
 * endpoints act on it by index. Sending appends straight to the receiving socket's queue or byte
 * string, so a send and its delivery are one step under the network's lock. That one mutex guards
 * the sockets, clock, faults and captures, and it is not recursive, so the helpers that expect it
 * held must not take it again. Changes that can make a socket readable signal one shared condition
 * variable, on which Wait sleeps. Endpoints keep a plain pointer to the network and use it even in
 * their destructor, so the network must outlive them.
 */
#include "net/netsys_memory.h"

#include <chrono>
#include <cstring>

namespace Quillwire {

// A stream's receiving end holds 1 << 20 = 1048576 bytes by default, and automatic ports count up
// from 40000.
MemNet::MemNet() : clock(1000.0), marker(false), capture(false), streamRoom(1 << 20), nextEphemeral(40000) {
  sockets.reserve(16);  // a few nodes' sockets without moving the table (and copying its queues)
}

MemNet::~MemNet() {}

MemNetSys *MemNet::NewEndpoint() { return new MemNetSys(this); }

double MemNet::Now() {
  std::lock_guard<std::mutex> hold(lock);
  return clock;
}

void MemNet::Advance(double seconds) {
  std::lock_guard<std::mutex> hold(lock);
  clock += seconds;
  // Waiters recheck their own condition, which does not include the clock, so advancing time alone
  // does not end a Wait.
  changed.notify_all();
}

void MemNet::SetMarker(bool present) {
  std::lock_guard<std::mutex> hold(lock);
  marker = present;
}

void MemNet::SetCapture(bool on) {
  std::lock_guard<std::mutex> hold(lock);
  capture = on;
}

std::vector<MemNet::Packet> MemNet::Captured() {
  std::lock_guard<std::mutex> hold(lock);
  return captured;
}

void MemNet::ClearCaptured() {
  std::lock_guard<std::mutex> hold(lock);
  captured.clear();
}

// Keeps one entry per address, so a later call replaces the earlier error. The error is given
// positive and SendTo negates it; 0 leaves the entry in place but lets sends through.
void MemNet::FailSendsTo(const NetAddr &to, int error) {
  std::lock_guard<std::mutex> hold(lock);
  for (auto &f : faults)
    if (SameAddr(f.first, to)) {
      f.second = error;
      return;
    }
  faults.push_back({to, error});
}

// Counts tries, not deliveries: sends that a fault made fail are included.
int MemNet::SendToAttempts(const NetAddr &to) {
  std::lock_guard<std::mutex> hold(lock);
  for (auto &a : attempts)
    if (SameAddr(a.first, to)) return a.second;
  return 0;
}

void MemNet::SetStreamRoom(int bytes) {
  std::lock_guard<std::mutex> hold(lock);
  streamRoom = bytes;
}

// The id is the index in the table. Closed entries stay where they are and are not reused, so an
// old id cannot come to mean a newer socket. Adding an entry may move the table, which invalidates
// Socket pointers obtained before.
int MemNet::NewSocket(MemNetSys *owner, bool tcp) {
  sockets.emplace_back();
  Socket &s = sockets.back();
  s.tcp = tcp;
  s.open = true;
  s.bound = false;
  s.listening = false;
  s.local = MakeAddr(0, 0);
  s.remote = MakeAddr(0, 0);
  s.peer = -1;
  s.peerClosed = false;
  s.owner = owner;
  owner->openSockets++;
  return static_cast<int>(sockets.size()) - 1;
}

// The gate for ids from callers and for peer links: -1, the mark for no peer, fails the range
// check, so callers can pass a peer without testing it first.
MemNet::Socket *MemNet::Get(int id) {
  if (id < 0 || id >= static_cast<int>(sockets.size()) || !sockets[id].open) return nullptr;
  return &sockets[id];
}

// Looks at the port and protocol but not at the address or the endpoint, as if all endpoints
// shared one machine. UDP and TCP may use the same number side by side.
bool MemNet::PortTaken(bool tcp, uint16_t port) {
  for (const Socket &s : sockets)
    if (s.open && s.bound && s.tcp == tcp && s.local.port == port) return true;
  return false;
}

// Gives a socket that sends or connects without Bind a source address, so that the receiver has
// somewhere to answer.
void MemNet::AutoBind(Socket *s) {
  if (s->bound) return;
  while (PortTaken(s->tcp, nextEphemeral)) nextEphemeral++;
  s->local = MakeAddr(NET_LOOPBACK, nextEphemeral++);
  s->bound = true;
}

void MemNet::Deliver(const NetAddr &from, const NetAddr &to, const void *bytes, int length) {
  // Captured before a receiver is looked for, so a datagram that nobody takes is still recorded.
  if (capture) captured.push_back({from, to, false, std::string(static_cast<const char *>(bytes), static_cast<size_t>(length))});
  for (Socket &s : sockets) {
    if (!s.open || s.tcp || !s.bound || s.local.port != to.port) continue;
    // A datagram to loopback reaches the port's socket whatever address that socket was bound to;
    // one to another address needs an exact match.
    if (to.ip != NET_BROADCAST && s.local.ip != 0 && s.local.ip != to.ip && to.ip != NET_LOOPBACK) continue;
    s.datagrams.push_back({from, std::string(static_cast<const char *>(bytes), static_cast<size_t>(length))});
    // A unicast datagram goes to the first match alone, while a broadcast goes on through the
    // table and can reach the sender's own socket too.
    if (to.ip != NET_BROADCAST) break;
  }
  changed.notify_all();
}

void MemNet::InjectDatagram(const NetAddr &from, const NetAddr &to, const void *bytes, int length) {
  std::lock_guard<std::mutex> hold(lock);
  Deliver(from, to, bytes, length);
}

// Finds the receiving end: local is where the bytes arrive and remote is who sent them. Only the
// port of local is compared. Listeners have no peer and are passed over.
int MemNet::FindStreamSocket(const NetAddr &local, const NetAddr &remote) {
  for (size_t i = 0; i < sockets.size(); i++) {
    const Socket &s = sockets[i];
    if (s.open && s.tcp && s.peer >= 0 && s.local.port == local.port && SameAddr(s.remote, remote))
      return static_cast<int>(i);
  }
  return -1;
}

bool MemNet::InjectStream(const NetAddr &from, const NetAddr &to, const void *bytes, int length) {
  std::lock_guard<std::mutex> hold(lock);
  const int id = FindStreamSocket(to, from);
  if (id < 0) return false;
  // Goes around the room limit that Send applies and is not captured, so a test can overfill a
  // stream.
  sockets[id].inbound.append(static_cast<const char *>(bytes), static_cast<size_t>(length));
  changed.notify_all();
  return true;
}

bool MemNet::CloseStream(const NetAddr &from, const NetAddr &to) {
  std::lock_guard<std::mutex> hold(lock);
  const int id = FindStreamSocket(to, from);
  if (id < 0) return false;
  // Bytes already held stay readable; Recv reports the end only after them.
  sockets[id].peerClosed = true;
  changed.notify_all();
  return true;
}

MemNetSys::MemNetSys(MemNet *net_) : openSockets(0), net(net_), woken(false) {}

// Closes what this endpoint still owns and marks the other ends, so that their readers see the end
// of the stream instead of waiting on it.
MemNetSys::~MemNetSys() {
  std::lock_guard<std::mutex> hold(net->lock);
  for (size_t i = 0; i < net->sockets.size(); i++) {
    MemNet::Socket &s = net->sockets[i];
    if (s.owner != this || !s.open) continue;
    s.open = false;
    if (MemNet::Socket *other = net->Get(s.peer)) other->peerClosed = true;
  }
}

int MemNetSys::OpenUdp() {
  std::lock_guard<std::mutex> hold(net->lock);
  return net->NewSocket(this, false);
}

int MemNetSys::OpenTcp() {
  std::lock_guard<std::mutex> hold(net->lock);
  return net->NewSocket(this, true);
}

int MemNetSys::BroadcastAddresses(uint32_t *out, int max) {
  if (max < 1) return 0;
  out[0] = NET_BROADCAST;
  return 1;
}

int MemNetSys::Bind(int socket, uint32_t ip, uint16_t port) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s) return -NETERR_NOTSOCK;
  if (s->bound) return -NETERR_INVAL;
  if (net->PortTaken(s->tcp, port)) return -NETERR_ADDRINUSE;
  s->local = MakeAddr(ip ? ip : NET_LOOPBACK, port);
  s->bound = true;
  return 0;
}

int MemNetSys::Listen(int socket) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || !s->tcp || !s->bound) return -NETERR_INVAL;
  s->listening = true;
  return 0;
}

int MemNetSys::Accept(int socket, NetAddr *peer) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || !s->listening) return -NETERR_INVAL;
  // Entries closed while they waited are skipped. A client that has already hung up is still
  // handed over: its bytes can be read, then Recv gives 0.
  while (!s->accepts.empty()) {
    const int id = s->accepts.front();
    s->accepts.pop_front();
    MemNet::Socket *c = net->Get(id);
    if (!c) continue;
    // Ownership passes here, so the new socket counts in this endpoint's openSockets and is closed
    // by its destructor.
    c->owner = this;
    openSockets++;
    if (peer) *peer = c->remote;
    return id;
  }
  return -NETERR_WOULDBLOCK;
}

int MemNetSys::Connect(int socket, const NetAddr &to) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || !s->tcp) return -NETERR_NOTSOCK;
  int listenerId = -1;
  for (size_t i = 0; i < net->sockets.size(); i++) {
    const MemNet::Socket &l = net->sockets[i];
    // Listeners are matched by port alone; the address in to is ignored.
    if (l.open && l.tcp && l.listening && l.local.port == to.port) listenerId = static_cast<int>(i);
  }
  // Tested before AutoBind, so a refused connection does not use up an automatic port.
  if (listenerId < 0) return -NETERR_REFUSED;
  net->AutoBind(s);
  // The accepted end belongs to nobody until the listener's owner accepts it.
  MemNet::Socket server;
  server.tcp = true;
  server.open = true;
  // Bound to the listener's port, so PortTaken goes on reporting that port while this connection
  // is open, even after the listener closes.
  server.bound = true;
  server.listening = false;
  server.local = MakeAddr(NET_LOOPBACK, to.port);
  server.remote = s->local;
  server.peer = socket;
  server.peerClosed = false;
  server.owner = nullptr;
  net->sockets.push_back(server);  // may move the sockets: look them up again below
  const int serverId = static_cast<int>(net->sockets.size()) - 1;
  MemNet::Socket *client = net->Get(socket);
  client->peer = serverId;
  client->remote = MakeAddr(NET_LOOPBACK, to.port);
  // The connection is usable from the client's side at once; what it sends before Accept gathers
  // in the server end's inbound.
  net->sockets[listenerId].accepts.push_back(serverId);
  net->changed.notify_all();
  return 0;
}

int MemNetSys::SendTo(int socket, const void *bytes, int length, const NetAddr &to) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || s->tcp) return -NETERR_NOTSOCK;
  bool counted = false;
  // Counted ahead of the fault check, so that SendToAttempts sees failing sends. A fault then
  // returns before anything is bound, captured or delivered.
  for (auto &a : net->attempts)
    if (SameAddr(a.first, to)) {
      a.second++;
      counted = true;
    }
  if (!counted) net->attempts.push_back({to, 1});
  for (const auto &f : net->faults)
    if (SameAddr(f.first, to) && f.second) return -f.second;
  if (to.port == 0) return -NETERR_ADDRNOTAVAIL;
  net->AutoBind(s);
  net->Deliver(s->local, to, bytes, length);
  return length;
}

int MemNetSys::RecvFrom(int socket, void *buffer, int capacity, NetAddr *from) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || s->tcp) return -NETERR_NOTSOCK;
  if (s->datagrams.empty()) return -NETERR_WOULDBLOCK;
  std::pair<NetAddr, std::string> d = s->datagrams.front();
  // Removed before the size check, so a 120-byte datagram read into 100 bytes is lost and gives
  // -NETERR_MSGSIZE, with the sender already filled in.
  s->datagrams.pop_front();
  if (from) *from = d.first;
  if (static_cast<int>(d.second.size()) > capacity) return -NETERR_MSGSIZE;
  memcpy(buffer, d.second.data(), d.second.size());
  return static_cast<int>(d.second.size());
}

int MemNetSys::Send(int socket, const void *bytes, int length) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || !s->tcp) return -NETERR_NOTSOCK;
  if (s->peer < 0) return -NETERR_NOTCONN;
  MemNet::Socket *other = net->Get(s->peer);
  if (!other || s->peerClosed) return -NETERR_CONNRESET;
  // With room for 10 bytes and 7 held, a 5-byte send accepts 3 and returns 3; the caller must send
  // the rest later. The result can be negative after InjectStream or a lowered limit, hence the
  // test for <= 0.
  int room = net->streamRoom - static_cast<int>(other->inbound.size());
  if (room <= 0) return -NETERR_WOULDBLOCK;
  const int n = length < room ? length : room;
  other->inbound.append(static_cast<const char *>(bytes), static_cast<size_t>(n));
  if (net->capture) net->captured.push_back({s->local, s->remote, true, std::string(static_cast<const char *>(bytes), static_cast<size_t>(n))});
  net->changed.notify_all();
  return n;
}

int MemNetSys::Recv(int socket, void *buffer, int capacity) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s || !s->tcp) return -NETERR_NOTSOCK;
  // Held bytes come before the end mark, so data sent just before a close is not lost.
  if (s->inbound.empty()) return s->peerClosed ? 0 : -NETERR_WOULDBLOCK;
  const int n = capacity < static_cast<int>(s->inbound.size()) ? capacity : static_cast<int>(s->inbound.size());
  memcpy(buffer, s->inbound.data(), static_cast<size_t>(n));
  s->inbound.erase(0, static_cast<size_t>(n));
  return n;
}

int MemNetSys::LocalAddress(int socket, NetAddr *address) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s) return -NETERR_NOTSOCK;
  if (!s->bound) return -NETERR_INVAL;
  *address = s->local;
  return 0;
}

int MemNetSys::PeerAddress(int socket, NetAddr *address) {
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s) return -NETERR_NOTSOCK;
  if (s->peer < 0) return -NETERR_NOTCONN;
  *address = s->remote;
  return 0;
}

int MemNetSys::Close(int socket, bool graceful) {
  (void)graceful;
  std::lock_guard<std::mutex> hold(net->lock);
  MemNet::Socket *s = net->Get(socket);
  if (!s) return -NETERR_NOTSOCK;
  // The entry stays in the table but Get refuses it from here on, so only its queues are emptied.
  s->open = false;
  s->datagrams.clear();
  s->inbound.clear();
  if (s->owner == this) openSockets--;
  if (MemNet::Socket *other = net->Get(s->peer)) other->peerClosed = true;
  // Connections that were never accepted are reset with the listening socket.
  std::list<int> pending;
  // Emptied in one step; each waiting server end is then closed, and its client reads the end of
  // the stream.
  pending.swap(s->accepts);
  for (int id : pending) {
    MemNet::Socket *c = net->Get(id);
    if (!c) continue;
    c->open = false;
    if (MemNet::Socket *client = net->Get(c->peer)) client->peerClosed = true;
  }
  net->changed.notify_all();
  return 0;
}

// Expects the lock held, so Wait can use it inside its condition. A closed peer counts as readable
// because Recv has an answer, 0, and it stays so until the socket is closed.
bool MemNetSys::ReadableLocked(int socket) {
  MemNet::Socket *s = net->Get(socket);
  if (!s) return false;
  return !s->datagrams.empty() || !s->inbound.empty() || s->peerClosed || !s->accepts.empty();
}

bool MemNetSys::Readable(int socket) {
  std::lock_guard<std::mutex> hold(net->lock);
  return ReadableLocked(socket);
}

void MemNetSys::ReadableNow(const NetWaitItem *items, int count, bool *ready) {
  std::lock_guard<std::mutex> hold(net->lock);
  for (int i = 0; i < count; i++) ready[i] = ReadableLocked(items[i].socket);
}

void MemNetSys::Wait(const NetWaitItem *items, int count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(net->lock);
  auto ready = [&] {
    if (woken) return true;
    for (int i = 0; i < count; i++)
      if (ReadableLocked(items[i].socket)) return true;
    return false;
  };
  // The timeout runs in real time, not on the network's clock. Write flags are not looked at, so
  // room to send does not end the wait.
  net->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready);
  // Cleared however the wait ended. A Wake made before the wait is kept in the flag and ends it at
  // once.
  woken = false;
}

void MemNetSys::Wake() {
  std::lock_guard<std::mutex> hold(net->lock);
  woken = true;
  net->changed.notify_all();
}

// Takes no lock here because MemNet::Now takes it; locking twice on one thread would hang.
double MemNetSys::Now() { return net->Now(); }

// Returns at once and leaves the clock alone, so a loop that sleeps until a deadline needs someone
// else to call Advance.
void MemNetSys::Sleep(int milliseconds) { (void)milliseconds; }

bool MemNetSys::MarkerFileExists() {
  std::lock_guard<std::mutex> hold(net->lock);
  return net->marker;
}

}  // namespace Quillwire
