#include "race/pitaction.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/scenefilereader.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "gui/onscreen.h"
#include "records/records.h"
#include "physics/hdvehicle.h"
#include "physics/tiremanager.h"
#include "presentation/cinematicdirector.h"
#include "race/aidatabase.h"
#include "race/driverstrategy.h"
#include "race/pitcrew.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/config.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "sound/pitsounds.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const float kRequestExpiry = 150.0f;    // s a requested stop waits for the car to come in
const float kShortestStop = 1.5f;
const float kBoxReach2 = 25.0f;         // 5 m around the pit spot
const float kBoxOvershoot = 1.5f;       // m past the spot along it
const float kBoxSide = 1.5f;            // m to either side
const float kBoxAlignment = 0.85f;      // cosine between the car and the spot
const float kArrivingSpeed2 = 4.0f;     // (m/s)^2 while short of the spot
const float kStoppedSpeed2 = 0.04f;     // (m/s)^2 at or past it
const float kAiStopMargin = 5.0f;       // s the computer's cars stay after the service
const float kFrontJack = 0.096f;        // m
const float kJackRate = 0.16f;          // m/s

bool IsRemoteCar(const Slot *s) {
  if (!s) return false;
  const int c = s->vehicle.control;
  return c == CONTROL_REMOTE || c == CONTROL_REPLAY || c == CONTROL_GHOST;
}

bool IsLocalPlayer(const Slot *s) { return s && s->vehicle.IsPlayerSlot(); }

float Now() { return float(frameClocks.gameClock); }

// The player's engine turns under its own power: the high-detail model is built for this car,
// its ignition is on and the crankshaft spins.
bool PlayerEngineRunning(const Slot *s) {
  return s && hdVehicle.owner == s && hdVehicle.IsBuilt() && hdVehicle.ignition && hdVehicle.engineSpeed > 1.0;
}

// The player's car is taken into its box without the player: the computer drives it, or the
// automatic pit-lane driving is on.
bool DrivenToTheBox(const Slot *s) {
  if (!s) return false;
  if (s->vehicle.control == CONTROL_AI) return true;
  return playerFile.GetDrivingAidLevel(AID_AUTOPIT, nullptr, false) > 0;
}

float PitactionClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int CompoundNumberFromName(const char *name) {
  static const char *const kNames[] = {"Hard Compound", "Medium Compound", "Soft Compound",
                                       "Intermediate Compound", "Wet Compound", "Monsoon Compound"};
  if (!name) return 1;
  for (int k = 0; k < 6; ++k)
    if (strcasecmp(name, kNames[k]) == 0) return k + 2;
  return 1;
}

PitScriptPlayer::PitScriptPlayer() : director(new CinematicDirector) {}
PitScriptPlayer::PitScriptPlayer(const PitScriptPlayer &) : director(new CinematicDirector) { director->Reset(); }
PitScriptPlayer::~PitScriptPlayer() { delete director; }

PitAction::PitAction()
    : owner(nullptr), slotIndex(-1), driverChangeFactor(0.0f), driverAcceptsStop(0), penaltyHold(0), pitLaneVisits(0),
      scriptCamera(0) {
  for (float &t : scriptTriggers) t = 0.0f;
  lapsPerLitre = 0.0f;
  onPitLane = approaching = 0;
  menuShown = 0;
  wheelStart = wheelEnd = wheelWorkTime = frontShare = rearShare = fuellingTime = driverChangeTime = 0.0f;
  for (float &e : repairEnds) e = 0.0f;
  for (PitPlanEntry &e : plan) e = {PIT_PLAN_USED, 0};
  // Until the menu is built from the car's setup no task offers anything.
  for (PitTask &t : tasks) {
    t.count = 1;
    t.index = 0;
    t.current = 0;
  }
  Reset();
}

// ---- Menu ----

void PitAction::SetTaskNeeded(bool needed, int task) {
  if (task < 0 || task >= PIT_TASK_COUNT) return;
  PitTask &t = tasks[task];
  if (!needed) {
    t.count = 1;
    t.index = 0;
    t.current = 0;
  } else if (t.count != 2) {
    t.count = 2;
    t.index = 1;
    t.current = 1;
  }
}

void PitAction::NextOption(int task) {
  if (task < 0 || task >= PIT_TASK_COUNT) return;
  PitTask &t = tasks[task];
  if ((task == PIT_TASK_FRONT_TYRES || task == PIT_TASK_REAR_TYRES) && tireBrand)
    t.count = tireBrand->compoundCount + 1;
  if (++t.index >= t.count) t.index = t.wrap ? 0 : t.count - 1;
  if (t.index < 0) t.index = 0;
  if (task == PIT_TASK_PENALTY) SelectCrew();
}

void PitAction::PreviousOption(int task) {
  if (task < 0 || task >= PIT_TASK_COUNT) return;
  PitTask &t = tasks[task];
  if ((task == PIT_TASK_FRONT_TYRES || task == PIT_TASK_REAR_TYRES) && tireBrand)
    t.count = tireBrand->compoundCount + 1;
  if (--t.index < 0) t.index = t.wrap && t.count > 0 ? t.count - 1 : 0;
  if (task == PIT_TASK_PENALTY) SelectCrew();
}

void PitAction::SetFuelAmount(float litres) {
  PitTask &t = tasks[PIT_TASK_FUEL];
  if (t.step == 0.0 || t.count < 1) {
    t.index = 0;
    return;
  }
  const double i = std::round((double(litres) - t.base) / t.step);
  t.index = i < 0.0 ? 0 : (i > double(t.count - 1) ? t.count - 1 : int(i));
}

void PitAction::SetPenaltyStop(bool needed) {
  SetTaskNeeded(needed, PIT_TASK_PENALTY);
  SelectCrew();
}

void PitAction::SetDriverChoice(int driver) {
  PitTask &t = tasks[PIT_TASK_DRIVER];
  if (driver >= 0 && driver < t.count) t.index = driver;
}

int PitAction::GetCompoundOption(int option) const {
  if (option <= 0 || !tireBrand || option > tireBrand->compoundCount) return 0;
  return CompoundNumberFromName(tireBrand->compounds[option - 1].name.Get());
}

// ---- Setup and plan ----

void PitAction::ApplyVehicleSetup(const CarSetup &setup) {
  PitTask &fuel = tasks[PIT_TASK_FUEL];
  static_cast<SetupRange &>(fuel) = setup.general[SET_FUEL];
  fuel.wrap = 0;
  fuel.current = 0;
  PitTask &wing = tasks[PIT_TASK_FRONT_TYRES + 3];
  static_cast<SetupRange &>(wing) = setup.general[SET_FW];
  wing.wrap = 1;

  tireBrand = setup.tireBrand[0] ? tireManager.FindBrand(setup.tireBrand) : nullptr;
  const int n = tireBrand ? tireBrand->compoundCount : 0;
  const bool competitive = game.sessionKind >= SESSION_QUALIFY1 && game.sessionKind <= SESSION_RACE;
  const int choice[2] = {setup.general[SET_FRONTTIRECOMPOUND].index, setup.general[SET_REARTIRECOMPOUND].index};
  int *fitted[2] = {&frontCompound, &rearCompound};
  for (int a = 0; a < 2; ++a) {
    if (competitive && *fitted[a] < 0 && choice[a] >= 0 && choice[a] < n && !tireBrand->compounds[choice[a]].wetWeather)
      *fitted[a] = choice[a];
    PitTask &t = tasks[PIT_TASK_FRONT_TYRES + a];
    t.count = n + 1;
    t.index = choice[a] >= 0 && choice[a] < n ? choice[a] + 1 : 1;
    t.current = t.index;
  }

  PitTask &driver = tasks[PIT_TASK_DRIVER];
  driver.count = owner && owner->driverCount > 1 ? 2 : 1;
  driver.index = driver.current = 0;
  SetTaskNeeded(false, PIT_TASK_PENALTY);
  SelectCrew();
  for (int k = PIT_TASK_BODY; k < PIT_TASK_COUNT; ++k) SetTaskNeeded(false, k);

  float stopFuels[PIT_PLAN_ENTRIES];
  for (int k = 0; k < PIT_PLAN_ENTRIES; ++k) stopFuels[k] = float(fuel.ValueAt(setup.general[SET_PITSTOP1 + k].index));
  BuildPlan(float(fuel.Value()), float(setup.lapsPerLitre), playerFile.raceStintOffset.value,
            setup.general[SET_NUMPITSTOPS].index, stopFuels);
  for (int k = 0; k < PIT_PLAN_ENTRIES; ++k) plan[k].fuelChoice = setup.general[SET_PITSTOP1 + k].index;

  state = PIT_NONE;
  stateTime = requestTime = 0.0f;
}

void PitAction::BuildPlan(float startFuel, float perLitre, int stintOffset, int stops,
                          const float stopFuels[PIT_PLAN_ENTRIES]) {
  plannedStops = stops < 0 ? 0 : (stops > PIT_PLAN_ENTRIES ? PIT_PLAN_ENTRIES : stops);
  lapsPerLitre = perLitre;
  if (perLitre == 0.0f) {
    // Without a fuel use the planned stops lie far beyond any race; the seventh is one lap
    // later than the pattern, as the plans saved with older setups have it.
    static const int kFar[PIT_PLAN_ENTRIES] = {1024, 2048, 3072, 4096, 5120, 6144, 7169, 8192};
    for (int k = 0; k < PIT_PLAN_ENTRIES; ++k) plan[k] = {kFar[k], 0};
    return;
  }
  // Counted in double and kept to a lap count a race can have: fuel amounts come from files,
  // and a product past the int range (or no number) must not become a lap.
  const double kMostLaps = 100000.0;
  auto Laps = [&](float fuel) {
    const float laps = fuel * perLitre;
    return laps > -kMostLaps && laps < kMostLaps ? double(int(laps)) : 0.0;
  };
  double laps = Laps(startFuel) - stintOffset;
  for (int k = 0; k < PIT_PLAN_ENTRIES; ++k) {
    if (laps < -kMostLaps) laps = -kMostLaps;
    if (laps > kMostLaps) laps = kMostLaps;
    plan[k] = {int(laps), 0};
    laps += Laps(stopFuels[k]) - stintOffset;
  }
}

void PitAction::OnLapCompleted(int lap) {
  if (game.sessionKind != SESSION_RACE || !owner || owner->scoring.startState == 0) return;
  for (int k = 0; k < PIT_PLAN_ENTRIES; ++k) {
    if (plan[k].lap != lap + 1 || state == PIT_REQUESTED) continue;
    requestTime = Now();
    QueueState(PIT_REQUESTED, requestTime);
  }
}

// ---- Lifecycle ----

void PitAction::Reset() {
  for (PitTask &t : tasks) t.wrap = 1;
  tireBrand = nullptr;
  frontCompound = rearCompound = -1;
  plannedStops = -1;
  state = PIT_NONE;
  stateTime = requestTime = 0.0f;
  held = serviced = inUse = 0;
  arrivalTime = serviceStart = serviceEnd = lastUpdate = lastStopDuration = 0.0f;
  repairsStart = repairDuration = 0.0f;
  fuelAtStart = fuellingStart = engineDelay = fuelTarget = 0.0f;
  for (int32_t &d : taskDone) d = 0;
  scriptRunning = 0;
  scriptCamera = 0;
  script.director->Reset();
  pitLaneVisits = 0;
}

// The crews of the cars: two a car, the one that serves its stops and the one that serves a
// penalty, and the one chosen of them. A car whose crew files are missing has none, and every
// crew operation is skipped for it.
namespace {
PitCrew *crewsOf[PIT_CREW_SLOTS][2] = {};
int crewChoice[PIT_CREW_SLOTS] = {};

PitCrew *CrewOf(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= PIT_CREW_SLOTS) return nullptr;
  PitCrew *chosen = crewsOf[slotIndex][crewChoice[slotIndex] & 1];
  return chosen ? chosen : crewsOf[slotIndex][0];
}

bool CapSet(const float c[3]) { return c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f; }
}  // namespace

void ReleasePitCrews() {
  for (int i = 0; i < PIT_CREW_SLOTS; ++i) {
    for (PitCrew *&crew : crewsOf[i]) {
      if (!crew) continue;
      if (CurrentPitCrew(slots[i]) == crew) SetCurrentPitCrew(i, nullptr);
      delete crew;
      crew = nullptr;
    }
    crewChoice[i] = 0;
  }
}

PitCrew *PitCrewOf(int slotIndex, int which) {
  return slotIndex >= 0 && slotIndex < PIT_CREW_SLOTS && (which == 0 || which == 1) ? crewsOf[slotIndex][which]
                                                                                     : nullptr;
}

bool CarGetsPitCrews(const Slot *car) {
  if (!car || car->slotIndex < 0 || car->slotIndex >= FIELD_SLOT_COUNT || IsRemoteCar(car)) return false;
  return IsLocalPlayer(car) || playerFile.pitcrewDetail.value >= 2;
}

bool PitCrewsReduced() {
  return playerFile.pitcrewDetail.value <= 0 || playerFile.settingsType.value == GAMETYPE_TIMETRIAL;
}

void PitAction::Init(const char *graphicsSpec) {
  if (slotIndex >= 0 && slotIndex < 16 && !IsRemoteCar(owner)) TRACE(2, "Entered PitAction::Init");
  // A car loaded again keeps no crew of its last load.
  if (slotIndex >= 0 && slotIndex < PIT_CREW_SLOTS) {
    for (PitCrew *&crew : crewsOf[slotIndex]) {
      if (crew && CurrentPitCrew(slots[slotIndex]) == crew) SetCurrentPitCrew(slotIndex, nullptr);
      delete crew;
      crew = nullptr;
    }
    crewChoice[slotIndex] = 0;
  }
  if (!owner || slotIndex < 0 || slotIndex >= PIT_CREW_SLOTS || !CarGetsPitCrews(owner)) return;
  CrewCar car;
  car.Fill(*owner);
  char list[512];
  SafeFormat(list, sizeof(list), "%sPITCREW%s%s.ANI", config.pitsDir.Get() ? config.pitsDir.Get() : "",
             car.leftHandedPits ? "L" : "R",
             CapSet(car.capL) && CapSet(car.capR) ? "B" : (CapSet(car.capL) ? "L" : "R"));
  const bool reduced = PitCrewsReduced();
  // The wheel actors show the car's own wheels, read from its graphics spec; its search paths
  // and archives stay open while the crews load them, and not a moment longer.
  CrewWheelMeshes wheelMeshes;
  std::vector<std::string> specFolders;
  std::vector<MasFile *> specArchives;
  if (graphicsSpec && graphicsSpec[0]) {
    if (FileBlock *spec = Engine::LoadFile(graphicsSpec)) {
      const char *text = reinterpret_cast<const char *>(spec->data);
      wheelMeshes.Read(text, spec->size, playerFile.pitcrewDetail.value >= 2);
      SceneFileReader r(text, spec->size);
      char value[SCENE_LINE_SIZE];
      while (r.ReadLine() != SCENE_LINE_END_OF_DATA) {
        if (r.state != SCENE_LINE_CONTENT) continue;
        if (r.ReadValue("SEARCHPATH", value, sizeof value) && Engine::AddSearchPath(value, false) == 0)
          specFolders.push_back(value);
        MasFile *archive = nullptr;
        if (r.ReadValue("MASFILE", value, sizeof value) && Engine::OpenMasFile(&archive, value, false) == 0 && archive)
          specArchives.push_back(archive);
      }
      delete spec;
    } else {
      TRACE(1, "Could not open %s", graphicsSpec);
    }
  }
  const CrewMeshDesc *wheels[4] = {};
  wheelMeshes.Link(wheels);
  // The crew of the stops and the crew of a penalty: the same people, each its own scene object.
  static const char *const kRootNames[2] = {"PITCREWNORMAL%02d", "PITCREWPENALTY%02d"};
  for (int k = 0; k < 2; ++k) {
    PitCrew *&crew = crewsOf[slotIndex][k];
    crew = new PitCrew;
    crew->sessionKind = game.sessionKind;
    char root[32];
    SafeFormat(root, sizeof(root), kRootNames[k], slotIndex);
    if (crew->Load(owner, list, wheels, root, reduced) != 0) {
      TRACE(3, "No pit crew for slot %d: %s does not open", slotIndex, list);
      delete crew;
      crew = nullptr;
    }
  }
  for (MasFile *archive : specArchives) Engine::CloseMasFile(archive, false);
  for (const std::string &folder : specFolders) Engine::RemoveSearchPath(folder.c_str(), false);
  SelectCrew();
  if (IsLocalPlayer(owner) && simEvents) simEvents->PitMarshalFor(owner);
}

void PitAction::LoadCrewModels() {
  if (slotIndex < 0 || slotIndex >= PIT_CREW_SLOTS) return;
  for (PitCrew *crew : crewsOf[slotIndex])
    if (crew) crew->ApplyDriverLivery();
}

void PitAction::ResetCrews() {
  if (slotIndex < 0 || slotIndex >= PIT_CREW_SLOTS) return;
  PitCrew *current = CrewOf(slotIndex);
  for (PitCrew *crew : crewsOf[slotIndex]) {
    if (!crew) continue;
    crew->Reset();
    // The crew not chosen waits out of sight, its rig too.
    if (crew != current) crew->StopCrew(true, false);
  }
}

void PitAction::SelectCrew() {
  if (slotIndex < 0 || slotIndex >= PIT_CREW_SLOTS) return;
  // The penalty's crew serves a penalty stop; the car's own crew every other.
  const int want = tasks[PIT_TASK_PENALTY].index != 0 && crewsOf[slotIndex][1] ? 1 : 0;
  PitCrew *old = CrewOf(slotIndex);
  // A crew at work on the car standing in its box finishes the stop it began.
  if (want != crewChoice[slotIndex] && !(held && (state == PIT_IN_BOX || state == PIT_SERVICED))) {
    crewChoice[slotIndex] = want;
    PitCrew *now = CrewOf(slotIndex);
    if (old && now && old != now) {
      const bool wasRunning = old->IsRunning();
      old->StopCrew(true, false);
      old->Reset();
      SetCurrentPitCrew(slotIndex, now);
      now->Reset();
      if (wasRunning) now->Start(false, false);
    }
  }
  SetCurrentPitCrew(slotIndex, CrewOf(slotIndex));
}

void PitAction::UpdateCrews(float frameTime, double timeIn) {
  PitCrew *crew = CrewOf(slotIndex);
  if (!crew || !owner) return;
  const float time = float(timeIn);
  // The crew follows the stop: it comes out when the car is on its way, the timeline starts
  // with the service, and the work is done when the car is serviced.
  crew->pitState = state;
  crew->localPlayer = IsLocalPlayer(owner);
  // The chief's distance to the car and the car's place along its stop, in the crew frame.
  Matrix3 m;
  EulerToMatrix(crew->carOrientation, m);
  Vector3 centre, centreVelocity, chiefWorld, local, d;
  owner->vehicle.GetCentrePoint(centre, centreVelocity);
  const Vector3 chiefAt = crew->chief ? crew->chief->rootPosition : Vector3{0, 0, 0};
  m.TransformPoint(crew->carPosition, chiefAt, chiefWorld);
  Vector3::Subtract(centre, chiefWorld, d);
  crew->chiefDistanceSquared = d.LengthSquared();
  m.InverseTransformPoint(crew->carPosition, owner->vehicle.position, local);
  crew->carInPlaceZ = local.z;
  // The player's own engine is the high-detail model's; a car the computer drives (the player's
  // too) is taken to be running, as the computer starts it itself.
  crew->engineRunning = PlayerEngineRunning(owner) || !crew->localPlayer || owner->vehicle.control == CONTROL_AI;
  if (state == PIT_ON_PIT_LANE && !crew->IsRunning()) crew->Start(true, false);
  if (state == PIT_IN_BOX && held && crew->IsRunning() && !(crew->flags & CREW_TIMELINE)) {
    PitStopPlan plan;
    plan.base = 2.0f;
    plan.changeFront = uint8_t(taskDone[PIT_TASK_FRONT_TYRES] != 0);
    plan.changeRear = uint8_t(taskDone[PIT_TASK_REAR_TYRES] != 0);
    plan.leftWheelTime = plan.rightWheelTime = wheelStart - serviceStart;
    plan.wheelWork = wheelEnd - wheelStart;
    plan.afterJack = 1.0f;
    if (taskDone[PIT_TASK_FUEL]) {
      plan.refuel = 1;
      plan.fuelStart = fuellingStart - serviceStart;
      plan.fuelRun = fuellingTime;
      plan.fuelVent = 1.0f;
    }
    // The penalty's crew stands by the car for as long as the penalty holds it.
    if (crew == crewsOf[slotIndex][1])
      crew->ScheduleTenSecond(serviceEnd - serviceStart);
    else
      crew->ScheduleStop(plan);
    crew->StartTimeline(serviceStart);
    // A crew that carries the wheels takes them off the car's own graphics for the stop.
    if (crew->ShowWheels(true)) {
      crew->tyresHidden = true;
      owner->vehicle.graphics.SetTyresHidden(true);
    }
    if (plan.changeFront || plan.changeRear) pitSounds.Play(PITSOUND_AIRJACK, owner);
    if (plan.refuel) pitSounds.Play(PITSOUND_FUELING, owner);
    if (repairDuration > 0.0f) pitSounds.Play(PITSOUND_AUTOREPAIR, owner);
  }
  if (state == PIT_SERVICED && crew->IsRunning() && !(crew->flags & CREW_WORK_DONE)) {
    crew->MarkWorkDone();
    if (crew->tyresHidden && crew->ShowWheels(false)) {
      crew->tyresHidden = false;
      owner->vehicle.graphics.SetTyresHidden(false);
    }
    pitSounds.Stop(PITSOUND_FUELING, owner);
    pitSounds.Stop(PITSOUND_AUTOREPAIR, owner);
    pitSounds.Stop(PITSOUND_TOOLDROP, owner);
  }
  crew->Update(time, frameTime);
}

void PitAction::UpdateScript() {
  if (scriptRunning && !scriptCamera) script.director->Update();
}

void PitAction::StartScript() {
  scriptRunning = 1;
  scriptCamera = 0;
  CinematicDirector &d = *script.director;
  bool started = false;
  if (playerFile.lockedPitCam.value == 0) {
    char path[300];
    // The tree of an earlier stop whose script did not start is not added to.
    d.tree.Clear();
    started = SafeFormat(path, sizeof path, "%spitstop.grd", config.pitsDir.Get() ? config.pitsDir.Get() : "") &&
              d.LoadFile(path) && d.SelectScript("Pitstop") && d.Begin();
  }
  if (started) return;
  if (simEvents) simEvents->PitView(true, aiDatabase.leftHandedPits);
  scriptCamera = 1;
}

void PitAction::StopScript() {
  if (scriptCamera) {
    if (simEvents) simEvents->PitView(false, aiDatabase.leftHandedPits);
  } else {
    script.director->Stop();
  }
  scriptRunning = 0;
  scriptCamera = 0;
}

void PitAction::MoveCrewToPit(int) {
  if (slotIndex < 0 || slotIndex >= PIT_CREW_SLOTS) return;
  PitCrew *current = CrewOf(slotIndex);
  for (PitCrew *crew : crewsOf[slotIndex]) {
    if (!crew) continue;
    crew->PlaceAtPit();
    if (crew != current) crew->StopCrew(true, false);
  }
}

void PitAction::StartOnTrack() {
  state = PIT_NONE;
  onPitLane = 0;
}

void PitAction::StartInGarage() {
  state = PIT_SERVICED;
  onPitLane = 1;
}

// ---- State machine ----

void PitAction::QueueState(int newState, float time) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_PIT, PIT_STATE_RECORD, 1, slotIndex < 0 ? RECORD_NO_OWNER : slotIndex, time, DELIVERY_NORMAL);
  r->payload[0] = uint8_t(newState);
  // A stop changes state a handful of times: whoever reads the log can follow every car's.
  TRACE(2, "Pit record: slot %d state %d at %.2f s", slotIndex, newState, double(time));
  // The car's own node applies the state once, here; other nodes apply the record.
  ApplyStateRecord(*r);
}

void PitAction::SetState(int s) {
  if (s == state) return;
  const float now = Now();
  if (s == PIT_REQUESTED || (s == PIT_ON_PIT_LANE && state != PIT_REQUESTED)) requestTime = now;
  if (s == PIT_ON_PIT_LANE) approaching = 1;
  if (s == PIT_IN_BOX) approaching = 0;
  QueueState(s, now);
}

void PitAction::RequestStop() {
  if (state != PIT_NONE && state != PIT_SERVICED) return;
  requestTime = Now();
  QueueState(PIT_REQUESTED, requestTime);
}

void PitAction::CancelRequest() {
  if (state == PIT_REQUESTED) QueueState(PIT_NONE, Now());
}

void PitAction::ApplyStateRecord(const PackedRecord &record) {
  if (record.GetLength() < 1 || record.payload[0] > PIT_SERVICED) return;
  const int s = record.payload[0];
  state = s;
  stateTime = record.value;
  if (IsRemoteCar(owner)) {
    if (s == PIT_NONE) ExitPitLane();
    if (s == PIT_ON_PIT_LANE) EnterPitLane();
  }
  SelectCrew();
}

// A car the rules judge here: the local player's or the computer's.
static bool JudgedHere(const Slot *s) {
  const int c = s ? s->GetControl() : CONTROL_NONE;
  return c == CONTROL_PLAYER || c == CONTROL_AI;
}

void PitAction::EnterPitLane() {
  if (onPitLane) return;
  // Diving into the pits is a way past the car ahead under a caution.
  if (owner && IsLocalPlayer(owner) && owner->scoring.startState == 10) owner->scoring.CheckCautionRules(0.0f, 3);
  SetState(PIT_ON_PIT_LANE);
  onPitLane = 1;
  serviced = 0;
  if (!owner) return;
  steward.cautionQueue.Remove(owner);
  VehicleScoring &scoring = owner->scoring;
  const bool race = game.sessionKind == SESSION_RACE;
  // Outside races a lap that reaches the pit lane is not a timed lap.
  if (!race && scoring.lapState == 2) scoring.lapState = 1;
  if (race && steward.pitLight2.state == 2 && playerFile.flagRules[GAMETYPE_CURRENT].value != 0 && JudgedHere(owner))
    scoring.Disqualify("Entering Pits Under Red");
}

void PitAction::ExitPitLane() {
  if (!onPitLane) return;
  SetState(PIT_NONE);
  onPitLane = 0;
  ++pitLaneVisits;
  if (!owner) return;
  VehicleScoring &scoring = owner->scoring;
  // The exit's red light keeps the pits shut before the start. Once the race is under way the
  // light opens only when some car runs an untimed lap, which a field starting behind the line
  // never does, so a red exit then is not held against a car.
  if (game.sessionKind == SESSION_RACE && game.sessionPhase < SPHASE_GREEN && steward.pitExitLight.state == 2 &&
      playerFile.flagRules[GAMETYPE_CURRENT].value != 0 && JudgedHere(owner))
    scoring.Disqualify("Exiting Pits Under Red");
  // Under a caution the car joins the back of the queue, a queue lap short when it served its
  // stop and comes out ahead of the safety car.
  const int flag = steward.flagCode;
  if (flag == FLAG_GREEN || flag == FLAG_FCY || flag == FLAG_GREEN_AGAIN || scoring.finishStatus != FINISH_RUNNING)
    return;
  scoring.queueLaps = safetyCar.PitExitQueueLaps(*owner, serviced != 0);
  steward.cautionQueue.Add(owner, Now());
}

int PitAction::GetPitMateState() const {
  if (!owner || owner->pitIndex < 0) return 0;
  for (int i = 0; i < 16; ++i) {
    const Slot &s = slots[i];
    if (&s == owner || s.vehicle.control == CONTROL_NONE || s.pitIndex != owner->pitIndex) continue;
    return s.vehicle.pitAction.state;
  }
  return 0;
}

bool PitAction::IsInPitBox() {
  if (!owner) return false;
  // With the engine rule the player stops in the box by switching the engine off.
  const bool player = IsLocalPlayer(owner);
  if (player && playerFile.pitBoxGuidance.value && game.sessionKind == SESSION_RACE)
    return !PlayerEngineRunning(owner);
  if (!owner->pitSpot) return false;
  const Vehicle &car = owner->vehicle;
  const PathSpot &spot = *owner->pitSpot;
  Matrix3 m;
  EulerToMatrix(spot.orientation, m);
  // The spot faces along its negative z axis, as a car does.
  const Vector3 forward{-m.m[0][2], -m.m[1][2], -m.m[2][2]};
  const Vector3 side{m.m[0][0], m.m[1][0], m.m[2][0]};
  const Vector3 d{car.position.x - spot.position.x, car.position.y - spot.position.y,
                  car.position.z - spot.position.z};
  const float w = forward.x * d.x + forward.y * d.y + forward.z * d.z;
  // A player driving past the box with the automatic stop on has the stop ended for him.
  const auto missed = [&]() {
    if (player && playerFile.autopit.value && state != PIT_SERVICED) QueueState(PIT_SERVICED, Now());
    return false;
  };
  if (d.LengthSquared() > kBoxReach2) {
    const Waypoint *wp = car.nearestWaypoint;
    for (int k = 0; wp && k < 15; ++k, wp = wp->next)
      if (wp == spot.waypoint) approaching = 0;
    if (!approaching && w < 0.0f) return missed();
    return false;
  }
  if (w > kBoxOvershoot) return false;
  if (std::fabs(side.x * d.x + side.y * d.y + side.z * d.z) > kBoxSide) return w < 0.0f ? missed() : false;
  const Vector3 carForward{-car.orientation.m[0][2], -car.orientation.m[1][2], -car.orientation.m[2][2]};
  if (forward.x * carForward.x + forward.y * carForward.y + forward.z * carForward.z < kBoxAlignment)
    return w < 0.0f ? missed() : false;
  const float v2 = car.velocity.LengthSquared();
  return w < 0.0f ? v2 <= kArrivingSpeed2 : v2 <= kStoppedSpeed2;
}

void PitAction::Update(double timeIn) {
  const float time = float(timeIn);
  if (!owner) return;
  // The track's stand-in crew of the player's box waits there from the call until the service
  // is over.
  if (IsLocalPlayer(owner) && owner->pitIndex >= 0) {
    const bool waiting = (state >= PIT_REQUESTED && state <= PIT_IN_BOX) || (state == PIT_SERVICED && serviced);
    if (waiting)
      steward.ShowPitCrew(owner->pitIndex);
    else
      steward.HidePitCrew(owner->pitIndex);
  }
  hdVehicle.CheckPitBoxRelease(*owner);
  // At rest in the box and after the service the machine looks once a second.
  if ((state == PIT_NONE || state == PIT_SERVICED) && int(time) == int(lastUpdate)) {
    lastUpdate = time;
    return;
  }
  if (state == PIT_NONE || state == PIT_SERVICED) {
    if (menuShown && IsLocalPlayer(owner)) onScreen.ClosePitScreen();
    menuShown = 0;
  }
  if (state == PIT_REQUESTED && time - stateTime > kRequestExpiry) QueueState(PIT_NONE, time);
  // The player who drives himself into his box confirms the stop on the pit menu; a player's
  // car driven by the computer or by the automatic pit-lane driving stops in its box as the
  // computer's cars do, there being no one to confirm it.
  if (state == PIT_ON_PIT_LANE && (!IsLocalPlayer(owner) || DrivenToTheBox(owner))) {
    if (IsInPitBox()) TakeIntoBox(time);
  } else if (state == PIT_ON_PIT_LANE) {
    // A network session does not stop for a screen: the player's car is taken in as it stands
    // in its box, or he could never be served there.
    // The screen's offer stands while the car stands in its box (menuShown 1) and lapses while
    // it is out of it (2); it is shown once a stop.
    if (IsInPitBox()) {
      if (playerFile.settingsType.value == GAMETYPE_MULTIPLAYER)
        TakeIntoBox(time);
      else if (menuShown == 2)
        menuShown = 1;
      else
        OpenPitScreen();
    } else if (menuShown == 1) {
      menuShown = 2;
    }
  } else if (state == PIT_IN_BOX) {
    if (held) {
      serviced = 1;
      UpdateService(time);
    } else {
      BeginStop(time);
    }
  }
  // A car whose nearest node is off the pit lane has left it, even if it never met the exit
  // line (a cut across the pit wall, a car started in its garage and driven out). Its driver
  // hears of it as of the exit line, or it would keep the pit lane's speed limit for good.
  if (onPitLane) {
    Vehicle &car = owner->vehicle;
    const Waypoint *w = car.GetNearestWaypoint();
    if (w && Vehicle::WaypointBranch(w) != 1) {
      car.nearestWaypoint = aiDatabase.FindWaypoint(car.position, nullptr);
      if (car.nearestWaypoint && Vehicle::WaypointBranch(car.nearestWaypoint) != 1) {
        ExitPitLane();
        if (slotIndex >= 0 && slotIndex < FIELD_SLOT_COUNT) owner->AddRequest(DRIVER_REQUEST_PIT_EXIT, nullptr);
      }
    }
  }
  // The script belongs to the car standing in its box.
  if (scriptRunning && state != PIT_IN_BOX) StopScript();
  lastUpdate = time;
}

void PitAction::TakeIntoBox(float time) {
  held = 0;
  approaching = 0;
  QueueState(PIT_IN_BOX, time);
  arrivalTime = time;
  BeginStop(time);
}

// The first time in a stop that the player's car stands in its box the HUD menu opens with its
// middle entry chosen; a menu the player had open already is paused on instead. A replay being
// viewed does not stop for it.
void PitAction::OpenPitScreen() {
  if (menuShown || game.replayMode == REPLAY_VIEWING) return;
  menuShown = 1;
  onScreen.OpenPitScreen();
}

bool PitAction::AwaitsConfirmation() const {
  return owner && IsLocalPlayer(owner) && state == PIT_ON_PIT_LANE && menuShown == 1;
}

bool PitAction::ConfirmStop() {
  if (!owner || !IsLocalPlayer(owner) || state != PIT_ON_PIT_LANE) return false;
  if (!IsInPitBox()) return false;
  onScreen.ClosePitScreen();
  TakeIntoBox(Now());
  return true;
}

// ---- The stop ----

void PitAction::BeginStop(float time) {
  if (!owner) return;
  Vehicle &car = owner->vehicle;
  held = car.velocity.LengthSquared() > kStoppedSpeed2 ? 0 : 1;
  car.SetPitHold(true);
  if (!IsLocalPlayer(owner)) {
    car.RequestGear(0);
    // A computer driver plans the service itself once the car stands in the box: fuel, tyres
    // and repairs through the menu. It declines a stop it cannot use (a failed car, the race
    // over) by putting the car into its garage instead; a car driven from elsewhere, or by a
    // driver without its own planning, is not held.
    if (!driverAcceptsStop)
      held = 0;
    else if (held && owner->vehicle.control == CONTROL_AI && !owner->SetUpPitStop())
      held = 0;
  }
  if (!held) return;
  inUse = 1;
  ScheduleStop(time, true);
  if (IsLocalPlayer(owner) && !scriptRunning && tasks[PIT_TASK_PENALTY].index == 0 &&
      playerFile.pitcrewDetail.value > 0)
    StartScript();
}

void PitAction::ScheduleStop(float time, bool real) {
  serviceStart = time;
  serviceEnd = time + ComputeStopPlan(real);
  if (!IsLocalPlayer(owner)) serviceEnd += kAiStopMargin;
}

float PitAction::ComputeStopPlan(bool real) {
  for (int32_t &d : taskDone) d = 0;
  const float now = Now();
  const bool player = IsLocalPlayer(owner);
  Vehicle *car = owner ? &owner->vehicle : nullptr;
  float duration = 0.0f;

  if (tasks[PIT_TASK_PENALTY].index != 0) {
    if (!real) return kShortestStop;
    taskDone[PIT_TASK_PENALTY] = 1;
    // Every node learns that the penalty was served; the car stands for the penalty's hold.
    PackedRecord *r = outgoingRecords.Alloc();
    r->SetHeader(RECORD_EVENT, 23, 0, slotIndex < 0 ? RECORD_NO_OWNER : slotIndex, now, DELIVERY_NORMAL);
    const float hold = float(penaltyHold);
    return hold > kShortestStop ? hold : kShortestStop;
  }

  float lag = 0.0f, firstTyreDraw = 0.0f, fuelDelay = 0.0f;
  if (player) {
    lag = PitactionClamp((requestTime + 25.0f - now) * 0.5f, 0.0f, 4.5f);
    for (int k = 0; k < PIT_PLAN_ENTRIES; ++k) {
      if (plan[k].lap == PIT_PLAN_USED || plan[k].lap < 0) continue;
      const int laps = owner->scoring.laps + (owner->scoring.startState == 2 ? 1 : 0);
      const bool early = plan[k].lap > laps + 1;
      plan[k].lap = PIT_PLAN_USED;
      if (early)
        for (int j = k + 1; j < PIT_PLAN_ENTRIES; ++j) plan[j].lap = PIT_PLAN_USED;
      break;
    }
  }

  // Fuel.
  const float fuelNow = car ? car->fuel : 0.0f;
  fuelTarget = FuelTarget();
  float fuelEnd = lag, extra = 0.0f, fill = 0.0f;
  fuellingTime = 0.0f;
  if (fuelTarget > fuelNow) {
    taskDone[PIT_TASK_FUEL] = 1;
    fill = (fuelTarget - fuelNow) * (1.0f / PIT_FUEL_RATE);
    extra = 2.0f * randomSource.Uniform();
    fuelEnd = lag + extra + fill + 3.0f;
    fuelDelay = lag + extra;
    fuellingTime = lag + fill + 3.0f;
    if (fuelEnd > duration) duration = fuelEnd;
    fuellingStart = serviceStart + lag + extra + 1.0f;
    fuelAtStart = fuelNow;
  } else if (game.sessionKind != SESSION_RACE && car) {
    car->SetFuel(fuelTarget);
  }

  // Wheels.
  const bool front = tasks[PIT_TASK_FRONT_TYRES].index != 0, rear = tasks[PIT_TASK_REAR_TYRES].index != 0;
  wheelWorkTime = frontShare = rearShare = 0.0f;
  wheelStart = wheelEnd = serviceStart;
  if (front || rear) {
    const float work = front && rear ? 20.0f : 10.0f;
    const float call = player ? 0.5f : 1.0f;
    float delay[4];
    for (int w = 0; w < 4; ++w) {
      const float r = randomSource.Uniform();
      delay[w] = (w < 2 ? front : rear) ? 2.0f * r * r * r : 0.0f;
    }
    const float left = delay[0] + delay[2], right = delay[1] + delay[3];
    const float slower = left > right ? left : right;
    const float t0 = fuelEnd;
    const float c1 = t0 + 0.1f * randomSource.Uniform(), c2 = t0 + 0.1f * randomSource.Uniform();
    const float c = c1 > c2 ? c1 : c2;
    firstTyreDraw = c1 < c2 ? c1 : c2;
    wheelWorkTime = call + work + 1.6f;
    frontShare = front && rear ? 0.53f * wheelWorkTime : (front ? wheelWorkTime : 0.0f);
    rearShare = front && rear ? 0.47f * wheelWorkTime : (rear ? wheelWorkTime : 0.0f);
    const float end = c + slower + work + 1.0f + 0.6f;
    if (end > duration) duration = end;
    wheelStart = serviceStart + c;
    wheelEnd = serviceStart + c + slower + work + 0.6f;
    bool found = false;
    for (int a = 0; a < 2; ++a) {
      const PitTask &t = tasks[PIT_TASK_FRONT_TYRES + a];
      if (t.index == 0 || !tireBrand || t.index > tireBrand->compoundCount) continue;
      found = true;
      taskDone[PIT_TASK_FRONT_TYRES + a] = 1;
      if (!real || !car) continue;
      car->SetTireCompound(2 * a, t.index - 1, false);
      car->SetTireCompound(2 * a + 1, t.index - 1, true);
      // The crew's new wheels of the axle show the compound's tread.
      if (PitCrew *crew = CrewOf(slotIndex))
        crew->SetFittedTyreFrame(a == 0, CompoundNumberFromName(tireBrand->compounds[t.index - 1].name.Get()));
      (a == 0 ? frontCompound : rearCompound) = t.index - 1;
    }
    if (!found) wheelEnd = serviceStart;
  }

  // Driver change.
  driverChangeTime = 0.0f;
  PitTask &driver = tasks[PIT_TASK_DRIVER];
  float longest = 0.0f;
  if (driver.index != driver.current) {
    const float g = PitactionClamp(driverChangeFactor, 0.0f, 1.0f);
    const float t = 4.0f * g + 1.5f * randomSource.Uniform() + 11.0f;
    driverChangeTime = 4.0f * g + 11.0f;
    if (lag + t > duration) duration = lag + t;
    longest = t;
    taskDone[PIT_TASK_DRIVER] = 1;
    if (real && owner && (!sessionRole.IsMultiplayer() || !IsRemoteCar(owner)) && driver.index < owner->driverCount) {
      owner->currentDriver = driver.index;
      driver.current = driver.index;
    }
  }

  // Repairs.
  repairsStart = serviceStart + fuelEnd;
  repairDuration = 0.0f;
  for (int task = PIT_TASK_BODY; task < PIT_TASK_COUNT; ++task) {
    float &end = repairEnds[task - PIT_TASK_BODY];
    end = 0.0f;
    if (tasks[task].index == 0) continue;
    taskDone[task] = 1;
    if (real) {
      PackedRecord *r = outgoingRecords.Alloc();
      r->SetHeader(RECORD_PIT, task - PIT_TASK_BODY, 0, slotIndex < 0 ? RECORD_NO_OWNER : slotIndex, now,
                   DELIVERY_NORMAL);
    }
    float candidate;
    if (task == PIT_TASK_BODY) {
      const float base = 30.0f + lag;
      end = base + 5.0f;
      candidate = base + 10.0f * randomSource.Uniform();
    } else if (task == PIT_TASK_BODY + 1 || task == PIT_TASK_BODY + 2) {
      const bool off = car && !car->IsPieceAttached(task == PIT_TASK_BODY + 1 ? 4 : 5);
      if (off) {
        end = lag + 40.0f;
        candidate = lag + 35.0f + 10.0f * randomSource.Uniform();
      } else {
        candidate = 10.0f * randomSource.Uniform();
      }
    } else if (task == PIT_TASK_SUSPENSION) {
      end = lag + 95.0f;
      candidate = lag + 90.0f + 10.0f * randomSource.Uniform();
    } else {
      end = lag + 110.0f;
      candidate = lag + 105.0f + 10.0f * randomSource.Uniform();
    }
    if (candidate > duration) duration = candidate;
    if (end > repairDuration) repairDuration = end;
    if (end - lag > longest) longest = end - lag;
  }
  (void)longest;  // the crew's schedule takes it once the crews are animated

  // The script's four times: when the hose goes in, when the first and the second axle's
  // wheels come off, and how long the wheel work (or the fuelling alone) lasts.
  const float W = wheelWorkTime, a = firstTyreDraw - fuelDelay;
  scriptTriggers[0] = fuelDelay;
  if (front && rear) {
    scriptTriggers[1] = a, scriptTriggers[2] = W * 0.5f, scriptTriggers[3] = W * 0.5f;
  } else if (front) {
    scriptTriggers[1] = a, scriptTriggers[2] = 0.0f, scriptTriggers[3] = W;
  } else if (rear) {
    scriptTriggers[1] = 0.0f, scriptTriggers[2] = a, scriptTriggers[3] = W;
  } else {
    scriptTriggers[1] = scriptTriggers[2] = 0.0f;
    scriptTriggers[3] = taskDone[PIT_TASK_FUEL] ? fuellingTime + 2.0f + 1.0f : 0.0f;
  }
  if (real) script.director->SetTimeTriggers(4, scriptTriggers);

  // A computer car whose driver does not take the stop is not held for one.
  if (!player && !driverAcceptsStop) return 0.0f;
  return duration > kShortestStop ? duration : kShortestStop;
}

void PitAction::UpdateService(float time) {
  if (!owner || state != PIT_IN_BOX || !held) return;
  Vehicle &car = owner->vehicle;
  // The script's closing shots begin two seconds before the car is let go; the temporary pit
  // camera gives the view back then.
  if (scriptRunning && time >= serviceEnd - 2.0f) {
    if (scriptCamera)
      StopScript();
    else
      script.director->triggerFlag = true;
  }
  if (time >= serviceEnd) {
    if (taskDone[PIT_TASK_FUEL]) {
      car.SetFuel(fuelTarget);
      if (fuelTarget > 0.0f && owner->scoring.retireReason == 9) owner->scoring.retireReason = 0;
    }
    if (state != PIT_SERVICED) QueueState(PIT_SERVICED, time);
    if (!IsLocalPlayer(owner)) car.StartEngine(0);
    lastStopDuration = time - arrivalTime;
    const float down[4] = {0, 0, 0, 0};
    car.SetJackHeights(down);
    car.SetPitHold(false);
    held = 0;
    inUse = 0;
    // The computer's driver takes the stop off its plan and is let go from the box. The
    // player's stop counts here too, once, as the service ends: a car that only drove through
    // the lane, or whose stop was called off, never gets this far. A stop made after the car
    // took its flag (or left the race) is no stop of the race.
    if (car.control == CONTROL_AI) {
      owner->AdvanceStop();
      owner->AddRequest(DRIVER_REQUEST_STOP_DONE, nullptr);
    } else if (car.control == CONTROL_PLAYER &&
               !(game.sessionKind == SESSION_RACE && owner->scoring.finishStatus != FINISH_RUNNING)) {
      ++owner->scoring.pitStops;
    }
    return;
  }
  if (taskDone[PIT_TASK_FUEL] && time > fuellingStart) {
    if (IsLocalPlayer(owner) && car.fuel < fuelTarget - 1.0f && PlayerEngineRunning(owner)) {
      // No fuel goes in while the engine runs: the whole service waits for the player.
      const float wait = time - lastUpdate;
      serviceEnd += wait;
      engineDelay += wait;
      wheelStart += wait;
      wheelEnd += wait;
      repairsStart += wait;
      if (scriptRunning && !scriptCamera) script.director->ShiftClocks(wait);
      fuelAtStart = car.fuel;
      fuellingStart = time;
    } else {
      float f = (time - fuellingStart) * PIT_FUEL_RATE + fuelAtStart;
      if (f > fuelTarget) f = fuelTarget;
      car.SetFuel(f);
    }
  }
  if (taskDone[PIT_TASK_FRONT_TYRES] || taskDone[PIT_TASK_REAR_TYRES]) {
    float jacks[4] = {0, 0, 0, 0};
    if (time < wheelEnd) {
      const float since = time - wheelStart;
      const auto lift = [&](float riseFrom, float riseTo) {
        if (since >= riseTo) return kFrontJack;
        if (since > riseFrom) return (since - riseFrom) * kJackRate;
        return 0.0f;
      };
      if (taskDone[PIT_TASK_FRONT_TYRES]) jacks[0] = jacks[1] = lift(0.2f, 0.8f);
      if (taskDone[PIT_TASK_REAR_TYRES]) jacks[2] = jacks[3] = lift(1.4f, 2.0f);
    }
    car.SetJackHeights(jacks);
  }
}

// ---- Saving ----

void PitAction::SaveState(PitSnapshot &s, float now) const {
  memcpy(s.tasks, tasks, sizeof s.tasks);
  s.onPitLane = onPitLane;
  s.approaching = approaching;
  s.state = state;
  s.stateTime = stateTime;
  s.requestTime = requestTime - now;
  s.serviced = serviced;
  s.held = held;
  s.arrivalTime = arrivalTime - now;
  s.serviceStart = serviceStart - now;
  s.serviceEnd = serviceEnd - now;
  s.lastUpdate = lastUpdate - now;
  s.lastStopDuration = lastStopDuration;
  s.repairsStart = repairsStart - now;
  s.repairDuration = repairDuration;
  s.fuelAtStart = fuelAtStart;
  s.fuellingStart = fuellingStart - now;
  s.engineDelay = engineDelay;
  s.fuelTarget = fuelTarget;
  memcpy(s.taskDone, taskDone, sizeof s.taskDone);
  s.wheelStart = wheelStart - now;
  s.wheelEnd = wheelEnd - now;
  s.wheelWorkTime = wheelWorkTime;
  s.frontShare = frontShare;
  s.rearShare = rearShare;
  s.fuellingTime = fuellingTime;
  s.driverChangeTime = driverChangeTime;
  memcpy(s.repairEnds, repairEnds, sizeof s.repairEnds);
  s.scriptRunning = scriptRunning;
  s.scriptCamera = scriptCamera;
  CinematicState c;
  script.director->SaveState(c);
  s.scriptState = c.state;
  s.scriptEvent = c.eventIndex;
  s.scriptControlTaken = c.controlTaken;
  s.scriptClock = c.scriptClock;
  s.scriptEventClock = c.eventClock;
  for (int k = 0; k < 4; ++k) s.scriptTriggers[k] = k < c.triggerCount ? c.triggers[k] : 0.0f;
  s.scriptTriggerFlag = c.triggerFlag;
}

void PitAction::RestoreState(const PitSnapshot &s, float now) {
  memcpy(tasks, s.tasks, sizeof tasks);
  onPitLane = s.onPitLane;
  approaching = s.approaching;
  state = s.state >= PIT_NONE && s.state <= PIT_SERVICED ? s.state : PIT_NONE;
  stateTime = s.stateTime;
  requestTime = s.requestTime + now;
  serviced = s.serviced;
  held = s.held;
  inUse = held;
  arrivalTime = s.arrivalTime + now;
  serviceStart = s.serviceStart + now;
  serviceEnd = s.serviceEnd + now;
  lastUpdate = s.lastUpdate + now;
  lastStopDuration = s.lastStopDuration;
  repairsStart = s.repairsStart + now;
  repairDuration = s.repairDuration;
  fuelAtStart = s.fuelAtStart;
  fuellingStart = s.fuellingStart + now;
  engineDelay = s.engineDelay;
  fuelTarget = s.fuelTarget;
  memcpy(taskDone, s.taskDone, sizeof taskDone);
  wheelStart = s.wheelStart + now;
  wheelEnd = s.wheelEnd + now;
  wheelWorkTime = s.wheelWorkTime;
  frontShare = s.frontShare;
  rearShare = s.rearShare;
  fuellingTime = s.fuellingTime;
  driverChangeTime = s.driverChangeTime;
  memcpy(repairEnds, s.repairEnds, sizeof repairEnds);
  // A running script starts again and, unless it had switched to the temporary pit camera,
  // goes on from where it stood.
  if (scriptRunning) StopScript();
  if (!s.scriptRunning) return;
  StartScript();
  if (scriptCamera || s.scriptCamera) return;
  CinematicState c;
  memset(&c, 0, sizeof c);
  c.state = s.scriptState;
  c.eventIndex = s.scriptEvent;
  c.scriptClock = s.scriptClock;
  c.eventClock = s.scriptEventClock;
  c.controlTaken = s.scriptControlTaken;
  c.triggerCount = 4;
  for (int k = 0; k < 4; ++k) c.triggers[k] = s.scriptTriggers[k];
  c.triggerFlag = s.scriptTriggerFlag;
  script.director->LoadState(c);
}

}  // namespace ktrn
