// The protocol of the transport: the text handshake by which a node asks a host for a TCP
// connection, the system messages, and the host, join and leave flows.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "net/netsys.h"
#include "net/passproof.h"
#include "net/wire.h"
#include "net/winsock.h"

namespace Quillwire {

namespace {

// A wrong password makes the address wait 1 s, and each further one doubles the wait up to 30 s:
// 1, 2, 4, 8, 16, 30, 30. AddBackoff applies these numbers and InBackoff enforces the result.
const double kBackoffFirst = 1.0;
const double kBackoffLongest = 30.0;
const double kBackoffForget = 60.0;  // quiet seconds after which an address starts again at 1 s

// A tiny reader of the handshake texts, which are refused unless every field is well formed.
struct TextCursor {
  // ok stays false after the first mismatch, and Char and Number then do nothing more. A caller
  // can read a whole text in sequence and test ok once at the end.
  const char *p;
  bool ok;

  // Consumes exactly the character c. On a mismatch p stays where it is and the whole text counts
  // as malformed.
  bool Char(char c) {
    if (ok && *p == c) {
      p++;
      return true;
    }
    ok = false;
    return false;
  }
  // Reads an unsigned decimal of one to five digits that is no larger than maximum. No sign or
  // leading space is accepted. A return of 0 may be a real zero or a failure, and only ok tells
  // them apart.
  uint32_t Number(uint32_t maximum) {
    if (!ok || !isdigit(static_cast<unsigned char>(*p))) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Tested after each digit, so value cannot grow past five digits and overflow. With a
      // maximum of 255, "256" fails at its third digit; "00080" passes for a port, while "000080"
      // has too many digits.
      if (++digits > 5 || value > maximum) {
        ok = false;
        return 0;
      }
      p++;
    }
    return value;
  }
};

void FormatAddress(const NetAddr &a, char *text, int size) {
  SafeFormat(text, static_cast<size_t>(size), "%u.%u.%u.%u:%u", a.ip >> 24, (a.ip >> 16) & 255u, (a.ip >> 8) & 255u,
             a.ip & 255u, a.port);
}

}  // namespace

// ---------------------------------------------------------------- flows

int Winsock::Host(const char *name, uint8_t nodeLimit, int32_t *port) {
  // The caller's port reads 0 on every failure path and gets the UDP port only once both sockets
  // are bound and the TCP one listens.
  if (port) *port = 0;
  if (Start() != 0) return RESULT_NO_PORTS;
  udpPort = BindPort(udpSocket, settings.basePort);
  tcpPort = BindPort(tcpSocket, settings.basePort + TCP_PORT_OFFSET);
  {
    std::lock_guard<std::mutex> hold(sessionInfoLock);
    sessionInfo.SetName(name);
    sessionInfo.flags[0] = 1;
    sessionInfo.flags[2] = 1;
    // The limit is kept twice: in the descriptor that is sent to other nodes, and in maxNodes,
    // which CanAcceptJoin compares with. SetSessionInfo copies this same byte back into maxNodes,
    // so the two stay in step.
    sessionInfo.flags[3] = nodeLimit;
  }
  maxNodes = nodeLimit;
  if (udpPort < 0 || tcpPort < 0 || sys->Listen(tcpSocket) != 0) {
    udpPort = -1;
    tcpPort = -1;
    return RESULT_NO_PORTS;
  }
  if (port) *port = udpPort;
  state = STATE_HOSTING;
  // The host takes an entry in its own node table, so it counts towards the limit: with a limit of
  // 8, seven clients can join.
  int32_t id = -1;
  AddNode(&id, NODE_HOST, true);
  localNodeId = id;
  TableChanged();
  Resume();  // the I/O thread starts once the sockets and the table are ready
  return 0;
}

// Only sends the request. A return of 0 means that it left; the outcome comes later through
// HandleHandshake and the system messages, as a change of state and a notice.
int Winsock::Join(const char *address, const char *joinPassword) {
  if (Start() != 0) return RESULT_FAILED;
  SetPassword(joinPassword);
  NetAddr target;
  if (!ParseAddress(address, &target)) return RESULT_FAILED;
  udpPort = BindPort(udpSocket, settings.basePort);
  if (udpPort < 0) return RESULT_FAILED;
  {
    // HandleHandshake compares the source of every answer with joinTarget, so it must be set
    // before the request is sent.
    std::lock_guard<std::mutex> hold(handshakeLock);
    joinTarget = target;
    challengeAnswered = false;
  }
  char text[HANDSHAKE_PREFIX_LENGTH + 6 + sizeof settings.name + 1];
  SafeFormat(text, sizeof text, "%sTCPReq%s", HANDSHAKE_PREFIX, settings.name);
  const int length = static_cast<int>(strlen(text));
  // The notice is cleared before the request leaves, so that an answer cannot come before it.
  SetNotice(NOTICE_NONE, "");
  // Set before the send for the same reason as the notice: an answer that finds any other state is
  // ignored. A failed or short send puts the state back to idle.
  state = STATE_JOIN_REQUESTED;
  if (sys->SendTo(udpSocket, text, length, target) != length) {
    state = STATE_IDLE;
    return RESULT_FAILED;
  }
  Resume();
  return 0;
}

// Returns the state the node was in, so a caller can tell whether there was anything to leave. A
// host and a joined client take the same path: the queues are emptied, then the nodes are removed,
// then the connections are dropped.
int Winsock::Leave() {
  const int former = state;
  if (former == STATE_IDLE) return former;
  state = STATE_IDLE;
  if (former == STATE_JOIN_REQUESTED) return former;  // an answer that still comes is ignored
  Resume();
  EmptyQueues();
  {
    std::lock_guard<std::recursive_mutex> holdPeers(peerLock);
    // The first entry is read afresh in each round because RemoveNode changes the table. nodeLock
    // is held only for that read, while peerLock is held throughout and is taken first, as the
    // lock order demands.
    for (;;) {
      int32_t id;
      {
        std::lock_guard<std::recursive_mutex> holdNodes(nodeLock);
        if (nodeCount == 0) break;
        id = nodes[0]->id;
      }
      RemoveNode(id);  // tells a connected node it is left
    }
    // Comes after the nodes, since RemoveNode may still need a connection to tell its node. It
    // also takes the connections that never got a node.
    DropAllPeers();
  }
  ResetLocal();
  localNodeId = -1;
  TableChanged();
  return former;
}

// ---------------------------------------------------------------- handshake texts

void Winsock::SendHandshakeText(const NetAddr &to, const char *text) {
  // The terminating zero is not sent. The result of the send is ignored, so a lost text simply
  // looks like no answer to the other side.
  if (udpSocket >= 0) sys->SendTo(udpSocket, text, static_cast<int>(strlen(text)), to);
}

// Only a name mismatch carries text, the host's own name in brackets, as in "TCPDeny2 (name)". The
// asker passes that part on with its notice.
void Winsock::SendDeny(const NetAddr &to, int reason) {
  char text[HANDSHAKE_PREFIX_LENGTH + 16 + sizeof settings.name + 4];
  if (reason == DENY_NAME)
    SafeFormat(text, sizeof text, "%sTCPDeny%d (%s)", HANDSHAKE_PREFIX, reason, settings.name);
  else
    SafeFormat(text, sizeof text, "%sTCPDeny%d", HANDSHAKE_PREFIX, reason);
  SendHandshakeText(to, text);
}

// Handles both directions: a host answers "TCPReq", a joiner reads "TCPInfo" or "TCPDeny". The
// caller must have matched the prefix already, since a length below HANDSHAKE_PREFIX_LENGTH would
// make n negative.
void Winsock::HandleHandshake(const char *text, int length, const NetAddr &from) {
  // Only the first 79 characters after the prefix are read.
  char word[80];
  int n = length - HANDSHAKE_PREFIX_LENGTH;
  if (n > 79) n = 79;
  memcpy(word, text + HANDSHAKE_PREFIX_LENGTH, static_cast<size_t>(n));
  // The datagram has no terminator of its own, and the string calls below rely on this one.
  word[n] = 0;

  if (strncmp(word, "TCPReq", 6) == 0) {
    if (state != STATE_HOSTING || tcpPort < 0) return;
    if (InBackoff(from.ip, GetClock())) return;  // recently gave a wrong password
    if (strcmp(word + 6, settings.name) != 0) {
      SendDeny(from, DENY_NAME);
      return;
    }
    bool accepting;
    // accepting is filled in even when the result is false. It separates a full session from one
    // that is closed to joins, both in the reply and in the local notice.
    if (!CanAcceptJoin(&accepting)) {
      SendDeny(from, accepting ? DENY_FULL : DENY_NOT_ACCEPTING);
      NoteJoinRefusal(accepting ? NOTICE_SESSION_FULL : NOTICE_NOT_ACCEPTING, from.ip);
      return;
    }
    // Nothing is kept for the asker: its address may be anyone's. The challenge its password
    // answers is given to the connection it then makes.
    char seen[32];
    // The asker is told the address its request appeared to come from. It returns that address
    // over TCP, which lets the host tie the connection to the asker's UDP address.
    FormatAddress(from, seen, sizeof seen);
    char reply[128];
    SafeFormat(reply, sizeof reply, "%sTCPInfo %d %s", HANDSHAKE_PREFIX, tcpPort, seen);
    SendHandshakeText(from, reply);
    return;
  }

  NetAddr target;
  {
    std::lock_guard<std::mutex> hold(handshakeLock);
    // Copied out so that handshakeLock is free again before ConnectToHost, which takes the same
    // non-recursive mutex.
    target = joinTarget;
  }
  if (state != STATE_JOIN_REQUESTED || !SameAddr(from, target)) return;

  if (strncmp(word, "TCPInfo", 7) == 0) {
    TextCursor c = {word + 7, true};
    c.Char(' ');
    const uint32_t hostTcp = c.Number(65535);
    c.Char(' ');
    uint32_t ip = 0;
    for (int i = 0; i < 4; i++) {
      if (i) c.Char('.');
      ip = ip << 8 | c.Number(255);
    }
    c.Char(':');
    const uint32_t seenPort = c.Number(65535);
    // One test covers every field, because ok never recovers. Text left over after the last number
    // is refused too.
    if (!c.ok || *c.p != 0 || hostTcp == 0) return;  // malformed: no connection to nowhere
    ConnectToHost(static_cast<uint16_t>(hostTcp), from, MakeAddr(ip, static_cast<uint16_t>(seenPort)));
    return;
  }

  if (strncmp(word, "TCPDeny", 7) == 0) {
    // The reason is noted before the state goes idle: a joiner that sees the idle state reads
    // the notice at once.
    const char *p = word + 7;
    int reason = 0;
    int digits = 0;
    // Four digits at most, so reason cannot overflow. "2 (name)" gives reason 2 and leaves
    // "(name)" in rest.
    while (isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
      reason = reason * 10 + (*p++ - '0');
      digits++;
    }
    const char *rest = *p == ' ' ? p + 1 : p;
    switch (reason) {
      case DENY_NAME: SetNotice(NOTICE_NAME_MISMATCH, rest); break;
      case DENY_FULL:
      case DENY_NOT_ACCEPTING:
      // These reasons go to SetNotice as they are, so the deny codes and the notice codes must
      // keep the same numbers. SYS_CONNECT_REFUSED relies on this as well.
      case DENY_PASSWORD: SetNotice(reason, ""); break;
      default: SetNotice(NOTICE_REFUSED, ""); break;
    }
    state = STATE_IDLE;
  }
}

// Runs on the thread that handled the "TCPInfo" text and blocks it while connecting. On success
// the peer record is registered, the state is "link up" and the first message is queued; the join
// itself still has to be granted by the host.
void Winsock::ConnectToHost(uint16_t hostTcpPort, const NetAddr &hostUdp, const NetAddr &seenAs) {
  const NetAddr hostTcp = MakeAddr(hostUdp.ip, hostTcpPort);
  for (int attempt = 0;; attempt++) {
    int s = sys->OpenTcp();
    if (s < 0) return;  // the state stays "join requested"; the application gives up
    // Each attempt starts its port search one higher, so that a local port whose connection was
    // refused as in use is not tried first again.
    if (BindPort(s, settings.basePort + TCP_PORT_OFFSET + attempt) < 0) {
      CloseSocket(&s, false);
      return;
    }
    const int r = sys->Connect(s, hostTcp);
    if (r == 0) {
      TcpPeer *p = peerPool.Take();
      if (!p) {
        CloseSocket(&s, false);
        return;
      }
      p->Clear();
      p->socket = s;
      // The address reported by the socket is preferred, and the dialled one stands in if the
      // query fails.
      if (sys->PeerAddress(s, &p->tcpAddress) != 0) p->tcpAddress = hostTcp;
      p->udpAddress = hostUdp;
      // Marks the connection as the one to our host. SenderIsHost tests this flag before a client
      // obeys a message that shapes the session.
      p->hostLink = true;
      state = STATE_LINK_UP;
      ResetLocal();
      {
        std::lock_guard<std::mutex> hold(handshakeLock);
        // Allows one answer on the new connection. Without the reset, a second join could never
        // answer its challenge.
        challengeAnswered = false;
      }

      // Our address first; the host answers it with the challenge our password proof answers.
      Message *own = NewMessage();
      if (!own) {
        CloseSocket(&p->socket, false);
        p->Clear();
        peerPool.Give(p);
        state = STATE_IDLE;
        return;
      }
      // Layout: the value 2 in the first two bytes, the port in the next two, then the four
      // address bytes with the highest first, and zeros up to 16. HandleLinkMessage checks the
      // length and the leading 2, so both ends must change together.
      uint8_t address[16];
      memset(address, 0, sizeof address);
      PutU16(address, 2);
      PutU16(address + 2, seenAs.port);
      address[4] = static_cast<uint8_t>(seenAs.ip >> 24);
      address[5] = static_cast<uint8_t>(seenAs.ip >> 16);
      address[6] = static_cast<uint8_t>(seenAs.ip >> 8);
      address[7] = static_cast<uint8_t>(seenAs.ip);
      own->SetHeader(0, SYS_OWN_ADDRESS, 1, 2, TTL_FOREVER);
      own->SetPayload(address, sizeof address);
      own->dest->AddAddress(p->tcpAddress);
      // Not freed here, unlike the messages passed to SendToSender, which the caller frees.
      Enqueue(own);
      RegisterPeer(p);
      return;
    }
    CloseSocket(&s, true);
    // Only "address in use" is worth another try with another local port; any other error ends the
    // attempt. The bound allows 51 connects, with 10 ms between them.
    if (r != -NETERR_ADDRINUSE || attempt >= 50) return;
    sys->Sleep(10);
  }
}

// Called when a joiner has sent its own address. The nonce is stored in the peer record, where
// HandleConnectRequest later finds it, so a proof counts only on the connection its nonce was sent
// to.
void Winsock::IssueChallenge() {
  if (state != STATE_HOSTING || !currentFromStream) return;
  uint8_t frame[FRAME_PREFIX_BYTES + HEADER_BYTES + NONCE_BYTES];
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  TcpPeer *p = SenderPeer();
  if (!p || p->node || p->asked) return;  // one challenge per connection, before it joins
  // Set before anything can fail, so a failure is not retried on this connection. The paths that
  // fail set dropFlag instead.
  p->asked = true;
  if (!RandomBytes(p->nonce, NONCE_BYTES)) {
    Log(2, "No random bytes for a challenge: a join is refused");
    p->dropFlag = true;
    return;
  }
  p->nonceLive = true;
  Message *m = NewMessage(false);
  if (!m) {
    p->dropFlag = true;
    return;
  }
  m->SetHeader(0, SYS_CHALLENGE, 1, 1, TTL_FOREVER);
  m->SetPayload(p->nonce, NONCE_BYTES);
  // The frame is built here and written straight to the connection, so the message can be freed at
  // once. peerLock is held to the end, which keeps the record valid for the write.
  const int length = BuildFrame(*m, frame);
  FreeMessage(m);
  WriteToPeer(p, frame, length, true);
}

// Turns the host's nonce and the local password into a proof and sends it as the connect request.
// The request goes out even if no proof could be made, because a host without a password does not
// look at it.
void Winsock::AnswerChallenge(const uint8_t *nonce, int length) {
  if (state != STATE_LINK_UP || length != NONCE_BYTES || !SenderIsHost()) return;
  {
    std::lock_guard<std::mutex> hold(handshakeLock);
    // Tested and set under one lock, so that only the first challenge on a link gets an answer.
    if (challengeAnswered) return;
    challengeAnswered = true;
  }
  // The password stays here: the host learns only that we know it.
  char secret[PASSWORD_CHARS + 1];
  GetPassword(secret);
  uint8_t proof[PROOF_BYTES];
  const bool proved = PasswordProof(secret, nonce, NONCE_BYTES, proof);
  memset(secret, 0, sizeof secret);
  if (!proved) memset(proof, 0, sizeof proof);
  Message *request = NewMessage();
  if (!request) return;
  request->SetHeader(0, SYS_CONNECT_REQUEST, 1, 2, TTL_FOREVER);
  request->SetPayload(proof, PROOF_BYTES);
  SendToSender(request);
  FreeMessage(request);
}

// The first slot in use for the address decides, as AddBackoff keeps one slot per address. At the
// exact end of the wait a join is let through again.
bool Winsock::InBackoff(uint32_t ip, double now) {
  std::lock_guard<std::mutex> hold(handshakeLock);
  for (int i = 0; i < BACKOFF_SLOTS; i++)
    if (backoffs[i].used && backoffs[i].ip == ip) return now < backoffs[i].until;
  return false;
}

// A wrong password at 0 s blocks the address until 1 s. Another at 2 s doubles the delay and
// blocks until 4 s, and a third at 5 s blocks until 9 s.
void Winsock::AddBackoff(uint32_t ip, double now) {
  std::lock_guard<std::mutex> hold(handshakeLock);
  int slot = -1;
  for (int i = 0; i < BACKOFF_SLOTS && slot < 0; i++)
    if (backoffs[i].used && backoffs[i].ip == ip) slot = i;
  // The quiet time is counted from the end of the wait, not from the last failure. An address that
  // returns after it keeps its slot but starts again at the first delay.
  if (slot >= 0 && now < backoffs[slot].until + kBackoffForget) {
    backoffs[slot].delay *= 2;
    if (backoffs[slot].delay > kBackoffLongest) backoffs[slot].delay = kBackoffLongest;
  } else {
    if (slot < 0)
      for (int i = 0; i < BACKOFF_SLOTS && slot < 0; i++)
        if (!backoffs[i].used) slot = i;
    if (slot < 0) {
      // With all slots taken, the one whose wait ends earliest is reused, as it loses the least
      // protection.
      slot = 0;
      for (int i = 1; i < BACKOFF_SLOTS; i++)
        if (backoffs[i].until < backoffs[slot].until) slot = i;
    }
    backoffs[slot].ip = ip;
    backoffs[slot].delay = kBackoffFirst;
    backoffs[slot].used = true;
  }
  backoffs[slot].until = now + backoffs[slot].delay;
}

// Called once a join has passed its checks, so that an earlier typing error does not lengthen a
// later wait.
void Winsock::ClearBackoff(uint32_t ip) {
  std::lock_guard<std::mutex> hold(handshakeLock);
  for (int i = 0; i < BACKOFF_SLOTS; i++)
    if (backoffs[i].used && backoffs[i].ip == ip) backoffs[i].used = false;
}

bool Winsock::CanAcceptJoin(bool *accepting) {
  // Read once, so that the result and the reason given to the caller cannot disagree if the
  // setting changes meanwhile.
  const bool open = acceptingJoins;
  if (accepting) *accepting = open;
  return open && GetNodeCount() < maxNodes;
}

bool Winsock::SenderIsHost() {
  std::lock_guard<std::recursive_mutex> hold(peerLock);
  TcpPeer *p = SenderPeer();
  return p && p->hostLink;
}

// ---------------------------------------------------------------- system messages

void Winsock::ReplyToSender(int type, int cls, const uint8_t *body, int length) {
  // For answers whose loss is tolerable: if no message can be had, nothing is sent and nobody is
  // told.
  Message *m = NewMessage();
  if (!m) return;
  m->SetHeader(0, type, 0, cls, TTL_FOREVER);
  m->SetPayload(body, length);
  SendToSender(m);
  FreeMessage(m);
}

// Does the bookkeeping on the peer record for two types that HandleSystemMessage also handles.
// There the own address leads to the challenge and the ping gets its echo.
void Winsock::HandleLinkMessage(Message *m) {
  const uint8_t *body = m->payload;
  const int length = m->payloadLength;
  switch (m->Type()) {
    case SYS_OWN_ADDRESS: {
      // A joiner names the UDP address the host saw its request come from. Only its own
      // machine's address is taken, so no one can divert another node's datagrams.
      if (state != STATE_HOSTING || !currentFromStream || length != 16 || GetU16(body) != 2) return;
      const uint32_t ip = static_cast<uint32_t>(body[4]) << 24 | static_cast<uint32_t>(body[5]) << 16 |
                          static_cast<uint32_t>(body[6]) << 8 | body[7];
      std::lock_guard<std::recursive_mutex> hold(peerLock);
      TcpPeer *p = SenderPeer();
      // A mismatch leaves udpAddress as it was. The port is taken from the message, because the
      // connection itself shows only the TCP port.
      if (p && p->tcpAddress.ip == ip) p->udpAddress = MakeAddr(ip, static_cast<uint16_t>(GetU16(body + 2)));
      return;
    }
    case SYS_PING: {
      std::lock_guard<std::recursive_mutex> hold(peerLock);
      TcpPeer *p = SenderPeer();
      if (p) p->lastPing = GetClock();
      return;
    }
    default: return;
  }
}

// Returns true for every type it knows, even when the message is ignored as malformed, out of
// place or from the wrong sender. False means only that the type is not one of these.
bool Winsock::HandleSystemMessage(Message *m) {
  const uint8_t *body = m->payload;
  const int length = m->payloadLength;
  const int type = m->Type();
  // Messages that shape the session come over a connection, never as a datagram anyone could
  // forge the source of.
  if (((type >= SYS_CONNECT_REQUEST && type <= SYS_SESSION_INFO) || type == SYS_CHALLENGE) && !currentFromStream)
    return true;
  char address[64];
  switch (type) {
    case SYS_SESSION_QUERY: AnswerSessionQuery(m); return true;

    case SYS_SESSION_ANSWER: {
      if (length > PEERINFO_MAX_WIRE) return true;
      NodeInfo *info = NewNodeInfo();
      if (!info) return true;
      if (info->Deserialize(body, length) < 0) {
        FreeNodeInfo(info);
        return true;
      }
      float asked;
      // The id field carries the bits of a float here: the clock this node put in its query,
      // returned by the host. If that was 100.0 and the clock now reads 100.5, half is 0.25 s, and
      // it goes back into the same field.
      memcpy(&asked, &info->id, 4);
      const float half = static_cast<float>((GetClock() - asked) * 0.5);
      memcpy(&info->id, &half, 4);
      if (!GetSenderAddressText(address, 32)) SafeCopy(address, "Unknown Address");
      // The listener comes first because AddFoundHost takes the descriptor and may free it, for a
      // known host or a full list. The count passed is the index that a new host will get.
      if (listener) listener->OnHostFound(GetFoundHostCount(), address, info);
      AddFoundHost(info->Peer());
      return true;
    }

    case SYS_CONNECT_REQUEST: HandleConnectRequest(m); return true;

    case SYS_CONNECT_ACCEPTED: {
      if (state != STATE_LINK_UP || !SenderIsHost() || length < 2) return true;
      const int32_t id = static_cast<int32_t>(GetU16(body));
      localNodeId = id;
      TableChanged();
      // HandleConnectRequest queues the node records ahead of this message, so the table can
      // already hold our own entry. The state becomes "joined" only after the local data is set.
      SetLocalFromNode(id);
      if (!GetSenderAddressText(address, sizeof address)) SafeCopy(address, "Unknown Address");
      state = STATE_JOINED;
      if (listener) listener->OnConnectResult(1, address);
      return true;
    }

    case SYS_CONNECT_REFUSED: {
      if ((state != STATE_LINK_UP && state != STATE_JOIN_REQUESTED) || !SenderIsHost()) return true;
      // The address must be read before Leave, which drops the connection it comes from.
      if (!GetSenderAddressText(address, sizeof address)) SafeCopy(address, "Unknown Address");
      // Noted before leaving: a joiner that sees the idle state reads the notice at once.
      const int reason = length >= 2 ? static_cast<int>(GetU16(body)) : NOTICE_REFUSED;
      SetNotice(reason >= DENY_NAME && reason <= DENY_PASSWORD ? reason : NOTICE_REFUSED, "");
      Leave();
      state = STATE_IDLE;
      if (listener) listener->OnConnectResult(0, address);
      return true;
    }

    case SYS_OWN_ADDRESS: IssueChallenge(); return true;

    case SYS_CHALLENGE: AnswerChallenge(body, length); return true;

    case SYS_LEAVE: {
      int32_t id;
      if (FindSenderNode(&id)) RemoveNode(id);  // a node can only take itself away
      return true;
    }

    case SYS_NODE_RECORD: {
      // The record states its own length in its first two bytes, and that must equal the payload
      // length, so a cut or padded record is ignored.
      if (length < NODE_RECORD_OVERHEAD || length > NODE_RECORD_MAX_WIRE || static_cast<int>(GetU16(body)) != length)
        return true;
      if (state == STATE_HOSTING) {
        // A client may only tell the host about itself, as a client.
        const int d = length - NODE_RECORD_OVERHEAD;
        // The part of variable size lies between the length and the kind. With d = 10, the kind is
        // at byte 12 and the id at byte 16.
        const int32_t kind = static_cast<int32_t>(GetU32(body + 2 + d));
        const int32_t id = static_cast<int32_t>(GetU32(body + 6 + d));
        int32_t sender;
        if (!FindSenderNode(&sender) || sender != id || kind != NODE_CLIENT) return true;
        MergeNodeRecord(body, length, true, false);
      } else if (SenderIsHost()) {
        MergeNodeRecord(body, length, false, true);
      }
      return true;
    }

    case SYS_NODE_REMOVED:
      if (state != STATE_HOSTING && SenderIsHost() && length >= 4) RemoveNode(static_cast<int32_t>(GetU32(body)));
      return true;

    case SYS_SESSION_INFO: {
      if (state == STATE_HOSTING || !SenderIsHost() || length > PEERINFO_MAX_WIRE) return true;
      NodeInfo *info = NewNodeInfo();
      if (!info) return true;
      if (info->Deserialize(body, length) >= 0) {
        // Copies the descriptor, so info is still ours to free. As this node is not hosting, the
        // call does not send it on.
        SetSessionInfo(info);
        if (listener) listener->OnSessionInfo(info);
      }
      FreeNodeInfo(info);
      return true;
    }

    case SYS_PING: {
      uint8_t echo[4];
      // The four bytes go back untouched, so only the sender of the ping needs to understand them.
      // A body that is too short is answered with -1.
      if (length >= 4)
        memcpy(echo, body, 4);
      else
        PutF32(echo, -1.0f);
      ReplyToSender(SYS_PONG, 2, echo, 4);
      if (!GetSenderAddressText(address, sizeof address)) address[0] = 0;
      Log(0, "Ping Request from %s", address);
      return true;
    }

    case SYS_PONG: {
      const double sent = length >= 4 ? static_cast<double>(GetF32(body)) : -1.0;
      const double trip = GetClock() - sent;
      // Written as a negated range so that a NaN from the wire fails as well. A ping sent at 12.5
      // s and answered at 12.75 s gives a trip of 250 ms and a pingMs of 125.
      if (!(trip >= 0 && trip < 600)) return true;  // not an echo of one of our pings
      const int32_t half = static_cast<int32_t>(trip * 1000.0) / 2;
      std::lock_guard<std::recursive_mutex> hold(peerLock);
      TcpPeer *p = SenderPeer();
      if (p) p->pingMs = half;
      return true;
    }

    case SYS_BUNDLE: Bundle::Unpack(this, body, length, m->sender); return true;

    case SYS_HOST_CLOCK_REQUEST: HandleHostClockRequest(m); return true;

    case SYS_HOST_CLOCK_REPLY: {
      if (state == STATE_HOSTING || !SenderIsHost()) return true;
      // 272 is the 17 fixed bytes plus the 255 data bytes that a one-byte count can announce.
      // Fields that a short reply lacks keep the defaults set below.
      const int usable = length < 272 ? length : 272;
      uint32_t sequence = 0xFFFFFFFFu;
      double clock = static_cast<double>(-1e38f);
      int n = 0;
      if (usable >= 4) sequence = GetU32(body);
      if (usable >= 16) clock = GetF64(body + 8);
      if (usable >= 17) n = body[16];
      // The count is cut to what really arrived: with 20 usable bytes and a count of 10, n becomes
      // 3. Below 17 bytes it becomes 0, never negative.
      if (n > usable - 17) n = usable - 17 > 0 ? usable - 17 : 0;
      ApplyHostClockReply(sequence, clock, n > 0 ? body + 17 : nullptr, n);
      return true;
    }

    default: return false;
  }
}

// Stays silent unless a join could succeed now and the game id matches, so full or closed sessions
// do not show up in a search. The 52 bytes are the 48 of the id and the asker's four-byte clock.
void Winsock::AnswerSessionQuery(Message *m) {
  bool accepting;
  if (state != STATE_HOSTING || !CanAcceptJoin(&accepting) || m->payloadLength < 52 || !gameId.EqualsBytes(m->payload))
    return;
  NodeInfo *info = NewNodeInfo();
  if (!info) return;
  GetSessionInfo(info);
  // Written into the copy only; the session's own descriptor keeps its id.
  info->id = GetU32(m->payload + 48);  // the asker's clock comes back to it
  uint8_t wire[PEERINFO_MAX_WIRE];
  const int size = info->Serialize(wire);
  FreeNodeInfo(info);
  Message *answer = NewMessage();
  bool sent = false;
  if (answer) {
    answer->SetHeader(0, SYS_SESSION_ANSWER, 0, 1, TTL_FOREVER);
    answer->SetPayload(wire, size);
    sent = SendToSender(answer);
    FreeMessage(answer);
  }
  char text[80];
  // The limit of 65 leaves room in the 80 characters for the "--FAILED" suffix.
  if (!GetSenderAddressText(text, 65)) SafeCopy(text, "Unknown Address");
  if (!sent) SafeAppend(text, sizeof text, "--FAILED");
  if (listener) listener->OnQueryAnswered(text);
}

// Decides a join. The nonce is taken first, then room is checked, then the proof. A refusal sends
// its reason and marks the connection; an acceptance creates the node and queues what the client
// needs.
void Winsock::HandleConnectRequest(Message *m) {
  if (state != STATE_HOSTING) return;
  uint32_t ip;
  uint8_t nonce[NONCE_BYTES];
  bool haveNonce = false;
  {
    // The nonce is this connection's own, and answers one request only.
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    TcpPeer *p = SenderPeer();
    if (!p || p->node || p->dropFlag) return;  // not a connection, joined already, or refused
    // The address and the nonce are copied because p may not be used once peerLock is released.
    // The proof is then computed without holding up other threads.
    ip = p->tcpAddress.ip;
    if (p->nonceLive) {
      memcpy(nonce, p->nonce, NONCE_BYTES);
      haveNonce = true;
      p->nonceLive = false;
      memset(p->nonce, 0, NONCE_BYTES);
    }
  }
  int reason = 0;
  bool accepting;
  if (!CanAcceptJoin(&accepting)) {
    reason = accepting ? DENY_FULL : DENY_NOT_ACCEPTING;
    NoteJoinRefusal(accepting ? NOTICE_SESSION_FULL : NOTICE_NOT_ACCEPTING, ip);
  } else {
    char secret[PASSWORD_CHARS + 1];
    GetPassword(secret);
    // With an empty password the proof is not examined at all. Otherwise a live nonce, the exact
    // proof length and a match are all required.
    if (secret[0]) {
      uint8_t expected[PROOF_BYTES];
      if (!haveNonce || m->payloadLength != PROOF_BYTES || !PasswordProof(secret, nonce, NONCE_BYTES, expected) ||
          !ProofsEqual(expected, m->payload, PROOF_BYTES))
        reason = DENY_PASSWORD;
    }
    memset(secret, 0, sizeof secret);
  }
  if (reason) {
    uint8_t body[2];
    PutU16(body, static_cast<uint32_t>(reason));
    Message *refusal = NewMessage();
    if (refusal) {
      refusal->SetHeader(0, SYS_CONNECT_REFUSED, 1, 1, TTL_FOREVER);
      refusal->SetPayload(body, 2);
      SendToSender(refusal);
      FreeMessage(refusal);
    }
    if (reason == DENY_PASSWORD) AddBackoff(ip, GetClock());
    // The refusal leaves first; the connection goes at the next maintenance.
    std::lock_guard<std::recursive_mutex> hold(peerLock);
    // Looked up again, since the peer may have gone while the lock was free.
    if (TcpPeer *p = SenderPeer()) p->dropFlag = true;
    return;
  }
  ClearBackoff(ip);
  int32_t id;
  if (!AddNode(&id, NODE_CLIENT, false)) return;
  // The order matters: the node records and the session descriptor are queued before the
  // acceptance, which makes the client look up its own entry by id.
  SendNodeRecords(id, true);
  SendSessionInfo(id);
  Message *accepted = NewMessage();
  if (!accepted) return;
  uint8_t body[2];
  PutU16(body, static_cast<uint32_t>(id));
  accepted->SetHeader(0, SYS_CONNECT_ACCEPTED, 1, 1, TTL_FOREVER);
  accepted->SetPayload(body, 2);
  accepted->dest->AddId(id);
  Enqueue(accepted);
}

// The listener supplies the clock and up to 255 extra bytes, and may decline, in which case no
// reply is sent. The asker's sequence number is returned so that it can match the reply to its
// request.
void Winsock::HandleHostClockRequest(Message *m) {
  if (state != STATE_HOSTING || m->payloadLength < 4 || !listener) return;
  const uint32_t sequence = GetU32(m->payload);
  double clock = static_cast<double>(-1e38f);
  uint8_t extra[255];
  int32_t extraLength = 0;
  if (!listener->OnHostClockQuery(m->sender, &clock, extra, &extraLength)) return;
  // The count travels in a single byte, so it is masked to 0 to 255. A listener that reported 256
  // would have no extra bytes sent.
  const int n = extraLength & 255;
  uint8_t body[17 + 255];
  PutU32(body, sequence);
  PutU32(body + 4, 0);
  PutF64(body + 8, clock);
  body[16] = static_cast<uint8_t>(n);
  if (n > 0) memcpy(body + 17, extra, static_cast<size_t>(n));
  Message *reply = NewMessage();
  if (!reply) return;
  reply->SetHeader(0, SYS_HOST_CLOCK_REPLY, 0, 3, TTL_FOREVER);
  reply->SetPayload(body, 17 + n);
  SendToSender(reply);
  FreeMessage(reply);
}

// ---------------------------------------------------------------- session descriptor

int Winsock::SetSessionInfo(const NodeInfo *info) {
  {
    std::lock_guard<std::mutex> hold(sessionInfoLock);
    sessionInfo.Copy(*info);
    // Byte 3 is where Host puts the node limit, so a new descriptor also changes how many nodes
    // may join from now on.
    maxNodes = sessionInfo.flags[3];
  }
  // Must stay outside the block above: SendSessionInfo takes sessionInfoLock again through
  // GetSessionInfo, and locking a std::mutex twice on one thread would hang. A node that is not
  // hosting returns its state instead of a send result.
  if (state == STATE_HOSTING) return SendSessionInfo(-1);
  return state;
}

bool Winsock::GetSessionInfo(NodeInfo *info) {
  std::lock_guard<std::mutex> hold(sessionInfoLock);
  NetAddr own;
  // The port is refreshed from the socket on each call, so a descriptor set by the application
  // still goes out with the real port. If the socket cannot tell, the stored port stays.
  if (udpSocket >= 0 && udpPort >= 0 && sys->LocalAddress(udpSocket, &own) == 0) sessionInfo.port = own.port;
  info->Copy(sessionInfo);
  return true;
}

// Sends a snapshot taken under the lock; later changes need another call. The return value 0 means
// queued, not delivered.
int Winsock::SendSessionInfo(int32_t nodeId) {
  PeerInfo info;
  GetSessionInfo(&info);
  uint8_t wire[PEERINFO_MAX_WIRE];
  const int size = info.Serialize(wire);
  Message *m = NewMessage();
  if (!m) return RESULT_NO_MESSAGE;
  m->SetHeader(0, SYS_SESSION_INFO, 1, 2, TTL_FOREVER);
  m->SetPayload(wire, size);
  if (nodeId == -1)
    m->dest->all = true;
  else
    m->dest->AddId(nodeId);
  Enqueue(m);
  return 0;
}

// ---------------------------------------------------------------- session queries

int Winsock::QuerySessions(const GameId &id, const char *addressText, int32_t minimumMs) {
  // A minimumMs of 2000 refuses a query within 2 s of the last one with 5. This return and the one
  // for a bad address leave the found list and the timer untouched.
  if (minimumMs * 0.001 > SecondsSinceQuery()) return 5;
  NetAddr to = MakeAddr(0, settings.basePort);
  if (addressText) {
    // A dotted IPv4 address without a port; the query goes to the base port there.
    char text[48];
    SafeFormat(text, sizeof text, "%s:%u", addressText, settings.basePort);
    if (!ParseAddress(text, &to)) return 1;
  }
  // Emptied before the query is queued, so that the list holds only answers that came after this
  // point.
  ClearFoundHosts();
  ResetQuerySeconds();
  Message *m = NewMessage();
  if (!m) return RESULT_NO_MESSAGE;
  uint8_t body[52];
  memcpy(body, id.bytes, 48);
  // The time of asking travels with the query and comes back in the answer. No list of outstanding
  // queries is needed to work out the delay.
  PutF32(body + 48, static_cast<float>(GetClock()));
  m->SetHeader(0, SYS_SESSION_QUERY, 0, 2, TTL_FOREVER);
  m->SetPayload(body, sizeof body);
  if (addressText)
    m->dest->AddAddress(to);
  else
    m->dest->all = true;
  Enqueue(m);
  return 0;
}

void Winsock::ClearFoundHosts() {
  std::lock_guard<std::mutex> hold(foundLock);
  // The list owns its descriptors, so pointers into it must not be kept beyond foundLock.
  for (int32_t i = 0; i < foundCount; i++) FreeNodeInfo(found[i]);
  foundCount = 0;
}

// info must not be used after the call: it is stored, or copied and freed, or freed because the
// list is full. The result is true in all three cases and false only for null.
bool Winsock::AddFoundHost(PeerInfo *info) {
  if (!info) return false;
  // The address the answer really came from replaces whatever the descriptor says. Together with
  // the port it identifies a host, so two hosts on one machine get separate entries, while a
  // repeated answer updates the existing one.
  info->address = currentSender.ip;
  std::lock_guard<std::mutex> hold(foundLock);
  for (int32_t i = 0; i < foundCount; i++) {
    if (found[i]->address == info->address && found[i]->port == info->port) {
      found[i]->Copy(*info);
      FreeNodeInfo(info);
      return true;
    }
  }
  if (foundCount >= MAX_FOUND_HOSTS) {
    FreeNodeInfo(info);
    return true;
  }
  found[foundCount++] = info;
  return true;
}

int32_t Winsock::GetFoundHostCount() {
  std::lock_guard<std::mutex> hold(foundLock);
  // The count can change as soon as the lock is released, which is why GetFoundHost checks the
  // index again.
  return foundCount;
}

bool Winsock::GetFoundHost(int32_t index, NodeInfo *out) {
  std::lock_guard<std::mutex> hold(foundLock);
  if (index < 0 || index >= foundCount) return false;
  // Hands out a copy made under the lock, so the caller's data survives a later ClearFoundHosts.
  // When the index is out of range, out is left unchanged.
  out->Copy(*found[index]);
  return true;
}

}  // namespace Quillwire
