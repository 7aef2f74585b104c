// Small types every part of the application shares: lifecycle results and the game's enums.
#pragma once

namespace ktrn {

// Result of lifecycle methods and top-level calls: 0 success, nonzero failure.
typedef int GRes;

enum GamePhase { PHASE_ENTER = 1, PHASE_SETUP, PHASE_INIT, PHASE_RESTART, PHASE_RUN, PHASE_POST, PHASE_EXIT };

enum GameType {
  GAMETYPE_CURRENT = 0, GAMETYPE_PRACTICE, GAMETYPE_QUICKRACE, GAMETYPE_RACEWEEKEND, GAMETYPE_CHAMPIONSHIP,
  GAMETYPE_MULTIPLAYER, GAMETYPE_REPLAY, GAMETYPE_TIMETRIAL, GAMETYPE_DRIVINGSCHOOL
};

enum SessionKind {
  SESSION_LOADING = -2, SESSION_TESTDAY = 0, SESSION_PRACTICE1, SESSION_PRACTICE2, SESSION_QUALIFY1,
  SESSION_QUALIFY2, SESSION_WARMUP, SESSION_RACE
};

enum SessionPhase {
  SPHASE_WAITING = 0, SPHASE_PITCOUNTDOWN, SPHASE_GRIDDING, SPHASE_FORMATION, SPHASE_LIGHTS, SPHASE_GREEN,
  SPHASE_FULLCOURSEYELLOW, SPHASE_RED, SPHASE_OVER
};

enum StartMode { START_STANDING = 0, START_FORMATION_ROLLING, START_ROLLING_OPTION };

// Whether the session's frames are recorded, or a recorded file is viewed (the cars then follow
// the tape).
enum ReplayMode { REPLAY_OFF = 0, REPLAY_RECORDING, REPLAY_VIEWING };

}  // namespace ktrn
