// A whole run of the game inside the calling process: the start-up of the command line and the
// same Game phases as the program, from Enter to Exit, so tests and benchmarks can watch a
// session from the lights to the results file and reach into it while it runs.
#pragma once

namespace ktrn {

struct DataFileTable;

class HeadlessRun {
public:
  // The checksums the start-up checks the content's shipped files against; the program
  // compiles the table in, a test or benchmark links the same one and names it here.
  const DataFileTable *dataFiles = nullptr;
  // Called at the start of every Run frame, before the front end is asked what comes next,
  // with the session as the managers hold it then.
  void (*everyFrame)(void *user) = nullptr;
  void *user = nullptr;
  // Called after Setup, before the session's Init: where the front end would have chosen what
  // the session does (a replay to view).
  void (*beforeInit)(void *user) = nullptr;
  // Above 0: the number of cars of every session (at most 16), set once the profile is read.
  // The profile alone gives a session without a player at most 15.
  int carCount = 0;

  // What the run measured. The times count from the start-up to the end of the session's
  // Post, where the results file is written.
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
  double sessionSeconds = 0.0;   // the game clock when the last session ended
  int sessions = 0;              // sessions that reached Post
  long long frames = 0;          // Run frames, over all sessions

  // Runs the program's phases in `folder` (its working folder; the caller's own is given back
  // afterwards) on the words of `commandLine`. A process may make several runs one after the
  // other (the phases leave the managers as the next start-up expects them); a folder that
  // cannot be entered returns nonzero without running anything.
  int Run(const char *folder, const char *commandLine);
  // True once a run was made in this process.
  static bool Made();
};

}  // namespace ktrn
