/*
 * Records cars and events onto a tape and reads such tapes back. Record puts samples into a ring
 * of short time buckets, Thin drops those that interpolation can make again, and the oldest bucket
 * of a full ring is written as frames to a temporary stream. An index of frame times and offsets
 * stays in memory; Close and SaveHotLapReplay use it to write the final file, a header followed by
 * copied frames, and ReadHeader rebuilds it from a file. FlushAll has to run before a final file
 * is written, since it empties the ring and sets the tape's start and end.
 */
#include "multiplayer/replaytape.h"
#include "multiplayer/hotlap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/filehelp.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "multiplayer/keyedlist.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

// Each step down the table has smaller values, so it samples more often and allows smaller errors:
// SetFidelity takes the interval from it, and CanDrop the tolerances by which a sample may be left
// out.
const ReplayFidelity kReplayFidelity[5] = {
    {1.0f / 6.0f, 0.066f, 0.045f, 0.09817477f, 0.1f},
    {0.125f, 0.045f, 0.03f, 0.049087387f, 0.0888f},
    {0.1f, 0.022f, 0.015f, 0.024543693f, 0.0667f},
    {1.0f / 12.0f, 0.01f, 0.008f, 0.016362462f, 0.0225f},
    {1.0f / 24.0f, 0.007f, 0.005f, 0.012271847f, 0.015f},
};
// Bucket counts by storage preset. A longer ring holds samples back longer before they are
// written, so Thin can have more of them to work on.
const int kReplayRingSizes[5] = {16, 24, 32, 48, 96};

RecordPool recordPool;

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kCopyBlock = 1024;
constexpr int kFrameRecordsMax = 65535;

// Car states alone carry an extra byte in the file, their time offset within the frame, so reader
// and writer must agree on this test.
bool IsCarState(const PackedRecord &r) { return r.GetClass() == RECORD_STATE && r.GetType() == 0; }

// ---- Little-endian reading of exact sizes ----

bool ReadBytes(DataFile &f, void *out, int n) { return n == 0 || f.Read(out, n) == n; }

bool ReadU8(DataFile &f, uint8_t &v) { return ReadBytes(f, &v, 1); }

bool ReadU16(DataFile &f, uint16_t &v) {
  uint8_t b[2];
  if (!ReadBytes(f, b, 2)) return false;
  v = uint16_t(b[0] | (b[1] << 8));
  return true;
}

bool ReadU32(DataFile &f, uint32_t &v) {
  uint8_t b[4];
  if (!ReadBytes(f, b, 4)) return false;
  v = ReadWord(b);
  return true;
}

bool ReadF32(DataFile &f, float &v) {
  uint8_t b[4];
  if (!ReadBytes(f, b, 4)) return false;
  v = ReadFloat(b);
  return true;
}

// A little-endian byte image built before it is written in one piece.
struct Out {
  uint8_t bytes[1024];
  int n = 0;
  void U8(int v) { bytes[n++] = uint8_t(v); }
  void U16(int v) {
    bytes[n++] = uint8_t(v);
    bytes[n++] = uint8_t(v >> 8);
  }
  void U32(uint32_t v) {
    WriteWord(bytes + n, v);
    n += 4;
  }
  void F32(float v) {
    WriteFloat(bytes + n, v);
    n += 4;
  }
  void Raw(const void *p, int count) {
    memcpy(bytes + n, p, size_t(count));
    n += count;
  }
  bool Flush(DataFile &f) {
    const bool ok = n == 0 || f.Write(bytes, n) == n;
    n = 0;
    return ok;
  }
};

int FieldLength(const char *text, int max) { return int(strnlen(text, size_t(max))); }

// The whole field is zeroed first, since fixed-size fields go to the file complete, with the bytes
// behind the text.
void Fill(char *dst, size_t size, const char *src) {
  memset(dst, 0, size);
  if (src) SafeCopy(dst, src, size - 1);
}

// Sorts a list by time; of two records with equal times the one from the later half comes first.
PooledRecord *MergeSort(PooledRecord *list) {
  return SortListByKey(list, [](const PooledRecord *r) { return r->record.value; });
}

}  // namespace

const char *ReplayReadErrorText(int error) {
  switch (error) {
    case READ_OK: return "none";
    case READ_BAD_MAGIC: return "magic";
    case READ_BAD_VERSION: return "version";
    case READ_SHORT: return "short";
    case READ_LONG_NAME: return "name-length";
    case READ_BAD_DRIVER: return "driver-slot";
    case READ_OTHER_TRACK: return "other-track";
    case READ_LONG_RECORD: return "record-length";
    case READ_BAD_STATE: return "state-length";
    case READ_LONG_RACELINE: return "raceline-length";
    case READ_BAD_TIME: return "time";
    case READ_CUT: return "cut";
    default: return "unknown";
  }
}

const char *ReplayFileTitle(const char *path) {
  // The result points into the given path and lives as long as it. "cars/gt/a.veh" gives "a.veh",
  // and a path that ends in a separator gives an empty title.
  if (!path) return "";
  const char *title = path;
  for (const char *p = path; *p; ++p)
    if (*p == '\\' || *p == '/') title = p + 1;
  return title;
}

bool MakeReplayFileName(char *out, size_t size, const char *folder, const char *trackName, const ReplayDate *date) {
  char name[128];
  SafeCopy(name, trackName && trackName[0] ? trackName : "VCR");
  if (name[0]) {
    // Cuts the name at its first comma, "Ring, North" becoming "Ring". The search starts at the
    // second character so that a leading comma cannot empty the name.
    char *comma = strchr(name + 1, ',');
    if (comma) *comma = 0;
  }
  // The name comes from a game database: it becomes one component inside the folder.
  char component[512];
  if (!EscapeFileName(name, component, sizeof component)) return false;
  FlattenFileName(component);
  if (!component[0]) SafeCopy(component, "VCR");
  char dated[32] = "";
  if (date)
    SafeFormat(dated, sizeof dated, "_%02d%02d%02d_%02d%02d", ((date->year % 100) + 100) % 100, date->month, date->day,
               date->hour, date->minute);
  return SafeFormat(out, size, "%s%s%s.Vcr", folder ? folder : "", component, dated);
}

// ---- Record pool ----

RecordPool::~RecordPool() {
  for (PooledRecord *b : blocks) delete[] b;
}

PooledRecord *RecordPool::Take() {
  // The pool grows by 32 records at first and by 8 after that. Linking the block from its last
  // record to its first makes Take hand them out in memory order.
  if (!freeList) {
    const int n = blocks.empty() ? 32 : 8;
    PooledRecord *block = new PooledRecord[n]();
    blocks.push_back(block);
    for (int i = n - 1; i >= 0; --i) {
      block[i].next = freeList;
      freeList = &block[i];
    }
    total += n;
    spare += n;
  }
  PooledRecord *r = freeList;
  freeList = r->next;
  r->next = nullptr;
  --spare;
  return r;
}

void RecordPool::Give(PooledRecord *r) {
  if (!r) return;
  r->next = freeList;
  freeList = r;
  ++spare;
}

// ---- Buckets ----

void ReplayRecordList::Append(PooledRecord *r) {
  r->next = nullptr;
  if (tail) tail->next = r;
  else head = r;
  tail = r;
}

// Lists are singly linked, so the walk keeps the record before the one sought. When the last
// record goes, the tail moves to that one, or to null when the list is now empty.
bool ReplayRecordList::Unlink(PooledRecord *r) {
  PooledRecord *before = nullptr;
  for (PooledRecord *p = head; p; before = p, p = p->next) {
    if (p != r) continue;
    if (before) before->next = p->next;
    else head = p->next;
    if (tail == p) tail = before;
    p->next = nullptr;
    return true;
  }
  return false;
}

// The list number also fixes the order within a frame, where WriteFrame takes list 0 first.
// Classes that give -1 are not recorded.
int ReplayBucket::ListOf(const PackedRecord &r) {
  switch (r.GetClass()) {
    case RECORD_STATE: return 0;
    case RECORD_EFFECT:
    case RECORD_SOUND: return 1;
    case RECORD_EVENT: return 2;
    case RECORD_PIT: return 3;
    default: return -1;
  }
}

PooledRecord *ReplayBucket::Find(int list, int slot) const {
  // The presence mask saves the walk when the slot has nothing here; it is used for 24 owners.
  // List 0 mixes cars with loose objects, hence the extra test for a car state.
  if (list < 0 || list >= REPLAY_LISTS || slot < 0 || slot >= 24 || !(presence[list] & (1u << slot))) return nullptr;
  for (PooledRecord *p = lists[list].head; p; p = p->next)
    if (p->record.GetOwner() == slot && (list != 0 || IsCarState(p->record))) return p;
  return nullptr;
}

bool ReplayBucket::Add(const PackedRecord &record) {
  if (!open || !record.HasValidLength()) return false;
  const int list = ListOf(record);
  if (list < 0) return false;
  const int owner = record.GetOwner();
  // One state per car and bucket: a second is refused and the first stays, which suits Thin, as it
  // looks up one record per bucket.
  if (IsCarState(record) && owner < REPLAY_SLOTS && Find(0, owner)) return false;
  PooledRecord *r = recordPool.Take();
  if (!r) return false;
  r->record.CopyFrom(record);
  lists[list].Append(r);
  if (owner < 24) presence[list] |= 1u << owner;
  return true;
}

// The owner's bit is cleared when its last record in the list goes. The record returns to the
// pool, so the caller must not use its pointer afterwards.
void ReplayBucket::Remove(int list, PooledRecord *r) {
  if (!lists[list].Unlink(r)) return;
  const int owner = r->record.GetOwner();
  if (owner < 24) {
    bool other = false;
    for (PooledRecord *p = lists[list].head; p && !other; p = p->next) other = p->record.GetOwner() == owner;
    if (!other) presence[list] &= ~(1u << owner);
  }
  recordPool.Give(r);
}

void ReplayBucket::Clear() {
  for (ReplayRecordList &l : lists) {
    while (l.head) {
      PooledRecord *r = l.head;
      l.head = r->next;
      recordPool.Give(r);
    }
    l.tail = nullptr;
  }
  for (int i = 0; i < REPLAY_LISTS; ++i) presence[i] = settled[i] = 0;
  open = 1;
  sorted = 0;
}

bool ReplayBucket::IsEmpty() const {
  for (const ReplayRecordList &l : lists)
    if (l.head) return false;
  return true;
}

// ---- The tape ----

ReplayTape::ReplayTape(int tapeKind)
    : kind(tapeKind), streamMode(STREAM_CLOSED), bookmarksChanged(false), streamPosition(0), streamFailed(false), indexHead(nullptr),
      indexTail(nullptr), indexCount(0), storagePreset(tapeKind == TAPE_GHOST ? 0 : 4), fidelityPreset(3),
      sampleInterval(kReplayFidelity[3].interval), ring(nullptr), ringSize(0), head(-1), tail(-1), thinCounter(0),
      sessionClockElapsed(false), lastPassTime(kNoPreviousTime), lastSampleTime(kNoPreviousTime), playerSlot(0),
      sessionKind(0), startTimeOfDay(0.0f), gameType(GAMETYPE_PRACTICE), weather(-1), version(0.0f),
      framesWritten(0), recordsWritten(0), duration(0.0f), startTime(0.0f), endTime(0.0f), currentTime(0.0f),
      previousTime(0.0f), ghostSlot(1), checkGhostTrack(true), hotLap(), recordingPaused(false), transportMode(REPLAY_TRANSPORT_PAUSED),
      seekCountdown(0), seekTarget(0.0f), seekOrigin(0.0f), forceRefresh(false), instantReplay(false), instantLength(30.0f),
      instantFloor(0.0f), instantNow(0.0f), savedWritePosition(-1), savedKind(tapeKind), cursor(nullptr), objects(nullptr),
      objectTime(-1.0e37f), soundFactor(1.0f), frameTimeOverride(-1.0f) {
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    period[s] = nullptr;
    needsSamples[s] = false;
  }
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    drivers[s] = driversTail[s] = nullptr;
    accumulators[s] = 0.0f;
  }
  lastSampleTime = kNoPreviousTime;
}

ReplayTape::~ReplayTape() {
  stream.Reset();
  // The records still in the ring belong to the pool's blocks, which the pool frees; a tape that
  // lives as long as the program may outlast the pool, so nothing is handed back here.
  delete[] ring;
}

void ReplayTape::SetFidelity(int preset) {
  if (preset < 0) preset = 0;
  if (preset > 4) preset = 4;
  fidelityPreset = preset;
  sampleInterval = kReplayFidelity[preset].interval;
}

void ReplayTape::SetStoragePreset(int preset) {
  storagePreset = preset;
  BuildRing();
}

void ReplayTape::FreeRing() {
  if (!ring) return;
  for (int i = 0; i < ringSize; ++i) ring[i].Clear();
  delete[] ring;
  ring = nullptr;
  ringSize = 0;
}

void ReplayTape::BuildRing() {
  // A preset outside the table gives no ring, and without one AddRecord keeps nothing. A ring of
  // the right size is kept and just emptied.
  const int n = storagePreset >= 0 && storagePreset <= 4 ? kReplayRingSizes[storagePreset] : 0;
  if (ring && n == ringSize) {
    for (int i = 0; i < ringSize; ++i) {
      ring[i].Clear();
      ring[i].open = 0;
    }
  } else {
    FreeRing();
    if (n > 0) {
      ring = new ReplayBucket[n];
      ringSize = n;
    }
  }
  head = tail = -1;
}

void ReplayTape::ClearIndex() {
  while (indexHead) {
    ReplayIndexEntry *e = indexHead;
    indexHead = e->next;
    indexPool.Give(e);
  }
  indexTail = nullptr;
  indexCount = 0;
  // The cursor points into these entries, so it is dropped with them.
  cursor = nullptr;
}

void ReplayTape::ClearDrivers() {
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    while (drivers[s]) {
      ReplayDriverRecord *d = drivers[s];
      drivers[s] = d->next;
      driverPool.Give(d);
    }
    driversTail[s] = nullptr;
    period[s] = nullptr;
  }
}

void ReplayTape::AppendDriver(ReplayDriverRecord *d) {
  // The record must carry a slot below REPLAY_SLOTS, as it is the array index. Adding at the end
  // keeps a slot's periods in the order they were recorded, which FindPeriod goes by.
  const int s = d->GetSlot();
  d->next = nullptr;
  if (driversTail[s]) driversTail[s]->next = d;
  else drivers[s] = d;
  driversTail[s] = d;
}

void ReplayTape::AddBookmark(float time, const char *name) {
  ReplayBookmark b{};
  b.time = time;
  SafeCopy(b.name, name ? name : "");
  // Keeps the list sorted, which RemoveBookmark, NextBookmark and PreviousBookmark rely on; a
  // bookmark with an equal time goes after the one there.
  size_t at = 0;
  while (at < bookmarks.size() && bookmarks[at].time <= time) ++at;
  bookmarks.insert(bookmarks.begin() + long(at), b);
  bookmarksChanged = true;
}

void ReplayTape::Reset() {
  ClearIndex();
  ClearDrivers();
  bookmarks.clear();
  bookmarksChanged = false;
  stopwatch.Init(1);
  lastSampleTime = kNoPreviousTime;
  lastPassTime = kNoPreviousTime;
  for (float &a : accumulators) a = 0.0f;
  thinCounter = 0;
  currentTime = previousTime = 0.0f;
  transportMode = REPLAY_TRANSPORT_PAUSED;
  BuildRing();
  if (kind == TAPE_GHOST) {
    raceline.clear();
    raceline.reserve(REPLAY_RACELINE_ROOM);
  }
}

void ReplayTape::GetTempFileName(DynString &out) const {
  if (kind == TAPE_GHOST) {
    out.Assign("?|__vcr.tmp");
    return;
  }
  const char *folder = config.replayDir.Get();
  char name[1024];
  const size_t n = strlen(folder);
  SafeFormat(name, sizeof name, "%s%s__vcr.tmp", folder, n && folder[n - 1] != '\\' && folder[n - 1] != '/' ? "\\" : "");
  out.Assign(name);
}

void ReplayTape::DeleteTempFile() const {
  DynString name;
  GetTempFileName(name);
  if (kind == TAPE_GHOST) DeleteMemFile(name.Get());
  else DeleteFileForced(name.Get());
}

// ---- Header ----

float ReplayTape::CheckMagic(DataFile &file) {
  // Gives the version when the file is one this tape can read, and 0 otherwise. The x's and the -1
  // set below match nothing, so a failed read is refused too.
  if (!file.Rewind()) return 0.0f;
  char magic[4] = {'x', 'x', 'x', 'x'};
  float v = -1.0f;
  file.Read(magic, 4);
  uint8_t b[4];
  if (file.Read(b, 4) == 4) v = ReadFloat(b);
  if (kind == TAPE_GHOST) return memcmp(magic, kGhostMagic, 4) == 0 && v == kGhostVersion ? v : 0.0f;
  if (memcmp(magic, kReplayMagic, 4) != 0) return 0.0f;
  return v == 1.02f || v == 1.03f || v == 1.04f || v == 1.05f ? v : 0.0f;
}

// Reads everything before the frames, then walks the frames once to build the index. On a refusal
// the lists are emptied, so no half-read tape is left; error, if given, tells why.
bool ReplayTape::ReadHeader(DataFile &file, int *error) {
  auto fail = [&](int why) {
    ClearIndex();
    ClearDrivers();
    bookmarks.clear();
    raceline.clear();
    if (error) *error = why;
    return false;
  };
  if (error) *error = READ_OK;
  ClearIndex();
  ClearDrivers();
  bookmarks.clear();
  raceline.clear();
  const float v = CheckMagic(file);
  if (v == 0.0f) {
    // Reads the magic again to tell a tape of an unknown version from a file that is no tape of
    // this kind at all.
    char magic[4] = {};
    file.Rewind();
    const bool magicRead = file.Read(magic, 4) == 4;
    return fail(magicRead && memcmp(magic, Magic(), 4) == 0 ? READ_BAD_VERSION : READ_BAD_MAGIC);
  }
  version = v;

  char name[REPLAY_NAME_MAX + 1];
  uint32_t n;
  if (!ReadU32(file, n)) return fail(READ_SHORT);
  if (n > REPLAY_NAME_MAX) return fail(READ_LONG_NAME);
  if (!ReadBytes(file, name, int(n))) return fail(READ_SHORT);
  name[n] = 0;
  // A ghost is of use on the track it was driven on, so another track refuses it unless the check
  // is turned off.
  if (kind == TAPE_GHOST && checkGhostTrack && strcmp(name, ReplayFileTitle(playerFile.trackFile.value.Get())) != 0)
    return fail(READ_OTHER_TRACK);
  trackTitle.Assign(name);
  if (!ReadU32(file, n)) return fail(READ_SHORT);
  if (n > REPLAY_NAME_MAX) return fail(READ_LONG_NAME);
  if (!ReadBytes(file, name, int(n))) return fail(READ_SHORT);
  name[n] = 0;
  aiTitle.Assign(name);

  uint8_t u8;
  if (!ReadU8(file, u8)) return fail(READ_SHORT);
  playerSlot = u8;
  if (!ReadU8(file, u8)) return fail(READ_SHORT);
  sessionKind = u8;
  if (!ReadF32(file, startTimeOfDay)) return fail(READ_SHORT);
  // These values stand when the file does not store them: version 1.02 holds neither, and 1.03
  // holds no weather.
  gameType = GAMETYPE_PRACTICE;
  weather = -1;
  if (kind == TAPE_REPLAY) {
    if (v != 1.02f) {
      if (!ReadU8(file, u8)) return fail(READ_SHORT);
      gameType = u8;
    }
    if (v == 1.05f) {
      uint32_t w;
      if (!ReadU32(file, w)) return fail(READ_SHORT);
      weather = int32_t(w);
    } else if (v == 1.04f) {
      uint8_t block[72];
      if (!ReadBytes(file, block, 72)) return fail(READ_SHORT);
      // This version holds the weather at byte 20 of a larger block. The rest is skipped, and its
      // size, 324 or 360 bytes in total, depends on whether the words at bytes 0 and 36 agree; a
      // wrong choice would put the later fields out of place.
      weather = int32_t(ReadWord(block + 20));
      uint8_t skip[288];
      if (!ReadBytes(file, skip, ReadWord(block) == ReadWord(block + 36) ? 252 : 288)) return fail(READ_SHORT);
    }
  }

  uint32_t driverCount;
  if (!ReadU32(file, driverCount)) return fail(READ_SHORT);
  for (uint32_t i = 0; i < driverCount; ++i) {
    ReplayDriverRecord d{};
    uint8_t a;
    if (!ReadU8(file, d.slotByte)) return fail(READ_SHORT);
    // The slot indexes the drivers array, so it is checked before the record is linked in.
    if (d.GetSlot() >= REPLAY_SLOTS) return fail(READ_BAD_DRIVER);
    if (!ReadU8(file, a)) return fail(READ_SHORT);
    if (a > REPLAY_DRIVER_NAME_MAX) return fail(READ_LONG_NAME);
    if (!ReadBytes(file, d.activeName, a)) return fail(READ_SHORT);
    if (!ReadU8(file, a)) return fail(READ_SHORT);
    if (a > REPLAY_DRIVER_NAME_MAX) return fail(READ_LONG_NAME);
    if (!ReadBytes(file, d.secondName, a)) return fail(READ_SHORT);
    if (!ReadBytes(file, d.vehicleTitle, REPLAY_TITLE_BYTES) || !ReadBytes(file, d.graphicsTitle, REPLAY_TITLE_BYTES))
      return fail(READ_SHORT);
    d.vehicleTitle[REPLAY_TITLE_BYTES - 1] = 0;
    d.graphicsTitle[REPLAY_TITLE_BYTES - 1] = 0;
    if (!ReadF32(file, d.startTime) || !ReadF32(file, d.endTime)) return fail(READ_SHORT);
    // The ghost drives in this tape's ghost slot, whatever slot it was recorded in; bit 7, the
    // ghost mark, stays. ReadRecord moves the records to match.
    if (kind == TAPE_GHOST) d.slotByte = uint8_t((d.slotByte & 0x80) | (ghostSlot & 0x7F));
    ReplayDriverRecord *record = driverPool.Take();
    ReplayDriverRecord *keepNext = record->next;
    *record = d;
    record->next = keepNext;
    record->pair.Reset();
    AppendDriver(record);
  }

  uint8_t bookmarkCount;
  if (!ReadU8(file, bookmarkCount)) return fail(READ_SHORT);
  for (int i = 0; i < bookmarkCount; ++i) {
    ReplayBookmark b{};
    uint8_t len;
    if (!ReadF32(file, b.time) || !ReadU8(file, len) || !ReadBytes(file, b.name, len)) return fail(READ_SHORT);
    bookmarks.push_back(b);
  }
  bookmarksChanged = false;

  uint32_t frameCount, recordCount;
  if (!ReadU32(file, frameCount) || !ReadU32(file, recordCount) || !ReadF32(file, duration)) return fail(READ_SHORT);
  framesWritten = frameCount;
  recordsWritten = recordCount;
  if (kind == TAPE_GHOST) {
    uint8_t info[HOTLAP_INFO_BYTES];
    if (!ReadBytes(file, info, HOTLAP_INFO_BYTES)) return fail(READ_SHORT);
    memcpy(&hotLap, info, HOTLAP_INFO_BYTES);
    hotLap.vehicle[63] = hotLap.number[7] = hotLap.second[63] = hotLap.driver[63] = 0;
    uint32_t points;
    if (!ReadU32(file, points)) return fail(READ_SHORT);
    if (points > REPLAY_RACELINE_ROOM) return fail(READ_LONG_RACELINE);
    for (uint32_t i = 0; i < points; ++i) {
      uint8_t b[RACELINE_POINT_BYTES];
      if (!ReadBytes(file, b, RACELINE_POINT_BYTES)) return fail(READ_SHORT);
      RacelinePoint p;
      float *f = &p.x;
      for (int k = 0; k < 6; ++k) f[k] = ReadFloat(b + 4 * k);
      raceline.push_back(p);
    }
  }

  // The frame index: where each frame starts, its time and count. A record no writer makes
  // refuses the file, and so does a file that ends before the last frame the header counts:
  // the writer puts every counted frame in whole, so what is missing was cut off.
  uint8_t skip[RECORD_PAYLOAD_MAX + 1];
  for (uint32_t i = 0; i < frameCount; ++i) {
    const int position = file.Tell();
    float time;
    uint16_t count;
    if (position < 0 || !ReadF32(file, time) || !ReadU16(file, count)) return fail(READ_CUT);
    // Playback does arithmetic on every frame's time: a time no writer makes is refused here.
    if (!std::isfinite(time)) return fail(READ_BAD_TIME);
    bool whole = true;
    for (int r = 0; r < count && whole; ++r) {
      uint32_t header;
      if (!ReadU32(file, header)) {
        whole = false;
        break;
      }
      // The header word alone tells the length and whether it is a car state, so the payload is
      // stepped over without being looked at.
      PackedRecord probe;
      probe.header = header;
      const int length = probe.GetLength();
      if (length > RECORD_PAYLOAD_MAX) return fail(READ_LONG_RECORD);
      const bool car = IsCarState(probe);
      if (car && length != STATE_PAYLOAD_BYTES) return fail(READ_BAD_STATE);
      whole = ReadBytes(file, skip, length + (car ? 1 : 0));
    }
    if (!whole) return fail(READ_CUT);
    ReplayIndexEntry *e = indexPool.Take();
    e->time = time;
    e->offset = uint32_t(position);
    e->count = count;
    e->previous = indexTail;
    e->next = nullptr;
    if (indexTail) indexTail->next = e;
    else indexHead = e;
    indexTail = e;
    ++indexCount;
  }
  // The start comes from the first frame and the end from the duration in the header: a first
  // frame at 12 and a duration of 61.5 end the tape at 73.5.
  startTime = indexHead ? indexHead->time : 0.0f;
  endTime = startTime + duration;
  if (!std::isfinite(endTime)) return fail(READ_BAD_TIME);
  return true;
}

bool ReplayTape::WriteHeader(DataFile &file, float from, float to) {
  uint32_t frames = 0, records = 0;
  float first = 0.0f, last = 0.0f;
  for (ReplayIndexEntry *e = indexHead; e; e = e->next) {
    // The same test as in CopyFrames, so the counts written here match the frames copied there.
    if (e->time < from || e->time > to) continue;
    if (!frames) first = e->time;
    last = e->time;
    ++frames;
    records += e->count;
  }
  if (!frames) return false;
  if (!file.Rewind()) return false;
  Out o;
  o.Raw(Magic(), 4);
  o.F32(kind == TAPE_GHOST ? kGhostVersion : kReplayWriteVersion);
  const int trackLength = FieldLength(trackTitle.Get(), REPLAY_NAME_MAX);
  o.U32(uint32_t(trackLength));
  o.Raw(trackTitle.Get(), trackLength);
  const int aiLength = FieldLength(aiTitle.Get(), REPLAY_NAME_MAX);
  o.U32(uint32_t(aiLength));
  o.Raw(aiTitle.Get(), aiLength);
  o.U8(playerSlot);
  o.U8(sessionKind);
  o.F32(startTimeOfDay);
  if (kind == TAPE_REPLAY) {
    o.U8(gameType);
    o.U32(uint32_t(weather));
  }
  uint32_t driverCount = 0;
  for (int s = 0; s < REPLAY_SLOTS; ++s)
    for (ReplayDriverRecord *d = drivers[s]; d; d = d->next) ++driverCount;
  o.U32(driverCount);
  if (!o.Flush(file)) return false;
  uint32_t driversWritten = 0;
  for (int s = 0; s < REPLAY_SLOTS; ++s) {
    for (ReplayDriverRecord *d = drivers[s]; d; d = d->next) {
      o.U8(d->slotByte);
      const int a = FieldLength(d->activeName, REPLAY_DRIVER_NAME_MAX);
      o.U8(a);
      o.Raw(d->activeName, a);
      const int b = FieldLength(d->secondName, REPLAY_DRIVER_NAME_MAX);
      o.U8(b);
      o.Raw(d->secondName, b);
      char title[REPLAY_TITLE_BYTES];
      Fill(title, sizeof title, d->vehicleTitle);
      o.Raw(title, REPLAY_TITLE_BYTES);
      Fill(title, sizeof title, d->graphicsTitle);
      o.Raw(title, REPLAY_TITLE_BYTES);
      o.F32(d->startTime);
      o.F32(d->endTime);
      if (!o.Flush(file)) return false;
      ++driversWritten;
    }
  }
  if (driversWritten != driverCount) return false;
  // The count is one byte in the file, so bookmarks beyond 255 are left out.
  const size_t bookmarkCount = bookmarks.size() < 255 ? bookmarks.size() : 255;
  o.U8(int(bookmarkCount));
  for (size_t i = 0; i < bookmarkCount; ++i) {
    const int len = FieldLength(bookmarks[i].name, REPLAY_NAME_MAX);
    o.F32(bookmarks[i].time);
    o.U8(len);
    o.Raw(bookmarks[i].name, len);
    if (!o.Flush(file)) return false;
  }
  o.U32(frames);
  o.U32(records);
  o.F32(last - first);
  if (kind == TAPE_GHOST) {
    o.Raw(&hotLap, HOTLAP_INFO_BYTES);
    const uint32_t points = uint32_t(raceline.size() < size_t(REPLAY_RACELINE_ROOM) ? raceline.size() : size_t(REPLAY_RACELINE_ROOM));
    o.U32(points);
    if (!o.Flush(file)) return false;
    for (uint32_t i = 0; i < points; ++i) {
      const float *f = &raceline[i].x;
      for (int k = 0; k < 6; ++k) o.F32(f[k]);
      // Flushing above this mark leaves room for the 24 bytes of the next point.
      if (o.n > 1000 - RACELINE_POINT_BYTES && !o.Flush(file)) return false;
    }
  }
  return o.Flush(file);
}

// The inverse of what WriteFrame puts out for one record: header word, offset byte for a car
// state, payload. Records other than car states take the frame's time.
bool ReplayTape::ReadRecord(DataFile &file, float frameTime, PackedRecord &record) {
  uint32_t header;
  if (!ReadU32(file, header)) return false;
  record.header = header;
  record.nodeId = 0;
  const int length = record.GetLength();
  if (length > RECORD_PAYLOAD_MAX) return false;
  record.value = frameTime;
  if (IsCarState(record)) {
    uint8_t offset;
    if (length != STATE_PAYLOAD_BYTES || !ReadU8(file, offset)) return false;
    record.value = frameTime + float(offset) * kOffsetUnit;
  }
  if (!ReadBytes(file, record.payload, length)) return false;
  // The low byte of the header is replaced by the ghost's slot, so the record goes to the driver
  // ReadHeader put there.
  if (kind == TAPE_GHOST) record.header = (record.header & ~0xFFu) | (uint32_t(ghostSlot) & 0xFFu);
  return true;
}

bool ReplayTape::CopyFrames(DataFile &file, float from, float to) {
  char block[kCopyBlock];
  for (ReplayIndexEntry *e = indexHead; e; e = e->next) {
    if (e->time < from || e->time > to) continue;
    if (stream.Seek(int(e->offset)) < 0) return false;
    // A frame ends where the next one begins. The last has no next, marked by -1, and is copied up
    // to the end of the stream; for the others a short read is a failure. The stream must be open
    // for reading by now.
    int64_t left = e->next ? int64_t(e->next->offset) - int64_t(e->offset) : -1;
    while (left != 0) {
      const int want = left < 0 || left > kCopyBlock ? kCopyBlock : int(left);
      const int got = stream.Read(block, want);
      if (got <= 0) {
        if (left < 0) break;
        return false;
      }
      if (file.Write(block, got) != got) return false;
      if (left > 0) left -= got;
    }
  }
  return true;
}

// ---- Opening and closing ----

bool ReplayTape::StreamWrite(const void *bytes, int count) {
  // streamPosition follows what was written, because WriteFrame takes each frame's offset from it.
  // After a short write streamFailed stays set, and Close makes no final file.
  if (!stream.IsOpen()) return false;
  const int n = stream.Write(bytes, count);
  streamPosition += n;
  if (n != count) streamFailed = true;
  return n == count;
}

bool ReplayTape::Open(const char *fileName, bool recording) {
  // Whatever the tape was doing is finished first; a running recording is stored under its own
  // target.
  Close(true, nullptr);
  if (recording) {
    ClearIndex();
    ClearDrivers();
    bookmarks.clear();
    bookmarksChanged = false;
    targetPath.Assign(fileName ? fileName : "");
    trackTitle.Assign(ReplayFileTitle(playerFile.trackFile.value.Get()));
    aiTitle.Assign(ReplayFileTitle(playerFile.aiDatabaseFile.value.Get()));
    DeleteTempFile();
    GetTempFileName(tempName);
    streamFailed = false;
    if (stream.OpenWrite(tempName.Get(), DATAFILE_PLAIN, 0, true, false)) {
      streamMode = STREAM_RECORDING;
      streamPosition = stream.Tell();
    } else {
      streamMode = STREAM_CLOSED;
      tempName.Assign("");
    }
    framesWritten = recordsWritten = 0;
    duration = 0.0f;
    recordingPaused = false;
    playerSlot = dynMan.playerSlot && dynMan.playerSlot->slotIndex >= 0 ? dynMan.playerSlot->slotIndex : 0;
    sessionKind = game.sessionKind < 0 ? RECORD_KIND_NONE : game.sessionKind;
    startTimeOfDay = steward.timeOfDayStart;
    gameType = playerFile.settingsType.value;
    weather = gameType >= 0 && gameType < GAMETYPE_COUNT ? playerFile.weather[gameType].value : 0;
    version = kind == TAPE_GHOST ? kGhostVersion : kReplayWriteVersion;
    if (kind == TAPE_GHOST) raceline.reserve(REPLAY_RACELINE_ROOM);
    return stream.IsOpen();
  }
  if (stream.OpenRead(fileName, 0) && ReadHeader(stream)) {
    // Playback starts at the first frame, and nothing from a tape viewed before may remain: no
    // pending seek, no cursor, no object samples.
    currentTime = previousTime = startTime;
    seekCountdown = 0;
    cursor = nullptr;
    ReleaseObjects();
    streamMode = STREAM_VIEWING;
  } else {
    stream.Reset();
    streamMode = STREAM_CLOSED;
  }
  return stream.IsOpen();
}

// Writes the header and then the frames of the range, which CopyFrames takes from stream, so that
// has to be open for reading. A failure while the session runs is returned but not traced.
bool ReplayTape::WriteFinal(const char *name, int fileKind, float from, float to) {
  // Written beside the old file and put in its place only once whole: a session that is
  // killed, or a disk that fills, leaves the replay that was there.
  DataFile out;
  bool ok = out.OpenReplace(name, 0, true, true, false, false, fileKind) && WriteHeader(out, from, to) &&
            CopyFrames(out, from, to);
  if (ok) ok = out.Close();
  else out.Discard();
  if (!ok && game.phase != PHASE_RUN)
    TRACE(1, "The replay \"%s\" was not written (%s); a file of that name stays as it was", name,
          out.failReason[0] ? out.failReason : "a write failed");
  return ok;
}

namespace {

// A tape longer than this takes long enough to write that the pages show a wait message.
const float kLongTapeSeconds = 60.0f;

void ShowPleaseWait() { options.ShowWaitMessage(dictionary.Translate("Please wait..."), 0); }

// Presets 0 to 3 serve directly as the file kind, and the rest use DATAFILE_GZIP9.
int FileKindOf(int storagePreset) { return storagePreset >= 0 && storagePreset <= 3 ? storagePreset : DATAFILE_GZIP9; }

// The temporary stream is written while recording; the final files read it back.
bool ReopenForReading(DataFile &stream, const DynString &name) {
  if (stream.IsOpen() && stream.IsReading()) return true;
  stream.Close();
  return stream.OpenRead(name.Get(), 0);
}

}  // namespace

// Ends recording or viewing. A recording becomes the target file when store is set and is dropped
// otherwise; a viewed tape is written back just when its bookmarks changed. Either way the index,
// the drivers and the ring are empty afterwards, so the tape can be opened again.
void ReplayTape::Close(bool store, const char *target) {
  if (stream.IsOpen()) {
    if (target) targetPath.Assign(target);
    if (streamMode == STREAM_RECORDING) {
      if (store) {
        if (kind == TAPE_GHOST && dynMan.playerSlot) {
          const VehicleScoring &scoring = dynMan.playerSlot->scoring;
          hotLap.lapTime = scoring.bestLapTime2;
          hotLap.sector1 = scoring.bestLapSplit1;
          hotLap.sector2 = scoring.bestLapSplit2;
        }
        // A last thinning, while the samples are still in the ring; once flushed they are fixed in
        // the stream.
        for (int s = 0; s < REPLAY_SLOTS; ++s) Thin(s);
        FlushAll();
        if (game.phase != PHASE_RESTART && endTime - startTime > 0.0f) {
          // Writing a long ghost lap takes a moment: the pages say so while they are up.
          if (kind == TAPE_GHOST && endTime - startTime > kLongTapeSeconds) ShowPleaseWait();
          // The tests run in order: a recording with a failed write is not used, then the stream
          // is turned to reading, and the file is written last.
          const bool ok = !streamFailed && ReopenForReading(stream, tempName) &&
                          WriteFinal(targetPath.Get(), FileKindOf(storagePreset), startTime, endTime);
          if (game.phase != PHASE_RUN) {
            if (ok) TRACE(2, "Successfully created replay file: \"%s\"", targetPath.Get());
            else TRACE(1, "Failed to create replay file: \"%s\"", targetPath.Get());
          }
        }
      }
      stream.Reset();
      DeleteTempFile();
    } else if (streamMode == STREAM_VIEWING && bookmarksChanged) {
      // The viewed copy is written back to the file it came from, with the new bookmarks.
      bookmarksChanged = false;
      if (endTime - startTime > kLongTapeSeconds) ShowPleaseWait();
      // The file with its new bookmarks takes the viewed one's place only once written whole.
      DataFile out;
      bool ok = out.OpenReplace(viewPath.Get(), 0, true, true, false, false, DATAFILE_GZIP9) &&
                WriteHeader(out, startTime, endTime);
      // The frames are unchanged, so they are copied as one run from the first frame's offset to
      // the end, behind the new header.
      if (ok && indexHead && stream.Seek(int(indexHead->offset)) >= 0) {
        char block[kCopyBlock];
        int got;
        while (ok && (got = stream.Read(block, kCopyBlock)) > 0) ok = out.Write(block, got) == got;
        ok = ok && !stream.ReadFailed();
      }
      if (ok) ok = out.Close();
      else out.Discard();
      if (!ok)
        TRACE(1, "The bookmarks were not written into the replay \"%s\" (%s); it stays as it was", viewPath.Get(),
              out.failReason[0] ? out.failReason : "a write failed");
      DynString viewed;
      // The name is taken before the stream is reset, since it is needed to delete the file after.
      viewed.Assign(stream.name.Get());
      stream.Reset();
      DeleteFileForced(viewed.Get());
    } else {
      stream.Reset();
    }
  }
  streamMode = STREAM_CLOSED;
  ClearIndex();
  ClearDrivers();
  // What the ring still holds belongs to no file now; its records go back to the pool.
  for (int i = 0; i < ringSize; ++i) {
    ring[i].Clear();
    ring[i].open = 0;
  }
  head = tail = -1;
  startTime = endTime = 0.0f;
  if (kind == TAPE_GHOST) {
    raceline.clear();
    raceline.shrink_to_fit();
  }
}

// ---- Recording ----

int ReplayTape::UsedBuckets() const {
  // Counts from tail to head, both included, round the end of the ring: with 16 buckets, tail 14
  // and head 2 give 5. A single bucket that is closed has nothing left to write and counts as
  // none, which is how an emptied ring shows.
  if (!ring || head < 0 || tail < 0) return 0;
  const int used = head < tail ? head - tail + ringSize + 1 : head - tail + 1;
  if (used == 1 && !ring[head].open) return 0;
  return used;
}

void ReplayTape::StartBucket(float t) {
  if (!ring) return;
  // Writes the oldest bucket when the ring is full, so that head can step onto its place. With
  // room left nothing is written.
  FlushBucket(false);
  if (head < 0 || tail < 0) head = tail = 0;
  else head = (head + 1) % ringSize;
  ring[head].Clear();
  ring[head].startTime = t;
}

// Writes one frame and returns the number of its records, 0 for an empty bucket. Records too far
// from the earliest one stay in the bucket, so FlushBucket calls this until nothing is left.
int ReplayTape::WriteFrame(ReplayBucket &bucket, ReplayIndexEntry &entry) {
  if (!bucket.sorted) {
    for (ReplayRecordList &l : bucket.lists) {
      l.head = MergeSort(l.head);
      l.tail = l.head;
      while (l.tail && l.tail->next) l.tail = l.tail->next;
    }
    bucket.sorted = 1;
  }
  // Closed before a record leaves, so that a late Add cannot bring a record into a bucket on its
  // way out.
  bucket.open = 0;
  bool any = false;
  float frameTime = 0.0f;
  // The lists are sorted, so the earliest record is at the head of one of them, and its time
  // becomes the frame's.
  for (const ReplayRecordList &l : bucket.lists)
    if (l.head && (!any || l.head->record.value < frameTime)) {
      frameTime = l.head->record.value;
      any = true;
    }
  if (!any) return 0;

  // The records of the frame, taken off their lists in list order.
  PooledRecord *taken = nullptr, *takenTail = nullptr;
  int count = 0;
  for (ReplayRecordList &l : bucket.lists) {
    while (l.head && count < kFrameRecordsMax && l.head->record.value - frameTime < kFrameSpread) {
      PooledRecord *r = l.head;
      l.head = r->next;
      if (!l.head) l.tail = nullptr;
      r->next = nullptr;
      if (takenTail) takenTail->next = r;
      else taken = r;
      takenTail = r;
      ++count;
    }
  }
  entry.time = frameTime;
  entry.offset = uint32_t(streamPosition);
  entry.count = uint16_t(count);
  Out o;
  o.F32(frameTime);
  o.U16(count);
  StreamWrite(o.bytes, o.n);
  o.n = 0;
  while (taken) {
    PooledRecord *r = taken;
    taken = r->next;
    const PackedRecord &rec = r->record;
    o.U32(rec.header);
    if (IsCarState(rec)) {
      // The offset is rounded to whole steps and held within one byte; ReadRecord turns it back
      // with kOffsetUnit.
      long step = std::lround(double(rec.value - frameTime) * kOffsetSteps);
      if (step < 0) step = 0;
      if (step > 255) step = 255;
      o.U8(int(step));
    }
    o.Raw(rec.payload, rec.GetLength());
    StreamWrite(o.bytes, o.n);
    o.n = 0;
    recordPool.Give(r);
  }
  return count;
}

// Unforced, this acts when the ring is full. It empties the oldest bucket frame by frame and puts
// each frame into the index, which is why an entry is taken from the pool first and given back
// when no frame came of it.
void ReplayTape::FlushBucket(bool forced) {
  const int used = UsedBuckets();
  if (used == 0 || (!forced && used < ringSize)) return;
  ReplayBucket &bucket = ring[tail];
  for (;;) {
    ReplayIndexEntry *e = indexPool.Take();
    const int count = WriteFrame(bucket, *e);
    if (count > 0 && stream.IsOpen() && streamMode == STREAM_RECORDING) {
      ++framesWritten;
      recordsWritten += uint32_t(count);
      e->previous = indexTail;
      e->next = nullptr;
      if (indexTail) indexTail->next = e;
      else indexHead = e;
      indexTail = e;
      ++indexCount;
      continue;
    }
    indexPool.Give(e);
    if (count > 0) continue;  // no stream: the records are dropped
    // The newest bucket has no successor, so tail stays on it; being closed, it makes UsedBuckets
    // give 0.
    if (tail != head) tail = (tail + 1) % ringSize;
    return;
  }
}

void ReplayTape::FlushAll() {
  // New frames must land behind the old ones, where streamPosition says they are.
  if (stream.IsOpen() && !stream.IsReading()) stream.SeekEnd();
  for (int guard = 0; guard <= ringSize + 1 && UsedBuckets() > 0; ++guard) FlushBucket(true);
  startTime = indexHead ? indexHead->time : 0.0f;
  endTime = indexTail ? indexTail->time : 0.0f;
}

void ReplayTape::AddRecord(const PackedRecord &record, float t) {
  if (!ring) return;
  // States carry the time they were taken at; other records get the time of this call. A time that
  // is not finite would defeat the bucket search.
  float time = record.GetClass() == RECORD_STATE ? record.value : t;
  if (!std::isfinite(time)) time = t;
  if (UsedBuckets() == 0) StartBucket(t);
  const int used = UsedBuckets();
  int index = head;
  for (int k = 0; k < used; ++k) {
    ReplayBucket &b = ring[index];
    // Goes from the newest bucket back to the one that covers the time: with starts at 10.0, 10.1
    // and 10.2, a record at 10.15 belongs to the second. A record earlier than all of them, or
    // kBucketReach or more after its bucket's start, is dropped.
    if (b.startTime <= time) {
      if (time - b.startTime < kBucketReach) {
        PackedRecord copy;
        copy.CopyFrom(record);
        copy.value = time;
        b.Add(copy);
      }
      return;
    }
    index = (index - 1 + ringSize) % ringSize;
  }
}

namespace {

// The texts are compared up to a fixed length, so a name cut short in the record still matches its
// driver. The active driver is the one compared, so a driver change starts a new period.
bool DriverMatches(const ReplayDriverRecord &d, const Slot &slot) {
  const char *active = slot.drivers[slot.currentDriver == 1 ? 1 : 0].name;
  return strncmp(d.vehicleTitle, slot.GetVehicleFileTitle(), REPLAY_TITLE_BYTES - 1) == 0 &&
         strncmp(d.activeName, active, REPLAY_DRIVER_NAME_MAX) == 0 && d.IsGhost() == (slot.vehicle.ghost != 0);
}

void FillDriver(ReplayDriverRecord &d, const Slot &slot, int slotNumber, float start) {
  // Seven bits hold the slot and bit 7 the ghost mark: a ghost in slot 3 gives 0x83.
  d.slotByte = uint8_t((slotNumber & 0x7F) | (slot.vehicle.ghost ? 0x80 : 0));
  Fill(d.activeName, sizeof d.activeName, slot.drivers[slot.currentDriver == 1 ? 1 : 0].name);
  Fill(d.secondName, sizeof d.secondName, slot.driverCount > 1 ? slot.drivers[1].name : "");
  Fill(d.vehicleTitle, sizeof d.vehicleTitle, slot.GetVehicleFileTitle());
  const VehicleEntry *entry = vehicleDatabase.GetEntry(slot.vehicleIndex);
  Fill(d.graphicsTitle, sizeof d.graphicsTitle, entry ? ReplayFileTitle(entry->graphicsFile.Get()) : "");
  d.startTime = start;
  d.endTime = kOpenPeriod;
  d.pair.Reset();
}

}  // namespace

void ReplayTape::RecordDriverPeriods(float t) {
  // A new period begins when the car, its active driver or the ghost mark changes. The old one is
  // closed at the same time t, so nothing is left uncovered between them, and an empty slot opens
  // none.
  const int last = kind == TAPE_GHOST ? 1 : REPLAY_SLOTS;
  for (int s = 0; s < last; ++s) {
    const Slot &slot = slots[s];
    if (slot.GetControl() == CONTROL_PLAYER) playerSlot = s;
    ReplayDriverRecord *d = driversTail[s];
    if (d && DriverMatches(*d, slot)) continue;
    if (d && d->endTime == kOpenPeriod) d->endTime = t;
    if (slot.GetControl() == CONTROL_NONE) continue;
    ReplayDriverRecord *record = driverPool.Take();
    FillDriver(*record, slot, s, t);
    AppendDriver(record);
  }
}

void ReplayTape::AddGhostPeriod(float t) {
  // The car in slot 0 is entered as slot 1, under the same rules as in RecordDriverPeriods.
  const Slot &car = slots[0];
  ReplayDriverRecord *d = driversTail[1];
  if (d && DriverMatches(*d, car)) return;
  if (d && d->endTime == kOpenPeriod) d->endTime = t;
  if (car.GetControl() == CONTROL_NONE) return;
  ReplayDriverRecord *record = driverPool.Take();
  FillDriver(*record, car, 1, t);
  AppendDriver(record);
}

// One recording pass: driver periods, car samples, thinning, queued records, then a new bucket
// when due. forced takes the samples without waiting for an interval to pass.
void ReplayTape::Record(RecordQueue *queue, Slot *slotArray, float t, bool forced) {
  if (recordingPaused) return;
  if (slotArray) RecordDriverPeriods(t);
  const float elapsed = sessionClockElapsed ? t - lastPassTime : float(stopwatch.Elapsed());
  // A pass needs more than 25 ms of its clock and a time that moved since the last call, so a
  // paused session adds no copies of one moment.
  if (forced || (elapsed > 0.025f && std::fabs(t - lastSampleTime) > 0.001f)) {
    stopwatch.Reset();
    lastPassTime = t;
    Slot *array = slotArray ? slotArray : slots;
    PackedRecord state;
    int s = kind == TAPE_GHOST ? 0 : dynMan.FirstSlotIndex();
    while (s < SLOT_END) {
      if (array[s].GetControl() != CONTROL_NONE) {
        // The car's own clock adds up the passes. With an interval of 0.08 and passes 0.03 apart,
        // the third, at 0.09, takes the sample and starts again from 0.
        accumulators[s] += elapsed;
        if (forced || accumulators[s] > sampleInterval) {
          accumulators[s] = 0.0f;
          array[s].PackState(state, t);
          AddRecord(state, t);
        }
      }
      if (kind == TAPE_GHOST) break;
      s = dynMan.NextSlotIndex();
    }
    // Two slots are thinned per pass, 12 apart, so 12 passes go round slots 0 to 23 at most and
    // the work is spread out.
    const int r = thinCounter;
    Thin(r);
    if (r + 12 < REPLAY_SLOTS) Thin(r + 12);
    thinCounter = (r + 1) % 12;
  }
  lastSampleTime = t;
  if (kind == TAPE_REPLAY && queue && queue->begin != queue->end) {
    queue->Rewind();
    PackedRecord record;
    while (queue->Pop(record)) {
      const int c = record.GetClass(), type = record.GetType();
      if (c == RECORD_NONE || c == 7 || c == RECORD_FOREIGN) continue;
      // Car states, type 0, are left out, since the cars were sampled above; taking the queue's
      // too would double them.
      if (c == RECORD_STATE && (type == 0 || type == 7)) continue;
      AddRecord(record, t);
    }
  }
  // A bucket spans one sample interval, so a car has about one sample in each.
  if (ring && head >= 0 && t >= ring[head].startTime + sampleInterval) StartBucket(t);
  if (kind == TAPE_GHOST && slotArray) HotLap::RecordRaceline(*this, forced);
}

// Walks from the newest bucket back, one record of the slot per bucket, up to the newest one
// already settled, and removes records that interpolation between kept neighbours replaces.
// CanDrop accepts car states alone, so the other lists lose nothing.
void ReplayTape::Thin(int s) {
  if (!ring || s < 0 || s >= REPLAY_SLOTS || slots[s].GetControl() == CONTROL_NONE) return;
  const int used = UsedBuckets();
  for (int list = 0; list < REPLAY_LISTS; ++list) {
    PooledRecord *records[REPLAY_THIN_SAMPLES];
    int bucketOf[REPLAY_THIN_SAMPLES];
    int n = 0;
    int index = head;
    for (int k = 0; k < used && n < REPLAY_THIN_SAMPLES; ++k) {
      PooledRecord *r = ring[index].Find(list, s);
      if (r) {
        records[n] = r;
        bucketOf[n] = index;
        ++n;
        if (ring[index].settled[list] & (1u << s)) break;
      }
      index = (index - 1 + ringSize) % ringSize;
    }
    if (n < REPLAY_THIN_MINIMUM) continue;
    // The buckets of all but the two oldest samples are marked, so the next pass stops at the
    // first of them it meets and does not go over the older ones again.
    for (int i = 0; i + 2 < n; ++i) ring[bucketOf[i]].settled[list] |= 1u << s;
    auto removeBetween = [&](int newer, int older) {  // strictly between, newest-first indexes
      for (int i = newer + 1; i < older; ++i) ring[bucketOf[i]].Remove(list, records[i]);
    };
    int k = n - 1;
    // k is the kept older end, and j moves to newer samples for as long as all records between can
    // be dropped. With five samples and k = 4, success at j = 2 and j = 1 removes 2 and 3; failure
    // at j = 1 removes just 3 and goes on from k = 2. Samples 0 and 1, the newest, stay.
    while (k > 1) {
      int j = k - 2;
      for (; j >= 1; --j) {
        bool ok = true;
        for (int i = j + 1; i < k && ok; ++i) ok = CanDrop(records[k]->record, records[i]->record, records[j]->record);
        if (!ok) break;
      }
      if (j < 1) {
        removeBetween(1, k);
        break;
      }
      removeBetween(j + 1, k);
      k = j + 1;
    }
  }
}

// Asks whether b, lying between the older a and the newer c, can be left out because interpolating
// a and c gives nearly the same state.
bool ReplayTape::CanDrop(const PackedRecord &a, const PackedRecord &b, const PackedRecord &c) {
  if (!IsCarState(b) || !IsCarState(a) || !IsCarState(c)) return false;
  if (b.GetLength() != STATE_PAYLOAD_BYTES || a.GetLength() != STATE_PAYLOAD_BYTES || c.GetLength() != STATE_PAYLOAD_BYTES)
    return false;
  const int owner = b.GetOwner();
  // With this setting on, the player's own samples are kept unless the newer one follows within
  // 0.02 s.
  if (playerFile.superPlayerReplay.value && owner < REPLAY_SLOTS && slots[owner].GetControl() == CONTROL_PLAYER &&
      std::fabs(b.value - c.value) > 0.02f)
    return false;
  // Status bits cannot be interpolated, so at the higher presets a sample whose low 14 bits differ
  // from the newer one's is kept.
  if (fidelityPreset >= 3) {
    PackedControls cb, cc;
    cb.Read(b.payload);
    cc.Read(c.payload);
    if (((cb.status ^ cc.status) & 0x3FFFu) != 0) return false;
  }
  scratch.previous.CopyFrom(a);
  scratch.next.CopyFrom(c);
  PackedRecord x;
  if (!scratch.Interpolate(b.value, x, 0.0f)) return false;
  const ReplayFidelity &f = kReplayFidelity[fidelityPreset];
  for (int axis = 0; axis < 3; ++axis) {
    const int at = STATE_POSITION + 4 * axis;
    const float span = ReadFloat(c.payload + at) - ReadFloat(a.payload + at);
    float error = ReadFloat(x.payload + at) - ReadFloat(b.payload + at);
    if (axis == 1) error *= 2.0f;
    if (std::fabs(error) <= f.positionTolerance) continue;
    // Past the plain tolerance a wider one applies, in proportion to the distance covered but for
    // 7.5 units at most: a span of 5 allows 5 times positionFactor, one of 20 allows 7.5 times.
    // Below a span of 2 there is no such allowance.
    if (std::fabs(span) < 2.0f) return false;
    const float reach = std::fabs(span) < 7.5f ? std::fabs(span) : 7.5f;
    if (!(std::fabs(error) <= reach * f.positionFactor)) return false;
  }
  for (int angle = 0; angle < 3; ++angle) {
    const int at = STATE_ANGLES + 4 * angle;
    float span = std::fabs(ReadFloat(c.payload + at) - ReadFloat(a.payload + at));
    float error = std::fabs(ReadFloat(x.payload + at) - ReadFloat(b.payload + at));
    if (!(span <= kPi)) span = kPi;
    if (!(error <= kPi)) error = kPi;
    if (error <= f.angleTolerance) continue;
    // Small turns are judged by twice the plain tolerance, larger ones in proportion to the turn.
    const float allowed = 2.0f * f.angleTolerance > f.angleFactor * span ? 2.0f * f.angleTolerance : f.angleFactor * span;
    if (!(error <= allowed)) return false;
  }
  return true;
}

void ReplayTape::SaveHotLapReplay() {
  if (!dynMan.hasLocalPlayer || !dynMan.playerSlot) return;
  const VehicleScoring &scoring = dynMan.playerSlot->scoring;
  // The lap is cut out of the whole tape by its start and length: a lap of 85 that starts at 120
  // covers the frames from 120 to 205.
  const float lap = scoring.bestLap, lapStart = scoring.bestLapStart;
  if (!(lap > 0.0f) || !stream.IsOpen() || streamMode != STREAM_RECORDING) return;
  // The lap may have ended moments ago, its last samples still in the ring.
  FlushAll();
  if (streamFailed) {
    if (game.phase != PHASE_RUN) TRACE(1, "Failed to create hotlap replay file: the recording could not be kept");
    return;
  }
  char base[1024];
  SafeCopy(base, targetPath.Get());
  char *dot = strrchr(base, '.');
  // The extension is cut off if the dot is in the file's own name, so a dot in a folder name is
  // left alone: "tapes/race.Vcr" becomes "tapes/race HOT LAP.Vcr" where the text is not
  // translated.
  if (dot && dot >= ReplayFileTitle(base)) *dot = 0;
  char name[1200];
  SafeFormat(name, sizeof name, "%s %s.Vcr", base, dictionary.Translate("HOT LAP"));
  DataFile probe;
  if (!ReopenForReading(stream, tempName)) return;
  // As the whole replay: beside the old file, which stays until the new one is whole.
  bool ok = probe.OpenReplace(name, 0, true, true, false, false, FileKindOf(storagePreset)) &&
            WriteHeader(probe, lapStart, lapStart + lap) && CopyFrames(probe, lapStart, lapStart + lap);
  if (ok) ok = probe.Close();
  else probe.Discard();
  if (!ok && game.phase != PHASE_RUN) {
    TRACE(1, "Failed to create hotlap replay file: \"%s\"", name);
    TRACE(1, "The best lap's replay was not written (%s); a file of that name stays as it was",
          probe.failReason[0] ? probe.failReason : "a write failed");
  }
}

}  // namespace ktrn
