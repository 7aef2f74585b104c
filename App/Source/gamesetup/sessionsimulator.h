// A session fast-forwarded instead of driven: the computer cars complete laps whose times are
// drawn from a reference lap, their car's pace and their driver's skill, with accidents and
// failures in races, straight into their scoring records until the session is over.
#pragma once

namespace ktrn {

class Slot;

enum { SIMULATED_CARS = 16 };

// What an incident check found on a completed lap.
enum { INCIDENT_NONE = 0, INCIDENT_ACCIDENT = 1, INCIDENT_FAILURE = 2 };

class SessionSimulator {
public:
  float nextLapTime[SIMULATED_CARS];  // per slot; -1 none drawn yet
  float lapProgress[SIMULATED_CARS];  // time run on the current lap
  bool crashesEnabled;
  bool failuresEnabled;
  bool initialised;
  float failureScale;
  float referenceSkill;
  float referenceLapTime;  // seconds
  float stepLength;        // seconds; 45 once started
  float clock;             // the simulated session time
  float endTime;           // session time the simulation stops at; 0 not set
  int lapTarget;
  int sessionKind;         // SessionKind
  // The session time the simulation starts at. Set before the first step to start at a moment
  // already past (a race fast-forwarded from its green: the frames since then do not count);
  // negative: the session time of the first step. Holds the start once started.
  double startTime;

  SessionSimulator() { Reset(); }
  void Reset();

  // One step of `sessionLength` seconds of session (from the steward's session start); the flag
  // is cleared. True while the session goes on and some car still runs. After the last step the
  // session time is the session's end: a race's when its last car took the flag, another
  // session's at its length when it has one.
  bool Step(bool *flag, float sessionLength);

  // The steps of a simulation, public for the tools and tests.
  void Start(float sessionLength, bool finishing);
  void ComputeReferenceLapTime();
  float LapTime(const Slot &car) const;
  int CheckIncident(const Slot &car) const;  // INCIDENT_*
  void Reposition(Slot &car);
  void Finish();
  bool IsSimulated(const Slot &car) const;

private:
  void CompleteLap(Slot &car, float lapTime, float endOffset);
};

}  // namespace ktrn
