/*
 * Implements the public calls as a thin layer over a Session, which each Instance owns. Create
 * starts a Winsock transport, wraps it in an Instance and registers that in Instances; Destroy
 * accepts only handles found in that list. Most other methods forward straight to the session.
 * Send does more: it chooses between writing small payloads directly into bundles and building a
 * Message.
 */
#include "net/quillwire.h"

#include <cstring>

#include "net/netsys_posix.h"
#include "net/winsock.h"

namespace Quillwire {

PtrDList Instances(PtrDelete<Instance>);

Settings::Settings()
    : type(1), listener(nullptr), basePort(3397), flushThreshold(472), system(nullptr), bindAddress(0), manualIo(0) {
  memset(name, 0, sizeof name);
}

Instance::Instance(Session *session_) : session(session_) {}

Instance::~Instance() { delete session; }

namespace {

// The cast holds because Create builds each session as a Winsock; an Instance made around another
// Session type would break it.
Winsock *Transport(Instance *instance) { return static_cast<Winsock *>(instance->session); }

}  // namespace

// The settings arrive by value, so ending the name and filling in a default system do not touch
// the caller's copy.
int Create(Settings settings, Instance **out) {
  if (out) *out = nullptr;
  if (!out || settings.type > 1 || !settings.listener) return RESULT_FAILED;
  settings.name[sizeof settings.name - 1] = 0;
  bool owns = false;
  if (!settings.system) {
    settings.system = new PosixNetSys;
    owns = true;
  }
  // The flag tells the transport whether the system layer was made here or supplied by the caller.
  Winsock *transport = new Winsock(settings, owns);
  if (transport->Start() != 0) {
    delete transport;  // built but not started: the caller gets no handle
    return RESULT_FAILED;
  }
  Instance *instance = new Instance(transport);
  // During this callback the instance is not yet registered and the caller's handle is still null.
  settings.listener->OnCreated();
  Instances.Append(instance, true);
  *out = instance;
  return RESULT_OK;
}

bool CreateInstance(const Settings *settings, Instance **out) {
  if (out) *out = nullptr;
  if (!settings) return false;
  return Create(*settings, out) == RESULT_OK;
}

bool Destroy(Instance **instance) {
  if (!instance || !*instance) return false;
  bool registered = false;
  // The handle is only compared with the list entries, not dereferenced, so one that is already
  // gone is refused here.
  for (PtrDListNode *n = Instances.head; n; n = n->next)
    if (n->item == *instance) registered = true;
  if (!registered) return false;
  // The listener hears of it while the instance and its session still exist.
  if ((*instance)->session->listener) (*instance)->session->listener->OnDestroyed();
  Instances.Remove(*instance, true);
  *instance = nullptr;
  return true;
}

void DestroyAll() { Instances.Clear(); }

// A nonzero result from the session is passed on as it is, with the password and game id already
// replaced. Nothing here opens the joins again; the caller does that with SetAcceptingJoins once
// it is ready.
int Instance::Host(GameId id, const NodeInfo *local, const char *password, int32_t *port) {
  // Joins stay shut, and the password is in place, before the first request can arrive.
  session->acceptingJoins = false;
  session->SetPassword(password);
  session->gameId.Copy(id);
  const char *name = local ? local->name : "";
  // Flag byte 3 carries the maximum node count; without a descriptor the session gets 0 and an
  // empty name.
  const uint8_t limit = local ? local->flags[3] : 0;
  const int result = session->Host(name, limit, port);
  if (result != 0) return result;
  if (local) session->SetSessionInfo(local);
  return RESULT_OK;
}

void Instance::SetAcceptingJoins(uint8_t flag) { session->acceptingJoins = flag != 0; }

int Instance::Join(const char *address, const char *password) { return session->Join(address, password); }

void Instance::SetPassword(const char *text) { session->SetPassword(text); }

int Instance::TakeNotice(char *text) { return session->TakeNotice(text); }

int Instance::TakeJoinRefusal(char *address) { return session->TakeJoinRefusal(address); }

// The local data is dropped along with the session, so a later Host or Join must be preceded by a
// new SetLocalData.
int Instance::Leave() {
  session->Leave();
  session->SetLocalData(nullptr, 0);
  return 1;
}

int Instance::GetState() { return session->state; }

int32_t Instance::GetLocalNodeId() { return session->localNodeId; }

uint8_t Instance::GetLocalSlot() { return session->GetLocalSlot(); }

int Instance::SetLocalData(const void *data, int32_t length) {
  return session->SetLocalData(data, length) ? RESULT_OK : RESULT_FAILED;
}

int Instance::GetLocalData(void *buffer, int32_t capacity, int32_t *length) {
  return session->GetLocalData(buffer, capacity, length) ? RESULT_OK : RESULT_FAILED;
}

int Instance::EnumerateNodes() { return Transport(this)->EnumerateNodes(); }

DestList *Instance::NewDestList() { return session->NewDestList(); }

void Instance::FreeDestList(DestList *list) { session->FreeDestList(list); }

// Link, immediate and larger payloads need a Message. A null dest means all nodes on that path.
int Instance::Send(const void *payload, int32_t length, DestList *dest, bool link, int cls, int ttl, bool immediate) {
  if (length > MAX_PAYLOAD || length < 0 || (length > 0 && !payload)) return RESULT_FAILED;
  if (!immediate && !link && length < BUNDLE_PAYLOAD_LIMIT) {
    // The common case, a small datagram: straight into the bundles of its nodes.
    uint8_t header[HEADER_BYTES];
    PackHeader(1, 0, 0, cls & 3, ttl, header);
    // A negative ttl becomes 65535; others keep their low 16 bits, so 70000 would become 4464.
    session->RouteEntry(header, ttl < 0 ? 65535 : ttl & 0xFFFF, static_cast<const uint8_t *>(payload), length, dest);
    return RESULT_OK;
  }
  Message *m = session->NewMessage();
  if (!m) return RESULT_NO_MESSAGE;
  m->SetHeader(1, 0, link ? 1 : 0, cls & 3, ttl);
  // Until it is queued or routed the message belongs to this call, so a failed copy has to give it
  // back.
  if (!m->SetPayload(payload, length) || (dest && !m->dest->CopyFrom(*dest))) {
    session->FreeMessage(m);
    return RESULT_NO_MESSAGE;
  }
  if (!dest) m->dest->all = true;
  // Immediate messages are queued directly instead of passing through Route.
  if (immediate)
    session->Enqueue(m);
  else
    session->Route(m);
  return RESULT_OK;
}

int Instance::Flush(int32_t minimum) {
  session->FlushBundles(minimum);
  // Wakes the I/O loop so that flushed bundles need not wait for its timeout to run out.
  session->sys->Wake();
  return RESULT_OK;
}

int32_t Instance::GetSendBacklog(int32_t nodeId) { return Transport(this)->GetSendBacklog(nodeId); }

bool Instance::IsQuiet() { return session->Quiet(); }

int32_t Instance::GetNodePing(int32_t nodeId) { return Transport(this)->GetNodePing(nodeId); }

// Returns the upper bound, not the threshold now in force; larger requests are cut down to that
// bound.
int Instance::SetFlushThreshold(int32_t bytes) {
  session->flushThreshold = bytes < BUNDLE_BYTES ? bytes : BUNDLE_BYTES;
  return BUNDLE_BYTES;
}

int Instance::Receive(void *buffer, int32_t *length, int32_t *sender) { return session->Receive(buffer, length, sender); }

NodeInfo *Instance::NewNodeInfo() { return session->NewNodeInfo(); }

void Instance::FreeNodeInfo(NodeInfo *info) { session->FreeNodeInfo(info); }

int Instance::SetSessionInfo(const NodeInfo *info) {
  if (info) session->SetSessionInfo(info);
  return RESULT_OK;
}

int Instance::GetSessionInfo(NodeInfo *info) {
  if (info) session->GetSessionInfo(info);
  return RESULT_OK;
}

int Instance::RequestHostClock() { return session->RequestHostClock(); }

bool Instance::GetHostClock(double *clock, uint8_t **extra, int32_t *extraLength) {
  return session->GetHostClock(clock, extra, extraLength);
}

bool Instance::Suspend() { return session->Suspend(); }

bool Instance::Resume() { return session->Resume(); }

bool Instance::PollIo() { return session->IoRound(); }

// Either pointer may be null. The two counters are loaded separately, so they need not belong to
// the same moment.
void Instance::GetTraffic(uint64_t *sent, uint64_t *received) {
  if (sent) *sent = session->bytesSent.load(std::memory_order_relaxed);
  if (received) *received = session->bytesReceived.load(std::memory_order_relaxed);
}

}  // namespace Quillwire
