/*
 * Binds a car from the vehicle database to one place in the field and carries it through a
 * session. SetVehicle copies the entry's data, Init loads what the car needs and registers it for
 * collisions, ResetVehicle and MoveToStart put it at its start, and Clear writes its results and
 * releases it. AssignPit compares this slot with the others through dynMan.order to find a free
 * garage. PackState and ApplyState are the two ends of one fixed payload: the first writes pose,
 * motion and controls, the second feeds them to the drawn car and, depending on who controls it,
 * to the physics.
 */
#include "vehicle/slot.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/simevents.h"

namespace ktrn {

// ClearStats touches neither driverCount nor slotIndex, so both are set here and survive a later
// Clear.
Slot::Slot() : driverCount(1), slotIndex(-1) {
  ClearStats();
  SetOwner(this);
}

void Slot::SetIndex(int index) {
  slotIndex = index;
  Driver::SetIndex(index);
}

// ---- Binding ----

void Slot::SetVehicle(int index) {
  const VehicleEntry *entry = vehicleDatabase.GetEntry(index);
  // Both early returns come before the first write to the slot, so a failed bind leaves the
  // earlier car whole.
  if (!entry) return;
  // A cut path would name another file, so a path that does not fit binds nothing.
  char path[sizeof vehicleFile];
  if (!CopyIfFits(path, sizeof path, entry->path.Get())) {
    TRACE(1, "Vehicle file path too long for a slot: %s", entry->path.Get());
    return;
  }
  SetDriverName(0, entry->driver, true);
  SetDriverName(1, entry->driver2, true);
  SafeCopy(description, entry->description);
  SafeCopy(team, entry->team);
  SafeCopy(pitGroup, entry->pitGroup);
  SafeCopy(numberText, entry->number);
  char *end = nullptr;
  const long value = strtol(numberText, &end, 10);
  // Leading digits are enough: "12A" gives 12. A text that does not start with a number, or an
  // empty one, gives -1.
  number = (end != numberText) ? int(value) : -1;
  memcpy(vehicleFile, path, sizeof vehicleFile);
  vehicleIndex = index;
  // True only for the profile's own car under championship settings. It compares vehicleFile, so
  // the new path must already be copied.
  const bool comparative = !CompareNoCase(vehicleFile, playerFile.profileVehicleFile.Get()) &&
                           playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP;
  categoryIndex = entry->GetCategory(categoryName, sizeof categoryName, categoryValue, sizeof categoryValue, comparative);
}

void Slot::SetVehicleByName(const char *path) {
  if (!path) return;
  vehicleDatabase.SelectByFile(path);
  const VehicleEntry *current = vehicleDatabase.GetCurrent();
  // The selection is checked against the requested path, so a name the database does not hold
  // cannot bind whatever entry happens to be current. The call can still change the database's
  // current entry.
  if (current && !CompareNoCase(current->path.Get(), path)) SetVehicle(vehicleDatabase.currentIndex);
}

void Slot::SetDriverName(int driver, const char *name, bool lookUpNationality) {
  if (driver < 0 || driver > 1) return;
  if (!name) name = "";
  SlotDriver &d = drivers[driver];
  SafeCopy(d.name, name);
  if (lookUpNationality) {
    // Emptied first, so a driver the database does not know does not inherit the nationality of
    // the name held before.
    d.nationality[0] = 0;
    const DataTreeNode *node = gameDatabase.Find(name);
    const DataTreeNode *nationality = node ? node->FindChild("Nationality") : nullptr;
    if (nationality) SafeCopy(d.nationality, nationality->GetValue());
  }
  MakeAbbreviation(d.name, d.abbreviation, sizeof d.abbreviation);
}

void Slot::MakeAbbreviation(const char *name, char *out, size_t size) {
  if (!out || !size) return;
  if (!name) name = "";
  const DataTreeNode *node = gameDatabase.Find(name);
  const DataTreeNode *given = node ? node->FindChild("Abbreviation") : nullptr;
  // An abbreviation from the database wins over one built from the name; it is translated and cut
  // to 13 characters.
  if (given) {
    SafeFormat(out, size, "%-.13s", dictionary.Translate(given->GetValue()));
    return;
  }
  const char *blank = strchr(name, ' ');
  // Splits at the first blank only: "First Second Third" becomes "F Second Thir". Initial, blank
  // and 11 characters make the same limit of 13 as the other two forms.
  if (blank)
    SafeFormat(out, size, "%c %-.11s", name[0], blank + 1);
  else
    SafeFormat(out, size, "%-.13s", name);
}

const char *Slot::GetVehicleFileTitle() const { return GetFileNamePart(vehicleFile); }

// ---- Control ----

namespace {

// Mouse steering starts from the centre when the player takes a car during the race.
void RecentreMouseSteering(int type) {
  if (type == CONTROL_PLAYER && game.phase == PHASE_RUN && !options.inMenus && playerFile.mouseSteering.value)
    hwInput.mouse.Recenter();
}

}  // namespace

void Slot::SetControl(int type) {
  vehicle.SetControl(type, false);
  RecentreMouseSteering(type);
}

bool Slot::IsPlayer() const {
  // The position indexes dynMan.order directly, so it is checked before the read; without a valid
  // one no slot is the player's.
  if (!dynMan.hasLocalPlayer || dynMan.playerPosition < 0 || dynMan.playerPosition >= FIELD_SLOT_COUNT) return false;
  const Slot *player = dynMan.order[dynMan.playerPosition];
  return player && player->slotIndex == slotIndex;
}

// Swaps only between player and AI; under any other control the call does nothing.
void Slot::ToggleAIControl() {
  if (GetControl() == CONTROL_AI) {
    vehicle.SetControl(CONTROL_PLAYER, true);
    hwInput.steering = vehicle.steering;  // the player's steering starts where the AI left it
  } else if (GetControl() == CONTROL_PLAYER) {
    vehicle.SetControl(CONTROL_AI, true);
    ResetPath();
  }
}

// ---- Session use ----

void Slot::Init(int a, int b) {
  if (game.phase != PHASE_RUN) TRACE(2, "Entered Slot::Init()");
  // The graphics description is written where the log lives: the working folder may be read-only.
  char spec[512];
  const bool specNamed = SafeFormat(spec, sizeof spec, "%svehgen.scn", TraceFolder());
  // The file written here is handed to the pit crew and the graphics below, so it is deleted only
  // after those steps. Without a path nothing is written or deleted.
  if (specNamed) PreprocessGraphicsSpec(spec, vehicleIndex, slotIndex, nullptr);
  vehicle.pitAction.Init(specNamed ? spec : "");
  // The server program builds no graphics: its cars get fixed wheels instead.
  if (sessionRole.IsServerProgram()) vehicle.graphics.SetFixedWheels(specNamed ? spec : "", a, b, GetControl() == CONTROL_GHOST);
  else vehicle.graphics.Init(specNamed ? spec : "", a, b, GetControl() == CONTROL_GHOST);
  if (const VehicleEntry *e = vehicleDatabase.GetEntry(vehicleIndex))
    vehicle.graphics.exhaust.SetPoints(e->exhaustCount, e->exhaustPos, e->exhaustVel, e->exhaustAmount);
  vehicle.pitAction.LoadCrewModels();
  if (specNamed) DeleteFileForced(spec);
  vehicle.sound.Load(slotIndex);
  scoring.ClearFinishStatus();
  // Init drops any earlier pit and garage, so AssignPit has to run after it for the choice to
  // last.
  pitIndex = -1;
  garage = -1;
  // The profile's name and nationality replace those of the car's first driver, without the
  // database lookup SetDriverName would make for the nationality.
  if (GetControl() == CONTROL_PLAYER) {
    char name[DRIVER_NAME_BYTES];
    playerFile.GetPlayerName(name, sizeof name);
    SafeCopy(drivers[0].name, name);
    MakeAbbreviation(drivers[0].name, drivers[0].abbreviation, sizeof drivers[0].abbreviation);
    SafeCopy(drivers[0].nationality, playerFile.nationality.Get());
  }
  collisionRegistry.AddVehicle(&vehicle);
}

void Slot::ResetVehicle(bool full) {
  // Read before SetControl below changes it, since the test needs the control the car had until
  // now.
  const int control = GetControl();
  if (dynMan.hasLocalPlayer && this == dynMan.playerSlot && (control == CONTROL_PLAYER || control == CONTROL_AI)) {
    vehicle.SetControl(CONTROL_PLAYER, false);
    RecentreMouseSteering(CONTROL_PLAYER);
    // In multiplayer and arcade mode the starting driver is not applied, and currentDriver keeps
    // the value it had.
    if (playerFile.settingsType.value != GAMETYPE_MULTIPLAYER && !playerFile.arcadeMode.value) {
      currentDriver = playerFile.startingDriver.value;
      // The player's team mate starts the race, driven by the AI.
      if (playerFile.aiControlsDriver2.value && currentDriver == 1) vehicle.SetControl(CONTROL_AI, false);
    }
  } else {
    currentDriver = 0;
  }

  if (!sessionRole.InServerRole()) vehicle.graphics.Reset(full);  // nothing shown on the dedicated server
  vehicle.LoadPhysics();
  vehicle.pitAction.ResetCrews();
  collisionRegistry.UpdateVehicleBounds(&vehicle);
  if (full) scoring.Reset();

  Vector3 position, angles;
  steward.GetGridSpot(*this, position, angles);
  steward.GetPitSpot(*this, position, angles);
  steward.GetGarageSpot(*this, position, angles);
  // A full reset sets the pose before Restart, which so runs with the car already at its start
  // place. MoveToStart sets the pose again and settles the car on the ground.
  if (full) {
    Vector3 start;
    Matrix3 orientation;
    steward.GetStartLocation(*this, start, orientation);
    vehicle.SetPose(start, orientation);
  }

  Restart(full);
  MoveToStart(true, full);
  // Makes the time since the last refresh exceed any limit, so the next state of a remote car
  // applies its piece states at once.
  lastDamageRefresh = -FLT_MAX;
  steward.ShowUsedPitBoxes();
  // Waypoint speeds are built only while the AI database has no lap time estimate.
  if (aiDatabase.estimatedLapTime <= 0.0f) vehicle.BuildWaypointSpeeds();
}

void Slot::MoveToStart(bool force, bool full) {
  if (full) scoring.ResetStartState();
  Vector3 position;
  Matrix3 orientation;
  // The result tells a start on the track (true) from one in the garage (false); it chooses the
  // pit action below and, inverted, goes to ResetForStart.
  const bool onGrid = steward.GetStartLocation(*this, position, orientation);
  // Without force, a car that passes CheckStart stays where it stands; the start reset and the
  // engine handling below run in either case.
  if (force || !scoring.CheckStart(0, 0)) {
    vehicle.SetPose(position, orientation);
    vehicle.PlaceOnGround();
    // The drawn transform is refreshed only once the pose and the ground contact are final.
    vehicle.UpdateGraphicsTransform();
    vehicle.StopMotion();
    vehicle.SetPitLimiter(false);
    if (onGrid)
      vehicle.pitAction.StartOnTrack();
    else
      vehicle.pitAction.StartInGarage();
    if (IsPlayer() && simEvents) simEvents->StartView();
  }
  ResetForStart(!onGrid);

  const bool race = game.sessionKind == SESSION_RACE;
  const int phase = game.sessionPhase;
  if (race && (phase == SPHASE_FORMATION || phase == SPHASE_LIGHTS)) vehicle.StartEngine(1);
  // From gridding to the lights of a race the player's start below is held back; in those phases
  // the only engine start here is the one above.
  const bool raceStarting = race && phase >= SPHASE_GRIDDING && phase <= SPHASE_LIGHTS;
  if (!raceStarting && !options.inMenus && GetControl() == CONTROL_PLAYER) vehicle.StartEngine(0);
  if (GetControl() == CONTROL_PLAYER) vehicle.graphics.ResetAnimatedLayer();
}

bool Slot::GarageFree(int pit, int position) const {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    const Slot *other = dynMan.order[i];
    // The slot itself is passed over, so a car may be given the garage it already holds.
    if (other && other != this && other->pitIndex == pit && other->garage == position) return false;
  }
  return true;
}

namespace {

// Garage positions lo..hi-1 in the preferred order: the preference among 0..2 first, then the
// rest in ascending order.
int GarageCandidates(const int preference[3], int lo, int hi, int *out) {
  int n = 0;
  for (int i = 0; i < 3; ++i)
    if (preference[i] >= lo && preference[i] < hi) out[n++] = preference[i];
  // With preference 0, 2, 1 and the range 0..4 the order is 0, 2, 1, 3, 4; with the range 2..4 it
  // is 2, 3, 4. The limit of 8 is the size of the callers' arrays.
  for (int g = lo > 3 ? lo : 3; g < hi && n < 8; ++g) out[n++] = g;
  return n;
}

}  // namespace

// Chooses a preferred pit, then looks for a free garage there and after that in every pit. The
// result is 1 when the pit group's name decided the preferred pit, even if the garage is then
// found in another one.
uint8_t Slot::AssignPit() {
  const int previous = pitIndex;
  const int self = slotIndex < 0 ? 0 : slotIndex;
  uint8_t byGroup = 0;
  int pit;
  const int valid = sessionRole.IsMultiplayer() ? aiDatabase.CountValidPitSpots() : 0;
  if (valid > 0) {
    // Slots beyond the number of valid spots wrap round: with 10 spots, slot 12 prefers pit 2.
    pit = self % valid;
  } else {
    // Offline, and online on a track without valid pit spots: by pit group.
    pit = self % PIT_COUNT;
    for (int t = 0; t < PIT_COUNT; ++t) {
      const char *name = steward.GetPitTeamName(t);
      // A missing name ends the list, and the pit taken from the slot index above stands.
      if (!name) break;
      if (!CompareNoCase(name, pitGroup)) {
        pit = t;
        byGroup = 1;
        break;
      }
    }
  }

  int preference[3] = {0, 2, 1};
  // Swaps for even numbers below 13 and odd numbers from 13 up. Cars 3 and 4 thus prefer garages 0
  // and 2, and so do cars 14 and 15. A car without a number (-1) counts as odd and keeps the order
  // 0, 2, 1.
  if ((number < 13) != (number % 2 != 0)) {
    preference[0] = 2;
    preference[1] = 0;
  }

  int chosenPit = -1, chosenGarage = -1;
  const PathSpot *spot = aiDatabase.GetPitSpot(pit);
  if (spot && !spot->IsEmpty()) {
    int candidates[8];
    const int n = GarageCandidates(preference, 0, steward.GetPitShareCount(pit), candidates);
    // A garage the track does not lay out would put the car at the world's origin.
    for (int i = 0; i < n && chosenGarage < 0; ++i) {
      const PathSpot *g = aiDatabase.GetGarageSpot(pit, candidates[i]);
      if (g && !g->IsEmpty() && GarageFree(pit, candidates[i])) {
        chosenPit = pit;
        chosenGarage = candidates[i];
      }
    }
  }
  // Otherwise the first free garage anywhere: each pit's own garages first, then up to three
  // positions beyond them; garages without a spot are never used.
  for (int pass = 0; pass < 2 && chosenGarage < 0; ++pass) {
    for (int p = 0; p < PIT_COUNT && chosenGarage < 0; ++p) {
      int own = steward.GetPitShareCount(p);
      if (own > 3) own = 3;
      if (own < 0) own = 0;
      int candidates[8];
      // For a pit with two garages of its own the first pass tries 0 and 1 and the second tries 2,
      // 3 and 4. All pits finish the first pass before any pit is tried beyond its own garages.
      const int n = pass == 0 ? GarageCandidates(preference, 0, own, candidates)
                              : GarageCandidates(preference, own, own + 3, candidates);
      for (int i = 0; i < n && chosenGarage < 0; ++i) {
        const PathSpot *g = aiDatabase.GetGarageSpot(p, candidates[i]);
        if (!g || g->IsEmpty() || !GarageFree(p, candidates[i])) continue;
        chosenPit = p;
        chosenGarage = candidates[i];
      }
    }
  }
  // If no garage was free anywhere, both values become -1 and the crew is not moved.
  pitIndex = chosenPit;
  garage = chosenGarage;
  if (pitIndex != previous && pitIndex >= 0) vehicle.pitAction.MoveCrewToPit(pitIndex);
  return byGroup;
}

void Slot::Clear() {
  netReady = 0;
  // A car that leaves a running session has its results written now; at the end of the
  // session the steward writes every car's results itself.
  if (game.phase != PHASE_POST) steward.WriteSlotResults(slotIndex, false, game.sessionKind == SESSION_RACE);
  // The results above must go out before this point: the steps from here on wipe the scoring,
  // names and numbers.
  collisionRegistry.RemoveVehicle(&vehicle);
  vehicle.ClearState();
  vehicle.SetWeightPenalty(0.0f);
  vehicle.graphics.Free();
  vehicle.pitAction.Reset();
  vehicle.sound.Free();
  scoring.ResetBestTimes();
  // Each car in the order is told to forget this slot before the slot's own data is emptied.
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i]) dynMan.order[i]->ForgetCar(this);
  pitIndex = -1;
  garage = -1;
  ClearStats();
  steward.ShowUsedPitBoxes();
}

void Slot::ClearStats() {
  memset(drivers, 0, sizeof drivers);
  currentDriver = 0;
  aiTime = playerTime = 0.0f;
  categoryIndex = 0;
  memset(description, 0, sizeof description);
  memset(team, 0, sizeof team);
  memset(pitGroup, 0, sizeof pitGroup);
  memset(categoryName, 0, sizeof categoryName);
  memset(categoryValue, 0, sizeof categoryValue);
  memset(numberText, 0, sizeof numberText);
  number = -1;
  memset(vehicleFile, 0, sizeof vehicleFile);
  memset(setupFile, 0, sizeof setupFile);
  // Unset indices are -1, because 0 is a valid pit and garage.
  vehicleIndex = -1;
  pitIndex = -1;
  garage = -1;
  remoteStatus = 0;
  remoteParts = 0;
  lastDamageRefresh = -FLT_MAX;
  lastStateTime = 0.0f;
  hostTime = 0.0f;
  sendTimer = 0.0f;
  flags = SLOT_FLAGS_INITIAL;
  startLocationMode = 0;
  netLoading = 0;
  netReady = 0;
}

void Slot::SetActive(bool on) {
  // Online, a request to activate can turn into switching the slot off. If the session description
  // cannot be read, the request stands as given.
  if (sessionRole.IsMultiplayer()) {
    uint8_t desc[SESSION_DESC_BYTES];
    // The host may keep new cars out of the session until it lets them in.
    if (netComm.ReadSessionInfo(desc) && desc[117] == 0) on = false;
  }
  flags = on ? (flags | SLOT_ACTIVE) : (flags & ~uint32_t(SLOT_ACTIVE));
}

void Slot::SetVisible(bool on) {
  if (on) {
    flags |= SLOT_VISIBLE | SLOT_IN_VIEW;
    vehicle.graphics.SetViewMode(this == dynMan.viewSlot && simEvents ? simEvents->ViewedCarViewMode() : VIEW_EXTERIOR);
  } else {
    // The flag is read before it is cleared below, so sounds stop only on the change from visible
    // to hidden.
    if ((flags & SLOT_VISIBLE) && game.phase == PHASE_RUN) vehicle.sound.StopAll();
    flags &= ~uint32_t(SLOT_VISIBLE | SLOT_IN_VIEW);
    vehicle.graphics.SetViewMode(VIEW_HIDDEN);
  }
}

void Slot::SetDynamicsEnabled(bool on) {
  if (on) {
    flags |= SLOT_DYNAMICS;
  } else {
    flags &= ~uint32_t(SLOT_DYNAMICS);
    // Motion ends together with the dynamics, so no old velocity waits for the moment they are
    // enabled again.
    vehicle.StopMotion();
  }
}

// ---- Vehicle-state records ----

void Slot::PackState(PackedRecord &record, float time) {
  float t = time;
  // FLT_MAX stands for now: the record takes the game clock and the view as it is. For any other
  // time the view is first brought to that time, because the pose below is read from it.
  if (t >= FLT_MAX)
    t = float(frameClocks.gameClock);
  else
    vehicle.UpdateGraphicsAt(t);
  record.SetHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, slotIndex, t, DELIVERY_NORMAL);
  uint8_t *p = record.payload;
  // Zeroed so that bytes no packer writes carry nothing over from the record's earlier use.
  memset(p, 0, STATE_PAYLOAD_BYTES);

  const VehicleView &g = vehicle.view;
  WriteFloat(p + STATE_POSITION, g.position.x);
  WriteFloat(p + STATE_POSITION + 4, g.position.y);
  WriteFloat(p + STATE_POSITION + 8, g.position.z);
  WriteFloat(p + STATE_ANGLES, g.angles.x);
  WriteFloat(p + STATE_ANGLES + 4, g.angles.y);
  WriteFloat(p + STATE_ANGLES + 8, g.angles.z);
  PackedVelocity::Pack(p + STATE_VELOCITY, vehicle.velocity);
  // The turning rate shares the field at STATE_VELOCITY with the velocity; ApplyState unpacks both
  // from the same offset.
  PackedVelocity::PackRate(p + STATE_VELOCITY, vehicle.angularVelocity);
  // Only the horizontal acceleration is sent, so the receiving end leaves y at zero.
  PackedPlanar::Pack(p + STATE_PLANAR, vehicle.acceleration.x, vehicle.acceleration.z);
  // Each wheel sends its height and its rate of spin, not its angle; the receiver builds the angle
  // from the rate and the time between records.
  for (int i = 0; i < VEHICLE_WHEELS; ++i)
    WheelWord::Pack(p, i, g.wheels[i].height + g.heightOffset, vehicle.wheels[i].spin);

  PackedControls c{0, 0};
  c.SetEngineSpeed(vehicle.engineSpeed);
  c.SetDriver(currentDriver);
  c.SetThrottle(vehicle.throttle);
  c.SetGear(vehicle.gear);
  c.SetControlBit(CONTROLS_PIT_LIMITER, g.pitLimiter != 0);
  c.SetSteering(vehicle.steering);
  c.SetPartFlags(g.partFlags);
  // Visibility is stored inverted, so a cleared bit means the car is shown.
  c.SetStatusBit(STATUS_NOT_VISIBLE, !(flags & SLOT_VISIBLE));
  c.SetStatusBit(STATUS_RETIRED, g.retired != 0);
  // The small threshold keeps a trace of pedal travel from lighting the brake lights.
  c.SetStatusBit(STATUS_BRAKE, vehicle.brake > 0.01f);
  c.SetStatusBit(STATUS_HEADLIGHT, g.headlight != 0 && GetControl() != CONTROL_GHOST);
  c.SetStatusBit(STATUS_WARNING, g.warningLight != 0);
  c.SetStatusBit(STATUS_PIT_IN_USE, vehicle.pitAction.IsInUse());
  c.SetStatusBit(STATUS_HORN, vehicle.horn != 0);
  c.SetLevel(vehicle.tcSoundLevel);
  c.SetViewedSlot(dynMan.viewSlot ? dynMan.viewSlot->slotIndex : 0);
  // The values set above gather in c and reach the payload only here.
  c.Write(p);
}

void Slot::SendState() {
  // Only cars driven on this machine are sent; sending a remote, replayed or ghost car would echo
  // a state that came from a record.
  if (GetControl() != CONTROL_PLAYER && GetControl() != CONTROL_AI) return;
  if (sessionRole.IsMultiplayer()) {
    // Limits a wait to 5 seconds and forgives time owed from before, so a long stall is not
    // followed by a burst of records.
    Clamp(sendTimer, 0.0f, 5.0f);
    sendTimer -= float(frameClocks.frameTime);
    if (sendTimer > 0.0f) return;
    const float interval = netComm.GetSendInterval(slotIndex);
    // The overshoot of a late frame counts towards the next wait, which holds the average rate:
    // with an interval of 0.1, a timer at -0.015 is set to 0.085.
    const float next = sendTimer + interval;
    sendTimer = next > -interval ? next : -interval;
  }
  PackState(*outgoingRecords.Alloc(), FLT_MAX);
}

void Slot::ApplyState(const PackedRecord &record, float t) {
  // A record of another length is dropped before anything changes, lastStateTime included.
  if (record.GetLength() != STATE_PAYLOAD_BYTES) return;
  const uint8_t *p = record.payload;
  // Used to turn the drawn wheels on from their last angle. A record older than the previous one
  // gives a negative step and turns them back.
  const float dt = t - lastStateTime;
  lastStateTime = t;

  VehicleView &view = vehicle.view;
  VehGraphics &g = vehicle.graphics;
  const Vector3 position{ReadFloat(p + STATE_POSITION), ReadFloat(p + STATE_POSITION + 4),
                         ReadFloat(p + STATE_POSITION + 8)};
  const Vector3 angles{ReadFloat(p + STATE_ANGLES), ReadFloat(p + STATE_ANGLES + 4), ReadFloat(p + STATE_ANGLES + 8)};
  Matrix3 orientation;
  EulerToMatrix(angles, orientation);
  g.UpdateTransform(position, angles, orientation);

  PackedControls c;
  c.Read(p);
  float s = c.GetSteering();
  Clamp(s, -1.0f, 1.0f);
  g.SetSteering(s);

  float offsets[VEHICLE_WHEELS], spins[VEHICLE_WHEELS];
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    WheelWord::Unpack(p, i, offsets[i], spins[i]);
    // Only wheels 0 and 1 steer: with s = 0.5 they stand at half the steering lock, the others at
    // 0.
    g.SetWheelState(i, offsets[i], view.wheels[i].spinAngle + dt * spins[i], i < 2 ? s * vehicle.effectLevels.steeringLock : 0.0f);
  }

  Vector3 velocity, rate, acceleration{0.0f, 0.0f, 0.0f};
  PackedVector::Unpack(p + STATE_VELOCITY, velocity);
  PackedVelocity::UnpackRate(p + STATE_VELOCITY, rate);
  PackedPlanar::Unpack(p + STATE_PLANAR, acceleration.x, acceleration.z);
  // These fields are filled whoever controls the car; the physics state itself is overwritten only
  // for remote and ghost cars further down.
  vehicle.remotePosition = position;
  vehicle.remoteOrientation = orientation;
  vehicle.remoteVelocity = velocity;
  vehicle.remoteEngineSpeed = c.GetEngineSpeed();
  vehicle.remoteThrottle = c.GetThrottle();

  const int control = GetControl();
  // Which driver is at the wheel follows the tape for replayed cars; a remote car's driver
  // changes only through the session's own messages.
  if ((control == CONTROL_REPLAY || control == CONTROL_GHOST) && currentDriver != c.GetDriver())
    currentDriver = c.GetDriver();
  view.pitLimiter = c.GetControlBit(CONTROLS_PIT_LIMITER) ? 1 : 0;
  view.headlight = c.GetStatusBit(STATUS_HEADLIGHT) ? 1 : 0;

  // The field carries -1..14; a car has reverse and its own forward gears.
  int gear = c.GetGear();
  if (gear > vehicle.forwardGears) gear = vehicle.forwardGears;
  if (gear < -1) gear = -1;

  // A replayed car does not take this path: it gets its drawn transform above and only orientation
  // and acceleration below.
  if (control == CONTROL_REMOTE || control == CONTROL_GHOST) {
    vehicle.steering = s;
    vehicle.ApplyState(position, angles, orientation, velocity, rate, acceleration, gear);
    if (control == CONTROL_REMOTE)
      vehicle.ApplyEngineState(c.GetEngineSpeed(), 0.5f, c.GetThrottle());  // a remote car carries half a tank
    else
      vehicle.ApplyEngineSpeed(c.GetEngineSpeed(), c.GetThrottle());
    for (int i = 0; i < VEHICLE_WHEELS; ++i) {
      vehicle.wheels[i].spin = spins[i];
      vehicle.wheels[i].centreHeight = offsets[i];
    }
    vehicle.pitAction.inUse = c.GetStatusBit(STATUS_PIT_IN_USE) ? 1 : 0;
  }
  if (control == CONTROL_REMOTE) {
    // Remote cars take piece states at most once in 15 seconds, replayed and ghost cars with every
    // record. The absolute value lets a clock that jumps back trigger a refresh as well.
    if (std::fabs(t - lastDamageRefresh) > 15.0f) {
      lastDamageRefresh = t;
      g.ApplyPieceStates(c.GetPartFlags());
    }
  } else if (control == CONTROL_REPLAY || control == CONTROL_GHOST) {
    if (control == CONTROL_REPLAY) vehicle.ApplyOrientation(orientation, acceleration);
    for (int i = 0; i < VEHICLE_WHEELS; ++i) g.SetTreadBlur(i, spins[i]);
    g.ApplyPieceStates(c.GetPartFlags());
    // In the driving school a ghost counts its own laps from the waypoints under it; that
    // follows the AI database's waypoint search.
  }

  g.SetGear(gear);
  const uint8_t retired = c.GetStatusBit(STATUS_RETIRED) ? 1 : 0;
  // The view mode is set again to its present value, after view.retired has changed and only then,
  // so that unchanged records do not repeat the call.
  if (retired != view.retired) {
    view.retired = retired;
    g.SetViewMode(g.viewMode);
  }
  // Only a replayed car follows the recorded visibility; for a remote or ghost car the bit does
  // not change what is shown here.
  if (control == CONTROL_REPLAY) SetVisible(!c.GetStatusBit(STATUS_NOT_VISIBLE));

  // The reverse light has no bit of its own in the record and follows from the limited gear.
  view.reverseLight = gear == -1 ? 1 : 0;
  view.brakeLight = c.GetStatusBit(STATUS_BRAKE) ? 1 : 0;
  view.warningLight = c.GetStatusBit(STATUS_WARNING) ? 1 : 0;
  remoteStatus = c.GetRemoteStatus();
  remoteParts = uint16_t(c.status & 0xFFFFu);
  vehicle.horn = c.GetStatusBit(STATUS_HORN) ? 1 : 0;
  vehicle.tcSoundLevel = c.GetLevel();
}

}  // namespace ktrn
