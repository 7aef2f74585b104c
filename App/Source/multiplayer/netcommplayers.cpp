// The player table and the per-frame synchronisation with the server: who is in the session,
// who drives which slot, readiness after a (re)start, the track's opening, the host's
// description, chat entry and a lost connection.
#include <cctype>
#include <chrono>
#include <cstring>

#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/noderecord.h"
#include "presentation/vidman.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// Keeps the table of session players and advances the session once per frame. Update has
// EnumeratePlayers rebuild the table, with OnNode entering one node at a time, and only then
// updates the cars that depend on it. A restart leads to readiness and, on the host, to the
// opening of the track, which clients follow through a countdown. The methods share the
// NetSession, where a negative countdown for the session end, the server request or the opening
// means that none is running. Chat entry borrows the keyboard until the line is sent or cancelled.
enum { KEY_ESCAPE = 1, KEY_BACKSPACE = 14, KEY_ENTER = 28 };

// Builds a record that says everything by its type: the length is 0, and the payload is zeroed so
// that no stale bytes remain in it.
void ControlRecordOf(PackedRecord &r, int type, int owner) {
  memset(r.payload, 0, sizeof r.payload);
  r.SetHeader(RECORD_EVENT, type, 0, owner, float(frameClocks.gameClock), DELIVERY_ALL);
}

}  // namespace

// A count of 1 still passes, so a single entry in the table does not count as company. Without a
// transport the answer is false.
bool NetComm::NobodyConnected() const {
  const NetSession &s = *session;
  return s.transport && s.playerCount <= 1 && s.transport->IsQuiet();
}

void NetComm::PollBrowser() { session->announcer.Poll(); }

void NetComm::Update() {
  NetSession &s = *session;
  s.announcer.Poll();
  if (s.state == NETSTATE_OFFLINE || !s.transport) return;
  const float dt = float(frameClocks.frameTime);
  // A host alone in its session does not age this timer; a client does so whatever the player
  // count.
  if (!Hosting() || s.playerCount >= 2) s.sinceLastMessage += dt;
  // Fires once, in the frame that crosses zero. From 1.0 with frames of 0.3 s the value goes 0.7,
  // 0.4, 0.1, -0.2: the fourth frame requests the end, and the negative value then keeps this
  // block shut.
  if (s.sessionEndCountdown >= 0.0f) {
    s.sessionEndCountdown -= dt;
    if (s.sessionEndCountdown < 0.0f) options.RequestSessionEnd();
  }

  if (s.transport->GetState() != Quillwire::STATE_IDLE) {
    CheckPassengerSeat();
    HandOverCar();
    // Has to come before UpdateRemoteSlots, which walks the players and playerCount rebuilt here
    // and unloads the slots that no listed player claims.
    EnumeratePlayers(true);
    UpdateRemoteSlots();
    PollSessionDesc(dt);
    s.lag.Advance(dt);
    ReportJoinRefusals();
    CountDownOpening(dt);
    // The host can declare itself ready at once and choose its own slot, hence the -1; a client
    // has to ask the server. Clearing the flag keeps this to one request per restart.
    if (s.restartSeen) {
      if (Hosting())
        SetSelfAsReady(-1);
      else
        SendServerOkRequest(MSG_SERVER_OK);
      s.restartSeen = false;
      // Comes after the host has marked itself ready, and is skipped if the track is already open.
      if (Hosting() && !s.trackOpen) OpenTrack();
    }
    if (s.serverOkRetry >= 0.0f) {
      s.serverOkRetry -= dt;
      if (s.serverOkRetry < 0.0f) SendServerOkRequest(MSG_SERVER_OK_AGAIN);
    }
    if (game.sessionKind == SESSION_RACE) {
      const bool onScreen = !options.inMenus && game.phase == PHASE_RUN;
      // Only a change is reported, not the state of each frame. The host records its own flag
      // directly and sends out the count; a client tells of its change in a record.
      if (onScreen != s.inRaceView) {
        s.inRaceView = onScreen;
        if (Hosting()) {
          NetPlayer local;
          if (GetLocalPlayer(local) && local.slot < NET_SLOTS) s.raceViewFlags[local.slot] = onScreen;
          SendRaceViewCount();
        } else {
          PackedRecord r;
          ControlRecordOf(r, onScreen ? MSG_IN_RACE_VIEW : MSG_LEFT_RACE_VIEW, 0);
          SendRecord(r, 2, -1, -1);
        }
      }
    }
  } else {
    // The transport fell back to idle: the connection is lost.
    for (int k = 0; k < FIELD_SLOT_COUNT; ++k) {
      if (slots[k].GetControl() != CONTROL_REMOTE) continue;
      slots[k].SetVisible(false);
      slots[k].SetActive(false);
    }
    messageList.Add(dictionary.Translate("Connection lost"), 1, MESSAGE_DEFAULT_COLOUR, 5.0f);
    // ResetPlayerTable sets this to 5 seconds. Only idle frames use it up, and lostConnection
    // keeps the request to leave from being repeated.
    s.connectionLostCountdown -= dt;
    if (s.connectionLostCountdown < 0.0f && !lostConnection) {
      lostConnection = true;
      TRACE(1, "Connection to the host lost; leaving the session");
      options.RequestEnd();
    }
  }
  // From here on the code runs in both branches, so chat lines are still shown and typed while the
  // connection is lost.
  s.chatRepeatTimer += dt;
  char line[CHAT_LINE_CHARS];
  while (s.TakePendingLine(line, sizeof line)) options.AddChatLine(line);
  QuickChat();
  ChatInput(dt);
}

// The full reset: besides the records it forgets the node ids and the player count and rearms the
// handling of a lost connection.
void NetComm::ResetPlayerTable() {
  NetSession &s = *session;
  for (int i = 0; i < NET_SLOTS; ++i) s.slotNode[i] = -1;
  for (int i = 0; i < NET_PLAYER_ROOM; ++i) {
    s.players[i].state = 0;
    s.players[i].Reset();
    s.playerNodes[i] = 0xFFFFFFFFu;
  }
  s.mapCount = 0;
  s.playerCount = 0;
  s.connectionLostCountdown = 5.0f;
  lostConnection = false;
}

// Empties the records and maps but leaves playerNodes, playerCount and the lost-connection state
// alone, unlike ResetPlayerTable.
void NetComm::ResetPlayerRecords() {
  NetSession &s = *session;
  for (int i = 0; i < NET_PLAYER_ROOM; ++i) {
    s.players[i].state = 0;
    s.players[i].Reset();
  }
  s.mapCount = 0;
  for (int i = 0; i < NET_SLOTS; ++i) s.slotNode[i] = -1;
}

void NetComm::EnumeratePlayers(bool resetUnused) {
  NetSession &s = *session;
  s.playerCount = 0;
  s.mapCount = 0;
  // OnNode writes this map only for ready drivers, so without the clearing a driver who left would
  // keep his slot in it.
  for (int i = 0; i < NET_SLOTS; ++i) s.slotNode[i] = -1;
  for (int i = 0; i < NET_PLAYER_ROOM; ++i) s.playerNodes[i] = 0xFFFFFFFFu;
  if (s.transport) s.transport->EnumerateNodes();
  // playerCount now holds the number of nodes entered. With three of them, entries 3 up to
  // NET_SLOTS - 1 are emptied, so no departed player's data lingers there.
  if (resetUnused)
    for (int i = s.playerCount; i < NET_SLOTS; ++i) {
      s.players[i].state = 0;
      s.players[i].Reset();
    }
  // The rest tidies nodeOfSlot, the slots given out by the hosting side; a joined client leaves
  // that alone.
  if (s.state == NETSTATE_JOINED) return;
  for (int slot = 0; slot < NET_SLOTS; ++slot) {
    const int node = s.nodeOfSlot[slot];
    if (node < 0 || s.FindPlayer(uint32_t(node)) >= 0) continue;
    TRACE(2, "** Marking slot %d as unused, couldn't find nodeid %d in player list (et %8.3f)", slot, node,
          frameClocks.gameClock);
    // The slot becomes free again: SetSelfAsReady looks for -1 when the host needs a slot.
    s.nodeOfSlot[slot] = -1;
  }
}

void NetComm::OnNode(int32_t index, int32_t id, int32_t kind, const uint8_t *data, int32_t length) {
  NetSession &s = *session;
  // A length of 0 is valid and means a node without a published player; it still gets a table
  // entry. Any other length must match the player record exactly.
  if (index < 0 || index >= NET_PLAYER_ROOM || (length != 0 && length != NET_PLAYER_BYTES) || (length && !data)) {
    TRACE(2, "Dropped the node record of node %d (index %d, %d bytes)", id, index, length);
    return;
  }
  // The dedicated server's dialogs read the table from their own thread.
  if (!s.applicationMutex.try_lock_for(std::chrono::milliseconds(250))) return;
  // Reached only with the mutex held. A node whose wait of 250 ms runs out is left out of this
  // enumeration before anything is counted.
  s.playerNodes[index] = uint32_t(id);
  s.playerCount++;
  NetPlayer &p = s.players[index];
  p.ReadFrom(data, length);
  s.playerPublished[index] = length == NET_PLAYER_BYTES;
  // The hosting node serves whether or not it says so: a dedicated server publishes no player
  // of its own, and its clients would otherwise send it nothing of their cars.
  if (kind == Quillwire::NODE_HOST && !p.IsServer())
    p.flags = uint8_t((p.flags | NETPLAYER_SERVER | NETPLAYER_READY) & ~NETPLAYER_SUSPENDED);
  // The node map stays ordered by id: one insertion per node.
  int at = s.mapCount;
  // Both arrays shift together. With ids 3 and 9 in the map and 5 arriving, 9 moves up one place
  // and 5 lands at position 1.
  while (at > 0 && s.mapNodes[at - 1] > uint32_t(id)) {
    s.mapNodes[at] = s.mapNodes[at - 1];
    s.mapIndex[at] = s.mapIndex[at - 1];
    at--;
  }
  s.mapNodes[at] = uint32_t(id);
  s.mapIndex[at] = index;
  s.mapCount++;
  if (p.IsReady() && p.kind == NETPLAYER_DRIVER && p.slot < NET_SLOTS) s.slotNode[p.slot] = id;
  // The lock is released by hand, so a return added anywhere above, after the lock is taken, would
  // have to unlock first.
  s.applicationMutex.unlock();
}

// Edits a copy of the local player, which takes effect only through SetLocalPlayer at the end. The
// slot argument matters only to a driver on a client; a host that drives keeps its slot or takes
// the lowest free one.
void NetComm::SetSelfAsReady(int slot) {
  NetSession &s = *session;
  NetPlayer local;
  if (!GetLocalPlayer(local)) return;
  local.flags = uint8_t((local.flags | NETPLAYER_READY) & ~NETPLAYER_SUSPENDED);
  TRACE(2, "NetComm::SetSelfAsReady(): Setting self as ready");
  local.connectionType = uint8_t(playerFile.netConnectionType.value);
  const bool hosting = Hosting();
  if (local.kind == NETPLAYER_DRIVER) {
    if (hosting) {
      if (local.slot == NETPLAYER_NO_SLOT) {
        for (int k = 0; k < NET_SLOTS; ++k) {
          // If every slot is taken the loop ends without a choice, and the host stays without one.
          if (s.nodeOfSlot[k] != -1) continue;
          local.slot = local.secondSlot = uint8_t(k);
          // Claimed at once, so that the slot no longer counts as free.
          s.nodeOfSlot[k] = int(GetLocalNodeId());
          TRACE(2, "NetComm::SetSelfAsReady(): Setting self as slot %d", k);
          break;
        }
      }
      local.flags |= NETPLAYER_SERVER;
      TRACE(2, "NetComm::SetSelfAsReady(): Setting self as server node");
    } else if (slot >= 0 && slot < NET_SLOTS) {
      // Whatever car stands in the assigned slot is removed before the local player takes it over.
      UnloadSlot(slot);
      local.slot = local.secondSlot = uint8_t(slot);
      TRACE(2, "NetComm::SetSelfAsReady(): Setting self as slot %d", slot);
    } else {
      TRACE(2, "NetComm::SetSelfAsReady(): UNKNOWN NODE ID passed back from server.  No need to set slot");
    }
  } else {
    // A passenger has no car of his own: view and player slot both go to the remote car he rides
    // in.
    if (local.kind == NETPLAYER_PASSENGER && local.slot < NET_SLOTS &&
        slots[local.slot].GetControl() == CONTROL_REMOTE) {
      dynMan.SetViewSlot(local.slot);
      dynMan.SetPlayerSlot(local.slot);
    }
    if (hosting) {
      local.flags |= NETPLAYER_SERVER;
      TRACE(2, "NetComm::SetSelfAsReady(): Setting self as non-participant server node");
    }
  }
  SetLocalPlayer(local);
}

void NetComm::MarkSuspended() {
  NetPlayer local;
  if (!GetLocalPlayer(local)) return;
  // The ready flag is left as it is; SetSelfAsReady later takes the suspension away.
  local.flags |= NETPLAYER_SUSPENDED;
  SetLocalPlayer(local);
}

// ---- The track's opening ----

void NetComm::EndSessionEverywhere() {
  NetSession &s = *session;
  // Offline or on a client, only this node's session ends.
  if (s.state == NETSTATE_OFFLINE || !s.transport || !Hosting()) {
    options.RequestSessionEnd();
    return;
  }
  // A countdown already running means the message has gone out, so a repeated call neither sends
  // it again nor extends the wait.
  if (s.sessionEndCountdown >= 0.0f) return;
  PackedRecord r;
  ControlRecordOf(r, MSG_SESSION_END, RECORD_NO_OWNER);
  SendRecord(r, 1, -1, -1);
  // The host itself ends a second later, when Update has run this down, which leaves time for the
  // record to go out first.
  s.sessionEndCountdown = 1.0f;
  TRACE(2, "*** Ending the session on every node");
}

void NetComm::OpenTrack() {
  PackedRecord r;
  ControlRecordOf(r, MSG_OPEN_TRACK, RECORD_NO_OWNER);
  SendRecord(r, 1, -1, -1);
  // On the host the track is open immediately; clients that receive the record first count down.
  session->trackOpen = true;
  char track[64];
  session->hostDesc.GetText(DESC_TRACK, 32, track, sizeof track);
  TRACE(2, "*** Opening %s", track);
}

void NetComm::CloseTrack() {
  PackedRecord r;
  ControlRecordOf(r, MSG_CLOSE_TRACK, RECORD_NO_OWNER);
  SendRecord(r, 1, -1, -1);
  session->trackOpen = false;
  TRACE(2, "*** Closing track");
}

void NetComm::OnTrackOpenClose(bool close) {
  NetSession &s = *session;
  if (Hosting()) {
    s.trackOpen = !close;
    return;
  }
  if (close) {
    // A close that arrives during the countdown cancels it; otherwise the track would open
    // afterwards all the same.
    s.openingCountdown = -1.0f;
    s.trackOpen = false;
  } else {
    s.openingCountdown = 5.0f;
  }
}

void NetComm::CountDownOpening(float dt) {
  NetSession &s = *session;
  if (Hosting() || s.openingCountdown < 0.0f) return;
  // The exact comparison works because OnTrackOpenClose assigns this very value and each step
  // takes off at least 0.01. The host's clock is thus requested only in the first frame of a
  // countdown.
  if (s.openingCountdown == 5.0f && !s.trackChangePending && s.transport) s.transport->RequestHostClock();
  float step = dt;
  // The lower limit keeps the countdown moving at a frame time of zero. The upper one stops a long
  // frame from using it up: one of 8 s counts as 0.5, so opening takes at least ten frames.
  if (step < 0.01f) step = 0.01f;
  if (step > 0.5f) step = 0.5f;
  TRACE(2, "Applying frame time %.3f toward opening track (%.3f)", double(step), double(s.openingCountdown));
  s.openingCountdown -= step;
  if (s.openingCountdown <= 0.0f) {
    s.trackOpen = true;
    // Needed because a value of exactly 0 would still pass as a running countdown.
    s.openingCountdown = -1.0f;
  }
}

// ---- The host's description, as a client follows it ----

void NetComm::PollSessionDesc(float dt) {
  NetSession &s = *session;
  if (s.state != NETSTATE_JOINED) return;
  s.descPollCountdown -= dt;
  if (s.descPollCountdown >= 0.0f) return;
  // Set before the description is fetched, so a failed fetch also waits the full interval before
  // the next try.
  s.descPollCountdown = 12.5f;
  SessionDesc desc;
  if (!GetHostSessionDesc(desc)) return;
  char text[64];
  desc.GetText(DESC_GAME_DATABASE, 32, text, sizeof text);
  if (text[0] && CompareNoCase(text, playerFile.gdb.Get())) playerFile.SelectGameDatabase(text);
  // A track change takes two polls: one notices the different name and sets the flag, the next
  // applies the description as it then stands.
  if (s.trackChangePending) {
    ApplySessionDesc(desc);
    UpdateLagThreshold();
    options.RequestTrackChange();
    s.trackChangePending = false;
    return;
  }
  desc.GetText(DESC_TRACK, 32, text, sizeof text);
  char current[256];
  SafeCopy(current, GetFileNamePart(playerFile.trackFile.Get()));
  StripExtension(current);
  // A track this node does not have could never be taken: no change is started for it.
  if (CompareNoCase(text, current) && trackDatabase.FindByFile(text) >= 0) s.trackChangePending = true;
}

void NetComm::CheckConnection(float dt) {
  NetSession &s = *session;
  const int state = GetSessionState();
  // Relies on the order of the enumeration: every state from the dedicated host to joined must lie
  // between these two.
  if (state >= NETSTATE_DEDICATED_HOST && state <= NETSTATE_JOINED && s.sessionNoticeTimer > 0.0f)
    s.sessionNoticeTimer -= dt;
  if (state == NETSTATE_OFFLINE || !s.transport || s.transport->GetState() != Quillwire::STATE_IDLE) return;
  // Called every frame, the message would otherwise be added each time.
  if (s.connectionLossReported) return;
  s.connectionLossReported = true;
  messageList.Add(dictionary.Translate("Connection lost"), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

// ---- Chat entry ----

void NetComm::ChatInput(float dt) {
  NetSession &s = *session;
  HWKeyboard &keys = hwInput.keyboard;
  const char *prompt = dictionary.Translate("Chat:");
  // The frame that opens the entry returns without reading key events, so the key that opened it
  // is not typed into the line.
  if (!s.chatEntryActive) {
    if (!hwInput.controls[CONTROL_REALTIME_CHAT].value || options.inMenus) return;
    s.chatEntryActive = true;
    // Kept to be restored on closing; a new way out of the entry has to restore it as well, or the
    // other keys stay masked.
    s.savedKeyboardMask = keys.active;
    keys.active = KEYS_CHAT;
    s.chatText[0] = 0;
    s.chatCursorTimer = 0.0f;
    return;
  }
  bool close = false;
  for (int e = 0; e < keys.eventCount && !close; ++e) {
    // The low byte is the key code; the modifier bits tested further down share the same value.
    const int code = keys.events[e] & 0xFF;
    const size_t n = strlen(s.chatText);
    if (code == KEY_ESCAPE) {
      close = true;
    } else if (code == KEY_BACKSPACE) {
      if (n) s.chatText[n - 1] = 0;
    } else if (code == KEY_ENTER) {
      // Enter on an empty line sends nothing but still closes the entry.
      if (n) SendChat(s.chatText, true);
      close = true;
    } else {
      int c = KeyCharacter(code);
      if (keys.events[e] & KEYMOD_SHIFT) c = toupper(c);
      // Accepts codes 32 to 126. The text stops at CHAT_INPUT_CHARS characters, and the buffer
      // needs one more for the terminator.
      if (c >= ' ' && c < 127 && n < CHAT_INPUT_CHARS) {
        s.chatText[n] = char(c);
        s.chatText[n + 1] = 0;
      }
    }
  }
  // The line shown last frame is taken out first, so the updated one replaces it and closing
  // leaves none behind.
  messageList.Remove(prompt, true);
  if (close) {
    s.chatEntryActive = false;
    keys.active = s.savedKeyboardMask;
    return;
  }
  s.chatCursorTimer += dt;
  // Blinks in half seconds: at 0.3 s the product truncates to 0 and the cursor shows, at 0.7 s to
  // 1 and a space takes its place.
  const bool cursor = int(s.chatCursorTimer * 2.0f) % 2 == 0;
  char line[CHAT_LINE_CHARS];
  SafeFormat(line, sizeof line, "%s %s%s", prompt, s.chatText, cursor ? "_" : " ");
  messageList.Add(line, 0, 0xF0F0F0, 5.0f);
}

void NetComm::QuickChat() {
  NetSession &s = *session;
  if (s.chatRepeatTimer < 0.667f || options.inMenus) return;
  for (int k = 0; k < 10; ++k) {
    // The ten controls must be numbered consecutively, in the order of the stored texts. If
    // several are pressed, the lowest wins and the call ends.
    if (!hwInput.controls[CONTROL_QUICK_CHAT_1 + k].value) continue;
    SendChat(playerFile.quickChat[k].Get(), true);
    return;
  }
}

}  // namespace ktrn
