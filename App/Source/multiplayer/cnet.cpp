/*
 * Finds game hosts over UDP and answers such searches, with both sides in one class. On the host
 * side an accepted query makes the data-request callback run once per distinct key, and the
 * callback replies through AddServerData, which builds up a single answer datagram. On the browser
 * side a query goes out to a range of ports, and answers carrying the current token become list
 * entries that are reported through the list callback until the timeout passes. Nothing is
 * received unless the owner keeps calling Poll or QueryActive. Sockets, clock and name lookup all
 * go through one network system.
 */
#include "multiplayer/cnet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "net/netsys_posix.h"
#include "net/passproof.h"

namespace ktrn {

using Quillwire::NetAddr;

namespace {

const uint8_t kQueryMark[4] = {'Z', 'K', 'Q', '1'};
const uint8_t kAnswerMark[4] = {'Z', 'K', 'A', '1'};
const int kRateSlots = 64;

// The low byte goes first whatever the machine's own byte order, so 300 is sent as 2C 01 00 00.
void Put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t Get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The port range a query covers: at most 100 ports, never past 65535.
int RangeEnd(int first, int last) {
  // A last port below the first means an open end: 5000 with 0 becomes 65535 here and is then cut
  // to 5099.
  if (last < first) last = 65535;
  if (last > 65535) last = 65535;
  if (last - first > 99) last = first + 99;
  return last;
}

}  // namespace

CNet::CNet(DataRequest dataRequest, ListEvent listEvent, void *owner, Quillwire::NetSys *sys)
    : queryTimeout(1.5),
      onDataRequest(dataRequest),
      onListEvent(listEvent),
      context(owner),
      system(sys),
      ownSystem(nullptr),
      serverSocket(-1),
      serverPort(0),
      requestedKey(0),
      answerLength(0),
      answerCount(0),
      querySocket(-1),
      queryActive(false),
      queryToken(0),
      queryStart(0.0) {
  textBuffer[0] = '\0';
}

CNet::~CNet() {
  CloseServerSocket();
  StopQuery();
  // Closing the sockets still uses the system, so the own one has to be deleted last.
  delete ownSystem;
}

void CNet::SetSystem(Quillwire::NetSys *sys) {
  // Passing null while the own system is in use changes nothing. Otherwise both sockets are closed
  // before the switch, because they belong to the system that opened them.
  if (sys == system || (!sys && system == ownSystem)) return;
  CloseServerSocket();
  StopQuery();
  system = sys;
}

Quillwire::NetSys *CNet::System() {
  if (system) return system;
  // The own system is created at the first need and then kept until destruction, even if another
  // one is set in between.
  if (!ownSystem) ownSystem = new Quillwire::PosixNetSys;
  system = ownSystem;
  return system;
}

void CNet::AddRequestKey(int key) {
  // A key travels as one byte, hence the limit of 255. Bad, surplus and repeated keys are dropped
  // silently.
  if (key < 0 || key > 255 || int(requestKeys.size()) >= CNET_MAX_KEYS) return;
  if (std::find(requestKeys.begin(), requestKeys.end(), key) == requestKeys.end()) requestKeys.push_back(key);
}

// ---- Host side ----

bool CNet::OpenServerSocket(int firstPort, int lastPort, bool) {
  CloseServerSocket();
  if (firstPort < 1 || firstPort > 65535) return false;
  Quillwire::NetSys *sys = System();
  const int last = RangeEnd(firstPort, lastPort);
  for (int port = firstPort; port <= last; port++) {
    const int socket = sys->OpenUdp();
    // Failing to open a socket ends the search, while a port that cannot be bound only moves it on
    // to the next one.
    if (socket < 0) return false;
    if (sys->Bind(socket, 0, uint16_t(port)) >= 0) {
      serverSocket = socket;
      serverPort = port;
      rates.clear();
      return true;
    }
    sys->Close(socket, false);
  }
  return false;
}

void CNet::CloseServerSocket() {
  if (serverSocket < 0) return;
  System()->Close(serverSocket, false);
  serverSocket = -1;
  serverPort = 0;
}

void CNet::AddServerData(int key, int value) {
  // Counts only while the callback is being asked for this very key. A number takes 6 bytes: key,
  // type 0 and four value bytes, so key 7 with value 300 becomes 07 00 2C 01 00 00. One that no
  // longer fits is left out whole.
  if (key != requestedKey || answerCount >= CNET_MAX_KEYS || answerLength + 6 > CNET_MAX_DATAGRAM) return;
  answer[answerLength++] = uint8_t(key);
  answer[answerLength++] = 0;
  Put32(answer + answerLength, uint32_t(value));
  answerLength += 4;
  answerCount++;
  requestedKey = -1;  // one answer per key
}

void CNet::AddServerData(int key, const char *text) {
  if (key != requestedKey || answerCount >= CNET_MAX_KEYS) return;
  // A text is sent as key, type 1, a length byte and the characters without a terminator. Null is
  // sent as length 0, and a long text is cut to CNET_TEXT_MAX.
  size_t length = text ? strlen(text) : 0;
  if (length > CNET_TEXT_MAX) length = CNET_TEXT_MAX;
  if (answerLength + 3 + int(length) > CNET_MAX_DATAGRAM) return;
  answer[answerLength++] = uint8_t(key);
  answer[answerLength++] = 1;
  answer[answerLength++] = uint8_t(length);
  if (length) memcpy(answer + answerLength, text, length);
  answerLength += int(length);
  answerCount++;
  requestedKey = -1;
}

// Counts queries per source address, ignoring the port, in windows of one second that begin with
// the source's first query. Once the count reaches CNET_RATE_PER_SECOND, further queries are
// refused until the window is a second old. A clock that runs backwards also starts a new window,
// so a source cannot stay blocked by a start time in the future.
bool CNet::RateAllows(uint32_t ip, double now) {
  RateSlot *oldest = nullptr;
  for (RateSlot &slot : rates) {
    if (slot.ip == ip) {
      if (now - slot.windowStart >= 1.0 || now < slot.windowStart) {
        slot.windowStart = now;
        slot.count = 0;
      }
      if (slot.count >= CNET_RATE_PER_SECOND) return false;
      slot.count++;
      return true;
    }
    if (!oldest || slot.windowStart < oldest->windowStart) oldest = &slot;
  }
  if (int(rates.size()) < kRateSlots) {
    rates.push_back({ip, now, 1});
    return true;
  }
  // A full table forgets its stalest source; a source seen within the second keeps its count.
  if (now - oldest->windowStart < 1.0) return false;
  *oldest = {ip, now, 1};
  return true;
}

void CNet::HandleQuery(const uint8_t *bytes, int length, const NetAddr &from) {
  // A query is the 4-byte mark, a 4-byte token, the key count and one byte per key, so 3 keys make
  // exactly 12 bytes. Malformed queries are dropped before they use up the sender's rate.
  if (length < 9 || memcmp(bytes, kQueryMark, 4) != 0) return;
  const int count = bytes[8];
  if (count > CNET_MAX_KEYS || length != 9 + count) return;
  if (!RateAllows(from.ip, System()->Now())) return;
  memcpy(answer, kAnswerMark, 4);
  // The token goes back unchanged, since the browser discards answers that do not carry it.
  memcpy(answer + 4, bytes + 4, 4);
  answerLength = 9;
  answerCount = 0;
  for (int i = 0; i < count; i++) {
    const int key = bytes[9 + i];
    bool seen = false;
    for (int k = 0; k < i; k++) seen = seen || bytes[9 + k] == key;
    // A key listed twice is asked for once, so repeats cannot inflate the answer.
    if (seen) continue;
    requestedKey = key;
    if (onDataRequest) onDataRequest(this, context);
  }
  requestedKey = 0;
  // The count is known only now, as the callback may leave keys unanswered.
  answer[8] = uint8_t(answerCount);
  System()->SendTo(serverSocket, answer, answerLength, from);
}

// ---- Browser side ----

int CNet::BuildQuery(uint8_t *out, int capacity) const {
  const int length = 9 + int(requestKeys.size());
  // The token must already be set by StartQuery. A buffer that is too small yields 0 and nothing
  // is written.
  if (capacity < length) return 0;
  memcpy(out, kQueryMark, 4);
  Put32(out + 4, queryToken);
  out[8] = uint8_t(requestKeys.size());
  for (size_t i = 0; i < requestKeys.size(); i++) out[9 + i] = uint8_t(requestKeys[i]);
  return length;
}

bool CNet::StartQuery() {
  StopQuery();
  Quillwire::NetSys *sys = System();
  // The first send binds the socket to a port of the system's choosing.
  querySocket = sys->OpenUdp();
  if (querySocket < 0) return false;
  // A fresh token for each query keeps late answers to an earlier one from being taken as answers
  // to this one, which would also falsify their ping.
  uint8_t token[4];
  if (!Quillwire::RandomBytes(token, 4)) memset(token, 0x5a, 4);
  queryToken = Get32(token);
  queryStart = sys->Now();
  queryActive = true;
  // Entries survive from query to query; clearing the marks lets EndQuery tell which known hosts
  // stayed silent this time.
  for (Entry &e : entries) e.answered = false;
  return true;
}

bool CNet::QueryLAN(int firstPort, int lastPort, bool) {
  if (firstPort < 1 || firstPort > 65535 || !StartQuery()) return false;
  uint32_t targets[17];
  // At most 16 addresses are requested, which leaves the 17th place free for the loopback
  // broadcast.
  int count = System()->BroadcastAddresses(targets, 16);
  bool loopback = false;
  for (int i = 0; i < count; i++) loopback = loopback || targets[i] == 0x7FFFFFFFu;
  if (!loopback) targets[count++] = 0x7FFFFFFFu;  // 127.255.255.255: hosts on this machine
  uint8_t query[9 + CNET_MAX_KEYS];
  const int length = BuildQuery(query, sizeof query);
  const int last = RangeEnd(firstPort, lastPort);
  std::vector<Quillwire::NetDatagram> batch;
  for (int t = 0; t < count; t++)
    for (int port = firstPort; port <= last; port++)
      batch.push_back({query, length, Quillwire::MakeAddr(targets[t], uint16_t(port))});
  std::vector<int> results(batch.size());
  // The datagrams all point at the one query buffer, so 3 targets with 100 ports send 300
  // datagrams from the same bytes. Single send failures are ignored; the query counts as started
  // regardless.
  System()->SendToMany(querySocket, batch.data(), int(batch.size()), results.data());
  return true;
}

bool CNet::QueryIPAddress(const char *host, int port, int lastPort, bool) {
  uint32_t ip = 0;
  // The host is resolved before StartQuery, so a name that cannot be resolved leaves a running
  // query and its token untouched.
  if (port < 1 || port > 65535 || !System()->Resolve(host, &ip) || !StartQuery()) return false;
  uint8_t query[9 + CNET_MAX_KEYS];
  const int length = BuildQuery(query, sizeof query);
  const int last = RangeEnd(port, lastPort);
  std::vector<Quillwire::NetDatagram> batch;
  for (int p = port; p <= last; p++) batch.push_back({query, length, Quillwire::MakeAddr(ip, uint16_t(p))});
  std::vector<int> results(batch.size());
  System()->SendToMany(querySocket, batch.data(), int(batch.size()), results.data());
  return true;
}

bool CNet::ReadAnswer(const uint8_t *bytes, int length, const NetAddr &from) {
  if (!queryActive || length < 9 || memcmp(bytes, kAnswerMark, 4) != 0 || Get32(bytes + 4) != queryToken)
    return false;
  const int count = bytes[8];
  if (count > CNET_MAX_KEYS) return false;
  // Values are gathered here first and the list is touched only after the whole datagram has been
  // checked, so a broken answer leaves an existing entry as it was.
  std::vector<Value> values;
  int at = 9;
  for (int i = 0; i < count; i++) {
    if (at + 2 > length) return false;
    Value v;
    v.key = bytes[at];
    v.text = bytes[at + 1] == 1;
    v.number = 0;
    if (bytes[at + 1] > 1) return false;
    at += 2;
    if (v.text) {
      if (at + 1 > length) return false;
      const int n = bytes[at++];
      if (at + n > length) return false;
      v.chars.assign(reinterpret_cast<const char *>(bytes + at), size_t(n));
      if (v.chars.find('\0') != std::string::npos) return false;
      at += n;
    } else {
      if (at + 4 > length) return false;
      v.number = int32_t(Get32(bytes + at));
      at += 4;
    }
    // The browser's own keys are never taken from a host; a repeated key keeps its first value.
    if (v.key >= SERVERKEY_ADDRESS && v.key <= SERVERKEY_EXTRA_A) continue;
    bool seen = false;
    for (const Value &w : values) seen = seen || w.key == v.key;
    if (!seen) values.push_back(std::move(v));
  }
  // Bytes left over after the announced values make the answer invalid.
  if (at != length) return false;

  char address[16];
  Quillwire::FormatIp(from.ip, address, sizeof address);
  const double ms = (System()->Now() - queryStart) * 1000.0;
  // Rounded to the nearest millisecond and held within 0 to 99999: 41.6 gives 42, and a clock that
  // went backwards gives 0. The time runs from the start of the query to the reading of the
  // answer, so infrequent polling raises it.
  const int ping = ms < 0 ? 0 : ms > 99999 ? 99999 : int(ms + 0.5);
  Value v;
  v.key = SERVERKEY_ADDRESS;
  v.text = true;
  v.number = 0;
  v.chars = address;
  values.push_back(v);
  v.text = false;
  v.chars.clear();
  v.key = SERVERKEY_PING;
  v.number = ping;
  values.push_back(v);
  // These keys start at 0 with every answer, so an update resets them too.
  for (int key : {int(SERVERKEY_EXTRA_BYTE), int(SERVERKEY_EXTRA_B), int(SERVERKEY_EXTRA_A)}) {
    v.key = key;
    v.number = 0;
    values.push_back(v);
  }

  // Address and port together identify a host, so a repeated answer replaces the values in place
  // and keeps the index.
  for (size_t i = 0; i < entries.size(); i++) {
    if (!Quillwire::SameAddr(entries[i].from, from)) continue;
    entries[i].values = std::move(values);
    entries[i].answered = true;
    Event(SERVERLIST_UPDATED, int(i));
    return true;
  }
  if (entries.size() >= 1024) return false;  // a flood of answers is not a list
  entries.push_back({from, std::move(values), true});
  Event(SERVERLIST_ADDED, int(entries.size() - 1));
  return true;
}

void CNet::Poll() {
  // Reads the member directly instead of calling System(), so polling an idle object does not
  // create a network system.
  Quillwire::NetSys *sys = system;
  if (!sys) return;
  uint8_t buffer[CNET_MAX_DATAGRAM];
  NetAddr from;
  // A bounded number of datagrams a round: a flood cannot hold the caller.
  for (int round = 0; serverSocket >= 0 && round < 64; round++) {
    const int n = sys->RecvFrom(serverSocket, buffer, sizeof buffer, &from);
    if (n == -Quillwire::NETERR_WOULDBLOCK) break;
    if (n >= 0) HandleQuery(buffer, n, from);
  }
  for (int round = 0; queryActive && querySocket >= 0 && round < 256; round++) {
    const int n = sys->RecvFrom(querySocket, buffer, sizeof buffer, &from);
    if (n == -Quillwire::NETERR_WOULDBLOCK) break;
    if (n >= 0) ReadAnswer(buffer, n, from);
  }
  // Checked after the receive loop, so answers already waiting are still taken when the timeout
  // has passed.
  if (queryActive && sys->Now() - queryStart >= queryTimeout) EndQuery();
}

void CNet::EndQuery() {
  if (!queryActive) return;
  // The query is stopped before the events go out, so callbacks already see it as inactive.
  // StopQuery alone raises no events, so a query cancelled that way never reports completion.
  StopQuery();
  for (size_t i = 0; i < entries.size(); i++)
    if (!entries[i].answered) Event(SERVERLIST_NOT_UPDATED, int(i));
  Event(SERVERLIST_COMPLETE, int(entries.size()));
}

bool CNet::QueryActive() {
  Poll();
  return queryActive;
}

void CNet::StopQuery() {
  queryActive = false;
  if (querySocket >= 0) {
    System()->Close(querySocket, false);
    querySocket = -1;
  }
}

void CNet::ClearServerList() { entries.clear(); }

int CNet::GetServerCount() { return int(entries.size()); }

const CNet::Value *CNet::Find(int index, int key) {
  if (index < 0 || index >= int(entries.size())) return nullptr;
  for (const Value &v : entries[size_t(index)].values)
    if (v.key == key) return &v;
  return nullptr;
}

bool CNet::HasServerData(int index, int key) { return Find(index, key) != nullptr; }

int CNet::GetServerData(int index, int key, int fallback) {
  const Value *v = Find(index, key);
  if (!v) return fallback;
  // A text is read as a number from its beginning: "12 laps" gives 12, and a text without leading
  // digits gives 0 rather than the fallback.
  return v->text ? atoi(v->chars.c_str()) : v->number;
}

// A number is formatted into the shared text buffer, which the next numeric lookup overwrites. A
// text points into the entry itself, so it must be copied before the list changes.
const char *CNet::GetServerData(int index, int key, const char *fallback) {
  const Value *v = Find(index, key);
  if (!v) return fallback;
  if (v->text) return v->chars.c_str();
  snprintf(textBuffer, sizeof textBuffer, "%d", v->number);
  return textBuffer;
}

int CNet::GetPing(const char *address) {
  if (!address) return 0;
  for (size_t i = 0; i < entries.size(); i++) {
    const Value *v = Find(int(i), SERVERKEY_ADDRESS);
    // The stored address has no port, so among several hosts on one machine the first in the list
    // supplies the ping.
    if (v && v->chars == address) return GetServerData(int(i), SERVERKEY_PING, 0);
  }
  return 0;
}

void CNet::SortServerList(int key, bool ascending) {
  auto valueOf = [key](const Entry &e) -> const Value * {
    for (const Value &v : e.values)
      if (v.key == key) return &v;
    return nullptr;
  };
  // If either value is a text, both are compared as texts without regard to case, and a number or
  // missing value counts as empty. Otherwise a missing value counts as 0. Equal entries keep their
  // order in both directions. Sorting moves entries, so indexes from earlier events no longer
  // apply.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
    const Value *va = valueOf(a), *vb = valueOf(b);
    int order;
    if ((va && va->text) || (vb && vb->text))
      order = CompareNoCase(va && va->text ? va->chars.c_str() : "", vb && vb->text ? vb->chars.c_str() : "");
    else
      order = (va ? va->number : 0) < (vb ? vb->number : 0) ? -1 : (va ? va->number : 0) > (vb ? vb->number : 0) ? 1 : 0;
    return ascending ? order < 0 : order > 0;
  });
}

void CNet::Event(int kind, int index) {
  if (onListEvent) onListEvent(this, kind, index, context);
}

}  // namespace ktrn
