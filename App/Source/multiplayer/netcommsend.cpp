// Sending, receiving and relaying records, and keeping a client's game clock on the host's.
#include <cmath>
#include <cstring>

#include "engine/vecmath.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "multiplayer/bandwidthmanager.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/message.h"
#include "records/packedstate.h"
#include "multiplayer/recordcheck.h"
#include "records/records.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The wire form of a record: its header, value word and payload, without the node word.
enum { RECORD_WIRE_MAX = RECORD_PAYLOAD_MAX + 8 };

// The control messages a client sends for itself; the rest of class 4 from a client is a race
// decision, which only the host makes.
bool IsClientControl(const PackedRecord &r) {
  if (r.GetClass() != RECORD_EVENT) return false;
  switch (r.GetType()) {
    case MSG_SYNC_REQUEST:
    case MSG_SERVER_OK:
    case MSG_CHAT:
    case MSG_FILE_CHECK:
    case MSG_VEHICLE_CLAIM:
    case MSG_DRIVER_CHANGE:
    case MSG_BEST_TIMES_REQUEST:
    case MSG_SERVER_OK_AGAIN:
    case MSG_IN_RACE_VIEW:
    case MSG_LEFT_RACE_VIEW:
      return true;
    default:
      return false;
  }
}

int32_t Word(const PackedRecord &r, int index) { return int32_t(ReadWord(r.payload + 4 * index)); }

}  // namespace

bool NetComm::SendRecord(const PackedRecord &record, int mode, int destination, int ttl) {
  NetSession &s = *session;
  if (!s.transport || !record.HasValidLength()) return false;
  const PackedRecord *out = &record;
  PackedRecord compressed;
  if (record.GetClass() == RECORD_STATE && record.GetType() == 0 && record.GetLength() == STATE_PAYLOAD_BYTES) {
    compressed = record;
    compressed.CompressVehicleState();
    out = &compressed;
  }
  Quillwire::DestList *dest = nullptr;
  if (destination != -1) {
    dest = s.transport->NewDestList();
    if (!dest) return false;
    dest->AddId(destination);
  }
  const bool link = out->GetDelivery() == DELIVERY_ALL;
  const int cls = mode == 1 ? 1 : mode == 2 ? 2 : 0;
  const int result = s.transport->Send(out, out->GetLength() + 8, dest, link, cls, ttl, mode == 2);
  if (dest) s.transport->FreeDestList(dest);
  return result == Quillwire::RESULT_OK;
}

void NetComm::Send() {
  NetSession &s = *session;
  if (s.state != NETSTATE_OFFLINE) {
    RelayOutgoing();
    UpdateClock(float(frameClocks.frameTime));
  }
  s.sessionStartRequested = false;
}

void NetComm::RelayOutgoing() {
  NetSession &s = *session;
  const int self = GetLocalSlot();
  const bool haveSelf = self < s.playerCount;
  const NetPlayer *own = haveSelf ? &s.players[self] : nullptr;
  const bool hosting = Hosting();
  outgoingRecords.Rewind();
  PackedRecord r;
  const bool throttling = hosting && playerFile.throttling.value;
  BandwidthManager &bandwidth = GetBandwidthManager();
  while (outgoingRecords.Pop(r)) {
    if (r.GetDelivery() == DELIVERY_LOCAL) continue;
    if (throttling) {
      bandwidth.Enqueue(r);
      // Records for every node also reach those the manager does not serve yet.
      if (r.GetDelivery() == DELIVERY_ALL)
        for (int i = 0; i < s.playerCount; ++i)
          if (i != self && s.playerNodes[i] != 0xFFFFFFFFu && !s.players[i].IsRelayTarget())
            SendRecord(r, 1, int(s.playerNodes[i]), 2000);
      continue;
    }
    for (int i = 0; i < s.playerCount; ++i) {
      if (i == self || s.playerNodes[i] == 0xFFFFFFFFu) continue;
      const NetPlayer &p = s.players[i];
      if (!hosting && !p.IsServer()) continue;  // a client sends only to the server
      if (r.GetDelivery() != DELIVERY_ALL && !p.IsRelayTarget()) continue;
      // A client speaks for the car it drives. A host keeps the owners of what it decides
      // about the other cars.
      if (!hosting && own && own->IsRelayTarget() && r.GetOwner() < FIELD_SLOT_COUNT)
        r.header = (r.header & ~255u) | own->slot;
      SendRecord(r, 1, int(s.playerNodes[i]), 2000);
    }
  }
  if (throttling) {
    for (int i = 0; i < s.playerCount; ++i) {
      const NetPlayer &p = s.players[i];
      if (i == self || s.playerNodes[i] == 0xFFFFFFFFu || !p.IsRelayTarget()) continue;
      const int slot = p.secondSlot < 17 && slots[p.secondSlot].GetControl() != CONTROL_NONE ? int(p.secondSlot)
                                                                                             : int(p.slot);
      bandwidth.Schedule(slot, s.playerNodes[i]);
      while (bandwidth.PopNext(r)) SendRecord(r, 1, int(s.playerNodes[i]), 500);
    }
  }
  if (s.transport) s.transport->Flush(0);
}

bool NetComm::CheckRecord(const PackedRecord &r, int byteCount) const {
  const int length = r.GetLength();
  if (length > RECORD_PAYLOAD_MAX || byteCount != length + 8) return false;
  const int cls = r.GetClass(), type = r.GetType();
  if (cls == RECORD_STATE && type == 0) return length == COMPRESSED_STATE_BYTES;
  if (cls != RECORD_EVENT) return true;
  switch (type) {
    case MSG_SESSION_SYNC: {
      if (length < 2) return false;
      const int n = r.payload[1];
      return n <= NET_SLOTS && length == 4 * n + 2;
    }
    case MSG_SERVER_VERIFY: {
      if (length < 68) return false;  // the slot and sixteen best laps
      const int32_t slot = Word(r, 0);
      return slot == -1 || (slot >= 0 && slot < NET_SLOTS);
    }
    case MSG_BOOT: return length >= 5;
    case MSG_FILE_KEYS:
    case MSG_LAG_REPORT: return length >= 2;
    case MSG_VEHICLE_CLAIM: return length <= CLAIM_NAME_CHARS;
    case MSG_DRIVER_CHANGE: return length >= 4;
    case MSG_PENALTIES: return length >= 1 && r.payload[0] < NET_SLOTS && r.payload[0] + 2 <= length;
    case MSG_BEST_TIMES: return length >= 132;
    case MSG_RACE_VIEW_COUNT: return length >= 4;
    default: return true;
  }
}

void NetComm::Receive() {
  NetSession &s = *session;
  if (s.state == NETSTATE_OFFLINE || !s.transport) return;
  s.transport->Flush(256);
  const bool hosting = Hosting();
  const bool throttling = hosting && playerFile.throttling.value;
  if (throttling) {
    // The nodes the manager serves this frame: drivers with a car and every other ready node.
    BandwidthManager &bandwidth = GetBandwidthManager();
    bandwidth.Update(s.mapNodes, s.mapCount);
    for (int i = 0; i < s.playerCount; ++i) {
      const NetPlayer &p = s.players[i];
      if (s.playerNodes[i] == 0xFFFFFFFFu) continue;
      const bool driving = p.kind == NETPLAYER_DRIVER && p.slot < NET_SLOTS && slots[p.slot].GetControl() != CONTROL_NONE;
      if (driving || p.IsRelayTarget()) bandwidth.AddPeer(s.playerNodes[i]);
    }
  }
  const double now = vidMan.GameClockNow();
  PackedRecord r;
  for (;;) {
    memset(static_cast<void *>(&r), 0, sizeof r);
    int32_t length = RECORD_WIRE_MAX, sender = -1;
    const int got = s.transport->Receive(&r, &length, &sender);
    if (got == Quillwire::RESULT_NOTHING) break;
    if (got != Quillwire::RESULT_OK) {
      TRACE(2, "Dropped a message from node %d: longer than any record", sender);
      continue;
    }
    s.sinceLastMessage = 0.0f;
    r.nodeId = uint32_t(sender);
    if (!CheckRecord(r, length)) {
      TRACE(2, "Dropped a malformed record from node %d (class %d type %d length %d, %d bytes)", sender,
            r.GetClass(), r.GetType(), r.GetLength(), length);
      continue;
    }
    if (hosting) {
      const int slot = s.SlotOfNode(uint32_t(sender));
      const int owner = slot >= 0 ? slot : FIELD_SLOT_COUNT;
      r.header = (r.header & ~255u) | uint32_t(owner);
      if (!IsClientControl(r) && !recordCheck.PassesFromClient(r, uint32_t(sender), slot)) continue;
    } else if (r.GetOwner() < FIELD_SLOT_COUNT) {
      r.nodeId = uint32_t(s.slotNode[r.GetOwner()]);
    }
    // A record sent after this frame's clock was stepped is not from the future: it is aged
    // against the game time at which it is read.
    s.lag.AddSample(r, now);
    if (receiveHook) receiveHook(r, receiveHookContext);
    DispatchMessage(r);
  }
  if (hosting) {
    if (throttling) {
      BandwidthManager &bandwidth = GetBandwidthManager();
      incomingRecords.Rewind();
      while (incomingRecords.Pop(r)) bandwidth.Enqueue(r);
      ForwardIncoming(true);
    } else {
      ForwardIncoming(false);
    }
  }
  CheckRemoteLag();
}

void NetComm::ForwardIncoming(bool unservedOnly) {
  NetSession &s = *session;
  const int self = GetLocalSlot();
  bool forwarded = false;
  PackedRecord r;
  for (int i = 0; i < s.playerCount; ++i) {
    const uint32_t node = s.playerNodes[i];
    if (i == self || node == 0xFFFFFFFFu) continue;
    const bool target = s.players[i].IsRelayTarget();
    // The bandwidth manager serves the relay targets of a throttling host.
    if (unservedOnly && target) continue;
    incomingRecords.Rewind();
    while (incomingRecords.Pop(r)) {
      // Never back to its builder; records for every node reach one that is not ready yet.
      if (r.nodeId == node || (!target && r.GetDelivery() != DELIVERY_ALL)) continue;
      forwarded |= SendRecord(r, 1, int(node), 1000);
    }
  }
  if (forwarded && playerFile.netLazyFlush.value == 0 && playerFile.netDataRate.value > 8) s.transport->Flush(0);
}

float NetComm::GetStateInterval(int slotIndex, float interval) const {
  float i = interval > 0.0f ? interval : session->stateInterval;
  if (slotIndex < 0 || slotIndex >= SLOT_COUNT) return i;
  const Slot &car = slots[slotIndex];
  const Vector3 &v = car.vehicle.velocity;
  const float mph = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 2.2369363f;
  if (mph < 25.0f) i *= 1.0f + 1.25f * (1.0f - 0.04f * mph);
  if (!(car.flags & SLOT_VISIBLE)) i *= 4.0f;
  if (i < 0.0f) i = 0.0f;
  if (i > 0.5f) i = 0.5f;
  return i;
}

// ---- The clock ----

void NetComm::UpdateClock(float dt) {
  NetSession &s = *session;
  if (!s.transport) return;
  if (Hosting()) {
    s.clockBroadcast += dt;
    if (s.clockBroadcast <= 5.0f) return;
    s.clockBroadcast = 0.0f;
    for (int i = 0; i < s.playerCount; ++i) {
      const NetPlayer &p = s.players[i];
      float lag;
      if (!p.IsReady() || p.IsServer() || !s.lag.GetLag(s.playerNodes[i], &lag, false)) continue;
      PackedRecord r;
      r.SetHeader(RECORD_EVENT, MSG_LAG_REPORT, 2, RECORD_NO_OWNER, float(frameClocks.gameClock), DELIVERY_NORMAL);
      const int16_t encoded = NetLag::EncodeReport(lag);
      memcpy(r.payload, &encoded, 2);
      SendRecord(r, 2, int(s.playerNodes[i]), -1);
    }
    return;
  }
  s.clockRequestCountdown -= dt;
  if (s.clockRequestCountdown < 0.0f) {
    if (!s.trackChangePending) s.transport->RequestHostClock();
    s.clockRequestCountdown = s.clockRequestPeriod;
  }
  double host;
  uint8_t *extra = nullptr;
  int32_t extraLength = 0;
  if (!s.transport->GetHostClock(&host, &extra, &extraLength) || !std::isfinite(host)) return;
  if (extra && extraLength >= 2) {
    const int kind = extra[0];
    const int localKind = game.sessionKind < 0 ? RECORD_KIND_NONE : game.sessionKind;
    if ((kind != localKind || extra[1] != 0) && kind < 7) {
      // The host has moved on to another session: this one follows it. The event goes on, so
      // the session restarts with the host's kind; ending it would leave the host's session
      // (and a game started from the command line would end there). Without front-end pages
      // ("skipoptions") there is no page to leave the race for: the car stays on track.
      s.sessionStartRequested = true;
      if (!options.inMenus && options.frontEndMode != 2) options.LeaveRace();
      game.SetSessionKind(kind);
      options.RequestRestart();
      s.clockRequestCountdown = 2.0f;
    }
  }
  const double d = host - frameClocks.gameClock;
  char text[96];
  if (std::fabs(d) > 1.0) {
    dynMan.SetClock(host);
    vidMan.SetGameTime(host);
    s.pendingCorrection = 0.0;
    SafeFormat(text, sizeof text, "%s", dictionary.Translate("Synchronizing game"));
    messageList.Add(text, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  } else if (std::fabs(d) > 0.5) {
    const double jump = d > 0.0 ? d - 0.5 : d + 0.5;
    vidMan.SetGameTime(d > 0.0 ? host - 0.5 : host + 0.5);
    s.pendingCorrection = d > 0.0 ? 0.5 : -0.5;
    SafeFormat(text, sizeof text, "%s (%d ms)", dictionary.Translate("Synchronizing game"),
               int(std::lround(jump * 1000.0)));
    messageList.Add(text, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  } else {
    s.pendingCorrection = d;
  }
}

double NetComm::SlewFrameTime(double frameTime) {
  double &c = session->pendingCorrection;
  if (c == 0.0) return frameTime;
  const double b = 0.01 * frameTime;
  if (std::fabs(c) > b) {
    const bool ahead = c > 0.0;
    c += ahead ? -b : b;
    return ahead ? frameTime + b : frameTime - b;
  }
  const double result = frameTime + c;
  c = 0.0;
  return result;
}

bool NetComm::OnHostClockQuery(int32_t sender, double *clock, uint8_t *extra, int32_t *extraLength) {
  // On the transport's thread: only the clock, the session kind and the notice bytes are read.
  *clock = frameClocks.gameClock;
  *extraLength = 2;
  extra[0] = uint8_t(game.sessionKind < 0 ? RECORD_KIND_NONE : game.sessionKind);
  extra[1] = 0;
  for (int slot = 0; slot < NET_SLOTS; ++slot) {
    if (session->nodeOfSlot[slot].load() != sender) continue;
    if (game.GetSessionChangeFlag(slot)) {
      extra[1] = 1;
      game.ClearSessionChangeFlag(slot);
    }
    break;
  }
  return true;
}

}  // namespace ktrn
