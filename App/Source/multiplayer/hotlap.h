// The hot-lap recorder and its ghost car: every lap of the time trial is recorded on the lap
// tape, the best one drives along as a ghost from the ghost tape with its racing line, and
// ghost files are saved, loaded and inspected for the front end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/str.h"
#include "multiplayer/replaytape.h"
#include "shell/gametypes.h"

namespace ktrn {

struct PackedRecord;

enum HotLapMode { HOTLAP_NO_GHOST = 0, HOTLAP_GHOST = 2 };

// The raceline effect's state.
enum { RACELINE_UNKNOWN = -1, RACELINE_HIDDEN = 0, RACELINE_DRAWN = 1 };

// Memory files of the time trial.
constexpr char kStoredLapFile[] = "?|__new.tmp";    // the last stored lap
constexpr char kLoadedGhostFile[] = "?|__play.tmp"; // a copy of a ghost file from disk

// One cross-section of the raceline strip.
struct RacelineStripSection {
  float x, y, z;      // the centre, lifted above the surface
  float wx, wy, wz;   // from the centre to the right edge (wy: the cross slope)
  float slope;        // half the height difference of the edges
};

// Where the raceline's drawing looks up the track's height; the height tree when null.
// Returns false when no surface lies there (at most maxAbove above y).
using RacelineHeightFn = bool (*)(float x, float y, float z, float maxAbove, float &height);

class HotLap {
public:
  int mode = HOTLAP_NO_GHOST;
  bool lapRecording = false;
  bool startedPending = false;  // "Time Trial started" is still to be shown
  bool ghostFromFile = false;
  DynString ghostFolder;
  int racelineState = RACELINE_UNKNOWN;
  ReplayTape ghostTape{TAPE_GHOST};
  ReplayTape lapTape{TAPE_GHOST};
  RacelineHeightFn heightAt = nullptr;  // tests and tools give their own

  GRes Init();
  // lapStart: a crossing of the line (true) or the session's Restart (false).
  GRes Restart(bool lapStart);
  void UpdatePlayback();
  void RecordFrame();
  // The vehicle-state record of a slot at the tape's present playback time and that time;
  // false when the tape holds none.
  bool GetVehicleRecord(int slotIndex, PackedRecord &record, float *time);
  GRes Post();
  // Entering the time trial's driving from the menus.
  void EnterRace();

  // ---- The lap logic ----
  void SetLapRecording(bool paused);
  void ForceSample(float t);
  void StartGhost(float offset);
  void UseLapAsGhost();
  bool IsGhostFromSession() const { return mode == HOTLAP_GHOST && !ghostFromFile; }
  bool IsGhostFromFile() const { return mode == HOTLAP_GHOST && ghostFromFile; }
  // The player's car crossed the line at t, finishing a lap of lapTime (-1 when untimed);
  // newBest: the lap beat the player's personal best. Called from the simulation step, it only
  // notes the crossing: the frame's RecordFrame acts on it (files, messages), see TakeCrossing.
  void CrossLine(float t, float lapTime, bool newBest);
  // The noted crossing: the lap in progress is stored as the ghost when it beats the ghost's
  // lap (or always with the "best lap always ghost" setting), and the next lap's recording
  // starts. True when the lap became the ghost.
  bool TakeCrossing();
  bool crossingPending = false;
  float crossingTime = 0.0f, crossingLapTime = -1.0f;
  bool crossingNewBest = false;

  // ---- The front end ----
  bool LoadGhostFile(const char *path);
  bool SaveLap(const char *path);
  bool ReadLapInfo(HotLapInfo &out);
  bool HasLap();
  void ResetTimeTrial();
  void CreateGhostFolders();

  // The lap block of a ghost file, read with the strict reader (every text terminated); false
  // when the file does not open or is not a ghost.
  static bool ReadGhostInfo(const char *path, HotLapInfo &out);
  // The ghost file was recorded on the current track (its title byte for byte).
  static bool GhostMatchesTrack(const char *path);
  // A track's ghost folder name: the text title-cased, translated and made one name component
  // (never a path of its own); false when it does not fit.
  static bool GhostFolderName(const char *text, char *out, size_t size);
  // Whether a raceline point is appended for the new values after the last point (and the one
  // before it, when there is one). offMarkedSurface: a wheel touching the ground stands on a
  // surface that does not take the line.
  static bool NeedsRacelinePoint(const RacelinePoint &last, const RacelinePoint *before, const RacelinePoint &now,
                                 bool offMarkedSurface);
  // The raceline step of a ghost tape's recording, from the player's car (slot 0): appends a
  // point when one is due (always when forced) and raises the lap's aid maxima.
  static void RecordRaceline(ReplayTape &tape, bool forced);

  // ---- The raceline's drawing ----
  // The colour (ARGB) of each point; a throttle of 0 right after one above 128 keeps it.
  static void RacelineColours(const RacelinePoint *points, int count, uint32_t *colours);
  // The cross-section at a point; false when the centre finds no surface.
  static bool RacelineSection(const RacelinePoint &p, RacelineHeightFn height, RacelineStripSection &out);
  // Walks a raceline as it is drawn: the colour of each point with the end fades (colours holds
  // one per point) and each quad of the strip in order. The points next to the fades are moved
  // in place.
  static void BuildRaceline(std::vector<RacelinePoint> &points, RacelineHeightFn height, uint32_t *colours,
                            void (*quad)(void *user, const RacelineStripSection &a, uint32_t ca,
                                         const RacelineStripSection &b, uint32_t cb),
                            void *user);
  // Clears effect 12 and emits the ghost tape's raceline as quads of a 4 m strip, faded at
  // both ends (the fade moves the points next to it, which are stored back).
  void DrawRaceline();
  void ClearRaceline();

private:
  void ShowRaceline();  // drawn or cleared as the profile asks
  void SetGhostTimes(Slot &ghost);
  void CloseLapTape(bool store);
};

extern HotLap hotLap;  // defined in globals.cpp (build order of the globals)

// A time-trial session, or the viewing of a replay recorded in one.
bool IsHotLapSession();
// In a hot-lap session: slot n holds a ghost car that is hidden.
bool IsHotLapGhostSlot(int n);

}  // namespace ktrn
