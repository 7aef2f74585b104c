// The session phase machine: the per-frame phase changes every node makes, the decisions the
// authority takes and announces as records, the start and pit-exit lights, flags and marshals.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "race/aidatabase.h"
#include "race/marshalpost.h"
#include "race/steward.h"
#include "race/safetycar.h"
#include "race/tracksectors.h"
#include "race/waypoint.h"
#include "shell/game.h"
#include "shell/gameclock.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The key that shortens the start procedure (its scan code).
const int kStewardSkipKey = 0x39;

// These numbers travel in record headers, so every node of a network race must use the same ones.
// EVENT_COUNTDOWN and EVENT_PHASE carry 8 bytes, EVENT_SKIP 4, EVENT_MARSHALS_CLEAR none, and
// EVENT_MARSHALS two bytes per entry.
enum { EVENT_MARSHALS_CLEAR = 10, EVENT_MARSHALS = 11, EVENT_COUNTDOWN = 18, EVENT_PHASE = 19, EVENT_SKIP = 20 };

void Say(const char *text) { messageList.Add(dictionary.Translate(text), 3, MESSAGE_DEFAULT_COLOUR, 5.0f); }
// Removal goes by the translated text, so the key must be the very one Say was given.
void Unsay(const char *text) { messageList.Remove(dictionary.Translate(text)); }

// Capped so that a loop over dynMan.order stays within FIELD_SLOT_COUNT. Entries below the count
// can still be null, so callers test each one.
int UsedCount() { return dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT; }

bool Walkthrough() { return playerFile.gridWalkthrough[GAMETYPE_CURRENT].value != 0; }
bool Reconnaissance() { return playerFile.reconnaissance[GAMETYPE_CURRENT].value != 0; }

// The local player's car when the player drives one in this session.
Slot *LocalPlayerCar() {
  // Control by the AI counts as well, so the car is still found after a hand-over; callers must be
  // ready for null.
  Slot *car = dynMan.playerSlot;
  return car && dynMan.hasLocalPlayer && car->GetControl() != CONTROL_NONE ? car : nullptr;
}

// The header is complete on return, with its length fixed by the caller's argument. The payload is
// still to be written, and must match that length.
PackedRecord *QueueEvent(int type, int length, int owner, int delivery) {
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EVENT, type, length, owner, float(frameClocks.gameClock), delivery);
  return r;
}

}  // namespace

// Replaces the line of the second before with the current one, rounding up to whole seconds. With
// s = 74.3 it removes "01:16" and adds "01:15"; with 0.4 left it shows "00:01". Nothing here takes
// that last line away, which is why the phase code removes "00:01" by name.
void Steward::ShowCountdown(float s, const char *prefix) {
  if (!prefix) prefix = "";
  char line[96];
  const float old = s + 2.0f;
  int m = int(old / 60.0f);
  int n = int(old - 60.0f * float(m));
  SafeFormat(line, sizeof line, "%s%02d:%02d", prefix, m, n);
  messageList.Remove(line);
  const float t = s + 1.0f;
  m = int(t / 60.0f);
  n = int(t - 60.0f * float(m));
  SafeFormat(line, sizeof line, "%s%02d:%02d", prefix, m, n);
  messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
}

// FLT_MAX stands for a time not yet decided. A rolling start leaves phaseEnd open until
// CanWaveGreen agrees; a standing start leaves countdownBase and phaseStart open until
// ApplyStartCountdown fills them in.
void Steward::EnterStartFromGrid() {
  countdownViewChosen = false;
  if (game.IsRollingStart()) {
    phaseStart = GetSessionTime();
    phaseEnd = FLT_MAX;
    game.SetSessionPhase(SPHASE_FORMATION);
  } else {
    countdownBase = phaseStart = FLT_MAX;
    game.SetSessionPhase(SPHASE_LIGHTS);
  }
}

void Steward::UpdateSessionPhase() {
  const float now = GetSessionTime();
  const float dt = float(frameClocks.gameFrameTime);
  const int kind = game.sessionKind;
  const int type = playerFile.settingsType.value;
  const bool network = sessionRole.IsMultiplayer();

  // From the green on, every node of a network race ends it on a pending end request (the
  // host's own, or the host's word to a client), at the monitor pages too.
  const int phase = game.sessionPhase;
  if (kind == SESSION_RACE && network && phase >= SPHASE_GREEN && phase <= SPHASE_OVER && game.replayMode != REPLAY_VIEWING)
    HandOverEndRequest();

  if (kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP) {
    startLights.SetState(6);
    if (game.sessionPhase == SPHASE_WAITING && now >= phaseStart) {
      game.SetSessionPhase(SPHASE_GREEN);
      pitExitLight.SetState(1);
    } else if (game.sessionPhase == SPHASE_GREEN && now >= phaseEnd) {
      game.SetSessionPhase(SPHASE_OVER);
      pitExitLight.SetState(2);
    } else if (game.sessionPhase == SPHASE_RED) {
      // Moving the end along by the frame time freezes the time remaining: 90 s under red make the
      // session end 90 s later.
      phaseEnd += dt;
    }
  } else if (kind == SESSION_RACE) {
    switch (game.sessionPhase) {
      case SPHASE_WAITING:
        if (now >= phaseStart) {
          if (Reconnaissance()) {
            // phaseStart and phaseEnd stay as they are, because the pit countdown measures the pit
            // closing from the first and the start from the second.
            game.SetSessionPhase(SPHASE_PITCOUNTDOWN);
            pitExitLight.SetState(1);
          } else {
            phaseStart = now;
            phaseEnd = FLT_MAX;
            if (network) messageList.Remove("00:01");
            game.SetSessionPhase(SPHASE_FORMATION);
          }
        }
        break;
      case SPHASE_PITCOUNTDOWN: {
        if (now >= phaseEnd) {
          messageList.Clear();
          if (Walkthrough()) {
            // UpdateRaceControl takes phaseEnd - 300 as the beginning of this phase, so the two
            // figures must change together.
            phaseEnd += 300.0f;
            walkthroughStart = now;
            game.SetSessionPhase(SPHASE_GRIDDING);
          } else {
            EnterStartFromGrid();
          }
          break;
        }
        const float left = phaseEnd - now;
        // One state per minute still to go, held between 5 and 1: 200 s left gives 4, 45 s left
        // gives 1.
        startLights.SetState(left >= 240.0f ? 5 : left >= 180.0f ? 4 : left >= 120.0f ? 3 : left >= 60.0f ? 2 : 1);
        // Seconds until the pit exit closes. With phaseStart at 100, reconPitOpen at 60 and now at
        // 130, 30 s are left; below zero the exit is closed and the countdown turns to the time
        // left in the phase.
        const float c = float(playerFile.reconPitOpen.value) + phaseStart - now;
        if (c < 0.0f) {
          pitExitLight.SetState(2);
          // The flag limits the clearing to one frame; without it the whole list would be wiped on
          // every frame of the first half second.
          if (c > -0.5f && !reconMessagesCleared) {
            messageList.Clear();
            reconMessagesCleared = true;
          }
          if (playerFile.reconTimer.value) ShowCountdown(left, "");
        } else if (playerFile.reconTimer.value) {
          ShowCountdown(c, dictionary.Translate("Time until pit closes: "));
        }
        break;
      }
      case SPHASE_GRIDDING:
        // The cars stand on the grid for the phase's time; the pre-race presentation, where one
        // is shown, plays meanwhile.
        if (now >= phaseEnd) {
          StopPresentation();
          EnterStartFromGrid();
        }
        break;
      case SPHASE_FORMATION: {
        startLights.SetState(1);
        Slot *player = LocalPlayerCar();
        if (game.IsRollingStart()) {
          // While phaseEnd is still FLT_MAX this cannot be true, so the formation goes on until a
          // green time has been set.
          if (now > phaseEnd) {
            startLights.SetState(6);
            // The race counts from the agreed green time, not from the frame that notices it: a
            // green due at 600.0 and seen at 600.02 still starts the race at 600.0. The copy must
            // come before raceLength is added.
            phaseStart = phaseEnd;
            phaseEnd += raceLength;
            Unsay("Press SPACE To Skip Formation Lap");
            Say("Green Flag!");
            game.SetSessionPhase(SPHASE_GREEN);
            // Released: each car keeps its place until it first crosses the line. Set after
            // the phase change, so the player's pass check at the green sees the car as it
            // stood in the formation.
            for (int i = 0; i < UsedCount(); ++i)
              if (dynMan.order[i]) dynMan.order[i]->scoring.startState = CAUTION_STATE_RELEASED;
          }
          if (player) player->scoring.CheckFormationConduct(dt);
        } else if (player && now > phaseStart + 15.0f) {
          // The standing start's formation lap: the player is told while the car is off its spot.
          player->scoring.CheckStart(false, true);
        }
        // skipFormationTime has three meanings: FLT_MAX is no skip asked for, -FLT_MAX is a skip
        // already carried out, and another value is the session time at which the skip falls due.
        if (skipFormationTime != FLT_MAX && skipFormationTime != -FLT_MAX) {
          if (now >= skipFormationTime) {
            Unsay("Skipping Formation Lap ...");
            // Marked as done before the cars are moved, so the skip runs only once.
            // UpdateRaceControl also reads this value as leave to look for the green again.
            skipFormationTime = -FLT_MAX;
            if (game.IsRollingStart()) {
              // The phase stays SPHASE_FORMATION: the cars are only put back in place, and the
              // green still has to come through CanWaveGreen.
              MoveVehiclesToGrid();
            } else {
              countdownBase = phaseStart = FLT_MAX;
              countdownViewChosen = false;
              game.SetSessionPhase(SPHASE_LIGHTS);
            }
          } else if (!sessionRole.IsServerProgram() && !(network && playerFile.skipFormationLap.value)) {
            Say("Skipping Formation Lap ...");
          }
        }
        StopPresentation();
        break;
      }
      case SPHASE_LIGHTS: {
        // Stops the presentation on the first frame of the phase, and once more after a countdown
        // record arrives, since ApplyStartCountdown resets the flag.
        if (!countdownViewChosen) StopPresentation();
        countdownViewChosen = true;
        if (!countdownOverlayShown && countdownBase != FLT_MAX && now >= countdownBase + 1.0f) {
          countdownOverlayShown = true;
        }
        if (now >= phaseStart) {
          greenOverlayShown = true;
          CheckFalseStarts();
          startLights.SetState(6);
          game.SetSessionPhase(SPHASE_GREEN);
          // Leaving here keeps state 6; the table below would set it back to 5.
          break;
        }
        if (network) messageList.Remove("00:01");
        const float b = countdownBase;
        // One step per second from countdownBase. With a base of 100 and the green at 105, state 3
        // shows at 102.3 and state 5 from 104 until the green. Without a countdown the state is 0.
        startLights.SetState(b == FLT_MAX         ? 0
                             : now >= b + 4.0f ? 5
                             : now >= b + 3.0f ? 4
                             : now >= b + 2.0f ? 3
                             : now >= b + 1.0f ? 2
                             : now >= b        ? 1
                                               : 0);
        break;
      }
      case SPHASE_GREEN:
      case SPHASE_FULLCOURSEYELLOW: {
        // One car with lapState 1 is enough to open a closed exit again.
        if (pitExitLight.state == 2) {
          for (int i = 0; i < UsedCount(); ++i) {
            if (dynMan.order[i] && dynMan.order[i]->scoring.lapState == 1) {
              pitExitLight.SetState(1);
              break;
            }
          }
        }
        const int every = playerFile.raceTimer.value;
        if (game.sessionPhase == SPHASE_GREEN && every > 0 && phaseEnd != FLT_MAX) {
          // Rounded to the nearest second, so 599.6 s left counts as 600. With raceTimer at 300
          // the line appears at 600, 300 and 0; the check for a positive value above also keeps
          // the remainder from dividing by zero.
          const long long s = (long long)(phaseEnd - now + 0.5f);
          if (s >= 0 && s % every == 0) {
            char line[96];
            SafeFormat(line, sizeof line, "%s %d:%02d:%02d", dictionary.Translate("Time Remaining:"), int(s / 3600),
                       int((s % 3600) / 60), int(s % 60));
            messageList.Add(line, 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
          }
        }
        // The first racing lap of a rolling start is still judged as part of the formation.
        if (game.sessionPhase == SPHASE_GREEN) {
          Slot *player = LocalPlayerCar();
          if (player && player->scoring.laps == 0 && player->scoring.startState == CAUTION_STATE_RELEASED)
            player->scoring.CheckFormationConduct(dt);
        }
        break;
      }
      case SPHASE_RED:
        phaseEnd += dt;
        break;
      default:
        break;
    }
  }
  // Time trial and the driving school have no start procedure: the lights stay released.
  if (type == GAMETYPE_TIMETRIAL || type == GAMETYPE_DRIVINGSCHOOL) startLights.SetState(6);

  // State 2 is left alone, so a closed exit neither blinks nor opens here. A different state is
  // overwritten on each call with 1 or 4.
  if (pitExitLight.state != 2) {
    // The light changes on the half second: at 12.3 it is in state 1, at 12.7 in state 4.
    const bool blinkOff = pitExitBlink && fmod(double(now), 1.0) > 0.5;
    pitExitLight.SetState(blinkOff ? 4 : 1);
  }
}

// Decides what the clock alone cannot tell UpdateSessionPhase: a skip, a formed grid, a queue
// ready for the green. The Send methods only queue a record, and the phase turns when
// ApplyPhaseChange or ApplyStartCountdown reads it, so code after such a call must not count on
// the new phase.
void Steward::UpdateRaceControl() {
  const float now = GetSessionTime();
  const int kind = game.sessionKind;
  if (kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP) {
    if (!halfTimeReached && now >= (phaseStart + phaseEnd) / 2.0f) halfTimeReached = true;
    UpdateRaceOrder(float(frameClocks.gameFrameTime), flagCode);
    if (!(playerFile.settingsType.value == GAMETYPE_PRACTICE && playerFile.privateTestDay.value))
      UpdateFlagMarshals();
    return;
  }
  if (kind != SESSION_RACE) return;
  // The player shortens the start procedure with SPACE: the wait, the walkthrough or the
  // formation lap. A phase that takes the request holds the key back for a second, so that one
  // press does not skip the next phase as well.
  HWKeyboard &keys = hwInput.keyboard;
  // The request is kept until a phase takes it or an applied record clears it, so a press in the
  // first 1.5 s of the walkthrough is not lost.
  if (keys.foundMarker == KEYBOARD_FOUND && (keys.state[kStewardSkipKey] & KEY_DOWN) && !options.inMenus)
    skipRequested = true;
  safetyCar.Update();  // deploys, follows and recalls the safety car
  switch (game.sessionPhase) {
    case SPHASE_WAITING:
    case SPHASE_PITCOUNTDOWN:
      if (skipRequested) {
        keys.ConsumeKey(kStewardSkipKey, 1.0f);
        messageList.Remove("00:01");
        skipRequested = false;
        if (Walkthrough())
          SendPhaseChange(SPHASE_GRIDDING, now + 300.0f);
        else if (game.IsRollingStart())
          SendPhaseChange(SPHASE_FORMATION, FLT_MAX);
        else
          SendStartCountdown();
      }
      break;
    case SPHASE_GRIDDING: {
      const bool skip = skipRequested && walkthroughRunning && now - walkthroughStart > 1.5f;
      // With no presentation running, the phase ends by itself 1.5 s after it began: entered at
      // 500, phaseEnd is 800 and the start goes out after 501.5.
      if (skip || (!walkthroughRunning && now > phaseEnd - 300.0f + 1.5f)) {
        keys.ConsumeKey(kStewardSkipKey, 1.0f);
        walkthroughRunning = false;
        skipRequested = false;
        StopPresentation();
        if (game.IsRollingStart())
          SendPhaseChange(SPHASE_FORMATION, FLT_MAX);
        else
          SendStartCountdown();
      }
      break;
    }
    case SPHASE_FORMATION:
      // While a skip is still counting down, neither the green nor the countdown may be sent, as
      // the cars are about to be moved.
      if (skipFormationTime == FLT_MAX || skipFormationTime == -FLT_MAX) {
        if (game.IsRollingStart()) {
          if (phaseEnd == FLT_MAX && CanWaveGreen()) {
            // Set here at once, without waiting for the record to be applied, so the next frame
            // finds phaseEnd taken and does not announce a second, later green.
            phaseEnd = now + 1.0f;
            SendPhaseChange(SPHASE_FORMATION, now + 1.0f);
          }
        } else if (AllCarsOnGrid()) {
          SendStartCountdown();
        }
      }
      UpdateCautionQueue(float(frameClocks.gameFrameTime), now - phaseStart);
      if (skipFormationTime == FLT_MAX && phaseEnd == FLT_MAX) {
        if (skipRequested) {
          // Whichever start text this node showed goes with the skip.
          Unsay("Press SPACE To Skip Formation Lap");
          Unsay("Beginning Formation Lap");
          Unsay("Begin Formation Lap");
          Unsay("Prepare for Race Start...");
          // Once this holds a real time the block is closed, so the skip is announced once. The
          // record carries the time itself, not a delay, so that the moment does not depend on
          // when it arrives.
          skipFormationTime = now + 3.0f;
          PackedRecord *r = QueueEvent(EVENT_SKIP, 4, RECORD_NO_OWNER, DELIVERY_ALL);
          WriteFloat(r->payload, skipFormationTime);
        } else {
          Say("Press SPACE To Skip Formation Lap");
        }
      }
      break;
    case SPHASE_LIGHTS:
      // Tried on every frame until a countdown is applied, since SendStartCountdown may refuse
      // while cars are still missing.
      if (countdownBase == FLT_MAX) SendStartCountdown();
      break;
    case SPHASE_GREEN:
    case SPHASE_FULLCOURSEYELLOW:
    case SPHASE_RED:
    case SPHASE_OVER:
      if (!halfTimeReached && phaseEnd != FLT_MAX && now >= (phaseStart + phaseEnd) / 2.0f) halfTimeReached = true;
      UpdateRaceOrder(float(frameClocks.gameFrameTime), flagCode);
      UpdateFlagMarshals();
      break;
    default:
      break;
  }
}

void Steward::HandOverEndRequest() {
  if (options.endRequest != END_REQUEST_PENDING) return;
  // Marked as handled before the session is ended, because both UpdateSessionPhase and
  // CheckEndRequest come here and the second must find nothing pending.
  options.endRequest = END_REQUEST_HANDLED;
  TRACE(2, "Steward: the end request ends the session");
  netComm.EndSessionEverywhere();
}

// The authority hands the end request over while the cars drive (formation lap, green and
// after); a node at the monitor pages hands it over from the green on, in UpdateSessionPhase.
void Steward::CheckEndRequest() {
  if (!(game.authority & 1) || game.sessionKind != SESSION_RACE) return;
  const int p = game.sessionPhase;
  // The formation lap is tested by itself because it lies outside the range from green to over;
  // the waiting phases and the lights leave the request pending.
  if (p != SPHASE_FORMATION && (p < SPHASE_GREEN || p > SPHASE_OVER)) return;
  if (sessionRole.IsDedicatedServer() || options.trackChangePending || game.replayMode == REPLAY_VIEWING || options.inMenus)
    return;
  HandOverEndRequest();
}

// The payload is the phase as a word, then its end as a float, the layout ApplyPhaseChange reads.
// FLT_MAX as endTime leaves the phase open.
void Steward::SendPhaseChange(int phase, float endTime) {
  PackedRecord *r = QueueEvent(EVENT_PHASE, 8, RECORD_NO_OWNER, DELIVERY_ALL);
  WriteWord(r->payload, uint32_t(phase));
  WriteFloat(r->payload + 4, endTime);
}

void Steward::ApplyPhaseChange(const PackedRecord &record) {
  if (record.GetLength() < 8) return;
  const int phase = int(ReadWord(record.payload));
  // An unknown phase is dropped before anything is changed.
  if (phase < SPHASE_WAITING || phase > SPHASE_OVER) return;
  skipRequested = false;
  // The start is this node's own time on arrival; only the end comes from the record. The green of
  // a rolling start is sent as another SPHASE_FORMATION, so this also restarts phaseStart of a
  // formation already running.
  phaseStart = GetSessionTime();
  phaseEnd = ReadFloat(record.payload + 4);
  if (phase == SPHASE_GRIDDING) walkthroughStart = phaseStart;
  game.SetSessionPhase(phase);
}

void Steward::SendStartCountdown() {
  const float now = GetSessionTime();
  float a = 3.0f;
  if (sessionRole.IsMultiplayer()) {
    // In the first 120 s of session time the countdown waits for the whole field: with 18 of 20
    // cars joined nothing is sent at 119 s, but at 121 s the start goes ahead without the other
    // two.
    if (now < 120.0f && gridJoinedCount < UsedCount()) return;
    a = 2.5f;
  }
  // The five seconds between the lights and the green match the five steps in SPHASE_LIGHTS. At
  // 200 s a single-player start gets lights at 203 and green at 208; a network start gets 202.5
  // and 207.5.
  lightStartTime = now + a;
  greenTime = now + a + 5.0f;
  PackedRecord *r = QueueEvent(EVENT_COUNTDOWN, 8, RECORD_NO_OWNER, DELIVERY_ALL);
  WriteFloat(r->payload, lightStartTime);
  WriteFloat(r->payload + 4, greenTime);
}

void Steward::ApplyStartCountdown(const PackedRecord &record) {
  if (record.GetLength() < 8) return;
  skipRequested = false;
  // From here phaseStart is the coming green, not the start of the lights phase, and phaseEnd
  // follows from it.
  countdownBase = ReadFloat(record.payload);
  phaseStart = ReadFloat(record.payload + 4);
  lightStartTime = countdownBase;
  greenTime = phaseStart;
  countdownViewChosen = false;
  phaseEnd = phaseStart + raceLength;
  game.SetSessionPhase(SPHASE_LIGHTS);
  // The first lap is timed from the green still to come, not from the arrival of the record.
  for (int i = 0; i < UsedCount(); ++i)
    if (dynMan.order[i]) dynMan.order[i]->scoring.SetLapStart(phaseStart);
}

void Steward::ApplyFlag(int code) {
  // Codes in range without a case of their own are accepted too: they take the default branch and
  // lead to SPHASE_FULLCOURSEYELLOW below.
  if (code < 0 || code > 8) return;
  switch (code) {
    case FLAG_GREEN:
      for (int i = 0; i < UsedCount(); ++i)
        if (dynMan.order[i]) dynMan.order[i]->scoring.SetCautionState(false);
      Say("Green Flag!");
      break;
    case FLAG_FCY:
      // A fresh caution: everyone's queue laps count again from here, behind a safety car
      // that has led nothing yet.
      for (int i = 0; i < UsedCount(); ++i)
        if (dynMan.order[i]) dynMan.order[i]->scoring.queueLaps = 0;
      slots[SAFETY_CAR_SLOT].scoring.queueLaps = 0;
      safetyCar.lapsLed = 0;
      safetyCar.awaitingLeader = false;
      safetyCar.lastLine = 1;
      cautionQueue.Clear();
      Say("Full-Course Yellow");
      break;
    case FLAG_FCY_SAFETY:
      Say("Full-Course Yellow");
      break;
    case FLAG_GREEN_AGAIN:
      Unsay("Cannot Wave Green Yet");
      // Judged before the phase is set to green below, while the session still stands in the phase
      // the green ends.
      if (Slot *player = LocalPlayerCar()) player->scoring.CheckCautionRules(float(frameClocks.gameFrameTime), 1);
      Say("Green Flag!");
      break;
    case FLAG_RED:
      Say("Red Flag Detected");
      break;
    default:
      messageList.Add("", 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
      break;
  }
  game.SetSessionPhase(code == FLAG_GREEN || code == FLAG_GREEN_AGAIN ? SPHASE_GREEN
                       : code == FLAG_RED                            ? SPHASE_RED
                                                                     : SPHASE_FULLCOURSEYELLOW);
  if (code == FLAG_FCY_SAFETY && safetyCar.deployed) safetyCar.deployDistance = safetyCar.GetLapDistance();
  flagCode = code;
}

// A rolling start is released once the safety car is in, the leader of the queue is well round
// its formation lap and past the grid's front by the release distance, and the queue has
// settled for 5 s.
bool Steward::CanWaveGreen() {
  // Read and cleared on each call, so it is true only when the call just before got as far as the
  // 5 s wait. Together with a leader back in the first part of the lap, that tells a missed
  // release from an ordinary formation lap.
  const bool retry = retryGreen;
  retryGreen = false;
  if (safetyCar.TakesPart() && safetyCar.deployed) return false;
  int leader = CAUTION_NO_CAR;
  // The head of line B goes before the head of line A; with both lines empty, slot 0 stands in as
  // leader.
  if (cautionQueue.lineB.count > 0)
    leader = cautionQueue.lineB.entries[0].slot;
  else if (cautionQueue.lineA.count > 0)
    leader = cautionQueue.lineA.entries[0].slot;
  else
    leader = 0;
  const float lapLength = aiDatabase.lapLength;
  // An empty slot has no place on the lap to wait for.
  if (leader >= 0 && leader < FIELD_SLOT_COUNT && slots[leader].GetControl() != CONTROL_NONE && lapLength > 0.0f) {
    const Slot &car = slots[leader];
    float d = car.vehicle.GetPathDistance();
    if (d < 0.75f * lapLength) {
      if (car.scoring.queueLaps == 1 && retry) {
        // The leader has come round once already: the safety car runs another lap.
        // A network race has no chat line yet: the peers see it as a message too.
        QueueEvent(SAFETY_CAR_CAUTION_RECORD, 0, RECORD_NO_OWNER, DELIVERY_ALL);
        Say("Cannot Wave Green Yet");
      }
      return false;
    }
    const PathSpot *pole = aiDatabase.GetGridSpot(0);
    const Waypoint *poleNode = pole ? aiDatabase.FindWaypointOnBranch(pole->position, nullptr, 0, false) : nullptr;
    if (poleNode && d < lapLength - releaseDistance) {
      // Brings d within half a lap of the pole spot, so a grid on either side of the line compares
      // rightly. With a 5000 lap, the pole at 50 and a release distance of 100, d = 4800 becomes
      // -200, short of 150, and the green waits. From 4900 on this check is passed over.
      const float g = poleNode->pathDistance;
      while (d < g - lapLength / 2.0f) d += lapLength;
      while (d > g + lapLength / 2.0f) d -= lapLength;
      if (d < g + releaseDistance) return false;
    }
  }
  if (GetSessionTime() < cautionQueue.lastChange + 5.0f) {
    retryGreen = true;
    return false;
  }
  return true;
}

// The grid is formed once every car stands still on its spot, but never before the formation
// lap has run 30 s.
bool Steward::AllCarsOnGrid() {
  if (GetSessionTime() < phaseStart + 30.0f) return false;
  // The first car out of place ends the search; empty entries do not hold up the start.
  for (int i = 0; i < UsedCount(); ++i)
    if (dynMan.order[i] && !dynMan.order[i]->scoring.CheckStart(false, false)) return false;
  return true;
}

// Called from the lights phase in the one frame that turns green, so each car is judged once per
// start. Slots driven by neither the player nor the AI are passed over.
void Steward::CheckFalseStarts() {
  for (int i = 0; i < UsedCount(); ++i) {
    Slot *car = dynMan.order[i];
    if (!car) continue;
    const int c = car->GetControl();
    if (c == CONTROL_PLAYER || c == CONTROL_AI) car->scoring.CheckStart(1, 0);
  }
}

void Steward::MoveVehiclesToGrid() {
  // The AI brings the player's car onto its spot and keeps it for ten seconds; the driver
  // commands count down and give it back.
  Slot *player = LocalPlayerCar();
  // A car already under the AI, or with a hand-over pending, is left as it is: toggling it again
  // would give control back instead of taking it.
  if (player && !options.inMenus && player->GetControl() == CONTROL_PLAYER && !dynMan.IsHandOverPending()) {
    player->ToggleAIControl();
    dynMan.handOverTime = float(frameClocks.gameClock) + 10.0f;
  }
  for (int i = 0; i < UsedCount(); ++i) {
    Slot *car = dynMan.order[i];
    if (!car) continue;
    car->MoveToStart(true, false);
    car->scoring.nextLine = 2;
    // CanWaveGreen reads queueLaps to tell whether the leader has been round once, so it must
    // start from zero with the cars back on the grid.
    car->scoring.queueLaps = 0;
    car->scoring.ApplyPenaltyServed();
  }
}

// ---- Flag marshals ----

void Steward::AddFlagMarshal(MarshalPost *marshal) {
  if (!marshal || marshalCount >= MARSHAL_ROOM) return;
  int at = marshalCount;
  for (int j = 0; j < marshalCount; ++j) {
    if (marshals[j]->lapDistance > marshal->lapDistance) {
      at = j;
      break;
    }
  }
  // Shifts from the end down, so no entry is overwritten before it has been copied.
  for (int j = marshalCount; j > at; --j) marshals[j] = marshals[j - 1];
  marshals[at] = marshal;
  ++marshalCount;
}

// Closes the gap without changing the order, and does nothing if the marshal is not listed. The
// marshal itself is not deleted, but those behind it get a lower index.
void Steward::RemoveFlagMarshal(MarshalPost *marshal) {
  for (int j = 0; j < marshalCount; ++j) {
    if (marshals[j] != marshal) continue;
    for (int k = j; k + 1 < marshalCount; ++k) marshals[k] = marshals[k + 1];
    --marshalCount;
    return;
  }
}

// Works out the flags afresh on each call, first as pending, then taken over by TakePending. A
// change sends the whole picture at once; otherwise it is repeated after more than 5 s.
void Steward::UpdateFlagMarshals() {
  if (marshalCount == 0) return;
  const float now = GetSessionTime();
  const float lapLength = aiDatabase.lapLength;
  for (int j = 0; j < marshalCount; ++j) marshals[j]->SetPending(MFLAG_NONE);
  // The chequered flag waits at the line when the leader is about to finish.
  if (game.sessionPhase != SPHASE_OVER) {
    // The rounding brings the flag out once less than half a second is left. The FLT_MAX test
    // comes first because a value that large does not fit the whole number.
    bool ending = game.sessionKind == SESSION_RACE && phaseEnd != FLT_MAX && (long long)(phaseEnd - now + 0.5f) <= 0;
    for (int i = 0; i < UsedCount() && !ending; ++i) {
      const Slot *car = dynMan.order[i];
      // With a limit of 20 laps, a car with 19 done counts once it is less than 75 from the line.
      // INT_MAX means no lap limit.
      if (car && lapsLimit != INT_MAX && car->scoring.laps + 1 == lapsLimit &&
          lapLength - car->scoring.lapDistance < 75.0f)
        ending = true;
    }
    if (ending) {
      MarshalPost *last = marshals[marshalCount - 1];
      // Compares the way from the last post to the line with the way from the line to the first.
      // On a 5000 lap with posts at 4900 and 60, that is 100 against 60, so the first gets the
      // flag.
      MarshalPost *nearest = lapLength - last->lapDistance < marshals[0]->lapDistance ? last : marshals[0];
      nearest->SetPending(MFLAG_CHEQUERED);
    }
  }
  if (game.sessionPhase == SPHASE_RED)
    for (int j = 0; j < marshalCount; ++j) marshals[j]->SetPending(MFLAG_RED);
  bool changed = false;
  // The operator must not stop early as || would: TakePending has to run for every marshal, even
  // after a change is found.
  for (int j = 0; j < marshalCount; ++j) changed |= marshals[j]->TakePending();
  if (!changed && now - lastMarshalBroadcast <= 5.0f) return;
  lastMarshalBroadcast = now;
  // The clear must go ahead of the flags: posts showing nothing are left out below, so only this
  // record takes their old flags down on the receiving side.
  QueueEvent(EVENT_MARSHALS_CLEAR, 0, RECORD_NO_OWNER, DELIVERY_ALL);
  PackedRecord *r = nullptr;
  int n = 0;
  for (int j = 0; j < marshalCount; ++j) {
    const int flag = marshals[j]->GetShown();
    if (flag == MFLAG_NONE) continue;
    if (!r || n == MARSHALS_PER_RECORD) {
      r = QueueEvent(EVENT_MARSHALS, 0, RECORD_NO_OWNER, DELIVERY_ALL);
      n = 0;
    }
    // The flag takes the low 6 bits and the index the rest, low byte first: marshal 5 with flag 3
    // gives 323, sent as 0x43, 0x01. Flags must stay below 64 and indexes below 1024.
    const uint32_t entry = uint32_t(j) * 64u + uint32_t(flag);
    r->payload[2 * n] = uint8_t(entry & 0xFFu);
    r->payload[2 * n + 1] = uint8_t(entry >> 8);
    ++n;
    // The record starts with length 0, so the header is made anew after each entry and its length
    // always covers what has been written.
    r->header = PackedRecord::MakeHeader(RECORD_EVENT, EVENT_MARSHALS, 2 * n, RECORD_NO_OWNER,
                                         r->GetSessionKind() == RECORD_KIND_NONE ? -1 : r->GetSessionKind(),
                                         DELIVERY_ALL);
  }
}

void Steward::ApplyMarshalFlags(const PackedRecord &record) {
  if (record.GetType() == EVENT_MARSHALS_CLEAR) {
    for (int j = 0; j < marshalCount; ++j) {
      marshals[j]->SetPending(MFLAG_NONE);
      marshals[j]->SetShown(MFLAG_NONE);
    }
    return;
  }
  const int length = record.GetLength();
  // A record of odd or excessive length is dropped whole, so no half entry is read.
  if (length % 2 != 0 || length > 2 * MARSHALS_PER_RECORD) return;
  for (int k = 0; k + 1 < length; k += 2) {
    // Undoes the packing of UpdateFlagMarshals: 0x43, 0x01 gives 323, which is marshal 5 with flag
    // 3. An index this node has no marshal for is skipped.
    const int entry = record.payload[k] | (record.payload[k + 1] << 8);
    const int index = entry >> 6;
    if (index < marshalCount) marshals[index]->SetShown(entry & 63);
  }
}

// Returns the most pressing flag of the sector: red ends the search, chequered beats yellow, and
// other flags count as 0. A sector outside 0 to 2, or one without marshals, also gives 0.
int Steward::GetSectorFlag(int sector) const {
  if (sector < 0 || sector > 2) return 0;
  const int first = trackSectors.GetFirst(sector), last = trackSectors.GetLast(sector);
  if (first < 0 || last < 0) return 0;
  int best = 0;
  for (int j = first; j <= last && j < marshalCount; ++j) {
    const int flag = marshals[j]->GetShown();
    if (flag == MFLAG_RED) return MFLAG_RED;
    if (flag == MFLAG_CHEQUERED) best = MFLAG_CHEQUERED;
    if (flag == MFLAG_YELLOW && best == 0) best = MFLAG_YELLOW;
  }
  return best;
}

// Takes the last post at or before x. With posts at 100, 900 and 1700, x = 1000 reads the one at
// 900; x = 50, ahead of them all, reads the one at 100.
int Steward::GetFlagAt(float x) const {
  if (marshalCount == 0) return 0;
  int at = 0;
  for (int j = 0; j < marshalCount; ++j)
    if (marshals[j]->lapDistance <= x) at = j;
  return marshals[at]->GetShown();
}

// Takes the first post strictly beyond x and wraps round the line: with posts at 100, 900 and
// 1700, x = 900 reads the one at 1700 and x = 1800 the one at 100.
int Steward::GetFlagAhead(float x) const {
  if (marshalCount == 0) return 0;
  for (int j = 0; j < marshalCount; ++j)
    if (marshals[j]->lapDistance > x) return marshals[j]->GetShown();
  return marshals[0]->GetShown();
}

}  // namespace ktrn
