#include "multiplayer/hotlap.h"

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/replay.h"
#include "shell/trace.h"
#include "vehicle/slot.h"
#include "gamesetup/trackdatabase.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "records/records.h"
#include "physics/hdvehicle.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "race/vehiclescoring.h"
#include "shell/config.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/htree.h"
#include "vehicle/simevents.h"

namespace ktrn {

namespace {

constexpr float kRacelineSpacing = 2500.0f;        // squared metres between points on a straight
constexpr float kRacelinePedalStep = 0.1f;
constexpr float kRacelineHeadingStep = 0.05235987755982988f;  // 3 degrees
constexpr float kRacelineGradientStep = 0.0017453292780017621f;
constexpr float kRacelineFade = 2.0f;              // metres over which the line fades at its ends
constexpr float kRacelineHalfWidth = 2.0f;         // the strip is 4 m wide
constexpr float kRacelineLift = 0.1f;              // above the surface
constexpr float kRacelineEdgeMismatch = 0.35f;
constexpr int kRacelineEndPoints = 10;             // the end fade looks at these
constexpr int kCopyBlock = 1024;
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kHalfPi = 1.5707963267948966f;

bool IsTimeTrial() { return playerFile.settingsType.value == GAMETYPE_TIMETRIAL; }

// The ghost file's header read strictly, not held against the current track.
bool ReadGhost(const char *path, ReplayTape &tape) {
  DataFile file;
  if (!path || !file.OpenRead(path, 0)) return false;
  tape.checkGhostTrack = false;
  return tape.ReadHeader(file) && !file.ReadFailed();
}

Slot &PlayerCar() { return dynMan.playerSlot ? *dynMan.playerSlot : slots[0]; }

Slot &SlotOf(int n) { return slots[n >= 0 && n < SLOT_COUNT ? n : 1]; }

// Copies a data file's content into a new one of the given kind; false when either fails. A
// lap saved over an earlier one replaces it only once written whole.
bool CopyDataFile(const char *from, const char *to, int kind) {
  DataFile in;
  if (!in.OpenRead(from, 0)) return false;
  DataFile out;
  bool ok = out.OpenReplace(to, 0, true, true, false, false, kind);
  char block[kCopyBlock];
  int got;
  while (ok && (got = in.Read(block, kCopyBlock)) > 0) ok = out.Write(block, got) == got;
  ok = ok && !in.ReadFailed();
  if (ok) ok = out.Close();
  else out.Discard();
  return ok;
}

// The profile's levels of the six aids a ghost file keeps, in the file's order.
int AidLevel(int k) {
  static const int kAids[6] = {AID_BRAKEHELP, AID_STEERINGHELP, AID_STABILITY, AID_SHIFTMODE, AID_TRACTION, AID_ANTILOCK};
  return hdVehicle.aidLevels[kAids[k]];
}

// A wheel touching the ground stands on a surface that does not take the line.
bool OffMarkedSurface(const Vehicle &v) {
  for (const VehicleWheel &w : v.wheels) {
    if (!w.onGround || !(w.compression > 0.0f) || !w.leaf || !w.leaf->surface) continue;
    if (!w.leaf->surface->legal) return true;
  }
  return false;
}

bool TreeHeight(float x, float y, float z, float maxAbove, float &height) {
  HTreeQuery q = {x, y, z, maxAbove, 1e37, 0.0, nullptr};
  if (!hTree.FindSurface(q)) return false;
  height = float(q.height);
  return true;
}

uint32_t WithAlpha(uint32_t colour, float distance) {
  int a = int(distance * 0.5f * 255.0f);
  if (a < 0) a = 0;
  if (a > 255) a = 255;
  return (colour & 0x00FFFFFFu) | (uint32_t(a) << 24);
}

float Distance(const RacelinePoint &a, const RacelinePoint &b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void MoveAlongHeading(RacelinePoint &p, float by) {
  p.x -= std::sin(p.heading) * by;
  p.z -= std::cos(p.heading) * by;
}

}  // namespace

bool IsHotLapSession() {
  const int type = playerFile.settingsType.value;
  return type == GAMETYPE_TIMETRIAL || (type == GAMETYPE_REPLAY && game.replayMode == REPLAY_VIEWING &&
                                        replay.tape.gameType == GAMETYPE_TIMETRIAL);
}

bool IsHotLapGhostSlot(int n) {
  if (!IsHotLapSession() || n < 0 || n >= SLOT_COUNT) return false;
  return slots[n].vehicle.ghost != 0 && !(slots[n].flags & SLOT_VISIBLE);
}

// ---- Lifecycle ----

GRes HotLap::Init() {
  TRACE(2, "Entered HotLap::Init()");
  if (!IsTimeTrial()) return 0;
  CreateGhostFolders();
  char folder[1024] = "";
  const char *base = config.timeTrialDir.Get();
  const size_t n = strlen(base);
  char name[256] = "", track[256] = "";
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *settings = race ? race->FindChild("SettingsFolder") : nullptr;
  SafeCopy(track, settings && settings->HasValue() ? settings->GetValue() : race ? race->GetName() : "");
  if (GhostFolderName(track, name, sizeof name))
    SafeFormat(folder, sizeof folder, "%s%s%s\\", base, n && base[n - 1] != '\\' && base[n - 1] != '/' ? "\\" : "", name);
  ghostFolder.Assign(folder);
  DeleteMemFile(kStoredLapFile);
  mode = HOTLAP_NO_GHOST;
  lapRecording = false;
  startedPending = false;
  return 0;
}

GRes HotLap::Restart(bool lapStart) {
  if (!lapStart) TRACE(2, "Entered HotLap::Restart()");
  if (!IsTimeTrial()) return 0;
  if (!lapStart) crossingPending = false;
  if (racelineState == RACELINE_UNKNOWN) ClearRaceline();
  lapRecording = lapTape.Open(kStoredLapFile, true);
  if (lapRecording) {
    lapTape.SetStoragePreset(0);
    lapTape.Reset();
    lapTape.fidelityPreset = 4;
    lapTape.sampleInterval = 1.0f / 24.0f;
    lapTape.recordingPaused = true;  // until the lap starts at the line
  } else {
    TRACE(1, "The time trial's lap cannot be recorded");
  }
  if (!lapStart) {
    if (options.inMenus) {
      ghostTape.ghostSlot = 1;
      ghostTape.AddGhostPeriod(ghostTape.currentTime);
      ghostTape.SyncSlots();
      for (int s = 1; s <= 2; ++s) {
        slots[s].SetActive(false);
        slots[s].SetVisible(false);
      }
    } else {
      if (playerFile.timeTrialRollingStart.value) steward.MoveVehiclesToGrid();
      StartGhost(0.0f);
    }
    ghostTape.forceRefresh = true;
  } else if (startedPending) {
    messageList.Add(dictionary.Translate("Time Trial started"), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
    startedPending = false;
  }
  return 0;
}

void HotLap::UpdatePlayback() {
  if (!IsTimeTrial() || mode != HOTLAP_GHOST) return;
  ghostTape.Advance();
  ghostTape.Refresh();
}

void HotLap::RecordFrame() {
  if (!IsTimeTrial()) return;
  if (crossingPending) TakeCrossing();
  if (!lapRecording || game.paused) return;
  lapTape.sessionClockElapsed = vidMan.FixedStepApplies();
  lapTape.Record(&outgoingRecords, slots, float(frameClocks.gameClock), false);
}

GRes HotLap::Post() {
  TRACE(2, "Entered HotLap::Post()");
  if (!IsTimeTrial()) return 0;
  CloseLapTape(false);
  ghostTape.Close(false, nullptr);
  DeleteMemFile(kStoredLapFile);
  DeleteMemFile(kLoadedGhostFile);
  mode = HOTLAP_NO_GHOST;
  lapRecording = false;
  ghostFromFile = false;
  crossingPending = false;
  if (simEvents) simEvents->ClearStrips(REACTION_DSRACELINE);
  racelineState = RACELINE_UNKNOWN;
  return 0;
}

void HotLap::EnterRace() {
  if (!IsTimeTrial()) return;
  PlayerCar().scoring.Reset();
  if (playerFile.timeTrialRollingStart.value) steward.MoveVehiclesToGrid();
  if (playerFile.timeTrialVisibleRaceline.value) {
    if (racelineState != RACELINE_DRAWN) DrawRaceline();
  } else {
    ClearRaceline();
  }
  startedPending = true;
}

bool HotLap::GetVehicleRecord(int slotIndex, PackedRecord &record, float *time) {
  if (mode != HOTLAP_GHOST) return false;
  if (time) *time = ghostTape.currentTime;
  return ghostTape.GetVehicleState(slotIndex, record, kTapeNow);
}

// ---- The lap logic ----

void HotLap::CloseLapTape(bool store) {
  lapTape.Close(store, store ? kStoredLapFile : nullptr);
  if (!store) lapRecording = false;
}

void HotLap::SetLapRecording(bool paused) {
  lapTape.recordingPaused = paused;
  if (paused) return;
  const Slot &car = PlayerCar();
  HotLapInfo &info = lapTape.hotLap;
  memset(&info, 0, sizeof info);
  SafeCopy(info.vehicle, car.description);
  SafeCopy(info.number, car.numberText);
  SafeCopy(info.second, car.team);
  SafeCopy(info.driver, car.drivers[car.currentDriver == 1 ? 1 : 0].name);
  const int type = playerFile.settingsType.value;
  info.weather = type >= 0 && type < GAMETYPE_COUNT ? playerFile.weather[type].value : 0;
  info.timeOfDay = steward.GetTimeOfDay();
  info.difficulty = playerFile.difficultyType.value;
  for (int k = 0; k < 6; ++k) info.aids[k] = AidLevel(k);
  info.lapTime = info.sector1 = info.sector2 = -1.0f;
}

void HotLap::ForceSample(float t) {
  if (!lapRecording) return;
  if (playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL && options.inMenus) return;
  lapTape.Record(nullptr, slots, t, true);
}

void HotLap::StartGhost(float offset) {
  if (mode != HOTLAP_GHOST) return;
  ghostTape.forceRefresh = true;
  ghostTape.SetTime(ghostTape.startTime + offset);
  ghostTape.transportMode = TRANSPORT_PLAY;
  Slot &ghost = SlotOf(ghostTape.ghostSlot);
  ghost.SetVisible(true);
  ghost.scoring.laps = PlayerCar().scoring.laps;
  ghost.scoring.nextLine = 0;
}

void HotLap::SetGhostTimes(Slot &ghost) {
  VehicleScoring &s = ghost.scoring;
  const HotLapInfo &info = ghostTape.hotLap;
  s.bestLap = s.bestLapTime2 = info.lapTime;
  s.bestSplit1 = s.bestLapSplit1 = info.sector1;
  s.bestSplit2 = s.bestLapSplit2 = info.sector2;
  s.laps = 0;
  s.nextLine = 0;
  ghost.SetActive(false);
  ghost.SetVisible(true);
}

void HotLap::UseLapAsGhost() {
  ghostTape.ghostSlot = 1;
  ghostTape.viewPath.Assign(kStoredLapFile);
  slots[2].SetVisible(false);
  if (ghostTape.Open(kStoredLapFile, false)) {
    ghostTape.transportMode = TRANSPORT_PAUSED;
    ghostTape.forceRefresh = true;
    // The slot takes its car first: a new car starts without best times.
    ghostTape.SyncSlots();
    SetGhostTimes(SlotOf(1));
    mode = HOTLAP_GHOST;
    ghostFromFile = false;
    ghostTape.previousTime = ghostTape.startTime;
    ghostTape.SetTime(ghostTape.startTime);
  } else {
    TRACE(1, "The stored lap cannot be shown as the ghost");
    mode = HOTLAP_NO_GHOST;
  }
  ShowRaceline();
}

void HotLap::CrossLine(float t, float lapTime, bool newBest) {
  if (!IsTimeTrial()) return;
  crossingPending = true;
  crossingTime = t;
  crossingLapTime = lapTime;
  crossingNewBest = newBest;
}

bool HotLap::TakeCrossing() {
  if (!crossingPending) return false;
  crossingPending = false;
  const float t = crossingTime, lapTime = crossingLapTime;
  const bool newBest = crossingNewBest;
  bool becameGhost = false;
  if (newBest && lapTime > 0.0f) {
    const float ghostBest = SlotOf(ghostTape.ghostSlot).scoring.bestLap;
    const bool beatsGhost = mode != HOTLAP_GHOST || !(ghostBest > 0.0f) || lapTime < ghostBest;
    if (beatsGhost && dynMan.playerSlot && dynMan.playerSlot->IsPlayer()) {
      int minutes;
      float seconds;
      SplitMinutes(lapTime, minutes, seconds);
      char line[96];
      SafeFormat(line, sizeof line, "%s%d:%06.3f", dictionary.Translate("New Fastest Lap: "), minutes, double(seconds));
      messageList.Add(line, 2, MESSAGE_DEFAULT_COLOUR, 5.0f);
    }
    if ((beatsGhost || playerFile.bestLapAlwaysGhost.value) && lapRecording) {
      ForceSample(t);
      // The stored-lap file cannot be written while the ghost tape reads it.
      if (mode == HOTLAP_GHOST) ghostTape.Close(false, nullptr);
      CloseLapTape(true);
      UseLapAsGhost();
      becameGhost = mode == HOTLAP_GHOST;
    }
  }
  CloseLapTape(false);
  Restart(true);
  SetLapRecording(false);
  ForceSample(t);
  const float into = float(frameClocks.gameClock) - t;
  StartGhost(into > 0.0f ? into : 0.0f);
  return becameGhost;
}

// ---- The front end ----

bool HotLap::LoadGhostFile(const char *path) {
  ghostTape.viewPath.Assign(path ? path : "");
  ghostTape.Close(false, nullptr);
  ghostTape.ghostSlot = 2;
  slots[1].SetVisible(false);
  PlayerCar().scoring.ResetBestTimes();
  // The copy is read strictly: ghost files come from other players.
  if (path && ghostTape.OpenForViewing(path, kLoadedGhostFile)) {
    ghostTape.transportMode = TRANSPORT_PLAY;
    ghostTape.forceRefresh = true;
    ghostTape.SyncSlots();
    SetGhostTimes(SlotOf(2));
    mode = HOTLAP_GHOST;
    ghostFromFile = true;
    ghostTape.previousTime = ghostTape.startTime;
    ghostTape.SetTime(ghostTape.startTime);
  } else {
    TRACE(1, "The ghost \"%s\" cannot be shown", path ? path : "");
    DeleteMemFile(kLoadedGhostFile);
    mode = HOTLAP_NO_GHOST;
    ghostFromFile = false;
  }
  ShowRaceline();
  return mode == HOTLAP_GHOST;
}

bool HotLap::SaveLap(const char *path) {
  if (!path || !path[0]) return false;
  const bool shown = IsGhostFromSession();
  if (shown) ghostTape.Close(false, nullptr);
  const bool ok = CopyDataFile(kStoredLapFile, path, DATAFILE_GZIP9);
  if (!ok) TRACE(1, "The lap cannot be saved as \"%s\"", path);
  if (shown) UseLapAsGhost();
  return ok;
}

bool HotLap::ReadLapInfo(HotLapInfo &out) {
  const bool shown = IsGhostFromSession();
  if (shown) ghostTape.Close(false, nullptr);
  const bool ok = ReadGhostInfo(kStoredLapFile, out);
  if (shown) UseLapAsGhost();
  return ok;
}

bool HotLap::HasLap() {
  if (IsGhostFromSession()) return true;
  DataFile probe;
  return probe.OpenRead(kStoredLapFile, 0);
}

void HotLap::ResetTimeTrial() {
  CloseLapTape(false);
  ghostTape.Close(false, nullptr);
  mode = HOTLAP_NO_GHOST;
  Restart(false);
  ghostTape.AddGhostPeriod(ghostTape.currentTime);
  ghostTape.SyncSlots();
  for (int s = 1; s <= 2; ++s) {
    slots[s].SetActive(false);
    slots[s].SetVisible(false);
  }
  DeleteMemFile(kStoredLapFile);
  DeleteMemFile(kLoadedGhostFile);
  ghostFromFile = false;
  PlayerCar().scoring.ResetBestTimes();
  slots[1].scoring.ResetBestTimes();
  ClearRaceline();
  camMan.FocusPlayerVehicle();
}

void HotLap::CreateGhostFolders() {
  const char *base = config.timeTrialDir.Get();
  if (!base[0]) return;
  if (!CreateDirectoryPath(base)) {
    TRACE(1, "The folder \"%s\" cannot be created", base);
    return;
  }
  const size_t n = strlen(base);
  const char *separator = base[n - 1] != '\\' && base[n - 1] != '/' ? "\\" : "";
  for (int i = 0; i < trackDatabase.count; ++i) {
    const TrackEntry *entry = trackDatabase.GetEntry(i);
    if (!entry) continue;
    const DataTreeNode *race = trackDatabase.GetRaceNode(entry->raceName);
    const DataTreeNode *settings = race ? race->FindChild("SettingsFolder") : nullptr;
    char name[256], folder[1024];
    if (!GhostFolderName(settings && settings->HasValue() ? settings->GetValue() : entry->raceName, name, sizeof name))
      continue;
    if (SafeFormat(folder, sizeof folder, "%s%s%s", base, separator, name)) CreateDirectoryPath(folder);
  }
}

// ---- Ghost files ----

bool HotLap::ReadGhostInfo(const char *path, HotLapInfo &out) {
  ReplayTape tape(TAPE_GHOST);
  if (!ReadGhost(path, tape)) return false;
  out = tape.hotLap;
  out.vehicle[sizeof out.vehicle - 1] = 0;
  out.number[sizeof out.number - 1] = 0;
  out.second[sizeof out.second - 1] = 0;
  out.driver[sizeof out.driver - 1] = 0;
  return true;
}

bool HotLap::GhostMatchesTrack(const char *path) {
  ReplayTape tape(TAPE_GHOST);
  if (!ReadGhost(path, tape)) return false;
  return strcmp(tape.trackTitle.Get(), ReplayFileTitle(playerFile.trackFile.value.Get())) == 0;
}

bool HotLap::GhostFolderName(const char *text, char *out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  char titled[256];
  SafeCopy(titled, text ? text : "");
  bool afterLetter = false;
  for (char *c = titled; *c; ++c) {
    const bool letter = std::isalpha(static_cast<unsigned char>(*c)) != 0;
    if (letter) *c = char(afterLetter ? std::tolower(static_cast<unsigned char>(*c)) : std::toupper(static_cast<unsigned char>(*c)));
    afterLetter = letter;
  }
  // A database value or a translation may hold separators or "..": one component only.
  char component[1024];
  if (!EscapeFileName(dictionary.Translate(titled), component, sizeof component)) return false;
  FlattenFileName(component);
  if (strlen(component) > 255) component[255] = 0;
  if (!component[0] || strlen(component) >= size) return false;
  SafeCopy(out, component, size - 1);
  return true;
}

// ---- Raceline ----

bool HotLap::NeedsRacelinePoint(const RacelinePoint &last, const RacelinePoint *before, const RacelinePoint &now,
                                bool offMarkedSurface) {
  if (std::fabs(now.throttle - last.throttle) >= kRacelinePedalStep || std::fabs(now.brake - last.brake) >= kRacelinePedalStep ||
      std::fabs(now.heading - last.heading) >= kRacelineHeadingStep)
    return true;
  const float dx = now.x - last.x, dy = now.y - last.y, dz = now.z - last.z;
  const float squared = dx * dx + dy * dy + dz * dz;
  if (squared >= kRacelineSpacing) return true;
  if (!before || squared < 1.0f) return false;
  if (offMarkedSurface) return false;
  const float l = std::hypot(last.x - before->x, last.z - before->z);
  if (l == 0.0f) return false;
  const float h = std::hypot(now.x - before->x, now.z - before->z);
  if (h == 0.0f) return false;
  return std::fabs((last.y - before->y) / l - (now.y - before->y) / h) >= kRacelineGradientStep;
}

void HotLap::RecordRaceline(ReplayTape &tape, bool forced) {
  const Vehicle &v = slots[0].vehicle;
  RacelinePoint p;
  p.x = v.position.x;
  p.y = v.position.y;
  p.z = v.position.z;
  p.heading = v.angles.y;
  const float speed = std::hypot(v.velocity.x, v.velocity.z);
  if (speed != 0.0f) {
    const float nx = v.velocity.x / speed, nz = v.velocity.z / speed;
    if (std::fabs(std::hypot(nx, nz)) > 1.1920929e-7f) p.heading = std::atan2(-nx, -nz);
  }
  p.brake = v.brake;
  p.throttle = v.throttle;
  std::vector<RacelinePoint> &line = tape.raceline;
  if (line.size() < size_t(REPLAY_RACELINE_ROOM)) {
    const size_t n = line.size();
    if (forced || n == 0 || NeedsRacelinePoint(line[n - 1], n >= 2 ? &line[n - 2] : nullptr, p, OffMarkedSurface(v)))
      line.push_back(p);
  }
  for (int k = 0; k < 6; ++k) {
    const int level = AidLevel(k);
    if (level > tape.hotLap.aids[k]) tape.hotLap.aids[k] = level;
  }
}

void HotLap::RacelineColours(const RacelinePoint *points, int count, uint32_t *colours) {
  int lastThrottle = 0;
  for (int i = 0; i < count; ++i) {
    // A pedal read from a file may be anything: bounded before it becomes a whole number.
    auto level = [](float v) { return std::isfinite(v) ? int(std::clamp(v, -1.0f, 2.0f) * 255.0f) : 0; };
    int f = level(points[i].throttle), e = level(points[i].brake);
    if (f == 0 && lastThrottle > 128) f = lastThrottle;
    f = f < 0 ? 0 : f > 255 ? 255 : f;
    e = e < 0 ? 0 : e > 255 ? 255 : e;
    lastThrottle = f;
    int r = 255, g = 255, b = 255;
    if (e > f) {
      g -= e;
      b -= e;
    } else if (f > 0) {
      r -= f;
      g -= f;
    }
    colours[i] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  }
}

bool HotLap::RacelineSection(const RacelinePoint &p, RacelineHeightFn height, RacelineStripSection &out) {
  if (!height) height = TreeHeight;
  float angle = std::fmod(p.heading - kHalfPi, kTwoPi);
  if (angle < 0.0f) angle += kTwoPi;
  const float wx = kRacelineHalfWidth * std::sin(angle), wz = kRacelineHalfWidth * std::cos(angle);
  float centre;
  if (!height(p.x, p.y, p.z, 1.0f, centre)) return false;
  float left, right;
  if (!height(p.x - wx, p.y, p.z - wz, 5.0f, left)) left = centre;
  if (!height(p.x + wx, p.y, p.z + wz, 5.0f, right)) right = centre;
  // A kerb or a wall under one edge: that edge follows the other, mirrored through the centre.
  if (std::fabs(right - (2.0f * centre - left)) > kRacelineEdgeMismatch) {
    if (std::fabs(left - centre) > std::fabs(right - centre)) left = 2.0f * centre - right;
    else right = 2.0f * centre - left;
  }
  const float mean = 0.5f * (left + right);
  out.x = p.x;
  out.y = (centre > mean ? centre : mean) + kRacelineLift;
  out.z = p.z;
  out.slope = 0.5f * (right - left);
  out.wx = wx;
  out.wy = out.slope;
  out.wz = wz;
  return true;
}

void HotLap::BuildRaceline(std::vector<RacelinePoint> &points, RacelineHeightFn height, uint32_t *colours,
                           void (*quad)(void *user, const RacelineStripSection &a, uint32_t ca,
                                        const RacelineStripSection &b, uint32_t cb),
                           void *user) {
  const int n = int(points.size());
  if (n == 0) return;
  RacelineColours(points.data(), n, colours);
  const RacelinePoint first = points[0], last = points[size_t(n - 1)];
  RacelineStripSection previous{}, here{};
  bool previousFound = false;
  uint32_t previousColour = 0;
  auto emit = [&](const RacelineStripSection &a, uint32_t ca, const RacelineStripSection &b, uint32_t cb) {
    if (quad) quad(user, a, ca, b, cb);
  };
  // The point before moves along its heading; an extra quad joins its old and new places.
  auto movePrevious = [&](int i, float by, uint32_t newColour) {
    RacelinePoint moved = points[size_t(i - 1)];
    MoveAlongHeading(moved, by);
    points[size_t(i - 1)] = moved;
    RacelineStripSection at;
    const bool found = RacelineSection(moved, height, at);
    if (found && previousFound) emit(previous, previousColour, at, newColour);
    previous = at;
    previousFound = found;
    previousColour = newColour;
    colours[i - 1] = newColour;
  };
  bool fadingIn = true;
  for (int i = 0; i < n; ++i) {
    uint32_t colour = colours[i];
    if (fadingIn) {
      const float d = Distance(points[size_t(i)], first);
      if (d <= kRacelineFade) {
        colour = WithAlpha(colour, d);
      } else {
        fadingIn = false;
        if (i > 0) movePrevious(i, kRacelineFade - Distance(points[size_t(i - 1)], first), colours[i - 1] | 0xFF000000u);
      }
    }
    if (!fadingIn && i >= n - kRacelineEndPoints) {
      const float d = Distance(points[size_t(i)], last);
      if (d <= kRacelineFade) {
        const float before = i > 0 ? Distance(points[size_t(i - 1)], last) : 0.0f;
        if (i > 0 && before > kRacelineFade) movePrevious(i, before - kRacelineFade, WithAlpha(colours[i - 1], kRacelineFade));
        colour = WithAlpha(colour, d);
      }
    }
    colours[i] = colour;
    const bool found = RacelineSection(points[size_t(i)], height, here);
    if (found && previousFound) emit(previous, previousColour, here, colour);
    previous = here;
    previousFound = found;
    previousColour = colour;
  }
}

namespace {

void EmitQuad(void *, const RacelineStripSection &a, uint32_t ca, const RacelineStripSection &b, uint32_t cb) {
  EffectStripEnd from{{a.x, a.y, a.z}, {a.wx, a.wy, a.wz}, ca};
  EffectStripEnd to{{b.x, b.y, b.z}, {b.wx, b.wy, b.wz}, cb};
  if (simEvents) simEvents->Strip(REACTION_DSRACELINE, from, to);
}

}  // namespace

void HotLap::DrawRaceline() {
  if (simEvents) simEvents->ClearStrips(REACTION_DSRACELINE);
  std::vector<uint32_t> colours(ghostTape.raceline.size());
  BuildRaceline(ghostTape.raceline, heightAt, colours.data(), EmitQuad, nullptr);
  racelineState = RACELINE_DRAWN;
}

void HotLap::ClearRaceline() {
  if (simEvents) simEvents->ClearStrips(REACTION_DSRACELINE);
  racelineState = RACELINE_HIDDEN;
}

void HotLap::ShowRaceline() {
  if (playerFile.timeTrialVisibleRaceline.value) DrawRaceline();
  else ClearRaceline();
}

}  // namespace ktrn
