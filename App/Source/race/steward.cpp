#include "race/steward.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "engine/datatree.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "multiplayer/netcomm.h"
#include "race/aidatabase.h"
#include "race/marshalpost.h"
#include "race/waypoint.h"
#include "records/sessiondesc.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/carscene.h"
#include "vehicle/dynman.h"
#include "vehicle/scenenames.h"
#include "vehicle/simevents.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The drivers read the start lights' base time (to blip or hold their engines on the grid)
// and the session's end (to keep cars in the pits after it) from their own copy.
void PublishDriverTimes(const Steward &s) {
  stewardTimes.countdownBase = s.countdownBase;
  stewardTimes.sessionEnd = s.phaseEnd;
}

}  // namespace

Steward::Steward()
    : lastLiveWrite(0),
      liveReportPeriod(0.0f),
      liveReportCount(0),
      liveReportText{},
      writeResults(true),
      lapsLimit(INT_MAX),
      phaseStart(0.0f),
      phaseEnd(0.0f),
      raceLength(7200.0f),
      raceScale(1.0f),
      releaseDistance(50.0f),
      skipFormationTime(FLT_MAX),
      skipRequested(false),
      gridJoinedCount(0),
      halfTimeReached(false),
      countdownViewChosen(false),
      dayName("Wednesday"),
      timeOfDayStart(32400.0f),
      pitSpeedLimit(80.0f / 3.6f),
      formationSpeed(80.0f / 3.6f),
      countdownOverlayShown(false),
      greenOverlayShown(false),
      countdownBase(FLT_MAX),
      pitExitLapDistance(-1.0f),
      pitExitBlink(0),
      marshals{},
      marshalCount(0),
      lastMarshalBroadcast(-1e9f),
      flagCode(FLAG_GREEN),
      timeScale(1.0f),
      lightStartTime(FLT_MAX),
      greenTime(FLT_MAX),
      reconMessagesCleared(false),
      walkthroughRunning(false),
      walkthroughStart(0.0f),
      raceViewCount(0),
      order{},
      orderCount(0),
      cautionState(0),
      pitOrderCount(0),
      pitShareCounts{},
      retryGreen(false),
      lastQueueChange(-FLT_MAX) {}

GRes Steward::Setup() {
  TRACE(2, "Entered Steward::Setup()");
  // The track's timing polygons name these responses; every scene load registers them again
  // with the same callbacks.
  SessionSceneCallbacks callbacks;
  callbacks.timing = OnTimingTrigger;
  callbacks.pitStop = OnPitStopTrigger;
  callbacks.corner = OnCornerTrigger;
  SetSessionSceneCallbacks(callbacks);
  RegisterSessionSceneNames();
  return 0;
}

void Steward::ChooseSessionKind() {
  const int type = playerFile.settingsType.value;
  switch (type) {
    case GAMETYPE_PRACTICE:
    case GAMETYPE_TIMETRIAL:
      game.SetSessionKind(SESSION_TESTDAY);
      break;
    case GAMETYPE_QUICKRACE:
      game.SetSessionKind(SESSION_RACE);
      break;
    case GAMETYPE_MULTIPLAYER:
      playerFile.runPractice1.value = 1;
      [[fallthrough]];
    case GAMETYPE_RACEWEEKEND: {
      int kind = SESSION_RACE;
      if (playerFile.runPractice1.value || playerFile.enduranceEvent.value)
        kind = SESSION_PRACTICE1;
      else if (playerFile.runPractice2.value)
        kind = SESSION_PRACTICE2;
      else if (playerFile.runQualify.value)
        kind = SESSION_QUALIFY1;
      else if (playerFile.runQualify2.value)
        kind = SESSION_QUALIFY2;
      else if (playerFile.runWarmup.value)
        kind = SESSION_WARMUP;
      game.SetSessionKind(kind);
      break;
    }
    case GAMETYPE_DRIVINGSCHOOL:
      game.SetSessionKind(SESSION_TESTDAY);
      dynMan.usedCount = 1;
      break;
    default:
      break;
  }
}

bool LightSet::Find(Scene *scene, const char *lightName, const char *glowName) {
  light = scene ? scene->FindInstance(lightName, nullptr) : nullptr;
  glow = scene ? scene->FindInstance(glowName, nullptr) : nullptr;
  if (scene && !light) TRACE(1, "Could not find light \"%s\"", lightName);
  SetState(state);
  return light != nullptr;
}

void LightSet::SetState(int s) {
  state = s;
  if (light) light->SetTextureFrame(s, nullptr, 0, 0);
  if (glow) glow->SetTextureFrame(s, nullptr, 0, 0);
}

GRes Steward::Init() {
  TRACE(2, "Entered Steward::Init()");
  // The start gantry and the pit lights show their states on the track's light meshes; a
  // session runs without them (and the dedicated-server program has no scene at all: its
  // lights and timing polygons stay empty, unsought).
  Scene *scene = sessionRole.IsServerProgram() ? nullptr : GetCarScene();
  if (scene) {
    startLights.Find(scene, "STLITE", "STGLOW");
    pitLight2.Find(scene, "PTLIT02", "PTGLOW02");
    pitExitLight.Find(scene, "PTLIT01", "PTGLOW01");
  } else {
    startLights.light = startLights.glow = pitLight2.light = pitLight2.glow = nullptr;
    pitExitLight.light = pitExitLight.glow = nullptr;
  }
  pitExitLapDistance = -1.0f;
  if (pitExitLight.light) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    pitExitLight.light->GetMeshCenter(&x, &y, &z, 0);
    if (const Waypoint *w = aiDatabase.FindNearestWaypoint(Vector3{x, y, z}, 0)) pitExitLapDistance = w->pathDistance;
  }
  if (!scene) ForgetTimingPolygons();
  else FindTimingPolygons(scene);
  LoadPitOrder();  // before the cars are given their pits
  ChooseSessionKind();
  countdownOverlayShown = false;
  return 0;
}

namespace {

// The per-mode settings in force are the "current" group's.
int ModeInt(const IntSetting (&group)[GAMETYPE_COUNT]) { return group[GAMETYPE_CURRENT].value; }

bool ParseClock(const char *text, float &seconds) {
  int h = 0, m = 0;
  float s = 0.0f;
  const int n = sscanf(text, "%d:%d:%f", &h, &m, &s);
  if (n < 2) return false;
  if (n < 3) s = 0.0f;
  seconds = float(h) * 3600.0f + float(m) * 60.0f + s;
  return true;
}

bool ReadFloatValue(const DataTreeNode *node, const char *key, float &out) {
  const DataTreeNode *child = node ? node->FindChild(key) : nullptr;
  if (!child || !child->HasValue()) return false;
  char *end = nullptr;
  const float v = strtof(child->GetValue(), &end);
  if (end == child->GetValue() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ReadIntValue(const DataTreeNode *node, const char *key, int &out) {
  const DataTreeNode *child = node ? node->FindChild(key) : nullptr;
  if (!child || !child->HasValue()) return false;
  char *end = nullptr;
  const long v = strtol(child->GetValue(), &end, 10);
  if (end == child->GetValue() || v < INT_MIN || v > INT_MAX) return false;
  out = int(v);
  return true;
}

// The three places a session's values come from, each overriding the one before.
int SessionSources(DataTreeNode *out[3]) {
  DataTree *db = playerFile.gameDatabase ? playerFile.gameDatabase : &gameDatabase;
  out[0] = db->Find("DefaultScoring");
  out[1] = trackDatabase.GetRaceNode(nullptr);
  out[2] = nullptr;
  const TrackEntry *track = trackDatabase.GetCurrent();
  DataTreeNode *sceneOrder = db->Find("SceneOrder");
  if (sceneOrder && track) out[2] = sceneOrder->FindChild(track->raceName);
  return 3;
}

// The session fields a dedicated server puts into its description: on the server itself and
// on every client of it. False where there are none (offline, or a host that sets none).
bool ServerSessionFields(SessionFields &fields, int &raceLaps) {
  if (!sessionRole.IsMultiplayer()) return false;
  SessionDesc desc;
  if (!netComm.GetHostSessionDesc(desc) || !ReadSessionFields(desc, fields)) return false;
  raceLaps = desc.U16(DESC_RACE_LAPS);
  return true;
}

// Reference laps and time of the track's race, for the race scale.
struct RaceReference {
  int laps = -1;
  float time = -1.0f;
};

}  // namespace

void Steward::ReadSessionSources(const char *key) {
  char name[64];
  DataTreeNode *sources[3];
  SessionSources(sources);
  const int kind = game.sessionKind;
  const char *pitKey = (kind == SESSION_TESTDAY || kind == SESSION_WARMUP || kind == SESSION_RACE) ? "RacePitKPH"
                                                                                                     : "NormalPitKPH";
  for (int i = 0; i < 3; ++i) {
    const DataTreeNode *node = sources[i];
    if (!node) continue;
    float v;
    if (ReadFloatValue(node, "FormationSpeedKPH", v)) formationSpeed = v / 3.6f;
    if (ReadFloatValue(node, pitKey, v)) pitSpeedLimit = v / 3.6f;
    SafeFormat(name, sizeof name, "%sDay", key);
    if (const DataTreeNode *day = node->FindChild(name))
      if (day->HasValue()) SafeCopy(dayName, day->GetValue());
    SafeFormat(name, sizeof name, "%sStart", key);
    if (const DataTreeNode *start = node->FindChild(name)) {
      float t;
      if (start->HasValue() && ParseClock(start->GetValue(), t)) timeOfDayStart = t;
    }
    if (ReadFloatValue(node, "RaceTime", v)) raceLength = v * 60.0f;
    if (ReadFloatValue(node, "RaceTimeScaled", v))
      raceLength = playerFile.raceLength[GAMETYPE_CURRENT].value * v * 60.0f;
    if (i == 2) {
      if (const DataTreeNode *mode = node->FindChild("StartMode")) {
        // The value's own length decides how much of each word must match.
        const char *text = mode->GetValue();
        const size_t n = strcspn(text, " \t");
        if (n > 0 && strncasecmp(text, "StandingStart", n) == 0)
          game.startMode = START_STANDING;
        else if (n > 0 && strncasecmp(text, "FormationRollingStart", n) == 0)
          game.startMode = START_FORMATION_ROLLING;
      }
    }
  }
}

void Steward::StartRaceFromSettings() {
  if (ModeInt(playerFile.reconnaissance)) {
    game.SetSessionPhase(SPHASE_WAITING);
    phaseStart = 30.0f;
    phaseEnd = float(playerFile.reconPitClosed.value + playerFile.reconPitOpen.value) + 30.0f;
  } else if (ModeInt(playerFile.gridWalkthrough)) {
    game.SetSessionPhase(SPHASE_GRIDDING);
    phaseStart = 0.0f;
    phaseEnd = 300.0f;
    walkthroughRunning = false;
  } else if (game.IsRollingStart()) {
    game.SetSessionPhase(SPHASE_WAITING);
    phaseStart = phaseEnd = sessionRole.IsMultiplayer() ? 120.0f : 5.0f;
  } else {
    game.SetSessionPhase(SPHASE_LIGHTS);
    countdownBase = phaseStart = phaseEnd = FLT_MAX;
  }
}

GRes Steward::Restart() {
  TRACE(2, "Entered Steward::Restart()");
  // 1. A clean slate.
  lastLiveWrite = 0;
  gridJoinedCount = 0;
  halfTimeReached = false;
  raceScale = 1.0f;
  startLights.SetState(0);
  pitLight2.SetState(1);
  pitExitLight.SetState(2);
  pitExitBlink = 0;
  lastMarshalBroadcast = -1e9f;
  for (int j = 0; j < marshalCount; ++j) {
    marshals[j]->SetPending(MFLAG_NONE);
    marshals[j]->SetShown(MFLAG_NONE);
  }
  countdownBase = FLT_MAX;
  Driver::raceStartRun = false;  // the drivers' start ceiling waits for this session's lights
  lightStartTime = greenTime = FLT_MAX;
  skipFormationTime = FLT_MAX;
  skipRequested = countdownViewChosen = false;
  greenOverlayShown = false;
  reconMessagesCleared = false;
  walkthroughRunning = false;
  retryGreen = false;
  releaseDistance = 50.0f + 30.0f * randomSource.Uniform();
  flagCode = FLAG_GREEN;
  cautionState = 0;
  ResetRaceOrder();  // the running and finishing orders, the session bests and the caution queue
  lastQueueChange = GetSessionTime();  // the caution queue starts over: a change

  // 2. The session's key name.
  const int kind = game.sessionKind;
  const char *key = SessionKindName(kind, false, true);

  // 3.-4. Defaults, then the three sources.
  pitSpeedLimit = formationSpeed = 80.0f / 3.6f;
  SafeCopy(dayName, "Wednesday");
  timeOfDayStart = 32400.0f;
  SessionFields fields;
  int fieldLaps = 0;
  const bool served = ServerSessionFields(fields, fieldLaps);
  // 5: the setting or the server's choice, unless the track decides.
  game.startMode = served ? int(fields.raceStart) : playerFile.startMode.value;
  ReadSessionSources(key);

  // 6. An endurance event runs for days of its own length.
  const bool endurance = playerFile.enduranceEvent.value != 0;
  if (endurance) {
    lapsLimit = INT_MAX;
    raceLength = playerFile.enduranceRaceLength.value * 86400.0f;
  }

  // 7. Time of day.
  const int type = playerFile.settingsType.value;
  if (served)
    timeOfDayStart = float(fields.startHour) * 3600.0f;
  else if (game.replayMode != REPLAY_VIEWING && (kind == SESSION_TESTDAY || kind == SESSION_RACE) &&
           type != GAMETYPE_CHAMPIONSHIP && !endurance)
    timeOfDayStart = float(playerFile.raceStartHour.value) * 3600.0f;
  if (playerFile.useSystemTime.value) {
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) timeOfDayStart = float(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  }

  // 8. The session's own start.
  countdownOverlayShown = false;
  DataTreeNode *sources[3];
  SessionSources(sources);
  char name[64];
  switch (kind) {
    case SESSION_TESTDAY:
      game.SetSessionPhase(SPHASE_GREEN);
      lapsLimit = INT_MAX;
      phaseStart = 0.0f;
      phaseEnd = FLT_MAX;
      pitExitLight.SetState(1);
      break;
    case SESSION_PRACTICE1:
    case SESSION_PRACTICE2:
    case SESSION_QUALIFY1:
    case SESSION_QUALIFY2:
    case SESSION_WARMUP: {
      game.SetSessionPhase(SPHASE_WAITING);
      phaseStart = 30.0f;
      pitExitLight.SetState(2);
      const bool qualifying = kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2;
      lapsLimit = qualifying ? ModeInt(playerFile.qualifyLaps) : INT_MAX;
      float duration = kind == SESSION_WARMUP ? 1800.0f : 3600.0f;
      for (DataTreeNode *node : sources) {
        float minutes;
        int laps;
        SafeFormat(name, sizeof name, "%sDuration", key);
        if (ReadFloatValue(node, name, minutes)) duration = minutes * 60.0f;
        SafeFormat(name, sizeof name, "%sLaps", key);
        if (ReadIntValue(node, name, laps) && laps > 0) lapsLimit = laps;
      }
      if (served && fields.sessionMinutes[kind - SESSION_PRACTICE1] > 0)
        duration = float(fields.sessionMinutes[kind - SESSION_PRACTICE1]) * 60.0f;
      phaseEnd = phaseStart + duration;
      break;
    }
    case SESSION_RACE: {
      RaceReference ref;
      for (DataTreeNode *node : sources) {
        float minutes;
        int laps;
        SafeFormat(name, sizeof name, "%sLaps", key);
        if (ReadIntValue(node, name, laps)) ref.laps = laps;
        if (ReadFloatValue(node, "RaceTime", minutes)) ref.time = roundf(minutes * 60.0f);
        if (ReadFloatValue(node, "RaceTimeScaled", minutes)) ref.time = roundf(minutes * 60.0f);
      }
      if (endurance) ref.time = 86400.0f;
      int laps = ModeInt(playerFile.raceLaps);
      if (laps > 30) laps = 30;  // the profile's own limit, also for values set past it
      if (laps < 1) laps = 1;
      if (served && !endurance) {
        // The server's race: by time when it names minutes, else by its laps.
        if (fields.raceMinutes > 0) {
          raceLength = float(fields.raceMinutes) * 60.0f;
        } else if (fieldLaps > 0) {
          laps = fieldLaps;
        }
      }
      if (!endurance) lapsLimit = served && fields.raceMinutes > 0 ? INT_MAX : laps;
      if (playerFile.raceDistanceInLaps.value && !endurance && !(served && fields.raceMinutes > 0)) raceLength = 7200.0f;
      if (ref.laps > 0 && !endurance) raceScale = float(ref.laps + 1) / float(laps + 1);
      if (ref.time > 0.0f && raceLength > 0.0f) {
        const float byTime = ref.time / raceLength;
        if (byTime > 1.0f && (byTime < raceScale || endurance)) raceScale = byTime;
      }
      StartRaceFromSettings();
      pitExitLight.SetState(2);
      break;
    }
    default:
      break;
  }

  // 9. How fast the day goes by.
  timeScale = 1.0f;
  if (endurance && kind == SESSION_RACE) {
    if (playerFile.enduranceRaceLength.value > 0.0f) timeScale = 1.0f / playerFile.enduranceRaceLength.value;
  } else {
    DataTree *db = playerFile.gameDatabase ? playerFile.gameDatabase : &gameDatabase;
    const char *factor = db->GetValue("Time Scale Factor");
    char *end = nullptr;
    const float v = factor ? strtof(factor, &end) : 0.0f;
    timeScale = (factor && end != factor && std::isfinite(v) && v > 0.0f) ? v : playerFile.timeScaleFactor.value;
  }

  // 10. The final results file is started with the session.
  WriteResultsHeader(false);
  return 0;
}

float Steward::GetSessionTime() const { return float(frameClocks.gameClock); }

void Steward::StopPresentation() {
  if (stopPresentation) stopPresentation();
  walkthroughRunning = false;
}

float Steward::ReadSessionStartTime(bool chooseKind) {
  if (chooseKind) ChooseSessionKind();
  // A network session's clock starts with its first practice's key.
  const int kind = sessionRole.IsMultiplayer() ? SESSION_PRACTICE1 : game.sessionKind;
  char name[64];
  SafeFormat(name, sizeof name, "%sStart", SessionKindName(kind, false, true));
  DataTreeNode *sources[3];
  SessionSources(sources);
  // The race entry first, then the scene order.
  for (int i : {1, 2}) {
    const DataTreeNode *start = sources[i] ? sources[i]->FindChild(name) : nullptr;
    float t;
    if (start && start->HasValue() && ParseClock(start->GetValue(), t)) return t;
  }
  return -1.0f;
}

void Steward::FindPitLaneObjects(Scene *scene) {
  // The signs take their team's logo as the scene comes; the order is read anew for it.
  if (scene) {
    LoadPitOrder();
    LoadPitBoxLogos(scene);
  }
  char name[16];
  for (int i = 0; i < PIT_BOX_OBJECTS; ++i) {
    SafeFormat(name, sizeof name, "PDOOR%02d", i);
    pitDoors[i] = scene ? scene->FindInstance(name, nullptr) : nullptr;
    SafeFormat(name, sizeof name, "PTENT%02d", i);
    pitTents[i] = scene ? scene->FindInstance(name, nullptr) : nullptr;
    SafeFormat(name, sizeof name, "PCREW%02d", i);
    pitCrews[i] = scene ? scene->FindInstance(name, nullptr) : nullptr;
  }
  pitExitLightObjects[0] = scene ? scene->FindInstance("PTLIT01", nullptr) : nullptr;
  pitExitLightObjects[1] = scene ? scene->FindInstance("PTGLOW01", nullptr) : nullptr;
}

float Steward::GetTimeOfDay() const {
  const double now = frameClocks.gameClock;
  if (now == 0.0 || phaseStart == FLT_MAX) return timeOfDayStart;
  const double scale = sessionRole.IsMultiplayer() ? 1.0 : double(timeScale);
  return float(fmod(double(timeOfDayStart) + now * scale, 86400.0));
}

void Steward::Update() {
  CheckEndRequest();
  if (game.replayMode == REPLAY_VIEWING) return;
  UpdateSessionPhase();
  UpdateLiveResults();
  if (game.authority & 1) UpdateRaceControl();
  playerFile.career.UpdateAtRaceStart();  // the player's grid place is known by now
  // The cars are driven after race control's frame: their copy is current for every tick.
  PublishDriverTimes(*this);
}

GRes Steward::Post() {
  TRACE(2, "Entered Steward::Post()");
  ForgetTimingPolygons();  // the track scene goes with the session
  FreePitOrder();
  FindPitLaneObjects(nullptr);
  for (LightSet *set : {&startLights, &pitLight2, &pitExitLight}) set->light = set->glow = nullptr;
  playerFile.career.UpdateAfterSession();  // before the scoring records are cleared
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) WriteSlotResults(i, false, game.sessionKind == SESSION_RACE);
  WriteResultsEnd();
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    if (!dynMan.order[i]) continue;
    dynMan.order[i]->scoring.Clear();
    dynMan.order[i]->scoring.ResetBestTimes();
  }
  return 0;
}

bool Steward::IsSessionUnderway() const { return game.sessionPhase >= SPHASE_GREEN; }

bool Steward::AllVehiclesFinished() const {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i] && dynMan.order[i]->scoring.finishStatus == FINISH_RUNNING) return false;
  return true;
}

void Steward::FinishNextRunningCar() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    if (dynMan.order[i] && dynMan.order[i]->scoring.finishStatus == FINISH_RUNNING) {
      dynMan.order[i]->scoring.SetFinished();
      return;
    }
  }
}

void Steward::SaveState(SavedState &out) const {
  out.now = GetSessionTime();
  out.phaseStart = phaseStart;
  out.phaseEnd = phaseEnd;
  out.raceLength = raceLength;
  out.raceScale = raceScale;
  out.timeOfDayStart = timeOfDayStart;
  out.lapsLimit = lapsLimit;
  out.pitExitLight = pitExitLight.state;
  out.pitLight2 = pitLight2.state;
  out.flagCode = flagCode;
  out.queueBroadcastTimer = queueBroadcastTimer;
  out.cautionQueue = cautionQueue;
  memcpy(out.sessionBestHolder, sessionBestHolder, sizeof sessionBestHolder);
}

void Steward::RestoreState(const SavedState &saved) {
  const float now = GetSessionTime();
  lapsLimit = saved.lapsLimit;
  phaseStart = saved.phaseStart == FLT_MAX ? FLT_MAX : now - (saved.now - saved.phaseStart);
  phaseEnd = saved.phaseEnd == FLT_MAX ? FLT_MAX : saved.phaseEnd - saved.now + now;
  raceLength = saved.raceLength;
  raceScale = saved.raceScale;
  timeOfDayStart = saved.timeOfDayStart;
  pitExitLight.SetState(saved.pitExitLight);
  pitLight2.SetState(saved.pitLight2);
  flagCode = saved.flagCode;
  queueBroadcastTimer = std::isfinite(saved.queueBroadcastTimer) ? saved.queueBroadcastTimer : 0.0f;
  // A saved queue or holder that names no car of the field would index past the slots later:
  // the queue is then started empty and the holder forgotten.
  if (saved.cautionQueue.IsSound()) {
    cautionQueue = saved.cautionQueue;
  } else {
    TRACE(1, "The saved caution queue names cars that do not exist; it starts empty");
    cautionQueue.Clear();
  }
  for (int k = 0; k < 3; ++k)
    sessionBestHolder[k] = saved.sessionBestHolder[k] < FIELD_SLOT_COUNT ? saved.sessionBestHolder[k] : 255;
  WriteResultsHeader(false);
}

// Where a car starts: the grid while the race forms up on it, else its pit or its garage.
bool Steward::GetStartLocation(Slot &slot, Vector3 &position, Matrix3 &orientation) {
  position = Vector3{0, 0, 0};
  orientation.SetIdentity();
  Vector3 angles{0, 0, 0};
  const int kind = game.sessionKind;
  const int phase = game.sessionPhase;
  const bool race = kind == SESSION_RACE;
  const float now = GetSessionTime();
  const bool late = now > phaseStart + 2.0f;
  const bool rollingGrid = race && game.IsRollingStart() &&
                           ((phase == SPHASE_WAITING && !ModeInt(playerFile.reconnaissance)) ||
                            phase == SPHASE_GRIDDING || (phase == SPHASE_FORMATION && !late));
  const bool raceWaiting = race && (phase == SPHASE_WAITING || phase == SPHASE_GRIDDING);
  bool onGrid;
  if (slot.startLocationMode == 1) {
    // The safety car has no grid place of its own: it waits at its garage spot.
    onGrid = false;
  } else {
    const bool countdownStanding = race && phase == SPHASE_LIGHTS && !game.IsRollingStart();
    const bool timeTrialRolling = playerFile.settingsType.value == GAMETYPE_TIMETRIAL &&
                                  playerFile.timeTrialRollingStart.value && slot.GetControl() != CONTROL_GHOST;
    onGrid = rollingGrid || countdownStanding || timeTrialRolling || raceWaiting;
  }
  bool found;
  if (onGrid)
    found = GetGridSpot(slot, position, angles);
  else
    found = GetGarageSpot(slot, position, angles);
  if (found) {
    EulerToMatrix(angles, orientation);
  } else if (slot.startLocationMode == 1) {
    // Without its garage spot the safety car has nowhere to wait: it stays out of the session.
    TRACE(1, "No garage spot for the safety car");
    slot.SetActive(false);
  }
  return onGrid;
}

namespace {

bool CopySpot(const PathSpot *spot, Vector3 &position, Vector3 &orientation) {
  if (!spot) return false;
  position = spot->position;
  orientation = spot->orientation;
  return true;
}

}  // namespace

// Places past the AI file's grid continue its two columns (the database's own rule).
bool Steward::GetGridSpot(Slot &slot, Vector3 &position, Vector3 &orientation) {
  return aiDatabase.GetGridSpot(slot.scoring.gridPosition - 1, position, orientation);
}

bool Steward::GetPitSpot(Slot &slot, Vector3 &position, Vector3 &orientation) {
  if (slot.pitIndex < 0) slot.AssignPit();
  return CopySpot(aiDatabase.GetPitSpot(slot.pitIndex), position, orientation);
}

bool Steward::GetGarageSpot(Slot &slot, Vector3 &position, Vector3 &orientation) {
  if (slot.pitIndex < 0 || slot.garage < 0) slot.AssignPit();
  return CopySpot(aiDatabase.GetGarageSpot(slot.pitIndex, slot.garage), position, orientation);
}

const char *Steward::GetPitTeamName(int pit) const {
  if (pit < 0 || pit >= pitOrderCount || pit >= PIT_ORDER_ROOM) return nullptr;
  return pitTeamNames[pit].Get();
}

int Steward::GetPitShareCount(int pit) const {
  if (pit < 0 || pit >= pitOrderCount || pit >= PIT_ORDER_ROOM) return DEFAULT_PIT_SHARE;
  return pitShareCounts[pit];
}

// A car that gives up its grid place in the warm-up goes to the back; the cars that were
// behind it move up one place each.
void Steward::CloseGridGap(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= FIELD_SLOT_COUNT) return;
  const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  if (used <= 0) return;
  VehicleScoring &car = slots[slotIndex].scoring;
  const int old = car.gridPosition;
  for (int i = 0; i < used; ++i) {
    Slot *other = dynMan.order[i];
    if (!other || other == &slots[slotIndex] || other->scoring.gridPosition <= old) continue;
    int place = other->scoring.gridPosition - 1;
    other->scoring.gridPosition = place < 1 ? 1 : (place > used ? used : place);
  }
  car.gridPosition = used;
}

}  // namespace ktrn
