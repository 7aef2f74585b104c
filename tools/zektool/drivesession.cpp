/*
 * Runs a field of AI cars on a track without a player and gathers lap, off-track and contact
 * figures for each car. Load comes first and must return 0; Release then starts the engines and
 * sets the cars driving, and Run or Frame moves time on. The slots, databases and managers are
 * shared with the rest of the program, so two sessions alive at once would overwrite each other's
 * state. The destructor detaches the cars from the track before freeing it.
 */
#include "tools/zektool/drivesession.h"

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/cipher.h"
#include "engine/crand.h"
#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "physics/tiremanager.h"
#include "platform/sys_public.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "presentation/vehgraphics.h"
#include "race/driverai.h"
#include "race/driverstrategy.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/random.h"
#include "tools/zektool/trackscene.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "vehicle/scenenames.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// The random source's clock functions take no arguments, so the seed they return has to sit at
// file scope.
uint32_t fixedSeed = 0;
uint32_t FixedTicks() { return fixedSeed; }
uint64_t FixedCycles() { return fixedSeed; }

// The format must take two strings. A caller with a single value ends its format with a spare %s,
// which prints the empty default of b. The result is 1 so that Load can return the call directly.
int Fail(const char *format, const char *a, const char *b = "") {
  fprintf(stderr, "zektool: ");
  fprintf(stderr, format, a, b);
  fprintf(stderr, "\n");
  return 1;
}

bool Opens(const char *path) {
  DataFile probe;
  if (!probe.OpenRead(path, 1)) return false;
  probe.Close();
  return true;
}

}  // namespace

// The track's scene, surfaces and height tree, built in memory as a session loads them.
struct DriveSession::Track : TrackScene {};

DriveSession::~DriveSession() {
  // The slots outlive the session: nothing of theirs may point into the waypoints or the
  // height tree freed here.
  for (int i = 0; i < cars; ++i) {
    slots[i].SetControl(CONTROL_NONE);
    slots[i].ClearLookAhead();
    Vehicle &car = slots[i].vehicle;
    car.nearestWaypoint = nullptr;
    car.displayLeaf = car.bodySprayLeaf = nullptr;
    for (VehicleWheel &w : car.wheels) w.leaf = nullptr;
    slots[i].vehicle.graphics.Free();
  }
  SetCarScene(nullptr);
  dynMan.usedCount = 0;
  aiDatabase.Post();
  tireManager.Free();
  // Load sets the flag once the grid and the registry are filled from the scene; a load that ended
  // earlier leaves both alone here.
  if (registryBuilt) {
    collisionRegistry.Reset();
    searchGrid.Clear();
  }
  delete track;
}

Slot &DriveSession::Car(int i) { return slots[i]; }

Scene *DriveSession::TrackSceneOf() const { return track ? track->scene : nullptr; }

// Returns 0, or 1 with the reason printed. The folder change comes before everything that reads a
// file, since the paths after it are relative, and it stays in force after the call.
int DriveSession::Load(const char *folder, const char *layout, int count, uint32_t seed) {
  if (count < 1 || count > MAX_CARS) return Fail("--cars takes 1 to 16, not %s%s", std::to_string(count).c_str());
  if (!Sys_ChangeFolder(folder)) return Fail("cannot enter %s: %s", folder, strerror(errno));
  Sys_FlushPathCache();
  config.SetDefaults();
  if (Sys_FileExists("Config.ini") && !config.Read("Config.ini")) return Fail("cannot read %s/Config.ini%s", folder);
  Cipher_SetDefaultKey(config.cipherKey);

  fixedSeed = seed;
  // Both clocks are replaced before Init, so whatever it takes from them is the seed and not the
  // time of day.
  randomSource.tickCount = FixedTicks;
  randomSource.cycleCount = FixedCycles;
  randomSource.Init();
  CSrand(seed);

  trackDatabase.LoadAll();
  vehicleDatabase.LoadAll();
  game.LoadGameDatabase();

  int chosen = -1;
  // Without a layout name the first entry is taken. An empty table leaves chosen at -1, as an
  // unknown name does.
  for (int t = 0; t < trackDatabase.count && chosen < 0; ++t)
    if (!layout || !CompareNoCase(trackDatabase.entries[t].raceName, layout)) chosen = t;
  if (chosen < 0) return Fail("no track layout %s in %s", layout ? layout : "at all", folder);
  const std::string base = trackDatabase.entries[chosen].path;
  const std::string trackFile = base + ".TRK", aiFile = base + ".AIW";
  if (!Opens(aiFile.c_str())) return Fail("cannot open %s%s", aiFile.c_str());

  track = new Track;
  track->displayEngine = displayEngine;
  char message[1024];
  if (track->Load(trackFile.c_str(), message, sizeof message) != 0) return Fail("%s%s", message);
  // The cars touch each other as in a session: the contact step finds them through the grid.
  SetCarScene(track->scene);
  searchGrid.InitFromScene(track->scene);
  collisionRegistry.BuildFromScene(track->scene, playerFile.aiToAICollisionRate.value);
  registryBuilt = true;
  tireManager.LoadBrands();

  game.sessionKind = SESSION_TESTDAY;
  game.sessionPhase = SPHASE_GREEN;
  game.authority = 3;
  playerFile.noPlayer = 1;
  dynMan.hasLocalPlayer = 0;
  aiDatabase.SetDefaults();
  if (!aiDatabase.ReadPath(aiFile.c_str())) return Fail("cannot read %s%s", aiFile.c_str());
  aiDatabase.Restart();

  // The racing cars by car number: the vehicle table is kept in that order, and a car that
  // the AI may not drive (the safety car) is not one of them.
  int found = 0;
  // found moves only for accepted cars, so a skipped entry leaves no gap: if entry 0 is marked
  // NotAI, entry 1 goes into slot 0 with grid position 1.
  for (int v = 0; v < vehicleDatabase.count && found < count; ++v) {
    const VehicleEntry &e = vehicleDatabase.entries[v];
    if (strcasestr(e.classes, "NotAI")) continue;
    Slot &s = slots[found];
    s.SetIndex(found);
    s.SetControl(CONTROL_AI);
    s.SetVehicle(v);
    s.flags = SLOT_FLAGS_INITIAL;
    s.scoring.gridPosition = found + 1;
    ++found;
  }
  if (found < count) return Fail("the vehicle table has fewer racing cars than %s%s", std::to_string(count).c_str());
  // Set before the slots get their graphics and places on the track, so that a failure further
  // down still has the destructor detach them.
  cars = count;
  dynMan.usedCount = count;
  dynMan.SortSlots();
  dynMan.slotsPrepared = 1;
  dynMan.safetyCarCount = 0;
  frameClocks.gameClock = 0.0;
  dynMan.SetClock(0.0);
  dynMan.stepInSecond = 0;

  for (int i = 0; i < count; ++i) {
    Slot &s = slots[i];
    s.vehicle.pitAction.slotIndex = i;
    // The car's graphics give it the body instance other cars and the walls touch.
    s.Init(0, 0);
    collisionRegistry.AddVehicle(&s.vehicle);
    s.ResetVehicle(true);
    if (!s.vehicle.HasModel()) return Fail("the car %s cannot be simulated%s", s.vehicleFile);
    Vector3 position, angles;
    if (!steward.GetGridSpot(s, position, angles)) return Fail("the track has no grid spot for car %s%s", std::to_string(i + 1).c_str());
    s.vehicle.SetPose(position, angles);
    s.vehicle.PlaceOnGround();
    s.vehicle.StopMotion();
    s.ResetForStart(false);
  }
  // Speeds are built, with the first car, only when no positive lap time is known by now. The
  // estimate is copied afterwards, to pick up a value the build may have set.
  if (aiDatabase.estimatedLapTime <= 0.0f) slots[0].vehicle.BuildWaypointSpeeds();
  lapEstimate = aiDatabase.estimatedLapTime;
  game.phase = PHASE_RUN;
  for (int i = 0; i < count; ++i) {
    // A negative value means none yet, for the best lap and for the time of the last counter
    // change. The counter and contact bases keep what happened during placement out of the
    // figures.
    stats[i].best = -1.0f;
    stats[i].lastIncrement = -1.0;
    stats[i].lastCounter = slots[i].lapCounter;
    stats[i].contactBase = slots[i].vehicle.carContactRecords;
  }
  return 0;
}

void DriveSession::Release() {
  for (int i = 0; i < cars; ++i) {
    Slot &s = slots[i];
    s.vehicle.StartEngine(1);
    s.StartDriving();
    ReleaseOnTrackWithoutPlan(s);  // on the grid, not in a garage: no pit hold and no runs
    s.ResetPath();
  }
}

// The program's loop: the dynamics manager runs the 400 Hz steps up to the frame's time, and
// its 40 Hz steps move the cars through the collision registry, once each.
void DriveSession::Frame() {
  // One frame is 0.05 s, which is 20 of the 400 Hz steps and 2 of the 40 Hz ones.
  clock += 0.05;
  frameClocks.gameClock = clock;
  dynMan.Update(frameClocks.gameClock);
  for (int i = 0; i < cars; ++i) {
    Slot &s = slots[i];
    DriveCarStats &st = stats[i];
    if (s.lapCounter > st.lastCounter) {
      // A lap is timed between two counter changes, so the first change only starts the timing: a
      // change at 12.00 s and the next at 102.50 s give a lap of 90.5 s, exact to a frame. A jump
      // of more than one counts towards laps but is not timed.
      if (st.lastIncrement >= 0.0 && s.lapCounter == st.lastCounter + 1) {
        const float lap = float(clock - st.lastIncrement);
        if (st.best < 0.0f || lap < st.best) st.best = lap;
      }
      st.laps += s.lapCounter - st.lastCounter;
      st.lastIncrement = clock;
    }
    // Copied even when the counter has dropped, so counting goes on from the lower value.
    st.lastCounter = s.lapCounter;
    // A frame holds two 40 Hz ticks.
    if (s.vehicle.IsOffTrack()) {
      // offTicks covers only the current spell off the track: three frames in a row make 6 ticks,
      // or 0.15 s. The first frame back on the track clears it, and offLongest keeps the longest
      // spell.
      st.offTicks += 2;
      if (st.offTicks > st.offLongest) st.offLongest = st.offTicks;
    } else {
      st.offTicks = 0;
    }
    st.lostControl = s.lostControlCount;
    st.contacts = s.vehicle.carContactRecords - st.contactBase;
  }
}

void DriveSession::Run(double seconds) {
  // Rounded, not cut off: 0.15 / 0.05 comes out just under 3 in doubles, and truncation would lose
  // a frame.
  const int frames = int(std::lround(seconds / 0.05));
  for (int f = 0; f < frames; ++f) Frame();
}

// Puts the car at the branch 0 waypoint whose path distance is closest to lapDistance, the earlier
// one on a tie, shifted by lateral along the waypoint's perpendicular. turn is added to the
// heading towards the next waypoint. With no such waypoint the car stays where it is.
void DriveSession::PlaceOnTrack(int i, float lapDistance, float lateral, float turn, float forwardSpeed) {
  Waypoint *w = nullptr;
  for (int k = 0; k < aiDatabase.waypointCount; ++k) {
    Waypoint &c = aiDatabase.waypoints[k];
    if (c.branch != 0) continue;
    if (!w || std::fabs(c.pathDistance - lapDistance) < std::fabs(w->pathDistance - lapDistance)) w = &c;
  }
  if (!w) return;
  Slot &s = slots[i];
  const Vector3 point{w->pos.x + w->perp.x * lateral, w->pos.y, w->pos.z + w->perp.z * lateral};
  const float heading = HeadingOf(w->toNext.x, w->toNext.z) + turn;
  s.vehicle.SetPose(point, Vector3{0.0f, heading, 0.0f});
  s.vehicle.PlaceOnGround();
  s.vehicle.StopMotion();
  // The speed is given after StopMotion, which would otherwise take it away again.
  if (forwardSpeed != 0.0f) s.vehicle.SetForwardSpeed(forwardSpeed);
  s.ResetPath();
}

int DriveSession::TotalContacts() const {
  int total = 0;
  for (int i = 0; i < cars; ++i) total += stats[i].contacts;
  return total;
}
