// The host's send-bandwidth manager: per client a send list within its share of the upstream.
#include "multiplayer/bandwidthmanager.h"

#include <cmath>
#include <cstring>

#include "multiplayer/keyedlist.h"
#include "multiplayer/statepair.h"
#include "records/packedstate.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

constexpr float kStep = 0.005f;        // the age unit: one simulation step
// The low seven bits of an age count steps up to 127, or 0.635 seconds; bit 7 is carried along
// unchanged.
constexpr uint8_t kAgeMask = 127;
constexpr float kStaleAhead = 5.0f;    // a stored state this far ahead of a record is stale

// The length is tested with the type because the payload is later read at fixed offsets.
bool IsFullState(const PackedRecord &r) {
  return r.GetClass() == RECORD_STATE && r.GetType() == 0 && r.GetLength() == STATE_PAYLOAD_BYTES;
}

bool IsReducedState(const PackedRecord &r) {
  return r.GetClass() == RECORD_STATE && r.GetType() == 7 && r.GetLength() == REDUCED_STATE_BYTES;
}

Vector3 StatePosition(const PackedRecord &r) {
  const uint8_t *p = r.payload + STATE_POSITION;
  return Vector3{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)};
}

// Stable-by-rule merge sort of a singly linked list with a precedence test: the left element
// goes first only when before(left, right).
template <class Node, class BeforeTest>
Node *MergeBy(Node *a, Node *b, const BeforeTest &before) {
  Node head{};
  Node *tail = &head;
  while (a && b) {
    if (before(a, b)) {
      tail->next = a;
      a = a->next;
    } else {
      tail->next = b;
      b = b->next;
    }
    tail = tail->next;
  }
  tail->next = a ? a : b;
  return head.next;
}

// Halves the list, sorts both parts and merges them: five nodes split into two and three. Lists of
// fewer than two nodes end the recursion.
template <class Node, class BeforeTest>
Node *SortBy(Node *list, const BeforeTest &before) {
  int count = 0;
  for (Node *n = list; n; n = n->next) ++count;
  if (count < 2) return list;
  Node *last = list;
  for (int i = 1; i < count / 2; ++i) last = last->next;
  Node *second = last->next;
  last->next = nullptr;
  return MergeBy(SortBy(list, before), SortBy(second, before), before);
}

}  // namespace

int ConnectionRate(int connectionType) {
  switch (connectionType) {
    case 1: return 2975;
    case 2: return 7200;
    case 3: return 28800;
    case 4: return 625000;
    default: return 1487;
  }
}

// ---- Peers ----

BandwidthPeer::BandwidthPeer(uint32_t id)
    : node(id), timer(0.0f), active(false), rate(0), carry(0), interval(0), entry{this, 0.0f, nullptr} {
  memset(static_cast<void *>(&state), 0, sizeof state);
  // The zeroed record would carry time 0, which a real state can have, so this mark tells that no
  // state has arrived.
  state.value = kNoPreviousTime;
}

bool BandwidthPeer::HasState() const { return state.value != kNoPreviousTime; }

void BandwidthPeer::SetRate(int bytesPerSecond) {
  rate = bytesPerSecond;
  int perSecond = 6;
  if (rate >= 625000)
    perSecond = 32;
  else if (rate >= 28800)
    perSecond = 20;
  else if (rate >= 7200)
    perSecond = 16;
  else if (rate >= 2975)
    perSecond = 10;
  // Steps of 5 ms between two states of one car: at 7200 bytes per second, 200 / 16 gives 12
  // steps, or 60 ms.
  interval = uint8_t(200 / perSecond);
}

bool BandwidthPeer::TakeState(const PackedRecord &r) {
  const bool full = IsFullState(r);
  if (!full && !IsReducedState(r)) return false;
  // A stored NaN time would fail both time comparisons below and so block later states of the same
  // session kind.
  if (!std::isfinite(r.value)) return false;
  if (HasState()) {
    const bool newer = r.value > state.value;
    const bool otherKind = r.GetSessionKind() != state.GetSessionKind();
    const bool staleStored = state.value - r.value > kStaleAhead;
    // With a stored time of 100, a record of the same kind at 99 is refused, while one at 94 is
    // taken because the stored time is more than 5 seconds ahead.
    if (!newer && !otherKind && !staleStored) return false;
  }
  const int owner = r.GetOwner();
  if (full) {
    state.CopyFrom(r);
  } else {
    // A reduced state moves the stored car (or builds one) and keeps its controls and wheels.
    if (!HasState()) memset(state.payload, 0, sizeof state.payload);
    ReducedState::Expand(r.payload, owner, r.value, state);
    // The stored record is marked as a full state even when a reduced one arrived, since Schedule
    // sends it as such and packs reduced states from it.
    state.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, owner, r.GetSessionKind(),
                                            DELIVERY_NORMAL);
    state.value = r.value;
  }
  state.nodeId = node;
  return true;
}

uint8_t BandwidthPeer::Age(uint32_t other) const {
  const auto at = ages.find(other);
  return at == ages.end() ? 0 : uint8_t(at->second & kAgeMask);
}

// ---- The manager ----

BandwidthManager::BandwidthManager()
    : connectionType(0),
      upstreamOverride(-1),
      secondRate(-1),
      frameTime(1.0f),
      scale(1.0f),
      stepRemainder(0.0f),
      activeCount(0),
      dropped(0),
      lastBudget(0),
      lastPeriod(0.0f),
      lastFrameBytes(0),
      lastQuota(-1),
      sendCursor(0) {
  for (int32_t &n : nearestNodes) n = -1;
  updateClock.Init(1);
  Reserve();
}

BandwidthManager::~BandwidthManager() {
  for (auto &p : peers) delete p.second;
}

// sendList holds pointers into urgent, normal and reduced, so these must not grow and move their
// records while a list is in use. The fill limits elsewhere match the capacities set here.
void BandwidthManager::Reserve() {
  urgent.reserve(BANDWIDTH_QUEUE_RECORDS);
  normal.reserve(BANDWIDTH_QUEUE_RECORDS);
  others.reserve(BANDWIDTH_QUEUE_RECORDS);
  reduced.reserve(BANDWIDTH_NODES);
  sendList.reserve(2 * BANDWIDTH_QUEUE_RECORDS + BANDWIDTH_NODES);
}

// Starts a session with no peers or records. The rates given to SetRates survive, and frameTime
// stays 0 until the first Advance, so a schedule before it has no frame budget.
void BandwidthManager::Reset(int hostConnectionType) {
  connectionType = hostConnectionType;
  updateClock.Reset();
  scale = 1.0f;
  stepRemainder = 0.0f;
  frameTime = 0.0f;
  urgent.clear();
  normal.clear();
  for (auto &p : peers) delete p.second;
  peers.clear();
  others.clear();
  reduced.clear();
  sendList.clear();
  sendCursor = 0;
  activeCount = 0;
  dropped = 0;
  for (int32_t &n : nearestNodes) n = -1;
}

void BandwidthManager::SetRates(int upstreamKbit, int secondKbit) {
  // Kilobits become bytes, 256 giving 32000; the 64-bit product keeps a large value from
  // overflowing. Zero or less leaves the earlier setting.
  if (upstreamKbit > 0) upstreamOverride = int(int64_t(upstreamKbit) * 1000 / 8);
  if (secondKbit > 0) secondRate = int(int64_t(secondKbit) * 1000 / 8);
}

void BandwidthManager::Update(const uint32_t *sessionNodes, int count) {
  Advance(sessionNodes, count, updateClock.Lap());
}

// Opens a frame and must come before the frame's AddPeer, Enqueue and Schedule calls. It empties
// the queues that the last send list points into, so that list must be used up by then.
void BandwidthManager::Advance(const uint32_t *sessionNodes, int count, double elapsed) {
  float x = std::isfinite(elapsed) ? float(elapsed) : 1.0f;
  if (x < 0.001f) x = 0.001f;
  if (x > 1.0f) x = 1.0f;
  // Whole steps are counted and the rest is kept: 12 ms gives 2 steps and leaves 2 ms for the next
  // frame. Without the rest, frames shorter than 5 ms would never age anything.
  const float span = x + stepRemainder;
  const int n = int(span * 200.0f);
  for (auto &p : peers) {
    for (auto &q : peers) {
      if (q.first == p.first) continue;
      // A pair seen for the first time gets an entry with age 0 here. Ages stop at 127, well above
      // the longest interval of 33 steps, so a long wait still counts as due.
      uint8_t &age = p.second->ages[q.first];
      int next = (age & kAgeMask) + n;
      if (next > kAgeMask) next = kAgeMask;
      age = uint8_t((age & 128) | next);
    }
  }
  stepRemainder = span - float(n) * kStep;
  if (stepRemainder < 0.0f) stepRemainder = 0.0f;
  frameTime = x;
  urgent.clear();
  normal.clear();
  // Peers stay stored but must be added again each frame to count as active.
  for (auto &p : peers) p.second->active = false;
  // A node that left the session loses its peer, one per update.
  for (auto at = peers.begin(); at != peers.end(); ++at) {
    bool present = false;
    for (int i = 0; i < count && !present; ++i) present = sessionNodes[i] == at->first;
    if (!present) {
      RemovePeer(at);
      // The erase has made the iterator invalid, so the loop must not go on.
      break;
    }
  }
  activeCount = 0;
}

void BandwidthManager::RemovePeer(std::map<uint32_t, BandwidthPeer *>::iterator at) {
  const uint32_t gone = at->first;
  delete at->second;
  peers.erase(at);
  // The other peers forget the node too, so if it returns its ages start again from 0.
  for (auto &p : peers) p.second->ages.erase(gone);
}

void BandwidthManager::AddPeer(uint32_t node) {
  BandwidthPeer *&p = peers[node];
  if (!p) p = new BandwidthPeer(node);
  p->active = true;
  // Call this once per node and frame: a repeated call would count the node twice and shrink the
  // share of upstream each client gets.
  activeCount++;
}

void BandwidthManager::SetPeerConnection(uint32_t node, int type) {
  BandwidthPeer *p = FindPeer(node);
  if (p) p->SetRate(ConnectionRate(type));
}

BandwidthPeer *BandwidthManager::FindPeer(uint32_t node) const {
  const auto at = peers.find(node);
  return at == peers.end() ? nullptr : at->second;
}

void BandwidthManager::Enqueue(const PackedRecord &r) {
  if (!r.HasValidLength()) return;
  if (r.GetClass() == RECORD_STATE && (r.GetType() == 0 || r.GetType() == 7)) {
    // Car states are not queued: they update the sender's peer, and Schedule decides who gets
    // them. A state from a node without a peer is dropped, so AddPeer comes first.
    BandwidthPeer *p = FindPeer(r.nodeId);
    if (p) p->TakeState(r);
    return;
  }
  const int delivery = r.GetDelivery();
  std::vector<PackedRecord> &queue =
      (delivery == DELIVERY_UNUSED || delivery == DELIVERY_ALL || r.GetClass() != RECORD_STATE) ? urgent : normal;
  // The limit equals the reserved capacity, so the vector does not reallocate.
  if (queue.size() >= BANDWIDTH_QUEUE_RECORDS) {
    dropped++;
    return;
  }
  queue.emplace_back();
  queue.back().CopyFrom(r);
}

bool BandwidthManager::Before(const PackedRecord &a, const PackedRecord &b) const {
  if (a.GetClass() == RECORD_EVENT && (a.GetType() == 0 || a.GetType() == 1)) return true;
  const bool aSlot = a.GetOwner() != RECORD_NO_OWNER, bSlot = b.GetOwner() != RECORD_NO_OWNER;
  if (!aSlot && bSlot) return true;
  if (aSlot && !bSlot) return false;
  for (int i = 0; i < BANDWIDTH_NODES; ++i) {
    if (nearestNodes[i] == int32_t(a.nodeId)) return false;
    if (nearestNodes[i] == int32_t(b.nodeId)) return true;
  }
  return true;
}

// Builds the send list for one client, which PopNext then hands out. The slot gives the place
// distances are measured from, the node the client's rate, timer and ages.
void BandwidthManager::Schedule(int slot, uint32_t node) {
  sendList.clear();
  sendCursor = 0;
  reduced.clear();
  lastQuota = -1;
  BandwidthPeer *x = FindPeer(node);

  int64_t b = upstreamOverride >= 1 ? upstreamOverride : ConnectionRate(connectionType);
  // The upstream is split among the active peers but one, then capped by the client's own rate.
  // With 28800 and five active peers the share is 7200; a client rated 2975 gets 2975. A rate
  // still unknown is 0 and leaves no budget.
  b /= activeCount > 1 ? activeCount - 1 : 1;
  if (!x)
    b = 0;
  else if (x->rate < b)
    b = x->rate;
  const int budget = int(b);
  // Bytes for this frame: a budget of 7200 over 20 ms at scale 1 gives 144.
  int f = int(scale * frameTime * float(budget));
  lastBudget = budget;
  lastFrameBytes = f;
  if (x) {
    f += x->carry;
    x->carry = 0;
  }

  for (const PackedRecord &r : urgent) {
    // A client is not sent its own records back. The urgent ones go out whatever the budget, even
    // to a node without a peer; they may push f below zero, which holds back everything else this
    // frame.
    if (r.nodeId == node) continue;
    sendList.push_back(&r);
    f -= r.GetLength() + 8;
  }

  float p;
  if (budget <= 1487)
    p = 1.0f / 6.0f;
  else if (budget <= 2975)
    p = 1.0f / 8.0f;
  else if (budget <= 7200)
    p = 1.0f / 12.0f;
  else if (budget <= 28800)
    p = 1.0f / 16.0f;
  else
    p = 1.0f / 64.0f;
  lastPeriod = p;
  if (!x) return;

  x->timer += frameTime;
  if (x->timer >= p && f > 0) {
    x->timer -= p;
    if (x->timer < 0.0f) x->timer = 0.0f;
    // After a long wait at most one more send is left due, so the client does not get a burst of
    // overdue ones.
    if (x->timer > p) x->timer = p;
    // With fewer than 48 bytes left neither states nor normal records go out, and the bytes are
    // carried over below.
    const int m = f / BANDWIDTH_FULL_STATE_COST;
    if (m > 0) {
      // The candidates, nearest first.
      Vector3 here{0.0f, 0.0f, 0.0f};
      if (slot >= 0 && slot < SLOT_COUNT) here = slots[slot].vehicle.position;
      DistanceEntry *candidates = nullptr, **tail = &candidates;
      for (auto &entry : peers) {
        BandwidthPeer *q = entry.second;
        if (q == x || !q->active || !q->HasState()) continue;
        const Vector3 at = StatePosition(q->state);
        const float dx = at.x - here.x, dy = at.y - here.y, dz = at.z - here.z;
        q->entry.distance = dx * dx + dy * dy + dz * dz;
        // The list is threaded through the entries inside the peers, so it needs no allocation but
        // serves only one schedule at a time.
        q->entry.next = nullptr;
        *tail = &q->entry;
        tail = &q->entry.next;
      }
      candidates = SortListByKey(candidates, [](const DistanceEntry *e) { return e->distance; });
      int k = 0;
      // The table must be filled before the sort below, since Before reads it.
      for (const DistanceEntry *e = candidates; e && k < BANDWIDTH_NODES; e = e->next) nearestNodes[k++] = int32_t(e->peer->node);
      for (; k < BANDWIDTH_NODES; ++k) nearestNodes[k] = -1;

      // The other records in their order.
      others.clear();
      for (const PackedRecord &r : normal)
        if (r.nodeId != node) others.push_back(OrderNode{&r, nullptr});
      OrderNode *list = nullptr;
      // The nodes are linked only once others is complete, because the links point into the
      // vector. Going backwards leaves the list in arrival order.
      for (size_t i = others.size(); i-- > 0;) {
        others[i].next = list;
        list = &others[i];
      }
      list = SortBy(list, [this](const OrderNode *a, const OrderNode *b) { return Before(*a->record, *b->record); });

      // About half of what fits goes as full states and later ones are reduced: room for five
      // gives two full ones, room for one gives one.
      int q = m > 1 ? m / 2 : m;
      lastQuota = q;
      const DistanceEntry *walk = candidates;
      while (f > 0 && (walk || list)) {
        // Finds the next car that is due and sends it, then leaves, so each round sends at most
        // one state and one other record. Cars passed over are not tried again in this schedule.
        while (walk) {
          BandwidthPeer *peer = walk->peer;
          walk = walk->next;
          if (!peer->active) continue;
          const auto age = peer->ages.find(node);
          // The age is kept with the car's peer under the client's node, while the interval is the
          // client's own.
          if (age == peer->ages.end() || (age->second & kAgeMask) < x->interval) continue;
          age->second = uint8_t(age->second & 128);  // this client's copy of the car is new again
          if (peer == x) break;
          if (q > 0) {
            q--;
            sendList.push_back(&peer->state);
            f -= BANDWIDTH_FULL_STATE_COST;
          } else if (reduced.size() < reduced.capacity()) {
            reduced.emplace_back();
            PackedRecord &r = reduced.back();
            memset(static_cast<void *>(&r), 0, sizeof r);
            r.header = PackedRecord::MakeHeader(RECORD_STATE, 7, REDUCED_STATE_BYTES, peer->state.GetOwner(),
                                                peer->state.GetSessionKind(), DELIVERY_NORMAL);
            r.value = peer->state.value;
            r.nodeId = peer->node;
            ReducedState::Pack(peer->state.payload, r.payload);
            sendList.push_back(&r);
            f -= REDUCED_STATE_BYTES + 8;
          }
          break;
        }
        if (f > 0 && list) {
          sendList.push_back(list->record);
          // The budget is tested before a record and not against its size, so the last one may
          // overshoot it.
          f -= list->record->GetLength() + 8;
          list = list->next;
        }
      }
    }
  }
  if (f > 0) {
    // Unused bytes add up over the frames, but to no more than one period's worth: 7200 at a
    // twelfth of a second allows 600.
    float carry = float(budget) * p;
    if (carry < 0.0f) carry = 0.0f;
    if (carry > float(f)) carry = float(f);
    x->carry = uint16_t(carry > 65535.0f ? 65535 : int(carry));
  }
}

// Copies the record out, because the list only points at records held by the queues and peers.
bool BandwidthManager::PopNext(PackedRecord &out) {
  if (sendCursor >= sendList.size()) return false;
  out.CopyFrom(*sendList[sendCursor++]);
  return true;
}

BandwidthManager &GetBandwidthManager() {
  static BandwidthManager manager;
  return manager;
}

}  // namespace ktrn
