// The auto-launch (attract) mode: an unattended showcase session started from the idle main
// menu. Only its questions live here so far; nothing launches a session yet, so the answers
// are "not launched".
#pragma once

namespace ktrn {

class AutoLaunch {
public:
  bool launched;  // an auto-launched session has been started
  int mode;       // AutoLaunchMode of the configuration

  bool IsLaunched() const { return launched; }
  // A showcase quick race or replay runs: inputs are ignored, nothing is recorded.
  bool IsRunning() const;
};

extern AutoLaunch autoLaunch;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
