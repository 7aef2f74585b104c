/*
 * Counts how long the mouse has lain still on the main menu, starts an unattended session when the
 * wait is over, and later puts back the player's settings. Update drives this frame by frame: in
 * the setup phase it adds up idle time and calls Launch, and in the run phase it calls OnRaceStart
 * once per launch. Stop leaves the session and ends in Restore. The launched flag ties these
 * together: Launch sets it, IsRunning and Restore depend on it, and it stays set after Restore
 * until Reset clears it.
 */
#include "shell/autolaunch.h"

#include "engine/filehelp.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "presentation/camman.h"
#include "presentation/vidman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/sound.h"

namespace ktrn {

namespace {

// Indexed by AutoLaunchMode, so the order must match the enum; the bound 5 in ModeFromName and
// ModeName must follow its length.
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
  // SetVcrCycle empties the list when the cycle is on, so it has to run before the configured
  // files are added; after it they would be lost.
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

void AutoLaunch::Update() {
  if (mode == AUTOLAUNCH_OFF) return;
  // A set shownPage takes the place of the manager. With neither at hand the page test is skipped
  // and the timer runs whatever is shown.
  GuiManager *gui = shownPage || !Options::links.gui ? nullptr : Options::links.gui();
  if (gui || shownPage) {
    const char *page = shownPage ? shownPage() : gui->GetCurrentPageName();
    if (!page || CompareNoCase(page, "MAIN MENU") != 0) {
      idleTime = 0.0f;
      return;
    }
  }
  if (game.phase == PHASE_SETUP) {
    const HWMouse &m = hwInput.mouse;
    const int now[5] = {m.x, m.y, m.leftButton, m.middleButton, m.rightButton};
    bool same = true;
    for (int i = 0; i < 5; ++i) same = same && now[i] == lastInput[i];
    if (same) {
      double dt = frameClocks.frameTime;
      // The negated test also turns a NaN frame time into 0. With the cap below, a 4-second stall
      // adds only half a second of idle time.
      if (!(dt > 0.0)) dt = 0.0;
      if (dt > 0.5) dt = 0.5;
      idleTime += float(dt);
    } else {
      idleTime = 0.0f;
    }
    for (int i = 0; i < 5; ++i) lastInput[i] = now[i];
    // With a launch time of 0 or less this holds even on a frame where the mouse moved.
    if (idleTime >= launchTime) {
      Launch();
      idleTime = 0.0f;
    }
  } else if (game.phase == PHASE_RUN && launched) {
    sound.UpdateMusic(-1.0f);
    if (!raceStarted) {
      OnRaceStart();
      raceStarted = true;
    }
  }
}

void AutoLaunch::Launch() {
  TRACE(2, "Attract mode: %s launched", ModeName(mode));
  // The profile is opened before anything is saved, so the values kept below are those of the
  // profile the showcase runs with.
  if (!playerName.IsEmpty()) playerFile.Open(playerName.Get(), true);
  if (mode == AUTOLAUNCH_QUICKRACE) {
    // A second Launch without a Restore between would save the showcase's own values over the
    // player's.
    savedNoPlayer = playerFile.noPlayer;
    playerFile.noPlayer = 1;
    savedGameType = playerFile.settingsType.value;
    playerFile.settingsType.Set(GAMETYPE_QUICKRACE);
    options.RequestAutoLaunchStart();
    camMan.StartAutoSwitch(1, 15);
    // The showcase races short: the current race time at its least (the setting keeps whole
    // units, so a twentieth becomes its lowest value).
    playerFile.raceTime[GAMETYPE_CURRENT].Set(0);
    savedKeyboardWord = int(hwInput.keyboard.active);
    hwInput.keyboard.active = 2;  // the front end still sees keys; the driving controls do not
    options.ShowMonitorPage();
  }
  launched = true;
  raceStarted = false;
}

void AutoLaunch::OnRaceStart() {
  if (mode != AUTOLAUNCH_QUICKRACE) return;
  camMan.StartAutoSwitch(1, 15);
  tvOverlayMan.RequestScreen(1);
  if (playerFile.musicVolume.value > 0.0f) {
    sound.EnableMusic();
    sound.FadeMusicIn(3.0f);
  }
}

void AutoLaunch::Stop() {
  options.LeaveRace();
  options.EnterFrontEnd();
  // IsRunning still answers for the ended showcase here, because leaving the race does not clear
  // launched in this object.
  if (IsRunning() && Options::links.goToPage) Options::links.goToPage("MAIN MENU");
  Restore();
}

void AutoLaunch::Restore() {
  if (!launched) return;
  if (mode == AUTOLAUNCH_QUICKRACE) {
    hwInput.keyboard.active = uint32_t(savedKeyboardWord);
    playerFile.noPlayer = savedNoPlayer;
    playerFile.settingsType.Set(savedGameType);
    camMan.autoSwitch = false;
    if (playerFile.musicVolume.value > 0.0f) sound.StopMusic();
  } else if (mode == AUTOLAUNCH_REPLAY) {
    hwInput.keyboard.active = uint32_t(savedKeyboardWord);
  }
}

bool AutoLaunch::IsRunning() const {
  return launched && (mode == AUTOLAUNCH_QUICKRACE || mode == AUTOLAUNCH_REPLAY);
}

}  // namespace ktrn
