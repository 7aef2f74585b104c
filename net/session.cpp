/*
 * Runs the transport's I/O loop and keeps the state that loop shares with the application's
 * threads. Outgoing messages are queued whole by Enqueue or gathered per node into bundles by
 * Route and RouteEntry, which FlushBundles sends. Incoming ones pass through Dispatch, which acts
 * on system messages at once and batches user messages for Receive. Messages come from a pool and
 * go back through FreeMessage, so whoever takes one from a queue must pass it on or free it. The
 * I/O thread starts paused and does no round until Resume is called.
 */
#include "net/session.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "net/netsys.h"
#include "net/wire.h"

namespace Quillwire {

namespace {

// One tick is 7.8125 ms; IoRound sweeps the nodes at most once per tick.
const double kTickSeconds = 1.0 / 128.0;
const float kSlowWorkSeconds = 0.333f;
const int kQuietWaitMs = 250;
const float kPropagationSeconds = 0.125f;
const int kWaitItemCapacity = 300;
const int kMessageLimit = 1 << 18;

}  // namespace

// settings.system must already be set, since the clock is read through it here. tableVersion
// starts at 1 and routeVersion at 0, so the first RouteEntry to all nodes finds them different and
// looks the nodes up. secondsSinceQuery starts large, so that before any query the last one seems
// long past.
Session::Session(const Settings &settings_)
    : settings(settings_), sys(settings_.system), listener(settings_.listener), acceptingJoins(true), maxNodes(64),
      flushThreshold(settings_.flushThreshold), localNodeId(-1), state(STATE_IDLE), dropTimeout(90.0f),
      handshakeTimeout(5.0f), retryDelay(RETRY_DELAY_MS), tableVersion(1), bytesSent(0), bytesReceived(0), queuedStreamBytes(0),
      messagePool(4, 16, kMessageLimit), destPool(4, 16), infoPool(2, 2),
      bundlePool(2, 0), taken(nullptr), clockOffset(0), clockStart(0), secondsSinceQuery(100000.0), bundles(nullptr), bundleCount(0), bundleCapacity(0),
      routeIds(nullptr), routeCapacity(0), routeVersion(0), propagationTimer(0), threadExists(false), pauseRequested(false), paused(false),
      stopRequested(false), tickStart(0), stepLast(0), slowAccumulator(0), timersStarted(false), waitItems(nullptr),
      waitCapacity(0) {
  if (flushThreshold > BUNDLE_BYTES) flushThreshold = BUNDLE_BYTES;
  clockStart = sys->Now();
  memset(password, 0, sizeof password);
  notice.code = NOTICE_NONE;
  notice.text[0] = 0;
  local.Reset();
  local.slot = 255;
  memset(&hostClock, 0, sizeof hostClock);
  // When this allocation fails waitCapacity stays 0, so GatherWaitItems is told there is no room
  // for items.
  waitItems = static_cast<NetWaitItem *>(malloc(sizeof(NetWaitItem) * kWaitItemCapacity));
  if (waitItems) waitCapacity = kWaitItemCapacity;
}

Session::~Session() {
  // The thread must be gone before the queues are emptied, because its rounds use them without
  // asking whether the session is ending. The pools are members and outlive this body, so
  // FreeChain can still give messages back to them.
  EndIoThread();
  FreeChain(outgoing.TakeAll());
  FreeChain(delayed.TakeAll());
  FreeChain(incoming.TakeAll());
  FreeChain(taken);
  FreeChain(pendingFirst);
  free(bundles);
  free(routeIds);
  free(waitItems);
}

// ---------------------------------------------------------------- clock

double Session::GetClock() {
  std::lock_guard<std::mutex> hold(clockLock);
  return clockOffset + (sys->Now() - clockStart);
}

// ---------------------------------------------------------------- I/O thread

void Session::StartIoThread() {
  if (threadExists || settings.manualIo) return;
  {
    std::lock_guard<std::mutex> hold(pauseLock);
    pauseRequested = true;  // the thread starts paused, as a fresh transport is
    paused = false;
    stopRequested = false;
  }
  timersStarted = false;
  ioThread = std::thread(&Session::RunIoThread, this);
  threadExists = true;
}

// Must not run on the I/O thread, which would then join itself. The thread may be asleep in either
// of two places, so both are woken: the condition variable for a paused thread, sys->Wake for one
// waiting on its sockets.
void Session::EndIoThread() {
  if (!threadExists) return;
  {
    std::lock_guard<std::mutex> hold(pauseLock);
    stopRequested = true;
  }
  pauseCv.notify_all();
  sys->Wake();
  ioThread.join();
  threadExists = false;
}

// True once the thread has parked itself or is stopping, and at once when there is no thread.
// False after two seconds without an answer; the request still stands then, so the thread pauses
// at its next look and stays so until Resume.
bool Session::Suspend() {
  if (!threadExists) return true;
  if (std::this_thread::get_id() == ioThread.get_id()) return false;  // it would wait for itself
  std::unique_lock<std::mutex> hold(pauseLock);
  pauseRequested = true;
  sys->Wake();
  return pauseCv.wait_for(hold, std::chrono::seconds(2), [this] { return paused || stopRequested; });
}

bool Session::Resume() {
  {
    // The session clock runs on across the pause without a jump.
    std::lock_guard<std::mutex> hold(clockLock);
    // Moving the elapsed time into the offset and restarting from now leaves the sum in GetClock
    // unchanged. With offset 5, start 100 and now 103, GetClock gives 8 before and 8 + 0 after.
    const double now = sys->Now();
    clockOffset += now - clockStart;
    clockStart = now;
  }
  if (!threadExists) return true;
  {
    std::lock_guard<std::mutex> hold(pauseLock);
    pauseRequested = false;
  }
  pauseCv.notify_all();
  return true;
}

void Session::RunIoThread() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(pauseLock);
      if (pauseRequested && !stopRequested) {
        // Set between rounds, while this thread holds only pauseLock, so a Suspend that sees it
        // knows that no other session lock is held here. The wait releases pauseLock, which lets
        // Suspend wake and return.
        paused = true;
        pauseCv.notify_all();
        pauseCv.wait(hold, [this] { return !pauseRequested || stopRequested; });
        paused = false;
      }
      if (stopRequested) break;
    }
    const bool busy = IoRound() || outgoing.Count() > 0;
    if (busy) continue;
    // Sleeps until the next tick is due, kept within 1 to 5 ms. Two ms into a tick 5.8125 ms
    // remain, rounded up to 6 and cut to 5; a tick already overdue gives 1.
    int timeout = static_cast<int>(std::ceil((tickStart + kTickSeconds - sys->Now()) * 1000.0));
    if (timeout < 1) timeout = 1;
    if (timeout > 5) timeout = 5;
    // With nobody connected the tick has nothing to do: the thread sleeps until a datagram, a
    // connection or the application's wake arrives, looking at its timers a few times a second.
    if (Quiet()) timeout = kQuietWaitMs;
    const int count = GatherWaitItems(waitItems, waitCapacity);
    sys->Wait(waitItems, count, timeout);
  }
}

// Delayed messages count as well, since their countdown advances with the rounds and needs the
// short waits.
bool Session::Quiet() {
  return !HasConnections() && outgoing.Count() == 0 && delayed.Count() == 0 && incoming.Count() == 0;
}

// True when a pass had something to do, which makes the I/O thread start another round without
// sleeping. The timers are set on the first round after a start, so time before it is not counted
// as elapsed.
bool Session::IoRound() {
  const double start = sys->Now();
  if (!timersStarted) {
    tickStart = stepLast = start;
    slowAccumulator = 0;
    timersStarted = true;
  }
  bool busy = false;
  // At most three passes each way per round, so heavy traffic in one direction cannot hold up the
  // other or the timers below.
  for (int i = 0; i < 3 && ReceivePass(); i++) busy = true;
  for (int i = 0; i < 3 && SendPass(); i++) busy = true;
  const double now = sys->Now();
  if (now - tickStart > kTickSeconds) {
    SweepNodes();
    // Restarts from now rather than adding one tick, so ticks missed during a long round or a
    // pause are not made up one after another.
    tickStart = now;
    double dt = now - stepLast;
    stepLast = now;
    if (dt < 0) dt = 0;
    // After a long pause the timers advance by 10 seconds at most, and a clock that stepped back
    // counts as no time.
    if (dt > 10) dt = 10;
    AddQuerySeconds(dt);
    slowAccumulator += static_cast<float>(dt);
    // The work gets the whole time gathered, not the fixed interval. With rounds 0.25 s apart the
    // sum is 0.25, then 0.5, so it runs on the second round with 0.5.
    if (slowAccumulator > kSlowWorkSeconds) {
      ProcessDelayed(slowAccumulator);
      Maintain(slowAccumulator);
      slowAccumulator = 0;
    }
  }
  return busy;
}

// ---------------------------------------------------------------- messages

Message *Session::NewMessage(bool withDest) {
  Message *m = messagePool.Take();
  if (!m) return nullptr;
  m->Reset();
  if (!withDest) return m;
  DestList *d = destPool.Take();
  if (!d) {
    messagePool.Give(m);
    return nullptr;
  }
  d->Clear();
  m->dest = d;
  return m;
}

void Session::FreeMessage(Message *m) {
  if (!m) return;
  // Takes back exactly what Enqueue added, so queuedStreamBytes returns to its earlier value
  // whichever way the message ends: sent, dropped or emptied from a queue.
  if (m->streamBytes) {
    queuedStreamBytes -= m->streamBytes;
    m->streamBytes = 0;
  }
  if (m->dest) {
    m->dest->Clear();
    destPool.Give(m->dest);
    m->dest = nullptr;
  }
  messagePool.Give(m);  // NewMessage resets it when it is taken again
}

void Session::FreeChain(Message *chain) {
  while (chain) {
    Message *next = chain->next;
    FreeMessage(chain);
    chain = next;
  }
}

DestList *Session::NewDestList() {
  DestList *d = destPool.Take();
  if (d) d->Clear();
  return d;
}

void Session::FreeDestList(DestList *list) {
  if (!list) return;
  list->Clear();
  destPool.Give(list);
}

// Takes over the message. The byte count is added only while streamBytes is 0, so a message queued
// a second time is not counted twice. It must be added before the push, after which the I/O thread
// may already have freed the message.
void Session::Enqueue(Message *message) {
  // Counted until the send pass has written it to its connections (and frees it).
  if (message->Link() && message->streamBytes == 0) {
    message->streamBytes = FRAME_PREFIX_BYTES + HEADER_BYTES + message->payloadLength;
    queuedStreamBytes += message->streamBytes;
  }
  outgoing.Push(message);
}

// Takes over the chain and keeps its oldest part when the queue is nearly full. With room for 3
// and a chain of 5, the first three are queued and the last two freed; with no room the whole
// chain is freed.
void Session::Deliver(Message *first, Message *last, int count) {
  if (!first) return;
  // A peer that floods faster than the application reads loses the excess, not our memory.
  const int room = INCOMING_LIMIT - incoming.Count();
  if (room >= count) {
    incoming.PushChain(first, last, count);
    return;
  }
  Message *keepLast = nullptr;
  Message *m = first;
  for (int i = 0; i < room && m; i++) {
    keepLast = m;
    m = m->next;
  }
  if (keepLast) incoming.PushChain(first, keepLast, room);
  FreeChain(m);
}

// The pending chain has no lock here, so this belongs on the thread that calls Dispatch.
void Session::FlushDelivery() {
  if (!pendingFirst) return;
  Deliver(pendingFirst, pendingLast, pendingCount);
  pendingFirst = pendingLast = nullptr;
  pendingCount = 0;
}

void Session::Dispatch(Message *m) {
  if (m->IsUser()) {
    // Gathered and handed over together, at the latest when the receive pass ends.
    m->next = nullptr;
    if (pendingLast)
      pendingLast->next = m;
    else
      pendingFirst = m;
    pendingLast = m;
    if (++pendingCount >= 256) FlushDelivery();
    return;
  }
  // Flushing first keeps the order of arrival: user messages that came before a node left, for
  // example, are queued before that change takes effect. The message is freed below, so neither
  // handler may keep or free it.
  FlushDelivery();  // what came before a system message is delivered before it acts
  HandleLinkMessage(m);
  HandleSystemMessage(m);
  FreeMessage(m);
}

int Session::Receive(void *buffer, int32_t *length, int32_t *sender) {
  // No wake-up here: the I/O loop wakes by itself when a socket has something to read. The
  // incoming queue is taken whole, so the I/O thread meets this thread once per batch.
  Message *m;
  {
    std::lock_guard<std::mutex> hold(takenLock);
    // The shared queue is taken only when the last batch is used up, which keeps the messages in
    // order. Once unlinked, the message belongs to this caller alone, so it is read and freed
    // outside the lock.
    if (!taken) taken = incoming.TakeAll();
    m = taken;
    if (m) taken = m->next;
  }
  if (!m) {
    if (length) *length = 0;
    return RESULT_NOTHING;
  }
  // A null length counts as a buffer of 0 bytes. The message is freed whatever the result, so one
  // that did not fit cannot be asked for again.
  const int result = m->ReadPayload(buffer, length ? *length : 0, length);
  if (sender) *sender = m->sender;
  FreeMessage(m);
  return result;
}

// Call with bundleLock held. A bundle whose dest is -1 is free, and the caller must set dest
// before using it. Null when memory or the pool gives out; the array is then still valid, as
// realloc leaves the old block alone on failure.
Bundle *Session::BundleFor(int32_t id) {
  // The node's own bundle first: a free one earlier in the list would split its messages
  // over two datagrams and send the newer ones first.
  for (int32_t i = 0; i < bundleCount; i++)
    if (bundles[i]->dest == id) return bundles[i];
  for (int32_t i = 0; i < bundleCount; i++)
    if (bundles[i]->dest == -1) return bundles[i];
  if (bundleCount == bundleCapacity) {
    const int32_t capacity = bundleCapacity ? bundleCapacity * 2 : 8;
    Bundle **grown = static_cast<Bundle **>(realloc(bundles, sizeof(Bundle *) * static_cast<size_t>(capacity)));
    if (!grown) return nullptr;
    bundles = grown;
    bundleCapacity = capacity;
  }
  Bundle *b = bundlePool.Take();
  if (!b) return nullptr;
  b->owner = this;
  b->dest = -1;
  b->Empty();
  bundles[bundleCount++] = b;
  return b;
}

bool Session::AddToBundle(int32_t id, const Message &message) {
  Bundle *b = BundleFor(id);
  if (!b) return false;
  b->dest = id;
  return b->Add(message, flushThreshold);
}

// Takes over the message, which must have a destination list unless it goes over the stream. A
// bundled message is copied into one entry per node and freed here; the others live on in the
// outgoing queue.
void Session::Route(Message *m) {
  if (m->Link() || m->payloadLength >= BUNDLE_PAYLOAD_LIMIT) {
    // Stream messages are framed one by one; long payloads do not fit an entry and leave whole.
    Enqueue(m);
    return;
  }
  int32_t reachable[256];
  int32_t reachableCount = 0;
  if (m->dest->all) reachableCount = ReachableNodes(reachable, 256);  // rare: the long payloads went
  {
    std::lock_guard<std::mutex> hold(bundleLock);
    if (m->dest->all) {
      for (int32_t i = 0; i < reachableCount; i++) AddToBundle(reachable[i], *m);
    } else {
      for (int32_t i = 0; i < m->dest->idCount; i++) AddToBundle(m->dest->ids[i], *m);
    }
  }
  FreeMessage(m);
}

// Writes an entry straight into the bundles without using a message object. A null dest means all
// nodes.
void Session::RouteEntry(const uint8_t *header, int ttl, const uint8_t *payload, int length, const DestList *dest) {
  const bool all = !dest || dest->all;
  int32_t fresh[256];
  int32_t freshCount = -1;
  // Read before the lookup, so if the table changes meanwhile the list is stored under the older
  // version and the next call looks again. The lookup itself runs before bundleLock is taken.
  const uint32_t version = tableVersion;
  // The nodes a message to all can reach change rarely: they are looked up again only when the
  // node table or a connection has changed.
  if (all && version != routeVersion) freshCount = ReachableNodes(fresh, 256);
  std::lock_guard<std::mutex> hold(bundleLock);
  if (freshCount >= 0) {
    if (routeCapacity < 256) {
      int32_t *grown = static_cast<int32_t *>(realloc(routeIds, sizeof(int32_t) * 256));
      if (!grown) return;
      routeIds = grown;
      routeCapacity = 256;
    }
    memcpy(routeIds, fresh, sizeof(int32_t) * static_cast<size_t>(freshCount));
    routeCount = freshCount;
    routeVersion = version;
  }
  const int32_t threshold = flushThreshold;
  const int32_t count = all ? routeCount : dest->idCount;
  for (int32_t i = 0; i < count; i++) {
    const int32_t id = all ? routeIds[i] : dest->ids[i];
    Bundle *b = BundleFor(id);
    if (!b) continue;
    b->dest = id;
    b->AddEntry(header, ttl, payload, length, threshold);
  }
}

void Session::FlushBundles(int32_t minimum) {
  std::lock_guard<std::mutex> hold(bundleLock);
  for (int32_t i = 0; i < bundleCount; i++) {
    Bundle *b = bundles[i];
    if (b->dest == -1) continue;
    // A bundle is released for another node only after Send succeeds; otherwise it stays with its
    // node for a later flush. An empty bundle is skipped even when minimum is 0.
    if (b->length >= minimum && b->length >= 1 && b->Send()) b->dest = -1;
  }
}

void Session::ProcessDelayed(float elapsed) {
  const int32_t ms = static_cast<int32_t>(std::lround(elapsed * 1000.0f));
  // The list is taken whole, so messages put back below are not counted down twice in one call.
  // With 340 ms elapsed, a delay of 500 becomes 160 and waits; the next 340 brings it to -180 and
  // it goes out.
  Message *chain = delayed.TakeAll();
  while (chain) {
    Message *m = chain;
    chain = chain->next;
    m->delay -= ms;
    if (m->delay <= 0)
      outgoing.Push(m);
    else
      delayed.Push(m);
  }
}

void Session::EmptyQueues() {
  FreeChain(outgoing.TakeAll());
  FreeChain(delayed.TakeAll());
  FreeChain(incoming.TakeAll());
  // Receive may be unlinking from this chain on another thread, so it is freed under the same
  // lock.
  std::lock_guard<std::mutex> hold(takenLock);
  FreeChain(taken);
  taken = nullptr;
}

// ---------------------------------------------------------------- node records

void Session::Propagate(float elapsed) {
  LockNodes();
  propagationTimer -= elapsed;
  if (propagationTimer > 0) {
    UnlockNodes();
    return;
  }
  propagationTimer = kPropagationSeconds;
  const bool hosting = state == STATE_HOSTING;
  int32_t targets[256];
  int32_t targetCount = 0;
  const int32_t count = GetNodeCount();
  for (int32_t i = 0; i < count && targetCount < 256; i++) {
    NodeRecord *r = GetNodeAt(i);
    if (r && (hosting || r->kind == NODE_HOST)) targets[targetCount++] = r->id;
  }
  for (int32_t i = 0; i < targetCount; i++) SendNodeRecords(targets[i], false);
  // Lowered once per round, after every target has been served, so all targets see the same set of
  // changed records. A record with counter 2 goes out in two rounds.
  for (int32_t i = 0; i < GetNodeCount(); i++) {
    NodeRecord *r = GetNodeAt(i);
    if (r && r->counter > 0) r->counter--;
  }
  UnlockNodes();
}

// With all set, every record is sent whatever its counter. The local record is first copied into
// the table, so the loop below finds it there like the others. A target equal to the local node
// gets only that copy, with nothing sent. Locks are taken in the order node table, then localLock.
void Session::SendNodeRecords(int32_t target, bool all) {
  const int32_t localId = localNodeId;
  LockNodes();
  bool localChange;
  {
    std::lock_guard<std::mutex> hold(localLock);
    localChange = all || local.counter > 0;
    if (localChange) SetNodeData(localId, local, true);
  }
  if (target != localId) {
    uint8_t wire[NODE_RECORD_MAX_WIRE];
    const int32_t count = GetNodeCount();
    for (int32_t i = 0; i < count; i++) {
      NodeRecord *r = GetNodeAt(i);
      if (!r || !(all || r->counter > 0)) continue;
      Message *m = NewMessage();
      if (!m) break;
      const int size = r->Write(wire);
      m->SetHeader(0, SYS_NODE_RECORD, 1, 2, TTL_FOREVER);
      m->SetPayload(wire, size);
      m->dest->AddId(target);
      Enqueue(m);
    }
  }
  UnlockNodes();
  if (localChange) {
    std::lock_guard<std::mutex> hold(localLock);
    // This count falls once per call, while the table's copy has its own counter that Propagate
    // lowers once per round.
    if (local.counter > 0) local.counter--;
  }
}

bool Session::SetLocalData(const void *data, int32_t length) {
  {
    std::lock_guard<std::mutex> hold(localLock);
    if (!local.SetData(data, length)) return false;
    if (local.counter < 255) local.counter++;
  }
  // localLock is released by now, because Propagate ends up taking it again under the node-table
  // lock. The timer is never set above 0.125 s, so passing a full second makes the round run at
  // once.
  Propagate(1.0f);
  return true;
}

// False when there is no data or the buffer is too small; *length is then left as it was.
bool Session::GetLocalData(void *buffer, int32_t capacity, int32_t *length) {
  std::lock_guard<std::mutex> hold(localLock);
  if (local.dataLength == 0 || local.dataLength > capacity) return false;
  memcpy(buffer, local.data, static_cast<size_t>(local.dataLength));
  if (length) *length = local.dataLength;
  return true;
}

uint8_t Session::GetLocalSlot() {
  std::lock_guard<std::mutex> hold(localLock);
  return local.slot;
}

void Session::ResetLocal() {
  std::lock_guard<std::mutex> hold(localLock);
  local.Reset();
}

void Session::CopyLocalFrom(const NodeRecord &record) {
  std::lock_guard<std::mutex> hold(localLock);
  local.CopyFrom(record);
}

// ---------------------------------------------------------------- host clock

int Session::RequestHostClock() {
  Message *m = NewMessage();
  if (!m) return RESULT_NO_MESSAGE;
  uint32_t sequence;
  {
    std::lock_guard<std::mutex> hold(hostClockLock);
    // A new number makes replies to earlier requests stale, and ApplyHostClockReply drops them.
    // The message is obtained first, so a failed request does not disturb one still under way.
    sequence = ++hostClock.sequence;
    hostClock.requestTime = GetClock();
  }
  uint8_t body[4];
  PutU32(body, sequence);
  m->SetHeader(0, SYS_HOST_CLOCK_REQUEST, 0, 3, 500);
  m->SetPayload(body, 4);
  m->dest->all = true;
  Enqueue(m);
  sys->Wake();
  return RESULT_OK;
}

void Session::ApplyHostClockReply(uint32_t sequence, double hostTime, const uint8_t *extra, int32_t extraLength) {
  std::lock_guard<std::mutex> hold(hostClockLock);
  const double now = GetClock();
  if (sequence != hostClock.sequence) return;
  // The reply is taken to have spent half the round trip on its way back. Asked at 10.0 and
  // answered at 10.1 with host time 500.0, the estimate is 500.05. Round trips of 2 seconds or
  // more are too vague to use.
  const double roundTrip = now - hostClock.requestTime;
  if (roundTrip < 0 || roundTrip >= 2.0) return;
  hostClock.pending = true;
  hostClock.estimate = hostTime + roundTrip / 2;
  hostClock.replyTime = now;
  if (extra && extraLength >= 1 && extraLength <= 254) {
    memcpy(hostClock.extra, extra, static_cast<size_t>(extraLength));
    hostClock.extraLength = extraLength;
  } else {
    hostClock.extraLength = 0;
  }
}

bool Session::GetHostClock(double *clock, uint8_t **extra, int32_t *extraLength) {
  std::lock_guard<std::mutex> hold(hostClockLock);
  if (!hostClock.pending) return false;
  hostClock.pending = false;
  // Adds the time since the reply arrived: an estimate of 500.05 from 10.1, read at 10.3, gives
  // 500.25. The extra pointer leads into the session's own buffer, which the next accepted reply
  // overwrites, so the application should copy the bytes promptly.
  if (clock) *clock = GetClock() - hostClock.replyTime + hostClock.estimate;
  if (extra) *extra = hostClock.extraLength ? hostClock.extra : nullptr;
  if (extraLength) *extraLength = hostClock.extraLength;
  return true;
}

// ---------------------------------------------------------------- small shared values

void Session::SetPassword(const char *text) {
  std::lock_guard<std::mutex> hold(passwordLock);
  // Cleared in full because GetPassword copies the whole array; nothing of a longer earlier
  // password remains behind a shorter one.
  memset(password, 0, sizeof password);
  SafeCopy(password, text ? text : "");
}

void Session::GetPassword(char *out) {
  std::lock_guard<std::mutex> hold(passwordLock);
  memcpy(out, password, sizeof password);
}

int Session::TakeNotice(char *text) {
  // Gives up after 5 ms rather than stall the application's frame; a notice that is waiting stays
  // for the next call.
  if (!noticeLock.try_lock_for(std::chrono::milliseconds(5))) return NOTICE_NONE;
  const int code = notice.code;
  if (text) memcpy(text, notice.text, sizeof notice.text);
  notice.code = NOTICE_NONE;
  notice.text[0] = 0;
  noticeLock.unlock();
  return code;
}

void Session::NoteJoinRefusal(int32_t code, uint32_t ip) {
  std::lock_guard<std::mutex> hold(refusalLock);
  if (refusalCount == JOIN_REFUSALS_KEPT) {  // the oldest goes
    refusalFirst = (refusalFirst + 1) % JOIN_REFUSALS_KEPT;
    --refusalCount;
  }
  // The refusals form a ring: refusalFirst is the oldest, and the next free place lies
  // refusalCount further on. In a ring of 4 with first 3 and count 2, the new one goes to (3 + 2)
  // % 4 = 1.
  JoinRefusal &r = refusals[(refusalFirst + refusalCount++) % JOIN_REFUSALS_KEPT];
  r.code = code;
  SafeFormat(r.address, sizeof r.address, "%u.%u.%u.%u", ip >> 24 & 255, ip >> 16 & 255, ip >> 8 & 255, ip & 255);
}

int Session::TakeJoinRefusal(char *address) {
  std::lock_guard<std::mutex> hold(refusalLock);
  if (refusalCount == 0) return NOTICE_NONE;
  const JoinRefusal &r = refusals[refusalFirst];
  refusalFirst = (refusalFirst + 1) % JOIN_REFUSALS_KEPT;
  --refusalCount;
  if (address) memcpy(address, r.address, sizeof r.address);
  return r.code;
}

void Session::SetNotice(int32_t code, const char *text) {
  // When the lock stays busy the notice is dropped, so the caller cannot count on its being shown.
  // A notice not yet taken is replaced by the newer one.
  if (!noticeLock.try_lock_for(std::chrono::milliseconds(5))) return;
  notice.code = code;
  SafeCopy(notice.text, text ? text : "");
  noticeLock.unlock();
}

NodeInfo *Session::NewNodeInfo() {
  PeerInfo *info = infoPool.Take();
  if (info) info->Clear();
  return info;
}

void Session::FreeNodeInfo(NodeInfo *info) {
  if (!info) return;
  PeerInfo *peer = info->Peer();
  if (!peer) return;  // not one of ours
  peer->Clear();
  infoPool.Give(peer);
}

double Session::SecondsSinceQuery() {
  std::lock_guard<std::mutex> hold(queryLock);
  return secondsSinceQuery;
}

void Session::AddQuerySeconds(double seconds) {
  std::lock_guard<std::mutex> hold(queryLock);
  secondsSinceQuery += seconds;
}

void Session::ResetQuerySeconds() {
  std::lock_guard<std::mutex> hold(queryLock);
  secondsSinceQuery = 0;
}

// Formats into a local buffer, cutting the text at 255 characters, and calls the listener on the
// caller's own thread. The text is gone once OnLog returns.
void Session::Log(int32_t level, const char *format, ...) {
  if (!listener) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  listener->OnLog(text, level);
}

}  // namespace Quillwire
