// The session description and the player records: how a host fills and publishes its
// description, how a client takes it over, and hosting, joining, the next track and session,
// and the hand-over of a shared car.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/crand.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/settings.h"
#include "gamesetup/trackdatabase.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/cinet.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netsession.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// Goes into the game id given to the transport in HostSession. The version told to server browsers
// is formatted separately in OnServerDataRequest and does not follow this constant.
const float kProtocolVersion = 1.0f;

// A file name without its folder and (with strip) its extension, cut to the field.
void FileTitle(const char *path, bool strip, char *out, size_t size) {
  // A null path gives an empty title. The size handed on leaves room for the terminator.
  SafeCopy(out, GetFileNamePart(path ? path : ""), size - 1);
  if (strip) StripExtension(out);
}

}  // namespace

// Copies the player file's limits into the lag measurement. AutoJoinPoll calls it again after
// taking over the host's description, which can change the collision threshold.
void NetComm::UpdateLagThreshold() {
  session->lag.SetThreshold(playerFile.collisionThreshold.value, playerFile.acceptableLatency.value);
}

// ---- The description ----

void NetComm::BuildSessionDesc(SessionDesc &desc) {
  // Fills a fresh description from the multiplayer settings of the player file. The game name and
  // the password flag are not set here; callers such as StartNextTrack carry them over.
  PlayerFile &p = playerFile;
  const int mp = GAMETYPE_MULTIPLAYER;
  char text[256];
  desc = SessionDesc();
  // The track goes out as a bare title without folder or extension, and ApplySessionDesc looks it
  // up in that form. The game database below keeps its extension.
  FileTitle(p.trackFile.Get(), true, text, sizeof text);
  desc.SetText(DESC_TRACK, 32, text);
  FileTitle(p.gdb.Get(), false, text, sizeof text);
  desc.SetText(DESC_GAME_DATABASE, 32, text);
  desc.SetFloat(DESC_RACE_LENGTH, p.raceLength[mp].value);
  desc.SetU8(DESC_OPPONENTS, p.opponents[mp].value);
  desc.SetU8(DESC_FUEL, p.fuelConsumptionMultiplier[mp].value);
  desc.SetU8(DESC_TIRE_WEAR, p.tireWearMultiplier[mp].value);
  desc.SetU8(DESC_DAMAGE, p.damageMultiplier.value);
  desc.SetU8(DESC_FAILURES, p.mechanicalFailures[mp].value);
  // The rate follows from the connection type and is also written back to the player file, so
  // building a description changes that setting.
  p.netDataRate.Set(NetDataRateOf(p.netConnectionType.value));
  desc.SetU8(DESC_DATA_RATE, p.netDataRate.value);
  desc.SetU8(DESC_WEATHER, p.weather[mp].value);
  desc.SetU8(DESC_FLAG_RULES, p.flagRules[mp].value);
  desc.SetU8(DESC_FORCE_COCKPIT, p.forceCockpitView.value);
  desc.SetU8(DESC_ALLOW_AI, p.allowAIControl.value);
  desc.SetU8(DESC_TIMESCALE, p.timescaleDedSessions.value);
  // Clients read collisions and the race's laps here; the rest up to offset 151 stays 0.
  desc.SetU8(DESC_COLLISIONS, p.collisionsEnabled.value);
  desc.SetU16(DESC_RACE_LAPS, p.raceLaps[mp].value);
  desc.SetU32(DESC_CLASS_FILTER, uint32_t(p.mpClassFilterIndex.value));
  desc.SetU32(DESC_CAR_FILTER, p.carFilterIndex.value);
  desc.SetU8(DESC_DIFFICULTY, p.difficultyType.value);
  // Set before the number of places is worked out below, because that calculation reads this flag.
  desc.SetFlag(DESC_FLAG_DEDICATED, session->state == NETSTATE_DEDICATED_HOST || dedicated);
  // A limit set for the session takes precedence over the one in the player file.
  const int nodes = session->maxPlayers > 0 ? session->maxPlayers : p.maxMPPlayers.value;
  desc.SetU8(DESC_MAX_PLAYERS, SessionDesc::PlacesOfNodes(nodes, desc.TestFlag(DESC_FLAG_DEDICATED)));
  desc.SetFlag(DESC_FLAG_DAMAGE_DYNAMICS, p.damageDynamics.value != 0);
  desc.SetU16(DESC_AIDS, p.multiAllowedAids.value);
  desc.SetU8(DESC_RUN_PRACTICE1, p.runPractice1.value);
  desc.SetU8(DESC_RUN_PRACTICE2, p.runPractice2.value);
  desc.SetU8(DESC_RUN_QUALIFY, p.runQualify.value);
  desc.SetU8(DESC_RUN_QUALIFY2, p.runQualify2.value);
  desc.SetU8(DESC_RUN_WARMUP, p.runWarmup.value);
  // Packs several settings into one word: forced physics in the low six bits, half rate in bit 8,
  // reconnaissance in 9, grid walkthrough in 10 and the start mode in 11. Forced physics 8 with
  // half rate and start mode 1 gives 8 + 256 + 2048 = 2312.
  const int physics = (p.forcePhysics.value & 63) | (p.halfRate.value ? 1 << 8 : 0) |
                      (p.reconnaissance[mp].value ? 1 << 9 : 0) | (p.gridWalkthrough[mp].value ? 1 << 10 : 0) |
                      ((game.startMode & 1) << 11);
  desc.SetU16(DESC_PHYSICS, physics);
  desc.SetU16(DESC_RECON_OPEN, p.reconPitOpen.value);
  desc.SetU16(DESC_RECON_CLOSED, p.reconPitClosed.value);
  // Sent in whole milliseconds, limited to 16 bits: 0.25 becomes 250. Zero, negative values and
  // NaN all end up as 0, since none of them passes a comparison.
  const float ms = p.collisionThreshold.value * 1000.0f;
  desc.SetU16(DESC_COLLISION_MS, ms >= 65535.0f ? 65535 : ms > 0.0f ? int(ms) : 0);
  // Comes last, so what the dedicated server writes replaces the values from the player file.
  if (dedicated) DedicatedServer::Instance().FillSessionFields(desc);
}

// Reads the transport's current session info, replaces the description and the node limit in it
// and writes it back, so the other fields are kept.
bool NetComm::PublishSessionDesc(const SessionDesc &desc) {
  NetSession &s = *session;
  if (!s.transport) return false;
  Quillwire::NodeInfo *info = s.transport->NewNodeInfo();
  if (!info) return false;
  s.transport->GetSessionInfo(info);
  info->SetUserData(desc.bytes, SESSION_DESC_BYTES);
  info->flags[3] = uint8_t(desc.NodeLimit());
  s.transport->SetSessionInfo(info);
  s.transport->FreeNodeInfo(info);
  // The local copy that GetSessionDesc returns is kept in step with what was published.
  s.hostDesc = desc;
  return true;
}

// The session descriptor's user data: the host's description when all 188 bytes are there.
// With `info`, the descriptor's players and port are read too.
static bool ReadDescriptor(Quillwire::Instance *transport, SessionDesc &out, int players, int *port, bool info) {
  if (!transport) return false;
  Quillwire::NodeInfo *descriptor = transport->NewNodeInfo();
  if (!descriptor) return false;
  transport->GetSessionInfo(descriptor);
  uint8_t data[Quillwire::NODEINFO_USER_BYTES];
  int length = 0;
  descriptor->GetUserData(data, &length);
  // Any other length means there is no complete description yet. The output is then left untouched
  // and the caller gets false.
  const bool whole = length == SESSION_DESC_BYTES;
  if (whole) {
    memcpy(out.bytes, data, SESSION_DESC_BYTES);
    if (info) {
      // The host is not counted: 5 nodes give 4, and an empty list stays at 0.
      out.SetU8(DESC_PLAYERS, players > 0 ? players - 1 : 0);
      // Needs the dedicated flag from the bytes just copied, so it must come after the memcpy.
      out.SetU8(DESC_MAX_PLAYERS, SessionDesc::PlacesOfNodes(descriptor->flags[3], out.TestFlag(DESC_FLAG_DEDICATED)));
      if (port && descriptor->Peer()) *port = descriptor->Peer()->port;
    }
  }
  // Reached with or without a whole description, so the node info is released on both paths.
  transport->FreeNodeInfo(descriptor);
  return whole;
}

// The description as the host published it, without the current player count or limit filled in.
bool NetComm::GetHostSessionDesc(SessionDesc &out) const {
  return ReadDescriptor(session->transport, out, 0, nullptr, false);
}

// Adds the live values to the published description: players, places and, when a peer is known,
// the port. The browser's answers are built from this.
bool NetComm::ReadSessionInfo(SessionDesc &out, int *port) const {
  return ReadDescriptor(session->transport, out, session->playerCount, port, true);
}

// The buffer must hold SESSION_DESC_BYTES; it is left unchanged on failure.
bool NetComm::ReadSessionInfo(uint8_t *desc) const {
  SessionDesc d;
  if (!ReadSessionInfo(d, nullptr)) return false;
  memcpy(desc, d.bytes, SESSION_DESC_BYTES);
  return true;
}

namespace {

// Wraps the optional report callback so that ApplySessionDesc can call it for each setting without
// testing for null.
struct Reporter {
  void (*report)(const Setting &, void *);
  void *context;
  void operator()(const Setting &s) const {
    if (report) report(s, context);
  }
};

}  // namespace

// Takes the host's rules into the local player file and reports each setting it touches to the
// callback, if there is one. This overwrites the player's own choices, which is why AutoJoinPoll
// backs up the selection first.
void NetComm::ApplySessionDesc(const SessionDesc &desc, void (*report)(const Setting &, void *), void *context) {
  PlayerFile &p = playerFile;
  const int mp = GAMETYPE_MULTIPLAYER;
  const Reporter told{report, context};
  char text[64];
  desc.GetText(DESC_TRACK, 32, text, sizeof text);
  // Only the title is compared with the installed tracks: no name from the host is a path.
  if (text[0] && trackDatabase.FindByFile(text) >= 0) {
    trackDatabase.SelectByFile(text);
    trackDatabase.ApplyToPlayerFile(&p);
    told(p.trackFile);
  } else if (text[0]) {
    TRACE(1, "The host's track \"%s\" is not installed here", text);
  }
  // The comma operator runs Set before the setting is handed over, so the callback sees the new
  // value. The lines below use the same form.
  told((p.mpClassFilterIndex.Set(int32_t(desc.U32(DESC_CLASS_FILTER))), p.mpClassFilterIndex));
  told((p.carFilterIndex.Set(desc.U32(DESC_CAR_FILTER)), p.carFilterIndex));
  p.SetDifficulty(desc.U8(DESC_DIFFICULTY));
  told(p.difficultyType);
  desc.GetText(DESC_GAME_DATABASE, 32, text, sizeof text);
  // Reported just when the named database could be selected; otherwise the current one stays.
  if (text[0] && p.SelectGameDatabase(text)) told(p.gdb);
  told((p.opponents[mp].Set(desc.U8(DESC_OPPONENTS)), p.opponents[mp]));
  told((p.maxMPPlayers.Set(desc.U8(DESC_MAX_PLAYERS)), p.maxMPPlayers));
  told((p.fuelConsumptionMultiplier[mp].Set(desc.U8(DESC_FUEL)), p.fuelConsumptionMultiplier[mp]));
  told((p.tireWearMultiplier[mp].Set(desc.U8(DESC_TIRE_WEAR)), p.tireWearMultiplier[mp]));
  told((p.damageMultiplier.Set(desc.U8(DESC_DAMAGE)), p.damageMultiplier));
  told((p.mechanicalFailures[mp].Set(desc.U8(DESC_FAILURES)), p.mechanicalFailures[mp]));
  told((p.netDataRate.Set(desc.U8(DESC_DATA_RATE)), p.netDataRate));
  told((p.weather[mp].Set(desc.U8(DESC_WEATHER)), p.weather[mp]));
  told((p.flagRules[mp].Set(desc.U8(DESC_FLAG_RULES)), p.flagRules[mp]));
  const float length = desc.Float(DESC_RACE_LENGTH);
  // An infinite or NaN length from the network is ignored and the previous race length stays.
  if (std::isfinite(length)) told((p.raceLength[mp].Set(length), p.raceLength[mp]));
  // The field is unsigned on the wire; the cast restores negative values, so 65535 becomes -1.
  told((p.multiAllowedAids.Set(int16_t(desc.U16(DESC_AIDS))), p.multiAllowedAids));
  told((p.forceCockpitView.Set(desc.U8(DESC_FORCE_COCKPIT)), p.forceCockpitView));
  told((p.allowAIControl.Set(desc.U8(DESC_ALLOW_AI)), p.allowAIControl));
  told((p.timescaleDedSessions.Set(desc.U8(DESC_TIMESCALE)), p.timescaleDedSessions));
  told((p.collisionsEnabled.Set(desc.U8(DESC_COLLISIONS)), p.collisionsEnabled));
  told((p.raceLaps[mp].Set(desc.U16(DESC_RACE_LAPS)), p.raceLaps[mp]));
  const int physics = desc.U16(DESC_PHYSICS);
  told((p.halfRate.Set((physics >> 8) & 1), p.halfRate));
  // The collision threshold is taken over just when bit 3 of the forced physics is set. 250
  // milliseconds become 0.25 seconds; without the bit the player's own value stays.
  if (physics & 8) told((p.collisionThreshold.Set(float(desc.U16(DESC_COLLISION_MS)) * 0.001f), p.collisionThreshold));
  told((p.reconnaissance[mp].Set((physics >> 9) & 1), p.reconnaissance[mp]));
  told((p.gridWalkthrough[mp].Set((physics >> 10) & 1), p.gridWalkthrough[mp]));
  told((p.startMode.Set((physics >> 11) & 1), p.startMode));
  told((p.reconPitOpen.Set(desc.U16(DESC_RECON_OPEN)), p.reconPitOpen));
  told((p.reconPitClosed.Set(desc.U16(DESC_RECON_CLOSED)), p.reconPitClosed));
  told((p.damageDynamics.Set(desc.TestFlag(DESC_FLAG_DAMAGE_DYNAMICS) ? 1 : 0), p.damageDynamics));
  told((p.runPractice1.Set(desc.U8(DESC_RUN_PRACTICE1)), p.runPractice1));
  told((p.runPractice2.Set(desc.U8(DESC_RUN_PRACTICE2)), p.runPractice2));
  told((p.runQualify.Set(desc.U8(DESC_RUN_QUALIFY)), p.runQualify));
  told((p.runQualify2.Set(desc.U8(DESC_RUN_QUALIFY2)), p.runQualify2));
  told((p.runWarmup.Set(desc.U8(DESC_RUN_WARMUP)), p.runWarmup));
  p.SetGameType(GAMETYPE_MULTIPLAYER);
  told(p.settingsType);
}

// ---- Player records ----

bool NetComm::GetLocalPlayer(NetPlayer &out) const {
  NetSession &s = *session;
  if (!s.transport) return false;
  uint8_t data[NET_PLAYER_BYTES];
  int32_t length = 0;
  if (s.transport->GetLocalData(data, sizeof data, &length) != Quillwire::RESULT_OK || length != NET_PLAYER_BYTES)
    return false;
  return out.ReadFrom(data, length);
}

bool NetComm::SetLocalPlayer(const NetPlayer &record) {
  NetSession &s = *session;
  if (s.transport && s.transport->SetLocalData(&record, NET_PLAYER_BYTES) == Quillwire::RESULT_OK) return true;
  // Reached when there is no transport or it refused the record.
  dynMan.CheckLocalPlayer();
  return false;
}

// Builds this node's record from scratch, so slot and state from an earlier record are lost.
// Spectating or a dedicated host is tested first, then passenger, and what remains is a driver.
bool NetComm::PublishLocalPlayer() {
  NetSession &s = *session;
  NetPlayer local;
  if (spectate || s.state == NETSTATE_DEDICATED_HOST) {
    local.kind = NETPLAYER_SPECTATOR;
  } else if (passenger && !Hosting()) {
    local.kind = NETPLAYER_PASSENGER;
    local.state = 0;
    // A starting value; CheckPassengerSeat replaces it with the slot of the driver whose car file
    // matches.
    local.slot = 1;
  } else {
    local.kind = NETPLAYER_DRIVER;
    // State 3 is the settled driver, the same state in which HandOverCar ends.
    local.state = 3;
  }
  playerFile.GetPlayerName(local.name, sizeof local.name);
  SafeCopy(local.nationality, playerFile.nationality.Get());
  FileTitle(playerFile.vehicleFile.Get(), false, local.vehicleFile, sizeof local.vehicleFile);
  SafeCopy(local.livery, playerFile.playerLivery.Get());
  SafeCopy(local.vehiclePath, playerFile.vehicleFile.Get());
  local.connectionType = uint8_t(playerFile.netConnectionType.value);
  // The identity is the lobby account's public id (never a credential), each byte inverted;
  // empty when not logged in.
  char id[LOBBY_PUBLIC_ID_CHARS + 1] = "";
  if (lobby) lobby->GetPublicId(id, sizeof id);
  memset(local.identity, 0, sizeof local.identity);
  // Stops at the end of the id, so the remaining bytes stay 0. An 'A', 65, is stored as 190.
  for (int n = 0; n < LOBBY_PUBLIC_ID_CHARS && id[n]; n++) local.identity[n] = uint8_t(~uint8_t(id[n]));
  return SetLocalPlayer(local);
}

// Publishes the record just when the slot differs. False can therefore mean that nothing had to
// change, not just that it failed. The slot is kept in one byte, so -1 is stored as 255.
bool NetComm::SetLocalSlot(int slot) {
  NetPlayer local;
  if (!GetLocalPlayer(local) || local.slot == uint8_t(slot)) return false;
  local.slot = uint8_t(slot);
  return SetLocalPlayer(local);
}

// Hands out a copy, so changing it does not affect the player list. The index is optional and is
// written on success.
bool NetComm::GetPlayerRecord(uint32_t node, NetPlayer &out, int *index) const {
  const int i = session->FindPlayer(node);
  if (i < 0) return false;
  out = session->players[i];
  if (index) *index = i;
  return true;
}

// Goes from slot to node to record. It fails for a slot without a node and also for a node whose
// record is not in the list.
bool NetComm::GetPlayerRecordBySlot(int slot, NetPlayer &out, uint32_t *node) const {
  const int n = session->NodeOfSlot(slot);
  if (n < 0 || !GetPlayerRecord(uint32_t(n), out, nullptr)) return false;
  if (node) *node = uint32_t(n);
  return true;
}

// ---- Hosting and joining ----

bool NetComm::HostSession(const SessionDesc &desc, const char *password, int *port) {
  NetSession &s = *session;
  if (!s.transport) return false;
  Quillwire::NodeInfo *info = s.transport->NewNodeInfo();
  if (!info) return false;
  SessionDesc copy = desc;
  char name[NETWORK_NAME_CHARS + 1];
  copy.GetText(DESC_GAME_NAME, 32, name, sizeof name);
  info->SetName(name);
  info->flags[0] = 1;
  const int nodes = s.maxPlayers >= 1 ? s.maxPlayers : playerFile.maxMPPlayers.value;
  // The transport limits nodes while the description carries places, which PlacesOfNodes derives
  // from the same number and the dedicated flag.
  info->flags[3] = uint8_t(nodes);
  copy.SetU8(DESC_MAX_PLAYERS, SessionDesc::PlacesOfNodes(nodes, copy.TestFlag(DESC_FLAG_DEDICATED)));
  // A null or empty password means an open session.
  copy.SetFlag(DESC_FLAG_PASSWORD, password && password[0]);
  info->SetUserData(copy.bytes, SESSION_DESC_BYTES);
  s.hostDesc = copy;
  // Must come before Host, which is given the stored password text and not the argument.
  SetPassword(password);
  Quillwire::GameId id;
  id.Set("ZEK", "Q9", kProtocolVersion);
  s.transport->Resume();
  int32_t bound = 0;
  const bool hosted = s.transport->Host(id, info, s.passwordText, &bound) == Quillwire::RESULT_OK;
  // Released before the result is tested, so a failed attempt frees it too.
  s.transport->FreeNodeInfo(info);
  if (!hosted) return false;
  StartTrafficCount();
  // Reports the port the transport actually bound.
  if (port) *port = bound;
  s.state = copy.TestFlag(DESC_FLAG_DEDICATED) ? NETSTATE_DEDICATED_HOST : NETSTATE_HOST;
  // -1 marks a free slot, which is what HandleServerOk searches for.
  for (int k = 0; k < NET_SLOTS; ++k) s.nodeOfSlot[k] = -1;
  s.claimCount = 0;
  // A playing host claims its own car, so a client asking for the same one can be refused when
  // cars must be unique. This needs the claim count reset above, or old claims would stay in front
  // of it.
  if (!IsDedicatedServer()) {
    char own[CLAIM_NAME_CHARS];
    FileTitle(playerFile.vehicleFile.Get(), false, own, sizeof own);
    ClaimVehicle(own, GetLocalNodeId());
  }
  // The keys of the data-file comparison of this session, and the host's own sums.
  BuildFileCheckList();
  return true;
}

// True means the request was sent, not that the host accepted it; that shows later in the session
// state, as AutoJoinPoll checks.
bool NetComm::JoinSession(const char *address, const char *password) {
  NetSession &s = *session;
  if (!s.transport || !address) return false;
  // An earlier session or attempt is left first, so the new request starts from an idle transport.
  if (s.transport->GetState() != Quillwire::STATE_IDLE) s.transport->Leave();
  s.transport->Resume();
  if (s.transport->Join(address, password ? password : "") != Quillwire::RESULT_OK) return false;
  // A repeated request of the same join keeps counting from the first.
  if (s.state != NETSTATE_JOINING || !s.trafficCounting) StartTrafficCount();
  s.state = NETSTATE_JOINING;
  // Another host chooses other keys: no file check goes out before they arrive.
  s.fileCheckKeysKnown = false;
  return true;
}

// Publishes the description of the next track, tells the clients and requests the change here. It
// stops at the start, with nothing changed, when there is no current description.
bool NetComm::StartNextTrack() {
  NetSession &s = *session;
  SessionDesc current;
  if (!GetHostSessionDesc(current)) return false;
  if (Hosting()) {
    CloseTrack();
  } else {
    s.trackOpen = false;
    s.openingCountdown = -1.0f;
  }
  SessionDesc next;
  BuildSessionDesc(next);
  char name[32];
  // BuildSessionDesc leaves out the game name and the password flag, so both are carried over from
  // the running session.
  current.GetText(DESC_GAME_NAME, 32, name, sizeof name);
  next.SetText(DESC_GAME_NAME, 32, name);
  next.SetFlag(DESC_FLAG_PASSWORD, current.TestFlag(DESC_FLAG_PASSWORD));
  // Published before the message below goes out, so the new description is already set when
  // clients are told to change track.
  PublishSessionDesc(next);
  PackedRecord r;
  memset(r.payload, 0, sizeof r.payload);
  r.SetHeader(RECORD_EVENT, MSG_NEXT_TRACK, 0, 0, float(frameClocks.gameClock), DELIVERY_ALL);
  SendRecord(r, 2, -1, -1);
  options.RequestTrackChange();
  return true;
}

// The local start comes first and ends everything if it is refused. The race check and the sync to
// the clients read game.sessionKind after that.
bool NetComm::StartSession(int n) {
  if (!options.StartSession(n)) return false;
  if (game.sessionKind == SESSION_RACE) BootUnready();
  MarkSuspended();
  // Tells all nodes the session kind and, for a race, the grid. The penalties follow, so both
  // sides run with the same weights.
  SendSessionSync(-1);
  SendPenalties();
  session->sessionStartRequested = true;
  return true;
}

// Returns whether hosting was asked for at start-up. It prepares the settings and resumes the
// transport but does not open the session itself.
bool NetComm::AutoHost() {
  NetSession &s = *session;
  if (!s.autoHost) return false;
  playerFile.SetGameType(GAMETYPE_MULTIPLAYER);
  playerFile.announceHost.Set(1);
  if (s.transport) s.transport->Resume();
  // A run with menus goes on to the circuit or the game-creation page here.
  return true;
}

// Empties the transport's queue of refusals and reports each address once, however often it asks
// again.
void NetComm::ReportJoinRefusals() {
  NetSession &s = *session;
  if (!s.transport || !Hosting()) return;
  char address[16];
  for (int code; (code = s.transport->TakeJoinRefusal(address)) != Quillwire::NOTICE_NONE;) {
    bool told = false;
    for (int i = 0; i < s.refusedCount && !told; ++i) told = !strcmp(s.refusedAddresses[i], address);
    if (told) continue;
    // The table of addresses is full. This also keeps the index used below inside the array.
    if (s.refusedCount == NetSession::REFUSALS_TOLD) {
      // Anyone can ask in anyone's name: past a few addresses the refusals are not told.
      if (!s.refusalsCapped) {
        s.refusalsCapped = true;
        TRACE(1, "Joins refused from more addresses this session; they are not told one by one");
        if (dedicated) DedicatedServer::Instance().Say("join refused from more addresses; not told one by one");
      }
      continue;
    }
    SafeCopy(s.refusedAddresses[s.refusedCount++], address);
    char why[160];
    if (code == Quillwire::NOTICE_SESSION_FULL) {
      SafeCopy(why, "the session is full; a driver is let in when one leaves");
    } else {
      // The reason is worded after the current session: race, warmup or, for anything else, closed
      // qualifying.
      const int kind = game.sessionKind;
      const char *what = kind == SESSION_RACE ? "its race" : kind == SESSION_WARMUP ? "its warmup" : "its closed qualifying";
      // A dedicated server's closed sessions run on to its race, after which the event starts
      // again with its first session; a game's host goes on to a session of its choosing.
      SafeFormat(why, sizeof why, "the session takes no new drivers during %s; %s", what,
                 dedicated ? "they are let in when the event starts again after the race"
                           : "they are let in at the host's next practice or open qualifying");
    }
    TRACE(1, "Join refused for %s: %s", address, why);
    if (dedicated) DedicatedServer::Instance().Say("join refused %s: %s", address, why);
  }
}

// Sends the first request and resets the attempt's state. Returns 1 when AutoJoinPoll should
// follow, and 0 when no join was asked for or it could not be sent; the failure text is filled in
// the second case.
int NetComm::AutoJoinBegin() {
  NetSession &s = *session;
  if (!s.autoJoin) return 0;
  playerFile.SetGameType(GAMETYPE_MULTIPLAYER);
  if (s.transport) s.transport->Resume();
  s.autoJoinFailure[0] = 0;
  s.autoJoinRefusal = JOIN_OK;
  if (!JoinSession(s.autoJoinAddress, s.passwordText)) {
    TRACE(1, "Could not autojoin session @ \"%s\"", s.autoJoinAddress);
    SafeFormat(s.autoJoinFailure, sizeof s.autoJoinFailure, "the join of \"%s\" could not be sent", s.autoJoinAddress);
    return 0;
  }
  s.autoJoinAttempt = 1;
  // A negative start means the clock is not running yet; the first AutoJoinPoll sets it to its own
  // time.
  s.autoJoinStart = -1.0;
  s.autoJoinLastTry = -1.0;
  s.autoJoinSucceeded = false;
  s.closedRefusalTold = false;
  return 1;
}

// One step of the wait, called repeatedly with the time in seconds. Returns -1 to go on waiting, 1
// when joined with the host's settings applied and 0 when the join has failed.
int NetComm::AutoJoinPoll(double now) {
  NetSession &s = *session;
  if (s.autoJoinStart < 0.0) s.autoJoinStart = s.autoJoinLastTry = now;
  const double timeout = playerFile.netJoinTimeout.value;
  const double elapsed = now - s.autoJoinStart;
  char status[96];
  // The seconds left, cut to a whole number and not below 0: a timeout of 30 after 12.4 seconds
  // shows 17.
  SafeFormat(status, sizeof status, "%s: %d", dictionary.Translate("Joining Session"),
             int(timeout - elapsed > 0.0 ? timeout - elapsed : 0.0));
  s.autoJoinStatus.Assign(status);
  if (GetSessionState() == NETSTATE_JOINED) {
    if (!s.autoJoinSucceeded) {
      s.autoJoinSucceeded = true;
      TRACE(1, "AutoJoin attempt %d succeeded", s.autoJoinAttempt);
    }
    SessionDesc desc;
    // Being joined is not enough, because the description may arrive later. The wait goes on until
    // it is there or the time is up.
    if (!GetHostSessionDesc(desc)) {
      if (elapsed <= timeout) return -1;
      SafeFormat(s.autoJoinFailure, sizeof s.autoJoinFailure,
                 "the server at %s sent no session description within %g s (the profile's \"Net Join Timeout\")",
                 s.autoJoinAddress, timeout);
      return 0;
    }
    // The player's own selection is saved before the host's settings overwrite it.
    playerFile.BackupSelection();
    ApplySessionDesc(desc);
    UpdateLagThreshold();
    // The cars set up locally are removed, so the field starts empty for the slots of the host.
    for (int k = 0; k < SLOT_COUNT; ++k) slots[k].SetControl(CONTROL_NONE);
    dynMan.usedCount = 0;
    dynMan.SortSlots();
    game.authority = 2;
    return 1;
  }
  const int failure = GetJoinFailure();
  // Kept beyond this poll, so a later timeout can still tell that the server answered but gave no
  // place.
  if (failure != JOIN_OK) s.autoJoinRefusal = failure;
  if (failure == JOIN_PRACTICE_ONLY) {
    // The host is in a session it lets nobody join (its warmup, a closed qualifying or its
    // race): the request goes again until it opens, and the player is told why and when.
    messageList.Add(dictionary.Translate(JoinFailureText(failure)), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
    const int left = int(timeout - elapsed > 0.0 ? timeout - elapsed : 0.0);
    // The full explanation is written once; later refusals just get a short trace line.
    if (!s.closedRefusalTold) {
      s.closedRefusalTold = true;
      char why[256];
      SafeFormat(why, sizeof why,
                 "the host takes no new drivers during its warmup, a closed qualifying or its race; it lets them in "
                 "at its next open session: asking again every 10 s for up to %d s",
                 left);
      TRACE(1, "Join refused: %s", why);
      fprintf(stderr, "ZEK: join refused: %s\n", why);
    } else {
      TRACE(2, "AutoJoin attempt %d refused: the host's session is still closed to new drivers", s.autoJoinAttempt);
    }
  }
  // A closed session is worth waiting for, while any other refusal ends the join at once without
  // using up the timeout.
  if (elapsed > timeout || (failure != JOIN_OK && failure != JOIN_PRACTICE_ONLY)) {
    const char *shown = dictionary.Translate("Join timed out.");
    messageList.Add(shown, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
    if (failure != JOIN_PRACTICE_ONLY) {
      TRACE(1, "%s %s", shown, failure != JOIN_OK ? JoinFailureText(failure) : "");
      if (failure != JOIN_OK)
        SafeFormat(s.autoJoinFailure, sizeof s.autoJoinFailure, "the server at %s refused the join: %s",
                   s.autoJoinAddress, JoinFailureText(failure));
      else if (s.autoJoinRefusal != JOIN_OK)  // it answered, only never with a place
        SafeFormat(s.autoJoinFailure, sizeof s.autoJoinFailure,
                   "the server at %s did not let the join in within %g s (the profile's \"Net Join Timeout\"): %s",
                   s.autoJoinAddress, timeout, JoinFailureText(s.autoJoinRefusal));
      else
        SafeFormat(s.autoJoinFailure, sizeof s.autoJoinFailure,
                   "no server answered the join at %s within %g s (the profile's \"Net Join Timeout\")",
                   s.autoJoinAddress, timeout);
      return 0;
    }
  }
  // Counted from the last try, so requests go out about 10, 20 and 30 seconds after the first.
  if (now - s.autoJoinLastTry >= 10.0) {
    // Nothing for ten seconds: the request goes again.
    s.autoJoinLastTry = now;
    s.autoJoinAttempt++;
    TRACE(2, "AutoJoin attempt %d", s.autoJoinAttempt);
    JoinSession(s.autoJoinAddress, s.passwordText);
  }
  return -1;
}

namespace {

// The failure of a command-line join, told on its page when the menus are up.
void ShowAutoJoinFailure(bool pages) {
  if (!pages) return;
  const OptionsLinks &links = Options::links;
  if (links.joinFailure) links.joinFailure(dictionary.Translate("Join timed out."));
  // Called without a test, because pages is true just when this link exists.
  links.goToPage("AutoJoin Failure Page");
}

}  // namespace

int NetComm::AutoJoin() {
  const OptionsLinks &links = Options::links;
  // With the menus up (the first front-end frame calls this) the wait runs front-end frames
  // of its own on the wait page; a run without menus only keeps the window alive.
  const bool pages = links.gui && links.gui() && links.runFrame && links.goToPage;
  if (!AutoJoinBegin()) {
    // Begin also returns 0 when no join was asked for; that case must stay silent and not open the
    // failure page.
    if (session->autoJoin) ShowAutoJoinFailure(pages);
    return 0;
  }
  if (pages) links.goToPage("AutoJoin Wait Page");
  const auto start = std::chrono::steady_clock::now();
  for (int loop = 0;; loop++) {
    // A closed window or a stop request ends the wait at once, without showing a failure.
    if (osMan.PumpMessages() < 0 || Sys_StopRequested()) return 0;
    if (pages && (links.runFrame(loop, false) < 0 || !links.gui())) return 0;  // the player quit
    // With manual I/O nothing is sent or received unless it is polled here, so the join would
    // otherwise run into its timeout.
    if (manualIo && session->transport) session->transport->PollIo();
    // Measured with the steady clock, so a change of the system time does not shorten or stretch
    // the timeout.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int result = AutoJoinPoll(now);
    if (result == 1 && pages) links.goToPage("Client Team Select");
    if (result == 0) ShowAutoJoinFailure(pages);
    if (result >= 0) return result;
    // A short sleep keeps the loop from using a whole processor core while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- Shared cars ----

bool NetComm::ChangeDriver(int driverIndex) {
  NetSession &s = *session;
  NetPlayer local;
  if (driverIndex < 0 || driverIndex > 1 || !GetLocalPlayer(local) || local.slot >= NET_SLOTS) return false;
  Slot &car = slots[local.slot];
  const int self = GetLocalSlot();
  int found = -1;
  for (int i = 0; i < s.playerCount && found < 0; ++i)
    if (i != self && !strcmp(s.players[i].name, car.drivers[driverIndex].name)) found = i;
  if (found < 0) return false;
  // State 2 marks a driver who is giving up the car; HandOverCar waits in that state for the other
  // side.
  local.state = 2;
  SetLocalPlayer(local);
  car.currentDriver = driverIndex;
  PackedRecord *r = outgoingRecords.Alloc();
  memset(r->payload, 0, sizeof r->payload);
  r->SetHeader(RECORD_EVENT, MSG_DRIVER_CHANGE, 4, local.slot, float(frameClocks.gameClock), DELIVERY_ALL);
  r->payload[0] = uint8_t(driverIndex);
  r->payload[1] = 0;
  // The index takes two bytes, low byte first: 300 is sent as 44 and 1. DispatchMessage puts it
  // together again.
  r->payload[2] = uint8_t(found);
  r->payload[3] = uint8_t(found >> 8);
  return true;
}

// Keeps a passenger in the slot of the first driver found with the same car file. When no such
// driver is left, the passenger becomes a spectator.
void NetComm::CheckPassengerSeat() {
  NetSession &s = *session;
  NetPlayer local;
  if (!GetLocalPlayer(local) || local.kind != NETPLAYER_PASSENGER) return;
  for (int i = 0; i < s.playerCount; ++i) {
    const NetPlayer &p = s.players[i];
    if (p.kind != NETPLAYER_DRIVER || CompareNoCase(p.vehicleFile, local.vehicleFile)) continue;
    // The record is published just when the slot has changed, so repeated calls cause no traffic.
    if (local.slot != p.slot) {
      local.slot = p.slot;
      SetLocalPlayer(local);
    }
    return;
  }
  // The driver has gone: this node watches from now on.
  local.kind = NETPLAYER_SPECTATOR;
  SetLocalPlayer(local);
}

// Moves this node at most one step through a driver change per call, so it has to be called
// repeatedly. The steps read the other players' published kind and state, and each one publishes
// this node's own new record.
void NetComm::HandOverCar() {
  NetSession &s = *session;
  NetPlayer local;
  if (!GetLocalPlayer(local) || local.slot >= NET_SLOTS) return;
  const int self = GetLocalSlot();
  Slot &car = slots[local.slot];
  // Finds another player of the given kind in the same slot, with the given state or, when it is
  // negative, any state. Returns the player's index or -1.
  auto other = [&](int kind, int state) {
    for (int i = 0; i < s.playerCount; ++i) {
      const NetPlayer &p = s.players[i];
      if (i != self && p.kind == kind && p.slot == local.slot && (state < 0 || p.state == state)) return i;
    }
    return -1;
  };
  if (local.kind == NETPLAYER_PASSENGER && local.state == 1) {
    if (other(NETPLAYER_PASSENGER, -1) < 0) return;
    local.kind = NETPLAYER_DRIVER;
    local.state = 1;
    SafeCopy(local.vehicleFile, car.GetVehicleFileTitle());
    SetLocalPlayer(local);
    for (int d = 0; d < car.driverCount && d < 2; ++d)
      if (!strcmp(car.drivers[d].name, local.name)) car.currentDriver = d;
  } else if (local.kind == NETPLAYER_DRIVER && local.state == 2) {
    // The old driver keeps the car until a new driver in state 1 has appeared, so the car is not
    // left without one.
    const int taker = other(NETPLAYER_DRIVER, 1);
    if (taker < 0) return;
    local.kind = NETPLAYER_PASSENGER;
    local.state = 0;
    SetLocalPlayer(local);
    // The host moves the slot to the taker's node, so later messages from that node are matched to
    // this car.
    if (Hosting()) s.nodeOfSlot[local.slot] = int(s.playerNodes[taker]);
    // From here the car follows the states received from the new driver.
    car.SetControl(CONTROL_REMOTE);
  } else if (local.kind == NETPLAYER_DRIVER && local.state == 1) {
    // The new driver waits until no other driver is published for this slot, so two nodes do not
    // drive the same car.
    if (other(NETPLAYER_DRIVER, -1) >= 0) return;
    local.state = 3;
    SetLocalPlayer(local);
    if (Hosting()) s.nodeOfSlot[local.slot] = int(GetLocalNodeId());
    car.SetControl(CONTROL_PLAYER);
    // A car that was hidden is switched on, since its new driver is now on this node.
    if (!(car.flags & SLOT_VISIBLE)) {
      car.SetActive(true);
      car.SetVisible(true);
      messageList.Add("set vehicle visible true", 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
    }
  }
}

}  // namespace ktrn
