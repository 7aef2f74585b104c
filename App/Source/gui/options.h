// The front-end flow manager: runs the menu pages between sessions and the in-race menu.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

// What the front end asks of a running session, once per frame.
enum FrontEndState { FRONTEND_RESTART = 4, FRONTEND_CONTINUE = 5, FRONTEND_END = 6 };

class Options {
public:
  int frontEndMode;  // 2: "skipoptions", the front end is not shown
  int setupCount;    // Setup calls made in mode 2
  bool inMenus;      // a front-end page covers the race

  Options();

  void ParseCommandLine(const char *commandLine);
  // Runs the front end until the user starts a session (0) or quits (nonzero). Without menu
  // pages the only way on is "skipoptions": its first call starts a session, later ones quit.
  int Setup();
  int PollState();  // FrontEndState; without menu pages nothing keeps a session running
  GRes Restart();   // clears the in-race fields
  GRes Post();      // clears the menu timer
};

extern Options options;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
