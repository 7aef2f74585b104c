/*
 * Saves a running session as one fixed-size binary image and puts it back later. Capture fills a
 * SavedState from the live globals (steward, slots, weather, cameras, high-detail car), seals it
 * with a checksum, and WriteStateTo writes it out as it lies in memory. Reading goes the other way
 * in two stages: ReadStateBytes judges the whole image before it sets the player file and the
 * slots, then Update runs Restore over two passes once the session is up. The stages meet in the
 * member `state` and the flag pendingRestore, and Setup has to come before Update. The Pack and
 * Unpack pairs define the layout of each region, so both halves of a pair change together.
 */
#include "gamesetup/stateman.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/sessionsimulator.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "multiplayer/replay.h"
#include "physics/hdvehicle.h"
#include "platform/sys_atomic.h"
#include "platform/sys_public.h"
#include "presentation/basecam.h"
#include "presentation/camman.h"
#include "presentation/cinematicdirector.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/driver.h"
#include "race/pitaction.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/random.h"
#include "engine/crand.h"
#include "sound/sound.h"
#include "shell/trace.h"
#include "physics/loosepart.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

// The image is written and read back with plain memory copies, so these offsets are the file
// format. Moving or resizing one member shifts every field behind it in files already saved. For
// example setupFile runs from 5 to 132, which puts gameFlag at 133, and timeOfDay follows on the
// next multiple of four, 136.
static_assert(offsetof(SavedState, valid) == 4, "layout");
static_assert(int(VR_DAMAGE_BYTES) == int(DAMAGE_SNAPSHOT_BYTES), "the damage form is the graphics' stored snapshot");
// Each form in the record is written through a writer that clears its own room first, so two
// overlapping rooms would wipe each other without any error at run time.
static_assert(VR_DAMAGE >= VR_PIT_FORM + VR_PIT_FORM_BYTES && VR_DAMAGE + VR_DAMAGE_BYTES <= SAVED_VEHICLE_BYTES,
              "the damage form has a room of its own in the record");
static_assert(offsetof(SavedState, setupFile) == 5, "layout");
static_assert(offsetof(SavedState, gameFlag) == 133, "layout");
static_assert(offsetof(SavedState, timeOfDay) == 136, "layout");
static_assert(offsetof(SavedState, gamePhase) == 140, "layout");
static_assert(offsetof(SavedState, sessionKind) == 144, "layout");
static_assert(offsetof(SavedState, sessionPhase) == 148, "layout");
static_assert(offsetof(SavedState, sessionOver) == 152, "layout");
static_assert(offsetof(SavedState, settings) == 156, "layout");
static_assert(offsetof(SavedState, steward) == 752, "layout");
static_assert(offsetof(SavedState, safetyCar) == 1096, "layout");
static_assert(offsetof(SavedState, highDetail) == 1120, "layout");
static_assert(offsetof(SavedState, vehicleCount) == 2016, "layout");
static_assert(offsetof(SavedState, checksum) == 2020, "layout");
// Sixteen records of 37800 bytes fill 2024 to 606823, and the extra record takes the next 37800
// bytes up to 644624. A change to the size of a record moves everything from extraVehicle on.
static_assert(offsetof(SavedState, vehicles) == 2024, "layout");
static_assert(offsetof(SavedState, extraVehicle) == 606824, "layout");
static_assert(offsetof(SavedState, playerComputerDriven) == 644624, "layout");
static_assert(offsetof(SavedState, cameraMode) == 644628, "layout");
static_assert(offsetof(SavedState, cameraFocus) == 644632, "layout");
static_assert(offsetof(SavedState, cameraName) == 644636, "layout");
static_assert(offsetof(SavedState, weather) == 644764, "layout");
static_assert(offsetof(SavedSettings, aiDatabaseFile) == 128, "layout");
static_assert(offsetof(SavedSettings, vehicleFile) == 256, "layout");
static_assert(offsetof(SavedSettings, reconnaissance) == 384, "layout");
static_assert(offsetof(SavedSettings, gridWalkthrough) == 388, "layout");
static_assert(offsetof(SavedSettings, startMode) == 392, "layout");
static_assert(offsetof(SavedSettings, fullCourseYellowRule) == 396, "layout");
static_assert(offsetof(SavedSettings, flagRules) == 400, "layout");
static_assert(offsetof(SavedSettings, weather) == 404, "layout");
static_assert(offsetof(SavedSettings, timeScaledWeather) == 408, "layout");
static_assert(offsetof(SavedSettings, damageMultiplier) == 412, "layout");
static_assert(offsetof(SavedSettings, raceSession) == 416, "layout");
static_assert(offsetof(SavedSettings, difficulty) == 420, "layout");
static_assert(offsetof(SavedSettings, aiRealism) == 424, "layout");
static_assert(offsetof(SavedSettings, aiDriverStrength) == 428, "layout");
static_assert(offsetof(SavedSettings, settingsType) == 432, "layout");
static_assert(offsetof(SavedSettings, difficultyLevel) == 436, "layout");
static_assert(offsetof(SavedSettings, raceLaps) == 440, "layout");
static_assert(offsetof(SavedSettings, raceTime) == 444, "layout");
static_assert(offsetof(SavedSettings, raceLength) == 448, "layout");
static_assert(offsetof(SavedSettings, enduranceRaceLength) == 452, "layout");
static_assert(offsetof(SavedSettings, gameDatabase) == 456, "layout");
static_assert(offsetof(SavedSettings, fuelConsumptionMultiplier) == 584, "layout");
static_assert(offsetof(SavedSettings, tireWearMultiplier) == 588, "layout");
static_assert(offsetof(SavedSettings, classFilterIndex) == 592, "layout");

namespace {

// Little-endian fields at fixed places of a region; a write or read past the region's end is
// dropped (a read gives zeros), so a layout mistake cannot reach past the buffer.
class RegionWriter {
public:
  // The region is cleared at once, so gaps passed over with Seek and fields dropped at the end
  // read back as zeros. Several readers take an all-zero region to mean that nothing was saved. A
  // second writer made over the same bytes erases what the first one wrote.
  RegionWriter(uint8_t *bytes, size_t size) : p(bytes), n(size), at(0) { memset(p, 0, n); }
  void Seek(size_t offset) { at = offset; }
  void U8(uint8_t v) { Put(&v, 1); }
  void I32(int32_t v) {
    // The shifts work on the unsigned value, so the byte order in the file does not depend on the
    // machine: 0x01020304 goes out as 04 03 02 01.
    const uint32_t u = uint32_t(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    Put(b, 4);
  }
  void F32(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    I32(int32_t(u));
  }
  // The field width must be 1 to 256: the buffer holds 256 bytes, and a width of 0 would make
  // field - 1 wrap round. At most field - 1 bytes of the text are taken, so a written field ends
  // in a zero, and a null text gives an empty field.
  void Text(const char *s, size_t field) {
    uint8_t buffer[256] = {};
    const size_t len = s ? strnlen(s, field - 1) : 0;
    if (len) memcpy(buffer, s, len);
    Put(buffer, field);
  }
  size_t At() const { return at; }

private:
  void Put(const void *src, size_t count) {
    // A value that would cross the end is dropped whole, never in part: with 10 bytes of room and
    // the place at 8, a four-byte value writes nothing. The place still moves to 12, so what
    // follows is dropped too until a Seek goes back.
    if (at + count <= n) memcpy(p + at, src, count);
    at += count;
  }
  uint8_t *p;
  size_t n, at;
};

// The file carries no tags or lengths, so a reader must make the same calls in the same order and
// widths as the writer did. One field too many or too few shifts all that follows up to the next
// Seek.
class RegionReader {
public:
  RegionReader(const uint8_t *bytes, size_t size) : p(bytes), n(size), at(0) {}
  void Seek(size_t offset) { at = offset; }
  uint8_t U8() {
    uint8_t v = 0;
    Get(&v, 1);
    return v;
  }
  int32_t I32() {
    uint8_t b[4] = {};
    Get(b, 4);
    // Each byte is widened to unsigned before its shift, as shifting a high byte into the sign bit
    // of an int is not portable. FF FF FF FF comes back as -1.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  float F32() {
    const uint32_t u = uint32_t(I32());
    float v;
    memcpy(&v, &u, 4);
    return v;
  }
  // The text ends in a zero even if the field was filled to its last byte. A field that crosses
  // the end of the region gives an empty text, and the place still moves on by the full width.
  void Text(char *out, size_t outSize, size_t field) {
    if (at + field <= n)
      ReadFixedText(reinterpret_cast<const char *>(p + at), field, out, outSize);
    else if (outSize)
      out[0] = 0;
    at += field;
  }

private:
  void Get(void *dst, size_t count) {
    if (at + count <= n) memcpy(dst, p + at, count);
    at += count;
  }
  const uint8_t *p;
  size_t n, at;
};

float StatemanFinite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// ---- The steward's region: phase times, limits, lights, flags, bests and the caution queue ----

enum { SR_QUEUE = 52 };

// Every entry goes out whatever the count says, so a line has the fixed size of one byte plus five
// per entry and the second line starts at a known place. A count outside the room is clamped here,
// because UnpackLine refuses the line for it.
void PackLine(RegionWriter &w, const CautionQueue::Line &line) {
  w.U8(uint8_t(line.count < 0 ? 0 : line.count > CAUTION_LINE_ROOM ? CAUTION_LINE_ROOM : line.count));
  for (int i = 0; i < CAUTION_LINE_ROOM; ++i) {
    const CautionQueue::Entry &e = line.entries[i];
    // One byte holds the slot, with 255 as the mark for no car, so slots 0 to 254 survive the
    // trip.
    w.U8(e.slot >= 0 && e.slot < 255 ? uint8_t(e.slot) : 255);
    w.F32(e.joinTime);
  }
}

// A false return leaves the rest of the line unread, so the reader's place is then of no use and
// the caller has to give up the region.
bool UnpackLine(RegionReader &r, CautionQueue::Line &line) {
  const int count = r.U8();
  if (count > CAUTION_LINE_ROOM) return false;
  line.count = count;
  for (int i = 0; i < CAUTION_LINE_ROOM; ++i) {
    const uint8_t slot = r.U8();
    line.entries[i].slot = slot == 255 ? CAUTION_NO_CAR : int(slot);
    line.entries[i].joinTime = StatemanFinite(r.F32(), -1.0f);
  }
  return true;
}

// ---- A car's record ----

void PackScoring(RegionWriter &w, const VehicleScoring::SavedState &s) {
  // This order is the file format and UnpackScoring repeats it line for line. A field added on one
  // side alone would shift everything behind it.
  w.I32(s.position);
  w.I32(s.classPosition);
  w.I32(s.laps);
  w.I32(s.nextLine);
  w.I32(s.lapState);
  w.I32(s.finishStatus);
  w.I32(s.retireReason);
  w.I32(s.stopGoCount);
  // The whole array is written, used or not, so the fields behind it keep their places.
  // stopGoCount tells how many entries count.
  for (const StopGoPenalty &p : s.stopGo) {
    w.I32(p.lapsLeft);
    w.I32(p.value);
  }
  w.I32(s.gridPosition);
  w.F32(s.gridTime);
  w.F32(s.bestLap);
  w.F32(s.bestSplit1);
  w.F32(s.bestSplit2);
  w.F32(s.totalFines);
  w.F32(s.elapsedLap);
  w.I32(s.startState);
}

// The record is read to its end before it is judged, so `s` is overwritten even when the answer is
// false. UnpackVehicleRecord therefore passes a local copy and hands it to the car after all the
// checks.
bool UnpackScoring(RegionReader &r, VehicleScoring::SavedState &s) {
  s.position = r.I32();
  s.classPosition = r.I32();
  s.laps = r.I32();
  s.nextLine = r.I32();
  s.lapState = r.I32();
  s.finishStatus = r.I32();
  s.retireReason = r.I32();
  s.stopGoCount = r.I32();
  for (StopGoPenalty &p : s.stopGo) {
    p.lapsLeft = r.I32();
    p.value = r.I32();
  }
  s.gridPosition = r.I32();
  // A time that is not a finite number becomes -1, and fines or elapsed time become 0, so one bad
  // float here does not refuse the car. The integers are treated more strictly by the range test
  // at the end.
  s.gridTime = StatemanFinite(r.F32(), -1.0f);
  s.bestLap = StatemanFinite(r.F32(), -1.0f);
  s.bestSplit1 = StatemanFinite(r.F32(), -1.0f);
  s.bestSplit2 = StatemanFinite(r.F32(), -1.0f);
  s.totalFines = StatemanFinite(r.F32(), 0.0f);
  s.elapsedLap = StatemanFinite(r.F32(), 0.0f);
  s.startState = r.I32();
  // Values no scoring record can hold are refused whole.
  return s.position >= 0 && s.position <= 64 && s.laps >= 0 && s.laps < 1000000 && s.finishStatus >= 0 &&
         s.finishStatus <= FINISH_DISQUALIFIED && s.stopGoCount >= 0 && s.stopGoCount <= STOP_GO_ROOM &&
         s.nextLine >= 0 && s.nextLine <= 2;
}

void PackModel(RegionWriter &w, const VehicleModelRecord &m) {
  w.F32(m.fuel);
  w.I32(m.failureState);
  w.F32(m.bodyDownforce);
  for (float v : m.engineFailure) w.F32(v);
  w.F32(m.startTimer);
  w.F32(m.crankingTime);
  for (float v : m.lifetimes) w.F32(v);
  for (const VehicleModelRecord::Tyre &t : m.tyres) {
    w.F32(t.treadGrip);
    w.F32(t.punctured);
    w.F32(t.springRate);
    w.F32(t.damperRate);
    w.F32(t.dryGrip);
    w.F32(t.wetGrip);
    w.F32(t.grip);
    w.F32(t.temperature);
  }
  w.I32(m.compound);
  // Five vectors of three floats, 15 values in all, in the same order as in UnpackModel. The
  // model's damage description is not written: UnpackVehicleRecord takes it from the car.
  for (const float *v : {m.localVelocity, m.angularVelocity, m.position, m.angles, m.velocity})
    for (int k = 0; k < 3; ++k) w.F32(v[k]);
}

// The result is usable when the function returns true. The damage member is not filled here, so
// the caller must set it before the model goes to a car.
bool UnpackModel(RegionReader &r, VehicleModelRecord &m) {
  bool finite = true;
  // A bad value is remembered instead of stopping the read, which keeps the code a plain mirror of
  // PackModel and leaves one verdict at the end.
  auto f = [&](float &out) {
    out = r.F32();
    finite = finite && std::isfinite(out);
  };
  f(m.fuel);
  m.failureState = r.I32();
  f(m.bodyDownforce);
  for (float &v : m.engineFailure) f(v);
  f(m.startTimer);
  f(m.crankingTime);
  for (float &v : m.lifetimes) {
    v = r.F32();  // the largest float stands for "never fails"
    // Infinity passes here, unlike in the other fields; NaN alone is refused.
    finite = finite && !std::isnan(v);
  }
  for (VehicleModelRecord::Tyre &t : m.tyres) {
    f(t.treadGrip);
    f(t.punctured);
    f(t.springRate);
    f(t.damperRate);
    f(t.dryGrip);
    f(t.wetGrip);
    f(t.grip);
    f(t.temperature);
  }
  m.compound = r.I32();
  for (float *v : {m.localVelocity, m.angularVelocity, m.position, m.angles, m.velocity})
    for (int k = 0; k < 3; ++k) f(v[k]);
  // The compound may be -1 to 63, the fuel may not be negative, and the failure state has to lie
  // in its enumeration. Any value outside refuses the whole car.
  return finite && m.fuel >= 0.0f && m.compound >= -1 && m.compound < 64 && m.failureState >= 0 &&
         m.failureState <= FAILURE_FAILED;
}

// ---- A car's driver: talent, race script, strategy and held state ----

void PackDriver(RegionWriter &w, const DriverSnapshot &d) {
  // UnpackDriver reads these fields in the same order. A new field belongs at the end of both
  // functions, where the room of an older record still holds the zeros it was cleared to; put in
  // the middle, it would shift all the later ones.
  for (const RaceEvent &e : d.raceEvents) {
    w.I32(e.lap);
    w.I32(e.kind);
  }
  for (float v : {d.pendingTime, d.minRacingSkill, d.steerLock, d.startAbility, d.startStalls, d.qualifyingAbility,
                  d.raceAbility, d.rainAbility, d.passing, d.crash, d.composure, d.composureSwing,
                  d.completedLapsPercent})
    w.F32(v);
  // The text takes its full array size in the file, which Text limits to 256 bytes.
  w.Text(d.scriptName, sizeof d.scriptName);
  w.F32(d.basePace);
  w.F32(d.trackAggression);
  w.I32(d.startLane);
  for (float v : {d.corneringAdd, d.corneringMult, d.consistency, d.tcGripThreshold, d.tcThrottleFract, d.tcResponse,
                  d.composureLoss})
    w.F32(v);
  w.I32(d.mode);
  for (float v : {d.pitSpotDistance, d.plusTurn, d.minusTurn, d.nextLeaveCheck, d.standingSpeedCap, d.pace}) w.F32(v);
  w.I32(d.racingAllowed);
  w.U8(d.followWeave);
  w.I32(d.wantsPitLane);
  w.I32(d.branch);
  w.I32(d.stuckThreshold);
  w.F32(d.reactionTimer);
  w.I32(d.lastPhase);
  w.F32(d.blipStart);
  w.F32(d.blipNext);
  w.U8(d.blipRising);
  w.I32(d.rightPull);
  w.I32(d.leftPull);
  for (float v : {d.strengthPace, d.wetPace, d.weavePeriod, d.weaveAmplitude}) w.F32(v);
  w.I32(d.plannedStops);
  // All the stops are written, not just the planned ones, so fuelPerLap and what follows stay at
  // fixed places.
  for (const PitStop &p : d.stops) {
    w.I32(p.lap);
    w.F32(p.fuel);
    w.I32(p.kind);
    w.I32(p.flags);
  }
  w.I32(d.stopIndex);
  w.F32(d.fuelPerLap);
  w.F32(d.firstFuel);
  w.I32(d.setupCompound);
  w.U8(d.unplannedStop);
  w.U8(d.driving);
  w.U8(d.pitApproach);
}

bool UnpackDriver(RegionReader &r, DriverSnapshot &d) {
  bool finite = true;
  // Reads the next float and notes whether it was finite. Reading goes on after a bad one, and the
  // verdict falls at the end together with the range checks.
  auto f = [&](float &out) {
    out = r.F32();
    finite = finite && std::isfinite(out);
  };
  bool eventsOk = true;
  for (RaceEvent &e : d.raceEvents) {
    e.lap = r.I32();
    e.kind = r.I32();
    // A lap of -1 or later and a kind from 0 to 63 pass. One event outside these limits refuses
    // the driver as a whole, since the events are restored together.
    eventsOk = eventsOk && e.lap >= -1 && e.kind >= 0 && e.kind < 64;
  }
  for (float *v : {&d.pendingTime, &d.minRacingSkill, &d.steerLock, &d.startAbility, &d.startStalls,
                   &d.qualifyingAbility, &d.raceAbility, &d.rainAbility, &d.passing, &d.crash, &d.composure,
                   &d.composureSwing, &d.completedLapsPercent})
    f(*v);
  r.Text(d.scriptName, sizeof d.scriptName, sizeof d.scriptName);
  f(d.basePace);
  f(d.trackAggression);
  d.startLane = r.I32();
  for (float *v : {&d.corneringAdd, &d.corneringMult, &d.consistency, &d.tcGripThreshold, &d.tcThrottleFract,
                   &d.tcResponse, &d.composureLoss})
    f(*v);
  d.mode = r.I32();
  for (float *v : {&d.pitSpotDistance, &d.plusTurn, &d.minusTurn, &d.nextLeaveCheck, &d.standingSpeedCap, &d.pace})
    f(*v);
  d.racingAllowed = r.I32();
  d.followWeave = r.U8();
  d.wantsPitLane = r.I32();
  d.branch = r.I32();
  d.stuckThreshold = r.I32();
  f(d.reactionTimer);
  d.lastPhase = r.I32();
  f(d.blipStart);
  f(d.blipNext);
  d.blipRising = r.U8();
  d.rightPull = r.I32();
  d.leftPull = r.I32();
  for (float *v : {&d.strengthPace, &d.wetPace, &d.weavePeriod, &d.weaveAmplitude}) f(*v);
  // plannedStops is a count and may equal DRIVER_PIT_STOPS, while stopIndex is a place in the
  // array and must stay below it. The check at the end keeps the two limits apart for that reason.
  d.plannedStops = r.I32();
  for (PitStop &p : d.stops) {
    p.lap = r.I32();
    p.fuel = r.F32();
    p.kind = r.I32();
    p.flags = r.I32();
    finite = finite && std::isfinite(p.fuel);
  }
  d.stopIndex = r.I32();
  f(d.fuelPerLap);
  f(d.firstFuel);
  d.setupCompound = r.I32();
  d.unplannedStop = r.U8();
  d.driving = r.U8();
  d.pitApproach = r.U8();
  // A driver no car could have: refused whole.
  return finite && eventsOk && d.mode >= 0 && d.mode < 64 && d.plannedStops >= 0 &&
         d.plannedStops <= DRIVER_PIT_STOPS && d.stopIndex >= 0 && d.stopIndex < DRIVER_PIT_STOPS &&
         d.setupCompound >= -1 && d.setupCompound < 64;
}

// ---- A car's pit stop: the tasks' chosen steps (their ranges come with the car's setup) and
// the stop under way, its times relative to the time of saving ----

void PackPit(RegionWriter &w, const PitSnapshot &p) {
  // A task's step and current value are saved without its range. The range has to be in the
  // snapshot already when UnpackPit reads the record back.
  for (const PitTask &t : p.tasks) {
    w.I32(t.index);
    w.I32(t.current);
  }
  w.U8(p.onPitLane);
  w.U8(p.approaching);
  w.I32(p.state);
  for (float v : {p.stateTime, p.requestTime}) w.F32(v);
  w.U8(p.serviced);
  w.U8(p.held);
  for (float v : {p.arrivalTime, p.serviceStart, p.serviceEnd, p.lastUpdate, p.lastStopDuration, p.repairsStart,
                  p.repairDuration, p.fuelAtStart, p.fuellingStart, p.engineDelay, p.fuelTarget})
    w.F32(v);
  for (int32_t d : p.taskDone) w.I32(d);
  for (float v : {p.wheelStart, p.wheelEnd, p.wheelWorkTime, p.frontShare, p.rearShare, p.fuellingTime,
                  p.driverChangeTime})
    w.F32(v);
  for (float v : p.repairEnds) w.F32(v);
  // The player's pit-stop script. A record written before it was saved holds zeros here: no
  // script running.
  w.U8(p.scriptRunning);
  w.U8(p.scriptCamera);
  w.I32(p.scriptState);
  w.I32(p.scriptEvent);
  w.I32(p.scriptControlTaken);
  w.F32(p.scriptClock);
  w.F32(p.scriptEventClock);
  for (float v : p.scriptTriggers) w.F32(v);
  w.U8(p.scriptTriggerFlag);
}

// `p` must come in holding the car's own pit state, because the range check below reads each
// task's count before anything is assigned. With a zeroed snapshot, as in a check without a car,
// the counts are 0 and the upper limit is not tested.
bool UnpackPit(RegionReader &r, PitSnapshot &p) {
  bool ok = true;
  auto f = [&](float &out) {
    out = r.F32();
    // Infinity is let through, NaN alone is refused.
    ok = ok && !std::isnan(out);
  };
  for (PitTask &t : p.tasks) {
    const int32_t index = r.I32(), current = r.I32();
    // A step outside the car's own range is refused.
    ok = ok && index >= 0 && (t.count <= 0 || index <= t.count);
    t.index = index;
    t.current = current;
  }
  p.onPitLane = r.U8();
  p.approaching = r.U8();
  p.state = r.I32();
  f(p.stateTime);
  f(p.requestTime);
  p.serviced = r.U8();
  p.held = r.U8();
  for (float *v : {&p.arrivalTime, &p.serviceStart, &p.serviceEnd, &p.lastUpdate, &p.lastStopDuration,
                   &p.repairsStart, &p.repairDuration, &p.fuelAtStart, &p.fuellingStart, &p.engineDelay,
                   &p.fuelTarget})
    f(*v);
  for (int32_t &d : p.taskDone) d = r.I32();
  for (float *v : {&p.wheelStart, &p.wheelEnd, &p.wheelWorkTime, &p.frontShare, &p.rearShare, &p.fuellingTime,
                   &p.driverChangeTime})
    f(*v);
  for (float &v : p.repairEnds) f(v);
  p.scriptRunning = r.U8();
  p.scriptCamera = r.U8();
  p.scriptState = r.I32();
  p.scriptEvent = r.I32();
  p.scriptControlTaken = r.I32();
  f(p.scriptClock);
  f(p.scriptEventClock);
  for (float &v : p.scriptTriggers) f(v);
  p.scriptTriggerFlag = r.U8();
  // The flags travel as bytes or integers that could hold far more than 0 and 1, so they are held
  // to those two values, and the script state to its enumeration, before they reach the car.
  ok = ok && p.scriptRunning <= 1 && p.scriptCamera <= 1 && p.scriptState >= CINE_STATE_FAILED &&
       p.scriptState <= CINE_STATE_FINISHED && p.scriptEvent >= 0 && p.scriptControlTaken >= 0 &&
       p.scriptControlTaken <= 1 && p.scriptTriggerFlag <= 1;
  return ok && p.state >= PIT_NONE && p.state <= PIT_SERVICED;
}

// The tag becomes part of the save file's name, so changing one leaves earlier saves under a name
// that is no longer looked for. A race weekend has two tags, "24H" for an endurance event and
// "WEEKEND" otherwise. An unknown mode adds nothing to the name.
const char *ModeTag(int mode) {
  switch (mode) {
    case GAMETYPE_PRACTICE: return "PRACT";
    case GAMETYPE_QUICKRACE: return "QUICK";
    case GAMETYPE_RACEWEEKEND: return playerFile.enduranceEvent.value ? "24H" : "WEEKEND";
    case GAMETYPE_CHAMPIONSHIP: return "CHAMP";
    case GAMETYPE_MULTIPLAYER: return "MULTI";
    case GAMETYPE_TIMETRIAL: return "TIMET";
    default: return "";
  }
}

// Copies a file whole through a temporary beside the target, which takes the target's place
// only once complete; false (target untouched) otherwise.
bool CopyFileWhole(const char *fromPath, const char *toPath) {
  // Both paths are escaped before anything is opened, so a failure on either one returns false
  // with no copy begun.
  char from[1100], to[1100];
  return EscapePathName(fromPath, from, sizeof from) && EscapePathName(toPath, to, sizeof to) &&
         CopyFileBinary(from, to);
}

}  // namespace

// The field need not end in a zero: at most fieldSize bytes are looked at. The result ends in a
// zero and is cut to outSize - 1, so the four bytes "ABCD" read into a buffer of three give "AB".
// A null field gives an empty text, and a null or zero-sized buffer is left alone.
void ReadFixedText(const char *field, size_t fieldSize, char *out, size_t outSize) {
  if (!out || outSize == 0) return;
  size_t n = field ? strnlen(field, fieldSize) : 0;
  if (n >= outSize) n = outSize - 1;
  if (n) memcpy(out, field, n);
  out[n] = 0;
}

void PackStewardRegion(uint8_t out[SAVED_STEWARD_BYTES]) {
  Steward::SavedState s;
  steward.SaveState(s);
  RegionWriter w(out, SAVED_STEWARD_BYTES);
  w.I32(s.lapsLimit);
  w.F32(s.phaseStart);
  w.F32(s.phaseEnd);       // SR_PHASE_END
  w.F32(s.now);            // SR_NOW
  w.F32(s.raceLength);
  // The time scale comes from the live steward, not from the snapshot `s`. UnpackStewardRegion
  // likewise sets it apart from RestoreState.
  w.F32(steward.timeScale);  // SR_TIME_SCALE
  w.F32(s.raceScale);
  w.F32(s.timeOfDayStart);
  w.I32(s.pitExitLight);
  w.I32(s.pitLight2);
  w.I32(s.flagCode);
  w.F32(s.queueBroadcastTimer);
  for (uint8_t h : s.sessionBestHolder) w.U8(h);
  // Twelve four-byte values fill 0 to 47, so the best holders start at 48 and have four bytes
  // before the queue at 52. A longer holder array would be overwritten from here on.
  w.Seek(SR_QUEUE);
  const CautionQueue &q = s.cautionQueue;
  w.U8(q.splitLapped ? 1 : 0);
  PackLine(w, q.lineA);
  PackLine(w, q.lineB);
  w.F32(q.lastChange);
  w.U8(uint8_t(q.lastCount < 0 ? 0 : q.lastCount > CAUTION_LINE_ROOM ? CAUTION_LINE_ROOM : q.lastCount));
  for (uint8_t c : q.lastCodes) w.U8(c);
  for (uint8_t f : q.followable) w.U8(f);
}

// With apply false this is a pure check. With apply true the live steward is still untouched until
// every test has passed, so a false return leaves the race control as it was.
bool UnpackStewardRegion(const uint8_t in[SAVED_STEWARD_BYTES], bool apply) {
  RegionReader r(in, SAVED_STEWARD_BYTES);
  Steward::SavedState s;
  s.lapsLimit = r.I32();
  s.phaseStart = r.F32();
  s.phaseEnd = r.F32();
  s.now = r.F32();
  s.raceLength = r.F32();
  const float timeScale = r.F32();
  s.raceScale = r.F32();
  s.timeOfDayStart = r.F32();
  s.pitExitLight = r.I32();
  s.pitLight2 = r.I32();
  s.flagCode = r.I32();
  s.queueBroadcastTimer = r.F32();
  for (uint8_t &h : s.sessionBestHolder) h = r.U8();
  r.Seek(SR_QUEUE);
  CautionQueue &q = s.cautionQueue;
  q.splitLapped = r.U8() != 0;
  if (!UnpackLine(r, q.lineA) || !UnpackLine(r, q.lineB)) return false;
  q.lastChange = StatemanFinite(r.F32(), 0.0f);
  q.lastCount = r.U8();
  for (uint8_t &c : q.lastCodes) c = r.U8();
  for (uint8_t &f : q.followable) f = r.U8();
  if (q.lastCount > CAUTION_LINE_ROOM) return false;
  // The phase times may be very large or infinite, since FLT_MAX marks a phase without a start or
  // end (FastForward tests for it), so for them NaN alone is refused.
  if (!std::isfinite(s.now) || std::isnan(s.phaseStart) || std::isnan(s.phaseEnd) || !std::isfinite(s.raceScale) ||
      !std::isfinite(s.timeOfDayStart) || !std::isfinite(s.raceLength) || s.lapsLimit < 0)
    return false;
  if (!apply) return true;
  steward.RestoreState(s);
  // A time scale that is zero, negative or not finite does not refuse the region; the steward
  // keeps the one it has.
  if (std::isfinite(timeScale) && timeScale > 0.0f) steward.timeScale = timeScale;
  return true;
}

// The safety car's region: its flags, the last line it crossed, the laps it has led and where
// and when (relative to the time of saving) it went out.
void PackSafetyCarRegion(uint8_t out[SAVED_SAFETY_CAR_BYTES]) {
  RegionWriter w(out, SAVED_SAFETY_CAR_BYTES);
  w.U8(safetyCar.deployed ? 1 : 0);
  w.U8(safetyCar.awaitingLeader ? 1 : 0);
  // Two unused bytes follow the flags so that the numbers start at a multiple of four. Three
  // integers and two floats then fill 4 to 23, the whole of the 24 bytes between offsets 1096 and
  // 1120 of the image.
  w.Seek(4);
  w.I32(safetyCar.lastLine);
  w.I32(safetyCar.onPitLane);
  w.I32(safetyCar.lapsLed);
  w.F32(safetyCar.deployDistance);
  // A car sent out at 600 s and saved at 640 s is stored as -40.
  w.F32(safetyCar.deployTime - steward.GetSessionTime());
}

bool UnpackSafetyCarRegion(const uint8_t in[SAVED_SAFETY_CAR_BYTES], bool apply) {
  RegionReader r(in, SAVED_SAFETY_CAR_BYTES);
  const uint8_t deployed = r.U8(), awaiting = r.U8();
  r.Seek(4);
  const int32_t line = r.I32(), onPitLane = r.I32(), laps = r.I32();
  const float distance = r.F32(), since = r.F32();
  if (deployed > 1 || awaiting > 1 || line < 0 || line > 2 || onPitLane < 0 || onPitLane > 1 || laps < 0 ||
      !std::isfinite(distance) || !std::isfinite(since))
    return false;
  if (!apply) return true;
  safetyCar.deployed = deployed != 0;
  safetyCar.awaitingLeader = awaiting != 0;
  safetyCar.lastLine = line;
  safetyCar.onPitLane = onPitLane;
  safetyCar.lapsLed = laps;
  safetyCar.deployDistance = distance;
  // The stored offset is added to the present session time: -40 read back at 640 s gives 600
  // again. Restore therefore unpacks the steward's region before this one.
  safetyCar.deployTime = steward.GetSessionTime() + since;
  return true;
}

namespace {

// The registry's place of a car's piece (0..3 wheels, 4 / 5 wings, 6..13 body parts).
CollisionObject *PieceObject(int slot, int piece, int *kind, int *index) {
  // The pieces of one kind lie car after car in the registry's list, with four wheels, two wings
  // or eight parts to a car. For slot 2, piece 5 is wing 1 at place 2 * 2 + 1 = 5, and piece 8 is
  // part 2 at place 8 * 2 + 2 = 18.
  const int type = piece < 4 ? COLLOBJ_WHEEL : piece < 6 ? COLLOBJ_WING : COLLOBJ_PART;
  const int within = piece < 4 ? piece : piece < 6 ? piece - 4 : piece - 6;
  const int n = (piece < 4 ? 4 : piece < 6 ? 2 : 8) * slot + within;
  int count = 0;
  CollisionObject *list = collisionRegistry.List(type, &count);
  if (kind) *kind = type;
  if (index) *index = within;
  // The kind and index are filled in even when the result is null. The test covers the upper end
  // alone, so the slot must not be negative, which both callers check first.
  return list && n < count ? &list[n] : nullptr;
}

// A time relative to the time of saving; "never" stays never.
float Relative(float t, float now) { return t >= FLT_MAX ? FLT_MAX : t - now; }
// The inverse of Relative with the clock of the restoring session: 95 saved at 100 is stored as
// -5, and read back at 20 it becomes 15.
float Absolute(float t, float now) { return t >= FLT_MAX ? FLT_MAX : t + now; }

PieceParams ParamsOf(const PartPhysicsDesc &d) {
  return PieceParams{d.mass, {d.inertia[0], d.inertia[1], d.inertia[2]},
                     {d.collParams[0], d.collParams[1], d.collParams[2]}};
}

}  // namespace

void PackLoosePieces(int slot, uint8_t out[VR_LOOSE_BYTES]) {
  // The writer comes before the slot check because it clears the region: a slot the registry does
  // not cover still leaves zeros, which read back as no loose pieces.
  RegionWriter w(out, VR_LOOSE_BYTES);
  if (slot < 0 || slot >= REGISTRY_VEHICLES) return;
  const float now = float(frameClocks.gameClock);
  for (int piece = 0; piece < VR_LOOSE_PIECES; ++piece) {
    // Each piece has a fixed place, so one that is skipped leaves its zeros, and the leading 0
    // tells the reader that the piece was not loose.
    w.Seek(size_t(piece) * VR_LOOSE_FLOATS * 4);
    const CollisionObject *o = PieceObject(slot, piece, nullptr, nullptr);
    const LoosePart *part = o ? PartOf(*o) : nullptr;
    // Only a piece the registry took off its car flies or lies on its own.
    if (!part || !part->instance || !o->detached) continue;
    const RigidBody &b = part->body;
    const Vector3d angles = b.orientation.ToEuler();
    w.F32(1.0f);
    // These times use the game clock, while the scoring and the pit stop use the steward's session
    // time. Each must be restored against the clock it was saved with.
    w.F32(part->updateTime - now);
    w.F32(Relative(part->restTime, now));
    w.F32(Relative(part->expiryTime, now));
    for (const Vector3d &v : {b.position, angles, b.velocity, b.angularVelocity}) {
      w.F32(float(v.x));
      w.F32(float(v.y));
      w.F32(float(v.z));
    }
  }
}

// A null car asks for a check alone. With a car, the whole region is still read and judged before
// the first piece is taken off, so a bad value further on cannot leave the car half restored.
bool UnpackLoosePieces(const uint8_t in[VR_LOOSE_BYTES], Slot *car) {
  static const uint8_t none[VR_LOOSE_BYTES] = {};
  if (memcmp(in, none, VR_LOOSE_BYTES) == 0) return true;
  float values[VR_LOOSE_PIECES][VR_LOOSE_FLOATS];
  RegionReader r(in, VR_LOOSE_BYTES);
  for (auto &piece : values) {
    for (float &v : piece) {
      v = r.F32();
      if (!std::isfinite(v)) return false;
    }
    if (piece[0] != 0.0f && piece[0] != 1.0f) return false;
  }
  if (!car) return true;
  const int slot = car->slotIndex;
  // A car outside the registry has no pieces there to detach, which counts as success and not as a
  // damaged record.
  if (slot < 0 || slot >= REGISTRY_VEHICLES) return true;
  const float now = float(frameClocks.gameClock);
  const DamageDesc &d = car->vehicle.damage;
  for (int piece = 0; piece < VR_LOOSE_PIECES; ++piece) {
    const float *v = values[piece];
    if (v[0] != 1.0f) continue;
    int kind = 0, index = 0;
    CollisionObject *o = PieceObject(slot, piece, &kind, &index);
    if (!o) continue;
    // The mass, inertia and collision values come from the car's own description, so the file
    // holds the flight and not the physics of the piece. Pieces 4 and 5 are the front and rear
    // wing, and from 6 on the parts count from 0.
    const PieceParams params = ParamsOf(piece < 4 ? d.wheels[piece] : piece == 4 ? d.frontWing
                                        : piece == 5                              ? d.rearWing
                                                                                  : d.parts[piece - 6]);
    LooseState s;
    s.time = now + v[1];
    // The sixteen floats of a piece are the mark at 0, update, rest and expiry times at 1 to 3,
    // then position from 4, angles from 7, velocity from 10 and spin from 13, as PackLoosePieces
    // wrote them.
    for (int a = 0; a < 3; ++a) {
      s.position[a] = v[4 + a];
      s.angles[a] = v[7 + a];
      s.velocity[a] = v[10 + a];
      s.spin[a] = v[13 + a];
    }
    // A piece that cannot be detached is passed over with a trace, and the other pieces and the
    // rest of the car are still restored.
    if (!collisionRegistry.DetachCarPiece(kind, params, slot, index, s)) {
      TRACE(1, "The saved loose piece %d of car %d has nothing to show it", piece, slot);
      continue;
    }
    // The rest and expiry times are not part of LooseState, so they are set on the loose part once
    // the piece has been detached.
    if (LoosePart *part = PartOf(*o)) {
      part->restTime = Absolute(v[2], now);
      part->expiryTime = Absolute(v[3], now);
    }
  }
  return true;
}

void PackVehicleRecord(const Slot &car, uint8_t out[SAVED_VEHICLE_BYTES]) {
  // This writer clears the whole record and has to be made before the writers of the separate
  // forms below, or it would erase them.
  RegionWriter w(out, SAVED_VEHICLE_BYTES);
  // The first byte is 0 for a car without control. ReadStateBytes looks at that byte to decide
  // whether the extra record holds a car at all.
  w.U8(car.GetControl() == CONTROL_NONE ? 0 : 1);
  // Stored as a signed byte so that a negative code survives: -1 goes out as 255, and the readers
  // turn it back by way of int8_t.
  w.U8(uint8_t(int8_t(car.GetControl())));  // VR_CONTROL
  w.Text(car.drivers[0].name, VR_DRIVER_BYTES);
  w.Text(car.drivers[1].name, VR_DRIVER_BYTES);
  w.Text(car.GetVehicleFileTitle(), VR_NAME_BYTES);
  w.Text(car.vehicleFile, VR_FILE_BYTES);
  // A byte cannot hold a negative garage, so 255 stands for none and RestoreSlots turns it back
  // into -1.
  w.U8(uint8_t(car.garage < 0 ? 255 : car.garage));  // VR_GARAGE
  w.U8(uint8_t(car.currentDriver == 1 ? 1 : 0));
  w.I32(car.slotIndex);  // VR_SLOT
  w.I32(car.pitIndex);   // VR_PIT
  w.Seek(VR_WEIGHT);
  w.F32(car.vehicle.addedMass);
  w.Seek(VR_POSITION);
  w.I32(car.scoring.position);
  const float now = steward.GetSessionTime();
  VehicleScoring::SavedState scoring;
  car.scoring.SaveState(scoring, now);
  w.Seek(VR_SCORING);
  PackScoring(w, scoring);
  VehicleModelRecord model;
  car.vehicle.SaveState(model);
  w.Seek(VR_MODEL);
  PackModel(w, model);
  // The driver and the pit stop in regions of their own: a form outgrowing its room loses its
  // tail (and fails to read back) instead of running into the next one.
  DriverSnapshot driver;
  car.TakeSnapshot(driver);
  RegionWriter dw(out + VR_DRIVER_FORM, VR_DRIVER_FORM_BYTES);
  PackDriver(dw, driver);
  PitSnapshot pit;
  car.vehicle.pitAction.SaveState(pit, now);
  RegionWriter pw(out + VR_PIT_FORM, VR_PIT_FORM_BYTES);
  PackPit(pw, pit);
  DamageSnapshot damage;
  car.vehicle.graphics.CaptureDamage(damage);
  damage.Write(out + VR_DAMAGE);
  PackLoosePieces(car.slotIndex, out + VR_LOOSE);
}

// Works in two halves. Everything is first read into local snapshots and judged; past the test for
// a null car the live car is changed. A false return therefore leaves the car untouched, and a
// null car makes this a check, as CarRefusal uses it.
bool UnpackVehicleRecord(const uint8_t in[SAVED_VEHICLE_BYTES], Slot *car) {
  RegionReader r(in, SAVED_VEHICLE_BYTES);
  VehicleScoring::SavedState scoring;
  r.Seek(VR_SCORING);
  if (!UnpackScoring(r, scoring)) return false;
  VehicleModelRecord model;
  if (car) model = VehicleModelRecord{};
  r.Seek(VR_MODEL);
  if (!UnpackModel(r, model)) return false;
  // The driver and the pit stop start from the car's own (the pit tasks' ranges come with its
  // setup); a record written before they were saved holds zeros there and leaves them as they are.
  static const uint8_t none[VR_DRIVER_FORM_BYTES] = {};
  const bool hasDriver = memcmp(in + VR_DRIVER_FORM, none, VR_DRIVER_FORM_BYTES) != 0;
  const bool hasPit = memcmp(in + VR_PIT_FORM, none, VR_PIT_FORM_BYTES) != 0;
  DriverSnapshot driver{};
  RegionReader dr(in + VR_DRIVER_FORM, VR_DRIVER_FORM_BYTES);
  if (hasDriver && !UnpackDriver(dr, driver)) return false;
  PitSnapshot pit{};
  const float now = steward.GetSessionTime();
  // The car's present pit state goes in first so that UnpackPit finds the task ranges and can
  // refuse a step this car does not have.
  if (car) car->vehicle.pitAction.SaveState(pit, now);
  RegionReader pr(in + VR_PIT_FORM, VR_PIT_FORM_BYTES);
  if (hasPit && !UnpackPit(pr, pit)) return false;
  // The damage is judged part by part as it is restored (a broken part comes back whole); a
  // record written before damage was saved holds zeros there and leaves the car as it is.
  static const uint8_t noDamage[VR_DAMAGE_BYTES] = {};
  const bool hasDamage = memcmp(in + VR_DAMAGE, noDamage, VR_DAMAGE_BYTES) != 0;
  DamageSnapshot damage;
  if (hasDamage && !damage.Read(in + VR_DAMAGE, VR_DAMAGE_BYTES)) return false;
  if (!UnpackLoosePieces(in + VR_LOOSE, nullptr)) return false;
  if (!car) return true;
  car->scoring.RestoreState(scoring, now);
  model.damage = car->vehicle.damage;  // the car's own description: read again with the car
  car->vehicle.RestoreState(model);
  if (hasDriver) car->RestoreState(driver);
  if (hasPit) car->vehicle.pitAction.RestoreState(pit, now);
  if (hasDamage) car->vehicle.graphics.RestoreDamage(damage);
  // After the damage: the pieces it shows off the car take their saved flight.
  UnpackLoosePieces(in + VR_LOOSE, car);
  return true;
}

// The weather's region: the keyframe count, the current keyframe's ambient and conditions, the
// six values of the present conditions, then per later keyframe its offset from now, ambient
// and conditions.
enum { WR_FIRST = 4, WR_CONDITIONS = 12, WR_TRIPLES = 36, WR_TRIPLE_ROOM = (SAVED_WEATHER_BYTES - WR_TRIPLES) / 12 };

void PackWeatherRegion(uint8_t out[SAVED_WEATHER_BYTES]) {
  RegionWriter w(out, SAVED_WEATHER_BYTES);
  // Without a current keyframe the first in the list stands in. With no keyframes at all the
  // region stays zero, and its count of 0 is what UnpackWeatherRegion reads as nothing saved.
  const WeatherKeyframe *first = weather.current ? weather.current : weather.keyframes;
  if (!first) return;
  const float now = float(frameClocks.gameClock);
  int triples = 0;
  w.Seek(WR_TRIPLES);
  // Later keyframes beyond the room are left out, so a long forecast comes back shortened at its
  // far end.
  for (const WeatherKeyframe *k = first->next; k && triples < WR_TRIPLE_ROOM; k = k->next, ++triples) {
    w.F32(k->time - now);
    w.F32(k->ambientTemperature);
    w.F32(k->conditions);
  }
  w.Seek(0);
  // The count includes the current keyframe: with three later ones it is 4, and nine floats follow
  // at WR_TRIPLES. That also keeps 0 free as the mark for an empty region.
  w.U8(uint8_t(triples + 1));
  w.Seek(WR_FIRST);
  w.F32(first->ambientTemperature);
  w.F32(first->conditions);
  const WeatherConditions &c = weather.conditions;
  for (float v : {c.cloudCover, c.rainIntensity, c.onPathWetness, c.offPathWetness, c.ambientTemperature,
                  c.trackTemperature})
    w.F32(v);
}

bool UnpackWeatherRegion(const uint8_t in[SAVED_WEATHER_BYTES], bool apply) {
  RegionReader r(in, SAVED_WEATHER_BYTES);
  const int count = r.U8();
  if (count == 0) return false;  // nothing was saved: the session keeps its own weather
  // The count comes from the file and sizes the read below; without this limit a larger one would
  // run past the local array.
  if (count - 1 > WR_TRIPLE_ROOM) return false;
  r.Seek(WR_FIRST);
  const float ambient = r.F32(), conditions = r.F32();
  WeatherConditions c;
  float *values[6] = {&c.cloudCover, &c.rainIntensity, &c.onPathWetness, &c.offPathWetness, &c.ambientTemperature,
                      &c.trackTemperature};
  bool finite = std::isfinite(ambient) && std::isfinite(conditions);
  for (float *v : values) {
    *v = r.F32();
    finite = finite && std::isfinite(*v);
  }
  float triples[3 * WR_TRIPLE_ROOM];
  r.Seek(WR_TRIPLES);
  for (int i = 0; i < 3 * (count - 1); ++i) {
    triples[i] = r.F32();
    finite = finite && std::isfinite(triples[i]);
  }
  if (!finite) return false;
  // The live weather changes here and nowhere earlier, after every value has been found finite.
  // The keyframe number passed on is count - 1, as the current one travels in the first two
  // arguments.
  if (apply) weather.RestoreFromSnapshot(ambient, conditions, triples, count - 1, c);
  return true;
}

// Wheel i starts at 132 + 96 * i, so wheel 1 is at 228. Fourteen floats and two flag bytes use 58
// of the 96 bytes, and the rest stays zero.
enum { HR_WHEELS = 132, HR_WHEEL_STRIDE = 96 };

void PackHighDetailRegion(const HDVehicleState &m, uint8_t out[SAVED_HD_BYTES]) {
  RegionWriter w(out, SAVED_HD_BYTES);
  w.F32(float(m.frontWingSetting));
  w.F32(float(m.rearWingSetting));
  w.F32(float(m.radiatorSetting));
  w.F32(float(m.diffuserBase));
  w.F32(float(m.engineLife));
  w.U8(m.ignition);
  // Up to the next fixed place at 72 there are 48 bytes. Six floats, two integers and a flag byte
  // take 33 of them, which leaves engineDamage room for three floats; a longer array would push
  // its neighbours over that mark.
  w.Seek(24);
  for (double d : m.engineDamage) w.F32(float(d));
  w.F32(float(m.clutchWear));
  w.F32(float(m.oilTemperature));
  w.F32(float(m.oilPressure));
  w.F32(float(m.waterTemperature));
  w.F32(float(m.secondGauge));
  w.F32(float(m.fuel));
  w.I32(m.frontCompound);
  w.I32(m.rearCompound);
  w.U8(m.onboardBrakeBias);
  w.Seek(72);
  w.I32(m.rearBrakeBiasIndex);
  w.F32(float(m.starterTiming[0]));
  w.F32(float(m.starterTiming[1]));
  w.U8(m.turnIn);
  w.Seek(88);
  w.I32(m.pitBoxState);
  w.U8(m.laneKeeping);
  w.U8(m.guidedSteering);
  w.U8(m.entryRecorded);
  w.Seek(HR_GEAR);
  w.I32(m.gear);
  for (int i = 0; i < HDW_COUNT; ++i) {
    const HDWheelState &s = m.wheels[i];
    w.Seek(HR_WHEELS + size_t(i) * HR_WHEEL_STRIDE);
    // The model works in doubles and the file holds floats, so a saved and restored car differs
    // slightly in its last digits.
    for (double d : {s.brakeTorque, s.brakeTorqueCapacity, s.brakeTemperature, s.innerTemperature, s.pressure, s.wear,
                     s.treadTemperature[0], s.treadTemperature[1], s.treadTemperature[2], s.springBase, s.damper,
                     s.dryLatGrip, s.dryLongGrip, s.coldPressure})
      w.F32(float(d));
    w.U8(s.failed);
    w.U8(s.detached);
  }
}

// `m` is filled before the verdict, so the caller has to pass a scratch model and hand it to the
// car on true, as Restore does. The compounds must be 0 to 63, with no -1 as in the plain model,
// and the gear -1 to 12.
bool UnpackHighDetailRegion(const uint8_t in[SAVED_HD_BYTES], HDVehicleState &m) {
  RegionReader r(in, SAVED_HD_BYTES);
  bool finite = true;
  auto f = [&]() {
    const float v = r.F32();
    finite = finite && std::isfinite(v);
    return double(v);
  };
  m.frontWingSetting = f();
  m.rearWingSetting = f();
  m.radiatorSetting = f();
  m.diffuserBase = f();
  m.engineLife = f();
  m.ignition = r.U8();
  r.Seek(24);
  for (double &d : m.engineDamage) d = f();
  m.clutchWear = f();
  m.oilTemperature = f();
  m.oilPressure = f();
  m.waterTemperature = f();
  m.secondGauge = f();
  m.fuel = f();
  m.frontCompound = r.I32();
  m.rearCompound = r.I32();
  m.onboardBrakeBias = r.U8();
  r.Seek(72);
  m.rearBrakeBiasIndex = r.I32();
  m.starterTiming[0] = f();
  m.starterTiming[1] = f();
  m.turnIn = r.U8();
  r.Seek(88);
  m.pitBoxState = r.I32();
  m.laneKeeping = r.U8();
  m.guidedSteering = r.U8();
  m.entryRecorded = r.U8();
  r.Seek(HR_GEAR);
  m.gear = r.I32();
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheelState &s = m.wheels[i];
    r.Seek(HR_WHEELS + size_t(i) * HR_WHEEL_STRIDE);
    for (double *d : {&s.brakeTorque, &s.brakeTorqueCapacity, &s.brakeTemperature, &s.innerTemperature, &s.pressure,
                      &s.wear, &s.treadTemperature[0], &s.treadTemperature[1], &s.treadTemperature[2], &s.springBase,
                      &s.damper, &s.dryLatGrip, &s.dryLongGrip, &s.coldPressure})
      *d = f();
    s.failed = r.U8();
    s.detached = r.U8();
  }
  return finite && m.gear >= -1 && m.gear <= 12 && m.frontCompound >= 0 && m.frontCompound < 64 &&
         m.rearCompound >= 0 && m.rearCompound < 64 && m.fuel >= 0.0;
}

// The snapshot is left as it is: the one manager is a global, zeroed before any constructor
// runs, and writing its 630 KB here would make them memory of every process, though only a
// session that saves or resumes a state ever uses them.
StateMan::StateMan()
    : pendingRestore(0),
      busy(0),
      restoreTimer(-1.0f),
      cleared(0),
      current(0),
      restoreDelay(5.0f),
      saveAt(-1.0f),
      saveDone(false),
      fastForward(false),
      fastForwardDone(false),
      resumePage(nullptr) {}

GRes StateMan::Setup() {
  TRACE(2, "Entered StateMan::Setup()");
  // The command line's word counts for the first session only.
  const bool asked = restoreAsked;
  restoreAsked = false;
  if (pendingRestore) {
    // On success ReadState has set the player file and the slots and leaves pendingRestore at 1
    // for Update. On failure the flag has to be cleared here, or Update would go on to restore a
    // refused state.
    const int result = ReadState(true);
    if (result != STATE_READ) {
      TRACE(1, "The saved session could not be resumed: %s", GetResultText(result));
      SafeFormat(resumeFailure, sizeof resumeFailure, "the saved session asked for (loadstate) could not be resumed%s%s",
                 refusal[0] ? ": " : "", refusal);
      pendingRestore = 0;
      // Asked for on the command line, a fresh session in its place would be a different one.
      if (asked) return 1;
    }
  }
  // A negative timer tells Update that the first of its two restore passes is still to come.
  restoreTimer = -1.0f;
  cleared = 0;
  restoreDelay = 5.0f;
  busy = 0;
  return 0;
}

// Every code other than the two named ones gives the last text, STATE_READ included, so the text
// alone does not tell success from failure.
const char *StateMan::GetResultText(int result) {
  if (result == STATE_VERSION_MISMATCH) return "Incompatible game versions.";
  if (result == STATE_MISSING) return "No Games Available";
  return "No join failure.";
}

// The version is compared for exact equality. That works because the saved number is a bit copy of
// the same game value, not the result of a calculation.
bool StateMan::HasValidState() const { return state.valid && state.version == game.saveStateVersion; }

// The time left in the phase when the state was saved: the phase end and the time of saving lie
// next to each other, so two reads in a row fetch both. An end of 3600 and a time of 2400 give
// 1200. It reads `state` as it stands and does not ask whether it is valid.
float StateMan::GetSavedTimeDifference() const {
  RegionReader r(state.steward, SAVED_STEWARD_BYTES);
  r.Seek(SR_PHASE_END);
  const float end = r.F32();
  return end - r.F32();
}

int StateMan::GetSavedPlayerRecordValue() const {
  // This may be asked of a state that was never checked, so the count is clamped before it is used
  // as an index.
  const int n = state.vehicleCount < 0 ? 0 : state.vehicleCount > SAVED_VEHICLE_RECORDS ? SAVED_VEHICLE_RECORDS
                                                                                          : state.vehicleCount;
  // Without a player's record the last car's position is given, and with no cars that of record 0.
  int record = n > 0 ? n - 1 : 0;
  for (int i = 0; i < n; ++i)
    if (state.vehicles[i][VR_CONTROL] == CONTROL_PLAYER) {
      record = i;
      break;
    }
  RegionReader r(state.vehicles[record], SAVED_VEHICLE_BYTES);
  r.Seek(VR_POSITION);
  return r.I32();
}

// The name depends on the present settings alone, so there is one save for each pairing of
// difficulty and mode, and a new one replaces the old. Type 2 in a race weekend gives
// "GameSIMWEEKEND.sve", and arcade mode gives "GameARCADE.sve" whatever the rest says.
void StateMan::GetFileName(char *out, size_t size) {
  char tag[32];
  if (playerFile.arcadeMode.value) {
    SafeCopy(tag, "ARCADE");
  } else {
    const int type = playerFile.difficultyType.value;
    const char *level = type == 0 ? "ARC" : type == 1 ? "PRO" : "SIM";
    SafeFormat(tag, sizeof tag, "%s%s", level, ModeTag(playerFile.settingsType.value));
  }
  SafeFormat(out, size, "Game%s.sve", tag);
}

bool StateMan::GetFilePath(char *out, size_t size) {
  char folder[1024], name[64];
  if (playerFile.GetProfileFolder(folder, sizeof folder) < 0) return false;
  GetFileName(name, sizeof name);
  // Nothing is put between the folder and "Save", so the profile folder has to end in its
  // separator.
  return SafeFormat(out, size, "%sSave/%s", folder, name);
}

// Files kept beside the save share its name: "GameSIMCHAMP.sve" with the suffix "Gar.sve" gives
// "GameSIMCHAMPGar.sve". GetFileName ends every name in ".sve", so the last dot belongs to the
// file name and never to a folder.
bool StateMan::GetSidePath(char *out, size_t size, const char *suffix) {
  char path[1100];
  if (!GetFilePath(path, sizeof path)) return false;
  char *dot = strrchr(path, '.');
  if (dot) *dot = 0;
  return SafeFormat(out, size, "%s%s", path, suffix);
}

bool StateMan::FileExists() {
  char path[1100];
  return GetFilePath(path, sizeof path) && Sys_FileExists(path);
}

int StateMan::ReadState(bool apply) {
  TRACE(2, "StateMan::ReadState()");
  char path[1100];
  // The old state is given up before anything can fail, so a failed read does not leave an earlier
  // session marked as valid.
  state.valid = 0;
  refusal[0] = 0;
  if (!GetFilePath(path, sizeof path)) return STATE_MISSING;
  DataFile file;
  if (!file.OpenRead(path, 0)) {
    // Something in the file's place that is not a file (a FIFO, a folder) is refused at once.
    if (file.failReason[0]) {
      SafeFormat(refusal, sizeof refusal, "%s", file.failReason);
      TRACE(1, "The saved session %s is refused: %s", path, refusal);
    }
    return STATE_MISSING;
  }
  // One byte more than an image is asked for, so a file that is too long shows as such instead of
  // passing as a complete image with its tail ignored.
  uint8_t *bytes = static_cast<uint8_t *>(malloc(SAVED_STATE_BYTES + 1));
  if (!bytes) return STATE_MISSING;
  int got = 0;
  // A single read may return less than was asked for, so the loop goes on until the buffer is
  // full, the file ends or a read fails. ReadFailed then tells a failure from the end of the file.
  while (got < SAVED_STATE_BYTES + 1) {
    const int n = file.Read(bytes + got, SAVED_STATE_BYTES + 1 - got);
    if (n <= 0) break;
    got += n;
  }
  const bool broken = file.ReadFailed();
  file.Close();
  int result = STATE_MISSING;
  if (broken) SafeFormat(refusal, sizeof refusal, "it cannot be read (%s)", file.failReason);
  else result = ReadStateBytes(bytes, size_t(got), apply);
  free(bytes);
  if (refusal[0]) TRACE(1, "The saved session %s is refused: %s", path, refusal);
  return result;
}

// A CRC-32 of the image with the checksum field itself counted as zeros: bytes 0 to 2019, four
// zeros, then 2024 to the end. The sum comes out the same before and after it is stored in the
// image, so Capture and ReadStateBytes can both use it.
uint32_t StateMan::ComputeChecksum(const SavedState &image) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&image);
  const size_t at = offsetof(SavedState, checksum);
  static const uint8_t kZero[sizeof image.checksum] = {};
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, bytes, uInt(at));
  crc = crc32(crc, kZero, uInt(sizeof kZero));
  crc = crc32(crc, bytes + at + sizeof kZero, uInt(SAVED_STATE_BYTES - at - sizeof kZero));
  return uint32_t(crc);
}

namespace {

// Why the car of a vehicle record could not be put back, or null when it can. With the game's
// cars loaded, the record's car must be one of them: a slot left with another car would race in
// its place.
const char *CarRefusal(const uint8_t rec[SAVED_VEHICLE_BYTES], bool needKnownCar) {
  const int control = int(int8_t(rec[VR_CONTROL]));
  if (control < CONTROL_NONE || control > CONTROL_GHOST) return "its control is none the game knows";
  char name[VR_NAME_BYTES + 1], file[VR_FILE_BYTES + 1];
  ReadFixedText(reinterpret_cast<const char *>(rec + VR_NAME), VR_NAME_BYTES, name, sizeof name);
  ReadFixedText(reinterpret_cast<const char *>(rec + VR_FILE), VR_FILE_BYTES, file, sizeof file);
  // Either the title or the file is enough to find the car again, so the record is refused when
  // both are empty.
  if (!name[0] && !file[0]) return "it names no car";
  if (!UnpackVehicleRecord(rec, nullptr)) return "its saved state cannot be read";
  // With no cars loaded there is nothing to compare with, and the record passes this test.
  if (needKnownCar && vehicleDatabase.count > 0) {
    const char *wanted = file[0] ? file : name;
    bool known = false;
    for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM && !known; ++i)
      known = CompareNoCase(vehicleDatabase.entries[i].path.Get(), wanted) == 0;
    if (!known) return "its car is not among the game's cars";
  }
  return nullptr;
}

}  // namespace

// Checks run from the cheap to the thorough: size, mark, version, checksum, car count, then each
// car. Any refusal leaves its reason in `refusal` and clears `valid`, and nothing outside `state`
// is touched until all of them pass. Without apply the state stays loaded for the getters while
// the game keeps its settings.
int StateMan::ReadStateBytes(const void *bytes, size_t size, bool apply) {
  refusal[0] = 0;
  state.valid = 0;
  if (!bytes || size < SAVED_STATE_BYTES) {
    SafeFormat(refusal, sizeof refusal, "it holds %zu of its %d bytes: it was cut short", bytes ? size : 0,
               int(SAVED_STATE_BYTES));
    return STATE_MISSING;
  }
  if (size > SAVED_STATE_BYTES) {
    SafeFormat(refusal, sizeof refusal, "it is longer than a save state (%d bytes)", int(SAVED_STATE_BYTES));
    return STATE_MISSING;
  }
  memcpy(&state, bytes, SAVED_STATE_BYTES);
  // The sum has to be taken before the lines below, which may change the last byte of a text and
  // so make a good file look damaged.
  const uint32_t computed = ComputeChecksum(state);
  // Every fixed text ends inside its field, whatever the file held.
  state.setupFile[SAVED_NAME_BYTES - 1] = 0;
  state.cameraName[SAVED_NAME_BYTES - 1] = 0;
  state.settings.trackFile[SAVED_NAME_BYTES - 1] = 0;
  state.settings.aiDatabaseFile[SAVED_NAME_BYTES - 1] = 0;
  state.settings.vehicleFile[SAVED_NAME_BYTES - 1] = 0;
  state.settings.gameDatabase[SAVED_NAME_BYTES - 1] = 0;
  if (!state.valid) {
    SafeFormat(refusal, sizeof refusal, "it is not marked as a valid save state");
    return STATE_MISSING;
  }
  // Tested before the checksum so that a file of another version gets its own result code instead
  // of being called damaged.
  if (state.version != game.saveStateVersion) {
    SafeFormat(refusal, sizeof refusal, "it was written by another version of the game (save-state version %g; this "
               "game reads %g)", double(state.version), double(game.saveStateVersion));
    state.valid = 0;
    return STATE_VERSION_MISMATCH;
  }
  // What the file holds is resumed only as it was written: one damaged byte would put a wrong
  // car, driver or race back.
  if (state.checksum != computed) {
    SafeFormat(refusal, sizeof refusal, "its content does not match its checksum: the file is damaged");
    state.valid = 0;
    return STATE_MISSING;
  }
  if (state.vehicleCount < 0 || state.vehicleCount > SAVED_VEHICLE_RECORDS) {
    SafeFormat(refusal, sizeof refusal, "it names %d cars; 0 to 16 can be resumed", int(state.vehicleCount));
    state.valid = 0;
    return STATE_MISSING;
  }
  // Every car of the race comes back, or the race does not: a slot that cannot be restored
  // would race with a car, a driver or a result that was never in it.
  for (int i = 0; i < state.vehicleCount; ++i) {
    if (const char *why = CarRefusal(state.vehicles[i], apply)) {
      char driver[VR_DRIVER_BYTES + 1];
      ReadFixedText(reinterpret_cast<const char *>(state.vehicles[i] + VR_DRIVER1), VR_DRIVER_BYTES, driver,
                    sizeof driver);
      SafeFormat(refusal, sizeof refusal, "car %d (driver \"%s\") cannot be restored: %s", i, driver, why);
      state.valid = 0;
      return STATE_MISSING;
    }
  }
  // A zero first byte means that no safety car was saved, which is no reason to refuse the race.
  if (state.extraVehicle[0] && !UnpackVehicleRecord(state.extraVehicle, nullptr)) {
    SafeFormat(refusal, sizeof refusal, "the safety car's record cannot be restored");
    state.valid = 0;
    return STATE_MISSING;
  }
  if (!apply) return STATE_READ;
  // The settings go first: RestoreSlots sets the number of opponents for the settings type that
  // this call puts in place.
  ApplySettings();
  RestoreSlots();
  if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP) {
    char saved[1100], career[1100];
    // The career kept beside the save replaces the live one, so the championship stands where it
    // did at the save. If the copy fails, the session is still resumed.
    if (GetSidePath(saved, sizeof saved, "Chp.sve") && playerFile.GetCareerPath(career, sizeof career) == 0 &&
        CopyFileWhole(saved, career)) {
      playerFile.LoadCareer();
    } else {
      TRACE(1, "The saved career could not be copied; the career stays as it was");
    }
  }
  // The file side is finished here. The flag hands the rest to Update, which restores the running
  // state of the session later.
  pendingRestore = 1;
  return STATE_READ;
}

void StateMan::ApplySettings() {
  const SavedSettings &s = state.settings;
  const int c = GAMETYPE_CURRENT;
  // Settings kept per game type go into the GAMETYPE_CURRENT entry, the same one Capture reads
  // them from.
  playerFile.trackFile.Set(s.trackFile);
  playerFile.aiDatabaseFile.Set(s.aiDatabaseFile);
  playerFile.vehicleFile.Set(s.vehicleFile);
  playerFile.reconnaissance[c].Set(s.reconnaissance);
  playerFile.gridWalkthrough[c].Set(s.gridWalkthrough);
  playerFile.startMode.Set(s.startMode);
  playerFile.fullCourseYellowRule[c].Set(s.fullCourseYellowRule);
  playerFile.flagRules[c].Set(s.flagRules);
  playerFile.weather[c].Set(s.weather);
  playerFile.timeScaledWeather[c].Set(s.timeScaledWeather);
  playerFile.damageMultiplier.Set(s.damageMultiplier);
  playerFile.raceSession.Set(s.raceSession);
  // The level first: it resets "Difficulty", which the block then sets.
  playerFile.SetDifficulty(s.difficultyLevel);
  playerFile.difficulty.Set(s.difficulty);
  playerFile.aiRealism.Set(StatemanFinite(s.aiRealism, playerFile.aiRealism.def));
  playerFile.aiDriverStrength.Set(s.aiDriverStrength);
  playerFile.settingsType.Set(s.settingsType);
  playerFile.raceLaps[c].Set(s.raceLaps);
  playerFile.raceTime[c].Set(s.raceTime);
  playerFile.raceLength[c].Set(StatemanFinite(s.raceLength, playerFile.raceLength[c].def));
  playerFile.enduranceRaceLength.Set(StatemanFinite(s.enduranceRaceLength, playerFile.enduranceRaceLength.def));
  // An empty name leaves the present game database selected.
  if (s.gameDatabase[0]) playerFile.SelectGameDatabase(s.gameDatabase);
  playerFile.fuelConsumptionMultiplier[c].Set(s.fuelConsumptionMultiplier);
  playerFile.tireWearMultiplier[c].Set(s.tireWearMultiplier);
  playerFile.gameClassFilterIndex.Set(uint32_t(s.classFilterIndex));
  trackDatabase.SelectByFile(s.trackFile);
  trackDatabase.ApplyToPlayerFile(&playerFile);
}

void StateMan::RestoreSlots() {
  const int n = state.vehicleCount;
  int used = 0;
  // Record i goes into slot i whatever slot it was saved from. Restore relies on that pairing when
  // it gives each car its running state.
  for (int i = 0; i < n && i < SAVED_VEHICLE_RECORDS; ++i) {
    const uint8_t *rec = state.vehicles[i];
    RegionReader r(rec, SAVED_VEHICLE_BYTES);
    char driver1[VR_DRIVER_BYTES], driver2[VR_DRIVER_BYTES], name[VR_NAME_BYTES], file[VR_FILE_BYTES];
    // The two driver names, the title and the file lie one behind the other in the record, so a
    // single Seek serves all four reads.
    r.Seek(VR_DRIVER1);
    r.Text(driver1, sizeof driver1, VR_DRIVER_BYTES);
    r.Text(driver2, sizeof driver2, VR_DRIVER_BYTES);
    r.Text(name, sizeof name, VR_NAME_BYTES);
    r.Text(file, sizeof file, VR_FILE_BYTES);
    const int garage = rec[VR_GARAGE];
    r.Seek(VR_WEIGHT);
    const float weight = StatemanFinite(r.F32(), 0.0f);
    const int control = int(int8_t(rec[VR_CONTROL]));
    Slot &slot = slots[i];
    slot.SetVehicleByName(file[0] ? file : name);
    SafeCopy(slot.vehicleFile, file);
    slot.SetDriverName(0, driver1, true);
    slot.SetDriverName(1, driver2, true);
    slot.SetIndex(i);
    slot.garage = garage == 255 ? -1 : garage;
    // The order of the records serves as a first position and grid place, 1 for record 0. The
    // saved scoring replaces it when Restore unpacks the record.
    slot.scoring.SetPosition(i + 1);
    slot.scoring.SaveGridPosition();
    // The saved weight comes back as it was: a car that never had a penalty (0) keeps none,
    // where the penalty setter would store its 0.1 kg mark.
    slot.vehicle.addedMass = weight >= 0.0f && weight <= 10000.0f ? weight : 0.0f;
    slot.vehicle.UpdateMass();
    slot.SetControl(control >= CONTROL_NONE && control <= CONTROL_GHOST ? control : CONTROL_AI);
    ++used;
  }
  dynMan.usedCount = used;
  dynMan.SortSlots();
  // The computer cars of the file: without a player record every car is an opponent (the
  // field would otherwise lose one).
  bool player = false;
  for (int i = 0; i < used; ++i) player = player || slots[i].GetControl() == CONTROL_PLAYER;
  // Sixteen cars with a player give 15 opponents, sixteen without one give 16, and an empty field
  // gives 0.
  const int opponents = used - (player ? 1 : 0) > 0 ? used - (player ? 1 : 0) : 0;
  // The number goes into the current entry and into that of the settings type. A type outside the
  // table falls back to entry 0, so the index stays inside the array.
  playerFile.opponents[GAMETYPE_CURRENT].Set(opponents);
  playerFile.opponents[playerFile.settingsType.value >= 0 && playerFile.settingsType.value < GAMETYPE_COUNT
                           ? playerFile.settingsType.value
                           : 0]
      .Set(opponents);
  dynMan.slotsPrepared = 1;
}

// Update calls this twice, so each step has to bear being repeated on a session that is already
// restored. A part that cannot be read is traced and passed over, and the rest goes on.
void StateMan::Restore() {
  if (!HasValidState()) return;
  if (state.sessionKind != game.sessionKind) game.SetSessionKind(state.sessionKind);
  vidMan.SetSessionVisibility();  // the scene shows what the restored session kind shows
  game.SetSessionPhase(state.sessionPhase);
  // Offset 140 is the Game's own lifecycle phase at saving: the Game keeps its own.
  if (!UnpackStewardRegion(state.steward, true)) TRACE(1, "The saved race control could not be restored");
  if (!UnpackSafetyCarRegion(state.safetyCar, true)) TRACE(1, "The saved safety car could not be restored");
  UnpackWeatherRegion(state.weather, true);
  const int n = state.vehicleCount < SAVED_VEHICLE_RECORDS ? state.vehicleCount : SAVED_VEHICLE_RECORDS;
  for (int i = 0; i < n && i < dynMan.usedCount; ++i) {
    RegionReader r(state.vehicles[i], SAVED_VEHICLE_BYTES);
    r.Seek(VR_SLOT);
    const int slot = r.I32();
    // The saved slot number is a plausibility test here and not the target: the car belongs in
    // slot i, where RestoreSlots put it.
    Slot *car = slot >= 0 && slot < FIELD_SLOT_COUNT ? &slots[i] : nullptr;
    if (car && !UnpackVehicleRecord(state.vehicles[i], car))
      TRACE(1, "The saved state of car %d could not be restored", i);
  }
  // Cars resumed in a running session drive on: the start that would release them is over.
  if (state.sessionPhase >= SPHASE_GREEN && state.sessionPhase < SPHASE_OVER)
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
      if (dynMan.order[i] && dynMan.order[i]->GetControl() == CONTROL_AI &&
          dynMan.order[i]->scoring.finishStatus == FINISH_RUNNING)
        dynMan.order[i]->StartDriving();
  // The extra slot (the safety car) from its own record.
  if (dynMan.safetyCarCount > 0 && !UnpackVehicleRecord(state.extraVehicle, &slots[SAFETY_CAR_SLOT]))
    TRACE(1, "The saved state of the safety car's slot could not be restored");
  // The cameras: the car in view, the camera by its name, then the mode.
  if (camMan.currentSet) {
    if (state.cameraFocus >= 0 && state.cameraFocus < FIELD_SLOT_COUNT) camMan.SetFocusVehicle(state.cameraFocus);
    if (state.cameraName[0]) camMan.SelectCameraByName(state.cameraName, true);
    if (state.cameraMode >= 0 && state.cameraMode <= CAMMODE_RIGHT_OF_PITS) camMan.SetCameraMode(state.cameraMode, true);
    camMan.ResetCurrentCamera();
  }
  if (dynMan.playerSlot) {
    dynMan.playerSlot->SetControl(state.playerComputerDriven ? CONTROL_AI : CONTROL_PLAYER);
    HDVehicleState model;
    // The region is unpacked into a local model, so one that is refused does not reach the
    // player's car.
    if (hdVehicle.IsBuilt() && UnpackHighDetailRegion(state.highDetail, model)) hdVehicle.RestoreState(model);
  }
}

void StateMan::RestoreGarageSetup() {
  char saved[1100];
  // Nothing is copied when the player had no setup file or none was kept beside the save.
  // Otherwise the kept copy overwrites the setup at its old path, so later changes to that file
  // are lost.
  if (!state.setupFile[0] || !GetSidePath(saved, sizeof saved, "Gar.sve") || !Sys_FileExists(saved)) return;
  char target[1100];
  SafeCopy(target, state.setupFile);
  // A path with ".." anywhere in it is not written, even if the dots are just part of a name such
  // as "a..b".
  if (target[0] && !strstr(target, "..")) CopyFileWhole(saved, target);
}

namespace {

// The local player's car; null in a session without one (the player's slot then holds a
// computer car, which neither decides the resume page nor pauses the resumed session).
const Slot *LocalPlayer() { return dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr; }

}  // namespace

void StateMan::Update() {
  if (!busy && pendingRestore) {
    // Recording stays paused from the first pending frame until the second pass is done, so the
    // jumps of the restore do not enter the replay.
    replay.SetRecordingPaused(true);
    const double now = frameClocks.gameClock;
    // First pass. The setup file goes back to its place before the cars are restored, and the
    // timer takes the present clock to start the wait for the second pass.
    if (restoreTimer < 0.0f) {
      RestoreGarageSetup();
      restoreTimer = float(now);
      Restore();
      const Slot *player = LocalPlayer();
      const bool running = player && player->scoring.finishStatus == FINISH_RUNNING && !state.sessionOver;
      resumePage = nullptr;
      // A player who is out of the race, a finished session or a session without a local player
      // gets a page to look at instead of the car. A race past its green gets the post-race
      // monitor, anything else the single monitor.
      if (!running) {
        game.SetPaused(false);
        const bool pastStart = state.sessionKind == SESSION_RACE && state.sessionPhase >= SPHASE_GREEN;
        resumePage = pastStart ? (playerFile.enduranceEvent.value ? "ENDURANCE POST RACE MONITOR" : "POST RACE MONITOR")
                               : "MONITOR_SINGLE";
        TRACE(2, "Resumed session shows %s", resumePage);
      }
      const bool music = playerFile.arcadeMode.value ? playerFile.musicOnTrackArcade.value : playerFile.musicOnTrackSim.value;
      if (!music) sound.FadeMusicOut(2.0f);
    } else if (now > double(restoreTimer)) {
      pendingRestore = 0;
      restoreTimer = -1.0f;
      Restore();
      const Slot *player = LocalPlayer();
      // A player still in the race finds the session paused and can go on when ready.
      if (player && !state.sessionOver && player->scoring.finishStatus == FINISH_RUNNING) game.SetPaused(true);
      else if (player && state.sessionOver && state.sessionPhase == 2) game.SetPaused(true);
      replay.SetRecordingPaused(false);
    }
  }
  RunCommandWords();
}

void StateMan::Capture(SavedState &out) const {
  // The checksum covers the padding between the members as well, and the caller's memory comes
  // straight from malloc, so every byte needs a known value. The zeros also mark the regions that
  // stay empty as not saved.
  memset(&out, 0, sizeof out);
  out.version = game.saveStateVersion;
  out.valid = 1;
  SafeCopy(out.setupFile, dynMan.playerSlot ? dynMan.playerSlot->setupFile : "");
  out.gameFlag = 0;
  out.timeOfDay = steward.GetTimeOfDay();
  // A fixed value and not the live phase; Restore does not read it back.
  out.gamePhase = SAVED_GAME_PHASE;
  out.sessionKind = game.sessionKind;
  out.sessionPhase = game.sessionPhase;
  out.sessionOver = game.sessionPhase == SPHASE_OVER ? 1 : 0;
  SavedSettings &s = out.settings;
  const int c = GAMETYPE_CURRENT;
  SafeCopy(s.trackFile, playerFile.trackFile.Get());
  SafeCopy(s.aiDatabaseFile, playerFile.aiDatabaseFile.Get());
  SafeCopy(s.vehicleFile, playerFile.vehicleFile.Get());
  s.reconnaissance = playerFile.reconnaissance[c].value;
  s.gridWalkthrough = playerFile.gridWalkthrough[c].value;
  s.startMode = playerFile.startMode.value;
  s.fullCourseYellowRule = playerFile.fullCourseYellowRule[c].value;
  s.flagRules = playerFile.flagRules[c].value;
  s.weather = playerFile.weather[c].value;
  s.timeScaledWeather = playerFile.timeScaledWeather[c].value;
  s.damageMultiplier = playerFile.damageMultiplier.value;
  s.raceSession = playerFile.raceSession.value;
  s.difficulty = playerFile.difficulty.value;
  s.aiRealism = playerFile.aiRealism.value;
  s.aiDriverStrength = playerFile.aiDriverStrength.value;
  s.settingsType = playerFile.settingsType.value;
  s.difficultyLevel = playerFile.difficultyType.value;
  s.raceLaps = playerFile.raceLaps[c].value;
  s.raceTime = playerFile.raceTime[c].value;
  s.raceLength = playerFile.raceLength[c].value;
  s.enduranceRaceLength = playerFile.enduranceRaceLength.value;
  SafeCopy(s.gameDatabase, playerFile.gdb.Get());
  s.fuelConsumptionMultiplier = playerFile.fuelConsumptionMultiplier[c].value;
  s.tireWearMultiplier = playerFile.tireWearMultiplier[c].value;
  s.classFilterIndex = int32_t(playerFile.gameClassFilterIndex.value);
  PackStewardRegion(out.steward);
  int n = 0;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i]) ++n;
  // The records go in slot order, whatever order the list holds them in.
  for (int slot = 0, k = 0; slot < FIELD_SLOT_COUNT && k < n; ++slot) {
    // The order list is searched once for each slot, so `k` counts the cars found while `slot`
    // runs on. Cars in slots 0, 3 and 5 become records 0, 1 and 2.
    bool used = false;
    for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) used = used || dynMan.order[i] == &slots[slot];
    if (used) PackVehicleRecord(slots[slot], out.vehicles[k++]);
  }
  out.vehicleCount = n;
  if (dynMan.safetyCarCount > 0) PackVehicleRecord(slots[SAFETY_CAR_SLOT], out.extraVehicle);
  const Slot *player = dynMan.playerSlot;
  out.playerComputerDriven = player && player->GetControl() == CONTROL_AI ? 1 : 0;
  out.cameraFocus = dynMan.viewSlot ? dynMan.viewSlot->slotIndex : -1;
  out.cameraMode = camMan.currentSet ? camMan.GetCameraMode() : camMan.mode;
  if (const BaseCam *camera = camMan.currentSet ? camMan.GetActiveCamera() : nullptr)
    SafeCopy(out.cameraName, camera->Name());
  PackSafetyCarRegion(out.safetyCar);
  PackWeatherRegion(out.weather);
  // The high-detail model is saved when the player is driving. With the computer at the wheel the
  // region keeps its zeros.
  if (player && player->GetControl() == CONTROL_PLAYER && hdVehicle.IsBuilt()) {
    HDVehicleState model;
    hdVehicle.SaveState(model);
    PackHighDetailRegion(model, out.highDetail);
  }
  // This has to stay the last assignment: a field changed after it would make the file fail its
  // own check on reading.
  out.checksum = ComputeChecksum(out);
}

int StateMan::WriteStateTo(const char *path) {
  // The image is well over 600 KB, too much for the stack, so it is taken from the heap and freed
  // on both ways out.
  SavedState *snapshot = static_cast<SavedState *>(malloc(sizeof(SavedState)));
  if (!snapshot) {
    SafeCopy(writeFailure, "no memory for the snapshot");
    return 1;
  }
  Capture(*snapshot);
  char folder[1100];
  SafeCopy(folder, path);
  StripFileName(folder);
  // The result of creating the folder is not looked at, because a missing folder shows up as a
  // failed write just below, with its reason.
  if (folder[0] && !Sys_FolderExists(folder)) CreateDirectoryPath(folder);
  // The file is the snapshot's image and nothing else: no data-file header in front of it.
  char why[160] = {};
  char escaped[1100];
  const bool ok = EscapePathName(path, escaped, sizeof escaped) &&
                  Sys_ReplaceFile(escaped, snapshot, SAVED_STATE_BYTES, SYS_REPLACE_PRIVATE | SYS_REPLACE_STAY_IN_FOLDER,
                                  why, sizeof why);
  SafeCopy(writeFailure, ok ? "" : why[0] ? why : "a write failed");
  if (!ok) {
    TRACE(1, "The save state %s was not written: %s", path, writeFailure);
    free(snapshot);
    return 1;
  }
  free(snapshot);
  return 0;
}

int StateMan::WriteState() {
  char path[1100];
  if (!GetFilePath(path, sizeof path)) {
    SafeCopy(writeFailure, "the profile's folder is too long for its name");
    TRACE(1, "The save state has no file name: the profile's folder is too long");
    return 1;
  }
  // The state itself decides the result. The copies of the setup and the career that follow are
  // extras, and a failure there is traced while the save still counts as written.
  if (WriteStateTo(path)) return 1;
  char side[1100];
  const char *setup = dynMan.playerSlot ? dynMan.playerSlot->setupFile : "";
  if (setup && setup[0] && Sys_FileExists(setup) && GetSidePath(side, sizeof side, "Gar.sve") &&
      !CopyFileWhole(setup, side))
    TRACE(1, "The setup %s could not be kept beside the save state as %s", setup, side);
  char career[1100];
  if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP && playerFile.GetCareerPath(career, sizeof career) == 0 &&
      Sys_FileExists(career) && GetSidePath(side, sizeof side, "Chp.sve") && !CopyFileWhole(career, side))
    TRACE(1, "The career %s could not be kept beside the save state as %s", career, side);
  TRACE(2, "Save state written: %s", path);
  return 0;
}

void StateMan::FastForward() {
  // Set before the simulation starts, so FastForwardAtGreen does not start another one.
  fastForwardDone = true;
  // FLT_MAX stands for a phase without a start or end. A start of 100 and an end of 3700 give a
  // length of 3600; without an end the length is FLT_MAX and the simulator gets no time limit from
  // here.
  const float start = steward.phaseStart < FLT_MAX ? steward.phaseStart : float(frameClocks.gameClock);
  const float length = steward.phaseEnd < FLT_MAX ? steward.phaseEnd - start : FLT_MAX;
  // With a seed the fast-forward repeats exactly, however many frames the start took.
  if (randomSource.seeded) {
    // Seed and position go back together, so the random numbers drawn from here on do not depend
    // on how many were used before the green.
    CSrand(randomSource.seed);
    randomSource.position = 0;
  }
  SessionSimulator simulator;
  // Asked for in the frame that gave the green: the simulated session starts at the green
  // itself, not at this frame's time past it, which follows the wall clock.
  const double now = frameClocks.gameClock, green = steward.phaseStart;
  // With the green at 100.00, the clock at 100.02 and a frame of 0.033 s the simulation starts at
  // 100.00. If the green is more than one frame back, the simulator keeps its own start time.
  if (steward.phaseStart < FLT_MAX && green <= now && now - green <= frameClocks.gameFrameTime)
    simulator.startTime = green;
  bool flag = false;
  // The session ends after at most this many steps whatever the cars do: a week of 45 s steps.
  for (int i = 0; i < 20000 && simulator.Step(&flag, length); ++i) {
  }
  TRACE(2, "Fast-forward: reference lap time %.3f, session over at %.1f s", double(simulator.referenceLapTime),
        frameClocks.gameClock);
  options.RequestEnd();
}

// Waits for the green and does nothing once the session is over, so a fast-forward asked for on
// the command line can be polled on every update and runs once.
void StateMan::FastForwardAtGreen() {
  if (fastForward && !fastForwardDone && game.sessionPhase >= SPHASE_GREEN && game.sessionPhase < SPHASE_OVER)
    FastForward();
}

void StateMan::RunCommandWords() {
  FastForwardAtGreen();
  // A negative saveAt means that no save was asked for. The fast-forward above comes first, so a
  // save time that the simulation has passed is met in this same call.
  if (saveAt >= 0.0f && !saveDone && frameClocks.gameClock >= double(saveAt)) {
    // Set before the write, so a save that fails is reported once and not tried again on each
    // update.
    saveDone = true;
    if (WriteState() != 0)
      game.FailRun("the save state asked for (savestate=%g) was not written: %s", double(saveAt), writeFailure);
  }
}

void ParseStateWords(const char *commandLine) {
  if (!commandLine) return;
  // Whole words only: "loadstate" must not match inside another word.
  auto word = [&](const char *w) {
    // A hit has to stand between blanks, tabs or the ends of the line. The search moves on by one
    // character after a miss, so "xloadstate loadstate" is still found at its second place.
    const size_t n = strlen(w);
    for (const char *at = strstr(commandLine, w); at; at = strstr(at + 1, w)) {
      const bool startOk = at == commandLine || at[-1] == ' ' || at[-1] == '\t';
      const char end = at[n];
      if (startOk && (end == 0 || end == ' ' || end == '\t')) return true;
    }
    return false;
  };
  if (const char *at = strstr(commandLine, "savestate=")) {
    double t = 0.0;
    char extra;
    // The extra character shows what follows the number: "savestate=90" gives 1 result and passes,
    // "savestate=90 x" gives 2 with a blank and passes, "savestate=90s" gives 2 with an "s" and is
    // refused, as is a missing number.
    const int got = sscanf(at, "savestate=%lf%c", &t, &extra);
    // The comparisons also refuse a NaN, which sscanf can read, because both of them are false for
    // it.
    if ((got == 1 || (got == 2 && (extra == ' ' || extra == '\t'))) && t >= 0.0 && t < 1.0e9) {
      stateMan.saveAt = float(t);
      stateMan.saveDone = false;
    } else {
      TRACE(1, "savestate= refused: the time must be a number of seconds from 0");
    }
  }
  // Nothing is read here: the flags wait for Setup, where restoreAsked makes a failed resume end
  // the setup instead of starting a fresh session.
  if (word("loadstate")) {
    stateMan.pendingRestore = 1;
    stateMan.restoreAsked = true;
  }
  if (word("fastforward")) {
    stateMan.fastForward = true;
    stateMan.fastForwardDone = false;
  }
}

}  // namespace ktrn
