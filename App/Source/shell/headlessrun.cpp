/*
 * Runs the game's phases inside the caller's process and measures them. Run enters the folder,
 * starts the application up and gives RunPhaseLoop a Phases object, which forwards to the global
 * game and adds the run's own steps. The front-end hook takes no argument, so it finds its run
 * through the file-wide current pointer; one run must therefore end before the next begins.
 */
#include "shell/headlessrun.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "presentation/vidman.h"
#include "shell/entry.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "platform/sys_public.h"

namespace ktrn {

namespace {

HeadlessRun *current = nullptr;
bool ranOnce = false;

int PollWithHook() {
  ++current->frames;
  if (current->everyFrame) current->everyFrame(current->user);
  return options.PollState();
}

// The Game's phases as the phase loop calls them, with the run's own steps between them.
struct Phases {
  HeadlessRun &run;
  std::chrono::steady_clock::time_point wallStart;
  std::clock_t cpuStart;

  int Enter() { return game.Enter(); }
  int Setup() {
    const int r = game.Setup();
    if (r == 0 && run.carCount > 0) {
      // The profile was read in Setup and set its own count; the run's count stands in for it.
      dynMan.usedCount = run.carCount < FIELD_SLOT_COUNT ? run.carCount : FIELD_SLOT_COUNT;
      dynMan.SortSlots();
    }
    return r;
  }
  GRes Init() {
    if (run.beforeInit) run.beforeInit(run.user);
    return game.Init();
  }
  int Restart(int mode, bool keepWeather) { return game.Restart(mode, keepWeather); }
  int Run() {
    const int r = game.Run();
    // Overwritten after every frame, so the value left is the one at the session's end.
    run.sessionSeconds = frameClocks.gameClock;
    return r;
  }
  void Post() {
    game.Post();
    ++run.sessions;
    // Both times are taken anew from the start-up, not added up, so the last Post leaves the total
    // over all sessions.
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  }
  void Exit() { game.Exit(); }
};

}  // namespace

bool HeadlessRun::Made() { return ranOnce; }

int HeadlessRun::Run(const char *folder, const char *commandLine) {
  if (!folder) return 1;
  std::error_code ec;
  // Read before the folder changes, because the way back is needed at the end.
  const std::filesystem::path caller = std::filesystem::current_path(ec);
  if (ec) return 1;
  if (!Sys_ChangeFolder(folder)) return 1;
  ranOnce = true;

  Phases phases{*this, std::chrono::steady_clock::now(), std::clock()};
  frames = 0;
  sessions = 0;
  current = this;
  if (dataFiles) vehicleDatabase.dataFileTable = dataFiles;
  StartUp(commandLine ? commandLine : "");
  int (*const poll)() = game.pollFrontEnd;
  game.pollFrontEnd = PollWithHook;
  RunPhaseLoop(phases);
  // The old poll goes back before current is cleared, since PollWithHook dereferences current.
  game.pollFrontEnd = poll;
  current = nullptr;

  Sys_ChangeFolder(caller.c_str());
  return 0;
}

}  // namespace ktrn
