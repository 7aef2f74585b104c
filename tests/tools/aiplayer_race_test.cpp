// A whole race without menus in which the computer drives the player's car: it finishes, the
// monitor pages come back ten seconds of game time later, and without pages the program ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gamesetup/vehicledatabase.h"
#include "race/results.h"
#include "race/steward.h"
#include "shell/headlessrun.h"
#include "tests/tools/headless_session.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// What the run showed while it was going, kept for the checks after it; -1 and 0 mean nothing was
// seen.
struct Watch {
  int playerSlot = -1;
  int raceLaps = 0;
};

// Called during the run with the Watch as its user pointer. Each field changes only when there is
// a real value, so the last good one outlasts a later frame without a player or a lap count.
void EveryFrame(void *user) {
  Watch &w = *static_cast<Watch *>(user);
  if (dynMan.hasLocalPlayer && dynMan.playerSlot) w.playerSlot = dynMan.playerSlot->slotIndex;
  if (steward.GetRaceLaps() > 0) w.raceLaps = steward.GetRaceLaps();
}

// The session time a trace line gives after its text ("... at 612.3 s"); -1 without the line.
double TimeAfter(const std::string &trace, const std::string &text) {
  // Finds the first occurrence only; atof then reads the number and stops at the " s" behind it.
  const size_t at = trace.find(text);
  if (at == std::string::npos) return -1.0;
  return atof(trace.c_str() + at + text.size());
}

using AIPlayerRaceTest = HeadlessSessionTest;

TEST_F(AIPlayerRaceTest, TheComputerFinishesThePlayersRaceAndTheProgramEnds) {
  Watch watch;
  HeadlessRun run;
  run.everyFrame = EveryFrame;
  run.user = &watch;
  run.dataFiles = &shippedDataFiles;
  ASSERT_EQ(run.Run(dir.c_str(), "config=Headless.ini skipoptions aiplayer seed=1 framestep=0.5 trace=2"), 0);
  const std::string trace = ReadFileText((dir / "UserData/Log/trace.txt").string());
  ASSERT_EQ(run.sessions, 1) << trace;
  ASSERT_GE(watch.playerSlot, 0) << "a local player drove";

  // The newline at the end keeps slot 1 from matching a line about slot 10.
  const size_t drives = trace.find(": aiplayer: the computer drives slot " + std::to_string(watch.playerSlot) + "\n");
  ASSERT_NE(drives, std::string::npos) << trace;
  // Searched without a slot number, so a second line for a different slot fails too.
  EXPECT_EQ(trace.find(": aiplayer: the computer drives slot ", drives + 1), std::string::npos) << "traced once";
  const size_t finished = trace.find(": Options: the player finished at ");
  const size_t left = trace.find(": Options: leaving the car at ");
  ASSERT_NE(finished, std::string::npos) << trace;
  ASSERT_NE(left, std::string::npos) << trace;
  EXPECT_LT(drives, finished);
  EXPECT_LT(finished, left);
  const double t1 = TimeAfter(trace, ": Options: the player finished at ");
  const double t2 = TimeAfter(trace, ": Options: leaving the car at ");
  // Half a second is allowed either way: a finish at 612.3 must be followed by leaving between
  // 621.8 and 622.8.
  EXPECT_GE(t2 - t1, 9.5) << "the return counts ten seconds of game time";
  EXPECT_LE(t2 - t1, 10.5);
  // Each search starts where the last one matched, so Post must come after the car is left and
  // Setup after Post; the Setup from the program's start cannot count.
  const size_t post = trace.find("Entered Game::Post()", left);
  ASSERT_NE(post, std::string::npos);
  EXPECT_NE(trace.find("Entered Options::Setup()", post), std::string::npos) << "the second Setup ends the program";

  ResultsReader reader;
  ASSERT_TRUE(reader.ReadFile((dir / "UserData/Log/Results/raceresults.txt").c_str())) << reader.errorText;
  // Without this flag, results that lack the player's slot would pass with nothing compared.
  bool found = false;
  for (const ResultsSlot &s : reader.slots) {
    if (s.slot != watch.playerSlot) continue;
    found = true;
    EXPECT_GE(s.raceSeconds, 0.0) << "the player's car finished: " << s.raceTime;
    // The results file holds laps as text, so the race length noted during the run is turned into
    // text to compare.
    EXPECT_EQ(s.laps, std::to_string(watch.raceLaps));
  }
  EXPECT_TRUE(found);
}

}  // namespace
