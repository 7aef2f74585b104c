// The tape behind every replay (".Vcr") and hot-lap ghost (".HQL"): while a session runs it
// samples the cars and keeps the session's events in a delay ring of time buckets, where car
// samples that interpolation can rebuild are thinned out, then cuts each old bucket into
// frames on a temporary stream; closed, it writes the final file (header, then the frames).
// Opened on a file it reads the header and the frame index and serves records for playback.
//
// File layout (little-endian, inside a data file): magic "WVRB" (replays) or "HQLF" (ghosts),
// version float, track and AI file titles (uint32 length + bytes), player slot, session kind
// (uint8 each), start time of day (float), game type (uint8, replays from 1.03), weather
// (int32, 1.05; a 72-byte block and 252 or 288 skipped bytes in 1.04), the driver periods, the
// bookmarks, frame count, record count, duration, and for ghosts the lap block and the
// raceline. Then the frames: time (float), record count (uint16), records (header word, an
// offset byte for car states, payload).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/datafile.h"
#include "engine/perftimer.h"
#include "engine/str.h"
#include "multiplayer/statepair.h"
#include "race/pitaction.h"
#include "records/records.h"

namespace ktrn {

class Slot;

enum ReplayTapeKind { TAPE_REPLAY = 0, TAPE_GHOST = 1 };
enum ReplayStreamMode { STREAM_CLOSED = 0, STREAM_RECORDING = 1, STREAM_VIEWING = 2 };

enum {
  REPLAY_SLOTS = 17,
  REPLAY_LISTS = 4,             // bucket lists: states, effects and sounds, events, pit stops
  REPLAY_THIN_SAMPLES = 12,     // samples one thinning pass looks at
  REPLAY_THIN_MINIMUM = 9,      // fewer are left alone
  REPLAY_RACELINE_ROOM = 10922,
  REPLAY_NAME_MAX = 255,        // track, AI and bookmark names
  REPLAY_DRIVER_NAME_MAX = 31,
  REPLAY_TITLE_BYTES = 64,      // vehicle and graphics file titles, zero-padded
  HOTLAP_INFO_BYTES = 248,
  RACELINE_POINT_BYTES = 24,
  REPLAY_TRANSPORT_PAUSED = 5,
  REPLAY_BOOKMARKS_MAX = 255,   // the file counts them in one byte
  REPLAY_SCAN_FRAMES = 64       // frames one refresh reads each way for samples
};

// The transport of a viewed tape: what each frame does to its time.
enum ReplayTransport {
  TRANSPORT_TO_START = 0,
  TRANSPORT_TO_END = 1,
  TRANSPORT_FAST_REVERSE = 2,
  TRANSPORT_REVERSE = 3,
  TRANSPORT_SLOW_REVERSE = 4,
  TRANSPORT_PAUSED = 5,
  TRANSPORT_PLAY = 6,
  TRANSPORT_FAST_FORWARD = 7,
  TRANSPORT_FASTEST_FORWARD = 8
};

// Keys held while a tape is viewed; the first match wins.
enum ReplayKeyCommand {
  KEYCMD_STEP_BACK = 0,      // up arrow
  KEYCMD_REWIND = 1,         // left arrow
  KEYCMD_HOLD = 2,           // down arrow
  KEYCMD_NONE = 3,
  KEYCMD_SLOW = 4,           // numpad 0
  KEYCMD_SLOWEST = 5,        // numpad decimal
  KEYCMD_FAST = 6            // right arrow
};

// Scan codes of the viewing keys.
enum {
  SCAN_UP = 0xC8,
  SCAN_LEFT = 0xCB,
  SCAN_DOWN = 0xD0,
  SCAN_NUMPAD0 = 0x52,
  SCAN_DECIMAL = 0x53,
  SCAN_RIGHT = 0xCD,
  SCAN_DELETE = 0xD3,
  SCAN_ESCAPE = 0x01
};

// The time passed as "now" to GetVehicleState.
constexpr float kTapeNow = -1.0e38f;

constexpr char kReplayMagic[] = "WVRB";
constexpr char kGhostMagic[] = "HQLF";
constexpr float kReplayWriteVersion = 1.05f;
constexpr float kGhostVersion = 1.0f;
constexpr float kOpenPeriod = -1.0e32f;   // a driver period not yet ended (or open at its start)
constexpr float kFrameSpread = 0.02f;     // records closer than this to a frame's time join it
constexpr float kOffsetUnit = 0.000167f;  // seconds per step of a car state's offset byte
constexpr double kOffsetSteps = 5988.023751164697;  // 1 / kOffsetUnit
constexpr float kBucketReach = 1.5f;      // seconds after its start a bucket still takes records

// A tape's fidelity preset: how often cars are sampled and how closely a thinned sample must
// be rebuilt by interpolation.
struct ReplayFidelity {
  float interval;          // seconds between samples
  float positionTolerance; // metres
  float positionFactor;    // of the span
  float angleTolerance;    // radians
  float angleFactor;       // of the span
};
extern const ReplayFidelity kReplayFidelity[5];
extern const int kReplayRingSizes[5];  // buckets of the storage presets 0..4

// One car state or event as the ring holds it: value is the record's time.
struct PooledRecord {
  PackedRecord record;
  PooledRecord *next;
};

// Spare records for the buckets: blocks of 32 first, then 8; never shrinks.
class RecordPool {
public:
  PooledRecord *freeList = nullptr;
  std::vector<PooledRecord *> blocks;
  int total = 0;  // records ever made
  int spare = 0;  // on the free list

  ~RecordPool();
  PooledRecord *Take();  // null only when the heap is exhausted
  void Give(PooledRecord *record);
};
extern RecordPool recordPool;

struct ReplayRecordList {
  PooledRecord *head = nullptr;
  PooledRecord *tail = nullptr;
  void Append(PooledRecord *r);
  bool Unlink(PooledRecord *r);
};

// One time slice of the delay ring.
struct ReplayBucket {
  uint8_t open = 0;
  uint8_t sorted = 0;
  uint32_t presence[REPLAY_LISTS] = {};  // bit s: the list holds a record of slot s
  uint32_t settled[REPLAY_LISTS] = {};   // bit s: that record may no longer be thinned
  float startTime = 0.0f;
  ReplayRecordList lists[REPLAY_LISTS];

  static int ListOf(const PackedRecord &record);  // -1: the record has no list
  // Copies the record (its time in value) into a pooled record; false when refused.
  bool Add(const PackedRecord &record);
  // The slot's record in a list: its car state in list 0, else its first record.
  PooledRecord *Find(int list, int slot) const;
  void Remove(int list, PooledRecord *r);
  void Clear();  // records back to the pool, bits zero, open
  bool IsEmpty() const;
};

struct ReplayIndexEntry {
  float time;
  uint32_t offset;  // stream position of the frame's header
  uint16_t count;
  ReplayIndexEntry *previous, *next;
};

// One period during which one car with one set of drivers occupied a slot.
struct ReplayDriverRecord {
  uint8_t slotByte;  // bits 0-6 slot, bit 7 ghost car
  char activeName[REPLAY_DRIVER_NAME_MAX + 1];
  char secondName[REPLAY_DRIVER_NAME_MAX + 1];
  char vehicleTitle[REPLAY_TITLE_BYTES];
  char graphicsTitle[REPLAY_TITLE_BYTES];
  float startTime;
  float endTime;     // kOpenPeriod while open
  StatePair pair;    // playback
  ReplayDriverRecord *next;

  int GetSlot() const { return slotByte & 0x7F; }
  bool IsGhost() const { return (slotByte & 0x80) != 0; }
};

struct ReplayBookmark {
  float time;
  char name[REPLAY_NAME_MAX + 1];
};

// The lap of a ghost file, as the file stores it (248 bytes).
struct HotLapInfo {
  char vehicle[64];
  char number[8];
  char second[64];
  char driver[64];
  int32_t weather;
  float timeOfDay;
  int32_t difficulty;
  int32_t aids[6];
  float lapTime;
  float sector1;
  float sector2;
};
static_assert(sizeof(HotLapInfo) == HOTLAP_INFO_BYTES, "the ghost file's lap block");

struct RacelinePoint {
  float x, y, z, heading, brake, throttle;
};
static_assert(sizeof(RacelinePoint) == RACELINE_POINT_BYTES, "the ghost file's raceline point");

// A loose object's pair of samples on a viewed tape.
struct ObjectPairNode {
  ObjectStatePair state;
  ObjectPairNode *next;
};

// A block pool of items with a free list threaded through `next`.
template <class T> class BlockPool {
public:
  std::vector<T *> blocks;
  T *freeList = nullptr;
  int firstBlock, laterBlocks;

  BlockPool(int first, int later) : firstBlock(first), laterBlocks(later) {}
  ~BlockPool() {
    for (T *b : blocks) delete[] b;
  }
  BlockPool(const BlockPool &) = delete;
  BlockPool &operator=(const BlockPool &) = delete;
  T *Take() {
    if (!freeList) {
      const int n = blocks.empty() ? firstBlock : laterBlocks;
      T *block = new T[n]();
      blocks.push_back(block);
      for (int i = n - 1; i >= 0; --i) {
        block[i].next = freeList;
        freeList = &block[i];
      }
    }
    T *item = freeList;
    freeList = item->next;
    item->next = nullptr;
    return item;
  }
  void Give(T *item) {
    item->next = freeList;
    freeList = item;
  }
};

// Why a file was not read.
enum ReplayReadError {
  READ_OK = 0,
  READ_BAD_MAGIC,
  READ_BAD_VERSION,
  READ_SHORT,
  READ_LONG_NAME,
  READ_BAD_DRIVER,
  READ_OTHER_TRACK,
  READ_LONG_RECORD,   // a record longer than a payload can be
  READ_BAD_STATE,     // a car state not of its one length
  READ_LONG_RACELINE, // more raceline points than a ghost holds
  READ_BAD_TIME,      // a frame time or length that is not a finite number
  READ_CUT            // fewer whole frames than the header counts: the file was cut short
};
const char *ReplayReadErrorText(int error);

class ReplayTape {
public:
  int kind;        // ReplayTapeKind
  int streamMode;  // ReplayStreamMode

  // Pools.
  BlockPool<ReplayDriverRecord> driverPool{2, 2};
  BlockPool<ReplayIndexEntry> indexPool{64, 32};

  // Driver periods per slot, in time order.
  ReplayDriverRecord *drivers[REPLAY_SLOTS];
  ReplayDriverRecord *driversTail[REPLAY_SLOTS];
  std::vector<ReplayBookmark> bookmarks;  // sorted by time
  bool bookmarksChanged;

  // The temporary stream (recording) or the viewed file.
  DataFile stream;
  DynString tempName;
  int64_t streamPosition;  // where the next frame goes while recording
  bool streamFailed;       // a write to it failed (a full disk): the recording is lost

  // Frame index.
  ReplayIndexEntry *indexHead, *indexTail;
  int indexCount;

  DynString trackTitle;
  DynString aiTitle;

  int storagePreset;   // 0..4
  int fidelityPreset;  // 0..4
  float sampleInterval;

  // The bucket ring.
  ReplayBucket *ring;
  int ringSize;
  int head, tail;

  StatePair scratch;  // the thinning test's pair
  int thinCounter;    // 0..11

  PerfTimer stopwatch;
  // Under a fixed frame step the elapsed time of a pass is the session time since the last
  // pass, so a session driven faster than real time samples as one driven in real time.
  bool sessionClockElapsed;
  float lastPassTime;    // session time of the last sample pass
  float lastSampleTime;  // session time of the last Record call
  float accumulators[REPLAY_SLOTS];

  // Header values.
  int playerSlot;
  int sessionKind;
  float startTimeOfDay;
  int gameType;
  int weather;       // -1 when the file has none
  float version;     // of the file read

  uint32_t framesWritten, recordsWritten;
  float duration;
  float startTime, endTime, currentTime, previousTime;

  int ghostSlot;
  bool checkGhostTrack;  // a ghost of another track than the profile's is refused
  HotLapInfo hotLap;
  std::vector<RacelinePoint> raceline;

  bool recordingPaused;
  int transportMode;
  DynString viewPath;
  DynString targetPath;

  // ---- Playback ----
  int seekCountdown;  // frames the seek target is applied again
  float seekTarget, seekOrigin;
  bool forceRefresh;
  bool instantReplay;  // an instant replay is shown
  float instantLength;
  float instantFloor;  // reversing stops here in an instant replay
  float instantNow;    // the session time at which the instant replay began
  int64_t savedWritePosition;  // of the stream during an instant replay; -1 none
  int savedKind;
  // What an instant replay changes of each used slot, given back when it ends.
  struct SavedSlot {
    bool used;
    int control;
    bool visible;
    PitSnapshot pit;
  } savedSlots[REPLAY_SLOTS];
  int savedCameraMode, savedViewSlot;
  ReplayIndexEntry *cursor;  // near the time last looked up
  ReplayDriverRecord *period[REPLAY_SLOTS];  // covering the time of the last gather
  bool needsSamples[REPLAY_SLOTS];
  BlockPool<ObjectPairNode> objectPool{2, 2};
  ObjectPairNode *objects;  // active object pairs
  float objectTime;         // the time the object pairs were prepared for; -1.0e37 released
  float soundFactor;        // last passed to the sound's pitch scale
  // The seconds one transport step moves by; the frame's time when negative (tests and the
  // tools give their own).
  float frameTimeOverride;

  explicit ReplayTape(int tapeKind);
  ~ReplayTape();
  ReplayTape(const ReplayTape &) = delete;
  ReplayTape &operator=(const ReplayTape &) = delete;

  // ---- Files ----
  // The accepted version, or 0: "WVRB" 1.02 to 1.05 for replays, "HQLF" 1.0 for ghosts.
  float CheckMagic(DataFile &file);
  // The header and the frame index; false (and the tape empty) when refused. error: why.
  bool ReadHeader(DataFile &file, int *error = nullptr);
  // The header for the frames within [from, to]; false when there are none.
  bool WriteHeader(DataFile &file, float from, float to);
  // Reads one record at the file's position for playback: its time from the frame time; false
  // for a short or refused record.
  bool ReadRecord(DataFile &file, float frameTime, PackedRecord &record);
  // Copies the frames within [from, to] of the temporary stream after the file's header.
  bool CopyFrames(DataFile &file, float from, float to);

  // ---- Recording ----
  bool Open(const char *fileName, bool recording);
  void Close(bool store, const char *target);
  void Reset();
  void SetFidelity(int preset);
  void SetStoragePreset(int preset);
  void GetTempFileName(DynString &out) const;
  void DeleteTempFile() const;
  // One recording step at session time t: driver periods (when slotArray is given), car samples,
  // the queue's events.
  void Record(RecordQueue *queue, Slot *slotArray, float t, bool forced);
  void RecordDriverPeriods(float t);
  void AddRecord(const PackedRecord &record, float t);
  void StartBucket(float t);
  void FlushBucket(bool forced);
  void FlushAll();
  void Thin(int slot);
  bool CanDrop(const PackedRecord &a, const PackedRecord &b, const PackedRecord &c);
  void AddGhostPeriod(float t);
  // The best lap of the player as a file of its own beside the replay.
  void SaveHotLapReplay();
  void AddBookmark(float time, const char *name);

  // ---- Playback ----
  bool IsViewing() const { return instantReplay; }
  float GetLength() const { return endTime - startTime; }
  float GetStartTime() const { return startTime; }
  float GetEndTime() const { return endTime; }
  float GetTime() const { return currentTime; }
  float GetFrameDelta() const { return currentTime - previousTime; }
  int GetTransportMode() const { return transportMode; }
  float GetStartTimeOfDay() const { return startTimeOfDay; }
  int GetBookmarkCount() const { return int(bookmarks.size()); }
  float GetBookmarkTime(int index) const;
  float GetProgress() const;
  // Copies the file into the plain stream at temp and opens that for viewing; false when
  // either fails (nothing left open).
  bool OpenForViewing(const char *file, const char *temp);
  void SetTime(float t);
  void Seek(float t);
  void Advance();
  void ApplyKey(int command, bool fromKeys);
  // The command of the held keys; the Delete key's press toggles *overlay.
  int ReadKeys(bool *overlay) const;
  void Command(int n);
  void Refresh();
  ReplayDriverRecord *FindPeriod(int slot, float t, bool resetStarts);
  void SetupSlotsForViewing();
  void SyncSlots();
  void GatherStates(float t);
  void PlayEvents();
  // The records other than car and object states of the frames within [lo, hi]; false when
  // the stream cannot be read.
  // The span of recording whose events are replayed when the time moves from -> to; false
  // when there is none.
  static bool EventWindow(float from, float to, float &lo, float &hi);
  bool ForEachEvent(float lo, float hi, void (*each)(const PackedRecord &record, void *user), void *user);
  bool GetVehicleState(int slot, PackedRecord &out, float t);
  // Refused (false) when the file already holds as many as it can count.
  bool AddBookmark();
  void RemoveBookmark();
  void NextBookmark();
  void PreviousBookmark();
  bool BeginInstantReplay();
  bool InstantReplayFrame(int key);
  void EndInstantReplay();
  void ReleaseObjects();
  float FrameTime() const;
  // Places the cursor at the first frame with time >= t (null past the end).
  ReplayIndexEntry *SeekIndex(float t);

  int UsedBuckets() const;
  // Writes the tail bucket's next frame; its record count (0 when the bucket is empty).
  int WriteFrame(ReplayBucket &bucket, ReplayIndexEntry &entry);
  void ClearIndex();
  void ClearDrivers();
  ReplayDriverRecord *LastDriver(int slot) const { return driversTail[slot]; }
  void AppendDriver(ReplayDriverRecord *record);
  const char *Magic() const { return kind == TAPE_GHOST ? kGhostMagic : kReplayMagic; }

private:
  void BuildRing();
  void FreeRing();
  bool WriteFinal(const char *name, int fileKind, float from, float to);
  bool StreamWrite(const void *bytes, int count);
};

// The replay file's name for a race: folder, the track's name (cut at 127 characters and at
// its first comma, made one escaped name component; "VCR" when empty), "_YYMMDD_HHMM" when a
// date is given, ".Vcr". False when it does not fit.
struct ReplayDate {
  int year, month, day, hour, minute;
};
bool MakeReplayFileName(char *out, size_t size, const char *folder, const char *trackName, const ReplayDate *date);

// The file title of a path: what follows its last "\" or "/".
const char *ReplayFileTitle(const char *path);

}  // namespace ktrn
