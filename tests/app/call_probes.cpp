/*
 * Counts and logs calls into the game code and can replace the answers of three of them, so a test
 * can see what ran and in which order. The linker's --wrap option turns references to a symbol
 * into references to its __wrap_ function, which records into the shared probes object and then
 * normally calls the function through its __real_ name. The lap distance, race distance and path
 * probes can return a preset answer instead. Reset brings counters, log and presets back to
 * neutral, so one run does not colour the next.
 */
#include "tests/app/call_probes.h"

#include <cstring>

#include "characters/pitmarshal.h"
#include "engine/list.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "input/hwinput.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/netcomm.h"
#include "sound/sound.h"
#include "presentation/preracepresentation.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

CallProbes probes;

// Also switches the presets off, so wrapped calls reach the real functions again. Must not run
// inside CollisionRegistry::Update: the depth would become 0 here and drop below it on the way
// out, and later StepDynamics calls would no longer count as direct.
void CallProbes::Reset() {
  logging = false;
  log.clear();
  memset(driverUpdates, 0, sizeof driverUpdates);
  registryUpdates = registryPostFrames = registryDepth = 0;
  directPlayerSteps = 0;
  memset(directStepsByTenth, 0, sizeof directStepsByTenth);
  draftingUpdates = consumableUpdates = scoringUpdates = 0;
  gridAnimationFrees = safetyCarDeploys = safetyCarParks = 0;
  memset(moveToStart, 0, sizeof moveToStart);
  memset(resultsWritten, 0, sizeof resultsWritten);
  gridOrdersApplied = gridOrdersBuilt = 0;
  noCaseComparisons = listIndexings = 0;
  updatePath = PASS;
  fixedLapDistance = false;
  lapDistance = 0.0f;
  fixedRaceDistance = false;
  memset(raceDistance, 0, sizeof raceDistance);
}

namespace {

// Keeps a bad index from writing outside the per-slot arrays: 16 stays 16, while -1 and 17 both
// become 0. Entry 0 can therefore hold strays as well as slot 0's own calls.
int SlotOf(int index) { return index >= 0 && index < 17 ? index : 0; }

}  // namespace

using namespace ktrn;

// Each pair: the real function (resolved by the linker) and the probe that stands in front.
extern "C" {

// The names are the mangled C++ symbols behind a prefix, and C linkage keeps them exactly so. The
// object arrives as an ordinary first argument, which matches how this ABI passes it to a member
// function. The parameter types must be kept in step with the real method by hand, and the return
// type above all, since these symbols do not encode it.
void __real__ZN4ktrn6Driver6UpdateEv(Driver *);
void __wrap__ZN4ktrn6Driver6UpdateEv(Driver *self) {
  ++probes.driverUpdates[SlotOf(self->index)];
  // The log gets the raw index, so a driver numbered 20 is counted under 0 but still logged as 20.
  probes.Log("Driver::Update " + std::to_string(self->index));
  __real__ZN4ktrn6Driver6UpdateEv(self);
}

void __real__ZN4ktrn17CollisionRegistry6UpdateEd(CollisionRegistry *, double);
void __wrap__ZN4ktrn17CollisionRegistry6UpdateEd(CollisionRegistry *self, double clock) {
  ++probes.registryUpdates;
  probes.Log("CollisionRegistry::Update");
  // Raised only around the real call, so that the StepDynamics probe can tell steps made by the
  // registry from those made elsewhere.
  ++probes.registryDepth;
  __real__ZN4ktrn17CollisionRegistry6UpdateEd(self, clock);
  --probes.registryDepth;
}

void __real__ZN4ktrn17CollisionRegistry9PostFrameEd(CollisionRegistry *, double);
void __wrap__ZN4ktrn17CollisionRegistry9PostFrameEd(CollisionRegistry *self, double time) {
  ++probes.registryPostFrames;
  __real__ZN4ktrn17CollisionRegistry9PostFrameEd(self, time);
}

void __real__ZN4ktrn7Vehicle12StepDynamicsEd(Vehicle *, double);
void __wrap__ZN4ktrn7Vehicle12StepDynamicsEd(Vehicle *self, double time) {
  // Only steps taken outside the registry's update are counted; the real step runs either way.
  if (probes.registryDepth == 0) {
    ++probes.directPlayerSteps;
    // Steps 7, 17 and 27 of a second all fall in bucket 7.
    ++probes.directStepsByTenth[dynMan.stepInSecond % 10];
  }
  __real__ZN4ktrn7Vehicle12StepDynamicsEd(self, time);
}

void __real__ZN4ktrn6DynMan14UpdateDraftingEv(DynMan *);
void __wrap__ZN4ktrn6DynMan14UpdateDraftingEv(DynMan *self) {
  ++probes.draftingUpdates;
  __real__ZN4ktrn6DynMan14UpdateDraftingEv(self);
}

void __real__ZN4ktrn7Vehicle17UpdateConsumablesEf(Vehicle *, float);
void __wrap__ZN4ktrn7Vehicle17UpdateConsumablesEf(Vehicle *self, float dt) {
  ++probes.consumableUpdates;
  __real__ZN4ktrn7Vehicle17UpdateConsumablesEf(self, dt);
}

void __real__ZN4ktrn14VehicleScoring6UpdateEf(VehicleScoring *, float);
void __wrap__ZN4ktrn14VehicleScoring6UpdateEf(VehicleScoring *self, float dt) {
  ++probes.scoringUpdates;
  __real__ZN4ktrn14VehicleScoring6UpdateEf(self, dt);
}

float __real__ZNK4ktrn7Vehicle14GetLapDistanceEv(const Vehicle *);
float __wrap__ZNK4ktrn7Vehicle14GetLapDistanceEv(const Vehicle *self) {
  // With a preset, all vehicles report the same lap distance and the real computation is skipped.
  if (probes.fixedLapDistance) return probes.lapDistance;
  return __real__ZNK4ktrn7Vehicle14GetLapDistanceEv(self);
}

float __real__ZNK4ktrn7Vehicle15GetRaceDistanceEv(const Vehicle *);
float __wrap__ZNK4ktrn7Vehicle15GetRaceDistanceEv(const Vehicle *self) {
  // Here the preset is per slot, so a test can lay out a running order; an out-of-range slot reads
  // entry 0.
  if (probes.fixedRaceDistance) return probes.raceDistance[SlotOf(self->slotIndex)];
  return __real__ZNK4ktrn7Vehicle15GetRaceDistanceEv(self);
}

void __real__ZN4ktrn19PreRacePresentation21DestroyGridAnimationsEv(PreRacePresentation *);
void __wrap__ZN4ktrn19PreRacePresentation21DestroyGridAnimationsEv(PreRacePresentation *self) {
  ++probes.gridAnimationFrees;
  __real__ZN4ktrn19PreRacePresentation21DestroyGridAnimationsEv(self);
}

void __real__ZN4ktrn7Steward16WriteSlotResultsEibb(Steward *, int, bool, bool);
void __wrap__ZN4ktrn7Steward16WriteSlotResultsEibb(Steward *self, int slot, bool live, bool race) {
  // One count per slot, whatever the live and race flags say.
  ++probes.resultsWritten[SlotOf(slot)];
  __real__ZN4ktrn7Steward16WriteSlotResultsEibb(self, slot, live, race);
}

void __real__ZN4ktrn9SafetyCar6DeployEb(SafetyCar *, bool);
void __wrap__ZN4ktrn9SafetyCar6DeployEb(SafetyCar *self, bool awaitLeader) {
  ++probes.safetyCarDeploys;
  __real__ZN4ktrn9SafetyCar6DeployEb(self, awaitLeader);
}

void __real__ZN4ktrn9SafetyCar4ParkEb(SafetyCar *, bool);
void __wrap__ZN4ktrn9SafetyCar4ParkEb(SafetyCar *self, bool visible) {
  ++probes.safetyCarParks;
  __real__ZN4ktrn9SafetyCar4ParkEb(self, visible);
}

void __real__ZN4ktrn4Slot11MoveToStartEbb(Slot *, bool, bool);
void __wrap__ZN4ktrn4Slot11MoveToStartEbb(Slot *self, bool force, bool full) {
  ++probes.moveToStart[SlotOf(self->slotIndex)];
  __real__ZN4ktrn4Slot11MoveToStartEbb(self, force, full);
}

uint8_t __real__ZN4ktrn4Slot9AssignPitEv(Slot *);
uint8_t __wrap__ZN4ktrn4Slot9AssignPitEv(Slot *self) {
  // Logged before the real call, so anything logged from within it comes after this entry.
  probes.Log("Slot::AssignPit " + std::to_string(self->slotIndex));
  return __real__ZN4ktrn4Slot9AssignPitEv(self);
}

void __real__ZN4ktrn14VehicleScoring14ResetBestTimesEv(VehicleScoring *);
void __wrap__ZN4ktrn14VehicleScoring14ResetBestTimesEv(VehicleScoring *self) {
  probes.Log("ResetBestTimes " + std::to_string(self->slotIndex));
  __real__ZN4ktrn14VehicleScoring14ResetBestTimesEv(self);
}

void __real__ZN4ktrn14VehicleScoring19RestoreGridPositionEv(VehicleScoring *);
void __wrap__ZN4ktrn14VehicleScoring19RestoreGridPositionEv(VehicleScoring *self) {
  probes.Log("RestoreGridPosition " + std::to_string(self->slotIndex));
  __real__ZN4ktrn14VehicleScoring19RestoreGridPositionEv(self);
}

void __real__ZN4ktrn7NetComm14ApplyGridOrderEv(NetComm *);
void __wrap__ZN4ktrn7NetComm14ApplyGridOrderEv(NetComm *self) {
  ++probes.gridOrdersApplied;
  probes.Log("NetComm::ApplyGridOrder");
  __real__ZN4ktrn7NetComm14ApplyGridOrderEv(self);
}

void __real__ZN4ktrn7NetComm14BuildGridOrderEv(NetComm *);
void __wrap__ZN4ktrn7NetComm14BuildGridOrderEv(NetComm *self) {
  ++probes.gridOrdersBuilt;
  probes.Log("NetComm::BuildGridOrder");
  __real__ZN4ktrn7NetComm14BuildGridOrderEv(self);
}

bool __real__ZN4ktrn6Driver10UpdatePathEv(Driver *);
bool __wrap__ZN4ktrn6Driver10UpdatePathEv(Driver *self) {
  // Anything but PASS skips the real method along with its side effects: YES gives true, any other
  // value false.
  if (probes.updatePath != PASS) return probes.updatePath == YES;
  return __real__ZN4ktrn6Driver10UpdatePathEv(self);
}

// The front-end flow's steps around the player's car: logged only, always passed on.
#define KTRN_LOGGED_PROBE(ret, symbol, Type, entry)    \
  ret __real_##symbol(Type *);                          \
  ret __wrap_##symbol(Type *self) {                     \
    probes.Log(entry);                                  \
    return __real_##symbol(self);                       \
  }
// Each symbol keeps its leading underscore, so pasting yields the double one in __wrap__ZN.
// Returning the call's result is valid for void too, which lets SaveCurrent's int share the macro.
// It fits only non-const methods without parameters.
KTRN_LOGGED_PROBE(void, _ZN4ktrn7HWInput17ApplyAxisSettingsEv, HWInput, "HWInput::ApplyAxisSettings")
KTRN_LOGGED_PROBE(void, _ZN4ktrn7HWInput12LoadBindingsEv, HWInput, "HWInput::LoadBindings")
KTRN_LOGGED_PROBE(void, _ZN4ktrn10PlayerFile18ComputeDrivingAidsEv, PlayerFile, "PlayerFile::ComputeDrivingAids")
KTRN_LOGGED_PROBE(void, _ZN4ktrn10PlayerFile17ApplyDifficultyAIEv, PlayerFile, "PlayerFile::ApplyDifficultyAI")
KTRN_LOGGED_PROBE(void, _ZN4ktrn8CarSetup13ResetReadoutsEv, CarSetup, "CarSetup::ResetReadouts")
KTRN_LOGGED_PROBE(int, _ZN4ktrn12SetupManager11SaveCurrentEv, SetupManager, "SetupManager::SaveCurrent")
KTRN_LOGGED_PROBE(void, _ZN4ktrn7Vehicle19BuildWaypointSpeedsEv, Vehicle, "Vehicle::BuildWaypointSpeeds")
KTRN_LOGGED_PROBE(void, _ZN4ktrn6HotLap9EnterRaceEv, HotLap, "HotLap::EnterRace")
KTRN_LOGGED_PROBE(void, _ZN4ktrn5Sound11ClearEffectEv, Sound, "Sound::ClearEffect")
KTRN_LOGGED_PROBE(void, _ZN4ktrn7NetComm12EndChatInputEv, NetComm, "NetComm::EndChatInput")
KTRN_LOGGED_PROBE(void, _ZN4ktrn10PitMarshal9CheckShowEv, PitMarshal, "PitMarshal::CheckShow")
KTRN_LOGGED_PROBE(void, _ZN4ktrn10PitMarshal5PlaceEv, PitMarshal, "PitMarshal::Place")
#undef KTRN_LOGGED_PROBE

void __real__ZN4ktrn4Slot12ResetVehicleEb(Slot *, bool);
void __wrap__ZN4ktrn4Slot12ResetVehicleEb(Slot *self, bool full) {
  // A full reset of slot 3 reads "Slot::ResetVehicle 3 full", a partial one lacks the last word.
  probes.Log("Slot::ResetVehicle " + std::to_string(self->slotIndex) + (full ? " full" : ""));
  __real__ZN4ktrn4Slot12ResetVehicleEb(self, full);
}

// Name comparisons and list walks by index: a count of them tells linear work from quadratic.
int __real__Z13CompareNoCasePKcS0_(const char *, const char *);
// A free function, so no object is passed. For 100 names, one pass adds about 100 to the count,
// while comparing each with each adds about 10000.
int __wrap__Z13CompareNoCasePKcS0_(const char *a, const char *b) {
  ++probes.noCaseComparisons;
  return __real__Z13CompareNoCasePKcS0_(a, b);
}

void *__real__ZNK7PtrList6ItemAtEi(const PtrList *, int32_t);
// The K in the symbol marks a const method, hence the const list pointer.
void *__wrap__ZNK7PtrList6ItemAtEi(const PtrList *self, int32_t index) {
  ++probes.listIndexings;
  return __real__ZNK7PtrList6ItemAtEi(self, index);
}

}  // extern "C"
