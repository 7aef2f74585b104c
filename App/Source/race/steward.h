// The race steward: session phases, flags, start lights, standings and results.
#pragma once
#include <cfloat>
#include <climits>
#include <cstdint>

#include "engine/str.h"
#include "engine/vecmath.h"
#include "race/cautionqueue.h"
#include "shell/gametypes.h"

struct CollisionContact;
struct Instance;
struct Scene;

namespace ktrn {

class Slot;
class Vehicle;
struct MarshalPost;
struct PackedRecord;

enum {
  PIT_ORDER_ROOM = 52,
  DEFAULT_PIT_SHARE = 3,
  MARSHAL_ROOM = 256,       // a received marshal index has six bits of room per entry word
  MARSHALS_PER_RECORD = 16,
  DAY_NAME_CHARS = 12,
  RESULTS_NAME_CHARS = 260,
  SESSION_NAME_FILE_CHARS = 63  // a session or server name in a results file name is cut to this
};

// Start-light states: 0 off, 1-5 that many lit, 6 released. Pit-exit states: 1 open, 2 closed,
// 4 the blinking phase. The light and its glow show the state as their texture frame; a track
// without them keeps the state all the same.
struct LightSet {
  int state = 0;
  Instance *light = nullptr;
  Instance *glow = nullptr;
  // Looks both up in the scene; a missing light is traced, a missing glow is no fault. False
  // without the light.
  bool Find(Scene *scene, const char *lightName, const char *glowName);
  void SetState(int s);
};

enum { PIT_BOX_OBJECTS = 52 };

// What the flag codes of race control mean (set only by received records).
enum FlagCode { FLAG_GREEN = 0, FLAG_FCY = 1, FLAG_FCY_SAFETY = 2, FLAG_GREEN_AGAIN = 7, FLAG_RED = 8 };

// The ids the timing polygons carry in their first user tag: the finish and sector lines by
// their line number, the pit lane's two ends, and the corner triggers from 100 on.
enum TimingPolygonId {
  POLY_PIT_IN = -11,
  POLY_PIT_OUT = -25,
  POLY_CORNER_FIRST = 100,
};
enum { TIMING_POLYGONS = 5, CORNER_POLYGONS = 18 };

// The year part of a team logo's file name: the last four digits in a row of the game's name,
// else its first four characters; empty without a name.
void PitLogoYear(const char *gameName, char out[5]);
// A pit box's logo files in the order they are tried: "Logo" + the team name's first four
// characters + the year + ".bmp", then without the year, then the box's own "PBOX%02d.bmp".
void PitLogoNames(const char *teamName, const char *year, int box, char first[64], char second[64], char third[64]);

class Steward {
public:
  // Results files (see race/results.cpp).
  DynString resultsFileName;
  DynString liveResultsFileName;
  DynString liveSessionKey;
  // What each file holds so far. A file is put on the disk whole, in one step: the final file
  // with its end marker at the end of the session, the live file at every write; until then
  // the last file of that name stays as it was.
  DynString resultsText;
  DynString liveResultsText;
  int lastLiveWrite;               // whole seconds of session time; 0 never
  // Seconds between live reports on the dedicated server (0: none), set from its settings.
  float liveReportPeriod;
  // The live reports made this session and the last one's summary (the dedicated server prints
  // it and passes it to the lobby).
  int liveReportCount;
  char liveReportText[192];
  DynString serverSessionName;     // the dedicated server's session name, for its file names
  bool writeResults;               // false: a dry run of the session clock writes no files

  int lapsLimit;                   // INT_MAX: the session is not limited by laps
  float phaseStart;                // session time; FLT_MAX not set
  float phaseEnd;
  float raceLength;                // seconds of a timed race (also the formation phase length)
  float raceScale;                 // how much shorter this race is than the track's reference race
  float releaseDistance;           // metres past the grid front before a rolling start is released
  float skipFormationTime;         // FLT_MAX none pending, -FLT_MAX carried out
  bool skipRequested;
  int gridJoinedCount;
  bool halfTimeReached;
  bool countdownViewChosen;
  char dayName[DAY_NAME_CHARS];
  float timeOfDayStart;            // seconds after midnight
  float pitSpeedLimit;             // m/s
  float formationSpeed;            // m/s
  bool countdownOverlayShown;
  bool greenOverlayShown;
  float countdownBase;             // when the first start light comes on; FLT_MAX not set
  LightSet startLights;
  LightSet pitLight2;
  LightSet pitExitLight;
  Instance *pitExitLightObjects[2] = {};  // the exit light's scene objects; null when the track has none
  float pitExitLapDistance;        // of the pit-exit line; below 0 when the track has none
  int pitExitBlink;                // a car reaches the pit-exit line within 5 s
  MarshalPost *marshals[MARSHAL_ROOM];  // ordered by lap distance
  int marshalCount;
  float lastMarshalBroadcast;
  int flagCode;                    // FlagCode
  float timeScale;                 // how fast the time of day runs against session time
  float lightStartTime;            // of the last start countdown
  float greenTime;
  bool reconMessagesCleared;
  // The pre-race presentation plays: set by what shows it in each frame of the gridding phase
  // (never without one). The phase waits for it, or for the skip.
  bool walkthroughRunning;
  float walkthroughStart;

  int raceViewCount;               // network drivers whose race is on screen, as the host counts
  int order[16];                   // slot indices of the running order, leader first
  int orderCount;
  int cautionState;                // 0 none, above 0 a caution
  int pitOrderCount;               // the pit order: team names and cars per pit
  DynString pitTeamNames[PIT_ORDER_ROOM];
  int pitShareCounts[PIT_ORDER_ROOM];

  Steward();

  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();  // per frame: session phases and, on the authority, race control
  GRes Post();    // writes the results files

  // Session questions other parts ask.
  float GetTimeOfDay() const;
  // The session's start time of day (seconds after midnight) from its "<kind>Start" key of
  // the track's race entry or the scene order; -1 when neither names one. With chooseKind the
  // session kind is chosen first, as Init chooses it (for a screen drawn before Init).
  float ReadSessionStartTime(bool chooseKind);
  // The pit lane's objects of a newly loaded scene (null where the scene has none): each box's
  // door "PDOOR%02d", tent "PTENT%02d" and crew "PCREW%02d", and the pit-exit light with its
  // glow ("PTLIT01", "PTGLOW01"). A null scene forgets them all.
  void FindPitLaneObjects(Scene *scene);
  // Each pit box of the pit order gets its team's logo on its sign (the track's material
  // "PBOX%02d") from the shared archive "TEAMMAPS.ZEK" of the game data; the boxes given a logo
  // of a team (not the box's own picture).
  int LoadPitBoxLogos(Scene *scene);
  // The track's stand-in crew of a box ("PCREW%02d") shown or hidden.
  void ShowPitCrew(int pit);
  void HidePitCrew(int pit);
  Instance *pitDoors[PIT_BOX_OBJECTS] = {};
  Instance *pitTents[PIT_BOX_OBJECTS] = {};
  Instance *pitCrews[PIT_BOX_OBJECTS] = {};
  // Stops the pre-race presentation when one is loaded or playing (the camera goes back), through
  // stopPresentation.
  void StopPresentation();
  // Set by the game as it links its managers: stops what shows the pre-race presentation. Null
  // where nothing shows it (the dedicated server's tools, tests).
  void (*stopPresentation)() = nullptr;
  float GetSessionTime() const;    // the session clock, seconds
  int GetRaceLaps() const { return lapsLimit; }
  bool IsSessionUnderway() const;
  bool AllVehiclesFinished() const;
  void FinishNextRunningCar();
  void ChooseSessionKind();        // the first session of the game mode, as Init picks it

  // Where a car stands. The pit and garage spots assign the car a pit when it has none.
  bool GetStartLocation(Slot &slot, Vector3 &position, Matrix3 &orientation);  // true: on the grid
  bool GetGridSpot(Slot &slot, Vector3 &position, Vector3 &orientation);
  bool GetPitSpot(Slot &slot, Vector3 &position, Vector3 &orientation);
  bool GetGarageSpot(Slot &slot, Vector3 &position, Vector3 &orientation);
  // The pit order: a pit's team name (null outside the list, "" unnamed) and how many cars
  // share it (the default outside the list).
  const char *GetPitTeamName(int pit) const;
  int GetPitShareCount(int pit) const;
  void ShowUsedPitBoxes();
  // The pit order from the race's node, else the game database's: "PITORDER" (a block of team
  // names, one a line, at most 52), "NUMBERSHARINGPIT" (a block of cars per pit, each within the
  // range of "Vehicles Per Pit", whose value the other pits get) and the race's
  // "ReversePitOrder" (anything but "False" reverses both).
  void LoadPitOrder();
  void FreePitOrder();
  // The field changed: every car gets its pit and garage anew, and a car that stood in its
  // garage moves to its new one.
  void ReassignPits();
  void CloseGridGap(int slotIndex);

  // The session phase machine (race/stewardphases.cpp).
  void UpdateSessionPhase();
  void UpdateRaceControl();
  void SendPhaseChange(int phase, float endTime);
  void ApplyPhaseChange(const PackedRecord &record);
  void SendStartCountdown();
  void ApplyStartCountdown(const PackedRecord &record);
  void ApplyFlag(int code);
  void SetStartLights(int state) { startLights.SetState(state); }
  void SetPitExitLight(int state) { pitExitLight.SetState(state); }
  void ShowCountdown(float seconds, const char *prefix);
  bool CanWaveGreen();
  bool AllCarsOnGrid();
  void CheckFalseStarts();
  void MoveVehiclesToGrid();
  // Every frame: the front end's pending end request becomes the session's end, where the
  // phase and the node allow it.
  void CheckEndRequest();
  void HandOverEndRequest();  // a pending end request ends the session (on every node)

  // On a dedicated server with a live-reporting period: at the session's first frame and then
  // every period, the live results file anew and a one-line summary of the standings.
  void UpdateLiveResults();
  void WriteLiveReport(int now);

  // Flag marshals.
  void AddFlagMarshal(MarshalPost *marshal);
  void RemoveFlagMarshal(MarshalPost *marshal);
  void UpdateFlagMarshals();
  void ApplyMarshalFlags(const PackedRecord &record);
  int GetSectorFlag(int sector) const;   // by the TrackSectors numbering
  int GetFlagAt(float lapDistance) const;
  int GetFlagAhead(float lapDistance) const;

  // Results files (race/results.cpp).
  bool MakeResultsFileName(DynString &out, bool fresh, bool live);
  void WriteResultsHeader(bool live);
  void WriteSlotResults(int slotIndex, bool live, bool race);
  void WriteResultsEnd();
  // Puts a results file's text in place in one step (see race/results.cpp); false, traced, when
  // it cannot be written.
  bool CommitResultsFile(const DynString &name, const DynString &text, DynString *why = nullptr);

  // A saved state: the steward's own part of it.
  struct SavedState {
    float now, phaseStart, phaseEnd, raceLength, raceScale, timeOfDayStart;
    int lapsLimit, pitExitLight, pitLight2, flagCode;
    // The order state that outlives a frame: the caution queue with its broadcast timer and
    // the holders of the session bests.
    float queueBroadcastTimer;
    CautionQueue cautionQueue;
    uint8_t sessionBestHolder[3];
  };
  void SaveState(SavedState &out) const;
  void RestoreState(const SavedState &saved);

private:
  void ReadSessionSources(const char *key);
  void StartRaceFromSettings();
  void EnterStartFromGrid();
  bool retryGreen;
  float lastQueueChange;

public:
  // ---- Race order, session bests, finishing order and the caution queue (raceorder.cpp) ----
  CautionQueue cautionQueue;
  uint8_t finishOrder[16] = {};  // slot + 1 per finishing place; 0 free
  uint8_t sessionBestHolder[3] = {255, 255, 255};  // lap, sector 1 and sector 2 splits; 255 none
  float orderTimer = 0.0f;       // counts down the 0.25 s between order updates
  int orderCounter = 0;          // updates since the order record last went out
  float queueBroadcastTimer = 0.0f;  // counts down the 1 s between caution-queue broadcasts
  // Per slot: how far round the lap the order counts the car, read with the scoring's next
  // timing line.
  float orderDistances[16] = {};

  void ResetRaceOrder();
  // Sorts the field four times a second (every call under flag code 1) and sends the order;
  // warns of cars about to pass the pit exit. Authority only.
  void UpdateRaceOrder(float dt, int flagCode);
  int GetSlotAtPosition(int place) const;  // 0-based place
  int GetRunningPosition(int slotIndex) const;
  bool UpdateSessionBest(int item, int slotIndex, bool force);
  int RecordFinish(const Slot *car);
  // Brings a car's standing up to session time t after its scoring was written from outside
  // the driven session (a fast-forward): a finished race car gets its finishing place, and
  // the running order follows the positions.
  void UpdateVehicleAt(Slot &car, float t);
  int GetFinishPlace(const Slot *car) const;
  // The formation lap's upkeep of the queue: pit-lane cars leave it, and it is broadcast once
  // a second.
  void UpdateCautionQueue(float dt, float sincePhaseStart);

  // ---- Timing polygons and their trigger responses (stewardtiming.cpp) ----
  // "XPITIN", "XPITOUT", "XFINISH", "XSECTOR1", "XSECTOR2" of the track scene; null when missing.
  Instance *timingPolygons[TIMING_POLYGONS] = {};
  Instance *cornerPolygons[CORNER_POLYGONS] = {};
  float lastPitEntrySound = -FLT_MAX;  // session time of the last pit-entry sound record

  // Looks the polygons up in the scene and tags each with its id; a missing line is logged.
  void FindTimingPolygons(Scene *scene);
  void ForgetTimingPolygons();
  // Tests the way the car's nose went since the last look (one 40 Hz step, or however long)
  // against the lines near it; a line crossed on the way reaches its response once, timed where
  // the nose met it.
  void TestTimingLines(Vehicle &car);
  // Tests one polygon against the car's scene instance as a trigger: the mesh is a collision
  // target only for the test.
  static void TestTrigger(Instance *carInstance, Instance *polygon);
  // The responses the track's polygons name (the actor is a car's root instance, tagged with
  // its slot; the polygon is tagged with its id).
  static void OnTimingTrigger(CollisionContact *contact);
  // The safety car's crossing of a timing line, replicated as a timing record of slot 16.
  static void QueueSafetyCarCrossing(int line, float t);
  static void OnPitStopTrigger(CollisionContact *contact);
  static void OnCornerTrigger(CollisionContact *contact);

public:
  // ---- Endurance quarters (stewardquarters.cpp) ----
  int leaderQuarter = 0;  // the quarter of the race the leader has reached
  // At a car's finish-line crossing at session time t: the class position it holds at a new
  // quarter of the race, or -1.
  int CheckPointsLap(Slot *car, float t);
};

// The order comparators: negative when slot a goes ahead of slot b.
int CompareSlotOrder(int a, int b);
int CompareRaceOrder(int a, int b);
int ComparePracticeOrder(int a, int b);

extern Steward steward;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
