// Packed records: the header, copies, the two queues, the dispatcher's rules, and the car
// states that slots pack and apply.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

#include "multiplayer/netcomm.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "sound/ambientsounds.h"
#include "tests/app/test_session_role.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// The spin a wheel word gives back for a spin.
float WheelDecodedSpin(float spin) {
  // Packing a spin loses precision, so tests compare against this round trip rather than the spin
  // they put in.
  float offset, back;
  WheelWord::Decode(WheelWord::Encode(0.0f, spin), offset, back);
  return back;
}

class Records : public SlotsTest {
protected:
  // The memset clears the payload and any field SetHeader does not write, so records built alike
  // compare and copy predictably.
  static PackedRecord Event(int type, int length = 0, int owner = RECORD_NO_OWNER) {
    PackedRecord r;
    memset(&r, 0, sizeof r);
    r.SetHeader(RECORD_EVENT, type, length, owner, 1.0f, DELIVERY_NORMAL);
    return r;
  }
  // A full state for a car whose status word carries remote status 5.
  static PackedRecord State(int owner) {
    PackedRecord r;
    memset(&r, 0, sizeof r);
    r.SetHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, owner, 1.0f, DELIVERY_NORMAL);
    // The status starts at bit 28 of its word. A slot that took the state therefore shows
    // remoteStatus 5, and one that refused it keeps its old value.
    WriteWord(r.payload + STATE_STATUS, 5u << 28);
    return r;
  }
};

// From the top, the header holds the class in 3 bits, the delivery in 2, the session kind in 3 and
// the type in 6. Length and owner share the low 18 bits, which are 0 here because both are 0.
TEST_F(Records, TheHeaderKeepsEveryFieldInsideItsWidth) {
  const uint32_t h = PackedRecord::MakeHeader(RECORD_EVENT, 56, 0, 0, SESSION_RACE, DELIVERY_ALL);
  EXPECT_EQ(h >> 29, 4u);
  EXPECT_EQ((h >> 27) & 3u, 3u);
  EXPECT_EQ((h >> 24) & 7u, 6u);
  EXPECT_EQ((h >> 18) & 63u, 56u);
  EXPECT_EQ(h & 0x3FFFFu, 0u);

  PackedRecord r;
  game.sessionKind = SESSION_LOADING;  // no kind uses 7
  // Values too wide for their fields are cut to them and do not spill into their neighbours: type
  // 69 keeps 69 & 63 = 5, owner 300 keeps 44, and delivery 5 keeps 5 & 3 = 1.
  r.SetHeader(RECORD_PIT, 64 + 5, 160, 300, 2.5f, 5);
  EXPECT_EQ(r.GetSessionKind(), RECORD_KIND_NONE);
  EXPECT_EQ(r.GetClass(), RECORD_PIT);
  EXPECT_EQ(r.GetType(), 5);
  EXPECT_EQ(r.GetLength(), 160);
  EXPECT_EQ(r.GetOwner(), 300 & 255);
  EXPECT_EQ(r.GetDelivery(), 1);
  EXPECT_EQ(r.value, 2.5f);
}

TEST_F(Records, CopiesMoveTheHeaderTheValueTheLengthAndTheNodeIdOnly) {
  PackedRecord source, dest;
  // Different fill bytes show where each byte of dest came from: 0x11 was copied, 0xAA was left
  // alone. With length 0 no payload byte may change.
  memset(&source, 0x11, sizeof source);
  memset(&dest, 0xAA, sizeof dest);
  source.header = PackedRecord::MakeHeader(RECORD_EVENT, 30, 0, 255, 0, 0);
  source.nodeId = 77;
  dest.CopyFrom(source);
  EXPECT_EQ(dest.header, source.header);
  EXPECT_EQ(memcmp(&dest.value, &source.value, 4), 0);
  EXPECT_EQ(dest.nodeId, 77u);
  for (uint8_t b : dest.payload) ASSERT_EQ(b, 0xAA);

  // Length 3 copies payload bytes 0 to 2, so byte 3 is the first to keep its old 0xAA.
  source.header = PackedRecord::MakeHeader(RECORD_EVENT, 30, 3, 255, 0, 0);
  dest.CopyFrom(source);
  EXPECT_EQ(dest.payload[2], 0x11);
  EXPECT_EQ(dest.payload[3], 0xAA);

  PackedRecord before = dest;  // a length past the payload copies nothing
  source.header = PackedRecord::MakeHeader(RECORD_EVENT, 30, 200, 255, 0, 0);
  dest.CopyFrom(source);
  EXPECT_EQ(memcmp(&dest, &before, sizeof dest), 0);
}

// Past 1023 records Alloc still returns a usable slot, but one outside the count. Callers can
// write to it without a check, and what they write is neither popped nor dispatched.
TEST_F(Records, TheQueueAppliesAndHandsOutAtMost1023RecordsAFrame) {
  std::unique_ptr<RecordQueue> queue(new RecordQueue());
  memset(queue.get(), 0, sizeof(RecordQueue));
  // Type 30 clears pitExitBlink and type 29 sets it, so the flag's final value shows which record
  // was applied last.
  for (int i = 0; i < 1022; ++i) *queue->Alloc() = Event(30);
  *queue->Alloc() = Event(29);  // the 1023rd: line-approach flag on
  PackedRecord *extra = queue->Alloc();
  *extra = Event(30);           // the 1024th: would switch it off again
  EXPECT_EQ(queue->count, 1023);
  EXPECT_EQ(queue->Alloc(), extra);  // the last slot is handed out again

  int popped = 0, lastType = -1;
  PackedRecord out;
  // Pop walks the queue without removing anything: count is still 1023 afterwards, and DispatchAll
  // can apply the same records.
  while (queue->Pop(out)) {
    ++popped;
    lastType = out.GetType();
  }
  EXPECT_EQ(popped, 1023);
  EXPECT_EQ(lastType, 29);
  EXPECT_TRUE(queue->Pop(out));  // a Pop after the end starts again at the first record
  EXPECT_EQ(out.GetType(), 30);

  // Dispatching applies the records in order and then empties the queue, so the next Alloc starts
  // from the first slot.
  queue->DispatchAll();
  EXPECT_EQ(steward.pitExitBlink, 1);
  EXPECT_EQ(queue->count, 0);
  EXPECT_FALSE(queue->Pop(out));
  EXPECT_NE(queue->Alloc(), extra);  // empty again: the first slot
}

TEST_F(Records, ABrokenLengthIsNeitherPoppedNorApplied) {
  PackedRecord *bad = outgoingRecords.Alloc();
  *bad = Event(29);
  // The header is replaced after the copy, because assigning a whole Event would bring its valid
  // length back. A length of 200 is more than the payload holds.
  bad->header = PackedRecord::MakeHeader(RECORD_EVENT, 29, 200, 255, 0, 0);
  *outgoingRecords.Alloc() = Event(30, 0);
  PackedRecord out;
  // Pop steps over the broken record and returns the one behind it, so one bad record does not
  // block the rest.
  ASSERT_TRUE(outgoingRecords.Pop(out));
  EXPECT_EQ(out.GetType(), 30);
  EXPECT_FALSE(outgoingRecords.Pop(out));
  // bad still points into the queue. Applying it directly must have no effect either, so the
  // length check cannot rest with Pop alone.
  bad->Apply();
  EXPECT_EQ(steward.pitExitBlink, 0);
  outgoingRecords.DispatchAll();
  EXPECT_EQ(steward.pitExitBlink, 0);
}

TEST_F(Records, OnlyKnownClassesAndTypesForCarsThatExistHaveEffects) {
  UseSlots({{3, CONTROL_REMOTE}, {4, CONTROL_AI}, {5, CONTROL_REPLAY}});
  struct Case {
    int recordClass, type, owner;
    // Only the first row reaches slot 3 and leaves 5 there. The others fail on the class, the type
    // or the owner: slot 4 is AI, slot 5 is a replay, and 17 and 255 are past the slots.
    int status3;  // slot 3's remote status afterwards
  };
  const Case cases[] = {
      {RECORD_STATE, 0, 3, 5},  {RECORD_NONE, 0, 3, 0},    {RECORD_FOREIGN, 0, 3, 0}, {7, 0, 3, 0},
      {RECORD_STATE, 8, 3, 0},  {RECORD_STATE, 0, 4, 0},   {RECORD_STATE, 0, 5, 0},   {RECORD_STATE, 0, 17, 0},
      {RECORD_STATE, 0, 255, 0},
  };
  for (const Case &c : cases) {
    for (int i = 0; i < SLOT_COUNT; ++i) slots[i].remoteStatus = 0;
    PackedRecord r = State(c.owner);
    // Only the header changes. The payload still carries status 5, so a status of 0 afterwards
    // means the record was turned away and not that it was empty.
    r.header = PackedRecord::MakeHeader(c.recordClass, c.type, STATE_PAYLOAD_BYTES, c.owner, 0, 0);
    r.Apply();
    EXPECT_EQ(slots[3].remoteStatus, c.status3) << c.recordClass << "/" << c.type << " for " << c.owner;
    EXPECT_EQ(slots[4].remoteStatus + slots[5].remoteStatus, 0);  // only remote cars take states
  }
}

TEST_F(Records, TheRunningOrderAndTheGridOrderOfAClient) {
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}, {2, CONTROL_PLAYER}});
  // An order record is three leader times as floats, then one byte for each car from first to
  // last. The bytes 2, 0, 1 put slot 2 first, slot 0 second and slot 1 third.
  PackedRecord order = Event(7, 12 + 3);
  WriteFloat(order.payload, 90.5f);
  WriteFloat(order.payload + 4, 30.25f);
  WriteFloat(order.payload + 8, 60.0f);
  order.payload[12] = 2;
  order.payload[13] = 0;
  order.payload[14] = 1;
  order.Apply();
  EXPECT_EQ(slots[2].scoring.position, 1);
  EXPECT_EQ(slots[0].scoring.position, 2);
  EXPECT_EQ(slots[1].scoring.position, 3);
  // Applying the order also relinks the neighbours; the first car has none ahead and the last none
  // behind.
  EXPECT_EQ(slots[0].scoring.carAhead, &slots[2]);
  EXPECT_EQ(slots[0].scoring.carBehind, &slots[1]);
  EXPECT_EQ(slots[2].scoring.carAhead, nullptr);
  EXPECT_EQ(slots[1].scoring.carBehind, nullptr);
  EXPECT_EQ(slots[2].scoring.leaderTimes[1], 30.25f);
  EXPECT_EQ(steward.orderCount, 3);
  EXPECT_EQ(steward.order[0], 2);

  PackedRecord empty = Event(7, 12);  // no cars: changes nothing
  WriteFloat(empty.payload, -1.0f);
  empty.Apply();
  EXPECT_EQ(steward.orderCount, 3);
  PackedRecord broken = Event(7, 12 + 2);  // a car that does not exist: ignored whole
  broken.payload[12] = 1;
  // Car 1 exists and would move to first place if entries were applied one by one. It stays third
  // because the list is checked before any of it is used.
  broken.payload[13] = 16;
  broken.Apply();
  EXPECT_EQ(slots[1].scoring.position, 3);

  // The grid order has the same layout as the running order: 12 bytes first, then the cars. Grid
  // positions count from 1, and -1 means none was given.
  PackedRecord grid = Event(38, 12 + 2);
  grid.payload[12] = 1;
  grid.payload[13] = 2;
  grid.Apply();  // this node runs the simulation: a host ignores it
  EXPECT_EQ(slots[1].scoring.gridPosition, -1);
  // With authority 2 this node no longer runs the simulation, so the very same record now takes
  // effect.
  game.authority = 2;
  grid.Apply();
  EXPECT_EQ(slots[1].scoring.gridPosition, 1);
  EXPECT_EQ(slots[2].scoring.gridPosition, 2);
}

TEST_F(Records, APitLaneEntrySoundsTheHornAndKeepsItsTime) {
  PackedRecord horn;
  memset(&horn, 0, sizeof horn);
  horn.SetHeader(RECORD_SOUND, 2, 0, RECORD_NO_OWNER, 64.5f, DELIVERY_NORMAL);
  // ambientSounds is shared by all tests, so its horn time is saved here and put back at the end.
  const float before = ambientSounds.lastPitHornTime;
  horn.Apply();
  EXPECT_EQ(ambientSounds.lastPitHornTime, 64.5f);
  ambientSounds.lastPitHornTime = before;
}

TEST_F(Records, CompressingThenExpandingKeepsTheFirst28BytesAndThePose) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.SetHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 4, 3.0f, DELIVERY_NORMAL);
  // The multiplier 37 is odd, so the 28 bytes all differ modulo 256 and a shifted or swapped byte
  // would show in the memcmp.
  for (int i = 0; i < 28; ++i) r.payload[i] = uint8_t(i * 37 + 5);
  const float pose[6] = {100.25f, 2.5f, -350.75f, 0.05f, 2.0f, -0.1f};
  for (int i = 0; i < 6; ++i) WriteFloat(r.payload + STATE_POSITION + 4 * i, pose[i]);
  PackedRecord original = r;
  r.CompressVehicleState();
  EXPECT_EQ(r.GetLength(), COMPRESSED_STATE_BYTES);
  r.ExpandVehicleState();
  EXPECT_EQ(r.GetLength(), STATE_PAYLOAD_BYTES);
  EXPECT_EQ(memcmp(r.payload, original.payload, 28), 0);
  // The pose is the lossy part: positions come back within 1/64 and angles within 0.005, while the
  // first 28 bytes return exactly.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ReadFloat(r.payload + STATE_POSITION + 4 * i), pose[i], 1.0 / 64);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(ReadFloat(r.payload + STATE_POSITION + 4 * i), pose[i], 0.005);
  r.ExpandVehicleState();  // already full: unchanged
  EXPECT_EQ(r.GetLength(), STATE_PAYLOAD_BYTES);
}

class CarStates : public SlotsTest {
protected:
  // Slot 0 is driven here (AI) in a state with every flag set; slot 1 receives it.
  static PackedRecord Send(int gear = 4) {
    Slot &car = slots[0];
    car.SetControl(CONTROL_AI);
    VehicleView &view = car.vehicle.view;
    view.position = Vector3{10.5f, 2.25f, -30.75f};
    view.angles = Vector3{0.1f, 1.2f, -0.05f};
    // The height offset is added to each wheel's height when packing: 0.05 is sent as 0.06 and
    // -0.04 as -0.03. AppliedByControlKind expects these sums.
    view.heightOffset = 0.01f;
    const float heights[4] = {0.05f, 0.06f, -0.04f, 0.2f}, spins[4] = {10, 20, 30, 90};
    for (int i = 0; i < 4; ++i) {
      view.wheels[i].height = heights[i];
      car.vehicle.wheels[i].spin = spins[i];
    }
    view.pitLimiter = view.headlight = view.retired = view.warningLight = 1;
    car.vehicle.engineSpeed = 650.0f;
    car.vehicle.throttle = 0.6f;
    car.vehicle.gear = gear;
    car.vehicle.steering = -0.3f;
    car.vehicle.brake = 0.5f;
    car.vehicle.horn = 1;
    car.vehicle.tcSoundLevel = 1.0f;
    car.vehicle.pitAction.inUse = 1;
    car.vehicle.velocity = Vector3{3, 0, 40};
    car.currentDriver = 1;
    // Hiding the car gives the visibility flag something to carry, as a visible car would look the
    // same whether or not the receiver took it over.
    car.flags &= ~uint32_t(SLOT_VISIBLE);
    PackedRecord r;
    memset(&r, 0, sizeof r);
    // FLT_MAX in place of a time makes the record take the game clock, which is why the record's
    // value is 12.5 when gameClock is 12.5.
    car.PackState(r, FLT_MAX);
    return r;
  }
};

// One packed state is applied to a remote car, a replay and a ghost. The first half checks what
// all three take over, the second half where they differ.
TEST_F(CarStates, AppliedByControlKind) {
  for (int control : {CONTROL_REMOTE, CONTROL_REPLAY, CONTROL_GHOST}) {
    // Each control kind starts from a fresh fixture, so nothing a previous kind applied can
    // satisfy the checks.
    Fresh();
    frameClocks.gameClock = 12.5;
    const PackedRecord r = Send();
    EXPECT_EQ(r.GetOwner(), 0);
    EXPECT_EQ(r.value, 12.5f);
    Slot &car = slots[1];
    car.SetControl(control);
    car.vehicle.forwardGears = 6;
    // The packed steering is a share of the lock, so the front wheels turn by -0.3 * 0.3 = -0.09.
    // Wheel 2 does not steer and stays at 0.
    car.vehicle.effectLevels.steeringLock = 0.3f;
    // The second argument is the time step. With 1.0 the wheel turns by exactly its decoded spin,
    // which makes the angle easy to check.
    car.ApplyState(r, 1.0f);
    const VehGraphics &g = car.vehicle.graphics;
    const VehicleView &view = car.vehicle.view;
    SCOPED_TRACE(control);
    EXPECT_EQ(view.position.x, 10.5f);
    EXPECT_EQ(view.position.z, -30.75f);
    EXPECT_EQ(view.angles.y, 1.2f);
    EXPECT_NEAR(g.steering, -0.3f, 1.0 / 120);
    EXPECT_NEAR(g.wheels[0].steerAngle, -0.3f * 0.3f, 0.01f);
    EXPECT_EQ(g.wheels[2].steerAngle, 0.0f);
    const float packedHeights[4] = {0.06f, 0.07f, -0.03f, 0.21f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(view.wheels[i].height, packedHeights[i], 1.0 / 64) << i;
    EXPECT_FLOAT_EQ(view.wheels[3].spinAngle, WheelDecodedSpin(90.0f));  // a second at the wheel's speed
    // Engine speed is packed coarsely, so it comes back only to within 1/7.
    EXPECT_NEAR(car.vehicle.remoteEngineSpeed, 650.0f, 1.0 / 7);
    EXPECT_EQ(car.vehicle.remotePosition.y, 2.25f);
    EXPECT_EQ(g.gear, 4);
    EXPECT_TRUE(view.pitLimiter && view.headlight && view.retired && view.warningLight && view.brakeLight);
    EXPECT_FALSE(view.reverseLight);
    EXPECT_EQ(car.vehicle.horn, 1);
    EXPECT_FLOAT_EQ(car.vehicle.tcSoundLevel, 1.0f);
    EXPECT_EQ(car.remoteStatus, 2 | 4);  // not visible and the warning light

    const bool replayed = control != CONTROL_REMOTE;
    EXPECT_EQ(car.currentDriver, replayed ? 1 : 0);  // a remote car's driver is the session's to change
    // Only a replay leaves the pit action alone, and only a replay copies the sender's hidden
    // state. The other two kinds stay visible although the status says otherwise.
    EXPECT_EQ(car.vehicle.pitAction.inUse, control == CONTROL_REPLAY ? 0 : 1);
    EXPECT_EQ((car.flags & SLOT_VISIBLE) != 0, control != CONTROL_REPLAY);
    const bool simulated = control != CONTROL_REPLAY;
    // Remote cars and ghosts also get the spin and steering in their vehicle; a replay gets them
    // only in its view and graphics, so its wheel spin stays 0.
    EXPECT_EQ(car.vehicle.wheels[3].spin, simulated ? WheelDecodedSpin(90.0f) : 0.0f);
    // The blur level follows the wheel's speed for replays and ghosts: spin 90 gives level 2 and
    // spin 20 gives level 1. A remote car's level is not set by the state.
    EXPECT_EQ(g.wheels[3].blurLevel, replayed ? 2 : 0);
    EXPECT_EQ(g.wheels[1].blurLevel, replayed ? 1 : 0);
    if (simulated) {
      EXPECT_NEAR(car.vehicle.steering, -0.3f, 1.0 / 120);
    }
  }
}

// The receiver limits the gear to its own gearbox: 14 with six forward gears becomes 6. Reverse is
// not touched by that limit, so -1 arrives as -1 and lights the reverse light.
TEST_F(CarStates, AGearPastTheGearboxLeavesTheCarInItsTopGear) {
  const PackedRecord r = Send(14);
  Slot &car = slots[1];
  car.SetControl(CONTROL_REMOTE);
  car.vehicle.forwardGears = 6;
  car.ApplyState(r, 1.0f);
  EXPECT_EQ(car.vehicle.graphics.gear, 6);
  const PackedRecord reverse = Send(-1);
  car.ApplyState(reverse, 2.0f);
  EXPECT_EQ(car.vehicle.graphics.gear, -1);
  EXPECT_TRUE(car.vehicle.view.reverseLight);
}

TEST_F(CarStates, OnlyCarsDrivenHereSendAndTheNetworkTimerStaysInItsRange) {
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_REMOTE}, {2, CONTROL_PLAYER}});
  // Slot 1 is remote and is skipped, so the records of slots 0 and 2 lie next to each other in
  // slot order.
  outgoingRecords.CollectVehicleStates();
  ASSERT_EQ(outgoingRecords.count, 2);
  EXPECT_EQ(outgoingRecords.records[0].GetOwner(), 0);
  EXPECT_EQ(outgoingRecords.records[1].GetOwner(), 2);
  // The two states are removed so that the counts below start from 0.
  EmptyQueue(outgoingRecords);

  role.multiplayer = YES;
  frameClocks.frameTime = 0.1;
  // The timer is first cut to 5 and then loses the frame time: 100 becomes 5 - 0.1 = 4.9. It is
  // still above 0, so nothing is sent.
  slots[0].sendTimer = 100.0f;
  slots[0].SendState();
  EXPECT_FLOAT_EQ(slots[0].sendTimer, 4.9f);
  EXPECT_EQ(outgoingRecords.count, 0);
  // However late the timer is, one call queues one state and does not try to catch up on those
  // missed.
  slots[0].sendTimer = -3.0f;
  slots[0].SendState();
  EXPECT_EQ(outgoingRecords.count, 1);
  // A timer that ran past 0 carries the overshoot, never more than one interval.
  const float interval = netComm.GetStateInterval(0);
  EXPECT_GT(interval, 0.0f);
  EXPECT_GE(slots[0].sendTimer, -interval);
  EXPECT_LE(slots[0].sendTimer, 5.0f);
}

}  // namespace
