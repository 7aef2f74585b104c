#include "shell/autolaunch.h"

#include "engine/filehelp.h"
#include "shell/config.h"

namespace ktrn {

namespace {

const char *const kModeNames[] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};

}  // namespace

AutoLaunch::AutoLaunch()
    : lastInput{0, 0, 0, 0, 0},
      launched(false),
      raceStarted(false),
      launchTime(600.0f),
      idleTime(0.0f),
      mode(AUTOLAUNCH_OFF),
      vcrCycle(false),
      savedNoPlayer(0),
      savedGameType(0),
      savedKeyboardWord(1) {}

int AutoLaunch::ModeFromName(const char *name) {
  if (name)
    for (int i = 0; i < 5; ++i)
      if (!CompareNoCase(name, kModeNames[i])) return i;
  return AUTOLAUNCH_OFF;
}

const char *AutoLaunch::ModeName(int m) { return m >= 0 && m < 5 ? kModeNames[m] : kModeNames[0]; }

void AutoLaunch::AddReplay(const char *file) {
  if (file && file[0]) replays.AppendCopy(file);
}

void AutoLaunch::SetVcrCycle(bool on, const char *replayFolder) {
  vcrCycle = on;
  if (!on) return;
  replays.Clear();
  FileList files;
  files.Scan("*.Vcr", true, replayFolder && replayFolder[0] ? replayFolder : nullptr, false);
  for (bool more = files.First(); more; more = files.Next()) AddReplay(files.CurrentPath());
}

void AutoLaunch::TakeConfiguration(const Config &config) {
  mode = config.autoLaunchMode;
  launchTime = config.launchTime;
  replays.Clear();
  SetVcrCycle(config.vcrCycle, config.replayDir.Get());
  for (const DynString &file : config.vcrFiles) AddReplay(file.Get());
  SetIpAddress(config.ipAddress.Get());
}

// The replay list is not given back: with the cycle on it holds the whole folder, which the
// file must not gain; the configured names stay in the configuration.
void AutoLaunch::GiveConfiguration(Config &config) const {
  config.autoLaunchMode = mode;
  config.launchTime = launchTime;
  config.vcrCycle = vcrCycle;
  config.ipAddress.Set(ipAddress.Get());
}

void AutoLaunch::Reset() {
  launched = false;
  raceStarted = false;
  idleTime = 0.0f;
}

bool AutoLaunch::IsRunning() const {
  return launched && (mode == AUTOLAUNCH_QUICKRACE || mode == AUTOLAUNCH_REPLAY);
}

}  // namespace ktrn
