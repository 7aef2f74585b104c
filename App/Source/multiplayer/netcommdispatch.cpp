// The message dispatcher: the session's own control messages are acted on here; everything
// else goes on to incomingRecords, to be applied like any other record.
#include <cmath>
#include <cstring>

#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

float Now() { return float(frameClocks.gameClock); }

// A control message of the session: class 4, for every node, with its length.
void Control(PackedRecord &r, int type, int length, int owner) {
  // The whole payload is wiped, so nothing from earlier use of the record is sent. Handlers that
  // answer in the record they received must read the sender and the contents they need before
  // calling this.
  memset(r.payload, 0, sizeof r.payload);
  r.SetHeader(RECORD_EVENT, type, length, owner, Now(), DELIVERY_ALL);
}

// Changes the header alone: payload, time and session kind stay. HandleServerOk uses it to turn a
// prepared verify answer into a wait answer.
void SetType(PackedRecord &r, int type, int length, int owner) {
  r.header = PackedRecord::MakeHeader(RECORD_EVENT, type, length, owner, r.GetSessionKind(), DELIVERY_ALL);
}

// The index counts words of four bytes, so index 2 reads bytes 8 to 11. There is no range check
// here; the caller keeps the index inside the payload.
int32_t Word(const PackedRecord &r, int index) { return int32_t(ReadWord(r.payload + 4 * index)); }

void PutFloat(PackedRecord &r, int index, float value) { WriteFloat(r.payload + 4 * index, value); }

bool InUse(int slot) { return slots[slot].GetControl() != CONTROL_NONE; }

// Returns an English dictionary key, which HandleBoot translates. Unlisted reasons, such as a
// generic boot, get the general text.
const char *BootText(int reason) {
  switch (reason) {
    case BOOT_DUPLICATE_CAR: return "Booted.  Duplicate car";
    case BOOT_VOTED_OFF: return "You have been voted off";
    case BOOT_NOT_READY: return "Server not ready";
    case BOOT_CAR_NOT_PRESENT: return "Car not present on server.";
    case BOOT_CHEAT: return "Booted as possible cheat";
    default: return "You have been booted";
  }
}

// A car file name a peer may name: a bare file name, no folder and no way out of one.
bool IsBareFileName(const char *name) {
  if (!name[0] || strstr(name, "..")) return false;
  for (const char *c = name; *c; ++c)
    if (IsPathSeparator(*c) || *c == ':') return false;
  return true;
}

// Whether the host has the car a player names (by the file name of its ".car" file).
bool IsVehicleInstalled(const char *fileName) {
  if (!IsBareFileName(fileName)) return false;
  for (int i = 0; i < vehicleDatabase.count; ++i) {
    const VehicleEntry *e = vehicleDatabase.GetEntry(i);
    // The database keeps paths, so just the file name part is compared, without regard to case.
    if (e && !CompareNoCase(GetFileNamePart(e->path.Get()), fileName)) return true;
  }
  return false;
}

}  // namespace

// Tries the wait message first and falls back to the message list when ShowWaitMessage reports
// false.
void NetComm::ShowNotice(const char *key) {
  const char *text = dictionary.Translate(key);
  if (!options.ShowWaitMessage(text, 1000)) messageList.Add(text, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

// Copies the record into incomingRecords and returns whether it was accepted. Records not marked
// DELIVERY_ALL are dropped during a track change or when they belong to another session, so late
// data cannot reach the new one.
bool NetComm::QueueRecord(const PackedRecord &record) {
  // Session kinds are compared by their low three bits, as in 10 & 7 = 2; a negative kind means no
  // session and has its own value.
  const int kind = game.sessionKind < 0 ? RECORD_KIND_NONE : (game.sessionKind & 7);
  const bool sessionBound = !session->trackChangePending && record.GetSessionKind() == kind;
  if (record.GetDelivery() != DELIVERY_ALL && !sessionBound) return false;
  incomingRecords.Alloc()->CopyFrom(record);
  return true;
}

// False as well for a node without a player record, so an unknown sender is not accepted as the
// host.
bool NetComm::FromServerNode(uint32_t node) const {
  NetPlayer sender;
  return GetPlayerRecord(node, sender, nullptr) && sender.IsServer();
}

// Returns true when the record was queued, false when it was handled here or dropped. Vehicle
// states update their slot and go on, other non-event classes go straight on, and events are
// sorted by type. Some handlers build their answer in r itself, so the caller should not read it
// as the original message afterwards.
bool NetComm::DispatchMessage(PackedRecord &r) {
  NetSession &s = *session;
  const int cls = r.GetClass(), type = r.GetType(), owner = r.GetOwner();
  const bool hosting = Hosting();
  const bool joined = s.state == NETSTATE_JOINED;
  if (cls == RECORD_STATE) {
    if (type == 0) {
      // Expanded before queueing, so whoever applies the record gets the full form. The length is
      // what tells the compressed form apart.
      if (r.GetLength() == COMPRESSED_STATE_BYTES) r.ExpandVehicleState();
      if (owner < SLOT_COUNT) {
        Slot &car = slots[owner];
        car.lastStateTime = r.value;
        // A state for a remote car is the sign that its driver is sending, so the car is switched
        // on and shown here. Cars under other control are left alone.
        if (car.GetControl() == CONTROL_REMOTE) {
          car.SetActive(true);
          car.SetVisible(true);
        }
      } else {
        TRACE(2, "received compressed ziploc from unknown or invalid owner");
      }
    } else if (type == 7 && owner < SLOT_COUNT) {
      slots[owner].lastStateTime = r.value;
    }
    return QueueRecord(r);
  }
  if (cls != RECORD_EVENT) return QueueRecord(r);

  switch (type) {
    case MSG_SYNC_REQUEST:
      if (hosting) SendSessionSync(int(r.nodeId));
      return false;
    case 1:
      return false;
    case MSG_SESSION_SYNC:
      if (!joined) return false;
      s.gridKind = r.payload[0];
      s.gridCount = r.payload[1];
      // Places beyond the received count read as -1 and do not keep entries of the previous grid.
      for (int k = 0; k < NET_SLOTS; ++k) s.gridOrder[k] = -1;
      for (int k = 0; k < s.gridCount; ++k) s.gridOrder[k] = int32_t(ReadWord(r.payload + 2 + 4 * k));
      MarkSuspended();
      s.clockRequestCountdown = 1.5f;
      // A sync that answers this node's own request is taken over quietly. One that comes unasked
      // means the host has moved on, so the player is told.
      if (s.syncRequested)
        s.syncRequested = false;
      else
        ShowNotice("Next Session");
      s.sessionNoticeTimer = 5.0f;
      return false;
    case MSG_SERVER_OK:
    case MSG_SERVER_OK_AGAIN:
      if (hosting) HandleServerOk(r);
      return false;
    case MSG_SERVER_VERIFY:
      if (hosting) return false;
      TRACE(2, "Received server verify, setting self as ready...");
      // Word 0 holds the slot given by the host and the best laps follow from word 1, in the
      // layout HandleServerOk writes.
      for (int k = 0; k < NET_SLOTS; ++k) slots[k].scoring.bestLap = ReadFloat(r.payload + 4 * (k + 1));
      SetSelfAsReady(Word(r, 0));
      SendBestTimesRequest();
      return false;
    case MSG_NEXT_TRACK:
      // A repeated message is ignored while the change is pending, so the countdown and the notice
      // are not started again.
      if (hosting || s.trackChangePending) return false;
      s.descPollCountdown = 12.5f;
      // From here QueueRecord refuses records that are bound to the session.
      s.trackChangePending = true;
      ShowNotice("Next Track");
      return false;
    case MSG_CHAT:
      // True when the line was taken: empty, or a dedicated server's command.
      if (HandleChat(r)) return false;
      // A chat line that was shown locally is queued as well; HandleChat returning true is what
      // stops it.
      return QueueRecord(r);
    case MSG_BOOT:
      if (!hosting) HandleBoot(r);
      return false;
    case MSG_FILE_KEYS:
      if (hosting) return false;
      // The keys of the data-file comparison; the answer names the car by its path.
      s.fileCheckKeys[0] = r.payload[0];
      s.fileCheckKeys[1] = r.payload[1];
      s.fileCheckKeysKnown = true;
      // The check can go out now that the keys are known. JoinSession clears the known flag, so
      // keys of an earlier host are not used for the next one.
      SendFileCheck(true);
      return false;
    case MSG_FILE_CHECK:
      if (hosting) VerifyFileCheck(r);
      return false;
    case MSG_CLOSE_TRACK:
    case MSG_OPEN_TRACK:
      return QueueRecord(r);
    case MSG_SESSION_END:
      // Race control ends the race here as soon as the phase allows it.
      // Only the host's word counts: a client cannot end the race of the others.
      if (!hosting && joined && options.endRequest == END_REQUEST_NONE && FromServerNode(r.nodeId)) {
        options.endRequest = END_REQUEST_PENDING;
        TRACE(2, "The host ended the session");
      }
      return false;
    case MSG_VEHICLE_CLAIM:
      if (hosting) HandleVehicleClaim(r);
      return false;
    case MSG_CLAIM_ACCEPTED:
    case MSG_CLAIM_REFUSED:
      // 2 stands for accepted and 3 for refused.
      if (!hosting) s.claimResult = type == MSG_CLAIM_ACCEPTED ? 2 : 3;
      return false;
    case MSG_LAG_REPORT:
      if (!hosting) HandleLagReport(r);
      return false;
    case MSG_DRIVER_CHANGE: {
      // The player index is split over two bytes, low byte first, as ChangeDriver writes it: 44
      // and 1 give 44 + 256 = 300.
      const int player = int(r.payload[2] | (r.payload[3] << 8));
      // Both numbers come from the network and are used as array indexes below, so a record
      // outside either range is dropped first.
      if (owner >= FIELD_SLOT_COUNT || player >= s.playerCount) {
        TRACE(2, "Dropped a driver change for slot %d, player %d of %d", owner, player, s.playerCount);
        return false;
      }
      const int self = GetLocalSlot();
      // This node is the one to take the wheel. State 1 in its player record tells the others so,
      // and HandOverCar continues from that state.
      if (player == self) {
        NetPlayer local;
        if (GetLocalPlayer(local)) {
          local.state = 1;
          SetLocalPlayer(local);
        }
        return false;
      }
      // The slot belongs to the new driver's node from now on, so the host must look it up under
      // that node.
      if (hosting) s.nodeOfSlot[owner] = int(s.playerNodes[player]);
      return QueueRecord(r);
    }
    case MSG_PENALTIES: {
      if (hosting) return false;
      const int highest = r.payload[0];
      TRACE(2, "Received server penalty sync...maximium slot:%d", highest);
      // Cleared for all slots first, so a car the message does not cover loses an old penalty.
      for (int k = 0; k < SLOT_COUNT; ++k) slots[k].vehicle.SetWeightPenalty(0.0f);
      for (int k = 0; k <= highest; ++k) slots[k].vehicle.SetWeightPenalty(float(int8_t(r.payload[1 + k])));
      return false;
    }
    case MSG_BEST_TIMES_REQUEST: {
      if (!hosting) return false;
      // Saved before Control reuses the record for the answer.
      const uint32_t sender = r.nodeId;
      // 132 bytes are 33 words: one unused, then best laps from word 1 and the second times from
      // word 17. That leaves room for 16 slots in each group; more would run into each other.
      Control(r, MSG_BEST_TIMES, 132, RECORD_NO_OWNER);
      for (int k = 0; k < NET_SLOTS; ++k) {
        // -1 marks a slot without a car, so its leftover times are not sent as real ones.
        PutFloat(r, 1 + k, InUse(k) ? slots[k].scoring.bestLap : -1.0f);
        PutFloat(r, 17 + k, InUse(k) ? slots[k].scoring.bestLapTime2 : -1.0f);
      }
      SendRecord(r, 2, int(sender), -1);
      return false;
    }
    case MSG_BEST_TIMES:
      if (hosting) return false;
      TRACE(2, "Received Best Times...");
      for (int k = 0; k < NET_SLOTS; ++k) {
        slots[k].scoring.bestLap = ReadFloat(r.payload + 4 * (1 + k));
        slots[k].scoring.bestLapTime2 = ReadFloat(r.payload + 4 * (17 + k));
      }
      return false;
    case MSG_WAIT_FOR_SERVER:
      if (hosting) return false;
      ShowNotice("Waiting for server...");
      // The request goes again after two seconds; the frames run on meanwhile.
      s.serverOkRetry = 2.0f;
      return false;
    case MSG_IN_RACE_VIEW:
    case MSG_LEFT_RACE_VIEW:
      if (hosting) HandleRaceView(r, type == MSG_IN_RACE_VIEW);
      return false;
    case MSG_RACE_VIEW_COUNT:
      if (!hosting) steward.raceViewCount = Word(r, 0);
      return false;
    default:
      return QueueRecord(r);
  }
}

// A client asks for its slot (type 3, or type 54 after a "waiting for server").
void NetComm::HandleServerOk(PackedRecord &r) {
  NetSession &s = *session;
  // Sender and request type are read first, because Control below overwrites the record with the
  // answer.
  const uint32_t sender = r.nodeId;
  const bool again = r.GetType() == MSG_SERVER_OK_AGAIN;
  // A node that has joined but whose player record has not arrived yet is not known either:
  // its request can only be answered once the record says what it wants to drive.
  int index = s.FindPlayer(sender);
  if (index >= 0 && !s.playerPublished[index]) index = -1;
  // True when the player record already names a valid slot. Such a node is not given another: its
  // answer carries slot -1 and -1 for the best laps.
  const bool announced = index >= 0 && s.players[index].slot < NET_SLOTS;
  Control(r, MSG_SERVER_VERIFY, 132, RECORD_NO_OWNER);
  WriteWord(r.payload, uint32_t(-1));
  for (int k = 0; k < NET_SLOTS; ++k) PutFloat(r, 1 + k, !announced && InUse(k) ? slots[k].scoring.bestLap : -1.0f);
  if (index < 0) {
    // A first request from an unknown node is told to wait and may ask again. If the node is still
    // unknown on the repeat, it is booted.
    if (again) {
      SendBoot(sender, BOOT_NOT_READY);
    } else {
      SetType(r, MSG_WAIT_FOR_SERVER, 132, RECORD_NO_OWNER);
      SendRecord(r, 2, int(sender), -1);
    }
    return;
  }
  const NetPlayer &player = s.players[index];
  // A player voted off a dedicated server stays off until its next event.
  if (s.state == NETSTATE_DEDICATED_HOST && DedicatedServer::Instance().IsKicked(player)) {
    SendBoot(sender, BOOT_VOTED_OFF);
    return;
  }
  if (player.kind == NETPLAYER_DRIVER && !announced) {
    if (playerFile.uniqueVehicleCheck.value && player.vehicleFile[0]) {
      for (int k = 0; k < NET_SLOTS; ++k) {
        // Looks for the player's file name inside the slot's text, so a slot that stores a longer
        // path still matches.
        if (InUse(k) && FindTextNoCase(slots[k].vehicleFile, player.vehicleFile)) {
          SendBoot(sender, BOOT_DUPLICATE_CAR);
          return;
        }
      }
    }
    int slot = -1;
    // Takes the lowest free slot: with 0 and 1 taken, the answer is 2. If none is free, slot stays
    // -1 and that is what the client receives.
    for (int k = 0; k < NET_SLOTS && slot < 0; ++k)
      if (s.nodeOfSlot[k] == -1) slot = k;
    if (!IsVehicleInstalled(player.vehicleFile) && playerFile.serverInstalledCarsOnly.value) {
      TRACE(1, "Booting node %u: its car \"%s\" is not installed here", sender, player.vehicleFile);
      SendBoot(sender, BOOT_CAR_NOT_PRESENT);
      return;
    }
    // The slot is reserved after the checks that can refuse the player, so a booted node leaves no
    // slot occupied.
    if (slot >= 0) s.nodeOfSlot[slot] = int(sender);
    WriteWord(r.payload, uint32_t(slot));
  }
  SendRecord(r, 2, int(sender), -1);
  // The same record now carries the keys for the data-file comparison; the client answers with its
  // file check.
  Control(r, MSG_FILE_KEYS, 2, RECORD_NO_OWNER);
  r.payload[0] = s.fileCheckKeys[0];
  r.payload[1] = s.fileCheckKeys[1];
  SendRecord(r, 2, int(sender), -1);
  SendPenalties();
}

bool NetComm::HandleChat(PackedRecord &r) {
  NetSession &s = *session;
  const int length = r.GetLength();
  if (length == 0) return true;
  // The text is terminated inside the payload before it is read as a string; the index is capped
  // at CHAT_TEXT_MAX.
  r.payload[length < CHAT_TEXT_MAX ? length : CHAT_TEXT_MAX] = 0;
  const char *text = reinterpret_cast<const char *>(r.payload);
  NetPlayer author;
  uint32_t node = 0;
  const bool known = r.GetOwner() < NET_SLOTS && GetPlayerRecordBySlot(r.GetOwner(), author, &node);
  if (s.state == NETSTATE_DEDICATED_HOST) {
    // The server's chat commands; the author is the node the line came from, which may also
    // be a spectator without a slot.
    NetPlayer sender;
    const bool found = GetPlayerRecord(r.nodeId, sender, nullptr);
    char name[sizeof sender.name + 1];
    // The name comes from the sending node's record, then from the player in the owner slot, and
    // finally from the translated "SERVER" below.
    SafeCopy(name, found ? sender.name : known ? author.name : "", sizeof sender.name);
    if (!name[0]) SafeCopy(name, dictionary.Translate("SERVER"), sizeof sender.name);
    return DedicatedServer::Instance().OnChat(text, name, r.nodeId);
  }
  const char *name = known && author.name[0] ? author.name : dictionary.Translate("SERVER");
  char line[CHAT_LINE_CHARS];
  if (!FormatChatLine(name, text, line, sizeof line)) return false;
  // The on-screen message depends on the player's setting and on being out of the menus, but the
  // line is added to the pending lines either way.
  if (!options.inMenus && playerFile.allowChatInCar.value) messageList.Add(line, 0, MESSAGE_DEFAULT_COLOUR, 5.0f);
  s.AddPendingLine(line);
  return false;
}

// Boots are sent to all nodes and the payload names the one that is meant. That node shows the
// reason and leaves the session; the others just report who was removed and why.
void NetComm::HandleBoot(const PackedRecord &r) {
  NetSession &s = *session;
  const uint32_t node = ReadWord(r.payload);
  const int reason = r.payload[4];
  char text[64];
  SafeCopy(text, dictionary.Translate(BootText(reason)));
  if (node == GetLocalNodeId()) {
    s.AddPendingLine(text);
    messageList.Add(text, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
    if (s.transport) s.transport->Leave();
    options.ShowWaitMessage(text, 1000);
    return;
  }
  // A node turned away because the server was not ready is not announced to the other players.
  if (reason == BOOT_NOT_READY) return;
  const char *name = GetNodeName(node);
  // "?" is what GetNodeName returns for an unknown node; there is nobody to name, so nothing is
  // shown.
  if (!strcmp(name, "?")) return;
  char line[CHAT_LINE_CHARS];
  SafeFormat(line, sizeof line, "%s %s", name, dictionary.Translate("was removed from the game"));
  messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  options.AddChatLine(line);
  SafeFormat(line, sizeof line, "%s %s", dictionary.Translate("Reason:"), text);
  messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  options.AddChatLine(line);
}

void NetComm::ClaimVehicle(const char *name, uint32_t node) {
  NetSession &s = *session;
  // A full list drops the claim without a word. HandleVehicleClaim tests for this first, so it
  // does not accept a claim that was not recorded.
  if (s.claimCount >= NET_PLAYER_ROOM) return;
  SafeCopy(s.claims[s.claimCount].name, name);
  s.claims[s.claimCount].node = node;
  s.claimCount++;
}

void NetComm::HandleVehicleClaim(PackedRecord &r) {
  NetSession &s = *session;
  char name[CLAIM_NAME_CHARS + 1];
  const int length = r.GetLength();
  memcpy(name, r.payload, size_t(length));  // at most 128 bytes: checked on arrival
  name[length] = 0;
  const uint32_t sender = r.nodeId;
  bool refused = false;
  if (playerFile.uniqueVehicleCheck.value) {
    for (int i = 0; i < s.claimCount; ++i) {
      // CompareNoCase gives 0 for equal names, so this skips the claims for other cars.
      if (CompareNoCase(s.claims[i].name, name)) continue;
      bool present = false;
      for (int k = 0; k < NET_SLOTS && k < s.playerCount; ++k) present |= s.playerNodes[k] == s.claims[i].node;
      if (present) {
        refused = true;
      } else {
        // The last claim fills the gap and the index steps back so that it is examined too. With
        // A, B, C and A gone, C moves to place 0, the count drops to 2 and C is checked next.
        s.claims[i] = s.claims[--s.claimCount];  // the claimant has gone
        --i;
      }
    }
  }
  // A full list refuses too: every connected node claims at most one car.
  if (!refused && s.claimCount >= NET_PLAYER_ROOM) refused = true;
  if (!refused) ClaimVehicle(name, sender);
  Control(r, refused ? MSG_CLAIM_REFUSED : MSG_CLAIM_ACCEPTED, 0, RECORD_NO_OWNER);
  SendRecord(r, 2, int(sender), -1);
}

void NetComm::HandleLagReport(const PackedRecord &r) {
  NetSession &s = *session;
  int16_t value;
  memcpy(&value, r.payload, 2);
  // The value travels as a 16-bit integer in steps of 1/4000, so 400 means 0.1.
  const float host = float(value) / 4000.0f;
  uint32_t server = 0xFFFFFFFFu;
  for (int i = 0; i < s.playerCount && server == 0xFFFFFFFFu; ++i)
    if (s.players[i].IsServer()) server = s.playerNodes[i];
  float own;
  // Without a known server, or a lag measured for it here, there is nothing to compare the report
  // with.
  if (server == 0xFFFFFFFFu || !s.lag.GetLag(server, &own, true)) return;
  if (std::fabs(host - own) > s.clockTolerance || host < 0.0f || own < 0.0f) {
    // The two measures disagree: the clock is asked for again soon.
    s.clockRequestCountdown = 1.0f;
    // Each disagreement widens the tolerance, so a connection with unsteady lag does not ask for
    // the clock forever.
    s.clockTolerance += 0.025f;
  } else {
    // Agreement narrows the tolerance by five percent, with the step kept between 0.0005 and 0.01.
    // From 0.1 the step is 0.005, leaving 0.095; the tolerance does not go below 0.01.
    float step = 0.05f * s.clockTolerance;
    if (step < 0.0005f) step = 0.0005f;
    if (step > 0.01f) step = 0.01f;
    s.clockTolerance -= step;
    if (s.clockTolerance < 0.01f) s.clockTolerance = 0.01f;
  }
}

void NetComm::HandleRaceView(const PackedRecord &r, bool in) {
  // The flag belongs to the sender's car: clients stamp these records with owner 0, so the
  // slot comes from the node that sent it. A node without a car yet has no flag to set.
  NetSession &s = *session;
  for (int k = 0; k < NET_SLOTS; ++k)
    if (s.nodeOfSlot[k] == int(r.nodeId)) s.raceViewFlags[k] = in;
  // Sent after every such message, also when the sender has no slot and the count is unchanged.
  SendRaceViewCount();
}

void NetComm::SendRaceViewCount() {
  int count = 0;
  // A flag counts while its slot is in use, so one left behind by a departed car does not hold a
  // place.
  for (int k = 0; k < NET_SLOTS; ++k) count += InUse(k) && session->raceViewFlags[k];
  steward.raceViewCount = count;
  // A car whose player has the race on screen stands on the grid: the start waits for them.
  if (Hosting()) steward.gridJoinedCount = count;
  PackedRecord r;
  Control(r, MSG_RACE_VIEW_COUNT, 4, RECORD_NO_OWNER);
  WriteWord(r.payload, uint32_t(count));
  SendRecord(r, 2, -1, -1);
}

// ---- Senders ----

bool NetComm::SendSessionSync(int destination) {
  NetSession &s = *session;
  PackedRecord r;
  const bool race = game.sessionKind == SESSION_RACE;
  // The grid order goes out for races; other sessions send an empty grid.
  const int n = race ? (s.gridCount < NET_SLOTS ? s.gridCount : NET_SLOTS) : 0;
  // One byte for the session kind, one for the count, then four for each place: three places make
  // 14 bytes.
  Control(r, MSG_SESSION_SYNC, 4 * n + 2, RECORD_NO_OWNER);
  r.payload[0] = uint8_t(game.sessionKind < 0 ? RECORD_KIND_NONE : game.sessionKind);
  r.payload[1] = uint8_t(n);
  for (int k = 0; k < n; ++k) WriteWord(r.payload + 2 + 4 * k, uint32_t(s.gridOrder[k]));
  return SendRecord(r, 1, destination, -1);
}

// Addressed to all nodes, not just the one concerned, because HandleBoot on the others announces
// the removal.
bool NetComm::SendBoot(uint32_t node, int reason) {
  if (!Hosting()) return false;
  PackedRecord r;
  Control(r, MSG_BOOT, 5, RECORD_NO_OWNER);
  WriteWord(r.payload, node);
  r.payload[4] = uint8_t(reason);
  TRACE(1, "Booting node %u (reason %d)", node, reason);
  return SendRecord(r, 1, -1, -1);
}

bool NetComm::SendChat(const char *text, bool echo) {
  NetSession &s = *session;
  if (!text) return false;
  size_t length = strlen(text);
  // Longer text is cut to the limit, so the copy and its terminator fit the payload.
  if (length > CHAT_TEXT_MAX) length = CHAT_TEXT_MAX;
  PackedRecord r;
  int owner = 0;
  if (Hosting()) {
    // The host's line names its own slot; a client's owner is set by the host on arrival.
    NetPlayer local;
    owner = GetLocalPlayer(local) ? int(local.slot) : int(RECORD_NO_OWNER);
  }
  Control(r, MSG_CHAT, int(length), owner);
  memcpy(r.payload, text, length);
  r.payload[length] = 0;
  const bool sent = SendRecord(r, 0, -1, -1);
  // The echo shows the line to the player who wrote it at once, without waiting for the network.
  if (echo) {
    char name[64], line[CHAT_LINE_CHARS];
    playerFile.GetPlayerName(name, sizeof name);
    if (FormatChatLine(name, text, line, sizeof line)) {
      options.AddChatLine(line);
      messageList.Add(line, 0, MESSAGE_DEFAULT_COLOUR, 5.0f);
    }
  }
  s.chatRepeatTimer = 0.0f;
  return sent;
}

// Any type other than MSG_SERVER_OK_AGAIN is sent as a first request.
bool NetComm::SendServerOkRequest(int type) {
  PackedRecord r;
  Control(r, type == MSG_SERVER_OK_AGAIN ? MSG_SERVER_OK_AGAIN : MSG_SERVER_OK, 0, 0);
  const bool sent = SendRecord(r, 2, -1, -1);
  if (type == MSG_SERVER_OK_AGAIN)
    TRACE(2, "Resending server OK request (ret=%s)", sent ? "OK" : "ERR");
  else
    TRACE(2, "Sending server OK request (ret=%s)", sent ? "OK" : "ERR");
  return sent;
}

bool NetComm::SendSyncRequest() {
  PackedRecord r;
  Control(r, MSG_SYNC_REQUEST, 0, RECORD_NO_OWNER);
  return SendRecord(r, 2, -1, -1);
}

bool NetComm::SendBestTimesRequest() {
  NetPlayer local;
  const int owner = GetLocalPlayer(local) ? int(local.slot) : int(RECORD_NO_OWNER);
  PackedRecord r;
  Control(r, MSG_BEST_TIMES_REQUEST, 0, owner);
  return SendRecord(r, 2, -1, -1);
}

bool NetComm::SendPenalties() {
  if (!Hosting()) return false;
  // Finds the highest slot in use, so the message is no longer than needed. With no car at all it
  // is 0 and slot 0 is still sent.
  int highest = 0;
  for (int k = 0; k < NET_SLOTS; ++k)
    if (InUse(k)) highest = k;
  PackedRecord r;
  // One byte for the highest slot plus one for each slot from 0 up to it: highest 4 gives 6 bytes.
  Control(r, MSG_PENALTIES, highest + 2, 0);
  r.payload[0] = uint8_t(highest);
  for (int k = 0; k <= highest; ++k) {
    float kg = slots[k].vehicle.addedMass;
    // Limited to what a signed byte holds before rounding, so the conversion below cannot wrap
    // round to the opposite sign.
    if (kg > 127.0f) kg = 127.0f;
    if (kg < -128.0f) kg = -128.0f;
    // Rounds to the nearest whole number, halves away from zero: 12.5 becomes 13 and -12.5 becomes
    // -13.
    r.payload[1 + k] = uint8_t(int8_t(kg < 0.0f ? kg - 0.5f : kg + 0.5f));
  }
  return SendRecord(r, 2, -1, -1);
}

// Sends a generic boot to each player who is not ready, leaving out this node and entries without
// a node id. StartSession calls it for a race.
void NetComm::BootUnready() {
  NetSession &s = *session;
  const int self = GetLocalSlot();
  for (int i = 0; i < s.playerCount; ++i)
    if (i != self && !s.players[i].IsReady() && s.playerNodes[i] != 0xFFFFFFFFu) SendBoot(s.playerNodes[i], BOOT_GENERIC);
}

const char *NetComm::GetNodeName(uint32_t node) const {
  const int i = session->FindPlayer(node);
  if (i < 0) {
    TRACE(2, "*** Could not find name for nodeid %d", int(node));
    // HandleBoot compares with this exact text to recognise an unknown node, so the two must
    // change together.
    return "?";
  }
  return session->players[i].name;
}

}  // namespace ktrn
