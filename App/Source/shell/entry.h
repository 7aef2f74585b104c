// The program's entry: start-up, the command line and the phase loop that drives the Game.
#pragma once
#include <cstdint>
#include <string>

namespace ktrn {

// Runs the whole program on one command line (the words after the program name, joined with
// blanks); returns the exit code: 0, or 1 when a session could not start (Game::startFailure;
// a second copy refused by the one-copy lock still ends with 0) or did not do what it was asked
// (Game::runFailure), or when the display went away under the window.
int ProgramMain(int argc, char **argv);

// The words after the program name as the one text the components search: joined with blanks,
// a word holding a blank, a tab or a double quote put back between double quotes (without its
// own quotes), so "+gamename" "My Race" reads as +gamename "My Race".
void JoinCommandLine(int argc, char **argv, std::string &commandLine);

// The start-up before the phase loop, without it: values of the Game, the resource library
// lookup, every component's switches, the configuration file and the processor pinning.
void StartUp(const char *commandLine);

// Names given by content files (a car's physics file, a scene's meshes) may lead only into
// the game's folders from now on: the working folder, the program's folder, the user's
// folder and every folder the configuration names. The program sets this after StartUp.
void UseContentRoots();

// The words that make a run repeatable (exact case, like "trace="): "framestep=%f" stores a
// fixed game-clock step of 0 < s <= 0.5 seconds, "seed=%u" a seed for the random source. A
// value outside those bounds, or not a number, is refused with a level-1 trace and changes
// nothing; without the words nothing changes.
void ParseRunWords(const char *commandLine, double *frameStep, bool *seeded, uint32_t *seed);

// True when the command line holds the word "aiplayer" (exact case, a word of its own): the
// computer drives the local player's car in every session.
bool HasAIPlayerWord(const char *commandLine);

// True when the localized resource file for the user's locale lies beside the program.
extern bool localizedResourcesPresent;

// The phase loop: Enter once; then per session Setup, Init, Restart and Run (again while Run
// asks for a restart), Post; Exit once on every path. Written for any object with the Game's
// lifecycle methods, so the order can be checked on its own.
template <class G> void RunPhaseLoop(G &g) {
  if (g.Enter() == 0) {
    for (;;) {
      if (g.Setup() != 0) break;
      if (g.Init() != 0) break;
      bool restartFailed = false;
      for (;;) {
        if (g.Restart(1, false) != 0) {
          restartFailed = true;
          break;
        }
        if (g.Run() != 0) break;
      }
      if (restartFailed) break;
      g.Post();
    }
  }
  g.Exit();
}

}  // namespace ktrn
