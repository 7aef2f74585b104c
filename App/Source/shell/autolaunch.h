// The auto-launch (attract) mode: an unattended showcase session started from the idle main
// menu. The object holds the mode's settings from the configuration's AUTOLAUNCH section (it
// takes them when the configuration has been read and gives them back before it is written)
// and answers whether a showcase runs; the front end's frames drive its idle timer, which
// launches the showcase.
#pragma once

#include "engine/list.h"
#include "engine/str.h"

namespace ktrn {

class Config;

// Auto-launch modes as the AUTOLAUNCH section names them.
enum AutoLaunchMode { AUTOLAUNCH_OFF = 0, AUTOLAUNCH_QUICKRACE, AUTOLAUNCH_REPLAY, AUTOLAUNCH_MULTISERVER,
                      AUTOLAUNCH_MULTICLIENT };

class AutoLaunch {
public:
  int lastInput[5];    // mouse x, y and the three buttons as last seen in the menu
  bool launched;       // an auto-launched session has been started
  bool raceStarted;    // its start-of-race actions are done
  float launchTime;    // idle seconds in the main menu before the showcase starts
  float idleTime;
  int mode;            // AutoLaunchMode
  bool vcrCycle;       // every replay of the replay folder is listed
  DynString vcrFile;
  DynString ipAddress;
  DynString playerName;  // profile to load first; empty: the current one
  StringList replays;    // replay files: the configured ones, or the whole replay folder
  int savedNoPlayer, savedGameType, savedKeyboardWord;
  // The page the front end shows, as tests script it; null: asked of the GUI manager.
  const char *(*shownPage)() = nullptr;

  AutoLaunch();

  // The mode of a name, any case; Off for an unknown name. The name of a mode (0..4; others Off).
  static int ModeFromName(const char *name);
  static const char *ModeName(int mode);

  void SetIpAddress(const char *address) { ipAddress.Set(address ? address : ""); }
  void AddReplay(const char *file);  // a copy at the end of the list; empty names are skipped
  // Stores the flag; switched on, the list becomes every "*.Vcr" below the replay folder.
  void SetVcrCycle(bool on, const char *replayFolder);

  // The AUTOLAUNCH settings the configuration read, and back into it before it is written.
  void TakeConfiguration(const Config &config);
  void GiveConfiguration(Config &config) const;

  void Reset();  // launched and raceStarted cleared, idle time 0: the front end's page loop starts
  // Once per front-end frame and per race frame: on the main menu the unchanged mouse counts
  // idle time (keys do not) up to the launch; in the showcase's race the music goes on and its
  // first frame sets the race up.
  void Update();
  // Starts the showcase: a quick race without a player (QuickRace); the replay modes only mark
  // the launch.
  void Launch();
  void OnRaceStart();  // automatic cameras, the TV screen and the music of the showcase race
  // Escape in the showcase: the race is left, the main menu shown and the settings restored.
  void Stop();
  // Gives back what Launch changed: keyboard word, no-player flag, game type; music and
  // automatic cameras off.
  void Restore();
  bool IsLaunched() const { return launched; }
  // A showcase quick race or replay runs: inputs are ignored, nothing is recorded.
  bool IsRunning() const;
};

// The global holder: the object lives on the heap from before the program's entry to after it.
class AutoLaunchHolder {
public:
  AutoLaunch *object;
  AutoLaunchHolder() : object(new AutoLaunch) {}
  ~AutoLaunchHolder() { delete object; }
  AutoLaunchHolder(const AutoLaunchHolder &) = delete;
  AutoLaunchHolder &operator=(const AutoLaunchHolder &) = delete;
  AutoLaunch *operator->() const { return object; }
};

extern AutoLaunchHolder autoLaunch;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
