#include "vehicle/dynman.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/opponents.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "physics/hdvehicle.h"
#include "race/aidatabase.h"
#include "race/safetycar.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const double kStepsPerSecond = 400.0;
const double kStep = 1.0 / kStepsPerSecond;

// floor(seconds x 400), kept inside the counter's range.
int32_t StepsAt(double seconds) {
  double steps = std::floor(seconds * kStepsPerSecond);
  if (!(steps > -2.0e9)) steps = -2.0e9;
  if (steps > 2.0e9) steps = 2.0e9;
  return int32_t(steps);
}

}  // namespace

// ---- Lifecycle ----

GRes DynMan::Enter() {
  TRACE(2, "Entered DynMan::Enter()");
  ResetSlots();
  return 0;
}

GRes DynMan::Setup() {
  TRACE(2, "Entered DynMan::Setup()");
  CheckLocalPlayer();
  return 0;
}

GRes DynMan::Init() {
  TRACE(2, "Entered DynMan::Init()");
  CheckLocalPlayer();
  LoadDraftingTable();
  collisionRegistry.Build();

  PrepareField();

  // The loading screen runs from 1.01 over the cars to the end of the loading.
  const int used = usedCount < FIELD_SLOT_COUNT ? usedCount : FIELD_SLOT_COUNT;
  const int total = int(std::floor(used * 1.5 + 113.0));
  const int span = total - 101;
  if (simEvents) simEvents->LoadingProgress(1.01f);
  for (int s = 0; s < safetyCarCount; ++s) {
    Slot &car = slots[SAFETY_CAR_SLOT];
    car.Init(1, 1);
    car.startLocationMode = 1;
    car.pitIndex = SAFETY_CAR_PIT;
    car.garage = 0;
    car.scoring.gridPosition = 16;
  }
  for (int k = 0; k < used; ++k) {
    order[k]->Init(1, 1);
    order[k]->startLocationMode = 0;
    if (simEvents) simEvents->LoadingProgress(float((double(k + 1) / used * span + 101.0) * 0.01));
  }
  if (simEvents) simEvents->LoadingProgress(float((total + 1) * 0.01));
  // The player's setup is applied to the car by the garage once setups load with the garage issue.

  if (setupGeneration == SETUP_GENERATION_REQUESTED) setupGeneration = SETUP_GENERATION_ARMED;
  mouseTracking[0] = mouseTracking[1] = 0;
  ClampSeatSettings();
  return 0;
}

// The cars of the session before they load: the player and viewed slot, the generated field
// with the safety car, the starting grid and the slot order. zektool's grid runs it alone.
void DynMan::PrepareField() {
  const int gameType = playerFile.settingsType.value;
  bool playerFound = false;
  for (int i = 0; i < FIELD_SLOT_COUNT && !playerFound; ++i) {
    if (gameType != GAMETYPE_CHAMPIONSHIP) slots[i].scoring.gridPosition = i + 1;
    if (slots[i].GetControl() == CONTROL_PLAYER) {
      SetViewSlot(i);
      SetPlayerSlot(i);
      playerFound = true;
    }
  }
  if (!playerFound && game.replayMode != REPLAY_VIEWING) {
    SetViewSlot(0);
    SetPlayerSlot(0);
  }

  SetupExtraSlots();
  if (!slotsPrepared) {
    // With a seed the field and its grid are drawn from the seed alone, whatever the start-up
    // drew before them, so `zektool grid --seed N` shows the field of a game run with seed=N;
    // the program's streams then go on where they were.
    const RandomSource held = randomSource;
    const CRandState heldRand = CRandGetState();
    if (randomSource.seeded) randomSource.Init();
    char filter[512];
    playerFile.GetVehicleFilter(gameType, filter, sizeof filter);
    SetupOpponentSlots(filter);
    const bool byNumber = gameType == GAMETYPE_RACEWEEKEND &&
                          (playerFile.runQualify.value || playerFile.runQualify2.value || playerFile.enduranceEvent.value);
    if (byNumber)
      PlaceGridByCarNumber();
    else
      PlaceGridFromSettings();
    if (randomSource.seeded) {
      randomSource = held;
      CRandSetState(heldRand);
    }
  } else if (gameType == GAMETYPE_CHAMPIONSHIP &&
             (game.sessionKind == SESSION_PRACTICE1 || game.sessionKind == SESSION_PRACTICE2)) {
    PlaceGridByCarNumber();
  }
  SortSlots();
}

GRes DynMan::Restart(int mode) {
  TRACE(2, "Entered DynMan::Restart()");
  const bool full = mode != 0;
  CheckLocalPlayer();
  stepCounter = 0;
  stepInSecond = 0;
  for (int s = 0; s < safetyCarCount; ++s) slots[SAFETY_CAR_SLOT].ResetVehicle(full);
  safetyCar.Park(game.sessionKind != SESSION_TESTDAY);
  for (int i = 0; i < usedCount && i < FIELD_SLOT_COUNT; ++i) order[i]->ResetVehicle(full);
  collisionRegistry.ResetParts();
  HandStepContext();
  collisionRegistry.Update(0.0);
  viewSlot = playerSlot;
  viewPosition = playerPosition;
  if (setupGeneration == SETUP_GENERATION_ARMED) {
    GenerateSetups();
    setupGeneration = SETUP_GENERATION_REQUESTED;
  }
  mouseTracking[0] = mouseTracking[1] = 0;
  handOverTime = FLT_MAX;
  return 0;
}

GRes DynMan::Post() {
  TRACE(2, "Entered DynMan::Post()");
  for (int s = 0; s < safetyCarCount; ++s) slots[SAFETY_CAR_SLOT].Clear();
  for (int i = 0; i < usedCount && i < FIELD_SLOT_COUNT; ++i) order[i]->Clear();
  // A car loaded beside the field (the time trial's ghost) goes with it: its instances live in
  // the session's scene, and a slot still holding them after the scene is gone would destroy
  // whatever a later scene put at the same address when its next car loads.
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) {
    if (slots[i].GetControl() == CONTROL_NONE) continue;
    bool counted = false;
    for (int k = 0; k < usedCount && k < FIELD_SLOT_COUNT && !counted; ++k) counted = order[k] == &slots[i];
    if (!counted) slots[i].Clear();
  }
  usedCount = 0;
  slotsPrepared = 0;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    slots[i].SetIndex(i);
    slots[i].SetControl(CONTROL_NONE);
  }
  collisionRegistry.Reset();
  return 0;
}

GRes DynMan::Exit() {
  TRACE(2, "Entered DynMan::Exit()");
  return 0;
}

// ---- The step loop ----

void DynMan::Update(double sessionTime) {
  // While a recorded file is viewed the replay moves the cars itself.
  if (game.replayMode != REPLAY_VIEWING) {
    HandleDriverCommands();
    const int32_t target = StepsAt(sessionTime);
    if (target - stepCounter > MAX_STEPS_PER_FRAME) stepCounter = target - MAX_STEPS_PER_FRAME;
    double clock = stepCounter * kStep;
    while (stepCounter < target) {
      const int n = stepInSecond;
      clock += kStep;  // a step runs at the time of its end
      HandStepContext();
      if (n % 10 != 0)
        StepPlayer(n, clock);
      else
        StepAll(n, clock);
      stepInSecond = (n + 1) % STEPS_PER_SECOND;
      ++stepCounter;
    }
    AfterSteps();
  }
  PostFrame(sessionTime);
  collisionRegistry.PostFrame(sessionTime);
}

// What the local player's high-detail model is handed for its next step: the input manager as
// the driver's seat, whether the menus cover the race, the session's phase and whether the
// starter and neutral have bindings.
void DynMan::HandStepContext() {
  HDStepContext &c = hdVehicle.context;
  c.seat = &hwInput;
  c.inMenus = options.inMenus;
  c.sessionPhase = game.sessionPhase;
  c.starterBound = hwInput.IsBound(CONTROL_STARTER);
  c.neutralBound = hwInput.IsBound(CONTROL_NEUTRAL);
}

void DynMan::PostFrame(double time) {
  const int used = usedCount < FIELD_SLOT_COUNT ? usedCount : FIELD_SLOT_COUNT;
  for (int s = 0; s < safetyCarCount; ++s) {
    Vehicle &car = slots[SAFETY_CAR_SLOT].vehicle;
    if (car.control == CONTROL_NONE) continue;
    car.UpdateFrame(float(time));
    car.UpdateWheelSurfaceEffects();
  }
  for (int i = 0; i < used; ++i) {
    Vehicle &car = order[i]->vehicle;
    if (car.control == CONTROL_NONE) continue;
    car.UpdateFrame(float(time));
    car.UpdateWheelSurfaceEffects();
  }
}

// Between the 40 Hz steps only the local player's high-detail model runs; the 40 Hz steps
// reach it through the collision registry.
void DynMan::StepPlayer(int n, double clock) {
  if (!hasLocalPlayer || !playerSlot) return;
  if (playerSlot->GetControl() != CONTROL_PLAYER || !(playerSlot->flags & SLOT_DYNAMICS)) return;
  if (playerFile.halfRate.value != 0 && n % 2 != 0) return;
  playerSlot->vehicle.StepDynamics(clock);
}

void DynMan::StepAll(int n, double clock) {
  const int used = usedCount < FIELD_SLOT_COUNT ? usedCount : FIELD_SLOT_COUNT;
  Slot &safety = slots[SAFETY_CAR_SLOT];

  for (int s = 0; s < safetyCarCount; ++s) safety.Update();
  for (int i = 0; i < used; ++i) order[i]->Update();

  collisionRegistry.Update(clock);

  // The dedicated-server program does not step its cars (their peers' states move them).
  if (!sessionRole.IsServerProgram()) {
    for (int s = 0; s < safetyCarCount; ++s) safety.vehicle.Step();
    for (int i = 0; i < used; ++i) order[i]->vehicle.Step();
  }
  // The timing lines see each car where its contacts left it.
  for (int s = 0; s < safetyCarCount; ++s) steward.TestTimingLines(safety.vehicle);
  for (int i = 0; i < used; ++i) steward.TestTimingLines(order[i]->vehicle);
  for (int s = 0; s < safetyCarCount; ++s) safety.vehicle.PostStep();
  for (int i = 0; i < used; ++i) order[i]->vehicle.PostStep();

  if (n % STEPS_PER_SECOND == 0)
    for (int i = 0; i < used; ++i)
      if (order[i]->GetControl() == CONTROL_AI) order[i]->vehicle.UpdateConsumables(1.0f);

  if (n % 50 == 0) {
    UpdateDrafting();
    for (int i = 0; i < used; ++i) order[i]->vehicle.UpdateSlow(0.125f);
    for (int i = 0; i < used; ++i)
      if (order[i]->GetControl() == CONTROL_AI) order[i]->vehicle.UpdateBrakeTemperatures(0.125f);
    for (int i = 0; i < used; ++i) {
      Slot &car = *order[i];
      car.drivers[car.currentDriver & 1].drivingTime += 0.125f;
      if (car.GetControl() == CONTROL_PLAYER)
        car.playerTime += 0.125f;
      else
        car.aiTime += 0.125f;
    }
  }

  if (sessionRole.IsMultiplayer() && sessionRole.IsHost() && sessionRole.IsDedicatedServer()) {
    for (int i = 0; i < used; ++i) order[i]->scoring.CheckBlueFlags(0.025f);
  } else if (hasLocalPlayer && playerSlot && playerSlot->GetControl() == CONTROL_PLAYER) {
    playerSlot->scoring.Update(0.025f);
  }

  // A retired car keeps the lap distance at which it stopped.
  for (int i = 0; i < used; ++i)
    if (order[i]->scoring.finishStatus != FINISH_RETIRED)
      order[i]->scoring.stepLapDistance = order[i]->vehicle.GetLapDistance();
}

void DynMan::AfterSteps() {
  // The pit menu keeps working while the game is paused.
  if (game.paused && onScreen.mode == HUD_MENU && playerSlot) playerSlot->vehicle.pitAction.Update(0.0);
  const int used = usedCount < FIELD_SLOT_COUNT ? usedCount : FIELD_SLOT_COUNT;
  for (int i = 0; i < used; ++i) order[i]->vehicle.pitAction.UpdateScript();
  // Force feedback runs while the race is on screen, and once more when the menus cover it.
  if (!options.inMenus && game.phase == PHASE_RUN) {
    forceFeedbackActive = 1;
    if (hwInput.forceFeedback.effectsExist) hwInput.UpdateForceFeedback();
  } else if (forceFeedbackActive) {
    forceFeedbackActive = 0;
    if (hwInput.forceFeedback.effectsExist) hwInput.UpdateForceFeedback();
  }
}

// ---- Slot bookkeeping ----

int DynMan::SortSlots() {
  int n = 0;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (slots[i].GetControl() != CONTROL_NONE) order[n++] = &slots[i];
  const int used = n;
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (slots[i].GetControl() == CONTROL_NONE) order[n++] = &slots[i];
  viewPosition = playerPosition = 0;
  for (int i = 0; i < used; ++i) {
    if (order[i] == viewSlot) viewPosition = i;
    if (order[i] == playerSlot) playerPosition = i;
  }
  return used;
}

void DynMan::SetViewSlot(int index) {
  if (index < 0 || index >= SLOT_COUNT) return;
  viewSlot = &slots[index];
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (order[i] == viewSlot) viewPosition = i;
}

void DynMan::SetPlayerSlot(int index) {
  if (index < 0 || index >= SLOT_COUNT) return;
  playerSlot = &slots[index];
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i)
    if (order[i] == playerSlot) playerPosition = i;
}

int DynMan::FirstSlotIndex() {
  if (usedCount > 0 && order[0]) {
    cursor = 0;
    return order[0]->slotIndex;
  }
  if (safetyCarCount > 0) {
    cursor = SAFETY_CAR_SLOT;
    return SAFETY_CAR_SLOT;
  }
  cursor = SLOT_END;
  return SLOT_END;
}

int DynMan::NextSlotIndex() {
  ++cursor;
  if (cursor < usedCount && cursor < FIELD_SLOT_COUNT && order[cursor]) return order[cursor]->slotIndex;
  if (cursor < SAFETY_CAR_SLOT) {
    cursor = SAFETY_CAR_SLOT;
    return SAFETY_CAR_SLOT;
  }
  if (cursor == SAFETY_CAR_SLOT) return SAFETY_CAR_SLOT;
  cursor = SLOT_END;
  return SLOT_END;
}

void DynMan::SetClock(double seconds) { stepCounter = StepsAt(seconds); }

uint8_t DynMan::CheckLocalPlayer() {
  hasLocalPlayer = 1;
  if (!sessionRole.LocalNodeDrives()) hasLocalPlayer = 0;  // a node that does not drive
  if (playerFile.noPlayer) hasLocalPlayer = 0;
  if (sessionRole.IsDedicatedServer()) hasLocalPlayer = 0;
  return hasLocalPlayer;
}

bool DynMan::HasPlayerVehicle() const {
  return hasLocalPlayer && playerSlot && playerSlot->GetControl() != CONTROL_NONE;
}

bool DynMan::IsHandOverPending() const { return handOverTime != FLT_MAX; }

void DynMan::ResetSlots() {
  slotsPrepared = 0;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    slots[i].SetIndex(i);
    slots[i].SetControl(CONTROL_NONE);
  }
}

// Loads every car of the vehicle table into the player's slot in turn, each under a setup
// name of its own, so the garage writes a setup file per car; then the player's car returns.
void DynMan::GenerateSetups() {
  if (!playerSlot) return;
  Slot &slot = *playerSlot;
  DynString rememberedName(playerFile.currentSetupName.Get());
  const int rememberedVehicle = slot.vehicleIndex;
  slot.Clear();
  for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i) {
    slot.SetVehicle(i);
    slot.Init(1, 1);
    slot.ResetVehicle(false);
    char title[128], name[512];
    SafeCopy(title, slot.GetVehicleFileTitle());
    char *dot = strrchr(title, '.');
    if (dot) *dot = 0;
    if (SafeFormat(name, sizeof name, "%s.%s.spt", title, playerFile.trackDescription.Get()))
      playerFile.currentSetupName.value.Assign(name);
    slot.Clear();
  }
  slot.SetVehicle(rememberedVehicle);
  slot.Init(1, 1);
  slot.ResetVehicle(false);
  playerFile.currentSetupName.value.Assign(rememberedName.Get());
}

// ---- Standings ----

namespace {

const char kNoTime[] = "--:--.---";

Slot *FindLeader(Slot *const *order, int used) {
  for (int i = 0; i < used; ++i)
    if (order[i] && order[i]->scoring.position == 1) return order[i];
  return nullptr;
}

void FormatLaps(char *text, size_t size, int laps) {
  SafeFormat(text, size, "+%d %s", laps, dictionary.Translate(laps == 1 ? "Lap" : "Laps"));
}

// A gap as a player reads it: "+0.816" under a minute, "+1:07.300" above.
void FormatWholeGap(char *text, size_t size, float gap) {
  int minutes;
  float seconds;
  SplitMinutes(gap, minutes, seconds);
  if (minutes == 0)
    SafeFormat(text, size, "+%.3f", seconds);
  else
    SafeFormat(text, size, "+%d:%06.3f", minutes, seconds);
}

// A running gap, to the tenth.
void FormatGap(char *text, size_t size, float gap) {
  FormatWholeGap(text, size, std::floor(gap * 10.0f + 0.5f) / 10.0f);
}

}  // namespace

int DynMan::FormatStandingsCell(int row, char *text, size_t size, int column) {
  if (!text || !size) return 0;
  text[0] = 0;
  const int used = usedCount < FIELD_SLOT_COUNT ? usedCount : FIELD_SLOT_COUNT;
  if (row < 0 || row >= used || !order[row]) return 0;
  Slot &car = *order[row];
  const VehicleScoring &sc = car.scoring;
  const bool race = game.sessionKind == SESSION_RACE;

  if (column == 0 && race) {
    Slot *leader = FindLeader(order, used);
    if (sc.laps >= 1 && sc.finishStatus == FINISH_FINISHED) {
      if (sc.position == 1) {
        int hours, minutes;
        float seconds;
        SplitHours(sc.finishTime, hours, minutes, seconds);
        // Hours only when the race lasted one.
        if (hours > 0)
          SafeFormat(text, size, "%d:%02d:%06.3f", hours, minutes, seconds);
        else
          SafeFormat(text, size, "%d:%06.3f", minutes, seconds);
      } else if (leader) {
        const int behind = leader->scoring.laps - sc.laps;
        if (behind >= 1) {
          FormatLaps(text, size, behind);
        } else {
          FormatWholeGap(text, size, sc.finishTime - leader->scoring.finishTime);
        }
      }
    } else if (game.sessionPhase >= SPHASE_GREEN && game.sessionPhase != SPHASE_OVER && leader) {
      const VehicleScoring &ls = leader->scoring;
      const float leaderDistance = leader->vehicle.GetRaceDistance();
      const float distance = car.vehicle.GetRaceDistance();
      const bool furtherAlong = sc.stepLapDistance > ls.stepLapDistance;
      if (sc.laps == ls.laps) {
        FormatGap(text, size, std::fmax(leaderDistance - distance, 0.0f));
      } else if (sc.laps > ls.laps) {
        FormatGap(text, size, 0.0f);
      } else if (ls.laps - sc.laps == 1 && furtherAlong) {
        FormatGap(text, size, leaderDistance + aiDatabase.estimatedLapTime - distance);
      } else {
        const int behind = ls.laps - sc.laps - (furtherAlong ? 1 : 0);
        if (behind > 0)
          FormatLaps(text, size, behind);
        else
          FormatGap(text, size, 0.0f);
      }
    }
    if (!text[0]) SafeCopy(text, kNoTime, size - 1);
  } else {
    const float t = sc.GetBestTime(column);
    if (t < 0.0f) {
      SafeCopy(text, kNoTime, size - 1);
    } else {
      int minutes;
      float seconds;
      SplitMinutes(t, minutes, seconds);
      SafeFormat(text, size, "%d:%06.3f", minutes, seconds);
    }
  }

  if (sc.finishStatus == FINISH_DISQUALIFIED) {
    SafeCopy(text, dictionary.Translate("DQ"), size - 1);
    return 3;
  }
  if (race && sc.finishStatus == FINISH_RETIRED) {
    SafeCopy(text, dictionary.Translate(VehicleScoring::GetRetireReasonName(sc.retireReason)), size - 1);
    return 3;
  }
  return car.vehicle.pitAction.IsInUse() ? 1 : 2;
}

// ---- FloatHistory ----

int FloatHistory::window = 0;

FloatHistory::FloatHistory() : values{}, mode(1), position(0) {}

void FloatHistory::Push(float value, bool fill) {
  position = (position + 1) % 64;
  if (fill) {
    for (float &v : values) v = value;
  } else {
    values[position] = value;
  }
}

void FloatHistory::SetWindow(int n) { window = n < 0 ? 0 : n > 64 ? 64 : n; }

int FloatHistory::GetWindow() { return window; }

float FloatHistory::Get() const {
  if (mode == 0) return values[position];
  if (mode != 1 || window == 0) return 0.0f;
  float sum = 0.0f;
  for (int k = 0; k < window; ++k) sum += values[(position - k + 64) % 64];
  return sum / float(window);
}

}  // namespace ktrn
