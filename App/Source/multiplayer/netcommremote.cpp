// The cars of a session: every ready player's car in the slot the server gave it (under local
// control on its own node, a remote car elsewhere), the remote cars' smoothing and lag checks,
// the grid order the server hands out and the check that both sides use the same data files.
#include <cmath>
#include <cstring>

#include "engine/filehelp.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "multiplayer/bandwidthmanager.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "multiplayer/statepair.h"
#include "physics/tiremanager.h"
#include "presentation/camman.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

constexpr float kSnapDistance = 16.0f;     // a smoothed car further off than this jumps
constexpr float kMaxAcceleration = 50.0f;  // m/s² of the received motion the spring follows
constexpr float kDelayJoinCrawl = 1.5f;    // m/s: a car this slow may see others join
constexpr float kSmoothingStep = 1.0f / 30.0f;  // s: the longest step of the smoothing spring
constexpr float kLongestSmoothedFrame = 0.5f;   // s: a longer frame shows the received car

Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scaled(const Vector3 &a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
Vector3 Sum(const Vector3 &a, const Vector3 &b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
float Length(const Vector3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The vehicle table's entry whose ".car" file has this title (any case); -1 none.
int FindVehicleByTitle(const char *title) {
  if (!title || !title[0]) return -1;
  for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i) {
    const VehicleEntry *e = vehicleDatabase.GetEntry(i);
    if (e && !CompareNoCase(GetFileNamePart(e->path.Get()), title)) return i;
  }
  return -1;
}

bool RaceOnScreen() { return !options.inMenus && game.phase == PHASE_RUN; }

uint32_t KeyedSum(const char *path, const uint8_t keys[2]) {
  uint32_t sum = 0;
  if (!path || !path[0] || !FileChecksum(path, keys[0], keys[1], &sum)) return 0;
  return sum;
}

// A 16-bit check value of the program from the keys.
uint16_t ProgramCheck(uint32_t value, const uint8_t keys[2], uint32_t mix) {
  uint32_t h = value ^ (uint32_t(keys[0]) << 16) ^ (uint32_t(keys[1]) << 3);
  h *= mix;
  h ^= h >> 15;
  h *= mix | 1u;
  return uint16_t(h >> 16);
}

// The track's game database without its extension: the current track entry's path.
const char *TrackGdbPath() {
  const TrackEntry *track = trackDatabase.GetCurrent();
  return track ? track->path : "";
}

// The host's listed sum of a file title; 0 when not listed.
uint32_t VehicleSumOf(const NetSession &s, const char *title) {
  for (const FileCheckEntry &e : s.fileCheckList)
    if (!CompareNoCase(e.name, title)) return e.sum;
  return 0;
}

}  // namespace

// ---- Remote cars ----

void NetComm::AddRemoteState(int slotIndex, const PackedRecord &record) {
  if (slotIndex < 0 || slotIndex >= NET_CAR_SLOTS) return;
  session->remoteStates[slotIndex].Accept(record);
}

StatePair *NetComm::GetInterpolator(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= NET_CAR_SLOTS) return nullptr;
  StatePair &pair = session->remoteStates[slotIndex];
  return pair.HasNext() ? &pair : nullptr;
}

bool NetComm::GetRemoteState(int slotIndex, PackedRecord &out, float t, float elapsed) {
  if (slotIndex < 0 || slotIndex >= NET_CAR_SLOTS) return false;
  StatePair &pair = session->remoteStates[slotIndex];
  if (!pair.Predict(t, out, 0.0f, false)) return false;
  SmoothRemoteState(slotIndex, out, elapsed < 0.0f ? float(frameClocks.frameTime) : elapsed);
  // The pair goes on from the state shown; only what is drawn is kept above the ground.
  pair.previous = out;
  ClampToGround(out, 0.0f);
  return true;
}

void NetComm::SmoothRemoteState(int slotIndex, PackedRecord &record, float frameTime) {
  if (slotIndex < 0 || slotIndex >= NET_CAR_SLOTS || record.GetLength() != STATE_PAYLOAD_BYTES) return;
  RemoteSmoothing &m = session->smoothing[slotIndex];
  const float frame = frameTime > 0.0f ? frameTime : 0.0f;
  uint8_t *at = record.payload + STATE_POSITION;
  const Vector3 p{ReadFloat(at), ReadFloat(at + 4), ReadFloat(at + 8)};
  // Without elapsed time no velocity can be measured: the car is shown where it was received.
  const Vector3 v = frame > 0.0f ? Scaled(Sub(p, m.lastPosition), 1.0f / frame) : m.lastVelocity;

  const float begin = playerFile.verrowThreshold.value;
  const float range = playerFile.collisionThreshold.value - begin;
  float lag = 0.0f;
  const int node = session->NodeOfSlot(slotIndex);
  const bool known = node >= 0 && session->lag.GetLag(uint32_t(node), &lag, true);
  // A frame longer than the simulation is ever told of leaves nothing to smooth over.
  if (known && lag > begin && range > 0.0f && frame > 0.0f && frame <= kLongestSmoothedFrame) {
    float f = (lag - begin) / range;
    if (f > 1.0f) f = 1.0f;
    const float kMin = playerFile.verrowMinConstant.value, kMax = playerFile.verrowMaxConstant.value;
    const float k = kMin + (kMax - kMin) * (1.0f - f);
    if (std::fabs(k - m.stiffness) > 5.0f) {
      m.stiffness = k;
      m.damping = 2.0f * std::sqrt(k) * playerFile.dampingMultiplier.value;
    }
    Vector3 a = Scaled(Sub(v, m.lastVelocity), 1.0f / frame);
    const float size = Length(a);
    if (size > kMaxAcceleration) a = Scaled(a, kMaxAcceleration / size);
    // The spring is stable only in short steps; a long frame is crossed in several, each
    // pulling toward where the received car was at that part of the frame, so that the shown
    // car keeps up with the received one however long the frames are.
    const int steps = int(std::ceil(frame / kSmoothingStep - 1e-4f));
    const float dt = frame / float(steps < 1 ? 1 : steps);
    for (int i = 1; i <= steps; ++i) {
      const Vector3 target = i == steps ? p : Sum(m.lastPosition, Scaled(v, dt * float(i)));
      const Vector3 predicted = Sum(m.position, Scaled(m.velocity, dt));
      const Vector3 error = Sub(target, predicted);
      const Vector3 velocityError = Sub(v, m.velocity);
      if (Length(error) > kSnapDistance) {
        m.position = target;
        m.velocity = v;
      } else {
        const Vector3 force = Sum(Sum(Scaled(error, m.stiffness), Scaled(velocityError, m.damping)), a);
        const Vector3 newVelocity = Sum(m.velocity, Scaled(force, dt));
        m.position = Sum(m.position, Scaled(Sum(m.velocity, newVelocity), 0.5f * dt));
        m.velocity = newVelocity;
      }
    }
    WriteFloat(at, m.position.x);
    WriteFloat(at + 4, m.position.y);
    WriteFloat(at + 8, m.position.z);
  } else {
    m.position = p;
    m.velocity = v;
  }
  m.lastPosition = p;
  m.lastVelocity = v;
}

float NetComm::GetSlotLag(int slotIndex) {
  float lag = 9.999f;
  if (slotIndex < 0 || slotIndex >= NET_SLOTS) return lag;
  const int node = session->slotNode[slotIndex];
  if (node < 0 || !session->lag.GetLag(uint32_t(node), &lag, false)) return 9.999f;
  return lag;
}

void NetComm::CheckRemoteLag() {
  NetSession &s = *session;
  for (int k = 0; k < NET_SLOTS; ++k) {
    Slot &car = slots[k];
    if (car.GetControl() != CONTROL_REMOTE) continue;
    const int node = s.NodeOfSlot(k);
    if (node < 0) continue;
    const float silence = s.lag.GetSilence(uint32_t(node));
    float excess;
    const bool over = s.lag.GetExcess(uint32_t(node), &excess);
    if (silence > playerFile.collisionThreshold.value || over) {
      car.SetActive(false);
      if (silence > 1.0f) car.SetVisible(false);
    }
  }
}

float NetComm::GetSendInterval(int slotIndex) const {
  if (Hosting() && playerFile.throttling.value) {
    // The host's own cars go out through the bandwidth manager, which needs a fresh state as
    // often as its most demanding client takes one.
    int steps = 0;
    for (const auto &p : GetBandwidthManager().peers)
      if (p.second->active && p.second->interval > 0 && (steps == 0 || p.second->interval < steps))
        steps = p.second->interval;
    if (steps > 0) return float(steps) * 0.005f;
  }
  return GetStateInterval(slotIndex);
}

// ---- Slot loading ----

void NetComm::UpdateRemoteSlots() {
  NetSession &s = *session;
  if (s.sessionStartRequested) return;
  const bool hosting = Hosting();
  const bool throttling = hosting && playerFile.throttling.value;
  BandwidthManager &bandwidth = GetBandwidthManager();
  NetPlayer local;
  const bool haveLocal = GetLocalPlayer(local);
  const int localSlot = haveLocal && local.kind == NETPLAYER_DRIVER ? int(local.slot) : int(NETPLAYER_NO_SLOT);
  bool visited[NET_SLOTS] = {};
  int loads = 0, inPlace = 0;
  bool localLoaded = false;
  for (int i = 0; i < s.playerCount && i < NET_PLAYER_ROOM; ++i) {
    const NetPlayer &p = s.players[i];
    if (!p.IsReady()) continue;
    if (throttling && s.playerNodes[i] != 0xFFFFFFFFu) bandwidth.SetPeerConnection(s.playerNodes[i], p.connectionType);
    if (p.slot >= NET_SLOTS || !p.vehicleFile[0] || visited[p.slot]) continue;
    visited[p.slot] = true;
    if (LoadRemoteSlot(i, p.slot)) {
      loads++;
      if (p.slot == localSlot) localLoaded = true;
    }
    const Slot &car = slots[p.slot];
    if (car.GetControl() != CONTROL_NONE && car.netLoading &&
        !CompareNoCase(car.GetVehicleFileTitle(), GetFileNamePart(p.vehicleFile)))
      inPlace++;
  }
  if (loads && !hosting) SendBestTimesRequest();
  // Once the local car drives off, cars of players who join are held back again.
  if (s.startLoadsOpen && dynMan.playerSlot && dynMan.playerSlot->GetControl() != CONTROL_NONE &&
      Length(dynMan.playerSlot->vehicle.velocity) >= kDelayJoinCrawl)
    s.startLoadsOpen = false;
  bool unloaded = false;
  for (int k = 0; k < NET_SLOTS; ++k) {
    if (visited[k]) continue;
    // The local player's own car stays while the server has not yet named its slot.
    if (slots[k].GetControl() == CONTROL_PLAYER && localSlot == NETPLAYER_NO_SLOT && haveLocal &&
        local.kind == NETPLAYER_DRIVER)
      continue;
    unloaded |= UnloadSlot(k);
  }
  if (unloaded) EnumeratePlayers(true);
  const bool quietServer = IsDedicatedServer() && !options.inMenus && game.phase == PHASE_RUN;
  if (!quietServer) {
    if (localLoaded) sound.PlayCue(0, 1.0f);
    if (unloaded) sound.PlayCue(2, 1.0f);
  }
  // The used count follows the slots that hold a car, so the slot order never lists an
  // empty one among the used.
  const int used = dynMan.SortSlots();
  if (used != dynMan.usedCount || loads || unloaded) {
    dynMan.usedCount = used;
    dynMan.SortSlots();
  }
  (void)inPlace;
}

bool NetComm::LoadRemoteSlot(int player, int slot) {
  NetSession &s = *session;
  if (player < 0 || player >= NET_PLAYER_ROOM || slot < 0 || slot >= NET_SLOTS) return false;
  const NetPlayer &p = s.players[player];
  Slot &car = slots[slot];
  const bool mine = player == GetLocalSlot();
  const char *title = GetFileNamePart(p.vehicleFile);
  // The server never builds a car's body, so a missing body is no reason to load there.
  // A body is missing only where the car has graphics to build one from.
  // A load that built no body (a program without graphics, or graphics that failed) is not
  // repeated for it: the car would be reset every frame.
  const VehicleEntry *entry = vehicleDatabase.GetEntry(car.vehicleIndex);
  if (car.vehicle.graphics.root.instance) s.slotBodyless[slot] = false;
  const bool noBody = !IsServerProgram() && car.GetControl() != CONTROL_NONE && entry && entry->graphicsFile.Get()[0] &&
                      !car.vehicle.graphics.root.instance && !s.slotBodyless[slot];
  const bool sameCar = !CompareNoCase(car.GetVehicleFileTitle(), title) && car.vehicleIndex >= 0;
  // The local player's own car, already in the slot it was given, stays as it is.
  const bool drivenHere = car.GetControl() == CONTROL_PLAYER || car.GetControl() == CONTROL_AI;
  if (mine && sameCar && drivenHere && !car.netLoading) car.netLoading = 1;
  const bool needed = !sameCar || car.GetControl() == CONTROL_NONE || !car.netLoading || noBody;
  const int control = car.GetControl();
  const bool wasLoaded = car.netLoading != 0;
  bool loaded = false, pending = false;
  if (needed) {
    const int delay = playerFile.delayJoinLoading.value;
    // A car driven here that another player now names is handed over at once.
    bool delayed = !Hosting() && !mine && !drivenHere && IsMultiplayer() && RaceOnScreen() && delay != 0 &&
                   !s.startLoadsOpen;
    if (delayed && delay == 2 && dynMan.playerSlot) {
      const Vehicle &v = dynMan.playerSlot->vehicle;
      const float speed = Length(v.velocity);
      if ((v.IsOffTrack() && speed < playerFile.delayJoinSpeedThreshold.value) || speed < kDelayJoinCrawl)
        delayed = false;
    }
    if (delayed) {
      pending = true;
    } else {
      if (car.GetControl() != CONTROL_NONE) {
        if (dynMan.playerSlot == &car) onScreen.cockpit.Release();
        car.Clear();
        car.SetControl(CONTROL_NONE);
      }
      car.netLoading = 0;
      const int index = FindVehicleByTitle(title);
      if (index >= 0) car.SetVehicle(index);
      SafeCopy(s.slotLobbyUser[slot], p.lobbyUser);
      car.SetVisible(true);
      if (index >= 0 && !CompareNoCase(car.GetVehicleFileTitle(), title)) {
        if (!(Hosting() && IsDedicatedServer())) {
          char text[160];
          SafeFormat(text, sizeof text, "%s - %s", dictionary.Translate("Loading"), p.name);
          if (RaceOnScreen() || !options.ShowWaitMessage(text, 1000)) messageList.Add(text, 1, MESSAGE_DEFAULT_COLOUR, 5.0f);
        }
        TRACE(2, "Loading slot %d for player %d (%s): car %s, control %d, loaded %d, body %d", slot, player, p.name,
              sameCar ? "same" : "other", control, wasLoaded ? 1 : 0, noBody ? 0 : 1);
        SetupRemoteSlot(player, slot);
        car.netLoading = 1;
        s.slotBodyless[slot] = !car.vehicle.graphics.root.instance;
        loaded = true;
      }
    }
  }
  car.driverCount = 1;
  SafeCopy(car.drivers[0].nationality, p.nationality);
  car.SetDriverName(0, p.name, false);
  if ((pending || (loaded && !mine)) && !s.slotAnnounced[slot]) {
    s.slotAnnounced[slot] = true;
    char text[160];
    SafeFormat(text, sizeof text, "%s %s", car.drivers[0].name, dictionary.Translate("has entered the game."));
    messageList.Add(text, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  }
  return loaded;
}

void NetComm::SetupRemoteSlot(int player, int slot) {
  NetSession &s = *session;
  Slot &car = slots[slot];
  s.smoothing[slot].Reset();
  s.remoteStates[slot].Reset();
  s.lag.ResetEntry(player);
  NetPlayer local;
  const bool mine = player == GetLocalSlot() && GetLocalPlayer(local) && local.slot == slot;
  if (mine) {
    const bool finished = car.GetControl() != CONTROL_NONE && car.scoring.finishStatus != FINISH_RUNNING;
    if (!finished) car.SetControl(CONTROL_PLAYER);
    dynMan.SetPlayerSlot(slot);
  } else {
    car.SetControl(CONTROL_REMOTE);
  }
  car.scoring.position = slot + 1;
  car.scoring.SaveGridPosition();
  TRACE(2, "*** LOADING Slot (index %d, \"%s\") @ et=%8.4f", slot, car.GetVehicleFileTitle(), frameClocks.gameClock);
  dynMan.usedCount++;
  dynMan.SortSlots();
  car.SetIndex(slot);
  // The body is built afresh in the player's livery (a name only: the skin code cleans it).
  VehGraphics &graphics = car.vehicle.graphics;
  graphics.Clear();
  graphics.skinName.Assign(player >= 0 && player < NET_PLAYER_ROOM ? s.players[player].livery : "");
  car.Init(1, 1);
  car.ResetVehicle(true);
  steward.ReassignPits();  // the field changed: every car's pit anew, the boxes shown as used
  if (car.GetControl() == CONTROL_PLAYER) {
    TRACE(2, "*** Slot is tagged as player slot");
    for (int k = 0; k < SLOT_COUNT; ++k)
      if (slots[k].GetControl() != CONTROL_NONE) slots[k].vehicle.graphics.SetViewMode(slots[k].vehicle.graphics.viewMode, true);
    dynMan.SetViewSlot(slot);
    // The instruments draw into the textures of the car they were loaded for: they follow the
    // new car once its model exists. The cameras follow it from its start view.
    onScreen.cockpit.OnCarChanged();
    camMan.FocusPlayerVehicle();
    camMan.SelectStartView();
  }
}

bool NetComm::UnloadSlot(int slot) {
  NetSession &s = *session;
  if (slot < 0 || slot >= NET_SLOTS) return false;
  Slot &car = slots[slot];
  if (car.GetControl() == CONTROL_NONE) return false;
  char text[160];
  SafeFormat(text, sizeof text, "%s %s", car.drivers[car.currentDriver & 1].name, dictionary.Translate("left the game."));
  messageList.Add(text, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  TRACE(2, "*** UNLOADING Slot (index %d) @ et=%8.4f", slot, frameClocks.gameClock);
  if (Hosting()) {
    const char *title = car.GetVehicleFileTitle();
    for (int i = 0; i < s.claimCount;) {
      if (!CompareNoCase(GetFileNamePart(s.claims[i].name), title)) {
        s.claims[i] = s.claims[--s.claimCount];
      } else {
        ++i;
      }
    }
  }
  const bool viewed = dynMan.viewSlot == &car;
  // The instruments let go of the player's own car's textures before the car goes.
  if (dynMan.playerSlot == &car) onScreen.cockpit.Release();
  car.Clear();
  car.SetControl(CONTROL_NONE);
  car.SetVisible(false);
  car.vehicle.SetWeightPenalty(0.0f);
  car.netLoading = 0;
  s.slotAnnounced[slot] = false;
  s.slotBodyless[slot] = false;
  s.slotLobbyUser[slot][0] = 0;
  s.remoteStates[slot].Reset();
  dynMan.SortSlots();
  if (viewed) {
    if (dynMan.playerSlot && dynMan.playerSlot->GetControl() != CONTROL_NONE) {
      dynMan.SetViewSlot(dynMan.playerSlot->slotIndex);
    } else {
      for (int k = 0; k < NET_SLOTS; ++k)
        if (slots[k].GetControl() != CONTROL_NONE) {
          dynMan.SetViewSlot(k);
          break;
        }
    }
  }
  TRACE(2, "*** Unsetting Slot (index %d)", slot);
  steward.ReassignPits();
  return true;
}

// ---- The grid order ----

void NetComm::BuildGridOrder() {
  NetSession &s = *session;
  struct Entry {
    int slot;      // -1 none
    int node;
    int position;  // -1 none
  } entries[NET_PLAYER_ROOM];
  int n = 0;
  for (int i = 0; i < s.playerCount && i < NET_PLAYER_ROOM; ++i) {
    const NetPlayer &p = s.players[i];
    if (p.kind != NETPLAYER_DRIVER || s.playerNodes[i] == 0xFFFFFFFFu) continue;
    Entry &e = entries[n++];
    e.slot = p.IsReady() && p.slot < NET_SLOTS ? int(p.slot) : -1;
    e.node = int(s.playerNodes[i]);
    e.position = e.slot >= 0 ? slots[e.slot].scoring.gridPosition : -1;
  }
  // Stable insertion sort: by grid position, those without one last and among them by slot.
  const auto before = [](const Entry &a, const Entry &b) {
    if ((a.position < 0) != (b.position < 0)) return a.position >= 0;
    if (a.position >= 0) return a.position < b.position;
    return a.slot < b.slot;
  };
  for (int i = 1; i < n; ++i) {
    const Entry e = entries[i];
    int j = i;
    while (j > 0 && before(e, entries[j - 1])) {
      entries[j] = entries[j - 1];
      --j;
    }
    entries[j] = e;
  }
  s.gridCount = 0;
  for (int p = 0; p < NET_SLOTS; ++p) s.gridOrder[p] = -1;
  if (n == 0) return;  // no driver in the table: the field keeps its places
  for (int k = 0; k < NET_SLOTS; ++k) slots[k].scoring.gridPosition = k + 1;
  for (int p = 0; p < n && p < NET_SLOTS; ++p) {
    s.gridOrder[p] = entries[p].node;
    if (entries[p].slot >= 0) slots[entries[p].slot].scoring.gridPosition = p + 1;
    s.gridCount++;
  }
  for (int p = s.gridCount; p < NET_SLOTS; ++p) s.gridOrder[p] = -1;
}

void NetComm::ApplyGridOrder() {
  NetSession &s = *session;
  const int self = int(GetLocalNodeId());
  bool found = false;
  for (int p = 0; p < s.gridCount && p < NET_SLOTS; ++p) {
    for (int j = 0; j < NET_SLOTS; ++j) {
      if (s.slotNode[j] != s.gridOrder[p] || s.gridOrder[p] < 0) continue;
      slots[j].scoring.gridPosition = p + 1;
      const bool own = s.gridOrder[p] == self;
      found |= own;
      TRACE(2, "--Set slot %d to place %d %s", j, p + 1, own ? "(local)" : "");
    }
  }
  if (found) return;
  TRACE(2, "Qualification not set by the server in latest SYNC. ");
  NetPlayer local;
  const int slot = GetLocalPlayer(local) && local.slot < NET_SLOTS ? int(local.slot) : -1;
  if (slot >= 0) {
    slots[slot].scoring.position = -1;
    slots[slot].scoring.SaveGridPosition();
  }
  TRACE(2, "!!!!!  Could not find self in server's qualification view, setting at back + slotID (%d)", slot);
}

// ---- The data-file check ----

uint32_t NetComm::VehicleFileSum(int vehicleIndex, const uint8_t keys[2]) {
  const VehicleEntry *e = vehicleDatabase.GetEntry(vehicleIndex);
  if (!e) return 0;
  uint32_t sum = 0;
  for (const DynString *file : {&e->path, &e->physicsFile, &e->headPhysicsFile, &e->soundFile, &e->graphicsFile})
    sum += KeyedSum(file->Get(), keys);
  return sum;
}

NetComm::FileCheckValues NetComm::ComputeFileCheck(const uint8_t keys[2]) {
  FileCheckValues v;
  v.program = ProgramCheck(game.exeChecksum, keys, FILE_CHECK_PROGRAM_MIX);
  v.program2 = ProgramCheck(game.exeChecksum ^ uint32_t(EXE_CHECKSUM_WEIGHT_SEED), keys, FILE_CHECK_PROGRAM2_MIX);
  char path[1024];
  uint32_t effects = 0;
  if (SurfaceTable::FormatTecPath(path, sizeof path)) effects = KeyedSum(path, keys);
  v.effectsAndTrack = effects + KeyedSum(playerFile.trackFile.Get(), keys) + FILE_CHECK_TRACK_ADDEND;
  v.trackDatabase = 0;
  const char *track = TrackGdbPath();
  if (track[0] && SafeFormat(path, sizeof path, "%s.gdb", track)) v.trackDatabase = KeyedSum(path, keys);
  v.gdb = 0;
  if (SafeFormat(path, sizeof path, "%s%s", config.seasonDir.Get(), playerFile.gdb.Get()))
    v.gdb = uint8_t(KeyedSum(path, keys) & 0xFFu);
  return v;
}

void NetComm::BuildFileCheckList() {
  NetSession &s = *session;
  s.fileCheckKeys[0] = uint8_t(randomSource.Int() % 247u + 8u);
  s.fileCheckKeys[1] = uint8_t(randomSource.Int() & 0xFFu);
  s.fileCheckList.clear();
  const auto add = [&](const char *name, uint32_t sum) {
    FileCheckEntry e;
    SafeCopy(e.name, GetFileNamePart(name));
    e.sum = sum;
    s.fileCheckList.push_back(e);
  };
  char path[1024];
  for (int i = 0; i < trackDatabase.count; ++i) {
    const TrackEntry *t = trackDatabase.GetEntry(i);
    if (t && SafeFormat(path, sizeof path, "%s.gdb", t->path))
      add(path, KeyedSum(path, s.fileCheckKeys) + FILE_CHECK_TRACK_GDB_ADDEND);
  }
  for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i) {
    const VehicleEntry *e = vehicleDatabase.GetEntry(i);
    if (e) add(e->path.Get(), VehicleFileSum(i, s.fileCheckKeys));
  }
  for (int i = 0; i < tireManager.brandCount; ++i) {
    const TireBrand *brand = tireManager.GetBrand(i);
    if (brand && !brand->path.IsEmpty())
      add(brand->path.Get(), KeyedSum(brand->path.Get(), s.fileCheckKeys) + FILE_CHECK_TIRE_ADDEND);
  }
  if (SurfaceTable::FormatTecPath(path, sizeof path)) add(path, KeyedSum(path, s.fileCheckKeys));
  TRACE(2, "File check list of %d files", int(s.fileCheckList.size()));
}

bool NetComm::SendFileCheck(bool withPath) {
  NetSession &s = *session;
  // Without the host's keys every sum would differ from the host's and the client be booted.
  if (!s.fileCheckKeysKnown || !s.trackOpen || s.openingCountdown >= 0.0f) return false;
  SessionDesc desc;
  if (GetHostSessionDesc(desc)) {
    char track[64], current[256];
    desc.GetText(DESC_TRACK, 32, track, sizeof track);
    SafeCopy(current, GetFileNamePart(playerFile.trackFile.Get()));
    StripExtension(current);
    if (track[0] && current[0] && CompareNoCase(track, current)) return false;
  }
  const FileCheckValues v = ComputeFileCheck(s.fileCheckKeys);
  const char *vehicle = playerFile.vehicleFile.Get();
  const int index = FindVehicleByTitle(GetFileNamePart(vehicle));
  uint32_t vehicleSum = index >= 0 ? VehicleFileSum(index, s.fileCheckKeys) : 0;
  uint32_t effectsAndTrack = v.effectsAndTrack, trackDb = v.trackDatabase;
  uint8_t gdb = v.gdb;
  if (fileCheckMismatch) {
    if (!strcmp(fileCheckMismatch, "vehicle")) vehicleSum ^= 0x5A5A5A5Au;
    if (!strcmp(fileCheckMismatch, "track")) effectsAndTrack ^= 0x5A5A5A5Au;
    if (!strcmp(fileCheckMismatch, "gdb")) trackDb ^= 0x5A5A5A5Au;
    if (!strcmp(fileCheckMismatch, "gdbname")) gdb ^= 0x5Au;
  }
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.SetHeader(RECORD_EVENT, MSG_FILE_CHECK, 20, 0, float(frameClocks.gameClock), DELIVERY_ALL);
  uint8_t *q = r.payload;
  q[0] = uint8_t(v.program);
  q[1] = uint8_t(v.program >> 8);
  const int quarters = int(frameClocks.gameClock * 4.0) & 0xFF;
  q[2] = uint8_t(randomSource.Int() & 0xFFu);
  q[3] = uint8_t(quarters);
  q[4] = uint8_t(v.program2);
  q[5] = uint8_t(v.program2 >> 8);
  WriteWord(q + 6, vehicleSum);
  WriteWord(q + 10, effectsAndTrack);
  WriteWord(q + 14, trackDb);
  q[18] = gdb;
  q[19] = 0;
  if (withPath) {
    // The vehicle's path without extension; the host reads only its file title.
    char name[RECORD_PAYLOAD_MAX - 20];
    const VehicleEntry *e = index >= 0 ? vehicleDatabase.GetEntry(index) : nullptr;
    SafeCopy(name, e ? e->path.Get() : vehicle);
    StripExtension(name);
    const size_t n = strlen(name);
    memcpy(q + 20, name, n + 1);
    r.header = PackedRecord::MakeHeader(RECORD_EVENT, MSG_FILE_CHECK, int(n) + 21, 0, game.sessionKind, DELIVERY_ALL);
  }
  return SendRecord(r, 1, -1, -1);
}

void NetComm::VerifyFileCheck(const PackedRecord &r) {
  NetSession &s = *session;
  if (!Hosting()) return;
  const int length = r.GetLength();
  if (length != 20 && (length < 21 || length > RECORD_PAYLOAD_MAX)) {
    TRACE(2, "Dropped a file check of %d bytes from node %u", length, r.nodeId);
    return;
  }
  const FileCheckValues v = ComputeFileCheck(s.fileCheckKeys);
  const uint8_t *q = r.payload;
  const uint16_t program = uint16_t(q[0] | (q[1] << 8)), program2 = uint16_t(q[4] | (q[5] << 8));
  // The vehicle: the path's file title when the check names one, else the car of the slot.
  char title[128] = "";
  if (length > 20) {
    const void *end = memchr(q + 20, 0, size_t(length - 20));
    if (!end) {
      TRACE(2, "Dropped a file check whose vehicle name is not terminated (node %u)", r.nodeId);
      return;
    }
    SafeCopy(title, GetFileNamePart(reinterpret_cast<const char *>(q + 20)));
    if (!strchr(title, '.')) SafeFormat(title, sizeof title, "%s.car", GetFileNamePart(reinterpret_cast<const char *>(q + 20)));
  } else if (r.GetOwner() < NET_SLOTS && slots[r.GetOwner()].GetControl() != CONTROL_NONE) {
    SafeCopy(title, slots[r.GetOwner()].GetVehicleFileTitle());
  }
  bool vehicleOk = true;
  const char *vehicleName = "Unknown Veh File";
  if (title[0]) {
    vehicleOk = false;
    for (const FileCheckEntry &e : s.fileCheckList) {
      if (CompareNoCase(e.name, title)) continue;
      vehicleName = e.name;
      vehicleOk = e.sum == ReadWord(q + 6);
      break;
    }
  }
  bool *ok = s.fileCheckResults;
  ok[0] = program == v.program;
  ok[1] = program2 == v.program2;
  ok[2] = vehicleOk;
  ok[3] = ReadWord(q + 10) == v.effectsAndTrack;
  ok[4] = ReadWord(q + 14) == v.trackDatabase;
  ok[5] = q[18] == v.gdb;
  if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && ok[5]) return;
  TRACE(2, "File check of node %u: \"%s\" %08X (here %08X), track %08X (%08X), gdb %08X (%08X), name %02X (%02X)",
        r.nodeId, title, ReadWord(q + 6), vehicleOk ? ReadWord(q + 6) : VehicleSumOf(s, title),
        ReadWord(q + 10), v.effectsAndTrack, ReadWord(q + 14), v.trackDatabase, q[18], v.gdb);
  const int mode = playerFile.reportMismatches.value;
  if (mode == 0) return;
  char gdbFile[128];
  SafeFormat(gdbFile, sizeof gdbFile, "%s.gdb", GetFileNamePart(TrackGdbPath()));
  const char *items[4] = {vehicleName, "track", gdbFile, playerFile.gdb.Get()};
  for (int i = 0; i < 4; ++i) {
    if (ok[2 + i]) continue;
    if (mode == 2) {
      TRACE(1, "File check of node %u failed on \"%s\"", r.nodeId, items[i]);
      SendBoot(r.nodeId, BOOT_CHEAT);
      return;
    }
    char line[CHAT_LINE_CHARS];
    SafeFormat(line, sizeof line, "%s \"%s\" %s", GetNodeName(r.nodeId), items[i], dictionary.Translate("mismatch"));
    PackedRecord chat;
    memset(static_cast<void *>(&chat), 0, sizeof chat);
    const size_t n = strlen(line) < size_t(CHAT_TEXT_MAX) ? strlen(line) : size_t(CHAT_TEXT_MAX);
    chat.SetHeader(RECORD_EVENT, MSG_CHAT, int(n), RECORD_NO_OWNER, float(frameClocks.gameClock), DELIVERY_ALL);
    memcpy(chat.payload, line, n);
    SendRecord(chat, 0, -1, -1);
    messageList.Add(line, 0, MESSAGE_DEFAULT_COLOUR, 5.0f);
    options.AddChatLine(line);
    TRACE(1, "%s", line);
  }
}

void NetComm::EnterRace() {
  if (GetSessionState() == NETSTATE_JOINED) SendFileCheck(false);
}

}  // namespace ktrn
