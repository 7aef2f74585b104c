// Save-state files: reading them strictly, their names, the settings they carry and the regions
// of race control and of each car.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/str.h"
#include "tests/scratch_test.h"
#include "tests/app/presentation/small_body.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "race/driver.h"
#include "race/pitaction.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// Checks the snapshot reader and the packing and unpacking of its regions on images built in
// memory. For the reader, a test edits the raw bytes through State(), then Read() stamps the
// checksum and hands them to stateMan, while ReadAsItIs() hands them over with whatever checksum
// they hold. The region tests fill a global object, pack it, change both the object and
// frameClocks.gameClock, unpack, and compare values and shifted times. They work on process-wide
// objects such as slots, steward and weather, which is why many end by resetting the clock and a
// car's control.
class SaveStateTest : public ::testing::Test {
protected:
  // Builds a small image that the reader accepts: the current version, the valid flag and two
  // cars, with everything else zero. Each car needs its file name, because a snapshot holding a
  // car with neither name nor file is refused.
  void SetUp() override {
    game.saveStateVersion = kSaveStateVersion;
    image.assign(SAVED_STATE_BYTES + 1, 0);  // one byte more for a file longer than a snapshot
    SavedState &s = State();
    s.version = kSaveStateVersion;
    s.valid = 1;
    s.vehicleCount = 2;
    for (int i = 0; i < 2; ++i) SafeCopy(reinterpret_cast<char *>(s.vehicles[i] + VR_FILE), "Vehicles\\Car.car", VR_FILE_BYTES);
  }
  // stateMan is global and keeps the last snapshot it read, so it is emptied here; otherwise the
  // next test could see a valid state that it never read.
  void TearDown() override {
    stateMan.state = SavedState{};
    game.saveStateVersion = 0.0f;
  }
  // A view of the image's bytes and not a copy, so a write through it changes what the next read
  // receives. The address is taken anew on each call, which keeps it right after image has been
  // assigned.
  SavedState &State() { return *reinterpret_cast<SavedState *>(image.data()); }
  // The image as the writer leaves it (its checksum made to match), then read.
  int Read(size_t size) {
    // Has to follow the last edit, since a later change would make the read fail on the checksum
    // instead of on the point under test. It is stamped whatever the size, so in the short and
    // long file cases the length alone is wrong.
    State().checksum = StateMan::ComputeChecksum(State());
    return ReadAsItIs(size);
  }
  // The career test passes true as the last argument and then looks for the replaced career and
  // pendingRestore; the tests of this fixture look at the snapshot itself.
  int ReadAsItIs(size_t size) { return stateMan.ReadStateBytes(image.data(), size, false); }
  std::vector<uint8_t> image;
};

TEST_F(SaveStateTest, ReadingIsStrict) {
  EXPECT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);
  EXPECT_TRUE(stateMan.HasValidState());
  EXPECT_EQ(stateMan.GetSavedVehicleCount(), 2);

  // A row sets three header fields and the size given to the reader; the rest of the image stays
  // good. The row with valid 0 and version 1.01 expects STATE_MISSING, which fixes the order of
  // the checks: the valid flag outweighs the version. A car count of 0 is a readable snapshot,
  // while -1 and 17 are refused.
  struct Case {
    const char *what;
    float version;
    uint8_t valid;
    int32_t vehicles;
    size_t size;
    int want;
  } cases[] = {
      {"short file", kSaveStateVersion, 1, 2, SAVED_STATE_BYTES - 1, STATE_MISSING},
      {"longer file", kSaveStateVersion, 1, 2, SAVED_STATE_BYTES + 1, STATE_MISSING},
      {"empty file", kSaveStateVersion, 1, 2, 0, STATE_MISSING},
      {"not marked valid", kSaveStateVersion, 0, 2, SAVED_STATE_BYTES, STATE_MISSING},
      {"not valid, other version", 1.01f, 0, 2, SAVED_STATE_BYTES, STATE_MISSING},
      {"other version", 1.01f, 1, 2, SAVED_STATE_BYTES, STATE_VERSION_MISMATCH},
      {"a file of the version before checksums", 1.0f, 1, 2, SAVED_STATE_BYTES, STATE_VERSION_MISMATCH},
      {"17 cars", kSaveStateVersion, 1, 17, SAVED_STATE_BYTES, STATE_MISSING},
      {"negative car count", kSaveStateVersion, 1, -1, SAVED_STATE_BYTES, STATE_MISSING},
      {"no cars", kSaveStateVersion, 1, 0, SAVED_STATE_BYTES, STATE_READ},
  };
  for (const Case &c : cases) {
    // Puts a valid state in stateMan before each row. Without it, HasValidState() might be false
    // from the row before, and the check below would not show that a refused read drops the
    // earlier snapshot.
    ASSERT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);  // a good snapshot first
    State().version = c.version;
    State().valid = c.valid;
    State().vehicleCount = c.vehicles;
    EXPECT_EQ(Read(c.size), c.want) << c.what;
    if (c.want != STATE_READ) {
      EXPECT_FALSE(stateMan.HasValidState()) << c.what;
      EXPECT_STRNE(stateMan.refusal, "") << c.what << ": the reason is kept for the line that refuses it";
      // Makes the image good again for the read that opens the next round. A row that reads skips
      // this, which works because the one such row is the last and its count of 0 is itself
      // accepted.
      State().version = kSaveStateVersion, State().valid = 1, State().vehicleCount = 2;
    }
  }
  EXPECT_STREQ(StateMan::GetResultText(STATE_VERSION_MISMATCH), "Incompatible game versions.");
  EXPECT_STREQ(StateMan::GetResultText(STATE_MISSING), "No Games Available");
  EXPECT_STREQ(StateMan::GetResultText(STATE_READ), "No join failure.");
}

// A save whose content is not the content written, or that holds a car which cannot come back,
// is refused whole with its reason, as a cut one is: never resumed with other cars.
TEST_F(SaveStateTest, DamagedContentAndUnrestorableCarsAreRefused) {
  // Fills both records from slots with named drivers, so that a refusal can quote the driver. The
  // control is CONTROL_AI just while the record is packed: the record then holds a driven car, and
  // the slot goes back to CONTROL_NONE.
  for (int i = 0; i < 2; ++i) {
    Slot &car = slots[i];
    car.vehicle.control = CONTROL_AI;
    car.slotIndex = i;
    SafeCopy(car.drivers[0].name, i == 0 ? "First Driver" : "Second Driver");
    SafeCopy(car.vehicleFile, "Vehicles\\Car.car");
    PackVehicleRecord(car, State().vehicles[i]);
    car.vehicle.control = CONTROL_NONE;
  }
  ASSERT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);
  // Taken after Read() has stamped the checksum, so this copy is sealed and can be read by
  // ReadAsItIs() without further work.
  const std::vector<uint8_t> good = image;
  // With seal false the old checksum stays and gives the damage away. With seal true the checksum
  // agrees with the damaged bytes, so the refusal has to come from examining the car's record. The
  // row that names no car clears name and file in one memset, which relies on the file field
  // following the name field directly.
  struct Case {
    const char *what;
    void (*damage)(SavedState &s);
    bool seal;  // the checksum is made to match the damaged content
    const char *reason;
  } cases[] = {
      {"4 KB zeroed inside a car's record",
       [](SavedState &s) { memset(s.vehicles[1] + 2048, 0, 4096); }, false, "does not match its checksum"},
      {"one byte flipped in the middle",
       [](SavedState &s) { reinterpret_cast<uint8_t *>(&s)[SAVED_STATE_BYTES / 2] ^= 0x10; }, false,
       "does not match its checksum"},
      {"the checksum itself changed", [](SavedState &s) { s.checksum ^= 1; }, false, "does not match its checksum"},
      {"a car naming no car", [](SavedState &s) { memset(s.vehicles[1] + VR_NAME, 0, VR_NAME_BYTES + VR_FILE_BYTES); },
       true, "car 1 (driver \"Second Driver\") cannot be restored: it names no car"},
      {"a car whose state cannot be read",
       [](SavedState &s) { memset(s.vehicles[0] + VR_SCORING, 0xFF, 64); }, true,
       "car 0 (driver \"First Driver\") cannot be restored: its saved state cannot be read"},
      {"a car with a control no driver has", [](SavedState &s) { s.vehicles[0][VR_CONTROL] = 9; }, true,
       "car 0 (driver \"First Driver\") cannot be restored"},
  };
  for (const Case &c : cases) {
    // Each row starts from the sealed copy, so one row's damage does not carry over into the next.
    image = good;
    c.damage(State());
    EXPECT_EQ(c.seal ? Read(SAVED_STATE_BYTES) : ReadAsItIs(SAVED_STATE_BYTES), STATE_MISSING) << c.what;
    EXPECT_FALSE(stateMan.HasValidState()) << c.what;
    // Looks for the reason inside the refusal text instead of comparing the whole, so wording
    // around it may change without breaking the test.
    EXPECT_NE(std::string(stateMan.refusal).find(c.reason), std::string::npos) << c.what << ": " << stateMan.refusal;
  }
  // Reads the untouched copy after all the refusals, showing that the rows failed because of their
  // damage and that a refused read does not hinder a later good one.
  image = good;
  EXPECT_EQ(ReadAsItIs(SAVED_STATE_BYTES), STATE_READ) << "the undamaged file still reads";
  EXPECT_STREQ(stateMan.refusal, "");
}

TEST_F(SaveStateTest, FullTextFieldsAreReadTerminated) {
  // Fills the fields to their last byte, leaving no terminating zero. If the reader did not end
  // them itself, strlen below would run on into the neighbouring fields; it gives up the last
  // character, so 127 letters remain.
  memset(State().settings.trackFile, 'T', sizeof State().settings.trackFile);
  memset(State().settings.gameDatabase, 'G', sizeof State().settings.gameDatabase);
  memset(State().cameraName, 'C', sizeof State().cameraName);
  // One memset covers four adjoining text fields, so a read that runs past the first driver's name
  // meets more letters and not a zero that would hide the mistake.
  memset(State().vehicles[0] + VR_DRIVER1, 'D', VR_DRIVER_BYTES + VR_DRIVER_BYTES + VR_NAME_BYTES + VR_FILE_BYTES);
  ASSERT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);
  EXPECT_EQ(strlen(stateMan.GetSavedTrackFile()), 127u);
  EXPECT_EQ(strlen(stateMan.GetSavedGameDatabase()), 127u);
  EXPECT_EQ(strlen(stateMan.state.cameraName), 127u);
  char name[VR_DRIVER_BYTES];
  // The output buffer is as large as the field, and one place in it goes to the zero, hence one
  // letter fewer than VR_DRIVER_BYTES.
  ReadFixedText(reinterpret_cast<const char *>(stateMan.state.vehicles[0] + VR_DRIVER1), VR_DRIVER_BYTES, name,
                sizeof name);
  EXPECT_EQ(strlen(name), size_t(VR_DRIVER_BYTES - 1));
}

TEST_F(SaveStateTest, AccessorsReadTheirOffsets) {
  // The time difference is the phase's end less the time of saving: 900 - 250 = 650.
  float end = 900.0f, now = 250.0f;
  memcpy(State().steward + SR_PHASE_END, &end, 4);
  memcpy(State().steward + SR_NOW, &now, 4);
  // The positions differ so that the result tells which record was used: 5 comes from record 0 and
  // 3 from record 1.
  const int32_t positions[2] = {5, 3};
  for (int i = 0; i < 2; ++i) memcpy(State().vehicles[i] + VR_POSITION, &positions[i], 4);
  State().vehicles[0][VR_CONTROL] = CONTROL_AI;
  State().vehicles[1][VR_CONTROL] = CONTROL_AI;
  ASSERT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);
  EXPECT_FLOAT_EQ(stateMan.GetSavedTimeDifference(), 650.0f);
  EXPECT_EQ(stateMan.GetSavedPlayerRecordValue(), 3) << "no player: the last record";
  // Makes record 0 the player's. The answer turns from 3 to 5, so a player's record is preferred
  // to the last one wherever it stands.
  State().vehicles[0][VR_CONTROL] = CONTROL_PLAYER;
  ASSERT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);
  EXPECT_EQ(stateMan.GetSavedPlayerRecordValue(), 5);
}

TEST(SaveStateNames, TagsByDifficultyAndMode) {
  // The rows fix the order of the choices. Arcade mode gives ARCADE whatever the type and mode
  // are. Otherwise type 2, 1 or 0 gives SIM, PRO or ARC, and the mode's tag follows: type 1 with
  // practice makes PRO + PRACT. The endurance flag turns WEEKEND into 24H, and driving school adds
  // no tag.
  struct Case {
    int arcade, difficultyType, mode, endurance;
    const char *want;
  } cases[] = {
      {0, 2, GAMETYPE_RACEWEEKEND, 1, "GameSIM24H.sve"},
      {0, 2, GAMETYPE_RACEWEEKEND, 0, "GameSIMWEEKEND.sve"},
      {0, 2, GAMETYPE_QUICKRACE, 0, "GameSIMQUICK.sve"},
      {1, 2, GAMETYPE_CHAMPIONSHIP, 0, "GameARCADE.sve"},
      {1, 1, GAMETYPE_PRACTICE, 0, "GameARCADE.sve"},
      {0, 1, GAMETYPE_PRACTICE, 0, "GamePROPRACT.sve"},
      {0, 0, GAMETYPE_TIMETRIAL, 0, "GameARCTIMET.sve"},
      {0, 2, GAMETYPE_DRIVINGSCHOOL, 0, "GameSIM.sve"},
  };
  // This is a plain TEST without a fixture, so it puts the shared profile back by hand. The loop
  // uses EXPECT and not ASSERT, so a failing row does not return early and skip the restoring
  // lines.
  const uint8_t arcade = playerFile.arcadeMode.value, endurance = playerFile.enduranceEvent.value;
  const int32_t type = playerFile.difficultyType.value, mode = playerFile.settingsType.value;
  for (const Case &c : cases) {
    playerFile.arcadeMode.value = uint8_t(c.arcade);
    playerFile.difficultyType.value = c.difficultyType;
    playerFile.settingsType.value = c.mode;
    playerFile.enduranceEvent.value = uint8_t(c.endurance);
    char name[64];
    StateMan::GetFileName(name, sizeof name);
    EXPECT_STREQ(name, c.want);
  }
  playerFile.arcadeMode.value = arcade;
  playerFile.difficultyType.value = type;
  playerFile.settingsType.value = mode;
  playerFile.enduranceEvent.value = endurance;
}

TEST_F(SaveStateTest, SettingsAreClampedIntoTheProfile) {
  // 5000 lies above the damage range and 10 below the strength range, so each should end at its
  // limit, while the 7 laps are within range and pass unchanged into the GAMETYPE_CURRENT entry.
  SavedSettings &s = State().settings;
  s.damageMultiplier = 5000;
  s.aiDriverStrength = 10;
  s.difficulty = 3;
  s.raceLaps = 7;
  s.aiRealism = 0.5f;
  ASSERT_EQ(Read(SAVED_STATE_BYTES), STATE_READ);
  // Takes no argument: it works from the snapshot that the read above has just stored in stateMan,
  // so that read has to succeed first.
  stateMan.ApplySettings();
  EXPECT_EQ(playerFile.damageMultiplier.value, playerFile.damageMultiplier.max);
  EXPECT_EQ(playerFile.aiDriverStrength.value, playerFile.aiDriverStrength.min);
  EXPECT_EQ(playerFile.difficulty.value, 3) << "the level does not undo the block's difficulty";
  EXPECT_EQ(playerFile.raceLaps[GAMETYPE_CURRENT].value, 7);
}

// Race control's region carries the phase times relative to the time of saving and the caution
// queue, packed.
TEST_F(SaveStateTest, StewardRegionRoundTrip) {
  frameClocks.gameClock = 200.0;
  steward.phaseStart = 150.0f;
  steward.phaseEnd = 1000.0f;
  steward.lapsLimit = 12;
  steward.timeScale = 4.0f;
  steward.cautionQueue.Clear();
  steward.cautionQueue.lineB.Append(3, 190.0f);
  steward.cautionQueue.lineB.Append(1, 195.5f);
  steward.cautionQueue.lineA.Append(0, 197.0f);
  uint8_t region[SAVED_STEWARD_BYTES];
  PackStewardRegion(region);
  float f;
  // The region holds the phase's end and the clock as they stood, 1000 and 200; the shift to
  // another session time happens on unpacking.
  memcpy(&f, region + SR_PHASE_END, 4);
  EXPECT_FLOAT_EQ(f, 1000.0f);
  memcpy(&f, region + SR_NOW, 4);
  EXPECT_FLOAT_EQ(f, 200.0f);
  memcpy(&f, region + SR_TIME_SCALE, 4);
  EXPECT_FLOAT_EQ(f, 4.0f);

  // Overwrites the packed values, so that a match after unpacking can come from the region alone.
  steward.cautionQueue.Clear();
  steward.lapsLimit = 1;
  steward.timeScale = 1.0f;
  frameClocks.gameClock = 20.0;  // resumed at another session time
  ASSERT_TRUE(UnpackStewardRegion(region, true));
  // The phase began 50 before the saving clock of 200, so at a clock of 20 it began at 20 - 50 =
  // -30; a negative start is expected. The end was 800 ahead and becomes 820.
  EXPECT_FLOAT_EQ(steward.phaseStart, -30.0f);
  EXPECT_FLOAT_EQ(steward.phaseEnd, 820.0f);
  EXPECT_EQ(steward.lapsLimit, 12);
  EXPECT_FLOAT_EQ(steward.timeScale, 4.0f);
  ASSERT_EQ(steward.cautionQueue.lineB.count, 2);
  EXPECT_EQ(steward.cautionQueue.lineB.entries[0].slot, 3);
  // Join times come back as they were saved, without the shift that the phase times get.
  EXPECT_FLOAT_EQ(steward.cautionQueue.lineB.entries[1].joinTime, 195.5f);
  ASSERT_EQ(steward.cautionQueue.lineA.count, 1);
  EXPECT_EQ(steward.cautionQueue.lineA.entries[0].slot, 0);

  // A line count past the room is refused, and nothing applied.
  region[52 + 1] = 40;
  // Set apart from the 12 in the region, so that a partial unpack before the refusal would show.
  steward.lapsLimit = 1;
  EXPECT_FALSE(UnpackStewardRegion(region, true));
  EXPECT_EQ(steward.lapsLimit, 1);
  steward.cautionQueue.Clear();
  frameClocks.gameClock = 0.0;
}

TEST_F(SaveStateTest, VehicleRecordHoldsTheFieldsAtTheirPlaces) {
  Slot &car = slots[2];
  car.vehicle.control = CONTROL_AI;
  SafeCopy(car.drivers[0].name, "A. Driver");
  car.garage = 1;
  car.vehicle.addedMass = 35.0f;
  car.scoring.position = 4;
  car.scoring.laps = 9;
  car.scoring.bestLap = 81.25f;
  car.scoring.finishStatus = FINISH_RUNNING;
  // The offsets in a record are byte positions, so numbers are moved in and out with memcpy, which
  // needs no alignment.
  std::vector<uint8_t> record(SAVED_VEHICLE_BYTES);
  PackVehicleRecord(car, record.data());
  EXPECT_EQ(record[VR_CONTROL], CONTROL_AI);
  EXPECT_STREQ(reinterpret_cast<const char *>(&record[VR_DRIVER1]), "A. Driver");
  EXPECT_EQ(record[VR_GARAGE], 1);
  float weight;
  memcpy(&weight, &record[VR_WEIGHT], 4);
  EXPECT_FLOAT_EQ(weight, 35.0f);
  int32_t position;
  memcpy(&position, &record[VR_POSITION], 4);
  EXPECT_EQ(position, 4);

  // Values unlike the packed ones, so the checks below cannot pass on what the slot already held.
  car.scoring.laps = 0;
  car.scoring.bestLap = -1.0f;
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &car));
  EXPECT_EQ(car.scoring.laps, 9);
  EXPECT_FLOAT_EQ(car.scoring.bestLap, 81.25f);
  EXPECT_FLOAT_EQ(car.vehicle.addedMass, 35.0f);

  // A finish status no record can hold is refused.
  const int32_t bad = 9;
  // Overwrites the sixth 4-byte value of the scoring block, the finish status, with 9.
  memcpy(&record[VR_SCORING + 5 * 4], &bad, 4);
  // A null car means there is no slot to write to: the record is just checked, and the answer is
  // whether it could be restored.
  EXPECT_FALSE(UnpackVehicleRecord(record.data(), nullptr));
  car.vehicle.control = CONTROL_NONE;
}

// A car's record carries its driver (talent, script, strategy, held state) and its pit stop in
// regions of their own, times relative to the time of saving; a record written without them
// leaves the car's own as they are.
TEST_F(SaveStateTest, DriverAndPitStopComeBackWithTheCar) {
  // The clock at saving. Times in the record are measured against it, so it is set before the
  // record is packed.
  frameClocks.gameClock = 200.0;
  Slot &car = slots[3];
  car.vehicle.control = CONTROL_AI;
  car.scoring.finishStatus = FINISH_RUNNING;
  car.scoring.position = 2;
  car.mode = MODE_IN_PIT_BOX;
  car.raceAbility = 0.8f;
  SafeCopy(car.scriptName, "Aggressive");
  car.raceEvents[0] = RaceEvent{5, RACE_EVENT_ENGINE};
  car.plannedStops = 2;
  car.stops[1] = PitStop{14, 40.0f, 1, 8};
  car.stopIndex = 1;
  car.driving = true;
  car.pitApproach = true;  // the form's last field: it fits its room
  car.vehicle.pitAction.state = PIT_IN_BOX;
  car.vehicle.pitAction.serviceEnd = 230.0f;
  std::vector<uint8_t> record(SAVED_VEHICLE_BYTES);
  PackVehicleRecord(car, record.data());

  // Changes each packed field to something else before unpacking, so that the record has to bring
  // all of them back.
  car.mode = MODE_RACING;
  car.raceAbility = 0.1f;
  SafeCopy(car.scriptName, "");
  car.raceEvents[0] = RaceEvent{-1, 0};
  car.plannedStops = 0;
  car.stops[1] = PitStop{0, 0.0f, 0, 0};
  car.stopIndex = 0;
  car.driving = false;
  car.pitApproach = false;
  car.vehicle.pitAction.state = PIT_NONE;
  frameClocks.gameClock = 20.0;  // resumed at another session time
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &car));
  EXPECT_EQ(car.mode, MODE_IN_PIT_BOX);
  EXPECT_FLOAT_EQ(car.raceAbility, 0.8f);
  EXPECT_STREQ(car.scriptName, "Aggressive");
  EXPECT_EQ(car.raceEvents[0].lap, 5);
  EXPECT_EQ(car.raceEvents[0].kind, RACE_EVENT_ENGINE);
  EXPECT_EQ(car.plannedStops, 2);
  EXPECT_EQ(car.stops[1].lap, 14);
  EXPECT_FLOAT_EQ(car.stops[1].fuel, 40.0f);
  EXPECT_EQ(car.stopIndex, 1);
  EXPECT_TRUE(car.driving);
  EXPECT_TRUE(car.pitApproach);
  EXPECT_EQ(car.vehicle.pitAction.state, PIT_IN_BOX);
  // Service was to end at 230 with the clock at 200, so 30 remained; at a clock of 20 that gives
  // 50.
  EXPECT_FLOAT_EQ(car.vehicle.pitAction.serviceEnd, 50.0f);

  // Forms no car could hold are refused: a driving mode, a pit state.
  std::vector<uint8_t> bad = record;
  const int32_t wild = 99;
  // The pit state lies after PIT_TASK_COUNT entries of 8 bytes and 2 bytes more, a place that need
  // not be aligned for an int32. The change goes into a copy, as the good record is used again
  // below.
  memcpy(&bad[VR_PIT_FORM + PIT_TASK_COUNT * 8 + 2], &wild, 4);
  EXPECT_FALSE(UnpackVehicleRecord(bad.data(), nullptr));

  // A record without the driver's and pit stop's forms leaves them alone.
  std::fill(record.begin() + VR_DRIVER_FORM, record.begin() + VR_PIT_FORM + VR_PIT_FORM_BYTES, 0);
  // Forms that are all zero count as absent, so the mode and stops set here must survive. The pit
  // state checked below is the one left by the first successful unpack, since the refused one had
  // no car to write to.
  car.mode = MODE_RACING;
  car.plannedStops = 3;
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &car));
  EXPECT_EQ(car.mode, MODE_RACING);
  EXPECT_EQ(car.plannedStops, 3);
  EXPECT_EQ(car.vehicle.pitAction.state, PIT_IN_BOX);
  car.vehicle.pitAction.state = PIT_NONE;
  car.vehicle.control = CONTROL_NONE;
  frameClocks.gameClock = 0.0;
}

// A car's record carries its damage as its graphics show it: the dented body comes back dented
// the same way (the dents dated at the resumed clock), a part whose saved events no part could
// hold comes back whole, and a record written before damage was saved leaves the car alone.
TEST_F(SaveStateTest, DamageComesBackWithTheCar) {
  Slot &car = slots[5];
  car.vehicle.control = CONTROL_AI;
  car.scoring.finishStatus = FINISH_RUNNING;
  VehGraphics &g = car.vehicle.graphics;
  smallbody::Build(g);
  // Returns a copy, because the body's vertex bytes change with the next impact or Build() and
  // could not be compared later.
  const auto shape = [] {
    const uint8_t *bytes = smallbody::VertexBytes();
    return std::vector<uint8_t>(bytes, bytes + smallbody::kVertices * smallbody::kStride);
  };
  g.AddImpact(3.0f, Vector3{0.2f, 0.5f, 0.2f}, Vector3{0.0f, -0.15f, 0.0f});
  ASSERT_EQ(g.deformable[0].eventCount, 1);
  const std::vector<uint8_t> dented = shape();
  std::vector<uint8_t> record(SAVED_VEHICLE_BYTES);
  PackVehicleRecord(car, record.data());

  // Builds the body anew, which removes the dent and gives the undamaged shape to compare with.
  smallbody::Build(g);
  const std::vector<uint8_t> whole = shape();
  // If the impact had not moved a vertex, the comparison after unpacking would prove nothing.
  ASSERT_NE(whole, dented);
  frameClocks.gameClock = 50.0;
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &car));
  ASSERT_EQ(g.deformable[0].eventCount, 1);
  // The impact was added at time 3 but comes back dated 50. It takes the resumed clock itself, not
  // an offset from the time of saving as a pit stop's end does.
  EXPECT_FLOAT_EQ(g.deformable[0].events[0].time, 50.0f);
  EXPECT_EQ(shape(), dented) << "vertices, normals and colours as saved";

  // 21 events: the record reads, the body comes back whole.
  std::vector<uint8_t> broken = record;
  broken[VR_DAMAGE + 14 * 4] = 21;
  smallbody::Build(g);
  // The record is still accepted: a damage form that cannot be used costs the car its dents,
  // whereas a wrong pit state or finish status refuses the whole record.
  ASSERT_TRUE(UnpackVehicleRecord(broken.data(), &car));
  EXPECT_EQ(g.deformable[0].eventCount, 0);
  EXPECT_EQ(shape(), whole);

  // Without a damage form the car keeps what it has.
  std::fill(record.begin() + VR_DAMAGE, record.begin() + VR_DAMAGE + VR_DAMAGE_BYTES, 0);
  // A new dent on a body that has none, dated 4. Both the count of 1 and the time of 4 must stay,
  // which shows that an empty form neither removes dents nor dates them again.
  g.AddImpact(4.0f, Vector3{0.2f, 0.5f, 0.2f}, Vector3{0.0f, -0.15f, 0.0f});
  ASSERT_TRUE(UnpackVehicleRecord(record.data(), &car));
  EXPECT_EQ(g.deformable[0].eventCount, 1);
  EXPECT_FLOAT_EQ(g.deformable[0].events[0].time, 4.0f);
  // Slot 5 outlives the test, so the deformable parts built for it are released here.
  g.FreeDeformableParts();
  car.vehicle.control = CONTROL_NONE;
  frameClocks.gameClock = 0.0;
}

// The safety car's region: flags, the last line, laps led and its deployment relative to the
// time of saving.
TEST_F(SaveStateTest, SafetyCarRegionRoundTrip) {
  // The whole object is copied, and assigned back at the end, so no field of the shared safety car
  // keeps a test value.
  const SafetyCar before = safetyCar;
  frameClocks.gameClock = 300.0;
  safetyCar.deployed = true;
  safetyCar.awaitingLeader = true;
  safetyCar.lastLine = 2;
  safetyCar.onPitLane = 0;
  safetyCar.lapsLed = 3;
  safetyCar.deployDistance = 1234.5f;
  safetyCar.deployTime = 280.0f;
  uint8_t region[SAVED_SAFETY_CAR_BYTES];
  PackSafetyCarRegion(region);
  // A default object, so that the flags and numbers checked below have to come from the region.
  safetyCar = SafetyCar{};
  frameClocks.gameClock = 40.0;
  ASSERT_TRUE(UnpackSafetyCarRegion(region, true));
  EXPECT_TRUE(safetyCar.deployed);
  EXPECT_TRUE(safetyCar.awaitingLeader);
  EXPECT_EQ(safetyCar.lastLine, 2);
  EXPECT_EQ(safetyCar.onPitLane, 0);
  EXPECT_EQ(safetyCar.lapsLed, 3);
  EXPECT_FLOAT_EQ(safetyCar.deployDistance, 1234.5f);
  // Deployed 20 before saving (280 against 300), so at a clock of 40 the deployment dates from 20.
  EXPECT_FLOAT_EQ(safetyCar.deployTime, 20.0f);

  region[4] = 7;  // no timing line 7
  // Differs from the 3 laps in the region, so a value applied before the refusal would show.
  safetyCar.lapsLed = 0;
  EXPECT_FALSE(UnpackSafetyCarRegion(region, true));
  EXPECT_EQ(safetyCar.lapsLed, 0) << "nothing applied";
  safetyCar = before;
  frameClocks.gameClock = 0.0;
}

// The weather's region keeps the keyframes from the current one on, as offsets from the time of
// saving, and the present conditions.
TEST_F(SaveStateTest, WeatherRegionRoundTrip) {
  frameClocks.gameClock = 500.0;
  weather.Post();
  // Three linked keyframes around the saving time of 500: one past, the current one from 400 and
  // one still to come at 1100. The list is handed to weather and not deleted here.
  WeatherKeyframe *a = new WeatherKeyframe, *b = new WeatherKeyframe, *c = new WeatherKeyframe;
  a->time = 0.0f, b->time = 400.0f, c->time = 1100.0f;
  b->ambientTemperature = 18.0f, b->conditions = 0.3f;
  c->ambientTemperature = 15.0f, c->conditions = 0.9f;
  a->next = b, b->next = c;
  weather.keyframes = a;
  weather.current = b;
  weather.conditions.rainIntensity = 0.4f;
  weather.conditions.trackTemperature = 27.0f;
  std::vector<uint8_t> region(SAVED_WEATHER_BYTES);
  PackWeatherRegion(region.data());
  EXPECT_EQ(region[0], 2) << "the current keyframe and one after it";

  // Drops the keyframes and the conditions, so that what is checked below was rebuilt from the
  // region.
  weather.Post();
  weather.conditions = WeatherConditions{};
  frameClocks.gameClock = 50.0;  // resumed at another session time
  ASSERT_TRUE(UnpackWeatherRegion(region.data(), true));
  ASSERT_NE(weather.keyframes, nullptr);
  // The current keyframe began 100 before saving, yet it comes back dated at the resumed clock,
  // 50, and not at -50. The next keeps its distance: 1100 - 500 = 600, so it falls at 650.
  EXPECT_FLOAT_EQ(weather.keyframes->time, 50.0f);
  EXPECT_FLOAT_EQ(weather.keyframes->ambientTemperature, 18.0f);
  ASSERT_NE(weather.keyframes->next, nullptr);
  EXPECT_FLOAT_EQ(weather.keyframes->next->time, 50.0f + 600.0f);
  EXPECT_FLOAT_EQ(weather.keyframes->next->conditions, 0.9f);
  // The rebuilt list has to end after the second keyframe; the one before the current was not
  // saved.
  EXPECT_EQ(weather.keyframes->next->next, nullptr);
  EXPECT_FLOAT_EQ(weather.conditions.rainIntensity, 0.4f);
  EXPECT_FLOAT_EQ(weather.conditions.trackTemperature, 27.0f);

  // A count past the region's room, or nothing saved, is refused.
  region[0] = 255;
  EXPECT_FALSE(UnpackWeatherRegion(region.data(), false));
  region[0] = 0;
  EXPECT_FALSE(UnpackWeatherRegion(region.data(), false));
  weather.Post();
  frameClocks.gameClock = 0.0;
}

// Resuming a championship session puts the career saved beside the snapshot in the profile's
// place, whole; without that copy (or with it unreadable) the profile's career stays as it was.
class SaveStateCareerTest : public ScratchFolderTest {
protected:
  // The profile's own settings, kept because playerFile outlives the test. The buffer has the size
  // of the path it holds, so nothing is cut off.
  char savedPath[sizeof playerFile.path] = "";
  std::string savedGdb;
  int savedType = 0, savedDifficulty = 0;
  void SetUp() override {
    // The base comes first, as the folders below are made inside its dir.
    ScratchFolderTest::SetUp();
    game.saveStateVersion = kSaveStateVersion;
    SafeCopy(savedPath, playerFile.path);
    savedGdb = playerFile.gdb.Get();
    savedType = playerFile.settingsType.value;
    savedDifficulty = playerFile.difficultyType.value;
    std::filesystem::create_directories(dir / "Prof/Save");
    // The profile file itself is not created; its path is what places the Save folder with the
    // side files beside it.
    SafeCopy(playerFile.path, (dir / "Prof/Prof.PLR").c_str());
    playerFile.gdb.Set("Cup.gdb");
  }
  // Undoes SetUp() in reverse: the profile stops pointing into the scratch folder before the base
  // finishes. The snapshot, pendingRestore and dynMan.usedCount are cleared too, so that no later
  // test finds a restore under way.
  void TearDown() override {
    SafeCopy(playerFile.path, savedPath);
    playerFile.gdb.Set(savedGdb.c_str());
    playerFile.settingsType.value = savedType;
    playerFile.difficultyType.value = savedDifficulty;
    stateMan.state = SavedState{};
    stateMan.pendingRestore = 0;
    dynMan.usedCount = 0;
    game.saveStateVersion = 0.0f;
    ScratchFolderTest::TearDown();
  }
};

TEST_F(SaveStateCareerTest, SavedCareerReplacesTheProfilesOnlyWhenPresent) {
  struct Case {
    const char *what;
    bool saved;  // a "Chp.sve" lies beside the snapshot
    const char *want;
  } cases[] = {{"no saved career", false, "career as it was\n"}, {"saved career", true, "career when saved\n"}};
  for (const Case &c : cases) {
    // The car count stays 0, which the reader accepts, so no car records are needed to get as far
    // as the career.
    std::vector<uint8_t> image(SAVED_STATE_BYTES, 0);
    SavedState &s = *reinterpret_cast<SavedState *>(image.data());
    s.version = kSaveStateVersion;
    s.valid = 1;
    s.settings.settingsType = GAMETYPE_CHAMPIONSHIP;
    // Snapshot and profile agree on difficulty and mode, the same settings from which
    // GetFileName() makes the tag in a save's name.
    s.settings.difficultyLevel = playerFile.difficultyType.value;
    // Computed after the last field is set, as in Read(); otherwise the snapshot would be refused
    // before the career is looked at.
    s.checksum = StateMan::ComputeChecksum(s);
    playerFile.settingsType.value = GAMETYPE_CHAMPIONSHIP;
    char career[1100], side[1100];
    ASSERT_EQ(playerFile.GetCareerPath(career, sizeof career), 0);
    ASSERT_TRUE(WriteFileText(career, "career as it was\n"));
    ASSERT_TRUE(StateMan::GetSidePath(side, sizeof side, "Chp.sve"));
    EXPECT_NE(std::string(side).find("/Prof/Save/Game"), std::string::npos) << side;
    // Clears away any copy from an earlier row. Removing a file that does not exist is no error,
    // so this works in the first row as well.
    std::filesystem::remove(side);
    if (c.saved) {
      ASSERT_TRUE(WriteFileText(side, "career when saved\n"));
    }
    // With true the career file is replaced during the read itself, so its text can be checked
    // straight afterwards.
    EXPECT_EQ(stateMan.ReadStateBytes(image.data(), image.size(), true), STATE_READ) << c.what;
    EXPECT_EQ(ReadFileText(career), c.want) << c.what;
    // Expected in both rows: the session can be resumed even when no career was saved beside it.
    EXPECT_EQ(stateMan.pendingRestore, 1) << c.what;
    // Reset so that the next row's 1 is set by its own read.
    stateMan.pendingRestore = 0;
  }
}

}  // namespace
