// What the HUD, the cockpit instruments and the TV overlays show about the viewed car: speed,
// gear, shift lights, warnings, and every time and gap text in its fixed style. The pure
// rules (formats, shift lights, gaps) take their inputs as arguments so that tools and tests
// reach them without a race; the HudValues methods feed them from the running session.
#pragma once
#include <cstddef>

namespace ktrn {

class Slot;

enum { HUD_TEXT_MIN = 24 };

// Lap and best-lap texts: " m:ss.sss" (short " m:ss.s"); a time of 0 or less gives the blank.
void FormatHudTime(float seconds, bool shortForm, char *out, size_t size);
// The split delta: "+m:ss.sss" / "-m:ss.sss" (short one decimal).
void FormatHudDelta(float delta, bool shortForm, char *out, size_t size);
// The gap to the car ahead (ahead true, "-") or behind ("+"): seconds under a minute, minutes
// and seconds above, or " -N LAP(S)" for a whole-lap gap with the translated word.
void FormatHudGap(bool ahead, float gap, int laps, const char *lapWord, const char *lapsWord, char *out, size_t size);
// The blank texts.
extern const char HUD_BLANK_TIME[];   // " -:--.---"
extern const char HUD_BLANK_SHORT[];  // " -:--.-"

// The four shift lights as a bit mask: all blinking by half-seconds in the pit box, a running
// light while the engine starts, else by the share of the maximum engine speed.
int HudShiftLightsFor(bool inPitBox, bool engineStarting, double clock, float engineSpeed, float maxEngineSpeed);
// What the instruments show of a car: its speed (m/s), engine speed (rad/s) and gear. A car
// played back from a recording is not simulated here, so it shows the recorded state it was
// last put in (its received velocity and engine speed, and the gear its graphics were given).
float HudCarSpeed(const Slot &s);
float HudCarEngineSpeed(const Slot &s);
int HudCarGear(const Slot &s);
// The gap of car a to car b from laps and race distances (seconds of the estimated lap, as
// Vehicle::GetRaceDistance gives them): 0 with gap in seconds (laps 0) or laps; 1 when a has
// fewer laps, or when the gap runs round the line and the estimated lap time is not known yet
// (not available).
int HudGapOf(int lapsA, float distanceA, int lapsB, float distanceB, float lapTime, float &gap, int &laps);
// The time the lap clock shows: the last lap for 15 s after the line, else the running lap
// while it is timed, else -1 (blank).
float HudLapClock(float elapsed, int lapsDone, float lastLap, int lapState, int finishStatus);

class HudValues {
public:
  float SpeedKmh() const;
  float SpeedMph() const;
  int Gear() const;
  int ShiftLights() const;
  int PitState() const;
  bool HasPenalty() const;
  bool IsDisqualified() const;
  bool YellowFlag() const;
  bool BlueFlag() const;
  bool OverheatWarning() const;  // tells the pit radio when the local player drives the viewed car
  bool FuelWarning() const;
  int Gap(const Slot *a, const Slot *b, float &gap, int &laps) const;
  int LapTimeText(char *out, size_t size) const;
  int LapTimeTextShort(char *out, size_t size) const;
  int BestLapText(char *out, size_t size) const;
  int BestLapTextShort(char *out, size_t size) const;
  int SplitDeltaText(char *out, size_t size) const;
  int SplitDeltaTextShort(char *out, size_t size) const;
  int GapAheadText(char *out, size_t size) const;
  int GapBehindText(char *out, size_t size) const;

  // The car whose best times are the reference: the viewed car, or the leader when "Times
  // Comparison" bit 0 is set or in a time trial or driving school; null when none.
  static const Slot *ReferenceCar();

private:
  int LapText(char *out, size_t size, bool shortForm) const;
  int BestText(char *out, size_t size, bool shortForm) const;
  int DeltaText(char *out, size_t size, bool shortForm) const;
  int GapText(char *out, size_t size, bool ahead) const;
};

}  // namespace ktrn
