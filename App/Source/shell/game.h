// The Game object: drives every manager through its lifecycle and runs the frame loop, and
// holds the little state every subsystem reads (phase, authority, session kind and phase).
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

class Game {
public:
  int phase;                         // GamePhase last entered
  int authority;                     // 2 network client of someone else's session, 3 runs the simulation
  int sessionKind;                   // SessionKind
  unsigned char sessionChangeFlags[16];  // per slot: the host moved on from a race to the race again
  int sessionPhase;                  // SessionPhase
  int startMode;                     // StartMode
  // ReplayMode: the replay sets it as it starts and stops recording or viewing; the cars and
  // the race read it here.
  int replayMode;
  bool paused;
  float saveStateVersion;            // save states must carry the same value
  uint32_t exeChecksum;              // checksum of the program file that peers compare
  // Why the program ended without the session it was started for (a phase failed for a reason
  // other than the player quitting or another copy running); null otherwise. The program's exit
  // code tells the caller.
  const char *startFailure;
  // What the run was asked for and did not do although its session ran (a results file or a
  // save state that could not be written): the first such failure, said on standard error at
  // the end, where it makes the exit code 1. Empty otherwise.
  char runFailure[512];

  // Where Run asks the front end what comes next (FrontEndState); the front-end flow manager
  // unless a test scripts the answers.
  int (*pollFrontEnd)();

  Game();

  // The links through which the window manager, the sound and its ambient sources reach the
  // managers they do not own (Enter makes them first of all).
  void LinkManagers();
  int Enter();
  int Setup();
  GRes Init();
  int Restart(int mode, bool keepWeather);
  int Run();  // 0: restart the session; nonzero: the session is over
  void Post();
  void Exit();

  int ScanDataFiles();
  // Notes that no session can start and why (traced at level 1); returns 1, a phase's failure.
  int FailStart(const char *why);
  // Notes a runFailure (traced at level 1); the first one is kept.
  void FailRun(const char *format, ...) __attribute__((format(printf, 2, 3)));
  bool IsRollingStart() const { return startMode == START_FORMATION_ROLLING || startMode == START_ROLLING_OPTION; }
  void SetPaused(bool on);
  // Every change of the session kind and phase goes through these two: a change has effects on
  // the cars (best times, grid order, start positions, the safety car) that must happen once.
  void SetSessionKind(int kind);
  void SetSessionPhase(int newPhase);
  void SetAllSessionChangeFlags();
  int GetSessionChangeFlag(int slot) const { return sessionChangeFlags[slot]; }
  void ClearSessionChangeFlag(int slot) { sessionChangeFlags[slot] = 0; }
  void LoadGameDatabase();  // step of Enter; never fails
};

extern Game game;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn

class DataTree;

namespace ktrn {

// The name of a session kind: its display text or its key ("TestDay" ... "Race"), passed
// through the dictionary unless untranslated is asked; "Unknown" for any other value.
const char *SessionKindName(int kind, bool display, bool untranslated);

// The game database: tracks, classes and events, with the driver and pit files.
extern DataTree gameDatabase;

// The game program's file beside the server's: "...Dedicated.exe" becomes "....exe" and, for
// our own file names, "...Dedicated" becomes "...". False (path unchanged) for other names.
bool GameProgramBeside(char *path, size_t size);

// The checksum parameters the game and the dedicated server share.
enum { EXE_CHECKSUM_MODULUS_SEED = 211, EXE_CHECKSUM_WEIGHT_SEED = 17 };
// The mixing constants of the data-file check's values, which client and server must share.
enum : uint32_t {
  FILE_CHECK_PROGRAM_MIX = 0x9E3779B1u,   // the program check value
  FILE_CHECK_PROGRAM2_MIX = 0x85EBCA77u,  // the second program check value
  FILE_CHECK_TRACK_ADDEND = 0x2C1B3C6Du,  // added to the effects and track sums
  FILE_CHECK_TIRE_ADDEND = 0x27D4EB2Fu,   // added to a tire file's sum in the host's list
  FILE_CHECK_TRACK_GDB_ADDEND = 0x165667B1u,  // added to a ".gdb" file's sum in the host's list
};
// Peers compare the checksum of every tire file a car uses, so these never change.
enum { TIRE_CHECKSUM_MODULUS_SEED = 149, TIRE_CHECKSUM_WEIGHT_SEED = 29 };

}  // namespace ktrn
