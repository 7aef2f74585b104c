// The tape played back: the transport that moves its time, the slots filled with the cars on
// track at that time, the two samples kept around the time for every car and loose object, and
// the recorded events replayed as the time passes them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/filehelp.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "records/packedstate.h"
#include "multiplayer/replaytape.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/sound.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "characters/animationmanager.h"
#include "gui/onscreen.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "platform/sys_public.h"
#include "presentation/camman.h"
#include "presentation/letterbox.h"
#include "presentation/render.h"
#include "presentation/specialfx.h"
#include "presentation/preracepresentation.h"
#include "presentation/weather.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "shell/osman.h"

namespace ktrn {

namespace {

constexpr float kBookmarkReach = 2.0f;   // seconds around a bookmark that count as on it
constexpr float kEventReach = 1.667f;    // seconds of events one frame replays at most
constexpr float kObjectKeep = 2.5f;      // seconds an unused object pair outlives its use
constexpr int kCopyBlock = 1024;

// The low byte comes first: payload bytes 0x34, 0x12 give 0x1234. GatherStates pairs this number
// with the record's type to tell one loose object from another.
int ObjectId(const PackedRecord &r) { return int(r.payload[0] | (r.payload[1] << 8)); }

// The vehicle of the database whose file title is the recorded one; -1 when none.
int VehicleByTitle(const char *title) {
  if (!title || !title[0]) return -1;
  for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i)
    if (!CompareNoCase(GetFileNamePart(vehicleDatabase.entries[i].path.Get()), title)) return i;
  return -1;
}

bool SlotHasCar(const Slot &slot) { return slot.vehicleIndex >= 0 && slot.GetControl() != CONTROL_NONE; }

void SetSoundFactor(float factor) { sound.SetPitchScale(factor); }

}  // namespace

// ---- Accessors ----

float ReplayTape::GetBookmarkTime(int index) const {
  if (index < 0 || index >= int(bookmarks.size())) return -1.0f;
  return bookmarks[size_t(index)].time;
}

// The share of the tape already played, 0 at its start and 1 at its end, not clamped. An instant
// replay measures against its last instantLength seconds: with the clock at 100, a length of 30
// and the tape starting at 50, the window is 70 to 100, and a current time of 85 gives 0.5.
float ReplayTape::GetProgress() const {
  float from = startTime, to = endTime;
  if (instantReplay) {
    to = float(frameClocks.gameClock);
    from = to - instantLength > startTime ? to - instantLength : startTime;
  }
  const float span = to - from;
  if (!(span > 0.0f)) return 0.0f;
  return (currentTime - from) / span;
}

// A negative override means none is set. Ghosts and replays run on different frame clocks, so
// their rates can differ.
float ReplayTape::FrameTime() const {
  if (frameTimeOverride >= 0.0f) return frameTimeOverride;
  return float(kind == TAPE_GHOST ? frameClocks.gameFrameTime : frameClocks.frameTime);
}

// ---- Opening a file ----

bool ReplayTape::OpenForViewing(const char *file, const char *temp) {
  // The file is copied into a plain temporary one and that copy is opened, because playback jumps
  // about in the stream by the byte offsets ReadHeader notes. The temporary file is removed again
  // on failure.
  DataFile in;
  if (!file || !temp || !in.OpenRead(file, 0)) return false;
  if (kind == TAPE_GHOST && temp[0] == '?') DeleteMemFile(temp);
  else DeleteFileForced(temp);
  DataFile copy;
  bool ok = copy.OpenWrite(temp, DATAFILE_PLAIN, 0, true, false);
  char block[kCopyBlock];
  int got;
  while (ok && (got = in.Read(block, kCopyBlock)) > 0) ok = copy.Write(block, got) == got;
  // Read gives 0 or less both at the end and on an error, so the error is asked for separately.
  // Close stands before ok so that a failed write does not keep the copy from being closed.
  ok = !in.ReadFailed() && copy.Close() && ok;
  in.Close();
  if (ok && Open(temp, false) && streamMode == STREAM_VIEWING) return true;
  stream.Reset();
  streamMode = STREAM_CLOSED;
  if (kind == TAPE_GHOST && temp[0] == '?') DeleteMemFile(temp);
  else DeleteFileForced(temp);
  return false;
}

// ---- Time ----

void ReplayTape::SetTime(float t) {
  // The previous time is kept because Refresh plays what lies between the two. What happens at the
  // tape's ends depends on its use: a ghost wraps and counts laps, an instant replay stops at the
  // end, an ordinary replay loops.
  previousTime = currentTime;
  currentTime = t;
  const float length = endTime - startTime;
  if (kind == TAPE_GHOST) {
    Slot &ghost = slots[ghostSlot >= 0 && ghostSlot < SLOT_COUNT ? ghostSlot : 1];
    if (!std::isfinite(currentTime)) currentTime = startTime;
    if (currentTime > endTime && length > 0.0f) {
      // Each wrap is a lap of the ghost. A jump of many laps is counted at once: one lap at a
      // time would take as long as the jump is long.
      const double wraps = std::ceil((double(currentTime) - endTime) / length);
      // On a tape from 0 to 60 a time of 130 needs ceil(70 / 60) = 2 wraps, which lands at 10 and
      // adds 2 laps. The clamp takes up rounding at the ends.
      const double wrapped = double(currentTime) - wraps * length;
      currentTime = std::clamp(float(wrapped), startTime, endTime);
      // The lap counter stops at the largest int instead of overflowing; a negative count is taken
      // as 0 to keep this subtraction itself in range.
      const int room = std::numeric_limits<int>::max() - std::max(ghost.scoring.laps, 0);
      ghost.scoring.laps += wraps < double(room) ? int(wraps) : room;
      ghost.scoring.nextLine = 0;
    }
    // Sector times count from the lap's start, so both times are made relative first. A line is
    // passed when it lies after the previous time and at or before the current one; a step that
    // ends earlier than it began passes none.
    const float a = previousTime - startTime, b = currentTime - startTime;
    if (a < hotLap.sector1 && hotLap.sector1 <= b) ghost.scoring.nextLine = 1;
    else if (a < hotLap.sector2 && hotLap.sector2 <= b) ghost.scoring.nextLine = 2;
    return;
  }
  if (instantReplay) {
    if (currentTime < startTime) currentTime = startTime;
    if (currentTime > endTime) currentTime = endTime;
    return;
  }
  // fmod by a length of zero would give NaN, so a tape without length keeps its time as given,
  // unless that is itself not finite.
  if (!(length > 0.0f) || !std::isfinite(currentTime)) {
    if (!std::isfinite(currentTime)) currentTime = startTime;
    return;
  }
  // Looping: the previous time is the unwrapped one, so the frame delta shows the jump.
  if (currentTime > endTime) {
    previousTime = currentTime;
    // On a tape from 10 to 70 a time of 75 becomes 10 + fmod(65, 60) = 15; backwards, a time of 4
    // becomes 70 - fmod(6, 60) = 64.
    currentTime = startTime + std::fmod(currentTime - startTime, length);
  } else if (currentTime < startTime) {
    previousTime = currentTime;
    currentTime = endTime - std::fmod(startTime - currentTime, length);
  }
}

// A jump is spread over two calls of Refresh, hence the count of 2: the first sees a step from the
// origin to the target, the second finds both times equal. A seek made while another is pending
// starts from that one's target, since previousTime then still holds the older origin.
void ReplayTape::Seek(float t) {
  const float origin = seekCountdown > 0 ? seekTarget : previousTime;
  seekOrigin = origin;
  seekTarget = t;
  currentTime = t;
  previousTime = origin;
  seekCountdown = 2;
}

// The rates are multiples of the frame time. The jumps to either end land a millisecond inside the
// tape and then switch to paused, so that they happen once and not again on the next frame.
void ReplayTape::Advance() {
  const float dt = FrameTime();
  switch (transportMode) {
    case TRANSPORT_TO_START:
      Seek(startTime + 0.001f);
      transportMode = TRANSPORT_PAUSED;
      break;
    case TRANSPORT_TO_END:
      Seek(endTime - 0.001f);
      transportMode = TRANSPORT_PAUSED;
      break;
    case TRANSPORT_FAST_REVERSE: SetTime(currentTime - 3.3333333f * dt); break;
    case TRANSPORT_REVERSE: SetTime(currentTime - 1.6666666f * dt); break;
    case TRANSPORT_SLOW_REVERSE: SetTime(currentTime - dt); break;
    case TRANSPORT_PLAY: SetTime(currentTime + dt); break;
    case TRANSPORT_FAST_FORWARD: SetTime(currentTime + 1.6666666f * dt); break;
    case TRANSPORT_FASTEST_FORWARD: SetTime(currentTime + 3.3333333f * dt); break;
    default: break;
  }
}

// Moves the time by the held key for one frame. The key also leaves a transport mode behind, which
// Advance follows in an ordinary replay once no key is held.
void ReplayTape::ApplyKey(int command, bool) {
  const float dt = FrameTime();
  auto back = [&](float by) {
    float t = currentTime - by;
    // An instant replay never goes back past the start of its window.
    if (instantReplay && t < instantFloor) t = instantFloor;
    SetTime(t);
    transportMode = TRANSPORT_SLOW_REVERSE;
    soundFactor = 1.0f;
    SetSoundFactor(1.0f);
    sound.ResumeAll();
  };
  auto forward = [&](float by, int mode, float factor) {
    SetTime(currentTime + by);
    transportMode = mode;
    soundFactor = factor;
    SetSoundFactor(factor);
    sound.ResumeAll();
  };
  switch (command) {
    case KEYCMD_STEP_BACK: back(dt); break;
    case KEYCMD_REWIND: back(3.0f * dt); break;
    case KEYCMD_HOLD:
      transportMode = TRANSPORT_PAUSED;
      sound.PauseAll();
      break;
    case KEYCMD_SLOW: forward(dt * 0.33333334f, TRANSPORT_PLAY, 0.5f); break;
    case KEYCMD_SLOWEST: forward(dt * 0.1f, TRANSPORT_PLAY, 0.5f); break;
    case KEYCMD_FAST: forward(4.0f * dt, TRANSPORT_FAST_FORWARD, 2.0f); break;
    default:
      // With no key held an instant replay runs at normal speed whatever the mode, and an ordinary
      // one goes by its transport mode.
      if (instantReplay) {
        forward(dt, TRANSPORT_PLAY, 1.0f);
      } else {
        soundFactor = 1.0f;
        SetSoundFactor(1.0f);
        sound.ResumeAll();
        Advance();
      }
      break;
  }
}

int ReplayTape::ReadKeys(bool *overlay) const {
  const HWKeyboard &k = hwInput.keyboard;
  if (!(k.active & KEYS_DRIVING)) return KEYCMD_NONE;
  if (overlay && k.WasKeyPressed(SCAN_DELETE, KEYS_DRIVING)) *overlay = !*overlay;
  // The order is a priority: with several keys down the first in the table wins, so Up and Right
  // together step back.
  static const struct {
    int scan, command;
  } kKeys[] = {{SCAN_UP, KEYCMD_STEP_BACK}, {SCAN_LEFT, KEYCMD_REWIND},  {SCAN_DOWN, KEYCMD_HOLD},
               {SCAN_NUMPAD0, KEYCMD_SLOW}, {SCAN_DECIMAL, KEYCMD_SLOWEST}, {SCAN_RIGHT, KEYCMD_FAST}};
  for (const auto &key : kKeys)
    if (k.state[key.scan] & KEY_DOWN) return key.command;
  return KEYCMD_NONE;
}

void ReplayTape::Command(int n) {
  if (n >= TRANSPORT_TO_START && n <= TRANSPORT_FASTEST_FORWARD) {
    transportMode = n;
    return;
  }
  switch (n) {
    case 9: AddBookmark(); break;
    case 10: RemoveBookmark(); break;
    case 11:
      bookmarks.clear();
      bookmarksChanged = true;
      break;
    case 12: NextBookmark(); break;
    case 13: PreviousBookmark(); break;
    default: break;
  }
}

// ---- Bookmarks ----

void ReplayTape::RemoveBookmark() {
  for (size_t i = 0; i < bookmarks.size(); ++i) {
    const float b = bookmarks[i].time;
    if (std::fabs(b - currentTime) < kBookmarkReach) {
      bookmarks.erase(bookmarks.begin() + long(i));
      bookmarksChanged = true;
      return;
    }
    // The list is sorted by time, so once a bookmark lies ahead and out of reach the later ones
    // are out of reach too.
    if (b > currentTime) return;
  }
}

// A bookmark close by is replaced instead of doubled. The room is checked after that removal, so
// replacing still works when the list is full.
bool ReplayTape::AddBookmark() {
  RemoveBookmark();
  if (bookmarks.size() >= size_t(REPLAY_BOOKMARKS_MAX)) return false;
  char name[16];
  SafeFormat(name, sizeof name, "%d", int(bookmarks.size()) + 1);
  AddBookmark(currentTime, name);
  return true;
}

void ReplayTape::NextBookmark() {
  if (bookmarks.empty()) return;
  // A bookmark within reach is passed over, or a repeated command would stick to the one just
  // reached: at 10 with bookmarks at 11 and 15 the jump goes to 15. Past the last one it goes
  // round to the first.
  for (const ReplayBookmark &b : bookmarks)
    if (b.time > currentTime + kBookmarkReach) {
      Seek(b.time);
      return;
    }
  Seek(bookmarks.front().time);
}

void ReplayTape::PreviousBookmark() {
  if (bookmarks.empty()) return;
  for (size_t i = bookmarks.size(); i-- > 0;)
    if (bookmarks[i].time < currentTime - kBookmarkReach) {
      Seek(bookmarks[i].time);
      return;
    }
  Seek(bookmarks.back().time);
}

// ---- Slots ----

ReplayDriverRecord *ReplayTape::FindPeriod(int slot, float t, bool resetStarts) {
  if (slot < 0 || slot >= REPLAY_SLOTS) return nullptr;
  // The first period that covers t wins. Where one driver's period ends at the moment the next
  // begins, both cover t and the earlier is given.
  for (ReplayDriverRecord *d = drivers[slot]; d; d = d->next) {
    // This changes the stored periods it looks at: they now count from 0, so a car whose start was
    // noted after the first frame is still found at setup.
    if (resetStarts) d->startTime = 0.0f;
    const bool started = d->startTime == kOpenPeriod || d->startTime <= t;
    const bool notEnded = d->endTime == kOpenPeriod || d->endTime >= t;
    if (started && notEnded) return d;
  }
  return nullptr;
}

void ReplayTape::SetupSlotsForViewing() {
  int counted = 0;
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    Slot &slot = slots[s];
    ReplayDriverRecord *d = FindPeriod(s, startTime, true);
    const int vehicle = d ? VehicleByTitle(d->vehicleTitle) : -1;
    if (!d || vehicle < 0) {
      if (d) TRACE(1, "The replay's car \"%s\" is not installed", d->vehicleTitle);
      slot.SetControl(CONTROL_NONE);
      continue;
    }
    slot.SetControl(CONTROL_REPLAY);
    slot.SetVehicle(vehicle);
    slot.SetIndex(s);
    slot.SetDriverName(0, d->activeName, false);
    slot.SetDriverName(1, d->secondName, false);
    ++counted;
  }
  if (counted == 0) {
    TRACE(1, "The replay has no car at its start");
    options.RequestEnd();
    return;
  }
  // The safety car is a slot of its own, not one of the field.
  const int field = counted - (slots[SAFETY_CAR_SLOT].GetControl() == CONTROL_REPLAY ? 1 : 0);
  dynMan.usedCount = field;
  dynMan.SortSlots();
  const int mode = playerFile.settingsType.value >= 0 && playerFile.settingsType.value < GAMETYPE_COUNT
                       ? playerFile.settingsType.value
                       : GAMETYPE_REPLAY;
  // Opponents are the field without one car: 20 cars give 19, and 0 or 1 give 0.
  playerFile.opponents[mode].Set(field - 1 > 0 ? field - 1 : 0);
  playerFile.reconnaissance[mode].Set(0);
  playerFile.gridWalkthrough[mode].Set(0);
  playerFile.startMode.Set(1);
  const int track = trackDatabase.FindByFile(trackTitle.Get());
  if (track >= 0) {
    trackDatabase.SetCurrent(track);
    trackDatabase.ApplyToPlayerFile(&playerFile);
  } else {
    TRACE(1, "The replay's track \"%s\" is not installed", trackTitle.Get());
  }
  dynMan.slotsPrepared = 1;
  game.SetSessionKind(sessionKind);
}

void ReplayTape::SyncSlots() {
  const int first = kind == TAPE_GHOST ? ghostSlot : 0;
  const int last = kind == TAPE_GHOST ? ghostSlot : FIELD_SLOT_COUNT - 1;
  for (int s = first; s <= last && s >= 0 && s < REPLAY_SLOTS; ++s) {
    Slot &slot = slots[s];
    ReplayDriverRecord *d = FindPeriod(s, currentTime, false);
    if (!d) {
      if (SlotHasCar(slot)) {
        slot.Clear();
        slot.SetControl(CONTROL_NONE);
        if (kind == TAPE_REPLAY && dynMan.usedCount > 0) --dynMan.usedCount;
        dynMan.SortSlots();
      }
      continue;
    }
    const bool ghost = kind == TAPE_GHOST || d->IsGhost();
    const bool hadCar = SlotHasCar(slot);
    // The slot is rebuilt when it has no car, when another car took it over, or when the ghost
    // mark differs; otherwise the car in it stays.
    if (!hadCar || CompareNoCase(d->vehicleTitle, slot.GetVehicleFileTitle()) != 0 || ghost != (slot.vehicle.ghost != 0)) {
      const int vehicle = VehicleByTitle(d->vehicleTitle);
      if (vehicle >= 0) {
        if (hadCar) slot.Clear();
        slot.SetVehicle(vehicle);
        slot.SetIndex(s);
        slot.SetControl(ghost ? CONTROL_GHOST : CONTROL_REPLAY);
        slot.vehicle.ghost = ghost ? 1 : 0;
        if (!hadCar && kind == TAPE_REPLAY) {
          ++dynMan.usedCount;
          dynMan.SortSlots();
        }
        if (game.phase == PHASE_RUN || game.phase == PHASE_RESTART) {
          slot.Init(0, 0);
          slot.ResetVehicle(true);
        }
        slot.scoring.ResetBestTimes();
        slot.SetControl(kind == TAPE_GHOST ? CONTROL_GHOST : CONTROL_REPLAY);
      }
    }
    if (strcmp(slot.drivers[0].name, d->activeName) != 0) slot.SetDriverName(0, d->activeName, false);
    if (strcmp(slot.drivers[1].name, d->secondName) != 0) slot.SetDriverName(1, d->secondName, false);
  }
}

// ---- Samples ----

void ReplayTape::ReleaseObjects() {
  while (objects) {
    ObjectPairNode *o = objects;
    objects = o->next;
    objectPool.Give(o);
  }
  objectTime = -1.0e37f;
}

// Finds the first frame at or after t, or null past the last one. The walk starts at the frame
// found last time, which makes steady playback cheap. With frames at 1, 2 and 3 and the cursor on
// 3, a t of 2.4 walks back to 2 and then forward to 3.
ReplayIndexEntry *ReplayTape::SeekIndex(float t) {
  ReplayIndexEntry *e = cursor;
  if (!e) e = t > endTime ? indexTail : indexHead;
  if (!e) return nullptr;
  if (t < e->time) {
    while (e->previous && e->time > t) e = e->previous;
  } else {
    while (e && e->time < t && e->next) e = e->next;
  }
  while (e && e->time < t) e = e->next;
  cursor = e ? e : indexTail;
  return e;
}

namespace {

// Reads a frame's records one by one from the stream; false when it cannot be reached.
template <class F> bool ReadFrameRecords(ReplayTape &tape, const ReplayIndexEntry *e, F &&each) {
  // Skips the frame's own head, a 4-byte time and a 2-byte count; both are already in the index.
  if (tape.stream.Seek(int(e->offset)) < 0 || tape.stream.Skip(6) < 0) return false;
  for (int r = 0; r < e->count; ++r) {
    PackedRecord record;
    if (!tape.ReadRecord(tape.stream, e->time, record)) return false;
    each(record);
  }
  return true;
}

}  // namespace

// Brings the pairs of cars and objects up to date for the time t, reading the stream just when a
// pair no longer brackets it. GetVehicleState relies on these pairs and reads nothing itself, so
// it has to come after.
void ReplayTape::GatherStates(float t) {
  // 1. The cars' pairs that still bracket the time are kept.
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    ReplayDriverRecord *d = FindPeriod(s, t, false);
    period[s] = d;
    needsSamples[s] = false;
    if (!d) continue;
    StatePair &p = d->pair;
    if (p.HasPrevious() && p.HasNext() && p.previous.value <= t && t <= p.next.value) continue;
    p.Reset();
    needsSamples[s] = true;
  }
  // 2. The object pairs slide along.
  objectTime = t;
  for (ObjectPairNode *o = objects; o; o = o->next) {
    StatePair &p = o->state.pair;
    if (p.HasPrevious() && p.HasNext() && p.previous.value <= t && t <= p.next.value) continue;
    if (p.HasNext() && t > p.next.value) {
      p.previous.CopyFrom(p.next);
      p.ClearNext();
    } else if (p.HasPrevious() && t < p.previous.value) {
      p.next.CopyFrom(p.previous);
      p.ClearPrevious();
    } else {
      p.Reset();
    }
  }
  auto distribute = [&](const PackedRecord &r) {
    if (r.GetClass() != RECORD_STATE) return;
    const int type = r.GetType();
    if (type == 0) {
      const int s = r.GetOwner();
      if (s < REPLAY_SLOTS && needsSamples[s] && period[s]) period[s]->pair.Place(t, r);
      return;
    }
    if (type < 1 || type > 6) return;
    const int id = ObjectId(r);
    ObjectPairNode *o = objects;
    while (o && (o->state.type != type || o->state.id != id)) o = o->next;
    if (!o) {
      // Pool nodes are reused, so the old contents are replaced. The given time starts at now,
      // which gives a new object the full 2.5 seconds to find both its samples.
      o = objectPool.Take();
      o->state.pair.Reset();
      o->state.type = type;
      o->state.id = id;
      o->state.givenTime = objectTime;
      o->next = objects;
      objects = o;
    }
    o->state.pair.Place(t, r);
  };
  // Tells whether the search on one side can stop. Objects met during the scan join the list and
  // are then waited for as well.
  auto complete = [&](bool previousSide) {
    for (int s = 0; s < REPLAY_SLOTS; ++s)
      if (needsSamples[s] && period[s] && !(previousSide ? period[s]->pair.HasPrevious() : period[s]->pair.HasNext()))
        return false;
    for (ObjectPairNode *o = objects; o; o = o->next)
      if (!(previousSide ? o->state.pair.HasPrevious() : o->state.pair.HasNext())) return false;
    return true;
  };
  // 3. The frame at or after t, and the last one at or before it.
  ReplayIndexEntry *f = SeekIndex(t);
  ReplayIndexEntry *before = f ? (f->time <= t ? f : f->previous) : indexTail;
  // 4. Backwards for the previous samples.
  if (!complete(true)) {
    // The frame limit keeps an object that has no sample on this side from causing a read of the
    // whole tape.
    int n = 0;
    for (ReplayIndexEntry *e = f ? f : indexTail; e && n < REPLAY_SCAN_FRAMES; e = e->previous, ++n) {
      if (!ReadFrameRecords(*this, e, distribute)) break;
      if (complete(true)) break;
    }
  }
  // 5. Forwards for the next samples.
  if (!complete(false)) {
    int n = 0;
    // The scan starts at or before t, not after it: a car's sample can lie some offset steps after
    // its frame's time, so an earlier frame can hold the sample that follows t.
    for (ReplayIndexEntry *e = before ? before : indexHead; e && n < REPLAY_SCAN_FRAMES; e = e->next, ++n) {
      if (!ReadFrameRecords(*this, e, distribute)) break;
      if (complete(false)) break;
    }
  }
  // 6. Objects out of use are let go; the others take their state at t.
  ObjectPairNode **link = &objects;
  while (ObjectPairNode *o = *link) {
    StatePair &p = o->state.pair;
    if ((!p.HasPrevious() || !p.HasNext()) && std::fabs(o->state.givenTime - objectTime) > kObjectKeep) {
      *link = o->next;
      objectPool.Give(o);
      continue;
    }
    link = &o->next;
    if (!p.HasPrevious() || !p.HasNext()) continue;
    PackedRecord out;
    if (!p.Interpolate(t, out, 0.0f)) continue;
    o->state.givenTime = out.value;
    collisionRegistry.ApplyObjectRecord(out);
  }
}

// Two samples are interpolated and a single one is extrapolated; false means the car has no period
// at t or no sample was gathered.
bool ReplayTape::GetVehicleState(int slot, PackedRecord &out, float t) {
  if (t == kTapeNow) t = currentTime;
  ReplayDriverRecord *d = FindPeriod(slot, t, false);
  if (!d) return false;
  StatePair &p = d->pair;
  if (p.HasPrevious() && p.HasNext()) return p.Interpolate(t, out, 0.0f);
  if (p.HasPrevious()) return p.Extrapolate(t, p.previous, out);
  if (p.HasNext()) return p.Extrapolate(t, p.next, out);
  return false;
}

// ---- Events ----

bool ReplayTape::ForEachEvent(float lo, float hi, void (*each)(const PackedRecord &record, void *user), void *user) {
  if (!(lo < hi)) return true;
  for (ReplayIndexEntry *e = SeekIndex(lo); e && e->time <= hi; e = e->next) {
    const bool ok = ReadFrameRecords(*this, e, [&](const PackedRecord &r) {
      if (r.GetClass() != RECORD_STATE) each(r, user);
    });
    if (!ok) return false;
  }
  return true;
}

bool ReplayTape::EventWindow(float from, float to, float &lo, float &hi) {
  // Puts the two times in order and cuts the range at the side away from the landing point. From
  // 10 to 50 gives 48.333 to 50, and from 50 back to 10 gives 10 to 11.667. False means the time
  // did not move.
  lo = from < to ? from : to;
  hi = from < to ? to : from;
  // A long jump replays only the events just before where it lands.
  if (to >= from) {
    if (lo < hi - kEventReach) lo = hi - kEventReach;
  } else if (hi > lo + kEventReach) {
    hi = lo + kEventReach;
  }
  return lo != hi;
}

void ReplayTape::PlayEvents() {
  float lo, hi;
  if (!EventWindow(previousTime, currentTime, lo, hi)) return;
  ForEachEvent(
      lo, hi,
      [](const PackedRecord &r, void *) {
        if (PackedRecord *slot = outgoingRecords.Alloc()) slot->CopyFrom(r);
      },
      nullptr);
  outgoingRecords.DispatchAll();
  // The cars' after-step work runs at 40 Hz of the recording's time.
  if (std::floor(lo * 40.0f) != std::floor(hi * 40.0f)) {
    // The test compares whole 40ths of a second: 1.02 to 1.03 goes from 40 to 41 and runs the
    // work, once, however many of them a step crosses.
    for (int s = dynMan.FirstSlotIndex(); s < SLOT_END; s = dynMan.NextSlotIndex()) {
      Slot &slot = slots[s];
      if (slot.GetControl() == CONTROL_NONE) continue;
      slot.vehicle.PostStep();
    }
  }
}

void ReplayTape::Refresh() {
  // previousTime is set after SetTime, which would otherwise leave the target there as well and
  // hide the jump.
  if (seekCountdown > 0) {
    --seekCountdown;
    SetTime(seekTarget);
    previousTime = seekCountdown > 0 ? seekOrigin : seekTarget;
  }
  if (currentTime == previousTime && !forceRefresh) return;
  // The cars for the new time are put in their slots first, so that the events, played last, meet
  // the right field.
  SyncSlots();
  GatherStates(currentTime);
  if (kind == TAPE_REPLAY) PlayEvents();
  forceRefresh = false;
}

// ---- Instant replay ----

bool ReplayTape::BeginInstantReplay() {
  // FlushAll brings the latest samples from the ring into the stream and sets startTime and
  // endTime, which the next test needs.
  FlushAll();
  if (!(endTime - startTime > 0.0f)) return false;
  savedWritePosition = streamPosition;
  savedKind = kind;
  // SetTime, SyncSlots and ReadRecord treat a ghost tape differently, so a tape of that kind plays
  // as a replay until EndInstantReplay puts it back.
  kind = TAPE_REPLAY;
  // The recording's frames are read back from the temporary stream.
  if (!(stream.IsOpen() && stream.IsReading())) {
    stream.Close();
    if (!stream.OpenRead(tempName.Get(), 0)) {
      // Recording resumes in the same file, as if no replay had been asked for.
      stream.OpenAppend(tempName.Get(), DATAFILE_PLAIN, 0, true);
      kind = savedKind;
      savedWritePosition = -1;
      return false;
    }
  }
  instantReplay = true;
  instantNow = float(frameClocks.gameClock);
  cursor = nullptr;
  const float now = float(frameClocks.gameClock);
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    SavedSlot &saved = savedSlots[s];
    Slot &slot = slots[s];
    saved.used = slot.GetControl() != CONTROL_NONE;
    if (!saved.used) continue;
    saved.control = slot.GetControl();
    saved.visible = (slot.flags & SLOT_VISIBLE) != 0;
    slot.vehicle.pitAction.SaveState(saved.pit, now);
    slot.SetControl(CONTROL_REPLAY);
  }
  // instantReplay is already true here, so a clock past the last frame is held at endTime instead
  // of looping.
  SetTime(now);
  letterbox.Show(0.0f);
  forceRefresh = true;
  return true;
}

// Runs one whole frame with the tape in charge of the cars and tells whether to go on. It ends at
// endTime, on Escape, on the replay key or when the system asks to stop.
bool ReplayTape::InstantReplayFrame(int key) {
  if (!(endTime - startTime > 0.0f)) return false;
  ApplyKey(key, false);
  replay.UpdatePlayback();
  const bool presentation = !netComm.IsServerProgram() || !netComm.IsDedicatedServer();
  if (presentation) vidMan.BeginScene();
  specialFX.Update();
  aiDatabase.Update();
  preRacePresentation.Update();
  steward.Update();
  hwInput.Update();
  dynMan.Update(frameClocks.gameClock);
  if (presentation) camMan.Update();
  sound.Update();
  if (presentation) {
    render.Update();
    onScreen.Update();
  }
  vidMan.Update();
  animationManager.Update(frameClocks.gameFrameTime);
  ktrn::weather.Update();
  osMan.PumpMessages();
  if (replay.TakeInstantReplayPress()) return false;
  if (Sys_StopRequested()) return false;
  if (hwInput.keyboard.WasKeyPressed(SCAN_ESCAPE, KEYS_DRIVING)) return false;
  return currentTime < endTime;
}

void ReplayTape::EndInstantReplay() {
  letterbox.Hide(0.0f);
  // The tape is taken to where the replay began and one held frame is run, so that the cars stand
  // there again before the slots get their old controls back.
  SetTime(instantNow);
  InstantReplayFrame(KEYCMD_HOLD);
  kind = savedKind;
  instantReplay = false;
  const float now = float(frameClocks.gameClock);
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    const SavedSlot &saved = savedSlots[s];
    if (!saved.used) continue;
    Slot &slot = slots[s];
    slot.SetControl(saved.control);
    slot.SetVisible(saved.visible);
    slot.vehicle.pitAction.RestoreState(saved.pit, now);
  }
  ReleaseObjects();
  SetSoundFactor(1.0f);
  soundFactor = 1.0f;
  // Recording goes on where the stream was.
  stream.Close();
  if (stream.OpenAppend(tempName.Get(), DATAFILE_PLAIN, 0, true)) {
    streamPosition = stream.Tell();
  } else {
    // Close then makes no final file, since the recording would lack what came after this point.
    streamFailed = true;
  }
  startTime = endTime = 0.0f;
  savedWritePosition = -1;
  cursor = nullptr;
}

}  // namespace ktrn
