// Replay and ghost files written and read by the tape, the recorder's ring, thinning and
// frames, and the replay manager's files at the end of a session.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "multiplayer/replaytape.h"
#include "presentation/vidman.h"
#include "records/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/scratch_test.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// As a sample of a moving car, with part flags added for the thinning test. The flags have to be
// set in the controls before these are written into the payload.
PackedRecord TapeCarAt(float t, float x, int owner = 0, float z = 0.0f, uint32_t parts = 0) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, owner, SESSION_RACE, DELIVERY_NORMAL);
  r.value = t;
  WriteFloat(r.payload + STATE_POSITION, x);
  WriteFloat(r.payload + STATE_POSITION + 4, 0.5f);
  WriteFloat(r.payload + STATE_POSITION + 8, z);
  PackedControls c{0, 0};
  c.SetPartFlags(parts);
  c.Write(r.payload);
  return r;
}

// The first payload byte is a tag made of class and type, so a record read back or found in the
// ring can be recognised: class 1, type 3 gives 13.
PackedRecord TapeEvent(int recordClass, int type, float t, int owner = 255) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.header = PackedRecord::MakeHeader(recordClass, type, 4, owner, SESSION_RACE, DELIVERY_NORMAL);
  r.value = t;
  r.payload[0] = uint8_t(recordClass * 10 + type);
  return r;
}

// Little-endian bytes of a file built by hand.
struct Bytes {
  // Each method appends to this string and returns the object, so a file is written as one chain
  // in the order of its fields.
  std::string b;
  Bytes &Raw(const std::string &s) {
    b += s;
    return *this;
  }
  Bytes &U8(int v) {
    b += char(v);
    return *this;
  }
  // The low byte goes first, and U32 does the same with its halves: 0x0102 is appended as 02 01,
  // whatever the byte order of the machine running the test.
  Bytes &U16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  Bytes &U32(uint32_t v) { return U16(int(v & 0xFFFF)).U16(int(v >> 16)); }
  Bytes &F32(float f) {
    // The bits are copied with memcpy, since reading a float through an integer pointer is
    // undefined in C++.
    uint32_t v;
    memcpy(&v, &f, 4);
    return U32(v);
  }
  // A 32-bit length and then the characters, without a closing zero. Driver names have a length of
  // one byte instead and are built by hand.
  Bytes &Name32(const std::string &s) { return U32(uint32_t(s.size())).Raw(s); }
  Bytes &Zeros(int n) { return Raw(std::string(size_t(n), '\0')); }
};

class ReplayTapeTest : public ScratchFolderTest {
protected:
  // The three settings name the scratch folder and the track; the header holds the bare file names
  // taken from these paths. The slots are global and are cleared of cars left by other tests.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    config.replayDir.Assign((dir.string() + "/").c_str());
    playerFile.trackFile.value.Assign("GameData\\Locations\\Test\\GPTest.TRK");
    playerFile.aiDatabaseFile.value.Assign("GameData\\Locations\\Test\\GPTest.AIW");
    game.phase = PHASE_POST;
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
  }
  std::string Path(const char *name) const { return (dir / name).string(); }
  bool Exists(const char *name) const { return FileExists(Path(name)); }
  // Writes the bytes as a file of the scratch folder (a data file without its header).
  std::string Put(const char *name, const std::string &bytes) const {
    EXPECT_TRUE(WriteFileText(Path(name), bytes));
    return Path(name);
  }
  // A recording tape in the scratch folder, its ring empty.
  void StartRecording(ReplayTape &tape, const char *target) {
    // Open with true records into a temporary stream; the target appears when the tape is closed
    // with true. Reset comes next, so that the ring is empty before the first record.
    ASSERT_TRUE(tape.Open(Path(target).c_str(), true));
    tape.Reset();
    tape.SetFidelity(3);
  }
  // Returns the reason ReadHeader gives, which is what the tests compare. A file that cannot be
  // opened gives -1 before any header is read.
  static int Read(ReplayTape &tape, const std::string &path) {
    DataFile f;
    if (!f.OpenRead(path.c_str(), 0)) return -1;
    int error = READ_OK;
    tape.ReadHeader(f, &error);
    return error;
  }
};

// A replay header by hand, up to the driver records, with one driver named "Ann".
Bytes ReplayHeader(const char *magic, float version, int gameType) {
  Bytes h;
  h.Raw(magic).F32(version).Name32("GPTest.TRK").Name32("GPTest.AIW").U8(2).U8(6).F32(36000.0f);
  // The game type entered the header after version 1.02, so versions 1.0 and 1.02 go straight on
  // to the next field. The weather differs by version too and is appended by the caller.
  if (version >= 1.025f) h.U8(gameType);
  return h;
}

// One driver of slot 4: a name of 3 characters, an empty second name, two titles of 64 bytes each
// and the period's two times. What follows holds no bookmarks and no frames. It returns the same
// object it was given, not a copy.
Bytes &Drivers(Bytes &h) {
  h.U32(1).U8(4).U8(3).Raw("Ann").U8(0).Zeros(64).Zeros(64).F32(1.0f).F32(kOpenPeriod);
  return h.U8(0).U32(0).U32(0).F32(0.0f);
}

}  // namespace

// The same content is written and read once as a replay and once as a ghost. The expected values
// differ where the ghost's header holds less or where the ghost tape moves everything into its own
// slot.
TEST_F(ReplayTapeTest, HeaderFieldsRoundTripForReplaysAndGhosts) {
  for (int kind : {TAPE_REPLAY, TAPE_GHOST}) {
    SCOPED_TRACE(kind);
    const char *name = kind == TAPE_GHOST ? "lap.HQL" : "race.Vcr";
    {
      ReplayTape tape(kind);
      StartRecording(tape, name);
      tape.playerSlot = 3;
      tape.sessionKind = SESSION_QUALIFY1;
      tape.startTimeOfDay = 50400.5f;
      tape.gameType = GAMETYPE_RACEWEEKEND;
      tape.weather = 2;
      // Slot 4 appears twice to give it two periods, one from 1 to 30 s and one open from 30 s on.
      // Its tail is still null the first time round, and that is how the times are chosen. The
      // 0x80 bit marks the period as a ghost's and must not disturb the slot number.
      for (int slot : {0, 4, 4}) {
        ReplayDriverRecord *d = tape.driverPool.Take();
        d->slotByte = uint8_t(slot | (slot == 4 ? 0x80 : 0));
        SafeCopy(d->activeName, slot == 0 ? "Ann Driver" : "Bob");
        SafeCopy(d->secondName, "Second");
        SafeCopy(d->vehicleTitle, "CAR_07.car");
        SafeCopy(d->graphicsTitle, "CAR_07.cas");
        d->startTime = tape.driversTail[slot] ? 30.0f : 1.0f;
        d->endTime = tape.driversTail[slot] ? kOpenPeriod : 30.0f;
        tape.AppendDriver(d);
      }
      // The later bookmark is added first, so reading them back as 2 and then 5 s shows that the
      // list is kept in order of time. The 255 characters of the other name must survive whole.
      tape.AddBookmark(5.0f, "Overtake");
      tape.AddBookmark(2.0f, std::string(255, 'b').c_str());
      SafeCopy(tape.hotLap.vehicle, "Vehicle");
      SafeCopy(tape.hotLap.number, "77");
      SafeCopy(tape.hotLap.driver, "Ann Driver");
      tape.hotLap.weather = 1;
      tape.hotLap.aids[5] = 2;
      tape.hotLap.lapTime = 91.25f;
      tape.hotLap.sector2 = 60.5f;
      tape.raceline.push_back(RacelinePoint{1, 2, 3, 0.5f, 0.25f, 1.0f});
      tape.raceline.push_back(RacelinePoint{4, 5, 6, 1.5f, 0.0f, 0.75f});
      // Twenty rounds from 1.0 to 1 + 0.25 * 19 = 5.75 s, each with a car state and an event: 20
      // frames and 40 records, as checked below. The bucket started 0.1 s later keeps the next
      // state of slot 0 from being refused as a second one.
      for (int i = 0; i < 20; ++i) {
        const float t = 1.0f + 0.25f * float(i);
        tape.AddRecord(TapeCarAt(t, float(i)), t);
        tape.AddRecord(TapeEvent(RECORD_EVENT, 3, 0.0f), t);
        tape.StartBucket(t + 0.1f);
      }
      // No flush comes before this: Close with true has to write what is still in the ring by
      // itself.
      tape.Close(true, nullptr);
      ASSERT_TRUE(Exists(name));
      EXPECT_FALSE(Exists("__vcr.tmp"));
    }
    ReplayTape read(kind);
    ASSERT_TRUE(read.Open(Path(name).c_str(), false));
    EXPECT_EQ(read.streamMode, STREAM_VIEWING);
    // A ghost is written as version 1.0, which has neither game type nor weather. That is why it
    // reads back below as a practice with weather -1, although 2 was set on the tape.
    EXPECT_FLOAT_EQ(read.version, kind == TAPE_GHOST ? 1.0f : 1.05f);
    EXPECT_STREQ(read.trackTitle.Get(), "GPTest.TRK");
    EXPECT_STREQ(read.aiTitle.Get(), "GPTest.AIW");
    EXPECT_EQ(read.playerSlot, 3);
    EXPECT_EQ(read.sessionKind, SESSION_QUALIFY1);
    EXPECT_FLOAT_EQ(read.startTimeOfDay, 50400.5f);
    EXPECT_EQ(read.gameType, kind == TAPE_GHOST ? GAMETYPE_PRACTICE : GAMETYPE_RACEWEEKEND);
    EXPECT_EQ(read.weather, kind == TAPE_GHOST ? -1 : 2);
    // A ghost tape shows every period in its ghost slot.
    const int second = kind == TAPE_GHOST ? read.ghostSlot : 4;
    ASSERT_NE(read.drivers[second], nullptr);
    const ReplayDriverRecord *first = read.drivers[kind == TAPE_GHOST ? read.ghostSlot : 0];
    EXPECT_STREQ(first->activeName, "Ann Driver");
    EXPECT_STREQ(first->secondName, "Second");
    EXPECT_STREQ(first->vehicleTitle, "CAR_07.car");
    EXPECT_STREQ(first->graphicsTitle, "CAR_07.cas");
    EXPECT_FLOAT_EQ(first->startTime, 1.0f);
    EXPECT_FLOAT_EQ(first->endTime, 30.0f);
    int periods = 0;
    // All three periods must be there however they are spread: over slots 0 and 4 in a replay, in
    // one chain in a ghost.
    for (int s = 0; s < REPLAY_SLOTS; ++s)
      for (const ReplayDriverRecord *d = read.drivers[s]; d; d = d->next) ++periods;
    EXPECT_EQ(periods, 3);
    EXPECT_TRUE(read.driversTail[second]->IsGhost());
    // The open end is a marker, so it is compared exactly and not as a measured time.
    EXPECT_EQ(read.driversTail[second]->endTime, kOpenPeriod);
    ASSERT_EQ(read.bookmarks.size(), 2u);
    EXPECT_FLOAT_EQ(read.bookmarks[0].time, 2.0f);
    EXPECT_EQ(std::string(read.bookmarks[0].name), std::string(255, 'b'));
    EXPECT_STREQ(read.bookmarks[1].name, "Overtake");
    EXPECT_EQ(read.indexCount, int(read.framesWritten));
    EXPECT_EQ(read.framesWritten, 20u);
    EXPECT_EQ(read.recordsWritten, 40u);
    EXPECT_FLOAT_EQ(read.startTime, 1.0f);
    EXPECT_FLOAT_EQ(read.endTime, 5.75f);
    if (kind == TAPE_GHOST) {
      EXPECT_STREQ(read.hotLap.vehicle, "Vehicle");
      EXPECT_STREQ(read.hotLap.number, "77");
      EXPECT_EQ(read.hotLap.aids[5], 2);
      EXPECT_FLOAT_EQ(read.hotLap.lapTime, 91.25f);
      EXPECT_FLOAT_EQ(read.hotLap.sector2, 60.5f);
      ASSERT_EQ(read.raceline.size(), 2u);
      EXPECT_FLOAT_EQ(read.raceline[1].throttle, 0.75f);
    }
    // Every record reads back: the car state at its own time, the event at the frame's.
    const ReplayIndexEntry *e = read.indexHead->next;
    // Six bytes are skipped to reach the first record: the frame's time in 4 and its record count
    // in 2.
    ASSERT_GE(read.stream.Seek(int(e->offset) + 6), 0);
    PackedRecord r;
    ASSERT_TRUE(read.ReadRecord(read.stream, e->time, r));
    EXPECT_EQ(r.GetClass(), RECORD_STATE);
    EXPECT_EQ(r.GetOwner(), kind == TAPE_GHOST ? read.ghostSlot : 0);
    EXPECT_FLOAT_EQ(ReadFloat(r.payload + STATE_POSITION), 1.0f);
    ASSERT_TRUE(read.ReadRecord(read.stream, e->time, r));
    EXPECT_EQ(r.GetClass(), RECORD_EVENT);
    EXPECT_EQ(r.payload[0], 43);
    read.Close(false, nullptr);
  }
  // A ghost of another track is refused, even when only the letter case differs.
  playerFile.trackFile.value.Assign("GameData\\Locations\\Test\\gptest.trk");
  ReplayTape ghost(TAPE_GHOST);
  EXPECT_EQ(Read(ghost, Path("lap.HQL")), READ_OTHER_TRACK);
  // A refused header must leave the tape empty, with no frames and no drivers taken over.
  EXPECT_EQ(ghost.indexCount, 0);
  EXPECT_EQ(ghost.drivers[1], nullptr);
}

TEST_F(ReplayTapeTest, VersionsDecideWhatTheHeaderHolds) {
  struct Case {
    const char *what;
    Bytes header;
    int kind;
    int error;
    int gameType, weather;
  };
  // Version 1.04 carries a block after the game type, of which the first 72 bytes are written
  // here. Its sixth word is the weather. Whether its first and tenth words agree decides how much
  // has to be skipped afterwards, 252 or 288 bytes.
  Bytes v104equal = ReplayHeader("WVRB", 1.04f, 4), v104unequal = ReplayHeader("WVRB", 1.04f, 4);
  Bytes block;
  block.U32(9).Zeros(16).U32(3).Zeros(12).U32(9).Zeros(32);  // words 0 and 9 equal, weather 3
  v104equal.Raw(block.b).Zeros(252);
  Bytes unequal;
  unequal.U32(9).Zeros(16).U32(1).Zeros(12).U32(8).Zeros(32);
  v104unequal.Raw(unequal.b).Zeros(288);
  Case cases[] = {
      {"1.02: no game type, no weather", ReplayHeader("WVRB", 1.02f, 0), TAPE_REPLAY, READ_OK, GAMETYPE_PRACTICE, -1},
      {"1.03: the game type only", ReplayHeader("WVRB", 1.03f, 3), TAPE_REPLAY, READ_OK, 3, -1},
      {"1.04, block words equal: 252 bytes skipped", v104equal, TAPE_REPLAY, READ_OK, 4, 3},
      {"1.04, block words unequal: 288 bytes skipped", v104unequal, TAPE_REPLAY, READ_OK, 4, 1},
      {"1.05: game type and weather", ReplayHeader("WVRB", 1.05f, 2).U32(2), TAPE_REPLAY, READ_OK, 2, 2},
      {"an unknown version", ReplayHeader("WVRB", 1.06f, 2).U32(2), TAPE_REPLAY, READ_BAD_VERSION, 0, 0},
      {"another magic", ReplayHeader("WVRC", 1.05f, 2).U32(2), TAPE_REPLAY, READ_BAD_MAGIC, 0, 0},
      {"a ghost read as a replay", ReplayHeader("HQLF", 1.0f, 2), TAPE_REPLAY, READ_BAD_MAGIC, 0, 0},
      {"a ghost of version 1.0", ReplayHeader("HQLF", 1.0f, 0), TAPE_GHOST, READ_OK, GAMETYPE_PRACTICE, -1},
      {"a ghost of another version", ReplayHeader("HQLF", 1.05f, 0), TAPE_GHOST, READ_BAD_VERSION, 0, 0},
  };
  for (Case &c : cases) {
    // The driver record is put behind whatever the version holds. If the reader took too few or
    // too many bytes before it, the name would not come out as "Ann".
    Drivers(c.header);
    // A ghost has its hot-lap block here as well, all zeros, and a count of zero.
    if (c.kind == TAPE_GHOST) c.header.Zeros(HOTLAP_INFO_BYTES).U32(0);
    ReplayTape tape(c.kind);
    tape.gameType = 0;
    const int error = Read(tape, Put("v.Vcr", c.header.b));
    EXPECT_EQ(error, c.error) << c.what;
    if (error != READ_OK) {
      EXPECT_EQ(tape.drivers[4], nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(tape.gameType, c.gameType) << c.what;
    EXPECT_EQ(tape.weather, c.weather) << c.what;
    const int slot = c.kind == TAPE_GHOST ? tape.ghostSlot : 4;
    ASSERT_NE(tape.drivers[slot], nullptr) << c.what;
    EXPECT_STREQ(tape.drivers[slot]->activeName, "Ann") << c.what << ": the driver record follows at its place";
  }
}

// The writer puts every frame its header counts in whole: a file that ends before the last of
// them (a frame cut, frames missing) was cut short, and is refused as such.
TEST_F(ReplayTapeTest, ReadingRefusesWhatNoWriterMakesAndAFileCutShort) {
  // Builds a replay without drivers and bookmarks around the given frames. The frame count is a
  // parameter of its own, so it can promise more than the frames deliver.
  auto file = [](const std::string &frames, int frameCount) {
    Bytes h = ReplayHeader("WVRB", 1.05f, 2).U32(2);
    h.U32(0).U8(0).U32(uint32_t(frameCount)).U32(3).F32(1.0f);
    return h.Raw(frames).b;
  };
  Bytes car;
  // One whole frame: time, record count, record header, and for a car state one byte of time
  // offset before its 52 bytes of payload. The other classes have no such byte, as the next record
  // shows.
  car.F32(1.0f).U16(1).U32(PackedRecord::MakeHeader(1, 0, 52, 0, 6, 0)).U8(0).Zeros(52);
  Bytes longRecord;
  longRecord.F32(1.0f).U16(1).U32(PackedRecord::MakeHeader(4, 0, 161, 0, 6, 0)).Zeros(161);
  Bytes shortCar;
  shortCar.F32(1.0f).U16(1).U32(PackedRecord::MakeHeader(1, 0, 40, 0, 6, 0)).U8(0).Zeros(40);
  Bytes nanCar;
  nanCar.F32(NAN).U16(1).U32(PackedRecord::MakeHeader(1, 0, 52, 0, 6, 0)).U8(0).Zeros(52);
  // The chain returns a reference to a temporary, which lives until the end of the statement. The
  // result has to be copied into an object as here; a reference bound to it would dangle.
  Bytes infLength = ReplayHeader("WVRB", 1.05f, 2).U32(2);
  infLength.U32(0).U8(0).U32(1).U32(1).F32(INFINITY).Raw(car.b);
  Bytes cut;
  // The frame counts two records. The first is whole, the second announces 8 bytes and the file
  // ends after 3.
  cut.F32(2.0f).U16(2).U32(PackedRecord::MakeHeader(4, 0, 4, 0, 6, 0)).Zeros(4).U32(PackedRecord::MakeHeader(4, 0, 8, 0, 6, 0)).Zeros(3);
  Bytes badSlot = ReplayHeader("WVRB", 1.05f, 2).U32(2);
  badSlot.U32(1).U8(17).U8(0).U8(0).Zeros(128).F32(0).F32(0).U8(0).U32(0).U32(0).F32(0);
  Bytes longName = ReplayHeader("WVRB", 1.05f, 2).U32(2);
  longName.U32(1).U8(1).U8(32).Raw(std::string(32, 'n')).U8(0).Zeros(128).F32(0).F32(0).U8(0).U32(0).U32(0).F32(0);
  Bytes longTrack;
  longTrack.Raw("WVRB").F32(1.05f).Name32(std::string(256, 't'));
  struct Case {
    const char *what;
    std::string bytes;
    int error;
    int frames;
  } cases[] = {
      {"a good frame", file(car.b, 1), READ_OK, 1},
      {"a record past 160 bytes", file(car.b + longRecord.b, 2), READ_LONG_RECORD, 0},
      {"a car state of 40 bytes", file(shortCar.b, 1), READ_BAD_STATE, 0},
      {"a frame at a time that is not a number", file(car.b + nanCar.b, 2), READ_BAD_TIME, 0},
      {"a length without end", infLength.b, READ_BAD_TIME, 0},
      {"a frame cut by the end of the file", file(car.b + cut.b, 2), READ_CUT, 0},
      {"more frames counted than the file holds", file(car.b, 1000000), READ_CUT, 0},
      {"a frame time cut by the end of the file", file(car.b + car.b.substr(0, 3), 2), READ_CUT, 0},
      {"a driver record of slot 17", badSlot.b, READ_BAD_DRIVER, 0},
      {"a driver name of 32 characters", longName.b, READ_LONG_NAME, 0},
      {"a track name of 256 characters", longTrack.b, READ_LONG_NAME, 0},
      {"a header cut short", std::string("WVRB\x66\x66\x86\x3f\x0a", 9), READ_SHORT, 0},
  };
  for (const Case &c : cases) {
    ReplayTape tape(TAPE_REPLAY);
    // Several of the bad files begin with a good frame. The expected count is still 0, so a
    // refused file must not leave the frames read before the fault in the index.
    EXPECT_EQ(Read(tape, Put("s.Vcr", c.bytes)), c.error) << c.what;
    EXPECT_EQ(tape.indexCount, c.frames) << c.what;
  }
}

// Records are given out of order of kind and time to see how a bucket is cut into frames, then the
// file is read back for the order and the times within a frame.
TEST_F(ReplayTapeTest, FramesGatherRecordsWithinTwoHundredthsOfTheirFirst) {
  ReplayTape tape(TAPE_REPLAY);
  StartRecording(tape, "cut.Vcr");
  // One bucket: the list of states and the list of events are cut together.
  tape.AddRecord(TapeCarAt(10.0f, 1.0f, 0), 10.0f);
  tape.AddRecord(TapeCarAt(10.0199f, 2.0f, 1), 10.0f);
  // The event's own value is 0; its place is decided by the time passed to AddRecord, and 10.015
  // falls into the frame of 10.0.
  tape.AddRecord(TapeEvent(RECORD_EVENT, 2, 0.0f), 10.015f);
  tape.AddRecord(TapeCarAt(10.0f + 0.02f, 3.0f, 2), 10.0f);
  tape.AddRecord(TapeCarAt(10.05f, 4.0f, 3), 10.0f);
  tape.AddRecord(TapeCarAt(10.05f, 5.0f, 4), 10.0f);
  tape.FlushAll();
  // The records at 10.0, 10.015 and 10.0199 make the first frame, the one at 10.02 stands alone,
  // and the two at 10.05 share the last: 3, 1 and 2.
  ASSERT_EQ(tape.indexCount, 3);
  EXPECT_FLOAT_EQ(tape.indexHead->time, 10.0f);
  EXPECT_EQ(tape.indexHead->count, 3);
  EXPECT_EQ(tape.indexHead->next->count, 1) << "0.02 s after the first starts a frame of its own";
  EXPECT_EQ(tape.indexTail->count, 2);
  tape.Close(true, nullptr);

  ReplayTape read(TAPE_REPLAY);
  ASSERT_TRUE(read.Open(Path("cut.Vcr").c_str(), false));
  ASSERT_GE(read.stream.Seek(int(read.indexHead->offset) + 6), 0);
  PackedRecord r;
  // Time and owner in the order of reading. The event comes out third although it was earlier than
  // the second car, since the frame's states precede it.
  std::vector<std::pair<float, int>> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(read.ReadRecord(read.stream, read.indexHead->time, r));
    seen.push_back({r.value, r.GetOwner()});
  }
  EXPECT_FLOAT_EQ(seen[0].first, 10.0f);
  // A state keeps its distance from the frame's time in one byte of small units, so 10.0199
  // returns as a whole number of units and not exactly.
  EXPECT_FLOAT_EQ(seen[1].first, 10.0f + 119 * kOffsetUnit) << "offset byte 119";
  EXPECT_FLOAT_EQ(seen[2].first, 10.0f) << "an event plays at its frame's time";
  EXPECT_EQ(seen[2].second, 255);
  // Equal times: the merge puts the later half's record first.
  const ReplayIndexEntry *last = read.indexTail;
  ASSERT_GE(read.stream.Seek(int(last->offset) + 6), 0);
  ASSERT_TRUE(read.ReadRecord(read.stream, last->time, r));
  EXPECT_EQ(r.GetOwner(), 4);
}

// The single frame is at 3 s. A range of 4 to 9 holds nothing and is refused; one of 2 to 3 is
// accepted, so the end of the range counts as inside.
TEST_F(ReplayTapeTest, WriteHeaderNeedsAFrameInItsRange) {
  ReplayTape tape(TAPE_REPLAY);
  StartRecording(tape, "range.Vcr");
  tape.AddRecord(TapeCarAt(3.0f, 1.0f), 3.0f);
  tape.FlushAll();
  DataFile out;
  ASSERT_TRUE(out.OpenWrite(Path("part.Vcr").c_str(), DATAFILE_PLAIN, 0, true, true));
  EXPECT_FALSE(tape.WriteHeader(out, 4.0f, 9.0f));
  EXPECT_TRUE(tape.WriteHeader(out, 2.0f, 3.0f));
  out.Close();
  tape.Close(false, nullptr);
}

// Of six records two stay. 21.4 s is 1.4 s after the bucket's start and is taken, 21.6 s is 1.6 s
// after it and is not, so the limit lies between these. The foreign record is turned away for its
// class, not for its time.
TEST_F(ReplayTapeTest, BucketsRefuseLateAndSecondStates) {
  ReplayTape tape(TAPE_REPLAY);
  StartRecording(tape, "b.Vcr");
  tape.AddRecord(TapeCarAt(20.0f, 0.0f, 0), 20.0f);
  tape.AddRecord(TapeCarAt(20.05f, 1.0f, 0), 20.05f);  // a second state of slot 0
  tape.AddRecord(TapeCarAt(21.6f, 2.0f, 1), 21.6f);    // 1.6 s after the newest start
  tape.AddRecord(TapeCarAt(19.0f, 3.0f, 2), 19.0f);    // older than every bucket
  tape.AddRecord(TapeCarAt(21.4f, 4.0f, 3), 21.4f);
  tape.AddRecord(TapeEvent(RECORD_FOREIGN, 0, 20.0f), 20.0f);
  int states = 0, records = 0;
  // Whatever was accepted must be in the newest bucket, so its lists are walked one by one.
  for (int l = 0; l < REPLAY_LISTS; ++l)
    for (PooledRecord *p = tape.ring[tape.head].lists[l].head; p; p = p->next) {
      ++records;
      states += p->record.GetType() == 0;
    }
  EXPECT_EQ(records, 2);
  EXPECT_EQ(states, 2);
  EXPECT_NE(tape.ring[tape.head].Find(0, 3), nullptr);
  tape.Close(false, nullptr);
}

TEST_F(ReplayTapeTest, OnlyEventsAndObjectStatesReachAReplayAndNothingQueuedAGhost) {
  static RecordQueue queue;
  // The queue is static, which keeps it off the stack, and is made empty by setting its counters
  // together.
  queue.begin = queue.end = queue.cursor = queue.count = 0;
  struct Kind {
    int recordClass, type;
    bool kept;
  } kinds[] = {{0, 0, false}, {1, 0, false}, {1, 7, false}, {1, 3, true}, {2, 1, true},
               {3, 0, true},  {4, 9, true},  {5, 0, false}, {6, 2, true}, {7, 0, false}};
  // The table's tags are all different, so the list of kept tags tells exactly which records got
  // through: 13, 21, 30, 49 and 62 for a replay.
  for (const Kind &k : kinds) *queue.Alloc() = TapeEvent(k.recordClass, k.type, 30.0f, 2);
  for (int kind : {TAPE_REPLAY, TAPE_GHOST}) {
    ReplayTape tape(kind);
    StartRecording(tape, kind == TAPE_GHOST ? "q.HQL" : "q.Vcr");
    tape.Record(&queue, nullptr, 30.0f, false);
    std::vector<int> kept;
    // A tape that has taken nothing has no newest bucket, and head is then negative; the ring must
    // not be indexed with it.
    if (tape.head >= 0)
      for (int l = 0; l < REPLAY_LISTS; ++l)
        for (PooledRecord *p = tape.ring[tape.head].lists[l].head; p; p = p->next) kept.push_back(p->record.payload[0]);
    std::vector<int> expected;
    // The ring holds the records by list and within a list in order of arrival, so the expected
    // tags are built in the same nesting.
    if (kind == TAPE_REPLAY)
      for (int list : {0, 1, 2, 3})
        for (const Kind &k : kinds)
          if (k.kept && ReplayBucket::ListOf(TapeEvent(k.recordClass, k.type, 0)) == list)
            expected.push_back(k.recordClass * 10 + k.type);
    EXPECT_EQ(kept, expected) << kind;
    tape.Close(false, nullptr);
  }
}

TEST_F(ReplayTapeTest, ASteadyStraightKeepsOnlyItsAnchors) {
  slots[0].vehicle.control = CONTROL_AI;
  struct Case {
    const char *what;
    float bend;  // metres sideways of the middle sample
    uint32_t parts;  // part flags of the middle sample
    int left;
  } cases[] = {
      {"a straight at constant speed", 0.0f, 0, 3},
      // The sample off the line and its neighbours on either side anchor what is between.
      {"a middle sample 1 m off the line stays", 1.0f, 0, 6},
      {"a middle sample with a part lost stays", 0.0f, 1, 5},
  };
  for (const Case &c : cases) {
    ReplayTape tape(TAPE_REPLAY);
    StartRecording(tape, "thin.Vcr");
    // Twelve samples 1/12 s apart, each in its own bucket. Position and velocity agree at 40 m/s,
    // so any sample can be worked out from the others unless the middle one, at 1.5 s, is changed.
    for (int i = 0; i < 12; ++i) {
      const float t = 1.0f + i / 12.0f;
      tape.StartBucket(t);
      const bool middle = i == 6;
      PackedRecord r = TapeCarAt(t, 40.0f * t, 0, middle ? c.bend : 0.0f, middle ? c.parts : 0);
      PackedVelocity::Pack(r.payload + STATE_VELOCITY, Vector3{40.0f, 0.0f, 0.0f});
      tape.AddRecord(r, t);
    }
    // Thinning works on one slot, so only slot 0 is named; afterwards each bucket holds its sample
    // or has lost it.
    tape.Thin(0);
    int left = 0;
    for (int b = 0; b < tape.ringSize; ++b) left += tape.ring[b].Find(0, 0) != nullptr;
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_NE(tape.ring[tape.head].Find(0, 0), nullptr) << c.what << ": the newest is never dropped";
    tape.Close(false, nullptr);
  }
  slots[0].vehicle.control = CONTROL_NONE;
}

// Ten seconds are recorded at 60 frames a second. Samples wait in the ring, where they can still
// be thinned, and go to the stream when their bucket is needed again.
TEST_F(ReplayTapeTest, SampledCarsReachTheStreamAboutEightSecondsLater) {
  Slot &car = slots[0];
  car.SetIndex(0);
  car.vehicle.control = CONTROL_AI;
  car.vehicle.orientation.SetIdentity();
  car.vehicle.velocity = Vector3{30.0f, 0.0f, 0.0f};
  // The car is entered in the list of cars in use as well as in its slot, with AI control, so the
  // recorder finds it as a running one.
  dynMan.usedCount = 1;
  dynMan.order[0] = &car;
  ReplayTape tape(TAPE_REPLAY);
  StartRecording(tape, "ring.Vcr");
  tape.sessionClockElapsed = true;
  float firstWritten = -1.0f;
  int samples = 0;
  for (int frame = 0; frame <= 600; ++frame) {
    const float t = float(frame) / 60.0f;
    car.vehicle.position = Vector3{30.0f * t, 0.5f, 0.0f};
    car.vehicle.time = t;
    tape.Record(nullptr, slots, t, false);
    if (firstWritten < 0.0f && tape.indexCount > 0) firstWritten = t;
    if (frame == 300) {
      EXPECT_EQ(tape.indexCount, 0) << "five seconds stay in the ring";
    }
  }
  // The ring is counted before the flush further down, which empties it.
  for (int b = 0; b < tape.ringSize; ++b) samples += tape.ring[b].Find(0, 0) != nullptr;
  ASSERT_GT(firstWritten, 0.0f);
  // 96 buckets of a sample interval (1/12 s) each, started on the frames that reach it.
  EXPECT_GE(firstWritten - tape.indexHead->time, 7.9f);
  EXPECT_LE(firstWritten - tape.indexHead->time, 9.7f);
  EXPECT_EQ(tape.drivers[0] != nullptr, true) << "the car's period began";
  // A steady car at 30 m/s thins to far fewer frames than the ten samples a second taken.
  tape.FlushAll();
  EXPECT_GT(tape.recordsWritten, 5u);
  EXPECT_LT(tape.recordsWritten, 40u);
  EXPECT_GT(samples, 0);
  tape.Close(false, nullptr);
  // The car list must not go on pointing at this car in later tests.
  dynMan.usedCount = 0;
  dynMan.order[0] = nullptr;
  car.vehicle.control = CONTROL_NONE;
}

// A comma cuts the name unless it is the first character. Dots and slashes of both kinds become
// underscores, so "../../" turns into six of them and the name cannot leave the folder. An empty
// track gives VCR.
TEST(ReplayFileName, TrackNamesBecomeOneComponentOfTheFolder) {
  // The date is added as two digits each for year, month and day, then hour and minute:
  // 071231_2359.
  const ReplayDate newYearsEve{2007, 12, 31, 23, 59};
  struct Case {
    const char *track;
    const ReplayDate *date;
    const char *name;
  } cases[] = {
      {"Nuerburgring GP", nullptr, "ReplayData\\Nuerburgring GP.Vcr"},
      {"Monaco, Monte Carlo", nullptr, "ReplayData\\Monaco.Vcr"},
      {",Comma First, Cut", nullptr, "ReplayData\\,Comma First.Vcr"},
      {"../../etc/passwd", nullptr, "ReplayData\\______etc_passwd.Vcr"},
      {"a\\b", nullptr, "ReplayData\\a_b.Vcr"},
      {"", nullptr, "ReplayData\\VCR.Vcr"},
      {"Nuerburgring GP", &newYearsEve, "ReplayData\\Nuerburgring GP_071231_2359.Vcr"},
  };
  for (const Case &c : cases) {
    char out[512];
    ASSERT_TRUE(MakeReplayFileName(out, sizeof out, "ReplayData\\", c.track, c.date)) << c.track;
    EXPECT_STREQ(out, c.name) << c.track;
  }
  // 127 characters of the name at most.
  char out[512];
  ASSERT_TRUE(MakeReplayFileName(out, sizeof out, "", std::string(200, 'x').c_str(), nullptr));
  EXPECT_EQ(std::string(out), std::string(127, 'x') + ".Vcr");
}

// The replay manager through a short session of one moving car.
class ReplaySessionTest : public ReplayTapeTest {
protected:
  // The base class goes first, because it takes the control from every slot and would remove the
  // car set up here. The dates are off so that the files have names the tests can ask for.
  void SetUp() override {
    ReplayTapeTest::SetUp();
    Slot &car = slots[0];
    car.SetIndex(0);
    car.vehicle.control = CONTROL_PLAYER;
    car.vehicle.orientation.SetIdentity();
    car.vehicle.velocity = Vector3{30.0f, 0.0f, 0.0f};
    dynMan.usedCount = 1;
    dynMan.order[0] = &car;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &car;
    frameClocks.frameStep = 0.05;
    frameClocks.gameClock = 0.0;
    playerFile.recordReplays.value = 1;
    playerFile.recordHotlaps.value = 1;
    playerFile.replaysDated.value = 0;
  }
  // The pointers to the car are cleared before the base class removes the scratch folder.
  void TearDown() override {
    dynMan.usedCount = 0;
    dynMan.order[0] = nullptr;
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
    slots[0].vehicle.control = CONTROL_NONE;
    ReplayTapeTest::TearDown();
  }
  // Goes through the phases in the order of a session; the phase is set before each call, as the
  // manager is called within it.
  void Begin() {
    game.phase = PHASE_INIT;
    replay.Init();
    game.phase = PHASE_RESTART;
    replay.Restart();
    game.phase = PHASE_RUN;
  }
  // Frames of 0.05 s, with the clock running on from one call to the next. The car weaves 5 m to
  // either side, since a straight drive would be thinned to a few anchors and leave hardly a
  // sample near the times the tests check.
  void Drive(double seconds) {
    Slot &car = slots[0];
    for (double end = frameClocks.gameClock + seconds; frameClocks.gameClock < end;) {
      frameClocks.gameClock += 0.05;
      const float t = float(frameClocks.gameClock);
      car.vehicle.position = Vector3{30.0f * t, 0.5f, 5.0f * std::sin(t)};
      car.vehicle.time = t;
      // Incoming records are taken before the frame itself, in each frame.
      replay.RecordIncoming();
      replay.RecordFrame();
    }
  }
  // Post ends the recording and writes the files the settings ask for.
  void End() {
    game.phase = PHASE_POST;
    replay.Post();
  }
  int Files(const char *suffix) const {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      // The length is compared first: for a name shorter than the suffix the unsigned difference
      // would wrap and compare would throw.
      n += name.size() >= strlen(suffix) && name.compare(name.size() - strlen(suffix), strlen(suffix), suffix) == 0;
    }
    return n;
  }
};

TEST_F(ReplaySessionTest, ASessionLeavesItsReplayAndTheBestLapBeside) {
  Begin();
  EXPECT_EQ(game.replayMode, REPLAY_RECORDING);
  Drive(12.0);
  slots[0].scoring.bestLap = 4.0f;
  // The lap runs from 7 to 7 + 4 = 11 s and the session ends at about 12.5. With some 8 s held
  // back in the ring, the lap file is complete only if the ring is written out before the lap is
  // copied.
  slots[0].scoring.bestLapStart = 7.0f;
  Drive(0.5);  // the lap ended moments before the end: its last samples are still in the ring
  End();
  EXPECT_EQ(game.replayMode, REPLAY_OFF);
  EXPECT_TRUE(Exists("VCR.Vcr"));
  EXPECT_TRUE(Exists("VCR HOT LAP.Vcr"));
  EXPECT_FALSE(Exists("__vcr.tmp"));
  ReplayTape lap(TAPE_REPLAY);
  ASSERT_EQ(Read(lap, Path("VCR HOT LAP.Vcr")), READ_OK);
  // The lap need not begin on a sample, so its first frame may lie a little after 7 s but not
  // before it.
  EXPECT_GE(lap.startTime, 7.0f);
  EXPECT_LE(lap.startTime, 7.2f);
  EXPECT_GE(lap.endTime, 10.8f) << "the whole lap, to its end";
  ReplayTape whole(TAPE_REPLAY);
  ASSERT_EQ(Read(whole, Path("VCR.Vcr")), READ_OK);
  EXPECT_STREQ(whole.trackTitle.Get(), "GPTest.TRK");
  EXPECT_LE(whole.startTime, 0.1f);
  EXPECT_GE(whole.endTime, 12.0f);
}

TEST_F(ReplaySessionTest, HotLapsAloneKeepOnlyTheBestLapAndARestartKeepsNothing) {
  // The recording runs all the same, because the best lap is cut out of it at the end.
  playerFile.recordReplays.value = 0;
  Begin();
  Drive(6.0);
  slots[0].scoring.bestLap = 3.0f;
  slots[0].scoring.bestLapStart = 1.0f;
  End();
  EXPECT_FALSE(Exists("VCR.Vcr")) << "the whole replay is discarded";
  EXPECT_TRUE(Exists("VCR HOT LAP.Vcr"));
  EXPECT_EQ(Files(".tmp"), 0);

  // A session restarted before its end writes nothing, and its restart records afresh.
  std::filesystem::remove(Path("VCR HOT LAP.Vcr"));
  playerFile.recordReplays.value = 1;
  Begin();
  Drive(3.0);
  game.phase = PHASE_RESTART;
  replay.Restart();
  EXPECT_EQ(Files(".Vcr"), 0);
  EXPECT_EQ(game.replayMode, REPLAY_RECORDING);
  // A best lap of -1 means there is none; the 3 s from the first session would otherwise still be
  // in the slot.
  slots[0].scoring.bestLap = -1.0f;
  game.phase = PHASE_RUN;
  Drive(2.0);
  End();
  EXPECT_EQ(Files(".Vcr"), 1) << "the restarted session's replay only; no best lap";
  ReplayTape again(TAPE_REPLAY);
  ASSERT_EQ(Read(again, Path("VCR.Vcr")), READ_OK);
  EXPECT_GE(again.startTime, 3.0f) << "nothing of the session before the restart";
}

TEST_F(ReplaySessionTest, ADiskTooFullForTheFileLeavesNoPartialReplay) {
  Begin();
  Drive(15.0);
  // Measured while the stream is open, after 15 s of driving, which is more than the ring holds,
  // so frames are already in the file.
  const auto tempSize = std::filesystem::file_size(Path("__vcr.tmp"));
  {
    // Room for the temporary stream, not for the final file's header before the same frames.
    FileSizeLimit limit(tempSize + 8);
    // Without this check the test would pass or fail for the wrong reason where the limit could
    // not be set.
    ASSERT_TRUE(limit.active);
    replay.tape.storagePreset = 0;  // a plain final file: larger than the stream it copies
    slots[0].scoring.bestLap = -1.0f;
    // The files are written in here, inside the block, because the limit ends with it.
    End();
  }
  EXPECT_FALSE(Exists("VCR.Vcr"));
  EXPECT_EQ(Files(".tmp"), 0);
  // The manager is global, so the preset is put back for the tests after this one.
  replay.tape.storagePreset = 4;
}

namespace {

// A replay written over an older one of the same name goes beside it and takes its name only
// once whole: a write that fails half-way (a full disk) keeps the older replay byte for byte,
// plain or compressed, and leaves no temporary behind.
TEST_F(ReplaySessionTest, AFailedWriteKeepsTheOldReplayWhole) {
  Begin();
  Drive(6.0);
  slots[0].scoring.bestLap = -1.0f;
  End();
  ASSERT_TRUE(Exists("VCR.Vcr"));
  // The bytes are kept as they are on the disk, to compare the file later without relying on the
  // reader.
  const std::string old = ReadFileText(Path("VCR.Vcr"));
  // Both ways of writing are made to fail in turn, against the same old replay; the second round
  // also shows that the first left it usable.
  for (int preset : {0, 4}) {
    const char *what = preset ? "compressed" : "plain";
    Begin();
    Drive(15.0);
    // The recording is in its stream whole; only the final file meets the full disk.
    replay.tape.FlushAll();
    {
      // 512 bytes are enough to begin the final file and too few to finish it, so the failure
      // comes in the middle of writing.
      FileSizeLimit limit(512);
      ASSERT_TRUE(limit.active);
      replay.tape.storagePreset = preset;
      End();
    }
    replay.tape.storagePreset = 4;
    EXPECT_EQ(ReadFileText(Path("VCR.Vcr")), old) << what << ": the old replay, whole";
    EXPECT_EQ(Files(".tmp"), 0) << what;
  }
  ReplayTape back(TAPE_REPLAY);
  EXPECT_EQ(Read(back, Path("VCR.Vcr")), READ_OK);

  // Written whole, the new replay takes the old one's place.
  Begin();
  // Nine seconds instead of six, so the length shows which of the two replays is in place.
  Drive(9.0);
  End();
  ReplayTape replaced(TAPE_REPLAY);
  ASSERT_EQ(Read(replaced, Path("VCR.Vcr")), READ_OK);
  EXPECT_GE(replaced.endTime - replaced.startTime, 8.5f);
  EXPECT_EQ(Files(".tmp"), 0);
}

// The bookmarks of a viewed replay are written back the same way: a write that fails leaves
// the replay as it was, one that succeeds puts the replay with its bookmarks in its place.
TEST_F(ReplaySessionTest, BookmarksAreWrittenBackBesideTheViewedReplay) {
  Begin();
  Drive(6.0);
  slots[0].scoring.bestLap = -1.0f;
  End();
  const std::string old = ReadFileText(Path("VCR.Vcr"));
  // The failing round has to come first: the successful one changes the file, and it would no
  // longer equal the bytes kept in old.
  for (bool full : {true, false}) {
    ReplayTape tape(TAPE_REPLAY);
    // This is the file the bookmarks go back to, while the tape itself plays from the temporary
    // one.
    tape.viewPath.Assign(Path("VCR.Vcr").c_str());
    ASSERT_TRUE(tape.OpenForViewing(Path("VCR.Vcr").c_str(), Path("__vcr.tmp").c_str()));
    tape.AddBookmark(tape.startTime + 1.0f, "Turn one");
    if (full) {
      // The limit is in force just for Close, where the write-back happens; opening and adding the
      // bookmark are not hindered by it.
      FileSizeLimit limit(200);
      ASSERT_TRUE(limit.active);
      tape.Close(false, nullptr);
    } else {
      tape.Close(false, nullptr);
    }
    ReplayTape back(TAPE_REPLAY);
    ASSERT_EQ(Read(back, Path("VCR.Vcr")), READ_OK) << full;
    if (full) EXPECT_EQ(ReadFileText(Path("VCR.Vcr")), old) << "the replay as it was";
    else EXPECT_EQ(back.GetBookmarkCount(), 1);
    // Neither outcome may leave the viewing copy or a half-written file behind.
    EXPECT_EQ(Files(".tmp"), 0) << full;
  }
}

}  // namespace
