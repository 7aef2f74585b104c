/*
 * Turns the state of the car the camera views into HUD numbers, warnings and texts. The free
 * functions do the arithmetic and formatting on plain arguments, and the HudValues methods gather
 * those arguments from the viewed slot, the steward and the player's settings. A missing lap time
 * travels as -1 and comes out as dashes. The overheat and fuel queries also report to the pit
 * sounds, so calling them does more than read.
 */
#include "gui/hudvalues.h"

#include <cmath>
#include <cstdio>

#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/pitaction.h"
#include "race/steward.h"
#include "shell/game.h"
#include "sound/pitsounds.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

const char HUD_BLANK_TIME[] = " -:--.---";
const char HUD_BLANK_SHORT[] = " -:--.-";

namespace {

void Blank(bool shortForm, char *out, size_t size) { SafeFormat(out, size, "%s", shortForm ? HUD_BLANK_SHORT : HUD_BLANK_TIME); }

const Slot *Viewed() { return CamViewedSlot(); }

bool ViewedIsPlayersModel(const Slot *s) { return s && s == dynMan.playerSlot; }

}  // namespace

void FormatHudTime(float seconds, bool shortForm, char *out, size_t size) {
  if (!out || !size) return;
  // The negated test also catches NaN, which a plain "seconds <= 0" would let through to the
  // formatting.
  if (!(seconds > 0.0f)) {
    Blank(shortForm, out, size);
    return;
  }
  int minutes = 0;
  float rest = 0.0f;
  SplitMinutes(seconds, minutes, rest);
  // The width counts the point and the decimals, so seconds stay two digits: 1 minute and 23.456
  // gives " 1:23.456", or " 1:23.5" in the short form.
  SafeFormat(out, size, shortForm ? " %.1d:%04.1f" : " %.1d:%06.3f", minutes, double(rest));
}

void FormatHudDelta(float delta, bool shortForm, char *out, size_t size) {
  if (!out || !size) return;
  int minutes = 0;
  float rest = 0.0f;
  // The split works on the size alone, as the sign is written separately; a delta of exactly zero
  // gets '+'.
  SplitMinutes(std::fabs(delta), minutes, rest);
  const char sign = delta >= 0.0f ? '+' : '-';
  SafeFormat(out, size, shortForm ? "%c%.1d:%04.1f" : "%c%.1d:%06.3f", sign, minutes, double(rest));
}

void FormatHudGap(bool ahead, float gap, int laps, const char *lapWord, const char *lapsWord, char *out, size_t size) {
  if (!out || !size) return;
  const char sign = ahead ? '-' : '+';
  // Whole laps replace the time: two laps to a car ahead gives " -2 " and the plural word.
  if (laps >= 1) {
    const char *word = laps == 1 ? lapWord : lapsWord;
    SafeFormat(out, size, " %c%d %s", sign, laps, word ? word : "");
    return;
  }
  int minutes = 0;
  float rest = 0.0f;
  SplitMinutes(std::fabs(gap), minutes, rest);
  // Under a minute the minutes are left out: 4.2 seconds behind gives "+4.2", and a minute more
  // gives "+1:04.2".
  if (minutes < 1)
    SafeFormat(out, size, "%c%03.1f", sign, double(rest));
  else
    SafeFormat(out, size, "%c%.1d:%04.1f", sign, minutes, double(rest));
}

int HudShiftLightsFor(bool inPitBox, bool engineStarting, double clock, float engineSpeed, float maxEngineSpeed) {
  // The doubled clock changes parity every half second, so all four low bits blink on and off
  // together.
  if (inPitBox) return (static_cast<long long>(clock * 2.0) & 1) ? 15 : 0;
  if (engineStarting) {
    // A single bit runs up and back down, three steps a second, so one round takes two seconds.
    // Clock 1.5 gives step 4 and the value 4.
    static const int kRunning[6] = {1, 2, 4, 8, 4, 2};
    long long step = static_cast<long long>(clock * 3.0) % 6;
    // The remainder of a negative clock is negative in C++ and would index before the table.
    if (step < 0) step += 6;
    return kRunning[step];
  }
  // A limit of zero or less counts as no engine speed and shows no lights. Otherwise 7600 of 8000
  // is 0.95, which gives 3.
  const float f = maxEngineSpeed > 0.0f ? engineSpeed / maxEngineSpeed : 0.0f;
  if (f < 0.9f) return 0;
  if (f < 0.93f) return 1;
  if (f < 0.96f) return 3;
  if (f < 0.977f) return 7;
  return 15;
}

// Expects A to be the car in front and returns 0 when gap or laps can be used, 1 when there is
// nothing to show. On equal lap counts the gap may be negative; FormatHudGap drops that sign and
// writes its own.
int HudGapOf(int lapsA, float distanceA, int lapsB, float distanceB, float lapTime, float &gap, int &laps) {
  gap = 0.0f;
  laps = 0;
  if (lapsA == lapsB) {
    gap = distanceA - distanceB;
    return 0;
  }
  if (lapsA < lapsB) return 1;
  if (lapsA == lapsB + 1 && distanceA < distanceB) {
    // One lap count ahead, but the other car has not been lapped on the road: the rest of the
    // other car's lap and the leader's own run since the line, both in seconds of the lap.
    if (!(lapTime > 0.0f)) return 1;
    // With a 90 second lap, B at 85 and A at 5, the gap is 90 - 85 + 5 = 10 seconds.
    gap = lapTime - distanceB + distanceA;
    return 0;
  }
  // A lap not yet completed on the road is taken off: A on 12 laps at 5 and B on 10 laps at 50 are
  // 1 lap apart, not 2.
  laps = lapsA - lapsB - (distanceA < distanceB ? 1 : 0);
  return 0;
}

float HudLapClock(float elapsed, int lapsDone, float lastLap, int lapState, int finishStatus) {
  // Holds the finished lap's time on show for the first 15 seconds of the next lap before the
  // running clock takes over. This test comes first, so it applies whatever lapState and
  // finishStatus are.
  if (elapsed < 15.0f && lapsDone >= 1 && lastLap > 0.0f) return lastLap;
  if (lapState == 2 && elapsed >= 0.0f && finishStatus == 0) return elapsed;
  return -1.0f;
}

float HudCarSpeed(const Slot &s) {
  // A replayed car takes its motion from the remote fields, as engine speed and gear below also
  // switch source under CONTROL_REPLAY. A speed that is not finite becomes 0, so the display never
  // gets NaN.
  const Vector3 &v = s.GetControl() == CONTROL_REPLAY ? s.vehicle.remoteVelocity : s.vehicle.velocity;
  const float speed = std::sqrt(v.LengthSquared());
  return std::isfinite(speed) ? speed : 0.0f;
}

float HudCarEngineSpeed(const Slot &s) {
  return s.GetControl() == CONTROL_REPLAY ? s.vehicle.remoteEngineSpeed : s.vehicle.engineSpeed;
}

int HudCarGear(const Slot &s) { return s.GetControl() == CONTROL_REPLAY ? s.vehicle.graphics.gear : s.vehicle.gear; }

float HudValues::SpeedKmh() const {
  const Slot *s = Viewed();
  // Velocity is in metres per second: 50 becomes 180 km/h here and about 111.8 mph in SpeedMph.
  return s ? HudCarSpeed(*s) * 3.6f : 0.0f;
}

float HudValues::SpeedMph() const {
  const Slot *s = Viewed();
  return s ? HudCarSpeed(*s) * 2.2369363f : 0.0f;
}

int HudValues::Gear() const {
  const Slot *s = Viewed();
  return s ? HudCarGear(*s) : 0;
}

int HudValues::ShiftLights() const {
  Slot *s = CamViewedSlot();
  if (!s) return 0;
  const bool box = s->vehicle.pitAction.IsInPitBox();
  // hdVehicle is a single object that goes with the player's slot, so its starter says nothing
  // about another viewed car.
  const bool starting = ViewedIsPlayersModel(s) && hdVehicle.starterTimeLeft > 0.0;
  return HudShiftLightsFor(box, starting, frameClocks.gameClock, HudCarEngineSpeed(*s), s->vehicle.revLimit);
}

int HudValues::PitState() const {
  const Slot *s = Viewed();
  if (!s) return 0;
  const int st = s->vehicle.pitAction.state;
  return (st >= 1 && st <= 3) ? st : 0;
}

bool HudValues::HasPenalty() const {
  const Slot *s = Viewed();
  return s && s->scoring.stopGoCount > 0;
}

bool HudValues::IsDisqualified() const {
  const Slot *s = Viewed();
  return s && s->scoring.finishStatus == FINISH_DISQUALIFIED;
}

bool HudValues::YellowFlag() const {
  const Slot *s = Viewed();
  if (!s) return false;
  const float d = s->scoring.lapDistance;
  // Warns both for a flag where the car is now and for one ahead of it.
  return steward.GetFlagAt(d) == 2 || steward.GetFlagAhead(d) == 2;
}

bool HudValues::BlueFlag() const {
  const Slot *s = Viewed();
  return s && s->scoring.blueFlagMark;
}

bool HudValues::OverheatWarning() const {
  const Slot *s = Viewed();
  if (!s) return false;
  const bool player = ViewedIsPlayersModel(s);
  const bool on = player && hdVehicle.oilTemperature > hdVehicle.overheatTemperature &&
                  playerFile.mechanicalFailures[GAMETYPE_CURRENT].value != 0;
  // The sounds are told the false result as well as the true one, but only for the player's own
  // slot under control 0.
  if (player && s->vehicle.control == 0) PitSounds::TellOverheating(on);
  return on;
}

bool HudValues::FuelWarning() const {
  const Slot *s = Viewed();
  if (!s) return false;
  const float m = float(playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value);
  // The threshold grows with consumption: a multiplier of 2 warns below 0.1. A multiplier under 1
  // never warns, however little fuel is left.
  const bool on = m >= 1.0f && 0.05f * m > s->vehicle.fuel;
  if (s == dynMan.playerSlot && s->vehicle.control == 0) PitSounds::TellFuelLow(on);
  return on;
}

int HudValues::Gap(const Slot *a, const Slot *b, float &gap, int &laps) const {
  gap = 0.0f;
  laps = 0;
  if (!a || !b) return 1;
  // Race distances are seconds of the estimated lap: the lap round the line is that time too.
  return HudGapOf(a->scoring.laps, a->vehicle.GetRaceDistance(), b->scoring.laps, b->vehicle.GetRaceDistance(),
                  aiDatabase.estimatedLapTime, gap, laps);
}

const Slot *HudValues::ReferenceCar() {
  const int type = playerFile.settingsType.value;
  // The low bit of the setting, or either of these two game types, compares with the car in first
  // position instead of the viewed one. The result can be null, so callers must check it.
  if ((playerFile.timesComparison.value & 1) || type == GAMETYPE_TIMETRIAL || type == GAMETYPE_DRIVINGSCHOOL) {
    const int index = steward.GetSlotAtPosition(0);
    return (index >= 0 && index < SLOT_COUNT) ? &slots[index] : nullptr;
  }
  return Viewed();
}

int HudValues::LapText(char *out, size_t size, bool shortForm) const {
  const Slot *s = Viewed();
  float t = -1.0f;
  if (s) {
    const VehicleScoring &r = s->scoring;
    // Lap times are indexed from zero, so after 3 laps the last one is at 2. With no lap done, -1
    // keeps HudLapClock from showing it.
    const float last = r.laps >= 1 ? r.GetLapTime(r.laps - 1) : -1.0f;
    t = HudLapClock(steward.GetSessionTime() - r.lapStart, r.laps, last, r.lapState, r.finishStatus);
  }
  FormatHudTime(t, shortForm, out, size);
  return 0;
}

int HudValues::BestText(char *out, size_t size, bool shortForm) const {
  const Slot *ref = ReferenceCar();
  FormatHudTime(ref ? ref->scoring.bestLap : -1.0f, shortForm, out, size);
  return 0;
}

int HudValues::DeltaText(char *out, size_t size, bool shortForm) const {
  const Slot *s = Viewed();
  const Slot *ref = ReferenceCar();
  if (!s || !ref || s->scoring.lapState != 2) {
    Blank(shortForm, out, size);
    return 0;
  }
  // The timing point last passed: the line before the one the car heads for.
  const int next = s->scoring.nextLine;
  const int k = next == 0 ? 0 : next;
  // The same k picks the viewed car's time and the reference's best, so like is compared with
  // like. A lap of 83.2 against 83.5 shows "-0:00.3" in the short form.
  const float c = k == 0 ? s->scoring.lastLapTime : (k == 1 ? s->scoring.split1 : s->scoring.split2);
  const float r = ref->scoring.GetBestTime(k);
  if (c > 0.0f && r > 0.0f)
    FormatHudDelta(c - r, shortForm, out, size);
  else
    Blank(shortForm, out, size);
  return 0;
}

int HudValues::GapText(char *out, size_t size, bool ahead) const {
  const Slot *s = Viewed();
  const Slot *other = s ? (ahead ? s->scoring.carAhead : s->scoring.carBehind) : nullptr;
  float gap = 0.0f;
  int laps = 0;
  // The order matters: the null checks come before Gap, which runs last and fills gap and laps.
  // The car in front is passed first in both directions, as HudGapOf expects.
  if (!s || s->scoring.finishStatus != 0 || !other || other->scoring.finishStatus != 0 ||
      (ahead ? Gap(other, s, gap, laps) : Gap(s, other, gap, laps)) != 0) {
    Blank(true, out, size);
    return 0;
  }
  char lap[64], lapsWord[64];
  // Each word is copied to its own buffer, so the second Translate call cannot disturb the first
  // word.
  SafeFormat(lap, sizeof lap, "%s", dictionary.Translate("LAP"));
  SafeFormat(lapsWord, sizeof lapsWord, "%s", dictionary.Translate("LAPS"));
  FormatHudGap(ahead, gap, laps, lap, lapsWord, out, size);
  return 0;
}

// These give the shared helpers one common signature. The result is 0 even when dashes were
// written, so a caller cannot tell a missing value from it.
int HudValues::LapTimeText(char *out, size_t size) const { return LapText(out, size, false); }
int HudValues::LapTimeTextShort(char *out, size_t size) const { return LapText(out, size, true); }
int HudValues::BestLapText(char *out, size_t size) const { return BestText(out, size, false); }
int HudValues::BestLapTextShort(char *out, size_t size) const { return BestText(out, size, true); }
int HudValues::SplitDeltaText(char *out, size_t size) const { return DeltaText(out, size, false); }
int HudValues::SplitDeltaTextShort(char *out, size_t size) const { return DeltaText(out, size, true); }
int HudValues::GapAheadText(char *out, size_t size) const { return GapText(out, size, true); }
int HudValues::GapBehindText(char *out, size_t size) const { return GapText(out, size, false); }

}  // namespace ktrn
