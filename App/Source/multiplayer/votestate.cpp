/*
 * Runs one vote at a time among a dedicated server's drivers, as a state machine over kind and
 * timer. Call refuses or opens a vote: it fixes the electorate, counts the caller's yes and sets
 * the timer to 45. Cast marks an elector as having voted and raises the yes or no count, but
 * decides nothing. Update must be called regularly with a clock in seconds: it runs the timer
 * down, ends the vote and carries out a passed one. The timer then falls on to -15, and Call takes
 * no new vote before it gets there.
 */
#include "multiplayer/votestate.h"

#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netsession.h"
#include "records/sessiondesc.h"
#include "shell/gametypes.h"

namespace ktrn {

namespace {

// The Put helpers append with this size and not the buffer's own, so each buffer handed to them
// must hold MESSAGE_CHARS characters; smaller ones, such as the 512 of an issue text, go through
// SafeAppend with their own size.
enum { MESSAGE_CHARS = 1024 };

// Appends the translation of a fixed piece (the dictionary answers in one shared buffer, so
// each piece is copied before the next is asked for).
void PutText(char *out, const char *key) { SafeAppend(out, MESSAGE_CHARS, dictionary.Translate(key)); }

void PutPlain(char *out, const char *text) { SafeAppend(out, MESSAGE_CHARS, text); }

void PutNumber(char *out, int n) {
  char number[16];
  SafeFormat(number, sizeof number, "%d", n);
  PutPlain(out, number);
}

// The name a node is shown by: its player's, or the translated "SERVER" for the server's.
void PutNodeName(char *out, DedicatedServer &server, uint32_t node) {
  NetPlayer player;
  if (!server.peers->GetPlayerRecord(node, player)) {
    PutPlain(out, "?");
  } else if (player.IsServer()) {
    PutText(out, "SERVER");
  } else {
    char name[sizeof player.name + 1];
    SafeCopy(name, player.name, sizeof player.name);
    PutPlain(out, name);
  }
}

// A refusal of a call, to the caller: the prefix and the reason.
void Refuse(DedicatedServer &server, uint32_t caller, bool translatePrefix, const char *reason) {
  char message[MESSAGE_CHARS] = "";
  if (translatePrefix)
    PutText(message, "Cannot call vote:");
  else
    PutPlain(message, "Cannot call vote:");
  PutPlain(message, " ");
  PutPlain(message, reason);
  server.SendChat(message, int(caller));
}

// Only a node that drives a car of the session votes: the majority is taken over the cars, so
// a spectator's vote would count against nobody's place and could remove a driver.
bool DrivesACar(DedicatedServer &server, uint32_t node) {
  DedicatedPeers &peers = *server.peers;
  NetPlayer player, driver;
  uint32_t driverNode = 0;
  if (!peers.GetPlayerRecord(node, player) || player.kind != NETPLAYER_DRIVER || player.slot >= NET_SLOTS) return false;
  // The record names a slot, and the slot has to lead back to the same node: a record that names a
  // slot held by another node gives no vote.
  return peers.SlotInUse(player.slot) && peers.GetPlayerRecordBySlot(player.slot, driver, &driverNode) &&
         driverNode == node;
}

static_assert(int(VOTE_ELECTORATE_ROOM) >= int(NET_SLOTS), "a voter for every car");

// The name a slot's driver votes under: the player record's, or the car's driver name when no
// record holds the slot.
void ElectorName(DedicatedPeers &peers, int slot, char *out, size_t size) {
  NetPlayer player;
  uint32_t node = 0;
  // Keeps one place for the end: a 33-character elector name takes 32 characters. The name must
  // come out as FindElector copies it, or strcmp would not find the driver again.
  const size_t most = size - 1;
  if (peers.GetPlayerRecordBySlot(slot, player, &node))
    SafeCopy(out, player.name, sizeof player.name < most ? sizeof player.name : most);
  else
    SafeCopy(out, peers.DriverName(slot), most);
}

}  // namespace

VoteState::VoteState() { Reset(); }

void VoteState::Reset() {
  // Starts at the floor, so that the first call needs no wait.
  timer = kIdleTimer;
  lastUpdate = 0.0;
  clockStarted = false;
  kind = VOTE_NONE;
  votesCalled = 0;
  voters = 0;
  needed = 0;
  memset(electorate, 0, sizeof electorate);
  yes = no = 0;
  target = -1;
}

// The cast drops the fraction, which leaves more than half: 3 voters need 2 (2.53), 4 need 3
// (3.04), 16 need 9 (9.16). With no voters it is still 1.
int VoteState::Needed(int voters) { return int(double(voters) * 0.51 + 1.0); }

int VoteState::VotesCast() const {
  int n = 0;
  for (int i = 0; i < voters && i < VOTE_ELECTORATE_ROOM; ++i) n += electorate[i].voted;
  return n;
}

VoteState::Elector *VoteState::FindElector(DedicatedServer &server, uint32_t node) {
  NetPlayer player;
  if (!server.peers->GetPlayerRecord(node, player)) return nullptr;
  char name[sizeof player.name + 1];
  SafeCopy(name, player.name, sizeof player.name);
  // A driver who has moved to another slot since the call is not found, even under the same name.
  for (int i = 0; i < voters && i < VOTE_ELECTORATE_ROOM; ++i)
    if (electorate[i].slot == player.slot && !strcmp(electorate[i].name, name)) return &electorate[i];
  return nullptr;
}

const char *VoteState::IssueText(int kind) {
  switch (kind) {
    case VOTE_NEXT_SESSION: return "advance to next session";
    case VOTE_NEXT_EVENT: return "advance to next event";
    case VOTE_KICK: return "kick player";
    default: return "<no issue>";
  }
}

void VoteState::Issue(DedicatedServer &server, char *out, size_t size) const {
  SafeCopy(out, dictionary.Translate(IssueText(kind)), size - 1);
  if (kind == VOTE_KICK) {
    SafeAppend(out, size, " ");
    SafeAppend(out, size, server.peers->DriverName(target));
  }
}

bool VoteState::Call(DedicatedServer &server, int newKind, uint32_t caller, int newTarget) {
  DedicatedPeers &peers = *server.peers;
  char reason[MESSAGE_CHARS] = "";
  if (!DrivesACar(server, caller)) {
    PutText(reason, "Only drivers can vote.");
    Refuse(server, caller, true, reason);
    return false;
  }
  if (kind != VOTE_NONE) {
    PutText(reason, "There is a vote in progress.");
    Refuse(server, caller, true, reason);
    return false;
  }
  if (timer > kIdleTimer) {
    PutText(reason, "Vote just ended.  Wait");
    PutPlain(reason, " ");
    // The timer lies above -15 here, so the number is never 0: it is 16 right after a failure
    // (timer 0) and 2 right after a pass (timer -14).
    PutNumber(reason, int(timer + 16.0f));
    PutPlain(reason, " ");
    PutText(reason, "seconds.");
    Refuse(server, caller, true, reason);
    return false;
  }
  NetPlayer callerRecord;
  const bool known = peers.GetPlayerRecord(caller, callerRecord);
  // The key under which a kick's caller is remembered; without a player record the node number has
  // to serve.
  char callerKey[64];
  if (known)
    DedicatedServer::KickKey(callerRecord, callerKey, sizeof callerKey);
  else
    SafeFormat(callerKey, sizeof callerKey, "node:%u", caller);
  if (newKind == VOTE_KICK && DedicatedServer::ListHolds(server.proposers, callerKey)) {
    PutText(reason, "Cannot Kick more than once per game.");
    Refuse(server, caller, false, reason);
    return false;
  }
  if (newKind == VOTE_NEXT_SESSION && peers.SessionKind() == SESSION_RACE) {
    PutText(reason, "Cannot advance session past race.");
    Refuse(server, caller, false, reason);
    return false;
  }
  // The slot number comes from another machine: it must name a car that is there.
  if (newKind == VOTE_KICK && (newTarget < 0 || newTarget >= NET_SLOTS || !peers.SlotInUse(newTarget))) {
    PutText(reason, "No driver in that slot.");
    Refuse(server, caller, true, reason);
    return false;
  }

  // Recorded only after the last refusal, so a kick refused for an empty slot does not use up the
  // caller's one proposal. Other kinds of vote leave no entry.
  if (newKind == VOTE_KICK) server.proposers.AppendCopy(callerKey);
  ++votesCalled;
  timer = kRunSeconds;
  kind = newKind;
  // The electorate: who drives each car now. A node is only its connection: a driver who
  // rejoins comes back as another node, and must not vote again.
  memset(electorate, 0, sizeof electorate);
  voters = 0;
  for (int slot = 0; slot < NET_SLOTS && voters < VOTE_ELECTORATE_ROOM; ++slot) {
    if (!peers.SlotInUse(slot)) continue;
    Elector &e = electorate[voters++];
    e.slot = slot;
    ElectorName(peers, slot, e.name, sizeof e.name);
  }
  needed = Needed(voters);
  if (Elector *self = FindElector(server, caller)) self->voted = true;
  // The caller's yes counts at once: with one car needed is 1, and the next update that acts
  // passes the vote.
  yes = 1;
  no = 0;
  target = newTarget;

  char message[MESSAGE_CHARS] = "\"", issue[512];
  Issue(server, issue, sizeof issue);
  PutPlain(message, issue);
  PutPlain(message, "\"");
  PutText(message, " proposed by ");
  PutNodeName(message, server, caller);
  PutPlain(message, ".");
  PutText(message, " Vote needs ");
  PutNumber(message, needed - yes);
  PutText(message, " to pass.");
  server.SendChat(message, -1);
  return true;
}

void VoteState::Cast(DedicatedServer &server, uint32_t voter, bool inFavour) {
  if (kind == VOTE_NONE) {
    char message[MESSAGE_CHARS] = "";
    PutText(message, "Vote ignored: There is no vote in progress.");
    server.SendChat(message, int(voter));
    return;
  }
  if (!DrivesACar(server, voter)) {
    char message[MESSAGE_CHARS] = "";
    PutText(message, "Vote ignored: Only drivers can vote.");
    server.SendChat(message, int(voter));
    return;
  }
  Elector *elector = FindElector(server, voter);
  if (!elector) {
    // A driver who came after the call: the majority was counted without this car.
    char message[MESSAGE_CHARS] = "";
    PutText(message, "Vote ignored: You were not driving when the vote was called.");
    server.SendChat(message, int(voter));
    return;
  }
  if (elector->voted) {
    char message[MESSAGE_CHARS] = "";
    PutText(message, "Vote ignored: You can only vote once per issue.");
    server.SendChat(message, int(voter));
    return;
  }
  elector->voted = true;
  if (inFavour)
    ++yes;
  else
    ++no;
  NetPlayer player;
  if (!server.peers->GetPlayerRecord(voter, player)) return;
  char message[MESSAGE_CHARS] = "", issue[512];
  PutNodeName(message, server, voter);
  PutText(message, inFavour ? " voted YES to " : " voted NO to ");
  Issue(server, issue, sizeof issue);
  PutPlain(message, issue);
  PutPlain(message, ".");
  // Only the announcement depends on this; the vote stays open until Update acts, and votes cast
  // before then are still counted.
  if (yes >= needed) {
    PutText(message, " Vote passed.");
  } else {
    PutText(message, " Issue needs ");
    PutNumber(message, needed - yes);
    PutText(message, needed - yes < 2 ? " vote to pass." : " votes to pass.");
  }
  server.SendChat(message, -1);
}

int VoteState::Update(DedicatedServer &server, double now) {
  // The first call only takes the clock's reading: the clock may start at any value, so elapsed
  // would mean nothing yet.
  if (!clockStarted) {
    clockStarted = true;
    lastUpdate = now;
    return VOTE_UNDECIDED;
  }
  const double elapsed = now - lastUpdate;
  // lastUpdate stays as it is on this return, so short intervals add up until 0.334 s have passed
  // and none is lost.
  if (elapsed < kUpdatePeriod) return VOTE_UNDECIDED;
  lastUpdate = now;
  const float before = timer;
  timer -= float(elapsed);
  if (timer < kIdleTimer) timer = kIdleTimer;
  if (timer > kRunSeconds) timer = kRunSeconds;
  if (kind == VOTE_NONE) return VOTE_UNDECIDED;
  // Yes is tested first, so a majority reached by the step in which the time runs out still
  // passes.
  if (yes < needed) {
    // Fails early once the voters left cannot make the majority: of 4 with 3 needed, a second no
    // (2 > 1) ends it.
    if (no > voters - needed || (before > 0.0f && timer <= 0.0f)) {
      // From 0 the timer takes 15 s to reach the floor, which is the wait after a failure.
      timer = 0.0f;
      kind = VOTE_NONE;
      return VOTE_FAILED;
    }
    return VOTE_UNDECIDED;
  }
  // Runs before kind is cleared, since the switch still needs to know which issue was voted on.
  switch (kind) {
    case VOTE_NEXT_SESSION: server.RequestNextSession(); break;
    case VOTE_NEXT_EVENT: server.RequestNextEvent(); break;
    case VOTE_KICK: server.KickSlot(target); break;
    default: break;
  }
  timer = kPassedTimer;
  kind = VOTE_NONE;
  return VOTE_PASSED;
}

}  // namespace ktrn
