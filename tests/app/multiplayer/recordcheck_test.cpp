// The checks on received records: what a client may send, and records whose fields point
// past what they index.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "characters/flagmarshal.h"
#include "multiplayer/recordcheck.h"
#include "records/packedstate.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// Value-initialising the record leaves its payload and value at zero, so a test writes only the
// bytes it cares about.
PackedRecord Make(int recordClass, int type, int length, int owner) {
  PackedRecord r{};
  r.header = PackedRecord::MakeHeader(recordClass, type, length, owner, SESSION_RACE, DELIVERY_ALL);
  return r;
}

TEST(RecordCheckSender, AClientSpeaksOnlyForItsOwnCarInItsOwnKinds) {
  // ownKind is the expected answer when the record's owner is the sending client's own car. For
  // another car, or for a client without one, every row is refused whatever this column says.
  struct Case {
    int recordClass, type;
    bool ownKind;
  } kinds[] = {
      {RECORD_EVENT, 8, true},   {RECORD_EVENT, 22, true},  {RECORD_EVENT, 23, true},  {RECORD_EVENT, 24, true},
      {RECORD_EVENT, 25, true},  {RECORD_EVENT, 26, true},  {RECORD_EVENT, 37, true},  {RECORD_EVENT, 39, true},
      {RECORD_EVENT, 40, true},  {RECORD_EVENT, 41, true},  {RECORD_PIT, 0, true},     {RECORD_PIT, 5, true},
      {RECORD_EVENT, 7, false},  {RECORD_EVENT, 10, false}, {RECORD_EVENT, 18, false}, {RECORD_EVENT, 19, false},
      {RECORD_EVENT, 20, false}, {RECORD_EVENT, 21, false}, {RECORD_EVENT, 36, false}, {RECORD_EVENT, 33, false},
      {RECORD_PIT, 6, false},
  };
  for (const Case &k : kinds) {
    // A new check for each row, so no warning noted for client 77 carries over from the row
    // before.
    RecordCheck check;
    const PackedRecord r = Make(k.recordClass, k.type, 0, 3);
    // The record names car 3 as its owner. The last argument is the car the client holds: 3
    // matches, 4 does not, and -1 stands for a client with no car.
    EXPECT_EQ(check.PassesFromClient(r, 77, 3), k.ownKind) << k.recordClass << "/" << k.type << " own car";
    EXPECT_FALSE(check.PassesFromClient(r, 77, 4)) << k.recordClass << "/" << k.type << " another car";
    EXPECT_FALSE(check.PassesFromClient(r, 77, -1)) << k.recordClass << "/" << k.type << " no car";
  }
  // Other classes are not race decisions.
  RecordCheck check;
  EXPECT_TRUE(check.PassesFromClient(Make(RECORD_STATE, 0, 0, 5), 77, 3));
  EXPECT_TRUE(check.PassesFromClient(Make(RECORD_SOUND, 2, 0, 5), 77, -1));
}

// Refusal and tracing are separate: all five records from client 9 are refused but count as one
// warning, and the first from client 10 raises the count to 2.
TEST(RecordCheckSender, EachClientIsNamedOnceInTheTrace) {
  RecordCheck check;
  const PackedRecord phase = Make(RECORD_EVENT, 19, 8, RECORD_NO_OWNER);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(check.PassesFromClient(phase, 9, 2));
  EXPECT_EQ(check.warnedCount, 1);
  EXPECT_FALSE(check.PassesFromClient(phase, 10, 2));
  EXPECT_EQ(check.warnedCount, 2);
}

class RecordCheckReceived : public SlotsTest {};

TEST_F(RecordCheckReceived, MalformedRecordsAreDroppedWithoutEffect) {
  FlagMarshal a(100.0f), b(900.0f);
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_LIGHTS;

  PackedRecord marshal = Make(RECORD_EVENT, 11, 2, RECORD_NO_OWNER);
  // Each marshal entry is a 16-bit word, low byte first, holding index * 64 + flag. Here 1000 * 64
  // + 2 = 64002, or 0xFA02, names marshal 1000 where only two exist.
  marshal.payload[0] = uint8_t((1000 * 64 + 2) & 0xFF);
  marshal.payload[1] = uint8_t((1000 * 64 + 2) >> 8);
  EXPECT_FALSE(IsRecordWellFormed(marshal, steward.marshalCount));
  marshal.Apply();
  PackedRecord longMarshal = Make(RECORD_EVENT, 11, 40, RECORD_NO_OWNER);
  // Twenty words of value 2, each asking for flag 2 at marshal 0. That marshal exists, but there
  // are more entries than the two marshals, so the whole record is refused and a keeps showing 0.
  for (int k = 0; k < 40; k += 2) longMarshal.payload[k] = 2;
  EXPECT_FALSE(IsRecordWellFormed(longMarshal, steward.marshalCount));
  longMarshal.Apply();
  EXPECT_EQ(a.GetShown(), 0);
  EXPECT_EQ(b.GetShown(), 0);
  PackedRecord good = Make(RECORD_EVENT, 11, 2, RECORD_NO_OWNER);
  // Marshal 1 with flag 2 gives 66, which fits the low byte; the high byte stays 0. Only b, the
  // second marshal, changes.
  good.payload[0] = uint8_t(1 * 64 + 2);
  good.Apply();
  EXPECT_EQ(b.GetShown(), MFLAG_YELLOW);

  PackedRecord phase = Make(RECORD_EVENT, 19, 8, RECORD_NO_OWNER);
  // The phase is a word at byte 0 and its time a float at byte 4. Phase 12 is out of range, so the
  // valid time beside it is not enough.
  WriteWord(phase.payload, 12);
  WriteFloat(phase.payload + 4, 100.0f);
  phase.Apply();
  EXPECT_EQ(game.sessionPhase, SPHASE_LIGHTS);
  WriteWord(phase.payload, SPHASE_GREEN);
  // Now the phase is valid and the time is not a number, which is also enough to drop the record.
  WriteFloat(phase.payload + 4, NAN);
  phase.Apply();
  EXPECT_EQ(game.sessionPhase, SPHASE_LIGHTS);
  WriteFloat(phase.payload + 4, FLT_MAX);  // the largest float means "not set" and is fine
  phase.Apply();
  EXPECT_EQ(game.sessionPhase, SPHASE_GREEN);

  UseSlots({{0, CONTROL_REMOTE}});
  slots[0].scoring.Reset();
  PackedRecord line = Make(RECORD_EVENT, 8, 8, 0);
  // A line crossing holds the time at byte 0, the line index at byte 4 and the laps as a signed
  // 16-bit number at bytes 6 and 7.
  WriteFloat(line.payload, 90.0f);
  line.payload[4] = 7;  // no such line
  line.Apply();
  line.payload[4] = 0;
  line.payload[6] = 0xFF;  // -1 laps
  line.payload[7] = 0xFF;
  line.Apply();
  // Both crossings were dropped, so the scoring still has its values from Reset.
  EXPECT_EQ(slots[0].scoring.laps, 0);
  EXPECT_EQ(slots[0].scoring.nextLine, 2);

  PackedRecord stopGo = Make(RECORD_EVENT, 22, 1, 20);  // slot 20 does not exist
  stopGo.payload[0] = 10;
  EXPECT_FALSE(IsRecordWellFormed(stopGo, 0));
  stopGo.Apply();
  PackedRecord flag = Make(RECORD_EVENT, 21, 2, RECORD_NO_OWNER);
  // The flag's upper limit is inclusive: 9 is refused, 8 passes.
  flag.payload[0] = 9;
  EXPECT_FALSE(IsRecordWellFormed(flag, 0));
  flag.payload[0] = 8;
  EXPECT_TRUE(IsRecordWellFormed(flag, 0));
  // The safety car's crossings carry -1 in place of laps.
  PackedRecord safety = Make(RECORD_EVENT, 8, 8, 16);
  safety.payload[6] = safety.payload[7] = 0xFF;
  EXPECT_TRUE(IsRecordWellFormed(safety, 0));
}

}  // namespace
