#include "multiplayer/replay.h"

#include <cstring>
#include <ctime>

#include "engine/filehelp.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "presentation/vidman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

bool ClockDate(ReplayDate &out) {
  const time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t)) return false;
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
  mode = REPLAY_OFF;
  return 0;
}

GRes Replay::Init() {
  TRACE(2, "Entered Replay::Init()");
  if (mode == REPLAY_VIEWING) {
    // Viewing a file comes with the replay player; until then the session runs without it.
    TRACE(1, "Replay viewing is not available; the session runs without the replay");
    mode = REPLAY_OFF;
  } else if (autoLaunch->IsRunning() || !RecordingWanted()) {
    mode = REPLAY_OFF;
  } else {
    mode = REPLAY_RECORDING;
  }
  overlay = true;
  return 0;
}

bool Replay::MakeFileName(char *out, size_t size) {
  char track[128] = "";
  trackDatabase.GetTrackName(track, sizeof track);
  const char *translated = dictionary.Translate(track[0] ? track : "VCR");
  ReplayDate date{};
  const bool dated = playerFile.replaysDated.value && (localDate ? localDate(date) : ClockDate(date));
  return MakeReplayFileName(out, size, config.replayDir.Get(), translated, dated ? &date : nullptr);
}

GRes Replay::Restart() {
  TRACE(2, "Entered Replay::Restart()");
  overlay = true;
  if (netComm.IsMultiplayer()) {
    if (!RecordingWanted()) {
      mode = REPLAY_OFF;
      return 0;
    }
    mode = REPLAY_RECORDING;
  } else if (mode != REPLAY_RECORDING) {
    return 0;
  }
  CreateDirectoryPath(config.replayDir.Get());
  char name[1024];
  if (!MakeFileName(name, sizeof name) || !tape.Open(name, true)) {
    TRACE(1, "The replay of this session cannot be recorded");
    mode = REPLAY_OFF;
  }
  tape.Reset();
  tape.SetFidelity(playerFile.replayFidelity.value);
  return 0;
}

void Replay::UpdatePlayback() {}

bool Replay::Recordable() const {
  if (mode != REPLAY_RECORDING) return false;
  // The driving school's lessons are not recorded while its pages are up.
  return !(playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL && options.inMenus);
}

void Replay::RecordIncoming() {
  if (!Recordable()) return;
  tape.sessionClockElapsed = vidMan.FixedStepApplies();
  tape.Record(&incomingRecords, nullptr, float(vidMan.gameClock), false);
}

void Replay::RecordFrame() {
  if (!Recordable() || game.paused) return;
  tape.sessionClockElapsed = vidMan.FixedStepApplies();
  tape.Record(&outgoingRecords, slots, float(vidMan.gameClock), false);
}

GRes Replay::Post() {
  TRACE(2, "Entered Replay::Post()");
  if (playerFile.recordHotlaps.value && mode == REPLAY_RECORDING) tape.SaveHotLapReplay();
  tape.Close(playerFile.recordReplays.value != 0, nullptr);
  if (mode == REPLAY_RECORDING) mode = REPLAY_OFF;
  return 0;
}

GRes Replay::Exit() {
  TRACE(2, "Entered Replay::Exit()");
  tape.DeleteTempFile();
  return 0;
}

// No tape is played back yet, so no slot has a record to show.
bool Replay::GetVehicleRecord(int, PackedRecord &, float *) { return false; }

}  // namespace ktrn
