/*
 * Switches a session between recording, viewing a file and neither, and hands the work to the
 * tape. Init picks the mode, Restart opens the file to record into, the per-frame calls feed
 * records to the tape or move the playback on, Post closes the tape and Exit deletes the temporary
 * file. The methods share game.replayMode; an instant replay borrows the viewing mode inside a
 * recording session and then sets recording again.
 */
#include "multiplayer/replay.h"

#include <cstring>
#include <ctime>

#include "engine/filehelp.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "presentation/vidman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/slot.h"
#include "engine/datafile.h"
#include "gui/onscreen.h"
#include "input/hwinput.h"
#include "platform/sys_cpu.h"
#include "presentation/camman.h"
#include "presentation/specialfx.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"

namespace ktrn {

namespace {

bool ClockDate(ReplayDate &out) {
  const time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t)) return false;
  // The C library counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 is January
  // 2025.
  out.year = t.tm_year + 1900;
  out.month = t.tm_mon + 1;
  out.day = t.tm_mday;
  out.hour = t.tm_hour;
  out.minute = t.tm_min;
  return true;
}

bool RecordingWanted() { return playerFile.recordReplays.value || playerFile.recordHotlaps.value; }

}  // namespace

GRes Replay::Setup() {
  TRACE(2, "Entered Replay::Setup()");
  game.replayMode = REPLAY_OFF;
  return 0;
}

GRes Replay::Init() {
  TRACE(2, "Entered Replay::Init()");
  // Viewing has to be set before this call, as ChooseFileToView does. Otherwise recording needs
  // one of the two player settings and no automatic launch.
  if (game.replayMode == REPLAY_VIEWING) {
    LoadFileToView();
  } else if (autoLaunch->IsRunning() || !RecordingWanted()) {
    game.replayMode = REPLAY_OFF;
  } else {
    game.replayMode = REPLAY_RECORDING;
  }
  overlay = true;
  return 0;
}

void Replay::LoadFileToView() {
  TRACE(2, "Loading VCR File for playback");
  DataFile probe;
  // A trial open, so that a file that is gone turns the mode off before the tape and the slots are
  // touched.
  if (!probe.OpenRead(tape.viewPath.Get(), 0)) {
    TRACE(1, "The replay \"%s\" cannot be opened", tape.viewPath.Get());
    game.replayMode = REPLAY_OFF;
    return;
  }
  probe.Close();
  TRACE(2, "%s", dictionary.Translate("Prepping Replay"));
  // The wait message is up for a moment before the copy; a session without a window skips it.
  if (!vidMan.FixedStepApplies() && frameClocks.frameStep <= 0.0) Sys_SleepMs(250);
  DynString temp;
  tape.GetTempFileName(temp);
  // The path is held in a copy across OpenForViewing and assigned back, so viewPath names the
  // chosen file whatever the opening does to it.
  const DynString chosen(tape.viewPath.Get());
  if (!tape.OpenForViewing(chosen.Get(), temp.Get())) {
    TRACE(1, "The replay \"%s\" cannot be read", chosen.Get());
    game.replayMode = REPLAY_OFF;
    return;
  }
  tape.viewPath.Assign(chosen.Get());
  tape.SetupSlotsForViewing();
  game.replayMode = REPLAY_VIEWING;
  tape.transportMode = TRANSPORT_PAUSED;
  // A recorded player slot beyond the last one falls back to slot 0.
  const int player = tape.playerSlot < SLOT_COUNT ? tape.playerSlot : 0;
  dynMan.SetViewSlot(player);
  dynMan.SetPlayerSlot(player);
  tape.previousTime = tape.startTime;
  tape.SetTime(tape.startTime);
}

bool Replay::ChooseFileToView(const char *path) {
  DataFile probe;
  // Nothing is changed until the file has opened, so a null or bad path leaves the chosen file,
  // the mode and the game type as they were.
  if (!path || !probe.OpenRead(path, 0)) return false;
  probe.Close();
  SetFileToView(path);
  game.replayMode = REPLAY_VIEWING;
  dynMan.slotsPrepared = 1;
  playerFile.settingsType.Set(GAMETYPE_REPLAY);
  return true;
}

bool Replay::IsPlayingForward() const {
  if (game.replayMode != REPLAY_VIEWING) return true;
  const int t = tape.transportMode;
  return t == TRANSPORT_PLAY || t == TRANSPORT_FAST_FORWARD || t == TRANSPORT_FASTEST_FORWARD;
}

bool Replay::TakeInstantReplayPress() {
  // Read and cleared together, so one press gives one replay. The control itself is only read, and
  // counts whenever its value is not zero.
  const bool seam = instantReplayPressed;
  instantReplayPressed = false;
  return seam || hwInput.controls[CONTROL_INSTANT_REPLAY].value != 0;
}

void Replay::RequestInstantReplay() {
  if (game.replayMode != REPLAY_RECORDING || sessionRole.IsMultiplayer()) return;
  RunInstantReplay(playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL ? 120.0f
                                                                           : float(playerFile.instantReplayLength.value));
}

// Runs the replay in a loop of its own and returns only when InstantReplayFrame reports the end,
// so the caller's frame waits meanwhile. The camera mode and viewed slot are saved first, because
// the replay changes them. Recording mode is set on the way out even when the tape could not
// begin, so call this only from a recording session.
void Replay::RunInstantReplay(float length) {
  if (options.inMenus || tape.instantReplay || sessionRole.IsMultiplayer()) return;
  game.SetPaused(true);
  const int cameraMode = camMan.GetCameraMode();
  const int viewed = dynMan.viewSlot ? dynMan.viewSlot->slotIndex : -1;
  game.replayMode = REPLAY_VIEWING;
  tape.instantLength = length;
  if (tape.BeginInstantReplay()) {
    float window = length;
    // The window is held between 10 and 180. With instantNow at 300, a length of 5 starts the tape
    // at 290 and a length of 400 starts it at 120.
    if (window < 10.0f) window = 10.0f;
    if (window > 180.0f) window = 180.0f;
    const float now = tape.instantNow;
    tape.SetTime(now - window);
    tape.instantFloor = tape.currentTime;
    camMan.SetCameraMode(5, false);
    for (;;) {
      const int key = tape.ReadKeys(&overlay);
      sound.UpdateMusic(-1.0f);
      if (!tape.InstantReplayFrame(key)) break;
    }
    // The tape returns to the time the replay was opened at before the view and camera are
    // restored and the replay is ended.
    tape.SetTime(now);
    if (viewed >= 0) dynMan.SetViewSlot(viewed);
    camMan.SetCameraMode(cameraMode, false);
    tape.EndInstantReplay();
  }
  game.replayMode = REPLAY_RECORDING;
  sound.PauseAll();
}

bool Replay::MakeFileName(char *out, size_t size) {
  char track[128] = "";
  trackDatabase.GetTrackName(track, sizeof track);
  // A track without a name is filed under the translation of "VCR".
  const char *translated = dictionary.Translate(track[0] ? track : "VCR");
  ReplayDate date{};
  // The date is left out when the setting is off or when its source fails; localDate replaces the
  // clock when it is set.
  const bool dated = playerFile.replaysDated.value && (localDate ? localDate(date) : ClockDate(date));
  return MakeReplayFileName(out, size, config.replayDir.Get(), translated, dated ? &date : nullptr);
}

GRes Replay::Restart() {
  TRACE(2, "Entered Replay::Restart()");
  overlay = true;
  // A network session can go back to recording here from any mode. Any other session continues
  // only if it is already recording, so a viewed file is left alone.
  if (sessionRole.IsMultiplayer()) {
    if (!RecordingWanted()) {
      game.replayMode = REPLAY_OFF;
      return 0;
    }
    game.replayMode = REPLAY_RECORDING;
  } else if (game.replayMode != REPLAY_RECORDING) {
    return 0;
  }
  CreateDirectoryPath(config.replayDir.Get());
  char name[1024];
  if (!MakeFileName(name, sizeof name) || !tape.Open(name, true)) {
    TRACE(1, "The replay of this session cannot be recorded");
    game.replayMode = REPLAY_OFF;
  }
  tape.Reset();
  tape.SetFidelity(playerFile.replayFidelity.value);
  return 0;
}

void Replay::UpdatePlayback() {
  if (game.replayMode != REPLAY_VIEWING) return;
  // RunInstantReplay reads the keys in its own loop, so during an instant replay the tape is only
  // refreshed here.
  if (!tape.instantReplay) {
    const int key = tape.ReadKeys(&overlay);
    // A frame either advances the tape or applies a key, not both.
    if (key == KEYCMD_NONE) {
      sound.SetPitchScale(1.0f);
      tape.Advance();
    } else {
      tape.ApplyKey(key, true);
    }
  }
  tape.Refresh();
}

bool Replay::Recordable() const {
  if (game.replayMode != REPLAY_RECORDING) return false;
  // The driving school's lessons are not recorded while its pages are up.
  return !(playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL && options.inMenus);
}

void Replay::RecordIncoming() {
  if (!Recordable()) return;
  tape.sessionClockElapsed = vidMan.FixedStepApplies();
  // Received records are kept even while the game is paused, unlike the frame's own in
  // RecordFrame.
  tape.Record(&incomingRecords, nullptr, float(frameClocks.gameClock), false);
}

void Replay::RecordFrame() {
  if (game.replayMode == REPLAY_VIEWING) {
    // Effects keep running while a file is viewed.
    if (!tape.instantReplay) specialFX.Update();
    return;
  }
  if (!Recordable()) return;
  if (!game.paused) {
    tape.sessionClockElapsed = vidMan.FixedStepApplies();
    tape.Record(&outgoingRecords, slots, float(frameClocks.gameClock), false);
  }
  // The press is asked for last because asking clears it: with the menu up, a pending one is kept
  // for a later frame.
  if (!sessionRole.IsMultiplayer() && onScreen.mode != HUD_MENU && TakeInstantReplayPress()) {
    overlay = true;
    RunInstantReplay(float(playerFile.instantReplayLength.value));
  }
}

GRes Replay::Post() {
  TRACE(2, "Entered Replay::Post()");
  // Needs the recording mode and the tape still open, so it comes before the close and before the
  // mode is cleared.
  if (playerFile.recordHotlaps.value && game.replayMode == REPLAY_RECORDING) tape.SaveHotLapReplay();
  tape.Close(playerFile.recordReplays.value != 0, nullptr);
  if (game.replayMode == REPLAY_RECORDING) game.replayMode = REPLAY_OFF;
  return 0;
}

GRes Replay::Exit() {
  TRACE(2, "Entered Replay::Exit()");
  tape.DeleteTempFile();
  return 0;
}

bool Replay::GetVehicleRecord(int slotIndex, PackedRecord &record, float *time) {
  if (game.replayMode != REPLAY_VIEWING) return false;
  // The time is optional, and is written even when the tape has no state for the slot and the
  // result is false.
  if (time) *time = tape.currentTime;
  return tape.GetVehicleState(slotIndex, record, kTapeNow);
}

}  // namespace ktrn
